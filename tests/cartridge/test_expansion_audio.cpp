// The cartridge sound chips stepped cycle by cycle on their own: the
// pitches their registers give, envelopes, noise, and their levels.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "cartridge/expansion_audio.h"

namespace {

// The NTSC CPU clock. One tick is one CPU cycle, so a wave that repeats every 6,848 ticks has a
// pitch of CPU_HZ / 6848, about 261.4 Hz.
constexpr double CPU_HZ = 1789772.667;

// Frequency of a level sampled once per CPU cycle, from the span between
// its first and last rising edges.
double rises_per_second(int cycles, const std::function<void()> &tick, const std::function<double()> &level) {
    // The bounds start inverted, so the first sample replaces both.
    double lo = 1e9, hi = -1e9;
    std::vector<double> v((size_t)cycles);
    for (int i = 0; i < cycles; i++) {
        tick();
        v[(size_t)i] = level();
        lo = std::min(lo, v[(size_t)i]);
        hi = std::max(hi, v[(size_t)i]);
    }
    // The threshold comes from the measured extremes, so a chip's scale and sign don't matter. A
    // constant level equals its own midpoint, is never below it, and gives 0 Hz.
    double mid = (lo + hi) / 2;
    int rises = 0;
    size_t first = 0, last = 0;
    for (size_t i = 1; i < v.size(); i++)
        if (v[i - 1] < mid && v[i] >= mid) {
            if (rises++ == 0) first = i;
            last = i;
        }
    if (rises < 2) return 0;
    // n rises enclose n - 1 whole periods. Rises at samples 100, 1100 and 2100 give 2 periods in
    // 2,000 cycles.
    return (rises - 1) / ((last - first) / CPU_HZ);
}

// Period $1AB takes 16 * 428 = 6,848 cycles a wave, so the 400,000 cycles hold about 58 waves.
// With control 2 the period becomes $1A, or 16 * 27 = 432 cycles.
TEST(Vrc6Audio, PulseAndSawPitches) {
    const struct {
        int channel;
        uint16_t period;
        uint8_t ctrl;
        double hz;
    } cases[] = {
        {0, 0x1AB, 0, CPU_HZ / (16 * (0x1AB + 1))},
        {1, 0x0FE, 0, CPU_HZ / (16 * (0x0FE + 1))},
        {0, 0x1AB, 2, CPU_HZ / (16 * ((0x1AB >> 4) + 1))},   // period >> 4
        {1, 0xABC, 4, CPU_HZ / (16 * ((0xABC >> 8) + 1))},   // period >> 8
        {2, 0x200, 0, CPU_HZ / (14 * (0x200 + 1))},
    };
    for (auto &c : cases) {
        cyc_board_vrc6_audio a;
        cyc_board_vrc6_audio_reset(&a);
        cyc_board_vrc6_audio_control(&a, c.ctrl);
        // Three registers per channel: 0-2 and 3-5 for the pulses, 6-8 for the saw.
        int base = 3 * c.channel;
        cyc_board_vrc6_audio_write(&a, base, c.channel < 2 ? 0x7F : 0x0C);  // 50 % duty, volume 15 / saw rate 12
        cyc_board_vrc6_audio_write(&a, base + 1, c.period & 0xFF);
        // Bit 7 enables the channel, and the low bits carry the period's top four bits.
        cyc_board_vrc6_audio_write(&a, base + 2, (uint8_t)(0x80 | c.period >> 8));
        // The level is negated: bars of the wave count as its falling edges.
        double hz = rises_per_second(
            400000, [&] { cyc_board_vrc6_audio_tick(&a); }, [&] { return -cyc_board_vrc6_audio_level(&a); });
        EXPECT_NEAR(hz, c.hz, c.hz * 0.01) << "channel " << c.channel << " ctrl " << (int)c.ctrl;
    }
}

TEST(Vrc6Audio, LevelsHaltAndRestart) {
    cyc_board_vrc6_audio a;
    cyc_board_vrc6_audio_reset(&a);
    EXPECT_EQ(a.vrc6_step[0], 15);
    EXPECT_EQ(a.vrc6_step[2], 0);
    cyc_board_vrc6_audio_write(&a, 0, 0x8A);  // constant mode, volume 10
    // Constant mode ignores the duty step, so the level can be read without a tick.
    cyc_board_vrc6_audio_write(&a, 2, 0x80);
    EXPECT_DOUBLE_EQ(cyc_board_vrc6_audio_level(&a), -10 * 0.00992);
    cyc_board_vrc6_audio_write(&a, 2, 0x00);  // disabled: silent
    EXPECT_DOUBLE_EQ(cyc_board_vrc6_audio_level(&a), 0.0);

    // Saw rate 42 climbs to 6 * 42 = 252 (31 after >> 3) before it restarts.
    cyc_board_vrc6_audio_write(&a, 6, 42);
    // The period is 0, so each tick is one step. The accumulator gains 42 on every second step: 13
    // ticks make 6 additions. 252 still fits in eight bits.
    cyc_board_vrc6_audio_write(&a, 8, 0x80);
    for (int i = 0; i < 13; i++) cyc_board_vrc6_audio_tick(&a);
    EXPECT_EQ(a.vrc6_step[2], 13);
    EXPECT_EQ(a.vrc6_acc, 252);
    EXPECT_DOUBLE_EQ(cyc_board_vrc6_audio_level(&a), -31 * 0.00992);
    cyc_board_vrc6_audio_control(&a, 1);  // halt
    for (int i = 0; i < 10; i++) cyc_board_vrc6_audio_tick(&a);
    EXPECT_EQ(a.vrc6_step[2], 13);
    cyc_board_vrc6_audio_control(&a, 0);
    // The first tick after the halt is the 14th step, which restarts the saw and clears the
    // accumulator.
    cyc_board_vrc6_audio_tick(&a);
    EXPECT_EQ(a.vrc6_step[2], 0);
    EXPECT_EQ(a.vrc6_acc, 0);
    // Moves the step off 0 first; otherwise the last check would pass even if disabling didn't
    // reset it.
    cyc_board_vrc6_audio_tick(&a);
    cyc_board_vrc6_audio_write(&a, 8, 0x00);
    EXPECT_EQ(a.vrc6_step[2], 0);
}

// Channel 7 alone (one active channel), a 32-sample square wave.
TEST(N163Audio, WavePitchAndChannelOrder) {
    // Waves and channel registers share these 128 bytes. Each byte holds two 4-bit samples, so
    // eight $FF bytes make 16 high samples.
    uint8_t ram[128] = {};
    for (int i = 0; i < 8; i++) ram[i] = 0xFF;  // samples 0-15 high, 16-31 low
    uint8_t *ch7 = &ram[0x78];
    uint32_t freq = 20000;
    ch7[0] = freq & 0xFF;
    ch7[2] = (freq >> 8) & 0xFF;
    ch7[4] = (uint8_t)(0xE0 | (freq >> 16));  // length 256 - $E0 = 32
    ch7[6] = 0;
    ch7[7] = 0x0F;  // volume 15, one active channel
    uint8_t div = 0, channel = 7;
    int16_t out = 0;
    double hz = rises_per_second(
        600000, [&] { cyc_board_n163_audio_tick(ram, &div, &channel, &out); }, [&] { return (double)out; });
    // The 16 fraction bits and 32 samples need 32 * 65536 / 20000 updates a wave, one per 15
    // cycles: about 1,573 cycles, or 1,138 Hz.
    double expected = CPU_HZ * freq / (15.0 * 32 * 65536);
    EXPECT_NEAR(hz, expected, expected * 0.01);
    // Samples are centred by subtracting 8, then multiplied by the volume: 15 gives 7 * 15 and 0
    // gives -8 * 15.
    EXPECT_TRUE(out == 7 * 15 || out == -8 * 15);

    // Three active channels are updated 7, 6, 5, 7 ..., one per 15 cycles.
    ram[127] = 0x2F;
    div = 0;
    channel = 7;
    std::vector<int> order;
    for (int i = 0; i < 15 * 5; i++) {
        // A tick that updates a channel also moves on to the next one, so the value from before
        // the tick names the channel updated.
        uint8_t before = channel;
        cyc_board_n163_audio_tick(ram, &div, &channel, &out);
        if (channel != before) order.push_back(before);
    }
    EXPECT_EQ(order, (std::vector<int>{7, 6, 5, 7, 6}));
}

TEST(N163Audio, LevelBySubmapper) {
    double base = 100 * std::pow(10.0, 12.0 / 20) * 0.1488 / 225;
    EXPECT_DOUBLE_EQ(cyc_board_n163_audio_level(100, 0), base);
    EXPECT_DOUBLE_EQ(cyc_board_n163_audio_level(100, 3), base);
    EXPECT_DOUBLE_EQ(cyc_board_n163_audio_level(100, 2), 0.0);
    EXPECT_DOUBLE_EQ(cyc_board_n163_audio_level(100, 6), 0.0);
    // Submapper 5 is 18.75 dB against the base's 12 dB, a ratio of about 2.175.
    EXPECT_NEAR(cyc_board_n163_audio_level(100, 5) / base, std::pow(10.0, 6.75 / 20), 1e-12);
}

// The data write goes to the register selected last, so the address must come first.
void write_5b(cyc_board_5b_audio *a, uint8_t reg, uint8_t value) {
    cyc_board_5b_audio_address(a, reg);
    cyc_board_5b_audio_data(a, value);
}

TEST(Sunsoft5bAudio, VolumeTable) {
    cyc_board_5b_audio a;
    cyc_board_5b_audio_reset(&a);
    EXPECT_EQ(a.s5b_lfsr, 1u);
    EXPECT_EQ(cyc_board_5b_volume[0], 0.0);
    EXPECT_EQ(cyc_board_5b_volume[1], 0.0);
    EXPECT_DOUBLE_EQ(cyc_board_5b_volume[31], 1.0);
    // Entries are 1.5 dB apart, counted down from 31: entry 29 is -3 dB and entry 2 is -43.5 dB.
    // Entries 0 and 1 are exactly silent.
    EXPECT_NEAR(cyc_board_5b_volume[29], std::pow(10.0, -3.0 / 20), 1e-12);
    EXPECT_NEAR(cyc_board_5b_volume[2], std::pow(10.0, -29 * 1.5 / 20), 1e-12);
}

TEST(Sunsoft5bAudio, TonePitch) {
    for (uint16_t period : {0x0FEu, 0x0400u, 0x021u}) {
        cyc_board_5b_audio a;
        cyc_board_5b_audio_reset(&a);
        write_5b(&a, 0, period & 0xFF);
        write_5b(&a, 1, (uint8_t)(period >> 8));
        // Mixer bits are active low: $3E clears bit 0 alone, which lets tone A through.
        write_5b(&a, 7, 0x3E);  // tone A on, noise off
        write_5b(&a, 8, 0x0F);
        double hz = rises_per_second(
            500000, [&] { cyc_board_5b_audio_tick(&a); }, [&] { return cyc_board_5b_audio_output(&a); });
        // Period $400 gives 32,768 cycles a wave, so 500,000 cycles still hold about 15 waves.
        double expected = CPU_HZ / (32.0 * period);
        EXPECT_NEAR(hz, expected, expected * 0.01) << period;
    }
}

// Shape $0E: the level rises 0 -> 31, then falls, alternating.
TEST(Sunsoft5bAudio, EnvelopeTriangle) {
    cyc_board_5b_audio a;
    cyc_board_5b_audio_reset(&a);
    write_5b(&a, 7, 0x3F);  // tone and noise off: the channel always sounds
    write_5b(&a, 8, 0x10);  // envelope volume
    write_5b(&a, 11, 1);
    write_5b(&a, 13, 0x0E);
    std::vector<int> levels;
    for (int step = 0; step < 130; step++) {
        // Envelope period 1 makes one step every 16 cycles. Both end levels last two steps, so the
        // triangle repeats every 64 steps.
        for (int i = 0; i < 16; i++) cyc_board_5b_audio_tick(&a);
        levels.push_back(a.s5b_env_level);
    }
    EXPECT_EQ(levels[0], 1);
    EXPECT_EQ(levels[30], 31);
    EXPECT_EQ(levels[31], 31);  // the turn
    EXPECT_EQ(levels[32], 30);
    EXPECT_EQ(levels[62], 0);
    EXPECT_EQ(levels[63], 0);
    EXPECT_EQ(levels[64], 1);
    for (size_t i = 1; i < levels.size(); i++) EXPECT_LE(std::abs(levels[i] - levels[i - 1]), 1) << i;
    // Step 130 leaves the level at 2, the first table entry that isn't silent, so this compares a
    // nonzero output.
    EXPECT_DOUBLE_EQ(cyc_board_5b_audio_output(&a), cyc_board_5b_volume[a.s5b_env_level] * 0.1488);
}

TEST(Sunsoft5bAudio, EnvelopeEndsByShape) {
    const struct {
        uint8_t shape;
        int end_level;
    } cases[] = {
        {0x00, 0}, {0x04, 0},   // no continue: silent
        {0x09, 0}, {0x0B, 31},  // decay, hold low / high
        {0x0D, 31}, {0x0F, 0},  // attack, hold high / low
    };
    for (auto &c : cases) {
        cyc_board_5b_audio a;
        cyc_board_5b_audio_reset(&a);
        write_5b(&a, 11, 1);
        write_5b(&a, 13, c.shape);
        // 100 steps outlast the 32-step ramp, so each shape has reached its held level.
        for (int i = 0; i < 16 * 100; i++) cyc_board_5b_audio_tick(&a);
        EXPECT_EQ(a.s5b_env_level, c.end_level) << (int)c.shape;
        EXPECT_EQ(a.s5b_env_hold, 1) << (int)c.shape;
    }
}

TEST(Sunsoft5bAudio, NoiseShiftsEveryOtherStep) {
    cyc_board_5b_audio a;
    cyc_board_5b_audio_reset(&a);
    write_5b(&a, 6, 1);
    for (int i = 0; i < 16; i++) cyc_board_5b_audio_tick(&a);
    EXPECT_EQ(a.s5b_lfsr, 1u);
    for (int i = 0; i < 16; i++) cyc_board_5b_audio_tick(&a);
    // Noise period 1 shifts once in 32 cycles. The 1 leaves bit 0 and feeds back into bit 16, so
    // bit 0 is now 0 and channel A is silent below.
    EXPECT_EQ(a.s5b_lfsr, 0x10000u);
    // Noise gates the tone: with tone off and noise on, channel A follows bit 0.
    write_5b(&a, 7, 0x37);
    write_5b(&a, 8, 0x0F);
    EXPECT_EQ(cyc_board_5b_audio_output(&a), 0.0);
    // Sets bit 0 directly to open the gate without ticking. Fixed volume 15 then uses table entry
    // 31.
    a.s5b_lfsr = 1;
    EXPECT_DOUBLE_EQ(cyc_board_5b_audio_output(&a), cyc_board_5b_volume[31] * 0.1488);
}

}  // namespace
