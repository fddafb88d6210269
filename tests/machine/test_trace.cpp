// Hash primitives, field-table dumps, the memory dump and hash, and the bus
// and instruction trace. Expected texts and hashes are worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/trace.h"
#include "text_capture.h"

// With h and v both 0 the shifted terms vanish, so the first case yields the additive constant K
// alone. The other two bring in the shifts, the xor with h and the wraparound at 64 bits.
TEST(TraceMix, KnownValues) {
    struct Case {
        uint64_t h, v, expected;
    } cases[] = {
        {0, 0, 0x9E3779B97F4A7C15ull},
        // 1 ^ (2 + K + 64 + 0)
        {1, 2, 0x9E3779B97F4A7C56ull},
        // all ones: (K + (h << 6) + (h >> 2)) wraps to K + 2^62 - 65, then inverted
        {~0ull, 0, 0x21C8864680B5842Bull},
    };
    for (const Case &c : cases) EXPECT_EQ(cyc_trace_mix(c.h, c.v), c.expected) << c.h << "," << c.v;
}

TEST(ByteFold, MultipliesBy131PerValueAcrossUnrolledSteps) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(cyc_fold_bytes(0, bytes, 3), 17426u);  // (1*131 + 2)*131 + 3
    // Two more steps from 17426: 17426 * 131 + 4 = 2282810, then 2282810 * 131 + 5 = 299048115.
    EXPECT_EQ(cyc_fold_bytes(0, bytes, 5), 299048115u);
    // Continuing a fold equals folding the whole run at once.
    EXPECT_EQ(cyc_fold_bytes(cyc_fold_bytes(0, bytes, 2), bytes + 2, 3), 299048115u);
    // An empty run hands the start value back unchanged.
    EXPECT_EQ(cyc_fold_bytes(0, bytes, 0), 0u);
    // Folding one value is a single step of the same rule, so byte folds and value folds can be
    // chained.
    EXPECT_EQ(cyc_fold_value(17426, 4), 17426u * 131 + 4);
}

// y lies before x in memory while the table below lists x first, so a dump or hash that walked
// memory instead of the table would give a different result.
struct TestBlock {
    uint8_t y;
    uint8_t pad;
    uint8_t x[2];
    // Longer than 32 bytes, to force a group break inside one row.
    uint8_t wide[40];
    // Its table row has length 0. The one element is there because standard C++ has no zero-length
    // arrays.
    uint8_t empty[1];
};

// Each row gives a name, an offset into the block and a byte count. The hash test passes a count
// of 2 and so uses x and y alone.
static const cyc_field_desc test_fields[] = {
    {"x", offsetof(TestBlock, x), 2},
    {"y", offsetof(TestBlock, y), 1},
    {"wide", offsetof(TestBlock, wide), 40},
    {"none", offsetof(TestBlock, empty), 0},
};

TEST(FieldTable, DumpsRowsInTableOrderWithASpaceEvery32Bytes) {
    TestBlock block = {};
    block.y = 0xC3;
    block.pad = 0x77;  // in no row: never dumped
    block.x[0] = 0x0A;
    block.x[1] = 0xFF;
    for (int i = 0; i < 40; i++) block.wide[i] = (uint8_t)i;
    // The last argument is the number of rows, not of bytes.
    std::string text = capture_text([&](FILE *f) { cyc_dump_fields(f, "apu.", &block, test_fields, 4); });
    // Bytes appear in memory order, so x reads 0AFF and is not swapped as a little-endian word
    // would be. The space in the wide row comes before byte 20 hex, the 33rd. A row of length 0
    // still writes its name, without a trailing space.
    EXPECT_EQ(text,
              "apu.x 0AFF\n"
              "apu.y C3\n"
              "apu.wide 000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
              " 2021222324252627\n"
              "apu.none\n");
}

