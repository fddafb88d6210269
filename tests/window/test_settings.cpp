// config.ini: the reader's section, key, clamp and error rules, the written
// layout, round trips, failed writes and the game's binding profile.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>

#include "support/scratch.h"
#include "window/settings.h"

namespace {

// Holds what one run of the reader leaves behind, so a test row can compare the record, the exact
// messages and the hook calls from the same parse.
struct read_outcome {
    cyc_settings_record r;
    std::string errors;
    std::string game_keys;  // "key=value;" per [Game] key handed to the hook
};

// The user pointer must be the std::string that read_text puts first in its hooks. Calls are
// appended rather than stored by key, so a key passed twice or in the wrong order changes the
// string a test compares.
void remember_key(void *user, const char *key, const char *value) {
    *(std::string *)user += std::string(key) + "=" + value + ";";
}

// Parses a text from memory with the stream reader and collects its messages in a second memory
// stream. "cfg" is the name given for the input, which is why the expected messages start with
// "cfg:" and a line number counted from 1.
read_outcome read_text(const std::string &text) {
    read_outcome o;
    // The reader changes just the settings the text names, so the record must hold the defaults
    // first. Rows that expect an ignored line rely on this, for example window_scale still being
    // 3.
    cyc_settings_defaults(&o.r);
    // The length comes from the string and not from strlen, so text after a NUL byte still reaches
    // the reader. The cast only drops const, as mode "r" does not write to the buffer.
    FILE *in = fmemopen((void *)text.data(), text.size(), "r");
    char *err = nullptr;
    size_t err_size = 0;
    // The library allocates the buffer behind err and brings the pointer and size up to date on a
    // flush or close. That is why errors is closed before err is copied, and why err is freed
    // here.
    FILE *errors = open_memstream(&err, &err_size);
    // The members are the user pointer, the callback for a [Game] key that was read, and the
    // callback that writes further [Game] lines. Reading has no use for the last one.
    cyc_settings_hooks hooks = {&o.game_keys, remember_key, nullptr};
    cyc_settings_read_stream(&o.r, in, "cfg", errors, &hooks);
    fclose(in);
    fclose(errors);
    o.errors = err ? err : "";
    free(err);
    return o;
}

// Runs a table of small files through read_text. Messages are compared as whole strings, so their
// wording, line numbers, order and number are all fixed by this test, and a row with "" also
// proves that nothing was reported.
TEST(WindowSettings, ReaderRules) {
    struct row {
        // A plain C string ends at its first NUL, so texts with NUL bytes cannot be rows here and
        // have a table of std::string in NulBytesAreNeverCutAway.
        const char *text;
        // The rows pass lambdas taking auto &, which deduces a const record here, so a check
        // cannot change what it looks at.
        std::function<bool(const cyc_settings_record &)> check;
        const char *error;  // expected error output ("" none)
    };
    // Numbers out of range move to the nearer end: WindowScale 12 becomes 8. Switches differ, as
    // VSync = -1 gives 1. An unreadable value leaves what was there before, so 5 followed by 3x
    // stays 5 even though the message speaks of the default. [display] matches in any case and
    // "[DISPLAY" works without its bracket, but [keyboard.Player1] and [Keyboard.player1] are
    // ignored silently, leaving button 0 on Z. An empty AutoSwap takes back an earlier "on" and
    // gives -1.
    const row rows[] = {
        {"[Display]\nWindowScale = 0\n", [](auto &r) { return r.window_scale == 1; },
         "cfg:2: WindowScale = 0 is out of range 1 to 8 (1 used)\n"},
        {"[Display]\nWindowScale = 12\n", [](auto &r) { return r.window_scale == 8; },
         "cfg:2: WindowScale = 12 is out of range 1 to 8 (8 used)\n"},
        {"[Display]\nWindowScale = 9999999\n", [](auto &r) { return r.window_scale == 8; },
         "cfg:2: WindowScale = 9999999 is out of range 1 to 8 (8 used)\n"},
        {"[Display]\nWindowScale = 5\nWindowScale = 3x\n", [](auto &r) { return r.window_scale == 5; },
         "cfg:3: cannot read WindowScale = 3x (kept the default)\n"},
        {"[display]\n  windowscale=2  \n", [](auto &r) { return r.window_scale == 2; }, ""},
        {"[DISPLAY\nFullscreen = -4\nVSync = 7\n", [](auto &r) { return r.fullscreen == 0 && r.vsync == 1; },
         "cfg:2: Fullscreen = -4 is out of range 0 to 2 (0 used)\ncfg:3: VSync = 7 is out of range 0 to 1 (1 used)\n"},
        // A switch other than 0 or 1 still reads as on, and is reported.
        {"[Display]\nVSync = -1\nIntegerScale = 1\n", [](auto &r) { return r.vsync == 1 && r.integer_scale == 1; },
         "cfg:2: VSync = -1 is out of range 0 to 1 (1 used)\n"},
        {"[Audio]\nEnabled = 2\n[Launcher]\nSkipLauncher = -7\n",
         [](auto &r) { return r.audio_enabled == 1 && r.skip_launcher == 1; },
         "cfg:2: Enabled = 2 is out of range 0 to 1 (1 used)\ncfg:4: SkipLauncher = -7 is out of range 0 to 1 (1 used)\n"},
        {"[keyboard.Player1]\na = Q\n", [](auto &r) { return r.bindings.buttons[0][0].key == SDL_SCANCODE_Z; }, ""},
        {"[Keyboard.player1]\na = Q\n", [](auto &r) { return r.bindings.buttons[0][0].key == SDL_SCANCODE_Z; }, ""},
        {"[Keyboard.Player3]\na = Q\n", [](auto &r) { return r.bindings.buttons[0][0].key == SDL_SCANCODE_Z; }, ""},
        {"[Keyboard.SHORTCUTS]\nMenu = Q\n",
         [](auto &r) { return r.bindings.shortcuts[CYC_SHORTCUT_MENU].key == SDL_SCANCODE_Q; }, ""},
        {"[Gamepad.Player2]\nl = lefttrigger+\nstart = nonsense\n",
         [](auto &r) { return r.bindings.game_buttons[1][0].pad == 109 && r.bindings.buttons[1][3].pad == 7; },
         "cfg:3: cannot read start = nonsense (kept the default)\n"},
        {"[Rewind]\nDepth = 2\nInterval = 0\n", [](auto &r) { return r.rewind_depth == 4 && r.rewind_interval == 1; },
         "cfg:2: Depth = 2 is out of range 4 to 240 (4 used)\ncfg:3: Interval = 0 is out of range 1 to 60 (1 used)\n"},
        {"[Rewind]\nDepth = 999\nInterval = 61\n",
         [](auto &r) { return r.rewind_depth == 240 && r.rewind_interval == 60; },
         "cfg:2: Depth = 999 is out of range 4 to 240 (240 used)\n"
         "cfg:3: Interval = 61 is out of range 1 to 60 (60 used)\n"},
        {"[FDS]\nAutoSwap = on\nAutoSwap =\nFastLoad = OFF\n",
         [](auto &r) { return r.fds_assist[0] == -1 && r.fds_assist[1] == 0; }, ""},
        {"[FDS]\nAutoSwap = 1\nAutoSwap = yes\n", [](auto &r) { return r.fds_assist[0] == 1; },
         "cfg:3: cannot read AutoSwap = yes (kept the default)\n"},
        {"[Zapper]\nMouse = off\nCrosshair = maybe\n",
         [](auto &r) { return r.zapper_mouse == 0 && r.zapper_crosshair == 1 && r.zapper_keys_seen == 1; },
         "cfg:3: cannot read Crosshair = maybe (kept the default)\n"},
        {"[Zapper]\nOther = maybe\n", [](auto &r) { return r.zapper_keys_seen == 0; },
         "cfg:2: cannot read Other = maybe (kept the default)\n"},
        {"[Audio]\nVolume = -5\n# Volume = 50\n; Volume = 50\nEnabled = 0\n",
         [](auto &r) { return r.volume == 0 && r.audio_enabled == 0; },
         "cfg:2: Volume = -5 is out of range 0 to 100 (0 used)\n"},
        {"[Input]\nPlayer1Source = 9\nPlayer2deadzone = 150\nPlayer2DEVICE = 0300abcd\nplayer1Source = 0\n",
         [](auto &r) {
             // The last line of this text begins with a lower-case player1 and is skipped without
             // a message, so source[0] stays at the 2 that 9 was clamped to instead of becoming 0.
             // After the Player2 prefix, the rest of the name matches in any case.
             return r.bindings.source[0] == 2 && r.bindings.deadzone[1] == 100 &&
                    !strcmp(r.bindings.device[1], "0300abcd");
         },
         "cfg:2: Player1Source = 9 is out of range 0 to 2 (2 used)\n"
         "cfg:3: Player2deadzone = 150 is out of range 0 to 100 (100 used)\n"},
        {"[Netplay]\nPlayerName = Ann # the host\n", [](auto &r) { return !strcmp(r.player_name, "Ann # the host"); },
         ""},
        {"[Netplay]\nPlayerName = A\tB\n", [](auto &r) { return r.player_name[0] == 0; },
         "cfg:2: cannot read PlayerName = A\tB (kept the default)\n"},
        {"[Mystery]\nWindowScale = 1\n[Audio]\nno equals sign\n", [](auto &r) { return r.window_scale == 3; }, ""},
        {"[Launcher]\nSkipLauncher = -2\n[Game]\nViewMode = 9\n",
         [](auto &r) { return r.skip_launcher == 1 && r.view_mode == 2; },
         "cfg:2: SkipLauncher = -2 is out of range 0 to 1 (1 used)\ncfg:4: ViewMode = 9 is out of range 0 to 2 (2 used)\n"},
    };
    // Each row starts from a fresh record in read_text, so rows may be added or reordered freely.
    for (const row &c : rows) {
        SCOPED_TRACE(c.text);
        read_outcome o = read_text(c.text);
        // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the trace
        // above names the text that failed.
        EXPECT_TRUE(c.check(o.r));
        EXPECT_EQ(o.errors, c.error);
    }
}

// ViewMode is a setting of the reader's own and is kept from the hook in either spelling, the
// later line winning with 2. The other key arrives with its case and inner blanks intact and only
// the blanks around the name and the value removed.
TEST(WindowSettings, GameKeysReachTheHookExactly) {
    read_outcome o = read_text("[Game]\nViewMode = 1\n  Wide Mode  =  On Please \nviewmode = 2\n");
    EXPECT_EQ(o.game_keys, "Wide Mode=On Please;");
    EXPECT_EQ(o.r.view_mode, 2);
}

TEST(WindowSettings, LongLinesAreReadWhole) {
    // Read in pieces, the rest of this line would be a line of its own
    // setting WindowScale. A text longer than its setting holds is cut.
    std::string text = "[Display]\nWindowScale = 4\nHdPackDir = " + std::string(1011, 'x') + "WindowScale = 7\n";
    // "HdPackDir = " is 12 bytes and the x run 1011, together 1023. A reader taking lines through
    // a 1024-byte fgets buffer would therefore start its second piece exactly at "WindowScale = 7"
    // and set the scale to 7.
    read_outcome o = read_text(text);
    EXPECT_EQ(o.r.window_scale, 4);
    // The value is cut to the size of the field less its terminator, and the check of o.errors
    // below shows that the cut is not reported. The length follows sizeof, so the field may be
    // resized, but beyond 1012 bytes the x run would no longer fill it.
    EXPECT_EQ(std::string(o.r.hd_pack_dir), std::string(sizeof o.r.hd_pack_dir - 1, 'x'));
    EXPECT_EQ(o.errors, "");

    // The game's key gets its whole value; a value that is no number is
    // reported by its start and its size.
    o = read_text("[Game]\nModText = " + std::string(1500, 'y') + "\n[Audio]\nVolume = " + std::string(2000, '7') +
                  "\n");
    EXPECT_EQ(o.game_keys, "ModText=" + std::string(1500, 'y') + ";");
    // 100 is both the default volume and the upper limit, so this line alone cannot tell a kept
    // default from a clamp. The message checked next does: it says the value could not be read.
    EXPECT_EQ(o.r.volume, 100);
    // Only the first 1023 bytes of the value are quoted, followed by its full length, so a huge
    // value cannot flood the error output.
    EXPECT_EQ(o.errors, "cfg:4: cannot read Volume = " + std::string(1023, '7') + "... (2000 bytes; kept the default)\n");
}

// No setting holds a NUL byte: a value with one is reported, not read as
// the text before it, and no game key or section is named by the text
// before it.
TEST(WindowSettings, NulBytesAreNeverCutAway) {
    using namespace std::string_literals;
    // The s suffix builds each std::string with its full length; without it the text would end at
    // the first NUL. The escape \0 takes up to three octal digits, so the character after it in a
    // new row must not be a digit from 0 to 7.
    const struct {
        std::string text;
        std::function<bool(const cyc_settings_record &)> check;
        std::string error;
    } rows[] = {
        {"[Netplay]\nPlayerName = Ann\0Bob\n"s, [](auto &r) { return r.player_name[0] == 0; },
         "cfg:2: cannot read PlayerName = Ann\\0Bob (kept the default)\n"},
        {"[Display]\nWindowScale = 2\0 junk\n"s, [](auto &r) { return r.window_scale == 3; },
         "cfg:2: cannot read WindowScale = 2\\0 junk (kept the default)\n"},
        {"[Display]\nWindowScale\0x = 2\n"s, [](auto &r) { return r.window_scale == 3; }, ""},
        {"[Display\0x]\nWindowScale = 2\n"s, [](auto &r) { return r.window_scale == 3; }, ""},
        {"[Display] ; a\0b\nWindowScale = 2\n"s, [](auto &r) { return r.window_scale == 2; }, ""},
        {"[Game]\nMode = a\0b\nViewMode = 1\n"s, [](auto &r) { return r.view_mode == 1; }, ""},
    };
    // The outcome depends on where the NUL stands. In the value of a known setting it is reported,
    // shown as \0; in a key or section name the name simply matches nothing; behind a closed
    // section header it does no harm.
    for (const auto &c : rows) {
        SCOPED_TRACE(c.text);
        read_outcome o = read_text(c.text);
        EXPECT_TRUE(c.check(o.r));
        EXPECT_EQ(o.errors, c.error);
        // Matters most for the [Game] row: "Mode = a\0b" must not reach the hook as "a". It is
        // dropped without a message, and the ViewMode line after it is still read.
        EXPECT_EQ(o.game_keys, "");
    }
}

TEST(WindowSettings, MissingFileLeavesTheRecord) {
    temp_dir dir;
    cyc_settings_record r;
    cyc_settings_defaults(&r);
    // A value other than the default of 100, so a reader that reset the record before failing
    // would be noticed.
    r.volume = 42;
    EXPECT_FALSE(cyc_settings_read(&r, (dir / "absent.ini").c_str(), nullptr, nullptr));
    // A folder given as the file has to fail like an absent file, with the record untouched.
    EXPECT_FALSE(cyc_settings_read(&r, dir.path.c_str(), nullptr, nullptr));
    EXPECT_EQ(r.volume, 42);
}

TEST(WindowSettings, DefaultsAreWrittenInTheFixedLayout) {
    temp_dir dir;
    cyc_settings_record r;
    cyc_settings_defaults(&r);
    std::string path = dir / "config.ini";
    // Without hooks the [Game] section holds only the program's own keys, so the result can be
    // compared with a fixed file.
    ASSERT_TRUE(cyc_settings_write(&r, path.c_str(), nullptr));
    // The golden file holds what follows the header comments.
    EXPECT_EQ(slurp(path), cyc_settings_file_header + slurp(GOLDEN_CONFIG));
    // The writer works through a temporary beside the target. Finding config.ini alone shows that
    // a successful write leaves none behind.
    std::vector<std::string> names;
    plat_list_dir(dir.path.c_str(), names);
    EXPECT_EQ(names, std::vector<std::string>{"config.ini"});
}

// Stands in for a game that saves a key of its own; the round trip below checks that the line
// lands directly after ViewMode in [Game].
void write_hook(void *, FILE *f) { fputs("Extra = 1\n", f); }

// Fills a record, writes it and reads it back over the defaults. A new setting should be given a
// value other than its default here: left alone, it is equal in both records even if the writer or
// the reader forgets it.
TEST(WindowSettings, WrittenRecordReadsBackTheSame) {
    temp_dir dir;
    cyc_settings_record r;
    cyc_settings_defaults(&r);
    r.window_scale = 5;
    r.fullscreen = 2;
    r.integer_scale = 0;
    r.linear_filter = 1;
    r.vsync = 0;
    r.audio_enabled = 0;
    r.volume = 37;
    r.skip_launcher = 1;
    r.rewind_enabled = 0;
    r.rewind_depth = 17;
    r.rewind_interval = 9;
    // The value holds an equals sign of its own, so the reader must split the line at the first
    // one.
    strcpy(r.player_name, "Ann = B");
    r.view_mode = 1;
    r.zapper_mouse = 0;
    r.hd_pack_enabled = 0;
    strcpy(r.hd_pack_dir, "/packs/hd pack");
    r.fds_assist[0] = 1;
    r.fds_assist[1] = 0;
    // Brackets inside a value must not make the line pass for a section header.
    strcpy(r.fds_bios, "bios [1].rom");
    cyc_binding_set &b = r.bindings;
    b.source[0] = 2;
    b.source[1] = 0;
    strcpy(b.device[0], "03000000de280000ff11000001000000");
    b.deadzone[1] = 75;
    b.buttons[0][0] = {SDL_SCANCODE_LSHIFT, 1003};
    b.buttons[1][4] = {SDL_SCANCODE_KP_8, 103};
    // SDL names this key "=" and the semicolon key below ";", the characters that separate a key
    // from its value and open a comment in this file.
    b.buttons[0][2] = {SDL_SCANCODE_EQUALS, 0};
    b.game_buttons[0][1] = {SDL_SCANCODE_SEMICOLON, 111};
    // Comes to 1000 + 1048576 + 32768 = 1082344, so the pad field and the text form both have to
    // carry more than 16 bits.
    b.shortcuts[CYC_SHORTCUT_SCREENSHOT] = {SDL_SCANCODE_PRINTSCREEN, 1000 + (1 << 20 | 1 << 15)};
    // A binding with neither key nor pad must still be written out. The reading side starts from
    // the defaults, so a left-out line would bring the default binding back.
    b.shortcuts[CYC_SHORTCUT_MENU] = {0, 0};
    strcpy(r.game_profile, "arcade");

    std::string path = dir / "config.ini";
    cyc_settings_hooks hooks = {nullptr, nullptr, write_hook};
    ASSERT_TRUE(cyc_settings_write(&r, path.c_str(), &hooks));
    EXPECT_NE(slurp(path).find("[Game]\nViewMode = 1\nExtra = 1\n"), std::string::npos);
    cyc_settings_record back;
    cyc_settings_defaults(&back);
    // Messages go to stderr so that a failing run shows which line was refused. With no hooks
    // given, the Extra line has nowhere to go and must not make the read fail.
    ASSERT_TRUE(cyc_settings_read(&back, path.c_str(), stderr, nullptr));
    // Reading sets this member and the file does not store it, so it is checked and then reset
    // before the two records are compared.
    EXPECT_EQ(back.zapper_keys_seen, 3u);
    back.zapper_keys_seen = 0;
    // Compares the whole records byte for byte, including padding and whatever follows the end of
    // a string. This works only while cyc_settings_defaults gives both records the same bytes
    // there and the reader leaves no remains behind a shorter text.
    EXPECT_EQ(memcmp(&r, &back, sizeof r), 0);
}

TEST(WindowSettings, FailedWriteLeavesTheOldFile) {
    temp_dir dir;
    std::string path = dir / "config.ini";
    FILE *f = fopen(path.c_str(), "w");
    fputs("old\n", f);
    fclose(f);
    cyc_settings_record r;
    cyc_settings_defaults(&r);

    // No temporary can be created: every name the writer may use is taken.
    auto temp = [&](int n) { return path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(n); };
    // Directories occupy the names <path>.tmp-<pid>-0 to -99. The pattern and the count of 100
    // mirror the writer's, so a change to either there must be made here as well, or the write
    // finds a free name and succeeds.
    for (int n = 0; n < 100; n++) ASSERT_EQ(mkdir(temp(n).c_str(), 0700), 0);
    EXPECT_FALSE(cyc_settings_write(&r, path.c_str(), nullptr));
    EXPECT_EQ(slurp(path), "old\n");
    // The names must be free again, or the cases below would fail for want of a temporary and not
    // for the reason they test.
    for (int n = 0; n < 100; n++) rmdir(temp(n).c_str());

    // The reason is the system's: a file that may grow no further (what a
    // full disk answers as well) and a folder that is a file.
    char why[1300];
    struct rlimit was = {};
    getrlimit(RLIMIT_FSIZE, &was);
    // Growing a file past the limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with EFBIG instead and the writer can report it.
    void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops, to 16 bytes. Keeping the hard limit is what allows the old soft
    // limit to be restored without privileges.
    struct rlimit small = {16, was.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is stored and checked after the limit is lifted, because the limit covers the
    // whole process and a test report going to a file would run into it too.
    const bool written = cyc_settings_write(&r, path.c_str(), nullptr, why, sizeof why);
    setrlimit(RLIMIT_FSIZE, &was);
    signal(SIGXFSZ, handler);
    EXPECT_FALSE(written);
    EXPECT_EQ(std::string(why), "cannot write the settings file " + path + ": " + strerror(EFBIG));
    EXPECT_EQ(slurp(path), "old\n");
    // Treats config.ini, a regular file, as a folder, which the system answers with ENOTDIR.
    const std::string under_file = path + "/config.ini";
    EXPECT_FALSE(cyc_settings_write(&r, under_file.c_str(), nullptr, why, sizeof why));
    EXPECT_EQ(std::string(why), "cannot write the settings file " + under_file + ": " + strerror(ENOTDIR));

    // A line break in a text field would add keys of its own.
    strcpy(r.player_name, "Ann\nSkipLauncher = 1");
    EXPECT_FALSE(cyc_settings_write(&r, path.c_str(), nullptr, why, sizeof why));
    EXPECT_EQ(std::string(why), "cannot write the settings file " + path + ": a text setting holds a control character");
    EXPECT_EQ(slurp(path), "old\n");
    // After all these failures the folder must hold the old file and no abandoned temporary.
    std::vector<std::string> names;
    plat_list_dir(dir.path.c_str(), names);
    EXPECT_EQ(names, std::vector<std::string>{"config.ini"});
}

// Writes a key that the file in the next test already holds with the value 4, to show that the
// program's line replaces the old one.
void mod_key_hook(void *, FILE *f) { fputs("ModKey = 5\n", f); }

// Lines the program does not know survive its next write: a section of
// their own whole, and unknown keys and comments of a known section at that
// section's end; a key the program writes itself is never doubled. Written
// again, the file stays the same.
TEST(WindowSettings, LinesTheProgramDoesNotKnowAreKeptAtTheNextWrite) {
    temp_dir dir;
    const std::string path = dir / "config.ini";
    // The file mixes known and unknown parts on purpose: Volume stands under the unknown [Video],
    // which occurs twice, one comment equals a line the writer produces itself, and
    // [Keyboard.Player3] only resembles a known section.
    put_file(path, "# tuned by hand\n"
                   "[Video]\nVolume = 7\n# crt look\nShader=crt\n"
                   "[display]\nWindowScale = 2\nFutureKey = yes\n; keep this\nno equals sign here\n"
                   "[FDS]\n# on, off, or default (the game's own setting)\nAutoSwap = on\n"
                   "[Keyboard.Player3]\na = X\n"
                   "[Game]\nViewMode = 1\nModKey = 4\nOldGameKey = 2\n"
                   "[Video]\nSecond = 1\n");
    cyc_settings_record r;
    cyc_settings_defaults(&r);
    ASSERT_TRUE(cyc_settings_read(&r, path.c_str(), nullptr, nullptr));
    r.volume = 40;
    const cyc_settings_hooks hooks = {nullptr, nullptr, mod_key_hook};
    char why[1300] = "";
    ASSERT_TRUE(cyc_settings_write(&r, path.c_str(), &hooks, why, sizeof why)) << why;
    const std::string text = slurp(path);
    // Moves on one byte after each match, so overlapping matches count too; the loop ends when
    // find returns npos.
    auto count = [&](const std::string &what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    };
    // rfind with position 0 can match only at the start, so this tests a prefix. The user's
    // leading comment belongs between the file header and the first section.
    EXPECT_EQ(text.rfind(std::string(cyc_settings_file_header) + "# tuned by hand\n[Display]\n", 0), 0u) << text;
    // HdPackDir is the last key written in [Display]; the unknown lines follow it in their old
    // order, before [Audio] begins.
    EXPECT_NE(text.find("HdPackDir = \nFutureKey = yes\n; keep this\nno equals sign here\n[Audio]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[Audio]\nEnabled = 1\nVolume = 40\n"), std::string::npos);
    EXPECT_NE(text.find("[Game]\nViewMode = 1\nModKey = 5\nOldGameKey = 2\n"), std::string::npos) << text;
    // Unknown sections keep their order and are not merged: the second [Video] stays separate,
    // behind [Keyboard.Player3]. Its Volume = 7 remains there while [Audio] gets 40.
    EXPECT_NE(text.find("\n[Video]\nVolume = 7\n# crt look\nShader=crt\n[Keyboard.Player3]\na = X\n[Video]\n"
                        "Second = 1\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(count("WindowScale"), 1u);
    EXPECT_EQ(count("ModKey"), 1u);
    EXPECT_EQ(count("# on, off, or default"), 1u);
    EXPECT_EQ(count("AutoSwap"), 1u);

    cyc_settings_record back;
    cyc_settings_defaults(&back);
    ASSERT_TRUE(cyc_settings_read(&back, path.c_str(), nullptr, nullptr));
    EXPECT_EQ(back.window_scale, 2);
    EXPECT_EQ(back.volume, 40);
    // Writing what was just read must give the same bytes. Otherwise kept lines would move or pile
    // up with every save.
    ASSERT_TRUE(cyc_settings_write(&back, path.c_str(), &hooks, why, sizeof why)) << why;
    EXPECT_EQ(slurp(path), text);
}

// Every byte of a line the program does not know survives its writes: a
// line of any length (a comment of 2,000 bytes, a value of 1,500, a line of
// 1 MB) and the bytes after a NUL.
TEST(WindowSettings, LongLinesAndNulBytesSurviveTheNextWrite) {
    using namespace std::string_literals;
    temp_dir dir;
    const std::string path = dir / "config.ini";
    const std::string comment = "# " + std::string(2000, 'c'), shader = "Shader = " + std::string(1500, 's'),
                      notes = "Notes = " + std::string(1000000, 'n'), tint = "Tint = warm\0cold"s,
                      aside = "; a\0b"s, section = "[Pro\0files]"s;
    put_file(path, comment + "\n[Display]\n" + shader + "\n" + tint + "\nWindowScale = 2\n[Mystery]\n" + notes + "\n" +
                       aside + "\n" + section + "\nx = 1\n");
    cyc_settings_record r;
    cyc_settings_defaults(&r);
    ASSERT_EQ(cyc_settings_read_file(&r, path.c_str(), nullptr, nullptr, nullptr, 0), CYC_SETTINGS_FILE_READ);
    EXPECT_EQ(r.window_scale, 2);
    r.volume = 40;
    char why[1300] = "";
    ASSERT_TRUE(cyc_settings_write(&r, path.c_str(), nullptr, why, sizeof why)) << why;
    const std::string text = slurp(path);
    // WindowScale now follows the section header directly, although the file had two unknown lines
    // in front of it: the program's keys come first and kept lines after them.
    EXPECT_EQ(text.find(cyc_settings_file_header + comment + "\n[Display]\nWindowScale = 2\n"), 0u);
    EXPECT_NE(text.find("HdPackDir = \n" + shader + "\n" + tint + "\n[Audio]\nEnabled = 1\nVolume = 40\n"),
              std::string::npos);
    // Compares everything from [Mystery] to the end of the file, so a lost byte, a cut line or
    // anything added after the last section is caught.
    EXPECT_EQ(text.substr(text.find("\n[Mystery]\n")),
              "\n[Mystery]\n" + notes + "\n" + aside + "\n" + section + "\nx = 1\n");

    ASSERT_TRUE(cyc_settings_write(&r, path.c_str(), nullptr, why, sizeof why)) << why;
    EXPECT_EQ(slurp(path), text);
}

// A line the program does not know comes back as the file had it, with the
// blanks around it and the carriage return before its line feed (a file
// edited on Windows); an unknown section's header as well. A comment that
// is the writer's own is not doubled for its carriage return.
TEST(WindowSettings, UnknownLinesComeBackWithTheirBlanksAndCarriageReturns) {
    temp_dir dir;
    const std::string path = dir / "config.ini";
    put_file(path, "  # tuned by hand  \r\n[Display]\r\nWindowScale = 2\r\n\tFutureKey = yes \r\n"
                   "[FDS]\r\n# on, off, or default (the game's own setting)\r\n"
                   "  [Video]\t\r\n  Shader = crt\r\n\r\n");
    cyc_settings_record r;
    cyc_settings_defaults(&r);
    ASSERT_TRUE(cyc_settings_read(&r, path.c_str(), nullptr, nullptr));
    EXPECT_EQ(r.window_scale, 2);
    char why[1300] = "";
    ASSERT_TRUE(cyc_settings_write(&r, path.c_str(), nullptr, why, sizeof why)) << why;
    const std::string text = slurp(path);
    // The kept comment still ends in \r\n, while [Display] now ends in a bare line feed because
    // the program writes that line itself. Files with mixed line endings are thus expected.
    EXPECT_EQ(text.rfind(std::string(cyc_settings_file_header) + "  # tuned by hand  \r\n[Display]\n", 0), 0u) << text;
    EXPECT_NE(text.find("HdPackDir = \n\tFutureKey = yes \r\n[Audio]\n"), std::string::npos) << text;
    // The blank line that closed the input is gone: the text ends with the Shader line.
    EXPECT_EQ(text.substr(text.find("\n  [Video]")), "\n  [Video]\t\r\n  Shader = crt\r\n") << text;
    // The writer's own comment ends in "setting)". A carriage return behind it would mean that the
    // file's copy was taken for an unknown line and kept as a second one.
    EXPECT_EQ(text.find("setting)\r"), std::string::npos) << text;
    ASSERT_TRUE(cyc_settings_write(&r, path.c_str(), nullptr, why, sizeof why)) << why;
    EXPECT_EQ(slurp(path), text);
}

// A config.ini that is a link (the player's dotfiles) stays one: the file it
// leads to takes the settings, its temporary made beside that file. A link
// that leads nowhere or loops is left as it is, and the write says why.
TEST(WindowSettings, ALinkStaysALinkAndItsFileIsWritten) {
    temp_dir dir;
    make_dirs(dir / "dots");
    const std::string file = dir / "dots/tobrin.ini", link = dir / "config.ini", chain = dir / "chain.ini";
    put_file(file, "[Mystery]\nkeep = 1\n");
    // The target is relative, so it counts from the folder of the link and not from the working
    // directory. chain.ini adds a second step: it leads to config.ini, which leads to the file.
    ASSERT_EQ(symlink("dots/tobrin.ini", link.c_str()), 0);
    ASSERT_EQ(symlink("config.ini", chain.c_str()), 0);
    cyc_settings_record r;
    cyc_settings_defaults(&r);
    char why[1300] = "";
    // readlink adds no terminator, so the string is built from the returned length. On failure the
    // marker text is returned, which equals none of the expected targets.
    auto link_text = [](const std::string &path) {
        char to[4096];
        const ssize_t n = readlink(path.c_str(), to, sizeof to);
        return n < 0 ? std::string("<no link>") : std::string(to, (size_t)n);
    };
    auto names = [&](const std::string &folder) {
        std::vector<std::string> out;
        plat_list_dir(folder.c_str(), out);
        // The system promises no order for directory entries, so they are sorted before being
        // compared with a fixed list.
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const std::string &path : {link, chain}) {
        // Different volumes for the two paths make sure the second write is seen and not mistaken
        // for the first.
        r.volume = path == link ? 40 : 50;
        ASSERT_TRUE(cyc_settings_write(&r, path.c_str(), nullptr, why, sizeof why)) << why;
        EXPECT_EQ(link_text(link), "dots/tobrin.ini");
        EXPECT_EQ(link_text(chain), "config.ini");
        const std::string text = slurp(file);
        EXPECT_NE(text.find("Volume = " + std::to_string(r.volume) + "\n"), std::string::npos) << text;
        // The record was never read from this file, yet the section survives: the writer takes the
        // lines to keep from the file at its path, not from the record.
        EXPECT_NE(text.find("[Mystery]\nkeep = 1\n"), std::string::npos) << text;
    }
    EXPECT_EQ(names(dir.path), (std::vector<std::string>{"chain.ini", "config.ini", "dots"}));
    EXPECT_EQ(names(dir / "dots"), std::vector<std::string>{"tobrin.ini"});

    const std::string kept = slurp(file);
    // The message names the resolved folder, and the scratch folder may itself lie behind a link,
    // so the expected path goes through realpath as well.
    char folder[4096];
    ASSERT_NE(realpath((dir / "dots").c_str(), folder), nullptr);
    // Each row gives the link a new target and the reason expected for refusing it: a missing
    // file, a missing folder, a link to itself, a loop through chain.ini, and a folder. A reason
    // starting with a comma continues the sentence right after the link's path, so the check below
    // leaves out the ": " there.
    const struct {
        const char *to;  // the link's text
        std::string why;
    } refused[] = {
        {"dots/none.ini", link + " is a symbolic link to dots/none.ini, which leads to no file"},
        {"gone/tobrin.ini", link + " is a symbolic link to gone/tobrin.ini, which leads to no file"},
        {"config.ini", link + " is a symbolic link that leads back to itself"},
        {"chain.ini", link + " is a symbolic link that leads back to itself"},
        {"dots", ", a link to " + std::string(folder) + ": " + strerror(EISDIR)},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.to);
        // unlink removes the link and not what it leads to. It has to go first, since symlink
        // fails on a name that exists.
        unlink(link.c_str());
        ASSERT_EQ(symlink(c.to, link.c_str()), 0);
        EXPECT_FALSE(cyc_settings_write(&r, link.c_str(), nullptr, why, sizeof why));
        EXPECT_EQ(std::string(why), "cannot write the settings file " + link + (c.why[0] == ',' ? "" : ": ") + c.why);
        EXPECT_EQ(link_text(link), c.to);
        EXPECT_EQ(names(dir.path), (std::vector<std::string>{"chain.ini", "config.ini", "dots"}));
        EXPECT_EQ(slurp(file), kept);
    }
}

// A rewritten settings file keeps the permissions the player gave it (a
// 0644 file, or the file a link leads to, stays 0644). A file the player made
// read-only is not written at all, and the write says so.
TEST(WindowSettings, ARewriteKeepsTheModeAndAReadOnlyFileIsNotWritten) {
    temp_dir dir;
    make_dirs(dir / "dots");
    const std::string plain = dir / "config.ini", file = dir / "dots/tobrin.ini", link = dir / "linked.ini";
    ASSERT_EQ(symlink("dots/tobrin.ini", link.c_str()), 0);
    // The mask drops the file type bits and leaves the permissions. A failed stat gives 0, which
    // differs from the modes expected below.
    auto mode_of = [](const std::string &path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? (unsigned)(st.st_mode & 07777) : 0u;
    };
    cyc_settings_record r;
    cyc_settings_defaults(&r);
    char why[1300] = "";
    for (const unsigned mode : {0644u, 0640u, 0600u}) {
        for (const std::string &path : {plain, link}) {
            // The path handed to the writer and the file whose content and mode count are
            // different when the path is a link.
            const std::string real = path == link ? file : path;
            put_file(real, "[Audio]\nVolume = 1\n");
            // chmod sets the exact mode, whereas the mode given when a file is created is narrowed
            // by the umask.
            ASSERT_EQ(chmod(real.c_str(), mode), 0);
            ASSERT_TRUE(cyc_settings_write(&r, path.c_str(), nullptr, why, sizeof why)) << why;
            EXPECT_NE(slurp(real).find("Volume = 100\n"), std::string::npos);
            EXPECT_EQ(mode_of(real), mode) << path;
        }
    }
    // With no old file there is no mode to carry over, so the writer's own choice of 0600 shows.
    unlink(plain.c_str());
    ASSERT_TRUE(cyc_settings_write(&r, plain.c_str(), nullptr, why, sizeof why)) << why;
    EXPECT_EQ(mode_of(plain), 0600u) << "a new file is the user's alone";

    for (const std::string &path : {plain, link}) {
        SCOPED_TRACE(path);
        const std::string real = path == link ? file : path;
        put_file(real, "[Audio]\nVolume = 1\n");
        // Renaming a temporary over a file needs write permission on the folder only, so mode 0444
        // would not stop a replacement by itself. The refusal has to come from the writer looking
        // at the file.
        ASSERT_EQ(chmod(real.c_str(), 0444), 0);
        char brief[48] = "";
        // The last two arguments receive a short form of the reason besides the full one in why.
        // Its 41 characters and the terminator fit the 48 bytes.
        EXPECT_FALSE(cyc_settings_write(&r, path.c_str(), nullptr, why, sizeof why, nullptr, brief, sizeof brief));
        char real_file[4096] = "";
        ASSERT_NE(realpath(file.c_str(), real_file), nullptr);
        EXPECT_EQ(std::string(why), "cannot write the settings file " + path +
                                        (path == link ? ", a link to " + std::string(real_file) : "") +
                                        ": it is read-only");
        EXPECT_STREQ(brief, "Not saved: the settings file is read-only");
        EXPECT_EQ(slurp(real), "[Audio]\nVolume = 1\n");
        EXPECT_EQ(mode_of(real), 0444u);
        // Asks about the same obstacle without writing, and overwrites why with a text that begins
        // with the path as it was given, even for a link.
        EXPECT_EQ(cyc_settings_write_problem(path.c_str(), why, sizeof why), CYC_SETTINGS_READ_ONLY);
        EXPECT_EQ(std::string(why).rfind(path, 0), 0u) << why;
        EXPECT_NE(std::string(why).find(" is read-only: settings changed in this run are not written to it and last "
                                        "until the program ends"),
                  std::string::npos)
            << why;
    }
}

// The reader takes a file of at most 1 MiB; a write that would make a larger
// one fails, saying so, and the old file, which the reader takes, stays. A
// file at the limit that the writer does not grow is written.
TEST(WindowSettings, AWriteNeverMakesAFileTheReaderRefuses) {
    temp_dir dir;
    const std::string path = dir / "config.ini";
    const size_t cap = 1u << 20;
    // Pads a text with comment lines to exactly the given size. Full lines take 2 + 97 + 1 = 100
    // bytes, and the last one takes what remains, its "# " and line feed being the 3 bytes
    // subtracted. The remainder must therefore be at least 3, or the unsigned subtraction wraps.
    // From 10 bytes to 1047572 it is 62, giving 59 letters.
    auto filled = [](std::string text, size_t size) {
        while (text.size() + 100 <= size) text += "# " + std::string(97, 'f') + "\n";
        return text + "# " + std::string(size - text.size() - 3, 'f') + "\n";
    };
    cyc_settings_record r;
    cyc_settings_defaults(&r);
    char why[1300] = "";

    // Lines of the user's only: the writer adds its own 1.5 kB.
    const std::string theirs = filled("[Mystery]\n", 1047572);
    // 1047572 is 1004 bytes under the limit of 1048576, so the reader accepts the file, but the
    // lines the writer adds no longer fit.
    put_file(path, theirs);
    ASSERT_EQ(cyc_settings_read_file(&r, path.c_str(), nullptr, nullptr, nullptr, 0), CYC_SETTINGS_FILE_READ);
    EXPECT_FALSE(cyc_settings_write(&r, path.c_str(), nullptr, why, sizeof why));
    const std::string said = why;
    // The byte count in the middle of the message is left open, so adding a setting does not break
    // this check.
    EXPECT_EQ(said.rfind("cannot write the settings file " + path + ": it would take ", 0), 0u) << said;
    EXPECT_NE(said.find(" bytes, more than the 1048576 a settings file may hold (it is left as it was)"),
              std::string::npos)
        << said;
    EXPECT_EQ(slurp(path), theirs);
    EXPECT_EQ(cyc_settings_read_file(&r, path.c_str(), nullptr, nullptr, nullptr, 0), CYC_SETTINGS_FILE_READ);

    // The writer's own lines already there: the file keeps its size.
    ASSERT_TRUE(cyc_settings_write(&r, (dir / "fresh.ini").c_str(), nullptr, why, sizeof why)) << why;
    // fresh.ini had no lines to keep and shows exactly what the writer produces for this record.
    // Filled up from there to the limit, the file gains nothing when written again, which also
    // proves that a size of exactly 1048576 is accepted.
    const std::string full = filled(slurp(dir / "fresh.ini") + "[Mystery]\n", cap);
    put_file(path, full);
    ASSERT_TRUE(cyc_settings_write(&r, path.c_str(), nullptr, why, sizeof why)) << why;
    EXPECT_EQ(slurp(path), full);
    EXPECT_EQ(cyc_settings_read_file(&r, path.c_str(), nullptr, nullptr, nullptr, 0), CYC_SETTINGS_FILE_READ);
}

// These accessors work on the program's current settings and not on a local record, so a name set
// here stays for later code in the same process.
TEST(WindowSettings, PlayerNameAccessors) {
    char out[8];
    ASSERT_TRUE(cyc_settings_set_player_name("Bartholomew"));
    EXPECT_TRUE(cyc_settings_get_player_name(out, sizeof out));
    // Seven characters and the terminator fill the 8 bytes; the getter cuts the name and still
    // returns true.
    EXPECT_STREQ(out, "Barthol");
    EXPECT_TRUE(cyc_settings_set_player_name(""));
    // An empty name is accepted and replaced by "Player", so the setter returns true without
    // storing an empty string.
    EXPECT_STREQ(cyc_settings_current()->player_name, "Player");
    // A control character is refused here already, and the name set before stays. The writer would
    // otherwise reject the whole file because of it.
    EXPECT_FALSE(cyc_settings_set_player_name("a\rb"));
    EXPECT_STREQ(cyc_settings_current()->player_name, "Player");
}

TEST(WindowSettings, GameProfileIsAdoptedOncePerName) {
    // Zeroing leaves the fields not set below null, which here means that the profile has no wish
    // for them.
    game_module_binding_profile profile = {};
    profile.name = "arcade";
    profile.key_l = "Q";
    profile.key_r = "no such key";
    profile.pad_l = "leftshoulder";
    profile.shortcut_pads[CYC_SHORTCUT_FAST_FORWARD] = "lefttrigger+";
    profile.shortcut_pads[CYC_SHORTCUT_MENU] = "guide";

    cyc_binding_set set;
    cyc_bindings_defaults(&set);
    cyc_settings_apply_binding_profile(&set, &profile);
    EXPECT_EQ(set.game_buttons[0][0].key, SDL_SCANCODE_Q);
    // A key name that cannot be resolved ends as 0, no key, and does not stop the fields after it
    // from being applied.
    EXPECT_EQ(set.game_buttons[0][1].key, 0);
    // The pad choice reaches the second player as well, while the profile's keys go to the first
    // player alone. SDL numbers the left shoulder button 9; the stored code is 10.
    EXPECT_EQ(set.game_buttons[1][0].pad, 10);
    EXPECT_EQ(set.game_buttons[1][0].key, 0);

    cyc_settings_record r;
    cyc_settings_defaults(&r);
    r.bindings.shortcuts[CYC_SHORTCUT_MENU].pad = 2;  // the user's own choice stays
    // Unlike cyc_settings_apply_binding_profile, this works on a record that may already hold the
    // user's choices: it fills in the fast forward pad but leaves the menu pad and the keys alone.
    cyc_settings_adopt_profile(&r, &profile);
    EXPECT_EQ(r.bindings.shortcuts[CYC_SHORTCUT_FAST_FORWARD].pad, 109);
    EXPECT_EQ(r.bindings.shortcuts[CYC_SHORTCUT_MENU].pad, 2);
    EXPECT_EQ(r.bindings.game_buttons[0][0].key, 0);  // keys are not adopted here
    // The stored name is what marks the profile as adopted; the second call below finds it and
    // changes nothing.
    EXPECT_STREQ(r.game_profile, "arcade");

    // Adopted once: a later change by the user is not overwritten.
    r.bindings.shortcuts[CYC_SHORTCUT_FAST_FORWARD].pad = 111;
    cyc_settings_adopt_profile(&r, &profile);
    EXPECT_EQ(r.bindings.shortcuts[CYC_SHORTCUT_FAST_FORWARD].pad, 111);
}

}  // namespace
