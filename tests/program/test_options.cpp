// The command line: every refusal's exact line and status, the fields the
// accepted forms set, and the usage text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "program/options.h"

namespace {

struct parsed {
    // 2 for a refused command line, -1 when the parse ended without a refusal, which includes
    // --help.
    int status;
    std::string err;
    // The caller releases this with cyc_main_options_free, after a refusal as well.
    cyc_main_options o;
};

// Parse "prog" followed by `args`; the strings must outlive the result's
// option set, so they are kept in `keep`.
parsed parse(const std::vector<std::string> &args, std::vector<std::string> &keep) {
    // Refilling `keep` destroys the strings of an earlier parse, so a test that uses the vector
    // again has to be done with the earlier option set first.
    keep = args;
    keep.insert(keep.begin(), "tobrin");
    std::vector<char *> argv;
    // The pointers are taken only after the insert above, because inserting moves the strings, and
    // a short string holds its text inside the object itself. Nothing below changes `keep`, so
    // they stay good until the caller touches the vector.
    for (std::string &s : keep) argv.push_back(s.data());
    // argv ends in a null pointer as main's does; the count passed to the parser comes from `keep`
    // and leaves it out.
    argv.push_back(nullptr);
    parsed p;
    cyc_main_options_init(&p.o);
    // These two are globals outside the option set: --interp-only leaves the first at 0 and
    // --ram-init zeros leaves the second at 1. Fixed values before the parse keep one test's
    // options from showing up in the next one's checks.
    cyc_native_enabled = 1;
    cyc_ram_init_mode = 0;
    testing::internal::CaptureStderr();
    p.status = cyc_main_parse((int)keep.size(), argv.data(), &p.o);
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

// `args` leaves out the program name, which parse() adds. `line` is the whole of what stderr must
// hold, newline included, so a second message would fail the case too.
struct refusal_case {
    std::vector<std::string> args;
    std::string line;
};

TEST(CommandLine, each_refusal_prints_its_line_and_ends_with_status_2) {
    // Two kinds of refusal are told apart for plain numbers: "5x" is quoted back as no number,
    // while 263 is a number and gets only the range 0..262. Options with a form of their own, such
    // as --ring-frames, answer with that form whichever part is wrong. Quoted text is cut after 64
    // characters: 70 sevens and an "x" come back as 64 sevens and "...". The "12" for
    // --zapper-port would pass if only its first digit were read.
    const refusal_case cases[] = {
        // A value option written last is missing its value.
        {{"--frames"}, "--frames: missing value\n"},
        {{"game.nes", "--hash-out"}, "--hash-out: missing value\n"},
        {{"game.nes", "--spam", "3"}, "--spam: missing value\n"},
        {{"game.nes", "--config"}, "--config: missing value\n"},
        // An empty path, for the driver's options and the window's alike.
        {{"--mods-root", ""}, "--mods-root: empty path\n"},
        {{"--wav-out", ""}, "--wav-out: empty path\n"},
        {{"--save-file", ""}, "--save-file: empty path\n"},
        {{"--config", ""}, "--config: empty path\n"},
        {{"--bogus", "game.nes"}, "unknown argument: --bogus\n"},
        // A second positional argument goes to the game module, which has no
        // options here.
        {{"a.nes", "b.nes"}, "unknown argument: b.nes\n"},
        {{"--extra-scanlines", "263"}, "--extra-scanlines: 0..262\n"},
        {{"--extra-scanlines", "-1"}, "--extra-scanlines: 0..262\n"},
        {{"--extra-scanlines", "5x"}, "--extra-scanlines: \"5x\" is not a number (0..262)\n"},
        {{"--extra-scanlines", ""}, "--extra-scanlines: \"\" is not a number (0..262)\n"},
        {{"--zapper-port", "12"}, "--zapper-port: 0, 1 or 2\n"},
        {{"--zapper-port", "3"}, "--zapper-port: 0, 1 or 2\n"},
        {{"--ram-init", "random"}, "--ram-init: zeros, ones or pattern\n"},
        {{"--region", "dendy"}, "--region: ntsc or pal\n"},
        {{"--console", "NES"}, "--console: nes, famicom or default\n"},
        {{"--frame-log-at", "now"}, "--frame-log-at: vblank or mesen\n"},
        {{"--ring-frames", "10:5"}, "--ring-frames: expected FIRST:LAST\n"},
        {{"--ring-frames", "10"}, "--ring-frames: expected FIRST:LAST\n"},
        {{"--ring-frames", "-1:5"}, "--ring-frames: expected FIRST:LAST\n"},
        {{"--frame-log-frames", "1:2x"}, "--frame-log-frames: expected FIRST:LAST\n"},
        {{"--fds-boot-disk", "3C"}, "--fds-boot-disk: none or a side\n"},
        {{"--fds-event", "5:open"}, "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-event", "x:eject"}, "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-event", "5:select"}, "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-event", "5:insert=Z"}, "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n"},
        {{"--fds-profile", "fast"}, "--fds-profile: mesen, mesen2 or hardware\n"},
        {{"--fds-crc", "none"}, "--fds-crc: computed or mesen\n"},
        {{"--fds-write-at", "tail"}, "--fds-write-at: head or mesen\n"},
        {{"--present-size", "0x240"}, "--present-size: WxH\n"},
        {{"--present-size", "640"}, "--present-size: WxH\n"},
        {{"--replay-video", "1,2,3"}, "--replay-video: MODE,WIDTH,DRAWABLE_W,DRAWABLE_H\n"},
        {{"--replay-video", "1,2,3,4x"}, "--replay-video: MODE,WIDTH,DRAWABLE_W,DRAWABLE_H\n"},
        {{"--replay-video", "-1,2,3,4"}, "--replay-video: MODE,WIDTH,DRAWABLE_W,DRAWABLE_H\n"},
        {{"--replay-view", "-1"}, "--replay-view: nonnegative view mode\n"},
        {{"--replay-view", "2x"}, "--replay-view: nonnegative view mode\n"},
        {{"--save-state", "x:a.st"}, "--save-state: FRAME:FILE\n"},
        {{"--save-state", "5:"}, "--save-state: FRAME:FILE\n"},
        {{"--save-state", "-1:a.st"}, "--save-state: FRAME:FILE\n"},
        {{"--save-state", "a.st"}, "--save-state: FRAME:FILE\n"},
        // Numbers are read whole: no leading number of a longer text. A text
        // that is no number says so, quoted with its control characters
        // escaped; a number out of range gives the range.
        {{"--frames", "abc"}, "--frames: \"abc\" is not a number (0..2147483647)\n"},
        {{"--frames", "12abc"}, "--frames: \"12abc\" is not a number (0..2147483647)\n"},
        {{"--frames", ""}, "--frames: \"\" is not a number (0..2147483647)\n"},
        {{"--frames", "1\x1b[2J\"\\"}, "--frames: \"1\\x1b[2J\\\"\\\\\" is not a number (0..2147483647)\n"},
        {{"--frames", std::string(70, '7') + "x"},
         "--frames: \"" + std::string(64, '7') + "...\" is not a number (0..2147483647)\n"},
        {{"--frames", "-1"}, "--frames: 0..2147483647\n"},
        {{"--frames", "99999999999999999999"}, "--frames: 0..2147483647\n"},
        {{"--spam", "1", "x"}, "--spam: \"x\" is not a number (0..65535)\n"},
        {{"--scale", "9"}, "--scale: 0..8\n"},
        {{"--align", "two"}, "--align: \"two\" is not a number\n"},
        {{"--barcode-frame", "1e3"}, "--barcode-frame: \"1e3\" is not a number\n"},
        {{"--spam-seed", "4294967296"}, "--spam-seed: 0..4294967295\n"},
        {{"--trace-frame", "-2"}, "--trace-frame: -1..2147483647\n"},
        {{"--present-size", "640x480x"}, "--present-size: WxH\n"},
        {{"--replay-view", "99999999999"}, "--replay-view: nonnegative view mode\n"},
    };
    for (const refusal_case &c : cases) {
        std::vector<std::string> keep;
        parsed p = parse(c.args, keep);
        // The label takes at most the first two arguments, enough to find the row; a
        // single-argument case such as "--frames" has no args[1] to read.
        std::string label = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(p.status, 2) << label;
        EXPECT_EQ(p.err, c.line) << label;
        cyc_main_options_free(&p.o);
    }
}

