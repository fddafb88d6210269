// The lobby client: one connection per process to the lobby server (WebSocket
// over TCP, or over TLS for wss://, one JSON object per text frame), the state it learns
// from the server, and one sender per operation. Everything runs on the main
// thread: the front end calls knet_lobby_pump once per frame, and every other
// call is a plain function call. Results: 0 (or a length) on success, -1 or a
// small negative code on failure; failures the user must see are left as a
// short error code in the launch information.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/lobby/lobby_json.h"

// ---- Records ----------------------------------------------------------
struct knet_lobby_room {
    char lobby_id[40];
    char name[64];
    char game_name[64];
    char game_version[32];
    int32_t player_count;
    int32_t max_slots;
    int32_t has_password;
    char host_country[4];
    int32_t allow_spectators;
    int32_t max_spectators;
    int32_t spectator_count;
};
static_assert(sizeof(knet_lobby_room) == 228);

struct knet_lobby_presence {
    char display_name[64];
    char country[4];
    char lobby_id[40];
    char lobby_name[64];
    int32_t hosting;
    char tag[12];
    char account[40];
    char game_name[64];
};
static_assert(sizeof(knet_lobby_presence) == 292);

struct knet_lobby_member {
    int32_t slot;
    char player_id[40];
    char display_name[64];
    int32_t ready;
    int32_t spectator;
    char country[4];
    char path[8];
    int32_t path_fresh;
};
static_assert(sizeof(knet_lobby_member) == 132);

struct knet_lobby_chat_line {
    char from_player_id[40];
    char from_account[40];
    char from[64];
    char text[256];
    char mid[40];
    int32_t mine;
    int32_t system;
    int32_t seq;    // 1 for the first line of the ring's life, counting up
};
static_assert(sizeof(knet_lobby_chat_line) == 452);

struct knet_lobby_launch_info {
    int32_t active;
    char lobby_id[40];
    int32_t session_id;
    int32_t local_slot;
    char host_endpoint[64];
    char guest_endpoint[64];
    char bind_endpoint[64];     // where this peer binds its match socket
    char peer_endpoint[64];     // where this peer sends its match traffic
    int32_t player_count;
    int32_t max_slots;
    int32_t spectator;
    int32_t allow_spectators;
    int32_t max_spectators;
    int32_t spectator_count;
    int32_t spectator_slot_base;
    int32_t spectator_relay_base;
    int32_t relayed;
    int32_t transport_host;
    int32_t host_spectates;
    char error_code[64];
};
static_assert(sizeof(knet_lobby_launch_info) == 416);

struct knet_lobby_identity {
    const char *game_name;
    const char *game_version;
    const char *platform;
    int32_t max_players;
    int32_t automatch_seats;
    const char *env_prefix;
};

struct knet_lobby_desync_info {
    uint32_t tick;
    const char *partition;      // "?" when null
    uint32_t mine;
    uint32_t theirs;
    int32_t is_host;
    const char *mod_exempt;     // ";"-separated
};

// TURN and STUN servers handed out by the lobby for the mod transfer.
struct knet_turn_credentials {
    int32_t valid;
    char stun_host[128];
    char turn_host[128];
    char username[192];
    char password[128];
    int32_t stun_port;
    int32_t turn_port;
    uint32_t ttl_secs;
    int64_t obtained_at;    // wall clock, seconds
};

constexpr int KNET_LOBBY_ROOMS_MAX = 32;
constexpr int KNET_LOBBY_PRESENCE_MAX = 64;
constexpr int KNET_LOBBY_MEMBERS_MAX = 12;
constexpr int KNET_LOBBY_CHAT_LINES = 64;
constexpr int KNET_LOBBY_PENDING_MAX = 8;
constexpr size_t KNET_LOBBY_TEXT_MAX = 12287;

// ---- Connection and pump ----------------------------------------------
// The knet-named variable when set and non-empty, else the identity's prefix
// followed by `suffix` (only with a prefix), else null. When both are set and
// differ the knet name wins, with one line per process.
const char *knet_lobby_getenv(const char *knet_name, const char *suffix);
// KNET_LOBBY_URL (or <prefix>LOBBY_URL), else the build's default server.
const char *knet_lobby_default_url();
// How long the TCP connect (every address of the name together), the TLS
// handshake and the WebSocket upgrade may take before the connection is given
// up; the account's requests connect within it too.
constexpr uint32_t KNET_LOBBY_HANDSHAKE_DEADLINE_MS = 10000;

// Resets, then starts the connect without waiting: the server's addresses are
// tried staggered (knet_sock_dial), and the pump drives the connect, then the
// TLS handshake of a wss:// URL, the Upgrade request and its answer. 0; -2 the
// name or port does not resolve; -3 every address refused at once (see
// knet_lobby_status); -4 the request cannot be made; -5 TLS cannot start (the
// CA file cannot be read; see knet_lobby_status).
int knet_lobby_connect(const char *url);
// The CA file that verifies a wss:// lobby's certificate (a private server's
// own CA); null or empty: KNET_LOBBY_CA_FILE (or <prefix>LOBBY_CA_FILE), else
// the system's CA store.
void knet_lobby_set_ca_file(const char *path);
const char *knet_lobby_ca_file();
// What went wrong with the connection last, for the user: a certificate that
// could not be verified, a secret not sent over plain text; empty when
// nothing did. Kept across resets; a connect clears it.
const char *knet_lobby_status();
// Whether the connection runs over TLS.
bool knet_lobby_is_secure();
bool knet_lobby_is_connected();
bool knet_lobby_is_online();
// Closes the connection and clears everything but the identity, the options,
// the display name and the game.
void knet_lobby_reset();
void knet_lobby_pump();

