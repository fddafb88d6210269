// The 6502 instruction set of the 2A03, described once, as data.
//
// Every one of the 256 opcodes is a row of cyc_op_table: its operation, its
// addressing mode and its access class. The (mode, class) pair selects a cycle
// script from cyc_scripts: the exact list of bus cycles the instruction makes
// after its opcode fetch, each with its access, a symbolic address, where the
// byte comes from or goes to, its cycle flags, the condition under which it
// happens, and what the instruction does right after it. The interpreter
// (cpu_step.cpp) runs these scripts; the translator (a host program in tools/)
// reads the same rows to emit C++ that makes the very same bus cycles. One
// description is what keeps the two from drifting apart.
//
// This header is plain data with no dependence on the machine runtime, so a
// host tool can include it alone. What each operation does to the registers
// lives in cpu_exec.h, which the interpreter and the generated code share.
//
// How a script runs, in the interpreter and in generated code alike:
//   - The opcode fetch is not in the script: bus kind 3, no poll, no
//     boundary. An interrupt found pending after it replaces the instruction
//     (cyc_cpu_interrupt(false), pc still on the opcode).
//   - The steps run in order; a step whose `when` does not hold makes no
//     cycle. Each step is one call of the access's operation with the step's
//     address and flags.
//   - FETCH steps: the interpreter reads with cyc_cpu_read; generated code
//     calls cyc_native_operand_fetch with the ROM byte it knows there. Bytes
//     fetched into LO and HI are constants of the translation (generated code
//     drops what the fetch returns); an OPERAND fetch (the immediate) uses
//     what it returns.
//   - After a step's cycle: its byte is stored (`data`), then its `effect`
//     runs, then `s_delta` is added to S.
//   - When the steps are done, the script's `flow` sets pc.
//   - Generated code may leave out a test its constants decide (a page cross
//     that cannot happen, a RAM-read hook at an address of $2000 or above);
//     the cycles stay the same.
//
// Contents:
//   [1] Enumerations: operations, modes, classes, step fields
//   [2] Records: cyc_op_desc, cyc_cycle_step, cyc_cycle_script
//   [3] Cycle scripts, one per (mode, class)
//   [4] The opcode table
//   [5] Lookups and address arithmetic
#pragma once

#include <cstdint>

// =============================================================================
// [1] Enumerations
// =============================================================================

// cyc_cycle_flags: the bits passed with every CPU bus cycle. Values in use:
// 0 inner cycle, 1 inner cycle that polls, 4 last cycle without poll,
// 5 last cycle that polls, 6 page-crossing last cycle of a taken branch.
typedef uint32_t cyc_cycle_flags;
enum : uint32_t {
    CYC_CYCLE_POLL = 1,       // latch NMI, re-evaluate IRQ (a pending IRQ can be withdrawn)
    CYC_CYCLE_POLL_KEEP = 2,  // latch NMI, evaluate IRQ only when none is pending (reads only)
    CYC_CYCLE_LAST = 4,       // last cycle of an instruction (handed to the bus as the boundary)
};

// The operation of an opcode: what it does with the bytes its cycles move.
// Register effects are in cpu_exec.h; the comments give the short form.
// clang-format off
enum cyc_op : uint8_t {
    // Reads (immediate or memory operand m)
    CYC_OP_LDA, CYC_OP_LDX, CYC_OP_LDY,  // reg = m; Z, N
    CYC_OP_LAX,                          // A = X = m; Z, N
    CYC_OP_LAS,                          // S = S & m; A = X = S; Z, N
    CYC_OP_ORA, CYC_OP_AND, CYC_OP_EOR,  // A = A op m; Z, N
    CYC_OP_ADC, CYC_OP_SBC,              // binary, D ignored
    CYC_OP_CMP, CYC_OP_CPX, CYC_OP_CPY,  // C = reg >= m; Z, N of reg - m
    CYC_OP_BIT,                          // Z = (A & m) == 0; V, N = bits 6, 7 of m
    CYC_OP_NOP,                          // nothing (memory forms still read)
    CYC_OP_ANC,                          // A = A & m; Z, N; C = N
    CYC_OP_ALR,                          // A = A & m; C = bit 0; A >>= 1; Z, N
    CYC_OP_ARR,                          // A = (A & m) >> 1 | C << 7; N, Z; C = b6; V = b6 ^ b5
    CYC_OP_ANE,                          // A = X & m; Z, N
    CYC_OP_LXA,                          // A = X = m; Z, N
    CYC_OP_SBX,                          // t = A & X; C = t >= m; X = t - m; Z, N
    // Stores (value written)
    CYC_OP_STA, CYC_OP_STX, CYC_OP_STY,  // the register
    CYC_OP_SAX,                          // A & X
    CYC_OP_SHA,                          // A & (X | $F5) & H
    CYC_OP_SHX,                          // X & H
    CYC_OP_SHY,                          // Y & H
    CYC_OP_TAS,                          // first S = A & X; then A & (X | $F5) & H
    // Read-modify-write (old -> new); also ASL, LSR, ROL, ROR on A
    CYC_OP_ASL, CYC_OP_LSR, CYC_OP_ROL, CYC_OP_ROR,
    CYC_OP_INC, CYC_OP_DEC,
    CYC_OP_SLO,  // ASL, then ORA new
    CYC_OP_RLA,  // ROL, then AND new
    CYC_OP_SRE,  // LSR, then EOR new
    CYC_OP_RRA,  // ROR, then ADC new
    CYC_OP_DCP,  // DEC, then CMP new
    CYC_OP_ISC,  // INC, then SBC new
    // Implied
    CYC_OP_CLC, CYC_OP_SEC, CYC_OP_CLI, CYC_OP_SEI, CYC_OP_CLV, CYC_OP_CLD, CYC_OP_SED,
    CYC_OP_TAX, CYC_OP_TAY, CYC_OP_TXA, CYC_OP_TYA, CYC_OP_TSX, CYC_OP_TXS,
    CYC_OP_INX, CYC_OP_INY, CYC_OP_DEX, CYC_OP_DEY,
    // Branches: taken when the flag has the value
    CYC_OP_BPL, CYC_OP_BMI,  // N = 0, N = 1
    CYC_OP_BVC, CYC_OP_BVS,  // V
    CYC_OP_BCC, CYC_OP_BCS,  // C
    CYC_OP_BNE, CYC_OP_BEQ,  // Z
    // Stack
    CYC_OP_PHA, CYC_OP_PHP,  // push A; push P with bits 4 and 5 set
    CYC_OP_PLA, CYC_OP_PLP,  // pull A (Z, N); pull P (bits 4 and 5 ignored)
    // Control
    CYC_OP_JMP, CYC_OP_JSR, CYC_OP_RTS, CYC_OP_RTI, CYC_OP_BRK, CYC_OP_JAM,
    CYC_OP_COUNT
};
// clang-format on

