// The catalog's function table for user interfaces: count and row slots that
// copy into fixed-size records, and the slots that install, remove, select and
// commit. Rows are computed afresh at every call; nothing points into the
// catalog's containers once a slot returns.
#include "mods/mod_ops.h"

#include "mods/catalog.h"
#include "platform/plat.h"

#include <algorithm>
#include <cstring>

namespace {

template <size_t N>
void put(char (&field)[N], const std::string &text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    memcpy(field, text.data(), n);
    field[n] = 0;
}

template <typename Row>
void clear_row(Row *row) {
    memset((void *)row, 0, sizeof *row);
}

mod_catalog *catalog() { return mod_catalog_get(); }

int ok_and_clear() {
    catalog()->last_error.clear();
    return 1;
}

int fail_with(const std::string &message) {
    catalog()->last_error = message;
    return 0;
}

const mod_package *current(const char *package_id) {
    return package_id ? mod_catalog_find_package(catalog(), package_id) : nullptr;
}

const mod_feature *current_feature(const char *package_id, const char *feature_id,
                                   const mod_package **pkg) {
    *pkg = current(package_id);
    return *pkg && feature_id ? mod_package_find_feature(**pkg, feature_id) : nullptr;
}

bool feature_usable(const mod_package &pkg, const mod_feature &f) {
    return mod_catalog_is_feature_enabled(catalog(), pkg, f) &&
           mod_catalog_resolve_resources(catalog(), pkg, f, false, nullptr);
}

bool has_issue(const std::string &package_id, const std::string *feature_id) {
    for (const mod_issue &i : catalog()->resolution.issues) {
        if (i.package_id == package_id && (!feature_id || i.feature_id == *feature_id)) return true;
    }
    return false;
}

std::vector<const mod_issue *> feature_issues(const char *package_id, const char *feature_id) {
    std::vector<const mod_issue *> out;
    for (const mod_issue &i : catalog()->resolution.issues) {
        if (i.package_id == package_id && i.feature_id == feature_id) out.push_back(&i);
    }
    return out;
}

// The options or owner ROMs that belong to one feature, in manifest order.
template <typename T>
std::vector<const T *> of_feature(const std::vector<T> &list, const std::string &feature_id) {
    std::vector<const T *> out;
    for (const T &item : list) {
        if (item.feature == feature_id) out.push_back(&item);
    }
    return out;
}

bool any_feature_enabled(const mod_package &pkg) {
    for (const mod_feature &f : pkg.features) {
        if (mod_catalog_is_feature_enabled(catalog(), pkg, f)) return true;
    }
    return false;
}

int zero_option_row(void *, const char *, int, mod_option_row *) { return 0; }
int zero_choice_row(void *, const char *, const char *, int, mod_choice_row *) { return 0; }

}  // namespace

// ---- Packages and versions -------------------------------------------------------

int mod_catalog_ops_package_count(void *) { return (int)mod_catalog_package_list(catalog()).size(); }

int mod_catalog_ops_package_row(void *, int index, mod_package_row *row) {
    std::vector<const mod_package *> list = mod_catalog_package_list(catalog());
    if (!row || index < 0 || (size_t)index >= list.size()) return 0;
    const mod_package &pkg = *list[(size_t)index];
    clear_row(row);
    put(row->id, pkg.id);
    put(row->version, pkg.version);
    put(row->name, pkg.name);
    put(row->author, pkg.author);
    put(row->description, pkg.description);
    put(row->license, pkg.license);
    for (const mod_feature &f : pkg.features) {
        if (feature_usable(pkg, f)) row->enabled = 1;
        row->option_count += (uint32_t)of_feature(pkg.options, f.id).size();
    }
    row->installed = 1;
    row->needs_attention = has_issue(pkg.id, nullptr) ? 1 : 0;
    put(row->status, row->needs_attention ? "Needs attention" : row->enabled ? "Enabled" : "Installed");
    return 1;
}

