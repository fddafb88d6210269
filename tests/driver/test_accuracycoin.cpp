// AccuracyCoin run by its automation in a program built for it: every test
// passes except those listed, with their reasons, in accuracycoin_expected.txt.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "run_program.h"
#include "temp_files.h"

namespace {

// Result address -> reason, from the committed list.
std::map<std::string, std::string> expected_failures() {
    std::map<std::string, std::string> out;
    std::istringstream in(slurp(ACCURACYCOIN_EXPECTED));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t space = line.find(' ');
        // A line without a space is an address alone: substr(0, npos) takes the whole line and the
        // reason stays empty. A repeated address keeps its last reason.
        out[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return out;
}

TEST(AccuracyCoin, every_test_passes_but_the_listed_ones) {
    // A missing ROM skips the test instead of failing it.
    if (!plat_file_exists(ACCURACYCOIN_ROM)) GTEST_SKIP() << "no " << ACCURACYCOIN_ROM;
    temp_dir dir;
    program_result r = run_program(ACCURACYCOIN_PROGRAM, {ACCURACYCOIN_ROM, "--acccoin"}, dir);
    std::map<std::string, std::string> expected = expected_failures();

    size_t at = r.out.find("AccuracyCoin: ");
    ASSERT_NE(at, std::string::npos) << r.out << r.err;
    int passed, total, failed, skipped, not_run;
    // The five numbers are uninitialised until sscanf fills them, so the ASSERT on five
    // conversions must come before any is read.
    ASSERT_EQ(sscanf(r.out.c_str() + at, "AccuracyCoin: %d/%d passed, %d failed, %d skipped, %d not run", &passed,
                     &total, &failed, &skipped, &not_run),
              5);
    std::cout << r.out.substr(at);
    EXPECT_EQ(total, 141);
    EXPECT_EQ(r.out.find(" TIMEOUT"), std::string::npos);

    // Lines of tests that did not pass: "  [FAIL] name  $4xx=0A (error 2)".
    std::map<std::string, bool> seen;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        if (line.rfind("  [", 0) != 0) continue;
        // The last '$' counts, so one inside a test's name does no harm. The four characters kept
        // include the '$', and the list must write its addresses the same way.
        size_t dollar = line.rfind('$');
        ASSERT_NE(dollar, std::string::npos) << line;
        std::string address = line.substr(dollar, 4);
        seen[address] = true;
        EXPECT_TRUE(expected.count(address)) << "now fails: " << line;
    }
    // A listed test that now passes only prints a reminder; this loop fails nothing.
    for (const auto &[address, reason] : expected)
        if (!seen.count(address)) std::cout << "now passes, remove from the list: " << address << " " << reason << "\n";
    EXPECT_EQ(r.status, expected.empty() ? 0 : 1);
}

}  // namespace
