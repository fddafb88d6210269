// Generated code on hand-derived cycle lists: the worked examples of page
// 104's first quarter, the straddling JSR at $8FFF, hook-site exits, and read
// patches on the instruction stream.
//
// The page (emit_golden_page) at $8000, entries marked *:
//   *$804E STA $8000     *$8051 LDA #$06      *$8053 STA $8001
//   *$8056 LDA ($C1),Y   *$8058 NOP
//   *$8100 JSR $8106     *$8103 NOP           *$8106 RTS
//   *$8200 BNE $8207     *$8202 NOP           *$8207 NOP
//   *$8210 JMP $8207
//   *$8328 ROR $AC86     *$832B NOP
//   *$83FF LDA $C3       ($8400 holds $C3, in the next quarter)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emit_cases.h"
#include "machine/cpu.h"
#include "machine/cpu_test_bus.h"
#include "machine/machine.h"
#include "native_stand_in.h"

// Runs generated 6502 functions against a recording test bus and compares the logged cycles and
// the registers left behind with lists worked out by hand. Each run has the same shape: setup puts
// the page in bus memory and clears the flags, the test sets PC and registers, calls the function
// once and looks at tbus.log. CPU, bus and flags are globals, so a test with several cases calls
// setup again before each. The hook-site tests run the same page through two further functions,
// and the straddling tests bring their own pair of pages.
void emit_golden();
void emit_golden_sites();
void emit_golden_sites_in_place();
void emit_straddle();

namespace {

// In the expected lists flags is 5 on the last cycle of an instruction and 0 before it. A taken
// branch splits the two bits: 1 on its operand read, 4 on its final read.
struct cyc {
    char kind;  // 'O' opcode fetch, 'R' read, 'W' write
    uint16_t addr;
    uint8_t value;
    uint32_t flags;
};

std::string text(const std::vector<cyc> &v) {
    std::string out;
    char b[40];
    for (const cyc &c : v) {
        snprintf(b, sizeof b, "%c %04X %02X f%u\n", c.kind, c.addr, c.value, unsigned(c.flags));
        out += b;
    }
    return out;
}

// The logged kind indexes the string: 1 gives R, 2 gives W, 3 gives O. A kind of 0 comes out as
// '-', which no expected list contains, so it shows as a mismatch.
std::vector<cyc> observed() {
    std::vector<cyc> out;
    for (const test_cycle &c : tbus.log)
        out.push_back({"-RWO"[c.kind & 3], c.addr, c.value, c.flags});
    return out;
}

// The golden page at $8000, page + 1 at $9000 as given, noise elsewhere; ROM
// ignores writes.
void setup(const uint8_t *page, const uint8_t *next = nullptr) {
    test_bus_reset();
    // Adding the page number makes equal offsets in neighbouring pages differ ($0000 holds $07,
    // $0100 holds $08), so a wrong high byte shows in the logged value. The fill covers all 64 KB
    // and must come before the copies.
    for (int a = 0; a < 0x10000; a++) tbus.mem[a] = uint8_t(a * 13 + (a >> 8) + 7);
    memcpy(tbus.mem + 0x8000, page, 0x1000);
    if (next) memcpy(tbus.mem + 0x9000, next, 0x1000);
    // Only addresses from $8000 up are claimed: stack pushes must still land, as the RTS reads
    // back what the JSR wrote.
    tbus.write_io = [](uint16_t a, uint8_t) { return a >= 0x8000; };
    cyc_cpu.s = 0xFD;
    cyc_stop_flag = 0;
    cyc_hooks_enabled = 0;
    cyc_hook_exit_flag = 0;
    cyc_hook_declined_pc = -1;
    // Switch, address and replacement byte. It is turned off here, so a test must set its patch
    // after setup.
    test_patch = {false, 0, 0};
}

uint8_t golden[0x1000];

class emit_golden_test : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<uint16_t> entries;
        emit_golden_page(golden, &entries);
        setup(golden);
    }
};

