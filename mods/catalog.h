// The mod catalog: installed package versions, the user's choices for them,
// the resolution of those choices and what was committed for play. One
// process-wide instance (mod_catalog_get). Code outside mods/ uses the entry
// points of mods/mod_api.h and the table of mods/mod_ops.h instead.
#pragma once

#include "mods/manifest.h"
#include "mods/mod_api.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// ---- The user's choices --------------------------------------------------
struct mod_feature_state {
    bool enabled = false;
    // `enabled` holds a stored choice; while false it follows default_enabled.
    bool is_explicit = false;
    std::map<std::string, std::string> values;  // option id -> value text
    bool operator==(const mod_feature_state &) const = default;
};

struct mod_package_state {
    std::string version;  // selected version; empty when none was stored
    std::map<std::string, mod_feature_state> features;
    std::map<std::string, std::string> resources;  // resource id -> chosen path
    bool operator==(const mod_package_state &) const = default;
};

typedef std::map<std::string, mod_package_state> mod_state_map;

// ---- Resolution records ----------------------------------------------------
struct mod_issue {
    std::string package_id;
    std::string feature_id;
    std::string related_package_id;
    std::string related_feature_id;
    std::string kind;
    std::string message;
};

struct mod_committed_plugin {
    std::string plugin_id;
    std::string package_id;
    std::string feature_id;
    mod_plugin_fn start = nullptr;
};

struct mod_resolution {
    bool ok = true;
    std::vector<mod_issue> issues;
    std::vector<mod_committed_plugin> plugins;  // start order
};

// ---- Catalog record ----------------------------------------------------------
struct mod_rom_verify_entry {
    std::string path;
    uint64_t size = 0;
    int64_t write_time = 0;
    bool verified = false;
    std::string status = "Not selected";
    bool valid = false;
};

// What an HD pack renderer gets of the committed pack; all zero when none.
struct mod_hd_pack_view {
    const char *directory;
    const uint8_t *patched_rom;
    int32_t patched_rom_size;
    uint8_t fingerprint[20];
};
static_assert(sizeof(void *) != 8 || sizeof(mod_hd_pack_view) == 40, "renderer view layout");

// std::string orders by unsigned bytes, a prefix first: the order ids and
// versions are compared in everywhere (versions are never read as numbers).
typedef std::map<std::string, std::map<std::string, mod_package>> mod_package_map;

struct mod_catalog {
    std::string mods_root;
    std::string game_id;
    std::string target_crc32;
    mod_package_map packages;  // id -> version -> package
    mod_state_map states;
    mod_resolution resolution;
    mod_resolution committed;
    std::string last_error;
    // Why the state file read last may not be replaced (written by a newer
    // program, or holding sections this one does not know); empty when it may.
    std::string state_kept;
    bool loaded = false;
    std::map<std::string, mod_rom_verify_entry> verify_cache;
    std::string hd_pack_key;
    std::string hd_pack_directory;
    std::vector<uint8_t> hd_pack_patched_rom;
    mod_hd_pack_view hd_pack_view = {};
};

// ---- Record and lookups ------------------------------------------------------
mod_catalog *mod_catalog_get();
// Fill `packages` from <mods_root>/packages/<id>/<version>/manifest.toml.
bool mod_catalog_scan(mod_catalog *cat, std::string *error);
// The version that counts: the selected one when it is installed, else the
// greatest version text (byte order: 1.9.0 is above 1.10.0).
const mod_package *mod_catalog_find_package(mod_catalog *cat, const std::string &id);
std::vector<const mod_package *> mod_catalog_package_list(mod_catalog *cat);
struct mod_feature_ref_pair {
    const mod_package *package;
    const mod_feature *feature;
};
std::vector<mod_feature_ref_pair> mod_catalog_feature_list(mod_catalog *cat);
// The package's state entry, created when absent (its version then set).
mod_package_state &mod_catalog_package_state(mod_catalog *cat, const mod_package &pkg);
// The feature's state entry inside the package's, both created when absent.
mod_feature_state &mod_catalog_feature_state(mod_catalog *cat, const mod_package &pkg,
                                             const std::string &feature_id);
bool mod_catalog_is_feature_enabled(mod_catalog *cat, const mod_package &pkg,
                                    const mod_feature &feature);
std::string mod_catalog_option_effective(mod_catalog *cat, const mod_package &pkg,
                                         const mod_feature &feature, const mod_option &option);
bool mod_catalog_resource_selected(mod_catalog *cat, const mod_package &pkg,
                                   const mod_external_rom &rom);
bool mod_package_supports_target(const mod_package &pkg, const mod_catalog *cat);

// ---- State file <mods_root>/state.toml --------------------------------------
bool mod_state_read(mod_catalog *cat, std::string *error);
bool mod_state_write(mod_catalog *cat, std::string *error);
// The file's text for the given states, and the lenient reading of such a
// text into `states` (added to what is there).
std::string mod_state_text(const mod_state_map &states);
// `foreign`, when given, receives why the text may not be replaced by this
// program's form of it (empty when it may).
void mod_state_parse_text(const char *text, size_t length, mod_state_map *states,
                          std::string *foreign = nullptr);

