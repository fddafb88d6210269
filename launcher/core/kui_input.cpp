// Player counts, Transfer Pak slots, memory cards, and the controller page's
// operations on the model.
#include "launcher/core/kui_input.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/core/kui_bind.h"
#include "launcher/core/kui_memcard.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/nes_keybinds.h"

// Carries out the controller page's actions on one kui_model and answers how many players, buttons
// and slots that page may offer. The setters check their range, write the settings block and then
// refresh what depends on the new value: a new source adjusts the pad type, a new card or
// cartridge path is inspected again. Binding takes two calls linked by the capture fields: a
// starter records device and row, and a later store call puts the code in the table those fields
// select. Map All repeats this over a fixed button order, and kui_map_all_step must be called to
// move on.
int kui_max_players(const kui_model *m) {
    if (!m || m->desc.max_players <= 0) return 1;
    // A descriptor with 12 players gives 8. A "psx" profile with 5 gives 2 until the multitap
    // setting is on, then 5.
    int n = m->desc.max_players > 8 ? 8 : m->desc.max_players;
    // Past two players a PlayStation needs its multitap.
    if (n > 2 && m->profile && strcmp(m->profile->id, "psx") == 0 && !m->settings.multitap) n = 2;
    return n;
}

int kui_pak_slot_count(const kui_model *m) {
    if (!m) return 0;
    int n = kui_max_players(m);
    // The descriptor's slot count can lower the result but not raise it: 4 players and 2 slots
    // give 2. A profile with ignore_host_pak_count skips this limit and gives 4.
    if (!(m->profile && m->profile->ignore_host_pak_count) && m->desc.pak_slot_count < n) n = m->desc.pak_slot_count;
    // Eight players still give at most 4, and a negative descriptor count gives 0, so the slot
    // checks built on this accept no index above 3.
    return n < 0 ? 0 : n > 4 ? 4 : n;
}

void kui_tpak_inspect(kui_model *m, int slot) {
    if (!m || slot < 0 || slot >= kui_pak_slot_count(m)) return;
    // The old result is wiped before the early return below, so an emptied slot or a failed
    // inspection does not keep showing the previous cartridge.
    memset(&m->tpak_info[slot], 0, sizeof m->tpak_info[slot]);
    m->tpak_valid[slot] = 0;
    const char *rom = m->settings.tpak_rom[slot];
    const char *save = m->settings.tpak_save[slot];
    if (!m->desc.inspect_tpak || !rom[0]) return;
    // The callback fills a local record that is copied only on success, so a half-filled result
    // does not reach the model.
    kui_tpak_info info{};
    if (m->desc.inspect_tpak(rom, save[0] ? save : nullptr, &info)) {
        m->tpak_info[slot] = info;
        m->tpak_valid[slot] = 1;
    }
}

void kui_memcard_inspect(kui_model *m, int slot) {
    if (!m || slot < 0 || slot > 1) return;
    // Both flags drop first, so every early return leaves the slot as not inspected. An old
    // used-block mask may remain, but kui_memcard_block_mask does not return it while an
    // inspection callback exists.
    m->memcard_inspected[slot] = 0;
    m->memcard_formatted[slot] = 0;
    const char *path = m->settings.memcard_path[slot];
    if (!m->desc.inspect_memcard || !path[0]) return;
    kui_memcard_info info{};
    if (!m->desc.inspect_memcard(path, &info)) return;
    uint16_t used = 0;
    // One bit per block, block 0 lowest: used blocks 0 and 3 give 1 + 8 = 9. Fifteen blocks fit in
    // the 16-bit mask.
    for (int block = 0; block < 15; ++block)
        if (info.used[block]) used |= static_cast<uint16_t>(1u << block);
    m->memcard_used_blocks[slot] = used;
    m->memcard_formatted[slot] = info.formatted ? 1 : 0;
    m->memcard_inspected[slot] = 1;
}

// ---- The controller page's operations ------------------------------------------

int kui_auto_map_step = -1;
int kui_auto_map_player = -1;

// Indexed by map_all_step, it gives the button to capture: step 4 asks for button 16. Each index
// from 0 to 23 appears once, so a full walk visits every button; keep that when reordering.
const int32_t kui_map_all_order[KUI_MAP_ALL_STEPS] = {0, 1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                                      20, 21, 22, 23, 8, 9,  10, 11, 14, 15, 12, 13};

