// The INI setter every binding module edits through, and the file helpers
// under it: what an edit changes, what it refuses, and what a failed write
// leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "binds_fixture.h"
#include "launcher/core/kui_ini.h"

namespace {

// Compared by address in the test below, so a row must use this constant and not a literal with
// the same text. It also differs from an empty string, which stands for a file that exists with
// nothing in it.
const char *const MISSING = "<missing>";

// One edit: the file before it, the arguments to the setter, and the exact bytes expected
// afterwards, so that a change to any other line shows as well.
struct set_case {
    const char *name;
    const char *before;  // MISSING: no file
    const char *section, *key, *value;
    const char *after;
};

// The setter works in the first section whose name matches in any case. A live key line is
// rewritten there, otherwise one commented by a single hash, otherwise a line is added after the
// section's last line that is not blank. For "[KeyMap]\nPause = P\n\n\n[Video]" the new line goes
// directly under Pause and both blank lines stay in front of [Video]. The written line uses the
// caller's spelling of the key and drops old indentation.
const set_case set_cases[] = {
    {"missing file", MISSING, "KeyMap", "Turbo", "Tab", "[KeyMap]\nTurbo = Tab\n"},
    {"empty file", "", "KeyMap", "Turbo", "Tab", "[KeyMap]\nTurbo = Tab\n"},
    {"header in lower case keeps its spelling", "[keymap]\nPause = P\n", "KeyMap", "Turbo", "Tab",
     "[keymap]\nPause = P\nTurbo = Tab\n"},
    {"commented line becomes the live one", "[KeyMap]\nPause = P\n#  Turbo = F1\nRewind = F8\n",
     "KeyMap", "Turbo", "Tab", "[KeyMap]\nPause = P\nTurbo = Tab\nRewind = F8\n"},
    {"live line wins over a commented one", "[KeyMap]\n# Turbo = F1\nTurbo=F2\n", "KeyMap",
     "Turbo", "Tab", "[KeyMap]\n# Turbo = F1\nTurbo = Tab\n"},
    {"two hashes are not a commented key", "[KeyMap]\n##Turbo = F1\n", "KeyMap", "Turbo", "Tab",
     "[KeyMap]\n##Turbo = F1\nTurbo = Tab\n"},
    {"a longer key is another key", "[KeyMap]\nTurboToggle = F9\n", "KeyMap", "Turbo", "Tab",
     "[KeyMap]\nTurboToggle = F9\nTurbo = Tab\n"},
    {"key case and blanks around it", "[KeyMap]\n  tURBO\t= F1\n", "KeyMap", "Turbo", "Tab",
     "[KeyMap]\nTurbo = Tab\n"},
    {"new line before the section's trailing blanks",
     "[KeyMap]\nPause = P\n\n\n[Video]\nScale = 2\n", "KeyMap", "Turbo", "Tab",
     "[KeyMap]\nPause = P\nTurbo = Tab\n\n\n[Video]\nScale = 2\n"},
    {"all-blank section: right after the header", "[KeyMap]\n \t\n\n[Video]\n", "KeyMap",
     "Turbo", "Tab", "[KeyMap]\nTurbo = Tab\n \t\n\n[Video]\n"},
    {"missing section appended after a blank line", "[Video]\nScale = 2\n", "KeyMap", "Turbo",
     "Tab", "[Video]\nScale = 2\n\n[KeyMap]\nTurbo = Tab\n"},
    {"no second blank line before an appended section", "[Video]\nScale = 2\n\n", "KeyMap",
     "Turbo", "Tab", "[Video]\nScale = 2\n\n[KeyMap]\nTurbo = Tab\n"},
    {"later section of the same name is not looked at",
     "[KeyMap]\nPause = P\n[Video]\n[KEYMAP]\nTurbo = F1\n", "KeyMap", "Turbo", "Tab",
     "[KeyMap]\nPause = P\nTurbo = Tab\n[Video]\n[KEYMAP]\nTurbo = F1\n"},
    {"CRLF file becomes an LF file", "; x\r\n[KeyMap]\r\nPause = P\r\n", "KeyMap", "Turbo", "Tab",
     "; x\n[KeyMap]\nPause = P\nTurbo = Tab\n"},
    {"last line without a line end", "[KeyMap]\nPause = P", "KeyMap", "Turbo", "Tab",
     "[KeyMap]\nPause = P\nTurbo = Tab\n"},
    {"header without a closing bracket", "[KeyMap\nPause = P\n", "KeyMap", "Turbo", "Tab",
     "[KeyMap\nPause = P\nTurbo = Tab\n"},
    {"indented header", "  [KeyMap]\nTurbo = F1\n", "KeyMap", "Turbo", "Tab",
     "  [KeyMap]\nTurbo = Tab\n"},
    {"values stored as given", "[KeyMap]\n", "KeyMap", "Turbo", "Ctrl+Shift+F5 # x",
     "[KeyMap]\nTurbo = Ctrl+Shift+F5 # x\n"},
    {"empty value", "", "Controller.abc", "Name", "", "[Controller.abc]\nName = \n"},
};

TEST(KuiIniSet, EditsOneLineAndKeepsTheRest) {
    for (const set_case &c : set_cases) {
        temp_dir dir;
        std::string path = dir / "config.ini";
        // For a MISSING row nothing is created, so the setter has to make the file itself.
        if (c.before != MISSING) put_file(path, c.before);
        char msg[256] = "";
        EXPECT_TRUE(kui_ini_set(path.c_str(), c.section, c.key, c.value, msg, sizeof msg))
            << c.name << ": " << msg;
        EXPECT_EQ(slurp(path), c.after) << c.name;
    }
}

TEST(KuiIniSet, RefusesWhatWouldNotReadBackAndLeavesTheFile) {
    const std::string long_value(767 - 8, 'v');  // "Turbo = " + 759 = 767
    const std::string long_section(94, 's');      // "[" + 94 + "]" = 96
    // Each row breaks one rule for text that must read back as one key in one section. A line
    // break would start a new line, and a leading # or [ would turn the key into a comment or a
    // header. The value is a std::string because one row is built at run time.
    struct refusal {
        const char *name, *section, *key;
        std::string value;
    } cases[] = {
        {"LF in the value", "KeyMap", "Turbo", "Tab\n[Evil]"},
        {"CR in the value", "KeyMap", "Turbo", "Tab\rx"},
        {"tab in the value", "KeyMap", "Turbo", "a\tb"},
        {"LF in the key", "KeyMap", "Tur\nbo", "Tab"},
        {"LF in the section", "Key\nMap", "Turbo", "Tab"},
        {"bracket in the section", "Key]Map", "Turbo", "Tab"},
        {"line over 767 characters", "KeyMap", "Turbo", long_value + "v"},
        {"header over 95 characters", long_section.c_str(), "Turbo", "Tab"},
        {"empty key", "KeyMap", "", "Tab"},
        {"empty section", "", "Turbo", "Tab"},
        {"equals sign in the key", "KeyMap", "Tur=bo", "Tab"},
        {"key that is a comment", "KeyMap", "#Turbo", "Tab"},
        {"key that is a header", "KeyMap", "[Turbo", "Tab"},
        {"key with a leading blank", "KeyMap", " Turbo", "Tab"},
    };
    for (const refusal &c : cases) {
        temp_dir dir;
        std::string path = dir / "config.ini";
        // The CRLF ends are deliberate bait: a successful edit turns them into LF, so even a
        // rewrite that changed no value would show here.
        put_file(path, "[KeyMap]\r\nTurbo = F1\r\n");
        char msg[256] = "";
        EXPECT_FALSE(kui_ini_set(path.c_str(), c.section, c.key, c.value.c_str(), msg, sizeof msg))
            << c.name;
        EXPECT_NE(msg[0], 0) << c.name;
        EXPECT_EQ(slurp(path), "[KeyMap]\r\nTurbo = F1\r\n") << c.name;
    }
    temp_dir dir;
    std::string path = dir / "config.ini";
    // The limit itself is allowed: 8 characters of "Turbo = " and 759 of value make exactly 767.
    // The message buffer is optional and is left out here.
    EXPECT_TRUE(kui_ini_set(path.c_str(), "KeyMap", "Turbo", long_value.c_str()));
    EXPECT_EQ(slurp(path), "[KeyMap]\nTurbo = " + long_value + "\n");
}

TEST(KuiIniSet, SeveralKeysInOneWriteMatchOneAfterTheOther) {
    temp_dir dir;
    std::string one = dir / "one.ini", many = dir / "many.ini";
    const char *text = "[zapper]\nmouse = false\n\n[camera]\nlook_up = Up\n\n# end\n";
    put_file(one, text);
    put_file(many, text);
    // The keys mix one that exists with two that do not. look_up is changed where it stands, while
    // look_down and reset are added in array order.
    kui_ini_pair pairs[] = {{"look_down", "Down"}, {"look_up", "W"}, {"reset", "Keypad 5"}};
    for (const kui_ini_pair &p : pairs) ASSERT_TRUE(kui_ini_set(one.c_str(), "camera", p.key, p.value));
    ASSERT_TRUE(kui_ini_set_many(many.c_str(), "camera", pairs, 3));
    EXPECT_EQ(slurp(many), slurp(one));
    // The comment at the end belongs to the section: new keys go after it.
    EXPECT_EQ(slurp(many),
              "[zapper]\nmouse = false\n\n[camera]\nlook_up = W\n\n# end\nlook_down = Down\n"
              "reset = Keypad 5\n");
}

// A file that cannot be read is never replaced: whatever it holds would be
// lost unseen.
TEST(KuiIniSet, UnreadableTargetsAreLeftAlone) {
    temp_dir dir;
    std::string folder = dir / "folder.ini";
    mkdir(folder.c_str(), 0755);
    EXPECT_FALSE(kui_ini_set(folder.c_str(), "KeyMap", "Turbo", "Tab"));
    // The folder must still be a folder: a setter that moved a new file over the name could have
    // replaced it.
    EXPECT_TRUE(plat_is_directory(folder.c_str()));

    std::string huge = dir / "huge.ini";
    put_huge_file(huge);
    EXPECT_FALSE(kui_ini_set(huge.c_str(), "KeyMap", "Turbo", "Tab"));
    plat_file_info info{};
    ASSERT_EQ(plat_stat(huge.c_str(), true, &info), 0);
    // The size is compared instead of the contents: 4 MiB plus 2 bytes, just as it was before the
    // refused edit.
    EXPECT_EQ(info.size, (4u << 20) + 2);

    // A pipe is refused before it is opened (opening one could block).
    std::string fifo = dir / "fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(kui_ini_set(fifo.c_str(), "KeyMap", "Turbo", "Tab"));

    // The path goes through huge.ini, a regular file, as if it were a folder. That is an error
    // other than a file that is simply absent, so it must not be treated as a new file.
    std::string nested = dir / "folder.ini/../huge.ini/config.ini";
    EXPECT_FALSE(kui_ini_set(nested.c_str(), "KeyMap", "Turbo", "Tab"));

    // Root can read a file whatever its permission bits say, so the case proves nothing there and
    // is left out.
    if (geteuid() != 0) {
        std::string locked = dir / "locked.ini";
        put_file(locked, "[KeyMap]\nTurbo = F1\n");
        // Write permission without read permission: the setter could replace the contents but
        // cannot see them first. The mode is put back below so that the test can read the file.
        chmod(locked.c_str(), 0200);
        EXPECT_FALSE(kui_ini_set(locked.c_str(), "KeyMap", "Turbo", "Tab"));
        chmod(locked.c_str(), 0600);
        EXPECT_EQ(slurp(locked), "[KeyMap]\nTurbo = F1\n");
    }
}

TEST(KuiIniSet, FailedWritesKeepTheOldBytes) {
    temp_dir dir;
    std::string path = dir / "config.ini";
    const std::string old = "[KeyMap]\nTurbo = F1\nRewind = F8\n";
    put_file(path, old);
    {
        full_disk full;
        EXPECT_FALSE(kui_ini_set(path.c_str(), "KeyMap", "Turbo", "Tab"));
    }
    EXPECT_EQ(slurp(path), old);
    std::vector<std::string> names;
    plat_list_dir(dir.path.c_str(), names);
    // The one name is config.ini. Counting the entries finds a leftover temporary without the test
    // having to know how it would be named.
    EXPECT_EQ(names.size(), 1u) << "a failed temporary was left behind";

    take_temporaries(path);
    EXPECT_FALSE(kui_ini_set(path.c_str(), "KeyMap", "Turbo", "Tab"));
    EXPECT_EQ(slurp(path), old);

    if (geteuid() != 0) {
        temp_dir ro;
        std::string p = ro / "config.ini";
        put_file(p, old);
        // The file itself can still be written, but no new entry can be made beside it. The edit
        // has to fail and not fall back to writing in place, where a break halfway would lose the
        // old bytes.
        chmod(ro.path.c_str(), 0555);
        EXPECT_FALSE(kui_ini_set(p.c_str(), "KeyMap", "Turbo", "Tab"));
        // Write permission on the folder is needed again before its contents can be removed.
        chmod(ro.path.c_str(), 0755);
        EXPECT_EQ(slurp(p), old);
    }
}

TEST(KuiIniSet, ALinkStaysALink) {
    temp_dir dir;
    std::string target = dir / "real.ini", link = dir / "config.ini";
    put_file(target, "[KeyMap]\n");
    ASSERT_EQ(symlink("real.ini", link.c_str()), 0);
    ASSERT_TRUE(kui_ini_set(link.c_str(), "KeyMap", "Turbo", "Tab"));
    plat_file_info info{};
    // With false the link itself is examined, not its target. The edit must reach real.ini through
    // the link, so a setter that renamed its new file over config.ini would fail here.
    ASSERT_EQ(plat_stat(link.c_str(), false, &info), 0);
    EXPECT_EQ(info.kind, PLAT_KIND_LINK);
    EXPECT_EQ(slurp(target), "[KeyMap]\nTurbo = Tab\n");

    // A link that leads nowhere, or back to itself, is refused with the
    // reason and stays the link it was: a write would only replace it.
    const struct {
        // said is a fragment that the message must contain, so the two kinds of broken link have
        // to be told apart.
        const char *name, *to, *said;
    } refused[] = {{"dangling.ini", "missing/real.ini", "leads to no file"},
                   {"loop.ini", "loop.ini", "symbolic link"}};
    for (const auto &r : refused) {
        std::string at = dir / r.name;
        ASSERT_EQ(symlink(r.to, at.c_str()), 0);
        char msg[600] = "";
        EXPECT_FALSE(kui_ini_set(at.c_str(), "KeyMap", "Turbo", "Tab", msg, sizeof msg)) << r.name;
        EXPECT_NE(std::string(msg).find(r.said), std::string::npos) << msg;
        ASSERT_EQ(plat_stat(at.c_str(), false, &info), 0);
        EXPECT_EQ(info.kind, PLAT_KIND_LINK) << r.name;
    }
}

// A file the player made read-only is the player's word that it is not to
// be written: refused with the reason, the file as it was (also as root,
// whom the system would let write it), and through a link the same.
TEST(KuiIniSet, AReadOnlyFileIsLeftAsItWas) {
    temp_dir dir;
    const std::string path = dir / "config.ini", link = dir / "linked.ini";
    put_file(path, "[KeyMap]\n");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(symlink("config.ini", link.c_str()), 0);
    // The message names the path the caller gave, so the second pass expects the link's name
    // although the read-only file is its target.
    for (const std::string &at : {path, link}) {
        char msg[600] = "";
        EXPECT_FALSE(kui_ini_set(at.c_str(), "KeyMap", "Turbo", "Tab", msg, sizeof msg)) << at;
        EXPECT_EQ(std::string(msg), at + " is read-only: left unchanged");
        EXPECT_EQ(slurp(path), "[KeyMap]\n");
    }
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits, which shows that the setter did
    // not change the mode to get its write through.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST(KuiIniGet, ReadsWhatTheSetterWrote) {
    const char *text =
        "; top\n[Controller.ABC]\n  Name = Pad One  \r\n# Deadzone = 5\nDeadzone=\n"
        "[Other]\nName = no\n[controller.abc]\nNameCustom = 1\n";
    char out[64];
    // Section and key match in any case, and the blanks and the CR after the value are removed
    // while the blank inside it stays.
    EXPECT_EQ(kui_ini_get_text(text, "Controller.abc", "name", out, sizeof out), 1);
    EXPECT_STREQ(out, "Pad One");
    // A key with an empty value gives 0 and an empty string, and the commented line above it does
    // not count as a value.
    EXPECT_EQ(kui_ini_get_text(text, "Controller.abc", "Deadzone", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    // NameCustom stands only in the second section of that name. The reader goes on into later
    // sections with the same name, while the setter edits just the first.
    EXPECT_EQ(kui_ini_get_text(text, "Controller.abc", "NameCustom", out, sizeof out), 1);
    EXPECT_STREQ(out, "1");
    EXPECT_EQ(kui_ini_get_text(text, "Controller.abc", "Missing", out, sizeof out), 0);
    // Four bytes hold three characters and the terminator. A value that does not fit is cut, and
    // the call still returns 1.
    EXPECT_EQ(kui_ini_get_text(text, "Controller.abc", "name", out, 4), 1);
    EXPECT_STREQ(out, "Pad");
}

TEST(KuiFileHelpers, TrimNamesLinesAndWholeFiles) {
    // The text is an array and not a pointer to a literal because trimming takes a writable
    // buffer.
    char text[] = " \t ab c \t\r";
    EXPECT_STREQ(kui_ini_trim(text), "ab c");
    char crlf[] = "x\r\n";  // only blanks, tabs and CRs at the end go
    EXPECT_STREQ(kui_ini_trim(crlf), "x\r\n");

    // The number is the length of the first name, which therefore needs no terminator there: 6
    // characters of "KeyMapX" match, but 5 of "KeyMap" stop short of the whole name.
    EXPECT_EQ(kui_ini_name_equals("KEYmap", 6, "keymap"), 1);
    EXPECT_EQ(kui_ini_name_equals("KeyMapX", 6, "keymap"), 1);
    EXPECT_EQ(kui_ini_name_equals("KeyMap", 5, "keymap"), 0);

    // Lines over a reader's limit are left out whole, never read as two.
    std::string text2 = std::string(255, 'a') + "\r\n" + std::string(256, 'b') + "\nc\n\nd";
    std::vector<std::string_view> lines;
    kui_text_lines(text2, 255, lines);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size(), 256u);  // 255 characters and the CR
    EXPECT_EQ(lines[1], "c");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "d");

    temp_dir dir;
    std::string path = dir / "f.ini";
    // The length is given because a string built from the bare literal would end at its zero byte.
    put_file(path, std::string("a\0b\n", 4));
    size_t len = 0;
    char *buf = kui_read_whole_file(path.c_str(), &len);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(len, 4u);
    // A terminator follows the data and is not counted in len, so text functions can use the
    // buffer, but a file with zero bytes must be handled by length.
    EXPECT_EQ(buf[4], 0);
    EXPECT_EQ(memcmp(buf, "a\0b\n", 4), 0);
    // The caller owns the buffer and releases it with free. When reading fails, as in the two
    // checks below, the result is null and there is nothing to release.
    free(buf);
    EXPECT_EQ(kui_read_whole_file((dir / "none").c_str(), &len), nullptr);
    EXPECT_EQ(kui_read_whole_file(dir.path.c_str(), &len), nullptr);
}

}  // namespace
