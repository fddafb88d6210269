// Header decode, game database, board check and save layout of cartridge
// images. Expected values are worked out from the header rules by hand.
#include "cartridge/ines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/digest.h"
#include "image_builder.h"

namespace {

// Checks cartridge image decoding from raw header bytes up to board acceptance and save placement.
// Most tests are tables: each row states an input and the expected fields, a loop runs the rows
// and reports the failing one by name or key values. Images come from test_image as a spec turned
// into bytes, while the board and battery tests fill a cyc_cart_header directly. The database in
// use is global state shared by the tests, so a test that installs its own rows must hold a
// db_scope until its last parse. Headers are compared whole with memcmp, which relies on the
// decoder zeroing its output.
constexpr uint32_t KB = 1024;

// Restores the built-in table when a test is done with its own rows.
struct db_scope {
    // Installs the given rows, or an empty table when there are none. A null pointer selects the
    // built-in table, so the empty case needs a second call with a valid pointer and count 0;
    // without it, a test that wants no rows would run against the built-in ones.
    explicit db_scope(const std::vector<cyc_cart_db_row> &rows) {
        cyc_cart_db_use(rows.empty() ? nullptr : rows.data(), rows.size());
        if (rows.empty()) cyc_cart_db_use(&unused, 0);
    }
    // Runs at the end of the enclosing block. Callers declare their row vector before the scope,
    // so it is destroyed after the table has been switched back.
    ~db_scope() { cyc_cart_db_use(nullptr, 0); }
    cyc_cart_db_row unused{};
};

// Builds the image and decodes its header alone, with no database and no file size check. A caller
// that leaves ok null loses the result, so tests that read the fields pass it and assert it first.
cyc_cart_header decode(const test_image_spec &s, bool *ok = nullptr) {
    std::vector<uint8_t> f = test_image(s);
    cyc_cart_header h;
    bool r = cyc_cart_parse_ines_header(f.data(), f.size(), &h);
    if (ok) *ok = r;
    return h;
}

}  // namespace

// The decoder needs just the 16 header bytes: length 16 passes with no ROM data counted, 15 does
// not, and a null buffer is refused even with a valid length.
TEST(InesHeader, refuses_short_input_bad_magic_and_small_prg) {
    cyc_cart_header h;
    std::vector<uint8_t> f = test_image({});
    EXPECT_TRUE(cyc_cart_parse_ines_header(f.data(), 16, &h));
    EXPECT_FALSE(cyc_cart_parse_ines_header(f.data(), 15, &h));
    EXPECT_FALSE(cyc_cart_parse_ines_header(nullptr, 16, &h));
    // The fourth magic byte is 0x1A, so 0x1B is off by one bit and isolates the magic check.
    f[3] = 0x1B;
    EXPECT_FALSE(cyc_cart_parse_ines_header(f.data(), f.size(), &h));
    test_image_spec no_prg;
    no_prg.prg16 = 0;
    bool ok = true;
    decode(no_prg, &ok);
    EXPECT_FALSE(ok);
    // NES 2.0 exponent form: 2^2 x 3 = 12 bytes of PRG is under 4 KB.
    test_image_spec tiny;
    // Byte 4 becomes 0x0A: the upper six bits give exponent 2 and the lower two bits give 2, a
    // multiplier of 2 x 2 + 1 = 5. The size is 4 x 5 = 20 bytes, far below the 4 KB minimum.
    tiny.nes2 = true;
    tiny.prg16 = 0x0A;
    std::vector<uint8_t> t = test_image(tiny);
    // The low nibble of byte 9 belongs to PRG, and 15 there switches byte 4 to the exponent form.
    // The high nibble stays 0, so CHR keeps its plain form.
    t[9] = 0x0F;
    EXPECT_FALSE(cyc_cart_parse_ines_header(t.data(), t.size(), &h));
}

// Fills the struct with 0xAB first, so a byte the decoder leaves alone shows up as nonzero. The
// pad bytes matter because other tests compare whole headers with memcmp, where stale padding
// would make equal headers differ.
TEST(InesHeader, decode_zeroes_output_first) {
    cyc_cart_header h;
    memset(&h, 0xAB, sizeof h);
    std::vector<uint8_t> f = test_image({});
    ASSERT_TRUE(cyc_cart_parse_ines_header(f.data(), f.size(), &h));
    for (uint8_t b : h.pad) EXPECT_EQ(b, 0);
    EXPECT_EQ(h.prg_nvram_size, 0u);
}

// Nibbles 0 to 14 are the plain form, (nibble << 8 | lsb) units: nibble 1 with lsb 0 is 256 units.
// Nibble 15 is the exponent form, 2^(lsb >> 2) x ((lsb & 3) x 2 + 1) bytes, where the unit plays
// no part.
TEST(InesHeader, nes2_rom_size_forms_and_limits) {
    struct row {
        uint8_t lsb, nibble;
        uint32_t unit;
        bool ok;
        uint32_t size;
    };
    // Worked limits: 0x4E is exponent 19 with multiplier 5. 0x68 is exponent 26 with multiplier 1,
    // exactly 64 MiB and accepted, while 0x6B has the same exponent with multiplier 7 and is
    // refused. 0x6C is exponent 27.
    const row rows[] = {
        {2, 0, 16384, true, 32 * KB},
        {0x00, 1, 16384, true, 256 * 16384},
        {0x6C, 15, 16384, false, 0},           // exponent form beyond its table
        {0x6B, 15, 16384, false, 0},           // 2^26 x 7 is over 64 MiB
        {0x4E, 15, 16384, true, (1u << 19) * 5},
        {0x68, 15, 8192, true, 1u << 26},      // exactly 64 MiB
        {0xFF, 14, 16384, true, 0xEFFu * 16384},  // the largest plain form
        {0x00, 4, 8192, true, 0x400 * 8192},
    };
    for (const row &r : rows) {
        // A nonzero start value makes a success that forgets to write the size visible. After a
        // refusal the value is not checked.
        uint32_t size = 12345;
        EXPECT_EQ(cyc_cart_nes2_rom_size(r.lsb, r.nibble, r.unit, &size), r.ok)
            << (int)r.lsb << " " << (int)r.nibble;
        if (r.ok) {
            EXPECT_EQ(size, r.size) << (int)r.lsb << " " << (int)r.nibble;
        }
    }
}

