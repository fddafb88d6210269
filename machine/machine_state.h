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

struct cyc_machine_state {
    // CPU.
    cyc_cpu_regs cpu;
    cyc_cpu_fast_state cpu_fast;  // the batching record
    cyc_cpu_loop_passes cpu_loop_passes;

    // Bus and clock.
    cyc_bus_state bus;
    cyc_region_state clock;
    uint8_t bus_opcode_fetch;
    uint8_t prg_refetch;
    uint32_t bus_status_at;
    cyc_extra_lines_state extra_lines;
    cyc_zapper_state zapper = cyc_zapper_at_rest;
    cyc_isolated_state isolated;
    uint64_t isolated_writes;  // writes outside RAM and PRG RAM during isolated calls
    // One mark per watched byte: 0..2047 CPU RAM, 2048 + n PRG RAM byte n.
    uint8_t write_watch[0x8800];

    // PPU, and the pictures it leaves.
    cyc_ppu_state ppu;
    cyc_ppu_speed_state ppu_speed;
    cyc_ppu_line_count ppu_line_sprites[2];  // a line's and the next's
    uint16_t ppu_frame[256 * 240];  // emphasis << 6 | colour
    cyc_ppu_line_info ppu_scanline_info[240];
    uint8_t ppu_bg_opaque[256 * 240];
    uint32_t frame_argb[256 * 240];  // the frame as colours, filled by cyc_machine_frame_argb

    // APU.
    cyc_apu_state apu;
    cyc_apu_mix_cache apu_mix;
    uint32_t apu_profile_setting;  // 0 auto, 1 nes, 2 famicom

    // Audio output.
    cyc_audio_output_stage audio_output;
    cyc_audio_ring_buffer audio_ring;

    // Trace (machine/trace.h).
    uint8_t trace_enabled;
    FILE *trace_file;  // null: hash only
    uint64_t trace_hash;
    uint32_t trace_cycle;  // cycles closed since power-on
    cyc_trace_kept_state trace_kept;
    cyc_trace_note trace_note;

    // Event ring (its entries travel with the pointer).
    cyc_event_ring_state event_ring;
    uint8_t ring_off;  // while set (isolated mod calls), nothing is recorded or counted

    // Run state and run settings; the settings read at power-on.
    cyc_run_state run;
    cyc_run_settings run_config;
    uint8_t region_setting;   // 0 NTSC, 1 PAL
    int32_t ram_init_mode;    // 1 all $00, 2 all $FF, else the default pattern
    cyc_load_refusal load_refusal;
    cyc_native_tables native_tables = cyc_native_no_tables;  // the set in use

    // Speed switches (bit 1 << s set: switch s is set; zero at rest, every
    // shortcut on) and the statistics.
    uint32_t speed_switches;
    cyc_machine_stats stats;

    // RAM views: the installed table, its index and the capture, the
    // counters and flags.
    cyc_ramview_tables ramview;
    cyc_ramview_counters ramview_stats;
    uint8_t ramview_exit_flag;   // a view left because code it covers was stored to
    uint8_t ramview_wram_watch;  // the board's PRG RAM writes consult the write watch

    // Observers a session installs. Hook slots, empty at start.
    cyc_cpu_read_hook_fn cpu_read_hook;
    cyc_cpu_rts_hook_fn cpu_rts_hook;
    cyc_write_watch_fn write_watch_callback = cyc_write_watch_none;
    const cyc_read_patch *read_patches;
    uint32_t read_patch_count;
    // The composer's background-pixel record. While it captures, the PPU
    // keeps `ppu_bg_capture` (its four pipeline bytes, the fourth being the
    // pixel output now) in step with the colour pipeline and hands every
    // visible pixel to `ppu_bg_store`. Both null: not capturing.
    uint8_t *ppu_bg_capture;
    void (*ppu_bg_store)(uint32_t pixel_index, int emphasis, bool greyscale);
    // Optional observer of $2006 / $2007 writes: (register, address, value, step).
    cyc_ppu_write_observer_fn ppu_write_observer;
    // Profiles, counted only while the driver has allocated them (zero-filled).
    uint32_t *profile_pages;          // cyc_machine_profile_slots() entries: page << 15 | (pc & $7FFF)
    uint32_t *profile_pcs;            // 65,536 entries, code outside PRG ROM
    uint8_t (*profile_opcodes)[32];   // 65,536 sets of 256 bits: opcodes begun at a PC

    // Host services the program installs.
    cyc_machine_host services = cyc_machine_no_services;
};

// The live machine.
extern cyc_machine_state cyc_machine;

// The units' names for their sections.
inline cyc_cpu_regs &cyc_cpu = cyc_machine.cpu;
inline cyc_cpu_fast_state &cyc_cpu_fast = cyc_machine.cpu_fast;

inline cyc_bus_state &cyc_bus = cyc_machine.bus;
inline cyc_region_state &cyc_clock = cyc_machine.clock;
inline uint8_t &cyc_region = cyc_machine.clock.region;
inline uint8_t &cyc_pal_phase = cyc_machine.clock.pal_phase;
inline uint8_t &cyc_bus_opcode_fetch = cyc_machine.bus_opcode_fetch;
inline uint8_t &cyc_prg_refetch = cyc_machine.prg_refetch;
inline uint32_t &cyc_bus_status_at = cyc_machine.bus_status_at;
inline cyc_extra_lines_state &cyc_extra_lines = cyc_machine.extra_lines;
inline cyc_zapper_state &cyc_zapper = cyc_machine.zapper;
inline cyc_isolated_state &cyc_isolated = cyc_machine.isolated;
inline uint64_t &cyc_isolated_writes = cyc_machine.isolated_writes;
inline uint8_t (&cyc_write_watch)[0x8800] = cyc_machine.write_watch;

