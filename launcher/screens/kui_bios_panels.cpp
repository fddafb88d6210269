// The panels around the files a game needs besides its image: the BIOS row
// and its two popups, the ROM PATCH panel, the password and battery-save rows
// and the memory-card cards. Their texts, tones and gates are in
// kui_bios_rules.cpp.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/kui_backend.h"
#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_patched.h"
#include "launcher/core/kui_file_dialog.h"
#include "launcher/core/kui_picker.h"
#include "launcher/screens/kui_screen_draw.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_widgets.h"

namespace {

// The three buttons both BIOS popups end with.
void generate_buttons(kui_model *m, void (*generate)(kui_model *), void (*openbios)(kui_model *),
                      void (*cancel)(kui_model *)) {
    kui_generate_button g = kui_bios_generate_button(m);
    ImGui::BeginDisabled(!g.enabled);
    if (ImGui::Button(kui_text("Generate & rebuild\xE2\x80\xA6"), ImVec2(200, 32))) generate(m);
    ImGui::EndDisabled();
    if (!g.enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", kui_text(g.tooltip));
    ImGui::SameLine();
    if (ImGui::Button(kui_text("Use OpenBIOS"), ImVec2(130, 32))) openbios(m);
    ImGui::SameLine();
    if (ImGui::Button(kui_text("Cancel"), ImVec2(100, 32)) || kui_popup_cancel_key()) cancel(m);
}

void switch_use_openbios(kui_model *m) {
    kui_bios_switch_cancel(m);
    kui_select_bios(m, "");
}

}  // namespace

void kui_draw_bios_row(kui_model *m, const kui_theme *t) {
    if (!m) return;
    char shown[512], status[320];
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text("BIOS"));
    float label_w = ImGui::GetItemRectSize().x;
    ImGui::SameLine(0, t->space_m);
    float room = ImGui::GetContentRegionAvail().x - 120 - label_w;
    bool set = m->settings.bios_path[0] != 0;
    ImGui::TextColored(kui_col(t, set ? KUI_TEXT : KUI_TEXT_DIM), "%s",
                       kui_ellipsize_left(kui_text(kui_bios_row_text(m)), room < 50 ? 50 : room, shown,
                                          sizeof shown));
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 120);
    if (ImGui::Button(kui_text("Select BIOS..."), ImVec2(120, 34))) {
        char title[96];
        kui_format_text(title, sizeof title, "Select %s", kui_bios_word(m));
        kui_request_bios_file(m, m->desc.bios_word && m->desc.bios_word[0] ? title : nullptr, false);
    }
    int tone = kui_bios_status(m, status, sizeof status);
    kui_wrapped_text(kui_tone_colour(t, tone), status);
    if (set) {
        if (ImGui::Button(kui_text("Clear"), ImVec2(0, 34))) kui_select_bios(m, "");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Forget this file and look for %s automatically (beside the game, then in bios/).",
                              kui_bios_word(m));
    }
}

