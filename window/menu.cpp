// The runtime menu: its rows, the adapter between rows and their owners,
// online refusals, and the ImGui context that draws it.
//
// [rows]     building the row table, mod rows, texts
// [adapter]  values, changes, actions, enabled states
// [imgui]    start, events, drawing, shutdown
#include "window/menu.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl2.h>
#include <imgui_impl_sdlrenderer2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cartridge/disk_control.h"
#include "cartridge/fds.h"
#include "driver/game_module.h"
#include "machine/machine.h"
#include "mods/mod_api.h"
#include "mods/mod_ops.h"
#include "window/overlay.h"
#include "window/qa_server.h"
#include "window/services.h"
#include "window/settings.h"
#include "window/states.h"
#include "window/window.h"

namespace {

// Backing store for one mod row. The row in the table holds pointers to key, label, help and
// choice_labels in here, so an entry must stay where it is for as long as its row is in use.
struct mod_entry {
    char key[24];
    // The names the catalogue is asked by. No catalogue index is kept, so find_feature and
    // find_option look the item up afresh by name each time. The option name stays empty in a
    // feature's own switch.
    char label[160];
    char help[512];
    char package[96], feature[96], option[96];
    int32_t option_kind;  // -1 feature switch, 0 boolean, 1 choice, 2 integer
    // The value strings given back to the catalogue, in the same order as the texts shown. The
    // row's own value is the index into both arrays.
    char choice_values[CYC_UI_MAX_MOD_CHOICES][128];
    char choice_texts[CYC_UI_MAX_MOD_CHOICES][128];
    // Each pointer leads to choice_texts of this same entry, so a copied mod_entry would still
    // show the texts of the one it was copied from.
    const char *choice_labels[CYC_UI_MAX_MOD_CHOICES];
    int32_t choice_count;
};

// The side arrays below have one place more than this, because place 0 is taken by "Empty".
constexpr int MAX_SIDES = 16;

// One static object keeps all the buffers the rows point to. Texts are rewritten in place, so a
// row need not be rebuilt when its label or help changes.
struct menu_state {
    // A copy of the caller's struct, all zero when none was given. Its callbacks may therefore be
    // null, and code that calls one tests it first.
    cyc_ui_host host;
    kui_overlay_setting rows[CYC_UI_MAX_ROWS];
    int row_count;
    char drive_status[128];
    char eject_label[48];
    char quit_help[64];
    char side_labels[MAX_SIDES + 1][24];
    const char *side_label_ptrs[MAX_SIDES + 1];
    // Values that go with side_labels: place 0 holds -1 for an empty drive, and place i + 1 holds
    // side i.
    int32_t side_values[MAX_SIDES + 1];
    char hle_status[2][160];
    char hle_keys[2][16];
    char shortcut_labels[CYC_SHORTCUTS][96];
    char shortcut_keys[CYC_SHORTCUTS][24];
    mod_entry mods[CYC_UI_MAX_MOD_ENTRIES];
    int mod_count;
    // Made by cyc_ui_build_menu and destroyed by the next build or by cyc_ui_shutdown.
    kui_overlay *overlay;
    // The tick of a first press on Quit that waits for its second, or 0 when none is waiting.
    uint64_t quit_first;
    ImGuiContext *context;
    SDL_Renderer *renderer;
    // Set only after both ImGui backends have started. Events, drawing and the ImGui part of the
    // shutdown do nothing without it.
    bool initialised;
    bool feeding;  // the last event went to ImGui
};

menu_state menu;

const char *const hle_choice_labels[3] = {"Game default", "On", "Off"};
// Pairs with the labels above by position. These are also the numbers kept in fds_assist: -1
// leaves the choice to the game, 1 forces the switch on, 0 forces it off.
const int32_t hle_choice_values[3] = {-1, 1, 0};
// The launcher's page of bindings is opened by "Configure" on a player's
// card, and is called so.
const char *const shortcut_help = "Change bindings on the launcher's Configure page.";
// Given both to the overlay and to the ImGui style, so the two must go on using this one name to
// look alike.
const char *const menu_theme = "nes";

bool online() { return cyc_window_services_get()->net_active(); }
cyc_settings_record *settings() { return menu.host.settings; }
const game_module_descriptor *descriptor() { return menu.host.descriptor; }
const kui_mods_provider *catalog_ops() { return menu.host.catalog_ops; }
uint64_t ticks() { return menu.host.ticks ? menu.host.ticks() : 0; }
uint32_t frame() { return menu.host.frame_counter ? menu.host.frame_counter() : 0; }

bool key_is(const kui_overlay_setting *row, const char *key) { return row->key && strcmp(row->key, key) == 0; }
bool key_starts(const kui_overlay_setting *row, const char *p) {
    return row->key && strncmp(row->key, p, strlen(p)) == 0;
}

// A row belongs to the game module when its key has none of the prefixes below. A module's row
// named "game.lives" is passed to the module, while one named "audio.boost" would not be.
bool is_game_row(const kui_overlay_setting *row) {
    if (!row->key) return false;
    for (const char *p : {"cyc.", "display.", "graphics.", "audio.", "system."})
        if (key_starts(row, p)) return false;
    return true;
}

// The index after a key's prefix ("cyc.mod.7" -> 7), -1 when not a number in range.
int key_index(const kui_overlay_setting *row, const char *p, int limit) {
    // The limit itself is out of range: with a limit of 7, "cyc.mod.6" gives 6 and "cyc.mod.7"
    // gives -1. Text after the number, as in "cyc.mod.6x", or no number at all also gives -1.
    if (!key_starts(row, p)) return -1;
    const char *s = row->key + strlen(p);
    char *end = nullptr;
    long v = strtol(s, &end, 10);
    if (end == s || *end || v < 0 || v >= limit) return -1;
    return (int)v;
}

// Bounded by mod_count, so an entry that was filled but never counted cannot be reached through a
// key.
mod_entry *mod_entry_of(const kui_overlay_setting *row) {
    int i = key_index(row, "cyc.mod.", menu.mod_count);
    return i < 0 ? nullptr : &menu.mods[i];
}

// Copies what fits and always ends the text with a zero; a null text becomes an empty one. The
// size must be at least 1, since size - 1 would wrap round at 0.
void copy_cut(char *out, size_t size, const char *text) {
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) memcpy(out, text, n);
    out[n] = 0;
}

