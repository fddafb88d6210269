// RAM views on a fixture that copies routines into CPU RAM and the MMC1's
// PRG RAM: the index and its checks, find, validate and run, the write
// watch with its withdrawals, the frame event and the view states; runs
// with views match runs without them cycle for cycle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cartridge/cart.h"
#include "cartridge/cart_fixture.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ramview.h"
#include "machine/ring.h"
#include "machine/trace.h"
#include "platform/plat.h"
#include "views.h"

namespace {

struct frame_line {
    uint64_t trace, mem, hw, cycles;
    uint16_t pc;
    uint8_t a, x, y, s, p;
    bool operator==(const frame_line &) const = default;
};

class RamViews : public ::testing::Test {
  protected:
    std::vector<uint8_t> rom;

    void load(const cyc_ramview *const *views, uint32_t count, bool native = true) {
        char msg[256];
        ASSERT_TRUE(plat_read_file(RAMVIEW_ROM, rom, msg, sizeof msg)) << msg;
        ASSERT_TRUE(cyc_machine_load_ines(rom.data(), rom.size()));
        cyc_ramview_install_table(views, count);
        cyc_machine_power_on(0);
        cyc_native_enabled = native ? 1 : 0;
        cyc_trace_enabled = 1;
        cyc_machine_cpu_power_on();
    }
    void TearDown() override {
        cyc_ramview_install_table(nullptr, 0);
        cyc_ramview_capture_free();
        cyc_native_enabled = 1;
        cyc_trace_enabled = 0;
        test_cart_unload();
    }

    std::vector<frame_line> run(int frames) {
        std::vector<frame_line> lines;
        for (int f = 0; f < frames; f++) {
            cyc_machine_run_frame();
            cyc_cpu_snapshot c;
            cyc_machine_cpu_snapshot(&c);
            lines.push_back({cyc_trace_hash, cyc_machine_memory_hash(), cyc_machine_timing_hash(),
                             cyc_machine_cycles(), c.pc, c.a, c.x, c.y, c.s, (uint8_t)(c.p & 0xCF)});
        }
        return lines;
    }

