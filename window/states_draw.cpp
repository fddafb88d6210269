// The state panel drawn with Dear ImGui: the save-state browser's grid of
// twelve slots and the rewind panel's slider and strip.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "window/overlay.h"
#include "window/states.h"
#include "window/ui_probe.h"

namespace {

ImFont *panel_font = nullptr;

// The room the panel's parts share, from the font and the content width.
struct panel_metrics {
    float line, spacing, button_h, width;
};

panel_metrics metrics() {
    panel_metrics p;
    p.line = ImGui::GetTextLineHeight();
    p.spacing = ImGui::GetStyle().ItemSpacing.x;
    p.button_h = std::max(ImGui::GetFrameHeight(), p.line * 1.6f);
    p.width = ImGui::GetContentRegionAvail().x;
    return p;
}

// A row of buttons sharing the width, each at most `most` wide; the index of
// the one pressed, or -1.
int panel_button_row(const char *const *labels, int count, const panel_metrics &p, float most) {
    const float w = std::min((p.width - (count - 1) * p.spacing) / count, most);
    int pressed = -1;
    for (int i = 0; i < count; i++) {
        if (i) ImGui::SameLine();
        if (kui_button(labels[i], ImVec2(w, p.button_h))) pressed = i;
    }
    return pressed;
}

void draw_panel_title(const char *title, const char *hint, const panel_metrics &p) {
    const ImVec4 accent = ImGui::GetStyle().Colors[ImGuiCol_CheckMark];
    kui_text_fit_item(title, p.width, &accent.x);
    kui_text_wrapped_item(hint, p.width);
    ImGui::Separator();
}

// The footer's height: the row of buttons and the status line wrapped.
float footer_height(const panel_metrics &p) {
    const ImGuiStyle &style = ImGui::GetStyle();
    return p.button_h + style.ItemSpacing.y * 2 + kui_text_wrapped_height(cyc_states_status(), p.width) +
           style.WindowPadding.y * 0.5f;
}

// The browser's buttons, or the rewind panel's (Resume only with a history).
void draw_footer(const panel_metrics &p, bool browser, bool history = true) {
    static const char *const browser_buttons[] = {"Save slot", "Load slot", "Close"};
    static const char *const rewind_buttons[] = {"Resume here", "Close"};
    const char *const *labels = browser ? browser_buttons : history ? rewind_buttons : rewind_buttons + 1;
    const int count = browser ? 3 : history ? 2 : 1;
    const int pressed = panel_button_row(labels, count, p, 190.0f);
    const char *button = pressed >= 0 ? labels[pressed] : "";
    if (!strcmp(button, "Save slot")) cyc_states_save_slot();
    else if (!strcmp(button, "Load slot")) cyc_states_load_slot();
    else if (!strcmp(button, "Resume here")) cyc_rewind_resume();
    else if (!strcmp(button, "Close")) cyc_states_close_panel();
    kui_text_wrapped_item(cyc_states_status(), p.width);
}

void draw_browser() {
    const panel_metrics p = metrics();
    draw_panel_title("Save states", "Enter / A: load   S / X: save   Escape / B: close", p);
    const float grid_h = std::max(ImGui::GetContentRegionAvail().y - footer_height(p), p.line * 2);
    ImGui::BeginChild("slots", ImVec2(0, grid_h), ImGuiChildFlags_Border);
    const float width = ImGui::GetContentRegionAvail().x;
    const int columns = cyc_states_columns_for(width);
    cyc_states_set_columns(columns);
    const float gap = std::min(12.0f, p.spacing * 1.5f);
    const float w = std::max((width - (columns - 1) * gap) / columns, 1.0f);
    // A slot (name, picture, date) is never taller than the list shows, so
    // that the selected one can be in view whole.
    const float text_h = 2 * (p.line + ImGui::GetStyle().ItemSpacing.y) + gap * 0.5f + ImGui::GetStyle().ItemSpacing.y;
    const float most_h = std::max(ImGui::GetContentRegionAvail().y - text_h - 2, 8.0f);
    const float h = std::min(w * CYC_THUMB_HEIGHT / CYC_THUMB_WIDTH, most_h);
    const float tw = h * CYC_THUMB_WIDTH / CYC_THUMB_HEIGHT;
    const int selected = cyc_states_selected_slot();
    bool in_view = true;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(gap, ImGui::GetStyle().ItemSpacing.y));
    for (int i = 0; i < CYC_STATES_SLOTS; i++) {
        const cyc_states_slot *slot = cyc_states_slot_at(i);
        ImGui::PushID(i);
        if (i % columns != 0) ImGui::SameLine();
        ImGui::BeginGroup();
        char label[32];
        snprintf(label, sizeof label, "Slot %02d", i + 1);
        kui_text_fit_item(label, w);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        cyc_states_draw_thumbnail(const_cast<cyc_states_thumbnail *>(&slot->thumb), tw, h);
        kui_text_fit_item(slot->exists ? slot->date : "Empty", w);
        ImGui::Dummy(ImVec2(w, gap * 0.5f));
        ImGui::EndGroup();
        // The slot is one item: its name, picture and date.
        if (ImGui::IsItemClicked()) cyc_states_select_slot(i);
        kui_probe_last_item(label, i == selected);
        if (i == selected) {
            // The accent of the context's theme marks the selected slot.
            ImGui::GetWindowDrawList()->AddRect(at, ImVec2(at.x + tw, at.y + h), ImGui::GetColorU32(ImGuiCol_CheckMark),
                                                3.0f, 0, 2.0f);
            // Scrolled to until it is in view whole: the first frames of a
            // panel opened again may still lay out the list as it was.
            const ImVec2 top = ImGui::GetItemRectMin(), bottom = ImGui::GetItemRectMax();
            ImDrawList *list = ImGui::GetWindowDrawList();
            in_view = top.y >= list->GetClipRectMin().y - 1 && bottom.y <= list->GetClipRectMax().y + 1;
            if (cyc_states_scroll_wanted()) ImGui::SetScrollHereY(0.5f);
        }
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
    if (in_view) cyc_states_clear_scroll();
    draw_footer(p, true);
}

// The picture kept with a rewind entry, made a texture on first draw.
SDL_Texture *entry_texture(cyc_rewind_entry *e) {
    SDL_Renderer *renderer = cyc_states_renderer();
    if (!e->picture_texture && renderer && !e->picture.empty()) {
        e->picture_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                               e->picture_width, e->picture_height);
        if (e->picture_texture) {
            SDL_UpdateTexture(e->picture_texture, nullptr, e->picture.data(), e->picture_width * 4);
            // Whole pixels at a whole scale, as the game picture shows them.
            SDL_SetTextureScaleMode(e->picture_texture, SDL_ScaleModeNearest);
        }
    }
    return e->picture_texture;
}

