// The rules of the mods page: the listing and search both tabs share, the
// selection, the packages' texts, the install request and its completion, and
// the links of an author line. The page draws in kui_mods_page.cpp.
#include <cstring>
#include <string>

#include "launcher/core/kui_game.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_text.h"
#include "launcher/core/kui_theme.h"
#include "launcher/screens/kui_mods_page.h"
#include "launcher/screens/kui_screen_draw.h"
#include "launcher/screens/kui_screen_rules.h"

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

// The provider's last error, or the general failure.
std::string rules_error_of(const kui_mods_provider *p) {
    const char *e = p && p->last_error ? p->last_error(p->user_data) : nullptr;
    return e && e[0] ? std::string(e) : std::string(operation_failed);
}

// The desktop's opener, the address as one argument (never a shell).
void default_opener(const char *url) { kui_open_with_desktop(url); }
void (*link_opener)(const char *url) = default_opener;

}  // namespace

void kui_mods_set_error_status(kui_model *m) {
    if (!m) return;
    kui_copy_text(m->mods_status, rules_error_of(m->desc.mods).c_str());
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
    std::string id = kui_mod_text(row->id);
    for (int i = 0; i < count; i++) {
        mod_feature_row f{};
        if (!p->feature_row(p->user_data, i, &f) || kui_mod_text(f.package_id) != id) continue;
        if (!f.developer_only) return true;
        found = true;
    }
    return !found;
}

bool kui_mod_package_matches(const char *needle, const mod_package_row *row) {
    if (!needle || !needle[0]) return true;
    if (!row) return false;
    return contains_folded(kui_mod_text(row->name) + " " + kui_mod_text(row->id) + " " + kui_mod_text(row->author) +
                               " " + kui_mod_text(row->description),
                           needle);
}

bool kui_mod_feature_matches(const char *needle, const mod_feature_row *row) {
    if (!needle || !needle[0]) return true;
    if (!row) return false;
    std::string hay = kui_mod_text(row->name) + " " + kui_mod_text(row->id) + " " + kui_mod_text(row->group) + " " +
                      kui_mod_text(row->package_author) + " " + kui_mod_text(row->description) + " " +
                      kui_mod_text(row->package_name) + " " + kui_mod_text(row->package_id) + " " +
                      kui_mod_text(row->status);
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
    std::string label = kui_mod_text(row->name) + "\n" + kui_mod_text(row->version);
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
        kui_copy_text(m->mods_status, rules_error_of(m->desc.mods).c_str());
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
            std::string name = kui_mod_text(links[i].label), url = kui_mod_text(links[i].url);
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
        std::string name = kui_mod_text(links[chosen].label);
        pieces.push_back({name, kui_mod_text(links[chosen].url)});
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