TEST(CommandLine, accepted_forms_set_their_fields_and_print_nothing) {
    std::vector<std::string> keep;
    // The values are picked to differ from the defaults, or to be a limit or a zero that must not
    // be mistaken for "not given": 262 is the highest count of extra scanlines, and the seed 0
    // replaces a default of 1.
    parsed p = parse({"game.nes", "--frames", "12", "--zapper-port", "0", "--ring-frames", "3:7",
                      "--frame-log-frames", "10:12", "--extra-scanlines", "262", "--spam", "2", "5", "--spam-seed",
                      "0", "--region", "pal", "--console", "famicom", "--ram-init", "zeros", "--interp-only",
                      "--present-size", "640x480", "--replay-view", "3", "--fds-boot-disk", "1B", "--fds-event",
                      "10:insert=2A"},
                     keep);
    ASSERT_EQ(p.status, -1) << p.err;
    EXPECT_EQ(p.err, "");
    EXPECT_STREQ(p.o.image_path, "game.nes");
    EXPECT_EQ(p.o.frames, 12);
    EXPECT_TRUE(p.o.frames_given);
    // No --headless was passed; options such as --frames select this mode by themselves.
    EXPECT_TRUE(p.o.headless);
    EXPECT_EQ(p.o.zapper_port, 0);  // given, and plugs in no gun
    EXPECT_EQ(p.o.ring_first, 3);
    EXPECT_EQ(p.o.ring_last, 7);
    EXPECT_EQ(p.o.frame_log_first, 10);
    EXPECT_EQ(p.o.frame_log_last, 12);
    EXPECT_EQ(p.o.extra_scanlines, 262);
    EXPECT_EQ(p.o.spam_page, 2);
    EXPECT_EQ(p.o.spam_row, 5);
    EXPECT_EQ(p.o.spam_seed, 0u);
    // "pal" is stored as 1 and "famicom" below as 2; both fields hold -1 when the option is
    // absent, as the defaults test shows.
    EXPECT_EQ(p.o.region, 1);
    EXPECT_EQ(p.o.console, 2);
    // "zeros" is stored as 1, so it can be told from the 0 that parse() put there before the
    // options were read.
    EXPECT_EQ(cyc_ram_init_mode, 1);
    EXPECT_EQ(cyc_native_enabled, 0);
    EXPECT_EQ(p.o.present_w, 640);
    EXPECT_EQ(p.o.present_h, 480);
    EXPECT_EQ(p.o.replay_view, 3);
    // "1B" becomes the side number 1. The default is 0, so the check fails if the side letter is
    // ignored.
    EXPECT_EQ(p.o.fds.boot_side, 1);
    EXPECT_TRUE(p.o.fds_events);
    cyc_main_options_free(&p.o);
    // The globals outlive the option set, so they are put back for whatever runs next in this
    // process.
    cyc_native_enabled = 1;
    cyc_ram_init_mode = 0;
}

