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

// The low bound is tested first, so callers must pass lo no greater than hi. Both comparisons are
// false for a NaN, which would come back unchanged; the float settings are therefore checked with
// unset_float before they get here.
template <typename T> T clamp(T v, T lo, T hi) { return v < lo ? lo : v > hi ? hi : v; }

// Used for settings with a few permitted values, where a miss selects a fixed default and not the
// nearest entry.
bool in_list(int32_t v, std::initializer_list<int32_t> list) {
    for (int32_t x : list)
        if (v == x) return true;
    return false;
}

uint8_t as_flag(int32_t v) { return v ? 1 : 0; }

// A list with a count below 1, or none, is no list.
void drop_empty_list(const char *const *&list, int32_t &count) {
    // Both arguments are references, so the caller's two fields change together. Afterwards a
    // non-null list has at least one entry, and a count above 0 means the pointer can be indexed.
    if (!list || count < 1) {
        list = nullptr;
        count = 0;
    }
}

// Every flag of the description: the model holds each as 0 or 1, so that a
// host's 2 or -1 reads the same as its 1 wherever a flag is compared or
// stored.
constexpr int32_t kui_host_desc::*const description_flags[] = {
    &kui_host_desc::offers_msu1,
    &kui_host_desc::offers_pad_types,       &kui_host_desc::pad_types_selectable,
    &kui_host_desc::hide_player_cards,      &kui_host_desc::offers_window_size,
    &kui_host_desc::offers_renderer,        &kui_host_desc::offers_supersampling,
    &kui_host_desc::offers_antialiasing,    &kui_host_desc::offers_texture_filter,
    &kui_host_desc::offers_screen_model,    &kui_host_desc::offers_frame_interpolation,
    &kui_host_desc::offers_hq_spu,          &kui_host_desc::offers_skip_fmv,
    &kui_host_desc::requires_bios,          &kui_host_desc::deadzone_steps,
    &kui_host_desc::aspect_experimental,    &kui_host_desc::hide_binding_table,
    &kui_host_desc::offers_mouse,           &kui_host_desc::offers_integer_scaling,
    &kui_host_desc::offers_hd_pack,         &kui_host_desc::offers_zapper,
    &kui_host_desc::offers_solar_sensor,    &kui_host_desc::aspect_locked_fullscreen,
    &kui_host_desc::netplay_enabled,        &kui_host_desc::return_to_room,
    &kui_host_desc::open_setup,             &kui_host_desc::offers_motion,
    &kui_host_desc::offers_scaling_filter,  &kui_host_desc::offers_affine_smoothing,
    &kui_host_desc::convert_step,           &kui_host_desc::rebuild_after_prepare,
    &kui_host_desc::restart_after_job,      &kui_host_desc::separate_build_step,
    &kui_host_desc::toolchain_step,         &kui_host_desc::offers_perspective_textures,
    &kui_host_desc::offers_rewind,          &kui_host_desc::offers_vsync,
    &kui_host_desc::generate_mode,          &kui_host_desc::offers_assist_tools,
    &kui_host_desc::host_keeps_bindings,    &kui_host_desc::offers_nickname,
    &kui_host_desc::offers_shader_presets,  &kui_host_desc::offers_fmv_filter,
    &kui_host_desc::offers_rom_patch,       &kui_host_desc::offers_virtual_stylus,
    &kui_host_desc::offers_frame_blending,  &kui_host_desc::offers_run_ahead,
    &kui_host_desc::in_game,                &kui_host_desc::offers_launcher_hotkey,
    &kui_host_desc::offers_scanlines,       &kui_host_desc::no_pointer_files,
};