// Gives each field a distinctive value so that a swapped nibble or byte is caught. The trainer
// bit, 0x04, is clear in flags6, which is why the data offset stays at 16.
TEST(InesHeader, nes2_fields) {
    test_image_spec s;
    s.nes2 = true;
    // The number is spread over three header bytes: 5 in the upper half of byte 6, 0xA in the
    // upper half of byte 7 and 9 in the lower half of byte 8. The upper half of byte 8 carries the
    // submapper.
    s.mapper = 0x9A5;  // mapper bits 8-11 from byte 8
    s.submapper = 3;
    s.flags6 = 0x0B;   // vertical, battery, four-screen
    s.byte10 = 0x70;   // PRG NVRAM 64 << 7 = 8 KB, no PRG RAM
    s.byte11 = 0x07;   // CHR RAM 8 KB
    s.byte12 = 0x02;
    bool ok = false;
    cyc_cart_header h = decode(s, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(h.nes2, 1);
    EXPECT_EQ(h.mapper, 0x9A5);
    EXPECT_EQ(h.submapper, 3);
    EXPECT_EQ(h.prg_size, 32 * KB);
    EXPECT_EQ(h.chr_size, 8 * KB);
    EXPECT_EQ(h.prg_ram_size, 0u);
    EXPECT_EQ(h.prg_nvram_size, 8 * KB);
    EXPECT_EQ(h.chr_ram_size, 8 * KB);
    EXPECT_EQ(h.chr_nvram_size, 0u);
    EXPECT_EQ(h.timing, 2);
    EXPECT_EQ(h.vertical, 1);
    EXPECT_EQ(h.battery, 1);
    EXPECT_EQ(h.four_screen, 1);
    EXPECT_EQ(h.data_offset, 16u);
}

// The RAM an iNES 1.0 header implies, and the fixed facts of boards it cannot
// describe.
TEST(InesHeader, ines1_ram_defaults_and_board_fix_ups) {
    // Inputs first, then the expected volatile RAM, battery-backed RAM, CHR RAM and four-screen
    // flag. chr8 counts 8 KB units of CHR ROM; 0 means the board has none.
    struct row {
        uint16_t mapper;
        uint8_t flags6, byte8, chr8;
        uint32_t ram, nvram, chr_ram;
        uint8_t four;
    };
    const uint8_t bat = 0x02;
    // The battery flag usually moves the RAM from the volatile column to the NVRAM column, as the
    // two mapper 4 rows show. Byte 8 counts 8 KB units, so 2 on mapper 1 gives 16 KB, and 0 gives
    // the mapper's default. Mappers 153 and 159 get NVRAM without the flag, while mapper 16 gets
    // its 256 bytes only with it. Mappers 119 and 77 have CHR RAM beside their CHR ROM.
    const row rows[] = {
        {1, bat, 0, 1, 0, 32 * KB, 0, 0},
        {1, bat, 2, 1, 0, 16 * KB, 0, 0},
        {1, 0, 0, 1, 32 * KB, 0, 0, 0},
        {155, 0, 0, 1, 32 * KB, 0, 0, 0},
        {5, 0, 0, 1, 64 * KB, 0, 0, 0},
        {4, 0, 0, 1, 8 * KB, 0, 0, 0},
        {4, bat, 0, 1, 0, 8 * KB, 0, 0},
        {0, 0, 0, 1, 0, 0, 0, 0},
        {0, 0, 1, 1, 8 * KB, 0, 0, 0},
        {34, 0, 0, 2, 8 * KB, 0, 0, 0},  // CHR over 8 KB: the NINA board with RAM
        {34, 0, 0, 1, 0, 0, 0, 0},
        {19, bat, 0, 1, 0, 8 * KB, 0, 0},
        {19, 0, 0, 1, 0, 0, 0, 0},
        {16, bat, 1, 1, 0, 256, 0, 0},
        {16, 0, 1, 1, 0, 0, 0, 0},
        {82, bat, 0, 1, 0, 5120, 0, 0},
        {82, 0, 0, 1, 5120, 0, 0, 0},
        {80, 0, 0, 1, 128, 0, 0, 0},
        {207, bat, 0, 1, 0, 128, 0, 0},
        {153, 0, 0, 0, 0, 8192, 8 * KB, 0},
        {157, bat, 0, 0, 0, 128, 8 * KB, 0},
        {157, 0, 0, 0, 0, 0, 8 * KB, 0},
        {159, 0, 0, 1, 0, 128, 0, 0},
        {13, 0, 0, 0, 0, 0, 16 * KB, 0},
        {96, 0, 0, 0, 0, 0, 32 * KB, 0},
        {2, 0, 0, 0, 0, 0, 8 * KB, 0},
        {119, 0, 0, 1, 0, 0, 8 * KB, 0},
        {77, 0, 0, 1, 0, 0, 8 * KB, 1},
        {210, 0, 1, 1, 0, 0, 0, 0},
        {210, bat, 0, 1, 0, 8 * KB, 0, 0},
    };
    for (const row &r : rows) {
        test_image_spec s;
        s.mapper = r.mapper;
        s.flags6 = r.flags6;
        s.byte8 = r.byte8;
        s.chr8 = r.chr8;
        bool ok = false;
        cyc_cart_header h = decode(s, &ok);
        std::string what = "mapper " + std::to_string(r.mapper) + " flags " +
                           std::to_string(r.flags6) + " byte8 " + std::to_string(r.byte8);
        ASSERT_TRUE(ok) << what;
        EXPECT_EQ(h.prg_ram_size, r.ram) << what;
        EXPECT_EQ(h.prg_nvram_size, r.nvram) << what;
        EXPECT_EQ(h.chr_ram_size, r.chr_ram) << what;
        EXPECT_EQ(h.four_screen, r.four) << what;
        EXPECT_EQ(h.nes2, 0) << what;
    }
}

// How a whole image is parsed, repaired and corrected by the database.
TEST(InesImage, parse_repair_and_database_edge_cases) {
    // Says which bytes of the built image a row's CRC covers. PRG_CHR uses the sizes in the
    // header, AFTER_OFFSET runs to the end of the file, and OTHER is a fixed value meant not to
    // match. The first two differ when extra makes the file longer or shorter than its header
    // claims, which is the case the CHR repair handles.
    enum crc_of { PRG_CHR, AFTER_OFFSET, OTHER };
    // A database row in short form. The CRC is named rather than given because the image does not
    // exist until the loop builds it. In the table, the order is CRC, mapper, alternative,
    // submapper, mirroring, has_ram, RAM, NVRAM, four-screen, PRG, CHR.
    struct row_spec {
        crc_of crc;
        uint16_t mapper, alt;
        uint8_t sub, mirror, has_ram;
        uint16_t ram, nvram;
        uint8_t four;
        uint32_t prg, chr;  // 0: the header's sizes
    };
    // The parsed header a row expects. The defaults let a refused image be written as {false},
    // since its other fields are not compared.
    struct expect {
        bool ok = false;
        uint16_t mapper = 0;
        uint8_t sub = 0;
        uint32_t chr = 0, ram = 0, nvram = 0;
        uint8_t battery = 0, four = 0, vertical = 0;
        uint64_t offset = 0;
    };
    struct row {
        const char *name;
        test_image_spec image;
        std::vector<row_spec> db;
        expect want;
    };
    const uint8_t V = 0x01, BAT = 0x02, TRAINER = 0x04, FOUR = 0x08;
    // The CHR repair needs a row whose sizes add up to the data in the file and whose PRG equals
    // the header's. With 32 + 8 KB in the header and 8 KB extra, the file holds 48 KB: a row of 32
    // + 16 fits, 32 + 24 does not. With 16 KB extra, a row of 48 + 8 fills the 56 KB but changes
    // PRG, so it is ignored. In the "first row" case, row 0 has the right CRC but mapper 3 and row
    // 1 the right mapper but another CRC, so row 2 supplies submapper 1.
    const row rows[] = {
        {"iNES mapper 1, byte 8 = 0, battery: 32 KB NVRAM",
         {.mapper = 1, .flags6 = BAT}, {},
         {true, 1, 0, 8 * KB, 0, 32 * KB, 1, 0, 0, 16}},
        {"iNES mapper 1, byte 8 = 2 keeps its 16 KB over a database row",
         {.mapper = 1, .flags6 = BAT, .byte8 = 2},
         {{PRG_CHR, 1, 1, 5, 0, 1, 0, 8192, 0, 0, 0}},
         {true, 1, 5, 8 * KB, 0, 16 * KB, 1, 0, 0, 16}},
        {"a row's RAM replaces the header's and sets the battery",
         {.mapper = 4},
         {{PRG_CHR, 4, 4, 0, 0, 1, 0, 8192, 0, 0, 0}},
         {true, 4, 0, 8 * KB, 0, 8 * KB, 1, 0, 0, 16}},
        {"NES 2.0 mapper 4 is never corrected",
         {.nes2 = true, .mapper = 4},
         {{PRG_CHR, 4, 4, 1, 2, 1, 0, 8192, 1, 0, 0}},
         {true, 4, 0, 8 * KB, 0, 0, 0, 0, 0, 16}},
        {"iNES mapper 78 with four-screen and no row: submapper 3",
         {.mapper = 78, .flags6 = FOUR}, {},
         {true, 78, 3, 8 * KB, 0, 0, 0, 0, 0, 16}},
        {"NES 2.0 mapper 78 with four-screen stays",
         {.nes2 = true, .mapper = 78, .flags6 = FOUR}, {},
         {true, 78, 0, 8 * KB, 0, 0, 0, 1, 0, 16}},
        {"a mapper 78 row ends the correction before the fall-back",
         {.mapper = 78, .flags6 = FOUR},
         {{PRG_CHR, 78, 78, 1, 0, 0, 0, 0, 0, 0, 0}},
         {true, 78, 1, 8 * KB, 0, 0, 0, 0, 0, 16}},
        {"a trainer puts PRG at 528",
         {.mapper = 0, .flags6 = TRAINER}, {},
         {true, 0, 0, 8 * KB, 0, 0, 0, 0, 0, 528}},
        {"a trainer image never gets the CHR repair",
         {.mapper = 2, .flags6 = TRAINER, .extra = 8192},
         {{AFTER_OFFSET, 2, 2, 0, 0, 0, 0, 0, 0, 32 * KB, 16 * KB}},
         {true, 2, 0, 8 * KB, 0, 0, 0, 0, 0, 528}},
        {"a longer file gets its CHR size from the row",
         {.mapper = 2, .extra = 8192},
         {{AFTER_OFFSET, 2, 2, 0, 0, 0, 0, 0, 0, 32 * KB, 16 * KB}},
         {true, 2, 0, 16 * KB, 0, 0, 0, 0, 0, 16}},
        {"the repair needs the row to fill the file exactly",
         {.mapper = 2, .extra = 8192},
         {{AFTER_OFFSET, 2, 2, 0, 0, 0, 0, 0, 0, 32 * KB, 24 * KB}},
         {true, 2, 0, 8 * KB, 0, 0, 0, 0, 0, 16}},
        {"the repair never changes PRG",
         {.mapper = 2, .extra = 16384},
         {{AFTER_OFFSET, 2, 2, 0, 0, 0, 0, 0, 0, 48 * KB, 8 * KB}},
         {true, 2, 0, 8 * KB, 0, 0, 0, 0, 0, 16}},
        {"a longer file without a row keeps the header's sizes",
         {.mapper = 0, .extra = 100}, {},
         {true, 0, 0, 8 * KB, 0, 0, 0, 0, 0, 16}},
        {"a shorter file can lose CHR in the repair",
         {.mapper = 2, .chr8 = 2, .extra = -8192},
         {{AFTER_OFFSET, 2, 2, 0, 0, 0, 0, 0, 0, 32 * KB, 8 * KB}},
         {true, 2, 0, 8 * KB, 0, 0, 0, 0, 0, 16}},
        {"a file one byte short of PRG + CHR is refused",
         {.mapper = 0, .extra = -1}, {}, {false}},
        {"a file one byte short of PRG is refused",
         {.mapper = 2, .chr8 = 0, .extra = -1}, {}, {false}},
        {"a trainer image shorter than its data offset is refused",
         {.prg16 = 1, .chr8 = 0, .flags6 = TRAINER, .extra = -16384 - 100}, {}, {false}},
        {"NES 2.0 mapper 210 submapper 0 is corrected",
         {.nes2 = true, .mapper = 210},
         {{PRG_CHR, 210, 19, 1, 0, 0, 0, 0, 0, 0, 0}},
         {true, 210, 1, 8 * KB, 0, 0, 0, 0, 0, 16}},
        {"an iNES mapper 19 header matches a 210 row by its alternative",
         {.mapper = 19, .flags6 = BAT},
         {{PRG_CHR, 210, 19, 1, 0, 0, 0, 0, 0, 0, 0}},
         {true, 210, 1, 8 * KB, 0, 8 * KB, 1, 0, 0, 16}},
        {"NES 2.0 mapper 185 submapper 4 is not corrected",
         {.nes2 = true, .mapper = 185, .submapper = 4},
         {{PRG_CHR, 185, 185, 5, 0, 0, 0, 0, 0, 0, 0}},
         {true, 185, 4, 8 * KB, 0, 0, 0, 0, 0, 16}},
        {"the first row of the header's mapper wins",
         {.mapper = 2, .flags6 = V},
         {{PRG_CHR, 3, 3, 7, 1, 0, 0, 0, 0, 0, 0},
          {OTHER, 2, 2, 6, 1, 0, 0, 0, 0, 0, 0},
          {PRG_CHR, 2, 2, 1, 1, 0, 0, 0, 1, 0, 0},
          {PRG_CHR, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0}},
         {true, 2, 1, 8 * KB, 0, 0, 0, 1, 0, 16}},
        {"row mirroring 0 keeps the header's",
         {.mapper = 2, .flags6 = V},
         {{PRG_CHR, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0}},
         {true, 2, 1, 8 * KB, 0, 0, 0, 0, 1, 16}},
        {"row mirroring 2 sets vertical",
         {.mapper = 2},
         {{PRG_CHR, 2, 2, 0, 2, 0, 0, 0, 0, 0, 0}},
         {true, 2, 0, 8 * KB, 0, 0, 0, 0, 1, 16}},
        {"NES 2.0 mapper 552 without RAM gets 5120 bytes",
         {.nes2 = true, .mapper = 552}, {},
         {true, 552, 0, 8 * KB, 5120, 0, 0, 0, 0, 16}},
        {"NES 2.0 mapper 80 without RAM gets 128 bytes",
         {.nes2 = true, .mapper = 80}, {},
         {true, 80, 0, 8 * KB, 128, 0, 0, 0, 0, 16}},
        {"NES 2.0 mapper 82 with RAM keeps it",
         {.nes2 = true, .mapper = 82, .byte10 = 0x07}, {},
         {true, 82, 0, 8 * KB, 8 * KB, 0, 0, 0, 0, 16}},
        {"iNES mapper 210 with battery and no row: submapper 1",
         {.mapper = 210, .flags6 = BAT}, {},
         {true, 210, 1, 8 * KB, 0, 8 * KB, 1, 0, 0, 16}},
        {"iNES mapper 210 without battery and no row: submapper 2",
         {.mapper = 210}, {},
         {true, 210, 2, 8 * KB, 0, 0, 0, 0, 0, 16}},
    };

    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> f = test_image(r.image);
        cyc_cart_header raw;
        // The rows below take their offset and sizes from this uncorrected header, so it must
        // decode. An image that is to be refused may fail here already; those cases have no
        // database rows, so raw is not read for them.
        ASSERT_TRUE(cyc_cart_parse_ines_header(f.data(), f.size(), &raw) || !r.want.ok);
        std::vector<cyc_cart_db_row> db;
        for (const row_spec &s : r.db) {
            cyc_cart_db_row d{};
            size_t off = raw.data_offset;
            // The CRC comes from the finished file, so the rows follow the image builder's
            // contents. PRG_CHR reads as many bytes as the header claims and must be used with
            // images that are not cut short; AFTER_OFFSET stays within the file by construction.
            if (s.crc == PRG_CHR) d.crc = crc32_buffer(f.data() + off, raw.prg_size + raw.chr_size);
            else if (s.crc == AFTER_OFFSET) d.crc = crc32_buffer(f.data() + off, f.size() - off);
            else d.crc = 0xDEADBEEF;
            d.mapper = s.mapper;
            d.alt_mapper = s.alt;
            d.submapper = s.sub;
            d.mirroring = s.mirror;
            d.has_ram = s.has_ram;
            d.prg_ram = s.ram;
            d.prg_nvram = s.nvram;
            d.four_screen = s.four;
            // Zero in the short form means the header's own size, so that a row meant to test
            // mapper, RAM or mirroring does not also bring in a size change.
            d.prg_size = s.prg ? s.prg : raw.prg_size;
            d.chr_size = s.chr ? s.chr : raw.chr_size;
            db.push_back(d);
        }
        // Declared after db and inside the loop body, so the built-in table is back before db is
        // destroyed and before the next case starts.
        db_scope scope(db);
        cyc_cart_header h;
        bool ok = cyc_cart_parse_image(f.data(), f.size(), &h);
        ASSERT_EQ(ok, r.want.ok);
        if (!ok) continue;
        EXPECT_EQ(h.mapper, r.want.mapper);
        EXPECT_EQ(h.submapper, r.want.sub);
        // The expected PRG size comes from the image spec, not from the row: no correction in this
        // table may change it, including the case whose database row claims 48 KB.
        EXPECT_EQ(h.prg_size, r.image.prg16 * 16 * KB);
        EXPECT_EQ(h.chr_size, r.want.chr);
        EXPECT_EQ(h.prg_ram_size, r.want.ram);
        EXPECT_EQ(h.prg_nvram_size, r.want.nvram);
        EXPECT_EQ(h.battery, r.want.battery);
        EXPECT_EQ(h.four_screen, r.want.four);
        EXPECT_EQ(h.vertical, r.want.vertical);
        EXPECT_EQ(h.data_offset, r.want.offset);

        // The start-up's repair and the probe reach the same description.
        cyc_cart_header probe;
        // Runs while the case's rows are still installed, so both paths see the same table.
        // Comparing the whole struct also catches a difference in a field not listed above.
        ASSERT_TRUE(cyc_cart_probe_parse(f.data(), f.size(), &probe));
        EXPECT_EQ(memcmp(&probe, &h, sizeof h), 0);
    }
}

