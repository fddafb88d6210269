// LAN rooms joined directly: the "KNETDJ1" text datagrams between a room's
// host and its one guest, and the two ends that send and read them. No lobby
// server is involved; the host admits one guest after checking game, version,
// password and the room's state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/session/link/knet_sim.h"
#include "platform/knet_sock.h"

// The state of one LAN room, as the host keeps it and the guest learns it.
struct knet_lan_room {
    char name[96];
    char game[64];
    char version[32];
    char endpoint[64];      // the host's direct-join endpoint, a.b.c.d:port
    char host_name[64];
    char guest_name[64];    // empty while the guest seat is free
    char password[64];
    int32_t started;
    int32_t host_seat;      // 0 or 1; the guest sits in the other
    int32_t input_delay;    // 2..20
    int32_t option_flag;
    int32_t prediction;     // 2..16; 4 when unset
    uint32_t session_id;
    int32_t variant;
    char extra[512];
};

constexpr size_t KNET_LAN_DATAGRAM_MAX = 2048;

// ---- Messages ---------------------------------------------------------
// A received datagram cut into lines (trailing CR and LF removed): line 0 is
// "KNETDJ1", line 1 the type, then the fields.
struct knet_lan_msg {
    char text[KNET_LAN_DATAGRAM_MAX + 1];
    const char *lines[40];
    int count;
};
// False unless line 1 is "KNETDJ1" and a type follows.
bool knet_lan_msg_parse(const void *data, size_t length, knet_lan_msg *m);
// Field i (0 = the first after the type), or null when the datagram ends before it.
const char *knet_lan_msg_field(const knet_lan_msg *m, int i);
bool knet_lan_msg_is(const knet_lan_msg *m, const char *type);

// The senders' formats: 0, or -7 when the output is missing or too small, or
// (JOIN_OK) the room is missing. CAPS, START and ROOM write defaults for a
// missing room.
int knet_lan_direct_format_join_ok(char *out, size_t size, const knet_lan_room *room);
int knet_lan_direct_format_room(char *out, size_t size, const knet_lan_room *room);
int knet_lan_direct_format_caps(char *out, size_t size, const knet_lan_room *room);
int knet_lan_direct_format_start(char *out, size_t size, const knet_lan_room *room);
// Fills a whole room from a JOIN_OK, with the guest's own values where a line is
// missing or empty.
void knet_lan_direct_parse_join_ok(const knet_lan_msg *m, const char *joined_endpoint, const char *own_name,
                                   const char *own_game, const char *own_version, knet_lan_room *room);
void knet_lan_read_room(const knet_lan_msg *m, knet_lan_room *room);
void knet_lan_read_caps(const knet_lan_msg *m, knet_lan_room *room);
void knet_lan_read_start(const knet_lan_msg *m, knet_lan_room *room);
// A full-string integer at or below 1 gives 2, above 20 gives 20; anything
// else the default.
int knet_lan_parse_input_delay(const char *text, int def);
// A full-string integer brought into 2..16; anything else the default,
// brought into 2..16 the same way.
int knet_lan_parse_prediction(const char *text, int def);
// Chat text as it is sent and stored: CR and LF become spaces, other control
// bytes go, at most 255 bytes. Returns the cleaned length.
size_t knet_lan_clean_chat(const char *text, char out[256]);
// Latency of a PONG token: now - token clamped to 0..60000, or -1 for a token
// that is not a number or lies in the future.
int knet_lan_latency(const char *token, uint64_t now);
// The round trip of a PONG read at `now` after it waited `waited_ms` in the
// socket: the latency of its token less that wait and the wait its PING had
// at the other end (the PONG's second field, absent from older peers), never
// below 0; -1 when the token gives none.
int knet_lan_round_trip(const knet_lan_msg *pong, uint64_t now, uint32_t waited_ms);

// ---- The two ends -----------------------------------------------------
struct knet_lan_chat_entry {
    char from[64];      // the sender's own display name
    char name[64];      // the sender's name in the room
    char text[256];
};

constexpr int KNET_LAN_CHAT_LINES = 16;

struct knet_lan_chat_ring {
    knet_lan_chat_entry lines[KNET_LAN_CHAT_LINES];
    int32_t head;
    int32_t count;
};

// Both ends ping each other every KNET_LAN_PING_MS while a guest sits in the
// room. A player not heard for KNET_LAN_QUIET_MS is "not answering"; a guest
// not heard for KNET_LAN_SILENCE_MS has left, and so has a host that the
// guest no longer hears for as long. The room outlasts what an ordinary
// program meets (a window held by its title bar, a slow disk, a loaded
// laptop, a link cut for a few seconds); a match has its own, shorter limit.
constexpr uint64_t KNET_LAN_PING_MS = 250;
constexpr uint64_t KNET_LAN_QUIET_MS = 2000;
constexpr uint64_t KNET_LAN_SILENCE_MS = 10000;

// Why the last guest's seat opened (knet_lan_direct_host.guest_lost).
enum {
    KNET_LAN_GUEST_LEFT = 0,      // its LEAVE, or its match's goodbye
    KNET_LAN_GUEST_SILENT = 1,    // this host heard nothing from it for the limit
    KNET_LAN_GUEST_UNHEARD = 2,   // it heard nothing from this host for the limit and left
};

