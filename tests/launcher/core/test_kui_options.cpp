// Option operations on the settings block: cyclers, setters, toggles,
// labels, Restore Defaults and the skip-launcher confirmation.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_preset.h"

namespace {

// These tests store values straight into the settings of one shared kui_model, call a single
// operation and read the field or its label back. Each test that needs a model starts with
// offering_all(), which runs kui_launcher_init on that same global again, so the reference it
// returns always names the one object. Values outside an option's list are used on purpose,
// because cyclers, setters and labels must all cope with them. Tables of function pointers carry
// the repetitive cases, and the last part checks null models and the copying of the settings
// block.
kui_model model;

// A model whose host offers every gated option.
kui_model &offering_all() {
    // The preset receives the address of the whole descriptor, so the flags are set after it and
    // hold whatever it wrote.
    kui_host_desc d{};
    kui_console_preset("psx", &d);
    d.offers_rewind = d.offers_fmv_filter = d.offers_scaling_filter = d.offers_vsync = 1;
    d.offers_run_ahead = d.offers_scanlines = d.offers_motion = d.offers_solar_sensor = 1;
    d.offers_shader_presets = d.offers_virtual_stylus = d.offers_hd_pack = d.offers_msu1 = 1;
    // Bits 1 and 2 stand for 16:9 and 21:9. Aspect 0 needs no bit here: the cycle runs 0 -> 1 -> 2
    // -> 0.
    d.aspect_mask = 6;
    kui_launcher_init(&model, nullptr, &d, nullptr);
    return model;
}

// An unlisted value doesn't move to the nearest larger entry. Several cyclers treat it as the
// entry its label shows: depth 75 reads "50" and so steps to 100, interval 2 reads "15" and steps
// to 30. Others limit it first: supersampling 5 counts as 4 and wraps to 1, while 0 counts as 1
// and steps to 2.
TEST(KuiCyclers, EachFromAValueOutsideItsList) {
    struct row {
        const char *name;
        void (*cycle)(kui_model *);
        // A pointer to member lets one loop write and check a different field for each row; it
        // fits int32_t fields only.
        int32_t kui_settings::*field;
        int32_t from, to;
    } rows[] = {
        {"antialiasing", kui_cycle_antialiasing, &kui_settings::antialiasing, 1, 0},
        {"antialiasing wraps", kui_cycle_antialiasing, &kui_settings::antialiasing, 8, 0},
        {"supersampling low", kui_cycle_supersampling, &kui_settings::supersampling, 0, 2},
        {"supersampling high", kui_cycle_supersampling, &kui_settings::supersampling, 5, 1},
        {"supersampling wraps", kui_cycle_supersampling, &kui_settings::supersampling, 4, 1},
        {"window", kui_cycle_window_size, &kui_settings::window_width, 1366, 1280},
        {"window wraps", kui_cycle_window_size, &kui_settings::window_width, 1920, 960},
        {"target", kui_cycle_presentation_target, &kui_settings::presentation_target, 60, 90},
        {"rate", kui_cycle_sample_rate, &kui_settings::sample_rate, 22050, 32000},
        {"rate wraps", kui_cycle_sample_rate, &kui_settings::sample_rate, 48000, 32040},
        {"depth", kui_cycle_rewind_depth, &kui_settings::rewind_depth, 75, 100},
        {"interval", kui_cycle_rewind_interval, &kui_settings::rewind_interval, 2, 30},
        {"interval 15", kui_cycle_rewind_interval, &kui_settings::rewind_interval, 15, 30},
        {"fmv", kui_cycle_fmv_filter, &kui_settings::fmv_filter, 9, 1},
        {"screen model negative", kui_cycle_screen_model, &kui_settings::screen_model, -5, 1},
        {"screen model wraps", kui_cycle_screen_model, &kui_settings::screen_model, 3, 0},
        {"aspect from 0 with 16:9 and 21:9", kui_cycle_aspect, &kui_settings::aspect, 0, 1},
        {"aspect wraps", kui_cycle_aspect, &kui_settings::aspect, 2, 0},
        {"aspect above the list", kui_cycle_aspect, &kui_settings::aspect, 9, 0},
    };
    for (const row &r : rows) {
        // The model is initialised again for each row, so that a row doesn't depend on the ones
        // before it.
        kui_model &m = offering_all();
        m.settings.*r.field = r.from;
        r.cycle(&m);
        EXPECT_EQ(m.settings.*r.field, r.to) << r.name;
    }
}

TEST(KuiCyclers, ScalingFilterAndTheIntervalQuirk) {
    kui_model &m = offering_all();
    const char *seen[4];
    for (const char *&label : seen) {
        // The label is taken before the step, so seen[0] is the starting value and seen[3] shows
        // the wrap after three steps. The pointers are compared only after the loop, so a label
        // must not live in a buffer that a later call overwrites.
        label = kui_scaling_filter_label(&m);
        kui_cycle_scaling_filter(&m);
    }
    EXPECT_STREQ(seen[0], "Nearest");
    EXPECT_STREQ(seen[1], "Linear");
    EXPECT_STREQ(seen[2], "Sharp fractional");
    EXPECT_STREQ(seen[3], "Nearest");

    m.settings.rewind_interval = 15;
    kui_cycle_rewind_interval(&m);
    EXPECT_STREQ(kui_rewind_interval_label(&m), "30");
    // Restore Defaults brings 30 back to 15, as the next start would.
    m.defaults = m.settings;
    // 9 is above the limit of 4, so the check below shows that restored values are brought into
    // range and not copied as they are.
    m.defaults.run_ahead = 9;
    m.has_defaults = 1;
    // Opening raises the confirmation flag, and kui_restore_defaults lowers it itself; no call to
    // kui_close_restore_defaults is needed.
    kui_open_restore_defaults(&m);
    EXPECT_EQ(m.confirm_restore_defaults, 1);
    kui_restore_defaults(&m);
    EXPECT_EQ(m.settings.rewind_interval, 15);
    EXPECT_EQ(m.settings.run_ahead, 4);
    EXPECT_EQ(m.confirm_restore_defaults, 0);
}

TEST(KuiCyclers, AspectWithHostNamesMaskAndLock) {
    kui_model &m = offering_all();
    const char *names[] = {"Stretch", "Fit", "Crop"};
    // The descriptor holds only the pointer, so the array must stay alive for as long as cyclers
    // and labels read it.
    m.desc.aspect_names = names;
    m.desc.aspect_name_count = 3;
    m.settings.aspect = 7;  // limited to 2 first
    kui_cycle_aspect(&m);
    EXPECT_EQ(m.settings.aspect, 0);
    // -1 is first raised to 0 and then stepped, which gives 1.
    m.settings.aspect = -1;
    kui_cycle_aspect(&m);
    EXPECT_EQ(m.settings.aspect, 1);
    EXPECT_STREQ(kui_aspect_label(&m), "Fit");

    // The count decides whether host names are used: with 0 the names pointer may stay set and the
    // mask takes over.
    m.desc.aspect_name_count = 0;
    m.desc.aspect_mask = 1u << 2;  // 21:9 only: 0 -> 2 -> 0
    m.settings.aspect = 0;
    kui_cycle_aspect(&m);
    EXPECT_EQ(m.settings.aspect, 2);
    // The descriptor flag, the setting and fullscreen are all on here. Without the lock, 2 would
    // wrap to 0.
    m.desc.aspect_locked_fullscreen = 1;
    m.settings.aspect_locked_fullscreen = 1;
    m.settings.fullscreen = 1;
    kui_cycle_aspect(&m);
    EXPECT_EQ(m.settings.aspect, 2);
    m.desc.aspect_mask = 0;
    // Fullscreen is cleared so that the empty mask, and not the lock, is what keeps the value at
    // 2.
    m.settings.fullscreen = 0;
    kui_cycle_aspect(&m);
    EXPECT_EQ(m.settings.aspect, 2);  // no mask, no list: nothing changes
}

TEST(KuiCyclers, LanguageAndLayoutNeedAList) {
    kui_model &m = offering_all();
    // Without a list the stored index is kept, even though it has no name and its label is empty.
    m.settings.language = 3;
    kui_cycle_language(&m);
    EXPECT_EQ(m.settings.language, 3);
    EXPECT_STREQ(kui_language_label(&m), "");
    const char *langs[] = {"English", "Deutsch"};
    m.desc.languages = langs;
    m.desc.language_count = 2;
    // A negative language lands on 0, unlike the aspect cycle above, where -1 ends at 1.
    m.settings.language = -9;
    kui_cycle_language(&m);
    EXPECT_EQ(m.settings.language, 0);
    kui_cycle_language(&m);
    EXPECT_STREQ(kui_language_label(&m), "Deutsch");
    // With no layouts given, the label falls back to "Default", whereas the language label without
    // a list is empty.
    kui_cycle_screen_layout(&m);
    EXPECT_STREQ(kui_screen_layout_label(&m), "Default");
}

TEST(KuiSetters, ClampsAndGates) {
    kui_model &m = offering_all();
    kui_set_window_scale(&m, 8);
    EXPECT_EQ(m.settings.window_scale, 8);  // as the window, its menu and config.ini take
    kui_set_window_scale(&m, 9);
    EXPECT_EQ(m.settings.window_scale, 8);
    kui_set_window_scale(&m, -1);
    EXPECT_EQ(m.settings.window_scale, 1);
    m.settings.volume = 98;
    // 98 + 5 = 103 is cut to 100. The next call adds INT32_MIN to that 100, which still fits in 32
    // bits, and the negative sum becomes 0.
    kui_adjust_volume(&m, 5);
    EXPECT_EQ(m.settings.volume, 100);
    kui_adjust_volume(&m, INT32_MIN);
    EXPECT_EQ(m.settings.volume, 0);
    // An unknown mode goes to 1, not to the nearest valid mode, 3.
    kui_set_vsync_mode(&m, 4);
    EXPECT_EQ(m.settings.vsync, 1);
    kui_set_vsync_mode(&m, 3);
    EXPECT_EQ(m.settings.vsync, 3);
    kui_set_gyro_sensitivity(&m, 9.0f);
    EXPECT_FLOAT_EQ(m.settings.gyro_sensitivity, 4.0f);
    // Blanks at both ends are dropped before the text is cut, so they don't use up room: of the 22
    // remaining characters the first 15 are kept.
    kui_set_solar_postal_code(&m, " \t 10115-ABCDEFGHIJKLMNOP \t");
    EXPECT_STREQ(m.settings.solar_postal_code, "10115-ABCDEFGHI");
    kui_set_solar_country(&m, nullptr);
    EXPECT_STREQ(m.settings.solar_country, "");
    // The setter can't store 0; its lowest strength is 1.
    kui_set_scanline_strength(&m, 0);
    EXPECT_EQ(m.settings.scanline_strength, 1);

    // The gate is tested with 3, a value that would be accepted if the host offered the option.
    m.desc.offers_run_ahead = 0;
    kui_set_run_ahead(&m, 3);
    EXPECT_EQ(m.settings.run_ahead, 0);
    m.desc.offers_run_ahead = 1;
    kui_set_run_ahead(&m, 9);
    EXPECT_EQ(m.settings.run_ahead, 4);

    m.view = 3;
    m.netplay_entered = 1;
    // A view outside the range is ignored and not limited, so 3 stays. The valid change after it
    // also clears netplay_entered.
    kui_set_view(&m, 10);
    EXPECT_EQ(m.view, 3);
    kui_set_view(&m, 1);
    EXPECT_EQ(m.netplay_entered, 0);
}

TEST(KuiSetters, RendererAndShaderPreset) {
    kui_model &m = offering_all();
    EXPECT_EQ(kui_renderer_count(&m), 2);
    EXPECT_STREQ(kui_renderer_name(&m, 0), "Software");
    EXPECT_STREQ(kui_renderer_name(&m, 1), "OpenGL");
    // The index is limited to the last renderer, here 1 of 0 and 1.
    kui_set_renderer(&m, 5);
    EXPECT_EQ(m.settings.renderer, 1);
    const char *names[] = {"vk", "gl", "sw"};
    const char *labels[] = {"Vulkan", "", "Software"};
    // Names and labels are parallel arrays under the one count, so both need three entries.
    m.desc.renderer_names = names;
    m.desc.renderer_labels = labels;
    m.desc.renderer_label_count = 3;
    // 7 becomes 2, and the stored name follows the limited index, so the two settings agree.
    kui_set_renderer(&m, 7);
    EXPECT_EQ(m.settings.renderer, 2);
    EXPECT_STREQ(m.settings.renderer_name, "sw");
    EXPECT_STREQ(kui_renderer_name(&m, 1), "gl");  // an empty label shows the name
    EXPECT_STREQ(kui_renderer_name(&m, 3), "");
    // Choosing a preset changes more than the path: the mode becomes 2, and the renderer moves
    // from 2 ("sw") to 1 ("gl") together with its name.
    kui_set_shader_preset(&m, "crt.glslp");
    EXPECT_EQ(m.settings.renderer_mode, 2);
    EXPECT_EQ(m.settings.renderer, 1);
    EXPECT_STREQ(m.settings.renderer_name, "gl");
    kui_clear_shader_preset(&m);
    EXPECT_STREQ(m.settings.shader_preset, "");

    kui_host_desc nes{};
    kui_console_preset("nes", &nes);
    // The new descriptor replaces the local arrays set above. A renderer index means something
    // only within its console's list: 0 was "Software" under psx and is "Accelerated" here.
    kui_launcher_init(&m, nullptr, &nes, nullptr);
    EXPECT_STREQ(kui_renderer_name(&m, 0), "Accelerated");
    EXPECT_STREQ(kui_renderer_name(&m, 4), "Software");
}

TEST(KuiToggles, SpecialToggles) {
    kui_model &m = offering_all();
    // Linear filtering and sharp fractional scaling exclude each other, so turning one on must
    // clear the other.
    m.settings.sharp_fractional = 1;
    kui_toggle_linear_filter(&m);
    EXPECT_EQ(m.settings.linear_filter, 1);
    EXPECT_EQ(m.settings.sharp_fractional, 0);
    // 0 is written directly because kui_set_scanline_strength would turn it into 1. The toggle
    // replaces it with 50, so that scanlines are visible once on.
    m.settings.scanline_strength = 0;
    kui_toggle_scanlines(&m);
    EXPECT_EQ(m.settings.scanline_strength, 50);
    // The toggle doesn't return to 3: the steps are 3 -> 2 -> 1.
    m.settings.vsync = 3;
    kui_toggle_vsync(&m);
    EXPECT_EQ(m.settings.vsync, 2);
    kui_toggle_vsync(&m);
    EXPECT_EQ(m.settings.vsync, 1);
    // The toggle writes -1 and 1 here. A 0 is a third value, which goes to -1 and not to 1.
    m.settings.virtual_stylus = 0;
    kui_toggle_virtual_stylus(&m);
    EXPECT_EQ(m.settings.virtual_stylus, -1);
    kui_toggle_virtual_stylus(&m);
    EXPECT_EQ(m.settings.virtual_stylus, 1);
    m.desc.offers_rewind = 0;
    kui_toggle_rewind(&m);
    EXPECT_EQ(m.settings.rewind_enabled, 0);

    // Turning the option on only asks for confirmation; the setting changes in
    // kui_confirm_skip_launcher. Turning it off, further down, takes effect at once.
    kui_toggle_skip_launcher(&m);
    EXPECT_EQ(m.confirm_skip_launcher, 1);
    EXPECT_EQ(m.settings.skip_launcher, 0);
    kui_confirm_skip_launcher(&m);
    EXPECT_EQ(m.settings.skip_launcher, 1);
    EXPECT_EQ(m.confirm_skip_launcher, 0);
    kui_toggle_skip_launcher(&m);
    EXPECT_EQ(m.settings.skip_launcher, 0);
    EXPECT_EQ(m.confirm_skip_launcher, 0);
}

TEST(KuiLabels, Texts) {
    kui_model &m = offering_all();
    kui_settings &s = m.settings;
    // The lambdas capture nothing, so they convert to plain function pointers. Window heights
    // follow from width and aspect: 1280 * 9 / 16 = 720, and width 0 with aspect 5 is read as 960
    // at 21:9, 960 * 9 / 21 = 411 without the fraction.
    struct row {
        const char *(*label)(const kui_model *);
        void (*set)(kui_settings &);
        const char *text;
    } rows[] = {
        {kui_antialiasing_label, [](kui_settings &s) { s.antialiasing = 1; }, "On"},
        {kui_antialiasing_label, [](kui_settings &s) { s.antialiasing = 4; }, "4x"},
        {kui_supersampling_label, [](kui_settings &s) { s.supersampling = 9; }, "4x"},
        {kui_supersampling_label, [](kui_settings &s) { s.supersampling = -1; }, "1x"},
        {kui_fmv_filter_label, [](kui_settings &s) { s.fmv_filter = 0; }, "Bicubic"},
        {kui_vsync_label, [](kui_settings &s) { s.vsync = 0; }, "On"},
        {kui_presentation_target_label, [](kui_settings &s) { s.presentation_target = 144; }, "144 fps"},
        {kui_presentation_target_label, [](kui_settings &s) { s.presentation_target = 0; }, "Display refresh"},
        {kui_sample_rate_label, [](kui_settings &s) { s.sample_rate = 44100; }, "44100 Hz"},
        {kui_window_size_label, [](kui_settings &s) { s.window_width = 1280, s.aspect = 1; }, "1280 \xC3\x97 720"},
        {kui_window_size_label, [](kui_settings &s) { s.window_width = 0, s.aspect = 5; }, "960 \xC3\x97 411"},
        {kui_window_size_label, [](kui_settings &s) { s.window_width = 1600, s.aspect = -1; },
         "1600 \xC3\x97 1200"},
        {kui_aspect_label, [](kui_settings &s) { s.aspect = -3; }, "4:3 (Native)"},
        {kui_aspect_label, [](kui_settings &s) { s.aspect = 9; }, "21:9 (Ultrawide)"},
        {kui_screen_model_label, [](kui_settings &s) { s.screen_model = -2; }, "Raw"},
        {kui_audio_device_label, [](kui_settings &s) { s.audio_device[0] = 0; }, "(system default)"},
        {kui_rewind_depth_label, [](kui_settings &s) { s.rewind_depth = 75; }, "50"},
        {kui_rewind_interval_label, [](kui_settings &s) { s.rewind_interval = 2; }, "15"},
        {kui_texture_filter_label, [](kui_settings &s) { s.texture_filter = 1; }, "Bilinear"},
    };
    for (const row &r : rows) {
        // All rows work on one model and earlier values stay, so a row must set every field its
        // label depends on, as the window rows do with width and aspect.
        r.set(s);
        EXPECT_STREQ(r.label(&m), r.text) << r.text;
    }
    // Above the range the reader answers the standard 50, not the upper limit.
    s.scanline_strength = 101;
    EXPECT_EQ(kui_scanline_strength(&m), 50);
}

// Every operation with a null model does nothing and answers a fixed value.
TEST(KuiOptions, NullModel) {
    // The loop variable's type fixes the signature, so a new operation belongs in the list with
    // its own parameters. There is nothing to compare here: returning without a crash is the whole
    // check.
    for (void (*op)(kui_model *) :
         {kui_cycle_antialiasing, kui_cycle_supersampling, kui_cycle_window_size, kui_cycle_presentation_target,
          kui_cycle_sample_rate, kui_cycle_rewind_depth, kui_cycle_rewind_interval, kui_cycle_fmv_filter,
          kui_cycle_scaling_filter, kui_cycle_screen_model, kui_cycle_screen_layout, kui_cycle_language,
          kui_cycle_aspect, kui_toggle_frame_interpolation, kui_toggle_perspective_textures, kui_toggle_skip_fmv,
          kui_toggle_hq_spu, kui_toggle_texture_filter, kui_toggle_affine_smoothing, kui_toggle_frame_blending,
          kui_toggle_hd_pack, kui_toggle_integer_scaling, kui_toggle_msu1, kui_toggle_rewind,
          kui_toggle_linear_filter, kui_toggle_scanlines, kui_toggle_vsync, kui_toggle_virtual_stylus,
          kui_clear_shader_preset, kui_sync_renderer_name, kui_open_restore_defaults, kui_close_restore_defaults,
          kui_restore_defaults, kui_toggle_skip_launcher, kui_confirm_skip_launcher,
          kui_close_skip_launcher_confirm})
        op(nullptr);
    for (void (*op)(kui_model *, int) :
         {kui_set_window_scale, kui_set_fullscreen, kui_set_vsync_mode, kui_set_run_ahead, kui_set_scanline_strength,
          kui_set_renderer, kui_adjust_volume, kui_set_solar_mode, kui_set_solar_level, kui_set_solar_full_sun,
          kui_set_view, kui_tpak_inspect, kui_memcard_inspect})
        op(nullptr, 1);
    for (void (*op)(kui_model *, const char *) :
         {kui_set_shader_preset, kui_set_hd_pack_dir, kui_set_msu1_dir, kui_set_audio_device,
          kui_set_solar_postal_code, kui_set_solar_country})
        op(nullptr, "x");
    kui_set_gyro_sensitivity(nullptr, 1.0f);
    kui_launcher_store_settings(nullptr, nullptr);
    kui_launcher_init(nullptr, nullptr, nullptr, nullptr);
    // EXPECT_STREQ tells a null pointer from an empty string, so each label must return a real ""
    // that callers can print.
    for (const char *(*label)(const kui_model *) :
         {kui_antialiasing_label, kui_supersampling_label, kui_texture_filter_label, kui_scaling_filter_label,
          kui_fmv_filter_label, kui_vsync_label, kui_presentation_target_label, kui_sample_rate_label,
          kui_window_size_label, kui_aspect_label, kui_screen_layout_label, kui_screen_model_label,
          kui_language_label, kui_audio_device_label, kui_rewind_depth_label, kui_rewind_interval_label,
          kui_renderer_label, kui_renderer_hint})
        EXPECT_STREQ(label(nullptr), "");
    EXPECT_STREQ(kui_renderer_name(nullptr, 0), "");
    EXPECT_EQ(kui_renderer_count(nullptr), 0);
    EXPECT_FALSE(kui_renderer_choice_shown(nullptr));
    EXPECT_FALSE(kui_has_default_settings(nullptr));
}

TEST(KuiOptions, StoreSettingsCopiesTheBlock) {
    kui_model &m = offering_all();
    m.settings.volume = 42;
    kui_settings out{};
    kui_launcher_store_settings(&m, &out);
    // memcmp also compares padding bytes, so the block has to be copied as a whole and not field
    // by field.
    EXPECT_EQ(memcmp(&out, &m.settings, sizeof out), 0);
}

}  // namespace