void status(const char *text) { kui_overlay_status_message(menu.overlay, text); }
void confirm(const char *text) { kui_overlay_status_confirm(menu.overlay, text); }

// ---- [rows] -------------------------------------------------------------------

kui_overlay_setting *add_row(const char *key, const char *category, const char *label, const char *help,
                             int32_t kind) {
    // Null means the table is full, so a caller that goes on to fill in the row has to test the
    // result. The strings are kept as pointers and not copied, which is why changing texts live in
    // the static menu state.
    if (menu.row_count >= CYC_UI_MAX_ROWS) return nullptr;
    kui_overlay_setting *r = &menu.rows[menu.row_count++];
    *r = {};
    r->key = key, r->category = category, r->label = label, r->help = help, r->kind = kind;
    // A toggle is a range from 0 to 1. Other kinds get their limits from the caller.
    if (kind == KUI_OVERLAY_TOGGLE) r->maximum = 1, r->step = 1;
    return r;
}

// Held to MAX_SIDES because the label and value arrays have no room for more: 20 sides would be
// offered as 16.
int32_t disk_side_count() {
    uint32_t n = cyc_fds_side_count();
    return (int32_t)(n > MAX_SIDES ? MAX_SIDES : n);
}

void add_disk_rows() {
    const int32_t sides = disk_side_count();
    copy_cut(menu.side_labels[0], sizeof menu.side_labels[0], "Empty");
    menu.side_label_ptrs[0] = menu.side_labels[0];
    menu.side_values[0] = -1;
    for (int32_t i = 0; i < sides; i++) {
        // Two sides make a disk. Side index 3 gives 3 / 2 + 1 = 2 and 'A' + 1, so it reads "Disk 2
        // Side B".
        snprintf(menu.side_labels[i + 1], sizeof menu.side_labels[i + 1], "Disk %u Side %c", (unsigned)(i / 2 + 1),
                 'A' + (i % 2));
        menu.side_label_ptrs[i + 1] = menu.side_labels[i + 1];
        menu.side_values[i + 1] = i;
    }
    // The help text is the drive_status buffer, which refresh_texts rewrites, so the row's help
    // follows the drive.
    if (kui_overlay_setting *r = add_row("cyc.disk.side", "Disk Drive", "In the drive", menu.drive_status,
                                         KUI_OVERLAY_CHOICE)) {
        // The empty drive counts as a choice. With two sides the values run from -1 to 1 and there
        // are three labels.
        r->minimum = -1, r->maximum = sides - 1, r->step = 1;
        r->choice_labels = menu.side_label_ptrs;
        r->choice_count = (uint64_t)sides + 1;
        r->choice_values = menu.side_values;
    }
    add_row("cyc.disk.next", "Disk Drive", "Swap to the next side", "Eject, turn the disk over, insert.",
            KUI_OVERLAY_ACTION);
    add_row("cyc.disk.eject", "Disk Drive", menu.eject_label, "Take the disk out, or put the selected side in.",
            KUI_OVERLAY_ACTION);
    for (int i = 0; i < 2; i++) {
        // The number in the key is the index into cyc_fds_hle_switches, the settings and the
        // outcome arrays; hle_index reads it back.
        snprintf(menu.hle_keys[i], sizeof menu.hle_keys[i], "cyc.hle.%u", (unsigned)i);
        if (kui_overlay_setting *r = add_row(menu.hle_keys[i], "Disk Drive", cyc_fds_hle_switches[i].label,
                                             menu.hle_status[i], KUI_OVERLAY_CHOICE)) {
            r->minimum = -1, r->maximum = 1, r->step = 1;
            // The cast only drops const to suit the field's type. The array is constant, so
            // nothing may write through this pointer.
            r->choice_labels = (const char **)hle_choice_labels;
            r->choice_count = 3;
            r->choice_values = hle_choice_values;
        }
    }
}

// The label buffer may still be empty here. The row needs only its address, and refresh_texts
// fills it before the overlay is built.
void add_shortcut_row(int i) {
    snprintf(menu.shortcut_keys[i], sizeof menu.shortcut_keys[i], "cyc.shortcut.%d", i);
    add_row(menu.shortcut_keys[i], "Controls", menu.shortcut_labels[i], shortcut_help, KUI_OVERLAY_ACTION);
}

// Prepares the next free entry without claiming it. The caller raises mod_count once the row
// exists; until then the next call clears and reuses the same place. The number in the key must
// equal the entry's index, as mod_entry_of depends on it.
mod_entry *new_mod_entry(const mod_feature_row &f) {
    mod_entry *e = &menu.mods[menu.mod_count];
    *e = {};
    snprintf(e->key, sizeof e->key, "cyc.mod.%d", menu.mod_count);
    copy_cut(e->package, sizeof e->package, f.package_id);
    copy_cut(e->feature, sizeof e->feature, f.id);
    return e;
}

