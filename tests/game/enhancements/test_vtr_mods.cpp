// The game module and the mod catalog: a mods folder with the six features
// of the game's enhancements, committed one by one, switches each as its
// option does; the empty selection switches everything off; the effective
// set follows the features except where the command line spoke; a feature
// outside the qualified ones refuses the netplay profile.
#include <string>

#include "driver/build_info.h"
#include "mods/catalog.h"
#include "mods/mod_api.h"
#include "mods/mod_ops.h"
#include "support/scratch.h"
#include "tests/mods/mod_fixture.h"
#include "vtr_machine.h"

namespace {

// One feature as it reaches the game by two routes: a mod package whose plugin switches it, and
// the command-line option with its value. The tests drive both and compare the results.
struct feature_case {
    const char *package;
    const char *feature;
    const char *plugin;
    const char *options;  // the option that switches the same
    const char *value;
};
const feature_case features[] = {
    {"voltan-rising-usa.enhancement.weapons", "weapons", "voltan-rising-usa.weapons", "--weapon-cycle", "on"},
    {"voltan-rising-usa.enhancement.noflicker", "noflicker", "voltan-rising-usa.noflicker", "--no-flicker", "on"},
    {"voltan-rising-usa.character.shadon", "shadon", "vtr.shadon", "--shadon", "on"},
    {"voltan-rising-usa.coop", "coop", "vtr.coop", "--coop", "on"},
    {"voltan-rising-usa.enhancement.widescreen", "widescreen", "vtr.widescreen", "--wide", "on"},
    {"voltan-rising-usa.enhancement.slowdown", "slowdown", "vtr.slowdown", "--slowdown-reduction", "on"},
};

// Builds the manifest text of a package with one feature, off by default, so installing it
// switches nothing on. The checksum is that of the build's own image. An empty plugin id leaves
// the [[plugin]] block out, which gives a feature with no code behind it; extra is appended last.
std::string manifest(const feature_case &f, const std::string &extra = "") {
    return "format_version = 1\nid = \"" + std::string(f.package) + "\"\nversion = \"1.0.0\"\nname = \"" + f.feature +
           "\"\n\n[[target]]\ngame_id = \"voltan-rising-usa\"\nrom_crc32 = \"" + cyc_build_image_crc +
           "\"\n\n[[feature]]\nid = \"" + f.feature + "\"\nname = \"" + f.feature +
           "\"\ndefault_enabled = false\n" +
           (*f.plugin ? "\n[[plugin]]\nfeature = \"" + std::string(f.feature) + "\"\nid = \"" + f.plugin + "\"\n"
                      : std::string()) +
           extra;
}

// Boots the game and opens a catalog over seven installed packages: the six of the table and
// someone.else, whose feature has no plugin. The manifests are written before the catalog is
// opened on the folder.
struct Mods : VtrTest {
    temp_dir dir;
    void SetUp() override {
        VtrTest::SetUp();
        ASSERT_TRUE(vtr_boot(vtr_rom_image(), false));
        for (const feature_case &f : features) mod_install_manifest(dir.path, f.package, "1.0.0", manifest(f));
        mod_install_manifest(dir.path, "someone.else", "1.0.0",
                             manifest({"someone.else", "extra", "", "", ""}));
        char message[256] = "";
        ASSERT_TRUE(game_module_open_catalog(dir.path.c_str(), message, sizeof message)) << message;
    }
    // The catalog outlives the fixture, so it is replaced with an empty one; otherwise later tests
    // could still see this folder's packages.
    void TearDown() override {
        *mod_catalog_get() = mod_catalog{};
        VtrTest::TearDown();
    }
    const kui_mods_provider *ops() { return mod_catalog_get_ops(); }
    // Commits a selection of one package, or of none for a null package. The feature name counts
    // only for someone.else, since the table supplies the names of the six. A failed commit ends
    // only this helper, before the plugins start, and the calling test runs on.
    void select(const char *package, const char *feature) {
        const kui_mods_provider *o = ops();
        // Each of the six is written on or off, so a choice left from an earlier call is dropped.
        for (const feature_case &f : features)
            o->set_feature_enabled(o->user_data, f.package, f.feature, package && !strcmp(f.package, package));
        o->set_feature_enabled(o->user_data, "someone.else", "extra", 0);
        if (package && !strcmp(package, "someone.else")) o->set_feature_enabled(o->user_data, package, feature, 1);
        ASSERT_TRUE(o->commit(o->user_data, "")) << o->last_error(o->user_data);
        mod_catalog_start_plugins();
    }
};

TEST_F(Mods, the_catalog_shows_the_six_features) {
    const kui_mods_provider *o = ops();
    ASSERT_NE(o, nullptr);
    std::vector<std::string> rows;
    for (int i = 0; i < o->feature_count(o->user_data); i++) {
        mod_feature_row row = {};
        ASSERT_TRUE(o->feature_row(o->user_data, i, &row));
        rows.push_back(std::string(row.package_id) + "/" + row.id);
    }
    for (const feature_case &f : features)
        EXPECT_NE(std::find(rows.begin(), rows.end(), std::string(f.package) + "/" + f.feature), rows.end())
            << f.feature;
}

TEST_F(Mods, each_committed_feature_switches_its_enhancement_as_the_option_does) {
    for (const feature_case &f : features) {
        SCOPED_TRACE(f.feature);
        vtr_test_reset();
        ASSERT_TRUE(vtr_apply_game_option(nullptr, f.options, f.value));
        const vtr_option_set by_option = vtr_current();
        // The second reset drops what the option did, so the set compared below can come only from
        // the committed feature.
        vtr_test_reset();
        select(f.package, f.feature);
        EXPECT_TRUE(vtr_current() == by_option);
        // The effective set asks for what the features ask for; co-op
        // brings the second character with it.
        vtr_option_set effective, expected = by_option;
        vtr_options_effective(&effective);
        if (expected.coop) expected.shadon = 1;
        EXPECT_TRUE(effective == expected);
    }
    select(nullptr, nullptr);
    const vtr_option_set off = {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0};
    EXPECT_TRUE(vtr_current() == off);
}

TEST_F(Mods, the_command_line_overrides_the_features_in_the_effective_set) {
    select("voltan-rising-usa.coop", "coop");
    // The option beats the committed feature, and it also takes away the second character that
    // co-op would have brought, so shadon reads 0 below.
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--coop", "off"));
    ASSERT_TRUE(vtr_apply_game_option(nullptr, "--weapon-cycle", "on"));
    vtr_option_set e;
    vtr_options_effective(&e);
    EXPECT_EQ(e.coop, 0);
    EXPECT_EQ(e.weapon_cycle, 1);
    EXPECT_EQ(e.shadon, 0);
    EXPECT_EQ(e.wide, 0);
}

TEST_F(Mods, a_feature_outside_the_qualified_ones_refuses_the_profile) {
    select("voltan-rising-usa.coop", "coop");
    EXPECT_TRUE(vtr_netplay_features_qualified());
    // This also switches co-op off, so the refusal below rests on someone.else alone.
    select("someone.else", "extra");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(vtr_netplay_features_qualified());
    EXPECT_EQ(vtr_session_vtr_apply("2:1:0:0:1:1:1:0:0:0:0:0:7"), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Position 0 means the captured text opens with this line; more may follow it, as both calls
    // above run under the capture.
    EXPECT_EQ(err.find("[netplay] unqualified feature: someone.else/extra\n"), 0u) << err;
}

}  // namespace