// The model's copy of the description, repaired where the host left a field
// out or out of range.
void take_description(kui_model *m, const kui_host_desc *src) {
    kui_host_desc &d = m->desc;
    // This is a shallow copy: titles, lists and callbacks remain the host's own memory and have to
    // outlive the model's use of them.
    d = *src;
    // Flags are normalised before anything else because the tests further down, such as those on
    // generate_mode and toolchain_step, decide which other fields survive.
    for (int32_t kui_host_desc::*f : description_flags) d.*f = as_flag(d.*f);
    d.expected_crc32_given = d.expected_crc32_given ? 1 : 0;
    if (!d.title) d.title = "Unknown Game";
    if (!d.region) d.region = "";
    if (!d.expected_sha256) d.expected_sha256_count = 0;
    if (!d.expected_sha1) d.expected_sha1_count = 0;
    // Zero means the host gave no number and becomes 2, while other values are only pulled into
    // range: -3 gives 1 and 12 gives 8.
    d.max_players = d.max_players == 0 ? 2 : clamp(d.max_players, 1, 8);
    m->has_battery_save = d.battery_save_path && d.battery_save_path[0];
    d.fixed_pad_type = clamp(d.fixed_pad_type, 0, 2);
    if (!d.media_word) d.media_word = "ROM";
    drop_empty_list(d.languages, d.language_count);
    drop_empty_list(d.aspect_names, d.aspect_name_count);
    drop_empty_list(d.audio_devices, d.audio_device_count);
    // Names run parallel to the labels and share their count; either may be
    // missing on its own.
    if (!(d.renderer_labels || d.renderer_names) || d.renderer_label_count < 1) {
        d.renderer_labels = d.renderer_names = nullptr;
        d.renderer_label_count = 0;
    }
    d.pak_slot_count = clamp(d.pak_slot_count, 0, 4);
    // Netplay cannot be on without its table of operations. This has to come before the
    // netplay_views branch below, which tests the repaired flag.
    if (!d.netplay) d.netplay_enabled = 0;
    drop_empty_list(d.screen_layout_names, d.screen_layout_count);
    // The set-up, prepare, rebuild and toolchain flow exists only for games
    // generated from the user's disc.
    if (!d.generate_mode) {
        // Clearing toolchain_step in this block also makes the next block drop the toolchain
        // callbacks, so the two blocks must stay in this order.
        d.job_prepare = nullptr;
        d.prepare_button_label = d.prepare_help = nullptr;
        d.convert_step = 0;
        d.prepare_step_title = d.prepare_text = d.prepare_done_text = nullptr;
        d.job_prepare_progress = d.job_rebuild = nullptr;
        d.rebuild_after_prepare = d.restart_after_job = 0;
        d.rebuild_text = d.rebuild_done_text = nullptr;
        d.separate_build_step = d.toolchain_step = 0;
    }
    if (!d.toolchain_step) {
        d.toolchain_ready = nullptr;
        d.toolchain_ensure = nullptr;
        d.toolchain_update_check = nullptr;
        d.toolchain_status = nullptr;
    }
    d.host_action_count = clamp(d.host_action_count, 0, 16);
    if (!d.host_action_count) d.host_action_labels = nullptr;
    // The limits are ordered here so that validate_settings can clamp the speed between them. A
    // minimum of 0 with a maximum of 1 becomes 2 and 2; a minimum of 1 is kept.
    d.fast_forward_min = d.fast_forward_min < 1 ? 2 : d.fast_forward_min;
    d.fast_forward_max = d.fast_forward_max < d.fast_forward_min ? d.fast_forward_min : d.fast_forward_max;
    // The leading rows that name a default image, at most eight.
    int32_t discs = 0;
    if (d.disc_set)
        while (discs < d.disc_count && discs < 8 && d.disc_set[discs].default_path &&
               d.disc_set[discs].default_path[0])
            ++discs;
    // Counting stops at the first row without a path, so later rows are lost even if they have
    // one: paths in rows 0, 1 and 3 give a count of 2. A count above 0 also guarantees a non-null
    // disc_set, which validate_settings relies on.
    if (!discs) d.disc_set = nullptr;
    d.disc_count = discs;
    if (d.netplay_enabled) {
        drop_empty_list(d.netplay_views, d.netplay_view_count);
        d.netplay_view_count = clamp(d.netplay_view_count, 0, 16);
    } else {
        d.netplay_views = nullptr;
        d.netplay_view_count = 0;
    }
    drop_empty_list(d.game_patterns, d.game_pattern_count);
    drop_empty_list(d.bios_patterns, d.bios_pattern_count);
}

