// The netplay front end's function table, as the launcher and the game glue
// reach it, and the launch record of one started match.
//
// The table is a user word followed by 115 slots, in this order and no other:
// the launcher and sibling programs index it by position. Every slot takes the
// user word first; a null slot means the service is not offered, and callers
// test each slot before calling it. Text results point into front-end storage
// and stay valid until the next call that changes them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/lobby/lobby_json.h"

// ---- Rows the slots fill ------------------------------------------------
// Texts are zero-terminated and cut to their width; a row is cleared before
// it is filled.

// One row of the merged room list: online rooms, this machine's LAN room and
// LAN rooms heard by broadcast.
struct kest_netplay_room_row {
    char id[40];  // lobby id, or "lan:" and the host's endpoint
    char name[64];
    char game[64];
    char version[32];
    int32_t players;
    int32_t max_players;
    int32_t has_password;
    int32_t latency_ms;  // -1 unknown; server rows 0
    int32_t kind;        // 0
    char country[4];
    int32_t allow_spectators;
    int32_t max_spectators;
    int32_t spectator_count;
};

struct kest_netplay_member_row {
    int32_t slot;  // lobby slot, or seat 0 or 1 in a LAN room
    char name[64];
    int32_t ready;
    int32_t is_host;
    int32_t latency_ms;  // -1 unknown, and for the host's own row
    int32_t is_me;
    int32_t spectator;
    char country[4];
    int32_t not_answering;  // seated, but not heard for a while: no match can start
};

struct kest_netplay_chat_row {
    char from_name[64];
    char message_id[40];  // empty for LAN lines and server notices
    char from_account[40];
    char text[256];       // already filtered
    int32_t mine;
    int32_t system;
    int32_t sequence;     // from 1
};

// A package the server said is needed to join a room.
struct kest_netplay_needed_mod_row {
    char id[96];
    char version[32];
    char name[64];
};

// A package of the host's mod plan, as this machine has it.
struct kest_netplay_mod_row {
    char id[96];
    char version[32];
    char name[64];
    int32_t installed;
    char reason[96];
    char host_items[192];
};

struct kest_netplay_adapter_row {
    char address[64];
    char adapter_name[64];
};

struct kest_netplay_online_player_row {
    char display_name[64];
    char account[40];
    char country[4];
    char lobby_name[64];
    int32_t in_lobby;
    int32_t hosting;
    int32_t is_me;
};

struct kest_netplay_ruleset_row {
    char id[48];
    char label[64];
    char caps_summary[128];
    char game_version[48];
    int32_t players;
};

struct kest_netplay_offer_row {
    char opponent_name[64];
    char country[4];
    char ruleset_label[64];
    int32_t rtt_ms;     // -1 when unknown
    int32_t secs_left;  // rounded up, 0 when past
};

// One started match as this peer sees it; the launcher carries it inside its
// settings block, so it must fit the 240 bytes kept there.
struct kest_netplay_launch {
    int32_t ready;  // 1 when filled
    int32_t slot;   // this peer's seat index (0 for a spectating host)
    int32_t input_player;
    char bind[64];  // local endpoint to bind
    char peer[64];  // the peer's endpoint (empty for a LAN host)
    uint32_t session_id;
    int32_t input_delay;  // 2..20
    int32_t prediction;   // 0 automatic, or 2..16
    int32_t seats;
    int32_t players;
    uint32_t seat_mask;  // a bit per occupied seat index
    int32_t relay;
    int32_t force_turn;
    int32_t rollback;
    int32_t spectator;
    int32_t relay_slot;
    int32_t host_spectates;
    int32_t seat_table_valid;
    int32_t seat_slots[9];  // lobby slot of each seat index, -1 where none
    int32_t session_variant;
};
static_assert(sizeof(kest_netplay_launch) == 232);

using kest_user = uint64_t;

