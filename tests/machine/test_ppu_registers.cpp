// PPU state, memories and registers driven directly: reset contents, the
// palette generator, the field table, open bus and its decay, OAM access,
// the scroll registers and the $2007 pipeline.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "machine/trace.h"
#include "ppu_fixture.h"
#include "text_capture.h"

TEST(PpuPalette, GeneratesTheCheckColours) {
    cyc_palette_build();
    struct Case {
        int index;
        uint32_t argb;
    } cases[] = {
        {0x00, 0xFF666666}, {0x01, 0xFF0020B9}, {0x0D, 0xFF000000}, {0x16, 0xFFC63500},
        {0x20, 0xFFFFFFFF}, {0x2A, 0xFF36F633}, {0x40, 0xFF6C442D},
    };
    for (const Case &c : cases) EXPECT_EQ(cyc_palette_argb[c.index], c.argb) << std::hex << c.index;
}

TEST(PpuReset, PowerOnContents) {
    ppu_test_power();
    const cyc_ppu_state &p = cyc_ppu;
    EXPECT_EQ(p.odd_frame, 1);
    EXPECT_EQ(p.io_decay_next, ~uint64_t(0));
    for (int i = 0; i < 32; i++) EXPECT_EQ(p.oam2[i], 0xFF);
    const uint8_t palette[32] = {0x00, 0x00, 0x28, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x01,
                                 0x20, 0x00, 0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
                                 0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00};
    EXPECT_EQ(memcmp(p.palette, palette, 32), 0);
    // CIRAM holds $F0 where bits 1 and 4 of the index agree, else $0F.
    EXPECT_EQ(p.nametable[0x00], 0xF0);
    EXPECT_EQ(p.nametable[0x02], 0x0F);
    EXPECT_EQ(p.nametable[0x10], 0x0F);
    EXPECT_EQ(p.nametable[0x12], 0xF0);
    EXPECT_EQ(p.nametable[2048], 0x00);
    EXPECT_EQ(cyc_ppu_access_idle, 0);
}

TEST(PpuFields, TableCoversTheBlockExceptDecayNextAndPadding) {
    std::set<std::string> names;
    uint64_t covered = 0, end = 0;
    for (const cyc_field_desc &row : cyc_ppu_fields) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_GE(row.offset, end) << row.name << " is out of memory order";
        end = row.offset + row.count;
        covered += row.count;
    }
    EXPECT_EQ(names.size(), 109u);
    EXPECT_EQ(names.count("io_decay_next"), 0u);
    EXPECT_EQ(end, 272u);
    // 272 bytes less io_decay_next (8) and the two pad bytes.
    EXPECT_EQ(covered, 262u);
}

TEST(PpuFields, DumpWritesLittleEndianBytes) {
    ppu_test_power();
    cyc_ppu.scanline = 241;
    cyc_ppu.oam2[0] = 0x12;
    std::vector<std::string> lines = text_lines(capture_text(cyc_ppu_dump_fields));
    ASSERT_EQ(lines.size(), 109u);
    EXPECT_EQ(lines[0], "ppu.scanline F100");
    std::string oam2;
    for (const std::string &l : lines)
        if (l.rfind("ppu.oam2 ", 0) == 0) oam2 = l;
    EXPECT_EQ(oam2, "ppu.oam2 12" + std::string(62, 'F'));
}

TEST(PpuFields, HashIgnoresDecayNextAndPadding) {
    ppu_test_power();
    uint64_t h = cyc_ppu_hash_fields(7);
    cyc_ppu.io_decay_next = 5;
    cyc_ppu.pad0 = 1;
    EXPECT_EQ(cyc_ppu_hash_fields(7), h);
    cyc_ppu.dot = 1;
    EXPECT_NE(cyc_ppu_hash_fields(7), h);
}

TEST(PpuOpenBus, UndecodedReadsReturnTheLatchWithoutRefresh) {
    ppu_test_power();
    cyc_ppu_write_register(0x2003, 0xA5);  // any write drives the latch
    for (uint16_t reg : {0x2000, 0x2001, 0x2003, 0x2005, 0x2006, 0x3FF8})
        EXPECT_EQ(cyc_ppu_read_register(reg), 0xA5) << std::hex << reg;
    // The deadlines still stem from the write.
    for (int b = 0; b < 8; b++) EXPECT_EQ(cyc_ppu.io_decay_deadline[b], 1786830u);
}

