// The launcher's model: what it copied from the host description, the state
// of the game file, the two settings blocks and the run state of its screens.
// Every screen reads and changes only this record, through the model
// operations; each operation takes the model first and does nothing when it
// is null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/core/kui_host.h"
#include "launcher/core/kui_profile.h"
#include "launcher/core/kui_settings.h"
#include "launcher/core/kui_text.h"

struct kui_local_address {
    char address[64];
    char adapter_name[64];
};

struct kui_model {
    // ---- Copies of the description (strings and tables are borrowed).
    const char *title;  // never null
    const char *region; // never null
    uint32_t expected_crc32;
    uint8_t expected_crc32_given;
    const uint8_t *expected_sha256;
    uint64_t expected_sha256_count;
    const char *const *expected_sha1;
    uint64_t expected_sha1_count;
    int32_t max_players;
    uint8_t offers_msu1;
    const char *msu1_note;
    const char *msu1_patch_path;
    const char *battery_save_path;
    uint8_t has_battery_save;
    const char *platform_name;
    uint8_t offers_pad_types;
    uint8_t pad_types_selectable;
    int32_t fixed_pad_type;
    uint8_t hide_player_cards;
    uint32_t aspect_mask;
    uint8_t offers_window_size;
    uint8_t offers_renderer;
    uint8_t offers_supersampling;
    uint8_t offers_antialiasing;
    uint8_t offers_texture_filter;
    uint8_t offers_screen_model;
    uint8_t offers_frame_interpolation;
    uint8_t offers_hq_spu;
    uint8_t offers_skip_fmv;
    uint8_t requires_bios;
    uint8_t deadzone_steps;
    const char *media_word;  // never null
    const char *const *languages;
    int32_t language_count;
    kui_identify_disc_fn identify_disc;
    kui_inspect_memcard_fn inspect_memcard;
    const char *boxart_path;
    const char *const *aspect_names;
    int32_t aspect_name_count;
    uint8_t aspect_experimental;
    const char *const *audio_devices;
    int32_t audio_device_count;
    const char *const *renderer_labels;
    int32_t renderer_label_count;
    const char *const *renderer_names;
    const char *renderer_hint;
    int32_t pak_slot_count;
    kui_inspect_tpak_fn inspect_tpak;
    uint8_t hide_binding_table;
    uint8_t offers_mouse;
    uint8_t offers_integer_scaling;
    uint8_t offers_hd_pack;
    const char *password_text_path;
    const char *password_word;
    const char *password_save_path;
    const char *password_label;
    int32_t password_file_size;
    int32_t password_offset;
    uint8_t offers_zapper;
    uint8_t offers_solar_sensor;
    uint8_t aspect_locked_fullscreen;
    uint8_t netplay_enabled;  // only with a provider
    const kest_netplay_ops *netplay;
    kui_bios_check_fn bios_check;
    kui_job_simple_fn job_prepare;
    const char *prepare_button_label;
    const char *prepare_help;
    const char *rom_pointer_file;
    kui_selection_fn on_selection;
    void *selection_user;
    const kui_mods_provider *mods;
    uint8_t offers_motion;
    uint8_t offers_scaling_filter;
    uint8_t offers_affine_smoothing;
    const char *const *screen_layout_names;
    int32_t screen_layout_count;
    uint8_t convert_step;
    const char *prepare_step_title;
    const char *prepare_text;
    const char *prepare_done_text;
    kui_job_fn job_prepare_progress;
    kui_job_fn job_rebuild;
    uint8_t rebuild_after_prepare;
    uint8_t restart_after_job;
    const char *rebuild_text;
    const char *rebuild_done_text;
    kui_job_fn job_optimize;
    const char *optimize_text;
    const char *optimize_done_text;
    kui_job_fn job_fmv_timing;
    const char *fmv_timing_text;
    const char *fmv_timing_done_text;
    uint8_t separate_build_step;
    uint8_t toolchain_step;
    kui_toolchain_ready_fn toolchain_ready;
    kui_toolchain_ensure_fn toolchain_ensure;
    uint8_t offers_perspective_textures;
    uint8_t offers_rewind;
    uint8_t offers_vsync;
    uint8_t generate_mode;
    kui_toolchain_update_fn toolchain_update_check;
    const char *aspect_label;
    const char *aspect_tooltip;
    uint8_t offers_assist_tools;
    const char *assist_tools_text;
    const char *credits_text;
    uint8_t host_keeps_bindings;
    const char *const *host_action_labels;
    int32_t host_action_count;  // 0..16
    uint8_t offers_nickname;
    const char *nickname_note;
    uint8_t offers_shader_presets;
    uint8_t offers_fmv_filter;
    int32_t host_action_default_keys[16];
    int32_t host_action_default_pads[16];
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    uint8_t offers_rom_patch;
    const char *rom_patch_note;
    const char *patch_cache_dir;
    const char *expected_patched_sha1;
    const kui_disc_row *disc_set;  // the leading rows with a default image
    int32_t disc_count;            // 0..8
    kui_disc_selection_fn on_disc_selection;
    uint8_t offers_virtual_stylus;
    kui_pair_sbi_fn pair_sbi;
    uint8_t offers_frame_blending;
    uint8_t offers_run_ahead;
    uint8_t in_game;
    uint8_t offers_launcher_hotkey;
    uint8_t offers_scanlines;
    const char *const *netplay_views;
    int32_t netplay_view_count;  // 0..16, only with netplay
    const char *const *game_patterns;
    int32_t game_pattern_count;
    const char *game_filter_label;
    const char *bios_word;
    const char *const *bios_patterns;
    int32_t bios_pattern_count;
    const char *bios_filter_label;
    kui_bios_check_ex_fn bios_check_ex;
    void *bios_check_user;
    uint8_t no_pointer_files;

