// The Game Boy families' runtime_prefs.ini bindings: each key in one slot,
// lines updated in place among the runtime's other preferences.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "binds_fixture.h"
#include "launcher/core/gb_prefs.h"

namespace {

const char sixteen_lines[] =
    "keyboard.up.0=key:82\n"
    "keyboard.up.1=key:26\n"
    "keyboard.down.0=key:81\n"
    "keyboard.down.1=key:22\n"
    "keyboard.left.0=key:80\n"
    "keyboard.left.1=key:4\n"
    "keyboard.right.0=key:79\n"
    "keyboard.right.1=key:7\n"
    "keyboard.a.0=key:29\n"
    "keyboard.a.1=key:13\n"
    "keyboard.b.0=key:27\n"
    "keyboard.b.1=key:14\n"
    "keyboard.start.0=key:40\n"
    "keyboard.start.1=none\n"
    "keyboard.select.0=key:42\n"
    "keyboard.select.1=key:229\n";

constexpr int UP = 0, LEFT = 2, A = 4, B = 5, START = 6, SELECT = 7;

TEST(GbPrefs, AMissingFileIsCreatedWithTheSixteenLines) {
    temp_dir dir;
    std::string path = dir / "runtime_prefs.ini";
    ASSERT_TRUE(gb_prefs_load(path.c_str()));
    EXPECT_FALSE(plat_file_exists(path.c_str()));
    ASSERT_TRUE(gb_prefs_reset(path.c_str()));
    EXPECT_EQ(slurp(path), sixteen_lines);
}

TEST(GbPrefs, EachKeyInOneSlot) {
    struct dedupe_case {
        const char *file;
        int button, slot;
        int32_t code;
    } cases[] = {
        // Z is a's default: b's slot, where it is a choice, keeps it.
        {"keyboard.a.0=key:29\nkeyboard.b.0=key:29\n", B, 0, 29},
        {"keyboard.a.0=key:29\nkeyboard.b.0=key:29\n", A, 0, 0},
        // Up is up's default: select's slot keeps it.
        {"keyboard.select.1=key:82\n", SELECT, 1, 82},
        {"keyboard.select.1=key:82\n", UP, 0, 0},
        // Both chosen: the lower slot, then the lower button.
        {"keyboard.select.0=key:5\nkeyboard.up.1=key:5\n", SELECT, 0, 5},
        {"keyboard.select.0=key:5\nkeyboard.up.1=key:5\n", UP, 1, 0},
        {"keyboard.start.1=key:4\nkeyboard.select.1=key:4\n", START, 1, 4},
        {"keyboard.start.1=key:4\nkeyboard.select.1=key:4\n", SELECT, 1, 0},
        {"keyboard.start.1=key:4\nkeyboard.select.1=key:4\n", LEFT, 1, 0},
        // Values: "key:" only in lower case, "none", codes below 512.
        {"keyboard.a.0=KEY:5\n", A, 0, 29},
        {"keyboard.a.0 \t=\t key:5 \r\n", A, 0, 5},
        {"  keyboard.a.0=none\n", A, 0, 0},
        {"keyboard.a.0=key:600\n", A, 0, 29},
        {"keyboard.a.0=key:-3\n", A, 0, 29},
        {"# keyboard.a.0=key:5\n", A, 0, 29},
        {"[any section]\nkeyboard.a.0=key:5\n", A, 0, 5},
        {"keyboard.A.0=key:5\n", A, 0, 29},
    };
    temp_dir dir;
    std::string path = dir / "runtime_prefs.ini";
    for (const dedupe_case &c : cases) {
        put_file(path, c.file);
        gb_prefs_load(path.c_str());
        EXPECT_EQ(gb_prefs_get(path.c_str(), c.button, c.slot), c.code) << c.file;
    }
}

TEST(GbPrefs, SettingAKeyTakesItFromEveryOtherSlot) {
    temp_dir dir;
    std::string path = dir / "runtime_prefs.ini";
    put_file(path,
             "volume=80\r\n"
             "keyboard.start.0 = key:40\r\n"
             "# keyboard.b.1=key:1\r\n"
             "[video]\r\n"
             "scale=3\r\n");
    gb_prefs_load(path.c_str());
    ASSERT_TRUE(gb_prefs_set(path.c_str(), B, 1, 40));
    EXPECT_EQ(gb_prefs_get(path.c_str(), START, 0), 0);
    EXPECT_FALSE(gb_prefs_set(path.c_str(), B, 1, 513));
    EXPECT_FALSE(gb_prefs_set(path.c_str(), B, 1, -1));
    EXPECT_FALSE(gb_prefs_set(path.c_str(), 8, 0, 5));
    EXPECT_EQ(gb_prefs_get(path.c_str(), B, 1), 40);
    std::string expect =
        "volume=80\nkeyboard.start.0=none\n# keyboard.b.1=key:1\n[video]\nscale=3\n";
    std::string rest = sixteen_lines;
    rest.replace(rest.find("keyboard.b.1=key:14"), 19, "keyboard.b.1=key:40");
    rest.erase(rest.find("keyboard.start.0=key:40\n"), 24);
    EXPECT_EQ(slurp(path), expect + rest);
    gb_prefs_load(path.c_str());
    EXPECT_EQ(gb_prefs_get(path.c_str(), B, 1), 40);
    EXPECT_EQ(gb_prefs_get(path.c_str(), START, 0), 0);
}

TEST(GbPrefs, FailedEditsAndUnreadableFiles) {
    temp_dir dir;
    std::string path = dir / "runtime_prefs.ini";
    put_file(path, "volume=80\n");
    gb_prefs_load(path.c_str());
    {
        full_disk full;
        EXPECT_FALSE(gb_prefs_set(path.c_str(), B, 1, 40));
    }
    EXPECT_EQ(slurp(path), "volume=80\n");
    EXPECT_EQ(gb_prefs_get(path.c_str(), START, 0), 40);
    EXPECT_EQ(gb_prefs_get(path.c_str(), B, 1), 14);

    std::string folder = dir / "folder";
    mkdir(folder.c_str(), 0755);
    EXPECT_FALSE(gb_prefs_load(folder.c_str()));
    EXPECT_FALSE(gb_prefs_reset(folder.c_str()));
    EXPECT_TRUE(plat_is_directory(folder.c_str()));
    // Without a path the keys live in memory only.
    gb_prefs_load(nullptr);
    EXPECT_TRUE(gb_prefs_set(nullptr, B, 1, 40));
    EXPECT_EQ(gb_prefs_get(nullptr, START, 0), 0);
}

}  // namespace
