// WebSocket URL, Upgrade check, frames out through the queue and frames in.
#include "net/lobby/lobby_ws.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/lobby/lobby.h"
#include "net/lobby/lobby_client.h"
#include "net/lobby/lobby_client_state.h"
#include "lobby_test_log.h"

namespace {

std::vector<uint8_t> server_frame(int opcode, const std::string &payload, bool masked = false,
                                  bool long_form = false) {
    std::vector<uint8_t> f;
    f.push_back((uint8_t)(0x80 | opcode));
    uint8_t m = masked ? 0x80 : 0;
    size_t n = payload.size();
    if (long_form) {
        f.push_back(m | 127);
        for (int i = 7; i >= 0; i--) f.push_back((uint8_t)(n >> (8 * i)));
    } else if (n <= 125) {
        f.push_back((uint8_t)(m | n));
    } else {
        f.push_back(m | 126);
        f.push_back((uint8_t)(n >> 8));
        f.push_back((uint8_t)n);
    }
    if (masked) f.insert(f.end(), {0, 0, 0, 0});
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

struct drain_fixture {
    knet_ws_rx rx{};
    std::vector<std::string> texts;
    static void take(const char *text, void *user) { ((drain_fixture *)user)->texts.push_back(text); }
    // Feeds bytes as a socket would, at most `chunk` at a time into the free
    // tail, draining after each; returns the first non-OK drain result.
    int feed(const std::vector<uint8_t> &bytes, size_t chunk = 4096) {
        size_t at = 0;
        while (at < bytes.size()) {
            size_t room = KNET_WS_RX_SIZE - rx.len;
            if (room == 0) return 99;  // full without a frame: the client resets
            size_t n = std::min({chunk, room, bytes.size() - at});
            memcpy(rx.data + rx.len, bytes.data() + at, n);
            rx.len += n;
            at += n;
            int r = knet_ws_rx_drain(&rx, take, this);
            if (r != KNET_WS_DRAIN_OK) return r;
        }
        return KNET_WS_DRAIN_OK;
    }
};

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace

TEST(LobbyWs, urls_give_host_port_and_path) {
    struct row {
        const char *url;
        int tls;
        const char *host;
        int port;
        const char *path;
    } rows[] = {
        {"lobby.example", 0, "lobby.example", 8765, "/"},
        {"ws://h:9000/lobby/x", 0, "h", 9000, "/lobby/x"},
        {"ws://h/", 0, "h", 8765, "/"},
        {"127.0.0.1:40000", 0, "127.0.0.1", 40000, "/"},
        {"ws://[::1]:9000/p", 0, "[::1]:9000", 8765, "/p"},   // a "]" keeps the whole host part
        {"h:abc", 0, "h", 0, "/"},                          // the port is read like atoi
        {"wss://secure.example/", 1, "secure.example", 8765, "/"},
        {"wss://secure.example:9443/l", 1, "secure.example", 9443, "/l"},
    };
    for (const row &r : rows) {
        knet_ws_url u;
        EXPECT_EQ(knet_ws_parse_url(r.url, &u), 0) << r.url;
        EXPECT_EQ(u.tls, r.tls) << r.url;
        EXPECT_STREQ(u.host, r.host) << r.url;
        EXPECT_EQ(u.port, r.port) << r.url;
        EXPECT_STREQ(u.path, r.path) << r.url;
        EXPECT_STREQ(u.url, r.url);
    }
    std::string long_host(300, 'h');
    knet_ws_url u;
    ASSERT_EQ(knet_ws_parse_url((long_host + ":1/" + std::string(200, 'p')).c_str(), &u), 0);
    EXPECT_EQ(strlen(u.host), 127u);   // the host part was cut at 191 first: no port left
    EXPECT_EQ(u.port, 8765);
    EXPECT_EQ(strlen(u.path), 127u);
    EXPECT_EQ(strlen(u.url), 255u);
}

TEST(LobbyWs, the_upgrade_answer_must_say_101_and_carry_the_key_s_accept) {
    const char *key = "dGhlIHNhbXBsZSBub25jZQ==";
    char accept[29];
    knet_ws_accept_for_key(key, accept);
    EXPECT_STREQ(accept, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");   // the protocol's own example
    auto answer = [&](const char *status, const char *headers) {
        return std::string(status) + "\r\n" + headers + "\r\n";
    };
    const std::string good = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
                             "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
    struct row {
        std::string text;
        bool ok;
    } rows[] = {
        {answer("HTTP/1.1 101 Switching Protocols", good.c_str()), true},
        {answer("HTTP/1.1 101", "sec-websocket-accept:s3pPLMBiTxaQ9kYGzzhZRbK+xOo=  \r\n"), true},
        {answer("HTTP/1.1 200 OK", good.c_str()), false},
        {answer("HTTP/1.0 101 Switching Protocols", good.c_str()), false},
        {answer("HTTP/1.1 1010 Odd", good.c_str()), false},
        {answer("HTTP/1.1 400 Bad", ("X-Note: 101\r\n" + good).c_str()), false},
        {answer("HTTP/1.1 101 Switching Protocols", "Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n"), false},
        {answer("HTTP/1.1 101 Switching Protocols", "Upgrade: websocket\r\n"), false},
        {answer("HTTP/1.1 101 Switching Protocols", (good + good).c_str()), false},
        {"HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", false},
    };
    for (const row &r : rows) EXPECT_EQ(knet_ws_check_upgrade_answer(r.text.data(), r.text.size(), key), r.ok) << r.text;

    char request[512];
    int n = knet_ws_upgrade_request(request, sizeof request, "/lobby", "h", 9000, key);
    EXPECT_EQ(std::string(request, (size_t)n),
              "GET /lobby HTTP/1.1\r\nHost: h:9000\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_EQ(knet_ws_upgrade_request(request, (size_t)n, "/lobby", "h", 9000, key), -1);
    char k1[25], k2[25];
    ASSERT_TRUE(knet_ws_make_key(k1));
    ASSERT_TRUE(knet_ws_make_key(k2));
    EXPECT_EQ(strlen(k1), 24u);
    EXPECT_EQ(std::string(k1 + 22), "==");
    EXPECT_STRNE(k1, k2);
}

TEST(LobbyWs, text_frames_use_the_short_form_to_125_bytes) {
    uint8_t f[70000];
    std::string t125(125, 'a'), t126(126, 'b');
    EXPECT_EQ(knet_ws_encode_text_frame_key(t125.c_str(), 125, false, 0, f, sizeof f), 127);
    EXPECT_EQ(f[0], 0x81);
    EXPECT_EQ(f[1], 125);
    EXPECT_EQ(knet_ws_encode_text_frame_key(t126.c_str(), 126, false, 0, f, sizeof f), 130);
    EXPECT_EQ(f[1], 126);
    EXPECT_EQ(f[2], 0);
    EXPECT_EQ(f[3], 126);
    // Masked: the key follows the length little-endian and every byte is XORed.
    ASSERT_EQ(knet_ws_encode_text_frame_key("hello", 5, true, 0x04030201u, f, sizeof f), 11);
    EXPECT_EQ(f[1], 0x85);
    EXPECT_EQ(f[2], 1);
    EXPECT_EQ(f[5], 4);
    EXPECT_EQ(f[6], 'h' ^ 1);
    EXPECT_EQ(f[10], 'o' ^ 1);
    std::string t65535(65535, 'c'), t65536(65536, 'c');
    EXPECT_EQ(knet_ws_encode_text_frame(t65535.c_str(), true, f, sizeof f), 65535 + 8);
    EXPECT_EQ(knet_ws_encode_text_frame(t65536.c_str(), true, f, sizeof f), -1);
    EXPECT_EQ(knet_ws_encode_text_frame("hello", true, f, 10), -1);   // 11 bytes needed
    // A fresh key for every frame.
    uint8_t g[16];
    knet_ws_encode_text_frame("same", true, f, sizeof f);
    knet_ws_encode_text_frame("same", true, g, sizeof g);
    EXPECT_NE(memcmp(f + 2, g + 2, 8), 0);
}

TEST(LobbyWs, the_queue_caps_its_backlog_and_compacts_only_whole_sent_frames) {
    knet_ws_queue q{};
    q.cap = 300;
    std::string t100(100, 'x');
    ASSERT_EQ(knet_ws_queue_append(&q, t100.c_str(), true), 0);   // 106 bytes
    ASSERT_EQ(knet_ws_queue_append(&q, t100.c_str(), true), 0);   // 212
    // Backlog 212 + 80 + 8 = 300 is at the cap; one byte more passes it.
    std::string t80(80, 'y'), t81(81, 'y');
    EXPECT_EQ(knet_ws_queue_append(&q, t81.c_str(), true), -2);
    EXPECT_EQ(q.end, 212u);
    ASSERT_EQ(knet_ws_queue_append(&q, t80.c_str(), true), 0);    // 86 bytes
    EXPECT_EQ(q.end, 298u);
    EXPECT_EQ(q.frames, 3u);
    EXPECT_EQ(q.peak, 298u);
    // A partial send that ends inside the second frame.
    knet_ws_queue_advance(&q, 150);
    EXPECT_EQ(q.sent, 150u);
    EXPECT_EQ(q.frame_boundary, 106u);
    knet_ws_queue_advance(&q, 62);   // exactly the end of the second frame
    EXPECT_EQ(q.frame_boundary, 212u);
    knet_ws_queue_advance(&q, 10);   // into the third
    EXPECT_EQ(q.frame_boundary, 212u);
    EXPECT_EQ(knet_ws_queue_backlog(&q), 76u);
    // The next append drops only the two whole frames; the third stays whole.
    ASSERT_EQ(knet_ws_queue_append(&q, "z", true), 0);
    EXPECT_EQ(q.frame_boundary, 0u);
    EXPECT_EQ(q.sent, 10u);
    EXPECT_EQ(q.end, 86u + 7u);
    EXPECT_EQ(q.data[0], 0x81);
    EXPECT_EQ(q.data[1], 0x80 | 80);
    EXPECT_EQ(q.data[86], 0x81);
    EXPECT_EQ(knet_ws_queue_append(nullptr, "a", true), -1);
    EXPECT_EQ(knet_ws_queue_append(&q, nullptr, true), -1);
    knet_ws_queue_free(&q);
    EXPECT_EQ(q.data, nullptr);
    EXPECT_EQ(q.end, 0u);
    EXPECT_EQ(q.cap, 300u);
    EXPECT_EQ(knet_ws_queue_backlog(nullptr), 0u);
}

TEST(LobbyWs, the_queue_grows_by_doubling_from_4096) {
    knet_ws_queue q{};
    std::string t(5000, 'x');
    ASSERT_EQ(knet_ws_queue_append(&q, "a", false), 0);
    EXPECT_EQ(q.capacity, 4096u);
    ASSERT_EQ(knet_ws_queue_append(&q, t.c_str(), false), 0);
    EXPECT_EQ(q.capacity, 8192u);
    EXPECT_EQ(q.end, 3u + 5004u);
    knet_ws_queue_free(&q);
}

TEST(LobbyWs, incoming_frames_dispatch_texts_and_consume_the_rest) {
    drain_fixture d;
    std::string t125(125, 'a'), t126(126, 'b');
    auto stream = cat({server_frame(1, "{\"op\":\"welcome\"}"), server_frame(9, "ping"), server_frame(2, "bin"),
                       server_frame(10, ""), server_frame(0, "cont"), server_frame(1, t125), server_frame(1, t126)});
    // Byte by byte and all at once give the same texts.
    for (size_t chunk : {(size_t)1, (size_t)4096}) {
        d = drain_fixture{};
        EXPECT_EQ(d.feed(stream, chunk), KNET_WS_DRAIN_OK);
        ASSERT_EQ(d.texts.size(), 3u);
        EXPECT_EQ(d.texts[0], "{\"op\":\"welcome\"}");
        EXPECT_EQ(d.texts[1], t125);
        EXPECT_EQ(d.texts[2], t126);
        EXPECT_EQ(d.rx.len, 0u);
    }
    // A close frame ends the connection; what follows it is not read.
    d = drain_fixture{};
    EXPECT_EQ(d.feed(cat({server_frame(1, "a"), server_frame(8, ""), server_frame(1, "b")})), KNET_WS_DRAIN_CLOSE);
    EXPECT_EQ(d.texts, std::vector<std::string>{"a"});
}

TEST(LobbyWs, masked_and_64_bit_server_frames_end_the_connection) {
    for (bool masked : {true, false}) {
        drain_fixture d;
        auto bad = server_frame(1, "{\"op\":\"kicked\"}", masked, !masked);
        EXPECT_EQ(d.feed(cat({server_frame(1, "a"), bad, server_frame(1, "b")})), KNET_WS_DRAIN_BAD);
        EXPECT_EQ(d.texts, std::vector<std::string>{"a"});
        EXPECT_EQ(d.rx.len, 0u);
    }
}

// Without an extension nothing may set a reserved bit or use a reserved
// opcode, and a control frame is whole and at most 125 bytes: any of these
// fails the connection, as the protocol says.
TEST(LobbyWs, reserved_bits_reserved_opcodes_and_bad_control_frames_end_the_connection) {
    auto with_first_byte = [](uint8_t first, const std::string &payload) {
        std::vector<uint8_t> f = server_frame(1, payload);
        f[0] = first;
        return f;
    };
    const std::vector<uint8_t> bad[] = {
        with_first_byte(0xC1, "{\"op\":\"welcome\"}"),  // FIN, RSV1, text
        with_first_byte(0xA1, "x"),                        // RSV2
        with_first_byte(0x91, "x"),                        // RSV3
        with_first_byte(0x83, "x"),  with_first_byte(0x87, "x"),  // reserved data opcodes
        with_first_byte(0x8B, "x"),  with_first_byte(0x8F, "x"),  // reserved control opcodes
        with_first_byte(0x09, "ping"),                     // a ping without FIN
        server_frame(9, std::string(126, 'p')),            // a ping over 125 bytes
        server_frame(8, std::string(200, 'c')),            // a close over 125 bytes
    };
    for (const auto &b : bad) {
        drain_fixture d;
        EXPECT_EQ(d.feed(cat({server_frame(1, "a"), b, server_frame(1, "b")})), KNET_WS_DRAIN_BAD) << (int)b[0];
        EXPECT_EQ(d.texts, std::vector<std::string>{"a"});
        EXPECT_EQ(d.rx.len, 0u);
    }
}

TEST(LobbyWs, frames_too_long_for_the_buffer_are_skipped_and_the_stream_goes_on) {
    struct row {
        size_t len;
        bool dispatched;
    } rows[] = {{4092, true}, {4093, false}, {4094, false}, {5000, false}, {65535, false}};
    for (const row &r : rows) {
        for (size_t chunk : {(size_t)1000, (size_t)4096}) {
            drain_fixture d;
            std::string big(r.len, 'x');
            auto stream = cat({server_frame(1, "before"), server_frame(1, big), server_frame(1, "after")});
            EXPECT_EQ(d.feed(stream, chunk), KNET_WS_DRAIN_OK) << r.len;
            std::vector<std::string> want = {"before"};
            if (r.dispatched) want.push_back(big);
            want.push_back("after");
            EXPECT_EQ(d.texts, want) << r.len << " in chunks of " << chunk;
            EXPECT_EQ(d.rx.skip, 0u);
            // A skipped text is counted with its size, for the client's log.
            EXPECT_EQ(d.rx.dropped_texts, r.dispatched ? 0u : 1u) << r.len;
            EXPECT_EQ(d.rx.dropped_len, r.dispatched ? 0u : r.len) << r.len;
        }
    }
}

// A server that keeps the socket full cannot hold the client: each pump
// returns after a bounded read, so its caller's deadlines still come. The
// server accepts the Upgrade and then sends pongs without end, until the
// test has seen a pump return (or a bound of 64 MiB).
TEST(LobbyWs, a_flooding_server_cannot_keep_a_pump_from_returning) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, (sockaddr *)&a, sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(listener, (sockaddr *)&a, &len);
    listen(listener, 1);
    std::atomic<bool> returned{false};
    std::atomic<uint64_t> sent{0};
    constexpr uint64_t bound = 64ull << 20;
    std::thread server([&] {
        int c = accept(listener, nullptr, nullptr);
        if (c < 0) return;
        std::string request;
        char buf[2048];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, (size_t)n);
        }
        const size_t at = request.find("Sec-WebSocket-Key: ");
        char accept_key[29] = "";
        if (at != std::string::npos) knet_ws_accept_for_key(request.substr(at + 19, 24).c_str(), accept_key);
        const std::string answer = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                               "Connection: Upgrade\r\nSec-WebSocket-Accept: ") +
                                   accept_key + "\r\n\r\n";
        send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        std::vector<uint8_t> pongs;
        for (int i = 0; i < 4096; i++) {
            const std::vector<uint8_t> f = server_frame(10, "garbage");
            pongs.insert(pongs.end(), f.begin(), f.end());
        }
        while (!returned && sent < bound) {
            ssize_t n = send(c, pongs.data(), pongs.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += (uint64_t)n;
        }
        close(c);
    });
    ASSERT_EQ(knet_lobby_connect(("ws://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/").c_str()), 0);
    for (int i = 0; i < 2000 && !knet_lobby.ws_open; i++) {
        knet_lobby_pump();
        usleep(1000);
    }
    if (!knet_lobby.ws_open) {
        ADD_FAILURE() << "no Upgrade";
        returned = true;
        knet_lobby_reset();
        server.join();
        close(listener);
        return;
    }
    // Let the flood fill the socket (the server's sends stop growing), then
    // one pump.
    for (uint64_t before = ~0ull; sent != before;) {
        before = sent;
        usleep(50000);
    }
    knet_lobby_pump();
    returned = true;
    EXPECT_LT(sent.load(), bound) << "the pump came back only once the server stopped";
    EXPECT_TRUE(knet_lobby_is_connected());
    knet_lobby_reset();  // the server's blocked send fails
    server.join();
    close(listener);
}

namespace {

std::vector<uint8_t> fragment(int opcode, const std::string &payload, bool fin) {
    std::vector<uint8_t> f = server_frame(opcode, payload);
    if (!fin) f[0] &= 0x7F;
    return f;
}

}  // namespace

// A message in fragments is handed on whole once its last fragment comes,
// with control frames between its fragments; a message may hold 4094 bytes
// across them all, and one fragment that would pass that fails the stream at
// its header, before its payload is read.
TEST(LobbyWs, fragmented_messages_are_gathered_and_capped_across_their_fragments) {
    const std::string half(2047, 'h');
    struct row {
        const char *what;
        std::vector<uint8_t> stream;
        int result;
        std::vector<std::string> texts;
    } rows[] = {
        {"three fragments", cat({fragment(1, "{\"op\":", false), fragment(0, "\"wel", false), fragment(0, "come\"}", true),
                                 server_frame(1, "after")}),
         KNET_WS_DRAIN_OK, {"{\"op\":\"welcome\"}", "after"}},
        {"a ping between fragments", cat({fragment(1, "ab", false), server_frame(9, "p"), fragment(0, "cd", true)}),
         KNET_WS_DRAIN_OK, {"abcd"}},
        {"exactly 4094 bytes", cat({fragment(1, half, false), fragment(0, half, true)}), KNET_WS_DRAIN_OK,
         {half + half}},
        {"4095 bytes", cat({fragment(1, half, false), fragment(0, half + "x", true), server_frame(1, "after")}),
         KNET_WS_DRAIN_TOO_LONG, {}},
        {"a binary message is gathered and dropped",
         cat({fragment(2, "bin", false), fragment(0, "ary", true), server_frame(1, "after")}), KNET_WS_DRAIN_OK,
         {"after"}},
        {"continuations that nothing started", cat({fragment(0, "a", false), fragment(0, "b", true), server_frame(1, "c")}),
         KNET_WS_DRAIN_OK, {"c"}},
        {"a new text inside a message", cat({fragment(1, "a", false), server_frame(1, "b")}), KNET_WS_DRAIN_BAD, {}},
        {"a new start inside a message", cat({fragment(1, "a", false), fragment(1, "b", false)}), KNET_WS_DRAIN_BAD,
         {}},
        {"a fragment too long for the buffer", cat({fragment(1, "a", false), fragment(0, std::string(5000, 'x'), true)}),
         KNET_WS_DRAIN_TOO_LONG, {}},
    };
    for (const row &r : rows) {
        for (size_t chunk : {(size_t)1, (size_t)4096}) {
            drain_fixture d;
            EXPECT_EQ(d.feed(r.stream, chunk), r.result) << r.what;
            EXPECT_EQ(d.texts, r.texts) << r.what << " in chunks of " << chunk;
            if (r.result != KNET_WS_DRAIN_OK) {
                EXPECT_EQ(d.rx.len, 0u) << r.what;
            }
        }
    }
    // Endless continuations of one message end after at most 4094 bytes.
    drain_fixture d;
    std::vector<uint8_t> endless = fragment(1, "{", false);
    size_t fed_before_end = 0;
    int result = KNET_WS_DRAIN_OK;
    for (int i = 0; i < 100000 && result == KNET_WS_DRAIN_OK; i++) {
        const std::vector<uint8_t> f = i ? fragment(0, std::string(100, 'z'), false) : endless;
        result = d.feed(f);
        fed_before_end += f.size();
    }
    EXPECT_EQ(result, KNET_WS_DRAIN_TOO_LONG);
    EXPECT_LT(fed_before_end, 4096u + 2 * 102);
    // Empty continuations carry no bytes, yet each counts: an endless stream
    // of them ends the message as surely.
    drain_fixture e;
    result = e.feed(endless);
    int frames = 0;
    for (; frames < 1000000 && result == KNET_WS_DRAIN_OK; frames++) result = e.feed(fragment(0, "", false));
    EXPECT_EQ(result, KNET_WS_DRAIN_TOO_LONG);
    EXPECT_LE(frames, 4094);
}

namespace {

// A loopback server of one connection, run on its own thread: `serve` gets
// the accepted socket and returns when it is done with it.
struct one_shot_server {
    int listener = -1;
    uint16_t port = 0;
    std::thread thread;
    std::atomic<bool> stop{false};
    template <class F> explicit one_shot_server(F serve) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, (sockaddr *)&a, sizeof a);
        socklen_t len = sizeof a;
        getsockname(listener, (sockaddr *)&a, &len);
        port = ntohs(a.sin_port);
        listen(listener, 1);
        thread = std::thread([this, serve] {
            int c = accept(listener, nullptr, nullptr);
            if (c < 0) return;
            serve(c, stop);
            close(c);
        });
    }
    ~one_shot_server() {
        stop = true;
        shutdown(listener, SHUT_RDWR);
        thread.join();
        close(listener);
    }
};

