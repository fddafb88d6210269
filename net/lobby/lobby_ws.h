// The WebSocket side of the lobby connection: the URL, the Upgrade request and
// the check of its answer, text frames out (masked, through a byte queue with a
// cap) and frames in (parsed from a fixed 4096-byte buffer). ws:// or, over
// TLS, wss://.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int KNET_LOBBY_DEFAULT_PORT = 8765;

// ---- URL --------------------------------------------------------------
struct knet_ws_url {
    char host[128];
    int port;         // 8765 when the URL names none
    char path[128];   // from the first "/"; "/" when there is none
    char url[256];    // the URL as given
    int tls;          // 1 for "wss://"
};
// host[:port][/path], with or without a leading "ws://" or "wss://" (TLS). A
// port is taken only when the host part holds a ":" and no "]". 0.
int knet_ws_parse_url(const char *url, knet_ws_url *out);

// ---- Upgrade ----------------------------------------------------------
// 16 random bytes in standard Base64 (24 characters); false when the system's
// generator fails.
bool knet_ws_make_key(char out[25]);
// The value the server must answer in Sec-WebSocket-Accept for `key`:
// Base64(SHA-1(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")).
void knet_ws_accept_for_key(const char *key, char out[29]);
// The GET request with the Upgrade headers; its length, or -1 when it does not
// fit `size`.
int knet_ws_upgrade_request(char *out, size_t size, const char *path, const char *host, int port,
                            const char *key);
// Whether `text` (the server's answer up to and including its blank line) says
// "HTTP/1.1 101" on its status line and carries the Sec-WebSocket-Accept that
// belongs to `key`.
bool knet_ws_check_upgrade_answer(const char *text, size_t length, const char *key);

// Standard Base64 with "=" padding; `out` holds 4 * ceil(n / 3) + 1 bytes.
void knet_base64_encode(const uint8_t *data, size_t n, char *out);

// ---- Frames out -------------------------------------------------------
// One text frame (FIN, opcode 1): 16-bit length form from 126 bytes, the
// mask bit and a fresh random 4-byte key when `masked`. Its length, or -1 for a
// text of 65536 bytes or more or when it does not fit `size`.
int knet_ws_encode_text_frame(const char *text, bool masked, uint8_t *out, size_t size);
// The same with a given key (stored little-endian), for tests.
int knet_ws_encode_text_frame_key(const char *text, size_t n, bool masked, uint32_t key, uint8_t *out,
                                  size_t size);

constexpr uint64_t KNET_WS_QUEUE_DEFAULT_CAP = 262144;

// Outbound frame bytes. frame_boundary <= sent <= end: frames before
// frame_boundary went out whole; a frame partly sent stays whole in the buffer
// (its sent bytes included), so a flush always resumes inside a known frame.
struct knet_ws_queue {
    uint8_t *data;
    uint64_t end;
    uint64_t sent;
    uint64_t frame_boundary;
    uint64_t capacity;
    uint64_t cap;           // limit of unsent bytes; 0 means 256 KiB
    uint64_t frames;        // statistics from here on
    uint64_t would_blocks;
    uint64_t mid_frame;
    uint64_t peak;
};
// Frames `text` (masked or not) and appends it: 0; -1 for a null queue or text
// or a text of 65536 bytes or more; -2 when the unsent backlog plus the text
// plus 8 would pass the cap (nothing appended); -3 when memory runs out.
int knet_ws_queue_append(knet_ws_queue *q, const char *text, bool masked);
uint64_t knet_ws_queue_backlog(const knet_ws_queue *q);
// After `n` more bytes went out: `sent` grows and frame_boundary passes every
// frame now sent whole.
void knet_ws_queue_advance(knet_ws_queue *q, uint64_t n);
// Frees the buffer and zeroes every field but the cap.
void knet_ws_queue_free(knet_ws_queue *q);
// How the queue's bytes leave: like knet_sock_send.
typedef int64_t (*knet_ws_send_fn)(const void *bytes, size_t length, int *would_block, void *user);
// Sends what is queued until it would block: 0 when all went out, the bytes
// still queued, or -1 when sending failed.
int64_t knet_ws_queue_flush(knet_ws_queue *q, knet_ws_send_fn send, void *user);

// ---- Frames in --------------------------------------------------------
constexpr size_t KNET_WS_RX_SIZE = 4096;
// Texts of at most this many bytes are handed on; longer ones are skipped.
constexpr size_t KNET_WS_TEXT_MAX = 4094;

// Received bytes not yet parsed. A frame that can never fit the buffer is
// skipped: its header is dropped and `skip` counts its payload down as it
// arrives, so that the connection keeps its place in the stream. A message
// sent in fragments is gathered in `message` (a binary one, or continuations
// with no start, only counted) and may hold at most KNET_WS_TEXT_MAX bytes
// across all of them.
struct knet_ws_rx {
    uint8_t data[KNET_WS_RX_SIZE];
    uint64_t len;
    uint64_t skip;
    uint64_t message_len;
    uint64_t message_cost;  // against the message's cap: its bytes, and one for each empty fragment
    int32_t message_kind;   // 0 none, 1 a text being gathered, 2 counted only
    char message[KNET_WS_TEXT_MAX + 1];
    uint64_t dropped_texts; // texts skipped for their length, and the last one's length
    uint64_t dropped_len;
};

enum knet_ws_head_result { KNET_WS_HEAD_MORE = 0, KNET_WS_HEAD_OK = 1, KNET_WS_HEAD_BAD = -1 };
struct knet_ws_head {
    int opcode;
    int fin;            // the last frame of its message
    uint32_t header;    // 2 or 4 bytes
    uint64_t payload;
};
// Reads a server frame's header: more bytes needed, a header, or a frame a
// server must never send (masked, with the 64-bit length form, a reserved bit
// or a reserved opcode, or a control frame fragmented or over 125 bytes).
int knet_ws_parse_head(const uint8_t *buf, size_t len, knet_ws_head *out);

enum knet_ws_drain_result {
    KNET_WS_DRAIN_OK = 0,
    KNET_WS_DRAIN_CLOSE = 1,
    KNET_WS_DRAIN_BAD = -1,
    KNET_WS_DRAIN_TOO_LONG = -2,
};
// Parses the complete frames in `rx`: each text of at most 4094 bytes, whole
// or gathered from its fragments, is copied, terminated, and handed to
// `dispatch`; other opcodes are consumed without effect (pings are not
// answered). Returns CLOSE at a close frame, BAD at a frame a server must
// never send (also a new message while a fragmented one is open), TOO_LONG
// when a fragmented message passes 4094 bytes (the caller drops the
// connection for either), else OK with the incomplete rest left in `rx`.
// `dispatch` may clear `rx`.
int knet_ws_rx_drain(knet_ws_rx *rx, void (*dispatch)(const char *text, void *user), void *user);