namespace {

// The row is the number kui_capture_hotkey stores in hotkey_index. The size is repeated as a bound
// there and in kui_hotkey_name, so the three must change together.
const char *const hotkey_names[18] = {
    "Fullscreen",  "Reset",        "Pause",          "Pause (dimmed)",    "Fast-forward",     "Window bigger",
    "Window smaller", "Volume up", "Volume down",    "FPS readout",       "Toggle renderer",  "Solar level up",
    "Solar level down", "Resume live solar", "Rewind", "Save states menu", "Open launcher",   "Fast-forward toggle",
};

bool is_player(int player) { return player >= 0 && player < 8; }
bool is_psx(const kui_model *m) { return m->profile && strcmp(m->profile->id, "psx") == 0; }
// With such a table the pad type numbers are the table's own values. Without one, this code uses 1
// for a gamepad and 2 for the keyboard.
bool has_pad_type_table(const kui_model *m) { return m->profile && m->profile->pad_types && m->profile->pad_type_count > 0; }

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The buttons a capture may name: the profile's count, 12 without one.
int button_limit(const kui_model *m) { return m->profile ? clamp(m->profile->button_count, 0, 24) : 12; }

// pad_device holds the instance id plus one, so its 0 means no pad. The 0 in pad_instance cannot
// tell that by itself, since it would also be the value for id 0.
void clear_pad(kui_model *m, int player) {
    m->settings.pad_device[player] = 0;
    m->pad_instance[player] = 0;
    m->pad_name[player][0] = 0;
    m->settings.device_guid[player][0] = 0;
}

// Clears the host action, hotkey and camera flags, so a button capture replaces whichever of them
// was waiting. capture_wait_release is left alone; Map All sets it right after this call.
void start_binding_capture(kui_model *m, int button, int device, int slot) {
    m->capture_active = 1;
    m->capture_device = device;
    m->capture_button = button;
    m->capture_slot = slot;
    m->capture_mouse_buttons = 1;
    m->capture_escaped = 0;
    m->capture_host_action = 0;
    m->hotkey_capture = 0;
    m->camera_capture = 0;
}

// The next button of Map All: on the pad (released first) or the keyboard.
void map_all_capture(kui_model *m, bool wait_release) {
    int button = kui_map_all_order[m->map_all_step];
    // The device is chosen anew at each step, so a source changed in the middle of the walk takes
    // effect with the next button.
    if (kui_player_uses_gamepad(m)) {
        start_binding_capture(m, button, 1, 0);
        m->capture_wait_release = wait_release;
    } else {
        start_binding_capture(m, button, 0, 0);
        m->capture_wait_release = 0;
    }
}

// A code is taken only while a capture waits for the same device, so a key press cannot fill a
// gamepad capture. The capture stays active afterwards; the caller ends it or steps Map All.
void store_code(kui_model *m, int device, int32_t code) {
    if (!m || !m->capture_active || m->capture_device != device) return;
    // This is a host action row when capture_host_action is set, and otherwise a button index of
    // the current controller player.
    int row = m->capture_button;
    if (m->capture_host_action) {
        if (row >= 0 && row < m->desc.host_action_count && row < 16)
            (device ? m->settings.host_action_pads : m->settings.host_action_keys)[row] = code;
        return;
    }
    int player = m->controller_player;
    // The starters accept buttons up to the profile's count, but the player's pad type may bind
    // fewer. A button beyond that smaller count is dropped here.
    if (!is_player(player) || row < 0 || row >= kui_bindable_button_count(m, player)) return;
    (device ? m->settings.pad_bindings : m->settings.key_bindings)[player][row] = code;
}

// Both Zapper switches to the NES binding file; false when it did not take them.
bool write_zapper_switches(kui_model *m) {
    // Both values are read from the model, so a caller must change the switch before this call for
    // the new state to be written.
    if (nes_keybinds_zapper_set(kui_bind_nes_path(), m->zapper_mouse_enabled, m->zapper_crosshair_enabled)) return true;
    fprintf(stderr, "[launcher] the Zapper switches could not be written to %s\n", kui_bind_nes_path());
    return false;
}

void toggle_zapper(kui_model *m, uint8_t *shown, int32_t *held) {
    if (!m || !m->desc.offers_zapper) return;
    *shown = !*shown;
    if (m->desc.host_keeps_bindings) *held = *shown ? 1 : -1;
    else if (!write_zapper_switches(m)) *shown = !*shown;
}

bool pak_slot(const kui_model *m, int slot) { return m && slot >= 0 && slot < kui_pak_slot_count(m); }

}  // namespace

