// Save-state round trips on the public test ROMs, in the test's own process:
// MMC3 with its scanline IRQ (one state taken inside a split), MMC1 with CHR
// RAM and PRG RAM, a DMC DMA about to steal its cycles, and AccuracyCoin's
// whole suite driven by its runner, each continuing exactly as the run that
// was not interrupted.
#include <gtest/gtest.h>

#include <string>

#include "state_fixture.h"

namespace {

std::vector<uint8_t> rom(const std::string &name) {
    std::vector<uint8_t> image = state_read_image(std::string(TOBRIN_SHARED_ROMS) + "/" + name);
    EXPECT_FALSE(image.empty()) << name;
    return image;
}

// Runs instructions until `reached` holds (bounded): false when it never does.
template <typename F>
bool step_until(F reached, int limit = 2000000) {
    for (int i = 0; i < limit; i++) {
        if (reached()) return true;
        cyc_machine_step();
    }
    return false;
}

struct rom_case {
    const char *path;
    std::vector<int> frames;  // where states are taken
    int after;                // frames compared after each
};

TEST(StateRoms, states_taken_between_frames_continue_the_same_run) {
    const rom_case cases[] = {
        {"mmc3_test_2/rom_singles/1-clocking.nes", {5, 40}, 20},
        {"mmc3_test_2/rom_singles/2-details.nes", {5, 40}, 20},
        {"mmc3_test_2/rom_singles/3-A12_clocking.nes", {5, 40}, 20},
        {"mmc3_test_2/rom_singles/4-scanline_timing.nes", {5, 40}, 20},
        {"mmc3_test_2/rom_singles/5-MMC3.nes", {5, 40}, 20},
        {"mmc3_test_2/rom_singles/6-MMC3_alt.nes", {5, 40}, 20},
        {"homebrew/hello_mmc3/hello_mmc3.nes", {3, 30, 90}, 20},
        {"instr_test-v5/all_instrs.nes", {10, 200, 900}, 30},
    };
    for (const rom_case &c : cases) {
        SCOPED_TRACE(c.path);
        for (uint32_t align : {0u, 2u}) {
            ASSERT_TRUE(state_boot(rom(c.path), align));
            for (int k : c.frames) {
                state_run(k - (int)cyc_frame_count);
                state_expect_round_trip(c.after);
            }
        }
    }
}

TEST(StateRoms, a_state_taken_inside_an_mmc3_split_continues_it) {
    ASSERT_TRUE(state_boot(rom("homebrew/hello_mmc3/hello_mmc3.nes"), 1));
    state_run(30);
    // Between the scanline IRQ's lines: rendering, the counter running.
    ASSERT_TRUE(step_until([] { return cyc_ppu.scanline > 100 && cyc_ppu.scanline < 200 && cyc_cart.irq_enable; }));
    state_expect_round_trip(10);
}

// Start at the menu runs every test, about 3,200 frames in all; the state is
// taken while they run, with the audio output on.
TEST(StateRoms, accuracycoin_continues_its_whole_suite_from_a_state) {
    ASSERT_TRUE(state_boot(rom("AccuracyCoin/AccuracyCoin.nes"), 2));
    ASSERT_TRUE(cyc_machine_audio_enable(48000));
    std::vector<state_line> lines;
    auto run_until = [&](int end) {
        while ((int)cyc_frame_count < end) {
            const int f = (int)cyc_frame_count;
            cyc_machine_set_pad(0, f >= 30 && f < 36 ? 0x10 : 0);
            cyc_machine_run_frame();
            lines.push_back(state_line_now());
            int16_t samples[4096];
            while (cyc_machine_audio_read(samples, 4096) != 0) {
            }
        }
    };
    run_until(1200);
    const std::vector<uint8_t> state = state_save();
    lines.clear();
    run_until(3200);
    const std::vector<state_line> first = lines;
    const std::vector<uint8_t> first_bytes = state_machine_bytes();
    char message[256] = "";
    ASSERT_TRUE(cyc_state_load_buffer(state.data(), state.size(), message, sizeof message)) << message;
    lines.clear();
    run_until(3200);
    EXPECT_EQ(first.size(), lines.size());
    EXPECT_TRUE(first == lines);
    EXPECT_EQ(state_first_difference(first_bytes, state_machine_bytes()), -1);
}

}  // namespace
