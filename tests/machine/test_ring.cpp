// The event ring: recording, folding, the three-value kinds, the dump and its
// detail texts (written out by hand), and the dump at process exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/ring.h"
#include "text_capture.h"

namespace {

std::string dump(uint32_t first = 0, uint32_t last = 0xFFFFFFFFu) {
    return capture_text([&](FILE *f) { cyc_ring_dump(f, first, last); });
}

// The event lines of a full dump (after the three header lines).
std::vector<std::string> events() {
    std::vector<std::string> lines = text_lines(dump());
    if (lines.size() < 3) return {};
    return std::vector<std::string>(lines.begin() + 3, lines.end());
}

class Ring : public ::testing::Test {
  protected:
    void SetUp() override {
        cyc_ring_off = 0;
        cyc_ring_reset();
        cyc_bus.cycles = 0;
    }
    void TearDown() override {
        cyc_ring_off = 0;
        cyc_ring_reset();
    }
};

}  // namespace

TEST_F(Ring, EmptyDumpHasHeaderAndNoTotals) {
    EXPECT_EQ(dump(),
              "# cyc event ring: 0 events recorded, 0 held (oldest index 0), capacity 1048576\n"
              "# totals since power-on (repeats included):\n"
              "# index frame cycle kind detail [xN folded repeats]\n");
}

TEST_F(Ring, EntryCarriesCycleAndFrame) {
    cyc_bus.cycles = 123456789012ull;
    cyc_frame_count = 77;
    cyc_ring_event(CYC_EV_FDS_WRITE, 0x4025, 0x2E);
    EXPECT_EQ(dump(),
              "# cyc event ring: 1 events recorded, 1 held (oldest index 0), capacity 1048576\n"
              "# totals since power-on (repeats included): fds.write=1\n"
              "# index frame cycle kind detail [xN folded repeats]\n"
              "0 77 123456789012 fds.write 4025 2E\n");
    EXPECT_EQ(cyc_ring_count(), 1u);
}

TEST_F(Ring, OneEventMoreThanCapacityDropsTheOldest) {
    for (uint32_t i = 0; i <= CYC_RING_CAPACITY; i++) {
        cyc_bus.cycles = i;
        cyc_ring_event(CYC_EV_FDS_WRITE, (int)(i & 0xFFFF), i & 0xFF);
    }
    EXPECT_EQ(cyc_ring_count(), 1048577u);
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    cyc_ring_dump(f, 0, 0xFFFFFFFFu);
    rewind(f);
    std::vector<std::string> head;
    char line[256];
    std::string last_line;
    size_t count = 0;
    while (fgets(line, sizeof line, f)) {
        if (head.size() < 5) head.push_back(line);
        last_line = line;
        count++;
    }
    fclose(f);
    ASSERT_EQ(head.size(), 5u);
    EXPECT_EQ(head[0],
              "# cyc event ring: 1048577 events recorded, 1048576 held (oldest index 1), "
              "capacity 1048576\n");
    EXPECT_EQ(head[1], "# totals since power-on (repeats included): fds.write=1048577\n");
    EXPECT_EQ(head[3], "1 0 1 fds.write 0001 01\n");
    EXPECT_EQ(head[4], "2 0 2 fds.write 0002 02\n");
    EXPECT_EQ(last_line, "1048576 0 1048576 fds.write 0000 00\n");
    EXPECT_EQ(count, 3u + 1048576u);
}

TEST_F(Ring, RepeatedReadsFoldWithinAFrameOnly) {
    for (int i = 0; i < 5; i++) cyc_ring_event(CYC_EV_FDS_READ, 0x4031, 0x1C7);
    EXPECT_EQ(cyc_ring_count(), 1u);
    EXPECT_EQ(events(), std::vector<std::string>{"0 0 0 fds.read 4031 C7 x5"});

    cyc_ring_reset();
    for (int i = 0; i < 3; i++) cyc_ring_event(CYC_EV_FDS_READ, 0x4031, 0xC7);
    cyc_frame_count = 1;
    for (int i = 0; i < 2; i++) cyc_ring_event(CYC_EV_FDS_READ, 0x4031, 0xC7);
    EXPECT_EQ(events(), (std::vector<std::string>{"0 0 0 fds.read 4031 C7 x3",
                                                  "1 1 0 fds.read 4031 C7 x2"}));
    EXPECT_NE(dump().find("fds.read=5"), std::string::npos);
}

