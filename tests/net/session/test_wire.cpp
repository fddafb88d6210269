// The peer datagram format: every type encoded at its limits and decoded
// back, every rejection of a malformed datagram, and the trailer catching any
// single changed byte.
#include "net/session/link/knet_wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "net/session/wire_kit.h"

namespace {

constexpr uint32_t SESSION = 0xC0FFEE42;

struct round_trip {
    const char *name;
    std::function<int32_t(uint8_t *, size_t)> encode;
    std::function<void(const knet_msg &)> check;
};

knet_wire_row row(uint32_t tick, uint16_t length, uint8_t fill) {
    knet_wire_row r = {};
    r.tick = tick;
    r.length = length;
    for (int i = 0; i < length; i++) r.data[i] = (uint8_t)(fill + i);
    return r;
}

std::vector<round_trip> round_trips() {
    static knet_wire_row rows21[KNET_MAX_INPUT_ROWS];
    for (int i = 0; i < KNET_MAX_INPUT_ROWS; i++)
        rows21[i] = row(0xFFFFFFF0u + (uint32_t)i, (uint16_t)(i % 2 ? 32 : 0), (uint8_t)i);
    static const uint32_t acks8[8] = {0, 1, 2, 0xFFFFFFFF, 4, 5, 6, 0x80000000};
    static uint8_t chunk[KNET_MAX_CHUNK];
    for (int i = 0; i < KNET_MAX_CHUNK; i++) chunk[i] = (uint8_t)(i * 7);
    static knet_rb_row seal[KNET_MAX_SEAL_ROWS];
    for (int i = 0; i < KNET_MAX_SEAL_ROWS; i++)
        seal[i] = {0, (uint16_t)(0xF00F + i), (int8_t)-128, 127, (uint8_t)(i & 1), 1, 5, 0};
    static const uint32_t parts[3] = {0x11111111, 0x22222222, 0xFFFFFFFF};
    static const std::string text1023(1023, 'm');
    static const std::string reply95(95, 'r');

    return {
        {"hello", [](uint8_t *b, size_t c) { return knet_wire_encode_hello(b, c, KNET_MAGIC, SESSION, 255, 8, 20); },
         [](const knet_msg &m) { EXPECT_EQ(m.sender, 255); EXPECT_EQ(m.seats, 8); EXPECT_EQ(m.delay, 20); }},
        {"ready", [](uint8_t *b, size_t c) { return knet_wire_encode_ready(b, c, KNET_MAGIC, SESSION, 7); },
         [](const knet_msg &m) { EXPECT_EQ(m.sender, 7); }},
        {"start", [](uint8_t *b, size_t c) { return knet_wire_encode_start(b, c, KNET_MAGIC, SESSION, 0xDEADBEEF); },
         [](const knet_msg &m) { EXPECT_EQ(m.tick, 0xDEADBEEFu); EXPECT_EQ(m.sender, 0); }},
        {"input 21 rows", [](uint8_t *b, size_t c) {
             return knet_wire_encode_input(b, c, KNET_MAGIC, SESSION, 3, 21, 0xFFFF, 0xFFFFFFFF, rows21); },
         [](const knet_msg &m) {
             EXPECT_EQ(m.sender, 3); EXPECT_EQ(m.row_count, 21); EXPECT_EQ(m.epoch, 0xFFFF);
             EXPECT_EQ(m.ack_tick, 0xFFFFFFFFu); EXPECT_EQ(m.ack_count, 0);
             for (int i = 0; i < 21; i++) {
                 EXPECT_EQ(m.rows[i].tick, rows21[i].tick);
                 ASSERT_EQ(m.rows[i].length, rows21[i].length);
                 EXPECT_EQ(memcmp(m.rows[i].data, rows21[i].data, 32), 0);
             }
         }},
        {"input with 8 acks", [](uint8_t *b, size_t c) {
             return knet_wire_encode_input_acks(b, c, KNET_MAGIC, SESSION, 1, 21, 2, 77, rows21, 8, acks8); },
         [](const knet_msg &m) {
             EXPECT_EQ(m.row_count, 21); ASSERT_EQ(m.ack_count, 8);
             for (int i = 0; i < 8; i++) EXPECT_EQ(m.acks[i], acks8[i]);
         }},
        {"input with 3 acks", [](uint8_t *b, size_t c) {
             return knet_wire_encode_input_acks(b, c, KNET_MAGIC, SESSION, 1, 1, 0, 0, rows21, 3, acks8); },
         [](const knet_msg &m) { EXPECT_EQ(m.row_count, 1); EXPECT_EQ(m.ack_count, 3); EXPECT_EQ(m.acks[2], 2u); }},
        {"delay change", [](uint8_t *b, size_t c) { return knet_wire_encode_delay_change(b, c, KNET_MAGIC, SESSION, 20, 0xFFFFFFFE); },
         [](const knet_msg &m) { EXPECT_EQ(m.delay, 20); EXPECT_EQ(m.tick, 0xFFFFFFFEu); EXPECT_EQ(m.sender, 0); }},
        {"bye", [](uint8_t *b, size_t c) { return knet_wire_encode_bye(b, c, KNET_MAGIC, SESSION, 9); },
         [](const knet_msg &m) { EXPECT_EQ(m.sender, 9); }},
        {"xfer begin", [](uint8_t *b, size_t c) {
             return knet_wire_encode_xfer_begin(b, c, KNET_MAGIC, SESSION, 1, 0xAB, 0xCD, 0xFFFFFFFF, 0x12345678, 0x9ABCDEF0); },
         [](const knet_msg &m) {
             EXPECT_EQ(m.kind, 0xAB); EXPECT_EQ(m.flag, 0xCD); EXPECT_EQ(m.transfer_id, 0xFFFFFFFFu);
             EXPECT_EQ(m.size, 0x12345678u); EXPECT_EQ(m.digest, 0x9ABCDEF0u);
         }},
        {"xfer chunk 1120", [](uint8_t *b, size_t c) {
             return knet_wire_encode_xfer_chunk(b, c, KNET_MAGIC, SESSION, 2, 5, 0xFFFFFB90, chunk, KNET_MAX_CHUNK); },
         [](const knet_msg &m) {
             EXPECT_EQ(m.transfer_id, 5u); EXPECT_EQ(m.offset, 0xFFFFFB90u);
             ASSERT_EQ(m.chunk_length, KNET_MAX_CHUNK); EXPECT_EQ(memcmp(m.chunk, chunk, KNET_MAX_CHUNK), 0);
         }},
        {"xfer ack", [](uint8_t *b, size_t c) { return knet_wire_encode_xfer_ack(b, c, KNET_MAGIC, SESSION, 0, 6, 0xFFFFFFFF); },
         [](const knet_msg &m) { EXPECT_EQ(m.transfer_id, 6u); EXPECT_EQ(m.received, 0xFFFFFFFFu); }},
        {"blob announce", [](uint8_t *b, size_t c) {
             return knet_wire_encode_blob_announce(b, c, KNET_MAGIC, SESSION, 0, 2, 1, 0xFF, 100, 200); },
         [](const knet_msg &m) { EXPECT_EQ(m.kind, 2); EXPECT_EQ(m.flag, 1); EXPECT_EQ(m.answered, 0xFF);
                                 EXPECT_EQ(m.size, 100u); EXPECT_EQ(m.digest, 200u); }},
        {"blob answer", [](uint8_t *b, size_t c) {
             return knet_wire_encode_blob_answer(b, c, KNET_MAGIC, SESSION, 1, 2, 0, true, 100, 200); },
         [](const knet_msg &m) { EXPECT_EQ(m.holds, 1); EXPECT_EQ(m.size, 100u); EXPECT_EQ(m.digest, 200u); }},
        {"rb sync", [](uint8_t *b, size_t c) {
             return knet_wire_encode_rb_sync(b, c, KNET_MAGIC, SESSION, 1, 2, 6, 0xFF, 10, 11, 12, 0xFFFFFFFF); },
         [](const knet_msg &m) {
             EXPECT_EQ(m.slot, 2); EXPECT_EQ(m.kind, 6); EXPECT_EQ(m.flags, 0xFF); EXPECT_EQ(m.episode, 10u);
             EXPECT_EQ(m.mismatch, 11u); EXPECT_EQ(m.load, 12u); EXPECT_EQ(m.target, 0xFFFFFFFFu);
         }},
        {"rb seal rows 24", [](uint8_t *b, size_t c) {
             return knet_wire_encode_rb_seal_rows(b, c, KNET_MAGIC, SESSION, 1, 7, 30, 3, 1000, 1100, 24, seal); },
         [](const knet_msg &m) {
             EXPECT_EQ(m.slot, 7); ASSERT_EQ(m.seal_count, 24); EXPECT_EQ(m.episode, 3u);
             EXPECT_EQ(m.load_tick, 1000u); EXPECT_EQ(m.target_tick, 1100u); EXPECT_EQ(m.offset, 24u);
             for (int i = 0; i < 24; i++) {
                 const knet_rb_row &r = m.seal_rows[i];
                 EXPECT_EQ(r.tick, 1024u + (uint32_t)i);
                 EXPECT_EQ(r.buttons, seal[i].buttons); EXPECT_EQ(r.axis_x, -128); EXPECT_EQ(r.axis_y, 127);
                 EXPECT_EQ(r.extra, 1); EXPECT_EQ(r.predicted, seal[i].predicted); EXPECT_EQ(r.present, 1);
             }
         }},
        {"rb seal rows 0", [](uint8_t *b, size_t c) {
             return knet_wire_encode_rb_seal_rows(b, c, KNET_MAGIC, SESSION, 1, 0, 0, 3, 1, 1, 0, nullptr); },
         [](const knet_msg &m) { EXPECT_EQ(m.seal_count, 0); EXPECT_EQ(m.load_tick, 1u); }},
        {"rb baseline", [](uint8_t *b, size_t c) {
             return knet_wire_encode_rb_baseline(b, c, KNET_MAGIC, SESSION, 1, 4, 5, 6, parts); },
         [](const knet_msg &m) {
             EXPECT_EQ(m.episode, 4u); EXPECT_EQ(m.load_tick, 5u); EXPECT_EQ(m.master, 6u);
             for (int i = 0; i < 3; i++) EXPECT_EQ(m.partitions[i], parts[i]);
         }},
        {"rb post", [](uint8_t *b, size_t c) { return knet_wire_encode_rb_post(b, c, KNET_MAGIC, SESSION, 1, true, 4, 5, 6, 7); },
         [](const knet_msg &m) { EXPECT_EQ(m.flag, 1); EXPECT_EQ(m.episode, 4u); EXPECT_EQ(m.target_tick, 5u);
                                 EXPECT_EQ(m.digest, 6u); EXPECT_EQ(m.word4, 7u); }},
        {"tick digest", [](uint8_t *b, size_t c) { return knet_wire_encode_tick_digest(b, c, KNET_MAGIC, SESSION, 1, 99, 0xFEEDFACE); },
         [](const knet_msg &m) { EXPECT_EQ(m.tick, 99u); EXPECT_EQ(m.digest, 0xFEEDFACEu); }},
        {"watermark", [](uint8_t *b, size_t c) { return knet_wire_encode_watermark(b, c, KNET_MAGIC, SESSION, 1, 0xFFFFFFFF); },
         [](const knet_msg &m) { EXPECT_EQ(m.tick, 0xFFFFFFFFu); }},
        {"modset text 1023", [](uint8_t *b, size_t c) {
             return knet_wire_encode_modset_text(b, c, KNET_MAGIC, SESSION, 1, text1023.c_str()); },
         [](const knet_msg &m) { EXPECT_EQ(m.text_length, 1023); EXPECT_EQ(std::string(m.text), text1023); }},
        {"modset text absent", [](uint8_t *b, size_t c) { return knet_wire_encode_modset_text(b, c, KNET_MAGIC, SESSION, 1, nullptr); },
         [](const knet_msg &m) { EXPECT_EQ(m.text_length, 0); EXPECT_STREQ(m.text, ""); }},
        {"modset reply 95", [](uint8_t *b, size_t c) {
             return knet_wire_encode_modset_reply(b, c, KNET_MAGIC, SESSION, 1, 3, reply95.c_str()); },
         [](const knet_msg &m) { EXPECT_EQ(m.verdict, 3); EXPECT_EQ(std::string(m.reply), reply95); }},
        // DIGEST and type 13 have no encoder: built by hand.
        {"digest", [](uint8_t *b, size_t c) {
             return wire_kit_raw(b, c, KNET_MAGIC, KNET_MSG_DIGEST, SESSION,
                                 {4, 0x34, 0x12, 0xEE, 1, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}); },
         [](const knet_msg &m) { EXPECT_EQ(m.sender, 4); EXPECT_EQ(m.epoch, 0x1234); EXPECT_EQ(m.tick, 1u);
                                 EXPECT_EQ(m.digest, 0x12345678u); }},
        {"type 13", [](uint8_t *b, size_t c) {
             return wire_kit_raw(b, c, KNET_MAGIC, KNET_MSG_TYPE13, SESSION, {5, 1, 2, 3, 4, 5, 6, 7, 8, 9}); },
         [](const knet_msg &m) { EXPECT_EQ(m.sender, 5); }},
    };
}

// The expected total size of each encoder's datagram, checked against the
// lengths the encoders report.
TEST(Wire, every_type_round_trips_at_its_limits) {
    const size_t sizes[] = {18, 18, 18, 18 + 10 * 38 + 11 * 6 + 4, 18 + 10 * 38 + 11 * 6 + 33 + 4,
                            18 + 6 + 13 + 4, 22, 18, 30, 1150, 26, 26, 26, 34, 34 + 7 * 24, 34, 40, 32,
                            24, 20, 1041, 18, 18 + 95, 26, 24};
    std::vector<round_trip> trips = round_trips();
    ASSERT_EQ(trips.size(), sizeof sizes / sizeof sizes[0]);
    for (size_t t = 0; t < trips.size(); t++) {
        SCOPED_TRACE(trips[t].name);
        uint8_t buf[KNET_MAX_DATAGRAM];
        int32_t n = trips[t].encode(buf, sizeof buf);
        ASSERT_EQ(n, (int32_t)sizes[t]);
        knet_msg m;
        memset(&m, 0x5A, sizeof m);
        ASSERT_EQ(knet_wire_decode(buf, (size_t)n, KNET_MAGIC, &m), 0);
        EXPECT_EQ(m.session, SESSION);
        trips[t].check(m);
        // One byte less room than the datagram needs fails the encoder.
        uint8_t small[KNET_MAX_DATAGRAM];
        EXPECT_EQ(trips[t].encode(small, (size_t)n - 1), -1);
        // Another magic is another system.
        EXPECT_EQ(knet_wire_decode(buf, (size_t)n, KNET_MAGIC ^ 1, &m), -1);
    }
}

TEST(Wire, any_single_changed_byte_is_rejected) {
    for (const round_trip &t : round_trips()) {
        uint8_t buf[KNET_MAX_DATAGRAM];
        int32_t n = t.encode(buf, sizeof buf);
        ASSERT_GT(n, 0);
        knet_msg m;
        for (int32_t i = 0; i < n; i++) {
            for (uint8_t flip : {0x01, 0x80, 0xFF}) {
                buf[i] ^= flip;
                EXPECT_EQ(knet_wire_decode(buf, (size_t)n, KNET_MAGIC, &m), -1)
                    << t.name << " byte " << i << " ^ " << (int)flip;
                buf[i] ^= flip;
            }
        }
        ASSERT_EQ(knet_wire_decode(buf, (size_t)n, KNET_MAGIC, &m), 0);
    }
}

struct reject_case {
    const char *name;
    uint16_t type;
    std::vector<uint8_t> payload;
    int result;
};

// Payload bytes: a head, then `n` copies of `fill`. (Built by pushing bytes:
// g++ 12 warns wrongly about resizing or inserting into a braced vector.)
std::vector<uint8_t> bytes(std::initializer_list<uint8_t> head, size_t n = 0, uint8_t fill = 0) {
    std::vector<uint8_t> v;
    v.reserve(head.size() + n);
    for (uint8_t b : head) v.push_back(b);
    for (size_t i = 0; i < n; i++) v.push_back(fill);
    return v;
}

std::vector<uint8_t> cat(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto &p : parts)
        for (uint8_t b : p) out.push_back(b);
    return out;
}

