// The mods page's shell (load failures, the two tabs, the shared search and
// status line), the installed packages tab, the install request and the
// listing and search rules both tabs share, and the links of an author line.
// The listing, search, selection, texts, requests and links are in
// kui_mods_rules.cpp.
#include <imgui.h>

#include <cstring>

#include "launcher/core/kui_game.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_widgets.h"
#include "launcher/screens/kui_mods_page.h"
#include "launcher/screens/kui_screen_draw.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"

namespace {

void page_muted(const kui_theme *t, const char *text) {
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", text);
}

void page_wrapped(ImVec4 colour, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

}  // namespace

// A link: its label in the heading colour, underlined, a button that the
// mouse, the keys and a pad all reach; the address as its tooltip.
void kui_draw_mod_link(const kui_theme *t, const char *label, const char *url) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, kui_col(t, KUI_HEADING));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    ImGui::PushID(url);
    bool pressed = ImGui::Button(label);
    ImGui::PopID();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, kui_packed(t, KUI_HEADING));
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", url);
    }
    if (pressed) kui_mods_open_link(url);
}

void kui_draw_author_links(const char *author, const mod_author_link *links, int link_count, const kui_theme *t) {
    if (!author || !author[0]) return;
    page_muted(t, kui_text("by: "));
    for (const kui_author_piece &piece : kui_author_link_pieces(author, links, link_count)) {
        ImGui::SameLine(0, 0);
        if (piece.url.empty()) page_muted(t, piece.text.c_str());
        else kui_draw_mod_link(t, piece.text.c_str(), piece.url.c_str());
    }
}

void kui_draw_mod_source(const kui_theme *t, const char *label, const char *url) {
    if (!url || !url[0]) return;
    page_muted(t, kui_text("Source: "));
    ImGui::SameLine(0, 0);
    kui_draw_mod_link(t, label && label[0] ? label : kui_text("Project page"), url);
}

void kui_draw_mods_page(kui_model *m, const kui_theme *t) {
    const kui_mods_provider *p = m->desc.mods;
    kui_draw_rom_patch_row(m, t);
    if (!p) return;
    if (m->desc.offers_rom_patch) ImGui::Dummy(ImVec2(0, 8));
    int failures = p->load_failure_count && p->load_failure_row ? p->load_failure_count(p->user_data) : 0;
    if (failures > 0) {
        char title[128];
        kui_mods_load_failure_title(failures, title, sizeof title);
        if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
            page_muted(t, kui_text("These are not installed. Fix the manifest and restart, or run: psxmod validate <path>"));
            for (int i = 0; i < failures; i++) {
                mod_issue_row row{};
                if (!p->load_failure_row(p->user_data, i, &row)) continue;
                ImGui::PushID(i);
                page_wrapped(kui_col(t, KUI_WARN), kui_mod_text(row.message).c_str());
                if (row.kind[0]) ImGui::TextWrapped("%s", kui_mod_text(row.kind).c_str());
                ImGui::PopID();
            }
            ImGui::Spacing();
        }
        ImGui::Separator();
        ImGui::Spacing();
    }
    if (kui_mods_feature_api(p)) {
        if (ImGui::RadioButton(kui_text("Features"), m->mods_show_packages == 0)) m->mods_show_packages = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton(kui_text("Installed packages"), m->mods_show_packages != 0)) m->mods_show_packages = 1;
        ImGui::Spacing();
    } else {
        m->mods_show_packages = 1;
    }
    if (m->mods_show_packages) kui_draw_mod_packages(m, t);
    else kui_draw_mod_features(m, t);
}

