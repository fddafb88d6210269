// The presentation composer: the widths of the modes and of the game's own
// request, the replay geometry, the frame cache with its counters, the
// pillarbox (also after a callback that declined), deferred changes with
// their one "video" event, and the background record with its save-state
// section on the demo cartridge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cartridge/cart_fixture.h"
#include "driver/presentation.h"
#include "driver/state.h"
#include "machine/ppu_rom_harness.h"

namespace {

// Checks the process-wide presentation state: the mode, the game's own width, the drawable size
// and an optional compose callback together decide the frame that cyc_presentation_compose
// returns. The tests change these, then read width, margin and pixels back. Events and built
// frames are measured as differences from an earlier reading, because nothing here resets the
// totals. The fixture undoes mode, widths and callback after each test, while the background tests
// switch their separate record on and off themselves and carry it through a payload or a whole
// save state.
uint64_t video_events() { return cyc_event_ring.totals[CYC_EV_VIDEO]; }

// Returns a copy, so a reading taken earlier stays put while the counters move on.
cyc_presentation_counts counts() {
    cyc_presentation_counts c;
    cyc_presentation_counters(&c);
    return c;
}

// A console picture whose every pixel differs from black and from its
// neighbours' rows.
void paint_console() {
    // Values run from 1 to 60 along the diagonals: row 3, column 58 gives 1 + 61 % 60 = 2, and the
    // pixel below it 3. A picture shifted by one row or column therefore fails a comparison.
    for (int i = 0; i < 256 * 240; i++) cyc_ppu_frame[i] = uint16_t(1 + (i / 256 + i % 256) % 60);
}

class Presentation : public ::testing::Test {
protected:
    // The callback goes first, because its user pointer can be the address of a local of the test
    // that just ended. The game's width has to be cleared as well, since it would outrank the
    // stock mode.
    void TearDown() override {
        cyc_presentation_set_compose(nullptr, nullptr);
        cyc_presentation_enable_stock_compose(false);
        cyc_presentation_set_game_width(0);
        cyc_presentation_set_mode(CYC_PRESENT_STOCK);
        cyc_presentation_set_drawable(0, 0);
    }
};

TEST_F(Presentation, widths_of_modes_fit_and_the_game) {
    // Modes 1 to 3 have fixed widths. Mode 4 scales the 240 lines by the drawable's shape: 240 *
    // 800 / 600 = 320. The result is held between 256 and 854, as 100x1000 (24 by the formula) and
    // 4000x100 (9600) show. An empty drawable and the unknown mode 7 fall back to 256.
    struct row {
        int mode, dw, dh, width;
    } rows[] = {
        {1, 0, 0, 426},   {2, 0, 0, 560},  {3, 0, 0, 854},   {4, 1920, 1080, 426}, {4, 800, 600, 320},
        {4, 100, 1000, 256}, {4, 0, 0, 256}, {4, 4000, 100, 854}, {0, 1920, 1080, 256}, {7, 0, 0, 256},
    };
    for (const row &r : rows)
        EXPECT_EQ(cyc_presentation_width_for_mode(r.mode, r.dw, r.dh), r.width)
            << "mode " << r.mode << " " << r.dw << "x" << r.dh;

    cyc_presentation_set_mode(CYC_PRESENT_21_9);
    EXPECT_EQ(cyc_presentation_width(), 560);
    // Half of what the console picture leaves over: (560 - 256) / 2.
    EXPECT_EQ(cyc_presentation_margin(), 152);
    cyc_presentation_set_mode(5);  // ignored
    EXPECT_EQ(cyc_presentation_mode(), CYC_PRESENT_21_9);

    // The game's request outranks the mode and is cut at 864, a little above the widest mode's
    // 854. Both 257 and -1 end as 256, and 0 withdraws the request.
    cyc_presentation_set_game_width(1000);
    EXPECT_EQ(cyc_presentation_width(), 864);
    cyc_presentation_set_game_width(257);
    EXPECT_EQ(cyc_presentation_width(), 256);
    cyc_presentation_set_game_width(-1);
    EXPECT_EQ(cyc_presentation_width(), 256);
    cyc_presentation_set_mode(CYC_PRESENT_32_9);  // the game's width still holds
    EXPECT_EQ(cyc_presentation_width(), 256);
    // The mode chosen while the game's width was in force had been remembered: 854 appears without
    // another call to set the mode.
    cyc_presentation_set_game_width(0);
    EXPECT_EQ(cyc_presentation_width(), 854);

    // Fit follows the drawable; other modes do not.
    cyc_presentation_set_mode(CYC_PRESENT_FIT);
    const uint64_t before = video_events();
    cyc_presentation_set_drawable(800, 600);
    EXPECT_EQ(cyc_presentation_width(), 320);
    EXPECT_EQ(video_events(), before + 1);
    cyc_presentation_set_drawable(800, 600);
    EXPECT_EQ(video_events(), before + 1);  // no change, no event
    uint32_t dw = 0, dh = 0;
    cyc_presentation_drawable_size(&dw, &dh);
    EXPECT_EQ(dw, 800u);
    EXPECT_EQ(dh, 600u);
    cyc_presentation_set_mode(CYC_PRESENT_16_9);
    cyc_presentation_set_drawable(1920, 1080);
    EXPECT_EQ(cyc_presentation_width(), 426);

    // A forced width replaces the 426 of the current mode and leaves the mode at stock, so stock
    // does not always mean 256 pixels.
    cyc_presentation_force_width(300);
    EXPECT_EQ(cyc_presentation_mode(), CYC_PRESENT_STOCK);
    EXPECT_EQ(cyc_presentation_width(), 300);
}

TEST_F(Presentation, replay_geometry_is_taken_whole_or_refused) {
    // Each refused row has one thing wrong: an odd width (301), a drawable with one side zero,
    // mode 5, a width outside 256 to 864 (254 and 866), or a negative drawable. The last row is
    // accepted with 862 although mode 2 by itself gives 560, so the replay's width is what counts.
    struct row {
        uint32_t mode, width;
        int dw, dh;
        bool ok;
    } rows[] = {
        {4, 300, 0, 0, true},     {4, 301, 0, 0, false},  {4, 300, 800, 0, false}, {5, 300, 0, 0, false},
        {1, 254, 0, 0, false},    {1, 866, 0, 0, false},  {0, 300, -1, -1, false}, {2, 862, 1920, 1080, true},
    };
    for (const row &r : rows) {
        // Starting each row from stock makes a refusal visible as 256 and mode 0, with nothing
        // left over from an accepted row before it.
        cyc_presentation_set_mode(CYC_PRESENT_STOCK);
        EXPECT_EQ(cyc_presentation_apply_replay_video(r.mode, r.width, r.dw, r.dh), r.ok)
            << r.mode << "," << r.width << "," << r.dw << "," << r.dh;
        EXPECT_EQ(cyc_presentation_width(), r.ok ? (int)r.width : 256);
        EXPECT_EQ(cyc_presentation_mode(), r.ok ? r.mode : 0u);
    }
}

TEST_F(Presentation, pillarbox_is_built_once_per_frame) {
    paint_console();
    cyc_presentation_set_mode(CYC_PRESENT_16_9);
    // Touching marks the console picture as new, so the first compose below has to build a frame.
    // The counters are read just before that.
    cyc_presentation_touch();
    const cyc_presentation_counts before = counts();
    int w = 0, h = 0;
    const uint32_t *frame = cyc_presentation_compose(&w, &h);
    ASSERT_EQ(w, 426);
    ASSERT_EQ(h, 240);
    const uint32_t *console = cyc_machine_frame_argb();
    for (int y = 0; y < 240; y += 17) {
        for (int x = 0; x < 426; x++) {
            // 85 black columns, the console in columns 85 to 340, then 85 black ones again; x =
            // 100 shows console column 15.
            const uint32_t want = x >= 85 && x <= 340 ? console[y * 256 + x - 85] : 0xFF000000u;
            ASSERT_EQ(frame[y * 426 + x], want) << x << "," << y;
        }
    }
    EXPECT_EQ(cyc_presentation_margin_for(426), 85);
    // Three more calls give the same pointer, and the counter has moved by one for all four.
    for (int i = 0; i < 3; i++) EXPECT_EQ(cyc_presentation_compose(&w, &h), frame);
    EXPECT_EQ(counts().pillarboxed, before.pillarboxed + 1);
    cyc_presentation_touch();
    cyc_presentation_compose(&w, &h);
    EXPECT_EQ(counts().pillarboxed, before.pillarboxed + 2);
    // No callback is set, so the counter for callback frames must not move.
    EXPECT_EQ(counts().composed, before.composed);
}

// Soils the full buffer before it returns 0, so that any pixel the composer does not redraw
// afterwards shows up as 0xFF123456.
int declining(uint32_t *out, int width, int, int, const uint32_t *, void *) {
    for (int i = 0; i < width * 240; i++) out[i] = 0xFF123456u;
    return 0;
}

// Counts its runs through `user`, puts the console at the left edge instead of at the margin, and
// returns 1 to claim the frame. Its margin of 3 differs from the computed 85, so the test can tell
// which of the two is reported.
int drawing(uint32_t *out, int width, int height, int margin, const uint32_t *console, void *user) {
    ++*(int *)user;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) out[y * width + x] = x < 256 ? console[y * 256 + x] : 0xFFFFFFFFu;
    cyc_presentation_override_margin(margin == 0 ? 0 : 3);
    return 1;
}

