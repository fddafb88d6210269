// Online play end to end: processes of the demo program play matches over
// 127.0.0.1, each seat through its own link simulator, and agree tick by
// tick; matches that cannot be played are refused on both sides; a third
// process spraying datagrams at both seats changes nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/session/link/knet_wire.h"
#include "net/session/match_kit.h"

// Long matches of whole programs run in the Release build; the sanitizer
// build runs the short refusals.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "long matches run in the Release build"
#else
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

namespace {

std::vector<match_run> play(const temp_dir &dir, std::vector<match_setup> setups, std::chrono::seconds limit) {
    return match_play(DEMO_PROGRAM, DEMO_ROM, dir, std::move(setups), limit);
}

}  // namespace

// 3000 ticks with different test pads on the seats, both simulators at 20 %
// loss, 40 +/- 20 ms and 5 % duplication, two seeds side by side: both seats
// replay episodes and end on one confirmed timeline.
TEST(Match, two_programs_agree_tick_by_tick_through_a_lossy_network) {
    SKIP_UNDER_SANITIZERS();
    temp_dir dir;
    std::vector<match_setup> setups;
    for (const char *seed : {"11", "29"}) {
        match_setup m;
        m.common = {"NES_NET_MATCH_TICKS=3000", "KNET_SIM_LOSS_PCT=20", "KNET_SIM_LATENCY_MS=40",
                    "KNET_SIM_JITTER_MS=20", "KNET_SIM_DUP_PCT=5", std::string("KNET_SIM_SEED=") + seed};
        m.seat_env[0] = {"NES_NET_TEST_PAD=3"};
        m.seat_env[1] = {"NES_NET_TEST_PAD=7"};
        setups.push_back(m);
    }
    // The first match keeps the delay it starts with: raised to what the
    // round trip needs (as the second raises it), the delay may leave no
    // prediction to miss, and the match would replay nothing.
    setups[0].common.push_back("RBE_RB_AUTO_DELAY=0");
    std::vector<match_run> runs = play(dir, setups, std::chrono::seconds(400));
    for (size_t i = 0; i < runs.size(); i++) {
        const match_run &r = runs[i];
        match_expect_clean(r);
        if (i == 0) {
            for (int s = 0; s < 2; s++) {
                EXPECT_GT(field_of(r.err[s], "NETPLAY_DRIVER", "episodes"), 0) << match_tail(r.err[s]);
                EXPECT_GT(field_of(r.err[s], "NETPLAY_DRIVER", "resim_ticks"), 0);
            }
        }
        EXPECT_GE(match_agreed_through(r), 2500);
    }
}

// Matches that cannot be played end on both seats with the reason: a forced
// boot fork, a forced mod-set mismatch, a host publishing a configuration
// the guest does not run, a guest running another image.
TEST(Match, unplayable_matches_are_refused_on_both_seats) {
    temp_dir dir;
    std::string other_rom = dir / "other.nes";
    put_file(other_rom, slurp(DEMO_ROM) + std::string(1, '\0'));
    std::vector<match_setup> setups(4);
    for (match_setup &m : setups) m.common = {"NES_NET_MATCH_TICKS=300", "NES_NET_CONNECT_TIMEOUT_MS=20000"};
    setups[0].seat_env[0] = {"NES_RB_FORCE_BOOT_FORK=1"};
    setups[1].seat_env[1] = {"NES_RB_FORCE_MOD_MISMATCH=1"};
    setups[2].seat_env[0] = {"NES_RB_FORCE_MODSET=nes-session/1\nvw=512\n"};
    setups[3].rom[1] = other_rom;
    std::vector<match_run> runs = play(dir, setups, std::chrono::seconds(120));
    const char *reasons[] = {"boot_digest_mismatch", "mod_set_mismatch", "mod_set_not_agreed"};
    for (int i = 0; i < 3; i++) {
        for (int s = 0; s < 2; s++) {
            const std::string &e = runs[(size_t)i].err[s];
            EXPECT_EQ(runs[(size_t)i].proc[s].status, 2) << match_tail(e);
            EXPECT_TRUE(match_has(e, (std::string("match refused (") + reasons[i] + ")").c_str())) << match_tail(e);
        }
    }
    EXPECT_TRUE(match_has(runs[1].err[0], "MOD SETS DIFFER"));
    EXPECT_TRUE(match_has(runs[1].err[1], "MOD SETS DIFFER"));
    EXPECT_TRUE(match_has(runs[2].err[0], "peer (seat 1) reports: session configuration differs from the host's"))
        << match_tail(runs[2].err[0]);
    const match_run &rogue = runs[3];
    EXPECT_EQ(rogue.proc[0].status, 2);
    EXPECT_TRUE(match_has(rogue.err[0], "boot handshake refused (peer_capability_mismatch)")) << match_tail(rogue.err[0]);
    EXPECT_EQ(rogue.proc[1].status, 2);
    EXPECT_FALSE(match_has(rogue.err[1], "boot barrier passed")) << match_tail(rogue.err[1]);
}