namespace {

// The package options of package mode: the editor of each type, committed
// through set_package_option.
void draw_package_options(kui_model *m, const kui_theme *t, const mod_package_row *pkg) {
    const kui_mods_provider *p = m->desc.mods;
    std::string previous_group;
    for (int i = 0; i < (int)pkg->option_count; i++) {
        mod_option_row o{};
        if (!p->package_option_row || !p->package_option_row(p->user_data, pkg->id, i, &o)) continue;
        if (m->mods_search[0]) {
            mod_package_row probe = *pkg;
            kui_copy_text(probe.name, kui_mod_text(o.label).c_str());
            kui_copy_text(probe.description, (kui_mod_text(o.description) + " " + kui_mod_text(o.group)).c_str());
            if (!kui_mod_package_matches(m->mods_search, &probe)) continue;
        }
        std::string group = kui_mod_text(o.group);
        if (group != previous_group) {
            ImGui::Spacing();
            ImGui::TextColored(kui_col(t, KUI_HEADING), "%s", group.empty() ? kui_text("General") : group.c_str());
            ImGui::Separator();
        }
        previous_group = group;
        std::vector<mod_choice_row> choices;
        for (int c = 0; o.type == 1 && p->package_choice_row && c < (int)o.choice_count; c++) {
            mod_choice_row choice{};
            if (p->package_choice_row(p->user_data, pkg->id, o.id, c, &choice)) choices.push_back(choice);
        }
        char value[128];
        ImGui::PushID(o.id);
        bool changed = kui_mod_option_editor(&o, choices, false, value, sizeof value);
        ImGui::PopID();
        if (!changed) continue;
        if (!p->set_package_option || !p->set_package_option(p->user_data, pkg->id, o.id, value))
            kui_mods_set_error_status(m);
    }
}

void draw_versions(kui_model *m, const mod_package_row *pkg) {
    const kui_mods_provider *p = m->desc.mods;
    if (!p->version_count || !p->version_row || !p->select_version) return;
    int count = p->version_count(p->user_data, pkg->id);
    if (count <= 1) return;
    ImGui::SetNextItemWidth(170);
    if (kui_begin_combo("##mod_version", pkg->version)) {
        for (int i = 0; i < count; i++) {
            mod_version_row v{};
            if (!p->version_row(p->user_data, pkg->id, i, &v)) continue;
            ImGui::PushID(i);
            if (ImGui::Selectable(kui_mod_text(v.version).c_str(), v.selected != 0) &&
                !p->select_version(p->user_data, pkg->id, v.version))
                kui_mods_set_error_status(m);
            if (v.selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_text("Select an installed version (rollback)"));
    ImGui::SameLine();
}

void draw_remove(kui_model *m, const mod_package_row *pkg) {
    const kui_mods_provider *p = m->desc.mods;
    if (!pkg->installed) return;
    if (ImGui::Button(kui_text("Remove"))) ImGui::OpenPopup("Remove mod package?");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
    ImGui::TextWrapped(kui_text("Remove %s %s from this installation?"), kui_mod_text(pkg->name).c_str(),
                       kui_mod_text(pkg->version).c_str());
    ImGui::PopTextWrapPos();
    if (ImGui::Button(kui_text("Cancel"), ImVec2(110, 0)) || kui_popup_cancel_key()) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ImGui::Button(kui_text("Remove##confirm"), ImVec2(110, 0))) {
        if (p->remove_version && p->remove_version(p->user_data, pkg->id, pkg->version)) {
            if (m->mods_selected_package > 0) m->mods_selected_package--;
        } else {
            kui_mods_set_error_status(m);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_package_detail(kui_model *m, const kui_theme *t, bool package_mode) {
    const kui_mods_provider *p = m->desc.mods;
    mod_package_row pkg{};
    if (!p->package_row(p->user_data, m->mods_selected_package, &pkg) || !kui_mod_package_listed(p, &pkg)) {
        page_muted(t, kui_text("Install or select a package to configure it."));
        return;
    }
    ImGui::TextColored(kui_col(t, KUI_ACCENT), "%s", kui_mod_text(pkg.name).c_str());
    ImGui::SameLine();
    page_muted(t, kui_mod_text(pkg.version).c_str());
    kui_draw_author_links(kui_mod_text(pkg.author).c_str(), pkg.author_links, pkg.author_link_count, t);
    if (pkg.description[0]) ImGui::TextWrapped("%s", kui_mod_text(pkg.description).c_str());
    kui_draw_mod_source(t, kui_mod_text(pkg.source_label).c_str(), kui_mod_text(pkg.source_url).c_str());
    if (pkg.license[0])
        ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), kui_text("License: %s"), kui_mod_text(pkg.license).c_str());
    ImGui::Spacing();
    if (package_mode) {
        bool on = pkg.enabled != 0;
        if (ImGui::Checkbox(kui_text("Enabled"), &on) &&
            (!p->set_package_enabled || !p->set_package_enabled(p->user_data, pkg.id, on ? 1 : 0)))
            kui_mods_set_error_status(m);
    }
    draw_versions(m, &pkg);
    draw_remove(m, &pkg);
    ImGui::Separator();
    if (package_mode) draw_package_options(m, t, &pkg);
}

}  // namespace

void kui_draw_mod_packages(kui_model *m, const kui_theme *t) {
    const kui_mods_provider *p = m->desc.mods;
    if (!p || !p->package_count || !p->package_row) return;
    bool package_mode = !kui_mods_feature_api(p);
    char install[64];
    kui_format_text(install, sizeof install, "%s %s", kui_text("Install"), kui_mods_package_extension(p));
    if (ImGui::Button(install)) kui_run_file_dialog(m, kui_mods_install_request(m, false));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", kui_text("Search mods and options..."), m->mods_search,
                             sizeof m->mods_search);
    if (m->mods_status[0]) {
        ImGui::SameLine();
        ImGui::TextColored(kui_col(t, KUI_WARN), "%s", m->mods_status);
    }
    ImGui::Spacing();

    kui_mod_package_plan plan = kui_plan_mod_packages(m);
    kui_child("##mod_list", ImVec2(300, 0), ImGuiChildFlags_Border);
    for (const kui_mod_package_entry &e : plan.shown) {
        ImGui::PushID(e.index);
        if (ImGui::Selectable(kui_mod_package_label(&e.row, package_mode).c_str(),
                              e.index == m->mods_selected_package, 0, ImVec2(0, 52)))
            m->mods_selected_package = e.index;
        if (e.row.needs_attention) page_wrapped(kui_col(t, KUI_WARN), kui_mod_text(e.row.status).c_str());
        ImGui::PopID();
    }
    if (plan.shown.empty()) page_muted(t, kui_text("No matching packages."));
    ImGui::EndChild();
    ImGui::SameLine();
    kui_child("##mod_detail", ImVec2(0, 0), ImGuiChildFlags_Border);
    draw_package_detail(m, t, package_mode);
    ImGui::EndChild();
}
