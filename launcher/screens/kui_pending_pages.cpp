// Plain pages for the views whose own screens come later (mods) and the
// small pieces of theirs that the window calls. Each keeps its name and
// arguments; its own screen replaces it here.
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

}  // namespace

void kui_draw_mods_page(kui_model *m, const kui_theme *t) {
    kui_draw_rom_patch_row(m, t);
    // BeginChild's return value can be ignored here, but EndChild must run on every path, so
    // nothing between them may return early. A zero height with AutoResizeY lets the box grow with
    // its rows.
    kui_child("mods_page", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY);
    kui_section_heading("MODS");
    if (m->mods_status[0]) ImGui::TextColored(kui_col(t, KUI_WARN), "%s", kui_text(m->mods_status));
    const kui_mods_provider *p = m->mods;
    // Both callbacks must be set before either is used; a missing provider or slot gives 0 and so
    // ends in the note below.
    int count = p && p->feature_count && p->feature_row ? p->feature_count(p->user_data) : 0;
    for (int i = 0; i < count; i++) {
        // Zeroed anew each turn, so a field the provider leaves unset shows empty rather than the
        // previous row's text.
        mod_feature_row row{};
        // A refused row is skipped but still counted: with a count of 2 and both refused, neither
        // rows nor the note appear.
        if (!p->feature_row(p->user_data, i, &row)) continue;
        // Both texts are drawn up to their NUL, so one that fills its whole array loses its last
        // byte here.
        row.name[sizeof row.name - 1] = row.status[sizeof row.status - 1] = 0;
        ImGui::TextUnformatted(row.name);
        ImGui::SameLine();
        ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", row.status);
    }
    if (count == 0) note(t, "No mods are installed.");
    ImGui::EndChild();
}


void kui_mods_set_error_status(kui_model *m) {
    if (!m) return;
    const kui_mods_provider *p = m->mods;
    const char *error = p && p->last_error ? p->last_error(p->user_data) : nullptr;
    // A null or empty error also takes the fallback, so the status never ends up blank.
    kui_copy_text(m->mods_status, error && error[0] ? error : "The mod operation failed.");
}

bool kui_mod_feature_in_match(const kui_model *m, const void *feature_row) {
    // The header passes the row untyped, so the caller must hand in a mod_feature_row; only null
    // is caught.
    const mod_feature_row *row = static_cast<const mod_feature_row *>(feature_row);
    if (!row) return false;
    if (!row->hidden) return true;
    bool hiding = m && m->mods && m->mods->hidden_filter;
    return !hiding && row->enabled;
}

