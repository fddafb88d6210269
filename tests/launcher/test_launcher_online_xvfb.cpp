// Online play from the launcher under Xvfb, the way two players meet it: two
// programs on 127.0.0.1, each driven by its launcher script. One chooses LAN
// / Direct IP, hosts a room and says hello with an emoji in its chat; the
// other joins it by address; the host presses PLAY and both games run one
// match. Both seats write the same digest for every tick they share, the
// guest quits after some 600 ticks, and the host's window says the match is
// over and goes back to its room, which reports that the other player left.
// The NETPLAY choice, the lobby list and the room with its two seats and the
// chat line are pinned. The host's window reports its pace over 600 ticks and
// the round trip (the pace line docs/netplay.md describes). Skipped without
// Xvfb.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/launcher_runner.h"
#include "lobby_test_server.h"
#include "kit/screen_kit.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_platform.h"
#include "launcher/core/kui_settings.h"
#include "launcher/core/kui_text.h"
#include "program/launcher.h"
#include "launcher/screens/kui_netplay.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"
#include "support/picture_compare.h"
#include "window/settings.h"

namespace {

// Where the program draws the items the scripts click, measured by the
// screen kit in this process on this game's description (1100 x 880, as the
// program's window on the pinned server). Nothing is clicked here: the
// model is put in each state and its items measured.
struct online_layout {
    screen_kit kit{1100, 880};
    std::unique_ptr<kui_model> model = std::make_unique<kui_model>();
    kui_model *m = model.get();
    std::unique_ptr<kui_settings> block = std::make_unique<kui_settings>();
    temp_dir dir;
    online_layout() {
        cyc_settings_record settings;
        cyc_settings_defaults(&settings);
        std::string config = dir / "config.ini";
        const kui_host_desc *d =
            cyc_launcher_describe(&settings, config.c_str(), nullptr, DEMO_ROM, false, nullptr, nullptr);
        int shortcuts[16];
        cyc_launcher_settings_to_model(&settings, block.get(), shortcuts, cyc_launcher_shortcut_list(false, shortcuts));
        kui_launcher_init(m, block.get(), d, DEMO_ROM);
        kui_copy_text(m->settings.player_name, "Layout");
        frames();
    }
    void frames(int n = 4) { kit.draw_launcher_frames(m, n); }
    std::string at(const std::string &label) {
        const kit_item *item = kit.find(label);
        EXPECT_NE(item, nullptr) << "no item " << label << "\n" << kit.labels();
        if (!item) return "";
        char text[48];
        snprintf(text, sizeof text, "click:%d,%d;", (int)item->rect.cx(), (int)item->rect.cy());
        return text;
    }
    // The lowest item of that label (a row's button below its header).
    std::string at_last(const std::string &label) {
        const kit_item *last = nullptr;
        for (const kit_item &i : kit.items())
            if ((i.label == label || i.label.substr(0, i.label.find("##")) == label) && (!last || i.rect.y0 > last->rect.y0))
                last = &i;
        EXPECT_NE(last, nullptr) << "no item " << label << "\n" << kit.labels();
        if (!last) return "";
        char text[48];
        snprintf(text, sizeof text, "click:%d,%d;", (int)last->rect.cx(), (int)last->rect.cy());
        return text;
    }
};

// The last digest of every tick in a digest log (a replay replaces the live
// digest of its tick).
std::map<uint32_t, std::string> timeline(const std::string &text) {
    std::map<uint32_t, std::string> out;
    std::istringstream in(text);
    uint32_t tick;
    std::string kind, digest;
    while (in >> tick >> kind >> digest) out[tick] = digest;
    return out;
}

// Waits for a process until the deadline; one that is still running then is
// ended by its id and reported.
int wait_for(window_process &p, std::chrono::steady_clock::time_point deadline) {
    while (window_running(p) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (window_running(p)) {
        kill(p.pid, SIGKILL);
        window_wait(p);
        return -2;
    }
    return window_wait(p);
}

// When the test has failed by the time it ends, however it ended, the logs
// of all its programs are printed, each under its name.
struct failure_logs {
    std::vector<std::pair<std::string, std::string>> files;  // name, path
    ~failure_logs() {
        if (!::testing::Test::HasFailure()) return;
        for (const auto &[name, path] : files)
            printf("---- %s's log (%s) ----\n%s---- end of %s's log ----\n", name.c_str(), path.c_str(),
                   slurp(path).c_str(), name.c_str());
        fflush(stdout);
    }
};

uint16_t free_udp_port() {
    knet_socket s = knet_sock_open_udp();
    knet_sock_addr a = knet_sock_addr_ipv4(0, 0), bound = {};
    knet_sock_bind(s, &a);
    knet_sock_local_addr(s, &bound);
    knet_sock_close(&s);
    return knet_sock_addr_port(&bound);
}

void keep_shot(const std::string &path, const std::string &name) {
    std::vector<uint8_t> bytes = read_bytes(path);
    if (!bytes.empty()) put_file(std::string(TOBRIN_TEST_BIN) + "/" + name, std::string(bytes.begin(), bytes.end()));
}

void expect_pinned(const std::string &shot, const char *pinned, const std::string &name, long max_unmatched = 4) {
    keep_shot(shot, name + ".png");
    ::testing::AssertionResult same = pictures_match(shot, pinned, 32, max_unmatched);
    EXPECT_TRUE(same) << "the shot is kept as " << TOBRIN_TEST_BIN << "/" << name << ".png";
}

TEST(LauncherOnline, TwoProgramsMeetInALanRoomPlayAMatchAndTheHostIsBackInItsRoom) {
    kit_xvfb server;
    if (server.display.empty()) GTEST_SKIP() << "Xvfb is not installed or did not start";
    uint16_t port = free_udp_port();
    ASSERT_NE(port, 0);

    // ---- Where the items are.
    online_layout l;
    kui_set_view(l.m, KUI_VIEW_NETPLAY_MODE);
    l.frames();
    std::string lan_card = l.at("LAN / Direct IP");
    kui_set_view(l.m, KUI_VIEW_ONLINE_LOBBIES);
    l.m->netplay_mode = 1;
    l.m->netplay_entered = 1;  // measured without a connection
    l.frames();
    std::string host_button = l.at("##np_host"), join_button = l.at("Join Direct");
    kui_netplay_refresh_addresses(l.m);
    l.m->host_lan = 1;
    l.m->host_popup_open = 1;
    l.frames(6);
    std::string create = l.at("Create Lobby");
    l.m->host_popup_open = 0;
    l.frames(2);
    l.m->join_direct_open = 1;
    l.frames(6);
    std::string port_field = l.at("Port"), join = l.at("Join Direct##join_direct");
    l.m->join_direct_open = 0;
    l.frames(2);
    // The room as the host sees it with a guest: its chat input.
    fake_netplay room;
    room.answer<&kest_netplay_ops::in_room>("in_room", [](kest_user) { return 1; });
    room.answer<&kest_netplay_ops::is_host>("is_host", [](kest_user) { return 1; });
    room.answer<&kest_netplay_ops::member_count>("member_count", [](kest_user) { return 2; });
    room.answer<&kest_netplay_ops::get_member>("get_member", [](kest_user, int i, kest_netplay_member_row *out) {
        out->slot = i;
        kui_copy_text(out->name, i == 0 ? "Hosty" : "Guesty");
        out->is_host = i == 0;
        out->is_me = i == 0;
        out->ready = 1;
        return 1;
    });
    room.offer<&kest_netplay_ops::send_chat>("send_chat");
    room.offer<&kest_netplay_ops::chat_count>("chat_count");
    room.offer<&kest_netplay_ops::get_chat>("get_chat");
    room.offer<&kest_netplay_ops::kick>("kick");
    l.m->desc.netplay = &room.ops;
    l.frames(4);
    ASSERT_EQ(l.m->view, KUI_VIEW_LOBBY_ROOM);
    std::string chat = l.at("##chat_edit"), lobby_play = l.at("##lobby_play");

    // ---- The two programs, each in a folder of its own with its name.
    kit_program_dir host(DEMO_PROGRAM, ASSETS), guest(DEMO_PROGRAM, ASSETS);
    for (kit_program_dir *p : {&host, &guest}) {
        ASSERT_EQ(mkdir((*p / "out").c_str(), 0755), 0);
        make_dirs(*p / "saves/netplay");
        put_file(*p / "saves/netplay/network settings",
                 "preferred_ip=127.0.0.1\npreferred_port=" + std::to_string(port) + "\n");
    }
    put_file(host / "config.ini", "[Netplay]\nPlayerName = Hosty\n");
    put_file(guest / "config.ini", "[Netplay]\nPlayerName = Guesty\n");
    // The chat line: a greeting with a game controller emoji, sent by Enter.
    // Each program waits for what it needs, not for a count of frames (a
    // loaded machine runs the two at different paces): the guest joins once
    // the host's shot says its room is open, and the host chats and plays
    // once the guest's shot says it sits in the room and the room is ready;
    // the wait before the chat lets the guest's round trip reach the room.
    // PLAY is refused while the guest has not been heard for 750 ms, which a
    // loaded machine can stall a program for: the host waits for the room to
    // be ready again right before it presses PLAY.
    std::string host_script = "wait:4;view:netplay_mode;wait:4;shot:out/mode.png;" + lan_card + "wait:8;" +
                              "shot:out/list.png;" + host_button + "wait:6;" + create +
                              "await:view:lobby;shot:out/hosting.png;await:file:" + guest / "out/joined.png" +
                              ";await:members:2;await:ready;wait:150;" + chat +
                              "wait:2;text:hello \xF0\x9F\x8E\xAE;wait:2;key:Return;wait:30;" +
                              "shot:out/room.png;await:ready;" + lobby_play + "wait:10;wait:90;shot:out/back.png;quit";
    // The guest stays in the room until the match takes it; after the match
    // (its --exit-after ends it) it is back in its launcher, which quits
    // once the host is back in its room too.
    std::string guest_script = "wait:4;view:netplay_mode;wait:4;" + lan_card + "wait:8;" + join_button + "wait:6;" +
                               port_field + "key:End;key:Backspace;key:Backspace;key:Backspace;key:Backspace;" +
                               "key:Backspace;key:Backspace;text:" + std::to_string(port) + ";wait:2;await:file:" +
                               host / "out/hosting.png" + ";" + join +
                               "await:view:lobby;shot:out/joined.png;await:file:" + host / "out/back.png" + ";quit";
    std::vector<std::string> common = {"LNG_TEST_HIDDEN=1", "KNET_LOBBY_URL=ws://127.0.0.1:9/"};
    auto env = [&](const std::string &script, const std::string &digests, const char *pad) {
        std::vector<std::string> e = common;
        e.push_back("LNG_SCRIPT=" + script);
        e.push_back("NES_NET_DIGEST_LOG=" + digests);
        e.push_back(std::string("NES_NET_TEST_PAD=") + pad);
        return kit_launcher_env(server.display, e);
    };
    auto start = std::chrono::steady_clock::now();
    window_process h = window_start(host.exe, {DEMO_ROM}, env(host_script, host / "digests.txt", "3"), host.dir);
    window_process g = window_start(guest.exe, {DEMO_ROM, "--exit-after", "720"},
                                    env(guest_script, guest / "digests.txt", "4"), guest.dir);
    failure_logs logs{{{"host", h.err_path}, {"guest", g.err_path}}};
    auto deadline = start + std::chrono::seconds(150);
    int guest_status = wait_for(g, deadline);
    int host_status = wait_for(h, deadline);
    std::string host_err = slurp(h.err_path), guest_err = slurp(g.err_path);
    EXPECT_EQ(guest_status, 0) << guest_err;
    EXPECT_EQ(host_status, 0) << host_err;

    // Both played the same match: every tick both ran has one digest.
    std::map<uint32_t, std::string> a = timeline(slurp(host / "digests.txt")),
                                    b = timeline(slurp(guest / "digests.txt"));
    // The last ticks a seat ran before the other left may stay predicted
    // (no input came to correct them): the ticks compared end a prediction
    // window and the input delay short of the shorter log.
    uint32_t last = std::min(a.empty() ? 0 : a.rbegin()->first, b.empty() ? 0 : b.rbegin()->first);
    int shared = 0;
    for (const auto &[tick, digest] : b) {
        auto it = a.find(tick);
        if (it == a.end() || tick + 40 > last) continue;
        shared++;
        ASSERT_EQ(it->second, digest) << "tick " << tick << "\nhost:\n" << host_err << "\nguest:\n" << guest_err;
    }
    EXPECT_GE(shared, 600) << host_err << guest_err;
    // The guest's match ended at its frame limit, not because the host's
    // datagrams stopped reaching it.
    EXPECT_EQ(guest_err.find("peer gone"), std::string::npos) << guest_err;

    // The host's window said why the match ended, and its room said so too:
    // the guest's window closed and said goodbye, so the guest "left".
    EXPECT_NE(host_err.find("[cyc net] match over (peer_left)"), std::string::npos) << host_err;
    EXPECT_NE(host_err.find("launcher: lobby error peer_left"), std::string::npos) << host_err;
    std::vector<std::string> pace = kit_lines_with(host_err, "[cyc net] pace");
    ASSERT_FALSE(pace.empty()) << host_err;
    printf("host: %s\n", pace[0].c_str());
    std::vector<std::string> guest_pace = kit_lines_with(guest_err, "[cyc net] pace");
    if (!guest_pace.empty()) printf("guest: %s\n", guest_pace[0].c_str());

    expect_pinned(host / "out/mode.png", PINNED_NETPLAY_MODE, "launcher_netplay_mode");
    expect_pinned(host / "out/list.png", PINNED_LOBBY_LIST, "launcher_lobby_list");
    // The guest's round trip shows in its row: a few pixels may differ.
    expect_pinned(host / "out/room.png", PINNED_LOBBY_ROOM, "launcher_lobby_room", 120);
    keep_shot(host / "out/back.png", "launcher_lobby_back.png");
}

// How a LAN match ends, seen from the host's room, with real programs:
// the guest's program is sent SIGTERM in the middle of the match and ends
// (it does not go back to its launcher), having told the host, whose window
// says that the other player left and whose room then shows the seat open,
// PLAY waiting and the chat of before the match. A second guest joins and is
// killed outright (no goodbye): its seat opens within the link's silence
// limit. "Leave Lobby" then brings the host to the LAN list, not the online
// one.
TEST(LauncherOnline, TheEndingsOfALanMatchAsTheHostSeesThem) {
    kit_xvfb server;
    if (server.display.empty()) GTEST_SKIP() << "Xvfb is not installed or did not start";
    uint16_t port = free_udp_port();
    ASSERT_NE(port, 0);

    online_layout l;
    kui_set_view(l.m, KUI_VIEW_NETPLAY_MODE);
    l.frames();
    std::string lan_card = l.at("LAN / Direct IP");
    kui_set_view(l.m, KUI_VIEW_ONLINE_LOBBIES);
    l.m->netplay_mode = 1;
    l.m->netplay_entered = 1;
    l.frames();
    std::string host_button = l.at("##np_host"), join_button = l.at("Join Direct");
    kui_netplay_refresh_addresses(l.m);
    l.m->host_lan = 1;
    l.m->host_popup_open = 1;
    l.frames(6);
    std::string create = l.at("Create Lobby");
    l.m->host_popup_open = 0;
    l.frames(2);
    l.m->join_direct_open = 1;
    l.frames(6);
    std::string port_field = l.at("Port"), join = l.at("Join Direct##join_direct");
    l.m->join_direct_open = 0;
    l.frames(2);
    fake_netplay room;
    room.answer<&kest_netplay_ops::in_room>("in_room", [](kest_user) { return 1; });
    room.answer<&kest_netplay_ops::is_host>("is_host", [](kest_user) { return 1; });
    room.answer<&kest_netplay_ops::member_count>("member_count", [](kest_user) { return 2; });
    room.answer<&kest_netplay_ops::get_member>("get_member", [](kest_user, int i, kest_netplay_member_row *out) {
        out->slot = i;
        kui_copy_text(out->name, i == 0 ? "Hosty" : "Guesty");
        out->is_host = i == 0;
        out->is_me = i == 0;
        out->ready = 1;
        return 1;
    });
    room.offer<&kest_netplay_ops::send_chat>("send_chat");
    room.offer<&kest_netplay_ops::chat_count>("chat_count");
    room.offer<&kest_netplay_ops::get_chat>("get_chat");
    room.offer<&kest_netplay_ops::kick>("kick");
    l.m->desc.netplay = &room.ops;
    l.frames(4);
    ASSERT_EQ(l.m->view, KUI_VIEW_LOBBY_ROOM);
    std::string chat = l.at("##chat_edit"), lobby_play = l.at("##lobby_play"), leave = l.at("Leave Lobby");

    kit_program_dir host(DEMO_PROGRAM, ASSETS), guest(DEMO_PROGRAM, ASSETS), second(DEMO_PROGRAM, ASSETS);
    for (kit_program_dir *p : {&host, &guest, &second}) {
        ASSERT_EQ(mkdir((*p / "out").c_str(), 0755), 0);
        make_dirs(*p / "saves/netplay");
        put_file(*p / "saves/netplay/network settings",
                 "preferred_ip=127.0.0.1\npreferred_port=" + std::to_string(port) + "\n");
    }
    put_file(host / "config.ini", "[Netplay]\nPlayerName = Hosty\n");
    put_file(guest / "config.ini", "[Netplay]\nPlayerName = Guesty\n");
    put_file(second / "config.ini", "[Netplay]\nPlayerName = Secundo\n");
    std::string host_script = "wait:4;view:netplay_mode;wait:4;" + lan_card + "wait:8;" + host_button + "wait:6;" +
                              create + "await:view:lobby;shot:out/hosting.png;await:file:" +
                              guest / "out/joined.png" + ";await:seated:2;await:ready;wait:30;" + chat +
                              "wait:2;text:see you;wait:2;key:Return;await:chat:1;wait:10;await:ready;" + lobby_play +
                              // Back from the match: the seat is open, the chat is there.
                              "wait:10;await:view:lobby;await:seated:1;await:chat:1;wait:10;shot:out/back.png;" +
                              "await:seated:2;wait:10;shot:out/second.png;await:seated:1;shot:out/second_gone.png;" +
                              leave + "wait:10;await:view:netplay;shot:out/left.png;quit";
    auto guest_script = [&](const kit_program_dir &self, const std::string &after) {
        return "wait:4;view:netplay_mode;wait:4;" + lan_card + "wait:8;" + join_button + "wait:6;" + port_field +
               "key:End;key:Backspace;key:Backspace;key:Backspace;key:Backspace;key:Backspace;key:Backspace;text:" +
               std::to_string(port) + ";wait:2;await:file:" + after + ";" + join + "await:view:lobby;shot:" +
               self / "out/joined.png" + ";await:file:" + host / "out/left.png" + ";quit";
    };
    auto env = [&](const std::string &script, const std::string &digests) {
        return kit_launcher_env(server.display, {"LNG_TEST_HIDDEN=1", "KNET_LOBBY_URL=ws://127.0.0.1:9/",
                                                 "LNG_SCRIPT=" + script, "NES_NET_DIGEST_LOG=" + digests,
                                                 "NES_NET_TEST_PAD=3"});
    };
    auto start = std::chrono::steady_clock::now();
    auto deadline = start + std::chrono::seconds(240);
    window_process h = window_start(host.exe, {DEMO_ROM}, env(host_script, host / "digests.txt"), host.dir);
    window_process g = window_start(guest.exe, {DEMO_ROM},
                                    env(guest_script(guest, host / "out/hosting.png"), guest / "digests.txt"), guest.dir);
    failure_logs logs{{{"host", h.err_path}, {"guest", g.err_path}}};
    // SIGTERM to the guest some 300 ticks into the match.
    auto lines = [](const std::string &path) {
        std::string t = slurp(path);
        return (size_t)std::count(t.begin(), t.end(), '\n');
    };
    while (window_running(g) && lines(guest / "digests.txt") < 300 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(window_running(g)) << slurp(g.err_path);
    kill(g.pid, SIGTERM);
    auto sent = std::chrono::steady_clock::now();
    int guest_status = wait_for(g, sent + std::chrono::seconds(15));
    double guest_took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    std::string guest_err = slurp(g.err_path);
    EXPECT_EQ(guest_status, 0) << guest_err;
    EXPECT_LT(guest_took, 5.0) << guest_err;
    EXPECT_EQ(guest_err.find("launcher: lobby error"), std::string::npos) << "the guest went back to its launcher";

    // A second guest takes the open seat and is killed without a word.
    window_process g2 = window_start(second.exe, {DEMO_ROM},
                                     env(guest_script(second, host / "out/back.png"), second / "digests.txt"),
                                     second.dir);
    logs.files.push_back({"second guest", g2.err_path});
    while (!plat_file_exists((host / "out/second.png").c_str()) && window_running(h) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(plat_file_exists((host / "out/second.png").c_str())) << slurp(h.err_path) << slurp(g2.err_path);
    kill(g2.pid, SIGKILL);
    auto killed = std::chrono::steady_clock::now();
    window_wait(g2);
    // The seat opens when the host says so in its log: the room's silence
    // limit after the guest's last datagram, and the host's next frame.
    while (slurp(h.err_path).find("LAN guest Secundo stopped answering") == std::string::npos && window_running(h) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    double seat_took = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    int host_status = wait_for(h, deadline);
    std::string host_err = slurp(h.err_path);
    EXPECT_EQ(host_status, 0) << host_err;
    EXPECT_TRUE(plat_file_exists((host / "out/second_gone.png").c_str())) << host_err;
    // A killed program cannot be told from a stalled one: the room waits
    // out its 10 s limit (less what passed between the guest's last
    // datagram and the kill), then opens the seat at a frame of the host.
    EXPECT_GT(seat_took, 9.0) << "the room keeps a silent seat for 10 s";
    EXPECT_LT(seat_took, 20.0) << "the seat opens at the room's limit, not at the match's 30 s or never";
    printf("guest ended %.2f s after SIGTERM; a killed guest's seat opened %.2f s after the kill\n", guest_took,
           seat_took);

    // The host heard the goodbye: "left", not "stopped responding".
    EXPECT_NE(host_err.find("peer gone (BYE"), std::string::npos) << host_err;
    EXPECT_NE(host_err.find("[cyc net] match over (peer_left)"), std::string::npos) << host_err;
    EXPECT_NE(host_err.find("launcher: lobby error peer_left"), std::string::npos) << host_err;
    EXPECT_NE(host_err.find("LAN guest Secundo stopped answering"), std::string::npos) << host_err;
    EXPECT_EQ(host_err.find("Could not reach lobby server"), std::string::npos) << host_err;
    for (const char *shot : {"back", "second", "second_gone", "left"})
        keep_shot(host / ("out/" + std::string(shot) + ".png"), std::string("launcher_ending_") + shot + ".png");
}

// The same meeting through the test lobby server: both sign in (the
// server's device flow completes at its first poll), the host creates an
// online room, the guest refreshes the list and joins its row, and after the
// guest quits the host is back in its online room with the message.
TEST(LauncherOnline, TwoSignedInProgramsMeetThroughTheLobbyServer) {
    kit_xvfb server;
    if (server.display.empty()) GTEST_SKIP() << "Xvfb is not installed or did not start";
    lobby_test_server lobby;
    ASSERT_TRUE(lobby.start());

    online_layout l;
    kui_set_view(l.m, KUI_VIEW_NETPLAY_MODE);
    l.frames();
    std::string online_card = l.at("Online Netplay");
    kui_set_view(l.m, KUI_VIEW_SIGN_IN);
    l.frames();
    std::string sign_in = l.at("Sign in with Discord");
    // The lobby list of a signed-in player: the players online beside it,
    // one room in it.
    fake_netplay list;
    list.answer<&kest_netplay_ops::is_connected>("is_connected", [](kest_user) { return 1; });
    list.answer<&kest_netplay_ops::online_player_count>("online_player_count", [](kest_user) { return 1; });
    list.offer<&kest_netplay_ops::get_online_player>("get_online_player");
    list.answer<&kest_netplay_ops::room_count>("room_count", [](kest_user) { return 1; });
    list.answer<&kest_netplay_ops::get_room>("get_room", [](kest_user, int, kest_netplay_room_row *out) {
        kui_copy_text(out->id, "room");
        kui_copy_text(out->name, "HeroHost's Lobby");
        out->players = 1;
        out->max_players = 2;
        return 1;
    });
    list.offer<&kest_netplay_ops::get_allow_spectators>("get_allow_spectators");
    list.offer<&kest_netplay_ops::set_allow_spectators>("set_allow_spectators");
    const kest_netplay_ops *real = l.m->desc.netplay;
    l.m->desc.netplay = &list.ops;
    kui_set_view(l.m, KUI_VIEW_ONLINE_LOBBIES);
    l.m->netplay_mode = 2;
    l.m->netplay_entered = 1;
    l.frames();
    std::string host_button = l.at("##np_host"), refresh = l.at("Refresh"), join = l.at_last("Join");
    l.m->desc.netplay = real;
    kui_netplay_refresh_addresses(l.m);
    l.m->host_lan = 0;
    l.m->host_popup_open = 1;
    l.frames(6);
    std::string create = l.at("Create Lobby");
    l.m->host_popup_open = 0;
    l.frames(2);
    // PLAY of the room sits where the footer's PLAY does.
    kui_set_view(l.m, KUI_VIEW_DASHBOARD);
    l.frames();
    std::string play = l.at("##play");
    // The room's chat input, measured in an online room with a guest.
    fake_netplay room;
    room.answer<&kest_netplay_ops::in_room>("in_room", [](kest_user) { return 1; });
    room.answer<&kest_netplay_ops::is_host>("is_host", [](kest_user) { return 1; });
    room.answer<&kest_netplay_ops::is_connected>("is_connected", [](kest_user) { return 1; });
    room.answer<&kest_netplay_ops::member_count>("member_count", [](kest_user) { return 2; });
    room.answer<&kest_netplay_ops::get_member>("get_member", [](kest_user, int i, kest_netplay_member_row *out) {
        out->slot = i;
        kui_copy_text(out->name, i == 0 ? "Hosty" : "Guesty");
        out->is_host = i == 0;
        out->is_me = i == 0;
        out->ready = 1;
        return 1;
    });
    room.offer<&kest_netplay_ops::send_chat>("send_chat");
    room.offer<&kest_netplay_ops::chat_count>("chat_count");
    room.offer<&kest_netplay_ops::get_chat>("get_chat");
    room.offer<&kest_netplay_ops::kick>("kick");
    l.m->desc.netplay = &room.ops;
    l.m->in_lobby_room = 0;
    l.frames(4);
    std::string chat = l.at("##chat_edit");
    l.m->desc.netplay = real;
    // A skin-toned wave, a ZWJ family and a flag: the server sends them back
    // as \u escapes with surrogate pairs, and both sides must read them back
    // as the characters they were.
    // Typed in two parts: one text event carries at most 31 bytes.
    const std::string emoji_a = "hi \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"
                                "\xE2\x80\x8D\xF0\x9F\x91\xA7",
                      emoji_b = " \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", emoji = emoji_a + emoji_b;

    kit_program_dir host(DEMO_PROGRAM, ASSETS), guest(DEMO_PROGRAM, ASSETS);
    for (kit_program_dir *p : {&host, &guest}) {
        ASSERT_EQ(mkdir((*p / "out").c_str(), 0755), 0);
        make_dirs(*p / "saves/netplay");
        put_file(*p / "saves/netplay/network settings",
                 "lobby_url=" + lobby.url() + "\npreferred_ip=127.0.0.1\npreferred_port=" +
                     std::to_string(free_udp_port()) + "\n");
    }
    // As in the LAN meeting, each program waits for what it needs: signed in
    // and connected, the host's room open (its shot) before the guest asks for
    // the list, the room listed before the guest joins it, and the guest in
    // the room (its shot) and ready before the host plays.
    std::string host_script = "wait:4;view:netplay_mode;wait:4;" + online_card + "wait:6;" + sign_in +
                              "await:view:netplay;await:connected;wait:10;shot:out/online_list.png;" + host_button +
                              "wait:6;" + create + "await:view:lobby;shot:out/online_hosting.png;await:file:" +
                              guest / "out/online_joined.png" + ";await:members:2;await:ready;wait:30;" + chat +
                              "wait:2;text:" + emoji_a + ";wait:1;text:" + emoji_b + ";wait:2;key:Return;await:chat_has:" +
                              emoji + ";wait:4;shot:out/online_chat_sent.png;await:file:" + guest / "out/online_chat.png" +
                              ";wait:10;" +
                              "shot:out/online_room.png;" + play + "wait:10;wait:90;shot:out/online_back.png;quit";
    std::string guest_script = "wait:4;view:netplay_mode;wait:4;" + online_card + "wait:6;" + sign_in +
                               "await:view:netplay;await:connected;await:file:" + host / "out/online_hosting.png" +
                               ";" + refresh + "await:rooms:1;wait:4;" + join +
                               "await:view:lobby;shot:out/online_joined.png;await:chat_has:" + emoji +
                               ";wait:10;shot:out/online_chat.png;await:file:" + host / "out/online_back.png" + ";quit";
    // A browser that opens nothing: the server's device flow completes by
    // itself at the first poll.
    temp_dir browser;
    put_file(browser / "xdg-open", "#!/bin/sh\nexit 0\n");
    chmod((browser / "xdg-open").c_str(), 0755);
    auto env = [&](const std::string &script, const std::string &digests, const char *pad) {
        std::vector<std::string> e = kit_launcher_env(
            server.display, {"LNG_TEST_HIDDEN=1", "KNET_LOBBY_URL=" + lobby.url(), "LNG_SCRIPT=" + script,
                             "NES_NET_DIGEST_LOG=" + digests, std::string("NES_NET_TEST_PAD=") + pad});
        for (std::string &v : e)
            if (v.rfind("PATH=", 0) == 0) v = "PATH=" + browser.path;
        return e;
    };
    auto start = std::chrono::steady_clock::now();
    window_process h = window_start(host.exe, {DEMO_ROM}, env(host_script, host / "digests.txt", "5"), host.dir);
    window_process g = window_start(guest.exe, {DEMO_ROM, "--exit-after", "720"},
                                    env(guest_script, guest / "digests.txt", "6"), guest.dir);
    failure_logs logs{{{"host", h.err_path}, {"guest", g.err_path}}};
    auto deadline = start + std::chrono::seconds(150);
    int guest_status = wait_for(g, deadline);
    int host_status = wait_for(h, deadline);
    std::string host_err = slurp(h.err_path), guest_err = slurp(g.err_path);
    keep_shot(host / "out/online_list.png", "launcher_online_list.png");
    keep_shot(host / "out/online_room.png", "launcher_online_room.png");
    keep_shot(host / "out/online_back.png", "launcher_online_back.png");
    keep_shot(guest / "out/online_chat.png", "launcher_online_chat_guest.png");
    keep_shot(host / "out/online_chat_sent.png", "launcher_online_chat_host.png");
    // Both sides read the emoji back whole (the guest's shot is taken only
    // once its room chat holds the line as it was typed).
    EXPECT_TRUE(plat_file_exists((guest / "out/online_chat.png").c_str())) << guest_err;
    EXPECT_EQ(guest_status, 0) << guest_err;
    EXPECT_EQ(host_status, 0) << host_err;
    // Both signed in through the server's device flow.
    std::string issued = lobby.cmd("auth_issued");
    EXPECT_GE(std::count(issued.begin(), issued.end(), 'S'), 2) << issued;
    std::map<uint32_t, std::string> a = timeline(slurp(host / "digests.txt")),
                                    b = timeline(slurp(guest / "digests.txt"));
    // The last ticks a seat ran before the other left may stay predicted
    // (no input came to correct them): the ticks compared end a prediction
    // window and the input delay short of the shorter log.
    uint32_t last = std::min(a.empty() ? 0 : a.rbegin()->first, b.empty() ? 0 : b.rbegin()->first);
    int shared = 0;
    for (const auto &[tick, digest] : b) {
        auto it = a.find(tick);
        if (it == a.end() || tick + 40 > last) continue;
        shared++;
        ASSERT_EQ(it->second, digest) << "tick " << tick << "\nhost:\n" << host_err << "\nguest:\n" << guest_err;
    }
    EXPECT_GE(shared, 600) << host_err << guest_err;
    // The guest's match ended at its frame limit, not because the host's
    // datagrams stopped reaching it.
    EXPECT_EQ(guest_err.find("peer gone"), std::string::npos) << guest_err;
    EXPECT_NE(host_err.find("[cyc net] match over (peer_left)"), std::string::npos) << host_err;
    EXPECT_NE(host_err.find("launcher: lobby error peer_left"), std::string::npos) << host_err;
    std::vector<std::string> pace = kit_lines_with(host_err, "[cyc net] pace");
    if (!pace.empty()) printf("host (online): %s\n", pace[0].c_str());
}

}  // namespace
