// The PPU's sprite half: secondary-OAM clear (dots 1..64), evaluation with
// the hardware's overflow search (dots 65..256), the sprite fetches that load
// the eight output units (dots 257..320), the per-dot step of those units,
// and the two corruption effects of switching rendering off in mid-line.
//
// Contents
//   [evaluation]  the evaluation dot, clear step, evaluation step
//   [fetch]       sprite fetches and the unit step
//   [corruption]  OAM row copy (in the evaluation dot) and palette merging
#include "machine/ppu.h"
#include "machine/ppu_eval.h"
#include "machine/ppu_internal.h"

// ---- [evaluation] ------------------------------------------------------

void cyc_ppu_eval_dot() {
    cyc_ppu_state &p = cyc_ppu;
    if ((p.instant_bg || p.instant_spr) && p.oamc_pending) {
        p.oamc_pending = 0;
        // Odd dots of 1..256 address OAM by OAMADDR, and the clear (1..64)
        // writes its $FF to secondary OAM without taking an OAM row at all:
        // rendering that comes back on there leaves the row alone (see
        // write_2001).
        const bool secondary_dot = p.dot == 0 || p.dot > 256 || (p.dot > 64 && (p.dot & 1) == 0);
        if (p.oamc_reenabled == 0 || (p.oamc_reenabled == 2 && secondary_dot)) {
            if (p.oamc_index == 32) p.oamc_index = 0;
            uint8_t r = p.oamc_index;
            for (int i = 0; i < 8; i++) p.oam[8 * r + i] = p.oam[i];
            p.oam2[r] = p.oam2[0];
        }
        p.oamc_reenabled = 0;
    }
    const bool pre = p.scanline == ppu_prerender_line();
    const uint16_t dot = p.dot;
    if (dot <= 64) {
        cyc_ppu_eval_clear(pre);
    } else if (dot <= 256) {
        cyc_ppu_eval_step(pre);
    } else if (dot <= 320) {
        cyc_ppu_sprite_fetch();
    } else {
        if (p.oamc_disabled || p.oamc_disabled_now) ppu_oamc_record();
        p.oam_buffer_in = ppu_rendering() ? p.oam2[p.oam2_addr] : p.oam[p.oam_addr];
        if (dot == 339 && !ppu_rendering())
            for (int i = 0; i < 8; i++) p.spr_x[i] = 0;
    }
}

void cyc_ppu_eval_clear(bool pre) { ppu_eval_clear<false>(pre); }
void cyc_ppu_eval_step(bool pre) { ppu_eval_step<false>(pre); }

// ---- [fetch] -----------------------------------------------------------

void cyc_ppu_sprite_fetch() {
    cyc_ppu_state &p = cyc_ppu;
    const bool evaluating = ppu_evaluating();
    if (!evaluating) {
        p.cur_has_s0 = p.next_has_s0;
        if (p.oamc_disabled) ppu_oamc_record();
        if (p.rd) p.octal_latch = uint8_t(p.vbus);
        p.oam_buffer_in = p.oam[p.oam_addr];
        if (p.ale && !p.rd) p.octal_latch = uint8_t(p.vbus);
        return;
    }
    switch ((p.dot - 1) & 7) {
    case 0: ppu_sprite_fetch_phase<0>(); break;
    case 1: ppu_sprite_fetch_phase<1>(); break;
    case 2: ppu_sprite_fetch_phase<2>(); break;
    case 3: ppu_sprite_fetch_phase<3>(); break;
    case 4: ppu_sprite_fetch_phase<4>(); break;
    case 5: ppu_sprite_fetch_phase<5>(); break;
    case 6: ppu_sprite_fetch_phase<6>(); break;
    default: ppu_sprite_fetch_phase<7>(); break;
    }
}

void cyc_ppu_sprite_shift() {
    cyc_ppu_state &p = cyc_ppu;
    if (!ppu_sprite_units_busy()) return;
    if (!ppu_rendering()) {
        if (p.skipped_dot) return;
        for (int i = 0; i < 8; i++)
            if (p.spr_x[i]) p.spr_x[i]--;
        return;
    }
    for (int i = 0; i < 8; i++) {
        if (p.skipped_dot || p.spr_x[i] == 0) {
            p.spr_lo[i] = uint8_t(p.spr_lo[i] << 1);
            p.spr_hi[i] = uint8_t(p.spr_hi[i] << 1);
        } else {
            p.spr_x[i]--;
        }
    }
}

// ---- [corruption] ------------------------------------------------------

