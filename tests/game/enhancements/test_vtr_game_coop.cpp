// The game program on the user's own image with co-op on (skipped when the
// build was made without it): a run through the title into play with both
// pads moving and shooting, in each co-op view, where every hooked site's
// bytes are the game's, every isolated call of a game routine returns, and
// the widescreen world audit finds the decoded terrain equal to the
// console's picture.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "run_program.h"
#include "support/scratch.h"

namespace {

// Start through the title and the stage's opening, then both seats walk
// right and left and shoot.
std::string write_script(const temp_dir &dir) {
    const std::string path = dir / "input.txt";
    std::ofstream script(path);
    for (int f = 60; f < 600; f += 60) script << f << " 1:START\n" << f + 2 << " 1:\n";
    for (int f = 600; f < 3000; f += 120)
        script << f << " 1:RIGHT+B 2:RIGHT\n" << f + 40 << " 1:A 2:A+B\n" << f + 60 << " 1:LEFT 2:LEFT+B\n"
               << f + 100 << " 1: 2:\n";
    return path;
}

// The numbers of a CSV column after its header line.
std::vector<long> column(const std::string &csv, int index) {
    std::vector<long> out;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream cells(line);
        std::string cell;
        for (int i = 0; i <= index && std::getline(cells, cell, ','); i++)
            if (i == index) out.push_back(atol(cell.c_str()));
    }
    return out;
}

}  // namespace

TEST(VtrGameCoop, the_game_runs_coop_with_its_own_code_at_every_site) {
    const std::string image = GAME_IMAGE;
    if (image.empty() || !plat_file_exists(image.c_str()))
        GTEST_SKIP() << "the build was made without the user's image (TOBRIN_GAME_ROM)";
    temp_dir dir;
    const std::string script = write_script(dir);
    for (const char *view : {"shared", "split", "player2"}) {
        SCOPED_TRACE(view);
        const std::string audit = dir / (std::string("audit_") + view + ".csv");
        const std::string log = dir / (std::string("controls_") + view + ".jsonl");
        program_result r = run_program(GAME_PROGRAM,
                                       {image, "--headless", "--frames", "3000", "--input", script, "--coop", "on",
                                        "--shadon", "on", "--wide", "on", "--coop-view", view, "--world-audit", audit,
                                        "--vtr-controls-log", log},
                                       dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(" 0 content mismatches;"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("did not return"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("terrain mismatch"), std::string::npos) << r.err;
        for (long mismatched : column(slurp(audit), 4)) ASSERT_EQ(mismatched, 0) << slurp(audit);
        // Co-op play was reached.
        EXPECT_NE(slurp(log).find("\"on\":1,\"ready\":1"), std::string::npos);
    }
}
