// The patched-ROM cache and the MSU-1 offer, in scratch folders with patches
// from the test-side writers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/digest.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_patched.h"
#include "patch_encode.h"
#include "platform/plat.h"
#include "support/scratch.h"

namespace {

// The fixture puts a 64-byte ROM and an empty cache folder into a scratch directory and
// initialises the shared model with them. A test then writes a patch, selects it with
// kui_set_rom_patch_path, runs kui_prepare_patched_rom and compares the status text, the cache
// name and the file contents. The MSU-1 test builds its own descriptor, because there the patched
// copy goes beside the ROM and not into a cache. The model's descriptor keeps pointers into
// strings of the test, so those must outlive every call that uses them.
kui_model model;

void write(const std::string &path, const std::string &data) { std::ofstream(path, std::ios::binary) << data; }
void write(const std::string &path, const bytes &data) { write(path, std::string(data.begin(), data.end())); }

std::string sha1(const std::string &s) {
    uint8_t d[20];
    sha1_digest(reinterpret_cast<const uint8_t *>(s.data()), s.size(), d);
    // 20 digest bytes give 40 hex digits, plus one for the terminator that the conversion to
    // std::string relies on.
    char hex[41];
    digest_hex(d, 20, hex);
    return hex;
}

// Members are initialised in the order they are declared, and later ones use earlier ones: dir
// before cache, rom_text before rom_sha1 before expect. expect points into rom_sha1, so a copied
// fixture would still point at the original's text.
struct fixture {
    temp_dir dir;
    std::string rom_text = std::string("NES\x1a", 4) + std::string(60, 'r');
    // The expected hash leaves out the 16-byte header and covers the 48 bytes after it. The ROMs
    // named .sfc below verify with it too, so the extension doesn't decide this.
    std::string rom_sha1 = sha1(rom_text.substr(16));
    const char *expect[1] = {rom_sha1.c_str()};
    std::string cache = dir / "cache";
    kui_host_desc d{};

