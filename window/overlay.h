// The settings overlay: an in-game settings screen over a table of rows
// whose values live with the host. The overlay keeps the navigation (the
// categories, the selected row, open or closed), turns navigation inputs into
// value changes through the host's callbacks and keeps a status line and a
// two-line toast. Drawing is in overlay_draw.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/game_module.h"

enum kui_overlay_kind : int32_t {
    KUI_OVERLAY_TOGGLE = 0,
    KUI_OVERLAY_RANGE = 1,
    KUI_OVERLAY_CHOICE = 2,
    KUI_OVERLAY_ACTION = 3,
    KUI_OVERLAY_TEXT = 4,
};

// The row record, kui_overlay_setting, is the format of the game module's
// settings table too: driver/game_module.h defines it.
static_assert(sizeof(void *) != 8 || sizeof(kui_overlay_setting) == 72, "the row is 72 bytes");

// Navigation codes of kui_overlay_input.
enum kui_overlay_code : int32_t {
    KUI_NAV_TOGGLE = 0,
    KUI_NAV_BACK = 1,
    KUI_NAV_UP = 2,
    KUI_NAV_DOWN = 3,
    KUI_NAV_LEFT = 4,
    KUI_NAV_RIGHT = 5,
    KUI_NAV_ACCEPT = 6,
};

// Standard rows of kui_overlay_build, by capability bit.
constexpr uint64_t KUI_CAP_FULLSCREEN = 0x1, KUI_CAP_WINDOW_SCALE = 0x2, KUI_CAP_VIEW_MODE = 0x4,
                   KUI_CAP_WIDESCREEN_HUD = 0x8, KUI_CAP_INTEGER_SCALE = 0x10, KUI_CAP_LINEAR_FILTER = 0x20,
                   KUI_CAP_TEXTURE_FILTER = 0x40, KUI_CAP_RESOLUTION_SCALE = 0x80, KUI_CAP_COLOR_CORRECTION = 0x100,
                   KUI_CAP_LCD_GHOSTING = 0x200, KUI_CAP_AUDIO = 0x400, KUI_CAP_VOLUME = 0x800,
                   KUI_CAP_RESUME = 0x1000, KUI_CAP_SAVE_STATE = 0x2000, KUI_CAP_LOAD_STATE = 0x4000,
                   KUI_CAP_RESET = 0x8000, KUI_CAP_FMV_FILTER = 0x10000;
// Every bit that names a standard row; other bits add nothing.
constexpr uint64_t KUI_CAP_ALL = 0x1FFFF;

struct kui_overlay_config {
    const char *title;
    const char *subtitle;
    const kui_overlay_setting *rows;
    uint64_t row_count;
    void *user;
    bool (*get)(void *user, const kui_overlay_setting *row, int32_t *out);
    bool (*set)(void *user, const kui_overlay_setting *row, int32_t value);
    bool (*activate)(void *user, const kui_overlay_setting *row);
    bool (*enabled)(void *user, const kui_overlay_setting *row);
    void (*settings_changed)(void *user);
    void (*open_changed)(void *user, int32_t open);
    bool (*get_text)(void *user, const kui_overlay_setting *row, char *buffer, uint64_t size);
    bool (*set_text)(void *user, const kui_overlay_setting *row, const char *text);
    const char *theme;
    const char *accept_hint;
    const char *back_hint;
    uint64_t layout_flags;  // bit 0: touch layout
    uint64_t capabilities;
    uint32_t view_modes;    // bit 1 fixed widescreen, bit 2 adaptive
    const char *view_mode_labels[3];
    int32_t window_scale_max;
    int32_t resolution_scale_max;
    const kui_overlay_setting *extra_rows;
    uint64_t extra_row_count;
};

struct kui_overlay {
    // A copy of the config; its rows and row count refer to the overlay's own table.
    kui_overlay_config config;

    const char **categories;
    uint64_t category_count;
    uint64_t selected_category;
    uint64_t selected_row;
    int32_t open;
    int32_t in_rows;
    int32_t status_frames;
    char status_text[48];
    int32_t status_ok;  // the status confirms ("Saved"), rather than refuses or warns
    kui_overlay_setting *owned_rows;  // the table kui_overlay_build made
    const char **owned_view_labels;
    int32_t *owned_view_values;
    int32_t editing;
    char edit_buffer[128];
    float backdrop_alpha;
    float opacity;
    char toast_title[96];
    char toast_text[320];
};

