// The public test ROMs, one row each: how the ROM reports, the most frames it
// may run, and the verdict it gives at each alignment where it is expected to
// fail, with why; AccuracyCoin's own tests likewise.
#include "rom_suite.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr rom_row blargg(const char *path, int frames) {
    return {path, nullptr, ROM_BLARGG, frames, nullptr, nullptr, nullptr, {}, nullptr, 0, nullptr};
}
// Fails with `verdict` at every alignment.
constexpr rom_row blargg_failing(const char *path, int frames, const char *verdict,
                                 const char *reason) {
    return {path,   nullptr, ROM_BLARGG, frames, nullptr, nullptr, nullptr, {verdict, verdict, verdict, verdict},
            reason, 0,       nullptr};
}
// A ROM that needs CPU RAM cleared at power-on (the driver's RAM choice $00).
constexpr rom_row blargg_cleared_ram(const char *path, int frames) {
    return {path, "RAM cleared", ROM_BLARGG, frames, nullptr, nullptr, nullptr, {}, nullptr, 1, nullptr};
}
constexpr rom_row code_f8(const char *path, int frames = 600) {
    return {path, nullptr, ROM_F8, frames, nullptr, nullptr, nullptr, {}, nullptr, 0, nullptr};
}
constexpr rom_row code_f0(const char *path, const char *verdict = nullptr,
                          const char *reason = nullptr) {
    return {path,   nullptr, ROM_F0, 300, nullptr, nullptr, nullptr, {verdict, verdict, verdict, verdict},
            reason, 0,       nullptr};
}
constexpr rom_row text(const char *path, int frames, const char *accept,
                       const char *reject = nullptr) {
    return {path, nullptr, ROM_TEXT, frames, accept, reject, nullptr, {}, nullptr, 0, nullptr};
}
constexpr rom_row menu(const char *path, const char *variant, const char *pads,
                       const char *accept) {
    return {path, variant, ROM_TEXT, 240, accept, nullptr, pads, {}, nullptr, 0, nullptr};
}
constexpr rom_row workload(const char *path, const rom_picture *picture) {
    return {path, nullptr, ROM_WORKLOAD, 300, nullptr, nullptr, nullptr, {}, nullptr, 0, picture};
}

// The counter reloads a zero count with the latch and then raises the IRQ
// whenever the count is zero, so a latch of 0 fires on every clock; the
// older revision this ROM checks fires only when a decrement reaches zero.
const char *const mmc3_revision_a =
    "checks the older MMC3 revision A; the board is the revision that 5-MMC3 checks";
// The image holds 80 KB of PRG. Its allocation is 128 KB with zeros past the
// image, so the MMC1's fixed last 16 KB at power-on holds neither program nor
// vectors.
const char *const prg_past_image =
    "80 KB of PRG: the MMC1's fixed last bank lies in the zero fill past the image";
const char *const one_console_palette =
    "checks one console's power-on palette, not the power-up table the PPU reset loads";


// The title screen: white and pink text on black.
constexpr const char *full_game_colours = "004 00F 015 032";
constexpr rom_picture full_game_title = {
    {full_game_colours, full_game_colours, full_game_colours, full_game_colours}, -1};
// The program's MMC3 IRQ turns on every emphasis bit from line 80 (the
// handler's write lands in mid-line); the bank names and sprites above and
// below it.
constexpr const char *hello_mmc3_colours = "009 00F 010 019 029 030 0CF 1CF 1D0 1F0";
constexpr rom_picture hello_mmc3_split = {
    {hello_mmc3_colours, hello_mmc3_colours, hello_mmc3_colours, hello_mmc3_colours}, 80};
// The title picture. At alignment 2 its palette shows the corruption of
// moving v out of the palette in mid-line (with rendering off) that the PPU
// has at that alignment only: the last entry of background palette 3 ($22)
// becomes the backdrop's $3F.
constexpr const char *rhde_colours = "010 012 016 017 022 029 037 03F";
constexpr rom_picture rhde_title = {
    {rhde_colours, rhde_colours, "010 012 016 017 029 037 03F", rhde_colours}, -1};

}  // namespace