// Pumps until the connection is gone (or 5 s pass); true when it went.
bool pump_until_dropped() {
    for (int i = 0; i < 5000 && knet_lobby.connected; i++) {
        knet_lobby_pump();
        usleep(1000);
    }
    return !knet_lobby.connected;
}

void upgrade(int c) {
    std::string request;
    char buf[2048];
    while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) return;
        request.append(buf, (size_t)n);
    }
    const size_t at = request.find("Sec-WebSocket-Key: ");
    char accept_key[29] = "";
    if (at != std::string::npos) knet_ws_accept_for_key(request.substr(at + 19, 24).c_str(), accept_key);
    const std::string answer = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                           "Connection: Upgrade\r\nSec-WebSocket-Accept: ") +
                               accept_key + "\r\n\r\n";
    send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
}

}  // namespace

// A server that takes the connection and then says nothing, or never ends
// its answer to the upgrade, is given up with a message in the log and in the
// status the lobby screen shows, after the handshake's deadline (shortened
// here from its 10 s).
TEST(LobbyWs, a_handshake_that_never_ends_is_given_up_with_its_reason) {
    EXPECT_EQ(KNET_LOBBY_HANDSHAKE_DEADLINE_MS, 10000u);
    knet_lobby_opts.handshake_deadline_ms = 300;
    struct row {
        const char *what;
        const char *scheme;
        void (*serve)(int c, std::atomic<bool> &stop);
        const char *status;
    } rows[] = {
        {"silent after the connection", "ws",
         [](int, std::atomic<bool> &stop) {
             while (!stop) usleep(1000);
         },
         "the lobby server did not finish the WebSocket upgrade within 1 s; disconnecting"},
        {"silent before the TLS handshake", "wss",
         [](int, std::atomic<bool> &stop) {
             while (!stop) usleep(1000);
         },
         "the lobby server did not finish the secure (TLS) handshake within 1 s; disconnecting"},
        {"an upgrade answer without end", "ws",
         [](int c, std::atomic<bool> &stop) {
             const std::string line = "X-Filler: " + std::string(100, 'f') + "\r\n";
             send(c, "HTTP/1.1 101 Switching Protocols\r\n", 34, MSG_NOSIGNAL);
             for (int i = 0; i < 30000 && !stop; i++)
                 if (send(c, line.data(), line.size(), MSG_NOSIGNAL) <= 0) break;
         },
         "the server's answer to the WebSocket upgrade passed 4095 bytes without ending; disconnecting"},
        {"a silent server after a slow start", "ws",
         [](int c, std::atomic<bool> &stop) {
             send(c, "HTTP/1.1 101 Swi", 16, MSG_NOSIGNAL);
             while (!stop) usleep(1000);
         },
         "the lobby server did not finish the WebSocket upgrade within 1 s; disconnecting"},
    };
    for (const row &r : rows) {
        test_log log;
        one_shot_server server(r.serve);
        const uint64_t started = knet_lobby_now_ms();
        ASSERT_EQ(knet_lobby_connect((std::string(r.scheme) + "://127.0.0.1:" + std::to_string(server.port) + "/").c_str()),
                  0)
            << r.what;
        EXPECT_TRUE(pump_until_dropped()) << r.what;
        EXPECT_LT(knet_lobby_now_ms() - started, 3000u) << r.what;
        EXPECT_STREQ(knet_lobby_status(), r.status) << r.what;
        EXPECT_TRUE(log.has(r.status)) << r.what << "\n" << log.all();
        knet_lobby_reset();
    }
    knet_lobby_opts.handshake_deadline_ms = 0;
}

