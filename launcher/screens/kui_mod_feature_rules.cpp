// The rules of the Features tab: the order of the features, the selection,
// maturity, all-or-nothing switching, integers, choices, files and their
// completions. The tab draws in kui_mod_features.cpp.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "launcher/core/kui_model.h"
#include "launcher/core/kui_text.h"
#include "launcher/screens/kui_mods_page.h"

namespace {

std::string error_of(const kui_mods_provider *p) {
    const char *e = p && p->last_error ? p->last_error(p->user_data) : nullptr;
    return e && e[0] ? std::string(e) : std::string("The mod operation failed.");
}

int compare_bytes(const char *a, const char *b, size_t n) {
    return strncmp(a, b, n);  // unsigned bytes, as memcmp; stops at the zero
}

}  // namespace

bool kui_mod_feature_less(const kui_mod_feature_entry &a, const kui_mod_feature_entry &b) {
    if (int c = compare_bytes(a.row.group, b.row.group, sizeof a.row.group)) return c < 0;
    if (int c = compare_bytes(a.row.name, b.row.name, sizeof a.row.name)) return c < 0;
    if (int c = compare_bytes(a.row.package_id, b.row.package_id, sizeof a.row.package_id)) return c < 0;
    return compare_bytes(a.row.id, b.row.id, sizeof a.row.id) < 0;
}

kui_mod_feature_plan kui_plan_mod_features(kui_model *m) {
    kui_mod_feature_plan plan;
    const kui_mods_provider *p = m ? m->desc.mods : nullptr;
    if (!kui_mods_feature_api(p)) return plan;
    int count = p->feature_count(p->user_data);
    if (count <= 0) m->mods_selected_feature = 0;
    else if (m->mods_selected_feature >= count) m->mods_selected_feature = count - 1;
    int first = -1;
    bool selected_listed = false;
    for (int i = 0; i < count; i++) {
        kui_mod_feature_entry e{};
        e.index = i;
        if (!p->feature_row(p->user_data, i, &e.row) || !kui_mod_feature_listed(p, &e.row)) continue;
        plan.listed++;
        if (i == m->mods_selected_feature) selected_listed = true;
        if (first < 0) first = i;
        if (kui_mod_feature_matches(m->mods_search, &e.row)) plan.entries.push_back(e);
    }
    std::stable_sort(plan.entries.begin(), plan.entries.end(), kui_mod_feature_less);
    if (!selected_listed && first >= 0) m->mods_selected_feature = plan.entries.empty() ? first : plan.entries[0].index;
    return plan;
}

std::string kui_mod_feature_label(const mod_feature_row *row) {
    std::string label = kui_mod_text(row->name) + "\n" +
                        (row->package_name[0] ? kui_mod_text(row->package_name) : kui_mod_text(row->package_id));
    if (row->package_version[0]) label += "  " + kui_mod_text(row->package_version);
    return label;
}

const char *kui_maturity_label(int maturity) {
    return maturity == 1 ? "EXPERIMENTAL" : maturity == 2 ? "DEVELOPER" : nullptr;
}

const char *kui_maturity_note(int maturity) {
    if (maturity == 1)
        return "Works, but has not been validated on this game. Expect rough edges, and turn it off if something "
               "looks wrong.";
    if (maturity == 2)
        return "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you "
               "are seeing it because this is a local build.";
    return nullptr;
}

bool kui_mods_set_all_enabled(kui_model *m, bool on) {
    const kui_mods_provider *p = m ? m->desc.mods : nullptr;
    if (!p || !p->feature_count || !p->feature_row || !p->set_feature_enabled) return false;
    int count = p->feature_count(p->user_data);
    std::vector<mod_feature_row> rows(count > 0 ? (size_t)count : 0);
    for (int i = 0; i < count; i++) {
        rows[(size_t)i] = {};
        if (!p->feature_row(p->user_data, i, &rows[(size_t)i])) {
            kui_copy_text(m->mods_status, error_of(p).c_str());
            return false;
        }
    }
    std::vector<size_t> changed;
    for (size_t i = 0; i < rows.size(); i++) {
        const mod_feature_row &r = rows[i];
        if (kui_mod_feature_hidden(p, &r) || (r.enabled != 0) == on) continue;
        if (p->set_feature_enabled(p->user_data, r.package_id, r.id, on ? 1 : 0)) {
            changed.push_back(i);
            continue;
        }
        const char *e = p->last_error ? p->last_error(p->user_data) : nullptr;
        char kept[256] = "";
        if (e) kui_copy_text(kept, e);
        for (size_t k = changed.size(); k-- > 0;) {
            const mod_feature_row &back = rows[changed[k]];
            p->set_feature_enabled(p->user_data, back.package_id, back.id, back.enabled ? 1 : 0);
        }
        kui_copy_text(m->mods_status, kept[0] ? kept : error_of(p).c_str());
        return false;
    }
    kui_copy_text(m->mods_status, on ? "All mod features enabled. Changes apply on PLAY."
                                     : "All mod features disabled. Changes apply on PLAY.");
    return true;
}

