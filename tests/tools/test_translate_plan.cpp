// The translation plan and the entry sets it gives, on pages designed for it
// (plan_pages.s): every expected set below is read off that listing by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/digest.h"
#include "tools/translate/entries.h"
#include "tools/translate/output.h"

namespace {

// Feeds short plan texts to the plan parser and the translator over one small image, then checks
// the entry sets, runs, straddle records, hook exits, messages and generated source that come out.
// The image is loaded on the first call and shared by the tests from then on. Most tests go
// through translate, which parses, translates and self-checks in that order, and pick their unit
// out of the result; their plans are the two base texts with lines appended. Tests that expect a
// refusal call the parser, translator or self-check directly, because translate counts a refusal
// as a failure.
const tr_image &pages_image() {
    static tr_image image;
    static bool loaded = false;
    if (!loaded) {
        char msg[512];
        EXPECT_TRUE(tr_load_image(PLAN_PAGES_ROM, &image, msg, sizeof msg)) << msg;
        loaded = true;
    }
    return image;
}

// The plan is kept beside its translation because tr_compare_expected and tr_report need both.
struct translated {
    tr_plan plan;
    tr_translation t;
};

// Parses `text` and translates the designed pages by it; fails the test on a
// refused plan or translation.
translated translate(const std::string &text) {
    translated r;
    char msg[512];
    // ASSERT_TRUE cannot be used in a function that returns a value, so a refused plan is recorded
    // as a failure and the steps after it still run.
    EXPECT_TRUE(tr_plan_parse(text, "test.plan", &r.plan, msg, sizeof msg)) << msg;
    EXPECT_TRUE(tr_translate(&pages_image(), &r.plan, &r.t, msg, sizeof msg)) << msg;
    EXPECT_TRUE(tr_self_check(&r.t, msg, sizeof msg)) << msg;
    return r;
}

// The reference points into r, so r must outlive it. An unknown page fails the test and yields the
// first unit, which keeps the reference valid as long as the translation has a unit at all.
const tr_unit_result &unit(const translated &r, uint32_t page) {
    for (const tr_unit_result &u : r.t.units)
        if (u.unit.page == page) return u;
    ADD_FAILURE() << "no unit of page " << page;
    return r.t.units.front();
}

// PCs come out quarter by quarter in the order the functions hold them, so a comparison with an
// ascending list checks the order as well.
std::vector<uint16_t> entries(const tr_unit_result &u) {
    std::vector<uint16_t> pcs;
    for (const tr_function &f : u.functions)
        for (const tr_insn &i : f.insns) pcs.push_back(i.pc);
    return pcs;
}

std::vector<uint16_t> entries(const tr_function &f) {
    std::vector<uint16_t> pcs;
    for (const tr_insn &i : f.insns) pcs.push_back(i.pc);
    return pcs;
}

// One bit per byte of the page, lowest bit first: $8031 has offset $031, which is byte 6, bit 1.
// The window part of the PC is dropped, so the caller must pass a PC of this unit's window.
bool has_bit(const tr_unit_result &u, uint16_t pc) {
    const uint32_t o = pc & 0xFFF;
    return (u.entry_bits[o >> 3] >> (o & 7)) & 1;
}

// Seed lines give the page and address in hex, while unit lines give the page in decimal. The text
// ends in a newline because tests append further lines to it.
const char *page0_plan =
    "unit 0 $8000\n"
    "4k:00:8000\n"
    "4k:00:8031 17      # a miss-log line: the count is ignored\n"
    "4k:00:8FFC\n";

// The four units share one region, so control flow is followed from one window into the next. 0F
// in the seed is page 15, the unit at $F000, from which the vectors are read too.
const char *fixed_plan =
    "unit 12 $C000 region $C000-$FFFF\n"
    "unit 13 $D000 region $C000-$FFFF\n"
    "unit 14 $E000 region $C000-$FFFF\n"
    "unit 15 $F000 region $C000-$FFFF\n"
    "vectors\n"
    "4k:0F:FFFE   # the IRQ vector's bytes: a JSR running past $FFFF\n";

}  // namespace

