// This game's side of the launcher, the glue between the launcher and the
// game window (the launcher itself knows neither the window nor the
// machine): the window settings copied into the launcher's settings blocks
// and back, the description of this game, the host action rows made from the
// window's shortcuts, the launcher run, and the hand-over of a match arranged
// in the lobby.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "cartridge/disk_image.h"
#include "cartridge/ines.h"
#include "driver/build_info.h"
#include "driver/diagnostics.h"
#include "driver/game_module.h"
#include "launcher/core/kui_backend.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_host.h"
#include "launcher/core/kui_platform.h"
#include "launcher/core/kui_preset.h"
#include "launcher/core/kui_settings.h"
#include "launcher/core/kui_text.h"
#include "launcher/core/kui_theme.h"
#include "net/lobby/kest_netplay.h"
#include "net/lobby/lobby.h"
#include "net/session/netplay.h"
#include "platform/plat.h"
#include "program/launcher.h"
#include "window/bindings.h"
#include "window/services.h"
#include "window/settings.h"
#include "window/window.h"

namespace {

char refusal[97] = "";
bool refusal_pending = false;
char default_game[1024] = "";

// A script's controller input as the game window reads controller texts: a
// button, a chord of buttons held together, or half of an axis.
static_assert(int(CYC_PAD_BUTTONS) == int(SDL_CONTROLLER_BUTTON_MAX) && int(CYC_PAD_AXES) == int(SDL_CONTROLLER_AXIS_MAX),
              "the scripted controller has SDL's own buttons and axes");
bool virtual_pad(const char *text, uint32_t *buttons, int16_t axes[6]) {
    int32_t code = 0;
    if (!cyc_pad_parse(text, &code)) return false;
    if (code >= CYC_PAD_CHORD_BASE) *buttons = (uint32_t)(code - CYC_PAD_CHORD_BASE);
    else if (code >= CYC_PAD_AXIS_BASE) axes[(code - CYC_PAD_AXIS_BASE) / 2] = (code & 1) ? 32767 : -32768;
    else if (code > 0) *buttons = 1u << (code - 1);
    return true;
}

// Launcher button order Up, Down, Left, Right, A, B, Start, Select, as the
// window's NES button indexes (A, B, Select, Start, Up, Down, Left, Right).
const int window_button_of[CYC_NES_BUTTONS] = {4, 5, 6, 7, 0, 1, 3, 2};

// Everything the description points at outlives the launcher run.
struct entry_state {
    kui_settings current, defaults;
    kui_host_desc desc;
    char title[256];
    char window_title[300];
    char pointer_path[1100];
    char bindings_path[1100];
    char icon_path[1100];
    const char *action_labels[16];
    int32_t action_keys[16], action_pads[16];
    char player_labels[4][96];
    cyc_fds_bios_request bios_request;
    uint8_t expected_sha256[32];
    char out_path[1024];
    char settings_problem[640];
};
entry_state launcher_entry;

int clamp_setting(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
int setting_flag(int v) { return v != 0 ? 1 : 0; }

// The file name of `path` without folder and last extension.
void file_title(const char *path, char *out, size_t size) {
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    kui_copy_text(out, size, name);
    char *dot = strrchr(out, '.');
    if (dot && dot != out) *dot = 0;
}

// `config` with its file-name part replaced by `name`.
void file_beside(const char *config, const char *name, char *out, size_t size) {
    const char *path = config ? config : "config.ini";
    const char *cut = nullptr;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') cut = p;
    if (!cut) kui_copy_text(out, size, name);
    else kui_format_text(out, size, "%.*s%s", (int)(cut - path + 1), path, name);
}

void pointer_file_beside(const char *config, char *out, size_t size) { file_beside(config, "rom.cfg", out, size); }

// Whole rows of the game buttons: player p's L and R after the shortcuts.
int game_row(int shortcut_count, int player, int button) { return shortcut_count + 2 * player + button; }

// The lobby's mark of the host record for the return to the room after a
// match: the launcher opens the room again, at the LAN endpoint it showed.
void mark_return_to_room(void *host_record, const char *room_address) {
    kui_host_desc *desc = static_cast<kui_host_desc *>(host_record);
    desc->return_to_room = 1;
    if (room_address) desc->room_address = room_address;
}

}  // namespace

void cyc_launcher_set_refusal(const char *reason) {
    kui_copy_text(refusal, sizeof refusal, reason ? reason : "");
    refusal_pending = true;
}

const char *cyc_launcher_refusal() { return refusal; }

void cyc_launcher_set_default_game(const char *path) { kui_copy_text(default_game, sizeof default_game, path); }

const char *cyc_launcher_build_title() { return cyc_build_title(); }

bool cyc_launcher_settings_writable(const char *path, char *why, size_t size) {
    if (why && size) why[0] = 0;
    if (!path || !path[0]) return true;
    // The write's own check: what it would refuse is said before the player
    // changes anything.
    char reason[1300];
    const int problem = cyc_settings_write_problem(path, reason, sizeof reason);
    if (problem == CYC_SETTINGS_WRITABLE) return true;
    if (why && size) {
        if (problem == CYC_SETTINGS_READ_ONLY) kui_copy_text(why, size, reason);
        else kui_format_text(why, size, "Settings cannot be saved: %s", reason);
        why[0] = (char)toupper((unsigned char)why[0]);
    }
    return false;
}

namespace {

// Why the readable file at `path` is not the build's image: no cartridge
// header, shorter than its header says, or another game's image.
const char *image_reason(const char *path) {
    std::vector<uint8_t> bytes;
    const bool read = path && plat_read_file_max(path, 64u << 20, bytes) == PLAT_READ_OK && bytes.size() >= 16;
    const uint8_t *header = read ? bytes.data() : nullptr;
    if (!read || memcmp(header, "NES\x1A", 4) != 0)
        return "The file has no cartridge header: it is damaged or not an NES image.";
    // The sizes the header gives (the NES 2.0 high bits count when set).
    const bool nes2 = (header[7] & 0x0C) == 0x08;
    uint64_t prg = header[4] | (nes2 ? (uint64_t)(header[9] & 0x0F) << 8 : 0);
    uint64_t chr = header[5] | (nes2 ? (uint64_t)(header[9] >> 4) << 8 : 0);
    uint64_t needed = 16 + ((header[6] & 0x04) ? 512 : 0) + prg * 16384 + chr * 8192;
    if (prg == 0 || bytes.size() < needed) return "The file is shorter than its header says: it is damaged.";
    return "It is another game's image.";
}

// A disk image: a cartridge build refuses it at its own step, and the
// launcher judges no disk's bytes.
bool is_disk_image(const char *path) {
    std::vector<uint8_t> bytes;
    return plat_read_file_max(path, cyc_cart_image_max, bytes) == PLAT_READ_OK &&
           cyc_disk_image_recognised(bytes.data(), bytes.size(), cyc_disk_name_is_quickdisk(path));
}

}  // namespace

void cyc_launcher_explain_unrecognized(const char *path, char *out, size_t size) {
    if (!out || !size) return;
    kui_format_text(out, size, "%s This build runs %s (PRG hash %08X): choose that image, or build the program for "
                               "this one (see the README).",
                    image_reason(path), cyc_build_title(), cyc_build_info.expected_prg_hash);
}

bool cyc_launcher_game_file_problem(const char *path, char *why, size_t size) {
    if (!why || !size) return false;
    if (kui_game_file_problem(path, why, size)) return true;
    // A disk build's image is judged by its BIOS and sides, at start-up.
    if (cyc_build_info.fds_bios_path || cyc_build_image_verdict(path) == 1 || is_disk_image(path)) return false;
    kui_copy_text(why, size, image_reason(path));
    return true;
}

std::string cyc_launcher_shown_path(const char *path) {
    // A name may hold a line break or another control character: shown as
    // an escape, it cannot split the line or pass for another one.
    std::string shown;
    for (const char *p = path ? path : ""; *p; ++p) {
        const unsigned char c = (unsigned char)*p;
        if (c >= 0x20 && c != 0x7F) {
            shown += (char)c;
            continue;
        }
        char escape[8];
        snprintf(escape, sizeof escape, "\\x%02X", c);
        shown += escape;
    }
    return shown;
}

bool cyc_launcher_say_game_file_problem(const char *path, char *why, size_t size) {
    if (!cyc_launcher_game_file_problem(path, why, size)) return false;
    diagnostics_error("game file %s: %s\n", cyc_launcher_shown_path(path).c_str(), why);
    return true;
}

int cyc_launcher_shortcut_list(bool disk, int *out) {
    int n = 0;
    for (int s = disk ? 0 : 1; s < CYC_SHORTCUTS; s++) out[n++] = s;
    return n;
}

void cyc_launcher_settings_to_model(const cyc_settings_record *r, kui_settings *s, const int *shortcuts, int count) {
    s->window_scale = r->window_scale;
    s->fullscreen = r->fullscreen;
    s->integer_scale = r->integer_scale;
    s->linear_filter = r->linear_filter;
    s->vsync = r->vsync ? 1 : 2;
    s->audio_enabled = r->audio_enabled;
    s->volume = r->volume;
    s->skip_launcher = r->skip_launcher;
    s->rewind_enabled = r->rewind_enabled;
    s->rewind_depth = r->rewind_depth;
    s->rewind_interval = r->rewind_interval;
    kui_copy_text(s->player_name, sizeof s->player_name, r->player_name);
    s->hd_pack_enabled = r->hd_pack_enabled;
    kui_copy_text(s->hd_pack_dir, sizeof s->hd_pack_dir, r->hd_pack_dir);
    s->zapper_mouse = r->zapper_mouse ? 1 : -1;
    s->zapper_crosshair = r->zapper_crosshair ? 1 : -1;
    kui_copy_text(s->bios_path, sizeof s->bios_path, r->fds_bios);
    const cyc_binding_set &b = r->bindings;
    for (int p = 0; p < 2; p++) {
        s->input_source[p] = b.source[p];
        kui_copy_text(s->device_guid[p], sizeof s->device_guid[p], b.device[p]);
        s->deadzone[p] = b.deadzone[p];
        for (int i = 0; i < CYC_NES_BUTTONS; i++) {
            s->key_bindings[p][i] = b.buttons[p][window_button_of[i]].key;
            s->pad_bindings[p][i] = b.buttons[p][window_button_of[i]].pad;
        }
    }
    for (int j = 0; j < count && j < 16; j++) {
        s->host_action_keys[j] = b.shortcuts[shortcuts[j]].key;
        s->host_action_pads[j] = b.shortcuts[shortcuts[j]].pad;
    }
    for (int p = 0; p < 2; p++)
        for (int k = 0; k < CYC_GAME_BUTTONS; k++) {
            int row = game_row(count, p, k);
            if (row >= 16) continue;
            s->host_action_keys[row] = b.game_buttons[p][k].key;
            s->host_action_pads[row] = b.game_buttons[p][k].pad;
        }
}

void cyc_launcher_settings_from_model(const kui_settings *s, cyc_settings_record *r, const int *shortcuts,
                                      int count) {
    r->window_scale = clamp_setting(s->window_scale, 1, 8);
    r->fullscreen = clamp_setting(s->fullscreen, 0, 2);
    r->integer_scale = setting_flag(s->integer_scale);
    r->linear_filter = setting_flag(s->linear_filter);
    r->vsync = s->vsync == 1 || s->vsync == 3 ? 1 : 0;
    r->audio_enabled = setting_flag(s->audio_enabled);
    r->volume = clamp_setting(s->volume, 0, 100);
    r->skip_launcher = setting_flag(s->skip_launcher);
    r->rewind_enabled = setting_flag(s->rewind_enabled);
    r->rewind_depth = clamp_setting(s->rewind_depth, 4, 240);
    r->rewind_interval = clamp_setting(s->rewind_interval, 1, 60);
    kui_copy_text(r->player_name, sizeof r->player_name, s->player_name);
    r->hd_pack_enabled = setting_flag(s->hd_pack_enabled);
    kui_copy_text(r->hd_pack_dir, sizeof r->hd_pack_dir, s->hd_pack_dir);
    r->zapper_mouse = s->zapper_mouse >= 0 ? 1 : 0;
    r->zapper_crosshair = s->zapper_crosshair >= 0 ? 1 : 0;
    kui_copy_text(r->fds_bios, sizeof r->fds_bios, s->bios_path);
    cyc_binding_set &b = r->bindings;
    for (int p = 0; p < 2; p++) {
        b.source[p] = clamp_setting(s->input_source[p], 0, 2);
        kui_copy_text(b.device[p], sizeof b.device[p], s->device_guid[p]);
        b.deadzone[p] = clamp_setting(s->deadzone[p], 0, 100);
        for (int i = 0; i < CYC_NES_BUTTONS; i++) {
            b.buttons[p][window_button_of[i]].key = s->key_bindings[p][i];
            b.buttons[p][window_button_of[i]].pad = s->pad_bindings[p][i];
        }
    }
    for (int j = 0; j < count && j < 16; j++) {
        b.shortcuts[shortcuts[j]].key = s->host_action_keys[j];
        b.shortcuts[shortcuts[j]].pad = s->host_action_pads[j];
    }
    for (int p = 0; p < 2; p++)
        for (int k = 0; k < CYC_GAME_BUTTONS; k++) {
            int row = game_row(count, p, k);
            if (row >= 16) continue;
            b.game_buttons[p][k].key = s->host_action_keys[row];
            b.game_buttons[p][k].pad = s->host_action_pads[row];
        }
}

namespace {

// The rows the launcher's controls page lists beside the game's own: the
// shortcuts, then each player's game buttons, with their default key and pad.
void fill_action_rows(entry_state &e, const cyc_settings_record &defaults, const game_module_binding_profile *profile,
                      const int *shortcuts, int count) {
    memset(e.action_keys, 0, sizeof e.action_keys);
    memset(e.action_pads, 0, sizeof e.action_pads);
    memset(e.action_labels, 0, sizeof e.action_labels);
    for (int j = 0; j < count; j++) {
        e.action_labels[j] = cyc_settings_shortcut_label(shortcuts[j]);
        e.action_keys[j] = defaults.bindings.shortcuts[shortcuts[j]].key;
        e.action_pads[j] = defaults.bindings.shortcuts[shortcuts[j]].pad;
    }
    for (int p = 0; p < 2; p++)
        for (int k = 0; k < CYC_GAME_BUTTONS; k++) {
            int row = game_row(count, p, k);
            if (row >= 16) continue;
            const char *label = profile ? (k == 0 ? profile->label_l : profile->label_r) : nullptr;
            if (!label || !label[0]) label = cyc_settings_game_button_label(k);
            char *text = e.player_labels[2 * p + k];
            kui_format_text(text, sizeof e.player_labels[0], "Player %d: %s", p + 1, label);
            e.action_labels[row] = text;
            e.action_keys[row] = defaults.bindings.game_buttons[p][k].key;
            e.action_pads[row] = defaults.bindings.game_buttons[p][k].pad;
        }
}

// The launcher's title (the build's, else the game file's, else "NES") and
// its lobby, with a refused match's return to the room still owed.
void describe_title_and_lobby(entry_state &e, kui_host_desc &d, const char *game_path) {
    const char *build_title = cyc_launcher_build_title();
    if (build_title && build_title[0]) kui_copy_text(e.title, sizeof e.title, build_title);
    else if (game_path && game_path[0]) file_title(game_path, e.title, sizeof e.title);
    else kui_copy_text(e.title, sizeof e.title, "NES");
    d.title = e.title;

    static const nes_lobby_name_store player_name = {cyc_settings_get_player_name, cyc_settings_set_player_name};
    nes_lobby_set_name_store(&player_name);
    d.netplay = nes_lobby_init(e.title, game_path ? game_path : "");
    kest_netplay_set_room_marker(mark_return_to_room);
    d.netplay_enabled = d.netplay ? 1 : 0;
    if (refusal_pending) {
        nes_lobby_return_to_room(&d, refusal);
        refusal_pending = false;
    }
}

// What the window offers, the files beside config.ini and the host's rows.
void describe_offers_and_files(entry_state &e, kui_host_desc &d, const char *config_path,
                               const kui_mods_provider *mods, int count) {
    d.region = nullptr;
    d.max_players = 2;
    d.offers_renderer = 0;
    d.offers_integer_scaling = 1;
    d.offers_hd_pack = 0;
    d.offers_rewind = 1;
    d.offers_vsync = 1;
    d.config_path = config_path;
    pointer_file_beside(config_path, e.pointer_path, sizeof e.pointer_path);
    d.rom_pointer_file = e.pointer_path;
    // The launcher's binding file lies beside config.ini, where the window
    // reads its Zapper choices, not in whatever folder the program was
    // started from.
    file_beside(config_path, "keybinds.ini", e.bindings_path, sizeof e.bindings_path);
    d.bindings_path = e.bindings_path;
    d.host_keeps_bindings = 1;
    d.mods = mods;
    d.default_settings = &e.defaults;
    d.host_action_labels = e.action_labels;
    d.host_action_default_keys = e.action_keys;
    d.host_action_default_pads = e.action_pads;
    d.host_action_count = count + 4;
}

// The game's media: a disk's file patterns, the BIOS a disk launch asks for,
// and the image the build was made for.
void describe_media(entry_state &e, kui_host_desc &d, bool disk, const cyc_launcher_launch *launch) {
    static const char *const disk_patterns[] = {"*.fds", "*.qd"};
    if (disk) {
        d.platform_name = "FAMICOM DISK SYSTEM";
        d.media_word = "Disk";
        d.game_patterns = disk_patterns;
        d.game_pattern_count = 2;
        d.game_filter_label = "Famicom Disk System image (.fds, .qd)";
    }
    static const char *const bios_patterns[] = {"*.rom", "*.bin", "*.*"};
    if (launch) {
        e.bios_request = {launch->fds_bios, nullptr, nullptr, launch->expected_bios_crc32};
        d.bios_word = "FDS BIOS";
        d.bios_patterns = bios_patterns;
        d.bios_pattern_count = 3;
        d.bios_filter_label = "Famicom Disk System BIOS";
        d.bios_check_ex = cyc_launcher_check_fds_bios;
        d.bios_check_user = &e.bios_request;
        d.requires_bios = 1;
        d.no_pointer_files = 1;
    }
    if (cyc_launcher_parse_sha256(cyc_build_image_sha256, e.expected_sha256)) {
        d.expected_sha256 = e.expected_sha256;
        d.expected_sha256_count = 1;
        if (!disk) d.explain_unrecognized = cyc_launcher_explain_unrecognized;
    }
}

}  // namespace

const kui_host_desc *cyc_launcher_describe(const cyc_settings_record *settings, const char *config_path,
                                           const game_module_descriptor *module, const char *game_path, bool disk,
                                           const cyc_launcher_launch *launch, const kui_mods_provider *mods) {
    entry_state &e = launcher_entry;
    int shortcuts[CYC_SHORTCUTS];
    int count = cyc_launcher_shortcut_list(disk, shortcuts);

    memset(&e.current, 0, sizeof e.current);
    cyc_launcher_settings_to_model(settings, &e.current, shortcuts, count);
    cyc_settings_record defaults;
    cyc_settings_defaults(&defaults);
    const game_module_binding_profile *profile = module ? module->binding_profile : nullptr;
    if (module) cyc_settings_apply_binding_profile(&defaults.bindings, profile);
    memset(&e.defaults, 0, sizeof e.defaults);
    cyc_launcher_settings_to_model(&defaults, &e.defaults, shortcuts, count);
    fill_action_rows(e, defaults, profile, shortcuts, count);

    kui_host_desc &d = e.desc;
    memset(&d, 0, sizeof d);
    kui_console_preset("nes", &d);
    describe_title_and_lobby(e, d, game_path);
    describe_offers_and_files(e, d, config_path, mods, count);
    describe_media(e, d, disk, launch);
    d.virtual_pad = virtual_pad;
    // The program's icon, drawn at build time beside the launcher's pictures.
    kui_copy_text(e.icon_path, sizeof e.icon_path, kui_resolve_path("assets/img/icon.png"));
    d.icon_path = e.icon_path;
    kui_format_text(e.window_title, sizeof e.window_title, "%s - Launcher", e.title);
    // Said while the player can still act on it, not only on stderr once
    // the launcher is gone.
    if (cyc_window_keeping_problem()[0])
        d.settings_problem = cyc_window_keeping_problem();
    else if (cyc_window_settings_file_problem()[0])
        d.settings_problem = cyc_window_settings_file_problem();
    else if (config_path && !cyc_launcher_settings_writable(config_path, e.settings_problem, sizeof e.settings_problem))
        d.settings_problem = e.settings_problem;
    return &d;
}

bool cyc_launcher_display_available() {
    const char *driver = plat_env("SDL_VIDEODRIVER");
    if (driver && (!strcmp(driver, "dummy") || !strcmp(driver, "offscreen"))) return false;
    const char *x = plat_env("DISPLAY"), *wayland = plat_env("WAYLAND_DISPLAY");
    return (x && x[0]) || (wayland && wayland[0]);
}

bool cyc_launcher_online_settings(const kest_netplay_launch *launch, nes_netplay_settings *out) {
    // Player 1's controls play whichever seat the room gave: player 2 has no
    // keys by default, and a guest on the keyboard would have none at all
    // (the co-op profile's "online-input" option can choose the seat's).
    return nes_lobby_fill_settings(launch, out) != 0;
}

// The first other member of the room, for the match line of the window.
static const char *other_player(const kest_netplay_ops *np) {
    static kest_netplay_member_row row;
    if (!np || !np->member_count || !np->get_member) return "";
    int n = np->member_count(np->user);
    for (int i = 0; i < n; i++) {
        memset(&row, 0, sizeof row);
        if (!np->get_member(np->user, i, &row) || row.is_me || row.spectator) continue;
        row.name[sizeof row.name - 1] = 0;
        if (row.name[0]) return row.name;
    }
    return "";
}

int cyc_launcher_run(cyc_settings_record *settings, const char *config_path, const game_module_descriptor *module,
                     char **game_path, bool disk, const cyc_launcher_launch *launch, const kui_mods_provider *mods) {
    if (!settings || !game_path) return 2;
    // Nobody could answer a launcher on a driver without a screen: the game
    // file is taken as given, as when the launcher is skipped.
    if (!cyc_launcher_display_available()) {
        diagnostics_log("launcher not shown: no display");
        return 0;
    }
    entry_state &e = launcher_entry;
    const char *path = *game_path && **game_path ? *game_path : nullptr;
    // Started without a game file: the one the launcher recorded last, else
    // the image this program was built for.
    char pointed[1024];
    char pointer[1100];
    pointer_file_beside(config_path, pointer, sizeof pointer);
    if (!path && plat_read_pointer_file(pointer, pointed, sizeof pointed)) path = pointed;
    else if (!path && default_game[0] && plat_file_exists(default_game)) path = default_game;

    const kui_host_desc *d = cyc_launcher_describe(settings, config_path, module, path, disk, launch, mods);
    // A file named on the command line is the one shown, with what is wrong
    // with it, never the one chosen before.
    if (*game_path && **game_path) {
        e.desc.initial_game_named = 1;
        char why[256];
        cyc_launcher_say_game_file_problem(*game_path, why, sizeof why);
    }
    int shortcuts[CYC_SHORTCUTS];
    int count = cyc_launcher_shortcut_list(disk, shortcuts);
    kui_platform_keep_sdl(true);
    e.out_path[0] = 0;
    diagnostics_log("entering launcher");
    int result = run_window(e.window_title, &e.current, d, ".", path ? path : "", e.out_path, sizeof e.out_path);
    diagnostics_log("launcher returned action=%d", result);
    cyc_launcher_settings_from_model(&e.current, settings, shortcuts, count);
    if (result != 0) return result == 1 ? 1 : 2;

    kest_netplay_launch queued;
    memcpy(&queued, e.current.lobby_launch, sizeof queued);
    nes_netplay_settings online;
    if (cyc_launcher_online_settings(&queued, &online)) {
        nes_netplay_set_launch(&online);
        nes_netplay_set_peer_name(other_player(d->netplay));
    }
    if (e.out_path[0]) *game_path = e.out_path;
    return 0;
}