struct kest_netplay_ops {
    kest_user user;
    // Lobby connection and identity.
    const char *(*get_lobby_url)(kest_user);                                 // 0
    void (*set_lobby_url)(kest_user, const char *url);                       // 1
    int (*connect)(kest_user);                                               // 2
    int (*is_connected)(kest_user);                                          // 3
    void (*pump)(kest_user);                                                 // 4
    void (*set_display_name)(kest_user, const char *name);                   // 5
    const char *(*get_display_name)(kest_user);                              // 6
    // Rooms.
    void (*refresh_rooms)(kest_user);                                        // 7
    int (*room_count)(kest_user);                                            // 8
    int (*get_room)(kest_user, int index, kest_netplay_room_row *out);       // 9
    int (*local_address)(kest_user, char *out, size_t size);                 // 10
    int (*public_address)(kest_user, char *out, size_t size);                // 11
    int (*create_room)(kest_user, const char *name, char *endpoint, const char *password,
                       const void *engine_arg, int lan, int seats);          // 12
    int (*join_room)(kest_user, const char *room_id, const char *password,
                     const char *guest_bind);                                // 13
    void (*leave_room)(kest_user);                                           // 14
    int (*in_room)(kest_user);                                               // 15
    int (*is_host)(kest_user);                                               // 16
    int (*member_count)(kest_user);                                          // 17
    int (*get_member)(kest_user, int index, kest_netplay_member_row *out);   // 18
    int (*move_member)(kest_user, int from_slot, int to_slot);               // 19
    // Ready flags, start and launch.
    int (*is_ready)(kest_user);                                              // 20
    int (*all_ready)(kest_user);                                             // 21
    int (*set_ready)(kest_user, int ready);                                  // 22
    int (*start_match)(kest_user, const void *engine_arg);                   // 23
    int (*poll_launch)(kest_user);                                           // 24
    void (*clear_launch)(kest_user);                                         // 25
    int (*fill_launch)(kest_user, kest_netplay_launch *out);                 // 26
    int (*get_adapter)(kest_user, int index, kest_netplay_adapter_row *out); // 27
    int (*kick)(kest_user, int slot);                                        // 28
    const char *(*last_error)(kest_user);                                    // 29
    void (*clear_error)(kest_user);                                          // 30
    // Match options.
    int (*get_input_delay)(kest_user);                                       // 31
    int (*set_input_delay)(kest_user, int frames);                           // 32
    int (*get_force_input_relay)(kest_user);                                 // 33
    int (*set_force_input_relay)(kest_user, int on);                         // 34
    int (*room_seats)(kest_user);                                            // 35
    int (*get_force_turn)(kest_user);                                        // 36
    int (*set_force_turn)(kest_user, int on);                                // 37
    int (*get_rollback)(kest_user);                                          // 38
    int (*set_rollback)(kest_user, int on);                                  // 39
    int (*get_prediction)(kest_user);                                        // 40
    int (*set_prediction)(kest_user, int frames);                            // 41
    int (*get_multitap_analog)(kest_user);                                   // 42 (sibling consoles)
    int (*set_multitap_analog)(kest_user, int on);                           // 43 (sibling consoles)
    int (*is_connecting)(kest_user);                                         // 44
    // Mods a room needs, and their transfer.
    int (*needed_mod_count)(kest_user);                                      // 45
    int (*get_needed_mod)(kest_user, int index, kest_netplay_needed_mod_row *out); // 46
    int (*reserved_47)(kest_user);                                           // 47
    void (*reserved_48)(kest_user);                                          // 48
    void (*cancel_mod_transfer)(kest_user);                                  // 49
    int (*mod_transfer_progress)(kest_user);                                 // 50
    int (*mod_transfer_error)(kest_user, char *out, size_t size);            // 51
    int (*lobby_kind_available)(kest_user);                                  // 52 (sibling consoles)
    int (*get_lobby_kind)(kest_user);                                        // 53 (sibling consoles)
    int (*set_lobby_kind)(kest_user, int kind);                              // 54 (sibling consoles)
    void (*republish_match_caps)(kest_user);                                 // 55
    int (*required_mod_count)(kest_user);                                    // 56
    int (*get_required_mod)(kest_user, int index, kest_netplay_mod_row *out); // 57
    int (*missing_mod_count)(kest_user);                                     // 58
    int (*download_missing_mods)(kest_user);                                 // 59
    int (*can_download_mods)(kest_user);                                     // 60
    int (*download_mod)(kest_user, int index);                               // 61
    int (*mod_download_status)(kest_user, int index);                        // 62
    // Seats.
    int (*move_to_seat)(kest_user, int slot);                                // 63
    int (*request_seat_swap)(kest_user, int slot);                           // 64
    int (*get_swap_request)(kest_user, char *name, size_t size, int *from_slot); // 65
    int (*answer_swap_request)(kest_user, int accept);                       // 66
    int (*swap_result)(kest_user);                                           // 67
    void (*clear_swap_result)(kest_user);                                    // 68
    // Spectators.
    int (*get_allow_spectators)(kest_user);                                  // 69
    int (*set_allow_spectators)(kest_user, int on);                          // 70
    int (*room_allows_spectators)(kest_user);                                // 71
    int (*max_spectators)(kest_user);                                        // 72
    int (*spectator_count)(kest_user);                                       // 73
    int (*is_spectator)(kest_user);                                          // 74
    int (*spectator_seat_slot)(kest_user, int index);                        // 75
    int (*set_p2_memcard)(kest_user, int state, int offered);                // 76 (sibling consoles)
    int (*p2_memcard_available)(kest_user);                                  // 77 (sibling consoles)
    int (*offer_p2_memcard)(kest_user, int on);                              // 78 (sibling consoles)
    // Chat and players online.
    int (*send_chat)(kest_user, const char *text);                           // 79
    int (*chat_count)(kest_user);                                            // 80
    int (*get_chat)(kest_user, int index, kest_netplay_chat_row *out);       // 81
    int (*host_spectates)(kest_user, int slot, int is_host);                 // 82 (sibling consoles)
    int (*online_player_count)(kest_user);                                   // 83
    int (*get_online_player)(kest_user, int index, kest_netplay_online_player_row *out); // 84
    int (*send_server_chat)(kest_user, const char *text);                    // 85
    int (*server_chat_count)(kest_user);                                     // 86
    int (*get_server_chat)(kest_user, int index, kest_netplay_chat_row *out); // 87
    int (*chat_is_filtered)(kest_user, const char *text);                    // 88
    // Account sign-in.
    int (*account_signin_offered)(kest_user);                                // 89
    int (*account_start_signin)(kest_user);                                  // 90
    int (*account_state)(kest_user);                                         // 91
    const char *(*account_handle)(kest_user);                                // 92
    const char *(*account_discord_name)(kest_user);                          // 93
    const char *(*account_message)(kest_user);                               // 94
    int (*account_sign_out)(kest_user);                                      // 95
    int (*account_set_handle)(kest_user, const char *name);                  // 96
    int (*report_chat)(kest_user, const char **message_ids, int count, const char *reason,
                       const char *note);                                    // 97
    int (*set_blocked_accounts)(kest_user, const char *ids);                 // 98
    int (*set_list_scope)(kest_user, int scope);                             // 99
    // Automatch.
    int (*automatch_available)(kest_user);                                   // 100
    int (*automatch_ruleset_count)(kest_user);                               // 101
    int (*get_automatch_ruleset)(kest_user, int index, kest_netplay_ruleset_row *out); // 102
    int (*automatch_queue)(kest_user, const char *ruleset_id);               // 103
    int (*automatch_cancel)(kest_user);                                      // 104
    int (*automatch_state)(kest_user);                                       // 105
    int (*automatch_queued_secs)(kest_user);                                 // 106
    int (*automatch_pool)(kest_user);                                        // 107
    int (*get_automatch_offer)(kest_user, kest_netplay_offer_row *out);      // 108
    int (*automatch_accept)(kest_user, int accept);                          // 109
    const char *(*automatch_message)(kest_user);                             // 110
    // Session variants.
    int (*variant_count)(kest_user);                                         // 111
    const char *(*get_variant)(kest_user, int index, int *id);               // 112
    int (*get_session_variant)(kest_user);                                   // 113
    int (*set_session_variant)(kest_user, int id);                           // 114
};

