// Input of the game window besides the bindings themselves: the controller
// scan, the snapshot, synthetic key events, the scripted virtual controller
// and the mouse-aimed Zapper.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/machine.h"
#include "window/services.h"
#include "window/settings.h"
#include "window/window_internal.h"

// ---- Controllers and the snapshot -------------------------------------------

void cyc_window_close_controllers() {
    cyc_window_state &w = cyc_window;
    for (int i = 0; i < w.controller_count; i++)
        if (w.controllers[i]) SDL_GameControllerClose(w.controllers[i]);
    // The handles are dead after closing; zeroing them and the count lets the next scan start from
    // slot 0.
    memset(w.controllers, 0, sizeof w.controllers);
    w.controller_count = 0;
}

void cyc_window_scan_controllers() {
    cyc_window_state &w = cyc_window;
    // Closing first keeps a rescan from leaving the old handles open.
    cyc_window_close_controllers();
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n && w.controller_count < CYC_MAX_CONTROLLERS; i++) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController *c = SDL_GameControllerOpen(i);
        if (!c) continue;
        // Slots are packed and differ from SDL's device indices: if device 0 is no game controller
        // and device 1 is, device 1 gets slot 0. The bindings' pad_index counts these slots.
        int slot = w.controller_count++;
        w.controllers[slot] = c;
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), w.controller_guids[slot],
                                  sizeof w.controller_guids[slot]);
        const char *name = SDL_GameControllerName(c);
        printf("[cyc input] controller %d: %s (%s)\n", slot, name ? name : "", w.controller_guids[slot]);
    }
    fflush(stdout);
}

void cyc_window_input_snapshot(cyc_input_snapshot *snap, uint8_t keys[CYC_KEY_COUNT]) {
    cyc_window_state &w = cyc_window;
    memset(snap, 0, sizeof *snap);
    int count = 0;
    const uint8_t *state = SDL_GetKeyboardState(&count);
    // A key counts as down if SDL reports it or a positive qa_key_holds entry holds it. SDL's
    // array may be shorter than CYC_KEY_COUNT, hence the test against `count`.
    for (int i = 0; i < CYC_KEY_COUNT; i++) keys[i] = (i < count && state[i]) || w.qa_key_holds[i] > 0;
    // Has to run once the array is filled and before it is evaluated, because it hides a latched
    // Return by clearing it in `keys`.
    cyc_bindings_return_latch(keys, &w.return_latch);
    // The snapshot borrows the caller's array, and its GUID pointers lead into cyc_window. It is
    // good only while `keys` lives and until the next controller scan.
    snap->keys = keys;
    snap->key_count = CYC_KEY_COUNT;
    snap->controller_count = w.controller_count;
    for (int c = 0; c < w.controller_count; c++) {
        SDL_GameController *gc = w.controllers[c];
        for (int b = 0; b < CYC_PAD_BUTTONS; b++)
            if (SDL_GameControllerGetButton(gc, (SDL_GameControllerButton)b)) snap->buttons[c] |= 1u << b;
        for (int a = 0; a < CYC_PAD_AXES; a++) snap->axes[c][a] = SDL_GameControllerGetAxis(gc, (SDL_GameControllerAxis)a);
        snap->guids[c] = w.controller_guids[c];
    }
}

// Adds presses noted from events to a snapshot already taken, so that a key pressed and released
// between two snapshots is not lost. Returns true if this changed anything, that is, if a noted
// press was not already down.
bool cyc_window_snapshot_add_presses(cyc_input_snapshot *snap, uint8_t keys[CYC_KEY_COUNT]) {
    const cyc_window_state &w = cyc_window;
    bool any = false;
    for (int i = 0; i < CYC_KEY_COUNT; i++)
        if (w.pressed_keys[i] && !keys[i]) keys[i] = 1, any = true;
    for (int c = 0; c < snap->controller_count && c < CYC_MAX_CONTROLLERS; c++)
        if (w.pressed_buttons[c] & ~snap->buttons[c]) snap->buttons[c] |= w.pressed_buttons[c], any = true;
    return any;
}

