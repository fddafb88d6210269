/*
 * Exercises the mod catalog against real files: scanning installed packages, reading and writing
 * the state file, identifying ROM images and verifying a ROM the user chose. Tests lay out a
 * temporary folder by hand, call the catalog functions in-process, and compare returned text,
 * catalog fields and bytes on disk with exact values. The scan fills the catalog's packages, while
 * choices live in its states map, which tests edit directly between calls. Verification reads the
 * chosen path from that same map and stores its results in the catalog's cache. Exact messages are
 * part of what is checked, so rewording an error breaks tests here.
 */
#include "mod_fixture.h"

#include "platform/digest.h"
#include "platform/plat.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// googletest builds a new fixture for each test, so folder and catalog start empty every time.
// SetUp names the mods folder without creating it; tests that need it on disk make it themselves,
// and several rely on its absence.
struct catalog_fixture : ::testing::Test {
    mod_temp_dir dir;
    mod_catalog cat;
    std::string root;
    void SetUp() override {
        root = dir / "mods";
        cat.mods_root = root;
        cat.game_id = MOD_TEST_GAME;
        cat.target_crc32 = MOD_TEST_CRC;
    }
    // Folds result and message into one string: an empty string stands for success, so a test
    // compares a single value.
    std::string scan() {
        std::string error;
        return mod_catalog_scan(&cat, &error) ? std::string() : error;
    }
};

// Eight lowercase hex digits and the terminator fill the nine characters exactly. The skip must
// not exceed the data size, because the subtraction is unsigned and would wrap.
std::string crc_text(const std::vector<uint8_t> &data, size_t skip) {
    char text[9];
    snprintf(text, sizeof text, "%08x", crc32_buffer(data.data() + skip, data.size() - skip));
    return text;
}

// The string is built from an iterator range, so zero bytes in an image are kept instead of ending
// the text.
void write_bytes(const std::string &path, const std::vector<uint8_t> &data) {
    mod_write_text(path, std::string(data.begin(), data.end()));
}

// Builds a 16-byte header and a body of the size the header announces, plus any extra bytes. With
// prg 2 and chr 1 the body is 2 * 16384 + 1 * 8192 = 40960 bytes; bit 2 of flags6 adds a 512-byte
// trainer.
std::vector<uint8_t> ines(uint8_t prg, uint8_t chr, uint8_t flags6 = 0, size_t extra = 0) {
    std::vector<uint8_t> d = {'N', 'E', 'S', 0x1a, prg, chr, flags6, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    size_t body = prg * 16384u + chr * 8192u + ((flags6 & 4) ? 512 : 0) + extra;
    // The bytes run 3, 10, 17 and so on. As 7 is odd, 256 different values pass before the pattern
    // repeats, so a shifted or shortened body gives different data.
    for (size_t i = 0; i < body; i++) d.push_back((uint8_t)(i * 7 + 3));
    return d;
}

}  // namespace

// ---- Scan and lookups ------------------------------------------------------

// A mods folder is made by the first install, not by looking into it: a
// folder that is missing, or cannot be made (under a file here, as under a
// folder the user may not write), holds no packages.
TEST_F(catalog_fixture, scan_of_a_missing_folder_finds_no_packages_and_makes_nothing) {
    EXPECT_EQ(scan(), "");
    EXPECT_TRUE(cat.packages.empty());
    EXPECT_FALSE(plat_file_exists(root.c_str()));
    mod_write_text(dir / "file", "x");
    cat.mods_root = dir / "file/mods";
    EXPECT_EQ(scan(), "");
    EXPECT_TRUE(cat.packages.empty());
}

TEST_F(catalog_fixture, current_version_is_the_selected_one_else_the_greatest_text) {
    const std::string F = mod_feature_section("feat");
    mod_install_manifest(root, "pkg", "1.9.0", mod_manifest("pkg", "1.9.0", F));
    mod_install_manifest(root, "pkg", "1.10.0", mod_manifest("pkg", "1.10.0", F));
    ASSERT_EQ(scan(), "");
    // Versions compare as text, not as numbers: at the third character '9' is greater than '1', so
    // 1.9.0 beats 1.10.0 while nothing is selected.
    EXPECT_EQ(mod_catalog_find_package(&cat, "pkg")->version, "1.9.0");
    EXPECT_EQ(mod_catalog_find_package(&cat, "pkg")->directory, root + "/packages/pkg/1.9.0");
    cat.states["pkg"].version = "1.10.0";
    EXPECT_EQ(mod_catalog_find_package(&cat, "pkg")->version, "1.10.0");
    // A selection that names no installed version is passed over, and the greatest text counts
    // again.
    cat.states["pkg"].version = "2.0";  // no longer installed
    EXPECT_EQ(mod_catalog_find_package(&cat, "pkg")->version, "1.9.0");
    EXPECT_EQ(mod_catalog_find_package(&cat, "nope"), nullptr);
}

