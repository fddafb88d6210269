// config.ini: defaults, the line reader with its clamp rules and error
// lines, the writer (one text, then replaced whole), and the game profile.
//
// [record]  defaults and the shared instance
// [read]    sections, keys and values
// [write]   the file's fixed layout
// [profile] adopting the game's binding profile
#include "window/settings.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "driver/game_module.h"
#include "platform/plat.h"
#include "platform/plat_stream.h"
#include "window/window.h"

namespace {

cyc_settings_record current;

// An unreadable settings file kept as it is: the file written instead, the
// settings text the window started with, and whether the user was told.
struct kept_file {
    char elsewhere[1100];
    char *started;
    bool told;
} kept;

// The whole text the writer makes of `r` (malloc'd; null when out of memory).
char *settings_text(const cyc_settings_record *r, const cyc_settings_hooks *hooks, size_t *size);

// The largest settings file read; the writer never makes a larger one.
constexpr size_t settings_file_cap = 1u << 20;

// The disk assistant's switches as config.ini names them, in the order of
// `fds_assist`.
const char *const assist_keys[2] = {"AutoSwap", "FastLoad"};

bool has_control_char(const char *s) {
    for (; *s; s++)
        if ((unsigned char)*s < 0x20 || *s == 0x7F) return true;
    return false;
}

}  // namespace

// ---- [record] ---------------------------------------------------------------

void cyc_settings_defaults(cyc_settings_record *r) {
    memset(r, 0, sizeof *r);
    r->window_scale = 3;
    r->integer_scale = 1;
    r->vsync = 1;
    r->audio_enabled = 1;
    r->volume = 100;
    r->rewind_enabled = 1;
    r->rewind_depth = 100;
    r->rewind_interval = 4;
    r->zapper_mouse = 1;
    r->zapper_crosshair = 1;
    r->hd_pack_enabled = 1;
    r->fds_assist[0] = r->fds_assist[1] = -1;
    cyc_bindings_defaults(&r->bindings);
}

cyc_settings_record *cyc_settings_current() { return &current; }

bool cyc_settings_get_player_name(char *out, size_t size) {
    if (size) snprintf(out, size, "%s", current.player_name);
    return current.player_name[0] != 0;
}

bool cyc_settings_set_player_name(const char *name) {
    if (!name || !*name) name = "Player";
    if (has_control_char(name)) return false;
    snprintf(current.player_name, sizeof current.player_name, "%s", name);
    return true;
}

void cyc_settings_game_key_hook(void *, const char *key, const char *value) {
    const game_module_descriptor *d = game_module_descriptor_get();
    if (d && d->config_read_key) d->config_read_key(d->user_data, key, value);
}

void cyc_settings_game_write_hook(void *, FILE *file) {
    const game_module_descriptor *d = game_module_descriptor_get();
    if (d && d->config_write_keys) d->config_write_keys(d->user_data, file);
}

const cyc_settings_hooks cyc_settings_game_hooks = {nullptr, cyc_settings_game_key_hook, cyc_settings_game_write_hook};

void cyc_settings_elsewhere_of(const char *path, char *out, size_t size) {
    snprintf(out, size, "%s.new", path ? path : "");
}

const char *cyc_settings_elsewhere() { return kept.elsewhere; }

void cyc_settings_keep_unreadable(const char *path, const cyc_settings_record *started,
                                  const cyc_settings_hooks *hooks) {
    free(kept.started);
    kept = {};
    if (!path || !path[0]) return;
    cyc_settings_elsewhere_of(path, kept.elsewhere, sizeof kept.elsewhere);
    size_t size = 0;
    kept.started = settings_text(started, hooks, &size);
}

namespace {

// The settings file the player made read-only, found so in this run ("" when
// none): it is not written, and the settings live in memory.
char read_only_file[1100];

}  // namespace

bool cyc_settings_read_only() { return read_only_file[0] != 0; }

void cyc_settings_hold(const char *path, const char *why) {
    snprintf(read_only_file, sizeof read_only_file, "%s", path ? path : "");
    if (path && why) cyc_window_note_settings_file("SETTINGS NOT KEPT", why, true);
}