// One fold runs on across the rows, and only its final value is mixed into the seed. Mixing once
// per row would give another hash, so the expected value pins down where rows are joined.
TEST(FieldTable, HashFoldsAllRowsOnceThenMixesIntoTheSeed) {
    TestBlock block = {};
    block.x[0] = 1;
    block.x[1] = 2;
    block.y = 3;
    block.pad = 0x55;  // outside every row: must not count
    // F(1, 2, 3) = 17426; mix(0, 17426) = K + 0x4412
    EXPECT_EQ(cyc_hash_fields(0, &block, test_fields, 2), 0x9E3779B97F4AC027ull);
    // Rows in the other order fold the same bytes in another order.
    const cyc_field_desc swapped[] = {test_fields[1], test_fields[0]};
    // Here the bytes run 3, 1, 2, which folds to (3 * 131 + 1) * 131 + 2 = 51616 instead of 17426.
    EXPECT_NE(cyc_hash_fields(0, &block, swapped, 2), 0x9E3779B97F4AC027ull);
}

TEST(HexRows, RowsOf32WithOffsetAndMask) {
    uint8_t data[34];
    // Bits 6 and 7 are set in each byte, so the mask 3F has something to remove: C0 prints as 00
    // and E1 as 21. Length 34 leaves a short second row of two bytes at offset 0020.
    for (int i = 0; i < 34; i++) data[i] = (uint8_t)(0xC0 | i);
    std::string text = capture_text([&](FILE *f) { cyc_dump_hex_rows(f, "pal", data, 34, 0x3F); });
    EXPECT_EQ(text,
              "pal 0000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17"
              " 18 19 1A 1B 1C 1D 1E 1F\n"
              "pal 0020: 20 21\n");
    // No data means no output at all, not even a label.
    EXPECT_EQ(capture_text([&](FILE *f) { cyc_dump_hex_rows(f, "x", data, 0, 0xFF); }), "");
}

// Every buffer starts zeroed, so a test sets only the bytes it is about. The frame is a vector
// because 256 * 240 16-bit pixels take 122880 bytes, which are better kept off the stack.
struct Memories {
    uint8_t ram[2048] = {};
    uint8_t ciram[2048] = {};
    uint8_t oam[256] = {};
    uint8_t palette[32] = {};
    uint8_t wram[8192] = {};
    std::vector<uint16_t> frame = std::vector<uint16_t>(256 * 240, 0);
};

// CHR RAM is passed as absent here. Without WRAM both its pointer and its size are cleared, which
// leaves that stage out of the hash instead of hashing zeros.
static uint64_t hash_of(const Memories &m, uint64_t seed, bool with_wram) {
    return cyc_hash_memory(seed, m.ram, m.ciram, sizeof m.ciram, m.oam, m.palette, nullptr, 0,
                           with_wram ? m.wram : nullptr, with_wram ? sizeof m.wram : 0,
                           m.frame.data());
}

// The four stages without cartridge RAM are RAM, CIRAM, OAM together with the palette, and the
// frame.
TEST(MemoryHash, KnownValues) {
    Memories m;
    // All zero: every fold is 0, so the seed is mixed four times with 0.
    EXPECT_EQ(hash_of(m, 7, false), 0x4867EDCBA5586376ull);
    // First and last elements are set in several buffers, so a loop that starts late or stops
    // early changes the hash.
    m.ram[0] = 1;
    m.ram[2047] = 2;
    m.ciram[5] = 3;
    m.oam[255] = 4;
    m.palette[0] = 0xC5;  // enters as $05
    m.palette[31] = 0x40; // enters as $00
    // Both pixel values need more than 8 bits, so folding just the low byte of a pixel would fail
    // here.
    m.frame[0] = 0x1FF;
    m.frame[256 * 240 - 1] = 0x100;
    EXPECT_EQ(hash_of(m, 1234, false), 0x457CB73AD5714968ull);
    // With WRAM present a fifth fold enters the hash.
    memset(m.wram, 9, sizeof m.wram);
    EXPECT_EQ(hash_of(m, 1234, true), 0x64156864976E5A58ull);
}

