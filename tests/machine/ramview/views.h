// Hand-written RAM views of the fixture's routines (ramview.s), made with
// the bus primitives the translator's functions use. Each returns after a
// store that withdrew it, with the PC on the next instruction.
#pragma once

#include "game/translated/gen_support.h"
#include "machine/ramview.h"

// The rest of an RTS whose opcode was fetched at `operand` - 1.
inline void view_rts(uint16_t operand, uint8_t byte_after) {
    cyc_native_operand_fetch(operand, byte_after, 0);
    cyc_cpu_read(uint16_t(0x0100 | cyc_cpu.s), 0);
    const uint8_t tlo = cyc_cpu_read(uint16_t(0x0100 | uint8_t(cyc_cpu.s + 1)), 0);
    const uint8_t thi = cyc_cpu_read(uint16_t(0x0100 | uint8_t(cyc_cpu.s + 2)), 0);
    cyc_cpu_read(uint16_t(thi << 8 | tlo), 5);
    cyc_cpu.s = uint8_t(cyc_cpu.s + 2);
    cyc_cpu.pc = uint16_t((thi << 8 | tlo) + 1);
    if (cyc_cpu_rts_hook) cyc_cpu_rts_hook();
}

// The rest of LDA zp at `pc`.
inline void view_lda_zp(uint16_t pc, uint8_t zp) {
    cyc_native_operand_fetch(uint16_t(pc + 1), zp, 0);
    uint8_t m = cyc_cpu_read(zp, 5);
    m = gen_ram_read(pc, zp, m);
    cyc_exec_read(CYC_OP_LDA, m);
}

// Routine A at $0300, covering $0300-$030F (the byte after its RTS is
// fetched by it).
inline void view_a_run() {
    if (cyc_cpu.pc != 0x0300) return;
    if (gen_enter(0x0300, 0xE6)) return;
    {
        cyc_native_operand_fetch(0x0301, 0x10, 0);
        const uint8_t old = cyc_cpu_read(0x0010, 0);
        cyc_cpu_write(0x0010, old, 0);
        const uint8_t res = cyc_exec_rmw(CYC_OP_INC, old);
        cyc_cpu_write(0x0010, res, 5);
    }
    if (gen_enter(0x0302, 0xA5)) return;
    view_lda_zp(0x0302, 0x10);
    if (gen_enter(0x0304, 0x4A)) return;
    {
        cyc_native_operand_fetch(0x0305, 0x29, 5);
        cyc_exec_implied(CYC_OP_LSR);
    }
    if (gen_enter(0x0305, 0x29)) return;
    {
        uint8_t m = cyc_native_operand_fetch(0x0306, 0x07, 5);
        cyc_exec_read(CYC_OP_AND, m);
    }
    if (gen_enter(0x0307, 0x8D)) return;
    {
        cyc_native_operand_fetch(0x0308, 0x0B, 0);
        cyc_native_operand_fetch(0x0309, 0x03, 0);
        const uint8_t v = cyc_exec_store(CYC_OP_STA, 0);
        cyc_cpu_write(0x030B, v, 5);
        if (cyc_ramview_exit_flag) {
            cyc_cpu.pc = 0x030A;
            return;
        }
    }
    if (gen_enter(0x030A, 0xA9)) return;
    {
        uint8_t m = cyc_native_operand_fetch(0x030B, 0x00, 5);
        cyc_exec_read(CYC_OP_LDA, m);
    }
    if (gen_enter(0x030C, 0x85)) return;
    {
        cyc_native_operand_fetch(0x030D, 0x11, 0);
        const uint8_t v = cyc_exec_store(CYC_OP_STA, 0);
        cyc_cpu_write(0x0011, v, 5);
    }
    if (gen_enter(0x030E, 0x60)) return;
    view_rts(0x030F, 0xEA);
}

// Routine B at $6000 in PRG RAM, covering $6000-$6008.
inline void view_b_run() {
    if (cyc_cpu.pc != 0x6000) return;
    if (gen_enter(0x6000, 0xA5)) return;
    view_lda_zp(0x6000, 0x12);
    if (gen_enter(0x6002, 0x18)) return;
    {
        cyc_native_operand_fetch(0x6003, 0x69, 5);
        cyc_exec_implied(CYC_OP_CLC);
    }
    if (gen_enter(0x6003, 0x69)) return;
    {
        uint8_t m = cyc_native_operand_fetch(0x6004, 0x03, 5);
        cyc_exec_read(CYC_OP_ADC, m);
    }
    if (gen_enter(0x6005, 0x85)) return;
    {
        cyc_native_operand_fetch(0x6006, 0x12, 0);
        const uint8_t v = cyc_exec_store(CYC_OP_STA, 0);
        cyc_cpu_write(0x0012, v, 5);
    }
    if (gen_enter(0x6007, 0x60)) return;
    view_rts(0x6008, 0xEA);
}

inline void view_never_run() {}

inline const uint16_t view_a_entries[] = {0x0300};
inline const uint16_t view_a_runs[] = {0x0300, 16};
inline const uint8_t view_a_bytes[] = {0xE6, 0x10, 0xA5, 0x10, 0x4A, 0x29, 0x07, 0x8D,
                                       0x0B, 0x03, 0xA9, 0x00, 0x85, 0x11, 0x60, 0xEA};
inline const uint16_t view_b_entries[] = {0x6000};
inline const uint16_t view_b_runs[] = {0x6000, 9};
inline const uint8_t view_b_bytes[] = {0xA5, 0x12, 0x18, 0x69, 0x03, 0x85, 0x12, 0x60, 0xEA};

// Views the index checks refuse: an entry in the RAM mirrors, a run in the
// stack page, a run leaving CPU RAM, an entry in PRG ROM.
inline const uint16_t mirror_entries[] = {0x0B00};
inline const uint16_t stack_entries[] = {0x0180};
inline const uint16_t stack_runs[] = {0x00F0, 0x20};
inline const uint16_t edge_entries[] = {0x07FE};
inline const uint16_t edge_runs[] = {0x07FE, 3};
inline const uint16_t rom_entries[] = {0xC000};
inline const uint8_t filler[32] = {};

inline const cyc_ramview view_a = {view_a_run, view_a_entries, view_a_runs, view_a_bytes, 1, 1, 0xA0A0A0A0, 0x11};
inline const cyc_ramview view_b = {view_b_run, view_b_entries, view_b_runs, view_b_bytes, 1, 1, 0xB0B0B0B0, 0x22};
inline const cyc_ramview view_mirror = {view_never_run, mirror_entries, view_a_runs, view_a_bytes, 1, 1, 1, 1};
inline const cyc_ramview view_stack = {view_never_run, stack_entries, stack_runs, filler, 1, 1, 2, 2};
inline const cyc_ramview view_edge = {view_never_run, edge_entries, edge_runs, filler, 1, 1, 3, 3};
inline const cyc_ramview view_rom = {view_never_run, rom_entries, view_a_runs, view_a_bytes, 1, 1, 4, 4};

inline const cyc_ramview *const fixture_views[] = {&view_a, &view_b, &view_mirror, &view_stack, &view_edge, &view_rom};
