// Latch and multicart boards: a latch (often one 74-series chip) takes the
// written value, or the address, and selects PRG and CHR banks, sometimes the
// nametable arrangement. No IRQ and no per-cycle work.
//
// Most of them differ only in which addresses they decode and which bits of
// the value go where, so each is a few rows of `latch_rows`; the rows' `then`
// hook does what the data cannot say (the multicarts' outer banks, Oeka
// Kids' CHR halves, the Sunsoft-2's CHR enable).
#include "cartridge/cart.h"

namespace {

// ---- Rows ------------------------------------------------------------------

// Bits of the written value: (v >> shift) & mask, a negative shift moving
// them up; a field is two such pieces ORed.
struct piece {
    int8_t shift = 0;
    uint8_t mask = 0;
};
struct bits {
    piece a, b;
};
constexpr uint8_t take(piece p, uint8_t v) {
    const unsigned moved = p.shift >= 0 ? (unsigned)v >> p.shift : (unsigned)v << -p.shift;
    return (uint8_t)(moved & p.mask);
}
constexpr uint8_t take(bits f, uint8_t v) {
    return (uint8_t)(take(f.a, v) | take(f.b, v));
}
constexpr bits B(int shift, int mask) {
    return {{(int8_t)shift, (uint8_t)mask}, {}};
}
constexpr bits B(int shift, int mask, int shift2, int mask2) {
    return {{(int8_t)shift, (uint8_t)mask}, {(int8_t)shift2, (uint8_t)mask2}};
}

enum : uint8_t { NONE, PRG_32K, PRG_16K_8000, PRG_16K_C000 };
enum : uint8_t { CHR_8K = 1, CHR_4K_0000, CHR_4K_1000, CHR_2K_0000 };
enum : uint8_t { ONE_SCREEN = 1, H_OR_V };  // 2 + bit / the bit (1 vertical)
enum : uint8_t { CONFLICT = 1, CONFLICT_BIT0 };  // the ROM drives the bus too (bit 0 forced high first)

// A bank the value selects; with `rises`, only when one of those bits goes
// from 0 in the previous latch to 1.
struct bank {
    uint8_t kind = NONE;
    bits field = {};
    uint8_t rises = 0;
};

struct latch_row {
    uint16_t mapper;
    uint8_t variant = 0;  // 0: every variant of the board (see variant())
    uint16_t first = 0x8000, last = 0xFFFF;
    uint16_t mask = 0, match = 0;  // and (address & mask) == match
    uint8_t conflict = 0;
    bank prg = {};
    bank chr = {};
    uint8_t mirroring = NONE;
    uint8_t mirror_bit = 0;
    uint8_t cyc_cart_record::*store = nullptr;  // a register the value sets
    bits store_bits = {};
    void (*then)(uint16_t address, uint8_t v) = nullptr;
    bool own_latch = false;  // `then` keeps the latch itself
    bool wram_too = false;   // the write also reaches PRG RAM
};

// ---- What the rows cannot say -------------------------------------------------

void set_chr_enable(uint16_t, uint8_t) {
    cyc_cart_record &c = cyc_cart;
    for (uint8_t &w : c.chr_writable) w = (uint8_t)(c.chr_is_ram && c.ctrl);
}

// NSF cartridge: eight 4 KB windows, each its own register.
void nsf_window(uint16_t address, uint8_t v) {
    cyc_cart_record &c = cyc_cart;
    c.reg[address & 7] = v;
    c.prg_off[address & 7] = (v & (c.prg_pages - 1)) * 4096u;
}

// Caltron 6-in-1: the outer register is the address of a $6000-$67FF write;
// the inner CHR bank is latched at $8000-$FFFF only while `prg` bit 2 is set.
void caltron_banks() {
    cyc_cart_record &c = cyc_cart;
    cyc_cart_set_prg_32k(c.prg);
    cyc_cart_set_chr_8k(c.chr0 * 4u + c.latch);
}
void caltron_outer(uint16_t address, uint8_t) {
    cyc_cart_record &c = cyc_cart;
    c.prg = address & 7;
    c.chr0 = (address >> 3) & 3;
    c.mirroring = (address & 0x20) ? 0 : 1;
    caltron_banks();
}
void caltron_inner(uint16_t, uint8_t v) {
    if (!(cyc_cart.prg & 4)) return;
    cyc_cart.latch = v & 3;
    caltron_banks();
}

// Active Enterprises: the address is the register. `chr1`:`latch` keep it,
// `chr0` the value's CHR bits. Chip 2 of a 1.5 MB image does not exist;
// its chip 3 sits where chip 2 would.
void active_banks() {
    cyc_cart_record &c = cyc_cart;
    const uint16_t a = (uint16_t)(c.chr1 << 8 | c.latch);
    uint32_t chip = (a >> 11) & 3;
    const bool short_image = c.prg_rom_size == 1536u * 1024;
    if (short_image && chip == 2) {
        for (uint32_t &e : c.prg_off) e = CYC_PRG_OPEN_BUS;
    } else {
        if (short_image && chip == 3) chip = 2;
        const uint32_t e = chip * 32 + ((a >> 6) & 0x1F);
        if (a & 0x20) {
            cyc_cart_set_prg_16k(0, e);
            cyc_cart_set_prg_16k(1, e);
        } else {
            cyc_cart_set_prg_32k(e >> 1);
        }
    }
    c.mirroring = (a & 0x2000) ? 0 : 1;
    cyc_cart_set_chr_8k((a & 0xF) * 4u + c.chr0);
}
void active_write(uint16_t address, uint8_t v) {
    cyc_cart_record &c = cyc_cart;
    c.latch = address & 0xFF;
    c.chr1 = (uint8_t)(address >> 8);
    c.chr0 = v & 3;
    active_banks();
}
void active_reset() {
    cyc_cart.chr1 = 0x80;
    active_banks();
}

// Camerica Quattro: an outer 64 KB block (`ctrl`) and an inner bank (`prg`)
// at $8000; $C000 shows the block's last bank.
void quattro_banks(uint16_t, uint8_t) {
    cyc_cart_set_prg_16k(0, cyc_cart.ctrl | cyc_cart.prg);
    cyc_cart_set_prg_16k(1, cyc_cart.ctrl | 3u);
}

// Oeka Kids: $0000-$0FFF follows the nametable the PPU last fetched from
// (`chr0`) within the half `ctrl` picks; $1000-$1FFF is that half's last bank.
void oeka_kids_chr(uint16_t, uint8_t) {
    const cyc_cart_record &c = cyc_cart;
    cyc_cart_set_chr_4k(0, c.chr0 | c.ctrl);
    cyc_cart_set_chr_4k(1, c.ctrl ? 7 : 3);
}

// ---- The rows ----------------------------------------------------------------

constexpr bits ALL = B(0, 0xFF);
constexpr uint16_t LOW_4100 = 0xE100;  // decoded when (address & $E100) = $4100

// clang-format off
constexpr latch_row latch_rows[] = {
    {.mapper = 11, .conflict = CONFLICT, .prg = {PRG_32K, B(0, 3)}, .chr = {CHR_8K, B(4, 0xF)}},
    {.mapper = 13, .conflict = CONFLICT, .chr = {CHR_4K_1000, B(0, 3)}},
    {.mapper = 31, .first = 0x5000, .last = 0x5FFF, .then = nsf_window},
    // BNROM (variant 1) and NINA-001 (variant 2).
    {.mapper = 34, .variant = 1, .conflict = CONFLICT, .prg = {PRG_32K, ALL}},
    {.mapper = 34, .variant = 2, .first = 0x7FFD, .last = 0x7FFD, .prg = {PRG_32K, B(0, 1)}, .wram_too = true},
    {.mapper = 34, .variant = 2, .first = 0x7FFE, .last = 0x7FFE, .chr = {CHR_4K_0000, B(0, 0xF)}, .wram_too = true},
    {.mapper = 34, .variant = 2, .first = 0x7FFF, .last = 0x7FFF, .chr = {CHR_4K_1000, B(0, 0xF)}, .wram_too = true},
    {.mapper = 41, .first = 0x6000, .last = 0x67FF, .then = caltron_outer, .own_latch = true},
    {.mapper = 41, .first = 0x6800, .last = 0x7FFF, .own_latch = true},  // ignored
    {.mapper = 41, .conflict = CONFLICT, .then = caltron_inner, .own_latch = true},
    {.mapper = 70, .conflict = CONFLICT, .prg = {PRG_16K_8000, B(4, 0xF)}, .chr = {CHR_8K, B(0, 0xF)}},
    // Camerica: the mirroring register is at $9000-$9FFF on iNES 1.0 images
    // (variant 1), at $8000-$9FFF with NES 2.0 submapper 1 (variant 2), and
    // absent on other NES 2.0 images (variant 3).
    {.mapper = 71, .first = 0xC000, .prg = {PRG_16K_8000, B(0, 0xF)}},
    {.mapper = 71, .variant = 1, .first = 0x9000, .last = 0x9FFF, .mirroring = ONE_SCREEN, .mirror_bit = 4},
    {.mapper = 71, .variant = 2, .first = 0x8000, .last = 0x9FFF, .mirroring = ONE_SCREEN, .mirror_bit = 4},
    {.mapper = 72, .conflict = CONFLICT, .prg = {PRG_16K_8000, B(0, 0xF), 0x80}, .chr = {CHR_8K, B(0, 0xF), 0x40}},
    {.mapper = 77, .conflict = CONFLICT, .prg = {PRG_32K, B(0, 0xF)}, .chr = {CHR_2K_0000, B(4, 0xF)}},
    // Irem 74HC161 / Jaleco JF-16: submapper 3 (variant 2) switches between
    // horizontal and vertical, the others between the one-screen pages.
    {.mapper = 78, .variant = 1, .conflict = CONFLICT, .prg = {PRG_16K_8000, B(0, 7)}, .chr = {CHR_8K, B(4, 0xF)},
     .mirroring = ONE_SCREEN, .mirror_bit = 3},
    {.mapper = 78, .variant = 2, .conflict = CONFLICT, .prg = {PRG_16K_8000, B(0, 7)}, .chr = {CHR_8K, B(4, 0xF)},
     .mirroring = H_OR_V, .mirror_bit = 3},
    {.mapper = 79, .first = 0x4020, .last = 0x5FFF, .mask = LOW_4100, .match = 0x4100,
     .prg = {PRG_32K, B(3, 1)}, .chr = {CHR_8K, B(0, 7)}},
    {.mapper = 86, .first = 0x6000, .last = 0x6FFF, .prg = {PRG_32K, B(4, 3)}, .chr = {CHR_8K, B(4, 4, 0, 3)}},
    {.mapper = 86, .first = 0x7000, .last = 0x7FFF, .own_latch = true},  // ignored
    {.mapper = 87, .first = 0x6000, .chr = {CHR_8K, B(-1, 2, 1, 1)}},
    {.mapper = 89, .conflict = CONFLICT, .prg = {PRG_16K_8000, B(4, 7)}, .chr = {CHR_8K, B(0, 7, 4, 8)},
     .mirroring = ONE_SCREEN, .mirror_bit = 3},
    {.mapper = 92, .conflict = CONFLICT, .prg = {PRG_16K_C000, B(0, 0xF), 0x80}, .chr = {CHR_8K, B(0, 0xF), 0x40}},
    {.mapper = 93, .conflict = CONFLICT, .prg = {PRG_16K_8000, B(4, 7)}, .store = &cyc_cart_record::ctrl,
     .store_bits = B(0, 1), .then = set_chr_enable},
    {.mapper = 94, .conflict = CONFLICT, .prg = {PRG_16K_8000, B(2, 7)}},
    {.mapper = 96, .conflict = CONFLICT, .prg = {PRG_32K, B(0, 3)}, .store = &cyc_cart_record::ctrl,
     .store_bits = B(0, 4), .then = oeka_kids_chr},
    {.mapper = 97, .last = 0xBFFF, .prg = {PRG_16K_C000, B(0, 0x1F)}, .mirroring = H_OR_V, .mirror_bit = 7},
    {.mapper = 101, .first = 0x6000, .chr = {CHR_8K, ALL}},
    {.mapper = 113, .first = 0x4020, .last = 0x5FFF, .mask = LOW_4100, .match = 0x4100,
     .prg = {PRG_32K, B(3, 7)}, .chr = {CHR_8K, B(3, 8, 0, 7)}, .mirroring = H_OR_V, .mirror_bit = 7},
    {.mapper = 140, .first = 0x6000, .prg = {PRG_32K, B(4, 3)}, .chr = {CHR_8K, B(0, 0xF)}},
    {.mapper = 144, .conflict = CONFLICT_BIT0, .prg = {PRG_32K, B(0, 3)}, .chr = {CHR_8K, B(4, 0xF)}},
    {.mapper = 146, .first = 0x4020, .last = 0x5FFF, .mask = LOW_4100, .match = 0x4100,
     .prg = {PRG_32K, B(3, 1)}, .chr = {CHR_8K, B(0, 7)}},
    {.mapper = 148, .conflict = CONFLICT, .prg = {PRG_32K, B(3, 1)}, .chr = {CHR_8K, B(0, 7)}},
    {.mapper = 152, .conflict = CONFLICT, .prg = {PRG_16K_8000, B(4, 7)}, .chr = {CHR_8K, B(0, 0xF)},
     .mirroring = ONE_SCREEN, .mirror_bit = 7},
    {.mapper = 180, .conflict = CONFLICT, .prg = {PRG_16K_C000, B(0, 7)}},
    {.mapper = 228, .then = active_write, .own_latch = true},
    // Camerica Quattro: the outer block's bits by submapper (variant 2 is
    // submapper 1, the Aladdin Deck Enhancer).
    {.mapper = 232, .variant = 1, .last = 0xBFFF, .store = &cyc_cart_record::ctrl, .store_bits = B(1, 0xC),
     .then = quattro_banks},
    {.mapper = 232, .variant = 2, .last = 0xBFFF, .store = &cyc_cart_record::ctrl, .store_bits = B(2, 4, 0, 8),
     .then = quattro_banks},
    {.mapper = 232, .first = 0xC000, .store = &cyc_cart_record::prg, .store_bits = B(0, 3), .then = quattro_banks},
};
// clang-format on

// Which of a board's row sets the image names.
uint8_t variant(const cyc_cart_record &c) {
    const cyc_cart_header &h = c.header;
    switch (c.mapper) {
        case 34: {
            // NINA-001 has CHR ROM banks where BNROM has 8 KB of CHR.
            const bool nina = h.prg_size == 0 ? c.chr_pages > 8
                                              : h.submapper == 1 || (h.submapper == 0 && h.chr_size > 8192);
            return nina ? 2 : 1;
        }
        case 71:
            return !h.nes2 ? 1 : h.submapper == 1 ? 2 : 3;
        case 78:
            return h.submapper == 3 ? 2 : 1;
        case 232:
            return h.submapper == 1 ? 2 : 1;
        default:
            return 0;
    }
}

void set_prg(uint8_t kind, uint32_t b) {
    if (kind == PRG_32K) cyc_cart_set_prg_32k(b);
    if (kind == PRG_16K_8000) cyc_cart_set_prg_16k(0, b);
    if (kind == PRG_16K_C000) cyc_cart_set_prg_16k(1, b);
}
void set_chr(uint8_t kind, uint32_t b) {
    if (kind == CHR_8K) cyc_cart_set_chr_8k(b);
    if (kind == CHR_4K_0000) cyc_cart_set_chr_4k(0, b);
    if (kind == CHR_4K_1000) cyc_cart_set_chr_4k(1, b);
    if (kind == CHR_2K_0000) cyc_cart_set_chr_2k(0, b);
}
bool rises(const bank &k, uint8_t v) {
    return !k.rises || ((v & k.rises) && !(cyc_cart.latch & k.rises));
}

void apply(const latch_row &r, uint16_t address, uint8_t v) {
    cyc_cart_record &c = cyc_cart;
    if (r.conflict == CONFLICT_BIT0) v |= 1;
    if (r.conflict) v = cyc_cart_bus_conflict(address, v);
    if (r.wram_too) cyc_cart_wram_write(address, v);
    if (r.store) c.*r.store = take(r.store_bits, v);
    if (rises(r.prg, v)) set_prg(r.prg.kind, take(r.prg.field, v));
    if (rises(r.chr, v)) set_chr(r.chr.kind, take(r.chr.field, v));
    const uint8_t bit = (v >> r.mirror_bit) & 1;
    if (r.mirroring == ONE_SCREEN) c.mirroring = (uint8_t)(2 + bit);
    if (r.mirroring == H_OR_V) c.mirroring = bit;
    if (r.then) r.then(address, v);
    if (!r.own_latch) c.latch = v;
}

bool decodes(const latch_row &r, uint8_t var, uint16_t address) {
    return (r.variant == 0 || r.variant == var) && address >= r.first && address <= r.last &&
           (address & r.mask) == r.match;
}

// Every write of $4020-$FFFF: the board's rows that decode the address; a
// write below $8000 that none decodes goes to PRG RAM.
void latch_write(uint16_t address, uint8_t v) {
    const uint16_t mapper = cyc_cart.mapper;
    const uint8_t var = variant(cyc_cart);
    for (const latch_row &r : latch_rows) {
        if (r.mapper != mapper || !decodes(r, var, address)) continue;
        apply(r, address, v);
        return;
    }
    if (address < 0x8000) cyc_cart_wram_write(address, v);
}

// ---- Start states beyond the start tables' ---------------------------------------

// Slots 0-1 show the 2 KB ROM bank; slots 2-7 six 1 KB pages of the board's
// CHR RAM, the only writable ones.
void lrog017_reset() {
    cyc_cart_record &c = cyc_cart;
    cyc_cart_set_prg_32k(0);
    cyc_cart_set_chr_2k(0, 0);
    for (int i = 2; i < 8; i++) {
        c.chr_off[i] = c.chr_ram_offset + (uint32_t)(i - 2) * 1024;
        c.chr_writable[i] = c.chr_ram_size != 0;
    }
    c.chr_writable[0] = c.chr_writable[1] = 0;
}

void oeka_kids_reset() {
    cyc_cart_set_prg_32k(0);
    oeka_kids_chr(0, 0);
}

// The PPU address entering $2000-$2FFF from outside it picks the nametable
// whose CHR page $0000-$0FFF shows.
void oeka_kids_watch(uint16_t address) {
    cyc_cart_record &c = cyc_cart;
    const bool was_in = (c.pattern_addr & 0x3000) == 0x2000;
    c.pattern_addr = address;
    if ((address & 0x3000) != 0x2000 || was_in) return;
    c.chr0 = (address >> 8) & 3;
    oeka_kids_chr(0, 0);
}

}  // namespace

