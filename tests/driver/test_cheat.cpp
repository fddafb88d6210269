// Cheats: the grammar and its messages, the schedule order, holds with
// their splitting and limit, conditional writes through the mod interface's
// peek and poke (CPU RAM, PRG RAM, write watchers, the event ring, the
// notify hook), the resync after a state load, the listing, and a seeded
// run of mangled commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cartridge/cart.h"
#include "driver/cheat.h"
#include "driver/modcall.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/ring.h"
#include "support/rng.h"

namespace {

cyc_cheat_command parse_ok(const char *text) {
    cyc_cheat_command c;
    char message[96] = "";
    EXPECT_TRUE(cyc_cheat_parse(text, &c, message, sizeof message)) << text << ": " << message;
    return c;
}

// Returns a marker no refusal uses when the text is accepted, so the comparison in the caller
// fails and shows it.
std::string parse_error(const char *text) {
    cyc_cheat_command c;
    char message[96] = "";
    if (cyc_cheat_parse(text, &c, message, sizeof message)) return "<accepted>";
    return message;
}

std::string listing() {
    char text[1024];
    cyc_cheat_list_holds(text, sizeof text);
    return text;
}

// The cheats, RAM, cartridge record and event ring are globals shared by the whole process, so
// each test starts by clearing them. PRG RAM is absent unless a test turns it on.
struct Cheat : ::testing::Test {
    void SetUp() override {
        cyc_cheat_reset();
        memset(cyc_machine_ram(), 0, 2048);
        cyc_cart.wram_present = 0;
        cyc_cart.wram_size = 0;
        cyc_cart.wram_off = 0;
        cyc_ring_reset();
    }
    void TearDown() override {
        cyc_cheat_reset();
        // The watchers are removed after each test, or later writes would still reach a callback
        // that one test installed.
        cyc_write_watch_callback = cyc_write_watch_none;
        memset(cyc_write_watch, 0, sizeof cyc_write_watch);
    }
    // Parses and carries out a command at once, outside the schedule. A POKE has written when this
    // returns; tests of holds call cyc_cheat_frame afterwards to have them applied.
    void run(const char *text) {
        cyc_cheat_command c = parse_ok(text);
        cyc_cheat_run_now(&c);
    }
    void schedule(int32_t frame, const char *text) {
        cyc_cheat_command c = parse_ok(text);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(cyc_cheat_schedule(frame, &c));
    }
};

TEST_F(Cheat, commands_parse_into_their_fields) {
    struct row {
        const char *text;
        uint32_t kind;
        uint16_t first, last;
        uint8_t value, has_condition;
        uint32_t op;
        uint16_t cond_address;
        uint8_t cond_value;
    };
    // Numbers are hexadecimal with $, 0x or no prefix, and leading zeros do not count against
    // their size. A single address gives last equal to first, a command without IF leaves the
    // condition fields zero, and UNHOLD ALL spans 0 to FFFF. Keywords ignore case; a # comment and
    // the line end are dropped.
    const row rows[] = {
        {"POKE $0010 05", CYC_CHEAT_POKE, 0x10, 0x10, 5, 0, 0, 0, 0},
        {"hold_max 0x6000-$6003 $40", CYC_CHEAT_HOLD_MAX, 0x6000, 0x6003, 0x40, 0, 0, 0, 0},
        {" \tHold_Min 7ff 1", CYC_CHEAT_HOLD_MIN, 0x7FF, 0x7FF, 1, 0, 0, 0, 0},
        {"HOLD $00A5 63 IF $0020 == 01", CYC_CHEAT_HOLD, 0xA5, 0xA5, 0x63, 1, CYC_CHEAT_EQ, 0x20, 1},
        {"HOLD 10 5 if 8000!=ff", CYC_CHEAT_HOLD, 0x10, 0x10, 5, 1, CYC_CHEAT_NE, 0x8000, 0xFF},
        {"HOLD 10 5 IF 20 <= 3", CYC_CHEAT_HOLD, 0x10, 0x10, 5, 1, CYC_CHEAT_LE, 0x20, 3},
        {"HOLD 10 5 IF 20 >= 3", CYC_CHEAT_HOLD, 0x10, 0x10, 5, 1, CYC_CHEAT_GE, 0x20, 3},
        {"HOLD 10 5 IF 20 < 3", CYC_CHEAT_HOLD, 0x10, 0x10, 5, 1, CYC_CHEAT_LT, 0x20, 3},
        {"HOLD 10 5 IF 20 > 3", CYC_CHEAT_HOLD, 0x10, 0x10, 5, 1, CYC_CHEAT_GT, 0x20, 3},
        {"HOLD 10 5 IF 20 & 3", CYC_CHEAT_HOLD, 0x10, 0x10, 5, 1, CYC_CHEAT_AND, 0x20, 3},
        {"HOLD 10 5 IF 20 !& 3", CYC_CHEAT_HOLD, 0x10, 0x10, 5, 1, CYC_CHEAT_NAND, 0x20, 3},
        {"POKE 10 5  \t# comment", CYC_CHEAT_POKE, 0x10, 0x10, 5, 0, 0, 0, 0},
        {"POKE 10 5\r\n", CYC_CHEAT_POKE, 0x10, 0x10, 5, 0, 0, 0, 0},
        {"POKE DFFF 00", CYC_CHEAT_POKE, 0xDFFF, 0xDFFF, 0, 0, 0, 0, 0},
        {"POKE 0000000010 00ff", CYC_CHEAT_POKE, 0x10, 0x10, 0xFF, 0, 0, 0, 0},
        {"UNHOLD 11-12", CYC_CHEAT_UNHOLD, 0x11, 0x12, 0, 0, 0, 0, 0},
        {"unhold all # everything", CYC_CHEAT_UNHOLD_ALL, 0, 0xFFFF, 0, 0, 0, 0, 0},
    };
    for (const row &r : rows) {
        cyc_cheat_command c = parse_ok(r.text);
        EXPECT_EQ(c.kind, r.kind) << r.text;
        EXPECT_EQ(c.first, r.first) << r.text;
        EXPECT_EQ(c.last, r.last) << r.text;
        EXPECT_EQ(c.value, r.value) << r.text;
        EXPECT_EQ(c.has_condition, r.has_condition) << r.text;
        EXPECT_EQ(c.op, r.op) << r.text;
        EXPECT_EQ(c.condition_address, r.cond_address) << r.text;
        EXPECT_EQ(c.condition_value, r.cond_value) << r.text;
    }
}

TEST_F(Cheat, refusals_name_what_is_wrong) {
    // Each text is refused for one fault, named by its message. $100000010 and 1000000005 would
    // become 10 and 05 if cut to 32 bits, so they show that oversized numbers are refused and not
    // wrapped. A range with just one end outside RAM (1FFF-2000) is refused whole, and IF must
    // stand as its own word: IFF is trailing text.
    const std::pair<const char *, const char *> rows[] = {
        {"", "unknown cheat command"},
        {"PEEK 10 5", "unknown cheat command"},
        {"HOLDMAX 10 5", "unknown cheat command"},
        {"POKE2 10 5", "unknown cheat command"},
        {"POKE", "cheat: bad address"},
        {"POKE $ 5", "cheat: bad address"},
        {"POKE 0x 5", "cheat: bad address"},
        {"POKE 10000 5", "cheat: bad address"},
        {"POKE $100000010 05", "cheat: bad address"},
        {"POKE 20-10 5", "cheat: bad address range"},
        {"POKE 10- 5", "cheat: bad address range"},
        {"POKE 10-1FFFFFFFF 5", "cheat: bad address range"},
        {"POKE 1FFF-2000 00", "cheat: $1FFF-$2000 is not RAM ($0000-$1FFF, $6000-$DFFF)"},
        {"POKE 5FFF 00", "cheat: $5FFF-$5FFF is not RAM ($0000-$1FFF, $6000-$DFFF)"},
        {"POKE E000 00", "cheat: $E000-$E000 is not RAM ($0000-$1FFF, $6000-$DFFF)"},
        {"UNHOLD 0-FFFF", "cheat: $0000-$FFFF is not RAM ($0000-$1FFF, $6000-$DFFF)"},
        {"POKE 10", "cheat: bad byte value"},
        {"POKE 10 100", "cheat: bad byte value"},
        {"POKE 10 1000000005", "cheat: bad byte value"},
        {"POKE 10 5 extra", "cheat: trailing text"},
        {"POKE 10 5 IFF 20 == 1", "cheat: trailing text"},
        {"UNHOLD 10 5", "cheat: trailing text"},
        {"UNHOLD ALL 5", "cheat: trailing text"},
        {"HOLD 10 5 IF", "cheat: bad IF address"},
        {"HOLD 10 5 IF 10000 == 1", "cheat: bad IF address"},
        {"HOLD 10 5 IF 20 =< 3", "cheat: IF needs == != < <= > >= & !&"},
        {"HOLD 10 5 IF 20 = 3", "cheat: IF needs == != < <= > >= & !&"},
        {"HOLD 10 5 IF 20 == 100", "cheat: bad IF byte"},
        {"HOLD 10 5 IF 20 ==", "cheat: bad IF byte"},
        {"HOLD 10 5 IF 20 == 1 2", "cheat: trailing text"},
    };
    for (const auto &[text, message] : rows) EXPECT_EQ(parse_error(text), message) << text;
    // A short message buffer is cut, still terminated.
    cyc_cheat_command c;
    char small[8];
    EXPECT_FALSE(cyc_cheat_parse("POKE E000 00", &c, small, sizeof small));
    // Seven characters and the terminator fill the 8 bytes.
    EXPECT_STREQ(small, "cheat: ");
}

TEST_F(Cheat, holds_split_and_replace_older_ones_in_place) {
    run("HOLD 0010-0013 FF");
    run("UNHOLD 11-12");
    // Taking 11-12 out of 10-13 leaves a piece on each side, both in the old hold's place in the
    // list.
    EXPECT_EQ(listing(), "hold 0010-0010 FF, hold 0013-0013 FF");
    cyc_cheat_reset();
    run("HOLD 0010-0013 FF");
    run("HOLD 0012 00");
    // A new hold first takes its addresses away from older ones, so no address is held twice; 0012
    // leaves the old range and goes to the end of the list.
    EXPECT_EQ(listing(), "hold 0010-0011 FF, hold 0013-0013 FF, hold 0012-0012 00");
    run("UNHOLD 0-FF");
    EXPECT_EQ(cyc_cheat_hold_count(), 0u);
    run("HOLD_MAX 20 5");
    run("HOLD_MIN 21 5 IF 30 !& 80");
    run("UNHOLD ALL");
    EXPECT_EQ(listing(), "");
}

TEST_F(Cheat, at_most_256_holds) {
    for (int i = 0; i < 256; i++) {
        char text[32];
        // The addresses are two apart, so no hold overlaps another and none is replaced: all 256
        // places are taken.
        snprintf(text, sizeof text, "HOLD %X 1", i * 2);
        run(text);
    }
    testing::internal::CaptureStderr();
    run("HOLD 1000 1");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cheat: more than 256 holds; $1000 ignored\n");
    EXPECT_EQ(cyc_cheat_hold_count(), 256u);
    // Splitting a hold at the limit keeps its lower piece only.
    cyc_cheat_reset();
    for (int i = 0; i < 256; i++) {
        char text[32];
        // Hold i covers three addresses, 4 i to 4 i + 2, so removing the middle one of any of them
        // needs an extra entry.
        snprintf(text, sizeof text, "HOLD %X-%X 1", i * 4, i * 4 + 2);
        run(text);
    }
    run("UNHOLD 1");
    // UNHOLD 1 cuts 0-2 into 0-0 and 2-2, which would make 257 entries. The upper piece is
    // dropped, the count stays at 256, and the next hold, from 4, keeps its index.
    EXPECT_EQ(cyc_cheat_hold_count(), 256u);
    EXPECT_EQ(cyc_cheat_holds()[0].first, 0);
    EXPECT_EQ(cyc_cheat_holds()[0].last, 0);
    EXPECT_EQ(cyc_cheat_holds()[1].first, 4);
}

TEST_F(Cheat, holds_write_by_kind_and_condition) {
    uint8_t *ram = cyc_machine_ram();
    struct row {
        const char *command;
        uint8_t before, condition_byte, after;
    };
    // HOLD_MAX is a ceiling (64 drops to 63, 62 stays) and HOLD_MIN a floor (0 rises to 1, 2
    // stays). For &, one shared bit is enough: 80 & 81 is nonzero although bit 0 is clear, and !&
    // is its opposite. A condition on an unreadable address is false, even when compared with 00.
    const row rows[] = {
        {"HOLD 40 63", 0x10, 0, 0x63},
        {"HOLD_MAX 40 63", 0x64, 0, 0x63},
        {"HOLD_MAX 40 63", 0x62, 0, 0x62},
        {"HOLD_MIN 40 01", 0x00, 0, 0x01},
        {"HOLD_MIN 40 01", 0x02, 0, 0x02},
        {"HOLD 40 63 IF 20 == 01", 0, 1, 0x63},
        {"HOLD 40 63 IF 20 == 01", 0, 2, 0},
        {"HOLD 40 63 IF 20 != 01", 0, 2, 0x63},
        {"HOLD 40 63 IF 20 < 01", 0, 0, 0x63},
        {"HOLD 40 63 IF 20 <= 01", 0, 2, 0},
        {"HOLD 40 63 IF 20 > 01", 0, 2, 0x63},
        {"HOLD 40 63 IF 20 >= 03", 0, 2, 0},
        {"HOLD 40 63 IF 20 & 81", 0, 0x80, 0x63},
        {"HOLD 40 63 IF 20 !& 81", 0, 0x80, 0},
        {"HOLD 40 63 IF 5000 == 00", 0, 0, 0},  // nothing readable there
    };
    for (const row &r : rows) {
        // Without the reset the previous row's hold would remain, and one with a condition or
        // limit could alter this row's result.
        cyc_cheat_reset();
        ram[0x40] = r.before;
        ram[0x20] = r.condition_byte;
        run(r.command);
        cyc_cheat_frame(0);
        EXPECT_EQ(ram[0x40], r.after) << r.command << " over " << (int)r.before;
    }
}

// The hooks below are lambdas without captures, which can reach only variables of static storage,
// so the records live outside the test and must be cleared at its start.
std::vector<std::pair<uint16_t, uint8_t>> notified;
std::vector<std::pair<uint32_t, uint8_t>> watched;

TEST_F(Cheat, writes_reach_ram_and_prg_ram_through_watchers_the_ring_and_the_notify_hook) {
    notified.clear();
    watched.clear();
    cyc_cheat_poke_notify = [](uint16_t a, uint8_t v) { notified.push_back({a, v}); };
    cyc_write_watch_callback = [](uint32_t i, uint8_t v) { watched.push_back({i, v}); };
    // Only RAM index 10 is watched, so the write to 11 must not show up in `watched`.
    cyc_write_watch[0x10] = 1;
    cyc_cart.wram_present = 1;
    cyc_cart.wram_size = 8192;
    cyc_cart.wram[2] = 7;
    // The count is taken before the writes, so only the events they add are compared.
    const uint64_t events = cyc_ring_count();
    run("POKE 0810-0811 05");  // mirrors of $0010-$0011
    run("POKE 6002-6003 07");  // $6002 already holds 7: no write
    EXPECT_EQ(cyc_machine_ram()[0x10], 5);
    EXPECT_EQ(cyc_machine_ram()[0x11], 5);
    EXPECT_EQ(cyc_cart.wram[3], 7);
    // The notify hook gets the address as written in the command (0810), while the watcher gets
    // the index after mirroring, 0810 & 07FF = 0010. 6002 is missing because its value did not
    // change.
    const std::vector<std::pair<uint16_t, uint8_t>> want = {{0x810, 5}, {0x811, 5}, {0x6003, 7}};
    EXPECT_EQ(notified, want);
    EXPECT_EQ(watched, (std::vector<std::pair<uint32_t, uint8_t>>{{0x10, 5}}));
    // One event for each write that changed memory: 0810, 0811 and 6003.
    EXPECT_EQ(cyc_ring_count(), events + 3);
    // Without PRG RAM the write is refused and nothing is told.
    cyc_cart.wram_present = 0;
    notified.clear();
    run("POKE 7000 01");
    EXPECT_TRUE(notified.empty());
}

TEST_F(Cheat, poke_writes_ram_and_prg_ram_only) {
    EXPECT_TRUE(cyc_mod_poke(0x0800, 0x42));
    EXPECT_EQ(cyc_machine_ram()[0], 0x42);
    // 0800 and 1800 are both mirrors of address 0 in the 2048 bytes of RAM.
    EXPECT_EQ(cyc_mod_peek(0x1800), 0x42);
    EXPECT_FALSE(cyc_mod_poke(0x8000, 1));
    EXPECT_FALSE(cyc_mod_poke(0x2000, 1));
    EXPECT_FALSE(cyc_mod_poke(0x6000, 1));  // no PRG RAM
    cyc_cart.wram_present = 1;
    cyc_cart.wram_size = 8192;
    // $6001 is then offset 8192 + 1, which wraps modulo 8192 to wram[1].
    cyc_cart.wram_off = 8192;  // the bank at $6000 wraps in the RAM there is
    EXPECT_TRUE(cyc_mod_poke(0x6001, 0x99));
    EXPECT_EQ(cyc_cart.wram[1], 0x99);
    EXPECT_FALSE(cyc_mod_poke(0x8001, 0x99));
}

TEST_F(Cheat, the_schedule_keeps_order_and_never_goes_back) {
    schedule(10, "POKE 10 01");
    schedule(5, "POKE 10 02");
    schedule(10, "POKE 10 03");
    size_t n, cursor;
    const cyc_cheat_scheduled *s = cyc_cheat_schedule_entries(&n, &cursor);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(s[0].command.value, 2);
    EXPECT_EQ(s[1].command.value, 1);
    EXPECT_EQ(s[2].command.value, 3);  // equal frames keep their order
    // All three entries are due and run in list order, writing 2, 1 and 3; the last one stays.
    cyc_cheat_frame(10);
    EXPECT_EQ(cyc_machine_ram()[0x10], 3);
    schedule(4, "POKE 11 09");  // already passed: runs at the next frame call
    // The entries are fetched again because adding to the schedule may have changed what the
    // earlier call returned.
    s = cyc_cheat_schedule_entries(&n, &cursor);
    EXPECT_EQ(cursor, 3u);
    // Entries before the cursor have already run. Sorting frame 4 among them would mean it never
    // runs, so it goes in at the cursor, after frames 5, 10 and 10.
    EXPECT_EQ(s[3].frame, 4);
    cyc_cheat_frame(11);
    EXPECT_EQ(cyc_machine_ram()[0x11], 9);
}

TEST_F(Cheat, resync_brings_earlier_holds_into_force_without_writing) {
    uint8_t *ram = cyc_machine_ram();
    schedule(200, "HOLD 40 63");
    schedule(300, "POKE 41 07");
    schedule(500, "POKE 42 09");
    run("HOLD 43 01");  // active before the load: stays
    cyc_cheat_resync(500);
    // The hold from frame 200 joins the one set by hand. The entry at 500 belongs to the frame
    // about to run, so cyc_cheat_frame(500) carries it out and the resync does not.
    EXPECT_EQ(cyc_cheat_hold_count(), 2u);
    EXPECT_EQ(ram[0x40], 0);  // nothing written yet
    cyc_cheat_frame(500);
    EXPECT_EQ(ram[0x40], 0x63);
    EXPECT_EQ(ram[0x41], 0);  // the POKE at 300 is in the state already
    EXPECT_EQ(ram[0x42], 9);
    EXPECT_EQ(ram[0x43], 1);
    cyc_cheat_reset();
    schedule(1, "HOLD 0010-0013 FF");
    schedule(2, "UNHOLD 11-12");
    schedule(3, "HOLD 50 1");
    schedule(4, "UNHOLD ALL");
    schedule(5, "HOLD 51 1");
    cyc_cheat_resync(4);
    // Only entries before frame 4 count: the hold on 10-13, its split and the hold on 50. UNHOLD
    // ALL at frame 4 itself has not happened yet.
    EXPECT_EQ(listing(), "hold 0010-0010 FF, hold 0013-0013 FF, hold 0050-0050 01");
    cyc_cheat_resync(6);
    // Now frames 4 and 5 are past as well, so UNHOLD ALL clears the rest and only the later hold
    // on 51 is left.
    EXPECT_EQ(listing(), "hold 0051-0051 01");
}

TEST_F(Cheat, listing_cuts_whole_entries) {
    run("HOLD $00A5 63 IF $0020 == 01");
    EXPECT_EQ(listing(), "hold 00A5-00A5 63 if 0020 == 01");
    run("HOLD_MAX 6000-6003 40");
    EXPECT_EQ(listing(), "hold 00A5-00A5 63 if 0020 == 01, hold_max 6000-6003 40");
    char small[60];
    cyc_cheat_list_holds(small, sizeof small);
    // Both entries need 54 characters and a terminator, yet 60 bytes give only the first. Likewise
    // the first, 31 characters, is left out of 40 bytes. An entry is added only when more room is
    // free than its own text takes, and never in part.
    EXPECT_STREQ(small, "hold 00A5-00A5 63 if 0020 == 01");
    cyc_cheat_list_holds(small, 40);
    EXPECT_STREQ(small, "");
}

// Every command the parser accepts lies within RAM, and runs.
TEST_F(Cheat, mangled_commands) {
    static const char *const seeds[] = {"POKE $0010 05", "HOLD_MAX 0x6000-$6003 $40", "HOLD $00A5 63 IF $0020 == 01",
                                        "UNHOLD 11-12", "UNHOLD ALL", "HOLD_MIN 1FFF 7 IF DFFF !& 80 # x"};
    // The pieces aim at the parser's edges: the ends of both RAM areas (1FFF, 6000, DFFF), the
    // first address past them (E000), a number over 32 bits, and cut or joined keywords.
    static const char *const tokens[] = {"$", "0x", "-", "IF", "ALL", "==", "<=", "!&", "F", "FFFF", "1FFF", "6000",
                                         "DFFF", "E000", " ", "\t", "#", "\n", "HOLD", "_MAX", "100000000"};
    // Fixed seeds make a failing run repeatable.
    for (uint64_t seed : {3ull, 0xBEEFull, 0xC4EA7ull}) {
        test_rng rng{seed};
        for (int i = 0; i < 2000; i++) {
            // The 6 is the number of entries in `seeds` and must change with it.
            const char *base = seeds[rng.below(6)];
            std::vector<uint8_t> v(base, base + strlen(base));
            test_mutate(v, rng, tokens, sizeof tokens / sizeof *tokens, true);
            const std::string text(v.begin(), v.end());
            // c_str() hands over the text up to its first zero byte, so anything after one is not
            // parsed.
            cyc_cheat_command c;
            char message[96] = "";
            if (!cyc_cheat_parse(text.c_str(), &c, message, sizeof message)) {
                // A refusal must always say why.
                EXPECT_NE(message[0], 0) << text;
                continue;
            }
            ASSERT_LE(c.kind, CYC_CHEAT_UNHOLD_ALL) << text;
            // UNHOLD ALL has the range 0 to FFFF, which would fail the RAM check below.
            if (c.kind == CYC_CHEAT_UNHOLD_ALL) continue;
            EXPECT_LE(c.first, c.last) << text;
            // The range must lie whole within one of the two areas; one reaching from the first
            // into the second would cross addresses that are not RAM.
            EXPECT_TRUE(c.last <= 0x1FFF || (c.first >= 0x6000 && c.last <= 0xDFFF)) << text;
            EXPECT_LE(c.op, CYC_CHEAT_NAND) << text;
            // Nothing is reset between rounds, so holds from earlier commands pile up, split and
            // replace each other while the limit is checked.
            cyc_cheat_run_now(&c);
            cyc_cheat_frame(0);
            EXPECT_LE(cyc_cheat_hold_count(), CYC_CHEAT_MAX_HOLDS);
        }
    }
}

}  // namespace
