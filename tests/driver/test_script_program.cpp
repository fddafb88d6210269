// Scripted headless runs of the logging fixture (script_fixture.s): the
// bytes it logs frame by frame follow the script's pads on two ports, the
// Zapper schedule over the white and the black half of the picture, and
// HOLD, HOLD_MAX and conditional cheats; a run saved mid-way and resumed with
// the same script continues with the very hash lines of the whole run.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "support/scratch.h"

namespace {

program_result fixture(std::vector<std::string> args, const temp_dir &dir) {
    args.insert(args.begin(), {SCRIPT_ROM, "--headless"});
    return run_program(SCRIPT_PROGRAM, args, dir);
}

// CPU RAM from a --mem-out dump ("ram 0000: 00 01 ..." lines).
std::vector<uint8_t> ram_of(const std::string &dump) {
    std::vector<uint8_t> ram(2048);
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        unsigned address;
        if (sscanf(line.c_str(), "ram %4x:", &address) != 1 || address >= 2048) continue;
        std::istringstream bytes(line.substr(9));
        unsigned v;
        for (unsigned i = address; i < 2048 && bytes >> std::hex >> v; i++) ram[i] = (uint8_t)v;
    }
    return ram;
}

// The log of `page` ($0300..$0700) read as the driver's frames: entry k was
// written at the NMI that opened frame k + delay.
uint8_t logged(const std::vector<uint8_t> &ram, int page, int frame, int delay) {
    return ram[(size_t)(page * 256 + (frame - delay))];
}

const char *const script =
    "# two ports: set, latch, release\n"
    "5 1:A+B\n"
    "10 2:UP\n"
    "15 L2:START\n"
    "20 2:DOWN\n"
    "25 L2:=\n"
    "30 1:-\n"
    "32 A b\n"
    "36 1:START\n"
    "40 L1:SELECT\n"
    "45 L1:=\n"
    "# cheats on the byte the program counts up\n"
    "3 POKE 0012 77\n"
    "50 HOLD 0011 40\n"
    "60 UNHOLD 11\n"
    "70 HOLD_MAX 0011 48\n"
    "85 UNHOLD ALL\n"
    "90 HOLD 0013 99 IF 0011 >= 58\n";

uint8_t pad0(int u) {
    if (u >= 40 && u < 45) return 0x20;
    return u < 5 ? 0 : u < 30 ? 0xC0 : u < 32 ? 0 : u < 36 ? 0xC0 : 0x10;
}
uint8_t pad1(int u) { return u < 10 ? 0 : u < 15 ? 0x08 : u < 25 ? 0x10 : 0x04; }

// The NMI counts $11 up from 0 at its first frame (`start`); the cheats
// written before each frame change it from frame 50 on.
uint8_t byte11(int u, int start) {
    if (u < 50) return (uint8_t)(u - start);
    if (u < 60) return 0x40;
    if (u < 70) return (uint8_t)(0x41 + (u - 60));  // counted on from the held value
    if (u < 85) return 0x48;                        // $4B came down to the ceiling
    return (uint8_t)(0x49 + (u - 85));
}
uint8_t byte13(int u) { return u >= 90 && 0x49 + (u - 85) >= 0x58 ? 0x99 : 0; }

TEST(ScriptProgram, the_logged_bytes_follow_the_script_and_its_cheats) {
    temp_dir dir;
    put_file(dir / "in.txt", script);
    program_result r = fixture({"--frames", "120", "--input", dir / "in.txt", "--mem-out", dir / "mem.txt",
                                "--mem-frame", "119"},
                               dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("input: 10 steps, 0 disk events, 6 cheat commands from " + dir / "in.txt" + "\n"),
              std::string::npos)
        << r.out;
    const std::vector<uint8_t> ram = ram_of(slurp(dir / "mem.txt"));
    EXPECT_EQ(ram[0x12], 0x77);  // the POKE
    // The first frame whose NMI logged A+B on port 1 fixes the delay.
    int delay = -1;
    for (int k = 0; k < 20 && delay < 0; k++)
        if (ram[0x300 + k] == 0xC0) delay = 5 - k;
    ASSERT_GE(delay, 0) << "A+B never logged";
    const int start = delay;  // the first NMI opens frame `delay`
    for (int u = delay; u < 110; u++) {
        SCOPED_TRACE("frame " + std::to_string(u));
        EXPECT_EQ(logged(ram, 3, u, delay), pad0(u));
        EXPECT_EQ(logged(ram, 4, u, delay), pad1(u));
        EXPECT_EQ(logged(ram, 6, u, delay), byte11(u, start));
        EXPECT_EQ(logged(ram, 7, u, delay), byte13(u));
    }
}

