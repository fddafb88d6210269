// The catalog's life: opening a mods folder for one game target (with the
// carrying over of superseded options and the settling of defaults),
// refreshing the resolution, undoing a failed change, and loading, verifying
// and committing the selection for play. Also the plain entry points of
// mods/mod_api.h that sit on top of it.
#include "mods/catalog.h"

#include <cstdio>
#include <cstring>

#include "platform/plat.h"

namespace {

bool fail(mod_catalog *cat, const std::string &message, std::string *error) {
    cat->last_error = message;
    if (error) *error = message;
    return false;
}

const char *const ROM_MISMATCH = "The selected ROM does not match this mod catalog target.";

}  // namespace

void mod_catalog_migrate_options(mod_catalog *cat) {
    for (const mod_feature_ref_pair &fp : mod_catalog_feature_list(cat)) {
        const mod_package &pkg = *fp.package;
        const mod_feature &f = *fp.feature;
        if (f.migrate_from_option.empty()) continue;
        std::vector<std::string> src = mod_split_feature_ref(f.migrate_from_option, 3);
        if (src.empty()) continue;
        auto sp = cat->states.find(src[0]);
        if (sp == cat->states.end()) continue;
        auto sf = sp->second.features.find(src[1]);
        if (sf == sp->second.features.end()) continue;
        auto sv = sf->second.values.find(src[2]);
        if (sv == sf->second.values.end() || (sv->second != "true" && sv->second != "false")) continue;
        mod_feature_state source = sf->second;
        bool source_on = source.enabled && sv->second == "true";
        mod_feature_state &fs = mod_catalog_feature_state(cat, pkg, f.id);
        if (fs.is_explicit) continue;
        fs.enabled = source_on;
        fs.is_explicit = true;
        for (const mod_option &o : pkg.options) {
            if (o.feature != f.id || fs.values.count(o.id)) continue;
            auto v = source.values.find(o.id);
            if (v != source.values.end() && mod_option_check_value(o, v->second, nullptr))
                fs.values[o.id] = v->second;
        }
    }
}

void mod_catalog_apply_defaults(mod_catalog *cat) {
    for (const mod_feature_ref_pair &fp : mod_catalog_feature_list(cat)) {
        mod_feature_state &fs = mod_catalog_feature_state(cat, *fp.package, fp.feature->id);
        if (!fs.is_explicit) fs.enabled = fp.feature->default_enabled;
        std::vector<mod_issue> issues;
        if (fs.enabled &&
            !mod_catalog_resolve_resources(cat, *fp.package, *fp.feature, true, &issues)) {
            fs.enabled = false;
            fs.is_explicit = true;
            // Stored off, so that a game never starts with half a feature;
            // said here, or the user finds it off without knowing why, and
            // off it stays until it is switched on again.
            for (const mod_issue &i : issues)
                fprintf(stderr, "[Mods] %s/%s: %s (%s); switched off until it is switched on again\n",
                        i.package_id.c_str(), i.feature_id.c_str(), i.message.c_str(), i.kind.c_str());
            fflush(stderr);
        }
    }
}

void mod_catalog_refresh() {
    mod_catalog *cat = mod_catalog_get();
    cat->resolution = mod_catalog_resolve(cat);
}

bool mod_catalog_restore_states(mod_catalog *cat, const mod_state_map &saved,
                                const std::string &message) {
    if (&saved != &cat->states) {
        cat->states = saved;
        cat->resolution = mod_catalog_resolve(cat);
        // Resolving creates entries and marks resolved features explicit;
        // neither changes what is enabled, and the undo must leave the states
        // exactly as they were.
        cat->states = saved;
    } else {
        cat->resolution = mod_catalog_resolve(cat);
    }
    cat->last_error = message;
    return false;
}

bool mod_catalog_open_target(const std::string &mods_root, const std::string &game_id,
                             const std::string &target_crc32, std::string *error) {
    mod_catalog *cat = mod_catalog_get();
    *cat = mod_catalog{};
    cat->mods_root = mods_root;
    cat->game_id = game_id;
    cat->target_crc32 = target_crc32;
    if (game_id.empty() || !mod_crc32_text_valid(target_crc32))
        return fail(cat, "invalid NES mod target identity", error);
    std::string message;
    // The scan creates the packages folder when it is missing; a folder the
    // open then refuses is left as it was found.
    const std::string packages = mods_root + "/packages";
    const bool had_packages = plat_file_exists(packages.c_str());
    if (!mod_catalog_scan(cat, &message)) return fail(cat, message, error);
    if (!mod_state_read(cat, &message)) {
        if (!had_packages) plat_remove_empty_dir(packages.c_str());
        return fail(cat, message, error);
    }
    mod_catalog_migrate_options(cat);
    mod_catalog_apply_defaults(cat);
    cat->resolution = mod_catalog_resolve(cat);
    cat->loaded = true;
    cat->last_error.clear();
    // What a killed install left behind goes at the start.
    mod_remove_stale_staging(mods_root);
    return true;
}

