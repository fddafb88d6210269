// Plain pages for the views whose own screens come later (controller
// configuration, mods, assist tools, the system, input and hotkeys panels)
// and the small pieces of theirs that the window calls. Each keeps its name
// and arguments; its own screen replaces it here.
#include <imgui.h>

#include <cstring>

#include "launcher/core/kui_backend.h"
#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_file_dialog.h"
#include "launcher/core/kui_picker.h"
#include "launcher/screens/kui_screen_draw.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_widgets.h"
#include "mods/mod_ops.h"

namespace {

void note(const kui_theme *t, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, kui_col(t, KUI_TEXT_DIM));
    ImGui::TextWrapped("%s", kui_text(text));
    ImGui::PopStyleColor();
}

void page(const char *id, const char *heading, const kui_theme *t, const char *text) {
    kui_child(id, ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY);
    kui_section_heading(heading);
    if (text) note(t, text);
    ImGui::EndChild();
}

}  // namespace

void kui_draw_player_card(kui_model *m, const kui_theme *t, int player, float width) {
    kui_child("card", ImVec2(width, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY);
    kui_draw_player_header(player, kui_input_source_label(m, player));
    kui_image_fit(&kui_tex_pad, ImGui::GetContentRegionAvail().x, 96);
    if (ImGui::Button(kui_text("Configure"), ImVec2(-1, 34))) kui_open_controller_view(m, player);
    ImGui::EndChild();
    (void)t;
}

void kui_draw_controller_page(kui_model *m, const kui_theme *t) {
    kui_child("controller_page", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY);
    kui_draw_player_header(m->controller_player, kui_input_source_label(m, m->controller_player));
    note(t, "Bindings are kept in config.ini; the controller page that edits them is not in this build yet.");
    ImGui::EndChild();
}

void kui_draw_mods_page(kui_model *m, const kui_theme *t) {
    kui_draw_rom_patch_row(m, t);
    kui_child("mods_page", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY);
    kui_section_heading("MODS");
    if (m->mods_status[0]) ImGui::TextColored(kui_col(t, KUI_WARN), "%s", kui_text(m->mods_status));
    const kui_mods_provider *p = m->mods;
    int count = p && p->feature_count && p->feature_row ? p->feature_count(p->user_data) : 0;
    for (int i = 0; i < count; i++) {
        mod_feature_row row{};
        if (!p->feature_row(p->user_data, i, &row)) continue;
        row.name[sizeof row.name - 1] = row.status[sizeof row.status - 1] = 0;
        ImGui::TextUnformatted(row.name);
        ImGui::SameLine();
        ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", row.status);
    }
    if (count == 0) note(t, "No mods are installed.");
    ImGui::EndChild();
}

void kui_draw_assist_page(kui_model *m, const kui_theme *t) {
    page("assist_tools_page", "ASSIST TOOLS / CHEATS", t,
         m->assist_tools_text && m->assist_tools_text[0]
             ? m->assist_tools_text
             : "This optional host mode enables game-specific convenience features. The game window should "
               "disclose when it is active.");
}

void kui_draw_system_page(kui_model *m, const kui_theme *t) {
    kui_section_heading("SYSTEM");
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    if (m->bios_word && m->bios_word[0]) {
        kui_draw_bios_row(m, t);
    } else {
        char shown[512];
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text("BIOS"));
        ImGui::SameLine(0, t->space_m);
        bool set = m->settings.bios_path[0] != 0;
        float room = ImGui::GetContentRegionAvail().x - 96 - t->space_s;
        ImGui::TextColored(kui_col(t, set ? KUI_TEXT : KUI_TEXT_DIM), "%s",
                           kui_ellipsize_left(set ? m->settings.bios_path : "OpenBIOS", room < 50 ? 50 : room, shown,
                                              sizeof shown));
        ImGui::SameLine(0, 0);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 96);
        if (ImGui::Button(kui_text("Browse"), ImVec2(96, 34))) kui_request_bios_file(m, "Select BIOS file", false);
        if (set && ImGui::Button(kui_text("Clear"))) kui_select_bios(m, "");
    }
    ImGui::PopStyleVar();
}

void kui_draw_input_page(kui_model *, const kui_theme *) { kui_section_heading("INPUT"); }

void kui_draw_hotkeys_page(kui_model *, const kui_theme *) { kui_section_heading("HOTKEYS"); }

void kui_mods_set_error_status(kui_model *m) {
    if (!m) return;
    const kui_mods_provider *p = m->mods;
    const char *error = p && p->last_error ? p->last_error(p->user_data) : nullptr;
    kui_copy_text(m->mods_status, error && error[0] ? error : "The mod operation failed.");
}

bool kui_mod_feature_in_match(const kui_model *m, const void *feature_row) {
    const mod_feature_row *row = static_cast<const mod_feature_row *>(feature_row);
    if (!row) return false;
    if (!row->hidden) return true;
    bool hiding = m && m->mods && m->mods->hidden_filter;
    return !hiding && row->enabled;
}