TEST_F(Presentation, a_declining_callback_leaves_a_clean_pillarbox_and_a_drawing_one_the_frame) {
    paint_console();
    cyc_presentation_set_mode(CYC_PRESENT_16_9);
    cyc_presentation_set_compose(declining, nullptr);
    EXPECT_TRUE(cyc_presentation_has_compose());
    int w, h;
    const uint32_t *frame = cyc_presentation_compose(&w, &h);
    const uint32_t *console = cyc_machine_frame_argb();
    // The probes are both ends of the top row, then the last black and the first console column of
    // the bottom row.
    EXPECT_EQ(frame[0], 0xFF000000u);
    EXPECT_EQ(frame[425], 0xFF000000u);
    EXPECT_EQ(frame[239 * 426 + 84], 0xFF000000u);
    EXPECT_EQ(frame[239 * 426 + 85], console[239 * 256]);

    int calls = 0;
    // Installing another callback is enough to drop the finished frame: there is no touch in
    // between, yet the new callback runs.
    cyc_presentation_set_compose(drawing, &calls);
    const cyc_presentation_counts before = counts();
    frame = cyc_presentation_compose(&w, &h);
    EXPECT_EQ(frame[300], 0xFFFFFFFFu);
    EXPECT_EQ(cyc_presentation_margin_for(426), 3);
    cyc_presentation_compose(&w, &h);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(counts().composed, before.composed + 1);

    // At the stock width the callback runs only with stock compose on.
    cyc_presentation_set_mode(CYC_PRESENT_STOCK);
    // Here the console's own buffer is handed out, not a copy, which is why the pointers are
    // compared.
    EXPECT_EQ(cyc_presentation_compose(&w, &h), console);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(calls, 1);
    cyc_presentation_enable_stock_compose(true);
    frame = cyc_presentation_compose(&w, &h);
    EXPECT_NE(frame, console);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(cyc_presentation_margin_for(256), 0);
    EXPECT_EQ(cyc_presentation_compose(&w, &h), frame);
    EXPECT_EQ(calls, 2);
}

