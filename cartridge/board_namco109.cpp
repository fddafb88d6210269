// Namco 109 (mapper 76): the Namco 108's bank port with its four 2 KB CHR
// registers spread over all of pattern space; $C000-$FFFF keep the last
// 16 KB.
#include "cartridge/cart.h"

extern const cyc_board_ops cyc_board_namco109_start;  // cartridge/board_start.cpp

namespace {

void namco109_write(uint16_t address, uint8_t value) {
    cyc_cart_record &c = cyc_cart;
    if (address >= 0xA000) return;
    if (!(address & 1)) {
        c.bank_select = value & 7;
        return;
    }
    c.reg[c.bank_select & 7] = value & 0x3F;
    cyc_cart_set_prg_8k(0, c.reg[6] & 0x0F);
    cyc_cart_set_prg_8k(1, c.reg[7] & 0x0F);
    for (int i = 0; i < 4; i++) cyc_cart_set_chr_2k(i, c.reg[2 + i]);
}

}  // namespace

extern constinit const cyc_board_ops cyc_board_namco109 = {
    .name = "Namco 109",
    .base = &cyc_board_namco109_start,
    .reg_write = namco109_write,
};
