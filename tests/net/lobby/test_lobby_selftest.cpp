// Two processes of the demo program meet through the netplay front end, with
// no user interface: once through the test lobby server over TLS and once in a LAN
// room on 127.0.0.1. Each plays two short matches, goes back to the room in
// between, and both must agree on every confirmed tick. A LAN guest whose
// match does not start is seen leaving by its host at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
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
    // Game ports of the pair's own, not 7777 and the first free from 7778:
    // a match's port is bound by one program only, and other tests running
    // beside this one use those.
    const int host_port = free_udp_port();
    int guest_port = free_udp_port();
    while (guest_port == host_port) guest_port = free_udp_port();
    run_pair({"KNET_LOBBY_URL=" + server.url(), "KNET_LOBBY_CA_FILE=" + pki.ca,
              "NES_LOBBY_SELFTEST_HOST_BIND=0.0.0.0:" + std::to_string(host_port),
              "NES_LOBBY_SELFTEST_GUEST_BIND=0.0.0.0:" + std::to_string(guest_port)});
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

// A LAN guest takes the host's start and its match does not start (its
// scripted input is missing, or unreadable): it says the match's goodbye at
// the room's port before its program ends, and the host learns at once that it
// left, wherever the goodbye finds it. Once while the host may still wait in
// the room for its start to be taken; once held until the host is in its
// match (the guest's input file is a pipe the test writes a bad line into only
// then), so that it comes to the host's match link. The host never waits out
// the connection's limit for it.
TEST(LobbySelftest, a_lan_host_sees_at_once_that_its_guest_will_not_come_to_the_match) {
    SKIP_UNDER_SANITIZERS();
    const char *in_room = "[lobby-selftest] host round=1 the guest left before it took the start";
    const char *in_match = "nes_netplay: the peer left before the boot";
    const char *waited_out = "peers not connected after";
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "the guest fails once the host is in its match" : "the guest fails at once");
        temp_dir dir;
        program_set programs;  // after the folder: the logs are read before it goes
        const std::string port = std::to_string(free_udp_port());
        const std::string input = dir / "input.txt";
        if (held) {
            ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
        }
        auto start = [&](const char *role, const std::string &more) -> match_process & {
            std::vector<std::string> env = {
                std::string("NES_LOBBY_SELFTEST=") + role,
                "NES_LOBBY_SELFTEST_ROUNDS=1",
                "NES_LOBBY_SELFTEST_LAN=1",
                "NES_LOBBY_SELFTEST_LAN_PORT=" + port,
                "NES_NET_MATCH_TICKS=120",
                "NES_NET_CONNECT_TIMEOUT_MS=30000",
                more,
            };
            return programs.add(role, start_process(DEMO_PROGRAM, {DEMO_ROM, "--headless", "--frames", "100000"},
                                                    match_env(env), dir / (std::string("out_") + role + ".txt"),
                                                    dir / (std::string("err_") + role + ".txt")));
        };
        match_process &host = start("host", "NES_NET_TEST_PAD=3");
        match_process &guest = start("guest", "NES_NET_TEST_INPUT=" + input);
        // The host's word for it, or the connection's limit (past which the
        // fault shows): one of them comes.
        auto host_says = [&](std::initializer_list<const char *> what) {
            std::string err;
            for (int i = 0; i < 1800; i++) {
                err = host.err();
                for (const char *w : what)
                    if (has(err, w)) return err;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return err;
        };
        if (held) {
            ASSERT_TRUE(has(host_says({"nes_netplay: started transport=lan", waited_out}), "started transport=lan"));
            int fd = -1;
            for (int i = 0; i < 200 && fd < 0; i++) {
                fd = open(input.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ASSERT_GE(fd, 0) << "the guest never opened its input";
            EXPECT_EQ(write(fd, "not a line\n", 11), 11);
            close(fd);
        }
        ASSERT_TRUE(wait_processes({&guest}, std::chrono::seconds(120))) << "the guest did not end";
        EXPECT_EQ(guest.status, 2);
        EXPECT_TRUE(has(guest.err(), "start refused: test_input_invalid"));
        EXPECT_TRUE(has(guest.err(), "goodbye said to 127.0.0.1:" + port));
        const std::string err = host_says({in_room, in_match, waited_out});
        EXPECT_FALSE(has(err, waited_out));
        if (held) {
            // From its match the host goes back to the room (a headless
            // program ends there).
            EXPECT_TRUE(has(err, in_match)) << "the host's match did not hear that the guest left";
            EXPECT_TRUE(has(err, "boot handshake refused (peer_left)"));
        } else {
            EXPECT_TRUE(has(err, in_room) || has(err, in_match)) << "the host did not hear that the guest left";
        }
    }
}
