/*
 * Drives the catalog through the function table that the mods screen uses, not through the
 * catalog's own calls. The tests install manifests, open the catalog, change things with the
 * table's setters and then fetch rows by index to see the effect. The table works on the one
 * shared catalog, which the tests also read or edit directly to reach states the setters would not
 * give. A row returned as filled must be written completely, and a refused request must leave it
 * alone, so many rows are filled with a byte pattern first.
 */
#include "mod_fixture.h"

#include "mods/mod_ops.h"
#include "platform/plat.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const std::string ON = "default_enabled = true\n";
// The three bytes are the UTF-8 form of a long dash, with a space on each side, as the status
// texts use it.
const std::string DASH = " \xe2\x80\x94 ";
// Refers to the table itself, so a test can call an entry without asking mod_catalog_get_ops(),
// which answers null while no catalog is loaded.
const kui_mods_provider &T = mod_catalog_ops;

// Resets the shared catalog around each test. Unlike a plain path, root gains contents only
// through install, which has to run before open for the package to be seen.
struct ops_fixture : ::testing::Test {
    mod_temp_dir dir;
    std::string root;
    mod_catalog *cat = mod_catalog_get();
    void SetUp() override {
        *cat = mod_catalog{};
        root = dir / "mods";
    }
    void TearDown() override { *cat = mod_catalog{}; }
    void install(const std::string &id, const std::string &version, const std::string &sections) {
        mod_install_manifest(root, id, version, mod_manifest(id, version, sections));
    }
    void open() {
        // A failed assertion here leaves only this helper. It marks the test as failed, but the
        // calling test goes on.
        ASSERT_EQ(mod_catalog_open(root.c_str(), MOD_TEST_GAME, MOD_TEST_CRC), 1) << mod_catalog_last_error();
    }
};

// Gives a row whose bytes are all 0xAA, so a field the callee forgets shows up as a strange value
// instead of a lucky zero. Row has to be a plain data type for this.
template <typename Row>
Row filled() {
    Row r;
    memset((void *)&r, 0xAA, sizeof r);
    return r;
}

// Compares the whole object with a fresh pattern, so a single written field is enough to fail.
template <typename Row>
bool untouched(const Row &r) {
    Row ref = filled<Row>();
    return memcmp(&r, &ref, sizeof r) == 0;
}

}  // namespace

TEST_F(ops_fixture, table_is_handed_out_only_while_loaded) {
    EXPECT_EQ(mod_catalog_get_ops(), nullptr);
    // A failed open must not leave the table available, and it must not keep the next, valid open
    // from succeeding.
    EXPECT_EQ(mod_catalog_open(root.c_str(), MOD_TEST_GAME, "bad"), 0);
    EXPECT_EQ(mod_catalog_get_ops(), nullptr);
    open();
    const kui_mods_provider *ops = mod_catalog_get_ops();
    ASSERT_EQ(ops, &mod_catalog_ops);
    EXPECT_EQ(ops->user_data, nullptr);
    EXPECT_STREQ(ops->package_extension, ".nesmod");
    EXPECT_STREQ(ops->dialog_description, "Tobrin mod package (.nesmod)");
    // These two entries are left null, so a caller has to test them before calling.
    EXPECT_EQ(ops->load_failure_count, nullptr);
    EXPECT_EQ(ops->load_failure_row, nullptr);
    EXPECT_EQ(ops->hide_developer_features, 0u);
    EXPECT_EQ(ops->commit, &mod_catalog_ops_commit);
}

