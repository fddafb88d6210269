// Shared helpers of the mod catalog tests: scratch folders, files and a
// minimal valid manifest to build variants from.
#pragma once

#include "mods/catalog.h"
#include "support/scratch.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using mod_temp_dir = temp_dir;

inline void mod_write_text(const std::string &path, const std::string &text) {
    size_t slash = path.find_last_of('/');
    make_dirs(path.substr(0, slash));
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string mod_read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr const char *MOD_TEST_GAME = "voltan-rising-usa";
constexpr const char *MOD_TEST_CRC = "0123abcd";

// A package with one target (the test game) and the given features, options
// and further sections appended verbatim.
inline std::string mod_manifest(const std::string &id, const std::string &version,
                                 const std::string &sections) {
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version +
           "\"\nname = \"Package " + id + "\"\n\n[[target]]\ngame_id = \"" + MOD_TEST_GAME +
           "\"\nrom_crc32 = \"" + MOD_TEST_CRC + "\"\n" + sections;
}

inline std::string mod_feature_section(const std::string &id, const std::string &extra = "") {
    return "\n[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\n" + extra;
}

// Install a manifest as <root>/packages/<id>/<version>/manifest.toml.
inline void mod_install_manifest(const std::string &root, const std::string &id,
                                 const std::string &version, const std::string &text) {
    mod_write_text(root + "/packages/" + id + "/" + version + "/manifest.toml", text);
}

// Parse a manifest straight into a catalog (no files); false on a parse error.
inline bool mod_add_package(mod_catalog &cat, const std::string &text, std::string *error = nullptr) {
    mod_package pkg;
    if (!mod_manifest_parse_text(text.data(), text.size(), &pkg, error)) return false;
    cat.packages[pkg.id][pkg.version] = pkg;
    return true;
}

inline void mod_test_target(mod_catalog &cat) {
    cat.game_id = MOD_TEST_GAME;
    cat.target_crc32 = MOD_TEST_CRC;
}

inline std::string mod_plugin_section(const std::string &feature, const std::string &id,
                                      const std::string &extra = "") {
    return "[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\n" + extra;
}

// "pkg/feat: kind: message <- related" for compact comparisons of issues.
inline std::string mod_issue_text(const mod_issue &i) {
    std::string s = i.package_id + "/" + i.feature_id + ": " + i.kind + ": " + i.message;
    if (!i.related_package_id.empty() || !i.related_feature_id.empty())
        s += " <- " + i.related_package_id + "/" + i.related_feature_id;
    return s;
}

inline std::vector<std::string> mod_issue_texts(const mod_resolution &r) {
    std::vector<std::string> out;
    for (const mod_issue &i : r.issues) out.push_back(mod_issue_text(i));
    return out;
}

inline std::vector<std::string> mod_plugin_ids(const mod_resolution &r) {
    std::vector<std::string> out;
    for (const mod_committed_plugin &p : r.plugins) out.push_back(p.plugin_id);
    return out;
}
