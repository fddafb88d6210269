// The machine's state blocks: the stored ones have the sizes of their save
// chunks, names are unique, and one call brings every block back to rest.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cartridge/cart.h"
#include "machine/apu.h"
#include "machine/blocks.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/ppu.h"

namespace {

// Holds the machine's block table against fixed lists, then checks that one reset undoes a run.
// The first two tests walk cyc_machine_blocks up to its count, one for names and sizes, the other
// for chunk order and versions, so a changed block needs its list changed too. The last test works
// on the live globals instead: load, power on, run, disturb, reset, compare.
TEST(MachineBlocks, stored_blocks_have_their_chunk_sizes) {
    const std::map<std::string, uint64_t> chunk = {
        {"CPU ", 20},   {"HW  ", 2072},   {"TIME", 8},    {"REGN", 8},
        {"ZAPP", 24},   {"CART", 133720}, {"PPU ", 4656}, {"PICI", 122880},
        {"PICL", 1440}, {"PICB", 61440},  {"APU ", 132},
    };
    std::set<std::string> names, stored;
    for (uint32_t i = 0; i < cyc_machine_block_count; i++) {
        const cyc_machine_block &b = cyc_machine_blocks[i];
        EXPECT_TRUE(names.insert(b.name).second) << "two blocks named " << b.name;
        if (b.kind != CYC_BLOCK_STORED) continue;
        stored.insert(b.name);
        // Stops the test on an unknown name, since at() below would throw.
        ASSERT_TRUE(chunk.count(b.name)) << b.name;
        EXPECT_EQ(b.size, chunk.at(b.name)) << b.name;
    }
    // Every stored name is in the map by now, so equal counts mean no listed chunk lacks its
    // block.
    EXPECT_EQ(stored.size(), chunk.size());
}

// The blocks with a chunk are the save state's machine sections, in the
// order a state holds them, each with the first version that may hold it.
TEST(MachineBlocks, the_blocks_with_a_chunk_are_the_save_states_sections) {
    const std::vector<std::pair<std::string, int>> sections = {
        {"CPU ", 1}, {"HW  ", 1}, {"TIME", 2}, {"REGN", 4}, {"ZAPP", 3}, {"CART", 1},
        {"CHRR", 1}, {"PPU ", 1}, {"PICI", 1}, {"PICL", 1}, {"PICB", 1}, {"APU ", 1},
        {"AOUT", 1}, {"TRAC", 1}, {"FDSM", 1}, {"FDSH", 1},
    };
    std::vector<std::pair<std::string, int>> found;
    for (uint32_t i = 0; i < cyc_machine_block_count; i++) {
        const cyc_machine_block &b = cyc_machine_blocks[i];
        if (b.chunk == CYC_CHUNK_NONE) continue;
        found.push_back({b.name, b.since});
        EXPECT_TRUE(b.kind == CYC_BLOCK_STORED || b.kind == CYC_BLOCK_SAVED) << b.name;
    }
    EXPECT_EQ(found, sections);
}

TEST(MachineBlocks, reset_brings_every_block_back_to_rest) {
    // A 16-byte iNES header and two 16 KB program pages filled with NOP; the reset vector thus
    // reads $EAEA, inside the ROM.
    std::vector<uint8_t> image(16 + 32768, 0xEA);
    memcpy(image.data(), "NES\x1A\x02\x00\x00\x00", 8);
    memset(image.data() + 8, 0, 8);
    ASSERT_TRUE(cyc_machine_load_ines(image.data(), image.size()));
    cyc_machine_power_on(1);
    for (int i = 0; i < 2; i++) cyc_machine_run_frame();
    // Each value set here differs from the one expected after the reset, so a block left untouched
    // shows up. Some rest values are -1 or 1, which zero-filling alone would miss.
    cyc_region = 1;
    cyc_hook_declined_pc = 0x8000;
    cyc_capture_scanline = 100;
    cyc_native_enabled = 0;
    cyc_apu_mix_dirty = 1;
    cyc_zapper.port = 2;

    cyc_machine_reset_state();
    EXPECT_EQ(cyc_frame_count, 0u);
    EXPECT_EQ(cyc_bus.cycles, 0u);
    EXPECT_EQ(cyc_region, 0);
    EXPECT_EQ(cyc_hook_declined_pc, -1);
    EXPECT_EQ(cyc_capture_scanline, -1);
    EXPECT_EQ(cyc_native_enabled, 1);
    EXPECT_EQ(cyc_apu_mix_dirty, 0);
    EXPECT_EQ(cyc_ppu.scanline, 0);
    EXPECT_EQ(cyc_zapper.port, 0);
    EXPECT_EQ(cyc_zapper.x, -1);
    // The reset drops the cartridge as well, so another run needs a fresh load.
    EXPECT_EQ(cyc_cart.prg_pages, 0u);
    EXPECT_EQ(cyc_cart_medium.bytes, nullptr);
}

}  // namespace