// Switching rendering off (or moving v out of the palette) while the palette
// is being addressed merges palette bytes bitwise. Only alignment 2 shows it.
void cyc_ppu_palette_corrupt(uint8_t k) {
    cyc_ppu_state &p = cyc_ppu;
    if (cyc_bus.align != 2) return;
    uint8_t P[16];
    for (int i = 0; i < 16; i++) P[i] = p.palette[i];
    uint8_t *n = p.palette;
    const int e = p.v & 15;
    const uint8_t D = P[3] & (P[1] | P[2]);
    const uint8_t E = P[7] & (P[5] | P[6]);
    const uint8_t F = P[11] & (P[9] | P[10]);
    const uint8_t G = P[5] & (P[6] | P[7]);
    switch (k & 3) {
    case 0: {
        uint8_t a = P[e & 0xC], b = P[e];
        n[e] = uint8_t((a & b) | (P[0] & (a | b)));
        break;
    }
    case 1: {
        const uint8_t S = P[13];
        switch (e) {
        case 0: n[0] = P[0] | (P[1] & S); n[4] = P[5]; n[8] = P[9]; n[12] = S; break;
        case 2: n[2] = P[3] & (P[2] | S); n[3] = D; n[6] = E; n[10] = F; n[14] = S; n[15] = S; break;
        case 3: n[3] = P[3] & (P[1] | S); n[15] = S; break;
        case 4: n[0] = P[1]; n[4] = P[4] | (P[5] & S); n[8] = P[9]; n[12] = S; break;
        case 6: n[2] = D; n[6] = S & (P[6] | P[7]); n[7] = G; n[10] = F; n[14] = S; n[15] = S; break;
        case 7: n[7] = P[7] & (P[5] | S); n[15] = S; break;
        case 8: n[0] = P[1]; n[4] = P[5]; n[8] = P[8] | (P[9] & S); n[12] = S; break;
        case 10: n[2] = D; n[6] = P[7] & (P[6] | S); n[10] = P[10] & (P[11] | S); n[11] = F; n[14] = S; n[15] = S; break;
        case 11: n[11] = P[11] & (P[9] | S); n[15] = S; break;
        case 12: n[0] = P[1]; n[4] = P[5]; n[8] = P[9]; n[12] = S; break;
        case 14: n[2] = D; n[6] = P[7] & (P[6] | S); n[10] = F; n[14] = S; n[15] = S; break;
        case 15: n[15] = S; break;
        default: break;
        }
        break;
    }
    case 2: {
        const uint8_t S = P[14];
        switch (e) {
        case 0: n[0] = P[0] | (P[2] & S); n[4] = P[6]; n[8] = P[10]; n[12] = S; break;
        case 1:
            n[1] = S | D; n[3] = P[3] & (P[2] | S | 0x3C); n[5] = G; n[9] = P[9] & (P[10] | P[11]);
            n[13] = S; n[15] = S;
            break;
        case 3: n[3] = P[3] & (P[2] | S); n[15] = S; break;
        case 4: n[0] = P[2]; n[4] = P[4] | (P[6] & S); n[8] = P[10]; n[12] = S; break;
        case 5: n[1] = D; n[5] = P[5] & (P[6] | S); n[7] = P[7] & (P[6] | S); n[13] = S; n[15] = S; break;
        case 7: n[7] = P[7] & (P[6] | S); break;
        case 8: n[0] = P[2]; n[4] = P[6]; n[8] = P[8] | (P[10] & S); n[12] = S; break;
        case 9:
            n[1] = D; n[5] = E; n[9] = P[9] & (P[10] | S | 0x01); n[11] = P[11] & (P[10] | S | 0x31);
            n[13] = S; n[15] = S;
            break;
        case 11: n[11] = P[11] & (P[10] | S); n[15] = S; break;
        case 12: n[0] = P[2]; n[4] = P[6]; n[8] = P[10]; n[12] = S; break;
        case 13: n[1] = D; n[5] = E; n[9] = F; n[13] = S; n[15] = S; break;
        case 15: n[15] = S; break;
        default: break;
        }
        break;
    }
    default: {
        const uint8_t S = P[15];
        const uint8_t X = uint8_t(~S | P[1] | P[2] | P[3]);
        const uint8_t Y = uint8_t(~P[12] | P[11] | S);
        switch (e) {
        case 0:
            n[0] = P[3] | (P[0] & S); n[4] = P[4] & P[7];
            n[8] = P[8] & (P[9] | P[10] | P[11] | S | 0x22); n[12] = S;
            break;
        case 1: n[1] = P[3] & (P[1] | S); n[5] = P[7]; n[9] = P[11]; n[13] = S; break;
        case 2:
        case 14: n[2] = P[3]; n[6] = P[7]; n[10] = P[11]; n[14] = S; break;
        case 4:
            n[0] = P[0] & (X | 0x07); n[4] = P[4] & (P[7] | S); n[8] = P[8] & Y; n[12] = P[12] | (P[7] & S);
            break;
        case 5: n[1] = P[3]; n[5] = P[7] & (P[5] | S); n[9] = P[11]; n[13] = S; break;
        case 6: n[2] = P[3]; n[6] = P[7] & (P[6] | S); n[10] = P[11]; n[14] = S; break;
        case 8:
            n[0] = P[0] & (X | 0x23); n[4] = P[7]; n[8] = P[8] & Y; n[12] = P[12] | (P[11] & S);
            break;
        case 9: n[1] = P[3]; n[5] = P[7]; n[9] = P[11] & (P[9] | S); n[13] = S; break;
        case 10: n[2] = P[3]; n[6] = P[7]; n[10] = P[11] & (P[10] | S); n[14] = S; break;
        case 12: n[0] = P[0] & (X | 0x37); n[4] = P[7]; n[8] = P[8] & (P[11] | 0x2F); n[12] = S; break;
        case 13: n[1] = P[3]; n[5] = P[7]; n[9] = P[11]; n[13] = S; break;
        default: break;
        }
        break;
    }
    }
    for (int i = 0; i < 32; i++) p.palette[i] &= 0x3F;
}
