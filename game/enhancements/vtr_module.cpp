// The game module of "Voltan Rising": the descriptor the driver, the window
// and the launcher call, the registrations made before main (hooks,
// save-state sections, the mod catalog's reset and trusted plug-ins, the
// session keys), and the per-frame upkeep with the controls log.
#include <cinttypes>
#include <cstring>

#include "driver/game_module.h"
#include "driver/hooks.h"
#include "driver/modcall.h"
#include "driver/session_text.h"
#include "game/enhancements/vtr_internal.h"
#include "machine/machine.h"
#include "mods/mod_api.h"
#include "net/session/netplay.h"
#include "window/bindings.h"
#include "window/qa_server.h"

namespace {

// The entries are positional. The two shoulder names stand in the same order as the two weapon
// labels, and the last row follows the action order given above it, so disk gets "none" and menu
// the chord of both sticks. Inserting or swapping an entry shifts the meaning of those after it.
const game_module_binding_profile binding_profile = {
    "voltan-weapons-1",
    "Previous weapon (L)",
    "Next weapon (R)",
    nullptr,
    nullptr,
    "leftshoulder",
    "rightshoulder",
    // disk, menu, fast_forward, screenshot, fullscreen, state_menu, rewind
    {"none", "leftstick+rightstick", nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Starts from a zeroed descriptor and fills it by field name, so a field not set here stays null
// or zero instead of holding garbage.
game_module_descriptor make_descriptor() {
    game_module_descriptor d = {};
    d.settings = vtr_settings;
    // This count and option_count are copied by value before main. Both are plain sizeof quotients
    // in vtr_options.cpp, hence constant-initialised and right whichever file initialises first; a
    // count computed at run time could still be zero here.
    d.settings_count = vtr_settings_count;
    d.settings_ops = &vtr_settings_ops;
    d.options_applied = vtr_on_options_applied;
    d.frame_end = vtr_on_frame_end;
    d.options = vtr_game_options;
    d.option_count = vtr_game_option_count;
    d.apply_option = vtr_apply_game_option;
    d.register_qa_commands = vtr_register_state_command;
    d.input = vtr_on_input;
    d.state_loaded = vtr_on_state_loaded;
    d.binding_profile = &binding_profile;
    d.choice_enabled = vtr_setting_choice_enabled;
    return d;
}

const game_module_descriptor vtr_game_module = make_descriptor();

// ---- Trusted plug-ins -----------------------------------------------------------------

const char *const shadon_package = "voltan-rising-usa.character.shadon";
const char *const coop_package = "voltan-rising-usa.coop";

void weapons_plugin_start() {
    vtr_weapon_cycle_set(true);
}

// An active netplay profile owns the settings, so the plug-in then leaves them alone. Otherwise it
// sets both the record, which vtr_options_current reports, and the view code, which acts on it;
// changing one alone would let them disagree.
void noflicker_plugin_start() {
    if (vtr_netplay_profile_active()) return;
    vtr_settings_now.no_flicker = 1;
    vtr_view_set_noflicker(true);
}

// An option that is unset counts as "shadon", which gives 1 for both fields, the same as the
// defaults in initial_settings. Any other word gives 0.
void read_shadon_choices() {
    vtr_settings_now.shadn_mode = vtr_mod_option_is(shadon_package, "shadon", "mode", "shadon", "shadon");
    vtr_settings_now.shadn_start = vtr_mod_option_is(shadon_package, "shadon", "start", "shadon", "shadon");
}

void shadon_plugin_start() {
    if (vtr_netplay_profile_active()) return;
    vtr_settings_now.shadon = 1;
    read_shadon_choices();
    vtr_shadn_enable(true, vtr_settings_now.shadn_mode, vtr_settings_now.shadn_start);
}

// Co-op needs the second character, so the character code is enabled before co-op even when
// s.shadon is 0. It uses the mode and start already in the record, and does not read the character
// package's options itself.
void coop_plugin_start() {
    if (vtr_netplay_profile_active()) return;
    vtr_settings_record &s = vtr_settings_now;
    s.coop = 1;
    s.roster = vtr_mod_option_is(coop_package, "coop", "player-one", "voltan", "shadon");
    // Only "both" needs a call, because vtr_plugins_reset has set the policy to 0 and "either"
    // means 0.
    if (vtr_mod_option_is(coop_package, "coop", "wait-for-both", "either", "both")) vtr_coop_set_wait_both(1);
    vtr_shadn_enable(true, s.shadn_mode, s.shadn_start);
    vtr_coop_enable(true, s.roster);
    const int v = vtr_mod_coop_view();
    vtr_view_choice_set(v);
    vtr_controls_refresh_hooks();
}

void widescreen_plugin_start() {
    if (vtr_netplay_profile_active()) return;
    vtr_settings_record &s = vtr_settings_now;
    s.wide = 1;
    // When the catalog has no aspect value the text is emptied, so an aspect stored earlier, by
    // --aspect for instance, is not carried into the mod's setting.
    if (!mod_catalog_option_value("voltan-rising-usa.enhancement.widescreen", "widescreen", "aspect", s.aspect,
                                  sizeof s.aspect))
        s.aspect[0] = 0;
    vtr_view_set_aspect(true, s.aspect);
}

void slowdown_plugin_start() {
    if (vtr_netplay_profile_active()) return;
    // Must stay equal to the value that --slowdown-reduction and vtr_options_effective use for
    // "on", or the same feature would run with a different budget depending on how it was switched
    // on.
    vtr_settings_now.extra_scanlines = 262;
    vtr_apply_extra_scanlines();
}

// ---- Controls log -------------------------------------------------------------------

void write_controls_log() {
    FILE *log = vtr_settings_now.controls_log;
    char shadn[512], coop[2048], wide[256];
    vtr_shadn_log_fields(shadn, sizeof shadn);
    vtr_coop_json(coop, sizeof coop);
    vtr_wide_json(wide, sizeof wide);
    if (!log) return;
    const int seat = vtr_coop_current_seat();
    auto ram = [](uint16_t a) { return (unsigned)cyc_mod_peek(a); };
    fprintf(log,
            "{\"frame\":%u,\"weapon\":%u,\"form\":%u,\"terrain\":%u,\"pose_kind\":%u,\"hurt\":%u,\"hp\":%u,"
            "\"charge\":%u,\"held\":%u,\"cpu_lines\":%u,\"changes\":%llu,%s,%s,%s}\n",
            cyc_frame_count, ram(0x0699), ram(0x009B), ram(0x00A7), ram(0x0094), (unsigned)vtr_controls[seat].hurt,
            ram(0x03E5), ram(0x009E), (unsigned)vtr_controls[seat].held, (unsigned)cyc_machine_extra_scanlines(),
            (unsigned long long)vtr_controls[seat].changes, shadn, coop, wide);
}

}  // namespace

const game_module_descriptor *vtr_get_game_module() { return &vtr_game_module; }

// Turns off what the six plug-ins switch on, in the record and in the code that acts on it. The
// choices that only qualify a feature (roster, mode, start, aspect, view) are kept. Like most of
// the plug-ins it does nothing under an active netplay profile, so a catalog reset cannot undo
// agreed settings.
void vtr_plugins_reset() {
    if (vtr_netplay_profile_active()) return;
    vtr_settings_record &s = vtr_settings_now;
    vtr_weapon_cycle_set(false);
    vtr_coop_enable(false, s.roster);
    s.coop = 0;
    vtr_coop_set_wait_both(0);
    s.shadon = 0;
    vtr_shadn_enable(false, s.shadn_mode, s.shadn_start);
    s.no_flicker = 0;
    vtr_view_set_noflicker(false);
    s.extra_scanlines = 0;
    vtr_apply_extra_scanlines();
    s.wide = 0;
    vtr_view_set_aspect(false, s.aspect);
    vtr_controls_refresh_hooks();
}

// Clears the per-run state only after the options are in. The extra CPU budget is set again here
// because the option and the plug-in ignore a refusal; this is where it gets reported.
void vtr_on_options_applied(void *) {
    vtr_controls_reset_block();
    vtr_coop_reset();
    vtr_shadn_reset();
    vtr_wide_reset();
    vtr_prg_copy_load();
    if (!vtr_apply_extra_scanlines())
        fprintf(stderr, "[Mods] VTR extra CPU budget is unavailable for this cartridge\n");
}

// Sets the budget again from the current settings, so these and not the loaded state decide it. A
// refusal is returned to the driver.
bool vtr_on_state_loaded(void *) { return vtr_apply_extra_scanlines(); }

// The log is written last, so its line shows the frame after the upkeep above has run. A press
// that the current seat cannot use for cycling is dropped first.
void vtr_on_frame_end(void *) {
    if (!vtr_controls_can_cycle(vtr_coop_current_seat())) vtr_controls_drop_current_press();
    vtr_shadn_frame();
    vtr_coop_frame_end();
    vtr_charge_fx_frame();
    vtr_menu_frame_end();
    write_controls_log();
}

void vtr_register_state_command(void *) {
    cyc_qa_register_command("vtr_state", "VTR co-op state and local view selection", vtr_state_command);
}

// The flag makes repeated calls harmless: the initialiser at the end of the file calls this before
// main, and a later call would otherwise register everything twice.
void vtr_register_all() {
    static bool done = false;
    if (done) return;
    done = true;
    vtr_shadn_register();
    vtr_coop_register();
    vtr_wide_register();
    vtr_controls_register();
    mod_catalog_register_reset_ranked(vtr_plugins_reset, MOD_RESET_RANK_GAME);
    mod_catalog_register_trusted_plugin("voltan-rising-usa.weapons", weapons_plugin_start);
    mod_catalog_register_trusted_plugin("voltan-rising-usa.noflicker", noflicker_plugin_start);
    mod_catalog_register_trusted_plugin("vtr.shadon", shadon_plugin_start);
    mod_catalog_register_trusted_plugin("vtr.coop", coop_plugin_start);
    mod_catalog_register_trusted_plugin("vtr.widescreen", widescreen_plugin_start);
    mod_catalog_register_trusted_plugin("vtr.slowdown", slowdown_plugin_start);
}

void vtr_register_session_keys() {
    static bool done = false;
    if (done) return;
    done = true;
    nes_netplay_register_session_keys();
    nes_session_register_key("timing", vtr_session_timing_write, vtr_session_timing_apply, vtr_session_restore);
    nes_session_set_host_getter("timing", vtr_session_timing_write_local);
    nes_session_register_key("vw", vtr_session_vw_write, vtr_session_vw_apply, vtr_session_restore);
    nes_session_set_host_getter("vw", vtr_session_vw_write_local);
    nes_session_register_key("vtr", vtr_session_vtr_write, vtr_session_vtr_apply, vtr_session_restore);
    nes_session_set_host_getter("vtr", vtr_session_vtr_write_local);
    nes_session_register_key("sheet", vtr_session_sheet_write, vtr_session_sheet_apply, nullptr);
}

namespace {
// Files have no set order of their initialisers: this one runs both
// registrations in their order, from the file every program of the game
// links (the descriptor's).
const bool registered = (vtr_register_all(), vtr_register_session_keys(), true);
}  // namespace
