// The mod call interface on a fixture ROM (modcall/modcall_rom.s): isolated
// scopes that put the machine back, calls that return, run out of budget,
// unwind the stack or jam, their events and counters; memory, registers,
// CHR and the per-line queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cartridge/cart_fixture.h"
#include "driver/modcall.h"
#include "machine/cpu.h"
#include "machine/ppu_rom_harness.h"

namespace {

enum : uint16_t { RETURNS = 0xC009, LOOPS = 0xC012, UNWINDS = 0xC015, JAMS = 0xC018, WRITES = 0xC019 };

const cyc_ring_entry &last_event() {
    return cyc_event_ring.entries[(cyc_event_ring.count - 1) % CYC_RING_CAPACITY];
}

class ModCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(harness_load(MODCALL_ROM, &why)) << why;
        harness_power_on(0);
        harness_frames(2);
        cyc_mod_flush_call_stats();
    }
    void TearDown() override {
        cyc_mod_isolate_end();
        test_cart_unload();
    }

    static cyc_mod_regs regs(uint8_t a, uint8_t x, uint8_t y, uint8_t s = 0xF0, uint8_t p = 0x24) {
        return cyc_mod_regs{a, x, y, s, p, 0, 0};
    }
};

TEST_F(ModCallTest, a_returning_call_ends_at_the_sentinel_and_the_scope_puts_everything_back) {
    const uint64_t timing = cyc_machine_timing_hash(), memory = cyc_machine_memory_hash();
    const uint32_t frame = cyc_frame_count;
    const uint16_t dot = cyc_ppu.dot;
    const uint64_t cycles = cyc_machine_cycles();
    const uint8_t at_20 = cyc_mod_peek(0x20), at_400 = cyc_mod_peek(0x400);
    cyc_mod_call_counters_rec before;
    cyc_mod_call_counters(&before);

    ASSERT_TRUE(cyc_mod_isolate_begin());
    EXPECT_TRUE(cyc_mod_in_isolation());
    cyc_mod_regs r = regs(0, 5, 7);
    ASSERT_TRUE(cyc_mod_call(RETURNS, &r));
    EXPECT_EQ(r.pc, cyc_mod_call_sentinel);
    EXPECT_EQ(r.s, 0xF0);
    EXPECT_EQ(r.a, 12);
    EXPECT_EQ(r.pad, 0);
    EXPECT_EQ(cyc_mod_peek(0x20), 12);
    ASSERT_NE(at_20, 12);
    // Each call starts from the memory the one before left.
    r = regs(0, 0, 0);
    ASSERT_TRUE(cyc_mod_call(WRITES, &r));
    EXPECT_EQ(cyc_mod_peek(0x300), 0x77);
    EXPECT_TRUE(cyc_mod_poke(0x0400, 0x55));
    // Time stood still while the calls ran.
    EXPECT_EQ(cyc_machine_cycles(), cycles);
    EXPECT_EQ(cyc_ppu.dot, dot);
    cyc_mod_isolate_end();
    EXPECT_FALSE(cyc_mod_in_isolation());

    EXPECT_EQ(cyc_machine_timing_hash(), timing);
    EXPECT_EQ(cyc_machine_memory_hash(), memory);
    EXPECT_EQ(cyc_frame_count, frame);
    EXPECT_EQ(cyc_ppu.dot, dot);
    EXPECT_EQ(cyc_mod_peek(0x20), at_20);
    EXPECT_EQ(cyc_mod_peek(0x400), at_400);

    cyc_mod_call_counters_rec after;
    cyc_mod_call_counters(&after);
    EXPECT_EQ(after.scopes - before.scopes, 1u);
    EXPECT_EQ(after.calls - before.calls, 2u);
    EXPECT_EQ(after.failed, before.failed);
    // TXA, STY, CLC, ADC, STA and RTS: 2 + 3 + 2 + 3 + 3 + 6 cycles.
    EXPECT_GT(after.cycles - before.cycles, 19u);

    // The frame's statistics: one event per PC called, in order of first call.
    const uint64_t count = cyc_event_ring.count;
    cyc_mod_flush_call_stats();
    ASSERT_EQ(cyc_event_ring.count, count + 2);
    const cyc_ring_entry &first = cyc_event_ring.entries[count % CYC_RING_CAPACITY];
    EXPECT_EQ(first.kind, CYC_EV_MOD_CALL);
    EXPECT_EQ(first.a, RETURNS);
    EXPECT_EQ(first.b, 1u);
    EXPECT_EQ(first.last, 19u);
    EXPECT_EQ(last_event().a, WRITES);
    cyc_mod_flush_call_stats();  // the rows were emptied
    EXPECT_EQ(cyc_event_ring.count, count + 2);
}

