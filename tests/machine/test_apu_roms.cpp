// The public APU and DMA test ROMs, one row each, with the reason beside
// every expected failure.
#include <gtest/gtest.h>

#include <string>

#include "machine/apu_rom_driver.h"

namespace {

// Runs each listed ROM on the emulated machine and boils its report down to one number, zero for a
// pass. The parameterized test takes one row at a time: it builds the path, skips if the ROM is
// absent, loads it, powers on, then gets the verdict from the $6000 result or from the text on the
// screen. That number is held against the row's expected code, so a ROM known to fail can stay in
// the table and still be watched. Loading has to come before power-on, and the screen is read
// after the last frame.
enum rom_report { REPORT_6000, REPORT_SCREEN };

struct rom_row {
    const char *path;  // under the shared ROM folder
    rom_report report;
    // A screen row runs exactly this many frames before its text is read; a $6000 row hands the
    // number to apu_rom_run_6000.
    int frames;
    // Any of these on the screen is a pass; the $6000 protocol's verdict is
    // its result code.
    const char *pass[4];
    // A screen row yields just 0 or 1, so 1 is the one failure code that can match there.
    int expected_code;             // 0: passes; else the failure code expected
    // Printed with %s when expected_code is nonzero, so such a row needs a string here.
    const char *expected_failure;  // why it fails
};

const rom_row rows[] = {
    {"apu_test/rom_singles/1-len_ctr.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"apu_test/rom_singles/2-len_table.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"apu_test/rom_singles/3-irq_flag.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"apu_test/rom_singles/4-jitter.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"apu_test/rom_singles/5-len_timing.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"apu_test/rom_singles/6-irq_flag_timing.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"apu_test/rom_singles/7-dmc_basics.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"apu_test/rom_singles/8-dmc_rates.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"apu_reset/4015_cleared.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"apu_reset/4017_timing.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"apu_reset/4017_written.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"apu_reset/irq_flag_cleared.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"apu_reset/len_ctrs_enabled.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"apu_reset/works_immediately.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"dmc_dma_during_read4/dma_2007_read.nes", REPORT_SCREEN, 300, {"159A7A8F", "5E3DF9C4"}, 0, nullptr},
    {"dmc_dma_during_read4/dma_2007_write.nes", REPORT_SCREEN, 300, {"Passed"}, 0, nullptr},
    {"dmc_dma_during_read4/dma_4016_read.nes", REPORT_SCREEN, 300, {"Passed"}, 0, nullptr},
    {"dmc_dma_during_read4/double_2007_read.nes", REPORT_SCREEN, 300,
     {"85CFD627", "F018C287", "440EF923", "E52F41A5"}, 0, nullptr},
    {"dmc_dma_during_read4/read_write_2007.nes", REPORT_SCREEN, 300, {"Passed"}, 0, nullptr},
    {"sprdma_and_dmc_dma/sprdma_and_dmc_dma.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"sprdma_and_dmc_dma/sprdma_and_dmc_dma_512.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"cpu_interrupts_v2/rom_singles/1-cli_latency.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"cpu_interrupts_v2/rom_singles/3-nmi_and_irq.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"cpu_interrupts_v2/rom_singles/4-irq_and_dma.nes", REPORT_6000, 600, {}, 0, nullptr},
    {"cpu_interrupts_v2/rom_singles/5-branch_delays_irq.nes", REPORT_6000, 600, {}, 0, nullptr},
};

bool shows_any(const std::string &text, const rom_row &row) {
    // Slots a row leaves out are null and skipped; a row with {} therefore matches nothing.
    for (const char *p : row.pass)
        if (p && text.find(p) != std::string::npos) return true;
    return false;
}

class ApuRoms : public ::testing::TestWithParam<rom_row> {};

TEST_P(ApuRoms, Verdict) {
    const rom_row &row = GetParam();
    const std::string path = std::string(TOBRIN_SHARED_ROMS) + "/" + row.path;
    if (!plat_file_exists(path.c_str())) GTEST_SKIP() << "test ROM missing: " << path;
    std::string why;
    ASSERT_TRUE(apu_rom_load(path, &why)) << why;
    apu_rom_power_on();
    int code;
    std::string text;
    if (row.report == REPORT_6000) {
        const apu_rom_result r = apu_rom_run_6000(row.frames);
        text = r.text;
        code = r.code;
    } else {
        for (int f = 0; f < row.frames; f++) cyc_machine_run_frame();
        text = apu_rom_screen();
        code = shows_any(text, row) ? 0 : 1;
    }
    // An unexpected pass fails the test, so a stale expectation cannot linger in the table.
    if (row.expected_code != 0 && code == 0) {
        ADD_FAILURE() << row.path << " now passes: drop its expected failure";
    } else if (row.expected_code != 0) {
        EXPECT_EQ(code, row.expected_code) << row.path << "\n" << text;
        std::printf("%s fails as expected (#%d): %s\n", row.path, code, row.expected_failure);
    } else {
        EXPECT_EQ(code, 0) << row.path << "\n" << text;
    }
}

// GoogleTest allows only letters, digits and underscores here and wants unique names:
// "apu_reset/4015_cleared.nes" becomes "apu_reset_4015_cleared_nes". Paths differing only in
// punctuation would clash.
std::string row_name(const ::testing::TestParamInfo<rom_row> &info) {
    std::string s = info.param.path;
    for (char &c : s)
        if (!isalnum((unsigned char)c)) c = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Shared, ApuRoms, ::testing::ValuesIn(rows), row_name);

}  // namespace