int mod_catalog_ops_version_count(void *, const char *package_id) {
    if (!package_id) return 0;
    auto it = catalog()->packages.find(package_id);
    return it == catalog()->packages.end() ? 0 : (int)it->second.size();
}

int mod_catalog_ops_version_row(void *, const char *package_id, int index, mod_version_row *row) {
    if (!package_id || !row || index < 0) return 0;
    auto it = catalog()->packages.find(package_id);
    if (it == catalog()->packages.end() || (size_t)index >= it->second.size()) return 0;
    auto v = std::next(it->second.begin(), index);
    const mod_package *cur = current(package_id);
    clear_row(row);
    put(row->version, v->first);
    row->selected = cur == &v->second ? 1 : 0;
    row->removable = !row->selected || !any_feature_enabled(v->second) ? 1 : 0;
    return 1;
}

int mod_catalog_ops_install_package(void *, const char *archive_path) {
    if (!archive_path) return 0;
    mod_catalog *cat = catalog();
    std::string id, version, error;
    if (!mod_package_install(cat->mods_root, archive_path, &id, &version, &error) ||
        !mod_catalog_scan(cat, &error))
        return fail_with(error);
    cat->states[id].version = version;
    mod_catalog_refresh();
    return ok_and_clear();
}

int mod_catalog_ops_remove_version(void *, const char *package_id, const char *version) {
    if (!package_id || !version) return 0;
    mod_catalog *cat = catalog();
    const mod_package *cur = current(package_id);
    if (cur && cur->version == version && any_feature_enabled(*cur))
        return fail_with("Disable this package's features before removing it.");
    auto it = cat->packages.find(package_id);
    if (it == cat->packages.end() || !it->second.count(version))
        return fail_with("Cannot remove package version.");
    std::string folder = cat->mods_root + "/packages/" + package_id + "/" + version;
    plat_file_info info;
    if (plat_stat(folder.c_str(), false, &info) != 0 || plat_remove_tree(folder.c_str()) != 0)
        return fail_with("Cannot remove package version.");
    std::string error;
    if (!mod_catalog_scan(cat, &error)) return fail_with(error);
    mod_catalog_refresh();
    return ok_and_clear();
}

int mod_catalog_ops_select_version(void *, const char *package_id, const char *version) {
    if (!package_id || !version) return 0;
    mod_catalog *cat = catalog();
    auto it = cat->packages.find(package_id);
    if (it == cat->packages.end() || !it->second.count(version))
        return fail_with("Unknown package version.");
    cat->states[package_id].version = version;
    mod_catalog_refresh();
    return ok_and_clear();
}

int mod_catalog_ops_set_package_option(void *, const char *, const char *, const char *) {
    return fail_with("Package-level options are not used; edit the feature.");
}

int mod_catalog_ops_commit(void *, const char *rom_path) {
    return mod_catalog_load_and_verify(rom_path ? rom_path : "", nullptr) ? 1 : 0;
}

const char *mod_catalog_ops_last_error(void *) { return catalog()->last_error.c_str(); }

int mod_catalog_ops_prepare_online(void *, const char *rom_path) {
    return mod_catalog_commit_empty(rom_path, true) ? 1 : 0;
}

// ---- Features, options and issues ---------------------------------------------------

int mod_catalog_ops_feature_count(void *) { return (int)mod_catalog_feature_list(catalog()).size(); }