// Addressing modes. lo and hi are the bytes at pc+1 and pc+2; zp = lo;
// idx is X for ZPX, ABX and IZX, Y for ZPY, ABY and IZY.
//   base: hi:lo for ABS, ABX, ABY and IND; the pointer loaded from zero page
//         for IZX and IZY.
//   ea:   ZP zp; ZPX/ZPY (zp + idx) & $FF; ABS base; ABX/ABY (base + idx) & $FFFF;
//         IZX base; IZY (base + Y) & $FFFF.
enum cyc_op_mode : uint8_t {
    CYC_MODE_IMP,  // implied, 1 byte
    CYC_MODE_ACC,  // accumulator, 1 byte
    CYC_MODE_IMM,  // #imm, 2 bytes
    CYC_MODE_ZP,   // zp, 2 bytes
    CYC_MODE_ZPX,  // zp,X, 2 bytes
    CYC_MODE_ZPY,  // zp,Y, 2 bytes
    CYC_MODE_ABS,  // abs, 3 bytes
    CYC_MODE_ABX,  // abs,X, 3 bytes
    CYC_MODE_ABY,  // abs,Y, 3 bytes
    CYC_MODE_IZX,  // (zp,X), 2 bytes
    CYC_MODE_IZY,  // (zp),Y, 2 bytes
    CYC_MODE_REL,  // branch offset, 2 bytes
    CYC_MODE_IND,  // JMP (abs), 3 bytes
    CYC_MODE_COUNT
};

// Access classes: how an opcode uses the bus. With the mode they select the
// cycle script.
enum cyc_op_class : uint8_t {
    CYC_CLASS_IMPLIED,    // one dummy fetch of pc+1; the operation works on registers
    CYC_CLASS_IMMEDIATE,  // the operand is the byte fetched at pc+1
    CYC_CLASS_READ,       // memory operand; its final read goes through the RAM-read hook
    CYC_CLASS_STORE,      // writes a register value
    CYC_CLASS_STORE_H,    // unstable store: value and address depend on H (SHA, SHX, SHY, TAS)
    CYC_CLASS_RMW,        // read, write the old value back, write the new value
    CYC_CLASS_BRANCH,     // conditional branch
    CYC_CLASS_PUSH,       // PHA, PHP
    CYC_CLASS_PULL,       // PLA, PLP
    CYC_CLASS_JMP,        // JMP abs, JMP (abs)
    CYC_CLASS_JSR,
    CYC_CLASS_RTS,
    CYC_CLASS_RTI,
    CYC_CLASS_BRK,  // hands over to cyc_cpu_interrupt(true) after the opcode fetch
    CYC_CLASS_JAM,  // hands over to cyc_cpu_jam() after the opcode fetch
    CYC_CLASS_COUNT
};

// How a step reaches the bus.
enum cyc_step_access : uint8_t {
    // A read of the instruction's own bytes (pc+1, pc+2) or of a branch's dummy
    // addresses. The interpreter reads it with cyc_cpu_read; translated code
    // issues cyc_native_operand_fetch with the byte it knows for that address.
    CYC_ACCESS_FETCH,
    CYC_ACCESS_READ,   // cyc_cpu_read
    CYC_ACCESS_WRITE,  // cyc_cpu_write
};

// The address of a step. Stack addresses are $0100 | ((S + k) & $FF) with the
// S of that moment (see cyc_cycle_step::s_delta); other arithmetic as above.
enum cyc_step_at : uint8_t {
    CYC_AT_PC1,         // pc + 1
    CYC_AT_PC2,         // pc + 2
    CYC_AT_ZP,          // zp
    CYC_AT_ZP_IDX,      // (zp + idx) & $FF
    CYC_AT_ZP_IDX1,     // (zp + idx + 1) & $FF
    CYC_AT_ZP1,         // (zp + 1) & $FF
    CYC_AT_BASE,        // base
    CYC_AT_BASE_WRAP1,  // hi(base) : (lo(base) + 1) & $FF  (JMP indirect's high byte)
    CYC_AT_BASE_FIX,    // hi(base) : (lo(base) + idx) & $FF  (ea before the carry)
    CYC_AT_EA,          // ea
    CYC_AT_EA_H,        // unstable store: ea; on a page cross hi(ea) & R (Y for SHY, else X)
    CYC_AT_STACK,       // $0100 + S
    CYC_AT_STACK_M1,    // $0100 + S - 1
    CYC_AT_STACK_P1,    // $0100 + S + 1
    CYC_AT_STACK_P2,    // $0100 + S + 2
    CYC_AT_STACK_P3,    // $0100 + S + 3
    CYC_AT_TARGET,      // the address loaded from memory (RTS's dummy read)
    CYC_AT_BRANCH_FIX,  // hi(pc + 2) : lo(target)  (target = pc + 2 + signed offset)
};

// Where a read's byte goes, or where a write's byte comes from.
enum cyc_step_data : uint8_t {
    // Reads
    CYC_DATA_DISCARD,    // dummy read
    CYC_DATA_LO,         // byte at pc+1: address low byte, zero page address, branch offset
    CYC_DATA_HI,         // byte at pc+2: address high byte
    CYC_DATA_PTR_LO,     // pointer low byte (IZX, IZY)
    CYC_DATA_PTR_HI,     // pointer high byte
    CYC_DATA_OPERAND,    // the operand m (memory byte, immediate byte, pulled byte); when
                         // the opcode's ram_hook is set it first passes cyc_cpu_ram_read
                         // (pc of the opcode, the step's address, byte)
    CYC_DATA_OLD,        // read-modify-write: the byte read; as a write source, the same byte
    CYC_DATA_TARGET_LO,  // loaded target low byte (JMP indirect, RTS, RTI)
    CYC_DATA_TARGET_HI,  // loaded target high byte
    CYC_DATA_P,          // the status byte, unpacked at once with cyc_cpu_set_p (RTI)
    // Writes
    CYC_DATA_NEW,     // read-modify-write: the result
    CYC_DATA_STORE,   // the store value of the operation (computed at this write)
    CYC_DATA_PUSH,    // the push value of the operation (A, or P with bits 4 and 5 set)
    CYC_DATA_RET_HI,  // high byte of pc + 2 (JSR)
    CYC_DATA_RET_LO,  // low byte of pc + 2 (JSR)
};

// When a step happens. "taken" is decided from the flag before the branch's
// first cycle; "crossed" compares the pages of base and ea, or of pc + 2 and
// the target for a branch.
enum cyc_step_when : uint8_t {
    CYC_WHEN_ALWAYS,
    CYC_WHEN_CROSSED,          // indexed read: the extra read before the carry
    CYC_WHEN_NOT_TAKEN,        // branch not taken
    CYC_WHEN_TAKEN,            // branch taken
    CYC_WHEN_TAKEN_SAME_PAGE,  // branch taken, target in the page of pc + 2
    CYC_WHEN_TAKEN_CROSSED,    // branch taken, target in another page
};

// What the instruction does right after a step's bus cycle.
enum cyc_step_effect : uint8_t {
    CYC_EFFECT_NONE,
    // Apply the operation: IMPLIED cyc_exec_implied; IMMEDIATE and READ
    // cyc_exec_read(operand); RMW new = cyc_exec_rmw(old), flags included
    // (so between the two writes); PULL cyc_exec_pull(operand).
    CYC_EFFECT_OPERATE,
    // Unstable store: H = hi(base) + 1, or $FF when a DMA halted the CPU
    // before this cycle (dma_halts of cyc_cpu_fast is nonzero after it).
    CYC_EFFECT_SAMPLE_H,
};

