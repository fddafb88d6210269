// The presentation composer: width decisions, the composed frame with its
// cache, and the background-pixel record with its save-state section.
#include "driver/presentation.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/state.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ring.h"

namespace {

constexpr uint32_t OPAQUE_BLACK = 0xFF000000u;
constexpr char BACKGROUND_SECTION[] = "cyc.background";

// Width requests, the frame cache and the counts all live in this block. A finished frame is
// identified by the pair of counter and width, so whatever changes the picture has to raise
// counter. Wherever width is assigned, a video event follows, which keeps the event ring in step
// with the size shown.
struct presentation_state {
    uint32_t mode;
    int32_t width = CYC_PRESENT_MIN_WIDTH;
    int32_t pending_width = CYC_PRESENT_MIN_WIDTH;
    bool pending;
    bool defer;
    int32_t drawable_w, drawable_h;
    int32_t game_width;  // 0: the mode decides
    // Starts at 1 while cache_counter starts at 0, so the first compose cannot match the cache. A
    // cache_counter of 0 also tells cyc_presentation_margin_for that no frame has been built yet.
    uint64_t counter = 1;
    cyc_presentation_compose_fn compose;
    void *user;
    bool stock_compose;
    uint64_t cache_counter;
    int32_t cache_width;
    int32_t reported_margin;
    int32_t override_margin;
    bool overridden;
    bool stock_composed;
    cyc_presentation_counts counts;
};
presentation_state st;
// Sized for the widest frame, but rows are packed at the current width: row y starts at y * w, not
// at y * CYC_PRESENT_MAX_WIDTH.
uint32_t wide[CYC_PRESENT_MAX_WIDTH * CYC_PRESENT_HEIGHT];

struct background_record {
    bool enabled;
    bool complete;
    bool registered;
    uint8_t pipeline[4];
    uint16_t words[CYC_BACKGROUND_PIXELS];
};
background_record bg;

// Odd widths round down, so 301 becomes 300 and the margin on both sides is a whole number of
// pixels. Both limits are even, so the rounding cannot leave the range.
int clamp_width(int w) {
    if (w < CYC_PRESENT_MIN_WIDTH) w = CYC_PRESENT_MIN_WIDTH;
    if (w > CYC_PRESENT_MAX_WIDTH) w = CYC_PRESENT_MAX_WIDTH;
    return w & ~1;
}

void video_event() {
    // The drawable width goes into the event only in fit mode, where it decides the result; the
    // other modes report 0.
    const uint32_t drawable = st.mode == CYC_PRESENT_FIT && st.drawable_w > 0 ? (uint32_t)st.drawable_w : 0;
    cyc_ring_event3(CYC_EV_VIDEO, st.width, st.mode, drawable);
}

void fill_black(int width) {
    for (int i = 0; i < width * CYC_PRESENT_HEIGHT; i++) wide[i] = OPAQUE_BLACK;
}

int mode_width() { return cyc_presentation_width_for_mode((int)st.mode, st.drawable_w, st.drawable_h); }

}  // namespace

// ---- Width ----------------------------------------------------------------------

int32_t cyc_presentation_width() { return st.width; }
uint32_t cyc_presentation_mode() { return st.mode; }
int32_t cyc_presentation_margin() { return (st.width - CYC_PRESENT_MIN_WIDTH) / 2; }

int32_t cyc_presentation_margin_for(int32_t width) {
    if (width <= CYC_PRESENT_MIN_WIDTH) return 0;
    // An override is known only for the width built last. Other widths, or a time before the first
    // build, fall through to the centred margin.
    if (width == st.cache_width && st.cache_counter != 0) return st.reported_margin;
    return (width - CYC_PRESENT_MIN_WIDTH) / 2;
}

void cyc_presentation_drawable_size(uint32_t *width, uint32_t *height) {
    if (width) *width = (uint32_t)st.drawable_w;
    if (height) *height = (uint32_t)st.drawable_h;
}