TEST_F(ops_fixture, long_texts_are_cut_and_the_rest_is_zero) {
    // The description is 600 characters long for a field of 512 bytes, which leaves 511 and the
    // terminator.
    install("pkg", "1", mod_feature_section("f") + "description = \"" + std::string(600, 'd') + "\"\n");
    std::string manifest = mod_read_text(root + "/packages/pkg/1/manifest.toml");
    // The fixture writes the name itself, so the test replaces its 11 characters with 200. This
    // must happen before the open, since rows are built from what was scanned then.
    manifest.replace(manifest.find("Package pkg"), 11, std::string(200, 'n'));
    mod_write_text(root + "/packages/pkg/1/manifest.toml", manifest);
    open();
    ASSERT_EQ(T.package_count(nullptr), 1);
    mod_package_row row = filled<mod_package_row>();
    ASSERT_EQ(T.package_row(nullptr, 0, &row), 1);
    EXPECT_EQ(std::string(row.name), std::string(127, 'n'));
    EXPECT_EQ(row.name[127], 0);
    // Walks from the end of the id text to the start of version, which lies later in the row. With
    // the row full of 0xAA beforehand, zeros here prove that the rest of the field was cleared and
    // not just terminated.
    const char *after = row.id + strlen(row.id);
    for (const char *p = after; p < row.version; p++) EXPECT_EQ(*p, 0);
    // The package has no author links, yet the last byte of each slot must be zero, so unused
    // slots are cleared too.
    for (const mod_author_link &l : row.author_links) EXPECT_EQ(l.url[255], 0);
    EXPECT_EQ(row.author_link_count, 0);
    EXPECT_EQ(row.installed, 1u);
    EXPECT_STREQ(row.status, "Installed");

    mod_feature_row frow = filled<mod_feature_row>();
    ASSERT_EQ(T.feature_row(nullptr, 0, &frow), 1);
    EXPECT_EQ(std::string(frow.description), std::string(511, 'd'));
    EXPECT_EQ(std::string(frow.package_name), std::string(127, 'n'));
    EXPECT_STREQ(frow.group, "General");
    EXPECT_STREQ(frow.status, "Disabled");
    EXPECT_EQ(frow.developer_only, 0u);

    // Index equal to the count, a negative index and a null row: 0, untouched.
    mod_package_row same = filled<mod_package_row>();
    EXPECT_EQ(T.package_row(nullptr, 1, &same), 0);
    EXPECT_EQ(T.package_row(nullptr, -1, &same), 0);
    EXPECT_EQ(T.package_row(nullptr, 0, nullptr), 0);
    EXPECT_TRUE(untouched(same));
    mod_feature_row fsame = filled<mod_feature_row>();
    EXPECT_EQ(T.feature_row(nullptr, T.feature_count(nullptr), &fsame), 0);
    EXPECT_TRUE(untouched(fsame));
}

TEST_F(ops_fixture, package_level_options_are_not_offered) {
    // No package is installed, and the answers below do not depend on one: the row calls refuse
    // without writing, and the setter explains why.
    open();
    mod_option_row o = filled<mod_option_row>();
    mod_choice_row c = filled<mod_choice_row>();
    EXPECT_EQ(T.package_option_row(nullptr, "pkg", 0, &o), 0);
    EXPECT_EQ(T.package_choice_row(nullptr, "pkg", "o", 0, &c), 0);
    EXPECT_TRUE(untouched(o) && untouched(c));
    EXPECT_EQ(T.set_package_option(nullptr, "pkg", "o", "1"), 0);
    EXPECT_STREQ(T.last_error(nullptr), "Package-level options are not used; edit the feature.");
}

TEST_F(ops_fixture, option_and_choice_rows) {
    install("pkg", "1", mod_feature_section("f", ON) +
                            "[[option]]\nfeature = \"f\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\n"
                            "default = \"a\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"Alpha\"\n"
                            "[[option.choice]]\nvalue = \"b\"\nlabel = \"Beta\"\n"
                            "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\n"
                            "min = -4\nmax = 8\nstep = 2\ndefault = 0\n");
    open();
    // A value other than the default is chosen first, so the row can show that value and
    // default_value are filled from different places.
    ASSERT_EQ(T.set_option_value(nullptr, "pkg", "f", "mode", "b"), 1);
    mod_option_row o = filled<mod_option_row>();
    ASSERT_EQ(T.option_row(nullptr, "pkg", "f", 0, &o), 1);
    EXPECT_STREQ(o.value, "b");
    EXPECT_STREQ(o.default_value, "a");
    EXPECT_EQ(o.type, 1u);
    EXPECT_EQ(o.choice_count, 2u);
    // Even the padding field is checked, because the row came in full of 0xAA.
    EXPECT_EQ(o.pad0, 0u);
    EXPECT_EQ(o.locked, 0u);
    // The same row is used again without a new pattern, so its fields must be overwritten by the
    // second option.
    ASSERT_EQ(T.option_row(nullptr, "pkg", "f", 1, &o), 1);
    EXPECT_EQ(o.min, -4);
    EXPECT_EQ(o.max, 8);
    EXPECT_EQ(o.step, 2);
    // Index 2 is one past the last option, and an unknown feature has no options at all; both
    // answer 0.
    EXPECT_EQ(T.option_row(nullptr, "pkg", "f", 2, &o), 0);
    EXPECT_EQ(T.option_row(nullptr, "pkg", "nope", 0, &o), 0);
    mod_choice_row c = filled<mod_choice_row>();
    ASSERT_EQ(T.choice_row(nullptr, "pkg", "f", "mode", 1, &c), 1);
    EXPECT_STREQ(c.value, "b");
    EXPECT_STREQ(c.label, "Beta");
    mod_package_row p;
    ASSERT_EQ(T.package_row(nullptr, 0, &p), 1);
    // The package row counts the options of its features, here the two of f.
    EXPECT_EQ(p.option_count, 2u);
    EXPECT_STREQ(p.status, "Enabled");
}

