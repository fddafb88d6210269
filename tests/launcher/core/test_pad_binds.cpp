// Pad maps in input.ini: the files as written, the reader's rules, the pad
// entries, and what a failed or refused edit leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "binds_fixture.h"
#include "launcher/core/pad_binds.h"

namespace {

// The file's head is the spec's own text; what the test pins is the mapping.
const char psx_fresh_mapping[] =
    "[mapping]\n"
    "up        = dpup\n"
    "down      = dpdown\n"
    "left      = dpleft\n"
    "right     = dpright\n"
    "triangle  = y\n"
    "circle    = b\n"
    "cross     = a\n"
    "square    = x\n"
    "l1        = leftshoulder\n"
    "l2        = lefttrigger\n"
    "r1        = rightshoulder\n"
    "r2        = righttrigger\n"
    "l3        = leftstick\n"
    "r3        = rightstick\n"
    "start     = start\n"
    "select    = back\n"
    "ls_up     = lefty-\n"
    "ls_down   = lefty+\n"
    "ls_left   = leftx-\n"
    "ls_right  = leftx+\n"
    "rs_up     = righty-\n"
    "rs_down   = righty+\n"
    "rs_left   = rightx-\n"
    "rs_right  = rightx+\n"
    "\n";
const std::string psx_fresh = std::string(psx_pad_spec.header_text) + psx_fresh_mapping;

const char n64_fresh[] =
    "; Corvane input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \u2014 they stay in the runners' own input.cfg.\n"
    "\n"
    "[mapping]\n"
    "a           = a\n"
    "b           = b\n"
    "z           = lefttrigger+\n"
    "start       = start\n"
    "dpad_up     = dpup\n"
    "dpad_down   = dpdown\n"
    "dpad_left   = dpleft\n"
    "dpad_right  = dpright\n"
    "l           = leftshoulder\n"
    "r           = rightshoulder\n"
    "c_up        = righty-\n"
    "c_down      = righty+\n"
    "c_left      = rightx-\n"
    "c_right     = rightx+\n"
    "stick_up    = lefty-\n"
    "stick_down  = lefty+\n"
    "stick_left  = leftx-\n"
    "stick_right = leftx+\n"
    "\n";

// The psx [mapping] block with defaults, as above.
std::string psx_mapping_block() {
    std::string s = psx_fresh;
    return s.substr(s.find("[mapping]"));
}

std::string label(const pad_binds_spec *spec, const std::string &path, const char *id, int action) {
    char out[48];
    pad_binds_label(spec, path.c_str(), id, action, out, sizeof out);
    return out;
}

TEST(PadBinds, AMissingFileIsCreatedWithTheHeaderAndTheDefaults) {
    temp_dir dir;
    ASSERT_NE(pad_binds_load(&psx_pad_spec, (dir / "psx.ini").c_str()), nullptr);
    EXPECT_EQ(slurp(dir / "psx.ini"), psx_fresh);
    ASSERT_NE(pad_binds_load(&n64_pad_spec, (dir / "n64.ini").c_str()), nullptr);
    EXPECT_EQ(slurp(dir / "n64.ini"), n64_fresh);
}

TEST(PadBinds, APsxFileWithoutStickLinesGainsThemAndKeepsItsController) {
    temp_dir dir;
    std::string path = dir / "input.ini";
    put_file(path, "[controller]\r\nenabled = false\r\n\r\n[mapping]\r\nup = dpup\r\n");
    pad_binds_load(&psx_pad_spec, path.c_str());
    EXPECT_EQ(slurp(path), "[controller]\nenabled = false\n\n" + psx_mapping_block());

    // One stick line is enough: the file is left as it is.
    temp_dir dir2;
    std::string path2 = dir2 / "input.ini";
    put_file(path2, "[mapping]\n  rs_up = righty-\n");
    pad_binds_load(&psx_pad_spec, path2.c_str());
    EXPECT_EQ(slurp(path2), "[mapping]\n  rs_up = righty-\n");
}

TEST(PadBinds, DuplicatedDpadSourcesAreRepaired) {
    struct repair_case {
        const char *mapping;
        const char *expect[4];  // up down left right
    } cases[] = {
        {"up = dpdown\ndown = dpdown\n", {"dpup", "dpdown", "dpleft", "dpright"}},
        // Restoring left makes up a duplicate in turn.
        {"up = dpleft\nleft = dpright\n", {"dpup", "dpdown", "dpleft", "dpright"}},
        // Swapped directions are a choice, not a duplicate.
        {"up = dpdown\ndown = dpup\n", {"dpdown", "dpup", "dpleft", "dpright"}},
    };
    for (const repair_case &c : cases) {
        temp_dir dir;
        std::string path = dir / "input.ini";
        put_file(path, std::string("[mapping]\n") + c.mapping + "ls_up = lefty-\n");
        pad_binds_load(&psx_pad_spec, path.c_str());
        for (int a = 0; a < 4; a++) EXPECT_EQ(label(&psx_pad_spec, path, nullptr, a), c.expect[a]) << c.mapping;
        // Repaired maps are written back at once; a choice is left as it is.
        std::string file = slurp(path);
        if (std::string(c.expect[0]) == "dpup")
            EXPECT_NE(file.find("up        = dpup\n"), std::string::npos) << c.mapping;
        else
            EXPECT_EQ(file, std::string("[mapping]\n") + c.mapping + "ls_up = lefty-\n");
    }
}

TEST(PadBinds, ReaderRules) {
    temp_dir dir;
    std::string path = dir / "input.ini";
    put_file(path,
             "[Mapping]\n"
             "TRIANGLE = X, Y\n"
             "circle = NONE\n"
             "cross=Disabled\n"
             "square =   LeftShoulder  \n"
             "ls_up = lefty-\n"
             "nonsense = a\n"
             "[gamepads]\n"
             "ABC = Pad A\n"
             "[mapping.abc]\n"
             "name = Other name\n"
             "deadzone = 250\n"
             "name_custom = 7\n"
             "triangle = none\n"
             "[MAPPING.DEF]\n"
             "Name = Pad D\n"
             "deadzone = -4\n");
    pad_binds_file *f = pad_binds_load(&psx_pad_spec, path.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->global[4], "x");
    EXPECT_STREQ(f->global[5], "");
    EXPECT_STREQ(f->global[6], "");
    EXPECT_STREQ(f->global[7], "leftshoulder");
    // An empty pad source shows the global one; an empty global the default.
    EXPECT_EQ(label(&psx_pad_spec, path, "abc", 4), "x");
    EXPECT_EQ(label(&psx_pad_spec, path, "abc", 5), "b");
    EXPECT_EQ(label(&psx_pad_spec, path, "abc", 24), "(unbound)");
    char name[64], id[40];
    pad_binds_name(&psx_pad_spec, path.c_str(), "abc", name, sizeof name);
    EXPECT_STREQ(name, "Pad A");  // [gamepads] came first
    EXPECT_EQ(pad_binds_deadzone(&psx_pad_spec, path.c_str(), "abc"), 100);
    EXPECT_EQ(pad_binds_has_custom_name(&psx_pad_spec, path.c_str(), "abc"), 1);
    EXPECT_EQ(pad_binds_deadzone(&psx_pad_spec, path.c_str(), "def"), 0);
    EXPECT_EQ(pad_binds_deadzone(&psx_pad_spec, path.c_str(), "DEF"), 10);  // not remembered
    ASSERT_EQ(pad_binds_known_count(&psx_pad_spec, path.c_str()), 2);
    ASSERT_EQ(pad_binds_known_pad(&psx_pad_spec, path.c_str(), 1, id, sizeof id, name, sizeof name), 1);
    EXPECT_STREQ(id, "def");
    EXPECT_STREQ(name, "Pad D");
    EXPECT_EQ(pad_binds_known_pad(&psx_pad_spec, path.c_str(), 2, id, sizeof id, name, sizeof name), 0);

    // Written back: "none" for empty sources, the pads with their settings.
    ASSERT_TRUE(pad_binds_note_pad(&psx_pad_spec, path.c_str(), "abc", "", -1));
    std::string file = slurp(path);
    EXPECT_NE(file.find("[gamepads]\nabc = Pad A\ndef = Pad D\n\n[mapping]\nup        = dpup\n"),
              std::string::npos);
    EXPECT_NE(file.find("circle    = none\ncross     = none\nsquare    = leftshoulder\n"), std::string::npos);
    EXPECT_NE(file.find("[mapping.abc]\ndeadzone  = 100\nname_custom = 1\nup        = dpup\n"),
              std::string::npos);
}

TEST(PadBinds, PadNamesShownForPadsWithout) {
    temp_dir dir;
    std::string path = dir / "input.ini";
    put_file(path,
             "[gamepads]\n0300c0005e0400008e02000014017800 = Gamepad\n"
             "[mapping.0300c0005e0400008e02000014017800]\n[mapping.abcdefg]\n[mapping.abcdefgh]\n");
    char id[40], name[64];
    const char *expect[] = {"Controller \u202614017800", "Controller", "Controller \u2026abcdefgh"};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(pad_binds_known_pad(&n64_pad_spec, path.c_str(), i, id, sizeof id, name, sizeof name), 1);
        EXPECT_STREQ(name, expect[i]);
    }
}

