// One NES as a record: every piece of state that belongs to one machine rather
// than to the program, as named sections. The machine runs on its live
// state (the globals the hot paths reach by name, at fixed addresses); a
// second machine waits in a record of its own, parked, and cyc_nes_swap
// exchanges the two between frames. A record made fresh (cyc_nes{}) is a
// machine at power-off, as a fresh process finds the live one.
//
// What stays out is the program's or nobody's: tables built once (palettes,
// the mixer and sound-chip tables, the game database), the wiring between
// the machine and the boards (cyc_board_services, cyc_fds_event_sink), the
// VRC7 core allocator, the test stand-ins for the machine's units, the exit
// dump path of the event ring, and scratch a call fills before it reads
// (the span renderer's rows, its output-colour memo).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "cartridge/cart.h"
#include "cartridge/cartridge_state.h"
#include "cartridge/disk_control.h"
#include "cartridge/disk_save.h"
#include "cartridge/fds.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/bus_access.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/native.h"
#include "machine/ppu.h"
#include "machine/ramview.h"
#include "machine/ring.h"
#include "machine/speed.h"
#include "machine/trace.h"

// A module's own pieces of state (file statics), kept as bytes (copied, so
// never read in place).
template <uint32_t N>
struct cyc_nes_bytes {
    uint8_t bytes[N];
};

struct cyc_nes {
    // CPU.
    cyc_cpu_regs cpu;
    cyc_cpu_fast_state cpu_fast;
    cyc_nes_bytes<CYC_CPU_LOOP_PASS_BYTES> cpu_loop_passes;

    // Bus and clock.
    cyc_bus_state bus;
    cyc_region_state clock;
    uint8_t bus_opcode_fetch;
    uint8_t prg_refetch;
    uint32_t bus_status_at;
    cyc_extra_lines_state extra_lines;
    cyc_zapper_state zapper = cyc_zapper_at_rest;
    cyc_isolated_state isolated;
    uint64_t isolated_writes;
    uint8_t write_watch[0x8800];

    // PPU, and the pictures it leaves.
    cyc_ppu_state ppu;
    cyc_ppu_speed_state ppu_speed;
    cyc_nes_bytes<CYC_PPU_LINE_SPRITE_BYTES> ppu_line_sprites;
    uint16_t ppu_frame[256 * 240];
    cyc_ppu_line_info ppu_scanline_info[240];
    uint8_t ppu_bg_opaque[256 * 240];
    uint32_t frame_argb[256 * 240];

    // APU.
    cyc_apu_state apu;
    cyc_apu_mix_cache apu_mix;
    uint32_t apu_profile_setting;

    // Audio output.
    cyc_audio_output_stage audio_output;
    cyc_audio_ring_buffer audio_ring;

    // Cartridge and disk: the record, the medium (its bytes travel with the
    // pointer), the board's table, the VRC7 core, the drive and its sides,
    // its sound output, the disk assistant, the host's disk control, the
    // disk saves and the disk notify hook (cartridge/cartridge_state.h).
    cyc_cartridge_state cartridge;

    // Trace.
    uint8_t trace_enabled;
    FILE *trace_file;
    uint64_t trace_hash;
    uint32_t trace_cycle;
    cyc_trace_kept_state trace_kept;
    cyc_nes_bytes<CYC_TRACE_NOTE_BYTES> trace_note;

    // Event ring (its entries travel with the pointer).
    cyc_event_ring_state event_ring;
    uint8_t ring_off;

    // Run state and run settings.
    cyc_run_state run;
    cyc_run_settings run_config;
    uint8_t region_setting;
    int32_t ram_init_mode;
    cyc_load_refusal load_refusal;
    cyc_native_tables native_tables = cyc_native_no_tables;

    // Speed switches and statistics.
    uint32_t speed_switches;
    cyc_machine_stats stats;

    // RAM views: the installed table, its index, the capture, the counters.
    cyc_nes_bytes<CYC_RAMVIEW_BYTES> ramview;
    cyc_ramview_counters ramview_stats;
    uint8_t ramview_exit_flag;
    uint8_t ramview_wram_watch;

    // Observers a session installs: hooks, patches, captures, profiles.
    cyc_cpu_read_hook_fn cpu_read_hook;
    cyc_cpu_rts_hook_fn cpu_rts_hook;
    cyc_write_watch_fn write_watch_callback = cyc_write_watch_none;
    const cyc_read_patch *read_patches;
    uint32_t read_patch_count;
    uint8_t *ppu_bg_capture;
    void (*ppu_bg_store)(uint32_t pixel_index, int emphasis, bool greyscale);
    cyc_ppu_write_observer_fn ppu_write_observer;
    uint32_t *profile_pages;
    uint32_t *profile_pcs;
    uint8_t (*profile_opcodes)[32];

    // Host services the program installs.
    cyc_machine_host services = cyc_machine_no_services;
};

// What a test's reset does with a section.
enum cyc_nes_section_kind : uint8_t {
    CYC_NES_MACHINE,  // back to power-off
    CYC_NES_KEPT,     // kept: installed by the program, or memory the machine keeps across loads
};

// One section: where it lies in the record and in the live machine. A
// section made of a module's pieces has no live address of its own: its
// pieces lie one after the other in the record. One that owns memory
// through containers is exchanged by its module instead.
struct cyc_nes_section {
    const char *name;
    size_t offset;  // in cyc_nes
    void *live;     // null: the pieces in `parts`, or `exchange`
    size_t size;
    const cyc_parked_part *parts;
    uint32_t part_count;
    uint8_t kind;                      // cyc_nes_section_kind
    void (*exchange)(void *parked);   // given the record's member
};

extern const cyc_nes_section cyc_nes_sections[];
extern const uint32_t cyc_nes_section_count;

// Exchanges every section of the live machine with the parked record's:
// the parked machine runs from here on, and the one that ran waits in the
// record. Between frames only (nothing of a frame under way is parked).
void cyc_nes_swap(cyc_nes *parked);
// The same for the sections a test's reset takes back to power-off
// (CYC_NES_MACHINE); the kept ones stay where they are.
void cyc_nes_swap_machine(cyc_nes *parked);
// Lets go of what the parked machine owns through pointers (the image and
// its RAM, the VRC7 core, the event ring's entries, the RAM views' index and
// capture; its containers go with the record), leaving it at power-off but
// for what the program installed: before a parked record is dropped.
void cyc_nes_release(cyc_nes *parked);
