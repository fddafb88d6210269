// Discrete latch boards: a latch takes the written value and selects PRG and
// CHR banks, sometimes the nametable arrangement. No IRQ, no per-cycle work;
// their start states are part of the board reset.
#include "cartridge/cart.h"

void cyc_board_discrete_write(uint16_t, uint8_t v) {
    cyc_cart_record &c = cyc_cart;
    switch (c.mapper) {
    case 2:  // UxROM
        c.latch = v;
        cyc_cart_set_prg_16k(0, v);
        break;
    case 3:  // CNROM
        c.latch = v;
        cyc_cart_set_chr_8k(v);
        break;
    case 7:  // AxROM: bit 4 picks the one-screen page
        c.latch = v;
        cyc_cart_set_prg_32k(v & 7);
        c.mirroring = (uint8_t)(2 + ((v >> 4) & 1));
        break;
    case 66:  // GxROM
        c.latch = v;
        cyc_cart_set_prg_32k((v >> 4) & 3);
        cyc_cart_set_chr_8k(v & 3);
        break;
    default:  // NROM and boards without registers at $8000-$FFFF
        break;
    }
}
