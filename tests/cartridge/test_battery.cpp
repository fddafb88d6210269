// Battery saves, the atomic replace they go through, the saves folder, and
// the cartridge identity check.
#include "cartridge/battery.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cartridge/cart.h"
#include "cartridge/identity.h"
#include "platform/plat.h"

#include "support/scratch.h"

namespace {

// Creates or truncates the file and writes the text as it is. A failed ASSERT leaves only this
// helper, not the test that called it.
void put(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// Has to spell the name just as the save code does, since the tests plant files under it: for
// process 1234 and number 0, game.sav becomes game.sav.tmp-1234-0.
std::string temp_name(const std::string &target, unsigned n) {
    return target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(n);
}

// A region of two spans (4 + 3 bytes) and an empty third.
struct region {
    uint8_t a[4] = {1, 2, 3, 4};
    uint8_t b[3] = {5, 6, 7};
    // The spans point into this object, so it must outlive them, and a copy of the region needs
    // spans of its own. The sizes add up to the 7 bytes that the load tests expect.
    cyc_cart_battery_span spans() { return {{a, b, nullptr}, {4, 3, 0}}; }
    std::string bytes() const { return std::string((const char *)a, 4) + std::string((const char *)b, 3); }
};

}  // namespace

TEST(AtomicSave, replaces_the_target_and_leaves_no_temporary) {
    temp_dir d;
    std::string f = d / "game.sav";
    ASSERT_TRUE(cyc_cart_write_atomic(f.c_str(), (const uint8_t *)"first", 5));
    ASSERT_TRUE(cyc_cart_write_atomic(f.c_str(), (const uint8_t *)"second", 6));
    EXPECT_EQ(slurp(f), "second");
    // Number 0 is the first name tried, so a temporary left by either save would show here.
    EXPECT_FALSE(plat_file_exists(temp_name(f, 0).c_str()));
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode; what remains must be read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicSave, a_stale_temporary_moves_on_to_the_next_number) {
    temp_dir d;
    std::string f = d / "game.sav";
    put(temp_name(f, 0), "stale");
    ASSERT_TRUE(cyc_cart_write_atomic(f.c_str(), (const uint8_t *)"new", 3));
    EXPECT_EQ(slurp(f), "new");
    // The stale file is neither reused nor removed, as it could belong to a save still under way;
    // the new data went through number 1, which the replace then used up.
    EXPECT_EQ(slurp(temp_name(f, 0)), "stale");
    EXPECT_FALSE(plat_file_exists(temp_name(f, 1).c_str()));
}

TEST(AtomicSave, a_hundred_stale_temporaries_fail_and_keep_the_target) {
    temp_dir d;
    std::string f = d / "game.sav";
    put(f, "old");
    // Takes numbers 0 to 99, the whole range a save may try, so the next save has to give up
    // before it touches the target.
    for (unsigned n = 0; n < 100; n++) put(temp_name(f, n), "stale");
    EXPECT_FALSE(cyc_cart_write_atomic(f.c_str(), (const uint8_t *)"new", 3));
    EXPECT_EQ(slurp(f), "old");
    EXPECT_FALSE(plat_file_exists(temp_name(f, 100).c_str()));
    // With one number free again the save goes through.
    ASSERT_EQ(unlink(temp_name(f, 99).c_str()), 0);
    // Number 99 was the one freed, which shows that the last number of the range is really tried.
    EXPECT_TRUE(cyc_cart_write_atomic(f.c_str(), (const uint8_t *)"new", 3));
    EXPECT_EQ(slurp(f), "new");
}

TEST(BatterySave, load_takes_exactly_the_region_size) {
    temp_dir d;
    struct row {
        const char *name;
        const char *content;  // null: no file
        bool ok;
        const char *message;  // part of stderr, or "" for none
        bool loaded;
    };
    const row rows[] = {
        {"exact size", "ABCDEFG", true, "", true},
        {"missing file gives fresh storage", nullptr, true, "", false},
        {"one byte too long", "ABCDEFGH", false, "expected exactly 7 bytes", false},
        {"one byte short", "ABCDEF", false, "expected exactly 7 bytes", false},
        {"empty file", "", false, "expected exactly 7 bytes", false},
    };
    for (const row &r : rows) {
        std::string f = d / "load.sav";
        // Clears the file of the row before; without this the row with no content would find it
        // and not test a missing file.
        unlink(f.c_str());
        if (r.content) put(f, r.content);
        // A new region for each row starts again at bytes 1 to 7, so bytes loaded by an earlier
        // row cannot carry over.
        region reg;
        cyc_cart_battery_span spans = reg.spans();
        testing::internal::CaptureStderr();
        bool ok = cyc_cart_battery_load_spans(f.c_str(), 0, &spans);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, r.ok) << r.name;
        if (*r.message) {
            EXPECT_NE(err.find(std::string("invalid save ") + f + ": " + r.message), std::string::npos)
                << r.name << ": " << err;
        } else {
            EXPECT_EQ(err, "") << r.name;
        }
        // Only the exact size changes the storage. A missing file succeeds yet leaves the bytes 1
        // to 7 in place, and a refused file must not leave a partial load behind.
        EXPECT_EQ(reg.bytes(), r.loaded ? std::string("ABCDEFG") : std::string("\1\2\3\4\5\6\7"))
            << r.name;
    }
}

