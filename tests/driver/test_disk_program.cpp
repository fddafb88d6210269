// Whole headless runs of a program built for a disk image: the stand-in
// BIOS boots the disk, the program draws, plays a tone and writes its save
// file back to the side; and the refusals of the disk branch of the
// start-up, in the disk build and in a cartridge build.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "run_program.h"
#include "support/scratch.h"

namespace {

program_result disk(const std::vector<std::string> &args, const temp_dir &dir) {
    return run_program(DISK_PROGRAM, args, dir);
}

uint32_t fnv1a(const std::string &bytes) {
    uint32_t h = 0x811C9DC5u;
    for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
    return h;
}

bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

TEST(DiskProgram, the_stand_in_bios_boots_the_disk_and_the_program_saves) {
    temp_dir dir;
    program_result r = disk({DISK_IMAGE, "--frames", "120", "--screenshot", dir / "shot.png", "--ring-out",
                             dir / "ring.txt"},
                            dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, std::string("fds: ") + DISK_IMAGE + ", 2 sides, BIOS " + DISK_BIOS + " (CRC32 "))
        << r.out;
    EXPECT_TRUE(has(r.out, "), drive loaded\n")) << r.out;
    // The save file's data block (16 bytes behind its mark and code) was
    // written back: the bytes that changed are counted at exit.
    EXPECT_TRUE(has(r.out, "fds: side 0 in the drive at exit, 16 disk bytes written, 0 disk saves written "
                           "(no --save-file: in memory only), "))
        << r.out;
    const std::string ring = slurp(dir / "ring.txt");
    EXPECT_TRUE(has(ring, "fds.wblock side=0 code=4 mark=")) << "a file's data block written whole";
    EXPECT_TRUE(has(ring, " length=20\n"));
    EXPECT_FALSE(has(ring, "fds.crc bad"));
    // Diagonal stripes of the four colours (looked at when it was taken).
    EXPECT_EQ(fnv1a(slurp(dir / "shot.png")), 828080009u) << "picture changed";
}

// The disk's tone: wave frequency $400 with the modulator off.
TEST(DiskProgram, the_tone_has_the_wave_frequency) {
    temp_dir dir;
    program_result r = disk({DISK_IMAGE, "--frames", "120", "--wav-out", dir / "tone.wav"}, dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string wav = slurp(dir / "tone.wav");
    ASSERT_GT(wav.size(), 44u);
    const uint32_t rate = (uint8_t)wav[24] | (uint8_t)wav[25] << 8 | (uint8_t)wav[26] << 16;
    std::vector<double> x;
    for (size_t i = 44; i + 1 < wav.size(); i += 2) x.push_back((int16_t)((uint8_t)wav[i] | (uint8_t)wav[i + 1] << 8));
    // The last second holds the tone alone.
    ASSERT_GT(x.size(), (size_t)rate);
    std::vector<double> tail(x.end() - rate, x.end());
    double mean = 0;
    for (double v : tail) mean += v;
    mean /= (double)tail.size();
    uint32_t rises = 0;
    for (size_t i = 1; i < tail.size(); i++)
        if (tail[i - 1] - mean < 0 && tail[i] - mean >= 0) rises++;
    const double expected = 1789772.7 * 0x400 / 4194304;
    EXPECT_NEAR(rises, expected, expected * 0.01);
}

// A disk program's frame-log records end with the disk sound's 171 bytes.
TEST(DiskProgram, frame_log_records_carry_the_disk_sound) {
    temp_dir dir;
    program_result r =
        disk({DISK_IMAGE, "--frames", "100", "--frame-log", dir / "log.bin", "--frame-log-frames", "99:99"}, dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string log = slurp(dir / "log.bin");
    auto u32 = [&log](size_t at) {
        return (uint32_t)(uint8_t)log[at] | (uint32_t)(uint8_t)log[at + 1] << 8 | (uint32_t)(uint8_t)log[at + 2] << 16 |
               (uint32_t)(uint8_t)log[at + 3] << 24;
    };
    ASSERT_GE(log.size(), 12u + 36);
    EXPECT_EQ(u32(12), 99u);
    EXPECT_EQ(u32(12 + 5 * 4), 32768u) << "the disk RAM";
    EXPECT_EQ(u32(12 + 8 * 4), 171u);
    ASSERT_EQ(log.size(), 12u + 36 + 32 + 256 + 2048 + 2048 + 32768 + 8192 + 122880 + 171);
    const std::string sound = log.substr(log.size() - 171);
    EXPECT_EQ((uint8_t)sound[4] | (uint8_t)sound[5] << 8, 0x400) << "the wave frequency";
    EXPECT_EQ((uint8_t)sound[1], 32) << "the volume gain";
    EXPECT_EQ((uint8_t)sound[107 + 31], 62) << "the triangle's top";
}

std::vector<std::string> lines_from(const std::string &text, long first_frame) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (atol(line.c_str()) >= first_frame) out.push_back(line);
        at = end + 1;
    }
    return out;
}

