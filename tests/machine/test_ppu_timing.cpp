// The PPU's frame timing driven half-dot by half-dot: frame length with the
// odd-frame skip, STOP at 241/1, the vertical-blank flag and its race with
// $2002, extra lines and the capture scanline.
#include <gtest/gtest.h>

#include "ppu_fixture.h"

// Dots from one STOP at 241/1 to the next.
static long frame_dots() {
    cyc_stop_flag = 0;
    cyc_frame_done = 0;
    long dots = 0;
    while (!cyc_frame_done && dots < 200000) {
        ppu_test_dot();
        dots++;
    }
    return dots;
}

static void enable_rendering(uint8_t mask) {
    cyc_ppu_write_register(0x2001, mask);
    ppu_test_dots(4);
}

TEST(PpuFrame, OddFramesWithRenderingSkipOneDot) {
    struct Case {
        uint8_t region, mask;
        long even, odd;
    } cases[] = {
        {0, 0x08, 89342, 89341},
        {0, 0x10, 89342, 89341},
        {0, 0x00, 89342, 89342},
        {1, 0x18, 106392, 106392},
    };
    for (const Case &c : cases) {
        ppu_test_power(0, c.region);
        enable_rendering(c.mask);
        frame_dots();  // to the first STOP
        for (int i = 0; i < 4; i++) {
            // odd_frame toggles at the end of scanline 260, so the coming
            // scanline 0 sees the opposite of what it holds now.
            bool odd = !cyc_ppu.odd_frame;
            EXPECT_EQ(frame_dots(), odd ? c.odd : c.even) << int(c.region) << " " << int(c.mask);
        }
    }
}

TEST(PpuFrame, StopRisesExactlyAtScanline241Dot1) {
    ppu_test_power();
    ppu_test_run_to(241, 0);
    EXPECT_EQ(cyc_stop_flag, 0);
    cyc_ppu_half_dot_a();
    EXPECT_EQ(cyc_ppu.scanline, 241);
    EXPECT_EQ(cyc_ppu.dot, 1);
    EXPECT_EQ(cyc_stop_flag, 1);
    EXPECT_EQ(cyc_frame_done, 1);
    EXPECT_EQ(cyc_ppu.vblank, 1);
}

TEST(PpuFrame, CaptureScanlineStopsAtItsStart) {
    ppu_test_power();
    cyc_capture_scanline = 100;
    ppu_test_run_to(99, 340);
    EXPECT_EQ(cyc_stop_flag, 0);
    cyc_ppu_half_dot_a();
    EXPECT_EQ(cyc_ppu.scanline, 100);
    EXPECT_EQ(cyc_ppu.dot, 0);
    EXPECT_EQ(cyc_stop_flag, 1);
    EXPECT_EQ(cyc_capture_hit, 1);
    EXPECT_EQ(cyc_frame_done, 0);
}

TEST(PpuFrame, ExtraLinesRepeatScanline240) {
    ppu_test_power();
    frame_dots();
    cyc_extra_lines.count = 3;
    EXPECT_EQ(frame_dots(), 89342 + 3 * 341);
    EXPECT_EQ(cyc_extra_lines.line, 0);
    ppu_test_run_to(240, 340);
    ppu_test_dot();
    EXPECT_EQ(cyc_ppu.scanline, 240);
    EXPECT_EQ(cyc_extra_lines.active, 1);
    EXPECT_EQ(cyc_extra_lines.line, 1);
}

TEST(PpuVblank, FlagRisesAtDot1AndClearsOnThePreRenderLine) {
    ppu_test_power();
    ppu_test_run_to(241, 0);
    EXPECT_EQ(cyc_ppu.vblank, 0);
    cyc_ppu_half_dot_a();
    EXPECT_EQ(cyc_ppu.vblank, 1);
    cyc_ppu_half_dot_b();
    cyc_ppu.nmi_enable = 1;
    EXPECT_TRUE(cyc_ppu_nmi_output());
    ppu_test_run_to(261, 0);
    EXPECT_EQ(cyc_ppu.vblank, 1);
    ppu_test_dot();
    EXPECT_EQ(cyc_ppu.vblank, 0);
}

TEST(PpuVblank, StatusReadOnTheSetHalfDotSuppressesTheFrame) {
    ppu_test_power();
    ppu_test_run_to(241, 0);
    cyc_ppu.read2002 = 1;  // a $2002 read whose ticks end right here
    cyc_ppu_half_dot_a();
    EXPECT_EQ(cyc_ppu.vblank, 0);
    cyc_ppu_half_dot_b();
    cyc_ppu.nmi_enable = 1;
    for (int i = 0; i < 20 * 341; i++) {
        ppu_test_dot();
        ASSERT_FALSE(cyc_ppu_nmi_output()) << cyc_ppu.scanline << " " << cyc_ppu.dot;
    }
}

TEST(PpuVblank, StatusReadBeforeVblankLeavesTheFlagToRise) {
    ppu_test_power();
    ppu_test_run_to(240, 340);
    cyc_ppu.read2002 = 1;
    ppu_test_dots(3);
    EXPECT_EQ(cyc_ppu.vblank, 1);
}

