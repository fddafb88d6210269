// The online screens against a scripted netplay provider: the match-start
// rules (delay, prediction, the peer RTT), error codes consumed once, the seat
// list, the network settings file, the blocked list after a reconnect, the
// launch hand-over, chat moderation, the drop table of the lobby room, its
// seat rows, match settings and mod plan, the lobby list's follow-up and
// layout, the Host Lobby popup's plan, the host / join / automatch rules, sign-in waits on a clock of the test's, and
// the NETPLAY, lobby list and room screens drawn headless.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <imgui.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "kit/screen_kit.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_host.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_moderation.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_preset.h"
#include "launcher/core/kui_text.h"
#include "program/launcher.h"
#include "launcher/screens/kui_netplay.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"
#include "net/session/netplay.h"
#include "platform/plat.h"
#include "support/scratch.h"
#include "window/settings.h"

namespace {

using np_ops = kest_netplay_ops;

// Seconds, as the tests advance it. The sign-in tests start their wait variables at 0 and expect
// one of them back at 0 once the wait is over, so a clock that begins at 1000 gives every started
// wait a value that cannot be confused with that zero.
double test_clock = 1000;
double read_test_clock() { return test_clock; }

// A scripted room: members, rooms, chat and answers the slots read.
struct script {
    // A row's position here is the index that get_member takes, while the seat it sits on is its
    // own slot field. The two may differ: the watcher of the seat list test is row 2 but has slot
    // 65.
    std::vector<kest_netplay_member_row> members;
    std::vector<kest_netplay_room_row> rooms;
    std::vector<kest_netplay_chat_row> chat;
    // last_error hands out a pointer into this string, so the text holds good until clear_error
    // empties it or a test assigns the next code. An empty string stands for no error.
    std::string error;
    int connected = 0, connecting = 0;
    int account = 0;
    std::string account_message;
    int signin_offered = 0;
    int room_seats = 2;
    int join_rc = 0;
    int in_room = 0;
    int is_host = 0;
    kest_netplay_launch launch{};
    // Each call of set_input_delay and set_prediction appends its value, so back() is the latest
    // value sent, size() shows whether anything was sent at all, and a comparison with a
    // one-element vector also proves that nothing was sent twice.
    std::vector<int> delays, predictions;
    std::vector<std::string> joined, blocked;
    std::string lobby_url = "wss://lobby.example/ws";
};
// The slot lambdas capture nothing, so they reach the running test's script through this pointer.
// The fixture's constructor sets it and the destructor nulls it. With several fixtures alive, as
// in the settings file test, it points at the script of the one built last.
script *the = nullptr;

// Builds one row of the member list, by default a ready player who is neither the viewer nor the
// host. The fields not named here, such as not_answering, stay zero from the braces. The tests
// pass an rtt of -1 for a row without a measured latency, mostly the host's.
kest_netplay_member_row member(int slot, const char *name, int rtt, bool me = false, bool host = false,
                               bool ready = true, bool spectator = false) {
    kest_netplay_member_row r{};
    r.slot = slot;
    kui_copy_text(r.name, name);
    r.latency_ms = rtt;
    r.is_me = me;
    r.is_host = host;
    r.ready = ready;
    r.spectator = spectator;
    return r;
}

// The fixture: an NES model with netplay on and a provider whose usual slots
// read the script.
struct online {
    // The order of these members matters. desc and the model are given pointers into np and the
    // slots read s, so both are declared first and destroyed last; m is initialised from model and
    // must follow it.
    fake_netplay np;
    script s;
    kui_host_desc desc{};
    std::unique_ptr<kui_model> model = std::make_unique<kui_model>();
    kui_model *m = model.get();
    temp_dir dir;
    // Builds a launcher that depends on nothing outside the test. The script pointer is set before
    // kui_launcher_init so that a slot called during the init finds its data, and the settings
    // path and the moderation list lie in the fixture's own temporary directory. The reset calls
    // are needed because all tests share one process, and the state of those modules would
    // otherwise carry over from the test before.
    online() {
        the = &s;
        test_clock = 1000;
        kui_netplay_set_clock_for_tests(read_test_clock);
        kui_netplay_set_settings_path_for_tests((dir / "saves/netplay/network settings").c_str());
        kui_netplay_sync_blocks_reset_for_tests();
        kui_netplay_screens_reset_for_tests();
        kui_lobby_room_reset_for_tests();
        kui_moderation_load(dir.path.c_str());
        // answer fills a provider slot with a function of the test's and replaces what was there,
        // offer fills it where the test needs just its presence or its log entry, and a slot left
        // null is a feature the provider lacks. Several rules below depend on that difference, so
        // add a slot here only if every test should have it.
        np.answer<&np_ops::member_count>("member_count", [](kest_user) { return (int)the->members.size(); });
        np.answer<&np_ops::get_member>("get_member", [](kest_user, int i, kest_netplay_member_row *out) {
            // An index outside the list returns 0 and leaves *out untouched, which is how the
            // provider says there is no such row.
            if (i < 0 || i >= (int)the->members.size()) return 0;
            *out = the->members[i];
            return 1;
        });
        np.answer<&np_ops::last_error>("last_error", [](kest_user) { return the->error.c_str(); });
        np.answer<&np_ops::clear_error>("clear_error", [](kest_user) { the->error.clear(); });
        np.answer<&np_ops::set_input_delay>("set_input_delay", [](kest_user, int d) {
            the->delays.push_back(d);
            return 0;
        });
        np.answer<&np_ops::set_prediction>("set_prediction", [](kest_user, int p) {
            the->predictions.push_back(p);
            return 0;
        });
        np.answer<&np_ops::is_connected>("is_connected", [](kest_user) { return the->connected; });
        np.answer<&np_ops::is_connecting>("is_connecting", [](kest_user) { return the->connecting; });
        np.answer<&np_ops::room_count>("room_count", [](kest_user) { return (int)the->rooms.size(); });
        np.answer<&np_ops::get_room>("get_room", [](kest_user, int i, kest_netplay_room_row *out) {
            if (i < 0 || i >= (int)the->rooms.size()) return 0;
            *out = the->rooms[i];
            return 1;
        });
        np.answer<&np_ops::get_lobby_url>("get_lobby_url", [](kest_user) { return the->lobby_url.c_str(); });
        kui_console_preset("nes", &desc);
        desc.title = "Test Game";
        desc.no_pointer_files = 1;
        desc.max_players = 2;
        desc.netplay_enabled = 1;
        desc.netplay = &np.ops;
        kui_launcher_init(m, nullptr, &desc, nullptr);
        // Set on the model too, after the init, so that the tests do not depend on what the init
        // makes of the flag in the description. A test that runs kui_launcher_init again has to
        // repeat this, as the LAN host test does.
        m->desc.netplay_enabled = 1;
    }
    ~online() {
        // The clock and path hooks are process-wide, so they must let go of this fixture before it
        // dies: the path was one inside its temporary directory. Nulling the script pointer last
        // keeps a later slot call from reading a script that is gone.
        kui_emoji_reset_for_tests();  // the glyphs the screens drew
        kui_netplay_set_clock_for_tests(nullptr);
        kui_netplay_set_settings_path_for_tests(nullptr);
        the = nullptr;
    }
    // Makes the callback with which the kit redraws the launcher during a key press or click. It
    // holds the kit by reference and the fixture by pointer, so it must not outlive either; the
    // tests pass it straight into the call.
    std::function<void()> draw(screen_kit &kit) {
        return [&kit, this] { kui_draw_launcher(m, &kit.theme, kit.width, kit.height); };
    }
};

// ---- Match start ---------------------------------------------------------------------

TEST(netplay_rules, AutomaticDelayFollowsTheRttBands) {
    // The pairs of neighbouring values pin the edges of the bands. From 33 to 34 ms only lockstep
    // steps up, 4 to 5; from 49 to 50 ms only rollback does, 3 to 4; from 259 to 260 ms rollback
    // goes from 9 to 10 while lockstep stays at 11. In every row lockstep's delay is at least
    // rollback's, and 2000 ms shows both held at 20.
    struct row {
        int rtt, rollback, lockstep;
    } rows[] = {{0, 3, 4},    {33, 3, 4},  {34, 3, 5},   {49, 3, 5},   {50, 4, 5},    {100, 6, 7},
                {119, 6, 7},  {120, 7, 7}, {199, 8, 10}, {259, 9, 11}, {260, 10, 11}, {300, 11, 13},
                {400, 14, 16},  {561, 18, 20}, {2000, 20, 20}};
    for (const row &r : rows) {
        EXPECT_EQ(kui_netplay_auto_delay(r.rtt, true), r.rollback) << "rtt " << r.rtt;
        EXPECT_EQ(kui_netplay_auto_delay(r.rtt, false), r.lockstep) << "rtt " << r.rtt;
    }
    // Prediction is derived from the chosen delay, not from the RTT. The rows fit the delay plus 4
    // held between 6 and 16: 3 gives 7 and 10 gives 14, while 1 gives 6 instead of 5 and 20 gives
    // 16 instead of 24.
    struct prediction {
        int delay, p;
    } predictions[] = {{1, 6}, {3, 7}, {10, 14}, {12, 16}, {20, 16}};
    for (const prediction &p : predictions) EXPECT_EQ(kui_netplay_auto_prediction(p.delay), p.p) << p.delay;
    // The clamps are wider at the low end than the automatic rule: a delay may be 2 to 20 and a
    // prediction 2 to 16, though the automatic values start at 3 and 6.
    EXPECT_EQ(kui_netplay_clamp_delay(25), 20);
    EXPECT_EQ(kui_netplay_clamp_delay(1), 2);
    EXPECT_EQ(kui_netplay_clamp_prediction(1), 2);
    EXPECT_EQ(kui_netplay_clamp_prediction(40), 16);
}

// Starting a match picks the delay from the slowest other player, derives the prediction from that
// delay, sends both to the provider and then asks it to start. The recorded vectors show what was
// sent and how often.
TEST(netplay_rules, PlayTakesTheHighestRttOfTheOthersNeverTheUsersOwn) {
    online o;
    o.np.offer<&np_ops::set_ready>("set_ready");
    o.np.answer<&np_ops::start_match>("start_match", [](kest_user, const void *) { return 0; });
    // The user's own row reports 900 ms and must not count.
    o.s.members = {member(0, "Me", 900, true, true), member(1, "Ann", 120)};
    EXPECT_EQ(kui_netplay_peer_rtt(o.m), 120);
    ASSERT_TRUE(kui_start_netplay_match(o.m));
    // 120 ms falls in the rollback band that gives 7, and 7 gives a prediction of 11. Had the
    // user's own 900 ms counted, the delay would have been far higher.
    EXPECT_EQ(o.s.delays, std::vector<int>{7});
    EXPECT_EQ(o.s.predictions, std::vector<int>{11});
    EXPECT_STREQ(o.m->netplay_status, "Starting match\xE2\x80\xA6");
    // Alone in the room the RTT is 0: delay 3, prediction 7.
    o.s.members = {member(0, "Me", 300, true, true)};
    // With no other row there is nothing to take a maximum of, and the answer is 0, not the user's
    // own 300 ms and not an error.
    EXPECT_EQ(kui_netplay_peer_rtt(o.m), 0);
    kui_start_netplay_match(o.m);
    EXPECT_EQ(o.s.delays.back(), 3);
    EXPECT_EQ(o.s.predictions.back(), 7);
    // Manual values are sent as they are; lockstep sends no prediction.
    o.m->manual_input_delay = 1;
    // With the manual flag on, the start computes no delay and pushes none, so the model's 9 does
    // not appear in the script and the last value there is still the 3 of the start before. The
    // match settings test shows a manual value going out when it is set, through
    // kui_match_set_delay.
    o.m->input_delay = 9;
    o.m->rollback_enabled = 0;
    size_t before = o.s.predictions.size();
    kui_start_netplay_match(o.m);
    EXPECT_EQ(o.s.delays.back(), 3);  // not sent again
    EXPECT_EQ(o.s.predictions.size(), before);
    // A refused start says so.
    o.np.answer<&np_ops::start_match>("start_match", [](kest_user, const void *) { return -1; });
    EXPECT_FALSE(kui_start_netplay_match(o.m));
    EXPECT_STREQ(o.m->netplay_status,
                 "Could not start lobby (need at least two players, or server rejected start).");
}

// A LAN host's PLAY chooses the same delay for its first match and for every
// later one: the room's values, read back from a match or by the host's
// Settings, answer 0 for rollback in a LAN room, whose matches roll back all
// the same. On one machine (1 ms) that is delay 3 and prediction 7 each time.
TEST(netplay_rules, ALanHostsPlayChoosesTheSameDelayForEveryMatch) {
    online o;
    o.np.offer<&np_ops::set_ready>("set_ready");
    o.np.answer<&np_ops::start_match>("start_match", [](kest_user, const void *) { return 0; });
    o.np.answer<&np_ops::in_room>("in_room", [](kest_user) { return 1; });
    // This 0 is the trap of the test. If a path copied it into the model and the start then
    // trusted the model, the host would get lockstep's rule: at 1 ms that is a delay of 4 and no
    // prediction, instead of 3 and 7.
    o.np.answer<&np_ops::get_rollback>("get_rollback", [](kest_user) { return 0; });
    o.np.answer<&np_ops::get_input_delay>("get_input_delay", [](kest_user) { return 3; });
    o.np.answer<&np_ops::get_prediction>("get_prediction", [](kest_user) { return 0; });
    o.s.members = {member(0, "Hosty", -1, true, true), member(1, "Guesty", 1)};
    enum { first_match, after_settings, back_from_a_match };
    for (int path : {first_match, after_settings, back_from_a_match}) {
        // Emptied for each path, so that the one-element comparisons below see this start's values
        // and nothing from the path before.
        o.s.delays.clear();
        o.s.predictions.clear();
        o.m->rollback_enabled = 1;  // the launcher's start
        o.m->in_lobby_room = 1;
        if (path == after_settings) {
            bool read = false;
            // Called as the host, with the read flag still false, so it takes the room's answers
            // (delay 3, prediction 0, rollback 0) into the model just before PLAY.
            kui_match_settings_refresh(o.m, true, &read);
        } else if (path == back_from_a_match) {
            // Runs the init again on the same model, the way the launcher comes back after a
            // match. The description now names the room to return to, and the assertion below
            // makes sure the init really put the model back in the LAN room before PLAY is tried.
            o.desc.return_to_room = 1;
            o.desc.room_address = "127.0.0.1:7777";
            kui_launcher_init(o.m, nullptr, &o.desc, nullptr);
            o.m->desc.netplay_enabled = 1;
            ASSERT_EQ(o.m->in_lobby_room, 1);
        }
        ASSERT_TRUE(kui_start_netplay_match(o.m)) << path;
        EXPECT_EQ(o.s.delays, std::vector<int>{3}) << path;
        EXPECT_EQ(o.s.predictions, std::vector<int>{7}) << path;
    }
    // An online room whose host turned rollback off keeps lockstep's rule.
    o.m->in_lobby_room = 0;
    // Without the LAN flag the model's rollback setting counts again. The RTT is still 1 ms, so
    // lockstep's first band gives 4 and no prediction is sent.
    o.m->rollback_enabled = 0;
    o.s.delays.clear();
    o.s.predictions.clear();
    ASSERT_TRUE(kui_start_netplay_match(o.m));
    EXPECT_EQ(o.s.delays, std::vector<int>{4});
    EXPECT_TRUE(o.s.predictions.empty());
}

// kui_netplay_error_text takes the provider's code, clears it there and writes the sentence into
// the model. Since the code is gone afterwards, the screens can call it each frame without
// bringing back a line that has been replaced.
TEST(netplay_rules, ErrorCodesAreShownOnceAndCleared) {
    online o;
    // Besides plain codes the rows cover three special forms: an unknown code is shown behind
    // "Lobby error:", a code with a colon has the part after it both put into words and quoted in
    // parentheses, and cooldown without a message slot falls back to a fixed text.
    struct row {
        const char *code, *status;
    } rows[] = {
        {"need_players", "Need two players before starting."},
        {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
        {"not_host", "Only the host can start the match."},
        {"game_mismatch", "This lobby is for a different game."},
        {"frobnicated", "Lobby error: frobnicated"},
        {"boot_digest_mismatch:apu_io_mods",
         "The two games did not start the same way: their sound, controller and mod state differs (apu_io_mods). "
         "Start the match again."},
        {"cooldown", "Matchmaking: Cooldown For Declining"},
    };
    for (const row &r : rows) {
        o.s.error = r.code;
        // Emptied before each call, so that a matching status can only have been written by that
        // call.
        o.m->netplay_status[0] = 0;
        kui_netplay_error_text(o.m);
        EXPECT_STREQ(o.m->netplay_status, r.status) << r.code;
        EXPECT_TRUE(o.s.error.empty()) << r.code << " was not cleared";
        o.m->netplay_status[0] = 0;
        kui_netplay_error_text(o.m);  // consumed: nothing the second time
        EXPECT_STREQ(o.m->netplay_status, "") << r.code;
    }
    // Once the provider has words of its own for an automatch error, they take the place of the
    // fixed cooldown text.
    o.np.answer<&np_ops::automatch_message>("automatch_message", [](kest_user) { return "Wait 30 s"; });
    o.s.error = "cooldown";
    kui_netplay_error_text(o.m);
    EXPECT_STREQ(o.m->netplay_status, "Matchmaking: Wait 30 s");
    // A refused name does not go to the status line. It fills the name popup's own error, empties
    // the stored name so that it is not used again, and opens the prompt.
    kui_copy_text(o.m->settings.player_name, "Rude");
    o.s.error = "name_rejected";
    kui_netplay_error_text(o.m);
    EXPECT_STREQ(o.m->name_error, "That name can't be used. Please pick another one.");
    EXPECT_STREQ(o.m->settings.player_name, "");
    EXPECT_TRUE(o.m->name_prompt_open && o.m->name_prompted);
}

// A room's line that the other player left or stopped answering does not
// stay above a room where a player has taken the seat again; other lines stay.
TEST(netplay_rules, ALineAboutTheOtherPlayerGoesWhenASeatIsTakenAgain) {
    // One drawn frame of the room as the rule sees it: seated becomes the count of taken seats,
    // and quiet is how many of those are taken but not answering.
    struct frame {
        int seated, quiet;
    };
    // The line goes when the number of seated players rises from one frame to the next, or when
    // every seat is taken and none is quiet. That is why {2, 0} clears it at once in a room of
    // two, but not in a room of three, where the first frame is just the starting count and only a
    // third player clears it.
    struct row {
        const char *code;
        bool host;
        std::vector<frame> frames;  // frame by frame, after the line came
        bool stays;
        int seats = 2;
    } rows[] = {
        {"peer_left", true, {{2, 1}, {1, 0}, {1, 0}}, true},   // the guest's seat, silent, then empty
        {"peer_left", true, {{2, 1}, {1, 0}, {2, 0}}, false},  // and taken again
        // The guest quit its window and sat down again before the host's
        // room drew its first frame: the seat was never seen open.
        {"peer_left", true, {{2, 0}}, false},
        {"peer_left", true, {{2, 1}, {2, 0}}, false},          // its seat answers again
        {"peer_left", true, {{2, 0}, {2, 0}}, true, 3},        // a room of three with a seat open
        {"peer_left", true, {{2, 0}, {3, 0}}, false, 3},       // and taken
        {"lan_guest_lost", true, {{1, 0}, {2, 0}}, false},
        {"lan_guest_unheard", true, {{1, 0}, {2, 0}}, false},
        {"peer_disconnected", false, {{1, 0}, {2, 0}}, false},  // "Rejoin to retry" to a guest back in its seat
        {"peer_disconnected", false, {{2, 0}}, false},
        {"peer_disconnected", true, {{1, 0}, {1, 0}}, true},
        {"need_players", true, {{1, 0}, {2, 0}}, true},         // not about a departure
    };
    // A new fixture for each row, so that the seat count remembered from the last frame of one row
    // cannot look like a rise or a fall in the first frame of the next.
    for (const row &r : rows) {
        online o;
        o.s.error = r.code;
        kui_netplay_error_text(o.m);
        const std::string said = o.m->netplay_status;
        ASSERT_FALSE(said.empty()) << r.code;
        for (const frame &f : r.frames) {
            // Filled by hand instead of through kui_netplay_seat_list, because the rule needs no
            // more than these four values and each row must be able to choose them freely.
            kui_seat_list l{};
            l.seat_count = r.seats;
            l.occupied_count = f.seated;
            l.quiet_count = f.quiet;
            l.is_host = r.host;
            kui_room_status_follow(o.m, &l);
        }
        EXPECT_EQ(o.m->netplay_status, r.stays ? said : std::string())
            << r.code << " host " << r.host << " frames " << r.frames.size() << " seats " << r.seats;
    }
    {
        // A guest whose host's program ended mid-match is back in the room
        // with the host's seat still taken but not answering: the line that
        // says why the match ended stays.
        online q;
        q.s.error = "peer_disconnected";
        kui_netplay_error_text(q.m);
        const std::string said = q.m->netplay_status;
        kui_seat_list l{};
        l.seat_count = 2;
        l.occupied_count = 2;
        // This one quiet seat is what keeps the line. The same two seats with a quiet count of 0
        // drop it, as the table's one-frame peer_disconnected row shows.
        l.quiet_count = 1;
        l.is_host = false;
        kui_room_status_follow(q.m, &l);
        EXPECT_EQ(q.m->netplay_status, said);
    }
    // A later line of another kind is left alone.
    online o;
    o.s.error = "peer_left";
    kui_netplay_error_text(o.m);
    // The seat below empties and fills again, 1 then 2, which would clear the line peer_left
    // wrote. The status now holds other text, so the rule must check what the line says and not
    // just that an error once came.
    kui_copy_text(o.m->netplay_status, "Need two players before starting.");
    kui_seat_list l{};
    l.seat_count = 2;
    l.occupied_count = 1;
    l.is_host = true;
    kui_room_status_follow(o.m, &l);
    l.occupied_count = 2;
    kui_room_status_follow(o.m, &l);
    EXPECT_STREQ(o.m->netplay_status, "Need two players before starting.");
}

// Every code a room or the start and end of a match can leave reaches the
// player as a sentence, never as the bare code. The codes are read from the
// sources that set them (the session's start and boot, the rollback
// driver's refusals, the front end's and the lobby client's error codes), so
// that a code added later without a message fails here; the lobby server's
// refusals are listed.
TEST(netplay_rules, EveryErrorCodeOfARoomOrAMatchHasAMessage) {
    namespace fs = std::filesystem;
    // Each alternative is a call or an assignment through which a source sets an error code. A new
    // way of setting one has to be added here, and its code must stand on the same line as the
    // marker, since the files are scanned line by line.
    const std::regex marker(
        "(nes_netplay_set_reason|refuse_start|fail_boot|nes_netplay_end_with|kest_netplay_set_error|knet_rb_refuse|"
        "refuse_launch|check_reason = |error_code, \"|error_code, sizeof [a-z.]*error_code, \")");
    // Takes whole string literals made of lower-case letters, digits and underscores. A sentence
    // with spaces or a code that ends in a colon does not match, so those forms need a test of
    // their own.
    const std::regex code("\"([a-z][a-z0-9_]*)\"");
    std::set<std::string> codes;
    for (const char *dir : {"driver/netplay", "net/lobby", "net/session/rollback"}) {
        // Reads the source tree at run time, so the test needs the directory named by
        // TOBRIN_SOURCE_ROOT to exist on the machine it runs on; a directory that is not there
        // makes the iterator throw.
        for (const fs::directory_entry &e : fs::recursive_directory_iterator(fs::path(TOBRIN_SOURCE_ROOT) / dir)) {
            if (e.path().extension() != ".cpp" || e.path().filename() == "rbe_pacing.cpp") continue;
            std::ifstream in(e.path());
            std::string line;
            while (std::getline(in, line)) {
                if (!std::regex_search(line, marker)) continue;
                // Every match on the line is taken, so a line that chooses between two codes adds
                // both. The set drops the duplicates from codes set in several places.
                for (std::sregex_iterator i(line.begin(), line.end(), code), end; i != end; ++i) codes.insert((*i)[1]);
            }
        }
    }
    // Guards the loop below against passing with nothing to do: if a marker no longer matched its
    // function, the set would shrink and every remaining code could still have its message.
    EXPECT_GE(codes.size(), 40u) << "the scan found too few codes: has a producer been renamed?";
    for (const char *c : {"refused", "bad_password", "lobby_full", "no_such_lobby", "not_host", "not_in_lobby",
                          "bad_slot", "no_swap", "unknown_op", "need_players", "not_all_ready", "relay_unavailable",
                          "host_slot_fixed", "password_invalid", "name_rejected", "lobby_name_rejected"})
        codes.insert(c);
    online o;
    for (const std::string &c : codes) {
        o.s.error = c;
        // All three places are emptied because a code may answer in any of them: name_rejected,
        // for one, writes the name popup's error and not the status. The three are then joined and
        // judged as one text.
        o.m->netplay_status[0] = o.m->name_error[0] = o.m->lobby_name_error[0] = 0;
        kui_netplay_error_text(o.m);
        std::string shown = std::string(o.m->netplay_status) + o.m->name_error + o.m->lobby_name_error;
        EXPECT_FALSE(shown.empty()) << c;
        EXPECT_EQ(shown.find("Lobby error"), std::string::npos) << c << ": " << shown;
        // Only codes with an underscore are searched for, as a one-word code such as "refused" may
        // well occur in a proper sentence.
        if (c.find('_') != std::string::npos) {
            EXPECT_EQ(shown.find(c), std::string::npos) << c << " is shown as a code: " << shown;
        }
    }
}

// The seat list turns the provider's flat member rows into player seats and spectator seats by
// their slot, and counts who is seated and who is not ready. PLAY is decided from that list alone,
// together with the reason shown when it is off.
TEST(netplay_rules, SeatListPlacesMembersAndDropsSpectatorsBelowBaseOne) {
    online o;
    o.np.answer<&np_ops::room_allows_spectators>("room_allows_spectators", [](kest_user) { return 1; });
    o.np.answer<&np_ops::max_spectators>("max_spectators", [](kest_user) { return 9; });
    // Static so that the lambda, which captures nothing, can read it while the test changes it
    // between two calls.
    static int base = 64;
    o.np.answer<&np_ops::spectator_seat_slot>("spectator_seat_slot", [](kest_user, int) { return base; });
    o.np.answer<&np_ops::room_seats>("room_seats", [](kest_user) { return the->room_seats; });
    o.s.members = {member(0, "Host", -1, true, true), member(1, "Ann", 20, false, false, false),
                   member(65, "Watcher", 30, false, false, true, true)};
    // Left uninitialised on purpose for the checks: kui_netplay_seat_list has to set every field
    // it is judged by, also when the same list is filled again further down.
    kui_seat_list l;
    kui_netplay_seat_list(o.m, &l);
    EXPECT_EQ(l.seat_count, 2);
    EXPECT_EQ(l.spectator_count, 4);  // capped
    EXPECT_TRUE(l.occupied[0] && l.occupied[1]);
    // The watcher's slot 65 less the base of 64 gives spectator seat 1. It is ready and is not
    // counted among the two occupied player seats.
    EXPECT_TRUE(l.spectator_occupied[1]);
    EXPECT_EQ(l.occupied_count, 2);
    EXPECT_EQ(l.waiting_count, 1);
    EXPECT_STREQ(l.waiting_names, "Ann");
    const char *why = nullptr;
    EXPECT_FALSE(kui_lobby_play_enabled(&l, &why));
    EXPECT_STREQ(why, "Waiting for every player to install this lobby's mods");
    base = 0;  // a base below 1: no spectator seats at all
    kui_netplay_seat_list(o.m, &l);
    EXPECT_EQ(l.spectator_count, 0);
    EXPECT_FALSE(l.spectator_occupied[1]);
    // Removes the watcher and marks Ann ready, which leaves two seated players with nobody
    // waiting, the state in which PLAY comes on. Removing Ann next leaves the host alone, and the
    // reason changes from the mods to the lack of a player.
    o.s.members.pop_back();
    o.s.members[1].ready = 1;
    kui_netplay_seat_list(o.m, &l);
    EXPECT_TRUE(kui_lobby_play_enabled(&l, &why));
    o.s.members.pop_back();
    kui_netplay_seat_list(o.m, &l);
    EXPECT_FALSE(kui_lobby_play_enabled(&l, &why));
    EXPECT_STREQ(why, "Waiting for another player to join");
}

// The lobby address is saved only when the player saves one in Network
// Settings: hosting (which writes the port) keeps the address in use out of
// the file, so that a later default or KNET_LOBBY_URL is not shadowed by an
// old one. KNET_LOBBY_URL, when set, wins over a saved address.
TEST(netplay_rules, NetworkSettingsFileRoundTripsAndAnEmptyUrlChangesNothing) {
    online o;
    // Shared by the three fixtures of this test, whose lambdas all append to it. It is cleared
    // first because a static keeps its content if the test runs again in the same process.
    static std::vector<std::string> urls;
    urls.clear();
    o.np.answer<&np_ops::set_lobby_url>("set_lobby_url", [](kest_user, const char *u) { urls.push_back(u); });
    kui_netplay_settings_read(o.m);  // no file yet: nothing saved
    kui_copy_text(o.m->lobby_url_edit, "wss://lobby.example/ws");  // the default in use
    kui_copy_text(o.m->preferred_ip, "192.168.1.20");
    kui_copy_text(o.m->host_port_text, "7790");
    ASSERT_TRUE(kui_netplay_settings_write(o.m));
    EXPECT_EQ(slurp(kui_netplay_settings_path()), "preferred_ip=192.168.1.20\npreferred_port=7790\n");
    EXPECT_TRUE(urls.empty());
    kui_copy_text(o.m->lobby_url_edit, "wss://mine.example/ws");
    // Unlike the plain write above, this marks the address as the player's own: it goes into the
    // file and is handed to the provider, once.
    kui_netplay_save_lobby_url(o.m);
    EXPECT_EQ(slurp(kui_netplay_settings_path()),
              "lobby_url=wss://mine.example/ws\npreferred_ip=192.168.1.20\npreferred_port=7790\n");
    EXPECT_EQ(urls, std::vector<std::string>{"wss://mine.example/ws"});
    urls.clear();
    // The environment's address wins over the saved one.
    plat_set_env("KNET_LOBBY_URL", "ws://127.0.0.1:9/");
    online env;
    env.np.answer<&np_ops::set_lobby_url>("set_lobby_url", [](kest_user, const char *u) { urls.push_back(u); });
    // The constructor of env has just pointed the path at its own empty directory, so it has to be
    // turned back to the file that o wrote. The same is needed for fresh below.
    kui_netplay_set_settings_path_for_tests((o.dir / "saves/netplay/network settings").c_str());
    kui_copy_text(env.m->lobby_url_edit, "ws://127.0.0.1:9/");
    kui_netplay_settings_read(env.m);
    // The variable belongs to the whole process, so it is taken away as soon as the read is done;
    // fresh below must see the saved address and later tests must not see this one.
    plat_set_env("KNET_LOBBY_URL", nullptr);
    EXPECT_TRUE(urls.empty());
    EXPECT_STREQ(env.m->lobby_url_edit, "ws://127.0.0.1:9/");
    EXPECT_STREQ(env.m->host_port_text, "7790");
    // ... and a write then keeps the saved one as it was.
    ASSERT_TRUE(kui_netplay_settings_write(env.m));
    // The write comes from a model whose edit field holds the environment's address, yet the file
    // keeps the saved one: the address in use and the address saved are two separate values.
    EXPECT_NE(slurp(kui_netplay_settings_path()).find("lobby_url=wss://mine.example/ws\n"), std::string::npos);
    online fresh;
    fresh.np.answer<&np_ops::set_lobby_url>("set_lobby_url", [](kest_user, const char *u) { urls.push_back(u); });
    // Emptied first, so that the address handed to the provider below can only come from the file.
    fresh.m->lobby_url_edit[0] = 0;
    kui_netplay_set_settings_path_for_tests((o.dir / "saves/netplay/network settings").c_str());
    kui_netplay_settings_read(fresh.m);
    EXPECT_STREQ(fresh.m->advertised_ip, "192.168.1.20");
    EXPECT_STREQ(fresh.m->preferred_ip, "192.168.1.20");
    EXPECT_STREQ(fresh.m->host_port_text, "7790");
    EXPECT_EQ(urls, std::vector<std::string>{"wss://mine.example/ws"});
    // "lobby_url=" leaves the URL as it is and calls nothing.
    put_file(kui_netplay_settings_path(), "lobby_url=\r\nnonsense\npreferred_port=7791\n");
    // The file just written also has a carriage return and a line without a key. Neither stops the
    // reading, since the port on the last line still arrives as 7791.
    urls.clear();
    kui_copy_text(fresh.m->lobby_url_edit, "");
    kui_netplay_settings_read(fresh.m);
    EXPECT_TRUE(urls.empty());
    EXPECT_STREQ(fresh.m->host_port_text, "7791");
}

// The synchroniser is called over and over and sends the blocked list only when it has to: on the
// first call with a connection, after a reconnect and after a change of the list. In
// kui_moderation_set the state 2 means blocked and 1 ignored.
TEST(netplay_rules, BlockedListIsSentAgainAfterAReconnect) {
    online o;
    static std::vector<std::string> sent;
    sent.clear();
    o.np.answer<&np_ops::set_blocked_accounts>("set_blocked_accounts", [](kest_user, const char *ids) {
        sent.push_back(ids);
        return 0;
    });
    kui_moderation_set("acc-a", "A", 2);
    kui_moderation_set("acc-b", "B", 1);  // ignored only: not sent
    o.s.connected = 1;
    kui_netplay_sync_blocks(o.m);
    // A second call with nothing changed, which must not add a second entry.
    kui_netplay_sync_blocks(o.m);
    EXPECT_EQ(sent, std::vector<std::string>{"acc-a"});
    o.s.connected = 0;
    // This call while disconnected is needed, as it is where the synchroniser can notice the drop.
    // The next connected call then sends the same list again, because the server's new connection
    // knows nothing of the old one.
    kui_netplay_sync_blocks(o.m);
    o.s.connected = 1;
    kui_netplay_sync_blocks(o.m);
    EXPECT_EQ(sent.size(), 2u);
    kui_moderation_set("acc-c", "C", 2);
    kui_netplay_sync_blocks(o.m);
    ASSERT_EQ(sent.size(), 3u);
    // The accounts travel in one string with a semicolon between them. The ignored acc-b is left
    // out even though it was added between the two.
    EXPECT_EQ(sent.back(), "acc-a;acc-c");
}

// Handing over a match goes in steps: the record is read, the mods are prepared, the record is
// copied into the settings, and only then is the provider told to forget it. A failure at the mods
// leaves the record with the provider, so the same launch can be tried again, as happens here.
TEST(netplay_rules, ApplyLaunchHandsTheRecordOverOrKeepsItWhenModsFail) {
    online o;
    o.s.launch.ready = 1;
    o.s.launch.slot = 1;
    o.s.launch.session_id = 77;
    kui_copy_text(o.s.launch.peer, "127.0.0.1:7777");
    o.np.answer<&np_ops::fill_launch>("fill_launch", [](kest_user, kest_netplay_launch *out) {
        *out = the->launch;
        return 1;
    });
    o.np.offer<&np_ops::clear_launch>("clear_launch");
    fake_mods mods;
    // What the mods provider answers: 0 is a failure, whose last_error text ends up in the status,
    // and 1 a success.
    static int prepared = 0;
    mods.answer<&kui_mods_provider::prepare_online>("prepare_online", [](void *, const char *) { return prepared; });
    mods.answer<&kui_mods_provider::last_error>("last_error", [](void *) { return "Shadon is not installed"; });
    o.m->desc.mods = &mods.ops;
    EXPECT_FALSE(kui_netplay_apply_launch(o.m));
    EXPECT_EQ(o.m->launcher_result, 0);
    EXPECT_STREQ(o.m->netplay_status, "Cannot start: Shadon is not installed");
    kit_expect_not_called(o.np.log, "clear_launch");
    prepared = 1;
    ASSERT_TRUE(kui_netplay_apply_launch(o.m));
    EXPECT_EQ(o.m->launcher_result, 1);
    kit_expect_called(o.np.log, "clear_launch");
    kest_netplay_launch copied;
    // The settings carry the launch record as raw storage, so it is copied out before its fields
    // are read. The copy is right only while both sides use the same kest_netplay_launch layout.
    memcpy(&copied, o.m->settings.lobby_launch, sizeof copied);
    EXPECT_EQ(copied.slot, 1);
    EXPECT_EQ(copied.session_id, 77u);
    EXPECT_STREQ(copied.peer, "127.0.0.1:7777");
    // Nothing ready: nothing happens.
    o.m->launcher_result = 0;
    o.s.launch.ready = 0;
    EXPECT_FALSE(kui_netplay_apply_launch(o.m));
    EXPECT_EQ(o.m->launcher_result, 0);
    // This program's provider has a null user word: my seat stays 0.
    o.s.launch.ready = 1;
    EXPECT_EQ(kui_netplay_my_seat(o.m), 0);
    // With a user word that is not null the seat is 1, the slot in the launch record.
    o.np.ops.user = 5;
    EXPECT_EQ(kui_netplay_my_seat(o.m), 1);
}

// The seat says which player of the match this machine is; input_player says whose local controls
// drive it. The second stays 0 for both seats, so a guest plays as the second player with the
// controls set up for player one.
TEST(netplay_rules, AMatchFromTheLobbyKeepsItsSeatAndPlaysWithPlayerOnesControls) {
    kest_netplay_launch launch{};
    nes_netplay_settings s;
    EXPECT_FALSE(cyc_launcher_online_settings(&launch, &s));  // nothing ready
    launch.ready = 1;
    launch.players = 2;
    launch.input_delay = 3;
    for (int seat : {0, 1}) {
        launch.slot = seat;
        ASSERT_TRUE(cyc_launcher_online_settings(&launch, &s));
        EXPECT_EQ(s.slot, seat);
        EXPECT_EQ(s.input_player, 0);
        EXPECT_EQ(s.delay, 3);
    }
}

// A start the session refused brings the launcher back with the reason,
// which the room shows through the front end's error.
TEST(netplay_rules, ARefusedStartComesBackWithItsReason) {
    temp_dir dir;
    cyc_settings_record settings;
    cyc_settings_defaults(&settings);
    // Set before the launcher is described, since the provider that comes with the description is
    // what reports the refusal as its last error.
    cyc_launcher_set_refusal("connect_timeout_lan");
    const kui_host_desc *d = cyc_launcher_describe(&settings, (dir / "config.ini").c_str(), nullptr, DEMO_ROM, false,
                                                   nullptr, nullptr);
    ASSERT_NE(d->netplay, nullptr);
    // The model is put on the heap, as in the fixture, and driven here with the program's own
    // provider in place of the scripted one.
    auto model = std::make_unique<kui_model>();
    kui_launcher_init(model.get(), nullptr, d, DEMO_ROM);
    kui_netplay_error_text(model.get());
    EXPECT_STREQ(model->netplay_status, "LAN connection timed out. Check the address, firewall, and that both players "
                                        "are still in the lobby.");
    model->netplay_status[0] = 0;
    kui_netplay_error_text(model.get());  // said once
    EXPECT_STREQ(model->netplay_status, "");
}

// The checks run in a fixed order of weight: a line of the user's own or of the system is shown
// whatever the moderation list says, and only then does the sender's state decide. Ignored and
// blocked accounts are treated alike here.
TEST(netplay_rules, ChatHidesIgnoredAccountsButNeverTheUsersOwnLines) {
    online o;
    kui_moderation_set("acc-ignored", "Loud", 1);
    kui_moderation_set("acc-blocked", "Rude", 2);
    kest_netplay_chat_row line{};
    kui_copy_text(line.from_account, "acc-ignored");
    EXPECT_FALSE(kui_chat_line_shown(&line));
    kui_copy_text(line.from_account, "acc-blocked");
    EXPECT_FALSE(kui_chat_line_shown(&line));
    line.mine = 1;  // the same account's own line (after an ignore of oneself)
    EXPECT_TRUE(kui_chat_line_shown(&line));
    line.mine = 0;
    // The sender is still the blocked account and mine is 0 again, so the system flag alone brings
    // the line back.
    line.system = 1;
    EXPECT_TRUE(kui_chat_line_shown(&line));
    kest_netplay_chat_row other{};
    kui_copy_text(other.from_account, "acc-friend");
    EXPECT_TRUE(kui_chat_line_shown(&other));
    char out[64];
    // White space is trimmed at both ends first. A line with nothing left is refused, so the
    // caller has nothing to send; otherwise the trimmed text is in out.
    EXPECT_FALSE(kui_chat_prepare("  \t ", out, sizeof out));
    EXPECT_TRUE(kui_chat_prepare("  hi there  ", out, sizeof out));
    EXPECT_STREQ(out, "hi there");
}

// ---- The room's drop table -------------------------------------------------------------

TEST(lobby_room, DropTableDecidesWhatADraggedRowAsksFor) {
    online o;
    o.np.offer<&np_ops::move_to_seat>("move_to_seat");
    o.np.offer<&np_ops::request_seat_swap>("request_seat_swap");
    o.np.answer<&np_ops::room_allows_spectators>("room_allows_spectators", [](kest_user) { return 1; });
    o.np.answer<&np_ops::max_spectators>("max_spectators", [](kest_user) { return 2; });
    o.np.answer<&np_ops::spectator_seat_slot>("spectator_seat_slot", [](kest_user, int) { return 64; });
    o.np.answer<&np_ops::room_seats>("room_seats", [](kest_user) { return 4; });
    // Read by the is_host slot and set by each row before the seat list is built, because the list
    // takes its idea of who is host from the provider.
    static int host = 0;
    o.np.answer<&np_ops::is_host>("is_host", [](kest_user) { return host; });
    // Seats are given by their ids: 0 to 3 are the players P1 to P4, and from the base of 64 on
    // they are spectators, so 65 is S2. The message is what to say if the action fails, and is
    // prepared when the decision is made; for KUI_DROP_REFUSED it is the reason itself.
    struct row {
        const char *what;
        bool host, move_member;
        int me;  // the user's seat id
        int source, target;
        int kind;
        const char *message;
    } rows[] = {
        {"guest to a free seat", false, true, 1, 1, 2, KUI_DROP_MOVE_TO_SEAT,
         "Could not move to P3 (seat refused by the host)."},
        {"guest onto a taken seat", false, true, 1, 1, 0, KUI_DROP_SWAP, "Could not ask Hosty to swap seats."},
        {"guest drags another", false, true, 1, 0, 2, KUI_DROP_NOTHING, ""},
        {"host moves a member", true, true, 0, 1, 3, KUI_DROP_MOVE_MEMBER, "Could not move Ann to P4."},
        {"host without move_member moves himself", true, false, 0, 0, 2, KUI_DROP_MOVE_TO_SEAT,
         "Could not move to P3 (seat refused by the host)."},
        {"host into the spectators without host_spectates", true, true, 0, 0, 64, KUI_DROP_REFUSED,
         "This room cannot run the match with the host in the spectator table."},
        {"guest to a free spectator seat", false, true, 1, 1, 65, KUI_DROP_MOVE_TO_SEAT,
         "Could not move to S2 (seat refused by the host)."},
        {"a row onto itself", true, true, 0, 1, 1, KUI_DROP_NOTHING, ""},
        {"an empty seat dragged", true, true, 0, 2, 3, KUI_DROP_NOTHING, ""},
    };
    for (const row &r : rows) {
        host = r.host;
        // The slot is set or taken away for every row, as it would otherwise stay from the row
        // before. Without it a host can still move his own row, which then goes through
        // move_to_seat like a guest's.
        if (r.move_member) o.np.offer<&np_ops::move_member>("move_member");
        else o.np.ops.move_member = nullptr;
        o.s.members = {member(0, r.host ? "Me" : "Hosty", -1, r.me == 0, true),
                       member(1, r.me == 1 ? "Me" : "Ann", 30, r.me == 1)};
        kui_seat_list l;
        kui_netplay_seat_list(o.m, &l);
        kui_drop_decision d = kui_lobby_drop_decide(o.m, &l, r.source, r.target);
        EXPECT_EQ(d.kind, r.kind) << r.what;
        if (r.kind != KUI_DROP_NOTHING) {
            EXPECT_STREQ(d.message, r.message) << r.what;
        }
    }
    // A refused move puts its message in the status.
    host = 0;
    o.np.answer<&np_ops::move_to_seat>("move_to_seat", [](kest_user, int) { return -1; });
    o.s.members = {member(0, "Hosty", -1, false, true), member(1, "Me", 30, true)};
    kui_seat_list l;
    kui_netplay_seat_list(o.m, &l);
    // Deciding and applying are separate steps: this one changes nothing at the provider, and
    // kui_lobby_drop_apply below makes the call and shows the prepared message only because
    // move_to_seat answered -1.
    kui_drop_decision d = kui_lobby_drop_decide(o.m, &l, 1, 3);
    kui_lobby_drop_apply(o.m, &d);
    EXPECT_STREQ(o.m->netplay_status, "Could not move to P4 (seat refused by the host).");
}

// ---- Host, join, automatch ---------------------------------------------------------------

// Holds a UDP port on 0.0.0.0 for the test's life.
struct held_port {
    int fd = -1;
    int port = 0;
    held_port() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        // Port 0 lets the system pick a free one, so the test does not depend on a particular port
        // being free on the machine. getsockname below reads back which it was, in network byte
        // order.
        a.sin_port = 0;
        bind(fd, (sockaddr *)&a, sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd, (sockaddr *)&a, &n);
        port = ntohs(a.sin_port);
    }
    ~held_port() { close(fd); }
};

// The two buttons share one rule for the port, and creating also needs a real address to
// advertise. Both are asked without drawing anything, so the same answers hold for the buttons and
// for the code behind them.
TEST(netplay_popups, CreateAndJoinNeedAPortOfDigitsWithinRange) {
    online o;
    kui_copy_text(o.m->advertised_ip, "127.0.0.1");
    kui_copy_text(o.m->direct_host_ip, "127.0.0.1");
    // One port for each way to fail: below the range, one above its end at 65535, a letter among
    // digits, nothing at all, and more digits than a port can have.
    for (const char *port : {"0", "65536", "77a7", "", "123456"}) {
        kui_copy_text(o.m->host_port_text, port);
        kui_copy_text(o.m->direct_port, port);
        EXPECT_FALSE(kui_create_lobby_enabled(o.m)) << port;
        EXPECT_FALSE(kui_join_direct_enabled(o.m)) << port;
    }
    kui_copy_text(o.m->host_port_text, "7777");
    kui_copy_text(o.m->direct_port, "7777");
    EXPECT_TRUE(kui_create_lobby_enabled(o.m));
    EXPECT_TRUE(kui_join_direct_enabled(o.m));
    // The first two are texts the address field shows while there is no address, so the field not
    // being empty is not enough.
    for (const char *ip : {"Unavailable", "Detecting...", ""}) {
        kui_copy_text(o.m->advertised_ip, ip);
        EXPECT_FALSE(kui_create_lobby_enabled(o.m)) << ip;
    }
    EXPECT_FALSE(kui_offer_countdown_warns(6));
    EXPECT_TRUE(kui_offer_countdown_warns(5));
}

// Before a room is created its port is tried. An online room may move on, since the lobby server
// passes on the address it is given; a LAN room is refused, and the user is told to choose another
// port.
TEST(netplay_popups, ABusyPortMovesAnOnlineRoomOnAndRefusesALanRoom) {
    online o;
    held_port busy;
    static std::string endpoint;
    static int lan_asked = -1;
    o.np.answer<&np_ops::create_room>("create_room", [](kest_user, const char *, char *ep, const char *, const void *,
                                                        int lan, int) {
        endpoint = ep;
        lan_asked = lan;
        return 0;
    });
    kui_copy_text(o.m->advertised_ip, "127.0.0.1");
    // The port held_port is sitting on goes in as text, as if typed into the popup.
    kui_format_text(o.m->host_port_text, sizeof o.m->host_port_text, "%d", busy.port);
    char error[160] = "";
    o.m->host_lan = 1;
    // The refusal comes before the provider is asked, which the log check below confirms, so no
    // room is ever announced on a port that cannot be used.
    EXPECT_FALSE(kui_host_create_lobby(o.m, error, sizeof error));
    EXPECT_EQ(std::string(error),
              "Port " + std::to_string(busy.port) + " is already in use. Choose a different port for this LAN lobby.");
    kit_expect_not_called(o.np.log, "create_room");
    o.m->host_lan = 0;
    ASSERT_TRUE(kui_host_create_lobby(o.m, error, sizeof error)) << error;
    EXPECT_EQ(lan_asked, 0);
    // The new port is read from the endpoint the provider was given, after its last colon. It lies
    // above the busy one by at most 31: a busy 40000 may become 40001 up to 40031.
    int moved = atoi(strrchr(endpoint.c_str(), ':') + 1);
    EXPECT_GT(moved, busy.port);
    EXPECT_LT(moved, busy.port + 32);
    // The port found is written back to the text field and the room's address, so that what the
    // user sees, what the server was told and what the match will use are one value.
    EXPECT_EQ(std::string(o.m->host_port_text), std::to_string(moved));
    EXPECT_EQ(std::string(o.m->room_address), endpoint);
    EXPECT_FALSE(o.m->host_popup_open);
    // A LAN room on a free port is a LAN room of its own address.
    o.m->host_lan = 1;
    // The field still holds the port that was found free a moment ago, so this attempt passes the
    // check that refused the first.
    ASSERT_TRUE(kui_host_create_lobby(o.m, error, sizeof error)) << error;
    EXPECT_EQ(lan_asked, 1);
    EXPECT_TRUE(o.m->in_lobby_room);
}

// Joining yields a number, and each known number has its own line; 0 is a success that also closes
// the popup and records the room's address. Joining from the list checks the selection first, so
// some of its lines appear without the provider being asked.
TEST(netplay_popups, JoinResultsBecomeTheirLines) {
    online o;
    o.np.answer<&np_ops::join_room>("join_room", [](kest_user, const char *id, const char *, const char *) {
        the->joined.push_back(id);
        return the->join_rc;
    });
    kui_copy_text(o.m->direct_host_ip, "127.0.0.1");
    kui_copy_text(o.m->direct_port, "7791");
    struct row {
        int rc;
        const char *status;
    } rows[] = {{-2, "Incorrect password."},
                {-3, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, "
                     "and the firewall allows the game port."},
                {-4, "The host runs another build or game file. Both need the same version."},
                {-1, "Could not join (lobby full, already started, or game/version mismatch)."}};
    for (const row &r : rows) {
        o.s.join_rc = r.rc;
        EXPECT_FALSE(kui_join_direct(o.m));
        EXPECT_STREQ(o.m->netplay_status, r.status);
    }
    o.s.join_rc = 0;
    o.m->join_direct_open = 1;
    ASSERT_TRUE(kui_join_direct(o.m));
    // A direct join uses the same slot as a listed room. The address is turned into a room id by
    // putting "lan:" before the IP and port.
    EXPECT_EQ(o.s.joined.back(), "lan:127.0.0.1:7791");
    EXPECT_TRUE(o.m->in_lobby_room);
    EXPECT_STREQ(o.m->room_address, "127.0.0.1:7791");
    EXPECT_FALSE(o.m->join_direct_open);
    // From the list: nothing selected, a locked room, a gone row.
    o.m->selected_lobby = -1;
    kui_netplay_join_selected(o.m);
    EXPECT_STREQ(o.m->netplay_status, "Select a lobby from the server list.");
    kest_netplay_room_row locked{};
    kui_copy_text(locked.id, "room-1");
    locked.has_password = 1;
    o.s.rooms = {locked};
    o.m->selected_lobby = 0;
    // The row says it has a password, so the popup is opened to ask for it in place of a join that
    // would be refused.
    kui_netplay_join_selected(o.m);
    EXPECT_TRUE(o.m->join_password_popup_open);
    // The list can shrink between the click and the join. Index 3 in a list of one room has to be
    // caught here, before a row is read.
    o.m->selected_lobby = 3;
    kui_netplay_join_selected(o.m);
    EXPECT_STREQ(o.m->netplay_status, "Selected lobby is no longer available.");
}

// The number of rulesets decides: with two there is a choice and a popup opens, with one there is
// nothing to ask and the queue is joined at once. With none the queue is tried all the same, and
// its refusal is what the user reads.
TEST(netplay_popups, AutomatchQueuesAtOnceWithOneRulesetAndPicksWithTwo) {
    online o;
    static int rulesets = 1;
    static std::vector<std::string> queued;
    queued.clear();
    o.np.answer<&np_ops::automatch_available>("automatch_available", [](kest_user) { return 1; });
    o.np.answer<&np_ops::automatch_ruleset_count>("automatch_ruleset_count", [](kest_user) { return rulesets; });
    o.np.answer<&np_ops::automatch_queue>("automatch_queue", [](kest_user, const char *id) {
        queued.push_back(id);
        return 0;
    });
    kui_netplay_automatch_action(o.m);
    EXPECT_EQ(queued, std::vector<std::string>{""});
    EXPECT_FALSE(o.m->automatch_popup_open);
    rulesets = 2;
    kui_netplay_automatch_action(o.m);
    // Still the one entry from the call before: opening the popup must not queue anything until a
    // ruleset is picked.
    EXPECT_EQ(queued.size(), 1u);
    EXPECT_TRUE(o.m->automatch_popup_open);
    rulesets = 0;
    o.m->automatch_popup_open = 0;
    o.np.answer<&np_ops::automatch_queue>("automatch_queue", [](kest_user, const char *) { return -1; });
    kui_netplay_automatch_action(o.m);
    EXPECT_STREQ(o.m->netplay_status, "Could not join the automatch queue.");
}

// ---- Sign-in and the player name -------------------------------------------------------------

TEST(netplay_signin, ChecksForFiveSecondsAndOffersRetryAfterTen) {
    online o;
    o.s.signin_offered = 1;
    o.s.account = 1;
    o.np.answer<&np_ops::account_signin_offered>("account_signin_offered", [](kest_user) { return 1; });
    o.np.offer<&np_ops::account_start_signin>("account_start_signin");
    o.np.answer<&np_ops::account_state>("account_state", [](kest_user) { return the->account; });
    // The caller owns the start of the wait, and 0 means it has not begun. The first call sets it
    // from the clock, 1000 here, so the answer stays true up to and including 1005 and turns false
    // at 1005.5.
    double since = 0;
    EXPECT_TRUE(kui_signin_checking(o.m, &since));
    test_clock += 5.0;
    EXPECT_TRUE(kui_signin_checking(o.m, &since));
    test_clock += 0.5;
    EXPECT_FALSE(kui_signin_checking(o.m, &since));
    // A separate wait with its own start, taken at 1005.5 by the first call. At 1015.5 exactly ten
    // seconds have passed and the button is still hidden; at 1016 it shows.
    double retry = 0;
    EXPECT_FALSE(kui_signin_retry_shown(o.m, &retry));
    test_clock += 10.0;
    EXPECT_FALSE(kui_signin_retry_shown(o.m, &retry));
    test_clock += 0.5;
    EXPECT_TRUE(kui_signin_retry_shown(o.m, &retry));
    // State 2 is signed in. That ends the wait and puts the start back to 0, so that a later
    // sign-in counts its ten seconds from the beginning.
    o.s.account = 2;
    EXPECT_FALSE(kui_signin_retry_shown(o.m, &retry));
    EXPECT_EQ(retry, 0);
}

// Saving a name checks it against the filter, stores it, tells the provider and closes the prompt.
// The lobby's name follows along only while it is still the default made from the old player name;
// one typed by the user stays.
TEST(netplay_signin, SavingANameRenamesOnlyTheDefaultLobbyName) {
    online o;
    static int filtered = 0;
    o.np.answer<&np_ops::chat_is_filtered>("chat_is_filtered", [](kest_user, const char *) { return filtered; });
    o.np.offer<&np_ops::set_display_name>("set_display_name");
    kui_copy_text(o.m->settings.player_name, "Ann");
    // Exactly the default for "Ann", which is how the save recognises that the user has not chosen
    // a name for the lobby.
    kui_copy_text(o.m->host_lobby_name, "Ann's Lobby");
    kui_copy_text(o.m->name_edit, "Bea");
    o.m->name_prompt_open = 1;
    ASSERT_TRUE(kui_player_name_save(o.m, false));
    EXPECT_STREQ(o.m->host_lobby_name, "Bea's Lobby");
    EXPECT_FALSE(o.m->name_prompt_open);
    kui_copy_text(o.m->host_lobby_name, "Friday Night");
    kui_copy_text(o.m->name_edit, "Cid");
    ASSERT_TRUE(kui_player_name_save(o.m, false));
    EXPECT_STREQ(o.m->host_lobby_name, "Friday Night");
    EXPECT_STREQ(o.m->settings.player_name, "Cid");
    filtered = 1;
    // Counted before the refused save: the filter must stop the name before it reaches the
    // provider, so the count may not rise.
    int calls = o.np.log.count("set_display_name");
    kui_copy_text(o.m->name_edit, "Masked");
    EXPECT_FALSE(kui_player_name_save(o.m, false));
    EXPECT_STREQ(o.m->name_error, "That name can't be used. Please pick another one.");
    EXPECT_EQ(o.np.log.count("set_display_name"), calls);
    filtered = 0;
    EXPECT_STREQ(kui_report_reason_label(9), "Harassment");
    EXPECT_STREQ(kui_report_reason_code(6), "other");
}

// ---- Screens drawn headless --------------------------------------------------------------------

TEST(netplay_screens, ModeChoiceCardsLeadToTheLobbyListOrSignIn) {
    online o;
    screen_kit kit;
    // By keyboard from the dashboard: Backspace puts the focus on the
    // footer's NETPLAY, Return opens the page with its first card focused,
    // and Return chooses it; back on the page, Tab and Return choose the
    // second.
    kui_copy_text(o.m->settings.player_name, "Ann");  // no name prompt on the list
    // Some frames have to be drawn before a key is pressed, because the focus and the kit's record
    // of the items come from drawing.
    kit.draw_launcher_frames(o.m, 3);
    kit.press(ImGuiKey_Backspace, o.draw(kit));
    kit.press(ImGuiKey_Enter, o.draw(kit));
    ASSERT_EQ(o.m->view, KUI_VIEW_NETPLAY_MODE);
    kit.draw_launcher_frames(o.m, 2);
    kit.press(ImGuiKey_Enter, o.draw(kit));
    EXPECT_EQ(o.m->view, KUI_VIEW_ONLINE_LOBBIES);
    EXPECT_EQ(o.m->netplay_mode, 1);
    kit.draw_launcher_frames(o.m, 2);
    kui_set_view(o.m, KUI_VIEW_NETPLAY_MODE);
    kit.draw_launcher_frames(o.m, 3);
    // Moves the focus from the first card to the second, so Return now sets mode 2, the online
    // one. Mode 1 is LAN / Direct IP.
    kit.press(ImGuiKey_Tab, o.draw(kit));
    kit.press(ImGuiKey_Enter, o.draw(kit));
    EXPECT_EQ(o.m->view, KUI_VIEW_ONLINE_LOBBIES);
    EXPECT_EQ(o.m->netplay_mode, 2);
    kit.draw_launcher_frames(o.m, 1);
    // Cleared so that the 1 expected below must come from the click; it would otherwise still be
    // there from an earlier choice. The same is done again further down before the Return key is
    // tried.
    o.m->netplay_mode = 0;
    kui_set_view(o.m, KUI_VIEW_NETPLAY_MODE);
    kit.draw_launcher_frames(o.m, 3);
    ASSERT_TRUE(kit.click("LAN / Direct IP", o.draw(kit))) << kit.labels();
    EXPECT_EQ(o.m->view, KUI_VIEW_ONLINE_LOBBIES);
    EXPECT_EQ(o.m->netplay_mode, 1);
    // Brought back by a click, the card drawn as focused still takes Return.
    kit.draw_launcher_frames(o.m, 2);
    ASSERT_TRUE(kit.click("< Back", o.draw(kit))) << kit.labels();
    ASSERT_EQ(o.m->view, KUI_VIEW_NETPLAY_MODE);
    o.m->netplay_mode = 0;
    kit.draw_launcher_frames(o.m, 2);
    kit.press(ImGuiKey_Enter, o.draw(kit));
    EXPECT_EQ(o.m->view, KUI_VIEW_ONLINE_LOBBIES);
    EXPECT_EQ(o.m->netplay_mode, 1);
    // Sign-in offered and still checking: the online card waits 5 s.
    o.np.answer<&np_ops::account_signin_offered>("account_signin_offered", [](kest_user) { return 1; });
    o.np.offer<&np_ops::account_start_signin>("account_start_signin");
    o.np.answer<&np_ops::account_state>("account_state", [](kest_user) { return the->account; });
    o.s.account = 1;
    kui_set_view(o.m, KUI_VIEW_NETPLAY_MODE);
    kit.draw_launcher_frames(o.m, 3);
    const kit_item *card = kit.find("Online Netplay");
    ASSERT_NE(card, nullptr) << kit.labels();
    EXPECT_TRUE(card->disabled);
    // A click on the disabled card may or may not be reported by the kit, so its result is not
    // looked at; what counts is that the view has not changed.
    kit.click("Online Netplay", o.draw(kit));
    EXPECT_EQ(o.m->view, KUI_VIEW_NETPLAY_MODE);
    // Past the five seconds the sign-in check may take. The card comes on although the account's
    // state is still 1, and choosing it leads to the SIGN IN screen, not to the lobby list.
    test_clock += 6;
    kit.draw_launcher_frames(o.m, 2);
    ASSERT_TRUE(kit.click("Online Netplay", o.draw(kit)));
    EXPECT_EQ(o.m->view, KUI_VIEW_SIGN_IN);
    // Signed in: the SIGN IN screen moves on to the lobby list by itself.
    o.s.account = 2;
    kit.draw_launcher_frames(o.m, 2);
    EXPECT_EQ(o.m->view, KUI_VIEW_ONLINE_LOBBIES);
    EXPECT_EQ(o.m->netplay_mode, 2);
}

// The list connects when it is entered and from then on derives its status line from the
// connection. It replaces only the line it wrote itself, so a message from elsewhere, such as a
// wrong password, survives the next frames.
TEST(netplay_screens, LobbyListConnectsTagsRowsAndSaysWhenTheServerIsGone) {
    online o;
    screen_kit kit;
    // Behaves like a server that has been called and has not answered yet. Without this the
    // provider would be neither connected nor connecting, and the list would go straight to saying
    // it could not reach the server.
    o.np.answer<&np_ops::connect>("connect", [](kest_user) {
        the->connecting = 1;
        return 0;
    });
    o.np.offer<&np_ops::refresh_rooms>("refresh_rooms");
    kui_copy_text(o.m->settings.player_name, "Ann");
    o.m->netplay_mode = 2;
    kest_netplay_room_row a{}, b{};
    kui_copy_text(a.id, "r1");
    kui_copy_text(a.name, "Friday");
    a.has_password = 1;
    a.kind = 1;
    a.players = 1;
    a.max_players = 2;
    a.latency_ms = -1;
    kui_copy_text(b.id, "r2");
    b.max_players = 2;
    o.s.rooms = {a, b};
    kui_set_view(o.m, KUI_VIEW_ONLINE_LOBBIES);
    kit.draw_launcher_frames(o.m, 2);
    kit_expect_called(o.np.log, "connect");
    EXPECT_STREQ(o.m->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
    EXPECT_NE(kit.find("Friday  [REV-Avor] [locked]"), nullptr) << kit.labels();
    EXPECT_NE(kit.find("Unnamed lobby"), nullptr) << kit.labels();
    // Neither connected nor connecting: "Could not reach" replaces "Connecting".
    o.s.connecting = 0;
    kit.draw_launcher_frames(o.m, 1);
    EXPECT_STREQ(o.m->netplay_status, "Could not reach lobby server.");
    // Another status is left alone.
    kui_copy_text(o.m->netplay_status, "Incorrect password.");
    kit.draw_launcher_frames(o.m, 1);
    EXPECT_STREQ(o.m->netplay_status, "Incorrect password.");
    // Refresh resets the selection.
    o.m->selected_lobby = 1;
    ASSERT_TRUE(kit.click("Refresh", o.draw(kit))) << kit.labels();
    EXPECT_EQ(o.m->selected_lobby, -1);
    // An empty list says so.
    o.s.rooms.clear();
    kit.draw_launcher_frames(o.m, 1);
    EXPECT_NE(kit.find("No lobbies yet - host one."), nullptr) << kit.labels();
    // LAN / Direct IP asks no lobby server and says nothing about one.
    o.m->netplay_mode = 1;
    // The list does its entering work once and notes it here; clearing the note makes the next
    // frame enter again, now in the LAN mode.
    o.m->netplay_entered = 0;
    o.m->netplay_status[0] = 0;
    o.s.connecting = 0;
    // The log still holds the connect of the online part, which would make the check below fail
    // for the wrong reason.
    o.np.log.calls.clear();
    kit.draw_launcher_frames(o.m, 2);
    kit_expect_not_called(o.np.log, "connect");
    kit_expect_called(o.np.log, "refresh_rooms");
    EXPECT_STREQ(o.m->netplay_status, "");
}

// The players panel asks the moderation list about each account. A blocked one gets no row at all,
// an ignored one keeps its row with a mark, and the user's own row is marked as such.
TEST(netplay_screens, PlayersOnlineHideBlockedAndMarkIgnored) {
    online o;
    // The panel is drawn only on a list that is wide enough, and a width of 879 is already too
    // narrow for it in the layout test, so the window is given its size here.
    screen_kit kit(1280, 880);
    o.s.connected = 1;
    o.m->netplay_mode = 2;
    kui_copy_text(o.m->settings.player_name, "Me");
    static std::vector<kest_netplay_online_player_row> players;
    players.clear();
    auto add = [](const char *name, const char *account, int me) {
        kest_netplay_online_player_row r{};
        kui_copy_text(r.display_name, name);
        kui_copy_text(r.account, account);
        r.is_me = me;
        players.push_back(r);
    };
    add("Me", "acc-me", 1);
    add("Loud", "acc-loud", 0);
    add("Rude", "acc-rude", 0);
    kui_moderation_set("acc-loud", "Loud", 1);
    kui_moderation_set("acc-rude", "Rude", 2);
    o.np.answer<&np_ops::online_player_count>("online_player_count", [](kest_user) { return (int)players.size(); });
    o.np.answer<&np_ops::get_online_player>("get_online_player",
                                            [](kest_user, int i, kest_netplay_online_player_row *out) {
                                                *out = players[i];
                                                return 1;
                                            });
    kui_set_view(o.m, KUI_VIEW_ONLINE_LOBBIES);
    kit.draw_launcher_frames(o.m, 2);
    EXPECT_NE(kit.find("Loud"), nullptr) << kit.labels();
    EXPECT_NE(kit.find("(ignored)"), nullptr);
    EXPECT_EQ(kit.find("Rude"), nullptr);
    EXPECT_NE(kit.find("(you)"), nullptr);
}

// Follows a whole stay in a room: the screen goes where the provider's in_room says, PLAY depends
// on the seats, and leaving is noticed by the same in_room turning 0. No test code changes the
// view itself.
TEST(netplay_screens, RoomPlayStaysOffUntilTwoAreSeatedAndStartsTheMatch) {
    online o;
    screen_kit kit;
    static int started = 0;
    started = 0;
    o.s.in_room = 1;
    o.s.is_host = 1;
    o.np.answer<&np_ops::in_room>("in_room", [](kest_user) { return the->in_room; });
    o.np.answer<&np_ops::is_host>("is_host", [](kest_user) { return the->is_host; });
    o.np.answer<&np_ops::start_match>("start_match", [](kest_user, const void *) {
        started++;
        return 0;
    });
    o.np.offer<&np_ops::set_ready>("set_ready");
    o.np.offer<&np_ops::kick>("kick");
    o.s.members = {member(0, "Me", -1, true, true)};
    // Nobody sets the view: the launcher sees in_room and moves to the room by itself while these
    // frames are drawn.
    kit.draw_launcher_frames(o.m, 3);
    EXPECT_EQ(o.m->view, KUI_VIEW_LOBBY_ROOM);
    const kit_item *play = kit.find("##lobby_play");
    ASSERT_NE(play, nullptr) << kit.labels();
    EXPECT_TRUE(play->disabled);
    o.s.members.push_back(member(1, "Ann", 12));
    kit.draw_launcher_frames(o.m, 2);
    EXPECT_NE(kit.find("Ann"), nullptr) << kit.labels();
    EXPECT_NE(kit.find("12 ms"), nullptr) << kit.labels();
    ASSERT_TRUE(kit.click("##lobby_play", o.draw(kit)));
    EXPECT_EQ(started, 1);
    // Ann's 12 ms lies in the first band, which gives a delay of 3. The click thus ran the same
    // start as PlayTakesTheHighestRttOfTheOthersNeverTheUsersOwn calls directly.
    EXPECT_EQ(o.s.delays.back(), 3);
    // The guest sees no PLAY, and leaving goes back to the lobby list.
    o.s.is_host = 0;
    kit.draw_launcher_frames(o.m, 2);
    EXPECT_EQ(kit.find("##lobby_play"), nullptr);
    // Leaving here only changes what the provider answers. The view returns to the list when the
    // next frames find the user in no room.
    o.np.answer<&np_ops::leave_room>("leave_room", [](kest_user) { the->in_room = 0; });
    ASSERT_TRUE(kit.click("Leave Lobby", o.draw(kit))) << kit.labels();
    kit.draw_launcher_frames(o.m, 2);
    EXPECT_EQ(o.m->view, KUI_VIEW_ONLINE_LOBBIES);
}

TEST(netplay_screens, SignInOffersRetryOnlyAfterTenSecondsOfWaiting) {
    online o;
    screen_kit kit;
    o.s.account = 1;
    o.np.answer<&np_ops::account_signin_offered>("account_signin_offered", [](kest_user) { return 1; });
    o.np.offer<&np_ops::account_start_signin>("account_start_signin");
    o.np.answer<&np_ops::account_state>("account_state", [](kest_user) { return the->account; });
    kui_set_view(o.m, KUI_VIEW_SIGN_IN);
    kit.draw_launcher_frames(o.m, 2);
    EXPECT_NE(kit.find("Waiting for Discord\xE2\x80\xA6"), nullptr) << kit.labels();
    EXPECT_EQ(kit.find("Retry Discord Sign In"), nullptr);
    // The wait began with the first frames at 1000, so this is exactly ten seconds, and the limit
    // has to be passed, not just reached.
    test_clock += 10.0;
    kit.draw_launcher_frames(o.m, 1);
    EXPECT_EQ(kit.find("Retry Discord Sign In"), nullptr);
    test_clock += 0.5;
    kit.draw_launcher_frames(o.m, 1);
    ASSERT_TRUE(kit.click("Retry Discord Sign In", o.draw(kit))) << kit.labels();
    kit_expect_called(o.np.log, "account_start_signin");
    // The retry restarted the wait.
    kit.draw_launcher_frames(o.m, 1);
    EXPECT_EQ(kit.find("Retry Discord Sign In"), nullptr);
}

// The SIGN IN screen and the name popup's panel say "Waiting for Discord…"
// only once the browser's page is open (the account's message empty while it
// works); before, what is under way. Signed out, the screen says why a saved
// sign-in was forgotten, as an error says what failed.
TEST(netplay_screens, SignInSaysWaitingForDiscordOnlyOnceThePageIsOpen) {
    const char *waiting = "Waiting for Discord\xE2\x80\xA6";
    const char *forgotten = "The lobby server no longer accepts this machine's saved sign-in (403), so it was "
                            "forgotten. Sign in again.";
    // The states are 0 for signed out, 1 for a sign-in under way and 3 for one that failed. Within
    // state 1 the message decides: a text says what is being done, and no text means the browser's
    // page is open and the user has to act.
    struct row {
        int state;
        const char *message;
        bool waiting;  // "Waiting for Discord…" shown
    } rows[] = {
        {1, "Asking the lobby server to start the sign-in\xE2\x80\xA6", false},
        {1, "Checking your saved sign-in\xE2\x80\xA6", false},
        {1, "", true},
        {0, forgotten, false},
        {3, "Could not reach the lobby server to start the sign-in: Connection refused.", false},
    };
    for (const row &r : rows) {
        // Each row starts from a new launcher, so that neither a wait nor a popup from the row
        // before is on the screen.
        online o;
        screen_kit kit;
        o.s.account = r.state;
        o.s.account_message = r.message;
        o.np.answer<&np_ops::account_signin_offered>("account_signin_offered", [](kest_user) { return 1; });
        o.np.offer<&np_ops::account_start_signin>("account_start_signin");
        o.np.answer<&np_ops::account_state>("account_state", [](kest_user) { return the->account; });
        o.np.answer<&np_ops::account_message>("account_message",
                                              [](kest_user) { return the->account_message.c_str(); });
        kui_set_view(o.m, KUI_VIEW_SIGN_IN);
        kit.draw_launcher_frames(o.m, 2);
        EXPECT_EQ(kit.find(waiting) != nullptr, r.waiting) << r.message << "\n" << kit.labels();
        // The button to start a sign-in is there whenever none is under way, so both after a
        // sign-out and after a failure.
        EXPECT_EQ(kit.find("Sign in with Discord") != nullptr, r.state != 1) << r.message;
        if (r.state == 1) {
            if (r.message[0]) {
                EXPECT_NE(kit.find(r.message), nullptr) << r.message << "\n" << kit.labels();
            }
        } else {
            // The message is drawn, wrapped, above "Back": without it Back
            // sits higher.
            const kit_item *back = kit.find("Back");
            ASSERT_NE(back, nullptr) << kit.labels();
            // The height is copied because the item belongs to the frames already drawn; back is
            // looked up again after the redraw. Comparing positions avoids searching for the text,
            // which wrapping may split over several labels.
            const float with_message = back->rect.y0;
            the->account_message.clear();
            kit.draw_launcher_frames(o.m, 2);
            back = kit.find("Back");
            ASSERT_NE(back, nullptr) << kit.labels();
            EXPECT_GT(with_message, back->rect.y0) << r.message;
            // Put back for the popup checked next, which has to see the same account as the screen
            // did.
            the->account_message = r.message;
        }
        // The same in the name popup's panel.
        o.m->netplay_mode = 2;
        o.m->name_prompt_open = 1;
        kit.draw_launcher_frames(o.m, 2);
        if (r.state == 1) {
            EXPECT_EQ(kit.find(waiting) != nullptr, r.waiting) << r.message << "\n" << kit.labels();
            if (r.message[0]) {
                EXPECT_NE(kit.find(r.message), nullptr) << r.message << "\n" << kit.labels();
            }
        }
    }
}

// Removing an entry moves the last one into its place, so the list changes under the loop that
// draws it. Going on in the same frame would draw or remove the wrong rows, which is why one
// removal ends the work for that frame.
TEST(netplay_screens, RemoveTakesOneModerationEntryAFrame) {
    online o;
    screen_kit kit;
    kui_moderation_set("acc-1", "One", 1);
    kui_moderation_set("acc-2", "Two", 2);
    kui_moderation_set("acc-3", "Three", 1);
    o.m->moderation_popup_open = 1;
    kit.draw_launcher_frames(o.m, 3);
    ASSERT_NE(kit.find("Remove"), nullptr) << kit.labels();
    // Each of the three entries has a button with this label; the one found is the first row's, so
    // it is acc-1 that goes.
    ASSERT_TRUE(kit.click("Remove", o.draw(kit)));
    EXPECT_EQ(kui_moderation_count(), 2);
    EXPECT_EQ(kui_moderation_state("acc-1"), 0);
    EXPECT_EQ(kui_moderation_state("acc-2"), 2);
    char id[40], label[64];
    int state = 0;
    ASSERT_TRUE(kui_moderation_row(0, id, sizeof id, label, sizeof label, &state));
    EXPECT_STREQ(id, "acc-3");  // the last moved into its place
    kit.draw_launcher_frames(o.m, 1);
    EXPECT_NE(kit.find("Blocked"), nullptr) << kit.labels();
}

// The launcher's window closes for a match and opens again with a new
// model: its Host Lobby still offers the saved address and port, not the
// first interface and 7777.
TEST(netplay_rules, HostLobbyInANewWindowOffersTheSavedAddressAndPort) {
    // The saved address is the second adapter's on purpose: a launcher that simply took the first
    // would offer 10.0.0.5. The array is static so that the lambda can read it without a capture.
    static const kest_netplay_adapter_row adapters[] = {{"10.0.0.5", "eth0"}, {"192.168.1.20", "wlan0"}};
    temp_dir saves;
    const std::string settings_path = saves / "network settings";
    put_file(settings_path, "preferred_ip=192.168.1.20\npreferred_port=7790\n");
    // Kept outside the loop, unlike the model: it stands for what the lobby list remembers from
    // one window to the next, and so the second pass must still read the settings for a model that
    // has none.
    kui_lobby_list_state state{};
    for (int window = 0; window < 2; window++) {
        online o;
        // After the fixture, whose constructor points the path at its own directory; both windows
        // have to read the one file written above.
        kui_netplay_set_settings_path_for_tests(settings_path.c_str());
        o.np.answer<&np_ops::get_adapter>("get_adapter", [](kest_user, int i, kest_netplay_adapter_row *out) {
            if (i < 0 || i >= 2) return 0;
            *out = adapters[i];
            return 1;
        });
        kui_copy_text(o.m->settings.player_name, "Ann");
        o.m->netplay_mode = 1;
        o.m->netplay_entered = 0;
        kui_lobby_list_follow(o.m, &state);
        kui_netplay_host_action(o.m);
        ASSERT_TRUE(o.m->host_popup_open) << window;
        EXPECT_STREQ(o.m->advertised_ip, "192.168.1.20") << window;
        EXPECT_STREQ(o.m->host_port_text, "7790") << window;
    }
}

// Opening the popup fills in the room's kind from the mode of the list and a default name from the
// player's. After that the Create button is judged anew in each frame from the text fields.
TEST(netplay_screens, HostLobbyPopupKeepsCreateOffForABadPort) {
    online o;
    screen_kit kit;
    kui_copy_text(o.m->settings.player_name, "Ann");
    o.m->netplay_mode = 1;
    kui_netplay_host_action(o.m);
    EXPECT_TRUE(o.m->host_popup_open);
    EXPECT_TRUE(o.m->host_lan);
    EXPECT_STREQ(o.m->host_lobby_name, "Ann's Lobby");
    kui_copy_text(o.m->advertised_ip, "127.0.0.1");
    kui_copy_text(o.m->host_port_text, "77a7");
    kit.draw_launcher_frames(o.m, 3);
    const kit_item *create = kit.find("Create Lobby");
    ASSERT_NE(create, nullptr) << kit.labels();
    EXPECT_TRUE(create->disabled);
    // Correcting the text is enough: one more frame and the button is on, without the popup being
    // opened again.
    kui_copy_text(o.m->host_port_text, "7777");
    kit.draw_launcher_frames(o.m, 1);
    EXPECT_FALSE(kit.find("Create Lobby")->disabled);
    ASSERT_TRUE(kit.click("Cancel", o.draw(kit)));
    EXPECT_FALSE(o.m->host_popup_open);
}

// A guest in an online room does not press a button to be ready. On each call the launcher
// compares whether all mods are there with what the provider holds, and sends a change only when
// the two differ.
TEST(netplay_screens, AnOnlineGuestIsReadyWhileItHasTheRoomsMods) {
    online o;
    static int ready = 0, missing = 1;
    static std::vector<int> sent;
    sent.clear();
    o.np.answer<&np_ops::is_ready>("is_ready", [](kest_user) { return ready; });
    // Remembering the value is what makes the scripted provider agree with the launcher
    // afterwards. If is_ready went on answering 0, each further call would send another 1.
    o.np.answer<&np_ops::set_ready>("set_ready", [](kest_user, int r) {
        sent.push_back(r);
        ready = r;
        return 0;
    });
    o.np.answer<&np_ops::missing_mod_count>("missing_mod_count", [](kest_user) { return missing; });
    o.s.members = {member(0, "Hosty", -1, false, true), member(1, "Me", 20, true, false, false)};
    kui_seat_list l;
    kui_netplay_seat_list(o.m, &l);
    kui_lobby_guest_ready(o.m, &l);
    EXPECT_TRUE(sent.empty());  // a mod is missing: not ready, nothing to say
    missing = 0;
    kui_lobby_guest_ready(o.m, &l);
    kui_lobby_guest_ready(o.m, &l);
    EXPECT_EQ(sent, std::vector<int>{1});
    missing = 2;
    kui_lobby_guest_ready(o.m, &l);
    EXPECT_EQ(sent, (std::vector<int>{1, 0}));
    // Neither the host nor a LAN guest sends anything.
    missing = 0;
    // With no mod lacking and the provider at not ready, an online guest would now send a 1. That
    // nothing follows therefore comes from the LAN flag here, and from is_host in the second call.
    o.m->in_lobby_room = 1;
    kui_lobby_guest_ready(o.m, &l);
    l.is_host = true;
    o.m->in_lobby_room = 0;
    kui_lobby_guest_ready(o.m, &l);
    EXPECT_EQ(sent.size(), 2u);
}

// For a guest the popup is a mirror of the room. The room's values pass through the same clamps as
// typed ones, so 25 becomes 20 and 1 becomes 2 before they are shown.
TEST(netplay_screens, GuestSettingsMirrorTheRoomAndLockWithoutRollback) {
    online o;
    screen_kit kit;
    o.s.in_room = 1;
    o.np.answer<&np_ops::in_room>("in_room", [](kest_user) { return the->in_room; });
    o.np.answer<&np_ops::get_input_delay>("get_input_delay", [](kest_user) { return 25; });
    o.np.answer<&np_ops::get_prediction>("get_prediction", [](kest_user) { return 1; });
    o.np.answer<&np_ops::get_rollback>("get_rollback", [](kest_user) { return 0; });
    o.s.members = {member(0, "Hosty", -1, false, true), member(1, "Me", 20, true)};
    o.m->lobby_settings_open = 1;
    kit.draw_launcher_frames(o.m, 4);
    EXPECT_EQ(o.m->input_delay, 20);
    EXPECT_EQ(o.m->input_prediction, 2);
    const kit_item *p = kit.find("##lobby_input_prediction");
    ASSERT_NE(p, nullptr) << kit.labels();
    // Prediction has no meaning without rollback, which the room reports as off, and a guest may
    // not change it in any case.
    EXPECT_TRUE(p->disabled);
    EXPECT_NE(kit.find(" (set by the host)"), nullptr) << kit.labels();
}

// ---- Lobby room rules --------------------------------------------------------------------

// A seat row: what its status says, who may drag it and who may kick it.
TEST(lobby_room, SeatRowsSayWhoSitsThereAndWhatTheViewerMayDo) {
    online o;
    o.np.offer<&np_ops::move_member>("move_member");
    o.np.offer<&np_ops::kick>("kick");
    // The order in which a status is chosen shows in the rows: the host's seat says Host even
    // among the spectators, a quiet player says Not answering, and only then come Watching and
    // Connected. The reason for no kick is filled in even where kicking is allowed.
    struct row {
        bool host_views, occupied, spectator, me, seat_host, quiet;
        int latency;
        const char *status;
        bool dim, draggable, latency_shown, can_kick;
        const char *why;
    } rows[] = {
        {true, true, false, false, false, false, 30, "Connected", false, true, true, true, "Kick unavailable"},
        {true, true, false, true, true, false, -1, "Host", false, true, false, false, "Cannot kick the host"},
        {true, true, false, false, false, true, 30, "Not answering", false, true, true, true, "Kick unavailable"},
        {true, true, true, false, false, false, 40, "Watching", true, true, true, true, "Kick unavailable"},
        {true, true, true, true, true, false, -1, "Host", false, true, false, false, "Cannot kick the host"},
        {true, false, false, false, false, false, 0, "Waiting", true, false, false, false, "Open slot"},
        {true, false, true, false, false, false, 0, "Waiting", true, false, false, false, "Open seat"},
        {false, true, false, false, true, false, 30, "Host", false, false, true, false, "Only the host can kick"},
        {false, true, false, true, false, false, 30, "Connected", false, false, false, false,
         "Only the host can kick"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.host_views << r.occupied << r.spectator << r.me << r.seat_host);
        kui_seat_list list{};
        list.is_host = r.host_views;
        // An open seat is passed as a member without a name, and it is the separate occupied flag
        // that tells the row so, not the empty name.
        kest_netplay_member_row m = member(0, r.occupied ? "Bea" : "", r.latency, r.me, r.seat_host);
        m.not_answering = r.quiet;
        kui_seat_row_look look = kui_seat_row(o.m, &list, &m, r.occupied, r.spectator);
        EXPECT_STREQ(look.status, r.status);
        EXPECT_EQ(look.status_dim, r.dim);
        EXPECT_EQ(look.draggable, r.draggable);
        EXPECT_EQ(look.latency_shown, r.latency_shown);
        EXPECT_EQ(look.can_kick, r.can_kick);
        EXPECT_STREQ(look.kick_why, r.why);
        EXPECT_EQ(look.spectator_tip, r.occupied && r.spectator);
        EXPECT_STREQ(look.open_text, r.spectator ? "Open seat" : "Open slot");
    }
    // A guest drags only its own row, and only where it may move or ask.
    kui_seat_list guest{};
    // At this point the provider has neither move_to_seat nor request_seat_swap, so dragging could
    // lead to nothing and is off. One of the two is enough, as the swap slot added next shows.
    kest_netplay_member_row me = member(1, "Me", 20, true);
    EXPECT_FALSE(kui_seat_row(o.m, &guest, &me, true, false).draggable);
    o.np.offer<&np_ops::request_seat_swap>("request_seat_swap");
    EXPECT_TRUE(kui_seat_row(o.m, &guest, &me, true, false).draggable);
    // A refused kick says so.
    o.np.answer<&np_ops::kick>("kick", [](kest_user, int32_t) { return -1; });
    kui_lobby_kick(o.m, 1);
    EXPECT_STREQ(o.m->netplay_status, "Could not kick the player.");
}

// A guest takes over the room's values at every refresh. The host is their source and reads them
// once, noted in the flag the caller holds; reading again would overwrite an edit with an older
// answer of the room.
TEST(lobby_room, MatchSettingsFollowTheRoomForAGuestAndAreReadOnceForTheHost) {
    online o;
    // delay is what the room answers and reads counts how often it was asked, which is what tells
    // the guest's behaviour from the host's.
    static int delay = 25, reads = 0;
    o.np.answer<&np_ops::get_input_delay>("get_input_delay", [](kest_user) {
        reads++;
        return delay;
    });
    o.np.answer<&np_ops::get_prediction>("get_prediction", [](kest_user) { return 9; });
    o.np.answer<&np_ops::get_rollback>("get_rollback", [](kest_user) { return 1; });
    o.np.answer<&np_ops::get_force_turn>("get_force_turn", [](kest_user) { return 1; });
    reads = 0;
    bool read = false;
    kui_match_settings_refresh(o.m, false, &read);
    delay = 4;
    kui_match_settings_refresh(o.m, false, &read);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(o.m->input_delay, 4);
    EXPECT_EQ(o.m->input_prediction, 9);
    EXPECT_EQ(o.m->rollback_enabled, 1);
    EXPECT_EQ(o.m->force_turn, 1);
    // The host reads once after the popup opens, then keeps its own edits.
    read = false;
    kui_match_settings_refresh(o.m, true, &read);
    // The 30 is clamped to 20, kept in the model and sent. The room's answer is still 4, so if the
    // refresh below read it again, the 20 would be lost.
    kui_match_set_delay(o.m, 30);  // clamped, and told to the room
    kui_match_settings_refresh(o.m, true, &read);
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(o.m->input_delay, 20);
    EXPECT_EQ(o.s.delays, std::vector<int>{20});
    kui_match_set_prediction(o.m, 1);
    EXPECT_EQ(o.s.predictions, std::vector<int>{2});
    // A room of the launcher's own never forces the relay or TURN.
    o.m->in_lobby_room = 1;
    // The slot goes on answering 1, and the model says 0 all the same, because the LAN flag is
    // looked at first.
    kui_match_settings_refresh(o.m, false, &read);
    EXPECT_EQ(o.m->force_turn, 0);
    // The gates read the model as it is when the input is drawn.
    o.m->manual_input_delay = 0;
    EXPECT_FALSE(kui_match_delay_editable(o.m));
    o.m->manual_input_delay = 1;
    EXPECT_TRUE(kui_match_delay_editable(o.m));
    o.m->rollback_enabled = 0;
    EXPECT_FALSE(kui_match_prediction_unlocked(o.m));
    // The connection type names the session's variant, or says none fits.
    EXPECT_FALSE(kui_connection_types_shown(o.m));
    EXPECT_STREQ(kui_connection_type_preview(o.m), "Unsupported connection type");
    o.np.answer<&np_ops::variant_count>("variant_count", [](kest_user) { return 2; });
    // The variants have ids of their own, 10 and 11, which are not their indices. The session's 11
    // has to be found by comparing ids, which leads to index 1 and its name.
    o.np.answer<&np_ops::get_variant>("get_variant", [](kest_user, int i, int *id) {
        *id = 10 + i;
        return i == 0 ? "Rollback" : "Relay";
    });
    o.np.answer<&np_ops::get_session_variant>("get_session_variant", [](kest_user) { return 11; });
    EXPECT_TRUE(kui_connection_types_shown(o.m));
    EXPECT_STREQ(kui_connection_type_preview(o.m), "Relay");
}

// The room's plan is computed from three numbers and an optional slot, each row's look from the
// mod and the state of its download, and the outcome of a download is a text in the model. Nothing
// is drawn here.
TEST(lobby_room, TheModPlanSaysWhatIsMissingAndEachDownloadSaysHowItWent) {
    online o;
    static int required, missing, progress, download_rc;
    o.np.answer<&np_ops::required_mod_count>("required_mod_count", [](kest_user) { return required; });
    o.np.answer<&np_ops::missing_mod_count>("missing_mod_count", [](kest_user) { return missing; });
    o.np.answer<&np_ops::mod_transfer_progress>("mod_transfer_progress", [](kest_user) { return progress; });
    // Complete needs at least one required mod and none lacking, so a room without mods is not
    // complete. A transfer runs while the progress is neither -1, for none, nor 100, for done. The
    // label changes to Download All from two lacking mods on.
    struct plan_row {
        int required, missing, progress;
        bool complete, running;
        const char *label;
    } plans[] = {
        {0, 0, -1, false, false, "Download"},  // a vanilla room
        {2, 0, -1, true, false, "Download"},
        {2, 1, -1, false, false, "Download"},
        {3, 2, 40, false, true, "Download All"},
        {3, 2, 100, false, false, "Download All"},  // done: the button again
    };
    for (const plan_row &r : plans) {
        required = r.required;
        missing = r.missing;
        progress = r.progress;
        kui_lobby_mod_plan p = kui_lobby_plan(o.m);
        EXPECT_EQ(p.complete, r.complete) << r.required << " " << r.missing;
        EXPECT_EQ(p.transfer_running, r.running) << r.progress;
        EXPECT_STREQ(p.download_label, r.label);
        EXPECT_TRUE(p.can_download);  // no slot: the build can
    }
    o.np.answer<&np_ops::can_download_mods>("can_download_mods", [](kest_user) { return 0; });
    EXPECT_FALSE(kui_lobby_plan(o.m).can_download);

    // The status is a percentage while a download runs, -1 for none and -2 for a failed one. A
    // failure takes the place of the reason the room gave, as the row with "too new" shows; an
    // installed mod keeps its reason as a plain note.
    struct mod_row {
        bool installed;
        const char *reason;
        int status;
        const char *mark, *note;
        bool other_image, downloading;
    } mods[] = {
        {true, "", -1, "OK", "", false, false},
        {false, "", -1, "--", "not installed", false, false},
        {false, "built for another image", -1, "--", "built for another image", true, false},
        {false, "", 40, "--", "not installed", false, true},
        {false, "too new", -2, "--", "download failed", false, false},
        {true, "image", -1, "OK", "image", false, false},  // installed: nothing to warn of
    };
    for (const mod_row &r : mods) {
        kest_netplay_mod_row row{};
        kui_copy_text(row.id, "speed");
        row.installed = r.installed;
        kui_copy_text(row.reason, r.reason);
        kui_plan_row_look look = kui_lobby_plan_row(&row, r.status);
        EXPECT_STREQ(look.mark, r.mark);
        EXPECT_STREQ(look.name, "speed");  // the id without a name
        EXPECT_STREQ(look.note, r.note);
        EXPECT_EQ(look.other_image, r.other_image) << r.reason;
        EXPECT_EQ(look.downloading, r.downloading) << r.status;
    }

    // Each download's outcome in the mods status; no slot, no call.
    kui_lobby_download_missing(o.m);
    // There is no download slot yet, so the user is told that nothing was started, where a silent
    // return would leave the button looking dead.
    EXPECT_NE(std::string(o.m->mods_status).find("did not start"), std::string::npos);
    o.np.answer<&np_ops::download_missing_mods>("download_missing_mods", [](kest_user) { return 0; });
    kui_lobby_download_missing(o.m);
    EXPECT_STREQ(o.m->mods_status, "");
    o.np.answer<&np_ops::download_mod>("download_mod", [](kest_user, int) { return download_rc; });
    // -2 is not a failure but a download already running, so the user is asked to wait. 0 empties
    // the status, which also removes the line an earlier attempt left.
    struct get_row {
        int rc;
        const char *status;
    } gets[] = {
        {-2, "Already downloading \xE2\x80\x94 let it finish, then get Turbo."},
        {-1, "Could not start the download for Turbo."},
        {0, ""},
    };
    for (const get_row &r : gets) {
        download_rc = r.rc;
        kui_lobby_download_mod(o.m, 0, "Turbo");
        EXPECT_STREQ(o.m->mods_status, r.status);
    }
    EXPECT_EQ(o.np.log.count("download_mod"), 3);
}

// ---- Lobby list and Host Lobby rules ----------------------------------------------------

TEST(lobby_list, FollowingTheListAsksForANameOnceAndSaysWhenTheServerIsGone) {
    online o;
    o.np.offer<&np_ops::refresh_rooms>("refresh_rooms");
    o.np.answer<&np_ops::connect>("connect", [](kest_user) {
        the->connecting = 1;
        return 0;
    });
    // Kept by the caller from frame to frame, the way the screen does it, so the calls below act
    // as successive frames of one list.
    kui_lobby_list_state state{};
    // No name: asked once, not again after the player closed the prompt.
    o.m->settings.player_name[0] = 0;
    o.m->netplay_mode = 1;
    o.m->netplay_entered = 0;
    o.m->selected_lobby = 3;
    kui_lobby_list_follow(o.m, &state);
    EXPECT_TRUE(o.m->name_prompt_open);
    // Closes the prompt as the player would, still without a name. The next call must not open it
    // again, or the list could not be used without one.
    o.m->name_prompt_open = 0;
    kui_lobby_list_follow(o.m, &state);
    EXPECT_FALSE(o.m->name_prompt_open);
    // LAN enters without the server: rooms refreshed, nothing connected.
    EXPECT_TRUE(o.m->netplay_entered);
    EXPECT_EQ(o.m->selected_lobby, -1);
    kit_expect_called(o.np.log, "refresh_rooms");
    kit_expect_not_called(o.np.log, "connect");
    // Online connects, and the "Connecting" line follows the connection.
    struct row {
        int connected, connecting;
        const char *status;
    } rows[] = {
        {0, 1, "Connecting to lobby server\xE2\x80\xA6"},
        {1, 0, ""},
        {0, 0, "Could not reach lobby server."},
    };
    for (const row &r : rows) {
        o.m->netplay_mode = 2;
        o.m->netplay_entered = 0;
        // Both are cleared so that entering finds no connection and has to make one; the row's
        // values are set only afterwards and are what the second call follows.
        o.s.connected = o.s.connecting = 0;
        kui_lobby_list_follow(o.m, &state);  // enters: connects
        kit_expect_called(o.np.log, "connect");
        o.s.connected = r.connected;
        o.s.connecting = r.connecting;
        // The call tells its caller whether there is a connection, and in passing brings the
        // Connecting line up to date: it stays, is removed, or turns into the failure.
        EXPECT_EQ(kui_lobby_list_follow(o.m, &state), r.connected != 0);
        EXPECT_STREQ(o.m->netplay_status, r.status);
    }
    // Refresh on the LAN list rescans the network; it never reaches for the
    // lobby server nor says it could not.
    o.m->netplay_mode = 1;
    o.m->netplay_status[0] = 0;
    o.s.connected = o.s.connecting = 0;
    o.np.log.calls.clear();
    kui_netplay_refresh_action(o.m);
    kui_lobby_list_follow(o.m, &state);
    kit_expect_called(o.np.log, "refresh_rooms");
    kit_expect_not_called(o.np.log, "connect");
    EXPECT_STREQ(o.m->netplay_status, "");
    // Online it connects again.
    o.m->netplay_mode = 2;
    kui_netplay_refresh_action(o.m);
    kit_expect_called(o.np.log, "connect");
}

// Refresh's tip says what Refresh does on the list shown: the LAN list has
// no server lobbies to reload.
TEST(lobby_list, RefreshSaysWhatItDoesOnTheListShown) {
    online o;
    // The modes are those of the two cards: 1 is LAN / Direct IP and 2 the online list.
    const struct {
        int mode;
        const char *tip;
    } rows[] = {
        {1, "Rooms on your network show up here by themselves as their hosts announce them. Refresh clears the "
            "selection."},
        {2, "Reload server lobbies and rescan LAN/Direct IP"},
    };
    for (const auto &r : rows) {
        o.m->netplay_mode = r.mode;
        EXPECT_STREQ(kui_netplay_refresh_tip(o.m), r.tip) << r.mode;
    }
}

// The layout is worked out from the mode, the connection and the space, apart from the drawing.
// The two extra panels also need their provider slots, which is why these are offered first.
TEST(lobby_list, TheListMakesRoomForPlayersOnlineAndChatOnlyOnline) {
    online o;
    o.np.offer<&np_ops::online_player_count>("online_player_count");
    o.np.offer<&np_ops::get_online_player>("get_online_player");
    o.np.offer<&np_ops::send_server_chat>("send_server_chat");
    o.np.offer<&np_ops::server_chat_count>("server_chat_count");
    o.np.offer<&np_ops::get_server_chat>("get_server_chat");
    // With the players beside it the table gets 680 of 1000, and at 879 the panel is dropped and
    // the table takes the full width. The chat costs the table 240 and a gap of 8, so 700 leaves
    // 452; at 430 just 182 would be left, and the plan gives 0, which means the table's own
    // height.
    struct row {
        int mode;
        bool connected;
        float width, height;
        bool players, chat;
        float table_w, table_h;
    } rows[] = {
        {2, true, 1000, 700, true, true, 680, 700 - 240 - 8},
        {2, true, 879, 700, false, true, 879, 700 - 240 - 8},
        {2, true, 1000, 430, true, true, 680, 0},  // too low: the table takes its own height
        {2, false, 1000, 700, true, false, 680, 0},
        {1, true, 1000, 700, false, false, 1000, 0},
    };
    for (const row &r : rows) {
        o.m->netplay_mode = r.mode;
        kui_lobby_list_plan p = kui_plan_lobby_list(o.m, r.connected, r.width, r.height, 4);
        SCOPED_TRACE(testing::Message() << r.mode << r.connected << " " << r.width << "x" << r.height);
        EXPECT_EQ(p.players_online, r.players);
        EXPECT_EQ(p.chat, r.chat);
        EXPECT_EQ(p.table_width, r.table_w);
        EXPECT_EQ(p.table_height, r.table_h);
    }
    // From here on the cells of one table row: the same room is changed step by step and its texts
    // are made again each time.
    kest_netplay_room_row room{};
    room.players = 1;
    room.max_players = 4;
    room.latency_ms = -1;
    kui_room_cells cells;
    kui_room_row_cells(&room, &cells);
    EXPECT_STREQ(cells.players, "1/4");
    EXPECT_FALSE(cells.spectators_open);
    EXPECT_STREQ(cells.spectators, "No");
    EXPECT_FALSE(cells.latency_known);
    // All three values count. Spectators are shown as 2/4 because they are allowed and there are
    // seats for them; with max_spectators at 0 further down the answer is No although they are
    // allowed.
    room.allow_spectators = 1;
    room.max_spectators = 4;
    room.spectator_count = 2;
    room.latency_ms = 35;
    kui_room_row_cells(&room, &cells);
    EXPECT_STREQ(cells.spectators, "2/4");
    EXPECT_STREQ(cells.latency, "35 ms");
    room.max_spectators = 0;  // allowed, but no seats for them
    kui_room_row_cells(&room, &cells);
    EXPECT_STREQ(cells.spectators, "No");
}

// The plan says what the popup may offer, and kui_host_fix_max_players then forces the model's
// number to fit it. The second step is needed because the number may date from another game or
// another kind of lobby.
TEST(host_popup, TheLobbyKindAndTheGameFixTheRoomsSizeAndSayWhy) {
    online o;
    static int kind = 0;
    // An asked 9 in a game for 4 becomes 4, and an asked 1 becomes 2, the least a room can hold. A
    // game for 12 is cut to 8 seats. Where the lobby has kinds, the kind fixes the size and what
    // was asked is ignored: one console gives 2, two give 4.
    struct row {
        int game_players;
        bool kinds;
        int kind, asked;
        bool choice;
        int upper, kept;
        const char *note;
    } rows[] = {
        {2, false, 0, 6, false, 2, 2, "(this game is 2-player)"},
        {4, false, 0, 3, true, 4, 3, ""},
        {4, false, 0, 9, true, 4, 4, ""},
        {12, false, 0, 1, true, 8, 2, ""},
        {4, true, 0, 4, false, 4, 2, "(one console seats 2)"},
        {4, true, 1, 2, false, 4, 4, "(set by lobby type)"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.game_players << r.kinds << r.kind << r.asked);
        kind = r.kind;
        // The slots are added and not taken away again, so the rows without kinds have to stand
        // before those with them.
        if (r.kinds) {
            o.np.answer<&np_ops::lobby_kind_available>("lobby_kind_available", [](kest_user) { return 1; });
            o.np.answer<&np_ops::get_lobby_kind>("get_lobby_kind", [](kest_user) { return kind; });
        }
        o.m->desc.max_players = r.game_players;
        o.m->host_max_players = r.asked;
        kui_host_lobby_plan p = kui_plan_host_lobby(o.m);
        kui_host_fix_max_players(o.m, &p);
        EXPECT_EQ(p.kind_row, r.kinds);
        EXPECT_EQ(p.players_choice, r.choice);
        EXPECT_EQ(p.upper, r.upper);
        EXPECT_EQ(o.m->host_max_players, r.kept);
        EXPECT_STREQ(p.players_note, r.note);
    }
    EXPECT_STREQ(kui_lobby_kind_label(1), "REV-Avor \xE2\x80\x94 2 consoles, 4 players");
    // Spectators are for online rooms where the provider takes them.
    o.np.offer<&np_ops::get_allow_spectators>("get_allow_spectators");
    o.np.offer<&np_ops::set_allow_spectators>("set_allow_spectators");
    o.m->host_lan = 0;
    // Both spectator slots are there in this check and the next; the LAN flag alone makes the
    // difference.
    EXPECT_TRUE(kui_plan_host_lobby(o.m).spectators_row);
    o.m->host_lan = 1;
    EXPECT_FALSE(kui_plan_host_lobby(o.m).spectators_row);
    // The advertised address among the computer's, and one chosen is kept.
    o.m->local_address_count = 2;
    kui_copy_text(o.m->local_addresses[0].address, "192.168.1.4");
    kui_copy_text(o.m->local_addresses[0].adapter_name, "eth0");
    kui_copy_text(o.m->local_addresses[1].address, "10.0.0.7");
    o.m->local_addresses[1].adapter_name[0] = 0;
    // The second of the two addresses, so that index 1 proves a search took place and not just the
    // fallback to 0 seen at the end.
    kui_copy_text(o.m->advertised_ip, "10.0.0.7");
    EXPECT_EQ(kui_advertised_address_index(o.m), 1);
    char entry[160];
    kui_local_address_entry(o.m, 0, entry, sizeof entry);
    EXPECT_STREQ(entry, "eth0 (192.168.1.4)");
    // This address has no adapter name, and the entry is then the bare address, without empty
    // parentheses around it.
    kui_local_address_entry(o.m, 1, entry, sizeof entry);
    EXPECT_STREQ(entry, "10.0.0.7");
    // Choosing sets the address in use and the preferred one, and writes the file at once, so the
    // choice also holds for the next window.
    kui_choose_advertised_address(o.m, 0);
    EXPECT_STREQ(o.m->advertised_ip, "192.168.1.4");
    EXPECT_STREQ(o.m->preferred_ip, "192.168.1.4");
    EXPECT_NE(slurp(kui_netplay_settings_path()).find("preferred_ip=192.168.1.4"), std::string::npos);
    kui_copy_text(o.m->advertised_ip, "Unavailable");
    // A text that is none of the computer's addresses selects the first entry, so the list has a
    // valid selection even without an address.
    EXPECT_EQ(kui_advertised_address_index(o.m), 0);
}

}  // namespace

// A room's name comes from a peer (a LAN beacon, the server's list): what it
// holds is shown, never obeyed: line breaks, escapes and direction overrides
// turn visible, format directives stay text, emoji and other scripts stay.
TEST(netplay_rules, RoomNamesShowTheirControlAndFormatCharactersEscaped) {
    // The expected labels hold the escapes as visible text: a line break becomes a backslash and
    // an n, and U+202E and U+200B are spelled out by their code points. A byte that is not valid
    // UTF-8 becomes the replacement character U+FFFD. The tags are added after the name, so a name
    // cannot hide them by reversing the text direction.
    struct row {
        const char *name;
        int32_t kind, has_password;
        const char *label;
    } rows[] = {
        {"Evil\nroom", 0, 0, "Evil\\nroom"},
        {"%s%n%x", 0, 1, "%s%n%x  [locked]"},
        {"\x1b[31mred\x1b[0m", 0, 0, "\\x1b[31mred\\x1b[0m"},
        {"gpj\xE2\x80\xAE.exe", 0, 0, "gpj\\u{202E}.exe"},
        {"zero\xE2\x80\x8Bwidth", 1, 0, "zero\\u{200B}width  [REV-Avor]"},
        {"GG \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC", 1, 1, "GG \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC  [REV-Avor] [locked]"},
        {"bad\xFFutf8", 0, 0, "bad\xEF\xBF\xBDutf8"},
        {"", 0, 0, "Unnamed lobby"},
    };
    for (const row &r : rows) {
        kest_netplay_room_row room{};
        // The name is passed as an argument to a fixed format, so the row with %s%n%x reaches the
        // field unchanged and it is the label function that is put to the test.
        snprintf(room.name, sizeof room.name, "%s", r.name);
        room.kind = r.kind;
        room.has_password = r.has_password;
        char label[320];
        kui_netplay_room_label(&room, label, sizeof label);
        EXPECT_STREQ(label, r.label) << r.name;
    }
    // A name that fills its field without an end is read to the field's end.
    kest_netplay_room_row full{};
    // Every byte of the field is set, which leaves no terminator. The label function therefore has
    // to stop at the field's size, and the exact length checked below shows that it neither reads
    // on into the next field nor drops the last character.
    memset(full.name, 'n', sizeof full.name);
    char label[320];
    kui_netplay_room_label(&full, label, sizeof label);
    EXPECT_EQ(std::string(label), std::string(sizeof full.name, 'n'));
}
