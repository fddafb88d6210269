// The presentation composer: the picture as shown, stock 256 pixels wide or
// widened (up to 864, always even) with the game module drawing the extra
// columns. It decides the width from a mode, the game module's own request
// and the window's drawable size, builds the frame through the game's
// compose callback or by pillarboxing the console picture, and keeps a
// per-pixel record of the background colour for the game's renderers.
// Frames are 240 lines of 0xFFRRGGBB. Main thread only.
#pragma once

#include <cstdint>

enum : uint32_t {
    CYC_PRESENT_STOCK = 0,
    CYC_PRESENT_16_9 = 1,
    CYC_PRESENT_21_9 = 2,
    CYC_PRESENT_32_9 = 3,
    CYC_PRESENT_FIT = 4,
};
enum : int32_t {
    CYC_PRESENT_MIN_WIDTH = 256,
    CYC_PRESENT_MAX_WIDTH = 864,
    CYC_PRESENT_HEIGHT = 240,
};

struct cyc_presentation_counts {
    uint64_t composed;     // frames the compose callback drew
    uint64_t pillarboxed;  // wide frames made of the console picture and black
    uint64_t native;       // stock frames that are the console picture itself
};

// Draws the frame of `width` into `out` (prefilled with opaque black) and
// returns nonzero when it did; `margin` is where a centred console picture
// would start. It may call cyc_presentation_override_margin.
typedef int (*cyc_presentation_compose_fn)(uint32_t *out, int width, int height, int margin,
                                           const uint32_t *console, void *user);

// ---- Width ----------------------------------------------------------------------
int32_t cyc_presentation_width();
uint32_t cyc_presentation_mode();
int32_t cyc_presentation_margin();
// Where the console picture starts in a frame of that width (the callback's
// override for the last frame built at it).
int32_t cyc_presentation_margin_for(int32_t width);
void cyc_presentation_drawable_size(uint32_t *width, uint32_t *height);
int cyc_presentation_width_for_mode(int mode, int drawable_width, int drawable_height);
void cyc_presentation_set_width(int width);
void cyc_presentation_set_mode(uint32_t mode);
void cyc_presentation_set_drawable(int width, int height);
// The game module's own width (0: the mode decides again; negative: ignored).
void cyc_presentation_set_game_width(int width);
// Stock mode at that width (netplay's match start).
void cyc_presentation_force_width(int width);
// The geometry a replay recorded; false, with nothing changed, when invalid.
bool cyc_presentation_apply_replay_video(uint32_t mode, uint32_t width, int drawable_width, int drawable_height);
void cyc_presentation_set_width_now(int width);
// From now on width changes wait for cyc_presentation_apply_pending (the
// window applies them at the frame boundary).
void cyc_presentation_defer_changes();
bool cyc_presentation_apply_pending();

// ---- Frames ---------------------------------------------------------------------
// The frame as presented now; valid until the next compose. Built once per
// (content counter, width).
const uint32_t *cyc_presentation_compose(int *width, int *height);
void cyc_presentation_set_compose(cyc_presentation_compose_fn fn, void *user);
void cyc_presentation_override_margin(int margin);
// The compose callback also runs at the stock width.
void cyc_presentation_enable_stock_compose(bool on);
bool cyc_presentation_has_compose();
// The picture changed: the next compose builds a new frame.
void cyc_presentation_touch();
void cyc_presentation_counters(cyc_presentation_counts *out);

// ---- Background record ----------------------------------------------------------
// While enabled, the PPU records each visible pixel's backdrop-and-background
// colour (emphasis x 64 + colour). The record travels in save states as the
// section "cyc.background": "BG01", the four pipeline bytes, 61,440 u16 words.
enum : uint32_t {
    CYC_BACKGROUND_PIXELS = 256 * 240,
    CYC_BACKGROUND_PAYLOAD = 8 + 2 * CYC_BACKGROUND_PIXELS,
};
void cyc_presentation_background_enable(bool on);
void cyc_presentation_background_store(uint32_t pixel_index, int emphasis, bool greyscale);
// The last whole frame's record as 0xFFRRGGBB; false while disabled or before
// a whole frame was recorded.
bool cyc_presentation_background_copy(uint32_t *out);
int cyc_presentation_background_save(uint8_t *dst, int capacity);
bool cyc_presentation_background_load(const uint8_t *data, int length);
bool cyc_presentation_background_validate(const uint8_t *data, int length);
