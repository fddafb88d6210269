// Binding capture over SDL events.
#include "launcher/core/kui_capture.h"

#include <SDL2/SDL.h>

#include <cstring>

#include "launcher/core/kui_bind.h"
#include "launcher/core/kui_gamepad.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/kui_keys.h"
#include "launcher/core/kui_model.h"

namespace {

// Turns SDL events into bindings while a cell, a hotkey or a camera key waits for input.
// kui_capture_event takes each event, handles Escape and Backspace first, and passes the rest to
// the handler for the kind of capture; kui_capture_frame adds a poll of the pad for what events
// may not deliver. Handlers store through the kui_bind functions, or through kui_capture_store_key
// and kui_capture_store_pad when the host keeps the bindings. After storing, a cell capture either
// moves on to the next cell of a map-all run or closes.
constexpr int DPAD_FIRST = SDL_CONTROLLER_BUTTON_DPAD_UP;  // 11 .. 14: up, down, left, right
// Both ends are excluded: an axis counts from 20000 or -20000 on, out of SDL's range of -32768 to
// 32767, so a slight drift binds nothing.
constexpr int STICK_THRESHOLD = 19999;

bool console_is(const kui_model *m, const char *id) { return m->profile && strcmp(m->profile->id, id) == 0; }
int key_slots(const kui_model *m) { return m->profile ? m->profile->key_slots : 1; }

// The host keeps the bindings in its own settings: every binding capture
// stores there, in the window's pad-code encoding.
bool host_mode(const kui_model *m) { return m->desc.host_keeps_bindings; }

void finish(kui_model *m) {
    if (m->map_all_active) kui_map_all_step(m);
    else kui_capture_cancel(m);
}

// A host action is captured alone, so it closes the capture and never advances a map-all run.
void finish_host(kui_model *m) {
    if (m->capture_host_action) kui_capture_cancel(m);
    else finish(m);
}

// The model counts players from 0, the binding functions from 1.
int player(const kui_model *m) { return m->controller_player + 1; }

// Stores the empty value for whatever is being captured, then ends or advances that capture just
// as a real input would. The empty value differs by target: code 0 for keys, type 0 for pad
// bindings, and type 0 with value -1 for n64 inputs.
void unbind(kui_model *m) {
    if (m->camera_capture) {
        kui_bind_nes_set_camera_key(m, m->camera_row, 0);
        kui_capture_camera_end(m);
    } else if (m->hotkey_capture) {
        kui_bind_set_hotkey(m, m->hotkey_index, 0, 0);
        kui_capture_hotkey_end(m);
    } else if (m->capture_active) {
        if (host_mode(m)) {
            if (m->capture_device == 1) kui_capture_store_pad(m, 0);
            else kui_capture_store_key(m, 0);
            finish_host(m);
            return;
        }
        if (m->capture_device == 1) kui_bind_set_pad_binding(m, player(m), m->capture_button, 0, 0, 0);
        else if (key_slots(m) >= 2 && console_is(m, "n64"))
            kui_bind_n64_set_input(m, player(m), m->capture_button, m->capture_slot, 0, -1);
        else if (key_slots(m) >= 2) kui_bind_set_key_slot(m, player(m), m->capture_button, m->capture_slot, 0);
        else kui_bind_set_key(m, player(m), m->capture_button, 0);
        finish(m);
    }
}

// Pad codes of the window's bindings: button + 1, 100 + 2 * axis (+1 when
// positive), 1000 + the mask of two or more held buttons.
void host_pad(kui_model *m, const SDL_Event *e) {
    int32_t code;
    if (e->type == SDL_CONTROLLERBUTTONDOWN) {
        int button = e->cbutton.button;
        // The event's own button is added in case the polled state lacks it. Buttons 4 and 6 held
        // together give 16 + 64 = 80, stored as 1080; button 4 alone gives 5.
        uint32_t mask = kui_gamepad_buttons(e->cbutton.which) | (button < 32 ? 1u << button : 0);
        if (__builtin_popcount(mask) >= 2) code = 1000 + (int32_t)mask;
        else if (m->capture_host_action && strcmp(kui_pad_button_name(button), "select") == 0) return;
        else code = button + 1;
    } else if (e->type == SDL_CONTROLLERAXISMOTION) {
        int v = e->caxis.value;
        if (v >= -STICK_THRESHOLD && v <= STICK_THRESHOLD) return;
        // Axis 2 pushed positive gives 100 + 4 + 1 = 105, negative 104.
        code = 100 + 2 * e->caxis.axis + (v > 0 ? 1 : 0);
    } else {
        return;
    }
    kui_capture_store_pad(m, code);
    finish_host(m);
}

void console_pad(kui_model *m, const SDL_Event *e) {
    bool psx = console_is(m, "psx");
    bool strict = psx || console_is(m, "n64");
    int32_t expected = kui_capture_expected_pad(m);
    // With no expected pad, psx and n64 accept no pad at all, while the other consoles accept any.
    auto accepted = [&](int32_t pad) { return expected >= 0 ? pad == expected : !strict; };
    int action = m->capture_button;
    switch (e->type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        int32_t pad = e->cbutton.which;
        // Nothing is bound until the pad is idle, so a button still held from before cannot fill
        // this cell. Release events are let in for this reason: they can clear the flag.
        if (m->capture_wait_release) {
            if (accepted(pad) && kui_gamepad_is_idle(pad)) m->capture_wait_release = 0;
            return;
        }
        if (e->type == SDL_CONTROLLERBUTTONUP || !accepted(pad)) return;
        int button = e->cbutton.button;
        bool dpad = button >= DPAD_FIRST && button < DPAD_FIRST + 4;
        // On psx, actions 0 to 3 take only the d-pad button of their own direction: action 2 takes
        // button 13, left. The next line keeps the d-pad from every other action.
        if (psx && action >= 0 && action <= 3 && button != DPAD_FIRST + action) return;
        if (psx && (action < 0 || action > 3) && dpad) return;
        kui_bind_set_pad_binding(m, player(m), action, 1, button, 0);
        finish(m);
        return;
    }
    case SDL_CONTROLLERAXISMOTION: {
        int32_t pad = e->caxis.which;
        if (!accepted(pad)) return;
        if (m->capture_wait_release) {
            if (kui_gamepad_is_idle(pad)) m->capture_wait_release = 0;
            return;
        }
        int v = e->caxis.value;
        if (v >= -STICK_THRESHOLD && v <= STICK_THRESHOLD) return;
        int axis = e->caxis.axis;
        // Axes 0 to 3 bind only to psx actions 16 to 23; higher axes pass for any action.
        if (psx && axis <= 3 && (action < 16 || action > 23)) return;
        kui_bind_set_pad_binding(m, player(m), action, 2, axis, v < 0 ? -1 : 1);
        finish(m);
        return;
    }
    default: return;
    }
}