TEST(PadBinds, PadEntries) {
    temp_dir dir;
    std::string path = dir / "input.ini";
    put_file(path, "[mapping]\ntriangle = x\nls_up = lefty-\n");
    // A new pad takes the defaults and then the global sources.
    ASSERT_TRUE(pad_binds_note_pad(&psx_pad_spec, path.c_str(), "pad1", "Pad\r\n[mapping]\x01 One", 150));
    pad_binds_file *f = pad_binds_load(&psx_pad_spec, path.c_str());
    EXPECT_STREQ(f->pads[0].mapping[4], "x");
    EXPECT_STREQ(f->pads[0].mapping[5], "b");
    EXPECT_STREQ(f->pads[0].name, "Pad[mapping] One");  // control characters gone
    EXPECT_EQ(f->pads[0].deadzone, 100);
    // A user's name stays; "Gamepad" is no name; -1 keeps the deadzone.
    ASSERT_TRUE(pad_binds_rename(&psx_pad_spec, path.c_str(), "pad1", "Mine"));
    ASSERT_TRUE(pad_binds_note_pad(&psx_pad_spec, path.c_str(), "pad1", "Device name", -1));
    ASSERT_TRUE(pad_binds_note_pad(&psx_pad_spec, path.c_str(), "pad2", "Gamepad", 20));
    EXPECT_STREQ(f->pads[0].name, "Mine");
    EXPECT_EQ(f->pads[0].deadzone, 100);
    EXPECT_STREQ(f->pads[1].name, "");
    // Bindings from SDL's names; a reset gives the spec's defaults, not the global ones.
    struct binding {
        int type, code, value;
        const char *source;
    } bindings[] = {{1, 0, 0, "a"}, {1, 14, 0, "dpright"}, {2, 1, -5, "lefty-"}, {2, 5, 0, "righttrigger+"},
                    {2, 9, 1, "axis+"}, {1, 99, 0, ""}, {0, 3, 0, ""}};
    for (const binding &b : bindings) {
        ASSERT_TRUE(pad_binds_set_binding(&psx_pad_spec, path.c_str(), "pad2", 6, b.type, b.code, b.value));
        EXPECT_STREQ(f->pads[1].mapping[6], b.source) << b.type << " " << b.code;
    }
    ASSERT_TRUE(pad_binds_save_device(&psx_pad_spec, path.c_str(), "pad2", "", 5, -3));
    EXPECT_EQ(f->pads[1].name_custom, 1);
    EXPECT_EQ(f->pads[1].deadzone, 10);
    ASSERT_TRUE(pad_binds_reset_device(&psx_pad_spec, path.c_str(), "pad1"));
    EXPECT_STREQ(f->pads[0].mapping[4], "y");
    ASSERT_TRUE(pad_binds_forget(&psx_pad_spec, path.c_str(), "pad1"));
    EXPECT_EQ(pad_binds_known_count(&psx_pad_spec, path.c_str()), 1);

    // Re-read from the file: the same pads.
    pad_binds_reload(&psx_pad_spec, path.c_str());
    ASSERT_EQ(pad_binds_known_count(&psx_pad_spec, path.c_str()), 1);
    EXPECT_STREQ(f->pads[0].identifier, "pad2");
    EXPECT_EQ(f->pads[0].deadzone, 10);
    EXPECT_STREQ(f->pads[0].mapping[6], "");
}