TEST(BatterySave, load_refusals_and_no_path) {
    temp_dir d;
    region reg;
    cyc_cart_battery_span spans = reg.spans();
    // No path means there is nothing to load, which counts as success.
    EXPECT_TRUE(cyc_cart_battery_load_spans(nullptr, 0, &spans));

    cyc_cart_battery_span empty = {};
    testing::internal::CaptureStderr();
    // The region number passed in is used for the message, here 1.
    EXPECT_FALSE(cyc_cart_battery_load_spans((d / "none.sav").c_str(), 1, &empty));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "save region 1 has no nonvolatile storage\n");

    testing::internal::CaptureStderr();
    // A folder stands at the save's name. The system's reason after the colon is not compared,
    // only the part before it.
    EXPECT_FALSE(cyc_cart_battery_load_spans(d.path.c_str(), 0, &spans));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot read save " + d.path + ": "), std::string::npos) << err;

    // An endless file is read only as far as the check needs.
    if (access("/dev/zero", R_OK) == 0) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(cyc_cart_battery_load_spans("/dev/zero", 0, &spans));
        // Ends the capture and drops the text; what matters here is that the load returns at all,
        // and with a refusal.
        testing::internal::GetCapturedStderr();
    }
    // One check for all the calls above: none of them may have changed the storage.
    EXPECT_EQ(reg.bytes(), std::string("\1\2\3\4\5\6\7"));
}

TEST(BatterySave, store_writes_the_spans_in_order) {
    temp_dir d;
    std::string f = d / "store.sav";
    region reg;
    cyc_cart_battery_span spans = reg.spans();
    ASSERT_TRUE(cyc_cart_battery_store_spans(f.c_str(), &spans));
    EXPECT_EQ(slurp(f), std::string("\1\2\3\4\5\6\7"));
    // As with loading, a null path is a success that writes nothing.
    EXPECT_TRUE(cyc_cart_battery_store_spans(nullptr, &spans));

    // A region without storage fails without a word.
    cyc_cart_battery_span empty = {};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cyc_cart_battery_store_spans((d / "empty.sav").c_str(), &empty));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(plat_file_exists((d / "empty.sav").c_str()));

    // A failed store keeps the previous file, and says why in the system's
    // words: every temporary's name taken, a folder at the save's name, a
    // saves folder that is gone.
    for (unsigned n = 0; n < 100; n++) put(temp_name(f, n), "");
    // Makes the region differ from the file on disk, so a store that went through by mistake would
    // show in the last check as a first byte of 9 instead of 1.
    reg.a[0] = 9;
    make_dirs(d / "folder.sav");
    // The folder "gone" is never made, so creating temporary number 0 fails with ENOENT. That ends
    // the attempt at once, unlike EEXIST, which moves on to the next number.
    const std::string gone = d / "gone/none.sav";
    // The operator / binds tighter than +, so d / "folder.sav" is joined into a path before the
    // message is put together around it.
    const struct {
        std::string path, reason;
    } rows[] = {
        {f, "cannot create a temporary for " + f + ": " + strerror(EEXIST)},
        {d / "folder.sav", "cannot replace " + d / "folder.sav" + ": " + strerror(EISDIR)},
        {gone, "cannot create " + temp_name(gone, 0) + ": " + strerror(ENOENT)},
    };
    for (const auto &r : rows) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(cyc_cart_battery_store_spans(r.path.c_str(), &spans));
        // The whole text is compared, so the outer message and the reason in its brackets must
        // both stay word for word.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "cannot write save " + r.path + " (" + r.reason + "); previous file retained\n");
    }
    EXPECT_EQ(slurp(f), std::string("\1\2\3\4\5\6\7"));
}

