// --capture-log and --ram-view-list at the end of a headless run: the
// report line, the merged log, the listing of a build without views, and a
// log that cannot be rewritten.
#include <gtest/gtest.h>

#include <string>

#include "run_program.h"
#include "support/scratch.h"

namespace {

TEST(CaptureLog, a_run_writes_the_log_and_reports_it_and_a_second_run_merges) {
    temp_dir dir;
    std::string log = dir / "capture.log", list = dir / "views.txt";
    program_result r = run_program(RAMVIEW_PROGRAM,
                                   {RAMVIEW_ROM, "--headless", "--frames", "3", "--capture-log", log,
                                    "--ram-view-list", list},
                                   dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // Routine A's eight instructions (the LDA in eight forms) and B's five.
    size_t at = r.out.find("capture-log: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" RAM instructions ran with no view this run; 20 instruction variants -> " + log + "\n", at),
              std::string::npos)
        << r.out;
    EXPECT_EQ(slurp(list), "# RAM views: index hash first-last entries folded-bytes runs state\n");
    EXPECT_EQ(r.out.find("ram views:"), std::string::npos);  // this build has none
    std::string first = slurp(log);
    EXPECT_NE(first.find("\ninsn 0300 E610 "), std::string::npos) << first;

    program_result again = run_program(RAMVIEW_PROGRAM,
                                       {RAMVIEW_ROM, "--headless", "--frames", "3", "--capture-log", log}, dir);
    ASSERT_EQ(again.status, 0) << again.err;
    std::string second = slurp(log);
    EXPECT_NE(second.find("\ninsn 0300 E610 "), std::string::npos);
    EXPECT_NE(second, first);  // the counts grew
}

// The log's folder is missing: nothing can be written there (that the old
// log is kept through a failed rewrite is the capture's own test).
TEST(CaptureLog, a_log_that_cannot_be_written_fails_the_run) {
    temp_dir dir;
    std::string log = dir / "missing/capture.log";
    program_result r =
        run_program(RAMVIEW_PROGRAM, {RAMVIEW_ROM, "--headless", "--frames", "2", "--capture-log", log}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot write " + log + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("capture-log:"), std::string::npos);
}

}  // namespace
