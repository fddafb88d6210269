// The native dispatcher on the game's board: hand-written translated
// functions and tables over the MMC3 fixture of 512 KB (native_mmc3.s), with
// the game's page numbers. A board write under the PC that keeps the mapping
// lets the chain go on; the straddle at $9FFF follows R7; the fixed bank's
// straddle at $CFFF always holds; the other PRG mode moves every page to a
// window without a record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cartridge/cart_fixture.h"
#include "native/native_fixture.h"

namespace {

// Page 113 at $9000, quarter 0: $9000 INC $10, $9002 LDA #7, $9004 STA $8000,
// $9007 RTS.
void gen_page113_9000() {
    native_calls.push_back({113, cyc_cpu.pc});
    const uint16_t base = 0x9000;
    switch (cyc_cpu.pc) {
        case 0x9000:
            goto at_9000;
        case 0x9002:
            goto at_9002;
        case 0x9004:
            goto at_9004;
        case 0x9007:
            goto at_9007;
        default:
            return;
    }
at_9000:
    if (!native_begin(113, base, 0x9000)) return;
    native_inc_zp(113, base, 0x9000);
at_9002:
    if (!native_begin(113, base, 0x9002)) return;
    native_immediate(113, base, 0x9002, CYC_OP_LDA);
at_9004:
    if (!native_begin(113, base, 0x9004)) return;
    native_sta_abs(113, base, 0x9004);
    cyc_cpu.pc = 0x9007;  // a write to the board: leave
    return;
at_9007:
    if (!native_begin(113, base, 0x9007)) return;
    cyc_cpu.pc = native_rts(113, base, 0x9007);
}

// Page 124 at $C000, quarter 3: $CFFF LDA #$03, its operand at $D000.
void gen_page124_cc00() {
    native_calls.push_back({124, cyc_cpu.pc});
    if (cyc_cpu.pc != 0xCFFF) return;
    if (!native_begin(124, 0xC000, 0xCFFF)) return;
    native_immediate(124, 0xC000, 0xCFFF, CYC_OP_LDA);
    cyc_cpu.pc = 0xD001;
}

struct mmc3_tables {
    cyc_native_block page112, page113, page124;
    cyc_native_page_table pages;
    cyc_native_straddle straddle;
};

void build(mmc3_tables &t) {
    memset(&t, 0, sizeof t);
    for (uint32_t o : {0x000u, 0x002u, 0x003u, 0x400u, 0x401u}) native_set_bit(t.page112, o);
    t.page112.slots[0] = gen_routine_8000<112>;
    t.page112.slots[1] = gen_routine_8400<112>;
    for (uint32_t o : {0x000u, 0x002u, 0x004u, 0x007u, 0xFFFu}) native_set_bit(t.page113, o);
    t.page113.slots[0] = gen_page113_9000;
    t.page113.slots[3] = gen_straddling_jmp<113, 0x9000>;
    native_set_bit(t.page124, 0xFFF);
    t.page124.slots[3] = gen_page124_cc00;
    t.pages[112][0] = {t.page112.entry_bits, t.page112.slots};
    t.pages[113][1] = {t.page113.entry_bits, t.page113.slots};
    t.pages[124][4] = {t.page124.entry_bits, t.page124.slots};
    t.straddle[113][1][1] = {
        114 * 0x1000, 2, 1, {native_prg[114 * 0x1000], native_prg[114 * 0x1000 + 1]}};
    t.straddle[124][4][1] = {125 * 0x1000, 1, 1, {native_prg[125 * 0x1000], 0}};
}

class NativeMmc3Test : public ::testing::Test {
protected:
    mmc3_tables tables;

    void SetUp() override {
        std::string why;
        ASSERT_TRUE(harness_load(NATIVE_MMC3_ROM, &why)) << "the MMC3 fixture does not load: " << why;
        native_prg = cyc_cart_medium.prg;
        build(tables);
        cyc_native_tables set = {tables.pages, tables.straddle};
        char msg[256];
        ASSERT_TRUE(cyc_native_install_tables(&set, msg, sizeof msg)) << msg;
        harness_power_on(0);
        cyc_native_enabled = 1;
        cyc_hooks_enabled = 0;
        native_calls.clear();
        native_stop_in_first = false;
        // Every case below starts from this mapping: a board that no longer
        // switches banks fails here rather than in each case's details.
        set_bank(6, 56);
        ASSERT_EQ(cyc_bus_prg_page(0x8000), 112) << "the MMC3 board did not map bank 56 at $8000";
    }

