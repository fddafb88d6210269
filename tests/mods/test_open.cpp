/*
 * Tests what opening a mod catalog does to its features and stored state, and what a later commit
 * and plugin start make of the result. The tests share the one catalog that mod_catalog_get()
 * returns, so the fixture resets it before and after each of them. A typical test installs
 * manifests under a temporary root, opens the catalog for a game and CRC, commits the selection
 * and, where plugins matter, starts them. Results are read through the public calls, through the
 * catalog's own fields and from the written state.toml.
 */
#include "mod_fixture.h"

#include "mods/mod_ops.h"
#include "platform/plat.h"

#include <gtest/gtest.h>

namespace {

// The plugin callback takes no argument, so it counts in a global. The fixture does not reset it;
// a test sets it to 0 just before it starts the plugins.
int plugin_runs = 0;
void count_start() { plugin_runs++; }

// Holds the temporary mods root and the shared catalog. The root is only a path until a test
// installs something, which lets tests open a folder that does not exist.
struct open_fixture : ::testing::Test {
    mod_temp_dir dir;
    std::string root;
    mod_catalog *cat = mod_catalog_get();
    void SetUp() override {
        *cat = mod_catalog{};
        root = dir / "mods";
        // The manifests name this plugin by id, and the id leads to count_start, so a started
        // plugin shows up in plugin_runs.
        mod_catalog_register_trusted_plugin("test.counter", count_start);
    }
    void TearDown() override { *cat = mod_catalog{}; }
    // A package version targeting the test game with `crc` (default: the test target).
    void install(const std::string &id, const std::string &sections, const std::string &crc = MOD_TEST_CRC) {
        std::string text = mod_manifest(id, "1", sections);
        // Swaps the first occurrence of the test CRC, eight characters long, for the wanted one.
        // The manifest text has to contain it, since replace throws when find comes back
        // empty-handed.
        text.replace(text.find(MOD_TEST_CRC), 8, crc);
        mod_install_manifest(root, id, "1", text);
    }
    // Returns the raw result instead of asserting, because several tests expect the open to fail.
    int open() { return mod_catalog_open(root.c_str(), MOD_TEST_GAME, MOD_TEST_CRC); }
};

const std::string ON = "default_enabled = true\n";

// An iNES image whose identity is the test target's CRC is hard to make; the
// tests open the catalog for whatever identity this image has instead.
std::string write_rom(const std::string &path, uint8_t fill) {
    // A 16-byte header followed by one 16 KiB program bank, which is the count of 1 in the fifth
    // byte. The explicit length 6 keeps the trailing zero of the literal. Different fill bytes
    // give images with different contents, and so different identities.
    std::string rom = std::string("NES\x1a\x01\x00", 6) + std::string(10, '\0') + std::string(16384, (char)fill);
    mod_write_text(path, rom);
    std::string identity, error;
    // This has to be EXPECT and not ASSERT, because a fatal assertion can only be used in a
    // function that returns void.
    EXPECT_TRUE(mod_rom_identify(path.c_str(), &identity, &error)) << error;
    return identity;
}

}  // namespace

