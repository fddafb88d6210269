// Hotkeys, SNES gamepad lists and SNES pad profiles in the host's config file;
// the key and controller names every binding file uses.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "binds_fixture.h"
#include "launcher/core/kui_config_binds.h"
#include "launcher/core/kui_ini.h"
#include "launcher/core/kui_keys.h"

namespace {

// Fixes the shared numbering of key codes: 0 is unbound, codes below 512 are SDL scancodes, and
// mouse button n is 512 + n.
TEST(KeyNames, SdlNamesAndAliases) {
    // SDL 2.26's names: the backslash key is "\".
    EXPECT_STREQ(kui_scancode_name(49), "\\");
    EXPECT_STREQ(kui_scancode_name(229), "Right Shift");
    EXPECT_STREQ(kui_scancode_name(0), "");
    EXPECT_STREQ(kui_scancode_name(512), "");
    // The second argument says whether the file format can name mouse buttons. Code 513 is Mouse1
    // where it can and "None" where it cannot, like other codes without a name.
    EXPECT_EQ(kui_key_file_name(0, false), "None");
    EXPECT_EQ(kui_key_file_name(513, false), "None");
    EXPECT_EQ(kui_key_file_name(513, true), "Mouse1");
    EXPECT_EQ(kui_key_file_name(-5, true), "None");
    // Runs the same names through two readers that accept different sets: "lalt" and the mouse
    // names give 0 for nes, while psx reads Mouse3 as 512 + 3 = 515. Letter case does not matter
    // to either.
    struct alias {
        const char *name;
        int32_t nes, psx;
    } aliases[] = {{"Right Shift", 229, 229}, {"rshift", 229, 229}, {"ESC", 41, 41},
                   {"lalt", 0, 226},         {"Mouse3", 0, 515},   {"MMB", 0, 514},
                   {"none", 0, 0},           {"", 0, 0},           {"Return", 40, 40}};
    for (const alias &a : aliases) {
        EXPECT_EQ(nes_key_from_name(a.name), a.nes) << a.name;
        EXPECT_EQ(psx_key_from_name(a.name), a.psx) << a.name;
    }
    char out[32];
    // 518 would be a sixth mouse button and 3 is a scancode without a name, so both read as
    // unbound instead of showing a number.
    struct label {
        int32_t code;
        const char *text;
    } labels[] = {{0, "(unbound)"}, {514, "Mouse2"}, {518, "(unbound)"}, {3, "(unbound)"}, {44, "Space"}};
    for (const label &l : labels) {
        kui_bind_key_label(l.code, out, sizeof out);
        EXPECT_STREQ(out, l.text) << l.code;
    }
    // The arguments are type, code and direction. Type 2 is an axis, whose sign ends the label;
    // type 1 is a button, whose direction is ignored here. An unknown axis still gets "axis+", an
    // unknown button "(unbound)".
    kui_bind_pad_code_label(2, 4, -1, out, sizeof out);
    EXPECT_STREQ(out, "lefttrigger-");
    kui_bind_pad_code_label(2, 40, 1, out, sizeof out);
    EXPECT_STREQ(out, "axis+");
    kui_bind_pad_code_label(1, 15, 0, out, sizeof out);
    EXPECT_STREQ(out, "misc1");
    kui_bind_pad_code_label(1, 30, 0, out, sizeof out);
    EXPECT_STREQ(out, "(unbound)");
    char path[16];
    // The file name after the last separator is replaced, and either slash counts as one.
    kui_sibling_path("a\\b/c", "input.ini", path, sizeof path);
    EXPECT_STREQ(path, "a\\b/input.ini");
    kui_sibling_path("a/b\\c", "input.ini", path, 8);
    EXPECT_STREQ(path, "");
    // "a/b\input.ini" has 13 characters and needs 14 bytes with its terminator. At 13 the result
    // is empty and not cut short, since a cut path could name a different file.
    kui_sibling_path("a/b\\c", "input.ini", path, 13);
    EXPECT_STREQ(path, "");
    kui_sibling_path("a/b\\c", "input.ini", path, 14);
    EXPECT_STREQ(path, "a/b\\input.ini");
    kui_sibling_path("a/b", "", path, sizeof path);
    EXPECT_STREQ(path, "");
}

TEST(Hotkeys, LabelsFromKeyMap) {
    temp_dir dir;
    std::string path = dir / "config.ini";
    // Mixes the cases that matter: Reset appears just outside the key map, one key is commented
    // out, and a trailing comment follows a value.
    put_file(path,
             "[Reset]\nReset = X\n"
             "[keymap]\r\n"
             "Turbo = None\r\n"
             "  Pause\t= (UNBOUND)\r\n"
             "Rewind =\r\n"
             "Fullscreen = Ctrl+F   # my choice\r\n"
             "openlauncher=F1\r\n"
             "# TurboToggle = F2\r\n"
             "[Other]\r\n"
             "Reset = X\r\n");
    char labels[KUI_HOTKEY_COUNT][32];
    kui_keymap_read_labels(path.c_str(), labels);
    // "None", "(UNBOUND)" and an empty value all read as "(unbound)". Rows the section does not
    // mention keep their defaults, some of which are empty, and neither X nor F2 shows up.
    const char *expect[KUI_HOTKEY_COUNT] = {
        "Ctrl+F", "Ctrl+R", "(unbound)", "P", "(unbound)", "", "", "Keypad +", "Keypad -",
        "F",      "R",      "",          "",  "",          "(unbound)", "F7", "F1", "F9"};
    for (int r = 0; r < KUI_HOTKEY_COUNT; r++) EXPECT_STREQ(labels[r], expect[r]) << r;
    // A missing file gives the defaults, and row 0 changing from "Ctrl+F" shows that old labels in
    // the array are replaced.
    kui_keymap_read_labels((dir / "none.ini").c_str(), labels);
    EXPECT_STREQ(labels[0], "Alt+Return");
}

TEST(Hotkeys, ACaptureIsStoredWithItsModifiersInOrder) {
    temp_dir dir;
    std::string path = dir / "config.ini";
    char label[32] = "old";
    // Left and right modifiers are stored alike, and Ctrl is written before Shift whichever order
    // the flags come in.
    ASSERT_TRUE(kui_keymap_write(path.c_str(), 4, SDLK_F5, KMOD_RSHIFT | KMOD_LCTRL, label, sizeof label));
    EXPECT_STREQ(label, "Ctrl+Shift+F5");
    // Key 0 clears the row: the modifier is dropped, the file gets "None" and the label shows
    // "(unbound)".
    ASSERT_TRUE(kui_keymap_write(path.c_str(), 14, 0, KMOD_ALT, label, sizeof label));
    EXPECT_STREQ(label, "(unbound)");
    // There are 18 rows, numbered 0 to 17, so 18 is refused; the file text below shows that the
    // refused write left nothing behind.
    EXPECT_FALSE(kui_keymap_write(path.c_str(), 18, SDLK_F5, 0, label, sizeof label));
    EXPECT_EQ(slurp(path), "[KeyMap]\nTurbo = Ctrl+Shift+F5\nRewind = None\n");
    char labels[KUI_HOTKEY_COUNT][32];
    kui_keymap_read_labels(path.c_str(), labels);
    EXPECT_STREQ(labels[4], "Ctrl+Shift+F5");
    EXPECT_STREQ(labels[14], "(unbound)");
}

TEST(SnesGamepadMap, ListsReadAndWritten) {
    temp_dir dir;
    std::string path = dir / "config.ini";
    // Player 0 has two matching lines and the first one wins, so "Guide" must not appear.
    // ControlsP2 belongs to player 1 and must not be mistaken for it.
    put_file(path,
             "[GamepadMap]\n"
             "ControlsP2 = Y, X\n"
             "controls = A, B ,\tX,Y \r\n"
             "Controls = Guide\n");
    char names[KUI_SNES_MAP_SIZE][48];
    kui_bind_snes_read_gamepad_map(path.c_str(), 0, names);
    // The four listed names fill positions 0 to 3, stripped of blanks and the carriage return; the
    // remaining positions come from the defaults.
    const char *expect[KUI_SNES_MAP_SIZE] = {"A",    "B",     "X", "Y", "Back", "Start",
                                             "B",    "A",     "Y", "X", "Lb",   "Rb"};
    for (int p = 0; p < KUI_SNES_MAP_SIZE; p++) EXPECT_STREQ(names[p], expect[p]) << p;
    // Rows follow the screen's order and not the file's: row 4 shows list position 6, while rows
    // 10 and 11 show positions 5 and 4, so Start comes before Back.
    kui_bind_snes_gamepad_map_rows(path.c_str(), 0, names);
    EXPECT_STREQ(names[10], "Start");
    EXPECT_STREQ(names[11], "Back");
    EXPECT_STREQ(names[4], "B");

    // Captures land at their row's position; what the list cannot hold is refused.
    EXPECT_TRUE(kui_bind_snes_store_pad_binding(path.c_str(), 1, 10, 1, 14, 0));
    EXPECT_TRUE(kui_bind_snes_store_pad_binding(path.c_str(), 1, 9, 2, 5, 1));
    EXPECT_TRUE(kui_bind_snes_store_pad_binding(path.c_str(), 1, 0, 0, 0, 0));
    // Refused in turn: the trigger's negative direction, a stick axis, button 15, a third player
    // and row 12. None of these may change the file.
    EXPECT_FALSE(kui_bind_snes_store_pad_binding(path.c_str(), 1, 8, 2, 5, -1));
    EXPECT_FALSE(kui_bind_snes_store_pad_binding(path.c_str(), 1, 8, 2, 2, 1));
    EXPECT_FALSE(kui_bind_snes_store_pad_binding(path.c_str(), 1, 8, 1, 15, 0));
    EXPECT_FALSE(kui_bind_snes_store_pad_binding(path.c_str(), 2, 8, 1, 1, 0));
    EXPECT_FALSE(kui_bind_snes_store_pad_binding(path.c_str(), 1, 12, 1, 1, 0));
    // Writing one position completes the short list "Y, X" with defaults to twelve names, and the
    // cleared row 0 leaves an empty first item. Player 0's lines stay, apart from the carriage
    // return.
    EXPECT_EQ(slurp(path),
              "[GamepadMap]\n"
              "ControlsP2 = , X, DpadLeft, DpadRight, Back, DpadRight, B, A, Y, X, Lb, R2\n"
              "controls = A, B ,\tX,Y \n"
              "Controls = Guide\n");
    char bad[KUI_SNES_MAP_SIZE][48];
    for (auto &n : bad) kui_copy(n, 48, "A");
    // A comma inside one name would read back as two items and shift the rest, so the whole list
    // is refused.
    kui_copy(bad[3], 48, "A,B");
    EXPECT_FALSE(kui_bind_snes_write_gamepad_map(path.c_str(), 0, bad));
    ASSERT_TRUE(kui_bind_snes_reset_gamepad_map(path.c_str(), 0));
    EXPECT_NE(slurp(path).find("Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"),
              std::string::npos);
}

TEST(SnesGamepadMap, DisplayForms) {
    // Names match in any case and in both spellings, so "LB" and "l1" both show as L1; an unknown
    // name is shown as it stands.
    struct form {
        const char *name, *shown;
    } forms[] = {{"DpadUp", "D-Pad Up"}, {"dpadright", "D-Pad Right"}, {"LB", "L1"}, {"l1", "L1"},
                 {"Rb", "R1"},           {"r2", "R2"},                {"A", "A"},   {"Weird", "Weird"},
                 {"", "(unbound)"}};
    for (const form &f : forms) {
        char out[32];
        kui_bind_snes_button_label(f.name, out, sizeof out);
        EXPECT_STREQ(out, f.shown) << f.name;
    }
}

TEST(SnesPadProfiles, ValuesOfAProfileSection) {
    temp_dir dir;
    std::string path = dir / "config.ini";
    // The two headers differ just in letter case and count as one profile, which is why NameCustom
    // is found although it stands under the second.
    put_file(path,
             "[Controller.03000000abc]\n"
             "; Name = Commented\n"
             "  name  =  My Pad  \n"
             "Deadzone =\n"
             "[controller.03000000ABC]\n"
             "NameCustom = 1\n");
    char out[64];
    EXPECT_EQ(kui_bind_snes_profile_get(path.c_str(), "03000000abc", "Name", out, sizeof out), 1);
    EXPECT_STREQ(out, "My Pad");
    // An empty value reports 0, the same as a missing one; the unknown and the empty profile id
    // below report 0 as well.
    EXPECT_EQ(kui_bind_snes_profile_get(path.c_str(), "03000000abc", "Deadzone", out, sizeof out), 0);
    EXPECT_EQ(kui_bind_snes_profile_get(path.c_str(), "03000000abc", "NameCustom", out, sizeof out), 1);
    EXPECT_EQ(kui_bind_snes_profile_get(path.c_str(), "other", "Name", out, sizeof out), 0);
    EXPECT_EQ(kui_bind_snes_profile_get(path.c_str(), "", "Name", out, sizeof out), 0);
    // What the profile operations write reads back.
    ASSERT_TRUE(kui_ini_set(path.c_str(), "Controller.03000000abc", "Deadzone", "25"));
    // Writing a value turns the earlier 0 for this key into 1, so setter and reader agree on the
    // section's name.
    EXPECT_EQ(kui_bind_snes_profile_get(path.c_str(), "03000000abc", "Deadzone", out, sizeof out), 1);
    EXPECT_STREQ(out, "25");
}

}  // namespace