// Repairs the settings that depend on the description's limits, so it must run after
// take_description. It needs no console profile; the repairs that do are in pad_types,
// display_settings and input_settings.
void validate_settings(kui_model *m) {
    kui_settings &s = m->settings;
    // With no views the count is 0, so every index fails the test and the setting falls back to 0.
    if (s.netplay_view < 0 || s.netplay_view >= m->desc.netplay_view_count) s.netplay_view = 0;
    m->disc_index = -1;
    if (m->desc.disc_count) {
        // The stored number names a disc; sets numbered by position find it
        // at number - 1 either way, others by their own numbers.
        m->disc_index = static_cast<int32_t>(clamp<int64_t>(int64_t(s.disc_number) - 1, 0, m->desc.disc_count - 1));
        // The index set above is only a guess by position, and a matching number overrides it. For
        // discs numbered 2 and 1, a stored 1 first gives index 0, then the loop corrects it to 1.
        // If nothing matches, the clamped guess stays: a stored 9 in a set of three selects index
        // 2. With duplicate numbers the first row wins.
        for (int32_t i = 0; i < m->desc.disc_count; ++i)
            if ((m->desc.disc_set[i].number > 0 ? m->desc.disc_set[i].number : i + 1) == s.disc_number) {
                m->disc_index = i;
                break;
            }
    }
    // An unlisted value is not rounded to a neighbour: a depth of 120 becomes 50, and an interval
    // of 10 becomes 15.
    if (!in_list(s.rewind_depth, {50, 100, 150, 200})) s.rewind_depth = 50;
    if (!in_list(s.rewind_interval, {1, 4, 8, 12, 15})) s.rewind_interval = 15;
    if (!m->desc.offers_rom_patch) {
        // A game that does not offer patches loses the stored path as well as the flag. Where
        // patches are offered, an empty path only switches the flag off.
        s.rom_patch_enabled = 0;
        memset(s.rom_patch_path, 0, sizeof s.rom_patch_path);
    } else if (!s.rom_patch_path[0]) {
        s.rom_patch_enabled = 0;
    }
    // These three fields are emptied on every start, so whatever the caller's block carried in
    // them from an earlier run is not taken up again.
    memset(s.launch_path, 0, sizeof s.launch_path);
    memset(s.patched_sha1, 0, sizeof s.patched_sha1);
    memset(s.patched_crc32, 0, sizeof s.patched_crc32);
    s.fast_forward_speed = s.fast_forward_speed <= 0 ? m->desc.fast_forward_min
                                                     : clamp(s.fast_forward_speed, m->desc.fast_forward_min,
                                                             m->desc.fast_forward_max);
}

void host_action_defaults(kui_model *m) {
    kui_settings &s = m->settings;
    const kui_host_desc &d = m->desc;
    // Both tables are needed; one alone counts as none. Each copy takes the size of the model's
    // array, so the host's tables must be full length even when host_action_count is smaller.
    if (d.host_action_default_keys && d.host_action_default_pads) {
        memcpy(m->host_action_default_keys, d.host_action_default_keys, sizeof m->host_action_default_keys);
        memcpy(m->host_action_default_pads, d.host_action_default_pads, sizeof m->host_action_default_pads);
        // Only unbound rows take the default: a row the user bound keeps it.
        for (int i = 0; i < 16; ++i) {
            // Zero is the mark for unbound, so a row stored as 0 receives the default again at
            // each start.
            if (s.host_action_keys[i] == 0) s.host_action_keys[i] = m->host_action_default_keys[i];
            if (s.host_action_pads[i] == 0) s.host_action_pads[i] = m->host_action_default_pads[i];
        }
    } else {
        // Without host tables, the bindings that came in with the settings serve as the defaults.
        memcpy(m->host_action_default_keys, s.host_action_keys, sizeof m->host_action_default_keys);
        memcpy(m->host_action_default_pads, s.host_action_pads, sizeof m->host_action_default_pads);
    }
}

