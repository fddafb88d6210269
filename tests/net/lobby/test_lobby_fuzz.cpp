// A seeded fuzz loop over everything that reads what the lobby server sends:
// realistic server texts, Upgrade answers and frame streams, mutated byte by
// byte and token by token. Clean means no sanitizer report and no broken
// invariant. fuzz_lobby.cpp is the same body as a libFuzzer target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lobby_fuzz.h"
#include "support/rng.h"
#include "net/lobby/lobby_client.h"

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