TEST(CommandLine, defaults_without_options) {
    std::vector<std::string> keep;
    parsed p = parse({"game.nes"}, keep);
    ASSERT_EQ(p.status, -1);
    EXPECT_FALSE(p.o.headless);
    // 600 is also a count a user could type, so frames_given below is what tells the default from
    // a given value.
    EXPECT_EQ(p.o.frames, 600);
    EXPECT_FALSE(p.o.frames_given);
    // -1 stands for "not given" here and in the fields for the port, region and console, since 0
    // can be a real choice: page 0 and port 0 are both accepted.
    EXPECT_EQ(p.o.spam_page, -1);
    EXPECT_EQ(p.o.spam_seed, 1u);
    EXPECT_EQ(p.o.barcode_module_cycles, 1000ul);
    EXPECT_EQ(p.o.trace_frame, -1);
    EXPECT_EQ(p.o.ring_last, -1);
    EXPECT_EQ(p.o.zapper_port, -1);
    EXPECT_EQ(p.o.region, -1);
    EXPECT_EQ(p.o.console, -1);
    EXPECT_EQ(p.o.fds.boot_side, 0);
    cyc_main_options_free(&p.o);
}

TEST(CommandLine, repeated_save_states_keep_their_order) {
    std::vector<std::string> keep;
    parsed p = parse({"game.nes", "--save-state", "0:a.st", "--save-state", "0:b.st", "--save-state", "7:c:d.st"},
                     keep);
    ASSERT_EQ(p.status, -1) << p.err;
    // Two entries for frame 0 have to stay two entries. Merging them by frame, or sorting without
    // keeping ties in order, would break the checks that follow.
    ASSERT_EQ(p.o.save_state_count, 3u);
    EXPECT_EQ(p.o.save_states[0].frame, 0);
    EXPECT_STREQ(p.o.save_states[0].path, "a.st");
    EXPECT_EQ(p.o.save_states[1].frame, 0);
    EXPECT_STREQ(p.o.save_states[1].path, "b.st");
    EXPECT_EQ(p.o.save_states[2].frame, 7);
    EXPECT_STREQ(p.o.save_states[2].path, "c:d.st");  // split at the first ':'
    // Asking for a saved state is enough to select headless mode.
    EXPECT_TRUE(p.o.headless);
    cyc_main_options_free(&p.o);
}

