// The live machine as one record: every piece of state the machine's units
// share, as named sections, in one object at a fixed address. The units reach
// their sections by the names below, references bound to the record's
// members: the compiler folds each to the member's address, so a hot path
// reads its state as it would a global of its own, and no hot function takes
// the machine as a parameter.
//
// The cartridge's and the disk's live state is the cartridge layer's own
// record (cartridge/cartridge_state.h), beside this one. A parked machine
// (machine/nes.h) holds both.
#pragma once

#include <cstdint>
#include <cstdio>

#include "machine/apu_state.h"
#include "machine/bus_state.h"
#include "machine/cpu_state.h"
#include "machine/native_state.h"
#include "machine/ppu_state.h"
#include "machine/ramview_state.h"
#include "machine/ring_state.h"
#include "machine/run_state.h"
#include "machine/speed_state.h"
#include "machine/trace_state.h"

// The types of the record's arrays and function pointers, named so that the
// list below can declare them.
typedef uint8_t cyc_write_watch_marks[0x8800];
typedef cyc_ppu_line_count cyc_ppu_line_counts[2];
typedef uint16_t cyc_ppu_frame_words[256 * 240];
typedef cyc_ppu_line_info cyc_ppu_line_infos[240];
typedef uint8_t cyc_ppu_opacity[256 * 240];
typedef uint32_t cyc_frame_colours[256 * 240];
typedef void (*cyc_ppu_bg_store_fn)(uint32_t pixel_index, int emphasis, bool greyscale);
typedef uint8_t (*cyc_opcode_sets)[32];

