// A machine in the test's own process for save-state tests: boot an image,
// run frames with their hash lines, and compare the whole machine.
#pragma once

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "cartridge/cart.h"
#include "driver/state.h"
#include "machine/apu.h"
#include "machine/blocks.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/trace.h"

inline std::vector<uint8_t> state_read_image(const std::string &path) {
    std::vector<uint8_t> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    return bytes;
}

// An NROM image whose program is `code` at $8000 (reset vector there, NMI
// and IRQ vectors at an RTI), with CHR ROM unless chr_ram.
inline std::vector<uint8_t> state_nrom_image(const std::vector<uint8_t> &code, bool chr_ram = false,
                                             uint8_t mapper = 0, uint8_t flags6 = 0) {
    std::vector<uint8_t> image(16 + 32768 + (chr_ram ? 0 : 8192), 0);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 2, (uint8_t)(chr_ram ? 0 : 1), (uint8_t)((mapper & 15) << 4 | flags6),
                                (uint8_t)(mapper & 0xF0)};
    memcpy(image.data(), header, 16);
    uint8_t *prg = image.data() + 16;
    memcpy(prg, code.data(), code.size());
    prg[0x7F00] = 0x40;  // RTI
    const uint8_t vectors[6] = {0x00, 0xFF, 0x00, 0x80, 0x00, 0xFF};
    memcpy(prg + 0x7FFA, vectors, 6);
    return image;
}

// One frame's hash line.
struct state_line {
    uint64_t trace, mem, hw, cycles;
    uint16_t pc;
    bool operator==(const state_line &o) const {
        return trace == o.trace && mem == o.mem && hw == o.hw && cycles == o.cycles && pc == o.pc;
    }
};

inline void PrintTo(const state_line &l, std::ostream *os) {
    char text[128];
    snprintf(text, sizeof text, "trace=%016llX mem=%016llX hw=%016llX cycles=%llu pc=%04X",
             (unsigned long long)l.trace, (unsigned long long)l.mem, (unsigned long long)l.hw,
             (unsigned long long)l.cycles, l.pc);
    *os << text;
}

inline state_line state_line_now() {
    return {cyc_trace_hash, cyc_machine_memory_hash(), cyc_machine_timing_hash(), cyc_machine_cycles(), cyc_cpu.pc};
}

// Boots `image` from rest: region, alignment, tracing on (the hash lines fold
// every bus cycle).
inline bool state_boot(const std::vector<uint8_t> &image, uint32_t align, int region = 0) {
    cyc_machine_reset_state();
    if (!cyc_machine_set_region(region)) return false;
    if (!cyc_machine_load_ines(image.data(), image.size())) return false;
    cyc_machine_power_on(align);
    cyc_machine_cpu_power_on();
    cyc_trace_enabled = 1;
    return true;
}

inline std::vector<state_line> state_run(int frames, uint8_t pad = 0) {
    std::vector<state_line> lines;
    for (int i = 0; i < frames; i++) {
        cyc_machine_set_pad(0, pad);
        cyc_machine_run_frame();
        lines.push_back(state_line_now());
    }
    return lines;
}

// Every block a save state carries, with the CHR RAM and the audio ring:
// two machines with equal bytes here run on identically. Without `whole`,
// only what a snapshot carries (no picture, trace words or frame count).
inline std::vector<uint8_t> state_machine_bytes(bool whole = true) {
    cyc_bus_fast_flush();
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < cyc_machine_block_count; i++) {
        const cyc_machine_block &b = cyc_machine_blocks[i];
        if ((b.kind != CYC_BLOCK_STORED && b.kind != CYC_BLOCK_SAVED) || !b.data) continue;
        if (!whole && b.name[0] == 'P' && b.name[1] == 'I') continue;  // PICI, PICL, PICB
        const uint8_t *p = (const uint8_t *)b.data;
        out.insert(out.end(), p, p + b.size);
    }
    if (cyc_cart.chr_ram_size) {
        const uint8_t *chr = cyc_cart_medium.chr + cyc_cart.chr_ram_offset;
        out.insert(out.end(), chr, chr + cyc_cart.chr_ram_size);
    }
    if (whole) {
        uint8_t trac[CYC_TRACE_CHUNK_SIZE];
        cyc_trace_chunk_save(trac);
        out.insert(out.end(), trac, trac + sizeof trac);
        out.push_back((uint8_t)cyc_frame_count);
    }
    return out;
}

// Index of the first differing byte, or -1.
inline long state_first_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) return (long)i;
    return -1;
}

