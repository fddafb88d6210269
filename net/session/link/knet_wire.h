// The datagrams two seats of a match exchange: one encoder per message type,
// one decoder that checks a received datagram and unpacks it, the trailer and
// the digest. Every multi-byte field is little-endian and written byte by
// byte, so the format depends on neither byte order nor alignment.
//
// Layout: u32 magic, u16 type, u32 session id, the type's payload, and a u32
// trailer that is the FNV-1a digest of everything before it. A datagram is at
// most KNET_MAX_DATAGRAM bytes. Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t KNET_MAGIC = 0x4B4E4554;
constexpr size_t KNET_MAX_DATAGRAM = 1200;
constexpr size_t KNET_HEADER_SIZE = 10;
constexpr size_t KNET_TRAILER_SIZE = 4;

constexpr int KNET_INPUT_BYTES = 32;       // data bytes of one input row
constexpr int KNET_MAX_INPUT_ROWS = 21;    // rows of one INPUT
constexpr int KNET_MIN_ACK_VECTOR = 3;     // the ack vector: one tick per seat,
constexpr int KNET_MAX_SEATS = 8;          //   sent in sessions of 3..8 seats
constexpr uint32_t KNET_NO_TICK = 0xFFFFFFFFu;  // "no row received yet"
constexpr int KNET_MAX_CHUNK = 1120;       // data bytes of one XFER_CHUNK
constexpr int KNET_MAX_SEAL_ROWS = 24;     // rows of one RB_SEAL_ROWS
constexpr int KNET_SEAL_ROW_SIZE = 7;
constexpr int KNET_MODSET_TEXT_SIZE = 1024;  // text buffers, terminator included
constexpr int KNET_MODSET_REPLY_SIZE = 96;

enum knet_msg_type : uint16_t {
    KNET_MSG_HELLO = 1,
    KNET_MSG_READY = 2,
    KNET_MSG_START = 3,  // no sender byte
    KNET_MSG_INPUT = 4,
    KNET_MSG_DELAY_CHANGE = 5,  // no sender byte
    KNET_MSG_DIGEST = 6,
    KNET_MSG_BYE = 7,
    KNET_MSG_XFER_BEGIN = 8,
    KNET_MSG_XFER_CHUNK = 9,
    KNET_MSG_XFER_ACK = 10,
    KNET_MSG_BLOB_ANNOUNCE = 11,
    KNET_MSG_BLOB_ANSWER = 12,
    KNET_MSG_TYPE13 = 13,  // accepted and ignored; this system never sends it
    KNET_MSG_PING = 14,    // keep-alive and round trip: answered at once by a PONG
    KNET_MSG_PONG = 15,    // carries the PING's token back
    KNET_MSG_FAREWELL = 16,  // the goodbye of a seat that never opened its match port
    KNET_MSG_RB_SYNC = 20,
    KNET_MSG_RB_SEAL_ROWS = 21,
    KNET_MSG_RB_BASELINE = 22,
    KNET_MSG_RB_POST = 23,
    KNET_MSG_TICK_DIGEST = 24,
    KNET_MSG_WATERMARK = 25,
    KNET_MSG_MODSET_TEXT = 26,
    KNET_MSG_MODSET_REPLY = 27,
};

// One seat's input for one tick as an INPUT carries it.
struct knet_wire_row {
    uint32_t tick;
    uint16_t length;  // 0..32
    uint8_t data[KNET_INPUT_BYTES];
};

// The rollback driver's input row. RB_SEAL_ROWS carries it without its tick
// (7 bytes: buttons, axes, extra, predicted, present).
struct knet_rb_row {
    uint32_t tick;
    uint16_t buttons;
    int8_t axis_x;
    int8_t axis_y;
    uint8_t predicted;
    uint8_t present;
    uint8_t extra;
    uint8_t pad;
};
static_assert(sizeof(knet_rb_row) == 12);

// A decoded datagram. The decoder zeroes it first, so fields a type does not
// carry read as zero. Fields shared by several types keep one name.
struct knet_msg {
    uint16_t type;
    uint32_t session;
    uint8_t sender;  // wire id of the sender (0 for START and DELAY_CHANGE)

    uint8_t seats;  // HELLO: seat count
    uint8_t delay;  // HELLO: the sender's input delay; DELAY_CHANGE: the new delay
    uint32_t tick;  // START: start tick; DELAY_CHANGE: first tick of the new delay;
                    // DIGEST, TICK_DIGEST, WATERMARK: the tick
    uint16_t epoch;    // INPUT, DIGEST: input epoch
    uint32_t token;    // PING, PONG: the PING sender's millisecond clock; FAREWELL: the match's key
    uint32_t digest;   // DIGEST, TICK_DIGEST, RB_POST, XFER_BEGIN and the blob messages

    // INPUT
    uint32_t ack_tick;
    uint8_t row_count;
    knet_wire_row rows[KNET_MAX_INPUT_ROWS];
    uint8_t ack_count;  // 0: no ack vector, else 3..8
    uint32_t acks[KNET_MAX_SEATS];

    // Blob transfer (XFER_*, BLOB_*)
    uint8_t kind;         // blob kind; RB_SYNC: message kind
    uint8_t flag;         // blob flag; RB_POST: 0 or 1
    uint8_t answered;     // BLOB_ANNOUNCE: mask of the seats that answered
    uint8_t holds;        // BLOB_ANSWER: 1 when the seat already holds the blob
    uint32_t transfer_id;
    uint32_t size;        // blob size
    uint32_t offset;      // XFER_CHUNK: byte offset; RB_SEAL_ROWS: first row's place in the span
    uint32_t received;    // XFER_ACK: bytes received without a gap
    uint16_t chunk_length;
    uint8_t chunk[KNET_MAX_CHUNK];

