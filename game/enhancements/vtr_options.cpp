// The game's enhancement settings and the three ways they are switched: the
// fifteen command-line options, the mod features (through the plug-ins in
// vtr_module.cpp) and the two rows of the runtime menu; the option set that
// online play agrees on, and the QA command "vtr_state".
#include <cstring>

#include "driver/game_module.h"
#include "driver/presentation.h"
#include "game/enhancements/vtr_internal.h"
#include "machine/machine.h"
#include "mods/mod_api.h"
#include "window/qa_server.h"

// The one record shared by the options, the plug-ins, the reset and the menu. Storing a value here
// switches nothing by itself: each writer also calls the code that acts on it. Weapon cycling and
// the room exit policy are set and read through their own functions instead.
vtr_settings_record vtr_settings_now;

namespace {

// What a settings record starts as. The controls log stays open across a
// reset of the defaults in tests only when the caller closes it.
vtr_settings_record initial_settings() {
    // Everything not named here starts at zero: features off, shared view, no log open and no
    // command-line bits. Mode and start are 1, meaning "shadon", to agree with the fallbacks used
    // when a mod option is unset.
    vtr_settings_record r = {};
    r.shadn_mode = 1;
    r.shadn_start = 1;
    strcpy(r.aspect, "fit");
    return r;
}

// The comma expression runs the assignment during static initialisation, so the defaults are in
// place before main parses any option. Options applied earlier than this would be overwritten.
const bool settings_ready = (vtr_settings_now = initial_settings(), true);

const char *const coop_package = "voltan-rising-usa.coop";
const char *const shadon_package = "voltan-rising-usa.character.shadon";

// "on" or "off"; anything else is refused.
bool on_off(const char *value, int32_t *out) {
    if (!value) return false;
    if (!strcmp(value, "on")) *out = 1;
    else if (!strcmp(value, "off")) *out = 0;
    else return false;
    return true;
}

// Exactly one of two words: 1 for the first, 0 for the second.
bool one_of(const char *value, const char *yes, const char *no, int32_t *out) {
    // The word order decides the stored number, so callers put the word that means 1 first. For
    // --coop-roster that is "shadon-voltan": it stores 1, and "voltan-shadon" stores 0. A null or
    // unknown value leaves *out untouched.
    if (!value) return false;
    if (!strcmp(value, yes)) *out = 1;
    else if (!strcmp(value, no)) *out = 0;
    else return false;
    return true;
}

// The character code is needed by solo play and by co-op alike, so either flag keeps it on. With
// coop 1 and shadon 0 it is enabled; switching co-op off then disables it, unless shadon is 1.
bool shadn_apply() {
    vtr_settings_record &s = vtr_settings_now;
    return vtr_shadn_enable(s.shadon || s.coop, s.shadn_mode, s.shadn_start);
}

bool coop_apply() {
    vtr_settings_record &s = vtr_settings_now;
    // The documented quirk: co-op reads on even when the character art could
    // not be decoded, but is not switched on.
    if (!shadn_apply()) return false;
    // Runs for "off" as well as "on", and again for a roster change, so the co-op code always gets
    // the current pair. The control hooks are refreshed afterwards because they have to follow the
    // new co-op state.
    vtr_coop_enable(s.coop != 0, s.roster);
    vtr_controls_refresh_hooks();
    return true;
}

// The index is the view number used by the record, the QA command and vtr_option_set_apply.
// view_choices must keep the same order, or the menu would label the views wrongly.
const char *const view_names[] = {"shared", "split", "player1", "player2"};

struct cli_bit {
    const char *name;
    uint32_t bit;
};
// Only options listed here can outrank a mod's setting in vtr_options_effective. --aspect,
// --vtr-controls-log and --world-audit leave no bit.
const cli_bit cli_bits[] = {
    {"--coop", VTR_CLI_COOP},
    {"--coop-view", VTR_CLI_COOP_VIEW},
    {"--coop-roster", VTR_CLI_COOP_ROSTER},
    {"--shadon", VTR_CLI_SHADON},
    {"--shadn-mode", VTR_CLI_SHADN_MODE},
    {"--shadn-start", VTR_CLI_SHADN_START},
    {"--weapon-cycle", VTR_CLI_WEAPON_CYCLE},
    {"--wide", VTR_CLI_WIDE},
    {"--no-flicker", VTR_CLI_NO_FLICKER},
    {"--slowdown-reduction", VTR_CLI_SLOWDOWN},
    {"--vtr-coop-poke", VTR_CLI_COOP_POKE},
    {"--coop-wait", VTR_CLI_COOP_WAIT},
};

bool option_is(const char *name, const char *expected) { return !strcmp(name, expected); }

// Tolerates a null row or key, and returns the row itself so that the menu functions can use the
// result as a condition.
const kui_overlay_setting *row_named(const kui_overlay_setting *row, const char *key) {
    return row && row->key && !strcmp(row->key, key) ? row : nullptr;
}

}  // namespace

