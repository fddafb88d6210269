// The game window: options and start-up (settings, mods, the launcher
// decision), then the interactive loop: events and input, one frame per
// pass, audio into SDL's queue, presentation and pacing.
//
// [state]    the one window state of the process
// [small]    options, paths, the error box
// [prepare]  start-up before the machine boots
// [display]  the picture rule, the display settings, presenting
// [input]    controllers, the snapshot, events
// [frame]    local and online frames, audio, pacing
// [run]      start-up, the loop, shutdown
#include "window/window.h"

#include <SDL.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cartridge/disk_image.h"
#include "cartridge/ines.h"
#include "driver/build_info.h"
#include "driver/capture.h"
#include "driver/diagnostics.h"
#include "driver/game_module.h"
#include "machine/machine.h"
#include "machine/native.h"
#include "machine/ppu.h"
#include "platform/plat.h"
#include "platform/plat_user_folder.h"
#include "platform/plat_window_fit.h"
#include "window/pacing.h"
#include "window/services.h"
#include "window/settings.h"
#include "window/window_internal.h"

// ---- [state] ----------------------------------------------------------------

cyc_window_state cyc_window;

uint8_t cyc_launcher_forced = 0;

namespace {

const cyc_window_services *svc() { return cyc_window_services_get(); }

cyc_settings_record &settings() { return *cyc_settings_current(); }

bool video_driver_is_headless() {
    const char *v = plat_env("SDL_VIDEODRIVER");
    return v && (!strcmp(v, "dummy") || !strcmp(v, "offscreen"));
}

}  // namespace

// ---- [small] ----------------------------------------------------------------

void cyc_window_parse_option(const char *name, const char *value) {
    cyc_window_state &w = cyc_window;
    if (!value) value = "";
    if (!strcmp(name, "--virtual-pad")) w.virtual_pad_path = value;
    else if (!strcmp(name, "--exit-after")) w.exit_after = atol(value);
    else if (!strcmp(name, "--config")) copy_text_n(w.config_path, sizeof w.config_path, value);
    else if (!strcmp(name, "--mods-root")) copy_text_n(w.mods_root, sizeof w.mods_root, value);
    else if (!strcmp(name, "--tcp")) w.qa_port = atoi(value);
    else if (!strcmp(name, "--hidden")) w.hidden = true;
    else if (!strcmp(name, "--uncapped")) w.uncapped = true;
    else if (!strcmp(name, "--pause-unfocused")) w.pause_unfocused = true;
}

void cyc_window_set_present_out(const char *path, int32_t every) {
    copy_text_n(cyc_window.present_out, sizeof cyc_window.present_out, path);
    cyc_window.present_every = every;
}

void cyc_window_set_game_path(const char *path) {
    copy_text_n(cyc_window.game_path, sizeof cyc_window.game_path, path);
}

void cyc_window_set_quit_saves(int32_t what) { cyc_window.quit_saves = what; }

const char *cyc_window_config_path() { return cyc_window.config_path; }

bool cyc_window_settings_in_memory() { return cyc_window.settings_in_memory; }

void cyc_window_wrap_text(const char *text, size_t columns, char *out, size_t size) {
    if (!size) return;
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < size) out[n++] = c;
    };
    auto glyphs = [](const char *from, const char *to) {
        size_t count = 0;
        for (const char *p = from; p < to; p++) count += ((unsigned char)*p & 0xC0) != 0x80;
        return count;
    };
    if (columns == 0) columns = 1;
    size_t line = 0;  // characters on the current line
    for (const char *p = text ? text : ""; *p;) {
        if (*p == '\n') {
            put('\n');
            line = 0;
            p++;
            continue;
        }
        if (*p == ' ') {
            p++;
            continue;
        }
        const char *end = p;
        while (*end && *end != ' ' && *end != '\n') end++;
        size_t word = glyphs(p, end);
        if (line && line + 1 + word > columns) {
            put('\n');
            line = 0;
        } else if (line) {
            put(' ');
            line++;
        }
        // A word longer than a whole line fills lines of its own.
        while (*p && p < end) {
            if (line == columns) {
                put('\n');
                line = 0;
            }
            put(*p++);
            while (p < end && ((unsigned char)*p & 0xC0) == 0x80) put(*p++);
            line++;
        }
    }
    // A sequence cut by the end of the buffer is dropped whole.
    while (n && ((unsigned char)out[n - 1] & 0x80)) {
        size_t start = n - 1;
        while (start && ((unsigned char)out[start] & 0xC0) == 0x80) start--;
        const unsigned char lead = (unsigned char)out[start];
        const size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (n - start >= want) break;
        n = start;
    }
    out[n] = 0;
}

