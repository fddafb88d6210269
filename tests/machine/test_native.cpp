// The native dispatcher over the UxROM fixture with hand-written translated
// functions: the table check, the entry test and its order, chaining from
// function to function, the ways out of the dispatch loop, the fetches the
// functions make, and the machine step's native path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cartridge/cart_fixture.h"
#include "native/native_fixture.h"
#include "text_capture.h"

namespace {

class NativeTest : public ::testing::Test {
protected:
    native_fixture_tables tables;

    void SetUp() override {
        std::string why;
        ASSERT_TRUE(harness_load(NATIVE_ROM, &why)) << why;
        native_prg = cyc_cart_medium.prg;
        native_fixture_build(tables);
        char msg[256];
        ASSERT_TRUE(cyc_native_install_tables(&tables.set, msg, sizeof msg)) << msg;
        harness_power_on(0);
        cyc_native_enabled = 1;
        cyc_hooks_enabled = 0;
        cyc_hook_exit_flag = 0;
        cyc_hook_declined_pc = -1;
        native_calls.clear();
        native_stop_in_first = false;
    }

    void TearDown() override {
        char msg[256];
        cyc_native_install_tables(nullptr, msg, sizeof msg);
        test_cart_unload();
    }

    // Maps a 16 KB bank at $8000 through the board, as the game does.
    void select_bank(uint8_t bank) { cyc_cart_write(0x8000, bank); }