int mod_catalog_ops_feature_row(void *, int index, mod_feature_row *row) {
    std::vector<mod_feature_ref_pair> list = mod_catalog_feature_list(catalog());
    if (!row || index < 0 || (size_t)index >= list.size()) return 0;
    const mod_package &pkg = *list[(size_t)index].package;
    const mod_feature &f = *list[(size_t)index].feature;
    clear_row(row);
    put(row->id, f.id);
    put(row->package_id, pkg.id);
    put(row->package_version, pkg.version);
    put(row->package_name, pkg.name);
    put(row->name, f.name);
    put(row->package_author, pkg.author);
    put(row->description, f.description);
    put(row->group, f.group);
    row->enabled = feature_usable(pkg, f) ? 1 : 0;
    row->option_count = (uint32_t)of_feature(pkg.options, f.id).size();
    row->needs_attention = has_issue(pkg.id, &f.id) ? 1 : 0;
    row->camera_controls = f.camera_controls ? 1 : 0;
    row->maturity = f.experimental ? 1 : 0;
    std::string status = row->needs_attention ? "Needs attention" : row->enabled ? "Enabled" : "Disabled";
    if (row->enabled && !row->needs_attention) {
        const std::string ref = pkg.id + "/" + f.id;
        for (const mod_feature_ref_pair &other : list) {
            const std::vector<std::string> &reqs = other.feature->requires_refs;
            if (std::find(reqs.begin(), reqs.end(), ref) != reqs.end() &&
                mod_catalog_is_feature_enabled(catalog(), *other.package, *other.feature)) {
                status = "Required by " + other.feature->name;
                break;
            }
        }
    }
    put(row->status, status);
    return 1;
}

int mod_catalog_ops_option_row(void *, const char *package_id, const char *feature_id, int index,
                               mod_option_row *row) {
    const mod_package *pkg = nullptr;
    const mod_feature *f = current_feature(package_id, feature_id, &pkg);
    if (!f || !row || index < 0) return 0;
    std::vector<const mod_option *> options = of_feature(pkg->options, f->id);
    if ((size_t)index >= options.size()) return 0;
    const mod_option &o = *options[(size_t)index];
    clear_row(row);
    put(row->id, o.id);
    put(row->label, o.label);
    put(row->description, o.description);
    put(row->group, o.group);
    put(row->value, mod_catalog_option_effective(catalog(), *pkg, *f, o));
    put(row->default_value, o.default_value);
    row->type = (uint32_t)o.type;
    row->min = o.min;
    row->max = o.max;
    row->step = o.step;
    row->choice_count = (uint32_t)o.choices.size();
    return 1;
}

int mod_catalog_ops_choice_row(void *, const char *package_id, const char *feature_id,
                               const char *option_id, int index, mod_choice_row *row) {
    const mod_package *pkg = current(package_id);
    if (!pkg || !feature_id || !option_id || !row || index < 0) return 0;
    const mod_option *o = mod_package_find_option(*pkg, feature_id, option_id);
    if (!o || (size_t)index >= o->choices.size()) return 0;
    clear_row(row);
    put(row->value, o->choices[(size_t)index].value);
    put(row->label, o->choices[(size_t)index].label);
    return 1;
}

int mod_catalog_ops_issue_count(void *, const char *package_id, const char *feature_id) {
    if (!package_id || !feature_id) return 0;
    return (int)feature_issues(package_id, feature_id).size();
}

int mod_catalog_ops_issue_row(void *, const char *package_id, const char *feature_id, int index,
                              mod_issue_row *row) {
    if (!package_id || !feature_id || !row || index < 0) return 0;
    std::vector<const mod_issue *> issues = feature_issues(package_id, feature_id);
    if ((size_t)index >= issues.size()) return 0;
    const mod_issue &i = *issues[(size_t)index];
    clear_row(row);
    row->severity = 2;
    put(row->kind, i.kind);
    put(row->message, i.message);
    put(row->related_package_id, i.related_package_id);
    put(row->related_feature_id, i.related_feature_id);
    return 1;
}

// ---- Owner ROM resources ---------------------------------------------------------------

int mod_catalog_ops_resource_count(void *, const char *package_id, const char *feature_id) {
    const mod_package *pkg = nullptr;
    const mod_feature *f = current_feature(package_id, feature_id, &pkg);
    return f ? (int)of_feature(pkg->external_roms, f->id).size() : 0;
}

