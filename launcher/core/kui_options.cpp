// Option operations on the settings block.
#include "launcher/core/kui_options.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "launcher/core/kui_model.h"
#include "platform/plat_window_fit.h"

namespace {

template <typename T> T options_clamp(T v, T lo, T hi) { return v < lo ? lo : v > hi ? hi : v; }

// The position of v in the list, or -1.
int index_of(int32_t v, std::initializer_list<int32_t> list) {
    int i = 0;
    for (int32_t x : list) {
        if (x == v) return i;
        ++i;
    }
    return -1;
}

// The value after v in the list (the first after the last), or `unknown`
// when v is not in it.
int32_t next_in(int32_t v, std::initializer_list<int32_t> list, int32_t unknown) {
    int i = index_of(v, list);
    if (i < 0) return unknown;
    return list.begin()[(static_cast<size_t>(i) + 1) % list.size()];
}

// (v + 1) modulo count, never negative.
int32_t step_mod(int32_t v, int32_t count) {
    int64_t r = (int64_t(v) + 1) % count;
    return static_cast<int32_t>(r < 0 ? r + count : r);
}

void flip(int32_t &v) { v = v ? 0 : 1; }

const char *list_at(const char *const *list, int32_t i) { return list && list[i] ? list[i] : ""; }

const char *const aspect_names[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char *const screen_models[4] = {"Raw", "CRT", "Composite", "Trinitron"};

void copy_trimmed(char *dst, size_t size, const char *src) {
    if (!src) src = "";
    while (*src == ' ' || *src == '\t') ++src;
    size_t n = strlen(src);
    while (n && (src[n - 1] == ' ' || src[n - 1] == '\t')) --n;
    if (n > size - 1) n = size - 1;
    memmove(dst, src, n);
    dst[n] = 0;
}

}  // namespace

// ---- Setters.

int kui_window_scales_offered(const kui_model *m) {
    const kui_console_profile *p = m ? m->profile : nullptr;
    if (!p || p->picture_width <= 0 || p->picture_height <= 0 || m->usable_width <= 0 || m->usable_height <= 0)
        return kui_window_scale_max;
    return plat_window_scale_max(p->picture_width, p->picture_height, m->frame_width, m->frame_height,
                                 m->usable_width, m->usable_height);
}

void kui_set_window_scale(kui_model *m, int scale) {
    if (m) m->settings.window_scale = options_clamp(scale, 1, kui_window_scales_offered(m));
}

int kui_window_scale_shown(const kui_model *m) {
    if (!m) return 1;
    return options_clamp(m->settings.window_scale, 1, kui_window_scales_offered(m));
}

void kui_set_fullscreen(kui_model *m, int mode) {
    if (m) m->settings.fullscreen = options_clamp(mode, 0, 2);
}

void kui_set_vsync_mode(kui_model *m, int mode) {
    if (m && m->desc.offers_vsync && mode >= 1 && mode <= 3) m->settings.vsync = mode;
}

void kui_set_run_ahead(kui_model *m, int frames) {
    if (m && m->desc.offers_run_ahead) m->settings.run_ahead = options_clamp(frames, 0, 4);
}

void kui_set_scanline_strength(kui_model *m, int strength) {
    if (m && m->desc.offers_scanlines)
        m->settings.scanline_strength = strength <= 0 ? 1 : strength > 100 ? 100 : strength;
}

void kui_set_gyro_sensitivity(kui_model *m, float value) {
    if (!m || !m->desc.offers_motion) return;
    // NaN is below everything here.
    m->settings.gyro_sensitivity = value >= 0.25f ? (value > 4.0f ? 4.0f : value) : 0.25f;
}

void kui_set_renderer(kui_model *m, int index) {
    if (!m || !m->desc.offers_renderer) return;
    int32_t count = m->desc.renderer_label_count;
    if (m->desc.renderer_names) {
        if (count <= 0) return;
        m->settings.renderer = options_clamp(index, 0, count - 1);
    } else {
        if (!m->desc.renderer_labels || count <= 0) count = 2;
        m->settings.renderer = options_clamp(index, 0, count - 1);
    }
    kui_sync_renderer_name(m);
}

void kui_set_shader_preset(kui_model *m, const char *path) {
    if (!m || !m->desc.offers_shader_presets) return;
    kui_copy_text(m->settings.shader_preset, path);
    if (m->settings.shader_preset[0]) {
        m->settings.renderer_mode = 2;
        // The second renderer runs presets; a host with one keeps its only one.
        m->settings.renderer = kui_renderer_count(m) > 1 ? 1 : 0;
        kui_sync_renderer_name(m);
    }
}

void kui_clear_shader_preset(kui_model *m) {
    if (m && m->desc.offers_shader_presets) m->settings.shader_preset[0] = 0;
}

void kui_set_hd_pack_dir(kui_model *m, const char *path) {
    if (m) kui_copy_text(m->settings.hd_pack_dir, path);
}

void kui_set_msu1_dir(kui_model *m, const char *path) {
    if (m) kui_copy_text(m->settings.msu1_dir, path);
}

void kui_set_audio_device(kui_model *m, const char *name) {
    if (m) kui_copy_text(m->settings.audio_device, name);
}

void kui_adjust_volume(kui_model *m, int step) {
    if (m) m->settings.volume = static_cast<int32_t>(options_clamp<int64_t>(int64_t(m->settings.volume) + step, 0, 100));
}

void kui_set_solar_mode(kui_model *m, int mode) {
    if (m && m->desc.offers_solar_sensor) m->settings.solar_mode = options_clamp(mode, 0, 1);
}

void kui_set_solar_level(kui_model *m, int level) {
    if (m && m->desc.offers_solar_sensor) m->settings.solar_level = options_clamp(level, 0, 8);
}

void kui_set_solar_full_sun(kui_model *m, int lux) {
    if (m && m->desc.offers_solar_sensor) m->settings.solar_full_sun = options_clamp(lux, 300, 1200);
}

void kui_set_solar_postal_code(kui_model *m, const char *code) {
    if (m && m->desc.offers_solar_sensor)
        copy_trimmed(m->settings.solar_postal_code, sizeof m->settings.solar_postal_code, code);
}

void kui_set_solar_country(kui_model *m, const char *country) {
    if (m && m->desc.offers_solar_sensor)
        copy_trimmed(m->settings.solar_country, sizeof m->settings.solar_country, country);
}

void kui_set_view(kui_model *m, int view) {
    if (!m || view < 0 || view > 9) return;
    if (m->view == 3 && view != 3) m->netplay_entered = 0;
    m->view = view;
}

void kui_sync_renderer_name(kui_model *m) {
    if (!m) return;
    int32_t r = m->settings.renderer;
    const char *name =
        m->desc.renderer_names && r >= 0 && r < m->desc.renderer_label_count ? m->desc.renderer_names[r] : nullptr;
    kui_copy_text(m->settings.renderer_name, name);
}

// ---- Cyclers.

void kui_cycle_antialiasing(kui_model *m) {
    if (m) m->settings.antialiasing = next_in(m->settings.antialiasing, {0, 2, 4, 8}, 0);
}

void kui_cycle_supersampling(kui_model *m) {
    if (!m) return;
    int32_t &v = m->settings.supersampling;
    v = v <= 0 ? 2 : v > 4 ? 1 : v % 4 + 1;
}

void kui_cycle_window_size(kui_model *m) {
    if (m) m->settings.window_width = next_in(m->settings.window_width, {960, 1280, 1600, 1920}, 1280);
}

void kui_cycle_presentation_target(kui_model *m) {
    if (m)
        m->settings.presentation_target =
            next_in(m->settings.presentation_target, {0, 90, 120, 144, 165, 240}, 90);
}

void kui_cycle_sample_rate(kui_model *m) {
    if (m) m->settings.sample_rate = next_in(m->settings.sample_rate, {32040, 32000, 44100, 48000}, 32000);
}

void kui_cycle_rewind_depth(kui_model *m) {
    if (m && m->desc.offers_rewind)
        m->settings.rewind_depth = next_in(m->settings.rewind_depth, {50, 100, 150, 200}, 100);
}

void kui_cycle_rewind_interval(kui_model *m) {
    if (m && m->desc.offers_rewind)
        m->settings.rewind_interval = next_in(m->settings.rewind_interval, {1, 4, 8, 12, 15, 30}, 30);
}

void kui_cycle_fmv_filter(kui_model *m) {
    if (!m || !m->desc.offers_fmv_filter) return;
    int32_t &v = m->settings.fmv_filter;
    v = v < 1 || v > 4 ? 1 : v % 4 + 1;
}

void kui_cycle_scaling_filter(kui_model *m) {
    if (!m || !m->desc.offers_scaling_filter) return;
    kui_settings &s = m->settings;
    if (s.sharp_fractional) {
        s.linear_filter = s.sharp_fractional = 0;
    } else if (s.linear_filter) {
        s.linear_filter = 0;
        s.sharp_fractional = 1;
    } else {
        s.linear_filter = 1;
    }
}

int kui_screen_model_count(const kui_model *m) {
    if (m && m->profile && m->profile->screen_models && m->profile->screen_model_count > 0)
        return m->profile->screen_model_count;
    return 4;
}

void kui_cycle_screen_model(kui_model *m) {
    if (!m) return;
    int32_t count = kui_screen_model_count(m);
    int32_t &v = m->settings.screen_model;
    v = v < 0 ? 1 % count : step_mod(v, count);
}

void kui_cycle_screen_layout(kui_model *m) {
    if (m && m->desc.screen_layout_count > 0)
        m->settings.screen_layout = step_mod(m->settings.screen_layout, m->desc.screen_layout_count);
}

void kui_cycle_language(kui_model *m) {
    if (m && m->desc.language_count > 0) m->settings.language = step_mod(m->settings.language, m->desc.language_count);
}

void kui_cycle_aspect(kui_model *m) {
    if (!m) return;
    kui_settings &s = m->settings;
    if (m->desc.aspect_locked_fullscreen && s.aspect_locked_fullscreen && s.fullscreen) return;
    if (m->desc.aspect_name_count > 0) {
        int32_t count = m->desc.aspect_name_count;
        s.aspect = s.aspect < 0 ? 1 % count : (options_clamp(s.aspect, 0, count - 1) + 1) % count;
        return;
    }
    if (!m->desc.aspect_mask) return;
    int32_t a = options_clamp(s.aspect, 0, 2);
    for (int tries = 0; tries < 3; ++tries) {
        a = (a + 1) % 3;
        if (a == 0 || (m->desc.aspect_mask & (1u << a))) break;
    }
    s.aspect = a;
}

// ---- Toggles.

void kui_toggle_frame_interpolation(kui_model *m) {
    if (m) flip(m->settings.frame_interpolation);
}
void kui_toggle_perspective_textures(kui_model *m) {
    if (m) flip(m->settings.perspective_textures);
}
void kui_toggle_skip_fmv(kui_model *m) {
    if (m) flip(m->settings.skip_fmv);
}
void kui_toggle_hq_spu(kui_model *m) {
    if (m) flip(m->settings.hq_spu);
}
void kui_toggle_texture_filter(kui_model *m) {
    if (m) flip(m->settings.texture_filter);
}
void kui_toggle_affine_smoothing(kui_model *m) {
    if (m && m->desc.offers_affine_smoothing) flip(m->settings.affine_smoothing);
}
void kui_toggle_frame_blending(kui_model *m) {
    if (m && m->desc.offers_frame_blending) flip(m->settings.frame_blending);
}
void kui_toggle_hd_pack(kui_model *m) {
    if (m && m->desc.offers_hd_pack) flip(m->settings.hd_pack_enabled);
}
void kui_toggle_integer_scaling(kui_model *m) {
    if (m && m->desc.offers_integer_scaling) flip(m->settings.integer_scale);
}
void kui_toggle_msu1(kui_model *m) {
    if (m && m->desc.offers_msu1) flip(m->settings.msu1_enabled);
}
void kui_toggle_rewind(kui_model *m) {
    if (m && m->desc.offers_rewind) flip(m->settings.rewind_enabled);
}

void kui_toggle_linear_filter(kui_model *m) {
    if (!m) return;
    flip(m->settings.linear_filter);
    if (m->settings.linear_filter && m->desc.offers_scaling_filter) m->settings.sharp_fractional = 0;
}

void kui_toggle_scanlines(kui_model *m) {
    if (!m || !m->desc.offers_scanlines) return;
    flip(m->settings.scanlines);
    if (m->settings.scanlines && m->settings.scanline_strength == 0) m->settings.scanline_strength = 50;
}

void kui_toggle_vsync(kui_model *m) {
    if (m && m->desc.offers_vsync) m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}

void kui_toggle_virtual_stylus(kui_model *m) {
    if (m && m->desc.offers_virtual_stylus) m->settings.virtual_stylus = m->settings.virtual_stylus < 0 ? 1 : -1;
}

// ---- Labels.

const char *kui_antialiasing_label(const kui_model *m) {
    if (!m) return "";
    switch (m->settings.antialiasing) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    default: return "On";
    }
}

