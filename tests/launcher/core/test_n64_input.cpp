// The N64 family's input.cfg: its strict line reader, the file as written,
// unbound records, and the input labels.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "binds_fixture.h"
#include "launcher/core/n64_input.h"

namespace {

// The keys of a fresh file, below its header.
const char fresh_input_records[] =
    "kb.A.0=key:27\nkb.A.1=none\n"
    "kb.B.0=key:29\nkb.B.1=none\n"
    "kb.Z.0=key:225\nkb.Z.1=key:44\n"
    "kb.START.0=key:40\nkb.START.1=key:88\n"
    "kb.DPAD_UP.0=key:82\nkb.DPAD_UP.1=none\n"
    "kb.DPAD_DOWN.0=key:81\nkb.DPAD_DOWN.1=none\n"
    "kb.DPAD_LEFT.0=key:80\nkb.DPAD_LEFT.1=none\n"
    "kb.DPAD_RIGHT.0=key:79\nkb.DPAD_RIGHT.1=none\n"
    "kb.L.0=key:20\nkb.L.1=none\n"
    "kb.R.0=key:8\nkb.R.1=none\n"
    "kb.C_UP.0=key:12\nkb.C_UP.1=none\n"
    "kb.C_DOWN.0=key:14\nkb.C_DOWN.1=none\n"
    "kb.C_LEFT.0=key:13\nkb.C_LEFT.1=none\n"
    "kb.C_RIGHT.0=key:15\nkb.C_RIGHT.1=none\n"
    "kb.STICK_UP.0=key:26\nkb.STICK_UP.1=none\n"
    "kb.STICK_DOWN.0=key:22\nkb.STICK_DOWN.1=none\n"
    "kb.STICK_LEFT.0=key:4\nkb.STICK_LEFT.1=none\n"
    "kb.STICK_RIGHT.0=key:7\nkb.STICK_RIGHT.1=none\n"
    "pad.A.0=button:0\npad.A.1=none\n"
    "pad.B.0=button:1\npad.B.1=none\n"
    "pad.Z.0=axis+:4\npad.Z.1=axis+:5\n"
    "pad.START.0=button:6\npad.START.1=none\n"
    "pad.DPAD_UP.0=button:11\npad.DPAD_UP.1=none\n"
    "pad.DPAD_DOWN.0=button:12\npad.DPAD_DOWN.1=none\n"
    "pad.DPAD_LEFT.0=button:13\npad.DPAD_LEFT.1=none\n"
    "pad.DPAD_RIGHT.0=button:14\npad.DPAD_RIGHT.1=none\n"
    "pad.L.0=button:9\npad.L.1=none\n"
    "pad.R.0=button:10\npad.R.1=none\n"
    "pad.C_UP.0=axis-:3\npad.C_UP.1=none\n"
    "pad.C_DOWN.0=axis+:3\npad.C_DOWN.1=none\n"
    "pad.C_LEFT.0=axis-:2\npad.C_LEFT.1=none\n"
    "pad.C_RIGHT.0=axis+:2\npad.C_RIGHT.1=none\n"
    "pad.STICK_UP.0=axis-:1\npad.STICK_UP.1=none\n"
    "pad.STICK_DOWN.0=axis+:1\npad.STICK_DOWN.1=none\n"
    "pad.STICK_LEFT.0=axis-:0\npad.STICK_LEFT.1=none\n"
    "pad.STICK_RIGHT.0=axis+:0\npad.STICK_RIGHT.1=none\n";

std::string fresh_input_cfg() { return std::string(n64_input_file_header) + fresh_input_records; }

constexpr int A = 0, Z = 2;

n64_input_record rec(const n64_input_state &s, int dev, int input, int slot) {
    return s.rec[dev][input][slot];
}

TEST(N64Input, AFreshFileIsWrittenByTheFirstEdit) {
    temp_dir dir;
    std::string path = dir / "input.cfg";
    ASSERT_TRUE(n64_input_load(path.c_str()));
    EXPECT_FALSE(plat_file_exists(path.c_str()));
    ASSERT_TRUE(n64_input_set(path.c_str(), 0, A, 0, 1, 27));
    EXPECT_EQ(slurp(path), fresh_input_cfg());
}

TEST(N64Input, ReaderRules) {
    struct line_case {
        const char *line;
        int dev, input, slot, type, value;
    } cases[] = {
        {"kb.A.0=key:5", 0, A, 0, 1, 5},
        {"kb.A.0=key:5\r", 0, A, 0, 1, 5},
        {"kb.A.2=key:5", 0, A, 0, 1, 27},
        {"kb.A.-1=key:5", 0, A, 0, 1, 27},
        {"kb.A.0 =key:5", 0, A, 0, 1, 27},
        {"kb.a.0=key:5", 0, A, 0, 1, 27},
        {" kb.A.0=key:5", 0, A, 0, 1, 27},
        {"#kb.A.0=key:5", 0, A, 0, 1, 27},
        {"kb.A=key:5", 0, A, 0, 1, 27},
        {"kb.A.0=key:", 0, A, 0, 1, 27},
        {"kb.A.0=key:5x", 0, A, 0, 1, 27},
        {"pad.A.0=KEY:5", 1, A, 0, 2, 0},
        {"pad.A.0=axis:5", 1, A, 0, 2, 0},
        {"pad.A.0=joyaxis-:7", 1, A, 0, 7, 7},
        {"pad.A.0=none", 1, A, 0, 0, -1},
        {"kb.Z.0=key:30", 0, Z, 1, 0, -1},  // a slot 0 line drops the default Space
        {"kb.Z.1=key:31", 0, Z, 0, 1, 225},
        {"kb.START.1=none", 0, 3, 1, 0, -1},
    };
    for (const line_case &c : cases) {
        n64_input_state s;
        n64_input_defaults(&s);
        n64_input_parse(&s, std::string(c.line) + "\n");
        n64_input_record r = rec(s, c.dev, c.input, c.slot);
        EXPECT_EQ(r.type, c.type) << c.line;
        EXPECT_EQ(r.value, c.value) << c.line;
    }
    n64_input_state s;
    n64_input_defaults(&s);
    n64_input_parse(&s, "kb.Z.0=key:30\nkb.Z.1=key:31\n");
    EXPECT_EQ(rec(s, 0, Z, 1).value, 31);
}

TEST(N64Input, UnboundRecordsStayUnbound) {
    temp_dir dir;
    std::string path = dir / "input.cfg";
    n64_input_load(path.c_str());
    ASSERT_TRUE(n64_input_set(path.c_str(), 0, A, 0, 0, -1));
    ASSERT_TRUE(n64_input_set(path.c_str(), 1, Z, 1, 9, 3));  // no such type: written as none
    std::string file = slurp(path);
    EXPECT_NE(file.find("\nkb.A.0=none\n"), std::string::npos);
    EXPECT_NE(file.find("\npad.Z.1=none\n"), std::string::npos);
    n64_input_load(path.c_str());
    int32_t type = -9, value = -9;
    n64_input_get(path.c_str(), 0, A, 0, &type, &value);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(value, -1);
    n64_input_get(path.c_str(), 1, Z, 1, &type, &value);
    EXPECT_EQ(type, 0);
    n64_input_get(path.c_str(), 2, Z, 1, &type, &value);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(value, -1);
    ASSERT_TRUE(n64_input_reset_device(path.c_str(), 0));
    n64_input_get(path.c_str(), 0, A, 0, &type, &value);
    EXPECT_EQ(value, 27);
}

TEST(N64Input, Labels) {
    struct label_case {
        int type, value;
        const char *label;
    } cases[] = {
        {1, 27, "X"},          {1, 0, "Key 0"},        {1, 600, "Key 600"},     {2, 0, "A"},
        {2, 14, "D-Pad Right"}, {2, 20, "Button"},     {2, -1, "Button"},       {3, 4, "LT"},
        {3, 0, "L-Stick Right"}, {3, 6, "Axis+"},      {4, 5, "RT"},            {4, 1, "L-Stick Up"},
        {5, 3, "Btn 3"},       {6, 2, "Axis 2+"},      {7, 2, "Axis 2-"},       {0, 0, "\u2014"},
        {8, 0, "\u2014"},
    };
    for (const label_case &c : cases) {
        char out[32];
        n64_input_label(c.type, c.value, out, sizeof out);
        EXPECT_STREQ(out, c.label) << c.type << " " << c.value;
    }
    char path[64];
    n64_pad_map_file("dir/sub/input.cfg", path, sizeof path);
    EXPECT_STREQ(path, "dir/sub/input.ini");
    n64_pad_map_file("C:\\games\\n64/x\\input.cfg", path, sizeof path);
    EXPECT_STREQ(path, "C:\\games\\n64/x\\input.ini");
    n64_pad_map_file(nullptr, path, sizeof path);
    EXPECT_STREQ(path, "input.ini");
}

TEST(N64Input, FailedEditsAndUnreadableFiles) {
    temp_dir dir;
    std::string path = dir / "input.cfg";
    n64_input_load(path.c_str());
    ASSERT_TRUE(n64_input_set(path.c_str(), 0, A, 0, 1, 27));
    {
        full_disk full;
        EXPECT_FALSE(n64_input_set(path.c_str(), 0, A, 0, 1, 5));
    }
    EXPECT_EQ(slurp(path), fresh_input_cfg());
    int32_t type = 0, value = 0;
    n64_input_get(path.c_str(), 0, A, 0, &type, &value);
    EXPECT_EQ(value, 27);

    std::string folder = dir / "folder";
    mkdir(folder.c_str(), 0755);
    EXPECT_FALSE(n64_input_load(folder.c_str()));
    EXPECT_FALSE(n64_input_set(folder.c_str(), 0, A, 0, 1, 5));
    EXPECT_TRUE(plat_is_directory(folder.c_str()));
}

}  // namespace
