// Switching features and whole packages on and off, and storing option
// values. Choices stay in memory until the next commit writes state.toml.
// When any installed feature declares requirements, enabling pulls in what a
// feature requires and disabling takes its dependants along; a failure on
// that path puts the whole state back as it was.
#include "mods/catalog.h"
#include "mods/mod_ops.h"

namespace {

const char *const RESTART = "Change this mod in the launcher, then restart the game.";
const char *const OWNER_ROM = "Select and verify this feature's required owner ROM.";

bool shares_group(const std::set<std::string> &groups, const mod_feature &other) {
    for (const std::string &g : mod_feature_groups(other)) {
        if (groups.count(g)) return true;
    }
    return false;
}

void set_choice(mod_catalog *cat, const mod_package &pkg, const std::string &feature_id, bool on) {
    mod_feature_state &fs = mod_catalog_feature_state(cat, pkg, feature_id);
    fs.enabled = on;
    fs.is_explicit = true;
}

int succeed(mod_catalog *cat) {
    cat->resolution = mod_catalog_resolve(cat);
    cat->last_error.clear();
    return 1;
}

int refuse(mod_catalog *cat, const std::string &message) {
    cat->last_error = message;
    return 0;
}

// The feature's resources, verified afresh; false with the last error set.
bool resources_usable(mod_catalog *cat, const mod_package &pkg, const mod_feature &f) {
    std::vector<mod_issue> issues;
    if (mod_catalog_resolve_resources(cat, pkg, f, true, &issues)) return true;
    cat->last_error = issues.empty() ? OWNER_ROM : issues[0].message;
    return false;
}

int roll_back(mod_catalog *cat, const mod_state_map &saved, const std::string &message) {
    mod_catalog_restore_states(cat, saved, message);
    return 0;
}

}  // namespace

int mod_catalog_set_feature_enabled_plain(void *, const char *package_id, const char *feature_id,
                                          int on) {
    if (!package_id || !feature_id) return 0;
    mod_catalog *cat = mod_catalog_get();
    if (mod_catalog_feature_needs_restart(package_id, feature_id)) return refuse(cat, RESTART);
    const mod_package *pkg = mod_catalog_find_package(cat, package_id);
    const mod_feature *f = pkg ? mod_package_find_feature(*pkg, feature_id) : nullptr;
    if (!f) return 0;
    if (on) {
        if (!resources_usable(cat, *pkg, *f)) return 0;
        std::set<std::string> groups = mod_feature_groups(*f);
        std::vector<mod_feature_ref_pair> others;
        for (const mod_feature_ref_pair &fp : mod_catalog_feature_list(cat)) {
            if (fp.package->id == pkg->id && fp.feature->id == f->id) continue;
            if (shares_group(groups, *fp.feature)) others.push_back(fp);
        }
        for (const mod_feature_ref_pair &fp : others) {
            if (mod_catalog_feature_needs_restart(fp.package->id.c_str(), fp.feature->id.c_str()))
                return refuse(cat, RESTART);
        }
        for (const mod_feature_ref_pair &fp : others) set_choice(cat, *fp.package, fp.feature->id, false);
    }
    set_choice(cat, *pkg, f->id, on != 0);
    return succeed(cat);
}

