// How a game program describes itself to the launcher: one record of titles,
// files, offered settings, texts, callbacks and provider tables. The launcher
// only reads it; its strings and tables are borrowed for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>

struct kui_model;
struct kui_settings;
struct kui_mods_provider;
struct kest_netplay_ops;

// Results that callbacks fill; the launcher zeroes each before the call.
struct kui_bios_info {
    int32_t known;  // a recognised BIOS
    int32_t warn;   // show the message as a warning
    char message[160];
    int32_t needs_rebuild;  // usable only after the game is rebuilt for it
    int32_t built_in;       // nothing to select: the build carries what it needs
};

struct kui_disc_identity {
    char serial[16];
    char region[8];
    int32_t header_ok;
    int32_t verdict;  // 1 verified, 2 with warnings, 3 failed, else not recognised
    int32_t track_count;
    int32_t tracks_ok;  // the track list is valid for netplay
    char title[65];
    char message[160];  // why the medium is not ready
    int32_t sbi_state;  // 2 subchannel file OK, 1 missing, 0 not applicable
};

struct kui_memcard_info {
    int32_t formatted;
    uint8_t used[15];  // one per card block, nonzero when used
};

struct kui_tpak_info {
    uint32_t word0;  // the inspection callback's own
    char cart_title[96];
    char save_title[32];
    char cart_id[16];
    int32_t colour;  // 1..4 choose the coloured cartridge pictures
};

// One row of a multi-disc set.
struct kui_disc_row {
    int32_t number;  // 0 or less: position + 1
    const char *label;
    const char *default_path;
};

using kui_progress_fn = void (*)(void *context, float value, const char *text);
using kui_identify_disc_fn = int (*)(const char *image_path, kui_disc_identity *out);
using kui_inspect_memcard_fn = int (*)(const char *card_path, kui_memcard_info *out);
using kui_inspect_tpak_fn = int (*)(const char *rom_path, const char *save_path, kui_tpak_info *out);
using kui_bios_check_fn = int (*)(const char *bios_path, kui_bios_info *out);
using kui_bios_check_ex_fn = int (*)(void *user, const char *bios_path, const char *game_path,
                                     kui_bios_info *out);
using kui_job_simple_fn = int (*)(const char *input, char *out, int out_size, char *message, int message_size);
using kui_job_fn = int (*)(const char *input, char *out, int out_size, char *message, int message_size,
                           kui_progress_fn progress, void *context);
using kui_toolchain_ensure_fn = int (*)(int mode, const char *zip_path, char *message, int message_size,
                                        kui_progress_fn progress, void *context);
using kui_toolchain_ready_fn = int (*)();
using kui_toolchain_update_fn = int (*)(char *installed, int installed_size, char *latest, int latest_size);
using kui_toolchain_status_fn = const char *(*)();
using kui_selection_fn = void (*)(void *user, const char *game_path, const char *bios_path);
using kui_disc_selection_fn = void (*)(void *user, const char *const *image_paths, int32_t count,
                                       const char *bios_path);
using kui_pair_sbi_fn = int (*)(const char *disc_path, const char *sbi_path, char *out, int out_size,
                                char *message, int message_size);

