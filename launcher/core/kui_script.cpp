// The launcher's script driver, its screenshot and the boot-timing marks.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/kui_boot.h"
#include "launcher/core/kui_gl.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_platform.h"
#include "net/lobby/kest_netplay.h"
#include "platform/plat.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// ---- Boot timing -------------------------------------------------------------

struct boot_timing {
    int state;  // 0 undecided, 1 off, 2 on
    uint64_t frequency;
    uint64_t first, previous;
} timing;

// ---- Script ------------------------------------------------------------------

struct script_state {
    char text[2048];
    const char *commands[64];
    int count;
    int next;  // kept across launcher runs
    int wait;  // kept across launcher runs
    int awaited;  // frames the current "await:" has held the script
    bool active;
    char typed[256];
    SDL_Joystick *pad;  // the virtual controller of "pad:" commands
} script;

int parse_int(const char *s) { return (int)strtol(s, nullptr, 10); }

bool starts_with(const char *s, const char *prefix, const char **rest) {
    size_t n = strlen(prefix);
    if (strncmp(s, prefix, n) != 0) return false;
    *rest = s + n;
    return true;
}

int view_index(const char *name) {
    static const struct {
        const char *name;
        int view;
    } views[] = {{"dashboard", 0}, {"settings", 1}, {"controller", 2}, {"netplay", 3},
                 {"assist_tools", 5}, {"credits", 6}, {"lobby", 7}, {"netplay_mode", 8}};
    for (const auto &v : views)
        if (!strcmp(name, v.name)) return v.view;
    return -1;
}

uint32_t window_id(kui_platform *p) { return p && p->window ? SDL_GetWindowID(p->window) : 0; }

void push_click(kui_platform *p, int x, int y) {
    if (p && p->window) SDL_WarpMouseInWindow(p->window, x, y);
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id(p);
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    for (int down = 1; down >= 0; down--) {
        memset(&e, 0, sizeof e);
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = window_id(p);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
}

void push_text(kui_platform *p, const char *text) {
    snprintf(script.typed, sizeof script.typed, "%s", text);
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window_id(p);
    size_t n = strnlen(script.typed, sizeof e.text.text - 1);
    memcpy(e.text.text, script.typed, n);
    e.text.text[n] = 0;
    SDL_PushEvent(&e);
}

// "pad:" holds what the controller text names on a virtual controller (a
// button, a chord, an axis half; "none" releases everything). The controller
// is described as the game window describes its scripted one, so SDL gives
// both the same identifier and a binding made here holds there.
void set_virtual_pad(const kui_model *m, const char *text) {
    uint32_t buttons = 0;
    // A trigger at rest is the bottom of its raw range (SDL reads a raw 0
    // as a trigger half pulled); the sticks rest at 0.
    int16_t axes[SDL_CONTROLLER_AXIS_MAX] = {0, 0, 0, 0, -32768, -32768};
    if (!m->desc.virtual_pad || !m->desc.virtual_pad(text, &buttons, axes)) {
        fprintf(stderr, "[dbg] unknown controller input: %s\n", text);
        return;
    }
    if (!script.pad) {
        SDL_VirtualJoystickDesc desc = {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Tobrin virtual controller";
        int index = SDL_JoystickAttachVirtualEx(&desc);
        script.pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        if (!script.pad) {
            fprintf(stderr, "[dbg] virtual controller: %s\n", SDL_GetError());
            return;
        }
        fprintf(stderr, "[dbg] virtual controller attached\n");
    }
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; b++) SDL_JoystickSetVirtualButton(script.pad, b, (buttons >> b) & 1);
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; a++) SDL_JoystickSetVirtualAxis(script.pad, a, axes[a]);
}

