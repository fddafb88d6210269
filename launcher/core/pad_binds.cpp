// Pad maps in input.ini: reader, writer and the per-pad operations.
#include "launcher/core/pad_binds.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/core/kui_ini.h"
#include "launcher/core/kui_keys.h"

// ---- The two families ---------------------------------------------------------

namespace {

const char *const psx_actions[] = {
    "up",     "down",     "left",    "right",    "triangle", "circle", "cross",   "square",
    "l1",     "l2",       "r1",      "r2",       "l3",       "r3",     "start",   "select",
    "ls_up",  "ls_down",  "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right"};
const char *const psx_sources[] = {
    "dpup",    "dpdown",  "dpleft", "dpright", "y",       "b",       "a",       "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick",
    "start",   "back",    "lefty-", "lefty+",  "leftx-",  "leftx+",  "righty-", "righty+",
    "rightx-", "rightx+"};
const char *const psx_prefixes[] = {"ls_", "rs_", nullptr};
const char psx_header[] =
    "; Wendle input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

const char *const n64_actions[] = {
    "a",          "b",       "z",       "start",       "dpad_up",     "dpad_down",
    "dpad_left",  "dpad_right", "l",    "r",           "c_up",        "c_down",
    "c_left",     "c_right", "stick_up", "stick_down", "stick_left",  "stick_right"};
const char *const n64_sources[] = {
    "a",       "b",       "lefttrigger+", "start",   "dpup",    "dpdown",
    "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
    "rightx-", "rightx+", "lefty-",       "lefty+",  "leftx-",  "leftx+"};
const char n64_header[] =
    "; Corvane input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xe2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

}  // namespace

const pad_binds_spec psx_pad_spec = {psx_actions, psx_sources, 24, 0, 4, 10, 9, psx_header,
                                     psx_prefixes};
const pad_binds_spec n64_pad_spec = {n64_actions, n64_sources, 18, 4, 4, 15, 0, n64_header,
                                     nullptr};

// ---- Helpers ------------------------------------------------------------------

