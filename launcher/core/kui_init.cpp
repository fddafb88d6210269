// kui_launcher_init: the model from the host description and the caller's
// settings block. Nothing here fails: missing fields give defaults and
// out-of-range settings are repaired in place.
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "net/lobby/kest_netplay.h"

namespace {

template <typename T> T clamp(T v, T lo, T hi) { return v < lo ? lo : v > hi ? hi : v; }

bool in_list(int32_t v, std::initializer_list<int32_t> list) {
    for (int32_t x : list)
        if (v == x) return true;
    return false;
}

uint8_t flag(int32_t v) { return v ? 1 : 0; }

// A list with a count below 1, or none, is no list.
void copy_list(const char *const *src, int32_t count, const char *const *&dst, int32_t &dst_count) {
    if (!src || count < 1) {
        dst = nullptr;
        dst_count = 0;
    } else {
        dst = src;
        dst_count = count;
    }
}

void copy_description(kui_model *m, const kui_host_desc *d) {
    m->title = d->title ? d->title : "Unknown Game";
    m->region = d->region ? d->region : "";
    m->expected_crc32 = d->expected_crc32;
    m->expected_crc32_given = flag(d->expected_crc32_given);
    m->expected_sha256 = d->expected_sha256;
    m->expected_sha256_count = d->expected_sha256 ? d->expected_sha256_count : 0;
    m->expected_sha1 = d->expected_sha1;
    m->expected_sha1_count = d->expected_sha1 ? d->expected_sha1_count : 0;
    m->max_players = d->max_players == 0 ? 2 : clamp(d->max_players, 1, 8);
    m->offers_msu1 = flag(d->offers_msu1);
    m->msu1_note = d->msu1_note;
    m->msu1_patch_path = d->msu1_patch_path;
    m->battery_save_path = d->battery_save_path;
    m->has_battery_save = d->battery_save_path && d->battery_save_path[0];
    m->platform_name = d->platform_name;
    m->offers_pad_types = flag(d->offers_pad_types);
    m->pad_types_selectable = flag(d->pad_types_selectable);
    m->fixed_pad_type = clamp(d->fixed_pad_type, 0, 2);
    m->hide_player_cards = flag(d->hide_player_cards);
    m->aspect_mask = d->aspect_mask;
    m->offers_window_size = flag(d->offers_window_size);
    m->offers_renderer = flag(d->offers_renderer);
    m->offers_supersampling = flag(d->offers_supersampling);
    m->offers_antialiasing = flag(d->offers_antialiasing);
    m->offers_texture_filter = flag(d->offers_texture_filter);
    m->offers_screen_model = flag(d->offers_screen_model);
    m->offers_frame_interpolation = flag(d->offers_frame_interpolation);
    m->offers_hq_spu = flag(d->offers_hq_spu);
    m->offers_skip_fmv = flag(d->offers_skip_fmv);
    m->requires_bios = flag(d->requires_bios);
    m->deadzone_steps = flag(d->deadzone_steps);
    m->media_word = d->media_word ? d->media_word : "ROM";
    copy_list(d->languages, d->language_count, m->languages, m->language_count);
    m->identify_disc = d->identify_disc;
    m->inspect_memcard = d->inspect_memcard;
    m->boxart_path = d->boxart_path;
    copy_list(d->aspect_names, d->aspect_name_count, m->aspect_names, m->aspect_name_count);
    m->aspect_experimental = flag(d->aspect_experimental);
    copy_list(d->audio_devices, d->audio_device_count, m->audio_devices, m->audio_device_count);
    // Names run parallel to the labels and share their count; either may be
    // missing on its own.
    if ((d->renderer_labels || d->renderer_names) && d->renderer_label_count >= 1) {
        m->renderer_labels = d->renderer_labels;
        m->renderer_names = d->renderer_names;
        m->renderer_label_count = d->renderer_label_count;
    }
    m->renderer_hint = d->renderer_hint;
    m->pak_slot_count = clamp(d->pak_slot_count, 0, 4);
    m->inspect_tpak = d->inspect_tpak;
    m->hide_binding_table = flag(d->hide_binding_table);
    m->offers_mouse = flag(d->offers_mouse);
    m->offers_integer_scaling = flag(d->offers_integer_scaling);
    m->offers_hd_pack = flag(d->offers_hd_pack);
    m->password_text_path = d->password_text_path;
    m->password_word = d->password_word;
    m->password_save_path = d->password_save_path;
    m->password_label = d->password_label;
    m->password_file_size = d->password_file_size;
    m->password_offset = d->password_offset;
    m->offers_zapper = flag(d->offers_zapper);
    m->offers_solar_sensor = flag(d->offers_solar_sensor);
    m->aspect_locked_fullscreen = flag(d->aspect_locked_fullscreen);
    m->netplay = d->netplay;
    m->netplay_enabled = d->netplay_enabled && d->netplay;
    m->bios_check = d->bios_check;
    m->rom_pointer_file = d->rom_pointer_file;
    m->on_selection = d->on_selection;
    m->selection_user = d->selection_user;
    m->mods = d->mods;
    m->offers_motion = flag(d->offers_motion);
    m->offers_scaling_filter = flag(d->offers_scaling_filter);
    m->offers_affine_smoothing = flag(d->offers_affine_smoothing);
    copy_list(d->screen_layout_names, d->screen_layout_count, m->screen_layout_names, m->screen_layout_count);
    // The set-up, prepare, rebuild and toolchain flow exists only for games
    // generated from the user's disc.
    if (d->generate_mode) {
        m->generate_mode = 1;
        m->job_prepare = d->job_prepare;
        m->prepare_button_label = d->prepare_button_label;
        m->prepare_help = d->prepare_help;
        m->convert_step = flag(d->convert_step);
        m->prepare_step_title = d->prepare_step_title;
        m->prepare_text = d->prepare_text;
        m->prepare_done_text = d->prepare_done_text;
        m->job_prepare_progress = d->job_prepare_progress;
        m->job_rebuild = d->job_rebuild;
        m->rebuild_after_prepare = flag(d->rebuild_after_prepare);
        m->restart_after_job = flag(d->restart_after_job);
        m->rebuild_text = d->rebuild_text;
        m->rebuild_done_text = d->rebuild_done_text;
        m->separate_build_step = flag(d->separate_build_step);
        m->toolchain_step = flag(d->toolchain_step);
        m->toolchain_ready = d->toolchain_ready;
        m->toolchain_ensure = d->toolchain_ensure;
        m->toolchain_update_check = d->toolchain_update_check;
    }
    m->job_optimize = d->job_optimize;
    m->optimize_text = d->optimize_text;
    m->optimize_done_text = d->optimize_done_text;
    m->job_fmv_timing = d->job_fmv_timing;
    m->fmv_timing_text = d->fmv_timing_text;
    m->fmv_timing_done_text = d->fmv_timing_done_text;
    m->offers_perspective_textures = flag(d->offers_perspective_textures);
    m->offers_rewind = flag(d->offers_rewind);
    m->offers_vsync = flag(d->offers_vsync);
    m->aspect_label = d->aspect_label;
    m->aspect_tooltip = d->aspect_tooltip;
    m->offers_assist_tools = flag(d->offers_assist_tools);
    m->assist_tools_text = d->assist_tools_text;
    m->credits_text = d->credits_text;
    m->host_keeps_bindings = flag(d->host_keeps_bindings);
    m->host_action_count = clamp(d->host_action_count, 0, 16);
    m->host_action_labels = m->host_action_count ? d->host_action_labels : nullptr;
    m->offers_nickname = flag(d->offers_nickname);
    m->nickname_note = d->nickname_note;
    m->offers_shader_presets = flag(d->offers_shader_presets);
    m->offers_fmv_filter = flag(d->offers_fmv_filter);
    m->fast_forward_min = d->fast_forward_min < 1 ? 2 : d->fast_forward_min;
    m->fast_forward_max = d->fast_forward_max < m->fast_forward_min ? m->fast_forward_min : d->fast_forward_max;
    m->offers_rom_patch = flag(d->offers_rom_patch);
    m->rom_patch_note = d->rom_patch_note;
    m->patch_cache_dir = d->patch_cache_dir;
    m->expected_patched_sha1 = d->expected_patched_sha1;
    // The leading rows that name a default image, at most eight.
    int32_t discs = 0;
    if (d->disc_set)
        while (discs < d->disc_count && discs < 8 && d->disc_set[discs].default_path &&
               d->disc_set[discs].default_path[0])
            ++discs;
    m->disc_set = discs ? d->disc_set : nullptr;
    m->disc_count = discs;
    m->on_disc_selection = d->on_disc_selection;
    m->offers_virtual_stylus = flag(d->offers_virtual_stylus);
    m->pair_sbi = d->pair_sbi;
    m->offers_frame_blending = flag(d->offers_frame_blending);
    m->offers_run_ahead = flag(d->offers_run_ahead);
    m->in_game = flag(d->in_game);
    m->offers_launcher_hotkey = flag(d->offers_launcher_hotkey);
    m->offers_scanlines = flag(d->offers_scanlines);
    if (m->netplay_enabled) {
        copy_list(d->netplay_views, d->netplay_view_count, m->netplay_views, m->netplay_view_count);
        m->netplay_view_count = clamp(m->netplay_view_count, 0, 16);
    }
    copy_list(d->game_patterns, d->game_pattern_count, m->game_patterns, m->game_pattern_count);
    m->game_filter_label = d->game_filter_label;
    m->bios_word = d->bios_word;
    copy_list(d->bios_patterns, d->bios_pattern_count, m->bios_patterns, m->bios_pattern_count);
    m->bios_filter_label = d->bios_filter_label;
    m->bios_check_ex = d->bios_check_ex;
    m->bios_check_user = d->bios_check_user;
    m->no_pointer_files = flag(d->no_pointer_files);
}

void validate_settings(kui_model *m) {
    kui_settings &s = m->settings;
    if (s.netplay_view < 0 || s.netplay_view >= m->netplay_view_count) s.netplay_view = 0;
    m->disc_index = -1;
    if (m->disc_count) {
        // The stored number names a disc; sets numbered by position find it
        // at number - 1 either way, others by their own numbers.
        m->disc_index = static_cast<int32_t>(clamp<int64_t>(int64_t(s.disc_number) - 1, 0, m->disc_count - 1));
        for (int32_t i = 0; i < m->disc_count; ++i)
            if ((m->disc_set[i].number > 0 ? m->disc_set[i].number : i + 1) == s.disc_number) {
                m->disc_index = i;
                break;
            }
    }
    if (!in_list(s.rewind_depth, {50, 100, 150, 200})) s.rewind_depth = 50;
    if (!in_list(s.rewind_interval, {1, 4, 8, 12, 15})) s.rewind_interval = 15;
    if (!m->offers_rom_patch) {
        s.rom_patch_enabled = 0;
        memset(s.rom_patch_path, 0, sizeof s.rom_patch_path);
    } else if (!s.rom_patch_path[0]) {
        s.rom_patch_enabled = 0;
    }
    memset(s.launch_path, 0, sizeof s.launch_path);
    memset(s.patched_sha1, 0, sizeof s.patched_sha1);
    memset(s.patched_crc32, 0, sizeof s.patched_crc32);
    s.fast_forward_speed = s.fast_forward_speed <= 0 ? m->fast_forward_min
                                                     : clamp(s.fast_forward_speed, m->fast_forward_min,
                                                             m->fast_forward_max);
}

void host_action_defaults(kui_model *m, const kui_host_desc *d) {
    kui_settings &s = m->settings;
    if (d && d->host_action_default_keys && d->host_action_default_pads) {
        memcpy(m->host_action_default_keys, d->host_action_default_keys, sizeof m->host_action_default_keys);
        memcpy(m->host_action_default_pads, d->host_action_default_pads, sizeof m->host_action_default_pads);
        // Only unbound rows take the default: a row the user bound keeps it.
        for (int i = 0; i < 16; ++i) {
            if (s.host_action_keys[i] == 0) s.host_action_keys[i] = m->host_action_default_keys[i];
            if (s.host_action_pads[i] == 0) s.host_action_pads[i] = m->host_action_default_pads[i];
        }
    } else {
        memcpy(m->host_action_default_keys, s.host_action_keys, sizeof m->host_action_default_keys);
        memcpy(m->host_action_default_pads, s.host_action_pads, sizeof m->host_action_default_pads);
    }
}

void netplay_texts(kui_model *m) {
    kui_settings &s = m->settings;
    memset(s.lobby_launch, 0, sizeof s.lobby_launch);
    const kest_netplay_ops *np = m->netplay;
    if (!s.player_name[0] && np && np->get_display_name) kui_copy_text(s.player_name, np->get_display_name(np->user));
    kui_copy_text(m->name_edit, s.player_name);
    if (np && np->get_lobby_url) kui_copy_text(m->lobby_url_edit, np->get_lobby_url(np->user));
    if (s.player_name[0]) kui_format_text(m->host_lobby_name, sizeof m->host_lobby_name, "%s's Lobby", s.player_name);
    kui_copy_text(m->host_port_text, "7777");
    kui_copy_text(m->advertised_ip, "Detecting...");
    kui_copy_text(m->direct_host_ip, "127.0.0.1");
    kui_copy_text(m->direct_port, "7777");
    m->input_delay = 6;
    m->input_prediction = 10;
    m->rollback_enabled = 1;
    m->room_seats = 0;
}

void pad_types(kui_model *m) {
    if (!m->offers_pad_types) return;
    kui_settings &s = m->settings;
    const kui_console_profile *p = m->profile;
    for (int i = 0; i < 8; ++i) {
        int32_t &type = s.pad_type[i];
        if (!m->pad_types_selectable) {
            type = m->fixed_pad_type;
        } else if (p->pad_types && p->pad_type_count > 0) {
            bool known = false;
            for (int k = 0; k < p->pad_type_count; ++k) known |= p->pad_types[k].type == type;
            if (!known) type = p->pad_types[0].type;
        } else {
            if (type == 0) type = 1;
            if (s.input_source[i] == 1) type = 2;
        }
    }
}

// The highest allowed built-in aspect not above the index; 4:3 always is.
int32_t allowed_aspect_at_most(uint32_t mask, int32_t index) {
    for (int32_t a = clamp(index, 0, 2); a > 0; --a)
        if (mask & (1u << a)) return a;
    return 0;
}

void display_settings(kui_model *m) {
    kui_settings &s = m->settings;
    if (m->aspect_name_count > 0)
        s.aspect = clamp(s.aspect, 0, m->aspect_name_count - 1);
    else if (m->aspect_mask)
        s.aspect = allowed_aspect_at_most(m->aspect_mask, s.aspect);
    if (m->screen_layout_count > 0)
        s.screen_layout = clamp(s.screen_layout, 0, m->screen_layout_count - 1);
    else
        s.screen_layout = 0;
    if (m->offers_window_size && !in_list(s.window_width, {960, 1280, 1600, 1920})) s.window_width = 960;
    if (m->offers_supersampling) s.supersampling = clamp(s.supersampling, 1, 4);
    if (m->offers_screen_model) s.screen_model = clamp(s.screen_model, 0, kui_screen_model_count(m) - 1);
    if (m->offers_texture_filter) s.texture_filter = flag(s.texture_filter);
    if (m->offers_fmv_filter && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;

    if (m->offers_renderer) {
        if (m->renderer_names) {
            int32_t found = 0;
            for (int32_t i = 0; i < m->renderer_label_count; ++i)
                if (m->renderer_names[i] && strcmp(m->renderer_names[i], s.renderer_name) == 0) {
                    found = i;
                    break;
                }
            s.renderer = found;
            kui_sync_renderer_name(m);
        } else if (m->renderer_labels) {
            if (s.renderer < 0 || s.renderer >= m->renderer_label_count) {
                s.renderer = 0;
                for (int32_t i = 0; i < m->renderer_label_count; ++i)
                    if (m->renderer_labels[i] && strstr(m->renderer_labels[i], "OpenGL")) {
                        s.renderer = i;
                        break;
                    }
            }
        } else {
            s.renderer = clamp(s.renderer, 0, 1);
        }
    }
    if (!in_list(s.presentation_target, {0, 90, 120, 144, 165, 240})) s.presentation_target = 0;
    if (m->offers_vsync && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
    s.language = m->language_count > 0 ? clamp(s.language, 0, m->language_count - 1) : 0;
}

// NaN counts as unset: a comparison with it would keep it forever.
bool unset_float(float v) { return !(v > 0.0f); }

void input_settings(kui_model *m) {
    kui_settings &s = m->settings;
    if (m->deadzone_steps) {
        int32_t dz = clamp(s.deadzone[0], 0, 50);
        s.deadzone[0] = s.deadzone[1] = dz - dz % 5;
    }
    if (m->offers_mouse) {
        if (unset_float(s.mouse_sensitivity)) {
            // First use: player 1 on keyboard and mouse.
            s.input_source[0] = 1;
            // A keyboard player's pad type, as the pad-type repair would give
            // it: otherwise the next start would change it again.
            if (m->offers_pad_types && m->pad_types_selectable && !(m->profile->pad_types && m->profile->pad_type_count > 0))
                s.pad_type[0] = 2;
            s.mouse_mode = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_button_action[0] = 0;
            s.mouse_button_action[1] = 2;
            s.mouse_button_action[2] = -1;
        } else {
            s.mouse_sensitivity = clamp(s.mouse_sensitivity, 0.01f, 0.5f);
        }
    }
    if (m->offers_motion)
        s.gyro_sensitivity = unset_float(s.gyro_sensitivity) ? 1.0f : clamp(s.gyro_sensitivity, 0.25f, 4.0f);
    if (m->profile->uses_profile_count) {
        if (s.profile_count == 0) s.profile_count = 8;
        s.profile_count = clamp(s.profile_count, 1, 16);
    }
}

bool game_has_size(const kui_model *m) {
    return m->game_selected && m->game_size_text[0] && strcmp(m->game_size_text, "--") != 0;
}

void toolchain_state(kui_model *m, const kui_host_desc *d) {
    if (!m->toolchain_step) {
        m->setup_step = 1;
        m->toolchain_ok = 1;
        return;
    }
    if (m->toolchain_ready && m->toolchain_ready()) {
        m->toolchain_ok = 1;
        m->toolchain_update = 0;
    } else {
        m->toolchain_ok = 0;
        if (d && d->toolchain_status) kui_copy_text(m->job_text, d->toolchain_status());
    }
    if (m->toolchain_ok && m->toolchain_update_check) {
        char installed[64] = "", latest[64] = "";
        int r = m->toolchain_update_check(installed, sizeof installed, latest, sizeof latest);
        installed[63] = latest[63] = 0;
        if (r > 0) {
            m->toolchain_update = 1;
            kui_copy_text(m->toolchain_version, installed);
            kui_copy_text(m->toolchain_note, latest);
        } else if (r < 0) {
            if (installed[0]) kui_copy_text(m->toolchain_version, installed);
            if (latest[0]) kui_copy_text(m->toolchain_note, latest);
        }
    }
    bool usable = m->toolchain_ok && (!m->toolchain_update || m->keep_toolchain);
    m->setup_step = (!m->setup_open || usable) ? 1 : 0;
}

const char *const default_button_labels[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                               "S",  "A",    "D",    "C",     "Enter", "RShift"};

void button_labels(kui_model *m) {
    int32_t n = clamp(m->profile->button_count, 0, 24);
    for (int32_t b = 0; b < n; ++b) {
        kui_copy_text(m->button_labels[b], b < 12 ? default_button_labels[b] : "(unbound)");
        for (int p = 0; p < 8; ++p) {
            kui_copy_text(m->key_labels[p][b], "(unbound)");
            kui_copy_text(m->key_labels_alt[p][b], "(unbound)");
            kui_copy_text(m->pad_labels[p][b], "(unbound)");
        }
    }
}

}  // namespace

void kui_launcher_init(kui_model *m, const kui_settings *settings, const kui_host_desc *desc,
                       const char *initial_game_path) {
    if (!m) return;
    memset(m, 0, sizeof *m);
    // Every model gets a generation of its own, so that a job started for an
    // earlier model at the same address is never taken for this one's.
    static std::atomic<uint64_t> generation{0};
    m->job_owner = ++generation;
    if (desc) {
        copy_description(m, desc);
    } else {
        m->title = "Unknown Game";
        m->region = "";
        m->media_word = "ROM";
        m->max_players = 2;
    }
    // The block comes from another program: whatever its texts hold, they
    // end inside their fields from here on.
    if (settings) m->settings = *settings;
    kui_settings_terminate_texts(&m->settings);
    validate_settings(m);
    host_action_defaults(m, desc);
    kui_settings &s = m->settings;
    if (m->offers_scaling_filter) {
        s.linear_filter = flag(s.linear_filter);
        s.sharp_fractional = s.linear_filter ? 0 : flag(s.sharp_fractional);
    }
    if (m->offers_frame_blending) s.frame_blending = flag(s.frame_blending);
    if (m->offers_run_ahead) s.run_ahead = clamp(s.run_ahead, 0, 4);
    netplay_texts(m);
    if (desc && desc->default_settings) {
        m->defaults = *desc->default_settings;
        kui_settings_terminate_texts(&m->defaults);
        m->has_defaults = 1;
    }
    if (!m->aspect_locked_fullscreen) s.aspect_locked_fullscreen = 0;
    // A slot never set is on; a slot the user switched off stays off.
    for (int32_t &enabled : s.memcard_enabled) enabled = enabled < 0 ? -1 : 1;

    m->profile = kui_find_console_profile(desc);
    if (m->profile->max_players > 0) m->max_players = clamp(m->max_players, 1, m->profile->max_players);
    m->host_max_players = clamp(m->max_players, 2, 8);
    pad_types(m);
    for (int slot = 0; slot < kui_pak_slot_count(m); ++slot) kui_tpak_inspect(m, slot);
    display_settings(m);
    input_settings(m);

    kui_copy_text(m->game_name, "(none)");
    kui_copy_text(m->game_size_text, "--");
    kui_init_game_file(m, desc, initial_game_path);
    kui_memcard_inspect(m, 0);
    kui_memcard_inspect(m, 1);

    m->view = 0;
    m->controller_player = 0;
    m->setup_open = 0;
    m->setup_step = 1;
    m->auto_download = 1;
    m->confirm_skip_launcher = m->confirm_fmv_optimize = m->confirm_fmv_timing = 0;
    m->bios_switch_open = m->bios_not_ready_open = m->confirm_restore_defaults = 0;
    m->bios_change_pending = m->rebuild_queued = 0;
    memset(m->bios_pending_path, 0, sizeof m->bios_pending_path);
    memset(m->bios_previous_path, 0, sizeof m->bios_previous_path);
    m->job_progress = -1.0f;
    m->job_title[0] = m->job_text[0] = 0;
    if (!m->toolchain_step) {
        m->toolchain_ready = nullptr;
        m->toolchain_ensure = nullptr;
        m->toolchain_update_check = nullptr;
    }

    kui_bios_check(m);

    const kest_netplay_ops *np = m->netplay;
    if (desc && desc->return_to_room && m->netplay_enabled && np) {
        m->view = 3;
        m->netplay_entered = 1;
        if (np->in_room && np->in_room(np->user)) {
            if (desc->room_address && desc->room_address[0]) {
                kui_copy_text(m->room_address, desc->room_address);
                m->in_lobby_room = 1;
            }
            if (np->get_rollback) m->rollback_enabled = flag(np->get_rollback(np->user));
            if (np->get_input_delay) {
                int delay = np->get_input_delay(np->user);
                m->input_delay = delay < 2 ? 6 : delay;
            }
        } else {
            m->room_address[0] = 0;
            m->in_lobby_room = 0;
        }
    }

    if (m->generate_mode &&
        ((desc && desc->open_setup) || !game_has_size(m) ||
         (m->requires_bios && !m->bios_verified && !m->bios_needs_rebuild)))
        m->setup_open = 1;
    toolchain_state(m, desc);
    button_labels(m);
}
