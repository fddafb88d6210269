// The QA command server without a window: framing, dispatch, the field scan
// and the replies against a table of test commands with the replies kept in
// memory; then the sockets over real loopback connections, polled by hand;
// then a seeded mutation loop over all of it.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <utility>
#include <vector>

#include "driver/cheat.h"
#include "fuzz_rng.h"
#include "machine/machine.h"
#include "platform/knet_sock.h"
#include "qa_fuzz.h"
#include "window_process.h"
#include "window/qa_server.h"
#include "window/window_internal.h"

namespace {

// The bytes the server has sent since the last take(). The sink only appends, so a test that
// leaves a reply here sees it joined to the next one it compares.
std::string replies;
// The request lines that reached echo or fail, in order. A request refused before dispatch adds
// nothing, so the size tells whether a command ran.
std::vector<std::string> calls;

void sink(const char *bytes, size_t length, void *) { replies.append(bytes, length); }

// Records the call before it formats the count, so the first reply says n is 1. Calls of fail are
// in the same list and count too.
void echo(int id, const char *line) {
    calls.push_back(line);
    char fields[64];
    snprintf(fields, sizeof fields, "\"n\":%zu", calls.size());
    cyc_qa_reply_ok(id, fields);
}

// Sends its own request line back as the error text, which lets a test choose by its request what
// the error reply must escape and cut.
void fail(int id, const char *line) {
    calls.push_back(line);
    cyc_qa_reply_error(id, line);
}

// The text is built on the first call and kept, so many calls cost no rebuilding. It leaves calls
// alone, so it does not change the n of a later echo.
void big(int id, const char *) {
    static std::string fields = "\"blob\":\"" + std::string(200000, 'x') + "\"";
    cyc_qa_reply_ok(id, fields.c_str());
}

// Puts the sink in the place of a connected client: feed() stands for bytes arriving and take()
// for bytes sent back. The table and both lists outlive a test, so each SetUp starts them afresh.
struct server_fixture : ::testing::Test {
    void SetUp() override {
        replies.clear();
        calls.clear();
        cyc_qa_reset_table();
        cyc_qa_register_command("echo", "says how many calls came", echo);
        cyc_qa_register_command("fail", nullptr, fail);
        cyc_qa_register_command("big", "a long reply", big);
        cyc_qa_set_test_sink(sink, nullptr);
    }
    void TearDown() override { cyc_qa_set_test_sink(nullptr, nullptr); }
    void feed(const std::string &bytes) { cyc_qa_feed(bytes.data(), bytes.size()); }
    // Empties the list as it returns it, so an expectation covers just what came since the call
    // before.
    std::string take() {
        std::string r = replies;
        replies.clear();
        return r;
    }
};

TEST_F(server_fixture, FramingAcrossSegments) {
    feed("{\"cmd\":\"echo\",\"id\":1}\n{\"cmd\":\"echo\",\"id\":2}\n");
    EXPECT_EQ(take(), "{\"id\":1,\"ok\":true,\"n\":1}\n{\"id\":2,\"ok\":true,\"n\":2}\n");
    // The cut falls inside the command's value, so the first part must be kept, without a reply,
    // until the newline arrives in a later feed.
    feed("{\"cmd\":\"ec");
    EXPECT_EQ(take(), "");
    feed("ho\",\"id\":3}\r\n");
    EXPECT_EQ(take(), "{\"id\":3,\"ok\":true,\"n\":3}\n");
    EXPECT_EQ(calls.back(), "{\"cmd\":\"echo\",\"id\":3}") << "trailing CR removed";
    feed("\n \r\n");
    EXPECT_EQ(take(), "") << "empty lines get no reply";
}

// The rows run in order against one client and one call list, so a new echo row raises the n of
// the rows after it. Refused names do not count: "echo now" lies between n 1 and n 2. Ids follow
// the C prefixes, so "0x10" gives 16 and 010 gives 8; text that is no number gives 0, and a number
// too large for 32 bits stops at 2147483647.
TEST_F(server_fixture, NamesAndIds) {
    struct {
        const char *line;
        const char *reply;
    } cases[] = {
        {"echo", "{\"id\":0,\"ok\":true,\"n\":1}\n"},
        {"echo now", "{\"id\":0,\"ok\":false,\"err\":\"unknown command (try help)\"}\n"},
        {"{\"cmd\":\"echo\",\"id\":\"0x10\"}", "{\"id\":16,\"ok\":true,\"n\":2}\n"},
        {"{\"cmd\":\"echo\",\"id\":010}", "{\"id\":8,\"ok\":true,\"n\":3}\n"},
        {"{\"cmd\":\"echo\",\"id\":-5}", "{\"id\":-5,\"ok\":true,\"n\":4}\n"},
        {"{\"cmd\":\"echo\",\"id\":\"x\"}", "{\"id\":0,\"ok\":true,\"n\":5}\n"},
        {"{\"cmd\":\"echo\",\"id\":99999999999}", "{\"id\":2147483647,\"ok\":true,\"n\":6}\n"},
        {"{\"id\":4, \"cmd\" :\t\"e\\cho\"}", "{\"id\":4,\"ok\":true,\"n\":7}\n"},
        {"{\"cmd\":7,\"id\":1}", "{\"id\":1,\"ok\":false,\"err\":\"unknown command (try help)\"}\n"},
        {"{\"cmd\":\"Echo\"}", "{\"id\":0,\"ok\":false,\"err\":\"unknown command (try help)\"}\n"},
        {"{\"cmd\":\"fail\",\"id\":2,\"q\":\"a\\\"b\"}",
         "{\"id\":2,\"ok\":false,\"err\":\"{\\\"cmd\\\":\\\"fail\\\",\\\"id\\\":2,\\\"q\\\":\\\"a\\\\\\\"b\\\"}\"}\n"},
    };
    for (const auto &c : cases) {
        feed(std::string(c.line) + "\n");
        EXPECT_EQ(take(), c.reply) << c.line;
    }
    // A name of 64 characters gets the ordinary unknown-command reply, and the id still falls back
    // to 0.
    std::string long_name = "{\"cmd\":\"" + std::string(64, 'e') + "\"}\n";
    feed(long_name);
    EXPECT_EQ(take(), "{\"id\":0,\"ok\":false,\"err\":\"unknown command (try help)\"}\n");
}

TEST_F(server_fixture, FieldScan) {
    // Each key holds one case: x is followed by a string instead of a colon, path has three kinds
    // of escape, n has a blank inside its quotes, and k has one outside, before a bare number.
    const char *line = "{\"x\" \"path\":\"a\\nb\\\\c\\\"d\",\"n\":\" 0x1F\",\"b\":true,\"f\":0,\"s\":\"\",\"k\": -3 }";
    char buf[32];
    EXPECT_TRUE(cyc_qa_get_string(line, "path", buf, sizeof buf));
    EXPECT_STREQ(buf, "a\nb\\c\"d");
    EXPECT_TRUE(cyc_qa_get_string(line, "s", buf, sizeof buf));
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(cyc_qa_get_string(line, "k", buf, sizeof buf)) << "not a string";
    EXPECT_FALSE(cyc_qa_get_string(line, "x", buf, sizeof buf)) << "a key without ':'";
    // Decoded, the value has 7 characters: a, newline, b, backslash, c, quote, d. With the
    // terminating zero it needs 8 bytes, so a size of 7 fails and 8 is the smallest that works.
    EXPECT_EQ(cyc_qa_get_text(line, "path", buf, 7), -1) << "never cut";
    EXPECT_EQ(cyc_qa_get_text(line, "path", buf, 8), 1);
    int32_t n = 0;
    EXPECT_FALSE(cyc_qa_get_int(line, "n", &n)) << "blank after the quote";
    EXPECT_TRUE(cyc_qa_get_int(line, "k", &n));
    EXPECT_EQ(n, -3);
    EXPECT_TRUE(cyc_qa_get_int("{\"n\":\"0x1F\"}", "n", &n));
    EXPECT_EQ(n, 31);
    // An empty string is present but is no number, so it fails instead of reading as 0.
    EXPECT_FALSE(cyc_qa_get_int("{\"n\":\"\"}", "n", &n));
    bool b = false;
    EXPECT_TRUE(cyc_qa_get_bool(line, "b", &b));
    EXPECT_TRUE(b);
    // The return value says whether a usable value was found and b carries the value, so a found 0
    // returns true and sets b to false.
    EXPECT_TRUE(cyc_qa_get_bool(line, "f", &b));
    EXPECT_FALSE(b);
    EXPECT_FALSE(cyc_qa_get_bool(line, "s", &b));
    EXPECT_FALSE(cyc_qa_get_bool(line, "missing", &b));
}

TEST_F(server_fixture, Quoting) {
    char out[64];
    cyc_qa_json_quote("a\"\\\n\x01z", out, sizeof out);
    EXPECT_STREQ(out, "\"a\\\"\\\\\\n\\u0001z\"");
    cyc_qa_json_quote("abcdefghij", out, 12);
    EXPECT_STREQ(out, "\"abc\"") << "stops before fewer than 8 bytes would remain";
    // Two bytes cannot hold a pair of quotes and the terminating zero, so the result is an empty
    // string and not half a literal.
    cyc_qa_json_quote("abc", out, 2);
    EXPECT_STREQ(out, "");
    // Errors are capped: the quoted message stays within 511 bytes.
    feed("{\"cmd\":\"fail\",\"pad\":\"" + std::string(2000, '\x02') + "\"}\n");
    std::string r = take();
    // The six characters of the key and its colon are skipped, so start is at the value's opening
    // quote.
    size_t start = r.find("\"err\":") + 6;
    // The 2 drops the closing brace and the newline, so the length includes both quotes of the
    // message.
    size_t quoted = r.size() - 2 - start;
    EXPECT_LE(quoted, 511u);
    // Each \x02 grows to six bytes, so the cut can fall a few bytes below the cap. The lower bound
    // shows that the message was filled up to there and not dropped.
    EXPECT_GE(quoted, 500u);
    // Even after the cut, the string, the object and the line are all closed, so a client can
    // still parse the reply.
    EXPECT_EQ(r.substr(r.size() - 3), "\"}\n");
}

TEST_F(server_fixture, OverlongNulAndHttpLines) {
    // The id is read from what was kept; the command never runs on a cut line.
    feed("{\"id\":7,\"cmd\":\"echo\",\"pad\":\"" + std::string(9000, 'p') + "\"}\n{\"cmd\":\"echo\"}\n");
    EXPECT_EQ(take(), "{\"id\":7,\"ok\":false,\"err\":\"request line too long (8191 bytes at most)\"}\n"
                      "{\"id\":0,\"ok\":true,\"n\":1}\n");
    std::string exact = "{\"cmd\":\"echo\",\"p\":\"";
    // The 2 leaves room for the closing quote and brace. The newline is fed separately and is not
    // part of the 8191.
    exact += std::string(8191 - exact.size() - 2, 'q') + "\"}";
    ASSERT_EQ(exact.size(), 8191u);
    feed(exact + "\n");
    EXPECT_EQ(take(), "{\"id\":0,\"ok\":true,\"n\":2}\n") << "8191 bytes still fit";
    // The length is given because a plain C string would end at the zero byte. The whole line must
    // count as the name: cut at the zero it would read echo and run.
    feed(std::string("echo\0quit\n", 10));
    EXPECT_EQ(take(), "{\"id\":0,\"ok\":false,\"err\":\"unknown command (try help)\"}\n");
    feed("{\"cmd\":\"echo\"}\nGET / HTTP/1.1\n");
    EXPECT_EQ(take(), "{\"id\":0,\"ok\":true,\"n\":3}\n{\"id\":0,\"ok\":false,\"err\":\"unknown command (try help)\"}\n")
        << "only a client's first line is checked";

    // A browser's request: one error line, then nothing of its body runs.
    for (const char *method : {"GET /x HTTP/1.1", "POST / HTTP/1.1", "OPTIONS * HTTP/1.1"}) {
        // Installing the sink again starts a new client, whose next line is a first line once
        // more. Without it the second method would be fed to the client that the first one closed.
        cyc_qa_set_test_sink(sink, nullptr);
        calls.clear();
        // The headers and the body come in the same feed as the request line, so the lines already
        // buffered behind the refused one must be dropped too.
        feed(std::string(method) + "\r\nHost: 127.0.0.1\r\n\r\n{\"cmd\":\"echo\"}\n");
        EXPECT_EQ(take(), "{\"id\":0,\"ok\":false,\"err\":\"HTTP requests are not accepted: send one JSON object per "
                          "line\"}\n");
        EXPECT_TRUE(calls.empty());
        feed("{\"cmd\":\"echo\"}\n");
        EXPECT_EQ(take(), "") << "the client was closed";
    }
}

// A QA poke is a cheat engine POKE: the write is reported to the cheat
// write hook, through which a replay records it, so that a re-run of the
// segment makes the same write at the same frame.
std::vector<std::pair<uint16_t, uint8_t>> pokes;
// Keeps the address just as the hook passes it, so the test can tell a mirrored address from the
// RAM index it lands on.
void note_poke(uint16_t address, uint8_t value) { pokes.push_back({address, value}); }

TEST_F(server_fixture, WriteRamIsACheatPokeThatAReplaySees) {
    // Replaces the fixture's test commands with the window's own, since write_ram is one of those.
    cyc_qa_reset_table();
    cyc_qa_register_window_commands();
    cyc_cheat_reset();
    pokes.clear();
    cyc_cheat_poke_notify = note_poke;
    // The byte must differ from 90 at the start, because a poke of a value already there writes
    // and reports nothing.
    cyc_machine_ram()[0x0700] = 0;
    const std::string poke = "{\"cmd\":\"write_ram\",\"addr\":\"0x0F00\",\"val\":90}\n";  // a mirror of $0700
    feed(poke);
    EXPECT_EQ(take(), "{\"id\":0,\"ok\":true,\"holds\":0,\"active\":\"\"}\n");
    // The 2 KB of RAM repeat every 0x0800 bytes, so 0x0F00 lands on 0x0700. The hook is still
    // given 0x0F00, the address as requested.
    EXPECT_EQ(cyc_machine_ram()[0x0700], 90);
    ASSERT_EQ(pokes.size(), 1u);
    EXPECT_EQ(pokes[0].first, 0x0F00);
    EXPECT_EQ(pokes[0].second, 90);
    // The byte already holds the value: nothing is written, nothing logged.
    feed(poke);
    EXPECT_EQ(take(), "{\"id\":0,\"ok\":true,\"holds\":0,\"active\":\"\"}\n");
    EXPECT_EQ(pokes.size(), 1u);
    cyc_cheat_poke_notify = nullptr;
}

TEST_F(server_fixture, HelpAndTheFullTable) {
    ASSERT_TRUE(cyc_qa_listen(0) == false);  // no port 0: nothing listens
    // With the fixture's three commands this makes 73 registrations; the count has to stop at the
    // limit.
    for (int i = 0; i < 70; i++) cyc_qa_register_command("echo", "more", echo);
    EXPECT_EQ(cyc_qa_commands()->count, CYC_QA_MAX_COMMANDS);
    cyc_qa_reset_table();
    cyc_qa_register_command("echo", "say \"n\"", echo);
    cyc_qa_register_command("fail", nullptr, fail);
    // Listening adds help to the table: the test does not register it, yet the reply lists it
    // after echo and fail. The null summary of fail comes out as an empty string.
    ASSERT_TRUE(cyc_qa_listen(free_tcp_port()));
    cyc_qa_set_test_sink(sink, nullptr);
    feed("{\"cmd\":\"help\",\"id\":3}\n");
    EXPECT_EQ(take(), "{\"id\":3,\"ok\":true,\"commands\":[{\"name\":\"echo\",\"summary\":\"say \\\"n\\\"\"},"
                      "{\"name\":\"fail\",\"summary\":\"\"},{\"name\":\"help\",\"summary\":\"list the commands\"}]}\n");
    cyc_qa_close();
}

// ---- Holds ------------------------------------------------------------------

// Key events waiting in SDL's queue: downs and ups of one scancode.
void count_key_events(int scancode, int *downs, int *ups) {
    *downs = *ups = 0;
    SDL_Event e;
    SDL_PumpEvents();
    // SDL_GETEVENT removes what it returns, so each call counts just the key events since the last
    // one. The range covers key-down and key-up; other kinds of event stay queued.
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYUP) == 1) {
        // Events of other keys have already left the queue here; they are dropped, not put back.
        if (e.key.keysym.scancode != scancode) continue;
        (e.type == SDL_KEYDOWN ? *downs : *ups) += 1;
    }
}

