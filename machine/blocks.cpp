// The machine's state blocks in one table, and the reset tests start from.
#include "machine/blocks.h"

#include <cstring>
#include <memory>

#include "cartridge/cart.h"
#include "cartridge/fds.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/native.h"
#include "machine/nes.h"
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
    { name, (void *)&(var), sizeof(var), kind, CYC_CHUNK_NONE, 0, nullptr, 0 }
#define CHUNK(name, var, kind, rule, since) \
    { name, (void *)&(var), sizeof(var), kind, rule, since, nullptr, 0 }

// A section's row by what a save state does with it: a section with a chunk
// has its row above, one that no save state holds has none.
#define STATE_ROW_CHUNK(name, var)
#define STATE_ROW_SAVED(name, var) BLOCK(name, var, SAVED),
#define STATE_ROW_DERIVED(name, var) BLOCK(name, var, DERIVED),
#define STATE_ROW_RUN(name, var) BLOCK(name, var, RUN),
#define STATE_ROW_SETTING(name, var) BLOCK(name, var, SETTING),
#define STATE_ROW_NONE(name, var)
#define MACHINE_ROW(type, member, init, name, section, reset, state) STATE_ROW_##state(section, cyc_machine.member)
#define MACHINE_PLAIN_ROW(type, member, init, section, reset, state) STATE_ROW_##state(section, cyc_machine.member)
#define CARTRIDGE_ROW(type, member, init, name, section, reset, state) STATE_ROW_##state(section, cyc_cartridge.member)
#define CARTRIDGE_PLAIN_ROW(type, member, init, section, reset, state) STATE_ROW_##state(section, cyc_cartridge.member)

const cyc_machine_block cyc_machine_blocks[] = {
    // The save state's machine chunks, in their order.
    CHUNK("CPU ", cyc_cpu, STORED, CYC_CHUNK_ALWAYS, 1),
    CHUNK("HW  ", cyc_bus, STORED, CYC_CHUNK_ALWAYS, 1),
    CHUNK("TIME", cyc_extra_lines, STORED, CYC_CHUNK_ALWAYS, 2),
    CHUNK("REGN", cyc_clock, STORED, CYC_CHUNK_PAL, 4),
    CHUNK("ZAPP", cyc_zapper, STORED, CYC_CHUNK_ZAPPER, 3),
    CHUNK("CART", cyc_cart, STORED, CYC_CHUNK_ALWAYS, 1),
    // The CHR RAM lies in the medium, beside the image's bytes.
    {"CHRR", nullptr, 0, SAVED, CYC_CHUNK_CHR_RAM, 1, nullptr, 0},
    {"PPU ", &cyc_ppu, sizeof cyc_ppu, STORED, CYC_CHUNK_ALWAYS, 1, cyc_ppu_fields, 109},
    CHUNK("PICI", cyc_ppu_frame, STORED, CYC_CHUNK_ALWAYS, 1),
    CHUNK("PICL", cyc_ppu_scanline_info, STORED, CYC_CHUNK_ALWAYS, 1),
    CHUNK("PICB", cyc_ppu_bg_opaque, STORED, CYC_CHUNK_ALWAYS, 1),
    {"APU ", &cyc_apu, sizeof cyc_apu, STORED, CYC_CHUNK_ALWAYS, 1, cyc_apu_fields, 49},
    CHUNK("AOUT", cyc_audio_output, SAVED, CYC_CHUNK_ALWAYS, 1),
    CHUNK("TRAC", trace_chunk_size, SAVED, CYC_CHUNK_ALWAYS, 1),
    // The disk drive with its sides, and the disk assistant: the disk
    // system saves them (the program installs its part).
    {"FDSM", nullptr, 0, SAVED, CYC_CHUNK_DISK, 1, nullptr, 0},
    {"FDSH", nullptr, sizeof(cyc_fds_hle_state), SAVED, CYC_CHUNK_DISK, 1, nullptr, 0},

    // The sections that have no chunk of their own, by what a save state
    // does with them, from the records' lists (the audio ring travels with
    // the "AOUT" chunk, the drive's bookkeeping with the "FDSM" chunk).
    CYC_MACHINE_SECTIONS(MACHINE_ROW, MACHINE_PLAIN_ROW)
    CYC_CARTRIDGE_SECTIONS(CARTRIDGE_ROW, CARTRIDGE_PLAIN_ROW, CARTRIDGE_PLAIN_ROW)
};
const uint32_t cyc_machine_block_count = sizeof(cyc_machine_blocks) / sizeof(cyc_machine_blocks[0]);

#undef CARTRIDGE_PLAIN_ROW
#undef CARTRIDGE_ROW
#undef MACHINE_PLAIN_ROW
#undef MACHINE_ROW
#undef STATE_ROW_NONE
#undef STATE_ROW_SETTING
#undef STATE_ROW_RUN
#undef STATE_ROW_DERIVED
#undef STATE_ROW_SAVED
#undef STATE_ROW_CHUNK
#undef CHUNK
#undef BLOCK

bool cyc_machine_block_has_chunk(const cyc_machine_block &b) {
    switch (b.chunk) {
    case CYC_CHUNK_ALWAYS: return true;
    case CYC_CHUNK_PAL: return cyc_region == 1;
    case CYC_CHUNK_ZAPPER: return cyc_zapper.port != 0;
    case CYC_CHUNK_CHR_RAM: return cyc_cart.chr_ram_size != 0;
    case CYC_CHUNK_DISK: return cyc_fds_is_loaded();
    default: return false;
    }
}

void cyc_machine_reset_state() {
    // What the machine owns outside its records is let go first: the image's
    // bytes, the disk sides, the VRC7 core.
    cyc_cart_unload();
    cyc_fds_unload();
    cyc_board_vrc7_audio_free();
    // Then one exchange with a machine at power-off; what the program
    // installed (services, RAM views, disk assistant settings) stays, and so
    // do the event ring's entries.
    std::unique_ptr<cyc_nes> rest = std::make_unique<cyc_nes>();
    cyc_nes_swap_machine(rest.get());
    cyc_ring_reset();
}