    void TearDown() override {
        char msg[256];
        cyc_native_install_tables(nullptr, msg, sizeof msg);
        test_cart_unload();
    }

    // MMC3: bank select (register number), then bank data.
    void set_bank(uint8_t reg, uint8_t bank) {
        cyc_cart_write(0x8000, reg);
        cyc_cart_write(0x8001, bank);
    }

    void at(uint16_t pc) {
        cyc_cpu.pc = pc;
        cyc_cpu.s = 0xFD;
        cyc_cpu.reset_pending = cyc_cpu.reset_requested = 0;
    }
};

TEST_F(NativeMmc3Test, a_board_write_that_keeps_the_mapping_lets_the_chain_go_on) {
    set_bank(6, 56);
    at(0x8000);
    cyc_bus.ram[0x1FE] = 0x33;  // where the RTS at $9007 returns
    cyc_bus.ram[0x1FF] = 0xE0;
    cyc_cpu.s = 0xFD;
    cyc_native_dispatch();
    // $9004 wrote the bank-select register and left; page 113 is still at
    // $9000, so the dispatcher called its function again at $9007.
    EXPECT_EQ(native_pages_called(), (std::vector<int>{112, 112, 113, 113}));
    EXPECT_EQ(native_calls[3].pc, 0x9007);
    EXPECT_EQ(cyc_cpu.pc, 0xE034);
}

TEST_F(NativeMmc3Test, straddle_at_9fff_runs_natively_only_while_r7_maps_page_114) {
    set_bank(6, 56);
    const uint16_t done = uint16_t(native_prg[114 * 0x1000 + 1] << 8 | native_prg[114 * 0x1000]);
    const uint16_t other = uint16_t(native_prg[116 * 0x1000 + 1] << 8 | native_prg[116 * 0x1000]);
    set_bank(7, 57);
    EXPECT_TRUE(cyc_native_has_entry(0x9FFF));
    at(0x9FFF);
    cyc_machine_step();
    EXPECT_EQ(native_pages_called(), (std::vector<int>{113}));
    EXPECT_EQ(cyc_cpu.pc, done);

    native_calls.clear();
    set_bank(7, 58);
    EXPECT_FALSE(cyc_native_has_entry(0x9FFF));
    at(0x9FFF);
    cyc_machine_step();
    EXPECT_TRUE(native_calls.empty());
    EXPECT_EQ(cyc_cpu.pc, other);  // the interpreter read page 116's bytes
}

TEST_F(NativeMmc3Test, fixed_bank_straddle_at_cfff_takes_its_operand_from_d000) {
    at(0xCFFF);
    cyc_native_dispatch();
    EXPECT_EQ(native_pages_called(), (std::vector<int>{124}));
    EXPECT_EQ(cyc_cpu.a, 0x03);
    EXPECT_EQ(cyc_cpu.pc, 0xD001);
}

TEST_F(NativeMmc3Test, the_other_prg_mode_moves_pages_to_windows_without_records) {
    set_bank(6, 56);
    ASSERT_TRUE(cyc_native_has_entry(0x8000));
    ASSERT_TRUE(cyc_native_has_entry(0xCFFF));
    // Bank select bit 6: R6 at $C000, the second-last bank at $8000.
    cyc_cart_write(0x8000, 0x46);
    EXPECT_EQ(cyc_bus_prg_page(0xC000), 112);
    EXPECT_EQ(cyc_bus_prg_page(0x8000), 124);
    EXPECT_FALSE(cyc_native_has_entry(0xC000));
    EXPECT_FALSE(cyc_native_has_entry(0x8FFF));
    at(0xC000);
    cyc_machine_step();
    EXPECT_TRUE(native_calls.empty());
    EXPECT_EQ(cyc_cpu.pc, 0xC002);  // LDA #$21 on the interpreter
    EXPECT_EQ(cyc_cpu.a, 0x21);
}

TEST_F(NativeMmc3Test, frames_run_the_same_natively_and_on_the_interpreter_only) {
    native_run_outcome interp = native_run_frames(false, 4);
    EXPECT_TRUE(native_calls.empty());
    native_run_outcome native = native_run_frames(true, 4);
    EXPECT_GT(native.native_cycles, 0u);
    int straddles = 0;
    for (const native_call &c : native_calls) straddles += c.pc == 0x9FFF;
    EXPECT_GT(straddles, 0);

    native_expect_same_run(native, interp);
    EXPECT_GT(native.ram[0x20], 1);  // NMIs came
}

}  // namespace
