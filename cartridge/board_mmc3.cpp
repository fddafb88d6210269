// MMC3 (mapper 4) and the boards that share its bank logic: TxSROM (118,
// nametables from CHR register bit 7), TQROM (119, CHR RAM in any slot), and
// the Namco 108 / 118 boards (88, 95, 154, 206: the bank port alone).
//
// The scanline counter is clocked by rising edges of PPU A12. A rise that
// comes fewer than three CPU cycles after A12 last fell is filtered out, so
// the short lows between sprite pattern fetches do not count; the rise still
// sets the level, so the next one is not an edge either.
//
// Contents
//   [banks]      register port and bank rebuild
//   [nametables] CIRAM steering of mappers 95 and 118
//   [counter]    A12 watch and the IRQ counter
#include <cstdio>

#include "cartridge/cart.h"
#include "platform/plat.h"

namespace {

bool is_namco_108() {
    int m = cyc_cart.mapper;
    return m == 88 || m == 95 || m == 154 || m == 206;
}

// ---- [banks] ----------------------------------------------------------------

constexpr uint32_t SECOND_LAST = cyc_cart_bank_from_end(2), LAST = cyc_cart_bank_from_end(1);

// The board reset has cleared the register block: R0-R6, bank select, the
// IRQ registers and the A12 state start at 0.
void mmc3_update();

void mmc3_reset() {
    cyc_cart_record &c = cyc_cart;
    c.reg[7] = 1;
    if (!is_namco_108()) {
        c.wram_readable = c.wram_writable = 1;
        c.mirroring = 1;
    }
    mmc3_update();
    if (c.mapper == 154) c.mirroring = 2;
}

// TQROM: a CHR value with bit 6 set maps a 1 KB page of the board's CHR RAM.
void map_tqrom_slot(int slot, uint8_t v) {
    cyc_cart_record &c = cyc_cart;
    const uint32_t ram_pages = c.chr_ram_size / 1024;
    if ((v & 0x40) && ram_pages != 0) {
        c.chr_off[slot] = c.chr_ram_offset + ((v & 7) % ram_pages) * 1024;
        c.chr_writable[slot] = 1;
        return;
    }
    // The CHR ROM alone, whatever extra RAM follows it.
    const uint32_t rom_pages = c.chr_ram_offset ? c.chr_ram_offset / 1024 : c.chr_pages;
    c.chr_off[slot] = ((v & 0x3F) & (rom_pages - 1)) * 1024;
    c.chr_writable[slot] = 0;
}

void mmc3_update() {
    cyc_cart_record &c = cyc_cart;
    const uint8_t *r = c.reg;

    if (c.bank_select & 0x40) {
        cyc_cart_set_prg_8k(0, SECOND_LAST);
        cyc_cart_set_prg_8k(2, r[6]);
    } else {
        cyc_cart_set_prg_8k(0, r[6]);
        cyc_cart_set_prg_8k(2, SECOND_LAST);
    }
    cyc_cart_set_prg_8k(1, r[7]);
    cyc_cart_set_prg_8k(3, LAST);
    if (c.mapper == 206 && c.header.submapper == 1) cyc_cart_set_prg_32k(0);

    // Two 2 KB banks in one half of the pattern space, four 1 KB banks in
    // the other; bank_select bit 7 swaps the halves.
    const int k = (c.bank_select & 0x80) ? 4 : 0;
    uint8_t slot_value[8];
    slot_value[k + 0] = r[0] & 0xFE;
    slot_value[k + 1] = r[0] | 1;
    slot_value[k + 2] = r[1] & 0xFE;
    slot_value[k + 3] = r[1] | 1;
    for (int i = 0; i < 4; i++) slot_value[(k ^ 4) + i] = r[2 + i];

    const bool a12_to_a16 = c.mapper == 88 || c.mapper == 154;
    for (int slot = 0; slot < 8; slot++) {
        uint8_t v = slot_value[slot];
        // These boards wire PPU A12 to CHR A16: the upper pattern table
        // always reads the upper 64 KB.
        if (a12_to_a16) v = (uint8_t)((v & ~0x40) | (slot > 3 ? 0x40 : 0));
        if (c.mapper == 119) {
            map_tqrom_slot(slot, v);
        } else {
            c.chr_off[slot] = (v & (c.chr_pages - 1)) * 1024;
            c.chr_writable[slot] = c.chr_is_ram;
        }
    }
}

// The Namco 108 family decodes only $8000-$9FFF and has no mode bits.
void namco_108_write(uint16_t address, uint8_t value) {
    cyc_cart_record &c = cyc_cart;
    if (c.mapper == 154) c.mirroring = (uint8_t)(((value >> 6) & 1) | 2);
    if (address >= 0xA000) return;
    if ((address & 1) == 0) {
        c.bank_select = value & 7;
    } else {
        const int i = c.bank_select & 7;
        c.reg[i] = value & (i < 6 ? 0x3F : 0x0F);
    }
    mmc3_update();
}

void mmc3_write(uint16_t address, uint8_t value) {
    cyc_cart_record &c = cyc_cart;
    switch (address & 0xE001) {
        case 0x8000:
            c.bank_select = value;
            mmc3_update();
            break;
        case 0x8001:
            c.reg[c.bank_select & 7] = value;
            mmc3_update();
            break;
        case 0xA000:
            c.mirror_reg = value;
            if (c.mapper != 118) c.mirroring = (value & 1) ? 0 : 1;
            break;
        case 0xA001:
            c.ram_protect = value;
            c.wram_readable = (value >> 7) & 1;
            c.wram_writable = (value & 0x80) && !(value & 0x40);
            break;
        case 0xC000:
            c.irq_latch = value;
            break;
        case 0xC001:
            // The next clock loads the latch.
            c.irq_counter = 0;
            c.irq_reload = 1;
            break;
        case 0xE000:
            c.irq_enable = 0;
            c.irq_out = 0;
            break;
        default:  // $E001
            c.irq_enable = 1;
            break;
    }
}

// ---- [nametables] -----------------------------------------------------------

uint16_t mmc3_nametable_select(uint16_t address) {
    const cyc_cart_record &c = cyc_cart;
    const int quarter = (address >> 10) & 3;
    if (c.mapper == 95) return (c.reg[quarter >> 1] & 0x20) ? 0x400 : 0;
    // TxSROM: CHR A17 of the pattern slot with the quarter's number drives
    // CIRAM A10.
    const int slot = (c.bank_select & 0x80) ? (quarter ^ 4) : quarter;
    const uint8_t v = slot < 4 ? c.reg[slot >> 1] : c.reg[slot - 2];
    return (v & 0x80) ? 0x400 : 0;
}

// ---- [counter] --------------------------------------------------------------

void trace_clock(uint16_t address) {
    static int enabled = -1;  // looked up on the first clock
    if (enabled < 0) enabled = plat_env("CYC_MMC3_TRACE") != nullptr;
    if (!enabled) return;
    uint32_t scanline, dot, cycle;
    cyc_board_services.ppu_position(&scanline, &dot, &cycle);
    fprintf(stderr, "MMC3 clk tc=%u sl=%u dot=%u ctr=%02X out=%u vbus=%04X\n", cycle, scanline, dot,
            cyc_cart.irq_counter, cyc_cart.irq_out, address);
}

void mmc3_ppu_watch(uint16_t address) {
    cyc_cart_record &c = cyc_cart;
    if (!cyc_board_a12_rise(address)) return;
    if (cyc_board_mmc3_counter_clock() && c.irq_enable) c.irq_out = 1;
    trace_clock(address);
}

}  // namespace