void draw_rewind() {
    const panel_metrics p = metrics();
    draw_panel_title("Rewind", "Left / Right: choose a moment   Enter / A: resume   Escape / B: cancel", p);
    const size_t count = cyc_rewind_count();
    if (count == 0) {
        kui_text_wrapped_item(cyc_states_rewind_enabled() ? "Play a little longer to build rewind history."
                                                          : "Rewind is disabled. Enable it in the launcher's settings.",
                              p.width);
        draw_footer(p, false, false);
        return;
    }
    size_t selected = std::min(cyc_rewind_selected(), count - 1);
    const long now = cyc_states_host_frame();
    const double period = cyc_states_frame_seconds();
    auto frames_ago = [&](size_t i) { return now - (long)cyc_rewind_entry_at(i)->frame; };
    char heading[64];
    snprintf(heading, sizeof heading, "%.1f s ago (%ld frames)", (double)frames_ago(selected) * period,
             frames_ago(selected));
    kui_text_fit_item(heading, p.width);
    int slider = (int)selected;
    ImGui::SetNextItemWidth(p.width);
    if (ImGui::SliderInt("##history", &slider, 0, (int)count - 1, "")) {
        cyc_states_select_entry((size_t)slider);
        selected = (size_t)slider;
    }
    kui_probe_last_item("History", false);

    // The strip: up to five moments around the selected one, each with a
    // label of its own.
    const size_t first = selected >= 2 ? selected - 2 : 0;
    const size_t last = std::min(first + 4, count - 1);
    const float gap = std::min(8.0f, p.spacing);
    const float small = std::min((p.width - 4 * gap) / 5, 160.0f);
    const float small_h = small * CYC_THUMB_HEIGHT / CYC_THUMB_WIDTH;
    const float strip_h = small_h + p.line + ImGui::GetStyle().ItemSpacing.y * 2;

    // The selected moment's picture, at the game's own whole scale when it
    // fits, never larger than the game shows it; smaller when it cannot fit.
    auto *entry = const_cast<cyc_rewind_entry *>(cyc_rewind_entry_at(selected));
    const float room_h = ImGui::GetContentRegionAvail().y - strip_h - footer_height(p) - ImGui::GetStyle().ItemSpacing.y;
    const ImGuiIO &io = ImGui::GetIO();
    float pw = 0, ph = 0;
    cyc_rewind_preview_size(entry->picture_width, entry->picture_height, io.DisplaySize.x, io.DisplaySize.y, p.width,
                            room_h, &pw, &ph);
    if (pw > 0 && ph > 0) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(at.x + (p.width - pw) * 0.5f, at.y));
        if (SDL_Texture *tex = entry_texture(entry)) {
            ImGui::Image((ImTextureID)tex, ImVec2(pw, ph));
        } else {
            ImVec2 a = ImGui::GetCursorScreenPos();
            ImGui::GetWindowDrawList()->AddRectFilled(a, ImVec2(a.x + pw, a.y + ph), ImGui::GetColorU32(ImGuiCol_FrameBg));
            ImGui::Dummy(ImVec2(pw, ph));
        }
    }

    long ages[5] = {};
    const size_t shown = last - first + 1;
    for (size_t i = 0; i < shown; i++) ages[i] = frames_ago(first + i);
    char labels[5][24];
    cyc_rewind_strip_labels(ages, shown, period, labels);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(gap, ImGui::GetStyle().ItemSpacing.y));
    for (size_t i = first; i <= last; i++) {
        if (i != first) ImGui::SameLine();
        ImGui::PushID((int)i);
        ImGui::BeginGroup();
        auto *e = const_cast<cyc_rewind_entry *>(cyc_rewind_entry_at(i));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        cyc_states_draw_thumbnail(&e->thumb, small, small_h);
        kui_text_fit_item(labels[i - first], small);
        ImGui::EndGroup();
        if (ImGui::IsItemClicked()) cyc_states_select_entry(i);
        kui_probe_last_item(labels[i - first], i == selected);
        if (i == selected)
            ImGui::GetWindowDrawList()->AddRect(at, ImVec2(at.x + small, at.y + small_h),
                                                ImGui::GetColorU32(ImGuiCol_CheckMark), 3.0f, 0, 2.0f);
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    draw_footer(p, false);
}

}  // namespace

