// The board tests of the board-test folder, one row each: Holy Mapperel's
// images judged by what they find of their board, and the visual tests
// pinned by the picture they were judged by.
#include "rom_suite.h"

namespace {

constexpr rom_row holy(const char *path) {
    return {path,    nullptr, ROM_HOLY_MAPPEREL, 600, nullptr, nullptr,
            nullptr, {},      nullptr,           0,   nullptr};
}
// Battery work RAM: a second run must find what the first saved.
constexpr rom_row holy_battery(const char *path) {
    return {path,    "second run", ROM_HOLY_MAPPEREL, 600, nullptr, nullptr,
            nullptr, {},           nullptr,           0,   nullptr, true};
}
// Another verdict at every alignment.
constexpr rom_row holy_failing(const char *path, const char *verdict, const char *reason) {
    return {path,
            nullptr,
            ROM_HOLY_MAPPEREL,
            600,
            nullptr,
            nullptr,
            nullptr,
            {verdict, verdict, verdict, verdict},
            reason,
            0,
            nullptr};
}
constexpr rom_row picture(const char *path, const char *variant, int frames, const char *pads,
                          const rom_picture *judged) {
    return {path, variant, ROM_WORKLOAD, frames, nullptr, nullptr, pads, {}, nullptr, 0, judged};
}

// One picture at every alignment.
constexpr rom_picture same_picture(const char *colours, int split, const char *frame) {
    return {{colours, colours, colours, colours}, split, {frame, frame, frame, frame}};
}

const char *const no_action53 =
    "Action 53 (mapper 28) is not one of the boards: the loader refuses the image";
const char *const nrom_chr_8k =
    "NROM decodes 8 KB of CHR: no register reaches the rest of the header's 32 KB of CHR RAM, and "
    "the program finds the 8 KB it can see";

// MMC1 A12 (SNROM, with the database's 8 KB of work RAM): CHR bank 0 has
// bit 4 clear and bank 1 set, so the work RAM is switched off while PPU A12
// is high. After the sprite-0 hit (line 134) the program turns greyscale on
// and counts 16 lines by polling $6000 until it reads open bus, then turns
// it off: a grey band of about 16 lines under the text, its length varying
// by a line or two with the alignment (a poll can miss a line's A12-high
// window). Without the work-RAM switch the poll never ends and no band
// shows.
constexpr rom_picture mmc1_a12_band = {
    {"000 001 006 026", "000 001 006 026", "000 001 006 026", "000 001 006 026"},
    -1,
    {"c2a6e934db58a64aa6c23b97b1a7f1fb0eebe359", "fe02203e27c1fb70dfc4e07b347f1ffd5b6db09e",
     "fe02203e27c1fb70dfc4e07b347f1ffd5b6db09e", "802ad0101b3af4909a592f4ba1b0e0028f17dfe7"}};

// Up adds 10 to the count: the band grows to 27 lines.
constexpr rom_picture mmc1_a12_band_26 = {
    {"000 001 006 026", "000 001 006 026", "000 001 006 026", "000 001 006 026"},
    -1,
    {"a9aabffdec494037effb35dd39ddd1e74af68f3e", "2716c964de814b2afdbbcc06b93cbdcc728dce83",
     "2716c964de814b2afdbbcc06b93cbdcc728dce83", "34c0c7089064dcbf6b4996d56416fca6518c3780"}};

// MMC5 ExRAM as CPU memory (mode 2): the copper-bar code copied there runs
// each vertical blank; its colour bars (emphasis and palette written line by
// line, the first from line 102) move down the text.
constexpr rom_picture exram_bars = {
    {"000 01F 030 040 050 05F 070 080 090 09F 0B0 0C0 0D0 0DF 0F0 110 140 150 15F 170 180 190 19F "
     "1B0",
     "000 01F 030 040 050 05F 070 080 090 09F 0B0 0C0 0D0 0DF 0F0 100 110 11F 140 150 15F 170 180 "
     "190 19F 1B0",
     "000 01F 030 040 050 05F 070 080 090 09F 0B0 0C0 0D0 0DF 0F0 100 110 11F 140 150 15F 170 180 "
     "190 19F 1B0",
     "000 01F 030 040 050 05F 070 080 090 09F 0B0 0C0 0D0 0DF 0F0 110 140 150 15F 170 180 190 19F "
     "1B0"},
    102,
    {"230b2fddcdd54a5362d25a083161330e33868af7", "946a70dcad313545749f3bb3cd4caec517571b90",
     "946a70dcad313545749f3bb3cd4caec517571b90", "c8b9a26bc93afe43d6ebe619f36a63c952deceea"}};

// VRC2a CHR banking: the program writes 0, 1, 2 ... to the CHR register of
// slot 1, one step every 8 frames; mapper 22 drops the low bit, so at frame
// 204 (register 24) the slot shows bank 12 and its tiles read "012"
// (turned a quarter). Without the halving it would read "024".
constexpr rom_picture vrc2_bank_12 =
    same_picture("001 00F 023 030", -1, "c68e8672861893c818eb45e395c2dc37cc9abf0c");

// MMC5 nametables and scanline IRQ: $2000 shows CIRAM page 0 (framed),
// $2400 fill mode (tile $29, the dots); scrolled 130 pixels right both show.
// The IRQ at line 159 moves the scroll to CIRAM page 1 from line 160: its
// striped rows and the digits 0-9 stay put below the split. At alignment 0
// the handler's $2006 write lands after the first tile of line 160 was
// fetched, which still shows the old scroll.
constexpr rom_picture mmc5_fill_split = {
    {"00F 012 038", "00F 012 038", "00F 012 038", "00F 012 038"},
    -1,
    {"88fabd15096be1ab69f29b6a98c044b26fcb6a9b", "eeb500e012596bf1b035a55ac75f84dc0a3b55ac",
     "eeb500e012596bf1b035a55ac75f84dc0a3b55ac", "eeb500e012596bf1b035a55ac75f84dc0a3b55ac"}};

// MMC5 CHR register sets (the program names each 1 KB bank by its number
// and shows which banks the sprites, the background and $2007 reads see).
// 8x16 sprites, registers written A ($5120-$5127) then B ($5128-$512B):
// sprites 01234567 (set A), background 89AB (set B), $2007 reads 89AB89AB
// (the set written last).
constexpr rom_picture mmc5_chr_8x16 = same_picture("000 00F 020 022 026 02A 033 036 039 03C", -1,
                                                   "6971ac8c0e396969ac82513df922cc8dcf3e029e");

// Start: with 8x8 sprites the chip ignores set B, though it was written last:
// sprites (the $0000 table) 0123, background (the $1000 table) 4567, $2007
// reads 01234567, all set A.
constexpr rom_picture mmc5_chr_8x8 = same_picture("000 00F 020 022 026 02A 033 036 039 03C", -1,
                                                  "377be22847d88e4be98d54b1642b55f8012a9b63");

// Right: set B written first (banks 0-3), then set A (banks 4-B): sprites
// 456789AB, background 0123, $2007 reads set A, 456789AB.
constexpr rom_picture mmc5_chr_b_first = same_picture("000 00F 020 022 026 02A 033 036 039 03C", -1,
                                                      "49bb89ec8a58fe85208b856a2a23e8798ea20580");

// Select: extended attributes (ExRAM mode 1): every text tile takes its own
// palette, and the background's 4 KB bank from ExRAM: CDEF.
constexpr rom_picture mmc5_chr_exattr =
    same_picture("000 00F 033 036 039 03C", -1, "47706794da3425fe96fee15df9f64bf7f08efedc");

// Up: fill mode on every nametable: the fill tile in the fill palette over
// the whole screen, the sprites 01234567 on it.
constexpr rom_picture mmc5_chr_fill =
    same_picture("000 00F 026 033 036 039 03C", -1, "b37291b2304d38f4426b6b8add17dc0e2ff96eb6");

// The memory-map test of NROM-368 on a 32 KB image: $4000-$47FF not
// tested, $4800-$7FFF crossed out (nothing answers there on a 32 KB board),
// $8000-$FFFF ticked.
constexpr rom_picture nrom_map_32k =
    same_picture("00E 026 030", -1, "e6af074842fb6b6fef46fe10969563de8f206392");

// NROM-368: the 48 KB image runs from $4800 and prints its text.
constexpr rom_picture nrom368_hello =
    same_picture("00F 030", -1, "8d5150fb8800e50553991b0f57c219603241403a");

// Mid-scanline writes timed by cycle counting from the NMI (an NROM board,
// not an MMC3 one: no IRQ is involved): $2001 background off and on, $2000
// pattern table, $2005/$2006 scroll, each meant to hide a column of stars
// (pixels 200-247), which by the program's own words denote errors. The
// NMI lands in a three-cycle jmp loop and the handler's sprite DMA takes 513
// or 514 cycles, so the writes move by up to ten dots from frame to frame
// and the pictures come round every four frames, as they would on the
// console: the background-off write of the first area ends between dots 191
// and 201 of line 48. In the frame where it lands last, the background goes off
// a few pixels after pixel 200 and the left edge of each star of the first
// area shows (frame 60 at alignment 0, frame 61 at alignments 1-3); in the
// other three frames every star stays hidden, and the frames pinned here are
// two of those at every alignment. Where the pattern-table write lands a
// tile early, the bar column left of the second area's stars shows dots of
// the other pattern table (frames 58 and 59 but frame 58 at alignment 3),
// and the third area's bar changes by a few pixels where its writes do;
// frame 58 at alignment 3 is the picture the program draws with every write
// in its place.
constexpr rom_picture scanline_58 = {
    {"000 030", "000 030", "000 030", "000 030"},
    -1,
    {"fc9e3666645a7d5b279fbc0a5902caaa753482c7", "73c859b1f00812b812aa969843d4b2df383074ca",
     "73c859b1f00812b812aa969843d4b2df383074ca", "3e1fc251f34de4bddf6b153a05ad6ceaf55189d0"}};

// The next frame: no star either, the bars as above.
constexpr rom_picture scanline_59 = {
    {"000 030", "000 030", "000 030", "000 030"},
    -1,
    {"39968b247e49631c15e4621cc36f50445678890a", "38e3ba763a064c98b862ae16fa92db4d053a7d9a",
     "7a98cbc725c432c9ec744eb3322e9c2c274061b1", "fc9e3666645a7d5b279fbc0a5902caaa753482c7"}};

}  // namespace