TEST_F(Ring, FoldingRulesPerKind) {
    // A read of another value, or of another register, starts a new entry.
    cyc_ring_event(CYC_EV_FDS_READ, 0x4031, 0x10);
    cyc_ring_event(CYC_EV_FDS_READ, 0x4031, 0x11);
    cyc_ring_event(CYC_EV_FDS_READ, 0x4032, 0x11);
    // Interpreted RAM chunks fold on the chunk, whatever the PC.
    cyc_ring_event(CYC_EV_RAM_INTERP, 0x0300, 0x0300);
    cyc_ring_event(CYC_EV_RAM_INTERP, 0x0345, 0x0300);
    // Envelope changes fold per unit and keep the latest gain; a volume event
    // between two modulation events breaks the fold.
    cyc_ring_event(CYC_EV_FDS_ENV, 1, 10);
    cyc_ring_event(CYC_EV_FDS_ENV, 1, 12);
    cyc_ring_event(CYC_EV_FDS_ENV, 0, 30);
    cyc_ring_event(CYC_EV_FDS_ENV, 1, 14);
    // Other kinds never fold.
    cyc_ring_event(CYC_EV_FDS_WRITE, 0x4025, 1);
    cyc_ring_event(CYC_EV_FDS_WRITE, 0x4025, 1);
    EXPECT_EQ(events(), (std::vector<std::string>{
                            "0 0 0 fds.read 4031 10",
                            "1 0 0 fds.read 4031 11",
                            "2 0 0 fds.read 4032 11",
                            "3 0 0 ram.interp pc=0300 chunk=0300 x2",
                            "4 0 0 fds.env mod gain=12 x2",
                            "5 0 0 fds.env volume gain=30",
                            "6 0 0 fds.env mod gain=14",
                            "7 0 0 fds.write 4025 01",
                            "8 0 0 fds.write 4025 01",
                        }));
    EXPECT_EQ(cyc_ring_count(), 9u);
}

TEST_F(Ring, FullRepeatCountStartsANewEntry) {
    cyc_ring_event(CYC_EV_FDS_READ, 0x4030, 0);
    cyc_event_ring.entries[0].last = 0xFFFFFFFEu;
    cyc_ring_event(CYC_EV_FDS_READ, 0x4030, 0);  // reaches $FFFFFFFF
    cyc_ring_event(CYC_EV_FDS_READ, 0x4030, 0);  // may not fold any more
    EXPECT_EQ(cyc_ring_count(), 2u);
    EXPECT_EQ(cyc_event_ring.entries[0].last, 0xFFFFFFFFu);
    EXPECT_EQ(cyc_event_ring.entries[1].last, 0u);
}

TEST_F(Ring, NothingIsRecordedOrCountedWhileOff) {
    cyc_ring_event(CYC_EV_MOD_CALL, 0x8000, 1);
    cyc_ring_off = 1;
    cyc_ring_event(CYC_EV_MOD_CALL, 0x8000, 2);
    cyc_ring_event3(CYC_EV_STATE, 0, 3, 4);
    cyc_ring_off = 0;
    EXPECT_EQ(cyc_ring_count(), 1u);
    EXPECT_EQ(cyc_event_ring.totals[CYC_EV_MOD_CALL], 1u);
    EXPECT_EQ(cyc_event_ring.totals[CYC_EV_STATE], 0u);
}

TEST_F(Ring, KindAbove34IsIgnored) {
    cyc_ring_event(35, 1, 2);
    cyc_ring_event3(0xFFFFFFFFu, 1, 2, 3);
    EXPECT_EQ(cyc_ring_count(), 0u);
}

TEST_F(Ring, RefusedThreeValueEventLeavesOlderEntriesAlone) {
    cyc_ring_event3(CYC_EV_STATE, 0, 100, 4096);
    cyc_ring_off = 1;
    cyc_ring_event3(CYC_EV_STATE, 1, 200, 999);
    cyc_ring_off = 0;
    cyc_ring_event3(CYC_EV_STATE + 100, 1, 200, 999);
    EXPECT_EQ(events(), std::vector<std::string>{"0 0 0 state save frame=100 bytes=4096"});
    // The third value goes to the new event's own entry.
    cyc_ring_event3(CYC_EV_STATE, 1, 200, 8192);
    EXPECT_EQ(events(), (std::vector<std::string>{"0 0 0 state save frame=100 bytes=4096",
                                                  "1 0 0 state load frame=200 bytes=8192"}));
}

TEST_F(Ring, ResetKeepsTheAllocationAndZeroesFrameCount) {
    cyc_frame_count = 9;
    cyc_ring_event(CYC_EV_FDS_WRITE, 1, 2);
    cyc_ring_entry *entries = cyc_event_ring.entries;
    ASSERT_NE(entries, nullptr);
    cyc_ring_reset();
    EXPECT_EQ(cyc_ring_count(), 0u);
    EXPECT_EQ(cyc_frame_count, 0u);
    EXPECT_EQ(cyc_event_ring.totals[CYC_EV_FDS_WRITE], 0u);
    EXPECT_EQ(cyc_event_ring.entries, entries);
    // The entry before the reset may not absorb a new event by folding.
    cyc_ring_event(CYC_EV_FDS_READ, 1, 2);
    cyc_ring_event(CYC_EV_FDS_READ, 1, 2);
    EXPECT_EQ(events(), std::vector<std::string>{"0 0 0 fds.read 0001 02 x2"});
}