// A store at $8000 or above can reach the cartridge's mapper and change which page is mapped, so
// the code after it may no longer be there. The function returns with PC at $8056 instead of going
// on.
TEST_F(emit_golden_test, sta_8001_writes_the_board_and_leaves_although_8056_is_an_entry) {
    cyc_cpu.pc = 0x8053;
    cyc_cpu.a = 0x06;
    emit_golden();
    const std::vector<cyc> want = {{'O', 0x8053, 0x8D, 0},
                                   {'R', 0x8054, 0x01, 0},
                                   {'R', 0x8055, 0x80, 0},
                                   {'W', 0x8001, 0x06, 5}};
    EXPECT_EQ(text(observed()), text(want));
    EXPECT_EQ(cyc_cpu.pc, 0x8056);
}

// Crossing costs a cycle: the load takes six in the first row and five in the second, where $1200
// + $20 = $1220. Both go on into the NOP within the same call.
TEST_F(emit_golden_test, lda_indirect_y_reads_the_pointer_then_goes_on_at_8058) {
    struct row {
        uint8_t ptr_lo, ptr_hi, y;
        std::vector<cyc> want;
    } rows[] = {
        // $12F8 + $20 crosses into $13: the read before the carry at $1218.
        {0xF8,
         0x12,
         0x20,
         {{'O', 0x8056, 0xB1, 0},
          {'R', 0x8057, 0xC1, 0},
          {'R', 0x00C1, 0xF8, 0},
          {'R', 0x00C2, 0x12, 0},
          {'R', 0x1218, 0, 0},
          {'R', 0x1318, 0x99, 5},
          {'O', 0x8058, 0xEA, 0},
          {'R', 0x8059, 0xEA, 5}}},
        {0x00,
         0x12,
         0x20,
         {{'O', 0x8056, 0xB1, 0},
          {'R', 0x8057, 0xC1, 0},
          {'R', 0x00C1, 0x00, 0},
          {'R', 0x00C2, 0x12, 0},
          {'R', 0x1220, 0x99, 5},
          {'O', 0x8058, 0xEA, 0},
          {'R', 0x8059, 0xEA, 5}}},
    };
    for (row &r : rows) {
        setup(golden);
        tbus.mem[0xC1] = r.ptr_lo;
        tbus.mem[0xC2] = r.ptr_hi;
        // The read before the carry is logged with its value, so $1218 needs a known byte in place
        // of the noise.
        tbus.mem[0x1218] = 0;
        tbus.mem[0x1318] = tbus.mem[0x1220] = 0x99;
        cyc_cpu.y = r.y;
        cyc_cpu.pc = 0x8056;
        emit_golden();
        EXPECT_EQ(text(observed()), text(r.want));
        EXPECT_EQ(cyc_cpu.a, 0x99);
        EXPECT_EQ(cyc_cpu.n, 1);
        EXPECT_EQ(cyc_cpu.z, 0);
        // $8059 is no entry: the NOP leaves with it.
        EXPECT_EQ(cyc_cpu.pc, 0x8059);
    }
}

// JSR pushes the address of its own last byte, $8102, high byte first, and reads the target's high
// byte only after that. RTS pulls $02 and $81, reads $8102 and adds one, giving $8103.
TEST_F(emit_golden_test, jsr_8106_goes_on_inside_and_the_rts_leaves_for_8103) {
    tbus.mem[0x01FD] = 0x11;
    cyc_cpu.pc = 0x8100;
    emit_golden();
    const std::vector<cyc> want = {{'O', 0x8100, 0x20, 0},
                                   {'R', 0x8101, 0x06, 0},
                                   {'R', 0x01FD, 0x11, 0},
                                   {'W', 0x01FD, 0x81, 0},
                                   {'W', 0x01FC, 0x02, 0},
                                   {'R', 0x8102, 0x81, 5},
                                   // The RTS at $8106, reached without returning.
                                   {'O', 0x8106, 0x60, 0},
                                   {'R', 0x8107, 0xEA, 0},
                                   {'R', 0x01FB, tbus.mem[0x01FB], 0},
                                   {'R', 0x01FC, 0x02, 0},
                                   {'R', 0x01FD, 0x81, 0},
                                   {'R', 0x8102, 0x81, 5}};
    EXPECT_EQ(text(observed()), text(want));
    EXPECT_EQ(cyc_cpu.pc, 0x8103);  // an entry, reached through the dispatcher
    EXPECT_EQ(cyc_cpu.s, 0xFD);
}