TEST_F(Presentation, background_section_checks_its_payload) {
    std::vector<uint8_t> payload(CYC_BACKGROUND_PAYLOAD);
    // Off: an empty payload, and anything is taken without effect.
    EXPECT_EQ(cyc_presentation_background_save(payload.data(), (int)payload.size()), 0);
    EXPECT_TRUE(cyc_presentation_background_validate(payload.data(), 5));

    cyc_presentation_background_enable(true);
    // Nothing has been drawn since the record was switched on, so there is no picture to copy,
    // although a save already writes a full payload.
    EXPECT_FALSE(cyc_presentation_background_copy(std::vector<uint32_t>(CYC_BACKGROUND_PIXELS).data()));
    // A buffer one byte short gives -1, not a shortened payload.
    EXPECT_EQ(cyc_presentation_background_save(payload.data(), (int)payload.size() - 1), -1);
    ASSERT_EQ(cyc_presentation_background_save(payload.data(), (int)payload.size()), (int)CYC_BACKGROUND_PAYLOAD);
    EXPECT_EQ(memcmp(payload.data(), "BG01", 4), 0);
    EXPECT_TRUE(cyc_presentation_background_validate(payload.data(), (int)payload.size()));
    EXPECT_TRUE(cyc_presentation_background_validate(nullptr, 0));

    // Words start at offset 8 and take two bytes, low byte first, so word n is at 8 + 2 * n.
    // Setting the high byte of word 5 (offset 19) to 2 makes 512, one above the limit. Word 61439
    // is the last because 256 * 240 = 61440.
    struct change {
        size_t at;
        uint8_t value;
        const char *why;
    } changes[] = {
        {0, 'X', "magic"}, {7, 64, "a pipeline byte above 63"}, {8 + 2 * 5 + 1, 2, "word 5 at 512"},
        {8 + 2 * 61439 + 1, 0x80, "the last word far out"},
    };
    for (const change &c : changes) {
        // A fresh copy for each change keeps exactly one byte wrong. Loading has to refuse it too,
        // without relying on the caller to validate first.
        std::vector<uint8_t> bad = payload;
        bad[c.at] = c.value;
        EXPECT_FALSE(cyc_presentation_background_validate(bad.data(), (int)bad.size())) << c.why;
        EXPECT_FALSE(cyc_presentation_background_load(bad.data(), (int)bad.size())) << c.why;
    }
    EXPECT_FALSE(cyc_presentation_background_validate(payload.data(), (int)payload.size() - 1));
    EXPECT_FALSE(cyc_presentation_background_load(nullptr, 7));

    // Word 5 at 511 is the highest value there is.
    payload[8 + 10] = 0xFF;
    payload[8 + 11] = 0x01;
    ASSERT_TRUE(cyc_presentation_background_load(payload.data(), (int)payload.size()));
    std::vector<uint32_t> argb(CYC_BACKGROUND_PIXELS);
    ASSERT_TRUE(cyc_presentation_background_copy(argb.data()));
    EXPECT_EQ(argb[5], cyc_palette_argb[511]);
    // The empty payload is valid and clears the record, so the copy after it has nothing to give.
    EXPECT_TRUE(cyc_presentation_background_load(nullptr, 0));
    EXPECT_FALSE(cyc_presentation_background_copy(argb.data()));
    // TearDown does not touch the record, so the test switches it off itself.
    cyc_presentation_background_enable(false);
}

