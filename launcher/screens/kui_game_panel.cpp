// The GAME panel: the cover, the verdict on the chosen game file (or the
// disc verdict with its checklist), its region and file, the Browse buttons
// with the built-in browser's fallback, the BIOS requirement, the MSU-1 patch
// offer and the password and battery rows; and the wizard's multi-disc list.
// Their texts, heights and verdicts are in kui_game_rules.cpp.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "launcher/core/kui_backend.h"
#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_patched.h"
#include "launcher/core/kui_file_dialog.h"
#include "launcher/core/kui_picker.h"
#include "launcher/screens/kui_screen_draw.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_widgets.h"

ImVec4 kui_tone_colour(const kui_theme *t, int tone) {
    switch (tone) {
    case KUI_TONE_OK: return kui_col(t, KUI_OK);
    case KUI_TONE_WARN: return kui_col(t, KUI_WARN);
    case KUI_TONE_FAILED: return ImVec4(0.945f, 0.322f, 0.322f, 1);
    case KUI_TONE_TEXT: return kui_col(t, KUI_TEXT);
    default: return kui_col(t, KUI_TEXT_DIM);
    }
}

void kui_draw_game_panel(kui_model *m, const kui_theme *t, bool fill) {
    kui_child("game", ImVec2(0, 0), fill ? ImGuiChildFlags_Border
                                                 : ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY);
    float w = ImGui::GetContentRegionAvail().x;
    float cover = kui_game_cover_height(m, ImGui::GetContentRegionAvail().y);
    kui_draw_cover_art(&kui_tex_boxart, cover, w);
    ImGui::Dummy(ImVec2(0, 10));

    if (kui_disc_console(m)) {
        kui_draw_disc_verdict(m, t, w);
    } else {
        char verdict[64];
        bool ok = kui_game_verdict(m, verdict, sizeof verdict);
        float fs = ImGui::GetFontSize();
        float tw = ImGui::CalcTextSize(kui_text(verdict)).x;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - fs - 6 - tw) / 2);
        kui_verdict_mark(ok, t);
        ImGui::SameLine(0, 6);
        ImGui::TextColored(kui_col(t, ok ? KUI_OK : KUI_WARN), "%s", kui_text(verdict));
        if (!ok) {
            const char *why = kui_game_unrecognized_reason(m);
            if (why[0]) kui_wrapped_text(kui_col(t, KUI_TEXT_DIM), why, w);
        }
    }
    ImGui::Dummy(ImVec2(0, 10));

    if (ImGui::BeginTable("meta", 2)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        if (!kui_disc_console(m) && m->desc.region && m->desc.region[0])
            kui_table_row("Region", m->desc.region, t, false, false);
        kui_table_row("File", m->game_name, t, false, false);
        ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0, 12));

    char label[64];
    kui_browse_label(m, label, sizeof label);
    ImGui::PushID("browse");
    if (ImGui::Button(kui_text(label), ImVec2(w, 34))) kui_press_browse(m);
    ImGui::PopID();
    if (kui_builtin_fallback_shown()) {
        kui_wrapped_text(kui_col(t, KUI_TEXT_DIM), kui_builtin_fallback_reason(), w);
        char builtin[80];
        kui_format_text(builtin, sizeof builtin, "%s %s (built-in)", "Browse For", kui_media_word(m));
        if (ImGui::Button(kui_text(builtin), ImVec2(w, 28))) kui_press_builtin_browse(m);
    }

    if (m->desc.bios_word && m->desc.bios_word[0] && kui_bios_missing(m)) {
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
        char required[96];
        kui_format_text(required, sizeof required, "%s %s", m->desc.bios_word, "required");
        kui_wrapped_text(kui_col(t, KUI_WARN), required);
        if (m->bios_message[0]) kui_wrapped_text(kui_col(t, KUI_TEXT_DIM), m->bios_message);
        kui_wrapped_text(kui_col(t, KUI_TEXT_DIM), "Select it in Settings > System.");
        ImGui::PopTextWrapPos();
    }
    if (m->game_message[0]) kui_wrapped_text(kui_col(t, KUI_WARN), m->game_message);

    if (m->msu1_offer_open) {
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::PushStyleColor(ImGuiCol_Border, kui_col(t, KUI_WARN));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, kui_col(t, KUI_PANEL));
        kui_child("msu1_patch_block", ImVec2(w, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        ImGui::TextColored(kui_col(t, KUI_WARN), "%s", kui_text("MSU-1 patch available"));
        kui_wrapped_text(kui_col(t, KUI_TEXT_DIM),
                         m->desc.msu1_note && m->desc.msu1_note[0]
                             ? m->desc.msu1_note
                             : "An MSU-1 patch exists for this game. Patch a copy beside your ROM "
                               "(the original is never modified)?");
        ImGui::Dummy(ImVec2(0, 8));
        if (ImGui::Button(kui_text("Patch ROM"), ImVec2(-1, 32))) kui_write_msu1_patched_rom(m);
        ImGui::Dummy(ImVec2(0, t->space_s - ImGui::GetStyle().ItemSpacing.y));
        if (ImGui::Button(kui_text("Skip (Play Unpatched)"), ImVec2(-1, 32))) kui_skip_msu1_patch(m);
        ImGui::EndChild();
        ImGui::PopStyleColor(2);
    }

    if (m->has_battery_save || (m->desc.password_text_path && m->desc.password_text_path[0])) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PushStyleColor(ImGuiCol_Separator, kui_col(t, KUI_BORDER));
        ImGui::Separator();
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 6));
        kui_draw_password_and_battery(m, t);
    }
    ImGui::EndChild();
}