TEST(BatterySave, round_trip_through_a_file) {
    temp_dir d;
    std::string f = d / "trip.sav";
    region out;
    // A byte above 127 and a zero at the very end would expose a store or load that treats the
    // data as text.
    out.a[2] = 0xEE;
    out.b[2] = 0x00;
    cyc_cart_battery_span spans = out.spans();
    ASSERT_TRUE(cyc_cart_battery_store_spans(f.c_str(), &spans));
    region in;
    // Cleared first, so that the default bytes of a new region cannot pass for loaded ones.
    memset(in.a, 0, 4);
    memset(in.b, 0, 3);
    cyc_cart_battery_span in_spans = in.spans();
    ASSERT_TRUE(cyc_cart_battery_load_spans(f.c_str(), 0, &in_spans));
    EXPECT_EQ(in.bytes(), out.bytes());
}

TEST(BatterySave, span_copies_check_size_and_buffer) {
    region reg;
    cyc_cart_battery_span spans = reg.spans();
    EXPECT_EQ(cyc_cart_battery_span_size(&spans), 7u);
    // One byte larger than the region, so the request for 8 bytes below names a size the buffer
    // really has and can be refused for the mismatch alone.
    uint8_t buf[8] = {};
    EXPECT_FALSE(cyc_cart_battery_span_read(&spans, buf, 6));
    EXPECT_FALSE(cyc_cart_battery_span_read(&spans, buf, 8));
    EXPECT_FALSE(cyc_cart_battery_span_read(&spans, nullptr, 7));
    ASSERT_TRUE(cyc_cart_battery_span_read(&spans, buf, 7));
    EXPECT_EQ(memcmp(buf, "\1\2\3\4\5\6\7", 7), 0);
    cyc_cart_battery_span empty = {};
    // A null buffer is accepted only together with a size of 0; with 7 bytes to copy it is
    // refused.
    EXPECT_TRUE(cyc_cart_battery_span_write(&empty, nullptr, 0));
    EXPECT_FALSE(cyc_cart_battery_span_write(&spans, nullptr, 7));
}