// The send path of every operation: refuses texts of 12288 bytes or more;
// frames and flushes on an open connection, else holds up to 8 texts until the
// handshake completes.
void knet_lobby_send_text(const char *json);
int knet_lobby_send_now(const char *json);
void knet_lobby_flush();
int knet_lobby_flush_outbound();
// Marks the connection lost (first call only); the next pump resets it.
void knet_lobby_send_failed(const char *reason);
// For the host endpoint controller: sends while connected and in a lobby.
int knet_lobby_send_json_cb(const char *json, void *user);
// Parses and dispatches the complete frames received.
void knet_ws_drain_frames();
// Unsent bytes of the outbound queue.
uint64_t knet_lobby_outbound_backlog();

// ---- Identity and options ---------------------------------------------
void knet_lobby_set_identity(const knet_lobby_identity *identity);
void knet_lobby_set_game(const char *name, const char *version);
void knet_lobby_set_display_name(const char *name);
void knet_lobby_set_rom_fingerprint(const char *text);
void knet_lobby_set_allow_spectators(uint32_t allow);
uint32_t knet_lobby_get_allow_spectators();
void knet_lobby_clear_error();
void knet_lobby_clear_launch();
const char *knet_lobby_platform();
int32_t knet_lobby_max_players();
int32_t knet_lobby_automatch_seats();
const char *knet_lobby_rom_fingerprint();
const char *knet_lobby_game_name();
const char *knet_lobby_game_version();
const char *knet_lobby_url();

// ---- Getters ----------------------------------------------------------
const char *knet_lobby_player_id();
const char *knet_lobby_display_name();
const char *knet_lobby_host_player_id();
int knet_lobby_in_lobby();
int knet_lobby_is_host();
int knet_lobby_is_ready();
int knet_lobby_launch_ready();
int knet_lobby_is_spectator();
int knet_lobby_all_ready();
int knet_lobby_allows_spectators();
int knet_lobby_max_spectators();
int knet_lobby_spectator_count();
int knet_lobby_spectator_slot(int i);
int knet_lobby_spectator_relay_slot();
int knet_lobby_room_count();
int knet_lobby_get_room(int i, knet_lobby_room *out);
int knet_lobby_online_player_count();
int knet_lobby_get_online_player(int i, knet_lobby_presence *out);
int knet_lobby_member_count();
int knet_lobby_get_member(int i, knet_lobby_member *out);
int knet_lobby_member_is_host(const knet_lobby_member *member);
int knet_lobby_slot_rtt(int slot);
int knet_lobby_rtt_index(int slot);
int knet_lobby_chat_count();
int knet_lobby_get_chat(int i, knet_lobby_chat_line *out);
int knet_lobby_server_chat_count();
int knet_lobby_get_server_chat(int i, knet_lobby_chat_line *out);
int knet_lobby_seat_swap_pending(char *name_out, size_t size, int *from_slot);
int knet_lobby_seat_swap_result();
void knet_lobby_seat_swap_clear_result();
const kest_netplay_match_caps *knet_lobby_match_caps();
const knet_lobby_launch_info *knet_lobby_live_launch_info();
// Copies the launch information: 1 only when a usable launch arrived.
int knet_lobby_get_launch(knet_lobby_launch_info *out);
int knet_lobby_missing_mod_count();
const knet_mod_ref *knet_lobby_get_missing_mod(int i);
// Plan packages whose id is not in roster row `row`'s offer; `first` (may be
// null) receives the first of them.
int knet_lobby_missing_for_member(int row, const knet_mod_ref **first);
int knet_lobby_versions_strict();
const knet_turn_credentials *knet_lobby_turn_credentials();

// ---- Endpoints --------------------------------------------------------
// Non-empty, a last ":" followed only by digits to the end, value 1..65535.
int knet_endpoint_has_port(const char *text);
int knet_lobby_is_relayed();
void knet_lobby_compute_endpoints();

// ---- Operations (Part of the protocol each sends is its name) ----------
int knet_lobby_send_hello();
int knet_lobby_send_list();
int knet_lobby_refresh();
int knet_lobby_request_turn_credentials();
int knet_lobby_create(const char *name, const char *game_name, const char *game_version,
                      const char *password, const char *host_bind, const kest_netplay_match_caps *caps,
                      int max_slots);
int knet_lobby_join(const char *lobby_id, const char *password, const char *guest_bind);
int knet_lobby_leave();
int knet_lobby_kick(int slot);
int knet_lobby_move(int from_slot, int to_slot);
int knet_lobby_seat_move(int to_slot);
int knet_lobby_seat_swap_request(int target_slot);
int knet_lobby_seat_swap_answer(int accept);
int knet_lobby_start(const kest_netplay_match_caps *caps);
int knet_lobby_set_ready(int ready);
int knet_lobby_send_ready(int ready);
int knet_lobby_set_match_caps(const kest_netplay_match_caps *caps);
int knet_lobby_send_chat(const char *text);
int knet_lobby_send_server_chat(const char *text);
// Reports chat lines by message id (up to 16 non-empty ones) with a reason
// ("other" when empty) and a note: 0 when sent, -1 when not connected or the
// report cannot be built.
int knet_lobby_chat_report(const char *const *message_ids, int count, const char *reason, const char *note);
int knet_lobby_send_signal(const char *to_player_id, int type, int flag, const char *text);
int knet_lobby_set_blocks(const char *list);
int knet_lobby_desync_report(const knet_lobby_desync_info *info);

// Handles one message from the server.
void knet_lobby_dispatch(const char *json);