// Another program holds one seat's match port: that seat cannot start its
// match and says goodbye from another port, and the other seat, waiting for
// it at the boot, hears it and ends at once instead of waiting out the
// connection's limit.
TEST(Match, a_seat_that_cannot_open_its_port_is_heard_leaving) {
    temp_dir dir;
    match_setup m;
    m.common = {"NES_NET_MATCH_TICKS=300"};
    // Clocks that start a moment before 2^31 ms (the waiting seat) and 2^32
    // ms (the refusing seat, whose goodbye is sent again from its frames):
    // the boot and the goodbye run near or across the sign bit and the wrap.
    m.seat_env[0] = {"TOBRIN_CLOCK_START_MS=2147482648"};
    m.seat_env[1] = {"TOBRIN_CLOCK_START_MS=4294966296"};
    for (int &p : m.port) p = free_udp_port();
    knet_socket held = knet_sock_open_udp();
    knet_sock_addr at = knet_sock_addr_ipv4(0x7F000001, (uint16_t)m.port[1]);
    ASSERT_EQ(knet_sock_bind(held, &at), 0);
    std::vector<match_run> runs = play(dir, {m}, std::chrono::seconds(120));
    knet_sock_close(&held);
    const std::string &waiting = runs[0].err[0], &refusing = runs[0].err[1];
    EXPECT_TRUE(match_has(refusing, "start refused: transport_start")) << match_tail(refusing);
    EXPECT_TRUE(match_has(refusing, ("goodbye said to 127.0.0.1:" + std::to_string(m.port[0]) + " (heard after").c_str()))
        << match_tail(refusing);
    EXPECT_TRUE(match_has(waiting, "the peer left before the boot")) << match_tail(waiting);
    EXPECT_FALSE(match_has(waiting, "peers not connected")) << match_tail(waiting);
    for (int s = 0; s < 2; s++) EXPECT_NE(runs[0].proc[s].status, 0) << match_tail(runs[0].err[s]);
}

// FORCE_FORK=1 makes every baseline exchange fork (on a quiet machine a
// match may hold only one episode): the forks are
// counted and reported, and the match still ends.
TEST(Match, forced_forks_are_counted) {
    SKIP_UNDER_SANITIZERS();
    temp_dir dir;
    match_setup m;
    m.common = {"NES_NET_MATCH_TICKS=600", "NES_RB_FORCE_MISPREDICT=40", "NES_RB_FORCE_FORK=1"};
    // Clocks that start a moment before 2^32 ms (the host, whose wait for
    // the round trips that set the starting delay runs near or across the
    // wrap) and 2^31 ms (the guest).
    m.seat_env[0] = {"NES_NET_TEST_PAD=3", "TOBRIN_CLOCK_START_MS=4294966796"};
    m.seat_env[1] = {"NES_NET_TEST_PAD=7", "TOBRIN_CLOCK_START_MS=2147482648"};
    std::vector<match_run> runs = play(dir, {m}, std::chrono::seconds(120));
    size_t forks = match_count_of(runs[0].err[0], "FORK tick=") + match_count_of(runs[0].err[1], "FORK tick=");
    EXPECT_GT(forks, 0u) << match_tail(runs[0].err[0]);
    for (int s = 0; s < 2; s++) EXPECT_EQ(runs[0].proc[s].status, 0) << match_tail(runs[0].err[s]);
}

