// Running an image on the whole machine through the machine interface: load,
// power on at an alignment, run frames, and read what the test ROMs report.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cartridge/cart.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ring.h"
#include "machine/trace.h"
#include "platform/plat.h"

// Loads an iNES image. A board whose header gives it no PRG RAM still gets
// 8 KB here, which blargg's ROMs expect for their $6000 report.
inline bool harness_load(const std::string &path, std::string *why) {
    std::vector<uint8_t> image;
    char msg[256];
    if (!plat_read_file(path.c_str(), image, msg, sizeof msg)) {
        *why = msg;
        return false;
    }
    if (!cyc_machine_load_ines(image.data(), image.size())) {
        *why = "the machine refuses the image";
        return false;
    }
    if (!cyc_cart.wram_present) {
        cyc_cart.wram_size = 8192;
        cyc_cart_reset();
    }
    return true;
}

// Power-on at an NTSC alignment, with the CPU's reset requested.
inline void harness_power_on(uint8_t align) {
    cyc_machine_power_on(align);
    cyc_capture_scanline = -1;
    cyc_machine_cpu_power_on();
}

inline void harness_frames(int n) {
    for (int i = 0; i < n; i++) cyc_machine_run_frame();
}

// blargg's $6000 report: the status byte (0x80 running) once the signature
// is in place, else -1.
inline int harness_6000_status() {
    const uint8_t *w = cyc_cart.wram;
    if (w[1] != 0xDE || w[2] != 0xB0 || w[3] != 0x61) return -1;
    return w[0];
}
