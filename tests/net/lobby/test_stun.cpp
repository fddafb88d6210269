// The STUN query against a responder of the test's own on 127.0.0.1, and the
// response parser's rules.
#include "net/lobby/stun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/knet_sock.h"

namespace {

// Builds a STUN binding success response: type 0x0101, a length left at 0 for now, the magic
// cookie 0x2112A442, the 12-byte transaction ID, then the attributes as given. The length is
// patched in last and leaves out the 20-byte header, so one 12-byte address attribute gives a
// 32-byte packet whose r[3] is 12.
std::vector<uint8_t> response(const uint8_t id[12], std::vector<std::vector<uint8_t>> attributes) {
    std::vector<uint8_t> r(20);
    const uint8_t head[8] = {0x01, 0x01, 0, 0, 0x21, 0x12, 0xA4, 0x42};
    memcpy(r.data(), head, 8);
    memcpy(r.data() + 8, id, 12);
    for (const auto &a : attributes) r.insert(r.end(), a.begin(), a.end());
    size_t len = r.size() - 20;
    r[2] = (uint8_t)(len >> 8);
    r[3] = (uint8_t)len;
    return r;
}

// One 12-byte IPv4 address attribute, big-endian: type 0x0020 for the XOR form or 0x0001 for the
// plain one, value length 8, family 1. The XOR form masks the address with the magic cookie and
// the port with its upper half, so port 40000 (0x9C40) travels as 0xBD52.
std::vector<uint8_t> mapped(bool xored, uint32_t a, uint16_t p) {
    if (xored) {
        a ^= 0x2112A442u;
        p ^= 0x2112;
    }
    return {0x00, (uint8_t)(xored ? 0x20 : 0x01), 0, 8, 0, 1, (uint8_t)(p >> 8), (uint8_t)p,
            (uint8_t)(a >> 24), (uint8_t)(a >> 16), (uint8_t)(a >> 8), (uint8_t)a};
}

const uint8_t our_id[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const uint32_t public_ip = 0xCB0071C8;   // 203.0.113.200

// Answers every request as its mode says, from a thread, on a port of its own.
struct stun_responder {
    enum mode_t { GOOD, MALFORMED, OTHER_ID, SILENT } mode;
    knet_socket s;
    uint16_t port = 0;
    std::atomic<int> requests{0};
    std::atomic<bool> stop{false};
    std::thread thread;
    explicit stun_responder(mode_t m) : mode(m) {
        s = knet_sock_open_udp();
        knet_sock_addr a = knet_sock_addr_ipv4(0x7F000001, 0), local;
        knet_sock_bind(s, &a);
        knet_sock_set_nonblocking(s);
        // Binding to port 0 lets the system choose the port, so it has to be read back. The thread
        // starts last because run() uses the socket.
        knet_sock_local_addr(s, &local);
        port = knet_sock_addr_port(&local);
        thread = std::thread([this] { run(); });
    }
    ~stun_responder() {
        // The wait in run() lasts at most 20 ms, so the flag is seen soon. The join comes before
        // the close so that the thread never touches a closed socket.
        stop = true;
        thread.join();
        knet_sock_close(&s);
    }
    void run() {
        while (!stop) {
            if (knet_sock_wait_readable(s, 20) <= 0) continue;
            uint8_t buf[512];
            knet_sock_addr from;
            int wb;
            int n = knet_sock_recvfrom(s, buf, sizeof buf, &from, &wb);
            // Only a bare header without attributes counts as a request; anything else is neither
            // counted nor answered.
            if (n != 20) continue;
            requests++;
            std::vector<uint8_t> r;
            uint8_t other[12] = {9};
            switch (mode) {
                // The plain address goes first and differs from the XOR one, so a query that took
                // the first attribute would report 1.2.3.4.
                case GOOD: r = response(buf + 8, {mapped(false, 0x01020304, 1), mapped(true, public_ip, 40000)}); break;
                case MALFORMED: r = response(buf + 8, {{0x80, 0x22, 0, 4, 'a', 'b', 'c', 'd'}}); break;
                case OTHER_ID: r = response(other, {mapped(true, public_ip, 40000)}); break;
                // Goes back to the while loop, past the send; the request has already been
                // counted.
                case SILENT: continue;
            }
            knet_sock_sendto(s, r.data(), r.size(), &from);
        }
    }
    knet_stun_config config(int timeout = 750) const { return {"127.0.0.1", port, timeout}; }
};

}  // namespace

// The parser returns 0 for an address, -1 for a bad response and 1 for a well-formed one with
// another transaction ID.
TEST(Stun, responses_are_checked_before_their_address_is_taken) {
    uint32_t a;
    uint16_t p;
    auto parse = [&](const std::vector<uint8_t> &r) { return knet_stun_parse_response(r.data(), r.size(), our_id, &a, &p); };
    // Both attributes: the XOR form wins, before or after the plain one.
    ASSERT_EQ(parse(response(our_id, {mapped(true, public_ip, 40000), mapped(false, 0x01020304, 1)})), 0);
    EXPECT_EQ(a, public_ip);
    EXPECT_EQ(p, 40000);
    ASSERT_EQ(parse(response(our_id, {mapped(false, 0x01020304, 1)})), 0);
    EXPECT_EQ(a, 0x01020304u);
    EXPECT_EQ(parse(response(our_id, {{0x80, 0x22, 0, 4, 'a', 'b', 'c', 'd'}})), -1);   // no address at all
    EXPECT_EQ(parse(response(our_id, {})), -1);                                        // length 0
    uint8_t other[12] = {7};
    EXPECT_EQ(parse(response(other, {mapped(true, public_ip, 40000)})), 1);
    for (uint32_t bad : {0x00010203u, 0xE0000001u, 0xFFFFFFFFu})
        EXPECT_EQ(parse(response(our_id, {mapped(true, bad, 40000)})), -1) << bad;
    EXPECT_EQ(parse(response(our_id, {mapped(true, public_ip, 0)})), -1);
    std::vector<uint8_t> r = response(our_id, {mapped(true, public_ip, 40000)});
    // Byte 23 is the low byte of the attribute's length: it now claims 12 value bytes where 8
    // remain, while the header's length still fits the packet.
    r[23] = 12;   // the value would run past the end
    EXPECT_EQ(parse(r), -1);
    r = response(our_id, {mapped(true, public_ip, 40000)});
    r.push_back(0);   // length field no longer matches
    EXPECT_EQ(parse(r), -1);
    r = response(our_id, {mapped(true, public_ip, 40000)});
    r[0] = 0x01;
    r[1] = 0x11;   // an error response
    EXPECT_EQ(parse(r), -1);
    // One byte short of a header.
    EXPECT_EQ(parse(std::vector<uint8_t>(19, 0)), -1);
}

TEST(Stun, a_query_gets_the_address_or_says_why_not) {
    uint32_t a;
    uint16_t p;
    {
        stun_responder good(stun_responder::GOOD);
        knet_stun_config c = good.config();
        ASSERT_EQ(knet_stun_query(&c, nullptr, &a, &p), 0);
        EXPECT_EQ(a, public_ip);
        EXPECT_EQ(p, 40000);
        char text[16];
        ASSERT_EQ(knet_stun_public_ipv4_text(&c, text, sizeof text), 0);
        EXPECT_STREQ(text, "203.0.113.200");
        // The text needs 14 bytes with its terminator. A buffer too small gives an empty string,
        // not a cut address.
        EXPECT_EQ(knet_stun_public_ipv4_text(&c, text, 10), -1);
        EXPECT_STREQ(text, "");
        // A server given as text takes the place of the configured one: the responder in c still
        // answers, yet port 0 and a name without a port fail.
        EXPECT_EQ(knet_stun_query(&c, "127.0.0.1:0", &a, &p), -1);
        EXPECT_EQ(knet_stun_query(&c, "nohost", &a, &p), -1);
    }
    {
        stun_responder bad(stun_responder::MALFORMED);
        knet_stun_config c = bad.config(300);
        EXPECT_EQ(knet_stun_query(&c, nullptr, &a, &p), -5);
        // The good query left an address in a, so a failed query must clear it.
        EXPECT_EQ(a, 0u);
    }
    {
        stun_responder other(stun_responder::OTHER_ID);
        knet_stun_config c = other.config(300);
        // A foreign ID ends like silence, with -4 at the timeout, whereas a malformed answer with
        // the right ID gives -5.
        EXPECT_EQ(knet_stun_query(&c, nullptr, &a, &p), -4);
    }
    {
        // Silent: requests at 0 and 250 ms for 750 ms; at 0, 250 and 750 for the
        // most (5000 is taken as 1000).
        stun_responder silent(stun_responder::SILENT);
        knet_stun_config c = silent.config();
        EXPECT_EQ(knet_stun_query(&c, nullptr, &a, &p), -4);
        EXPECT_EQ(silent.requests.load(), 2);
        c.timeout_ms = 5000;
        silent.requests = 0;
        EXPECT_EQ(knet_stun_query(&c, nullptr, &a, &p), -4);
        EXPECT_EQ(silent.requests.load(), 3);
    }
    EXPECT_EQ(knet_stun_query(nullptr, nullptr, nullptr, &p), -1);
}