// A third party sends garbage, datagrams of another session and well-formed
// datagrams of the match's own session (input rows no test pad presses,
// goodbyes, transfers) from its own ports at both seats: the match ends
// clean on one timeline, and no row it ran holds a stranger's buttons.
TEST(Match, strangers_datagrams_change_nothing) {
    SKIP_UNDER_SANITIZERS();
    temp_dir dir;
    std::vector<match_setup> setups(1);
    match_setup &m = setups[0];
    m.common = {"NES_NET_MATCH_TICKS=600", "NES_RB_DEBUG_ROWS=1"};
    m.seat_env[0] = {"NES_NET_TEST_PAD=3"};
    m.seat_env[1] = {"NES_NET_TEST_PAD=7"};
    for (int &p : m.port) p = free_udp_port();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sent{0};
    std::thread spray([&] {
        knet_socket socks[3];
        for (knet_socket &s : socks) {
            s = knet_sock_open_udp();
            knet_sock_addr a = knet_sock_addr_ipv4(0x7F000001, 0);
            knet_sock_bind(s, &a);
        }
        uint32_t x = 12345;
        uint8_t b[KNET_MAX_DATAGRAM];
        for (uint32_t round = 0; !stop; round++) {
            for (int seat = 0; seat < 2; seat++) {
                knet_sock_addr to = knet_sock_addr_ipv4(0x7F000001, (uint16_t)m.port[seat]);
                int32_t n;
                switch (round % 5) {
                    case 0:
                        n = 200;
                        for (int i = 0; i < n; i++) b[i] = (uint8_t)((x = x * 1103515245u + 12345u) >> 16);
                        break;
                    case 1: n = knet_wire_encode_bye(b, sizeof b, KNET_MAGIC, 99, (uint8_t)(1 - seat)); break;
                    case 2: n = knet_wire_encode_bye(b, sizeof b, KNET_MAGIC, 1, (uint8_t)(1 - seat)); break;
                    case 3: {
                        knet_wire_row row = {round, 2, {0xFF, 0x03}};
                        n = knet_wire_encode_input(b, sizeof b, KNET_MAGIC, 1, (uint8_t)(1 - seat), 1, 0, round, &row);
                        break;
                    }
                    default:
                        n = knet_wire_encode_xfer_begin(b, sizeof b, KNET_MAGIC, 1, (uint8_t)(1 - seat), 2, 0, round + 1,
                                                        4096, 0);
                        break;
                }
                if (n > 0 && knet_sock_sendto(socks[round % 3], b, (size_t)n, &to) == n) sent++;
            }
            // Paced by waiting on a socket that never receives anything.
            knet_sock_wait_readable(socks[0], 1);
        }
        for (knet_socket &s : socks) knet_sock_close(&s);
    });
    std::vector<match_run> runs = play(dir, setups, std::chrono::seconds(120));
    stop = true;
    spray.join();
    EXPECT_GT(sent.load(), 100u);
    match_expect_clean(runs[0]);
    EXPECT_GE(match_agreed_through(runs[0]), 500);
    // The test pads press only A, B, Left and Right (0xC3).
    for (int s = 0; s < 2; s++) {
        std::istringstream in(runs[0].err[s]);
        std::string line;
        size_t rows = 0;
        while (std::getline(in, line)) {
            size_t at = line.find("RB_ROWS ");
            if (at == std::string::npos) continue;
            rows++;
            unsigned a = 0, b = 0;
            ASSERT_EQ(sscanf(line.c_str() + line.find("rows=") + 5, "%x %x", &a, &b), 2) << line;
            ASSERT_EQ((a | b) & ~0xC3u, 0u) << line;
        }
        EXPECT_GE(rows, 500u);
        EXPECT_FALSE(match_has(runs[0].err[s], "peer gone"));
    }
}

// One seat's frame loop stops (a slow present, a window dragged, a loaded
// machine) for 1 s, and in a second match for 2.5 s, longer than the link's
// 1.5 s silence limit: its keep-alive speaks for it, the other seat waits,
// and both matches play to their end on one timeline. Each seat reads the
// link's round trip, not its frame loop's: neither the stall nor the frame
// wait (which made one side read 110 to 133 ms on loopback) shows in it,
// though a heavily loaded machine adds some tens of milliseconds.
TEST(Match, a_stalled_frame_loop_does_not_end_the_match) {
    SKIP_UNDER_SANITIZERS();
    temp_dir dir;
    std::vector<match_setup> setups;
    for (const char *stall : {"300:1000", "300:2500"}) {
        match_setup m;
        m.common = {"NES_NET_MATCH_TICKS=900"};
        m.seat_env[0] = {"NES_NET_TEST_PAD=3", std::string("NES_NET_TEST_STALL=") + stall};
        m.seat_env[1] = {"NES_NET_TEST_PAD=7"};
        setups.push_back(m);
    }
    std::vector<match_run> runs = play(dir, setups, std::chrono::seconds(180));
    for (const match_run &r : runs) {
        match_expect_clean(r);
        EXPECT_TRUE(match_has(r.err[0], "test stall of")) << match_tail(r.err[0]);
        for (int s = 0; s < 2; s++) {
            EXPECT_FALSE(match_has(r.err[s], "peer gone")) << match_tail(r.err[s]);
            EXPECT_LE(field_of(r.err[s], "NETPLAY_DRIVER", "rtt_ms"), 100) << match_tail(r.err[s]);
        }
        EXPECT_GE(match_agreed_through(r), 800);
    }
}
