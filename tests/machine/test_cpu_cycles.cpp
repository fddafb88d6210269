// The bus cycles of every opcode: kind, address and cycle flags of each cycle,
// checked per addressing mode and access class against hand-derived lists.
//
// One fixed setup serves every mode: the instruction at $0600, X = $10,
// Y = $20, S = $FD. Operand bytes per mode:
//   zp      $80                  -> ea $0080
//   zp,X    $F8                  -> dummy $00F8, ea $0008 (wraps in page zero)
//   zp,Y    $F8                  -> dummy $00F8, ea $0018
//   abs     $1234
//   abs,X   $12F8 (crossing)     -> $1208 before the carry, ea $1308
//           $1200 (same page)    -> ea $1210
//   abs,Y   $12F8 (crossing)     -> $1218 before the carry, ea $1318
//           $1200 (same page)    -> ea $1220
//   (zp,X)  $EF                  -> dummy $00EF, pointer $00FF/$0000 = $12F8
//   (zp),Y  $FF (crossing)       -> pointer $00FF/$0000 = $12F8, $1218, ea $1318
//           $40 (same page)      -> pointer $0040/$0041 = $1200, ea $1220
#include <gtest/gtest.h>

#include <vector>

#include "cpu_test_bus.h"
#include "machine/cpu_ops.h"
#include "machine/trace.h"

