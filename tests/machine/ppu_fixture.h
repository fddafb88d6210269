// Driving the PPU directly, half-dot by half-dot, without the CPU.
#pragma once

#include <cstring>

#include "cartridge/cart.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/ppu.h"

// An NROM-like board with 8 KB of CHR RAM and the given mirroring.
inline uint8_t ppu_test_chr[8192];

inline void ppu_test_power(uint8_t align = 0, uint8_t region = 0, uint8_t mirroring = 1) {
    memset(&cyc_cart, 0, sizeof cyc_cart);
    memset(ppu_test_chr, 0, sizeof ppu_test_chr);
    cyc_cart.chr = ppu_test_chr;
    cyc_cart.chr_size = sizeof ppu_test_chr;
    cyc_cart.chr_pages = 8;
    cyc_cart.chr_is_ram = 1;
    for (int i = 0; i < 8; i++) {
        cyc_cart.chr_off[i] = uint32_t(i) * 1024;
        cyc_cart.chr_writable[i] = 1;
    }
    cyc_cart.mirroring = mirroring;
    cyc_cart_bind();
    cyc_region = region;
    cyc_bus.align = align;
    cyc_bus.data_bus = 0;
    cyc_extra_lines = {};
    cyc_capture_scanline = -1;
    cyc_stop_flag = 0;
    cyc_frame_done = 0;
    cyc_capture_hit = 0;
    cyc_ppu_reset();
}

inline void ppu_test_dot() {
    cyc_ppu_half_dot_a();
    cyc_ppu_half_dot_b();
}

inline void ppu_test_dots(int n) {
    for (int i = 0; i < n; i++) ppu_test_dot();
}

// Runs whole dots until the PPU has completed dot (scanline, dot).
inline void ppu_test_run_to(int scanline, int dot) {
    for (long guard = 0; guard < 400000; guard++) {
        if (cyc_ppu.scanline == scanline && cyc_ppu.dot == dot) return;
        ppu_test_dot();
    }
}