TEST(PpuLines, ScanlineInfoRecordsStateAtDot1) {
    ppu_test_power();
    cyc_ppu_write_register(0x2000, 0x38);
    cyc_ppu_write_register(0x2001, 0xE7);  // emphasis, both left columns, greyscale, no layers
    ppu_test_run_to(7, 0);
    cyc_ppu.v = 0x1234;
    cyc_ppu.fine_x = 5;
    ppu_test_dot();
    const cyc_ppu_line_info &row = cyc_ppu_scanline_info[7];
    EXPECT_EQ(row.v, 0x1234);
    EXPECT_EQ(row.fine_x, 5);
    EXPECT_EQ(row.ctrl, 0x38);
    EXPECT_EQ(row.mask, 0xE7);
}

TEST(PpuOutput, BackdropPixelLeavesThreeDotsAfterComposition) {
    ppu_test_power();
    ppu_test_dots(8);
    cyc_ppu.palette[0] = 0x21;
    ppu_test_run_to(5, 0);
    ppu_test_dots(10);  // composes x = 0..9, outputs x = 0..6
    EXPECT_EQ(cyc_ppu_frame[5 * 256 + 6], 0x21);
    EXPECT_EQ(cyc_ppu_frame[5 * 256 + 7], 0x00);
    // With v in the palette and rendering off, the backdrop is that entry.
    cyc_ppu.palette[0x13] = 0x16;
    cyc_ppu.v = 0x3F13;
    ppu_test_dots(4);
    EXPECT_EQ(cyc_ppu_frame[5 * 256 + 10], 0x16);
}

TEST(PpuOutput, GreyscaleAndEmphasisApplyAtOutput) {
    for (uint8_t region : {0, 1}) {
        ppu_test_power(0, region);
        ppu_test_dots(8);
        cyc_ppu.palette[0] = 0x2A;
        ppu_test_run_to(3, 0);
        cyc_ppu_write_register(0x2001, 0x21);  // red emphasis, greyscale
        ppu_test_dots(12);
        // PAL exchanges the red and green emphasis bits.
        uint16_t e = region ? 2 : 1;
        EXPECT_EQ(cyc_ppu_frame[3 * 256 + 7], e << 6 | 0x20) << int(region);
    }
}

TEST(PpuBackground, ShiftersFillHighPlaneWithOnesAndLowWithZeros) {
    ppu_test_power();
    cyc_ppu_write_register(0x2001, 0x08);
    ppu_test_run_to(5, 100);
    cyc_ppu.bg_lo = 0xFFFF;
    cyc_ppu.bg_hi = 0x0000;
    cyc_ppu.commit = 0;
    cyc_ppu_half_dot_a();
    cyc_ppu.commit = 0;  // no tile load in this half
    cyc_ppu_half_dot_b();
    EXPECT_EQ(cyc_ppu.bg_lo, 0xFFFE);
    EXPECT_EQ(cyc_ppu.bg_hi, 0x0001);
}

TEST(PpuScrollRace, Write2006OnTheVerticalIncrementAndsBothAddresses) {
    ppu_test_power();
    cyc_ppu_write_register(0x2001, 0x08);
    ppu_test_run_to(5, 252);
    cyc_ppu.v = 0x1234;
    cyc_ppu_write_register(0x2006, 0x2B);
    cyc_ppu_write_register(0x2006, 0xCD);
    // The copy lands in the first half of dot 256; leaving dot 256 the
    // increment finds copy_v set. Leaving dot 257 the horizontal bits come
    // from t.
    ppu_test_dots(6);
    EXPECT_EQ(cyc_ppu.dot, 258);
    uint16_t old_v = cyc_ppu.w2006_old_v;
    EXPECT_EQ(cyc_ppu.v & 0x7BE0, (0x2BCD & old_v & 0x7FFF) & 0x7BE0);
}

TEST(PpuFrame, SkippedDotFlagEndsAtDot2EvenWithRenderingOff) {
    ppu_test_power();
    cyc_ppu_write_register(0x2001, 0x08);
    ppu_test_run_to(261, 340);  // the first frame is even
    ppu_test_dot();
    ppu_test_run_to(261, 340);
    ASSERT_EQ(cyc_ppu.odd_frame, 1);
    ppu_test_dot();
    EXPECT_EQ(cyc_ppu.skipped_dot, 1);
    cyc_ppu.show_bg = cyc_ppu.instant_bg = cyc_ppu.eval_bg = 0;
    ppu_test_dot();
    EXPECT_EQ(cyc_ppu.dot, 2);
    EXPECT_EQ(cyc_ppu.skipped_dot, 0);
}

TEST(PpuFrame, OddFrameSkipTakesAnEnableInForceByDot339) {
    // The enable lands in the second first half-dot after the write: a write
    // after dot 337 is in force in dot 339 and shortens the odd frame, one
    // after dot 338 lands in dot 340, after the skip is decided.
    for (int align = 0; align < 4; align++) {
        for (int written_after : {337, 338}) {
            ppu_test_power(uint8_t(align));
            ppu_test_run_to(261, 340);  // the first frame is even
            ppu_test_dot();
            ppu_test_run_to(261, written_after);
            ASSERT_EQ(cyc_ppu.odd_frame, 1);
            cyc_ppu_write_register(0x2001, 0x08);
            ppu_test_run_to(261, 340);
            ppu_test_dot();
            EXPECT_EQ(cyc_ppu.dot, written_after == 337 ? 1 : 0)
                << "align " << align << ", written after dot " << written_after;
        }
    }
}