// INPUT payload: sender, count, epoch, ack tick, then rows and extra bytes.
std::vector<uint8_t> input_payload(int count, std::vector<uint8_t> rest) {
    return cat({bytes({1, (uint8_t)count, 0, 0, 0, 0, 0, 0}), rest});
}

std::vector<uint8_t> input_row(uint32_t tick, uint16_t n) {
    return bytes({(uint8_t)tick, (uint8_t)(tick >> 8), (uint8_t)(tick >> 16), (uint8_t)(tick >> 24),
                  (uint8_t)n, (uint8_t)(n >> 8)},
                 n, 0x33);
}

std::vector<uint8_t> ack_vector(int n, int words) { return bytes({(uint8_t)n}, 4 * (size_t)words); }

std::vector<uint8_t> chunk_payload(uint16_t n, size_t data) {
    return bytes({1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, (uint8_t)n, (uint8_t)(n >> 8), 0, 0}, data, 0x44);
}

std::vector<uint8_t> seal_payload(uint16_t k, size_t row_bytes) {
    return cat({bytes({1, 0, (uint8_t)k, (uint8_t)(k >> 8)}, 16), bytes({}, row_bytes, 1)});
}

std::vector<uint8_t> text_payload(uint16_t n, size_t count) {
    return bytes({1, 0, (uint8_t)n, (uint8_t)(n >> 8)}, count, 'x');
}