TEST_F(catalog_fixture, scan_passes_over_strays_and_lists_packages_by_id) {
    mod_write_text(root + "/packages/stray.txt", "x");
    // A version folder without a manifest, and one where manifest.toml is itself a folder, are
    // both skipped without failing the scan.
    make_dirs(root + "/packages/empty/1.0");
    make_dirs(root + "/packages/dirmanifest/1.0/manifest.toml");
    mod_install_manifest(root, "zeta", "1", mod_manifest("zeta", "1", mod_feature_section("z")));
    mod_install_manifest(root, "alpha", "1",
                         mod_manifest("alpha", "1", mod_feature_section("b") + mod_feature_section("a")));
    ASSERT_EQ(scan(), "");
    std::vector<const mod_package *> list = mod_catalog_package_list(&cat);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->id, "alpha");
    EXPECT_EQ(list[1]->id, "zeta");
    std::vector<mod_feature_ref_pair> features = mod_catalog_feature_list(&cat);
    ASSERT_EQ(features.size(), 3u);
    // Features come in package order first and then in manifest order, not sorted by id: alpha
    // declares b before a, and zeta's feature follows both.
    EXPECT_EQ(features[0].feature->id, "b");
    EXPECT_EQ(features[1].feature->id, "a");
    EXPECT_EQ(features[2].package->id, "zeta");
}

TEST_F(catalog_fixture, scan_fails_on_a_bad_or_misnamed_manifest) {
    mod_install_manifest(root, "pkg", "1", "format_version = 7\n");
    EXPECT_EQ(scan(), "invalid or unsupported manifest field 'format_version' on line 1");
    // Each bad package is removed before the next is installed, so the following error can come
    // from the new one alone.
    plat_remove_tree((root + "/packages/pkg").c_str());
    mod_install_manifest(root, "folder", "1", mod_manifest("pkg", "1", mod_feature_section("f")));
    EXPECT_EQ(scan(), "package directory does not match manifest: " + root +
                          "/packages/folder/1/manifest.toml");
    plat_remove_tree((root + "/packages/folder").c_str());
    // Here the id matches and the version does not: folder 2 holds a manifest for version 1. Both
    // path parts have to agree with the manifest.
    mod_install_manifest(root, "pkg", "2", mod_manifest("pkg", "1", mod_feature_section("f")));
    EXPECT_EQ(scan(), "package directory does not match manifest: " + root +
                          "/packages/pkg/2/manifest.toml");
}

TEST_F(catalog_fixture, scan_reports_a_file_where_the_packages_folder_belongs) {
    mod_write_text(root + "/packages", "not a folder");
    // A missing packages folder counts as empty, but a plain file in its place is an error that
    // carries the system's text for ENOTDIR.
    EXPECT_EQ(scan(), std::string("cannot scan mods directory: ") + plat_error_text(ENOTDIR));
}

TEST_F(catalog_fixture, enabled_test_and_option_value_create_state_entries) {
    mod_install_manifest(
        root, "pkg", "1.0",
        mod_manifest("pkg", "1.0",
                     mod_feature_section("feat", "default_enabled = true\n") +
                         "[[option]]\nfeature = \"feat\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = "
                         "\"integer\"\nmax = 9\ndefault = 4\n"));
    ASSERT_EQ(scan(), "");
    const mod_package *pkg = mod_catalog_find_package(&cat, "pkg");
    const mod_feature *feat = mod_package_find_feature(*pkg, "feat");
    const mod_option *speed = mod_package_find_option(*pkg, "feat", "speed");
    ASSERT_TRUE(feat && speed);

    // With no value stored the option's default applies, and merely asking already creates the
    // package's state entry with the current version.
    EXPECT_EQ(mod_catalog_option_effective(&cat, *pkg, *feat, *speed), "4");
    // Uses count because operator[] on the map would itself create the entry being tested for.
    ASSERT_EQ(cat.states.count("pkg"), 1u);
    EXPECT_EQ(cat.states["pkg"].version, "1.0");
    EXPECT_FALSE(cat.states["pkg"].features["feat"].enabled);  // not touched by the value

    // This query is what copies default_enabled into the state. It leaves is_explicit false, so a
    // default stays distinguishable from a user's choice.
    EXPECT_TRUE(mod_catalog_is_feature_enabled(&cat, *pkg, *feat));
    EXPECT_TRUE(cat.states["pkg"].features["feat"].enabled);
    EXPECT_FALSE(cat.states["pkg"].features["feat"].is_explicit);
    // Enabled is false and is_explicit true: a chosen off outweighs default_enabled = true, and
    // the stored 7 outweighs the default 4.
    cat.states["pkg"].features["feat"] = {false, true, {{"speed", "7"}}};
    EXPECT_FALSE(mod_catalog_is_feature_enabled(&cat, *pkg, *feat));
    EXPECT_EQ(mod_catalog_option_effective(&cat, *pkg, *feat, *speed), "7");
}

