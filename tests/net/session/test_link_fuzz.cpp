// A seeded fuzz loop over the datagram decoder and the link: scripts of
// well-formed datagrams of every type (taken from the encoders), owner calls
// and time passing, with a few bytes changed in each. Clean means no sanitizer
// report and no broken invariant. fuzz_link.cpp is the same body as a
// libFuzzer target.
#include <gtest/gtest.h>

#include <vector>

#include "link_fuzz.h"
#include "net/session/link/knet_sim.h"
#include "net/session/link/knet_wire.h"

namespace {

// The simulator's xorshift32 serves as the loop's generator.
struct generator {
    uint32_t state;
    uint32_t next() { return knet_sim_next(&state); }
};

constexpr uint32_t SESSION = 0x5E5510A5;

// Well-formed datagrams, as (type, payload) pairs for the script.
std::vector<std::vector<uint8_t>> seed_datagrams() {
    std::vector<std::vector<uint8_t>> out;
    uint8_t b[KNET_MAX_DATAGRAM];
    auto keep = [&](int32_t n) {
        if (n > 0) out.emplace_back(b + 4, b + n - KNET_TRAILER_SIZE);  // type .. payload
    };
    knet_wire_row rows[KNET_MAX_INPUT_ROWS] = {};
    for (int i = 0; i < KNET_MAX_INPUT_ROWS; i++) {
        rows[i].tick = (uint32_t)i * 3;
        rows[i].length = (uint16_t)(i % 5);
    }
    const uint32_t acks[8] = {5, KNET_NO_TICK, 7, 0, 1, 2, 3, 4};
    const uint32_t parts[3] = {1, 2, 3};
    knet_rb_row seal[4] = {};
    uint8_t chunk[64] = {};
    keep(knet_wire_encode_hello(b, sizeof b, KNET_MAGIC, SESSION, 0, 2, 5));
    keep(knet_wire_encode_hello(b, sizeof b, KNET_MAGIC, SESSION, 0, 3, 9));
    keep(knet_wire_encode_ready(b, sizeof b, KNET_MAGIC, SESSION, 1));
    keep(knet_wire_encode_start(b, sizeof b, KNET_MAGIC, SESSION, 0));
    keep(knet_wire_encode_input(b, sizeof b, KNET_MAGIC, SESSION, 1, 21, 0, 4, rows));
    keep(knet_wire_encode_input(b, sizeof b, KNET_MAGIC, SESSION, 0, 3, 0, KNET_NO_TICK, rows + 2));
    keep(knet_wire_encode_input_acks(b, sizeof b, KNET_MAGIC, SESSION, 2, 5, 0, 0, rows, 3, acks));
    keep(knet_wire_encode_input_acks(b, sizeof b, KNET_MAGIC, SESSION, 7, 2, 0, 0, rows, 8, acks));
    keep(knet_wire_encode_delay_change(b, sizeof b, KNET_MAGIC, SESSION, 4, 30));
    keep(knet_wire_encode_bye(b, sizeof b, KNET_MAGIC, SESSION, 1));
    keep(knet_wire_encode_xfer_begin(b, sizeof b, KNET_MAGIC, SESSION, 1, 1, 0, 9, 100, 5));
    keep(knet_wire_encode_xfer_chunk(b, sizeof b, KNET_MAGIC, SESSION, 1, 9, 0, chunk, sizeof chunk));
    keep(knet_wire_encode_xfer_ack(b, sizeof b, KNET_MAGIC, SESSION, 1, 9, 64));
    // A whole transfer from the host: a BEGIN and the one chunk that fits it.
    keep(knet_wire_encode_xfer_begin(b, sizeof b, KNET_MAGIC, SESSION, 0, 2, 0, 10, sizeof chunk,
                                     knet_fnv1a32(chunk, sizeof chunk)));
    keep(knet_wire_encode_xfer_chunk(b, sizeof b, KNET_MAGIC, SESSION, 0, 10, 0, chunk, sizeof chunk));
    keep(knet_wire_encode_blob_announce(b, sizeof b, KNET_MAGIC, SESSION, 0, 1, 0, 1, 100, 5));
    keep(knet_wire_encode_blob_answer(b, sizeof b, KNET_MAGIC, SESSION, 1, 1, 0, true, 100, 5));
    keep(knet_wire_encode_rb_sync(b, sizeof b, KNET_MAGIC, SESSION, 1, 1, 1, 0, 2, 3, 4, 5));
    keep(knet_wire_encode_rb_seal_rows(b, sizeof b, KNET_MAGIC, SESSION, 1, 1, 4, 2, 10, 13, 0, seal));
    keep(knet_wire_encode_rb_baseline(b, sizeof b, KNET_MAGIC, SESSION, 1, 2, 10, 1, parts));
    keep(knet_wire_encode_rb_post(b, sizeof b, KNET_MAGIC, SESSION, 1, true, 2, 13, 7, 0));
    keep(knet_wire_encode_tick_digest(b, sizeof b, KNET_MAGIC, SESSION, 1, 10, 7));
    keep(knet_wire_encode_watermark(b, sizeof b, KNET_MAGIC, SESSION, 1, 10));
    keep(knet_wire_encode_modset_text(b, sizeof b, KNET_MAGIC, SESSION, 1, "pkg@1"));
    keep(knet_wire_encode_modset_reply(b, sizeof b, KNET_MAGIC, SESSION, 1, 0, "ok"));
    return out;
}

}  // namespace

TEST(LinkFuzz, mutated_datagram_scripts_stay_clean) {
    const std::vector<std::vector<uint8_t>> seeds = seed_datagrams();
    generator rng{0x2545F491u};
    const int iterations = 40000;
    int broken = 0;
    std::vector<uint8_t> script;
    for (int i = 0; i < iterations; i++) {
        script.clear();
        script.push_back((uint8_t)rng.next());      // configuration
        script.push_back((uint8_t)(rng.next() % 21));  // delay
        int records = 1 + rng.next() % 8;
        for (int r = 0; r < records; r++) {
            uint32_t pick = rng.next();
            if (pick % 4 != 0) {
                // A datagram record: op, type, u16 length, payload (the
                // seed's type and payload, its u32 session dropped).
                const std::vector<uint8_t> &d = seeds[(pick >> 2) % seeds.size()];
                size_t payload = d.size() - 6;
                script.push_back(0);
                script.push_back(d[0]);
                script.push_back((uint8_t)payload);
                script.push_back((uint8_t)(payload >> 8));
                script.insert(script.end(), d.begin() + 6, d.end());
            } else {
                script.push_back((uint8_t)(2 + (pick >> 2) % 4));  // owner calls, queue drain
                script.push_back((uint8_t)(pick >> 8));
            }
        }
        int mutations = rng.next() % 4;
        for (int m = 0; m < mutations; m++) {
            uint32_t r = rng.next();
            size_t at = (r >> 8) % script.size();
            switch (r % 3) {
                case 0: script[at] = (uint8_t)(r >> 24); break;
                case 1: script[at] ^= (uint8_t)(1u << ((r >> 24) % 8)); break;
                case 2: script.resize(at + 1); break;
            }
        }
        if (!link_fuzz_one(script.data(), script.size())) {
            if (++broken <= 5) ADD_FAILURE() << "invariant broken at iteration " << i;
        }
    }
    EXPECT_EQ(broken, 0);
}
