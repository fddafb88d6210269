// Running a ROM with the machine's speed paths switched on or off, for the
// comparisons that prove them invisible and for the speed benchmark.
//
// Batching runs around native code and around the interpreter's
// instructions. The native code is the translation a test program is linked
// with (cyc_build_native_tables), or "known-fetch" tables that stand in for
// one: every instruction start in PRG ROM is an entry, and its
// function runs one instruction the way translated code does
// (cyc_cpu_step_known_fetch), so the dispatcher, the batched opcode and
// operand fetches and the RAM cycles take part in all of the ROM's code.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/build_info.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/bus_access.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/native.h"
#include "machine/ppu.h"
#include "machine/trace.h"
#include "ppu_rom_harness.h"

// Which shortcuts a run forces off.
struct speed_switches {
    bool ppu_full = false;    // every half-dot through the full model
    bool apu_single = false;  // the APU ticked cycle by cycle
    bool unbatched = false;   // no batching budgets around native code
    bool interpreter_unbatched = false;  // nor around interpreted instructions
    bool access_ticks_single = false;    // a register access's ticks one by one, no budget after it
    bool frame_irq_unbatched = false;    // no budget while the APU's frame interrupt is enabled
    bool traced = false;                 // the trace hash kept, as an online match keeps it
    bool silent = false;                 // no audio output, as a headless run without a WAV file
};

// The audio output of the next run's power-on (speed_apply sets it).
inline bool speed_silent = false;

inline const speed_switches speed_all_off = {true, true, true, true, true, true};
inline const speed_switches speed_all_on = {false, false, false, false, false, false};

inline void speed_apply(const speed_switches &s) {
    cyc_switch_set(CYC_SWITCH_PPU_FULL_MODEL_ONLY, s.ppu_full);
    cyc_switch_set(CYC_SWITCH_APU_SINGLE_TICKS_ONLY, s.apu_single);
    cyc_switch_set(CYC_SWITCH_APU_CHANNEL_STRETCHES_OFF, s.apu_single);
    cyc_switch_set(CYC_SWITCH_BUS_BATCHING_OFF, s.unbatched);
    cyc_switch_set(CYC_SWITCH_CPU_BATCHING_OFF, s.interpreter_unbatched);
    cyc_switch_set(CYC_SWITCH_NATIVE_LOOP_PASSES_OFF, s.unbatched);
    cyc_switch_set(CYC_SWITCH_BUS_PRG_READS_OFF, s.unbatched && s.interpreter_unbatched);
    cyc_switch_set(CYC_SWITCH_BUS_OAM_DMA_OFF, s.unbatched && s.interpreter_unbatched);
    cyc_switch_set(CYC_SWITCH_BUS_TICK_STRETCHES_OFF, s.access_ticks_single);
    cyc_switch_set(CYC_SWITCH_BUS_BUDGET_AFTER_ACCESS_OFF, s.access_ticks_single);
    cyc_switch_set(CYC_SWITCH_BUS_STATUS_READS_AHEAD_OFF, s.access_ticks_single);
    cyc_switch_set(CYC_SWITCH_BUS_STATUS_READS_BEYOND_LINE_OFF, s.access_ticks_single);
    cyc_switch_set(CYC_SWITCH_BUS_STATUS_READ_MARKS_OFF, s.access_ticks_single);
    cyc_switch_set(CYC_SWITCH_BUS_FRAME_IRQ_BUDGET_OFF, s.frame_irq_unbatched);
    cyc_trace_enabled = s.traced;
    speed_silent = s.silent;
}

// The same switches with the trace on or off.
inline speed_switches speed_traced(speed_switches s, bool traced = true) {
    s.traced = traced;
    return s;
}

// ---- Known-fetch tables ----------------------------------------------------

inline void speed_known_fetch_slot() { cyc_cpu_step_known_fetch(); }

inline const cyc_native_tables *speed_known_fetch_tables() {
    static cyc_native_block block;
    static cyc_native_page_table pages;
    static cyc_native_straddle straddle;
    static const cyc_native_tables tables = {pages, straddle};
    static bool made = false;
    if (!made) {
        memset(block.entry_bits, 0xFF, sizeof block.entry_bits);
        for (cyc_native_fn &f : block.slots) f = speed_known_fetch_slot;
        for (auto &page : pages)
            for (cyc_native_row &row : page) row = {block.entry_bits, block.slots};
        made = true;
    }
    return &tables;
}

// How a run executes the game's code.
enum speed_engine { SPEED_INTERPRETER, SPEED_KNOWN_FETCH, SPEED_TRANSLATED };

// The program carries translated code (its tables are linked in).
inline bool speed_has_translation() { return &cyc_build_native_tables != nullptr; }

