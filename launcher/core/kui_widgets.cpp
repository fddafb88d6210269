// The launcher's shared widgets over Dear ImGui.
#include "launcher/core/kui_widgets.h"

#include <imgui_internal.h>

#include <cstring>

#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_platform.h"
#include "launcher/core/kui_text.h"
#include "launcher/core/kui_theme.h"

namespace {

ImVec4 widget_colour(const kui_theme *t, int i) {
    return ImVec4(t->colours[i][0], t->colours[i][1], t->colours[i][2], t->colours[i][3]);
}

ImU32 packed(const kui_theme *t, int i, float alpha_factor = 1) {
    return kui_color_with_alpha(widget_colour(t, i), alpha_factor);
}

const char ellipsis[] = "\xE2\x80\xA6";  // U+2026

// Bytes of text that make whole UTF-8 characters within `limit` bytes.
size_t whole_chars(const char *text, size_t len, size_t limit) {
    size_t at = 0;
    while (at < len) {
        uint32_t cp;
        const size_t n = (size_t)kui_utf8_decode(text + at, len - at, &cp);
        if (at + n > limit) break;
        at += n;
    }
    return at;
}

void copy_whole_chars(char *out, size_t out_size, const char *text, size_t len) {
    const size_t n = whole_chars(text, len, out_size - 1);
    memmove(out, text, n);
    out[n] = 0;
}

}  // namespace

const kui_theme *kui_widget_theme(const kui_theme *theme) {
    if (theme) return theme;
    if (kui_current_theme) return kui_current_theme;
    static kui_theme fallback;
    static bool made = false;
    if (!made) {
        kui_theme_default(&fallback);
        made = true;
    }
    return &fallback;
}

ImU32 kui_color_with_alpha(ImVec4 c, float factor) {
    c.w *= factor;
    return ImGui::ColorConvertFloat4ToU32(c);
}

void kui_draw_shadow(ImDrawList *dl, ImVec2 min, ImVec2 max, float rounding, ImVec4 c,
                     float intensity, int layers) {
    if (!dl || layers <= 0) return;
    for (int n = layers; n >= 1; n--) {
        const int k = layers - n + 1;
        const float grow = 2.0f * (float)n;
        ImVec4 layer = c;
        layer.w = intensity * 0.1f * (float)k / (float)layers * c.w;
        dl->AddRectFilled(ImVec2(min.x - grow, min.y - grow), ImVec2(max.x + grow, max.y + grow),
                          ImGui::ColorConvertFloat4ToU32(layer), rounding + grow);
    }
}

bool kui_card_button(const char *id, const char *label, ImVec2 size, bool enabled, bool play_icon) {
    const kui_theme *t = kui_widget_theme(nullptr);
    // Drawn inside the disabled block, so that a disabled card is dimmed
    // like every other disabled item (style colours carry the block's alpha).
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::InvisibleButton(id ? id : "##card", size);
    const bool hovered = enabled && ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused() && !GImGui->NavDisableHighlight;
    auto col = [t](int i, float alpha_factor = 1) {
        ImVec4 c = widget_colour(t, i);
        c.w *= alpha_factor;
        return ImGui::GetColorU32(c);
    };
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImVec4 shadow = widget_colour(t, KUI_ACCENT);
    shadow.w *= ImGui::GetStyle().Alpha;
    kui_draw_shadow(dl, a, b, t->rounding, shadow, hovered ? 1.6f : 1.0f, 6);
    dl->AddRectFilled(a, b, col(KUI_ACCENT_DARK), t->rounding);
    const int first = dl->VtxBuffer.Size;
    dl->AddRectFilled(a, b, ImGui::GetColorU32(ImVec4(1, 1, 1, 1)), t->rounding);
    ImGui::ShadeVertsLinearColorGradientKeepAlpha(
        dl, first, dl->VtxBuffer.Size, a, ImVec2(a.x, b.y), col(KUI_ACCENT), col(KUI_ACCENT_DARK));
    dl->AddRect(a, b, col(KUI_ACCENT, hovered ? 0.9f : 0.5f), t->rounding, 0, 1);
    if (focused)
        dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), col(KUI_FOCUS),
                    t->rounding + 2, 0, t->focus_width);
    const char *text = kui_text(label);
    const ImVec2 text_size = ImGui::CalcTextSize(text, nullptr, true);
    const float icon = play_icon ? 11.0f + 10.0f : 0;
    float x = a.x + (b.x - a.x - (text_size.x + icon)) / 2;
    const float cy = (a.y + b.y) / 2;
    const ImU32 on = col(KUI_ON_ACCENT);
    if (play_icon) {
        const float half = 0.55f * 11.0f;
        dl->AddTriangleFilled(ImVec2(x, cy - half), ImVec2(x, cy + half), ImVec2(x + 11, cy), on);
        x += icon;
    }
    dl->AddText(ImVec2(x, cy - text_size.y / 2), on, text, ImGui::FindRenderedTextEnd(text));
    if (!enabled) ImGui::EndDisabled();
    return pressed && enabled;
}