const char *kui_supersampling_label(const kui_model *m) {
    if (!m) return "";
    int32_t v = m->settings.supersampling;
    if (v < 2) return "1x";
    static char text[8];
    snprintf(text, sizeof text, "%dx", v > 4 ? 4 : v);
    return text;
}

const char *kui_texture_filter_label(const kui_model *m) {
    if (!m) return "";
    return m->settings.texture_filter ? "Bilinear" : "Nearest";
}

const char *kui_scaling_filter_label(const kui_model *m) {
    if (!m) return "";
    if (m->settings.sharp_fractional) return "Sharp fractional";
    return m->settings.linear_filter ? "Linear" : "Nearest";
}

const char *kui_fmv_filter_label(const kui_model *m) {
    if (!m) return "";
    switch (m->settings.fmv_filter) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
    }
}

const char *kui_vsync_label(const kui_model *m) {
    if (!m) return "";
    return m->settings.vsync == 2 ? "Off" : m->settings.vsync == 3 ? "Adaptive" : "On";
}

const char *kui_presentation_target_label(const kui_model *m) {
    if (!m) return "";
    if (m->settings.presentation_target == 0) return "Display refresh";
    static char text[24];
    snprintf(text, sizeof text, "%d fps", m->settings.presentation_target);
    return text;
}