const rom_row rom_suite[] = {
    // The automation gives up by itself (a menu that never comes, a run
    // that never ends); the frames only bound a runaway.
    {"AccuracyCoin/AccuracyCoin.nes", nullptr, ROM_ACCURACYCOIN, 80000, nullptr, nullptr, nullptr, {},
     nullptr, 0, nullptr},

    blargg("apu_reset/4015_cleared.nes", 600),
    blargg("apu_reset/4017_timing.nes", 600),
    blargg("apu_reset/4017_written.nes", 600),
    blargg("apu_reset/irq_flag_cleared.nes", 600),
    blargg("apu_reset/len_ctrs_enabled.nes", 600),
    blargg("apu_reset/works_immediately.nes", 600),

    blargg("apu_test/apu_test.nes", 1200),
    blargg("apu_test/rom_singles/1-len_ctr.nes", 600),
    blargg("apu_test/rom_singles/2-len_table.nes", 600),
    blargg("apu_test/rom_singles/3-irq_flag.nes", 600),
    blargg("apu_test/rom_singles/4-jitter.nes", 600),
    blargg("apu_test/rom_singles/5-len_timing.nes", 600),
    blargg("apu_test/rom_singles/6-irq_flag_timing.nes", 600),
    blargg("apu_test/rom_singles/7-dmc_basics.nes", 600),
    blargg("apu_test/rom_singles/8-dmc_rates.nes", 600),

    code_f0("blargg_ppu_tests_2005.09.15b/palette_ram.nes"),
    code_f0("blargg_ppu_tests_2005.09.15b/power_up_palette.nes", "code 2", one_console_palette),
    code_f0("blargg_ppu_tests_2005.09.15b/sprite_ram.nes"),
    code_f0("blargg_ppu_tests_2005.09.15b/vbl_clear_time.nes"),
    code_f0("blargg_ppu_tests_2005.09.15b/vram_access.nes"),

    code_f8("branch_timing_tests/1.Branch_Basics.nes"),
    code_f8("branch_timing_tests/2.Backward_Branch.nes"),
    code_f8("branch_timing_tests/3.Forward_Branch.nes"),

    blargg("cpu_dummy_reads/cpu_dummy_reads.nes", 600),

    blargg_failing("cpu_interrupts_v2/cpu_interrupts.nes", 120, "no result", prg_past_image),
    blargg("cpu_interrupts_v2/rom_singles/1-cli_latency.nes", 600),
    blargg("cpu_interrupts_v2/rom_singles/2-nmi_and_brk.nes", 600),
    blargg("cpu_interrupts_v2/rom_singles/3-nmi_and_irq.nes", 600),
    blargg("cpu_interrupts_v2/rom_singles/4-irq_and_dma.nes", 600),
    blargg("cpu_interrupts_v2/rom_singles/5-branch_delays_irq.nes", 900),

    blargg("cpu_reset/ram_after_reset.nes", 600),
    blargg("cpu_reset/registers.nes", 600),

    text("cpu_timing_test6/cpu_timing_test.nes", 1500, "PASSED", "FAIL|ERROR|WRONG"),

    // dma_2007_read and double_2007_read print only a CRC, which depends on
    // the alignment: any listed CRC is a pass.
    text("dmc_dma_during_read4/dma_2007_read.nes", 300, "159A7A8F|5E3DF9C4"),
    text("dmc_dma_during_read4/dma_2007_write.nes", 300, "Passed", "Failed"),
    text("dmc_dma_during_read4/dma_4016_read.nes", 300, "Passed", "Failed"),
    text("dmc_dma_during_read4/double_2007_read.nes", 300, "85CFD627|F018C287|440EF923|E52F41A5"),
    text("dmc_dma_during_read4/read_write_2007.nes", 300, "Passed", "Failed"),

    workload("homebrew/full_game/full_game.nes", &full_game_title),
    workload("homebrew/hello_mmc3/hello_mmc3.nes", &hello_mmc3_split),
    workload("homebrew/rhde/rhde.nes", &rhde_title),

    blargg("instr_misc/instr_misc.nes", 1200),
    blargg("instr_misc/rom_singles/01-abs_x_wrap.nes", 600),
    blargg("instr_misc/rom_singles/02-branch_wrap.nes", 600),
    blargg("instr_misc/rom_singles/03-dummy_reads.nes", 600),
    blargg("instr_misc/rom_singles/04-dummy_reads_apu.nes", 600),

    blargg("instr_test-v5/all_instrs.nes", 3600),
    blargg("instr_test-v5/official_only.nes", 3000),
    blargg("instr_test-v5/rom_singles/01-basics.nes", 600),
    blargg("instr_test-v5/rom_singles/02-implied.nes", 600),
    blargg("instr_test-v5/rom_singles/03-immediate.nes", 600),
    blargg("instr_test-v5/rom_singles/04-zero_page.nes", 600),
    blargg("instr_test-v5/rom_singles/05-zp_xy.nes", 600),
    blargg("instr_test-v5/rom_singles/06-absolute.nes", 600),
    blargg("instr_test-v5/rom_singles/07-abs_xy.nes", 900),
    blargg("instr_test-v5/rom_singles/08-ind_x.nes", 600),
    blargg("instr_test-v5/rom_singles/09-ind_y.nes", 600),
    blargg("instr_test-v5/rom_singles/10-branches.nes", 600),
    blargg("instr_test-v5/rom_singles/11-stack.nes", 600),
    blargg("instr_test-v5/rom_singles/12-jmp_jsr.nes", 600),
    blargg("instr_test-v5/rom_singles/13-rts.nes", 600),
    blargg("instr_test-v5/rom_singles/14-rti.nes", 600),
    blargg("instr_test-v5/rom_singles/15-brk.nes", 600),
    blargg("instr_test-v5/rom_singles/16-special.nes", 600),

    // Its two 16 KB banks are separate programs that count finished tests at
    // different addresses. The MMC1 powers on with the last bank at $C000,
    // whose start-up clears its own counter ($022C) and runs the first test in
    // the other bank; that one counts at $0224, which its RAM clear spares
    // and nothing else sets. After that test the program shifts
    // ($0224 + 1) | $40 into the MMC1 until the value is 2: from the default
    // RAM pattern ($0224 = $F0) it never is, and the loop runs for ever.
    // Cleared RAM lets it finish.
    blargg_cleared_ram("instr_timing/instr_timing.nes", 2400),
    blargg("instr_timing/rom_singles/1-instr_timing.nes", 1800),
    blargg("instr_timing/rom_singles/2-branch_timing.nes", 600),

    blargg("mmc3_test_2/rom_singles/1-clocking.nes", 600),
    blargg("mmc3_test_2/rom_singles/2-details.nes", 600),
    blargg("mmc3_test_2/rom_singles/3-A12_clocking.nes", 600),
    blargg("mmc3_test_2/rom_singles/4-scanline_timing.nes", 600),
    blargg("mmc3_test_2/rom_singles/5-MMC3.nes", 600),
    blargg_failing("mmc3_test_2/rom_singles/6-MMC3_alt.nes", 600, "code 2", mmc3_revision_a),

    // Run from reset, nestest is a menu: Start runs the official page,
    // Select turns to the unofficial one.
    menu("nestest/nestest.nes", "official", "30:10", "OK Run all tests&Select: Invalid ops!"),
    menu("nestest/nestest.nes", "unofficial", "30:20,60:10", "OK Run all tests&Select: Normal ops"),

    blargg("oam_read/oam_read.nes", 600),
    blargg("ppu_open_bus/ppu_open_bus.nes", 900),

    blargg("ppu_vbl_nmi/ppu_vbl_nmi.nes", 3000),
    blargg("ppu_vbl_nmi/rom_singles/01-vbl_basics.nes", 600),
    blargg("ppu_vbl_nmi/rom_singles/02-vbl_set_time.nes", 600),
    blargg("ppu_vbl_nmi/rom_singles/03-vbl_clear_time.nes", 600),
    blargg("ppu_vbl_nmi/rom_singles/04-nmi_control.nes", 600),
    blargg("ppu_vbl_nmi/rom_singles/05-nmi_timing.nes", 600),
    blargg("ppu_vbl_nmi/rom_singles/06-suppression.nes", 600),
    blargg("ppu_vbl_nmi/rom_singles/07-nmi_on_timing.nes", 600),
    blargg("ppu_vbl_nmi/rom_singles/08-nmi_off_timing.nes", 600),
    blargg("ppu_vbl_nmi/rom_singles/09-even_odd_frames.nes", 600),
    blargg("ppu_vbl_nmi/rom_singles/10-even_odd_timing.nes", 600),

    blargg("sprdma_and_dmc_dma/sprdma_and_dmc_dma.nes", 600),
    blargg("sprdma_and_dmc_dma/sprdma_and_dmc_dma_512.nes", 600),

    code_f8("sprite_hit_tests_2005.10.05/01.basics.nes"),
    code_f8("sprite_hit_tests_2005.10.05/02.alignment.nes"),
    code_f8("sprite_hit_tests_2005.10.05/03.corners.nes"),
    code_f8("sprite_hit_tests_2005.10.05/04.flip.nes"),
    code_f8("sprite_hit_tests_2005.10.05/05.left_clip.nes"),
    code_f8("sprite_hit_tests_2005.10.05/06.right_edge.nes"),
    code_f8("sprite_hit_tests_2005.10.05/07.screen_bottom.nes"),
    code_f8("sprite_hit_tests_2005.10.05/08.double_height.nes"),
    code_f8("sprite_hit_tests_2005.10.05/09.timing_basics.nes"),
    code_f8("sprite_hit_tests_2005.10.05/10.timing_order.nes"),
    code_f8("sprite_hit_tests_2005.10.05/11.edge_timing.nes"),

    code_f8("vbl_nmi_timing/1.frame_basics.nes"),
    code_f8("vbl_nmi_timing/2.vbl_timing.nes"),
    code_f8("vbl_nmi_timing/3.even_odd_frames.nes"),
    code_f8("vbl_nmi_timing/4.vbl_clear_timing.nes"),
    code_f8("vbl_nmi_timing/5.nmi_suppression.nes"),
    code_f8("vbl_nmi_timing/6.nmi_disable.nes"),
    code_f8("vbl_nmi_timing/7.nmi_timing.nes"),
};
const size_t rom_suite_count = sizeof rom_suite / sizeof rom_suite[0];