TEST_F(ModCallTest, budget_stack_and_jam_fail_and_each_pc_is_printed_once) {
    struct outcome {
        uint16_t pc;
        int code;
        const char *word;
    };
    const outcome cases[] = {{LOOPS, 1, "budget"}, {UNWINDS, 2, "stack"}, {JAMS, 3, "jam"}};
    ASSERT_TRUE(cyc_mod_isolate_begin());
    for (const outcome &c : cases) {
        SCOPED_TRACE(c.word);
        testing::internal::CaptureStderr();
        cyc_mod_regs r = regs(1, 2, 3);
        EXPECT_FALSE(cyc_mod_call(c.pc, &r));
        const cyc_ring_entry failure = last_event();
        r = regs(1, 2, 3);
        EXPECT_FALSE(cyc_mod_call(c.pc, &r));
        const std::string err = testing::internal::GetCapturedStderr();
        char expected[128];
        snprintf(expected, sizeof expected, "[cyc mod] isolated call to $%04X did not return (%s after ", c.pc,
                 c.word);
        EXPECT_EQ(err.find(expected), 0u) << err;
        EXPECT_EQ(err.find(expected, 1), std::string::npos) << "printed twice: " << err;
        EXPECT_EQ(failure.kind, CYC_EV_MOD_FAIL);
        EXPECT_EQ(failure.a, c.pc);
        EXPECT_EQ(failure.b, (uint32_t)c.code);
        if (c.code == 1) {
            // The instruction in progress completes after the budget runs out.
            EXPECT_GT(failure.last, cyc_mod_call_budget);
            EXPECT_LE(failure.last, cyc_mod_call_budget + 3);
        }
    }
    // The scope's own state is still there, and the scope still ends cleanly.
    EXPECT_TRUE(cyc_mod_in_isolation());
    cyc_mod_isolate_end();
    EXPECT_FALSE(cyc_cpu.halted);
    harness_frames(1);
    EXPECT_GT(cyc_mod_peek(0x10), 0);
}

TEST_F(ModCallTest, misuse_is_refused) {
    cyc_mod_regs r = regs(0, 0, 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cyc_mod_call(RETURNS, &r));
    ASSERT_TRUE(cyc_mod_isolate_begin());
    EXPECT_FALSE(cyc_mod_isolate_begin());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[cyc mod] cyc_mod_call($C009) outside cyc_mod_isolate_begin/end"), std::string::npos);
    EXPECT_NE(err.find("[cyc mod] isolated scopes do not nest"), std::string::npos);
    EXPECT_TRUE(cyc_mod_in_isolation());
    cyc_mod_isolate_end();
    cyc_mod_isolate_end();  // nothing open: nothing happens
    EXPECT_FALSE(cyc_mod_in_isolation());
}

TEST_F(ModCallTest, registers_memory_and_rom) {
    cyc_mod_regs r = regs(1, 2, 3, 0x80, 0xFF);
    cyc_mod_set_regs(&r);
    cyc_mod_regs back;
    cyc_mod_get_regs(&back);
    EXPECT_EQ(back.p, 0xEF);
    EXPECT_EQ(back.s, 0x80);
    EXPECT_EQ(back.a, 1);
    EXPECT_EQ(back.pc, cyc_cpu.pc);

    EXPECT_TRUE(cyc_mod_poke(0x0800, 0x5A));
    EXPECT_EQ(cyc_machine_ram()[0], 0x5A);
    EXPECT_FALSE(cyc_mod_poke(0x8000, 0x5A));
    EXPECT_FALSE(cyc_mod_poke(0x2000, 0x5A));

    const size_t size = cyc_mod_copy_rom(nullptr, 0);
    EXPECT_EQ(size, 16384u + 8192u);
    std::vector<uint8_t> rom(size);
    EXPECT_EQ(cyc_mod_copy_rom(rom.data(), size - 1), size);  // too small: only the size
    EXPECT_EQ(rom[0x0000], 0);
    EXPECT_EQ(cyc_mod_copy_rom(rom.data(), size), size);
    EXPECT_EQ(rom[0x0000], 0x78);  // SEI at $C000
    EXPECT_EQ(rom[0x3FFC], 0x00);  // the reset vector's low byte
    EXPECT_EQ(cyc_mod_read_patch_count(), 0u);
}