// Lists each readable feature as a switch, followed directly by its options. It stops when either
// the entries or the row table run out.
void add_mod_rows() {
    const kui_mods_provider *ops = catalog_ops();
    // These three callbacks are required. choice_row may be missing, in which case options of the
    // choice kind get no row.
    if (!ops || !ops->feature_count || !ops->feature_row || !ops->option_row) return;
    const int features = ops->feature_count(ops->user_data);
    for (int fi = 0; fi < features && menu.mod_count < CYC_UI_MAX_MOD_ENTRIES; fi++) {
        mod_feature_row f = {};
        if (!ops->feature_row(ops->user_data, fi, &f)) continue;
        mod_entry *e = new_mod_entry(f);
        e->option_kind = -1;
        copy_cut(e->label, sizeof e->label, f.name);
        copy_cut(e->help, sizeof e->help,
                 mod_catalog_feature_needs_restart(f.package_id, f.id)
                     ? "Change this mod in the launcher, then restart the game."
                     : f.description);
        // Returning before mod_count is raised keeps an entry without a row from being counted.
        if (!add_row(e->key, "Mods", e->label, e->help, KUI_OVERLAY_TOGGLE)) return;
        menu.mod_count++;
        // The provider gives no option count, so the loop runs until option_row refuses an index
        // or the entries are used up.
        for (int oi = 0; menu.mod_count < CYC_UI_MAX_MOD_ENTRIES; oi++) {
            mod_option_row o = {};
            if (!ops->option_row(ops->user_data, f.package_id, f.id, oi, &o)) break;
            e = new_mod_entry(f);
            copy_cut(e->option, sizeof e->option, o.id);
            e->option_kind = (int32_t)o.type;
            copy_cut(e->label, sizeof e->label, o.label);
            // The two limits keep the text within the buffer: 200 + 2 + 300 characters and the
            // closing zero make 503 of 512 bytes.
            if (o.description[0]) snprintf(e->help, sizeof e->help, "%.200s: %.300s", f.name, o.description);
            else copy_cut(e->help, sizeof e->help, f.name);
            // Built aside first, because an option may still turn out to have nothing to show. A
            // place in the table is taken only after that is known, and then this whole row is
            // copied over it.
            kui_overlay_setting row = {};
            row.key = e->key, row.category = "Mods", row.label = e->label, row.help = e->help;
            if (o.type == 0) {
                row.kind = KUI_OVERLAY_TOGGLE, row.maximum = 1, row.step = 1;
            } else if (o.type == 2) {
                row.kind = KUI_OVERLAY_RANGE;
                row.minimum = (int32_t)o.min, row.maximum = (int32_t)o.max;
                // A step of zero or less becomes 1, so that a change always moves the value.
                row.step = o.step <= 0 ? 1 : (int32_t)o.step;
            } else if (o.type == 1) {
                for (int ci = 0; ci < CYC_UI_MAX_MOD_CHOICES && ops->choice_row; ci++) {
                    mod_choice_row c = {};
                    if (!ops->choice_row(ops->user_data, f.package_id, f.id, o.id, ci, &c)) break;
                    copy_cut(e->choice_values[ci], sizeof e->choice_values[ci], c.value);
                    copy_cut(e->choice_texts[ci], sizeof e->choice_texts[ci], c.label);
                    e->choice_labels[ci] = e->choice_texts[ci];
                    e->choice_count = ci + 1;
                }
                if (e->choice_count == 0) continue;  // no row: the entry is reused
                row.kind = KUI_OVERLAY_CHOICE, row.minimum = 0, row.maximum = e->choice_count - 1, row.step = 1;
                row.choice_labels = e->choice_labels;
                row.choice_count = (uint64_t)e->choice_count;
            } else {
                // An option of another type gets no row, and its entry is reused for the next
                // option.
                continue;
            }
            kui_overlay_setting *r = add_row(e->key, "Mods", e->label, e->help, row.kind);
            if (!r) return;
            *r = row;
            menu.mod_count++;
        }
    }
}

// Rewrites the buffers that rows use for changing labels and help. It runs when the menu is built,
// when it opens and on each frame that is drawn, so it must stay cheap and must not add or remove
// rows.
void refresh_texts() {
    copy_cut(menu.quit_help, sizeof menu.quit_help, cyc_ui_quit_help(menu.host.quit_saves, online()));
    if (menu.host.is_disk_program) {
        cyc_disk_swap_status st = {};
        cyc_disk_swap_get_status(cyc_disk_swap_instance(), ticks(), &st);
        // The order of these cases matters. A waiting write is named first, and a pending swap
        // comes before the empty drive, because the drive is also empty during a swap and would
        // otherwise be reported simply as that.
        if (st.write_wait) {
            copy_cut(menu.drive_status, sizeof menu.drive_status, "Waiting for the disk write to finish.");
        } else if (st.swap_pending) {
            copy_cut(menu.drive_status, sizeof menu.drive_status, "Swapping: the drive is empty for a moment.");
        } else if (st.current_side < 0) {
            copy_cut(menu.drive_status, sizeof menu.drive_status, "The drive is empty.");
        } else {
            const char *save = st.save_text && st.save_text[0] ? st.save_text : nullptr;
            // The last two parts are both empty when there is no save text, which leaves just
            // "Motor on." or "Motor off."
            snprintf(menu.drive_status, sizeof menu.drive_status, "Motor %s.%s%s", st.motor_on ? "on" : "off",
                     save ? " Save: " : "", save ? save : "");
        }
        // The label follows the branches of "cyc.disk.eject" in cyc_ui_activate. A pending swap
        // still says "Eject", since pressing the row then cancels the swap and leaves the disk
        // out.
        if (st.current_side >= 0 || st.swap_pending) {
            copy_cut(menu.eject_label, sizeof menu.eject_label, "Eject the disk");
        } else {
            int32_t n = (int32_t)cyc_fds_side_count();
            char label[32];
            // The remainder keeps the remembered side within the present disks: a last side of 3
            // with two sides gives 1. Without any sides the divisor becomes 1, which avoids a
            // division by zero.
            cyc_disk_side_label(label, sizeof label, cyc_disk_last_side() % (n > 0 ? n : 1));
            snprintf(menu.eject_label, sizeof menu.eject_label, "Insert %s", label);
        }
        const cyc_fds_hle_effective &fx = cyc_fds_hle_outcome;
        for (int i = 0; i < 2; i++) {
            if (fx.refused[i]) {
                snprintf(menu.hle_status[i], sizeof menu.hle_status[i], "Unavailable: %s.",
                         fx.reason[i] ? fx.reason[i] : "");
            } else {
                const char *source = fx.source[i] ? fx.source[i] : "default";
                // Two sources are put in plain words for the player; any other name is shown as it
                // stands.
                const char *said = !strcmp(source, "game.toml")  ? "the game's default"
                                   : !strcmp(source, "settings") ? "your setting"
                                                                 : source;
                snprintf(menu.hle_status[i], sizeof menu.hle_status[i], "%s Now %s (%s).",
                         cyc_fds_hle_switches[i].help ? cyc_fds_hle_switches[i].help : "", fx.on[i] ? "on" : "off",
                         said);
            }
        }
    }
    // Label 0 is written for cartridge games too, although its row is added only for disk
    // programs.
    for (int i = 0; i < CYC_SHORTCUTS; i++) {
        char binding[64] = "unbound";
        if (settings()) {
            const cyc_binding &b = settings()->bindings.shortcuts[i];
            // "unbound" stays when the shortcut has neither a key nor a pad button, or when there
            // is no settings record.
            if (b.key || b.pad) cyc_bindings_label(&b, binding, sizeof binding);
        }
        snprintf(menu.shortcut_labels[i], sizeof menu.shortcut_labels[i], "%s: %s", cyc_settings_shortcut_label(i),
                 binding);
    }
}

