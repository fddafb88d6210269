// Display, audio, rewind and general options of the settings block: setters
// that clamp, cyclers over fixed value lists, toggles gated by what the host
// offers, and labels. Every operation does nothing when the model is null
// (labels then give an empty text); a gated one does nothing while the host
// does not offer its option. Labels return text owned by the launcher, valid
// until the next call of the same function.
#pragma once

struct kui_model;
struct kui_settings;

// Setters.
// The game window takes whole scales 1 to 8 (its menu and config.ini too).
constexpr int kui_window_scale_max = 8;
// The largest scale offered: the largest whose game window, with its frame,
// fits the usable area of the launcher's display (as the game window's menu
// offers), all eight while the picture or the display is not known.
int kui_window_scales_offered(const kui_model *m);
// Stores the scale, held within the scales offered.
void kui_set_window_scale(kui_model *m, int scale);
// The scale the game window opens at: the stored one, at most the largest
// offered (what the Window scale row shows).
int kui_window_scale_shown(const kui_model *m);
void kui_set_fullscreen(kui_model *m, int mode);
void kui_set_vsync_mode(kui_model *m, int mode);
void kui_set_run_ahead(kui_model *m, int frames);
void kui_set_scanline_strength(kui_model *m, int strength);
void kui_set_gyro_sensitivity(kui_model *m, float value);
void kui_set_renderer(kui_model *m, int index);
void kui_set_shader_preset(kui_model *m, const char *path);
void kui_clear_shader_preset(kui_model *m);
void kui_set_hd_pack_dir(kui_model *m, const char *path);
void kui_set_msu1_dir(kui_model *m, const char *path);
void kui_set_audio_device(kui_model *m, const char *name);
void kui_adjust_volume(kui_model *m, int step);
void kui_set_solar_mode(kui_model *m, int mode);
void kui_set_solar_level(kui_model *m, int level);
void kui_set_solar_full_sun(kui_model *m, int lux);
void kui_set_solar_postal_code(kui_model *m, const char *code);
void kui_set_solar_country(kui_model *m, const char *country);
void kui_set_view(kui_model *m, int view);
void kui_sync_renderer_name(kui_model *m);

// Cyclers: each call steps to the next value of the option's list.
void kui_cycle_antialiasing(kui_model *m);
void kui_cycle_supersampling(kui_model *m);
void kui_cycle_window_size(kui_model *m);
void kui_cycle_presentation_target(kui_model *m);
void kui_cycle_sample_rate(kui_model *m);
void kui_cycle_rewind_depth(kui_model *m);
void kui_cycle_rewind_interval(kui_model *m);
void kui_cycle_fmv_filter(kui_model *m);
void kui_cycle_scaling_filter(kui_model *m);
void kui_cycle_screen_model(kui_model *m);
void kui_cycle_screen_layout(kui_model *m);
void kui_cycle_language(kui_model *m);
void kui_cycle_aspect(kui_model *m);

// Toggles.
void kui_toggle_frame_interpolation(kui_model *m);
void kui_toggle_perspective_textures(kui_model *m);
void kui_toggle_skip_fmv(kui_model *m);
void kui_toggle_hq_spu(kui_model *m);
void kui_toggle_texture_filter(kui_model *m);
void kui_toggle_affine_smoothing(kui_model *m);
void kui_toggle_frame_blending(kui_model *m);
void kui_toggle_hd_pack(kui_model *m);
void kui_toggle_integer_scaling(kui_model *m);
void kui_toggle_msu1(kui_model *m);
void kui_toggle_rewind(kui_model *m);
void kui_toggle_linear_filter(kui_model *m);
void kui_toggle_scanlines(kui_model *m);
void kui_toggle_vsync(kui_model *m);
void kui_toggle_virtual_stylus(kui_model *m);

// Labels.
const char *kui_antialiasing_label(const kui_model *m);
const char *kui_supersampling_label(const kui_model *m);
const char *kui_texture_filter_label(const kui_model *m);
const char *kui_scaling_filter_label(const kui_model *m);
const char *kui_fmv_filter_label(const kui_model *m);
const char *kui_vsync_label(const kui_model *m);
const char *kui_presentation_target_label(const kui_model *m);
const char *kui_sample_rate_label(const kui_model *m);
const char *kui_window_size_label(const kui_model *m);
const char *kui_aspect_label(const kui_model *m);
const char *kui_screen_layout_label(const kui_model *m);
const char *kui_screen_model_label(const kui_model *m);
const char *kui_language_label(const kui_model *m);
const char *kui_audio_device_label(const kui_model *m);
const char *kui_rewind_depth_label(const kui_model *m);
const char *kui_rewind_interval_label(const kui_model *m);
int kui_scanline_strength(const kui_model *m);
int kui_renderer_count(const kui_model *m);
const char *kui_renderer_name(const kui_model *m, int index);
const char *kui_renderer_label(const kui_model *m);
const char *kui_renderer_hint(const kui_model *m);
bool kui_renderer_choice_shown(const kui_model *m);
// Screen models: the profile's, or the four built-in ones.
int kui_screen_model_count(const kui_model *m);

// Restore Defaults, storing at the end, and the skip-launcher confirmation.
bool kui_has_default_settings(const kui_model *m);
void kui_open_restore_defaults(kui_model *m);
void kui_close_restore_defaults(kui_model *m);
void kui_restore_defaults(kui_model *m);
void kui_launcher_store_settings(kui_model *m, kui_settings *dst);
void kui_toggle_skip_launcher(kui_model *m);
void kui_confirm_skip_launcher(kui_model *m);
void kui_close_skip_launcher_confirm(kui_model *m);
