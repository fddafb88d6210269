// Board registers as tables: for each mapper (and submapper), the writes a
// case makes and the bank tables, mirroring, PRG RAM access and $6000-$7FFF
// byte that follow. Every recognised board has rows here, apart from those
// still waiting for their registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cartridge/cart.h"
#include "cartridge/cart_fixture.h"

// The latch and multicart boards' rows (test_board_latch.cpp).
std::set<int> latch_board_mappers();

namespace {

using pages = std::vector<uint32_t>;

// Boards whose registers are still to come.
const std::set<int> waiting = {};

// One CPU write of a case. check sends them in list order, which matters for boards that take a
// register number first and its value second, such as 0x8000 = 6 and then 0x8001 = 5 on the MMC3.
struct poke {
    uint16_t address;
    uint8_t value;
};

// Both markers are negative, so they can't be mistaken for a byte (0 to 255), a mirroring value or
// the RAM access bits. SKIP leaves a field unchecked; OPEN has a meaning for `read` alone.
constexpr int SKIP = -1, OPEN = -2;

// One row of the tables below. The rows are filled by position, so a new field belongs at the end:
// moving one would shift the values of the rows without always failing to compile. Fields left off
// the end keep the defaults given here, and a {} or SKIP in the middle only holds a place.
struct reg_case {
    int mapper = 0;
    int submapper = 0;
    const char *what = "";
    std::vector<poke> writes = {};
    // An 8 KB bank n shows as pages 2n and 2n + 1, a 16 KB bank n as 4n to 4n + 3. UxROM bank 3 is
    // therefore 12, 13, 14, 15.
    pages prg = {};  // 4 KB pages at $8000-$FFFF (empty: not checked)
    pages chr = {};  // 1 KB pages (empty: not checked)
    // 0 is horizontal, 1 vertical, 2 one-screen lower and 3 one-screen upper, as the row names and
    // the Sunsoft-4 arrangements show.
    int mirroring = SKIP;
    // 3 is read and write, 2 read only, 0 switched off.
    int wram = SKIP;  // readable * 2 + writable
    // Byte offset of the RAM seen at $6000: 8192 is the second 8 KB bank, as in the FME-7 rows.
    int wram_off = SKIP;
    uint16_t read_at = 0x6000;
    // When the address lies in ROM the byte names its page. FME-7 ROM bank 3 covers pages 6 and 7,
    // so $7000 reads 7.
    int read = SKIP;  // the byte read at `read_at`, or OPEN
};

// PRG bytes hold their 4 KB page number, CHR bytes their 1 KB page number.
struct image {
    // These pages are what lets a single read prove which bank is mapped. The number is cut to
    // eight bits, so PRG stays unambiguous up to 1 MB and CHR up to 256 KB.
    std::vector<uint8_t> prg, chr;
    // The sizes are in KB, and 0 gives an empty vector. Members are set up in the order of their
    // declaration, so both vectors have their size before the loops fill them.
    image(uint32_t prg_kb, uint32_t chr_kb) : prg(prg_kb * 1024), chr(chr_kb * 1024) {
        // Byte 0x3000 is 12288 / 4096 = page 3, so it holds 3.
        for (size_t i = 0; i < prg.size(); i++) prg[i] = (uint8_t)(i / 4096);
        for (size_t i = 0; i < chr.size(); i++) chr[i] = (uint8_t)(i / 1024);
    }
};

// The clock given to the host by address. No test winds it back, so it runs on from case to case;
// a test that needs exact times has to count from the value it finds.
uint64_t test_cycles = 1000;
// The open-bus byte. Bits 3 and 4 are both clear in 0xA5, so a Bandai read that raises just bit 4
// shows as 0xB5.
uint8_t test_data_bus = 0xA5;

// Puts a fresh board in the slot, and has to run before write or check. The sizes are in KB except
// `ram`, which is in bytes. prg_kb may be at most 512 and chr_kb at most 256, because the size
// given to the cart must not run past the shared image.
void load(int mapper, int submapper, uint32_t prg_kb = 256, uint32_t chr_kb = 256,
          uint32_t ram = 16384) {
    // Built on the first call and kept for the life of the program, so the pointers put in `t`
    // stay valid after load returns. Smaller boards use the start of the same image.
    static image img(512, 256);
    test_cart_image t;
    t.prg = img.prg.data();
    t.prg_size = prg_kb * 1024;
    // With chr_kb at 0 the image's CHR fields keep their defaults, which is how the CHR RAM boards
    // are loaded.
    if (chr_kb) {
        t.chr = img.chr.data();
        t.chr_size = chr_kb * 1024;
    }
    t.mapper = mapper;
    t.submapper = submapper;
    t.prg_ram = ram;
    test_cart_load(t);
}

// GoogleTest makes a new fixture for each TEST_F, so the host is set up before the body and gone
// after it. It holds the addresses of the two globals, so a test changes the time by assigning
// test_cycles.
class BoardRegisters : public ::testing::Test {
    test_board_host host{&test_cycles, &test_data_bus};
};

// Moves the clock on before each write. The gap matters on the MMC1, which ignores a write in the
// cycle straight after another one: without it the five serial writes would not all count.
void write(uint16_t address, uint8_t value) {
    test_cycles += 10;
    cyc_cart_write(address, value);
}

// Makes the writes of a row on the board loaded last, then compares only the fields the row fills
// in. It does not load a board itself, so a caller that skips load would test on top of the
// previous row's registers. The checks are EXPECTs, so one wrong field does not hide the others.
void check(const reg_case &c) {
    // Many rows share one test; this puts the mapper, submapper and row name in each failure
    // message.
    SCOPED_TRACE(testing::Message()
                 << "mapper " << c.mapper << "." << c.submapper << ": " << c.what);
    for (const poke &p : c.writes) write(p.address, p.value);
    if (!c.prg.empty()) {
        EXPECT_EQ(test_prg_pages(), c.prg);
    }
    if (!c.chr.empty()) {
        EXPECT_EQ(test_chr_pages(), c.chr);
    }
    if (c.mirroring != SKIP) {
        EXPECT_EQ(cyc_cart.mirroring, c.mirroring);
    }
    if (c.wram != SKIP) {
        // Packs the two flags into one number, so read only is 1 * 2 + 0 = 2. This relies on each
        // flag being 0 or 1.
        EXPECT_EQ(cyc_cart.wram_readable * 2 + cyc_cart.wram_writable, c.wram);
    }
    if (c.wram_off != SKIP) {
        EXPECT_EQ((int)cyc_cart.wram_off, c.wram_off);
    }
    if (c.read != SKIP) {
        // Starts as the byte on the bus, so that lines the board leaves alone can show through in
        // the result.
        uint8_t v = test_data_bus;
        const bool driven = cyc_cart_read(c.read_at, &v);
        // For open bus only the return value counts: false means the board did not drive the bus,
        // and `v` is not compared.
        if (c.read == OPEN) {
            EXPECT_FALSE(driven);
        } else {
            EXPECT_TRUE(driven);
            EXPECT_EQ(v, c.read);
        }
    }
}

// Eight slots that must all show page 0. This is a real check, unlike an empty list, which checks
// nothing. Both constants stand above the tables because globals in one source file are set up
// from top to bottom, and the tables copy them.
const pages ZERO8 = {0, 0, 0, 0, 0, 0, 0, 0};
// Eight 1 KB slots in order, that is the first 8 KB of CHR.
const pages LINEAR = {0, 1, 2, 3, 4, 5, 6, 7};

// 256 KB of PRG (64 pages), 256 KB of CHR, 16 KB of PRG RAM unless a case
// loads otherwise.
// Five serial writes of an MMC1 register.
std::vector<poke> mmc1(uint16_t address, uint8_t value) {
    // The MMC1 shifts in bit 0 of each write, lowest bit first, so the value 3 becomes 1, 1, 0, 0,
    // 0. Masking with 1 also keeps bit 7 clear; a write with bit 7 set would reset the shift
    // register. Bits 5 to 7 of `value` are not sent.
    std::vector<poke> w;
    for (int i = 0; i < 5; i++) w.push_back({address, (uint8_t)((value >> i) & 1)});
    return w;
}

// Each row runs on a newly loaded board, so rows don't depend on their order. With 64 PRG pages
// the last 8 KB bank shows as 62, 63 and the last 16 KB bank as 60 to 63. A worked row: GxROM with
// 0x21 takes 32 KB PRG bank 2, pages 16 to 23, and 8 KB CHR bank 1, pages 8 to 15. Power-on rows
// make no writes and so pin the state right after loading.
const std::vector<reg_case> cases = {
    // ---- Boards built earlier: one row each shows their main register.
    {0,
     0,
     "NROM: writes change nothing",
     {{0x8000, 5}, {0xC000, 0xFF}, {0x6000, 3}},
     {0, 1, 2, 3, 4, 5, 6, 7},
     LINEAR},
    {2, 0, "UxROM", {{0x8000, 3}}, {12, 13, 14, 15, 60, 61, 62, 63}},
    {3, 0, "CNROM", {{0x8000, 3}}, {}, {24, 25, 26, 27, 28, 29, 30, 31}},
    {7, 0, "AxROM", {{0x8000, 0x12}}, {16, 17, 18, 19, 20, 21, 22, 23}, {}, 3},
    {5, 0, "MMC5 power-on: mode 3, $80 $81 $82 and the last bank", {}, {0, 1, 2, 3, 4, 5, 62, 63}},
    {5, 0, "MMC5 mode 1: 16 KB halves", {{0x5100, 1}, {0x5115, 0x85}, {0x5117, 0x0B}},
     {8, 9, 10, 11, 20, 21, 22, 23}},
    {66,
     0,
     "GxROM",
     {{0x8000, 0x21}},
     {16, 17, 18, 19, 20, 21, 22, 23},
     {8, 9, 10, 11, 12, 13, 14, 15}},
    {1, 0, "MMC1", mmc1(0xE000, 3), {12, 13, 14, 15, 60, 61, 62, 63}},
    {155, 0, "MMC1A", mmc1(0xE000, 3), {12, 13, 14, 15, 60, 61, 62, 63}},
    {9, 0, "MMC2", {{0xA000, 3}}, {6, 7, 58, 59, 60, 61, 62, 63}},
    {10, 0, "MMC4", {{0xA000, 3}}, {12, 13, 14, 15, 60, 61, 62, 63}},
    {4, 0, "MMC3", {{0x8000, 6}, {0x8001, 5}}, {10, 11, 2, 3, 60, 61, 62, 63}},
    {118, 0, "TxSROM", {{0x8000, 6}, {0x8001, 5}}, {10, 11, 2, 3, 60, 61, 62, 63}},
    {119, 0, "TQROM", {{0x8000, 6}, {0x8001, 5}}, {10, 11, 2, 3, 60, 61, 62, 63}},
    {88, 0, "Namco 118", {{0x8000, 6}, {0x8001, 5}}, {10, 11, 2, 3, 60, 61, 62, 63}},
    {95, 0, "Namco 118", {{0x8000, 6}, {0x8001, 5}}, {10, 11, 2, 3, 60, 61, 62, 63}},
    {154, 0, "Namco 118", {{0x8000, 6}, {0x8001, 5}}, {10, 11, 2, 3, 60, 61, 62, 63}},
    {206, 0, "DxROM", {{0x8000, 6}, {0x8001, 5}}, {10, 11, 2, 3, 60, 61, 62, 63}},
    {184, 0, "Sunsoft-1", {{0x6000, 0x21}}, {}, {4, 5, 6, 7, 24, 25, 26, 27}},
    {185, 0, "CNROM with copy protection: the latch switches no bank", {{0x8000, 3}}, {}, LINEAR},

    // ---- Jaleco SS88006 ------------------------------------------------------------
    {18, 0, "power-on", {}, {0, 1, 0, 1, 0, 1, 62, 63}, ZERO8, 0, 0},
    {18,
     0,
     "PRG nibbles",
     {{0x8000, 5}, {0x8001, 1}, {0x8002, 0xF7}, {0x8003, 0xF0}, {0x9000, 2}, {0x9001, 0}},
     {42, 43, 14, 15, 4, 5, 62, 63}},
    {18,
     0,
     "CHR nibbles",
     {{0xA000, 3}, {0xA001, 1}, {0xD003, 0x0F}, {0xB002, 7}},
     {},
     {19, 0, 0, 7, 0, 0, 0, 240}},
    {18,
     0,
     "RAM read and write",
     {{0x9002, 3}, {0x6001, 0x42}},
     {},
     {},
     SKIP,
     3,
     SKIP,
     0x6001,
     0x42},
    {18,
     0,
     "RAM read only",
     {{0x9002, 3}, {0x6001, 0x42}, {0x9002, 1}, {0x6001, 0x43}},
     {},
     {},
     SKIP,
     2,
     SKIP,
     0x6001,
     0x42},
    {18, 0, "$9003 is not the RAM control", {{0x9003, 3}}, {}, {}, SKIP, 0, SKIP, 0x6001, OPEN},
    {18, 0, "vertical", {{0xF002, 1}}, {}, {}, 1},
    {18, 0, "one-screen upper", {{0xF002, 0xFF}}, {}, {}, 3},

    // ---- Taito TC0190 / TC0690 --------------------------------------------------
    {33, 0, "power-on", {}, {0, 1, 0, 1, 60, 61, 62, 63}, {0, 1, 0, 1, 0, 0, 0, 0}, 1},
    {33,
     0,
     "PRG and mirroring",
     {{0x8000, 0x45}, {0x8001, 7}},
     {10, 11, 14, 15, 60, 61, 62, 63},
     {},
     0},
    {33,
     0,
     "$C000-$FFFF mirror $8000-$BFFF",
     {{0xC001, 8}, {0xE003, 0x20}},
     {0, 1, 16, 17, 60, 61, 62, 63},
     {0, 1, 0, 1, 0, 0, 0, 32}},
    {33,
     0,
     "CHR",
     {{0x8002, 3}, {0x8003, 4}, {0xA000, 9}, {0xA003, 0x20}},
     {},
     {6, 7, 8, 9, 9, 0, 0, 32}},
    {48,
     0,
     "mirroring from $E000",
     {{0x8000, 0x45}, {0xE000, 0x40}},
     {10, 11, 0, 1, 60, 61, 62, 63},
     {},
     0},
    {48,
     0,
     "$C000-$C003 are the IRQ",
     {{0xC000, 3}, {0xC001, 3}, {0xE000, 0x00}},
     {0, 1, 0, 1, 60, 61, 62, 63},
     {},
     1},

    // ---- Tengen RAMBO-1 ------------------------------------------------------------
    {64, 0, "power-on", {}, {0, 1, 0, 1, 0, 1, 62, 63}, {0, 1, 0, 1, 0, 0, 0, 0}},
    {64,
     0,
     "PRG R6, R7, RF",
     {{0x8000, 6}, {0x8001, 5}, {0x8000, 7}, {0x8001, 6}, {0x8000, 0x0F}, {0x8001, 7}},
     {10, 11, 12, 13, 14, 15, 62, 63}},
    {64,
     0,
     "PRG swap",
     {{0x8000, 6}, {0x8001, 5}, {0x8000, 0x0F}, {0x8001, 7}, {0x8000, 0x40}},
     {14, 15, 0, 1, 10, 11, 62, 63}},
    {64,
     0,
     "1 KB CHR mode",
     {{0x8000, 0},
      {0x8001, 0x10},
      {0x8000, 8},
      {0x8001, 0x21},
      {0x8000, 1},
      {0x8001, 0x30},
      {0x8000, 9},
      {0x8001, 0x41},
      {0x8000, 2},
      {0x8001, 2},
      {0x8000, 0x20}},
     {},
     {16, 33, 48, 65, 2, 0, 0, 0}},
    {64,
     0,
     "1 KB CHR mode swapped",
     {{0x8000, 0},
      {0x8001, 0x10},
      {0x8000, 8},
      {0x8001, 0x21},
      {0x8000, 2},
      {0x8001, 2},
      {0x8000, 0xA0}},
     {},
     {2, 0, 0, 0, 16, 33, 0, 0}},
    {64,
     0,
     "2 KB CHR mode",
     {{0x8000, 0}, {0x8001, 0x11}, {0x8000, 8}, {0x8001, 0x21}, {0x8000, 0x80}},
     {},
     {0, 0, 0, 0, 16, 17, 0, 1}},
    {64, 0, "horizontal", {{0xA000, 1}}, {}, {}, 0},

    // ---- Sunsoft FME-7 -----------------------------------------------------------
    {69, 0, "power-on", {}, {0, 1, 0, 1, 0, 1, 62, 63}, ZERO8, 1, 0, 0, 0x6000, 0},
    {69,
     0,
     "PRG commands 9-11 take six bits",
     {{0x8000, 9}, {0xA000, 5}, {0x9FFF, 0x1A}, {0xBFFF, 0x47}, {0x8000, 11}, {0xA000, 0x3F}},
     {10, 11, 14, 15, 62, 63, 62, 63}},
    {69,
     0,
     "CHR commands",
     {{0x8000, 3}, {0xA000, 0x55}, {0x8000, 7}, {0xA000, 0xFF}},
     {},
     {0, 0, 0, 0x55, 0, 0, 0, 0xFF}},
    {69, 0, "mirroring 1", {{0x8000, 12}, {0xA000, 1}}, {}, {}, 0},
    {69, 0, "mirroring 2", {{0x8000, 12}, {0xA000, 2}}, {}, {}, 2},
    {69, 0, "mirroring 3", {{0x8000, 12}, {0xA000, 0xFF}}, {}, {}, 3},
    {69, 0, "$6000 ROM bank 3", {{0x8000, 8}, {0xA000, 0x03}}, {}, {}, SKIP, 0, SKIP, 0x7000, 7},
    {69,
     0,
     "$C1 reaches RAM bank 1",
     {{0x8000, 8}, {0xA000, 0xC1}, {0x7001, 0x77}},
     {},
     {},
     SKIP,
     3,
     8192,
     0x7001,
     0x77},
    {69,
     0,
     "$41 reads open bus",
     {{0x8000, 8}, {0xA000, 0x41}, {0x6000, 0x77}},
     {},
     {},
     SKIP,
     0,
     8192,
     0x6000,
     OPEN},
    {69,
     0,
     "command 13-15 leave the banks",
     {{0x8000, 9}, {0xA000, 2}, {0x8000, 14}, {0xA000, 9}, {0x8000, 13}, {0xA000, 0x81}},
     {4, 5, 0, 1, 0, 1, 62, 63}},

    // ---- Sunsoft-3 -----------------------------------------------------------------
    {67, 0, "power-on", {}, {0, 1, 2, 3, 60, 61, 62, 63}, LINEAR},
    {67, 0, "16 KB at $8000", {{0xF800, 5}}, {20, 21, 22, 23, 60, 61, 62, 63}},
    {67, 0, "2 KB CHR", {{0x8800, 9}, {0xB800, 2}, {0x9000, 7}}, {}, {18, 19, 2, 3, 4, 5, 4, 5}},
    {67, 0, "mirroring", {{0xE800, 3}}, {}, {}, 3},
    {67, 0, "$F000 is not the PRG register", {{0xF000, 5}}, {0, 1, 2, 3, 60, 61, 62, 63}},

    // ---- Sunsoft-4 -----------------------------------------------------------------
    {68, 0, "power-on", {}, {0, 1, 2, 3, 60, 61, 62, 63}, {0, 1, 0, 1, 0, 1, 0, 1}, 1, 0},
    {68,
     0,
     "PRG with RAM enable",
     {{0xF000, 0x13}, {0x6005, 0x42}},
     {12, 13, 14, 15, 60, 61, 62, 63},
     {},
     SKIP,
     3,
     SKIP,
     0x6005,
     0x42},
    {68, 0, "RAM disabled", {{0xF000, 0x03}, {0x6005, 0x42}}, {}, {}, SKIP, 0, SKIP, 0x6005, OPEN},
    {68,
     0,
     "2 KB CHR",
     {{0x8000, 1}, {0x9000, 2}, {0xA000, 3}, {0xB000, 0x84}},
     {},
     {2, 3, 4, 5, 6, 7, 8, 9}},
    {68, 0, "mirroring", {{0xE000, 0x12}}, {}, {}, 2},

    // ---- Irem G-101 ----------------------------------------------------------------
    {32, 0, "power-on", {}, {0, 1, 0, 1, 60, 61, 62, 63}, LINEAR, 1},
    {32,
     0,
     "banks",
     {{0x8000, 3}, {0xA000, 0x24}, {0xB003, 9}},
     {6, 7, 8, 9, 60, 61, 62, 63},
     {0, 1, 2, 9, 4, 5, 6, 7}},
    {32, 0, "swap and mirroring", {{0x8000, 3}, {0x9000, 3}}, {60, 61, 0, 1, 6, 7, 62, 63}, {}, 0},
    {32,
     1,
     "submapper 1: no swap, one-screen",
     {{0x8000, 3}, {0x9000, 3}},
     {6, 7, 0, 1, 60, 61, 62, 63},
     {},
     3},

    // ---- Irem H3001 ----------------------------------------------------------------
    {65, 0, "power-on", {}, {0, 1, 2, 3, 60, 61, 62, 63}, LINEAR, 1},
    {65,
     0,
     "banks",
     {{0x8000, 5}, {0xA000, 6}, {0xB007, 0x20}},
     {10, 11, 12, 13, 60, 61, 62, 63},
     {0, 1, 2, 3, 4, 5, 6, 0x20}},
    {65, 0, "swap", {{0x8000, 5}, {0x9000, 0x80}}, {60, 61, 2, 3, 10, 11, 62, 63}},
    {65, 0, "horizontal", {{0x9001, 0x80}}, {}, {}, 0},
    {65, 0, "one-screen", {{0x9001, 0x40}}, {}, {}, 2},
    {65, 0, "vertical", {{0x9001, 0xC0}, {0x9001, 0x3F}}, {}, {}, 1},
};

// 256 KB of PRG and CHR, with the internal RAM of each X1 chip.
const std::vector<reg_case> x1_cases = {
    {80, 0, "power-on", {}, {0, 1, 0, 1, 0, 1, 62, 63}, {0, 1, 0, 1, 0, 0, 0, 0}, 0},
    {80, 0, "PRG pairs", {{0x7EFA, 3}, {0x7EFD, 4}, {0x7EFE, 0x45}}, {6, 7, 8, 9, 10, 11, 62, 63}},
    {80,
     0,
     "CHR",
     {{0x7EF0, 5}, {0x7EF1, 0x0A}, {0x7EF2, 1}, {0x7EF3, 2}, {0x7EF4, 3}, {0x7EF5, 4}},
     {},
     {4, 5, 10, 11, 1, 2, 3, 4}},
    {80, 0, "mirroring", {{0x7EF6, 1}}, {}, {}, 1},
    {80, 0, "RAM locked", {{0x7F05, 0x42}}, {}, {}, SKIP, SKIP, SKIP, 0x7F05, OPEN},
    {80,
     0,
     "RAM after $A3, mirrored",
     {{0x7EF9, 0xA3}, {0x7F85, 0x42}},
     {},
     {},
     SKIP,
     SKIP,
     SKIP,
     0x7F05,
     0x42},
    {80,
     0,
     "RAM locked again",
     {{0x7EF9, 0xA3}, {0x7F85, 0x42}, {0x7EF8, 0xA2}},
     {},
     {},
     SKIP,
     SKIP,
     SKIP,
     0x7F05,
     OPEN},
    {82,
     0,
     "PRG bits 2-5",
     {{0x7EFA, 0x0C}, {0x7EFB, 0x14}, {0x7EFC, 0xFF}},
     {6, 7, 10, 11, 30, 31, 62, 63}},
    {82,
     0,
     "CHR halves swapped",
     {{0x7EF0, 5}, {0x7EF2, 1}, {0x7EF6, 2}},
     {},
     {1, 0, 0, 0, 4, 5, 0, 1},
     0},
    {82,
     0,
     "$6000-$67FF open without $CA",
     {{0x7EF8, 0x69}, {0x6100, 0x42}},
     {},
     {},
     SKIP,
     SKIP,
     SKIP,
     0x6100,
     OPEN},
    {82,
     0,
     "$6000-$67FF with $CA",
     {{0x7EF7, 0xCA}, {0x6100, 0x42}},
     {},
     {},
     SKIP,
     SKIP,
     SKIP,
     0x6100,
     0x42},
    {82,
     0,
     "$6800-$6FFF with $69",
     {{0x7EF8, 0x69}, {0x6FFF, 0x42}},
     {},
     {},
     SKIP,
     SKIP,
     SKIP,
     0x6FFF,
     0x42},
    {82,
     0,
     "$7000-$73FF with $84",
     {{0x7EF9, 0x84}, {0x73FF, 0x42}},
     {},
     {},
     SKIP,
     SKIP,
     SKIP,
     0x73FF,
     0x42},
    {82,
     0,
     "no RAM at $7400",
     {{0x7EF9, 0x84}, {0x7400, 0x42}},
     {},
     {},
     SKIP,
     SKIP,
     SKIP,
     0x7400,
     OPEN},
    {552,
     0,
     "PRG bits reversed",
     {{0x7EFA, 0x10}, {0x7EFB, 0x03}, {0x7EFC, 0x20}},
     {4, 5, 32, 33, 2, 3, 62, 63}},
};

TEST_F(BoardRegisters, taito_x1) {
    for (const reg_case &c : x1_cases) {
        // The table holds mappers 80, 82 and 552, so "not 80" picks the two boards with 5 KB of
        // RAM: 2 KB at $6000, 2 KB at $6800 and 1 KB at $7000, each with its own unlock value.
        // Mapper 80 has 128 bytes, which is why a write to $7F85 is read back at $7F05. A row for
        // another mapper would need its own size here.
        const bool x1_017 = c.mapper != 80;
        load(c.mapper, c.submapper, 256, 256, x1_017 ? 5120 : 128);
        check(c);
    }
}

TEST_F(BoardRegisters, nametables_from_chr_registers) {
    // Gives the CIRAM page, 0 or 1, behind $2000, $2400, $2800 and $2C00. The select call returns
    // a byte offset, and the shift by 10 turns it into a 1 KB page.
    auto pages_of = [] {
        std::vector<int> v;
        for (int q = 0; q < 4; q++)
            v.push_back(cyc_cart_nametable_select((uint16_t)(0x2000 + q * 0x400)) >> 10);
        return v;
    };
    // On this board bit 7 of a CHR register picks the nametable page. $7EF0 is a 2 KB register and
    // so steers the first two quarters together, $7EF1 the last two.
    load(207, 0, 256, 128, 128);
    write(0x7EF0, 0x80);
    EXPECT_EQ(pages_of(), (std::vector<int>{1, 1, 0, 0}));
    write(0x7EF1, 0x85);
    // The low bits now pick a CHR bank, but with bit 7 clear the first two quarters go back to
    // page 0.
    write(0x7EF0, 0x05);
    EXPECT_EQ(pages_of(), (std::vector<int>{0, 0, 1, 1}));
    write(0x7EF6, 1);  // the mirroring bit does not steer this board
    EXPECT_EQ(pages_of(), (std::vector<int>{0, 0, 1, 1}));

    // Takes its registers through $8000 and $8001 as the RAMBO-1 does, with bit 7 of the register
    // shown in CHR slots 0 to 3 choosing the page of quarters 0 to 3.
    load(158, 0);
    write(0x8000, 0x00);
    write(0x8001, 0x80);  // 2 KB mode: slots 0 and 1
    EXPECT_EQ(pages_of(), (std::vector<int>{1, 1, 0, 0}));
    // R8 has not been written and its bit 7 is clear, so the second quarter drops to page 0 while
    // R0 keeps the first on page 1.
    write(0x8000, 0x20);  // 1 KB mode: slot 1 is R8
    EXPECT_EQ(pages_of(), (std::vector<int>{1, 0, 0, 0}));
    write(0x8000, 0x05);
    write(0x8001, 0x80);  // R5 in slot 7, outside the nametable quarters
    // 0xA8 is the swap bit 0x80, the 1 KB mode bit 0x20 and register number 8. The next write thus
    // sets bit 7 of R8, which the swap has moved to slot 5, so it must not show. Of R2 to R5 only
    // R5 has the bit, hence page 1 in the last quarter alone.
    write(0x8000, 0xA8);  // CHR swap: slots 0-3 show R2-R5
    write(0x8001, 0x80);
    EXPECT_EQ(pages_of(), (std::vector<int>{0, 0, 0, 1}));
    write(0xA000, 1);  // no mirroring register on this board
    EXPECT_EQ(cyc_cart.mirroring, 0);
}

// Covers the two ways the counter is loaded: on request through $C001, and by itself when it is
// clocked at 0. Only the first one alters the latch value.
TEST_F(BoardRegisters, rambo1_reload_sets_bit_0_of_a_nonzero_latch) {
    struct {
        uint8_t latch, loads;
    } table[] = {{3, 3}, {4, 5}, {0, 0}, {0xFE, 0xFF}};
    for (const auto &t : table) {
        load(64, 0);
        write(0xC000, t.latch);
        // Asks for the reload; the counter takes its value at the next clock, not at this write.
        write(0xC001, 0);
        cyc_board_rambo1_irq_clock(2);
        // The cast prints the latch as a number; a uint8_t would be printed as a character.
        EXPECT_EQ(cyc_cart.irq_counter, t.loads) << (int)t.latch;
        // Later reloads at 0 take the latch as it is.
        cyc_cart.irq_counter = 0;
        cyc_board_rambo1_irq_clock(2);
        EXPECT_EQ(cyc_cart.irq_counter, t.latch);
    }
}

// The Bandai boards with their own images: CHR ROM on 16 and 159, CHR RAM
// on 157 and 153, 8 KB of PRG NVRAM and 512 KB of PRG on the BA-JUMP2.
const std::vector<reg_case> bandai_cases = {
    {16, 0, "power-on", {}, {0, 1, 2, 3, 60, 61, 62, 63}, ZERO8, 1, 0, SKIP, 0x6000, OPEN},
    {16,
     0,
     "both windows",
     {{0x8008, 3}, {0x8000, 5}, {0x6007, 9}, {0x6009, 1}},
     {12, 13, 14, 15, 60, 61, 62, 63},
     {5, 0, 0, 0, 0, 0, 0, 9},
     0},
    {16,
     0,
     "registers repeat every 16 bytes",
     {{0x7FF8, 0x15}, {0xFFF9, 2}},
     {20, 21, 22, 23, 60, 61, 62, 63},
     {},
     2},
    {16,
     0,
     "EEPROM line in bit 4 with ctrl bit 7",
     {{0x800D, 0x80}},
     {},
     {},
     SKIP,
     SKIP,
     SKIP,
     0x7123,
     0xB5},
    {16,
     0,
     "no ctrl in the $6000 window",
     {{0x600D, 0x80}},
     {},
     {},
     SKIP,
     SKIP,
     SKIP,
     0x6000,
     OPEN},
    {16,
     4,
     "FCG: $6000 window only",
     {{0x8008, 3}, {0x6008, 2}, {0x8009, 3}},
     {8, 9, 10, 11, 60, 61, 62, 63},
     {},
     1,
     SKIP,
     SKIP,
     0x6000,
     OPEN},
    {16,
     5,
     "LZ93D50: $8000 window only",
     {{0x6008, 2}, {0x800D, 0xC0}},
     {0, 1, 2, 3, 60, 61, 62, 63},
     {},
     SKIP,
     SKIP,
     SKIP,
     0x6000,
     0xB5},
    {159,
     0,
     "$8000 window",
     {{0xC008, 4}, {0xE003, 7}, {0x6003, 8}},
     {16, 17, 18, 19, 60, 61, 62, 63},
     {0, 0, 0, 7, 0, 0, 0, 0}},
    {157,
     0,
     "CHR RAM in order",
     {{0x8008, 3}, {0x8000, 5}},
     {12, 13, 14, 15, 60, 61, 62, 63},
     LINEAR},
    {157, 0, "no barcode: bit 3 clear", {{0x800D, 0x80}}, {}, {}, SKIP, SKIP, SKIP, 0x6000, 0xB5},
    {153, 0, "power-on", {}, {0, 1, 2, 3, 60, 61, 62, 63}, LINEAR, 1, 0},
    {153,
     0,
     "outer bank from the slot's CHR register",
     {{0x8000, 1}, {0x8008, 2}},
     {72, 73, 74, 75, 124, 125, 126, 127}},
    {153,
     0,
     "another slot's register does not count",
     {{0x8001, 1}, {0x8008, 2}},
     {8, 9, 10, 11, 60, 61, 62, 63}},
    {153,
     0,
     "RAM by ctrl bit 5",
     {{0x800D, 0x20}, {0x6010, 0x5A}},
     {},
     {},
     SKIP,
     3,
     SKIP,
     0x6010,
     0x5A},
    {153,
     0,
     "RAM read with bit 7 clears bit 4",
     {{0x800D, 0x20}, {0x6010, 0x5A}, {0x800D, 0xA0}},
     {},
     {},
     SKIP,
     3,
     SKIP,
     0x6010,
     0x4A},
    {153,
     0,
     "RAM off",
     {{0x800D, 0x20}, {0x6010, 0x5A}, {0x800D, 0x00}},
     {},
     {},
     SKIP,
     0,
     SKIP,
     0x6010,
     OPEN},
};

// Each board gets the memory it needs: mapper 153 has 512 KB of PRG, CHR RAM and 8 KB of RAM, the
// others 256 KB of PRG and no PRG RAM. The larger PRG lets the outer bank show: bit 0 of the CHR
// register adds 256 KB, or 64 pages, so bank 2 moves from page 8 to 72 and the last bank from 60
// to 124.
TEST_F(BoardRegisters, bandai) {
    for (const reg_case &c : bandai_cases) {
        if (c.mapper == 153)
            load(153, 0, 512, 0, 8192);
        else
            load(c.mapper, c.submapper, 256, c.mapper == 157 ? 0 : 256, 0);
        check(c);
    }
}

// Mapper 157 drives two bits of the same read: bit 4 is the EEPROM data line and bit 3 the barcode
// reader. The test sets the EEPROM outputs by hand to check each bit by itself, then follows the
// clock of the second EEPROM.
TEST_F(BoardRegisters, bandai_reads_the_eeprom_and_the_barcode) {
    test_cart_image t;
    // Static for the same reason as in load: the cart is given a pointer to the data.
    static image img(256, 0);
    t.prg = img.prg.data();
    t.prg_size = 256 * 1024;
    t.mapper = 157;
    // 128 bytes is the size of a 24C01, and the assertion below stops the test if the second
    // EEPROM was not set up.
    t.prg_nvram = 128;
    test_cart_load(t);
    ASSERT_EQ(cyc_cart.eeprom2.capacity, 128);
    // Bit 7 of ctrl turns on reading of the data line. Bit 5 is clear, which holds the clocks low
    // for the check further down.
    write(0x800D, 0x80);
    uint8_t v = 0;
    cyc_cart.eeprom2.sda_out = 1;  // the 24C01 pulls the shared line low
    ASSERT_TRUE(cyc_cart_read(0x6000, &v));
    EXPECT_EQ(v & 0x10, 0);
    // Lets the line go again, so bit 4 should read 1 during the barcode reads.
    cyc_cart.eeprom2.sda_out = 0;

    // 33 spaces, then a bar, a space and a bar.
    ASSERT_TRUE(
        cyc_board_datach_barcode_encode(&cyc_cart.barcode, "4901234567894", 10, test_cycles));
    // Nothing moves the clock between the encoding and this line, so `start` is the cycle at which
    // module 0 begins.
    const uint64_t start = test_cycles;
    // A space reads as 8 and a bar as 0. Modules 0 and 32 are the ends of the leading run of 33
    // spaces; 33 to 35 are the bar, space, bar that follow.
    for (const auto &[module, bit] : {std::pair{0, 8}, {32, 8}, {33, 0}, {34, 8}, {35, 0}}) {
        // Reads in the middle of a module, away from its edges. Module 33 covers cycles 330 to 339
        // after the start and is read at 335.
        test_cycles = start + (uint64_t)module * 10 + 5;
        v = 0;
        ASSERT_TRUE(cyc_cart_read(0x6000, &v));
        EXPECT_EQ(v & 0x08, bit) << "module " << module;
        EXPECT_EQ(v & 0x10, 0x10);
    }

    // The 24C01's clock: bit 3 of the CHR register of the slot on the PPU bus.
    write(0x8001, 0x08);
    EXPECT_EQ(cyc_cart.eeprom2.scl, 0) << "the ctrl write drove both clocks low";
    // $1400 lies in 1 KB page 5 of the pattern tables, and the expected slot is 1, so only the low
    // two bits of the page count. Slot 1 is the register that has just been given bit 3, so the
    // clock rises without another write.
    cyc_cart_ppu_bus_watch(0x1400);
    EXPECT_EQ(cyc_cart.bank_select, 1);
    EXPECT_EQ(cyc_cart.eeprom2.scl, 1);
    EXPECT_EQ(cyc_cart.eeprom.scl, 0) << "the 24C02 follows ctrl bit 5";
    // This address selects another slot, whose register has bit 3 clear, and the clock falls
    // again.
    cyc_cart_ppu_bus_watch(0x2800);
    EXPECT_EQ(cyc_cart.eeprom2.scl, 0);
}

TEST_F(BoardRegisters, writes_set_banks_mirroring_and_ram) {
    for (const reg_case &c : cases) {
        // Loading afresh for each row clears the registers the previous row wrote.
        load(c.mapper, c.submapper);
        check(c);
    }
}

// 64 KB of PRG, 8 KB of CHR, no PRG RAM.
TEST_F(BoardRegisters, ntdec_2722) {
    // 64 KB of PRG is eight 8 KB banks, pages 0 to 15. Only $C000 switches; 0x0B selects bank 3,
    // so just the low three bits count. $6000-$7FFF shows ROM bank 6, which is why $6000 reads 12
    // and $7FFF reads 13.
    const std::vector<reg_case> ntdec = {
        {40, 0, "power-on", {}, {8, 9, 10, 11, 0, 1, 14, 15}, LINEAR, SKIP, SKIP, SKIP, 0x6000, 12},
        {40,
         0,
         "$C000 bank",
         {{0xE000, 0x0B}},
         {8, 9, 10, 11, 6, 7, 14, 15},
         {},
         SKIP,
         SKIP,
         SKIP,
         0x7FFF,
         13},
        {40,
         0,
         "other addresses",
         {{0xC000, 3}, {0x6000, 3}, {0x8000, 3}},
         {8, 9, 10, 11, 0, 1, 14, 15}},
    };
    for (const reg_case &c : ntdec) {
        load(c.mapper, 0, 64, 8, 0);
        check(c);
    }
}

// Follows nametable reads as they move from CIRAM to CHR ROM and back through bit 4 of $E000, with
// the low two bits choosing the arrangement.
TEST_F(BoardRegisters, sunsoft4_nametables_from_chr_rom) {
    load(68, 0);
    // Nametable banks come from the upper 128 KB of CHR: register value 5 reads page 0x80 + 5 =
    // 0x85, and 6 reads 0x86.
    write(0xC000, 0x05);
    write(0xD000, 0x06);
    uint8_t v = 0;
    EXPECT_FALSE(cyc_cart_nametable_read(0x2400, false, &v)) << "CIRAM until $E000 bit 4";
    struct {
        uint8_t ctrl;
        uint8_t quarters[4];  // CHR pages
    } arrangements[] = {
        {0x10, {0x85, 0x86, 0x85, 0x86}},  // vertical
        {0x11, {0x85, 0x85, 0x86, 0x86}},  // horizontal
        {0x12, {0x85, 0x85, 0x85, 0x85}},  // one-screen lower
        {0x13, {0x86, 0x86, 0x86, 0x86}},  // one-screen upper
    };
    for (const auto &a : arrangements) {
        write(0xE000, a.ctrl);
        for (int q = 0; q < 4; q++) {
            // Cleared so that a byte left from the previous quarter can't pass for a fresh read.
            v = 0;
            // The offset 0x123 is free to choose, since a whole CHR page holds the same byte.
            EXPECT_TRUE(cyc_cart_nametable_read((uint16_t)(0x2000 + q * 0x400 + 0x123), false, &v));
            EXPECT_EQ(v, a.quarters[q]) << "ctrl " << (int)a.ctrl << " quarter " << q;
            // True means the board has taken the write, so it does not go on to CIRAM.
            EXPECT_TRUE(cyc_cart_nametable_write((uint16_t)(0x2000 + q * 0x400), 0x55))
                << "the write is dropped";
        }
    }
    // Set directly on the loaded cart while $E000 still holds 0x13. The header bit overrides that
    // one-screen arrangement: the first quarter reads 0x85 instead of 0x86.
    cyc_cart.header.four_screen = 1;
    for (int q = 0; q < 4; q++) {
        cyc_cart_nametable_read((uint16_t)(0x2000 + q * 0x400), false, &v);
        EXPECT_EQ(v, q == 0 ? 0x85 : 0x86) << "four-screen quarter " << q;
    }
    // With bit 4 clear the board no longer claims the write, and the nametables are back in CIRAM.
    write(0xE000, 0x00);
    EXPECT_FALSE(cyc_cart_nametable_write(0x2000, 0x55));
}

// Sunsoft-3's counter takes the high byte first; $D800 starts over.
TEST_F(BoardRegisters, sunsoft3_counter_bytes_alternate) {
    load(67, 0);
    write(0xC800, 0x12);
    write(0xC800, 0x34);
    EXPECT_EQ(cyc_cart.irq_counter16, 0x1234);
    // The third write is a high byte again and leaves the low byte alone: 0x1234 becomes 0x5634.
    write(0xC800, 0x56);
    EXPECT_EQ(cyc_cart.irq_counter16, 0x5634);
    // The next byte due was a low one. Without this write 0x78 and 0x9A would give 0x9A78;
    // starting over makes it 0x789A.
    write(0xD800, 0x00);
    write(0xC800, 0x78);
    write(0xC800, 0x9A);
    EXPECT_EQ(cyc_cart.irq_counter16, 0x789A);
}

// A state the board could not be in is refused before it is used.
TEST_F(BoardRegisters, states_out_of_the_boards_range_are_refused) {
    char why[128] = "";
    load(69, 0);
    // A copy of the live record, so the other fields are valid and the one changed below decides
    // the result.
    cyc_cart_record state = cyc_cart;
    EXPECT_TRUE(cyc_board.state_check(&state, why, sizeof why));
    // The highest command that four bits can hold must still pass; 16 is the first value refused.
    state.fme7.fme7_command = 15;
    EXPECT_TRUE(cyc_board.state_check(&state, why, sizeof why));
    state.fme7.fme7_command = 16;
    EXPECT_FALSE(cyc_board.state_check(&state, why, sizeof why));
    EXPECT_STREQ(why, "FME-7 command 16 is above 15");

    // Loading another mapper also changes which board's check is called. The state has to be
    // copied again, since the old copy still carries the bad FME-7 command.
    load(64, 0);
    state = cyc_cart;
    EXPECT_TRUE(cyc_board.state_check(&state, why, sizeof why));
    state.rambo1.rambo_prescaler = 4;
    EXPECT_FALSE(cyc_board.state_check(&state, why, sizeof why));
}

// Fails when a mapper enters the cart's table without rows or an entry in `waiting`. It works by
// mapper number only, so a new submapper without rows goes unnoticed.
TEST_F(BoardRegisters, every_recognised_board_has_rows_or_waits_for_its_registers) {
    // The Konami VRC and Namco 109 / 163 / 175 / 340 boards have their rows
    // in test_board_vrc.cpp.
    std::set<int> with_rows = {40, 158, 207, 19, 21, 22, 23, 24, 25, 26, 73, 75, 76, 85, 210};
    for (const reg_case &c : x1_cases) with_rows.insert(c.mapper);
    for (const reg_case &c : bandai_cases) with_rows.insert(c.mapper);
    for (const reg_case &c : cases) with_rows.insert(c.mapper);
    for (int m : latch_board_mappers()) with_rows.insert(m);
    for (uint32_t i = 0; i < cyc_cart_mapper_count; i++) {
        const int m = (int)cyc_cart_mapper_table[i].mapper;
        if (m == 20) continue;  // the disk system's own tests
        SCOPED_TRACE(testing::Message() << "mapper " << m);
        // Together the two checks ask for exactly one of the sets. While `waiting` is empty, that
        // means rows for each mapper the loop reaches.
        EXPECT_TRUE(with_rows.count(m) || waiting.count(m)) << "no rows and not waiting";
        EXPECT_FALSE(with_rows.count(m) && waiting.count(m)) << "has rows: off the waiting list";
    }
}

}  // namespace
