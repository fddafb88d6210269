// The game-module host: fetches the game module's descriptor once and
// forwards the per-frame calls, keeps the game's command-line options, and
// opens the mod catalog of this game. A null slot means the game offers
// nothing there.
#include "driver/game_module.h"

#include <cstdlib>
#include <cstring>

#include "driver/build_info.h"
#include "driver/diagnostics.h"
#include "driver/hooks.h"
#include "driver/modcall.h"
#include "driver/presentation.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "mods/mod_api.h"
#include "net/session/netplay.h"

// Every forwarding call asks for the cached descriptor and checks the slot it needs, so a program
// without a game module still runs and gets defaults. Options go through two stages: the command
// line collects them into a list, and a later pass hands them to the module in the order given,
// once the hook table is built. The mod catalog has to be open before the plug-in start commits a
// selection; without a catalog that start succeeds and commits nothing. Pad and extra-input
// records are plain globals shared with the rest of the program.
uint8_t game_module_pad_record[4];
uint32_t game_module_extra_inputs[4];
// Goes up after the plug-ins were started from a committed selection, and on every reported mod
// change, even with no catalog open.
uint32_t game_module_mods_generation;

namespace {

const char *const game_id = "voltan-rising-usa";

struct taken_option {
    // Both pointers are borrowed, from the module's option table and from argv, so those must stay
    // valid until the options are applied and written out.
    const char *name;
    const char *value;  // null for options without a value
    uint64_t takes_value;
};
taken_option *taken = nullptr;
size_t taken_count = 0, taken_capacity = 0;
bool catalog_open = false;

const game_module_descriptor *desc() { return game_module_descriptor_get(); }

}  // namespace

// The replay recorder's: recording may depend on the mods that run.
void cyc_replay_apply_policy();

const game_module_descriptor *game_module_descriptor_get() {
    static bool fetched = false;
    static const game_module_descriptor *cached = nullptr;
    // A separate flag, not a null test, marks the fetch as done, so a null answer is remembered
    // too and the module is not asked again.
    if (!fetched) {
        cached = vtr_get_game_module();
        fetched = true;
    }
    return cached;
}

uint32_t game_module_audio_rate(int default_rate) {
    const game_module_descriptor *d = desc();
    // A rate of 0 in the descriptor means the module has no preference, and the caller's default
    // is used.
    return d && d->audio_rate ? d->audio_rate : (uint32_t)default_rate;
}

void game_module_audio_samples(const int16_t *samples, uint32_t count) {
    const game_module_descriptor *d = desc();
    if (d && d->audio_samples) d->audio_samples(d->user_data, samples, count);
}

void game_module_frame_begin() {
    const game_module_descriptor *d = desc();
    if (d && d->frame_begin) d->frame_begin(d->user_data);
}

void game_module_window_event(const void *event, int player) {
    const game_module_descriptor *d = desc();
    if (d && d->window_event) d->window_event(d->user_data, event, player);
}

void game_module_frame_end() {
    // The registers are read before the module's frame end runs, so the heartbeat reports the PC
    // as the frame left it.
    if (diagnostics_is_open()) {
        cyc_mod_regs regs;
        cyc_mod_get_regs(&regs);
        diagnostics_heartbeat(cyc_frame_count, cyc_machine_cycles(), regs.pc);
    }
    cyc_presentation_touch();
    const game_module_descriptor *d = desc();
    if (d && d->frame_end) d->frame_end(d->user_data);
    // Isolated calls of the game module's frame-end work count in this frame.
    cyc_mod_flush_call_stats();
}

void game_module_set_pads(const uint8_t *bytes, uint32_t n) {
    // Clearing first makes ports that were not supplied read as 0: with n = 2, ports 3 and 4 are
    // 0. Null bytes clear all four.
    memset(game_module_pad_record, 0, sizeof game_module_pad_record);
    if (bytes) memcpy(game_module_pad_record, bytes, n < 4 ? n : 4);
}

void game_module_set_extra_inputs(const uint32_t *words, uint32_t n) {
    memset(game_module_extra_inputs, 0, sizeof game_module_extra_inputs);
    if (words) memcpy(game_module_extra_inputs, words, (n < 4 ? n : 4) * sizeof *words);
}

// The module may rewrite pads in place, so the copy has to be taken before the call. Only ports 1
// and 2 are recorded here; entries 3 and 4 keep their values.
void game_module_input(uint8_t pads[2]) {
    // The record keeps the raw bytes: replays reproduce the rewrite by
    // running the game module again.
    game_module_pad_record[0] = pads[0];
    game_module_pad_record[1] = pads[1];
    const game_module_descriptor *d = desc();
    if (d && d->input) d->input(d->user_data, pads);
}

uint32_t game_module_extra_input(int player) {
    // Players count from 1, so player 2 reads word 1; numbers outside 1 to 4 give 0.
    return player >= 1 && player <= 4 ? game_module_extra_inputs[player - 1] : 0;
}

void game_module_after_state_load() {
    const game_module_descriptor *d = desc();
    if (d && d->state_loaded) d->state_loaded(d->user_data);
    cyc_presentation_touch();
}

void game_module_print_options(FILE *stream) {
    const game_module_descriptor *d = desc();
    if (!d || !d->options || d->option_count == 0) return;
    fprintf(stream, "       game options:\n");
    for (uint64_t i = 0; i < d->option_count; i++) {
        const game_module_option &o = d->options[i];
        fprintf(stream, "         %s%s  %s\n", o.name, (o.takes_value & 0xFF) ? " VALUE" : "",
                o.help ? o.help : "");
    }
}