// Rows follow the order of the package ids, so feature 1 is beta/b and package 2 is gamma. alpha/a
// is on by default and pulls in beta/b, which nobody enabled, and gamma/g lacks its required ROM.
TEST_F(ops_fixture, statuses_follow_issues_and_requirements) {
    install("alpha", "1", mod_feature_section("a", ON + "name = \"Alpha Feature\"\nrequires = [\"beta/b\"]\n"));
    install("beta", "1", mod_feature_section("b"));
    install("gamma", "1",
            mod_feature_section("g", ON) +
                "[[external_rom]]\nfeature = \"g\"\nid = \"owner\"\nlabel = \"Owner\"\nidentity = \"I\"\n"
                "format = \"raw\"\nsize = 4\nnormalized_sha1 = \"" + std::string(40, 'a') + "\"\n");
    open();
    // Defaults left gamma/g stored off; force it on so the resolution reports it.
    cat->states["gamma"].features["g"] = {true, true, {}};
    // The line above changed the state behind the table's back, so the resolution has to be worked
    // out again before the rows are read.
    mod_catalog_refresh();
    mod_feature_row f;
    ASSERT_EQ(T.feature_row(nullptr, 1, &f), 1);
    EXPECT_STREQ(f.id, "b");
    EXPECT_STREQ(f.status, "Required by Alpha Feature");
    mod_package_row p;
    ASSERT_EQ(T.package_row(nullptr, 2, &p), 1);
    // The stored state says on, but the row reports what took effect, and a feature that lacks its
    // ROM does not count.
    EXPECT_EQ(p.enabled, 0u);
    EXPECT_EQ(p.needs_attention, 1u);
    EXPECT_STREQ(p.status, "Needs attention");
    EXPECT_EQ(T.issue_count(nullptr, "gamma", "g"), 1);
    mod_issue_row i = filled<mod_issue_row>();
    ASSERT_EQ(T.issue_row(nullptr, "gamma", "g", 0, &i), 1);
    EXPECT_EQ(i.severity, 2u);
    EXPECT_STREQ(i.kind, "external-rom:owner");
    EXPECT_EQ(std::string(i.message), "Owner: Not selected" + DASH + "required before enabling");
    EXPECT_EQ(T.issue_row(nullptr, "beta", "b", 0, &i), 0);

    ASSERT_EQ(T.set_feature_enabled(nullptr, "alpha", "a", 0), 1);
    ASSERT_EQ(T.feature_row(nullptr, 1, &f), 1);
    // With alpha/a off, beta/b is no longer described as required, but it stays on and reads
    // "Enabled" and not "Disabled".
    EXPECT_STREQ(f.status, "Enabled");
}

