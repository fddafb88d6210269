// The state panel drawn with Dear ImGui: the save-state browser's grid of
// twelve slots and the rewind panel's slider and strip.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "window/states.h"

namespace {

ImFont *panel_font = nullptr;

void draw_browser() {
    ImGui::TextWrapped("Enter / A: load   S / X: save   Escape / B: close");
    ImGui::Separator();
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImGui::BeginChild("slots", ImVec2(0, avail.y - 100), ImGuiChildFlags_Border);
    const float width = ImGui::GetContentRegionAvail().x;
    const int columns = cyc_states_columns_for(width);
    cyc_states_set_columns(columns);
    const float w = (width - (columns - 1) * 12.0f) / columns;
    const float h = w * CYC_THUMB_HEIGHT / CYC_THUMB_WIDTH;
    const int selected = cyc_states_selected_slot();
    for (int i = 0; i < CYC_STATES_SLOTS; i++) {
        const cyc_states_slot *slot = cyc_states_slot_at(i);
        ImGui::PushID(i);
        if (i % columns != 0) ImGui::SameLine();
        ImGui::BeginGroup();
        char label[32];
        snprintf(label, sizeof label, "Slot %02d%s", i + 1, i == selected ? "  selected" : "");
        if (ImGui::Selectable(label, i == selected, 0, ImVec2(w, 20))) cyc_states_select_slot(i);
        ImVec2 at = ImGui::GetCursorScreenPos();
        cyc_states_draw_thumbnail(const_cast<cyc_states_thumbnail *>(&slot->thumb), w, h);
        if (ImGui::IsItemClicked()) cyc_states_select_slot(i);
        if (i == selected) {
            // The accent of the context's theme marks the selected slot.
            ImGui::GetWindowDrawList()->AddRect(at, ImVec2(at.x + w, at.y + h), ImGui::GetColorU32(ImGuiCol_CheckMark),
                                                3.0f, 0, 2.0f);
            if (cyc_states_scroll_wanted()) ImGui::SetScrollHereY(0.5f);
        }
        ImGui::TextUnformatted(slot->exists ? slot->date : "Empty");
        ImGui::EndGroup();
        ImGui::PopID();
    }
    ImGui::EndChild();
    cyc_states_clear_scroll();
    const float bw = std::min((ImGui::GetContentRegionAvail().x - 16) / 3, 190.0f);
    if (ImGui::Button("Save slot", ImVec2(bw, 36))) cyc_states_save_slot();
    ImGui::SameLine();
    if (ImGui::Button("Load slot", ImVec2(bw, 36))) cyc_states_load_slot();
}

void draw_rewind() {
    ImGui::TextWrapped("Left / Right: choose a moment   Enter / A: resume   Escape / B: cancel");
    ImGui::Separator();
    const size_t count = cyc_rewind_count();
    if (count == 0) {
        ImGui::TextWrapped("%s", cyc_states_rewind_enabled()
                                     ? "Play a little longer to build rewind history."
                                     : "Rewind is disabled. Enable it in the launcher's settings.");
        return;
    }
    size_t selected = std::min(cyc_rewind_selected(), count - 1);
    const long now = cyc_states_host_frame();
    const double period = cyc_states_frame_seconds();
    auto age = [&](size_t i) { return (double)(now - (long)cyc_rewind_entry_at(i)->frame) * period; };
    ImGui::Text("%.1f seconds ago", age(selected));
    int slider = (int)selected;
    if (ImGui::SliderInt("History", &slider, 0, (int)count - 1, "")) {
        cyc_states_select_entry((size_t)slider);
        selected = (size_t)slider;
    }
    ImVec2 avail = ImGui::GetContentRegionAvail();
    float big = std::min(avail.x, std::max((avail.y - 200) * CYC_THUMB_WIDTH / CYC_THUMB_HEIGHT, 100.0f));
    auto *entry = const_cast<cyc_rewind_entry *>(cyc_rewind_entry_at(selected));
    cyc_states_draw_thumbnail(&entry->thumb, big, big * CYC_THUMB_HEIGHT / CYC_THUMB_WIDTH);
    const float small = std::min((ImGui::GetContentRegionAvail().x - 40) / 5, 160.0f);
    const size_t first = selected >= 2 ? selected - 2 : 0;
    const size_t last = std::min(selected + 2, count - 1);
    for (size_t i = first; i <= last; i++) {
        if (i != first) ImGui::SameLine();
        ImGui::PushID((int)i);
        ImGui::BeginGroup();
        auto *e = const_cast<cyc_rewind_entry *>(cyc_rewind_entry_at(i));
        cyc_states_draw_thumbnail(&e->thumb, small, small * CYC_THUMB_HEIGHT / CYC_THUMB_WIDTH);
        if (ImGui::IsItemClicked()) cyc_states_select_entry(i);
        ImGui::Text("%s%.1fs", i == selected ? "> " : "", age(i));
        ImGui::EndGroup();
        ImGui::PopID();
    }
    if (ImGui::Button("Resume here", ImVec2(190, 36))) cyc_rewind_resume();
}

}  // namespace

void cyc_states_load_font() {
    panel_font = nullptr;
    if (!ImGui::GetCurrentContext()) return;
    char *base = SDL_GetBasePath();
    if (!base) return;
    char path[1200];
    snprintf(path, sizeof path, "%sassets/fonts/LatoLatin-Regular.ttf", base);
    SDL_free(base);
    FILE *f = fopen(path, "rb");
    if (!f) return;
    fclose(f);
    panel_font = ImGui::GetIO().Fonts->AddFontFromFileTTF(path, 20.0f);
}

void cyc_states_forget_font() { panel_font = nullptr; }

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
    ImGui::SetNextWindowSize(ImVec2(std::min(1200.0f, vp->Size.x * 0.96f), vp->Size.y * 0.94f));
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), 0,
                            ImVec2(0.5f, 0.5f));
    // The colours are the context's style: the runtime menu gives it its
    // theme, so the panel looks like the menu.
    bool open = true;
    const bool shown = ImGui::Begin(mode == CYC_PANEL_BROWSER ? "Save states" : "Rewind", &open,
                                    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse);
    if (!open) {
        cyc_states_mark_closed();
    } else if (shown) {
        if (mode == CYC_PANEL_BROWSER) draw_browser();
        else draw_rewind();
        ImGui::SameLine();
        if (ImGui::Button("Close", ImVec2(110, 36))) cyc_states_close_panel();
        ImGui::TextUnformatted(cyc_states_status());
    }
    ImGui::End();
    if (panel_font) ImGui::PopFont();
}
