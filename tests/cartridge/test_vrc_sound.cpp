// The sound fixtures (sound_roms/) on the whole machine: each plays a tone
// on its board's chip; the mixed output must carry it at the pitch the
// chip's registers give (within 1 %), and fall silent when the program
// stops it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "machine/ppu_rom_harness.h"

namespace {

constexpr int RATE = 48000;
constexpr double FRAME_SECONDS = 0.016639267339780495;

// The machine's audio from power-on through `frames` frames.
std::vector<double> play(const char *rom, int frames) {
    std::string why;
    EXPECT_TRUE(harness_load(rom, &why)) << why;
    harness_power_on(0);
    EXPECT_TRUE(cyc_machine_audio_enable(RATE));
    std::vector<double> out;
    int16_t buf[4096];
    for (int f = 0; f < frames; f++) {
        cyc_machine_run_frame();
        size_t n;
        while ((n = cyc_machine_audio_read(buf, 4096)) > 0) out.insert(out.end(), buf, buf + n);
    }
    cyc_machine_audio_enable(0);
    return out;
}

std::vector<double> span(const std::vector<double> &s, int from_frame, int to_frame) {
    size_t a = (size_t)(from_frame * FRAME_SECONDS * RATE), b = (size_t)(to_frame * FRAME_SECONDS * RATE);
    if (b > s.size()) b = s.size();
    return a < b ? std::vector<double>(s.begin() + (long)a, s.begin() + (long)b) : std::vector<double>();
}

// The pitch of a steady tone: whole periods between the first and the last
// rising crossing of its mean, the crossings placed between samples.
double pitch(const std::vector<double> &s) {
    double mean = 0;
    for (double v : s) mean += v;
    mean /= (double)s.size();
    double first = -1, last = -1;
    int periods = -1;
    for (size_t i = 1; i < s.size(); i++) {
        double a = s[i - 1] - mean, b = s[i] - mean;
        if (a < 0 && b >= 0) {
            double t = (double)(i - 1) + a / (a - b);
            if (first < 0) first = t;
            last = t;
            periods++;
        }
    }
    if (periods < 1) return 0;
    return periods / ((last - first) / RATE);
}

double rms(const std::vector<double> &s) {
    double mean = 0, sq = 0;
    for (double v : s) mean += v;
    mean /= (double)s.size();
    for (double v : s) sq += (v - mean) * (v - mean);
    return std::sqrt(sq / (double)s.size());
}

TEST(VrcNamcoSound, vrc6_pulse_then_saw) {
    const std::vector<double> s = play(VRC6_TONES_ROM, 80);
    const std::vector<double> pulse = span(s, 14, 38), saw = span(s, 44, 68), quiet = span(s, 74, 80);
    EXPECT_NEAR(pitch(pulse), 1789772.667 / 16 / 0x1AC, 261.3 * 0.01);
    EXPECT_NEAR(pitch(saw), 1789772.667 / 14 / 0x201, 249.2 * 0.01);
    EXPECT_GT(rms(pulse), 1000);
    EXPECT_GT(rms(saw), 500);
    EXPECT_LT(rms(quiet), 20);
}

TEST(VrcNamcoSound, namco163_wavetable_channel) {
    const std::vector<double> s = play(N163_TONE_ROM, 50);
    const std::vector<double> tone = span(s, 14, 38), quiet = span(s, 44, 50);
    EXPECT_NEAR(pitch(tone), 1789772.667 * 8000 / (15.0 * 32 * 65536), 455.2 * 0.01);
    EXPECT_GT(rms(tone), 1000);
    EXPECT_LT(rms(quiet), 20);
}

TEST(VrcNamcoSound, vrc7_fm_sine) {
    const std::vector<double> s = play(VRC7_TONE_ROM, 40);
    const std::vector<double> tone = span(s, 14, 38), before = span(s, 2, 9);
    EXPECT_NEAR(pitch(tone), 49716.0 * (0x120 * 2 * 2 << 4 >> 2) / (1 << 19), 436.9 * 0.01);
    EXPECT_GT(rms(tone), 1000);
    EXPECT_LT(rms(before), 20);
}

}  // namespace