namespace {

// One cycle in the form that expected and observed lists share, so both can be rendered by
// text_of() and compared. The value on the bus and the boundary mark are left out; tests that care
// about them look at the raw test_cycle log instead.
struct cyc {
    char kind;  // 'O' opcode fetch, 'R' read, 'W' write, '-' bare
    uint16_t addr;
    // The sum of the CYC_CYCLE_ bits: 1 polls the interrupts, 2 is the poll that keeps a latched
    // IRQ, 4 marks the last cycle. So 5 is a last cycle that polls, 4 a last cycle that does not,
    // and 6 a last cycle with the keeping poll.
    uint32_t flags;
};
typedef std::vector<cyc> cycles;

// Comparing text instead of structs lets a failing EXPECT_EQ print a line by line diff of the
// cycles. {'R', 0x1308, 5} becomes the line "R 1308 f5". The longest possible line is 19
// characters, so it fits the buffer.
std::string text_of(const cycles &v) {
    std::string out;
    char buf[32];
    for (const cyc &c : v) {
        std::snprintf(buf, sizeof buf, "%c %04X f%u\n", c.kind, c.addr, unsigned(c.flags));
        out += buf;
    }
    return out;
}

// The bus kind serves as an index into "-RWO", so it must stay in 0..3 with bare, read, write and
// opcode in that order. Renumbering the kinds means reordering this literal, and the one in
// addrs() of the interrupt tests.
cycles observed(const std::vector<test_cycle> &log) {
    cycles out;
    for (const test_cycle &c : log) out.push_back({"-RWO"[c.kind], c.addr, c.flags});
    return out;
}

// Builds the fixed machine state that ea_of(), fix_of() and address_cycles() have as constants. A
// changed register or operand byte here has to be carried over to those three by hand. `cross`
// matters only to abs,X, abs,Y and (zp),Y; the other modes get the same setup both times.
void setup(uint8_t opcode, uint8_t mode, bool cross) {
    test_bus_reset();
    // The fill gives neighbouring addresses different values: $1234 holds $A3 and $1235 holds $AA.
    // It has to come before the opcode, pointer and operand bytes below, which would otherwise be
    // overwritten.
    for (int a = 0; a < 0x10000; a++) tbus.mem[a] = uint8_t(a * 7 + (a >> 8) * 3 + 1);
    cyc_cpu.pc = 0x0600;
    cyc_cpu.x = 0x10;
    cyc_cpu.y = 0x20;
    cyc_cpu.s = 0xFD;
    cyc_cpu.a = 0x5A;
    tbus.mem[0x0600] = opcode;
    // Had the high byte come from $0100 instead of $0000, the fill there ($04) would give the
    // pointer $04F8 and the address check would fail.
    tbus.mem[0x00FF] = 0xF8;  // the wrapping pointer: $00FF low, $0000 high
    tbus.mem[0x0000] = 0x12;
    tbus.mem[0x0040] = 0x00;
    tbus.mem[0x0041] = 0x12;
    // Modes without an operand keep 0 here. The byte after the opcode is still read in their
    // second cycle, so its address is checked all the same.
    uint8_t b1 = 0, b2 = 0;
    switch (mode) {
        case CYC_MODE_IMM:
            b1 = 0x44;
            break;
        case CYC_MODE_ZP:
            b1 = 0x80;
            break;
        case CYC_MODE_ZPX:
        case CYC_MODE_ZPY:
            b1 = 0xF8;
            break;
        case CYC_MODE_ABS:
            b1 = 0x34, b2 = 0x12;
            break;
        case CYC_MODE_ABX:
        case CYC_MODE_ABY:
            // With X = $10, $F8 + $10 = $108 carries into the high byte, while $00 + $10 does not.
            // Y = $20 behaves the same way, so one pair of operands serves both index registers.
            b1 = cross ? 0xF8 : 0x00, b2 = 0x12;
            break;
        case CYC_MODE_IZX:
            b1 = 0xEF;
            break;
        case CYC_MODE_IZY:
            // $FF selects the pointer that wraps to $0000 and holds $12F8, which crosses when Y is
            // added. $40 selects $0040/$0041 with $1200, which does not cross.
            b1 = cross ? 0xFF : 0x40;
            break;
    }
    tbus.mem[0x0601] = b1;
    tbus.mem[0x0602] = b2;
}

// The effective address of the setup, and the address before the carry.
uint16_t ea_of(uint8_t mode, bool cross) {
    switch (mode) {
        case CYC_MODE_ZP:
            return 0x0080;
        case CYC_MODE_ZPX:
            // $F8 + $10 = $108 loses its carry and stays in page zero; with Y it is $F8 + $20 =
            // $118, which becomes $18.
            return 0x0008;
        case CYC_MODE_ZPY:
            return 0x0018;
        case CYC_MODE_ABS:
            return 0x1234;
        case CYC_MODE_ABX:
            return cross ? 0x1308 : 0x1210;
        case CYC_MODE_ABY:
            return cross ? 0x1318 : 0x1220;
        case CYC_MODE_IZX:
            // X is added to the zero page operand before the pointer is read, $EF + $10 = $FF, so
            // nothing is added to the pointer itself and `cross` has no effect.
            return 0x12F8;
        case CYC_MODE_IZY:
            return cross ? 0x1318 : 0x1220;
    }
    return 0;
}
// The low byte already has the index added while the high byte is still that of the base: $12F8 +
// $20 gives $1218 first and $1318 after the carry. Without a cross this equals ea_of(), so a store
// reads the very address it is about to write. Only the three modes listed have such a cycle;
// address_cycles() does not ask for the others.
uint16_t fix_of(uint8_t mode, bool cross) {
    switch (mode) {
        case CYC_MODE_ABX:
            return cross ? 0x1208 : 0x1210;
        case CYC_MODE_ABY:
        case CYC_MODE_IZY:
            return cross ? 0x1218 : 0x1220;
    }
    return 0;
}

// The cycles of the addressing mode up to (not including) the data access.
// `always_fix`: stores and read-modify-writes always read before the carry.
cycles address_cycles(uint8_t mode, bool cross, bool always_fix) {
    // These two reads are common to all the modes. The second one fetches the operand, or the low
    // byte of an absolute address.
    cycles c = {{'O', 0x0600, 0}, {'R', 0x0601, 0}};
    switch (mode) {
        case CYC_MODE_ZP:
            break;
        case CYC_MODE_ZPX:
        case CYC_MODE_ZPY:
            // The unindexed operand address is read while the index is being added; the result is
            // discarded.
            c.push_back({'R', 0x00F8, 0});
            break;
        case CYC_MODE_ABS:
            c.push_back({'R', 0x0602, 0});
            break;
        case CYC_MODE_ABX:
        case CYC_MODE_ABY:
            c.push_back({'R', 0x0602, 0});
            // A plain read can skip this cycle when the high byte was right from the start, which
            // makes it one cycle shorter. Stores and read-modify-writes cannot skip it, since a
            // write to the uncorrected address could not be undone.
            if (cross || always_fix) c.push_back({'R', fix_of(mode, cross), 0});
            break;
        case CYC_MODE_IZX:
            // First a dummy read at the operand before X is added, then the two pointer bytes, of
            // which the high one wraps to $0000.
            c.push_back({'R', 0x00EF, 0});
            c.push_back({'R', 0x00FF, 0});
            c.push_back({'R', 0x0000, 0});
            break;
        case CYC_MODE_IZY:
            // The cast is needed because the conditional has type int, and narrowing it inside
            // braces does not compile.
            c.push_back({'R', uint16_t(cross ? 0x00FF : 0x0040), 0});
            c.push_back({'R', uint16_t(cross ? 0x0000 : 0x0041), 0});
            if (cross || always_fix) c.push_back({'R', fix_of(mode, cross), 0});
            break;
    }
    return c;
}

// Expected cycles of an opcode of a data class in the setup.
cycles expected(uint8_t opcode, bool cross) {
    // Mode and class come from the table under test, so a wrong entry there also changes the
    // expectation. The published cycle counts and the hand-written cases further down do not use
    // the table and cover that side.
    const uint8_t mode = cyc_op_table[opcode].mode;
    const uint16_t ea = ea_of(mode, cross);
    cycles c;
    switch (cyc_op_table[opcode].cls) {
        case CYC_CLASS_IMPLIED:
        case CYC_CLASS_IMMEDIATE:
            // The read after the opcode is the last cycle of these instructions, so it also polls.
            // For implied opcodes its value is unused.
            return {{'O', 0x0600, 0}, {'R', 0x0601, 5}};
        case CYC_CLASS_READ:
            // LDA $12F8,X crossing gives O 0600, R 0601, R 0602, R 1208 and R 1308 with flags 5,
            // five cycles; from $1200 the fourth one drops out and four remain.
            c = address_cycles(mode, cross, false);
            c.push_back({'R', ea, 5});
            return c;
        case CYC_CLASS_STORE:
            c = address_cycles(mode, cross, true);
            c.push_back({'W', ea, 5});
            return c;
        case CYC_CLASS_RMW:
            // The old value is written back while the new one is computed, hence two writes to one
            // address. Only the second is the last cycle and polls.
            c = address_cycles(mode, cross, true);
            c.push_back({'R', ea, 0});
            c.push_back({'W', ea, 0});
            c.push_back({'W', ea, 5});
            return c;
        case CYC_CLASS_STORE_H: {
            c = address_cycles(mode, cross, true);
            // On a page cross the high byte of ea is ANDed with Y (SHY) or X.
            uint8_t reg = opcode == 0x9C ? 0x20 : 0x10;
            // Crossing with SHY, ea $1308 has the high byte $13 and $13 & $20 = 0, so the write
            // lands at $0008. With X and ea $1318, $13 & $10 = $10 gives $1018.
            uint16_t at = cross ? uint16_t(((ea >> 8) & reg) << 8 | (ea & 0xFF)) : ea;
            c.push_back({'W', at, 5});
            return c;
        }
    }
    // Reached only for classes outside data_class(). The list is empty then and could match no
    // real instruction.
    return c;
}

// Has to name the same classes as the switch in expected(). A class accepted here but without a
// case there would be compared with an empty list and fail.
bool data_class(uint8_t cls) {
    return cls == CYC_CLASS_IMPLIED || cls == CYC_CLASS_IMMEDIATE || cls == CYC_CLASS_READ ||
           cls == CYC_CLASS_STORE || cls == CYC_CLASS_RMW || cls == CYC_CLASS_STORE_H;
}

TEST(cpu_cycles, every_data_opcode_makes_the_cycles_of_its_mode_and_class) {
    int checked = 0;
    for (int op = 0; op < 256; op++) {
        const cyc_op_desc &d = cyc_op_table[op];
        if (!data_class(d.cls)) continue;
        // Opcodes whose mode cannot cross simply run twice with equal results, which keeps the
        // count at the end at two per opcode.
        for (bool cross : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "opcode $" << std::hex << op << (cross ? " crossing" : ""));
            setup(uint8_t(op), d.mode, cross);
            std::vector<test_cycle> log = test_step();
            EXPECT_EQ(text_of(observed(log)), text_of(expected(uint8_t(op), cross)));
            // Every boundary the bus sees is the last cycle's.
            for (size_t k = 0; k < log.size(); k++)
                EXPECT_EQ(log[k].boundary, k + 1 == log.size() ? 1 : 0);
            // A read-modify-write writes back what it read before the result.
            if (d.cls == CYC_CLASS_RMW) {
                // The log ends with read, write of the old value, write of the result, so n - 3 is
                // the read and n - 2 the first write.
                size_t n = log.size();
                EXPECT_EQ(log[n - 2].value, log[n - 3].value);
            }
            checked++;
        }
    }
    // 226 opcodes at two runs are 452 checks. The count catches an opcode that is given a wrong
    // class in the table and would otherwise slip past the filter above unnoticed.
    EXPECT_EQ(checked, 2 * (256 - 12 - 8 - 10));  // all but JAM, branches, control and stack
}

