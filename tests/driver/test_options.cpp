// The command line: every refusal's exact line and status, the fields the
// accepted forms set, and the usage text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/options.h"
#include "machine/machine.h"

namespace {

// Runs argument lists through cyc_main_parse and checks the status, the exact stderr text and the
// option set that come back. Status 2 is a refusal with one line printed, and -1 is an accepted
// command line. The parsing tests keep a vector of strings alive next to the result, because the
// option set can point into it, and release the set with cyc_main_options_free. Two settings,
// cyc_native_enabled and cyc_ram_init_mode, are process-wide variables instead of option fields,
// so they get known values before each parse.
struct parsed {
    int status;
    std::string err;
    cyc_main_options o;
};

// Parse "prog" followed by `args`; the strings must outlive the result's
// option set, so they are kept in `keep`.
parsed parse(const std::vector<std::string> &args, std::vector<std::string> &keep) {
    // The program name goes in front before any pointer is taken: inserting moves the strings, and
    // a short string may hold its characters inside itself, so pointers taken earlier would go
    // stale.
    keep = args;
    keep.insert(keep.begin(), "tobrin");
    // argv ends with the customary null pointer, which the count given to the parser leaves out:
    // {"game.nes"} makes argc 2 and three entries. The array dies on return; the strings stay in
    // `keep`.
    std::vector<char *> argv;
    for (std::string &s : keep) argv.push_back(s.data());
    argv.push_back(nullptr);
    parsed p;
    cyc_main_options_init(&p.o);
    // Fixed starting values, so that what an earlier parse left cannot pass for this one's result:
    // --interp-only shows as 1 turning to 0, "--ram-init zeros" as 0 turning to 1.
    cyc_native_enabled = 1;
    cyc_ram_init_mode = 0;
    testing::internal::CaptureStderr();
    p.status = cyc_main_parse((int)keep.size(), argv.data(), &p.o);
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

// One refused command line, without the program name, and the whole stderr text expected for it,
// newline included.
struct refusal_case {
    std::vector<std::string> args;
    std::string line;
};

TEST(CommandLine, each_refusal_prints_its_line_and_ends_with_status_2) {
    // Number cases sit just past the limits, 263 and -1 for a range of 0 to 262, while "5x" and ""
    // show that the entire word has to be a number. Zapper port "12" begins with an allowed digit,
    // so it catches a check that looks at the first character alone.
    const refusal_case cases[] = {
        // A value option written last matches nothing and ends as unknown.
        {{"--frames"}, "unknown argument: --frames\n"},
        {{"game.nes", "--hash-out"}, "unknown argument: --hash-out\n"},
        {{"game.nes", "--spam", "3"}, "unknown argument: --spam\n"},
        {{"--bogus", "game.nes"}, "unknown argument: --bogus\n"},
        // A second positional argument goes to the game module, which has no
        // options here.
        {{"a.nes", "b.nes"}, "unknown argument: b.nes\n"},
        {{"--extra-scanlines", "263"}, "--extra-scanlines: 0..262\n"},
        {{"--extra-scanlines", "-1"}, "--extra-scanlines: 0..262\n"},
        {{"--extra-scanlines", "5x"}, "--extra-scanlines: 0..262\n"},
        {{"--extra-scanlines", ""}, "--extra-scanlines: 0..262\n"},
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
    };
    for (const refusal_case &c : cases) {
        std::vector<std::string> keep;
        parsed p = parse(c.args, keep);
        // The second argument is added only if there is one; {"--frames"} has a single word.
        std::string label = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(p.status, 2) << label;
        EXPECT_EQ(p.err, c.line) << label;
        // parse() initialises the set whatever the outcome, so it is released after a refusal too.
        cyc_main_options_free(&p.o);
    }
}

TEST(CommandLine, accepted_forms_set_their_fields_and_print_nothing) {
    std::vector<std::string> keep;
    // Putting many options on one line also checks how many words each consumes: --spam takes two,
    // --interp-only none. A word too many or too few would turn a later one into an unknown
    // argument or leave a field unset.
    parsed p = parse({"game.nes", "--frames", "12abc", "--zapper-port", "0", "--ring-frames", "3:7",
                      "--frame-log-frames", "10:12", "--extra-scanlines", "262", "--spam", "2", "5", "--spam-seed",
                      "0", "--region", "pal", "--console", "famicom", "--ram-init", "zeros", "--interp-only",
                      "--present-size", "640x480", "--replay-view", "3", "--fds-boot-disk", "1B", "--fds-event",
                      "10:insert=2A"},
                     keep);
    // After a refusal the fields below would mean nothing, so the test stops here and shows the
    // parser's line.
    ASSERT_EQ(p.status, -1) << p.err;
    EXPECT_EQ(p.err, "");
    EXPECT_STREQ(p.o.image_path, "game.nes");
    EXPECT_EQ(p.o.frames, 12);  // atol takes the leading number
    EXPECT_TRUE(p.o.frames_given);
    EXPECT_TRUE(p.o.headless);
    EXPECT_EQ(p.o.zapper_port, 0);  // given, and plugs in no gun
    EXPECT_EQ(p.o.ring_first, 3);
    EXPECT_EQ(p.o.ring_last, 7);
    EXPECT_EQ(p.o.frame_log_first, 10);
    EXPECT_EQ(p.o.frame_log_last, 12);
    EXPECT_EQ(p.o.extra_scanlines, 262);
    EXPECT_EQ(p.o.spam_page, 2);
    EXPECT_EQ(p.o.spam_row, 5);
    // The default seed is 1, so a 0 here can only come from the option.
    EXPECT_EQ(p.o.spam_seed, 0u);
    // pal is stored as 1 and famicom, on the next line, as 2; -1 is kept for "not given".
    EXPECT_EQ(p.o.region, 1);
    EXPECT_EQ(p.o.console, 2);
    // "zeros" is stored as 1, which keeps it apart from the 0 that parse() puts there beforehand.
    EXPECT_EQ(cyc_ram_init_mode, 1);
    EXPECT_EQ(cyc_native_enabled, 0);
    EXPECT_EQ(p.o.present_w, 640);
    EXPECT_EQ(p.o.present_h, 480);
    EXPECT_EQ(p.o.replay_view, 3);
    // "1B" becomes 1, one above the default of 0.
    EXPECT_EQ(p.o.fds.boot_side, 1);
    EXPECT_TRUE(p.o.fds_events);
    cyc_main_options_free(&p.o);
    // The line above switched both process-wide variables; they are put back for whatever test
    // runs next in this process.
    cyc_native_enabled = 1;
    cyc_ram_init_mode = 0;
}

TEST(CommandLine, defaults_without_options) {
    std::vector<std::string> keep;
    parsed p = parse({"game.nes"}, keep);
    ASSERT_EQ(p.status, -1);
    EXPECT_FALSE(p.o.headless);
    // Since 600 is itself a valid count, frames_given is what tells a typed "--frames 600" from no
    // option at all.
    EXPECT_EQ(p.o.frames, 600);
    EXPECT_FALSE(p.o.frames_given);
    EXPECT_EQ(p.o.spam_page, -1);
    EXPECT_EQ(p.o.spam_seed, 1u);
    EXPECT_EQ(p.o.barcode_module_cycles, 1000ul);
    EXPECT_EQ(p.o.trace_frame, -1);
    EXPECT_EQ(p.o.ring_last, -1);
    // -1 means "not given" where 0 is a real choice, as "--zapper-port 0" is in the test above.
    EXPECT_EQ(p.o.zapper_port, -1);
    EXPECT_EQ(p.o.region, -1);
    EXPECT_EQ(p.o.console, -1);
    EXPECT_EQ(p.o.fds.boot_side, 0);
    cyc_main_options_free(&p.o);
}

TEST(CommandLine, repeated_save_states_keep_their_order) {
    std::vector<std::string> keep;
    // Two entries for frame 0 show that a later one does not replace an earlier one.
    parsed p = parse({"game.nes", "--save-state", "0:a.st", "--save-state", "0:b.st", "--save-state", "7:c:d.st"},
                     keep);
    ASSERT_EQ(p.status, -1) << p.err;
    // The count is asserted before the entries are read, since a shorter list would be indexed
    // past its end.
    ASSERT_EQ(p.o.save_state_count, 3u);
    EXPECT_EQ(p.o.save_states[0].frame, 0);
    EXPECT_STREQ(p.o.save_states[0].path, "a.st");
    EXPECT_EQ(p.o.save_states[1].frame, 0);
    EXPECT_STREQ(p.o.save_states[1].path, "b.st");
    EXPECT_EQ(p.o.save_states[2].frame, 7);
    EXPECT_STREQ(p.o.save_states[2].path, "c:d.st");  // split at the first ':'
    // Nothing but --save-state accompanies the image path, so that option alone turned headless
    // on.
    EXPECT_TRUE(p.o.headless);
    cyc_main_options_free(&p.o);
}

// Both options fill the same field, input_path; what separates them is whether headless is
// switched on.
TEST(CommandLine, window_input_keeps_the_window_and_input_selects_headless) {
    std::vector<std::string> keep;
    parsed w = parse({"game.nes", "--window-input", "steps.txt"}, keep);
    ASSERT_EQ(w.status, -1);
    EXPECT_FALSE(w.o.headless);
    EXPECT_STREQ(w.o.input_path, "steps.txt");
    cyc_main_options_free(&w.o);

    // Refilling `keep` drops the strings the first result pointed to, so `w` has to be finished
    // with and freed before this call.
    parsed h = parse({"game.nes", "--input", "steps.txt"}, keep);
    ASSERT_EQ(h.status, -1);
    EXPECT_TRUE(h.o.headless);
    EXPECT_STREQ(h.o.input_path, "steps.txt");
    cyc_main_options_free(&h.o);
}

TEST(CommandLine, options_are_compared_before_the_image_path) {
    // "--frames" takes "--headless" as its value: the first match wins and
    // consumes the next argument whatever it looks like.
    std::vector<std::string> keep;
    // atol finds no digits in "--headless" and gives 0, not the default of 600. "game.nes" is then
    // free to become the image path.
    parsed p = parse({"--frames", "--headless", "game.nes"}, keep);
    ASSERT_EQ(p.status, -1);
    EXPECT_EQ(p.o.frames, 0);
    EXPECT_STREQ(p.o.image_path, "game.nes");
    cyc_main_options_free(&p.o);
}

TEST(CommandLine, usage_text_is_exact) {
    // The literals join into one string, so each newline is written out. "prog" is the name handed
    // to the print call below.
    const char *expected =
        "usage: prog <rom.nes | disk.fds> [--interp-only] [--align N] [--scale N]\n"
        "       [--save-file FILE] (raw battery RAM/EEPROM, loaded and atomically saved)\n"
        "       [--datach-save-file FILE] (shared internal EEPROM)\n"
        "       [--barcode DIGITS --barcode-frame N --barcode-module-cycles N]\n"
        "       headless: [--frames N] [--acccoin] [--hash-out FILE]\n"
        "       [--spam PAGE ROW] [--spam-seed N] [--spam-no-dpad] [--input FILE]\n"
        "       [--trace-frame N --trace-out FILE] [--state-frame N --state-out FILE]\n"
        "       [--miss-log FILE] [--capture-log FILE] [--ram-view-list FILE]\n"
        "       [--screenshot FILE [--shot-every N]] [--wav-out FILE]\n"
        "       [--console nes|famicom|default]\n"
        "       [--frame-log FILE [--frame-log-frames A:B]] [--ring-out FILE [--ring-frames A:B]]\n"
        "       FDS: [--fds-bios FILE] [--fds-boot-disk none|SIDE] [--fds-event F:ACTION]\n"
        "            [--fds-profile mesen|mesen2|hardware] [--fds-crc computed|mesen]\n"
        "            [--fds-crc-check] [--fds-write-protect] [--fds-write-at head|mesen]\n"
        "            [--save-file FILE | --no-save] [--fds-import-ips FILE] [--fds-export-ips FILE]\n"
        "            [--fds-hle auto-swap,fast-load|all|off] [--realtime]\n"
        "       [--save-state F:FILE] [--load-state FILE] [--mods-root DIR]\n"
        "       [--region ntsc|pal] (game default, or NES 2.0 header)\n"
        "       [--extra-scanlines N] MMC1/UxROM/MMC3 CPU budget enhancement, 0..262 (0: stock)\n"
        "       [--zapper-port N] [--zapper-input FILE] FRAME X Y TRIGGER schedule\n"
        "       window: [--pause-unfocused] [--tcp PORT] [--config FILE]\n"
        "       [--present-out FILE [--present-every N] [--present-size WxH]]\n";
    // open_memstream allocates and grows the buffer itself and reports it through these two
    // variables.
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    cyc_main_print_usage(f, "prog");
    // Both variables are dependable only after a flush or close, so the stream is closed before
    // they are read.
    fclose(f);
    // Building the string from the length keeps any zero byte in the text visible to the
    // comparison.
    EXPECT_EQ(std::string(text, size), expected);
    // The stream's buffer comes from malloc and belongs to the caller.
    free(text);
}

}  // namespace