// $81 shifted right is $40, bit 0 goes to the carry and the old carry enters as bit 7: $C0, with C
// and N set. Both writes must reach the bus. $832B is an entry, yet the function leaves there, as
// after STA $8001.
TEST_F(emit_golden_test, ror_ac86_writes_the_old_then_the_new_byte_and_leaves) {
    tbus.mem[0xAC86] = 0x81;
    cyc_cpu.c = 1;
    cyc_cpu.pc = 0x8328;
    emit_golden();
    const std::vector<cyc> want = {{'O', 0x8328, 0x6E, 0}, {'R', 0x8329, 0x86, 0},
                                   {'R', 0x832A, 0xAC, 0}, {'R', 0xAC86, 0x81, 0},
                                   {'W', 0xAC86, 0x81, 0}, {'W', 0xAC86, 0xC0, 5}};
    EXPECT_EQ(text(observed()), text(want));
    EXPECT_EQ(cyc_cpu.pc, 0x832B);
    EXPECT_EQ(cyc_cpu.c, 1);
    EXPECT_EQ(cyc_cpu.n, 1);
}

// A function owns the instructions whose opcodes lie in its $400 bytes, so this one belongs here
// though its operand is at $8400. The next PC, $8401, is in another quarter, and the function
// returns.
TEST_F(emit_golden_test, lda_at_83ff_fetches_its_operand_from_the_next_quarter_and_leaves) {
    tbus.mem[0x00C3] = 0x42;
    cyc_cpu.pc = 0x83FF;
    emit_golden();
    const std::vector<cyc> want = {
        {'O', 0x83FF, 0xA5, 0}, {'R', 0x8400, 0xC3, 0}, {'R', 0x00C3, 0x42, 5}};
    EXPECT_EQ(text(observed()), text(want));
    EXPECT_EQ(cyc_cpu.pc, 0x8401);
    EXPECT_EQ(cyc_cpu.a, 0x42);
}

TEST_F(emit_golden_test, a_pc_that_is_no_entry_returns_at_once) {
    // In turn: the byte before an entry, an operand of the STA, a gap between entries, the next
    // quarter, and an address outside the page.
    for (uint16_t pc : {0x804D, 0x8054, 0x8104, 0x8400, 0x7FFF}) {
        setup(golden);
        cyc_cpu.pc = pc;
        cyc_cpu.a = 0x33;
        const cyc_cpu_regs before = cyc_cpu;
        emit_golden();
        EXPECT_TRUE(tbus.log.empty()) << pc;
        EXPECT_EQ(memcmp(&before, &cyc_cpu, sizeof before), 0) << pc;
    }
}

TEST_F(emit_golden_test, stop_is_tested_before_every_instruction_even_inside_a_chain) {
    // STOP before the call: nothing happens.
    cyc_stop_flag = 1;
    cyc_cpu.pc = 0x8100;
    emit_golden();
    EXPECT_TRUE(tbus.log.empty());
    EXPECT_EQ(cyc_cpu.pc, 0x8100);
    // STOP raised during the JSR: the JSR completes, the function leaves at
    // the prologue of $8106.
    setup(golden);
    cyc_cpu.pc = 0x8100;
    tbus.on_begin = [](uint64_t cycle, uint16_t, int) {
        // The JSR takes six cycles, so the flag rises in the middle of it and must not cut it
        // short.
        if (cycle == 3) cyc_stop_flag = 1;
    };
    emit_golden();
    EXPECT_EQ(tbus.log.size(), 6u);
    EXPECT_EQ(cyc_cpu.pc, 0x8106);
    EXPECT_EQ(cyc_cpu.s, 0xFB);
}

