// Session start and its refusals, the scripted-input file, the capability
// record and the boot packet checks, the frame bridge's test pad.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "driver/netplay/netplay_internal.h"
#include "driver/session_text.h"
#include "machine/machine.h"
#include "net/session/link/knet_link.h"
#include "net/session/netplay.h"
#include "platform/digest.h"
#include "platform/plat.h"
#include "support/scratch.h"

namespace {

struct Session : testing::Test {
    temp_dir dir;
    std::string rom;
    void SetUp() override {
        // Variables from the caller's shell would otherwise steer the starts under test.
        for (const char *v : {"NES_NET_TEST_INPUT", "NES_NET_SRAM_SYNC", "NES_NET_CONNECT_TIMEOUT_MS"}) unsetenv(v);
        rom = dir / "rom.nes";
        put_file(rom, "NES\x1a not really a cartridge");
        nes_netplay_set_profile_players(0);
        nes_netplay_set_unqualified(0);
        nes_netplay_identity_set_exe(nullptr);
    }
    void TearDown() override {
        // Ends a session the test left running, also when an ASSERT returned early.
        nes_netplay_teardown();
        unsetenv("NES_NET_TEST_INPUT");
        nes_netplay_set_profile_players(0);
        nes_netplay_identity_set_exe(nullptr);
    }
    // Settings for a host on the loopback address. Port 0 takes any free port, so a start does not
    // collide with another one.
    static nes_netplay_settings host() {
        nes_netplay_settings s;
        nes_netplay_settings_default(&s);
        s.enabled = 1;
        strcpy(s.bind, "127.0.0.1:0");
        return s;
    }
};

TEST_F(Session, refusals_leave_their_word_and_code) {
    struct row {
        const char *what;
        // Lambdas without captures convert to this plain function pointer, so a row can state its
        // one change in place.
        void (*change)(nes_netplay_settings &);
        int code;
        const char *word;
    } const rows[] = {
        {"three seats", [](nes_netplay_settings &s) { s.seats = 3; }, -1, "seats_unsupported"},
        {"five seats", [](nes_netplay_settings &s) { s.seats = 5; }, -1, "seats_unsupported"},
        {"ICE", [](nes_netplay_settings &s) { s.transport = 1; }, -4, "ice_not_built"},
        {"spectator slot 1", [](nes_netplay_settings &s) { s.spectator = 1, s.spectator_slot = 1, s.relay = 1; }, -1,
         "spectator_slot"},
        {"spectator slot 256", [](nes_netplay_settings &s) { s.spectator = 1, s.spectator_slot = 256; }, -1,
         "spectator_slot"},
        {"spectator without relay", [](nes_netplay_settings &s) { s.spectator = 1, s.spectator_slot = 2; }, -5,
         "spectator_needs_relay"},
        {"short reference", [](nes_netplay_settings &s) { strcpy(s.session_config, "sha256:abc"); }, -6,
         "session_reference_invalid"},
        {"reference of another text",
         [](nes_netplay_settings &s) { nes_netplay_session_reference("nes-session/1\nx=1\n", s.session_config); }, -6,
         "session_reference_changed"},
        {"text the keys refuse", [](nes_netplay_settings &s) { strcpy(s.session_config, "nes-session/1\nvw=257\n"); },
         -6, "session_config_refused"},
        {"foreign text", [](nes_netplay_settings &s) { strcpy(s.session_config, "other/1\n"); }, -6,
         "session_config_refused"},
        {"bad address", [](nes_netplay_settings &s) { strcpy(s.bind, "nowhere"); }, -3, "transport_start"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts from fresh settings, so a change of one row does not reach the next.
        nes_netplay_settings s = host();
        r.change(s);
        EXPECT_EQ(nes_netplay_start(&s, rom.c_str()), r.code);
        EXPECT_STREQ(nes_netplay_end_reason(), r.word);
        EXPECT_FALSE(nes_netplay_active());
    }
    // The profile wants two players while the mask below seats one, slot 0, and the start is
    // refused for that.
    nes_netplay_set_profile_players(2);
    nes_netplay_settings s = host();
    s.occupied_mask = 1;
    EXPECT_EQ(nes_netplay_start(&s, rom.c_str()), -6);
    EXPECT_STREQ(nes_netplay_end_reason(), "profile_player_count");
    // Lifted again so that the starts below are not judged by the player count.
    nes_netplay_set_profile_players(0);
    EXPECT_EQ(nes_netplay_start(&s, (dir / "missing.nes").c_str()), -1);
    EXPECT_EQ(nes_netplay_start_session(nullptr), -1);
    // Disabled netplay is no refusal: the start returns 0 and leaves no session.
    s.enabled = 0;
    EXPECT_EQ(nes_netplay_start(&s, rom.c_str()), 0);
    EXPECT_FALSE(nes_netplay_active());
}

TEST_F(Session, a_start_clamps_the_record_and_builds_the_host_text) {
    nes_netplay_settings s = host();
    // One seat is raised to 2, a delay of 35 is cut to 20, and a prediction of 1 is raised to 2.
    s.seats = 1;
    s.delay = 35;
    s.prediction = 1;
    ASSERT_EQ(nes_netplay_start(&s, rom.c_str()), 0);
    EXPECT_TRUE(nes_netplay_active());
    EXPECT_EQ(nes_netplay_s.seats, 2);
    EXPECT_EQ(nes_netplay_s.delay, 20);
    EXPECT_EQ(nes_netplay_s.prediction, 2);
    EXPECT_EQ(nes_netplay_local_slot(), 0);
    EXPECT_EQ(strncmp(nes_netplay_s.session_text, "nes-session/1\n", 14), 0);
    EXPECT_NE(strstr(nes_netplay_s.session_text, "input=2:03ff:cycle-lle-c1\n"), nullptr);
    // With rollback on, the variable is set but empty; with rollback off, further down, it is "1".
    EXPECT_STREQ(getenv("NES_RB_LOCKSTEP"), "");
    nes_netplay_teardown();
    EXPECT_FALSE(nes_netplay_active());
    EXPECT_EQ(nes_netplay_local_slot(), -1);

    s.prediction = 40;
    s.rollback = 0;
    ASSERT_EQ(nes_netplay_start(&s, rom.c_str()), 0);
    // The upper end of the range: 40 is cut to 32.
    EXPECT_EQ(nes_netplay_s.prediction, 32);
    EXPECT_STREQ(getenv("NES_RB_LOCKSTEP"), "1");
    nes_netplay_teardown();
    // The environment outlives the test, and SetUp does not clear this variable.
    unsetenv("NES_RB_LOCKSTEP");

    // A guest only takes the reference of a full text; it applies nothing.
    nes_netplay_settings g = host();
    g.slot = 1;
    // A host is refused for this text because the keys do not take an odd width. The guest starts
    // with it, which shows that it did not apply it.
    strcpy(g.session_config, "nes-session/1\nvw=257\n");
    ASSERT_EQ(nes_netplay_start(&g, rom.c_str()), 0);
    // 50 characters of reference and the terminating zero.
    char reference[51];
    nes_netplay_session_reference(g.session_config, reference);
    EXPECT_STREQ(nes_netplay_s.expected_reference, reference);
    EXPECT_STREQ(nes_netplay_s.session_text, "");
}

// A seat aimed at a peer whose match does not start here says the match's
// goodbye to that peer: the other program took the same start and would wait
// out the connection's whole limit for it. The peer's link, here already on
// its port, reports the peer gone and answers, which ends the goodbye. A seat
// that plays through the relay sends nothing to its peer endpoint.
TEST_F(Session, a_seat_whose_start_fails_says_goodbye_to_its_peer) {
    // Reached by the replaced sleep through its user pointer. The link is null between rows, which
    // the sleep has to allow for.
    struct host_end {
        knet_link_session *link = nullptr;
    } host;
    knet_sock_clock c = {};
    // Stands in for sleeping: it waits on the peer's socket for that time and handles what
    // arrives. The peer so runs inside the waits of the code under test, with no second thread.
    c.sleep_us = [](void *u, uint64_t us) {
        knet_link_session *link = ((host_end *)u)->link;
        // Rounded up to a whole millisecond: 500 us waits up to 1 ms, where 0 would not wait.
        if (link && knet_sock_wait_readable(link->ep.sock, (int)(us / 1000) + 1) == 1) knet_link_pump(link);
    };
    c.user = &host;
    knet_sock_set_clock(&c);
    // Puts the clock back even when an ASSERT returns early. The clock and its user data are
    // locals, so it must not stay installed past this test.
    struct clock_back {
        ~clock_back() { knet_sock_set_clock(nullptr); }
    } restore;
    struct row {
        const char *what;
        void (*change)(nes_netplay_settings &);
        bool missing_rom;
        bool goodbye;
    } const rows[] = {
        {"scripted input missing", [](nes_netplay_settings &) { setenv("NES_NET_TEST_INPUT", "/nonexistent", 1); },
         false, true},
        {"three seats", [](nes_netplay_settings &s) { s.seats = 3; }, false, true},
        {"no cartridge", [](nes_netplay_settings &) {}, true, true},
        {"through the relay", [](nes_netplay_settings &s) { s.seats = 3, s.relay = 1; }, false, false},
    };
    uint32_t session = 7000;
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        knet_link_config lc = {};
        lc.seats = 2;
        lc.magic = KNET_MAGIC;
        // A new session id for each row, 7001 and up, keeps late packets of one row from counting
        // in the next.
        lc.session_id = ++session;
        lc.delay = 2;
        knet_link_callbacks cb = {};
        cb.fill_row = [](uint32_t, knet_input_sample *, void *) {};
        cb.hook = [](void *) {};
        host.link = knet_link_create(&lc, &cb);
        ASSERT_NE(host.link, nullptr);
        // The peer's link has to hold its port first; the port the system gave it is read back
        // below and becomes the guest's peer address.
        ASSERT_EQ(knet_link_start(host.link, "127.0.0.1:0", nullptr), 0);
        knet_sock_addr a = {};
        knet_sock_local_addr(host.link->ep.sock, &a);
        nes_netplay_settings g = Session::host();
        // The seat under test is slot 1, so its goodbye shows as bit 1 in the peer's mask.
        g.slot = 1;
        g.session_id = (int32_t)session;
        knet_sock_addr_format(&a, g.peer, sizeof g.peer);
        // Comes last, so that a row can override the seats or the relay, or set the environment,
        // right before the start.
        r.change(g);
        testing::internal::CaptureStderr();
        EXPECT_NE(nes_netplay_start(&g, r.missing_rom ? (dir / "missing.nes").c_str() : rom.c_str()), 0);
        // Sees the goodbye through to its end while stderr is still captured, as its closing line
        // is checked below.
        knet_farewell_wait();
        std::string err = testing::internal::GetCapturedStderr();
        unsetenv("NES_NET_TEST_INPUT");
        // One more wait and pump take in what is still queued. For the relay row this gives a
        // stray goodbye time to show up.
        knet_sock_wait_readable(host.link->ep.sock, 50);
        knet_link_pump(host.link);
        EXPECT_EQ(knet_link_peer_lost(host.link, 0), r.goodbye ? 1 : 0);
        // Bit 1 stands for slot 1, hence 2. Nothing is set when the seat plays through the relay.
        EXPECT_EQ(host.link->bye_mask, r.goodbye ? 2u : 0u);
        EXPECT_EQ(err.find("goodbye said to " + std::string(g.peer) + " (heard after") != std::string::npos, r.goodbye)
            << err;
        knet_link_free(host.link);
        // Cleared after the free, because the replaced sleep would otherwise use the dead link.
        host.link = nullptr;
    }
}

// A seat that leaves before its match began, having never heard its peer,
// may have said its goodbye before the peer's link held its port (both
// programs on their way into the match): it says it again until that link,
// which takes the port only now, hears it. After the connection's whole limit
// passed in silence it does not.
TEST_F(Session, a_seat_that_leaves_before_it_heard_its_peer_says_goodbye_until_heard) {
    // The peer that is not there yet: the address and session id it will use, and its link once a
    // sleep has created it.
    struct late_host {
        std::string bind;
        knet_link_session *link = nullptr;
        uint32_t session = 0;
    } host;
    knet_sock_clock c = {};
    // The peer's program reaches its match while this one waits.
    c.sleep_us = [](void *u, uint64_t us) {
        late_host &h = *(late_host *)u;
        // The first sleep brings the peer up on its port and later ones let it read, so a goodbye
        // sent before that sleep finds nobody.
        if (!h.link) {
            knet_link_config lc = {};
            lc.seats = 2;
            lc.magic = KNET_MAGIC;
            lc.session_id = h.session;
            lc.delay = 2;
            knet_link_callbacks cb = {};
            cb.fill_row = [](uint32_t, knet_input_sample *, void *) {};
            cb.hook = [](void *) {};
            h.link = knet_link_create(&lc, &cb);
            // A link that could not take its port is dropped and the pointer emptied, so the next
            // sleep tries again.
            if (h.link && knet_link_start(h.link, h.bind.c_str(), nullptr) != 0)
                knet_link_free(std::exchange(h.link, nullptr));
        } else if (knet_sock_wait_readable(h.link->ep.sock, (int)(us / 1000) + 1) == 1) {
            knet_link_pump(h.link);
        }
    };
    c.user = &host;
    knet_sock_set_clock(&c);
    struct clock_back {
        ~clock_back() { knet_sock_set_clock(nullptr); }
    } restore;
    for (const char *reason : {"left_before_boot", "connect_timeout"}) {
        SCOPED_TRACE(reason);
        // A connect timeout means the whole limit already passed in silence, so no goodbye is
        // expected for it.
        const bool goodbye = strcmp(reason, "connect_timeout") != 0;
        // Binding a throwaway socket to port 0 is how the test learns a free port number before
        // the peer holds it.
        knet_socket probe = knet_sock_open_udp();
        knet_sock_addr a = knet_sock_addr_ipv4(0x7F000001, 0);
        ASSERT_EQ(knet_sock_bind(probe, &a), 0);
        knet_sock_local_addr(probe, &a);
        knet_sock_close(&probe);  // nobody holds that port now
        nes_netplay_settings g = Session::host();
        g.slot = 1;
        g.session_id = goodbye ? 9001 : 9002;
        knet_sock_addr_format(&a, g.peer, sizeof g.peer);
        // Set before the start, since any sleep from then on may create the peer.
        host.bind = g.peer;
        host.session = (uint32_t)g.session_id;
        ASSERT_EQ(nes_netplay_start(&g, rom.c_str()), 0);
        // Set ahead of the teardown, which has to see the reason to decide whether to repeat the
        // goodbye.
        nes_netplay_set_reason(reason);
        testing::internal::CaptureStderr();
        nes_netplay_teardown();
        knet_farewell_wait();
        std::string err = testing::internal::GetCapturedStderr();
        // Only the replaced sleep creates the link, so a null link after the timeout also proves
        // that nothing slept.
        EXPECT_EQ(host.link != nullptr, goodbye);
        if (host.link) {
            EXPECT_EQ(knet_link_peer_lost(host.link, 0), 1);
            EXPECT_EQ(host.link->bye_mask, 2u);
            // Empties the pointer for the next round, whose first sleep must build a new link.
            knet_link_free(std::exchange(host.link, nullptr));
        }
        EXPECT_EQ(err.find("goodbye said to " + std::string(g.peer) + " (heard after") != std::string::npos, goodbye)
            << err;
    }
}

// A seat whose match port another program holds refuses its start at once;
// its goodbye to a peer that never answers goes on from the frames' pump for
// its two seconds, not in the start, and the teardown that follows does not
// say it a second time. Ending a match whose silent peer was never heard does
// not wait for its goodbye either.
TEST_F(Session, goodbyes_to_a_silent_peer_do_not_hold_the_frames) {
    // Two sockets stay open throughout: one occupies the port the refused start asks for, the
    // other is a peer that receives but never answers.
    knet_socket held = knet_sock_open_udp(), silent = knet_sock_open_udp();
    knet_sock_addr a = knet_sock_addr_ipv4(0x7F000001, 0), p = a;
    ASSERT_EQ(knet_sock_bind(held, &a), 0);
    ASSERT_EQ(knet_sock_bind(silent, &p), 0);
    // Both were bound to port 0, so the real ports are known only after the bind.
    knet_sock_local_addr(held, &a);
    knet_sock_local_addr(silent, &p);
    // Holds pointers to the sockets and closes both on any way out of the test, including a failed
    // ASSERT.
    struct closing {
        knet_socket *s[2];
        ~closing() {
            for (knet_socket *x : s) knet_sock_close(x);
        }
    } close_both{{&held, &silent}};
    auto ms_since = [](uint64_t ns) { return (plat_monotonic_ns() - ns) / 1000000; };
    // The refused start goes first, with session id 8101, and the ended match follows with 8100.
    for (int refused = 1; refused >= 0; refused--) {
        SCOPED_TRACE(refused ? "a refused start" : "an ended match");
        nes_netplay_settings g = Session::host();
        g.slot = 1;
        g.session_id = 8100 + refused;
        // Just the refused round asks for the occupied port. The other keeps port 0 and starts
        // normally.
        if (refused) knet_sock_addr_format(&a, g.bind, sizeof g.bind);
        knet_sock_addr_format(&p, g.peer, sizeof g.peer);
        testing::internal::CaptureStderr();
        uint64_t t0 = plat_monotonic_ns();
        EXPECT_EQ(nes_netplay_start(&g, rom.c_str()), refused ? -3 : 0);
        if (refused) {
            EXPECT_LT(ms_since(t0), 500u) << "the start waited for its goodbye";
        }
        // The teardown is timed on its own, so a slow start cannot hide a slow teardown or be
        // blamed on it.
        t0 = plat_monotonic_ns();
        nes_netplay_set_reason("left_before_boot");
        nes_netplay_teardown();
        EXPECT_LT(ms_since(t0), 500u) << "the teardown waited for a goodbye";
        // The goodbye is still under way after the teardown, which shows it was handed on and not
        // dropped.
        EXPECT_TRUE(knet_farewell_busy());
        // The frames that follow say it, each pump at once.
        t0 = plat_monotonic_ns();
        uint64_t longest_pump = 0;
        // The 5 seconds bound the loop, so a goodbye that does not end fails the test and does not
        // hang it.
        while (knet_farewell_busy() && ms_since(t0) < 5000) {
            const uint64_t p0 = plat_monotonic_ns();
            knet_farewell_pump((uint32_t)knet_sock_now_ms());
            longest_pump = std::max(longest_pump, ms_since(p0));
            // About one frame at 60 per second, the pace at which a running program would pump.
            plat_sleep_ns(16000000);
        }
        EXPECT_FALSE(knet_farewell_busy());
        EXPECT_LT(longest_pump, 100u) << "a pump waited for the goodbye";
        std::string err = testing::internal::GetCapturedStderr();
        const std::string line = "goodbye said to " + std::string(g.peer) + " (unanswered after";
        size_t at = err.find(line);
        ASSERT_NE(at, std::string::npos) << err;
        // atoi skips the space after the searched text and reads the milliseconds; the goodbye
        // must have been tried for the full two seconds.
        EXPECT_GE(atoi(err.c_str() + at + line.size()), 2000) << err;
        // For the refused round this covers both the start and the teardown, which share one
        // goodbye.
        EXPECT_EQ(err.find("goodbye said to", at + 1), std::string::npos) << "said twice:\n" << err;
    }
}

// A line is a decimal tick, a pad byte in hex and extra bits from 0 to 3. Ticks must rise from
// line to line; comments, blank lines and CRLF endings are taken.
TEST_F(Session, scripted_input_lines) {
    struct row {
        const char *text;
        bool ok;
    } const rows[] = {
        {"120 1f 3\n", true},
        {"120 1f 4\n", false},
        {"120 1f 3 x\n", false},
        {"120 100 0\n", false},
        {"# comment\n\n120 1f 3\r\n", true},
        {"120 1f 3\n120 1f 3\n", false},
        {"121 0 0\n120 0 0\n", false},
        {"x 1 1\n", false},
        {"120 1f\n", false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        put_file(dir / "input.txt", r.text);
        // The file is read during the start, so a bad line shows as a refused start.
        setenv("NES_NET_TEST_INPUT", (dir / "input.txt").c_str(), 1);
        nes_netplay_settings s = host();
        int code = nes_netplay_start(&s, rom.c_str());
        EXPECT_EQ(code, r.ok ? 0 : -1);
        if (!r.ok) {
            EXPECT_STREQ(nes_netplay_end_reason(), "test_input_invalid");
        }
        nes_netplay_teardown();
    }
    put_file(dir / "input.txt", "10 01 0\n20 ff 3\n");
    setenv("NES_NET_TEST_INPUT", (dir / "input.txt").c_str(), 1);
    nes_netplay_settings s = host();
    ASSERT_EQ(nes_netplay_start(&s, rom.c_str()), 0);
    // Before the first line the row is 0. A line then holds until the next one: tick 19 still has
    // the pad of tick 10.
    EXPECT_EQ(nes_netplay_test_input_row(9), 0);
    EXPECT_EQ(nes_netplay_test_input_row(10), 1);
    EXPECT_EQ(nes_netplay_test_input_row(19), 1);
    // The last line holds on without end: pad 0xFF, with extra bits 3 above it, makes 0x3FF.
    EXPECT_EQ(nes_netplay_test_input_row(500), 0x3FF);
    setenv("NES_NET_TEST_INPUT", (dir / "missing.txt").c_str(), 1);
    // A file that cannot be opened ends in the same word as one with a bad line.
    EXPECT_EQ(nes_netplay_start(&s, rom.c_str()), -1);
    EXPECT_STREQ(nes_netplay_end_reason(), "test_input_invalid");
}

TEST(Bridge, the_test_pad_follows_its_schedule) {
    for (uint32_t t = 0; t < 90; t++) EXPECT_EQ(nes_netplay_test_pad(0, 90, t), 0) << t;
    // A press of six ticks, 90 to 95, begins at the start tick; then the pad is released until 60
    // ticks after the start.
    for (uint32_t t = 90; t < 96; t++) EXPECT_EQ(nes_netplay_test_pad(0, 90, t), 16) << t;
    for (uint32_t t = 96; t < 150; t++) EXPECT_EQ(nes_netplay_test_pad(0, 90, t), 0) << t;
    EXPECT_EQ(nes_netplay_test_pad(0, 90, 150), 193);
    EXPECT_EQ(nes_netplay_test_pad(3, 10, 5), 0);
    int differ = 0;
    // Counts the ticks at which two different first arguments give different pads; more than 100
    // of 1000 must differ.
    for (uint32_t t = 0; t < 1000; t++) differ += nes_netplay_test_pad(3, 0, t) != nes_netplay_test_pad(7, 0, t);
    EXPECT_GT(differ, 100);
}

// ---- Capability records and boot packets -------------------------------------------

struct Boot : Session {
    // The running host's own capability record, the base for the records and packets the tests
    // spoil.
    std::vector<uint8_t> caps;
    void SetUp() override {
        // This SetUp hides the base one, which has to run first because it writes the cartridge
        // the start needs. The inherited TearDown ends the session.
        Session::SetUp();
        nes_netplay_settings s = host();
        ASSERT_EQ(nes_netplay_start(&s, rom.c_str()), 0);
        caps.resize(96);
        nes_netplay_fill_capabilities(caps.data());
    }
    // A packet as the host builds it, for this session's text.
    std::vector<uint8_t> packet(const std::string &text, size_t sram = 0) {
        // The header takes 448 bytes, then come the text, its terminating zero and `sram` bytes of
        // save memory. Bytes not written below stay 0.
        std::vector<uint8_t> p(448 + text.size() + 1 + sram);
        memcpy(p.data(), "NESBOOT2", 8);
        put(p, 8, 2);
        put(p, 12, 2);
        put(p, 16, 3);
        put(p, 20, 1);
        // Counts the terminating zero, unlike the digest, which covers the text alone.
        put(p, 24, (uint32_t)text.size() + 1);
        put(p, 28, (uint32_t)sram);
        sha256_digest((const uint8_t *)text.data(), text.size(), p.data() + 32);
        // Both seats carry the same record, the host's at 64 and the guest's at 160, since the two
        // must run the same build and ROM.
        memcpy(p.data() + 64, caps.data(), 96);
        memcpy(p.data() + 160, caps.data(), 96);
        memcpy(p.data() + 448, text.data(), text.size());
        return p;
    }
    // Static so that the captureless lambdas of the test rows can call it. It writes the low byte
    // first: 8192 becomes 00 20 00 00.
    static void put(std::vector<uint8_t> &p, size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) p[at + i] = (uint8_t)(v >> (8 * i));
    }
};

TEST_F(Boot, capability_records_must_name_the_same_build_and_rom) {
    EXPECT_TRUE(nes_netplay_check_capabilities(caps.data(), 96));
    EXPECT_FALSE(nes_netplay_check_capabilities(caps.data(), 95));
    struct row {
        const char *what;
        size_t at;
        uint8_t value;
    } const rows[] = {
        {"magic", 0, 'X'}, {"exact build", 24, 0}, {"profile", 20, 4}, {"build digest", 40, 0x55},
        {"rom digest", 90, 0x55},
    };
    for (const row &r : rows) {
        std::vector<uint8_t> c = caps;
        // A nonzero value is XORed in, so the byte changes whatever it held. A value of 0 XORs the
        // byte with itself and clears it.
        c[r.at] ^= r.value ? r.value : c[r.at] ^ 0;
        if (r.at == 24) c[24] = 0;
        // The profile must be exactly 4, not the old value with a bit flipped.
        if (r.at == 20) c[20] = 4;
        EXPECT_FALSE(nes_netplay_check_capabilities(c.data(), 96)) << r.what;
    }
    // Informative fields are not compared.
    std::vector<uint8_t> c = caps;
    // The bytes at 12, 28 and 8 may differ between two programs that can still play together.
    c[12] ^= 0xFF, c[28] = 99, c[8] = 7;
    EXPECT_TRUE(nes_netplay_check_capabilities(c.data(), 96));
}

TEST_F(Boot, boot_packets_are_checked_field_by_field) {
    std::string text = nes_netplay_s.session_text;
    std::vector<uint8_t> good = packet(text);
    EXPECT_TRUE(nes_netplay_check_boot_packet(good.data(), good.size()));
    struct row {
        const char *what;
        // Spoils a copy of the good packet. Byte 40 lies in the text digest at 32, byte 450 is the
        // third character of the text, and 160 + 70 falls in the guest's ROM digest.
        void (*spoil)(std::vector<uint8_t> &);
    } const rows[] = {
        {"magic", [](std::vector<uint8_t> &p) { p[3] = 'X'; }},
        {"version", [](std::vector<uint8_t> &p) { put(p, 8, 3); }},
        {"seats", [](std::vector<uint8_t> &p) { put(p, 12, 3); }},
        {"seat mask", [](std::vector<uint8_t> &p) { put(p, 16, 1); }},
        {"profile", [](std::vector<uint8_t> &p) { put(p, 20, 4); }},
        {"config length 1", [](std::vector<uint8_t> &p) { put(p, 24, 1); }},
        {"config length 513", [](std::vector<uint8_t> &p) { put(p, 24, 513); }},
        {"one byte more", [](std::vector<uint8_t> &p) { p.push_back(0); }},
        {"one byte less", [](std::vector<uint8_t> &p) { p.pop_back(); }},
        {"digest", [](std::vector<uint8_t> &p) { p[40] ^= 1; }},
        {"zero inside the text", [](std::vector<uint8_t> &p) { p[450] = 0; }},
        {"guest record", [](std::vector<uint8_t> &p) { p[160 + 70] ^= 1; }},
        {"sram without room", [](std::vector<uint8_t> &p) { put(p, 28, 4); }},
        {"header only", [](std::vector<uint8_t> &p) { p.resize(447); }},
    };
    for (const row &r : rows) {
        std::vector<uint8_t> p = good;
        r.spoil(p);
        EXPECT_FALSE(nes_netplay_check_boot_packet(p.data(), p.size())) << r.what;
    }
    // A text that the keys write back otherwise is refused although its
    // SHA-256 holds.
    std::string reordered = "nes-session/1\n";
    // 14 is the length of the "nes-session/1" line with its newline, which must stay in front.
    std::string rest = text.substr(14);
    size_t cut = rest.find('\n');
    // Moves the first key line to the end: "a=1", "b=2" becomes "b=2", "a=1".
    reordered += rest.substr(cut + 1) + rest.substr(0, cut + 1);
    // With a single key line the swap changes nothing, and the packet would rightly be accepted.
    if (reordered != text) {
        std::vector<uint8_t> p = packet(reordered);
        EXPECT_FALSE(nes_netplay_check_boot_packet(p.data(), p.size()));
    }
    // Save memory must match the cartridge's regions.
    std::vector<uint8_t> p = packet(text, 8);
    // The save memory begins right after the text's zero. Its first four bytes now give a size of
    // 8192, which this cartridge does not have.
    put(p, 448 + text.size() + 1, 8192);
    EXPECT_FALSE(nes_netplay_check_boot_packet(p.data(), p.size()));
    p = packet(text, 8);
    // The same 8 bytes left at zero are accepted, so the refusal above comes from the size and not
    // from the block's presence.
    EXPECT_TRUE(nes_netplay_check_boot_packet(p.data(), p.size()));
}

TEST_F(Boot, an_unhashed_build_is_unqualified) {
    // Points the build's identity at a file that does not exist, so it cannot be hashed; TearDown
    // sets it back.
    nes_netplay_identity_set_exe((dir / "missing").c_str());
    EXPECT_EQ(nes_netplay_bootstrap(), -1);
    EXPECT_STREQ(nes_netplay_end_reason(), "host_capability_unqualified");
}

}  // namespace