TEST_F(server_fixture, HoldsCountDownAndReleaseOnce) {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    cyc_qa_reset_table();
    cyc_qa_register_window_commands();
    cyc_window_state &w = cyc_window;
    int downs, ups;
    // Empties the queue of earlier key events, so that the counts below come from the holds alone.
    count_key_events(SDL_SCANCODE_RIGHT, &downs, &ups);

    // One frame: down and up in the same pass, so no pass sees it held.
    feed("{\"cmd\":\"key\",\"name\":\"Right\",\"frames\":1}\n");
    EXPECT_EQ(take(), "{\"id\":0,\"ok\":true}\n");
    // The request only stores the count; the tick takes it down and queues the key events.
    EXPECT_EQ(w.qa_key_holds[SDL_SCANCODE_RIGHT], 1);
    cyc_qa_tick_holds();
    EXPECT_EQ(w.qa_key_holds[SDL_SCANCODE_RIGHT], 0);
    count_key_events(SDL_SCANCODE_RIGHT, &downs, &ups);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);

    // A key still held takes the new count without a second key-down.
    feed("{\"cmd\":\"key\",\"name\":\"Right\",\"frames\":3}\n");
    // The count goes from 3 to 2, is set to 2 again by the next request, then falls to 1 and 0.
    // The last tick finds nothing held and must not queue a second key-up.
    cyc_qa_tick_holds();
    feed("{\"cmd\":\"key\",\"name\":\"Right\",\"frames\":2}\n");
    cyc_qa_tick_holds();
    EXPECT_EQ(w.qa_key_holds[SDL_SCANCODE_RIGHT], 1);
    cyc_qa_tick_holds();
    cyc_qa_tick_holds();
    count_key_events(SDL_SCANCODE_RIGHT, &downs, &ups);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
    // Throws away the replies to the two key requests, which would otherwise precede the first
    // reply compared in the loop.
    take();

    // Frames: 3 by default, clamped to 1..36000; actions by player.
    struct {
        const char *request;
        int32_t *hold;
        // The count right after the request, before any tick: 0 frames becomes 1 and 99999 becomes
        // 36000.
        int32_t want;
    } cases[] = {
        {"{\"cmd\":\"action\",\"name\":\"b\"}", &w.qa_nes_holds[0][1], 3},
        {"{\"cmd\":\"action\",\"name\":\"right\",\"player\":2,\"frames\":0}", &w.qa_nes_holds[1][7], 1},
        {"{\"cmd\":\"action\",\"name\":\"r\",\"frames\":99999}", &w.qa_game_holds[0][1], 36000},
        {"{\"cmd\":\"action\",\"name\":\"fast_forward\",\"player\":7,\"frames\":600}",
         &w.qa_shortcut_holds[CYC_SHORTCUT_FAST_FORWARD], 600},
    };
    for (const auto &c : cases) {
        feed(std::string(c.request) + "\n");
        EXPECT_EQ(take(), "{\"id\":0,\"ok\":true}\n") << c.request;
        EXPECT_EQ(*c.hold, c.want) << c.request;
        cyc_qa_tick_holds();
        EXPECT_EQ(*c.hold, c.want - 1) << c.request;
    }
    // A missing name and a player outside the range get different errors. The fast_forward row
    // above passes with player 7, so the player matters for buttons and not for shortcuts.
    feed("{\"cmd\":\"action\"}\n{\"cmd\":\"action\",\"name\":\"select\",\"player\":0}\n");
    EXPECT_EQ(take(), "{\"id\":0,\"ok\":false,\"err\":\"action: name\"}\n"
                      "{\"id\":0,\"ok\":false,\"err\":\"action: a shortcut, NES button (a ... right), or game "
                      "button (l, r)\"}\n");
    // The holds live in the global window state and the ticks above took off one frame each, so
    // nearly all of 36000 would still be pending for whatever ticks next.
    memset(w.qa_nes_holds, 0, sizeof w.qa_nes_holds);
    memset(w.qa_game_holds, 0, sizeof w.qa_game_holds);
    memset(w.qa_shortcut_holds, 0, sizeof w.qa_shortcut_holds);
    SDL_Quit();
}