TEST(TranslatePlan, switchable_page_gives_its_designed_entry_set) {
    translated r = translate(page0_plan);
    const tr_unit_result &u = unit(r, 0);
    // $8005 is the parameter byte after the JSR, decoded as EOR (zp,X); BRK
    // at $8020 continues at $8022, not $8021; the JAM at $8027 ends its run;
    // $8030 is reached only by the backward branch from the seed $8031;
    // $C000, $7FF0, $9005 and the JSR's $1234 and $9002 are outside the
    // window and dropped.
    const std::vector<uint16_t> want = {0x8000, 0x8002, 0x8005, 0x8007, 0x8010, 0x8020, 0x8022,
                                        0x8024, 0x8025, 0x8027, 0x8030, 0x8031, 0x8033, 0x8035,
                                        0x8038, 0x803A, 0x8FFC, 0x8FFE, 0x8FFF};
    EXPECT_EQ(entries(u), want);
    // An operand, the byte BRK skips, the byte after the JAM and the one after the last entry of
    // the run.
    for (uint16_t pc : {0x8006, 0x8021, 0x8028, 0x803B})
        EXPECT_FALSE(has_bit(u, pc)) << std::hex << pc;
    EXPECT_EQ(r.t.seeds_used, 3u);

    // Split by the quarter of the opcode; the other quarters have no function.
    EXPECT_EQ(u.functions[0].name, "gen_page000_8000");
    EXPECT_EQ(u.functions[0].insns.size(), 16u);
    EXPECT_TRUE(u.functions[1].insns.empty());
    EXPECT_TRUE(u.functions[2].insns.empty());
    EXPECT_EQ(u.functions[3].name, "gen_page000_8c00");
    EXPECT_EQ(entries(u.functions[3]), (std::vector<uint16_t>{0x8FFC, 0x8FFE, 0x8FFF}));

    // Runs: $8000-$8007 (the EOR covers $8006), $8010, $8020-$8027 (BRK
    // covers the byte it skips), $8030-$803A.
    ASSERT_EQ(u.functions[0].runs.size(), 4u);
    // Both ends of a run are opcode addresses; operand bytes after the last opcode do not count.
    // The four runs hold 4, 1, 5 and 6 entries, which gives the 16 above.
    EXPECT_EQ(u.functions[0].runs[0].first, 0x8000);
    EXPECT_EQ(u.functions[0].runs[0].last, 0x8007);
    EXPECT_EQ(u.functions[0].runs[0].entries, 4u);
    EXPECT_EQ(u.functions[0].runs[2].first, 0x8020);
    EXPECT_EQ(u.functions[0].runs[2].entries, 5u);
    EXPECT_EQ(u.functions[0].runs[3].last, 0x803A);
    EXPECT_EQ(u.functions[0].brk, 1u);
    EXPECT_EQ(u.functions[0].jam, 1u);
    // The JAM is counted on its own and listed among the unofficial opcodes too.
    EXPECT_EQ(u.functions[0].unofficial, std::vector<uint16_t>{0x8027});
}

// The seed adds one entry, 16 becoming 17, and takes nothing away: the EOR at $8005 keeps $8006 as
// its operand while $8006 is also an opcode of its own.
TEST(TranslatePlan, seed_inside_another_instruction_keeps_both_decodings) {
    translated r = translate(std::string(page0_plan) + "4k:00:8006\n");
    const tr_unit_result &u = unit(r, 0);
    for (uint16_t pc : {0x8005, 0x8006, 0x8007}) EXPECT_TRUE(has_bit(u, pc)) << std::hex << pc;
    EXPECT_EQ(u.functions[0].insns.size(), 17u);
    // The two decodings join at $8007: one run.
    EXPECT_EQ(u.functions[0].runs[0].entries, 5u);
}

// The JSR's opcode is the last byte of page 0, so both target bytes, $34 and $12, come from page
// 1, whose offset in the image is 1 * $1000. The record keeps these bytes because another page may
// be mapped at $9000 when the code runs.
TEST(TranslatePlan, straddler_at_the_page_end_takes_the_next_pages_bytes) {
    translated r = translate(page0_plan);
    const tr_unit_result &u = unit(r, 0);
    const tr_insn &jsr = u.functions[3].insns.back();
    EXPECT_EQ(jsr.pc, 0x8FFF);
    EXPECT_TRUE(jsr.straddles);
    EXPECT_EQ(jsr.bytes[1], 0x34);
    EXPECT_EQ(jsr.bytes[2], 0x12);
    const tr_straddle &s = u.straddle[1];
    EXPECT_EQ(s.present, 1);
    EXPECT_EQ(s.next_offset, 0x1000u);
    EXPECT_EQ(s.next_count, 2);
    EXPECT_EQ(s.next_bytes[0], 0x34);
    EXPECT_EQ(s.next_bytes[1], 0x12);
    EXPECT_EQ(u.straddle[0].present, 0);
    // The NOP before it does not continue into it inside the function.
    const tr_function &f = u.functions[3];
    EXPECT_TRUE(std::any_of(f.leaves.begin(), f.leaves.end(),
                            [](const tr_leave &l) { return l.from == 0x8FFE && l.to == 0x8FFF; }));
}

