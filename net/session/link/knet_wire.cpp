// Datagram encoders, decoder, trailer and digest.
#include "net/session/link/knet_wire.h"

#include <cstring>

namespace {

// Integers go out least significant byte first, written a byte at a time, so the format depends
// neither on the host's byte order nor on alignment: 0x1234 becomes 0x34, 0x12. The put and get
// helpers must stay exact inverses, since the encoders and knet_wire_decode share no other
// description of the layout.
void put16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void put32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

uint16_t get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

uint32_t get32(const uint8_t *p) {
    // Each byte is widened to uint32_t before its shift. Left as a promoted int, a top byte of
    // 0x80 or more shifted by 24 would run into the sign bit.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Starts a datagram of `total` bytes (trailer included): checks the capacity,
// zeroes the body and writes the header. False when it does not fit.
bool begin_message(uint8_t *buf, size_t cap, size_t total, uint32_t magic, uint16_t type,
           uint32_t session) {
    // A null or short buffer is refused before a byte is written, so an encoder that fails here
    // leaves the caller's buffer as it was. `total` must be at least the trailer size, or the
    // subtraction below would wrap.
    if (!buf || cap < total) return false;
    // Zeroing gives the gaps between fields a fixed value, so equal messages produce equal bytes
    // and an equal digest. Encoders rely on it for bytes they don't set, such as 11 to 13 in a
    // ready message. The trailer's own bytes are left for knet_wire_seal.
    memset(buf, 0, total - KNET_TRAILER_SIZE);
    put32(buf, magic);
    put16(buf + 4, type);
    put32(buf + 6, session);
    return true;
}

// The common shape of the short fixed-size messages: header, sender byte at 10.
int32_t finish(uint8_t *buf, size_t cap, size_t total) {
    // Turns the full size back into the offset where the body ends; the seal puts the digest there
    // and returns the full size again. A total of 18 means a digest over bytes 0 to 13, stored at
    // 14 to 17, and a result of 18.
    return knet_wire_seal(buf, total - KNET_TRAILER_SIZE, cap);
}

// Smallest payload the decoder accepts, per type (0: unknown type).
size_t min_payload(uint16_t type) {
    switch (type) {
        case KNET_MSG_HELLO:
        case KNET_MSG_READY:
        case KNET_MSG_START:
        case KNET_MSG_BYE:
        case KNET_MSG_MODSET_TEXT:
        case KNET_MSG_MODSET_REPLY: return 4;
        case KNET_MSG_INPUT:
        case KNET_MSG_DELAY_CHANGE:
        case KNET_MSG_PING:
        case KNET_MSG_PONG:
        case KNET_MSG_FAREWELL: return 8;
        case KNET_MSG_DIGEST:
        case KNET_MSG_XFER_ACK:
        case KNET_MSG_BLOB_ANNOUNCE:
        case KNET_MSG_BLOB_ANSWER: return 12;
        case KNET_MSG_XFER_BEGIN:
        case KNET_MSG_XFER_CHUNK: return 16;
        case KNET_MSG_TYPE13:
        case KNET_MSG_TICK_DIGEST: return 10;
        case KNET_MSG_RB_SYNC:
        case KNET_MSG_RB_SEAL_ROWS: return 20;
        case KNET_MSG_RB_BASELINE: return 26;
        case KNET_MSG_RB_POST: return 18;
        case KNET_MSG_WATERMARK: return 6;
        default: return 0;
    }
}

// Each row costs 6 bytes, a 4-byte tick and a 2-byte length, plus its data. The row pointer, the
// count and the row lengths must have been checked by the caller first.
size_t input_rows_size(int row_count, const knet_wire_row *rows) {
    size_t n = 0;
    for (int i = 0; i < row_count; i++) n += 6 + rows[i].length;
    return n;
}

// Builds both forms of the input message. An `ack_count` of 0 means no vector is written and
// `acks` is never read, so it may be null then. The size is worked out in full before
// begin_message, which lets one capacity check cover the writes that follow.
int32_t encode_input_common(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                            uint8_t sender, int row_count, uint16_t epoch, uint32_t ack_tick,
                            const knet_wire_row *rows, int ack_count, const uint32_t *acks) {
    // These limits mirror the ones in decode_input, so a message the other side would refuse for
    // its row count is not built. They must also come before the size calculation, which reads the
    // rows.
    if (!rows || row_count < 1 || row_count > KNET_MAX_INPUT_ROWS) return -1;
    for (int i = 0; i < row_count; i++)
        if (rows[i].length > KNET_INPUT_BYTES) return -1;
    // Two rows of 2 bytes each give 18 + 2 * 8 + 4 = 38 bytes. A vector of three acknowledgements
    // adds 1 + 4 * 3 = 13, for 51.
    size_t total = 18 + input_rows_size(row_count, rows) + KNET_TRAILER_SIZE;
    if (ack_count) total += 1 + 4 * (size_t)ack_count;
    if (!begin_message(buf, cap, total, magic, KNET_MSG_INPUT, session)) return -1;
    buf[10] = sender;
    buf[11] = (uint8_t)row_count;
    put16(buf + 12, epoch);
    put32(buf + 14, ack_tick);
    uint8_t *p = buf + 18;
    for (int i = 0; i < row_count; i++) {
        put32(p, rows[i].tick);
        put16(p + 4, rows[i].length);
        memcpy(p + 6, rows[i].data, rows[i].length);
        p += 6 + rows[i].length;
    }
    // Without a vector not even a zero count is written. The decoder tells the two forms apart by
    // whether bytes remain after the last row, so a stray byte here would be read as a vector
    // count.
    if (ack_count) {
        *p++ = (uint8_t)ack_count;
        for (int i = 0; i < ack_count; i++, p += 4) put32(p, acks[i]);
    }
    return finish(buf, cap, total);
}

int32_t encode_text(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session, uint16_t type,
                    uint8_t sender, uint8_t byte11, const char *text, size_t max_chars) {
    // A null text is sent as an empty one. A text longer than `max_chars` is cut, not refused, and
    // the scan stops at that limit, so the text needs no terminator within it.
    size_t n = text ? strnlen(text, max_chars) : 0;
    size_t total = 14 + n + KNET_TRAILER_SIZE;
    if (!begin_message(buf, cap, total, magic, type, session)) return -1;
    buf[10] = sender;
    buf[11] = byte11;
    // The length travels without a terminator; the decoder adds one. Bytes 14 onward hold exactly
    // `n` characters.
    put16(buf + 12, (uint16_t)n);
    if (n) memcpy(buf + 14, text, n);
    return finish(buf, cap, total);
}

// The blob messages share one layout: sender, kind, flag, a byte, then words.
int32_t encode_blob(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session, uint16_t type,
                    size_t total, uint8_t sender, uint8_t kind, uint8_t flag, uint8_t byte13,
                    const uint32_t *words, int word_count) {
    if (!begin_message(buf, cap, total, magic, type, session)) return -1;
    buf[10] = sender;
    buf[11] = kind;
    buf[12] = flag;
    buf[13] = byte13;
    for (int i = 0; i < word_count; i++) put32(buf + 14 + 4 * i, words[i]);
    return finish(buf, cap, total);
}

// Copies a length-prefixed text and terminates it.
void copy_text(char *dst, const uint8_t *src, size_t n) {
    memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

// Computes the 32-bit FNV-1a hash that serves as the datagram trailer. An empty input yields the
// starting value 0x811C9DC5. Sender and receiver must compute it identically, so changing a
// constant, or the order of the xor and the multiply, makes each refuse the other's datagrams.
uint32_t knet_fnv1a32(const void *bytes, size_t length) {
    const uint8_t *p = (const uint8_t *)bytes;
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < length; i++) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

int32_t knet_wire_seal(uint8_t *buffer, size_t end, size_t capacity) {
    // `end > capacity` is tested first because the subtraction is unsigned and would wrap to a
    // huge value. With a capacity of 20 and an end of 17, only 3 bytes remain and the seal fails.
    if (!buffer || end > capacity || capacity - end < KNET_TRAILER_SIZE) return -1;
    // The digest covers the header as well as the payload, so a changed magic, type or session
    // number also fails the decoder's check. Nothing before `end` may be altered after this.
    put32(buffer + end, knet_fnv1a32(buffer, end));
    return (int32_t)(end + KNET_TRAILER_SIZE);
}

int32_t knet_wire_encode_hello(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                               uint8_t sender, uint8_t seats, uint8_t delay) {
    if (!begin_message(buf, cap, 18, magic, KNET_MSG_HELLO, session)) return -1;
    buf[10] = sender;
    buf[11] = seats;
    buf[12] = delay;
    return finish(buf, cap, 18);
}

int32_t knet_wire_encode_ready(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                               uint8_t sender) {
    if (!begin_message(buf, cap, 18, magic, KNET_MSG_READY, session)) return -1;
    buf[10] = sender;
    return finish(buf, cap, 18);
}

// Carries no sender: the tick takes bytes 10 to 13, where most messages begin with the sender
// byte. The decoder makes an exception for this type.
int32_t knet_wire_encode_start(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                               uint32_t start_tick) {
    if (!begin_message(buf, cap, 18, magic, KNET_MSG_START, session)) return -1;
    put32(buf + 10, start_tick);
    return finish(buf, cap, 18);
}

int32_t knet_wire_encode_input(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                               uint8_t sender, int row_count, uint16_t epoch, uint32_t ack_tick,
                               const knet_wire_row *rows) {
    return encode_input_common(buf, cap, magic, session, sender, row_count, epoch, ack_tick, rows,
                               0, nullptr);
}

int32_t knet_wire_encode_input_acks(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                    uint8_t sender, int row_count, uint16_t epoch,
                                    uint32_t ack_tick, const knet_wire_row *rows, int ack_count,
                                    const uint32_t *acks) {
    // A vector shorter than the minimum is refused here because decode_input would reject the
    // whole message, rows included. A caller with fewer acknowledgements uses the plain form and
    // its single `ack_tick`.
    if (!acks || ack_count < KNET_MIN_ACK_VECTOR || ack_count > KNET_MAX_SEATS) return -1;
    return encode_input_common(buf, cap, magic, session, sender, row_count, epoch, ack_tick, rows,
                               ack_count, acks);
}

// Byte 10 holds the delay in place of a sender, and bytes 11 to 13 stay zero, so the tick starts
// at 14.
int32_t knet_wire_encode_delay_change(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                      uint8_t delay, uint32_t tick) {
    if (!begin_message(buf, cap, 22, magic, KNET_MSG_DELAY_CHANGE, session)) return -1;
    buf[10] = delay;
    put32(buf + 14, tick);
    return finish(buf, cap, 22);
}

int32_t knet_wire_encode_bye(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                             uint8_t sender) {
    if (!begin_message(buf, cap, 18, magic, KNET_MSG_BYE, session)) return -1;
    buf[10] = sender;
    return finish(buf, cap, 18);
}

int32_t knet_wire_encode_farewell(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session, uint8_t sender,
                                  uint32_t key) {
    if (!begin_message(buf, cap, 22, magic, KNET_MSG_FAREWELL, session)) return -1;
    buf[10] = sender;
    // The key takes the place of a ping's token and is decoded into the same `token` field.
    put32(buf + 14, key);
    return finish(buf, cap, 22);
}

// Ping and pong differ only in their type number; the token sits at 14 in both, so a reply can
// carry back the value it answers.
int32_t knet_wire_encode_ping(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                              uint8_t sender, bool pong, uint32_t token) {
    if (!begin_message(buf, cap, 22, magic, pong ? KNET_MSG_PONG : KNET_MSG_PING, session)) return -1;
    buf[10] = sender;
    put32(buf + 14, token);
    return finish(buf, cap, 22);
}

int32_t knet_wire_encode_xfer_begin(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                    uint8_t sender, uint8_t kind, uint8_t flag,
                                    uint32_t transfer_id, uint32_t size, uint32_t digest) {
    const uint32_t words[3] = {transfer_id, size, digest};
    return encode_blob(buf, cap, magic, session, KNET_MSG_XFER_BEGIN, 30, sender, kind, flag, 0,
                       words, 3);
}

int32_t knet_wire_encode_xfer_chunk(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                    uint8_t sender, uint32_t transfer_id, uint32_t offset,
                                    const void *data, size_t length) {
    // An empty chunk is refused, as the decoder also does. The upper limit is checked before
    // `total` is formed and before the length is narrowed to 16 bits.
    if (!data || length < 1 || length > KNET_MAX_CHUNK) return -1;
    size_t total = 26 + length + KNET_TRAILER_SIZE;
    if (!begin_message(buf, cap, total, magic, KNET_MSG_XFER_CHUNK, session)) return -1;
    buf[10] = sender;
    put32(buf + 14, transfer_id);
    put32(buf + 18, offset);
    // The length takes bytes 22 and 23; bytes 24 and 25 remain zero, and the data starts at 26.
    put16(buf + 22, (uint16_t)length);
    memcpy(buf + 26, data, length);
    return finish(buf, cap, total);
}

int32_t knet_wire_encode_xfer_ack(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                  uint8_t sender, uint32_t transfer_id, uint32_t received) {
    // Uses the blob layout with bytes 11 to 13 zero, so the id and the received count land at 14
    // and 18, where the decoder reads them.
    const uint32_t words[2] = {transfer_id, received};
    return encode_blob(buf, cap, magic, session, KNET_MSG_XFER_ACK, 26, sender, 0, 0, 0, words,
                       2);
}

int32_t knet_wire_encode_blob_announce(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                       uint8_t sender, uint8_t kind, uint8_t flag,
                                       uint8_t answered, uint32_t size, uint32_t digest) {
    const uint32_t words[2] = {size, digest};
    return encode_blob(buf, cap, magic, session, KNET_MSG_BLOB_ANNOUNCE, 26, sender, kind, flag,
                       answered, words, 2);
}

int32_t knet_wire_encode_blob_answer(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                     uint8_t sender, uint8_t kind, uint8_t flag, bool holds,
                                     uint32_t size, uint32_t digest) {
    const uint32_t words[2] = {size, digest};
    // Byte 13 is the one place where an answer differs in meaning from an announcement: here it
    // becomes `holds`, there `answered`.
    return encode_blob(buf, cap, magic, session, KNET_MSG_BLOB_ANSWER, 26, sender, kind, flag,
                       holds ? 1 : 0, words, 2);
}

int32_t knet_wire_encode_rb_sync(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                 uint8_t sender, uint8_t slot, uint8_t kind, uint8_t flags,
                                 uint32_t episode, uint32_t mismatch, uint32_t load,
                                 uint32_t target) {
    const uint32_t words[4] = {episode, mismatch, load, target};
    return encode_blob(buf, cap, magic, session, KNET_MSG_RB_SYNC, 34, sender, slot, kind, flags,
                       words, 4);
}

// `rows` points at the first row to send, not at the start of the episode: row i is taken from
// rows[i], while `offset` only tells the receiver where the batch belongs. The rows' own ticks are
// not sent, so they must be consecutive from load_tick + offset, or the receiver will number them
// differently.
int32_t knet_wire_encode_rb_seal_rows(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                      uint8_t sender, uint8_t seat, int count, uint32_t episode,
                                      uint32_t load_tick, uint32_t target_tick, uint32_t offset,
                                      const knet_rb_row *rows) {
    if (count < 0) return -1;
    // Surplus rows are left out without an error, and the reduced count is what goes on the wire.
    // A caller with more rows must advance by no more than KNET_MAX_SEAL_ROWS per message. A count
    // of 0 is valid and allows null `rows`.
    if (count > KNET_MAX_SEAL_ROWS) count = KNET_MAX_SEAL_ROWS;
    if (count > 0 && !rows) return -1;
    size_t total = 30 + KNET_SEAL_ROW_SIZE * (size_t)count + KNET_TRAILER_SIZE;
    if (!begin_message(buf, cap, total, magic, KNET_MSG_RB_SEAL_ROWS, session)) return -1;
    buf[10] = sender;
    buf[11] = seat;
    put16(buf + 12, (uint16_t)count);
    put32(buf + 14, episode);
    put32(buf + 18, load_tick);
    put32(buf + 22, target_tick);
    put32(buf + 26, offset);
    uint8_t *p = buf + 30;
    // Each row fills offsets 0 to 6. The casts keep the axes' bit patterns, so -1 travels as 0xFF
    // and the decoder's int8_t cast restores it. `extra` is reduced to 0 or 1, while the next two
    // bytes go out unchanged.
    for (int i = 0; i < count; i++, p += KNET_SEAL_ROW_SIZE) {
        put16(p, rows[i].buttons);
        p[2] = (uint8_t)rows[i].axis_x;
        p[3] = (uint8_t)rows[i].axis_y;
        p[4] = rows[i].extra ? 1 : 0;
        p[5] = rows[i].predicted;
        p[6] = rows[i].present;
    }
    return finish(buf, cap, total);
}

int32_t knet_wire_encode_rb_baseline(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                     uint8_t sender, uint32_t episode, uint32_t load_tick,
                                     uint32_t master, const uint32_t partitions[3]) {
    // The null test comes first, so a missing partition array fails before the buffer is touched.
    if (!partitions || !begin_message(buf, cap, 40, magic, KNET_MSG_RB_BASELINE, session)) return -1;
    buf[10] = sender;
    put32(buf + 12, episode);
    put32(buf + 16, load_tick);
    put32(buf + 20, master);
    // The three partition digests follow the master at 24, 28 and 32, ending the body at 36; with
    // the trailer that makes the 40 bytes asked for above.
    for (int i = 0; i < 3; i++) put32(buf + 24 + 4 * i, partitions[i]);
    return finish(buf, cap, 40);
}

int32_t knet_wire_encode_rb_post(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                 uint8_t sender, bool flag, uint32_t episode, uint32_t target_tick,
                                 uint32_t digest, uint32_t word4) {
    // The body is 28 bytes: the header, sender and flag, then four words from 12 to 27.
    if (!begin_message(buf, cap, 32, magic, KNET_MSG_RB_POST, session)) return -1;
    buf[10] = sender;
    buf[11] = flag ? 1 : 0;
    put32(buf + 12, episode);
    put32(buf + 16, target_tick);
    put32(buf + 20, digest);
    put32(buf + 24, word4);
    return finish(buf, cap, 32);
}

int32_t knet_wire_encode_tick_digest(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                     uint8_t sender, uint32_t tick, uint32_t digest) {
    if (!begin_message(buf, cap, 24, magic, KNET_MSG_TICK_DIGEST, session)) return -1;
    buf[10] = sender;
    put32(buf + 12, tick);
    put32(buf + 16, digest);
    return finish(buf, cap, 24);
}

int32_t knet_wire_encode_watermark(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                   uint8_t sender, uint32_t tick) {
    if (!begin_message(buf, cap, 20, magic, KNET_MSG_WATERMARK, session)) return -1;
    buf[10] = sender;
    put32(buf + 12, tick);
    return finish(buf, cap, 20);
}

int32_t knet_wire_encode_modset_text(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                     uint8_t sender, const char *text) {
    // The limit is one below the buffer size because the decoder refuses a length equal to the
    // size, which would leave no room for the terminator.
    return encode_text(buf, cap, magic, session, KNET_MSG_MODSET_TEXT, sender, 0, text,
                       KNET_MODSET_TEXT_SIZE - 1);
}

int32_t knet_wire_encode_modset_reply(uint8_t *buf, size_t cap, uint32_t magic, uint32_t session,
                                      uint8_t sender, uint8_t verdict, const char *text) {
    // The verdict goes into byte 11, which a text message sends as 0.
    return encode_text(buf, cap, magic, session, KNET_MSG_MODSET_REPLY, sender, verdict, text,
                       KNET_MODSET_REPLY_SIZE - 1);
}

namespace {

// An input message's rows and the acknowledgement vector after them; false
// for a count, a row or a vector that does not fit the payload.
bool decode_input(const uint8_t *b, size_t end, knet_msg *out) {
    int count = b[11];
    if (count < 1 || count > KNET_MAX_INPUT_ROWS) return false;
    size_t p = 18;
    for (int i = 0; i < count; i++) {
        // `end - p` can't wrap: the minimum payload puts `end` at 18 or later, and each accepted
        // row leaves `p` at or before `end`. Keep that when changing a check, since the sizes are
        // unsigned.
        if (end - p < 6) return false;
        uint16_t n = get16(b + p + 4);
        // The length comes from the datagram, so it is held against the row's capacity and against
        // the bytes left before the copy. The test above guarantees the 6 bytes subtracted here.
        if (n > KNET_INPUT_BYTES || end - p - 6 < n) return false;
        out->rows[i].tick = get32(b + p);
        out->rows[i].length = n;
        memcpy(out->rows[i].data, b + p + 6, n);
        p += 6 + n;
    }
    // Leftover bytes mean a vector follows; none means `ack_count` keeps the 0 from the decoder's
    // clearing.
    if (p != end) {
        int acks = b[p];
        if (acks < KNET_MIN_ACK_VECTOR || acks > KNET_MAX_SEATS) return false;
        // The vector must fill the payload exactly. A count of 3 needs 12 bytes after it; 11 or 13
        // refuse the message.
        if (end - p - 1 != 4 * (size_t)acks) return false;
        for (int i = 0; i < acks; i++) out->acks[i] = get32(b + p + 1 + 4 * i);
        out->ack_count = (uint8_t)acks;
    }
    out->row_count = (uint8_t)count;
    out->epoch = get16(b + 12);
    out->ack_tick = get32(b + 14);
    return true;
}

// A sealed episode's rows; false for more rows than the payload holds.
bool decode_seal_rows(const uint8_t *b, size_t end, knet_msg *out) {
    uint16_t k = get16(b + 12);
    // `end - 30` is not negative because the minimum payload for this type is 20 bytes after the
    // 10-byte header. The row limit keeps the loop within `seal_rows`.
    if (k > KNET_MAX_SEAL_ROWS || end - 30 < (size_t)KNET_SEAL_ROW_SIZE * k) return false;
    out->slot = b[11];
    out->seal_count = k;
    out->episode = get32(b + 14);
    out->load_tick = get32(b + 18);
    out->target_tick = get32(b + 22);
    out->offset = get32(b + 26);
    for (int i = 0; i < k; i++) {
        const uint8_t *r = b + 30 + KNET_SEAL_ROW_SIZE * i;
        knet_rb_row &row = out->seal_rows[i];
        // The tick is rebuilt from the position: a load tick of 100 and an offset of 32 make row 0
        // tick 132 and row 5 tick 137.
        row.tick = out->load_tick + out->offset + (uint32_t)i;
        row.buttons = get16(r);
        row.axis_x = (int8_t)r[2];
        row.axis_y = (int8_t)r[3];
        row.extra = r[4];
        row.predicted = r[5];
        row.present = r[6];
    }
    return true;
}

}  // namespace

// Returns 0 for an accepted message and -1 otherwise. After a -1, `out` may already hold a type, a
// session or some rows, so callers must go by the result before reading it. The session is copied
// out but not compared with anything, which leaves that check to the caller.
int knet_wire_decode(const uint8_t *bytes, size_t length, uint32_t magic, knet_msg *out) {
    if (!bytes || !out || length < KNET_HEADER_SIZE + KNET_TRAILER_SIZE) return -1;
    // Fields that a type doesn't carry therefore read as 0, whatever the previous message left in
    // the struct.
    memset(out, 0, sizeof *out);
    if (get32(bytes) != magic) return -1;
    out->type = get16(bytes + 4);
    out->session = get32(bytes + 6);
    size_t end = length - KNET_TRAILER_SIZE;  // the trailer's offset
    // The digest is checked before any length or count in the payload is used. `end` can't wrap,
    // since the length test above requires a header and a trailer.
    if (knet_fnv1a32(bytes, end) != get32(bytes + end)) return -1;
    size_t need = min_payload(out->type);
    if (need == 0) return -1;
    // Only a lower bound: it makes the fixed offsets read below valid for each type, and a
    // fixed-size message with extra bytes still passes. Raise the figure in min_payload whenever a
    // fixed field is added further out.
    if (end - KNET_HEADER_SIZE < need) return -1;

    const uint8_t *b = bytes;
    // In these two types byte 10 belongs to another field. A start tick of 300 would otherwise
    // show up as sender 44, its low byte.
    bool has_sender = out->type != KNET_MSG_START && out->type != KNET_MSG_DELAY_CHANGE;
    if (has_sender) out->sender = b[10];
    switch (out->type) {
        case KNET_MSG_HELLO:
            out->seats = b[11];
            out->delay = b[12];
            break;
        case KNET_MSG_READY:
        case KNET_MSG_BYE:
        case KNET_MSG_TYPE13: break;
        case KNET_MSG_START: out->tick = get32(b + 10); break;
        case KNET_MSG_PING:
        case KNET_MSG_PONG:
        case KNET_MSG_FAREWELL: out->token = get32(b + 14); break;
        case KNET_MSG_INPUT:
            if (!decode_input(b, end, out)) return -1;
            break;
        case KNET_MSG_DELAY_CHANGE:
            out->delay = b[10];
            out->tick = get32(b + 14);
            break;
        case KNET_MSG_DIGEST:
            // The epoch sits at 11 here, not at 12 as in an input message; byte 13 is skipped.
            out->epoch = get16(b + 11);
            out->tick = get32(b + 14);
            out->digest = get32(b + 18);
            break;
        case KNET_MSG_XFER_BEGIN:
            out->kind = b[11];
            out->flag = b[12];
            out->transfer_id = get32(b + 14);
            out->size = get32(b + 18);
            out->digest = get32(b + 22);
            break;
        case KNET_MSG_XFER_CHUNK: {
            uint16_t n = get16(b + 22);
            // `n` is tested against the chunk capacity and the bytes present before the copy. The
            // 16-byte minimum payload puts `end` at 26 or later, so the subtraction can't wrap.
            if (n < 1 || n > KNET_MAX_CHUNK || end - 26 < n) return -1;
            out->transfer_id = get32(b + 14);
            out->offset = get32(b + 18);
            out->chunk_length = n;
            memcpy(out->chunk, b + 26, n);
            break;
        }
        case KNET_MSG_XFER_ACK:
            out->transfer_id = get32(b + 14);
            out->received = get32(b + 18);
            break;
        case KNET_MSG_BLOB_ANNOUNCE:
        case KNET_MSG_BLOB_ANSWER:
            out->kind = b[11];
            out->flag = b[12];
            if (out->type == KNET_MSG_BLOB_ANNOUNCE) out->answered = b[13];
            else out->holds = b[13];
            out->size = get32(b + 14);
            out->digest = get32(b + 18);
            break;
        case KNET_MSG_RB_SYNC:
            out->slot = b[11];
            out->kind = b[12];
            out->flags = b[13];
            out->episode = get32(b + 14);
            out->mismatch = get32(b + 18);
            out->load = get32(b + 22);
            out->target = get32(b + 26);
            break;
        case KNET_MSG_RB_SEAL_ROWS:
            if (!decode_seal_rows(b, end, out)) return -1;
            break;
        case KNET_MSG_RB_BASELINE:
            out->episode = get32(b + 12);
            out->load_tick = get32(b + 16);
            out->master = get32(b + 20);
            for (int i = 0; i < 3; i++) out->partitions[i] = get32(b + 24 + 4 * i);
            break;
        case KNET_MSG_RB_POST:
            out->flag = b[11];
            out->episode = get32(b + 12);
            out->target_tick = get32(b + 16);
            out->digest = get32(b + 20);
            out->word4 = get32(b + 24);
            break;
        case KNET_MSG_TICK_DIGEST:
            out->tick = get32(b + 12);
            out->digest = get32(b + 16);
            break;
        case KNET_MSG_WATERMARK: out->tick = get32(b + 12); break;
        case KNET_MSG_MODSET_TEXT:
        case KNET_MSG_MODSET_REPLY: {
            uint16_t n = get16(b + 12);
            bool is_text = out->type == KNET_MSG_MODSET_TEXT;
            size_t limit = is_text ? KNET_MODSET_TEXT_SIZE : KNET_MODSET_REPLY_SIZE;
            // A length equal to the limit is refused so that the terminator fits. The limit
            // differs by type, so it must be chosen before this test.
            if (n >= limit || end - 14 < n) return -1;
            out->text_length = n;
            if (is_text) {
                copy_text(out->text, b + 14, n);
            } else {
                out->verdict = b[11];
                copy_text(out->reply, b + 14, n);
            }
            break;
        }
    }
    return 0;
}