TEST(MemoryHash, PaletteLosesBits6And7AndFoldsTogetherWithOam) {
    Memories m;
    m.palette[3] = 0x21;
    uint64_t base = hash_of(m, 0, false);
    // E1 & 3F = 21, the same colour index as before, so the hash must not move.
    m.palette[3] = 0xE1;
    EXPECT_EQ(hash_of(m, 0, false), base);
    // Moving a byte from the end of OAM to the start of the palette moves it
    // by one place in the same fold.
    Memories a, b;
    // In a the 5 is followed by the 32 palette bytes and is weighted by 131^32. In b 31 bytes
    // follow it, giving 131^31. Separate folds for OAM and palette would not show this shift by
    // one place.
    a.oam[255] = 5;
    b.palette[0] = 5;
    EXPECT_NE(hash_of(a, 0, false), hash_of(b, 0, false));
    // Present CHR RAM adds a stage even when it is all zero.
    uint8_t chr[16] = {};
    // The fold of the zero bytes is 0, but mixing 0 into the seed still changes it, as the first
    // known value above shows.
    EXPECT_NE(cyc_hash_memory(0, a.ram, a.ciram, 2048, a.oam, a.palette, chr, sizeof chr, nullptr,
                              0, a.frame.data()),
              hash_of(a, 0, false));
}

TEST(MemoryDump, SectionsInOrder) {
    Memories m;
    // Offset 21 hex falls in the second RAM row, second column, which is lines[2] below the cycles
    // line.
    m.ram[0x21] = 0xAB;
    for (int i = 0; i < 32; i++) m.palette[i] = (uint8_t)(0xC0 | i);
    uint8_t chr[40] = {};
    // The last of 40 bytes lands as the eighth value of the short row at 0020.
    chr[39] = 0x5A;
    for (int x = 0; x < 256; x++) m.frame[239 * 256 + x] = (uint16_t)(0x1C0 | (x & 0x3F));
    std::string text = capture_text([&](FILE *f) {
        // The WRAM length is 64 although the buffer holds 8192 bytes: the length passed in decides
        // the number of rows.
        cyc_dump_memory_text(f, 1234567, m.ram, m.ciram, 4096 / 2, m.oam, m.palette, chr,
                             sizeof chr, m.wram, 64, m.frame.data());
    });
    std::vector<std::string> lines = text_lines(text);
    // cycles, 64 RAM rows, 64 CIRAM rows, 8 OAM rows, the palette, 2 CHR RAM
    // rows, 2 PRG RAM rows, 240 frame lines.
    ASSERT_EQ(lines.size(), 1u + 64 + 64 + 8 + 1 + 2 + 2 + 240);
    // Line indexes used below: 0 cycles, 1 to 64 RAM, 65 to 128 CIRAM, 129 to 136 OAM, 137
    // palette, 138 and 139 CHR RAM, 140 and 141 WRAM, 142 to 381 frame.
    EXPECT_EQ(lines[0], "cycles 1234567");
    EXPECT_EQ(lines[2],
              "ram 0020: 00 AB 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
              " 00 00 00 00 00 00 00 00");
    EXPECT_EQ(lines[65].substr(0, 10), "ciram 0000");
    EXPECT_EQ(lines[136].substr(0, 10), "oam 00E0: ");
    EXPECT_EQ(lines[137],
              "palette 0000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16"
              " 17 18 19 1A 1B 1C 1D 1E 1F");
    EXPECT_EQ(lines[139], "chr_ram 0020: 00 00 00 00 00 00 00 5A");
    EXPECT_EQ(lines[140].substr(0, 15), "wram 0000: 00 0");
    EXPECT_EQ(lines[142].substr(0, 18), "frame   0: 000 000");
    // Rebuilds the last frame line from the formula that filled it: 1C0 to 1FF, four times over,
    // as three hex digits each.
    std::string last = "frame 239:";
    for (int x = 0; x < 256; x++) {
        char item[8];
        snprintf(item, sizeof item, " %03X", 0x1C0 | (x & 0x3F));
        last += item;
    }
    EXPECT_EQ(lines[381], last);
}

