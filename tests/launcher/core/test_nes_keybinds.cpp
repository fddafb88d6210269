// The NES family's keybinds.ini: the default file, the reader's rules, and
// single-key edits that leave the rest of the file alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "binds_fixture.h"
#include "launcher/core/nes_keybinds.h"

namespace {

// The file's comments are the format's own text; what the test pins is the
// keys and the sections around them.
const char nes_default_players[] =
    "[player1]\n"
    "a = Z\n"
    "b = X\n"
    "select = \\\n"
    "start = Return\n"
    "up = Up\n"
    "down = Down\n"
    "left = Left\n"
    "right = Right\n"
    "\n"
    "[player2]\n"
    "a = K\n"
    "b = L\n"
    "select = Right Shift\n"
    "start = \\\n"
    "up = W\n"
    "down = S\n"
    "left = A\n"
    "right = D\n"
    "\n"
    "[zapper]\n"
    "# Mouse as the Zapper light gun (default on for Zapper games):\n"
    "# left click = trigger, mouse position = aim.  Set false to disable.\n"
    "mouse = true\n"
    "# Show a crosshair at the aim point (and hide the OS cursor).\n"
    "crosshair = true\n"
    "\n"
    "[camera]\n"
    "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n"
    "look_up = Keypad 8\n"
    "look_down = Keypad 2\n"
    "look_left = Keypad 4\n"
    "look_right = Keypad 6\n"
    "roll_left = Keypad 7\n"
    "roll_right = Keypad 9\n"
    "zoom_in = Keypad +\n"
    "zoom_out = Keypad -\n"
    "sprite_smaller = Keypad 1\n"
    "sprite_larger = Keypad 3\n"
    "reset = Keypad 5\n"
    "toggle = Keypad 0\n"
    "\n";
const char nes_default_gamepads[] =
    "[gamepad1]\n"
    "a = a,b\n"
    "b = x,y\n"
    "select = back\n"
    "start = start\n"
    "up = dpup\n"
    "down = dpdown\n"
    "left = dpleft\n"
    "right = dpright\n"
    "deadzone = 16000\n"
    "analog = true\n"
    "\n"
    "[gamepad2]\n"
    "a = a,b\n"
    "b = x,y\n"
    "select = back\n"
    "start = start\n"
    "up = dpup\n"
    "down = dpdown\n"
    "left = dpleft\n"
    "right = dpright\n"
    "deadzone = 16000\n"
    "analog = true\n"
    "\n";
const std::string nes_default_file =
    std::string(nes_keybinds_file_header) + nes_default_players + nes_keybinds_gamepad_help + nes_default_gamepads;

const char camera_defaults[] =
    "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
    "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
    "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n";

TEST(NesKeybinds, AMissingFileIsWrittenWhole) {
    temp_dir dir;
    std::string path = dir / "keybinds.ini";
    ASSERT_TRUE(nes_keybinds_load(path.c_str()));
    EXPECT_EQ(slurp(path), nes_default_file);
    EXPECT_EQ(nes_keybinds_get(path.c_str(), 0, 7), 49);
    EXPECT_EQ(nes_keybinds_get(path.c_str(), 1, 6), 49);
    EXPECT_EQ(nes_keybinds_get(path.c_str(), 1, 7), 229);
    EXPECT_EQ(nes_keybinds_get(path.c_str(), 2, 0), 0);
    EXPECT_EQ(nes_keybinds_get(path.c_str(), 4, 0), 0);
    EXPECT_EQ(nes_keybinds_camera_get(path.c_str(), 11), 98);
    // The file reads back as the defaults it holds.
    nes_keybinds_state s;
    nes_keybinds_defaults(&s);
    nes_keybinds_state read = s;
    nes_keybinds_parse(&read, nes_default_file);
    EXPECT_EQ(memcmp(read.keys, s.keys, sizeof s.keys), 0);
    EXPECT_EQ(memcmp(read.camera, s.camera, sizeof s.camera), 0);
}

TEST(NesKeybinds, OlderFilesGainTheCameraKeysTheyDoNotName) {
    temp_dir dir;
    std::string path = dir / "keybinds.ini";
    put_file(path, "[player1]\na = Q\n");
    nes_keybinds_load(path.c_str());
    EXPECT_EQ(slurp(path), std::string("[player1]\na = Q\n\n[camera]\n") + camera_defaults);
    EXPECT_EQ(nes_keybinds_get(path.c_str(), 0, 4), 20);

    put_file(path, "[camera]\nlook_up = I\n\n[zapper]\nmouse = false\n");
    nes_keybinds_load(path.c_str());
    std::string rest = camera_defaults;
    rest = rest.substr(rest.find('\n') + 1);
    EXPECT_EQ(slurp(path), "[camera]\nlook_up = I\n" + rest + "\n[zapper]\nmouse = false\n");
    EXPECT_EQ(nes_keybinds_camera_get(path.c_str(), 0), 12);
    int mouse = -1, crosshair = -1;
    nes_keybinds_zapper_get(path.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 0);
    EXPECT_EQ(crosshair, 1);
}

TEST(NesKeybinds, ReaderRules) {
    struct zapper_case {
        const char *value;
        int on;
    } zappers[] = {{"Yes", 1}, {"TRUE", 1}, {"1", 1}, {"on", 0}, {"yes please", 0}, {"", 0}};
    temp_dir dir;
    std::string path = dir / "keybinds.ini";
    for (const zapper_case &z : zappers) {
        put_file(path, std::string("[zapper]\nmouse = ") + z.value + "\n[camera]\n" + camera_defaults);
        nes_keybinds_load(path.c_str());
        int mouse = -1;
        nes_keybinds_zapper_get(path.c_str(), &mouse, nullptr);
        EXPECT_EQ(mouse, z.on) << z.value;
    }
    struct key_case {
        const char *name;
        int32_t code;
    } keys[] = {{"Left Shift", 225}, {"lshift", 225}, {"LSHIFT", 225}, {"None", 0},
                {"\\", 49},          {"Backslash", 49}, {"keypad +", 87}, {"esc", 41},
                {"Enter", 40},       {"nonsense", 0},   {"", 0}};
    for (const key_case &k : keys) {
        put_file(path, std::string("[player1]\n  UP\t=  ") + k.name + "  \r\n[camera]\n" + camera_defaults);
        nes_keybinds_load(path.c_str());
        EXPECT_EQ(nes_keybinds_get(path.c_str(), 0, 0), k.code) << k.name;
    }
    // Section names are exact; lines over 255 characters are not read at all.
    put_file(path, "[Player1]\na = Q\n[player2]\na = Q" + std::string(300, ' ') + "\nb = Q\n[camera]\n" +
                       camera_defaults);
    nes_keybinds_load(path.c_str());
    EXPECT_EQ(nes_keybinds_get(path.c_str(), 0, 4), 29);
    EXPECT_EQ(nes_keybinds_get(path.c_str(), 1, 4), 14);
    EXPECT_EQ(nes_keybinds_get(path.c_str(), 1, 5), 20);
}

TEST(NesKeybinds, EditsChangeTheirKeyAndNothingElse) {
    temp_dir dir;
    std::string path = dir / "keybinds.ini";
    const std::string head =
        "# mine\r\n[player1]\r\na = Z\r\n; b = Q\r\n\r\n[gamepad1]\r\na = a,b\r\n[camera]\r\n";
    put_file(path, head + camera_defaults);
    nes_keybinds_load(path.c_str());
    ASSERT_TRUE(nes_keybinds_set(path.c_str(), 0, 4, 20));
    ASSERT_TRUE(nes_keybinds_set(path.c_str(), 0, 5, 229));
    ASSERT_TRUE(nes_keybinds_zapper_set(path.c_str(), 0, 5));
    ASSERT_TRUE(nes_keybinds_camera_set(path.c_str(), 3, 0));
    EXPECT_EQ(slurp(path),
              "# mine\n[player1]\na = Q\n; b = Q\nb = Right Shift\n\n[gamepad1]\na = a,b\n[camera]\n"
              "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = None\n"
              "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
              "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n"
              "\n[zapper]\nmouse = false\ncrosshair = true\n");
    // Resetting player 3 writes its section with eight unbound keys.
    ASSERT_TRUE(nes_keybinds_reset_player(path.c_str(), 2));
    std::string file = slurp(path);
    EXPECT_EQ(file.substr(file.find("[player3]")),
              "[player3]\nup = None\ndown = None\nleft = None\nright = None\na = None\nb = None\n"
              "start = None\nselect = None\n");
    ASSERT_TRUE(nes_keybinds_reset_camera(path.c_str()));
    EXPECT_EQ(nes_keybinds_camera_get(path.c_str(), 3), 94);
    EXPECT_FALSE(nes_keybinds_set(path.c_str(), 4, 0, 20));
    EXPECT_FALSE(nes_keybinds_set(path.c_str(), 0, 8, 20));

    // Read back: what was set.
    nes_keybinds_load(path.c_str());
    EXPECT_EQ(nes_keybinds_get(path.c_str(), 0, 4), 20);
    EXPECT_EQ(nes_keybinds_get(path.c_str(), 0, 5), 229);
    EXPECT_EQ(nes_keybinds_get(path.c_str(), 2, 0), 0);
    int mouse = -1, crosshair = -1;
    nes_keybinds_zapper_get(path.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 0);
    EXPECT_EQ(crosshair, 1);
}

TEST(NesKeybinds, FailedEditsAndUnreadableFiles) {
    temp_dir dir;
    std::string path = dir / "keybinds.ini";
    nes_keybinds_load(path.c_str());
    {
        full_disk full;
        EXPECT_FALSE(nes_keybinds_set(path.c_str(), 0, 4, 20));
        EXPECT_FALSE(nes_keybinds_zapper_set(path.c_str(), 0, 0));
    }
    EXPECT_EQ(slurp(path), nes_default_file);
    EXPECT_EQ(nes_keybinds_get(path.c_str(), 0, 4), 29);
    int mouse = -1;
    nes_keybinds_zapper_get(path.c_str(), &mouse, nullptr);
    EXPECT_EQ(mouse, 1);

    std::string folder = dir / "folder";
    mkdir(folder.c_str(), 0755);
    EXPECT_FALSE(nes_keybinds_load(folder.c_str()));
    EXPECT_EQ(nes_keybinds_get(folder.c_str(), 0, 4), 29);
    EXPECT_FALSE(nes_keybinds_set(folder.c_str(), 0, 4, 20));
    EXPECT_EQ(nes_keybinds_get(folder.c_str(), 0, 4), 29);
    EXPECT_TRUE(plat_is_directory(folder.c_str()));
}

}  // namespace
