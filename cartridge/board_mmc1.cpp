// MMC1 (mappers 1 and 155): a five-bit serial port at $8000-$FFFF feeding
// four registers, and the board variants that borrow CHR register bits for
// more PRG ROM (SUROM / SXROM outer 256 KB bank) or PRG RAM banks (SOROM,
// SXROM, SZROM). In 4 KB CHR mode those borrowed bits come from whichever CHR
// register the PPU is using, so the A12 watch rebuilds the banks when A12
// changes and the two registers disagree.
#include "cartridge/cart.h"
#include "machine/bus.h"

// MMC1A: `prg` bit 4 chooses a 128 KB half for the fixed banks instead of
// disabling PRG RAM.
static bool is_mmc1a() {
    return cyc_cart.mapper == 155 || cyc_cart.header.submapper == 3;
}

void cyc_board_mmc1_reset() {
    cyc_cart_record &c = cyc_cart;
    c.ctrl = 0x0C;
    c.shift = c.shift_count = 0;
    c.chr0 = c.chr1 = c.prg = 0;
    cyc_board_mmc1_update();
}

void cyc_board_mmc1_write(uint16_t address, uint8_t value) {
    cyc_cart_record &c = cyc_cart;
    // The serial port ignores the second of two writes on consecutive cycles
    // (the dummy and the real write of a read-modify-write instruction).
    uint64_t now = cyc_bus.cycles;
    if (now == c.write_cycle + 1) return;
    c.write_cycle = now;

    if (value & 0x80) {
        c.ctrl |= 0x0C;
        c.shift = c.shift_count = 0;
        cyc_board_mmc1_update();
        return;
    }
    c.shift = (uint8_t)(((value & 1) << 4) | (c.shift >> 1));
    if (++c.shift_count < 5) return;
    uint8_t v = c.shift;
    c.shift = c.shift_count = 0;
    switch ((address >> 13) & 3) {
        case 0:
            c.ctrl = v;
            break;
        case 1:
            c.chr0 = v;
            break;
        case 2:
            c.chr1 = v;
            break;
        default:
            c.prg = v;
            break;
    }
    cyc_board_mmc1_update();
}

void cyc_board_mmc1_update() {
    cyc_cart_record &c = cyc_cart;
    const uint32_t p = c.prg_pages, chr_pages = c.chr_pages, w = c.wram_size;
    const bool chr_4k = c.ctrl & 0x10;

    if (c.header.submapper == 7) {
        c.mirroring = c.header.vertical ? 1 : 0;
    } else {
        static const uint8_t arrangement[4] = {2, 3, 1, 0};
        c.mirroring = arrangement[c.ctrl & 3];
    }

    // The CHR register the PPU is using lends its high bits to the board.
    const uint8_t s = (chr_4k && c.a12) ? c.chr1 : c.chr0;

    const bool mmc1a = is_mmc1a();
    uint32_t first = 0, last = 15;
    if (mmc1a && (c.prg & 0x10)) {
        first = c.prg & 8;
        last = (c.prg & 8) | 7;
    }
    const uint32_t outer = p > 64 ? (s & 0x10) : 0;
    const uint32_t inner = c.prg & 0xF;
    switch ((c.ctrl >> 2) & 3) {
        case 0:
        case 1:
            cyc_cart_set_prg_32k((inner | outer) >> 1);
            break;
        case 2:
            cyc_cart_set_prg_16k(0, outer | first);
            cyc_cart_set_prg_16k(1, inner | outer);
            break;
        default:
            cyc_cart_set_prg_16k(0, inner | outer);
            cyc_cart_set_prg_16k(1, outer | last);
            break;
    }
    if (c.header.submapper == 5) cyc_cart_set_prg_32k(0);

    if (chr_4k) {
        cyc_cart_set_chr_4k(0, c.chr0);
        cyc_cart_set_chr_4k(1, c.chr1);
    } else {
        cyc_cart_set_chr_8k(c.chr0 >> 1);
    }

    uint32_t bank = 0;
    if (chr_pages > 8 && w >= 16384)
        bank = (s >> 4) & 1;  // SZROM
    else if (w == 32768)
        bank = (s >> 2) & 3;  // SXROM
    else if (w == 16384)
        bank = (s >> 3) & 1;  // SOROM
    c.wram_off = bank * 8192;

    bool disabled = !mmc1a && (c.prg & 0x10);
    if (chr_pages <= 8 && p <= 64 && w == 8192 && (s & 0x10)) disabled = true;  // SNROM
    c.wram_readable = c.wram_writable = !disabled;
}

void cyc_board_mmc1_ppu_watch(uint16_t address) {
    cyc_cart_record &c = cyc_cart;
    const uint8_t level = (address >> 12) & 1;
    if (level == c.a12) return;
    c.a12 = level;
    if ((c.ctrl & 0x10) && ((c.chr0 ^ c.chr1) & 0x1C)) cyc_board_mmc1_update();
}
