// A seeded fuzz loop over everything that reads what the lobby server sends:
// realistic server texts, Upgrade answers and frame streams, mutated byte by
// byte and token by token. Clean means no sanitizer report and no broken
// invariant. fuzz_lobby.cpp is the same body as a libFuzzer target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "lobby_fuzz.h"
#include "lobby_test_log.h"
#include "support/rng.h"
#include "net/lobby/lobby_client.h"
#include "net/lobby/lobby_client_state.h"
#include "platform/knet_sock.h"
#include "tls_test_certs.h"

namespace {

const char *texts[] = {
    R"({"op":"welcome","player_id":"p-1"})",
    R"({"op":"turn_credentials","ok":true,"stun_host":"s","turn_host":"t","username":"u","password":"p","ttl_secs":60})",
    R"({"op":"lobby_list","players":[{"display_name":"A","game_name":"Voltan Rising","hosting":true}],)"
    R"("lobbies":[{"lobby_id":"1","name":"n","game_name":"Voltan Rising","game_version":"dev","player_count":1}]})",
    R"({"op":"created","lobby_id":"L","session_id":5,"host_player_id":"p-1","match_caps":{"v":1,"input_delay":4,)"
    R"("mod_plan":[{"id":"a","ver":"1","n":"x","f":"y"}],"mod_set":"a@1"},"slots":[{"slot":0,"player_id":"p-1",)"
    R"("display_name":"Me","ready":true,"mod_offer":{"pkgs":[{"id":"a","ver":"1"}]}}],"spectators":[]})",
    R"({"op":"joined","lobby_id":"L","local_slot":1,"host_endpoint":"1.2.3.4:7777","guest_endpoint":"5.6.7.8:7778",)"
    R"("slots":[{"slot":0,"player_id":"h"},{"slot":1,"player_id":"p-1"}],"spectators":[{"slot":64,"player_id":"s"}]})",
    R"({"op":"lobby_update","host_endpoint":"1.2.3.4:7777","all_ready":true,"player_count":2,"slots":[]})",
    R"({"op":"launch","host_endpoint":"1.2.3.4:7777","relay_endpoint":"9.9.9.9:1","transport":"host","slots":[]})",
    R"({"op":"chat","text":"hello \"there\" \\ \u00e9","from_player_id":"p-1","mid":"m","system":false})",
    R"({"op":"server_chat","text":"x","from":"y"})",
    R"({"op":"signal","type":101,"flag":0,"text":"123","from_player_id":"h"})",
    R"({"op":"signal","type":102,"text":"77","from_player_id":"h"})",
    R"({"op":"need_mods","can_transfer":true,"mods":[{"id":"a","ver":"1","n":"A"},{"id":"b","ver":"2"}]})",
    R"({"op":"seat_swap_ask","asker_player_id":"x","asker_name":"y","from_slot":2})",
    R"({"op":"error","code":"lobby_full"})",
    R"({"op":"kicked"})",
};

const char *answers[] = {
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
    "HTTP/1.1 101\r\nsec-websocket-accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
};

const char *tokens[] = {"\"", "{", "}", "[", "]", ":", ",", "\\", "\\\"", "\\u", "true", "false", "-",
                        "99999999999", "\"op\":", "\"slots\":[", "\"match_caps\":{", "\"mod_plan\":[", "\r\n", "101"};

