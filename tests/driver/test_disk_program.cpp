// Whole headless runs of a program built for a disk image: the stand-in
// BIOS boots the disk, the program draws, plays a tone and writes its save
// file back to the side; and the refusals of the disk branch of the
// start-up, in the disk build and in a cartridge build.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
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
    exit_line = exit_line.substr(0, exit_line.find('\n'));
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

// The program writes its save file back and stops the motor: the disk save
// comes on the 60th frame without the motor, the image file (read-only
// here) is never opened for writing, and the next start puts the side back
// (the program counts its second boot in the file it finds there).
TEST(DiskProgram, disk_saves_keep_the_writes_across_runs) {
    temp_dir dir;
    const std::string image = dir / "disk.fds", save = dir / "disk.fdssave";
    put_file(image, slurp(DISK_IMAGE));
    ASSERT_EQ(chmod(image.c_str(), 0444), 0);
    const std::string original = slurp(image);
    program_result r = disk({image, "--frames", "150", "--save-file", save, "--ring-out", dir / "ring.txt"}, dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "fds: no disk save yet at " + save + "; writes will be saved there\n")) << r.out;
    const size_t saved = r.out.find("[cyc disk] f=");
    ASSERT_NE(saved, std::string::npos) << r.out;
    EXPECT_TRUE(has(r.out.substr(saved), " saved 1 changed side to " + save + "\n")) << r.out;
    EXPECT_TRUE(has(slurp(dir / "ring.txt"), "fds.save saved (idle) sides=1 bytes=")) << slurp(dir / "ring.txt");
    EXPECT_TRUE(has(r.out, "1 disk save written to " + save + ", ")) << r.out;
    const std::string first = slurp(save);
    ASSERT_EQ(first.substr(0, 8), std::string("TBFDSAV\x1A"));

    r = disk({image, "--frames", "150", "--save-file", save, "--ring-out", dir / "ring.txt"}, dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "fds: disk save " + save + ": 1 changed side put back\n")) << r.out;
    EXPECT_TRUE(has(slurp(dir / "ring.txt"), "fds.load save-file sides=1 bytes=" + std::to_string(first.size())))
        << slurp(dir / "ring.txt");
    const std::string second = slurp(save);
    EXPECT_EQ(second.size(), first.size());
    EXPECT_NE(second, first) << "the boot count went on from the saved one";
    EXPECT_EQ(slurp(image), original);

    // A flipped byte, and a save made for another image, stop the start.
    std::string flipped = second;
    flipped[100] ^= 1;
    put_file(dir / "flipped.fdssave", flipped);
    r = disk({image, "--frames", "5", "--save-file", dir / "flipped.fdssave"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, "disk save " + dir / "flipped.fdssave" +
                               " is corrupt or truncated; not applied, left as it is (move it away to start from "
                               "the image)\n"))
        << r.err;
    EXPECT_EQ(slurp(dir / "flipped.fdssave"), flipped);
    std::string other = original;
    other[16 + 65500 + 30000] ^= 0x55;  // a byte of side B
    put_file(dir / "other.fds", other);
    r = disk({dir / "other.fds", "--frames", "5", "--save-file", save}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, " is made for a different disk image; not applied")) << r.err;

    // The save never lands on the image or on the exported patch.
    r = disk({image, "--frames", "5", "--save-file", image}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, image + " is the disk image; saves never write the image\n");
    r = disk({image, "--frames", "5", "--save-file", save, "--fds-export-ips", save}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "the disk save and --fds-export-ips must be different files\n");
}

// The ring's events of one kind ("fds.hle"): frame and detail.
struct ring_event {
    long frame;
    std::string detail;
};
std::vector<ring_event> ring_events(const std::string &ring, const std::string &kind) {
    std::vector<ring_event> out;
    size_t at = 0;
    while (at < ring.size()) {
        size_t end = ring.find('\n', at);
        if (end == std::string::npos) end = ring.size();
        const std::string line = ring.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        char name[32] = "";
        long index = 0, frame = 0, cycle = 0;
        int used = 0;
        if (sscanf(line.c_str(), "%ld %ld %ld %31s %n", &index, &frame, &cycle, name, &used) >= 4 && kind == name)
            out.push_back({frame, line.substr((size_t)used)});
    }
    return out;
}