TEST(BatterySave, regions_resolve_in_the_cartridge_record) {
    // The test fills the global cartridge record by hand instead of loading an image, so it
    // unloads first and clears the record at its end.
    cyc_cart_unload();
    static uint8_t chr[16384];
    cyc_cart_header &h = cyc_cart.header;
    h.mapper = 1;
    h.battery = 1;
    h.prg_ram_size = 8192;
    h.prg_nvram_size = 8192;
    h.chr_ram_size = 8192;
    h.chr_nvram_size = 8192;
    cyc_cart_medium.chr = chr;
    cyc_cart.chr_is_ram = 1;
    // 8192 bytes of volatile CHR RAM and 8192 nonvolatile ones share this one block of 16384.
    cyc_cart.chr_ram_size = 16384;

    cyc_cart_battery_span s = cyc_cart_battery_regions(0);
    // The nonvolatile part follows the volatile one, so with 8192 bytes of plain RAM the save
    // starts at offset 8192. CHR RAM below is split the same way.
    EXPECT_EQ(s.data[0], cyc_cart.wram + 8192);
    EXPECT_EQ(s.size[0], 8192u);
    EXPECT_EQ(s.data[1], chr + 8192);
    EXPECT_EQ(s.size[1], 8192u);
    EXPECT_EQ(s.data[2], nullptr);
    // This cartridge has nothing to save in region 1, which shows as a total size of 0 rather than
    // as an error.
    cyc_cart_battery_span datach = cyc_cart_battery_regions(1);
    EXPECT_EQ(cyc_cart_battery_span_size(&datach), 0u);

    // The save travels through a file into exactly those bytes.
    temp_dir d;
    std::string f = d / "cart.sav";
    // The first byte of the PRG span and, with 16383, the last byte of the CHR span: the two outer
    // ends of the save.
    cyc_cart.wram[8192] = 0x5A;
    chr[16383] = 0xA5;
    ASSERT_TRUE(cyc_cart_battery_store(f.c_str(), 0));
    cyc_cart.wram[8192] = 0;
    chr[16383] = 0;
    // Set after the store, so a load that reached into volatile RAM would overwrite it and fail
    // the check below.
    cyc_cart.wram[0] = 0x77;  // volatile RAM: not part of the save
    ASSERT_TRUE(cyc_cart_battery_load(f.c_str(), 0));
    EXPECT_EQ(cyc_cart.wram[8192], 0x5A);
    EXPECT_EQ(chr[16383], 0xA5);
    EXPECT_EQ(cyc_cart.wram[0], 0x77);

    // h refers to the header inside the record, so this clears the description that the next call
    // reads.
    h = {};
    h.mapper = 5;
    h.battery = 1;
    s = cyc_cart_battery_regions(0);
    // With the battery flag and mapper 5 the 1024 bytes of exram are saved, in the third span,
    // although the header states no nonvolatile RAM.
    EXPECT_EQ(s.data[2], cyc_cart.exram);
    EXPECT_EQ(s.size[2], 1024u);

    h = {};
    h.mapper = 157;
    h.prg_nvram_size = 128;
    s = cyc_cart_battery_regions(0);
    // Mapper 157 has two memories to save, each in a region of its own: 128 bytes of eeprom2 in
    // region 0 and 256 bytes of eeprom in region 1. The battery flag is not needed for either.
    EXPECT_EQ(s.data[0], cyc_cart.eeprom2.data);
    EXPECT_EQ(s.size[0], 128u);
    s = cyc_cart_battery_regions(1);
    EXPECT_EQ(s.data[0], cyc_cart.eeprom.data);
    EXPECT_EQ(s.size[0], 256u);

    // A description larger than the memory behind it saves nothing there.
    h = {};
    h.mapper = 0;
    h.prg_ram_size = 128 * 1024;
    h.prg_nvram_size = 8192;
    h.chr_nvram_size = 32768;
    // The PRG part would start at 131072 and end at 139264, past the 128 KB of work RAM, and 32768
    // bytes of CHR do not fit the 16384 set above. Both spans are dropped whole, not cut to fit.
    s = cyc_cart_battery_regions(0);
    EXPECT_EQ(cyc_cart_battery_span_size(&s), 0u);

    // Drops the pointer to the test's array and zeroes the record, so later tests in this program
    // do not inherit them.
    cyc_cart_medium = {};
    memset(&cyc_cart, 0, sizeof cyc_cart);
}

TEST(SavePath, saves_folder_beside_the_program_and_the_image_stem) {
    std::string saves = std::string(plat_exe_dir()) + "/saves";
    struct row {
        const char *image;
        const char *ext;
        const char *stem;
    };
    // Folders are cut at either kind of slash, and only the last extension goes: game.v1.nes keeps
    // game.v1, and a name without a dot stays whole.
    const row rows[] = {
        {"/games/Voltan Rising (U).nes", "sav", "Voltan Rising (U)"},
        {"relative/dir/game.v1.nes", "fdssave", "game.v1"},
        {"C:\\roms\\quest.NES", "sav", "quest"},
        {"noextension", "sav", "noextension"},
    };
    for (const row &r : rows) {
        char out[2048];
        ASSERT_TRUE(cyc_cart_save_path(r.image, r.ext, out, sizeof out)) << r.image;
        EXPECT_EQ(std::string(out), saves + "/" + r.stem + "." + r.ext) << r.image;
    }
    // Asking for a path also leaves the saves folder in place, so a save can be written there
    // straight away.
    EXPECT_TRUE(plat_is_directory(saves.c_str()));
    char small[8];
    // The ending "/saves/game.sav" alone takes 15 characters, so 8 bytes cannot hold the path, and
    // the call fails instead of returning a shortened one.
    EXPECT_FALSE(cyc_cart_save_path("/games/game.nes", "sav", small, sizeof small));
}