    // The CPU ready at pc with batching off, as the machine step leaves it.
    void at(uint16_t pc) {
        cyc_cpu.pc = pc;
        cyc_cpu.s = 0xFD;
        cyc_cpu.reset_pending = 0;
        cyc_cpu.reset_requested = 0;
    }
};

TEST(NativeTables, check_refuses_a_straddle_out_of_window_7_and_a_bitmap_without_slots) {
    static cyc_native_block block;
    static cyc_native_page_table pages;
    static cyc_native_straddle straddle;
    block.entry_bits[0x1FF] = 0x80;  // offset $FFF
    block.slots[3] = gen_broken;
    pages[31][7] = {block.entry_bits, block.slots};
    straddle[31][7][1] = {0, 1, 1, {0x12, 0}};
    cyc_native_tables set = {pages, straddle};
    char msg[256] = "";
    EXPECT_FALSE(cyc_native_tables_check(&set, msg, sizeof msg));
    EXPECT_NE(std::string(msg).find("$FFFF"), std::string::npos) << msg;

    // Installing refuses it too and keeps the set in use.
    EXPECT_FALSE(cyc_native_install_tables(&set, msg, sizeof msg));
    EXPECT_FALSE(cyc_native_has_entry(0xFFFF));

    // The same instruction one window lower is a straddle like any other.
    straddle[31][7][1] = {};
    pages[31][7] = {};
    pages[31][6] = {block.entry_bits, block.slots};
    straddle[31][6][1] = {0, 1, 1, {0x12, 0}};
    EXPECT_TRUE(cyc_native_tables_check(&set, msg, sizeof msg)) << msg;

    pages[31][6] = {block.entry_bits, nullptr};
    EXPECT_FALSE(cyc_native_tables_check(&set, msg, sizeof msg));
    EXPECT_TRUE(cyc_native_tables_check(&cyc_native_no_tables, msg, sizeof msg)) << msg;
}

TEST_F(NativeTest, entry_test_follows_the_mapping_the_bitmap_and_the_straddle_rule) {
    struct row {
        const char *what;
        uint8_t bank;
        uint16_t pc;
        bool entry;
    };
    const row rows[] = {
        {"instruction start in page 4", 1, 0x8000, true},
        {"operand byte of LDA #$11", 1, 0x8001, false},
        {"start in quarter 1", 1, 0x8401, true},
        {"start in page 5 at its window", 1, 0x900C, true},
        {"bit set, quarter without a function", 1, 0x8800, true},
        {"page 4's offsets in bank 3 (page 12)", 3, 0x8000, false},
        {"below $8000", 1, 0x0000, false},
        {"PRG RAM window", 1, 0x6000, false},
        {"fixed bank, not translated", 1, 0xC002, false},
        {"$BFFF of page 27, page 28 at $C000", 6, 0xBFFF, true},
        {"$BFFF of page 11, page 28 at $C000", 2, 0xBFFF, false},
    };
    for (const row &r : rows) {
        select_bank(r.bank);
        EXPECT_EQ(cyc_native_has_entry(r.pc), r.entry) << r.what;
    }
}

TEST_F(NativeTest,
       entry_test_refuses_ram_open_bus_other_windows_pages_past_127_and_outer_bank_changes) {
    select_bank(1);
    ASSERT_TRUE(cyc_native_has_entry(0x8000));
    uint32_t saved = cyc_cart.prg_off[0];
    cyc_cart.prg_off[0] = 0x80000000u;  // PRG RAM
    EXPECT_FALSE(cyc_native_has_entry(0x8000));
    cyc_cart.prg_off[0] = 0x40000000u;  // open bus
    EXPECT_FALSE(cyc_native_has_entry(0x8000));
    cyc_cart.prg_off[0] = 130 * 0x1000;  // a page of an image above 512 KB
    uint32_t offset = 0;
    EXPECT_EQ(cyc_native_lookup(0x8000, &offset), nullptr);
    EXPECT_FALSE(cyc_native_has_entry(0x8000));
    cyc_cart.prg_off[0] = saved;
    // Page 4 seen at $A000 has no record there.
    cyc_cart.prg_off[2] = 4 * 0x1000;
    EXPECT_FALSE(cyc_native_has_entry(0xA000));
    EXPECT_NE(cyc_native_lookup(0x8003, &offset), nullptr);
    EXPECT_EQ(offset, 3u);

    // An MMC1 board above 256 KB whose CHR banks disagree on the outer bank.
    cyc_cart_record keep = cyc_cart;
    cyc_cart.mapper = 1;
    cyc_cart_bind();
    cyc_cart.prg_pages = 128;
    cyc_cart.ctrl = 0x10;
    cyc_cart.chr0 = 0x00;
    cyc_cart.chr1 = 0x10;
    EXPECT_FALSE(cyc_native_has_entry(0x8000));
    cyc_native_dispatch();
    EXPECT_TRUE(native_calls.empty());
    cyc_cart = keep;
    cyc_cart_bind();
}

TEST_F(NativeTest, dispatch_chains_across_quarters_and_pages_until_a_pc_without_translation) {
    select_bank(1);
    at(0x8000);
    uint8_t x = cyc_cpu.x, y = cyc_cpu.y, ram10 = cyc_bus.ram[0x10];
    cyc_native_dispatch();
    // One call: quarter 0 and 1 of page 4, then page 5, whose store switched
    // bank 3 in under the PC; page 13 has no record, so the loop ends there.
    EXPECT_EQ(native_pages_called(), (std::vector<int>{4, 4, 5}));
    EXPECT_EQ(native_calls[1].pc, 0x8400);
    EXPECT_EQ(native_calls[2].pc, 0x9000);
    EXPECT_EQ(cyc_cpu.pc, 0x9007);
    EXPECT_EQ(cyc_cpu.a, 3);
    EXPECT_EQ(cyc_cpu.x, uint8_t(x + 1));
    EXPECT_EQ(cyc_cpu.y, uint8_t(y + 1));
    EXPECT_EQ(cyc_bus.ram[0x10], uint8_t(ram10 + 1));
    EXPECT_EQ(cyc_bus_prg_page(0x9007), 13);
}

TEST_F(NativeTest, dispatch_returns_on_stop_hook_exit_and_halt) {
    select_bank(1);

    // STOP already set: nothing is called and the PC stays.
    at(0x8000);
    cyc_stop_flag = 1;
    cyc_native_dispatch();
    EXPECT_TRUE(native_calls.empty());
    EXPECT_EQ(cyc_cpu.pc, 0x8000);
    cyc_stop_flag = 0;

    // STOP raised during a function: the next quarter's function is not called.
    native_stop_in_first = true;
    cyc_native_dispatch();
    EXPECT_EQ(native_pages_called(), (std::vector<int>{4}));
    EXPECT_EQ(cyc_cpu.pc, 0x8400);
    cyc_stop_flag = 0;
    native_stop_in_first = false;

    // A hook exit at $8400: the function leaves before the INY, the loop ends.
    native_calls.clear();
    cyc_hooks_enabled = 1;
    at(0x8000);
    uint8_t y = cyc_cpu.y;
    cyc_native_dispatch();
    EXPECT_EQ(native_pages_called(), (std::vector<int>{4, 4}));
    EXPECT_EQ(cyc_cpu.pc, 0x8400);
    EXPECT_EQ(cyc_hook_exit_flag, 1);
    EXPECT_EQ(cyc_cpu.y, y);
    // While the flag is up nothing runs.
    native_calls.clear();
    cyc_native_dispatch();
    EXPECT_TRUE(native_calls.empty());
    // Declined by its plug-ins: the site's instruction runs once, and the mark is gone.
    cyc_hook_exit_flag = 0;
    cyc_hook_declined_pc = 0x8400;
    cyc_native_dispatch();
    EXPECT_EQ(cyc_cpu.y, uint8_t(y + 1));
    EXPECT_EQ(cyc_hook_declined_pc, -1);
    EXPECT_EQ(cyc_cpu.pc, 0x9007);
    cyc_hooks_enabled = 0;

    // The JAM at $900D halts the CPU: the loop ends and calls nothing more.
    select_bank(1);
    native_calls.clear();
    at(0x900D);
    cyc_native_dispatch();
    EXPECT_EQ(native_pages_called(), (std::vector<int>{5}));
    EXPECT_EQ(cyc_cpu.halted, 1);
    EXPECT_EQ(cyc_cpu.pc, 0x900D);
    cyc_native_dispatch();
    EXPECT_EQ(native_calls.size(), 1u);
}

TEST_F(NativeTest, a_set_bit_in_a_quarter_without_a_function_runs_nothing) {
    select_bank(1);
    at(0x8800);
    uint64_t cycles = cyc_machine_cycles();
    cyc_native_dispatch();
    EXPECT_TRUE(native_calls.empty());
    EXPECT_EQ(cyc_machine_cycles(), cycles);
}

TEST_F(NativeTest, straddling_jmp_runs_natively_only_while_the_next_window_maps_the_next_page) {
    uint16_t done = uint16_t(native_prg[28 * 0x1000 + 1] << 8 | native_prg[28 * 0x1000]);
    select_bank(6);
    at(0xBFFF);
    cyc_native_dispatch();
    EXPECT_EQ(native_pages_called(), (std::vector<int>{27}));
    EXPECT_EQ(cyc_cpu.pc, done);

    // Bank 2 holds the same JMP at $BFFF, but $C000 follows page 28, not 12:
    // the interpreter runs it with the bytes actually mapped.
    native_calls.clear();
    select_bank(2);
    at(0xBFFF);
    cyc_native_dispatch();
    EXPECT_TRUE(native_calls.empty());
    EXPECT_EQ(cyc_cpu.pc, 0xBFFF);
    cyc_machine_step();
    EXPECT_TRUE(native_calls.empty());
    EXPECT_EQ(cyc_cpu.pc, done);
}

TEST_F(NativeTest, opcode_fetch_reports_a_pending_interrupt_and_the_function_takes_it) {
    select_bank(1);
    at(0x8000);
    cyc_cpu.nmi_pending = 1;
    uint8_t a = cyc_cpu.a;
    cyc_native_dispatch();
    EXPECT_EQ(native_pages_called(), (std::vector<int>{4}));
    EXPECT_EQ(cyc_cpu.a, a);  // the LDA did not run
    uint16_t nmi = uint16_t(native_prg[31 * 0x1000 + 0xFFB] << 8 | native_prg[31 * 0x1000 + 0xFFA]);
    EXPECT_EQ(cyc_cpu.pc, nmi);
    EXPECT_EQ(cyc_bus.ram[0x1FD], 0x80);  // return address $8000
    EXPECT_EQ(cyc_bus.ram[0x1FC], 0x00);
    EXPECT_EQ(cyc_cpu.nmi_pending, 0);
}

TEST_F(NativeTest, batched_fetches_take_budget_cycles_without_the_bus_or_a_poll) {
    select_bank(1);
    cyc_cpu_fast_state &f = cyc_cpu_fast;
    f.ram = cyc_bus.ram;
    f.enabled = 1;
    f.budget = 2;
    cyc_cpu.nmi_pending = 1;
    uint64_t bus_cycles = cyc_bus.cycles;
    EXPECT_FALSE(cyc_native_opcode_fetch(0x8000, 0xA9));
    EXPECT_EQ(f.last_kind, CYC_KIND_OPCODE);
    EXPECT_EQ(f.last_addr, 0x8000);
    EXPECT_EQ(f.last_value, 0xA9);
    EXPECT_EQ(cyc_native_operand_fetch(0x8001, 0x11, CYC_CYCLE_POLL | CYC_CYCLE_LAST), 0x11);
    EXPECT_EQ(f.last_kind, CYC_KIND_READ);
    EXPECT_EQ(f.last_addr, 0x8001);
    EXPECT_EQ(f.taken, 2u);
    EXPECT_EQ(cyc_bus.cycles, bus_cycles);
    EXPECT_EQ(cyc_machine_cycles(), bus_cycles + 2);
    // The budget is spent (no new one is granted while the NMI waits): the
    // next fetch takes the bus, which applies the batched cycles first.
    EXPECT_TRUE(cyc_native_opcode_fetch(0x8002, 0xE8));
    EXPECT_EQ(cyc_bus.cycles, bus_cycles + 3);
    EXPECT_EQ(cyc_bus.data_bus, 0xE8);
    cyc_bus_fast_disable();
}

TEST_F(NativeTest, fetches_make_the_interpreters_bus_cycles) {
    // The same instructions once translated and once interpreted, traced:
    // equal lines and equal trace hashes.
    auto run = [&](bool native) {
        harness_power_on(0);
        select_bank(1);
        at(0x8000);
        cyc_native_enabled = native;
        cyc_trace_enabled = 1;
        std::string text = capture_text([&](FILE *f) {
            cyc_trace_file = f;
            cyc_machine_step();  // natively: up to the store; else LDA #$11
            while (cyc_cpu.pc != 0x9007) cyc_machine_step();
            cyc_trace_file = nullptr;
        });
        cyc_trace_enabled = 0;
        return std::make_pair(text, cyc_trace_hash);
    };
    auto interpreted = run(false);
    EXPECT_TRUE(native_calls.empty());
    auto translated = run(true);
    EXPECT_EQ(native_pages_called(), (std::vector<int>{4, 4, 5}));
    EXPECT_EQ(translated.first, interpreted.first);
    EXPECT_EQ(translated.second, interpreted.second);
    EXPECT_NE(interpreted.first.find("INSN PC=9004"), std::string::npos) << interpreted.first;
}

TEST_F(NativeTest, frames_run_the_same_natively_and_on_the_interpreter_only) {
    native_run_outcome interp = native_run_frames(false, 4);
    EXPECT_TRUE(native_calls.empty());
    EXPECT_EQ(interp.native_cycles, 0u);
    native_run_outcome native = native_run_frames(true, 4);
    EXPECT_GT(native.native_cycles, 0u);
    // Every function ran, the straddle of page 27 but never that of page 11.
    bool seen[32] = {};
    for (const native_call &c : native_calls) seen[c.page] = true;
    EXPECT_TRUE(seen[4] && seen[5] && seen[27]);
    EXPECT_FALSE(seen[11]);

    native_expect_same_run(native, interp);
    EXPECT_GT(native.ram[0x20], 1);  // NMIs came
    EXPECT_GT(native.ram[0x30], 2);  // the loop went round, both banks
}

TEST_F(NativeTest, machine_step_runs_a_whole_chain_in_one_step_and_counts_its_cycles) {
    select_bank(1);
    at(0x8000);
    cyc_stats.native_cycles = 0;
    uint64_t t0 = cyc_machine_cycles();
    cyc_machine_step();
    EXPECT_EQ(cyc_cpu.pc, 0x9007);
    EXPECT_EQ(cyc_stats.native_cycles, cyc_machine_cycles() - t0);
    // 2 + 2 + 3 (page 4, quarter 0) + 2 + 3 (quarter 1) + 5 + 2 + 4 (page 5).
    EXPECT_EQ(cyc_stats.native_cycles, 23u);
    EXPECT_EQ(cyc_cpu_fast.enabled, 0);

    // Interpreter only: one instruction per step.
    native_calls.clear();
    at(0x8000);
    select_bank(1);
    cyc_native_enabled = 0;
    cyc_machine_step();
    EXPECT_TRUE(native_calls.empty());
    EXPECT_EQ(cyc_cpu.pc, 0x8002);
    EXPECT_EQ(cyc_stats.native_cycles, 23u);
}

using NativeDeathTest = NativeTest;

TEST_F(NativeDeathTest, a_function_that_returns_without_progress_is_caught) {
    static cyc_native_block block;
    static cyc_native_page_table pages;
    static cyc_native_straddle straddle;
    block.entry_bits[0] = 1;  // $8000 of page 4, but gen_broken accepts nothing
    block.slots[0] = gen_broken;
    pages[4][0] = {block.entry_bits, block.slots};
    cyc_native_tables broken = {pages, straddle};
    char msg[256];
    ASSERT_TRUE(cyc_native_install_tables(&broken, msg, sizeof msg)) << msg;
    select_bank(1);
    at(0x8000);
    EXPECT_DEATH(cyc_native_dispatch(), "without progress");
}

}  // namespace
