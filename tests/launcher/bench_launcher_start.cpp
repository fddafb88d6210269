// Not a test: prints how soon the launcher shows its first frame. The
// program's launcher starts on the demo under an Xvfb of its own (Mesa's
// software OpenGL, 1100 x 880), once to fill its caches (the fonts' glyphs,
// Mesa's shaders), then the given number of times: the time from starting
// the process to its first swap (its "kui:first_swap" boot mark), with the
// median of each boot mark's step. Beside it the same is timed for a
// program that only opens SDL's video and a GL window and swaps once
// (bare_gl_window): the part of the start that is SDL's and the GL
// driver's, not the launcher's. The machine's load is printed beside the
// figures.
//
//   bench_launcher_start [runs [program]]   (default 9, the demo's test
//                                            program of this build)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "kit/launcher_runner.h"

namespace {

struct figures {
    std::vector<double> ms;
    std::map<std::string, std::vector<double>> steps;  // boot mark -> its step, ms
    std::vector<std::string> order;
};

// One start: the milliseconds to `line`, the boot marks' steps kept.
bool one_start(const std::string &exe, const std::vector<std::string> &args, const std::vector<std::string> &env,
               const temp_dir &folder, const char *line, figures *out) {
    const double start = kit_now();
    window_process run = window_start(exe, args, env, folder);
    const double s = kit_seconds_until(run.err_path, line, start, 1);
    window_wait(run);
    if (s < 0) {
        fprintf(stderr, "bench_launcher_start: no \"%s\" from %s\n%s", line, exe.c_str(),
                slurp(run.err_path).c_str());
        return false;
    }
    if (out) {
        out->ms.push_back(s * 1000);
        for (const std::string &l : kit_lines_with(slurp(run.err_path), "[boot-timing] +")) {
            const std::string label = l.substr(l.rfind("  ") + 2);
            if (!out->steps.count(label)) out->order.push_back(label);
            out->steps[label].push_back(strtod(l.c_str() + strlen("[boot-timing] +"), nullptr));
        }
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void print_spread(const char *what, const std::vector<double> &ms) {
    printf("  %s: median %.0f ms (%.0f to %.0f over %zu starts)\n", what, median(ms),
           *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()), ms.size());
}

}  // namespace

int main(int argc, char **argv) {
    int runs = argc > 1 ? atoi(argv[1]) : 9;
    if (runs <= 0) runs = 9;
    const std::string program = argc > 2 ? argv[2] : DEMO_PROGRAM;
    kit_xvfb server;
    if (server.display.empty()) {
        fprintf(stderr, "bench_launcher_start: Xvfb did not start\n");
        return 1;
    }
    kit_program_dir p(program, ASSETS);
    const std::vector<std::string> env =
        kit_launcher_env(server.display, {"LNG_BOOT_TIMING=1", "LNG_SMOKE_FRAMES=1"});
    const std::vector<std::string> bare_env = kit_launcher_env(server.display);
    figures launcher, bare;
    if (!one_start(p.exe, {DEMO_ROM}, env, p.dir, "kui:first_swap", nullptr) ||
        !one_start(BARE_PROGRAM, {}, bare_env, p.dir, "swapped", nullptr))
        return 1;
    for (int i = 0; i < runs; i++) {
        if (!one_start(p.exe, {DEMO_ROM}, env, p.dir, "kui:first_swap", &launcher) ||
            !one_start(BARE_PROGRAM, {}, bare_env, p.dir, "swapped", &bare))
            return 1;
    }
    printf("launcher's first frame, 1100 x 880 on Xvfb, software OpenGL (load average %s)\n",
           kit_load_average().c_str());
    print_spread("start to the launcher's first swap", launcher.ms);
    print_spread("start to a bare SDL GL window's first swap", bare.ms);
    printf("  boot marks, median step:\n");
    for (const std::string &label : launcher.order)
        printf("    %7.1f ms  %s\n", median(launcher.steps[label]), label.c_str());
    return 0;
}