bool cyc_settings_save(char *why, size_t why_size, char *brief, size_t brief_size) {
    if (why && why_size) why[0] = 0;
    if (brief && brief_size) brief[0] = 0;
    const char *path = cyc_window_config_path();
    // Kept in memory, as the player was told.
    if (!path[0] || cyc_window_settings_in_memory() || cyc_settings_read_only()) return true;
    char reason[1300];
    if (kept.elsewhere[0]) {
        // Nothing changed: nothing to write, and no second file to explain.
        size_t size = 0;
        char *now = settings_text(&current, &cyc_settings_game_hooks, &size);
        const bool same = now && kept.started && !strcmp(now, kept.started);
        free(now);
        if (same) return true;
        if (!cyc_settings_write(&current, kept.elsewhere, &cyc_settings_game_hooks, reason, sizeof reason, nullptr,
                                brief, brief_size)) {
            fprintf(stderr, "%s\n", reason);
            if (why && why_size) snprintf(why, why_size, "%s", reason);
            return false;
        }
        if (!kept.told) {
            kept.told = true;
            fprintf(stderr, "[cyc ui] %s cannot be read and is kept as it is: the changed settings are written to %s\n",
                    path, kept.elsewhere);
        }
        return true;
    }
    // Made read-only while the program ran: from now on as if it had been
    // read-only at the start.
    if (cyc_settings_write_problem(path, reason, sizeof reason) == CYC_SETTINGS_READ_ONLY) {
        cyc_settings_hold(path, reason);
        return true;
    }
    if (cyc_settings_write(&current, path, &cyc_settings_game_hooks, reason, sizeof reason, nullptr, brief, brief_size))
        return true;
    fprintf(stderr, "%s\n", reason);
    if (why && why_size) snprintf(why, why_size, "%s", reason);
    return false;
}

// ---- [read] -----------------------------------------------------------------

namespace {

enum section_kind {
    SEC_UNKNOWN,
    SEC_DISPLAY,
    SEC_AUDIO,
    SEC_INPUT,
    SEC_LAUNCHER,
    SEC_FDS,
    SEC_GAME,
    SEC_ZAPPER,
    SEC_NETPLAY,
    SEC_REWIND,
    SEC_KEYS,  // a Keyboard.* or Gamepad.* section
};

struct section {
    section_kind kind = SEC_UNKNOWN;
    bool gamepad = false;
    int player = -1;  // -1: the shortcuts
    char name[32] = "";  // as the writer names a known section
};

section parse_section(char *name) {
    if (char *end = strchr(name, ']')) *end = 0;
    static const struct {
        const char *name;
        section_kind kind;
    } plain[] = {{"Display", SEC_DISPLAY}, {"Audio", SEC_AUDIO}, {"Input", SEC_INPUT},
                 {"Launcher", SEC_LAUNCHER}, {"FDS", SEC_FDS},   {"Game", SEC_GAME},
                 {"Zapper", SEC_ZAPPER},     {"Netplay", SEC_NETPLAY}, {"Rewind", SEC_REWIND}};
    section s;
    for (const auto &p : plain)
        if (cyc_name_equal_nocase(name, p.name)) {
            s.kind = p.kind;
            snprintf(s.name, sizeof s.name, "%s", p.name);
            return s;
        }
    const char *rest = nullptr;
    if (!strncmp(name, "Keyboard.", 9)) rest = name + 9;
    else if (!strncmp(name, "Gamepad.", 8)) rest = name + 8, s.gamepad = true;
    if (!rest) return s;
    if (cyc_name_equal_nocase(rest, "Shortcuts")) {
        s.kind = SEC_KEYS;
        snprintf(s.name, sizeof s.name, "%s.Shortcuts", s.gamepad ? "Gamepad" : "Keyboard");
    } else if (!strncmp(rest, "Player", 6) && (rest[6] == '1' || rest[6] == '2') && rest[7] == 0) {
        s.kind = SEC_KEYS;
        s.player = rest[6] - '1';
        snprintf(s.name, sizeof s.name, "%s.Player%d", s.gamepad ? "Gamepad" : "Keyboard", s.player + 1);
    }
    return s;
}

bool parse_number(const char *value, long long *out) { return *value && plat_parse_int(value, LLONG_MIN, LLONG_MAX, out); }

int32_t clamp(long long v, long long lo, long long hi) { return (int32_t)(v < lo ? lo : v > hi ? hi : v); }

struct reader {
    cyc_settings_record *r;
    const char *path;
    FILE *errors;
    const cyc_settings_hooks *hooks;
    int line;