TEST_F(catalog_fixture, target_test_needs_game_and_crc) {
    mod_package pkg;
    EXPECT_FALSE(mod_package_supports_target(pkg, &cat));
    // One entry has the right game with another CRC, the other the right CRC with another game.
    // Both must match within the same entry, so the pair together still supports nothing.
    pkg.targets = {{MOD_TEST_GAME, "ffffffff"}, {"other", MOD_TEST_CRC}};
    EXPECT_FALSE(mod_package_supports_target(pkg, &cat));
    pkg.targets.push_back({MOD_TEST_GAME, MOD_TEST_CRC});
    EXPECT_TRUE(mod_package_supports_target(pkg, &cat));
}

// ---- State file ------------------------------------------------------------

// No choices and no file: nothing to keep, so nothing is made (the program
// plays from a folder that takes no files); a file once written is kept up
// to date, also when the choices are gone.
TEST_F(catalog_fixture, empty_folder_reads_no_state_and_an_empty_state_makes_no_file) {
    std::string error;
    ASSERT_TRUE(mod_state_read(&cat, &error));
    EXPECT_TRUE(cat.states.empty());
    ASSERT_TRUE(mod_state_write(&cat, &error)) << error;
    EXPECT_FALSE(plat_file_exists(root.c_str()));
    mod_write_text(dir / "file", "x");
    cat.mods_root = dir / "file/mods";
    // No folder can be made below a plain file, so success here shows that an empty state does not
    // even try to write.
    ASSERT_TRUE(mod_state_write(&cat, &error)) << error;

    cat.mods_root = root;
    cat.states["pkg"].version = "1";
    ASSERT_TRUE(mod_state_write(&cat, &error)) << error;
    EXPECT_EQ(mod_read_text(root + "/state.toml"), "format_version = 1\n\n[[package]]\nid = \"pkg\"\nversion = \"1\"\n");
    // The file exists by now, so clearing the choices rewrites it down to the version line instead
    // of leaving the old package in it.
    cat.states.clear();
    ASSERT_TRUE(mod_state_write(&cat, &error)) << error;
    EXPECT_EQ(mod_read_text(root + "/state.toml"), "format_version = 1\n");
}

TEST_F(catalog_fixture, state_file_layout_is_exact) {
    cat.states["pkg"].version = "1.0";
    cat.states["pkg"].features["feat"].enabled = true;
    // An empty resource path is left out of the file: the expected text below has no resource
    // section for pkg.
    cat.states["pkg"].resources["rom"] = "";
    cat.states["b"].version = "2";
    // Given as zoom then mode, written as mode then zoom, so the text does not depend on the order
    // in which values were set.
    cat.states["b"].features["x"].values = {{"zoom", "3"}, {"mode", "wide"}};
    cat.states["b"].resources["owner"] = "/roms/game.nes";
    std::string error;
    ASSERT_TRUE(mod_state_write(&cat, &error)) << error;
    // All package sections come first, ordered by id. Then each package's features and resources
    // follow, which puts b's resource ahead of pkg's feature.
    EXPECT_EQ(mod_read_text(root + "/state.toml"),
              "format_version = 1\n"
              "\n[[package]]\nid = \"b\"\nversion = \"2\"\n"
              "\n[[package]]\nid = \"pkg\"\nversion = \"1.0\"\n"
              "\n[[feature]]\npackage_id = \"b\"\nid = \"x\"\nenabled = false\n"
              "\n[feature.values]\nmode = \"wide\"\nzoom = \"3\"\n"
              "\n[[resource]]\npackage_id = \"b\"\nid = \"owner\"\npath = \"/roms/game.nes\"\n"
              "\n[[feature]]\npackage_id = \"pkg\"\nid = \"feat\"\nenabled = true\n");
    EXPECT_FALSE(plat_file_exists((root + "/state.toml.tmp").c_str()));
}

