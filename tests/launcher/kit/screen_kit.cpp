// The screen test kit's ImGui context without a window or GL.
#include "kit/screen_kit.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "launcher/screens/kui_screens.h"

#ifndef TOBRIN_ASSETS
#define TOBRIN_ASSETS ""
#endif

screen_kit::screen_kit(int w, int h, const char *console_id) : width(w), height(h) {
    kui_theme_for_console(&theme, console_id);
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.DisplaySize = ImVec2((float)w, (float)h);
    io.DeltaTime = 1.0f / 60.0f;
    // The program's own font when the build laid it out; ImGui's otherwise.
    std::string font = std::string(TOBRIN_ASSETS) + "/fonts/LatoLatin-Regular.ttf";
    kui_setup_fonts_and_theme(&theme, 1, font.c_str(), "", "", "");
    unsigned char *pixels = nullptr;
    int tw = 0, th = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
    io.Fonts->SetTexID((ImTextureID)(intptr_t)1);
    sink = {this, on_item, on_label};
    context->TestEngine = &sink;
    context->TestEngineHookItems = true;
    kui_current_theme = &theme;
}

screen_kit::~screen_kit() {
    kui_current_theme = nullptr;
    ImGui::DestroyContext(context);
}

void screen_kit::on_item(void *user, uint32_t id, float x0, float y0, float x1, float y1) {
    auto *kit = static_cast<screen_kit *>(user);
    for (kit_item &i : kit->building)
        if (i.id == id) {
            i.rect = {x0, y0, x1, y1};
            return;
        }
    kit->building.push_back({id, "", {x0, y0, x1, y1}, 0, false});
}

void screen_kit::on_label(void *user, uint32_t id, const char *label, int status) {
    auto *kit = static_cast<screen_kit *>(user);
    // Reported while the item is the last one laid out.
    bool disabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
    for (kit_item &i : kit->building)
        if (i.id == id) {
            i.label = label;
            i.status = status;
            i.disabled = disabled;
            return;
        }
    kit->building.push_back({id, label, {0, 0, 0, 0}, status, disabled});
}

void screen_kit::frame(const std::function<void()> &draw) {
    ImGui::SetCurrentContext(context);
    building.clear();
    ImGui::NewFrame();
    // As the launcher's loop does before its first swap: the keyboard starts
    // on the default focus.
    if (frames_drawn++ == 0) context->NavDisableHighlight = false;
    if (draw) draw();
    ImGui::Render();
    drawn = building;
}

void screen_kit::draw_launcher(kui_model *m) {
    frame([&] { kui_draw_launcher(m, &theme, width, height); });
}

void screen_kit::draw_launcher_frames(kui_model *m, int frames) {
    for (int i = 0; i < frames; i++) draw_launcher(m);
}

const kit_item *screen_kit::find(const std::string &label) const {
    for (const kit_item &i : drawn)
        if (i.label == label) return &i;
    for (const kit_item &i : drawn) {
        size_t cut = i.label.find("##");
        if (cut != std::string::npos && i.label.compare(0, cut, label) == 0 && cut == label.size()) return &i;
    }
    return nullptr;
}

std::string screen_kit::labels() const {
    std::string out;
    for (const kit_item &i : drawn)
        if (!i.label.empty())
            out += i.label + " (" + std::to_string((int)i.rect.x0) + "," + std::to_string((int)i.rect.y0) + " " +
                   std::to_string((int)i.rect.width()) + "x" + std::to_string((int)i.rect.height()) + ")\n";
    return out;
}

void screen_kit::click_at(float x, float y, const std::function<void()> &draw) {
    ImGuiIO &io = ImGui::GetIO();
    io.AddMousePosEvent(x, y);
    frame(draw);
    io.AddMouseButtonEvent(0, true);
    frame(draw);
    io.AddMouseButtonEvent(0, false);
    frame(draw);
}

bool screen_kit::click(const std::string &label, const std::function<void()> &draw) {
    const kit_item *item = find(label);
    if (!item) return false;
    kit_rect r = item->rect;
    click_at(r.cx(), r.cy(), draw);
    return true;
}

void screen_kit::press(int key, const std::function<void()> &draw) {
    ImGuiIO &io = ImGui::GetIO();
    io.AddKeyEvent((ImGuiKey)key, true);
    frame(draw);
    io.AddKeyEvent((ImGuiKey)key, false);
    frame(draw);
}

int call_log::count(const std::string &name) const { return (int)std::count(calls.begin(), calls.end(), name); }

std::string call_log::text() const {
    std::string out;
    for (const std::string &c : calls) out += "  " + c + "\n";
    return out.empty() ? "  (none)\n" : out;
}

void screen_kit::type(const std::string &text, const std::function<void()> &draw) {
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frame(draw);
}