    void error(const char *key, const char *value) {
        if (!errors) return;
        // A value of any length is read: one too long for a line of the log
        // is shown by its start and its size.
        const size_t size = strlen(value);
        if (size <= 1023) fprintf(errors, "%s:%d: cannot read %s = %s (kept the default)\n", path, line, key, value);
        else
            fprintf(errors, "%s:%d: cannot read %s = %.1023s... (%zu bytes; kept the default)\n", path, line, key,
                    value, size);
    }

    // A whole number kept within [lo, hi]; false reports the value. One
    // outside the range is brought to its nearer end and reported.
    bool number(const char *key, const char *value, int32_t *field, long long lo, long long hi) {
        long long v;
        if (!parse_number(value, &v)) {
            error(key, value);
            return false;
        }
        *field = clamp(v, lo, hi);
        if (errors && (v < lo || v > hi))
            fprintf(errors, "%s:%d: %s = %s is out of range %lld to %lld (%d used)\n", path, line, key, value, lo, hi,
                    *field);
        return true;
    }
    // 0 or 1; any other number still reads as on, and is reported as the
    // out-of-range numbers are.
    void boolean(const char *key, const char *value, int32_t *field) {
        long long v;
        if (!parse_number(value, &v)) return error(key, value);
        *field = v != 0;
        if (errors && (v < 0 || v > 1))
            fprintf(errors, "%s:%d: %s = %s is out of range 0 to 1 (%d used)\n", path, line, key, value, *field);
    }
    void set_text(const char *key, const char *value, char *field, size_t size) {
        if (has_control_char(value)) return error(key, value);
        snprintf(field, size, "%s", value);
    }

    // Each section's reader: false for a key it does not know.
    bool display(const char *k, const char *v) {
        if (cyc_name_equal_nocase(k, "WindowScale")) number(k, v, &r->window_scale, 1, 8);
        else if (cyc_name_equal_nocase(k, "Fullscreen")) number(k, v, &r->fullscreen, 0, 2);
        else if (cyc_name_equal_nocase(k, "IntegerScale")) boolean(k, v, &r->integer_scale);
        else if (cyc_name_equal_nocase(k, "LinearFilter")) boolean(k, v, &r->linear_filter);
        else if (cyc_name_equal_nocase(k, "VSync")) boolean(k, v, &r->vsync);
        else if (cyc_name_equal_nocase(k, "HdPackEnabled")) boolean(k, v, &r->hd_pack_enabled);
        else if (cyc_name_equal_nocase(k, "HdPackDir")) set_text(k, v, r->hd_pack_dir, sizeof r->hd_pack_dir);
        else return false;
        return true;
    }

    bool set_input(const char *k, const char *v) {
        if (cyc_name_equal_nocase(k, "GameProfile")) {
            set_text(k, v, r->game_profile, sizeof r->game_profile);
            return true;
        }
        if (strncmp(k, "Player", 6) != 0 || (k[6] != '1' && k[6] != '2')) return false;
        int p = k[6] - '1';
        const char *what = k + 7;
        cyc_binding_set &b = r->bindings;
        if (cyc_name_equal_nocase(what, "Source")) number(k, v, &b.source[p], 0, 2);
        else if (cyc_name_equal_nocase(what, "Deadzone")) number(k, v, &b.deadzone[p], 0, 100);
        else if (cyc_name_equal_nocase(what, "Device")) set_text(k, v, b.device[p], sizeof b.device[p]);
        else return false;
        return true;
    }

    bool fds(const char *k, const char *v) {
        if (cyc_name_equal_nocase(k, "Bios")) {
            set_text(k, v, r->fds_bios, sizeof r->fds_bios);
            return true;
        }
        for (int i = 0; i < 2; i++) {
            if (!cyc_name_equal_nocase(k, assist_keys[i])) continue;
            if (cyc_name_equal_nocase(v, "on") || !strcmp(v, "1")) r->fds_assist[i] = 1;
            else if (cyc_name_equal_nocase(v, "off") || !strcmp(v, "0")) r->fds_assist[i] = 0;
            else if (!*v || cyc_name_equal_nocase(v, "default")) r->fds_assist[i] = -1;
            else error(k, v);
            return true;
        }
        return false;
    }