namespace {
char font_file[1200];
}

void cyc_states_set_font_file(const char *path) { snprintf(font_file, sizeof font_file, "%s", path ? path : ""); }

void cyc_states_load_font() {
    panel_font = nullptr;
    if (!ImGui::GetCurrentContext()) return;
    char path[1200];
    if (font_file[0]) {
        snprintf(path, sizeof path, "%s", font_file);
    } else {
        char *base = SDL_GetBasePath();
        if (!base) return;
        snprintf(path, sizeof path, "%sassets/fonts/LatoLatin-Regular.ttf", base);
        SDL_free(base);
    }
    FILE *f = fopen(path, "rb");
    if (!f) return;
    fclose(f);
    panel_font = ImGui::GetIO().Fonts->AddFontFromFileTTF(path, 20.0f);
}

void cyc_states_forget_font() { panel_font = nullptr; }
bool cyc_states_font_loaded() { return panel_font != nullptr; }

void cyc_states_draw_thumbnail(cyc_states_thumbnail *thumb, float width, float height) {
    SDL_Renderer *renderer = cyc_states_renderer();
    if (thumb && thumb->valid && !thumb->texture && renderer) {
        thumb->texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                           CYC_THUMB_WIDTH, CYC_THUMB_HEIGHT);
        if (thumb->texture) {
            SDL_UpdateTexture(thumb->texture, nullptr, thumb->pixels, CYC_THUMB_WIDTH * 4);
            // Drawn larger or smaller than it is: blended, not blocky.
            SDL_SetTextureScaleMode(thumb->texture, SDL_ScaleModeLinear);
        }
    }
    if (thumb && thumb->valid && thumb->texture) {
        ImGui::Image((ImTextureID)thumb->texture, ImVec2(width, height));
        return;
    }
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + width, at.y + height),
                                              ImGui::GetColorU32(ImGuiCol_FrameBg), 4.0f);
    ImGui::Dummy(ImVec2(width, height));
}

void cyc_states_draw_panel() {
    const int mode = cyc_states_panel_mode();
    if (mode == CYC_PANEL_CLOSED || !ImGui::GetCurrentContext()) return;
    if (panel_font) ImGui::PushFont(panel_font);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    // The display less a margin, as the menu keeps it.
    const float margin = kui_overlay_margin(vp->Size.x, vp->Size.y);
    ImGui::SetNextWindowSize(ImVec2(std::min(1200.0f, vp->Size.x - 2 * margin), vp->Size.y - 2 * margin));
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), 0,
                            ImVec2(0.5f, 0.5f));
    const float pad = std::min(ImGui::GetStyle().WindowPadding.x, std::max(vp->Size.x * 0.02f, 4.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pad, pad));
    // The colours are the context's style: the runtime menu gives it its
    // theme, so the panel looks like the menu. The title is drawn inside,
    // fitted to the width; Close is a button of the footer.
    if (ImGui::Begin(mode == CYC_PANEL_BROWSER ? "Save states" : "Rewind", nullptr,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings)) {
        if (mode == CYC_PANEL_BROWSER) draw_browser();
        else draw_rewind();
    }
    ImGui::End();
    ImGui::PopStyleVar();
    if (panel_font) ImGui::PopFont();
}