void kui_section_heading(const char *text) {
    const kui_theme *t = kui_widget_theme(nullptr);
    const char *s = kui_text(text);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float fs = ImGui::GetFontSize();
    const ImU32 c = packed(t, KUI_HEADING);
    dl->AddRectFilled(ImVec2(at.x, at.y + fs * 0.12f), ImVec2(at.x + 3, at.y + fs * 0.9f), c, 1.5f);
    float x = at.x + 10;
    const size_t len = strlen(s);
    for (size_t i = 0; i < len;) {
        uint32_t cp;
        const int n = kui_utf8_decode(s + i, len - i, &cp);
        dl->AddText(ImVec2(x, at.y), c, s + i, s + i + n);
        x += ImGui::CalcTextSize(s + i, s + i + n).x + 2.2f;
        i += (size_t)n;
    }
    ImGui::Dummy(ImVec2(x - at.x, fs));
    ImGui::Spacing();
}

void kui_draw_cover_art(const kui_texture *tex, float height, float width) {
    const kui_theme *t = kui_widget_theme(nullptr);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImVec2 at = ImGui::GetCursorScreenPos();
    if (tex && tex->id && tex->width > 0 && tex->height > 0) {
        float s = height / (float)tex->height;
        if ((float)tex->width * s > width) s = width / (float)tex->width;
        const ImVec2 size((float)tex->width * s, (float)tex->height * s);
        at.x += (width - size.x) / 2;
        const ImVec2 end(at.x + size.x, at.y + size.y);
        dl->AddImageRounded((ImTextureID)(intptr_t)tex->id, at, end, ImVec2(0, 0), ImVec2(1, 1),
                            IM_COL32_WHITE, 4);
        dl->AddRect(at, end, packed(t, KUI_BORDER), 4, 0, 1);
        ImGui::Dummy(size);
        return;
    }
    const float g = width < 0.72f * height ? width : 0.72f * height;
    at.x += (width - g) / 2;
    const ImVec2 end(at.x + g, at.y + height);
    dl->AddRectFilled(at, end, packed(t, KUI_PANEL_RAISED), 6);
    dl->AddRect(at, end, packed(t, KUI_BORDER), 6, 0, 1);
    const float w = 0.52f * g, h = 1.04f * w;
    const ImVec2 label(at.x + (g - w) / 2, at.y + (height - h) / 2);
    dl->AddRectFilled(label, ImVec2(label.x + w, label.y + h), packed(t, KUI_ACCENT_DARK),
                      0.1f * w);
    for (int i = 0; i < 3; i++) {
        const float x = label.x + (0.2f + 0.24f * (float)i) * w;
        dl->AddRectFilled(ImVec2(x, label.y - 0.05f * h), ImVec2(x + 0.12f * w, label.y + 0.1f * h),
                          packed(t, KUI_ACCENT), 0.03f * w);
    }
    dl->AddRectFilled(ImVec2(label.x + 0.16f * w, label.y + 0.3f * h),
                      ImVec2(label.x + w - 0.16f * w, label.y + h - 0.16f * h),
                      packed(t, KUI_PANEL), 0.04f * w);
    ImGui::Dummy(ImVec2(g, height));
}

void kui_image_fit(const kui_texture *tex, float width, float height) {
    if (!tex || !tex->id || tex->width <= 0 || tex->height <= 0) {
        ImGui::Dummy(ImVec2(width, height));
        return;
    }
    const float sx = width / (float)tex->width, sy = height / (float)tex->height;
    const float s = sx < sy ? sx : sy;
    ImGui::Image((ImTextureID)(intptr_t)tex->id,
                 ImVec2((float)tex->width * s, (float)tex->height * s));
}

void kui_table_row(const char *label, const char *value, const kui_theme *theme, bool show_mark,
                   bool ok) {
    const kui_theme *t = kui_widget_theme(theme);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(widget_colour(t, KUI_TEXT_DIM), "%s", kui_text(label));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(kui_text(value));
    // ImGui stops on a column the table does not have: a two-column table
    // shows no mark.
    if (show_mark && ImGui::TableGetColumnCount() > 2 && ImGui::TableSetColumnIndex(2))
        kui_verdict_mark(ok, t);
}

