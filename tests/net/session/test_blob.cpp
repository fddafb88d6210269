// The reliable blob transfer: blobs of every awkward size across a lossy,
// jittery loopback link, the refused starts, a late BEGIN of a released
// transfer, a blob whose digest does not hold and chunks that do not fit
// their transfer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/session/link_kit.h"

namespace {

struct pair_link {
    link_set set;
    knet_link_session *host, *guest;
    mem_net *net = nullptr;
};

// Two links over 127.0.0.1, both RUNNING.
void connect_udp(pair_link &p) {
    p.host = p.set.add(kit_create(kit_config(2, 0, 2)));
    p.guest = p.set.add(kit_create(kit_config(2, 1, 2)));
    ASSERT_EQ(knet_link_start(p.host, "127.0.0.1:0", nullptr), 0);
    std::string host_addr = kit_addr_text(kit_local_addr(p.host->ep.sock));
    ASSERT_EQ(knet_link_start(p.guest, "127.0.0.1:0", host_addr.c_str()), 0);
}

void connect_mem(pair_link &p, mem_net &net) {
    p.host = p.set.add(kit_create(kit_config(2, 0, 2)));
    p.guest = p.set.add(kit_create(kit_config(2, 1, 2)));
    net.attach(p.host);
    net.attach(p.guest);
}

// Pumps both, a millisecond of the fake clock apart, until `done` or the
// step limit.
template <class F>
bool run_until(fake_clock &clock, pair_link &p, F done, int limit) {
    for (int i = 0; i < limit; i++) {
        knet_link_pump(p.host);
        knet_link_pump(p.guest);
        if (done()) return true;
        clock.now++;
        // Loopback delivery is synchronous, but let a loaded machine catch up
        // now and then.
        if (p.host->ep.mode == KNET_EP_UDP && i % 64 == 0) knet_sock_wait_readable(p.guest->ep.sock, 0);
    }
    return false;
}

void until_running(fake_clock &clock, pair_link &p) {
    ASSERT_TRUE(run_until(clock, p, [&] { return knet_link_is_running(p.host) && knet_link_is_running(p.guest); },
                          200000));
}

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t &b : v) {
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 16);
    }
    return v;
}

