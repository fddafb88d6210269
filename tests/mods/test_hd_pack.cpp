#include "mod_fixture.h"

#include "platform/digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace {

// ---- IPS -----------------------------------------------------------------

std::vector<uint8_t> bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A record: 3-byte offset, 2-byte length and data.
std::string rec(uint32_t offset, const std::string &data) {
    std::string r = {(char)(offset >> 16), (char)(offset >> 8), (char)offset,
                     (char)(data.size() >> 8), (char)data.size()};
    return r + data;
}

std::string run(uint32_t offset, uint16_t count, char value) {
    return std::string{(char)(offset >> 16), (char)(offset >> 8), (char)offset, 0, 0,
                       (char)(count >> 8), (char)count, value};
}

std::string patch(const std::string &records, const std::string &tail = "") {
    return "PATCH" + records + "EOF" + tail;
}

}  // namespace

TEST(HdPackIps, record_rules_and_refusals) {
    const size_t n = 32;
    const struct {
        const char *what;
        std::string patch;
        size_t first_writable;
        bool ok;
    } cases[] = {
        {"empty patch", patch(""), 16, true},
        {"below the first writable offset", patch(rec(15, "x")), 16, false},
        {"at the first writable offset", patch(rec(16, "x")), 16, true},
        {"trainer: 527", patch(rec(527, "x")), 528, false},
        {"ends at the image end", patch(rec(30, "xy")), 16, true},
        {"one byte past the end", patch(rec(31, "xy")), 16, false},
        {"offset beyond the image", patch(rec(33, "x")), 16, false},
        {"run of zero", patch(run(16, 0, 'z')), 16, false},
        {"run to the end", patch(run(16, 16, 'z')), 16, true},
        {"trailing image length", patch("", std::string("\x00\x00\x20", 3)), 16, true},
        {"trailing other length", patch("", std::string("\x00\x00\x21", 3)), 16, false},
        {"one trailing byte", patch("", "\x01"), 16, false},
        {"two trailing bytes", patch("", std::string("\x00\x20", 2)), 16, false},
        {"four trailing bytes", patch("", std::string("\x00\x00\x00\x20", 4)), 16, false},
        {"too short", "PATCHEO", 16, false},
        {"wrong magic", "PATCX" "EOF", 16, false},
        {"no end marker", "PATCH" + rec(16, "x"), 16, false},
        {"cut length", std::string("PATCH\x00\x00\x10\x00", 9), 16, false},
        {"data shorter than its length", "PATCH" + rec(16, "abc").substr(0, 7), 16, false},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> image(c.first_writable == 528 ? 600 : n, 0);
        std::vector<uint8_t> p = bytes(c.patch);
        std::string message;
        EXPECT_EQ(hd_pack_apply_ips(p.data(), p.size(), image.data(), image.size(), c.first_writable,
                                    &message),
                  c.ok)
            << c.what;
        EXPECT_EQ(message, c.ok ? "" : "Invalid or incompatible HD pack IPS patch") << c.what;
    }
    std::vector<uint8_t> image(600, 0);
    std::vector<uint8_t> p = bytes(patch(rec(528, "x") + run(530, 3, 'r')));
    EXPECT_TRUE(hd_pack_apply_ips(p.data(), p.size(), image.data(), image.size(), 528, nullptr));
    EXPECT_EQ(image[528], 'x');
    EXPECT_EQ(std::string(image.begin() + 529, image.begin() + 534), std::string("\0rrr\0", 5));
}

// ---- Packs on disk -----------------------------------------------------------

namespace {

void hd_start() {}

struct hd_fixture : ::testing::Test {
    mod_temp_dir dir;
    mod_catalog cat;
    std::string pkg_dir;
    void SetUp() override {
        mod_test_target(cat);
        pkg_dir = dir / "pkg";
    }
    // Package "pkg" version 1 with feature "f" owning an HD pack in `folder`.
    void add_package(const std::string &folder = "hd", const std::string &patch_lines = "",
                     const std::string &package_dir = "") {
        std::string text = mod_manifest("pkg", "1", mod_feature_section("f", "default_enabled = true\n") +
                                                        "[[hd_pack]]\nfeature = \"f\"\ndirectory = \"" +
                                                        folder + "\"\n" + patch_lines);
        ASSERT_TRUE(mod_add_package(cat, text));
        cat.packages["pkg"]["1"].directory = package_dir.empty() ? pkg_dir : package_dir;
    }
    void file(const std::string &relative, const std::string &content = "") {
        mod_write_text(pkg_dir + "/" + relative, content);
    }
    mod_resolution committed() {
        mod_resolution r;
        r.plugins = {{"tobrin.hd-pack", "pkg", "f", hd_start}};
        return r;
    }
    std::string verify(const std::string &rom = "") {
        std::string message;
        return hd_pack_verify(&cat, committed(), rom, &message) ? std::string() : message;
    }
};

std::string fingerprint_hex(const mod_hd_pack_view &v) {
    char hex[41];
    digest_hex(v.fingerprint, 20, hex);
    return hex;
}

}  // namespace

