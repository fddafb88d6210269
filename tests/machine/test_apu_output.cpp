// Audio output: sample counts, mixing, filters, the ring and the saved form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "machine/apu.h"
#include "machine/bus.h"

namespace {

// Puts the globals that the tests share back to a known start. Output is left off, so a test can
// pick a profile before enabling. The stage itself then still holds profile 0, because a profile
// set while off reaches it only at the next enable.
void power(int region = 0) {
    cyc_region = (uint8_t)region;
    memset(&cyc_bus, 0, sizeof cyc_bus);
    cyc_apu_output_enable(false, 0);
    memset(&cyc_audio_ring, 0, sizeof cyc_audio_ring);
    memset(&cyc_audio_output, 0, sizeof cyc_audio_output);
    cyc_apu_set_profile(0);
    cyc_apu_reset();
}

// The mask keeps the count right after the write index has wrapped: with 32768 slots, write 5 and
// read 32760 give 13. Equal indices mean an empty ring, so at most 32767 samples can be waiting.
uint32_t ring_count() {
    return (cyc_audio_ring.write_index - cyc_audio_ring.read_index) & (CYC_AUDIO_RING_SIZE - 1);
}

// The buffer is as large as the ring, so one read empties it. The vector is then cut to the number
// of samples actually read.
std::vector<int16_t> drain() {
    std::vector<int16_t> out(CYC_AUDIO_RING_SIZE);
    out.resize(cyc_audio_ring_read(out.data(), out.size()));
    return out;
}

}  // namespace

TEST(AudioOutput, TenSecondsGiveExactlyRateTimesTenSamples) {
    struct {
        int region;
        int rate;
        double clock;
    } cases[] = {{0, 48000, 1789772.6666666667},
                 {0, 44100, 1789772.6666666667},
                 {1, 48000, 1662607.03125},
                 {1, 22050, 1662607.03125}};
    for (auto c : cases) {
        power(c.region);
        cyc_apu_output_enable(true, c.rate);
        // Rounded up because the last sample falls due on a fraction of a cycle: at 1789772.67 Hz
        // ten seconds are 17897726.67 cycles, so 17897727 ticks are needed. The one extra part of
        // a cycle is far too short to yield another sample.
        const uint64_t cycles = (uint64_t)std::ceil(10.0 * c.clock);
        uint64_t samples = 0;
        std::vector<int16_t> buf(4096);
        for (uint64_t i = 0; i < cycles; i++) {
            cyc_apu_tick();
            // Reading at about 2000 samples keeps the ring well short of full, where it would drop
            // samples and spoil the total. The 4096-entry buffer takes all that is waiting in one
            // call.
            if (ring_count() > 2000) samples += cyc_audio_ring_read(buf.data(), buf.size());
        }
        samples += cyc_audio_ring_read(buf.data(), buf.size());
        EXPECT_EQ(samples, (uint64_t)c.rate * 10) << "region " << c.region << " rate " << c.rate;
    }
}

// The clock divided by the rate is about 37.29, so the gap between samples must be 37 cycles, with
// a 38 whenever the carried fraction adds up to a whole cycle. A moved write index marks the tick
// that produced a sample.
TEST(AudioOutput, EachSampleAveragesThirtySevenOrThirtyEightCyclesAt48k) {
    power();
    cyc_apu_output_enable(true, 48000);
    EXPECT_DOUBLE_EQ(cyc_audio_output.cycles_per_sample, 1789772.6666666667 / 48000);
    int since = 0, n37 = 0, n38 = 0;
    for (int i = 0; i < 100000; i++) {
        const uint32_t before = cyc_audio_ring.write_index;
        cyc_apu_tick();
        since++;
        if (cyc_audio_ring.write_index != before) {
            if (since == 37)
                n37++;
            else if (since == 38)
                n38++;
            else
                ADD_FAILURE() << "a sample after " << since << " cycles";
            since = 0;
        }
    }
    EXPECT_GT(n37, 0);
    EXPECT_GT(n38, 0);
}

TEST(AudioOutput, SilenceSettlesToZero) {
    power();
    cyc_apu_output_enable(true, 48000);
    // About 5363 samples, or 0.11 s: long enough for the high-pass filters to decay below one
    // output step, and few enough that the ring still holds them all.
    for (int i = 0; i < 200000; i++) cyc_apu_tick();
    std::vector<int16_t> s = drain();
    ASSERT_FALSE(s.empty());
    // The triangle rests at level 15 after reset: a constant the high-pass
    // filters remove.
    EXPECT_GT(cyc_apu_last_mix, 0.0);
    EXPECT_EQ(s.back(), 0);
}