    bool zapper(const char *k, const char *v) {
        const bool mouse = cyc_name_equal_nocase(k, "Mouse"), crosshair = cyc_name_equal_nocase(k, "Crosshair");
        long long n;
        if (cyc_name_equal_nocase(v, "true") || cyc_name_equal_nocase(v, "on")) n = 1;
        else if (cyc_name_equal_nocase(v, "false") || cyc_name_equal_nocase(v, "off")) n = 0;
        else if (!parse_number(v, &n)) {
            error(k, v);
            return mouse || crosshair;
        }
        if (mouse) {
            r->zapper_mouse = n != 0;
            r->zapper_keys_seen |= 1;
        } else if (crosshair) {
            r->zapper_crosshair = n != 0;
            r->zapper_keys_seen |= 2;
        }
        return mouse || crosshair;
    }

    bool keys(const section &s, const char *k, const char *v) {
        cyc_binding *b = nullptr;
        if (s.player < 0) {
            for (int i = 0; i < CYC_SHORTCUTS; i++)
                if (cyc_name_equal_nocase(k, cyc_bindings_shortcut_key(i))) b = &r->bindings.shortcuts[i];
        } else {
            for (int i = 0; i < CYC_NES_BUTTONS; i++)
                if (cyc_name_equal_nocase(k, cyc_bindings_button_key(i))) b = &r->bindings.buttons[s.player][i];
            for (int i = 0; i < CYC_GAME_BUTTONS; i++)
                if (cyc_name_equal_nocase(k, cyc_bindings_game_key(i))) b = &r->bindings.game_buttons[s.player][i];
        }
        if (!b) return false;
        int32_t code;
        if (!(s.gamepad ? cyc_pad_parse(v, &code) : cyc_key_parse(v, &code))) error(k, v);
        else (s.gamepad ? b->pad : b->key) = code;
        return true;
    }

    // False for a key the program does not know; a [Game] key other than
    // ViewMode is the game module's, known or not.
    bool entry(const section &s, const char *k, const char *v) {
        switch (s.kind) {
        case SEC_DISPLAY: return display(k, v);
        case SEC_AUDIO:
            if (cyc_name_equal_nocase(k, "Volume")) number(k, v, &r->volume, 0, 100);
            else if (cyc_name_equal_nocase(k, "Enabled")) boolean(k, v, &r->audio_enabled);
            else return false;
            return true;
        case SEC_INPUT: return set_input(k, v);
        case SEC_LAUNCHER:
            if (!cyc_name_equal_nocase(k, "SkipLauncher")) return false;
            boolean(k, v, &r->skip_launcher);
            return true;
        case SEC_FDS: return fds(k, v);
        case SEC_GAME:
            if (!cyc_name_equal_nocase(k, "ViewMode")) {
                if (hooks && hooks->read_key) hooks->read_key(hooks->user, k, v);
                return false;
            }
            number(k, v, &r->view_mode, 0, 2);
            return true;
        case SEC_ZAPPER: return zapper(k, v);
        case SEC_NETPLAY:
            if (!cyc_name_equal_nocase(k, "PlayerName")) return false;
            set_text(k, v, r->player_name, sizeof r->player_name);
            return true;
        case SEC_REWIND:
            if (cyc_name_equal_nocase(k, "Enabled")) boolean(k, v, &r->rewind_enabled);
            else if (cyc_name_equal_nocase(k, "Depth")) number(k, v, &r->rewind_depth, 4, 240);
            else if (cyc_name_equal_nocase(k, "Interval")) number(k, v, &r->rewind_interval, 1, 60);
            else return false;
            return true;
        case SEC_KEYS: return keys(s, k, v);
        case SEC_UNKNOWN: return false;
        }
        return false;
    }
};

// A line of config.ini the program does not know, kept for the next write
// byte for byte (whatever its length, NUL bytes, blanks around it and a
// carriage return before its line feed included): its section's header as
// the writer writes it (a known section) or as the file wrote it (an unknown
// one; empty before the first section), its key (empty for a comment or a
// line without '='), its text without the blanks around it, which is what a
// line of the writer's is compared with, and the line as the file had it.
struct foreign_line {
    std::string header;
    bool known_section;
    std::string key;
    std::string text;
    std::string raw;
};

// One line of `f` without its '\n', whatever its length and bytes; false at
// the end of the stream.
bool next_line(FILE *f, std::string &line) {
    line.clear();
    int c;
    while ((c = getc(f)) != EOF) {
        if (c == '\n') return true;
        line += (char)c;
    }
    return !line.empty();
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && isspace((unsigned char)s.front())) s.remove_prefix(1);
    while (!s.empty() && isspace((unsigned char)s.back())) s.remove_suffix(1);
    return std::string(s);
}