// A server that never takes the connection (its accept queue is full, as a
// stalled server's is) or refuses it: the connect returns at once, each pump
// returns at once while it is under way, and the status says why, with the
// system's reason, within the deadline.
TEST(LobbyWs, a_server_that_never_accepts_is_given_up_within_the_deadline_with_its_reason) {
    knet_lobby_opts.handshake_deadline_ms = 500;
    // A listener with no room in its queue, filled by connections nobody takes.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(listener, (sockaddr *)&a, sizeof a), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, (sockaddr *)&a, &len), 0);
    std::vector<knet_socket> fillers;
    for (int i = 0; i < 16; i++) {
        knet_socket f = knet_sock_open_tcp();
        knet_sock_addr to = knet_sock_addr_ipv4(0x7F000001, ntohs(a.sin_port));
        ASSERT_EQ(knet_sock_set_nonblocking(f), 0);
        knet_sock_connect_start(f, &to);
        fillers.push_back(f);
        int state = 0;
        for (int w = 0; w < 100 && state == 0; w++) {
            usleep(1000);
            state = knet_sock_connect_state(f);
        }
        if (state == 0) break;  // this one waits: the queue is full
    }
    const std::string port = std::to_string(ntohs(a.sin_port));
    {
        test_log log;
        const uint64_t started = knet_lobby_now_ms();
        ASSERT_EQ(knet_lobby_connect(("ws://127.0.0.1:" + port + "/").c_str()), 0);
        EXPECT_LT(knet_lobby_now_ms() - started, 200u);
        EXPECT_TRUE(knet_lobby_is_connected());
        uint64_t slowest = 0;
        for (int i = 0; i < 5000 && knet_lobby.connected; i++) {
            const uint64_t before = knet_lobby_now_ms();
            knet_lobby_pump();
            slowest = std::max(slowest, knet_lobby_now_ms() - before);
            usleep(1000);
        }
        EXPECT_FALSE(knet_lobby.connected);
        EXPECT_LT(slowest, 100u);
        EXPECT_LT(knet_lobby_now_ms() - started, 3000u);
        const std::string want =
            "could not reach the lobby server at 127.0.0.1:" + port + ": it did not accept the connection within 1 s";
        EXPECT_EQ(knet_lobby_status(), want);
        EXPECT_TRUE(log.has(want)) << log.all();
    }
    for (knet_socket &f : fillers) knet_sock_close(&f);
    close(listener);
    // Nobody listens there now: refused, in the system's words.
    test_log log;
    int r = knet_lobby_connect(("ws://127.0.0.1:" + port + "/").c_str());
    EXPECT_TRUE(r == 0 || r == -3) << r;
    EXPECT_TRUE(pump_until_dropped());
    const std::string want = "could not reach the lobby server at 127.0.0.1:" + port + ": " + strerror(ECONNREFUSED);
    EXPECT_EQ(knet_lobby_status(), want);
    EXPECT_TRUE(log.has(want)) << log.all();
    knet_lobby_opts.handshake_deadline_ms = 0;
}