// "await:" holds the script on its command until a condition holds, checked
// once a frame: a view is shown ("view:" and a view name), a file exists
// ("file:" and a path; another program's shot tells this one that it got
// there), the lobby list has at least n rows ("rooms:" n) or the room at
// least n members ("members:" n), every member of the room is ready
// ("ready"), or the lobby server is connected ("connected"). Scripts of programs that meet each other wait for what they
// need instead of a count of frames, which a loaded machine stretches
// differently for each program. An unknown condition is reported and holds.
bool await_holds(const kui_model *m, const char *condition) {
    const char *arg = nullptr;
    const kest_netplay_ops *np = m->desc.netplay_enabled ? m->desc.netplay : nullptr;
    if (starts_with(condition, "view:", &arg)) return m->view == view_index(arg);
    if (starts_with(condition, "file:", &arg)) return plat_file_exists(arg);
    if (starts_with(condition, "rooms:", &arg))
        return np && np->room_count && np->room_count(np->user) >= parse_int(arg);
    if (starts_with(condition, "members:", &arg))
        return np && np->member_count && np->member_count(np->user) >= parse_int(arg);
    if (!strcmp(condition, "ready")) return np && np->all_ready && np->all_ready(np->user) != 0;
    // Exactly n seats taken ("seated:" n; a seat that emptied), at least n
    // lines of room chat ("chat:" n), the list the player chose ("mode:" 1
    // LAN, 2 online).
    if (starts_with(condition, "seated:", &arg)) {
        int seated = 0, n = np && np->member_count ? np->member_count(np->user) : 0;
        for (int i = 0; i < n; i++) {
            kest_netplay_member_row row{};
            if (np->get_member && np->get_member(np->user, i, &row) && row.name[0]) seated++;
        }
        return seated == parse_int(arg);
    }
    if (starts_with(condition, "chat:", &arg))
        return np && np->chat_count && np->chat_count(np->user) >= parse_int(arg);
    // A room chat line holding that text ("chat_has:" text), as received.
    if (starts_with(condition, "chat_has:", &arg)) {
        int n = np && np->chat_count && np->get_chat ? np->chat_count(np->user) : 0;
        for (int i = 0; i < n; i++) {
            kest_netplay_chat_row row{};
            if (np->get_chat(np->user, i, &row) && strstr(row.text, arg)) return true;
        }
        return false;
    }
    if (starts_with(condition, "mode:", &arg)) return m->netplay_mode == parse_int(arg);
    if (!strcmp(condition, "connected")) return np && np->is_connected && np->is_connected(np->user) != 0;
    fprintf(stderr, "[dbg] unknown condition: %s\n", condition);
    return true;
}

void run_command(kui_platform *p, kui_model *m, const char *c) {
    const char *arg = nullptr;
    if (starts_with(c, "view:", &arg)) {
        int v = view_index(arg);
        if (v == 3) m->netplay_entered = 0;
        if (v >= 0) kui_set_view(m, v);
    } else if (starts_with(c, "player:", &arg)) {
        int n = parse_int(arg);
        m->controller_player = n < 0 ? 0 : n > 7 ? 7 : n;
    } else if (starts_with(c, "capbtn:", &arg)) {
        kui_capture_key(m, parse_int(arg));
    } else if (starts_with(c, "caphk:", &arg)) {
        kui_capture_hotkey(m, parse_int(arg));
    } else if (starts_with(c, "size:", &arg)) {
        int w = 0, h = 0;
        if (sscanf(arg, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && p && p->window) {
            SDL_SetWindowSize(p->window, w, h);
            kui_platform_refresh_metrics(p);
        }
    } else if (starts_with(c, "click:", &arg)) {
        double x = 0, y = 0;
        if (sscanf(arg, "%lf,%lf", &x, &y) == 2) push_click(p, (int)x, (int)y);
    } else if (starts_with(c, "key:", &arg)) {
        SDL_Keycode key = !strcmp(arg, "escape") ? SDLK_ESCAPE : SDL_GetKeyFromName(arg);
        if (key == SDLK_UNKNOWN) fprintf(stderr, "[dbg] unknown key: %s\n", arg);
        else kui_script_push_key(key);
    } else if (starts_with(c, "pad:", &arg)) {
        set_virtual_pad(m, arg);
    } else if (starts_with(c, "text:", &arg)) {
        push_text(p, arg);
    } else if (starts_with(c, "wait:", &arg)) {
        script.wait = parse_int(arg);
    } else if (starts_with(c, "await:", &arg)) {
        // Reached only once the condition held (kui_script_step).
    } else if (starts_with(c, "shot:", &arg)) {
        if (p) kui_debug_screenshot(arg, p->drawable_width, p->drawable_height);
    } else if (!strcmp(c, "quit")) {
        m->launcher_result = 2;
    } else {
        fprintf(stderr, "[dbg] unknown command: %s\n", c);
    }
}

}  // namespace