bool cyc_board_a12_rise(uint16_t address) {
    cyc_cart_record &c = cyc_cart;
    if (!(address & 0x1000)) {
        if (c.a12) {
            c.a12_fall_cycle = cyc_board_cpu_cycles();
            c.a12 = 0;
        }
        return false;
    }
    if (c.a12) return false;
    c.a12 = 1;
    return cyc_board_cpu_cycles() - c.a12_fall_cycle >= 3;
}

bool cyc_board_mmc3_counter_clock() {
    cyc_cart_record &c = cyc_cart;
    if (c.irq_counter == 0 || c.irq_reload)
        c.irq_counter = c.irq_latch;
    else
        c.irq_counter--;
    c.irq_reload = 0;
    return c.irq_counter == 0;
}

namespace {

// ---- [tables] ---------------------------------------------------------------

// A raised IRQ output keeps the CPU's IRQ line busy.
bool mmc3_batch_ready() {
    return !cyc_cart.irq_out;
}

uint32_t ram_8k(const cyc_cart_header *) {
    return 8 * 1024;
}
uint32_t ram_8k_with_battery(const cyc_cart_header *h) {
    return h->battery ? 8 * 1024 : 0;
}

bool txsrom_header_ok(const cyc_cart_header *h) {
    return cyc_cart_chr_kind_ok(h) && h->submapper == 0 && !h->four_screen;
}

// TQROM carries 8 KB of CHR RAM beside its CHR ROM.
bool tqrom_header_ok(const cyc_cart_header *h) {
    return h->submapper == 0 && !h->four_screen && h->chr_size >= 1 && h->chr_size <= 64 * 1024 &&
           h->chr_ram_size == 8 * 1024 && !h->chr_nvram_size;
}
void tqrom_fix_up(cyc_cart_header *h) {
    h->chr_ram_size = 8 * 1024;
}

bool dxrom_header_ok(const cyc_cart_header *h) {
    return cyc_cart_chr_kind_ok(h) && h->submapper < 2;
}

// When A12 last fell: the filter of the next rise.
const cyc_cart_field mmc3_fields[] = {
    CYC_CART_FIELD(a12_fall_cycle, CYC_FMT_DEC, CYC_FIELD_DUMP | CYC_FIELD_HASH | CYC_FIELD_LIVE),
};

}  // namespace

