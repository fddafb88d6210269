// The AccuracyCoin runners on synthetic PRG and RAM.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/testrom.h"

namespace {

// A 32 KB PRG seen at $8000, with bytes placed by CPU address.
struct prg_image {
    // The vector is written through unchecked indexing and spans exactly $8000 to $FFFF. Bytes
    // that no call places stay $00, so the gaps between menu pages hold zeros.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x8000, 0x00);
    uint16_t at = 0x8000;
    // The address must be $8000 or higher: a lower one makes the subtraction in byte() wrap to an
    // index past the end of the vector.
    prg_image &org(uint16_t address) {
        at = address;
        return *this;
    }
    prg_image &byte(uint8_t b) {
        // The address moves on by one after each byte, which is what lets calls be chained. For
        // example, at $8104 the byte lands at index $0104 and the next one goes to $8105.
        bytes[(uint16_t)(at++ - 0x8000)] = b;
        return *this;
    }
    // Low byte first, the 6502 order: word(0x8104) stores $04, then $81.
    prg_image &word(uint16_t w) { return byte((uint8_t)w).byte((uint8_t)(w >> 8)); }
    prg_image &name(const char *text) {
        for (const char *p = text; *p; p++) byte((uint8_t)*p);
        // The $FF is the terminator a reader needs to find the end of a name, so the text itself
        // must not contain that byte.
        return byte(0xFF);
    }
    // After the terminated name come four bytes: the address of the result in RAM, then a word
    // that is the same for each entry.
    prg_image &entry(const char *text, uint16_t result) { return name(text).word(result).word(0xC000); }
};

// Two pages right after their pointers: "CPU" with a heading and five
// tests, "PPU" with one test.
prg_image menu() {
    prg_image p;
    // The pointer table fills $8100 to $8103 and the first page starts right behind it at $8104.
    // Adding a page here means moving the first page and its pointer as well.
    p.org(0x8100).word(0x8104).word(0x8180);
    p.org(0x8104).name("CPU").entry("Heading", 0x0300).entry("T1", 0x0400).entry("T2", 0x0401);
    // The last name holds a control character, which the report is expected to print as "?". The
    // closing $FF stands where another name would begin and so ends the page; page 1 takes 52
    // bytes and stops well short of $8180.
    p.entry("T3", 0x0402).entry("T4", 0x0403).entry("T\x01", 0x0404).byte(0xFF);
    p.org(0x8180).name("PPU").entry("Sprites", 0x0405).byte(0xFF);
    return p;
}

// Runs the report into a memory stream and returns its text; t receives the totals. The RAM goes
// in as a bare pointer without a size, so the vector must cover the result addresses the menu
// names.
std::string report(const prg_image &p, const std::vector<uint8_t> &ram, bool verbose, cyc_testrom_totals *t) {
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    cyc_testrom_accuracycoin_report(t, p.bytes.data(), p.bytes.size(), ram.data(), f, verbose);
    // The stream's buffer and size can be relied on after a flush or close, so the close comes
    // before the string is built. The buffer then belongs to the caller and is freed once copied.
    fclose(f);
    std::string s(text, size);
    free(text);
    return s;
}

// Pads to the 28 columns of the report's name field: "T3" gets 26 spaces. A name longer than 28
// would make the unsigned count wrap and the string constructor throw.
std::string padded(const char *name) { return std::string(name) + std::string(28 - std::string(name).size(), ' '); }

// The number in a suffix is the result byte divided by 4: $07 gives 1, $0A gives 2 and $29 gives
// A. $FF is odd like the passing values, yet it has to come out as skipped.
TEST(AccuracyCoinReport, result_codes_print_as_their_status_and_suffix) {
    prg_image p = menu();
    std::vector<uint8_t> ram(2048, 0);
    ram[0x400] = 0x07;  // passed with code 1
    ram[0x401] = 0x03;  // passed (running) without a code
    ram[0x402] = 0x0A;  // failed with error 2
    ram[0x403] = 0x00;  // not run
    ram[0x404] = 0xFF;  // skipped
    ram[0x405] = 0x29;  // passed with code A (b / 4 = 10)
    cyc_testrom_totals t;
    std::string quiet = report(p, ram, false, &t);
    // Without verbose, page titles and passed tests are left out of the text but still count in
    // the summary. The heading counts in neither mode, hence 6 tests from 7 entries.
    EXPECT_EQ(quiet, "  [FAIL] " + padded("T3") + " $402=0A (error 2)\n" +
                         "  [----] " + padded("T4") + " $403=00\n" +
                         "  [SKIP] " + padded("T?") + " $404=FF\n" +
                         "AccuracyCoin: 3/6 passed, 1 failed, 1 skipped, 1 not run\n");
    EXPECT_EQ(t.passed, 3);
    EXPECT_EQ(t.failed, 1);
    EXPECT_EQ(t.skipped, 1);
    EXPECT_EQ(t.not_run, 1);
    EXPECT_EQ(t.total, 6);

    // The same totals go in again without being cleared, and the summary must still say 3/6.
    std::string verbose = report(p, ram, true, &t);
    EXPECT_EQ(verbose, "Page 1: CPU\n"
                       "  [PASS] " + padded("T1") + " $400=07 (code 1)\n" +
                       "  [PASS] " + padded("T2") + " $401=03\n" +
                       "  [FAIL] " + padded("T3") + " $402=0A (error 2)\n" +
                       "  [----] " + padded("T4") + " $403=00\n" +
                       "  [SKIP] " + padded("T?") + " $404=FF\n" +
                       "Page 2: PPU\n"
                       "  [PASS] " + padded("Sprites") + " $405=29 (code A)\n" +
                       "AccuracyCoin: 3/6 passed, 1 failed, 1 skipped, 1 not run\n");
}

TEST(AccuracyCoinReport, result_addresses_count_headings_as_entries) {
    prg_image p = menu();
    // Page and entry both count from 0. Entry 0 of the first page is the heading, so T1 is entry
    // 1; a result of 0 means there is no such entry.
    EXPECT_EQ(cyc_testrom_result_address(p.bytes.data(), p.bytes.size(), 0, 0), 0x0300);
    EXPECT_EQ(cyc_testrom_result_address(p.bytes.data(), p.bytes.size(), 0, 1), 0x0400);
    EXPECT_EQ(cyc_testrom_result_address(p.bytes.data(), p.bytes.size(), 1, 0), 0x0405);
    EXPECT_EQ(cyc_testrom_result_address(p.bytes.data(), p.bytes.size(), 1, 1), 0);  // the page ends first
    EXPECT_EQ(cyc_testrom_result_address(p.bytes.data(), p.bytes.size(), 2, 0), 0);  // no such page
}

TEST(AccuracyCoinReport, a_prg_without_menu_ends_gives_empty_pages) {
    // No $FF anywhere: names never end. The reader must stop, not loop.
    prg_image p;
    p.org(0x8100).word(0xFEFE);  // claims 15,999 pages
    std::vector<uint8_t> ram(2048, 0);
    cyc_testrom_totals t;
    EXPECT_EQ(report(p, ram, false, &t), "AccuracyCoin: 0/0 passed, 0 failed, 0 skipped, 0 not run\n");
    EXPECT_EQ(cyc_testrom_result_address(p.bytes.data(), p.bytes.size(), 0, 0), 0);

    // Every byte $FF: each page is an empty name followed by the end.
    std::fill(p.bytes.begin(), p.bytes.end(), 0xFF);
    EXPECT_EQ(report(p, ram, false, &t), "AccuracyCoin: 0/0 passed, 0 failed, 0 skipped, 0 not run\n");
}

TEST(AccuracyCoinAutomation, a_menu_that_never_appears_times_out_after_3601_frames) {
    cyc_testrom_accuracycoin a;
    cyc_testrom_reset(&a);
    std::vector<uint8_t> ram(2048, 0);
    // The RAM stays zero, so the menu-ready value 10 at $EC that the other tests set does not show
    // up. The assertion inside the loop stops at the first early finish.
    for (int i = 0; i < 3600; i++) {
        EXPECT_EQ(cyc_testrom_accuracycoin_step(&a, ram.data()), 0);
        ASSERT_FALSE(a.done) << "frame " << i + 1;
    }
    cyc_testrom_accuracycoin_step(&a, ram.data());
    EXPECT_TRUE(a.done);
    EXPECT_TRUE(a.timed_out);
    EXPECT_EQ(a.state, 5);
}

TEST(AccuracyCoinAutomation, start_is_held_four_frames_then_the_run_is_awaited) {
    cyc_testrom_accuracycoin a;
    cyc_testrom_reset(&a);
    std::vector<uint8_t> ram(2048, 0);
    ram[0xEC] = 10;
    std::string pads;
    // One character per frame, 161 in all: S when the step returns a nonzero pad, a dot otherwise.
    for (int i = 0; i < 31 + 4 + 121 + 4 + 1; i++) pads += cyc_testrom_accuracycoin_step(&a, ram.data()) ? 'S' : '.';
    // 31 frames of waiting, Start for four, then 121 frames without a run
    // start before Start is pressed again.
    EXPECT_EQ(pads, std::string(31, '.') + "SSSS" + std::string(121, '.') + "SSSS" + ".");
    EXPECT_EQ(a.state, 2);
}

TEST(AccuracyCoinAutomation, the_run_ends_after_60_steady_frames_and_a_settle) {
    cyc_testrom_accuracycoin a;
    cyc_testrom_reset(&a);
    std::vector<uint8_t> ram(2048, 0);
    ram[0xEC] = 10;
    // 31 waiting frames and four with Start held bring the automation to state 2, where it waits
    // for $35 to become nonzero.
    for (int i = 0; i < 35; i++) cyc_testrom_accuracycoin_step(&a, ram.data());
    ASSERT_EQ(a.state, 2);
    ram[0x35] = 1;
    cyc_testrom_accuracycoin_step(&a, ram.data());
    ASSERT_EQ(a.state, 3);
    ram[0x35] = 0;
    for (int i = 0; i < 30; i++) cyc_testrom_accuracycoin_step(&a, ram.data());
    ram[0xEC] = 0;  // a frame that is not steady starts the count again
    cyc_testrom_accuracycoin_step(&a, ram.data());
    ram[0xEC] = 10;
    // The 30 steady frames from before the break must not count: with them, 89 would already have
    // passed the limit of 60. The 60th comes with the single step below.
    for (int i = 0; i < 59; i++) cyc_testrom_accuracycoin_step(&a, ram.data());
    EXPECT_EQ(a.state, 3);
    cyc_testrom_accuracycoin_step(&a, ram.data());
    EXPECT_EQ(a.state, 4);
    // The settle lasts 121 steps: after 120 the run is still open, and the next one finishes it.
    for (int i = 0; i < 120; i++) cyc_testrom_accuracycoin_step(&a, ram.data());
    EXPECT_FALSE(a.done);
    cyc_testrom_accuracycoin_step(&a, ram.data());
    EXPECT_TRUE(a.done);
    EXPECT_FALSE(a.timed_out);
}

// Pads of `frames` row-runner steps with the menu ready and the cursor
// reaching the row at once.
std::vector<uint8_t> spam_pads(uint32_t seed, int frames) {
    prg_image p = menu();
    cyc_testrom_spam s;
    cyc_testrom_spam_init(&s, p.bytes.data(), p.bytes.size(), 0, 1, seed, true);
    std::vector<uint8_t> ram(2048, 0);
    ram[0xEC] = 10;
    // $14 and $16 hold the same page 0 and row 1 that were passed to the init call, so the cursor
    // has no way to travel.
    ram[0x14] = 0;
    ram[0x16] = 1;
    std::vector<uint8_t> pads;
    for (int i = 0; i < frames; i++) pads.push_back(cyc_testrom_spam_step(&s, ram.data(), nullptr));
    return pads;
}

TEST(AccuracyCoinRowRunner, seed_0_behaves_as_seed_1) {
    EXPECT_EQ(spam_pads(0, 300), spam_pads(1, 300));
    // Shows that the seed does change the pads; without this, the equality above would also hold
    // for a runner that ignored it.
    EXPECT_NE(spam_pads(2, 300), spam_pads(1, 300));
}

TEST(AccuracyCoinRowRunner, only_a_change_from_running_to_a_final_value_counts) {
    prg_image p = menu();
    cyc_testrom_spam s;
    cyc_testrom_spam_init(&s, p.bytes.data(), p.bytes.size(), 0, 1, 1, false);
    // The runner watches two results, the chosen row's and the next one's. Row 1 is T1 because the
    // heading takes row 0.
    EXPECT_EQ(s.result_address[0], 0x400);
    EXPECT_EQ(s.result_address[1], 0x401);
    std::vector<uint8_t> ram(2048, 0);
    ram[0xEC] = 10;
    ram[0x16] = 1;
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    for (int i = 0; i < 34; i++) cyc_testrom_spam_step(&s, ram.data(), f);
    ASSERT_EQ(s.state, 4);
    // Both bytes are written before the step, so the runner sees them change in the same frame.
    auto step = [&](uint8_t first, uint8_t second) {
        ram[0x400] = first;
        ram[0x401] = second;
        cyc_testrom_spam_step(&s, ram.data(), f);
    };
    step(0x03, 0x03);
    step(0x01, 0x03);  // row 1 passes
    step(0x01, 0x03);  // and stays: counted once
    // This is the fourth step after the 34 setup frames, hence frame 38 in the log. Row 1 going
    // back to running in the same step adds no result.
    step(0x03, 0x0A);  // row 2 fails with error 2
    step(0x00, 0x0A);  // running back to 0 is no result
    // Running again, so that the next value is once more a change from running to final.
    step(0x03, 0x0A);
    step(0x05, 0x0A);  // passes again, with a code
    fclose(f);
    // The three results are row 1's pass, row 2's failure and row 1's second pass. The log names
    // just the failure.
    EXPECT_EQ(s.results, 3);
    EXPECT_EQ(s.passed, 2);
    EXPECT_EQ(std::string(text, size), "spam: page 1 row 1, results $400 and $401\n"
                                       "frame 38: row 2 FAIL error 2 ($401=0A) after 2 results\n");
    free(text);
}

}  // namespace