bool has_nul(const std::string &s) { return s.find('\0') != std::string::npos; }

// A value as an error line shows it: a NUL byte as \0.
std::string shown(const std::string &s) {
    std::string out;
    for (char c : s) out += c ? std::string(1, c) : std::string("\\0");
    return out;
}

void read_lines(reader &rd, FILE *f, std::vector<foreign_line> *foreign) {
    section sec;
    std::string header;  // the file's own header line of an unknown section
    std::string raw;
    auto keep = [&](const std::string &key, const std::string &text) {
        if (!foreign) return;
        const bool known = sec.kind != SEC_UNKNOWN;
        foreign->push_back({known ? std::string("[") + sec.name + "]" : header, known, key, text, raw});
    };
    // A line is read whole, however long: in pieces, its rest would be read
    // as lines of their own, and skipped, it would be lost at the next write.
    while (next_line(f, raw)) {
        rd.line++;
        const std::string line = trimmed(raw);
        if (line.empty()) continue;
        if (line[0] == '#' || line[0] == ';') {
            keep("", line);
            continue;
        }
        if (line[0] == '[') {
            header = raw;  // written back as it was when the section is unknown
            // A name with a NUL byte is no section the program knows.
            std::string name = line.substr(1, line.find(']') - 1);
            sec = has_nul(name) ? section{} : parse_section(name.data());
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            keep("", line);
            continue;
        }
        const std::string key = trimmed(std::string_view(line).substr(0, eq));
        const std::string value = trimmed(std::string_view(line).substr(eq + 1));
        if (has_nul(key)) {
            keep(key, line);  // no key the program knows holds one
        } else if (has_nul(value)) {
            // No setting's value holds a NUL byte, and a game key's hook would
            // see only the text before it: a key the program reads reports the
            // value; any other line is kept as it is.
            bool known = false;
            if (sec.kind != SEC_UNKNOWN) {
                cyc_settings_record scratch = *rd.r;
                reader probe{&scratch, rd.path, nullptr, nullptr, rd.line};
                known = probe.entry(sec, key.c_str(), "");
            }
            if (known) rd.error(key.c_str(), shown(value).c_str());
            else keep(key, line);
        } else if (!rd.entry(sec, key.c_str(), value.c_str())) {
            keep(key, line);
        }
    }
}

}  // namespace

bool cyc_settings_read_stream(cyc_settings_record *r, FILE *f, const char *path, FILE *errors,
                              const cyc_settings_hooks *hooks) {
    reader rd{r, path, errors, hooks, 0};
    read_lines(rd, f, nullptr);
    return true;
}

int cyc_settings_read_file(cyc_settings_record *r, const char *path, FILE *errors, const cyc_settings_hooks *hooks,
                           char *why, size_t why_size) {
    if (why && why_size) why[0] = 0;
    if (!path || !path[0]) return CYC_SETTINGS_FILE_MISSING;
    // A settings file is small: anything but a regular file of at most 1 MiB
    // is not read (a device or a FIFO would never end).
    std::vector<uint8_t> text;
    char message[1300];
    if (!plat_read_file_capped(path, settings_file_cap, text, message, sizeof message)) {
        plat_file_info info;
        if (plat_stat(path, true, &info) != 0) return CYC_SETTINGS_FILE_MISSING;
        if (why && why_size) snprintf(why, why_size, "%s", message);
        return CYC_SETTINGS_FILE_UNREADABLE;
    }
    if (text.empty()) return CYC_SETTINGS_FILE_READ;
    FILE *f = plat_memory_reader(text.data(), text.size());
    if (!f) {
        if (why && why_size) snprintf(why, why_size, "cannot read %s: out of memory", path);
        return CYC_SETTINGS_FILE_UNREADABLE;
    }
    cyc_settings_read_stream(r, f, path, errors, hooks);
    fclose(f);
    return CYC_SETTINGS_FILE_READ;
}