TEST(PpuOpenBus, StatusReadKeepsLowBitsAndRefreshesOnlyTheTopThree) {
    ppu_test_power();
    cyc_ppu.scanline = 250;  // vertical blank: the half-dots leave the flags alone
    cyc_ppu_write_register(0x2003, 0xFF);
    for (int i = 0; i < 1000; i++) cyc_ppu_decay_tick();
    cyc_ppu.vblank = 1;
    cyc_ppu.addr_latch = 1;
    EXPECT_EQ(cyc_ppu_read_register(0x2002), 0x9F);
    EXPECT_EQ(cyc_ppu.addr_latch, 0);
    // Bits 0-4 fade 1786830 dots after the write; bit 7 was refreshed by the
    // read (the bus ran a few dots inside the read).
    uint64_t low_due = cyc_ppu.io_decay_deadline[0];
    uint64_t high_due = cyc_ppu.io_decay_deadline[7];
    EXPECT_EQ(low_due, 1786830u);
    EXPECT_GT(high_due, low_due + 999);
    while (cyc_ppu.io_decay_clock + 1 < low_due) cyc_ppu_decay_tick();
    EXPECT_EQ(cyc_ppu.io_bus, 0x9F);
    cyc_ppu_decay_tick();
    EXPECT_EQ(cyc_ppu.io_bus, 0x80);
    while (cyc_ppu.io_decay_clock + 1 < high_due) cyc_ppu_decay_tick();
    EXPECT_EQ(cyc_ppu.io_bus, 0x80);
    cyc_ppu_decay_tick();
    EXPECT_EQ(cyc_ppu.io_bus, 0x00);
    EXPECT_EQ(cyc_ppu.io_decay_next, ~uint64_t(0));
}

TEST(PpuOpenBus, BulkDecayMatchesDotByDot) {
    ppu_test_power();
    cyc_ppu_write_register(0x2003, 0xF0);
    cyc_ppu_decay_advance(500);
    cyc_ppu_write_register(0x2003, 0xFF);  // refreshes every bit at clock 500
    cyc_ppu.io_bus = 0x0F;                 // only the low bits remain driven
    cyc_ppu_decay_advance(1786829);
    EXPECT_EQ(cyc_ppu.io_bus, 0x0F);
    EXPECT_EQ(cyc_ppu.io_decay_clock, 1787329u);
    cyc_ppu_decay_advance(3);
    EXPECT_EQ(cyc_ppu.io_bus, 0x00);
    // The clock stops once the latch is 0.
    EXPECT_EQ(cyc_ppu.io_decay_clock, 1787330u);
}

TEST(PpuOam, WritesOutsideRenderingMaskAttributeBytes) {
    ppu_test_power();
    cyc_ppu_write_register(0x2003, 0x02);
    cyc_ppu_write_register(0x2004, 0xFF);
    cyc_ppu_write_register(0x2004, 0xFF);
    EXPECT_EQ(cyc_ppu.oam[2], 0xE3);
    EXPECT_EQ(cyc_ppu.oam[3], 0xFF);
    EXPECT_EQ(cyc_ppu.oam_addr, 4);
}

TEST(PpuOam, WritesDuringRenderingOnlyBumpTheAddress) {
    struct Case {
        uint16_t scanline;
        uint8_t region;
        bool blocked;
    } cases[] = {
        {10, 0, true}, {239, 0, true}, {240, 0, false}, {261, 0, true}, {300, 1, true}, {311, 1, true},
    };
    for (const Case &c : cases) {
        ppu_test_power(0, c.region);
        cyc_ppu.show_bg = 1;
        cyc_ppu.scanline = c.scanline;
        cyc_ppu.oam_addr = 5;
        cyc_ppu_write_register(0x2004, 0x12);
        if (c.blocked) {
            EXPECT_EQ(cyc_ppu.oam_addr, 8) << c.scanline;
            EXPECT_EQ(cyc_ppu.oam[5], 0) << c.scanline;
        } else {
            EXPECT_EQ(cyc_ppu.oam_addr, 6) << c.scanline;
            EXPECT_EQ(cyc_ppu.oam[5], 0x12) << c.scanline;
        }
    }
    // PAL keeps refreshing OAM on its late vertical-blank lines even with
    // rendering off.
    ppu_test_power(0, 1);
    cyc_ppu.scanline = 270;
    cyc_ppu.oam_addr = 1;
    cyc_ppu_write_register(0x2004, 0x12);
    EXPECT_EQ(cyc_ppu.oam_addr, 4);
}

TEST(PpuScroll, Write2005UsesTheOldBusAtOnceAndTheValueWhenDue) {
    for (uint8_t align : {0, 2}) {
        ppu_test_power(align);
        ppu_test_dots(8);
        cyc_bus.data_bus = 0x20;  // the high byte of the operand, as after STA $2005
        cyc_ppu_write_register(0x2005, 0x7D);
        EXPECT_EQ(cyc_ppu.fine_x, 0);
        EXPECT_EQ(cyc_ppu.t & 0x1F, 0x04);
        EXPECT_EQ(cyc_ppu.addr_latch, 0);
        int halves = 0;
        while (cyc_ppu.addr_latch == 0 && halves < 10) {
            cyc_ppu_half_dot_a();
            halves++;
            cyc_ppu_half_dot_b();
        }
        EXPECT_EQ(halves, align == 2 ? 2 : 1) << int(align);
        EXPECT_EQ(cyc_ppu.fine_x, 5);
        EXPECT_EQ(cyc_ppu.t & 0x1F, 0x0F);
    }
}

