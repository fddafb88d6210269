// Two processes of the demo program meet through the netplay front end, with
// no user interface: once through the test lobby server over TLS and once in a LAN
// room on 127.0.0.1. Each plays two short matches, goes back to the room in
// between, and both must agree on every confirmed tick.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "lobby_test_server.h"
#include "tls_test_certs.h"
#include "net/session/match_kit.h"

#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "whole programs run in the Release build"
#else
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// Every line that starts with `prefix`.
std::vector<std::string> lines_of(const std::string &text, const std::string &prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

long long field(const std::string &line, const std::string &key) { return field_of(line, "", key); }

// The programs of one case, by name. Whatever way the case leaves, a program
// still running is ended; when the case has failed, every program's whole log
// is printed, so that a fault of either program can be read.
struct program_set {
    std::vector<std::pair<std::string, match_process>> procs;
    program_set() { procs.reserve(8); }
    program_set(const program_set &) = delete;
    program_set &operator=(const program_set &) = delete;
    match_process &add(const std::string &name, match_process p) { return procs.emplace_back(name, p).second; }
    ~program_set() {
        for (auto &[name, p] : procs) end_process(p);
        if (!::testing::Test::HasFailure()) return;
        for (auto &[name, p] : procs)
            fprintf(stderr, "==== %s (pid %d, status %d): %s\n%s\n==== end of %s\n", name.c_str(), (int)p.pid, p.status,
                    p.err_path.c_str(), p.err().c_str(), name.c_str());
    }
};

// Runs the pair with the given variables; both must exit 0 after two clean
// matches and report from the room after each.
void run_pair(const std::vector<std::string> &common) {
    temp_dir dir;
    program_set programs;
    match_process *proc[2];
    std::string digests[2];
    const char *roles[2] = {"host", "guest"};
    for (int s = 0; s < 2; s++) {
        digests[s] = dir / (std::string("digests_") + roles[s] + ".txt");
        std::vector<std::string> env = {
            std::string("NES_LOBBY_SELFTEST=") + roles[s],
            "NES_LOBBY_SELFTEST_ROUNDS=2",
            "NES_LOBBY_SELFTEST_LOBBY=selftest-" + std::to_string(getpid()),
            "NES_NET_MATCH_TICKS=300",
            "NES_NET_CONNECT_TIMEOUT_MS=30000",
            "NES_NET_DIGEST_LOG=" + digests[s],
            std::string("NES_NET_TEST_PAD=") + (s ? "7" : "3"),
        };
        env.insert(env.end(), common.begin(), common.end());
        proc[s] = &programs.add(roles[s], start_process(DEMO_PROGRAM, {DEMO_ROM, "--headless", "--frames", "100000"},
                                                        match_env(env), dir / (std::string("out_") + roles[s] + ".txt"),
                                                        dir / (std::string("err_") + roles[s] + ".txt")));
    }
    // A bound for a broken run only: each round waits at most 90 s for its
    // launch, and a match of 300 ticks is short even on a loaded machine.
    ASSERT_TRUE(wait_processes({proc[0], proc[1]}, std::chrono::seconds(400))) << "the programs did not end";
    std::string err[2] = {proc[0]->err(), proc[1]->err()};
    long long confirmed = -1;
    for (int s = 0; s < 2; s++) {
        SCOPED_TRACE(roles[s]);
        EXPECT_EQ(proc[s]->status, 0);
        std::vector<std::string> drivers = lines_of(err[s], "NETPLAY_DRIVER");
        ASSERT_EQ(drivers.size(), 2u);
        for (const std::string &d : drivers) EXPECT_EQ(field(d, "desyncs"), 0) << d;
        long long c = field(drivers.back(), "confirmed");
        confirmed = confirmed < 0 ? c : std::min(confirmed, c);
        // Back in the room after each match; after the last one the host may
        // already have ended its program and closed the room when the guest
        // looks.
        for (int round = 1; round <= 2; round++) {
            std::string line = std::string("[lobby-selftest] ") + roles[s] + " after match " + std::to_string(round) +
                               " back in the room: in_lobby=";
            if (s == 0 || round == 1) line += "1";
            EXPECT_TRUE(has(err[s], line)) << "round " << round;
        }
        EXPECT_FALSE(has(err[s], "FORK"));
    }
    // The second match's confirmed timelines agree tick by tick.
    ASSERT_GT(confirmed, 100);
    std::map<uint32_t, std::string> line[2] = {timeline(slurp(digests[0])), timeline(slurp(digests[1]))};
    for (uint32_t t = 0; (long long)t <= confirmed; t++) {
        ASSERT_TRUE(line[0].count(t) && line[1].count(t)) << "tick " << t;
        ASSERT_EQ(line[0][t], line[1][t]) << "tick " << t;
    }
}

}  // namespace