TEST_F(catalog_fixture, awkward_texts_round_trip_line_for_line) {
    // Holds a quote, a backslash, a newline, a carriage return, a tab and the # that starts a TOML
    // comment. Each would break a quoted line or cut it short if it were not escaped.
    const std::string odd = "q\"b\\s\nl\rc\tt#h";
    cat.states[odd].version = odd;
    cat.states[odd].features[odd].values["opt"] = odd;
    cat.states[odd].features[odd].enabled = true;
    cat.states[odd].resources[odd] = odd;
    // This package is not installed, yet its entry must survive the round trip; the size check
    // after reading counts it.
    cat.states["not-installed"].version = "9";
    std::string error;
    ASSERT_TRUE(mod_state_write(&cat, &error));
    std::string first = mod_read_text(root + "/state.toml");
    mod_state_map saved = cat.states;
    ASSERT_TRUE(mod_state_read(&cat, &error));
    ASSERT_EQ(cat.states.size(), 2u);
    const mod_feature_state &fs = cat.states[odd].features[odd];
    EXPECT_EQ(cat.states[odd].version, odd);
    EXPECT_EQ(fs.values.at("opt"), odd);
    // The test set enabled but not is_explicit before writing. Reading an enabled line is what
    // marks the feature as a choice.
    EXPECT_TRUE(fs.enabled && fs.is_explicit);
    EXPECT_EQ(cat.states[odd].resources[odd], odd);
    // Writing what was just read must give the same bytes, so repeated saves do not alter the
    // file.
    ASSERT_TRUE(mod_state_write(&cat, &error));
    EXPECT_EQ(mod_read_text(root + "/state.toml"), first);
}

TEST_F(catalog_fixture, lenient_reader_passes_over_what_it_does_not_know) {
    // A key counts once its section's id is known: the version before id = "a" is dropped and the
    // one after it gives 1. The resource's path comes before its id and is lost in the same way.
    // Lines end in CR LF, which must not end up in the values.
    mod_write_text(root + "/state.toml",
                   "format_version = 99\r\n"
                   "[[package]]\r\nversion = \"ignored\"\r\nid = \"a\"\r\nversion = \"1\"\r\n"
                   "[feature.values]\r\nlost = \"x\"\r\n"
                   "[[feature]]\r\npackage_id = \"a\"\r\nid = \"f\"\r\n"
                   "[[other]]\r\nenabled = true\r\n"
                   "[[feature]]\r\npackage_id = \"a\"\r\nid = \"g\"\r\nenabled = yes\r\n"
                   "[[feature]]\r\npackage_id = \"a\"\r\nid = \"h\"\r\n"
                   "[[resource]]\r\npath = \"early\"\r\npackage_id = \"a\"\r\nid = \"r\"\r\n"
                   "junk line\r\n");
    std::string error = "untouched";
    ASSERT_TRUE(mod_state_read(&cat, &error));
    // The reader leaves the error text alone when it succeeds, even though it skipped several
    // lines.
    EXPECT_EQ(error, "untouched");
    const mod_package_state &a = cat.states["a"];
    EXPECT_EQ(cat.states.size(), 1u);
    EXPECT_EQ(a.version, "1");
    EXPECT_TRUE(a.features.at("f").enabled && a.features.at("f").is_explicit);  // [[other]] kept [[feature]]
    // The word yes is not a boolean, so g keeps no choice, just like h, which has no enabled line
    // at all.
    EXPECT_FALSE(a.features.at("g").is_explicit);
    EXPECT_FALSE(a.features.at("h").is_explicit);
    // The values section stood before any feature section, so its entry belongs to no feature and
    // must not turn up in f.
    EXPECT_TRUE(a.features.at("f").values.empty());
    EXPECT_EQ(a.resources.at("r"), "");
}

TEST_F(catalog_fixture, unreadable_state_fails_and_leaves_no_states) {
    // A folder under the file's name cannot be read as a file by any user, whereas permission bits
    // would not stop root.
    make_dirs(root + "/state.toml");
    // A leftover entry from before the call: a failed read must clear it, or old choices would
    // pass for the file's contents.
    cat.states["x"].version = "1";
    std::string error;
    EXPECT_FALSE(mod_state_read(&cat, &error));
    EXPECT_EQ(error, "cannot read mod state: " + root + "/state.toml: a folder");
    EXPECT_TRUE(cat.states.empty());
}

