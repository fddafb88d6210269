// Discrete latch boards: a latch takes the written value and selects PRG and
// CHR banks, sometimes the nametable arrangement. No IRQ, no per-cycle work.
// NROM (0), UxROM (2), CNROM (3), AxROM (7), GxROM (66), and CNROM with copy
// protection (185).
#include "cartridge/cart.h"

namespace {

// Submapper 2 of UxROM, CNROM and AxROM: the ROM drives the data bus too.
uint8_t latched(uint16_t address, uint8_t v) {
    return cyc_cart.header.submapper == 2 ? cyc_cart_bus_conflict(address, v) : v;
}

bool submapper_below_3(const cyc_cart_header *h) {
    return cyc_cart_chr_kind_ok(h) && h->submapper < 3;
}

void uxrom_write(uint16_t address, uint8_t v) {
    v = latched(address, v);
    cyc_cart.latch = v;
    cyc_cart_set_prg_16k(0, v);
}

void cnrom_write(uint16_t address, uint8_t v) {
    v = latched(address, v);
    cyc_cart.latch = v;
    cyc_cart_set_chr_8k(v);
}

// Bit 4 picks the one-screen page.
void axrom_reset() {
    cyc_cart_set_linear_banks();
    cyc_cart.mirroring = 2;
}

void axrom_write(uint16_t address, uint8_t v) {
    v = latched(address, v);
    cyc_cart.latch = v;
    cyc_cart_set_prg_32k(v & 7);
    cyc_cart.mirroring = (uint8_t)(2 + ((v >> 4) & 1));
}

void gxrom_write(uint16_t, uint8_t v) {
    cyc_cart.latch = v;
    cyc_cart_set_prg_32k((v >> 4) & 3);
    cyc_cart_set_chr_8k(v & 3);
}

// Mapper 185: pattern reads see CHR only while the copy-protection latch
// enables it; submapper 0 counts the PPU data reads since power-on instead.
bool cnrom_185_chr_enabled() {
    uint8_t sub = cyc_cart.header.submapper;
    if (sub >= 4 && sub <= 7) return (cyc_cart.latch & 3) == sub - 4;
    if (sub == 0) return cyc_cart.ppu_read_count > 2;
    return true;
}

// The latch only gates CHR; no bank switches.
void cnrom_185_write(uint16_t address, uint8_t v) {
    cyc_cart.latch = cyc_cart_bus_conflict(address, v);
}

uint8_t cnrom_185_chr_read(uint16_t address) {
    if (!cnrom_185_chr_enabled()) return (uint8_t)((address & 0xFF) | 1);
    return cyc_cart_chr_plain(address);
}

void cnrom_185_ppu_data_read() {
    if (cyc_cart.ppu_read_count < 255) cyc_cart.ppu_read_count++;
}

bool cnrom_185_header_ok(const cyc_cart_header *h) {
    const uint8_t sub = h->submapper;
    return cyc_cart_chr_kind_ok(h) && (sub == 0 || (sub >= 4 && sub <= 7)) && h->chr_size == 8192 &&
           h->prg_size <= 32768 && h->prg_ram_size + h->prg_nvram_size == 0;
}

const cyc_cart_field cnrom_185_fields[] = {
    CYC_CART_FIELD(ppu_read_count, CYC_FMT_DEC, CYC_FIELD_DUMP | CYC_FIELD_HASH | CYC_FIELD_LIVE),
};

}  // namespace

extern const cyc_board_ops cyc_board_nrom = {
    .name = "NROM",
    .plain_ppu = 1,
    .batch = 1,
};

extern const cyc_board_ops cyc_board_uxrom = {
    .name = "UxROM",
    .header_ok = submapper_below_3,
    .ines1_ram_trusted = 1,
    .reset = cyc_cart_set_default_banks,
    .reg_write = uxrom_write,
    .plain_ppu = 1,
    .extra_lines = 1,
};

extern const cyc_board_ops cyc_board_cnrom = {
    .name = "CNROM",
    .header_ok = submapper_below_3,
    .reg_write = cnrom_write,
    .plain_ppu = 1,
};

extern const cyc_board_ops cyc_board_axrom = {
    .name = "AxROM",
    .header_ok = submapper_below_3,
    .reset = axrom_reset,
    .reg_write = axrom_write,
    .plain_ppu = 1,
};

extern const cyc_board_ops cyc_board_gxrom = {
    .name = "GxROM",
    .reg_write = gxrom_write,
    .plain_ppu = 1,
    .batch = 1,
};

extern const cyc_board_ops cyc_board_cnrom_185 = {
    .name = "CNROM + copy protection",
    .header_ok = cnrom_185_header_ok,
    .db_nes2 = 1,
    .reg_write = cnrom_185_write,
    .chr_read = cnrom_185_chr_read,
    .ppu_data_read = cnrom_185_ppu_data_read,
    CYC_BOARD_FIELDS(cnrom_185_fields),
};