    // Rollback driver messages
    uint8_t slot;         // RB_SYNC: the driver's seat byte; RB_SEAL_ROWS: whose rows
    uint8_t flags;        // RB_SYNC
    uint32_t episode;     // episode epoch
    uint32_t mismatch;    // RB_SYNC words
    uint32_t load;
    uint32_t target;
    uint32_t load_tick;   // RB_SEAL_ROWS, RB_BASELINE
    uint32_t target_tick; // RB_SEAL_ROWS, RB_POST
    uint32_t master;      // RB_BASELINE: master digest
    uint32_t partitions[3];
    uint32_t word4;       // RB_POST
    uint16_t seal_count;
    knet_rb_row seal_rows[KNET_MAX_SEAL_ROWS];  // tick = load tick + offset + i

    // Mod-set exchange
    uint8_t verdict;      // MODSET_REPLY
    uint16_t text_length;
    char text[KNET_MODSET_TEXT_SIZE];    // MODSET_TEXT, terminated
    char reply[KNET_MODSET_REPLY_SIZE];  // MODSET_REPLY, terminated
};

// FNV-1a, 32-bit: the trailer of every datagram and the digest of a blob.
uint32_t knet_fnv1a32(const void *bytes, size_t length);

// Writes the trailer at `end` over bytes 0..end-1: the datagram's length
// (end + 4), or -1 when `capacity` is smaller.
int32_t knet_wire_seal(uint8_t *buffer, size_t end, size_t capacity);

// Encoders: (buffer, capacity, magic, session id, the type's fields in payload
// order) -> the datagram's length, or -1 when it does not fit or a field is out
// of range (the buffer's content is then of no use).
int32_t knet_wire_encode_hello(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                               uint8_t sender, uint8_t seats, uint8_t delay);
int32_t knet_wire_encode_ready(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                               uint8_t sender);
int32_t knet_wire_encode_start(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                               uint32_t start_tick);
// 1..21 rows of at most 32 bytes each.
int32_t knet_wire_encode_input(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                               uint8_t sender, int row_count, uint16_t epoch, uint32_t ack_tick,
                               const knet_wire_row *rows);
// The same with an ack vector of 3..8 ticks.
int32_t knet_wire_encode_input_acks(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                    uint8_t sender, int row_count, uint16_t epoch,
                                    uint32_t ack_tick, const knet_wire_row *rows, int ack_count,
                                    const uint32_t *acks);
int32_t knet_wire_encode_delay_change(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                      uint8_t delay, uint32_t tick);
int32_t knet_wire_encode_bye(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                             uint8_t sender);
// The goodbye of a seat whose match never opened its port, sent from another
// one: `key` is what both seats of the match know and a stranger who only
// knows the session does not. 22 bytes, laid out as PING.
int32_t knet_wire_encode_farewell(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                  uint32_t key);
// PING and PONG (22 bytes): 10 u8 sender; 11..13 zero; 14 u32 token.
int32_t knet_wire_encode_ping(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                              uint8_t sender, bool pong, uint32_t token);
int32_t knet_wire_encode_xfer_begin(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                    uint8_t sender, uint8_t kind, uint8_t flag,
                                    uint32_t transfer_id, uint32_t size, uint32_t digest);
// 1..1120 data bytes.
int32_t knet_wire_encode_xfer_chunk(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                    uint8_t sender, uint32_t transfer_id, uint32_t offset,
                                    const void *data, size_t length);
int32_t knet_wire_encode_xfer_ack(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                  uint8_t sender, uint32_t transfer_id, uint32_t received);
int32_t knet_wire_encode_blob_announce(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                       uint8_t sender, uint8_t kind, uint8_t flag,
                                       uint8_t answered, uint32_t size, uint32_t digest);
int32_t knet_wire_encode_blob_answer(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                     uint8_t sender, uint8_t kind, uint8_t flag, bool holds,
                                     uint32_t size, uint32_t digest);
int32_t knet_wire_encode_rb_sync(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                 uint8_t sender, uint8_t slot, uint8_t kind, uint8_t flags,
                                 uint32_t episode, uint32_t mismatch, uint32_t load,
                                 uint32_t target);
// Rows may be null only with a count of 0; a count above 24 is cut to 24.
int32_t knet_wire_encode_rb_seal_rows(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                      uint8_t sender, uint8_t seat, int count, uint32_t episode,
                                      uint32_t load_tick, uint32_t target_tick, uint32_t offset,
                                      const knet_rb_row *rows);
int32_t knet_wire_encode_rb_baseline(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                     uint8_t sender, uint32_t episode, uint32_t load_tick,
                                     uint32_t master, const uint32_t partitions[3]);
int32_t knet_wire_encode_rb_post(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                 uint8_t sender, bool flag, uint32_t episode, uint32_t target_tick,
                                 uint32_t digest, uint32_t word4);
int32_t knet_wire_encode_tick_digest(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                     uint8_t sender, uint32_t tick, uint32_t digest);
int32_t knet_wire_encode_watermark(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                   uint8_t sender, uint32_t tick);
// The text may be null; at most 1023 (MODSET_TEXT) or 95 (MODSET_REPLY)
// characters are sent.
int32_t knet_wire_encode_modset_text(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                     uint8_t sender, const char *text);
int32_t knet_wire_encode_modset_reply(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                      uint8_t sender, uint8_t verdict, const char *text);

// Checks a received datagram against the expected magic and unpacks it into
// *out: 0 when it is well formed, -1 otherwise. The session id is left to the
// caller to compare.
int knet_wire_decode(const uint8_t *bytes, size_t length, uint32_t magic, knet_msg *out);