// Over TLS: the server's certificate comes from the tests' own CA, which the
// programs are told to trust.
TEST(LobbySelftest, two_programs_meet_in_the_test_lobby_over_tls_and_play_two_matches) {
    SKIP_UNDER_SANITIZERS();
    const tls_test_pki &pki = tls_test_certs();
    lobby_test_server server;
    ASSERT_TRUE(server.start({"--tls", pki.good.cert, pki.good.key})) << "the test lobby server did not start (python3)";
    ASSERT_EQ(server.url().rfind("wss://", 0), 0u);
    run_pair({"KNET_LOBBY_URL=" + server.url(), "KNET_LOBBY_CA_FILE=" + pki.ca});
}

TEST(LobbySelftest, two_programs_meet_in_a_lan_room_on_loopback_and_play_two_matches) {
    SKIP_UNDER_SANITIZERS();
    run_pair({"NES_LOBBY_SELFTEST_LAN=1"});
}

// A player whose program ended and was started again meets, in a LAN room,
// one whose program played a match before: the match starts, and both boot
// from the same state as every match before. Once with the guest started
// again, once with the host.
TEST(LobbySelftest, a_player_started_again_plays_one_that_played_before) {
    SKIP_UNDER_SANITIZERS();
    const char *roles[2] = {"host", "guest"};
    for (int again : {1, 0}) {
        SCOPED_TRACE(std::string("started again: ") + roles[again]);
        temp_dir dir;
        program_set programs;  // after the folder: the logs are read before it goes
        const std::string port = std::to_string(free_udp_port());
        auto start = [&](int s, int rounds, const std::string &tag) -> match_process & {
            std::vector<std::string> env = {
                std::string("NES_LOBBY_SELFTEST=") + roles[s],
                "NES_LOBBY_SELFTEST_ROUNDS=" + std::to_string(rounds),
                "NES_LOBBY_SELFTEST_LAN=1",
                "NES_LOBBY_SELFTEST_LAN_PORT=" + port,
                "NES_NET_MATCH_TICKS=120",
                "NES_NET_CONNECT_TIMEOUT_MS=30000",
                std::string("NES_NET_TEST_PAD=") + (s ? "7" : "3"),
            };
            return programs.add(tag + " (" + roles[s] + ")",
                                start_process(DEMO_PROGRAM, {DEMO_ROM, "--headless", "--frames", "100000"},
                                              match_env(env), dir / ("out_" + tag + ".txt"),
                                              dir / ("err_" + tag + ".txt")));
        };
        match_process &stays = start(1 - again, 2, "stays");
        match_process &first = start(again, 1, "first");
        ASSERT_TRUE(wait_processes({&first}, std::chrono::seconds(200))) << "the first program did not end";
        match_process &second = start(again, 1, "second");
        ASSERT_TRUE(wait_processes({&stays, &second}, std::chrono::seconds(200))) << "the programs did not end";
        const std::string err[3] = {stays.err(), first.err(), second.err()};
        std::vector<std::string> boots;
        for (const std::string &e : err) {
            EXPECT_FALSE(has(e, "refused ("));
            for (const std::string &line : lines_of(e, "nes_netplay: RB boot parts ")) boots.push_back(line);
        }
        EXPECT_EQ(stays.status, 0);
        EXPECT_EQ(first.status, 0);
        EXPECT_EQ(second.status, 0);
        ASSERT_EQ(boots.size(), 4u);
        for (const std::string &b : boots) EXPECT_EQ(b, boots[0]);
        EXPECT_EQ(lines_of(err[0], "NETPLAY_DRIVER").size(), 2u);
        EXPECT_TRUE(has(err[2], "RB boot digest agreed"));
    }
}