TEST(TranslatePlan, fixed_bank_region_follows_targets_across_its_windows) {
    translated r = translate(fixed_plan);
    // $C001 jumps to $CFFD; the LDA # at $CFFF takes $03 from page 13 and
    // continues at $D001, whose JMP comes back to $C3FF in page 12; $C3FF's
    // operand lies in the next quarter, $C401 jumps out of the region. The
    // vectors seed $E000 and $E020 besides $C000.
    EXPECT_EQ(entries(unit(r, 12)),
              (std::vector<uint16_t>{0xC000, 0xC001, 0xC3FF, 0xC401, 0xCFFD, 0xCFFF}));
    EXPECT_EQ(entries(unit(r, 13)), std::vector<uint16_t>{0xD001});
    EXPECT_EQ(entries(unit(r, 14)), (std::vector<uint16_t>{0xE000, 0xE020}));
    EXPECT_TRUE(entries(unit(r, 15)).empty());
    EXPECT_EQ(unit(r, 12).functions[0].name, "gen_page012_c000");
    // A function takes the opcodes of its own $400 bytes: $C3FF belongs to the first although its
    // operand is at $C400, and $C401 opens the second.
    EXPECT_EQ(entries(unit(r, 12).functions[0]), (std::vector<uint16_t>{0xC000, 0xC001, 0xC3FF}));
    EXPECT_EQ(entries(unit(r, 12).functions[1]), std::vector<uint16_t>{0xC401});

    // Within the region a window boundary is crossed freely, but the
    // dispatcher's row is per page: $CFFF still straddles into page 13.
    const tr_straddle &s = unit(r, 12).straddle[1];
    EXPECT_EQ(s.present, 1);
    EXPECT_EQ(s.next_offset, 13u * 0x1000);
    // LDA # has two bytes, so only one comes from page 13; the unused second byte of the record
    // stays 0.
    EXPECT_EQ(s.next_count, 1);
    EXPECT_EQ(s.next_bytes[0], 0x03);
    EXPECT_EQ(s.next_bytes[1], 0x00);
}

// The JSR at $FFFE would need a third byte at $10000. The seed gives no entry and no straddle
// record, only a warning, and the translation as a whole still succeeds.
TEST(TranslatePlan, instruction_running_past_FFFF_is_refused) {
    translated r = translate(fixed_plan);
    const tr_unit_result &top = unit(r, 15);
    EXPECT_FALSE(has_bit(top, 0xFFFE));
    EXPECT_EQ(top.straddle[0].present, 0);
    EXPECT_EQ(top.straddle[1].present, 0);
    ASSERT_FALSE(r.t.warnings.empty());
    EXPECT_NE(r.t.warnings[0].find("$FFFE runs past $FFFF"), std::string::npos) << r.t.warnings[0];
}

TEST(TranslatePlan, self_check_finds_tables_that_disagree_with_the_functions) {
    char msg[512];
    translated r = translate(page0_plan);
    // Each case damages a copy, so r.t stays intact for the next one.
    tr_translation broken = r.t;
    broken.units[0].entry_bits[0x006 >> 3] |= 1 << (0x006 & 7);  // $8006: no instruction
    EXPECT_FALSE(tr_self_check(&broken, msg, sizeof msg));
    EXPECT_NE(std::string(msg).find("entry bits"), std::string::npos) << msg;

    broken = r.t;
    // The JSR at $8FFF is still in the function and in the bits, but has lost its record.
    broken.units[0].straddle[1].present = 0;
    EXPECT_FALSE(tr_self_check(&broken, msg, sizeof msg));

    // A straddle record at $FFFF could only describe the wrap to $0000.
    translated f = translate(fixed_plan);
    tr_translation wrapped = f.t;
    // units[3] is page 15, the fourth unit line. Record, entry bit and instruction are all added
    // for $FFFF so that they agree with one another, and the check has only the wrap itself to
    // object to. The bit is number 7 of byte $1FF; window 7 is the one at $F000, counted from
    // $8000.
    tr_unit_result &top = wrapped.units[3];
    top.straddle[1] = tr_straddle{0x10000, 2, 1, {0, 0}};
    top.entry_bits[0xFFF >> 3] |= 0x80;
    tr_insn jsr{0xFFFF, {0x20, 0, 0}, 3, true};
    top.functions[3].insns.push_back(jsr);
    EXPECT_FALSE(tr_self_check(&wrapped, msg, sizeof msg));
    EXPECT_NE(std::string(msg).find("window 7"), std::string::npos) << msg;
}

