// Trusted plugins: named start callbacks compiled into the program, the reset
// callbacks that switch every feature off before a start, and the set of
// active features that online play must refuse. The registries are created on
// first use so that registrations from static initialisers, in whatever order
// the files' initialisers run, all land in them.
#include "mods/catalog.h"

#include <algorithm>

namespace {

struct reset_entry {
    mod_plugin_fn fn;
    int rank;
};

std::map<std::string, mod_plugin_fn> &plugin_registry() {
    static std::map<std::string, mod_plugin_fn> registry;
    return registry;
}

std::vector<reset_entry> &reset_registry() {
    static std::vector<reset_entry> resets;
    return resets;
}

std::set<std::string> &local_only_set() {
    static std::set<std::string> labels;
    return labels;
}

}  // namespace

const std::map<std::string, mod_plugin_fn> &mod_trusted_plugins() { return plugin_registry(); }

std::vector<mod_plugin_fn> mod_reset_callbacks() {
    std::vector<reset_entry> sorted = reset_registry();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const reset_entry &a, const reset_entry &b) { return a.rank < b.rank; });
    std::vector<mod_plugin_fn> out;
    for (const reset_entry &e : sorted) out.push_back(e.fn);
    return out;
}

int mod_catalog_register_trusted_plugin(const char *name, mod_plugin_fn start) {
    if (!name || !start || !mod_id_valid(name)) return 0;
    auto it = plugin_registry().find(name);
    if (it != plugin_registry().end()) return it->second == start ? 1 : 0;
    plugin_registry()[name] = start;
    return 1;
}

int mod_catalog_register_reset_ranked(mod_plugin_fn reset, int rank) {
    if (!reset) return 0;
    for (const reset_entry &e : reset_registry()) {
        if (e.fn == reset) return 1;
    }
    reset_registry().push_back({reset, rank});
    return 1;
}

int mod_catalog_register_reset(mod_plugin_fn reset) {
    return mod_catalog_register_reset_ranked(reset, MOD_RESET_RANK_DEFAULT);
}

void mod_catalog_set_local_only(const char *label, int on) {
    if (!label || !*label) return;
    if (on) local_only_set().insert(label);
    else local_only_set().erase(label);
}

const char *mod_catalog_first_local_only() {
    return local_only_set().empty() ? nullptr : local_only_set().begin()->c_str();
}

bool mod_catalog_commit_plugins(mod_catalog *cat, const mod_resolution &res, std::string *error) {
    std::set<mod_ref> visited;
    for (const mod_committed_plugin &p : res.plugins) {
        if (!visited.insert({p.package_id, p.feature_id}).second) continue;
        const mod_package *pkg = mod_catalog_find_package(cat, p.package_id);
        if (!pkg || !mod_package_find_feature(*pkg, p.feature_id)) continue;
        for (const mod_external_rom &rom : pkg->external_roms) {
            if (rom.feature != p.feature_id) continue;
            if (!rom.required && !mod_catalog_resource_selected(cat, *pkg, rom)) continue;
            mod_external_rom_status st = mod_external_rom_verify(cat, *pkg, rom, true);
            if (!st.verified) {
                if (error) *error = rom.label + ": " + st.status;
                return false;
            }
        }
    }
    return true;
}

void mod_catalog_start_plugins() {
    mod_catalog *cat = mod_catalog_get();
    if (!cat->loaded) return;
    local_only_set().clear();
    for (mod_plugin_fn reset : mod_reset_callbacks()) reset();
    // A callback may commit again (the runtime menu does); run from a copy.
    std::vector<mod_committed_plugin> plugins = cat->committed.plugins;
    for (const mod_committed_plugin &p : plugins) {
        if (p.start) p.start();
    }
}
