// The game window's QA commands: input held for a number of frames, the
// drive, the menu, the Zapper, screenshots, memory, cheats, save states,
// the presented width, window size, mods, and the window's state.
//
// [helpers]  fields shared by several commands, the holds reply
// [input]    key, pad, action, zapper and the hold countdown
// [machine]  read_ram, write_ram, cheat, ring_dump, save_state, load_state
// [window]   state, disk, menu, hle, screenshot, video, window_size, mods, quit
#include <SDL.h>

#include <cstdarg>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/build_info.h"
#include "driver/capture.h"
#include "driver/game_module.h"
#include "driver/hooks.h"
#include "driver/modcall.h"
#include "driver/presentation.h"
#include "machine/machine.h"
#include "machine/ring.h"
#include "mods/mod_ops.h"
#include "window/qa_server.h"
#include "window/services.h"
#include "window/settings.h"
#include "window/window_internal.h"

namespace {

const cyc_window_services *svc() { return cyc_window_services_get(); }
cyc_settings_record &settings() { return *cyc_settings_current(); }
bool online() { return svc()->net_active(); }
const char *yes(bool b) { return b ? "true" : "false"; }

// ---- [helpers] --------------------------------------------------------------

void appendf(std::string &out, const char *format, ...) {
    char piece[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (n > 0) out.append(piece, (size_t)n < sizeof piece ? (size_t)n : sizeof piece - 1);
}

void reply_errorf(int id, const char *format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    cyc_qa_reply_error(id, message);
}

// A string field: 1 read, 0 absent, -1 too long (already answered).
int text_field(int id, const char *line, const char *command, const char *key, char *buffer, size_t size) {
    int got = cyc_qa_get_text(line, key, buffer, size);
    if (got < 0) reply_errorf(id, "%s: %s is too long (%zu bytes at most)", command, key, size - 1);
    return got;
}

int32_t hold_frames(const char *line) {
    int32_t frames = 3;
    cyc_qa_get_int(line, "frames", &frames);
    return frames < 1 ? 1 : frames > 36000 ? 36000 : frames;
}

int picture_width() {
    int width = 0, height = 0;
    cyc_window_picture(&width, &height);
    return width;
}

void reply_holds(int id) {
    static char text[4096], quoted[8192];
    uint32_t count = svc()->cheat_holds(text, sizeof text);
    cyc_qa_json_quote(text, quoted, sizeof quoted);
    std::string fields;
    appendf(fields, "\"holds\":%u,\"active\":", count);
    fields += quoted;
    cyc_qa_reply_ok(id, fields.c_str());
}

// ---- [input] ----------------------------------------------------------------

void cmd_ping(int id, const char *) {
    char fields[48];
    snprintf(fields, sizeof fields, "\"frame\":%ld", (long)cyc_window.frame_counter);
    cyc_qa_reply_ok(id, fields);
}

void cmd_key(int id, const char *line) {
    char name[64];
    int32_t sc = 0;
    int got = text_field(id, line, "key", "name", name, sizeof name);
    if (got < 0) return;
    if (got == 0 || !cyc_key_parse(name, &sc) || sc <= 0 || sc >= CYC_KEY_COUNT) {
        cyc_qa_reply_error(id, "key: name must be an SDL key name (\"D\", \"Return\", \"Escape\", \"F1\")");
        return;
    }
    if (cyc_window.qa_key_holds[sc] == 0) cyc_window_push_key_event(sc, true);
    cyc_window.qa_key_holds[sc] = hold_frames(line);
    cyc_qa_reply_ok(id, nullptr);
}

void cmd_pad(int id, const char *line) {
    cyc_window_state &w = cyc_window;
    char text[256];
    int got = text_field(id, line, "pad", "buttons", text, sizeof text);
    if (got < 0) return;
    if (got == 0) {
        cyc_qa_reply_error(id, "pad: buttons is SDL controller button names joined by + (\"leftshoulder\", \"a+start\")");
        return;
    }
    int32_t code = 0;
    uint32_t mask = 0;
    if (cyc_pad_parse(text, &code)) {
        if (code > 0 && code < CYC_PAD_AXIS_BASE) mask = 1u << (code - 1);
        else if (code >= CYC_PAD_CHORD_BASE) mask = (uint32_t)(code - CYC_PAD_CHORD_BASE);
    }
    if (!mask) {
        cyc_qa_reply_error(id, "pad: unknown button names");
        return;
    }
    if (!w.virtual_joystick && cyc_window_attach_virtual_pad()) {
        SDL_PumpEvents();
        cyc_window_scan_controllers();
    }
    if (!w.virtual_joystick) {
        cyc_qa_reply_error(id, "pad: no virtual controller");
        return;
    }
    int32_t frames = hold_frames(line);
    for (int b = 0; b < CYC_PAD_BUTTONS; b++) {
        if (!(mask >> b & 1)) continue;
        SDL_JoystickSetVirtualButton(w.virtual_joystick, b, 1);
        w.qa_button_holds[b] = frames;
    }
    cyc_qa_reply_ok(id, nullptr);
}

void cmd_action(int id, const char *line) {
    cyc_window_state &w = cyc_window;
    char name[32];
    int got = cyc_qa_get_text(line, "name", name, sizeof name);
    if (got == 0) {
        cyc_qa_reply_error(id, "action: name");
        return;
    }
    int32_t player = 1;
    cyc_qa_get_int(line, "player", &player);
    int32_t frames = hold_frames(line);
    if (got > 0) {
        for (int i = 0; i < CYC_SHORTCUTS; i++) {
            if (strcmp(name, cyc_bindings_shortcut_key(i)) != 0) continue;
            w.qa_shortcut_holds[i] = frames;
            cyc_qa_reply_ok(id, nullptr);
            return;
        }
        if (player == 1 || player == 2) {
            for (int j = 0; j < CYC_NES_BUTTONS; j++) {
                if (strcmp(name, cyc_bindings_button_key(j)) != 0) continue;
                w.qa_nes_holds[player - 1][j] = frames;
                cyc_qa_reply_ok(id, nullptr);
                return;
            }
            for (int g = 0; g < CYC_GAME_BUTTONS; g++) {
                if (strcmp(name, cyc_bindings_game_key(g)) != 0) continue;
                w.qa_game_holds[player - 1][g] = frames;
                cyc_qa_reply_ok(id, nullptr);
                return;
            }
        }
    }
    cyc_qa_reply_error(id, "action: a shortcut, NES button (a ... right), or game button (l, r)");
}

void cmd_zapper(int id, const char *line) {
    cyc_window_state &w = cyc_window;
    cyc_zapper_info z;
    cyc_machine_zapper_info(&z);
    if (z.port == 0) {
        cyc_qa_reply_error(id, "no Zapper attached");
        return;
    }
    int32_t x = z.aim_x, y = z.aim_y, wx = 0, wy = 0;
    bool trigger = z.trigger != 0, mouse = false;
    bool any = cyc_qa_get_int(line, "x", &x);
    any = cyc_qa_get_int(line, "y", &y) || any;
    any = cyc_qa_get_bool(line, "trigger", &trigger) || any;
    if (cyc_qa_get_int(line, "window_x", &wx) && cyc_qa_get_int(line, "window_y", &wy)) {
        int nx = -1, ny = -1;
        cyc_window_zapper_aim(wx, wy, &nx, &ny, nullptr, nullptr);
        w.zapper_qa = true;
        cyc_machine_set_zapper_aim((uint32_t)nx, (uint32_t)ny, trigger);
    } else if (any) {
        w.zapper_qa = true;
        cyc_machine_set_zapper_aim((uint32_t)x, (uint32_t)y, trigger);
    }
    if (cyc_qa_get_bool(line, "mouse", &mouse)) w.zapper_qa = !mouse;
    cyc_machine_zapper_info(&z);
    int width = picture_width();
    char fields[512];
    snprintf(fields, sizeof fields,
             "\"port\":%u,\"aim\":[%d,%d],\"trigger\":%s,\"light\":%s,\"mouse\":%s,\"mouse_enabled\":%s,"
             "\"crosshair\":%s,\"picture_width\":%d,\"native_origin\":%d",
             (unsigned)z.port, z.aim_x, z.aim_y, yes(z.trigger), yes(z.light_sensed), yes(!w.zapper_qa),
             yes(settings().zapper_mouse != 0), yes(settings().zapper_crosshair != 0), width,
             cyc_window_picture_margin(width));
    cyc_qa_reply_ok(id, fields);
}

}  // namespace

void cyc_qa_tick_holds() {
    cyc_window_state &w = cyc_window;
    for (int sc = 0; sc < CYC_KEY_COUNT; sc++)
        if (w.qa_key_holds[sc] > 0 && --w.qa_key_holds[sc] == 0) cyc_window_push_key_event(sc, false);
    for (int b = 0; b < CYC_PAD_BUTTONS; b++)
        if (w.qa_button_holds[b] > 0 && --w.qa_button_holds[b] == 0 && w.virtual_joystick)
            SDL_JoystickSetVirtualButton(w.virtual_joystick, b, 0);
    for (int p = 0; p < 2; p++) {
        for (int32_t &h : w.qa_nes_holds[p])
            if (h > 0) h--;
        for (int32_t &h : w.qa_game_holds[p])
            if (h > 0) h--;
    }
    for (int32_t &h : w.qa_shortcut_holds)
        if (h > 0) h--;
}

namespace {

// ---- [machine] --------------------------------------------------------------

void cmd_read_ram(int id, const char *line) {
    int32_t addr = 0, len = 1;
    cyc_qa_get_int(line, "addr", &addr);
    cyc_qa_get_int(line, "len", &len);
    if (len < 1 || len > 4096 || addr < 0 || addr + len > 0x10000) {
        cyc_qa_reply_error(id, "read_ram: addr, len (<= 4096)");
        return;
    }
    static char fields[16 + 2 * 4096];
    static const char digits[] = "0123456789ABCDEF";
    size_t n = (size_t)snprintf(fields, sizeof fields, "\"hex\":\"");
    for (int32_t i = 0; i < len; i++) {
        uint8_t b = 0;
        if (!cyc_machine_peek((uint16_t)(addr + i), &b)) b = 0;
        fields[n++] = digits[b >> 4];
        fields[n++] = digits[b & 15];
    }
    fields[n++] = '"';
    fields[n] = 0;
    cyc_qa_reply_ok(id, fields);
}

void cmd_write_ram(int id, const char *line) {
    if (online()) {
        cyc_qa_reply_error(id, "cheats are unavailable during online play");
        return;
    }
    int32_t addr = -1, val = -1;
    bool have = cyc_qa_get_int(line, "addr", &addr) && cyc_qa_get_int(line, "val", &val);
    bool ram = (addr >= 0 && addr <= 0x1FFF) || (addr >= 0x6000 && addr <= 0xDFFF);
    if (!have || !ram || val < 0 || val > 255) {
        cyc_qa_reply_error(id, "write_ram: addr ($0000-$1FFF, $6000-$DFFF), val 0..255");
        return;
    }
    // A cheat engine POKE, so that a replay records it and a re-run repeats
    // it. A POKE where this cartridge has no RAM is skipped without a word;
    // the byte read back tells.
    svc()->cheat_poke((uint16_t)addr, (uint8_t)val);
    uint8_t now = 0;
    if (!cyc_machine_peek((uint16_t)addr, &now) || now != val) {
        reply_errorf(id, "write_ram: $%04X is not RAM on this cartridge (it does not hold the value)", addr);
        return;
    }
    reply_holds(id);
}

void cmd_cheat(int id, const char *line) {
    if (online()) {
        cyc_qa_reply_error(id, "cheats are unavailable during online play");
        return;
    }
    char text[128];
    int got = text_field(id, line, "cheat", "text", text, sizeof text);
    if (got < 0) return;
    if (got > 0) {
        char message[256] = "";
        if (!svc()->cheat_run(text, message, sizeof message)) {
            cyc_qa_reply_error(id, message[0] ? message : "cheat: refused");
            return;
        }
    }
    reply_holds(id);
}

void cmd_ring_dump(int id, const char *line) {
    char path[1024];
    int got = text_field(id, line, "ring_dump", "path", path, sizeof path);
    if (got < 0) return;
    if (got == 0 || !path[0]) {
        cyc_qa_reply_error(id, "ring_dump: path [first, last]");
        return;
    }
    int32_t first = 0, last = -1;
    cyc_qa_get_int(line, "first", &first);
    cyc_qa_get_int(line, "last", &last);
    if (last < 0) last = -1;
    FILE *f = fopen(path, "w");
    if (!f) {
        cyc_qa_reply_error(id, "cannot write the file");
        return;
    }
    cyc_ring_dump(f, (uint32_t)first, (uint32_t)last);
    bool ok = !ferror(f);
    if (fclose(f) != 0) ok = false;
    if (!ok) cyc_qa_reply_error(id, "cannot write the file");
    else cyc_qa_reply_ok(id, nullptr);
}

void cmd_save_state(int id, const char *line) { cyc_qa_state_file(id, line, true); }
void cmd_load_state(int id, const char *line) { cyc_qa_state_file(id, line, false); }

// ---- [window] ---------------------------------------------------------------

void cmd_state(int id, const char *) {
    cyc_window_state &w = cyc_window;
    cyc_settings_record &r = settings();
    cyc_disk_view disk = {};
    disk.side = -1;
    if (w.disk_program) svc()->disk_view(&disk);
    char title[160], text[400], hle[300], save[300], binding[200], label[96];
    cyc_qa_json_quote(w.toast_showing ? w.shown_title : "", title, sizeof title);
    cyc_qa_json_quote(w.toast_showing ? w.shown_text : "", text, sizeof text);
    cyc_qa_json_quote(w.disk_program ? disk.hle_status : "", hle, sizeof hle);
    cyc_qa_json_quote(w.disk_program ? disk.save_status : "", save, sizeof save);
    cyc_bindings_label(&r.bindings.shortcuts[CYC_SHORTCUT_DISK], label, sizeof label);
    cyc_qa_json_quote(label, binding, sizeof binding);
    int width = 0, height = 0;
    cyc_window_picture(&width, &height);
    SDL_RendererInfo info = {};
    bool vsync_active = w.renderer && SDL_GetRendererInfo(w.renderer, &info) == 0 &&
                        (info.flags & SDL_RENDERER_PRESENTVSYNC);
    bool menu_open = w.menu_available && svc()->ui_visible();
    std::string f;
    appendf(f, "\"frame\":%ld,\"menu_open\":%s,\"fds\":%s,\"side\":%d,\"sides\":%u,\"motor\":%s,\"writing\":%s,",
            (long)w.frame_counter, yes(menu_open), yes(w.disk_program), w.disk_program ? disk.side : -1,
            w.disk_program ? disk.sides : 0u, yes(w.disk_program && disk.motor), yes(w.disk_program && disk.writing));
    f += "\"toast\":{\"visible\":";
    f += yes(w.toast_showing);
    f += ",\"title\":";
    f += title;
    f += ",\"body\":";
    f += text;
    f += "},\"hle\":";
    f += hle;
    f += ",\"disk_save\":";
    f += save;
    f += ",\"disk_binding\":";
    f += binding;
    appendf(f, ",\"picture\":[%d,%d],\"dev_ui\":false,\"kest_ui\":true,\"native\":%s,\"vsync_requested\":%s,"
               "\"vsync_active\":%s",
            width, height, yes(cyc_native_enabled != 0), yes(r.vsync != 0), yes(vsync_active));
    std::string pads;
    for (int c = 0; c < w.controller_count && pads.size() < 1984; c++) {
        uint32_t buttons = 0;
        for (int b = 0; b < CYC_PAD_BUTTONS; b++)
            if (w.controllers[c] && SDL_GameControllerGetButton(w.controllers[c], (SDL_GameControllerButton)b))
                buttons |= 1u << b;
        appendf(pads, "%s{\"guid\":\"%s\",\"buttons\":%u}", pads.empty() ? "" : ",", w.controller_guids[c], buttons);
    }
    f += ",\"pads\":[" + pads + "]";
    char panel[2048];
    svc()->ui_status_members(panel, sizeof panel);
    if (panel[0]) {
        f += ",";
        f += panel;
    }
    cyc_qa_reply_ok(id, f.c_str());
}

void cmd_disk(int id, const char *line) {
    cyc_window_state &w = cyc_window;
    if (!w.disk_program) {
        cyc_qa_reply_error(id, "disk: not a disk program");
        return;
    }
    char action[16] = "press";
    if (cyc_qa_get_text(line, "do", action, sizeof action) < 0) action[0] = 0;
    int32_t side = -1;
    cyc_qa_get_int(line, "side", &side);
    uint64_t ms = SDL_GetTicks64();
    int32_t result;
    if (!strcmp(action, "press")) result = svc()->disk_button(ms, w.frame_counter);
    else if (!strcmp(action, "choose")) result = side >= 0 ? svc()->disk_request_side(ms, w.frame_counter, side) : 0;
    else if (!strcmp(action, "eject")) result = svc()->disk_eject(w.frame_counter);
    else if (!strcmp(action, "insert")) result = side >= 0 ? svc()->disk_insert(w.frame_counter, side) : 0;
    else {
        cyc_qa_reply_error(id, "disk: do is press, choose, eject or insert");
        return;
    }
    if (result == 0) cyc_qa_reply_error(id, "disk: refused (see the drive state)");
    else cyc_qa_reply_ok(id, nullptr);
}

void cmd_menu(int id, const char *line) {
    cyc_window_state &w = cyc_window;
    if (!w.menu_available) {
        cyc_qa_reply_error(id, "menu: this window has no runtime menu");
        return;
    }
    static const char *const navs[] = {"toggle", "back", "up", "down", "left", "right", "accept"};
    char nav[16];
    int direction = -1;
    int got = cyc_qa_get_text(line, "nav", nav, sizeof nav);
    if (got > 0)
        for (int i = 0; i < 7; i++)
            if (!strcmp(nav, navs[i])) direction = i;
    if (got != 0 && direction < 0) {
        cyc_qa_reply_error(id, "menu: nav is toggle, back, up, down, left, right or accept");
        return;
    }
    bool open = false;
    if (cyc_qa_get_bool(line, "open", &open) && open != svc()->ui_visible()) svc()->ui_toggle();
    if (direction >= 0) svc()->ui_navigate(direction, false);
    cyc_qa_reply_ok(id, svc()->ui_visible() ? "\"open\":true" : "\"open\":false");
}

void cmd_hle(int id, const char *line) {
    char axis_word[32], value[16];
    if (cyc_qa_get_text(line, "axis", axis_word, sizeof axis_word) == 0 ||
        cyc_qa_get_text(line, "value", value, sizeof value) == 0) {
        cyc_qa_reply_error(id, "hle: axis (auto-swap, fast-load, ...) and value (on, off, default)");
        return;
    }
    int32_t axis = svc()->disk_hle_axis(axis_word);
    if (axis < 0 || axis >= 2) {
        cyc_qa_reply_error(id, "hle: unknown axis");
        return;
    }
    int8_t v = !strcmp(value, "on") ? 1 : !strcmp(value, "off") ? 0 : -1;
    cyc_settings_record &r = settings();
    r.fds_assist[axis] = v;
    svc()->disk_set_hle(axis, v);
    cyc_window_save_settings();
    cyc_disk_view disk = {};
    svc()->disk_view(&disk);
    char quoted[300], fields[320];
    cyc_qa_json_quote(disk.hle_status, quoted, sizeof quoted);
    snprintf(fields, sizeof fields, "\"hle\":%s", quoted);
    cyc_qa_reply_ok(id, fields);
}

// The "ui" screenshot waits for the next present; one at a time.
struct pending_shot {
    bool pending;
    int id;
    uint64_t client;
    char path[1024];
} ui_shot;

void shot_reply(uint64_t client, int id, const char *path, int width, int height) {
    char quoted[2100];
    cyc_qa_json_quote(path, quoted, sizeof quoted);
    std::string line;
    appendf(line, "{\"id\":%d,\"ok\":true,\"path\":", id);
    line += quoted;
    appendf(line, ",\"size\":[%d,%d]}", width, height);
    cyc_qa_send_line_to(client, line.c_str());
}

void shot_error(uint64_t client, int id, const char *message) {
    char quoted[CYC_QA_ERROR_QUOTED_MAX + 1];
    cyc_qa_json_quote(message, quoted, sizeof quoted);
    std::string line;
    appendf(line, "{\"id\":%d,\"ok\":false,\"err\":", id);
    line += quoted;
    line += "}";
    cyc_qa_send_line_to(client, line.c_str());
}

void cmd_screenshot(int id, const char *line) {
    char layer[16] = "picture", path[1024];
    int got = text_field(id, line, "screenshot", "path", path, sizeof path);
    if (got < 0) return;
    if (got == 0 || !path[0]) {
        cyc_qa_reply_error(id, "screenshot: path");
        return;
    }
    if (cyc_qa_get_text(line, "layer", layer, sizeof layer) < 0) layer[0] = 0;
    if (!strcmp(layer, "picture")) {
        int width = 0, height = 0;
        const uint32_t *pixels = cyc_window_picture(&width, &height);
        if (!pixels || !cyc_capture_write_png(path, pixels, width, height)) {
            cyc_qa_reply_error(id, "cannot write the file");
            return;
        }
        shot_reply(cyc_qa_current_client(), id, path, width, height);
    } else if (!strcmp(layer, "ui")) {
        if (ui_shot.pending) shot_error(ui_shot.client, ui_shot.id, "screenshot: replaced by a later ui request");
        ui_shot.pending = true;
        ui_shot.id = id;
        ui_shot.client = cyc_qa_current_client();
        copy_text_n(ui_shot.path, sizeof ui_shot.path, path);
    } else {
        cyc_qa_reply_error(id, "screenshot: layer is picture (the game alone) or ui (what the window presents)");
    }
}

const char *mode_name(uint32_t mode) {
    static const char *const names[] = {"stock", "16:9", "21:9", "32:9", "fit"};
    return mode < 5 ? names[mode] : "?";
}

void cmd_video(int id, const char *line) {
    cyc_window_state &w = cyc_window;
    if (online()) {
        cyc_qa_reply_error(id, "The room sets the online width");
        return;
    }
    char mode[16];
    int got = cyc_qa_get_text(line, "mode", mode, sizeof mode);
    if (got != 0) {
        int32_t want = -1;
        if (got > 0) {
            for (char *p = mode; *p; p++) {
                *p = (char)tolower((unsigned char)*p);
                if (*p == '-' || *p == '_' || *p == 'x') *p = ':';
            }
            static const struct {
                const char *word;
                int32_t mode;
            } words[] = {{"stock", 0}, {"4:3", 0},  {"off", 0}, {"0", 0},        {"16:9", 1},
                         {"21:9", 2},  {"32:9", 3}, {"fit", 4}, {"adaptive", 4}, {"auto", 4}};
            for (const auto &m : words)
                if (!strcmp(mode, m.word)) want = m.mode;
        }
        if (want < 0) {
            cyc_qa_reply_error(id, "video: mode is stock, 16:9, 21:9, 32:9 or fit");
            return;
        }
        char message[256] = "";
        if (!svc()->presentation_set_mode((uint32_t)want, message, sizeof message)) {
            cyc_qa_reply_error(id, message[0] ? message : "video: mode not applied");
            return;
        }
    }
    int32_t width = cyc_presentation_width();
    int ow = 0, oh = 0;
    if (w.renderer) SDL_GetRendererOutputSize(w.renderer, &ow, &oh);
    const game_module_descriptor *d = w.descriptor;
    char fields[256];
    snprintf(fields, sizeof fields,
             "\"mode\":\"%s\",\"width\":%d,\"native_x0\":%d,\"drawable\":[%d,%d],\"compositor\":%s",
             mode_name(cyc_presentation_mode()), width, svc()->margin_for(width), ow, oh,
             yes(d && d->present_frame));
    cyc_qa_reply_ok(id, fields);
}

void cmd_window_size(int id, const char *line) {
    int32_t width = 0, height = 0;
    if (!cyc_qa_get_int(line, "w", &width) || !cyc_qa_get_int(line, "h", &height) || width < 64 || width > 8192 ||
        height < 60 || height > 8192) {
        cyc_qa_reply_error(id, "window_size: w, h");
        return;
    }
    if (cyc_window.window) SDL_SetWindowSize(cyc_window.window, width, height);
    cyc_qa_reply_ok(id, nullptr);
}

void cmd_mod_stats(int id, const char *) {
    cyc_hook_stats hooks = {};
    cyc_hooks_stats(-1, &hooks);
    cyc_presentation_counts composed = {};
    cyc_presentation_counters(&composed);
    cyc_mod_call_counters_rec m;
    cyc_mod_call_counters(&m);
    const unsigned long long scopes = m.scopes, calls = m.calls, call_cycles = m.cycles, call_failures = m.failed;
    char fields[512];
    snprintf(fields, sizeof fields,
             "\"hook_sites\":%u,\"armed\":%s,\"fired\":%llu,\"handled\":%llu,\"mismatched\":%llu,\"scopes\":%llu,"
             "\"calls\":%llu,\"call_cycles\":%llu,\"call_failures\":%llu,\"composed\":%llu,\"pillarboxed\":%llu,"
             "\"native\":%llu",
             cyc_build_info.hook_site_count, yes(cyc_hooks_enabled != 0), (unsigned long long)hooks.calls,
             (unsigned long long)hooks.handled, (unsigned long long)hooks.mismatches, scopes, calls, call_cycles,
             call_failures, (unsigned long long)composed.composed, (unsigned long long)composed.pillarboxed,
             (unsigned long long)composed.native);
    cyc_qa_reply_ok(id, fields);
}

void cmd_mod_feature(int id, const char *line) {
    if (online()) {
        cyc_qa_reply_error(id, "Mods cannot be changed during online play");
        return;
    }
    const kui_mods_provider *ops = game_module_catalog_ops();
    if (!ops || !ops->set_feature_enabled || !ops->commit) {
        cyc_qa_reply_error(id, "mod_feature: this program has no mod catalog");
        return;
    }
    char package[96], feature[96];
    int got_package = text_field(id, line, "mod_feature", "package", package, sizeof package);
    if (got_package < 0) return;
    int got_feature = text_field(id, line, "mod_feature", "feature", feature, sizeof feature);
    if (got_feature < 0) return;
    bool enabled = false;
    if (!got_package || !got_feature || !cyc_qa_get_bool(line, "enabled", &enabled)) {
        cyc_qa_reply_error(id, "mod_feature: package, feature, enabled (true|false)");
        return;
    }
    if (ops->set_feature_enabled(ops->user_data, package, feature, enabled ? 1 : 0) &&
        ops->commit(ops->user_data, cyc_window.game_path)) {
        cyc_window_mods_changed();
        cyc_qa_reply_ok(id, nullptr);
        return;
    }
    const char *why = ops->last_error ? ops->last_error(ops->user_data) : nullptr;
    cyc_qa_reply_error(id, why && *why ? why : "mod_feature: not applied");
}

void cmd_quit(int id, const char *) {
    cyc_qa_reply_ok(id, nullptr);
    cyc_window.running = false;
}

}  // namespace

void cyc_qa_state_file(int id, const char *line, bool save) {
    const char *command = save ? "save_state" : "load_state";
    char path[1024];
    int got = text_field(id, line, command, "path", path, sizeof path);
    if (got < 0) return;
    if (got == 0 || !path[0]) {
        reply_errorf(id, "%s: path", command);
        return;
    }
    if (online()) {
        cyc_qa_reply_error(id, save ? "Save states are unavailable during online play"
                                    : "Load state is unavailable during online play");
        return;
    }
    char message[256] = "";
    bool ok = save ? svc()->state_save_file(path, message, sizeof message)
                   : svc()->state_load_file(path, message, sizeof message);
    if (!ok) {
        cyc_qa_reply_error(id, message[0] ? message : "not done");
        return;
    }
    if (!save) {
        cyc_window_after_state_load();
        svc()->rewind_reset();
    }
    char fields[48];
    snprintf(fields, sizeof fields, "\"frame\":%ld", (long)cyc_window.frame_counter);
    cyc_qa_reply_ok(id, fields);
}

void cyc_qa_cheat_list_holds(int id) { reply_holds(id); }

void cyc_qa_present_hook() {
    if (!ui_shot.pending) return;
    ui_shot.pending = false;
    int width = 0, height = 0;
    uint32_t *pixels = cyc_window_read_output(&width, &height);
    if (!pixels) {
        shot_error(ui_shot.client, ui_shot.id, SDL_GetError());
        return;
    }
    bool ok = cyc_capture_write_png(ui_shot.path, pixels, width, height);
    free(pixels);
    if (ok) shot_reply(ui_shot.client, ui_shot.id, ui_shot.path, width, height);
    else shot_error(ui_shot.client, ui_shot.id, "cannot write the file");
}

void cyc_qa_register_window_commands() {
    ui_shot.pending = false;
    static const cyc_qa_command commands[] = {
        {"ping", "liveness; the frame counter", cmd_ping},
        {"zapper", "aim x/y, trigger, mouse true; optional window_x/window_y", cmd_zapper},
        {"state", "frame, menu, drive, toast, HLE, disk save, bindings, build", cmd_state},
        {"key", "hold an SDL key through the bindings: name, frames", cmd_key},
        {"pad", "hold virtual game controller buttons: buttons (a+start), frames", cmd_pad},
        {"action", "hold an action: name (a..right, disk, menu, ...), player, frames", cmd_action},
        {"disk", "the drive: do press|choose|eject|insert, side", cmd_disk},
        {"menu", "the runtime menu: open true|false, nav up|down|left|right|accept|back|toggle", cmd_menu},
        {"hle", "an HLE axis as the menu sets it: axis, value on|off|default", cmd_hle},
        {"screenshot", "layer picture (the game) | ui (what the window presents), path", cmd_screenshot},
        {"read_ram", "CPU address space bytes: addr, len", cmd_read_ram},
        {"write_ram", "QA poke one RAM byte: addr, val", cmd_write_ram},
        {"cheat",
         "QA cheat: text \"POKE|HOLD|HOLD_MAX|HOLD_MIN addr[-last] byte [IF addr op byte]\" or \"UNHOLD "
         "addr|ALL\"; no text lists holds",
         cmd_cheat},
        {"ring_dump", "the always-on event ring to a file: path, first, last", cmd_ring_dump},
        {"save_state", "write a save state (cyc_state): path", cmd_save_state},
        {"load_state", "load a save state: path", cmd_load_state},
        {"video", "the presented width: mode stock|16:9|21:9|32:9|fit (optional)", cmd_video},
        {"window_size", "resize the window (Fit follows its drawable): w, h", cmd_window_size},
        {"mod_stats", "hook sites, isolated calls, compositor counts", cmd_mod_stats},
        {"mod_feature", "a Mods feature on/off as the menu does: package, feature, enabled", cmd_mod_feature},
        {"quit", "close the window (its disk or battery save, if any, is written first)", cmd_quit},
    };
    for (const cyc_qa_command &c : commands) cyc_qa_register_command(c.name, c.summary, c.handler);
}