void keyboard(kui_model *m, const SDL_Event *e) {
    int action = m->capture_button, slot = m->capture_slot;
    if (e->type == SDL_MOUSEBUTTONDOWN) {
        int button = e->button.button;
        // Mouse buttons need two key slots and the model's consent. They are stored as 513 to 517,
        // above SDL's scancodes, so they cannot be mistaken for keys.
        if (key_slots(m) < 2 || !m->capture_mouse_buttons || button < 1 || button > 5) return;
        if (host_mode(m)) {
            kui_capture_store_key(m, 512 + button);
            finish_host(m);
            return;
        }
        kui_bind_set_key_slot(m, player(m), action, slot, 512 + button);
        finish(m);
        return;
    }
    // In a map-all run a held key would otherwise fill the following cells through its repeats.
    if (e->type != SDL_KEYDOWN || (m->map_all_active && e->key.repeat)) return;
    int32_t scancode = e->key.keysym.scancode;
    if (host_mode(m)) {
        kui_capture_store_key(m, scancode);
        finish_host(m);
        return;
    }
    if (key_slots(m) >= 2 && console_is(m, "n64")) kui_bind_n64_set_input(m, player(m), action, slot, 1, scancode);
    else if (key_slots(m) >= 2) kui_bind_set_key_slot(m, player(m), action, slot, scancode);
    else kui_bind_set_key(m, player(m), action, scancode);
    finish(m);
}