bool cyc_settings_read(cyc_settings_record *r, const char *path, FILE *errors, const cyc_settings_hooks *hooks) {
    return cyc_settings_read_file(r, path, errors, hooks, nullptr, 0) == CYC_SETTINGS_FILE_READ;
}

// ---- [write] ----------------------------------------------------------------

const char cyc_settings_file_header[] =
    "# Tobrin cycle-backend settings: the launcher, the in-game menu and the\n"
    "# window write this file. Keys are SDL key and controller names.\n";

namespace {

const char *assist_word(int8_t v) { return v > 0 ? "on" : v == 0 ? "off" : "default"; }

void write_record(const cyc_settings_record *r, FILE *f, const cyc_settings_hooks *hooks) {
    fputs(cyc_settings_file_header, f);
    fprintf(f, "[Display]\nWindowScale = %d\nFullscreen = %d\nIntegerScale = %d\nLinearFilter = %d\nVSync = %d\n",
            r->window_scale, r->fullscreen, r->integer_scale, r->linear_filter, r->vsync);
    fprintf(f, "HdPackEnabled = %d\nHdPackDir = %s\n", r->hd_pack_enabled, r->hd_pack_dir);
    fprintf(f, "[Audio]\nEnabled = %d\nVolume = %d\n", r->audio_enabled, r->volume);
    fputs("[Input]\n", f);
    if (r->game_profile[0]) fprintf(f, "GameProfile = %s\n", r->game_profile);
    for (int p = 0; p < 2; p++)
        fprintf(f, "Player%dSource = %d\nPlayer%dDevice = %s\nPlayer%dDeadzone = %d\n", p + 1,
                r->bindings.source[p], p + 1, r->bindings.device[p], p + 1, r->bindings.deadzone[p]);
    fprintf(f, "[Launcher]\nSkipLauncher = %d\n", r->skip_launcher);
    fprintf(f, "[Rewind]\nEnabled = %d\nDepth = %d\nInterval = %d\n", r->rewind_enabled, r->rewind_depth,
            r->rewind_interval);
    fprintf(f, "[Netplay]\nPlayerName = %s\n", r->player_name);
    fprintf(f, "[Zapper]\nMouse = %d\nCrosshair = %d\n", r->zapper_mouse, r->zapper_crosshair);
    fputs("[FDS]\n# on, off, or default (the game's own setting)\n", f);
    for (int i = 0; i < 2; i++) fprintf(f, "%s = %s\n", assist_keys[i], assist_word(r->fds_assist[i]));
    fprintf(f, "# the FDS BIOS file, any name (checked by size and CRC); empty: the launcher asks for it\nBios = %s\n",
            r->fds_bios);
    char name[128];
    for (int p = 0; p < 2; p++) {
        for (int pad = 0; pad < 2; pad++) {
            fprintf(f, pad ? "[Gamepad.Player%d]\n" : "[Keyboard.Player%d]\n", p + 1);
            auto line = [&](const char *key, const cyc_binding &b) {
                if (pad) cyc_pad_name(b.pad, name, sizeof name);
                else cyc_key_name(b.key, name, sizeof name);
                fprintf(f, "%s = %s\n", key, name);
            };
            for (int k = 0; k < CYC_NES_BUTTONS; k++) line(cyc_bindings_button_key(k), r->bindings.buttons[p][k]);
            for (int g = 0; g < CYC_GAME_BUTTONS; g++) line(cyc_bindings_game_key(g), r->bindings.game_buttons[p][g]);
        }
    }
    for (int pad = 0; pad < 2; pad++) {
        fputs(pad ? "[Gamepad.Shortcuts]\n" : "[Keyboard.Shortcuts]\n", f);
        for (int i = 0; i < CYC_SHORTCUTS; i++) {
            const cyc_binding &b = r->bindings.shortcuts[i];
            if (pad) cyc_pad_name(b.pad, name, sizeof name);
            else cyc_key_name(b.key, name, sizeof name);
            fprintf(f, "%s = %s\n", cyc_bindings_shortcut_key(i), name);
        }
    }
    fprintf(f, "[Game]\nViewMode = %d\n", r->view_mode);
    if (hooks && hooks->write) hooks->write(hooks->user, f);
}

char *settings_text(const cyc_settings_record *r, const cyc_settings_hooks *hooks, size_t *size) {
    *size = 0;
    plat_memory_writer w;
    FILE *f = plat_memory_writer_open(&w);
    if (!f) return nullptr;
    write_record(r, f, hooks);
    return plat_memory_writer_close(&w, size);
}

// The lines of the settings file at `path` that the program does not know
// (none when it cannot be read).
std::vector<foreign_line> foreign_lines_of(const char *path) {
    std::vector<foreign_line> lines;
    std::vector<uint8_t> text;
    char message[1300];
    if (!plat_read_file_capped(path, settings_file_cap, text, message, sizeof message) || text.empty()) return lines;
    FILE *f = plat_memory_reader(text.data(), text.size());
    if (!f) return lines;
    cyc_settings_record scratch;
    cyc_settings_defaults(&scratch);
    reader rd{&scratch, path, nullptr, nullptr, 0};
    read_lines(rd, f, &lines);
    fclose(f);
    return lines;
}

// `text` (the writer's) with the foreign lines put back: those of a known
// section at that section's end, unless the section already has the key (or
// the very line, for a comment); those of unknown sections after everything,
// each under its own header.
std::string with_foreign_lines(const std::string &text, const std::vector<foreign_line> &foreign) {
    struct part {
        std::string header;
        std::vector<std::string> lines;
    };
    std::vector<part> parts(1);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line[0] == '[') parts.push_back({line, {}});
        else parts.back().lines.push_back(line);
        at = end + 1;
    }
    auto key_of = [](const std::string &line) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos || line[0] == '#' || line[0] == ';') return std::string();
        std::string key = line.substr(0, eq);
        while (!key.empty() && isspace((unsigned char)key.back())) key.pop_back();
        return key;
    };
    // Compared whole: a key with a NUL byte is not the key before that byte.
    auto same_key = [](const std::string &a, const std::string &b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); i++)
            if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
        return true;
    };
    std::vector<std::vector<std::string>> extra(parts.size());
    std::string unknown, last_header;
    for (const foreign_line &l : foreign) {
        size_t p = 0;
        // Before the first section: after the writer's own opening lines.
        while (p < parts.size() && !((l.known_section || l.header.empty()) && parts[p].header == l.header)) p++;
        if (p == parts.size()) {
            if (unknown.empty() || l.header != last_header) unknown += l.header.empty() ? "" : l.header + "\n";
            last_header = l.header;
            unknown += l.raw + "\n";
            continue;
        }
        bool written = false;
        for (const std::string &line : parts[p].lines)
            written |= l.key.empty() ? line == l.text : same_key(key_of(line), l.key);
        if (!written) extra[p].push_back(l.raw);
    }
    std::string out;
    for (size_t p = 0; p < parts.size(); p++) {
        if (p) out += parts[p].header + "\n";
        for (const std::string &line : parts[p].lines)
            if (!line.empty()) out += line + "\n";
        for (const std::string &line : extra[p]) out += line + "\n";
    }
    return out + unknown;
}

}  // namespace