// Fields in the order every host program of the family lays them out. Flags
// are 32-bit (0 off); strings may be null; lists are arrays of string
// pointers with a count.
struct kui_host_desc {
    const char *title;
    const char *region;
    uint32_t expected_crc32;
    uint32_t expected_crc32_given;
    const uint8_t *expected_sha256;  // 32 bytes per entry
    uint64_t expected_sha256_count;
    const char *const *expected_sha1;  // 40 hex digits each
    uint64_t expected_sha1_count;
    int32_t max_players;
    int32_t offers_msu1;
    const char *msu1_note;
    const char *msu1_patch_path;
    const char *battery_save_path;
    const char *platform_name;
    const char *console_id;
    const char *config_path;
    const char *bindings_path;
    int32_t offers_pad_types;
    int32_t pad_types_selectable;
    int32_t fixed_pad_type;
    int32_t hide_player_cards;
    uint32_t aspect_mask;  // bit 1 16:9, bit 2 21:9
    int32_t offers_window_size;
    int32_t offers_renderer;
    int32_t offers_supersampling;
    int32_t offers_antialiasing;
    int32_t offers_texture_filter;
    int32_t offers_screen_model;
    int32_t offers_frame_interpolation;
    int32_t offers_hq_spu;
    int32_t offers_skip_fmv;
    int32_t requires_bios;
    int32_t deadzone_steps;
    const char *media_word;
    const char *const *languages;
    int32_t language_count;
    kui_identify_disc_fn identify_disc;
    kui_inspect_memcard_fn inspect_memcard;
    const char *boxart_path;
    const char *const *aspect_names;
    int32_t aspect_name_count;
    int32_t aspect_experimental;
    const char *const *audio_devices;
    int32_t audio_device_count;
    const char *const *renderer_labels;
    int32_t renderer_label_count;
    const char *const *renderer_names;
    const char *renderer_hint;
    int32_t pak_slot_count;
    kui_inspect_tpak_fn inspect_tpak;
    int32_t hide_binding_table;
    int32_t offers_mouse;
    int32_t offers_integer_scaling;
    int32_t offers_hd_pack;
    const char *password_text_path;
    const char *password_word;
    const char *password_save_path;
    const char *password_label;
    int32_t password_file_size;
    int32_t password_offset;
    int32_t offers_zapper;
    int32_t offers_solar_sensor;
    int32_t aspect_locked_fullscreen;
    int32_t netplay_enabled;
    const kest_netplay_ops *netplay;
    int32_t return_to_room;
    const char *room_address;
    int32_t open_setup;
    kui_bios_check_fn bios_check;
    kui_job_simple_fn job_prepare;
    const char *prepare_button_label;
    const char *prepare_help;
    const char *rom_pointer_file;
    kui_selection_fn on_selection;
    void *selection_user;
    const kui_mods_provider *mods;
    int32_t offers_motion;
    int32_t offers_scaling_filter;
    int32_t offers_affine_smoothing;
    const char *const *screen_layout_names;
    int32_t screen_layout_count;
    int32_t convert_step;
    const char *prepare_step_title;
    const char *prepare_text;
    const char *prepare_done_text;
    kui_job_fn job_prepare_progress;
    kui_job_fn job_rebuild;
    int32_t rebuild_after_prepare;
    int32_t restart_after_job;
    const char *rebuild_text;
    const char *rebuild_done_text;
    kui_job_fn job_optimize;
    const char *optimize_text;
    const char *optimize_done_text;
    kui_job_fn job_fmv_timing;
    const char *fmv_timing_text;
    const char *fmv_timing_done_text;
    int32_t separate_build_step;
    int32_t toolchain_step;
    kui_toolchain_ready_fn toolchain_ready;
    kui_toolchain_ensure_fn toolchain_ensure;
    int32_t offers_perspective_textures;
    int32_t offers_rewind;
    int32_t offers_vsync;
    int32_t generate_mode;
    kui_toolchain_update_fn toolchain_update_check;
    kui_toolchain_status_fn toolchain_status;
    const char *aspect_label;
    const char *aspect_tooltip;
    const kui_settings *default_settings;
    int32_t offers_assist_tools;
    const char *assist_tools_text;
    const char *credits_text;
    int32_t host_keeps_bindings;
    const char *const *host_action_labels;
    int32_t host_action_count;
    int32_t offers_nickname;
    const char *nickname_note;
    int32_t offers_shader_presets;
    int32_t offers_fmv_filter;
    const int32_t *host_action_default_keys;  // 16 codes
    const int32_t *host_action_default_pads;  // 16 codes
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    int32_t offers_rom_patch;
    const char *rom_patch_note;
    const char *patch_cache_dir;
    const char *expected_patched_sha1;
    const kui_disc_row *disc_set;
    int32_t disc_count;
    kui_disc_selection_fn on_disc_selection;
    int32_t offers_virtual_stylus;
    kui_pair_sbi_fn pair_sbi;
    int32_t offers_frame_blending;
    int32_t offers_run_ahead;
    int32_t in_game;
    int32_t offers_launcher_hotkey;
    int32_t offers_scanlines;
    const char *const *netplay_views;
    int32_t netplay_view_count;
    const char *const *game_patterns;
    int32_t game_pattern_count;
    const char *game_filter_label;
    const char *bios_word;
    const char *const *bios_patterns;
    int32_t bios_pattern_count;
    const char *bios_filter_label;
    kui_bios_check_ex_fn bios_check_ex;
    void *bios_check_user;
    int32_t no_pointer_files;
    // The launcher window's icon (an image file); null or empty: none.
    const char *icon_path;
    // A script's "pad:" text (a button, a chord, an axis half; "none" lets
    // everything go) as the buttons held (bit b: SDL's controller button b)
    // and the axes of a virtual controller described as the game window
    // describes its scripted one, so that SDL gives both one identifier;
    // false for a text it does not know. Null: scripts hold no controller.
    bool (*virtual_pad)(const char *text, uint32_t *buttons, int16_t axes[6]);
    // Why a picked game file is not the build's image and what to do, in
    // one sentence or two (null: the verdict says only "not recognized").
    void (*explain_unrecognized)(const char *game_path, char *out, size_t size);
    // Why the settings file cannot be written ("" or null: it can), shown
    // in the launcher's message area.
    const char *settings_problem;
    // The starting game file was named by the player (on the command
    // line): it is shown as it is, with what is wrong with it, and never
    // replaced by the file a pointer file names.
    int32_t initial_game_named;
};