TEST(AudioOutput, MixTablesFollowTheNonLinearFormulas) {
    power();
    cyc_apu_output_enable(true, 48000);
    EXPECT_EQ(cyc_apu_pulse_table[0], 0.0f);
    EXPECT_EQ(cyc_apu_tnd_table[0], 0.0f);
    // Index 30 is both pulses at 15. Index 202 is the largest sum of the other three channels: 3 *
    // 15 for the triangle, 2 * 15 for the noise and 127 for the DMC.
    EXPECT_EQ(cyc_apu_pulse_table[30], (float)(95.52 / (8128.0 / 30 + 100)));
    EXPECT_EQ(cyc_apu_tnd_table[202], (float)(163.67 / (24329.0 / 202 + 100)));
    // The mix adds the two table entries in single precision.
    cyc_apu.dmc_level = 127;
    // The level was stored straight into the state and not through a register write, so the cached
    // mix is marked stale by hand before the tick.
    cyc_apu_mix_dirty = 1;
    cyc_apu_tick();
    // The triangle rests at 15 and the noise is silent, so the index is 45 + 127 = 172.
    const float expect = cyc_apu_pulse_table[0] + cyc_apu_tnd_table[3 * 15 + 127];
    EXPECT_EQ(cyc_apu_last_mix, (double)expect);
    EXPECT_EQ(cyc_apu_last_dmc_level, 127);
}

// The response to a DMC step from 0 to 127, written right after a sample.
static std::vector<int16_t> dc_step(int profile, int samples) {
    power();
    cyc_apu_set_profile(profile);
    cyc_apu_output_enable(true, 48000);
    // With the triangle at 0 the mix goes from table entry 0 to entry 127, which is the step size
    // the caller's prediction uses.
    cyc_apu.tri_output = 0;  // the triangle rests at 15 after reset
    for (int i = 0; i < 480000; i++) cyc_apu_tick();  // settle
    drain();
    // Stops on the tick that emits a sample, so the next averaging box starts empty. A write in
    // the middle of a box would blend old and new levels and make the first sample smaller than
    // predicted.
    while (true) {
        const uint32_t before = cyc_audio_ring.write_index;
        cyc_apu_tick();
        if (cyc_audio_ring.write_index != before) break;
    }
    // Discards the samples from before the step, so that element 0 of the result is the first one
    // after it.
    drain();
    apu_write(0x4011, 0x7F);
    std::vector<int16_t> out;
    while ((int)out.size() < samples) {
        cyc_apu_tick();
        std::vector<int16_t> s = drain();
        out.insert(out.end(), s.begin(), s.end());
    }
    out.resize(samples);
    return out;
}

TEST(AudioOutput, DcStepDecaysAsEachProfilesFiltersPredict) {
    // The step is written between two samples, so every box from then on
    // averages the full step; all filter states start at exactly 0.
    const double dt = 1.0 / 48000;
    // Each high-pass factor is RC / (dt + RC), with RC = 1 / (2 * pi * f): about 0.9952 for 37 Hz,
    // 0.9884 for 90 Hz and 0.9455 for 440 Hz. The low-pass uses dt / (dt + RC) instead, about
    // 0.647.
    const double a37 = 0.004301484948429608 / (dt + 0.004301484948429608);
    const double a90 = 0.0017683882565766166 / (dt + 0.0017683882565766166);
    const double a440 = 0.0003617157797543079 / (dt + 0.0003617157797543079);
    const double b14k = dt / (dt + 0.000011368210220849678);
    // About 0.5613. It passes through float because the mix table holds single-precision entries.
    const double step = (double)(float)(163.67 / (24329.0 / 127 + 100));

    // Famicom: one 37 Hz high-pass; sample n is step * a37^(n+1).
    std::vector<int16_t> fc = dc_step(2, 960);
    for (int n = 0; n < 960; n++)
        EXPECT_NEAR(fc[n], std::trunc(step * std::pow(a37, n + 1) * 30000), 1.0) << "sample " << n;
    // The ratio is a37^96, about 0.63, so the limit of 0.6 is fairly tight.
    EXPECT_GT(fc[96], 0.6 * fc[0]);  // 2 ms on: still above 60 %

    // NES: 90 Hz and 440 Hz high-pass in series, then the 14 kHz low-pass.
    std::vector<int16_t> nes = dc_step(1, 960);
    // Runs the same recurrences beside the output. The input changes only once, so step - prev90
    // is nonzero for sample 0 alone. The low-pass delays the top: about 10180 at sample 0, then a
    // peak near 13500 at sample 2.
    double h90 = 0, h440 = 0, lp = 0, prev90 = 0, prev440 = 0;
    int peak = 0;
    for (int n = 0; n < 960; n++) {
        h90 = (h90 + step - prev90) * a90;
        prev90 = step;
        h440 = (h440 + h90 - prev440) * a440;
        prev440 = h90;
        lp = lp + (h440 - lp) * b14k;
        EXPECT_NEAR(nes[n], std::trunc(lp * 30000), 1.0) << "sample " << n;
        peak = std::max(peak, (int)nes[n]);
    }
    EXPECT_GT(peak, 10000);
    EXPECT_LT(std::abs(nes[96]), peak / 10);  // 2 ms on: below 10 %
}

