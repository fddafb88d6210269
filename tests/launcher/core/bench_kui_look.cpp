// bench_kui_look <assets folder>: times the launcher's colour emoji and font
// atlas (not a test; prints figures). Rasterising and registering 200
// distinct emoji through the FreeType back end at 18 pixels, then the
// whole atlas rebuild (four fonts and the 200 colour glyphs, in memory) at
// UI scales 1 and 2: the first build of a scale rasterises the fonts'
// glyphs, the rebuilds after it pack the kept ones. Targets on the
// development machine: under 1 ms an emoji, under 50 ms a rebuild. Times are the thread's CPU time (steadier
// than the wall clock on a shared machine), with the wall clock beside.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_theme.h"

namespace {

struct stamp {
    std::chrono::steady_clock::time_point wall;
    double cpu_ms;
};

double thread_cpu_ms() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

stamp now() {
    return {std::chrono::steady_clock::now(), thread_cpu_ms()};
}

// CPU and wall milliseconds since `t0`.
struct span {
    double cpu, wall;
};
span since(const stamp &t0) {
    return {thread_cpu_ms() - t0.cpu_ms,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0.wall)
                .count()};
}

}  // namespace

int main(int argc, char **argv) {
    const std::string assets = argc > 1 ? argv[1] : "assets";
    if (!kui_emoji_available()) {
        fprintf(
            stderr,
            "bench_kui_look: no colour emoji back end (is fonts-noto-color-emoji installed?)\n");
        return 1;
    }
    kui_rebuild_emoji_glyphs(nullptr, nullptr, 18);
    std::vector<std::string> sequences;
    for (uint32_t cp = 0x1F300; cp <= 0x1F64F && sequences.size() < 200; cp++) {
        char s[4];
        kui_utf8_encode(cp, s);
        if (kui_emoji_sequence_length(s, 4) == 4) sequences.emplace_back(s, 4);
    }
    stamp t0 = now();
    int drawn = 0;
    for (const std::string &s : sequences)
        drawn += kui_emoji_glyph_for_sequence(s.data(), s.size()) != 0;
    const span reg = since(t0);
    printf(
        "register %zu distinct emoji (%d drawn) at 18 px: %.1f ms, %.3f ms an emoji (target < 1 "
        "ms; "
        "wall %.1f ms)\n",
        sequences.size(), drawn, reg.cpu, reg.cpu / (double)sequences.size(), reg.wall);

    ImGuiContext *context = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    kui_theme theme;
    kui_theme_for_console(&theme, "nes");
    auto path = [&](const char *relative) { return assets + "/" + (relative + 7); };
    const std::string fonts[4] = {path(kui_font_main), path(kui_font_japanese),
                                  path(kui_font_symbols), path(kui_font_emoji)};
    for (float scale : {1.0f, 2.0f}) {
        std::vector<double> runs, walls;
        for (int i = 0; i < 5; i++) {
            t0 = now();
            kui_setup_fonts_and_theme(&theme, scale, fonts[0].c_str(), fonts[1].c_str(),
                                      fonts[2].c_str(), fonts[3].c_str());
            unsigned char *px;
            int w, h;
            ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
            const span t = since(t0);
            runs.push_back(t.cpu);
            walls.push_back(t.wall);
        }
        // The first build of a scale rasterises the fonts' glyphs; the
        // rebuilds after it pack the kept ones.
        const double first = runs[0];
        runs.erase(runs.begin());
        std::sort(runs.begin(), runs.end());
        int w = 0, h = 0;
        unsigned char *px;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        printf(
            "font rebuild at UI scale %.0f: median %.1f ms, best %.1f ms of 4 (atlas %dx%d; target "
            "< 50 ms); the first build, rasterising the glyphs, %.1f ms\n",
            scale, runs[1], runs[0], w, h, first);
    }
    ImGui::DestroyContext(context);
    return 0;
}