int cyc_presentation_width_for_mode(int mode, int dw, int dh) {
    double r;
    switch (mode) {
    case CYC_PRESENT_16_9: r = 16.0 / 9.0; break;
    case CYC_PRESENT_21_9: r = 21.0 / 9.0; break;
    case CYC_PRESENT_32_9: r = 32.0 / 9.0; break;
    case CYC_PRESENT_FIT:
        // Without a usable drawable size the stock ratio is taken, which also avoids dividing by
        // zero.
        if (dw <= 0 || dh <= 0) {
            r = 256.0 / 240.0;
        } else {
            r = (double)dw / (double)dh;
            if (r < 256.0 / 240.0) r = 256.0 / 240.0;
            if (r > 32.0 / 9.0) r = 32.0 / 9.0;
        }
        break;
    default: return CYC_PRESENT_MIN_WIDTH;
    }
    // Half the width is rounded and then doubled, so the result is even. For 16:9, 16 / 9 * 120 is
    // 213.33, which rounds to 213 and gives 426; 32:9 gives 427 and so 854, a little under the
    // maximum a game width may ask for.
    return clamp_width(2 * (int)std::floor(r * 120.0 + 0.5));
}

void cyc_presentation_set_width(int width) {
    const int w = clamp_width(width);
    if (st.defer) {
        st.pending_width = w;
        // Asking for the width already shown cancels a change that was still waiting.
        st.pending = w != st.width;
        return;
    }
    if (w != st.width) {
        st.width = w;
        video_event();
    }
    st.pending = false;
}

void cyc_presentation_set_mode(uint32_t mode) {
    if (mode > CYC_PRESENT_FIT) return;
    st.mode = mode;
    // The game module's width wins over the mode. The new mode is still stored and decides again
    // once the game width goes back to 0.
    cyc_presentation_set_width(st.game_width ? st.game_width : mode_width());
}

void cyc_presentation_set_drawable(int width, int height) {
    st.drawable_w = width;
    st.drawable_h = height;
    if (st.game_width)
        cyc_presentation_set_width(st.game_width);
    else if (st.mode == CYC_PRESENT_FIT)
        cyc_presentation_set_width(mode_width());
}

void cyc_presentation_set_game_width(int width) {
    if (width < 0) return;
    if (width > 0) {
        st.game_width = clamp_width(width);
        cyc_presentation_set_width(st.game_width);
        return;
    }
    st.game_width = 0;
    cyc_presentation_set_width(mode_width());
}

// The game width is cleared first, because cyc_presentation_set_drawable would otherwise bring it
// back on the next resize. In stock mode a resize leaves the forced width alone.
void cyc_presentation_force_width(int width) {
    st.game_width = 0;
    st.mode = CYC_PRESENT_STOCK;
    cyc_presentation_set_width(width);
}

bool cyc_presentation_apply_replay_video(uint32_t mode, uint32_t width, int dw, int dh) {
    if (mode > CYC_PRESENT_FIT || width < (uint32_t)CYC_PRESENT_MIN_WIDTH || width > (uint32_t)CYC_PRESENT_MAX_WIDTH ||
        (width & 1) || dw < 0 || dh < 0 || ((dw == 0) != (dh == 0)))
        return false;
    // All values were checked above, so nothing is half applied. The recorded width is used as it
    // is, not worked out again from the mode, and it skips the deferral because the replayed frame
    // needs it at once.
    st.mode = mode;
    st.drawable_w = dw;
    st.drawable_h = dh;
    st.pending = false;
    cyc_presentation_set_width_now((int)width);
    return true;
}

// Does no clamping: the caller must pass an even width from 256 to 864, since the frame buffer is
// sized for that.
void cyc_presentation_set_width_now(int width) {
    if (width == st.width) return;
    st.width = width;
    video_event();
}

void cyc_presentation_defer_changes() { st.defer = true; }

bool cyc_presentation_apply_pending() {
    if (!st.pending) return false;
    st.pending = false;
    // cyc_presentation_set_width_now may have reached the same width in the meantime; true is
    // returned only for a real change.
    if (st.pending_width == st.width) return false;
    st.width = st.pending_width;
    video_event();
    return true;
}

// ---- Frames ---------------------------------------------------------------------

