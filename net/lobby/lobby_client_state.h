// The lobby client's record, shared by its own source files (state, transport
// and protocol) and read by its tests. Nothing else touches it: the front end
// goes through the getters of lobby_client.h.
#pragma once

#include "net/lobby/lobby_client.h"
#include "net/lobby/lobby_ws.h"
#include "net/lobby/tls.h"
#include "platform/knet_sock.h"
#include "platform/plat_format.h"

// Pings this guest sent whose answers may still come (their clock values), so
// that an answer to another guest's ping is never taken for ours.
constexpr int KNET_LOBBY_PINGS_KEPT = 8;

struct knet_lobby_client {
    knet_socket socket;     // kept just before the cleared area
    // ---- cleared by knet_lobby_reset from here on ----
    int32_t connected;
    int32_t ws_open;
    char server_host[128];
    int32_t server_port;
    char path[128];
    char url[256];
    char ws_key[25];        // the Upgrade key, for the check of the answer
    knet_tls *tls;          // wss://: the TLS session over the socket
    int32_t tls_open;       // its handshake is done
    int32_t secrets_ok;     // TLS, or plain to a private address
    char request[512];      // the Upgrade request while it waits for TLS
    uint32_t request_len, request_sent;
    char handshake_text[4096];
    uint64_t handshake_len;
    uint64_t connect_ms;    // when the connect started, for the deadline of connect and handshake
    knet_sock_dial dial;    // the connect to the server's addresses, until one is made
    int32_t tls_wanted;     // wss://: TLS over the socket once connected
    int32_t tcp_open;       // the TCP connect completed: `socket` holds it
    uint64_t malformed_logged_ms;   // the last line about a malformed message
    uint32_t malformed_unlogged;    // malformed messages since, not logged
    knet_ws_rx rx;
    char pending[KNET_LOBBY_PENDING_MAX][KNET_LOBBY_TEXT_MAX + 1];
    int32_t pending_count;
    knet_ws_queue out;
    int32_t send_failed;

    char player_id[40];
    char display_name[64];
    knet_lobby_room rooms[KNET_LOBBY_ROOMS_MAX];
    int32_t room_count;
    knet_lobby_presence presence[KNET_LOBBY_PRESENCE_MAX];
    int32_t presence_count;
    int32_t in_lobby;
    int32_t is_host;
    char host_player_id[40];
    char bind_text[64];
    char game_name[64];
    char game_version[32];
    knet_lobby_launch_info launch;
    knet_lobby_member roster[KNET_LOBBY_MEMBERS_MAX];
    int32_t member_count;
    knet_lobby_chat_line chat[KNET_LOBBY_CHAT_LINES];
    int32_t chat_head, chat_count, chat_seq;
    knet_lobby_chat_line server_chat[KNET_LOBBY_CHAT_LINES];
    int32_t server_chat_head, server_chat_count, server_chat_seq;
    int32_t swap_pending;
    char swap_asker_id[40];
    char swap_asker_name[64];
    int32_t swap_from_slot;
    int32_t swap_result;    // 0 none, 1 waiting, 2 accepted, -1 declined
    int32_t ready;
    int32_t all_ready;
    int32_t launch_ready;
    kest_netplay_match_caps match_caps;
    knet_mod_ref member_offers[KNET_LOBBY_MEMBERS_MAX][KNET_MOD_REFS_MAX];
    int32_t member_offer_counts[KNET_LOBBY_MEMBERS_MAX];
    knet_mod_ref missing_mods[KNET_MOD_REFS_MAX];
    int32_t missing_count;
    knet_turn_credentials turn;
    int32_t rtt[KNET_LOBBY_MEMBERS_MAX];
    uint64_t next_ping;
    uint64_t pings[KNET_LOBBY_PINGS_KEPT];
    int32_t ping_next;
};

// Identity and options: set by the front end, never cleared by a reset.
struct knet_hostep_ctl;

struct knet_lobby_options {
    knet_hostep_ctl *hostep;        // created by the first pump
    char platform[16];
    int32_t max_players;
    int32_t automatch_seats;
    char env_prefix[24];
    char disc_fp[65];
    uint32_t allow_spectators;
    char ca_file[512];              // empty: KNET_LOBBY_CA_FILE, else the system's store
    uint32_t handshake_deadline_ms; // 0: KNET_LOBBY_HANDSHAKE_DEADLINE_MS (tests shorten it)
};

extern knet_lobby_client knet_lobby;
extern knet_lobby_options knet_lobby_opts;

// Copies at most size - 1 bytes of `src` and terminates (size 0: nothing).
void knet_lobby_copy(char *dst, size_t size, const char *src);
// What a log line may quote of an outgoing text: its first 40 bytes, or only
// its op when it carries a session token or a password.
void knet_lobby_quote(const char *json, char *out, size_t size);
// The millisecond clock of the lobby timers.
uint64_t knet_lobby_now_ms();

// Whether this connection may carry `what` (a session token, a password):
// over TLS, or plain to a private address. When not, says why in the log and
// the status and returns false.
bool knet_lobby_may_send_secret(const char *what);
// Sets the connection status (see knet_lobby_status) and logs it.
void knet_lobby_set_status(const char *fmt, ...) PLAT_PRINTF(1, 2);

// Client-side state changes shared by the protocol and the state code.
void knet_lobby_reset_rtt();
void knet_lobby_clear_lobby_state();       // on leaving: membership and caps
void knet_lobby_chat_append(bool server, const knet_lobby_chat_line *line);