TEST_F(emit_golden_test, an_interrupt_pending_at_the_opcode_fetch_is_taken_instead) {
    tbus.mem[0xFFFA] = 0x34;
    tbus.mem[0xFFFB] = 0x12;
    cyc_cpu.pc = 0x8058;
    cyc_cpu.nmi_pending = 1;
    emit_golden();
    // The opcode fetch, then the six cycles of the sequence, which pushes $8058.
    ASSERT_EQ(tbus.log.size(), 7u);
    EXPECT_EQ(tbus.log[0].addr, 0x8058);
    // Entry 1 is a dummy read. Entries 2 to 4 push the high byte of PC, its low byte and the
    // status; 5 and 6 read the vector.
    EXPECT_EQ(tbus.log[2].value, 0x80);
    EXPECT_EQ(tbus.log[3].value, 0x58);
    EXPECT_EQ(cyc_cpu.pc, 0x1234);
}

// Addresses and branch targets are built into the generated code, which reads their bytes only so
// that the bus sees the cycles. An immediate is different: its value is taken from the read.
TEST_F(emit_golden_test, a_read_patch_changes_an_immediate_but_not_an_address_or_a_target) {
    // LDA #$06 loads the patched byte, and the STA $8001 after it stores it.
    test_patch = {true, 0x8052, 0x77};
    cyc_cpu.pc = 0x8051;
    emit_golden();
    EXPECT_EQ(cyc_cpu.a, 0x77);
    ASSERT_EQ(tbus.log.size(), 6u);
    EXPECT_EQ(tbus.log[5].addr, 0x8001);
    EXPECT_EQ(tbus.log[5].value, 0x77);

    // STA $8001 with its low address byte patched still writes $8001; the
    // bus saw the patched byte.
    setup(golden);
    test_patch = {true, 0x8054, 0x55};
    cyc_cpu.pc = 0x8053;
    emit_golden();
    ASSERT_EQ(tbus.log.size(), 4u);
    EXPECT_EQ(tbus.log[1].value, 0x55);
    EXPECT_EQ(tbus.log[3].addr, 0x8001);

    // LDA ($C1),Y with its pointer address patched reads the pointer at $C1.
    setup(golden);
    test_patch = {true, 0x8057, 0x10};
    cyc_cpu.pc = 0x8056;
    emit_golden();
    EXPECT_EQ(tbus.log[2].addr, 0x00C1);
    EXPECT_EQ(tbus.log[3].addr, 0x00C2);

    // BNE $8207 with its offset patched branches to $8207.
    setup(golden);
    // Taken from the bus, this offset would lead to $8202 + $40 = $8242.
    test_patch = {true, 0x8201, 0x40};
    cyc_cpu.z = 0;
    cyc_cpu.pc = 0x8200;
    emit_golden();
    ASSERT_GE(tbus.log.size(), 4u);
    EXPECT_EQ(tbus.log[3].addr, 0x8207);
    EXPECT_EQ(cyc_cpu.pc, 0x8208);

    // JMP $8207 with its target bytes patched jumps to $8207.
    setup(golden);
    test_patch = {true, 0x8212, 0x90};
    cyc_cpu.pc = 0x8210;
    emit_golden();
    ASSERT_GE(tbus.log.size(), 4u);
    EXPECT_EQ(tbus.log[3].addr, 0x8207);
    EXPECT_EQ(cyc_cpu.pc, 0x8208);
}

// BNE counts its offset from the next instruction: $8202 + 5 = $8207. Both runs stay inside the
// page; in the second the branch is not taken, so its operand read is also its last cycle and
// carries 5.
TEST_F(emit_golden_test, a_taken_branch_inside_the_page_then_across_it) {
    cyc_cpu.z = 0;
    cyc_cpu.pc = 0x8200;
    emit_golden();
    const std::vector<cyc> want = {{'O', 0x8200, 0xD0, 0},
                                   {'R', 0x8201, 0x05, 1},
                                   {'R', 0x8202, 0xEA, 4},
                                   {'O', 0x8207, 0xEA, 0},
                                   {'R', 0x8208, 0xEA, 5}};
    EXPECT_EQ(text(observed()), text(want));
    // Not taken: two cycles, then the NOP at $8202.
    setup(golden);
    cyc_cpu.z = 1;
    cyc_cpu.pc = 0x8200;
    emit_golden();
    EXPECT_EQ(tbus.log[1].flags, 5u);
    EXPECT_EQ(tbus.log[2].addr, 0x8202);
    EXPECT_EQ(cyc_cpu.pc, 0x8203);
}

