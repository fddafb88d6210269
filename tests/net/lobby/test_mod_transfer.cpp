// The mod transfer between a room's host and a guest, against the test lobby
// server (a scripted player plays the other side) and over an ICE agent the
// test plays: this program's own agent cannot connect.
#include "net/lobby/mod_transfer.h"

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "lobby_online.h"

namespace {

// An agent that connects at once over a path the test chooses, keeps what it
// is asked to send and hands out what the test queues.
struct fake_agent {
    static inline bool create_ok = true;
    // What selected_path reports. "relay" brings the relay size cap into play, so a test sets it
    // before the request it should affect.
    static inline std::string path = "host";
    // One element for each send call, so a test can tell the header message from the package that
    // follows it.
    static inline std::vector<std::vector<uint8_t>> sent;
    static inline std::deque<std::vector<uint8_t>> inbox;
    static inline std::vector<std::string> remote;
    static inline knet_ice_config config;
    static inline knet_ice_agent *const handle = (knet_ice_agent *)0x1;

    // The signal callback is ignored, so this agent never produces negotiation messages of its
    // own; remote records only those that come in.
    static int create(knet_ice_agent **out, const knet_ice_config *c, knet_ice_signal_fn, void *) {
        *out = create_ok ? handle : nullptr;
        config = *c;
        return create_ok ? 0 : -1;
    }
    static void destroy(knet_ice_agent **a) { *a = nullptr; }
    static void poll(knet_ice_agent *) {}
    static int state(knet_ice_agent *) { return 3; }
    static bool failed(knet_ice_agent *, char *, size_t) { return false; }
    static int progress(knet_ice_agent *) { return -1; }
    // Hands out one queued message for each call, oldest first, in a malloc'd buffer that is the
    // caller's from then on. An empty message still gets one byte, so its pointer is not null.
    static bool receive(knet_ice_agent *, uint8_t **data, uint64_t *length) {
        if (inbox.empty()) return false;
        std::vector<uint8_t> &m = inbox.front();
        *data = (uint8_t *)malloc(m.size() ? m.size() : 1);
        memcpy(*data, m.data(), m.size());
        *length = m.size();
        // m refers to the front element, so it may be popped only after its bytes and size were
        // copied out.
        inbox.pop_front();
        return true;
    }
    // Takes ownership of the buffer: the bytes are copied into sent, then the buffer is freed, so
    // the caller must not touch it again.
    static int send(knet_ice_agent *, uint8_t *buffer, uint64_t length) {
        sent.emplace_back(buffer, buffer + length);
        free(buffer);
        return 0;
    }
    static bool send_done(knet_ice_agent *) { return true; }
    static void selected_path(knet_ice_agent *, char *out, size_t size) { snprintf(out, size, "%s", path.c_str()); }
    static void add_remote(knet_ice_agent *, const knet_ice_signal *s) {
        remote.push_back(std::to_string(s->kind) + ":" + s->text);
    }
    // Filled by position, so the order must follow the members of knet_ice_ops. Static storage
    // keeps the address given to knet_ice_set_ops valid for the whole run.
    static constexpr knet_ice_ops ops = {create, destroy, poll, state, failed, progress,
                                         receive, send, send_done, selected_path, add_remote};
    // The members are static and outlive a test; without this a "relay" path or unread messages
    // would carry over into the next one.
    static void reset() {
        create_ok = true;
        path = "host";
        sent.clear();
        inbox.clear();
        remote.clear();
    }
};

// Copies the text without a terminating zero, so "PKG!" is 4 bytes, as the header's "len":4 says.
std::vector<uint8_t> bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The mod runtime's side: exports a package of a set size, installs and
// remembers what it was given.
struct fake_runtime {
    static inline uint64_t export_size = 100;
    static inline int released = 0;
    static inline std::string installed_sha;
    static inline uint64_t installed_length = 0;
    // Ignores the id and version asked for and gives a zero-filled package of export_size bytes,
    // which goes back through release.
    static int export_fn(const char *id, const char *version, uint8_t **package, uint64_t *length, char *sha,
                         size_t sha_size, char *, size_t, void *) {
        *package = (uint8_t *)calloc(export_size ? export_size : 1, 1);
        *length = export_size;
        // Pads 7 with zeros to 64 characters, the length of a SHA-256 digest in hex; the host test
        // expects exactly this text in the header.
        snprintf(sha, sha_size, "%064d", 7);
        (void)id;
        (void)version;
        return 1;
    }
    static void release(uint8_t *p) {
        released++;
        free(p);
    }
    // Keeps only the digest and length, and reports the package as pkg version 2 whatever its
    // bytes hold.
    static int install(const uint8_t *, uint64_t length, const char *sha, char *id, size_t id_size, char *version,
                       size_t version_size, char *, size_t, void *) {
        installed_sha = sha;
        installed_length = length;
        snprintf(id, id_size, "pkg");
        snprintf(version, version_size, "2");
        return 1;
    }
};

class ModTransfer : public LobbyOnline {
  protected:
    void SetUp() override {
        LobbyOnline::SetUp();
        fake_agent::reset();
        fake_runtime::released = 0;
        // The guest test waits for this to become 4, so a value left from an earlier transfer
        // could end that wait too soon.
        fake_runtime::installed_length = 0;
        knet_lobby_set_mod_transfer_hooks(fake_runtime::export_fn, fake_runtime::release, fake_runtime::install,
                                          nullptr);
        go_online();
    }
    // The fake agent and the hooks are global to the program, so they are taken out here before
    // the next test, which may rely on the program's own agent.
    void TearDown() override {
        knet_ice_set_ops(nullptr);
        knet_lobby_set_mod_transfer_hooks(nullptr, nullptr, nullptr, nullptr);
        LobbyOnline::TearDown();
    }
    // This client joins the scripted host "bob"'s room.
    void join_bob() {
        std::string lobby = server.cmd("bot_host bob");
        ASSERT_EQ(knet_lobby_join(lobby.c_str(), "", "0.0.0.0:7802"), 0);
        // Being in the room is not enough: a request is addressed to the host, so the host's
        // player id must be known too.
        ASSERT_TRUE(pump_until([] { return knet_lobby_in_lobby() == 1 && knet_lobby_host_player_id()[0]; }));
    }
    // This client hosts a room whose plan holds pkg@2, which "ann" joins.
    std::string host_with_plan() {
        // Returns this client's player id, which the scripted guest needs as the target of its
        // signals. The checks are EXPECT because gtest's ASSERT macros need a function that
        // returns void.
        kest_netplay_match_caps caps{};
        caps.valid = 1;
        caps.input_delay = 2;
        caps.mod_count = 1;
        strcpy(caps.mods[0].id, "pkg");
        strcpy(caps.mods[0].version, "2");
        EXPECT_EQ(knet_lobby_create("Den", "Voltan Rising", "dev", "", "0.0.0.0:7777", &caps, 2), 0);
        EXPECT_TRUE(pump_until([] { return knet_lobby_in_lobby() == 1; }));
        const char *lobby = knet_lobby_live_launch_info()->lobby_id;
        server.cmd(std::string("bot_join ann ") + lobby + " pkg");
        EXPECT_TRUE(pump_until([] { return knet_lobby_member_count() == 2; }));
        return knet_lobby_player_id();
    }
    std::string signals_of(const char *bot) { return server.cmd(std::string("bot_signals ") + bot); }
};

}  // namespace