TEST(cpu_cycles, indexed_read_without_a_page_cross_makes_no_extra_read) {
    // LDA $12FF,X: X = 1 reads $1200 then $1300; X = 0 reads $12FF only.
    for (uint8_t x : {1, 0}) {
        test_bus_reset();
        cyc_cpu.pc = 0x0600;
        cyc_cpu.x = x;
        const uint8_t prog[] = {0xBD, 0xFF, 0x12};
        for (int i = 0; i < 3; i++) tbus.mem[0x0600 + i] = prog[i];
        cycles want = {{'O', 0x0600, 0}, {'R', 0x0601, 0}, {'R', 0x0602, 0}};
        // $12FF + 1 has the low byte $00 while the high byte is still $12, so the uncorrected read
        // is at $1200.
        if (x) want.push_back({'R', 0x1200, 0});
        want.push_back({'R', uint16_t(x ? 0x1300 : 0x12FF), 5});
        EXPECT_EQ(text_of(observed(test_step())), text_of(want));
    }
}

// X is not set here; the test relies on test_bus_reset() leaving it 0. Even without a page cross
// the instruction takes seven cycles: three fetches, the read before the carry, the data read and
// two writes.
TEST(cpu_cycles, inc_abs_x_reads_twice_and_writes_old_then_new) {
    test_bus_reset();
    cyc_cpu.pc = 0x0600;
    const uint8_t prog[] = {0xFE, 0x00, 0x02};  // INC $0200,X with X = 0
    for (int i = 0; i < 3; i++) tbus.mem[0x0600 + i] = prog[i];
    tbus.mem[0x0200] = 0x41;
    std::vector<test_cycle> log = test_step();
    ASSERT_EQ(log.size(), 7u);
    // Cycle 3 is the read before the carry and cycle 4 the data read. They share an address
    // because nothing crosses, so a register at that address would see both.
    EXPECT_EQ(log[3].addr, 0x0200);
    EXPECT_EQ(log[4].addr, 0x0200);
    EXPECT_EQ(log[5].kind, CYC_KIND_WRITE);
    EXPECT_EQ(log[5].value, 0x41);
    EXPECT_EQ(log[6].value, 0x42);
    EXPECT_EQ(tbus.mem[0x0200], 0x42);
}

