// Sunsoft-1 (mapper 184): one register at $6000-$7FFF picks the two 4 KB CHR
// banks; PRG is a fixed 32 KB. The lower bank comes from bits 0-2, the upper
// from bits 4-5 of the upper half of CHR, so the upper slot never shows the
// first 16 KB.
#include "cartridge/cart.h"

extern const cyc_board_ops cyc_board_sunsoft1_start;  // cartridge/board_start.cpp

namespace {

void sunsoft1_write(uint16_t address, uint8_t v) {
    if (address < 0x6000 || address >= 0x8000) return;
    cyc_cart_set_chr_4k(0, v & 7);
    cyc_cart_set_chr_4k(1, ((v >> 4) & 3) + 4);
}

}  // namespace

extern const cyc_board_ops cyc_board_sunsoft1 = {
    .name = "Sunsoft-1",
    .base = &cyc_board_sunsoft1_start,
    .cpu_write = sunsoft1_write,
};