TEST(AudioOutput, ALargeMixClampsInsteadOfWrapping) {
    power();
    cyc_apu_set_profile(2);
    cyc_apu_output_enable(true, 48000);
    // Each push filters one value and queues one sample. Scaled by 30000, 10.0 comes out near
    // 298500 and the swing to -10.0 near -300000, both far outside 16 bits.
    cyc_apu_filter_push(10.0);
    cyc_apu_filter_push(-10.0);
    cyc_apu_filter_push(-10.0);
    std::vector<int16_t> s = drain();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], 32767);
    EXPECT_EQ(s[1], -32768);
}

TEST(AudioOutput, FullRingDropsTheOldestSample) {
    power();
    cyc_apu_output_enable(true, 48000);
    // One push more than the ring can hold, since a slot stays free to tell full from empty. The
    // last push must therefore cost the oldest sample and not make the ring look empty.
    for (int i = 0; i < 32768; i++) cyc_apu_filter_push(0.0);
    EXPECT_EQ(ring_count(), 32767u);
    std::vector<int16_t> s = drain();
    EXPECT_EQ(s.size(), 32767u);
    int16_t one;
    EXPECT_EQ(cyc_audio_ring_read(&one, 1), 0u);
    EXPECT_EQ(cyc_audio_ring_read(&one, 0), 0u);
}

TEST(AudioOutput, RingReadReturnsOldestFirst) {
    power();
    // The order check below needs a falling output. Profile 2 has only the high-pass, giving about
    // 14927 and then 14855, while the low-pass of profile 1 would make the second sample the
    // larger one.
    cyc_apu_set_profile(2);
    cyc_apu_output_enable(true, 48000);
    cyc_apu_filter_push(0.5);
    cyc_apu_filter_push(0.5);
    int16_t buf[4];
    EXPECT_EQ(cyc_audio_ring_read(buf, 1), 1u);
    EXPECT_EQ(cyc_audio_ring_read(buf + 1, 4), 1u);
    EXPECT_GT(buf[0], buf[1]);  // the high-pass decays
}

// Follows two separate values: the requested setting, where 0 means automatic, and the profile the
// output stage is running with. They may differ while output is off.
TEST(AudioOutput, ProfileChangedWhileOffTakesEffectAtTheNextEnable) {
    power();
    EXPECT_EQ(cyc_apu_effective_profile(), 1);  // auto, no expansion audio
    cyc_apu_output_enable(true, 48000);
    EXPECT_EQ(cyc_audio_output.profile, 1u);
    cyc_apu_output_enable(false, 0);
    cyc_apu_set_profile(2);
    EXPECT_EQ(cyc_apu_effective_profile(), 2);
    EXPECT_EQ(cyc_audio_output.profile, 1u);
    cyc_apu_output_enable(true, 48000);
    EXPECT_EQ(cyc_audio_output.profile, 2u);
    cyc_apu_set_profile(1);  // while on: at once
    EXPECT_EQ(cyc_audio_output.profile, 1u);
    cyc_apu_set_profile(9);  // not a profile: automatic
    EXPECT_EQ(cyc_apu_profile_setting, 0u);
    EXPECT_EQ(cyc_audio_output.profile, 1u);
}