void kui_draw_switch_bios_popup(kui_model *m, const kui_theme *t) {
    if (!kui_begin_flag_modal("Switch BIOS?", m->bios_switch_open != 0, true)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
    ImGui::TextWrapped("%s", kui_text("This retail BIOS is not compiled into the current build yet. Generate & "
                                      "rebuild will emit its BIOS C and rebuild the game binary with your current "
                                      "disc and toolchain. OpenBIOS switches never need this \xE2\x80\x94 use Use "
                                      "OpenBIOS instead."));
    ImGui::Dummy(ImVec2(0, 8));
    if (m->bios_pending_path[0]) {
        char text[600];
        kui_format_text(text, sizeof text, "Selected: %s", m->bios_pending_path);
        kui_wrapped_text(kui_col(t, KUI_TEXT_DIM), text);
    } else {
        kui_wrapped_text(kui_col(t, KUI_TEXT_DIM), "Selected: OpenBIOS");
    }
    if (m->bios_message[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        kui_wrapped_text(kui_col(t, KUI_WARN), m->bios_message);
    }
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 12));
    generate_buttons(m, kui_bios_switch_generate, switch_use_openbios, kui_bios_switch_cancel);
    if (!m->bios_switch_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void kui_draw_bios_not_ready_popup(kui_model *m, const kui_theme *t) {
    if (!kui_begin_flag_modal("BIOS not ready to Play", m->bios_not_ready_open != 0, true)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440);
    ImGui::TextWrapped("%s", kui_text("The selected retail BIOS is not compiled into this build. Generate & rebuild "
                                      "with it (same disc and toolchain), switch to OpenBIOS to Play without "
                                      "rebuilding, or cancel and keep the current selection."));
    char text[600];
    if (m->settings.bios_path[0]) kui_format_text(text, sizeof text, "Current selection: %s", m->settings.bios_path);
    else kui_copy_text(text, "Current selection: OpenBIOS");
    kui_wrapped_text(kui_col(t, KUI_TEXT_DIM), text);
    if (m->bios_message[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        kui_wrapped_text(kui_col(t, KUI_WARN), m->bios_message);
    }
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 12));
    generate_buttons(m, kui_bios_not_ready_generate, kui_bios_not_ready_use_openbios, kui_close_bios_not_ready);
    if (!m->bios_not_ready_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void kui_draw_rom_patch_row(kui_model *m, const kui_theme *t) {
    if (!m || !m->desc.offers_rom_patch) return;
    kui_child("##rom_patch", ImVec2(0, 170), ImGuiChildFlags_Border);
    kui_section_heading("ROM PATCH");
    bool on = m->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox(kui_text("Enable ROM patch"), &on)) kui_toggle_rom_patch(m);
    ImGui::SameLine(0, 0);
    float x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 95 - 70 - 8;
    if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
    if (ImGui::Button(kui_text("Browse..."), ImVec2(95, 28)))
        kui_request_open_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches",
                              [m](const char *path) {
                                  if (path) kui_set_rom_patch_path(m, path);
                              });
    ImGui::SameLine(0, 8);
    const char *path = m->settings.rom_patch_path;
    ImGui::BeginDisabled(!path[0]);
    if (ImGui::Button(kui_text("Clear"), ImVec2(70, 28))) kui_clear_rom_patch(m);
    ImGui::EndDisabled();
    char shown[384];
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s",
                       kui_ellipsize_left(kui_text(path[0] ? path : "No patch selected"),
                                          ImGui::GetContentRegionAvail().x, shown, sizeof shown));
    if (path[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
    if (m->desc.rom_patch_note && m->desc.rom_patch_note[0]) ImGui::TextWrapped("%s", kui_text(m->desc.rom_patch_note));
    if (m->patch_status[0]) ImGui::TextColored(kui_col(t, KUI_ACCENT), "%s", kui_text(m->patch_status));
    ImGui::EndChild();
}

void kui_draw_password_and_battery(kui_model *m, const kui_theme *t) {
    if (!m) return;
    float gap = t->space_m;
    if (kui_password_row_shown(m)) {
        kui_password_edit &e = kui_password_editor();
        ImGui::PushID("password");
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text(kui_password_label(m)));
        ImGui::SameLine(0, gap);
        if (e.editing) {
            float w = ImGui::GetContentRegionAvail().x - 168 - 2 * gap;
            ImGui::SetNextItemWidth(w < 80 ? 80 : w);
            ImGui::InputText("##pwedit", e.buffer, sizeof e.buffer);
            ImGui::SameLine(0, gap);
            if (ImGui::Button(kui_text("Save"), ImVec2(84, 30))) kui_password_edit_save(m);
            ImGui::SameLine(0, gap);
            if (ImGui::Button(kui_text("Cancel"), ImVec2(84, 30))) e.editing = false;
        } else {
            if (m->game_password[0]) ImGui::TextUnformatted(m->game_password);
            else ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text("(Not set)"));
            ImGui::SameLine(0, 0);
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 84);
            if (ImGui::Button(kui_text("Edit"), ImVec2(84, 30))) kui_password_edit_begin(m);
        }
        ImGui::PopID();
        if (!m->has_battery_save) return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    kui_battery_state b = kui_battery_save_state(m);
    ImGui::PushID("battery");
    float x0 = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text("Save"));
    ImGui::SameLine(x0 + 76);
    if (!b.exists) {
        ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text("no save yet"));
    } else {
        // Cut at the end to fit, on a whole character.
        float room = ImGui::GetContentRegionAvail().x - 168 - 2 * t->space_s;
        char cut[256];
        kui_cut_text_to_fit(
            b.name, [room](const char *s) { return ImGui::CalcTextSize(s).x <= room; }, cut, sizeof cut);
        ImGui::TextUnformatted(cut);
    }
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 168 - t->space_s);
    if (ImGui::Button(kui_text("Import"), ImVec2(84, 30)))
        kui_request_open_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                              [m](const char *path) {
                                  if (path) kui_import_battery_save(m, path);
                              });
    ImGui::SameLine(0, t->space_s);
    ImGui::BeginDisabled(!b.exists);
    if (ImGui::Button(kui_text("Clear"), ImVec2(84, 30))) kui_clear_battery_save(m);
    ImGui::EndDisabled();
    ImGui::PopID();
}