TEST_F(open_fixture, before_any_open_the_entry_points_answer_no) {
    // The buffer starts with text in it, so the empty string checked below proves that the failed
    // lookup cleared it.
    char buf[16] = "x";
    EXPECT_EQ(mod_catalog_has_feature("a", "b"), 0);
    EXPECT_EQ(mod_catalog_feature_enabled("a", "b"), 0);
    EXPECT_EQ(mod_catalog_option_value("a", "b", "c", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_STREQ(mod_catalog_last_error(), "");
    // Committing without a ROM succeeds even though nothing was opened, so a caller need not have
    // a catalog in order to play.
    EXPECT_EQ(mod_catalog_commit_selection(nullptr), 1);
    EXPECT_EQ(mod_catalog_get_ops(), nullptr);
    EXPECT_EQ(mod_catalog_has_feature(nullptr, nullptr), 0);
    EXPECT_EQ(mod_catalog_feature_needs_restart("a", "b"), 0);
}

// A missing mods folder opens empty and stays missing, also through Play's
// commit, and so does one that cannot be made: the program plays from a
// folder that takes no files.
TEST_F(open_fixture, opening_a_missing_folder_makes_nothing) {
    // A regular file stands where the second path needs a folder, so no directory could be created
    // beneath it.
    mod_write_text(dir / "file", "x");
    for (const std::string &missing : {root, dir / "file/mods"}) {
        SCOPED_TRACE(missing);
        ASSERT_EQ(mod_catalog_open(missing.c_str(), MOD_TEST_GAME, MOD_TEST_CRC), 1) << mod_catalog_last_error();
        EXPECT_TRUE(cat->loaded);
        EXPECT_EQ(mod_catalog_get_ops(), &mod_catalog_ops);
        EXPECT_EQ(mod_catalog_commit_selection(nullptr), 1) << mod_catalog_last_error();
        EXPECT_FALSE(plat_file_exists(missing.c_str()));
    }
}

TEST_F(open_fixture, target_identity_must_be_valid) {
    // Each row breaks one part of the identity: upper-case hex digits, an empty game, a null game,
    // a null CRC and a CRC of seven digits.
    const struct {
        const char *game;
        const char *crc;
    } cases[] = {{MOD_TEST_GAME, "0123ABCD"}, {"", MOD_TEST_CRC}, {nullptr, MOD_TEST_CRC},
                 {MOD_TEST_GAME, nullptr},    {MOD_TEST_GAME, "0123abc"}};
    for (const auto &c : cases) {
        EXPECT_EQ(mod_catalog_open(root.c_str(), c.game, c.crc), 0);
        EXPECT_STREQ(mod_catalog_last_error(), "invalid NES mod target identity");
        EXPECT_EQ(mod_catalog_get_ops(), nullptr);
    }
}

TEST_F(open_fixture, malformed_package_keeps_the_catalog_closed) {
    install("good", mod_feature_section("f", ON) +
                        "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ndefault = true\n");
    mod_install_manifest(root, "zzz", "1", "format_version = 1\n[[target]\n");
    EXPECT_EQ(open(), 0);
    EXPECT_STREQ(mod_catalog_last_error(), "invalid manifest line 2");
    EXPECT_EQ(mod_catalog_get_ops(), nullptr);
    EXPECT_EQ(mod_catalog_has_feature("good", "f"), 0);
    EXPECT_EQ(mod_catalog_feature_enabled("good", "f"), 0);

    // A failed open keeps what it had scanned: the option still answers.
    plat_remove_tree((root + "/packages/zzz").c_str());
    // A folder in place of the state file makes the read fail after the packages were scanned, so
    // this open gets further than the one above and fails at a later step.
    make_dirs(root + "/state.toml");
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(std::string(mod_catalog_last_error()), "cannot read mod state: " + root + "/state.toml: a folder");
    EXPECT_EQ(mod_catalog_has_feature("good", "f"), 0);
    char buf[8];
    EXPECT_EQ(mod_catalog_option_value("good", "f", "o", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "true");
}

// The buffer of 16 bytes is the limit here. "fifteen-chars-1" needs 15 bytes and a terminator and
// just fits; "sixteen-chars-12" would need 17, and the answer is then an empty string and not a
// cut one.
TEST_F(open_fixture, option_value_fits_or_answers_empty) {
    install("pkg", mod_feature_section("f") +
                       "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"choice\"\n"
                       "default = \"fifteen-chars-1\"\n[[option.choice]]\nvalue = \"fifteen-chars-1\"\n"
                       "label = \"A\"\n[[option.choice]]\nvalue = \"sixteen-chars-12\"\nlabel = \"B\"\n");
    ASSERT_EQ(open(), 1);
    char buf[16];
    EXPECT_EQ(mod_catalog_option_value("pkg", "f", "o", buf, 16), 1);
    EXPECT_STREQ(buf, "fifteen-chars-1");
    EXPECT_EQ(mod_catalog_has_feature("pkg", "f"), 1);
    EXPECT_EQ(mod_catalog_has_feature("pkg", "g"), 0);
    // Written straight into the state, so only the lookup's own length check is at work.
    cat->states["pkg"].features["f"].values["o"] = "sixteen-chars-12";
    EXPECT_EQ(mod_catalog_option_value("pkg", "f", "o", buf, 16), 0);
    EXPECT_STREQ(buf, "");
    // With a size of 0 there is no room even for the terminator, so the call has to fail without
    // relying on the buffer.
    EXPECT_EQ(mod_catalog_option_value("pkg", "f", "o", buf, 0), 0);
    EXPECT_EQ(mod_catalog_option_value("pkg", "f", "none", buf, 16), 0);
}

TEST_F(open_fixture, feature_query_creates_entries_the_next_commit_stores) {
    install("pkg", mod_feature_section("f"));
    ASSERT_EQ(open(), 1);
    // Emptying the states removes what the open had set up. The query below then has to put the
    // package and feature back, which shows that it is not a pure read: the commit writes the
    // entries it made.
    cat->states.clear();
    EXPECT_EQ(mod_catalog_feature_enabled("pkg", "f"), 0);
    ASSERT_EQ(mod_catalog_commit_selection(nullptr), 1);
    EXPECT_EQ(mod_read_text(root + "/state.toml"),
              "format_version = 1\n\n[[package]]\nid = \"pkg\"\nversion = \"1\"\n\n[[feature]]\n"
              "package_id = \"pkg\"\nid = \"f\"\nenabled = false\n");
}

// The feature pkg/new names legacy/old/flag as the option it replaces. It comes out enabled only
// when the old feature was on and its flag was "true", and the stored value "speed" moves along,
// because the new feature has an option of that id. A flag that is neither "true" nor "false"
// moves nothing, and a stored choice for the new feature wins over the migration.
TEST_F(open_fixture, migration_carries_superseded_options) {
    const std::string old_feature =
        mod_feature_section("old") + "[[option]]\nfeature = \"old\"\nid = \"flag\"\nlabel = \"Flag\"\n";
    const std::string new_feature =
        mod_feature_section("new", "migrate_from_option = \"legacy/old/flag\"\n") +
        "[[option]]\nfeature = \"new\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmax = 9\n"
        "default = 1\n";
    const struct {
        const char *what;
        bool source_enabled;
        const char *flag;
        const char *stored_new;  // a state block for "new", or empty
        int expect_explicit;     // -1: no state change
        bool expect_enabled;
        const char *expect_speed;  // null: no value copied
    } cases[] = {
        {"on and true", true, "true", "", 1, true, "7"},
        {"on and false", true, "false", "", 1, false, "7"},
        {"off and true", false, "true", "", 1, false, "7"},
        {"other text", true, "yes", "", -1, false, nullptr},
        {"explicit choice kept", true, "true",
         "[[feature]]\npackage_id = \"pkg\"\nid = \"new\"\nenabled = false\n", 1, false, nullptr},
    };
    for (const auto &c : cases) {
        *cat = mod_catalog{};
        // The cases use the same root, so the packages and state of the previous case have to go
        // first.
        plat_remove_tree((root).c_str());
        install("legacy", old_feature);
        install("pkg", new_feature);
        mod_write_text(root + "/state.toml",
                       std::string("[[feature]]\npackage_id = \"legacy\"\nid = \"old\"\nenabled = ") +
                           (c.source_enabled ? "true" : "false") + "\n[feature.values]\nflag = \"" + c.flag +
                           "\"\nspeed = \"7\"\n" + c.stored_new);
        ASSERT_EQ(open(), 1) << c.what;
        auto &features = cat->states["pkg"].features;
        // Indexing creates a missing entry, so when nothing was stored the checks below see a
        // default state instead of failing on the lookup.
        const mod_feature_state &fs = features["new"];
        if (c.expect_explicit >= 0) EXPECT_TRUE(fs.is_explicit) << c.what;
        else EXPECT_FALSE(fs.is_explicit) << c.what;
        EXPECT_EQ(fs.enabled, c.expect_enabled) << c.what;
        EXPECT_EQ(fs.values.count("speed") ? fs.values.at("speed") : "<none>",
                  c.expect_speed ? c.expect_speed : "<none>")
            << c.what;
    }
}

// The feature is on by default but its required ROM was never chosen. The open switches it off and
// marks that as explicit, and since a disabled feature needs no ROM, the resolution is still ok.
TEST_F(open_fixture, enabled_feature_without_its_owner_rom_opens_disabled) {
    install("pkg", mod_feature_section("f", ON) +
                       "[[external_rom]]\nfeature = \"f\"\nid = \"owner\"\nlabel = \"Owner\"\nidentity = "
                       "\"I\"\nformat = \"raw\"\nsize = 4\nnormalized_sha1 = \"" +
                       std::string(40, 'a') + "\"\n");
    ASSERT_EQ(open(), 1);
    const mod_feature_state &fs = cat->states["pkg"].features["f"];
    EXPECT_FALSE(fs.enabled);
    EXPECT_TRUE(fs.is_explicit);
    EXPECT_TRUE(cat->resolution.ok);
}

TEST_F(open_fixture, enabled_feature_without_its_hd_pack_opens_disabled_and_says_so) {
    install("pkg", mod_feature_section("f", ON) + "[[hd_pack]]\nfeature = \"f\"\ndirectory = \"hd\"\n");
    // Capturing has to begin before the open, because the message is printed during it.
    testing::internal::CaptureStderr();
    ASSERT_EQ(open(), 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "[Mods] pkg/f: HD pack asset is missing or is a link: hd/hires.txt (hd-pack:assets); switched off "
              "until it is switched on again\n");
    EXPECT_FALSE(cat->states["pkg"].features["f"].enabled);
    EXPECT_TRUE(cat->states["pkg"].features["f"].is_explicit);
    // Stored off: the pack put in place later does not switch it back on,
    // and the open that finds nothing wrong says nothing.
    ASSERT_EQ(mod_catalog_commit_selection(nullptr), 1);
    // The folder comes from the scanned package, so the file lands exactly where the open looked
    // for it. The next open reads the stored state again and finds the feature explicitly off,
    // which outweighs its default.
    mod_write_text(cat->packages["pkg"]["1"].directory + "/hd/hires.txt", "");
    testing::internal::CaptureStderr();
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(cat->states["pkg"].features["f"].enabled);
}

TEST_F(open_fixture, conflicts_are_printed_and_nothing_is_committed) {
    install("a", mod_feature_section("one", ON + "exclusive_group = \"g\"\n") +
                     mod_plugin_section("one", "test.counter"));
    install("b", mod_feature_section("two", ON + "exclusive_group = \"g\"\n"));
    // A conflict does not stop the open. It is only held against the commit, so the user can still
    // get in and resolve it.
    ASSERT_EQ(open(), 1);
    // Stands in for the result of an earlier commit. The refused commit must clear it, otherwise
    // the plugin start below would run a plugin from a selection that no longer holds.
    cat->committed.plugins.push_back({"test.counter", "a", "one", count_start});
    testing::internal::CaptureStderr();
    EXPECT_EQ(mod_catalog_commit_selection(""), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(mod_catalog_last_error(), "Resolve the highlighted mod conflicts before Play.");
    const std::string text = "Only one feature in this exclusive group may be enabled.";
    // The whole text is compared, so the order is part of the expectation: b/two is printed before
    // a/one.
    EXPECT_EQ(err, "[Mods] b/two: " + text + " (exclusive-group:g)\n[Mods] a/one: " + text +
                       " (exclusive-group:g)\n");
    EXPECT_TRUE(cat->committed.plugins.empty());
    EXPECT_FALSE(plat_file_exists((root + "/state.toml").c_str()));
    plugin_runs = 0;
    mod_catalog_start_plugins();
    EXPECT_EQ(plugin_runs, 0);
}

TEST_F(open_fixture, rom_checks_of_commit_and_vanilla) {
    std::string identity = write_rom(dir / "game.nes", 0x42);
    std::string other = write_rom(dir / "other.nes", 0x43);
    // The package targets the identity of game.nes, so the catalog can be opened for that image
    // and other.nes serves as the mismatch.
    install("a", mod_feature_section("one", ON) + mod_plugin_section("one", "test.counter"), identity);
    ASSERT_NE(identity, other);
    ASSERT_EQ(mod_catalog_open(root.c_str(), MOD_TEST_GAME, identity.c_str()), 1);
    EXPECT_EQ(mod_catalog_commit_selection((dir / "other.nes").c_str()), 0);
    EXPECT_STREQ(mod_catalog_last_error(), "The selected ROM does not match this mod catalog target.");
    EXPECT_EQ(mod_catalog_commit_selection((dir / "none.nes").c_str()), 0);
    EXPECT_EQ(mod_catalog_last_error(), "cannot open " + dir / "none.nes");
    // A mismatch says so even when an earlier failure left its message.
    EXPECT_EQ(mod_catalog_commit_vanilla((dir / "other.nes").c_str()), 0);
    EXPECT_STREQ(mod_catalog_last_error(), "The selected ROM does not match this mod catalog target.");

    ASSERT_EQ(mod_catalog_commit_selection((dir / "game.nes").c_str()), 1);
    EXPECT_EQ(cat->committed.plugins.size(), 1u);
    EXPECT_STREQ(mod_catalog_last_error(), "");
    // Without a ROM path there is nothing to compare, so the vanilla commit succeeds. It drops the
    // committed plugins but leaves the stored selection alone.
    EXPECT_EQ(mod_catalog_commit_vanilla(nullptr), 1);
    EXPECT_TRUE(cat->committed.plugins.empty());
    EXPECT_EQ(cat->states["a"].features["one"].enabled, true);  // the selection survives
}

TEST_F(open_fixture, restore_states_puts_the_copy_back) {
    install("a", mod_feature_section("one", ON) + mod_plugin_section("one", "test.counter"));
    ASSERT_EQ(open(), 1);
    mod_state_map saved = cat->states;
    // The states are changed in two ways, an altered feature and an added package, and the
    // resolution is emptied, so the restore has to undo an edit, remove an entry and resolve
    // again.
    cat->states["a"].features["one"] = {false, true, {{"x", "y"}}};
    cat->states["new"].version = "9";
    cat->resolution = mod_resolution{};
    // The restore itself answers false and stores the given message, even though it put the states
    // back.
    EXPECT_FALSE(mod_catalog_restore_states(cat, saved, "undone"));
    EXPECT_TRUE(cat->states == saved);
    EXPECT_EQ(cat->last_error, "undone");
    // The plugin is listed again although the resolution was emptied above, so it was worked out
    // anew from the restored states.
    EXPECT_EQ(mod_plugin_ids(cat->resolution), std::vector<std::string>{"test.counter"});
}

TEST_F(open_fixture, start_up_opens_verifies_and_starts_the_named_plugin) {
    // What the program does at start-up with a mods folder: open for the
    // game's target, commit with the ROM, start the plugins.
    std::string identity = write_rom(dir / "game.nes", 0x17);
    install("tobrin.test", mod_feature_section("counter", ON) + mod_plugin_section("counter", "test.counter"),
            identity);
    ASSERT_EQ(mod_catalog_open(root.c_str(), "voltan-rising-usa", identity.c_str()), 1) << mod_catalog_last_error();
    ASSERT_EQ(mod_catalog_commit_selection((dir / "game.nes").c_str()), 1) << mod_catalog_last_error();
    plugin_runs = 0;
    mod_catalog_start_plugins();
    EXPECT_EQ(plugin_runs, 1);
    EXPECT_EQ(mod_catalog_feature_enabled("tobrin.test", "counter"), 1);
    // The feature was on only by its manifest default; the commit writes that out, so it is stored
    // from here on.
    EXPECT_NE(mod_read_text(root + "/state.toml").find("enabled = true"), std::string::npos);
}