TEST(CommandLine, window_input_keeps_the_window_and_input_selects_headless) {
    std::vector<std::string> keep;
    parsed w = parse({"game.nes", "--window-input", "steps.txt"}, keep);
    ASSERT_EQ(w.status, -1);
    // Both options fill the same input_path, so this flag is the only thing checked here that
    // tells them apart.
    EXPECT_FALSE(w.o.headless);
    EXPECT_STREQ(w.o.input_path, "steps.txt");
    // This has to come before the second parse, which refills `keep` and so destroys the strings
    // this option set was parsed from.
    cyc_main_options_free(&w.o);

    parsed h = parse({"game.nes", "--input", "steps.txt"}, keep);
    ASSERT_EQ(h.status, -1);
    EXPECT_TRUE(h.o.headless);
    EXPECT_STREQ(h.o.input_path, "steps.txt");
    cyc_main_options_free(&h.o);
}

TEST(CommandLine, options_are_compared_before_the_image_path) {
    // "--frames" takes "--headless" as its value: the first match wins and
    // consumes the next argument whatever it looks like, and that is no number.
    std::vector<std::string> keep;
    parsed p = parse({"--frames", "--headless", "game.nes"}, keep);
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.err, "--frames: \"--headless\" is not a number (0..2147483647)\n");
    cyc_main_options_free(&p.o);
    // "--save-file" takes "--frames" as its file.
    parsed q = parse({"--save-file", "--frames", "12", "game.nes"}, keep);
    EXPECT_EQ(q.status, 2);
    EXPECT_EQ(q.err, "unknown argument: game.nes\n");  // 12 became the image path
    cyc_main_options_free(&q.o);
}

std::string usage_of(const char *program) {
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    cyc_main_print_usage(f, program);
    // The stream sets `text` and `size` reliably only on a flush or close, so it is closed before
    // they are read. The buffer then belongs to this function, which copies it and frees it.
    fclose(f);
    std::string out(text, size);
    free(text);
    return out;
}

TEST(CommandLine, usage_text_is_exact) {
    // The program name handed in appears twice, at the start of the first two lines. Adjacent
    // literals join into one text, so the --ring-out line, which is split in two here, is a single
    // printed line. A change to an option's name, value text or place in the layout has to be made
    // here too.
    const char *expected =
        "usage: prog <rom.nes | disk.fds> [--interp-only] [--align N] [--scale N] [--ram-init zeros|ones|pattern]\n"
        "       prog --help | -h (this text) | --version\n"
        "       [--save-file FILE] (raw battery RAM/EEPROM, loaded and atomically saved)\n"
        "       [--datach-save-file FILE] (shared internal EEPROM)\n"
        "       [--barcode DIGITS --barcode-frame N --barcode-module-cycles N]\n"
        "       headless: [--headless] [--frames N] [--acccoin] [--hash-out FILE]\n"
        "       [--spam PAGE ROW] [--spam-seed N] [--spam-no-dpad] [--input FILE]\n"
        "       [--trace-frame N --trace-out FILE] [--state-frame N --state-out FILE] [--mem-frame N --mem-out FILE]\n"
        "       [--miss-log FILE] [--capture-log FILE] [--ram-view-list FILE]\n"
        "       [--screenshot FILE [--shot-every N]] [--wav-out FILE]\n"
        "       [--console nes|famicom|default]\n"
        "       [--frame-log FILE [--frame-log-frames A:B] [--frame-log-at vblank|mesen]] [--ring-out FILE "
        "[--ring-frames A:B]]\n"
        "       FDS: [--fds-bios FILE] [--fds-boot-disk none|SIDE] [--fds-event F:ACTION]\n"
        "            [--fds-profile mesen|mesen2|hardware] [--fds-crc computed|mesen]\n"
        "            [--fds-crc-check] [--fds-write-protect] [--fds-write-at head|mesen]\n"
        "            [--save-file FILE | --no-save] [--fds-import-ips FILE] [--fds-export-ips FILE]\n"
        "            [--fds-hle auto-swap,fast-load|all|off] [--realtime]\n"
        "       [--save-state F:FILE] [--load-state FILE] [--mods-root DIR]\n"
        "       replays: [--replay-exact] [--replay-video MODE,WIDTH,DRAWABLE_W,DRAWABLE_H] [--replay-view N]\n"
        "       [--region ntsc|pal] (game default, or NES 2.0 header)\n"
        "       [--extra-scanlines N] MMC1/UxROM/MMC3 CPU budget enhancement, 0..262 (0: stock)\n"
        "       [--zapper-port N] [--zapper-input FILE] FRAME X Y TRIGGER schedule\n"
        "       window: [--pause-unfocused] [--tcp PORT] [--config FILE] [--hidden]\n"
        "       [--exit-after N [--uncapped]] [--virtual-pad FILE] [--window-input FILE]\n"
        "       [--present-out FILE [--present-every N] [--present-size WxH]]\n";
    EXPECT_EQ(usage_of("prog"), expected);
}

