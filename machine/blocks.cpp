// The machine's state blocks in one table, and the reset tests start from.
#include "machine/blocks.h"

#include <cstring>

#include "cartridge/cart.h"
#include "cartridge/fds.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/native.h"
#include "machine/ppu.h"
#include "machine/ramview.h"
#include "machine/ring.h"

namespace {

constexpr uint8_t STORED = CYC_BLOCK_STORED, SAVED = CYC_BLOCK_SAVED, DERIVED = CYC_BLOCK_DERIVED,
                  RUN = CYC_BLOCK_RUN, SETTING = CYC_BLOCK_SETTING;

// The trace's hash and cycle number travel as the "TRAC" chunk, not as
// these two variables' bytes.
uint64_t trace_chunk_size = CYC_TRACE_CHUNK_SIZE;

}  // namespace

#define BLOCK(name, var, kind) \
    { name, (void *)&(var), sizeof(var), kind, nullptr, 0 }

const cyc_machine_block cyc_machine_blocks[] = {
    // The save state's machine chunks, in their order.
    BLOCK("CPU ", cyc_cpu, STORED),
    BLOCK("HW  ", cyc_bus, STORED),
    BLOCK("TIME", cyc_extra_lines, STORED),
    BLOCK("REGN", cyc_clock, STORED),
    BLOCK("ZAPP", cyc_zapper, STORED),
    {"CART", &cyc_cart, sizeof cyc_cart, STORED, nullptr, 0},
    {"PPU ", &cyc_ppu, sizeof cyc_ppu, STORED, cyc_ppu_fields, 109},
    BLOCK("PICI", cyc_ppu_frame, STORED),
    BLOCK("PICL", cyc_ppu_scanline_info, STORED),
    BLOCK("PICB", cyc_ppu_bg_opaque, STORED),
    {"APU ", &cyc_apu, sizeof cyc_apu, STORED, cyc_apu_fields, 49},
    BLOCK("AOUT", cyc_audio_output, SAVED),
    BLOCK("AOUT ring", cyc_audio_ring, SAVED),
    {"TRAC", &trace_chunk_size, sizeof trace_chunk_size, SAVED, nullptr, 0},
    // The disk drive's bookkeeping; its sides travel in the "FDSM" chunk.
    BLOCK("fds drive", cyc_fds_drive, SAVED),

    // Decided again from the stored blocks after a load.
    BLOCK("ppu speed", cyc_ppu_speed, DERIVED),
    BLOCK("apu mix", cyc_apu_mix, DERIVED),
    BLOCK("batching", cyc_cpu_fast, DERIVED),
    BLOCK("opcode fetch", cyc_bus_opcode_fetch, DERIVED),

    // Where the run loop stands, and its statistics.
    BLOCK("run", cyc_run, RUN),
    BLOCK("isolated call", cyc_isolated, RUN),
    BLOCK("isolated writes", cyc_isolated_writes, RUN),
    BLOCK("native intervals", cyc_native_intervals, RUN),
    BLOCK("idle loop cycles", cyc_cpu_loop_cycles, RUN),
    BLOCK("native cycles", cyc_native_cycles, RUN),
    BLOCK("ram view cycles", cyc_ramview_cycles, RUN),
    BLOCK("ram view counters", cyc_ramview_stats, RUN),
    BLOCK("ram view exit", cyc_ramview_exit_flag, RUN),
    BLOCK("interpreted ram cycles", cyc_interp_ram_cycles, RUN),
    BLOCK("interpreted rom cycles", cyc_interp_rom_cycles, RUN),
    BLOCK("interpreted io cycles", cyc_interp_io_cycles, RUN),
    BLOCK("interpreted wram cycles", cyc_interp_wram_cycles, RUN),
    BLOCK("apu spans", cyc_apu_span_count, RUN),
    BLOCK("apu span cycles", cyc_apu_span_cycles, RUN),
    BLOCK("ppu sprite spans", cyc_ppu_sprite_spans, RUN),
    BLOCK("ppu raster tiles", cyc_ppu_raster_tiles, RUN),
    BLOCK("ppu line ends", cyc_ppu_line_ends, RUN),

    // Chosen by the program or a test.
    BLOCK("run settings", cyc_run_config, SETTING),
    BLOCK("region setting", cyc_region_setting, SETTING),
    BLOCK("ram fill", cyc_ram_init_mode, SETTING),
    BLOCK("audio profile", cyc_apu_profile_setting, SETTING),
    BLOCK("write watch", cyc_write_watch, SETTING),
    BLOCK("prg refetch", cyc_prg_refetch, SETTING),
    BLOCK("batching off", cyc_bus_batching_off, SETTING),
    BLOCK("interpreter batching off", cyc_cpu_batching_off, SETTING),
    BLOCK("translated loop passes off", cyc_native_loop_passes_off, SETTING),
    BLOCK("apu single ticks", cyc_apu_single_ticks_only, SETTING),
    BLOCK("apu quiet ticks off", cyc_apu_quiet_ticks_off, SETTING),
    BLOCK("apu sample blocks off", cyc_apu_sample_blocks_off, SETTING),
    BLOCK("ppu full model", cyc_ppu_full_model_only, SETTING),
    BLOCK("ram view prg ram watch", cyc_ramview_wram_watch, SETTING),
    BLOCK("ring off", cyc_ring_off, SETTING),
    BLOCK("fds sound output", cyc_fds_output, SETTING),
};
const uint32_t cyc_machine_block_count = sizeof(cyc_machine_blocks) / sizeof(cyc_machine_blocks[0]);

#undef BLOCK

void cyc_machine_reset_state() {
    cyc_cart_unload();
    for (const cyc_machine_block &b : cyc_machine_blocks)
        if (b.data != &trace_chunk_size && b.data != &cyc_cart) memset(b.data, 0, b.size);
    // The values that are not zero at rest.
    cyc_zapper = {};
    cyc_zapper.x = cyc_zapper.y = -1;
    cyc_run = {};
    cyc_run_config = {};
    cyc_trace_reset();
    cyc_trace_enabled = 0;
    cyc_trace_file = nullptr;
    cyc_ring_reset();
    cyc_fds_unload();
    // Hooks and observers the program or a test installs.
    cyc_cpu_read_hook = nullptr;
    cyc_cpu_rts_hook = nullptr;
    cyc_write_watch_callback = cyc_write_watch_none;
    cyc_read_patches = nullptr;
    cyc_read_patch_count = 0;
    cyc_ppu_bg_capture = nullptr;
    cyc_ppu_bg_store = nullptr;
    cyc_ppu_write_observer = nullptr;
    cyc_profile_pages = cyc_profile_pcs = nullptr;
    cyc_profile_opcodes = nullptr;
    cyc_native_install_tables(nullptr, nullptr, 0);
}