// Noted presses stay set until this is called, and would be added to each later snapshot.
void cyc_window_clear_presses() {
    memset(cyc_window.pressed_keys, 0, sizeof cyc_window.pressed_keys);
    memset(cyc_window.pressed_buttons, 0, sizeof cyc_window.pressed_buttons);
}

void cyc_window_note_press(const SDL_Event &e) {
    cyc_window_state &w = cyc_window;
    if (e.type == SDL_KEYDOWN) {
        const int scancode = (int)e.key.keysym.scancode;
        // Repeats are skipped because a key held down keeps sending them, and each would look like
        // a new press.
        if (!e.key.repeat && scancode > 0 && scancode < CYC_KEY_COUNT) w.pressed_keys[scancode] = 1;
    } else if (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button < CYC_PAD_BUTTONS) {
        for (int c = 0; c < w.controller_count; c++) {
            SDL_Joystick *j = w.controllers[c] ? SDL_GameControllerGetJoystick(w.controllers[c]) : nullptr;
            // `which` is SDL's instance id, neither a device index nor a slot, so the slot is
            // found by comparing ids.
            if (j && SDL_JoystickInstanceID(j) == e.cbutton.which) w.pressed_buttons[c] |= 1u << e.cbutton.button;
        }
    }
}

// Pushing an event does not change SDL_GetKeyboardState. A key that should look held in the
// snapshot has to come from qa_key_holds instead.
void cyc_window_push_key_event(int32_t scancode, bool down) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = (SDL_Scancode)scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode((SDL_Scancode)scancode);
    e.key.windowID = cyc_window.window ? SDL_GetWindowID(cyc_window.window) : 0;
    SDL_PushEvent(&e);
}

// ---- Virtual controller -----------------------------------------------------

namespace {

// The full state of the virtual controller from `frame` on, not a change to the step before: a
// button left out is released.
struct pad_step {
    int32_t frame;
    uint32_t buttons;
    int16_t axes[CYC_PAD_AXES];
};

// Owns `steps`, a realloc block. `next` is the first step not yet applied and moves only forward
// until the script is freed.
struct pad_script {
    pad_step *steps = nullptr;
    int32_t count = 0, capacity = 0, next = 0;
} script;

bool append_step(const pad_step &s) {
    if (script.count == script.capacity) {
        int32_t cap = script.capacity ? script.capacity * 2 : 32;
        // Kept apart from script.steps because a failed realloc leaves the old block allocated;
        // the reader then frees it through cyc_window_free_virtual_pad.
        auto *grown = (pad_step *)realloc(script.steps, (size_t)cap * sizeof(pad_step));
        if (!grown) return false;
        script.steps = grown;
        script.capacity = cap;
    }
    script.steps[script.count++] = s;
    return true;
}

}  // namespace

void cyc_window_free_virtual_pad() {
    free(script.steps);
    // Also resets `next`, so a newly loaded script starts from its first step.
    script = pad_script{};
}

bool cyc_window_load_virtual_pad_script(const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) {
        // An unreadable file also drops the script loaded before, just as a parse error does.
        cyc_window_free_virtual_pad();
        fprintf(stderr, "cannot read %s\n", path);
        return false;
    }
    bool ok = cyc_window_read_virtual_pad_script(f, path);
    fclose(f);
    return ok;
}