bool cyc_window_error_box(const char *title, const char *text) {
    diagnostics_log("error title=%s text=%s", title, text);
    if (cyc_window.hidden || video_driver_is_headless()) return false;
    char wrapped[8192];
    cyc_window_wrap_text(text, CYC_BOX_COLUMNS, wrapped, sizeof wrapped);
    plat_child_box_begin();
    const int shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, wrapped, nullptr);
    plat_child_box_end();
    if (shown == 0) return true;
    // Closed by the program being asked to end: nothing more to say.
    if (plat_interrupt_signal()) return false;
    // The text is on stderr already; say why no box came with it.
    fprintf(stderr, "the error box could not be shown: %s\n", SDL_GetError());
    return false;
}

const char *cyc_settings_default_path() {
    static char path[1024];
    // Beside the program, unless its folder takes no new files (then the
    // user's data folder).
    const char *dir = plat_user_dir();
    if (strlen(dir) > 899) dir = ".";
    snprintf(path, sizeof path, "%s/config.ini", dir);
    return path;
}

namespace {

// The folder part of `path` ("." without one).
void folder_of(const char *path, char *out, size_t size) {
    const char *cut = nullptr;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') cut = p;
    if (!cut) copy_text_n(out, size, ".");
    else snprintf(out, size, "%.*s", (int)(cut - path), path);
}

// File name of `path` after its last separator.
const char *file_part(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

}  // namespace

int cyc_window_state_path(char *out, size_t size) {
    char name[512];
    copy_text_n(name, sizeof name, file_part(cyc_window.game_path));
    if (!name[0]) copy_text_n(name, sizeof name, "game");
    char *dot = strrchr(name, '.');
    if (dot && dot != name) *dot = 0;
    char folder[1100], dir[1024];
    folder_of(cyc_settings_default_path(), dir, sizeof dir);
    snprintf(folder, sizeof folder, "%s/saves", dir);
    char msg[128];
    plat_make_dirs(folder, msg, sizeof msg);
    return snprintf(out, size, "%s/%s.%s", folder, name, cyc_window.disk_program ? "state" : "cycstate");
}

// ---- [prepare] --------------------------------------------------------------

namespace {

bool is_disk_program(const char *game_path) {
    return cyc_build_info.expected_bios_crc32 != 0 || svc()->disk_probe_file(game_path);
}

// The Zapper choices of the launcher's keybinds.ini, where config.ini has none.
void take_keybinds_zapper(cyc_settings_record *r) {
    char dir[1024], path[1100];
    folder_of(cyc_settings_default_path(), dir, sizeof dir);
    snprintf(path, sizeof path, "%s/keybinds.ini", dir);
    cyc_settings_record scratch;
    cyc_settings_defaults(&scratch);
    if (!cyc_settings_read(&scratch, path, nullptr, nullptr)) return;
    if (!(r->zapper_keys_seen & 1) && (scratch.zapper_keys_seen & 1)) r->zapper_mouse = scratch.zapper_mouse;
    if (!(r->zapper_keys_seen & 2) && (scratch.zapper_keys_seen & 2)) r->zapper_crosshair = scratch.zapper_crosshair;
}

int mods_error(const char *message) {
    cyc_window_error_box("Mods", message);
    return 2;
}

// Where settings and saves cannot be kept, said once a run (the launcher
// shows it while it is open; without the launcher, the game window).
char keeping_problem[1300], keeping_reason[1200];
bool keeping_problem_on_screen;

void tell_where_nothing_is_kept(const plat_user_folder &folder) {
    if (folder.takes_files) return;
    char reason[sizeof keeping_reason];
    snprintf(reason, sizeof reason, "%s.", folder.problem.c_str());
    reason[0] = (char)toupper((unsigned char)reason[0]);
    // The folder is chosen once a process: the same problem is said once.
    // (Only a test puts another folder in place.)
    if (!strcmp(reason, keeping_reason)) return;
    memcpy(keeping_reason, reason, sizeof reason);
    keeping_problem_on_screen = false;
    snprintf(keeping_problem, sizeof keeping_problem,
             "Settings and saves cannot be kept: %s. They last until the program ends.", folder.problem.c_str());
    fprintf(stderr, "%s\n", keeping_problem);
    diagnostics_log("%s", keeping_problem);
}

// A first start with a data folder of its own: the config.ini beside the
// program (an installed copy's, which this user cannot change) gives the
// starting settings; the changes go to the data folder's file.
bool read_settings_beside_program(cyc_settings_record *r, const plat_user_folder &folder, const char *config_path,
                                  char *beside, size_t size) {
    snprintf(beside, size, "%s/config.ini", folder.program.c_str());
    if (folder.dir == folder.program || !strcmp(beside, config_path)) return false;
    char why[1300];
    const int file = cyc_settings_read_file(r, beside, stderr, &cyc_settings_game_hooks, why, sizeof why);
    if (file == CYC_SETTINGS_FILE_UNREADABLE) fprintf(stderr, "%s\n", why);
    if (file != CYC_SETTINGS_FILE_READ) return false;
    fprintf(stderr, "%s gives the starting settings; changed settings are kept in %s\n", beside, config_path);
    return true;
}

bool launcher_wanted() {
    if (cyc_launcher_forced) return true;
    const char *env = plat_env("TOBRIN_NO_LAUNCHER");
    bool env_allows = !env || !env[0] || env[0] == '0';
    return env_allows && settings().skip_launcher == 0;
}

// A start without a game file while the launcher is skipped: the file the
// launcher recorded last, in "rom.cfg" beside the settings file. The driver
// prints its usage when there is none.
char pointed_game[1024];

void take_pointed_game(char **game_path) {
    char dir[1024], pointer[1100];
    folder_of(cyc_window.config_path, dir, sizeof dir);
    snprintf(pointer, sizeof pointer, "%s/rom.cfg", dir);
    if (!plat_read_pointer_file(pointer, pointed_game, sizeof pointed_game)) return;
    *game_path = pointed_game;
    fprintf(stderr, "no game file given: starting %s, named by %s\n", pointed_game, pointer);
    diagnostics_log("game path from %s: %s", pointer, pointed_game);
}

// A game file the start-up refuses before the mods matter: one that cannot
// be read, is neither a cartridge nor a disk image, or is another image
// than the build's.
bool start_up_refuses(const char *path) {
    if (cyc_build_image_verdict(path) == 0) return true;
    std::vector<uint8_t> bytes;
    char msg[256];
    if (!plat_read_file_capped(path ? path : "", cyc_cart_image_max, bytes, msg, sizeof msg)) return true;
    cyc_cart_header header;
    return !cyc_cart_parse_image(bytes.data(), bytes.size(), &header) &&
           !cyc_disk_image_recognised(bytes.data(), bytes.size(), cyc_disk_name_is_quickdisk(path));
}

}  // namespace

const char *cyc_window_keeping_problem() { return keeping_problem; }

namespace {

// The settings file's fault now, its title, and what was said of it on
// stderr and on screen.
struct file_fault {
    char text[2600], title[48], printed[2600], shown[2600];
} file_fault_now;

}  // namespace

void cyc_window_note_settings_file(const char *title, const char *text, bool print) {
    file_fault &f = file_fault_now;
    copy_text_n(f.text, sizeof f.text, text ? text : "");
    copy_text_n(f.title, sizeof f.title, title ? title : "");
    if (!print || !f.text[0] || !strcmp(f.text, f.printed)) return;
    copy_text_n(f.printed, sizeof f.printed, f.text);
    fprintf(stderr, "%s\n", f.text);
    diagnostics_log("%s", f.text);
}

const char *cyc_window_settings_file_problem() { return file_fault_now.text; }

const char *cyc_window_take_settings_file_notice(const char **title) {
    file_fault &f = file_fault_now;
    if (!f.text[0] || !strcmp(f.text, f.shown)) return nullptr;
    copy_text_n(f.shown, sizeof f.shown, f.text);
    if (title) *title = f.title;
    return f.text;
}

const char *cyc_window_take_keeping_notice() {
    if (!keeping_problem[0] || keeping_problem_on_screen) return nullptr;
    keeping_problem_on_screen = true;
    return keeping_reason;
}

int cyc_window_prepare(char **game_path, const char *fds_bios, int16_t *disk_assist, const char **config_bios) {
    cyc_window_state &w = cyc_window;
    cyc_settings_record &r = settings();
    w.descriptor = game_module_descriptor_get();
    const game_module_binding_profile *profile = w.descriptor ? w.descriptor->binding_profile : nullptr;
    const plat_user_folder &folder = plat_user_folder_get();
    const bool default_config = !w.config_path[0];
    if (default_config) copy_text_n(w.config_path, sizeof w.config_path, cyc_settings_default_path());
    // No folder takes the program's files: the settings start as they are
    // found and live in memory.
    w.settings_in_memory = default_config && !folder.takes_files;
    tell_where_nothing_is_kept(folder);

    cyc_settings_defaults(&r);
    cyc_settings_apply_binding_profile(&r.bindings, profile);
    char why[1300];
    const int file = cyc_settings_read_file(&r, w.config_path, stderr, &cyc_settings_game_hooks, why, sizeof why);
    char beside[1100];
    const bool from_beside = file == CYC_SETTINGS_FILE_MISSING && default_config &&
                             read_settings_beside_program(&r, folder, w.config_path, beside, sizeof beside);
    cyc_window_note_settings_file(nullptr, nullptr, false);
    cyc_settings_hold(nullptr, nullptr);
    if (file == CYC_SETTINGS_FILE_UNREADABLE) {
        // The user's file stays as it is, whatever it holds; settings changed
        // in an earlier run went beside it.
        char elsewhere[1100];
        cyc_settings_elsewhere_of(w.config_path, elsewhere, sizeof elsewhere);
        const bool earlier = cyc_settings_read_file(&r, elsewhere, stderr, &cyc_settings_game_hooks, nullptr, 0) ==
                             CYC_SETTINGS_FILE_READ;
        fprintf(stderr, "%s: it is kept as it is, and the settings %s%s\n", why,
                earlier ? "are read from " : "start from their defaults", earlier ? elsewhere : "");
        // On screen too, where a player who started the program from a menu
        // sees it.
        char shown[2600];
        snprintf(shown, sizeof shown, "%s: it is kept as it is. The settings %s; changed settings are written to %s.",
                 why, earlier ? "are read from the file beside it" : "start from their defaults", elsewhere);
        shown[0] = (char)toupper((unsigned char)shown[0]);
        cyc_window_note_settings_file("SETTINGS FILE NOT READ", shown, false);
    } else if (file == CYC_SETTINGS_FILE_READ && !w.settings_in_memory &&
               cyc_settings_write_problem(w.config_path, why, sizeof why) == CYC_SETTINGS_READ_ONLY) {
        // The player's word that the file is not to be written: the settings
        // live in memory, as where no folder takes files.
        cyc_settings_hold(w.config_path, why);
    }
    cyc_settings_adopt_profile(&r, profile);
    take_keybinds_zapper(&r);
    // Only a file that is absent is created: one that exists but cannot be
    // read stays as the user left it, and changed settings go beside it.
    if (file == CYC_SETTINGS_FILE_UNREADABLE) cyc_settings_keep_unreadable(w.config_path, &r, &cyc_settings_game_hooks);
    else cyc_settings_keep_unreadable(nullptr, nullptr, nullptr);
    if (file == CYC_SETTINGS_FILE_MISSING && w.config_path[0] && !w.settings_in_memory &&
        !cyc_settings_write(&r, w.config_path, &cyc_settings_game_hooks, why, sizeof why, from_beside ? beside : nullptr))
        fprintf(stderr, "%s\n", why);

    w.disk_program = is_disk_program(*game_path);

    char message[600] = "";
    // The folder the game reads its mods from is the one the launcher
    // installs into: --mods-root when given, else "mods" beside the program.
    char dir[1024], mods[1100];
    folder_of(cyc_settings_default_path(), dir, sizeof dir);
    if (w.mods_root[0]) copy_text_n(mods, sizeof mods, w.mods_root);
    else snprintf(mods, sizeof mods, "%s/mods", dir);
    if (!game_module_open_catalog(mods, message, sizeof message)) {
        fprintf(stderr, "%s\n", message);
        return mods_error(message);
    }

    if (launcher_wanted() && svc()->launcher_run) {
        cyc_launcher_forced = 0;
        cyc_launcher_launch launch = {fds_bios, {0, 0}, cyc_build_info.expected_bios_crc32};
        if (keeping_problem[0]) keeping_problem_on_screen = true;
        // The launcher shows the settings file's fault at its top.
        else cyc_window_take_settings_file_notice(nullptr);
        int result = svc()->launcher_run(&r, w.config_path, w.descriptor, game_path, w.disk_program, &launch,
                                         diagnostics_wrap_catalog_ops(game_module_catalog_ops()));
        diagnostics_log("launcher handoff result=%d", result);
        cyc_settings_save();
        if (result != 0) return result;
        w.disk_program = is_disk_program(*game_path);
    } else if (!*game_path || !**game_path) {
        take_pointed_game(game_path);
        w.disk_program = is_disk_program(*game_path);
    }

    if (!game_module_start_plugins(*game_path ? *game_path : "", message, sizeof message)) {
        // A file that is no image, or another image than the build's, fails
        // the mod catalog's check first: the start-up's own refusal names the
        // file and says what is wrong with it and what to do.
        if (start_up_refuses(*game_path)) return 0;
        diagnostics_error("%s\n", message);
        return mods_error(message);
    }
    SDL_version v;
    SDL_GetVersion(&v);
    diagnostics_log("settings scale=%d fullscreen=%d integer=%d linear=%d audio=%d volume=%d skip_launcher=%d view=%d "
                    "SDL=%u.%u.%u platform=%s",
                    r.window_scale, r.fullscreen, r.integer_scale, r.linear_filter, r.audio_enabled, r.volume,
                    r.skip_launcher, r.view_mode, v.major, v.minor, v.patch, SDL_GetPlatform());
    if (w.descriptor && w.descriptor->set_view_mode && r.view_mode != 0)
        w.descriptor->set_view_mode(w.descriptor->user_data, r.view_mode);
    if (disk_assist) *disk_assist = (int16_t)((uint8_t)r.fds_assist[0] | (uint16_t)(uint8_t)r.fds_assist[1] << 8);
    if (config_bios) *config_bios = r.fds_bios[0] ? r.fds_bios : nullptr;
    return 0;
}

// ---- [display] --------------------------------------------------------------

const uint32_t *cyc_window_picture(int *width, int *height) {
    const game_module_descriptor *d = cyc_window.descriptor;
    if (d && d->present_frame) {
        int32_t w = 0, h = 0;
        const uint32_t *p = d->present_frame(d->user_data, &w, &h);
        if (p && w >= 1 && w <= 8192 && h >= 1 && h <= 8192) {
            cyc_window.picture_from_composer = false;
            *width = w;
            *height = h;
            return p;
        }
    }
    cyc_window.picture_from_composer = true;
    return svc()->compose(width, height);
}

void cyc_window_update_integer_scale() {
    cyc_window_state &w = cyc_window;
    if (!w.renderer) return;
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(w.renderer, &ow, &oh);
    bool on = settings().integer_scale && ow >= w.picture_width && oh >= w.picture_height;
    if ((SDL_RenderGetIntegerScale(w.renderer) == SDL_TRUE) != on)
        SDL_RenderSetIntegerScale(w.renderer, on ? SDL_TRUE : SDL_FALSE);
}

void cyc_window_fit_position(int *x, int *y, int width, int height, int bx, int by, int bw, int bh) {
    auto fit = [](int at, int size, int from, int room) {
        if (at + size > from + room) at = from + room - size;
        return at < from ? from : at;
    };
    *x = fit(*x, width, bx, bw);
    *y = fit(*y, height, by, bh);
}

void cyc_window_fit_framed(int *x, int *y, int width, int height, const cyc_window_frame &frame, int bx, int by,
                           int bw, int bh) {
    int fx = *x - frame.left, fy = *y - frame.top;
    cyc_window_fit_position(&fx, &fy, width + frame.left + frame.right, height + frame.top + frame.bottom, bx, by, bw,
                            bh);
    *x = fx + frame.left;
    *y = fy + frame.top;
}

int32_t cyc_window_scale_max(int picture_width, int picture_height, const cyc_window_frame &frame, int bw, int bh) {
    return plat_window_scale_max(picture_width, picture_height, frame.left + frame.right, frame.top + frame.bottom, bw,
                                 bh);
}

namespace {

// The window's frame; none when the window manager tells none (or there is
// no window manager).
cyc_window_frame frame_of(SDL_Window *window) {
    cyc_window_frame f = {0, 0, 0, 0};
    if (SDL_GetWindowBordersSize(window, &f.top, &f.left, &f.bottom, &f.right) != 0) f = {0, 0, 0, 0};
    return f;
}

bool usable_area_of(SDL_Window *window, SDL_Rect *usable) {
    const int display = SDL_GetWindowDisplayIndex(window);
    return display >= 0 && SDL_GetDisplayUsableBounds(display, usable) == 0;
}

void keep_on_display(SDL_Window *window) {
    SDL_Rect usable;
    if (!usable_area_of(window, &usable)) return;
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &width, &height);
    int fx = x, fy = y;
    cyc_window_fit_framed(&fx, &fy, width, height, frame_of(window), usable.x, usable.y, usable.w, usable.h);
    if (fx != x || fy != y) SDL_SetWindowPosition(window, fx, fy);
}

}  // namespace