// ---- Real sockets -----------------------------------------------------------

struct client {
    knet_socket s = knet_sock_open_tcp();
    explicit client(uint16_t port) {
        knet_sock_addr to = knet_sock_addr_ipv4(0x7F000001u, port);
        // The system completes a loopback connection from the listening queue, so this succeeds
        // before the server has polled even once.
        EXPECT_EQ(knet_sock_connect(s, &to), 0);
    }
    ~client() { knet_sock_close(&s); }
    void send(const std::string &bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            // A stream socket may take fewer bytes than offered, so the loop goes on from what was
            // accepted.
            int64_t n = knet_sock_send(s, bytes.data() + done, bytes.size() - done, nullptr);
            ASSERT_GT(n, 0);
            done += (size_t)n;
        }
    }
    // What has arrived, after the server's poll ran.
    std::string received() {
        std::string out;
        char buf[65536];
        while (knet_sock_wait_readable(s, 0) == 1) {
            ssize_t n = recv(s, buf, sizeof buf, MSG_DONTWAIT);
            // A connection closed by the other side stays readable and returns 0, so without this
            // exit the loop would never end.
            if (n <= 0) break;
            out.append(buf, (size_t)n);
        }
        return out;
    }
    // Reads until the server closes the connection (bounded).
    bool drained_to_close() {
        char buf[65536];
        for (int i = 0; i < 100000; i++) {
            // Two seconds without data or a close count as failure, so a server that keeps the
            // connection open fails the test instead of hanging it.
            if (knet_sock_wait_readable(s, 2000) != 1) return false;
            ssize_t n = recv(s, buf, sizeof buf, MSG_DONTWAIT);
            // An error such as a reset counts as closed too: a server that closes with input still
            // unread can cause one.
            if (n <= 0) return true;
        }
        return false;
    }
};

