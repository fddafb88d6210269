// Input scripts and Zapper schedules: what the readers take and refuse, the
// pads the headless applier composes frame by frame, the window appliers,
// the pass over earlier steps after a state load, and seeded runs of mangled
// scripts and schedules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/cheat.h"
#include "driver/script.h"
#include "support/rng.h"
#include "support/scratch.h"

namespace {

// Feeds text to the input script and Zapper readers through real files in a scratch directory,
// then checks what they store, print or refuse. The readers keep their steps, cheats and pads in
// state shared by the whole process, so the fixture resets both modules around each test, and
// tests that read several texts reset again between them. A read is followed either by a look at
// the stored events or by an advance to a frame and a compose of the four pads. The captured text
// in `err`, and in `out` for scripts, belongs to the latest read.
struct script_fixture : ::testing::Test {
    temp_dir dir;
    std::string out, err;
    void SetUp() override {
        cyc_script_reset();
        cyc_cheat_reset();
    }
    void TearDown() override {
        cyc_script_reset();
        cyc_cheat_reset();
    }
    bool read_script(const std::string &text) {
        put_file(dir / "in.txt", text);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool ok = cyc_script_read_input((dir / "in.txt").c_str());
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return ok;
    }
    // Captures stderr only, so `out` keeps whatever an earlier read_script left in it.
    bool read_zapper(const std::string &text) {
        put_file(dir / "z.txt", text);
        testing::internal::CaptureStderr();
        bool ok = cyc_script_read_zapper((dir / "z.txt").c_str());
        err = testing::internal::GetCapturedStderr();
        return ok;
    }
    // Pads of `port` at each frame from 0 to `frames` - 1, as the headless
    // applier composes them.
    std::vector<uint8_t> timeline(int port, int frames) {
        std::vector<uint8_t> v;
        for (int f = 0; f < frames; f++) {
            // Advance comes before compose, so a step for frame f already shows in entry f. Frames
            // are visited in rising order because steps are consumed as they are reached.
            cyc_script_advance(f);
            uint8_t pads[4];
            cyc_script_compose(pads);
            v.push_back(pads[port]);
        }
        return v;
    }
};

using Script = script_fixture;

// Each row is one line of script and the single event it must become. A port prefix counts from 1
// and is stored from 0, so "2:" gives port 1, and no prefix means port 0. Buttons add up as bits:
// A is 0x80 and B is 0x40, hence 0xC0 for both. X lines leave `buttons` at 0 and put L as 1 and R
// as 2 into `extra`.
TEST_F(Script, pad_steps_by_prefix) {
    struct row {
        const char *line;
        uint8_t port, buttons, kind;
        uint32_t extra;
    };
    const row rows[] = {
        {"10 1:A+B", 0, 0xC0, CYC_SCRIPT_SET, 0},
        {"10 A b", 0, 0xC0, CYC_SCRIPT_SET, 0},
        {"3 2:select START up Down left RIGHT", 1, 0x3F, CYC_SCRIPT_SET, 0},
        {"4 4:\tA+b", 3, 0xC0, CYC_SCRIPT_SET, 0},
        {"20 L2:START", 1, 0x10, CYC_SCRIPT_LATCH, 0},
        {"20 l3:a", 2, 0x80, CYC_SCRIPT_LATCH, 0},
        {"40 L2:= A", 1, 0, CYC_SCRIPT_RELEASE, 0},
        {"5 X1:L+R", 0, 0, CYC_SCRIPT_EXTRA, 3},
        {"5 x4:r", 3, 0, CYC_SCRIPT_EXTRA, 2},
        {"5 X1:-", 0, 0, CYC_SCRIPT_EXTRA, 0},
        {"100 1:-", 0, 0, CYC_SCRIPT_SET, 0},
        {"100 -", 0, 0, CYC_SCRIPT_SET, 0},
        {"7", 0, 0, CYC_SCRIPT_SET, 0},
        {"9 start\r", 0, 0x10, CYC_SCRIPT_SET, 0},
        {"-3 A", 0, 0x80, CYC_SCRIPT_SET, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.line);
        cyc_script_reset();
        ASSERT_TRUE(read_script(std::string(r.line) + "\n")) << err;
        size_t n;
        const cyc_script_event *e = cyc_script_steps(&n);
        // Must stop the test on failure, since `e` is read right after and needs an entry behind
        // it.
        ASSERT_EQ(n, 1u);
        // atoi stops at the first character after the number, so the expected frame comes from the
        // row's own text, the sign of "-3 A" included.
        EXPECT_EQ(e->frame, atoi(r.line));
        EXPECT_EQ(e->port, r.port);
        EXPECT_EQ(e->buttons, r.buttons);
        EXPECT_EQ(e->kind, r.kind);
        EXPECT_EQ(e->extra, r.extra);
    }
}

TEST_F(Script, comments_and_blank_lines_are_passed_over) {
    // Covers UTF-8 bytes inside a comment, an indented comment, a line of blanks only and a CRLF
    // ending; the step on the last line is the only thing kept.
    ASSERT_TRUE(read_script("# comment \xC3\xA9t\xC3\xA9\n\n   \t\n  # indented\n12 A\r\n")) << err;
    size_t n;
    const cyc_script_event *e = cyc_script_steps(&n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(e->frame, 12);
    EXPECT_EQ(out, "input: 1 steps, 0 disk events, 0 cheat commands from " + dir / "in.txt" + "\n");
}

// A line is read whole, however long: a comment's tail is never a command,
// and a frame number never wraps into another frame.
TEST_F(Script, a_long_line_is_one_line_and_frames_do_not_wrap) {
    const std::string comment = "# " + std::string(300, 'x') + " 0 POKE 0300 77\n";
    // "1 A" and 252 spaces make 255 characters, so a reader taking lines in pieces of 255 would
    // cut just before "+B" and lose that button from the step.
    const std::string step = "1 A" + std::string(252, ' ') + "+B\n";
    ASSERT_TRUE(read_script(comment + step + "99999999999 B\n-99999999999 SELECT\n")) << err;
    EXPECT_EQ(cyc_script_cheat_count(), 0u);
    size_t n;
    const cyc_script_event *e = cyc_script_steps(&n);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(e[0].frame, 1);
    EXPECT_EQ(e[0].buttons, 0xC0);
    // Frames outside the 32-bit range stop at its ends. Cut to 32 bits, 99999999999 would instead
    // have become frame 1215752191.
    EXPECT_EQ(e[1].frame, INT32_MAX);
    EXPECT_EQ(e[2].frame, INT32_MIN);
}

// What a line cannot mean is said with its line number, and the script is
// refused: a word that names no button, bytes that are not text, a line
// without its frame number.
TEST_F(Script, what_cannot_be_read_is_refused_with_its_line) {
    const std::string path = dir / "in.txt";
    const struct {
        // A std::string with an explicit length lets one row carry a zero byte, which a plain C
        // string would end at.
        std::string text;
        const char *message;
    } rows[] = {
        {"1 A\n10 FOOBAR\n", ":2: unknown button \"FOOBAR\": FOOBAR\n"},
        {"4 4:A+junk+B\n", ":1: unknown button \"junk\": 4:A+junk+B\n"},
        {"8 5:A\n", ":1: unknown button \"5:A\": 5:A\n"},
        {"9 AB START\n", ":1: unknown button \"AB\": AB START\n"},
        {"5 X1:A\n", ":1: unknown extra input \"A\": X1:A\n"},
        {"100 -A\n", ":1: unknown button \"-A\": -A\n"},
        {"100 1:- A\n", ":1: unknown button \"-\": 1:- A\n"},
        {"5 disk_eject\n", ":1: unknown button \"disk_eject\": disk_eject\n"},
        {"# ok\n3 A\xFF\xFE\n", ":2: not a line of text: 3 A\\xFF\\xFE\n"},
        {std::string("3 A\0 B\n", 8), ":1: not a line of text (a zero byte): 3 A\n"},
        {"START at once\n", ":1: a step is a frame number, a space and a command: START at once\n"},
        {"10START\n", ":1: a step is a frame number, a space and a command: 10START\n"},
    };
    for (const auto &r : rows) {
        cyc_script_reset();
        EXPECT_FALSE(read_script(r.text)) << r.text;
        // The whole of stderr is compared, so a refusal gives exactly one message. The button,
        // extra input and disk messages end with the command as written, without its frame number.
        EXPECT_EQ(err, path + r.message);
        // A refused script prints no summary line.
        EXPECT_EQ(out, "");
    }
}

TEST_F(Script, latches_override_the_set_state_until_released) {
    ASSERT_TRUE(read_script("20 L2:START\n30 2:UP\n40 L2:=\n")) << err;
    std::vector<uint8_t> t = timeline(1, 50);
    // A latch replaces the set buttons and is not merged with them: from frame 30 the port has UP
    // set underneath, yet reads 0x10 and not 0x18. The release at 40 uncovers the UP that was
    // stored meanwhile, 0x08.
    for (int f = 0; f < 50; f++) EXPECT_EQ(t[f], f < 20 ? 0 : f < 40 ? 0x10 : 0x08) << "frame " << f;
}

TEST_F(Script, steps_apply_in_file_order_and_are_never_sorted) {
    // The step for frame 5 waits behind the one for frame 10.
    ASSERT_TRUE(read_script("10 A\n5 B\n12 1:-\n")) << err;
    std::vector<uint8_t> t = timeline(0, 14);
    // Nothing happens at frame 5, because the step for 10 stands first. At frame 10 both are due
    // in one advance, A and then B, and the later one replaces the earlier, leaving 0x40 until 12
    // clears it.
    for (int f = 0; f < 14; f++) EXPECT_EQ(t[f], f < 10 ? 0 : f < 12 ? 0x40 : 0) << "frame " << f;
}

TEST_F(Script, extra_words_reach_the_ports_that_got_one) {
    ASSERT_TRUE(read_script("5 X1:L+R\n6 X3:R\n")) << err;
    cyc_script_advance(4);
    // `given` stays 0 until a port's first X step has been reached, which tells a port without
    // extra input from one whose word is 0.
    EXPECT_EQ(cyc_script_pad_state()->given[0], 0);
    // Jumping from 4 to 6 applies the step of frame 5 as well; no frame needs to be visited for
    // its steps to count.
    cyc_script_advance(6);
    const cyc_script_pads *s = cyc_script_pad_state();
    EXPECT_EQ(s->word[0], 3u);
    EXPECT_EQ(s->word[2], 2u);
    EXPECT_EQ(s->given[1], 0);
}

TEST_F(Script, extra_bits_of_word_lists) {
    const std::pair<const char *, uint32_t> rows[] = {
        {"", 0}, {"L", 1}, {"r", 2}, {"L+R", 3}, {"  l\tR\n", 3}, {"LR", 0}, {"A+R", 2}, {"L\r", 1}, {"L\nR", 1},
    };
    // Unknown words add nothing here, so "A+R" gives 2, whereas the script reader refuses such a
    // line. "LR" is one unknown word, not two letters, and a line break ends the list, so "L\nR"
    // gives 1.
    for (const auto &[text, bits] : rows) EXPECT_EQ(cyc_script_extra_bits(text), bits) << text;
}

TEST_F(Script, cheat_and_disk_commands_go_to_their_schedules) {
    ASSERT_TRUE(read_script("0 POKE $0010 05\n3 hold 20 7\n4 Unhold ALL\n6 DISK_EJECT\n7 DISK_INSERT 1B\n8 A\n"))
        << err;
    size_t n, cursor;
    const cyc_cheat_scheduled *s = cyc_cheat_schedule_entries(&n, &cursor);
    // The three cheat lines land in the cheat module's schedule in file order; the pad step and
    // the disk commands are not among them.
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(s[1].frame, 3);
    EXPECT_EQ(s[1].command.kind, CYC_CHEAT_HOLD);
    EXPECT_EQ(s[2].command.kind, CYC_CHEAT_UNHOLD_ALL);
    EXPECT_EQ(cyc_script_cheat_count(), 3u);
    cyc_script_steps(&n);
    EXPECT_EQ(n, 1u);
    // The summary is matched in two pieces around the disk event count, so the test holds whatever
    // that number is.
    EXPECT_NE(out.find("input: 1 steps, "), std::string::npos) << out;
    EXPECT_NE(out.find(" disk events, 3 cheat commands from "), std::string::npos) << out;
}

TEST_F(Script, bad_cheat_and_disk_commands_refuse_the_script) {
    struct row {
        const char *text, *message;
    };
    const std::string path = dir / "in.txt";
    // $2000 lies one past the end of the first RAM range, and $100000010 would become $0010 if cut
    // to 32 bits. The second row also has no newline at its end, and its line is still read and
    // numbered.
    const row rows[] = {
        {"1 A\n0 POKE $2000 05\n", ":2: cheat: $2000-$2000 is not RAM ($0000-$1FFF, $6000-$DFFF): POKE $2000 05\n"},
        {"0 POKE $100000010 05", ":1: cheat: bad address: POKE $100000010 05\n"},
        {"0 hold_max 10\n", ":1: cheat: bad byte value: hold_max 10\n"},
        {"0 POKE2 10 5\n", ":1: unknown cheat command: POKE2 10 5\n"},
        {"5 DISK_FLIP\n", ":1: bad disk command: DISK_FLIP\n"},
        {"5 DISK_SELECT\n", ":1: bad disk command: DISK_SELECT\n"},
    };
    for (const row &r : rows) {
        cyc_script_reset();
        // Scheduled cheats live in their own module, so resetting the script alone would carry
        // them from one row into the next.
        cyc_cheat_reset();
        EXPECT_FALSE(read_script(r.text)) << r.text;
        EXPECT_EQ(err, path + r.message);
        EXPECT_EQ(out, "");
    }
}

TEST_F(Script, a_missing_script_is_refused) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cyc_script_read_input((dir / "none").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot read " + dir / "none" + "\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cyc_script_read_zapper((dir / "none").c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot read Zapper input " + dir / "none" + "\n");
}

TEST_F(Script, zapper_lines) {
    struct row {
        std::string text;
        bool ok;
        size_t events;  // taken, or the line refused
    };
    // Frames may repeat but not fall, and must fit 0 to 2147483647, unlike script steps, which may
    // be negative. Coordinates may be negative, but not beyond the range of the number. Text after
    // the trigger is refused unless it is a comment.
    const row rows[] = {
        {"10 128 120 1\n", true, 1},
        {"10 128 120 1 extra\n", false, 1},
        {"10 128 120 1extra\n", false, 1},
        {"10 -5 20 0\n", true, 1},
        {"10 1 1 0\n9 1 1 0\n", false, 2},
        {"10 1 1 0\n10 2 2 1\n", true, 2},
        {"# aim\n\n  \t\n10 1 1 0 # comment\n", true, 1},
        {"10 1 1 2\n", false, 1},
        {"-1 1 1 0\n", false, 1},
        {"10 1 1\n", false, 1},
        {"2147483647 0 0 1\n", true, 1},
        {"2147483648 0 0 1\n", false, 1},
        {"4294967306 0 0 1\n", false, 1},  // 2^32 + 10 would wrap to frame 10
        {"1 99999999999 0 0\n", false, 1},
        {"10,1 1 0\n", false, 1},
        {"10 1 1 0\r\n", true, 1},
        {"# " + std::string(300, 'x') + " 5 1 1 0\n10 1 1 0\n", true, 1},
        {std::string("10 1 1 0\0 2\n", 12), false, 1},
    };
    for (const row &r : rows) {
        cyc_script_reset();
        EXPECT_EQ(read_zapper(r.text), r.ok) << r.text;
        size_t n;
        cyc_script_zapper_events(&n);
        // The stored count is compared only when the file was taken; for a refused one `events` is
        // the line number expected in the message.
        if (r.ok) {
            EXPECT_EQ(n, r.events) << r.text;
        }
        EXPECT_EQ(err, r.ok ? ""
                            : dir / "z.txt" + ":" + std::to_string(r.events) +
                                  ": Zapper input is ordered lines of FRAME X Y TRIGGER(0|1)\n")
            << r.text;
    }
}

TEST_F(Script, a_state_load_passes_over_earlier_steps_with_their_buttons_kept) {
    ASSERT_TRUE(read_script("10 START\n20 L2:A\n30 1:-\n40 B\n")) << err;
    // All steps up to frame 30 are applied without playing the frames, while B at 40 stays ahead.
    // START was set and cleared on the way, but the latch on the second port has no release yet.
    cyc_script_skip_before(31);
    size_t n;
    cyc_script_steps(&n);
    uint8_t pads[4];
    cyc_script_compose(pads);
    EXPECT_EQ(pads[0], 0);      // released at 30
    EXPECT_EQ(pads[1], 0x80);   // still latched
    cyc_script_reset();
    ASSERT_TRUE(read_script("10 START\n30 1:-\n")) << err;
    // The limit is exclusive: the clearing step at 30 is left for the next advance, so START still
    // reads 0x10 until advance(30) runs.
    cyc_script_skip_before(30);  // the step of frame 30 is the continued run's
    cyc_script_compose(pads);
    EXPECT_EQ(pads[0], 0x10);
    cyc_script_advance(30);
    cyc_script_compose(pads);
    EXPECT_EQ(pads[0], 0);
}

TEST_F(Script, window_appliers_pass_latches_over) {
    uint8_t pads[4] = {9, 9, 9, 9};
    EXPECT_FALSE(cyc_script_frame_input(0, pads, 4));  // no window script
    ASSERT_TRUE(read_script("1 2:UP\n2 L2:A\n3 X2:L\n")) << err;
    cyc_script_window = 1;
    // One call for frame 3 takes all three steps. Port 1 keeps UP from the set step, where the
    // headless compose would have shown the latched A.
    EXPECT_TRUE(cyc_script_frame_input(3, pads, 2));
    EXPECT_EQ(pads[1], 0x08);  // the latch was consumed without effect
    EXPECT_EQ(pads[2], 9);     // only `count` bytes
    uint32_t words[6] = {7, 7, 7, 7, 7, 7};
    // There are four ports, so the result is 4 although six words were offered, and words[4] keeps
    // its 7. words[0] also keeps its 7 because that port had no X step, while words[1] becomes 1
    // for L.
    EXPECT_EQ(cyc_script_extra_words(words, 6), 4u);
    EXPECT_EQ(words[0], 7u);
    EXPECT_EQ(words[1], 1u);
    EXPECT_EQ(words[4], 7u);
}

// Seeded runs of mangled scripts and schedules: the readers never crash,
// every step they keep is well formed, and a refused file says why.
TEST_F(Script, mangled_scripts_and_schedules) {
    const std::string script =
        "# script\n0 POKE $0010 05\n5 1:A+B\n10 L2:START\n20 L2:=\n30 X1:L+R\n40 HOLD 6000-6003 40 IF 0020 == 01\n"
        "50 UNHOLD ALL\n60 DISK_EJECT\n70 -\n80 4:SELECT\n";
    const std::string schedule = "0 10 10 0\n5 128 120 1\n5 -3 400 0\n90 255 239 1 # end\n";
    static const char *const tokens[] = {"POKE", "HOLD_MAX", "UNHOLD", "ALL", "IF", "==", "!&", "$", "0x", "-",
                                         ":", "L2:", "X4:", "L1:=", "DISK_", "\n", "\r", "#", "99999999999",
                                         "+", "\t", "FFFF", "\0"};
    // Fixed seeds make each run produce the same texts, so a failure can be repeated.
    for (uint64_t seed : {1ull, 0xFEEDull, 0x5C417ull}) {
        test_rng rng{seed};
        for (int i = 0; i < 200; i++) {
            for (const std::string *base : {&script, &schedule}) {
                // Mangling works on a fresh copy, so each round starts from the intact base and
                // changes do not pile up.
                std::vector<uint8_t> v(base->begin(), base->end());
                test_mutate(v, rng, tokens, sizeof tokens / sizeof *tokens, true);
                cyc_script_reset();
                cyc_cheat_reset();
                const std::string text(v.begin(), v.end());
                // The base picked by address decides the reader, so script text never goes to the
                // Zapper reader or the reverse.
                const bool ok = base == &script ? read_script(text) : read_zapper(text);
                SCOPED_TRACE(text);
                if (!ok) {
                    EXPECT_FALSE(err.empty());
                    continue;
                }
                size_t n;
                const cyc_script_event *e = cyc_script_steps(&n);
                for (size_t k = 0; k < n; k++) {
                    EXPECT_LT(e[k].port, 4);
                    EXPECT_LE(e[k].kind, 3);
                    // Only X steps may carry an extra word, and its two bits, L and R, cap it at
                    // 3.
                    if (e[k].kind != CYC_SCRIPT_EXTRA) {
                        EXPECT_EQ(e[k].extra, 0u);
                    }
                    EXPECT_LE(e[k].extra, 3u);
                }
                const cyc_script_zapper_event *z = cyc_script_zapper_events(&n);
                for (size_t k = 0; k < n; k++) {
                    // The first event is compared with 0 and each later one with its predecessor,
                    // which checks both that no frame is negative and that the order never falls.
                    EXPECT_GE(z[k].frame, k ? z[k - 1].frame : 0);
                    EXPECT_TRUE(z[k].trigger == 0 || z[k].trigger == 1);
                }
                // No step can lie beyond INT32_MAX, so this one advance runs through everything
                // that was kept; getting past it without a crash is the check.
                cyc_script_advance(INT32_MAX);
            }
        }
    }
}

}  // namespace