TEST(PpuScroll, SecondWrite2006CopiesTOneDotLaterAtAlignment2) {
    for (uint8_t align : {0, 1, 2, 3}) {
        ppu_test_power(align);
        ppu_test_dots(8);
        cyc_ppu_write_register(0x2006, 0x21);
        cyc_ppu_write_register(0x2006, 0x08);
        EXPECT_EQ(cyc_ppu.t, 0x2108);
        int dots = 0;
        while (cyc_ppu.v != 0x2108 && dots < 10) {
            ppu_test_dot();
            dots++;
        }
        EXPECT_EQ(dots, align == 2 ? 5 : 4) << int(align);
    }
}

TEST(PpuScroll, Write2000ShowsTheOldBusInTForTwoTicks) {
    // At alignment 0 the first half-dot after a write's access point falls in
    // the first of the two ticks; leaving dot 257 it copies t into v.
    for (uint8_t old_bus : {0x00, 0x01}) {
        ppu_test_power(0);
        cyc_ppu_write_register(0x2001, 0x08);
        ppu_test_run_to(10, 257);
        cyc_ppu.t = 0;
        cyc_ppu.v = 0;
        cyc_bus.tick = 0;
        cyc_bus.data_bus = old_bus;
        cyc_ppu_write_register(0x2000, 0x01);
        EXPECT_EQ(cyc_ppu.dot, 258);
        EXPECT_EQ(cyc_ppu.v & 0x0400, old_bus ? 0x0400 : 0) << int(old_bus);
        EXPECT_EQ(cyc_ppu.t & 0x0400, 0x0400);
    }
}

TEST(PpuScroll, Write2000SetsControlBitsAndNametableBits) {
    ppu_test_power();
    cyc_ppu_write_register(0x2000, 0xBF);
    EXPECT_EQ(cyc_ppu.t & 0x0C00, 0x0C00);
    EXPECT_EQ(cyc_ppu.nmi_enable, 1);
    EXPECT_EQ(cyc_ppu.inc32, 1);
    EXPECT_EQ(cyc_ppu.sprite16, 1);
    EXPECT_EQ(cyc_ppu.sprite_table, 1);
    EXPECT_EQ(cyc_ppu.bg_table, 1);
}

TEST(PpuNametables, MirroringSelectsTheCiramPage) {
    struct Case {
        uint8_t mirroring, four_screen;
        uint16_t address, index;
    } cases[] = {
        {0, 0, 0x2400, 0x000}, {0, 0, 0x2800, 0x400}, {0, 0, 0x2C05, 0x405},
        {1, 0, 0x2400, 0x400}, {1, 0, 0x2800, 0x000}, {1, 0, 0x2FFF, 0x7FF},
        {2, 0, 0x2C00, 0x000}, {3, 0, 0x2000, 0x400}, {1, 1, 0x2C10, 0xC10},
    };
    for (const Case &c : cases) {
        ppu_test_power(0, 0, c.mirroring);
        cyc_cart.header.four_screen = c.four_screen;
        cyc_ppu.vbus = c.address;
        cyc_ppu.octal_latch = uint8_t(c.address);
        EXPECT_EQ(cyc_ppu_nametable_index(), c.index) << std::hex << c.address;
    }
}

// A $2007 access as the register leaves it once its ticks have run: the
// request latched and the dot mode to be decided again.
static void request_access(bool write, uint8_t value) {
    if (write) {
        cyc_ppu.write_data = value;
        cyc_ppu.wr_sr = 1;
    } else {
        cyc_ppu.rd_sr = 1;
    }
    cyc_ppu_redecide_mode();
}

// The pipeline's at-rest flag is kept by the full model's halves; the quiet
// mode never looks at it. Tests that read the flag run the full model.
struct full_model_scope {
    full_model_scope() { cyc_switch_set(CYC_SWITCH_PPU_FULL_MODEL_ONLY, true); }
    ~full_model_scope() { cyc_switch_set(CYC_SWITCH_PPU_FULL_MODEL_ONLY, false); }
};