// Server and clients share one thread, so nothing is accepted, read or answered except inside a
// cyc_qa_service() call that the test makes.
struct socket_fixture : ::testing::Test {
    uint16_t port = free_tcp_port();
    void SetUp() override {
        cyc_qa_reset_table();
        cyc_qa_register_command("echo", "", echo);
        cyc_qa_register_command("big", "", big);
        calls.clear();
        ASSERT_TRUE(cyc_qa_listen(port));
    }
    void TearDown() override { cyc_qa_close(); }
    // Polls until `c` has a whole line or the bound runs out.
    std::string answer(client &c) {
        std::string got;
        // Ends at the first newline, or after 2000 rounds that wait 1 ms at most each. Anything
        // that arrived along with that line is returned too, so an exact comparison also catches
        // an extra reply.
        for (int i = 0; i < 2000 && got.find('\n') == std::string::npos; i++) {
            cyc_qa_service();
            knet_sock_wait_readable(c.s, 1);
            got += c.received();
        }
        return got;
    }
};

// The id is 0 even for a client that sent id 2: the refusal does not take up the request.
const char *const busy = "{\"id\":0,\"ok\":false,\"err\":\"busy: another client is connected (one at a time); try "
                        "again when it is done\"}\n";

TEST_F(socket_fixture, OneClientAtATimeAndTheNextIsToldSo) {
    client a(port);
    a.send("echo\n");
    EXPECT_EQ(answer(a), "{\"id\":0,\"ok\":true,\"n\":1}\n");
    client b(port);
    b.send("{\"cmd\":\"echo\",\"id\":2}\n");
    EXPECT_EQ(answer(b), busy);
    EXPECT_TRUE(b.drained_to_close());
    a.send("echo\n");
    EXPECT_EQ(answer(a), "{\"id\":0,\"ok\":true,\"n\":2}\n");
    // A client that has just gone makes room for the next at once.
    knet_sock_close(&a.s);
    client c(port);
    c.send("{\"cmd\":\"echo\",\"id\":3}\n");
    EXPECT_EQ(answer(c), "{\"id\":3,\"ok\":true,\"n\":3}\n");
}