int mod_catalog_ops_set_feature_enabled(void *user, const char *package_id, const char *feature_id,
                                        int on) {
    mod_catalog *cat = mod_catalog_get();
    if (!mod_catalog_any_requires(cat))
        return mod_catalog_set_feature_enabled_plain(user, package_id, feature_id, on);
    if (!package_id || !feature_id) return 0;
    const mod_state_map saved = cat->states;
    if (on) {
        mod_ref self{package_id, feature_id};
        mod_walk walk;
        std::vector<mod_issue> issues;
        if (!mod_resolve_dependencies(cat, self, self, walk, issues))
            return roll_back(cat, saved, issues.empty() ? std::string() : issues[0].message);
        for (const mod_ref &ref : walk.order) {
            const mod_package *pkg = mod_catalog_find_package(cat, ref.first);
            const mod_feature *f = pkg ? mod_package_find_feature(*pkg, ref.second) : nullptr;
            if (ref != self && f && mod_catalog_is_feature_enabled(cat, *pkg, *f)) continue;
            if (!mod_catalog_set_feature_enabled_plain(user, ref.first.c_str(), ref.second.c_str(), 1))
                return roll_back(cat, saved, cat->last_error);
        }
        if (!cat->resolution.ok)
            return roll_back(cat, saved,
                             cat->resolution.issues.empty() ? std::string()
                                                            : cat->resolution.issues[0].message);
        cat->last_error.clear();
        return 1;
    }
    const mod_package *pkg = mod_catalog_find_package(cat, package_id);
    if (!pkg || !mod_package_find_feature(*pkg, feature_id)) return 0;
    std::set<mod_ref> off{{package_id, feature_id}};
    for (bool grew = true; grew;) {
        grew = false;
        for (const mod_feature_ref_pair &fp : mod_catalog_feature_list(cat)) {
            mod_ref self{fp.package->id, fp.feature->id};
            if (off.count(self) || !mod_catalog_is_feature_enabled(cat, *fp.package, *fp.feature))
                continue;
            for (const std::string &req : fp.feature->requires_refs) {
                std::vector<std::string> parts = mod_split_feature_ref(req, 2);
                if (!parts.empty() && off.count({parts[0], parts[1]})) {
                    off.insert(self);
                    grew = true;
                    break;
                }
            }
        }
    }
    for (const mod_ref &ref : off) {
        if (mod_catalog_feature_needs_restart(ref.first.c_str(), ref.second.c_str()))
            return roll_back(cat, saved, RESTART);
    }
    for (const mod_ref &ref : off) {
        const mod_package *p = mod_catalog_find_package(cat, ref.first);
        if (p) set_choice(cat, *p, ref.second, false);
    }
    return succeed(cat);
}

int mod_catalog_ops_set_package_enabled(void *user, const char *package_id, int on) {
    mod_catalog *cat = mod_catalog_get();
    const mod_package *pkg = package_id ? mod_catalog_find_package(cat, package_id) : nullptr;
    if (!pkg) return 0;
    if (mod_catalog_any_requires(cat)) {
        const mod_state_map saved = cat->states;
        std::vector<std::string> ids;
        for (const mod_feature &f : pkg->features) ids.push_back(f.id);
        for (const std::string &id : ids) {
            if (!mod_catalog_ops_set_feature_enabled(user, package_id, id.c_str(), on)) {
                std::string message = cat->last_error;
                return roll_back(cat, saved, message);
            }
        }
        return 1;
    }
    if (on) {
        for (const mod_feature &f : pkg->features) {
            if (!resources_usable(cat, *pkg, f)) return 0;
        }
    }
    for (const mod_feature &f : pkg->features) set_choice(cat, *pkg, f.id, on != 0);
    return succeed(cat);
}

int mod_catalog_ops_set_option_value(void *, const char *package_id, const char *feature_id,
                                     const char *option_id, const char *value) {
    if (!package_id || !feature_id || !option_id || !value) return 0;
    mod_catalog *cat = mod_catalog_get();
    if (mod_catalog_feature_needs_restart(package_id, feature_id)) return refuse(cat, RESTART);
    const mod_package *pkg = mod_catalog_find_package(cat, package_id);
    const mod_feature *f = pkg ? mod_package_find_feature(*pkg, feature_id) : nullptr;
    const mod_option *o = f ? mod_package_find_option(*pkg, feature_id, option_id) : nullptr;
    if (!o) return 0;
    std::string message;
    if (!mod_option_check_value(*o, value, &message)) return refuse(cat, message);
    mod_catalog_feature_state(cat, *pkg, f->id).values[o->id] = value;
    return succeed(cat);
}