TEST_F(ModCallTest, chr_palettes_nametables_and_lines) {
    // CHR ROM cannot be patched; inside a scope nothing can.
    EXPECT_FALSE(cyc_mod_patch_chr(0x0010, 1));
    EXPECT_FALSE(cyc_mod_patch_chr(0x2000, 1));
    EXPECT_EQ(cyc_mod_chr_read(0x0010), cyc_cart_medium.chr[0x10]);

    cyc_ppu.emphasis = 0;
    cyc_ppu.palette[3] = 0x16;
    EXPECT_EQ(cyc_mod_palette_ram_rgb(35), cyc_palette_argb[0x16]);
    cyc_ppu.emphasis = 2;
    EXPECT_EQ(cyc_mod_color_rgb(0x56), cyc_palette_argb[2 * 64 + 0x16]);

    // Vertical mirroring: $2800 shows the page of $2000.
    cyc_ppu.nametable[0x005] = 0xA1;
    cyc_ppu.nametable[0x405] = 0xB2;
    EXPECT_EQ(cyc_mod_nametable_read(0x2805), 0xA1);
    EXPECT_EQ(cyc_mod_nametable_read(0x2405), 0xB2);
    EXPECT_EQ(cyc_mod_nametable_read(0x0C05), 0xB2);

    cyc_ppu_scanline_info[10] = {0, 3, 0x10 | 0x20, 0x1E, 0};
    EXPECT_EQ(cyc_mod_line_scroll_x(10), 499);
    EXPECT_EQ(cyc_mod_line_bg_table(10), 0x1000);
    EXPECT_EQ(cyc_mod_line_sprite_table(10), 0);
    EXPECT_TRUE(cyc_mod_line_sprite_16(10));
    EXPECT_EQ(cyc_mod_line_mask(10), 0x1E);
    // Coarse X 5 on the right nametable, coarse Y 29 on the lower one, fine Y 6.
    cyc_ppu_scanline_info[239] = {uint16_t(6 << 12 | 1 << 11 | 1 << 10 | 29 << 5 | 5), 0, 0, 0, 0};
    EXPECT_EQ(cyc_mod_line_scroll_x(500), (5 + 32 - 2) * 8);
    EXPECT_EQ(cyc_mod_line_scroll_y(239), (29 + 30) * 8 + 6);
    cyc_ppu_scanline_info[0] = {0x1000, 0, 0, 0, 0};
    EXPECT_EQ(cyc_mod_line_scroll_y(-4), 1);
}

}  // namespace

namespace {

// A board with CHR RAM after one without: the scope's snapshot is made anew
// for it, and CHR RAM patched outside a scope is put back by the next scope.
TEST(ModCallBoards, chr_ram_is_patched_and_a_new_board_shape_gets_a_fitting_snapshot) {
    std::string why;
    ASSERT_TRUE(harness_load(MODCALL_ROM, &why)) << why;
    harness_power_on(0);
    ASSERT_TRUE(cyc_mod_isolate_begin());
    cyc_mod_isolate_end();
    test_cart_unload();

    std::vector<uint8_t> prg(32768, 0xEA);
    test_cart_image img;
    img.prg = prg.data();
    img.prg_size = 32768;
    test_cart_load(img);
    cyc_machine_power_on(0);
    ASSERT_TRUE(cyc_cart.chr_is_ram);
    EXPECT_TRUE(cyc_mod_patch_chr(0x1FFF, 0x3C));
    EXPECT_EQ(cyc_mod_chr_read(0x1FFF), 0x3C);
    ASSERT_TRUE(cyc_mod_isolate_begin());
    EXPECT_FALSE(cyc_mod_patch_chr(0x0000, 1));
    cyc_cart_medium.chr[0x1FFF] = 0;
    cyc_mod_isolate_end();
    EXPECT_EQ(cyc_mod_chr_read(0x1FFF), 0x3C);
    test_cart_unload();
}

}  // namespace