// The start tables of cartridge/board_start.cpp give the image rules and
// power-on banks; these add the registers.
extern const cyc_board_ops cyc_board_latch_32k_start, cyc_board_latch_16k_start,
    cyc_board_camerica_start, cyc_board_bnrom_start, cyc_board_cprom_start, cyc_board_caltron_start,
    cyc_board_irem_74161_start, cyc_board_sunsoft2_r_start, cyc_board_tam_s1_start,
    cyc_board_lrog017_start, cyc_board_oeka_kids_start, cyc_board_one_screen_start,
    cyc_board_crazy_climber_start, cyc_board_quattro_start, cyc_board_nsf_start;

#define LATCH_BOARD(table, start) \
    extern const cyc_board_ops table = {.base = &start, .cpu_write = latch_write}

LATCH_BOARD(cyc_board_latch_32k, cyc_board_latch_32k_start);
LATCH_BOARD(cyc_board_latch_16k, cyc_board_latch_16k_start);
LATCH_BOARD(cyc_board_camerica, cyc_board_camerica_start);
LATCH_BOARD(cyc_board_bnrom, cyc_board_bnrom_start);
LATCH_BOARD(cyc_board_cprom, cyc_board_cprom_start);
LATCH_BOARD(cyc_board_caltron, cyc_board_caltron_start);
LATCH_BOARD(cyc_board_irem_74161, cyc_board_irem_74161_start);
LATCH_BOARD(cyc_board_sunsoft2_r, cyc_board_sunsoft2_r_start);
LATCH_BOARD(cyc_board_tam_s1, cyc_board_tam_s1_start);
LATCH_BOARD(cyc_board_one_screen, cyc_board_one_screen_start);
LATCH_BOARD(cyc_board_crazy_climber, cyc_board_crazy_climber_start);
LATCH_BOARD(cyc_board_nsf, cyc_board_nsf_start);
LATCH_BOARD(cyc_board_quattro, cyc_board_quattro_start);

extern const cyc_board_ops cyc_board_lrog017 = {
    .base = &cyc_board_lrog017_start,
    .reset = lrog017_reset,
    .cpu_write = latch_write,
};
extern const cyc_board_ops cyc_board_active = {
    .name = "Active Enterprises",
    .base = &cyc_board_latch_32k_start,
    .reset = active_reset,
    .cpu_write = latch_write,
};
extern const cyc_board_ops cyc_board_oeka_kids = {
    .base = &cyc_board_oeka_kids_start,
    .reset = oeka_kids_reset,
    .cpu_write = latch_write,
    .ppu_watch = oeka_kids_watch,
};