    // ---- Game file state.
    uint8_t msu1_offer_open;
    uint8_t msu1_offer_answered;
    char game_password[128];
    uint8_t memcard_fresh[2];
    uint8_t memcard_formatted[2];
    uint8_t memcard_inspected[2];
    uint16_t memcard_used_blocks[2];
    kui_tpak_info tpak_info[4];
    uint8_t tpak_valid[4];
    char patch_status[256];
    char patched_rom_path[512];
    char patched_sha1[41];
    const kui_console_profile *profile;  // never null after init
    uint8_t game_selected;
    char game_path[512];
    char game_sha1[41];
    char game_name[128];      // "(none)" when nothing is selected
    char game_size_text[48];  // "--" when unknown
    uint8_t crc32_match;
    uint8_t sha256_match;
    uint8_t sha1_match;
    int32_t disc_index;  // -1 without discs
    char disc_paths[8][512];
    char disc_labels[8][32];
    kui_disc_identity disc_identity;

    // ---- Settings being edited, and the host's defaults.
    kui_settings settings;
    kui_settings defaults;

    // ---- Run state.
    uint8_t has_defaults;
    int32_t view;  // screen 0..9
    int32_t controller_player;
    uint8_t confirm_skip_launcher;
    uint8_t confirm_fmv_optimize;
    uint8_t confirm_fmv_timing;
    uint8_t setup_open;
    uint8_t bios_switch_open;
    uint8_t bios_not_ready_open;
    uint8_t confirm_restore_defaults;
    int32_t setup_step;
    int32_t auto_download;
    uint8_t toolchain_ok;
    uint8_t toolchain_update;
    uint8_t keep_toolchain;
    char toolchain_version[64];  // installed
    char toolchain_note[64];     // latest
    char toolchain_zip[512];
    char bios_message[256];
    uint8_t bios_verified;
    uint8_t bios_warn;
    uint8_t bios_needs_rebuild;
    uint8_t bios_refused;
    uint8_t bios_built_in;
    char bios_pending_path[512];
    char bios_previous_path[512];
    uint8_t rebuild_queued;
    uint8_t bios_change_pending;
    uint8_t job_running;
    uint64_t job_owner;  // this model's generation: a job record it owns carries it
    uint8_t build_ready;
    char build_output_path[512];
    float job_spinner;
    float job_progress;  // -1 unknown
    char job_title[128];
    char job_text[256];
    char game_message[256];
    int32_t launcher_result;  // 0 running, 1 play, 2 quit, 3 an action ends it

