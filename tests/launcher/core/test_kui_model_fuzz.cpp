// Random settings blocks and random descriptions through start-up, then
// random operation sequences: every index stays in its list, every text
// stays terminated, and a second start over the stored block changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_preset.h"

namespace {

using rng_t = std::mt19937;

kui_model first, second;

const char *const words[20] = {"OpenGL", "Vulkan", "", "a", "OpenGL ES", "b", "c", "d", "e", "f",
                               "g",      "h",      "i", "j", "k",         "l", "m", "n", "o", "p"};
const char *const platforms[] = {nullptr, "", "PLAYSTATION", "nintendo", "Genesis", "GAME BOY", "NINTENDO 64",
                                 "xyz",   "NINTENDO DS", "SUPER NINTENDO"};
const int32_t default_codes[16] = {43, 0, 7, 0, 1, 2, 3, 0, 0, 9, 0, 0, 0, 0, 0, 5};

int pick(rng_t &rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

struct fake_netplay {
    static const char *name(kest_user) { return "Fuzzy Player With A Rather Long Name That Goes On And On And On"; }
    static int yes(kest_user) { return 1; }
    static int delay(kest_user) { return 0; }
};

kui_host_desc random_desc(rng_t &rng, kest_netplay_ops &ops, kui_disc_row *discs) {
    kui_host_desc d{};
    const char *console = words[pick(rng, 0, 19)];
    const char *presets[] = {"psx", "nes", "genesis", "n64", "gb", "nds", "snes", "vb", console};
    kui_console_preset(presets[pick(rng, 0, 8)], &d);
    if (pick(rng, 0, 3) == 0) d.platform_name = platforms[pick(rng, 0, 9)];
    // Every 32-bit flag of the description, set or not at random.
    for (int32_t *f : {&d.offers_msu1, &d.offers_pad_types, &d.pad_types_selectable, &d.offers_window_size,
                       &d.offers_renderer, &d.offers_supersampling, &d.offers_texture_filter,
                       &d.offers_screen_model, &d.requires_bios, &d.deadzone_steps, &d.offers_mouse,
                       &d.offers_motion, &d.offers_scaling_filter, &d.offers_frame_blending, &d.offers_run_ahead,
                       &d.offers_vsync, &d.offers_fmv_filter, &d.offers_rewind, &d.offers_rom_patch,
                       &d.aspect_locked_fullscreen, &d.netplay_enabled, &d.return_to_room, &d.generate_mode,
                       &d.toolchain_step, &d.offers_scanlines, &d.offers_shader_presets, &d.offers_virtual_stylus,
                       &d.offers_solar_sensor, &d.host_keeps_bindings})
        if (pick(rng, 0, 2) == 0) *f = pick(rng, -1, 2);
    d.max_players = pick(rng, -3, 12);
    d.fixed_pad_type = pick(rng, -2, 5);
    d.aspect_mask = static_cast<uint32_t>(pick(rng, 0, 7));
    d.pak_slot_count = pick(rng, -1, 6);
    d.host_action_count = pick(rng, -2, 20);
    d.fast_forward_min = pick(rng, -1, 5);
    d.fast_forward_max = pick(rng, -1, 9);
    auto list = [&](const char *const *&l, int32_t &count) {
        l = pick(rng, 0, 3) ? words : nullptr;
        count = pick(rng, -2, 20);
    };
    list(d.languages, d.language_count);
    list(d.aspect_names, d.aspect_name_count);
    list(d.screen_layout_names, d.screen_layout_count);
    list(d.netplay_views, d.netplay_view_count);
    list(d.renderer_labels, d.renderer_label_count);
    d.renderer_names = pick(rng, 0, 1) ? words : nullptr;
    if (pick(rng, 0, 1)) {
        d.host_action_default_keys = default_codes;
        d.host_action_default_pads = default_codes;
    }
    for (int i = 0; i < 10; ++i) discs[i] = {pick(rng, -1, 3), "Disc", pick(rng, 0, 4) ? "disc.cue" : ""};
    d.disc_set = pick(rng, 0, 1) ? discs : nullptr;
    d.disc_count = pick(rng, -1, 10);
    ops = kest_netplay_ops{};
    if (pick(rng, 0, 1)) ops.get_display_name = fake_netplay::name;
    if (pick(rng, 0, 1)) ops.in_room = fake_netplay::yes;
    if (pick(rng, 0, 1)) ops.get_input_delay = fake_netplay::delay;
    d.netplay = pick(rng, 0, 2) ? &ops : nullptr;
    d.room_address = pick(rng, 0, 1) ? "127.0.0.1:7777" : nullptr;
    return d;
}

void random_block(rng_t &rng, kui_settings &s) {
    auto *bytes = reinterpret_cast<uint8_t *>(&s);
    for (size_t i = 0; i < sizeof s; ++i) bytes[i] = static_cast<uint8_t>(rng());
    // Small numbers now and then, so that the lists are hit as well as missed.
    for (size_t i = 0; i < kui_settings_field_count; ++i) {
        const kui_field &f = kui_settings_fields[i];
        if (f.kind != KUI_FIELD_I32 || pick(rng, 0, 1)) continue;
        const int32_t near[] = {-1, 0, 1, 2, 3, 4, 5, 8, 15, 30, 50, 90, 100, 960, 1280, 32000};
        for (uint32_t k = 0; k < f.count; ++k) {
            int32_t v = near[pick(rng, 0, 15)];
            memcpy(bytes + f.offset + k * 4, &v, 4);
        }
    }
}

bool in(int32_t v, std::initializer_list<int32_t> list) {
    for (int32_t x : list)
        if (x == v) return true;
    return false;
}

// What start-up promises and no operation breaks.
void check_invariants(const kui_model &m, const std::string &where) {
    SCOPED_TRACE(where);
    const kui_settings &s = m.settings;
    const auto *base = reinterpret_cast<const unsigned char *>(&s);
    for (size_t i = 0; i < kui_settings_field_count; ++i) {
        const kui_field &f = kui_settings_fields[i];
        if (f.kind != KUI_FIELD_TEXT) continue;
        for (uint32_t k = 0; k < f.count; ++k)
            ASSERT_NE(memchr(base + f.offset + k * f.width, 0, f.width), nullptr) << f.name;
    }
    ASSERT_EQ(s.pad0[0] | s.pad0[1], 0);
    ASSERT_NE(m.profile, nullptr);
    ASSERT_TRUE(m.desc.max_players >= 1 && m.desc.max_players <= 8);
    ASSERT_TRUE(m.host_max_players >= 2 && m.host_max_players <= 8);
    ASSERT_TRUE(m.desc.disc_count >= 0 && m.desc.disc_count <= 8);
    ASSERT_TRUE(m.desc.disc_count ? m.disc_index >= 0 && m.disc_index < m.desc.disc_count : m.disc_index == -1);
    ASSERT_TRUE(s.netplay_view >= 0 && (s.netplay_view < m.desc.netplay_view_count || s.netplay_view == 0));
    ASSERT_TRUE(in(s.rewind_depth, {50, 100, 150, 200})) << s.rewind_depth;
    ASSERT_TRUE(in(s.rewind_interval, {1, 4, 8, 12, 15, 30})) << s.rewind_interval;
    ASSERT_TRUE(in(s.presentation_target, {0, 90, 120, 144, 165, 240}));
    ASSERT_TRUE(s.fast_forward_speed >= m.desc.fast_forward_min && s.fast_forward_speed <= m.desc.fast_forward_max);
    ASSERT_TRUE(m.desc.language_count > 0 ? s.language >= 0 && s.language < m.desc.language_count : s.language == 0);
    ASSERT_TRUE(m.desc.screen_layout_count > 0 ? s.screen_layout >= 0 && s.screen_layout < m.desc.screen_layout_count
                                          : s.screen_layout == 0);
    if (m.desc.aspect_name_count > 0) {
        ASSERT_TRUE(s.aspect >= 0 && s.aspect < m.desc.aspect_name_count);
    } else if (m.desc.aspect_mask) {
        ASSERT_TRUE(s.aspect == 0 || (s.aspect > 0 && s.aspect <= 2 && (m.desc.aspect_mask & (1u << s.aspect))));
    }
    ASSERT_TRUE(!m.desc.offers_window_size || (in(s.window_width, {960, 1280, 1600, 1920})));
    ASSERT_TRUE(!m.desc.offers_supersampling || (s.supersampling >= 1 && s.supersampling <= 4));
    ASSERT_TRUE(!m.desc.offers_screen_model || (s.screen_model >= 0 && s.screen_model < kui_screen_model_count(&m)));
    ASSERT_TRUE(!m.desc.offers_texture_filter || (s.texture_filter == 0 || s.texture_filter == 1));
    ASSERT_TRUE(!m.desc.offers_fmv_filter || (s.fmv_filter >= 1 && s.fmv_filter <= 4));
    ASSERT_TRUE(!m.desc.offers_vsync || (s.vsync >= 1 && s.vsync <= 3));
    ASSERT_TRUE(!m.desc.offers_run_ahead || (s.run_ahead >= 0 && s.run_ahead <= 4));
    ASSERT_TRUE(!m.desc.offers_renderer || (s.renderer >= 0 && s.renderer < kui_renderer_count(&m)));
    ASSERT_TRUE(!m.desc.offers_mouse || (s.mouse_sensitivity >= 0.01f && s.mouse_sensitivity <= 0.5f));
    ASSERT_TRUE(!m.desc.offers_motion || (s.gyro_sensitivity >= 0.25f && s.gyro_sensitivity <= 4.0f));
    ASSERT_TRUE(!m.profile->uses_profile_count || (s.profile_count >= 1 && s.profile_count <= 16));
    ASSERT_TRUE(m.desc.host_action_count >= 0 && m.desc.host_action_count <= 16);
    ASSERT_TRUE(m.view >= 0 && m.view <= 9);
    ASSERT_TRUE(kui_pak_slot_count(&m) >= 0 && kui_pak_slot_count(&m) <= 4);
    // Labels are always texts.
    for (const char *(*label)(const kui_model *) :
         {kui_aspect_label, kui_window_size_label, kui_screen_model_label, kui_screen_layout_label,
          kui_language_label, kui_renderer_label, kui_supersampling_label})
        ASSERT_NE(label(&m), nullptr);
}

using op_fn = std::function<void(kui_model *, rng_t &)>;

std::vector<op_fn> operations() {
    std::vector<op_fn> ops;
    for (void (*op)(kui_model *) :
         {kui_cycle_antialiasing, kui_cycle_supersampling, kui_cycle_window_size, kui_cycle_presentation_target,
          kui_cycle_sample_rate, kui_cycle_rewind_depth, kui_cycle_rewind_interval, kui_cycle_fmv_filter,
          kui_cycle_scaling_filter, kui_cycle_screen_model, kui_cycle_screen_layout, kui_cycle_language,
          kui_cycle_aspect, kui_toggle_frame_interpolation, kui_toggle_texture_filter, kui_toggle_frame_blending,
          kui_toggle_hd_pack, kui_toggle_rewind, kui_toggle_linear_filter, kui_toggle_scanlines, kui_toggle_vsync,
          kui_toggle_virtual_stylus, kui_clear_shader_preset, kui_sync_renderer_name, kui_open_restore_defaults,
          kui_restore_defaults, kui_toggle_skip_launcher, kui_confirm_skip_launcher})
        ops.push_back([op](kui_model *m, rng_t &) { op(m); });
    for (void (*op)(kui_model *, int) :
         {kui_set_window_scale, kui_set_fullscreen, kui_set_vsync_mode, kui_set_run_ahead, kui_set_scanline_strength,
          kui_set_renderer, kui_adjust_volume, kui_set_solar_mode, kui_set_solar_level, kui_set_solar_full_sun,
          kui_set_view, kui_tpak_inspect, kui_memcard_inspect})
        ops.push_back([op](kui_model *m, rng_t &rng) {
            const int values[] = {INT32_MIN, -5, -1, 0, 1, 2, 3, 4, 5, 9, 100, 1000, INT32_MAX};
            op(m, values[pick(rng, 0, 12)]);
        });
    ops.push_back([](kui_model *m, rng_t &rng) { kui_set_gyro_sensitivity(m, pick(rng, -100, 100) / 10.0f); });
    ops.push_back([](kui_model *m, rng_t &rng) {
        std::string text(static_cast<size_t>(pick(rng, 0, 700)), static_cast<char>(pick(rng, 1, 127)));
        void (*setters[])(kui_model *, const char *) = {kui_set_shader_preset, kui_set_hd_pack_dir, kui_set_msu1_dir,
                                                       kui_set_audio_device, kui_set_solar_postal_code,
                                                       kui_set_solar_country};
        setters[pick(rng, 0, 5)](m, text.c_str());
    });
    return ops;
}

TEST(KuiModelFuzz, RandomBlocksDescriptionsAndOperations) {
    rng_t rng(0x55u);
    const std::vector<op_fn> ops = operations();
    static kui_settings block, stored, defaults;
    kest_netplay_ops netplay{};
    kui_disc_row discs[10];
    for (int round = 0; round < 1500; ++round) {
        kui_host_desc desc = random_desc(rng, netplay, discs);
        // The host's defaults are its own sane values: those of a start over
        // some other block.
        if (pick(rng, 0, 2) == 0) {
            random_block(rng, block);
            kui_launcher_init(&second, &block, &desc, nullptr);
            defaults = second.settings;
            desc.default_settings = &defaults;
        }
        random_block(rng, block);
        kui_launcher_init(&first, &block, &desc, nullptr);
        check_invariants(first, "round " + std::to_string(round) + " init");
        if (HasFatalFailure()) return;

        kui_launcher_store_settings(&first, &stored);
        kui_launcher_init(&second, &stored, &desc, nullptr);
        ASSERT_EQ(memcmp(&second.settings, &stored, sizeof stored), 0) << "round " << round;

        for (int step = 0; step < 40; ++step) {
            size_t which = static_cast<size_t>(pick(rng, 0, static_cast<int>(ops.size()) - 1));
            ops[which](&first, rng);
            check_invariants(first, "round " + std::to_string(round) + " op " + std::to_string(which));
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