TEST_F(catalog_fixture, failed_publish_keeps_the_old_state_file) {
    std::string error;
    cat.states["a"].version = "1";
    ASSERT_TRUE(mod_state_write(&cat, &error));
    std::string old = mod_read_text(root + "/state.toml");
    // No temporary can be created: every name this writer may use is taken.
    const std::string pid = std::to_string(getpid());
    // For a process id of 42 these run from state.toml.tmp-42-0 to state.toml.tmp-42-99. The
    // writer runs in this same process, so its names carry the same id.
    for (int n = 0; n < 100; n++) make_dirs(root + "/state.toml.tmp-" + pid + "-" + std::to_string(n));
    cat.states["b"].version = "2";
    EXPECT_FALSE(mod_state_write(&cat, &error));
    EXPECT_EQ(error, "cannot write mod state");
    EXPECT_EQ(mod_read_text(root + "/state.toml"), old);
    // The names are freed so that the next write gets past creating its temporary and fails at the
    // later publishing step.
    for (int n = 0; n < 100; n++) plat_remove_tree((root + "/state.toml.tmp-" + pid + "-" + std::to_string(n)).c_str());
    // A target that cannot be replaced: the old content survives, no
    // temporary is left.
    plat_remove_file((root + "/state.toml").c_str());
    // A folder with something in it cannot be replaced by renaming a file onto it.
    make_dirs(root + "/state.toml/keep");
    EXPECT_FALSE(mod_state_write(&cat, &error));
    // Searching backwards from position 0 is a prefix test; the rest of the message holds the
    // reason and is not compared.
    EXPECT_EQ(error.rfind("cannot publish mod state: ", 0), 0u) << error;
    struct stat st;
    EXPECT_EQ(stat((root + "/state.toml/keep").c_str(), &st), 0);
    std::vector<std::string> names;
    ASSERT_EQ(plat_list_dir(root.c_str(), names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"state.toml"});
}

// A link planted at the name earlier programs wrote through is left alone:
// the file it points to keeps its bytes.
TEST_F(catalog_fixture, a_link_at_the_old_temporary_name_is_not_written_through) {
    make_dirs(root);
    std::string victim = dir / "victim.txt";
    mod_write_text(victim, "not the mod state");
    ASSERT_EQ(symlink(victim.c_str(), (root + "/state.toml.tmp").c_str()), 0);
    cat.states["a"].version = "1";
    std::string error;
    ASSERT_TRUE(mod_state_write(&cat, &error)) << error;
    EXPECT_EQ(mod_read_text(victim), "not the mod state");
    // The write has to succeed as well as avoid the link, so the published file must hold the full
    // state text.
    EXPECT_EQ(mod_read_text(root + "/state.toml"), mod_state_text(cat.states));
}

// Linked folders below the mods root refuse the scan: packages would be read
// from, and installed into, wherever they point.
TEST_F(catalog_fixture, linked_package_folders_refuse_the_scan) {
    std::string elsewhere = dir / "elsewhere";
    // The package behind the links is valid, so a refusal can come from the link and not from its
    // contents.
    mod_install_manifest(elsewhere, "pkg", "1", mod_manifest("pkg", "1", mod_feature_section("f")));
    const struct {
        std::string link, to;
    } cases[] = {
        {root + "/packages", elsewhere + "/packages"},
        {root + "/packages/pkg", elsewhere + "/packages/pkg"},
        {root + "/packages/pkg/1", elsewhere + "/packages/pkg/1"},
    };
    for (const auto &c : cases) {
        plat_remove_tree(root.c_str());
        // Makes just the parent folders, as symlink fails if the name itself exists. For the pkg
        // case that is root/packages.
        make_dirs(c.link.substr(0, c.link.find_last_of('/')));
        ASSERT_EQ(symlink(c.to.c_str(), c.link.c_str()), 0);
        EXPECT_EQ(scan(), "mods folder holds a symbolic link: " + c.link);
        EXPECT_TRUE(cat.packages.empty());
    }
}

// A folder refused at the open leaves nothing it created behind.
TEST_F(catalog_fixture, a_refused_open_creates_no_folders) {
    make_dirs(root + "/state.toml");  // unreadable state
    std::string error;
    EXPECT_FALSE(mod_catalog_open_target(root, MOD_TEST_GAME, MOD_TEST_CRC, &error));
    EXPECT_EQ(error, "cannot read mod state: " + root + "/state.toml: a folder");
    std::vector<std::string> names;
    ASSERT_EQ(plat_list_dir(root.c_str(), names), 0);
    // The list must hold nothing but the blocking entry the test made itself; a packages folder
    // created early would show up here.
    EXPECT_EQ(names, std::vector<std::string>{"state.toml"});
}

