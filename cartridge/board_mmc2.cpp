// MMC2 (mapper 9) and MMC4 (mapper 10): one switchable PRG bank and two
// pairs of 4 KB CHR registers, each pair chosen by a latch that the PPU flips
// by fetching the patterns of tiles $FD and $FE. The latch changes only once
// the fetch that hit the trigger has ended, so the new bank shows from the
// next read on.
#include <cstdio>

#include "cartridge/cart.h"

namespace {

constexpr uint32_t THIRD_LAST = cyc_cart_bank_from_end(3), SECOND_LAST = cyc_cart_bank_from_end(2),
                   LAST = cyc_cart_bank_from_end(1);

void mmc2_update();

void mmc2_reset() {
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
    mmc2_update();
}

void mmc2_update() {
    const cyc_cart_record &c = cyc_cart;
    cyc_cart_set_chr_4k(0, c.reg[c.chr0 & 1]);
    cyc_cart_set_chr_4k(1, c.reg[2 + (c.chr1 & 1)]);
}

void mmc2_write(uint16_t address, uint8_t value) {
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
            mmc2_update();
            break;
        case 0xF:
            c.mirroring = (value & 1) ? 0 : 1;
            break;
        default:  // $8000-$9FFF decode nothing
            break;
    }
}

// The byte comes through the bank table; the address waits for the end of
// the read.
uint8_t mmc2_chr_read(uint16_t address) {
    cyc_cart_record &c = cyc_cart;
    uint8_t byte = cyc_cart_chr_plain(address);
    if (!c.pattern_pending) {
        c.pattern_pending = 1;
        c.pattern_addr = address;
    }
    return byte;
}

void mmc2_read_done(bool under_way) {
    cyc_cart_record &c = cyc_cart;
    if (under_way || !c.pattern_pending) return;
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
    mmc2_update();
}

uint32_t mmc4_ines1_prg_ram(const cyc_cart_header *) {
    return 8 * 1024;
}

const cyc_cart_field mmc2_fields[] = {
    CYC_CART_FIELD(pattern_pending, CYC_FMT_DEC, CYC_FIELD_DUMP | CYC_FIELD_HASH | CYC_FIELD_LIVE),
    CYC_CART_FIELD(pattern_addr, CYC_FMT_HEX4, CYC_FIELD_DUMP | CYC_FIELD_HASH | CYC_FIELD_LIVE),
};

// The two latches are single bits, and a pattern fetch is pending or not.
bool mmc2_state_check(const cyc_cart_record *state, char *why, size_t why_size) {
    if (state->chr0 <= 1 && state->chr1 <= 1 && state->pattern_pending <= 1) return true;
    snprintf(why, why_size, "MMC2 latches");
    return false;
}

}  // namespace

// constexpr: MMC4 starts from it in its constant initializer.
extern constexpr cyc_board_ops cyc_board_mmc2 = {
    .name = "MMC2",
    .reset = mmc2_reset,
    .reg_write = mmc2_write,
    .chr_read = mmc2_chr_read,
    .ppu_read_done = mmc2_read_done,
    CYC_BOARD_FIELDS(mmc2_fields),
    .state_check = mmc2_state_check,
};

extern constinit const cyc_board_ops cyc_board_mmc4 = [] {
    cyc_board_ops b = cyc_board_mmc2;
    b.name = "MMC4";
    b.ines1_prg_ram = mmc4_ines1_prg_ram;
    return b;
}();