void kui_draw_disc_verdict(kui_model *m, const kui_theme *t, float width) {
    kui_disc_verdict_look v = kui_disc_verdict(m);
    const kui_texture &icon = kui_tex_verdict[v.icon];
    float fs = ImGui::GetFontSize();
    float ih = 1.35f * fs;
    float iw = icon.id && icon.height > 0 ? ih * (float)icon.width / (float)icon.height : ih;
    bool selected = m->game_selected != 0;
    float tw = ImGui::CalcTextSize(kui_text(v.text)).x;
    float x0 = ImGui::GetCursorPosX();
    ImGui::SetCursorPosX(x0 + (width - iw - 6 - tw) / 2);
    if (icon.id) {
        kui_image_fit(&icon, iw, ih);
    } else if (selected) {
        kui_verdict_mark(m->disc_identity.verdict == 1, t);
    } else {
        ImGui::Dummy(ImVec2(iw, ih));
    }
    ImGui::SameLine(0, 6);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(kui_tone_colour(t, v.tone), "%s", kui_text(v.text));
    ImGui::Dummy(ImVec2(0, 8));

    int count = kui_disc_count(m);
    if (count > 1) {
        ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text("Disc Selection"));
        ImGui::Dummy(ImVec2(0, 4));
        int sel = kui_selected_disc_index(m);
        ImGui::SetNextItemWidth(width);
        if (kui_begin_combo("##disc_selection", sel >= 0 ? kui_disc_label(m, sel) : "")) {
            for (int i = 0; i < count; i++) {
                ImGui::PushID(i);
                if (ImGui::Selectable(kui_text(kui_disc_label(m, i)), i == sel)) kui_select_disc(m, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 10));
    }

    kui_checklist_row rows[5];
    int n = kui_disc_checklist(m, rows, 5);
    float key = ImGui::CalcTextSize("ISO header").x + 18;
    if (ImGui::BeginTable("verdict_checklist", 3)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, key > 96 ? key : 96);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
        for (int i = 0; i < n; i++) kui_table_row(rows[i].label, rows[i].value, t, rows[i].mark, rows[i].ok);
        ImGui::EndTable();
    }
    if (kui_disc_reason_shown(m)) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        kui_wrapped_text(kui_col(t, KUI_WARN), m->disc_identity.message);
        ImGui::PopTextWrapPos();
    }
}

void kui_draw_disc_set(kui_model *m, const kui_theme *t, const char *const *patterns, int pattern_count,
                       const char *description, const char *help) {
    int located = kui_located_disc_count(m), count = kui_disc_count(m);
    ImGui::TextColored(kui_col(t, located < count ? KUI_WARN : KUI_OK), "%d of %d located", located, count);
    ImGui::SameLine();
    ImGui::TextUnformatted(kui_text("- all discs are required."));
    ImGui::SameLine();
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "(?)");
    if (ImGui::IsItemHovered() && help) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(32 * ImGui::GetFontSize());
        ImGui::TextUnformatted(kui_text(help));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    const ImGuiStyle &style = ImGui::GetStyle();
    float h = (float)count * ImGui::GetFrameHeightWithSpacing() + 2 * style.WindowPadding.y;
    kui_child("##setup_discs", ImVec2(0, h), ImGuiChildFlags_Border, ImGuiWindowFlags_NoScrollbar);
    char shown[512];
    for (int i = 0; i < count; i++) {
        ImGui::PushID(i);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(kui_col(t, KUI_TEXT), "%s", kui_text(kui_disc_label(m, i)));
        ImGui::SameLine(72);
        float room = ImGui::GetContentRegionAvail().x - 88 - 12;
        if (kui_disc_file_exists(m, i)) {
            ImGui::TextColored(kui_col(t, KUI_TEXT), "%s",
                               kui_ellipsize_left(kui_disc_path(m, i), room, shown, sizeof shown));
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_disc_path(m, i));
        } else if (kui_disc_default_file_name(m, i)[0]) {
            const char *name = kui_disc_default_file_name(m, i);
            ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_ellipsize_left(name, room, shown, sizeof shown));
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Look for a file named:\n%s", name);
        } else {
            ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text("(not selected)"));
        }
        ImGui::SameLine(0, 0);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 88);
        if (ImGui::Button(kui_text("Browse"), ImVec2(88, 0))) {
            char title[128];
            kui_format_text(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", kui_disc_label(m, i));
            kui_file_request r = kui_make_game_file_request(m, title, patterns, pattern_count, description, true);
            r.on_done = [m, i](const char *path) {
                if (path) kui_set_disc_path(m, i, path);
            };
            kui_run_file_dialog(m, std::move(r));
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    bool enabled = kui_find_discs_enabled(m);
    ImGui::BeginDisabled(!enabled);
    if (ImGui::Button(kui_text("Find other discs"), ImVec2(150, 28))) kui_press_find_discs(m);
    ImGui::EndDisabled();
    if (located == 0 && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", kui_text("Pick one disc first, then this looks for the rest."));
}
