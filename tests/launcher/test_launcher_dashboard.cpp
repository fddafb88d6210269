// The launcher window drawn headless by the screen kit: what the dashboard
// shows and where, what PLAY, QUIT and "Skip launcher on boot" do when
// clicked, and that the kit notices a provider call that did not happen.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstring>
#include <memory>
#include <string>

#include "kit/screen_kit.h"
#include "launcher/core/kui_host.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_preset.h"
#include "launcher/screens/kui_screens.h"

namespace {

// A model of this game's kind on the demo cartridge, with no digests to
// check (the build may be made for another image).
struct dashboard : ::testing::Test {
    kui_host_desc desc{};
    std::unique_ptr<kui_model> model = std::make_unique<kui_model>();
    screen_kit kit;
    fake_mods mods;
    void SetUp() override {
        kui_console_preset("nes", &desc);
        desc.title = "Front Door";
        desc.no_pointer_files = 1;
        desc.mods = &mods.ops;
        kui_launcher_init(model.get(), nullptr, &desc, DEMO_ROM);
        model->mods = &mods.ops;
    }
    std::function<void()> draw() {
        return [this] { kui_draw_launcher(model.get(), &kit.theme, kit.width, kit.height); };
    }
};

TEST_F(dashboard, DrawsTitlePlayAndQuitWithoutAWindow) {
    kit.draw_launcher_frames(model.get(), 2);
    const kit_item *play = kit.find("PLAY");
    const kit_item *quit = kit.find("QUIT");
    ASSERT_NE(play, nullptr) << kit.labels();
    ASSERT_NE(quit, nullptr) << kit.labels();
    EXPECT_NE(kit.find("Skip launcher on boot"), nullptr) << kit.labels();
    // The footer's row: PLAY 210 x 46 at the right edge, QUIT left of it.
    EXPECT_FLOAT_EQ(play->rect.width(), 210);
    EXPECT_FLOAT_EQ(play->rect.height(), 46);
    EXPECT_GT(play->rect.x0, quit->rect.x1);
    EXPECT_NEAR(play->rect.x1, kit.width - kit.theme.space_l, 1);
    EXPECT_GT(play->rect.y0, kit.height - 92);
    EXPECT_TRUE(kui_play_enabled(model.get()));
    EXPECT_STREQ(model->title, "Front Door");
}

TEST_F(dashboard, PlayCommitsTheModsAndEndsWithPlay) {
    mods.answer<&kui_mods_provider::commit>("commit", [](void *, const char *path) {
        return path && strstr(path, "demo.nes") ? 1 : 0;
    });
    kit.draw_launcher_frames(model.get(), 2);
    ASSERT_TRUE(kit.click("PLAY", draw())) << kit.labels();
    kit_expect_called(mods.log, "commit");
    EXPECT_EQ(model->launcher_result, 1);
}

TEST_F(dashboard, AModsErrorKeepsTheLauncherOpenAndSaysWhy) {
    mods.answer<&kui_mods_provider::commit>("commit", [](void *, const char *) { return 0; });
    mods.answer<&kui_mods_provider::last_error>("last_error",
                                                [](void *) { return "feature x needs package y"; });
    kit.draw_launcher_frames(model.get(), 2);
    ASSERT_TRUE(kit.click("PLAY", draw()));
    EXPECT_EQ(model->launcher_result, 0);
    EXPECT_STREQ(model->mods_status, "feature x needs package y");
    kit_expect_called(mods.log, "last_error");
}

TEST_F(dashboard, QuitEndsWithoutTouchingTheMods) {
    mods.offer<&kui_mods_provider::commit>("commit");
    kit.draw_launcher_frames(model.get(), 2);
    ASSERT_TRUE(kit.click("QUIT", draw()));
    EXPECT_EQ(model->launcher_result, 2);
    kit_expect_not_called(mods.log, "commit");
    // The kit's check fails a test whose click did not reach the provider.
    EXPECT_NONFATAL_FAILURE(kit_expect_called(mods.log, "commit"), "not called: commit");
}

TEST_F(dashboard, WithoutAGamePlayIsDisabledAndSaysWhatIsMissing) {
    kui_launcher_init(model.get(), nullptr, &desc, "/nowhere/missing.nes");
    mods.offer<&kui_mods_provider::commit>("commit");
    kit.draw_launcher_frames(model.get(), 2);
    EXPECT_FALSE(kui_play_enabled(model.get()));
    EXPECT_STREQ(kui_play_hint(model.get()), "Select a valid ROM first");
    ASSERT_TRUE(kit.click("PLAY", draw()));
    EXPECT_EQ(model->launcher_result, 0);
    EXPECT_TRUE(mods.log.calls.empty()) << mods.log.text();
}

TEST_F(dashboard, SkipOnBootAsksFirst) {
    kit.draw_launcher_frames(model.get(), 2);
    ASSERT_TRUE(kit.click("Skip launcher on boot", draw()));
    EXPECT_EQ(model->confirm_skip_launcher, 1);
    EXPECT_EQ(model->settings.skip_launcher, 0);
    kit.draw_launcher_frames(model.get(), 2);
    ASSERT_TRUE(kit.click("Skip on Boot", draw())) << kit.labels();
    EXPECT_EQ(model->settings.skip_launcher, 1);
    EXPECT_EQ(model->confirm_skip_launcher, 0);
    // Unticking clears it at once.
    kit.draw_launcher_frames(model.get(), 2);
    ASSERT_TRUE(kit.click("Skip launcher on boot", draw()));
    EXPECT_EQ(model->settings.skip_launcher, 0);
}

TEST(fake_providers, EverySlotStartsEmptyAndLogsOnceOffered) {
    fake_netplay net;
    EXPECT_EQ(net.ops.in_room, nullptr);
    net.answer<&kest_netplay_ops::in_room>("in_room", [](kest_user) { return 1; });
    ASSERT_NE(net.ops.in_room, nullptr);
    EXPECT_EQ(net.ops.in_room(net.ops.user), 1);
    EXPECT_EQ(net.log.count("in_room"), 1);
}

}  // namespace
