// The VRC7 board's FM glue: the core made by every reset, the register
// port, the sample clock, silence, and the state glue.
#include <gtest/gtest.h>

#include <vector>

#include "cart_fixture.h"
#include "cartridge/opll.h"

namespace {

const uint8_t prg[16384] = {};

void load_vrc7(int submapper = 0) {
    test_cart_image img;
    img.prg = prg;
    img.prg_size = sizeof prg;
    img.mapper = 85;
    img.submapper = submapper;
    test_cart_load(img);
}

void fm(uint8_t reg, uint8_t value) {
    cyc_board_vrc7_audio_write(0x9010, reg);
    cyc_board_vrc7_audio_write(0x9030, value);
}

// Channel 0 plays instrument 3 (set 1) at f-number $120, block 4.
void play_note() {
    fm(0x30, 0x30);
    fm(0x10, 0x20);
    fm(0x20, 0x19);
}

// The FM samples of `count` sample periods of the sample clock.
std::vector<int16_t> samples(int count) {
    std::vector<int16_t> out;
    while ((int)out.size() < count) {
        uint64_t before = cyc_cart.vrc7.vrc7_phase;
        cyc_board_vrc7_audio_tick();
        if (cyc_cart.vrc7.vrc7_phase < before) out.push_back(cyc_cart.vrc7.vrc7_output);
    }
    return out;
}

TEST(Vrc7Audio, EveryResetMakesACoreOnlyForTheVrc7) {
    load_vrc7();
    EXPECT_TRUE(cyc_board_vrc7_has_core());
    EXPECT_EQ(cyc_board_vrc7_audio_state_size(), OPLL_STATE_SIZE);
    test_cart_image img;
    img.prg = prg;
    img.prg_size = sizeof prg;
    test_cart_load(img);
    EXPECT_FALSE(cyc_board_vrc7_has_core());
    EXPECT_EQ(cyc_board_vrc7_audio_state_size(), 0u);
    test_cart_unload();
}

TEST(Vrc7Audio, RegisterPortDropsRegistersTheChipLacks) {
    load_vrc7();
    fm(0x10, 0x55);
    fm(0x0F, 0x04);
    fm(0x08, 0x77);
    fm(0x1A, 0x33);  // 22-31: dropped before the core could fold it
    EXPECT_EQ(cyc_cart.vrc7.vrc7_regs[0x10], 0x55);
    EXPECT_EQ(cyc_cart.vrc7.vrc7_regs[0x0F], 0x04);
    EXPECT_EQ(cyc_cart.vrc7.vrc7_regs[0x08], 0);
    EXPECT_EQ(cyc_cart.vrc7.vrc7_regs[0x1A], 0);
    EXPECT_EQ(cyc_cart.vrc7.vrc7_address, 0x1A);
    opll_core core{};
    cyc_board_vrc7_audio_save(&core);
    EXPECT_EQ(core.reg[0x10], 0x55);
    EXPECT_EQ(core.test_flag, 0x04);
    EXPECT_EQ(core.reg[0x08], 0);

    // Silenced by $E000 bit 6, the port takes nothing.
    cyc_cart.ctrl = 0x40;
    fm(0x11, 0x66);
    EXPECT_EQ(cyc_cart.vrc7.vrc7_regs[0x11], 0);
    test_cart_unload();
}

TEST(Vrc7Audio, SampleClockAndSilence) {
    load_vrc7();
    play_note();
    // 49,715.9 samples a second of 1,789,772.7 CPU cycles: 36 or 37 apart.
    uint64_t cycles = 0;
    int made = 0;
    for (; made < 1000; cycles++) {
        uint64_t before = cyc_cart.vrc7.vrc7_phase;
        cyc_board_vrc7_audio_tick();
        if (cyc_cart.vrc7.vrc7_phase < before) made++;
    }
    EXPECT_NEAR((double)cycles, 1000 * 1417500000.0 / 39374995, 1.0);
    std::vector<int16_t> s = samples(2000);
    int loud = 0;
    for (int16_t v : s) loud += std::abs(v) > 500;
    EXPECT_GT(loud, 500);

    fm(0x0F, 0x04);  // test bit 2: silence
    for (int16_t v : samples(200)) EXPECT_EQ(v, 0);
    fm(0x0F, 0x00);
    samples(10);
    EXPECT_NE(cyc_cart.vrc7.vrc7_output, 0);
    cyc_cart.ctrl = 0x40;
    for (int16_t v : samples(200)) EXPECT_EQ(v, 0);
    test_cart_unload();
}

TEST(Vrc7Audio, SubmapperOneMakesNoSound) {
    load_vrc7(1);
    play_note();
    for (int i = 0; i < 10000; i++) cyc_board_vrc7_audio_tick();
    EXPECT_EQ(cyc_cart.vrc7.vrc7_phase, 0u);
    EXPECT_EQ(cyc_cart.vrc7.vrc7_output, 0);
    test_cart_unload();
}

// A snapshot of the core taken before a board reset (which frees the core
// and makes another) and restored after it plays on as if never stopped.
TEST(Vrc7Audio, CoreSnapshotSurvivesABoardReset) {
    load_vrc7();
    play_note();
    fm(0x31, 0xE0);  // a second channel with vibrato (instrument 14)
    fm(0x11, 0x80);
    fm(0x21, 0x1B);
    samples(3000);
    std::vector<uint8_t> core(cyc_board_vrc7_audio_state_size());
    cyc_board_vrc7_audio_save(core.data());
    cyc_board_vrc7_audio block = cyc_cart.vrc7;
    std::vector<int16_t> reference = samples(10000);

    cyc_cart_reset();
    cyc_cart.vrc7 = block;
    cyc_board_vrc7_audio_restore(core.data());
    EXPECT_EQ(samples(10000), reference);
    test_cart_unload();
}

// After a state load the core follows from the registers alone: two loads
// of one state play the same.
TEST(Vrc7Audio, RebuildFromTheRegisterMirrorIsRepeatable) {
    load_vrc7();
    play_note();
    fm(0x31, 0xE0);
    fm(0x11, 0x80);
    fm(0x21, 0x1B);
    samples(3000);
    cyc_board_vrc7_audio saved = cyc_cart.vrc7;
    cyc_cart.vrc7 = saved;
    cyc_board_vrc7_audio_rebuild();
    EXPECT_EQ(0, memcmp(&cyc_cart.vrc7, &saved, sizeof saved));
    std::vector<int16_t> first = samples(10000);
    cyc_cart.vrc7 = saved;
    cyc_board_vrc7_audio_rebuild();
    EXPECT_EQ(samples(10000), first);
    int loud = 0;
    for (int16_t v : first) loud += std::abs(v) > 500;
    EXPECT_GT(loud, 1000);
    test_cart_unload();
}

TEST(Vrc7AudioDeathTest, FailedCoreAllocationEndsTheProgram) {
    EXPECT_EXIT(
        {
            cyc_board_vrc7_core_alloc = [](uint32_t, uint32_t) -> opll_core * { return nullptr; };
            load_vrc7();
        },
        testing::ExitedWithCode(1), "^Unable to allocate VRC7 sound core\n$");
}

}  // namespace
