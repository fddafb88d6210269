// The same-machine LAN lobby file: its three versions, its clamps, claiming
// the guest seat, and a mode that keeps the password to its owner.
#include "net/lobby/lan_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "support/scratch.h"

namespace {

void write(const std::string &path, const std::string &text) {
    ASSERT_EQ(plat_write_file_staged(path.c_str(), text.data(), text.size()), PLAT_WRITE_OK);
}

const char ten_lines[] = "Den\nVoltan Rising\ndev\n10.0.0.5:7777\nHana\n\npw\n0\n1\n";

knet_lan_room hosted() {
    knet_lan_room r{};
    strcpy(r.name, "Den\nof two lines");
    strcpy(r.game, "Voltan Rising");
    strcpy(r.version, "dev");
    strcpy(r.endpoint, "10.0.0.5:7777");
    strcpy(r.host_name, "Hana");
    strcpy(r.password, "pw");
    r.input_delay = 1;
    r.prediction = 0;
    r.host_seat = 2;
    r.option_flag = 9;
    r.session_id = 42;
    r.variant = -2;
    strcpy(r.extra, "x");
    return r;
}

}  // namespace

TEST(LanFile, every_version_reads_with_its_defaults) {
    temp_dir dir;
    std::string path = dir / "netplay_lan_lobby.txt";
    struct row {
        std::string text;
        int result, delay, flag, prediction;
        uint32_t session;
    } rows[] = {
        {std::string("KNET_LAN_LOBBY_1\n") + ten_lines, 0, 2, 0, 4, 0},
        {std::string("KNET_LAN_LOBBY_2\n") + ten_lines + "7\n", 0, 7, 0, 4, 0},
        {std::string("KNET_LAN_LOBBY_3\n") + ten_lines + "25\n3\n1\n", 0, 20, 1, 2, 0},
        {std::string("KNET_LAN_LOBBY_3\n") + ten_lines + "5\n0\n9x\n77\n-4\nextra\n", 0, 5, 0, 9, 77},
        {std::string("KNET_LAN_LOBBY_2\n") + ten_lines, -1, 0, 0, 0, 0},   // line 11 missing
        {std::string("KNET_LAN_LOBBY_4\n") + ten_lines, -4, 0, 0, 0, 0},
        {"KNET_LAN_LOBBY_4\nDen\n", -1, 0, 0, 0, 0},
        {"KNET_LAN_LOBBY_1\nDen\nVoltan Rising\ndev\n\nHana\n\n\n0\n0\n", -4, 0, 0, 0, 0},   // no endpoint
    };
    for (const row &r : rows) {
        write(path, r.text);
        knet_lan_room room;
        EXPECT_EQ(knet_lan_lobby_read(path.c_str(), nullptr, nullptr, &room), r.result) << r.text;
        if (r.result != 0) continue;
        EXPECT_EQ(room.input_delay, r.delay) << r.text;
        EXPECT_EQ(room.option_flag, r.flag) << r.text;
        EXPECT_EQ(room.prediction, r.prediction) << r.text;
        EXPECT_EQ(room.session_id, r.session) << r.text;
        EXPECT_EQ(room.host_seat, 1);
        EXPECT_EQ(room.started, 0);
        EXPECT_STREQ(room.password, "pw");
    }
    knet_lan_room room;
    write(path, std::string("KNET_LAN_LOBBY_1\n") + ten_lines);
    EXPECT_EQ(knet_lan_lobby_read(path.c_str(), "Voltan Rising", "0.9", &room), -4);
    EXPECT_EQ(knet_lan_lobby_read(path.c_str(), "Other", nullptr, &room), -4);
    EXPECT_EQ(knet_lan_lobby_read(path.c_str(), "Voltan Rising", "dev", &room), 0);
    EXPECT_EQ(knet_lan_lobby_read((dir / "missing").c_str(), nullptr, nullptr, &room), -1);
    // An overlong name is cut; the lines after it stay in place.
    write(path, "KNET_LAN_LOBBY_1\n" + std::string(120, 'n') + "\nVoltan Rising\ndev\n10.0.0.5:7777\nHana\n\n\n1\n0\n");
    ASSERT_EQ(knet_lan_lobby_read(path.c_str(), nullptr, nullptr, &room), 0);
    EXPECT_EQ(strlen(room.name), 95u);
    EXPECT_STREQ(room.game, "Voltan Rising");
    EXPECT_EQ(room.started, 1);
}