// Slot k sits k + 1 words into the table.
static_assert(sizeof(void *) != 8 || sizeof(kest_netplay_ops) == 116 * 8, "a user word and 115 slots");
static_assert(sizeof(void *) != 8 || offsetof(kest_netplay_ops, in_room) == 16 * 8);
static_assert(sizeof(void *) != 8 || offsetof(kest_netplay_ops, get_rollback) == 39 * 8);
static_assert(sizeof(void *) != 8 || offsetof(kest_netplay_ops, automatch_available) == 101 * 8);
static_assert(sizeof(void *) != 8 || offsetof(kest_netplay_ops, set_session_variant) == 115 * 8);

// The launcher's name for the table.
using kui_netplay_provider = kest_netplay_ops;

// ---- What a game hands the front end ------------------------------------
// The mod runtime's interface; every entry takes the user word first and may
// be null. A build without mod support hands no hooks at all.
struct kest_netplay_mod_hooks {
    void *user;
    int (*list_plan)(void *user, knet_mod_ref *rows, int max);
    int (*list_installed)(void *user, knet_mod_ref *rows, int max);
    int (*config_text)(void *user, char *out, size_t size);
    void (*set_approved)(void *user, const char *text);
    int (*check_mod_set)(void *user, const char *text, char *reason, size_t size);
    int (*apply_mod_set)(void *user, const char *text, char *reason, size_t size);
    int (*installed_version)(void *user, const char *id, const char *version, char *name, size_t size);
    int (*first_unapproved)(void *user, char *out, size_t size);
    int (*exemptions)(void *user, char *out, size_t size);
    int (*export_package)(const char *id, const char *version, uint8_t **package, uint64_t *length, char *sha256,
                          size_t sha_size, char *reason, size_t reason_size, void *user);
    void (*release_export)(uint8_t *package);
    int (*import_package)(const uint8_t *package, uint64_t length, const char *sha256, char *id, size_t id_size,
                          char *version, size_t version_size, char *reason, size_t reason_size, void *user);
};

