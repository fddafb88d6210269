#include "mod_fixture.h"

#include <gtest/gtest.h>

namespace {

void plugin_start() {}

// Every plugin name these scenarios claim is registered once per process.
struct registered_plugins {
    registered_plugins() {
        for (const char *n : {"p.one", "p.two", "p.three", "p.four", "p.five"})
            mod_catalog_register_trusted_plugin(n, plugin_start);
    }
};

struct resolve_fixture : ::testing::Test {
    mod_catalog cat;
    void SetUp() override {
        static registered_plugins once;
        mod_test_target(cat);
    }
    void add(const std::string &id, const std::string &sections) {
        std::string error;
        ASSERT_TRUE(mod_add_package(cat, mod_manifest(id, "1", sections), &error)) << error;
    }
    mod_resolution resolve() { return mod_catalog_resolve(&cat); }
    const mod_feature_state &state(const std::string &pkg, const std::string &feat) {
        return cat.states[pkg].features[feat];
    }
};

const std::string ON = "default_enabled = true\n";

std::string feature(const std::string &id, const std::string &extra = "") {
    return mod_feature_section(id, extra);
}

std::string requires_ref(const std::string &ref) { return "requires = [\"" + ref + "\"]\n"; }

}  // namespace

TEST_F(resolve_fixture, new_resolution_is_ok_and_a_value) {
    mod_resolution a;
    EXPECT_TRUE(a.ok && a.issues.empty() && a.plugins.empty());
    mod_resolution b = a;
    b.ok = false;
    b.issues.push_back({});
    EXPECT_TRUE(a.ok && a.issues.empty());
}

TEST_F(resolve_fixture, worked_example_orders_required_plugins_first) {
    add("alpha", feature("f", ON + requires_ref("beta/g")) + mod_plugin_section("f", "p.one"));
    add("beta", feature("g") + mod_plugin_section("g", "p.two"));
    add("gamma", feature("h", ON) + mod_plugin_section("h", "p.three"));
    mod_resolution r = resolve();
    EXPECT_TRUE(r.ok) << ::testing::PrintToString(mod_issue_texts(r));
    EXPECT_EQ(mod_plugin_ids(r), (std::vector<std::string>{"p.two", "p.one", "p.three"}));
    // The required feature was switched on with it.
    EXPECT_TRUE(state("beta", "g").enabled && state("beta", "g").is_explicit);
    EXPECT_EQ(r.plugins[0].package_id, "beta");
    EXPECT_EQ(r.plugins[0].start, &plugin_start);
}

TEST_F(resolve_fixture, worked_example_without_the_requirement_or_with_an_issue_keeps_id_order) {
    add("alpha", feature("f", ON) + mod_plugin_section("f", "p.one"));
    add("beta", feature("g", ON) + mod_plugin_section("g", "p.two"));
    add("gamma", feature("h", ON) + mod_plugin_section("h", "p.three"));
    EXPECT_EQ(mod_plugin_ids(resolve()), (std::vector<std::string>{"p.one", "p.three", "p.two"}));

    cat.packages.clear();
    add("alpha", feature("f", ON + requires_ref("beta/g")) + mod_plugin_section("f", "p.one"));
    add("beta", feature("g") + mod_plugin_section("g", "p.two"));
    add("gamma", feature("h", ON) + mod_plugin_section("h", "p.three"));
    add("zeta", feature("z", ON) + mod_plugin_section("z", "not.registered"));
    mod_resolution r = resolve();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(mod_issue_texts(r), std::vector<std::string>{
                                      "zeta/z: plugin:not.registered: The executable does not provide "
                                      "this trusted plugin."});
    EXPECT_EQ(mod_plugin_ids(r), (std::vector<std::string>{"p.one", "p.three", "p.two"}));
}