const rom_row board_suite[] = {
    picture("MMC1_A12/mmc1_a12.nes", nullptr, 60, nullptr, &mmc1_a12_band),
    picture("MMC1_A12/mmc1_a12.nes", "delay 26", 60, "40:08", &mmc1_a12_band_26),
    picture("exram/mmc5exram.nes", nullptr, 60, nullptr, &exram_bars),
    picture("m22chrbankingtest/0-127.nes", nullptr, 204, nullptr, &vrc2_bank_12),
    picture("mmc5test/mmc5test.nes", "scrolled", 150, "10-140:01", &mmc5_fill_split),
    picture("mmc5test_v2/mmc5test.nes", "8x16 sprites", 60, nullptr, &mmc5_chr_8x16),
    picture("mmc5test_v2/mmc5test.nes", "8x8 sprites", 60, "30:10", &mmc5_chr_8x8),
    picture("mmc5test_v2/mmc5test.nes", "B set first", 60, "30:01", &mmc5_chr_b_first),
    picture("mmc5test_v2/mmc5test.nes", "extended attributes", 60, "30:20", &mmc5_chr_exattr),
    picture("mmc5test_v2/mmc5test.nes", "fill mode", 60, "30:08", &mmc5_chr_fill),
    picture("nrom368/fail368.nes", nullptr, 60, nullptr, &nrom_map_32k),
    picture("nrom368/test1.nes", nullptr, 60, nullptr, &nrom368_hello),
    picture("scanline-a1/scanline.nes", "frame 58", 58, nullptr, &scanline_58),
    picture("scanline-a1/scanline.nes", "frame 59", 59, nullptr, &scanline_59),

    holy("holy_mapperel/M0_P32K_C8K_V.nes"),
    holy_failing("holy_mapperel/M0_P32K_CR32K_V.nes", "M0_P32K_CR8K 00 00 00 00", nrom_chr_8k),
    holy("holy_mapperel/M0_P32K_CR8K_V.nes"),
    holy_battery("holy_mapperel/M10_P128K_C64K_S8K.nes"),
    holy("holy_mapperel/M10_P128K_C64K_W8K.nes"),
    holy("holy_mapperel/M118_P128K_C64K.nes"),
    holy("holy_mapperel/M11_P64K_C64K_V.nes"),
    holy("holy_mapperel/M11_P64K_CR32K_V.nes"),
    holy("holy_mapperel/M180_P128K_CR8K_H.nes"),
    holy("holy_mapperel/M1_P128K_C128K.nes"),
    holy_battery("holy_mapperel/M1_P128K_C128K_S8K.nes"),
    holy("holy_mapperel/M1_P128K_C128K_W8K.nes"),
    holy("holy_mapperel/M1_P128K_C32K.nes"),
    holy_battery("holy_mapperel/M1_P128K_C32K_S8K.nes"),
    holy("holy_mapperel/M1_P128K_C32K_W8K.nes"),
    holy("holy_mapperel/M1_P128K_CR8K.nes"),
    holy_battery("holy_mapperel/M1_P512K_CR8K_S8K.nes"),
    holy_failing("holy_mapperel/M28_P1M_CR32K.nes", "LOAD_REFUSED reason=mapper", no_action53),
    holy_failing("holy_mapperel/M28_P512K_CR32K.nes", "LOAD_REFUSED reason=mapper", no_action53),
    holy("holy_mapperel/M2_P128K_CR8K_V.nes"),
    holy("holy_mapperel/M34_P128K_CR8K_H.nes"),
    holy("holy_mapperel/M3_P32K_C32K_H.nes"),
    holy("holy_mapperel/M4_P128K_CR32K.nes"),
    holy("holy_mapperel/M4_P128K_CR8K.nes"),
    holy("holy_mapperel/M4_P256K_C256K.nes"),
    holy("holy_mapperel/M4_P256K_CR32K.nes"),
    holy("holy_mapperel/M66_P64K_C16K_V.nes"),
    holy_battery("holy_mapperel/M69_P128K_C64K_S8K.nes"),
    holy("holy_mapperel/M78.3_P128K_C64K.nes"),
    holy("holy_mapperel/M78.3_P128K_CR32K.nes"),
    holy("holy_mapperel/M7_P128K_CR8K.nes"),
    holy("holy_mapperel/M9_P128K_C64K.nes"),
};
const size_t board_suite_count = sizeof board_suite / sizeof board_suite[0];