const char *kui_sample_rate_label(const kui_model *m) {
    if (!m) return "";
    static char text[24];
    snprintf(text, sizeof text, "%d Hz", m->settings.sample_rate);
    return text;
}

const char *kui_window_size_label(const kui_model *m) {
    if (!m) return "";
    int64_t w = m->settings.window_width <= 0 ? 960 : m->settings.window_width;
    int32_t a = m->settings.aspect;
    int64_t h = a == 1 ? w * 9 / 16 : a >= 2 ? w * 9 / 21 : w * 3 / 4;
    static char text[48];
    snprintf(text, sizeof text, "%lld \xC3\x97 %lld", static_cast<long long>(w), static_cast<long long>(h));
    return text;
}

const char *kui_aspect_label(const kui_model *m) {
    if (!m) return "";
    int32_t a = m->settings.aspect;
    if (m->desc.aspect_name_count > 0) return list_at(m->desc.aspect_names, options_clamp(a, 0, m->desc.aspect_name_count - 1));
    return aspect_names[options_clamp(a, 0, 2)];
}

const char *kui_screen_layout_label(const kui_model *m) {
    if (!m) return "";
    int32_t i = m->settings.screen_layout < 0 ? 0 : m->settings.screen_layout;
    if (m->desc.screen_layout_count > 0 && i < m->desc.screen_layout_count)
        return list_at(m->desc.screen_layout_names, i);
    return "Default";
}