// No client can hold the server: half a line is given up after the idle
// limit, and a client silent that long gives way to one that waits. The
// clock is the test's.
uint64_t fake_ms = 1000;
TEST_F(socket_fixture, AHalfLineOrASilentClientCannotHoldTheServer) {
    knet_sock_clock clock = {[](void *) { return fake_ms; }, nullptr, nullptr};
    // Set before the first client connects, so that every idle time in this test is measured on
    // fake_ms and no real waiting is needed.
    knet_sock_set_clock(&clock);
    client a(port);
    a.send("{\"cmd\":\"echo\",\"id\":");
    // Lets the server accept a and read its half line while the clock still stands at 1000, the
    // moment from which the limit runs.
    for (int i = 0; i < 5; i++) cyc_qa_service();
    client b(port);
    b.send("echo\n");
    EXPECT_EQ(answer(b), busy);
    // One millisecond short of the limit a must hear nothing; the single millisecond added below
    // brings the closing line.
    fake_ms += CYC_QA_IDLE_MS - 1;
    for (int i = 0; i < 5; i++) cyc_qa_service();
    EXPECT_EQ(a.received(), "");
    fake_ms += 1;
    EXPECT_EQ(answer(a), "{\"id\":0,\"ok\":false,\"err\":\"no complete line within 5 seconds: closing the "
                         "connection\"}\n");
    EXPECT_TRUE(a.drained_to_close());
    client c(port);
    c.send("echo\n");
    EXPECT_EQ(answer(c), "{\"id\":0,\"ok\":true,\"n\":1}\n");

    // Silent after its last line: served while nobody waits, replaced by a
    // client that arrives after the idle limit.
    fake_ms += CYC_QA_IDLE_MS - 1;
    // This client comes one millisecond too early, so it is refused and gone by the time the limit
    // is reached. Only e, which connects after that, can take the place of c.
    client d(port);
    d.send("echo\n");
    EXPECT_EQ(answer(d), busy);
    fake_ms += 1;
    for (int i = 0; i < 5; i++) cyc_qa_service();
    EXPECT_EQ(c.received(), "") << "nobody waits";
    client e(port);
    e.send("echo\n");
    EXPECT_EQ(answer(e), "{\"id\":0,\"ok\":true,\"n\":2}\n");
    EXPECT_EQ(answer(c), "{\"id\":0,\"ok\":false,\"err\":\"another client is waiting and this one sent nothing for "
                         "5 seconds: closing the connection\"}\n");
    // Puts the default clock back, since the setting is global and would stand still for later
    // tests.
    knet_sock_set_clock(nullptr);
}