// Gives three copies of one decoded header to the three correction entry points and expects
// identical results. If one of them gained a rule the others lack, an image would be described
// differently depending on who asks.
TEST(InesImage, repair_header_matches_the_loader_correction) {
    test_image_spec s;
    s.mapper = 2;
    std::vector<uint8_t> f = test_image(s);
    cyc_cart_db_row row{};
    row.crc = crc32_buffer(f.data() + 16, 32 * KB + 8 * KB);
    row.mapper = 2;
    // Zero is a real mapper number here, not a mark for "no alternative". The second half of the
    // test depends on it: a mapper 0 header matches this row through it.
    row.alt_mapper = 0;
    row.submapper = 2;
    row.mirroring = 2;
    std::vector<cyc_cart_db_row> db{row};
    db_scope scope(db);
    cyc_cart_header a, b, c;
    ASSERT_TRUE(cyc_cart_parse_ines_header(f.data(), f.size(), &a));
    // Copied before any correction, because each call changes its header in place.
    b = c = a;
    cyc_cart_apply_game_db(&a, f.data() + 16, 40 * KB);
    cyc_cart_repair_header(&b, f.data() + 16, 40 * KB);
    cyc_cart_probe_apply_db(&c, f.data() + 16, 40 * KB);
    EXPECT_EQ(a.submapper, 2);
    EXPECT_EQ(a.vertical, 1);
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(memcmp(&a, &c, sizeof a), 0);

    // A header of mapper 0 matches a row whose alternative is 0.
    test_image_spec nrom;
    std::vector<uint8_t> g = test_image(nrom);
    cyc_cart_header d;
    // The image has the same default ROM as the first one, so the row's CRC still matches, and the
    // row is still installed through scope. The match rewrites mapper 0 to the row's mapper 2.
    ASSERT_TRUE(cyc_cart_parse_image(g.data(), g.size(), &d));
    EXPECT_EQ(d.mapper, 2);
}

