/*
 * Checks switching features, packages and option values through the mod_catalog_ops functions,
 * which work on one catalog shared by the process. Tests add packages in memory, change choices,
 * and then look at the states map, the last error and the resolution. Without declared
 * requirements a change touches the feature and its exclusive groups. Once a package declares
 * some, enabling also pulls in what is required and undoes everything on failure, and disabling
 * spreads to the features that depend on it.
 */
#include "mod_fixture.h"

#include "mods/mod_ops.h"

#include <gtest/gtest.h>

namespace {

const std::string ON = "default_enabled = true\n";
const std::string DASH = " \xe2\x80\x94 ";

// The catalog outlives each test, so it is reset both before and after; otherwise packages,
// choices or errors would leak into the next one.
struct enable_fixture : ::testing::Test {
    mod_catalog *cat = mod_catalog_get();
    void SetUp() override {
        *cat = mod_catalog{};
        mod_test_target(*cat);
        cat->loaded = true;
    }
    void TearDown() override { *cat = mod_catalog{}; }
    void add(const std::string &id, const std::string &sections) {
        std::string error;
        ASSERT_TRUE(mod_add_package(*cat, mod_manifest(id, "1", sections), &error)) << error;
    }
    // Looking up through operator[] creates missing entries, so asking about an unknown feature
    // adds it to the states. The returned reference points into the catalog.
    const mod_feature_state &fs(const std::string &pkg, const std::string &feat) {
        return cat->states[pkg].features[feat];
    }
    // A feature that is on by default alone does not count; the choice must also be recorded as
    // explicit.
    bool on(const std::string &pkg, const std::string &feat) {
        return fs(pkg, feat).enabled && fs(pkg, feat).is_explicit;
    }
    int feature(const char *pkg, const char *feat, int enable) {
        return mod_catalog_ops_set_feature_enabled(nullptr, pkg, feat, enable);
    }
};

// Gives a manifest line such as requires = ["beta/b"], with the package before the slash and the
// feature after it.
std::string requires_ref(const std::string &ref) { return "requires = [\"" + ref + "\"]\n"; }

}  // namespace

// ---- Plain path: nobody declares requirements --------------------------------------

TEST_F(enable_fixture, enabling_switches_off_the_other_group_members) {
    add("a", mod_feature_section("x", ON + "exclusive_group = \"look\"\n"));
    // Feature y names the group in both the single and the list form, which must count as one
    // membership. Feature z is in another group.
    add("b", mod_feature_section("y", "exclusive_group = \"look\"\nexclusive_groups = [\"look\"]\n") +
                 mod_feature_section("z", ON + "exclusive_groups = [\"other\"]\n"));
    ASSERT_EQ(feature("b", "y", 1), 1);
    EXPECT_TRUE(on("b", "y"));
    EXPECT_FALSE(fs("a", "x").enabled);
    // The off has to be explicit, or the default would turn x back on.
    EXPECT_TRUE(fs("a", "x").is_explicit);
    EXPECT_TRUE(cat->resolution.ok);
    EXPECT_STREQ(mod_catalog_ops_last_error(nullptr), "");

    // Disabling touches nobody else.
    cat->states["a"].features["x"] = {true, true, {}};
    ASSERT_EQ(feature("b", "y", 0), 1);
    EXPECT_TRUE(on("a", "x"));
    EXPECT_FALSE(fs("b", "y").enabled);
}

TEST_F(enable_fixture, missing_things_fail_without_a_message) {
    add("a", mod_feature_section("x"));
    cat->last_error = "earlier";
    EXPECT_EQ(feature(nullptr, "x", 1), 0);
    EXPECT_EQ(feature("a", nullptr, 1), 0);
    EXPECT_EQ(feature("nope", "x", 1), 0);
    EXPECT_EQ(feature("a", "nope", 0), 0);
    EXPECT_EQ(mod_catalog_ops_set_package_enabled(nullptr, "nope", 1), 0);
    EXPECT_EQ(mod_catalog_ops_set_option_value(nullptr, "a", "x", "nope", "1"), 0);
    EXPECT_EQ(mod_catalog_ops_set_option_value(nullptr, "a", "x", nullptr, "1"), 0);
    // None of these failures may overwrite or clear an earlier message.
    EXPECT_EQ(cat->last_error, "earlier");
}

