// Console presets and console-name matchers.
#include "launcher/core/kui_preset.h"

#include <cstdint>
#include <initializer_list>

#include "launcher/core/kui_host.h"
#include "launcher/core/kui_text.h"

namespace {

// Null-terminated alias lists.
bool matches(const char *name, const char *const *aliases) {
    for (; *aliases; ++aliases)
        if (kui_ascii_iequal(name, *aliases)) return true;
    return false;
}

const char *const psx_names[] = {"psx", "ps1", "playstation", nullptr};
const char *const snes_names[] = {"snes", "sfc", "supernintendo", nullptr};
const char *const gba_names[] = {"gba", "gameboyadvance", nullptr};
const char *const n64_names[] = {"n64", "nintendo64", nullptr};
const char *const nes_names[] = {"nes", "famicom", "nintendoentertainmentsystem", nullptr};
const char *const genesis_names[] = {"genesis", "megadrive", "md", "segagenesis", nullptr};
const char *const gbc_names[] = {"gbc", "gameboycolor", "cgb", nullptr};
const char *const gb_names[] = {"gb", "gameboy", "dmg", nullptr};
const char *const nds_names[] = {"nds", "nintendods", "ds", nullptr};
const char *const sms_names[] = {"smsgg", "sms", "gg", nullptr};
const char *const vb_names[] = {"vb", "virtualboy", nullptr};

// The DS keeps its stylus rows in the settings block; the description
// borrows these tables for the whole run.
const char *const nds_action_labels[16] = {"Virtual Stylus", "Virtual Stylus Tap"};
const int32_t nds_action_keys[16] = {43};  // Tab
const int32_t nds_action_pads[16] = {109, 1};

void offer_psx(kui_host_desc *d) {
    for (int32_t *flag : {&d->offers_pad_types, &d->pad_types_selectable, &d->offers_window_size,
                          &d->offers_renderer, &d->offers_supersampling, &d->offers_antialiasing,
                          &d->offers_texture_filter, &d->offers_screen_model, &d->offers_fmv_filter,
                          &d->offers_hq_spu, &d->offers_scanlines, &d->requires_bios, &d->deadzone_steps,
                          &d->offers_rewind, &d->offers_vsync})
        *flag = 1;
    d->aspect_mask = 0;
    d->offers_frame_interpolation = 0;
    d->offers_skip_fmv = 0;
}
void no_fields(kui_host_desc *) {}
void offer_gba(kui_host_desc *d) {
    d->max_players = 1;
    d->offers_screen_model = 1;
    d->requires_bios = 1;
}
void offer_n64(kui_host_desc *d) { d->offers_renderer = d->offers_supersampling = d->offers_antialiasing = 1; }
void offer_nes(kui_host_desc *d) { d->offers_integer_scaling = d->offers_hd_pack = d->offers_renderer = 1; }
void offer_genesis(kui_host_desc *d) { d->offers_pad_types = d->pad_types_selectable = 1; }
void game_boy(kui_host_desc *d) {
    d->max_players = 1;
    d->offers_screen_model = 1;
}
void offer_nds(kui_host_desc *d) {
    d->max_players = 1;
    d->offers_supersampling = d->offers_antialiasing = d->requires_bios = 1;
    d->offers_virtual_stylus = d->host_keeps_bindings = 1;
    d->host_action_count = 2;
    d->host_action_labels = nds_action_labels;
    d->host_action_default_keys = nds_action_keys;
    d->host_action_default_pads = nds_action_pads;
}

struct preset_row {
    const char *const *aliases;
    const char *console_id;
    const char *platform_name;
    const char *media_word;
    void (*apply)(kui_host_desc *);
};

// Tried in this order.
const preset_row presets[] = {
    {psx_names, "psx", "PLAYSTATION", "Disc", offer_psx},
    {snes_names, nullptr, "SUPER NINTENDO", "ROM", no_fields},
    {gba_names, "gba", "GAME BOY ADVANCE", "ROM", offer_gba},
    {n64_names, "n64", "NINTENDO 64", "ROM", offer_n64},
    {nes_names, "nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", offer_nes},
    {genesis_names, "genesis", "SEGA GENESIS", "ROM", offer_genesis},
    {gbc_names, "gbc", "GAME BOY COLOR", "ROM", game_boy},
    {gb_names, "gb", "GAME BOY", "ROM", game_boy},
    {nds_names, "nds", "NINTENDO DS", "ROM", offer_nds},
    {sms_names, nullptr, "MASTER SYSTEM", "ROM", no_fields},
    {vb_names, nullptr, "VIRTUAL BOY", "ROM", no_fields},
};

}  // namespace

int kui_console_preset(const char *name, kui_host_desc *desc) {
    if (!desc) return 0;
    desc->media_word = "ROM";
    for (const preset_row &row : presets) {
        if (!matches(name, row.aliases)) continue;
        desc->console_id = row.console_id;
        desc->platform_name = row.platform_name;
        desc->media_word = row.media_word;
        row.apply(desc);
        return 1;
    }
    desc->console_id = nullptr;
    return 0;
}

int kui_console_is_gb(const char *name) { return matches(name, gb_names); }
int kui_console_is_gbc(const char *name) { return matches(name, gbc_names); }
int kui_console_is_genesis(const char *name) { return matches(name, genesis_names); }
int kui_console_is_nds(const char *name) { return matches(name, nds_names); }
int kui_console_is_nes(const char *name) { return matches(name, nes_names); }
int kui_console_is_psx(const char *name) { return matches(name, psx_names); }
int kui_console_is_snes(const char *name) { return matches(name, snes_names); }
