// MMC2 (mapper 9) and MMC4 (mapper 10): one switchable PRG bank and two
// pairs of 4 KB CHR registers, each pair chosen by a latch that the PPU flips
// by fetching the patterns of tiles $FD and $FE. The latch changes only once
// the fetch that hit the trigger has ended, so the new bank shows from the
// next read on.
#include "cartridge/cart.h"

static constexpr uint32_t THIRD_LAST = cyc_cart_bank_from_end(3),
                          SECOND_LAST = cyc_cart_bank_from_end(2), LAST = cyc_cart_bank_from_end(1);

void cyc_board_mmc2_reset() {
    cyc_cart_record &c = cyc_cart;
    if (c.mapper == 9) {
        cyc_cart_set_prg_8k(0, 0);
        cyc_cart_set_prg_8k(1, THIRD_LAST);
        cyc_cart_set_prg_8k(2, SECOND_LAST);
        cyc_cart_set_prg_8k(3, LAST);
    } else {
        cyc_cart_set_default_banks();
    }
    c.chr0 = c.chr1 = 1;
    cyc_board_mmc2_update();
}

void cyc_board_mmc2_update() {
    const cyc_cart_record &c = cyc_cart;
    cyc_cart_set_chr_4k(0, c.reg[c.chr0 & 1]);
    cyc_cart_set_chr_4k(1, c.reg[2 + (c.chr1 & 1)]);
}

void cyc_board_mmc2_write(uint16_t address, uint8_t value) {
    cyc_cart_record &c = cyc_cart;
    switch (address >> 12) {
        case 0xA:
            c.prg = value & 0x0F;
            if (c.mapper == 9)
                cyc_cart_set_prg_8k(0, c.prg);
            else
                cyc_cart_set_prg_16k(0, c.prg);
            break;
        case 0xB:
        case 0xC:
        case 0xD:
        case 0xE:
            c.reg[(address >> 12) - 0xB] = value & 0x1F;
            cyc_board_mmc2_update();
            break;
        case 0xF:
            c.mirroring = (value & 1) ? 0 : 1;
            break;
        default:  // $8000-$9FFF decode nothing
            break;
    }
}

void cyc_board_mmc2_pattern_read(uint16_t address) {
    cyc_cart_record &c = cyc_cart;
    if (c.pattern_pending) return;
    c.pattern_pending = 1;
    c.pattern_addr = address;
}

void cyc_board_mmc2_read_done() {
    cyc_cart_record &c = cyc_cart;
    c.pattern_pending = 0;
    const uint16_t a = c.pattern_addr;
    // MMC2 compares the whole address in the lower pattern table (only the
    // first row of the tile's upper plane triggers), MMC4 any of its rows.
    const uint16_t key = ((a & 0x1000) || c.mapper == 10) ? (a & 0x1FF8) : a;
    switch (key) {
        case 0x0FD8:
            c.chr0 = 0;
            break;
        case 0x0FE8:
            c.chr0 = 1;
            break;
        case 0x1FD8:
            c.chr1 = 0;
            break;
        case 0x1FE8:
            c.chr1 = 1;
            break;
        default:
            return;
    }
    cyc_board_mmc2_update();
}
