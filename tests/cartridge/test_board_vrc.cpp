// Konami VRC1, VRC2, VRC3, VRC4, VRC6 and VRC7 boards and Namco 109, 163,
// 175 and 340 boards: one block of register writes per mapper and
// submapper, each followed by what the bank tables, the mirroring, the WRAM
// flags and the read-back bytes must show; then the IRQ counters counted in
// CPU cycles through the bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cartridge/cart.h"
#include "cartridge/cart_fixture.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/text_capture.h"

namespace {

// What a row checks after its write.
enum check : uint8_t {
    NONE,
    PRG,     // 4 KB PRG page of window `index`
    CHR,     // 1 KB CHR page of slot `index`
    MIRROR,  // `mirroring`
    CIRAM,   // `chr_ciram_mask`
    WRITABLE,  // chr_writable as a mask of slots
    WRAM,    // wram_readable * 2 + wram_writable
    READ,    // the byte read at `index` (with the data bus at $54), or -1: not driven
    NT,      // quarter `index`: CIRAM page 0 / 1, or CHR_PAGE + the 1 KB page shown
};
constexpr int CHR_PAGE = 0x1000;
constexpr uint8_t BUS = 0x54;

struct row {
    uint16_t address;  // 0: no write
    uint8_t value;
    check what;
    uint32_t index;
    int expect;
};

struct block {
    int mapper;
    std::vector<int> submappers;
    uint32_t prg_ram;
    std::vector<row> rows;
};

int observe(const row &r) {
    const cyc_cart_record &c = cyc_cart;
    switch (r.what) {
        case PRG:
            return (int)(c.prg_off[r.index] / 4096);
        case CHR:
            return (int)(c.chr_off[r.index] / 1024);
        case MIRROR:
            return c.mirroring;
        case CIRAM:
            return c.chr_ciram_mask;
        case WRITABLE: {
            int m = 0;
            for (int i = 7; i >= 0; i--) m = m * 2 + (c.chr_writable[i] != 0 ? 1 : 0);
            return m;
        }
        case WRAM:
            return c.wram_readable * 2 + c.wram_writable;
        case READ: {
            uint8_t v = BUS;
            cyc_bus.data_bus = BUS;
            return cyc_cart_read((uint16_t)r.index, &v) ? v : -1;
        }
        case NT: {
            const uint16_t a = (uint16_t)(0x2000 + r.index * 0x400 + 5);
            uint8_t v = 0;
            if (cyc_cart_nametable_read(a, true, &v)) return CHR_PAGE + v;
            return cyc_cart_nametable_select(a) >> 10;
        }
        default:
            return 0;
    }
}

// 256 KB of PRG; 256 KB of CHR ROM whose every byte holds its 1 KB page
// number.
struct image {
    std::vector<uint8_t> prg = std::vector<uint8_t>(256 * 1024);
    std::vector<uint8_t> chr = std::vector<uint8_t>(256 * 1024);
    image() {
        for (size_t i = 0; i < chr.size(); i++) chr[i] = (uint8_t)(i / 1024);
    }
    void load(int mapper, int submapper, uint32_t prg_ram, bool vertical = false) {
        test_cart_image img;
        img.prg = prg.data();
        img.prg_size = (uint32_t)prg.size();
        img.chr = chr.data();
        img.chr_size = (uint32_t)chr.size();
        img.mapper = mapper;
        img.submapper = submapper;
        img.prg_ram = prg_ram;
        img.vertical = vertical;
        test_cart_load(img);
    }
};

void run_block(const block &b) {
    image img;
    for (int sub : b.submappers) {
        SCOPED_TRACE(testing::Message() << "mapper " << b.mapper << " submapper " << sub);
        cyc_bus = {};
        cyc_bus.cycles = 1000;
        img.load(b.mapper, sub, b.prg_ram);
        for (size_t i = 0; i < b.rows.size(); i++) {
            const row &r = b.rows[i];
            if (r.address) cyc_cart_write(r.address, r.value);
            cyc_bus.cycles += 7;
            if (r.what == NONE) continue;
            EXPECT_EQ(observe(r), r.expect)
                << "row " << i << ": $" << std::hex << r.address << " <- $" << (int)r.value
                << ", check " << std::dec << (int)r.what << " " << r.index;
        }
        test_cart_unload();
    }
}

// The rows every VRC4 takes whatever its pins: PRG, the fixed banks, the
// WRAM enable and mirroring through the select-0 and select-2 addresses
// given.
std::vector<row> vrc4_rows(uint16_t s1, uint16_t s2, uint16_t s3) {
    return {
        {0, 0, PRG, 0, 0},
        {0, 0, PRG, 2, 2},  // R1 = 1 at power-on
        {0, 0, PRG, 4, 60},
        {0, 0, PRG, 6, 62},
        {0, 0, MIRROR, 0, 1},
        {0, 0, WRAM, 0, 0},
        {0x8000, 5, PRG, 0, 10},
        {0xA000, 0x27, PRG, 2, 14},  // AND $1F
        {(uint16_t)(0x9000 | s2), 2, PRG, 0, 60},  // PRG swap
        {0, 0, PRG, 4, 10},
        {(uint16_t)(0x9000 | s2), 1, PRG, 0, 10},
        {0, 0, WRAM, 0, 3},
        {0x9000, 1, MIRROR, 0, 0},
        {0x9000, 2, MIRROR, 0, 2},
        {0x9000, 3, MIRROR, 0, 3},
        {(uint16_t)(0xB000 | s1), 0x1F, MIRROR, 0, 3},  // high nibble of CHR 0
        {0xB000, 0x07, CHR, 0, 0xF7},  // $1F7 masked to 256 pages
        {(uint16_t)(0xC000 | s2), 0x03, CHR, 3, 3},
        {(uint16_t)(0xC000 | s3), 0x02, CHR, 3, 0x23},
        {(uint16_t)(0xE000 | s3), 0x01, CHR, 7, 0x10},
    };
}

TEST(VrcBoards, vrc4_registers_by_pins_and_submapper) {
    // Mapper 21: pair A (A1, A2) $x002/$x004/$x006, pair B (A6, A7)
    // $x040/$x080/$x0C0.
    run_block({21, {0, 1}, 8192, vrc4_rows(0x002, 0x004, 0x006)});
    run_block({21, {0, 2}, 8192, vrc4_rows(0x040, 0x080, 0x0C0)});
    // Mapper 23: A (A0, A1), B (A2, A3).
    run_block({23, {0, 1}, 8192, vrc4_rows(0x001, 0x002, 0x003)});
    run_block({23, {0, 2}, 8192, vrc4_rows(0x004, 0x008, 0x00C)});
    // Mapper 25: A (A1, A0), B (A3, A2).
    run_block({25, {0, 1}, 8192, vrc4_rows(0x002, 0x001, 0x003)});
    run_block({25, {0, 2}, 8192, vrc4_rows(0x008, 0x004, 0x00C)});
}

TEST(VrcBoards, a_single_pair_board_ignores_the_other_pair) {
    run_block({21, {1}, 8192, {{0x9080, 2, PRG, 0, 0}, {0x9080, 2, MIRROR, 0, 2}}});
    run_block({21, {2}, 8192, {{0x9004, 2, PRG, 0, 0}, {0x9004, 2, MIRROR, 0, 2}}});
    run_block({23, {1}, 8192, {{0x9008, 2, PRG, 0, 0}}});
    run_block({23, {2}, 8192, {{0x9002, 2, PRG, 0, 0}}});
    run_block({25, {1}, 8192, {{0x9004, 2, PRG, 0, 0}}});
    run_block({25, {2}, 8192, {{0x9001, 2, PRG, 0, 0}}});
    // Mapper 21 decodes A2 and A7 as the select's high bit: $9004 and $9080
    // are select 2 on an unknown board, $9040 (A6) select 1, which $9000
    // does not decode on a VRC4.
    run_block({21,
               {0},
               8192,
               {{0x9004, 3, PRG, 0, 60},
                {0x9080, 1, PRG, 0, 0},
                {0x9040, 3, PRG, 0, 0},
                {0, 0, MIRROR, 0, 1}}});
}

// VRC2: mapper 22 always pair A (A1, A0) with CHR values counted in 512-byte
// units; 23 and 25 with submapper 3. No PRG swap, mirroring by bit 0 alone,
// four-bit CHR high nibbles, WRAM always on.
TEST(VrcBoards, vrc2_boards) {
    run_block({22,
               {0, 1, 2, 3},
               0,
               {{0xB000, 5, CHR, 0, 2},
                {0xB002, 0x1F, CHR, 0, 0x7A},  // ($F5) >> 1
                {0xE003, 0x01, CHR, 7, 8},     // $10 >> 1
                {0x9001, 2, PRG, 0, 0},        // select 2 is mirroring on a VRC2
                {0, 0, MIRROR, 0, 1},
                {0x9000, 3, MIRROR, 0, 0},
                {0, 0, WRAM, 0, 0},
                // The one-bit latch: (data bus AND $FE) OR latch.
                {0x6000, 0xFF, READ, 0x6000, BUS | 1},
                {0x6FFF, 0xFE, READ, 0x6123, BUS},
                {0x7000, 0xFF, READ, 0x7000, -1},
                {0, 0, READ, 0x6000, BUS},
                {0, 0, READ, 0x5000, -1}}});
    for (int mapper : {23, 25}) {
        run_block({mapper,
                   {3},
                   8192,
                   {{0, 0, WRAM, 0, 3},
                    {0x9000, 2, MIRROR, 0, 1},
                    {0x9003, 2, PRG, 0, 0},
                    {0xB000, 5, CHR, 0, 5},
                    {0xB003, 0x1F, CHR, 1, 0xF0},  // s = 3: high nibble of CHR 1, AND $F
                    {0x6000, 0x5A, READ, 0x6000, 0x5A},
                    {0x7FFF, 0xA5, READ, 0x7FFF, 0xA5}}});
    }
}

TEST(VrcBoards, vrc4_with_2k_of_wram_leaves_7000_open) {
    run_block({23,
               {0},
               2048,
               {{0x9002, 1, WRAM, 0, 3},
                {0x6000, 0x11, READ, 0x6800, 0x11},
                {0x7000, 0x22, READ, 0x7000, -1},
                {0, 0, READ, 0x6000, 0x11},
                {0x9002, 0, READ, 0x6000, -1}}});
}

TEST(VrcBoards, vrc2_boards_have_no_cycle_tick) {
    image img;
    for (auto [mapper, sub, ticks] : {std::tuple{22, 0, 0}, {23, 3, 0}, {25, 3, 0}, {23, 0, 1},
                                      {25, 2, 1}, {21, 0, 1}}) {
        img.load(mapper, sub, 0);
        EXPECT_EQ(cyc_cart.cpu_tick, ticks) << mapper << "/" << sub;
        test_cart_unload();
    }
}

TEST(VrcBoards, vrc6_banks_modes_and_nametables) {
    const std::vector<row> rows = {
        {0, 0, PRG, 0, 0},
        {0, 0, PRG, 6, 62},
        {0, 0, WRAM, 0, 0},
        // Power-on control $20: CIRAM 0, 1, 0, 1 whatever R6 and R7 hold.
        {0xE002, 0x13, NT, 0, 0},
        {0xE003, 0x13, NT, 1, 1},
        {0, 0, NT, 2, 0},
        {0, 0, NT, 3, 1},
        {0x8000, 3, PRG, 0, 12},
        {0, 0, PRG, 3, 15},
        {0xC000, 5, PRG, 4, 10},
        {0, 0, PRG, 5, 11},
        {0xD000, 1, CHR, 0, 1},
        {0xD001, 2, CHR, 1, 2},
        {0xD002, 3, CHR, 2, 3},
        {0xD003, 4, CHR, 3, 4},
        {0xE000, 5, CHR, 4, 5},
        {0xE001, 6, CHR, 5, 6},
        {0, 0, CHR, 6, 0x13},
        // Mode 1: pairs of R0-R3; with bit 5 the even and odd pages.
        {0xB003, 0x21, CHR, 0, 0},
        {0, 0, CHR, 1, 1},
        {0, 0, CHR, 2, 2},
        {0, 0, CHR, 3, 3},
        {0, 0, CHR, 6, 4},
        {0, 0, CHR, 7, 5},
        {0xB003, 0x01, CHR, 0, 1},
        {0, 0, CHR, 1, 1},
        {0, 0, CHR, 7, 4},
        // Modes 2 and 3: R0-R3, then pairs of R4 and R5.
        {0xB003, 0x22, CHR, 3, 4},
        {0, 0, CHR, 4, 4},
        {0, 0, CHR, 5, 5},
        {0, 0, CHR, 6, 6},
        {0, 0, CHR, 7, 7},
        // WRAM by bit 7.
        {0xB003, 0x80, WRAM, 0, 3},
        {0x6000, 0x77, READ, 0x6000, 0x77},
        {0xB003, 0x00, READ, 0x6000, -1},
        // Bit 4: nametables from CHR. Mode 0 without bit 5: R6 for the
        // upper quarters, R7 for the lower ones.
        {0xE002, 0x21, NONE, 0, 0},
        {0xE003, 0x32, NONE, 0, 0},
        {0xB003, 0x10, NT, 0, CHR_PAGE + 0x21},
        {0, 0, NT, 1, CHR_PAGE + 0x21},
        {0, 0, NT, 2, CHR_PAGE + 0x32},
        {0, 0, NT, 3, CHR_PAGE + 0x32},
        // Mode 1: R4-R7, one per quarter.
        {0xB003, 0x11, NT, 0, CHR_PAGE + 5},
        {0, 0, NT, 3, CHR_PAGE + 0x32},
        // Mode 2: R6, R7 alternating (a vertical arrangement).
        {0xB003, 0x02, NT, 0, 1},
        {0, 0, NT, 1, 0},
        {0, 0, NT, 2, 1},
        // Mode 3 with bit 5 (R6 = $21, R7 = $32): R6 / R7 by q AND 1, the
        // low bit from q >> 1: CIRAM 0, 0, 1, 1.
        {0xB003, 0x23, NT, 0, 0},
        {0, 0, NT, 1, 0},
        {0, 0, NT, 2, 1},
        {0, 0, NT, 3, 1},
        // ... with bit 2: R6 / R7 by q >> 1, the low bit from q AND 1.
        {0xB003, 0x27, NT, 0, 0},
        {0, 0, NT, 1, 1},
        {0, 0, NT, 2, 0},
        {0, 0, NT, 3, 1},
        // Mode 0, bit 5, bits 2-3 = 2: the low bit 0, R6 / R7 by q >> 1.
        {0xB003, 0x38, NT, 0, CHR_PAGE + 0x20},
        {0, 0, NT, 3, CHR_PAGE + 0x32},
        // ... = 3: the low bit 1, R6 / R7 by q AND 1.
        {0xB003, 0x3C, NT, 0, CHR_PAGE + 0x21},
        {0, 0, NT, 1, CHR_PAGE + 0x33},
        {0, 0, NT, 2, CHR_PAGE + 0x21},
    };
    run_block({24, {0}, 8192, rows});
    // Mapper 26: A0 and A1 swapped.
    std::vector<row> swapped = rows;
    for (row &r : swapped)
        if (r.address >= 0x9000)
            r.address = (uint16_t)((r.address & ~3u) | (r.address & 1) << 1 | (r.address >> 1 & 1));
    run_block({26, {0}, 8192, swapped});
}

TEST(VrcBoards, vrc6_chr_nametables_take_writes_only_on_chr_ram) {
    image img;
    img.load(24, 0, 0);
    cyc_cart_write(0xB003, 0x10);
    cyc_cart_write(0xE002, 0x03);
    EXPECT_TRUE(cyc_cart_nametable_write(0x2004, 0xEE));
    EXPECT_EQ(img.chr[3 * 1024 + 4], 3);
    test_cart_unload();

    test_cart_image ram;
    ram.prg = img.prg.data();
    ram.prg_size = (uint32_t)img.prg.size();
    ram.mapper = 24;
    test_cart_load(ram);
    cyc_cart_write(0xB003, 0x10);
    cyc_cart_write(0xE002, 0x03);
    EXPECT_TRUE(cyc_cart_nametable_write(0x2004, 0xEE));
    uint8_t v = 0;
    EXPECT_TRUE(cyc_cart_nametable_read(0x2004, true, &v));
    EXPECT_EQ(v, 0xEE);
    cyc_cart_write(0xD003, 0x03);  // the same page in pattern slot 3
    EXPECT_EQ(cyc_cart_chr_read(0x0C04), 0xEE);
    test_cart_unload();
}

TEST(VrcBoards, vrc7_select_line_by_submapper) {
    // The line: A3 (submapper 1), A4 (2), either (0).
    struct {
        int sub;
        uint16_t line;
    } boards[] = {{0, 0x08}, {0, 0x10}, {1, 0x08}, {2, 0x10}};
    for (auto b : boards) {
        const uint16_t l = b.line;
        run_block({85,
                   {b.sub},
                   8192,
                   {{0, 0, PRG, 2, 2},
                    {0, 0, PRG, 4, 4},
                    {0, 0, PRG, 6, 62},
                    {0, 0, WRAM, 0, 0},
                    {0x8000, 5, PRG, 0, 10},
                    {(uint16_t)(0x8000 | l), 0x46, PRG, 2, 12},  // AND $3F
                    {0x9000, 7, PRG, 4, 14},
                    {0x8020, 9, PRG, 0, 10},  // A5 set: not decoded
                    {0xA000, 0x11, CHR, 0, 0x11},
                    {(uint16_t)(0xA000 | l), 0x12, CHR, 1, 0x12},
                    {(uint16_t)(0xD000 | l), 0x99, CHR, 7, 0x99},
                    {0xE000, 0x81, MIRROR, 0, 0},
                    {0, 0, WRAM, 0, 3},
                    {0xE000, 0x02, MIRROR, 0, 2},
                    {0, 0, WRAM, 0, 0},
                    {(uint16_t)(0xE000 | l), 0x03, MIRROR, 0, 2}}});  // IRQ latch
    }
    // The line the board does not use is an ordinary address bit.
    run_block({85, {1}, 8192, {{0x8010, 5, PRG, 0, 10}, {0, 0, PRG, 2, 2}}});
    run_block({85, {2}, 8192, {{0x8008, 5, PRG, 0, 10}, {0, 0, PRG, 2, 2}}});
}

TEST(VrcBoards, vrc3_and_vrc1_banks) {
    run_block({73,
               {0},
               8192,
               {{0, 0, PRG, 0, 0},
                {0, 0, PRG, 4, 60},
                {0xF000, 0x0B, PRG, 0, 12},  // AND 7
                {0, 0, PRG, 3, 15},
                {0, 0, PRG, 7, 63},
                {0, 0, WRAM, 0, 3}}});
    run_block({75,
               {0},
               0,
               {{0, 0, PRG, 6, 62},
                {0, 0, CHR, 4, 0},
                {0, 0, MIRROR, 0, 1},
                {0x8000, 0x13, PRG, 0, 6},
                {0xA000, 4, PRG, 2, 8},
                {0xC000, 5, PRG, 4, 10},
                {0x9000, 1, MIRROR, 0, 0},
                {0xE000, 2, CHR, 0, 8},
                {0xF000, 3, CHR, 4, 12},
                {0x9000, 6, MIRROR, 0, 1},
                {0, 0, CHR, 0, 72},
                {0, 0, CHR, 7, 79},
                {0, 0, READ, 0x6000, -1}}});
}

TEST(NamcoBoards, namco163_registers_ports_and_nametables) {
    run_block({19,
               {0},
               8192,
               {{0, 0, PRG, 6, 62},
                {0xE000, 3, PRG, 0, 6},
                {0xE800, 4, PRG, 2, 8},
                {0xF000, 0x45, PRG, 4, 10},  // AND $3F
                {0x8000, 5, CHR, 0, 5},
                // $E0 and up: a CIRAM page, writable.
                {0x8800, 0xE1, CIRAM, 0, 0x02},
                {0, 0, CHR, 1, 1},
                {0, 0, WRITABLE, 0, 0x02},
                {0xB800, 0xE0, CIRAM, 0, 0x82},
                {0, 0, CHR, 7, 0},
                // R13 bit 6 keeps slots 0-3 on ROM, bit 7 slots 4-7.
                {0xE800, 0x40, CIRAM, 0, 0x80},
                {0, 0, CHR, 1, 0xE1},
                {0xE800, 0x80, CIRAM, 0, 0x02},
                {0, 0, WRITABLE, 0, 0x02},
                // Nametables: R8-R11.
                {0xC000, 0xE0, NT, 0, 0},
                {0xC800, 0xE1, NT, 1, 1},
                {0xD000, 0x07, NT, 2, CHR_PAGE + 7},
                {0xD800, 0xFF, NT, 3, 1},
                // IRQ counter bytes.
                {0x5000, 0x34, READ, 0x5000, 0x34},
                {0x5800, 0x92, READ, 0x5FFF, 0x92},
                // The sound RAM port stops at $7F.
                {0xF800, 0xFE, NONE, 0, 0},
                {0x4800, 0x11, NONE, 0, 0},
                {0x4800, 0x22, NONE, 0, 0},
                {0x4800, 0x33, NONE, 0, 0},
                {0xF800, 0x7E, READ, 0x4800, 0x11},
                {0, 0, READ, 0x4FFF, 0x11},
                {0xF800, 0xFF, READ, 0x4800, 0x33},
                {0, 0, READ, 0x4800, 0x33},
                // WRAM protection by R15.
                {0xF800, 0x40, NONE, 0, 0},
                {0x6000, 0x5A, READ, 0x6000, 0x5A},
                {0x7FFF, 0xA5, READ, 0x7FFF, 0xA5},
                {0xF800, 0x41, NONE, 0, 0},
                {0x6000, 0x00, READ, 0x6000, 0x5A},
                {0x6800, 0x66, READ, 0x6800, 0x66},
                {0xF800, 0x50, NONE, 0, 0},
                {0x7000, 0x00, READ, 0x7000, 0x00},
                {0x6800, 0x00, READ, 0x6800, 0x66},
                {0, 0, READ, 0x4020, -1}}});
}

TEST(NamcoBoards, namco175_and_340) {
    // 175: WRAM by $C000 bit 0; no CIRAM pages, no sound port.
    run_block({210,
               {1},
               8192,
               {{0, 0, WRAM, 0, 0},
                {0xC000, 1, WRAM, 0, 3},
                {0x6000, 0x12, READ, 0x6000, 0x12},
                {0xC800, 0, WRAM, 0, 3},
                {0xC000, 0, READ, 0x6000, -1},
                {0x8000, 0xE1, CIRAM, 0, 0},
                {0, 0, CHR, 0, 0xE1},
                {0xE000, 0xC3, PRG, 0, 6},
                {0, 0, MIRROR, 0, 0},
                {0xF800, 0x80, READ, 0x4800, -1}}});
    // 340: mirroring from R12 bits 6-7.
    run_block({210,
               {2},
               0,
               {{0xE000, 0x05, MIRROR, 0, 2},
                {0, 0, PRG, 0, 10},
                {0xE000, 0x45, MIRROR, 0, 1},
                {0xE000, 0x85, MIRROR, 0, 3},
                {0xE000, 0xC5, MIRROR, 0, 0},
                {0xB800, 0x33, CHR, 7, 0x33}}});
}

TEST(NamcoBoards, namco109) {
    run_block({76,
               {0},
               0,
               {{0, 0, PRG, 0, 0},
                {0, 0, PRG, 2, 2},
                {0, 0, PRG, 4, 60},
                {0x8000, 6, NONE, 0, 0},
                {0x8001, 0x33, PRG, 0, 6},  // AND $F
                {0, 0, PRG, 4, 60},
                {0x8000, 7, NONE, 0, 0},
                {0x9FFF, 4, PRG, 2, 8},
                {0x8000, 2, NONE, 0, 0},
                {0x8001, 5, CHR, 0, 10},
                {0, 0, CHR, 1, 11},
                {0x8000, 5, NONE, 0, 0},
                {0x8001, 9, CHR, 6, 18},
                {0xA001, 1, CHR, 6, 18},  // $A000 and up: not decoded
                {0, 0, PRG, 2, 8}}});
}

// The VRC rows come first, then the sound chips' own dump lines; the state
// hash sees the sound blocks.
TEST(VrcBoards, sound_blocks_in_the_dump_and_the_hash) {
    image img;
    for (auto [mapper, first] : {std::pair{24, "cart.vrc6.control 0\n"}, {85, "cart.vrc7.address 00\n"}}) {
        SCOPED_TRACE(mapper);
        img.load(mapper, 0, 8192);
        const std::string text = capture_text(cyc_cart_dump_text);
        ASSERT_NE(text.find(first), std::string::npos) << text.substr(0, 200);
        EXPECT_EQ(text.rfind("cart.vrc_chr[0] 000\n", 0), 0u) << text.substr(0, 200);
        EXPECT_LT(text.find(first), text.find("cart.prg_off[0]"));
        const uint64_t h = cyc_cart_hash(0);
        if (mapper == 24)
            cyc_cart_write(0xA001, 0x12);  // pulse 2 period
        else
            cyc_cart_write(0x9010, 0x20), cyc_cart_write(0x9030, 0x05);
        EXPECT_NE(cyc_cart_hash(0), h);
        test_cart_unload();
    }
    img.load(19, 0, 8192);
    const uint64_t h = cyc_cart_hash(0);
    cyc_cart_write(0x5000, 0x01);
    EXPECT_NE(cyc_cart_hash(0), h);
    test_cart_unload();
}

// A state whose sound chip could not be where the record says is refused.
TEST(VrcBoards, states_with_sound_chips_out_of_range_are_refused) {
    image img;
    char why[128] = "";
    static cyc_cart_record state;  // 130 KB
    img.load(19, 0, 0);
    state = cyc_cart;
    EXPECT_TRUE(cyc_board.state_check(&state, why, sizeof why));
    state.n163.sound_addr = 128;
    EXPECT_FALSE(cyc_board.state_check(&state, why, sizeof why));
    EXPECT_NE(std::string(why).find("128"), std::string::npos) << why;
    state.n163.sound_addr = 127;
    state.n163.sound_channel = 8;
    EXPECT_FALSE(cyc_board.state_check(&state, why, sizeof why));
    test_cart_unload();

    img.load(26, 0, 0);
    state = cyc_cart;
    EXPECT_TRUE(cyc_board.state_check(&state, why, sizeof why));
    state.vrc6_audio.vrc6_step[2] = 14;
    EXPECT_FALSE(cyc_board.state_check(&state, why, sizeof why));
    state.vrc6_audio.vrc6_step[2] = 13;
    state.vrc6_audio.vrc6_step[0] = 16;
    EXPECT_FALSE(cyc_board.state_check(&state, why, sizeof why));
    test_cart_unload();
}

// ---- IRQ counters on the machine's bus ------------------------------------------
// Writes and reads are whole CPU cycles; the board ticks where the bus runs
// it (master tick 0 of the next cycle).

struct BusIrq : ::testing::Test {
    image img;
    void start(int mapper, int submapper) {
        img.load(mapper, submapper, 8192);
        cyc_machine_power_on(0);
    }
    void TearDown() override { test_cart_unload(); }