// ---- Input sources and devices ----------------------------------------------------

void kui_set_input_source(kui_model *m, int player, int source, int32_t pad_id, const char *name,
                          const char *identity) {
    if (!m || !is_player(player)) return;
    source = clamp(source, 0, 2);
    m->settings.input_source[player] = source;
    if (source == 2) {
        // Instance id 0 is stored as 1, which keeps 0 free to mean that no pad is assigned.
        m->settings.pad_device[player] = pad_id + 1;
        m->pad_instance[player] = pad_id;
        kui_copy_text(m->pad_name[player], name && name[0] ? name : "Gamepad");
        kui_copy_text(m->settings.device_guid[player], identity ? identity : "");
    } else {
        clear_pad(m, player);
    }
    // This runs last because it reads the source stored above.
    kui_sync_pad_type_with_source(m, player);
}

// Acts on player index 0 alone, the one player whose label can include the mouse.
void kui_set_keyboard_source(kui_model *m, int mouse) {
    if (!m || !m->desc.offers_mouse) return;
    m->settings.input_source[0] = 1;
    clear_pad(m, 0);
    if (m->desc.pad_types_selectable && !has_pad_type_table(m)) m->settings.pad_type[0] = 2;
    m->settings.mouse_mode = mouse;
}

// Source 0 leaves the type as it was. Profiles with a type table are skipped, because 1 and 2 need
// not mean gamepad and keyboard there.
void kui_sync_pad_type_with_source(kui_model *m, int player) {
    if (!m || !is_player(player) || !m->desc.offers_pad_types || !m->desc.pad_types_selectable || has_pad_type_table(m))
        return;
    int source = m->settings.input_source[player];
    if (source == 1) m->settings.pad_type[player] = 2;
    else if (source == 2) m->settings.pad_type[player] = 1;
}

void kui_set_pad_type(kui_model *m, int player, int type) {
    if (!m || player < 0 || player > 1 || !m->desc.offers_pad_types || !m->desc.pad_types_selectable) return;
    // A type the table does not list is ignored rather than clamped, as the nearest number could
    // be an unrelated pad.
    if (has_pad_type_table(m)) {
        for (int i = 0; i < m->profile->pad_type_count; i++)
            if (m->profile->pad_types[i].type == type) m->settings.pad_type[player] = type;
        return;
    }
    // A keyboard player stays on type 2, the type kui_sync_pad_type_with_source assigns to that
    // source.
    if (m->settings.input_source[player] == 1 && type != 2) return;
    m->settings.pad_type[player] = clamp(type, 1, 2);
}

int kui_bindable_button_count(const kui_model *m, int player) {
    if (!m || !is_player(player)) return 0;
    if (!m->profile) return 12;
    int n = m->profile->button_count;
    // Only players 0 and 1 can choose a pad type in kui_set_pad_type, so later players use the
    // profile's count. A type that matches no table entry also keeps that count.
    if (player <= 1 && has_pad_type_table(m))
        for (int i = 0; i < m->profile->pad_type_count; i++)
            if (m->profile->pad_types[i].type == m->settings.pad_type[player]) {
                n = m->profile->pad_types[i].bindable_buttons;
                break;
            }
    return clamp(n, 0, 24);
}

// The returned text is either static or lies inside the model, so the caller must not free it, and
// should copy it if it has to outlast a change of device.
const char *kui_input_source_label(const kui_model *m, int player) {
    static const char *const words[3] = {"None", "Keyboard", "Gamepad"};
    if (!m || !is_player(player)) return words[0];
    int source = clamp(m->settings.input_source[player], 0, 2);
    if (source == 2) {
        const char *name = m->pad_name[player];
        // "Gamepad" is the placeholder kui_set_input_source stores for a pad without a name, so
        // the GUID text is preferred over it.
        if (name[0] && strcmp(name, "Gamepad") != 0) return name;
        if (m->settings.device_guid[player][0]) return m->settings.device_guid[player];
        return "Gamepad";
    }
    if (source == 1 && player == 0 && m->desc.offers_mouse)
        return m->settings.mouse_mode ? "Keyboard + Mouse" : "Keyboard";
    return words[source];
}