TEST(PpuAccessPipeline, ReadLoadsTheBufferAndStepsVInTheFourthSecondHalf) {
    full_model_scope full;
    ppu_test_power();
    ppu_test_dots(8);
    ASSERT_EQ(cyc_ppu_access_idle, 1);
    cyc_ppu.v = 0x2005;
    cyc_ppu.nametable[0x005] = 0x77;
    request_access(false, 0);
    for (int half = 1; half <= 4; half++) {
        cyc_ppu_half_dot_a();
        EXPECT_EQ(cyc_ppu.rd_ale, half == 2) << half;
        EXPECT_EQ(cyc_ppu.v, 0x2005) << half;
        cyc_ppu_half_dot_b();
        EXPECT_EQ(cyc_ppu.read_buffer, half == 4 ? 0x77 : 0) << half;
        EXPECT_EQ(cyc_ppu.v, half == 4 ? 0x2006 : 0x2005) << half;
    }
    EXPECT_EQ(cyc_ppu_access_idle, 0);
    ppu_test_dot();
    EXPECT_EQ(cyc_ppu_access_idle, 1);
}

TEST(PpuAccessPipeline, WriteStoresInTheThirdAndStepsInTheFourthSecondHalf) {
    full_model_scope full;
    ppu_test_power();
    ppu_test_dots(8);
    cyc_ppu_write_register(0x2000, 0x04);  // step 32
    cyc_ppu.v = 0x2405;
    request_access(true, 0x5A);
    for (int half = 1; half <= 4; half++) {
        cyc_ppu_half_dot_a();
        EXPECT_EQ(cyc_ppu.wr_ale, half == 2) << half;
        cyc_ppu_half_dot_b();
        EXPECT_EQ(cyc_ppu.nametable[0x405], half >= 3 ? 0x5A : 0xF0) << half;
        EXPECT_EQ(cyc_ppu.v, half == 4 ? 0x2425 : 0x2405) << half;
    }
    ppu_test_dot();
    EXPECT_EQ(cyc_ppu_access_idle, 1);
}

// Master ticks from the access point of a $2007 access until `done` holds:
// the register's own 7 ticks, then one tick at a time.
template <typename Done>
static int ticks_until(bool write, Done done) {
    cyc_bus.tick = 0;
    if (write)
        cyc_ppu_write_register(0x2007, 0x5A);
    else
        cyc_ppu_read_register(0x2007);
    int ticks = 7;
    while (!done() && ticks < 40) {
        cyc_bus_run_ticks(1);
        ticks++;
    }
    return ticks;
}

TEST(PpuAccessPipeline, PhasesFallOnTheHalfDotsOfEachAlignment) {
    // The pipeline starts with the first first-half after the 7 ticks. Ticks
    // after the access point of the halves A1 B1 A2 B2 A3 B3 A4:
    //   align 0: A 9 13 17 21, B 11 15 19     align 1: A 8 12 16 20, B 10 14 18
    //   align 2: A 11 15 19 23, B 13 17 21    align 3: A 10 14 18 22, B 12 16 20
    // The write lands in B3, the read buffer loads in A4.
    const int write_ticks[4] = {19, 18, 21, 20};
    const int read_ticks[4] = {21, 20, 23, 22};
    for (uint8_t align = 0; align < 4; align++) {
        ppu_test_power(align);
        ppu_test_dots(8);
        cyc_ppu.v = 0x2005;
        EXPECT_EQ(ticks_until(true, [] { return cyc_ppu.nametable[5] == 0x5A; }), write_ticks[align])
            << int(align);
        ppu_test_dots(4);
        cyc_ppu.v = 0x2005;
        EXPECT_EQ(ticks_until(false, [] { return cyc_ppu.read_buffer == 0x5A; }), read_ticks[align])
            << int(align);
    }
}

TEST(PpuAccessPipeline, PaletteWritesMirrorAndPaletteReadsAreImmediate) {
    ppu_test_power();
    ppu_test_dots(8);
    cyc_ppu.v = 0x3F10;
    request_access(true, 0xD5);
    ppu_test_dots(5);
    EXPECT_EQ(cyc_ppu.palette[0x00], 0x15);  // $3F10 is $3F00; bits 6-7 do not exist
    cyc_ppu.v = cyc_ppu.vbus = 0x3F00;
    cyc_ppu.io_bus = 0xC0;
    EXPECT_EQ(cyc_ppu_read_register(0x2007), 0xD5);
    cyc_ppu.greyscale = 1;
    cyc_ppu.io_bus = 0x40;
    EXPECT_EQ(cyc_ppu_read_register(0x2007), 0x50);
}

TEST(PpuAccessPipeline, PatternWritesReachChrRam) {
    ppu_test_power();
    ppu_test_dots(8);
    cyc_ppu.v = 0x1234;
    request_access(true, 0x9C);
    ppu_test_dots(5);
    EXPECT_EQ(ppu_test_chr[0x1234], 0x9C);
    EXPECT_EQ(cyc_ppu.v, 0x1235);
}