// ---- [adapter] -----------------------------------------------------------------

bool choice_enabled(const kui_overlay_setting *row, int32_t value) {
    // Asks the game module whether this row may have this value now. A module without the callback
    // allows nothing, so in a match its rows are locked. Action rows hold no value and are refused
    // as well.
    const game_module_descriptor *d = descriptor();
    if (!d || !d->choice_enabled) return false;
    if (!is_game_row(row) && !key_is(row, "display.view_mode")) return false;
    if (row->kind != KUI_OVERLAY_TOGGLE && row->kind != KUI_OVERLAY_RANGE && row->kind != KUI_OVERLAY_CHOICE)
        return false;
    return d->choice_enabled(d->user_data, row, value);
}

const game_module_settings_ops *game_ops() {
    const game_module_descriptor *d = descriptor();
    return d ? d->settings_ops : nullptr;
}

// Finds the feature by its package and id together. The output is cleared and reused for each row
// read, so it means something only when the result is true.
bool find_feature(const mod_entry &e, mod_feature_row *out) {
    const kui_mods_provider *ops = catalog_ops();
    if (!ops || !ops->feature_count || !ops->feature_row) return false;
    const int n = ops->feature_count(ops->user_data);
    for (int i = 0; i < n; i++) {
        *out = {};
        if (ops->feature_row(ops->user_data, i, out) && !strcmp(out->package_id, e.package) &&
            !strcmp(out->id, e.feature))
            return true;
    }
    return false;
}

// Walks the options until the id matches. The search ends without a match only when option_row
// refuses an index, so a provider has to do that past its last option.
bool find_option(const mod_entry &e, mod_option_row *out) {
    const kui_mods_provider *ops = catalog_ops();
    if (!ops || !ops->option_row) return false;
    for (int i = 0;; i++) {
        *out = {};
        if (!ops->option_row(ops->user_data, e.package, e.feature, i, out)) return false;
        if (!strcmp(out->id, e.option)) return true;
    }
}

// Reads the value from the catalogue each time and keeps none here, so the row shows what the
// catalogue holds even after a change was refused.
bool mod_value(const mod_entry &e, int32_t *out) {
    if (e.option_kind < 0) {
        mod_feature_row f;
        if (!find_feature(e, &f)) return false;
        *out = f.enabled ? 1 : 0;
        return true;
    }
    mod_option_row o;
    if (!find_option(e, &o)) return false;
    // The catalogue stores text while a row holds a number. A choice becomes its index, and a
    // stored value that is not in the list shows as the first choice.
    if (e.option_kind == 1) {
        *out = 0;
        for (int i = 0; i < e.choice_count; i++)
            if (!strcmp(e.choice_values[i], o.value)) {
                *out = i;
                break;
            }
    } else if (e.option_kind == 2) {
        *out = (int32_t)strtol(o.value, nullptr, 10);
    } else {
        *out = !strcmp(o.value, "true") || !strcmp(o.value, "1");
    }
    return true;
}

// Turns the row's number back into the catalogue's text, sets it and then commits. Success needs
// both steps; a missing callback counts as a failure and ends in the status message.
bool apply_mod_option(const mod_entry &e, int32_t value) {
    const kui_mods_provider *ops = catalog_ops();
    if (!ops) return false;
    bool ok;
    if (e.option_kind < 0) {
        ok = ops->set_feature_enabled && ops->set_feature_enabled(ops->user_data, e.package, e.feature, value != 0);
    } else {
        char text[128];
        if (e.option_kind == 1) {
            // The value is used as an index just below, so anything outside the list is refused
            // first.
            if (value < 0 || value >= e.choice_count) return false;
            copy_cut(text, sizeof text, e.choice_values[value]);
        } else if (e.option_kind == 2) {
            snprintf(text, sizeof text, "%d", value);
        } else {
            copy_cut(text, sizeof text, value ? "true" : "false");
        }
        ok = ops->set_option_value && ops->set_option_value(ops->user_data, e.package, e.feature, e.option, text);
    }
    // The host hears of the change only after the commit has succeeded.
    if (ok && ops->commit && ops->commit(ops->user_data, menu.host.game_path)) {
        if (menu.host.mods_changed) menu.host.mods_changed();
        confirm("Mod setting applied");
        return true;
    }
    const char *why = ops->last_error ? ops->last_error(ops->user_data) : nullptr;
    status(why && why[0] ? why : "The mod setting was not applied");
    return false;
}

// A feature that needs a restart is fixed here, and its options with it. Other options can be
// changed only while their feature is switched on, though the switch itself stays usable.
bool mod_entry_enabled(const mod_entry &e) {
    if (mod_catalog_feature_needs_restart(e.package, e.feature)) return false;
    if (e.option_kind < 0) return true;
    mod_feature_row f;
    mod_option_row o;
    return find_feature(e, &f) && f.enabled && find_option(e, &o);
}

int hle_index(const kui_overlay_setting *row) { return key_index(row, "cyc.hle.", 2); }

// Save states need both buffer callbacks. states_available is optional, and without it they count
// as available.
bool states_callbacks() {
    return menu.host.save_state_buffer && menu.host.load_state_bytes &&
           (!menu.host.states_available || menu.host.states_available());
}

void apply_display() {
    if (menu.host.apply_display) menu.host.apply_display();
}

// The largest window scale offered: one whose window and frame fit the
// display, the menu inside it.
int32_t scale_max() {
    // The host's answer is held between 1 and 8, and 8 is used when the host gives no limit.
    const int32_t most = menu.host.window_scale_max ? menu.host.window_scale_max() : 8;
    return most < 1 ? 1 : most > 8 ? 8 : most;
}

// The window-scale row offers the scales that fit the display as it is when
// the menu opens (the window may have gone to another display, or the
// picture changed its width).
void fit_scale_row() {
    // No row for the window scale is added here, so it is looked up by key in the overlay's own
    // table and changed there.
    if (!menu.overlay) return;
    for (uint64_t i = 0; i < menu.overlay->config.row_count; i++)
        if (key_is(&menu.overlay->owned_rows[i], "display.window_scale")) menu.overlay->owned_rows[i].maximum = scale_max();
}

}  // namespace