namespace {

pad_binds_file stores[KUI_PAD_MAX_STORES];

constexpr size_t PAD_LINE_LIMIT = 255;

int action_count(const pad_binds_spec *s) {
    int n = s->action_count;
    return n < 0 ? 0 : (n > PAD_BINDS_MAX_ACTIONS ? PAD_BINDS_MAX_ACTIONS : n);
}

int clamp100(int v) { return v < 0 ? 0 : (v > 100 ? 100 : v); }

// An identifier must come back from the file as itself: it is written both as
// a section name and as a key.
bool identifier_ok(std::string_view id) {
    if (id.empty() || kui_is_space(id.front()) || kui_is_space(id.back())) return false;
    if (id[0] == '#' || id[0] == ';' || id[0] == '[') return false;
    for (char c : id)
        if (kui_is_control(c) || c == ']' || c == '=') return false;
    return true;
}

std::string_view cut_identifier(std::string_view id) { return id.substr(0, 39); }

// Pad names come from devices: control characters would add lines to the file.
std::string clean_name(std::string_view name) {
    std::string r;
    for (char c : name)
        if (!kui_is_control(c)) r += c;
    std::string_view t = kui_trim_space(r);
    return std::string(t.substr(0, 63));
}

// Section name of a header line as the reader sees it: the text after "[" up
// to "]", at most 95 characters, lower case. Lines over the reader's limit are
// never headers.
bool section_of(std::string_view raw, std::string &name) {
    std::string_view body = raw;
    while (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    if (body.size() > PAD_LINE_LIMIT) return false;
    std::string_view l = kui_trim_space(raw);
    if (l.empty() || l[0] != '[') return false;
    l.remove_prefix(1);
    size_t close = l.find(']');
    if (close != std::string_view::npos) l = l.substr(0, close);
    name = kui_lower(l.substr(0, 95));
    return true;
}

bool ours(const std::string &section) {
    return section == "mapping" || section == "gamepads" ||
           (section.size() > 8 && section.compare(0, 8, "mapping.") == 0);
}

void set_defaults(const pad_binds_spec *s, char (*mapping)[48]) {
    for (int i = 0; i < PAD_BINDS_MAX_ACTIONS; i++)
        kui_copy(mapping[i], 48, i < action_count(s) ? s->default_sources[i] : "");
}

int find_pad(const pad_binds_file *f, std::string_view id) {
    id = cut_identifier(id);
    if (!identifier_ok(id)) return -1;
    for (int i = 0; i < PAD_BINDS_MAX_PADS; i++)
        if (f->pads[i].in_use && id == f->pads[i].identifier) return i;
    return -1;
}

// Find the pad, or take the first free entry for it: spec defaults, then every
// source the global mapping sets.
int device(pad_binds_file *f, std::string_view id) {
    int i = find_pad(f, id);
    if (i >= 0) return i;
    id = cut_identifier(id);
    if (!identifier_ok(id)) return -1;
    for (i = 0; i < PAD_BINDS_MAX_PADS; i++) {
        pad_binds_pad &p = f->pads[i];
        if (p.in_use) continue;
        memset(&p, 0, sizeof p);
        p.in_use = 1;
        kui_copy(p.identifier, sizeof p.identifier, id);
        p.deadzone = f->spec->default_deadzone;
        set_defaults(f->spec, p.mapping);
        for (int a = 0; a < action_count(f->spec); a++)
            if (f->global[a][0]) kui_copy(p.mapping[a], 48, f->global[a]);
        return i;
    }
    return -1;
}

void parse_mapping(const pad_binds_spec *s, char (*mapping)[48], std::string_view key,
                   std::string_view value) {
    std::string k = kui_lower(key.substr(0, 31));
    for (int a = 0; a < action_count(s); a++) {
        if (k != s->action_names[a]) continue;
        std::string_view v = value.substr(0, 47);
        v = kui_trim_space(v.substr(0, v.find(',')));
        std::string src = kui_lower(v);
        if (src == "none" || src == "disabled") src.clear();
        kui_copy(mapping[a], 48, src);
        return;
    }
}

bool has_required_prefix_line(const pad_binds_spec *s, const std::string &text) {
    std::vector<std::string_view> lines;
    kui_text_lines(text, PAD_LINE_LIMIT, lines);
    for (std::string_view l : lines) {
        while (!l.empty() && kui_is_space(l.front())) l.remove_prefix(1);
        for (const char *const *p = s->required_prefixes; *p; p++)
            if (l.substr(0, strlen(*p)) == *p) return true;
    }
    return false;
}

int name_width(const pad_binds_spec *s) {
    if (s->name_width > 0) return s->name_width;
    int w = 11;
    for (int a = 0; a < action_count(s); a++) {
        int n = (int)strlen(s->action_names[a]);
        if (n > w) w = n;
    }
    return w;
}

void put_pair(std::string &out, int width, const char *name, std::string_view value) {
    out += name;
    for (int n = (int)strlen(name); n < width; n++) out += ' ';
    out += " = ";
    out += value;
    out += '\n';
}

// Edit the store loaded from `path`: `change` returns false when there is
// nothing to do; the store goes back as it was when the file cannot be written.
template <class F>
bool edit(const pad_binds_spec *spec, const char *path, F change) {
    pad_binds_file *f = pad_binds_load(spec, path);
    if (!f) return false;
    std::vector<uint8_t> saved(sizeof *f);
    memcpy(saved.data(), f, sizeof *f);
    if (!change(f)) return false;
    if (pad_binds_write(f)) return true;
    memcpy((void *)f, saved.data(), sizeof *f);
    return false;
}

// The same for one device's record, added when the store has none for it
// yet; false when there is no room for it.
template <class F>
bool edit_device(const pad_binds_spec *spec, const char *path, const char *identifier, F change) {
    return edit(spec, path, [&](pad_binds_file *f) {
        int i = device(f, identifier);
        if (i < 0) return false;
        change(f->pads[i]);
        return true;
    });
}

}  // namespace

// ---- Stores -------------------------------------------------------------------

pad_binds_file *pad_binds_store(const pad_binds_spec *spec) {
    if (!spec) return nullptr;
    for (pad_binds_file &s : stores)
        if (s.spec == spec) return &s;
    for (pad_binds_file &s : stores)
        if (!s.spec) {
            memset((void *)&s, 0, sizeof s);
            s.spec = spec;
            return &s;
        }
    fprintf(stderr, "[pad_binds] no free store for spec %p \xe2\x80\x94 raise KUI_PAD_MAX_STORES\n",
            (const void *)spec);
    fflush(stderr);
    return nullptr;
}

void pad_binds_release_stores() {
    for (pad_binds_file &s : stores) memset((void *)&s, 0, sizeof s);
}

pad_binds_file *pad_binds_load(const pad_binds_spec *spec, const char *path) {
    pad_binds_file *f = pad_binds_store(spec);
    if (!f) return nullptr;
    const char *p = path ? path : "input.ini";
    if (strlen(p) >= sizeof f->path) return nullptr;
    if (f->loaded && strcmp(f->path, p) == 0) return f;
    kui_copy(f->path, sizeof f->path, p);
    std::string text;
    int status = kui_file_load("[pad_binds]", p, text);
    pad_binds_parse(f, text);
    bool changed = pad_binds_repair_dpad(spec, f->global);
    for (pad_binds_pad &pad : f->pads)
        if (pad.in_use && pad_binds_repair_dpad(spec, pad.mapping)) changed = true;
    if (status == KUI_FILE_MISSING ||
        (status == KUI_FILE_OK &&
         (changed || (spec->required_prefixes && !has_required_prefix_line(spec, text)))))
        pad_binds_write(f);
    f->loaded = 1;
    return f;
}

void pad_binds_reload(const pad_binds_spec *spec, const char *path) {
    pad_binds_file *f = pad_binds_store(spec);
    if (!f) return;
    f->loaded = 0;
    pad_binds_load(spec, path);
}

// ---- Text forms -----------------------------------------------------------------

bool pad_binds_repair_dpad(const pad_binds_spec *spec, char (*m)[48]) {
    int n = action_count(spec);
    int first = spec->repair_first < 0 ? 0 : spec->repair_first;
    int end = spec->repair_first + spec->repair_length;
    if (end > n) end = n;
    bool any = false;
    // A source sent back to its default can make another one a duplicate of
    // it: repeat until nothing moves (each pass only restores defaults).
    for (bool moved = true; moved;) {
        moved = false;
        for (int i = first; i < end; i++) {
            const char *def_i = spec->default_sources[i];
            if (!m[i][0] || strcmp(m[i], def_i) == 0) continue;
            for (int j = first; j < end; j++) {
                const char *def_j = spec->default_sources[j];
                if (j != i && strcmp(m[i], def_j) == 0 && strcmp(m[j], def_j) == 0) {
                    kui_copy(m[i], 48, def_i);
                    moved = any = true;
                    break;
                }
            }
        }
    }
    return any;
}

void pad_binds_parse(pad_binds_file *f, const std::string &text) {
    const pad_binds_spec *s = f->spec;
    set_defaults(s, f->global);
    memset((void *)f->pads, 0, sizeof f->pads);
    std::vector<std::string_view> lines;
    kui_text_lines(text, PAD_LINE_LIMIT, lines);
    enum { OTHER, MAPPING, PAD, GAMEPADS } kind = OTHER;
    int pad = -1;
    for (std::string_view raw : lines) {
        std::string_view l = kui_trim_space(raw);
        if (l.empty() || l[0] == '#' || l[0] == ';') continue;
        std::string section;
        if (section_of(raw, section)) {
            kind = OTHER;
            if (section == "mapping") {
                kind = MAPPING;
            } else if (section == "gamepads") {
                kind = GAMEPADS;
            } else if (section.size() > 8 && section.compare(0, 8, "mapping.") == 0) {
                kind = PAD;
                pad = device(f, std::string_view(section).substr(8));
            }
            continue;
        }
        size_t eq = l.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = kui_trim_space(l.substr(0, eq));
        std::string_view value = kui_trim_space(l.substr(eq + 1));
        if (kind == MAPPING) {
            parse_mapping(s, f->global, key, value);
        } else if (kind == PAD && pad >= 0) {
            pad_binds_pad &p = f->pads[pad];
            std::string k = kui_lower(key.substr(0, 31));
            int v = 0;
            if (k == "deadzone") {
                kui_parse_leading_int(value, &v);
                p.deadzone = clamp100(v);
            } else if (k == "name_custom") {
                kui_parse_leading_int(value, &v);
                p.name_custom = v != 0;
            } else if (k == "name") {
                if (!p.name[0]) kui_copy(p.name, sizeof p.name, clean_name(value));
            } else {
                parse_mapping(s, p.mapping, key, value);
            }
        } else if (kind == GAMEPADS) {
            std::string id = kui_lower(key.substr(0, 39));
            int i = device(f, id);
            if (i >= 0) kui_copy(f->pads[i].name, sizeof f->pads[i].name, clean_name(value));
        }
    }
}

std::string pad_binds_format(const pad_binds_file *f, const std::string &existing) {
    const pad_binds_spec *s = f->spec;
    int width = name_width(s);
    int n = action_count(s);
    std::string out;

    // What is not ours stays, blank lines included (so that writing again
    // gives the same bytes); trailing carriage returns go.
    std::vector<std::string_view> lines;
    kui_text_lines(existing, 0, lines);
    bool keep = true, kept_any = false, last_blank = false;
    for (std::string_view l : lines) {
        std::string section;
        if (section_of(l, section)) keep = !ours(section);
        if (!keep) continue;
        while (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        out.append(l.data(), l.size());
        out += '\n';
        kept_any = true;
        last_blank = kui_trim_blank(l).empty();
    }
    if (!kept_any) out += s->header_text;
    else if (!last_blank) out += '\n';

    // Named pads first, in entry order: reading the file back then finds the
    // entries in the order they are written.
    std::vector<int> order;
    for (int pass = 0; pass < 2; pass++)
        for (int i = 0; i < PAD_BINDS_MAX_PADS; i++)
            if (f->pads[i].in_use && (f->pads[i].name[0] != 0) == (pass == 0)) order.push_back(i);

    bool named = false;
    for (int i : order)
        if (f->pads[i].name[0]) {
            if (!named) out += "[gamepads]\n";
            named = true;
            out += f->pads[i].identifier;
            out += " = ";
            out += f->pads[i].name;
            out += '\n';
        }
    if (named) out += '\n';

    out += "[mapping]\n";
    for (int a = 0; a < n; a++)
        put_pair(out, width, s->action_names[a], f->global[a][0] ? f->global[a] : "none");
    out += '\n';

    for (int i : order) {
        const pad_binds_pad &p = f->pads[i];
        out += "[mapping.";
        out += p.identifier;
        out += "]\n";
        put_pair(out, width, "deadzone", std::to_string(clamp100(p.deadzone)));
        put_pair(out, width, "name_custom", p.name_custom ? "1" : "0");
        for (int a = 0; a < n; a++)
            put_pair(out, width, s->action_names[a], p.mapping[a][0] ? p.mapping[a] : "none");
        out += '\n';
    }
    return out;
}

bool pad_binds_write(pad_binds_file *f) {
    std::string existing;
    if (kui_file_read(f->path, existing) == KUI_FILE_UNREADABLE) return false;
    return kui_file_replace(f->path, pad_binds_format(f, existing));
}

// ---- Queries --------------------------------------------------------------------

int pad_binds_deadzone(const pad_binds_spec *spec, const char *path, const char *identifier) {
    pad_binds_file *f = pad_binds_load(spec, path);
    if (!spec) return 0;
    int i = f && identifier ? find_pad(f, identifier) : -1;
    return i >= 0 ? clamp100(f->pads[i].deadzone) : spec->default_deadzone;
}

int pad_binds_known_count(const pad_binds_spec *spec, const char *path) {
    pad_binds_file *f = pad_binds_load(spec, path);
    int n = 0;
    if (f)
        for (const pad_binds_pad &p : f->pads) n += p.in_use ? 1 : 0;
    return n;
}

int pad_binds_known_pad(const pad_binds_spec *spec, const char *path, int i, char *identifier,
                        size_t identifier_cap, char *name, size_t name_cap) {
    pad_binds_file *f = pad_binds_load(spec, path);
    if (!f || i < 0) return 0;
    for (const pad_binds_pad &p : f->pads) {
        if (!p.in_use || i-- > 0) continue;
        kui_copy(identifier, identifier_cap, p.identifier);
        if (p.name[0] && strcmp(p.name, "Gamepad") != 0) {
            kui_copy(name, name_cap, p.name);
        } else {
            size_t len = strlen(p.identifier);
            std::string shown = len > 7 ? std::string("Controller \xe2\x80\xa6") + (p.identifier + len - 8)
                                        : std::string("Controller");
            kui_copy(name, name_cap, shown);
        }
        return 1;
    }
    return 0;
}

void pad_binds_label(const pad_binds_spec *spec, const char *path, const char *identifier,
                     int action, char *out, size_t cap) {
    pad_binds_file *f = pad_binds_load(spec, path);
    if (!f || action < 0 || action >= action_count(spec)) {
        kui_copy(out, cap, "(unbound)");
        return;
    }
    int i = identifier ? find_pad(f, identifier) : -1;
    const char *src = "";
    if (i >= 0 && f->pads[i].mapping[action][0]) src = f->pads[i].mapping[action];
    else if (f->global[action][0]) src = f->global[action];
    else src = spec->default_sources[action];
    kui_copy(out, cap, *src ? src : "(unbound)");
}

void pad_binds_name(const pad_binds_spec *spec, const char *path, const char *identifier,
                    char *out, size_t cap) {
    pad_binds_file *f = pad_binds_load(spec, path);
    int i = f && identifier ? find_pad(f, identifier) : -1;
    kui_copy(out, cap, i >= 0 ? f->pads[i].name : "");
}

int pad_binds_has_custom_name(const pad_binds_spec *spec, const char *path,
                              const char *identifier) {
    pad_binds_file *f = pad_binds_load(spec, path);
    int i = f && identifier ? find_pad(f, identifier) : -1;
    return i >= 0 && f->pads[i].name_custom ? 1 : 0;
}

// ---- Edits ----------------------------------------------------------------------

bool pad_binds_forget(const pad_binds_spec *spec, const char *path, const char *identifier) {
    if (!identifier || !identifier_ok(cut_identifier(identifier))) return false;
    return edit(spec, path, [&](pad_binds_file *f) {
        int i = find_pad(f, identifier);
        if (i >= 0) memset((void *)&f->pads[i], 0, sizeof f->pads[i]);
        return true;
    });
}

bool pad_binds_note_pad(const pad_binds_spec *spec, const char *path, const char *identifier,
                        const char *name, int deadzone) {
    if (!identifier) return false;
    return edit_device(spec, path, identifier, [&](pad_binds_pad &p) {
        std::string n = clean_name(name ? name : "");
        if (!n.empty() && n != "Gamepad" && !(p.name_custom && p.name[0]))
            kui_copy(p.name, sizeof p.name, n);
        if (deadzone >= 0) p.deadzone = deadzone > 100 ? 100 : deadzone;
    });
}

bool pad_binds_rename(const pad_binds_spec *spec, const char *path, const char *identifier,
                      const char *name) {
    std::string n = clean_name(name ? name : "");
    if (!identifier || !*identifier || n.empty()) return false;
    return edit_device(spec, path, identifier, [&](pad_binds_pad &p) {
        kui_copy(p.name, sizeof p.name, n);
        p.name_custom = 1;
    });
}

bool pad_binds_reset_device(const pad_binds_spec *spec, const char *path,
                            const char *identifier) {
    if (!identifier) return false;
    return edit_device(spec, path, identifier, [&](pad_binds_pad &p) { set_defaults(spec, p.mapping); });
}

bool pad_binds_save_device(const pad_binds_spec *spec, const char *path, const char *identifier,
                           const char *name, int custom, int deadzone) {
    if (!identifier) return false;
    return edit_device(spec, path, identifier, [&](pad_binds_pad &p) {
        std::string n = clean_name(name ? name : "");
        if (!n.empty()) kui_copy(p.name, sizeof p.name, n);
        p.name_custom = custom ? 1 : 0;
        if (deadzone < 0) deadzone = spec->default_deadzone < 0 ? 0 : spec->default_deadzone;
        p.deadzone = deadzone > 100 ? 100 : deadzone;
    });
}

bool pad_binds_set_binding(const pad_binds_spec *spec, const char *path, const char *identifier,
                           int action, int type, int code, int value) {
    if (!identifier || !spec || action < 0 || action >= action_count(spec)) return false;
    return edit_device(spec, path, identifier, [&](pad_binds_pad &p) {
        char *src = p.mapping[action];
        src[0] = 0;
        if (type == 1) {
            kui_copy(src, 48, kui_sdl_pad_button_name(code));
        } else if (type == 2) {
            const char *axis = kui_sdl_pad_axis_name(code);
            kui_copy(src, 48, std::string(*axis ? axis : "axis") + (value < 0 ? "-" : "+"));
        }
    });
}