bool cyc_window_read_virtual_pad_script(FILE *f, const char *path) {
    cyc_window_free_virtual_pad();
    char line[256];
    bool ok = true;
    while (ok && fgets(line, sizeof line, f)) {
        // A longer line continues in the next piece; the rest of it is
        // read as a line of its own, which needs a frame number too.
        char *p = line;
        while (*p == ' ' || *p == '\t') p++;
        if (!*p || *p == '\n' || *p == '\r' || *p == '#') continue;
        // Lines that do not start with a digit are skipped without an error. This rules out a
        // minus sign too, so frames are never negative, which the unsigned comparison in
        // cyc_window_apply_virtual_pad relies on.
        if (*p < '0' || *p > '9') continue;
        char *end;
        long frame = strtol(p, &end, 10);
        pad_step step = {};
        step.frame = frame > INT32_MAX ? INT32_MAX : (int32_t)frame;
        // Inputs on a line add up: "60 start leftx-" sets button bit 6 and axis 0 to -32768 at
        // frame 60. A line with just a frame number releases everything.
        for (char *tok = strtok(end, " \t\r\n"); tok; tok = strtok(nullptr, " \t\r\n")) {
            // A lone "-" ends the line, and whatever follows it is ignored.
            if (!strcmp(tok, "-")) break;
            int32_t code;
            if (!cyc_pad_parse(tok, &code)) {
                fprintf(stderr, "%s: unknown controller input %s\n", path, tok);
                ok = false;
                break;
            }
            if (code >= CYC_PAD_AXIS_BASE && code < CYC_PAD_CHORD_BASE)
                step.axes[(code - CYC_PAD_AXIS_BASE) / 2] = (code & 1) ? 32767 : -32768;
            else if (code >= CYC_PAD_CHORD_BASE) step.buttons |= (uint32_t)(code - CYC_PAD_CHORD_BASE);
            else if (code > 0) step.buttons |= 1u << (code - 1);
        }
        if (ok && !append_step(step)) ok = false;
    }
    // A script is kept whole or not at all; steps read before the failure are freed.
    if (!ok) cyc_window_free_virtual_pad();
    return ok;
}

bool cyc_window_attach_virtual_pad() {
    SDL_VirtualJoystickDesc desc = {};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    // The game-controller type lets SDL treat the device as a game controller, which
    // cyc_window_scan_controllers requires before it opens one.
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = CYC_PAD_AXES;
    desc.nbuttons = CYC_PAD_BUTTONS;
    desc.nhats = 0;
    desc.name = "Tobrin virtual controller";
    int index = SDL_JoystickAttachVirtualEx(&desc);
    SDL_Joystick *j = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!j) {
        fprintf(stderr, "virtual controller: %s\n", SDL_GetError());
        return false;
    }
    cyc_window.virtual_joystick = j;
    printf("[cyc input] virtual controller attached (%d steps)\n", script.count);
    fflush(stdout);
    return true;
}

void cyc_window_apply_virtual_pad() {
    SDL_Joystick *j = cyc_window.virtual_joystick;
    if (!j) return;
    bool applied = false;
    // Steps run in file order and stop at the first one not yet due, so frames should ascend: a
    // lower frame after a higher one waits for it. If several are due at once, the last decides,
    // since each writes the full state.
    while (script.next < script.count && (uint32_t)script.steps[script.next].frame <= cyc_window.frame_counter) {
        const pad_step &s = script.steps[script.next++];
        for (int b = 0; b < CYC_PAD_BUTTONS; b++) SDL_JoystickSetVirtualButton(j, b, (s.buttons >> b) & 1);
        for (int a = 0; a < CYC_PAD_AXES; a++) SDL_JoystickSetVirtualAxis(j, a, s.axes[a]);
        applied = true;
    }
    if (applied) {
        printf("[cyc input] f=%ld virtual controller step %d\n", (long)cyc_window.frame_counter, script.next);
        fflush(stdout);
    }
}

// ---- Zapper -----------------------------------------------------------------

int cyc_window_picture_margin(int width) {
    if (width <= 256) return 0;
    if (cyc_window.picture_from_composer) return cyc_window_services_get()->margin_for(width);
    // Centres the 256 NES columns in a wider picture: a width of 320 leaves 32 on each side.
    return (width - 256) / 2;
}

