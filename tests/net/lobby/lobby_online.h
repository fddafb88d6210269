// A fixture for tests against the test lobby server: the server on its own
// port, the client connected to it, and the texts the server received.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lobby_test_log.h"
#include "lobby_test_server.h"
#include "tls_test_certs.h"
#include "net/lobby/lobby_client.h"
#include "net/lobby/lobby_client_state.h"
#include "net/lobby/tls.h"
#include "platform/knet_sock.h"

// The strings of a JSON array of strings, as the server prints them.
inline std::vector<std::string> json_strings(const std::string &text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            i++;
            continue;
        }
        std::string s;
        for (i++; i < text.size() && text[i] != '"'; i++) {
            if (text[i] != '\\') {
                s += text[i];
                continue;
            }
            char e = text[++i];
            if (e == 'n') s += '\n';
            else if (e == 't') s += '\t';
            else if (e == 'r') s += '\r';
            else if (e == 'u') {
                unsigned v = (unsigned)std::stoul(text.substr(i + 1, 4), nullptr, 16);
                i += 4;
                if (v < 0x80) s += (char)v;
                else if (v < 0x800) s += (char)(0xC0 | (v >> 6)), s += (char)(0x80 | (v & 63));
                else s += (char)(0xE0 | (v >> 12)), s += (char)(0x80 | ((v >> 6) & 63)), s += (char)(0x80 | (v & 63));
            } else s += e;
        }
        out.push_back(s);
        i++;
    }
    return out;
}

class LobbyOnline : public ::testing::Test {
  protected:
    lobby_test_server server;

    // What the server is started with: plain by default.
    virtual std::vector<std::string> server_args() { return {}; }

    void SetUp() override {
        ASSERT_TRUE(server.start(server_args())) << "the test lobby server did not start (python3)";
        knet_lobby_reset();
        knet_lobby_identity id{"Voltan Rising", "dev", "nes", 4, 2, ""};
        knet_lobby_set_identity(&id);
        knet_lobby_set_display_name("Tester");
    }

    void TearDown() override {
        knet_lobby_reset();
        knet_lobby_set_ca_file(nullptr);
        knet_tls_set_private_rule(nullptr);
        knet_sock_set_clock(nullptr);
    }

    // Pumps until `done` holds, ten thousand times at most (a bound for a
    // broken run, not a timing the test relies on).
    bool pump_until(const std::function<bool()> &done) {
        for (int i = 0; i < 10000; i++) {
            knet_lobby_pump();
            if (done()) return true;
            usleep(1000);
        }
        return false;
    }

    void pump_a_while(int times = 20) {
        for (int i = 0; i < times; i++) {
            knet_lobby_pump();
            usleep(1000);
        }
    }

    // Connected, online and through the first lobby list.
    void go_online() {
        ASSERT_EQ(knet_lobby_connect(server.url().c_str()), 0);
        ASSERT_TRUE(pump_until([] { return knet_lobby_is_online(); }));
        ASSERT_TRUE(wait_received("list"));
    }

    std::vector<std::string> received(const std::string &op = "") {
        return json_strings(server.cmd("received" + (op.empty() ? "" : " " + op)));
    }

    // Pumps until the server received a text of `op`; keeps what it saw.
    std::vector<std::string> seen;
    bool wait_received(const std::string &op) {
        return pump_until([&] {
            for (const std::string &t : received()) seen.push_back(t);
            for (const std::string &t : seen)
                if (t.find("\"op\":\"" + op + "\"") != std::string::npos) return true;
            return false;
        });
    }
    std::vector<std::string> seen_of(const std::string &op) const {
        std::vector<std::string> out;
        for (const std::string &t : seen)
            if (t.find("\"op\":\"" + op + "\"") != std::string::npos) out.push_back(t);
        return out;
    }
};

// The same against the server over TLS with a certificate from the test CA,
// which the client is told to trust.
class LobbyOnlineTls : public LobbyOnline {
  protected:
    std::vector<std::string> server_args() override {
        const tls_test_pki &pki = tls_test_certs();
        return {"--tls", pki.good.cert, pki.good.key};
    }
    void SetUp() override {
        LobbyOnline::SetUp();
        knet_lobby_set_ca_file(tls_test_certs().ca.c_str());
    }
};

// A rule under which no address is private: a reachable server on loopback
// then stands for one across the internet.
inline bool no_address_is_private(uint32_t) { return false; }