inline cyc_ppu_state &cyc_ppu = cyc_machine.ppu;
inline cyc_ppu_speed_state &cyc_ppu_speed = cyc_machine.ppu_speed;
inline uint8_t &cyc_ppu_mode = cyc_machine.ppu_speed.mode;
inline uint8_t &cyc_ppu_access_idle = cyc_machine.ppu_speed.access_idle;
inline uint16_t (&cyc_ppu_frame)[256 * 240] = cyc_machine.ppu_frame;
inline cyc_ppu_line_info (&cyc_ppu_scanline_info)[240] = cyc_machine.ppu_scanline_info;
inline uint8_t (&cyc_ppu_bg_opaque)[256 * 240] = cyc_machine.ppu_bg_opaque;
inline uint32_t (&cyc_frame_argb)[256 * 240] = cyc_machine.frame_argb;

inline cyc_apu_state &cyc_apu = cyc_machine.apu;
inline cyc_apu_mix_cache &cyc_apu_mix = cyc_machine.apu_mix;
inline uint8_t &cyc_apu_mix_dirty = cyc_machine.apu_mix.dirty;
inline double &cyc_apu_last_mix = cyc_machine.apu_mix.last_mix;
inline uint8_t &cyc_apu_last_dmc_level = cyc_machine.apu_mix.last_dmc_level;
inline uint32_t &cyc_apu_profile_setting = cyc_machine.apu_profile_setting;
inline cyc_audio_output_stage &cyc_audio_output = cyc_machine.audio_output;
inline cyc_audio_ring_buffer &cyc_audio_ring = cyc_machine.audio_ring;

inline uint8_t &cyc_trace_enabled = cyc_machine.trace_enabled;
inline FILE *&cyc_trace_file = cyc_machine.trace_file;
inline uint64_t &cyc_trace_hash = cyc_machine.trace_hash;
inline uint32_t &cyc_trace_cycle = cyc_machine.trace_cycle;
inline cyc_trace_kept_state &cyc_trace_kept = cyc_machine.trace_kept;

inline cyc_event_ring_state &cyc_event_ring = cyc_machine.event_ring;
inline uint8_t &cyc_ring_off = cyc_machine.ring_off;

inline cyc_run_state &cyc_run = cyc_machine.run;
inline uint8_t &cyc_stop_flag = cyc_machine.run.stop;
inline uint8_t &cyc_frame_done = cyc_machine.run.frame_done;
inline uint8_t &cyc_capture_hit = cyc_machine.run.capture_hit;
inline uint8_t &cyc_hook_exit_flag = cyc_machine.run.hook_exit;
inline uint8_t &cyc_native_blocked = cyc_machine.run.native_blocked;
inline int32_t &cyc_hook_declined_pc = cyc_machine.run.hook_declined_pc;
inline uint32_t &cyc_frame_count = cyc_machine.run.frame_count;
inline cyc_run_settings &cyc_run_config = cyc_machine.run_config;
inline int32_t &cyc_capture_scanline = cyc_machine.run_config.capture_scanline;
inline void (*&cyc_capture_callback)() = cyc_machine.run_config.capture_callback;
inline uint8_t &cyc_native_enabled = cyc_machine.run_config.native_enabled;
inline uint8_t &cyc_hooks_enabled = cyc_machine.run_config.hooks_enabled;
inline uint8_t &cyc_region_setting = cyc_machine.region_setting;
inline int32_t &cyc_ram_init_mode = cyc_machine.ram_init_mode;
inline cyc_load_refusal &cyc_machine_load_refusal = cyc_machine.load_refusal;

inline uint32_t &cyc_speed_switches = cyc_machine.speed_switches;
inline cyc_machine_stats &cyc_stats = cyc_machine.stats;

inline cyc_ramview_counters &cyc_ramview_stats = cyc_machine.ramview_stats;
inline uint8_t &cyc_ramview_exit_flag = cyc_machine.ramview_exit_flag;
inline uint8_t &cyc_ramview_wram_watch = cyc_machine.ramview_wram_watch;

inline cyc_cpu_read_hook_fn &cyc_cpu_read_hook = cyc_machine.cpu_read_hook;
inline cyc_cpu_rts_hook_fn &cyc_cpu_rts_hook = cyc_machine.cpu_rts_hook;
inline cyc_write_watch_fn &cyc_write_watch_callback = cyc_machine.write_watch_callback;
inline const cyc_read_patch *&cyc_read_patches = cyc_machine.read_patches;
inline uint32_t &cyc_read_patch_count = cyc_machine.read_patch_count;
inline uint8_t *&cyc_ppu_bg_capture = cyc_machine.ppu_bg_capture;
inline void (*&cyc_ppu_bg_store)(uint32_t, int, bool) = cyc_machine.ppu_bg_store;
inline cyc_ppu_write_observer_fn &cyc_ppu_write_observer = cyc_machine.ppu_write_observer;
inline uint32_t *&cyc_profile_pages = cyc_machine.profile_pages;
inline uint32_t *&cyc_profile_pcs = cyc_machine.profile_pcs;
inline uint8_t (*&cyc_profile_opcodes)[32] = cyc_machine.profile_opcodes;

inline cyc_machine_host &cyc_machine_services = cyc_machine.services;