// Every AccuracyCoin test passes at every alignment; none is listed.
const accuracycoin_failure accuracycoin_failures[] = {{nullptr, {}, nullptr}};
const size_t accuracycoin_failure_count = 0;

// "  [FAIL] $2002 flag timing            $4A3=0A (error 2)": the status, the
// name padded to 28 columns, the result address and byte, the suffix.
accuracycoin_line accuracycoin_parse_line(const char *line) {
    accuracycoin_line out{};
    const std::string s = line;
    const size_t dollar = s.rfind(" $");
    if (s.rfind("  [", 0) != 0 || s.size() < 9 || s[7] != ']' || dollar == std::string::npos ||
        dollar < 9)
        return out;
    std::string name = s.substr(9, dollar - 9);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    const size_t suffix = s.find(' ', dollar + 1);
    std::string verdict = s.substr(3, 4);
    if (suffix != std::string::npos) verdict += s.substr(suffix);
    snprintf(out.test, sizeof out.test, "%s", name.c_str());
    snprintf(out.verdict, sizeof out.verdict, "%s", verdict.c_str());
    out.valid = true;
    return out;
}

const char *accuracycoin_expected(const char *test, int align) {
    for (size_t i = 0; i < accuracycoin_failure_count; i++)
        if (!strcmp(accuracycoin_failures[i].test, test))
            return accuracycoin_failures[i].fails_with[align];
    return nullptr;
}