// The published NMOS 6502 cycle counts, opcode fetch included, with no page
// crossed and no branch taken (0: JAM).
const uint8_t published_cycles[256] = {
    7, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,  // 00
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 10
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,  // 20
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 30
    6, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,  // 40
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 50
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,  // 60
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 70
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // 80
    2, 6, 0, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,  // 90
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // A0
    2, 5, 0, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,  // B0
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // C0
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // D0
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // E0
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // F0
};

// An independent check of the counts: the numbers come from the list above and not from
// cyc_op_table, so an error in the table cannot hide behind an expectation built from it.
TEST(cpu_cycles, every_opcode_takes_the_published_number_of_cycles) {
    for (int op = 0; op < 256; op++) {
        test_bus_reset();
        cyc_cpu.pc = 0x0600;
        cyc_cpu.s = 0xFD;
        // Branches on a set flag ($30, $70, $B0, $F0) see them clear, the
        // others see them set: none is taken.
        uint8_t flags = (op & 0x20) ? 0 : 1;
        // Bit 5 of a branch opcode tells whether it branches on set or on clear. $D0 has it clear
        // and branches on Z clear, so Z = 1 stops it; $F0 has it set, so Z = 0 does. The other
        // opcodes take the same time with either value.
        cyc_cpu.n = cyc_cpu.v = cyc_cpu.c = cyc_cpu.z = flags;
        tbus.mem[0x0600] = uint8_t(op);
        tbus.mem[0x0601] = 0x00;  // no index ever crosses from $xx00 with X = Y = 0
        tbus.mem[0x0602] = 0x12;
        size_t n = test_step().size();
        if (published_cycles[op] == 0)
            EXPECT_EQ(n, 5u) << "JAM $" << std::hex << op << ": fetch and four reads";
        else
            EXPECT_EQ(n, published_cycles[op]) << "opcode $" << std::hex << op;
    }
}

