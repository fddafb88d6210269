// Running an NROM image on the whole machine until the machine interface has
// its own loader and power-on: load, power on at an alignment, run frames,
// and read what the test ROMs report.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cartridge/cart.h"
#include "cartridge/cart_fixture.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ring.h"
#include "machine/trace.h"
#include "platform/plat.h"

// Loads an iNES image of an NROM or discrete board. Gives the board 8 KB of
// PRG RAM, which blargg's ROMs expect for their $6000 report.
inline bool harness_load(const std::string &path, std::string *why) {
    std::vector<uint8_t> image;
    char msg[256];
    if (!plat_read_file(path.c_str(), image, msg, sizeof msg)) {
        *why = msg;
        return false;
    }
    if (image.size() < 16 || memcmp(image.data(), "NES\x1A", 4) != 0) {
        *why = "not an iNES image";
        return false;
    }
    size_t offset = 16 + ((image[6] & 4) ? 512 : 0);
    uint32_t prg_size = image[4] * 16384u, chr_size = image[5] * 8192u;
    if (image.size() < offset + prg_size + chr_size) {
        *why = "image shorter than its header says";
        return false;
    }
    test_cart_image img;
    img.prg = image.data() + offset;
    img.prg_size = prg_size;
    img.chr = chr_size ? image.data() + offset + prg_size : nullptr;
    img.chr_size = chr_size;
    img.mapper = (image[6] >> 4) | (image[7] & 0xF0);
    img.prg_ram = 8192;
    img.vertical = image[6] & 1;
    test_cart_load(img);
    cyc_cart.header.four_screen = (image[6] >> 3) & 1;
    if (!cyc_cart_mapper_supported(img.mapper)) {
        *why = "mapper " + std::to_string(img.mapper) + " is not supported";
        return false;
    }
    return true;
}

// Power-on at an NTSC alignment, as the machine does it.
inline void harness_power_on(uint8_t align) {
    static bool palette_built = false;
    if (!palette_built) {
        cyc_palette_build();
        palette_built = true;
    }
    cyc_cpu_fast = {};
    cyc_native_intervals = {};
    cyc_bus = {};
    cyc_region = 0;
    cyc_pal_phase = 0;
    cyc_extra_lines = {};
    cyc_trace_reset();
    cyc_zapper = {};
    cyc_zapper.x = cyc_zapper.y = -1;
    cyc_bus.align = align & 3;
    cyc_ring_reset();
    for (int i = 0; i < 2048; i++) cyc_bus.ram[i] = (((i >> 1) ^ (i >> 4)) & 1) ? 0x0F : 0xF0;
    cyc_cart_reset();
    cyc_ppu_reset();
    cyc_apu_reset();
    cyc_stop_flag = 0;
    cyc_capture_scanline = -1;
    // The rest of master tick 0.
    if (cyc_bus.align == 2) cyc_ppu_half_dot_b();
    cyc_apu_tick();
    cyc_bus.tick = 1;
    cyc_machine_cpu_power_on();
}

inline void harness_frames(int n) {
    for (int i = 0; i < n; i++) cyc_machine_run_frame();
}

// Text of nametable $2000 (CIRAM page 0), one line per tile row, trailing
// blanks removed; tiles outside printable ASCII show as blanks.
inline std::string harness_screen_text() {
    std::string text;
    for (int row = 0; row < 30; row++) {
        std::string line;
        for (int col = 0; col < 32; col++) {
            uint8_t c = cyc_ppu.nametable[row * 32 + col];
            line += (c >= 0x20 && c < 0x7F) ? char(c) : ' ';
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) text += line + "\n";
    }
    return text;
}

// blargg's $6000 report: the status byte (0x80 running) once the signature
// is in place, else -1; the text behind it.
inline int harness_6000_status() {
    const uint8_t *w = cyc_cart.wram;
    if (w[1] != 0xDE || w[2] != 0xB0 || w[3] != 0x61) return -1;
    return w[0];
}

inline std::string harness_6000_text() {
    std::string text;
    for (int i = 4; i < 8192 && cyc_cart.wram[i]; i++) text += char(cyc_cart.wram[i]);
    return text;
}
