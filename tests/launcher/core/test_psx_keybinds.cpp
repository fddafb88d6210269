// The PlayStation family's keybinds.ini: written whole, a primary and an
// alternate key per action.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "binds_fixture.h"
#include "launcher/core/psx_keybinds.h"

namespace {

const char psx_player_lines[] =
    "up        = Up\n"
    "down      = Down\n"
    "left      = Left\n"
    "right     = Right\n"
    "triangle  = A\n"
    "circle    = S\n"
    "cross     = X\n"
    "square    = Z\n"
    "l1        = Q\n"
    "l2        = E\n"
    "r1        = W\n"
    "r2        = R\n"
    "l3        = T\n"
    "r3        = Y\n"
    "start     = Return\n"
    "select    = Right Shift\n"
    "ls_up     = Up\n"
    "ls_down   = Down\n"
    "ls_left   = Left\n"
    "ls_right  = Right\n"
    "rs_up     = None\n"
    "rs_down   = None\n"
    "rs_left   = None\n"
    "rs_right  = None\n"
    "\n";

std::string default_file() {
    std::string s = psx_keybinds_file_header;
    for (int p = 1; p <= 5; p++) s += "[player" + std::to_string(p) + "]\n" + psx_player_lines;
    return s;
}

constexpr int CROSS = 6, SQUARE = 7;

TEST(PsxKeybinds, MissingAndUnusableFilesBecomeTheDefaultFile) {
    temp_dir dir;
    std::string path = dir / "keybinds.ini";
    ASSERT_TRUE(psx_keybinds_load(path.c_str()));
    EXPECT_EQ(slurp(path), default_file());

    // A file whose only binding is "up" has no usable line: replaced.
    put_file(path, "# mine\n[player1]\nup = W\n");
    psx_keybinds_load(path.c_str());
    EXPECT_EQ(slurp(path), default_file());
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, 0, 0), 82);
}

TEST(PsxKeybinds, ReaderRules) {
    temp_dir dir;
    std::string path = dir / "keybinds.ini";
    std::string unbound;
    for (const char *a : psx_keybinds_action_names) unbound += std::string(a) + " = None\n";
    put_file(path,
             "[player6]\ncross = Q\n"
             "[Player2]\ncross = Q\n"
             "[player1]\n"
             "  CROSS = X ,  Mouse1 \n"
             "square = None, rmb\n"
             "circle = ,\n"
             "[player3]\n" + unbound + "triangle = None, Tab\n"
             "[player4]\nup = None\n");
    psx_keybinds_load(path.c_str());
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, CROSS, 0), 27);
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, CROSS, 1), 513);
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, SQUARE, 0), 0);
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, SQUARE, 1), 515);
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, 5, 0), 0);
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 1, CROSS, 0), 27);  // [Player2] is not a player
    // Player 3 has no primary key left: the default primaries, its alternate kept.
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 2, 0, 0), 82);
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 2, 4, 0), 4);
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 2, 4, 1), 43);
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 3, 0, 0), 0);
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 3, 1, 0), 81);
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 5, 0, 0), 0);
}

TEST(PsxKeybinds, SettingAKeyClearsItFromTheOtherSlotOnly) {
    temp_dir dir;
    std::string path = dir / "keybinds.ini";
    put_file(path, "[player1]\ncross = X, Mouse1\nsquare = Z, Q\n");
    psx_keybinds_load(path.c_str());
    ASSERT_TRUE(psx_keybinds_set(path.c_str(), 0, CROSS, 0, 513));
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, CROSS, 0), 513);
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, CROSS, 1), 0);
    ASSERT_TRUE(psx_keybinds_set(path.c_str(), 0, CROSS, 1, 20));
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, SQUARE, 1), 20);
    std::string file = slurp(path);
    EXPECT_NE(file.find("cross     = Mouse1, Q\nsquare    = Z, Q\n"), std::string::npos);

    // A comma key cannot be a primary: the file could not tell it apart.
    EXPECT_FALSE(psx_keybinds_set(path.c_str(), 0, CROSS, 0, 54));
    EXPECT_FALSE(psx_keybinds_set(path.c_str(), 0, CROSS, 0, 133));
    EXPECT_EQ(slurp(path), file);
    ASSERT_TRUE(psx_keybinds_set(path.c_str(), 0, CROSS, 1, 133));
    ASSERT_TRUE(psx_keybinds_reset_player(path.c_str(), 1));
    psx_keybinds_load(path.c_str());
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, CROSS, 1), 133);
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, CROSS, 0), 513);
}

TEST(PsxKeybinds, FailedEditsAndUnreadableFiles) {
    temp_dir dir;
    std::string path = dir / "keybinds.ini";
    psx_keybinds_load(path.c_str());
    {
        full_disk full;
        EXPECT_FALSE(psx_keybinds_set(path.c_str(), 0, CROSS, 0, 20));
    }
    EXPECT_EQ(psx_keybinds_get(path.c_str(), 0, CROSS, 0), 27);
    EXPECT_EQ(slurp(path), default_file());

    std::string folder = dir / "folder";
    mkdir(folder.c_str(), 0755);
    EXPECT_FALSE(psx_keybinds_load(folder.c_str()));
    EXPECT_FALSE(psx_keybinds_set(folder.c_str(), 0, CROSS, 0, 20));
    EXPECT_EQ(psx_keybinds_get(folder.c_str(), 0, CROSS, 0), 27);
    EXPECT_TRUE(plat_is_directory(folder.c_str()));
}

}  // namespace
