#include "mod_fixture.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> calls;
void start_a() { calls.push_back("start a"); }
void start_b() { calls.push_back("start b"); }
void reset_game() { calls.push_back("reset game"); }
void reset_replay() { calls.push_back("reset replay"); }
void reset_other() { calls.push_back("reset other"); }
void start_sets_label() {
    calls.push_back("start label");
    mod_catalog_set_local_only("set by start", 1);
}

// Registered before main, as the program's components do; the game module's
// reset is registered first here, yet the replay recorder's runs first.
struct registrations {
    registrations() {
        mod_catalog_register_reset_ranked(reset_game, MOD_RESET_RANK_GAME);
        mod_catalog_register_reset(reset_other);
        mod_catalog_register_reset_ranked(reset_replay, MOD_RESET_RANK_REPLAY);
    }
} registrations_before_main;

struct singleton_guard {
    ~singleton_guard() { *mod_catalog_get() = mod_catalog{}; }
};

}  // namespace

TEST(TrustedPlugins, names_follow_the_identifier_rule) {
    const std::string ok96(96, 'n');
    const struct {
        std::string name;
        int result;
    } cases[] = {
        {ok96, 1},         {std::string(97, 'n'), 0}, {"", 0},       {"Upper", 0},
        {".lead", 0},      {"trail.", 0},             {"a b", 0},    {"x.y-z_0", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mod_catalog_register_trusted_plugin(c.name.c_str(), start_a), c.result) << c.name;
    EXPECT_EQ(mod_catalog_register_trusted_plugin(nullptr, start_a), 0);
    EXPECT_EQ(mod_catalog_register_trusted_plugin("no.callback", nullptr), 0);
    EXPECT_EQ(mod_trusted_plugins().count("no.callback"), 0u);
}

TEST(TrustedPlugins, same_pair_again_is_fine_another_callback_is_refused) {
    EXPECT_EQ(mod_catalog_register_trusted_plugin("twice", start_a), 1);
    EXPECT_EQ(mod_catalog_register_trusted_plugin("twice", start_a), 1);
    EXPECT_EQ(mod_catalog_register_trusted_plugin("twice", start_b), 0);
    EXPECT_EQ(mod_trusted_plugins().at("twice"), &start_a);
}

TEST(TrustedPlugins, resets_run_once_each_in_rank_order) {
    EXPECT_EQ(mod_catalog_register_reset(reset_game), 1);  // already listed
    EXPECT_EQ(mod_catalog_register_reset(nullptr), 0);
    std::vector<mod_plugin_fn> resets = mod_reset_callbacks();
    ASSERT_EQ(resets.size(), 3u);
    EXPECT_EQ(resets[0], &reset_replay);
    EXPECT_EQ(resets[1], &reset_game);
    EXPECT_EQ(resets[2], &reset_other);
}

TEST(TrustedPlugins, start_runs_resets_then_committed_plugins) {
    singleton_guard guard;
    mod_catalog *cat = mod_catalog_get();
    cat->committed.plugins = {{"b", "p", "f", start_b}, {"none", "p", "g", nullptr}, {"a", "p", "h", start_a},
                              {"label", "p", "i", start_sets_label}};
    calls.clear();
    mod_catalog_start_plugins();  // not loaded: nothing runs
    EXPECT_TRUE(calls.empty());

    cat->loaded = true;
    mod_catalog_set_local_only("zeta", 1);
    mod_catalog_set_local_only("alpha", 1);
    mod_catalog_start_plugins();
    EXPECT_EQ(calls, (std::vector<std::string>{"reset replay", "reset game", "reset other", "start b",
                                               "start a", "start label"}));
    ASSERT_NE(mod_catalog_first_local_only(), nullptr);
    EXPECT_STREQ(mod_catalog_first_local_only(), "set by start");  // emptied, then set again

    calls.clear();
    cat->committed = mod_resolution{};
    mod_catalog_start_plugins();
    EXPECT_EQ(calls, (std::vector<std::string>{"reset replay", "reset game", "reset other"}));
}

TEST(LocalOnly, smallest_label_first_and_off_removes) {
    mod_catalog_set_local_only("set by start", 0);
    mod_catalog_set_local_only("beta", 1);
    mod_catalog_set_local_only("beta", 1);
    mod_catalog_set_local_only("alpha", 1);
    mod_catalog_set_local_only("", 1);
    mod_catalog_set_local_only(nullptr, 1);
    EXPECT_STREQ(mod_catalog_first_local_only(), "alpha");
    mod_catalog_set_local_only("alpha", 0);
    mod_catalog_set_local_only("beta", 0);
    EXPECT_EQ(mod_catalog_first_local_only(), nullptr);
}

TEST(CommitCheck, reverifies_each_committed_feature_once) {
    mod_temp_dir dir;
    mod_catalog cat;
    mod_test_target(cat);
    const std::string sha = mod_sha1_hex((const uint8_t *)"ROM!", 4);
    std::string rom = "[[external_rom]]\nfeature = \"f\"\nid = \"owner\"\nlabel = \"Owner\"\nidentity = "
                      "\"Game\"\nformat = \"raw\"\nsize = 4\nnormalized_sha1 = \"" + sha + "\"\n";
    ASSERT_TRUE(mod_add_package(cat, mod_manifest("p", "1", mod_feature_section("f") + rom)));
    mod_resolution res;
    res.plugins = {{"a", "p", "f", start_a}, {"b", "p", "f", start_b}};
    std::string error;
    EXPECT_FALSE(mod_catalog_commit_plugins(&cat, res, &error));
    EXPECT_EQ(error, "Owner: Not selected \xe2\x80\x94 required before enabling");

    mod_write_text(dir / "rom.bin", "ROM!");
    cat.states["p"].resources["owner"] = dir / "rom.bin";
    error.clear();
    EXPECT_TRUE(mod_catalog_commit_plugins(&cat, res, &error)) << error;
    EXPECT_EQ(cat.verify_cache.size(), 1u);
    mod_write_text(dir / "rom.bin", "ROM?");  // changed since: caught without the cache
    EXPECT_FALSE(mod_catalog_commit_plugins(&cat, res, &error));
    EXPECT_EQ(error, "Owner: Checksum mismatch \xe2\x80\x94 unsupported ROM revision");
}