// What happens to pc once the script is done.
enum cyc_op_flow : uint8_t {
    CYC_FLOW_NEXT,         // pc += the opcode's length
    CYC_FLOW_BRANCH,       // pc = taken ? target : pc + 2
    CYC_FLOW_JUMP,         // pc = hi:lo (JMP abs, JSR)
    CYC_FLOW_JUMP_LOADED,  // pc = the loaded target (JMP indirect, RTI)
    CYC_FLOW_RETURN,       // pc = loaded target + 1, then cyc_cpu_rts_hook when set (RTS)
    CYC_FLOW_BRK,          // cyc_cpu_interrupt(true); pc still on the opcode
    CYC_FLOW_JAM,          // cyc_cpu_jam(); pc stays on the opcode
};

// =============================================================================
// [2] Records
// =============================================================================

struct cyc_op_desc {
    uint8_t op;        // cyc_op
    uint8_t mode;      // cyc_op_mode
    uint8_t cls;       // cyc_op_class
    uint8_t length;    // bytes of the instruction (BRK counts 2)
    uint8_t ram_hook;  // the CYC_DATA_OPERAND read passes through cyc_cpu_ram_read
    uint8_t official;  // one of the 151 documented opcodes
};

struct cyc_cycle_step {
    uint8_t access;  // cyc_step_access
    uint8_t at;      // cyc_step_at
    uint8_t data;    // cyc_step_data
    uint8_t flags;   // cyc_cycle_flags of the cycle: 0, 1, 4, 5 or 6
    uint8_t when;    // cyc_step_when
    uint8_t effect;  // cyc_step_effect, after the cycle
    int8_t s_delta;  // added to S after the cycle (and after the effect)
};

enum { CYC_SCRIPT_MAX_STEPS = 7 };

// The cycles after the opcode fetch. The opcode fetch itself is the same for
// every instruction: kind 3, no poll, no boundary.
struct cyc_cycle_script {
    uint8_t mode, cls;  // the pair it serves (the X form for ZPY and ABY)
    uint8_t flow;       // cyc_op_flow
    uint8_t count;      // steps in use
    cyc_cycle_step steps[CYC_SCRIPT_MAX_STEPS];
};

// =============================================================================
// [3] Cycle scripts
// =============================================================================

constexpr cyc_cycle_step cyc_step(uint8_t access, uint8_t at, uint8_t data, uint8_t flags,
                                  uint8_t when = CYC_WHEN_ALWAYS, uint8_t effect = CYC_EFFECT_NONE,
                                  int8_t s_delta = 0) {
    return cyc_cycle_step{access, at, data, flags, when, effect, s_delta};
}
// Shorthands used by the table below only.
constexpr cyc_cycle_step cyc_f(uint8_t at, uint8_t data, uint8_t flags,
                               uint8_t when = CYC_WHEN_ALWAYS, uint8_t effect = CYC_EFFECT_NONE) {
    return cyc_step(CYC_ACCESS_FETCH, at, data, flags, when, effect);
}
constexpr cyc_cycle_step cyc_r(uint8_t at, uint8_t data, uint8_t flags,
                               uint8_t when = CYC_WHEN_ALWAYS, uint8_t effect = CYC_EFFECT_NONE,
                               int8_t s_delta = 0) {
    return cyc_step(CYC_ACCESS_READ, at, data, flags, when, effect, s_delta);
}
constexpr cyc_cycle_step cyc_w(uint8_t at, uint8_t data, uint8_t flags,
                               uint8_t effect = CYC_EFFECT_NONE, int8_t s_delta = 0) {
    return cyc_step(CYC_ACCESS_WRITE, at, data, flags, CYC_WHEN_ALWAYS, effect, s_delta);
}

