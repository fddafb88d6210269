// Headless runs of programs made with the test game module: isolated calls
// of game routines at the frame end (the demo) and inside every hook site
// (synth_game) leave the very hash lines of the runs without them; wide
// presentation shots have the console picture in their middle; the replay
// view and geometry are applied at start-up, an unavailable view refused.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "support/scratch.h"

namespace {

// The address of a label of an assembled fixture ("al 00C0AB .move_ball").
std::string label_address(const std::string &image, const std::string &name) {
    std::ifstream in(image + ".labels");
    std::string al, address, label;
    while (in >> al >> address >> label)
        if (label == "." + name) return address.substr(2);
    return "";
}

std::vector<uint32_t> load_png(const std::string &path, int *w, int *h) {
    int n = 0;
    unsigned char *rgb = stbi_load(path.c_str(), w, h, &n, 3);
    std::vector<uint32_t> out;
    if (!rgb) return out;
    for (int i = 0; i < *w * *h; i++) out.push_back(uint32_t(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]));
    stbi_image_free(rgb);
    return out;
}

std::string line_with(const std::string &text, const std::string &start) {
    const size_t at = text.find(start);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

TEST(ModuleProgram, calls_at_the_demos_frame_end_leave_the_same_hash_lines) {
    const std::string move_ball = label_address(DEMO_ROM, "move_ball");
    ASSERT_EQ(move_ball.size(), 4u);
    temp_dir dir;
    // Held directions make the ball move, which the calls move too.
    const std::string script = dir / "pad.txt";
    {
        std::ofstream(script) << "0 1:RIGHT\n40 1:DOWN\n80 1:LEFT+UP\n";
    }
    program_result plain = run_program(DEMO_PROGRAM, {DEMO_ROM, "--frames", "120", "--input", script, "--hash-out",
                                                      dir / "plain.txt"},
                                       dir);
    ASSERT_EQ(plain.status, 0) << plain.err;
    program_result called = run_program(DEMO_PROGRAM, {DEMO_ROM, "--frames", "120", "--input", script, "--hash-out",
                                                       dir / "called.txt", "--test-call", move_ball},
                                        dir);
    ASSERT_EQ(called.status, 0) << called.err;
    EXPECT_EQ(called.err, "");
    const std::string a = slurp(dir / "plain.txt"), b = slurp(dir / "called.txt");
    EXPECT_GT(a.size(), 1000u);
    EXPECT_EQ(a, b);
}

TEST(ModuleProgram, calls_inside_synth_games_hook_sites_leave_the_same_hash_lines) {
    temp_dir dir;
    program_result plain =
        run_program(SYNTH_PROGRAM, {SYNTH_ROM, "--frames", "40", "--hash-out", dir / "plain.txt"}, dir);
    ASSERT_EQ(plain.status, 0) << plain.err;
    // read_pad at $C400: strobes the pads and reads them eight times.
    program_result called = run_program(
        SYNTH_PROGRAM, {SYNTH_ROM, "--frames", "40", "--hash-out", dir / "called.txt", "--test-call", "C400"}, dir);
    ASSERT_EQ(called.status, 0) << called.err;
    EXPECT_EQ(slurp(dir / "plain.txt"), slurp(dir / "called.txt"));
    const std::string hooks = line_with(called.out, "mod hooks:");
    ASSERT_NE(hooks, "") << called.out;
    // Every visit of a site made a scope with one call, and none failed.
    long sites = 0, run = 0, handled = 0, mismatches = 0, calls = 0, scopes = 0, cycles = 0, failed = -1;
    ASSERT_EQ(sscanf(hooks.c_str(),
                     "mod hooks: %ld sites, %ld callbacks run, %ld handled, %ld content mismatches; isolated calls: "
                     "%ld in %ld scopes, %ld cycles, %ld failed",
                     &sites, &run, &handled, &mismatches, &calls, &scopes, &cycles, &failed),
              8)
        << hooks;
    EXPECT_GT(calls, 40);
    EXPECT_EQ(calls, scopes);
    EXPECT_GT(cycles, calls * 20);
    EXPECT_EQ(failed, 0);
    EXPECT_NE(line_with(plain.out, "mod hooks:").find("isolated calls: 0 in 0 scopes, 0 cycles, 0 failed"),
              std::string::npos)
        << plain.out;
}

TEST(ModuleProgram, wide_shots_hold_the_console_picture_in_their_middle) {
    temp_dir dir;
    for (const char *view : {"0", "1"}) {
        SCOPED_TRACE(std::string("view ") + view);
        program_result r = run_program(DEMO_PROGRAM,
                                       {DEMO_ROM, "--frames", "30", "--aspect", "16:9", "--test-view", view,
                                        "--present-out", dir / "wide.png", "--present-every", "10", "--screenshot",
                                        dir / "console.png"},
                                       dir);
        ASSERT_EQ(r.status, 0) << r.err;
        int w = 0, h = 0, cw = 0, ch = 0;
        const std::vector<uint32_t> wide = load_png(dir / "wide.png", &w, &h);
        const std::vector<uint32_t> console = load_png(dir / "console.png", &cw, &ch);
        ASSERT_EQ(w, 426);
        ASSERT_EQ(h, 240);
        ASSERT_EQ(cw, 256);
        bool same = true;
        for (int y = 0; y < 240 && same; y++)
            for (int x = 0; x < 256 && same; x++) same = wide[y * 426 + 85 + x] == console[y * 256 + x];
        EXPECT_TRUE(same);
        // Shots at frames 0, 10 and 20 before the last one: one frame built
        // for each, drawn by the module in view 1 and pillarboxed in view 0.
        const std::string present = line_with(r.out, "present:");
        EXPECT_EQ(present, view[0] == '1' ? "present: width 426 (16:9), 3 composed, 0 pillarboxed, 0 native"
                                          : "present: width 426 (16:9), 0 composed, 3 pillarboxed, 0 native");
    }
}

TEST(ModuleProgram, replay_view_and_geometry_are_applied_at_start_up) {
    temp_dir dir;
    program_result r = run_program(DEMO_PROGRAM, {DEMO_ROM, "--frames", "1", "--replay-exact", "--replay-view", "9"},
                                   dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "--replay-view: unavailable view mode\n");
    r = run_program(DEMO_PROGRAM, {DEMO_ROM, "--frames", "1", "--replay-view", "1"}, dir);
    EXPECT_EQ(r.status, 2);  // only with --replay-exact
    r = run_program(DEMO_PROGRAM,
                    {DEMO_ROM, "--frames", "2", "--replay-exact", "--replay-view", "1", "--replay-video", "4,562,1920,800",
                     "--present-out", dir / "p.png"},
                    dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(line_with(r.out, "present:").find("present: width 562 (fit)"), 0u) << r.out;
    r = run_program(DEMO_PROGRAM, {DEMO_ROM, "--frames", "1", "--replay-exact", "--replay-video", "4,563,1920,800"},
                    dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "--replay-video: invalid geometry\n");
    // --present-size is the drawable size the fit mode follows.
    r = run_program(DEMO_PROGRAM,
                    {DEMO_ROM, "--frames", "1", "--present-size", "800x600", "--aspect", "fit", "--present-out",
                     dir / "p.png"},
                    dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(line_with(r.out, "present:").find("present: width 320 (fit)"), 0u) << r.out;
}

}  // namespace