// Two runs from one identical state, first through test_step() and then through
// cyc_cpu_step_known_fetch(), must agree in cycles, registers and memory. Nothing here says which
// of the two is right; the other tests pin down the first.
TEST(cpu_cycles, known_fetch_step_makes_the_interpreters_cycles_for_every_opcode) {
    // Code in ROM space, every other byte pseudo-random: operands, pointers,
    // indexes and flags vary, page crossings and taken branches included.
    static uint8_t start[0x10000];
    // The fixed seed makes every run of the test use the same programs. It is carried on from
    // trial to trial, so the eight trials of an opcode differ.
    uint32_t seed = 1;
    for (int op = 0; op < 256; op++) {
        for (int trial = 0; trial < 8; trial++) {
            SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << op << " trial " << trial);
            test_bus_reset();
            for (uint8_t &b : tbus.mem) {
                seed = seed * 1103515245u + 12345u;
                // The low bits of such a generator repeat after short periods, so the byte is
                // taken from bits 16 to 23.
                b = uint8_t(seed >> 16);
            }
            // The OR keeps the program in $8000-$FFFF whatever the seed.
            uint16_t pc = uint16_t(0x8000 | (seed & 0x7FFF));
            tbus.mem[pc] = uint8_t(op);
            // The copy has to be taken after the opcode is in place, since the second run starts
            // from it.
            memcpy(start, tbus.mem, sizeof start);
            // The braces zero the fields that are not assigned below, such as the interrupt
            // latches and the halted flag, so a JAM in one trial cannot stop the next.
            cyc_cpu_regs regs{};
            regs.pc = pc;
            regs.a = uint8_t(seed >> 3);
            regs.x = uint8_t(seed >> 11);
            regs.y = uint8_t(seed >> 19);
            regs.s = uint8_t(seed >> 7);
            cyc_cpu = regs;
            cyc_cpu_set_p(uint8_t(seed >> 23));
            // Read back after cyc_cpu_set_p(), so that the second run gets the same flags as the
            // first without unpacking P again.
            regs = cyc_cpu;

            std::string interpreted = test_cycles_text(test_step());
            cyc_cpu_regs after = cyc_cpu;
            std::vector<uint8_t> mem(tbus.mem, tbus.mem + sizeof tbus.mem);

            // The first run may have written to memory or pushed on the stack and has moved the
            // registers. Both must go back to the start or the second run would execute something
            // else.
            memcpy(tbus.mem, start, sizeof start);
            cyc_cpu = regs;
            tbus.log.clear();
            cyc_cpu_step_known_fetch();
            EXPECT_EQ(test_cycles_text(tbus.log), interpreted);
            // A comparison of the whole struct covers the latches and the halted flag as well as
            // the visible registers.
            EXPECT_EQ(memcmp(&cyc_cpu, &after, sizeof after), 0);
            EXPECT_EQ(memcmp(tbus.mem, mem.data(), mem.size()), 0);
        }
    }
}

// ---- Control flow and stack --------------------------------------------

struct control_case {
    // A hand-written case that does not depend on the fixed setup above: `code` goes to `pc`,
    // `mem` holds further bytes such as vectors and pulled values, and the last two fields are PC
    // and S afterwards.
    const char *name;
    uint16_t pc;
    std::vector<uint8_t> code;
    uint8_t s;
    std::vector<std::pair<uint16_t, uint8_t>> mem;
    cycles want;
    uint16_t next_pc;
    uint8_t next_s;
};