// Flags: 0 inner, 1 poll, 4 last without poll, 5 last with poll, 6 last with
// a poll that keeps a pending IRQ. Every instruction polls on its last cycle
// (5) before it changes any flag, except a taken branch, which polls on its
// offset fetch only (1) and may add an interrupt on a page-crossing last
// cycle (6).
// clang-format off
#define CYC_OPERATE CYC_EFFECT_OPERATE
#define CYC_ALWAYS CYC_WHEN_ALWAYS
inline constexpr cyc_cycle_script cyc_scripts[] = {
    // ---- Implied and accumulator: R(pc+1, 5)
    {CYC_MODE_IMP, CYC_CLASS_IMPLIED, CYC_FLOW_NEXT, 1,
     {cyc_f(CYC_AT_PC1, CYC_DATA_DISCARD, 5, CYC_ALWAYS, CYC_OPERATE)}},
    {CYC_MODE_ACC, CYC_CLASS_IMPLIED, CYC_FLOW_NEXT, 1,
     {cyc_f(CYC_AT_PC1, CYC_DATA_DISCARD, 5, CYC_ALWAYS, CYC_OPERATE)}},

    // ---- Immediate: R(pc+1, 5) is the operand
    {CYC_MODE_IMM, CYC_CLASS_IMMEDIATE, CYC_FLOW_NEXT, 1,
     {cyc_f(CYC_AT_PC1, CYC_DATA_OPERAND, 5, CYC_ALWAYS, CYC_OPERATE)}},

    // ---- Reads: the final read is the operand [hook]
    {CYC_MODE_ZP, CYC_CLASS_READ, CYC_FLOW_NEXT, 2,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_r(CYC_AT_EA, CYC_DATA_OPERAND, 5, CYC_ALWAYS, CYC_OPERATE)}},
    {CYC_MODE_ZPX, CYC_CLASS_READ, CYC_FLOW_NEXT, 3,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_r(CYC_AT_ZP, CYC_DATA_DISCARD, 0),
      cyc_r(CYC_AT_EA, CYC_DATA_OPERAND, 5, CYC_ALWAYS, CYC_OPERATE)}},
    {CYC_MODE_ABS, CYC_CLASS_READ, CYC_FLOW_NEXT, 3,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_f(CYC_AT_PC2, CYC_DATA_HI, 0),
      cyc_r(CYC_AT_EA, CYC_DATA_OPERAND, 5, CYC_ALWAYS, CYC_OPERATE)}},
    {CYC_MODE_ABX, CYC_CLASS_READ, CYC_FLOW_NEXT, 4,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_f(CYC_AT_PC2, CYC_DATA_HI, 0),
      cyc_r(CYC_AT_BASE_FIX, CYC_DATA_DISCARD, 0, CYC_WHEN_CROSSED),
      cyc_r(CYC_AT_EA, CYC_DATA_OPERAND, 5, CYC_ALWAYS, CYC_OPERATE)}},
    {CYC_MODE_IZX, CYC_CLASS_READ, CYC_FLOW_NEXT, 5,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_r(CYC_AT_ZP, CYC_DATA_DISCARD, 0),
      cyc_r(CYC_AT_ZP_IDX, CYC_DATA_PTR_LO, 0),
      cyc_r(CYC_AT_ZP_IDX1, CYC_DATA_PTR_HI, 0),
      cyc_r(CYC_AT_EA, CYC_DATA_OPERAND, 5, CYC_ALWAYS, CYC_OPERATE)}},
    {CYC_MODE_IZY, CYC_CLASS_READ, CYC_FLOW_NEXT, 5,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_r(CYC_AT_ZP, CYC_DATA_PTR_LO, 0),
      cyc_r(CYC_AT_ZP1, CYC_DATA_PTR_HI, 0),
      cyc_r(CYC_AT_BASE_FIX, CYC_DATA_DISCARD, 0, CYC_WHEN_CROSSED),
      cyc_r(CYC_AT_EA, CYC_DATA_OPERAND, 5, CYC_ALWAYS, CYC_OPERATE)}},

    // ---- Stores: indexed forms always make the read before the carry
    {CYC_MODE_ZP, CYC_CLASS_STORE, CYC_FLOW_NEXT, 2,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_w(CYC_AT_EA, CYC_DATA_STORE, 5)}},
    {CYC_MODE_ZPX, CYC_CLASS_STORE, CYC_FLOW_NEXT, 3,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_r(CYC_AT_ZP, CYC_DATA_DISCARD, 0),
      cyc_w(CYC_AT_EA, CYC_DATA_STORE, 5)}},
    {CYC_MODE_ABS, CYC_CLASS_STORE, CYC_FLOW_NEXT, 3,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_f(CYC_AT_PC2, CYC_DATA_HI, 0),
      cyc_w(CYC_AT_EA, CYC_DATA_STORE, 5)}},
    {CYC_MODE_ABX, CYC_CLASS_STORE, CYC_FLOW_NEXT, 4,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_f(CYC_AT_PC2, CYC_DATA_HI, 0),
      cyc_r(CYC_AT_BASE_FIX, CYC_DATA_DISCARD, 0),
      cyc_w(CYC_AT_EA, CYC_DATA_STORE, 5)}},
    {CYC_MODE_IZX, CYC_CLASS_STORE, CYC_FLOW_NEXT, 5,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_r(CYC_AT_ZP, CYC_DATA_DISCARD, 0),
      cyc_r(CYC_AT_ZP_IDX, CYC_DATA_PTR_LO, 0),
      cyc_r(CYC_AT_ZP_IDX1, CYC_DATA_PTR_HI, 0),
      cyc_w(CYC_AT_EA, CYC_DATA_STORE, 5)}},
    {CYC_MODE_IZY, CYC_CLASS_STORE, CYC_FLOW_NEXT, 5,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_r(CYC_AT_ZP, CYC_DATA_PTR_LO, 0),
      cyc_r(CYC_AT_ZP1, CYC_DATA_PTR_HI, 0),
      cyc_r(CYC_AT_BASE_FIX, CYC_DATA_DISCARD, 0),
      cyc_w(CYC_AT_EA, CYC_DATA_STORE, 5)}},

    // ---- Unstable stores: H is taken right after the read before the carry
    {CYC_MODE_ABX, CYC_CLASS_STORE_H, CYC_FLOW_NEXT, 4,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_f(CYC_AT_PC2, CYC_DATA_HI, 0),
      cyc_r(CYC_AT_BASE_FIX, CYC_DATA_DISCARD, 0, CYC_ALWAYS, CYC_EFFECT_SAMPLE_H),
      cyc_w(CYC_AT_EA_H, CYC_DATA_STORE, 5)}},
    {CYC_MODE_IZY, CYC_CLASS_STORE_H, CYC_FLOW_NEXT, 5,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_r(CYC_AT_ZP, CYC_DATA_PTR_LO, 0),
      cyc_r(CYC_AT_ZP1, CYC_DATA_PTR_HI, 0),
      cyc_r(CYC_AT_BASE_FIX, CYC_DATA_DISCARD, 0, CYC_ALWAYS, CYC_EFFECT_SAMPLE_H),
      cyc_w(CYC_AT_EA_H, CYC_DATA_STORE, 5)}},

    // ---- Read-modify-write: the old value is written back before the new one
    {CYC_MODE_ZP, CYC_CLASS_RMW, CYC_FLOW_NEXT, 4,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_r(CYC_AT_EA, CYC_DATA_OLD, 0),
      cyc_w(CYC_AT_EA, CYC_DATA_OLD, 0, CYC_OPERATE),
      cyc_w(CYC_AT_EA, CYC_DATA_NEW, 5)}},
    {CYC_MODE_ZPX, CYC_CLASS_RMW, CYC_FLOW_NEXT, 5,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_r(CYC_AT_ZP, CYC_DATA_DISCARD, 0),
      cyc_r(CYC_AT_EA, CYC_DATA_OLD, 0),
      cyc_w(CYC_AT_EA, CYC_DATA_OLD, 0, CYC_OPERATE),
      cyc_w(CYC_AT_EA, CYC_DATA_NEW, 5)}},
    {CYC_MODE_ABS, CYC_CLASS_RMW, CYC_FLOW_NEXT, 5,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_f(CYC_AT_PC2, CYC_DATA_HI, 0),
      cyc_r(CYC_AT_EA, CYC_DATA_OLD, 0),
      cyc_w(CYC_AT_EA, CYC_DATA_OLD, 0, CYC_OPERATE),
      cyc_w(CYC_AT_EA, CYC_DATA_NEW, 5)}},
    {CYC_MODE_ABX, CYC_CLASS_RMW, CYC_FLOW_NEXT, 6,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_f(CYC_AT_PC2, CYC_DATA_HI, 0),
      cyc_r(CYC_AT_BASE_FIX, CYC_DATA_DISCARD, 0),
      cyc_r(CYC_AT_EA, CYC_DATA_OLD, 0),
      cyc_w(CYC_AT_EA, CYC_DATA_OLD, 0, CYC_OPERATE),
      cyc_w(CYC_AT_EA, CYC_DATA_NEW, 5)}},
    {CYC_MODE_IZX, CYC_CLASS_RMW, CYC_FLOW_NEXT, 7,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_r(CYC_AT_ZP, CYC_DATA_DISCARD, 0),
      cyc_r(CYC_AT_ZP_IDX, CYC_DATA_PTR_LO, 0),
      cyc_r(CYC_AT_ZP_IDX1, CYC_DATA_PTR_HI, 0),
      cyc_r(CYC_AT_EA, CYC_DATA_OLD, 0),
      cyc_w(CYC_AT_EA, CYC_DATA_OLD, 0, CYC_OPERATE),
      cyc_w(CYC_AT_EA, CYC_DATA_NEW, 5)}},
    {CYC_MODE_IZY, CYC_CLASS_RMW, CYC_FLOW_NEXT, 7,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_r(CYC_AT_ZP, CYC_DATA_PTR_LO, 0),
      cyc_r(CYC_AT_ZP1, CYC_DATA_PTR_HI, 0),
      cyc_r(CYC_AT_BASE_FIX, CYC_DATA_DISCARD, 0),
      cyc_r(CYC_AT_EA, CYC_DATA_OLD, 0),
      cyc_w(CYC_AT_EA, CYC_DATA_OLD, 0, CYC_OPERATE),
      cyc_w(CYC_AT_EA, CYC_DATA_NEW, 5)}},

    // ---- Branches: exactly one of the three paths runs
    {CYC_MODE_REL, CYC_CLASS_BRANCH, CYC_FLOW_BRANCH, 5,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 5, CYC_WHEN_NOT_TAKEN),
      cyc_f(CYC_AT_PC1, CYC_DATA_LO, 1, CYC_WHEN_TAKEN),
      cyc_f(CYC_AT_PC2, CYC_DATA_DISCARD, 4, CYC_WHEN_TAKEN_SAME_PAGE),
      cyc_f(CYC_AT_PC2, CYC_DATA_DISCARD, 0, CYC_WHEN_TAKEN_CROSSED),
      cyc_f(CYC_AT_BRANCH_FIX, CYC_DATA_DISCARD, 6, CYC_WHEN_TAKEN_CROSSED)}},

    // ---- Stack
    {CYC_MODE_IMP, CYC_CLASS_PUSH, CYC_FLOW_NEXT, 2,
     {cyc_f(CYC_AT_PC1, CYC_DATA_DISCARD, 0),
      cyc_w(CYC_AT_STACK, CYC_DATA_PUSH, 5, CYC_EFFECT_NONE, -1)}},
    // S rises before the last read, which therefore reads the new top.
    {CYC_MODE_IMP, CYC_CLASS_PULL, CYC_FLOW_NEXT, 3,
     {cyc_f(CYC_AT_PC1, CYC_DATA_DISCARD, 0),
      cyc_r(CYC_AT_STACK, CYC_DATA_DISCARD, 0, CYC_ALWAYS, CYC_EFFECT_NONE, 1),
      cyc_r(CYC_AT_STACK, CYC_DATA_OPERAND, 5, CYC_ALWAYS, CYC_OPERATE)}},

    // ---- Jumps and subroutines
    {CYC_MODE_ABS, CYC_CLASS_JMP, CYC_FLOW_JUMP, 2,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_f(CYC_AT_PC2, CYC_DATA_HI, 5)}},
    // The pointer's low byte wraps inside its page.
    {CYC_MODE_IND, CYC_CLASS_JMP, CYC_FLOW_JUMP_LOADED, 4,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_f(CYC_AT_PC2, CYC_DATA_HI, 0),
      cyc_r(CYC_AT_BASE, CYC_DATA_TARGET_LO, 0),
      cyc_r(CYC_AT_BASE_WRAP1, CYC_DATA_TARGET_HI, 5)}},
    // S keeps its value through the pushes and drops by two at the end.
    {CYC_MODE_ABS, CYC_CLASS_JSR, CYC_FLOW_JUMP, 5,
     {cyc_f(CYC_AT_PC1, CYC_DATA_LO, 0),
      cyc_r(CYC_AT_STACK, CYC_DATA_DISCARD, 0),
      cyc_w(CYC_AT_STACK, CYC_DATA_RET_HI, 0),
      cyc_w(CYC_AT_STACK_M1, CYC_DATA_RET_LO, 0),
      cyc_step(CYC_ACCESS_FETCH, CYC_AT_PC2, CYC_DATA_HI, 5, CYC_ALWAYS, CYC_EFFECT_NONE, -2)}},
    // The last read is a dummy read of the pulled address itself (not + 1).
    {CYC_MODE_IMP, CYC_CLASS_RTS, CYC_FLOW_RETURN, 5,
     {cyc_f(CYC_AT_PC1, CYC_DATA_DISCARD, 0),
      cyc_r(CYC_AT_STACK, CYC_DATA_DISCARD, 0),
      cyc_r(CYC_AT_STACK_P1, CYC_DATA_TARGET_LO, 0),
      cyc_r(CYC_AT_STACK_P2, CYC_DATA_TARGET_HI, 0),
      cyc_r(CYC_AT_TARGET, CYC_DATA_DISCARD, 5, CYC_ALWAYS, CYC_EFFECT_NONE, 2)}},
    // P is unpacked as soon as it is read, so its I counts for the last poll.
    {CYC_MODE_IMP, CYC_CLASS_RTI, CYC_FLOW_JUMP_LOADED, 5,
     {cyc_f(CYC_AT_PC1, CYC_DATA_DISCARD, 0),
      cyc_r(CYC_AT_STACK, CYC_DATA_DISCARD, 0),
      cyc_r(CYC_AT_STACK_P1, CYC_DATA_P, 0),
      cyc_r(CYC_AT_STACK_P2, CYC_DATA_TARGET_LO, 0),
      cyc_r(CYC_AT_STACK_P3, CYC_DATA_TARGET_HI, 5, CYC_ALWAYS, CYC_EFFECT_NONE, 3)}},

    // ---- Hand-overs: every cycle after the opcode fetch is the callee's
    {CYC_MODE_IMM, CYC_CLASS_BRK, CYC_FLOW_BRK, 0, {}},
    {CYC_MODE_IMP, CYC_CLASS_JAM, CYC_FLOW_JAM, 0, {}},
};
#undef CYC_OPERATE
#undef CYC_ALWAYS
// clang-format on