// The program asks the BIOS for side B after its save: the assistant sees
// the disk-ID check, ejects side A and puts B in three frames later; the
// program's next try finds the side it asked for. Then it only polls the
// drive: after 20 such frames the assistant bumps the disk.
TEST(DiskAssistant, the_side_asked_for_goes_in_and_a_polling_game_gets_a_bump) {
    temp_dir dir;
    program_result r = disk({DISK_SWAP_IMAGE, "--frames", "400", "--fds-hle", "auto-swap", "--ring-out",
                             dir / "ring.txt", "--state-frame", "399", "--state-out", dir / "state.txt"},
                            dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "fds hle: auto-swap on (cli), fast-load off (default)\n")) << r.out;
    const std::string ring = slurp(dir / "ring.txt");
    std::vector<ring_event> hle = ring_events(ring, "fds.hle");
    std::string codes;
    for (const ring_event &e : hle) codes += e.detail.substr(0, e.detail.find(' ')) + " ";
    // Boot with an ID of all $FF: both sides match, the one in among them.
    // Then the ask for B:
    // swap, eject, insert; B found; the bump: wait, eject, insert.
    EXPECT_EQ(codes, "config keep swap eject insert keep wait eject insert ") << ring;
    ASSERT_EQ(hle.size(), 9u);
    EXPECT_EQ(hle[1].detail, "keep side=0 matches=3");
    EXPECT_EQ(hle[2].detail, "swap side=1 matches=2");
    EXPECT_EQ(hle[3].detail, "eject side=0 hold=3");
    EXPECT_EQ(hle[4].detail, "insert side=1 round=0");
    EXPECT_EQ(hle[4].frame, hle[3].frame + 3);
    EXPECT_EQ(hle[5].detail, "keep side=1 matches=2");
    EXPECT_EQ(hle[6].detail, "wait put_back=1 poll_frames=20");
    EXPECT_EQ(hle[7].detail, "eject side=1 hold=10");
    EXPECT_EQ(hle[8].detail, "insert side=1 round=1");
    EXPECT_EQ(hle[8].frame, hle[7].frame + 10);
    // Load spans end on their 31st frame without activity.
    const std::vector<ring_event> spans = ring_events(ring, "fds.span");
    ASSERT_FALSE(spans.empty()) << ring;
    for (const ring_event &e : spans) {
        unsigned first = 0, frames = 0, load = 0;
        ASSERT_EQ(sscanf(e.detail.c_str(), "first=%u frames=%u load_frames=%u", &first, &frames, &load), 3);
        EXPECT_EQ(e.frame, (long)(first + frames - 1 + 31)) << e.detail;
    }
    EXPECT_TRUE(has(r.out, "fds: side 1 in the drive at exit")) << r.out;
    EXPECT_TRUE(has(r.out, "fds hle: HLE SWAP; 3 disk-ID requests seen, 1 auto swap, 1 disk bump, ")) << r.out;
}

// A state saved between the assistant's eject and its insert: the loaded
// run puts the side in on the same frame and goes on with the same frames.
TEST(DiskAssistant, a_state_with_a_swap_under_way_inserts_on_the_same_frame) {
    temp_dir dir;
    const std::vector<std::string> common = {DISK_SWAP_IMAGE, "--frames", "300", "--fds-hle", "auto-swap"};
    std::vector<std::string> a = common;
    a.insert(a.end(), {"--ring-out", dir / "ring.txt"});
    program_result r = disk(a, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<ring_event> hle = ring_events(slurp(dir / "ring.txt"), "fds.hle");
    ASSERT_GE(hle.size(), 5u);
    ASSERT_EQ(hle[3].detail, "eject side=0 hold=3");
    const long eject = hle[3].frame, insert = hle[4].frame;
    const std::string k = std::to_string(eject + 1);
    a = common;
    a.insert(a.end(), {"--hash-out", dir / "a.hash", "--save-state", k + ":" + dir / "s"});
    r = disk(a, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> b = common;
    b.insert(b.end(), {"--hash-out", dir / "b.hash", "--load-state", dir / "s", "--ring-out", dir / "ring2.txt"});
    r = disk(b, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_from(slurp(dir / "b.hash"), 0), lines_from(slurp(dir / "a.hash"), eject + 2));
    // The loaded run's first insert (its power-on recorded the switches).
    const std::vector<ring_event> after = ring_events(slurp(dir / "ring2.txt"), "fds.hle");
    size_t i = 0;
    while (i < after.size() && after[i].detail.rfind("insert", 0) != 0) i++;
    ASSERT_LT(i, after.size());
    EXPECT_EQ(after[i].detail, "insert side=1 round=0");
    EXPECT_EQ(after[i].frame, insert);
}

// The disk button by --fds-event: a peek, then a swap whose insert comes
// 30 frames later, also after a state saved in between is loaded.
TEST(DiskControl, scheduled_events_and_the_button_across_a_state) {
    temp_dir dir;
    const std::vector<std::string> common = {DISK_IMAGE,      "--frames",      "200",           "--fds-event",
                                             "150:action",    "--fds-event",   "151:action",    "--fds-event",
                                             "190:eject",     "--fds-event",   "191:eject",     "--fds-event",
                                             "192:select=2B", "--fds-event",   "193:insert=B"};
    std::vector<std::string> a = common;
    a.insert(a.end(), {"--hash-out", dir / "a.hash", "--save-state", "160:" + dir / "s"});
    program_result r = disk(a, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "[cyc disk] f=150 disk action: peek (side 0, target -1)\n"
                           "[cyc disk] f=151 eject side 0 (disk action)\n"
                           "[cyc disk] f=151 disk action: swap (side -1, target 1)\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "[cyc disk] f=181 insert side 1 (disk action)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "[cyc disk] f=190 eject\n[cyc disk] f=191 eject (drive already empty)\n"
                           "[cyc disk] f=192 select side 3 (refused: drive not empty or no such side)\n"
                           "[cyc disk] f=193 insert side 1\n"))
        << r.out;
    std::vector<std::string> b = common;
    b.insert(b.end(), {"--hash-out", dir / "b.hash", "--load-state", dir / "s"});
    r = disk(b, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "[cyc disk] f=181 insert side 1 (disk action)\n")) << r.out;
    EXPECT_FALSE(has(r.out, "f=150")) << "events before the state are passed over";
    EXPECT_EQ(lines_from(slurp(dir / "b.hash"), 0), lines_from(slurp(dir / "a.hash"), 161));
}