TEST(InesImage, built_in_table_is_a_miss_without_data) {
    // Selects the built-in table explicitly, so the result does not depend on which test ran
    // before. There is nothing to restore afterwards, so no db_scope is needed.
    cyc_cart_db_use(nullptr, 0);
    test_image_spec s;
    s.mapper = 210;
    std::vector<uint8_t> f = test_image(s);
    cyc_cart_header h;
    ASSERT_TRUE(cyc_cart_parse_image(f.data(), f.size(), &h));
    EXPECT_EQ(h.mapper, 210);
    EXPECT_EQ(h.submapper, 2);  // the fall-back rule alone
}

// 0xCBF43926 is the standard CRC-32 check value for these nine digits. Passing a previous result
// as the first argument continues the sum, so 4 + 5 bytes give the same value as 9 at once, and a
// length of zero returns the value passed in. The length 9 leaves out the string's terminator.
TEST(InesCrc, running_value_chains) {
    const uint8_t text[] = "123456789";
    EXPECT_EQ(crc32_update(0, text, 9), 0xCBF43926u);
    EXPECT_EQ(crc32_update(crc32_update(0, text, 4), text + 4, 5), 0xCBF43926u);
    EXPECT_EQ(crc32_update(0, text, 0), 0u);
}

TEST(BoardCheck, supported_configurations) {
    struct row {
        const char *name;
        cyc_cart_header h;
        bool ok;
    };
    // Builds a header with everything else zero: iNES 1.0, no battery, no four-screen, console
    // type 0. A row with NVRAM therefore still has its battery flag clear unless it is set through
    // with.
    auto H = [](uint16_t mapper, uint8_t sub, uint32_t prg, uint32_t chr, uint32_t chr_ram = 0,
                uint32_t ram = 0, uint32_t nvram = 0) {
        cyc_cart_header h{};
        h.mapper = mapper;
        h.submapper = sub;
        h.prg_size = prg;
        h.chr_size = chr;
        h.chr_ram_size = chr_ram;
        h.prg_ram_size = ram;
        h.prg_nvram_size = nvram;
        h.data_offset = 16;
        return h;
    };
    // Takes the header by value and returns the changed copy, so a flag that H has no parameter
    // for can be set inside the table's initialiser.
    auto with = [](cyc_cart_header h, auto change) {
        change(h);
        return h;
    };
    // Rows mostly come in pairs that differ in one property, so a failure points at one rule. The
    // RAM limit applies to the sum: 128 KB plus 64 bytes of NVRAM is refused. MMC5 takes 8 + 32 KB
    // or 64 KB, but not 16 + 8 or 48. MMC1 with 32 KB RAM and 16 KB CHR passes as iNES but not as
    // NES 2.0; the iNES decoder assigns that 32 KB itself when the header gives no size, so
    // refusing it would reject such images.
    const row rows[] = {
        {"NROM", H(0, 0, 32 * KB, 8 * KB), true},
        {"mapper 0 submapper 1", H(0, 1, 32 * KB, 8 * KB), false},
        {"mapper 1 submapper 6", H(1, 6, 32 * KB, 8 * KB), false},
        {"mapper 1 submapper 5 with 32 KB PRG", H(1, 5, 32 * KB, 8 * KB), true},
        {"mapper 1 submapper 5 with 64 KB PRG", H(1, 5, 64 * KB, 8 * KB), false},
        {"SXROM-like submapper 1", H(1, 1, 512 * KB, 0, 8 * KB, 8 * KB), true},
        {"submapper 1 with 16 KB RAM", H(1, 1, 512 * KB, 0, 8 * KB, 16 * KB), false},
        {"submapper 2", H(1, 2, 256 * KB, 0, 8 * KB, 0, 16 * KB), true},
        {"submapper 4", H(1, 4, 256 * KB, 0, 8 * KB, 0, 32 * KB), true},
        {"MMC1 over 256 KB PRG with CHR over 8 KB", H(1, 0, 512 * KB, 16 * KB), false},
        {"MMC1 with 48 KB of RAM", H(1, 0, 128 * KB, 8 * KB, 0, 16 * KB, 32 * KB), false},
        {"iNES MMC1 with 32 KB RAM and 16 KB CHR", H(1, 0, 128 * KB, 16 * KB, 0, 32 * KB), true},
        {"NES 2.0 MMC1 with 32 KB RAM and 16 KB CHR",
         with(H(1, 0, 128 * KB, 16 * KB, 0, 32 * KB), [](auto &h) { h.nes2 = 1; }), false},
        {"NES 2.0 MMC1 with 16 KB RAM and 64 KB CHR",
         with(H(1, 0, 128 * KB, 64 * KB, 0, 16 * KB), [](auto &h) { h.nes2 = 1; }), true},
        {"MMC1 four-screen", with(H(1, 0, 32 * KB, 8 * KB), [](auto &h) { h.four_screen = 1; }), false},
        {"console type 1", with(H(0, 0, 32 * KB, 8 * KB), [](auto &h) { h.console_type = 1; }), false},
        {"NES 2.0 Dendy timing",
         with(H(0, 0, 32 * KB, 8 * KB), [](auto &h) { h.nes2 = 1, h.timing = 3; }), false},
        {"iNES timing field ignored",
         with(H(0, 0, 32 * KB, 8 * KB), [](auto &h) { h.timing = 3; }), true},
        {"PRG RAM over 128 KB", H(0, 0, 32 * KB, 8 * KB, 0, 128 * KB, 64), false},
        {"CHR RAM over 1 MB", H(0, 0, 32 * KB, 0, 1024 * KB + 64), false},
        {"CHR ROM beside CHR RAM", H(0, 0, 32 * KB, 8 * KB, 8 * KB), false},
        {"no CHR at all", H(0, 0, 32 * KB, 0), false},
        {"CHR NVRAM alone",
         with(H(0, 0, 32 * KB, 0), [](auto &h) { h.chr_nvram_size = 8 * KB; }), true},
        {"TQROM", H(119, 0, 128 * KB, 64 * KB, 8 * KB), true},
        {"mapper 119 with 128 KB CHR", H(119, 0, 128 * KB, 128 * KB, 8 * KB), false},
        {"mapper 119 without CHR RAM", H(119, 0, 128 * KB, 64 * KB), false},
        {"mapper 77", with(H(77, 0, 128 * KB, 32 * KB, 8 * KB), [](auto &h) { h.four_screen = 1; }), true},
        {"mapper 77 without four-screen", H(77, 0, 128 * KB, 32 * KB, 8 * KB), false},
        {"MMC5 8 + 32 KB", H(5, 0, 512 * KB, 512 * KB, 0, 8 * KB, 32 * KB), true},
        {"MMC5 16 + 8 KB", H(5, 0, 512 * KB, 512 * KB, 0, 16 * KB, 8 * KB), false},
        {"MMC5 64 KB", H(5, 0, 512 * KB, 512 * KB, 0, 64 * KB), true},
        {"MMC5 48 KB", H(5, 0, 512 * KB, 512 * KB, 0, 48 * KB), false},
        {"MMC5 2 MB PRG", H(5, 0, 2048 * KB, 512 * KB), false},
        {"Bandai 16 submapper 5 with 256 bytes", H(16, 5, 256 * KB, 256 * KB, 0, 0, 256), true},
        {"Bandai 16 submapper 4 with 256 bytes", H(16, 4, 256 * KB, 256 * KB, 0, 0, 256), false},
        {"Bandai 16 with PRG RAM", H(16, 0, 256 * KB, 256 * KB, 0, 8 * KB), false},
        {"mapper 20", H(20, 0, 8 * KB, 0, 8 * KB, 32 * KB), true},
        {"mapper 20 with battery",
         with(H(20, 0, 8 * KB, 0, 8 * KB, 32 * KB), [](auto &h) { h.battery = 1; }), false},
        {"mapper 20 as NES 2.0",
         with(H(20, 0, 8 * KB, 0, 8 * KB, 32 * KB), [](auto &h) { h.nes2 = 1; }), false},
        {"UxROM submapper 2", H(2, 2, 128 * KB, 0, 8 * KB), true},
        {"UxROM submapper 3", H(2, 3, 128 * KB, 0, 8 * KB), false},
        {"VRC4 submapper 3", H(23, 3, 128 * KB, 128 * KB), true},
        {"VRC4 submapper 4", H(23, 4, 128 * KB, 128 * KB), false},
        {"Namco 163 submapper 1 with RAM", H(19, 1, 128 * KB, 128 * KB, 0, 0, 8 * KB), false},
        {"Namco 163 submapper 1 without RAM", H(19, 1, 128 * KB, 128 * KB), true},
        {"Namco 163 without CHR ROM", H(19, 0, 128 * KB, 0, 8 * KB), false},
        {"mapper 40", H(40, 0, 64 * KB, 8 * KB), true},
        {"mapper 40 with 128 KB", H(40, 0, 128 * KB, 8 * KB), false},
        {"mapper 78 submapper 2", H(78, 2, 128 * KB, 128 * KB), false},
        {"mapper 78 submapper 3", H(78, 3, 128 * KB, 128 * KB), true},
        {"mapper 96", H(96, 0, 128 * KB, 0, 32 * KB), true},
        {"mapper 96 with 8 KB CHR RAM", H(96, 0, 128 * KB, 0, 8 * KB), false},
        {"mapper 153", H(153, 0, 512 * KB, 0, 8 * KB, 0, 8 * KB), true},
        {"Datach", H(157, 0, 256 * KB, 0, 8 * KB, 0, 128), true},
        {"Datach with 256 bytes", H(157, 0, 256 * KB, 0, 8 * KB, 0, 256), false},
        {"mapper 159", H(159, 0, 256 * KB, 128 * KB, 0, 0, 128), true},
        {"mapper 185 submapper 4", H(185, 4, 32 * KB, 8 * KB), true},
        {"mapper 185 submapper 3", H(185, 3, 32 * KB, 8 * KB), false},
        {"mapper 185 with 16 KB CHR", H(185, 0, 32 * KB, 16 * KB), false},
        {"mapper 210 submapper 1 with 8 KB", H(210, 1, 128 * KB, 128 * KB, 0, 0, 8 * KB), true},
        {"mapper 210 submapper 2 with 8 KB", H(210, 2, 128 * KB, 128 * KB, 0, 8 * KB), false},
        {"mapper 210 submapper 0", H(210, 0, 128 * KB, 128 * KB), false},
        {"mapper 232 submapper 1", H(232, 1, 128 * KB, 0, 8 * KB), true},
        {"mapper 80 with 16 KB RAM", H(80, 0, 128 * KB, 128 * KB, 0, 16 * KB), false},
    };
    for (const row &r : rows) EXPECT_EQ(cyc_cart_validate_board(&r.h), r.ok) << r.name;
}

