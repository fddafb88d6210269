#include "mods/catalog.h"
#include "mods/mod_api.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "platform/digest.h"
#include "tests/mods/archive_kit.h"
#include "tests/mods/mod_fixture.h"

namespace fs = std::filesystem;

namespace {

using lines = std::vector<std::string>;

std::string manifest(const std::string &id = "demo", const std::string &version = "1.0") {
    return mod_manifest(id, version, mod_feature_section("hd"));
}

// A scratch folder with the mods folder at <scratch>/mods, which the tests
// let installation create.
struct install_fixture {
    kit_temp_dir dir;
    std::string mods = dir / "mods";

    // Writes an archive of `entries` under `name` and returns its path.
    std::string archive(const std::vector<kit_entry> &entries,
                        const std::string &name = "pkg.nesmod") const {
        kit_zip z;
        z.entries = entries;
        std::vector<uint8_t> bytes = z.build();
        std::string path = dir / name;
        kit_write_text(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }

    std::string package(const std::string &id = "demo", const std::string &version = "1.0") const {
        return archive({kit_file("manifest.toml", manifest(id, version), 8), kit_folder("gfx/"),
                        kit_file("gfx/tiles.chr", "tile data " + version, 8),
                        kit_file("readme.txt", "read me")},
                       id + "-" + version + ".nesmod");
    }

    // "ok <id> <version>" or the failure message; outputs not concerned by
    // the outcome must stay untouched.
    std::string install(const std::string &path) const {
        std::string id = "?", version = "?", error = "untouched";
        if (mod_package_install(mods, path, &id, &version, &error)) {
            return error == "untouched" ? "ok " + id + " " + version : "error text written";
        }
        return id == "?" && version == "?" ? error : "outputs written on failure";
    }

    // Everything below the scratch folder except archives, as kit_list_tree
    // shows it.
    lines tree() const {
        lines out;
        for (const std::string &l : kit_list_tree(dir.path)) {
            if (l.find(".nesmod") == std::string::npos && l.rfind("blocker", 0) != 0)
                out.push_back(l);
        }
        return out;
    }
};

const lines INSTALLED_1_0 = {
    "mods/",
    "mods/packages/",
    "mods/packages/demo/",
    "mods/packages/demo/1.0/",
    "mods/packages/demo/1.0/gfx/",
    "mods/packages/demo/1.0/gfx/tiles.chr = tile data 1.0",
    "mods/packages/demo/1.0/manifest.toml = <" + std::to_string(manifest().size()) +
        " bytes, CRC-32 " +
        [] {
            char hex[9];
            std::string m = manifest();
            snprintf(hex, sizeof hex, "%08x", crc32_buffer((const uint8_t *)m.data(), m.size()));
            return std::string(hex);
        }() +
        ">",
    "mods/packages/demo/1.0/readme.txt = read me",
};

}  // namespace

TEST(Install, publishes_every_entry_as_the_new_version_and_leaves_no_staging) {
    install_fixture f;
    EXPECT_EQ(f.install(f.package()), "ok demo 1.0");
    EXPECT_EQ(f.tree(), INSTALLED_1_0);
    // The outputs are optional.
    install_fixture g;
    EXPECT_TRUE(mod_package_install(g.mods, g.package(), nullptr, nullptr, nullptr));
}

TEST(Install, extension_must_be_exactly_nesmod_and_is_checked_before_the_file) {
    install_fixture f;
    std::string good = f.package();
    struct row {
        std::string name;
        bool accepted;
    } rows[] = {
        {"pkg.NESMOD", false},     {".nesmod", false},   {"pkg.zip", false},     {"pkg", false},
        {"pkg.nesmod.zip", false}, {"a.b.nesmod", true}, {"pkg.nesmod:x", true},  // nothing from a
                                                                                  // ':' on counts
    };
    for (const row &r : rows) {
        std::string path = f.dir / r.name;
        fs::copy_file(good, path, fs::copy_options::overwrite_existing);
        std::string result = f.install(path);
        if (r.accepted) {
            EXPECT_EQ(result, "ok demo 1.0") << r.name;
            fs::remove_all(f.mods);
        } else {
            EXPECT_EQ(result, "NES mod archives must use the .nesmod extension") << r.name;
        }
    }
    // A missing file with a wrong extension is refused by its name alone.
    EXPECT_EQ(f.install(f.dir / "missing.zip"), "NES mod archives must use the .nesmod extension");
    EXPECT_EQ(f.install(f.dir / "missing.nesmod"), "cannot open " + f.dir / "missing.nesmod");
    fs::create_directory(f.dir / "folder.nesmod");
    EXPECT_EQ(f.install(f.dir / "folder.nesmod"), "cannot read " + f.dir / "folder.nesmod");
    EXPECT_FALSE(fs::exists(f.mods));
}

TEST(Install, archive_and_manifest_failures_leave_nothing_behind) {
    install_fixture f;
    std::string ok_manifest = manifest();
    auto bad_last_crc = [&] {
        kit_entry last = kit_file("z/last.bin", "last", 8);
        last.crc = 0x12345678;
        return f.archive({kit_file("manifest.toml", ok_manifest), kit_file("a.txt", "a"), last});
    };
    std::string empty = f.dir / "empty.nesmod";
    kit_write_text(empty, "");
    struct row {
        const char *what;
        std::string path;
        std::string message;
    } rows[] = {
        {"empty file", empty, "not a ZIP archive"},
        {"manifest only as a folder", f.archive({kit_folder("manifest.toml/")}, "f.nesmod"),
         "archive has no root manifest.toml"},
        {"manifest only in a subfolder",
         f.archive({kit_file("sub/manifest.toml", ok_manifest)}, "s.nesmod"),
         "archive has no root manifest.toml"},
        {"manifest name in another case",
         f.archive({kit_file("Manifest.toml", ok_manifest)}, "c.nesmod"),
         "archive has no root manifest.toml"},
        {"bad CRC-32 in the last entry", bad_last_crc(), "ZIP entry checksum failed: z/last.bin"},
        {"unsafe name",
         f.archive({kit_file("manifest.toml", ok_manifest), kit_file("../x", "x")}, "u.nesmod"),
         "unsafe ZIP path: ../x"},
        {"manifest that does not parse",
         f.archive({kit_file("manifest.toml", "id = 1\n")}, "p.nesmod"),
         "invalid or unsupported manifest field 'id' on line 1"},
        {"manifest with missing fields",
         f.archive({kit_file("manifest.toml", mod_manifest("demo", "1.0", ""))}, "m.nesmod"),
         "manifest is missing required package fields: no [[feature]] is given"},
        {"manifest with a bad id",
         f.archive({kit_file("manifest.toml", mod_manifest("Evil Mod", "1.0", mod_feature_section("hd")))},
                   "i.nesmod"),
         "manifest is missing required package fields: id \"Evil Mod\" is not an identifier (lower-case "
         "letters, digits, '-', '_' and '.', not first or last, at most 95 characters)"},
        {"a second manifest",
         f.archive({kit_file("manifest.toml", ok_manifest), kit_file("x/../manifest.toml", manifest("evil"))},
                   "d.nesmod"),
         "the archive holds two entries for the same path \"manifest.toml\" (\"manifest.toml\" and "
         "\"x/../manifest.toml\"); a package names each file once"},
    };
    for (const row &r : rows) {
        EXPECT_EQ(f.install(r.path), r.message) << r.what;
        // No staging folder and no version; folders made on the way may stay.
        for (const std::string &l : f.tree())
            EXPECT_TRUE(l == "mods/" || l == "mods/packages/") << r.what << ": " << l;
    }
}

// What a killed install leaves (its staging folder) goes at the next install
// or catalog open, whatever the process that made it: only folders of
// processes that still run stay.
TEST(Install, staging_folders_of_ended_processes_are_removed_at_the_next_install_or_open) {
    // A process that has ended: its id no longer runs.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string dead = std::to_string(child), self = std::to_string(getpid()),
                      live = std::to_string(getppid());
    for (int round = 0; round < 2; round++) {
        install_fixture f;
        const auto leave = [&](const std::string &name) {
            fs::create_directories(f.mods + "/" + name + "/gfx");
            kit_write_text(f.mods + "/" + name + "/gfx/big.bin", std::string(4096, 'x'));
        };
        leave(".staging-" + dead + "-1234");
        leave(".staging-" + self + "-55");
        leave(".staging-" + live + "-77");
        leave(".staging-999999999999");   // the older form, made an hour ago or more
        leave(".staging-888888888888");   // the older form, made just now
        fs::last_write_time(f.mods + "/.staging-999999999999",
                            fs::file_time_type::clock::now() - std::chrono::hours(2));
        kit_write_text(f.mods + "/.staging-file", "not a folder");
        if (round == 0) {
            EXPECT_EQ(f.install(f.package()), "ok demo 1.0");
        } else {
            fs::create_directories(f.mods + "/packages");
            ASSERT_EQ(mod_catalog_open(f.mods.c_str(), MOD_TEST_GAME, MOD_TEST_CRC), 1) << mod_catalog_last_error();
        }
        std::vector<std::string> left;
        for (const auto &e : fs::directory_iterator(f.mods))
            if (e.path().filename().string().rfind(".staging-", 0) == 0) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        std::vector<std::string> want = {".staging-" + live + "-77", ".staging-" + self + "-55",
                                         ".staging-888888888888", ".staging-file"};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(left, want) << (round == 0 ? "install" : "open");
    }
}

TEST(Install, version_that_is_not_one_folder_name_is_refused_before_publishing) {
    for (const char *v : {"..", ".", "1/0", "1\\\\0", "c:1"}) {
        install_fixture f;
        // The manifest spells a backslash as an escape.
        std::string shown = std::string(v) == "1\\\\0" ? "1\\0" : v;
        std::string path = f.archive({kit_file("manifest.toml", manifest("demo", v))});
        EXPECT_EQ(f.install(path), "package version is not a single folder name: " + shown) << v;
        EXPECT_EQ(f.tree(), (lines{"mods/"})) << v;
    }
}

TEST(Install, same_version_twice_is_refused_and_another_installs_beside_it) {
    install_fixture f;
    ASSERT_EQ(f.install(f.package()), "ok demo 1.0");
    // Different content under the same id and version changes nothing.
    std::string again =
        f.archive({kit_file("manifest.toml", manifest()), kit_file("gfx/tiles.chr", "other tiles")},
                  "again.nesmod");
    EXPECT_EQ(f.install(again), "demo 1.0 is already installed");
    EXPECT_EQ(f.tree(), INSTALLED_1_0);
    EXPECT_EQ(f.install(f.package("demo", "1.1")), "ok demo 1.1");
    EXPECT_EQ(kit_read_text(f.mods + "/packages/demo/1.1/gfx/tiles.chr"), "tile data 1.1");
    EXPECT_EQ(kit_read_text(f.mods + "/packages/demo/1.0/gfx/tiles.chr"), "tile data 1.0");
}

TEST(Install, anything_at_the_target_counts_as_installed_even_a_dangling_link) {
    install_fixture f;
    fs::create_directories(f.mods + "/packages/demo");
    fs::create_symlink(f.dir / "nowhere", f.mods + "/packages/demo/1.0");
    EXPECT_EQ(f.install(f.package()), "demo 1.0 is already installed");
    kit_write_text(f.mods + "/packages/demo/2.0", "a file");
    EXPECT_EQ(f.install(f.package("demo", "2.0")), "demo 2.0 is already installed");
    EXPECT_EQ(f.tree(), (lines{"mods/", "mods/packages/", "mods/packages/demo/",
                               "mods/packages/demo/1.0 -> " + f.dir / "nowhere",
                               "mods/packages/demo/2.0 = a file"}));
}

TEST(Install, a_file_in_place_of_the_package_folder_fails_the_publish_step) {
    install_fixture f;
    fs::create_directories(f.mods + "/packages");
    kit_write_text(f.mods + "/packages/demo", "in the way");
    EXPECT_EQ(f.install(f.package()),
              std::string("cannot publish installed package: ") + strerror(ENOTDIR));
    EXPECT_EQ(f.tree(), (lines{"mods/", "mods/packages/", "mods/packages/demo = in the way"}));
}

// A linked package folder (or packages folder) would publish the version
// wherever it points: the install is refused and nothing lands there.
TEST(Install, a_linked_package_folder_is_refused_not_published_into) {
    for (const std::string which : {"packages", "packages/demo"}) {
        install_fixture f;
        fs::create_directories(f.dir / "elsewhere");
        fs::create_directories(f.mods + "/packages");
        if (which == "packages") fs::remove(f.mods + "/packages");
        fs::create_symlink(f.dir / "elsewhere", f.mods + "/" + which);
        EXPECT_EQ(f.install(f.package()),
                  "cannot publish installed package: " + f.mods + "/" + which + " is a symbolic link");
        EXPECT_TRUE(fs::is_empty(f.dir / "elsewhere")) << which;
    }
}

TEST(Install, unreadable_or_read_only_package_folder_ends_in_an_orderly_failure) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: permissions do not restrict access";
    install_fixture f;
    fs::create_directories(f.mods + "/packages/demo");
    fs::permissions(f.mods + "/packages/demo", fs::perms::none);
    EXPECT_EQ(f.install(f.package()),
              std::string("cannot check installed package: ") + strerror(EACCES));
    // Searchable but not writable: the rename fails.
    fs::permissions(f.mods + "/packages/demo", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(f.install(f.package()),
              std::string("cannot publish installed package: ") + strerror(EACCES));
    fs::permissions(f.mods + "/packages/demo", fs::perms::owner_all);
    EXPECT_EQ(f.tree(), (lines{"mods/", "mods/packages/", "mods/packages/demo/"}));
}

TEST(Install, archive_size_limit_holds_at_its_edge) {
    install_fixture f;
    std::string path = f.dir / "big.nesmod";
    for (uint64_t size : {268435456ull, 268435457ull}) {
        fs::remove(path);
        kit_write_text(path, "");
        fs::resize_file(path, size);  // sparse: zeros, no end record
        EXPECT_EQ(f.install(path),
                  size == 268435456ull ? "ZIP end record is missing" : "archive is too large");
    }
}

TEST(Install, traversal_archives_write_nothing_anywhere) {
    static const char *const names[] = {"../x", "/x",   "\\x",    "C:x",         "a/../../x",
                                        "..",   "a/..", "./../x", "a\\..\\..\\x"};
    for (const char *name : names) {
        for (bool folder : {false, true}) {
            install_fixture f;
            std::string n = std::string(name) + (folder ? "/" : "");
            std::string path = f.archive({kit_file("manifest.toml", manifest()),
                                          folder ? kit_folder(n) : kit_file(n, "escaped")});
            EXPECT_EQ(f.install(path).rfind("unsafe ZIP path: ", 0), 0u) << n;
            EXPECT_TRUE(f.tree().empty()) << n;
        }
    }
}