TEST(LanFile, a_stored_room_is_version_3_normalised_and_for_its_owner_only) {
    temp_dir dir;
    std::string path = dir / "netplay_lan_lobby.txt";
    knet_lan_room r = hosted();
    ASSERT_EQ(knet_lan_lobby_store(path.c_str(), &r), 0);
    EXPECT_EQ(slurp(path), "KNET_LAN_LOBBY_3\nDen of two lines\nVoltan Rising\ndev\n10.0.0.5:7777\nHana\n\npw\n"
                           "0\n0\n2\n1\n4\n42\n-2\nx\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    knet_lan_room back;
    ASSERT_EQ(knet_lan_lobby_read(path.c_str(), nullptr, nullptr, &back), 0);
    EXPECT_EQ(back.prediction, 4);
    EXPECT_EQ(back.variant, -2);
    EXPECT_STREQ(back.extra, "x");
    knet_lan_room empty = r;
    empty.endpoint[0] = 0;
    EXPECT_EQ(knet_lan_lobby_store(path.c_str(), &empty), -4);
    EXPECT_EQ(knet_lan_lobby_write("", &r), -1);
    // A file made readable by others is narrowed when rewritten.
    chmod(path.c_str(), 0644);
    ASSERT_EQ(knet_lan_lobby_store(path.c_str(), &r), 0);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LanFile, a_guest_claims_the_seat_once_with_the_password) {
    temp_dir dir;
    std::string path = dir / "netplay_lan_lobby.txt";
    knet_lan_room r = hosted();
    r.started = 1;
    ASSERT_EQ(knet_lan_lobby_store(path.c_str(), &r), 0);
    std::string before = slurp(path);
    knet_lan_room out{};
    EXPECT_EQ(knet_lan_lobby_claim_guest(path.c_str(), "Voltan Rising", "dev", "nope", "Gus", &out), -3);
    EXPECT_EQ(slurp(path), before);
    EXPECT_EQ(knet_lan_lobby_claim_guest(path.c_str(), "Voltan Rising", "0.9", "pw", "Gus", &out), -4);
    // A started room without a guest can be claimed; the claim clears the start.
    ASSERT_EQ(knet_lan_lobby_claim_guest(path.c_str(), "Voltan Rising", "dev", "pw", nullptr, &out), 0);
    EXPECT_STREQ(out.guest_name, "Player");
    EXPECT_EQ(out.started, 0);
    EXPECT_EQ(knet_lan_lobby_claim_guest(path.c_str(), "Voltan Rising", "dev", "pw", "Second", &out), -2);
    knet_lan_lobby_set_started(path.c_str(), 1);
    knet_lan_room now;
    ASSERT_EQ(knet_lan_lobby_read(path.c_str(), nullptr, nullptr, &now), 0);
    EXPECT_EQ(now.started, 1);
    EXPECT_STREQ(now.guest_name, "Player");
    ASSERT_EQ(knet_lan_lobby_clear(path.c_str(), false), 0);
    ASSERT_EQ(knet_lan_lobby_read(path.c_str(), nullptr, nullptr, &now), 0);
    EXPECT_EQ(now.started, 0);
    EXPECT_STREQ(now.guest_name, "");
    ASSERT_EQ(knet_lan_lobby_clear(path.c_str(), true), 0);
    EXPECT_EQ(knet_lan_lobby_clear(path.c_str(), true), -1);
    EXPECT_EQ(knet_lan_lobby_clear(path.c_str(), false), -1);
    EXPECT_EQ(knet_lan_lobby_clear("", false), -1);
}