    // Netplay screens.
    int32_t netplay_mode;  // 1 LAN / Direct IP, 2 online
    int32_t selected_lobby;
    char netplay_status[160];
    uint8_t netplay_entered;
    uint8_t in_lobby_room;  // also: the room is a LAN / Direct IP room
    char room_address[96];
    int32_t room_seats;
    uint8_t host_lan;
    uint8_t host_popup_open;
    char host_lobby_name[96];
    char lobby_name_error[128];
    char host_password[64];
    char host_port_text[16];
    char advertised_ip[64];
    char preferred_ip[64];
    int32_t local_address_count;
    kui_local_address local_addresses[8];
    int32_t host_max_players;
    uint8_t join_direct_open;
    char direct_host_ip[64];
    char direct_port[16];
    char join_password[64];
    uint8_t automatch_popup_open;
    uint8_t match_found_open;
    char lobby_url_edit[256];
    uint8_t network_popup_open;
    char server_chat_edit[256];
    int32_t server_chat_seen;
    uint8_t server_chat_refocus;
    uint8_t rollback_enabled;
    uint8_t manual_input_delay;
    int32_t input_delay;
    uint8_t manual_input_prediction;
    int32_t input_prediction;
    char mods_status[256];
    // The mods page: its tab, the search both tabs share, and the package
    // and feature shown in the detail panes (indices in provider order).
    uint8_t mods_show_packages;
    char mods_search[96];
    int32_t mods_selected_package;
    int32_t mods_selected_feature;
    uint8_t name_prompt_open;
    uint8_t name_prompted;
    char name_error[128];
    char name_edit[64];
    uint8_t report_popup_open;
    char report_message_id[40];
    char report_sender_name[64];
    int32_t report_reason;
    char report_note[512];
    char report_error[160];
    uint8_t moderation_popup_open;
    uint8_t join_password_popup_open;
    // The lobby room and its settings.
    char lobby_chat_edit[256];
    int32_t lobby_chat_seen;
    uint8_t lobby_chat_refocus;
    uint8_t lobby_settings_open;
    uint8_t lobby_mods_open;
    char public_ip[64];
    uint8_t public_ip_queried;
    uint8_t force_input_relay;
    uint8_t force_turn;

    // Controller page and binding capture.
    int32_t pad_instance[8];
    char pad_name[8][64];
    uint8_t zapper_mouse_enabled;
    uint8_t zapper_crosshair_enabled;
    uint8_t capture_active;
    int32_t capture_device;  // 0 keyboard, 1 gamepad
    uint8_t capture_host_action;
    int32_t capture_button;
    int32_t capture_slot;  // 0 primary, 1 alternate
    uint8_t capture_wait_release;
    uint8_t capture_mouse_buttons;
    uint8_t map_all_active;
    int32_t map_all_step;
    uint8_t capture_escaped;  // Escape ended the last binding capture
    uint8_t camera_capture;
    int32_t camera_row;
    uint8_t hotkey_capture;
    int32_t hotkey_index;

    // Labels of the controller page.
    char button_labels[24][32];  // the default label of each bindable button
    char key_labels[8][24][32];
    char key_labels_alt[8][24][32];
    char pad_labels[8][24][32];
    char camera_labels[12][32];
    char hotkey_labels[18][32];
};

// Builds the model from the caller's settings block and the description
// (either may be null) and the game path to start with (may be null).
void kui_launcher_init(kui_model *m, const kui_settings *settings, const kui_host_desc *desc,
                       const char *initial_game_path);

// Players and Transfer Pak slots shown.
int kui_max_players(const kui_model *m);
int kui_pak_slot_count(const kui_model *m);
void kui_tpak_inspect(kui_model *m, int slot);
void kui_memcard_inspect(kui_model *m, int slot);

// The game-file and BIOS steps of start-up: pick the file to start with and
// select it, load the game password; work out the BIOS state.
void kui_init_game_file(kui_model *m, const kui_host_desc *desc, const char *initial_game_path);
void kui_bios_check(kui_model *m);
// Records the game file for the game program's next start.
void kui_cfg_publish_rom_path(kui_model *m);
