// Public test ROMs of the bus on the whole machine: dummy reads seen through
// register side effects, DMA cycles stolen from register reads, OAM DMA meeting
// a DMC fetch, and IRQ timing around DMA. One row per ROM.
#include <gtest/gtest.h>

#include "ppu_rom_harness.h"

namespace {

struct BusRom {
    const char *path;    // below the shared ROM folder
    bool report_6000;    // status at $6000; else the screen must show `screen`
    const char *screen;  // text of a passing screen
};

const BusRom bus_roms[] = {
    {"cpu_dummy_reads/cpu_dummy_reads.nes", false, "Passed"},  // CNROM
    {"instr_misc/rom_singles/03-dummy_reads.nes", true, nullptr},
    {"instr_misc/rom_singles/04-dummy_reads_apu.nes", true, nullptr},
    {"dmc_dma_during_read4/dma_4016_read.nes", false, "Passed"},
    {"sprdma_and_dmc_dma/sprdma_and_dmc_dma.nes", true, nullptr},
    {"sprdma_and_dmc_dma/sprdma_and_dmc_dma_512.nes", true, nullptr},
    {"cpu_interrupts_v2/rom_singles/4-irq_and_dma.nes", true, nullptr},
};

class bus_roms_pass : public testing::TestWithParam<BusRom> {};

TEST_P(bus_roms_pass, pass) {
    const BusRom &r = GetParam();
    std::string path = std::string(TOBRIN_SHARED_ROMS) + "/" + r.path;
    if (!plat_file_exists(path.c_str())) GTEST_SKIP() << r.path << " not found under " << TOBRIN_SHARED_ROMS;
    std::string why;
    ASSERT_TRUE(harness_load(path, &why)) << why;
    harness_power_on(0);
    for (int frame = 0; frame < 900; frame++) {
        harness_frames(1);
        if (r.report_6000) {
            int status = harness_6000_status();
            if (status >= 0 && status < 0x80) {
                EXPECT_EQ(status, 0) << harness_6000_text();
                return;
            }
        } else if (harness_screen_text().find(r.screen) != std::string::npos) {
            return;
        }
    }
    ADD_FAILURE() << "no verdict; screen:\n" << harness_screen_text() << "\n$6000 text: " << harness_6000_text();
}

INSTANTIATE_TEST_SUITE_P(roms, bus_roms_pass, testing::ValuesIn(bus_roms),
                         [](const testing::TestParamInfo<BusRom> &info) {
                             std::string name = info.param.path;
                             name = name.substr(name.rfind('/') + 1);
                             name = name.substr(0, name.find('.'));
                             for (char &ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

}  // namespace