// The fallback is used both when the catalog has no value and when the value is empty. out needs
// room for at least one character; longer text is cut to size.
void vtr_mod_option(const char *package, const char *feature, const char *option, const char *fallback, char *out,
                    uint32_t size) {
    if (!mod_catalog_option_value(package, feature, option, out, size) || !out[0]) snprintf(out, size, "%s", fallback);
}

bool vtr_mod_option_is(const char *package, const char *feature, const char *option, const char *fallback,
                       const char *wanted) {
    char value[128];
    vtr_mod_option(package, feature, option, fallback, value, sizeof value);
    return !strcmp(value, wanted);
}

// The mod's words differ from the command line's: "p1" and "p2" here are "player1" and "player2"
// in view_names. Both lead to views 2 and 3, and an unknown word falls back to 0, the shared
// screen.
int vtr_mod_coop_view() {
    char view[32];
    vtr_mod_option("voltan-rising-usa.coop", "coop", "coop-view", "shared", view, sizeof view);
    if (!strcmp(view, "split")) return 1;
    if (!strcmp(view, "p1")) return 2;
    if (!strcmp(view, "p2")) return 3;
    return 0;
}

void vtr_settings_reset_defaults() {
    // Closed before the record is overwritten, since the assignment clears the pointer and the
    // file could no longer be closed.
    if (vtr_settings_now.controls_log) fclose(vtr_settings_now.controls_log);
    vtr_settings_now = initial_settings();
    (void)settings_ready;
}

// ---- The option table ------------------------------------------------------------------

const game_module_option vtr_game_options[] = {
    {"--weapon-cycle", 1, "on|off: cycle acquired weapons and Flit in normal form"},
    {"--vtr-controls-log", 1 | GAME_MODULE_OPTION_NAMES_FILE, "FILE: native equipment state for QA"},
    {"--shadon", 1, "on|off: development solo character and swapping"},
    {"--shadn-mode", 1, "shadon|voltan: character traits or reskin"},
    {"--shadn-start", 1, "shadon|voltan: starting character"},
    {"--coop", 1, "on|off: development native coroutine controls prototype"},
    {"--coop-roster", 1, "voltan-shadon|shadon-voltan: development roster"},
    {"--coop-wait", 1, "either|both: room exit admission policy"},
    {"--no-flicker", 1, "on|off: complete native sprite presentation"},
    {"--slowdown-reduction", 1, "on|off: extra native CPU time to reduce slowdown"},
    {"--world-audit", 1 | GAME_MODULE_OPTION_NAMES_FILE, "FILE: native horizontal terrain conformance for QA"},
    {"--wide", 1, "on|off: development authored horizontal terrain"},
    {"--aspect", 1, "fit|stock|16-9|21-9|32-9: development terrain aspect"},
    {"--coop-view", 1, "shared|split|player1|player2: local co-op presentation"},
    {"--vtr-coop-poke", 1, "FRAME:SEAT:HEX_ADDRESS:HEX_VALUE: personal QA prerequisite"},
};
const uint64_t vtr_game_option_count = sizeof vtr_game_options / sizeof *vtr_game_options;

// Remembers which options the player gave, so that a mod's setting does not override them. Nothing
// is noted while a netplay profile is applied or being applied, because vtr_option_set_apply sends
// the agreed values through the same option function and they are not the player's own choices.
void vtr_note_cli_option(const char *name) {
    if (!name || vtr_netplay_profile_applied() || vtr_netplay_being_applied()) return;
    for (const cli_bit &b : cli_bits)
        if (!strcmp(name, b.name)) vtr_settings_now.cli_bits |= b.bit;
}

// False means that the machine refused the budget. The setting stays in the record even then, and
// is tried again when the options are applied and after a state load.
bool vtr_apply_extra_scanlines() {
    return cyc_machine_set_extra_scanlines((uint32_t)vtr_settings_now.extra_scanlines);
}

