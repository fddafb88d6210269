// The generic two-player keybinds.ini.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "binds_fixture.h"
#include "launcher/core/keybinds.h"

namespace {

const char player_lines[] =
    "a       = X\n"
    "b       = Z\n"
    "x       = S\n"
    "y       = A\n"
    "l       = C\n"
    "r       = V\n"
    "start   = Return\n"
    "select  = Right Shift\n"
    "up      = Up\n"
    "down    = Down\n"
    "left    = Left\n"
    "right   = Right\n"
    "l2      = Q\n"
    "r2      = E\n"
    "l3      = None\n"
    "r3      = None\n"
    "\n";

std::string default_file() {
    return std::string(keybinds_file_header) + "[player1]\n" + player_lines + "[player2]\n" + player_lines;
}

void reset_keys() {
    keybinds_reset_player(1);
    keybinds_reset_player(2);
}

TEST(Keybinds, AMissingFileIsWrittenAndSaysSo) {
    reset_keys();
    temp_dir dir;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(keybinds_load((dir / "game.exe").c_str()));
    std::string out = testing::internal::GetCapturedStdout();
    std::string path = dir / "keybinds.ini";
    EXPECT_STREQ(keybinds_path(), path.c_str());
    EXPECT_EQ(out, "[Keybinds] Wrote " + path + "\n");
    EXPECT_EQ(slurp(path), default_file());

    testing::internal::CaptureStdout();
    ASSERT_TRUE(keybinds_load((dir / "game.exe").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + path + "\n");
}

TEST(Keybinds, ReaderRules) {
    reset_keys();
    temp_dir dir;
    std::string path = dir / "keybinds.ini";
    put_file(path,
             "[player1]\n"
             "A = Space\n"
             "[player3]\n"
             "b = Space\n"
             "[player2]\n"
             "  Start\t=   Nonsense   \n"
             "[Player1]\n"
             "x = Space\n");
    testing::internal::CaptureStdout();
    keybinds_load(path.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(keybinds_get(1, 0), 44);
    EXPECT_EQ(keybinds_get(1, 1), 29);
    EXPECT_EQ(keybinds_get(1, 2), 22);
    EXPECT_EQ(keybinds_get(2, 6), 0);
    EXPECT_EQ(keybinds_get(7, 0), 44);  // any player but 2 is the first
    EXPECT_EQ(keybinds_get(1, 16), 0);
    // Keys the file does not name keep their current values.
    keybinds_set(1, 3, 5);
    testing::internal::CaptureStdout();
    keybinds_load(path.c_str());
    ASSERT_TRUE(keybinds_save());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(keybinds_get(1, 3), 5);
    std::string file = slurp(path);
    EXPECT_NE(file.find("[player2]\na       = X\nb       = Z\nx       = S\ny       = A\n"
                        "l       = C\nr       = V\nstart   = None\n"),
              std::string::npos);
    EXPECT_NE(file.find("[player1]\na       = Space\n"), std::string::npos);
}

TEST(Keybinds, FailedSavesAndUnreadableFiles) {
    reset_keys();
    temp_dir dir;
    std::string path = dir / "keybinds.ini";
    testing::internal::CaptureStdout();
    keybinds_load(path.c_str());
    keybinds_set(2, 0, 44);
    {
        full_disk full;
        EXPECT_FALSE(keybinds_save());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + path + "\n");
    EXPECT_EQ(slurp(path), default_file());
    EXPECT_EQ(keybinds_get(2, 0), 27);

    temp_dir dir2;
    std::string folder = dir2 / "keybinds.ini";
    mkdir(folder.c_str(), 0755);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(keybinds_load((dir2 / "x").c_str()));
    keybinds_set(1, 0, 44);
    EXPECT_FALSE(keybinds_save());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(plat_is_directory(folder.c_str()));
}

}  // namespace
