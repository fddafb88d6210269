// The Genesis family's player sections in settings.ini: one player's lines
// rewritten in place, every other line kept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "binds_fixture.h"
#include "launcher/core/genesis_input.h"

namespace {

const char p2_defaults_with_up_arrow[] =
    "[input.p2]\n"
    "key.Up = 82\n"
    "key.Down = 14\n"
    "key.Left = 13\n"
    "key.Right = 15\n"
    "key.A = 17\n"
    "key.B = 16\n"
    "key.C = 54\n"
    "key.Start = 229\n"
    "key.X = 24\n"
    "key.Y = 18\n"
    "key.Z = 19\n"
    "key.Mode = 56\n"
    "pad.Up = button:11\n"
    "pad.Down = button:12\n"
    "pad.Left = button:13\n"
    "pad.Right = button:14\n"
    "pad.A = button:1\n"
    "pad.B = button:0\n"
    "pad.C = button:2\n"
    "pad.Start = button:6\n"
    "pad.X = button:3\n"
    "pad.Y = button:9\n"
    "pad.Z = button:10\n"
    "pad.Mode = button:4\n";

TEST(GenesisInput, AMissingSectionIsAppendedAfterABlankLine) {
    temp_dir dir;
    std::string path = dir / "settings.ini";
    genesis_input_load(path.c_str());
    ASSERT_TRUE(genesis_input_set_key(path.c_str(), 1, 0, 82));
    EXPECT_EQ(slurp(path), p2_defaults_with_up_arrow);

    put_file(path, "[video]\r\nscale = 2\r\n[input.p1]\r\nkey.Up = 82\r\n");
    genesis_input_load(path.c_str());
    ASSERT_TRUE(genesis_input_set_key(path.c_str(), 1, 0, 82));
    EXPECT_EQ(slurp(path), std::string("[video]\nscale = 2\n[input.p1]\nkey.Up = 82\n\n") +
                               p2_defaults_with_up_arrow);
}

TEST(GenesisInput, PadValues) {
    struct pad_case {
        const char *value;
        int type, code, direction;
        const char *written;
    } cases[] = {
        {"axis:2:-", 2, 2, -1, "axis:2:-"}, {"axis:2", 2, 2, 1, "axis:2:+"},
        {"axis:3:+", 2, 3, 1, "axis:3:+"},  {"button:7", 1, 7, 0, "button:7"},
        {"none", 0, 0, 0, "none"},          {"button:x", 0, 0, 0, "none"},
        {"Button:7", 0, 0, 0, "none"},      {"dpup", 0, 0, 0, "none"},
    };
    temp_dir dir;
    std::string path = dir / "settings.ini";
    for (const pad_case &c : cases) {
        put_file(path, std::string("[input.p1]\n  pad.A\t=  ") + c.value + "  \n");
        genesis_input_load(path.c_str());
        int32_t type = -1, code = -1, direction = -9;
        genesis_input_pad(path.c_str(), 0, 4, &type, &code, &direction);
        EXPECT_EQ(type, c.type) << c.value;
        if (c.type) {
            EXPECT_EQ(code, c.code) << c.value;
        }
        EXPECT_EQ(direction, c.direction) << c.value;
        ASSERT_TRUE(genesis_input_write_player(path.c_str(), 0));
        std::string file = slurp(path);
        EXPECT_NE(file.find(std::string("\npad.A = ") + c.written + "\n"), std::string::npos) << c.value;
    }
    // Button names are exact; other sections are not players.
    put_file(path, "[input.p1]\nkey.up = 5\nkey.Up = 6\n[input.P2]\nkey.Up = 7\n[input.p5]\nkey.Up = 8\n");
    genesis_input_load(path.c_str());
    EXPECT_EQ(genesis_input_key(path.c_str(), 0, 0), 6);
    EXPECT_EQ(genesis_input_key(path.c_str(), 1, 0), 12);
    EXPECT_EQ(genesis_button_index("Mode"), 11);
    EXPECT_EQ(genesis_button_index("mode"), -1);
}

TEST(GenesisInput, AnEditKeepsEveryOtherLine) {
    temp_dir dir;
    std::string path = dir / "settings.ini";
    const std::string video_line = "shader = " + std::string(2000, 's');
    put_file(path,
             "# runtime settings\r\n"
             "[video]\r\n" + video_line + "\r\n"
             "[input.p1]\r\n"
             "; my keys\r\n"
             "  key.Up\t= 82\r\n"
             "key.UpX = 1\r\n"
             "pad.Mode = none\r\n"
             "\r\n"
             "[audio]\r\n"
             "rate = 48000\r\n");
    genesis_input_load(path.c_str());
    ASSERT_TRUE(genesis_input_set_key(path.c_str(), 0, 0, 26));
    std::string file = slurp(path);
    std::string expect = "# runtime settings\n[video]\n" + video_line +
                         "\n[input.p1]\n; my keys\nkey.Up = 26\nkey.UpX = 1\npad.Mode = none\n"
                         "key.Down = 81\nkey.Left = 80\nkey.Right = 79\nkey.A = 29\nkey.B = 27\n"
                         "key.C = 6\nkey.Start = 40\nkey.X = 4\nkey.Y = 22\nkey.Z = 7\nkey.Mode = 42\n"
                         "pad.Up = button:11\npad.Down = button:12\npad.Left = button:13\n"
                         "pad.Right = button:14\npad.A = button:1\npad.B = button:0\npad.C = button:2\n"
                         "pad.Start = button:6\npad.X = button:3\npad.Y = button:9\npad.Z = button:10\n"
                         "\n[audio]\nrate = 48000\n";
    EXPECT_EQ(file, expect);
    // Mode's pad binding was read as none and stays so.
    int32_t type = -1;
    genesis_input_pad(path.c_str(), 0, 11, &type, nullptr, nullptr);
    EXPECT_EQ(type, 0);
}

TEST(GenesisInput, FailedEditsAndUnreadableFiles) {
    temp_dir dir;
    std::string path = dir / "settings.ini";
    put_file(path, "[input.p1]\nkey.Up = 82\n");
    genesis_input_load(path.c_str());
    {
        full_disk full;
        EXPECT_FALSE(genesis_input_set_key(path.c_str(), 0, 0, 26));
        EXPECT_FALSE(genesis_input_reset_player(path.c_str(), 1));
    }
    EXPECT_EQ(slurp(path), "[input.p1]\nkey.Up = 82\n");
    EXPECT_EQ(genesis_input_key(path.c_str(), 0, 0), 82);

    std::string folder = dir / "folder";
    mkdir(folder.c_str(), 0755);
    EXPECT_FALSE(genesis_input_load(folder.c_str()));
    EXPECT_FALSE(genesis_input_set_key(folder.c_str(), 0, 0, 26));
    EXPECT_EQ(genesis_input_key(folder.c_str(), 0, 0), 82);
    EXPECT_TRUE(plat_is_directory(folder.c_str()));
}

}  // namespace