TEST_F(ops_fixture, versions_select_and_remove) {
    install("pkg", "1.9.0", mod_feature_section("f"));
    install("pkg", "1.10.0", mod_feature_section("f"));
    open();
    ASSERT_EQ(T.version_count(nullptr, "pkg"), 2);
    EXPECT_EQ(T.version_count(nullptr, "nope"), 0);
    mod_version_row v;
    ASSERT_EQ(T.version_row(nullptr, "pkg", 0, &v), 1);
    // The list puts the highest version first and compares the parts as numbers: 10 is above 9,
    // whereas a plain text comparison would put "1.9.0" ahead.
    EXPECT_STREQ(v.version, "1.10.0");
    EXPECT_EQ(v.selected, 0u);
    ASSERT_EQ(T.version_row(nullptr, "pkg", 1, &v), 1);
    EXPECT_STREQ(v.version, "1.9.0");
    // List order and selection are separate. With no stored choice 1.9.0 is selected, although
    // 1.10.0 heads the list.
    EXPECT_EQ(v.selected, 1u);
    EXPECT_EQ(v.removable, 1u);

    // The copy shows that a refused selection leaves the states exactly as they were.
    mod_state_map before = cat->states;
    EXPECT_EQ(T.select_version(nullptr, "pkg", "2.0"), 0);
    EXPECT_STREQ(T.last_error(nullptr), "Unknown package version.");
    EXPECT_TRUE(cat->states == before);
    ASSERT_EQ(T.select_version(nullptr, "pkg", "1.10.0"), 1);
    EXPECT_EQ(mod_catalog_find_package(cat, "pkg")->version, "1.10.0");

    ASSERT_EQ(T.set_feature_enabled(nullptr, "pkg", "f", 1), 1);
    ASSERT_EQ(T.version_row(nullptr, "pkg", 0, &v), 1);
    // Being selected does not block removal, as the row for 1.9.0 showed; a feature that is
    // switched on does.
    EXPECT_EQ(v.removable, 0u);
    EXPECT_EQ(T.remove_version(nullptr, "pkg", "1.10.0"), 0);
    EXPECT_STREQ(T.last_error(nullptr), "Disable this package's features before removing it.");
    EXPECT_EQ(T.remove_version(nullptr, "pkg", "3.0"), 0);
    EXPECT_STREQ(T.last_error(nullptr), "Cannot remove package version.");
    // Read as a path this would lead to the installed 1.9.0 folder. As a version name it matches
    // nothing, so it must be refused.
    EXPECT_EQ(T.remove_version(nullptr, "pkg", "../pkg/1.9.0"), 0);

    ASSERT_EQ(T.set_feature_enabled(nullptr, "pkg", "f", 0), 1);
    ASSERT_EQ(T.remove_version(nullptr, "pkg", "1.10.0"), 1) << T.last_error(nullptr);
    EXPECT_FALSE(plat_file_exists((root + "/packages/pkg/1.10.0").c_str()));
    mod_package_row p;
    ASSERT_EQ(T.package_row(nullptr, 0, &p), 1);
    // The removed version was the selected one, so the package falls back to the version that is
    // left.
    EXPECT_STREQ(p.version, "1.9.0");
}

TEST_F(ops_fixture, resource_rows_and_chosen_files) {
    // The digest belongs to the four bytes written to rom.bin further down, and the manifests give
    // a size of 4 to match.
    const std::string sha = mod_sha1_hex((const uint8_t *)"ROM!", 4);
    install("pkg", "1", mod_feature_section("f") +
                            "[[external_rom]]\nfeature = \"f\"\nid = \"need\"\nlabel = \"Needed\"\nidentity = "
                            "\"Game\"\nformat = \"raw\"\nsize = 4\nnormalized_sha1 = \"" + sha + "\"\n"
                            "[[external_rom]]\nfeature = \"f\"\nid = \"opt\"\nlabel = \"Optional\"\nidentity = "
                            "\"N64\"\nformat = \"n64\"\nsize = 4\nrequired = false\nnormalized_sha1 = \"" +
                            sha + "\"\n");
    open();
    ASSERT_EQ(T.resource_count(nullptr, "pkg", "f"), 2);
    EXPECT_EQ(T.resource_count(nullptr, "pkg", "g"), 0);
    mod_resource_row r;
    ASSERT_EQ(T.resource_row(nullptr, "pkg", "f", 0, &r), 1);
    // The file filter depends on the format: raw accepts any name, n64 lists its three usual
    // extensions.
    EXPECT_STREQ(r.filter, "*.*");
    EXPECT_STREQ(r.filter_description, "ROM images");
    EXPECT_EQ(r.required, 1u);
    EXPECT_STREQ(r.kind, "");
    ASSERT_EQ(T.resource_row(nullptr, "pkg", "f", 1, &r), 1);
    EXPECT_STREQ(r.filter, "*.z64,*.v64,*.n64");

    mod_write_text(dir / "rom.bin", "ROM!");
    ASSERT_EQ(T.set_resource_path(nullptr, "pkg", "f", "need", (dir / "rom.bin").c_str()), 1);
    ASSERT_EQ(T.resource_row(nullptr, "pkg", "f", 0, &r), 1);
    EXPECT_EQ(std::string(r.path), dir / "rom.bin");
    EXPECT_EQ(std::string(r.status), "Verified" + DASH + "Game");
    EXPECT_EQ(r.verified, 1u);

    // Clearing an optional resource is a success, while clearing a required one below is reported
    // as an error.
    EXPECT_EQ(T.set_resource_path(nullptr, "pkg", "f", "opt", ""), 1);
    ASSERT_EQ(T.resource_row(nullptr, "pkg", "f", 1, &r), 1);
    EXPECT_EQ(std::string(r.status), "Not selected" + DASH + "optional");
    EXPECT_EQ(T.set_resource_path(nullptr, "pkg", "f", "need", ""), 0);
    EXPECT_EQ(std::string(T.last_error(nullptr)), "Needed: Not selected" + DASH + "required before enabling");
    // The empty path is stored although the call answered 0, so that result does not mean that
    // nothing changed.
    EXPECT_EQ(cat->states["pkg"].resources["need"], "");
    // A marker text shows that an unknown resource id is refused without touching the last
    // message.
    cat->last_error = "kept";
    EXPECT_EQ(T.set_resource_path(nullptr, "pkg", "f", "nope", "x"), 0);
    EXPECT_STREQ(T.last_error(nullptr), "kept");
}