// A text too long for the client is skipped with a line in the log, and the
// connection goes on.
TEST(LobbyWs, a_message_too_long_is_skipped_with_a_log_line) {
    test_log log;
    one_shot_server server([](int c, std::atomic<bool> &stop) {
        upgrade(c);
        std::vector<uint8_t> f = cat({server_frame(1, std::string(5000, 'x')), server_frame(1, "{\"op\":\"note\"}")});
        send(c, f.data(), f.size(), MSG_NOSIGNAL);
        while (!stop) usleep(1000);
    });
    ASSERT_EQ(knet_lobby_connect(("ws://127.0.0.1:" + std::to_string(server.port) + "/").c_str()), 0);
    for (int i = 0; i < 2000 && knet_lobby.rx.dropped_texts == 0; i++) {
        knet_lobby_pump();
        usleep(1000);
    }
    knet_lobby_pump();
    EXPECT_TRUE(knet_lobby_is_connected());
    EXPECT_TRUE(log.has("the server sent a 5000-byte message, more than the 4094 bytes a message may have; skipped it"))
        << log.all();
    knet_lobby_reset();
}

// A live connection whose server sends one message in endless fragments is
// dropped, with its reason, after a few kilobytes.
TEST(LobbyWs, endless_fragments_end_the_connection_with_a_reason) {
    test_log log;
    std::atomic<uint64_t> sent{0};
    one_shot_server server([&sent](int c, std::atomic<bool> &stop) {
        upgrade(c);
        std::vector<uint8_t> f = fragment(1, "{\"op\":\"chat\",\"text\":\"", false);
        send(c, f.data(), f.size(), MSG_NOSIGNAL);
        f = fragment(0, std::string(120, 'z'), false);
        while (!stop && sent < (64u << 20)) {
            ssize_t n = send(c, f.data(), f.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += (uint64_t)n;
        }
    });
    ASSERT_EQ(knet_lobby_connect(("ws://127.0.0.1:" + std::to_string(server.port) + "/").c_str()), 0);
    EXPECT_TRUE(pump_until_dropped());
    const char *want = "the server sent a message of more than 4094 bytes in fragments; disconnecting";
    EXPECT_STREQ(knet_lobby_status(), want);
    EXPECT_TRUE(log.has(want)) << log.all();
    knet_lobby_reset();
}