TEST_F(enable_fixture, a_feature_needing_its_owner_rom_stays_off) {
    add("a", mod_feature_section("x") +
                 "[[external_rom]]\nfeature = \"x\"\nid = \"owner\"\nlabel = \"Owner\"\nidentity = \"I\"\n"
                 "format = \"raw\"\nsize = 4\nnormalized_sha1 = \"" + std::string(40, 'a') + "\"\n");
    EXPECT_EQ(feature("a", "x", 1), 0);
    EXPECT_EQ(cat->last_error, "Owner: Not selected" + DASH + "required before enabling");
    EXPECT_FALSE(fs("a", "x").enabled);
    EXPECT_EQ(mod_catalog_ops_set_package_enabled(nullptr, "a", 1), 0);
    EXPECT_EQ(cat->last_error, "Owner: Not selected" + DASH + "required before enabling");
    EXPECT_FALSE(fs("a", "x").enabled);
}

TEST_F(enable_fixture, plain_package_enabling_may_leave_a_group_conflict) {
    add("a", mod_feature_section("x", "exclusive_group = \"g\"\n") +
                 mod_feature_section("y", "exclusive_group = \"g\"\n"));
    ASSERT_EQ(mod_catalog_ops_set_package_enabled(nullptr, "a", 1), 1);
    EXPECT_TRUE(on("a", "x") && on("a", "y"));
    // The call succeeds although both features share group g; the clash shows up as two issues,
    // whose kind carries the group's name.
    ASSERT_EQ(cat->resolution.issues.size(), 2u);
    EXPECT_EQ(cat->resolution.issues[0].kind, "exclusive-group:g");
}

TEST_F(enable_fixture, option_values_are_checked_and_stored_as_given) {
    add("a", mod_feature_section("x", ON) +
                 "[[option]]\nfeature = \"x\"\nid = \"n\"\nlabel = \"Level\"\ntype = \"integer\"\n"
                 "max = 10\ndefault = 0\n");
    // Starts with no entries, so setting the value has to create them without recording a choice
    // about the feature.
    cat->states.clear();
    ASSERT_EQ(mod_catalog_ops_set_option_value(nullptr, "a", "x", "n", " 5 "), 1);
    EXPECT_EQ(fs("a", "x").values.at("n"), " 5 ");
    EXPECT_FALSE(fs("a", "x").is_explicit);
    const mod_package *pkg = mod_catalog_find_package(cat, "a");
    EXPECT_TRUE(mod_catalog_is_feature_enabled(cat, *pkg, pkg->features[0]));
    // 5.0 is refused for an integer although it equals 5, while the spaces around 5 were accepted
    // and kept. A refused value leaves the stored one in place.
    EXPECT_EQ(mod_catalog_ops_set_option_value(nullptr, "a", "x", "n", "5.0"), 0);
    EXPECT_EQ(cat->last_error, "Level is outside its allowed range");
    EXPECT_EQ(fs("a", "x").values.at("n"), " 5 ");
}

// ---- With requirements in play ------------------------------------------------------

TEST_F(enable_fixture, enabling_pulls_in_requirements) {
    add("alpha", mod_feature_section("a", requires_ref("beta/b")));
    add("beta", mod_feature_section("b"));
    ASSERT_EQ(feature("alpha", "a", 1), 1) << cat->last_error;
    EXPECT_TRUE(on("alpha", "a") && on("beta", "b"));
}