void kui_boot_mark(const char *label) {
    if (timing.state == 0) {
        const char *v = plat_env("PSX_LAUNCHER_BOOT_TIMING");
        if (!v || !v[0]) v = plat_env("LNG_BOOT_TIMING");
        timing.frequency = SDL_GetPerformanceFrequency();
        bool on = v && v[0] && v[0] != '0' && timing.frequency != 0;
        timing.state = on ? 2 : 1;
        timing.first = timing.previous = SDL_GetPerformanceCounter();
    }
    if (timing.state != 2) return;
    uint64_t now = SDL_GetPerformanceCounter();
    double step = (double)(now - timing.previous) * 1000.0 / (double)timing.frequency;
    double total = (double)(now - timing.first) * 1000.0 / (double)timing.frequency;
    fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", step, total,
            label && label[0] ? label : "?");
    fflush(stderr);
    timing.previous = now;
}

void kui_script_load() {
    script.count = 0;
    script.active = false;
    const char *v = plat_env("LNG_SCRIPT");
    if (!v || !v[0]) return;
    snprintf(script.text, sizeof script.text, "%s", v);
    char *save = nullptr;
    for (char *piece = strtok_r(script.text, ";", &save); piece && script.count < 64;
         piece = strtok_r(nullptr, ";", &save)) {
        while (*piece == ' ' || *piece == '\t') piece++;
        if (*piece) script.commands[script.count++] = piece;
    }
    script.active = script.count > 0;
    if (script.active) fprintf(stderr, "[dbg] script: %d commands\n", script.count);
}

bool kui_script_active() { return script.active; }

void kui_script_step(kui_platform *p, kui_model *m) {
    if (!script.active || !m || m->launcher_result != 0) return;
    if (script.wait > 0) {
        script.wait--;
        return;
    }
    if (script.next >= script.count) {
        m->launcher_result = 2;
        return;
    }
    const char *c = script.commands[script.next];
    const char *condition = nullptr;
    if (starts_with(c, "await:", &condition)) {
        if (!await_holds(m, condition)) {
            script.awaited++;
            return;
        }
        fprintf(stderr, "[dbg] await %s held after %d frames\n", condition, script.awaited);
        script.awaited = 0;
    }
    script.next++;
    run_command(p, m, c);
}

void kui_script_end_run() {
    if (!script.pad) return;
    SDL_JoystickID id = SDL_JoystickInstanceID(script.pad);
    SDL_JoystickClose(script.pad);
    script.pad = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        if (SDL_JoystickIsVirtual(i) && SDL_JoystickGetDeviceInstanceID(i) == id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
}

void kui_script_push_key(int32_t key) {
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

bool kui_debug_screenshot(const char *path, int width, int height) {
    if (width <= 0 || height <= 0 || !path) return false;
    size_t stride = (size_t)width * 4;
    auto *pixels = (uint8_t *)malloc(stride * (size_t)height);
    if (!pixels) return false;
    kui_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    kui_gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    size_t count = (size_t)width * (size_t)height;
    for (size_t i = 0; i < count; i++) memmove(pixels + 3 * i, pixels + 4 * i, 3);
    size_t row = (size_t)width * 3;
    if (auto *swap = (uint8_t *)malloc(row)) {
        for (int y = 0; y < height / 2; y++) {
            uint8_t *a = pixels + row * (size_t)y, *b = pixels + row * (size_t)(height - 1 - y);
            memcpy(swap, a, row);
            memcpy(a, b, row);
            memcpy(b, swap, row);
        }
        free(swap);
    }
    int length = 0;
    unsigned char *png = stbi_write_png_to_mem(pixels, (int)row, width, height, 3, &length);
    free(pixels);
    bool ok = false;
    if (png) {
        FILE *f = fopen(path, "wb");
        if (f) {
            ok = fwrite(png, 1, (size_t)length, f) == (size_t)length;
            ok = fclose(f) == 0 && ok;
        }
        STBIW_FREE(png);
    }
    if (ok) fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    else fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
    return ok;
}

void kui_script_reset_for_tests() {
    kui_script_end_run();
    script = script_state{};
    timing = boot_timing{};
}