// Finds a row's value by its key. False means there is no value to show: the key is unknown, or
// the settings, module or catalogue behind it are absent.
bool cyc_ui_get_value(void *, const kui_overlay_setting *row, int32_t *out) {
    if (!row || !out) return false;
    cyc_settings_record *r = settings();
    // Maps keys to plain number fields of the settings record. A new setting of this sort needs a
    // line here and a branch in cyc_ui_set_value.
    struct {
        const char *key;
        int32_t cyc_settings_record::*field;
    } const fields[] = {
        {"display.fullscreen", &cyc_settings_record::fullscreen},
        {"display.window_scale", &cyc_settings_record::window_scale},
        {"graphics.integer_scale", &cyc_settings_record::integer_scale},
        {"graphics.linear_filter", &cyc_settings_record::linear_filter},
        {"audio.enabled", &cyc_settings_record::audio_enabled},
        {"audio.volume", &cyc_settings_record::volume},
        {"cyc.zapper.mouse", &cyc_settings_record::zapper_mouse},
        {"cyc.zapper.crosshair", &cyc_settings_record::zapper_crosshair},
    };
    for (const auto &f : fields)
        if (key_is(row, f.key)) {
            if (!r) return false;
            *out = r->*f.field;
            // A scale kept for a larger display shows as the one the window has.
            if (f.field == &cyc_settings_record::window_scale && *out > scale_max()) *out = scale_max();
            return true;
        }
    if (key_is(row, "display.view_mode")) {
        const game_module_descriptor *d = descriptor();
        // The module's own answer comes before the saved one, so the row shows the mode really in
        // use.
        if (d && d->get_view_mode) *out = d->get_view_mode(d->user_data);
        else if (r) *out = r->view_mode;
        else return false;
        return true;
    }
    if (key_is(row, "cyc.disk.side")) {
        cyc_disk_swap_status st = {};
        cyc_disk_swap_get_status(cyc_disk_swap_instance(), ticks(), &st);
        *out = st.swap_pending ? st.target : st.current_side;
        return true;
    }
    // Index 0 is a real switch, so the test is for 0 or more and not for a nonzero value.
    if (int i = hle_index(row); i >= 0) {
        if (!r) return false;
        *out = r->fds_assist[i];
        return true;
    }
    if (mod_entry *e = mod_entry_of(row)) return mod_value(*e, out);
    if (is_game_row(row)) {
        const game_module_settings_ops *ops = game_ops();
        return ops && ops->get && ops->get(ops->user_data, row, out);
    }
    return false;
}

// Stores or forwards a new value, then has it applied. Values outside a setting's range are
// brought to the nearest limit for the plain number settings.
bool cyc_ui_set_value(void *, const kui_overlay_setting *row, int32_t value) {
    if (!row) return false;
    if (online()) {
        // cyc_ui_row_enabled refuses these rows too, but it can only ask about the current value.
        // Here the wanted value is tested, so a game row that is enabled in a match may still
        // refuse a particular choice.
        if (mod_entry_of(row) || hle_index(row) >= 0 || key_is(row, "cyc.disk.side")) return false;
        if ((is_game_row(row) || key_is(row, "display.view_mode")) && !choice_enabled(row, value)) return false;
    }
    cyc_settings_record *r = settings();
    // Shared by the on/off settings: any nonzero value is stored as 1, and the host is told to
    // apply it.
    auto flag = [&](int32_t cyc_settings_record::*field) {
        if (!r) return false;
        r->*field = value != 0;
        apply_display();
        return true;
    };
    if (key_is(row, "display.fullscreen")) {
        if (!r) return false;
        // Three modes are kept, 0 to 2. Mode 0 is the one in which the window-scale row is
        // enabled.
        r->fullscreen = value < 0 ? 0 : value > 2 ? 2 : value;
        apply_display();
        return true;
    }
    if (key_is(row, "display.window_scale")) {
        if (!r) return false;
        const int32_t most = scale_max();
        // With a largest scale of 4, a value of 0 becomes 1 and 7 becomes 4.
        r->window_scale = value <= 0 ? 1 : value > most ? most : value;
        apply_display();
        return true;
    }
    if (key_is(row, "graphics.integer_scale")) return flag(&cyc_settings_record::integer_scale);
    if (key_is(row, "graphics.linear_filter")) return flag(&cyc_settings_record::linear_filter);
    if (key_is(row, "audio.enabled")) return flag(&cyc_settings_record::audio_enabled);
    if (key_is(row, "cyc.zapper.mouse")) return flag(&cyc_settings_record::zapper_mouse);
    if (key_is(row, "cyc.zapper.crosshair")) return flag(&cyc_settings_record::zapper_crosshair);
    if (key_is(row, "audio.volume")) {
        if (!r) return false;
        r->volume = value < 0 ? 0 : value > 100 ? 100 : value;
        apply_display();
        return true;
    }
    if (key_is(row, "display.view_mode")) {
        const game_module_descriptor *d = descriptor();
        // The module has to accept the mode before the record is changed, so a refused mode is
        // never stored.
        if (!d || !d->set_view_mode || !d->set_view_mode(d->user_data, value)) return false;
        if (r) r->view_mode = value;
        apply_display();
        return true;
    }
    if (mod_entry *e = mod_entry_of(row)) return apply_mod_option(*e, value);
    if (key_is(row, "cyc.disk.side")) {
        // The "Empty" choice has the value -1 and means eject; any other value is the side to
        // change to.
        if (value < 0) return cyc_disk_eject((long)frame());
        return cyc_disk_request_side(ticks(), (long)frame(), value) != 0;
    }
    if (int i = hle_index(row); i >= 0) {
        // The record keeps -1 for the game's default, but the disk code is given 0x80 for it; 1
        // and 0 pass unchanged. Without a record the switch is still set, just not stored.
        if (r) r->fds_assist[i] = (int8_t)value;
        cyc_disk_set_hle_toggle(i, value < 0 ? 0x80 : value);
        apply_display();
        return true;
    }
    if (is_game_row(row)) {
        const game_module_settings_ops *ops = game_ops();
        return ops && ops->set && ops->set(ops->user_data, row, value);
    }
    return false;
}

