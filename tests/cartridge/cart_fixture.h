// Test-side loading of a cartridge image into the cartridge record, until the
// machine's own loader exists: power-of-two buffers, the header, board reset.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cartridge/cart.h"

struct test_cart_image {
    const uint8_t *prg = nullptr;
    uint32_t prg_size = 0;
    const uint8_t *chr = nullptr;  // null with chr_size 0: 8 KB CHR RAM
    uint32_t chr_size = 0;
    int mapper = 0;
    int submapper = 0;
    uint32_t prg_ram = 0;
    uint32_t prg_nvram = 0;
    bool vertical = false;
    bool battery = false;
};

inline uint32_t test_pow2_at_least(uint32_t n) {
    uint32_t p = 4096;
    while (p < n) p <<= 1;
    return p;
}

inline void test_cart_unload() {
    free(cyc_cart.prg_rom);
    free(cyc_cart.chr);
    memset(&cyc_cart, 0, sizeof(cyc_cart));
}

inline void test_cart_load(const test_cart_image &img) {
    test_cart_unload();
    cyc_cart_record &c = cyc_cart;
    cyc_cart_header &h = c.header;
    h.prg_size = img.prg_size;
    h.chr_size = img.chr ? img.chr_size : 0;
    h.chr_ram_size = img.chr ? 0 : 8192;
    h.prg_ram_size = img.prg_ram;
    h.prg_nvram_size = img.prg_nvram;
    h.mapper = (uint16_t)img.mapper;
    h.submapper = (uint8_t)img.submapper;
    h.vertical = img.vertical;
    h.battery = img.battery;
    h.data_offset = 16;

    uint32_t prg_alloc = test_pow2_at_least(img.prg_size);
    c.prg_rom = (uint8_t *)calloc(prg_alloc, 1);
    if (img.prg) memcpy(c.prg_rom, img.prg, img.prg_size);
    c.prg_rom_size = img.prg_size;
    c.prg_pages = prg_alloc / 4096;

    uint32_t chr_len = img.chr ? img.chr_size : 8192;
    uint32_t chr_alloc = test_pow2_at_least(chr_len);
    c.chr = (uint8_t *)calloc(chr_alloc, 1);
    if (img.chr) memcpy(c.chr, img.chr, img.chr_size);
    c.chr_size = chr_len;
    c.chr_pages = chr_alloc / 1024;
    c.chr_is_ram = img.chr ? 0 : 1;
    c.chr_ram_size = img.chr ? 0 : chr_len;

    c.mapper = (uint16_t)img.mapper;
    c.wram_size = img.prg_ram + img.prg_nvram;
    cyc_cart_reset();
}

// The bank tables as page numbers: 4 KB pages of PRG, 1 KB pages of CHR.
inline std::vector<uint32_t> test_prg_pages() {
    std::vector<uint32_t> v;
    for (uint32_t e : cyc_cart.prg_off) v.push_back(e / 4096);
    return v;
}

inline std::vector<uint32_t> test_chr_pages() {
    std::vector<uint32_t> v;
    for (uint32_t e : cyc_cart.chr_off) v.push_back(e / 1024);
    return v;
}
