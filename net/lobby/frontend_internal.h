// The netplay front end's one record, shared by its source files (table and
// pump, rooms, match options and launch, chat and mods) and read by its tests.
#pragma once

#include <cstdint>

#include "net/lobby/kest_netplay.h"
#include "net/lobby/lan_beacon.h"
#include "net/lobby/lan_direct.h"
#include "net/lobby/lobby_client.h"
#include "net/session/link/knet_keepalive.h"
#include "platform/plat_format.h"

constexpr int KEST_ADAPTERS_MAX = 16;
constexpr int KEST_LAN_CHAT_LINES = 64;
// How long a LAN host repeats its START before it starts a silent guest anyway.
constexpr int KEST_LAN_START_WAIT_MS = 10000;

struct kest_frontend {
    int32_t initialised;
    kest_netplay_config config;
    // Room mode: at most one of hosting and joined.
    int32_t lan_hosting;
    int32_t lan_joined;
    int32_t lan_direct_link;
    knet_lan_room lan_room;
    kest_netplay_launch lan_launch;  // pending while ready is set
    int32_t lan_launch_ready;        // the guest link saw the start
    // Host: START went to the direct guest and is repeated until the guest
    // shows that it took it, or until the deadline.
    int32_t lan_start_wait;
    int32_t lan_start_repeats;
    int32_t lan_start_taken;   // the direct guest answered the start of the match under way
    uint64_t lan_start_sent_ms;
    uint64_t lan_start_deadline;
    knet_lan_direct_host *listener;
    knet_lan_direct_guest *guest_link;
    knet_lan_beacon_port *announcer;
    knet_lan_beacon announced;
    int32_t announced_set;
    knet_lan_beacon_port *discovery;
    int32_t discovery_tried;
    int32_t lan_rtt;  // -1 unknown
    char shown_endpoint[64];
    char rejoin_endpoint[64];
    char rejoin_password[64];
    char rejoin_bind[64];
    int32_t swap_incoming;  // host: the guest asked to swap
    int32_t swap_state;     // 0 none, 1 waiting, 2 accepted, -1 declined
    int32_t relisten_pending;
    int32_t relisten_failed;  // the current series logged its failure
    uint64_t relisten_at;
    int32_t rejoin_pending;
    uint64_t rejoin_deadline;
    uint32_t lan_session_counter;
    int32_t lan_session_seeded;
    uint64_t pump_count;
    uint64_t lan_ping_ms;  // the last ping of the LAN room's other end
    // Speaks for this end of a LAN room while the launcher's frame loop is
    // slow (a loaded machine draws a frame a second): the other end hears it
    // and does not take it for gone.
    knet_keepalive *lan_alive;
    char lan_file_path[1024];
    int32_t lan_file_resolved;
    int32_t lan_written_empty;  // the host last wrote the file with the guest seat free
    int32_t file_guest;         // the host's guest claimed its seat through the file
    // Match options.
    int32_t input_delay;
    int32_t seats_asked;
    int32_t rollback;
    int32_t prediction;
    int32_t force_turn;
    int32_t force_input_relay;
    int32_t session_variant;
    uint32_t last_refused_session;
    int32_t refused_any;
    // Connection and error.
    char url_override[256];
    char last_url[256];
    char error[64];
    char display_name_buf[64];
    kest_netplay_adapter_row adapters[KEST_ADAPTERS_MAX];
    int32_t adapter_count;
    char public_address[16];
    int32_t list_scope;
    int32_t list_debug_last[4];
    int32_t list_debug_logged;
    int32_t fork_reported;
    // LAN chat.
    knet_lobby_chat_line lan_chat[KEST_LAN_CHAT_LINES];
    int32_t lan_chat_head;
    int32_t lan_chat_count;
    int32_t lan_chat_seq;
    // Mods.
    const kest_netplay_mod_hooks *mod_hooks;
    char mod_config_published[1024];
    char mod_set_matched[512];
    char download_ids[KNET_MOD_REFS_MAX][96];
    char download_versions[KNET_MOD_REFS_MAX][32];
    int32_t download_count;
    int32_t download_next;
};

extern kest_frontend kest_fe;

// "netplay:" and "kest_netplay:" lines on standard error, flushed.
void kest_log(const char *fmt, ...) PLAT_PRINTF(1, 2);
void kest_copy(char *dst, size_t size, const char *src);
// a then b, cut to the size.
void kest_concat(char *dst, size_t size, const char *a, const char *b);
uint64_t kest_now_ms();

// Clamps of the match options.
int kest_clamp_delay(int d);
int kest_clamp_prediction(int p);
int kest_clamp_seats(int s);
int kest_max_players();
const char *kest_game_name();
const char *kest_game_version();
// The lobby display name, else the given fallback.
const char *kest_display_name_or(const char *fallback);

// Rooms (frontend_rooms.cpp).
bool kest_in_lan_room();
const char *kest_lan_file();
int kest_lan_publish();
void kest_lan_adopt_file_guest();
void kest_lan_reset();
void kest_lan_close_links();
// Arms the LAN room's keep-alive for the room as it stands (none outside a
// room, while joining, or without a guest); the sockets close only after it
// is disarmed.
void kest_lan_keepalive_step();
void kest_lan_room_poll();
bool kest_lan_snapshot(knet_lan_room *out);
// The other end of this LAN room has not been heard for a while (it may
// still come back): no match may start.
bool kest_lan_other_quiet();
// Logs and reports why the direct guest's seat of a hosted room opened, by
// the host end's guest_lost; `guest` is the name it had.
void kest_lan_tell_guest_gone(const char *guest);
void kest_lan_relisten_step();
void kest_lan_rejoin_step();
void kest_lan_hosting_pump();
void kest_lan_messages_pump();
void kest_lan_guest_ping_pump();
void kest_discovery_pump();
void kest_lan_chat_clear();
void kest_lan_chat_add(const knet_lan_chat_entry *entry);
void kest_rooms_install(kest_netplay_ops *ops);

// Match options and launch (frontend_match.cpp).
void kest_build_lan_launch(const knet_lan_room *room);
void kest_match_install(kest_netplay_ops *ops);

// Chat, account and mods (frontend_chat.cpp, frontend_mods.cpp).
void kest_chat_install(kest_netplay_ops *ops);
void kest_mods_install(kest_netplay_ops *ops);
void kest_mods_fill_plan(kest_netplay_match_caps *caps);
int kest_mods_offer(knet_mod_ref *rows, int max, void *user);
void kest_mods_host_republish_step();
void kest_mods_guest_match_step();
void kest_mods_download_step();
