// Interrupts, reset, the unstable stores under DMA, the RAM-read hook and the
// batched cycle path.
//
// Vectors of every test: NMI $9000, reset $8000, IRQ/BRK $A000; the handlers
// are NOPs.
#include <gtest/gtest.h>

#include <vector>

#include "cpu_test_bus.h"

namespace {

void machine(uint16_t pc, std::initializer_list<uint8_t> code) {
    test_bus_reset();
    tbus.mem[0xFFFA] = 0x00, tbus.mem[0xFFFB] = 0x90;
    tbus.mem[0xFFFC] = 0x00, tbus.mem[0xFFFD] = 0x80;
    tbus.mem[0xFFFE] = 0x00, tbus.mem[0xFFFF] = 0xA0;
    for (int a = 0x8000; a < 0xB000; a++) tbus.mem[a] = 0xEA;
    uint16_t at = pc;
    for (uint8_t b : code) tbus.mem[at++] = b;
    cyc_cpu.pc = pc;
    cyc_cpu.s = 0xFD;
    cyc_cpu.i = 0;
}

// Runs `fn` at the begin of cycle number `n` counted from now.
void at_cycle(uint64_t n, std::function<void()> fn) {
    // Number 0 is the opcode fetch of the next step, so this must be called right before the step
    // it is meant for. In a BRK, 4 is then the push of P.
    uint64_t when = tbus.cycles + n;
    // The lambda copies `when` and `fn` because it outlives this call. It takes the place of the
    // hook set before, so only one event can be waiting at a time.
    tbus.on_begin = [when, fn](uint64_t cycle, uint16_t, int) {
        if (cycle == when) fn();
    };
}

// The same idea as text_of() in the cycle tests, but on one line, so a whole sequence can be
// written as a string: an opcode fetch at $0601 without flags is "O0601/0 ".
std::string addrs(const std::vector<test_cycle> &log) {
    std::string out;
    char buf[16];
    for (const test_cycle &c : log) {
        std::snprintf(buf, sizeof buf, "%c%04X/%u ", "-RWO"[c.kind], c.addr, unsigned(c.flags));
        out += buf;
    }
    return out;
}

TEST(cpu_interrupts, reset_after_power_on_makes_seven_cycles_and_sets_s_fd_and_i) {
    test_bus_reset();
    tbus.mem[0xFFFC] = 0x34, tbus.mem[0xFFFD] = 0x12;
    // A stale value, to show that power-on clears A.
    cyc_cpu.a = 9;
    cyc_cpu_power_on();
    EXPECT_EQ(cyc_cpu.a, 0);
    EXPECT_EQ(cyc_cpu.reset_pending, 1);
    EXPECT_EQ(cyc_cpu.reset_requested, 1);
    cyc_cpu_reset();
    // A reset runs through the same steps as an interrupt, but its three stack cycles are reads. S
    // goes from $00 through $FF and $FE to $FD, which is where the $FD checked below comes from.
    EXPECT_EQ(addrs(tbus.log), "-0000/0 R0000/0 R0100/0 R01FF/0 R01FE/1 RFFFC/0 RFFFD/4 ");
    EXPECT_EQ(cyc_cpu.pc, 0x1234);
    EXPECT_EQ(cyc_cpu.s, 0xFD);
    EXPECT_EQ(cyc_cpu.i, 1);
    EXPECT_EQ(cyc_cpu.a | cyc_cpu.x | cyc_cpu.y | cyc_cpu.c | cyc_cpu.z | cyc_cpu.d | cyc_cpu.v |
                  cyc_cpu.n,
              0);
    EXPECT_EQ(cyc_cpu.reset_pending | cyc_cpu.reset_requested, 0);
    for (int a = 0x100; a < 0x200; a++) ASSERT_EQ(tbus.mem[a], 0) << "a reset writes nothing";
}

TEST(cpu_interrupts, reset_leaves_a_jammed_cpu_halted) {
    machine(0x0600, {0x02});
    test_step();
    ASSERT_EQ(cyc_cpu.halted, 1);
    // Requests a reset without the power-on, which is the difference this test is about: the reset
    // sequence leaves the halted flag alone and only cyc_cpu_power_on() clears it.
    cyc_cpu.reset_requested = 1;
    cyc_cpu_reset();
    EXPECT_EQ(cyc_cpu.halted, 1);
    cyc_cpu_power_on();
    EXPECT_EQ(cyc_cpu.halted, 0);
}

TEST(cpu_interrupts, irq_sequence_reads_pc_twice_and_pushes_p_without_bit_4) {
    machine(0x0600, {0xEA, 0xEA});
    tbus.irq_line = true;
    test_step();  // NOP: its last cycle latches the IRQ
    ASSERT_EQ(cyc_cpu.irq_pending, 1);
    // This step runs the interrupt sequence and no instruction. The opcode at $0601 is fetched and
    // dropped, PC does not advance, and so $0601 is both read twice and pushed as the return
    // address.
    std::vector<test_cycle> log = test_step();
    EXPECT_EQ(addrs(log), "O0601/0 R0601/0 W01FD/0 W01FC/0 W01FB/1 RFFFE/0 RFFFF/4 ");
    EXPECT_EQ(tbus.mem[0x01FD], 0x06);
    EXPECT_EQ(tbus.mem[0x01FC], 0x01);
    // The mask keeps bits 4 and 5. $20 means that bit 5 is set and bit 4 clear, which is how a
    // handler tells an IRQ from a BRK.
    EXPECT_EQ(tbus.mem[0x01FB] & 0x30, 0x20);
    EXPECT_EQ(cyc_cpu.pc, 0xA000);
    EXPECT_EQ(cyc_cpu.i, 1);
    EXPECT_EQ(cyc_cpu.irq_pending, 0);
}

TEST(cpu_interrupts, irq_is_ignored_while_i_is_set) {
    machine(0x0600, {0xEA, 0xEA});
    cyc_cpu.i = 1;
    tbus.irq_line = true;
    test_step();
    EXPECT_EQ(cyc_cpu.irq_pending, 0);
    test_step();
    EXPECT_EQ(cyc_cpu.pc, 0x0602);
}

// Drives single bus cycles without any instruction, to separate the two kinds of poll. A normal
// poll replaces the IRQ latch with the present state of the line, while poll-keep can set the
// latch but not clear it. Page crossing branches depend on the second kind.
TEST(cpu_interrupts, poll_withdraws_a_latched_irq_but_poll_keep_does_not) {
    test_bus_reset();
    cyc_cpu.irq_pending = 1;
    tbus.irq_line = false;
    cyc_cpu_read(0x0000, CYC_CYCLE_POLL_KEEP | CYC_CYCLE_LAST);
    EXPECT_EQ(cyc_cpu.irq_pending, 1);
    // Without a poll flag the latch is left as it is, even though the line is low.
    cyc_cpu_read(0x0000, 0);
    EXPECT_EQ(cyc_cpu.irq_pending, 1);
    cyc_cpu_read(0x0000, CYC_CYCLE_POLL);
    EXPECT_EQ(cyc_cpu.irq_pending, 0);
    // Writes honour bit 0 only.
    tbus.irq_line = true;
    cyc_cpu.nmi_edge = 1;
    // Line and edge are both waiting here, so an empty latch afterwards shows that the write
    // ignored the poll-keep bit.
    cyc_cpu_write(0x0000, 0, CYC_CYCLE_POLL_KEEP);
    EXPECT_EQ(cyc_cpu.irq_pending, 0);
    EXPECT_EQ(cyc_cpu.nmi_pending, 0);
    cyc_cpu_write(0x0000, 0, CYC_CYCLE_POLL);
    EXPECT_EQ(cyc_cpu.irq_pending, 1);
    EXPECT_EQ(cyc_cpu.nmi_pending, 1);
    // On reads, poll-keep still latches a new IRQ and an NMI edge.
    cyc_cpu.irq_pending = cyc_cpu.nmi_pending = 0;
    cyc_cpu_read(0x0000, CYC_CYCLE_POLL_KEEP);
    EXPECT_EQ(cyc_cpu.irq_pending, 1);
    EXPECT_EQ(cyc_cpu.nmi_pending, 1);
}

TEST(cpu_interrupts, nmi_during_irq_stack_cycles_takes_the_nmi_vector_with_bit_4_clear) {
    // The edge may arrive at any cycle up to the P push (cycles 1..4 of the
    // sequence, counting the opcode fetch as 0).
    for (int edge_at = 1; edge_at <= 4; edge_at++) {
        SCOPED_TRACE(edge_at);
        machine(0x0600, {0xEA, 0xEA});
        tbus.irq_line = true;
        test_step();
        // Set after the NOP has run, so the count starts at the interrupt sequence and not at the
        // instruction before it.
        at_cycle(uint64_t(edge_at), [] { cyc_cpu_set_nmi_line(1); });
        std::vector<test_cycle> log = test_step();
        // The vector is chosen by the poll in the push of P. An NMI seen by then redirects a
        // sequence that began as an IRQ, while the bytes already pushed stay as they were.
        EXPECT_EQ(addrs(log), "O0601/0 R0601/0 W01FD/0 W01FC/0 W01FB/1 RFFFA/0 RFFFB/4 ");
        EXPECT_EQ(tbus.mem[0x01FB] & 0x10, 0);
        EXPECT_EQ(cyc_cpu.pc, 0x9000);
        // One sequence uses up both requests. A latch left set here would start a second interrupt
        // at the first instruction of the handler.
        EXPECT_EQ(cyc_cpu.nmi_edge | cyc_cpu.nmi_pending | cyc_cpu.irq_pending, 0);
    }
}

TEST(cpu_interrupts, nmi_during_brk_stack_cycles_takes_the_nmi_vector_with_bit_4_set) {
    machine(0x0600, {0x00, 0x00});
    at_cycle(4, [] { cyc_cpu_set_nmi_line(1); });  // the P push
    std::vector<test_cycle> log = test_step();
    EXPECT_EQ(addrs(log), "O0600/0 R0601/0 W01FD/0 W01FC/0 W01FB/1 RFFFA/0 RFFFB/4 ");
    // Bit 4 records that a BRK began the sequence, although the handler reached is the one for
    // NMI. The handler at $A000 does not run for this BRK.
    EXPECT_EQ(tbus.mem[0x01FB] & 0x30, 0x30);
    EXPECT_EQ(tbus.mem[0x01FC], 0x02);  // BRK still returns past its second byte
    EXPECT_EQ(cyc_cpu.pc, 0x9000);
}

// Cycles 5 and 6 read the vector, after the poll at cycle 4, and the last cycle has flags 4 and
// does not poll. The edge is therefore remembered but not yet latched when the handler starts.
TEST(cpu_interrupts, nmi_during_vector_reads_is_taken_after_the_handlers_first_instruction) {
    for (int edge_at : {5, 6}) {
        SCOPED_TRACE(edge_at);
        machine(0x0600, {0x00, 0x00});
        at_cycle(uint64_t(edge_at), [] { cyc_cpu_set_nmi_line(1); });
        test_step();  // BRK
        EXPECT_EQ(cyc_cpu.pc, 0xA000);
        EXPECT_EQ(cyc_cpu.nmi_edge, 1);
        EXPECT_EQ(cyc_cpu.nmi_pending, 0);
        test_step();  // the handler's first NOP latches the NMI
        EXPECT_EQ(cyc_cpu.pc, 0xA001);
        EXPECT_EQ(cyc_cpu.nmi_pending, 1);
        std::vector<test_cycle> log = test_step();
        // Entry 5 of the seven cycles is the read of the low vector byte, which tells the NMI from
        // another IRQ.
        EXPECT_EQ(log[5].addr, 0xFFFA);
        EXPECT_EQ(cyc_cpu.pc, 0x9000);
    }
}

TEST(cpu_interrupts, held_nmi_line_gives_one_nmi_until_it_drops_and_rises) {
    machine(0x0600, {0xEA, 0xEA, 0xEA, 0xEA});
    // The first NOP latches this edge in its last cycle; the step after it is the sequence.
    cyc_cpu_set_nmi_line(1);
    test_step();
    test_step();  // NMI sequence
    EXPECT_EQ(cyc_cpu.pc, 0x9000);
    // The line is already high, so this is no new edge. The four steps that follow run plain NOPs
    // from $9000 to $9004.
    cyc_cpu_set_nmi_line(1);
    for (int i = 0; i < 4; i++) test_step();
    EXPECT_EQ(cyc_cpu.pc, 0x9004);
    // No cycle runs between the drop and the rise, and yet a new NMI follows: the edge is found in
    // the call itself and not by sampling the line once a cycle.
    cyc_cpu_set_nmi_line(0);
    cyc_cpu_set_nmi_line(1);
    test_step();
    test_step();
    EXPECT_EQ(cyc_cpu.pc, 0x9000);
}

struct latency_case {
    const char *name;
    // An initializer_list only refers to its array. The array lives as long as the case because
    // the case is brace-initialized in place; a list assigned later would dangle.
    std::initializer_list<uint8_t> code;  // at $0600
    uint8_t i_before;
    std::vector<uint8_t> stack;  // pulled by PLP / RTI: $01FE, $01FF, $0100
    int steps_before_irq;        // instructions that complete before the IRQ
    uint16_t pushed_pc;
};

TEST(cpu_interrupts, cli_sei_and_plp_change_i_one_instruction_late_rti_at_once) {
    const latency_case cases[] = {
        {"CLI then NOP: taken after the NOP", {0x58, 0xEA, 0xEA}, 1, {}, 2, 0x0602},
        {"SEI: its own poll still sees I clear", {0x78, 0xEA}, 0, {}, 1, 0x0601},
        {"PLP clearing I: taken after the next instruction",
         {0x28, 0xEA, 0xEA},
         1,
         {0x00},
         2,
         0x0602},
        {"RTI clearing I: taken right after it", {0x40}, 1, {0x00, 0x00, 0x07}, 1, 0x0700},
    };
    for (const latency_case &k : cases) {
        SCOPED_TRACE(k.name);
        machine(0x0600, k.code);
        for (int i = 0; i < 0x10; i++) tbus.mem[0x0700 + i] = 0xEA;
        cyc_cpu.i = k.i_before;
        // S starts at $FD, so the first pull is from $01FE and the third wraps to $0100. For the
        // RTI case this gives P = 0 and the address $0700.
        for (size_t i = 0; i < k.stack.size(); i++)
            tbus.mem[0x100 | uint8_t(0xFE + i)] = k.stack[i];
        tbus.irq_line = true;
        for (int s = 0; s < k.steps_before_irq; s++) {
            EXPECT_EQ(cyc_cpu.irq_pending, 0) << "before instruction " << s;
            test_step();
        }
        EXPECT_EQ(cyc_cpu.irq_pending, 1);
        // PLP and RTI have moved S, so the pushed address has to be looked up from its present
        // value. After the RTI it is $00, the high byte goes to $0100 and the low byte to $01FF,
        // hence the 8-bit wrap below.
        uint8_t s_before = cyc_cpu.s;
        test_step();
        EXPECT_EQ(cyc_cpu.pc, 0xA000);
        uint16_t pushed =
            uint16_t(tbus.mem[0x100 | s_before] << 8 | tbus.mem[0x100 | uint8_t(s_before - 1)]);
        EXPECT_EQ(pushed, k.pushed_pc);
    }
}

TEST(cpu_interrupts, sei_pushes_i_set_with_the_irq_it_let_through) {
    machine(0x0600, {0x78, 0xEA});
    tbus.irq_line = true;
    test_step();
    test_step();
    EXPECT_EQ(tbus.mem[0x01FB] & 0x04, 0x04);
}

// A taken branch polls during its offset fetch, cycle 1. Its last cycle has flags 4 and no poll,
// so a line that rises in cycle 2 is first seen by the NOP at $0604.
TEST(cpu_interrupts, irq_rising_in_the_last_cycle_of_a_same_page_branch_waits_one_instruction) {
    machine(0x0600, {0xD0, 0x02, 0xEA, 0xEA, 0xEA, 0xEA});  // BNE +2 (Z clear)
    at_cycle(2, [] { tbus.irq_line = true; });              // the dummy read of pc+2
    test_step();
    EXPECT_EQ(cyc_cpu.pc, 0x0604);
    EXPECT_EQ(cyc_cpu.irq_pending, 0);
    test_step();  // the instruction at the target runs first
    EXPECT_EQ(cyc_cpu.pc, 0x0605);
    EXPECT_EQ(cyc_cpu.irq_pending, 1);
}

TEST(cpu_interrupts, irq_latched_by_a_page_crossing_branch_survives_the_line_dropping) {
    machine(0x06F0, {0xD0, 0x20});  // BNE to $0712
    for (int i = 0; i < 0x20; i++) tbus.mem[0x0710 + i] = 0xEA;
    tbus.irq_line = true;                        // seen by the offset fetch
    at_cycle(2, [] { tbus.irq_line = false; });  // gone before the last cycle
    std::vector<test_cycle> log = test_step();
    // $06F2 + $20 = $0712 is read first as $0612. That last cycle has the keeping poll, flags 6,
    // so it does not withdraw the IRQ latched in cycle 1 although the line is low again.
    EXPECT_EQ(addrs(log), "O06F0/0 R06F1/1 R06F2/0 R0612/6 ");
    EXPECT_EQ(cyc_cpu.irq_pending, 1);
    test_step();
    EXPECT_EQ(cyc_cpu.pc, 0xA000);
    EXPECT_EQ(tbus.mem[0x01FC], 0x12);  // it returns to the branch target
}

TEST(cpu_interrupts, nmi_edge_is_latched_by_the_last_cycle_and_taken_at_the_next_fetch) {
    machine(0x0600, {0xA9, 0x01, 0xEA});  // LDA #1
    at_cycle(1, [] { cyc_cpu_set_nmi_line(1); });
    std::vector<test_cycle> log = test_step();
    // Cycle 1 is also the last cycle of LDA #, so an edge at its begin is still in time for its
    // poll.
    EXPECT_EQ(log[1].nmi_pending, 1);  // poll outcome of the operand cycle
    log = test_step();
    EXPECT_EQ(log[0].addr, 0x0602);
    EXPECT_EQ(log[1].addr, 0x0602);  // the interrupt reads pc, not pc + 1
    EXPECT_EQ(cyc_cpu.pc, 0x9000);
}

// ---- Unstable stores ---------------------------------------------------

struct unstable_case {
    // The registers are chosen so that different rules give different results. `dma_before_fix`
    // puts a DMA halt on the read before the carry, and `at` and `value` are the address and byte
    // of the write.
    const char *name;
    std::initializer_list<uint8_t> code;
    uint8_t a, x, y;
    bool dma_before_fix;
    uint16_t at;
    uint8_t value;
    uint8_t s_after;
};

// H is the high byte of the base plus one. SHX $12F0,Y stores $05 & $13 = $01, and on the page
// cross the address high byte is also $13 & $05, giving $0110. After the halt the stored byte is X
// itself, $05, while the address stays $0110. SHA with A = $F3 stores $F3 & $13 = $13, and
// including X would give $02. TAS also leaves S = A & X = $0F.
TEST(cpu_interrupts, unstable_stores_take_h_and_their_address_from_base_and_dma) {
    const unstable_case cases[] = {
        {"SHX $12F0,Y crossing", {0x9E, 0xF0, 0x12}, 0xFF, 0x05, 0x20, false, 0x0110, 0x01, 0xFD},
        {"SHX $12F0,Y after a DMA halt",
         {0x9E, 0xF0, 0x12},
         0xFF,
         0x05,
         0x20,
         true,
         0x0110,
         0x05,
         0xFD},
        {"SHX $1200,Y same page", {0x9E, 0x00, 0x12}, 0xFF, 0xFF, 0x20, false, 0x1220, 0x13, 0xFD},
        {"SHY $12F0,X crossing", {0x9C, 0xF0, 0x12}, 0xFF, 0x20, 0x05, false, 0x0110, 0x01, 0xFD},
        {"TAS $14BD,Y crossing", {0x9B, 0xBD, 0x14}, 0xFF, 0x0F, 0x43, false, 0x0500, 0x15, 0x0F},
        {"TAS $14BD,Y same page", {0x9B, 0xBD, 0x14}, 0xFF, 0x0F, 0x10, false, 0x14CD, 0x15, 0x0F},
        {"TAS $14BD,Y after a DMA halt",
         {0x9B, 0xBD, 0x14},
         0xFF,
         0x0F,
         0x43,
         true,
         0x0500,
         0xFF,
         0x0F},
        {"SHA $12F0,Y", {0x9F, 0xF0, 0x12}, 0xF3, 0x0E, 0x20, false, 0x0210, 0x13, 0xFD},
    };
    for (const unstable_case &k : cases) {
        SCOPED_TRACE(k.name);
        machine(0x0600, k.code);
        cyc_cpu.a = k.a, cyc_cpu.x = k.x, cyc_cpu.y = k.y;
        // Cycle 3 is the read before the carry in these five-cycle stores. The halt count has to
        // be that of this one cycle; the count from cycle 2 in the other branch must have no
        // effect.
        if (k.dma_before_fix) at_cycle(3, [] { cyc_cpu_fast.dma_halts = 1; });
        // A DMA halt on another cycle does not count.
        else
            at_cycle(2, [] { cyc_cpu_fast.dma_halts = 2; });
        std::vector<test_cycle> log = test_step();
        ASSERT_EQ(log.size(), 5u);
        EXPECT_EQ(log[4].kind, CYC_KIND_WRITE);
        EXPECT_EQ(log[4].addr, k.at);
        EXPECT_EQ(log[4].value, k.value);
        EXPECT_EQ(cyc_cpu.s, k.s_after);
        // Only S may change, and only for TAS; A and X are inputs.
        EXPECT_EQ(cyc_cpu.a, k.a);
        EXPECT_EQ(cyc_cpu.x, k.x);
    }
}

// The base is the pointer's content, $12F0, so H is $12 + 1 = $13 and not derived from the operand
// $40. $F0 + 5 stays in the page, yet the store still reads $12F5 once before writing it.
TEST(cpu_interrupts, sha_indirect_y_uses_the_pointer_high_byte_for_h) {
    machine(0x0600, {0x93, 0x40});
    tbus.mem[0x40] = 0xF0, tbus.mem[0x41] = 0x12;
    cyc_cpu.a = 0xFF, cyc_cpu.x = 0xFF, cyc_cpu.y = 0x05;  // no cross
    std::vector<test_cycle> log = test_step();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(addrs(log), "O0600/0 R0601/0 R0040/0 R0041/0 R12F5/0 W12F5/5 ");
    EXPECT_EQ(log[5].value, 0x13);
}

// ---- RAM-read hook -----------------------------------------------------

struct hook_call {
    uint16_t pc;
    uint32_t offset;
    uint8_t value;
};
// The hook gets no context argument, so it reports through these globals. A test has to clear them
// before it steps, or it will count calls of an earlier one.
std::vector<hook_call> hook_calls;
int flushes_at_hook;
uint8_t replace_hook(uint16_t pc, uint32_t offset, uint8_t value) {
    hook_calls.push_back({pc, offset, value});
    // Taken inside the hook, because a look at the flush count after the step could not tell
    // whether the flush came before or after the call.
    flushes_at_hook = tbus.flush_calls;
    // Bit 7 is set so that the N flag shows whether the flags come from the replaced value; the
    // $44 in memory would leave N clear.
    return 0x80;
}

TEST(cpu_interrupts, ram_hook_sees_ram_operands_and_replaces_them) {
    machine(0xC123, {0xAD, 0x12, 0x08});  // LDA $0812
    tbus.mem[0x0812] = 0x44;
    hook_calls.clear();
    cyc_cpu_read_hook = replace_hook;
    test_step();
    ASSERT_EQ(hook_calls.size(), 1u);
    // The hook gets the address of the opcode, although PC has moved past the operand bytes by the
    // time of the data read.
    EXPECT_EQ(hook_calls[0].pc, 0xC123);
    // RAM repeats every $800 bytes, so $0812 is reported as offset $012.
    EXPECT_EQ(hook_calls[0].offset, 0x012u);
    EXPECT_EQ(hook_calls[0].value, 0x44);
    EXPECT_EQ(flushes_at_hook, 1);  // batched cycles were flushed first
    EXPECT_EQ(cyc_cpu.a, 0x80);
    EXPECT_EQ(cyc_cpu.n, 1);
    // The replacement reaches the CPU only; RAM keeps its value.
    EXPECT_EQ(tbus.mem[0x0812], 0x44);
}

TEST(cpu_interrupts, ram_hook_is_not_called_for_io_immediates_rmw_pulls_or_pointers) {
    struct k {
        const char *name;
        std::initializer_list<uint8_t> code;
    };
    const k cases[] = {
        {"LDA $2002", {0xAD, 0x02, 0x20}}, {"LDA #$12", {0xA9, 0x12}},
        {"INC $0625", {0xEE, 0x25, 0x06}}, {"PLA", {0x68}},
        {"STA $0010", {0x8D, 0x10, 0x00}}, {"JMP ($0010)", {0x6C, 0x10, 0x00}},
    };
    for (const k &c : cases) {
        SCOPED_TRACE(c.name);
        machine(0xC000, c.code);
        hook_calls.clear();
        cyc_cpu_read_hook = replace_hook;
        test_step();
        EXPECT_TRUE(hook_calls.empty());
    }
    // Pointer bytes are not passed; the final operand is, with its full address.
    machine(0xC000, {0xB1, 0x10});  // LDA ($10),Y
    tbus.mem[0x10] = 0x00, tbus.mem[0x11] = 0x18;
    cyc_cpu.y = 0x05;
    hook_calls.clear();
    cyc_cpu_read_hook = replace_hook;
    test_step();
    ASSERT_EQ(hook_calls.size(), 1u);
    EXPECT_EQ(hook_calls[0].offset, 0x005u);  // $1805 & $7FF
}

TEST(cpu_interrupts, nop_and_lax_memory_forms_pass_the_hook) {
    machine(0xC000, {0xA7, 0x10, 0x04, 0x10});  // LAX $10; NOP $10
    hook_calls.clear();
    cyc_cpu_read_hook = replace_hook;
    test_step();
    // LAX loads A and X from the one read, so both get the replaced byte.
    EXPECT_EQ(cyc_cpu.a, 0x80);
    EXPECT_EQ(cyc_cpu.x, 0x80);
    test_step();
    // The NOP reads its operand and passes it to the hook like a load, but the byte returned for
    // it is dropped and A keeps its value.
    EXPECT_EQ(hook_calls.size(), 2u);
    EXPECT_EQ(cyc_cpu.a, 0x80);
}

int rts_hook_calls;
uint16_t rts_hook_pc;
uint8_t rts_hook_s;
// Copies PC and S at the moment of the call, which is what shows that the RTS had already finished
// changing them.
void count_rts() {
    rts_hook_calls++;
    rts_hook_pc = cyc_cpu.pc;
    rts_hook_s = cyc_cpu.s;
}

TEST(cpu_interrupts, rts_hook_runs_once_per_rts_after_pc_and_s_change) {
    machine(0x0600, {0x60});
    cyc_cpu.s = 0xFB;
    tbus.mem[0x01FC] = 0x33, tbus.mem[0x01FD] = 0x12;
    rts_hook_calls = 0;
    cyc_cpu_rts_hook = count_rts;
    test_step();
    EXPECT_EQ(rts_hook_calls, 1);
    // The pulled address is $1233, so $1234 proves that the hook runs after the increment.
    EXPECT_EQ(rts_hook_pc, 0x1234);
    EXPECT_EQ(rts_hook_s, 0xFD);
}

// ---- Batched cycles ----------------------------------------------------

TEST(cpu_interrupts, batched_ram_cycles_skip_the_bus_but_watched_writes_do_not) {
    test_bus_reset();
    cyc_cpu_fast.enabled = 1;
    cyc_cpu_fast.ram[0x012] = 0x77;
    // The budget starts empty. The first RAM cycle asks for one, gets 3 and uses 1, which leaves
    // the 2 checked below.
    tbus.budget_grant = 3;
    cyc_cpu.nmi_edge = 1;  // would be latched by any real poll
    EXPECT_EQ(cyc_cpu_read(0x0812, CYC_CYCLE_POLL | CYC_CYCLE_LAST), 0x77);
    EXPECT_TRUE(tbus.log.empty());
    // A batched cycle ignores its poll flag, so an edge waiting there stays unlatched. Whoever
    // grants a budget must not let it reach past a cycle whose poll matters.
    EXPECT_EQ(cyc_cpu.nmi_pending, 0);
    EXPECT_EQ(cyc_cpu_fast.taken, 1u);
    EXPECT_EQ(cyc_cpu_fast.budget, 2u);
    EXPECT_EQ(cyc_cpu_fast.last_addr, 0x0812);
    EXPECT_EQ(cyc_cpu_fast.last_value, 0x77);
    // Batched cycles never reach the log, so the last_ fields are the record of them. Kind 1 is a
    // read and 2 a write, the same order as in "-RWO".
    EXPECT_EQ(cyc_cpu_fast.last_kind, 1);
    EXPECT_EQ(cyc_cpu_fast.last_driven, 1);

    cyc_cpu_write(0x0013, 0x55, 0);
    EXPECT_TRUE(tbus.log.empty());
    EXPECT_EQ(cyc_cpu_fast.ram[0x013], 0x55);
    EXPECT_EQ(cyc_cpu_fast.last_kind, 2);
    EXPECT_EQ(cyc_cpu_fast.taken, 2u);

    // The watch is indexed by RAM offset, so marking $014 also covers the mirror at $0814 written
    // next. Such a write goes to the bus and uses up no budget.
    cyc_write_watch[0x014] = 1;
    cyc_cpu_write(0x0814, 0x66, 0);
    ASSERT_EQ(tbus.log.size(), 1u);
    EXPECT_EQ(tbus.log[0].kind, CYC_KIND_WRITE);
    EXPECT_EQ(cyc_cpu_fast.taken, 2u);

    cyc_cpu_read(0x2002, 0);  // not RAM: always the bus
    EXPECT_EQ(tbus.log.size(), 2u);

    // The budget runs out, a new one is asked for once; none is granted.
    EXPECT_EQ(tbus.budget_calls, 1);
    // Uses the last of the 3 granted cycles. The next read finds the budget empty, asks again,
    // gets nothing and has to take the bus.
    cyc_cpu_read(0x0000, 0);
    EXPECT_EQ(cyc_cpu_fast.budget, 0u);
    tbus.budget_grant = 0;
    cyc_cpu_read(0x0001, 0);
    EXPECT_EQ(tbus.budget_calls, 2);
    EXPECT_EQ(tbus.log.size(), 3u);
}

TEST(cpu_interrupts, opcode_fetch_takes_the_bus_even_while_ram_cycles_are_batched) {
    test_bus_reset();
    cyc_cpu_fast.enabled = 1;
    tbus.budget_grant = 100;
    tbus.mirror_ram = true;
    tbus.mem[0x0600] = 0xA5;  // LDA $10, in RAM
    tbus.mem[0x0601] = 0x10;
    // The program is written twice because the opcode fetch reads it over the bus while the
    // operand and the data come from the fast RAM.
    cyc_cpu_fast.ram[0x600] = 0xA5;
    cyc_cpu_fast.ram[0x601] = 0x10;
    cyc_cpu_fast.ram[0x010] = 0x42;
    // A DMA halted the opcode fetch; the batched cycles after it were not.
    tbus.on_begin = [](uint64_t, uint16_t, int) { cyc_cpu_fast.dma_halts = 5; };
    cyc_cpu.pc = 0x0600;
    std::vector<test_cycle> log = test_step();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, CYC_KIND_OPCODE);
    // The two batched cycles are the operand at $0601 and the data at $0010.
    EXPECT_EQ(cyc_cpu_fast.taken, 2u);
    // The halts of the fetch must not be credited to the cycles after it. A stale count would
    // change what the unstable stores write.
    EXPECT_EQ(cyc_cpu_fast.dma_halts, 0u);
    EXPECT_EQ(cyc_cpu.a, 0x42);
    EXPECT_EQ(cyc_cpu.pc, 0x0602);
}

// `enabled` is left as test_bus_reset() sets it. With batching off not even a budget is asked for,
// though the bus would grant one.
TEST(cpu_interrupts, batching_off_takes_the_bus_for_ram_too) {
    test_bus_reset();
    tbus.budget_grant = 10;
    cyc_cpu_read(0x0010, 0);
    cyc_cpu_write(0x0010, 1, 0);
    EXPECT_EQ(tbus.log.size(), 2u);
    EXPECT_EQ(tbus.budget_calls, 0);
}

}  // namespace