void netplay_texts(kui_model *m) {
    kui_settings &s = m->settings;
    memset(s.lobby_launch, 0, sizeof s.lobby_launch);
    const kest_netplay_ops *np = m->desc.netplay;
    // The backend's name is only a fallback for an empty one. It is fetched first because the edit
    // field and the lobby name below are both built from player_name. The test is on the
    // operations table, not on netplay_enabled, so this also happens with netplay switched off.
    if (!s.player_name[0] && np && np->get_display_name) kui_copy_text(s.player_name, np->get_display_name(np->user));
    kui_copy_text(m->name_edit, s.player_name);
    if (np && np->get_lobby_url) kui_copy_text(m->lobby_url_edit, np->get_lobby_url(np->user));
    // A player called Ann gets "Ann's Lobby"; with no name the field stays empty from the initial
    // clearing.
    if (s.player_name[0]) kui_format_text(m->host_lobby_name, sizeof m->host_lobby_name, "%s's Lobby", s.player_name);
    kui_copy_text(m->host_port_text, "7777");
    kui_copy_text(m->advertised_ip, "Detecting...");
    kui_copy_text(m->direct_host_ip, "127.0.0.1");
    kui_copy_text(m->direct_port, "7777");
    // Starting values only: when the player returns to a room, kui_launcher_init replaces the
    // delay and the rollback flag with the backend's.
    m->input_delay = 6;
    m->input_prediction = 10;
    m->rollback_enabled = 1;
    m->room_seats = 0;
}

void pad_types(kui_model *m) {
    // Needs m->profile, so it runs after the profile lookup. All eight slots are repaired,
    // whatever max_players says.
    if (!m->desc.offers_pad_types) return;
    kui_settings &s = m->settings;
    const kui_console_profile *p = m->profile;
    for (int i = 0; i < 8; ++i) {
        int32_t &type = s.pad_type[i];
        if (!m->desc.pad_types_selectable) {
            // When the player cannot choose, the host's type overwrites whatever was stored in the
            // slot.
            type = m->desc.fixed_pad_type;
        } else if (p->pad_types && p->pad_type_count > 0) {
            bool known = false;
            // A stored type is kept if the profile lists it anywhere; otherwise the slot takes the
            // profile's first entry.
            for (int k = 0; k < p->pad_type_count; ++k) known |= p->pad_types[k].type == type;
            if (!known) type = p->pad_types[0].type;
        } else {
            // With no list from the profile, an unset type becomes 1, and a slot whose input
            // source is 1, the keyboard, is forced to 2 even if another type was stored.
            if (type == 0) type = 1;
            if (s.input_source[i] == 1) type = 2;
        }
    }
}

// The highest allowed built-in aspect not above the index; 4:3 always is.
int32_t allowed_aspect_at_most(uint32_t mask, int32_t index) {
    // The search only goes downwards. With just bit 1 set, index 2 gives 1; with just bit 2 set,
    // index 1 gives 0. Bit 0 is never consulted, since 0 is the answer when nothing else fits.
    for (int32_t a = clamp(index, 0, 2); a > 0; --a)
        if (mask & (1u << a)) return a;
    return 0;
}