TEST(AudioOutput, DisableKeepsEverythingAndEnableClearsOnlyPhaseAndBox) {
    power();
    cyc_apu_output_enable(true, 48000);
    cyc_apu.dmc_level = 64;
    for (int i = 0; i < 1000; i++) cyc_apu_tick();
    cyc_apu_output_enable(false, 0);
    // Copied after the disable, so the on flag already reads off and the whole struct can be
    // compared bytewise after more ticks.
    const cyc_audio_output_stage kept = cyc_audio_output;
    const uint32_t w = cyc_audio_ring.write_index;
    for (int i = 0; i < 1000; i++) cyc_apu_tick();
    EXPECT_EQ(cyc_audio_ring.write_index, w);
    EXPECT_EQ(memcmp(&kept, &cyc_audio_output, sizeof kept), 0);
    cyc_apu_output_enable(true, 48000);
    EXPECT_EQ(cyc_audio_output.phase, 0.0);
    EXPECT_EQ(cyc_audio_output.box_count, 0u);
    // The 1000 ticks gave only about 26 samples, too few for the 90 Hz filter to decay, so this
    // would notice a cleared filter.
    EXPECT_EQ(cyc_audio_output.hp90_out, kept.hp90_out);
    EXPECT_EQ(cyc_audio_ring.write_index, w);
}

// ---- The saved form ------------------------------------------------------------

static std::vector<uint8_t> save_output() {
    // A call without a buffer returns the size needed. The 65640 bytes are 104 of header fields
    // and 65536 for the 32768 ring samples of 16 bits.
    std::vector<uint8_t> b(cyc_apu_output_save(nullptr, 0));
    EXPECT_EQ(b.size(), 65640u);
    EXPECT_EQ(cyc_apu_output_save(b.data(), b.size()), 65640u);
    return b;
}

TEST(AudioOutputState, SaveThenRestoreGivesTheSameSamples) {
    power();
    cyc_apu_output_enable(true, 48000);
    cyc_apu.dmc_level = 100;
    for (int i = 0; i < 5000; i++) cyc_apu_tick();
    std::vector<uint8_t> saved = save_output();
    uint32_t version, on, profile;
    memcpy(&version, &saved[0], 4);
    memcpy(&on, &saved[4], 4);
    memcpy(&profile, &saved[8], 4);
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(on, 1u);
    EXPECT_EQ(profile, 1u);
    const uint8_t apu_saved[132] = {};
    (void)apu_saved;
    // The saved output form does not carry the channel state, so that is copied separately and
    // must be put back together with it.
    cyc_apu_state apu = cyc_apu;
    for (int i = 0; i < 3000; i++) cyc_apu_tick();
    // Holds the samples queued before the save as well as the new ones, about 214 in all. The
    // second drain can match only if the restore brings back the queued samples too.
    std::vector<int16_t> first = drain();

    cyc_apu = apu;
    ASSERT_TRUE(cyc_apu_output_restore(saved.data(), saved.size(), true));
    // The cached mix belongs to the run that was just abandoned, so the next tick has to work it
    // out again from the restored channels.
    EXPECT_EQ(cyc_apu_mix_dirty, 1);
    for (int i = 0; i < 3000; i++) cyc_apu_tick();
    std::vector<int16_t> second = drain();
    EXPECT_EQ(first, second);
}

TEST(AudioOutputState, StateFromAnotherRateIsRefused) {
    power();
    cyc_apu_output_enable(true, 44100);
    for (int i = 0; i < 1000; i++) cyc_apu_tick();
    std::vector<uint8_t> at44 = save_output();
    cyc_apu_output_enable(true, 48000);
    const uint32_t w = cyc_audio_ring.write_index;
    // The saved state has about 40.58 cycles per sample against 37.29 in the running stage. It is
    // refused for either value of the last argument, and the ring stays as it was.
    EXPECT_FALSE(cyc_apu_output_restore(at44.data(), at44.size(), false));
    EXPECT_FALSE(cyc_apu_output_restore(at44.data(), at44.size(), true));
    EXPECT_EQ(cyc_audio_ring.write_index, w);
    // With output off the same state is accepted, and resets the stage
    // because it does not match the running one.
    cyc_apu_output_enable(false, 0);
    EXPECT_TRUE(cyc_apu_output_restore(at44.data(), at44.size(), true));
    // The saved ring held about 24 samples, so an index of 0 shows that the stage was reset and
    // the saved ring was not loaded.
    EXPECT_EQ(cyc_audio_ring.write_index, 0u);
}