    uint64_t stat(int which) { return cyc_ramview_stats.value[which]; }
};

std::string listing() {
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    cyc_ramview_print(f);
    fclose(f);
    std::string s(text, size);
    free(text);
    return s;
}

uint32_t ring_kind_total(uint32_t kind) { return (uint32_t)cyc_event_ring.totals[kind]; }

TEST_F(RamViews, the_empty_table_finds_nothing_watches_nothing_and_lists_only_its_header) {
    load(nullptr, 0);
    EXPECT_EQ(cyc_write_watch_callback, cyc_ramview_write_watch);
    for (uint32_t pc = 0; pc < 0x10000; pc += 7) EXPECT_EQ(cyc_ramview_find((uint16_t)pc), -1);
    EXPECT_EQ(cyc_ramview_states_size(), 0u);
    for (uint32_t i = 0; i < CYC_RAMVIEW_INDEX_SPACE; i++) ASSERT_EQ(cyc_write_watch[i], 0) << i;
    run(3);
    EXPECT_EQ(stat(CYC_RAMVIEW_RUNS), 0u);
    EXPECT_GT(stat(CYC_RAMVIEW_RAM_INTERPRETED), 0u);
    EXPECT_EQ(listing(), "# RAM views: index hash first-last entries folded-bytes runs state\n");
}

TEST_F(RamViews, the_index_refuses_mirrors_the_stack_page_runs_leaving_ram_and_rom) {
    load(fixture_views, 6);
    EXPECT_EQ(cyc_ramview_count(), 6u);
    EXPECT_EQ(cyc_ramview_usable_count(), 2u);
    const uint8_t expected[] = {CYC_RAMVIEW_UNKNOWN, CYC_RAMVIEW_UNKNOWN, CYC_RAMVIEW_UNUSABLE,
                                CYC_RAMVIEW_UNUSABLE, CYC_RAMVIEW_UNUSABLE, CYC_RAMVIEW_UNUSABLE};
    for (uint32_t v = 0; v < 6; v++) EXPECT_EQ(cyc_ramview_state_of(v), expected[v]) << v;
    EXPECT_EQ(cyc_ramview_index_of(0x07FF), 0x7FF);
    EXPECT_EQ(cyc_ramview_index_of(0x0800), -1);
    EXPECT_EQ(cyc_ramview_index_of(0x6000), 0x800);  // an SNROM-like MMC1
    EXPECT_EQ(cyc_ramview_index_of(0x7FFF), 0x27FF);
    EXPECT_EQ(cyc_ramview_index_of(0x8000), -1);
    // Every byte the usable views cover is watched, nothing else.
    int watched = 0;
    for (uint32_t i = 0; i < CYC_RAMVIEW_INDEX_SPACE; i++) watched += cyc_write_watch[i];
    EXPECT_EQ(watched, 16 + 9);
    EXPECT_EQ(cyc_write_watch[0x300], 1);
    EXPECT_EQ(cyc_write_watch[0x800 + 8], 1);
    EXPECT_EQ(cyc_ramview_wram_watch, 1);
    EXPECT_EQ(cyc_ramview_states_size(), 6u);
}

TEST_F(RamViews, a_run_with_views_matches_the_interpreter_cycle_for_cycle) {
    const int frames = 12;
    load(fixture_views, 6, false);
    std::vector<frame_line> interp = run(frames);
    EXPECT_EQ(stat(CYC_RAMVIEW_RUNS), 0u);
    TearDown();
    load(fixture_views, 6, true);
    std::vector<frame_line> views = run(frames);
    for (int f = 0; f < frames; f++) EXPECT_TRUE(views[f] == interp[f]) << "frame " << f;
    // Both views ran; routine A's store withdrew it whenever it changed its
    // operand, was rejected while the operand differed and validated again
    // once the operand was back.
    EXPECT_GT(stat(CYC_RAMVIEW_RUNS), 1000u);
    EXPECT_GT(stat(CYC_RAMVIEW_VALIDATED), 2u);
    EXPECT_GT(stat(CYC_RAMVIEW_REJECTED), 0u);
    EXPECT_GT(stat(CYC_RAMVIEW_INVALIDATED), 0u);
    EXPECT_EQ(stat(CYC_RAMVIEW_BLOCK_EXITS), stat(CYC_RAMVIEW_INVALIDATED));
    EXPECT_GT(stat(CYC_RAMVIEW_RAM_INTERPRETED), 0u);  // the mirror, the stack page, A while rejected
    EXPECT_GT(cyc_stats.ramview_cycles, 0u);
    EXPECT_EQ(ring_kind_total(CYC_EV_VIEW_VALID), stat(CYC_RAMVIEW_VALIDATED));
    EXPECT_EQ(ring_kind_total(CYC_EV_VIEW_REJECT), stat(CYC_RAMVIEW_REJECTED));
    EXPECT_EQ(ring_kind_total(CYC_EV_VIEW_INVALID), stat(CYC_RAMVIEW_INVALIDATED));
    EXPECT_EQ(ring_kind_total(CYC_EV_VIEW_EXIT), stat(CYC_RAMVIEW_BLOCK_EXITS));
    EXPECT_EQ(ring_kind_total(CYC_EV_VIEW_FRAME), (uint32_t)frames);
}

TEST_F(RamViews, stores_withdraw_valid_views_and_rejected_ones_are_compared_again) {
    load(fixture_views, 6);
    run(2);  // the routines are copied and have run
    cyc_ramview_reset_states();
    cyc_bus.ram[0x30B] = 0;
    ASSERT_EQ(cyc_ramview_find(0x0300), 0);
    EXPECT_EQ(cyc_ramview_state_of(0), CYC_RAMVIEW_VALID);
    // A store of the value already there does not reach the watch.
    cyc_ramview_exit_flag = 0;
    cyc_bus_write_dma(0x030B, 0x00);
    EXPECT_EQ(cyc_ramview_state_of(0), CYC_RAMVIEW_VALID);
    EXPECT_EQ(cyc_ramview_exit_flag, 0);
    // A change withdraws it and raises the exit flag.
    cyc_bus_write_dma(0x030B, 0x05);
    EXPECT_EQ(cyc_ramview_state_of(0), CYC_RAMVIEW_UNKNOWN);
    EXPECT_EQ(cyc_ramview_exit_flag, 1);
    // Compared now, it is rejected, and stays so without a change.
    EXPECT_EQ(cyc_ramview_find(0x0300), -1);
    EXPECT_EQ(cyc_ramview_state_of(0), CYC_RAMVIEW_INVALID);
    uint64_t rejected = stat(CYC_RAMVIEW_REJECTED);
    EXPECT_EQ(cyc_ramview_find(0x0300), -1);
    EXPECT_EQ(stat(CYC_RAMVIEW_REJECTED), rejected);
    // Any change of a byte it covers makes it compared again.
    cyc_bus_write_dma(0x030B, 0x00);
    EXPECT_EQ(cyc_ramview_state_of(0), CYC_RAMVIEW_UNKNOWN);
    EXPECT_EQ(cyc_ramview_find(0x0300), 0);
    // Snapshots carry the states; a state load resets them.
    uint8_t saved[6];
    cyc_ramview_save_states(saved, sizeof saved);
    cyc_ramview_reset_states();
    EXPECT_EQ(cyc_ramview_state_of(0), CYC_RAMVIEW_UNKNOWN);
    EXPECT_EQ(cyc_ramview_state_of(2), CYC_RAMVIEW_UNUSABLE);
    cyc_ramview_load_states(saved, sizeof saved);
    EXPECT_EQ(cyc_ramview_state_of(0), CYC_RAMVIEW_VALID);
    // The PRG RAM view is found only while the RAM is mapped, and with
    // native code blocked it is the only kind still found.
    EXPECT_EQ(cyc_ramview_find(0x6000), 1);
    cyc_native_blocked = 1;
    EXPECT_EQ(cyc_ramview_find(0x0300), -1);
    EXPECT_EQ(cyc_ramview_find(0x6000), 1);
    cyc_native_blocked = 0;
}

TEST_F(RamViews, the_listing_names_each_view_with_its_state) {
    load(fixture_views, 6);
    run(2);
    std::string s = listing();
    EXPECT_NE(s.find("view 0 A0A0A0A0 0300-0300 1 16 1 "), std::string::npos) << s;
    EXPECT_NE(s.find("view 1 B0B0B0B0 6000-6000 1 9 1 valid\n"), std::string::npos) << s;
    EXPECT_NE(s.find("view 3 00000002 0180-0180 1 32 1 unusable\n"), std::string::npos) << s;
}

}  // namespace
