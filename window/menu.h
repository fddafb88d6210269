// The runtime menu: the settings overlay filled with the window's rows
// (display, audio, the disk drive and its assistant, the shortcuts, the game
// module's own settings, the installed mods, the Zapper, quitting, save
// states and rewind) and the adapter that maps each row onto its owner. It
// owns the second Dear ImGui context, which draws the overlay and the state
// panel over the game picture on the window's renderer.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;
struct cyc_ui_host;
struct kui_overlay;
struct kui_overlay_setting;

constexpr int CYC_UI_MAX_ROWS = 128;
constexpr int CYC_UI_MAX_MOD_ENTRIES = 48;
constexpr int CYC_UI_MAX_MOD_CHOICES = 16;
constexpr uint64_t CYC_UI_CAPABILITIES = 0x1C33;
constexpr uint64_t CYC_UI_QUIT_WINDOW_MS = 3000;

bool cyc_ui_init(SDL_Window *window, SDL_Renderer *renderer, const cyc_ui_host *host);
void cyc_ui_shutdown();
void cyc_ui_handle_event(const SDL_Event *event);
void cyc_ui_draw_frame();
bool cyc_ui_visible();
void cyc_ui_navigate(int32_t code, bool repeat);
void cyc_ui_toggle();
bool cyc_ui_open_states(bool rewind);
void cyc_ui_set_toast(const char *title, const char *text);
kui_overlay *cyc_ui_overlay();
void cyc_ui_refresh();
// The QA "state" members of the menu's focus and of the state panel.
void cyc_ui_status_members(char *out, size_t size);

// The Quit row's help: what quitting writes for this medium (cyc_quit_saves),
// or, during online play, that it leaves the match for the room.
const char *cyc_ui_quit_help(int32_t quit_saves, bool online);

// Builds the rows and the overlay without any ImGui (what cyc_ui_init does
// first); false when the overlay could not be built. Tests drive the menu
// through this and kui_overlay_input.
bool cyc_ui_build_menu(const cyc_ui_host *host);

// The overlay's callbacks.
bool cyc_ui_get_value(void *user, const kui_overlay_setting *row, int32_t *out);
bool cyc_ui_set_value(void *user, const kui_overlay_setting *row, int32_t value);
bool cyc_ui_activate(void *user, const kui_overlay_setting *row);
bool cyc_ui_row_enabled(void *user, const kui_overlay_setting *row);
void cyc_ui_settings_changed(void *user);
void cyc_ui_on_open(void *user, int32_t open);
