// The public PPU test ROMs on the whole machine, one row per ROM; a ROM that
// this machine's design fails carries its reason in the table.
#include <gtest/gtest.h>

#include "ppu_rom_harness.h"

namespace {

enum Protocol {
    REPORT_6000,  // status byte at $6000, text from $6004
    SCREEN_F8,    // "PASSED" / "FAILED" on screen, code in $00F8
    SCREEN_F0,    // "$01" / "$nn" on screen, code in $00F0
    SCREEN_TEXT,  // after the frames, the screen shows one of the `accept` texts
};

struct RomCase {
    const char *path;  // below the shared ROM folder
    Protocol protocol;
    int frames;             // enough for the ROM to finish
    uint8_t align;          // CPU/PPU alignment at power-on
    const char *known_bad;  // null: must pass; else why this machine fails it
    const char *accept;     // SCREEN_TEXT: accepted texts, separated by '|'
};

const RomCase rom_cases[] = {
    {"ppu_vbl_nmi/rom_singles/01-vbl_basics.nes", REPORT_6000, 600, 0, nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/02-vbl_set_time.nes", REPORT_6000, 600, 0, nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/03-vbl_clear_time.nes", REPORT_6000, 600, 0, nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/04-nmi_control.nes", REPORT_6000, 600, 0, nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/05-nmi_timing.nes", REPORT_6000, 600, 0, nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/06-suppression.nes", REPORT_6000, 600, 0, nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/07-nmi_on_timing.nes", REPORT_6000, 600, 0, nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/08-nmi_off_timing.nes", REPORT_6000, 600, 0, nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/09-even_odd_frames.nes", REPORT_6000, 600, 0, nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/10-even_odd_timing.nes", REPORT_6000, 600, 0, nullptr, nullptr},
    {"ppu_vbl_nmi/rom_singles/10-even_odd_timing.nes", REPORT_6000, 600, 2, nullptr, nullptr},
    {"vbl_nmi_timing/1.frame_basics.nes", SCREEN_F8, 600, 0, nullptr, nullptr},
    {"vbl_nmi_timing/2.vbl_timing.nes", SCREEN_F8, 600, 0, nullptr, nullptr},
    {"vbl_nmi_timing/3.even_odd_frames.nes", SCREEN_F8, 600, 0, nullptr, nullptr},
    {"vbl_nmi_timing/4.vbl_clear_timing.nes", SCREEN_F8, 600, 0, nullptr, nullptr},
    {"vbl_nmi_timing/5.nmi_suppression.nes", SCREEN_F8, 600, 0, nullptr, nullptr},
    {"vbl_nmi_timing/6.nmi_disable.nes", SCREEN_F8, 600, 0, nullptr, nullptr},
    {"vbl_nmi_timing/7.nmi_timing.nes", SCREEN_F8, 600, 0, nullptr, nullptr},
    {"ppu_open_bus/ppu_open_bus.nes", REPORT_6000, 600, 0, nullptr, nullptr},
    {"oam_read/oam_read.nes", REPORT_6000, 600, 0, nullptr, nullptr},
    {"blargg_ppu_tests_2005.09.15b/palette_ram.nes", SCREEN_F0, 300, 0, nullptr, nullptr},
    {"blargg_ppu_tests_2005.09.15b/sprite_ram.nes", SCREEN_F0, 300, 0, nullptr, nullptr},
    {"blargg_ppu_tests_2005.09.15b/vbl_clear_time.nes", SCREEN_F0, 300, 0, nullptr, nullptr},
    {"blargg_ppu_tests_2005.09.15b/vram_access.nes", SCREEN_F0, 300, 0, nullptr, nullptr},
    {"sprite_hit_tests_2005.10.05/01.basics.nes", SCREEN_F8, 600, 0, nullptr, nullptr},
    {"sprite_hit_tests_2005.10.05/02.alignment.nes", SCREEN_F8, 600, 0, nullptr, nullptr},
    {"sprite_hit_tests_2005.10.05/03.corners.nes", SCREEN_F8, 600, 0, nullptr, nullptr},
    {"sprite_hit_tests_2005.10.05/04.flip.nes", SCREEN_F8, 600, 0, nullptr, nullptr},
    {"sprite_hit_tests_2005.10.05/05.left_clip.nes", SCREEN_F8, 600, 0, nullptr, nullptr},
    {"sprite_hit_tests_2005.10.05/06.right_edge.nes", SCREEN_F8, 600, 0, nullptr, nullptr},
    {"sprite_hit_tests_2005.10.05/07.screen_bottom.nes", SCREEN_F8, 600, 0, nullptr, nullptr},
    {"sprite_hit_tests_2005.10.05/08.double_height.nes", SCREEN_F8, 600, 0, nullptr, nullptr},
    {"sprite_hit_tests_2005.10.05/09.timing_basics.nes", SCREEN_F8, 600, 0, nullptr, nullptr},
    {"sprite_hit_tests_2005.10.05/10.timing_order.nes", SCREEN_F8, 600, 0, nullptr, nullptr},
    {"sprite_hit_tests_2005.10.05/11.edge_timing.nes", SCREEN_F8, 600, 0, nullptr, nullptr},
    // $2007 accesses meeting a DMC fetch; the CRCs depend on the alignment.
    {"dmc_dma_during_read4/dma_2007_read.nes", SCREEN_TEXT, 120, 0, nullptr, "159A7A8F|5E3DF9C4"},
    {"dmc_dma_during_read4/dma_2007_write.nes", SCREEN_TEXT, 120, 0, nullptr, "Passed"},
    {"dmc_dma_during_read4/double_2007_read.nes", SCREEN_TEXT, 120, 0, nullptr,
     "85CFD627|F018C287|440EF923|E52F41A5"},
    {"dmc_dma_during_read4/read_write_2007.nes", SCREEN_TEXT, 120, 0, nullptr, "Passed"},
};

void PrintTo(const RomCase &c, std::ostream *os) { *os << c.path << " at alignment " << int(c.align); }

bool screen_accepts(const std::string &screen, const char *accept) {
    std::string all = accept;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find('|', start);
        if (end == std::string::npos) end = all.size();
        if (screen.find(all.substr(start, end - start)) != std::string::npos) return true;
        start = end + 1;
    }
    return false;
}

// Runs the ROM to its verdict: true when it reports a pass; `report` holds
// what it said.
bool run_rom(const RomCase &c, std::string *report) {
    std::string why;
    if (!harness_load(std::string(TOBRIN_SHARED_ROMS) + "/" + c.path, &why)) {
        *report = why;
        return false;
    }
    harness_power_on(c.align);
    for (int frame = 0; frame < c.frames; frame++) {
        harness_frames(1);
        std::string screen = harness_screen_text();
        switch (c.protocol) {
        case REPORT_6000: {
            int status = harness_6000_status();
            if (status >= 0 && status < 0x80) {
                *report = harness_6000_text();
                return status == 0;
            }
            break;
        }
        case SCREEN_F8:
            if (screen.find("PASSED") != std::string::npos || screen.find("FAILED") != std::string::npos) {
                harness_frames(10);  // let the code settle in $F8
                *report = harness_screen_text() + "$F8=" + std::to_string(cyc_bus.ram[0xF8]);
                return cyc_bus.ram[0xF8] == 1;
            }
            break;
        case SCREEN_TEXT:
            if (frame + 1 == c.frames) {
                *report = screen;
                return screen_accepts(screen, c.accept);
            }
            break;
        case SCREEN_F0:
            if (screen.find('$') != std::string::npos) {
                harness_frames(10);
                *report = harness_screen_text() + "$F0=" + std::to_string(cyc_bus.ram[0xF0]);
                return cyc_bus.ram[0xF0] == 1;
            }
            break;
        }
    }
    *report = "no verdict after " + std::to_string(c.frames) + " frames:\n" + harness_screen_text() +
              harness_6000_text();
    return false;
}

class PpuRom : public testing::TestWithParam<RomCase> {};

TEST_P(PpuRom, ReportsItsExpectedResult) {
    const RomCase &c = GetParam();
    if (!plat_file_exists((std::string(TOBRIN_SHARED_ROMS) + "/" + c.path).c_str()))
        GTEST_SKIP() << "test ROMs not found under " << TOBRIN_SHARED_ROMS;
    std::string report;
    bool passed = run_rom(c, &report);
    if (c.known_bad)
        EXPECT_FALSE(passed) << "now passes; drop its reason: " << c.known_bad;
    else
        EXPECT_TRUE(passed) << c.path << "\n" << report;
}

std::string rom_name(const testing::TestParamInfo<RomCase> &info) {
    std::string name = info.param.path;
    name = name.substr(name.rfind('/') + 1) + "_align" + std::to_string(info.param.align);
    for (char &ch : name)
        if (!isalnum((unsigned char)ch)) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Public, PpuRom, testing::ValuesIn(rom_cases), rom_name);

}  // namespace
