// The window's own state and the functions its files share.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "window/bindings.h"

struct game_module_descriptor;

struct cyc_window_state {
    SDL_Window *window;
    SDL_Renderer *renderer;
    SDL_Texture *texture;
    int32_t picture_width, picture_height;
    bool vsync_toggle_available;
    bool vsync_on;
    bool menu_available;
    bool picture_from_composer;
    char toast_title[64], toast_text[256];
    uint64_t toast_deadline;
    // Toasts that wait for the one showing to end, first in first out (the
    // notices of a start, which may come together).
    struct waiting_toast {
        char title[64], text[256];
        uint32_t ms;
    } toasts_waiting[4];
    int32_t toasts_waiting_count;
    char shown_title[64], shown_text[256];
    bool toast_showing;
    SDL_GameController *controllers[CYC_MAX_CONTROLLERS];
    char controller_guids[CYC_MAX_CONTROLLERS][40];
    int32_t controller_count;
    SDL_Joystick *virtual_joystick;
    SDL_AudioDeviceID audio_device;
    int32_t audio_rate;
    uint32_t frame_counter;
    bool running;
    bool menu_closed_latch;
    bool return_latch;
    // Keys and controller buttons that went down in this pass's events. The
    // shortcuts count them as held, so that a press released before the
    // pass read the keyboard's state (a quick tap) still acts once.
    uint8_t pressed_keys[512];
    uint32_t pressed_buttons[CYC_MAX_CONTROLLERS];

    // Options.
    const char *virtual_pad_path;  // the argument itself
    long exit_after = -1;
    char config_path[1024];
    // The default settings file in a folder that takes no files: the
    // settings start from it and live in memory, never written.
    bool settings_in_memory;
    char mods_root[1024];          // --mods-root: the mods folder instead of the one beside the program
    int32_t qa_port;
    bool hidden, uncapped, pause_unfocused;
    char present_out[1024];
    int32_t present_every;

    bool disk_program;
    int32_t quit_saves;  // cyc_quit_saves
    char game_path[1024];
    const game_module_descriptor *descriptor;
    int32_t pending_ui_shot = -1;
    char pending_ui_shot_path[1024];

    // Holds of the QA server.
    int32_t qa_key_holds[512];
    int32_t qa_button_holds[21];
    int32_t qa_nes_holds[2][8];
    int32_t qa_game_holds[2][2];
    int32_t qa_shortcut_holds[CYC_SHORTCUTS];

    // Zapper: the mouse on the picture, and whether QA aims instead.
    int32_t zapper_x = -1, zapper_y = -1;
    bool zapper_qa;
};

extern cyc_window_state cyc_window;

// Copies at most size - 1 characters and ends with a zero byte.
inline void copy_text_n(char *out, size_t size, const char *text) {
    if (!size) return;
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) memcpy(out, text, n);
    out[n] = 0;
}

// The current picture: the game module's, else the composer's.
const uint32_t *cyc_window_picture(int *width, int *height);
void cyc_window_update_integer_scale();
void cyc_window_apply_display();
bool cyc_window_ensure_texture(int width, int height);
// Sets the program's icon (assets/img/icon.png beside the program) on the
// window; false when the picture is missing or unreadable.
bool cyc_window_set_icon(SDL_Window *window);
void cyc_window_present();
void cyc_window_capture_output();
// The whole output as ARGB rows (malloc'ed, the caller frees); null when it
// cannot be read.
uint32_t *cyc_window_read_output(int *width, int *height);
// The left margin of the stock picture inside a picture this wide.
int cyc_window_picture_margin(int width);
int cyc_window_state_path(char *out, size_t size);

// Controllers and input.
void cyc_window_scan_controllers();
void cyc_window_close_controllers();
void cyc_window_input_snapshot(cyc_input_snapshot *snap, uint8_t keys[CYC_KEY_COUNT]);
void cyc_window_push_key_event(int32_t scancode, bool down);
// Forgets the presses of the last pass; records one event's press.
void cyc_window_clear_presses();
void cyc_window_note_press(const SDL_Event &e);
// Adds this pass's presses to a snapshot as held; false when that changed
// nothing (every pressed key and button is still held).
bool cyc_window_snapshot_add_presses(cyc_input_snapshot *snap, uint8_t keys[CYC_KEY_COUNT]);

// Virtual controller and Zapper.
bool cyc_window_load_virtual_pad_script(const char *path);
// The same over an open stream; `path` names it in messages.
bool cyc_window_read_virtual_pad_script(FILE *f, const char *path);
bool cyc_window_attach_virtual_pad();
void cyc_window_apply_virtual_pad();
void cyc_window_free_virtual_pad();
void cyc_window_zapper_update();
void cyc_window_zapper_aim(int wx, int wy, int *nes_x, int *nes_y, int *picture_x, int *picture_y);
void cyc_window_draw_crosshair();

// Samples drained from the machine and queued to SDL in this run.
void cyc_window_audio_counts(uint64_t *produced, uint64_t *queued);

// Saves the settings; a file that cannot be written is told in the toast
// with the system's reason (and on stderr), and false comes back with a few
// words for a status line in `brief` (optional). A file found read-only is
// told once in the toast, and the settings live in memory.
bool cyc_window_save_settings(char *brief = nullptr, size_t brief_size = 0);
// Puts the settings faults nothing showed yet in the toast: where nothing
// can be kept, then the settings file's own.
void cyc_window_post_settings_notices();

// A toast of `ms` milliseconds from `now`; while another is showing it
// waits for that one to end (four wait at most; a fifth is dropped).
void cyc_window_post_toast(uint64_t now, const char *title, const char *text, uint32_t ms);
// The first waiting toast takes the screen once the one showing has ended.
void cyc_window_next_toast(uint64_t now);

// Host callbacks.
uint32_t cyc_window_frame_counter();
uint64_t cyc_window_ticks();
void cyc_window_request_quit();
bool cyc_window_save_state();
bool cyc_window_load_state();
bool cyc_window_load_state_bytes(const uint8_t *bytes, size_t length, char *message, size_t size);
bool cyc_window_states_available();
void cyc_window_mods_changed();
// After a state was loaded: the frame counter, the game module, the queued audio.
void cyc_window_after_state_load();
