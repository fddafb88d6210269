// Seeded, bounded fuzz loops over the moderation reader, the SNES settings
// reader and the host:port helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "fuzz_text.h"
#include "launcher/core/kui_host.h"
#include "launcher/core/kui_moderation.h"
#include "launcher/core/kui_net_address.h"
#include "launcher/core/kui_settings.h"
#include "launcher/core/kui_snes_bridge.h"

namespace {

using namespace fuzz_text;

// What the list holds, entry by entry.
std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (int i = 0; i < kui_moderation_count(); i++) {
        char id[40], label[64];
        int state = 0;
        kui_moderation_row(i, id, sizeof id, label, sizeof label, &state);
        out.push_back(std::to_string(state) + "|" + id + "|" + label);
    }
    return out;
}

TEST(NetFuzz, ModerationReader) {
    const std::vector<std::string> vocabulary = {
        "[ignored]", "[blocked]", "[Blocked]", "[other]", "id = Name", "  id2 =  Two  ", "noequals",
        "= nolabel", std::string(39, 'i') + " = ok", std::string(40, 'i') + " = long", "# x", "; y",
        "a = b = c", "dup = one", "dup = two"};
    fuzz(0x6eed0001, 1500, {kui_moderation_format(), "[blocked]\na = A\n[ignored]\nb = B\n"}, vocabulary,
         [](const std::string &text) {
             kui_moderation_load("/nonexistent-folder-of-the-fuzz-loop");
             kui_moderation_parse(text);
             ASSERT_LE(kui_moderation_count(), KUI_MODERATION_MAX);
             std::vector<std::string> first = rows();
             for (int i = 0; i < kui_moderation_count(); i++) {
                 char id[40];
                 int state = 0;
                 kui_moderation_row(i, id, sizeof id, nullptr, 0, &state);
                 ASSERT_TRUE(state == 1 || state == 2);
                 ASSERT_GT(strlen(id), 0u);
             }
             // Written and read again: the same entries, the ignored ones first.
             std::string once = kui_moderation_format();
             kui_moderation_load("/nonexistent-folder-of-the-fuzz-loop");
             kui_moderation_parse(once);
             std::vector<std::string> second = rows();
             std::vector<std::string> expect;
             for (char state : {'1', '2'})
                 for (const std::string &r : first)
                     if (r[0] == state) expect.push_back(r);
             ASSERT_EQ(second, expect);
             ASSERT_EQ(kui_moderation_format(), once);
             char list[64];
             size_t need = kui_moderation_blocked_list(list, sizeof list);
             ASSERT_LT(strlen(list), sizeof list);
             ASSERT_LE(strlen(list), need);
         });
}

TEST(NetFuzz, SnesSettingsReader) {
    static const char *const aspects[] = {"4:3"};
    static const char *const renderers[] = {"gl"};
    kui_host_desc desc{};
    desc.platform_name = "SUPER NINTENDO";
    desc.offers_shader_presets = desc.offers_vsync = desc.offers_msu1 = desc.offers_rewind = 1;
    desc.offers_frame_blending = desc.offers_run_ahead = 1;
    desc.aspect_names = aspects;
    desc.aspect_name_count = 1;
    desc.renderer_names = renderers;
    desc.renderer_label_count = 1;
    std::vector<std::string> vocabulary = {"[Graphics]", "[sound]", "[ Rewind ]", "[Controller", "[GamepadMap]"};
    for (size_t i = 0; i < kui_snes_row_count; i++)
        for (const char *v : {"1", "0", "true", "adaptive", "8:7", "OpenGL", "600", "-5", "50x", "a;b#c"})
            vocabulary.push_back(std::string(kui_snes_rows[i].key) + " = " + v);
    fuzz(0x6eed0002, 1500, {"[Graphics]\nWindowScale = 3\n[Sound]\nVolume = 50\n"}, vocabulary,
         [&](const std::string &text) {
             kui_settings s;
             memset(&s, 0, sizeof s);
             kui_snes_config_read_text(&s, &desc, text);
             for (size_t i = 0; i < kui_snes_row_count; i++) {
                 const kui_snes_row &row = kui_snes_rows[i];
                 const char *field = reinterpret_cast<const char *>(&s) + row.offset;
                 if (row.kind == KUI_SNES_TEXT) {
                     ASSERT_LT(strnlen(field, row.capacity), row.capacity) << row.key;
                 } else {
                     int32_t v;
                     memcpy(&v, field, 4);
                     if (v != 0) {
                         ASSERT_GE(v, row.min) << row.key;
                         ASSERT_LE(v, row.max) << row.key;
                     }
                 }
             }
         });
}

TEST(NetFuzz, AddressHelpers) {
    rng r{0x6eed0003};
    for (int i = 0; i < 20000; i++) {
        std::string text = random_text(r, 80);
        if (r.chance(50)) {
            text += ':';
            text += std::to_string((long long)(r.next() % 200000) - 1000);
        }
        int port = kui_net_port_of(text.c_str());
        ASSERT_TRUE(port >= 1 && port <= 65535) << shown(text);
        char buffer[96];
        size_t size = 1 + r.below(sizeof buffer - 1);
        snprintf(buffer, sizeof buffer, "%s", text.c_str());
        std::string before = buffer;
        int want = (int)r.below(70000);
        if (kui_net_with_port(buffer, size, want) == 0) {
            ASSERT_LT(strlen(buffer), size);
            ASSERT_EQ(kui_net_port_of(buffer), want);
        } else {
            ASSERT_EQ(before, buffer);
        }
    }
}

}  // namespace