// `flag_bits` is a P image. Its default of 0 leaves all flags clear, and the branch test passes
// the one bit that decides the branch.
void run_control(const control_case &k, uint8_t flag_bits = 0) {
    SCOPED_TRACE(k.name);
    test_bus_reset();
    cyc_cpu.pc = k.pc;
    cyc_cpu.s = k.s;
    cyc_cpu.a = 0x5A;
    cyc_cpu_set_p(flag_bits);
    for (size_t i = 0; i < k.code.size(); i++) tbus.mem[uint16_t(k.pc + i)] = k.code[i];
    // Written after the code, so an entry at the same address would win.
    for (auto &m : k.mem) tbus.mem[m.first] = m.second;
    std::vector<test_cycle> log = test_step();
    EXPECT_EQ(text_of(observed(log)), text_of(k.want));
    EXPECT_EQ(cyc_cpu.pc, k.next_pc);
    EXPECT_EQ(cyc_cpu.s, k.next_s);
}

// The rows chosen are those where an address is easily off by one or by a page. RTS pulls $1233,
// reads there and goes on at $1234. JMP ($10FF) takes its high byte from $1000, and the $99 at
// $1100 would send a CPU that crosses the page to $9934. BRK polls at the push of P and not in its
// last cycle.
TEST(cpu_cycles, control_and_stack_instructions_make_their_documented_cycles) {
    const control_case cases[] = {
        {"JMP abs",
         0x0600,
         {0x4C, 0x34, 0x12},
         0xFD,
         {},
         {{'O', 0x0600, 0}, {'R', 0x0601, 0}, {'R', 0x0602, 5}},
         0x1234,
         0xFD},
        {"JMP ($10FF) wraps its pointer inside the page",
         0x0600,
         {0x6C, 0xFF, 0x10},
         0xFD,
         {{0x10FF, 0x34}, {0x1000, 0x12}, {0x1100, 0x99}},
         {{'O', 0x0600, 0}, {'R', 0x0601, 0}, {'R', 0x0602, 0}, {'R', 0x10FF, 0}, {'R', 0x1000, 5}},
         0x1234,
         0xFD},
        {"JSR pushes pc+2 high then low",
         0x0600,
         {0x20, 0x34, 0x12},
         0xFD,
         {},
         {{'O', 0x0600, 0},
          {'R', 0x0601, 0},
          {'R', 0x01FD, 0},
          {'W', 0x01FD, 0},
          {'W', 0x01FC, 0},
          {'R', 0x0602, 5}},
         0x1234,
         0xFB},
        {"JSR with S = 0 wraps in page one",
         0x0600,
         {0x20, 0x34, 0x12},
         0x00,
         {},
         {{'O', 0x0600, 0},
          {'R', 0x0601, 0},
          {'R', 0x0100, 0},
          {'W', 0x0100, 0},
          {'W', 0x01FF, 0},
          {'R', 0x0602, 5}},
         0x1234,
         0xFE},
        {"RTS reads the pulled address itself, then continues one after it",
         0x0600,
         {0x60},
         0xFB,
         {{0x01FC, 0x33}, {0x01FD, 0x12}},
         {{'O', 0x0600, 0},
          {'R', 0x0601, 0},
          {'R', 0x01FB, 0},
          {'R', 0x01FC, 0},
          {'R', 0x01FD, 0},
          {'R', 0x1233, 5}},
         0x1234,
         0xFD},
        {"RTS with S = $FE pulls from $01FF and $0100",
         0x0600,
         {0x60},
         0xFE,
         {{0x01FF, 0xFF}, {0x0100, 0xFF}},
         {{'O', 0x0600, 0},
          {'R', 0x0601, 0},
          {'R', 0x01FE, 0},
          {'R', 0x01FF, 0},
          {'R', 0x0100, 0},
          {'R', 0xFFFF, 5}},
         0x0000,
         0x00},
        {"RTI pulls P, then the address",
         0x0600,
         {0x40},
         0xFA,
         {{0x01FB, 0x00}, {0x01FC, 0x34}, {0x01FD, 0x12}},
         {{'O', 0x0600, 0},
          {'R', 0x0601, 0},
          {'R', 0x01FA, 0},
          {'R', 0x01FB, 0},
          {'R', 0x01FC, 0},
          {'R', 0x01FD, 5}},
         0x1234,
         0xFD},
        {"PHA",
         0x0600,
         {0x48},
         0xFD,
         {},
         {{'O', 0x0600, 0}, {'R', 0x0601, 0}, {'W', 0x01FD, 5}},
         0x0601,
         0xFC},
        {"PHP",
         0x0600,
         {0x08},
         0x00,
         {},
         {{'O', 0x0600, 0}, {'R', 0x0601, 0}, {'W', 0x0100, 5}},
         0x0601,
         0xFF},
        {"PLA with S = $FF wraps to $0100",
         0x0600,
         {0x68},
         0xFF,
         {},
         {{'O', 0x0600, 0}, {'R', 0x0601, 0}, {'R', 0x01FF, 0}, {'R', 0x0100, 5}},
         0x0601,
         0x00},
        {"PLP",
         0x0600,
         {0x28},
         0xFD,
         {},
         {{'O', 0x0600, 0}, {'R', 0x0601, 0}, {'R', 0x01FD, 0}, {'R', 0x01FE, 5}},
         0x0601,
         0xFE},
        {"BRK pushes pc+2 and vectors through $FFFE",
         0x0600,
         {0x00, 0xEE},
         0xFD,
         {{0xFFFE, 0x00}, {0xFFFF, 0x80}},
         {{'O', 0x0600, 0},
          {'R', 0x0601, 0},
          {'W', 0x01FD, 0},
          {'W', 0x01FC, 0},
          {'W', 0x01FB, 1},
          {'R', 0xFFFE, 0},
          {'R', 0xFFFF, 4}},
         0x8000,
         0xFA},
    };
    for (const control_case &k : cases) run_control(k);
}

