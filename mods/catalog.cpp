// The catalog singleton, the scan of the packages folder and the lookups that
// every other part of the catalog goes through.
#include "mods/catalog.h"

#include <cerrno>

#include "platform/plat.h"

// Keeps one catalog for the whole process: the packages found on disk, and the user's state for
// each package id. mod_catalog_scan fills the packages from mods_root, which must be set first,
// reading packages/id/version/manifest.toml. The lookups then join packages with states:
// mod_catalog_find_package picks the version in use, and both lists are built on it. State lookups
// create entries that are missing, so even a question can change the catalog. The package pointers
// handed out point into the map and do not outlive the next scan.
mod_catalog *mod_catalog_get() {
    static mod_catalog catalog;
    return &catalog;
}

namespace {

// The folders below the mods root are the program's own: one that is a
// symbolic link would have packages installed into, and read from, wherever
// it points, so it refuses the folder.
bool linked_folder(const std::string &path, std::string *error) {
    plat_file_info info;
    // A path that cannot be examined counts as not linked; the caller's own check of the path
    // deals with it.
    if (plat_stat(path.c_str(), false, &info) != 0 || info.kind != PLAT_KIND_LINK) return false;
    if (error) *error = "mods folder holds a symbolic link: " + path;
    return true;
}

}  // namespace

bool mod_catalog_scan(mod_catalog *cat, std::string *error) {
    // Only the packages are dropped; the states stay, so choices survive a rescan. A scan that
    // fails leaves just the packages read before the failure.
    cat->packages.clear();
    std::string root = cat->mods_root + "/packages";
    if (linked_folder(root, error)) return false;
    // The folder is made by the first install: a missing one (or one that
    // cannot be made, in a folder that takes no files) holds no packages.
    plat_file_info root_info;
    int err = plat_stat(root.c_str(), true, &root_info);
    if (err == ENOENT || err == ENOTDIR) return true;
    std::vector<std::string> ids;
    if (!err) err = plat_list_dir(root.c_str(), ids);
    // An error from listing any folder ends both loops through their conditions and is reported
    // once, after them.
    for (size_t i = 0; !err && i < ids.size(); i++) {
        std::string package_dir = root + "/" + ids[i];
        plat_file_info info;
        if (linked_folder(package_dir, error)) return false;
        // Stray files beside the package folders are skipped, not reported.
        if (plat_stat(package_dir.c_str(), false, &info) != 0 || info.kind != PLAT_KIND_DIR)
            continue;
        std::vector<std::string> versions;
        err = plat_list_dir(package_dir.c_str(), versions);
        for (size_t v = 0; !err && v < versions.size(); v++) {
            std::string version_dir = package_dir + "/" + versions[v];
            std::string manifest = version_dir + "/manifest.toml";
            if (linked_folder(version_dir, error)) return false;
            if (plat_stat(version_dir.c_str(), false, &info) != 0 || info.kind != PLAT_KIND_DIR)
                continue;
            // A version folder without a manifest is passed over, but a manifest that does not
            // parse fails the whole scan.
            if (plat_stat(manifest.c_str(), true, &info) != 0 || info.kind != PLAT_KIND_FILE)
                continue;
            mod_package pkg;
            if (!mod_manifest_parse(manifest.c_str(), &pkg, error)) return false;
            // The map is keyed by what the manifest says, so the folders must agree with it: a
            // manifest giving version 1.1 in a folder named 1.0 is refused.
            if (pkg.id != ids[i] || pkg.version != versions[v]) {
                if (error) *error = "package directory does not match manifest: " + manifest;
                return false;
            }
            pkg.directory = version_dir;
            // std::move is only a cast, so both keys are read before the assignment takes pkg's
            // contents.
            cat->packages[pkg.id][pkg.version] = std::move(pkg);
        }
    }
    if (err) {
        if (error) *error = std::string("cannot scan mods directory: ") + plat_error_text(err);
        return false;
    }
    return true;
}

const mod_package *mod_catalog_find_package(mod_catalog *cat, const std::string &id) {
    auto it = cat->packages.find(id);
    if (it == cat->packages.end() || it->second.empty()) return nullptr;
    auto st = cat->states.find(id);
    if (st != cat->states.end() && !st->second.version.empty()) {
        auto v = it->second.find(st->second.version);
        if (v != it->second.end()) return &v->second;
    }
    // With no version chosen, or the chosen one not installed, the last in the map's order serves.
    // The recorded choice is left as it is.
    return &it->second.rbegin()->second;
}

std::vector<const mod_package *> mod_catalog_package_list(mod_catalog *cat) {
    std::vector<const mod_package *> out;
    for (const auto &entry : cat->packages) {
        const mod_package *pkg = mod_catalog_find_package(cat, entry.first);
        if (pkg) out.push_back(pkg);
    }
    return out;
}

std::vector<mod_feature_ref_pair> mod_catalog_feature_list(mod_catalog *cat) {
    std::vector<mod_feature_ref_pair> out;
    for (const mod_package *pkg : mod_catalog_package_list(cat)) {
        for (const mod_feature &f : pkg->features) out.push_back({pkg, &f});
    }
    return out;
}

mod_package_state &mod_catalog_package_state(mod_catalog *cat, const mod_package &pkg) {
    mod_package_state &st = cat->states[pkg.id];
    // The first lookup pins the version. If 1.0 is asked about and 1.2 is installed later,
    // mod_catalog_find_package still returns 1.0 while it is there.
    if (st.version.empty()) st.version = pkg.version;
    return st;
}

mod_feature_state &mod_catalog_feature_state(mod_catalog *cat, const mod_package &pkg,
                                             const std::string &feature_id) {
    return mod_catalog_package_state(cat, pkg).features[feature_id];
}

bool mod_catalog_is_feature_enabled(mod_catalog *cat, const mod_package &pkg,
                                    const mod_feature &feature) {
    mod_feature_state &fs = mod_catalog_feature_state(cat, pkg, feature.id);
    // Until the state is marked explicit, the manifest's default is copied in at every call, so a
    // changed default takes effect.
    if (!fs.is_explicit) fs.enabled = feature.default_enabled;
    return fs.enabled;
}

std::string mod_catalog_option_effective(mod_catalog *cat, const mod_package &pkg,
                                         const mod_feature &feature, const mod_option &option) {
    const mod_feature_state &fs = mod_catalog_feature_state(cat, pkg, feature.id);
    auto it = fs.values.find(option.id);
    // A stored value wins even when it is empty; only a missing one gives the default.
    return it != fs.values.end() ? it->second : option.default_value;
}

bool mod_catalog_resource_selected(mod_catalog *cat, const mod_package &pkg,
                                   const mod_external_rom &rom) {
    const mod_package_state &st = mod_catalog_package_state(cat, pkg);
    auto it = st.resources.find(rom.id);
    return it != st.resources.end() && !it->second.empty();
}

bool mod_package_supports_target(const mod_package &pkg, const mod_catalog *cat) {
    for (const mod_target &t : pkg.targets) {
        // Both must match in the same target. A package that lists no targets supports none.
        if (t.game_id == cat->game_id && t.rom_crc32 == cat->target_crc32) return true;
    }
    return false;
}