bool kui_player_uses_gamepad(const kui_model *m) {
    if (!m || !is_player(m->controller_player)) return false;
    int p = m->controller_player;
    // A gamepad source with no GUID text does not count, and Map All then captures from the
    // keyboard.
    return m->settings.input_source[p] == 2 && m->settings.device_guid[p][0];
}

void kui_set_deadzone(kui_model *m, int player, int value) {
    if (m && is_player(player)) m->settings.deadzone[player] = clamp(value, 0, 100);
}

void kui_set_mouse_sensitivity(kui_model *m, float value) {
    // NaN fails both comparisons below and would be stored unchanged, so it is turned away first.
    // Other values are limited: 0.9 becomes 0.5.
    if (!m || std::isnan(value)) return;
    m->settings.mouse_sensitivity = value < 0.01f ? 0.01f : value > 0.5f ? 0.5f : value;
}

void kui_set_mouse_button_action(kui_model *m, int button, int action) {
    // Every negative action is stored as -1; there is no upper limit here.
    if (m && button >= 0 && button <= 2) m->settings.mouse_button_action[button] = action < 0 ? -1 : action;
}

void kui_toggle_mouse_invert_x(kui_model *m) {
    if (m) m->settings.mouse_invert_x = !m->settings.mouse_invert_x;
}

void kui_toggle_mouse_invert_y(kui_model *m) {
    if (m) m->settings.mouse_invert_y = !m->settings.mouse_invert_y;
}

// The player chosen here is also the one whose bindings store_code fills, so changing it during a
// capture redirects the code.
void kui_open_controller_view(kui_model *m, int player) {
    if (!m || !is_player(player)) return;
    m->view = 2;
    m->controller_player = player;
}

// ---- Players and the multitap ---------------------------------------------------------

bool kui_multitap_supported(const kui_model *m) { return m && is_psx(m) && m->desc.max_players > 2; }
// Support is tested again, so a multitap setting left on reads as off under a profile that has no
// multitap.
bool kui_multitap_enabled(const kui_model *m) { return kui_multitap_supported(m) && m->settings.multitap; }

bool kui_multitap_analog_supported(const kui_model *m) {
    // Pad type 2 rules analog out only when it is fixed; with selectable types the fixed value is
    // not considered.
    return kui_multitap_supported(m) && (m->desc.pad_types_selectable || m->desc.fixed_pad_type != 2);
}

bool kui_multitap_analog_enabled(const kui_model *m) {
    return kui_multitap_analog_supported(m) && m->settings.multitap_analog;
}

void kui_toggle_multitap(kui_model *m) {
    if (!kui_multitap_supported(m)) return;
    m->settings.multitap = !m->settings.multitap;
    // The count depends on the setting, so it is taken after the flip. With 5 players and the page
    // on index 4, switching off gives 2 players and moves the page to index 1.
    int players = kui_max_players(m);
    if (m->controller_player >= players) m->controller_player = players - 1;
}

void kui_toggle_multitap_analog(kui_model *m) {
    if (kui_multitap_analog_supported(m)) m->settings.multitap_analog = !m->settings.multitap_analog;
}

// ---- Binding captures -------------------------------------------------------------

int kui_capture_key(kui_model *m, int button) {
    if (!m) return 0;
    int limit = button_limit(m);
    // A button out of range leaves a running capture untouched, and the limit is still returned,
    // so a caller can ask for it with button -1.
    if (button >= 0 && button < limit) start_binding_capture(m, button, 0, 0);
    return limit;
}

int kui_capture_pad_button(kui_model *m, int button) {
    if (!m) return 0;
    int limit = button_limit(m);
    if (button >= 0 && button < limit) start_binding_capture(m, button, 1, 0);
    return limit;
}

int kui_capture_key_slot(kui_model *m, int button, int slot) {
    if (!m) return 0;
    int limit = button_limit(m);
    // A slot other than 1 is treated as slot 0.
    if (button >= 0 && button < limit) start_binding_capture(m, button, 0, slot == 1 ? 1 : 0);
    return limit;
}

