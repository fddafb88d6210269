// The machine interface: loading, power-on, accessors, setters, battery
// regions, and the order of the machine-wide dumps and hashes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cartridge/cart.h"
#include "cartridge/image_builder.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/trace.h"
#include "text_capture.h"

namespace {

// Builds a mapper 0 image from raw header bits. The tests below pass flags6 = 2 for a battery,
// flags6 = 8 for four screens and byte8 = 1 for 8 KB of PRG RAM; with the defaults the board has
// no PRG RAM.
std::vector<uint8_t> nrom_image(uint8_t flags6 = 0, uint8_t byte8 = 0) {
    test_image_spec s;
    s.flags6 = flags6;
    s.byte8 = byte8;
    return test_image(s);
}

bool load(const std::vector<uint8_t> &image) {
    return cyc_machine_load_ines(image.data(), image.size());
}

// Power-on takes two calls, the machine first and then its CPU. The raw alignment goes in
// unreduced: the machine itself keeps align & 3 for the bus and, on PAL, align % 5 for the phase.
void power_on(uint32_t align = 0) {
    cyc_machine_power_on(align);
    cyc_machine_cpu_power_on();
}

// 32-bit FNV-1a: XOR the byte in first, then multiply, wrapping modulo 2^32. No bytes at all gives
// the start value. It is written out here so that the expected PRG hash does not come from the
// machine under test.
uint32_t fnv1a(const uint8_t *p, size_t n) {
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

// The machine is global state, so each test starts from a freshly loaded NROM cartridge and
// default settings. SetUp does not power on: a test that looks at running state must call power_on
// itself, after choosing its image, RAM fill and region. TearDown restores only the two settings,
// so a test that changes other globals, such as the audio output, has to put them back.
struct Machine : testing::Test {
    void SetUp() override {
        cyc_ram_init_mode = 0;
        cyc_region_setting = 0;
        ASSERT_TRUE(load(nrom_image()));
    }
    void TearDown() override {
        cyc_ram_init_mode = 0;
        cyc_region_setting = 0;
    }
};

// ---- Power-on -----------------------------------------------------------------

TEST_F(Machine, DefaultRamPatternRepeatsF0F00F0F) {
    power_on();
    const uint8_t *ram = cyc_machine_ram();
    // The F0/0F pair seen at 0x00 and 0x02 is swapped 16 bytes later, which is why the period is
    // 32 and not 16.
    EXPECT_EQ(ram[0x00], 0xF0);
    EXPECT_EQ(ram[0x02], 0x0F);
    EXPECT_EQ(ram[0x10], 0x0F);
    EXPECT_EQ(ram[0x12], 0xF0);
    // Period 32, from the first byte to the last.
    for (int i = 0; i < 2048; i++) ASSERT_EQ(ram[i], ram[i % 32]) << i;
}

TEST_F(Machine, RamFillModesChooseZerosOrOnes) {
    const struct {
        int mode;
        uint8_t byte;
    } cases[] = {{1, 0x00}, {2, 0xFF}};
    for (auto c : cases) {
        // The fill happens during power-on, so the mode has to be set before it.
        cyc_ram_init_mode = c.mode;
        power_on();
        for (int i = 0; i < 2048; i++)
            ASSERT_EQ(cyc_machine_ram()[i], c.byte) << c.mode << " " << i;
    }
}

TEST_F(Machine, PowerOnLeavesTheRestOfMasterTickZeroDone) {
    // Stale values go in first, so that the zeros checked below prove that power-on cleared them.
    cyc_bus.cycles = 99;
    cyc_stop_flag = 1;
    cyc_zapper.port = 2;
    power_on(6);
    EXPECT_EQ(cyc_bus.tick, 1);
    EXPECT_EQ(cyc_bus.align, 2);  // 6 & 3
    EXPECT_EQ(cyc_bus.cycles, 0u);
    EXPECT_EQ(cyc_stop_flag, 0);
    // On NTSC the phase stays 0 whatever the alignment; 6 % 5 = 1 would show up here if the PAL
    // rule were applied.
    EXPECT_EQ(cyc_pal_phase, 0);
    cyc_zapper_info z;
    cyc_machine_zapper_info(&z);
    EXPECT_EQ(z.port, 0);
    // -1 in both coordinates means that the zapper is aimed at nothing.
    EXPECT_EQ(z.aim_x, -1);
    EXPECT_EQ(z.aim_y, -1);
    // The APU ran the cycle of tick 0 after its reset (which sets `put`).
    EXPECT_EQ(cyc_apu.put, 0);
}

TEST_F(Machine, PalPhaseIsTheAlignmentModFive) {
    ASSERT_TRUE(cyc_machine_set_region(1));
    // 4 tells the two reductions apart: the phase is 4 % 5 = 4 while the bus alignment is 4 & 3 =
    // 0.
    power_on(4);
    EXPECT_EQ(cyc_machine_region(), 1);
    EXPECT_EQ(cyc_pal_phase, 4);
    EXPECT_EQ(cyc_bus.align, 0);
    EXPECT_DOUBLE_EQ(cyc_machine_cpu_clock(), 1662607.03125);
    // Clock times period gives the CPU cycles in a frame: about 33,247.5 here and about 29,780.5
    // for the NTSC pair below. A change to one value of a pair has to keep that product.
    EXPECT_DOUBLE_EQ(cyc_machine_frame_period(), 0.019997208826311463);
    ASSERT_TRUE(cyc_machine_set_region(0));
    power_on(4);
    EXPECT_EQ(cyc_pal_phase, 0);
    EXPECT_DOUBLE_EQ(cyc_machine_cpu_clock(), 1789772.6666666667);
    EXPECT_DOUBLE_EQ(cyc_machine_frame_period(), 0.016639267339780495);
}

TEST_F(Machine, RegionSettingRefusesOtherValuesAndPalForTheDiskSystem) {
    EXPECT_FALSE(cyc_machine_set_region(2));
    EXPECT_FALSE(cyc_machine_set_region(-1));
    EXPECT_TRUE(cyc_machine_set_region(1));
    // Changing the mapper number alone is enough, because the refusal looks at the loaded
    // cartridge. NTSC stays allowed for it.
    cyc_cart.mapper = 20;  // as the disk system's loader leaves it
    EXPECT_FALSE(cyc_machine_set_region(1));
    EXPECT_TRUE(cyc_machine_set_region(0));
}

TEST_F(Machine, FirstFrameBeginsWithTheResetSequence) {
    power_on();
    cyc_machine_run_frame();
    // From dot 0 of scanline 0 to scanline 241: about 27,400 CPU cycles.
    EXPECT_EQ(cyc_cpu.reset_requested, 0);
    // 241 scanlines of 341 dots, at 3 dots per CPU cycle, make about 27,394 cycles. A run over a
    // whole frame, about 29,780 cycles, would break the upper bound.
    EXPECT_GT(cyc_machine_cycles(), 27000u);
    EXPECT_LT(cyc_machine_cycles(), 28000u);
    EXPECT_EQ(cyc_frame_count, 1u);
}

// ---- Loading ------------------------------------------------------------------

TEST_F(Machine, PrgOf24KbGetsA32KbBufferWhileTheHashCovers24Kb) {
    test_image_spec s;
    s.nes2 = true;  // NES 2.0 states the size in 16 KB units; 24 KB needs the exponent form
    std::vector<uint8_t> img = test_image(s);
    // Exponent form: 2^13 x 3 = 24 KB.
    img[4] = (13 << 2) | 1;
    // A low nibble of 15 in byte 9 switches byte 4 to the exponent form. Byte 4 is then 0x35:
    // exponent 0x35 >> 2 = 13 and multiplier (0x35 & 3) * 2 + 1 = 3.
    img[9] = 0x0F;
    // Header, 24 KB of PRG and 8 KB of CHR: the length has to cover what the edited header now
    // states, since a file that is too short is refused.
    img.resize(16 + 24576 + 8192);
    ASSERT_TRUE(load(img));
    EXPECT_EQ(cyc_cart.prg_rom_size, 24576u);
    // Pages are counted over the 32 KB buffer, 4 KB each, and not over the 24 KB of ROM. The last
    // two are the zero padding checked next.
    EXPECT_EQ(cyc_cart.prg_pages, 8u);
    for (uint32_t i = 24576; i < 32768; i++) ASSERT_EQ(cyc_cart_medium.prg[i], 0) << i;
    EXPECT_EQ(memcmp(cyc_cart_medium.prg, img.data() + 16, 24576), 0);
    EXPECT_EQ(cyc_machine_prg_hash(), fnv1a(img.data() + 16, 24576));
    // Shows that the padding would change the hash, so the equality above really proves that it is
    // left out.
    EXPECT_NE(cyc_machine_prg_hash(), fnv1a(cyc_cart_medium.prg, 32768));
}

TEST_F(Machine, ChrRamBesideChrRomFollowsThePowerOfTwoArea) {
    test_image_spec s;
    s.nes2 = true;
    s.mapper = 119;
    s.prg16 = 8;
    s.chr8 = 3;    // 24 KB of CHR ROM: a 32 KB area
    s.byte11 = 7;  // 64 << 7 = 8 KB of CHR RAM
    std::vector<uint8_t> img = test_image(s);
    ASSERT_TRUE(load(img));
    size_t size = 0;
    uint8_t *ram = cyc_machine_chr_ram(&size);
    EXPECT_EQ(size, 8192u);
    // The RAM starts after the rounded-up 32 KB, not right behind the 24 KB of ROM. The 32 pages
    // of 1 KB below cover that ROM area.
    EXPECT_EQ(ram, cyc_cart_medium.chr + 32768);
    EXPECT_EQ(cyc_cart.chr_size, 24576u);
    EXPECT_EQ(cyc_cart.chr_pages, 32u);
    EXPECT_EQ(cyc_cart.chr_is_ram, 0);
    // CHR data follows the 16-byte header and 8 * 16 KB = 131072 bytes of PRG.
    EXPECT_EQ(memcmp(cyc_cart_medium.chr, img.data() + 16 + 131072, 24576), 0);
}

TEST_F(Machine, ChrRamAloneIsTheWholeChrBuffer) {
    test_image_spec s;
    s.chr8 = 0;
    ASSERT_TRUE(load(test_image(s)));
    size_t size = 0;
    EXPECT_EQ(cyc_machine_chr_ram(&size), cyc_cart_medium.chr);
    EXPECT_EQ(size, 8192u);
    EXPECT_EQ(cyc_cart.chr_is_ram, 1);
}

TEST_F(Machine, RefusedImagesKeepTheLoadedCartridge) {
    // Mapper 3 with vertical mirroring differs from the refused images below, so a loader that
    // wrote header fields before refusing would be caught.
    test_image_spec vertical;
    vertical.flags6 = 1;
    vertical.mapper = 3;
    std::vector<uint8_t> good = test_image(vertical);
    ASSERT_TRUE(load(good));
    const uint8_t *prg = cyc_cart_medium.prg;

    std::vector<uint8_t> short_file = nrom_image();
    // One byte less than the header promises.
    short_file.resize(short_file.size() - 1);
    test_image_spec unknown;
    unknown.mapper = 6;
    test_image_spec disk;
    disk.mapper = 20;
    test_image_spec bad_board;  // CHR ROM and CHR RAM on a board without both
    bad_board.nes2 = true;
    bad_board.byte11 = 7;
    std::vector<uint8_t> not_ines = nrom_image();
    // Byte 3 is the last byte of the iNES signature.
    not_ines[3] = 0;
    for (const std::vector<uint8_t> &bad :
         {short_file, test_image(unknown), test_image(disk), test_image(bad_board), not_ines}) {
        EXPECT_FALSE(load(bad));
        // The same pointer and, below, the same bytes: an image must be judged in full before the
        // old cartridge's memory is touched.
        EXPECT_EQ(cyc_cart_medium.prg, prg);
        EXPECT_EQ(cyc_cart.mapper, 3);
        EXPECT_EQ(cyc_cart.mirroring, 1);
        EXPECT_EQ(memcmp(cyc_cart_medium.prg, good.data() + 16, 32768), 0);
    }
    EXPECT_FALSE(cyc_machine_load_ines(nullptr, 0));
}

TEST_F(Machine, DiskSystemBiosOfTheWrongSizeIsRefused) {
    // The buffer holds 8193 bytes so that both wrong lengths stay inside it. The third call has
    // the right length, 8192, and is refused for its null pointer.
    std::vector<uint8_t> bios(8193, 0), disk(65500, 0);
    const uint8_t *prg = cyc_cart_medium.prg;
    EXPECT_FALSE(cyc_machine_load_fds(bios.data(), 8191, disk.data(), disk.size(), nullptr));
    EXPECT_FALSE(cyc_machine_load_fds(bios.data(), 8193, disk.data(), disk.size(), nullptr));
    EXPECT_FALSE(cyc_machine_load_fds(nullptr, 8192, disk.data(), disk.size(), nullptr));
    EXPECT_EQ(cyc_cart_medium.prg, prg);
    EXPECT_EQ(cyc_cart.mapper, 0);
}

// ---- Accessors and peek ---------------------------------------------------------

TEST_F(Machine, PeekReadsWithoutSideEffects) {
    power_on();
    cyc_machine_ram()[0] = 0x5A;
    uint8_t b = 0;
    // 0x1800 & 0x7FF = 0, so this reads the byte just written through the last mirror of the 2 KB
    // RAM.
    ASSERT_TRUE(cyc_machine_peek(0x1800, &b));
    EXPECT_EQ(b, 0x5A);
    EXPECT_FALSE(cyc_machine_peek(0x6000, &b));  // no PRG RAM on this board
    // On the hardware, reading $2002 or $4015 clears status flags, so peek refuses these addresses
    // instead of returning a value.
    EXPECT_FALSE(cyc_machine_peek(0x2002, &b));
    EXPECT_FALSE(cyc_machine_peek(0x4015, &b));
    ASSERT_TRUE(cyc_machine_peek(0x8001, &b));
    EXPECT_EQ(b, cyc_cart_medium.prg[1]);
    // Marks the page at $8000 as unmapped by hand; peek must then report failure and not give a
    // ROM byte.
    cyc_cart.prg_off[0] = CYC_PRG_OPEN_BUS;
    EXPECT_FALSE(cyc_machine_peek(0x8000, &b));
}

TEST_F(Machine, PeekOfPrgRamFollowsTheBoardsBank) {
    ASSERT_TRUE(load(nrom_image(0, 1)));  // byte 8: 8 KB of PRG RAM
    power_on();
    size_t size = 0;
    uint8_t *wram = cyc_machine_wram(&size);
    ASSERT_NE(wram, nullptr);
    EXPECT_EQ(size, 8192u);
    wram[0x123] = 0x77;
    uint8_t b = 0;
    ASSERT_TRUE(cyc_machine_peek(0x6123, &b));
    EXPECT_EQ(b, 0x77);
    wram[0x1FFF] = 0x66;
    ASSERT_TRUE(cyc_machine_peek(0x7FFF, &b));
    EXPECT_EQ(b, 0x66);
}

TEST_F(Machine, WramIsAbsentWithoutPrgRam) {
    // Starts at 1 so that the 0 below proves the call writes the size even when it returns null.
    size_t size = 1;
    EXPECT_EQ(cyc_machine_wram(&size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(Machine, CiramSizeFollowsTheFourScreenFlag) {
    size_t size = 0;
    EXPECT_EQ(cyc_machine_ciram(&size), cyc_ppu.nametable);
    EXPECT_EQ(size, 2048u);
    // Bit 3 of flags6 asks for four screens: four nametables of 1 KB instead of two.
    ASSERT_TRUE(load(nrom_image(8)));
    cyc_machine_ciram(&size);
    EXPECT_EQ(size, 4096u);
}

TEST_F(Machine, FrameArgbGoesThroughThePalette) {
    power_on();
    cyc_ppu_frame[0] = 0x1C0 | 0x16;  // emphasis 7, colour $16
    cyc_ppu_frame[1] = 0x0F;
    const uint32_t *argb = cyc_machine_frame_argb();
    // Frame entries index the palette directly: emphasis in bits 6 to 8, colour in bits 0 to 5. 7
    // << 6 = 0x1C0, and with 0x16 that is 0x1D6.
    EXPECT_EQ(argb[0], cyc_palette_argb[0x1D6]);
    EXPECT_EQ(argb[1], cyc_palette_argb[0x0F]);
    EXPECT_EQ(argb[0] >> 24, 0xFFu);
}

TEST_F(Machine, ProgramNameAndProfileNames) {
    EXPECT_STREQ(cyc_machine_program_name(), "tobrin");
    EXPECT_STREQ(cyc_machine_audio_profile_name(1), "nes");
    EXPECT_STREQ(cyc_machine_audio_profile_name(2), "famicom");
    EXPECT_STREQ(cyc_machine_audio_profile_name(0), "default");
    EXPECT_STREQ(cyc_machine_audio_profile_name(7), "default");
}

// ---- Setters ----------------------------------------------------------------------

TEST_F(Machine, ExtraScanlinesNeedAnAllowedBoard) {
    EXPECT_FALSE(cyc_machine_set_extra_scanlines(10));  // mapper 0
    // Zero extra lines is accepted even on a board that may not have any, so a caller can turn the
    // feature off without asking first.
    EXPECT_TRUE(cyc_machine_set_extra_scanlines(0));
    test_image_spec s;
    s.mapper = 2;
    ASSERT_TRUE(load(test_image(s)));
    EXPECT_TRUE(cyc_machine_extra_scanlines_allowed());
    EXPECT_FALSE(cyc_machine_set_extra_scanlines(263));
    // The refused 263 leaves the old count in place; it is not clamped to 262.
    EXPECT_EQ(cyc_machine_extra_scanlines(), 0u);
    EXPECT_TRUE(cyc_machine_set_extra_scanlines(262));
    EXPECT_EQ(cyc_machine_extra_scanlines(), 262u);
}

TEST_F(Machine, DatachBarcodeStartsAtTheCurrentCycleOnMapper157Only) {
    EXPECT_FALSE(cyc_machine_datach_barcode("4901234567894", 1000));  // NROM
    test_image_spec s;
    s.mapper = 157;
    s.chr8 = 0;  // the Datach has CHR RAM
    ASSERT_TRUE(load(test_image(s)));
    power_on();
    // Moves the cycle counter away from zero, so that the start_cycle check below means something.
    cyc_machine_run_frame();
    // The last digit is the EAN-13 check digit: 24 + 3 * 34 = 126 for the first twelve, and 4 more
    // reach 130. The same number ending in 5 is therefore refused below.
    EXPECT_TRUE(cyc_machine_datach_barcode("4901234567894", 1000));
    EXPECT_EQ(cyc_cart.barcode.length, 160u);
    EXPECT_EQ(cyc_cart.barcode.cycles_per_bit, 1000u);
    EXPECT_EQ(cyc_cart.barcode.start_cycle, cyc_machine_cycles());
    // Refused digits or durations leave the barcode in place.
    for (auto [digits, cycles] : {std::pair{"4901234567895", 1000}, {"4901234567894", 0},
                                  {"4901234567894", -1}, {"49012345", 1000}})
        EXPECT_FALSE(cyc_machine_datach_barcode(digits, cycles)) << digits << " " << cycles;
    EXPECT_EQ(cyc_cart.barcode.length, 160u);
    EXPECT_EQ(cyc_cart.barcode.cycles_per_bit, 1000u);
}

TEST_F(Machine, PadGoesToThePortsButtonByte) {
    cyc_machine_set_pad(0, 0x90);
    cyc_machine_set_pad(3, 0x01);  // port & 1
    EXPECT_EQ(cyc_apu.buttons[0], 0x90);
    EXPECT_EQ(cyc_apu.buttons[1], 0x01);
}

TEST_F(Machine, ZapperAimOutsideThePictureRemovesTheAimButKeepsTheTrigger) {
    EXPECT_FALSE(cyc_machine_set_zapper_port(3));
    ASSERT_TRUE(cyc_machine_set_zapper_port(2));
    cyc_machine_set_zapper_aim(100, 50, 0);
    cyc_zapper_info z;
    cyc_machine_zapper_info(&z);
    EXPECT_EQ(z.port, 2);
    EXPECT_EQ(z.aim_x, 100);
    EXPECT_EQ(z.aim_y, 50);
    // x = 256 is one past the picture. Both coordinates become -1 although y = 50 is valid, and
    // the trigger from the same call still counts.
    cyc_machine_set_zapper_aim(256, 50, 1);
    cyc_machine_zapper_info(&z);
    EXPECT_EQ(z.aim_x, -1);
    EXPECT_EQ(z.aim_y, -1);
    EXPECT_EQ(z.trigger, 1);
    // Sets the end of the light pulse by hand, so that light_sensed can be tested without drawing
    // a bright picture.
    cyc_zapper.light_until = 10;
    cyc_machine_zapper_info(&z);
    EXPECT_EQ(z.light_sensed, 1);
    ASSERT_TRUE(cyc_machine_set_zapper_port(1));  // plugging in starts afresh
    cyc_machine_zapper_info(&z);
    EXPECT_EQ(z.trigger, 0);
    EXPECT_EQ(z.light_sensed, 0);
}

TEST_F(Machine, AudioEnableReportsWhetherOutputIsOn) {
    power_on();
    // Rate 0 switches the output off. The result says whether output is on, so false is not an
    // error here.
    EXPECT_FALSE(cyc_machine_audio_enable(0));
    EXPECT_EQ(cyc_audio_output.on, 0);
    int16_t out[4096];
    EXPECT_EQ(cyc_machine_audio_read(out, 0), 0u);
    ASSERT_TRUE(cyc_machine_audio_enable(48000));
    // Drops what the ring already holds, so that the count below covers one frame only.
    cyc_audio_ring.read_index = cyc_audio_ring.write_index;
    cyc_machine_run_frame();
    size_t n = cyc_machine_audio_read(out, 4096);
    // The first frame after power-on ends early, at scanline 241: about 27,394 / 1,789,773 *
    // 48,000 = 735 samples, hence a lower bound well under 800.
    EXPECT_GT(n, 700u);  // one frame at 48 kHz is about 800 samples
    EXPECT_LT(n, 900u);
    EXPECT_EQ(cyc_machine_audio_read(out, 4096), 0u);
    EXPECT_EQ(cyc_machine_audio_profile(), 1);  // no expansion audio
    cyc_machine_set_audio_profile(2);
    EXPECT_EQ(cyc_machine_audio_profile(), 2);
    // The fixture does not reset the audio settings, so the test puts the profile back to default
    // and turns the output off.
    cyc_machine_set_audio_profile(0);
    cyc_machine_audio_enable(0);
}

// ---- Battery regions ------------------------------------------------------------------

TEST_F(Machine, BatteryCopiesRefuseAMismatchedSize) {
    ASSERT_TRUE(load(nrom_image(2, 1)));  // battery, 8 KB
    ASSERT_EQ(cyc_machine_battery_size(0), 8192u);
    std::vector<uint8_t> buf(8193, 0xA5);
    EXPECT_FALSE(cyc_machine_battery_save(0, buf.data(), 8191));
    EXPECT_FALSE(cyc_machine_battery_load(0, buf.data(), 8193));
    EXPECT_FALSE(cyc_machine_battery_save(0, nullptr, 8192));
    EXPECT_FALSE(cyc_machine_battery_load(0, nullptr, 8192));
    // The buffer is full of 0xA5, so a partial copy by the oversized load would show here.
    EXPECT_EQ(cyc_cart.wram[0], 0);  // nothing copied

    // Bytes wrap modulo 256; offset 5 holds 5 * 3 = 15, the value read back at $6005.
    for (size_t i = 0; i < 8192; i++) buf[i] = (uint8_t)(i * 3);
    ASSERT_TRUE(cyc_machine_battery_load(0, buf.data(), 8192));
    uint8_t b = 0;
    power_on();  // the battery-backed bytes survive
    ASSERT_TRUE(cyc_machine_peek(0x6005, &b));
    EXPECT_EQ(b, 15);
    std::vector<uint8_t> back(8192);
    ASSERT_TRUE(cyc_machine_battery_save(0, back.data(), back.size()));
    EXPECT_EQ(memcmp(back.data(), buf.data(), 8192), 0);
}

TEST_F(Machine, AnEmptyRegionCopiesNothingSuccessfully) {
    EXPECT_EQ(cyc_machine_battery_size(0), 0u);
    EXPECT_EQ(cyc_machine_battery_size(1), 0u);
    // The size must equal the region's size, and 0 == 0 satisfies that, so the null pointer is
    // fine here. One byte for the same empty region is refused below.
    EXPECT_TRUE(cyc_machine_battery_save(0, nullptr, 0));
    EXPECT_TRUE(cyc_machine_battery_load(1, nullptr, 0));
    uint8_t b;
    EXPECT_FALSE(cyc_machine_battery_save(0, &b, 1));
}

// ---- Dumps and hashes -------------------------------------------------------------------

TEST_F(Machine, HardwareDumpListsBusThenBoardExtraPpuApu) {
    // The region is set before power-on, which then gives alignment 3 & 3 = 3 and phase 3 % 5 = 3,
    // as the expected lines say.
    cyc_region_setting = 1;
    power_on(3);
    std::vector<std::string> l = text_lines(capture_text(cyc_machine_dump_hw));
    const char *head[] = {"hw.tick 01",         "hw.align 03",       "hw.cycles 0",
                          "hw.cpu_addr 0000",   "hw.cpu_reading 00", "hw.data_bus 00",
                          "hw.internal_bus 00", "hw.data_driven 00", "hw.irq_line 00",
                          "region.pal 1",       "region.phase 3"};
    ASSERT_GT(l.size(), 11u);
    for (size_t i = 0; i < 11; i++) EXPECT_EQ(l[i], head[i]);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(l[11].rfind("cart.", 0), 0u) << l[11];
    size_t extra = 0;
    while (extra < l.size() && l[extra].rfind("extra.", 0) != 0) extra++;
    ASSERT_LT(extra + 3, l.size());
    EXPECT_EQ(l[extra], "extra.scanlines 0");
    EXPECT_EQ(l[extra + 1], "extra.line 0");
    EXPECT_EQ(l[extra + 2], "extra.active 0");
    EXPECT_EQ(l[extra + 3].rfind("ppu.", 0), 0u);
    EXPECT_EQ(l.back().rfind("apu.", 0), 0u);
    for (size_t i = 12; i < extra; i++) EXPECT_EQ(l[i].rfind("cart.", 0), 0u) << l[i];
}

TEST_F(Machine, NtscDumpHasNoRegionLines) {
    power_on();
    EXPECT_EQ(capture_text(cyc_machine_dump_hw).find("region."), std::string::npos);
}

// The timing hash chain, written out once from its definition.
uint64_t timing_chain() {
    const cyc_bus_state &b = cyc_bus;
    // Folds the six bus fields in base 131, in the order of the hardware dump. Order counts: 2
    // then 1 gives 2 * 131 + 1 = 263, while 1 then 2 gives 133. The last field, irq_line, is added
    // without a further multiplication.
    uint64_t v =
        ((((uint64_t)b.cpu_addr * 131 + b.cpu_reading) * 131 + b.data_bus) * 131 + b.internal_bus) *
        131;
    v = (v + b.data_driven) * 131 + b.irq_line;
    // Packs the position into one word: alignment and tick from bit 32, dot from bit 16, scanline
    // lowest. Alignment 1 at tick 1 gives 257 in the upper half.
    uint64_t h = cyc_trace_mix(
        (uint64_t)(b.align * 256 + b.tick) << 32 | (uint64_t)cyc_ppu.dot << 16 | cyc_ppu.scanline,
        v);
    const cyc_extra_lines_state &e = cyc_extra_lines;
    // Extra lines, zapper and region are mixed in only when in use, so a plain NTSC machine's hash
    // does not depend on them.
    if (e.count || e.active)
        h = cyc_trace_mix(h, (uint64_t)e.active << 32 | (uint64_t)e.line << 16 | e.count);
    if (cyc_zapper.port) {
        h = cyc_trace_mix(h, cyc_zapper.light_clock);
        h = cyc_trace_mix(h, cyc_zapper.light_until);
        // An absent aim is -1. The casts to uint16_t turn it into 0xFFFF; without them the sign
        // extension would set the upper bits and swamp trigger and port.
        h = cyc_trace_mix(h, (uint64_t)cyc_zapper.trigger << 40 | (uint64_t)cyc_zapper.port << 32 |
                                 (uint64_t)(uint16_t)cyc_zapper.y << 16 | (uint16_t)cyc_zapper.x);
    }
    // The constant 1 makes sure that PAL at phase 0 still differs from NTSC, which skips this
    // step.
    if (cyc_region) h = cyc_trace_mix(h, (uint64_t)cyc_pal_phase << 8 | 1);
    // Read from the inside out: board, then PPU, then APU, each seeded with the hash so far.
    return cyc_apu_hash(cyc_ppu_hash_fields(cyc_cart_hash(h)));
}

TEST_F(Machine, TimingHashFollowsItsChainInEveryBranch) {
    test_image_spec s;
    // Mapper 2 is a board on which extra scanlines are allowed; the fixture's mapper 0 would
    // refuse the 5 lines below.
    s.mapper = 2;
    ASSERT_TRUE(load(test_image(s)));
    power_on(1);
    cyc_machine_run_frame();
    EXPECT_EQ(cyc_machine_timing_hash(), timing_chain());
    uint64_t plain = cyc_machine_timing_hash();
    ASSERT_TRUE(cyc_machine_set_extra_scanlines(5));
    ASSERT_TRUE(cyc_machine_set_zapper_port(1));
    cyc_machine_set_zapper_aim(10, 20, 1);
    EXPECT_EQ(cyc_machine_timing_hash(), timing_chain());
    EXPECT_NE(cyc_machine_timing_hash(), plain);
    // Power-on unplugs the zapper, so this last part takes the region branch without the zapper
    // branch.
    cyc_region_setting = 1;
    power_on(2);
    cyc_machine_run_frame();
    EXPECT_EQ(cyc_machine_timing_hash(), timing_chain());
}

TEST_F(Machine, SamePowerOnSameHashesDifferentAlignmentDifferentTiming) {
    power_on(0);
    cyc_machine_run_frame();
    uint64_t t0 = cyc_machine_timing_hash(), m0 = cyc_machine_memory_hash();
    power_on(0);
    cyc_machine_run_frame();
    EXPECT_EQ(cyc_machine_timing_hash(), t0);
    EXPECT_EQ(cyc_machine_memory_hash(), m0);
    power_on(1);
    cyc_machine_run_frame();
    // Alignment itself is part of the timing hash. The memory hash is compared only between equal
    // power-ons, as nothing is claimed for it here.
    EXPECT_NE(cyc_machine_timing_hash(), t0);
}

TEST_F(Machine, MemoryHashAddsTheMmc5ExramAfterTheMemories) {
    test_image_spec s;
    s.mapper = 5;
    s.byte8 = 1;
    ASSERT_TRUE(load(test_image(s)));
    power_on();
    // A pattern that differs from byte to byte, so that order matters: 0, 1 and 2 XOR 0x5A give
    // the 5A 5B 58 expected in the dump.
    for (int i = 0; i < 1024; i++) cyc_cart.exram[i] = (uint8_t)(i ^ 0x5A);
    size_t wram_len = 0;
    uint8_t *wram = cyc_machine_wram(&wram_len);
    // The null CHR RAM argument fits an image with CHR ROM, which the hash leaves out. The ExRAM
    // is then mixed in one byte at a time, in address order.
    uint64_t h =
        cyc_hash_memory(cyc_machine_cycles(), cyc_bus.ram, cyc_ppu.nametable, 2048, cyc_ppu.oam,
                        cyc_ppu.palette, nullptr, 0, wram, wram_len, cyc_ppu_frame);
    for (int i = 0; i < 1024; i++) h = cyc_trace_mix(h, cyc_cart.exram[i]);
    EXPECT_EQ(cyc_machine_memory_hash(), h);

    std::string text = capture_text(cyc_machine_dump_memory);
    size_t at = text.find("exram ");
    ASSERT_NE(at, std::string::npos);
    std::vector<std::string> rows = text_lines(text.substr(at));
    // 1024 bytes at 32 a row. The text is taken from the first ExRAM row to its end, so exactly 32
    // rows also prove that this section comes last.
    ASSERT_EQ(rows.size(), 32u);
    EXPECT_EQ(rows[0].substr(0, 15), "exram 5A 5B 58 ");
    // Five letters of label, then a space and two hex digits for each byte: 101 characters with no
    // trailing space.
    EXPECT_EQ(rows[0].size(), 5 + 32 * 3u);
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(Machine, MemoryHashWithoutBoardRamIsTheMemoryFold) {
    power_on();
    cyc_machine_run_frame();
    // CHR RAM enters the hash only when the board has it, as 8 KB; PRG RAM is null with length 0
    // because this board has none.
    uint64_t h =
        cyc_hash_memory(cyc_machine_cycles(), cyc_bus.ram, cyc_ppu.nametable, 2048, cyc_ppu.oam,
                        cyc_ppu.palette, cyc_cart.chr_is_ram ? cyc_cart_medium.chr : nullptr,
                        cyc_cart.chr_is_ram ? 8192 : 0, nullptr, 0, cyc_ppu_frame);
    EXPECT_EQ(cyc_machine_memory_hash(), h);
    EXPECT_EQ(capture_text(cyc_machine_dump_memory).find("exram"), std::string::npos);
}

}  // namespace