TEST_F(ModTransfer, this_program_s_agent_cannot_open_a_link_so_every_request_fails) {
    join_bob();
    // No agent ops are set in this test, so the request runs into the program's own agent and
    // fails at once with -1; a request made while another is under way gets -2 instead.
    EXPECT_EQ(knet_lobby_request_mod("pkg", "2"), -1);
    char error[256];
    ASSERT_EQ(knet_lobby_xfer_error(error, sizeof error), 1);
    EXPECT_STREQ(error, "could not open a direct connection");
    EXPECT_EQ(knet_lobby_xfer_status(), -2);
    EXPECT_EQ(knet_lobby_xfer_active(), 0);
}

TEST_F(ModTransfer, a_guest_asks_once_at_a_time_and_reads_the_header_before_the_package) {
    knet_ice_set_ops(&fake_agent::ops);
    join_bob();
    ASSERT_EQ(knet_lobby_request_mod("pkg", "2"), 0);
    EXPECT_EQ(knet_lobby_request_mod("other", "1"), -2);
    EXPECT_STREQ(knet_lobby_xfer_name(), "pkg");
    EXPECT_TRUE(pump_until([&] { return signals_of("bob").find("\"pkg@2\"") != std::string::npos; }));

    // Negotiation messages go to the agent; kinds 2 and 4 come as 121 and 123.
    std::string host = knet_lobby_host_player_id();
    server.cmd("bot_signal bob - 121 0 cand-a");
    server.cmd("bot_signal bob - 124 1 cand-b");
    ASSERT_TRUE(pump_until([] { return fake_agent::remote.size() == 2; }));
    EXPECT_EQ(fake_agent::remote[0], "2:cand-a");
    EXPECT_EQ(fake_agent::remote[1], "4:cand-b");

    fake_agent::inbox.push_back(bytes(R"({"id":"pkg","ver":"2","len":4,"sha256":"abc"})"));
    fake_agent::inbox.push_back(bytes("PKG!"));
    // The digest reaches the install hook as the header wrote it, and the length is that of the
    // second message.
    ASSERT_TRUE(pump_until([] { return fake_runtime::installed_length == 4; }));
    EXPECT_EQ(fake_runtime::installed_sha, "abc");
    EXPECT_EQ(knet_lobby_xfer_active(), 0);

    // A header that names no digest ends the transfer.
    ASSERT_EQ(knet_lobby_request_mod("pkg", "2"), 0);
    fake_agent::inbox.push_back(bytes(R"({"id":"pkg","ver":"2","len":4})"));
    ASSERT_TRUE(pump_until([] { return knet_lobby_xfer_active() == 0; }));
    char error[256];
    ASSERT_EQ(knet_lobby_xfer_error(error, sizeof error), 1);
    EXPECT_STREQ(error, "the host described the mod in a way we cannot read");

    // Over a relayed path the header alone refuses a package past 5 MiB.
    fake_agent::path = "relay";
    // The size is 5 * 1024 * 1024 + 1, one byte past the cap, and no package is queued behind the
    // header: the refusal must come from the header alone.
    ASSERT_EQ(knet_lobby_request_mod("pkg", "2"), 0);
    fake_agent::inbox.push_back(bytes(R"({"id":"pkg","ver":"2","len":5242881,"sha256":"abc"})"));
    ASSERT_TRUE(pump_until([] { return knet_lobby_xfer_active() == 0; }));
    ASSERT_EQ(knet_lobby_xfer_error(error, sizeof error), 1);
    // rfind from position 0 matches only at the start, so this is a prefix test. 5242881 bytes
    // still round to "5.0 MB".
    EXPECT_EQ(std::string(error).rfind("pkg is 5.0 MB. This connection could not find a direct route", 0), 0u)
        << error;
}