TEST_F(resolve_fixture, dependency_chain_of_64_resolves_and_65_is_too_deep) {
    for (int length : {64, 65}) {
        cat = mod_catalog{};
        mod_test_target(cat);
        std::string sections;
        for (int i = 0; i < length; i++) {
            std::string extra;
            if (i == 0) extra = ON;
            std::string name = "f", next = "chain/f";
            name += std::to_string(i);
            next += std::to_string(i + 1);
            if (i + 1 < length) extra += requires_ref(next);
            sections += feature(name, extra);
        }
        add("chain", sections);
        mod_resolution r = resolve();
        if (length == 64) {
            EXPECT_TRUE(r.ok);
            EXPECT_TRUE(state("chain", "f63").enabled && state("chain", "f63").is_explicit);
        } else {
            EXPECT_EQ(mod_issue_texts(r),
                      std::vector<std::string>{"chain/f0: dependency: Mod dependency chain is too "
                                               "deep: chain/f64 <- chain/f64"});
            EXPECT_FALSE(state("chain", "f1").enabled);  // a failed check enables nothing
        }
    }
}

TEST_F(resolve_fixture, cycles_are_reported_for_each_enabled_member) {
    add("core", feature("base", ON + requires_ref("core/base")));
    EXPECT_EQ(mod_issue_texts(resolve()),
              std::vector<std::string>{
                  "core/base: dependency: Mod dependency cycle: core/base <- core/base"});

    cat.packages.clear();
    cat.states.clear();
    add("pkg", feature("a", ON + requires_ref("pkg/b")) + feature("b", ON + requires_ref("pkg/a")));
    EXPECT_EQ(mod_issue_texts(resolve()),
              (std::vector<std::string>{"pkg/a: dependency: Mod dependency cycle: pkg/a <- pkg/a",
                                        "pkg/b: dependency: Mod dependency cycle: pkg/b <- pkg/b"}));
}

TEST_F(resolve_fixture, missing_requirements_and_foreign_targets) {
    add("alpha", feature("a", ON + requires_ref("beta/nope")));
    add("beta", feature("b"));
    std::string foreign = "format_version = 1\nid = \"other\"\nversion = \"1\"\nname = \"O\"\n"
                          "[[target]]\ngame_id = \"voltan-rising-usa\"\nrom_crc32 = \"ffffffff\"\n" +
                          feature("x", ON + "exclusive_group = \"g\"\n") + mod_plugin_section("x", "p.four");
    ASSERT_TRUE(mod_add_package(cat, foreign));
    mod_resolution r = resolve();
    const std::string missing = "Required mod is missing or does not support this game: ";
    EXPECT_EQ(mod_issue_texts(r),
              (std::vector<std::string>{
                  "alpha/a: dependency: " + missing + "beta/nope <- beta/nope",
                  "other/x: dependency: " + missing + "other/x <- other/x",
                  "other/x: target:voltan-rising-usa: This feature does not support the selected stock ROM.",
              }));
    EXPECT_TRUE(r.plugins.empty());
}

TEST_F(resolve_fixture, three_group_claimants_give_four_issues) {
    const std::string G = "exclusive_group = \"look\"\nexclusive_groups = [\"look\"]\n";
    add("a", feature("one", ON + G));
    add("b", feature("two", ON + G) + feature("three", ON + "exclusive_groups = [\"look\", \"x\"]\n"));
    const std::string text = "exclusive-group:look: Only one feature in this exclusive group may be enabled.";
    EXPECT_EQ(mod_issue_texts(resolve()), (std::vector<std::string>{
                                              "b/two: " + text + " <- a/one",
                                              "a/one: " + text + " <- b/two",
                                              "b/three: " + text + " <- a/one",
                                              "a/one: " + text + " <- b/three",
                                          }));
}

