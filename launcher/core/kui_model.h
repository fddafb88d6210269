// The launcher's model: the host description it was started with, the state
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
    // ---- The host's description, held once: start-up copies it in and
    // repairs it (defaults for missing texts, counts limited, flags 0 or 1,
    // features the host cannot back cleared); strings and tables stay
    // borrowed. Screens read it here and never change it.
    kui_host_desc desc;
    uint8_t has_battery_save;  // desc.battery_save_path is given
    // The host action rows' default codes: the host's tables when it gives
    // both, else the codes the settings held at start.
    int32_t host_action_default_keys[16];
    int32_t host_action_default_pads[16];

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
    // The usable area of the launcher's display (0 x 0: not known) and the
    // frame its window manager draws around a window (both sides, title bar
    // and bottom together), read by the loop once a frame.
    int32_t usable_width, usable_height;
    int32_t frame_width, frame_height;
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
    // The status line says the other player left or stopped answering
    // (that text, else null), and the fewest seated players seen since: a
    // return to the seat makes the line stale.
    const char *status_about_peer;
    int32_t status_peer_seated;
    uint8_t netplay_entered;
    uint8_t netplay_settings_read;  // this model took the saved network settings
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
void kui_init_game_file(kui_model *m, const char *initial_game_path);
void kui_bios_check(kui_model *m);
// Records the game file for the game program's next start.
void kui_cfg_publish_rom_path(kui_model *m);
