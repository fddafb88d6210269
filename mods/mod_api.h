// Entry points of the mod catalog for the rest of the program: plain texts,
// integers and callbacks, never catalog records. Results are 1 (yes, success)
// or 0; after a 0 from open or a commit the reason is in
// mod_catalog_last_error(). Every entry point takes missing (null) arguments
// and answers 0 (or nothing) instead of failing.
#pragma once

#include <cstdint>

// Start and reset callbacks of trusted plugins.
typedef void (*mod_plugin_fn)(void);

struct kui_mods_provider;

// Open the process-wide catalog on a mods folder (null: "mods") for one game
// target, e.g. ("mods", "voltan-rising-usa", "0123abcd"). The program entry
// calls this for --mods-root in headless runs.
int mod_catalog_open(const char *mods_root, const char *game_id, const char *target_crc32);
const char *mod_catalog_last_error();
// The function table while a catalog is loaded, else null.
const kui_mods_provider *mod_catalog_get_ops();

// Load, verify and commit the saved selection for play (null or empty ROM
// path: no ROM check); writes state.toml on success.
int mod_catalog_commit_selection(const char *rom_path);
// Commit the empty selection for an online match after checking the ROM.
int mod_catalog_commit_vanilla(const char *rom_path);
// Run every reset callback, then the committed plugins' start callbacks.
void mod_catalog_start_plugins();

int mod_catalog_has_feature(const char *package_id, const char *feature_id);
int mod_catalog_feature_enabled(const char *package_id, const char *feature_id);
int mod_catalog_feature_needs_restart(const char *package_id, const char *feature_id);
// Copy an option's effective value with its zero into `out`; 0 (and an empty
// text) when the option is unknown or the value does not fit.
int mod_catalog_option_value(const char *package_id, const char *feature_id,
                             const char *option_id, char *out, uint32_t capacity);

// Registration, usually from static initialisers before main. A name is 1..96
// characters of a-z 0-9 '-' '.' '_', not starting or ending with '.'; the same
// pair twice is fine, another callback for a taken name is refused.
int mod_catalog_register_trusted_plugin(const char *name, mod_plugin_fn start);
// Reset callbacks run in rank order, then in registration order within a
// rank, so that the order does not hang on the order of static initialisers
// across files. The plain form registers at MOD_RESET_RANK_DEFAULT.
enum {
    MOD_RESET_RANK_REPLAY = 10,   // the replay recorder's capture switch
    MOD_RESET_RANK_GAME = 20,     // the game module's enhancements
    MOD_RESET_RANK_DEFAULT = 100,
};
int mod_catalog_register_reset(mod_plugin_fn reset);
int mod_catalog_register_reset_ranked(mod_plugin_fn reset, int rank);

// Labels of active features that are not fit for online play.
void mod_catalog_set_local_only(const char *label, int on);
const char *mod_catalog_first_local_only();