TEST(Wire, malformed_datagrams_are_rejected) {
    const std::vector<uint8_t> one = input_row(5, 2);
    const reject_case cases[] = {
        {"input 0 rows", KNET_MSG_INPUT, input_payload(0, {}), -1},
        {"input 22 rows", KNET_MSG_INPUT, input_payload(22, cat(std::vector<std::vector<uint8_t>>(22, one))), -1},
        {"input 21 rows", KNET_MSG_INPUT, input_payload(21, cat(std::vector<std::vector<uint8_t>>(21, one))), 0},
        {"input row of 33 bytes", KNET_MSG_INPUT, input_payload(1, input_row(5, 33)), -1},
        {"input row of 32 bytes", KNET_MSG_INPUT, input_payload(1, input_row(5, 32)), 0},
        {"input row cut short", KNET_MSG_INPUT, input_payload(1, {5, 0, 0, 0, 4, 0, 1, 2, 3}), -1},
        {"input row header cut", KNET_MSG_INPUT, input_payload(2, cat({one, {1, 2, 3, 4, 5}})), -1},
        {"input 2 stray bytes", KNET_MSG_INPUT, input_payload(1, cat({one, {0, 0}})), -1},
        {"input vector of 2", KNET_MSG_INPUT, input_payload(1, cat({one, ack_vector(2, 2)})), -1},
        {"input vector of 9", KNET_MSG_INPUT, input_payload(1, cat({one, ack_vector(9, 9)})), -1},
        {"input vector a word short", KNET_MSG_INPUT, input_payload(1, cat({one, ack_vector(4, 3)})), -1},
        {"input vector a word long", KNET_MSG_INPUT, input_payload(1, cat({one, ack_vector(4, 5)})), -1},
        {"input vector of 3", KNET_MSG_INPUT, input_payload(1, cat({one, ack_vector(3, 3)})), 0},
        {"input header only", KNET_MSG_INPUT, {1, 1, 0, 0, 0, 0, 0}, -1},
        {"chunk n = 0", KNET_MSG_XFER_CHUNK, chunk_payload(0, 0), -1},
        {"chunk n = 1121", KNET_MSG_XFER_CHUNK, chunk_payload(1121, 1121), -1},
        {"chunk short of its data", KNET_MSG_XFER_CHUNK, chunk_payload(10, 9), -1},
        {"chunk n = 1120", KNET_MSG_XFER_CHUNK, chunk_payload(1120, 1120), 0},
        {"seal k = 25", KNET_MSG_RB_SEAL_ROWS, seal_payload(25, 7 * 25), -1},
        {"seal k = 3 in 20 bytes", KNET_MSG_RB_SEAL_ROWS, seal_payload(3, 20), -1},
        {"seal k = 3 in 21 bytes", KNET_MSG_RB_SEAL_ROWS, seal_payload(3, 21), 0},
        {"modset text n = 1024", KNET_MSG_MODSET_TEXT, text_payload(1024, 1024), -1},
        {"modset text short of its n", KNET_MSG_MODSET_TEXT, text_payload(10, 9), -1},
        {"modset reply n = 96", KNET_MSG_MODSET_REPLY, text_payload(96, 96), -1},
        {"modset reply n = 95", KNET_MSG_MODSET_REPLY, text_payload(95, 95), 0},
        {"hello with trailing bytes", KNET_MSG_HELLO, {1, 2, 3, 0, 9, 9, 9}, 0},
    };
    for (const reject_case &c : cases) {
        uint8_t buf[4096];
        int32_t n = wire_kit_raw(buf, sizeof buf, KNET_MAGIC, c.type, SESSION, c.payload);
        ASSERT_GT(n, 0) << c.name;
        knet_msg m;
        EXPECT_EQ(knet_wire_decode(buf, (size_t)n, KNET_MAGIC, &m), c.result) << c.name;
    }
    // The seal rows that fit are the rows decoded.
    uint8_t buf[256];
    int32_t n = wire_kit_raw(buf, sizeof buf, KNET_MAGIC, KNET_MSG_RB_SEAL_ROWS, SESSION, seal_payload(3, 21));
    knet_msg m;
    ASSERT_EQ(knet_wire_decode(buf, (size_t)n, KNET_MAGIC, &m), 0);
    EXPECT_EQ(m.seal_count, 3);
}

