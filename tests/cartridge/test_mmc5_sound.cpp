// The MMC5 sound fixture (sound_roms/mmc5_sound.s) through the whole
// machine: the pulse's pitch, its length counter on the chip's own frame
// clock, the PCM in write and read mode, and the PCM IRQ. The WAV it makes is
// pinned by its hash once the measures passed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/capture.h"
#include "platform/digest.h"
#include "machine/apu.h"
#include "machine/ppu_rom_harness.h"

namespace {

constexpr int rate = 48000;
constexpr double cpu_clock = 1789772.6666666667;

// The fixture's zero page.
enum { ZP_FRAMES = 0, ZP_PCM_STATUS = 1, ZP_IRQS = 2 };

struct recording {
    std::vector<int16_t> samples;
    std::vector<size_t> frame_start;  // sample index at which the program's frame n began
};

recording play(int frames) {
    recording r;
    std::string why;
    EXPECT_TRUE(harness_load(MMC5_SOUND_ROM, &why)) << why;
    harness_power_on(0);
    cyc_apu_set_profile(1);
    cyc_apu_output_enable(true, rate);
    int16_t buf[4096];
    while ((int)r.frame_start.size() <= frames) {
        // The NMI that counts a frame is taken at the start of a run, and
        // the program's writes of that frame follow it at once.
        const size_t start = r.samples.size();
        cyc_machine_run_frame();
        uint64_t n;
        while ((n = cyc_audio_ring_read(buf, 4096)) != 0) r.samples.insert(r.samples.end(), buf, buf + n);
        const uint8_t counted = cyc_machine_ram()[ZP_FRAMES];
        while (r.frame_start.size() <= counted) r.frame_start.push_back(start);
    }
    cyc_apu_output_enable(false, 0);
    return r;
}

// Rising edges of the square wave: jumps upward larger than `step`. An edge
// may spread over two samples (each averages the cycles it covers): a jump
// within a few samples of the last one is the same edge.
std::vector<size_t> rising_edges(const recording &r, int from, int to, int step) {
    std::vector<size_t> e;
    for (size_t i = r.frame_start[from] + 1; i < r.frame_start[to]; i++)
        if (r.samples[i] - r.samples[i - 1] > step && (e.empty() || i - e.back() > 8)) e.push_back(i);
    return e;
}

int peak_step(const recording &r, int from, int to) {
    int p = 0;
    for (size_t i = r.frame_start[from] + 1; i < r.frame_start[to]; i++)
        p = std::max(p, std::abs(r.samples[i] - r.samples[i - 1]));
    return p;
}

std::string wav_digest(const recording &r, const char *name) {
    const std::string path = std::string(TOBRIN_TEST_BIN) + "/" + name;
    FILE *f = fopen(path.c_str(), "wb+");
    EXPECT_NE(f, nullptr) << path;
    if (!f) return "";
    static const uint8_t header_space[44] = {};
    fwrite(header_space, 1, sizeof header_space, f);
    fwrite(r.samples.data(), 2, r.samples.size(), f);
    cyc_capture_wav_header(f, rate, (uint32_t)r.samples.size());
    fclose(f);
    std::vector<uint8_t> bytes;
    char msg[256];
    EXPECT_TRUE(plat_read_file(path.c_str(), bytes, msg, sizeof msg)) << msg;
    uint8_t digest[32];
    sha256_digest(bytes.data(), bytes.size(), digest);
    char hex[65];
    for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

TEST(Mmc5Sound, PulsePitchLengthPcmAndItsIrq) {
    const recording r = play(90);
    ASSERT_GT(r.frame_start.size(), 85u);

    // Pulse 1 at period $1AB: one period from the first rising edge to the
    // last, counted over frames 12-38.
    const std::vector<size_t> edges = rising_edges(r, 12, 38, 1000);
    ASSERT_GT(edges.size(), 50u);
    const double hz = (edges.size() - 1) * (double)rate / (double)(edges.back() - edges.front());
    EXPECT_NEAR(hz, cpu_clock / (16.0 * (0x1AB + 1)), cpu_clock / (16.0 * (0x1AB + 1)) * 0.01);

    // Loaded with 40 at the start of frame 40, the length counter silences
    // the pulse on the 40th of the chip's frame clocks: the first comes
    // within 7,457 cycles of the write, and the last edge lies at most half
    // a pulse period before the silence.
    const std::vector<size_t> late = rising_edges(r, 40, 58, 1000);
    ASSERT_FALSE(late.empty());
    const double after = (late.back() - r.frame_start[40]) * cpu_clock / rate;
    const double half_period = 8.0 * (0x1AB + 1);
    EXPECT_GE(after, 39 * 7457.0 - half_period - 100) << after / 7457 << " clocks";
    EXPECT_LE(after, 40 * 7457.0 + 100) << after / 7457 << " clocks";
    EXPECT_LT(peak_step(r, 52, 59), 100) << "silent before the PCM";

    // The PCM steps by ($E0 - $20) * 0.00442 of full scale in write mode and
    // ($D0 - $30) in read mode: large jumps every frame.
    EXPECT_GT(peak_step(r, 60, 69), 10000);
    EXPECT_GT(peak_step(r, 71, 79), 10000);

    // The zero byte of frame 80 raised the IRQ once, with $5010 bit 7 set.
    EXPECT_EQ(cyc_machine_ram()[ZP_IRQS], 1);
    EXPECT_EQ(cyc_machine_ram()[ZP_PCM_STATUS], 0x81);

    // Checked: 261.36 Hz against 261.36 asked, silent from frame 50, the
    // PCM steps of both modes, then silence.
    EXPECT_EQ(wav_digest(r, "mmc5_sound.wav"), "d8dbc2519f187ef4eb8c4ec77a6d6aeb1337274bd637a65b8e1ba32bf6fa2652");
}

}  // namespace
