// The instruction interpreter: one opcode fetch, then the cycle script of the
// opcode's row in cpu_ops.h, cycle by cycle through cyc_cpu_read and
// cyc_cpu_write.
//
// Each of the 256 opcodes gets its own handler, instantiated at compile time
// from its constant row and script: the steps unroll into straight-line code
// with every symbolic address, condition and effect resolved, so a step costs
// one table dispatch and the bus calls of its cycles.
#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "cartridge/cart.h"
#include "machine/bus.h"
#include "machine/bus_access.h"
#include "machine/cpu.h"
#include "machine/cpu_exec.h"
#include "machine/cpu_ops.h"
#include "machine/machine.h"
#include "machine/native.h"
#include "machine/trace.h"

namespace {

// What an instruction has learnt so far.
struct insn {
    uint16_t pc;
    uint8_t idx;             // the mode's index register, read once
    uint8_t lo, hi;          // operand bytes
    uint8_t ptr_lo, ptr_hi;  // pointer from zero page
    uint8_t tlo, thi;        // loaded target
    uint8_t operand, old, result;
    uint8_t h;
    bool taken;
};

template <uint8_t MODE>
inline uint16_t base_of(const insn &c) {
    if constexpr (MODE == CYC_MODE_IZX || MODE == CYC_MODE_IZY)
        return uint16_t(c.ptr_hi << 8 | c.ptr_lo);
    else
        return uint16_t(c.hi << 8 | c.lo);
}

template <uint8_t MODE>
inline uint16_t ea_of(const insn &c) {
    if constexpr (MODE == CYC_MODE_ZP)
        return c.lo;
    else if constexpr (MODE == CYC_MODE_ZPX || MODE == CYC_MODE_ZPY)
        return uint8_t(c.lo + c.idx);
    else if constexpr (MODE == CYC_MODE_ABX || MODE == CYC_MODE_ABY || MODE == CYC_MODE_IZY)
        return uint16_t(base_of<MODE>(c) + c.idx);
    else
        return base_of<MODE>(c);
}

template <uint8_t OP, uint8_t MODE, uint8_t AT>
inline uint16_t address_of(const insn &c) {
    const uint8_t s = cyc_cpu.s;
    if constexpr (AT == CYC_AT_PC1)
        return uint16_t(c.pc + 1);
    else if constexpr (AT == CYC_AT_PC2)
        return uint16_t(c.pc + 2);
    else if constexpr (AT == CYC_AT_ZP)
        return c.lo;
    else if constexpr (AT == CYC_AT_ZP_IDX)
        return uint8_t(c.lo + c.idx);
    else if constexpr (AT == CYC_AT_ZP_IDX1)
        return uint8_t(c.lo + c.idx + 1);
    else if constexpr (AT == CYC_AT_ZP1)
        return uint8_t(c.lo + 1);
    else if constexpr (AT == CYC_AT_BASE)
        return base_of<MODE>(c);
    else if constexpr (AT == CYC_AT_BASE_WRAP1)
        return cyc_addr_wrap1(base_of<MODE>(c));
    else if constexpr (AT == CYC_AT_BASE_FIX)
        return cyc_addr_fix(base_of<MODE>(c), c.idx);
    else if constexpr (AT == CYC_AT_EA)
        return ea_of<MODE>(c);
    else if constexpr (AT == CYC_AT_EA_H)
        return cyc_exec_store_h_addr(OP, base_of<MODE>(c), ea_of<MODE>(c));
    else if constexpr (AT == CYC_AT_STACK)
        return uint16_t(0x100 | s);
    else if constexpr (AT == CYC_AT_STACK_M1)
        return uint16_t(0x100 | uint8_t(s - 1));
    else if constexpr (AT == CYC_AT_STACK_P1)
        return uint16_t(0x100 | uint8_t(s + 1));
    else if constexpr (AT == CYC_AT_STACK_P2)
        return uint16_t(0x100 | uint8_t(s + 2));
    else if constexpr (AT == CYC_AT_STACK_P3)
        return uint16_t(0x100 | uint8_t(s + 3));
    else if constexpr (AT == CYC_AT_TARGET)
        return uint16_t(c.thi << 8 | c.tlo);
    else if constexpr (AT == CYC_AT_BRANCH_FIX)
        return cyc_branch_fix(c.pc, c.lo);
    else
        static_assert(AT != AT, "address symbol without a rule");
}

template <uint8_t MODE, uint8_t WHEN>
inline bool happens(const insn &c) {
    if constexpr (WHEN == CYC_WHEN_ALWAYS)
        return true;
    else if constexpr (WHEN == CYC_WHEN_CROSSED)
        return cyc_pages_differ(base_of<MODE>(c), ea_of<MODE>(c));
    else if constexpr (WHEN == CYC_WHEN_NOT_TAKEN)
        return !c.taken;
    else if constexpr (WHEN == CYC_WHEN_TAKEN)
        return c.taken;
    else {
        bool crossed = cyc_pages_differ(uint16_t(c.pc + 2), cyc_branch_target(c.pc, c.lo));
        if constexpr (WHEN == CYC_WHEN_TAKEN_SAME_PAGE)
            return c.taken && !crossed;
        else
            return c.taken && crossed;
    }
}

// The PRG bytes a known fetch takes. The CPU's own tests put their memory
// behind the out-of-line forms.
#ifdef CYC_CPU_TEST_BUS
inline bool prg_answers(uint16_t a) { return cyc_cart_prg_answers(a); }
inline uint8_t prg_byte(uint16_t a) { return cyc_cart_prg_byte(a, 0); }
#else
inline bool prg_answers(uint16_t a) { return cyc_cart_prg_window_answers(a); }
inline uint8_t prg_byte(uint16_t a) { return cyc_cart_prg_window_byte(a, 0); }
#endif

// A fetch of the instruction's own bytes as translated code makes it: the
// byte is known from the ROM mapped there, and batching may take the cycle.
// Where no ROM answers (the instruction runs past $FFFF, or an open-bus
// window), the byte cannot be known and the fetch is an ordinary read.
inline uint8_t known_fetch(uint16_t a, cyc_cycle_flags flags) {
    if (a < 0x8000 || !prg_answers(a)) return cyc_cpu_read(a, flags);
    const uint8_t known = prg_byte(a);
    if (cyc_cpu_fast_take()) {
        cyc_cpu_fast_note_read(a, known, CYC_KIND_READ);
        cyc_cpu_fast_trace(a, known, false, flags);
        return known;
    }
    return cyc_native_operand_fetch_bus(a, known, flags);
}

template <uint8_t OPCODE, int I, bool KNOWN>
inline void run_step(insn &c) {
    constexpr cyc_op_desc d = cyc_op_table[OPCODE];
    constexpr cyc_cycle_step st = cyc_op_script(OPCODE).steps[I];
    if (!happens<d.mode, st.when>(c)) return;

    const uint16_t a = address_of<d.op, d.mode, st.at>(c);
    if constexpr (st.access == CYC_ACCESS_WRITE) {
        uint8_t v;
        if constexpr (st.data == CYC_DATA_OLD)
            v = c.old;
        else if constexpr (st.data == CYC_DATA_NEW)
            v = c.result;
        else if constexpr (st.data == CYC_DATA_STORE)
            v = cyc_exec_store(d.op, c.h);
        else if constexpr (st.data == CYC_DATA_PUSH)
            v = cyc_exec_push(d.op);
        else if constexpr (st.data == CYC_DATA_RET_HI)
            v = uint8_t((c.pc + 2) >> 8);
        else if constexpr (st.data == CYC_DATA_RET_LO)
            v = uint8_t(c.pc + 2);
        else
            static_assert(st.data != st.data, "write source without a rule");
        cyc_cpu_write(a, v, st.flags);
    } else {
        uint8_t v;
        if constexpr (KNOWN && st.access == CYC_ACCESS_FETCH)
            v = known_fetch(a, st.flags);
        else
            v = cyc_cpu_read(a, st.flags);
        if constexpr (st.data == CYC_DATA_LO)
            c.lo = v;
        else if constexpr (st.data == CYC_DATA_HI)
            c.hi = v;
        else if constexpr (st.data == CYC_DATA_PTR_LO)
            c.ptr_lo = v;
        else if constexpr (st.data == CYC_DATA_PTR_HI)
            c.ptr_hi = v;
        else if constexpr (st.data == CYC_DATA_OLD)
            c.old = v;
        else if constexpr (st.data == CYC_DATA_TARGET_LO)
            c.tlo = v;
        else if constexpr (st.data == CYC_DATA_TARGET_HI)
            c.thi = v;
        else if constexpr (st.data == CYC_DATA_P)
            cyc_cpu_set_p(v);
        else if constexpr (st.data == CYC_DATA_OPERAND) {
            if constexpr (d.ram_hook)
                c.operand = (a < 0x2000 && cyc_cpu_read_hook) ? cyc_cpu_ram_read(c.pc, a, v) : v;
            else
                c.operand = v;
        } else
            static_assert(st.data == CYC_DATA_DISCARD, "read destination without a rule");
    }

    if constexpr (st.effect == CYC_EFFECT_OPERATE) {
        if constexpr (d.cls == CYC_CLASS_IMPLIED)
            cyc_exec_implied(d.op);
        else if constexpr (d.cls == CYC_CLASS_IMMEDIATE || d.cls == CYC_CLASS_READ)
            cyc_exec_read(d.op, c.operand);
        else if constexpr (d.cls == CYC_CLASS_RMW)
            c.result = cyc_exec_rmw(d.op, c.old);
        else if constexpr (d.cls == CYC_CLASS_PULL)
            cyc_exec_pull(d.op, c.operand);
        else
            static_assert(d.cls != d.cls, "operate effect in a class without an operation");
    } else if constexpr (st.effect == CYC_EFFECT_SAMPLE_H) {
        c.h = cyc_exec_store_h(base_of<d.mode>(c));
    }
    if constexpr (st.s_delta != 0) cyc_cpu.s = uint8_t(cyc_cpu.s + st.s_delta);
}

template <uint8_t OPCODE, bool KNOWN, size_t... I>
inline void run_steps(insn &c, std::index_sequence<I...>) {
    (run_step<OPCODE, int(I), KNOWN>(c), ...);
}

template <uint8_t OPCODE, bool KNOWN>
void execute(uint16_t pc) {
    constexpr cyc_op_desc d = cyc_op_table[OPCODE];
    constexpr cyc_cycle_script sc = cyc_op_script(OPCODE);
    insn c;
    c.pc = pc;
    if constexpr (cyc_mode_index(d.mode) == 'X')
        c.idx = cyc_cpu.x;
    else if constexpr (cyc_mode_index(d.mode) == 'Y')
        c.idx = cyc_cpu.y;
    if constexpr (d.cls == CYC_CLASS_BRANCH) c.taken = cyc_exec_taken(d.op);

    run_steps<OPCODE, KNOWN>(c, std::make_index_sequence<sc.count>{});

    if constexpr (sc.flow == CYC_FLOW_NEXT)
        cyc_cpu.pc = uint16_t(pc + d.length);
    else if constexpr (sc.flow == CYC_FLOW_BRANCH)
        cyc_cpu.pc = c.taken ? cyc_branch_target(pc, c.lo) : uint16_t(pc + 2);
    else if constexpr (sc.flow == CYC_FLOW_JUMP)
        cyc_cpu.pc = uint16_t(c.hi << 8 | c.lo);
    else if constexpr (sc.flow == CYC_FLOW_JUMP_LOADED)
        cyc_cpu.pc = uint16_t(c.thi << 8 | c.tlo);
    else if constexpr (sc.flow == CYC_FLOW_RETURN) {
        cyc_cpu.pc = uint16_t((c.thi << 8 | c.tlo) + 1);
        if (cyc_cpu_rts_hook) cyc_cpu_rts_hook();
    } else if constexpr (sc.flow == CYC_FLOW_BRK)
        cyc_cpu_interrupt(true);
    else if constexpr (sc.flow == CYC_FLOW_JAM)
        cyc_cpu_jam();
}

typedef void (*handler_fn)(uint16_t pc);

template <bool KNOWN, size_t... I>
constexpr std::array<handler_fn, 256> make_handlers(std::index_sequence<I...>) {
    return {{&execute<uint8_t(I), KNOWN>...}};
}

constexpr std::array<handler_fn, 256> handlers = make_handlers<false>(std::make_index_sequence<256>{});
constexpr std::array<handler_fn, 256> known_handlers =
    make_handlers<true>(std::make_index_sequence<256>{});

}  // namespace