kui_overlay *kui_overlay_build(const kui_overlay_config *config);
kui_overlay *kui_overlay_create(const kui_overlay_config *config);
void kui_overlay_destroy(kui_overlay *o);
void kui_overlay_open(kui_overlay *o);
void kui_overlay_close(kui_overlay *o);
bool kui_overlay_is_open(const kui_overlay *o);
bool kui_overlay_input(kui_overlay *o, int32_t code, bool pressed, bool repeat);
void kui_overlay_select_category(kui_overlay *o, uint64_t index);
void kui_overlay_leave_rows(kui_overlay *o);
// The pointer over a category (row < 0) or over a row of the selected
// category. It takes the selection only when it moved since the last frame:
// a pointer that rests where the window happened to open would otherwise
// pull the selection back under it every frame, and the keys could never
// move it away.
void kui_overlay_hover(kui_overlay *o, uint64_t category, int64_t row, bool pointer_moved);
uint64_t kui_overlay_row_count(const kui_overlay *o, uint64_t category);
const kui_overlay_setting *kui_overlay_row_at(const kui_overlay *o, uint64_t category, uint64_t index);
bool kui_overlay_get_value(const kui_overlay *o, const kui_overlay_setting *row, int32_t *out);
void kui_overlay_get_text(const kui_overlay *o, const kui_overlay_setting *row, char *buffer, uint64_t size);
bool kui_overlay_row_enabled(const kui_overlay *o, const kui_overlay_setting *row);
void kui_overlay_change_value(kui_overlay *o, int32_t direction, bool pressed, bool repeat);
bool kui_overlay_commit_text(kui_overlay *o, const kui_overlay_setting *row, const char *text);
void kui_overlay_status_message(kui_overlay *o, const char *text);
// The same for a message that confirms what was done ("State saved"): drawn
// as plain text, where a refusal or a warning takes the accent.
void kui_overlay_status_confirm(kui_overlay *o, const char *text);
void kui_overlay_set_toast(kui_overlay *o, const char *title, const char *text);
bool kui_overlay_has_toast(const kui_overlay *o);

// ---- Drawing (Dear ImGui) -----------------------------------------------------
struct kui_overlay_color {
    float r, g, b, a;
};
struct kui_overlay_theme {
    kui_overlay_color window_bg, child_bg, hover, button, header, border, pressed, accent, text, text_dim;
    float spacing, inset, padding, rounding, window_rounding, row_height;
};
kui_overlay_theme kui_overlay_theme_for(const char *id);
// The status line's colour: the accent for a refusal or a warning, the
// text's for a confirmation ("Saved" is no error, and some themes' accent
// is red).
kui_overlay_color kui_overlay_status_color(const kui_overlay *o, const kui_overlay_theme &theme);
kui_overlay_theme kui_overlay_default_theme();
// The theme as the colours and roundings of a whole ImGui style, so that
// every window of the context (the overlay, the state panel, anything drawn
// beside them) has one look.
struct ImGuiStyle;
void kui_overlay_style_from_theme(const kui_overlay_theme &theme, ImGuiStyle *style);
// One frame, between the host's ImGui NewFrame and Render.
void kui_overlay_draw(kui_overlay *o);
// The value as the row shows it ("On", a choice's label, "Unavailable" ...).
void kui_overlay_value_text(const kui_overlay *o, const kui_overlay_setting *row, char *buffer, size_t size);
// The window's size and arrangement for a display, as the drawing lays it out.
struct kui_overlay_layout {
    float width, height;
    bool wide;
};
kui_overlay_layout kui_overlay_layout_for(const kui_overlay *o, float display_width, float display_height);
// The room kept free around the overlay's window and the toast on a display.
float kui_overlay_margin(float display_width, float display_height);
// The font's scale for a display: whole on a large one, smaller on a small
// window so that the screens keep room for their rows (the host sets it as
// the context's global font scale before each frame).
float kui_overlay_font_scale(float display_width, float display_height);
