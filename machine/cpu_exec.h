// What each operation of cpu_ops.h does to the registers, shared by the
// interpreter and the translated code so that both compute the same results.
// Every function takes the operation as its first argument; called with a
// constant, the switch folds away.
//
// The registers are read from and written to cyc_cpu at every use; nothing is
// kept across a bus cycle.
#pragma once

#include <cstdint>

#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/cpu_ops.h"

inline void cyc_exec_zn(uint8_t v) {
    cyc_cpu.z = v == 0;
    cyc_cpu.n = v >> 7;
}

inline void cyc_exec_compare(uint8_t reg, uint8_t m) {
    cyc_cpu.c = reg >= m;
    cyc_exec_zn(uint8_t(reg - m));
}

// IMMEDIATE and READ classes: the operand m, after the RAM-read hook.
inline void cyc_exec_read(uint8_t op, uint8_t m) {
    cyc_cpu_regs &r = cyc_cpu;
    switch (op) {
        case CYC_OP_LDA:
            r.a = m;
            cyc_exec_zn(m);
            break;
        case CYC_OP_LDX:
            r.x = m;
            cyc_exec_zn(m);
            break;
        case CYC_OP_LDY:
            r.y = m;
            cyc_exec_zn(m);
            break;
        case CYC_OP_LAX:
        case CYC_OP_LXA:
            r.a = r.x = m;
            cyc_exec_zn(m);
            break;
        case CYC_OP_LAS:
            r.s &= m;
            r.a = r.x = r.s;
            cyc_exec_zn(r.s);
            break;
        case CYC_OP_ORA:
            r.a |= m;
            cyc_exec_zn(r.a);
            break;
        case CYC_OP_AND:
            r.a &= m;
            cyc_exec_zn(r.a);
            break;
        case CYC_OP_EOR:
            r.a ^= m;
            cyc_exec_zn(r.a);
            break;
        case CYC_OP_ADC:
            cyc_cpu_adc(m);
            break;
        case CYC_OP_SBC:
            cyc_cpu_sbc(m);
            break;
        case CYC_OP_CMP:
            cyc_exec_compare(r.a, m);
            break;
        case CYC_OP_CPX:
            cyc_exec_compare(r.x, m);
            break;
        case CYC_OP_CPY:
            cyc_exec_compare(r.y, m);
            break;
        case CYC_OP_BIT:
            r.z = (r.a & m) == 0;
            r.v = (m >> 6) & 1;
            r.n = m >> 7;
            break;
        case CYC_OP_NOP:
            break;
        case CYC_OP_ANC:
            r.a &= m;
            cyc_exec_zn(r.a);
            r.c = r.n;
            break;
        case CYC_OP_ALR:
            r.a &= m;
            r.c = r.a & 1;
            r.a >>= 1;
            cyc_exec_zn(r.a);
            break;
        case CYC_OP_ARR:
            r.a = uint8_t(((r.a & m) >> 1) | (r.c << 7));
            cyc_exec_zn(r.a);  // N is the old C, now bit 7
            r.c = (r.a >> 6) & 1;
            r.v = ((r.a >> 6) ^ (r.a >> 5)) & 1;
            break;
        case CYC_OP_ANE:
            r.a = r.x & m;
            cyc_exec_zn(r.a);
            break;
        case CYC_OP_SBX: {
            uint8_t t = r.a & r.x;
            r.c = t >= m;
            r.x = uint8_t(t - m);
            cyc_exec_zn(r.x);
            break;
        }
        default:
            break;
    }
}

// The shift and step part of a read-modify-write: new from old, C, Z and N.
inline uint8_t cyc_exec_shift(uint8_t op, uint8_t old) {
    cyc_cpu_regs &r = cyc_cpu;
    uint8_t v;
    switch (op) {
        case CYC_OP_ASL:
        case CYC_OP_SLO:
            v = uint8_t(old << 1);
            r.c = old >> 7;
            break;
        case CYC_OP_ROL:
        case CYC_OP_RLA:
            v = uint8_t(old << 1 | r.c);
            r.c = old >> 7;
            break;
        case CYC_OP_LSR:
        case CYC_OP_SRE:
            v = old >> 1;
            r.c = old & 1;
            break;
        case CYC_OP_ROR:
        case CYC_OP_RRA:
            v = uint8_t(old >> 1 | r.c << 7);
            r.c = old & 1;
            break;
        case CYC_OP_INC:
        case CYC_OP_ISC:
            v = uint8_t(old + 1);
            break;
        case CYC_OP_DEC:
        case CYC_OP_DCP:
            v = uint8_t(old - 1);
            break;
        default:
            v = old;
            break;
    }
    cyc_exec_zn(v);
    return v;
}

// RMW class: returns the byte to write; the combined unofficial forms also
// apply their second operation to A.
inline uint8_t cyc_exec_rmw(uint8_t op, uint8_t old) {
    uint8_t v = cyc_exec_shift(op, old);
    switch (op) {
        case CYC_OP_SLO:
            cyc_exec_read(CYC_OP_ORA, v);
            break;
        case CYC_OP_RLA:
            cyc_exec_read(CYC_OP_AND, v);
            break;
        case CYC_OP_SRE:
            cyc_exec_read(CYC_OP_EOR, v);
            break;
        case CYC_OP_RRA:
            cyc_cpu_adc(v);
            break;
        case CYC_OP_DCP:
            cyc_exec_compare(cyc_cpu.a, v);
            break;
        case CYC_OP_ISC:
            cyc_cpu_sbc(v);
            break;
        default:
            break;
    }
    return v;
}

