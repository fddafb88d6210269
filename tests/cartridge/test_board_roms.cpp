// Public test ROMs on the MMC boards, one row per ROM: blargg's MMC3 counter
// tests and the multi-test images, which run on MMC1 with PRG RAM at $6000.
// A ROM that fails by this machine's design carries its failure code and the
// reason beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/ppu_rom_harness.h"

namespace {

enum ram_fill { RAM_PATTERN, RAM_ZERO };

struct board_rom_row {
    const char *path;   // below the shared ROM folder
    int frames;         // enough for the ROM to finish
    uint8_t align;      // CPU/PPU alignment at power-on
    ram_fill ram;       // CPU RAM at power-on
    int expected_code;  // 0: passes; else the $6000 result it must report (-1: none)
    const char *why;    // reason for an expected failure
};

// The counter follows the revision that reloads a zero count with the latch
// and then raises the IRQ whenever the count is zero, so a latch of 0 fires
// on every clock; the older revision this ROM checks fires only when a
// decrement reaches zero.
const char *const other_revision =
    "the older MMC3 revision: a latch of 0 raises the IRQ here on every clock";
// The pre-render line's counter clock comes with A12 rising in the first half
// of dot 261. At alignments 0, 2 and 3 the IRQ it raises is taken after the
// second NOP of the ROM's window instead of after the INC that follows (the
// ROM's "should occur later"); at alignment 1 it lands inside the window.
const char *const early_prerender_irq =
    "at alignment 0 the pre-render line's IRQ reaches the CPU one poll early";
// The odd-frame skip sees a rendering enable written at pre-render dot 338 at
// alignments 0, 1 and 3 (the single ROM's row in the PPU table says the same).
const char *const late_enable =
    "10-even_odd_timing: an enable written at pre-render dot 338 still skips the dot";
// The image holds 80 KB of PRG: the allocation is 128 KB with zeros past the
// image, so the fixed last bank of the power-on mode holds no program and no
// vectors, and the ROM never reports.
const char *const short_prg =
    "80 KB PRG: the fixed last 16 KB bank lies in the zero fill past the image";

// instr_timing.nes keeps a test counter in each of its two banks, at
// different addresses, and initialises neither: with the default RAM pattern
// the second counter starts at $F0 and the bank-switch loop never ends, so it
// runs with RAM cleared (the --ram-init choice of $00).
const board_rom_row rows[] = {
    {"mmc3_test_2/rom_singles/1-clocking.nes", 300, 0, RAM_PATTERN, 0, nullptr},
    {"mmc3_test_2/rom_singles/2-details.nes", 300, 0, RAM_PATTERN, 0, nullptr},
    {"mmc3_test_2/rom_singles/3-A12_clocking.nes", 300, 0, RAM_PATTERN, 0, nullptr},
    {"mmc3_test_2/rom_singles/4-scanline_timing.nes", 600, 0, RAM_PATTERN, 2, early_prerender_irq},
    {"mmc3_test_2/rom_singles/4-scanline_timing.nes", 600, 1, RAM_PATTERN, 0, nullptr},
    {"mmc3_test_2/rom_singles/5-MMC3.nes", 300, 0, RAM_PATTERN, 0, nullptr},
    {"mmc3_test_2/rom_singles/6-MMC3_alt.nes", 300, 0, RAM_PATTERN, 2, other_revision},
    {"instr_test-v5/all_instrs.nes", 4000, 0, RAM_PATTERN, 0, nullptr},
    {"instr_test-v5/official_only.nes", 4000, 0, RAM_PATTERN, 0, nullptr},
    {"apu_test/apu_test.nes", 1000, 0, RAM_PATTERN, 0, nullptr},
    {"ppu_vbl_nmi/ppu_vbl_nmi.nes", 2000, 0, RAM_PATTERN, 1, late_enable},
    {"ppu_vbl_nmi/ppu_vbl_nmi.nes", 2000, 2, RAM_PATTERN, 0, nullptr},
    {"cpu_interrupts_v2/cpu_interrupts.nes", 1000, 0, RAM_PATTERN, -1, short_prg},
    {"instr_timing/instr_timing.nes", 2000, 0, RAM_ZERO, 0, nullptr},
    {"instr_misc/instr_misc.nes", 1000, 0, RAM_PATTERN, 0, nullptr},
};

void PrintTo(const board_rom_row &r, std::ostream *os) {
    *os << r.path << " at alignment " << int(r.align);
}

// Runs the ROM until it reports through $6000; -1 when it never does.
int run_6000(const board_rom_row &r, std::string *text) {
    std::string why;
    if (!harness_load(std::string(TOBRIN_SHARED_ROMS) + "/" + r.path, &why)) {
        *text = why;
        return -1;
    }
    harness_power_on(r.align);
    if (r.ram == RAM_ZERO) memset(cyc_bus.ram, 0, sizeof cyc_bus.ram);
    for (int frame = 0; frame < r.frames; frame++) {
        harness_frames(1);
        int status = harness_6000_status();
        if (status >= 0 && status < 0x80) {
            *text = harness_6000_text();
            return status;
        }
    }
    *text = "no verdict after " + std::to_string(r.frames) + " frames:\n" + harness_screen_text();
    return -1;
}

class BoardRom : public testing::TestWithParam<board_rom_row> {};

TEST_P(BoardRom, ReportsItsExpectedResult) {
    const board_rom_row &r = GetParam();
    if (!plat_file_exists((std::string(TOBRIN_SHARED_ROMS) + "/" + r.path).c_str()))
        GTEST_SKIP() << "test ROMs not found under " << TOBRIN_SHARED_ROMS;
    std::string text;
    int code = run_6000(r, &text);
    EXPECT_EQ(code, r.expected_code) << (r.why ? r.why : "must pass") << "\n" << text;
}

std::string row_name(const testing::TestParamInfo<board_rom_row> &info) {
    std::string name = info.param.path;
    name = name.substr(name.rfind('/') + 1) + "_align" + std::to_string(info.param.align);
    for (char &ch : name)
        if (!isalnum((unsigned char)ch)) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Public, BoardRom, testing::ValuesIn(rows), row_name);

}  // namespace