namespace {

// A few words of why a write was refused, for a status line.
void say_brief(char *brief, size_t size, const char *what) {
    if (brief && size) snprintf(brief, size, "Not saved: %s", what);
}

// cyc_settings_write_problem, with the file a rewrite replaces in `target`
// and the file's name as the player is told of it in `named`.
int write_problem(const char *path, std::string *target, std::string *named, char *why, size_t why_size, char *brief,
                  size_t brief_size) {
    *named = path ? path : "";
    char msg[1300];
    int error = 0;
    const int problem = plat_rewrite_check(path ? path : "", target, &error, msg, sizeof msg);
    if (problem == PLAT_REWRITE_OK) return CYC_SETTINGS_WRITABLE;
    if (problem != PLAT_REWRITE_BROKEN_LINK && *target != *named) *named += ", a link to " + *target;
    if (problem == PLAT_REWRITE_READ_ONLY) {
        if (why && why_size)
            snprintf(why, why_size, "%s is read-only: settings changed in this run are not written to it and last "
                                    "until the program ends", named->c_str());
        say_brief(brief, brief_size, "the settings file is read-only");
        return CYC_SETTINGS_READ_ONLY;
    }
    if (why && why_size) snprintf(why, why_size, "cannot write the settings file %s: %s", named->c_str(), msg);
    if (problem == PLAT_REWRITE_BROKEN_LINK)
        say_brief(brief, brief_size, error == ELOOP ? "the link leads back to itself" : "the link leads to no file");
    else say_brief(brief, brief_size, msg);
    return CYC_SETTINGS_NOT_WRITABLE;
}

}  // namespace