// ---- Hook sites at $8058 and $8106 ----------------------------------------
// emit_golden_sites calls cyc_native_hook_exit and cyc_cpu_ram_read;
// emit_golden_sites_in_place writes both out. They must behave alike.

class emit_golden_sites_test : public emit_golden_test,
                               public ::testing::WithParamInterface<void (*)()> {
protected:
    void run() { GetParam()(); }
};

TEST_P(emit_golden_sites_test, a_site_reached_by_falling_through_leaves_before_its_opcode_fetch) {
    cyc_hooks_enabled = 1;
    cyc_cpu.pc = 0x8056;
    run();
    EXPECT_EQ(tbus.log.size(), 5u);  // LDA ($C1),Y without a crossing, nothing of $8058
    EXPECT_EQ(cyc_cpu.pc, 0x8058);
    EXPECT_EQ(cyc_hook_exit_flag, 1);
}

TEST_P(emit_golden_sites_test, a_site_reached_by_jsr_leaves_with_the_jsr_complete) {
    cyc_hooks_enabled = 1;
    cyc_cpu.pc = 0x8100;
    run();
    EXPECT_EQ(tbus.log.size(), 6u);
    EXPECT_EQ(cyc_cpu.pc, 0x8106);
    EXPECT_EQ(cyc_cpu.s, 0xFB);
    EXPECT_EQ(cyc_hook_exit_flag, 1);
}

// The mark lets the code get past a site whose hook declined; without it the function would leave
// at $8058 again on each call. It holds for one pass, so the next visit leaves as usual.
TEST_P(emit_golden_sites_test, a_declined_site_runs_once_and_clears_the_mark) {
    cyc_hooks_enabled = 1;
    cyc_hook_declined_pc = 0x8058;
    cyc_cpu.pc = 0x8058;
    run();
    EXPECT_EQ(tbus.log.size(), 2u);
    EXPECT_EQ(cyc_cpu.pc, 0x8059);
    EXPECT_EQ(cyc_hook_declined_pc, -1);
    EXPECT_EQ(cyc_hook_exit_flag, 0);
}

// In both cases the exit flag stays 0: STOP returns before the opcode fetch, and the interrupt
// spends its seven cycles in place of the site's instruction.
TEST_P(emit_golden_sites_test, at_a_site_stop_wins_and_an_interrupt_goes_first) {
    cyc_hooks_enabled = 1;
    cyc_stop_flag = 1;
    cyc_cpu.pc = 0x8058;
    run();
    EXPECT_TRUE(tbus.log.empty());
    EXPECT_EQ(cyc_hook_exit_flag, 0);

    setup(golden);
    cyc_hooks_enabled = 1;
    cyc_cpu.irq_pending = 1;
    cyc_cpu.pc = 0x8058;
    run();
    EXPECT_EQ(tbus.log.size(), 7u);
    EXPECT_EQ(cyc_hook_exit_flag, 0);
}

TEST_P(emit_golden_sites_test, without_hooks_a_site_runs_like_any_instruction) {
    cyc_cpu.pc = 0x8100;
    run();
    EXPECT_EQ(tbus.log.size(), 12u);
    EXPECT_EQ(cyc_cpu.pc, 0x8103);
}