TEST(MemoryDump, AbsentChrAndPrgRamWriteNoRows) {
    Memories m;
    // The WRAM pointer is valid but its length is 0, so the length alone is enough to suppress the
    // rows.
    std::string text = capture_text([&](FILE *f) {
        cyc_dump_memory_text(f, 0, m.ram, m.ciram, 2048, m.oam, m.palette, nullptr, 0, m.wram, 0,
                             m.frame.data());
    });
    EXPECT_EQ(text.find("chr_ram"), std::string::npos);
    EXPECT_EQ(text.find("wram"), std::string::npos);
    EXPECT_EQ(text_lines(text).size(), 1u + 64 + 64 + 8 + 1 + 240);
}

// ---- Bus and instruction trace ------------------------------------------

// A short run: an opcode fetch with its instruction line, a write (with a
// second access in the same cycle), a cycle without access, a DMC fetch (halt
// as dummy, then the fetch) and two OAM DMA cycles.
static void run_trace_sample() {
    // Marks and accesses are noted first, and cyc_trace_cycle_end then closes the cycle with its
    // done flag and data bus value. A note made after that call would belong to the next cycle.
    cyc_trace_note_access(0x8000, 0xA9, false);
    cyc_trace_cycle_end(0, 0xA9);

    // Must come before the cycle end of its opcode fetch, so that the INSN line carries the number
    // of that fetch, here 1.
    cyc_trace_insn(0xC000, 0x01, 0x02, 0x03, 0xFD, 0x24);
    cyc_trace_note_access(0xC000, 0xEA, false);
    cyc_trace_cycle_end(1, 0xEA);

    cyc_trace_note_access(0x2000, 0x80, true);
    // The first access of a cycle wins: the line for cycle 2 shows the write to 2000 and nothing
    // of this read.
    cyc_trace_note_access(0x2001, 0x00, false);
    cyc_trace_cycle_end(0, 0x80);

    // Without a noted access the line shows a dash and zeros, but still the bus value.
    cyc_trace_cycle_end(0, 0x55);

    cyc_trace_mark_dma(false);
    // The second mark turns the same cycle into a halt line, which shows just the address in
    // brackets.
    cyc_trace_mark_dma(true);
    cyc_trace_note_access(0x8123, 0x77, false);
    cyc_trace_cycle_end(0, 0x77);

    cyc_trace_mark_dma(false);
    cyc_trace_note_access(0xC100, 0x33, false);
    // The done flag is 1 here, yet the expected line for cycle 5 ends without "done": the suffix
    // is not written for DMA cycles.
    cyc_trace_cycle_end(1, 0x33);

    cyc_trace_mark_dma(false);
    cyc_trace_note_access(0x2004, 0x33, true);
    cyc_trace_cycle_end(0, 0x33);

    cyc_trace_mark_dma(false);
    // A DMA cycle without an access is written as M, where a CPU cycle would get a dash.
    cyc_trace_cycle_end(0, 0x33);
}

static const char kTraceSampleText[] =
    "0 R 8000 A9 db=A9\n"
    "1 INSN PC=C000 A=01 X=02 Y=03 S=FD P=24\n"
    "1 R C000 EA db=EA done\n"
    "2 W 2000 80 db=80\n"
    "3 - 0000 00 db=55\n"
    "4 H (8123)\n"
    "5 r C100 33 db=33\n"
    "6 w 2004 33 db=33\n"
    "7 M 0000 00 db=33\n";

// Each record r mixed into the hash in turn, from 0 (worked out by hand).
static const uint64_t kTraceSampleHash = 0x5CFAE842A5C426EBull;

TEST(BusTrace, LinesAndHashOfEachCycleKind) {
    cyc_trace_reset();
    std::string text = capture_text([](FILE *f) {
        cyc_trace_file = f;
        run_trace_sample();
        // The file is closed when capture_text returns, so the global must be cleared before that.
        cyc_trace_file = nullptr;
    });
    EXPECT_EQ(text, kTraceSampleText);
    EXPECT_EQ(cyc_trace_hash, kTraceSampleHash);
    // Cycles 0 to 7 make 8. The text has nine lines because the INSN line does not count as a
    // cycle.
    EXPECT_EQ(cyc_trace_cycle, 8u);
}

