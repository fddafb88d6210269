// The launcher's thin layer over SDL2 and OpenGL: the window with its 3.3
// core context sized to the display, the UI and coordinate scales of high-DPI
// displays, pictures loaded into GL textures (with a colour key for pictures
// without alpha), and the picker self-test switch. The gamepad slots are in
// kui_gamepad.h. Main thread only.
#pragma once

#include <cstdint>

struct SDL_Window;

struct kui_platform {
    SDL_Window *window;  // null when closed
    void *gl_context;    // SDL_GLContext; null when closed
    int32_t width, height;  // logical UI size the screens lay out in
    int32_t drawable_width, drawable_height;  // GL drawable in pixels
    float scale;        // fonts and framebuffer scale
    float coord_scale;  // window coordinates per logical unit
    bool quit;          // window closed or the smoke limit reached
    bool hidden;        // created hidden for an unattended test run
};

struct kui_texture {
    uint32_t id;  // GL texture; 0 = not loaded
    int32_t width;
    int32_t height;
};

// Called once SDL's video is up, before the window and its GL context are
// made (the slow part of opening), with the UI scale the window is expected
// to get: work that needs no window can run meanwhile.
typedef void (*kui_video_ready_fn)(float expected_scale, void *context);

// Opens the window ("Launcher" when title is null) with a 3.3 core context,
// fitted to the display; false after printing why. `ready`, when given, is
// called as above.
bool kui_platform_open(kui_platform *p, const char *title, int width, int height,
                       kui_video_ready_fn ready = nullptr, void *ready_context = nullptr);
// The smallest window the launcher lets itself be made, in logical pixels
// (the pixels of UI scale 1): every page lays out at this size.
constexpr int kui_min_window_width = 640;
constexpr int kui_min_window_height = 480;
void kui_platform_close(kui_platform *p);
void kui_platform_refresh_metrics(kui_platform *p);
void kui_platform_swap(kui_platform *p);
void kui_platform_set_icon(kui_platform *p, const char *path);
// Sizes the window for a logical size, maximised when it cannot fit.
void kui_platform_fit_window(kui_platform *p, int width, int height);
// The usable area of the window's display (LNG_FORCE_USABLE_BOUNDS when
// set) and the frame the window manager draws around the window (the
// borders of both sides, the title bar and the bottom border together, 0
// without one), in window coordinates: where the game window that follows
// will open. False, with all four 0, when the area cannot be known.
bool kui_platform_display_room(const kui_platform *p, int *usable_width, int *usable_height, int *frame_width,
                               int *frame_height);

// Whether closing the platform ends SDL (true at first). A host whose game
// window follows the launcher keeps SDL running.
void kui_platform_set_owns_sdl(bool owns);
void kui_platform_keep_sdl(bool keep);
bool kui_platform_owns_sdl();

// ---- Rules behind the window's size and scales (plain arithmetic) ----------

// The requested size fitted into usable bounds of bw x bh (64 pixels kept
// free); bounds of 0 or less keep the size.
void kui_fit_size_to_bounds(int w, int h, int bw, int bh, int *out_w, int *out_h);
// "WxH" with both numbers above 0.
bool kui_parse_bounds(const char *text, int *w, int *h);
// LNG_FORCE_SCALE's value when it lies in (1, 4], else 0.
float kui_forced_scale();

struct kui_metrics {
    int32_t width, height;
    float scale;
    float coord_scale;
};
// Window size w x h, drawable dw x dh, horizontal DPI (0 or less unknown),
// forced scale (0 none).
kui_metrics kui_compute_metrics(int w, int h, int dw, int dh, float dpi, float forced);

// ---- Pictures --------------------------------------------------------------

// RGBA8 pixels of a picture file, or null; free with kui_image_free.
uint8_t *kui_image_load_rgba(const char *path, int *width, int *height);
void kui_image_free(uint8_t *pixels);
// Pixels whose red, green and blue each lie within `tolerance` of the top-left
// pixel's become transparent.
void kui_color_key(uint8_t *rgba, int width, int height, int tolerance);
// True for a TGA file whose header says 32 bits per pixel (it has alpha).
bool kui_tga_has_alpha(const char *path);

kui_texture kui_texture_load(const char *path);
// Colour-keyed (a negative tolerance counts as 0).
kui_texture kui_texture_load_keyed(const char *path, int tolerance);
void kui_texture_free(kui_texture *t);
// A small picture that repeats across whatever it is drawn over, sampled
// without smoothing (patterns such as scan lines).
kui_texture kui_texture_pattern(const uint8_t *rgba, int width, int height);

// ---- Solid rows filled by clearing -------------------------------------------

// Rows of the frame (logical units, y1 excluded) filled with one colour.
struct kui_fill_band {
    float y0, y1;
    float rgba[4];
};
// Adds to an ImGui draw list (an ImDrawList*) a command that fills the bands
// across the whole frame when the renderer reaches it, by clearing the
// frame buffer band by band: software OpenGL pays for every pixel a quad
// covers, a clear costs next to nothing. The bands are copied (at most 256
// a frame; later ones are dropped). Nothing happens where no renderer draws.
void kui_draw_list_fill_bands(void *draw_list, const kui_fill_band *bands, int count);

// ---- Picker self-test ------------------------------------------------------

// Runs when KEST_UI_PICKER_SELFTEST is set and not "0" or "false": prints
// which desktop picker serves (zenity, kdialog or none), shows its open
// dialog, prints the answer and returns true (the launcher then does not
// open).
bool kui_picker_selftest();
