// The emitter's checks of a unit and the decisions it makes at translation
// time, read from its statistics and its text. What the code does when it
// runs is test_emit_diff's and test_emit_golden's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/translate/emit.h"

namespace {

struct page_fixture {
    uint8_t page[0x1000];
    uint8_t next[2] = {0x82, 0xE4};
    page_fixture() { memset(page, 0xEA, sizeof page); }
    // Places bytes at a CPU address of a page at $8000.
    void put(uint16_t pc, std::vector<uint8_t> bytes) {
        for (size_t i = 0; i < bytes.size(); i++) page[pc - 0x8000 + i] = bytes[i];
    }
};

bool emit(const page_fixture &f, uint8_t quarter, std::vector<uint16_t> entries,
          std::vector<uint16_t> hooks, std::string *src, tr_emit_stats *st, char *msg,
          bool with_next = false, uint16_t window = 0x8000) {
    tr_emit_unit u;
    u.page = f.page;
    u.next_page = with_next ? f.next : nullptr;
    u.page_number = 104;
    u.window_base = window;
    u.quarter = quarter;
    u.entries = entries;
    u.hook_pcs = hooks;
    return tr_emit_function(u, src, st, msg, 256);
}

// The statistics of a function of one instruction at $8100.
tr_emit_stats stats_of(std::vector<uint8_t> bytes, std::string *src) {
    page_fixture f;
    f.put(0x8100, bytes);
    tr_emit_stats st{};
    char msg[256];
    EXPECT_TRUE(emit(f, 0, {0x8100}, {}, src, &st, msg)) << msg;
    return st;
}

TEST(emit, functions_are_named_after_page_and_quarter) {
    EXPECT_EQ(tr_emit_function_name(104, 0x8000), "gen_page104_8000");
    EXPECT_EQ(tr_emit_function_name(7, 0xBC00), "gen_page007_bc00");
    page_fixture f;
    std::string src;
    char msg[256];
    ASSERT_TRUE(emit(f, 1, {0x8400}, {}, &src, nullptr, msg));
    EXPECT_NE(src.find("void gen_page104_8400() {"), std::string::npos);
}

TEST(emit, malformed_units_are_refused_with_a_reason) {
    page_fixture f;
    f.put(0x8FFF, {0xAD});  // LDA abs: two bytes in the next window
    struct row {
        uint8_t quarter;
        std::vector<uint16_t> entries, hooks;
        bool next;
        uint16_t window;
        const char *reason;
    } rows[] = {
        {0, {0x8000, 0x8400}, {}, false, 0x8000, "outside the quarter"},
        {0, {0x8000}, {0x8001}, false, 0x8000, "is not an entry"},
        {3, {0x8FFF}, {}, false, 0x8000, "next window"},
        {3, {0x8FFE}, {}, true, 0x8000, nullptr},  // NOP: nothing past the page
        {0, {0x8000}, {}, false, 0x7000, "not a quarter"},
    };
    for (const row &r : rows) {
        std::string src = "kept";
        char msg[256] = "";
        const bool ok =
            emit(f, r.quarter, r.entries, r.hooks, &src, nullptr, msg, r.next, r.window);
        if (!r.reason) {
            EXPECT_TRUE(ok) << msg;
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(std::string(msg).find(r.reason), std::string::npos) << msg;
        EXPECT_EQ(src, "kept");
    }
    // Window 7 never straddles, even with next-page bytes.
    page_fixture g;
    g.put(0x8FFE, {0x20});  // the same byte at $FFFE of a page at $F000
    std::string src;
    char msg[256];
    EXPECT_FALSE(emit(g, 3, {0xFFFE}, {}, &src, nullptr, msg, true, 0xF000));
    EXPECT_NE(std::string(msg).find("past $FFFF"), std::string::npos) << msg;
}

TEST(emit, writes_leave_by_the_range_their_address_can_take) {
    struct row {
        std::vector<uint8_t> bytes;
        uint32_t exits, tests;
    } rows[] = {
        {{0x8D, 0x00, 0x80}, 1, 0},  // STA $8000
        {{0x8D, 0xFF, 0x7F}, 0, 0},  // STA $7FFF
        {{0x85, 0xFF}, 0, 0},        // STA $FF (zero page)
        {{0x9D, 0x00, 0x80}, 1, 0},  // STA $8000,X
        {{0x9D, 0x80, 0x7F}, 0, 1},  // STA $7F80,X: $7F80-$807F
        {{0x99, 0x00, 0x7F}, 0, 0},  // STA $7F00,Y: $7F00-$7FFF
        {{0x9D, 0x80, 0xFF}, 0, 1},  // STA $FF80,X: wraps to $007F
        {{0x91, 0x10}, 0, 1},        // STA ($10),Y
        {{0x81, 0x10}, 0, 1},        // STA ($10,X)
        {{0xEE, 0x86, 0xAC}, 1, 0},  // INC $AC86
        {{0xFE, 0x00, 0x06}, 0, 0},  // INC $0600,X
        {{0x9B, 0x20, 0x22}, 0, 0},  // TAS $2220,Y
        {{0x9F, 0x8D, 0x86}, 1, 0},  // SHA $868D,Y
        {{0xFF, 0xFF, 0xFF}, 0, 1},  // ISC $FFFF,X
        {{0x20, 0x00, 0x90}, 0, 0},  // JSR: stack writes never leave
    };
    for (const row &r : rows) {
        std::string src;
        const tr_emit_stats st = stats_of(r.bytes, &src);
        EXPECT_EQ(st.write_exits, r.exits) << src;
        EXPECT_EQ(st.write_tests, r.tests) << src;
    }
}

TEST(emit, the_ram_read_step_stays_wherever_the_load_can_reach_ram) {
    struct row {
        std::vector<uint8_t> bytes;
        uint32_t ram_reads;
    } rows[] = {
        {{0xA5, 0x10}, 1},        // LDA $10
        {{0xAD, 0x02, 0x20}, 0},  // LDA $2002
        {{0xAD, 0xFF, 0x1F}, 1},  // LDA $1FFF
        {{0xBD, 0xF0, 0x07}, 1},  // LDA $07F0,X
        {{0xBD, 0x00, 0x80}, 0},  // LDA $8000,X
        {{0xB9, 0x80, 0xFF}, 1},  // LDA $FF80,Y: wraps into RAM
        {{0xB1, 0x10}, 1},        // LDA ($10),Y
        {{0xA9, 0x10}, 0},        // LDA #$10
        {{0xE6, 0x10}, 0},        // INC $10: no step for read-modify-write
        {{0x04, 0x10}, 1},        // NOP $10 reads through the step too
    };
    for (const row &r : rows) {
        std::string src;
        EXPECT_EQ(stats_of(r.bytes, &src).ram_reads, r.ram_reads) << src;
    }
}

TEST(emit, control_goes_on_inside_only_to_entries_that_are_no_straddlers) {
    page_fixture f;
    f.put(0x8C00, {0x4C, 0x10, 0x8C});  // JMP $8C10: an entry
    f.put(0x8C03, {0x4C, 0x00, 0x88});  // JMP $8800: another quarter
    f.put(0x8C10, {0xD0, 0xEE});        // BNE $8C00 / $8C12
    f.put(0x8C12, {0x6C, 0xFF, 0x02});  // JMP ($02FF)
    f.put(0x8FFE, {0xEA});              // NOP
    f.put(0x8FFF, {0x20});              // JSR $E482 with bytes from the next page
    std::string src;
    tr_emit_stats st;
    char msg[256];
    ASSERT_TRUE(emit(f, 3, {0x8C00, 0x8C03, 0x8C10, 0x8C12, 0x8FFE, 0x8FFF}, {0x8C10}, &src, &st,
                     msg, true))
        << msg;
    EXPECT_NE(src.find("goto L8C10;"), std::string::npos);
    EXPECT_NE(src.find("goto L8C00;"), std::string::npos);
    // The straddler's only way in is its case of the entry switch.
    EXPECT_EQ(src.find("goto L8FFF;"), src.rfind("goto L8FFF;")) << src;
    EXPECT_NE(src.find("cyc_cpu.pc = 0x8FFF;"), std::string::npos);
    EXPECT_NE(src.find("gen_enter_site(0x8C10, 0xD0)"), std::string::npos);
    EXPECT_EQ(st.entries, 6u);
    EXPECT_EQ(st.straddlers, 1u);
    EXPECT_EQ(st.hook_exits, 1u);
    // Inside: JMP $8C10, and the BNE both ways ($8C00 and $8C12).
    EXPECT_EQ(st.inside, 3u);
    // JMP $8800, the NOP at $8FFE before the straddler, the JSR's target.
    EXPECT_EQ(st.outside, 3u);
    EXPECT_EQ(st.returns, 1u);
    // The JSR's address bytes are the next page's, fetched as known bytes.
    EXPECT_NE(src.find("gen_operand_fetch(0x9000, 0x82, 0)"), std::string::npos);
    EXPECT_NE(src.find("gen_operand_fetch(0x9001, 0xE4, 5)"), std::string::npos);
}

TEST(emit, dummy_reads_in_the_next_window_read_the_bus) {
    // A one-byte instruction at $8FFF and a branch at $8FFE: their dummy reads
    // of $9000 (and the branch's $90xx) are no code of this page.
    page_fixture f;
    std::string nop, branch;
    char msg[256];
    ASSERT_TRUE(emit(f, 3, {0x8FFF}, {}, &nop, nullptr, msg)) << msg;
    EXPECT_NE(nop.find("gen_read(0x9000, 5)"), std::string::npos) << nop;
    f.put(0x8FFE, {0xD0, 0x02});  // BNE $9002
    ASSERT_TRUE(emit(f, 3, {0x8FFE}, {}, &branch, nullptr, msg)) << msg;
    EXPECT_NE(branch.find("gen_read(0x9000, 4)"), std::string::npos) << branch;
    EXPECT_NE(branch.find("gen_operand_fetch(0x8FFF, 0x02, 5)"), std::string::npos)
        << branch;
    EXPECT_EQ((nop + branch).find("gen_operand_fetch(0x90"), std::string::npos);
}

}  // namespace

namespace {

// One instruction at $8100, a hook site, written in place.
std::string in_place_source(std::vector<uint8_t> bytes, tr_emit_stats *st) {
    page_fixture f;
    f.put(0x8100, bytes);
    tr_emit_unit u;
    u.page = f.page;
    u.window_base = 0x8000;
    u.entries = {0x8100};
    u.hook_pcs = {0x8100};
    u.in_place = {0x8100};
    std::string src;
    char msg[256];
    EXPECT_TRUE(tr_emit_function(u, &src, st, msg, sizeof msg)) << msg;
    return src;
}

}  // namespace

TEST(emit, in_place_entries_write_out_the_hook_test_and_the_ram_read_step) {
    struct row {
        std::vector<uint8_t> bytes;
        const char *address_test;  // null: the address is surely RAM
        uint32_t ram_reads;
    } rows[] = {
        {{0xA5, 0x57}, nullptr, 1},              // LDA $57
        {{0xBD, 0x92, 0x06}, nullptr, 1},        // LDA $0692,X: at most $0791
        {{0xBD, 0xF0, 0x1F}, "ea < 0x2000", 1},  // LDA $1FF0,X: may reach $20EF
        {{0xB1, 0x10}, "ea < 0x2000", 1},        // LDA ($10),Y
        {{0xB9, 0x08, 0xF7}, nullptr, 0},        // LDA $F708,Y: never RAM, no step
    };
    for (const row &r : rows) {
        tr_emit_stats st{};
        const std::string src = in_place_source(r.bytes, &st);
        EXPECT_EQ(src.find("gen_enter_site"), std::string::npos) << src;
        EXPECT_EQ(src.find("cyc_native_hook_exit"), std::string::npos) << src;
        EXPECT_NE(src.find("cyc_hook_declined_pc == 0x8100"), std::string::npos) << src;
        EXPECT_EQ(src.find("gen_ram_read"), std::string::npos) << src;
        EXPECT_EQ(st.hook_exits, 1u);
        EXPECT_EQ(st.hook_exits_in_place, 1u);
        EXPECT_EQ(st.ram_reads, r.ram_reads) << src;
        EXPECT_EQ(st.ram_reads_in_place, r.ram_reads) << src;
        if (r.ram_reads) {
            // The flush comes after the tests and before the call.
            const size_t flush = src.find("cyc_bus_fast_flush();");
            ASSERT_NE(flush, std::string::npos) << src;
            EXPECT_LT(src.find("cyc_cpu_read_hook)"), flush) << src;
            EXPECT_LT(flush, src.find("cyc_cpu_read_hook(0x8100")) << src;
        }
        if (r.address_test)
            EXPECT_NE(src.find(r.address_test), std::string::npos) << src;
        else
            EXPECT_EQ(src.find("< 0x2000"), std::string::npos) << src;
    }
}

// The loops whose further passes may be taken at once: the body only reads,
// runs straight on inside the function and always takes the same cycles;
// the mark carries a pass's cycles, the closing branch or jump included. A
// loop with a hook site has the mark that counts only while hooks are off; a
// loop that only reads but for calls has the mark checked as it runs.
TEST(emit, loops_that_only_read_mark_their_passes) {
    struct row {
        const char *what;
        std::vector<uint8_t> bytes;  // from $8100; the loop closes at the last instruction
        std::vector<uint16_t> entries, hooks;
        const char *mark;  // nullptr: none
    } rows[] = {
        {"LDA zp / BEQ", {0xA5, 0x01, 0xF0, 0xFC}, {0x8100, 0x8102}, {}, "cyc_cpu_native_loop_pass(0x8102, 6);"},
        {"BIT abs / BPL", {0x2C, 0x02, 0x20, 0x10, 0xFB}, {0x8100, 0x8103}, {}, "cyc_cpu_native_loop_pass(0x8103, 7);"},
        {"LDA zp / CMP # / JMP", {0xA5, 0x01, 0xC9, 0x05, 0x4C, 0x00, 0x81}, {0x8100, 0x8102, 0x8104}, {},
         "cyc_cpu_native_loop_pass(0x8104, 8);"},
        {"DEX / BNE (registers change: the run time tells)", {0xCA, 0xD0, 0xFD}, {0x8100, 0x8101}, {},
         "cyc_cpu_native_loop_pass(0x8101, 5);"},
        {"INC zp / BNE: a write", {0xE6, 0x01, 0xD0, 0xFC}, {0x8100, 0x8102}, {}, nullptr},
        {"LDA abs,X / BEQ: a page crossing varies", {0xBD, 0x00, 0x03, 0xF0, 0xFB}, {0x8100, 0x8103}, {}, nullptr},
        {"a hook site in the body", {0xA5, 0x01, 0xF0, 0xFC}, {0x8100, 0x8102}, {0x8100},
         "cyc_cpu_native_site_loop_pass(0x8102, 6);"},
        {"a hook site at the branch", {0xA5, 0x01, 0xF0, 0xFC}, {0x8100, 0x8102}, {0x8102},
         "cyc_cpu_native_site_loop_pass(0x8102, 6);"},
        {"a hook site and a write", {0xE6, 0x01, 0xD0, 0xFC}, {0x8100, 0x8102}, {0x8100}, nullptr},
        {"JSR / TAX / BEQ: a call, checked as it runs", {0x20, 0x00, 0x90, 0xAA, 0xF0, 0xFA},
         {0x8100, 0x8103, 0x8104}, {}, "cyc_cpu_native_call_loop_pass(0x8104);"},
        {"JSR / LDA zp / JMP", {0x20, 0x00, 0x90, 0xA5, 0x01, 0x4C, 0x00, 0x81}, {0x8100, 0x8103, 0x8105}, {},
         "cyc_cpu_native_call_loop_pass(0x8105);"},
        {"JSR / STA zp / BEQ: a write", {0x20, 0x00, 0x90, 0x85, 0x01, 0xF0, 0xF9}, {0x8100, 0x8103, 0x8105}, {},
         nullptr},
        {"JSR whose return is no entry", {0x20, 0x00, 0x90, 0xAA, 0xF0, 0xFA}, {0x8100, 0x8104}, {}, nullptr},
        {"a body instruction that is no entry", {0xA5, 0x01, 0xF0, 0xFC}, {0x8102}, {}, nullptr},
        {"a forward branch", {0xF0, 0x00}, {0x8100, 0x8102}, {}, nullptr},
    };
    for (const row &r : rows) {
        page_fixture f;
        f.put(0x8100, r.bytes);
        std::string src;
        tr_emit_stats st{};
        char msg[256];
        ASSERT_TRUE(emit(f, 0, r.entries, r.hooks, &src, &st, msg)) << r.what << ": " << msg;
        if (r.mark) {
            EXPECT_NE(src.find(r.mark), std::string::npos) << r.what << "\n" << src;
            EXPECT_EQ(st.loop_passes, 1u) << r.what;
        } else {
            EXPECT_EQ(src.find("loop_pass("), std::string::npos) << r.what << "\n" << src;
            EXPECT_EQ(st.loop_passes, 0u) << r.what;
        }
    }
}
