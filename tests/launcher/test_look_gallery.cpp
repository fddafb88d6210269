// The launcher's look on a real X server with Mesa's software OpenGL: the
// widget gallery (tests/launcher/look_gallery.cpp) drawn by the launcher's
// loop in this process and shot by its script driver, once with the colour
// emoji font and once without it (the same gallery with the emoji left as
// text), each compared with its pinned picture within a tolerance. Skipped
// with a message without Xvfb.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "kit/launcher_runner.h"
#include "launcher/core/kui_backend.h"
#include "launcher/core/kui_boot.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_pointer.h"
#include "launcher/core/kui_settings.h"
#include "look_gallery.h"
#include "support/picture_compare.h"

namespace {

kit_xvfb *gallery_server = nullptr;

class LookGallery : public ::testing::Test {
protected:
    temp_dir scratch;
    static void SetUpTestSuite() {
        kit_private_font_cache();
        gallery_server = new kit_xvfb();
    }
    static void TearDownTestSuite() {
        delete gallery_server;
        gallery_server = nullptr;
    }
    void SetUp() override {
        if (!gallery_server || gallery_server->display.empty())
            GTEST_SKIP() << "Xvfb is not installed or did not start";
        setenv("DISPLAY", gallery_server->display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LNG_NAV_ALWAYS", "1", 1);
        kui_script_reset_for_tests();
        kui_platform_keep_sdl(false);
        ASSERT_EQ(chdir(scratch.path.c_str()), 0);
        kui_cfg_set_exe_dir(scratch.path.c_str());
        kui_backend_set_draw(look_gallery_draw);
    }
    void TearDown() override {
        kui_cfg_set_exe_dir(nullptr);
        ASSERT_EQ(chdir(TOBRIN_TEST_BIN), 0);
        kui_backend_set_draw(nullptr);
        for (const char *v : {"LNG_SCRIPT", "LNG_TEST_HIDDEN", "SDL_VIDEODRIVER", "LNG_NAV_ALWAYS",
                              "LNG_COLOR_EMOJI_FONT"})
            unsetenv(v);
        kui_emoji_reset_for_tests();
    }
    // Runs the launcher on the gallery and shoots its third frame (the
    // first builds the fonts, the second adds the emoji it registered).
    std::string shoot(const char *name) {
        kui_script_reset_for_tests();
        const std::string shot = scratch / name;
        setenv("LNG_SCRIPT", ("wait:3;shot:" + shot + ";quit").c_str(), 1);
        auto settings = std::make_unique<kui_settings>();
        char out[1024];
        EXPECT_EQ(run_window("Gallery", settings.get(), nullptr, ".", "", out, sizeof out),
                  KUI_RUN_CLOSED);
        return shot;
    }
    void expect_pinned(const std::string &shot, const char *pinned, const char *name) {
        ::testing::AssertionResult same = pictures_match(shot, pinned);
        EXPECT_TRUE(same) << "the shot is kept as " << TOBRIN_TEST_BIN << "/" << name;
        if (!same) put_file(std::string(TOBRIN_TEST_BIN) + "/" + name, slurp(shot));
    }
};

TEST_F(LookGallery, EveryWidgetInEveryThemeWithColourEmoji) {
    kui_emoji_reset_for_tests();
    if (!kui_emoji_available()) GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
    for (bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        if (hidden)
            setenv("LNG_TEST_HIDDEN", "1", 1);
        else
            unsetenv("LNG_TEST_HIDDEN");
        kui_emoji_reset_for_tests();
        const std::string shot = shoot(hidden ? "gallery_hidden.png" : "gallery.png");
        // Every sequence of the text line and the flags got its own glyph.
        EXPECT_GE(kui_emoji_glyph_count(), 8);
        expect_pinned(shot, PINNED_GALLERY,
                      hidden ? "look_gallery_hidden_actual.png" : "look_gallery_actual.png");
    }
}

TEST_F(LookGallery, WithoutTheColourFontTheEmojiStayText) {
    setenv("LNG_TEST_HIDDEN", "1", 1);
    setenv("LNG_COLOR_EMOJI_FONT", "", 1);
    kui_emoji_reset_for_tests();
    const std::string shot = shoot("gallery_text.png");
    EXPECT_STREQ(kui_emoji_backend_name(), "none");
    expect_pinned(shot, PINNED_GALLERY_TEXT, "look_gallery_text_actual.png");
    // The comparison tells the two apart: the emoji differ.
    EXPECT_FALSE(pictures_match(shot, PINNED_GALLERY));
}

}  // namespace