struct knet_lan_direct_host {
    knet_socket socket;
    knet_sock_addr guest;
    int32_t guest_present;
    uint64_t guest_heard_ms;  // the last datagram of the guest
    int32_t guest_lost;       // why the last guest's seat opened: KNET_LAN_GUEST_*
    char bind_endpoint[64];
    knet_lan_chat_ring chat;
    int32_t swap_requested;
    // The start of the match in flight: its session, and whether the guest
    // has shown that it took it (its STARTED, or its match traffic reaching
    // this port).
    uint32_t start_session;
    int32_t start_sent;
    int32_t start_heard;
    knet_link_simulator *sim;  // the KNET_SIM_ variables' bad network, or null
};

struct knet_lan_direct_guest {
    knet_socket socket;
    knet_sock_addr host;
    char target[64];
    knet_lan_chat_ring chat;
    int32_t swap_answered;
    int32_t swap_accepted;
    int32_t joining;
    int32_t join_result;
    uint64_t host_heard_ms;  // the last datagram of the host since the join
    uint64_t last_request;
    char request[KNET_LAN_DATAGRAM_MAX + 1];
    size_t request_length;
    char game[64];
    char version[32];
    char player[64];
    knet_link_simulator *sim;  // the KNET_SIM_ variables' bad network, or null
};

// Join results.
enum {
    KNET_LAN_JOINED = 0,
    KNET_LAN_REFUSED = -1,
    KNET_LAN_FULL = -2,
    KNET_LAN_BAD_PASSWORD = -3,
    KNET_LAN_BAD_IDENTITY = -4,
    KNET_LAN_STARTED = -5,
    KNET_LAN_NO_ANSWER = -6,
    KNET_LAN_INVALID = -7,
};

int knet_lan_direct_listen(knet_lan_direct_host **out, const char *bind_endpoint);
int knet_lan_direct_host_poll(knet_lan_direct_host *h, knet_lan_room *room, int *latency);
int knet_lan_direct_send_room(knet_lan_direct_host *h, const knet_lan_room *room);
int knet_lan_direct_send_caps(knet_lan_direct_host *h, const knet_lan_room *room);
int knet_lan_direct_send_start(knet_lan_direct_host *h, const knet_lan_room *room);
int knet_lan_direct_host_ping(knet_lan_direct_host *h);
int knet_lan_direct_send_kick(knet_lan_direct_host *h);
int knet_lan_direct_send_close(knet_lan_direct_host *h);
int knet_lan_direct_send_swap_result(knet_lan_direct_host *h, int accepted);
int knet_lan_direct_host_chat(knet_lan_direct_host *h, const char *from, const char *name, const char *message);
int knet_lan_direct_host_next_chat(knet_lan_direct_host *h, knet_lan_chat_entry *out);
int knet_lan_direct_host_take_swap_request(knet_lan_direct_host *h);
// A START is one datagram that may be lost or left unread, so the host repeats
// it until the guest shows that it took it: 1 once the guest answered the
// START of this session with STARTED (a guest takes a repeated START again and
// answers again), or once a datagram of the match link with this session came
// from the guest's address (a guest that does not answer still starts its
// match, which talks to this port); 0 before.
int knet_lan_direct_host_start_heard(const knet_lan_direct_host *h);
// Milliseconds since the admitted guest was last heard; 0 without a guest.
uint64_t knet_lan_direct_guest_silence_ms(const knet_lan_direct_host *h);
// Milliseconds since the host was last heard by a joined guest; 0 while
// joining or without a guest end.
uint64_t knet_lan_direct_host_silence_ms(const knet_lan_direct_guest *g);

int knet_lan_direct_join(const char *endpoint, const char *game, const char *version, const char *password,
                         const char *player, const char *bind_endpoint, knet_lan_direct_guest **out);
int knet_lan_direct_join_poll(knet_lan_direct_guest *g, knet_lan_room *room);
int knet_lan_direct_join_wait(const char *endpoint, const char *game, const char *version, const char *password,
                              const char *player, const char *bind_endpoint, int timeout_ms, knet_lan_room *room,
                              knet_lan_direct_guest **out);
// Reads every datagram waiting (at most 1,024), stopping at a START, KICK,
// CLOSE or lost seat. -1 no guest end, or receive errors and nothing else of
// note; 0 nothing of note; 1 START taken into the room; 2 KICK or CLOSE; 3 a
// PONG gave the latency (the last one read); 4 the host's answer says this
// guest no longer holds the seat (the host gave it up).
int knet_lan_direct_guest_poll(knet_lan_direct_guest *g, knet_lan_room *room, int *latency);
int knet_lan_direct_send_leave(knet_lan_direct_guest *g);
// The LEAVE of a guest that heard nothing from its host for the room's limit:
// a host that was stalled or cut off reads, when it runs again, that the
// silence was its own.
int knet_lan_direct_send_leave_unheard(knet_lan_direct_guest *g);
int knet_lan_direct_guest_ping(knet_lan_direct_guest *g);
int knet_lan_direct_send_chat_request(knet_lan_direct_guest *g, const char *from, const char *message);
int knet_lan_direct_send_swap_request(knet_lan_direct_guest *g);
int knet_lan_direct_guest_next_chat(knet_lan_direct_guest *g, knet_lan_chat_entry *out);
int knet_lan_direct_guest_take_swap_result(knet_lan_direct_guest *g, int *accepted);

// Closes and frees either end (and the beacon ports), clearing the handle.
void knet_lan_close_host(knet_lan_direct_host **h);
void knet_lan_close_guest(knet_lan_direct_guest **g);
