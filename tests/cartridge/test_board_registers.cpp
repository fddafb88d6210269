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

namespace {

using pages = std::vector<uint32_t>;

// Boards whose registers are still to come.
const std::set<int> waiting = {
    5,                                                  // MMC5
    19, 21, 22, 23, 24,  25,  26,  73,  75,  85,  210,  // Konami and Namco chips
    11, 13, 31, 34, 41,  70,  71,  72,  76,  77,  78,  79,  86,  87,  89, 92,
    93, 94, 96, 97, 101, 113, 140, 144, 146, 148, 152, 180, 228, 232,  // discrete and multicart
                                                                       // boards
    16, 18, 33, 48, 64,  80,  82,  153, 157, 158, 159, 207, 552,  // Taito, Jaleco, Bandai, Tengen
};

struct poke {
    uint16_t address;
    uint8_t value;
};

constexpr int SKIP = -1, OPEN = -2;

struct reg_case {
    int mapper = 0;
    int submapper = 0;
    const char *what = "";
    std::vector<poke> writes = {};
    pages prg = {};  // 4 KB pages at $8000-$FFFF (empty: not checked)
    pages chr = {};  // 1 KB pages (empty: not checked)
    int mirroring = SKIP;
    int wram = SKIP;  // readable * 2 + writable
    int wram_off = SKIP;
    uint16_t read_at = 0x6000;
    int read = SKIP;  // the byte read at `read_at`, or OPEN
};

// PRG bytes hold their 4 KB page number, CHR bytes their 1 KB page number.
struct image {
    std::vector<uint8_t> prg, chr;
    image(uint32_t prg_kb, uint32_t chr_kb) : prg(prg_kb * 1024), chr(chr_kb * 1024) {
        for (size_t i = 0; i < prg.size(); i++) prg[i] = (uint8_t)(i / 4096);
        for (size_t i = 0; i < chr.size(); i++) chr[i] = (uint8_t)(i / 1024);
    }
};

uint64_t test_cycles = 1000;
uint8_t test_data_bus = 0xA5;

void load(int mapper, int submapper, uint32_t prg_kb = 256, uint32_t chr_kb = 256,
          uint32_t ram = 16384) {
    static image img(512, 256);
    test_cart_image t;
    t.prg = img.prg.data();
    t.prg_size = prg_kb * 1024;
    if (chr_kb) {
        t.chr = img.chr.data();
        t.chr_size = chr_kb * 1024;
    }
    t.mapper = mapper;
    t.submapper = submapper;
    t.prg_ram = ram;
    test_cart_load(t);
}

class BoardRegisters : public ::testing::Test {
protected:
    cyc_board_host keep = cyc_board_services;
    void SetUp() override {
        cyc_board_services.cpu_cycles = &test_cycles;
        cyc_board_services.data_bus = &test_data_bus;
    }
    void TearDown() override {
        cyc_board_services = keep;
        test_cart_unload();
    }
};

void write(uint16_t address, uint8_t value) {
    test_cycles += 10;
    cyc_cart_write(address, value);
}

void check(const reg_case &c) {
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
        EXPECT_EQ(cyc_cart.wram_readable * 2 + cyc_cart.wram_writable, c.wram);
    }
    if (c.wram_off != SKIP) {
        EXPECT_EQ((int)cyc_cart.wram_off, c.wram_off);
    }
    if (c.read != SKIP) {
        uint8_t v = test_data_bus;
        const bool driven = cyc_cart_read(c.read_at, &v);
        if (c.read == OPEN) {
            EXPECT_FALSE(driven);
        } else {
            EXPECT_TRUE(driven);
            EXPECT_EQ(v, c.read);
        }
    }
}

const pages ZERO8 = {0, 0, 0, 0, 0, 0, 0, 0};
const pages LINEAR = {0, 1, 2, 3, 4, 5, 6, 7};

// 256 KB of PRG (64 pages), 256 KB of CHR, 16 KB of PRG RAM unless a case
// loads otherwise.
// Five serial writes of an MMC1 register.
std::vector<poke> mmc1(uint16_t address, uint8_t value) {
    std::vector<poke> w;
    for (int i = 0; i < 5; i++) w.push_back({address, (uint8_t)((value >> i) & 1)});
    return w;
}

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

TEST_F(BoardRegisters, writes_set_banks_mirroring_and_ram) {
    for (const reg_case &c : cases) {
        load(c.mapper, c.submapper);
        check(c);
    }
}

// 64 KB of PRG, 8 KB of CHR, no PRG RAM.
TEST_F(BoardRegisters, ntdec_2722) {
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

TEST_F(BoardRegisters, sunsoft4_nametables_from_chr_rom) {
    load(68, 0);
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
            v = 0;
            EXPECT_TRUE(cyc_cart_nametable_read((uint16_t)(0x2000 + q * 0x400 + 0x123), false, &v));
            EXPECT_EQ(v, a.quarters[q]) << "ctrl " << (int)a.ctrl << " quarter " << q;
            EXPECT_TRUE(cyc_cart_nametable_write((uint16_t)(0x2000 + q * 0x400), 0x55))
                << "the write is dropped";
        }
    }
    cyc_cart.header.four_screen = 1;
    for (int q = 0; q < 4; q++) {
        cyc_cart_nametable_read((uint16_t)(0x2000 + q * 0x400), false, &v);
        EXPECT_EQ(v, q == 0 ? 0x85 : 0x86) << "four-screen quarter " << q;
    }
    write(0xE000, 0x00);
    EXPECT_FALSE(cyc_cart_nametable_write(0x2000, 0x55));
}

// Sunsoft-3's counter takes the high byte first; $D800 starts over.
TEST_F(BoardRegisters, sunsoft3_counter_bytes_alternate) {
    load(67, 0);
    write(0xC800, 0x12);
    write(0xC800, 0x34);
    EXPECT_EQ(cyc_cart.irq_counter16, 0x1234);
    write(0xC800, 0x56);
    EXPECT_EQ(cyc_cart.irq_counter16, 0x5634);
    write(0xD800, 0x00);
    write(0xC800, 0x78);
    write(0xC800, 0x9A);
    EXPECT_EQ(cyc_cart.irq_counter16, 0x789A);
}

TEST_F(BoardRegisters, every_recognised_board_has_rows_or_waits_for_its_registers) {
    std::set<int> with_rows = {40};
    for (const reg_case &c : cases) with_rows.insert(c.mapper);
    for (uint32_t i = 0; i < cyc_cart_mapper_count; i++) {
        const int m = (int)cyc_cart_mapper_table[i].mapper;
        if (m == 20) continue;  // the disk system's own tests
        SCOPED_TRACE(testing::Message() << "mapper " << m);
        EXPECT_TRUE(with_rows.count(m) || waiting.count(m)) << "no rows and not waiting";
        EXPECT_FALSE(with_rows.count(m) && waiting.count(m)) << "has rows: off the waiting list";
    }
}

}  // namespace
