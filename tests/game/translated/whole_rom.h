// Whole images run interpreted and translated from power-on, compared frame
// by frame: the bus trace hash (every cycle's kind, address and value), the
// CPU registers, the cycle count and the machine's timing and memory hashes.
// Hook statistics are no part of any of these: a translated site is visited
// by the run loop only where an exit is placed, the interpreter visits every
// arrival.
//
// Four ways to run: the interpreter alone, with the trace on; the build's
// translated code with the trace on and batching off (every cycle on the
// bus); translated code with the trace on where the machine batches cycles
// and folds them into the trace hash in bulk; and the interpreter alone
// untraced, batching too, compared on the machine state alone.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/build_info.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/native.h"
#include "machine/ppu_rom_harness.h"
#include "machine/trace.h"

enum whole_rom_mode {
    WHOLE_ROM_INTERPRETED,
    WHOLE_ROM_TRANSLATED,
    WHOLE_ROM_BATCHED,
    WHOLE_ROM_INTERPRETED_BATCHED
};

inline const char *whole_rom_mode_name(whole_rom_mode m) {
    return m == WHOLE_ROM_INTERPRETED    ? "interpreted"
           : m == WHOLE_ROM_TRANSLATED   ? "translated"
           : m == WHOLE_ROM_BATCHED      ? "batched"
                                         : "interpreted, batched";
}

// The run keeps the trace.
inline bool whole_rom_traced(whole_rom_mode m) { return m != WHOLE_ROM_INTERPRETED_BATCHED; }

// The run may batch cycles.
inline bool whole_rom_batching(whole_rom_mode m) {
    return m == WHOLE_ROM_BATCHED || m == WHOLE_ROM_INTERPRETED_BATCHED;
}

// The machine after one frame.
struct whole_rom_frame {
    uint64_t trace;  // 0 in an untraced run
    uint64_t cycles, timing, memory;
    cyc_cpu_regs cpu;
};

struct whole_rom_run {
    whole_rom_mode mode;
    std::vector<whole_rom_frame> frames;
    uint64_t native_cycles;
    uint64_t batched_cycles;  // applied in bulk
};

struct whole_rom_options {
    int frames = 60;
    uint8_t align = 0;
    // The pad of port 1 for the frame about to run, or null.
    std::function<uint8_t(int frame)> pad;
    // Called after power-on and before the first frame, and after each frame.
    std::function<void()> at_start;
    std::function<void(int frame)> after_frame;
    // When given, the run ends after the first frame for which it is true
    // (the frame count is then at most `frames`).
    std::function<bool()> done;
};

inline whole_rom_frame whole_rom_capture(bool traced) {
    whole_rom_frame f;
    f.trace = traced ? cyc_trace_hash : 0;
    f.cycles = cyc_machine_cycles();
    f.timing = cyc_machine_timing_hash();
    f.memory = cyc_machine_memory_hash();
    f.cpu = cyc_cpu;
    return f;
}

// Loads the image (the caller checks the result) and runs it.
inline bool whole_rom_run_image(const std::string &path, whole_rom_mode mode,
                                const whole_rom_options &o, whole_rom_run *out, std::string *why) {
    if (!harness_load(path, why)) return false;
    char msg[256];
    const bool native = mode == WHOLE_ROM_TRANSLATED || mode == WHOLE_ROM_BATCHED;
    if (!cyc_native_install_tables(native ? &cyc_build_native_tables : nullptr, msg, sizeof msg)) {
        *why = msg;
        return false;
    }
    harness_power_on(o.align);
    cyc_native_enabled = native;
    cyc_stats.native_cycles = 0;
    const bool traced = whole_rom_traced(mode);
    cyc_trace_enabled = traced;
    cyc_switch_set(CYC_SWITCH_BUS_BATCHING_OFF, !whole_rom_batching(mode));
    cyc_switch_set(CYC_SWITCH_CPU_BATCHING_OFF, !whole_rom_batching(mode));
    if (o.at_start) o.at_start();
    out->mode = mode;
    out->frames.clear();
    for (int i = 0; i < o.frames; i++) {
        cyc_machine_set_pad(0, o.pad ? o.pad(i) : 0);
        cyc_machine_run_frame();
        out->frames.push_back(whole_rom_capture(traced));
        if (o.after_frame) o.after_frame(i);
        if (o.done && o.done()) break;
    }
    out->native_cycles = cyc_stats.native_cycles;
    out->batched_cycles = cyc_stats.native_intervals.cycles;
    cyc_trace_enabled = 0;
    cyc_switch_set(CYC_SWITCH_BUS_BATCHING_OFF, false);
    cyc_switch_set(CYC_SWITCH_CPU_BATCHING_OFF, false);
    cyc_native_enabled = 1;
    cyc_native_install_tables(nullptr, msg, sizeof msg);
    return true;
}

inline std::string whole_rom_cpu_text(const cyc_cpu_regs &r) {
    char b[128];
    snprintf(b, sizeof b, "PC=%04X A=%02X X=%02X Y=%02X S=%02X CZIDVN=%u%u%u%u%u%u halted=%u", r.pc,
             r.a, r.x, r.y, r.s, r.c, r.z, r.i, r.d, r.v, r.n, r.halted);
    return b;
}

// Equal frame by frame (the trace hashes only where both runs traced). One
// failure, at the first frame that differs.
inline void whole_rom_expect_same(const whole_rom_run &a, const whole_rom_run &b,
                                  const std::string &label) {
    ASSERT_EQ(a.frames.size(), b.frames.size()) << label;
    const bool traces = whole_rom_traced(a.mode) && whole_rom_traced(b.mode);
    for (size_t i = 0; i < a.frames.size(); i++) {
        const whole_rom_frame &x = a.frames[i], &y = b.frames[i];
        std::string what;
        if (traces && x.trace != y.trace) what += " bus-trace";
        if (x.cycles != y.cycles) what += " cycles";
        if (memcmp(&x.cpu, &y.cpu, sizeof x.cpu) != 0) what += " cpu";
        if (x.timing != y.timing) what += " timing-hash";
        if (x.memory != y.memory) what += " memory-hash";
        if (what.empty()) continue;
        ADD_FAILURE() << label << ": " << whole_rom_mode_name(a.mode) << " and "
                      << whole_rom_mode_name(b.mode) << " differ after frame " << i << " in" << what
                      << "\n  " << whole_rom_mode_name(a.mode) << ": " << whole_rom_cpu_text(x.cpu)
                      << " cycles " << x.cycles << "\n  " << whole_rom_mode_name(b.mode) << ": "
                      << whole_rom_cpu_text(y.cpu) << " cycles " << y.cycles;
        return;
    }
}