void cyc_cpu_step() {
    const uint16_t pc = cyc_cpu.pc;
    // The opcode fetch goes straight to the bus: it never polls and is
    // never batched.
    cyc_bus_cycle_begin(pc, CYC_KIND_OPCODE);
    if (cyc_trace_enabled)
        cyc_trace_insn(pc, cyc_cpu.a, cyc_cpu.x, cyc_cpu.y, cyc_cpu.s, cyc_cpu_p_reported());
    const uint8_t opcode = cyc_bus_read_cpu(pc);
    cyc_bus_cycle_end(0);
    // An interrupt latched by the last instruction's polls replaces this one;
    // the fetched byte is dropped and pc still addresses it.
    if (cyc_cpu_interrupt_waiting()) {
        cyc_cpu_interrupt(false);
        return;
    }
    handlers[opcode](pc);
}

void cyc_cpu_step_known_fetch() {
    const uint16_t pc = cyc_cpu.pc;
    const uint8_t opcode = prg_byte(pc);
    if (cyc_native_opcode_fetch_inline(pc, opcode)) {
        cyc_cpu_interrupt(false);
        return;
    }
    known_handlers[opcode](pc);
}

namespace {

// ---- Passes of an idle loop ----------------------------------------------
// A pass of a loop (from a backward branch or jump to the next one back to
// the same place) that only read memory and ran within one batching budget,
// and left the registers as it found them, is made again exactly as long as
// the budget lasts: nothing outside the CPU can change what it reads before
// the budget ends, and it changed nothing itself. Its further passes are
// taken from the budget at once, as whole passes; the rest of the budget runs
// instruction by instruction as before.

// What an opcode is to a pass: it ends one where it goes back (a taken
// branch or a jump), spoils it where it writes or leaves the plain classes.
enum : uint8_t { PASS_SPOILS, PASS_READS, PASS_MAY_END };

constexpr uint8_t pass_role(uint8_t opcode) {
    const cyc_op_desc d = cyc_op_table[opcode];
    switch (d.cls) {
    case CYC_CLASS_IMPLIED:
    case CYC_CLASS_IMMEDIATE:
    case CYC_CLASS_READ:
        return PASS_READS;
    case CYC_CLASS_BRANCH:
        return PASS_MAY_END;
    case CYC_CLASS_JMP:
        return d.mode == CYC_MODE_ABS ? PASS_MAY_END : PASS_SPOILS;
    default:
        return PASS_SPOILS;
    }
}

template <size_t... I>
constexpr std::array<uint8_t, 256> make_pass_roles(std::index_sequence<I...>) {
    return {{pass_role(uint8_t(I))...}};
}
constexpr std::array<uint8_t, 256> pass_roles = make_pass_roles(std::make_index_sequence<256>{});

using loop_pass = cyc_cpu_loop_pass;
constexpr size_t PASS_REGS = sizeof(loop_pass::regs);

loop_pass &pass = cyc_machine.cpu_loop_passes.pass;

// The passes the budget still holds after the pass `p` of `length` cycles,
// taken at once; then a new pass begins here.
void take_passes(loop_pass &p, uint32_t length) {
    cyc_cpu_fast_state &f = cyc_cpu_fast;
    // While tracing, the passes taken fold the pass's records again, as
    // many times: only while all of them are kept.
    const bool traced = cyc_trace_enabled != 0;
    if (traced && (cyc_trace_kept.overflow || p.trace_at > cyc_trace_kept.count)) length = 0;
    if (length) {
        uint32_t skipped = f.budget / length * length;
        if (cyc_bus_status_at > p.taken) {
            // A status read of the pass is made again in each pass taken:
            // only as far as its byte is still known, and the last one is
            // made at its place.
            while (skipped && !cyc_bus_fast_status_known(cyc_bus_status_at + skipped)) skipped -= length;
            cyc_bus_status_at += skipped;
        }
        if (traced) cyc_trace_fold_again(p.trace_at, skipped / length, length);
        f.taken += skipped;
        f.budget -= skipped;
        cyc_stats.loop_cycles += skipped;
    }
    p.cycles = cyc_bus.cycles;
    p.taken = f.taken;
    p.ram_changes = f.ram_changes;
    p.trace_at = cyc_trace_kept.count;
    p.reads_only = 1;
    memcpy(p.regs, &cyc_cpu, PASS_REGS);
}

// Whether the pass `p` that ends here ran within the budget and left the
// registers as it found them: its length, or 0.
uint32_t pass_length(const loop_pass &p) {
    const cyc_cpu_fast_state &f = cyc_cpu_fast;
    if (p.reads_only && p.cycles == cyc_bus.cycles && f.taken > p.taken && memcmp(p.regs, &cyc_cpu, PASS_REGS) == 0)
        return f.taken - p.taken;
    return 0;
}

void end_pass() { take_passes(pass, pass_length(pass)); }

// Translated code does not report its instructions one by one: it marks the
// backward branch or jump that closes a loop whose body only reads and
// always takes the same cycles. From one mark at that PC to the next, any
// way other than once through the body takes more cycles (it leaves by the
// branch and comes back through it), so a pass of exactly the body's length
// is one pass of the body.
loop_pass &native_pass = cyc_machine.cpu_loop_passes.native_pass;
uint16_t &native_pass_pc = cyc_machine.cpu_loop_passes.native_pass_pc;

// A pass through calls is checked as it ran rather than by its length: the
// registers, RAM and the mapping (which only a bus cycle changes) as they
// were make the same code run again with the same reads and writes.
loop_pass &call_pass = cyc_machine.cpu_loop_passes.call_pass;
uint16_t &call_pass_pc = cyc_machine.cpu_loop_passes.call_pass_pc;

}  // namespace