void kui_draw_memory_card_slot(kui_model *m, const kui_theme *t, int s) {
    if (!m || s < 0 || s > 1) return;
    ImGui::PushID(s);
    uint16_t mask = kui_memcard_block_mask(m, s) & 0x7FFF;
    int used = kui_memcard_used_count(m, s);
    bool enabled = m->settings.memcard_enabled[s] > 0;
    ImVec2 avail = ImGui::GetContentRegionAvail();
    float f = 108;
    if (kui_save_fill_height) {
        float a = avail.x * 0.5f * 41 / 37, b = avail.y - 110;
        f = a < b ? a : b;
        f = f < 92 ? 92 : f > 200 ? 200 : f;
    }
    const kui_texture &tex = kui_tex_memcard;
    float pw = tex.id && tex.height > 0 ? f * (float)tex.width / (float)tex.height : f * 37 / 41;
    ImVec2 top = ImGui::GetCursorPos();
    kui_image_fit(&tex, pw, f);
    ImGui::SetCursorPos(ImVec2(top.x + pw + 14, top.y));
    ImGui::BeginGroup();
    bool on = enabled;
    if (ImGui::Checkbox(kui_text("Enabled"), &on)) kui_toggle_memcard_slot(m, s);
    char name[40];
    kui_memcard_name(m, s, name, sizeof name);
    ImGui::TextColored(kui_col(t, enabled ? KUI_ACCENT : KUI_TEXT_DIM), "%s", kui_text(name));
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%d / 15", used);
    ImGui::EndGroup();
    ImGui::SetCursorPos(ImVec2(top.x, top.y + f + 14));
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    float side = (ImGui::GetContentRegionAvail().x - 56) / 15;
    if (side > 18) side = 18;
    if (side < 1) side = 1;
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    float alpha = ImGui::GetStyle().Alpha;
    for (int i = 0; i < 15; i++) {
        ImVec2 a(at.x + (float)i * (side + 4), at.y), b(a.x + side, a.y + side);
        bool block = (mask >> i) & 1;
        dl->AddRectFilled(a, b, kui_packed(t, block ? KUI_ACCENT : KUI_PANEL_RAISED, alpha), 3);
        dl->AddRect(a, b, kui_packed(t, KUI_BORDER, alpha), 3, 0, 1);
    }
    ImGui::Dummy(ImVec2(side * 15 + 56, side));
    ImGui::PopStyleVar();
    float spacer = 16;
    if (kui_save_fill_height) {
        float rest = ImGui::GetContentRegionAvail().y - 32;
        spacer = rest > 16 ? rest : 16;
    }
    ImGui::Dummy(ImVec2(0, spacer));
    float bw = (ImGui::GetContentRegionAvail().x - t->space_m) / 2;
    if (ImGui::Button(kui_text("Browse"), ImVec2(bw, 32)))
        kui_request_open_file(m, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"},
                              "PS1 memory card (.mcd .mcr .mc)", [m, s](const char *path) {
                                  if (path) kui_set_memcard_path(m, s, path);
                              });
    ImGui::SameLine(0, t->space_m);
    if (ImGui::Button(kui_text("New"), ImVec2(bw, 32)))
        kui_request_save_file(m, "Create new memory card", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd)",
                              [m, s](const char *path) {
                                  if (path) kui_memcard_create(m, s, path);
                              });
    ImGui::PopID();
}
