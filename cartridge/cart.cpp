// The cartridge record and its bank primitives.
#include "cartridge/cart.h"

#include <cstdlib>
#include <cstring>

// ---- Bank primitives ----------------------------------------------------

static uint32_t prg_page(uint32_t page) {
    // The mask acts as a modulo because the page count is a power of two: with 32 pages, page 33
    // lands on page 1.
    return (page & (cyc_cart.prg_pages - 1)) * 4096;
}
static uint32_t chr_page(uint32_t page) {
    return (page & (cyc_cart.chr_pages - 1)) * 1024;
}

// Bank `bank` of n pages into the slot-th group of n table entries.
static void map_prg(int slot, uint32_t n, uint32_t bank) {
    // Slot 2 with n = 2 and bank 5 fills entries 4 and 5 with pages 10 and 11. A bank counted from
    // the end relies on 32-bit wrapping: 0 - 1 gives pages 0xFFFFFFFE and 0xFFFFFFFF, which the
    // mask turns into the last two.
    for (uint32_t i = 0; i < n; i++) cyc_cart.prg_off[slot * n + i] = prg_page(bank * n + i);
}
static void map_chr(int slot, uint32_t n, uint32_t bank) {
    for (uint32_t i = 0; i < n; i++) cyc_cart.chr_off[slot * n + i] = chr_page(bank * n + i);
}

void cyc_cart_set_prg_32k(uint32_t bank) {
    map_prg(0, 8, bank);
}
void cyc_cart_set_prg_16k(int half, uint32_t bank) {
    // Masking the half keeps the writes inside the eight-entry table.
    map_prg(half & 1, 4, bank);
}
void cyc_cart_set_prg_8k(int slot, uint32_t bank) {
    map_prg(slot & 3, 2, bank);
}
void cyc_cart_set_chr_8k(uint32_t bank) {
    map_chr(0, 8, bank);
}
void cyc_cart_set_chr_4k(int half, uint32_t bank) {
    map_chr(half & 1, 4, bank);
}
void cyc_cart_set_chr_2k(int slot, uint32_t bank) {
    map_chr(slot & 3, 2, bank);
}
void cyc_cart_set_chr_1k(int slot, uint32_t bank) {
    map_chr(slot & 7, 1, bank);
}

void cyc_cart_set_linear_banks() {
    for (uint32_t i = 0; i < 8; i++) {
        cyc_cart.prg_off[i] = prg_page(i);
        cyc_cart.chr_off[i] = chr_page(i);
    }
}

void cyc_cart_set_default_banks() {
    uint32_t p = cyc_cart.prg_pages - 1;
    for (uint32_t i = 0; i < 4; i++) cyc_cart.prg_off[i] = prg_page(i);
    // With p one below a power of two, clearing low bits yields the last four pages in order: p =
    // 31 gives 28, 29, 30 and 31. A 16 KB ROM (p = 3) shows the same pages in both halves.
    cyc_cart.prg_off[4] = prg_page(p & ~3u);
    cyc_cart.prg_off[5] = prg_page(p & ~2u);
    cyc_cart.prg_off[6] = prg_page(p & ~1u);
    cyc_cart.prg_off[7] = prg_page(p);
    for (uint32_t i = 0; i < 8; i++) cyc_cart.chr_off[i] = chr_page(i);
}

bool cyc_cart_prg_answers(uint16_t address) {
    return cyc_cart_prg_window_answers(address);
}

uint8_t cyc_cart_prg_byte(uint16_t address, uint8_t open_bus) {
    return cyc_cart_prg_window_byte(address, open_bus);
}

// ---- Loading --------------------------------------------------------------

namespace {

uint32_t pow2_at_least(uint32_t n) {
    // The 4 KB floor keeps page counts above zero even for empty memory, as the masks of count
    // less one need.
    uint32_t p = 4096;
    while (p < n) p <<= 1;
    return p;
}

}  // namespace

void cyc_cart_unload() {
    free(cyc_cart_medium.bytes);
    cyc_cart_medium = {};
    memset(&cyc_cart, 0, sizeof cyc_cart);
    // Binding chooses by the record, so it must follow the clearing.
    cyc_cart_bind();
}

bool cyc_cart_load(const cyc_cart_header *header, const uint8_t *prg_bytes,
                   const uint8_t *chr_bytes) {
    // Copied because the pointer may lead into the record, which is cleared below.
    const cyc_cart_header h = *header;
    const bool chr_rom = h.chr_size != 0;
    const uint32_t chr_len = chr_rom ? h.chr_size : h.chr_ram_size + h.chr_nvram_size;
    const uint32_t extra_chr_ram = chr_rom ? h.chr_ram_size : 0;
    const uint32_t prg_alloc = pow2_at_least(h.prg_size);
    const uint32_t chr_pow2 = pow2_at_least(chr_len);

    // PRG ROM first, CHR behind it.
    const uint64_t size = (uint64_t)prg_alloc + chr_pow2 + extra_chr_ram;
    // The zero fill also covers ROM padding: a 40 KB PRG gets 64 KB, whose last 24 KB read as 0.
    uint8_t *bytes = (uint8_t *)calloc(size, 1);
    if (!bytes) return false;
    if (prg_bytes) memcpy(bytes, prg_bytes, h.prg_size);
    if (chr_rom && chr_bytes) memcpy(bytes + prg_alloc, chr_bytes, h.chr_size);

    // Freed only now, so a failed allocation keeps the old cartridge.
    free(cyc_cart_medium.bytes);
    // FNV-1a over the image's own PRG bytes, without the padding.
    uint32_t prg_hash = 0x811C9DC5u;
    for (uint32_t i = 0; i < h.prg_size; i++) {
        prg_hash ^= bytes[i];
        prg_hash *= 16777619u;
    }
    cyc_cart_medium = {bytes, size, bytes, bytes + prg_alloc, prg_hash};
    cyc_cart_record &c = cyc_cart;
    memset(&c, 0, sizeof c);
    c.prg_rom_offset = 0;
    c.prg_rom_size = h.prg_size;
    c.prg_pages = prg_alloc >> 12;
    c.chr_offset = prg_alloc;
    c.chr_size = chr_len;
    c.chr_pages = chr_pow2 >> 10;
    c.chr_is_ram = !chr_rom;
    // Counted from the start of CHR, unlike chr_offset, which counts from the start of the medium.
    c.chr_ram_offset = extra_chr_ram ? chr_pow2 : 0;
    c.chr_ram_size = extra_chr_ram ? extra_chr_ram : (chr_rom ? 0 : chr_len);
    c.header = h;
    c.mapper = h.mapper;
    cyc_board_eeprom_init(&c.eeprom, cyc_cart_eeprom_capacity(&h, 0));
    cyc_board_eeprom_init(&c.eeprom2, cyc_cart_eeprom_capacity(&h, 1));
    c.wram_size = h.prg_ram_size + h.prg_nvram_size;
    c.mirroring = h.vertical ? 1 : 0;

    cyc_cart_bind();
    // The load hook needs the board bound above and runs before the reset.
    if (cyc_board.load) cyc_board.load();
    cyc_cart_reset();
    return true;
}
