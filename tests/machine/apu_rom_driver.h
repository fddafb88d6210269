// A small machine driver for the APU's ROM tests: loads an iNES image and
// powers the machine on through the machine interface, runs frames, resets
// the CPU, and reads a test ROM's verdict from $6000 or from the nametable
// text.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cartridge/cart.h"
#include "machine/apu.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "platform/plat.h"
#include "ppu_rom_harness.h"

// Test ROMs of the $6000 protocol expect 8 KB of RAM at $6000 even on NROM,
// so every image gets it.
inline bool apu_rom_load(const std::string &path, std::string *why) {
    return harness_load(path, why);
}

inline void apu_rom_power_on() {
    harness_power_on(0);
}

// The reset button: the run loop resets the CPU and the APU's part.
inline void apu_rom_press_reset() {
    cyc_cpu.reset_requested = 1;
}

inline std::string apu_rom_text6000() {
    return harness_6000_text();
}

inline std::string apu_rom_screen() {
    return harness_screen_text();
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
        const bool valid =
            cyc_cart.wram[1] == 0xDE && cyc_cart.wram[2] == 0xB0 && cyc_cart.wram[3] == 0x61;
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
