// AccuracyCoin's automation (--acccoin) in a program whose translation covers
// the whole of it, at every power-on alignment: every test gives the verdict
// that the public test-ROM table pins (the same list the interpreted ROM
// suite checks), and at alignment 0 the run with --interp-only gives the same
// result list after the same number of frames and cycles.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "driver/run_program.h"
#include "machine/rom_suite.h"
#include "platform/plat.h"

namespace {

struct acccoin_result {
    std::string results;  // the totals line and the lines of tests that did not pass
    std::string run;      // frames and cycles of the end report
    double translated_percent = 0;
    int status = -1;
    std::vector<std::string> mismatches;  // tests whose verdict differs from the table
};

acccoin_result run(int align, bool interp_only) {
    temp_dir dir;
    std::vector<std::string> args = {ACCURACYCOIN_ROM, "--acccoin", "--align", std::to_string(align)};
    if (interp_only) args.push_back("--interp-only");
    const program_result p = run_program(ACCURACYCOIN_PROGRAM, args, dir);
    acccoin_result r;
    r.status = p.status;
    std::istringstream lines(p.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("AccuracyCoin: ", 0) == 0) r.results += line + "\n";
        const accuracycoin_line t = accuracycoin_parse_line(line.c_str());
        if (t.valid) {
            // Only tests that did not pass are printed.
            r.results += line + "\n";
            const char *pinned = accuracycoin_expected(t.test, align);
            if (!pinned || strcmp(pinned, t.verdict) != 0)
                r.mismatches.push_back(line + (pinned ? std::string(", pinned: ") + pinned : ""));
        }
        unsigned long long frames, cycles, native;
        if (sscanf(line.c_str(), "mode=%*s frames=%llu cycles=%llu native_cycles=%llu", &frames,
                   &cycles, &native) == 3) {
            r.run = "frames=" + std::to_string(frames) + " cycles=" + std::to_string(cycles);
            r.translated_percent = cycles ? 100.0 * double(native) / double(cycles) : 0;
        }
    }
    EXPECT_FALSE(r.results.empty()) << p.out << p.err;
    EXPECT_FALSE(r.run.empty()) << p.out;
    EXPECT_EQ(p.out.find(" TIMEOUT"), std::string::npos) << p.out;
    return r;
}

// Tests the table expects to fail at `align` that the report does not list.
std::vector<std::string> missing_failures(const acccoin_result &r, int align) {
    std::vector<std::string> out;
    for (size_t i = 0; i < accuracycoin_failure_count; i++) {
        const accuracycoin_failure &f = accuracycoin_failures[i];
        if (f.fails_with[align] && r.results.find(std::string("] ") + f.test) == std::string::npos)
            out.push_back(f.test);
    }
    return out;
}

class AccuracyCoinTranslated : public testing::TestWithParam<int> {};

TEST_P(AccuracyCoinTranslated, gives_the_pinned_verdicts) {
    if (!plat_file_exists(ACCURACYCOIN_ROM)) GTEST_SKIP() << "no " << ACCURACYCOIN_ROM;
    const int align = GetParam();
    const acccoin_result translated = run(align, false);
    std::cout << translated.results << translated.run << ", " << translated.translated_percent
              << "% translated\n";
    EXPECT_GT(translated.translated_percent, 90.0);
    for (const std::string &m : translated.mismatches) ADD_FAILURE() << "alignment " << align << ": " << m;
    for (const std::string &m : missing_failures(translated, align))
        ADD_FAILURE() << "alignment " << align << ": " << m << " now passes: tighten the table";
    bool failures_pinned = false;
    for (size_t i = 0; i < accuracycoin_failure_count; i++)
        failures_pinned |= accuracycoin_failures[i].fails_with[align] != nullptr;
    EXPECT_EQ(translated.status, failures_pinned ? 1 : 0);
    if (align != 0) return;
    const acccoin_result interpreted = run(align, true);
    EXPECT_EQ(interpreted.translated_percent, 0.0);
    EXPECT_EQ(translated.results, interpreted.results);
    EXPECT_EQ(translated.run, interpreted.run);
    EXPECT_EQ(translated.status, interpreted.status);
}

INSTANTIATE_TEST_SUITE_P(Align, AccuracyCoinTranslated, testing::Values(0, 1, 2, 3),
                         [](const testing::TestParamInfo<int> &info) {
                             char name[8];
                             snprintf(name, sizeof name, "a%d", info.param);
                             return std::string(name);
                         });

}  // namespace
