// The binding model: routing by console, labels, and the console operations
// of the controller page.
#include "launcher/core/kui_bind.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/gb_prefs.h"
#include "launcher/core/genesis_input.h"
#include "launcher/core/keybinds.h"
#include "launcher/core/kui_config_binds.h"
#include "launcher/core/kui_gamepad.h"
#include "launcher/core/kui_ini.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/kui_keys.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/n64_input.h"
#include "launcher/core/nes_keybinds.h"
#include "launcher/core/psx_keybinds.h"
#include "platform/plat.h"

namespace {

// Routes key, pad and hotkey bindings to the store of the model's console and keeps the label
// texts in the model in step with it. kui_bind_load_all comes first: it sets the paths in the
// shared `binding` state, loads the console's store and fills the labels. Later changes go to a
// file through the console's own functions, then the labels are set or read back, and a refused
// write is reported on stderr. Parameters named p count players from 1, while the model's arrays
// use p - 1. Pads are recognised by the identifier in settings.device_guid, which keys the PSX and
// N64 pad maps and the SNES profile sections.
enum console { PSX, N64, NES, GENESIS, GB, SNES, GBA, OTHER };

// The paths given to kui_bind_load_all, where an empty string selects a default file name, and the
// buffers behind the two pad map path functions.
struct bind_state {
    std::string config_path, bindings_path;
    char psx_map[1024];
    char n64_map[1024];
};

// One instance for the whole module, so there is one set of paths at a time, whichever model a
// call passes.
bind_state binding;

// Without a model or profile the id is "", which matches no row and gives OTHER. "gb" and "gbc"
// both give GB, so they share one binding file and one set of buttons.
console console_of(const kui_model *m) {
    const char *id = m && m->profile ? m->profile->id : "";
    static const struct {
        const char *id;
        console c;
    } table[] = {{"psx", PSX},         {"n64", N64}, {"nes", NES},   {"genesis", GENESIS},
                 {"gb", GB},           {"gbc", GB},  {"snes", SNES}, {"gba", GBA}};
    for (const auto &row : table)
        if (strcmp(id, row.id) == 0) return row.c;
    return OTHER;
}

// The console's binding file: the host's bindings file, or its default name.
const char *bindings_file(const char *default_name) {
    // The result can point into binding.bindings_path, so it must not be kept across a
    // kui_bind_load_all, which assigns that string again.
    return binding.bindings_path.empty() ? default_name : binding.bindings_path.c_str();
}

const char *psx_file() { return bindings_file("keybinds.ini"); }
const char *n64_file() { return bindings_file("input.cfg"); }
const char *genesis_file() { return bindings_file("settings.ini"); }
const char *gb_file() { return bindings_file("runtime_prefs.ini"); }

// Whether the NES key files are this module's to read and write; when the host keeps the bindings,
// the camera functions do nothing. Needs a model that isn't null, since desc is read once the
// console is NES.
bool nes_files(const kui_model *m) { return console_of(m) == NES && !m->desc.host_keeps_bindings; }

// Launcher rows to the generic keybinds.ini's buttons.
const int generic_rows[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// Indexed by launcher row like generic_rows, but buttons 2 and 3 are left out: row 6 is button 4
// here and button 2 there.
const int gba_rows[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

// The bound to check a row against before generic_row, which indexes its table without a check of
// its own.
int generic_row_count(const kui_model *m) { return console_of(m) == GBA ? 10 : 12; }
int generic_row(const kui_model *m, int action) {
    return console_of(m) == GBA ? gba_rows[action] : generic_rows[action];
}

// Limits the stored setting to 0..100 on reading and leaves the setting itself unchanged: -5 reads
// as 0 and 130 as 100.
int deadzone_of(const kui_model *m, int i) {
    int v = m->settings.deadzone[i];
    return v < 0 ? 0 : v > 100 ? 100 : v;
}

// "Gamepad" counts as no name, just like null or empty text, so a generic name never hides a
// remembered name or the fallback.
bool no_name(const char *name) { return !name || !name[0] || strcmp(name, "Gamepad") == 0; }

// Writes up to 32 bytes, so `out` must be a label buffer of at least that size.
void key_label(char *out, int32_t code) { kui_bind_key_label(code, out, 32); }

void report_refused(const char *what) { fprintf(stderr, "[launcher] %s: the binding file did not take the change\n", what); }

// Points into the settings rather than at a copy: a change of the player's input source can alter
// the text behind it. Empty means that no pad is chosen.
const char *guid_of(const kui_model *m, int i) { return m->settings.device_guid[i]; }
// Input source 2 is a gamepad; forget_pad uses 1 to put a player on the keyboard.
bool gamepad_player(const kui_model *m, int i) { return m->settings.input_source[i] == 2; }
// Stricter than gamepad_player: a player can be set to gamepad before a pad has been assigned, and
// then there is no identifier to look anything up with.
bool has_pad(const kui_model *m, int i) { return gamepad_player(m, i) && guid_of(m, i)[0]; }

// The remembered name of a pad when it is a name, else the fallback.
void remembered_or_fallback(const pad_binds_spec *spec, const char *map, const char *guid, char *out, size_t cap) {
    // Starts empty so that a missing map, which skips the lookup, still ends in the fallback name.
    char name[64] = "";
    if (map[0]) pad_binds_name(spec, map, guid, name, sizeof name);
    if (no_name(name)) kui_bind_fallback_pad_name(guid, out, cap);
    else kui_copy_text(out, cap, name);
}

// An empty map path means there is no pad map to ask, and the row then reads "(unbound)".
void pad_label(const pad_binds_spec *spec, const char *map, const char *guid, int action, char *out) {
    if (map[0]) pad_binds_label(spec, map, guid, action, out, 32);
    else kui_copy_text(out, 32, "(unbound)");
}

// A player's pad name: the user's name for it, else a name it reports, else
// the fallback; the pad noted under it.
bool save_pad(const pad_binds_spec *spec, const char *map, kui_model *m, int i) {
    // Returns false when there is nothing to save, and also when the write is refused, so callers
    // refresh rows only after a real save.
    if (!map[0] || !has_pad(m, i)) return false;
    const char *guid = guid_of(m, i);
    char name[64];
    if (no_name(m->pad_name[i])) kui_bind_fallback_pad_name(guid, name, sizeof name);
    else kui_copy_text(name, m->pad_name[i]);
    int dz = deadzone_of(m, i);
    // The custom-name flag is read from the map and passed straight back, so saving a dead zone
    // doesn't turn a name the user chose into a reported one, or the reverse.
    if (!pad_binds_save_device(spec, map, guid, name, pad_binds_has_custom_name(spec, map, guid), dz)) {
        report_refused("pad settings");
        return false;
    }
    // Done after the write, so the model takes over a fallback name only once the file holds it.
    kui_copy_text(m->pad_name[i], name);
    return true;
}

// Forget a player's pad; every gamepad player on that pad goes to the keyboard.
void forget_pad(const pad_binds_spec *spec, const char *map, kui_model *m, int i) {
    if (!map[0] || !guid_of(m, i)[0]) return;
    // Copied because guid_of points into the settings that the loop below changes; without the
    // copy, later players would be compared with text that may have changed after the first match.
    char guid[40];
    kui_copy_text(guid, guid_of(m, i));
    // The map goes first: if it refuses, no player is moved and the model still agrees with the
    // file.
    if (!pad_binds_forget(spec, map, guid)) {
        report_refused("forget pad");
        return;
    }
    // Looks at all 8 slots, not just player i, since several players can hold the same identifier.
    for (int j = 0; j < 8; j++)
        if (gamepad_player(m, j) && strcmp(guid_of(m, j), guid) == 0) kui_set_input_source(m, j, 1, 0, nullptr, nullptr);
    kui_bind_refresh_all_rows(m);
}

// The model's name changes only when the map took the new one. An empty name is ignored rather
// than treated as a way to clear the old one.
void rename_pad(const pad_binds_spec *spec, const char *map, kui_model *m, int i, const char *name) {
    if (!map[0] || !name || !name[0] || !guid_of(m, i)[0]) return;
    if (pad_binds_rename(spec, map, guid_of(m, i), name)) kui_copy_text(m->pad_name[i], name);
    else report_refused("rename pad");
}

bool player_ok(int p, int last) { return p >= 1 && p <= last; }

// A pad identifier used by another gamepad player than `i` (below `limit`).
bool used_by_other(const kui_model *m, int i, const char *guid, int limit) {
    // Players set to the keyboard are passed over even if an identifier is still stored for them,
    // so such a pad counts as free.
    for (int j = 0; j < limit; j++)
        if (j != i && gamepad_player(m, j) && strcmp(guid_of(m, j), guid) == 0) return true;
    return false;
}

// The first connected pad no other gamepad player has, else the first.
const kui_gamepad_info *free_pad(const kui_model *m, int i, const kui_gamepad_info *pads, int count, int limit) {
    // With pads A and B and A held by another player, this gives B. With both held it gives A
    // again, so two players then share a pad. Null comes back only for an empty list.
    for (int k = 0; k < count; k++)
        if (!used_by_other(m, i, pads[k].guid, limit)) return &pads[k];
    return count > 0 ? &pads[0] : nullptr;
}

// Fetches the names of the whole map in one read, then turns them into labels row by row. `i` is
// the index from 0.
void snes_refresh_pad_labels(kui_model *m, int i) {
    char names[KUI_SNES_MAP_SIZE][48];
    kui_bind_snes_gamepad_map_rows(kui_bind_config_path(), i, names);
    for (int r = 0; r < KUI_SNES_MAP_SIZE; r++) kui_bind_snes_button_label(names[r], m->pad_labels[i][r], 32);
}

// The config section with a pad's SNES profile, "Controller." followed by the identifier. Callers
// check that the identifier isn't empty, or pads without one would share a section.
std::string profile_section(const kui_model *m, int i) { return std::string("Controller.") + guid_of(m, i); }

// Guards the SNES profile functions: p must be 1 or 2, so p - 1 is a valid index once this holds.
bool snes_player(const kui_model *m, int p) { return m && console_of(m) == SNES && player_ok(p, 2); }

}  // namespace

// ---- Module state and routing ------------------------------------------------------

const char *kui_bind_config_path() { return binding.config_path.empty() ? "config.ini" : binding.config_path.c_str(); }
const char *kui_bind_nes_path() { return bindings_file("keybinds.ini"); }
// Builds the path again on every call, so it follows the current binding file. The text lives in
// the module's buffer and stays usable after the return; callers test for an empty result before
// using it.
const char *kui_bind_psx_pad_map_path() {
    kui_sibling_path(psx_file(), "input.ini", binding.psx_map, sizeof binding.psx_map);
    return binding.psx_map;
}
// Works like the PSX version but with its own buffer, so the two results don't overwrite each
// other.
const char *kui_bind_n64_pad_map_path() {
    n64_pad_map_file(n64_file(), binding.n64_map, sizeof binding.n64_map);
    return binding.n64_map;
}

// Keeps the last 8 characters of a long identifier, enough to tell pads apart in a narrow label:
// for 32 characters the copy starts at offset 24. The three escaped bytes are an ellipsis in
// UTF-8. Exactly 8 characters also take this branch and appear whole after the ellipsis.
void kui_bind_fallback_pad_name(const char *identifier, char *out, size_t cap) {
    size_t n = identifier ? strlen(identifier) : 0;
    if (n == 0) kui_copy_text(out, cap, "Controller");
    else if (n < 8) kui_format_text(out, cap, "Controller %s", identifier);
    else kui_format_text(out, cap, "Controller \xe2\x80\xa6%s", identifier + n - 8);
}

// The paths are stored before the null check, so a call without a model still sets where later
// calls read and write. Loading the console's store comes before the refreshes at the end, which
// read their labels from it.
void kui_bind_load_all(kui_model *m, const char *config_path, const char *bindings_path) {
    binding.config_path = config_path ? config_path : "";
    binding.bindings_path = bindings_path ? bindings_path : "";
    if (!m) return;
    switch (console_of(m)) {
    case PSX: {
        psx_keybinds_load(psx_file());
        const char *map = kui_bind_psx_pad_map_path();
        if (map[0]) psx_pad_reload(map);
        // Fills in names that are missing or generic and leaves a real name from the settings
        // alone.
        for (int i = 0; i < 8; i++)
            if (has_pad(m, i) && no_name(m->pad_name[i]))
                remembered_or_fallback(&psx_pad_spec, map, guid_of(m, i), m->pad_name[i], sizeof m->pad_name[i]);
        break;
    }
    case N64: {
        n64_input_load(n64_file());
        const char *map = kui_bind_n64_pad_map_path();
        if (map[0]) n64_pad_reload(map);
        break;
    }
    case NES:
        if (!m->desc.host_keeps_bindings) {
            nes_keybinds_load(kui_bind_nes_path());
            // Both start at 1, so the zapper options are on unless the file's values replace them.
            int mouse = 1, crosshair = 1;
            nes_keybinds_zapper_get(kui_bind_nes_path(), &mouse, &crosshair);
            m->zapper_mouse_enabled = mouse ? 1 : 0;
            m->zapper_crosshair_enabled = crosshair ? 1 : 0;
        } else {
            // With bindings kept by the host, the options come from the settings instead: a
            // negative value is off, zero or more is on.
            m->zapper_mouse_enabled = m->settings.zapper_mouse >= 0;
            m->zapper_crosshair_enabled = m->settings.zapper_crosshair >= 0;
        }
        break;
    case GENESIS: genesis_input_load(genesis_file()); break;
    case GB: gb_prefs_load(gb_file()); break;
    // SNES, GBA and unknown consoles share the generic key store, which keybinds_set changes and
    // keybinds_save then writes.
    default: keybinds_load(nullptr); break;
    }
    kui_bind_refresh_all_rows(m);
    kui_bind_nes_load_camera_labels(m);
    kui_bind_load_hotkey_labels(m);
}

// Reads one player's labels back from the store. Which labels are touched depends on the console;
// for example, NES has no pad labels here, and GB fills those of player 1 only.
void kui_bind_refresh_rows(kui_model *m, int p) {
    if (!m || !player_ok(p, 8)) return;
    int i = p - 1;
    switch (console_of(m)) {
    case PSX: {
        const char *map = kui_bind_psx_pad_map_path();
        for (int a = 0; a < 24; a++) {
            key_label(m->key_labels[i][a], psx_keybinds_get(psx_file(), i, a, 0));
            key_label(m->key_labels_alt[i][a], psx_keybinds_get(psx_file(), i, a, 1));
            pad_label(&psx_pad_spec, map, guid_of(m, i), a, m->pad_labels[i][a]);
        }
        break;
    }
    case NES:
        // When the host keeps the bindings, the existing labels are left as they are.
        if (!m->desc.host_keeps_bindings)
            for (int a = 0; a < NES_KEYBINDS_ACTIONS; a++)
                key_label(m->key_labels[i][a], nes_keybinds_get(kui_bind_nes_path(), i, a));
        break;
    case GENESIS:
        for (int b = 0; b < GENESIS_INPUT_BUTTONS; b++) {
            key_label(m->key_labels[i][b], genesis_input_key(genesis_file(), i, b));
            // Set again for every button, so one that genesis_input_pad leaves alone can't show
            // the previous button's binding.
            int32_t type = 0, code = 0, direction = 0;
            genesis_input_pad(genesis_file(), i, b, &type, &code, &direction);
            kui_bind_pad_code_label(type, code, direction, m->pad_labels[i][b], 32);
        }
        break;
    case GB:
        if (i == 0)
            for (int b = 0; b < GB_PREFS_BUTTONS; b++) {
                key_label(m->key_labels[0][b], gb_prefs_get(gb_file(), b, 0));
                key_label(m->key_labels_alt[0][b], gb_prefs_get(gb_file(), b, 1));
            }
        break;
    case N64: {
        const char *map = kui_bind_n64_pad_map_path();
        for (int a = 0; a < N64_INPUT_COUNT; a++) {
            int32_t type = 0, value = -1;
            // Keys are read from device 0 without regard to the player, so all 8 players show the
            // same key labels; the pad labels beside them depend on each player's own pad.
            n64_input_get(n64_file(), 0, a, 0, &type, &value);
            n64_input_label(type, value, m->key_labels[i][a], 32);
            pad_label(&n64_pad_spec, map, guid_of(m, i), a, m->pad_labels[i][a]);
        }
        break;
    }
    default:
        // The generic store is used for players 1 and 2 only; rows of players 3 to 8 are left
        // alone.
        if (p > 2) break;
        for (int a = 0; a < generic_row_count(m); a++) key_label(m->key_labels[i][a], keybinds_get(p, generic_row(m, a)));
        if (console_of(m) == SNES) snes_refresh_pad_labels(m, i);
        break;
    }
}

void kui_bind_refresh_all_rows(kui_model *m) {
    for (int p = 1; p <= 8; p++) kui_bind_refresh_rows(m, p);
}

// Assigns a key in the console's main slot. Consoles with one key per action set the label
// directly after a successful write; N64 and the two-slot consoles read theirs back.
void kui_bind_set_key(kui_model *m, int p, int a, int32_t code) {
    if (!m) return;
    int i = p - 1;
    switch (console_of(m)) {
    case N64:
        if (!player_ok(p, 8) || a < 0 || a >= N64_INPUT_COUNT) return;
        if (!n64_input_set(n64_file(), 0, a, 0, 1, code)) report_refused("key");
        // The N64 keys are shared by the players, so one change shows in every player's rows.
        kui_bind_refresh_all_rows(m);
        return;
    case PSX:
    // PSX and GB have two keys per action, so this is the slot 0 case of the slot function, which
    // also checks p and a.
    case GB: kui_bind_set_key_slot(m, p, a, 0, code); return;
    case NES:
        if (m->desc.host_keeps_bindings || !player_ok(p, 8) || a < 0 || a >= NES_KEYBINDS_ACTIONS) return;
        if (nes_keybinds_set(kui_bind_nes_path(), i, a, code)) key_label(m->key_labels[i][a], code);
        else report_refused("key");
        return;
    case GENESIS:
        if (!player_ok(p, 2) || a < 0 || a >= GENESIS_INPUT_BUTTONS) return;
        if (genesis_input_set_key(genesis_file(), i, a, code)) key_label(m->key_labels[i][a], code);
        else report_refused("key");
        return;
    default:
        if (!player_ok(p, 2) || a < 0 || a >= generic_row_count(m)) return;
        keybinds_set(p, generic_row(m, a), code);
        // The key is set in memory first and then saved. If the save fails, the label keeps its
        // old text.
        if (keybinds_save()) key_label(m->key_labels[i][a], code);
        else report_refused("key");
        return;
    }
}

// Slot 0 is the main key and slot 1 the alternative; other consoles ignore the call. The rows are
// read back even after a refusal, so the labels show what the store holds, including any other
// rows the change affected.
void kui_bind_set_key_slot(kui_model *m, int p, int a, int slot, int32_t code) {
    if (!m || slot < 0 || slot > 1) return;
    switch (console_of(m)) {
    case GB:
        if (p != 1 || a < 0 || a >= GB_PREFS_BUTTONS) return;
        if (!gb_prefs_set(gb_file(), a, slot, code)) report_refused("key");
        kui_bind_refresh_rows(m, 1);
        return;
    case PSX:
        if (!player_ok(p, 8) || a < 0 || a >= PSX_KEYBINDS_ACTIONS) return;
        if (!psx_keybinds_set(psx_file(), p - 1, a, slot, code)) report_refused("key");
        kui_bind_refresh_rows(m, p);
        return;
    default: return;
    }
}

// PSX and N64 store the binding under the pad's identifier, so it follows the pad and not the
// player number. SNES and Genesis store it by player index. Consoles not listed ignore the call.
void kui_bind_set_pad_binding(kui_model *m, int p, int a, int type, int32_t code, int direction) {
    if (!m || !player_ok(p, 8)) return;
    int i = p - 1;
    switch (console_of(m)) {
    case PSX: {
        const char *map = kui_bind_psx_pad_map_path();
        if (a < 0 || a >= 24 || !guid_of(m, i)[0] || !map[0]) return;
        if (psx_pad_set_binding(map, guid_of(m, i), a, type, code, direction)) psx_pad_note(map, guid_of(m, i), m->pad_name[i], -1);
        else report_refused("pad binding");
        // Read back from the map whether or not the write succeeded, so a refused change doesn't
        // appear on screen.
        pad_label(&psx_pad_spec, map, guid_of(m, i), a, m->pad_labels[i][a]);
        return;
    }
    case N64: {
        const char *map = kui_bind_n64_pad_map_path();
        if (a < 0 || a >= N64_INPUT_COUNT || !guid_of(m, i)[0] || !map[0]) return;
        // The pad map is written first, and a refusal stops here before the shared N64 input file
        // is touched.
        if (!n64_pad_set_binding(map, guid_of(m, i), a, type, code, direction)) {
            report_refused("pad binding");
            return;
        }
        n64_pad_note(map, guid_of(m, i), m->pad_name[i], -1);
        int32_t t = 0, v = -1;
        // Translates the pad map's types into those of the input file: type 1 becomes 2, and type
        // 2 becomes 4 for a negative direction and 3 otherwise. So type 2, code 1, direction -1 is
        // stored as type 4, value 1. Any other type stays 0 with value -1.
        if (type == 1) t = 2, v = code;
        else if (type == 2) t = direction < 0 ? 4 : 3, v = code;
        if (!n64_input_set(n64_file(), 1, a, 0, t, v)) report_refused("pad binding");
        pad_label(&n64_pad_spec, map, guid_of(m, i), a, m->pad_labels[i][a]);
        return;
    }
    // Passes the index from 0, unlike the other public calls that take p; the callee checks that
    // it is 0 or 1.
    case SNES: kui_bind_snes_set_pad_binding(m, i, a, type, code, direction); return;
    case GENESIS:
        if (!player_ok(p, 2) || a < 0 || a >= GENESIS_INPUT_BUTTONS) return;
        if (genesis_input_set_pad(genesis_file(), i, a, type, code, direction))
            kui_bind_pad_code_label(type, code, direction, m->pad_labels[i][a], 32);
        else report_refused("pad binding");
        return;
    default: return;
    }
}

// Resets the pad bindings or the keys, depending on console and player, then reads the rows back
// even if the reset was refused.
void kui_bind_reset_player(kui_model *m, int p) {
    if (!m) return;
    int i = p - 1;
    bool ok = true;
    switch (console_of(m)) {
    case N64:
        if (!player_ok(p, 8)) return;
        // A player with a pad gets that pad's map entry and the input file's device 1 reset;
        // otherwise device 0, the keys, is reset. The && means device 1 is left alone if the pad
        // map refused.
        if (has_pad(m, i) && kui_bind_n64_pad_map_path()[0])
            ok = n64_pad_reset(kui_bind_n64_pad_map_path(), guid_of(m, i)) && n64_input_reset_device(n64_file(), 1);
        else
            ok = n64_input_reset_device(n64_file(), 0);
        if (!ok) report_refused("reset");
        kui_bind_refresh_all_rows(m);
        return;
    case PSX:
        if (!player_ok(p, 8)) return;
        // The identifier decides, not the input source: with one stored, the pad's bindings are
        // reset and the keys stay; without one, the player's keys are reset.
        if (!guid_of(m, i)[0]) ok = psx_keybinds_reset_player(psx_file(), i);
        else if (kui_bind_psx_pad_map_path()[0]) ok = psx_pad_reset(kui_bind_psx_pad_map_path(), guid_of(m, i));
        break;
    case NES:
        if (m->desc.host_keeps_bindings || !player_ok(p, 8)) return;
        ok = nes_keybinds_reset_player(kui_bind_nes_path(), i);
        break;
    case GENESIS:
        if (!player_ok(p, 2)) return;
        ok = genesis_input_reset_player(genesis_file(), i);
        break;
    case GB:
        if (p != 1) return;
        ok = gb_prefs_reset(gb_file());
        break;
    default:
        if (!player_ok(p, 2)) return;
        keybinds_reset_player(p);
        ok = keybinds_save();
        // The map reset stands before `&& ok` so that it runs even when saving the keys failed;
        // the other order would skip it. One report covers either failure.
        if (console_of(m) == SNES) ok = kui_bind_snes_reset_gamepad_map(kui_bind_config_path(), i) && ok;
        break;
    }
    if (!ok) report_refused("reset");
    kui_bind_refresh_rows(m, p);
}

// ---- NES camera keys ------------------------------------------------------------------

void kui_bind_nes_load_camera_labels(kui_model *m) {
    // Leaves the labels untouched for other consoles and when the host keeps the bindings.
    if (!m || !nes_files(m)) return;
    for (int a = 0; a < NES_KEYBINDS_CAMERA; a++) key_label(m->camera_labels[a], nes_keybinds_camera_get(kui_bind_nes_path(), a));
}

void kui_bind_nes_reset_camera_keys(kui_model *m) {
    if (!m || !nes_files(m)) return;
    if (!nes_keybinds_reset_camera(kui_bind_nes_path())) report_refused("camera keys");
    kui_bind_nes_load_camera_labels(m);
}

// Camera keys belong to no player, so there is just the action to check. The label changes only
// after the file took the key.
void kui_bind_nes_set_camera_key(kui_model *m, int action, int32_t code) {
    if (!m || !nes_files(m) || action < 0 || action >= NES_KEYBINDS_CAMERA) return;
    if (nes_keybinds_camera_set(kui_bind_nes_path(), action, code)) key_label(m->camera_labels[action], code);
    else report_refused("camera key");
}

// ---- PlayStation pads -------------------------------------------------------------------

void kui_bind_psx_load_pad_slot(kui_model *m, int index) {
    if (!m || console_of(m) != PSX) return;
    // Out-of-range indexes are pulled to the nearest slot instead of refused: -1 becomes 0 and 9
    // becomes 7.
    index = index < 0 ? 0 : index > 7 ? 7 : index;
    const char *map = kui_bind_psx_pad_map_path();
    if (has_pad(m, index) && map[0]) {
        char name[64] = "";
        psx_pad_name(map, guid_of(m, index), name, sizeof name);
        if (!no_name(name)) kui_copy_text(m->pad_name[index], name);
        // Here the map overrides the settings: the dead zone stored for this pad replaces the
        // player's, so picking another pad brings its own value along.
        m->settings.deadzone[index] = psx_pad_deadzone(map, guid_of(m, index));
    }
    kui_bind_refresh_rows(m, index + 1);
}

void kui_bind_psx_forget_pad(kui_model *m, int p) {
    if (m && console_of(m) == PSX && player_ok(p, 8)) forget_pad(&psx_pad_spec, kui_bind_psx_pad_map_path(), m, p - 1);
}

void kui_bind_psx_rename_pad(kui_model *m, int p, const char *name) {
    if (m && console_of(m) == PSX && player_ok(p, 8)) rename_pad(&psx_pad_spec, kui_bind_psx_pad_map_path(), m, p - 1, name);
}

void kui_bind_psx_save_pad_settings(kui_model *m, int p) {
    if (!m || console_of(m) != PSX || !player_ok(p, 8)) return;
    if (save_pad(&psx_pad_spec, kui_bind_psx_pad_map_path(), m, p - 1)) kui_bind_refresh_rows(m, p);
}

// Saves the PSX key store as a whole; p only chooses whose labels are read again.
void kui_bind_psx_write_keys(kui_model *m, int p) {
    if (!m || console_of(m) != PSX || !player_ok(p, 8)) return;
    if (!psx_keybinds_save(psx_file())) report_refused("keys");
    kui_bind_refresh_rows(m, p);
}

void kui_bind_psx_refresh_pad_names(kui_model *m) {
    if (!m || console_of(m) != PSX) return;
    for (int i = 0; i < 8; i++)
        if (has_pad(m, i) && no_name(m->pad_name[i]))
            remembered_or_fallback(&psx_pad_spec, kui_bind_psx_pad_map_path(), guid_of(m, i), m->pad_name[i],
                                   sizeof m->pad_name[i]);
}

// Lists the pads the map remembers, by index from 0. A result of 0 ends the list, which is how
// kui_bind_psx_assign_pads walks it, and a missing map looks like an empty list.
int kui_bind_psx_known_pad(int i, char *identifier, size_t identifier_cap, char *name, size_t name_cap) {
    const char *map = kui_bind_psx_pad_map_path();
    return map[0] ? psx_pad_known(map, i, identifier, identifier_cap, name, name_cap) : 0;
}

int kui_bind_psx_known_pad_count() {
    const char *map = kui_bind_psx_pad_map_path();
    return map[0] ? psx_pad_known_count(map) : 0;
}

int kui_bind_psx_pad_has_custom_name(const char *identifier) {
    const char *map = kui_bind_psx_pad_map_path();
    return map[0] ? psx_pad_has_custom_name(map, identifier) : 0;
}

// Gives pads to gamepad players that have none, then brings instance and name up to date with what
// is connected. Players go in order, so an earlier one's new pad counts as used for the next.
void kui_bind_psx_assign_pads(kui_model *m, const kui_gamepad_info *pads, int count) {
    if (!m || console_of(m) != PSX) return;
    const char *map = kui_bind_psx_pad_map_path();
    int players = kui_max_players(m);
    for (int i = 0; i < players; i++) {
        if (!gamepad_player(m, i)) continue;
        if (!guid_of(m, i)[0]) {
            if (count > 0) {
                const kui_gamepad_info *pad = free_pad(m, i, pads, count, players);
                kui_set_input_source(m, i, 2, pad->instance_id, pad->name, pad->guid);
            } else if (map[0]) {
                char id[40], name[64];
                for (int k = 0; psx_pad_known(map, k, id, sizeof id, name, sizeof name); k++) {
                    if (used_by_other(m, i, id, players)) continue;
                    char shown[64];
                    remembered_or_fallback(&psx_pad_spec, map, id, shown, sizeof shown);
                    kui_set_input_source(m, i, 2, 0, shown, id);
                    break;
                }
            }
            // Still without a pad, because none was connected and none was free in the map; the
            // lookups below need an identifier.
            if (!guid_of(m, i)[0]) continue;
        }
        const kui_gamepad_info *pad = kui_gamepad_find(pads, count, guid_of(m, i));
        char remembered[64] = "";
        if (map[0]) psx_pad_name(map, guid_of(m, i), remembered, sizeof remembered);
        if (!pad) {
            // The pad isn't connected, so an old instance must not stay behind. The name comes
            // from the map, else stays as it is, else becomes the fallback.
            m->pad_instance[i] = 0;
            if (!no_name(remembered)) kui_copy_text(m->pad_name[i], remembered);
            else if (no_name(m->pad_name[i])) kui_bind_fallback_pad_name(guid_of(m, i), m->pad_name[i], sizeof m->pad_name[i]);
            continue;
        }
        m->pad_instance[i] = pad->instance_id;
        // A name the user chose wins over the one the device reports. Otherwise a changed reported
        // name is taken over and noted in the map, and the comparison avoids a write when nothing
        // changed.
        if (map[0] && psx_pad_has_custom_name(map, guid_of(m, i))) {
            kui_copy_text(m->pad_name[i], remembered);
        } else if (!no_name(pad->name) && strcmp(pad->name, m->pad_name[i]) != 0) {
            kui_copy_text(m->pad_name[i], pad->name);
            if (map[0]) psx_pad_note(map, guid_of(m, i), pad->name, -1);
        }
    }
}

// Writes name and dead zone of each PSX gamepad player's pad to the map. Other consoles return at
// once.
void kui_bind_save_all(kui_model *m, const kui_gamepad_info *pads, int count) {
    if (!m || console_of(m) != PSX) return;
    const char *map = kui_bind_psx_pad_map_path();
    for (int i = 0; i < 8; i++) {
        if (!gamepad_player(m, i)) continue;
        if (!guid_of(m, i)[0] && count > 0) {
            // Only earlier players count as holding a pad here.
            const kui_gamepad_info *pad = &pads[0];
            // Passing i as the limit makes used_by_other look at players before i only. With pads
            // A and B and three players without one, the first gets A, the second B, and the third
            // falls back to A.
            for (int k = 0; k < count; k++)
                if (!used_by_other(m, i, pads[k].guid, i)) {
                    pad = &pads[k];
                    break;
                }
            kui_set_input_source(m, i, 2, pad->instance_id, pad->name, pad->guid);
        }
        if (!guid_of(m, i)[0] || !map[0]) continue;
        // Taken after the assignment above, so it names the pad the player has now.
        const char *guid = guid_of(m, i);
        int custom = psx_pad_has_custom_name(map, guid);
        char name[64];
        // A custom name is read from the map and written back unchanged, so the model's name can't
        // replace it. Otherwise the model's name serves until a connected pad reports a better
        // one.
        if (custom) {
            remembered_or_fallback(&psx_pad_spec, map, guid, name, sizeof name);
        } else {
            if (no_name(m->pad_name[i])) kui_bind_fallback_pad_name(guid, name, sizeof name);
            else kui_copy_text(name, m->pad_name[i]);
            const kui_gamepad_info *pad = kui_gamepad_find(pads, count, guid);
            if (pad && !no_name(pad->name)) {
                kui_copy_text(name, pad->name);
                kui_copy_text(m->pad_name[i], pad->name);
                m->pad_instance[i] = pad->instance_id;
            }
        }
        int dz = deadzone_of(m, i);
        if (!psx_pad_save(map, guid, name, custom, dz)) report_refused("pad settings");
    }
}

// ---- N64 --------------------------------------------------------------------------------

void kui_bind_n64_set_input(kui_model *m, int p, int input, int slot, int type, int32_t value) {
    if (!m || console_of(m) != N64 || !player_ok(p, 8)) return;
    int device = type != 1 && gamepad_player(m, p - 1) ? 1 : 0;
    if (!n64_input_set(n64_file(), device, input, slot, type, value)) report_refused("input");
    // The devices are shared between players, so every player's rows are read again, even after a
    // refusal.
    kui_bind_refresh_all_rows(m);
}

void kui_bind_n64_forget_pad(kui_model *m, int p) {
    if (m && console_of(m) == N64 && player_ok(p, 8)) forget_pad(&n64_pad_spec, kui_bind_n64_pad_map_path(), m, p - 1);
}

void kui_bind_n64_rename_pad(kui_model *m, int p, const char *name) {
    if (m && console_of(m) == N64 && player_ok(p, 8)) rename_pad(&n64_pad_spec, kui_bind_n64_pad_map_path(), m, p - 1, name);
}

void kui_bind_n64_save_pad_settings(kui_model *m, int p) {
    if (!m || console_of(m) != N64 || !player_ok(p, 8)) return;
    if (save_pad(&n64_pad_spec, kui_bind_n64_pad_map_path(), m, p - 1)) kui_bind_refresh_all_rows(m);
}

// ---- Hotkeys ------------------------------------------------------------------------------

void kui_bind_load_hotkey_labels(kui_model *m) {
    if (m) kui_keymap_read_labels(kui_bind_config_path(), m->hotkey_labels);
}

void kui_bind_set_hotkey(kui_model *m, int row, int32_t keycode, uint16_t modifiers) {
    if (!m || row < 0 || row >= KUI_HOTKEY_COUNT) return;
    // kui_keymap_write gets the row's label buffer along with the binding, so no separate refresh
    // follows. The row check above keeps that index in range.
    if (!kui_keymap_write(kui_bind_config_path(), row, keycode, modifiers, m->hotkey_labels[row], 32)) report_refused("hotkey");
}

// ---- SNES pads ----------------------------------------------------------------------------

int kui_bind_snes_set_pad_binding(kui_model *m, int i, int row, int type, int32_t code, int direction) {
    if (!m || console_of(m) != SNES || i < 0 || i > 1 || row < 0 || row >= KUI_SNES_MAP_SIZE) return 0;
    char name[48];
    // Checked before the write: an input that has no name in the SNES map never reaches the file,
    // and the same name then gives the label.
    if (!kui_bind_snes_pad_name(type, code, direction, name, sizeof name)) return 0;
    if (!kui_bind_snes_store_pad_binding(kui_bind_config_path(), i, row, type, code, direction)) {
        report_refused("pad binding");
        return 0;
    }
    kui_bind_snes_button_label(name, m->pad_labels[i][row], 32);
    return 1;
}

// Copies the profile kept for a pad into the player's live settings: controls, dead zone and name.
// Items missing from the profile leave the live controls and name alone, while the dead zone goes
// to its default.
void kui_bind_snes_load_pad_profile(kui_model *m, int p) {
    if (!snes_player(m, p) || !guid_of(m, p - 1)[0]) return;
    int i = p - 1;
    const char *config = kui_bind_config_path();
    char value[768];
    // The live map is the GamepadMap section, with one key per player. The && order means a
    // profile without controls writes nothing and reports nothing.
    if (kui_bind_snes_profile_get(config, guid_of(m, i), "Controls", value, sizeof value) &&
        !kui_ini_set(config, "GamepadMap", i == 0 ? "Controls" : "ControlsP2", value))
        report_refused("pad profile");
    long long dz = 10;
    // The parser may have altered dz before failing, so the default is set again. A missing or
    // unreadable value gives 10, and "250" is read and then limited to 100.
    if (kui_bind_snes_profile_get(config, guid_of(m, i), "Deadzone", value, sizeof value) &&
        !plat_parse_int(value, -0x7fffffffLL, 0x7fffffffLL, &dz))
        dz = 10;
    m->settings.deadzone[i] = dz < 0 ? 0 : dz > 100 ? 100 : (int)dz;
    if (kui_bind_snes_profile_get(config, guid_of(m, i), "Name", value, sizeof value)) kui_copy_text(m->pad_name[i], value);
    kui_bind_refresh_rows(m, p);
}

// Overwrites the profile's entries and leaves the model as it is; the player's source, name and
// labels are not changed here.
void kui_bind_snes_forget_pad(kui_model *m, int p) {
    if (!snes_player(m, p) || !guid_of(m, p - 1)[0]) return;
    std::string section = profile_section(m, p - 1);
    const kui_ini_pair pairs[] = {{"Controls", ""}, {"Name", ""}, {"NameCustom", "0"}, {"Deadzone", ""}};
    if (!kui_ini_set_many(kui_bind_config_path(), section.c_str(), pairs, 4)) report_refused("forget pad");
}

void kui_bind_snes_rename_pad(kui_model *m, int p, const char *name) {
    if (!snes_player(m, p) || !guid_of(m, p - 1)[0] || !name || !name[0]) return;
    std::string section = profile_section(m, p - 1);
    // NameCustom is written together with the name to mark it as the user's own choice.
    const kui_ini_pair pairs[] = {{"Name", name}, {"NameCustom", "1"}};
    if (kui_ini_set_many(kui_bind_config_path(), section.c_str(), pairs, 2)) kui_copy_text(m->pad_name[p - 1], name);
    else report_refused("rename pad");
}

// The reverse of kui_bind_snes_load_pad_profile: stores the player's live map, dead zone and name
// under the pad's identifier.
void kui_bind_snes_save_pad_profile(kui_model *m, int p) {
    if (!snes_player(m, p) || !guid_of(m, p - 1)[0]) return;
    int i = p - 1;
    char names[KUI_SNES_MAP_SIZE][48];
    kui_bind_snes_read_gamepad_map(kui_bind_config_path(), i, names);
    std::string controls;
    // Joins the names with ", " in row order, the single text that loading later copies back into
    // GamepadMap.
    for (int k = 0; k < KUI_SNES_MAP_SIZE; k++) controls += (k ? ", " : "") + std::string(names[k]);
    int dz = deadzone_of(m, i);
    std::string deadzone = std::to_string(dz);
    // The pairs borrow their text, so `controls` and `deadzone` must live until the write is done.
    // Name stands last so that a count of 2 leaves it out when empty, and a stored name isn't
    // wiped.
    kui_ini_pair pairs[3] = {{"Controls", controls.c_str()}, {"Deadzone", deadzone.c_str()}, {"Name", m->pad_name[i]}};
    std::string section = profile_section(m, i);
    if (!kui_ini_set_many(kui_bind_config_path(), section.c_str(), pairs, m->pad_name[i][0] ? 3 : 2))
        report_refused("pad profile");
}

// Unlike the PSX version, this never shares a pad: with one pad and two gamepad players, the
// second stays without. The second pass then settles the names.
void kui_bind_snes_assign_pads(kui_model *m, const kui_gamepad_info *pads, int count) {
    if (!m || console_of(m) != SNES) return;
    for (int i = 0; i < 2; i++) {
        if (!gamepad_player(m, i) || guid_of(m, i)[0]) continue;
        for (int k = 0; k < count; k++) {
            if (used_by_other(m, i, pads[k].guid, 2)) continue;
            kui_set_input_source(m, i, 2, pads[k].instance_id, pads[k].name, pads[k].guid);
            // Loaded as soon as the pad is assigned, so the live map and dead zone belong to that
            // pad and not to the one used before.
            kui_bind_snes_load_pad_profile(m, i + 1);
            break;
        }
    }
    for (int i = 0; i < 2; i++) {
        if (!has_pad(m, i)) continue;
        char name[64];
        const kui_gamepad_info *pad = kui_gamepad_find(pads, count, guid_of(m, i));
        // The profile's name comes before the one the device reports.
        if (kui_bind_snes_profile_get(kui_bind_config_path(), guid_of(m, i), "Name", name, sizeof name)) {
            kui_copy_text(m->pad_name[i], name);
        } else if (pad) {
            kui_copy_text(m->pad_name[i], pad->name);
            m->pad_instance[i] = pad->instance_id;
        }
    }
}
