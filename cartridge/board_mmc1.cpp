// MMC1 (mappers 1 and 155): a five-bit serial port at $8000-$FFFF feeding
// four registers, and the board variants that borrow CHR register bits for
// more PRG ROM (SUROM / SXROM outer 256 KB bank) or PRG RAM banks (SOROM,
// SXROM, SZROM). In 4 KB CHR mode those borrowed bits come from whichever CHR
// register the PPU is using, so the A12 watch rebuilds the banks when A12
// changes and the two registers disagree.
#include <cstdio>

#include "cartridge/cart.h"

namespace {

// MMC1A: `prg` bit 4 chooses a 128 KB half for the fixed banks instead of
// disabling PRG RAM.
bool is_mmc1a() {
    return cyc_cart.mapper == 155 || cyc_cart.header.submapper == 3;
}

void mmc1_update();

void mmc1_reset() {
    cyc_cart_record &c = cyc_cart;
    c.ctrl = 0x0C;
    c.shift = c.shift_count = 0;
    c.chr0 = c.chr1 = c.prg = 0;
    mmc1_update();
}

void mmc1_write(uint16_t address, uint8_t value) {
    cyc_cart_record &c = cyc_cart;
    // The serial port ignores the second of two writes on consecutive cycles
    // (the dummy and the real write of a read-modify-write instruction).
    uint64_t now = cyc_board_cpu_cycles();
    if (now == c.write_cycle + 1) return;
    c.write_cycle = now;

    if (value & 0x80) {
        c.ctrl |= 0x0C;
        c.shift = c.shift_count = 0;
        mmc1_update();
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
    mmc1_update();
}

void mmc1_update() {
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

void mmc1_ppu_watch(uint16_t address) {
    cyc_cart_record &c = cyc_cart;
    const uint8_t level = (address >> 12) & 1;
    if (level == c.a12) return;
    c.a12 = level;
    if ((c.ctrl & 0x10) && ((c.chr0 ^ c.chr1) & 0x1C)) mmc1_update();
}

// Translated code of a 4 KB page may only run while the outer 256 KB bank
// cannot change with the PPU address.
bool mmc1_outer_bank_consistent() {
    const cyc_cart_record &c = cyc_cart;
    if (c.prg_pages > 64 && (c.ctrl & 0x10)) return ((c.chr0 ^ c.chr1) & 0x10) == 0;
    return true;
}

// In 4 KB CHR mode with registers that differ in the bits the board borrows,
// the banks follow A12 dot by dot.
bool mmc1_batch_ready() {
    const cyc_cart_record &c = cyc_cart;
    return !((c.ctrl & 0x10) && ((c.chr0 ^ c.chr1) & 0x1C));
}

// The wiring variants (SNROM, SOROM, SXROM, ...) differ in how PRG, CHR and
// RAM share the board's address lines.
bool mmc1_header_ok(const cyc_cart_header *h) {
    constexpr uint32_t KB = 1024;
    const uint64_t w = (uint64_t)h->prg_ram_size + h->prg_nvram_size;
    const uint64_t k = h->chr_size + (uint64_t)h->chr_ram_size + h->chr_nvram_size;
    const uint32_t prg = h->prg_size;
    if (!cyc_cart_chr_kind_ok(h)) return false;
    if (h->four_screen || prg > 512 * KB || k > 128 * KB || w > 32 * KB) return false;
    if (prg > 256 * KB && k > 8 * KB) return false;
    if (h->nes2 && !(w <= 8 * KB || k <= 8 * KB || (w == 16 * KB && k <= 64 * KB))) return false;
    switch (h->submapper) {
        case 0:
        case 3:
        case 7:
            return true;
        case 1:
            return prg == 512 * KB && k == 8 * KB && w == 8 * KB;
        case 2:
            return prg <= 256 * KB && k == 8 * KB && w == 16 * KB;
        case 4:
            return k == 8 * KB && w == 32 * KB;
        case 5:
            return prg == 32 * KB;
        default:
            return false;
    }
}

uint32_t mmc1_ines1_prg_ram(const cyc_cart_header *) {
    return 32 * 1024;
}

// The serial port's last write cycle and the PRG RAM bank the borrowed CHR
// bits select.
const cyc_cart_field mmc1_fields[] = {
    CYC_CART_FIELD(write_cycle, CYC_FMT_DEC, CYC_FIELD_DUMP | CYC_FIELD_HASH | CYC_FIELD_LIVE),
    CYC_CART_FIELD(wram_off, CYC_FMT_HEX6, CYC_FIELD_DUMP | CYC_FIELD_HASH | CYC_FIELD_LIVE),
};

// The serial port counts up to five bits; any other count could not have
// come from the board.
bool mmc1_state_check(const cyc_cart_record *state, char *why, size_t why_size) {
    if (state->shift_count < 5 && state->shift < 0x20) return true;
    snprintf(why, why_size, "MMC1 shift register");
    return false;
}

}  // namespace

// PRG RAM at $6000-$7FFF that RAM views may compile: a plain SNROM-like MMC1.
bool cyc_board_mmc1_wram_eligible() {
    const cyc_cart_record &c = cyc_cart;
    return c.mapper == 1 && c.header.submapper == 0 && c.wram_present && c.wram_size == 8192 &&
           c.chr_is_ram && c.chr_pages <= 8 && c.prg_pages <= 64;
}

bool cyc_board_mmc1_wram_mapped() {
    const cyc_cart_record &c = cyc_cart;
    if (!cyc_board_mmc1_wram_eligible() || !c.wram_readable || c.wram_off != 0) return false;
    uint8_t chr = (c.ctrl & 0x10) ? (uint8_t)(c.chr0 | c.chr1) : c.chr0;
    return !(c.prg & 0x10) && !(chr & 0x10);
}

// constexpr, so that the variants below may start from it in a constant
// initializer (a const table alone is not usable there in standard C++).
extern constexpr cyc_board_ops cyc_board_mmc1 = {
    .name = "MMC1",
    .ines1_prg_ram = mmc1_ines1_prg_ram,
    .header_ok = mmc1_header_ok,
    .ines1_ram_trusted = 1,
    .reset = mmc1_reset,
    .reg_write = mmc1_write,
    .ppu_watch = mmc1_ppu_watch,
    .outer_bank_consistent = mmc1_outer_bank_consistent,
    .batch_ready = mmc1_batch_ready,
    CYC_BOARD_FIELDS(mmc1_fields),
    .state_check = mmc1_state_check,
    .plain_ppu = 1,
    .batch = 1,
    .extra_lines = 1,
};

// The MMC1A clone (`prg` bit 4 chooses the fixed banks' 128 KB half), which
// the fast paths leave to the full model.
extern constinit const cyc_board_ops cyc_board_mmc1a = [] {
    cyc_board_ops b = cyc_board_mmc1;
    b.name = "MMC1A";
    b.batch_ready = nullptr;
    b.plain_ppu = b.batch = b.extra_lines = 0;
    return b;
}();