// The usage is made from the option table: every option is in it with the
// values it takes, whether or not the layout places it.
TEST(CommandLine, usage_text_names_every_option_of_the_table) {
    const std::string usage = usage_of("prog");
    size_t count = 0;
    const cyc_option_row *rows = cyc_main_option_rows(&count);
    // Without this, an empty table would let the loop below pass with nothing checked.
    ASSERT_GT(count, 70u);
    for (size_t r = 0; r < count; r++) {
        // What is searched for is the name, a space and the value text, as in "--align N"; an
        // option whose value is null is searched for by its name alone.
        std::string written = rows[r].name;
        if (rows[r].value) written += std::string(" ") + rows[r].value;
        // As a whole word: "--frame-log" must not be found inside "--frame-log-at".
        bool found = false;
        // A match inside a longer word is not the end of the search, which goes on from the next
        // character. For "-h" the first match lies inside "--help", where the character before it
        // is "-", so it is rejected; the next one, in "| -h (this text)", has a space on both
        // sides and counts.
        for (size_t at = usage.find(written); at != std::string::npos && !found; at = usage.find(written, at + 1)) {
            // A match at the very start has no character before it and is treated as if a space
            // stood there. One at the very end reads the string's terminating null, which is
            // allowed and does not count as a word end.
            const char before = at ? usage[at - 1] : ' ', after = usage[at + written.size()];
            found = (before == ' ' || before == '[') && (after == ' ' || after == ']' || after == '\n');
        }
        EXPECT_TRUE(found) << written;
    }
}

TEST(CommandLine, help_ends_the_parse_without_a_word) {
    for (const char *help : {"--help", "-h"}) {
        std::vector<std::string> keep;
        // The arguments after the help option would each be refused if they were read, one as
        // unknown and one for its missing value. An empty stderr therefore shows that the parse
        // stopped at the help option.
        parsed p = parse({help, "--no-such-option", "--frames"}, keep);
        EXPECT_EQ(p.status, -1) << help;
        EXPECT_TRUE(p.o.help) << help;
        EXPECT_EQ(p.err, "") << help;
        cyc_main_options_free(&p.o);
    }
}

// One accepted value of every option: the table must name each option the
// parser knows, so an option added without a case here fails the test.
struct accepted_case {
    const char *name;
    // One string for each argument the option takes, and empty for a plain switch; the test below
    // compares the count with the row's arity.
    std::vector<std::string> values;
};