TEST(PadBinds, IdentifiersThatWouldNotReadBackAreRefused) {
    temp_dir dir;
    std::string path = dir / "input.ini";
    pad_binds_load(&n64_pad_spec, path.c_str());
    const std::string before = slurp(path);
    for (const char *id : {"", "a]b", "a=b", "a\nb", " ab", "ab ", "#ab", ";ab", "[ab"})
        EXPECT_FALSE(pad_binds_note_pad(&n64_pad_spec, path.c_str(), id, "Pad", 5)) << id;
    EXPECT_EQ(slurp(path), before);
    EXPECT_EQ(pad_binds_known_count(&n64_pad_spec, path.c_str()), 0);
}

TEST(PadBinds, SixteenPadsAtMost) {
    temp_dir dir;
    std::string path = dir / "input.ini";
    for (int i = 0; i < 16; i++)
        ASSERT_TRUE(pad_binds_note_pad(&n64_pad_spec, path.c_str(), ("pad" + std::to_string(i)).c_str(), "P", 1));
    const std::string before = slurp(path);
    EXPECT_FALSE(pad_binds_note_pad(&n64_pad_spec, path.c_str(), "pad16", "P", 1));
    EXPECT_EQ(slurp(path), before);
    EXPECT_EQ(pad_binds_known_count(&n64_pad_spec, path.c_str()), 16);
}