TEST_F(Presentation, background_record_of_the_demo_travels_with_its_state) {
    std::string why;
    ASSERT_TRUE(harness_load(DEMO_ROM, &why)) << why;
    harness_power_on(0);
    // On before the frames run, because the record is filled while the PPU draws.
    cyc_presentation_background_enable(true);
    cyc_machine_set_pad(0, 0x01);
    harness_frames(20);
    std::vector<uint32_t> saved(CYC_BACKGROUND_PIXELS), later(CYC_BACKGROUND_PIXELS);
    ASSERT_TRUE(cyc_presentation_background_copy(saved.data()));
    // The record is what the PPU drew wherever no sprite covered it.
    const uint32_t *console = cyc_machine_frame_argb();
    size_t same = 0;
    for (uint32_t i = 0; i < CYC_BACKGROUND_PIXELS; i++) same += saved[i] == console[i];
    // Above 61440 * 9 / 10 = 55296 equal pixels; sprites may account for the others.
    EXPECT_GT(same, CYC_BACKGROUND_PIXELS * 9 / 10);

    uint8_t *state = nullptr;
    size_t length = 0;
    char msg[256];
    ASSERT_TRUE(cyc_state_save_buffer(&state, &length, msg, sizeof msg)) << msg;
    // The record has to change in these fifteen frames, otherwise finding it equal after the load
    // would prove nothing.
    harness_frames(15);
    ASSERT_TRUE(cyc_presentation_background_copy(later.data()));
    ASSERT_NE(later, saved);
    ASSERT_TRUE(cyc_state_load_buffer(state, length, msg, sizeof msg)) << msg;
    ASSERT_TRUE(cyc_presentation_background_copy(later.data()));
    EXPECT_EQ(later, saved);
    // The save allocated this buffer and the caller frees it.
    free(state);
    cyc_presentation_background_enable(false);
    test_cart_unload();
}