void display_settings(kui_model *m) {
    kui_settings &s = m->settings;
    // A host's own list of names takes precedence over the mask. With neither, the stored aspect
    // is left untouched.
    if (m->desc.aspect_name_count > 0)
        s.aspect = clamp(s.aspect, 0, m->desc.aspect_name_count - 1);
    else if (m->desc.aspect_mask)
        s.aspect = allowed_aspect_at_most(m->desc.aspect_mask, s.aspect);
    if (m->desc.screen_layout_count > 0)
        s.screen_layout = clamp(s.screen_layout, 0, m->desc.screen_layout_count - 1);
    else
        s.screen_layout = 0;
    if (m->desc.offers_window_size && !in_list(s.window_width, {960, 1280, 1600, 1920})) s.window_width = 960;
    if (m->desc.offers_supersampling) s.supersampling = clamp(s.supersampling, 1, 4);
    if (m->desc.offers_screen_model) s.screen_model = clamp(s.screen_model, 0, kui_screen_model_count(m) - 1);
    if (m->desc.offers_texture_filter) s.texture_filter = as_flag(s.texture_filter);
    if (m->desc.offers_fmv_filter && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;

    if (m->desc.offers_renderer) {
        if (m->desc.renderer_names) {
            // Here the stored name decides and the stored index is ignored, so a choice survives
            // the host reordering its renderers. An unknown name selects entry 0.
            int32_t found = 0;
            for (int32_t i = 0; i < m->desc.renderer_label_count; ++i)
                if (m->desc.renderer_names[i] && strcmp(m->desc.renderer_names[i], s.renderer_name) == 0) {
                    found = i;
                    break;
                }
            s.renderer = found;
            kui_sync_renderer_name(m);
        } else if (m->desc.renderer_labels) {
            // With labels alone, an index in range is trusted as it is. Only a bad one triggers
            // the search for the first label containing "OpenGL", with entry 0 if there is none.
            if (s.renderer < 0 || s.renderer >= m->desc.renderer_label_count) {
                s.renderer = 0;
                for (int32_t i = 0; i < m->desc.renderer_label_count; ++i)
                    if (m->desc.renderer_labels[i] && strstr(m->desc.renderer_labels[i], "OpenGL")) {
                        s.renderer = i;
                        break;
                    }
            }
        } else {
            s.renderer = clamp(s.renderer, 0, 1);
        }
    }
    if (!in_list(s.presentation_target, {0, 90, 120, 144, 165, 240})) s.presentation_target = 0;
    if (m->desc.offers_vsync && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
    s.language = m->desc.language_count > 0 ? clamp(s.language, 0, m->desc.language_count - 1) : 0;
}

// NaN counts as unset: a comparison with it would keep it forever.
bool unset_float(float v) { return !(v > 0.0f); }

void input_settings(kui_model *m) {
    kui_settings &s = m->settings;
    if (m->desc.deadzone_steps) {
        // One value serves both entries: the first is clamped, rounded down to a multiple of 5 and
        // copied over the second. So 37 gives 35, and 63 gives 50.
        int32_t dz = clamp(s.deadzone[0], 0, 50);
        s.deadzone[0] = s.deadzone[1] = dz - dz % 5;
    }
    if (m->desc.offers_mouse) {
        // The sensitivity doubles as the first-use marker: zero, a negative number or NaN means
        // the mouse was never set up. Writing 0.06 below ends that state, so on later starts with
        // the saved settings the player's own choices are kept.
        if (unset_float(s.mouse_sensitivity)) {
            // First use: player 1 on keyboard and mouse.
            s.input_source[0] = 1;
            // A keyboard player's pad type, as the pad-type repair would give
            // it: otherwise the next start would change it again.
            if (m->desc.offers_pad_types && m->desc.pad_types_selectable &&
                !(m->profile->pad_types && m->profile->pad_type_count > 0))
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
    // Unset becomes 1.0, whereas a small positive value is only raised to the minimum: 0.1 gives
    // 0.25.
    if (m->desc.offers_motion)
        s.gyro_sensitivity = unset_float(s.gyro_sensitivity) ? 1.0f : clamp(s.gyro_sensitivity, 0.25f, 4.0f);
    if (m->profile->uses_profile_count) {
        // Zero has to be caught before the clamp, which would otherwise turn it into 1 instead of
        // 8.
        if (s.profile_count == 0) s.profile_count = 8;
        s.profile_count = clamp(s.profile_count, 1, 16);
    }
}

bool init_game_has_size(const kui_model *m) {
    // "--" is the placeholder kui_launcher_init writes before it looks at the game file, so it
    // must not count as a size.
    return m->game_selected && m->game_size_text[0] && strcmp(m->game_size_text, "--") != 0;
}

// Reads setup_open and may write job_text, so it has to run after kui_launcher_init has decided
// the one and cleared the other.
void toolchain_state(kui_model *m) {
    if (!m->desc.toolchain_step) {
        m->setup_step = 1;
        m->toolchain_ok = 1;
        return;
    }
    if (m->desc.toolchain_ready && m->desc.toolchain_ready()) {
        m->toolchain_ok = 1;
        m->toolchain_update = 0;
    } else {
        m->toolchain_ok = 0;
        if (m->desc.toolchain_status) kui_copy_text(m->job_text, m->desc.toolchain_status());
    }
    if (m->toolchain_ok && m->desc.toolchain_update_check) {
        char installed[64] = "", latest[64] = "";
        int r = m->desc.toolchain_update_check(installed, sizeof installed, latest, sizeof latest);
        // The callback fills these buffers, so the last byte is forced to zero in case it left a
        // text unterminated.
        installed[63] = latest[63] = 0;
        if (r > 0) {
            m->toolchain_update = 1;
            kui_copy_text(m->toolchain_version, installed);
            kui_copy_text(m->toolchain_note, latest);
        } else if (r < 0) {
            // On a negative result no update is flagged, but any text the callback did supply is
            // still shown.
            if (installed[0]) kui_copy_text(m->toolchain_version, installed);
            if (latest[0]) kui_copy_text(m->toolchain_note, latest);
        }
    }
    // A pending update counts as not usable unless keep_toolchain is set. With set-up open, a
    // ready toolchain and an update pending, the step is 0; with set-up closed it is 1 regardless.
    bool usable = m->toolchain_ok && (!m->toolchain_update || m->keep_toolchain);
    m->setup_step = (!m->setup_open || usable) ? 1 : 0;
}

const char *const default_button_labels[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                               "S",  "A",    "D",    "C",     "Enter", "RShift"};

void button_labels(kui_model *m) {
    int32_t n = clamp(m->profile->button_count, 0, 24);
    for (int32_t b = 0; b < n; ++b) {
        // The first twelve buttons get a fixed key name by position, whatever the console; from
        // index 12 on there is none to give.
        kui_copy_text(m->button_labels[b], b < 12 ? default_button_labels[b] : "(unbound)");
        for (int p = 0; p < 8; ++p) {
            kui_copy_text(m->key_labels[p][b], "(unbound)");
            kui_copy_text(m->key_labels_alt[p][b], "(unbound)");
            kui_copy_text(m->pad_labels[p][b], "(unbound)");
        }
    }
}

}  // namespace

// Order matters throughout. The description supplies the limits for the settings, the profile
// lookup needs the description, and the pad and input repairs need the profile. The game file and
// BIOS checks come before the decision to open set-up, and toolchain_state comes after it.
void kui_launcher_init(kui_model *m, const kui_settings *settings, const kui_host_desc *desc,
                       const char *initial_game_path) {
    if (!m) return;
    // Fields not mentioned below start at zero because of this. Nothing the old contents pointed
    // to is released, so a model being reused must have given up its resources beforehand.
    memset(m, 0, sizeof *m);
    // Every model gets a generation of its own, so that a job started for an
    // earlier model at the same address is never taken for this one's.
    static std::atomic<uint64_t> generation{0};
    // The counter is incremented before use, so the first model gets 1 and a zeroed job_owner
    // matches no model.
    m->job_owner = ++generation;
    if (desc) {
        take_description(m, desc);
    } else {
        m->desc.title = "Unknown Game";
        m->desc.region = "";
        m->desc.media_word = "ROM";
        m->desc.max_players = 2;
    }
    // The block comes from another program: whatever its texts hold, they
    // end inside their fields from here on.
    if (settings) m->settings = *settings;
    kui_settings_terminate_texts(&m->settings);
    validate_settings(m);
    host_action_defaults(m);
    kui_settings &s = m->settings;
    if (m->desc.offers_scaling_filter) {
        s.linear_filter = as_flag(s.linear_filter);
        // The two filters exclude each other and linear wins: with both set, sharp_fractional is
        // cleared.
        s.sharp_fractional = s.linear_filter ? 0 : as_flag(s.sharp_fractional);
    }
    if (m->desc.offers_frame_blending) s.frame_blending = as_flag(s.frame_blending);
    if (m->desc.offers_run_ahead) s.run_ahead = clamp(s.run_ahead, 0, 4);
    netplay_texts(m);
    if (m->desc.default_settings) {
        m->defaults = *m->desc.default_settings;
        kui_settings_terminate_texts(&m->defaults);
        m->has_defaults = 1;
    }
    if (!m->desc.aspect_locked_fullscreen) s.aspect_locked_fullscreen = 0;
    // A slot never set is on; a slot the user switched off stays off.
    for (int32_t &enabled : s.memcard_enabled) enabled = enabled < 0 ? -1 : 1;

    m->profile = kui_find_console_profile(&m->desc);
    // The console's own limit narrows the host's: 8 from the host and 2 from the profile give 2. A
    // profile limit of 0 leaves the host's number alone.
    if (m->profile->max_players > 0) m->desc.max_players = clamp(m->desc.max_players, 1, m->profile->max_players);
    // A room needs at least two seats, so a one-player game still gets 2 here.
    m->host_max_players = clamp(m->desc.max_players, 2, 8);
    pad_types(m);
    for (int slot = 0; slot < kui_pak_slot_count(m); ++slot) kui_tpak_inspect(m, slot);
    display_settings(m);
    input_settings(m);

    // The placeholders go in before kui_init_game_file, so that they do not overwrite what it
    // finds.
    kui_copy_text(m->game_name, "(none)");
    kui_copy_text(m->game_size_text, "--");
    kui_init_game_file(m, initial_game_path);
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

    // Must come before the set-up decision below, which reads bios_verified and
    // bios_needs_rebuild.
    kui_bios_check(m);

    const kest_netplay_ops *np = m->desc.netplay;
    if (m->desc.return_to_room && m->desc.netplay_enabled && np) {
        m->view = 3;
        m->netplay_entered = 1;
        // The list the player came from: a LAN room has an address, an
        // online one has none. Leaving the room lands there again.
        m->netplay_mode = m->desc.room_address && m->desc.room_address[0] ? 1 : 2;
        if (np->in_room && np->in_room(np->user)) {
            if (m->desc.room_address && m->desc.room_address[0]) {
                kui_copy_text(m->room_address, m->desc.room_address);
                m->in_lobby_room = 1;
            }
            if (np->get_rollback) m->rollback_enabled = as_flag(np->get_rollback(np->user));
            if (np->get_input_delay) {
                int delay = np->get_input_delay(np->user);
                // A delay below 2 is treated as not set and gets the usual 6, so 1 becomes 6 while
                // 3 stays 3.
                m->input_delay = delay < 2 ? 6 : delay;
            }
        } else {
            m->room_address[0] = 0;
            m->in_lobby_room = 0;
        }
    }

    if (m->desc.generate_mode &&
        (m->desc.open_setup || !init_game_has_size(m) ||
         (m->desc.requires_bios && !m->bios_verified && !m->bios_needs_rebuild)))
        m->setup_open = 1;
    toolchain_state(m);
    button_labels(m);
}