// A hook line gives name, PC, number of check bytes and owner page. The check value is computed
// from the owner's bytes, and another page with an entry at the same PC gets an exit only if its
// own bytes match.
TEST(TranslatePlan, hook_exit_only_where_the_page_holds_the_sites_bytes) {
    // Pages 0 and 2 both have an entry at $8000; the site's check bytes are
    // page 2's.
    const std::string plan = std::string(page0_plan) +
                             "unit 2 $8000\n"
                             "4k:02:8000\n"
                             "hook t.entry $8000 8 2\n"
                             "hook t.inner $8006 8 0\n";
    translated r = translate(plan);
    EXPECT_EQ(unit(r, 2).functions[0].hook_exits, std::vector<uint16_t>{0x8000});
    EXPECT_TRUE(unit(r, 0).functions[0].hook_exits.empty());
    // LDA #$02, STA $10, RTS and three bytes of fill: the check length of 8 reaches past the end
    // of the code.
    const uint8_t page2_bytes[8] = {0xA9, 0x02, 0x85, 0x10, 0x60, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(r.t.sites.size(), 2u);
    EXPECT_EQ(r.t.sites[0].check_value, crc32_buffer(page2_bytes, 8));
    // $8006 lies inside the EOR at $8005: no entry, no exit, and a warning.
    EXPECT_FALSE(r.t.sites[1].owner_has_entry);
    EXPECT_TRUE(std::any_of(r.t.warnings.begin(), r.t.warnings.end(), [](const std::string &w) {
        return w.find("t.inner at $8006 is no entry of page 0") != std::string::npos;
    }));

    // The force list adds the exit in page 0 too.
    translated forced = translate(plan + "force 0 $8000\n");
    EXPECT_EQ(unit(forced, 0).functions[0].hook_exits, std::vector<uint16_t>{0x8000});
    EXPECT_EQ(unit(forced, 2).functions[0].hook_exits, std::vector<uint16_t>{0x8000});

    // An in-place line reaches its page's function; one at no entry warns.
    translated inlined = translate(plan + "inline 2 $8000\ninline 0 $8006\n");
    // Page 0 has an entry at $8000 as well but gets nothing, because an in-place line counts for
    // the page it names.
    EXPECT_EQ(unit(inlined, 2).functions[0].in_place, std::vector<uint16_t>{0x8000});
    EXPECT_TRUE(unit(inlined, 0).functions[0].in_place.empty());
    EXPECT_TRUE(
        std::any_of(inlined.t.warnings.begin(), inlined.t.warnings.end(), [](const std::string &w) {
            return w.find("$8006 is no entry of page 0") != std::string::npos;
        }));
}

// A skipped seed is counted and otherwise has no effect: the 19 entries are those of page0_plan
// alone. The numbers 3 and 1 at the line ends are run counts and do not enter seeds_skipped.
TEST(TranslatePlan, seeds_of_other_pages_and_windows_are_skipped) {
    translated r = translate(std::string(page0_plan) +
                             "4k:05:8000 3\n"    // page 5 is not translated
                             "4k:00:9000 1\n");  // page 0 is translated at $8000 only
    EXPECT_EQ(r.t.seeds_used, 3u);
    EXPECT_EQ(r.t.seeds_skipped, 2u);
    EXPECT_EQ(entries(unit(r, 0)).size(), 19u);
}

// The wrong rows differ from the real figures in one point each: the entry count, the last
// address, the number of runs, or a quarter that has no function. The run count is optional and is
// not compared when left out. The last row repeats the third for an incomplete unit, where the
// same difference is only a warning.
TEST(TranslatePlan, expected_figures_fail_complete_units_and_warn_for_incomplete_ones) {
    struct row {
        const char *expect;
        bool incomplete;
        size_t errors, warnings;
    };
    const row rows[] = {
        {"expect gen_page000_8000 16 $8000-$803A runs 4\n", false, 0, 0},
        {"expect gen_page000_8c00 3 $8FFC-$8FFF\n", false, 0, 0},
        {"expect gen_page000_8000 17 $8000-$803A\n", false, 1, 0},
        {"expect gen_page000_8000 16 $8000-$8038\n", false, 1, 0},
        {"expect gen_page000_8000 16 $8000-$803A runs 3\n", false, 1, 0},
        {"expect gen_page000_8400 1 $8400-$8400\n", false, 1, 0},
        {"expect gen_page000_8000 17 $8000-$803A\n", true, 0, 1},
    };
    for (const row &c : rows) {
        std::string plan = page0_plan;
        // The first "$8000" followed by a newline is the end of the unit line, as seed lines carry
        // no dollar sign; the six characters replaced include that newline.
        if (c.incomplete) plan.replace(plan.find("$8000\n"), 6, "$8000 incomplete\n");
        translated r = translate(plan + c.expect);
        std::vector<std::string> errors, warnings;
        tr_compare_expected(&r.t, &r.plan, &errors, &warnings);
        EXPECT_EQ(errors.size(), c.errors) << c.expect;
        EXPECT_EQ(warnings.size(), c.warnings) << c.expect;
        const std::string report = tr_report(&r.t, &r.plan, errors, warnings);
        EXPECT_NE(report.find("gen_page000_8000: 16 entries $8000-$803A"), std::string::npos);
    }
}

// Each text breaks one rule, and the message must contain the given part. Some rules can only be
// judged once the whole text is read, such as a region window that no unit translates.
TEST(TranslatePlan, malformed_plans_are_refused_with_their_line) {
    struct row {
        const char *text;
        const char *message;
    };
    const row rows[] = {
        {"unit 128 $8000\n", "test.plan:1: \"128\" is no PRG page"},
        {"unit 0 $8800\n", "is no CPU window"},
        {"unit 0 $7000\n", "is no CPU window"},
        {"unit 0 $8000\nunit 0 $8000\n", "test.plan:2: page 0 at $8000 is already a unit"},
        {"unit 0 $C000 region $D000-$DFFF\n", "does not hold the unit's window"},
        {"unit 0 $C000 region $C000-$DFFE\n", "no region of whole windows"},
        {"unit 12 $C000 region $C000-$DFFF\n", "no unit translates window $D000"},
        {"unit 12 $C000 region $C000-$DFFF\nunit 14 $D000 region $C000-$DFFF\n",
         "the pages of a region follow one another"},
        {"4k:0:8000\n", "is no seed line"},
        {"4k:00:8000 x\n", "is no count"},
        {"hook a\"b $8000 8 0\n", "a site name holds only"},
        {"hook a $8000 17 0\n", "no check length"},
        {"hook a $1234 8 0\n", "no PC in PRG ROM"},
        {"hook a $FFFC 8 0\n", "run past $FFFF"},
        {"unit 0 $8000\nforce 0 $8000\n", "no hook site is declared at $8000"},
        {"hook a $9000 8 0\nforce 0 $9000\n", "page 0 is not translated at $9000"},
        {"unit 0 $8000\ninline 0 $9000\n", "page 0 is not translated at $9000"},
        {"unit 0 $8000\ninline 0\n", "an in-place instruction needs a page and a PC"},
        {"unit 0 $8000\nexpect gen_page000_9000 1 $9000-$9000\n", "belongs to no unit"},
        {"unit 0 $8000\nexpect gen_page0_8000 1 $8000-$8000\n", "no function name"},
        {"unit 0 $8000\nvectors\n", "the vectors are read from the unit at $F000"},
        {"unit 0 $8000\nseed 8000\n", "test.plan:2: unknown item \"seed\""},
    };
    for (const row &c : rows) {
        tr_plan plan;
        // Starts out empty, so a refusal that writes no message fails the search below.
        char msg[512] = "";
        EXPECT_FALSE(tr_plan_parse(c.text, "test.plan", &plan, msg, sizeof msg)) << c.text;
        EXPECT_NE(std::string(msg).find(c.message), std::string::npos) << c.text << " -> " << msg;
    }
}

// Comment lines are passed over, also those that hold numbers. The seed of page 5 is taken
// although the plan has no such unit; seeds without a unit are sorted out later, by the
// translation.
TEST(TranslatePlan, a_miss_log_adds_its_seeds_and_nothing_else) {
    tr_plan plan;
    char msg[512] = "";
    ASSERT_TRUE(tr_plan_parse(page0_plan, "test.plan", &plan, msg, sizeof msg)) << msg;
    const size_t before = plan.seeds.size();
    const char *log =
        "# ROM instruction starts executed by the interpreter: PRG bank, address, count.\n"
        "4k:00:8010 12\n"
        "4k:05:9000 1\n"
        "#\n# 3 RAM addresses also started an instruction this run (not seedable).\n"
        "# 0300 4 1\n";
    ASSERT_TRUE(tr_plan_add_seeds(log, "run.miss", &plan, msg, sizeof msg)) << msg;
    ASSERT_EQ(plan.seeds.size(), before + 2);
    EXPECT_EQ(plan.seeds[before].address, 0x8010);
    EXPECT_EQ(plan.seeds[before + 1].page, 5u);
    EXPECT_FALSE(
        tr_plan_add_seeds("4k:00:8010\nunit 1 $9000\n", "run.miss", &plan, msg, sizeof msg));
    EXPECT_NE(std::string(msg).find("run.miss:2: a seed file holds seed lines only"),
              std::string::npos)
        << msg;
}

// The parser knows nothing of the image and accepts page 16. The translator refuses it, since an
// image of 16 pages ends with page 15.
TEST(TranslatePlan, plan_names_its_units_too_far_into_the_image) {
    tr_plan plan;
    tr_translation t;
    char msg[512];
    ASSERT_TRUE(tr_plan_parse("unit 16 $8000\n", "test.plan", &plan, msg, sizeof msg)) << msg;
    EXPECT_FALSE(tr_translate(&pages_image(), &plan, &t, msg, sizeof msg));
    EXPECT_NE(std::string(msg).find("page 16 is not in the image (16 pages"), std::string::npos)
        << msg;
}

// The rows are indexed by page and window, and the straddle entries by the record number besides.
// A quarter without entries has nullptr in its slot.
TEST(TranslatePlan, tables_source_holds_the_bits_slots_and_straddle_records) {
    translated r = translate(page0_plan);
    const std::string src = tr_tables_source(&r.t);
    EXPECT_NE(src.find("{gen_page000_8000, nullptr, nullptr, gen_page000_8c00}"),
              std::string::npos);
    EXPECT_NE(src.find("h.rows[0][0] = {block_0.entry_bits, block_0.slots};"), std::string::npos);
    // The first bitmap byte: $8000, $8002, $8005, $8007.
    EXPECT_NE(src.find("        0xA5, 0x00, 0x01,"), std::string::npos);
    // The last: $8FFC, $8FFE, $8FFF.
    EXPECT_NE(src.find("0xD0,\n    },"), std::string::npos);
    // Offset in the image, number of bytes taken from the next page, the present mark, then the
    // bytes.
    EXPECT_NE(src.find("h.entries[0][0][1] = {0x01000u, 2, 1, {0x34, 0x12}};"), std::string::npos);
}

TEST(TranslatePlan, function_source_is_the_emitters_and_agrees_with_the_translator) {
    translated r = translate(std::string(page0_plan) + "hook t.loop $8031 8 0\n");
    const tr_unit_result &u = unit(r, 0);
    std::string src;
    char msg[512];
    ASSERT_TRUE(tr_function_source(u, u.functions[0], &src, msg, sizeof msg)) << msg;
    EXPECT_NE(src.find("void gen_page000_8000()"), std::string::npos);
    EXPECT_NE(src.find("case 0x803A:"), std::string::npos);
    EXPECT_NE(src.find("gen_enter_site(0x8031"), std::string::npos);
    // $8006 is the EOR's operand, so it must not become a case.
    EXPECT_EQ(src.find("case 0x8006:"), std::string::npos);
    // A quarter without entries gets no function.
    ASSERT_TRUE(tr_function_source(u, u.functions[1], &src, msg, sizeof msg)) << msg;
    EXPECT_EQ(src.find("void gen_page000_8400"), std::string::npos);

    // A translator that miscounted would be caught by the emitter's account.
    tr_function wrong = u.functions[0];
    // The function really holds the JAM at $8027. The emitter counts while it writes and refuses
    // when its count differs from the one in the tr_function.
    wrong.jam = 0;
    EXPECT_FALSE(tr_function_source(u, wrong, &src, msg, sizeof msg));
    EXPECT_NE(std::string(msg).find("the emitter counts 1 JAM, the translator 0"),
              std::string::npos)
        << msg;
}