// Every section of the live machine, once. A line makes the record's member
// (with its power-off value where that is not zero), the units' name for it
// (S lines; a P line's unit binds a name of its own), its row in the parked
// machine's section table with what a test's reset does with it (MACHINE:
// back to power-off; KEPT: it stays) and its row in the machine's block table
// (machine/blocks.h) by what a save state does with it:
//   CHUNK    its bytes, or what it holds, travel in a chunk of their own: a
//            row of its own in machine/blocks.cpp gives the chunk's tag, the
//            first state version that holds it and when a state holds it. A
//            field joins the save state as such a row, with a new tag and a
//            new state version, so that older states still load.
//   SAVED    its owner's save and restore carry it
//   DERIVED  decided again from the chunks after a load
//   RUN      where the run loop stands: cleared by a load
//   SETTING  chosen by the program or a test: a load keeps it
//   NONE     no part of a save state: a load leaves it alone
// Adding a field is one line here (and its chunk's row where it has one).
//
// S(type, member, power-off value, name, section, reset, state)
// P(type, member, power-off value, section, reset, state)
#define CYC_MACHINE_SECTIONS(S, P)                                                                          \
    /* CPU: registers, the batching record, the idle-loop passes. */                                       \
    S(cyc_cpu_regs, cpu, , cyc_cpu, "cpu", MACHINE, CHUNK)                                                 \
    S(cyc_cpu_fast_state, cpu_fast, , cyc_cpu_fast, "cpu batching", MACHINE, DERIVED)                      \
    P(cyc_cpu_loop_passes, cpu_loop_passes, , "cpu loop passes", MACHINE, NONE)                            \
    /* Bus and clock. The write watch has one mark per watched byte: 0..2047 */                            \
    /* CPU RAM, 2048 + n PRG RAM byte n. Isolated writes are the writes */                                 \
    /* outside RAM and PRG RAM during isolated calls. */                                                   \
    S(cyc_bus_state, bus, , cyc_bus, "bus", MACHINE, CHUNK)                                                \
    S(cyc_region_state, clock, , cyc_clock, "clock", MACHINE, CHUNK)                                       \
    S(uint8_t, bus_opcode_fetch, , cyc_bus_opcode_fetch, "opcode fetch", MACHINE, DERIVED)                 \
    S(uint8_t, prg_refetch, , cyc_prg_refetch, "prg refetch", MACHINE, SETTING)                            \
    S(uint32_t, bus_status_at, , cyc_bus_status_at, "status read", MACHINE, NONE)                          \
    S(cyc_extra_lines_state, extra_lines, , cyc_extra_lines, "extra lines", MACHINE, CHUNK)                \
    S(cyc_zapper_state, zapper, = cyc_zapper_at_rest, cyc_zapper, "zapper", MACHINE, CHUNK)                \
    S(cyc_isolated_state, isolated, , cyc_isolated, "isolated call", MACHINE, RUN)                         \
    S(uint64_t, isolated_writes, , cyc_isolated_writes, "isolated writes", MACHINE, RUN)                   \
    S(cyc_write_watch_marks, write_watch, , cyc_write_watch, "write watch", MACHINE, SETTING)              \
    /* PPU, and the pictures it leaves: the frame as emphasis << 6 | colour, */                            \
    /* and as colours (filled by cyc_machine_frame_argb); the line's and the */                            \
    /* next line's kept sprite counts. */                                                                  \
    S(cyc_ppu_state, ppu, , cyc_ppu, "ppu", MACHINE, CHUNK)                                                \
    S(cyc_ppu_speed_state, ppu_speed, , cyc_ppu_speed, "ppu speed", MACHINE, DERIVED)                      \
    P(cyc_ppu_line_counts, ppu_line_sprites, , "ppu line sprites", MACHINE, NONE)                          \
    S(cyc_ppu_frame_words, ppu_frame, , cyc_ppu_frame, "frame", MACHINE, CHUNK)                            \
    S(cyc_ppu_line_infos, ppu_scanline_info, , cyc_ppu_scanline_info, "scanline info", MACHINE, CHUNK)     \
    S(cyc_ppu_opacity, ppu_bg_opaque, , cyc_ppu_bg_opaque, "bg opaque", MACHINE, CHUNK)                    \
    S(cyc_frame_colours, frame_argb, , cyc_frame_argb, "frame colours", MACHINE, NONE)                     \
    /* APU; the audio profile is 0 auto, 1 nes, 2 famicom. */                                              \
    S(cyc_apu_state, apu, , cyc_apu, "apu", MACHINE, CHUNK)                                                \
    S(cyc_apu_mix_cache, apu_mix, , cyc_apu_mix, "apu mix", MACHINE, DERIVED)                              \
    S(uint32_t, apu_profile_setting, , cyc_apu_profile_setting, "audio profile", MACHINE, SETTING)         \
    /* Audio output. */                                                                                    \
    S(cyc_audio_output_stage, audio_output, , cyc_audio_output, "audio output", MACHINE, CHUNK)            \
    S(cyc_audio_ring_buffer, audio_ring, , cyc_audio_ring, "audio ring", MACHINE, SAVED)                   \
    /* Trace (machine/trace.h): a null file keeps the hash only; the cycle */                              \
    /* counts the cycles closed since power-on. The hash and the cycle */                                  \
    /* travel as the "TRAC" chunk, made by the trace. */                                                   \
    S(uint8_t, trace_enabled, , cyc_trace_enabled, "trace on", MACHINE, NONE)                              \
    S(FILE *, trace_file, , cyc_trace_file, "trace file", MACHINE, NONE)                                   \
    S(uint64_t, trace_hash, , cyc_trace_hash, "trace hash", MACHINE, NONE)                                 \
    S(uint32_t, trace_cycle, , cyc_trace_cycle, "trace cycle", MACHINE, NONE)                              \
    S(cyc_trace_kept_state, trace_kept, , cyc_trace_kept, "trace kept", MACHINE, NONE)                     \
    P(cyc_trace_note, trace_note, , "trace note", MACHINE, NONE)                                           \
    /* Event ring (its entries travel with the pointer); while the ring is */                              \
    /* off (isolated mod calls), nothing is recorded or counted. */                                        \
    S(cyc_event_ring_state, event_ring, , cyc_event_ring, "event ring", KEPT, NONE)                        \
    S(uint8_t, ring_off, , cyc_ring_off, "ring off", MACHINE, SETTING)                                     \
    /* Run state and run settings; the settings read at power-on: region */                                \
    /* 0 NTSC, 1 PAL; RAM fill 1 all $00, 2 all $FF, else the default */                                   \
    /* pattern; the native tables in use. */                                                               \
    S(cyc_run_state, run, , cyc_run, "run", MACHINE, RUN)                                                  \
    S(cyc_run_settings, run_config, , cyc_run_config, "run settings", MACHINE, SETTING)                    \
    S(uint8_t, region_setting, , cyc_region_setting, "region setting", MACHINE, SETTING)                   \
    S(int32_t, ram_init_mode, , cyc_ram_init_mode, "ram fill", MACHINE, SETTING)                           \
    S(cyc_load_refusal, load_refusal, , cyc_machine_load_refusal, "load refusal", MACHINE, NONE)           \
    P(cyc_native_tables, native_tables, = cyc_native_no_tables, "native tables", MACHINE, NONE)            \
    /* Speed switches (bit 1 << s set: switch s is set; zero at rest, every */                             \
    /* shortcut on) and the statistics. */                                                                 \
    S(uint32_t, speed_switches, , cyc_speed_switches, "speed switches", MACHINE, SETTING)                  \
    S(cyc_machine_stats, stats, , cyc_stats, "statistics", MACHINE, RUN)                                   \
    /* RAM views: the installed table, its index and the capture, the */                                   \
    /* counters; a view left because code it covers was stored to; whether */                              \
    /* the board's PRG RAM writes consult the write watch. */                                              \
    P(cyc_ramview_tables, ramview, , "ram views", KEPT, NONE)                                              \
    S(cyc_ramview_counters, ramview_stats, , cyc_ramview_stats, "ram view counters", MACHINE, RUN)         \
    S(uint8_t, ramview_exit_flag, , cyc_ramview_exit_flag, "ram view exit", MACHINE, RUN)                  \
    S(uint8_t, ramview_wram_watch, , cyc_ramview_wram_watch, "ram view prg ram watch", MACHINE, SETTING)   \
    /* Observers a session installs, empty at start. While the composer */                                 \
    /* captures, the PPU keeps the background capture (its four pipeline */                                \
    /* bytes, the fourth being the pixel output now) in step with the colour */                            \
    /* pipeline and hands every visible pixel to the store; both null: not */                              \
    /* capturing. The write observer hears $2006 / $2007 writes. The */                                    \
    /* profiles count only while the driver has allocated them: pages */                                   \
    /* (page << 15 | (pc & $7FFF)), PCs outside PRG ROM (65,536), opcodes */                               \
    /* begun at a PC (65,536 sets of 256 bits). */                                                         \
    S(cyc_cpu_read_hook_fn, cpu_read_hook, , cyc_cpu_read_hook, "cpu read hook", MACHINE, NONE)            \
    S(cyc_cpu_rts_hook_fn, cpu_rts_hook, , cyc_cpu_rts_hook, "cpu rts hook", MACHINE, NONE)                \
    S(cyc_write_watch_fn, write_watch_callback, = cyc_write_watch_none, cyc_write_watch_callback,           \
      "write watch callback", MACHINE, NONE)                                                               \
    S(const cyc_read_patch *, read_patches, , cyc_read_patches, "read patches", MACHINE, NONE)             \
    S(uint32_t, read_patch_count, , cyc_read_patch_count, "read patch count", MACHINE, NONE)               \
    S(uint8_t *, ppu_bg_capture, , cyc_ppu_bg_capture, "bg capture", MACHINE, NONE)                        \
    S(cyc_ppu_bg_store_fn, ppu_bg_store, , cyc_ppu_bg_store, "bg store", MACHINE, NONE)                    \
    S(cyc_ppu_write_observer_fn, ppu_write_observer, , cyc_ppu_write_observer, "ppu write observer",       \
      MACHINE, NONE)                                                                                       \
    S(uint32_t *, profile_pages, , cyc_profile_pages, "page profile", MACHINE, NONE)                       \
    S(uint32_t *, profile_pcs, , cyc_profile_pcs, "pc profile", MACHINE, NONE)                             \
    S(cyc_opcode_sets, profile_opcodes, , cyc_profile_opcodes, "opcode profile", MACHINE, NONE)            \
    /* Host services the program installs. */                                                              \
    S(cyc_machine_host, services, = cyc_machine_no_services, cyc_machine_services, "services", KEPT, NONE)

