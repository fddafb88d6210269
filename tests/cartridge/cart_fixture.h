// Test-side loading of a cartridge image into the cartridge record from a
// description made by hand (no image parse): the header, the medium, board
// reset.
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
    uint32_t chr_ram = 0;  // with CHR ROM: CHR RAM beside it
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
    cyc_cart_unload();
}

inline void test_cart_load(const test_cart_image &img) {
    cyc_cart_header h{};
    h.prg_size = img.prg_size;
    h.chr_size = img.chr ? img.chr_size : 0;
    h.chr_ram_size = img.chr ? img.chr_ram : 8192;
    h.prg_ram_size = img.prg_ram;
    h.prg_nvram_size = img.prg_nvram;
    h.mapper = (uint16_t)img.mapper;
    h.submapper = (uint8_t)img.submapper;
    h.vertical = img.vertical;
    h.battery = img.battery;
    h.data_offset = 16;
    cyc_cart_load(&h, img.prg, img.chr);
}

// The machine services a board reaches, pointed at a test's own CPU cycle
// count and data bus while the object lives; the cartridge is unloaded at
// its end.
struct test_board_host {
    cyc_board_host keep = cyc_board_services;
    test_board_host(const uint64_t *cycles, const uint8_t *data_bus) {
        cyc_board_services.cpu_cycles = cycles;
        cyc_board_services.data_bus = data_bus;
    }
    ~test_board_host() {
        cyc_board_services = keep;
        cyc_cart_unload();
    }
    test_board_host(const test_board_host &) = delete;
    test_board_host &operator=(const test_board_host &) = delete;
};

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