TEST_F(Ring, FrameRangeDumpKeepsWholeRunHeaderAndTotals) {
    for (uint32_t frame = 5; frame <= 25; frame += 5) {
        cyc_frame_count = frame;
        cyc_ring_event(CYC_EV_VIEW_VALID, 0x6000, frame);
    }
    cyc_ring_event(CYC_EV_FDS_IRQ, 0, 1);
    EXPECT_EQ(dump(10, 20),
              "# cyc event ring: 6 events recorded, 6 held (oldest index 0), capacity 1048576\n"
              "# totals since power-on (repeats included): fds.irq=1 view.valid=5\n"
              "# index frame cycle kind detail [xN folded repeats]\n"
              "1 10 0 view.valid pc=6000 view=10\n"
              "2 15 0 view.valid pc=6000 view=15\n"
              "3 20 0 view.valid pc=6000 view=20\n");
}

struct DetailCase {
    uint32_t kind;
    int a;
    uint32_t b;
    uint32_t third;  // recorded with cyc_ring_event3 when nonzero
    const char *line;
};

static const DetailCase detail_cases[] = {
    {0, 0x1234, 0xDEADBEEF, 0, "none addr=1234 value=DEADBEEF"},
    {1, 0x4031, 0x1A5, 0, "fds.read 4031 A5"},
    {2, 0x4024, 0x7F, 0, "fds.write 4024 7F"},
    {3, 0, 1, 0, "fds.irq timer"},
    {3, 0, 2, 0, "fds.irq disk"},
    {3, 0, 3, 0, "fds.irq timerdisk"},
    {4, 0x4030, 1, 0, "fds.ack 4030 cleared=timer "},
    {4, 0x4030, 3, 0, "fds.ack 4030 cleared=timer disk"},
    {5, 0x25, 0xAB0004D2, 0, "fds.byte pos=1234 wrote=AB transfer stored"},
    {5, 0x1A, 0x00000005, 0, "fds.byte pos=5 read=00 gap-end irq crc"},
    {6, 1, 1, 0, "fds.motor on (end of side)"},
    {6, 0, 0, 0, "fds.motor off"},
    {7, 0, 500, 0, "fds.rewind delay=500"},
    {8, 0, 77, 0, "fds.ready pos=77"},
    {9, 0, 65500, 0, "fds.end length=65500"},
    {10, 1, 0, 0, "fds.side side 0 inserted (power-on)"},
    {10, 2, 255, 0, "fds.side ejected (hle)"},
    {10, 0, 1, 0, "fds.side side 1 inserted"},
    {11, 1, 0x12345, 0, "fds.crc bad acc=2345"},
    {11, 0, 0xBEEF, 0, "fds.crc good acc=BEEF"},
    {12, 300, 0x01000FA0, 512, "fds.wrun side=1 from=4000 stored=512 changed=300"},
    {13, 0x0102, 0x80, 56, "fds.wblock side=1 code=2 mark=128 length=56"},
    {14, 7, 2, 131000, "fds.save saved (exit) sides=2 bytes=131000"},
    {14, 8, 1, 65500, "fds.save FAILED (timeout) sides=1 bytes=65500"},
    {14, 19, 1, 1, "fds.save saved (?) sides=1 bytes=1"},
    {14, 2, 1, 1, "fds.save FAILED (idle) sides=1 bytes=1"},
    {15, 0, 2, 65500, "fds.load save-file sides=2 bytes=65500"},
    {15, 1, 1, 10, "fds.load mesen-ips sides=1 bytes=10"},
    {16, 0x6000, 3, 0, "view.valid pc=6000 view=3"},
    {17, 0x6000, 3, 0, "view.reject pc=6000 view=3"},
    {18, 0x6010, 3, 0, "view.invalid store=6010 view=3"},
    {19, 0x6000, 3, 0, "view.exit pc=6000 view=3"},
    {20, 0x0300, 0x0300, 0, "ram.interp pc=0300 chunk=0300"},
    {21, 5, 12, 0, "view.frame entries=12 validated=5"},
    {22, 0, 32, 0, "fds.env volume gain=32"},
    {22, 1, 7, 0, "fds.env mod gain=7"},
    {23, 100, 2000, 0, "fds.audio wave_steps=2000 mod_steps=100"},
    {24, 0xE000, 5, 255, "fds.idreq id@E000 matches=5 drive=empty"},
    {24, 0x0300, 0xA, 1, "fds.idreq id@0300 matches=A drive=1"},
    {25, 0x0908, 0x03020100, 0x07060504, "fds.idbytes id=00 01 02 03 04 05 06 07 08 09"},
    {26, 0x8000 | 90, 10, 300, "fds.span first=10 frames=300 load_frames=90 fast"},
    {26, 90, 10, 300, "fds.span first=10 frames=300 load_frames=90"},
    {27, 1, 3, 0xE001, "fds.hle config auto_swap=1 fast_load=1 id_check=E001"},
    {27, 1, 2, 0x12, "fds.hle config auto_swap=0 fast_load=1 id_check=0012"},
    {27, 2, 1, 6, "fds.hle keep side=1 matches=6"},
    {27, 3, 2, 0xC, "fds.hle swap side=2 matches=C"},
    {27, 4, 3, 1, "fds.hle ambiguous matches=3 drive=1"},
    {27, 5, 0, 2, "fds.hle nomatch drive=2"},
    {27, 6, 1, 30, "fds.hle wait put_back=1 poll_frames=30"},
    {27, 7, 0, 20, "fds.hle eject side=0 hold=20"},
    {27, 8, 1, 2, "fds.hle insert side=1 round=2"},
    {27, 9, 3, 4, "fds.hle cancel side=3 step=4"},
    {27, 12, 5, 6, "fds.hle code=12 value=5 length=6"},
    {28, 0xC123, 0x30007, 9, "mod.hook site=7 pc=C123 fired=9 handled=3"},
    {29, 0x8000, 4, 1200, "mod.call routine=8000 calls=4 instructions=1200"},
    {30, 0x8000, 1, 55, "mod.fail routine=8000 budget instructions=55"},
    {30, 0x8000, 3, 55, "mod.fail routine=8000 jam instructions=55"},
    {30, 0x8000, 7, 55, "mod.fail routine=8000 ? instructions=55"},
    {31, 2, 100, 4096, "state refused frame=100 bytes=4096"},
    {31, 3, 100, 4096, "state ? frame=100 bytes=4096"},
    {32, 864, 1, 2, "video width=864 mode=1 drawable=2"},
    {33, 0x07FF, 0x21234, 0, "cheat hold_max addr=07FF old=12 new=34"},
    {33, 0x0010, 0x30000, 0, "cheat hold_min addr=0010 old=00 new=00"},
    {33, 0x0010, 0x40000, 0, "cheat ? addr=0010 old=00 new=00"},
    {34, 2, 3, 4000, "replay discontinuity segment=3 frame=4000"},
    {34, 5, 3, 4000, "replay evict segment=3 frame=4000"},
    {34, 6, 3, 4000, "replay ? segment=3 frame=4000"},
};