// Runs the action behind a row. False means that nothing was carried out, which includes the first
// of the two presses on Quit.
bool cyc_ui_activate(void *, const kui_overlay_setting *row) {
    if (!row) return false;
    if (online() && (is_game_row(row) || key_is(row, "system.load_state") || key_is(row, "system.save_state")))
        return false;
    if (key_is(row, "system.resume")) {
        kui_overlay_close(menu.overlay);
        return true;
    }
    if (key_is(row, "cyc.states") || key_is(row, "cyc.rewind")) {
        // The panel has to open first. If it does not, the menu stays open and the player is not
        // left without either.
        if (!cyc_states_open_panel(key_is(row, "cyc.rewind"))) return false;
        kui_overlay_close(menu.overlay);
        return true;
    }
    if (key_is(row, "cyc.disk.eject")) {
        cyc_disk_swap_status st = {};
        cyc_disk_swap_get_status(cyc_disk_swap_instance(), ticks(), &st);
        // One row does three things: it ejects a disk that is in, cancels a swap under way, or
        // puts the last side back. The label made in refresh_texts must tell the same story.
        if (st.current_side >= 0) return cyc_disk_eject((long)frame());
        if (st.swap_pending) {
            cyc_disk_swap_cancel(cyc_disk_swap_instance());
            return true;
        }
        const int32_t n = (int32_t)cyc_fds_side_count();
        // Without any sides the remainder in the next line would divide by zero.
        if (n <= 0) return false;
        return cyc_disk_insert((long)frame(), cyc_disk_last_side() % n);
    }
    if (key_is(row, "cyc.disk.next")) {
        cyc_disk_swap_status st = {};
        if (!cyc_disk_swap_get_status(cyc_disk_swap_instance(), ticks(), &st))
            cyc_disk_button(ticks(), (long)frame());
        return cyc_disk_button(ticks(), (long)frame()) != 0;
    }
    if (key_is(row, "system.save_state")) {
        const bool ok = menu.host.save_state && menu.host.save_state();
        ok ? confirm("State saved") : status("The state was not saved");
        return ok;
    }
    if (key_is(row, "system.load_state")) {
        const bool ok = menu.host.load_state && menu.host.load_state();
        ok ? confirm("State loaded") : status("No state to load for this game");
        // The menu closes only after a load that worked; after a failed one it stays open with the
        // message.
        if (ok) kui_overlay_close(menu.overlay);
        return ok;
    }
    if (key_is(row, "cyc.quit")) {
        const uint64_t t = ticks();
        // The second press counts only inside the window, measured from the first. A later press
        // falls through and starts a new window.
        if (menu.quit_first && t - menu.quit_first < CYC_UI_QUIT_WINDOW_MS) {
            if (menu.host.request_quit) menu.host.request_quit();
            return true;
        }
        // 0 means that no press is waiting, so a press at tick 0 is noted as 1.
        menu.quit_first = t ? t : 1;
        status(online() ? "Press again to leave the match" : "Press again to quit");
        return false;
    }
    if (is_game_row(row)) {
        const game_module_settings_ops *ops = game_ops();
        return ops && ops->activate && ops->activate(ops->user_data, row);
    }
    return false;
}

// Decides whether a row can be used now. The refusals for a match come first and apply on top of
// the ordinary conditions further down.
bool cyc_ui_row_enabled(void *, const kui_overlay_setting *row) {
    if (!row) return false;
    if (key_is(row, "cyc.states") || key_is(row, "cyc.rewind")) {
        if (!states_callbacks()) return false;
    }
    if (online()) {
        if (mod_entry_of(row) || hle_index(row) >= 0 || key_is(row, "cyc.disk.side") || key_is(row, "system.load_state") ||
            key_is(row, "system.save_state"))
            return false;
        if (is_game_row(row) || key_is(row, "display.view_mode")) {
            int32_t v = 0;
            // In a match a game row stays enabled only if it has a value and the module accepts
            // that value. Action rows are therefore disabled, since choice_enabled refuses their
            // kind.
            if (!cyc_ui_get_value(nullptr, row, &v) || !choice_enabled(row, v)) return false;
        }
    }
    // Shortcut rows only display the binding and cannot be pressed.
    if (key_starts(row, "cyc.shortcut.")) return false;
    if (int i = hle_index(row); i >= 0) {
        const char *source = cyc_fds_hle_outcome.source[i] ? cyc_fds_hle_outcome.source[i] : "";
        // A value set here ("toggle") stays changeable; only the environment
        // and the command line fix a switch for the run.
        if (!strcmp(source, "env") || !strcmp(source, "cli")) return false;
        // A refused switch can be reached only while the player's setting is On, which leaves a
        // way back to Off or the game's default.
        if (cyc_fds_hle_outcome.refused[i]) return settings() && settings()->fds_assist[i] > 0;
        return true;
    }
    if (key_is(row, "display.window_scale")) return settings() && settings()->fullscreen == 0;
    if (mod_entry *e = mod_entry_of(row)) return mod_entry_enabled(*e);
    if (is_game_row(row)) {
        const game_module_settings_ops *ops = game_ops();
        // A module that does not say otherwise has its rows enabled.
        return !ops || !ops->enabled || ops->enabled(ops->user_data, row);
    }
    return true;
}

void cyc_ui_settings_changed(void *) {
    // As large as the overlay's own status text, so a reason from the host has the same room
    // there. The first words remain if the host writes nothing.
    char brief[sizeof menu.overlay->status_text] = "Not saved";
    // The save is attempted before the status text is looked at, so it happens even when another
    // message stands. A host without the callback counts as having saved.
    const bool saved = !menu.host.save_settings || menu.host.save_settings(brief, sizeof brief);
    // The engine's "Saved" only: a host's own line ("Mod setting applied")
    // stands. "Saved" stays only for a write that happened.
    if (strcmp(menu.overlay->status_text, "Saved") != 0) return;
    if (!saved) status(brief[0] ? brief : "Not saved");
    else if (menu.host.settings_kept && !menu.host.settings_kept()) confirm("Applied until the program ends");
}