#define CYC_MACHINE_MEMBER(type, member, init, name, section, reset, state) type member init;
#define CYC_MACHINE_PLAIN_MEMBER(type, member, init, section, reset, state) type member init;
struct cyc_machine_state {
    CYC_MACHINE_SECTIONS(CYC_MACHINE_MEMBER, CYC_MACHINE_PLAIN_MEMBER)
};
#undef CYC_MACHINE_PLAIN_MEMBER
#undef CYC_MACHINE_MEMBER

// The live machine.
extern cyc_machine_state cyc_machine;

// The units' names for their sections.
#define CYC_MACHINE_NAME(type, member, init, name, section, reset, state) \
    inline decltype(cyc_machine_state::member) &name = cyc_machine.member;
#define CYC_MACHINE_NO_NAME(type, member, init, section, reset, state)
CYC_MACHINE_SECTIONS(CYC_MACHINE_NAME, CYC_MACHINE_NO_NAME)
#undef CYC_MACHINE_NO_NAME
#undef CYC_MACHINE_NAME

// Names for parts of sections.
inline uint8_t &cyc_region = cyc_machine.clock.region;
inline uint8_t &cyc_pal_phase = cyc_machine.clock.pal_phase;
inline uint8_t &cyc_ppu_mode = cyc_machine.ppu_speed.mode;
inline uint8_t &cyc_ppu_access_idle = cyc_machine.ppu_speed.access_idle;
inline uint8_t &cyc_apu_mix_dirty = cyc_machine.apu_mix.dirty;
inline double &cyc_apu_last_mix = cyc_machine.apu_mix.last_mix;
inline uint8_t &cyc_apu_last_dmc_level = cyc_machine.apu_mix.last_dmc_level;
inline uint8_t &cyc_stop_flag = cyc_machine.run.stop;
inline uint8_t &cyc_frame_done = cyc_machine.run.frame_done;
inline uint8_t &cyc_capture_hit = cyc_machine.run.capture_hit;
inline uint8_t &cyc_hook_exit_flag = cyc_machine.run.hook_exit;
inline uint8_t &cyc_native_blocked = cyc_machine.run.native_blocked;
inline int32_t &cyc_hook_declined_pc = cyc_machine.run.hook_declined_pc;
inline uint32_t &cyc_frame_count = cyc_machine.run.frame_count;
inline int32_t &cyc_capture_scanline = cyc_machine.run_config.capture_scanline;
inline void (*&cyc_capture_callback)() = cyc_machine.run_config.capture_callback;
inline uint8_t &cyc_native_enabled = cyc_machine.run_config.native_enabled;
inline uint8_t &cyc_hooks_enabled = cyc_machine.run_config.hooks_enabled;
