// The launcher's run entry and frame loop: run_window opens the window,
// builds the model from the host's description, runs kui_backend_run until
// the user plays, quits or takes another action, writes the settings back
// and tells the caller what to boot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/core/kui_gamepad.h"
#include "launcher/core/kui_platform.h"

struct kui_model;
struct kui_settings;
struct kui_host_desc;
struct kui_theme;

// run_window's results.
enum : int { KUI_RUN_PLAY = 0, KUI_RUN_CLOSED = 1, KUI_RUN_FAILED = 2, KUI_RUN_ACTION = 3 };

// 0 play (the boot path is in out_path), 1 closed, 2 failed or picker
// self-test, 3 host action (boot path written as for play).
int run_window(const char *title, kui_settings *settings, const kui_host_desc *desc, const char *folder,
               const char *current_path, char *out_path, size_t out_size);
// The model's action code after the loop (0..3).
int kui_backend_run(kui_platform *platform, kui_model *model, const kui_theme *theme);
// The action code once the loop ended: a window closed (`quit`) with no
// action chosen resumes a running game (1, its mods committing the selection
// first, a failure in the mods status) or closes the launcher (2); a chosen
// action stands.
int kui_backend_close_result(kui_model *model, bool quit);
// Play (1) and a host action (3) keep the bindings.
bool kui_backend_keeps_bindings(int result);

// The whole window of one frame (the screens' entry): model, theme, logical
// width and height. The program installs it; without one a frame is empty.
using kui_draw_fn = void (*)(kui_model *model, const kui_theme *theme, int width, int height);
void kui_backend_set_draw(kui_draw_fn draw);
kui_draw_fn kui_backend_draw();

// The pictures of one run (id 0: not loaded; the screens draw a placeholder).
extern kui_texture kui_tex_boxart, kui_tex_pad, kui_tex_pad_alt1, kui_tex_pad_alt2, kui_tex_brand, kui_tex_header,
    kui_tex_tpak, kui_tex_memcard;
extern kui_texture kui_tex_cart[5];
extern kui_texture kui_tex_verdict[4];
// The theme's scan lines as a repeating 1 x 3 pattern (its first row the
// scan-line colour), made for a theme that asks for them.
extern kui_texture kui_tex_scanlines;

// ---- Frame pacing ----------------------------------------------------------------
// The loop draws at the display's rate only while something moves: a screen
// that shows something changing without input (a countdown, a note that goes
// away, a lobby it keeps in touch with) asks for the next frame with
// kui_frame_keep_drawing while it draws; so do a running script, a job, a
// capture, a text field with its cursor, a key, button or pad held, input ImGui
// holds for its next frame, and the second after any input (ImGui settles hover, popups and tooltips over a few
// frames). Otherwise the loop sleeps until input comes, drawing once every
// KUI_IDLE_WAIT_MS in case something changed unseen. An event ends any wait
// at once, so input is drawn by the next frame either way.
constexpr int KUI_FRAME_MS = 16;
constexpr int KUI_SETTLE_MS = 1000;
constexpr int KUI_IDLE_WAIT_MS = 500;
void kui_frame_keep_drawing();
// Taken (and cleared) by the loop once a frame: whether a screen asked.
bool kui_frame_take_keep_drawing();
// How long the loop waits for an event before the next frame: up to a frame
// period less what the last frame took (`frame_start`, 0 before the first)
// while animating or within KUI_SETTLE_MS of `last_active`, else
// KUI_IDLE_WAIT_MS. Times in milliseconds.
int kui_frame_wait_ms(bool animating, uint64_t now, uint64_t last_active, uint64_t frame_start);

// True once a joystick or controller button went down in this loop.
extern bool kui_gamepad_used;

// What the loop does to one event's mouse position at a coordinate scale
// (positions divided and truncated); other events are left alone.
union SDL_Event;
void kui_scale_mouse_event(SDL_Event *event, float coord_scale);
// Hands one event to ImGui. A mouse button brings its own position along:
// ImGui takes a button where the last position it was given says, and the
// pointer's move need not have come before it (a window raised under a
// pointer that stood still, a position the backend's read of the pointer
// replaced in between).
void kui_pass_event(SDL_Event *event);
// Input ImGui holds for a later frame, or a mouse button held: ImGui takes a
// press and its release that came together in two frames, so the next frame
// is due at once, however long the last one took.
bool kui_input_waiting();
// The event type nothing in this program posts that also closes the window.
constexpr uint32_t KUI_QUIT_EVENT = 0x7FFFFFF0u;