void cyc_cpu_loop_pass_forget() {
    pass.reads_only = 0;
    native_pass.reads_only = 0;
    call_pass.reads_only = 0;
}

void cyc_cpu_native_loop_pass(uint16_t pc, uint32_t length) {
    if (!cyc_cpu_fast.enabled || cyc_switch(CYC_SWITCH_NATIVE_LOOP_PASSES_OFF)) return;
    uint32_t ran = native_pass_pc == pc ? pass_length(native_pass) : 0;
    native_pass_pc = pc;
    take_passes(native_pass, ran == length ? ran : 0);
}

void cyc_cpu_native_site_loop_pass(uint16_t pc, uint32_t length) {
    if (cyc_hooks_enabled) {
        native_pass.reads_only = 0;
        return;
    }
    cyc_cpu_native_loop_pass(pc, length);
}

void cyc_cpu_native_call_loop_pass(uint16_t pc) {
    if (!cyc_cpu_fast.enabled || cyc_switch(CYC_SWITCH_NATIVE_LOOP_PASSES_OFF) ||
        cyc_hooks_enabled || cyc_cpu_rts_hook) {
        call_pass.reads_only = 0;
        return;
    }
    const bool same = call_pass_pc == pc && call_pass.ram_changes == cyc_cpu_fast.ram_changes;
    call_pass_pc = pc;
    take_passes(call_pass, same ? pass_length(call_pass) : 0);
}

void cyc_cpu_step_batched(bool pc_in_prg_rom, bool loop_passes) {
    const uint16_t pc = cyc_cpu.pc;
    if (!pc_in_prg_rom) {
        pass.reads_only = 0;
        if (pc < 0x2000 && cyc_cpu_fast_take()) {
            const uint8_t opcode = cyc_cpu_fast.ram[pc & 0x7FF];
            cyc_cpu_fast_note_read(pc, opcode, CYC_KIND_OPCODE);
            cyc_cpu_fast_trace_opcode(pc, opcode);
            handlers[opcode](pc);
            return;
        }
        cyc_cpu_step();
        return;
    }
    const uint8_t opcode = prg_byte(pc);
    if (cyc_native_opcode_fetch_inline(pc, opcode)) {
        pass.reads_only = 0;
        cyc_cpu_interrupt(false);
        return;
    }
    known_handlers[opcode](pc);
    const uint8_t role = pass_roles[opcode];
    if (role == PASS_SPOILS) pass.reads_only = 0;
    else if (role == PASS_MAY_END && cyc_cpu.pc <= pc && loop_passes && cyc_cpu_fast.enabled) end_pass();
}