// Common entry for command-line options and for the steps of vtr_option_set_apply. A null or
// unknown name and a malformed value return false. Values are stored before they take effect, so a
// false result from the later call does not restore the old value.
bool vtr_apply_game_option(void *, const char *name, const char *value) {
    if (!name) return false;
    // Under an active profile only the local view may change, as the other options are part of
    // what the players agreed on. It also means the profile must not yet count as active while
    // vtr_option_set_apply runs, or its first step would be refused.
    if (vtr_netplay_profile_active() && strcmp(name, "--coop-view") != 0) return false;
    vtr_note_cli_option(name);
    vtr_settings_record &s = vtr_settings_now;
    int32_t v = 0;
    if (option_is(name, "--weapon-cycle")) {
        if (!on_off(value, &v)) return false;
        vtr_weapon_cycle_set(v != 0);
        return true;
    }
    if (option_is(name, "--vtr-controls-log")) {
        if (!value || !*value) return false;
        if (s.controls_log) fclose(s.controls_log);
        // A failed open leaves the pointer null, which write_controls_log takes as no log. The
        // earlier file is already closed by then, and "w" empties an existing file.
        s.controls_log = fopen(value, "w");
        return s.controls_log != nullptr;
    }
    if (option_is(name, "--shadon")) {
        if (!on_off(value, &v)) return false;
        s.shadon = v;
        return shadn_apply();
    }
    if (option_is(name, "--shadn-mode") || option_is(name, "--shadn-start")) {
        if (!one_of(value, "shadon", "voltan", &v)) return false;
        (option_is(name, "--shadn-mode") ? s.shadn_mode : s.shadn_start) = v;
        return shadn_apply();
    }
    if (option_is(name, "--coop")) {
        if (!on_off(value, &v)) return false;
        s.coop = v;
        return coop_apply();
    }
    if (option_is(name, "--coop-roster")) {
        if (!one_of(value, "shadon-voltan", "voltan-shadon", &v)) return false;
        s.roster = v;
        return coop_apply();
    }
    if (option_is(name, "--coop-wait")) {
        if (!one_of(value, "both", "either", &v)) return false;
        vtr_coop_set_wait_both(v);
        return true;
    }
    if (option_is(name, "--no-flicker")) {
        if (!on_off(value, &v)) return false;
        s.no_flicker = v;
        vtr_view_set_noflicker(v != 0);
        return true;
    }
    if (option_is(name, "--slowdown-reduction")) {
        if (!on_off(value, &v)) return false;
        // The record holds the budget itself, not a flag: "on" gives 262 and "off" gives 0.
        s.extra_scanlines = v ? 262 : 0;
        // A board that refuses is reported once the options are applied.
        vtr_apply_extra_scanlines();
        return true;
    }
    if (option_is(name, "--world-audit")) return value && *value && vtr_wide_audit_open(value);
    if (option_is(name, "--wide")) {
        if (!on_off(value, &v)) return false;
        s.wide = v;
        return vtr_view_set_aspect(s.wide != 0, s.aspect);
    }
    if (option_is(name, "--aspect")) {
        static const char *const aspects[] = {"fit", "stock", "16-9", "21-9", "32-9"};
        bool known = false;
        for (const char *a : aspects) known = known || (value && !strcmp(value, a));
        if (!known) return false;
        // The aspect is stored even while wide is off, so the order of the two options does not
        // matter. "--aspect 16-9" followed by "--wide on" reaches the view code as on with "16-9",
        // and so does the reverse order.
        snprintf(s.aspect, sizeof s.aspect, "%s", value);
        return vtr_view_set_aspect(s.wide != 0, s.aspect);
    }
    if (option_is(name, "--coop-view")) {
        for (int i = 0; i < 4; i++) {
            if (!value || strcmp(value, view_names[i]) != 0) continue;
            // Checked here as well because --coop-view is the one option that gets past the
            // profile check above.
            if (!vtr_view_allowed(i)) return false;
            vtr_view_choice_set(i);
            return true;
        }
        return false;
    }
    if (option_is(name, "--vtr-coop-poke")) return value && vtr_coop_add_poke(value);
    return false;
}

// ---- Option sets ----------------------------------------------------------------------

vtr_option_set *vtr_options_current(vtr_option_set *out) {
    const vtr_settings_record &s = vtr_settings_now;
    out->coop = s.coop;
    out->personal_view = vtr_coop_personal_view() ? 1 : 0;
    out->roster = s.roster;
    out->shadon = s.shadon;
    out->shadn_mode = s.shadn_mode;
    out->shadn_start = s.shadn_start;
    out->weapon_cycle = vtr_weapon_cycle_enabled() ? 1 : 0;
    out->wide = s.wide;
    out->no_flicker = s.no_flicker;
    out->extra_scanlines = s.extra_scanlines;
    out->wait_both = vtr_coop_wait_both();
    return out;
}