int64_t kui_mod_integer_parse(const char *text, int64_t minimum) {
    if (!text) return 0;
    const char *s = text;
    while (*s == ' ' || *s == '\t') s++;
    if (!*s) return 0;
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(s, &end, 10);
    if (end == s || *end || errno == ERANGE) return minimum;
    return (int64_t)v;
}

int64_t kui_mod_integer_snap(int64_t value, int64_t minimum, int64_t maximum, int64_t step) {
    if (maximum < minimum) return minimum;
    if (value < minimum) value = minimum;
    if (value > maximum) value = maximum;
    if (step < 1) step = 1;
    // The distance from the minimum in unsigned arithmetic: a range wider
    // than half of the 64-bit one does not overflow.
    uint64_t offset = (uint64_t)value - (uint64_t)minimum;
    return (int64_t)((uint64_t)value - offset % (uint64_t)step);
}

std::string kui_mod_choice_preview(const std::vector<mod_choice_row> &choices, const char *value) {
    std::string v = value ? value : "";
    for (const mod_choice_row &c : choices)
        if (kui_mod_text(c.value) == v) return c.label[0] ? kui_mod_text(c.label) : kui_mod_text(c.value);
    return v;
}

kui_mod_resource_view kui_mod_resource_plan(const mod_resource_row *row) {
    kui_mod_resource_view v{};
    std::string label = kui_mod_text(row->label), path = kui_mod_text(row->path), kind = kui_mod_text(row->kind);
    v.title = row->required ? label : label + " " + "(optional)";
    v.status = row->status[0] ? kui_mod_text(row->status) : std::string("Not selected");
    v.tone = row->verified ? 0 : row->required || !path.empty() ? 1 : 2;
    size_t slash = path.find_last_of("/\\");
    v.file_name = slash == std::string::npos ? path : path.substr(slash + 1);
    v.folder = kind == "directory" || kind == "folder";
    bool chosen = !path.empty();
    v.button = v.folder ? (chosen ? "Change folder" : "Select folder") : (chosen ? "Change file" : "Select file");
    v.offers_clear = !row->required && chosen;
    std::string filter = kui_mod_text(row->filter);
    size_t at = 0;
    while (at <= filter.size()) {
        size_t comma = filter.find(',', at);
        if (comma == std::string::npos) comma = filter.size();
        if (comma > at) v.patterns.push_back(filter.substr(at, comma - at));
        at = comma + 1;
    }
    return v;
}

kui_file_done kui_mod_resource_chosen(kui_model *m, const kui_mods_provider *p, const char *package_id,
                                      const char *feature_id, const char *resource_id, const char *label) {
    std::string pkg = package_id ? package_id : "", feat = feature_id ? feature_id : "",
                res = resource_id ? resource_id : "", name = label ? label : "";
    return [m, p, pkg, feat, res, name](const char *path) {
        if (!path) return;
        if (p && p->set_resource_path &&
            p->set_resource_path(p->user_data, pkg.c_str(), feat.c_str(), res.c_str(), path)) {
            kui_format_text(m->mods_status, sizeof m->mods_status, "%s verified. Changes apply on PLAY.", name.c_str());
            return;
        }
        kui_copy_text(m->mods_status, error_of(m->desc.mods).c_str());
    };
}

kui_file_request kui_mod_resource_request(kui_model *m, const mod_feature_row *feature,
                                          const mod_resource_row *resource) {
    kui_mod_resource_view v = kui_mod_resource_plan(resource);
    kui_file_request r;
    r.title = kui_mod_text(resource->label);
    if (v.folder) {
        r.kind = KUI_FILE_FOLDER;
    } else {
        r.kind = KUI_FILE_OPEN;
        r.filters = v.patterns;
        r.filter_description = kui_mod_text(resource->filter_description);
    }
    r.on_done = kui_mod_resource_chosen(m, m ? m->desc.mods : nullptr, kui_mod_text(feature->package_id).c_str(),
                                        kui_mod_text(feature->id).c_str(), kui_mod_text(resource->id).c_str(),
                                        kui_mod_text(resource->label).c_str());
    return r;
}