TEST_F(ops_fixture, rows_come_from_memory_not_the_disk) {
    install("pkg", "1", mod_feature_section("f", ON));
    open();
    // With the whole folder gone, rows can only be answered from what the open kept in memory.
    plat_remove_tree((root).c_str());
    mod_package_row p;
    mod_feature_row f;
    EXPECT_EQ(T.package_row(nullptr, 0, &p), 1);
    EXPECT_EQ(T.feature_row(nullptr, 0, &f), 1);
    EXPECT_EQ(f.enabled, 1u);
}

TEST_F(ops_fixture, prepare_online_commits_the_empty_selection) {
    install("pkg", "1", mod_feature_section("f", ON));
    open();
    // Leftovers of an earlier commit, placed by hand. Preparing for online play must clear both
    // the plugins and the pack key, even though pkg/f is enabled in the selection.
    cat->committed.plugins.push_back({"x", "pkg", "f", nullptr});
    cat->hd_pack_key = "pkg:1:f";
    EXPECT_EQ(T.prepare_online(nullptr, nullptr), 1);
    EXPECT_TRUE(cat->committed.plugins.empty());
    EXPECT_TRUE(cat->hd_pack_key.empty());
    // Only the magic and 20 more bytes, which is enough to be told apart from the catalog's
    // target: the call reports a mismatch.
    mod_write_text(dir / "rom.nes", std::string("NES\x1a", 4) + std::string(20, '\1'));
    // An empty path counts as no ROM, just like null, so no identity check takes place.
    EXPECT_EQ(T.prepare_online(nullptr, ""), 1);
    EXPECT_EQ(T.prepare_online(nullptr, (dir / "rom.nes").c_str()), 0);
    EXPECT_STREQ(T.last_error(nullptr), "The selected ROM does not match this mod catalog target.");
}

TEST_F(ops_fixture, install_selects_the_new_version_and_keeps_choices) {
    install("pkg", "1", mod_feature_section("f") + mod_feature_section("g"));
    open();
    // Only f is switched on; g stays off, so the checks at the end can tell kept choices from a
    // blanket on or off.
    ASSERT_EQ(T.set_feature_enabled(nullptr, "pkg", "f", 1), 1);
    std::string stage = dir / "stage";
    mod_write_text(stage + "/manifest.toml", mod_manifest("pkg", "2", mod_feature_section("f") + mod_feature_section("g")));
    std::string archive = dir / "pkg-2.nesmod";
    // Needs a shell and the zip tool on the machine. Changing into the stage folder first puts
    // manifest.toml at the top of the archive, without a leading folder, and the && makes a
    // failure of either step show in the exit status.
    ASSERT_EQ(std::system(("cd '" + stage + "' && zip -q '" + archive + "' manifest.toml").c_str()), 0);
    ASSERT_EQ(T.install_package(nullptr, archive.c_str()), 1) << T.last_error(nullptr);
    ASSERT_STREQ(T.last_error(nullptr), "");
    mod_package_row p;
    ASSERT_EQ(T.package_row(nullptr, 0, &p), 1);
    // Installing also selects: row 0 now describes version 2, without a call to select_version.
    EXPECT_STREQ(p.version, "2");
    mod_feature_row f;
    ASSERT_EQ(T.feature_row(nullptr, 0, &f), 1);
    EXPECT_EQ(f.enabled, 1u);
    ASSERT_EQ(T.feature_row(nullptr, 1, &f), 1);
    EXPECT_EQ(f.enabled, 0u);
}