int cyc_settings_write_problem(const char *path, char *why, size_t why_size, char *brief, size_t brief_size) {
    if (why && why_size) why[0] = 0;
    if (brief && brief_size) brief[0] = 0;
    std::string target, named;
    return write_problem(path, &target, &named, why, why_size, brief, brief_size);
}

bool cyc_settings_write(const cyc_settings_record *r, const char *path, const cyc_settings_hooks *hooks, char *why,
                        size_t why_size, const char *lines_from, char *brief, size_t brief_size) {
    std::string named = path ? path : "";  // the file as the player is told of it
    auto refuse = [&](const char *reason, const char *in_brief) {
        if (why && why_size) snprintf(why, why_size, "cannot write the settings file %s: %s", named.c_str(), reason);
        say_brief(brief, brief_size, in_brief);
        return false;
    };
    // Text fields are written as they are: a line break or another control
    // character would end the line early and add keys of its own.
    const char *texts[] = {r->player_name, r->hd_pack_dir, r->fds_bios, r->bindings.device[0], r->bindings.device[1],
                           r->game_profile};
    for (const char *t : texts)
        if (has_control_char(t))
            return refuse("a text setting holds a control character", "a name holds a control character");
    if (!path || strlen(path) + 4 > 1099) return refuse("the path is too long", "the path is too long");
    // A link (the player's dotfiles) stays a link: the file it leads to is
    // replaced, with the temporary beside that file. One that leads nowhere,
    // a file the player made read-only, a folder that takes no new file: the
    // write is refused before anything is made, as the launcher says at its
    // top.
    std::string target;
    const int problem = write_problem(path, &target, &named, why, why_size, brief, brief_size);
    if (problem == CYC_SETTINGS_READ_ONLY) return refuse("it is read-only", "the settings file is read-only");
    if (problem != CYC_SETTINGS_WRITABLE) return false;
    size_t size = 0;
    char *text = settings_text(r, hooks, &size);
    if (!text) return refuse("out of memory", "out of memory");
    // Lines the program does not know (another version's, the user's own)
    // are the user's: they are kept, not dropped by the rewrite.
    const std::string whole = with_foreign_lines(std::string(text, size), foreign_lines_of(lines_from ? lines_from : path));
    free(text);
    char msg[1300];
    // The reader refuses a larger file and would start from the defaults:
    // the old file, which it does read, stays instead.
    if (whole.size() > settings_file_cap) {
        snprintf(msg, sizeof msg, "it would take %zu bytes, more than the %zu a settings file may hold (it is left as it was)",
                 whole.size(), settings_file_cap);
        return refuse(msg, "the file would pass 1 MiB");
    }
    int error = 0;
    // The file keeps the permissions the player gave it.
    const int step = plat_write_file_keeping_mode(target.c_str(), whole.data(), whole.size(), &error, msg, sizeof msg);
    if (step == PLAT_REPLACE_OK) return true;
    // The system's own words for what failed (a full disk, a folder that is
    // not writable), else the writer's message.
    const char *reason = error ? plat_error_text(error) : msg;
    return refuse(reason, reason);
}

// ---- [profile] --------------------------------------------------------------

void cyc_settings_adopt_profile(cyc_settings_record *r, const game_module_binding_profile *profile) {
    if (!profile || !profile->name || !strcmp(profile->name, r->game_profile)) return;
    cyc_binding_set defaults, with_profile;
    cyc_bindings_defaults(&defaults);
    with_profile = defaults;
    cyc_settings_apply_binding_profile(&with_profile, profile);
    for (int i = 0; i < CYC_SHORTCUTS; i++)
        if (profile->shortcut_pads[i] && r->bindings.shortcuts[i].pad == defaults.shortcuts[i].pad)
            r->bindings.shortcuts[i].pad = with_profile.shortcuts[i].pad;
    snprintf(r->game_profile, sizeof r->game_profile, "%s", profile->name);
}
