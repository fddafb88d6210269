// Replay segments read back: the header, frame groups, a tail cut short, the
// refusals, the script a re-run is given, and seeded runs of mangled
// segments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/replay_reader.h"
#include "support/rng.h"

namespace {

const char header[] =
    "CYCREPLAY 2\nSEGMENT 3\nSESSION /tmp/r/demo-replay-20260101-120000-42\nFIRST_FRAME 100\nWHY segment length\n"
    "PROGRAM game prg=0123ABCD cart=89ABCDEF\nREGION pal\nFDS 0\nEXTRA_SCANLINES 5\nNATIVE 0\nPOLICY 00000002\n"
    "MODS 0\nVIDEO 1 300 800 600\nVIEW_MODE 2\nOPTION --wide\nOPTION --aspect 16:9\nBEGIN\n";

// Two frame groups, each closed by its H line. Frame 100 has the light gun, frame 101 a poke and
// two disk events, so the optional lines are seen both present and absent.
const char frames[] =
    "Z 100 12 -1 0\nE 100 00000001 00000000 00000000 00000002\nI 100 80 00 80 00 00 00 81 00\n"
    "H 100 0123456789ABCDEF FEDCBA9876543210 C000 01 02 03 FD 24 123456\n"
    "P 101 0300 12\nD 101 E\nD 101 I 1\nE 101 00000000 00000000 00000000 00000000\n"
    "I 101 10 00 10 00 00 00 10 00\nH 101 1111111111111111 2222222222222222 C010 00 00 00 FF 04 153000\n";

// Checks the reader's verdict against the expected one and hands back the segment, with the
// message if the caller asks for it.
cyc_replay_segment read(const std::string &text, bool expect_ok = true, std::string *why = nullptr) {
    cyc_replay_segment s;
    char message[160];
    EXPECT_EQ(cyc_replay_read_segment(text.data(), text.size(), &s, message, sizeof message), expect_ok) << message;
    if (why) *why = message;
    return s;
}

TEST(ReplayReader, HeaderAndFrameGroups) {
    const cyc_replay_segment s = read(std::string(header) + frames);
    EXPECT_EQ(s.number, 3u);
    EXPECT_EQ(s.session, "/tmp/r/demo-replay-20260101-120000-42");
    EXPECT_EQ(s.first_frame, 100u);
    EXPECT_EQ(s.why, "segment length");
    EXPECT_EQ(s.program, "game");
    EXPECT_EQ(s.prg_hash, 0x0123ABCDu);
    EXPECT_EQ(s.cart_hash, 0x89ABCDEFu);
    // The region is kept as a number, and pal reads as 1.
    EXPECT_EQ(s.region, 1);
    EXPECT_EQ(s.extra_scanlines, 5u);
    EXPECT_EQ(s.native, 0);
    EXPECT_EQ(s.policy, 2u);
    EXPECT_EQ(s.video[1], 300);
    EXPECT_EQ(s.video[3], 600);
    EXPECT_TRUE(s.has_view_mode);
    EXPECT_EQ(s.view_mode, 2);
    EXPECT_EQ(s.options, (std::vector<std::string>{"--wide", "--aspect 16:9"}));
    ASSERT_EQ(s.frames.size(), 2u);
    EXPECT_FALSE(s.incomplete);
    const cyc_replay_frame_group &a = s.frames[0];
    EXPECT_TRUE(a.has_zapper);
    EXPECT_EQ(a.zapper_y, -1);
    EXPECT_EQ(a.extra[3], 2u);
    EXPECT_EQ(a.applied[0], 0x81);
    EXPECT_EQ(a.memory_hash, 0x0123456789ABCDEFull);
    EXPECT_EQ(a.s, 0xFD);
    // The cycle count is decimal, unlike the hashes and registers before it on the H line.
    EXPECT_EQ(a.cycles, 123456u);
    const cyc_replay_frame_group &b = s.frames[1];
    ASSERT_EQ(b.pokes.size(), 1u);
    EXPECT_EQ(b.pokes[0].address, 0x300);
    ASSERT_EQ(b.disks.size(), 2u);
    // Disk events of one frame keep their order, the eject first and then the insert of side 1.
    EXPECT_EQ(b.disks[1].what, 'I');
    EXPECT_EQ(b.disks[1].side, 1u);
    EXPECT_EQ(b.timing_hash, 0x2222222222222222ull);
}

TEST(ReplayReader, OnlyFramesClosedByTheirHashLineCount) {
    const std::string whole = std::string(header) + frames;
    struct {
        size_t cut;  // bytes dropped from the end
        size_t groups;
        uint32_t frame;
    } cases[] = {
        {1, 1, 101},                                     // the last H line without its line end
        {70, 1, 101},                                    // the last group without its H line
        {strlen("H 101 1111111111111111 2222222222222222 C010 00 00 00 FF 04 153000\n") +
             strlen("I 101 10 00 10 00 00 00 10 00\n") + 30,
         1, 101},                                        // cut inside its E line
    };
    for (auto c : cases) {
        // A cut tail is no error: the read succeeds, keeps frame 100 and reports 101 as the
        // incomplete frame.
        const cyc_replay_segment s = read(whole.substr(0, whole.size() - c.cut));
        EXPECT_EQ(s.frames.size(), c.groups) << c.cut;
        EXPECT_TRUE(s.incomplete) << c.cut;
        EXPECT_EQ(s.incomplete_frame, c.frame) << c.cut;
    }
    // A segment that ends with its BEGIN has no frame and is whole.
    const cyc_replay_segment empty = read(header);
    EXPECT_TRUE(empty.frames.empty());
    EXPECT_FALSE(empty.incomplete);
}

TEST(ReplayReader, RefusesWhatIsNoSegment) {
    const std::string h = header;
    // Unlike a tail cut short, a damaged header or a complete line that is out of place refuses
    // the whole segment.
    struct {
        std::string text;
        const char *why;
    } cases[] = {
        {"", "no BEGIN"},
        {h.substr(0, h.size() - 6), "no BEGIN"},  // cut in the header
        {"CYCREPLAY 3\n" + h.substr(12), "not a replay segment"},
        {"CYCREPLAY 2\nSEGMENT 1\nBEGIN\n", "the header is incomplete"},
        {h.substr(0, 12) + "SEGMENT x\n" + h.substr(12 + 10), "malformed header"},
        {h + "I 100 80 00 80 00 00 00 81 00\nH 100 0 0 0 0 0 0 0 0 0\nE 101 0\n", "malformed line"},
        {h + "E 100 00000000 00000000 00000000 00000000\nH 100 0123456789ABCDEF FEDCBA9876543210 C000 01 02 03 FD "
             "24 1\nE 101 00000000 00000000 00000000 00000000\n",
         "malformed line"},  // H before its I
    };
    for (auto &c : cases) {
        std::string why;
        read(c.text, false, &why);
        EXPECT_NE(why.find(c.why), std::string::npos) << why << " for:\n" << c.text;
    }
}

// The first frame states all pads, later frames just what changed: X1 and X4 are released at 101,
// while pads 2 and 3 are not repeated. Pad 1 comes from the recorded 80, not the applied 81, so it
// is A alone. Disk events appear in neither text.
TEST(ReplayReader, TheReRunsScriptAndSchedule) {
    const cyc_replay_segment s = read(std::string(header) + frames);
    std::string script, zapper;
    cyc_replay_segment_script(s, &script, &zapper);
    EXPECT_EQ(script,
              "100 1:A\n100 X1:L\n100 2:-\n100 X2:-\n100 3:-\n100 X3:-\n100 4:-\n100 X4:R\n"
              "101 POKE $0300 12\n101 1:START\n101 X1:-\n101 X4:-\n");
    EXPECT_EQ(zapper, "100 12 -1 0\n");
}

// The mem field becomes the memory hash and hw the timing hash; a line of another shape returns
// false.
TEST(ReplayReader, HashLinesOfTheHeadlessRun) {
    cyc_replay_hash_line h;
    ASSERT_TRUE(cyc_replay_parse_hash_line("17 trace=0000000000000001 mem=00000000000000AB PC=C123 A=01 X=02 Y=03 "
                                           "S=FD P=24 int=00 cycles=99 hw=00000000000000CD",
                                           &h));
    EXPECT_EQ(h.frame, 17);
    EXPECT_EQ(h.memory_hash, 0xABu);
    EXPECT_EQ(h.timing_hash, 0xCDu);
    EXPECT_EQ(h.pc, 0xC123);
    EXPECT_EQ(h.cycles, 99u);
    EXPECT_FALSE(cyc_replay_parse_hash_line("state: loaded x", &h));
}

// Mangled segments never crash the reader, and what it keeps is whole: every
// group it returns carries its H line's frame.
TEST(ReplayReader, SeededMangledSegments) {
    // Line starts and breaks upset the grouping, while the numbers press on the limits: 4294967296
    // is one more than 32 bits hold, and -2147483648 is the lowest 32-bit signed value.
    static const char *const tokens[] = {"\n", "H ", "I ", "E ", "P ", "BEGIN\n", " ", "-", "FFFFFFFFFFFFFFFFFFFF",
                                         "4294967296", "Z 1 -2147483648 0 1\n"};
    const std::string seed_text = std::string(header) + frames;
    // The fixed seed makes a failing round repeatable.
    test_rng rng{0x5EED1234u};
    for (int i = 0; i < 100000; i++) {
        // Each round starts from the good text again, so damage does not pile up.
        std::vector<uint8_t> v(seed_text.begin(), seed_text.end());
        test_mutate(v, rng, tokens, sizeof tokens / sizeof *tokens, true);
        cyc_replay_segment s;
        char message[160];
        if (!cyc_replay_read_segment((const char *)v.data(), v.size(), &s, message, sizeof message)) {
            // A refusal has to give a reason.
            EXPECT_NE(message[0], 0);
            continue;
        }
        EXPECT_LE(s.frames.size(), 2u);
        std::string script, zapper;
        // The script is built from whatever was accepted; its text is not checked, just that
        // building it survives odd values.
        cyc_replay_segment_script(s, &script, &zapper);
    }
}

}  // namespace