void kui_input_text_compact(const char *label, char *buffer, size_t size, const kui_theme *theme) {
    const kui_theme *t = kui_widget_theme(theme);
    ImVec4 frame = widget_colour(t, KUI_FRAME);
    frame.x *= 0.65f;
    frame.y *= 0.65f;
    frame.z *= 0.65f;
    ImGui::PushStyleColor(ImGuiCol_Text, widget_colour(t, KUI_TEXT_DIM));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
    if (buffer && size > 0)
        ImGui::InputText(label ? label : "##compact", buffer, size, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
}

void kui_label_column(const char *label, const kui_theme *theme, float column_x) {
    const kui_theme *t = kui_widget_theme(theme);
    const float row_start = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(widget_colour(t, KUI_TEXT_DIM), "%s", kui_text(label));
    if (column_x > 0) {
        ImGui::SameLine();
        ImGui::SetCursorPosX(row_start + column_x);
    } else {
        ImGui::SameLine(0, t->space_m);
    }
}

void kui_label_right(const char *label, const kui_theme *theme, float width) {
    const kui_theme *t = kui_widget_theme(theme);
    ImGui::TextColored(widget_colour(t, KUI_TEXT_DIM), "%s", kui_text(label));
    ImGui::SameLine(0, 0);
    const float room = ImGui::GetContentRegionAvail().x - width;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (room > t->space_m ? room : t->space_m));
}

int kui_combo_row(const char *label, const kui_theme *theme, const char *id,
                  const kui_combo_item *items, int count, int current) {
    kui_label_right(label, theme, 150);
    const char *preview = "";
    for (int i = 0; items && i < count; i++)
        if (items[i].value == current) preview = kui_text(items[i].text);
    int chosen = current;
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo(id ? id : "##combo", preview)) {
        for (int i = 0; items && i < count; i++) {
            ImGui::PushID(i);
            const bool selected = items[i].value == current;
            if (ImGui::Selectable(kui_text(items[i].text), selected)) chosen = items[i].value;
            if (selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return chosen;
}

void kui_verdict_mark(bool ok, const kui_theme *theme) {
    const kui_theme *t = kui_widget_theme(theme);
    const float s = ImGui::GetFontSize();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (ok) {
        const ImVec2 tick[3] = {ImVec2(p.x + 0.16f * s, p.y + 0.5f * s),
                                ImVec2(p.x + 0.4f * s, p.y + 0.76f * s),
                                ImVec2(p.x + 0.84f * s, p.y + 0.24f * s)};
        dl->AddPolyline(tick, 3, packed(t, KUI_OK), 0, 2);
    } else {
        const ImU32 c = packed(t, KUI_WARN);
        dl->AddLine(ImVec2(p.x + 0.22f * s, p.y + 0.26f * s),
                    ImVec2(p.x + 0.78f * s, p.y + 0.74f * s), c, 2);
        dl->AddLine(ImVec2(p.x + 0.22f * s, p.y + 0.74f * s),
                    ImVec2(p.x + 0.78f * s, p.y + 0.26f * s), c, 2);
    }
    ImGui::Dummy(ImVec2(s, s));
}

void kui_center_vertically(float box_height, float item_height) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (box_height - item_height) / 2);
}

const char *kui_ellipsize_left(const char *text, float width, char *out, size_t out_size) {
    if (!out || out_size == 0) return out;
    const char *s = text ? text : "";
    const size_t len = strlen(s);
    if (ImGui::CalcTextSize(s, s + len).x <= width) {
        copy_whole_chars(out, out_size, s, len);
        return out;
    }
    char work[320];
    const size_t mark = sizeof ellipsis - 1;
    // Drop whole leading characters until "…" and the rest fit the width
    // (rests too long for the work area are dropped from too).
    for (size_t at = 0; at < len;) {
        uint32_t cp;
        at += (size_t)kui_utf8_decode(s + at, len - at, &cp);
        const size_t rest = len - at;
        if (mark + rest >= sizeof work) continue;
        memcpy(work, ellipsis, mark);
        memcpy(work + mark, s + at, rest);
        work[mark + rest] = 0;
        if (ImGui::CalcTextSize(work, work + mark + rest).x <= width) {
            copy_whole_chars(out, out_size, work, mark + rest);
            return out;
        }
    }
    copy_whole_chars(out, out_size, ellipsis, mark);
    return out;
}

void kui_table_headers_row() {
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    ImGui::TableHeadersRow();
    ImGui::PopItemFlag();
}