// A state this program would lose parts of by rewriting it is kept: the
// write fails and says why, and the file stays as it was.
TEST_F(catalog_fixture, a_state_from_a_newer_program_or_with_unknown_sections_is_kept) {
    const struct {
        std::string text, why;
    } cases[] = {
        {"format_version = 2\n[[package]]\nid = \"a\"\nversion = \"1\"\n",
         "it was written by a newer program (format_version 2)"},
        {"format_version = 1\n[[package]]\nid = \"a\"\nversion = \"1\"\n[[profile]]\nname = \"x\"\n",
         "it holds a section this program does not know: [[profile]]"},
    };
    for (const auto &c : cases) {
        mod_write_text(root + "/state.toml", c.text);
        std::string error;
        // Reading such a file still succeeds and yields package a, so the user's choices apply
        // even though saving is refused.
        ASSERT_TRUE(mod_state_read(&cat, &error));
        EXPECT_EQ(cat.states.at("a").version, "1");
        EXPECT_FALSE(mod_state_write(&cat, &error));
        EXPECT_EQ(error, "cannot write mod state: state.toml is kept, " + c.why);
        // The comparison covers the whole text, because a partly rewritten file would lose the
        // very section that made the writer refuse.
        EXPECT_EQ(mod_read_text(root + "/state.toml"), c.text);
    }
    // The program's own form is written over as before.
    mod_write_text(root + "/state.toml", "format_version = 1\n");
    std::string error;
    ASSERT_TRUE(mod_state_read(&cat, &error));
    EXPECT_TRUE(mod_state_write(&cat, &error)) << error;
}

// ---- ROM identity ------------------------------------------------------------

TEST(RomIdentity, header_skips_and_refusals) {
    mod_temp_dir dir;
    std::vector<uint8_t> header_only = ines(0, 0);
    std::vector<uint8_t> seventeen = header_only;
    // One byte after the header is the smallest image that has something to identify; the bare
    // header is refused.
    seventeen.push_back(0x5a);
    // The expected identity skips 16 bytes and no more, so the 512-byte trainer is part of the
    // CRC.
    std::vector<uint8_t> trainer = ines(1, 0, 0x04);
    std::vector<uint8_t> fds = {'F', 'D', 'S', 0x1a, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 8, 7};
    // A disk image without a header is known by its first 15 bytes, and its CRC covers the file
    // from byte 0.
    std::vector<uint8_t> raw_disk = {0x01};
    for (char c : std::string("*NINTENDO-HVC*")) raw_disk.push_back((uint8_t)c);
    std::vector<uint8_t> bad_magic = seventeen;
    bad_magic[3] = 0x1b;
    const struct {
        const char *what;
        std::vector<uint8_t> data;
        std::string identity;  // empty: refused
    } cases[] = {
        {"header only", header_only, ""},
        {"17-byte iNES", seventeen, crc_text({0x5a}, 0)},
        {"iNES with trainer", trainer, crc_text(trainer, 16)},
        {"FDS with header", fds, crc_text(fds, 16)},
        {"raw disk", raw_disk, crc_text(raw_disk, 0)},
        {"bad magic", bad_magic, ""},
        {"empty", {}, ""},
    };
    for (const auto &c : cases) {
        std::string path = dir / "image";
        write_bytes(path, c.data);
        std::string identity, error;
        bool ok = mod_rom_identify(path.c_str(), &identity, &error);
        EXPECT_EQ(ok, !c.identity.empty()) << c.what;
        // On success this compares the identity, on refusal the message, so each case checks the
        // output that matters for it.
        EXPECT_EQ(ok ? identity : error,
                  ok ? c.identity : "selected image is not a valid iNES ROM or FDS disk image")
            << c.what;
    }
    // The 17-byte case against an independent CRC-32 (zlib) of the byte 0x5a.
    EXPECT_EQ(crc_text({0x5a}, 0), "59bc5767");
    std::string identity, error;
    EXPECT_FALSE(mod_rom_identify((dir / "missing.nes").c_str(), &identity, &error));
    // The / operator binds tighter than +, so the folder and file name are joined before the
    // prefix is added.
    EXPECT_EQ(error, "cannot open " + dir / "missing.nes");
}

