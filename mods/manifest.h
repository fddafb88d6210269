// Package manifests: the records one `manifest.toml` fills, the strict TOML
// subset it is written in (shared with `state.toml`), identifier rules and the
// option value check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The cap of the texts a mods folder holds (manifests, the state file): far
// above any real one, far below what would exhaust memory.
constexpr uint64_t MOD_TEXT_LIMIT = 4u << 20;

// An identifier is 1..96 characters of a-z 0-9 '-' '.' '_', not starting or
// ending with '.'. Package, feature, option and resource ids are shown in
// 96-byte row fields that keep a terminating zero, so the manifest caps those
// at 95; plugin names and group names may use all 96.
constexpr size_t MOD_ID_MAX = 96;
constexpr size_t MOD_ROW_ID_MAX = 95;
// Versions name an install folder and fill a 32-byte row field.
constexpr size_t MOD_VERSION_MAX = 31;

enum mod_option_type { MOD_OPTION_BOOLEAN = 0, MOD_OPTION_CHOICE = 1, MOD_OPTION_INTEGER = 2 };

struct mod_target {
    std::string game_id;
    std::string rom_crc32;
};

struct mod_plugin_entry {
    std::string id;
    std::string when_option;  // empty: the plugin runs whenever the feature is on
    std::string when_value;
};

struct mod_feature {
    std::string id;
    std::string name;
    std::string description;
    std::string group = "General";
    std::string exclusive_group;
    std::vector<std::string> exclusive_groups;
    std::vector<std::string> requires_refs;  // "package/feature" references
    std::string migrate_from_option;         // "package/feature/option" or empty
    bool default_enabled = false;
    bool experimental = false;
    bool camera_controls = false;
    std::vector<mod_plugin_entry> plugins;
};

struct mod_option_choice {
    std::string value;
    std::string label;
};

struct mod_option {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group;
    int32_t type = MOD_OPTION_BOOLEAN;
    std::string default_value = "false";
    int64_t min = 0;
    int64_t max = 1;
    int64_t step = 1;
    std::vector<mod_option_choice> choices;
};

struct mod_external_rom {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string format;  // "nes", "n64" or "raw"
    std::string identity;
    std::vector<std::string> normalized_sha1;
    int64_t size = 0;  // 0: not given
    bool required = true;
    bool shared = false;
};

struct mod_hd_pack {
    std::string feature;
    std::string directory;
    std::string patch;
    std::string patched_rom_crc32;
};

struct mod_package {
    int32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::string description;
    std::string license;
    std::string directory;  // the version folder; set by the catalog's scan
    std::vector<mod_target> targets;
    std::vector<mod_feature> features;
    std::vector<mod_option> options;
    std::vector<mod_external_rom> external_roms;
    std::vector<mod_hd_pack> hd_packs;
};

// The first feature with `id`, and the first option of `feature_id` with
// `option_id`, in manifest order; null when there is none.
const mod_feature *mod_package_find_feature(const mod_package &pkg, const std::string &id);
const mod_option *mod_package_find_option(const mod_package &pkg, const std::string &feature_id,
                                          const std::string &option_id);

// The feature's exclusive groups, each once, in name order.
std::set<std::string> mod_feature_groups(const mod_feature &f);

void mod_feature_init(mod_feature *f);
void mod_option_init(mod_option *o);
void mod_external_rom_init(mod_external_rom *r);

// Parse `<path>` into `pkg` (freshly initialised). False on the first failure,
// with the message in `error` when given; `pkg` is then partly filled.
bool mod_manifest_parse(const char *path, mod_package *pkg, std::string *error);
// The same for manifest text already in memory.
bool mod_manifest_parse_text(const char *text, size_t length, mod_package *pkg, std::string *error);

// ---- TOML subset ---------------------------------------------------------
std::string toml_trim(const std::string &text);
// Cut a '#' comment that stands outside a string.
std::string toml_cut_comment(const std::string &line);
bool toml_parse_bool(const std::string &text, bool *out);
bool toml_parse_integer(const std::string &text, int64_t *out);
bool toml_parse_string(const std::string &text, std::string *out);
bool toml_parse_string_array(const std::string &text, std::vector<std::string> *out);
bool toml_read_string_field(const std::string &value, std::string *field);
// Quote `text` with the five escapes the string reader undoes.
std::string toml_escape_string(const std::string &text);
// Calls `line_fn(number, trimmed_line)` for every non-empty line after its
// comment is cut; stops early when it returns false (then returns false).
template <typename F>
bool toml_for_each_line(const char *text, size_t length, F line_fn) {
    size_t pos = 0;
    int number = 0;
    while (pos < length) {
        size_t end = pos;
        while (end < length && text[end] != '\n') end++;
        number++;
        std::string line = toml_trim(toml_cut_comment(std::string(text + pos, end - pos)));
        if (!line.empty() && !line_fn(number, line)) return false;
        pos = end + 1;
    }
    return true;
}

// ---- Identifiers and references -------------------------------------------
bool mod_id_valid(const std::string &text);
// An identifier short enough for the rows (package, feature, option, resource).
bool mod_row_id_valid(const std::string &text);
bool mod_crc32_text_valid(const std::string &text);
bool mod_sha1_text_valid(const std::string &text);
// Relative path inside a package: not empty, no ':' or '\\', no leading '/',
// no "." or ".." element.
bool mod_relative_path_valid(const std::string &text);
// The parts of a '/'-joined reference when there are exactly `parts` valid
// identifiers; an empty list otherwise.
std::vector<std::string> mod_split_feature_ref(const std::string &ref, size_t parts);
bool mod_feature_refs_valid(const std::vector<std::string> &refs);

// Whether `value` suits the option; on refusal `message` (when given) gets
// the option's label and the reason.
bool mod_option_check_value(const mod_option &option, const std::string &value,
                            std::string *message);
