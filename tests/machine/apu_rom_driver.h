// A small machine driver for the APU's ROM tests: loads an iNES image into
// the cartridge record, powers the machine on, runs frames, resets the CPU,
// and reads a test ROM's verdict from $6000 or from the nametable text.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cartridge/cart.h"
#include "cartridge/cart_fixture.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "platform/plat.h"

// Loads an iNES 1.0 image of mapper 0 or 1. Test ROMs of the $6000 protocol
// expect 8 KB of RAM at $6000 even on NROM, so every image gets it.
inline bool apu_rom_load(const std::string &path, std::string *why) {
    std::vector<uint8_t> data;
    char msg[256];
    if (!plat_read_file(path.c_str(), data, msg, sizeof msg)) {
        *why = msg;
        return false;
    }
    if (data.size() < 16 || memcmp(data.data(), "NES\x1A", 4) != 0) {
        *why = "not an iNES image";
        return false;
    }
    const uint32_t prg = data[4] * 16384u;
    const uint32_t chr = data[5] * 8192u;
    const size_t offset = 16 + ((data[6] & 4) ? 512 : 0);
    if (data.size() < offset + prg + chr) {
        *why = "image too short";
        return false;
    }
    test_cart_image img;
    img.prg = data.data() + offset;
    img.prg_size = prg;
    img.chr = chr ? data.data() + offset + prg : nullptr;
    img.chr_size = chr;
    img.mapper = (data[6] >> 4) | (data[7] & 0xF0);
    img.vertical = data[6] & 1;
    img.prg_ram = 8192;
    test_cart_load(img);
    return true;
}

// Power-on as the machine does it: bus cleared, boards, PPU and APU reset,
// the remainder of master tick 0, then the CPU's reset request.
inline void apu_rom_power_on() {
    memset(&cyc_bus, 0, sizeof cyc_bus);
    memset(&cyc_cpu_fast, 0, sizeof cyc_cpu_fast);
    memset(&cyc_extra_lines, 0, sizeof cyc_extra_lines);
    cyc_region = 0;
    cyc_pal_phase = 0;
    for (int i = 0; i < 2048; i++) cyc_bus.ram[i] = (((i >> 1) ^ (i >> 4)) & 1) ? 0x0F : 0xF0;
    cyc_cart_reset();
    cyc_ppu_reset();
    cyc_apu_reset();
    cyc_stop_flag = 0;
    cyc_apu_tick();
    cyc_bus.tick = 1;
    cyc_machine_cpu_power_on();
}

// The reset button resets the CPU only.
inline void apu_rom_press_reset() {
    cyc_cpu.reset_requested = 1;
    cyc_cpu.reset_pending = 1;
}

// The $6000 protocol's text, from $6004 up to the terminating zero.
inline std::string apu_rom_text6000() {
    std::string s;
    for (uint16_t a = 0x6004; a < 0x7000; a++) {
        const char c = (char)cyc_cart.wram[a & 0x1FFF];
        if (!c) break;
        s += c;
    }
    return s;
}

// Nametable $2000 as 30 lines of text (tile numbers are ASCII codes).
inline std::string apu_rom_screen() {
    std::string s;
    for (int row = 0; row < 30; row++) {
        std::string line;
        for (int col = 0; col < 32; col++) {
            const uint8_t t = cyc_ppu.nametable[row * 32 + col];
            line += (t >= 0x20 && t < 0x7F) ? (char)t : ' ';
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) s += line + "\n";
    }
    return s;
}

struct apu_rom_result {
    int code = -1;  // $6000 result, -1 when the ROM never finished
    std::string text;
};

// Runs a $6000-protocol ROM to its verdict, pressing reset when asked.
inline apu_rom_result apu_rom_run_6000(int max_frames) {
    apu_rom_result r;
    int reset_at = -1;
    for (int f = 0; f < max_frames; f++) {
        cyc_machine_run_frame();
        const bool valid = cyc_cart.wram[1] == 0xDE && cyc_cart.wram[2] == 0xB0 && cyc_cart.wram[3] == 0x61;
        if (!valid) continue;
        const uint8_t status = cyc_cart.wram[0];
        if (status == 0x81) {
            if (reset_at < 0) reset_at = f + 10;
            if (f == reset_at) apu_rom_press_reset();
            continue;
        }
        reset_at = -1;
        if (status < 0x80) {
            r.code = status;
            r.text = apu_rom_text6000();
            return r;
        }
    }
    r.text = apu_rom_text6000();
    return r;
}