void cyc_presentation_set_compose(cyc_presentation_compose_fn fn, void *user) {
    st.compose = fn;
    st.user = user;
    // A frame drawn by the previous callback no longer counts as current.
    st.counter++;
}

// Meant to be called from inside the compose callback: compose clears the flag just before the
// call and reads it just after, and only when the callback drew a wide frame.
void cyc_presentation_override_margin(int margin) {
    st.override_margin = margin;
    st.overridden = true;
}

void cyc_presentation_enable_stock_compose(bool on) {
    if (st.stock_compose != on) st.counter++;
    st.stock_compose = on;
}

bool cyc_presentation_has_compose() { return st.compose != nullptr; }

void cyc_presentation_touch() { st.counter++; }

void cyc_presentation_counters(cyc_presentation_counts *out) { *out = st.counts; }

const uint32_t *cyc_presentation_compose(int *width, int *height) {
    *height = CYC_PRESENT_HEIGHT;
    const int w = st.width;
    *width = w;
    // Reuse needs both parts of the key. A touch or a new width makes this false.
    const bool cached = st.cache_counter == st.counter && st.cache_width == w;
    if (w > CYC_PRESENT_MIN_WIDTH) {
        if (cached) return wide;
        const uint32_t *console = cyc_machine_frame_argb();
        fill_black(w);
        st.overridden = false;
        const int margin = (w - CYC_PRESENT_MIN_WIDTH) / 2;
        st.reported_margin = margin;
        // The key is stored before the callback runs, so a touch made inside it leaves the key
        // behind and the next call builds again.
        st.cache_counter = st.counter;
        st.cache_width = w;
        if (st.compose) {
            if (st.compose(wide, w, CYC_PRESENT_HEIGHT, margin, console, st.user)) {
                st.counts.composed++;
                if (st.overridden) st.reported_margin = st.override_margin;
                return wide;
            }
            // A callback that declined may have drawn part of a frame.
            fill_black(w);
        }
        // At width 426 the margin is 85: each console row lands in columns 85 to 340, and 85 black
        // columns remain on either side.
        for (int y = 0; y < CYC_PRESENT_HEIGHT; y++)
            memcpy(&wide[y * w + margin], &console[y * CYC_PRESENT_MIN_WIDTH], CYC_PRESENT_MIN_WIDTH * sizeof *wide);
        st.counts.pillarboxed++;
        return wide;
    }

    const uint32_t *console = cyc_machine_frame_argb();
    if (!st.stock_compose || !st.compose) {
        // At stock width the console buffer itself is returned, so there is nothing to build. The
        // key is kept here so that repeated calls for one picture count it once.
        if (!cached) {
            st.counts.native++;
            st.cache_counter = st.counter;
            st.cache_width = w;
        }
        st.stock_composed = false;
        return console;
    }
    // A refusal is remembered too, so a callback that declined is not asked again for the same
    // picture.
    if (cached) return st.stock_composed ? wide : console;
    st.overridden = false;
    fill_black(w);
    st.stock_composed = st.compose(wide, w, CYC_PRESENT_HEIGHT, 0, console, st.user) != 0;
    st.reported_margin = 0;  // an override means nothing at this width
    if (st.stock_composed)
        st.counts.composed++;
    else
        st.counts.native++;
    st.cache_counter = st.counter;
    st.cache_width = w;
    return st.stock_composed ? wide : console;
}

// ---- Background record ----------------------------------------------------------