    fixture(const std::string &rom_name = "game.nes") {
        write(dir / rom_name, rom_text);
        mkdir(cache.c_str(), 0755);
        d.offers_rom_patch = 1;
        d.patch_cache_dir = cache.c_str();
        d.expected_sha1 = expect;
        d.expected_sha1_count = 1;
        // The ROM must be on disk before this call, which checks it against the expected hash. The
        // path is a temporary string that ends with the statement.
        kui_launcher_init(&model, nullptr, &d, (dir / rom_name).c_str());
    }
    // A valid BPS patch of the whole file.
    bytes patch_to(const std::string &target) {
        // The patch covers all 64 bytes, header included, although the expected hash doesn't.
        bytes src(rom_text.begin(), rom_text.end()), dst(target.begin(), target.end());
        return bps_encode(src, dst);
    }
};

TEST(KuiPatchedRom, TheEightTexts) {
    fixture f;
    kui_model &m = model;
    EXPECT_TRUE(kui_prepare_patched_rom(&m));  // patch off: PLAY goes on
    EXPECT_STREQ(m.settings.launch_path, (f.dir / "game.nes").c_str());

    kui_toggle_rom_patch(&m);
    EXPECT_STREQ(m.patch_status, "Select a patch file first.");
    EXPECT_EQ(m.settings.rom_patch_enabled, 0);

    std::string patched = f.rom_text + "extra";
    write(f.dir / "p.bps", f.patch_to(patched));
    // No toggle follows, so selecting a file is enough to have the patch applied, even after the
    // refused toggle above.
    kui_set_rom_patch_path(&m, (f.dir / "p.bps").c_str());
    ASSERT_TRUE(kui_prepare_patched_rom(&m)) << m.patch_status;
    EXPECT_STREQ(m.patch_status, "Patch prepared and checksum-verified.");
    std::string patch_text = slurp(f.dir / "p.bps");
    // The name joins the hash of the ROM without its header, the hash of the patch file and the
    // ROM's extension, so another patch gets another cache file.
    std::string name = f.cache + "/" + f.rom_sha1 + "-" + sha1(patch_text) + ".nes";
    EXPECT_STREQ(m.patched_rom_path, name.c_str());
    EXPECT_EQ(slurp(name), patched);
    // Unlike the source hash, this one covers the whole output with its header.
    EXPECT_STREQ(m.settings.patched_sha1, sha1(patched).c_str());

    struct row {
        const char *why;
        std::function<void(fixture &)> setup;
    } rows[] = {
        {"The source ROM must verify before applying a patch.", [](fixture &) { model.sha1_match = 0; }},
        {"Patch file or cache directory is unavailable.", [](fixture &) { model.desc.patch_cache_dir = ""; }},
        {"Could not read the source ROM or patch file.",
         [](fixture &x) { kui_set_rom_patch_path(&model, (x.dir / "none.bps").c_str()); }},
        {"Patch rejected: wrong source, invalid data, or checksum failure.",
         [](fixture &x) {
             // The length is explicit because of the zero bytes. The patch ends after two of the
             // three offset bytes.
             write(x.dir / "bad.ips", std::string("PATCH\x00\x00", 7));
             kui_set_rom_patch_path(&model, (x.dir / "bad.ips").c_str());
         }},
        {"This executable was built for a different patch release.",
         [](fixture &) { model.desc.expected_patched_sha1 = "0000000000000000000000000000000000000000"; }},
        {"The patched-ROM cache path is too long.",
         [](fixture &x) {
             // Static, because the descriptor keeps the pointer after this lambda has returned.
             static std::string deep;
             deep = x.cache + "/" + std::string(480, 'd');
             model.desc.patch_cache_dir = deep.c_str();
         }},
        {"Could not write the patched-ROM cache.",
         [](fixture &x) {
             static std::string missing;
             missing = x.dir / "no-such-folder";
             model.desc.patch_cache_dir = missing.c_str();
         }},
    };
    for (const row &r : rows) {
        // Each setup damages the shared model, so every row starts from a new fixture.
        fixture g;
        write(g.dir / "p.bps", g.patch_to(patched));
        kui_set_rom_patch_path(&model, (g.dir / "p.bps").c_str());
        // The setup runs after a valid patch has been selected, so its one change is the only
        // reason to fail.
        r.setup(g);
        EXPECT_FALSE(kui_prepare_patched_rom(&model)) << r.why;
        EXPECT_STREQ(model.patch_status, r.why);
    }
}

TEST(KuiPatchedRom, FailedPublishKeepsTheEarlierCache) {
    fixture f;
    std::string patched = f.rom_text + "v2";
    write(f.dir / "p.bps", f.patch_to(patched));
    kui_set_rom_patch_path(&model, (f.dir / "p.bps").c_str());
    std::string name = f.cache + "/" + f.rom_sha1 + "-" + sha1(slurp(f.dir / "p.bps")) + ".nes";
    // A folder at the cache name: the rename fails.
    ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
    // The file inside lets the test see that the failed rename left the folder's contents alone.
    write(name + "/keep", "earlier");
    EXPECT_FALSE(kui_prepare_patched_rom(&model));
    EXPECT_STREQ(model.patch_status, "Could not publish the patched-ROM cache.");
    EXPECT_EQ(slurp(name + "/keep"), "earlier");
    EXPECT_EQ(strlen(model.settings.patched_crc32), 8u);  // stored before the write, kept
    std::vector<std::string> names;
    plat_list_dir(f.cache.c_str(), names);
    EXPECT_EQ(names.size(), 1u);  // no temporary left
}

TEST(KuiPatchedRom, CacheNames) {
    // An extension is kept up to 12 characters with its dot; the 13 of ".abcdefghijkl" are too
    // many and give ".rom", as does a name without a dot.
    struct row {
        const char *rom, *ext;
        bool slash;
    } rows[] = {{"game.sfc", ".sfc", false}, {"game", ".rom", false}, {"game.abcdefghijkl", ".rom", false},
                {"game.abcdefghijk", ".abcdefghijk", true}};
    for (const row &r : rows) {
        fixture f(r.rom);
        // Declared outside the if, so the pointer is still valid when the patch is prepared. The
        // expected name has one slash, so none may be added to a folder that already ends in one.
        std::string dir_with_slash = f.cache + "/";
        if (r.slash) model.desc.patch_cache_dir = dir_with_slash.c_str();
        write(f.dir / "p.bps", f.patch_to(f.rom_text + "x"));
        kui_set_rom_patch_path(&model, (f.dir / "p.bps").c_str());
        ASSERT_TRUE(kui_prepare_patched_rom(&model)) << r.rom << ": " << model.patch_status;
        std::string name = f.cache + "/" + f.rom_sha1 + "-" + sha1(slurp(f.dir / "p.bps")) + r.ext;
        EXPECT_STREQ(model.patched_rom_path, name.c_str()) << r.rom;
    }
}

TEST(KuiMsu1, WritesBesideTheRomAndSelectsIt) {
    temp_dir dir;
    mkdir((dir / "roms").c_str(), 0755);
    std::string rom = dir / "roms/game.sfc";
    write(rom, std::string(64, 's'));
    const std::string data(64, 's');
    uint32_t crc = crc32_buffer(reinterpret_cast<const uint8_t *>(data.data()), data.size());
    std::string ips = dir / "msu1.ips";
    kui_host_desc d{};
    d.offers_msu1 = 1;
    d.msu1_patch_path = ips.c_str();
    // The flag is separate because 0 is itself a possible CRC-32.
    d.expected_crc32_given = 1;
    d.expected_crc32 = crc;
    write(ips, std::string("PATCH\x00\x00", 7));  // cut inside a record
    kui_launcher_init(&model, nullptr, &d, rom.c_str());
    ASSERT_TRUE(model.msu1_offer_open);
    kui_write_msu1_patched_rom(&model);
    EXPECT_TRUE(model.msu1_offer_open);  // a failing patch leaves the offer open

    // Only the file changes and the model isn't initialised again, so the patch must be read at
    // each attempt. The 14 bytes are the 5-byte magic, offset 0 in three bytes, size 1 in two, the
    // "M" and the 3-byte end mark.
    write(ips, std::string("PATCH\x00\x00\x00\x00\x01MEOF", 14));  // "M" at 0
    kui_write_msu1_patched_rom(&model);
    EXPECT_STREQ(model.game_path, (dir / "roms/game.msu1.sfc").c_str());
    EXPECT_EQ(slurp(dir / "roms/game.msu1.sfc"), "M" + std::string(63, 's'));
    EXPECT_FALSE(model.msu1_offer_open);
    EXPECT_TRUE(model.msu1_offer_answered);
}

}  // namespace