TEST(cpu_cycles, jsr_and_brk_push_the_documented_bytes) {
    test_bus_reset();
    cyc_cpu.pc = 0x0600;
    cyc_cpu.s = 0xFD;
    tbus.mem[0x0600] = 0x20;
    tbus.mem[0x0601] = 0x34;
    tbus.mem[0x0602] = 0x12;
    test_step();
    // The return address pushed is $0602, the last byte of the JSR and not the next instruction;
    // RTS makes up for it by adding one.
    EXPECT_EQ(tbus.mem[0x01FD], 0x06);
    EXPECT_EQ(tbus.mem[0x01FC], 0x02);

    // A fresh bus, so the bytes checked next can only come from the BRK.
    test_bus_reset();
    cyc_cpu.pc = 0x86D1;
    cyc_cpu.s = 0xFD;
    cyc_cpu_set_p(0xC3);  // N V Z C
    tbus.mem[0x86D1] = 0x00;
    test_step();
    EXPECT_EQ(tbus.mem[0x01FD], 0x86);
    EXPECT_EQ(tbus.mem[0x01FC], 0xD3);
    // $C3 with bits 4 and 5 added is $F3. Bit 2 is still clear in it, so P was pushed before BRK
    // set I, which the next check sees.
    EXPECT_EQ(tbus.mem[0x01FB], 0xF3);  // bits 5 and 4 set
    EXPECT_EQ(cyc_cpu.i, 1);
}

// The opcode is absent because each row is run with all eight branches; `taken` tells the test how
// to set the flag.
struct branch_case {
    const char *name;
    uint16_t pc;
    uint8_t offset;
    bool taken;
    cycles want;
    uint16_t next_pc;
};

