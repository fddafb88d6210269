// Save states through the headless program: --save-state at a frame and
// --load-state continue with the very frames of the uninterrupted run, with
// and without hash lines (batching on), translated or interpreted.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "support/scratch.h"

namespace {

// Puts the ROM path and --headless ahead of the caller's arguments; args is taken by value, so the
// caller's own list stays unchanged and can be reused for the next run.
program_result demo(std::vector<std::string> args, const temp_dir &dir) {
    args.insert(args.begin(), {DEMO_ROM, "--headless"});
    return run_program(DEMO_PROGRAM, args, dir);
}

// Both fields go to the command line as text, which is why the alignment is a string too.
struct run_case {
    const char *region;
    const char *align;
};

TEST(StateProgram, a_loaded_state_continues_with_the_same_hash_lines) {
    const run_case cases[] = {{"ntsc", "0"}, {"ntsc", "3"}, {"pal", "2"}, {"pal", "4"}};
    for (const run_case &c : cases) {
        temp_dir dir;
        const std::vector<std::string> common = {"--region", c.region, "--align", c.align, "--frames", "24"};
        std::vector<std::string> a = common;
        // In "7:" + dir / "s7" the slash binds first, so the path is built before the frame prefix
        // is added. Frame 7 is saved twice under two names to check that both requests are
        // honoured with identical bytes.
        a.insert(a.end(), {"--hash-out", dir / "a.hash", "--save-state", "7:" + dir / "s7", "--save-state",
                           "7:" + dir / "s7b", "--save-state", "15:" + dir / "s15"});
        program_result r = demo(a, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("state: saved " + dir / "s7" + " after frame 7\n"), std::string::npos) << r.out;
        EXPECT_EQ(slurp(dir / "s7"), slurp(dir / "s7b"));

        for (const char *state : {"s7", "s15"}) {
            std::vector<std::string> b = common;
            b.insert(b.end(), {"--hash-out", dir / "b.hash", "--load-state", dir / state});
            r = demo(b, dir);
            ASSERT_EQ(r.status, 0) << r.err;
            // The second character tells the names apart: "s7" resumes at frame 8, "s15" at 16,
            // one past the saved frame.
            const long next = state[1] == '7' ? 8 : 16;
            EXPECT_NE(r.out.find("continuing at frame " + std::to_string(next) + "\n"), std::string::npos) << r.out;
            const std::vector<std::string> expected = hash_lines_from(slurp(dir / "a.hash"), next);
            EXPECT_EQ(hash_lines_from(slurp(dir / "b.hash"), 0), expected) << c.region << " " << c.align << " " << state;
            // Frames run from 0 to 23, so 16 lines remain after s7 and 8 after s15; without this
            // count two empty lists would pass as equal.
            EXPECT_EQ(expected.size(), 24u - next);
        }
    }
}

TEST(StateProgram, batched_runs_and_interpreted_loads_reach_the_same_machine) {
    temp_dir dir;
    // --frames is the end of the run counted from power-on, not from the load, so frame 29 is the
    // last frame of both runs.
    const std::vector<std::string> dumps = {"--frames", "30", "--state-frame", "29", "--mem-frame", "29"};
    std::vector<std::string> a = dumps;
    a.insert(a.end(), {"--save-state", "9:" + dir / "s", "--state-out", dir / "a.txt", "--mem-out", dir / "a.mem"});
    program_result r = demo(a, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    for (bool interpreted : {false, true}) {
        std::vector<std::string> b = dumps;
        b.insert(b.end(), {"--load-state", dir / "s", "--state-out", dir / "b.txt", "--mem-out", dir / "b.mem"});
        if (interpreted) b.push_back("--interp-only");
        r = demo(b, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slurp(dir / "a.txt"), slurp(dir / "b.txt")) << interpreted;
        EXPECT_EQ(slurp(dir / "a.mem"), slurp(dir / "b.mem")) << interpreted;
        // Two absent dumps would compare equal above, so the dump must really exist.
        EXPECT_NE(slurp(dir / "b.txt"), "<missing>");
    }
    // The loaded run starts at frame 10: a save due before it is refused
    // before anything runs.
    r = demo({"--frames", "30", "--load-state", dir / "s", "--save-state", "5:" + dir / "early"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "--save-state 5:" + dir / "early" + ": the run never reaches that frame (it runs frames 10 to 29)\n");
    EXPECT_FALSE(plat_file_exists((dir / "early").c_str()));
}

TEST(StateProgram, a_state_that_does_not_load_ends_the_run) {
    temp_dir dir;
    // The file exists but ends after these eight bytes, so the refusal concerns its content.
    put_file(dir / "bad", "CYCSTATE");
    program_result r = demo({"--frames", "2", "--load-state", dir / "bad"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "--load-state " + dir / "bad" + ": not a save state\n");
}

}  // namespace