int32_t cyc_window_fitting_scale() {
    const cyc_window_state &w = cyc_window;
    SDL_Rect usable;
    if (!w.window || w.picture_width <= 0 || w.picture_height <= 0 || !usable_area_of(w.window, &usable)) return 8;
    return cyc_window_scale_max(w.picture_width, w.picture_height, frame_of(w.window), usable.w, usable.h);
}

void cyc_window_apply_display() {
    cyc_window_state &w = cyc_window;
    if (!w.window) return;
    cyc_settings_record &r = settings();
    uint32_t want = r.fullscreen == 1 ? SDL_WINDOW_FULLSCREEN_DESKTOP : r.fullscreen == 2 ? SDL_WINDOW_FULLSCREEN : 0;
    uint32_t have = SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (have != want) SDL_SetWindowFullscreen(w.window, want);
    if (want == 0) {
        // A scale larger than the menu offers (a settings file made on a
        // larger display) would put the window's side and its menu off the
        // screen: the window takes the largest that fits, and the file keeps
        // the player's for the display it was made on.
        const int32_t fitting = cyc_window_fitting_scale();
        const int32_t scale = r.window_scale < fitting ? r.window_scale : fitting;
        SDL_SetWindowSize(w.window, w.picture_width * scale, w.picture_height * scale);
        keep_on_display(w.window);
    }
    if (w.renderer) SDL_RenderSetLogicalSize(w.renderer, w.picture_width, w.picture_height);
    cyc_window_update_integer_scale();
    if (w.texture) SDL_SetTextureScaleMode(w.texture, r.linear_filter ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

bool cyc_window_ensure_texture(int width, int height) {
    cyc_window_state &w = cyc_window;
    if (w.texture && w.picture_width == width && w.picture_height == height) return true;
    if (w.texture) SDL_DestroyTexture(w.texture);
    w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!w.texture) return false;
    SDL_SetTextureScaleMode(w.texture, settings().linear_filter ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    w.picture_width = width;
    w.picture_height = height;
    SDL_RenderSetLogicalSize(w.renderer, width, height);
    cyc_window_update_integer_scale();
    return true;
}

uint32_t *cyc_window_read_output(int *width, int *height) {
    SDL_Renderer *r = cyc_window.renderer;
    if (SDL_GetRendererOutputSize(r, width, height) != 0 || *width <= 0 || *height <= 0) return nullptr;
    auto *pixels = (uint32_t *)malloc((size_t)*width * (size_t)*height * 4);
    if (!pixels) return nullptr;
    // The logical size sets a viewport; the read covers the whole target.
    int lw, lh;
    SDL_RenderGetLogicalSize(r, &lw, &lh);
    SDL_RenderSetLogicalSize(r, 0, 0);
    SDL_RenderSetViewport(r, nullptr);
    int ok = SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels, *width * 4);
    SDL_RenderSetLogicalSize(r, lw, lh);
    cyc_window_update_integer_scale();
    if (ok != 0) {
        free(pixels);
        return nullptr;
    }
    return pixels;
}

void cyc_window_present() {
    cyc_window_state &w = cyc_window;
    int width = 0, height = 0;
    const uint32_t *pixels = cyc_window_picture(&width, &height);
    svc()->states_capture_thumbnail(pixels, width, height);
    if (!pixels || !cyc_window_ensure_texture(width, height)) return;
    SDL_UpdateTexture(w.texture, nullptr, pixels, width * 4);
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    SDL_Rect dst = {0, 0, width, height};
    SDL_RenderCopy(w.renderer, w.texture, nullptr, &dst);
    cyc_window_draw_crosshair();
    svc()->ui_draw_frame();
}

// The --present-out capture of the output as it is about to be shown.
void cyc_window_capture_output() {
    cyc_window_state &w = cyc_window;
    int width, height;
    uint32_t *pixels = cyc_window_read_output(&width, &height);
    if (!pixels) return;
    char path[1200];
    cyc_capture_numbered_path(path, sizeof path, w.present_out, (long)w.frame_counter);
    if (!cyc_capture_write_png(path, pixels, width, height)) fprintf(stderr, "cannot write %s\n", path);
    free(pixels);
}
