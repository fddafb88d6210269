// Online co-op end to end: two processes of the game program play a match
// over 127.0.0.1 through lossy link simulators. The guest takes the host's
// enhancement set, presented width and character art from the host's
// session text whatever it runs locally, both seats stay on one timeline
// with co-op play running, and each restores its own settings once at the
// end. A host that does not offer co-op, and a guest that may not play
// online, are refused.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "net/session/match_kit.h"

#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "whole matches run in the Release build"
#else
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

namespace {

// The value of `key` in a session text, its lines separated by `sep`.
std::string session_value(const std::string &text, char sep, const std::string &key) {
    std::string line;
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find(sep, at);
        if (end == std::string::npos) end = text.size();
        line = text.substr(at, end - at);
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
        at = end + 1;
    }
    return "";
}

// The text between `start` and the next `end`.
std::string between(const std::string &text, const std::string &start, const std::string &end) {
    const size_t at = text.find(start);
    if (at == std::string::npos) return "";
    const size_t from = at + start.size();
    return text.substr(from, text.find(end, from) - from);
}

// A number in the last line of a controls log: the first after `key`.
long long last_logged(const std::string &path, const std::string &key) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    const size_t at = last.find("\"" + key + "\":");
    if (at == std::string::npos) return -1;
    size_t digits = last.find_first_of("0123456789", at + key.size() + 2);
    return digits == std::string::npos ? -1 : atoll(last.c_str() + digits);
}

}  // namespace

TEST(VtrMatch, a_guest_plays_the_hosts_coop_on_one_timeline_through_a_lossy_network) {
    SKIP_UNDER_SANITIZERS();
    temp_dir dir;
    match_setup m;
    // The delay stays where the match starts it: raised to what the round
    // trip needs, it may leave no prediction to miss, and nothing would be
    // replayed.
    m.common = {"NES_NET_MATCH_TICKS=1200", "KNET_SIM_LOSS_PCT=20", "KNET_SIM_LATENCY_MS=40", "KNET_SIM_JITTER_MS=20",
                "KNET_SIM_DUP_PCT=5", "KNET_SIM_SEED=11", "RBE_RB_AUTO_DELAY=0"};
    m.seat_env[0] = {"NES_NET_TEST_PAD=3"};
    m.seat_env[1] = {"NES_NET_TEST_PAD=7"};
    // The host offers co-op in the split view with the wait for both seats;
    // the guest runs widescreen and no co-op of its own.
    m.seat_args[0] = {"--coop", "on", "--shadon", "on", "--coop-view", "split", "--coop-wait", "both",
                      "--vtr-controls-log", dir / "controls0.jsonl"};
    m.seat_args[1] = {"--wide", "on", "--vtr-controls-log", dir / "controls1.jsonl"};
    std::vector<match_run> runs = match_play(VTR_PROGRAM, SYNTH_ROM, dir, {m}, std::chrono::seconds(300));
    const match_run &r = runs[0];
    match_expect_clean(r);
    EXPECT_GE(match_agreed_through(r), 1000);
    EXPECT_GT(field_of(r.err[0], "NETPLAY_DRIVER", "resim_ticks") + field_of(r.err[1], "NETPLAY_DRIVER", "resim_ticks"),
              0)
        << "no rollback was replayed";

    const std::string offered = between(r.err[0], "nes_netplay: started", "\n");
    const std::string host_text = between(offered, "session_config=\"", "\"");
    const std::string taken = between(r.err[1], "nes_netplay: host mod set accepted:\n", "\n\n");
    EXPECT_EQ(session_value(host_text, ';', "vtr"), "2:1:1:0:1:1:1:0:0:0:0:1:7") << offered;
    for (const char *key : {"vtr", "vw", "sheet"}) {
        EXPECT_FALSE(session_value(host_text, ';', key).empty()) << key;
        EXPECT_EQ(session_value(taken, '\n', key), session_value(host_text, ';', key)) << key << "\n" << taken;
    }
    EXPECT_EQ(session_value(host_text, ';', "vw"), "256");

    // Co-op ran on both machines, each seat's player once a frame.
    for (int s = 0; s < 2; s++) {
        const std::string log = dir / ("controls" + std::to_string(s) + ".jsonl");
        SCOPED_TRACE(log);
        EXPECT_EQ(last_logged(log, "on"), 1);
        EXPECT_EQ(last_logged(log, "ready"), 1);
        EXPECT_GT(last_logged(log, "updates"), 1000);
    }

    // One restore line each, back to the seat's own settings.
    const char *own[2] = {"expected=2:1:1:0:1:1:1:0:0:0:0:1:7 actual=2:1:1:0:1:1:1:0:0:0:0:1:7",
                          "expected=2:0:0:0:0:1:1:0:1:0:0:0:7 actual=2:0:0:0:0:1:1:0:1:0:0:0:7"};
    for (int s = 0; s < 2; s++) {
        EXPECT_EQ(match_count_of(r.err[s], "VTR_NET_RESTORE "), 1u) << match_tail(r.err[s]);
        EXPECT_EQ(field_of(r.err[s], "VTR_NET_RESTORE", "applied"), 1);
        EXPECT_TRUE(match_has(between(r.err[s], "VTR_NET_RESTORE", "\n"), own[s])) << match_tail(r.err[s]);
    }
}

// Online play is co-op: a host whose set has co-op off refuses its own
// session text, and a guest holding QA pokes refuses the host's.
TEST(VtrMatch, matches_without_coop_or_with_pokes_are_refused) {
    temp_dir dir;
    std::vector<match_setup> setups(2);
    for (match_setup &m : setups) m.common = {"NES_NET_MATCH_TICKS=300", "NES_NET_CONNECT_TIMEOUT_MS=4000"};
    setups[0].seat_args[0] = {"--shadon", "on"};
    setups[1].seat_args[0] = {"--coop", "on", "--shadon", "on"};
    setups[1].seat_args[1] = {"--vtr-coop-poke", "10:1:3e5:0"};
    std::vector<match_run> runs = match_play(VTR_PROGRAM, SYNTH_ROM, dir, setups, std::chrono::seconds(120));
    const std::string &host = runs[0].err[0];
    EXPECT_EQ(runs[0].proc[0].status, 2) << match_tail(host);
    EXPECT_TRUE(match_has(host, "cannot apply vtr=2:0:")) << match_tail(host);
    EXPECT_TRUE(match_has(host, "start refused: session_config_refused")) << match_tail(host);
    const std::string &guest = runs[1].err[1];
    EXPECT_EQ(runs[1].proc[1].status, 2) << match_tail(guest);
    EXPECT_TRUE(match_has(guest, "host configuration unavailable: cannot apply vtr=2:1:")) << match_tail(guest);
    EXPECT_FALSE(match_has(guest, "RB boot digest agreed")) << match_tail(guest);
    for (const match_run &r : runs)
        for (int s = 0; s < 2; s++) EXPECT_LE(match_count_of(r.err[s], "VTR_NET_RESTORE "), 1u) << match_tail(r.err[s]);
}
