// The machine as a record: its sections cover every block of the machine, a
// fresh record is the machine of a fresh process, and two machines in one
// process run alternately frame by frame, each exactly as it runs alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cartridge/fds.h"
#include "cartridge/fds_fixture.h"
#include "cartridge/image_builder.h"
#include "machine/blocks.h"
#include "machine/machine.h"
#include "machine/nes.h"
#include "speed_harness.h"

namespace {

// The live bytes of a section.
std::vector<uint8_t> live_bytes(const cyc_nes_section &s) {
    const uint8_t *p = static_cast<const uint8_t *>(s.live);
    return std::vector<uint8_t>(p, p + s.size);
}

std::vector<uint8_t> record_bytes(const cyc_nes &r, const cyc_nes_section &s) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&r) + s.offset;
    return std::vector<uint8_t>(p, p + s.size);
}

// First in the program, before anything has touched the machine.
TEST(Nes, a_fresh_record_is_the_machine_of_a_fresh_process) {
    const std::unique_ptr<cyc_nes> fresh = std::make_unique<cyc_nes>();
    for (uint32_t i = 0; i < cyc_nes_section_count; i++) {
        const cyc_nes_section &s = cyc_nes_sections[i];
        // Containers are made empty by their own constructors.
        if (s.exchange) continue;
        EXPECT_EQ(live_bytes(s), record_bytes(*fresh, s)) << s.name;
    }
}

TEST(Nes, sections_are_named_once_and_tile_the_record_without_overlap) {
    std::vector<std::pair<size_t, size_t>> spans;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < cyc_nes_section_count; i++) {
        const cyc_nes_section &s = cyc_nes_sections[i];
        for (const std::string &n : names) EXPECT_NE(n, s.name);
        names.push_back(s.name);
        ASSERT_LE(s.offset + s.size, sizeof(cyc_nes)) << s.name;
        for (auto [off, size] : spans) EXPECT_TRUE(s.offset >= off + size || s.offset + s.size <= off) << s.name;
        spans.push_back({s.offset, s.size});
    }
}

// Each live record is covered by its sections, every member at the place its
// section gives, with nothing between them but padding: a member added to a
// record without its row would stay behind in a swap.
TEST(Nes, the_sections_cover_both_live_records) {
    struct record {
        const char *name;
        const void *live;
        size_t offset, size;
    };
    const record records[] = {
        {"machine", &cyc_machine, offsetof(cyc_nes, machine), sizeof(cyc_machine_state)},
        {"cartridge", &cyc_cartridge, offsetof(cyc_nes, cartridge), sizeof(cyc_cartridge_state)},
    };
    for (const record &r : records) {
        std::vector<std::pair<size_t, size_t>> spans;
        for (uint32_t i = 0; i < cyc_nes_section_count; i++) {
            const cyc_nes_section &s = cyc_nes_sections[i];
            if (s.offset < r.offset || s.offset >= r.offset + r.size) continue;
            const size_t at = s.offset - r.offset;
            spans.push_back({at, s.size});
            if (s.live) {
                EXPECT_EQ(static_cast<const uint8_t *>(s.live), static_cast<const uint8_t *>(r.live) + at) << s.name;
            }
        }
        std::sort(spans.begin(), spans.end());
        // Padding before a section is less than the alignment its place
        // shows (the lowest set bit of its offset, at most 8).
        auto padding_before = [](size_t at) { return at ? std::min<size_t>(at & -at, 8) : 1; };
        size_t end = 0;
        for (auto [at, size] : spans) {
            EXPECT_LT(at - end, padding_before(at)) << r.name << " has a gap at " << end;
            end = at + size;
        }
        EXPECT_LT(r.size - end, 8u) << r.name << " has a gap at its end";
    }
}

// Every block of the machine (the save state's and the reset's table) lies
// inside a section, so that nothing of it stays behind in a swap.
TEST(Nes, every_machine_block_lies_in_a_section) {
    for (uint32_t b = 0; b < cyc_machine_block_count; b++) {
        const cyc_machine_block &block = cyc_machine_blocks[b];
        // The trace's chunk size is a constant of the table's own.
        if (!block.data || !strcmp(block.name, "TRAC")) continue;
        const uint8_t *p = static_cast<const uint8_t *>(block.data);
        bool found = false;
        for (uint32_t i = 0; i < cyc_nes_section_count && !found; i++) {
            const cyc_nes_section &s = cyc_nes_sections[i];
            const uint8_t *live = static_cast<const uint8_t *>(s.live);
            found = live && p >= live && p + block.size <= live + s.size;
        }
        EXPECT_TRUE(found) << block.name;
    }
}