TEST(AudioOutputState, StateSavedWithOutputOffResetsARunningStage) {
    power();
    std::vector<uint8_t> off = save_output();  // never enabled: profile 0
    cyc_apu_output_enable(true, 48000);
    cyc_apu.dmc_level = 90;
    for (int i = 0; i < 5000; i++) cyc_apu_tick();
    // Makes sure there is something to clear, or the empty ring checked below would prove nothing.
    ASSERT_NE(ring_count(), 0u);
    EXPECT_TRUE(cyc_apu_output_restore(off.data(), off.size(), true));
    EXPECT_EQ(ring_count(), 0u);
    EXPECT_EQ(cyc_audio_output.hp90_out, 0.0);
    // The reset drops samples and filter history but keeps the running stage on and at its own
    // rate, although the saved state has output off.
    EXPECT_EQ(cyc_audio_output.on, 1);
    EXPECT_DOUBLE_EQ(cyc_audio_output.cycles_per_sample, 1789772.6666666667 / 48000);
}

TEST(AudioOutputState, DamagedStatesAreRefusedAndChangeNothing) {
    power();
    cyc_apu_output_enable(true, 48000);
    for (int i = 0; i < 2000; i++) cyc_apu_tick();
    const std::vector<uint8_t> good = save_output();
    // The unchanged state must pass first, so that each refusal below can be put down to the one
    // field that was altered.
    ASSERT_TRUE(cyc_apu_output_restore(good.data(), good.size(), false));
    EXPECT_FALSE(cyc_apu_output_restore(nullptr, 65640, true));
    EXPECT_FALSE(cyc_apu_output_restore(good.data(), 65639, true));

    auto with_u32 = [&](size_t off, uint32_t v) {
        std::vector<uint8_t> b = good;
        memcpy(&b[off], &v, 4);
        return b;
    };
    auto with_f64 = [&](size_t off, double v) {
        std::vector<uint8_t> b = good;
        memcpy(&b[off], &v, 8);
        return b;
    };
    const double nan = std::nan("");
    const double inf = INFINITY;
    // Several values sit just past their limit: at 37.29 cycles per sample the box may count up to
    // 38, so 39 fails, phase 37.3 is barely too large, and 32768 is one past the last ring index.
    const std::vector<std::vector<uint8_t>> bad = {
        with_u32(0, 2),            // version
        with_u32(4, 2),            // on
        with_u32(8, 3),            // profile
        with_u32(8, 0),            // profile 0 while on
        with_u32(12, 39),          // box count above ceil(cycles per sample)
        with_u32(16, 32768),       // ring write index
        with_u32(20, 40000),       // ring read index
        with_f64(24, nan),         // cycles per sample
        with_f64(24, -1.0),
        with_f64(24, 0.5),         // below 1 while on
        with_f64(32, -0.25),       // phase
        with_f64(32, 37.3),        // phase at or past cycles per sample
        with_f64(32, inf),
        with_f64(40, 1e9),         // box sum
        with_f64(40, nan),
        with_f64(48, 2e6),         // a filter state
        with_f64(80, -inf),
        with_f64(96, nan),
    };
    cyc_audio_output_stage before = cyc_audio_output;
    const uint32_t w = cyc_audio_ring.write_index;
    for (size_t i = 0; i < bad.size(); i++) {
        EXPECT_FALSE(cyc_apu_output_restore(bad[i].data(), bad[i].size(), true)) << "case " << i;
    }
    // Checked once after the whole list, with the last argument true in each call, so a refused
    // state that was partly applied would show up here.
    EXPECT_EQ(memcmp(&before, &cyc_audio_output, sizeof before), 0);
    EXPECT_EQ(cyc_audio_ring.write_index, w);

    // An off state with cycles per sample 0 needs phase 0.
    std::vector<uint8_t> off = with_u32(4, 0);
    memset(&off[12], 0, 4);  // box count
    memset(&off[24], 0, 24);  // cycles per sample, phase, box sum
    // Accepted although the filter states and the profile are still those of the running stage;
    // only the count, rate, phase and sum were cleared.
    EXPECT_TRUE(cyc_apu_output_restore(off.data(), off.size(), false));
    double p = 0.5;
    memcpy(&off[32], &p, 8);
    EXPECT_FALSE(cyc_apu_output_restore(off.data(), off.size(), false));
}
