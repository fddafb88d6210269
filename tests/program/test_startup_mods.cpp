// A headless run with --mods-root: the catalog opens for this game, the
// saved selection is verified against the image, and the plug-ins it names
// start before the first frame; an online start commits none of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/build_info.h"
#include "driver/game_module.h"
#include "program/program.h"
#include "machine/machine.h"
#include "mods/mod_api.h"
#include "support/scratch.h"
#include "driver/run_program.h"

namespace {

int plugin_starts = 0;
uint32_t frame_at_start = 0xFFFFFFFF;

void count_start() {
    plugin_starts++;
    frame_at_start = cyc_frame_count;
}

const int registered = mod_catalog_register_trusted_plugin("test.counter", count_start);

void write_text(const std::string &path, const std::string &text) {
    make_dirs(path.substr(0, path.find_last_of('/')));
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs(text.c_str(), f);
    fclose(f);
}

TEST(StartUpMods, the_named_plugin_starts_before_the_first_frame) {
    ASSERT_EQ(registered, 1);
    temp_dir dir;
    std::string root = dir / "mods";
    write_text(root + "/packages/tobrin.test/1/manifest.toml",
               std::string("format_version = 1\nid = \"tobrin.test\"\nversion = \"1\"\nname = \"Test\"\n\n"
                           "[[target]]\ngame_id = \"voltan-rising-usa\"\nrom_crc32 = \"") +
                   cyc_build_image_crc +
                   "\"\n\n[[feature]]\nid = \"counter\"\nname = \"Counter\"\ndefault_enabled = true\n"
                   "[[plugin]]\nfeature = \"counter\"\nid = \"test.counter\"\n");
    std::string out;
    EXPECT_EQ(run_main_captured({"tobrin", DEMO_ROM, "--headless", "--frames", "2", "--mods-root", root}, &out), 0);
    EXPECT_EQ(plugin_starts, 1);
    EXPECT_EQ(frame_at_start, 0u);
    EXPECT_EQ(mod_catalog_feature_enabled("tobrin.test", "counter"), 1);
    EXPECT_NE(slurp(root + "/state.toml").find("enabled = true"), std::string::npos);
    EXPECT_NE(out.find("frames=2 "), std::string::npos) << out;
}

// After the run above the catalog is open: a start that the launch variables
// make an online one commits no mods, whatever the saved selection says.
TEST(StartUpMods, an_online_start_commits_the_empty_selection) {
    ASSERT_TRUE(game_module_catalog_is_open());
    const int starts = plugin_starts;
    const uint32_t generation = game_module_mods_generation;
    setenv("NES_NETPLAY", "1", 1);
    char message[256] = "";
    EXPECT_TRUE(game_module_start_plugins(DEMO_ROM, message, sizeof message)) << message;
    unsetenv("NES_NETPLAY");
    EXPECT_EQ(plugin_starts, starts);
    EXPECT_EQ(game_module_mods_generation, generation + 1);
    // Without it the selection is committed again and the plug-in starts.
    EXPECT_TRUE(game_module_start_plugins(DEMO_ROM, message, sizeof message)) << message;
    EXPECT_EQ(plugin_starts, starts + 1);
}

}  // namespace