// The order is free, since entries are looked up by name, but their number must equal that of the
// parser's table. Several values sit on a limit, such as 2147483647 for --frames and 8 for
// --scale. The -5 for --barcode-frame shows that a value may begin with a dash without being taken
// for an option.
const accepted_case accepted[] = {
    {"--help", {}}, {"-h", {}}, {"--version", {}}, {"--spam", {"0", "65535"}}, {"--spam-seed", {"4294967295"}}, {"--spam-no-dpad", {}},
    {"--input", {"in.txt"}}, {"--window-input", {"in.txt"}}, {"--datach-save-file", {"d.sav"}},
    {"--barcode", {"4901234567894"}}, {"--barcode-frame", {"-5"}}, {"--barcode-module-cycles", {"0"}},
    {"--save-file", {"c.sav"}}, {"--align", {"4"}}, {"--ram-init", {"ones"}}, {"--scale", {"8"}},
    {"--headless", {}}, {"--frames", {"2147483647"}}, {"--zapper-port", {"2"}}, {"--zapper-input", {"z.txt"}},
    {"--region", {"ntsc"}}, {"--extra-scanlines", {"0"}}, {"--acccoin", {}}, {"--hash-out", {"h.txt"}},
    {"--trace-frame", {"-1"}}, {"--trace-out", {"t.txt"}}, {"--screenshot", {"s.png"}},
    {"--shot-every", {"60"}}, {"--state-frame", {"0"}}, {"--state-out", {"s.txt"}}, {"--wav-out", {"a.wav"}},
    {"--console", {"default"}}, {"--mem-frame", {"9"}}, {"--mem-out", {"m.txt"}}, {"--interp-only", {}},
    {"--ring-out", {"r.txt"}}, {"--frame-log", {"f.bin"}}, {"--frame-log-at", {"mesen"}},
    {"--ring-frames", {"0:0"}}, {"--frame-log-frames", {"2:9"}}, {"--fds-bios", {"bios.rom"}},
    {"--fds-boot-disk", {"none"}}, {"--fds-event", {"5:eject"}}, {"--fds-profile", {"hardware"}},
    {"--fds-crc", {"mesen"}}, {"--fds-crc-check", {}}, {"--fds-write-protect", {}},
    {"--fds-write-at", {"mesen"}}, {"--fds-import-ips", {"i.ips"}}, {"--fds-export-ips", {"e.ips"}},
    {"--no-save", {}}, {"--fds-hle", {"all"}}, {"--realtime", {}}, {"--present-out", {"p.png"}},
    {"--present-every", {"0"}}, {"--present-size", {"1x1"}}, {"--replay-video", {"0,-1,2,3"}},
    {"--replay-view", {"0"}}, {"--save-state", {"0:x.st"}}, {"--load-state", {"x.st"}},
    {"--replay-exact", {}}, {"--mods-root", {"mods"}}, {"--virtual-pad", {"pad.txt"}},
    {"--exit-after", {"10"}}, {"--config", {"c.ini"}}, {"--tcp", {"0"}}, {"--hidden", {}},
    {"--uncapped", {}}, {"--pause-unfocused", {}}, {"--miss-log", {"m.log"}},
    {"--capture-log", {"c.log"}}, {"--ram-view-list", {"v.txt"}},
};

const accepted_case *accepted_of(const char *name) {
    for (const accepted_case &c : accepted)
        if (!strcmp(c.name, name)) return &c;
    // No entry for this name; the caller turns the null into a failure that names the option.
    return nullptr;
}