// A program that had the background record on (a wide match) and then off
// saves the states of one that never had it: an online match compares the
// two sides' states from their first tick.
TEST_F(Presentation, a_background_switched_off_leaves_no_trace_in_the_state) {
    std::string why;
    ASSERT_TRUE(harness_load(DEMO_ROM, &why)) << why;
    harness_power_on(0);
    cyc_presentation_background_enable(true);
    harness_frames(2);
    cyc_presentation_background_enable(false);
    uint8_t *state = nullptr;
    size_t length = 0;
    char msg[256];
    ASSERT_TRUE(cyc_state_save_buffer(&state, &length, msg, sizeof msg)) << msg;
    // The state is binary, so the length is passed along; from the pointer alone the string would
    // end at the first zero byte.
    const std::string bytes((const char *)state, length);
    free(state);
    EXPECT_EQ(bytes.find("cyc.background"), std::string::npos);
    test_cart_unload();
}

// Last: deferral stays on for the rest of the process.
TEST_F(Presentation, deferred_changes_wait_for_the_frame_boundary) {
    cyc_presentation_defer_changes();
    const uint64_t before = video_events();
    cyc_presentation_set_mode(CYC_PRESENT_16_9);
    EXPECT_EQ(cyc_presentation_width(), 256);
    cyc_presentation_set_mode(CYC_PRESENT_21_9);  // the last change wins
    EXPECT_EQ(cyc_presentation_width(), 256);
    // Two mode changes were requested, but they are applied as one: the width goes from 256
    // straight to 560 with a single event, and a second call finds nothing to do.
    EXPECT_TRUE(cyc_presentation_apply_pending());
    EXPECT_FALSE(cyc_presentation_apply_pending());
    EXPECT_EQ(cyc_presentation_width(), 560);
    EXPECT_EQ(video_events(), before + 1);
    // The count keeps rising while the index wraps, so the newest entry is at count - 1 modulo the
    // capacity. `a` carries the width and `b` the mode.
    const cyc_ring_entry &e = cyc_event_ring.entries[(cyc_event_ring.count - 1) % CYC_RING_CAPACITY];
    EXPECT_EQ(e.kind, CYC_EV_VIDEO);
    EXPECT_EQ(e.a, 560);
    EXPECT_EQ(e.b, CYC_PRESENT_21_9);
    // A change back before the boundary leaves nothing pending.
    cyc_presentation_set_mode(CYC_PRESENT_16_9);
    cyc_presentation_set_mode(CYC_PRESENT_21_9);
    EXPECT_FALSE(cyc_presentation_apply_pending());
    EXPECT_EQ(video_events(), before + 1);
}

}  // namespace