// constexpr: the variants below start from it in their constant initializers.
extern constexpr cyc_board_ops cyc_board_mmc3 = {
    .name = "MMC3",
    .ines1_prg_ram = ram_8k,
    .ines1_ram_trusted = 1,
    .reset = mmc3_reset,
    .reg_write = mmc3_write,
    .ppu_watch = mmc3_ppu_watch,
    .batch_ready = mmc3_batch_ready,
    CYC_BOARD_FIELDS(mmc3_fields),
    .plain_ppu = 1,
    .batch = 1,
    .a12_counter = 1,
    .extra_lines = 1,
};

namespace {

// An MMC3 board the fast paths leave to the full model.
constexpr cyc_board_ops mmc3_variant(const char *name) {
    cyc_board_ops b = cyc_board_mmc3;
    b.name = name;
    b.ines1_prg_ram = nullptr;
    b.ines1_ram_trusted = 0;
    b.batch_ready = nullptr;
    b.plain_ppu = b.batch = b.extra_lines = 0;
    return b;
}

// The Namco 108 family: the bank port alone.
constexpr cyc_board_ops namco108_variant(const char *name) {
    return {.name = name, .reset = mmc3_reset, .reg_write = namco_108_write};
}

}  // namespace

// Nametables from CHR register bit 7.
extern constinit const cyc_board_ops cyc_board_txsrom = [] {
    cyc_board_ops b = mmc3_variant("TxSROM");
    b.ines1_prg_ram = ram_8k;
    b.header_ok = txsrom_header_ok;
    b.nametable_select = mmc3_nametable_select;
    return b;
}();

extern constinit const cyc_board_ops cyc_board_tqrom = [] {
    cyc_board_ops b = mmc3_variant("TQROM");
    b.ines1_fix_up = tqrom_fix_up;
    b.header_ok = tqrom_header_ok;
    return b;
}();

extern constinit const cyc_board_ops cyc_board_namco108 = namco108_variant("Namco 108");

extern constinit const cyc_board_ops cyc_board_namco118_ciram = [] {
    cyc_board_ops b = namco108_variant("Namco 118 (CIRAM A10 from CHR)");
    b.nametable_select = mmc3_nametable_select;
    return b;
}();

extern constinit const cyc_board_ops cyc_board_dxrom = [] {
    cyc_board_ops b = namco108_variant("DxROM");
    b.ines1_prg_ram = ram_8k_with_battery;
    b.header_ok = dxrom_header_ok;
    return b;
}();