TEST_F(hd_fixture, asset_paths_refuse_links_and_escapes) {
    add_package();
    file("hd/hires.txt", "x");
    ASSERT_EQ(symlink("hd", (pkg_dir + "/alias").c_str()), 0);
    const mod_package &pkg = cat.packages["pkg"]["1"];
    std::string path, message;
    EXPECT_TRUE(hd_pack_check_asset_path(pkg, "hd/hires.txt", &path, &message));
    EXPECT_EQ(path, pkg_dir + "/hd/hires.txt");
    EXPECT_FALSE(hd_pack_check_asset_path(pkg, "alias/hires.txt", &path, &message));
    EXPECT_EQ(message, "HD pack asset is missing or is a link: alias/hires.txt");
    EXPECT_FALSE(hd_pack_check_asset_path(pkg, "hd/none.txt", &path, &message));
    EXPECT_EQ(message, "HD pack asset is missing or is a link: hd/none.txt");
    EXPECT_FALSE(hd_pack_check_asset_path(pkg, "../pkg/hd", &path, &message));
    EXPECT_EQ(message, "HD pack asset path must be relative to its package");
}

TEST_F(hd_fixture, resource_check_reports_missing_assets) {
    add_package("hd", "patch = \"p.ips\"\npatched_rom_crc32 = \"00000000\"\n");
    const mod_package &pkg = cat.packages["pkg"]["1"];
    std::vector<mod_issue> issues;
    EXPECT_FALSE(mod_catalog_resolve_resources(&cat, pkg, pkg.features[0], false, &issues));
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(mod_issue_text(issues[0]),
              "pkg/f: hd-pack:assets: HD pack asset is missing or is a link: hd/hires.txt");
    make_dirs(pkg_dir + "/hd/hires.txt");  // a folder, not a file
    file("p.ips", patch(""));
    issues.clear();
    EXPECT_FALSE(mod_catalog_resolve_resources(&cat, pkg, pkg.features[0], false, &issues));
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].message, "HD pack assets are unavailable.");
    plat_remove_tree((pkg_dir + "/hd/hires.txt").c_str());
    file("hd/hires.txt");
    EXPECT_TRUE(mod_catalog_resolve_resources(&cat, pkg, pkg.features[0], false, nullptr));
}

TEST_F(hd_fixture, resolution_needs_a_registered_hd_pack_plugin) {
    add_package();
    file("hd/hires.txt");
    mod_resolution r = mod_catalog_resolve(&cat);
    EXPECT_EQ(mod_issue_texts(r), std::vector<std::string>{"pkg/f: plugin:tobrin.hd-pack: The executable "
                                                           "does not provide this trusted plugin."});
    ASSERT_EQ(mod_catalog_register_trusted_plugin("tobrin.hd-pack", hd_start), 1);
    r = mod_catalog_resolve(&cat);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(mod_plugin_ids(r), std::vector<std::string>{"tobrin.hd-pack"});
    EXPECT_EQ(verify(), "");
    EXPECT_EQ(cat.hd_pack_key, "pkg:1:f");
}

TEST_F(hd_fixture, verify_fingerprints_files_in_path_order) {
    add_package();
    file("hd/sub/b.png", "bee");
    file("hd/hires.txt", "rules");
    file("hd/a.png", "ay");
    make_dirs(pkg_dir + "/hd/empty");
    ASSERT_EQ(verify(), "");
    const mod_hd_pack_view &v = cat.hd_pack_view;
    EXPECT_STREQ(v.directory, (pkg_dir + "/hd").c_str());
    EXPECT_EQ(v.patched_rom, nullptr);
    EXPECT_EQ(v.patched_rom_size, 0);

    std::string input;
    auto item = [&](const std::string &s) { input += s + std::string(1, '\0'); };
    for (const char *s : {"pkg", "1", "f", MOD_TEST_GAME, MOD_TEST_CRC, "hd", ""}) item(s);
    for (const auto &f : {std::pair<const char *, const char *>{"a.png", "ay"}, {"hires.txt", "rules"},
                          {"sub/b.png", "bee"}}) {
        item(f.first);
        item(mod_sha1_hex((const uint8_t *)f.second, strlen(f.second)));
    }
    EXPECT_EQ(fingerprint_hex(v), mod_sha1_hex((const uint8_t *)input.data(), input.size()));

    // The same pack created in another order elsewhere gives the same print.
    mod_catalog other;
    mod_test_target(other);
    std::string other_dir = dir / "elsewhere";
    mod_write_text(other_dir + "/hd/hires.txt", "rules");
    mod_write_text(other_dir + "/hd/a.png", "ay");
    mod_write_text(other_dir + "/hd/sub/b.png", "bee");
    std::swap(cat, other);
    add_package("hd", "", other_dir);
    ASSERT_EQ(verify(), "");
    EXPECT_EQ(fingerprint_hex(cat.hd_pack_view), fingerprint_hex(other.hd_pack_view));
}