TEST(CommandLine, every_option_takes_its_values_selects_its_mode_and_needs_them_all) {
    size_t count = 0;
    const cyc_option_row *rows = cyc_main_option_rows(&count);
    // Equal counts catch an entry left here after its option has gone from the table. The lookup
    // in the loop catches the opposite, an option without an entry.
    ASSERT_EQ(count, sizeof accepted / sizeof accepted[0]);
    for (size_t r = 0; r < count; r++) {
        const cyc_option_row &row = rows[r];
        const accepted_case *c = accepted_of(row.name);
        ASSERT_NE(c, nullptr) << row.name << " has no accepted case";
        // The shortened command line further down relies on this: only with exactly `arity` values
        // does dropping the last one leave the option one short.
        ASSERT_EQ(c->values.size(), row.arity) << row.name;

        std::vector<std::string> args = {"game.nes", row.name};
        args.insert(args.end(), c->values.begin(), c->values.end());
        std::vector<std::string> keep;
        parsed p = parse(args, keep);
        EXPECT_EQ(p.status, -1) << row.name << ": " << p.err;
        EXPECT_EQ(p.err, "") << row.name;
        // This works in both directions: a headless option must switch the mode on by itself, and
        // any other option must leave it off.
        EXPECT_EQ(p.o.headless, row.mode == CYC_OPT_HEADLESS) << row.name;
        cyc_main_options_free(&p.o);
        cyc_native_enabled = 1;
        cyc_ram_init_mode = 0;
        // parse() resets the two globals above before it reads anything, but not this one, so
        // without this line a set value would carry over into the rows that follow.
        cyc_replay_exact = 0;

        // Short of one value, the option says so; an empty path is refused.
        if (row.arity > 0) {
            // The whole value text is compared, so a form that merely contains a file name, such
            // as the F:FILE of --save-state, is left out. That option answers an empty name with
            // its own line, which the refusal table covers.
            if (!strcmp(row.value, "FILE") || !strcmp(row.value, "DIR")) {
                std::vector<std::string> empty = {"game.nes", row.name, ""};
                parsed e = parse(empty, keep);
                EXPECT_EQ(e.status, 2) << row.name;
                EXPECT_EQ(e.err, std::string(row.name) + ": empty path\n") << row.name;
                cyc_main_options_free(&e.o);
            }
            // For --spam this turns "0 65535" into "0", so the second value is the missing one; an
            // option with a single value becomes the last argument.
            args.pop_back();
            parsed short_of_one = parse(args, keep);
            EXPECT_EQ(short_of_one.status, 2) << row.name;
            EXPECT_EQ(short_of_one.err, std::string(row.name) + ": missing value\n") << row.name;
            cyc_main_options_free(&short_of_one.o);
        }
    }
}

TEST(CommandLine, every_number_is_whole_and_within_its_range) {
    size_t count = 0;
    const cyc_option_row *rows = cyc_main_option_rows(&count);
    int numeric = 0;
    for (size_t r = 0; r < count; r++) {
        const cyc_option_row &row = rows[r];
        // A lower limit above the upper one marks a row that has no plain number to check.
        if (row.min > row.max) continue;
        numeric++;
        char own[128];
        // `refusal` is a printf format that takes the option's name. `own` is filled only when
        // there is such a format, and it is read only under the same condition.
        if (row.refusal) snprintf(own, sizeof own, row.refusal, row.name);
        const std::string range_line = row.refusal ? std::string(own)
                                             : std::string(row.name) + ": " + std::to_string(row.min) + ".." +
                                                   std::to_string(row.max) + "\n";
        // The order matters: the first four are not numbers and the last three are numbers out of
        // range, and the index test below splits them at 4. With a range of 0..262 the two
        // neighbours are -1 and 263. The last text is too big for 64 bits and must still count as
        // out of range, not as text that is no number.
        const std::string bad[] = {"abc", "", "5x", " ", std::to_string(row.min - 1), std::to_string(row.max + 1),
                                   "99999999999999999999"};
        // The text goes between the quotes unchanged, which holds only because the bad texts have
        // no character to escape and are short enough not to be cut. A row with its own refusal
        // line leaves the range out of this message.
        auto not_a_number = [&](const std::string &b) {
            return std::string(row.name) + ": \"" + b + "\" is not a number" +
                   (row.refusal ? std::string()
                                : " (" + std::to_string(row.min) + ".." + std::to_string(row.max) + ")") +
                   "\n";
        };
        // Each value position is tried in turn while the others hold the lower limit, which is
        // valid, so the refusal can only come from position k. For an option with two values and a
        // lower limit of 0, "5x" is tried as "5x 0" and then as "0 5x".
        for (size_t k = 0; k < row.arity; k++) {
            for (size_t bi = 0; bi < std::size(bad); bi++) {
                const std::string &b = bad[bi];
                const std::string line = bi < 4 ? not_a_number(b) : range_line;
                std::vector<std::string> args = {"game.nes", row.name};
                for (size_t j = 0; j < row.arity; j++) args.push_back(j == k ? b : std::to_string(row.min));
                std::vector<std::string> keep;
                parsed p = parse(args, keep);
                EXPECT_EQ(p.status, 2) << row.name << " '" << b << "'";
                EXPECT_EQ(p.err, line) << row.name << " '" << b << "'";
                cyc_main_options_free(&p.o);
            }
        }
    }
    // If the limits test skipped all rows, nothing would have been checked and the test would
    // still pass; this makes that a failure.
    EXPECT_GT(numeric, 0);
}

}  // namespace
