// AccuracyCoin's whole suite started by an input script that presses Start,
// in the program translated for it: states saved at several frames while the
// tests run and resumed with the same script continue with the very hash
// lines of the uninterrupted run, to the end of the suite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run_program.h"

namespace {

TEST(ScriptAccuracyCoin, resumed_runs_follow_the_whole_suite) {
    temp_dir dir;
    put_file(dir / "start.txt", "# Start on the menu runs every test\n30 START\n36 1:-\n");
    const int frames = 4000;
    const int saves[] = {1200, 2400, 3600};
    const std::vector<std::string> common = {ACCURACYCOIN_ROM, "--headless", "--frames", std::to_string(frames),
                                             "--input", dir / "start.txt", "--mem-frame",
                                             std::to_string(frames - 1)};
    std::vector<std::string> a = common;
    a.insert(a.end(), {"--hash-out", dir / "a.hash", "--mem-out", dir / "a.mem"});
    for (int s : saves) a.insert(a.end(), {"--save-state", std::to_string(s) + ":" + dir / std::to_string(s)});
    program_result r = run_program(ACCURACYCOIN_PROGRAM, a, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // The suite ran to its end: not running any more, 141 tests counted.
    const std::string mem = slurp(dir / "a.mem");
    ASSERT_NE(mem.find("\nram 0020: "), std::string::npos);
    const std::string row = mem.substr(mem.find("\nram 0020: ") + 11, 32 * 3);
    EXPECT_EQ(row.substr(0x15 * 3, 2), "00") << row;  // $0035: the run is over
    EXPECT_EQ(row.substr(0x17 * 3, 2), "8D") << row;  // $0037: 141 tests counted
    const std::string whole = slurp(dir / "a.hash");
    for (int s : saves) {
        std::vector<std::string> b = common;
        b.insert(b.end(), {"--hash-out", dir / "b.hash", "--mem-out", dir / "b.mem", "--load-state",
                           dir / std::to_string(s)});
        r = run_program(ACCURACYCOIN_PROGRAM, b, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> expected = hash_lines_from(whole, s + 1);
        EXPECT_EQ(expected.size(), size_t(frames - s - 1));
        EXPECT_TRUE(hash_lines_from(slurp(dir / "b.hash"), 0) == expected) << "resumed after frame " << s;
        EXPECT_EQ(slurp(dir / "b.mem"), mem) << "resumed after frame " << s;
    }
}

}  // namespace