std::vector<uint8_t> frames_seed(test_rng &rng) {
    std::vector<uint8_t> out;
    int count = 1 + rng.next() % 4;
    for (int i = 0; i < count; i++) {
        std::string t = texts[rng.next() % (sizeof texts / sizeof *texts)];
        uint32_t r = rng.next();
        size_t n = r % 8 == 0 ? 4090 + r % 16 : t.size();   // now and then at the buffer's edge
        t.resize(n, 'x');
        out.push_back((uint8_t)(0x80 | (r % 3 == 0 ? 9 : 1)));
        if (n <= 125) {
            out.push_back((uint8_t)n);
        } else {
            out.push_back(126);
            out.push_back((uint8_t)(n >> 8));
            out.push_back((uint8_t)n);
        }
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

}  // namespace

TEST(LobbyFuzz, mutated_server_texts_answers_and_frames_stay_clean) {
    knet_lobby_reset();
    test_rng rng{0x1DB0B5EEDull};
    const int iterations = 300000;
    int broken = 0;
    std::vector<uint8_t> input;
    for (int i = 0; i < iterations; i++) {
        int target = i % LOBBY_FUZZ_TARGETS;
        std::vector<uint8_t> body;
        if (target == LOBBY_FUZZ_FRAMES) {
            body = frames_seed(rng);
            // Chunk sizes are the input's own bytes: interleave some.
            for (size_t at = 0; at < body.size(); at += 1 + rng.next() % 300) body.insert(body.begin() + (long)at, (uint8_t)rng.next());
        } else if (target == LOBBY_FUZZ_UPGRADE) {
            const char *a = answers[rng.next() % 2];
            body.assign(a, a + strlen(a));
        } else {
            const char *t = texts[rng.next() % (sizeof texts / sizeof *texts)];
            if (target == LOBBY_FUZZ_CAPS) t = strstr(texts[3], "{\"v\":1");
            body.assign(t, t + strlen(t));
        }
        test_mutate(body, rng, tokens, sizeof tokens / sizeof *tokens, target != LOBBY_FUZZ_FRAMES);
        input.assign(1, (uint8_t)target);
        input.insert(input.end(), body.begin(), body.end());
        if (!lobby_fuzz_one(input.data(), input.size())) {
            if (++broken <= 5) ADD_FAILURE() << "invariant broken at iteration " << i << " (target " << target << ")";
        }
        if (i % 997 == 0) knet_lobby_reset();
    }
    EXPECT_EQ(broken, 0);
    knet_lobby_reset();
}

TEST(LobbyFuzz, the_unmutated_seeds_pass) {
    knet_lobby_reset();
    for (const char *t : texts) {
        std::vector<uint8_t> in(1, LOBBY_FUZZ_DISPATCH);
        in.insert(in.end(), t, t + strlen(t));
        EXPECT_TRUE(lobby_fuzz_one(in.data(), in.size())) << t;
        in[0] = LOBBY_FUZZ_JSON;
        EXPECT_TRUE(lobby_fuzz_one(in.data(), in.size())) << t;
    }
    for (const char *a : answers) {
        std::vector<uint8_t> in(1, LOBBY_FUZZ_UPGRADE);
        in.insert(in.end(), a, a + strlen(a));
        EXPECT_TRUE(lobby_fuzz_one(in.data(), in.size()));
    }
    knet_lobby_reset();
}

// ---- After the TLS handshake -------------------------------------------------

namespace {

// The server end of one wss:// connection, in this thread: OpenSSL reads the
// client from the socket and writes into memory, so that the test decides
// which bytes of its records reach the client, and how mangled.
struct tls_fuzz_server {
    knet_socket listener = KNET_INVALID_SOCKET;
    uint16_t port = 0;
    knet_socket sock = KNET_INVALID_SOCKET;
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    BIO *out = nullptr;

    bool listen() {
        const tls_test_pki &pki = tls_test_certs();
        ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, pki.good.cert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx, pki.good.key.c_str(), SSL_FILETYPE_PEM) != 1)
            return false;
        listener = knet_sock_open_tcp();
        knet_sock_addr any = knet_sock_addr_ipv4(0x7F000001, 0), local;
        if (knet_sock_bind(listener, &any) != 0 || knet_sock_listen(listener, 4) != 0 ||
            knet_sock_local_addr(listener, &local) != 0)
            return false;
        port = knet_sock_addr_port(&local);
        return true;
    }
    void drop() {
        if (ssl) SSL_free(ssl);  // frees both BIOs
        ssl = nullptr;
        out = nullptr;
        knet_sock_close(&sock);
    }
    ~tls_fuzz_server() {
        drop();
        knet_sock_close(&listener);
        SSL_CTX_free(ctx);
    }
    // What OpenSSL wrote, taken out of memory.
    std::vector<uint8_t> take() {
        std::vector<uint8_t> bytes((size_t)BIO_ctrl_pending(out));
        if (!bytes.empty()) BIO_read(out, bytes.data(), (int)bytes.size());
        return bytes;
    }
    void send_raw(const std::vector<uint8_t> &bytes) {
        for (size_t at = 0; at < bytes.size();) {
            int would_block = 0;
            int64_t n = knet_sock_send(sock, bytes.data() + at, bytes.size() - at, &would_block);
            if (n <= 0) return;  // the client went away
            at += (size_t)n;
        }
    }
    // Accepts the client's connection and starts the server's side.
    bool accept() {
        drop();
        int would_block = 0;
        sock = knet_sock_accept(listener, nullptr, &would_block);
        if (!knet_sock_is_valid(sock) || knet_sock_set_nonblocking(sock) != 0) return false;
        ssl = SSL_new(ctx);
        out = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl, BIO_new_socket(sock, BIO_NOCLOSE), out);
        SSL_set_accept_state(ssl);
        return true;
    }
    // One step of the handshake and of the Upgrade answer (with a welcome
    // behind it).
    std::string request;
    bool answered = false;
    void step() {
        if (!SSL_is_init_finished(ssl)) SSL_do_handshake(ssl);
        if (SSL_is_init_finished(ssl) && !answered) {
            char buf[1024];
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n > 0) request.append(buf, (size_t)n);
            size_t k = request.find("Sec-WebSocket-Key: ");
            if (k != std::string::npos && request.find("\r\n\r\n") != std::string::npos) {
                char accept[29];
                knet_ws_accept_for_key(request.substr(k + 19, 24).c_str(), accept);
                std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                     "Sec-WebSocket-Accept: " +
                                     std::string(accept) + "\r\n\r\n\x81\x22{\"op\":\"welcome\",\"player_id\":\"p-9\"}";
                SSL_write(ssl, answer.data(), (int)answer.size());
                answered = true;
            }
        }
        ERR_clear_error();
        send_raw(take());
    }
};