inline constexpr int cyc_script_count = sizeof(cyc_scripts) / sizeof(cyc_scripts[0]);

// =============================================================================
// [4] The opcode table
// =============================================================================

constexpr uint8_t cyc_mode_length(uint8_t mode) {
    switch (mode) {
        case CYC_MODE_IMP:
        case CYC_MODE_ACC:
            return 1;
        case CYC_MODE_ABS:
        case CYC_MODE_ABX:
        case CYC_MODE_ABY:
        case CYC_MODE_IND:
            return 3;
        default:
            return 2;
    }
}

constexpr cyc_op_desc cyc_row(uint8_t op, uint8_t mode, uint8_t cls, bool official) {
    return cyc_op_desc{
        op, mode, cls, cyc_mode_length(mode), uint8_t(cls == CYC_CLASS_READ), uint8_t(official)};
}

// Shorthands for the table only.
// clang-format off
#define CYC_O(op, mode, cls) cyc_row(CYC_OP_##op, CYC_MODE_##mode, CYC_CLASS_##cls, true)
#define CYC_U(op, mode, cls) cyc_row(CYC_OP_##op, CYC_MODE_##mode, CYC_CLASS_##cls, false)
inline constexpr cyc_op_desc cyc_op_table[256] = {
    /* 00 */ CYC_O(BRK, IMM, BRK),            /* 01 */ CYC_O(ORA, IZX, READ),
    /* 02 */ CYC_U(JAM, IMP, JAM),            /* 03 */ CYC_U(SLO, IZX, RMW),
    /* 04 */ CYC_U(NOP, ZP, READ),            /* 05 */ CYC_O(ORA, ZP, READ),
    /* 06 */ CYC_O(ASL, ZP, RMW),             /* 07 */ CYC_U(SLO, ZP, RMW),
    /* 08 */ CYC_O(PHP, IMP, PUSH),           /* 09 */ CYC_O(ORA, IMM, IMMEDIATE),
    /* 0A */ CYC_O(ASL, ACC, IMPLIED),        /* 0B */ CYC_U(ANC, IMM, IMMEDIATE),
    /* 0C */ CYC_U(NOP, ABS, READ),           /* 0D */ CYC_O(ORA, ABS, READ),
    /* 0E */ CYC_O(ASL, ABS, RMW),            /* 0F */ CYC_U(SLO, ABS, RMW),
    /* 10 */ CYC_O(BPL, REL, BRANCH),         /* 11 */ CYC_O(ORA, IZY, READ),
    /* 12 */ CYC_U(JAM, IMP, JAM),            /* 13 */ CYC_U(SLO, IZY, RMW),
    /* 14 */ CYC_U(NOP, ZPX, READ),           /* 15 */ CYC_O(ORA, ZPX, READ),
    /* 16 */ CYC_O(ASL, ZPX, RMW),            /* 17 */ CYC_U(SLO, ZPX, RMW),
    /* 18 */ CYC_O(CLC, IMP, IMPLIED),        /* 19 */ CYC_O(ORA, ABY, READ),
    /* 1A */ CYC_U(NOP, IMP, IMPLIED),        /* 1B */ CYC_U(SLO, ABY, RMW),
    /* 1C */ CYC_U(NOP, ABX, READ),           /* 1D */ CYC_O(ORA, ABX, READ),
    /* 1E */ CYC_O(ASL, ABX, RMW),            /* 1F */ CYC_U(SLO, ABX, RMW),
    /* 20 */ CYC_O(JSR, ABS, JSR),            /* 21 */ CYC_O(AND, IZX, READ),
    /* 22 */ CYC_U(JAM, IMP, JAM),            /* 23 */ CYC_U(RLA, IZX, RMW),
    /* 24 */ CYC_O(BIT, ZP, READ),            /* 25 */ CYC_O(AND, ZP, READ),
    /* 26 */ CYC_O(ROL, ZP, RMW),             /* 27 */ CYC_U(RLA, ZP, RMW),
    /* 28 */ CYC_O(PLP, IMP, PULL),           /* 29 */ CYC_O(AND, IMM, IMMEDIATE),
    /* 2A */ CYC_O(ROL, ACC, IMPLIED),        /* 2B */ CYC_U(ANC, IMM, IMMEDIATE),
    /* 2C */ CYC_O(BIT, ABS, READ),           /* 2D */ CYC_O(AND, ABS, READ),
    /* 2E */ CYC_O(ROL, ABS, RMW),            /* 2F */ CYC_U(RLA, ABS, RMW),
    /* 30 */ CYC_O(BMI, REL, BRANCH),         /* 31 */ CYC_O(AND, IZY, READ),
    /* 32 */ CYC_U(JAM, IMP, JAM),            /* 33 */ CYC_U(RLA, IZY, RMW),
    /* 34 */ CYC_U(NOP, ZPX, READ),           /* 35 */ CYC_O(AND, ZPX, READ),
    /* 36 */ CYC_O(ROL, ZPX, RMW),            /* 37 */ CYC_U(RLA, ZPX, RMW),
    /* 38 */ CYC_O(SEC, IMP, IMPLIED),        /* 39 */ CYC_O(AND, ABY, READ),
    /* 3A */ CYC_U(NOP, IMP, IMPLIED),        /* 3B */ CYC_U(RLA, ABY, RMW),
    /* 3C */ CYC_U(NOP, ABX, READ),           /* 3D */ CYC_O(AND, ABX, READ),
    /* 3E */ CYC_O(ROL, ABX, RMW),            /* 3F */ CYC_U(RLA, ABX, RMW),
    /* 40 */ CYC_O(RTI, IMP, RTI),            /* 41 */ CYC_O(EOR, IZX, READ),
    /* 42 */ CYC_U(JAM, IMP, JAM),            /* 43 */ CYC_U(SRE, IZX, RMW),
    /* 44 */ CYC_U(NOP, ZP, READ),            /* 45 */ CYC_O(EOR, ZP, READ),
    /* 46 */ CYC_O(LSR, ZP, RMW),             /* 47 */ CYC_U(SRE, ZP, RMW),
    /* 48 */ CYC_O(PHA, IMP, PUSH),           /* 49 */ CYC_O(EOR, IMM, IMMEDIATE),
    /* 4A */ CYC_O(LSR, ACC, IMPLIED),        /* 4B */ CYC_U(ALR, IMM, IMMEDIATE),
    /* 4C */ CYC_O(JMP, ABS, JMP),            /* 4D */ CYC_O(EOR, ABS, READ),
    /* 4E */ CYC_O(LSR, ABS, RMW),            /* 4F */ CYC_U(SRE, ABS, RMW),
    /* 50 */ CYC_O(BVC, REL, BRANCH),         /* 51 */ CYC_O(EOR, IZY, READ),
    /* 52 */ CYC_U(JAM, IMP, JAM),            /* 53 */ CYC_U(SRE, IZY, RMW),
    /* 54 */ CYC_U(NOP, ZPX, READ),           /* 55 */ CYC_O(EOR, ZPX, READ),
    /* 56 */ CYC_O(LSR, ZPX, RMW),            /* 57 */ CYC_U(SRE, ZPX, RMW),
    /* 58 */ CYC_O(CLI, IMP, IMPLIED),        /* 59 */ CYC_O(EOR, ABY, READ),
    /* 5A */ CYC_U(NOP, IMP, IMPLIED),        /* 5B */ CYC_U(SRE, ABY, RMW),
    /* 5C */ CYC_U(NOP, ABX, READ),           /* 5D */ CYC_O(EOR, ABX, READ),
    /* 5E */ CYC_O(LSR, ABX, RMW),            /* 5F */ CYC_U(SRE, ABX, RMW),
    /* 60 */ CYC_O(RTS, IMP, RTS),            /* 61 */ CYC_O(ADC, IZX, READ),
    /* 62 */ CYC_U(JAM, IMP, JAM),            /* 63 */ CYC_U(RRA, IZX, RMW),
    /* 64 */ CYC_U(NOP, ZP, READ),            /* 65 */ CYC_O(ADC, ZP, READ),
    /* 66 */ CYC_O(ROR, ZP, RMW),             /* 67 */ CYC_U(RRA, ZP, RMW),
    /* 68 */ CYC_O(PLA, IMP, PULL),           /* 69 */ CYC_O(ADC, IMM, IMMEDIATE),
    /* 6A */ CYC_O(ROR, ACC, IMPLIED),        /* 6B */ CYC_U(ARR, IMM, IMMEDIATE),
    /* 6C */ CYC_O(JMP, IND, JMP),            /* 6D */ CYC_O(ADC, ABS, READ),
    /* 6E */ CYC_O(ROR, ABS, RMW),            /* 6F */ CYC_U(RRA, ABS, RMW),
    /* 70 */ CYC_O(BVS, REL, BRANCH),         /* 71 */ CYC_O(ADC, IZY, READ),
    /* 72 */ CYC_U(JAM, IMP, JAM),            /* 73 */ CYC_U(RRA, IZY, RMW),
    /* 74 */ CYC_U(NOP, ZPX, READ),           /* 75 */ CYC_O(ADC, ZPX, READ),
    /* 76 */ CYC_O(ROR, ZPX, RMW),            /* 77 */ CYC_U(RRA, ZPX, RMW),
    /* 78 */ CYC_O(SEI, IMP, IMPLIED),        /* 79 */ CYC_O(ADC, ABY, READ),
    /* 7A */ CYC_U(NOP, IMP, IMPLIED),        /* 7B */ CYC_U(RRA, ABY, RMW),
    /* 7C */ CYC_U(NOP, ABX, READ),           /* 7D */ CYC_O(ADC, ABX, READ),
    /* 7E */ CYC_O(ROR, ABX, RMW),            /* 7F */ CYC_U(RRA, ABX, RMW),
    /* 80 */ CYC_U(NOP, IMM, IMMEDIATE),      /* 81 */ CYC_O(STA, IZX, STORE),
    /* 82 */ CYC_U(NOP, IMM, IMMEDIATE),      /* 83 */ CYC_U(SAX, IZX, STORE),
    /* 84 */ CYC_O(STY, ZP, STORE),           /* 85 */ CYC_O(STA, ZP, STORE),
    /* 86 */ CYC_O(STX, ZP, STORE),           /* 87 */ CYC_U(SAX, ZP, STORE),
    /* 88 */ CYC_O(DEY, IMP, IMPLIED),        /* 89 */ CYC_U(NOP, IMM, IMMEDIATE),
    /* 8A */ CYC_O(TXA, IMP, IMPLIED),        /* 8B */ CYC_U(ANE, IMM, IMMEDIATE),
    /* 8C */ CYC_O(STY, ABS, STORE),          /* 8D */ CYC_O(STA, ABS, STORE),
    /* 8E */ CYC_O(STX, ABS, STORE),          /* 8F */ CYC_U(SAX, ABS, STORE),
    /* 90 */ CYC_O(BCC, REL, BRANCH),         /* 91 */ CYC_O(STA, IZY, STORE),
    /* 92 */ CYC_U(JAM, IMP, JAM),            /* 93 */ CYC_U(SHA, IZY, STORE_H),
    /* 94 */ CYC_O(STY, ZPX, STORE),          /* 95 */ CYC_O(STA, ZPX, STORE),
    /* 96 */ CYC_O(STX, ZPY, STORE),          /* 97 */ CYC_U(SAX, ZPY, STORE),
    /* 98 */ CYC_O(TYA, IMP, IMPLIED),        /* 99 */ CYC_O(STA, ABY, STORE),
    /* 9A */ CYC_O(TXS, IMP, IMPLIED),        /* 9B */ CYC_U(TAS, ABY, STORE_H),
    /* 9C */ CYC_U(SHY, ABX, STORE_H),        /* 9D */ CYC_O(STA, ABX, STORE),
    /* 9E */ CYC_U(SHX, ABY, STORE_H),        /* 9F */ CYC_U(SHA, ABY, STORE_H),
    /* A0 */ CYC_O(LDY, IMM, IMMEDIATE),      /* A1 */ CYC_O(LDA, IZX, READ),
    /* A2 */ CYC_O(LDX, IMM, IMMEDIATE),      /* A3 */ CYC_U(LAX, IZX, READ),
    /* A4 */ CYC_O(LDY, ZP, READ),            /* A5 */ CYC_O(LDA, ZP, READ),
    /* A6 */ CYC_O(LDX, ZP, READ),            /* A7 */ CYC_U(LAX, ZP, READ),
    /* A8 */ CYC_O(TAY, IMP, IMPLIED),        /* A9 */ CYC_O(LDA, IMM, IMMEDIATE),
    /* AA */ CYC_O(TAX, IMP, IMPLIED),        /* AB */ CYC_U(LXA, IMM, IMMEDIATE),
    /* AC */ CYC_O(LDY, ABS, READ),           /* AD */ CYC_O(LDA, ABS, READ),
    /* AE */ CYC_O(LDX, ABS, READ),           /* AF */ CYC_U(LAX, ABS, READ),
    /* B0 */ CYC_O(BCS, REL, BRANCH),         /* B1 */ CYC_O(LDA, IZY, READ),
    /* B2 */ CYC_U(JAM, IMP, JAM),            /* B3 */ CYC_U(LAX, IZY, READ),
    /* B4 */ CYC_O(LDY, ZPX, READ),           /* B5 */ CYC_O(LDA, ZPX, READ),
    /* B6 */ CYC_O(LDX, ZPY, READ),           /* B7 */ CYC_U(LAX, ZPY, READ),
    /* B8 */ CYC_O(CLV, IMP, IMPLIED),        /* B9 */ CYC_O(LDA, ABY, READ),
    /* BA */ CYC_O(TSX, IMP, IMPLIED),        /* BB */ CYC_U(LAS, ABY, READ),
    /* BC */ CYC_O(LDY, ABX, READ),           /* BD */ CYC_O(LDA, ABX, READ),
    /* BE */ CYC_O(LDX, ABY, READ),           /* BF */ CYC_U(LAX, ABY, READ),
    /* C0 */ CYC_O(CPY, IMM, IMMEDIATE),      /* C1 */ CYC_O(CMP, IZX, READ),
    /* C2 */ CYC_U(NOP, IMM, IMMEDIATE),      /* C3 */ CYC_U(DCP, IZX, RMW),
    /* C4 */ CYC_O(CPY, ZP, READ),            /* C5 */ CYC_O(CMP, ZP, READ),
    /* C6 */ CYC_O(DEC, ZP, RMW),             /* C7 */ CYC_U(DCP, ZP, RMW),
    /* C8 */ CYC_O(INY, IMP, IMPLIED),        /* C9 */ CYC_O(CMP, IMM, IMMEDIATE),
    /* CA */ CYC_O(DEX, IMP, IMPLIED),        /* CB */ CYC_U(SBX, IMM, IMMEDIATE),
    /* CC */ CYC_O(CPY, ABS, READ),           /* CD */ CYC_O(CMP, ABS, READ),
    /* CE */ CYC_O(DEC, ABS, RMW),            /* CF */ CYC_U(DCP, ABS, RMW),
    /* D0 */ CYC_O(BNE, REL, BRANCH),         /* D1 */ CYC_O(CMP, IZY, READ),
    /* D2 */ CYC_U(JAM, IMP, JAM),            /* D3 */ CYC_U(DCP, IZY, RMW),
    /* D4 */ CYC_U(NOP, ZPX, READ),           /* D5 */ CYC_O(CMP, ZPX, READ),
    /* D6 */ CYC_O(DEC, ZPX, RMW),            /* D7 */ CYC_U(DCP, ZPX, RMW),
    /* D8 */ CYC_O(CLD, IMP, IMPLIED),        /* D9 */ CYC_O(CMP, ABY, READ),
    /* DA */ CYC_U(NOP, IMP, IMPLIED),        /* DB */ CYC_U(DCP, ABY, RMW),
    /* DC */ CYC_U(NOP, ABX, READ),           /* DD */ CYC_O(CMP, ABX, READ),
    /* DE */ CYC_O(DEC, ABX, RMW),            /* DF */ CYC_U(DCP, ABX, RMW),
    /* E0 */ CYC_O(CPX, IMM, IMMEDIATE),      /* E1 */ CYC_O(SBC, IZX, READ),
    /* E2 */ CYC_U(NOP, IMM, IMMEDIATE),      /* E3 */ CYC_U(ISC, IZX, RMW),
    /* E4 */ CYC_O(CPX, ZP, READ),            /* E5 */ CYC_O(SBC, ZP, READ),
    /* E6 */ CYC_O(INC, ZP, RMW),             /* E7 */ CYC_U(ISC, ZP, RMW),
    /* E8 */ CYC_O(INX, IMP, IMPLIED),        /* E9 */ CYC_O(SBC, IMM, IMMEDIATE),
    /* EA */ CYC_O(NOP, IMP, IMPLIED),        /* EB */ CYC_U(SBC, IMM, IMMEDIATE),
    /* EC */ CYC_O(CPX, ABS, READ),           /* ED */ CYC_O(SBC, ABS, READ),
    /* EE */ CYC_O(INC, ABS, RMW),            /* EF */ CYC_U(ISC, ABS, RMW),
    /* F0 */ CYC_O(BEQ, REL, BRANCH),         /* F1 */ CYC_O(SBC, IZY, READ),
    /* F2 */ CYC_U(JAM, IMP, JAM),            /* F3 */ CYC_U(ISC, IZY, RMW),
    /* F4 */ CYC_U(NOP, ZPX, READ),           /* F5 */ CYC_O(SBC, ZPX, READ),
    /* F6 */ CYC_O(INC, ZPX, RMW),            /* F7 */ CYC_U(ISC, ZPX, RMW),
    /* F8 */ CYC_O(SED, IMP, IMPLIED),        /* F9 */ CYC_O(SBC, ABY, READ),
    /* FA */ CYC_U(NOP, IMP, IMPLIED),        /* FB */ CYC_U(ISC, ABY, RMW),
    /* FC */ CYC_U(NOP, ABX, READ),           /* FD */ CYC_O(SBC, ABX, READ),
    /* FE */ CYC_O(INC, ABX, RMW),            /* FF */ CYC_U(ISC, ABX, RMW),
};
#undef CYC_O
#undef CYC_U
// clang-format on