TEST_F(ModTransfer, a_host_relays_five_mib_and_refuses_one_byte_more) {
    knet_ice_set_ops(&fake_agent::ops);
    std::string me = host_with_plan();
    fake_agent::path = "relay";
    struct {
        uint64_t size;
        bool sent;
    } const cases[] = {{KNET_MOD_RELAY_CAP, true}, {KNET_MOD_RELAY_CAP + 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        fake_agent::sent.clear();
        signals_of("ann");
        fake_runtime::export_size = c.size;
        // The guest asks for version 1 while the plan holds version 2; the header checked below
        // says "2", so the host offers the version it has.
        server.cmd("bot_signal ann " + me + " 110 0 pkg@1");
        // No transfer is active before the signal arrives either, so the released count is what
        // shows that the request was handled. It is zeroed again below, or the second case would
        // pass this wait at once.
        ASSERT_TRUE(pump_until([&] { return knet_lobby_xfer_active() == 0 && fake_runtime::released > 0; }));
        fake_runtime::released = 0;
        if (c.sent) {
            ASSERT_EQ(fake_agent::sent.size(), 2u);
            std::string header(fake_agent::sent[0].begin(), fake_agent::sent[0].end());
            EXPECT_EQ(header, "{\"id\":\"pkg\",\"ver\":\"2\",\"len\":5242880,\"sha256\":\"" + std::string(63, '0') +
                                  "7\"}");
            EXPECT_EQ(fake_agent::sent[1].size(), c.size);
        } else {
            // The package was exported and released, yet nothing went to the agent; the refusal
            // travels as a lobby signal instead.
            EXPECT_TRUE(fake_agent::sent.empty());
            std::string seen;
            ASSERT_TRUE(pump_until([&] {
                seen += signals_of("ann");
                return seen.find("\"type\": 111") != std::string::npos || seen.find("\"type\":111") != std::string::npos;
            })) << seen;
            EXPECT_NE(seen.find("which is capped at 5 MB"), std::string::npos) << seen;
        }
        // The host's status is the same after a package it sent and one it refused.
        EXPECT_EQ(knet_lobby_xfer_status(), -1);
    }
}

TEST_F(ModTransfer, a_host_answers_only_requests_it_can_read_and_serve) {
    knet_ice_set_ops(&fake_agent::ops);
    std::string me = host_with_plan();
    // No "@": nothing at all comes back.
    server.cmd("bot_signal ann " + me + " 110 0 pkg");
    // Not in the plan: a refusal.
    server.cmd("bot_signal ann " + me + " 110 0 nope@1");
    std::string seen;
    // The unreadable request was sent first, so an answer to it should already be in seen when the
    // refusal of the second one shows up.
    ASSERT_TRUE(pump_until([&] {
        seen += signals_of("ann");
        return seen.find("not part of this lobby") != std::string::npos;
    }));
    EXPECT_EQ(seen.find("\"pkg\""), std::string::npos);
    // Counted by the signal's type field: the player ids are random and may
    // hold "111" themselves.
    size_t refusals = 0;
    // The JSON may or may not have a space after the colon. One signal matches only one of the two
    // spellings, so none is counted twice.
    for (const char *type : {"\"type\": 111", "\"type\":111"})
        for (size_t at = seen.find(type); at != std::string::npos; at = seen.find(type, at + 1)) refusals++;
    EXPECT_EQ(refusals, 1u) << seen;
    EXPECT_EQ(knet_lobby_xfer_active(), 0);
}
