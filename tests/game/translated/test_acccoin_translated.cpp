// AccuracyCoin's automation (--acccoin) in a program whose translation covers
// the whole of it: run translated and run with --interp-only, the result list
// (every test that does not pass, and the totals) is the same, after the same
// number of frames and cycles.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "driver/run_program.h"
#include "platform/plat.h"

namespace {

struct acccoin_result {
    std::string results;  // the totals line and the lines of tests that did not pass
    std::string run;      // frames and cycles of the end report
    double translated_percent = 0;
    int status = -1;
};

acccoin_result run(bool interp_only) {
    temp_dir dir;
    std::vector<std::string> args = {ACCURACYCOIN_ROM, "--acccoin"};
    if (interp_only) args.push_back("--interp-only");
    const program_result p = run_program(ACCURACYCOIN_PROGRAM, args, dir);
    acccoin_result r;
    r.status = p.status;
    std::istringstream lines(p.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("AccuracyCoin: ", 0) == 0 || line.rfind("  [", 0) == 0)
            r.results += line + "\n";
        unsigned long long frames, cycles, native;
        if (sscanf(line.c_str(), "mode=%*s frames=%llu cycles=%llu native_cycles=%llu", &frames,
                   &cycles, &native) == 3) {
            r.run = "frames=" + std::to_string(frames) + " cycles=" + std::to_string(cycles);
            r.translated_percent = cycles ? 100.0 * double(native) / double(cycles) : 0;
        }
    }
    EXPECT_FALSE(r.results.empty()) << p.out << p.err;
    EXPECT_FALSE(r.run.empty()) << p.out;
    return r;
}

TEST(AccuracyCoinTranslated, gives_the_interpreters_result_list) {
    if (!plat_file_exists(ACCURACYCOIN_ROM)) GTEST_SKIP() << "no " << ACCURACYCOIN_ROM;
    const acccoin_result translated = run(false);
    const acccoin_result interpreted = run(true);
    std::cout << translated.results << translated.run << ", " << translated.translated_percent
              << "% translated\n";
    EXPECT_GT(translated.translated_percent, 90.0);
    EXPECT_EQ(interpreted.translated_percent, 0.0);
    EXPECT_EQ(translated.results, interpreted.results);
    EXPECT_EQ(translated.run, interpreted.run);
    EXPECT_EQ(translated.status, interpreted.status);
}

}  // namespace