TEST_F(resolve_fixture, plugin_claims_conflicts_and_conditions) {
    add("a", feature("one", ON) + mod_plugin_section("one", "p.five") +
                 mod_plugin_section("one", "p.five"));
    const std::string text = "plugin:p.five: Two enabled features claim the same trusted plugin.";
    mod_resolution r = resolve();
    EXPECT_EQ(mod_issue_texts(r),
              (std::vector<std::string>{"a/one: " + text + " <- a/one", "a/one: " + text + " <- a/one"}));
    EXPECT_EQ(mod_plugin_ids(r), std::vector<std::string>{"p.five"});

    cat.packages.clear();
    add("a", feature("one", ON) +
                 "[[option]]\nfeature = \"one\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\n"
                 "default = \"narrow\"\n[[option.choice]]\nvalue = \"narrow\"\nlabel = \"N\"\n"
                 "[[option.choice]]\nvalue = \"wide\"\nlabel = \"W\"\n" +
                 mod_plugin_section("one", "p.four", "when_option = \"mode\"\nwhen_value = \"wide\"\n"));
    r = resolve();
    EXPECT_TRUE(r.ok && r.issues.empty() && r.plugins.empty());
    cat.states["a"].features["one"].values["mode"] = "wide";
    EXPECT_EQ(mod_plugin_ids(resolve()), std::vector<std::string>{"p.four"});
}

TEST_F(resolve_fixture, unusable_resources_stop_the_feature_checks) {
    add("a", feature("one", ON + "exclusive_group = \"g\"\n") + feature("two", ON + "exclusive_group = \"g\"\n") +
                 mod_plugin_section("one", "unknown.plugin") +
                 "[[external_rom]]\nfeature = \"one\"\nid = \"owner\"\nlabel = \"Owner ROM\"\nidentity = "
                 "\"I\"\nformat = \"raw\"\nsize = 4\nnormalized_sha1 = \"" +
                 std::string(40, 'a') + "\"\n");
    mod_resolution r = resolve();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(mod_issue_texts(r), std::vector<std::string>{
                                      "a/one: external-rom:owner: Owner ROM: Not selected \xe2\x80\x94 "
                                      "required before enabling"});
}

TEST_F(resolve_fixture, requirement_check_state_changes) {
    // No requires anywhere: nothing walked, nothing made explicit.
    add("a", feature("one", ON) + mod_plugin_section("one", "p.two"));
    add("b", feature("two", ON) + mod_plugin_section("two", "p.one"));
    std::vector<mod_ref> order;
    std::vector<mod_issue> issues;
    EXPECT_TRUE(mod_check_requirements(&cat, order, issues));
    EXPECT_TRUE(order.empty() && issues.empty());
    EXPECT_FALSE(state("a", "one").is_explicit);

    // Requires declared by a disabled feature only: enabled features are
    // walked and made explicit, the order is then dropped.
    cat.packages.clear();
    add("a", feature("one", ON) + mod_plugin_section("one", "p.two") + feature("off", requires_ref("a/one")));
    add("b", feature("two", ON) + mod_plugin_section("two", "p.one"));
    cat.states.clear();
    EXPECT_TRUE(mod_check_requirements(&cat, order, issues));
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(state("a", "one").is_explicit && state("b", "two").is_explicit);
    EXPECT_FALSE(state("a", "off").enabled);
    EXPECT_EQ(mod_plugin_ids(resolve()), (std::vector<std::string>{"p.one", "p.two"}));
}

TEST_F(resolve_fixture, plugins_of_a_required_feature_come_first_in_id_order) {
    add("alpha", feature("top", ON + requires_ref("beta/lib")) + mod_plugin_section("top", "p.five"));
    add("beta", feature("lib") + mod_plugin_section("lib", "p.two") + mod_plugin_section("lib", "p.one"));
    add("gamma", feature("side", ON) + mod_plugin_section("side", "p.four"));
    EXPECT_EQ(mod_plugin_ids(resolve()), (std::vector<std::string>{"p.one", "p.two", "p.five", "p.four"}));
}

TEST_F(resolve_fixture, requirement_on_a_feature_the_current_version_lacks) {
    add("alpha", feature("a", ON + requires_ref("beta/b")));
    std::string error;
    ASSERT_TRUE(mod_add_package(cat, mod_manifest("beta", "2", feature("other")), &error)) << error;
    ASSERT_TRUE(mod_add_package(cat, mod_manifest("beta", "1", feature("b")), &error)) << error;
    EXPECT_EQ(mod_issue_texts(resolve()),
              std::vector<std::string>{"alpha/a: dependency: Required mod is missing or does not "
                                       "support this game: beta/b <- beta/b"});
    cat.states["beta"].version = "1";
    EXPECT_TRUE(resolve().ok);
}