TEST(Wire, types_and_minimum_payloads) {
    // Unknown types fail even with a good trailer.
    std::vector<uint8_t> big(40, 0);
    for (int type = 0; type < 300; type++) {
        bool known = (type >= 1 && type <= 16) || (type >= 20 && type <= 27);
        if (known) continue;
        uint8_t buf[64];
        int32_t n = wire_kit_raw(buf, sizeof buf, KNET_MAGIC, (uint16_t)type, SESSION, big);
        knet_msg m;
        EXPECT_EQ(knet_wire_decode(buf, (size_t)n, KNET_MAGIC, &m), -1) << type;
    }
    // One byte below each type's minimum payload fails; the minimum itself
    // passes for the fixed-size types.
    struct { uint16_t type; size_t min; } mins[] = {
        {1, 4}, {2, 4}, {3, 4}, {5, 8}, {6, 12}, {7, 4}, {8, 16}, {10, 12}, {11, 12}, {12, 12},
        {13, 10}, {14, 8}, {15, 8}, {16, 8}, {20, 20}, {22, 26}, {23, 18}, {24, 10}, {25, 6}};
    for (auto t : mins) {
        uint8_t buf[64];
        knet_msg m;
        std::vector<uint8_t> p(t.min, 0);
        int32_t n = wire_kit_raw(buf, sizeof buf, KNET_MAGIC, t.type, SESSION, p);
        EXPECT_EQ(knet_wire_decode(buf, (size_t)n, KNET_MAGIC, &m), 0) << t.type;
        p.pop_back();
        n = wire_kit_raw(buf, sizeof buf, KNET_MAGIC, t.type, SESSION, p);
        EXPECT_EQ(knet_wire_decode(buf, (size_t)n, KNET_MAGIC, &m), -1) << t.type;
    }
    // 13 bytes or fewer: rejected whatever they hold.
    uint8_t tiny[14];
    for (size_t len = 0; len <= 13; len++) {
        int32_t n = wire_kit_raw(tiny, sizeof tiny, KNET_MAGIC, KNET_MSG_HELLO, SESSION, {});
        ASSERT_EQ(n, 14);
        knet_msg m;
        EXPECT_EQ(knet_wire_decode(tiny, len, KNET_MAGIC, &m), -1);
    }
    knet_msg m;
    EXPECT_EQ(knet_wire_decode(nullptr, 20, KNET_MAGIC, &m), -1);
}