// Gives the set that will hold once the mods have started. While the catalog is open, each mod
// setting replaces the current value unless the player gave the matching option. With the co-op
// mod enabled and "--coop off" on the command line, the bit is set and coop stays 0; without the
// option it becomes 1.
vtr_option_set *vtr_options_effective(vtr_option_set *out) {
    vtr_options_current(out);
    if (game_module_catalog_is_open()) {
        const uint32_t cli = vtr_settings_now.cli_bits;
        auto feature = [](const char *package, const char *id) { return mod_catalog_feature_enabled(package, id) != 0; };
        if (!(cli & VTR_CLI_COOP)) out->coop = feature(coop_package, "coop");
        // The player's option counts as personal for views 1 to 3 and as shared for 0. Without it
        // the mod's word decides, and an unset word counts as "shared".
        if (cli & VTR_CLI_COOP_VIEW) out->personal_view = vtr_settings_now.view_choice != 0;
        else out->personal_view = !vtr_mod_option_is(coop_package, "coop", "coop-view", "shared", "shared");
        if (!(cli & VTR_CLI_COOP_ROSTER))
            out->roster = vtr_mod_option_is(coop_package, "coop", "player-one", "voltan", "shadon");
        if (!(cli & VTR_CLI_COOP_WAIT))
            out->wait_both = vtr_mod_option_is(coop_package, "coop", "wait-for-both", "either", "both");
        if (!(cli & VTR_CLI_SHADON)) out->shadon = feature(shadon_package, "shadon");
        if (!(cli & VTR_CLI_SHADN_MODE))
            out->shadn_mode = vtr_mod_option_is(shadon_package, "shadon", "mode", "shadon", "shadon");
        if (!(cli & VTR_CLI_SHADN_START))
            out->shadn_start = vtr_mod_option_is(shadon_package, "shadon", "start", "shadon", "shadon");
        if (!(cli & VTR_CLI_WEAPON_CYCLE))
            out->weapon_cycle = feature("voltan-rising-usa.enhancement.weapons", "weapons");
        if (!(cli & VTR_CLI_WIDE)) out->wide = feature("voltan-rising-usa.enhancement.widescreen", "widescreen");
        if (!(cli & VTR_CLI_NO_FLICKER))
            out->no_flicker = feature("voltan-rising-usa.enhancement.noflicker", "noflicker");
        if (!(cli & VTR_CLI_SLOWDOWN))
            out->extra_scanlines = feature("voltan-rising-usa.enhancement.slowdown", "slowdown") ? 262 : 0;
    }
    // The same rule as in shadn_apply: co-op needs the second character. Set last, so that neither
    // a mod nor an option can leave it at 0.
    if (out->coop) out->shadon = 1;
    return out;
}

// Replays the set as option texts through vtr_apply_game_option, so agreed values pass the same
// checks and side effects as typed ones. It stops at the first refusal, and the steps before it
// stay applied.
bool vtr_option_set_apply(const vtr_option_set *set, int local_seat) {
    const char *view = "shared";
    if (set->personal_view) {
        const int choice = vtr_view_choice();
        // The set says only that the view is personal; which one is a local matter. A choice of 1
        // to 3 is kept, so 1 stays "split". With choice 0, seat 1 gets "player2" and any other
        // seat "player1".
        view = choice >= 1 && choice <= 3 ? view_names[choice] : (local_seat == 1 ? "player2" : "player1");
    }
    auto on = [](int32_t v) { return v ? "on" : "off"; };
    const char *const steps[][2] = {
        {"--coop", on(set->coop)},
        {"--coop-roster", set->roster ? "shadon-voltan" : "voltan-shadon"},
        {"--coop-view", view},
        {"--coop-wait", set->wait_both ? "both" : "either"},
        {"--shadon", on(set->shadon)},
        {"--shadn-mode", set->shadn_mode ? "shadon" : "voltan"},
        {"--shadn-start", set->shadn_start ? "shadon" : "voltan"},
        {"--weapon-cycle", on(set->weapon_cycle)},
        {"--wide", on(set->wide)},
        {"--no-flicker", on(set->no_flicker)},
        {"--slowdown-reduction", on(set->extra_scanlines)},
    };
    for (const auto &step : steps)
        if (!vtr_apply_game_option(nullptr, step[0], step[1])) return false;
    return true;
}

// ---- The view choice ------------------------------------------------------------------

int vtr_view_choice() { return vtr_settings_now.view_choice; }

// Updates the record and the co-op code together. It checks nothing itself, so callers must pass 0
// to 3 and ask vtr_view_allowed first where the player picks the view.
void vtr_view_choice_set(int v) {
    vtr_settings_now.view_choice = v;
    vtr_coop_set_view((uint32_t)v);
}