// True means the argument was one of the game's, even when it could not be taken, so the caller
// must also look at *failed. On a match with a value, *index ends on that value; otherwise it does
// not move.
bool game_module_take_option(int argc, char **argv, int *index, bool *failed) {
    *failed = false;
    const game_module_descriptor *d = desc();
    if (!d || !d->options) return false;
    const char *arg = argv[*index];
    for (uint64_t i = 0; i < d->option_count; i++) {
        const game_module_option &o = d->options[i];
        if (strcmp(arg, o.name) != 0) continue;
        const char *value = nullptr;
        // Only the low byte decides whether a value follows: 0x101 takes one and names a file,
        // while 0x100 alone takes none.
        if (o.takes_value & 0xFF) {
            if (*index + 1 >= argc) {
                *failed = true;
                return true;
            }
            value = argv[++*index];
        }
        if (taken_count == taken_capacity) {
            // Capacity goes 16, 32, 64 and so on. The old list is replaced only once realloc
            // succeeds, so a failure leaves the options taken so far intact.
            size_t cap = taken_capacity ? taken_capacity * 2 : 16;
            auto *grown = (taken_option *)realloc(taken, cap * sizeof *taken);
            if (!grown) {
                *failed = true;
                return true;
            }
            taken = grown;
            taken_capacity = cap;
        }
        taken[taken_count++] = {o.name, value, o.takes_value};
        return true;
    }
    return false;
}

bool game_module_apply_options() {
    // Plug-ins are bound to their sites first, so a bad registration stops the start before any
    // option reaches the module.
    if (!cyc_hooks_build()) {
        fprintf(stderr, "[cyc hooks] a mod plugin is registered for a hook site this program does not declare; fix "
                        "game.toml [[mod_function_hook]] or the plugin\n");
        return false;
    }
    const game_module_descriptor *d = desc();
    for (size_t i = 0; i < taken_count; i++) {
        const taken_option &t = taken[i];
        // The first refusal ends the pass: earlier options stay applied, later ones are not tried
        // and options_applied is not called.
        if (!d || !d->apply_option || !d->apply_option(d->user_data, t.name, t.value)) {
            fprintf(stderr, "%s: invalid value%s%s\n", t.name, t.value ? " " : "", t.value ? t.value : "");
            return false;
        }
    }
    if (d && d->options_applied) d->options_applied(d->user_data);
    cyc_presentation_touch();
    return true;
}

size_t game_module_option_lines(char *buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = 0;
    size_t used = 0;
    for (size_t i = 0; i < taken_count; i++) {
        const taken_option &t = taken[i];
        if (t.takes_value & GAME_MODULE_OPTION_NAMES_FILE) continue;
        const int n = snprintf(buffer + used, size - used, "OPTION %s%s%s\n", t.name, t.value ? " " : "",
                               t.value ? t.value : "");
        // A line that does not fit is taken back whole.
        if (n < 0 || (size_t)n >= size - used) {
            buffer[used] = 0;
            break;
        }
        used += (size_t)n;
    }
    return used;
}

bool game_module_open_catalog(const char *mods_root, char *message, size_t size) {
    // No folder counts as success; the catalog stays closed and its operations stay null.
    if (!mods_root) return true;
    if (!mod_catalog_open(mods_root, game_id, cyc_build_image_crc)) {
        snprintf(message, size, "cannot read the mod catalog %s: %s", mods_root, mod_catalog_last_error());
        return false;
    }
    catalog_open = true;
    diagnostics_apply_switch();
    diagnostics_log("mod catalog ready game=%s target_crc32=%s", game_id, cyc_build_image_crc);
    return true;
}

bool game_module_catalog_is_open() { return catalog_open; }

const kui_mods_provider *game_module_catalog_ops() { return catalog_open ? mod_catalog_get_ops() : nullptr; }

bool game_module_start_plugins(const char *rom_path, char *message, size_t size) {
    diagnostics_apply_switch();
    diagnostics_log("starting selected mod plugins");
    if (!catalog_open) return true;
    // An online match always runs with an empty selection.
    nes_netplay_settings net;
    nes_netplay_settings_default(&net);
    // The environment is read over the defaults, so net.enabled has a defined value when nothing
    // is set.
    nes_netplay_settings_from_env(&net);
    // Either a waiting launch or enabled netplay settings is enough to commit the empty selection.
    int ok = nes_netplay_has_launch() || net.enabled ? mod_catalog_commit_vanilla(rom_path)
                                                     : mod_catalog_commit_selection(rom_path);
    if (!ok) {
        snprintf(message, size, "mods: %s", mod_catalog_last_error());
        return false;
    }
    // The order matters: the selection is committed before its plug-ins start, and the replay
    // policy is applied after them because it may depend on which mods run.
    mod_catalog_start_plugins();
    cyc_replay_apply_policy();
    game_module_mods_generation++;
    return true;
}

void game_module_mods_changed() {
    diagnostics_apply_switch();
    // Nothing is committed here; the plug-ins start from whatever selection the catalog already
    // holds.
    if (catalog_open) mod_catalog_start_plugins();
    cyc_replay_apply_policy();
    game_module_mods_generation++;
}
