// Not a test: prints what an idle launcher costs. The program's launcher
// runs on the demo under an Xvfb of its own (Mesa's software OpenGL) with a
// script that only waits; the figures are its frames a second over 600
// frames and the CPU it used (all its threads, the renderer's included) over
// those frames and over a further 10 seconds, with the machine's load beside
// them.
//
//   bench_launcher_idle [seconds]    (default 10)
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "kit/launcher_runner.h"

namespace {

double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// User and system CPU seconds of the process, all its threads.
double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; i++) {
        if (i == 14) utime = strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = strtoull(field.c_str(), nullptr, 10);
    }
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

std::string load_average() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Waits until the program's error output has the line; false after a minute.
bool wait_for(const std::string &path, const std::string &line) {
    for (double start = now(); now() - start < 60;) {
        if (slurp(path).find(line) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    int seconds = argc > 1 ? atoi(argv[1]) : 10;
    if (seconds <= 0) seconds = 10;
    kit_xvfb server;
    if (server.display.empty()) {
        fprintf(stderr, "bench_launcher_idle: Xvfb did not start\n");
        return 1;
    }
    kit_program_dir p(DEMO_PROGRAM, ASSETS);
    mkdir((p / "out").c_str(), 0755);
    std::string script = "LNG_SCRIPT=wait:120;shot:out/a.png;wait:600;shot:out/b.png;wait:1000000";
    window_process run = window_start(p.exe, {DEMO_ROM}, kit_launcher_env(server.display, {script}), p.dir);
    if (!wait_for(run.err_path, "shot -> out/a.png")) {
        fprintf(stderr, "bench_launcher_idle: the launcher did not come up\n%s", slurp(run.err_path).c_str());
        kill(run.pid, SIGKILL);
        window_wait(run);
        return 1;
    }
    double t0 = now(), c0 = cpu_seconds(run.pid);
    bool second = wait_for(run.err_path, "shot -> out/b.png");
    double t1 = now(), c1 = cpu_seconds(run.pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double t2 = now(), c2 = cpu_seconds(run.pid);
    kill(run.pid, SIGTERM);
    window_wait(run);
    if (!second) {
        fprintf(stderr, "bench_launcher_idle: the 600 frames did not finish\n");
        return 1;
    }
    printf("idle launcher, 1100 x 880 on Xvfb, software OpenGL (load average %s)\n", load_average().c_str());
    printf("  600 frames in %.2f s: %.1f frames a second, %.2f ms of CPU a frame, %.2f cores\n", t1 - t0,
           600 / (t1 - t0), (c1 - c0) * 1000 / 600, (c1 - c0) / (t1 - t0));
    printf("  over the next %.1f s: %.2f cores\n", t2 - t1, (c2 - c1) / (t2 - t1));
    return 0;
}