struct kest_netplay_variant {
    int32_t id;
    const char *name;
};

// Copied whole by kest_netplay_init; the texts and tables it points at must
// live as long as the front end.
struct kest_netplay_config {
    const char *game_name;  // required
    const char *game_version;
    const char *rom_fingerprint;  // 64 hex digits, or null
    const char *default_room_name;
    const char *lan_lobby_file;
    const char *platform;
    const char *env_prefix;
    int32_t max_players;      // 2..8 after clamping
    uint32_t slots_are_seats;  // 1: lobby slots are seat indices; else compact seats, host first
    uint32_t input_player;
    bool (*resolve_path)(uint64_t user, const char *name, char *out, size_t size);
    void (*save_display_name)(uint64_t user, const char *name);
    bool (*load_display_name)(uint64_t user, char *out, size_t size);
    const knet_lobby_caps_hooks *caps_hooks;
    void (*fill_caps)(uint64_t user, const void *engine_arg, kest_netplay_match_caps *caps);
    void (*adjust_launch)(uint64_t user, const kest_netplay_match_caps *caps, kest_netplay_launch *launch);
    const kest_netplay_mod_hooks *mod_hooks;
    int (*automatch_veto)(uint64_t user, const char *ruleset_id, char *message, size_t size);
    const char *cosmetic_allow;
    bool (*fork_info)(uint64_t user, uint32_t *tick, char *partition, size_t partition_size, uint32_t *local,
                      uint32_t *peer);
    uint32_t auto_ready;
    uint32_t ready_after_return;
    uint64_t user;
    const kest_netplay_variant *variants;
    int32_t variant_count;
    int32_t default_variant;
};

// Where the seats of a match sit: seat index to lobby slot.
struct kest_netplay_seat_map {
    int32_t my_index;  // -1 when this peer has no seat
    int32_t count;
    uint32_t mask;
    int32_t seat_slots[9];  // -1 where no seat has that index
};

// ---- The front end --------------------------------------------------------
// One instance per process, main thread only.
int kest_netplay_init(const kest_netplay_config *config);
// The table once init has succeeded, else null.
const kest_netplay_ops *kest_netplay_api();
void kest_netplay_shutdown();
// A short snake_case code the launcher turns into a message; null clears.
void kest_netplay_set_error(const char *code);
int kest_netplay_variant_allowed(int id);
// Leave whatever room this client is in.
void kest_netplay_leave();
// Take the room up again after a match; the second form also marks the
// launcher's host record (a kui_host_desc) for the return to the room,
// through the marker the launcher installs (the front end sits below the
// launcher and does not know its record): the record, and the room's shown
// LAN endpoint, null when there is none. Without a marker nothing is marked.
void kest_netplay_back_to_room();
void kest_netplay_back_to_room_for(void *host_record, int mark);
typedef void (*kest_netplay_room_marker)(void *host_record, const char *room_address);
void kest_netplay_set_room_marker(kest_netplay_room_marker marker);
kest_netplay_match_caps *kest_netplay_build_match_caps(kest_netplay_match_caps *out, const void *engine_arg);
void kest_netplay_seat_table(const int32_t *slots, int count, int host_slot, int my_slot, int i_am_host,
                             kest_netplay_seat_map *out);
int kest_netplay_refuse_launch(uint32_t session_id, const char *code, const char *message);