int mod_catalog_ops_resource_row(void *, const char *package_id, const char *feature_id, int index,
                                 mod_resource_row *row) {
    const mod_package *pkg = nullptr;
    const mod_feature *f = current_feature(package_id, feature_id, &pkg);
    if (!f || !row || index < 0) return 0;
    std::vector<const mod_external_rom *> roms = of_feature(pkg->external_roms, f->id);
    if ((size_t)index >= roms.size()) return 0;
    const mod_external_rom &r = *roms[(size_t)index];
    const mod_package_state &st = mod_catalog_package_state(catalog(), *pkg);
    auto chosen = st.resources.find(r.id);
    mod_external_rom_status verify = mod_external_rom_verify(catalog(), *pkg, r, false);
    clear_row(row);
    put(row->id, r.id);
    put(row->label, r.label);
    put(row->description, r.description);
    put(row->path, chosen == st.resources.end() ? std::string() : chosen->second);
    put(row->status, verify.status);
    if (r.format == "nes") {
        put(row->filter, "*.nes");
        put(row->filter_description, "Nintendo Entertainment System ROM images");
    } else if (r.format == "n64") {
        put(row->filter, "*.z64,*.v64,*.n64");
        put(row->filter_description, "Nintendo 64 ROM images");
    } else {
        put(row->filter, "*.*");
        put(row->filter_description, "ROM images");
    }
    row->required = r.required ? 1 : 0;
    row->verified = verify.verified ? 1 : 0;
    return 1;
}

int mod_catalog_ops_set_resource_path(void *, const char *package_id, const char *feature_id,
                                      const char *resource_id, const char *path) {
    const mod_package *pkg = nullptr;
    const mod_feature *f = current_feature(package_id, feature_id, &pkg);
    if (!f || !resource_id || !path) return 0;
    const mod_external_rom *rom = nullptr;
    for (const mod_external_rom *r : of_feature(pkg->external_roms, f->id)) {
        if (r->id == resource_id) {
            rom = r;
            break;
        }
    }
    if (!rom) return 0;
    mod_catalog *cat = catalog();
    mod_catalog_package_state(cat, *pkg).resources[rom->id] = path;
    cat->verify_cache.clear();
    if (!*path && !rom->required) {
        mod_catalog_refresh();
        return ok_and_clear();
    }
    mod_external_rom_status st = mod_external_rom_verify(cat, *pkg, *rom, true);
    mod_catalog_refresh();
    if (st.verified) return ok_and_clear();
    return fail_with(rom->label + ": " + st.status);
}

// ---- The table -------------------------------------------------------------------------

const kui_mods_provider mod_catalog_ops = {
    nullptr,
    mod_catalog_ops_package_count,
    mod_catalog_ops_package_row,
    zero_option_row,
    zero_choice_row,
    mod_catalog_ops_version_count,
    mod_catalog_ops_version_row,
    mod_catalog_ops_install_package,
    mod_catalog_ops_remove_version,
    mod_catalog_ops_set_package_enabled,
    mod_catalog_ops_select_version,
    mod_catalog_ops_set_package_option,
    mod_catalog_ops_commit,
    mod_catalog_ops_last_error,
    mod_catalog_ops_feature_count,
    mod_catalog_ops_feature_row,
    mod_catalog_ops_option_row,
    mod_catalog_ops_choice_row,
    mod_catalog_ops_set_feature_enabled,
    mod_catalog_ops_set_option_value,
    mod_catalog_ops_issue_count,
    mod_catalog_ops_issue_row,
    ".nesmod",
    "Tobrin mod package (.nesmod)",
    mod_catalog_ops_prepare_online,
    mod_catalog_ops_resource_count,
    mod_catalog_ops_resource_row,
    mod_catalog_ops_set_resource_path,
    nullptr,
    nullptr,
    0,
};

const kui_mods_provider *mod_catalog_get_ops() {
    return catalog()->loaded ? &mod_catalog_ops : nullptr;
}