// Without an applied profile, or while one is being applied, views 0 to 3 are all allowed.
// Afterwards shared or personal is fixed by the agreement: with a personal view the player may
// move among 1, 2 and 3 but not to 0, and with a shared one every change is refused.
bool vtr_view_allowed(int v) {
    if (v < 0 || v > 3) return false;
    return !vtr_netplay_profile_applied() || vtr_netplay_being_applied() || (vtr_coop_personal_view() && v >= 1);
}

// ---- Menu rows -------------------------------------------------------------------------

namespace {
const char *const view_choices[] = {"Shared screen", "Split screen", "Player one", "Player two"};
const char *const wait_choices[] = {"Either player can lead", "Wait for both players"};
}  // namespace

// The keys are matched as text by the get, set, visible and choice functions below; a key renamed
// here alone makes them treat the row as unknown.
const kui_overlay_setting vtr_settings[] = {
    {"vtr.coop_view", "Display", "Two-player view", "Choose a shared screen, split screen, or either player.", 2, 0,
     3, 1, view_choices, 4, nullptr},
    {"vtr.coop_wait", "Gameplay", "Room transitions",
     "Choose whether either player can lead or both must approach an exit.", 2, 0, 1, 1, wait_choices, 2, nullptr},
};
const uint64_t vtr_settings_count = sizeof vtr_settings / sizeof *vtr_settings;

bool vtr_setting_get(void *, const kui_overlay_setting *row, int32_t *value) {
    if (!value) return false;
    // Read from the co-op code and not from view_choice, so the menu shows the mode in effect.
    if (row_named(row, "vtr.coop_view")) *value = (int32_t)vtr_coop_view_mode();
    else if (row_named(row, "vtr.coop_wait")) *value = vtr_coop_wait_both();
    else return false;
    return true;
}

bool vtr_setting_set(void *, const kui_overlay_setting *row, int32_t value) {
    const bool coop = vtr_settings_now.coop != 0;
    if (row_named(row, "vtr.coop_view")) {
        if (!coop || value < 0 || value > 3 || !vtr_view_allowed(value)) return false;
        vtr_view_choice_set(value);
        // Succeeds only if the co-op code reports the requested view afterwards, so the menu is
        // not told of a change that did not take hold.
        return vtr_coop_view_mode() == (uint32_t)value;
    }
    if (row_named(row, "vtr.coop_wait")) {
        // The exit policy is part of the agreed option set, so it is locked under an active
        // profile, while the view row above can still move among the personal views.
        if (!coop || vtr_netplay_profile_active() || value < 0 || value >= 2) return false;
        vtr_coop_set_wait_both(value);
        return true;
    }
    return false;
}

// Under an active profile the view row stays only with a personal view, since a shared one leaves
// nothing to choose. The exit row disappears because vtr_setting_set would refuse it.
bool vtr_setting_visible(void *, const kui_overlay_setting *row) {
    const bool coop = vtr_settings_now.coop != 0;
    if (row_named(row, "vtr.coop_view")) return coop && (!vtr_netplay_profile_active() || vtr_coop_personal_view());
    if (row_named(row, "vtr.coop_wait")) return coop && !vtr_netplay_profile_active();
    return false;
}

bool vtr_setting_choice_enabled(void *, const kui_overlay_setting *row, int32_t choice) {
    return row_named(row, "vtr.coop_view") && choice >= 1 && choice <= 3 && vtr_settings_now.coop &&
           vtr_coop_personal_view();
}

const game_module_settings_ops vtr_settings_ops = {nullptr, vtr_setting_get, vtr_setting_set, nullptr,
                                                   vtr_setting_visible};

// ---- QA command ------------------------------------------------------------------------

void vtr_state_command(int id, const char *line) {
    char view[16];
    if (cyc_qa_get_string(line, "view", view, sizeof view)) {
        int v = -1;
        for (int i = 0; i < 4; i++)
            if (!strcmp(view, view_names[i])) v = i;
        if (v < 0 || !vtr_settings_now.coop || !vtr_view_allowed(v)) {
            cyc_qa_reply_error(id, "view needs active co-op and an allowed shared|split|player1|player2 layout");
            return;
        }
        vtr_view_choice_set(v);
    }
    char fields[2048];
    // The co-op members are written straight after this prefix. For view 0 the prefix is 9
    // characters, so they start at offset 9 with 2039 bytes left.
    const int n = snprintf(fields, sizeof fields, "\"view\":%d,", (int)vtr_coop_view_mode());
    vtr_coop_json(fields + n, sizeof fields - (size_t)n);
    cyc_qa_reply_ok(id, fields);
}