TEST(BusTrace, HashIsTheSameWithoutATraceFile) {
    cyc_trace_reset();
    cyc_trace_file = nullptr;
    run_trace_sample();
    EXPECT_EQ(cyc_trace_hash, kTraceSampleHash);
    EXPECT_EQ(cyc_trace_cycle, 8u);
}

// The note and the DMA mark are left open on purpose. If either survived the reset, the next line
// would show an access to 1234 or a DMA letter instead of the dash.
TEST(BusTrace, ResetClearsHashCycleAndAPendingNote) {
    cyc_trace_reset();
    run_trace_sample();
    cyc_trace_note_access(0x1234, 0x56, true);
    cyc_trace_mark_dma(true);
    cyc_trace_reset();
    EXPECT_EQ(cyc_trace_hash, 0u);
    EXPECT_EQ(cyc_trace_cycle, 0u);
    std::string text = capture_text([](FILE *f) {
        cyc_trace_file = f;
        cyc_trace_cycle_end(0, 0x12);
        cyc_trace_file = nullptr;
    });
    EXPECT_EQ(text, "0 - 0000 00 db=12\n");
}

TEST(TraceWindow, OnlyTheChosenFrameIsWrittenWhileTheHashCoversAll) {
    FILE *sink = tmpfile();
    ASSERT_NE(sink, nullptr);
    struct Case {
        // A frame is written when both numbers agree and are not negative. A chosen frame of -1
        // means none, even when the current frame is -1 too.
        int64_t trace_frame, frame;
        bool open;
    } cases[] = {{5, 4, false}, {5, 5, true}, {5, 6, false}, {-1, -1, false}, {0, 0, true}};
    for (const Case &c : cases) {
        cyc_trace_select_frame(sink, c.trace_frame, c.frame);
        EXPECT_EQ(cyc_trace_file == sink, c.open) << c.trace_frame << " " << c.frame;
    }
    fclose(sink);

    cyc_trace_reset();
    std::string text = capture_text([](FILE *f) {
        for (int frame = 0; frame < 3; frame++) {
            cyc_trace_select_frame(f, 1, frame);
            cyc_trace_note_access((uint16_t)(0x100 + frame), (uint8_t)frame, false);
            cyc_trace_cycle_end(1, 0);
        }
        cyc_trace_file = nullptr;
    });
    // Only frame 1 is written, with address 0100 + 1. Its line starts with 1, not 0, because
    // cycles are counted while the window is closed.
    EXPECT_EQ(text, "1 R 0101 01 db=00 done\n");
    uint64_t windowed = cyc_trace_hash;
    cyc_trace_reset();
    for (int frame = 0; frame < 3; frame++) {
        cyc_trace_note_access((uint16_t)(0x100 + frame), (uint8_t)frame, false);
        cyc_trace_cycle_end(1, 0);
    }
    EXPECT_EQ(cyc_trace_hash, windowed);
}

TEST(TraceChunk, TwelveBytesLittleEndianRoundTrip) {
    // All twelve bytes differ, so a byte written to the wrong place shows up.
    cyc_trace_hash = 0x0102030405060708ull;
    cyc_trace_cycle = 0xA0B0C0D0u;
    uint8_t chunk[CYC_TRACE_CHUNK_SIZE];
    cyc_trace_chunk_save(chunk);
    // Eight bytes of hash come first, then four of cycle count, each with the lowest byte first.
    const uint8_t expected[12] = {8, 7, 6, 5, 4, 3, 2, 1, 0xD0, 0xC0, 0xB0, 0xA0};
    EXPECT_EQ(memcmp(chunk, expected, 12), 0);
    cyc_trace_reset();
    // One byte short is refused, and the state stays as the reset left it.
    EXPECT_FALSE(cyc_trace_chunk_load(chunk, 11));
    EXPECT_EQ(cyc_trace_hash, 0u);
    ASSERT_TRUE(cyc_trace_chunk_load(chunk, 12));
    EXPECT_EQ(cyc_trace_hash, 0x0102030405060708ull);
    EXPECT_EQ(cyc_trace_cycle, 0xA0B0C0D0u);
}