const char *record_tokens[] = {"\x17\x03\x03", "\x15\x03\x03\x00\x02\x02\x28", "\x16\x03\x03\x00\x04", "\x17\x03\x03\xff\xff",
                               "\x14\x03\x03\x00\x01\x01", "\x00\x00"};

}  // namespace

// A wss:// connection to a server in this test, once online, is sent bytes
// the fuzz loop makes: WebSocket frames (mutated) inside sound TLS records,
// sound frames inside records whose bytes were mutated (headers, lengths,
// ciphertext, cut short, forged alerts in between), and garbage. The client
// must stay clean: no sanitizer report, no hang (each step is one bounded
// pump), its receive buffer within bounds, and a record that fails to decrypt
// ends the connection instead of being taken.
TEST(LobbyFuzz, tls_records_and_frames_after_the_handshake_stay_clean) {
    test_log quiet;  // a line per dropped session
    tls_fuzz_server server;
    ASSERT_TRUE(server.listen());
    knet_lobby_reset();
    knet_lobby_set_ca_file(tls_test_certs().ca.c_str());
    test_rng rng{0x7157F022ull};
    std::string url = "wss://127.0.0.1:" + std::to_string(server.port) + "/lobby";
    const int iterations = 400;
    int connections = 0, dropped_by_bad_records = 0, broken = 0;
    bool online = false;
    for (int i = 0; i < iterations; i++) {
        if (!online || !knet_lobby_is_connected() || rng.below(16) == 0) {
            ASSERT_EQ(knet_lobby_connect(url.c_str()), 0);
            ASSERT_TRUE(server.accept());
            server.request.clear();
            server.answered = false;
            for (int k = 0; k < 2000 && !knet_lobby_is_online() && knet_lobby_is_connected(); k++) {
                server.step();
                knet_lobby_pump();
                if (k > 20) knet_sock_wait_readable(knet_lobby.socket, 1);
            }
            ASSERT_TRUE(knet_lobby_is_online()) << "iteration " << i << ": " << knet_lobby_status();
            connections++;
            online = true;
        }
        std::vector<uint8_t> frames = frames_seed(rng);
        uint32_t mode = rng.below(4);
        if (mode == 0 || mode == 1) {
            // Mutated frames, sound records.
            if (mode == 0) test_mutate(frames, rng, tokens, sizeof tokens / sizeof *tokens, false);
            SSL_write(server.ssl, frames.data(), (int)frames.size());
            server.send_raw(server.take());
        } else if (mode == 2) {
            // Sound frames, mangled records.
            SSL_write(server.ssl, frames.data(), (int)frames.size());
            std::vector<uint8_t> records = server.take();
            test_mutate(records, rng, record_tokens, sizeof record_tokens / sizeof *record_tokens, false);
            server.send_raw(records);
        } else {
            std::vector<uint8_t> garbage(1 + rng.below(64));
            for (uint8_t &b : garbage) b = rng.byte();
            if (rng.below(2) && garbage.size() > 2) {
                // Something that starts like an application data record.
                garbage[0] = 0x17;
                garbage[1] = 3;
                garbage[2] = 3;
            }
            server.send_raw(garbage);
        }
        bool was_connected = knet_lobby_is_connected();
        for (int k = 0; k < 4; k++) {
            knet_sock_wait_readable(knet_lobby.socket, 1);
            knet_lobby_pump();
        }
        if (knet_lobby_is_connected() && knet_lobby.rx.len > KNET_WS_RX_SIZE) {
            if (++broken <= 5) ADD_FAILURE() << "receive buffer past its size at iteration " << i;
        }
        if (was_connected && !knet_lobby_is_connected() && mode >= 2) dropped_by_bad_records++;
    }
    EXPECT_EQ(broken, 0);
    // The loop reached both sides: sessions that went on, and sessions that
    // a bad record ended.
    EXPECT_GT(connections, 20);
    EXPECT_GT(dropped_by_bad_records, 10);
    knet_lobby_reset();
    knet_lobby_set_ca_file(nullptr);
}