// Mnemonics, indexed by cyc_op.
inline constexpr const char *cyc_op_names[CYC_OP_COUNT] = {
    "LDA", "LDX", "LDY", "LAX", "LAS", "ORA", "AND", "EOR", "ADC", "SBC", "CMP", "CPX", "CPY",
    "BIT", "NOP", "ANC", "ALR", "ARR", "ANE", "LXA", "SBX", "STA", "STX", "STY", "SAX", "SHA",
    "SHX", "SHY", "TAS", "ASL", "LSR", "ROL", "ROR", "INC", "DEC", "SLO", "RLA", "SRE", "RRA",
    "DCP", "ISC", "CLC", "SEC", "CLI", "SEI", "CLV", "CLD", "SED", "TAX", "TAY", "TXA", "TYA",
    "TSX", "TXS", "INX", "INY", "DEX", "DEY", "BPL", "BMI", "BVC", "BVS", "BCC", "BCS", "BNE",
    "BEQ", "PHA", "PHP", "PLA", "PLP", "JMP", "JSR", "RTS", "RTI", "BRK", "JAM",
};

// How each mode's operand is written in assembly: the text before and after
// the operand, and the operand's width in hex digits (0: none; a branch's
// operand is written as its target address).
struct cyc_mode_syntax {
    const char *before;
    const char *after;
    uint8_t digits;
};
inline constexpr cyc_mode_syntax cyc_mode_syntaxes[CYC_MODE_COUNT] = {
    /* IMP */ {"", "", 0},       /* ACC */ {"A", "", 0},     /* IMM */ {"#$", "", 2},
    /* ZP  */ {"$", "", 2},      /* ZPX */ {"$", ",X", 2},   /* ZPY */ {"$", ",Y", 2},
    /* ABS */ {"$", "", 4},      /* ABX */ {"$", ",X", 4},   /* ABY */ {"$", ",Y", 4},
    /* IZX */ {"($", ",X)", 2},  /* IZY */ {"($", "),Y", 2}, /* REL */ {"$", "", 4},
    /* IND */ {"($", ")", 4},
};
static_assert(cyc_mode_syntaxes[CYC_MODE_COUNT - 1].before != nullptr, "a mode without its syntax");

