// A seeded fuzz loop over what the mod transfer reads from other players:
// relayed signals of every transfer type as a host with a plan, and the
// header and package of the direct link, mutated byte by byte and token by
// token. fuzz_signal.cpp is the same body as a libFuzzer target.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/lobby/lobby_client.h"
#include "net/lobby/lobby_log.h"
#include "net/lobby/mod_transfer.h"
#include "signal_fuzz.h"
#include "support/rng.h"

namespace {

const char *signals[] = {
    R"({"op":"signal","type":110,"flag":0,"text":"pkg@1","from_player_id":"g1"})",
    R"({"op":"signal","type":110,"text":"hd@9","from_player_id":"g2"})"
    "\n"
    R"({"op":"signal","type":121,"flag":1,"text":"candidate 1 udp","from_player_id":"g2"})",
    R"({"op":"signal","type":111,"text":"no thanks","from_player_id":"g1"})",
    R"({"op":"signal","type":124,"flag":0,"text":"a=ice-ufrag:x","from_player_id":"g3"})",
    R"({"op":"signal","type":126,"text":"","from_player_id":""})",
};

const char *headers[] = {
    R"({"id":"pkg","ver":"2","len":40,"sha256":"0123"})",
    R"({"id":"pkg","ver":"2","len":5242881,"sha256":"ab"})",
    R"({"id":"","len":-1})",
};

const char *tokens[] = {"\"", "{", "}", ":", ",", "\\", "\\\"", "@", "110", "111", "121", "126", "\"len\":",
                        "\"sha256\":\"", "4294967296", "-", "\n", "\"from_player_id\":\"g1\""};

}  // namespace

TEST(SignalFuzz, mutated_signals_and_transfer_headers_stay_clean) {
    test_rng rng{0x51C4A1FEEDull};
    int broken = 0;
    std::vector<uint8_t> input;
    for (int i = 0; i < 300000; i++) {
        int target = i % SIGNAL_FUZZ_TARGETS;
        std::vector<uint8_t> body;
        if (target == SIGNAL_FUZZ_SIGNAL) {
            const char *t = signals[rng.next() % (sizeof signals / sizeof *signals)];
            body.assign(t, t + strlen(t));
        } else {
            const char *h = headers[rng.next() % (sizeof headers / sizeof *headers)];
            body.push_back((uint8_t)strlen(h));
            body.insert(body.end(), h, h + strlen(h));
            body.push_back(40);
            body.insert(body.end(), 40, 'p');
        }
        test_mutate(body, rng, tokens, sizeof tokens / sizeof *tokens, true);
        input.assign(1, (uint8_t)target);
        input.insert(input.end(), body.begin(), body.end());
        if (!signal_fuzz_one(input.data(), input.size()) && ++broken <= 5)
            ADD_FAILURE() << "invariant broken at iteration " << i << " (target " << target << ")";
    }
    EXPECT_EQ(broken, 0);
    knet_lobby_xfer_reset();
    knet_ice_set_ops(nullptr);
    knet_lobby_set_mod_transfer_hooks(nullptr, nullptr, nullptr, nullptr);
}

// The seeds reach the transfer: a request in the plan is packed and sent, one
// outside it refused, and the header is read before the package.
TEST(SignalFuzz, the_unmutated_seeds_reach_the_transfer) {
    static std::string log;
    auto one = [](int target, const std::string &body) {
        std::vector<uint8_t> in(1, (uint8_t)target);
        in.insert(in.end(), body.begin(), body.end());
        EXPECT_TRUE(signal_fuzz_one(in.data(), in.size()));
    };
    one(SIGNAL_FUZZ_SIGNAL, "");  // sets the fuzz body up
    knet_lobby_set_log_sink([](const char *line, void *) { log += std::string(line) + "\n"; }, nullptr);
    one(SIGNAL_FUZZ_SIGNAL, signals[0]);
    EXPECT_NE(log.find("packed pkg@2 (64 bytes) for g1"), std::string::npos) << log;
    EXPECT_NE(log.find("sending pkg@2 (64 bytes) over the relay path"), std::string::npos) << log;
    one(SIGNAL_FUZZ_SIGNAL, R"({"op":"signal","type":110,"text":"zzz@1","from_player_id":"g1"})");
    EXPECT_NE(log.find("\"zzz\" is not in this host's published plan (2 package(s))"), std::string::npos) << log;
    std::string header = headers[0];
    one(SIGNAL_FUZZ_HEADER, std::string(1, (char)header.size()) + header + std::string(1, 40) +
                                std::string(40, 'p'));
    EXPECT_NE(log.find("received 40 byte(s) over the direct link"), std::string::npos) << log;
    knet_lobby_set_log_sink(nullptr, nullptr);
    knet_lobby_xfer_reset();
    knet_ice_set_ops(nullptr);
    knet_lobby_set_mod_transfer_hooks(nullptr, nullptr, nullptr, nullptr);
}