void cyc_presentation_background_enable(bool on) {
    // The registered flag lets enable be called twice in a row without registering the section
    // again.
    if (on && !bg.registered) {
        if (!cyc_state_register_section(BACKGROUND_SECTION, cyc_presentation_background_save,
                                        cyc_presentation_background_load) ||
            !cyc_state_set_validator(BACKGROUND_SECTION, cyc_presentation_background_validate)) {
            fprintf(stderr, "[cyc presentation] cannot register background state\n");
            abort();
        }
        bg.registered = true;
    }
    // Off, the section goes: a state then has no chunk of it, as in a
    // program that never had the background on.
    if (!on && bg.registered) {
        cyc_state_unregister_section(BACKGROUND_SECTION);
        bg.registered = false;
    }
    bg.enabled = on;
    // Switching on again also starts from an empty record, so copies fail until the last pixel of
    // a frame has been stored.
    bg.complete = false;
    memset(bg.pipeline, 0, sizeof bg.pipeline);
    memset(bg.words, 0, sizeof bg.words);
    // Both hooks are set and cleared together, because the store function takes its colour from
    // the pipeline bytes that the capture pointer exposes.
    cyc_ppu_bg_capture = on ? bg.pipeline : nullptr;
    cyc_ppu_bg_store = on ? cyc_presentation_background_store : nullptr;
}

void cyc_presentation_background_store(uint32_t index, int emphasis, bool greyscale) {
    if (index >= CYC_BACKGROUND_PIXELS) return;
    const uint8_t c = bg.pipeline[3];
    // Emphasis 5 with colour 0x21 gives 5 * 64 + 33 = 353; with greyscale the colour drops to 0x20
    // and the word is 352. For colours up to 63 the largest word is 511.
    bg.words[index] = uint16_t((emphasis & 7) * 64 + (greyscale ? c & 0x30 : c));
    // The last index, 61,439, marks the record whole, which relies on the pixels arriving in
    // order.
    if (index == CYC_BACKGROUND_PIXELS - 1) bg.complete = true;
}

bool cyc_presentation_background_copy(uint32_t *out) {
    if (!bg.enabled || !bg.complete || !out) return false;
    for (uint32_t i = 0; i < CYC_BACKGROUND_PIXELS; i++) out[i] = cyc_palette_argb[bg.words[i] & 511];
    return true;
}

// Returns the bytes written, 0 when there is nothing to save while disabled, or -1 when the buffer
// is too small.
int cyc_presentation_background_save(uint8_t *dst, int capacity) {
    if (!bg.enabled) return 0;
    if (capacity < (int)CYC_BACKGROUND_PAYLOAD) return -1;
    memcpy(dst, "BG01", 4);
    memcpy(dst + 4, bg.pipeline, 4);
    // Words are stored low byte first whatever the host: 353, or 0x0161, becomes 61 01.
    for (uint32_t i = 0; i < CYC_BACKGROUND_PIXELS; i++) {
        dst[8 + 2 * i] = uint8_t(bg.words[i]);
        dst[9 + 2 * i] = uint8_t(bg.words[i] >> 8);
    }
    return (int)CYC_BACKGROUND_PAYLOAD;
}

namespace {

// The one check behind both load and validate: exact length, tag, pipeline bytes up to 63 and
// words up to 511. Load copies the data without looking at it again.
bool payload_ok(const uint8_t *data, int length) {
    if (!data || length != (int)CYC_BACKGROUND_PAYLOAD || memcmp(data, "BG01", 4) != 0) return false;
    for (int i = 4; i < 8; i++)
        if (data[i] > 63) return false;
    for (uint32_t i = 0; i < CYC_BACKGROUND_PIXELS; i++)
        if ((data[8 + 2 * i] | data[9 + 2 * i] << 8) > 511) return false;
    return true;
}

}  // namespace

bool cyc_presentation_background_load(const uint8_t *data, int length) {
    if (!bg.enabled) return true;
    // A state without the record is accepted. The old words stay in memory but no longer count as
    // a whole frame.
    if (length == 0) {
        bg.complete = false;
        return true;
    }
    if (!payload_ok(data, length)) return false;
    memcpy(bg.pipeline, data + 4, 4);
    for (uint32_t i = 0; i < CYC_BACKGROUND_PIXELS; i++) bg.words[i] = uint16_t(data[8 + 2 * i] | data[9 + 2 * i] << 8);
    bg.complete = true;
    return true;
}

// Accepts exactly what load accepts and changes nothing. The two must stay in step, or a state
// could pass here and then fail halfway through loading.
bool cyc_presentation_background_validate(const uint8_t *data, int length) {
    return !bg.enabled || length == 0 || payload_ok(data, length);
}