void hotkey(kui_model *m, const SDL_Event *e) {
    if (e->type != SDL_KEYDOWN) return;
    int scancode = e->key.keysym.scancode;
    // A modifier pressed alone is skipped and the capture goes on, so the key that follows is
    // stored together with the modifiers held.
    if (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) return;
    kui_bind_set_hotkey(m, m->hotkey_index, e->key.keysym.sym, e->key.keysym.mod);
    kui_capture_hotkey_end(m);
}

}  // namespace

// Returns the instance id of the pad the current player should use, or -1 for none. A device
// chosen by identifier comes first if it is plugged in; otherwise the pad assigned to the player
// counts, where 0 means none.
int32_t kui_capture_expected_pad(const kui_model *m) {
    if (!m || m->controller_player < 0 || m->controller_player > 7) return -1;
    int p = m->controller_player;
    if (m->settings.input_source[p] == 2 && m->settings.device_guid[p][0]) {
        int count = 0;
        const kui_gamepad_info *list = kui_gamepad_list(&count);
        const kui_gamepad_info *pad = kui_gamepad_find(list, count, m->settings.device_guid[p]);
        if (pad) return pad->instance_id;
    }
    return m->pad_instance[p] != 0 ? m->pad_instance[p] : -1;
}

// Returns 1 for every event while a capture is open, even one that binds nothing, so the caller
// can keep it from the rest of the window.
int kui_capture_event(kui_model *m, const SDL_Event *e) {
    if (!m || !e || (!m->capture_active && !m->hotkey_capture && !m->camera_capture)) return 0;
    if (e->type == SDL_KEYDOWN && e->key.keysym.sym == SDLK_ESCAPE) {
        // The page's walk through the cells never sees this key: it learns
        // here that the capture was given up rather than answered.
        if (m->capture_active) m->capture_escaped = 1;
        kui_capture_cancel(m);
        kui_capture_hotkey_end(m);
        kui_capture_camera_end(m);
        return 1;
    }
    if (e->type == SDL_KEYDOWN && e->key.keysym.sym == SDLK_BACKSPACE && !e->key.repeat) {
        unbind(m);
        return 1;
    }
    if (m->camera_capture) {
        if (e->type == SDL_KEYDOWN) {
            kui_bind_nes_set_camera_key(m, m->camera_row, e->key.keysym.scancode);
            kui_capture_camera_end(m);
        }
    } else if (m->capture_active && m->capture_device == 1) {
        if (host_mode(m)) host_pad(m, e);
        else console_pad(m, e);
    } else if (m->capture_active) {
        keyboard(m, e);
    } else if (m->hotkey_capture) {
        hotkey(m, e);
    }
    return 1;
}

// Polls once a frame: it ends the wait for release without needing an event, and binds a psx d-pad
// direction found held.
void kui_capture_frame(kui_model *m) {
    if (!m || !m->capture_active || m->capture_device != 1) return;
    int32_t pad = kui_capture_expected_pad(m);
    if (pad < 0) return;
    // This comes before the d-pad test, since a direction still held from the previous cell must
    // be let go first.
    if (m->capture_wait_release && kui_gamepad_is_idle(pad)) m->capture_wait_release = 0;
    if (m->capture_wait_release || host_mode(m) || !console_is(m, "psx")) return;
    int action = m->capture_button;
    if (action < 0 || action > 3) return;
    int button = DPAD_FIRST + action;
    if (!(kui_gamepad_buttons(pad) & (1u << button))) return;
    kui_bind_set_pad_binding(m, player(m), action, 1, button, 0);
    finish(m);
}
