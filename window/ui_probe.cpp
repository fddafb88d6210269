// The layout probe and the text helpers that fit a text to its room.
#include "window/ui_probe.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

kui_probe_receiver receiver = nullptr;

unsigned layer_of() {
    const ImGuiWindow *w = ImGui::GetCurrentWindowRead();
    return w && w->RootWindow ? w->RootWindow->ID : 0;
}

kui_probe_rect clip_of(ImDrawList *list) {
    const ImVec2 a = list->GetClipRectMin(), b = list->GetClipRectMax();
    return {a.x, a.y, b.x, b.y};
}

void report_text(ImDrawList *list, const char *text, const kui_probe_rect &rect, const kui_probe_rect &room,
                 float needed, bool ellipsis) {
    if (!receiver) return;
    kui_probe_item item = {};
    item.kind = KUI_PROBE_TEXT;
    item.label = text;
    item.rect = rect;
    item.room = room;
    item.clip = clip_of(list);
    item.needed = needed;
    item.ellipsis = ellipsis;
    item.layer = layer_of();
    receiver(item);
}

// Bytes of `text` that fit `width` with "..." after them, whole UTF-8
// sequences only.
size_t fitting_prefix(const char *text, float width) {
    const float dots = ImGui::CalcTextSize("...").x;
    const size_t n = strlen(text);
    size_t best = 0;
    for (size_t end = 1; end <= n; end++) {
        if (end < n && ((unsigned char)text[end] & 0xC0) == 0x80) continue;
        if (ImGui::CalcTextSize(text, text + end).x + dots > width) break;
        best = end;
    }
    return best;
}

ImU32 color_of(const float *color) {
    return color ? ImGui::GetColorU32(ImVec4(color[0], color[1], color[2], color[3])) : ImGui::GetColorU32(ImGuiCol_Text);
}

}  // namespace

void kui_probe_install(kui_probe_receiver r) { receiver = r; }
bool kui_probe_active() { return receiver != nullptr; }

void kui_probe_last_item(const char *name, bool focused) {
    if (!receiver) return;
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    kui_probe_rect_item(name, {a.x, a.y, b.x, b.y}, focused);
}

void kui_probe_rect_item(const char *name, const kui_probe_rect &rect, bool focused) {
    if (!receiver) return;
    kui_probe_item item = {};
    item.kind = KUI_PROBE_INTERACTIVE;
    item.label = name;
    item.rect = rect;
    item.room = rect;
    item.clip = clip_of(ImGui::GetWindowDrawList());
    item.focused = focused;
    item.layer = layer_of();
    receiver(item);
}

bool kui_button(const char *label, const ImVec2 &size, bool focused) {
    const bool pressed = ImGui::Button(label, size);
    if (receiver) {
        kui_probe_last_item(label, focused);
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
        const float pad = ImGui::GetStyle().FramePadding.x;
        const float x = std::max(a.x + pad, (a.x + b.x - text.x) * 0.5f), y = (a.y + b.y - text.y) * 0.5f;
        report_text(ImGui::GetWindowDrawList(), label, {x, y, x + text.x, y + text.y},
                    {a.x + pad, a.y, b.x - pad, b.y}, text.x, false);
    }
    return pressed;
}

void kui_text_ellipsize(const char *text, float width, char *out, size_t size) {
    if (!size) return;
    out[0] = 0;
    if (!text) return;
    std::string s;
    if (ImGui::CalcTextSize(text).x <= width) s = text;
    else s = std::string(text, fitting_prefix(text, width)) + "...";
    snprintf(out, size, "%s", s.c_str());
}

float kui_text_fit(ImDrawList *list, const ImVec2 &at, unsigned int color, const char *text, float right) {
    if (!text) text = "";
    const float needed = ImGui::CalcTextSize(text).x;
    const float line = ImGui::GetTextLineHeight();
    const float room = right - at.x;
    std::string drawn;
    bool cut = false;
    if (needed <= room) {
        drawn = text;
    } else {
        drawn = std::string(text, fitting_prefix(text, room)) + "...";
        cut = true;
        // Not even the dots fit: nothing is drawn, and nothing is cut.
        if (ImGui::CalcTextSize(drawn.c_str()).x > room) drawn.clear();
    }
    const float width = ImGui::CalcTextSize(drawn.c_str()).x;
    if (!drawn.empty()) list->AddText(at, color, drawn.c_str());
    report_text(list, text, {at.x, at.y, at.x + width, at.y + line}, {at.x, at.y, right, at.y + line},
                cut ? width : needed, cut);
    return width;
}

void kui_text_fit_item(const char *text, float width, const float *color) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    kui_text_fit(ImGui::GetWindowDrawList(), at, color_of(color), text, at.x + width);
    ImGui::Dummy(ImVec2(width > 0 ? width : 0, ImGui::GetTextLineHeight()));
}

float kui_text_wrapped_height(const char *text, float width) {
    return ImGui::CalcTextSize(text ? text : "", nullptr, false, width > 1 ? width : 1).y;
}

float kui_text_wrapped(ImDrawList *list, const ImVec2 &at, unsigned int color, const char *text, float width) {
    if (!text) text = "";
    if (width < 1) width = 1;
    const ImVec2 size = ImGui::CalcTextSize(text, nullptr, false, width);
    list->AddText(ImGui::GetFont(), ImGui::GetFontSize(), at, color, text, nullptr, width);
    report_text(list, text, {at.x, at.y, at.x + size.x, at.y + size.y}, {at.x, at.y, at.x + width, at.y + size.y},
                size.x, false);
    return size.y;
}

float kui_text_wrapped_item(const char *text, float width, const float *color) {
    if (width < 1) width = 1;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = kui_text_wrapped(ImGui::GetWindowDrawList(), at, color_of(color), text, width);
    ImGui::Dummy(ImVec2(width, h));
    return h;
}
