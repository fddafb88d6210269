// The tone fixture through the whole machine: the output has the pitches the
// program asks for, and the WAV it makes is pinned by its hash once it was
// checked by ear, with sox's statistics and a spectrogram.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/apu.h"
#include "machine/ppu_rom_harness.h"
#include "platform/digest.h"

namespace {

const int rate = 48000;
const double frame_rate = 1789772.6666666667 / 29780.5;  // CPU cycles per frame, rendering off

std::vector<int16_t> play_tones(int frames) {
    std::string why;
    EXPECT_TRUE(harness_load(APU_TONES_ROM, &why)) << why;
    harness_power_on(0);
    cyc_apu_set_profile(1);
    cyc_apu_output_enable(true, rate);
    std::vector<int16_t> out;
    int16_t buf[4096];
    for (int f = 0; f < frames; f++) {
        cyc_machine_run_frame();
        uint64_t n;
        while ((n = cyc_audio_ring_read(buf, 4096)) != 0) out.insert(out.end(), buf, buf + n);
    }
    cyc_apu_output_enable(false, 0);
    return out;
}

void put_le(std::vector<uint8_t> &b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) b.push_back((uint8_t)(v >> (8 * i)));
}

std::vector<uint8_t> wav_bytes(const std::vector<int16_t> &s) {
    std::vector<uint8_t> b;
    const uint32_t data = (uint32_t)s.size() * 2;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put_le(b, 36 + data, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(b, 16, 4);
    put_le(b, 1, 2);  // PCM
    put_le(b, 1, 2);  // mono
    put_le(b, rate, 4);
    put_le(b, rate * 2, 4);
    put_le(b, 2, 2);
    put_le(b, 16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put_le(b, data, 4);
    for (int16_t v : s) put_le(b, (uint16_t)v, 2);
    return b;
}

// Frequency from sign changes over frames [from, to) of the recording.
double pitch(const std::vector<int16_t> &s, int from, int to) {
    const size_t a = (size_t)(from * rate / frame_rate), b = (size_t)(to * rate / frame_rate);
    int crossings = 0, last = 0;
    for (size_t i = a; i < b && i < s.size(); i++) {
        const int sign = s[i] > 0 ? 1 : (s[i] < 0 ? -1 : 0);
        if (sign != 0) {
            if (last != 0 && sign != last) crossings++;
            last = sign;
        }
    }
    return crossings / 2.0 / ((double)(b - a) / rate);
}

int peak(const std::vector<int16_t> &s, int from, int to) {
    const size_t a = (size_t)(from * rate / frame_rate), b = (size_t)(to * rate / frame_rate);
    int p = 0;
    for (size_t i = a; i < b && i < s.size(); i++) p = std::max(p, std::abs((int)s[i]));
    return p;
}

}  // namespace

TEST(ApuTones, FixturePlaysItsPitchesInOrder) {
    const std::vector<int16_t> s = play_tones(170);
    // One sample for every 1789772.67 / 48000 cycles run with output on
    // (all of them but the power-on tick).
    EXPECT_NEAR((double)s.size(), (double)cyc_bus.cycles * rate / 1789772.6666666667, 1.0);
    EXPECT_LT(peak(s, 5, 28), 50);  // silence before the first tone
    EXPECT_NEAR(pitch(s, 34, 56), 1789772.667 / 16 / 254, 440 * 0.01);
    EXPECT_NEAR(pitch(s, 64, 86), 1789772.667 / 32 / 254, 220 * 0.01);
    EXPECT_NEAR(pitch(s, 94, 116), 1789772.667 / 16 / 127, 880 * 0.01);
    EXPECT_GT(peak(s, 34, 56), 3000);
    EXPECT_GT(peak(s, 64, 86), 1000);  // the 440 Hz high-pass takes most of 220 Hz
    EXPECT_GT(peak(s, 94, 116), 3000);
    EXPECT_GT(peak(s, 124, 146), 3000);   // noise
    EXPECT_GT(pitch(s, 124, 146), 2000);  // many more crossings than any tone
    EXPECT_LT(peak(s, 160, 170), 50);     // silence again

    const std::vector<uint8_t> wav = wav_bytes(s);
    const std::string path = std::string(TOBRIN_TEST_BIN) + "/apu_tones.wav";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(wav.data(), 1, wav.size(), f);
    fclose(f);
    uint8_t digest[32];
    sha256_digest(wav.data(), wav.size(), digest);
    char hex[65];
    for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    // Checked with sox's stat and spectrogram: 440 Hz with odd harmonics,
    // 220 Hz triangle, 880 Hz with every fourth harmonic missing, broadband
    // noise, then silence.
    EXPECT_STREQ(hex, "7afa90342aba52efae5a42b98aab59cc26165168e7d629ee7594e4290560a6ff") << "WAV written to " << path;
}