TEST_F(Ring, DetailTextOfEveryKind) {
    for (const DetailCase &c : detail_cases) {
        cyc_ring_reset();
        if (c.third) cyc_ring_event3(c.kind, c.a, c.b, c.third);
        else cyc_ring_event(c.kind, c.a, c.b);
        EXPECT_EQ(events(), std::vector<std::string>{std::string("0 0 0 ") + c.line}) << c.kind;
    }
}

TEST_F(Ring, StoredKindOutOfRangePrintsAsKindZero) {
    cyc_ring_event(CYC_EV_FDS_WRITE, 0x4024, 0x55);
    cyc_event_ring.entries[0].kind = 40;
    EXPECT_EQ(events(), std::vector<std::string>{"0 0 0 ? addr=4024 value=00000055"});
}

// The exit dump runs in a child process so that its handler sees a real exit.
class RingExitDump : public Ring {};

TEST_F(RingExitDump, EmptyValueArmsNothingAndALaterValueStillArms) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    std::string path = std::string(TOBRIN_TEST_BIN) + "/ring_exit_dump.txt";
    remove(path.c_str());
    EXPECT_EXIT(
        {
            setenv("TOBRIN_CYC_RING_DUMP", "", 1);
            cyc_ring_dump_at_exit();
            setenv("TOBRIN_CYC_RING_DUMP", path.c_str(), 1);
            cyc_ring_dump_at_exit();
            cyc_ring_dump_at_exit();  // a second call arms nothing more
            cyc_ring_event(CYC_EV_FDS_MOTOR, 0, 1);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    FILE *f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    remove(path.c_str());
    EXPECT_EQ(text,
              "# cyc event ring: 1 events recorded, 1 held (oldest index 0), capacity 1048576\n"
              "# totals since power-on (repeats included): fds.motor=1\n"
              "# index frame cycle kind detail [xN folded repeats]\n"
              "0 0 0 fds.motor on\n");
}

TEST_F(RingExitDump, UnopenablePathWritesNothingAndExitsCleanly) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            setenv("TOBRIN_CYC_RING_DUMP", "/nonexistent-dir/ring.txt", 1);
            cyc_ring_dump_at_exit();
            cyc_ring_event(CYC_EV_FDS_MOTOR, 0, 1);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
