// Discrete latch boards: a latch takes the written value and selects PRG and
// CHR banks, sometimes the nametable arrangement. No IRQ, no per-cycle work.
// NROM (0) with its NROM-368 variant, UxROM (2), CNROM (3), AxROM (7), GxROM
// (66), and CNROM with copy protection (185).
#include "cartridge/cart.h"

namespace {

// Submapper 2 of UxROM, CNROM and AxROM: the ROM drives the data bus too.
uint8_t latched(uint16_t address, uint8_t v) {
    return cyc_cart.header.submapper == 2 ? cyc_cart_bus_conflict(address, v) : v;
}

// NROM-368: an NROM image of more than 32 KB, up to 48 KB, has its end at
// $FFFF and the bytes before the last 32 KB from $4800 up (46 KB are decoded;
// below $4800 lie the 2A03's registers and the expansion port). Mapping the
// first 32 KB instead would run an image whose vectors are not there. Larger
// images keep the plain NROM picture.
constexpr uint32_t NROM_WINDOW = 32768;
constexpr uint32_t NROM_368_MAX = 49152;

void nrom368_reset() {
    const uint32_t first = (cyc_cart.prg_rom_size - NROM_WINDOW) >> 12;
    for (uint32_t i = 0; i < 8; i++)
        cyc_cart.prg_off[i] = ((first + i) & (cyc_cart.prg_pages - 1)) * 4096;
    for (uint32_t i = 0; i < 8; i++) cyc_cart.chr_off[i] = (i & (cyc_cart.chr_pages - 1)) * 1024;
}

bool nrom368_read(uint16_t address, uint8_t *value) {
    const int64_t offset = (int64_t)address - 0x10000 + cyc_cart.prg_rom_size;
    if (address < 0x4800 || offset < 0) return cyc_cart_wram_read(address, value);
    *value = cyc_cart_medium.prg[offset];
    return true;
}

void nrom_bind(cyc_board_ops *ops, const cyc_cart_header *h) {
    if (h->prg_size <= NROM_WINDOW || h->prg_size > NROM_368_MAX) return;
    ops->reset = nrom368_reset;
    ops->cpu_read = nrom368_read;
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
    .bind = nrom_bind,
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