// STORE and STORE_H classes: the byte written. h is the H of the unstable
// stores (ignored by the others). TAS sets S as it forms its value.
inline uint8_t cyc_exec_store(uint8_t op, uint8_t h) {
    cyc_cpu_regs &r = cyc_cpu;
    switch (op) {
        case CYC_OP_STA:
            return r.a;
        case CYC_OP_STX:
            return r.x;
        case CYC_OP_STY:
            return r.y;
        case CYC_OP_SAX:
            return r.a & r.x;
        case CYC_OP_SHA:
            return r.a & (r.x | 0xF5) & h;
        case CYC_OP_SHX:
            return r.x & h;
        case CYC_OP_SHY:
            return r.y & h;
        case CYC_OP_TAS:
            r.s = r.a & r.x;
            return r.a & (r.x | 0xF5) & h;
        default:
            return 0;
    }
}

// H of the unstable stores: the high byte of base plus one, or $FF when a DMA
// halted the CPU just before the read before the carry.
inline uint8_t cyc_exec_store_h(uint16_t base) {
    return cyc_cpu_fast.dma_halts ? 0xFF : uint8_t((base >> 8) + 1);
}

// The write address of the unstable stores: on a page cross the high byte of
// ea is ANDed with the register being stored beside A (Y for SHY, X otherwise).
inline uint16_t cyc_exec_store_h_addr(uint8_t op, uint16_t base, uint16_t ea) {
    if (!cyc_pages_differ(base, ea)) return ea;
    uint8_t reg = op == CYC_OP_SHY ? cyc_cpu.y : cyc_cpu.x;
    return uint16_t(((ea >> 8) & reg) << 8 | (ea & 0xFF));
}

// IMPLIED class (accumulator forms included).
inline void cyc_exec_implied(uint8_t op) {
    cyc_cpu_regs &r = cyc_cpu;
    switch (op) {
        case CYC_OP_CLC:
            r.c = 0;
            break;
        case CYC_OP_SEC:
            r.c = 1;
            break;
        case CYC_OP_CLI:
            r.i = 0;
            break;
        case CYC_OP_SEI:
            r.i = 1;
            break;
        case CYC_OP_CLV:
            r.v = 0;
            break;
        case CYC_OP_CLD:
            r.d = 0;
            break;
        case CYC_OP_SED:
            r.d = 1;
            break;
        case CYC_OP_TAX:
            r.x = r.a;
            cyc_exec_zn(r.x);
            break;
        case CYC_OP_TAY:
            r.y = r.a;
            cyc_exec_zn(r.y);
            break;
        case CYC_OP_TXA:
            r.a = r.x;
            cyc_exec_zn(r.a);
            break;
        case CYC_OP_TYA:
            r.a = r.y;
            cyc_exec_zn(r.a);
            break;
        case CYC_OP_TSX:
            r.x = r.s;
            cyc_exec_zn(r.x);
            break;
        case CYC_OP_TXS:
            r.s = r.x;
            break;
        case CYC_OP_INX:
            r.x++;
            cyc_exec_zn(r.x);
            break;
        case CYC_OP_INY:
            r.y++;
            cyc_exec_zn(r.y);
            break;
        case CYC_OP_DEX:
            r.x--;
            cyc_exec_zn(r.x);
            break;
        case CYC_OP_DEY:
            r.y--;
            cyc_exec_zn(r.y);
            break;
        case CYC_OP_ASL:
        case CYC_OP_LSR:
        case CYC_OP_ROL:
        case CYC_OP_ROR:
            r.a = cyc_exec_shift(op, r.a);
            break;
        default:
            break;  // NOP
    }
}

// BRANCH class: decided before the branch's first cycle.
inline bool cyc_exec_taken(uint8_t op) {
    const cyc_cpu_regs &r = cyc_cpu;
    switch (op) {
        case CYC_OP_BPL:
            return !r.n;
        case CYC_OP_BMI:
            return r.n;
        case CYC_OP_BVC:
            return !r.v;
        case CYC_OP_BVS:
            return r.v;
        case CYC_OP_BCC:
            return !r.c;
        case CYC_OP_BCS:
            return r.c;
        case CYC_OP_BNE:
            return !r.z;
        case CYC_OP_BEQ:
            return r.z;
        default:
            return false;
    }
}

// PUSH class.
inline uint8_t cyc_exec_push(uint8_t op) {
    return op == CYC_OP_PHA ? cyc_cpu.a : cyc_cpu_p_pushed(true);
}

// PULL class.
inline void cyc_exec_pull(uint8_t op, uint8_t v) {
    if (op == CYC_OP_PLA) {
        cyc_cpu.a = v;
        cyc_exec_zn(v);
    } else {
        cyc_cpu_set_p(v);
    }
}