// Shares the capture fields with button captures; capture_host_action tells store_code that
// capture_button is now an action row. Any nonzero device means the gamepad.
void kui_capture_host_action(kui_model *m, int row, int device) {
    if (!m || !m->desc.host_keeps_bindings || row < 0 || row >= m->desc.host_action_count || row >= 16) return;
    m->capture_host_action = 1;
    m->capture_active = 1;
    m->hotkey_capture = 0;
    m->capture_device = device ? 1 : 0;
    m->capture_button = row;
    m->capture_slot = 0;
}

// Clearing capture_active makes store_code ignore codes while a camera key is awaited, so the
// press does not also land in a button binding.
void kui_capture_camera_key(kui_model *m, int row) {
    if (!m || row < 0 || row > 11) return;
    m->camera_capture = 1;
    m->camera_row = row;
    m->capture_active = 0;
    m->capture_device = 0;
    m->hotkey_capture = 0;
}

void kui_capture_camera_end(kui_model *m) {
    if (m) m->camera_capture = 0;
}

// Replaces a button or camera capture in the same way; rows 0 to 17 match the name table.
void kui_capture_hotkey(kui_model *m, int row) {
    if (!m || row < 0 || row > 17) return;
    m->hotkey_capture = 1;
    m->hotkey_index = row;
    m->capture_active = 0;
    m->camera_capture = 0;
}

void kui_capture_hotkey_end(kui_model *m) {
    if (m) m->hotkey_capture = 0;
}

// Also abandons a Map All walk. Hotkey and camera captures keep running, as each has its own end
// function.
void kui_capture_cancel(kui_model *m) {
    if (!m) return;
    m->capture_active = 0;
    m->capture_device = 0;
    m->map_all_active = 0;
    m->capture_host_action = 0;
    m->capture_wait_release = 0;
    m->map_all_step = 0;
}

void kui_map_all_bindings(kui_model *m) {
    if (!m || !is_psx(m)) return;
    m->map_all_active = 1;
    m->capture_wait_release = 0;
    m->map_all_step = 0;
    // The first step does not wait for a release, since no earlier press of this walk can still be
    // held.
    map_all_capture(m, false);
}

void kui_map_all_step(kui_model *m) {
    if (!m || !m->map_all_active) return;
    m->map_all_step++;
    // Step 23 is the last capture. The next call reaches 24, which resets the capture fields and
    // ends the walk.
    if (m->map_all_step < 0 || m->map_all_step >= KUI_MAP_ALL_STEPS) {
        m->map_all_active = 0;
        m->capture_wait_release = 0;
        m->capture_active = 0;
        m->capture_device = 0;
        m->map_all_step = 0;
        return;
    }
    // The pad button that answered the last step may still be down, and without the wait it could
    // be taken as the answer to this one.
    map_all_capture(m, true);
}

void kui_capture_store_key(kui_model *m, int32_t code) { store_code(m, 0, code); }
void kui_capture_store_pad(kui_model *m, int32_t code) { store_code(m, 1, code); }

void kui_reset_host_actions(kui_model *m) {
    if (!m || !m->desc.host_keeps_bindings) return;
    memcpy(m->settings.host_action_keys, m->host_action_default_keys, sizeof m->settings.host_action_keys);
    memcpy(m->settings.host_action_pads, m->host_action_default_pads, sizeof m->settings.host_action_pads);
}

void kui_reset_player_bindings(kui_model *m, int player) {
    // Without has_defaults the current bindings stay, so a defaults block not marked as present is
    // not copied over them.
    if (!m || !is_player(player) || !m->desc.host_keeps_bindings || !m->has_defaults) return;
    memcpy(m->settings.key_bindings[player], m->defaults.key_bindings[player], sizeof m->settings.key_bindings[player]);
    memcpy(m->settings.pad_bindings[player], m->defaults.pad_bindings[player], sizeof m->settings.pad_bindings[player]);
}

const char *kui_hotkey_name(int row) { return row >= 0 && row < 18 ? hotkey_names[row] : "?"; }

// ---- Zapper ---------------------------------------------------------------------------

void kui_toggle_zapper_crosshair(kui_model *m) {
    // The null test has to come before the member addresses are formed; the one inside
    // toggle_zapper would be too late.
    if (m) toggle_zapper(m, &m->zapper_crosshair_enabled, &m->settings.zapper_crosshair);
}

