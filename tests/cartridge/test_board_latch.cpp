// The latch and multicart boards as a table: each row loads an image, makes
// its writes (address, value and the ROM byte under the address, which the
// bus-conflict boards AND with the value) and checks the bank tables, the
// mirroring, the writable CHR slots and the latch that follow.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "cartridge/cart.h"
#include "cartridge/cart_fixture.h"

namespace {

// Drives the cartridge code through its calls and compares the state left in the global cyc_cart
// with expected values. For a table row, load turns a board into a header and a numbered image,
// write plants the ROM byte and then sends the value, and prg_pages, chr_pages and writable turn
// the bank tables into lists to compare. Writes within a row build on each other, while the next
// row starts from its own load. Three further tests follow boards whose registers or PPU fetches
// change what a CHR read returns.
constexpr int SKIP = -1, OPEN = -2;

// Rows fill this by position, so the field order is part of the table: {34, 0, 256, 8, 0, 8192} is
// mapper 34, submapper 0, 256 KB of PRG, 8 KB of CHR ROM, no CHR RAM and 8192 bytes of PRG RAM.
// Fields left off the end keep their defaults.
struct board {
    int mapper = 0;
    int submapper = 0;
    uint32_t prg_kb = 256;
    uint32_t chr_kb = 256;  // 0: CHR RAM only
    // With CHR ROM present, 0 means no CHR RAM. Without CHR ROM, load turns 0 into 8 KB, so {93,
    // 0, 256, 0} still has CHR memory.
    uint32_t chr_ram_kb = 0;
    uint32_t ram = 0;
    // Changes what a submapper of 0 means: mapper 71 is expected to take its mirroring from $9000
    // when this is false and to have no mirroring register when it is true.
    bool nes2 = false;
};

struct w {
    // Carries data on some boards. In the mapper 228 row that writes $88E5, bits 11-12 give chip 1
    // and bits 6-10 give bank 3, so 32 + 3 = 35 fills both 16 KB halves; the low four bits, 5, and
    // the value 2 make CHR bank 5 * 4 + 2 = 22.
    uint16_t address;
    uint8_t value;
    int rom = 0xFF;  // the ROM byte under a write of $8000-$FFFF
};

// Rows name these fields with designated initializers, which C++ accepts only in declaration
// order, so a field moved here has to move in the rows too. The expectations after writes default
// to a value that switches their check off.
struct latch_case {
    board b;
    const char *what;
    // Sent in order to one loaded cart, so a row can test what an earlier write leaves behind:
    // mapper 72 stays on bank 1 after 0x81 and 0x82, but reaches bank 2 with 0x00 between them. An
    // empty list checks the state right after loading.
    std::vector<w> writes;
    std::vector<int> prg = {};  // 4 KB pages at $8000-$FFFF, OPEN for an open-bus window
    std::vector<int> chr = {};  // 1 KB pages
    int mirroring = SKIP;
    // What the board keeps, which need not be the byte written: $FF over a ROM byte of $03 leaves
    // 3, mapper 41 keeps only the low two bits of $F6, and mapper 228 keeps $E5, the low byte of
    // the address $88E5.
    int latch = SKIP;
    std::vector<int> writable = {};  // chr_writable per slot
    // At $8000 and above the test asks only whether PRG answers and fetches no byte, so read can
    // be OPEN there but not a byte value.
    uint16_t read_at = 0;
    int read = SKIP;
};

// PRG bytes hold their 4 KB page number, CHR bytes their 1 KB page number.
const std::vector<uint8_t> &pattern(uint32_t bytes, uint32_t page) {
    // One buffer for each kind of ROM, so load can hold a pointer into both at once: growing one
    // does not move the other. A small board may get a buffer longer than its image, and the
    // header's sizes set the limit.
    static std::vector<uint8_t> prg, chr;
    std::vector<uint8_t> &v = page == 4096 ? prg : chr;
    if (v.size() < bytes) {
        v.resize(bytes);
        // The number is cut to eight bits, so it repeats after 256 pages: in a 2 MB PRG image page
        // 256 holds 0 again. The bank checks compare offsets, not these bytes, and still tell such
        // pages apart.
        for (size_t i = 0; i < v.size(); i++) v[i] = (uint8_t)(i / page);
    }
    return v;
}

void load(const board &b) {
    cyc_cart_header h{};
    h.mapper = (uint16_t)b.mapper;
    h.submapper = (uint8_t)b.submapper;
    h.nes2 = b.nes2;
    h.prg_size = b.prg_kb * 1024;
    h.chr_size = b.chr_kb * 1024;
    // With CHR ROM the size is taken as given, even 0. Without it a given size is used, as the 16
    // KB of the mapper 13 row, and a size of 0 becomes 8 KB.
    h.chr_ram_size = b.chr_kb ? b.chr_ram_kb * 1024 : (b.chr_ram_kb ? b.chr_ram_kb : 8) * 1024;
    h.prg_ram_size = b.ram;
    h.four_screen = b.mapper == 77;
    h.data_offset = 16;
    ASSERT_TRUE(cyc_cart_load(&h, pattern(h.prg_size, 4096).data(),
                              b.chr_kb ? pattern(h.chr_size, 1024).data() : nullptr));
}

uint64_t test_cycles = 1000;
uint8_t test_data_bus = 0xA5;

void write(const w &x) {
    // The table has one entry for each 4 KB of $8000-$FFFF, indexed by address bits 12-14: $C000
    // gives 4. Below $8000 the index means nothing, and the range check that follows keeps it
    // unused.
    const uint32_t e = cyc_cart.prg_off[(x.address >> 12) & 7];
    // The ROM byte must be in place before the cart sees the write, since a bus-conflict board
    // ANDs with it: $F3 over $21 becomes $21. The page is looked up for each write because an
    // earlier one may have switched it. RAM and open-bus windows have no ROM byte to set, so they
    // are passed over.
    if (x.address >= 0x8000 && !(e & (CYC_PRG_RAM | CYC_PRG_OPEN_BUS)))
        cyc_cart_medium.prg[e | (x.address & 0xFFF)] = (uint8_t)x.rom;
    test_cycles += 10;
    cyc_cart_write(x.address, x.value);
}

std::vector<int> prg_pages() {
    std::vector<int> v;
    for (uint32_t e : cyc_cart.prg_off) v.push_back(e & CYC_PRG_OPEN_BUS ? OPEN : (int)(e / 4096));
    return v;
}
std::vector<int> chr_pages() {
    std::vector<int> v;
    for (uint32_t e : cyc_cart.chr_off) v.push_back((int)(e / 1024));
    return v;
}
std::vector<int> writable() {
    return std::vector<int>(std::begin(cyc_cart.chr_writable), std::end(cyc_cart.chr_writable));
}

// Runs of pages: n pages from `first`, then the next run.
std::vector<int> run(std::initializer_list<std::pair<int, int>> runs) {
    std::vector<int> v;
    for (auto [first, n] : runs)
        for (int i = 0; i < n; i++) v.push_back(first + i);
    return v;
}
// A 32 KB bank is eight 4 KB pages: bank 3 is pages 24-31.
std::vector<int> prg32(int bank) {
    return run({{bank * 8, 8}});
}
// prg16(3, 15) gives pages 12-15 at $8000 and 60-63 at $C000, the latter being the end of a 256 KB
// ROM.
std::vector<int> prg16(int lo, int hi) {
    return run({{lo * 4, 4}, {hi * 4, 4}});
}
std::vector<int> chr8(int bank) {
    return run({{bank * 8, 8}});
}
std::vector<int> chr4(int lo, int hi) {
    return run({{lo * 4, 4}, {hi * 4, 4}});
}
const std::vector<int> OPEN8(8, OPEN);

// 256 KB of PRG (64 pages; the last 16 KB bank is 15) and 256 KB of CHR
// unless a row says otherwise.
// clang-format off
const std::vector<latch_case> cases = {
    // ---- Conflicts on the boards built before, by submapper.
    {.b = {2, 2}, .what = "UxROM submapper 2: $FF over $03 selects bank 3", .writes = {{0x8000, 0xFF, 0x03}},
     .prg = prg16(3, 15), .latch = 3},
    {.b = {2, 0}, .what = "UxROM submapper 0: no conflict", .writes = {{0x8000, 0x05, 0x03}}, .prg = prg16(5, 15)},
    {.b = {7, 0}, .what = "AxROM $10: one-screen upper, bank 0", .writes = {{0x8000, 0x10}}, .prg = prg32(0),
     .mirroring = 3},

    {.b = {11}, .what = "Color Dreams", .writes = {{0x8000, 0x21}}, .prg = prg32(1), .chr = chr8(2), .latch = 0x21},
    {.b = {11}, .what = "Color Dreams: the ROM byte ANDs", .writes = {{0x8000, 0xF3, 0x21}}, .prg = prg32(1),
     .chr = chr8(2), .latch = 0x21},
    {.b = {13, 0, 32, 0, 16}, .what = "CPROM: the upper 4 KB only", .writes = {{0x8000, 0xFE, 0x02}},
     .chr = chr4(0, 2), .mirroring = 1, .latch = 2},
    {.b = {31}, .what = "NSF: a register per 4 KB window", .writes = {{0x5FF3, 5}, {0x5000, 0x41}},
     .prg = {1, 0, 0, 5, 0, 0, 0, 63}},

    // ---- BNROM or NINA-001
    {.b = {34, 0, 256, 8, 0, 8192}, .what = "BNROM: 32 KB at $8000", .writes = {{0x8000, 0x03}, {0x7FFD, 1}},
     .prg = prg32(3), .chr = chr8(0), .read_at = 0x7FFD, .read = 1},
    {.b = {34, 2, 256, 64, 0, 8192, true}, .what = "BNROM by submapper 2",
     .writes = {{0x8000, 0x07, 0x05}}, .prg = prg32(5)},
    {.b = {34, 0, 64, 64, 0, 8192}, .what = "NINA-001: $7FFD-$7FFF, also in WRAM",
     .writes = {{0x7FFD, 1}, {0x7FFE, 5}, {0x7FFF, 0x1F}}, .prg = prg32(1), .chr = chr4(5, 15),
     .read_at = 0x7FFD, .read = 1},
    {.b = {34, 1, 64, 8, 0, 8192, true}, .what = "NINA-001 by submapper 1; $8000 is no register",
     .writes = {{0x7FFE, 1}, {0x8000, 1}}, .prg = prg32(0), .chr = chr4(1, 1)},

    // ---- Caltron 6-in-1
    {.b = {41, 0, 256, 128}, .what = "Caltron: $8000 with prg bit 2 clear changes nothing",
     .writes = {{0x8000, 3}}, .prg = prg32(0), .chr = chr8(0), .mirroring = 1, .latch = 0},
    {.b = {41, 0, 256, 128}, .what = "Caltron: the outer register in the address",
     .writes = {{0x603E, 0}}, .prg = prg32(6), .chr = chr8(12), .mirroring = 0},
    {.b = {41, 0, 256, 128}, .what = "Caltron: inner CHR with prg bit 2 set, through the conflict",
     .writes = {{0x601E, 0}, {0x8000, 0xFF, 0xF6}}, .prg = prg32(6), .chr = chr8(14), .mirroring = 1,
     .latch = 2},
    {.b = {41, 0, 256, 128}, .what = "Caltron: $6800-$7FFF ignored", .writes = {{0x6805, 0}, {0x7FFF, 0x55}},
     .prg = prg32(0), .chr = chr8(0)},

    {.b = {70}, .what = "Bandai 74161", .writes = {{0x8000, 0x35}}, .prg = prg16(3, 15), .chr = chr8(5)},
    {.b = {152}, .what = "Bandai 74161 one-screen", .writes = {{0x8000, 0xB5}}, .prg = prg16(3, 15),
     .chr = chr8(5), .mirroring = 3},

    // ---- Camerica: the mirroring register by header
    {.b = {71}, .what = "Camerica iNES 1.0: $9000 mirroring, $C000 PRG",
     .writes = {{0xC000, 5}, {0x9000, 0x10}}, .prg = prg16(5, 15), .mirroring = 3},
    {.b = {71}, .what = "Camerica iNES 1.0: $8000-$8FFF no register", .writes = {{0x8FFF, 0x10}},
     .prg = prg16(0, 15), .mirroring = 0},
    {.b = {71, 1, 256, 256, 0, 0, true}, .what = "Camerica NES 2.0 submapper 1: $8000 mirroring",
     .writes = {{0x8000, 0x10}}, .mirroring = 3},
    {.b = {71, 0, 256, 256, 0, 0, true}, .what = "Camerica NES 2.0 submapper 0: no mirroring register",
     .writes = {{0x9000, 0x10}, {0x8000, 0x10}}, .mirroring = 0},

    // ---- JF-17 / JF-19: rising bits 7 and 6
    {.b = {72}, .what = "JF-17: $81, $82 switch once", .writes = {{0x8000, 0x81}, {0x8000, 0x82}},
     .prg = prg16(1, 15), .latch = 0x82},
    {.b = {72}, .what = "JF-17: $00 then $82 switch again", .writes = {{0x8000, 0x81}, {0x8000, 0x00}, {0x8000, 0x82}},
     .prg = prg16(2, 15)},
    {.b = {72}, .what = "JF-17: CHR on a rising bit 6", .writes = {{0x8000, 0x43}, {0x8000, 0x44}},
     .prg = prg16(0, 15), .chr = chr8(3)},
    {.b = {72}, .what = "JF-17: the conflict takes the rise away", .writes = {{0x8000, 0x83, 0x7F}},
     .prg = prg16(0, 15), .latch = 3},
    {.b = {92}, .what = "JF-19: PRG at $C000", .writes = {{0x8000, 0x83}, {0x8000, 0x45}, {0x8000, 0xC6}},
     .prg = prg16(0, 6), .chr = chr8(5)},

    // ---- Irem LROG017: 2 KB of ROM beside six writable 1 KB slots of CHR RAM
    {.b = {77, 0, 256, 32, 8}, .what = "LROG017 power-on", .writes = {}, .prg = prg32(0),
     .chr = {0, 1, 32, 33, 34, 35, 36, 37}, .writable = {0, 0, 1, 1, 1, 1, 1, 1}},
    {.b = {77, 0, 256, 32, 8}, .what = "LROG017", .writes = {{0x8000, 0x32}}, .prg = prg32(2),
     .chr = {6, 7, 32, 33, 34, 35, 36, 37}, .writable = {0, 0, 1, 1, 1, 1, 1, 1}},

    {.b = {78}, .what = "Irem 74HC161: one-screen", .writes = {{0x8000, 0x5D}}, .prg = prg16(5, 15),
     .chr = chr8(5), .mirroring = 3},
    {.b = {78, 3, 256, 256, 0, 0, true}, .what = "JF-16 submapper 3: vertical", .writes = {{0x8000, 0x08}},
     .mirroring = 1},
    {.b = {78, 3, 256, 256, 0, 0, true}, .what = "JF-16 submapper 3: horizontal",
     .writes = {{0x8000, 0x08}, {0x8000, 0x00}}, .mirroring = 0},

    // ---- Registers at (address AND $E100) = $4100
    {.b = {79}, .what = "NINA-003/006 at $4100", .writes = {{0x4100, 0x0D}}, .prg = prg32(1), .chr = chr8(5)},
    {.b = {79}, .what = "NINA-003/006 at $5F00", .writes = {{0x5F00, 0x0D}}, .prg = prg32(1), .chr = chr8(5)},
    {.b = {79}, .what = "NINA-003/006: no register at $4200 or $8000",
     .writes = {{0x4200, 0x0D}, {0x8000, 0x0D}, {0x6100, 0x0D}}, .prg = prg32(0), .chr = chr8(0)},
    {.b = {146}, .what = "Sachen 3015", .writes = {{0x4100, 0x0D}}, .prg = prg32(1), .chr = chr8(5)},
    {.b = {113}, .what = "HES", .writes = {{0x4100, 0xD5}}, .prg = prg32(2), .chr = chr8(13), .mirroring = 1},

    {.b = {86}, .what = "JF-13 at $6000", .writes = {{0x6000, 0x72}}, .prg = prg32(3), .chr = chr8(6)},
    {.b = {86}, .what = "JF-13: $7000 and $8000 ignored", .writes = {{0x7000, 0x72}, {0x8000, 0x72}},
     .prg = prg32(0), .chr = chr8(0)},
    {.b = {87}, .what = "J87: bits 0 and 1 swapped", .writes = {{0x6000, 1}}, .chr = chr8(2)},
    {.b = {87}, .what = "J87 at $FFFF", .writes = {{0xFFFF, 2}}, .chr = chr8(1)},
    {.b = {101}, .what = "JF-10", .writes = {{0x6000, 0x0B}}, .chr = chr8(11)},
    {.b = {140}, .what = "JF-11/14", .writes = {{0x7FFF, 0x25}}, .prg = prg32(2), .chr = chr8(5)},

    {.b = {89}, .what = "Sunsoft-2 (Sunsoft-3 board)", .writes = {{0x8000, 0xB9}}, .prg = prg16(3, 15),
     .chr = chr8(9), .mirroring = 3},
    {.b = {93, 0, 256, 0}, .what = "Sunsoft-2 (3R board): CHR disabled", .writes = {{0x8000, 0x50}},
     .prg = prg16(5, 15), .writable = {0, 0, 0, 0, 0, 0, 0, 0}},
    {.b = {93, 0, 256, 0}, .what = "Sunsoft-2 (3R board): CHR enabled", .writes = {{0x8000, 0x51}},
     .writable = {1, 1, 1, 1, 1, 1, 1, 1}},
    {.b = {94}, .what = "UN1ROM", .writes = {{0x8000, 0x0C}}, .prg = prg16(3, 15)},
    {.b = {96, 0, 128, 0, 32}, .what = "Oeka Kids power-on", .writes = {}, .prg = prg32(0), .chr = chr4(0, 3)},
    {.b = {96, 0, 128, 0, 32}, .what = "Oeka Kids: the upper half", .writes = {{0x8000, 0x07}}, .prg = prg32(3),
     .chr = chr4(4, 7)},
    {.b = {97}, .what = "TAM-S1: $8000-$BFFF", .writes = {{0xBFFF, 0x85}}, .prg = prg16(15, 5), .mirroring = 1},
    {.b = {97}, .what = "TAM-S1: $C000 is no register", .writes = {{0xC000, 0x85}}, .prg = prg16(15, 0),
     .mirroring = 0},
    {.b = {144}, .what = "Death Race: bit 0 forced high", .writes = {{0x8000, 0x20}}, .prg = prg32(1),
     .chr = chr8(2)},
    {.b = {144}, .what = "Death Race: then ANDed with the ROM", .writes = {{0x8000, 0x21, 0xFE}}, .prg = prg32(0),
     .chr = chr8(2)},
    {.b = {148}, .what = "Sachen SA-008-A", .writes = {{0x8000, 0x0D}}, .prg = prg32(1), .chr = chr8(5)},
    {.b = {180}, .what = "Crazy Climber: $C000 switches", .writes = {{0x8000, 5}}, .prg = prg16(0, 5)},
    {.b = {185, 4, 32, 8, 0, 0, true}, .what = "CNROM 185: the latch only, through the conflict",
     .writes = {{0x8000, 0x13, 0x0E}}, .prg = prg32(0), .chr = chr8(0), .latch = 2},

    // ---- Active Enterprises: the address is the register
    {.b = {228, 0, 1024}, .what = "Active Enterprises power-on", .writes = {}, .prg = prg32(0), .chr = chr8(0),
     .mirroring = 1, .latch = 0},
    {.b = {228, 0, 1024}, .what = "Active Enterprises: chip 1, 16 KB mode", .writes = {{0x88E5, 2}},
     .prg = prg16(35, 35), .chr = chr8(22), .mirroring = 1, .latch = 0xE5},
    {.b = {228, 0, 1024}, .what = "Active Enterprises: 32 KB mode and bit 13",
     .writes = {{0xA0C3, 1}}, .prg = prg32(1), .chr = chr8(13), .mirroring = 0},
    {.b = {228, 0, 1536}, .what = "Active Enterprises 1.5 MB: chip 2 is open bus everywhere",
     .writes = {{0x9000, 0}}, .prg = OPEN8, .read_at = 0xC123, .read = OPEN},
    {.b = {228, 0, 1536}, .what = "Active Enterprises 1.5 MB: chip 3 sits at chip 2",
     .writes = {{0x9000, 0}, {0x9840, 0}}, .prg = run({{256, 8}})},
    {.b = {228, 0, 2048}, .what = "Active Enterprises 2 MB: chip 2 exists", .writes = {{0x9000, 0}},
     .prg = run({{256, 8}})},

    // ---- Camerica Quattro
    {.b = {232}, .what = "Quattro power-on", .writes = {}, .prg = prg16(0, 3)},
    {.b = {232}, .what = "Quattro: outer block and inner bank", .writes = {{0x8000, 0x18}, {0xC000, 2}},
     .prg = prg16(14, 15)},
    {.b = {232, 1, 256, 256, 0, 0, true}, .what = "Quattro submapper 1: outer bits 4 and 3",
     .writes = {{0x8000, 0x10}, {0xC000, 1}}, .prg = prg16(5, 7)},
    {.b = {232, 1, 256, 256, 0, 0, true}, .what = "Quattro submapper 1: bit 3", .writes = {{0xBFFF, 0x08}},
     .prg = prg16(8, 11)},
};
// clang-format on

class LatchBoards : public ::testing::Test {
    test_board_host host{&test_cycles, &test_data_bus};
};

TEST_F(LatchBoards, writes_set_banks_mirroring_slots_and_latch) {
    for (const latch_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mapper " << c.b.mapper << "." << c.b.submapper << ": " << c.what);
        // A fresh load for each row drops the banks and latch of the row before, which the rows
        // without writes depend on.
        load(c.b);
        for (const w &x : c.writes) write(x);
        if (!c.prg.empty()) {
            EXPECT_EQ(prg_pages(), c.prg);
        }
        if (!c.chr.empty()) {
            EXPECT_EQ(chr_pages(), c.chr);
        }
        if (c.mirroring != SKIP) {
            EXPECT_EQ(cyc_cart.mirroring, c.mirroring);
        }
        if (c.latch != SKIP) {
            EXPECT_EQ(cyc_cart.latch, c.latch);
        }
        if (!c.writable.empty()) {
            EXPECT_EQ(writable(), c.writable);
        }
        if (c.read != SKIP) {
            uint8_t v = test_data_bus;
            const bool driven = c.read_at >= 0x8000 ? cyc_cart_prg_answers(c.read_at)
                                                    : cyc_cart_read(c.read_at, &v);
            if (c.read == OPEN) {
                EXPECT_FALSE(driven);
            } else {
                EXPECT_TRUE(driven);
                EXPECT_EQ(v, c.read);
            }
        }
    }
}

// Mapper 185's pattern reads: submappers 4-7 want their number less 4 in
// the latch's low bits; submapper 0 lets CHR through after two $2007 reads.
TEST_F(LatchBoards, cnrom_185_gates_pattern_reads) {
    const uint8_t gated = 0x22 | 1;  // the address's low byte with bit 0 set
    for (int sub = 4; sub <= 7; sub++) {
        load({185, sub, 32, 8, 0, 0, true});
        for (uint8_t latch = 0; latch < 4; latch++) {
            write({0x8000, latch});
            // $0422 lies in the second 1 KB page, so CHR that is let through reads 1. Held back,
            // the read gives 0x22 with bit 0 set, 0x23. Submapper 6 thus reads 1 for latch 2 and
            // 0x23 for latches 0, 1 and 3.
            EXPECT_EQ(cyc_cart_chr_read(0x0422), latch == sub - 4 ? 1 : gated)
                << "submapper " << sub << " latch " << (int)latch;
        }
    }
    load({185, 0, 32, 8});
    write({0x8000, 0});
    for (int reads = 0; reads < 4; reads++) {
        // Each pass reads first and counts afterwards, so the checks run with 0, 1, 2 and 3 reads
        // counted: the first three expect 0x23 and only the fourth expects the CHR byte.
        EXPECT_EQ(cyc_cart_chr_read(0x0422), reads <= 2 ? gated : 1) << reads << " $2007 reads";
        cyc_board_185_count_ppu_read();
    }
}

TEST_F(LatchBoards, sunsoft2_r_board_with_chr_disabled_reads_the_address) {
    load({93, 0, 256, 0});
    // CHR starts switched on: this is the RAM's 0 and not 0x45, the low byte of the address, which
    // a read returns once a write clears bit 0 of the register.
    EXPECT_EQ(cyc_cart_chr_read(0x0145), 0);
    write({0x8000, 0x50});
    EXPECT_EQ(cyc_cart_chr_read(0x0145), 0x45);
    write({0x8000, 0x51});
    EXPECT_EQ(cyc_cart_chr_read(0x0145), 0);
}

// Oeka Kids: the PPU address entering $2000-$2FFF picks the lower 4 KB by
// its bits 8-9; addresses inside it, or outside, change nothing.
TEST_F(LatchBoards, oeka_kids_chr_follows_the_nametable_fetches) {
    load({96, 0, 128, 0, 32});
    // The first step moves the lower bank from its power-on 0 to 3. $2100 then changes nothing,
    // because $23C0 before it was already inside the range; after $1FF0 has left it, the same
    // $2100 enters and picks 1. $2A00 has 2 in bits 8-9. $3F00 and $3000 lie above the range and
    // count as outside.
    struct {
        uint16_t address;
        int lower;  // 4 KB bank at $0000
    } steps[] = {{0x2300, 3}, {0x23C0, 3}, {0x2100, 3}, {0x1FF0, 3}, {0x2100, 1},
                 {0x3F00, 1}, {0x2A00, 2}, {0x0000, 2}, {0x3000, 2}, {0x2000, 0}};
    for (const auto &s : steps) {
        cyc_cart_ppu_bus_watch(s.address);
        EXPECT_EQ(chr_pages(), chr4(s.lower, 3)) << std::hex << s.address;
    }
    write({0x8000, 0x04});
    EXPECT_EQ(chr_pages(), chr4(4, 7));
    // The last address watched was $2000, inside the range, so the bus has to leave it before
    // $2200 counts as an entry. Bits 8-9 of $2200 are 2, giving lower bank 4 + 2 = 6.
    cyc_cart_ppu_bus_watch(0x0000);
    cyc_cart_ppu_bus_watch(0x2200);
    EXPECT_EQ(chr_pages(), chr4(6, 7));
}

}  // namespace

// The mappers with rows here, for the completeness check of the register tables.
std::set<int> latch_board_mappers() {
    // Call this from running code such as a test body, not from another file's static initializer:
    // cases is filled during start-up and could still be empty then. The set merges the many rows
    // that share a mapper.
    std::set<int> m;
    for (const latch_case &c : cases) m.insert(c.b.mapper);
    return m;
}