// States saved while the BIOS loads the disk, while the program writes its
// file back and after it: loading one continues with the frames of the
// uninterrupted run, sides, drive and written bytes included.
TEST(DiskProgram, a_loaded_state_continues_with_the_same_frames) {
    temp_dir dir;
    const std::vector<std::string> dumps = {"--frames", "120", "--state-frame", "119", "--mem-frame", "119"};
    std::vector<std::string> a = {DISK_IMAGE, "--hash-out", dir / "a.hash", "--state-out", dir / "a.txt",
                                  "--mem-out", dir / "a.mem"};
    a.insert(a.end(), dumps.begin(), dumps.end());
    for (const char *k : {"5", "20", "45", "70", "100"}) a.insert(a.end(), {"--save-state", std::string(k) + ":" + dir / k});
    program_result r = disk(a, dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The exit line up to the count of events, which the loaded run only
    // recorded from its state on.
    std::string exit_line = r.out.substr(r.out.find("fds: side "));
    exit_line = exit_line.substr(0, exit_line.rfind(", "));
    for (const char *k : {"5", "20", "45", "70", "100"}) {
        std::vector<std::string> b = {DISK_IMAGE, "--hash-out", dir / "b.hash", "--state-out", dir / "b.txt",
                                      "--mem-out", dir / "b.mem", "--load-state", dir / k};
        b.insert(b.end(), dumps.begin(), dumps.end());
        r = disk(b, dir);
        ASSERT_EQ(r.status, 0) << k << r.out << r.err;
        const long next = atol(k) + 1;
        const std::vector<std::string> expected = lines_from(slurp(dir / "a.hash"), next);
        EXPECT_EQ(expected.size(), 120u - next);
        EXPECT_EQ(lines_from(slurp(dir / "b.hash"), 0), expected) << "state of frame " << k;
        EXPECT_EQ(slurp(dir / "a.txt"), slurp(dir / "b.txt")) << k;
        EXPECT_EQ(slurp(dir / "a.mem"), slurp(dir / "b.mem")) << k;
        EXPECT_TRUE(has(r.out, exit_line)) << k << "\n" << r.out;
    }
}

TEST(DiskProgram, bios_and_image_refusals) {
    temp_dir dir;
    // A BIOS that cannot be read, and one of 8,193 bytes.
    program_result r = disk({DISK_IMAGE, "--frames", "1", "--fds-bios", dir / "missing.bin"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Cannot read the FDS BIOS " + dir / "missing.bin" + " (--fds-bios).\n");
    put_file(dir / "big.bin", std::string(8193, '\xEA'));
    r = disk({DISK_IMAGE, "--frames", "1", "--fds-bios", dir / "big.bin"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, dir / "big.bin" + " (--fds-bios) is not the FDS BIOS: 8193 bytes, CRC32 ")) << r.err;
    EXPECT_TRUE(has(r.err, "; expected 8192 bytes, CRC32 5E607DCF.\nTo use the right file, give --fds-bios the RAM "
                           "Adapter BIOS.\n"))
        << r.err;
    // A header claiming no side is no disk image: it fails as a cartridge.
    put_file(dir / "none.fds", std::string("FDS\x1A\0", 5) + std::string(65511, '\0'));
    r = disk({dir / "none.fds", "--frames", "1"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, "cannot load selected ROM (invalid or unsupported cartridge)")) << r.err;
    // PAL timing is refused for a disk program.
    r = disk({DISK_IMAGE, "--frames", "1", "--region", "pal"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, "PAL timing is not supported for FDS\n")) << r.err;
}

// A cartridge build runs the disk branch, then refuses at the identity check.
TEST(DiskProgram, a_cartridge_build_refuses_the_disk_at_the_identity_check) {
    temp_dir dir;
    program_result r = run_program(DEMO_PROGRAM, {DISK_IMAGE, "--frames", "1"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, " needs the Famicom Disk System BIOS, and none is selected.\nTo provide it, give "
                           "--fds-bios FILE, or build with game.toml [fds] bios"))
        << r.err;
    r = run_program(DEMO_PROGRAM, {DISK_IMAGE, "--frames", "1", "--fds-bios", DISK_BIOS}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.out, "fds: ")) << r.out;
    EXPECT_TRUE(has(r.err, "Cartridge metadata differs from the compiled program")) << r.err;
}

}  // namespace
