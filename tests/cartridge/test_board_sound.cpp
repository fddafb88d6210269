// The Sunsoft 5B and the Datach reader heard and read through their boards
// on the whole machine: the fixture ROMs of sound_roms/ drive the chips
// through the board registers, and the tests listen to the mixed output or
// read what the program stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "machine/ppu_rom_harness.h"

namespace {

constexpr int RATE = 48000;

void start(const char *rom) {
    std::string why;
    ASSERT_TRUE(harness_load(rom, &why)) << why;
    harness_power_on(0);
    ASSERT_TRUE(cyc_machine_audio_enable(RATE));
}

// The samples of the next `frames` frames.
std::vector<int16_t> listen(int frames) {
    std::vector<int16_t> all;
    int16_t buf[4096];
    for (int f = 0; f < frames; f++) {
        cyc_machine_run_frame();
        for (size_t n; (n = cyc_machine_audio_read(buf, 4096)) != 0;)
            all.insert(all.end(), buf, buf + n);
    }
    return all;
}

// The frequency of a square-ish wave from its rising crossings of the
// midpoint, interpolated between samples.
double frequency(const std::vector<int16_t> &s) {
    const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
    const double mid = (*lo + *hi) / 2.0;
    double first = -1, last = -1;
    int rises = 0;
    for (size_t i = 1; i < s.size(); i++) {
        if (s[i - 1] < mid && s[i] >= mid) {
            const double t = (double)(i - 1) + (mid - s[i - 1]) / (double)(s[i] - s[i - 1]);
            if (first < 0) first = t;
            last = t;
            rises++;
        }
    }
    if (rises < 2) return 0;
    return (rises - 1) * RATE / (last - first);
}

int peak_to_peak(const std::vector<int16_t> &s) {
    const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
    return *hi - *lo;
}

TEST(BoardSound, sunsoft_5b_tone_and_envelope) {
    start(S5B_TONES_ROM);
    listen(14);  // the tone starts at frame 10
    const double f = frequency(listen(20));
    EXPECT_NEAR(f, 1789772.667 / 32 / 254, 0.01 * 220.2);
    // The envelope starts at frame 40, after a volume step whose ring fades
    // in two frames. The level then rises for 0.2 s (about twelve frames)
    // and falls again, 1.5 dB a step: the loudness of each frame climbs to
    // one top and goes down from it.
    listen(9);
    std::vector<int> pp;
    for (int i = 0; i < 22; i++) pp.push_back(peak_to_peak(listen(1)));
    const size_t top = (size_t)(std::max_element(pp.begin(), pp.end()) - pp.begin());
    EXPECT_GT(top, 8u);
    EXPECT_LT(top, 14u);
    for (size_t i = 1; i < pp.size(); i++) {
        if (i <= top)
            EXPECT_GT(pp[i], pp[i - 1]) << "rising at " << i;
        else
            EXPECT_LT(pp[i], pp[i - 1]) << "falling at " << i;
    }
    EXPECT_GT(pp[top], 50 * pp.front());
    EXPECT_GT(pp[top], 50 * pp.back());
    listen(40);  // frame 100 on: volume 0
    EXPECT_LT(peak_to_peak(listen(5)), 50);
}

// The program samples bit 3 of $6000 in the middle of each module.
TEST(BoardSound, datach_reader_shows_the_barcode_to_the_program) {
    std::string why;
    ASSERT_TRUE(harness_load(DATACH_BARCODE_ROM, &why)) << why;
    harness_power_on(0);
    harness_frames(3);
    ASSERT_EQ(cyc_bus.ram[0x2FF], 0);
    const char *code = "4901234567894";
    ASSERT_TRUE(cyc_machine_datach_barcode(code, 1000));
    harness_frames(8);
    ASSERT_EQ(cyc_bus.ram[0x2FF], 1);
    cyc_board_datach_barcode expect{};
    ASSERT_TRUE(cyc_board_datach_barcode_encode(&expect, code, 1000, 0));
    ASSERT_EQ(expect.length, 160u);
    for (int i = 0; i < 160; i++)
        EXPECT_EQ(cyc_bus.ram[0x300 + i], expect.bits[i] ? 8 : 0) << "module " << i;
    EXPECT_FALSE(cyc_machine_datach_barcode("4901234567895", 1000)) << "a wrong check digit";
}

}  // namespace