TEST(cpu_cycles, branches_poll_on_the_offset_when_taken_and_use_flags_4_or_6) {
    // The crossing rows show the target before its high byte is corrected. $10FD + 2 + $7F = $117E
    // is read first as $107E. $DA is -$26, so $8409 + 2 - $26 = $83E5 is read first as $84E5. Only
    // these rows end with flags 6; a same page branch ends with 4 and does not poll again.
    const branch_case cases[] = {
        {"not taken", 0x0600, 0x10, false, {{'O', 0x0600, 0}, {'R', 0x0601, 5}}, 0x0602},
        {"taken, same page",
         0x0600,
         0x10,
         true,
         {{'O', 0x0600, 0}, {'R', 0x0601, 1}, {'R', 0x0602, 4}},
         0x0612},
        {"taken forward across a page",
         0x10FD,
         0x7F,
         true,
         {{'O', 0x10FD, 0}, {'R', 0x10FE, 1}, {'R', 0x10FF, 0}, {'R', 0x107E, 6}},
         0x117E},
        {"taken backward across a page",
         0x8409,
         0xDA,
         true,
         {{'O', 0x8409, 0}, {'R', 0x840A, 1}, {'R', 0x840B, 0}, {'R', 0x84E5, 6}},
         0x83E5},
        {"taken backward, same page",
         0x0610,
         0xF0,
         true,
         {{'O', 0x0610, 0}, {'R', 0x0611, 1}, {'R', 0x0612, 4}},
         0x0602},
    };
    // Each branch opcode with the flag that takes it or not.
    struct br {
        uint8_t op;
        // The bit number in P: 7 is N, 6 is V, 1 is Z and 0 is C.
        int flag;
        bool on_set;
    };
    const br branches[] = {{0x10, 7, false}, {0x30, 7, true}, {0x50, 6, false}, {0x70, 6, true},
                           {0x90, 0, false}, {0xB0, 0, true}, {0xD0, 1, false}, {0xF0, 1, true}};
    for (const branch_case &k : cases) {
        for (const br &b : branches) {
            // The flag must equal on_set for the branch to be taken and differ from it otherwise.
            // BNE has on_set false: taken gives a clear Z, not taken a set Z. BEQ is the reverse.
            bool flag_set = k.taken == b.on_set;
            control_case c{k.name, k.pc, {b.op, k.offset}, 0xFD, {}, k.want, k.next_pc, 0xFD};
            SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << int(b.op));
            run_control(c, uint8_t(flag_set ? 1 << b.flag : 0));
        }
    }
}

// None of the five cycles has a flag, so a jammed CPU neither polls nor marks a last cycle.
TEST(cpu_cycles, jam_reads_four_times_halts_and_keeps_pc) {
    for (uint8_t op : {0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2}) {
        SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << int(op));
        test_bus_reset();
        cyc_cpu.pc = 0x9522;
        tbus.mem[0x9522] = op;
        cycles want = {{'O', 0x9522, 0},
                       {'R', 0x9523, 0},
                       {'R', 0xFFFF, 0},
                       {'R', 0xFFFE, 0},
                       {'R', 0xFFFE, 0}};
        EXPECT_EQ(text_of(observed(test_step())), text_of(want));
        EXPECT_EQ(cyc_cpu.halted, 1);
        // PC stays on the JAM opcode and is not moved to the byte after it.
        EXPECT_EQ(cyc_cpu.pc, 0x9522);
        // The halted step is called directly and not through test_step(), so the earlier cycles
        // have to be removed by hand.
        tbus.log.clear();
        cyc_cpu_halted_step();
        EXPECT_EQ(text_of(observed(tbus.log)), text_of({{'R', 0xFFFF, 0}}));
        EXPECT_EQ(cyc_cpu.pc, 0x9522);
    }
}

TEST(cpu_cycles, opcode_fetch_is_traced_with_the_reported_status_before_its_read) {
    test_bus_reset();
    cyc_trace_enabled = 1;
    cyc_cpu.pc = 0x0600;
    cyc_cpu.a = 1, cyc_cpu.x = 2, cyc_cpu.y = 3, cyc_cpu.s = 0xFD;
    cyc_cpu_set_p(0xFF);
    tbus.mem[0x0600] = 0xEA;
    std::vector<test_cycle> log = test_step();
    ASSERT_EQ(tbus.trace.size(), 1u);
    EXPECT_EQ(tbus.trace[0].pc, 0x0600);
    // $FF without $30 is $CF. Those two bits exist only in a pushed P, where BRK sets both, so the
    // trace leaves them clear.
    EXPECT_EQ(tbus.trace[0].p, 0xCF);  // bits 4 and 5 clear
    EXPECT_EQ(tbus.trace[0].s, 0xFD);
    EXPECT_EQ(log[0].kind, CYC_KIND_OPCODE);
    EXPECT_EQ(log[0].boundary, 0);
}

}  // namespace