TEST(ScriptProgram, the_light_gun_follows_its_schedule) {
    temp_dir dir;
    put_file(dir / "z.txt",
             "0 -1 -1 0\n"
             "10 128 60 0   # white\n"
             "20 128 180 0  # black\n"
             "30 128 180 1\n"
             "40 128 60 1\n"
             "50 300 60 0   # nowhere\n");
    program_result r = fixture({"--frames", "70", "--zapper-port", "2", "--zapper-input", dir / "z.txt", "--mem-out",
                                dir / "mem.txt", "--mem-frame", "69"},
                               dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> ram = ram_of(slurp(dir / "mem.txt"));
    // The poll of frame u is logged by the NMI that opens the next frame.
    int delay = -1;
    for (int k = 0; k < 20 && delay < 0; k++)
        if (ram[0x500 + k] == 0x08) delay = 11 - k;
    ASSERT_GE(delay, 0) << "no light logged";
    for (int u = delay; u < 60; u++) {
        const uint8_t light = (u >= 10 && u < 20) || (u >= 40 && u < 50) ? 0x08 : 0;
        const uint8_t trigger = u >= 30 && u < 50 ? 0x10 : 0;
        EXPECT_EQ(logged(ram, 5, u + 1, delay), light | trigger) << "frame " << u;
    }
    // Without a light gun the schedule is refused.
    r = fixture({"--frames", "1", "--zapper-input", dir / "z.txt"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "--zapper-input needs a Zapper port\n");
}

TEST(ScriptProgram, a_refused_script_ends_the_run) {
    temp_dir dir;
    put_file(dir / "in.txt", "5 A\n7 HOLD 4000 1\n");
    program_result r = fixture({"--frames", "10", "--input", dir / "in.txt"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, dir / "in.txt" + ":2: cheat: $4000-$4000 is not RAM ($0000-$1FFF, $6000-$DFFF): HOLD 4000 1\n");
    r = fixture({"--frames", "10", "--input", dir / "none.txt"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "cannot read " + dir / "none.txt" + "\n");
}

// Saved while a latch, a set button and a hold are in force, and while the
// Zapper's trigger is pulled: the resumed run needs the pads and holds of
// the steps before the state, and none of its POKEs again.
TEST(ScriptProgram, a_resumed_run_continues_with_the_same_hash_lines) {
    temp_dir dir;
    put_file(dir / "in.txt",
             "10 1:START\n20 L2:A\n30 POKE 0012 05\n40 HOLD 0011 20\n250 HOLD_MIN 0014 80\n298 POKE 0013 01\n"
             "300 POKE 0012 09\n301 2:B\n320 L2:=\n330 UNHOLD ALL\n");
    put_file(dir / "z.txt", "100 128 60 1\n350 128 180 0\n");
    const std::vector<std::string> common = {"--frames", "400", "--input", dir / "in.txt", "--zapper-port", "2",
                                             "--zapper-input", dir / "z.txt"};
    std::vector<std::string> a = common;
    a.insert(a.end(), {"--hash-out", dir / "a.hash", "--save-state", "300:" + dir / "s300", "--mem-out",
                       dir / "a.mem", "--mem-frame", "399"});
    program_result r = fixture(a, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> b = common;
    b.insert(b.end(), {"--hash-out", dir / "b.hash", "--load-state", dir / "s300", "--mem-out", dir / "b.mem",
                       "--mem-frame", "399"});
    r = fixture(b, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("continuing at frame 301\n"), std::string::npos) << r.out;
    const std::vector<std::string> expected = hash_lines_from(slurp(dir / "a.hash"), 301);
    EXPECT_EQ(expected.size(), 99u);
    EXPECT_TRUE(hash_lines_from(slurp(dir / "b.hash"), 0) == expected);
    EXPECT_EQ(slurp(dir / "a.mem"), slurp(dir / "b.mem"));
}

}  // namespace