TEST_F(hd_fixture, verify_refuses_links_and_odd_folders) {
    add_package();
    EXPECT_EQ(verify(), "HD pack asset is missing or is a link: hd");
    file("hd/x.png");
    EXPECT_EQ(verify(), "HD pack directory must contain hires.txt");
    file("hd/hires.txt");
    ASSERT_EQ(symlink("../x.png", (pkg_dir + "/hd/inner.png").c_str()), 0);
    make_dirs(pkg_dir + "/hd/deep");
    ASSERT_EQ(plat_rename((pkg_dir + "/hd/inner.png").c_str(), (pkg_dir + "/hd/deep/inner.png").c_str()), 0);
    EXPECT_EQ(verify(), "HD pack assets must be ordinary files and directories");
    EXPECT_TRUE(cat.hd_pack_key.empty());

    mod_resolution none;
    std::string message = "untouched";
    EXPECT_TRUE(hd_pack_verify(&cat, none, "", &message));
    EXPECT_EQ(message, "untouched");
    mod_resolution wrong;
    wrong.plugins = {{"tobrin.hd-pack", "pkg", "nope", hd_start}};
    EXPECT_FALSE(hd_pack_verify(&cat, wrong, "", &message));
    EXPECT_EQ(message, "HD pack feature has no asset descriptor");
}

TEST_F(hd_fixture, file_count_limit_edge) {
    add_package();
    file("hd/hires.txt");
    for (size_t i = 1; i < MOD_HD_PACK_MAX_FILES; i++)
        std::ofstream(pkg_dir + "/hd/f" + std::to_string(i)) << "";
    EXPECT_EQ(verify(), "");
    file("hd/one-more");
    EXPECT_EQ(verify(), "HD pack exceeds package asset limits");
}

TEST_F(hd_fixture, size_limit_edge_with_sparse_files) {
    add_package();
    file("hd/hires.txt", "r");
    file("hd/big");
    ASSERT_EQ(truncate((pkg_dir + "/hd/big").c_str(), (off_t)MOD_HD_PACK_MAX_BYTES - 1), 0);
    EXPECT_EQ(verify(), "");
    ASSERT_EQ(truncate((pkg_dir + "/hd/big").c_str(), (off_t)MOD_HD_PACK_MAX_BYTES), 0);
    EXPECT_EQ(verify(), "HD pack exceeds package asset limits");
}

TEST_F(hd_fixture, folder_path_of_511_bytes_passes_and_512_fails) {
    for (size_t length : {511u, 512u}) {
        cat = mod_catalog{};
        mod_test_target(cat);
        // pkg_dir + "/" + "a...a/b...b" must be `length` bytes long.
        size_t rest = length - pkg_dir.size() - 1;
        std::string folder = std::string(150, 'a') + "/" + std::string(150, 'b') + "/" +
                             std::string(rest - 302, 'c');
        file(folder + "/hires.txt");
        add_package(folder);
        ASSERT_EQ(pkg_dir.size() + 1 + folder.size(), length);
        EXPECT_EQ(verify(), length == 511 ? "" : "HD pack directory path is too long for the renderer");
    }
}

TEST_F(hd_fixture, patch_is_applied_to_the_stock_rom_and_checked) {
    std::vector<uint8_t> rom = {'N', 'E', 'S', 0x1a, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    rom.resize(16 + 16384, 0x11);
    std::vector<uint8_t> expect(rom.begin() + 16, rom.end());
    expect[0] = 'P';
    expect[1] = 'Q';
    char crc[9];
    snprintf(crc, sizeof crc, "%08x", crc32_buffer(expect.data(), expect.size()));
    add_package("hd", "patch = \"fix.ips\"\npatched_rom_crc32 = \"" + std::string(crc) + "\"\n");
    file("hd/hires.txt");
    file("fix.ips", patch(rec(16, "PQ")));
    mod_write_text(dir / "stock.nes", std::string(rom.begin(), rom.end()));

    EXPECT_EQ(verify(), "HD pack patch requires the verified stock iNES ROM");
    EXPECT_EQ(verify(dir / "missing.nes"), "HD pack patch requires the verified stock iNES ROM");
    ASSERT_EQ(verify(dir / "stock.nes"), "");
    ASSERT_EQ(cat.hd_pack_view.patched_rom_size, (int32_t)expect.size());
    EXPECT_EQ(std::vector<uint8_t>(cat.hd_pack_view.patched_rom,
                                   cat.hd_pack_view.patched_rom + expect.size()),
              expect);

    file("fix.ips", patch(rec(16, "PX")));
    EXPECT_EQ(verify(dir / "stock.nes"), "HD pack patched ROM does not match its declared CRC32");
    file("fix.ips", patch(rec(15, "PQ")));
    EXPECT_EQ(verify(dir / "stock.nes"), "Invalid or incompatible HD pack IPS patch");
}