// The first run uses the pointer $1F60: plus $90 it is $1FF0, and RAM repeats every $800 bytes, so
// the hook gets offset $7F0. The second uses $1F80, which gives $2010, past the mirrors.
// cyc_hooks_enabled is 0 in both; the read hook does not depend on it.
TEST_P(emit_golden_sites_test, the_ram_read_step_flushes_then_calls_the_hook_with_the_ram_offset) {
    // LDA ($C1),Y at $8056 with the pointer at $1F80 and Y = $90: $2010 is no
    // RAM, $1FF0 is RAM mirrored at $07F0.
    static std::vector<uint64_t> calls;
    calls.clear();
    cyc_cpu_read_hook = [](uint16_t pc, uint32_t offset, uint8_t v) -> uint8_t {
        // One number holds the whole call: flush count from bit 48, PC from bit 32, offset from
        // bit 8, value below. A count of 1 shows that the flush came before the hook.
        calls.push_back(uint64_t(pc) << 32 | offset << 8 | v | uint64_t(tbus.flush_calls) << 48);
        return 0x80;
    };
    tbus.mem[0xC1] = 0x60;
    tbus.mem[0xC2] = 0x1F;
    tbus.mem[0x1FF0] = 0x33;
    cyc_cpu.y = 0x90;
    cyc_cpu.pc = 0x8056;
    tbus.flush_calls = 0;
    cyc_stop_flag = 0;
    run();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], 1ull << 48 | 0x8056ull << 32 | 0x7F0u << 8 | 0x33);
    EXPECT_EQ(cyc_cpu.a, 0x80);  // the hook's value
    EXPECT_EQ(cyc_cpu.n, 1);

    setup(golden);
    calls.clear();
    tbus.mem[0xC1] = 0x80;
    tbus.mem[0xC2] = 0x1F;
    tbus.mem[0x2010] = 0x44;
    cyc_cpu.y = 0x90;
    cyc_cpu.pc = 0x8056;
    cyc_cpu_read_hook = [](uint16_t, uint32_t, uint8_t) -> uint8_t {
        ADD_FAILURE() << "the hook saw a load outside RAM";
        return 0;
    };
    run();
    EXPECT_EQ(tbus.flush_calls, 0);
    EXPECT_EQ(cyc_cpu.a, 0x44);
    // setup has no line for this pointer, so the test takes its hook out before others run.
    cyc_cpu_read_hook = nullptr;
}

INSTANTIATE_TEST_SUITE_P(forms, emit_golden_sites_test,
                         ::testing::Values(emit_golden_sites, emit_golden_sites_in_place),
                         [](const ::testing::TestParamInfo<void (*)()> &i) {
                             // The names follow the order given to Values: index 0 is
                             // emit_golden_sites, 1 the in-place form.
                             return std::string(i.index ? "in_place" : "called");
                         });

// ---- The straddling JSR at $8FFF (emit_straddle) ------------------------

TEST(emit_straddle, the_instruction_before_a_straddler_leaves_instead_of_going_on) {
    static uint8_t page[0x1000], next[0x1000];
    std::vector<uint16_t> entries;
    emit_straddle_page(page, next, &entries);
    setup(page, next);
    cyc_cpu.pc = 0x8FFD;
    emit_straddle();
    EXPECT_EQ(tbus.log.size(), 2u);
    EXPECT_EQ(cyc_cpu.pc, 0x8FFF);
    EXPECT_EQ(cyc_cpu.a, 0x01);
}

// $82 and $E4 at $9000 and $9001 give the target $E482. The return address pushed is that of the
// JSR's last byte, $9001, already in the next page.
TEST(emit_straddle, the_jsr_at_8fff_takes_its_target_from_the_next_page) {
    static uint8_t page[0x1000], next[0x1000];
    std::vector<uint16_t> entries;
    emit_straddle_page(page, next, &entries);
    setup(page, next);
    tbus.mem[0x01FD] = 0x5C;
    cyc_cpu.pc = 0x8FFF;
    emit_straddle();
    const std::vector<cyc> want = {{'O', 0x8FFF, 0x20, 0}, {'R', 0x9000, 0x82, 0},
                                   {'R', 0x01FD, 0x5C, 0}, {'W', 0x01FD, 0x90, 0},
                                   {'W', 0x01FC, 0x01, 0}, {'R', 0x9001, 0xE4, 5}};
    EXPECT_EQ(text(observed()), text(want));
    EXPECT_EQ(cyc_cpu.pc, 0xE482);
    EXPECT_EQ(cyc_cpu.s, 0xFB);
}

}  // namespace
