// The SNES host's settings file: what the launcher reads into its block, and
// the only keys it writes back.
#include <gtest/gtest.h>

#include <cstring>

#include "binds_fixture.h"
#include "launcher/core/kui_host.h"
#include "launcher/core/kui_settings.h"
#include "launcher/core/kui_snes_bridge.h"

namespace {

// `config` must outlive the description.
kui_host_desc snes_host(const std::string &config) {
    kui_host_desc d{};
    d.platform_name = "Super Nintendo";
    d.config_path = config.c_str();
    return d;
}

kui_settings blank() {
    kui_settings s;
    memset(&s, 0, sizeof s);
    s.volume = 77;
    s.vsync = 1;
    return s;
}

TEST(KuiSnesBridge, WhoIsTheSnesHost) {
    struct name_case {
        const char *name;
        bool snes;
    } cases[] = {{"SUPER NINTENDO", true},     {"super nintendo", true}, {"SUPER NINTENDO 2", false},
                 {"SUPER NINTEND", false},     {"NES", false},           {nullptr, false}};
    for (const name_case &c : cases) {
        kui_host_desc d{};
        d.platform_name = c.name;
        EXPECT_EQ(kui_host_is_snes(&d), c.snes) << (c.name ? c.name : "(null)");
    }
    EXPECT_FALSE(kui_host_is_snes(nullptr));
    EXPECT_EQ(kui_snes_row_count, 26u);
}

TEST(KuiSnesBridge, ValuesRead) {
    temp_dir dir;
    std::string path = dir / "config.ini";
    kui_host_desc d = snes_host(path);
    d.offers_vsync = 1;
    put_file(path,
             "[graphics]\n"
             "VSync = adaptive ;c\n"
             "OutputMethod = opengl # the fast one\n"
             "Shader = shaders/crt;v2.glslp\n"
             "WindowScale = 9\n"
             "Fullscreen=2\n"
             "IgnoreAspectRatio = TRUE\n"
             "DisplayAspect = 8:7\n"
             "[ Sound ]\n"
             "Volume = 150\n"
             "AudioFreq = 48000x\n"
             "EnableAudio = 1\n"
             "[Controller\n"
             "SourceP1 = 2\n"
             "[Controller]\n"
             "SourceP2 = 2\n"
             "GuidP1 = 030000005e0400008e02000010010000\n"
             "GuidP2 = " + std::string(40, 'g') + "\n"
             "[GamepadMap]\n"
             "DeadzoneP2 = 35\n");
    kui_settings s = blank();
    kui_snes_config_read(&s, &d);
    EXPECT_EQ(s.vsync, 3);
    EXPECT_EQ(s.renderer_mode, 2);
    EXPECT_STREQ(s.shader_preset, "");  // the host offers no shaders
    EXPECT_EQ(s.window_scale, 0);
    EXPECT_EQ(s.fullscreen, 2);
    EXPECT_EQ(s.reserved0, 1);
    EXPECT_EQ(s.aspect, 0);  // no aspect names offered
    EXPECT_EQ(s.volume, 77);
    EXPECT_EQ(s.sample_rate, 0);
    EXPECT_EQ(s.audio_enabled, 1);
    EXPECT_EQ(s.input_source[0], 0);  // its header had no "]"
    EXPECT_EQ(s.input_source[1], 2);
    EXPECT_STREQ(s.device_guid[0], "030000005e0400008e02000010010000");
    EXPECT_STREQ(s.device_guid[1], "");
    EXPECT_EQ(s.deadzone[1], 35);

    static const char *const aspects[] = {"4:3", "8:7"};
    d.offers_shader_presets = 1;
    d.aspect_names = aspects;
    d.aspect_name_count = 2;
    kui_snes_config_read(&s, &d);
    EXPECT_STREQ(s.shader_preset, "shaders/crt;v2.glslp");
    EXPECT_EQ(s.aspect, 1);

    struct value_case {
        const char *key, *value;
        int32_t expect;  // volume or vsync after reading
    } vsyncs[] = {{"VSync", "0", 2}, {"VSync", "false", 2}, {"VSync", "TRUE", 1}, {"VSync", "sometimes", 7}};
    for (const value_case &v : vsyncs) {
        kui_settings t = blank();
        t.vsync = 7;
        const kui_snes_row *row = nullptr;
        for (size_t i = 0; i < kui_snes_row_count; i++)
            if (!strcmp(kui_snes_rows[i].key, v.key)) row = &kui_snes_rows[i];
        kui_snes_apply_value(row, v.value, &t);
        EXPECT_EQ(t.vsync, v.expect) << v.value;
    }
}

TEST(KuiSnesBridge, OnlyChangedKeysAreWritten) {
    temp_dir dir;
    std::string path = dir / "config.ini";
    const std::string before = "; my settings\r\n[Controller]\r\nSourceP1 = 1\r\n\r\n[Sound]\r\nVolume = 77\r\n";
    put_file(path, before);
    kui_host_desc d = snes_host(path);
    kui_settings launch = blank(), now = blank();
    ASSERT_TRUE(kui_snes_config_write(&now, &launch, &d));
    EXPECT_EQ(slurp(path), before);  // nothing changed: not even the CRs
    now.input_source[1] = 2;
    now.window_scale = 9;          // outside its range: not written
    ASSERT_TRUE(kui_snes_config_write(&now, &launch, &d));
    EXPECT_EQ(slurp(path),
              "; my settings\n[Controller]\nSourceP1 = 1\nSourceP2 = 2\n\n[Sound]\nVolume = 77\n"
              "\n[GamepadMap]\nEnableGamepad2 = true\n");

    launch = now;
    now.renderer_mode = 1;
    now.vsync = 2;
    now.fullscreen = 1;
    snprintf(now.device_guid[0], 40, "abc");
    snprintf(now.shader_preset, 512, "x");  // no shaders offered
    ASSERT_TRUE(kui_snes_config_write(&now, &launch, &d));
    std::string file = slurp(path);
    EXPECT_NE(file.find("[Graphics]\nFullscreen = 1\nOutputMethod = SDL-Software\n"), std::string::npos) << file;
    EXPECT_NE(file.find("GuidP1 = abc\n"), std::string::npos);
    EXPECT_EQ(file.find("VSync"), std::string::npos);
    EXPECT_EQ(file.find("Shader"), std::string::npos);

    // A text with a line break is never written.
    launch = now;
    snprintf(now.device_guid[1], 40, "a\nb");
    ASSERT_TRUE(kui_snes_config_write(&now, &launch, &d));
    EXPECT_EQ(slurp(path), file);
}

TEST(KuiSnesBridge, OtherHostsLeaveTheFileAlone) {
    temp_dir dir;
    std::string path = dir / "config.ini";
    kui_host_desc d{};
    d.platform_name = "NES";
    d.config_path = path.c_str();
    kui_settings launch = blank(), now = blank();
    now.volume = 10;
    now.input_source[0] = 2;
    EXPECT_TRUE(kui_snes_config_write(&now, &launch, &d));
    EXPECT_FALSE(plat_file_exists(path.c_str()));
    put_file(path, "[Sound]\r\nVolume = 3\r\n");
    kui_snes_config_read(&now, &d);
    EXPECT_EQ(now.volume, 10);
    EXPECT_TRUE(kui_snes_config_write(&now, &launch, &d));
    EXPECT_EQ(slurp(path), "[Sound]\r\nVolume = 3\r\n");
}

TEST(KuiSnesBridge, FailedWritesKeepTheFile) {
    temp_dir dir;
    std::string path = dir / "config.ini";
    put_file(path, "[Sound]\nVolume = 3\n");
    kui_host_desc d = snes_host(path);
    kui_settings launch = blank(), now = blank();
    now.volume = 10;
    {
        full_disk full;
        EXPECT_FALSE(kui_snes_config_write(&now, &launch, &d));
    }
    EXPECT_EQ(slurp(path), "[Sound]\nVolume = 3\n");
}

}  // namespace