void kui_toggle_zapper_mouse(kui_model *m) {
    if (m) toggle_zapper(m, &m->zapper_mouse_enabled, &m->settings.zapper_mouse);
}

// ---- Memory cards -----------------------------------------------------------------------

void kui_set_memcard_path(kui_model *m, int slot, const char *path) {
    if (!m || slot < 0 || slot > 1) return;
    kui_copy_text(m->settings.memcard_path[slot], path ? path : "");
    m->memcard_fresh[slot] = 0;
    // An empty path goes through here too and leaves the slot marked as not inspected.
    kui_memcard_inspect(m, slot);
}

bool kui_memcard_create(kui_model *m, int slot, const char *path) {
    if (!m || slot < 0 || slot > 1 || !path || !path[0]) return false;
    if (kui_write_new_memory_card(path) != 0) return false;
    kui_set_memcard_path(m, slot, path);
    // Must follow kui_set_memcard_path, which clears this flag.
    m->memcard_fresh[slot] = 1;
    return true;
}

void kui_toggle_memcard_slot(kui_model *m, int slot) {
    // Zero counts as enabled, so the first toggle from 0 stores -1 and the next one 1.
    if (m && slot >= 0 && slot <= 1) m->settings.memcard_enabled[slot] = m->settings.memcard_enabled[slot] < 0 ? 1 : -1;
}

uint16_t kui_memcard_block_mask(const kui_model *m, int slot) {
    if (!m || slot < 0 || slot > 1) return 0;
    // A completed inspection wins over the fallbacks below.
    if (m->memcard_inspected[slot]) return m->memcard_used_blocks[slot];
    // A new card, or one the inspection callback could not read, shows no used blocks.
    if (m->memcard_fresh[slot] || m->desc.inspect_memcard) return 0;
    if (m->profile && m->profile->memcard_available && m->profile->memcard_available(m, slot))
        return m->memcard_used_blocks[slot];
    // With no inspection callback and no card reported by the profile, each slot gets a fixed
    // mask.
    return slot == 0 ? 37 : 9;
}

// ---- Transfer Pak ---------------------------------------------------------------------------

void kui_tpak_set_rom(kui_model *m, int slot, const char *path) {
    if (!pak_slot(m, slot)) return;
    kui_copy_text(m->settings.tpak_rom[slot], path ? path : "");
    // Choosing a ROM switches the slot on even if it was turned off before. An empty path leaves
    // the state as it is.
    if (m->settings.tpak_rom[slot][0]) m->settings.tpak_state[slot] = 1;
    kui_tpak_inspect(m, slot);
}

void kui_tpak_set_save(kui_model *m, int slot, const char *path) {
    if (!pak_slot(m, slot)) return;
    kui_copy_text(m->settings.tpak_save[slot], path ? path : "");
    // The save is an input of the inspection, so the old result no longer holds.
    kui_tpak_inspect(m, slot);
}

void kui_tpak_remove_cartridge(kui_model *m, int slot) {
    if (!pak_slot(m, slot)) return;
    m->settings.tpak_rom[slot][0] = 0;
    m->settings.tpak_save[slot][0] = 0;
    // State 0 lets the ROM path decide, so the emptied slot reads as off.
    m->settings.tpak_state[slot] = 0;
    kui_tpak_inspect(m, slot);
}

bool kui_tpak_enabled(const kui_model *m, int slot) {
    if (!pak_slot(m, slot)) return false;
    int32_t state = m->settings.tpak_state[slot];
    // Positive is on and negative is off whatever the ROM; 0 is on exactly when a ROM is set.
    return state > 0 || (state == 0 && m->settings.tpak_rom[slot][0]);
}

void kui_tpak_toggle(kui_model *m, int slot) {
    // Stores an explicit choice: state 0 with a ROM reads as on and becomes -1. From then on the
    // slot no longer follows the ROM path.
    if (pak_slot(m, slot)) m->settings.tpak_state[slot] = kui_tpak_enabled(m, slot) ? -1 : 1;
}

bool kui_virtual_stylus_supported(const kui_model *m) { return m && m->desc.offers_virtual_stylus; }
// Zero counts as on here; only a negative setting turns the stylus off.
bool kui_virtual_stylus_enabled(const kui_model *m) { return kui_virtual_stylus_supported(m) && m->settings.virtual_stylus >= 0; }