// A FAREWELL carries its sender and the match's key.
TEST(Wire, a_farewell_carries_its_sender_and_key) {
    uint8_t buf[64];
    int32_t n = knet_wire_encode_farewell(buf, sizeof buf, KNET_MAGIC, SESSION, 1, 0xFEEDC0DE);
    ASSERT_EQ(n, 22);
    knet_msg m;
    ASSERT_EQ(knet_wire_decode(buf, (size_t)n, KNET_MAGIC, &m), 0);
    EXPECT_EQ(m.type, KNET_MSG_FAREWELL);
    EXPECT_EQ(m.session, SESSION);
    EXPECT_EQ(m.sender, 1);
    EXPECT_EQ(m.token, 0xFEEDC0DEu);
    EXPECT_EQ(knet_wire_encode_farewell(buf, 21, KNET_MAGIC, SESSION, 1, 1), -1);
}

// PING and PONG carry the sender and the token, and nothing else.
TEST(Wire, ping_and_pong_carry_their_token) {
    for (bool pong : {false, true}) {
        uint8_t buf[64];
        int32_t n = knet_wire_encode_ping(buf, sizeof buf, KNET_MAGIC, SESSION, 1, pong, 0xA1B2C3D4u);
        ASSERT_EQ(n, 22);
        knet_msg m;
        ASSERT_EQ(knet_wire_decode(buf, (size_t)n, KNET_MAGIC, &m), 0);
        EXPECT_EQ(m.type, pong ? KNET_MSG_PONG : KNET_MSG_PING);
        EXPECT_EQ(m.sender, 1);
        EXPECT_EQ(m.token, 0xA1B2C3D4u);
        EXPECT_EQ(knet_wire_encode_ping(buf, 21, KNET_MAGIC, SESSION, 1, pong, 1), -1);
    }
}