// A save is described as three spans: work RAM, CHR RAM, then the chip's internal RAM. EEPROM
// boards put their one span first and leave the others empty. Region 1 selects a second save,
// which in this table exists just for the Datach base unit.
TEST(BatteryLayout, where_each_board_keeps_its_save) {
    struct place {
        uint8_t store;
        uint32_t offset, size;
    };
    struct row {
        const char *name;
        uint16_t mapper;
        uint8_t sub, battery;
        uint32_t ram, nvram, chr_ram, chr_nvram;
        int region;
        place want[3];
    };
    const place none = {CYC_STORE_NONE, 0, 0};
    // NVRAM lies behind the volatile part of the same store, so 8 KB of each puts the save at
    // offset 8 KB. The offset follows the volatile size even when nothing is saved: MMC5 without
    // battery expects offset 32 KB with size 0. Namco 163 submapper 1 keeps its 128 bytes with the
    // battery flag clear.
    const row rows[] = {
        {"MMC1 8 KB NVRAM", 1, 0, 1, 0, 8 * KB, 0, 0, 0,
         {{CYC_STORE_WRAM, 0, 8 * KB}, {CYC_STORE_CHR, 0, 0}, none}},
        {"NVRAM after the volatile RAM", 1, 0, 1, 8 * KB, 8 * KB, 0, 0, 0,
         {{CYC_STORE_WRAM, 8 * KB, 8 * KB}, {CYC_STORE_CHR, 0, 0}, none}},
        {"CHR NVRAM after CHR RAM", 0, 0, 1, 0, 0, 8 * KB, 8 * KB, 0,
         {{CYC_STORE_WRAM, 0, 0}, {CYC_STORE_CHR, 8 * KB, 8 * KB}, none}},
        {"MMC5 with battery keeps ExRAM", 5, 0, 1, 0, 32 * KB, 0, 0, 0,
         {{CYC_STORE_WRAM, 0, 32 * KB}, {CYC_STORE_CHR, 0, 0}, {CYC_STORE_EXRAM, 0, 1024}}},
        {"MMC5 without battery", 5, 0, 0, 32 * KB, 0, 0, 0, 0,
         {{CYC_STORE_WRAM, 32 * KB, 0}, {CYC_STORE_CHR, 0, 0}, none}},
        {"Namco 163 submapper 1", 19, 1, 0, 0, 0, 0, 0, 0,
         {{CYC_STORE_WRAM, 0, 0}, {CYC_STORE_CHR, 0, 0}, {CYC_STORE_EXRAM, 0, 128}}},
        {"Namco 163 with battery", 19, 0, 1, 0, 8 * KB, 0, 0, 0,
         {{CYC_STORE_WRAM, 0, 8 * KB}, {CYC_STORE_CHR, 0, 0}, {CYC_STORE_EXRAM, 0, 128}}},
        {"Bandai 16", 16, 0, 1, 0, 256, 0, 0, 0, {{CYC_STORE_EEPROM, 0, 256}, none, none}},
        {"Bandai 159", 159, 0, 0, 0, 128, 0, 0, 0, {{CYC_STORE_EEPROM, 0, 128}, none, none}},
        {"Datach cartridge save", 157, 0, 1, 0, 128, 0, 0, 0,
         {{CYC_STORE_EEPROM2, 0, 128}, none, none}},
        {"Datach base unit", 157, 0, 1, 0, 128, 0, 0, 1, {{CYC_STORE_EEPROM, 0, 256}, none, none}},
        {"region 1 of other boards", 1, 0, 1, 0, 8 * KB, 0, 0, 1, {none, none, none}},
    };
    for (const row &r : rows) {
        cyc_cart_header h{};
        h.mapper = r.mapper;
        h.submapper = r.sub;
        h.battery = r.battery;
        h.prg_ram_size = r.ram;
        h.prg_nvram_size = r.nvram;
        h.chr_ram_size = r.chr_ram;
        h.chr_nvram_size = r.chr_nvram;
        // Left uninitialised on purpose of the check below: the layout call has to fill all three
        // spans, including the empty ones.
        cyc_cart_battery_place got[3];
        cyc_cart_battery_layout(&h, r.region, got);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(got[i].store, r.want[i].store) << r.name << " span " << i;
            EXPECT_EQ(got[i].offset, r.want[i].offset) << r.name << " span " << i;
            EXPECT_EQ(got[i].size, r.want[i].size) << r.name << " span " << i;
        }
    }
}