void cyc_ui_on_open(void *, int32_t open) {
    // Cleared on opening and on closing alike, so a first press on Quit never carries over to
    // another visit to the menu.
    menu.quit_first = 0;
    if (open) {
        refresh_texts();
        fit_scale_row();
    }
}

const char *cyc_ui_quit_help(int32_t quit_saves, bool online) {
    // In a match Quit does not close the game: it leaves the match, and the
    // program goes back to the room the match was started from.
    if (online) return "Leave the match and go back to the room.";
    // The text is copied into the 64 bytes of quit_help. The longest one here has 51 characters; a
    // text of more than 63 would be cut.
    switch (quit_saves) {
    case CYC_QUIT_SAVES_DISK: return "Close the game (the disk save is written first).";
    case CYC_QUIT_SAVES_BATTERY: return "Close the game (the battery save is written first).";
    default: return "Close the game.";
    }
}

// Builds the whole menu anew, and can be called again. The old overlay goes first, because the
// buffers and rows it was built from are about to be overwritten. False means that no overlay
// could be made.
bool cyc_ui_build_menu(const cyc_ui_host *host) {
    if (menu.overlay) kui_overlay_destroy(menu.overlay);
    menu.overlay = nullptr;
    menu.host = host ? *host : cyc_ui_host{};
    menu.row_count = 0;
    menu.mod_count = 0;
    menu.quit_first = 0;
    if (menu.host.is_disk_program) add_disk_rows();
    // Shortcut 0 is offered only for disk programs; the others start from 1 for every game.
    if (menu.host.is_disk_program) add_shortcut_row(0);
    for (int i = 1; i < CYC_SHORTCUTS; i++) add_shortcut_row(i);
    // The module's rows are copied whole and keep their own keys, so is_game_row is what later
    // leads them back to the module.
    const game_module_descriptor *d = descriptor();
    if (d && d->settings && d->settings_count)
        for (uint64_t i = 0; i < d->settings_count && menu.row_count < CYC_UI_MAX_ROWS; i++)
            menu.rows[menu.row_count++] = d->settings[i];
    add_mod_rows();
    cyc_zapper_info zapper = {};
    cyc_machine_zapper_info(&zapper);
    // Port 0 means that the machine has no Zapper. This is asked once per build, so the rows do
    // not follow a later change by themselves.
    if (zapper.port != 0) {
        add_row("cyc.zapper.mouse", "Zapper", "Mouse aiming", "Aim with the mouse and fire with the left button.",
                KUI_OVERLAY_TOGGLE);
        add_row("cyc.zapper.crosshair", "Zapper", "Crosshair", "Show the aiming marker.", KUI_OVERLAY_TOGGLE);
    }
    add_row("cyc.quit", "System", "Quit", menu.quit_help, KUI_OVERLAY_ACTION);
    add_row("cyc.states", "System", "Save states", "Browse twelve save slots with thumbnails (F7).",
            KUI_OVERLAY_ACTION);
    add_row("cyc.rewind", "System", "Rewind", "Choose an earlier moment and resume there (F8).", KUI_OVERLAY_ACTION);
    // Has to come after the rows are added and before the overlay is built, so that it never sees
    // labels left empty or kept from an earlier build.
    refresh_texts();

    kui_overlay_config c = {};
    c.title = menu.host.title;
    c.subtitle = menu.host.is_disk_program ? "FAMICOM DISK SYSTEM" : "NES";
    c.theme = menu_theme;
    c.accept_hint = "Enter / A";
    c.back_hint = "Backspace / B";
    c.get = cyc_ui_get_value;
    c.set = cyc_ui_set_value;
    c.activate = cyc_ui_activate;
    c.enabled = cyc_ui_row_enabled;
    c.settings_changed = cyc_ui_settings_changed;
    c.open_changed = cyc_ui_on_open;
    c.capabilities = CYC_UI_CAPABILITIES;
    // View modes are offered only if the module has some and can set them. The getter is not
    // required, because cyc_ui_get_value falls back on the saved mode.
    if (d && d->view_mode_count && d->set_view_mode) {
        c.capabilities |= KUI_CAP_VIEW_MODE;
        c.view_modes = d->view_mode_count;
    }
    c.window_scale_max = scale_max();
    c.extra_rows = menu.rows;
    c.extra_row_count = (uint64_t)menu.row_count;
    menu.overlay = kui_overlay_build(&c);
    return menu.overlay != nullptr;
}

// ---- [imgui] --------------------------------------------------------------------

bool cyc_ui_init(SDL_Window *window, SDL_Renderer *renderer, const cyc_ui_host *host) {
    // Starts the menu, then the ImGui context, then the platform and renderer backends. A failure
    // undoes the ImGui steps already taken, while the overlay stays until cyc_ui_shutdown or
    // another build.
    if (!cyc_ui_build_menu(host)) {
        fprintf(stderr, "cyc ui: the runtime menu could not be created\n");
        return false;
    }
    IMGUI_CHECKVERSION();
    menu.context = ImGui::CreateContext();
    ImGui::SetCurrentContext(menu.context);
    ImGuiIO &io = ImGui::GetIO();
    // With null names ImGui writes neither its layout file nor its log file.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Dark, then the menu's own theme over the whole style: the state panel
    // and anything else drawn in this context look like the menu.
    ImGui::StyleColorsDark();
    kui_overlay_style_from_theme(kui_overlay_theme_for(menu_theme), &ImGui::GetStyle());
    if (!ImGui_ImplSDL2_InitForSDLRenderer(window, renderer)) {
        fprintf(stderr, "cyc ui: ImGui SDL2 platform initialization failed\n");
        ImGui::DestroyContext(menu.context);
        menu.context = nullptr;
        return false;
    }
    if (!ImGui_ImplSDLRenderer2_Init(renderer)) {
        fprintf(stderr, "cyc ui: ImGui SDL_Renderer2 initialization failed\n");
        // The platform backend is already running at this point, so it has to be shut down before
        // its context is destroyed.
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(menu.context);
        menu.context = nullptr;
        return false;
    }
    menu.renderer = renderer;
    // The address given is that of the static copy and not of the caller's struct, so it stays
    // valid; a later build changes what it holds.
    cyc_states_init(renderer, &menu.host);
    menu.initialised = true;
    return true;
}