// =============================================================================
// [5] Lookups and address arithmetic
// =============================================================================

// The modes indexed by Y share the scripts of their X forms: the scripts name
// the index register only as idx.
constexpr uint8_t cyc_script_mode(uint8_t mode) {
    return mode == CYC_MODE_ZPY   ? uint8_t(CYC_MODE_ZPX)
           : mode == CYC_MODE_ABY ? uint8_t(CYC_MODE_ABX)
                                  : mode;
}

// The index in cyc_scripts of a (mode, class) pair's script; -1 when the pair
// has none.
constexpr int cyc_script_index(uint8_t mode, uint8_t cls) {
    mode = cyc_script_mode(mode);
    for (int i = 0; i < cyc_script_count; i++)
        if (cyc_scripts[i].mode == mode && cyc_scripts[i].cls == cls) return i;
    return -1;
}

constexpr const cyc_cycle_script &cyc_op_script(uint8_t opcode) {
    return cyc_scripts[cyc_script_index(cyc_op_table[opcode].mode, cyc_op_table[opcode].cls)];
}

// Every opcode has a script; checked once here so that neither the
// interpreter nor a tool ever meets a missing one.
constexpr bool cyc_op_table_complete() {
    for (int i = 0; i < 256; i++)
        if (cyc_script_index(cyc_op_table[i].mode, cyc_op_table[i].cls) < 0) return false;
    return true;
}
static_assert(cyc_op_table_complete(), "every opcode's (mode, class) has a cycle script");