// ---- Files, digests and ROM identity ------------------------------------------
constexpr uint64_t MOD_READ_LIMIT = 268435456;
bool mod_read_file(const char *path, std::vector<uint8_t> &bytes, std::string *error);
std::string mod_sha1_hex(const uint8_t *data, size_t length);
// CRC-32 of a ROM or disk image after its 16-byte header, as 8 hex digits.
bool mod_rom_identify(const char *path, std::string *identity, std::string *error);
bool mod_rom_identify_bytes(const std::vector<uint8_t> &data, std::string *identity,
                            std::string *error);

struct mod_external_rom_status {
    bool verified = false;
    std::string status;
};
mod_external_rom_status mod_external_rom_verify(mod_catalog *cat, const mod_package &pkg,
                                                const mod_external_rom &rom, bool reverify);

// ---- Trusted plugins -----------------------------------------------------------
const std::map<std::string, mod_plugin_fn> &mod_trusted_plugins();
// Reset callbacks in the order they run.
std::vector<mod_plugin_fn> mod_reset_callbacks();
// Every required or chosen owner ROM of each committed feature verifies afresh.
bool mod_catalog_commit_plugins(mod_catalog *cat, const mod_resolution &res, std::string *error);

// ---- Resolution ------------------------------------------------------------------
typedef std::pair<std::string, std::string> mod_ref;  // (package id, feature id)

mod_resolution mod_catalog_resolve(mod_catalog *cat);
bool mod_catalog_any_requires(mod_catalog *cat);
bool mod_check_requirements(mod_catalog *cat, std::vector<mod_ref> &order,
                            std::vector<mod_issue> &issues);
struct mod_walk {
    std::set<mod_ref> visiting;
    std::set<mod_ref> done;
    std::vector<mod_ref> order;  // completed walks, requirements first
};
// One dependency walk from `ref` on behalf of `root`; at most one issue.
bool mod_resolve_dependencies(mod_catalog *cat, const mod_ref &ref, const mod_ref &root,
                              mod_walk &walk, std::vector<mod_issue> &issues);

// ---- HD packs ---------------------------------------------------------------------
constexpr size_t MOD_HD_PACK_MAX_FILES = 4096;
constexpr uint64_t MOD_HD_PACK_MAX_BYTES = 268435456;
constexpr size_t MOD_HD_PACK_PATH_MAX = 512;  // the folder path text stays below this

bool hd_pack_check_asset_path(const mod_package &pkg, const std::string &relative,
                              std::string *path, std::string *message);
// Whether the feature's HD pack assets are present and its required or chosen
// owner ROMs verify; one issue per resource that is not usable.
bool mod_catalog_resolve_resources(mod_catalog *cat, const mod_package &pkg,
                                   const mod_feature &feature, bool reverify,
                                   std::vector<mod_issue> *issues);
// Verify and fingerprint the HD pack of the committed "tobrin.hd-pack" plugin
// and store it as the catalog's committed pack.
bool hd_pack_verify(mod_catalog *cat, const mod_resolution &res, const std::string &rom_path,
                    std::string *message);
void hd_pack_clear(mod_catalog *cat);
bool hd_pack_apply_ips(const uint8_t *patch, size_t patch_size, uint8_t *image, size_t image_size,
                       size_t first_writable, std::string *message);

// ---- Opening and committing ------------------------------------------------------
// Replace the singleton's content with the folder's packages and saved state.
bool mod_catalog_open_target(const std::string &mods_root, const std::string &game_id,
                             const std::string &target_crc32, std::string *error);
void mod_catalog_migrate_options(mod_catalog *cat);
void mod_catalog_apply_defaults(mod_catalog *cat);
// The singleton's resolution becomes a fresh one.
void mod_catalog_refresh();
// Put `saved` back as the states, resolve, leave `message` as the last error;
// always false.
bool mod_catalog_restore_states(mod_catalog *cat, const mod_state_map &saved,
                                const std::string &message);
// Verify the selection against the ROM (empty: no ROM check), commit it for
// play and write state.toml.
bool mod_catalog_load_and_verify(const std::string &rom_path, std::string *error);
// Commit the empty selection for an online match (the vanilla commit; the
// table's prepare-online also drops the committed HD pack).
bool mod_catalog_commit_empty(const char *rom_path, bool clear_hd_pack);

// ---- Installation --------------------------------------------------------------
// Install a .nesmod archive as <mods_root>/packages/<id>/<version>; on success
// `id` and `version` name the new version, on failure `error` says why.
bool mod_package_install(const std::string &mods_root, const std::string &archive_path,
                         std::string *id, std::string *version, std::string *error);
// Removes the staging folders <mods_root>/.staging-<pid>-<n> whose process no
// longer runs (and those of the older form ".staging-<n>" over an hour old),
// left by an install that was killed; returns how many went.
int mod_remove_stale_staging(const std::string &mods_root);
