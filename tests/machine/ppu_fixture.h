// Driving the PPU directly, half-dot by half-dot, without the CPU.
#pragma once

#include <cstring>

#include "cartridge/cart.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/ppu.h"

// An NROM board with 8 KB of CHR RAM (at ppu_test_chr) and the given
// mirroring.
inline uint8_t *ppu_test_chr;

inline void ppu_test_power(uint8_t align = 0, uint8_t region = 0, uint8_t mirroring = 1) {
    cyc_cart_header h{};
    h.prg_size = 16384;
    h.chr_ram_size = 8192;
    cyc_cart_load(&h, nullptr, nullptr);
    ppu_test_chr = cyc_cart_medium.chr;
    cyc_cart.mirroring = mirroring;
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