TEST_F(socket_fixture, ClientThatStopsReadingIsClosedNotWaitedFor) {
    client a(port);
    std::string burst;
    // A few hundred bytes of requests ask for over 20 MB of replies while a reads nothing, far
    // more than the socket buffers take up.
    for (int i = 0; i < 100; i++) burst += "big\n";
    a.send(burst);
    // Every poll returns at once; the client is dropped once its unsent
    // replies pass the bound, and the next client is served.
    for (int i = 0; i < 200; i++) cyc_qa_service();
    // Part of the replies already lies in the socket buffers, so a has to read through it before
    // it sees the close.
    EXPECT_TRUE(a.drained_to_close());
    client b(port);
    b.send("echo\n");
    std::string r = answer(b);
    EXPECT_NE(r.find("\"ok\":true"), std::string::npos) << r;
}

TEST_F(socket_fixture, ClientGoneBeforeItsReply) {
    {
        client a(port);
        a.send("big\nbig\nbig\n");
        // Shut down both ways and then closed at the end of the block, all before the first poll,
        // so the server finds the requests and the end of the connection together.
        shutdown(a.s, SHUT_RDWR);
    }
    for (int i = 0; i < 20; i++) cyc_qa_service();  // no SIGPIPE: the test would die
    client b(port);
    b.send("echo\n");
    EXPECT_NE(answer(b).find("\"ok\":true"), std::string::npos);
}