// The second argument picks the chip. For mapper 157, chip 0 is 256 bytes whatever the header's
// NVRAM size, and chip 1 takes the 128 from the header. These agree with the layout test, where
// EEPROM is 256 bytes and EEPROM2 is 128.
TEST(BatteryLayout, eeprom_capacities_follow_the_header) {
    cyc_cart_header h{};
    h.mapper = 157;
    h.prg_nvram_size = 128;
    EXPECT_EQ(cyc_cart_eeprom_capacity(&h, 0), 256);
    EXPECT_EQ(cyc_cart_eeprom_capacity(&h, 1), 128);
    h.mapper = 16;
    h.prg_nvram_size = 256;
    EXPECT_EQ(cyc_cart_eeprom_capacity(&h, 0), 256);
    EXPECT_EQ(cyc_cart_eeprom_capacity(&h, 1), 0);
    h.mapper = 159;
    h.prg_nvram_size = 128;
    EXPECT_EQ(cyc_cart_eeprom_capacity(&h, 0), 128);
    // prg_nvram_size is still 128 from the step before, so the 0 shows that the mapper decides
    // whether there is an EEPROM at all.
    h.mapper = 1;
    EXPECT_EQ(cyc_cart_eeprom_capacity(&h, 0), 0);
    // The chip holds 256 bytes whatever an unchecked header claims.
    h.mapper = 16;
    // 8192 would be a valid NVRAM size on other boards. Here the result is capped at 256, so code
    // that sizes its access by the capacity stays within the chip.
    h.prg_nvram_size = 8192;
    EXPECT_EQ(cyc_cart_eeprom_capacity(&h, 0), 256);
}
