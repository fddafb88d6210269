// Fuzz inputs of the catalog, shared by the libFuzzer targets and the seeded
// mutation tests. Text: a manifest either parses into a record that meets the
// rules or fails with a message, and any state text read and written again
// reads back the same. IPS: a patch never writes outside the image or below
// the first writable offset.
#pragma once

#include "mods/catalog.h"

#include <cstdio>
#include <cstdlib>

#define MOD_FUZZ_REQUIRE(cond)                                                    \
    do {                                                                          \
        if (!(cond)) {                                                            \
            fprintf(stderr, "mod fuzz: %s failed at line %d\n", #cond, __LINE__); \
            abort();                                                              \
        }                                                                         \
    } while (0)

inline void mod_fuzz_check_package(const mod_package &pkg) {
    MOD_FUZZ_REQUIRE(pkg.format_version == 1 && mod_row_id_valid(pkg.id));
    MOD_FUZZ_REQUIRE(!pkg.version.empty() && pkg.version.size() <= MOD_VERSION_MAX);
    for (char c : pkg.version) MOD_FUZZ_REQUIRE((unsigned char)c >= 0x20 && c != 0x7f);
    MOD_FUZZ_REQUIRE(!pkg.targets.empty() && !pkg.features.empty());
    for (const mod_feature &f : pkg.features) {
        MOD_FUZZ_REQUIRE(mod_row_id_valid(f.id) && mod_feature_refs_valid(f.requires_refs));
        for (const mod_plugin_entry &e : f.plugins) MOD_FUZZ_REQUIRE(mod_id_valid(e.id));
    }
    for (const mod_option &o : pkg.options) {
        MOD_FUZZ_REQUIRE(mod_row_id_valid(o.id) && mod_package_find_feature(pkg, o.feature));
        MOD_FUZZ_REQUIRE(mod_option_check_value(o, o.default_value, nullptr));
    }
    for (const mod_external_rom &r : pkg.external_roms) MOD_FUZZ_REQUIRE(mod_row_id_valid(r.id));
    for (const mod_hd_pack &h : pkg.hd_packs) MOD_FUZZ_REQUIRE(mod_relative_path_valid(h.directory));
}

// What a state map reads back as after a write: every feature explicit, and
// resources without a path left out.
inline mod_state_map mod_fuzz_as_written(mod_state_map states) {
    for (auto &p : states) {
        for (auto &f : p.second.features) f.second.is_explicit = true;
        for (auto it = p.second.resources.begin(); it != p.second.resources.end();)
            it = it->second.empty() ? p.second.resources.erase(it) : std::next(it);
    }
    return states;
}

inline void mod_fuzz_text(const uint8_t *data, size_t size) {
    mod_package pkg;
    std::string error;
    if (mod_manifest_parse_text((const char *)data, size, &pkg, &error)) mod_fuzz_check_package(pkg);
    else MOD_FUZZ_REQUIRE(!error.empty());

    mod_state_map states;
    mod_state_parse_text((const char *)data, size, &states);
    std::string text = mod_state_text(states);
    mod_state_map again;
    mod_state_parse_text(text.data(), text.size(), &again);
    MOD_FUZZ_REQUIRE(again == mod_fuzz_as_written(states));
    MOD_FUZZ_REQUIRE(mod_state_text(again) == text);
}

inline void mod_fuzz_ips(const uint8_t *data, size_t size) {
    // The first byte picks the image size and the first writable offset.
    if (size < 1) return;
    size_t n = 16 + (size_t)data[0] * 3;
    size_t w = (data[0] & 1) ? 16 : 20;
    std::vector<uint8_t> image(n + 1, 0x5a);  // one guard byte after the image
    std::string message;
    bool ok = hd_pack_apply_ips(data + 1, size - 1, image.data(), n, w, &message);
    MOD_FUZZ_REQUIRE(ok == message.empty());
    for (size_t i = 0; i < w && i < n; i++) MOD_FUZZ_REQUIRE(image[i] == 0x5a);
    MOD_FUZZ_REQUIRE(image[n] == 0x5a);
}
