// A minute of the demo in the game window under SDL's offscreen video and
// dummy audio drivers, with the figures of its pacing and its sound against
// their targets. A program, not a test: it reads the real clock.
//
//   bench_window_pacing [--pal] [--no-vsync]
//
// Periods are measured between the starts of successive loop passes. SDL's
// dummy audio device drains 1,024 samples every 21 ms, a little faster than
// real time, so underruns are counted against a consumer that takes exactly
// the sample rate from the first queued block on.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "program/program.h"
#include "window/services.h"
#include "window/window_internal.h"

namespace {

std::vector<uint64_t> pass_starts;
uint64_t first_block = 0;
uint64_t consumer_start = 0;  // moved on after an underrun, as a device would go on
uint64_t underruns = 0;
int32_t rate = 48000;

void on_pass() {
    uint64_t now = SDL_GetPerformanceCounter();
    pass_starts.push_back(now);
    if (cyc_window.audio_rate > 0) rate = cyc_window.audio_rate;
    uint64_t produced, queued;
    cyc_window_audio_counts(&produced, &queued);
    double freq = (double)SDL_GetPerformanceFrequency();
    if (queued > 0 && first_block == 0) first_block = consumer_start = now;
    if (!first_block) return;
    double consumed = (double)(now - consumer_start) / freq * rate;
    double since_first = (double)(now - first_block) / freq;
    // The samples queued since consumer_start are queued minus what was
    // already consumed before it moved.
    static uint64_t queued_at_move = 0;
    if ((double)(queued - queued_at_move) < consumed && since_first > 1.0) {
        underruns++;
        consumer_start = now;
        queued_at_move = queued;
    }
}

}  // namespace

int main(int argc, char **argv) {
    bool pal = false, vsync = true;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--pal")) pal = true;
        else if (!strcmp(argv[i], "--no-vsync")) vsync = false;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TOBRIN_NO_LAUNCHER", "1", 1);
    static cyc_window_services services = *cyc_window_services_default();
    services.qa_service = on_pass;
    cyc_window_services_install(&services);

    const int frames = pal ? 3000 : 3606;
    const double target_ms = pal ? 19.9972 : 16.6393;
    std::string exit_after = std::to_string(frames);
    char temp[] = "/tmp/bench-window-XXXXXX";
    std::string config = std::string(mkdtemp(temp)) + "/config.ini";
    if (!vsync) {
        FILE *f = fopen(config.c_str(), "w");
        if (f) fputs("[Display]\nVSync = 0\n", f), fclose(f);
    }
    std::vector<const char *> args = {argv[0], DEMO_ROM, "--hidden", "--exit-after", exit_after.c_str(),
                                      "--config", config.c_str()};
    if (pal) args.insert(args.end(), {"--region", "pal"});
    int status = cyc_main_run((int)args.size(), (char **)args.data());
    remove(config.c_str());
    rmdir(temp);
    if (status != 0 || pass_starts.size() < 2) {
        fprintf(stderr, "the window run failed (status %d)\n", status);
        return 1;
    }

    double freq = (double)SDL_GetPerformanceFrequency();
    std::vector<double> periods;
    for (size_t i = 1; i < pass_starts.size(); i++) periods.push_back((pass_starts[i] - pass_starts[i - 1]) * 1000.0 / freq);
    double mean = (pass_starts.back() - pass_starts.front()) * 1000.0 / freq / (double)periods.size();
    std::vector<double> deviation;
    int late = 0;
    for (double p : periods) {
        deviation.push_back(std::fabs(p - target_ms));
        if (p > 1.5 * target_ms) late++;
    }
    std::sort(deviation.begin(), deviation.end());
    double p99 = deviation[(size_t)(0.99 * (double)(deviation.size() - 1))];
    double max = deviation.back();
    uint64_t produced, queued;
    cyc_window_audio_counts(&produced, &queued);

    printf("window pacing, %s, VSync %s, %zu passes\n", pal ? "PAL" : "NTSC", vsync ? "on" : "off",
           pass_starts.size());
    printf("  mean period        %.4f ms  (target %.4f ms within 0.05%%: %s, %+.3f%%)\n", mean, target_ms,
           std::fabs(mean / target_ms - 1) <= 0.0005 ? "met" : "MISSED", (mean / target_ms - 1) * 100);
    printf("  p99 deviation      %.3f ms  (target 1 ms: %s)\n", p99, p99 <= 1 ? "met" : "MISSED");
    printf("  max deviation      %.3f ms  (target 4 ms: %s)\n", max, max <= 4 ? "met" : "MISSED");
    printf("  1.5 periods late   %d  (target 0: %s)\n", late, late == 0 ? "met" : "MISSED");
    printf("  underruns after 1 s %llu  (target 0: %s)\n", (unsigned long long)underruns,
           underruns == 0 ? "met" : "MISSED");
    printf("  dropped samples    %llu of %llu  (target 0: %s)\n", (unsigned long long)(produced - queued),
           (unsigned long long)produced, produced == queued ? "met" : "MISSED");
    return 0;
}