TEST(Wire, start_and_delay_change_carry_no_sender_byte) {
    uint8_t buf[64];
    int32_t n = knet_wire_encode_start(buf, sizeof buf, KNET_MAGIC, SESSION, 0x04030201);
    EXPECT_EQ(buf[10], 0x01);  // the start tick's low byte, not a sender
    knet_msg m;
    ASSERT_EQ(knet_wire_decode(buf, (size_t)n, KNET_MAGIC, &m), 0);
    EXPECT_EQ(m.sender, 0);
    n = knet_wire_encode_delay_change(buf, sizeof buf, KNET_MAGIC, SESSION, 7, 100);
    EXPECT_EQ(buf[10], 7);
    ASSERT_EQ(knet_wire_decode(buf, (size_t)n, KNET_MAGIC, &m), 0);
    EXPECT_EQ(m.sender, 0);
    EXPECT_EQ(m.delay, 7);
}

TEST(Wire, encoder_limits) {
    uint8_t buf[KNET_MAX_DATAGRAM];
    knet_wire_row rows[22] = {};
    EXPECT_EQ(knet_wire_encode_input(buf, sizeof buf, KNET_MAGIC, SESSION, 0, 0, 0, 0, rows), -1);
    EXPECT_EQ(knet_wire_encode_input(buf, sizeof buf, KNET_MAGIC, SESSION, 0, 22, 0, 0, rows), -1);
    rows[3].length = 33;
    EXPECT_EQ(knet_wire_encode_input(buf, sizeof buf, KNET_MAGIC, SESSION, 0, 5, 0, 0, rows), -1);
    rows[3].length = 0;
    uint32_t acks[9] = {};
    EXPECT_EQ(knet_wire_encode_input_acks(buf, sizeof buf, KNET_MAGIC, SESSION, 0, 1, 0, 0, rows, 2, acks), -1);
    EXPECT_EQ(knet_wire_encode_input_acks(buf, sizeof buf, KNET_MAGIC, SESSION, 0, 1, 0, 0, rows, 9, acks), -1);
    uint8_t data[1121] = {};
    EXPECT_EQ(knet_wire_encode_xfer_chunk(buf, sizeof buf, KNET_MAGIC, SESSION, 0, 1, 0, data, 0), -1);
    EXPECT_EQ(knet_wire_encode_xfer_chunk(buf, sizeof buf, KNET_MAGIC, SESSION, 0, 1, 0, data, 1121), -1);
    EXPECT_EQ(knet_wire_encode_xfer_chunk(buf, sizeof buf, KNET_MAGIC, SESSION, 0, 1, 0, nullptr, 5), -1);
    EXPECT_EQ(knet_wire_encode_rb_seal_rows(buf, sizeof buf, KNET_MAGIC, SESSION, 0, 0, 1, 0, 0, 0, 0, nullptr), -1);
    // A count above 24 is cut to 24.
    knet_rb_row seal[30] = {};
    int32_t n = knet_wire_encode_rb_seal_rows(buf, sizeof buf, KNET_MAGIC, SESSION, 0, 0, 30, 0, 0, 0, 0, seal);
    EXPECT_EQ(n, 34 + 7 * 24);
    // A 2000-character text goes out as its first 1023 characters.
    std::string long_text(2000, 'q');
    long_text[1022] = 'E';
    n = knet_wire_encode_modset_text(buf, sizeof buf, KNET_MAGIC, SESSION, 1, long_text.c_str());
    ASSERT_EQ(n, 18 + 1023);
    knet_msg m;
    ASSERT_EQ(knet_wire_decode(buf, (size_t)n, KNET_MAGIC, &m), 0);
    EXPECT_EQ(std::string(m.text), long_text.substr(0, 1023));
    // The trailer needs four bytes past the end.
    EXPECT_EQ(knet_wire_seal(buf, 10, 13), -1);
    EXPECT_EQ(knet_wire_seal(buf, 10, 14), 14);
    EXPECT_EQ(knet_fnv1a32("", 0), 0x811C9DC5u);
    EXPECT_EQ(knet_fnv1a32("a", 1), 0xE40C292Cu);
}

}  // namespace