TEST(ModReadFile, limit_is_enforced_before_reading) {
    mod_temp_dir dir;
    std::string path = dir / "big";
    mod_write_text(path, "");
    // Stretches the file to one byte over the limit without writing any data, which keeps the test
    // quick whatever the limit is.
    ASSERT_EQ(truncate(path.c_str(), (off_t)MOD_READ_LIMIT + 1), 0);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(mod_read_file(path.c_str(), bytes, &error));
    EXPECT_EQ(error, "archive is too large");
    std::vector<uint8_t> small;
    mod_write_text(path, "abc");
    // The limit is inclusive: three bytes pass with a limit of 3 and are too large for a limit of
    // 2.
    EXPECT_EQ(plat_read_file_max(path.c_str(), 3, small), PLAT_READ_OK);
    EXPECT_EQ(plat_read_file_max(path.c_str(), 2, small), PLAT_READ_TOO_LARGE);
    // This is the standard SHA-1 test value for "abc"; the length 3 leaves out the terminator.
    EXPECT_EQ(mod_sha1_hex((const uint8_t *)"abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// ---- Owner ROM verification ----------------------------------------------------

namespace {

// Adds a package and a ROM description built in memory. They are handed straight to the verifier,
// so no manifest is installed and no scan is needed.
struct verify_fixture : catalog_fixture {
    mod_package pkg;
    mod_external_rom rom;
    std::string rom_path;
    void SetUp() override {
        // Overriding SetUp replaces the base version, so it has to be called by hand or the
        // catalog would have no folder or target.
        catalog_fixture::SetUp();
        pkg.id = "pkg";
        pkg.version = "1";
        rom.id = "owner";
        rom.identity = "Game (USA)";
        rom.format = "nes";
        rom_path = dir / "owner.nes";
    }
    // The keys repeat pkg.id and rom.id from SetUp; if they differed, the verifier would report
    // that nothing is selected.
    void choose(const std::string &path) { cat.states["pkg"].resources["owner"] = path; }
    mod_external_rom_status verify(bool reverify = false) {
        return mod_external_rom_verify(&cat, pkg, rom, reverify);
    }
    // The wanted digest stands second in the list, so a match shows that verification looks past
    // the first entry.
    void accept(const std::vector<uint8_t> &normalized) {
        rom.normalized_sha1 = {std::string(40, '0'), mod_sha1_hex(normalized.data(), normalized.size())};
    }
};

// The UTF-8 bytes of an em dash between two spaces. The space after the last escape also ends it,
// as a hex escape takes in every hex digit that follows.
const std::string DASH = " \xe2\x80\x94 ";

}  // namespace

TEST_F(verify_fixture, nothing_chosen_reports_without_the_cache) {
    EXPECT_EQ(verify().status, "Not selected" + DASH + "required before enabling");
    rom.required = false;
    EXPECT_EQ(verify().status, "Not selected" + DASH + "optional");
    EXPECT_TRUE(cat.verify_cache.empty());
    choose(dir / "missing.nes");
    EXPECT_EQ(verify().status, "Cannot read selected file");
    // Neither a missing choice nor an unreadable file is cached, so a file that appears later is
    // not answered with an old failure.
    EXPECT_TRUE(cat.verify_cache.empty());
}

TEST_F(verify_fixture, nes_images_are_normalised_before_hashing) {
    std::vector<uint8_t> image = ines(2, 1);
    // The digest and size describe the image without its 16-byte header, which is why a file with
    // a header and one without can both match.
    std::vector<uint8_t> body(image.begin() + 16, image.end());
    accept(body);
    rom.size = (int64_t)body.size();
    choose(rom_path);
    const struct {
        const char *what;
        std::vector<uint8_t> data;
        std::string status;
    } cases[] = {
        {"iNES", image, "Verified" + DASH + "Game (USA)"},
        {"headerless", body, "Verified" + DASH + "Game (USA)"},
        {"headerless wrong size", std::vector<uint8_t>(body.begin(), body.end() - 1),
         "Wrong normalized NES size" + DASH + "expected 40960 bytes"},
        {"trainer", ines(2, 1, 0x04), "Trainer-bearing NES ROMs are unsupported"},
        {"other size in header", ines(1, 1), "Wrong normalized NES size" + DASH + "expected 40960 bytes"},
        {"extra bytes", ines(2, 1, 0, 1), "Malformed or truncated NES ROM image"},
        {"other revision", ines(2, 1, 0, 0), ""},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> data = c.data;
        std::string expect = c.status;
        // Byte 100 lies past the header, so the size and layout stay right and the checksum alone
        // can fail.
        if (expect.empty()) {  // same size, one byte changed
            data[100] ^= 0xff;
            expect = "Checksum mismatch" + DASH + "unsupported ROM revision";
        }
        write_bytes(rom_path, data);
        // The same path is rewritten in quick succession, and files of equal size could share a
        // timestamp. Forcing a fresh check keeps the cache from answering for the previous case.
        mod_external_rom_status st = verify(true);
        EXPECT_EQ(st.status, expect) << c.what;
        EXPECT_EQ(st.verified, expect.rfind("Verified", 0) == 0) << c.what;
    }
    std::vector<uint8_t> nes2 = image;
    // This value in byte 7 marks the header as NES 2.0, where byte 9 extends the sizes; 0x0f there
    // selects the exponent form for PRG.
    nes2[7] = 0x08;
    nes2[9] = 0x0f;
    write_bytes(rom_path, nes2);
    EXPECT_EQ(verify(true).status, "NES 2.0 exponent-sized ROMs are unsupported");
    nes2[9] = 0x10;  // CHR units 0x101: size differs
    write_bytes(rom_path, nes2);
    EXPECT_EQ(verify(true).status, "Wrong normalized NES size" + DASH + "expected 40960 bytes");
}

TEST_F(verify_fixture, n64_byte_orders_normalise_to_big_endian) {
    rom.format = "n64";
    std::vector<uint8_t> big = {0x80, 0x37, 0x12, 0x40, 1, 2, 3, 4, 5, 6, 7};
    accept(big);
    rom.size = (int64_t)big.size();
    choose(rom_path);
    // Bytes are swapped in pairs. The length of 11 is odd, so the last byte has no partner and
    // stays in place.
    std::vector<uint8_t> swapped = {0x37, 0x80, 0x40, 0x12, 2, 1, 4, 3, 6, 5, 7};
    // Groups of four are reversed, and the remaining 5, 6, 7 do not fill a group and are left as
    // they are.
    std::vector<uint8_t> little = {0x40, 0x12, 0x37, 0x80, 4, 3, 2, 1, 5, 6, 7};
    for (const auto &data : {big, swapped, little}) {
        write_bytes(rom_path, data);
        EXPECT_TRUE(verify(true).verified);
    }
    std::vector<uint8_t> other = big;
    other[0] = 0x12;
    write_bytes(rom_path, other);
    EXPECT_EQ(verify(true).status, "Unrecognized N64 ROM byte order");
    rom.size = 12;
    // The file still has the unknown first byte, yet the size is reported: the size check comes
    // before the byte order check.
    EXPECT_EQ(verify(true).status, "Wrong size" + DASH + "expected 12 bytes");
    rom.format = "raw";
    EXPECT_EQ(verify(true).status, "Wrong size" + DASH + "expected 12 bytes");
}

TEST_F(verify_fixture, cache_answers_until_the_file_changes) {
    rom.format = "raw";
    std::vector<uint8_t> data = {1, 2, 3, 4};
    accept(data);
    rom.size = 4;
    write_bytes(rom_path, data);
    choose(rom_path);
    // A fixed access and modification time, set again after each write, makes the files look
    // unchanged to the cache.
    struct timeval times[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(utimes(rom_path.c_str(), times), 0);
    EXPECT_TRUE(verify().verified);
    // Same size and time, different bytes: a cache hit does not read the file.
    write_bytes(rom_path, {9, 9, 9, 9});
    ASSERT_EQ(utimes(rom_path.c_str(), times), 0);
    EXPECT_TRUE(verify().verified);
    EXPECT_FALSE(verify(true).verified);  // reverify reads it
    write_bytes(rom_path, data);
    ASSERT_EQ(utimes(rom_path.c_str(), times), 0);
    EXPECT_FALSE(verify().verified);  // the reverify result was stored
    // The second element is the modification time. Moving it by 5 seconds makes the stored failure
    // stale, and the file, which holds the right data again, is read.
    times[1].tv_sec += 5;             // touched
    ASSERT_EQ(utimes(rom_path.c_str(), times), 0);
    EXPECT_TRUE(verify().verified);
    // All those checks share one entry. Its key names the package, version, ROM and accepted
    // digests but not the file, so a new result replaces the old one.
    ASSERT_EQ(cat.verify_cache.size(), 1u);
    EXPECT_EQ(cat.verify_cache.begin()->first,
              "pkg:1:owner:" + std::string(40, '0') + ":" + rom.normalized_sha1[1]);
}