    static void write(uint16_t address, uint8_t value) {
        cyc_bus_cycle_begin(address, CYC_KIND_WRITE);
        cyc_bus_write(address, value);
        cyc_bus_cycle_end(0);
    }
    static void read() {
        cyc_bus_cycle_begin(0x0000, CYC_KIND_READ);
        cyc_bus_read(0x0000);
        cyc_bus_cycle_end(0);
    }
    // Reads until the board raises its IRQ: how many it took (0: none in
    // `limit`). `acknowledge` is written (outside any bus cycle) after it.
    static int reads_to_irq(int limit, uint16_t acknowledge = 0) {
        for (int k = 1; k <= limit; k++) {
            read();
            if (cyc_cart.irq_out) {
                if (acknowledge) cyc_cart_write(acknowledge, 0);
                return k;
            }
        }
        return 0;
    }
};

// Mapper 23 submapper 1: $F000 / $F001 latch nibbles, $F002 control,
// $F003 acknowledge.
TEST_F(BusIrq, vrc4_scanline_mode_clocks_three_times_per_341_cycles) {
    start(23, 1);
    write(0xF000, 0x0F);
    write(0xF001, 0x0F);
    write(0xF002, 0x03);  // enable, enable again on acknowledge, scanline mode
    EXPECT_EQ(cyc_cart.irq_out, 0);
    // From the enable: 114, 114, 113 cycles, and again.
    std::vector<int> gaps;
    for (int i = 0; i < 6; i++) gaps.push_back(reads_to_irq(400, 0xF003));
    EXPECT_EQ(gaps, (std::vector<int>{114, 114, 113, 114, 114, 113}));
}

TEST_F(BusIrq, vrc4_latch_fe_takes_two_clocks) {
    start(23, 1);
    write(0xF000, 0x0E);
    write(0xF001, 0x0F);
    write(0xF002, 0x02);
    EXPECT_EQ(reads_to_irq(400), 228);
    // Without bit 0 the acknowledge leaves the counter stopped.
    cyc_cart_write(0xF003, 0);
    EXPECT_EQ(reads_to_irq(400), 0);
}

// In cycle mode the first counted cycle is the one after the write: the
// tick that ends the writing cycle skips. One cycle off either way moves the
// IRQ to the write itself or to the second read.
TEST_F(BusIrq, vrc_cycle_mode_clocks_every_cycle_after_the_write) {
    for (auto [mapper, latch, control] :
         {std::tuple{23, uint16_t(0xF000), uint16_t(0xF002)}, {24, 0xF000, 0xF001},
          {85, 0xE008, 0xF000}}) {
        SCOPED_TRACE(mapper);
        start(mapper, 0);
        if (mapper == 23) {
            write(0xF000, 0x0D);
            write(0xF001, 0x0F);
        } else {
            write(latch, 0xFD);
        }
        write(control, 0x06);
        EXPECT_EQ(cyc_cart.irq_out, 0);
        EXPECT_EQ(reads_to_irq(10), 3);
        // From $FD again: $FE, $FF, then the clock that raises it.
        cyc_cart.irq_out = 0;
        EXPECT_EQ(reads_to_irq(10), 3);
        test_cart_unload();
    }
    // With latch $FF the very first read raises it.
    start(24, 0);
    write(0xF000, 0xFF);
    write(0xF001, 0x06);
    EXPECT_EQ(cyc_cart.irq_out, 0);
    read();
    EXPECT_EQ(cyc_cart.irq_out, 1);
}

TEST_F(BusIrq, vrc3_counts_16_bits_or_8_keeping_the_high_byte) {
    start(73, 0);
    const uint16_t nibble[4] = {0x8000, 0x9000, 0xA000, 0xB000};
    auto latch = [&](uint16_t v) {
        for (int i = 0; i < 4; i++) write(nibble[i], (uint8_t)(v >> (4 * i)));
    };
    // The cycle that ends the enabling write does not count.
    latch(0xFFFF);
    write(0xC000, 0x02);
    EXPECT_EQ(cyc_cart.irq_out, 0);
    EXPECT_EQ(reads_to_irq(100), 1);
    latch(0xFFF0);
    write(0xC000, 0x02);
    EXPECT_EQ(reads_to_irq(100), 16);
    EXPECT_EQ(cyc_cart.irq_counter16, 0xFFF0);

    latch(0x12F0);
    write(0xC000, 0x06);  // 8-bit mode
    EXPECT_EQ(cyc_cart.irq_out, 0);
    // A new latch (written outside bus cycles, which would count) reaches
    // only the low byte.
    for (int i = 0; i < 4; i++) cyc_cart_write(nibble[i], (uint8_t)(0x56F8 >> (4 * i)));
    EXPECT_EQ(reads_to_irq(100), 16);
    EXPECT_EQ(cyc_cart.irq_counter16, 0x12F8);
    write(0xD000, 0);  // acknowledge; mode bit 0 clear stops it
    EXPECT_EQ(cyc_cart.irq_out, 0);
    EXPECT_EQ(reads_to_irq(100), 0);
}

TEST_F(BusIrq, namco163_raises_at_7fff_and_stops_there) {
    start(19, 0);
    cyc_cart_write(0x5000, 0xFC);
    cyc_cart_write(0x5800, 0xFF);  // enabled, count $7FFC
    EXPECT_EQ(reads_to_irq(10), 3);
    for (int i = 0; i < 5; i++) read();
    EXPECT_EQ(cyc_cart.n163.n163_irq, 0xFFFF);
    cyc_cart_write(0x5800, 0x7F);  // disabled: a write drops the output
    EXPECT_EQ(cyc_cart.irq_out, 0);
    cyc_cart_write(0x5000, 0x00);
    EXPECT_EQ(reads_to_irq(10), 0);
}

}  // namespace