// A disk machine parked keeps its sides, its drive and its medium, and
// another machine loaded meanwhile keeps its own: what each owns travels with
// it and is let go once.
TEST(Nes, a_parked_disk_machine_keeps_its_sides_and_the_live_one_its_own) {
    cyc_machine_reset_state();
    const std::vector<uint8_t> bios(8192, 0xEA);
    const std::vector<uint8_t> disk =
        test_disk_headered({test_disk_side({{0, 0x6000, {1, 2, 3}}}), test_disk_side({}, 65500, 1)});
    cyc_fds_load_options options;
    cyc_fds_load_options_init(&options);
    options.boot_side = 0;
    ASSERT_TRUE(cyc_machine_load_fds(bios.data(), bios.size(), disk.data(), disk.size(), &options));
    cyc_machine_power_on(0);
    cyc_machine_cpu_power_on();
    cyc_machine_run_frame();
    size_t side_size = 0;
    const uint8_t *side_bytes = cyc_fds_side_data(0, &side_size);
    const std::vector<uint8_t> side0(side_bytes, side_bytes + side_size);
    ASSERT_GT(side0.size(), 0u);
    const uint64_t disk_hash = cyc_machine_memory_hash();

    std::unique_ptr<cyc_nes> parked = std::make_unique<cyc_nes>();
    cyc_nes_swap(parked.get());
    EXPECT_FALSE(cyc_fds_is_loaded());
    EXPECT_EQ(cyc_fds_side_count(), 0u);
    EXPECT_EQ(cyc_fds_drive.inserted, -1);
    EXPECT_EQ(cyc_cart_medium.bytes, nullptr);
    EXPECT_EQ(parked->cartridge.fds_sides.size(), 2u);
    EXPECT_EQ(parked->cartridge.cart.mapper, 20);

    test_image_spec spec;
    const std::vector<uint8_t> nrom = test_image(spec);
    ASSERT_TRUE(cyc_machine_load_ines(nrom.data(), nrom.size()));
    cyc_machine_power_on(0);
    cyc_machine_cpu_power_on();
    cyc_machine_run_frame();

    cyc_nes_swap(parked.get());
    ASSERT_TRUE(cyc_fds_is_loaded());
    ASSERT_EQ(cyc_fds_side_count(), 2u);
    size_t size_now = 0;
    const uint8_t *now = cyc_fds_side_data(0, &size_now);
    EXPECT_EQ(std::vector<uint8_t>(now, now + size_now), side0);
    EXPECT_EQ(cyc_machine_memory_hash(), disk_hash);
    EXPECT_EQ(parked->cartridge.cart.mapper, 0);
    EXPECT_NE(parked->cartridge.cart_medium.bytes, nullptr);
    EXPECT_TRUE(parked->cartridge.fds_sides.empty());

    cyc_nes_release(parked.get());
    EXPECT_EQ(parked->cartridge.cart_medium.bytes, nullptr);
    EXPECT_EQ(parked->machine.event_ring.entries, nullptr);
    cyc_machine_reset_state();
}

// ---- Two machines -------------------------------------------------------------

// Pad 1 of a frame: Start now and then, and the d-pad, so that the programs
// do more than wait.
uint8_t pad_of(int frame) {
    if (frame % 40 == 20) return 0x08;
    return frame % 16 < 8 ? 0x01 : 0x80;
}

// A frame's state and picture, and the statistics, which count what the
// speed paths did (translated code or not, loop passes taken): the state
// alone cannot tell, as they change nothing of it.
struct frame_record {
    speed_frame state;
    uint64_t picture;
    uint64_t stats;
    bool operator==(const frame_record &o) const {
        return state == o.state && picture == o.picture && stats == o.stats;
    }
    const char *differing_part(const frame_record &o) const {
        if (const char *part = state.differing_part(o.state)) return part;
        return picture != o.picture ? "picture" : stats != o.stats ? "statistics" : "nothing";
    }
};