// The index register of a mode: 'X', 'Y' or 0.
constexpr char cyc_mode_index(uint8_t mode) {
    switch (mode) {
        case CYC_MODE_ZPX:
        case CYC_MODE_ABX:
        case CYC_MODE_IZX:
            return 'X';
        case CYC_MODE_ZPY:
        case CYC_MODE_ABY:
        case CYC_MODE_IZY:
            return 'Y';
        default:
            return 0;
    }
}

// The pointer-free part of the address arithmetic, for both users.
constexpr uint16_t cyc_addr_fix(uint16_t base, uint8_t idx) {
    return uint16_t((base & 0xFF00) | ((base + idx) & 0xFF));
}
constexpr uint16_t cyc_addr_wrap1(uint16_t base) {
    return uint16_t((base & 0xFF00) | ((base + 1) & 0xFF));
}
constexpr uint16_t cyc_branch_target(uint16_t pc, uint8_t offset) {
    return uint16_t(pc + 2 + int8_t(offset));
}
constexpr uint16_t cyc_branch_fix(uint16_t pc, uint8_t offset) {
    return uint16_t(((pc + 2) & 0xFF00) | (cyc_branch_target(pc, offset) & 0xFF));
}
constexpr bool cyc_pages_differ(uint16_t a, uint16_t b) {
    return ((a ^ b) & 0xFF00) != 0;
}
