// The lobby's JSON: small bounded readers over the server's texts, the escaper
// used by every writer, mod package references, and the JSON forms of the
// match capabilities and of the mod offer. No tree, nothing allocated.
//
// The readers are flat: a key is found wherever it first occurs as a key, at
// any depth, and callers narrow the text first with knet_json_get_object. They
// look at keys and braces only outside strings, so a display name or a mod
// text that holds "}" or a key's name cannot cut or steer a read.
#pragma once

#include <cstddef>
#include <cstdint>

// One mod package reference: rows of the match caps' plan, of a player's mod
// offer and of a "need_mods" refusal. Valid only with an id and a version.
struct knet_mod_ref {
    char id[96];
    char version[32];
    char name[64];
    char files[192];
};
static_assert(sizeof(knet_mod_ref) == 384);

constexpr int KNET_MOD_REFS_MAX = 16;

// The match options a host publishes, as every peer reads them back.
struct kest_netplay_match_caps {
    int32_t valid;
    int32_t input_delay;        // frames, 2..20
    int32_t prediction;         // 0 automatic, else 2..16
    int32_t force_turn;
    int32_t force_input_relay;
    int32_t relay_host;         // "relay":"host"
    int32_t rollback;
    int32_t mod_count;
    knet_mod_ref mods[KNET_MOD_REFS_MAX];
    char mod_set[512];
    char cosmetic_allow[512];
    char session_ref[64];       // the engine's own keys, through the caps hooks
    int32_t session_variant;
};

// The engine's part of the match caps: write_keys returns the length (0..1023)
// of text to insert, starting with a comma, or a negative number; read_keys
// reads them back from the caps object. Either may be null.
struct knet_lobby_caps_hooks {
    int (*write_keys)(const kest_netplay_match_caps *caps, char *out, size_t size, void *user);
    void (*read_keys)(const char *object, kest_netplay_match_caps *caps, void *user);
    void *user;
};
// Fills up to `max` rows with the installed mod packages; returns the count.
typedef int (*knet_lobby_mod_offer_fn)(knet_mod_ref *rows, int max, void *user);

// Installed by the front end; null clears.
void knet_lobby_set_caps_hooks(const knet_lobby_caps_hooks *hooks);
void knet_lobby_set_mod_offer_hook(knet_lobby_mod_offer_fn fn, void *user);
bool knet_lobby_has_mod_offer_hook();

// ---- Readers and the escaper -------------------------------------------
// Escapes `text` into `out`: '"' and '\' get a backslash, LF, CR and TAB
// become \n, \r and \t, other control bytes are dropped, everything else is
// copied. The output stays within cap - 2 bytes, never ending inside an escape
// pair, and is terminated. Returns its length.
size_t knet_lobby_escape(const char *text, char *out, size_t cap);
// The same, offered to the engine's caps hooks.
size_t knet_lobby_json_escape(const char *text, char *out, size_t cap);

// The string value of `key` unescaped into out (cap - 1 bytes at most; a \u
// escape becomes its character in UTF-8, a surrogate pair joined, and a lone
// surrogate, U+0000 or a cut escape U+FFFD; a character that does not fit
// whole is left out). Null when the key is missing (out emptied) or its value
// is not a string (out untouched).
char *knet_json_get_string(const char *json, const char *key, char *out, size_t cap);
// The same, with out emptied first; null json or key give null.
char *knet_lobby_json_get_string(const char *json, const char *key, char *out, size_t cap);
// A base-10 integer value (a non-number reads 0); `def` when the key is missing.
int knet_json_get_int(const char *json, const char *key, int def);
// true 1, false 0, anything else `def`.
int knet_json_get_bool(const char *json, const char *key, int def);
// Copies the object value of `key`, braces included; 1 when it closed within
// cap - 1 bytes, else 0 with out emptied.
int knet_json_get_object(const char *json, const char *key, char *out, size_t cap);
// Reads an array of mod references (objects of under 512 bytes; larger ones
// are skipped) into at most `max` rows; returns the rows read.
int knet_json_get_mod_refs(const char *json, const char *key, knet_mod_ref *rows, int max);
// Writes "key":[{...},...] with the valid rows; the length, or 0 when any part
// does not fit `size`.
size_t knet_json_put_mod_refs(char *out, size_t size, const char *key, const knet_mod_ref *rows,
                              int count);

// Walks the element objects of the array value of `key`: knet_json_array_next
// returns the next element's "{" with its length (closing brace included), or
// null at "]", at an element that is not an object, or at one left open.
struct knet_json_array {
    const char *p;
};
bool knet_json_array_begin(const char *json, const char *key, knet_json_array *it);
const char *knet_json_array_next(knet_json_array *it, size_t *length);

// ---- Match caps and the mod offer ---------------------------------------
// The suffix ,"match_caps":{...} for an operation; 0 (nothing) for invalid
// caps, a result that does not fit `size`, or one over 4000 bytes.
size_t knet_lobby_write_match_caps(char *out, size_t size, const kest_netplay_match_caps *caps);
// Reads a "match_caps" object (text starting with "{") with its clamps; valid = 1.
void knet_lobby_read_match_caps(const char *object, kest_netplay_match_caps *caps);
// The suffix ,"mod_offer":{"pkgs":[...]} from the mod offer hook; 0 with out
// emptied when no hook is installed, or when the offer is over 2000 bytes.
size_t knet_lobby_write_mod_offer(char *out, size_t size);
