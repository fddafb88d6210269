// bench_file_browser: the built-in file browser's frame time on a folder of
// 5,000 files and 50 folders (not a test; prints figures). A Dear ImGui
// context without a window draws the browser as the launcher does (its
// modal, the listing, the fields and buttons); the first frame reads and
// sorts the folder, every later one reuses the listing. For comparison it
// also times frames in which the folder changed each time (so each one reads
// it again, as a browser without a kept listing would every frame).
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/core/kui_picker.h"
#include "launcher/core/kui_theme.h"
#include "launcher/screens/kui_screens.h"
#include "platform/plat.h"

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void touch(const std::string &path) {
    FILE *f = fopen(path.c_str(), "wb");
    if (f) fclose(f);
}

double frame(const kui_theme *theme) {
    double t0 = now_ms();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##launcher", nullptr, ImGuiWindowFlags_NoDecoration);
    kui_draw_builtin_picker_modal(nullptr, theme);
    ImGui::End();
    ImGui::Render();
    return now_ms() - t0;
}

struct figures {
    double median, p99;
};

figures summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() * 99 / 100]};
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/bench-browser-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string dir = tmpl;
    const int files = 5000, folders = 50;
    for (int i = 0; i < folders; i++) plat_make_dirs_err((dir + "/Folder " + std::to_string(i)).c_str());
    for (int i = 0; i < files; i++) {
        char name[64];
        snprintf(name, sizeof name, "/Game %04d (%s).%s", (i * 7919) % files, i % 3 ? "USA" : "Europe",
                 i % 4 ? "nes" : "NES");
        touch(dir + name);
    }

    kui_theme theme;
    kui_theme_for_console(&theme, "nes");
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100, 880);
    io.DeltaTime = 1.0f / 60;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    unsigned char *pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID((ImTextureID)(intptr_t)1);

    kui_file_request r;
    r.default_path = dir;
    r.filters = {"*.nes"};
    r.filter_description = "NES image (.nes)";
    kui_open_builtin_picker(nullptr, std::move(r));

    double first = frame(&theme);
    size_t listed = kui_picker_listing().size();
    std::vector<double> kept;
    for (int i = 0; i < 300; i++) kept.push_back(frame(&theme));
    // Scrolled to the middle of the list: the rows in view change, the
    // listing does not.
    io.AddMousePosEvent(550, 440);
    io.AddMouseWheelEvent(0, -400);
    std::vector<double> scrolled;
    for (int i = 0; i < 100; i++) scrolled.push_back(frame(&theme));
    uint64_t reads = kui_picker_listing_reads();
    std::vector<double> changed;
    for (int i = 0; i < 30; i++) {
        touch(dir + "/changed " + std::to_string(i) + ".nes");
        changed.push_back(frame(&theme));
    }
    uint64_t reread = kui_picker_listing_reads() - reads;

    figures k = summarise(kept), s = summarise(scrolled), c = summarise(changed);
    printf("built-in browser, %d files and %d folders (%zu listed with *.nes):\n", files, folders, listed);
    printf("  first frame (reads and sorts the folder): %7.3f ms\n", first);
    printf("  later frames, listing kept:   median %7.3f ms, 99th %% %7.3f ms (target under 4 ms)\n", k.median, k.p99);
    printf("  later frames, scrolled:       median %7.3f ms, 99th %% %7.3f ms\n", s.median, s.p99);
    printf("  frames whose folder changed:  median %7.3f ms, 99th %% %7.3f ms (%llu reads)\n", c.median, c.p99,
           (unsigned long long)reread);

    kui_picker_cancel();
    ImGui::DestroyContext();
    plat_remove_tree(dir.c_str());
    return k.median < 4 ? 0 : 2;
}