TEST_F(enable_fixture, failed_enabling_rolls_the_state_back_exactly) {
    add("alpha", mod_feature_section("a", requires_ref("beta/b")) + mod_feature_section("c"));
    // This value and the uninstalled ghost package are unrelated to the call; a rollback that
    // rebuilt entries instead of restoring them would lose them.
    cat->states["alpha"].features["c"].values["keep"] = "me";
    cat->states["ghost"].version = "3";
    mod_state_map before = cat->states;
    EXPECT_EQ(feature("alpha", "a", 1), 0);
    EXPECT_EQ(cat->last_error, "Required mod is missing or does not support this game: beta/b");
    EXPECT_TRUE(cat->states == before);

    // An unrelated problem elsewhere makes any enabling fail and undo itself.
    add("beta", mod_feature_section("b"));
    add("zeta", mod_feature_section("z", ON) + mod_plugin_section("z", "not.registered"));
    // Taken again, because adding packages may itself have changed the states.
    before = cat->states;
    // Feature c requires nothing itself. It fails because zeta, on by default, needs a plugin that
    // is not registered, and the whole set has to resolve.
    EXPECT_EQ(feature("alpha", "c", 1), 0);
    EXPECT_EQ(cat->last_error, "The executable does not provide this trusted plugin.");
    EXPECT_TRUE(cat->states == before);

    // The same through the package slot: everything before the failure is undone.
    before = cat->states;
    EXPECT_EQ(mod_catalog_ops_set_package_enabled(nullptr, "alpha", 1), 0);
    EXPECT_EQ(cat->last_error, "The executable does not provide this trusted plugin.");
    EXPECT_TRUE(cat->states == before);
}

TEST_F(enable_fixture, disabling_takes_enabled_dependants_along) {
    // Dependants form a chain: c needs a, and a needs beta/b. Switching b off must therefore reach
    // c through a.
    add("alpha", mod_feature_section("a", ON + requires_ref("beta/b")) +
                     mod_feature_section("c", ON + requires_ref("alpha/a")) +
                     mod_feature_section("d", requires_ref("beta/b")) + mod_feature_section("e", ON));
    add("beta", mod_feature_section("b", ON));
    ASSERT_EQ(feature("beta", "b", 0), 1);
    EXPECT_FALSE(fs("beta", "b").enabled);
    EXPECT_FALSE(fs("alpha", "a").enabled);
    EXPECT_FALSE(fs("alpha", "c").enabled);
    EXPECT_TRUE(fs("alpha", "a").is_explicit && fs("alpha", "c").is_explicit);
    EXPECT_FALSE(fs("alpha", "d").is_explicit);  // was off: not touched
    EXPECT_TRUE(fs("alpha", "e").enabled);
}

TEST_F(enable_fixture, a_feature_the_current_version_lacks) {
    add("alpha", mod_feature_section("a", requires_ref("alpha/a2")) + mod_feature_section("a2"));
    cat->last_error = "earlier";
    EXPECT_EQ(feature("alpha", "gone", 0), 0);
    EXPECT_EQ(cat->last_error, "earlier");
    // Because alpha declares a requirement, enabling an unknown feature gives a message here;
    // disabling it stays silent.
    EXPECT_EQ(feature("alpha", "gone", 1), 0);
    EXPECT_EQ(cat->last_error, "Required mod is missing or does not support this game: alpha/gone");
}

TEST_F(enable_fixture, choices_never_reach_the_state_file) {
    mod_temp_dir dir;
    cat->mods_root = dir / "mods";
    add("alpha", mod_feature_section("a", requires_ref("alpha/b")) + mod_feature_section("b"));
    // The state writer keeps an existing file up to date, so with this one in place a save made by
    // either call would change its text.
    mod_write_text(cat->mods_root + "/state.toml", "format_version = 1\n");
    ASSERT_EQ(feature("alpha", "a", 1), 1);
    ASSERT_EQ(mod_catalog_ops_set_package_enabled(nullptr, "alpha", 0), 1);
    EXPECT_EQ(mod_read_text(cat->mods_root + "/state.toml"), "format_version = 1\n");
}