void cyc_ui_shutdown() {
    // Undoes the start in reverse order: the state panel goes while the context and renderer still
    // exist, and the backends go before the context. After a failed start only the overlay is left
    // to destroy.
    if (menu.initialised) {
        cyc_states_shutdown();
        ImGui::SetCurrentContext(menu.context);
        ImGui_ImplSDLRenderer2_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(menu.context);
        menu.context = nullptr;
        menu.renderer = nullptr;
        menu.initialised = false;
    }
    kui_overlay_destroy(menu.overlay);
    menu.overlay = nullptr;
}

bool cyc_ui_visible() { return kui_overlay_is_open(menu.overlay) || cyc_states_panel_is_open(); }

void cyc_ui_handle_event(const SDL_Event *event) {
    if (!menu.initialised || !event) return;
    ImGui::SetCurrentContext(menu.context);
    // Only while something is drawn: events held back by a closed menu would
    // reach ImGui all at once on the next frame it draws, stale clicks too.
    // A key or button released while nothing was drawn never reached it, so
    // the first event after a reopening starts from nothing held.
    const bool visible = cyc_ui_visible();
    if (visible && !menu.feeding) ImGui::GetIO().ClearInputKeys();
    menu.feeding = visible;
    if (visible) ImGui_ImplSDL2_ProcessEvent(event);
    // Called whether or not anything is drawn, so the state keys also work while the menu is
    // closed.
    cyc_states_handle_key(event);
}

void cyc_ui_navigate(int32_t code, bool repeat) {
    // While the state panel is open the menu behind it must not move.
    if (cyc_states_panel_is_open()) return;
    // Each call is passed on as a press; no release is sent from here.
    kui_overlay_input(menu.overlay, code, true, repeat);
}

void cyc_ui_toggle() {
    if (!menu.overlay) return;
    // An open panel takes the key first: this press only closes the panel, and the menu needs
    // another one to open.
    if (cyc_states_panel_is_open()) cyc_states_close_panel();
    else if (kui_overlay_is_open(menu.overlay)) kui_overlay_close(menu.overlay);
    else kui_overlay_open(menu.overlay);
}

bool cyc_ui_open_states(bool rewind) {
    if (!menu.overlay || !cyc_states_open_panel(rewind)) return false;
    kui_overlay_close(menu.overlay);
    return true;
}

void cyc_ui_set_toast(const char *title, const char *text) { kui_overlay_set_toast(menu.overlay, title, text); }
kui_overlay *cyc_ui_overlay() { return menu.overlay; }
void cyc_ui_refresh() {
    if (menu.overlay) refresh_texts();
}

// Writes JSON members without the surrounding braces, for a caller that puts them into an object
// of its own. The text is empty before the menu has started.
void cyc_ui_status_members(char *out, size_t size) {
    if (!size) return;
    out[0] = 0;
    if (!menu.initialised) return;
    // Where the keys act: the selected category, and the selected row while
    // the focus is on the rows (kept while the menu is closed).
    const kui_overlay *o = menu.overlay;
    // The selected index is checked against the count before it is used, and an empty name stands
    // in when it is out of range.
    const char *category = o && o->selected_category < o->category_count ? o->categories[o->selected_category] : "";
    const bool in_rows = o && o->in_rows;
    const kui_overlay_setting *row = in_rows ? kui_overlay_row_at(o, o->selected_category, o->selected_row) : nullptr;
    char quoted_category[160], quoted_label[200], quoted_key[80];
    cyc_qa_json_quote(category, quoted_category, sizeof quoted_category);
    cyc_qa_json_quote(row && row->label ? row->label : "", quoted_label, sizeof quoted_label);
    cyc_qa_json_quote(row && row->key ? row->key : "", quoted_key, sizeof quoted_key);
    int n = snprintf(out, size, "\"menu_category\":%s,\"menu_in_rows\":%s,\"menu_row\":%s,\"menu_row_key\":%s,",
                     quoted_category, in_rows ? "true" : "false", quoted_label, quoted_key);
    // A cut text would be broken JSON, so nothing at all is given when the members do not fit.
    if (n < 0 || (size_t)n >= size) {
        out[0] = 0;
        return;
    }
    // Continues on the closing zero of the text so far, which is why that text ends in a comma. At
    // least one byte is left, because n is smaller than size.
    cyc_states_status_json(out + n, size - (size_t)n);
}

void cyc_ui_draw_frame() {
    if (!menu.initialised || !menu.overlay) return;
    // A toast is drawn with the menu closed too, so an open menu is not the only reason to go on.
    if (!kui_overlay_is_open(menu.overlay) && !kui_overlay_has_toast(menu.overlay) && !cyc_states_panel_is_open())
        return;
    cyc_ui_refresh();
    SDL_Renderer *r = menu.renderer;
    int lw = 0, lh = 0;
    // The game's scaling is noted and switched off, so that the menu is laid out in the window's
    // own pixels and not in the game's picture size. Both values are put back after drawing.
    SDL_RenderGetLogicalSize(r, &lw, &lh);
    SDL_Rect viewport = {};
    SDL_RenderGetViewport(r, &viewport);
    SDL_RenderSetLogicalSize(r, 0, 0);
    SDL_RenderSetViewport(r, nullptr);
    ImGui::SetCurrentContext(menu.context);
    // The backends go before ImGui::NewFrame, which needs their window size and time. The font
    // scale below also reads the size that the SDL2 backend has just set.
    ImGui_ImplSDLRenderer2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO &io = ImGui::GetIO();
    // ImGui's own bitmap font turns to blots when scaled: only the program's
    // font shrinks on a small window.
    io.FontGlobalScale = cyc_states_font_loaded() ? kui_overlay_font_scale(io.DisplaySize.x, io.DisplaySize.y) : 1.0f;
    ImGui::NewFrame();
    kui_overlay_draw(menu.overlay);
    cyc_states_draw_panel();
    ImGui::Render();
    ImGui_ImplSDLRenderer2_RenderDrawData(ImGui::GetDrawData());
    // The logical size goes back first, since SDL changes the viewport when it is set; in the
    // other order the saved viewport would be lost.
    SDL_RenderSetLogicalSize(r, lw, lh);
    SDL_RenderSetViewport(r, &viewport);
    // The blend mode is set to a fixed value and not to the one it had before, so code that needs
    // blending afterwards must ask for it.
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
}
