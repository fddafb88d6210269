// The mods page's shell (load failures, the two tabs, the shared search and
// status line), the installed packages tab, the install request and the
// listing and search rules both tabs share, and the links of an author line.
//
// [rules] listing, search, selection, texts, requests, links
// [draw]  the page, the package list and its detail pane
#include <imgui.h>

#include <cstring>

#include "launcher/core/kui_game.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_widgets.h"
#include "launcher/screens/kui_mods_page.h"
#include "launcher/screens/kui_screen_draw.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"

// ---- [rules] ---------------------------------------------------------------------------

namespace {

const char *const operation_failed = "The mod operation failed.";

std::string lower_ascii(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

bool contains_folded(const std::string &haystack, const char *needle) {
    return lower_ascii(haystack).find(lower_ascii(needle)) != std::string::npos;
}

// A text field of a row as a string, never past its array.
template <size_t N> std::string field(const char (&text)[N]) { return std::string(text, strnlen(text, N)); }

// The provider's last error, or the general failure.
std::string error_of(const kui_mods_provider *p) {
    const char *e = p && p->last_error ? p->last_error(p->user_data) : nullptr;
    return e && e[0] ? std::string(e) : std::string(operation_failed);
}

// The desktop's opener, the address as one argument (never a shell).
void default_opener(const char *url) { kui_open_with_desktop(url); }
void (*link_opener)(const char *url) = default_opener;

}  // namespace

void kui_mods_set_error_status(kui_model *m) {
    if (!m) return;
    kui_copy_text(m->mods_status, error_of(m->desc.mods).c_str());
}

bool kui_mods_apply_check(kui_model *m) {
    const kui_mods_provider *p = m ? m->desc.mods : nullptr;
    if (!p || !p->commit) return true;
    if (p->commit(p->user_data, kui_boot_path(m))) return true;
    kui_mods_set_error_status(m);
    return false;
}

bool kui_mod_feature_in_match(const kui_model *m, const void *feature_row) {
    const mod_feature_row *row = static_cast<const mod_feature_row *>(feature_row);
    return kui_mod_feature_listed(m ? m->desc.mods : nullptr, row);
}

bool kui_mods_feature_api(const kui_mods_provider *p) {
    return p && p->feature_count && p->feature_row && p->option_row && p->set_feature_enabled && p->set_option_value;
}

bool kui_mod_feature_hidden(const kui_mods_provider *p, const mod_feature_row *row) {
    return row && row->developer_only && p && p->hide_developer_features;
}

bool kui_mod_feature_listed(const kui_mods_provider *p, const mod_feature_row *row) {
    if (!row) return false;
    if (!row->developer_only) return true;
    return !kui_mod_feature_hidden(p, row) && row->enabled;
}

int kui_mod_feature_listed_count(const kui_mods_provider *p) {
    if (!p || !p->feature_count || !p->feature_row) return 0;
    int count = p->feature_count(p->user_data), listed = 0;
    for (int i = 0; i < count; i++) {
        mod_feature_row row{};
        if (p->feature_row(p->user_data, i, &row) && kui_mod_feature_listed(p, &row)) listed++;
    }
    return listed;
}

bool kui_mod_package_listed(const kui_mods_provider *p, const mod_package_row *row) {
    if (!p || !p->feature_count || !p->feature_row || !row || !p->hide_developer_features) return true;
    bool found = false;
    int count = p->feature_count(p->user_data);
    std::string id = field(row->id);
    for (int i = 0; i < count; i++) {
        mod_feature_row f{};
        if (!p->feature_row(p->user_data, i, &f) || field(f.package_id) != id) continue;
        if (!f.developer_only) return true;
        found = true;
    }
    return !found;
}

bool kui_mod_package_matches(const char *needle, const mod_package_row *row) {
    if (!needle || !needle[0]) return true;
    if (!row) return false;
    return contains_folded(field(row->name) + " " + field(row->id) + " " + field(row->author) + " " +
                               field(row->description),
                           needle);
}

bool kui_mod_feature_matches(const char *needle, const mod_feature_row *row) {
    if (!needle || !needle[0]) return true;
    if (!row) return false;
    std::string hay = field(row->name) + " " + field(row->id) + " " + field(row->group) + " " +
                      field(row->package_author) + " " + field(row->description) + " " + field(row->package_name) +
                      " " + field(row->package_id) + " " + field(row->status);
    if (const char *label = kui_maturity_label(row->maturity)) hay += std::string(" ") + label;
    return contains_folded(hay, needle);
}

kui_mod_package_plan kui_plan_mod_packages(kui_model *m) {
    kui_mod_package_plan plan;
    const kui_mods_provider *p = m ? m->desc.mods : nullptr;
    if (!p || !p->package_count || !p->package_row) return plan;
    int count = p->package_count(p->user_data), first = -1;
    bool selected_listed = false;
    for (int i = 0; i < count; i++) {
        kui_mod_package_entry e{};
        e.index = i;
        if (!p->package_row(p->user_data, i, &e.row) || !kui_mod_package_listed(p, &e.row)) continue;
        if (first < 0) first = i;
        if (i == m->mods_selected_package) selected_listed = true;
        if (kui_mod_package_matches(m->mods_search, &e.row)) plan.shown.push_back(e);
    }
    plan.any_listed = first >= 0;
    if (!selected_listed && first >= 0) m->mods_selected_package = first;
    return plan;
}

std::string kui_mod_package_label(const mod_package_row *row, bool package_mode) {
    std::string label = field(row->name) + "\n" + field(row->version);
    if (package_mode) label += row->enabled ? "  [enabled]" : "  [disabled]";
    return label;
}

void kui_mods_load_failure_title(int count, char *out, size_t size) {
    kui_format_text(out, size, count == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded",
                    count);
}

const char *kui_mods_package_extension(const kui_mods_provider *p) {
    return p && p->package_extension && p->package_extension[0] ? p->package_extension : ".psxmod";
}

const char *kui_mods_package_description(const kui_mods_provider *p) {
    return p && p->dialog_description && p->dialog_description[0] ? p->dialog_description
                                                                   : "Wendle mod package (.psxmod)";
}

namespace {

// The folder the last package was installed from, where the next install
// starts (the mods folder beside the program before any).
std::string last_install_folder;

kui_file_done install_completion(kui_model *m, const kui_mods_provider *captured) {
    return [m, captured](const char *path) {
        if (!path) return;
        std::string folder = path;
        size_t slash = folder.find_last_of('/');
        if (slash != std::string::npos) last_install_folder = slash == 0 ? "/" : folder.substr(0, slash);
        if (captured && captured->install_package && captured->install_package(captured->user_data, path)) {
            kui_copy_text(m->mods_status, "Package installed. Changes apply when you press PLAY.");
            return;
        }
        kui_copy_text(m->mods_status, error_of(m->desc.mods).c_str());
    };
}

}  // namespace

kui_file_done kui_mod_install_chosen_plain(kui_model *m, const kui_mods_provider *p) {
    return install_completion(m, p);
}

kui_file_done kui_mod_install_chosen(kui_model *m, const kui_mods_provider *p) { return install_completion(m, p); }

std::string kui_mods_install_folder() {
    return !last_install_folder.empty() ? last_install_folder : std::string(kui_resolve_path("mods"));
}

void kui_mods_install_folder_reset_for_tests() { last_install_folder.clear(); }

kui_file_request kui_mods_install_request(kui_model *m, bool features_tab) {
    const kui_mods_provider *p = m ? m->desc.mods : nullptr;
    kui_file_request r;
    r.kind = KUI_FILE_OPEN;
    r.title = "Install Mod Package";
    r.filters = {std::string("*") + kui_mods_package_extension(p)};
    r.filter_description = kui_mods_package_description(p);
    r.on_done = features_tab ? kui_mod_install_chosen(m, p) : kui_mod_install_chosen_plain(m, p);
    r.default_path = kui_mods_install_folder();
    return r;
}

std::vector<kui_author_piece> kui_author_link_pieces(const char *author, const mod_author_link *links,
                                                     int link_count) {
    std::vector<kui_author_piece> pieces;
    if (!author || !author[0]) return pieces;
    std::string text = author;
    if (link_count > 8) link_count = 8;
    size_t at = 0;
    while (at < text.size()) {
        size_t best = std::string::npos;
        int chosen = -1;
        for (int i = 0; links && i < link_count; i++) {
            std::string name = field(links[i].label), url = field(links[i].url);
            if (name.empty() || url.empty()) continue;
            size_t found = text.find(name, at);
            if (found != std::string::npos && (best == std::string::npos || found < best)) {
                best = found;
                chosen = i;
            }
        }
        if (chosen < 0) {
            pieces.push_back({text.substr(at), ""});
            break;
        }
        if (best > at) pieces.push_back({text.substr(at, best - at), ""});
        std::string name = field(links[chosen].label);
        pieces.push_back({name, field(links[chosen].url)});
        at = best + name.size();
    }
    return pieces;
}

bool kui_mod_link_openable(const char *url) {
    if (!url) return false;
    std::string u = url;
    std::string scheme = lower_ascii(u.substr(0, u.find(':') == std::string::npos ? 0 : u.find(':') + 3));
    if (scheme != "http://" && scheme != "https://") return false;
    if (u.size() <= scheme.size()) return false;
    for (unsigned char c : u)
        if (c <= ' ' || c == 0x7f) return false;
    return true;
}

bool kui_mods_open_link(const char *url) {
    if (!kui_mod_link_openable(url)) return false;
    link_opener(url);
    return true;
}

void kui_mods_set_link_opener(void (*opener)(const char *url)) { link_opener = opener ? opener : default_opener; }

// ---- [draw] ----------------------------------------------------------------------------

namespace {

void muted(const kui_theme *t, const char *text) {
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", text);
}

void wrapped(ImVec4 colour, const char *text) {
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
    muted(t, kui_text("by: "));
    for (const kui_author_piece &piece : kui_author_link_pieces(author, links, link_count)) {
        ImGui::SameLine(0, 0);
        if (piece.url.empty()) muted(t, piece.text.c_str());
        else kui_draw_mod_link(t, piece.text.c_str(), piece.url.c_str());
    }
}

void kui_draw_mod_source(const kui_theme *t, const char *label, const char *url) {
    if (!url || !url[0]) return;
    muted(t, kui_text("Source: "));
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
            muted(t, kui_text("These are not installed. Fix the manifest and restart, or run: psxmod validate <path>"));
            for (int i = 0; i < failures; i++) {
                mod_issue_row row{};
                if (!p->load_failure_row(p->user_data, i, &row)) continue;
                ImGui::PushID(i);
                wrapped(kui_col(t, KUI_WARN), field(row.message).c_str());
                if (row.kind[0]) ImGui::TextWrapped("%s", field(row.kind).c_str());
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
            kui_copy_text(probe.name, field(o.label).c_str());
            kui_copy_text(probe.description, (field(o.description) + " " + field(o.group)).c_str());
            if (!kui_mod_package_matches(m->mods_search, &probe)) continue;
        }
        std::string group = field(o.group);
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
            if (ImGui::Selectable(field(v.version).c_str(), v.selected != 0) &&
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
    ImGui::TextWrapped(kui_text("Remove %s %s from this installation?"), field(pkg->name).c_str(),
                       field(pkg->version).c_str());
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
        muted(t, kui_text("Install or select a package to configure it."));
        return;
    }
    ImGui::TextColored(kui_col(t, KUI_ACCENT), "%s", field(pkg.name).c_str());
    ImGui::SameLine();
    muted(t, field(pkg.version).c_str());
    kui_draw_author_links(field(pkg.author).c_str(), pkg.author_links, pkg.author_link_count, t);
    if (pkg.description[0]) ImGui::TextWrapped("%s", field(pkg.description).c_str());
    kui_draw_mod_source(t, field(pkg.source_label).c_str(), field(pkg.source_url).c_str());
    if (pkg.license[0]) ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), kui_text("License: %s"), field(pkg.license).c_str());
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
        if (e.row.needs_attention) wrapped(kui_col(t, KUI_WARN), field(e.row.status).c_str());
        ImGui::PopID();
    }
    if (plan.shown.empty()) muted(t, kui_text("No matching packages."));
    ImGui::EndChild();
    ImGui::SameLine();
    kui_child("##mod_detail", ImVec2(0, 0), ImGuiChildFlags_Border);
    draw_package_detail(m, t, package_mode);
    ImGui::EndChild();
}