TEST(Identity, metadata_hash_of_a_known_header) {
    cyc_cart_header h{};
    h.prg_size = 32768;
    h.chr_size = 8192;
    h.vertical = 1;
    // The data offset takes no part in the hash: 16 is not among the fifteen words listed below.
    h.data_offset = 16;
    // FNV-1a 32 of the fifteen words 32768, 8192, 0 x 8, 1, 0 x 4 (little-endian).
    EXPECT_EQ(cyc_cart_header_hash(&h), 0xF9A1D004u);
    // The last two arguments replace the header's own NES 2.0 flag and timing, so the same header
    // gives another hash.
    EXPECT_EQ(cyc_cart_metadata_hash(&h, 1, 2), 0x3BF37A77u);
    // The well-known FNV-1a result for the single letter "a" ties the function to the standard,
    // apart from the header layout.
    EXPECT_EQ(cyc_cart_fnv1a32(cyc_cart_fnv1a32_basis, (const uint8_t *)"a", 1), 0xE40C292Cu);
}

TEST(Identity, region_and_header_variants) {
    cyc_cart_header base{};
    base.prg_size = 128 * 1024;
    base.chr_size = 128 * 1024;
    base.mapper = 4;
    base.prg_ram_size = 8192;
    // The hashes a build could have been made with: here as an iNES header, and below as a NES 2.0
    // header with PAL timing.
    const uint32_t ines = cyc_cart_metadata_hash(&base, 0, 0);
    const uint32_t nes2_pal = cyc_cart_metadata_hash(&base, 1, 1);

    struct row {
        const char *name;
        uint8_t nes2, timing;
        uint16_t mapper;
        uint32_t expected;
        bool pal, ok;
    };
    // An iNES header names no region and so fits both kinds of run. A NES 2.0 header must allow
    // the run's region: timing 0 is NTSC, 1 is PAL and 2 is both. After that the expected hash
    // must still agree, which is why the last row fails on its mapper.
    const row rows[] = {
        {"iNES in NTSC", 0, 0, 4, ines, false, true},
        {"iNES in PAL", 0, 0, 4, ines, true, true},
        {"NES 2.0 NTSC matches an iNES build", 1, 0, 4, ines, false, true},
        {"NES 2.0 multi-region in NTSC", 1, 2, 4, ines, false, true},
        {"NES 2.0 multi-region in PAL", 1, 2, 4, ines, true, true},
        {"NES 2.0 PAL in an NTSC run", 1, 1, 4, ines, false, false},
        {"NES 2.0 PAL in a PAL run", 1, 1, 4, ines, true, true},
        {"NES 2.0 NTSC in a PAL run", 1, 0, 4, ines, true, false},
        {"NES 2.0 PAL against a PAL NES 2.0 build", 1, 1, 4, nes2_pal, true, true},
        {"iNES against a PAL NES 2.0 build", 0, 0, 4, nes2_pal, true, true},
        {"iNES against a PAL NES 2.0 build in NTSC", 0, 0, 4, nes2_pal, false, false},
        {"another mapper", 0, 0, 1, ines, false, false},
    };
    for (const row &r : rows) {
        cyc_cart_header h = base;
        h.nes2 = r.nes2;
        h.timing = r.timing;
        h.mapper = r.mapper;
        EXPECT_EQ(cyc_cart_identity_matches(&h, r.expected, r.pal), r.ok) << r.name;
    }

    // Mapper 71 matches only in the header's own form.
    cyc_cart_header m71 = base;
    m71.mapper = 71;
    const uint32_t m71_ines = cyc_cart_metadata_hash(&m71, 0, 0);
    const uint32_t m71_nes2 = cyc_cart_metadata_hash(&m71, 1, 0);
    // The header starts as iNES and is then switched to NES 2.0, so each of the two hashes is
    // accepted once and refused once.
    EXPECT_TRUE(cyc_cart_identity_matches(&m71, m71_ines, false));
    EXPECT_FALSE(cyc_cart_identity_matches(&m71, m71_nes2, false));
    m71.nes2 = 1;
    EXPECT_FALSE(cyc_cart_identity_matches(&m71, m71_ines, false));
    EXPECT_TRUE(cyc_cart_identity_matches(&m71, m71_nes2, false));
    // Any other mapper accepts both forms.
    cyc_cart_header m4 = base;
    EXPECT_TRUE(cyc_cart_identity_matches(&m4, cyc_cart_metadata_hash(&m4, 1, 0), false));

    // Every described field takes part.
    cyc_cart_header flipped = base;
    flipped.vertical = 1;
    EXPECT_FALSE(cyc_cart_identity_matches(&flipped, ines, false));
}