frame_record frame_now() {
    frame_record r;
    r.state = speed_capture();
    r.picture = speed_fold(0, cyc_machine_frame(), sizeof cyc_ppu_frame);
    r.stats = speed_fold(0, &cyc_stats, sizeof cyc_stats);
    return r;
}

struct machine_case {
    const char *name;
    std::string path;
    speed_engine engine;
    uint8_t align;
};

// Brings the live machine to power-on of the case's image.
void boot(const machine_case &c, bool traced) {
    cyc_machine_reset_state();
    speed_apply(speed_traced(speed_all_on, traced));
    ASSERT_TRUE(speed_use_engine(c.engine)) << c.name;
    std::string why;
    ASSERT_TRUE(speed_start(c.path, c.align, &why)) << c.name << ": " << why;
}

void run_frame(int frame) {
    cyc_machine_set_pad(0, pad_of(frame));
    cyc_machine_run_frame();
}

std::vector<frame_record> solo(const machine_case &c, int frames, bool traced) {
    boot(c, traced);
    std::vector<frame_record> out;
    for (int f = 0; f < frames; f++) {
        run_frame(f);
        out.push_back(frame_now());
    }
    return out;
}

// Runs `a` and `b` alone, then both in one process, one frame each in turn:
// every frame of each must be its solo run's.
void interleave(const machine_case &a, const machine_case &b, int frames, bool traced) {
    const std::vector<frame_record> solo_a = solo(a, frames, traced);
    const std::vector<frame_record> solo_b = solo(b, frames, traced);

    // A boots live and is parked; B boots on the machine at power-off the
    // exchange leaves live.
    std::unique_ptr<cyc_nes> parked = std::make_unique<cyc_nes>();
    boot(a, traced);
    cyc_nes_swap(parked.get());
    boot(b, traced);
    for (int f = 0; f < frames; f++) {
        run_frame(f);
        ASSERT_TRUE(frame_now() == solo_b[f]) << b.name << " frame " << f << ": " << frame_now().differing_part(solo_b[f]);
        cyc_nes_swap(parked.get());
        run_frame(f);
        ASSERT_TRUE(frame_now() == solo_a[f]) << a.name << " frame " << f << ": " << frame_now().differing_part(solo_a[f]);
        cyc_nes_swap(parked.get());
    }
    // Both machines let go of what they own: A parked, then B live.
    cyc_nes_release(parked.get());
    cyc_machine_reset_state();
    speed_use_engine(SPEED_INTERPRETER);
}

const std::string demo_rom = DEMO_ROM;
const std::string sprites_rom = PPU_SPRITES_MANY_ROM;

TEST(Nes, two_machines_run_alternately_as_each_runs_alone) {
    const machine_case demo = {"demo", demo_rom, SPEED_KNOWN_FETCH, 1};
    const machine_case sprites = {"ppu_sprites_many", sprites_rom, SPEED_INTERPRETER, 2};
    interleave(demo, sprites, 60, false);
}

TEST(Nes, two_machines_run_alternately_with_the_trace_on) {
    const machine_case demo = {"demo", demo_rom, SPEED_INTERPRETER, 3};
    const machine_case sprites = {"ppu_sprites_many", sprites_rom, SPEED_KNOWN_FETCH, 0};
    interleave(sprites, demo, 30, true);
}

#ifdef TOBRIN_NES_PUBLIC_ROMS
// Public ROMs of two boards, MMC3 among them, beside the demo cartridge.
TEST(Nes, public_roms_of_two_boards_run_alternately_as_each_runs_alone) {
    const std::string roms = TOBRIN_SHARED_ROMS;
    const machine_case mmc3 = {"hello_mmc3", roms + "/homebrew/hello_mmc3/hello_mmc3.nes", SPEED_KNOWN_FETCH, 0};
    const machine_case rhde = {"rhde", roms + "/homebrew/rhde/rhde.nes", SPEED_INTERPRETER, 1};
    const machine_case demo = {"demo", demo_rom, SPEED_KNOWN_FETCH, 2};
    interleave(mmc3, demo, 240, false);
    interleave(rhde, mmc3, 120, true);
}
#endif

}  // namespace
