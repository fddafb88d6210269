// Resolution of the user's selection: requirements between features,
// resources, targets, exclusive groups and trusted plugins, into a list of
// issues and the plugins to start, required features' plugins first.
#include "mods/catalog.h"

#include <algorithm>

namespace {

// Chains deeper than this are refused; a root and 63 nested requirements pass.
constexpr size_t MAX_DEPENDENCY_DEPTH = 64;

void add_issue(std::vector<mod_issue> &issues, const mod_ref &owner, const mod_ref &related,
               const std::string &kind, const std::string &message) {
    issues.push_back({owner.first, owner.second, related.first, related.second, kind, message});
}

void dependency_issue(std::vector<mod_issue> &issues, const mod_ref &root, const mod_ref &ref,
                      const char *text) {
    add_issue(issues, root, ref, "dependency",
              std::string(text) + ": " + ref.first + "/" + ref.second);
}

}  // namespace

bool mod_catalog_any_requires(mod_catalog *cat) {
    for (const mod_package *pkg : mod_catalog_package_list(cat)) {
        for (const mod_feature &f : pkg->features) {
            if (!f.requires_refs.empty()) return true;
        }
    }
    return false;
}

bool mod_resolve_dependencies(mod_catalog *cat, const mod_ref &ref, const mod_ref &root,
                              mod_walk &walk, std::vector<mod_issue> &issues) {
    if (walk.done.count(ref)) return true;
    const mod_package *pkg = mod_catalog_find_package(cat, ref.first);
    const mod_feature *feature = pkg ? mod_package_find_feature(*pkg, ref.second) : nullptr;
    if (!feature || !mod_package_supports_target(*pkg, cat)) {
        dependency_issue(issues, root, ref, "Required mod is missing or does not support this game");
        return false;
    }
    if (walk.visiting.count(ref)) {
        dependency_issue(issues, root, ref, "Mod dependency cycle");
        return false;
    }
    if (walk.visiting.size() >= MAX_DEPENDENCY_DEPTH) {
        dependency_issue(issues, root, ref, "Mod dependency chain is too deep");
        return false;
    }
    walk.visiting.insert(ref);
    for (const std::string &req : feature->requires_refs) {
        std::vector<std::string> parts = mod_split_feature_ref(req, 2);
        if (parts.empty()) continue;  // the parser refuses such references
        if (!mod_resolve_dependencies(cat, {parts[0], parts[1]}, root, walk, issues)) {
            walk.visiting.erase(ref);
            return false;
        }
    }
    walk.visiting.erase(ref);
    walk.done.insert(ref);
    walk.order.push_back(ref);
    return true;
}

bool mod_check_requirements(mod_catalog *cat, std::vector<mod_ref> &order,
                            std::vector<mod_issue> &issues) {
    if (!mod_catalog_any_requires(cat)) return true;
    mod_walk walk;
    bool result = true;
    bool any_enabled_requires = false;
    for (const mod_feature_ref_pair &fp : mod_catalog_feature_list(cat)) {
        if (!mod_catalog_is_feature_enabled(cat, *fp.package, *fp.feature)) continue;
        if (!fp.feature->requires_refs.empty()) any_enabled_requires = true;
        mod_ref self{fp.package->id, fp.feature->id};
        if (!mod_resolve_dependencies(cat, self, self, walk, issues)) result = false;
    }
    order = walk.order;
    if (result) {
        for (const mod_ref &ref : order) {
            const mod_package *pkg = mod_catalog_find_package(cat, ref.first);
            if (!pkg) continue;
            mod_feature_state &fs = mod_catalog_feature_state(cat, *pkg, ref.second);
            fs.enabled = true;
            fs.is_explicit = true;
        }
    }
    if (!any_enabled_requires) order.clear();
    return result;
}

mod_resolution mod_catalog_resolve(mod_catalog *cat) {
    mod_resolution res;
    std::vector<mod_ref> order;
    res.ok = mod_check_requirements(cat, order, res.issues);

    std::map<std::string, mod_ref> group_owner;
    std::map<std::string, mod_committed_plugin> claims;
    const auto &registry = mod_trusted_plugins();
    for (const mod_feature_ref_pair &fp : mod_catalog_feature_list(cat)) {
        const mod_package &pkg = *fp.package;
        const mod_feature &f = *fp.feature;
        mod_ref self{pkg.id, f.id};
        if (!mod_catalog_is_feature_enabled(cat, pkg, f)) continue;
        if (!mod_catalog_resolve_resources(cat, pkg, f, false, &res.issues)) {
            res.ok = false;
            continue;
        }
        if (!mod_package_supports_target(pkg, cat)) {
            res.ok = false;
            add_issue(res.issues, self, {}, "target:" + cat->game_id,
                      "This feature does not support the selected stock ROM.");
            continue;
        }
        for (const std::string &group : mod_feature_groups(f)) {
            auto owner = group_owner.find(group);
            if (owner == group_owner.end()) {
                group_owner[group] = self;
                continue;
            }
            res.ok = false;
            const char *text = "Only one feature in this exclusive group may be enabled.";
            add_issue(res.issues, self, owner->second, "exclusive-group:" + group, text);
            add_issue(res.issues, owner->second, self, "exclusive-group:" + group, text);
        }
        for (const mod_plugin_entry &e : f.plugins) {
            if (!e.when_option.empty()) {
                const mod_option *o = mod_package_find_option(pkg, f.id, e.when_option);
                if (!o || mod_catalog_option_effective(cat, pkg, f, *o) != e.when_value) continue;
            }
            auto reg = registry.find(e.id);
            if (reg == registry.end() || !reg->second) {
                res.ok = false;
                add_issue(res.issues, self, {}, "plugin:" + e.id,
                          "The executable does not provide this trusted plugin.");
                continue;
            }
            auto claim = claims.find(e.id);
            if (claim == claims.end()) {
                claims[e.id] = {e.id, pkg.id, f.id, reg->second};
                continue;
            }
            res.ok = false;
            mod_ref claimant{claim->second.package_id, claim->second.feature_id};
            const char *text = "Two enabled features claim the same trusted plugin.";
            add_issue(res.issues, self, claimant, "plugin:" + e.id, text);
            add_issue(res.issues, claimant, self, "plugin:" + e.id, text);
        }
    }
    for (const auto &c : claims) res.plugins.push_back(c.second);

    if (res.ok && !order.empty()) {
        mod_walk walk;
        for (const mod_committed_plugin &p : res.plugins) {
            mod_ref self{p.package_id, p.feature_id};
            mod_resolve_dependencies(cat, self, self, walk, res.issues);
        }
        std::map<mod_ref, size_t> position;
        for (size_t i = 0; i < walk.order.size(); i++) position[walk.order[i]] = i;
        std::stable_sort(res.plugins.begin(), res.plugins.end(),
                         [&](const mod_committed_plugin &a, const mod_committed_plugin &b) {
                             return position[{a.package_id, a.feature_id}] <
                                    position[{b.package_id, b.feature_id}];
                         });
    }
    return res;
}