bool mod_catalog_load_and_verify(const std::string &rom_path, std::string *error) {
    mod_catalog *cat = mod_catalog_get();
    if (!cat->loaded) return true;
    cat->committed = mod_resolution{};
    hd_pack_clear(cat);
    std::string message;
    if (!rom_path.empty()) {
        std::string identity;
        if (!mod_rom_identify(rom_path.c_str(), &identity, &message)) return fail(cat, message, error);
        if (identity != cat->target_crc32) return fail(cat, ROM_MISMATCH, error);
    }
    cat->verify_cache.clear();
    cat->resolution = mod_catalog_resolve(cat);
    if (!cat->resolution.ok) {
        for (const mod_issue &i : cat->resolution.issues) {
            fprintf(stderr, "[Mods] %s/%s: %s (%s)\n", i.package_id.c_str(), i.feature_id.c_str(),
                    i.message.c_str(), i.kind.c_str());
        }
        fflush(stderr);
        return fail(cat, "Resolve the highlighted mod conflicts before Play.", error);
    }
    if (!mod_catalog_commit_plugins(cat, cat->resolution, &message) ||
        !hd_pack_verify(cat, cat->resolution, rom_path, &message))
        return fail(cat, message, error);
    if (!mod_state_write(cat, &message)) {
        hd_pack_clear(cat);
        return fail(cat, message, error);
    }
    cat->committed = cat->resolution;
    cat->last_error.clear();
    return true;
}

bool mod_catalog_commit_empty(const char *rom_path, bool clear_hd_pack) {
    mod_catalog *cat = mod_catalog_get();
    if (rom_path && *rom_path) {
        // A mismatch always says so, whatever an earlier failure left behind.
        std::string identity, message;
        if (!mod_rom_identify(rom_path, &identity, &message)) return fail(cat, message, nullptr);
        if (identity != cat->target_crc32) return fail(cat, ROM_MISMATCH, nullptr);
    }
    cat->committed = mod_resolution{};
    if (clear_hd_pack) hd_pack_clear(cat);
    cat->last_error.clear();
    return true;
}

// ---- Entry points ------------------------------------------------------------

int mod_catalog_open(const char *mods_root, const char *game_id, const char *target_crc32) {
    return mod_catalog_open_target(mods_root ? mods_root : "mods", game_id ? game_id : "",
                                   target_crc32 ? target_crc32 : "", nullptr)
               ? 1
               : 0;
}

const char *mod_catalog_last_error() { return mod_catalog_get()->last_error.c_str(); }

int mod_catalog_commit_selection(const char *rom_path) {
    return mod_catalog_load_and_verify(rom_path ? rom_path : "", nullptr) ? 1 : 0;
}

int mod_catalog_commit_vanilla(const char *rom_path) {
    return mod_catalog_commit_empty(rom_path, false) ? 1 : 0;
}

namespace {

// The current version's feature, while a catalog is loaded.
const mod_feature *loaded_feature(const char *package_id, const char *feature_id,
                                  const mod_package **pkg) {
    mod_catalog *cat = mod_catalog_get();
    if (!cat->loaded || !package_id || !feature_id) return nullptr;
    *pkg = mod_catalog_find_package(cat, package_id);
    return *pkg ? mod_package_find_feature(**pkg, feature_id) : nullptr;
}

}  // namespace

int mod_catalog_has_feature(const char *package_id, const char *feature_id) {
    const mod_package *pkg = nullptr;
    return loaded_feature(package_id, feature_id, &pkg) ? 1 : 0;
}

int mod_catalog_feature_enabled(const char *package_id, const char *feature_id) {
    const mod_package *pkg = nullptr;
    const mod_feature *f = loaded_feature(package_id, feature_id, &pkg);
    return f && mod_catalog_is_feature_enabled(mod_catalog_get(), *pkg, *f) ? 1 : 0;
}

int mod_catalog_feature_needs_restart(const char *, const char *) { return 0; }

int mod_catalog_option_value(const char *package_id, const char *feature_id,
                             const char *option_id, char *out, uint32_t capacity) {
    if (!out || capacity == 0) return 0;
    out[0] = 0;
    if (!package_id || !feature_id || !option_id) return 0;
    mod_catalog *cat = mod_catalog_get();
    const mod_package *pkg = mod_catalog_find_package(cat, package_id);
    const mod_feature *f = pkg ? mod_package_find_feature(*pkg, feature_id) : nullptr;
    const mod_option *o = f ? mod_package_find_option(*pkg, feature_id, option_id) : nullptr;
    if (!o) return 0;
    std::string value = mod_catalog_option_effective(cat, *pkg, *f, *o);
    if (value.size() + 1 > capacity) return 0;
    memcpy(out, value.c_str(), value.size() + 1);
    return 1;
}