void cyc_window_zapper_aim(int wx, int wy, int *nes_x, int *nes_y, int *picture_x, int *picture_y) {
    float lx = (float)wx, ly = (float)wy;
    if (cyc_window.renderer) SDL_RenderWindowToLogical(cyc_window.renderer, wx, wy, &lx, &ly);
    int width = 0, height = 0;
    cyc_window_picture(&width, &height);
    int px = -1, py = -1, nx = -1, ny = -1;
    // Tested before the conversion to int, which cuts towards zero and would turn -0.5 into column
    // 0.
    if (lx >= 0 && lx < width && ly >= 0 && ly < height) {
        px = (int)lx;
        py = (int)ly;
    }
    // A point in the side margin is on the picture but not on the NES screen: at width 320 with a
    // margin of 32, column 10 gives picture x 10 and NES x -1.
    float x = lx - (float)cyc_window_picture_margin(width);
    if (x >= 0 && x < 256 && ly >= 0 && ly < 240) {
        nx = (int)x;
        ny = (int)ly;
    }
    *nes_x = nx;
    *nes_y = ny;
    if (picture_x) *picture_x = px;
    if (picture_y) *picture_y = py;
}

void cyc_window_zapper_update() {
    cyc_window_state &w = cyc_window;
    cyc_zapper_info info;
    cyc_machine_zapper_info(&info);
    // With zapper_qa set, the aim and trigger are left as they are and the mouse does not
    // overwrite them.
    if (info.port == 0 || w.zapper_qa) return;
    int mx = 0, my = 0;
    uint32_t mouse = SDL_GetMouseState(&mx, &my);
    bool trigger = (mouse & SDL_BUTTON(SDL_BUTTON_LEFT)) != 0;
    // The click that closed the menu must not fire a shot, so the trigger stays off until the
    // button has been seen up once.
    if (w.menu_closed_latch) {
        if (!trigger) w.menu_closed_latch = false;
        trigger = false;
    }
    int nx = -1, ny = -1;
    w.zapper_x = w.zapper_y = -1;
    if (cyc_settings_current()->zapper_mouse && w.window && SDL_GetMouseFocus() == w.window) {
        cyc_window_zapper_aim(mx, my, &nx, &ny, &w.zapper_x, &w.zapper_y);
    } else {
        trigger = false;
    }
    // An aim off the NES screen arrives as -1, 0xFFFFFFFF unsigned. The trigger is still passed on
    // then, so a shot at the margin counts as a pull that hits nothing on screen.
    cyc_machine_set_zapper_aim((uint32_t)nx, (uint32_t)ny, trigger);
}

void cyc_window_draw_crosshair() {
    cyc_window_state &w = cyc_window;
    cyc_zapper_info info;
    cyc_machine_zapper_info(&info);
    if (info.port == 0 || !cyc_settings_current()->zapper_crosshair) return;
    if (w.menu_available && cyc_window_services_get()->ui_visible()) return;
    int x = w.zapper_x, y = w.zapper_y;
    if (w.zapper_qa) {
        if (info.aim_x < 0) return;
        // aim_x is an NES column, while the crosshair is drawn in picture columns, so the margin
        // is added back.
        x = info.aim_x + cyc_window_picture_margin(w.picture_width);
        y = info.aim_y;
    }
    // Testing x alone covers an aim off the picture, since cyc_window_zapper_aim sets both picture
    // coordinates to -1 together.
    if (x < 0 || x >= w.picture_width) return;
    SDL_Renderer *r = w.renderer;
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_Rect h = {x - 5, y - 1, 11, 3}, v = {x - 1, y - 5, 3, 11};
    SDL_RenderFillRect(r, &h);
    SDL_RenderFillRect(r, &v);
    SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
    SDL_RenderDrawLine(r, x - 4, y, x + 4, y);
    SDL_RenderDrawLine(r, x, y - 4, x, y + 4);
}