// ---- Seeded mutation loop ---------------------------------------------------

const char *const pieces[] = {"{\"cmd\":\"fields\"", "\"id\":", "0x", "\"", "\\", "\n", "\r", ":", ",", "}", "{",
                              "fields", "fail", "help", "GET / HTTP/1.1", "\"cmd\"", "\"path\":", "\"addr\":",
                              "\"on\":", "-", "9999999999", "\"0", "true", " ", "\t"};

TEST(QaServerFuzz, MutationLoopKeepsEveryReplyWhole) {
    // The seed is fixed, so repeated runs of one build go through the same inputs and a failure
    // can be reproduced.
    xorshift rng{0x2545F4914F6CDD1Dull};
    for (int round = 0; round < 3000; round++) {
        std::string s = "\x05{\"cmd\":\"fields\",\"id\":1,\"path\":\"a.png\",\"addr\":\"0x10\",\"on\":true}\n";
        int steps = 1 + (int)rng.below(8);
        for (int i = 0; i < steps; i++) {
            // The position may equal the length, so an insert can append and an erase there
            // removes nothing.
            size_t at = rng.below(s.size() + 1);
            switch (rng.below(5)) {
            case 0:
                // Earlier erase steps may have emptied the string, and then there is no byte to
                // change.
                if (!s.empty()) s[rng.below(s.size())] = (char)rng.next();
                break;
            case 1: s.insert(at, pieces[rng.below(sizeof pieces / sizeof *pieces)]); break;
            case 2: s.erase(at, rng.below(16)); break;
            // Runs of up to 8999 characters go past the 8191-byte line limit, so overlong lines
            // come up as well.
            case 3: s.insert(at, std::string(rng.below(9000), (char)('a' + rng.below(26)))); break;
            case 4: s.insert(at, 1, '\0'); break;
            }
        }
        // The length is passed along because the input may hold zero bytes. On a failure the
        // replies collected by the check are printed.
        ASSERT_TRUE(qa_fuzz::one((const uint8_t *)s.data(), s.size())) << qa_fuzz::replies;
    }
}

}  // namespace