// Sends `blob` from `from` and waits until the other side holds it whole and
// the sender counts it complete.
void transfer(fake_clock &clock, pair_link &p, knet_link_session *from, uint8_t kind,
              const std::vector<uint8_t> &blob, int limit) {
    knet_link_session *to = from == p.host ? p.guest : p.host;
    ASSERT_EQ(knet_xfer_send(from, kind, 0, blob.data(), blob.size()), 0);
    EXPECT_TRUE(from->blob.busy);
    int32_t seat = -1;
    uint8_t got_kind = 0xFF;
    const uint8_t *bytes = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(run_until(clock, p, [&] {
        return to->blob.in[from->config.seat].complete && from->blob.out.complete;
    }, limit)) << "acked " << from->blob.out.acked[to->config.seat] << " of " << blob.size();
    ASSERT_EQ(knet_xfer_take(to, &seat, &got_kind, nullptr, &bytes, &size), 1);
    EXPECT_EQ(seat, from->config.seat);
    EXPECT_EQ(got_kind, kind);
    ASSERT_EQ(size, blob.size());
    EXPECT_EQ(memcmp(bytes, blob.data(), size), 0);
    knet_xfer_finish(to, seat, false);
    // The sender sees its own blob back as done, and releases it.
    ASSERT_EQ(knet_xfer_take(from, &seat, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(seat, from->config.seat);
    knet_xfer_finish(from, seat, false);
    EXPECT_FALSE(from->blob.busy);
    EXPECT_FALSE(to->blob.busy);
}

}  // namespace

TEST(Blob, every_size_crosses_thirty_percent_loss_with_jitter) {
    fake_clock clock;
    sim_env env;
    env.set("KNET_SIM_LOSS_PCT", "30");
    env.set("KNET_SIM_LATENCY_MS", "20");
    env.set("KNET_SIM_JITTER_MS", "15");
    env.set("KNET_SIM_DUP_PCT", "5");
    pair_link p;
    connect_udp(p);
    until_running(clock, p);
    uint32_t seed = 1;
    for (size_t size : {size_t(1), size_t(1120), size_t(1121), size_t(300 * 1024), size_t(8u << 20)}) {
        SCOPED_TRACE(size);
        transfer(clock, p, p.host, 2, pattern(size, seed++), 2000000);
        transfer(clock, p, p.guest, 5, pattern(size < 4096 ? size : 4096, seed++), 200000);
    }
}

TEST(Blob, the_host_transport_adapts_its_window_and_still_delivers) {
    fake_clock clock;
    mem_net net;
    uint32_t x = 7;
    net.drop = [&](int, int, const uint8_t *, size_t) {
        x = x * 1103515245u + 12345u;
        return (x >> 16) % 100 < 30;
    };
    pair_link p;
    connect_mem(p, net);
    until_running(clock, p);
    transfer(clock, p, p.host, 0, pattern(300 * 1024, 9), 2000000);
    EXPECT_GE(p.host->blob.learned_window, 8192u);
}

TEST(Blob, chunks_are_exactly_the_size_in_pieces_of_1120) {
    fake_clock clock;
    mem_net net;
    net.record = true;
    pair_link p;
    connect_mem(p, net);
    until_running(clock, p);
    for (size_t size : {size_t(1120), size_t(1121)}) {
        net.sent.clear();
        transfer(clock, p, p.host, 1, pattern(size, 3), 10000);
        EXPECT_EQ(net.count(0, KNET_MSG_XFER_CHUNK), size == 1120 ? 1u : 2u);
    }
}

TEST(Blob, refused_starts_change_nothing) {
    fake_clock clock;
    mem_net net;
    pair_link p;
    connect_mem(p, net);
    std::vector<uint8_t> big((8u << 20) + 1, 1);
    EXPECT_EQ(knet_xfer_send(p.host, 2, 0, big.data(), 4), -1) << "not running yet";
    until_running(clock, p);
    EXPECT_EQ(knet_xfer_send(p.host, 2, 0, big.data(), 0), -1);
    EXPECT_EQ(knet_xfer_send(p.host, 2, 0, big.data(), big.size()), -1);
    EXPECT_EQ(knet_xfer_send(p.host, 2, 0, nullptr, 4), -1);
    EXPECT_EQ(knet_xfer_send(p.host, 5, 0, big.data(), 4), -1);
    EXPECT_EQ(knet_xfer_send(p.guest, 2, 0, big.data(), 4), -1);
    EXPECT_EQ(knet_xfer_send(p.host, 6, 0, big.data(), 4), -1);
    EXPECT_FALSE(p.host->blob.busy);
    EXPECT_EQ(knet_xfer_send(p.host, 2, 0, big.data(), big.size() - 1), 0);
    EXPECT_EQ(knet_xfer_send(p.host, 2, 0, big.data(), 4), -1) << "one outgoing transfer at a time";

    knet_link_config c = kit_config(2, 2, 2);
    c.relay_slot = 9;
    knet_link_session *spectator = p.set.add(kit_create(c));
    ASSERT_NE(spectator, nullptr);
    spectator->state = KNET_LINK_RUNNING;
    EXPECT_EQ(knet_xfer_send(spectator, 5, 0, big.data(), 4), -1);
    EXPECT_EQ(knet_xfer_send(spectator, 2, 0, big.data(), 4), -1);
}

TEST(Blob, no_input_goes_out_while_a_transfer_is_under_way) {
    fake_clock clock;
    mem_net net;
    pair_link p;
    connect_mem(p, net);
    until_running(clock, p);
    std::vector<uint8_t> blob = pattern(64 * 1024, 4);
    net.record = true;
    ASSERT_EQ(knet_xfer_send(p.host, 2, 0, blob.data(), blob.size()), 0);
    for (int i = 0; i < 5; i++) {
        knet_link_set_tick(p.host, (uint32_t)i);
        knet_link_submit_local(p.host, (uint32_t)i);
        knet_link_pump(p.host);
        clock.now += 10;
    }
    EXPECT_EQ(net.count(0, KNET_MSG_INPUT), 0u);
    EXPECT_GT(net.count(0, KNET_MSG_XFER_CHUNK), 0u);
}

// Hand-made transfers from the host to a guest whose datagrams the test
// reads back.
struct hand_sender {
    fake_clock clock;
    mem_net net;
    link_set set;
    knet_link_session *guest;
    int guest_port;
    hand_sender() {
        guest = set.add(kit_create(kit_config(2, 1, 2)));
        guest_port = net.attach(guest);
        net.ports.push_back(new mem_net::port{&net, 1, {}});  // the test's own port
        uint8_t b[64];
        net.inject(guest_port, b, knet_wire_encode_start(b, sizeof b, KNET_MAGIC, 0x5E5510A5, 0));
        knet_link_pump(guest);
        net.record = true;
    }
    void send(int32_t n, const uint8_t *b) {
        net.inject(guest_port, b, n);
        knet_link_pump(guest);
        clock.now += 5;
    }
    void begin(uint32_t id, uint32_t size, uint32_t digest) {
        uint8_t b[128];
        send(knet_wire_encode_xfer_begin(b, sizeof b, KNET_MAGIC, 0x5E5510A5, 0, 2, 0, id, size, digest), b);
    }
    void chunk(uint32_t id, uint32_t offset, const uint8_t *data, size_t n) {
        uint8_t b[KNET_MAX_DATAGRAM];
        send(knet_wire_encode_xfer_chunk(b, sizeof b, KNET_MAGIC, 0x5E5510A5, 0, id, offset, data, n), b);
    }
    // The acknowledgements the guest sent, in order.
    std::vector<uint32_t> acks() const {
        std::vector<uint32_t> out;
        for (const auto &d : net.sent) {
            knet_msg m;
            if (d.first == guest_port && knet_wire_decode(d.second.data(), d.second.size(), KNET_MAGIC, &m) == 0 &&
                m.type == KNET_MSG_XFER_ACK)
                out.push_back(m.received);
        }
        return out;
    }
};

TEST(Blob, a_begin_after_release_is_answered_with_the_full_size) {
    hand_sender h;
    std::vector<uint8_t> blob = pattern(1500, 5);
    uint32_t digest = knet_fnv1a32(blob.data(), blob.size());
    h.begin(7, 1500, digest);
    h.chunk(7, 1120, blob.data() + 1120, 380);
    h.chunk(7, 0, blob.data(), 1120);
    ASSERT_EQ(knet_xfer_take(h.guest, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    knet_xfer_finish(h.guest, 0, false);
    h.net.sent.clear();
    h.begin(7, 1500, digest);
    EXPECT_EQ(h.acks(), std::vector<uint32_t>{1500});
    EXPECT_FALSE(h.guest->blob.in[0].active);
    EXPECT_FALSE(h.guest->blob.busy);
    // An older id opens nothing either.
    h.begin(6, 1500, digest);
    EXPECT_FALSE(h.guest->blob.in[0].active);
}

TEST(Blob, a_blob_whose_digest_fails_is_never_acknowledged_whole) {
    hand_sender h;
    std::vector<uint8_t> blob = pattern(2000, 6);
    h.begin(3, 2000, knet_fnv1a32(blob.data(), blob.size()) ^ 1);
    h.chunk(3, 0, blob.data(), 1120);
    h.chunk(3, 1120, blob.data() + 1120, 880);
    h.chunk(3, 1120, blob.data() + 1120, 880);
    for (uint32_t a : h.acks()) EXPECT_LT(a, 2000u);
    EXPECT_EQ(knet_xfer_failed(h.guest), 1u);
    EXPECT_EQ(knet_xfer_take(h.guest, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // A new transfer from the seat starts clean.
    h.begin(4, 10, knet_fnv1a32(blob.data(), 10));
    EXPECT_EQ(knet_xfer_failed(h.guest), 0u);
    h.chunk(4, 0, blob.data(), 10);
    EXPECT_EQ(knet_xfer_take(h.guest, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST(Blob, chunks_out_of_place_or_of_the_wrong_length_are_dropped) {
    hand_sender h;
    std::vector<uint8_t> blob = pattern(2500, 8);
    std::vector<uint8_t> junk(1120, 0xEE);
    h.begin(9, 2500, knet_fnv1a32(blob.data(), blob.size()));
    struct row {
        uint32_t offset;
        size_t n;
    } const bad[] = {
        {1, 1120},     // not on a chunk boundary
        {2240, 1120},  // past the end: 260 bytes are left
        {2240, 259},   // shorter than what is left
        {3360, 1},     // beyond the size
        {1120, 1000},  // shorter than a whole chunk
        {0xFFFFFC40u, 1120},
    };
    for (const row &r : bad) h.chunk(9, r.offset, junk.data(), r.n);
    EXPECT_EQ(h.guest->blob.in[0].chunks[0], 0);
    EXPECT_EQ(h.guest->blob.in[0].received, 0u);
    h.chunk(9, 2240, blob.data() + 2240, 260);
    h.chunk(9, 0, blob.data(), 1120);
    h.chunk(9, 1120, blob.data() + 1120, 1120);
    const uint8_t *bytes = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(knet_xfer_take(h.guest, nullptr, nullptr, nullptr, &bytes, &size), 1);
    ASSERT_EQ(size, 2500u);
    EXPECT_EQ(memcmp(bytes, blob.data(), size), 0);
}

TEST(Blob, a_lower_acknowledgement_changes_nothing) {
    fake_clock clock;
    mem_net net;
    pair_link p;
    connect_mem(p, net);
    until_running(clock, p);
    std::vector<uint8_t> blob = pattern(5000, 2);
    net.drop = [](int from, int, const uint8_t *, size_t) { return from == 1; };  // the guest is not heard
    ASSERT_EQ(knet_xfer_send(p.host, 2, 0, blob.data(), blob.size()), 0);
    uint8_t b[64];
    net.inject(0, b, knet_wire_encode_xfer_ack(b, sizeof b, KNET_MAGIC, 0x5E5510A5, 1, p.host->blob.out.id, 2240));
    knet_link_pump(p.host);
    EXPECT_EQ(p.host->blob.out.acked[1], 2240u);
    net.inject(0, b, knet_wire_encode_xfer_ack(b, sizeof b, KNET_MAGIC, 0x5E5510A5, 1, p.host->blob.out.id, 1120));
    knet_link_pump(p.host);
    EXPECT_EQ(p.host->blob.out.acked[1], 2240u);
    net.inject(0, b, knet_wire_encode_xfer_ack(b, sizeof b, KNET_MAGIC, 0x5E5510A5, 1, p.host->blob.out.id, 999999));
    knet_link_pump(p.host);
    EXPECT_EQ(p.host->blob.out.acked[1], 5000u);
    EXPECT_TRUE(p.host->blob.out.complete);
}

// The host asks whether the guest holds a blob before sending it. The guest
// answers at once from what it took last (whole, same contents) and keeps
// sending its input: an adopted announce that held input back until this
// seat's next transfer would stop a guest, which sends none, for good. The
// announcer repeats its question until answered.
TEST(Blob, an_announce_is_answered_from_what_is_held_and_holds_no_input_back) {
    fake_clock clock;
    mem_net net;
    pair_link p;
    connect_mem(p, net);
    until_running(clock, p);
    std::vector<uint8_t> blob = pattern(3000, 9), other = pattern(3000, 10);
    ASSERT_EQ(knet_xfer_send(p.host, 2, 0, blob.data(), blob.size()), 0);
    ASSERT_TRUE(run_until(clock, p, [&] { return knet_xfer_take(p.guest, nullptr, nullptr, nullptr, nullptr, nullptr); },
                          10000));
    knet_xfer_finish(p.guest, 0, false);
    ASSERT_TRUE(run_until(clock, p, [&] { return p.host->blob.out.complete != 0; }, 10000));
    knet_xfer_finish(p.host, 0, false);

    // Only the host asks.
    EXPECT_EQ(knet_link_announce(p.guest, 2, 0, blob.data(), blob.size()), -1);
    EXPECT_EQ(knet_link_announce(p.host, 5, 0, blob.data(), blob.size()), -1);

    struct row {
        const std::vector<uint8_t> *bytes;
        uint8_t flag;
        uint32_t holders;
    } rows[] = {{&blob, 0, 0x2}, {&other, 0, 0}, {&blob, 1, 0}};
    for (const row &r : rows) {
        // The guest's first answers are lost: the host asks again.
        int lost = 0;
        net.drop = [&](int from, int, const uint8_t *b, size_t n) {
            knet_msg m;
            bool answer = from == 1 && knet_wire_decode(b, n, KNET_MAGIC, &m) == 0 && m.type == KNET_MSG_BLOB_ANSWER;
            return answer && lost++ < 2;
        };
        ASSERT_EQ(knet_link_announce(p.host, 2, r.flag, r.bytes->data(), r.bytes->size()), 0);
        EXPECT_TRUE(p.host->blob.busy);
        uint32_t answered = 0, holders = 0;
        ASSERT_TRUE(run_until(clock, p, [&] { return knet_link_announce_result(p.host, &answered, &holders) == 1; },
                              1000));
        EXPECT_EQ(lost, 3);
        EXPECT_EQ(answered, 0x2u);
        EXPECT_EQ(holders, r.holders);
        // The guest was asked and answered; its input goes on.
        EXPECT_TRUE(p.guest->blob.announce_active);
        EXPECT_FALSE(p.guest->blob.busy);
        net.record = true;
        net.sent.clear();
        for (uint32_t t = 0; t < 4; t++) {
            knet_link_set_tick(p.guest, t);
            knet_link_submit_local(p.guest, t);
            knet_link_pump(p.guest);
            clock.now += 10;
        }
        EXPECT_GT(net.count(1, KNET_MSG_INPUT), 0u);
        net.record = false;
        knet_link_announce_end(p.host);
        EXPECT_FALSE(p.host->blob.busy);
        net.drop = nullptr;
    }
    // A transfer closes the announce it answers.
    ASSERT_EQ(knet_link_announce(p.host, 2, 0, other.data(), other.size()), 0);
    ASSERT_TRUE(run_until(clock, p, [&] { return knet_link_announce_result(p.host, nullptr, nullptr) == 1; }, 1000));
    ASSERT_EQ(knet_xfer_send(p.host, 2, 0, other.data(), other.size()), 0);
    EXPECT_FALSE(p.host->blob.announce_active);
    ASSERT_TRUE(run_until(clock, p, [&] { return knet_xfer_take(p.guest, nullptr, nullptr, nullptr, nullptr, nullptr); },
                          10000));
    EXPECT_FALSE(p.guest->blob.announce_active);
}