// A presentation shot taken while a press of the disk button would act
// carries the swap controller's box: the side in the drive, the motor, the
// save and what the next press does.
TEST(DiskControl, a_shot_after_a_press_shows_the_disk_box) {
    temp_dir dir;
    program_result r = disk({DISK_IMAGE, "--frames", "151", "--fds-event", "150:action", "--present-out",
                             dir / "p.png", "--present-every", "50"},
                            dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // "DISK 1 SIDE A / MOTOR OFF / SAVE: SAVING OFF / DISK AGAIN: DISK 1
    // SIDE B" over the stripes (looked at when it was taken).
    EXPECT_EQ(fnv1a(slurp(dir / "p_00150.png")), 3656641162u) << "picture changed";
}

// With the assistant off nothing is swapped: the program keeps asking.
TEST(DiskAssistant, without_auto_swap_the_drive_is_left_alone) {
    temp_dir dir;
    program_result r = disk({DISK_SWAP_IMAGE, "--frames", "200", "--ring-out", dir / "ring.txt"}, dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.out, "fds hle: auto-swap")) << r.out;
    EXPECT_TRUE(ring_events(slurp(dir / "ring.txt"), "fds.hle").empty());
    EXPECT_FALSE(ring_events(slurp(dir / "ring.txt"), "fds.idreq").empty());
    EXPECT_TRUE(has(r.out, "fds: side 0 in the drive at exit")) << r.out;
    EXPECT_TRUE(has(r.out, "fds hle: HLE OFF; ")) << r.out;
}

// A realtime run with fast load: the disk load's frames are counted and run
// unpaced (how long they take is the machine's business, not the test's).
TEST(DiskAssistant, fast_load_in_a_realtime_run) {
    temp_dir dir;
    program_result r = disk({DISK_IMAGE, "--frames", "40", "--realtime", "--fds-hle", "fast-load"}, dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "fds hle: auto-swap off (default), fast-load on (cli)\n")) << r.out;
    const size_t at = r.out.find("fds hle: HLE FAST; ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_TRUE(has(line, " (paced); run ")) << line;
    const size_t spans = line.find(" load span");
    ASSERT_NE(spans, std::string::npos);
    EXPECT_GT(atol(line.c_str() + line.find(", ", spans) + 2), 20) << line;
}

// Auto swap needs two sides; the refusal is printed and the status text
// says so. Unknown words stop the start.
TEST(DiskAssistant, refusals) {
    temp_dir dir;
    std::string one = slurp(DISK_IMAGE).substr(0, 16 + 65500);
    one[4] = 1;
    put_file(dir / "one.fds", one);
    program_result r = disk({dir / "one.fds", "--frames", "2", "--fds-hle", "auto-swap"}, dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "fds hle: auto-swap REFUSED (cli): the image has one side, fast-load off (default)\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "fds hle: HLE OFF (NO SWAP); ")) << r.out;
    r = disk({DISK_IMAGE, "--frames", "2", "--fds-hle", "auto-swap,fast-lode"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "--fds-hle: unknown word at 'fast-lode' (auto-swap, fast-load, all, off)\n");
    // The environment's layer, below the command line's.
    setenv("TOBRIN_FDS_HLE", "fast-load", 1);
    r = disk({DISK_IMAGE, "--frames", "2", "--fds-hle", "no-fast-load"}, dir);
    EXPECT_TRUE(has(r.out, "fds hle: auto-swap off (default), fast-load off (cli)\n")) << r.out;
    r = disk({DISK_IMAGE, "--frames", "2"}, dir);
    EXPECT_TRUE(has(r.out, "fds hle: auto-swap off (default), fast-load on (env)\n")) << r.out;
    setenv("TOBRIN_FDS_HLE", "fast-load nope", 1);
    r = disk({DISK_IMAGE, "--frames", "2"}, dir);
    unsetenv("TOBRIN_FDS_HLE");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "TOBRIN_FDS_HLE: unknown word at 'nope' (auto-swap, fast-load, all, off)\n");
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
    EXPECT_TRUE(has(r.err, "This program runs only the image it was built for: demo (PRG hash ")) << r.err;
    EXPECT_TRUE(has(r.err, "The selected image's cartridge description (its header) differs.")) << r.err;
}

}  // namespace
