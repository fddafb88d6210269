// The eleven console profiles and the choice of one from a description.
#include <initializer_list>

#include "launcher/core/kui_host.h"
#include "launcher/core/kui_profile.h"
#include "launcher/core/kui_text.h"

namespace {

#define KUI_COUNT(a) static_cast<int32_t>(sizeof(a) / sizeof((a)[0]))

constexpr int32_t rows(std::initializer_list<int> list) {
    int32_t mask = 0;
    for (int r : list) mask |= 1 << r;
    return mask;
}

const kui_button_row snes_buttons[] = {{"Up", 0, 0},    {"Down", 1, 0}, {"Left", 2, 0}, {"Right", 3, 0},
                                       {"A", 4, 0},     {"B", 5, 0},    {"X", 6, 0},    {"Y", 7, 0},
                                       {"L", 8, 0},     {"R", 9, 0},    {"Start", 10, 0}, {"Select", 11, 0}};
const kui_button_row psx_buttons[] = {
    {"Up", 0, 0},           {"Down", 1, 0},          {"Left", 2, 0},          {"Right", 3, 0},
    {"Triangle", 4, 0},     {"Circle", 5, 0},        {"Cross", 6, 0},         {"Square", 7, 0},
    {"L1", 8, 0},           {"L2", 9, 0},            {"R1", 10, 0},           {"R2", 11, 0},
    {"L3", 12, 0},          {"R3", 13, 0},           {"Start", 14, 0},        {"Select", 15, 0},
    {"L-Stick Up", 16, 0},  {"L-Stick Down", 17, 0}, {"L-Stick Left", 18, 0}, {"L-Stick Right", 19, 0},
    {"R-Stick Up", 20, 0},  {"R-Stick Down", 21, 0}, {"R-Stick Left", 22, 0}, {"R-Stick Right", 23, 0}};
const kui_button_row gba_buttons[] = {{"Up", 0, 0}, {"Down", 1, 0}, {"Left", 2, 0}, {"Right", 3, 0},
                                      {"A", 4, 0},  {"B", 5, 0},    {"L", 6, 0},    {"R", 7, 0},
                                      {"Start", 8, 0}, {"Select", 9, 0}};
const kui_button_row n64_buttons[] = {
    {"A", 0, 0},            {"B", 1, 0},             {"Z", 2, 0},          {"Start", 3, 0},
    {"D-Pad Up", 4, 0},     {"D-Pad Down", 5, 0},    {"D-Pad Left", 6, 0}, {"D-Pad Right", 7, 0},
    {"L", 8, 0},            {"R", 9, 0},             {"C-Up", 10, 0},      {"C-Down", 11, 0},
    {"C-Left", 12, 0},      {"C-Right", 13, 0},      {"Stick Up", 14, 0},  {"Stick Down", 15, 0},
    {"Stick Left", 16, 0},  {"Stick Right", 17, 0}};
const kui_button_row nes_buttons[] = {{"Up", 0, 0}, {"Down", 1, 0}, {"Left", 2, 0},  {"Right", 3, 0},
                                      {"A", 4, 0},  {"B", 5, 0},    {"Start", 6, 0}, {"Select", 7, 0}};
const kui_button_row genesis_buttons[] = {{"Up", 0, 0}, {"Down", 1, 0}, {"Left", 2, 0},  {"Right", 3, 0},
                                          {"A", 4, 0},  {"B", 5, 0},    {"C", 6, 0},     {"Start", 7, 0},
                                          {"X", 8, 0},  {"Y", 9, 0},    {"Z", 10, 0},    {"Mode", 11, 0}};
// The Game Boys share the NES's eight buttons.
const kui_button_row *const gb_buttons = nes_buttons;

const kui_pad_type_row genesis_pad_types[] = {{0, 0, "3-Button", 8, 0}, {1, 0, "6-Button", 12, 0}};

const char *const controller_sections[] = {"controller_config", nullptr};
const char *const dash_plain[] = {"game", "controller", nullptr};
const char *const dash_psx[] = {"game", "controller", "save", nullptr};
const char *const dash_n64[] = {"game", "controller", "tpak", nullptr};
const char *const dash_nds[] = {"game", "controller", "identity", nullptr};
const char *const set_video_audio[] = {"video", "audio", nullptr};
const char *const set_with_hotkeys[] = {"video", "audio", "hotkeys", nullptr};
const char *const set_psx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char *const set_gba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char *const set_nes[] = {"video", "audio", "system", nullptr};
const char *const set_nds[] = {"video", "audio", "input", nullptr};

const char *const gba_models[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
const char *const gb_models[] = {"DMG",           "Game Boy Pocket",  "Game Boy Light",
                                 "Black & White", "Amber (Phosphor)", "Super Game Boy",
                                 "Super Game Boy (No Border)"};

const char *const snes_patterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
const char *const psx_patterns[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
const char *const gba_patterns[] = {"*.gba", "*.agb", "*.bin"};
const char *const n64_patterns[] = {"*.z64", "*.n64", "*.v64"};
const char *const nes_patterns[] = {"*.nes"};
const char *const genesis_patterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char *const gb_patterns[] = {"*.gb", "*.gbc", "*.sgb"};
const char *const nds_patterns[] = {"*.nds", "*.srl"};

const char *const nes_renderers[] = {"Accelerated", "Software"};

// Fields left out are null or 0.
kui_console_profile make_profile(const char *id, const kui_button_row *buttons, int32_t button_count,
                                 const char *pad_image, int32_t max_players, int32_t key_slots,
                                 int32_t save_kind, int32_t save_slots, int32_t hotkey_mask,
                                 const char *const *dashboard, const char *const *settings) {
    kui_console_profile p{};
    p.id = id;
    p.buttons = buttons;
    p.button_count = button_count;
    p.pad_image = pad_image;
    p.max_players = max_players;
    p.key_slots = key_slots;
    p.save_kind = save_kind;
    p.save_slot_count = save_slots;
    p.hotkey_mask = hotkey_mask;
    p.dashboard_sections = dashboard;
    p.settings_sections = settings;
    p.controller_sections = controller_sections;
    return p;
}

kui_console_profile with_patterns(kui_console_profile p, const char *const *patterns, int32_t count,
                                  const char *label) {
    p.game_patterns = patterns;
    p.game_pattern_count = count;
    p.game_filter_label = label;
    return p;
}

// Grid orders, column by column: the d-pad, the face buttons, the rest.
const int32_t snes_layout[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const int32_t n64_layout[18] = {4, 5, 6, 7, 0, 1, 14, 15, 16, 17, 2, 3, 10, 11, 12, 13, 8, 9};

const kui_console_profile snes = [] {
    kui_console_profile p = with_patterns(
        make_profile("snes", snes_buttons, 12, "pad.tga", 2, 1, 1, 1, rows({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15}),
                     dash_plain, set_with_hotkeys),
        snes_patterns, KUI_COUNT(snes_patterns), "SNES ROM (.sfc .smc .fig .swc)");
    p.pad_bindings_in_grid = 1;
    p.button_layout = snes_layout;
    p.button_layout_columns = 3;
    p.button_layout_rows = 4;
    return p;
}();

const kui_console_profile psx = [] {
    kui_console_profile p = with_patterns(
        make_profile("psx", psx_buttons, 24, "pad.tga", 8, 2, 2, 2, rows({0, 4, 7, 8, 9, 14, 15, 17}), dash_psx,
                     set_psx),
        psx_patterns, KUI_COUNT(psx_patterns), "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)");
    p.analog_pad_image = "pad_analog.tga";
    p.requires_verified_media = 1;
    p.brand_image = "brand_psx.tga";
    return p;
}();

const kui_console_profile gba = [] {
    kui_console_profile p = with_patterns(
        make_profile("gba", gba_buttons, 10, "pad_gba.tga", 1, 0, 1, 1, rows({0, 2, 4, 5, 6, 7, 8, 9}), dash_plain,
                     set_gba),
        gba_patterns, KUI_COUNT(gba_patterns), "Game Boy Advance ROM (.gba)");
    p.screen_models = gba_models;
    p.screen_model_count = KUI_COUNT(gba_models);
    return p;
}();

const kui_console_profile n64 = [] {
    kui_console_profile p =
        with_patterns(make_profile("n64", n64_buttons, 18, "pad_n64.tga", 4, 1, 1, 1, 0, dash_n64, set_video_audio),
                      n64_patterns, KUI_COUNT(n64_patterns), "N64 ROM (.z64 .n64 .v64)");
    p.ignore_host_pak_count = 1;
    p.pad_bindings_in_grid = 1;
    p.button_layout = n64_layout;
    p.button_layout_columns = 3;
    p.button_layout_rows = 6;
    p.brand_image = "";
    p.header_image = "wordmark_n64.tga";
    return p;
}();

const kui_console_profile nes = [] {
    kui_console_profile p =
        with_patterns(make_profile("nes", nes_buttons, 8, "pad_nes.tga", 4, 0, 1, 1, 0, dash_plain, set_nes),
                      nes_patterns, KUI_COUNT(nes_patterns), "NES ROM (.nes)");
    p.renderer_names = nes_renderers;
    p.fixed_sample_rate = 1;
    p.brand_image = "brand_nes.tga";
    p.picture_width = 256;
    p.picture_height = 240;
    return p;
}();

const kui_console_profile genesis = [] {
    kui_console_profile p = with_patterns(
        make_profile("genesis", genesis_buttons, 12, "pad_genesis.tga", 4, 1, 1, 1, 0, dash_plain, set_video_audio),
        genesis_patterns, KUI_COUNT(genesis_patterns), "Sega Genesis ROM (.bin/.md/.gen/.smd)");
    p.pad_types = genesis_pad_types;
    p.pad_type_count = KUI_COUNT(genesis_pad_types);
    p.uses_profile_count = 1;
    p.pad_bindings_in_grid = 1;
    p.brand_image = "brand_genesis.tga";
    return p;
}();

kui_console_profile game_boy(const char *id, const char *pad, const char *label, const char *brand) {
    kui_console_profile p = with_patterns(
        make_profile(id, gb_buttons, 8, pad, 1, 2, 1, 1, 0, dash_plain, set_video_audio), gb_patterns,
        KUI_COUNT(gb_patterns), label);
    p.screen_models = gb_models;
    p.screen_model_count = KUI_COUNT(gb_models);
    p.brand_image = brand;
    return p;
}

const kui_console_profile gb = game_boy("gb", "pad_gb.tga", "Game Boy ROM (.gb/.gbc)", "brand_gb.tga");
const kui_console_profile gbc = game_boy("gbc", "pad_gbc.tga", "Game Boy Color ROM (.gbc/.gb)", "brand_gbc.tga");

const kui_console_profile nds = [] {
    kui_console_profile p =
        with_patterns(make_profile("nds", snes_buttons, 12, "pad_nds.tga", 1, 0, 0, 0, 0, dash_nds, set_nds),
                      nds_patterns, KUI_COUNT(nds_patterns), "Nintendo DS ROM (.nds .srl)");
    p.fixed_sample_rate = 1;
    p.brand_image = "brand_nds.tga";
    return p;
}();

const int32_t rows_0_10 = rows({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
const kui_console_profile smsgg =
    make_profile("smsgg", snes_buttons, 12, "pad.tga", 2, 0, 0, 0, rows_0_10, dash_plain, set_with_hotkeys);
const kui_console_profile vb =
    make_profile("vb", snes_buttons, 12, "pad.tga", 2, 0, 0, 0, rows_0_10, dash_plain, set_with_hotkeys);

// Platform names in the order they are tried; the first equal one decides.
struct platform_row {
    const char *name;
    const kui_console_profile *profile;
};
const platform_row platform_names[] = {
    {"PLAYSTATION", &psx},
    {"SUPER NINTENDO", &snes},
    {"NINTENDO 64", &n64},
    {"SEGA GENESIS", &genesis},
    {"GENESIS", &genesis},
    {"GAME BOY ADVANCE", &gba},
    {"NINTENDO ENTERTAINMENT SYSTEM", &nes},
    {"NINTENDO", &nes},
    {"FAMICOM", &nes},
    {"FAMICOM DISK SYSTEM", &nes},
    {"GAME BOY COLOR", &gbc},
    {"GAME BOY", &gb},
    {"NINTENDO DS", &nds},
    {"MASTER SYSTEM", &smsgg},
    {"VIRTUAL BOY", &vb},
};

}  // namespace

const kui_console_profile *const kui_console_profiles[11] = {&snes, &psx, &gba, &n64, &nes, &genesis,
                                                             &gb,   &gbc, &nds, &smsgg, &vb};

const kui_console_profile *kui_find_console_profile(const kui_host_desc *desc) {
    if (!desc) return &snes;
    if (desc->platform_name && desc->platform_name[0]) {
        for (const platform_row &row : platform_names)
            if (kui_ascii_iequal(desc->platform_name, row.name)) return row.profile;
    }
    // A host that offers what only a disc console offers is taken for one.
    if (desc->offers_pad_types || desc->offers_window_size || desc->offers_renderer || desc->requires_bios ||
        desc->offers_supersampling)
        return &psx;
    return &snes;
}

#undef KUI_COUNT