const char *kui_screen_model_label(const kui_model *m) {
    if (!m) return "";
    int32_t count = kui_screen_model_count(m);
    int32_t i = options_clamp(m->settings.screen_model, 0, count - 1);
    const kui_console_profile *p = m->profile;
    if (p && p->screen_models && p->screen_model_count > 0) return list_at(p->screen_models, i);
    return screen_models[i];
}

const char *kui_language_label(const kui_model *m) {
    if (!m || m->desc.language_count <= 0) return "";
    return list_at(m->desc.languages, options_clamp(m->settings.language, 0, m->desc.language_count - 1));
}

const char *kui_audio_device_label(const kui_model *m) {
    if (!m) return "";
    return m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

const char *kui_rewind_depth_label(const kui_model *m) {
    if (!m) return "";
    int32_t v = m->settings.rewind_depth;
    if (index_of(v, {50, 100, 150, 200}) < 0) return "50";
    static char text[16];
    snprintf(text, sizeof text, "%d", v);
    return text;
}

const char *kui_rewind_interval_label(const kui_model *m) {
    if (!m) return "";
    int32_t v = m->settings.rewind_interval;
    if (index_of(v, {1, 4, 8, 12, 15, 30}) < 0) return "15";
    static char text[16];
    snprintf(text, sizeof text, "%d", v);
    return text;
}

int kui_scanline_strength(const kui_model *m) {
    if (!m) return 50;
    int32_t v = m->settings.scanline_strength;
    return v >= 1 && v <= 100 ? v : 50;
}

int kui_renderer_count(const kui_model *m) {
    if (!m) return 0;
    if (m->desc.renderer_names) return m->desc.renderer_label_count > 0 ? m->desc.renderer_label_count : 0;
    if (m->desc.renderer_labels) return m->desc.renderer_label_count > 0 ? m->desc.renderer_label_count : 2;
    return 2;
}

const char *kui_renderer_name(const kui_model *m, int index) {
    if (!m) return "";
    int32_t count = m->desc.renderer_label_count;
    if (m->desc.renderer_names) {
        if (index < 0 || index >= count) return "";
        const char *label = m->desc.renderer_labels ? m->desc.renderer_labels[index] : nullptr;
        return label && label[0] ? label : list_at(m->desc.renderer_names, index);
    }
    if (m->desc.renderer_labels && count > 0)
        return index < 0 || index >= count ? "" : list_at(m->desc.renderer_labels, index);
    if (m->profile && m->profile->renderer_names) return list_at(m->profile->renderer_names, index == 0 ? 0 : 1);
    return index == 0 ? "Software" : "OpenGL";
}

const char *kui_renderer_label(const kui_model *m) {
    if (!m) return "";
    int32_t r = m->settings.renderer;
    if (!m->desc.renderer_names && m->desc.renderer_labels && m->desc.renderer_label_count > 0)
        r = options_clamp(r, 0, m->desc.renderer_label_count - 1);
    return kui_renderer_name(m, r);
}

const char *kui_renderer_hint(const kui_model *m) { return m && m->desc.renderer_hint ? m->desc.renderer_hint : ""; }

bool kui_renderer_choice_shown(const kui_model *m) {
    return m && m->desc.offers_renderer && (!m->desc.renderer_names || m->desc.renderer_label_count > 0);
}

// ---- General.

bool kui_has_default_settings(const kui_model *m) { return m && m->has_defaults; }

void kui_open_restore_defaults(kui_model *m) {
    if (m && m->has_defaults) m->confirm_restore_defaults = 1;
}

void kui_close_restore_defaults(kui_model *m) {
    if (m) m->confirm_restore_defaults = 0;
}

void kui_restore_defaults(kui_model *m) {
    if (!m || !m->has_defaults) return;
    kui_settings &s = m->settings;
    s = m->defaults;
    if (index_of(s.rewind_depth, {50, 100, 150, 200}) < 0) s.rewind_depth = 50;
    if (index_of(s.rewind_interval, {1, 4, 8, 12, 15}) < 0) s.rewind_interval = 15;
    s.run_ahead = options_clamp(s.run_ahead, 0, 4);
    m->confirm_restore_defaults = 0;
}

void kui_launcher_store_settings(kui_model *m, kui_settings *dst) {
    if (!m) return;
    if (dst) *dst = m->settings;
    kui_cfg_publish_rom_path(m);
}

void kui_toggle_skip_launcher(kui_model *m) {
    if (!m) return;
    if (m->settings.skip_launcher)
        m->settings.skip_launcher = 0;
    else
        m->confirm_skip_launcher = 1;
}

void kui_confirm_skip_launcher(kui_model *m) {
    if (!m) return;
    m->settings.skip_launcher = 1;
    m->confirm_skip_launcher = 0;
}

void kui_close_skip_launcher_confirm(kui_model *m) {
    if (m) m->confirm_skip_launcher = 0;
}