TEST(PadBinds, FourStoresAtMost) {
    pad_binds_release_stores();
    static const char *const names[] = {"a"};
    static const char *const sources[] = {"a"};
    static pad_binds_spec specs[5];
    temp_dir dir;
    for (int i = 0; i < 5; i++) {
        specs[i] = {names, sources, 1, 0, 0, 7, 0, "; x\n", nullptr};
        pad_binds_file *f = pad_binds_load(&specs[i], (dir / std::to_string(i)).c_str());
        EXPECT_EQ(f != nullptr, i < 4) << i;
    }
    char out[32];
    pad_binds_label(&specs[4], (dir / "4").c_str(), "x", 0, out, sizeof out);
    EXPECT_STREQ(out, "(unbound)");
    EXPECT_EQ(pad_binds_deadzone(&specs[4], (dir / "4").c_str(), "x"), 7);
    EXPECT_FALSE(pad_binds_note_pad(&specs[4], (dir / "4").c_str(), "x", "P", 1));
    EXPECT_FALSE(plat_file_exists((dir / "4").c_str()));
    pad_binds_release_stores();
}

// A hand-written file keeps everything that is not ours byte for byte, apart
// from CRs.
TEST(PadBinds, AnEditKeepsForeignLines) {
    temp_dir dir;
    std::string path = dir / "input.ini";
    const std::string video_line = "title = " + std::string(2000, 't');
    put_file(path,
             "; my own notes\r\n"
             "\r\n"
             "[controller]\r\n"
             "enabled = true\r\n"
             "  # indented = comment\r\n"
             "[mapping]\r\n"
             "up = dpup\r\n"
             "ls_up = lefty-\r\n"
             "\r\n"
             "[video]\r\n" + video_line + "\r\n"
             "[gamepads]\r\n"
             "abc = Old\r\n");
    ASSERT_TRUE(pad_binds_rename(&psx_pad_spec, path.c_str(), "abc", "New"));
    std::string file = slurp(path);
    EXPECT_EQ(file.substr(0, file.find("[gamepads]")),
              "; my own notes\n\n[controller]\nenabled = true\n  # indented = comment\n"
              "[video]\n" + video_line + "\n\n");
    EXPECT_NE(file.find("[gamepads]\nabc = New\n\n[mapping]\n"), std::string::npos);
    // Writing again gives the same bytes.
    pad_binds_reload(&psx_pad_spec, path.c_str());
    ASSERT_TRUE(pad_binds_rename(&psx_pad_spec, path.c_str(), "abc", "New"));
    EXPECT_EQ(slurp(path), file);
}

TEST(PadBinds, FailedAndRefusedWrites) {
    temp_dir dir;
    std::string path = dir / "input.ini";
    pad_binds_load(&n64_pad_spec, path.c_str());
    ASSERT_TRUE(pad_binds_note_pad(&n64_pad_spec, path.c_str(), "abc", "Pad", 20));
    const std::string before = slurp(path);
    {
        full_disk full;
        EXPECT_FALSE(pad_binds_rename(&n64_pad_spec, path.c_str(), "abc", "Renamed"));
        EXPECT_FALSE(pad_binds_note_pad(&n64_pad_spec, path.c_str(), "def", "Pad", 20));
    }
    EXPECT_EQ(slurp(path), before);
    char name[64];
    pad_binds_name(&n64_pad_spec, path.c_str(), "abc", name, sizeof name);
    EXPECT_STREQ(name, "Pad");
    EXPECT_EQ(pad_binds_known_count(&n64_pad_spec, path.c_str()), 1);

    // Not readable: not created over, not replaced, defaults in memory.
    std::string folder = dir / "folder.ini", huge = dir / "huge.ini";
    mkdir(folder.c_str(), 0755);
    put_huge_file(huge);
    for (const std::string &p : {folder, huge}) {
        ASSERT_NE(pad_binds_load(&n64_pad_spec, p.c_str()), nullptr);
        EXPECT_EQ(label(&n64_pad_spec, p, nullptr, 2), "lefttrigger+");
        EXPECT_FALSE(pad_binds_note_pad(&n64_pad_spec, p.c_str(), "abc", "Pad", 20));
    }
    EXPECT_TRUE(plat_is_directory(folder.c_str()));
    plat_file_info info{};
    plat_stat(huge.c_str(), true, &info);
    EXPECT_EQ(info.size, (4u << 20) + 2);
}

}  // namespace