inline bool speed_use_engine(speed_engine e) {
    const cyc_native_tables *t = nullptr;
    if (e == SPEED_KNOWN_FETCH) t = speed_known_fetch_tables();
    if (e == SPEED_TRANSLATED) {
        if (!speed_has_translation()) return false;
        t = &cyc_build_native_tables;
    }
    char msg[160];
    return cyc_native_install_tables(t, msg, sizeof msg);
}

// ---- A run -------------------------------------------------------------------

// Powers on the image loaded with the audio output running at 48 kHz (unless
// speed_silent) and a clean sample ring, so that runs can be compared sample
// for sample.
inline void speed_start_loaded(uint8_t align) {
    // Output off through power-on (whose APU tick would otherwise move the
    // channel timers as the last run left the output), then on at the clock
    // of the region the power-on chose.
    memset(&cyc_audio_output, 0, sizeof cyc_audio_output);
    memset(&cyc_audio_ring, 0, sizeof cyc_audio_ring);
    harness_power_on(align);
    if (!speed_silent) cyc_machine_audio_enable(48000);
    cyc_machine_set_pad(0, 0);
    cyc_machine_set_pad(1, 0);
}

// Loads the image at `path` and powers it on so.
inline bool speed_start(const std::string &path, uint8_t align, std::string *why) {
    if (!harness_load(path, why)) return false;
    speed_start_loaded(align);
    return true;
}

// Everything a frame leaves behind: the machine's timing and memory hashes,
// and the raw blocks beside them (every byte of the CPU, bus, PPU, APU and
// board records, the audio output stage and its sample ring), each on its own
// so that a difference names the part.
// The trace hash and the traced cycle count stand beside them: they are
// compared where both runs kept the trace (untraced, they stay at 0).
struct speed_frame {
    uint64_t timing, memory, cpu, bus, ppu, apu, cart, audio;
    uint64_t trace;
    bool operator==(const speed_frame &o) const {
        return timing == o.timing && memory == o.memory && cpu == o.cpu && bus == o.bus && ppu == o.ppu &&
               apu == o.apu && cart == o.cart && audio == o.audio && trace == o.trace;
    }
    const char *differing_part(const speed_frame &o) const {
        if (trace != o.trace) return "trace hash";
        if (timing != o.timing) return "timing hash";
        if (memory != o.memory) return "memory hash";
        if (cpu != o.cpu) return "CPU block";
        if (bus != o.bus) return "bus block";
        if (ppu != o.ppu) return "PPU block";
        if (apu != o.apu) return "APU block";
        if (cart != o.cart) return "board block";
        if (audio != o.audio) return "audio";
        return nullptr;
    }
};

inline uint64_t speed_fold(uint64_t h, const void *data, size_t len) {
    return cyc_trace_mix(h, cyc_fold_bytes(0, static_cast<const uint8_t *>(data), len));
}

inline speed_frame speed_capture() {
    speed_frame f;
    f.timing = cyc_machine_timing_hash();
    f.memory = cyc_machine_memory_hash();
    f.cpu = speed_fold(0, &cyc_cpu, sizeof cyc_cpu);
    f.bus = speed_fold(0, &cyc_bus, sizeof cyc_bus);
    f.bus = cyc_trace_mix(f.bus, uint64_t(cyc_bus_opcode_fetch) << 8 | cyc_extra_lines.active);
    f.ppu = speed_fold(0, &cyc_ppu, sizeof cyc_ppu);
    f.ppu = speed_fold(f.ppu, cyc_ppu_scanline_info, sizeof cyc_ppu_scanline_info);
    f.ppu = speed_fold(f.ppu, cyc_ppu_bg_opaque, sizeof cyc_ppu_bg_opaque);
    f.apu = speed_fold(0, &cyc_apu, sizeof cyc_apu);
    f.apu = cyc_trace_mix(f.apu, cyc_apu_mix_dirty);
    f.cart = speed_fold(0, reinterpret_cast<const uint8_t *>(&cyc_cart) + CYC_CART_BOARD_BLOCK,
                        sizeof cyc_cart - CYC_CART_BOARD_BLOCK);
    f.audio = speed_fold(0, &cyc_audio_ring, sizeof cyc_audio_ring);
    f.audio = speed_fold(f.audio, &cyc_audio_output, sizeof cyc_audio_output);
    f.audio = speed_fold(f.audio, &cyc_apu_last_mix, sizeof cyc_apu_last_mix);
    f.trace = cyc_trace_enabled ? cyc_trace_mix(cyc_trace_hash, cyc_trace_cycle) : 0;
    return f;
}

// Pad 1 for frame n; null: no input.
typedef uint8_t (*speed_input_fn)(int frame);

// Runs `frames` frames from power-on and records every frame.
inline std::vector<speed_frame> speed_run(int frames, speed_input_fn input) {
    std::vector<speed_frame> out;
    out.reserve(frames);
    for (int i = 0; i < frames; i++) {
        if (input) cyc_machine_set_pad(0, input(i));
        cyc_machine_run_frame();
        out.push_back(speed_capture());
    }
    return out;
}
