// Widescreen terrain and objects on the game-shaped test ROM with a small
// level patched into its unused banks: the section bounds from the authored
// objects' scripts, the view window (centred on a narrow section), the tile
// decode, the extra columns drawn from it (black beyond the section), the
// world audit's CSV and its bounded report, a stage the ROM scrolls whose
// extra columns are the PPU's own picture of them, an authored object
// spawned in the extra columns through the game's own routines, and the
// section "vtr.wide".
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "driver/presentation.h"
#include "machine/ppu.h"
#include "support/rng.h"
#include "vtr_level.h"
#include "vtr_machine.h"
#include "vtr_picture.h"

namespace {

uint8_t ram(uint16_t a) { return cyc_mod_peek(a); }
void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }

struct Wide : VtrTest, ::testing::WithParamInterface<bool> {
    void boot(const std::vector<authored> &objects, uint16_t camera, bool varied = false) {
        ASSERT_TRUE(vtr_boot(vtr_rom_image(), GetParam(), level(objects, varied)));
        point_at_level(int(objects.size()), camera);
        // Every tile's row r: the tile number's bits as plane 0.
        for (int tile = 0; tile < 128; tile++)
            for (int r = 0; r < 8; r++) {
                cyc_mod_patch_chr(uint16_t(tile * 16 + r), uint8_t(tile * 3 + r));
                cyc_mod_patch_chr(uint16_t(tile * 16 + r + 8), uint8_t(tile));
            }
    }
};

TEST_P(Wide, stage_bounds_come_from_the_sections_scripts) {
    boot(wide_section, 0x0300);
    const struct {
        uint8_t camera_page;
        bool ok;
        int32_t left, right;
    } cases[] = {{2, true, 512, 1536}, {3, true, 512, 1536}, {5, true, 512, 1536}, {6, false, 0, 0}, {9, false, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.camera_page));
        poke(0x0057, c.camera_page);
        int32_t left = -1, right = -1;
        EXPECT_EQ(vtr_stage_bounds(&left, &right), c.ok);
        if (c.ok) {
            EXPECT_EQ(left, c.left);
            EXPECT_EQ(right, c.right);
        }
    }
    poke(0x0057, 3);
    // No bounds during a transition, nor with tables the game could not have.
    const struct {
        uint16_t address;
        uint8_t value;
    } refusals[] = {{0x0058, 1}, {0x0059, 1}, {0x0051, 16}, {0x0075, 0x70}, {0x0078, 0x05}};
    for (const auto &r : refusals) {
        const uint8_t old = ram(r.address);
        poke(r.address, r.value);
        EXPECT_FALSE(vtr_stage_bounds(nullptr, nullptr)) << std::hex << r.address;
        poke(r.address, old);
    }
    EXPECT_TRUE(vtr_stage_bounds(nullptr, nullptr));
    vtr_stage_object_rec o;
    ASSERT_TRUE(vtr_stage_object(1, &o));
    EXPECT_EQ(o.kind, 0x05);
    EXPECT_EQ(o.world_x, 0x0340);
    EXPECT_FALSE(vtr_stage_object(4, &o));
}

TEST_P(Wide, the_view_is_kept_in_the_section_and_centred_on_a_narrow_one) {
    boot(wide_section, 0x0300);
    const struct {
        int width;
        uint16_t camera;
        int32_t edge;
    } cases[] = {{426, 0x0300, 0x0300 - 85}, {854, 0x0300, 512}, {854, 0x0500, 1536 - 854}, {256, 0x0300, 0x0300}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.camera);
        poke(0x0056, uint8_t(c.camera));
        poke(0x0057, uint8_t(c.camera >> 8));
        int32_t camera = 0, edge = 0, left = 0, right = 0;
        ASSERT_TRUE(vtr_wide_window(c.width, &camera, &edge, &left, &right));
        EXPECT_EQ(camera, c.camera);
        EXPECT_EQ(edge, c.edge);
    }
    EXPECT_FALSE(vtr_wide_window(865, nullptr, nullptr, nullptr, nullptr));
    poke(0x0060, 1);
    EXPECT_FALSE(vtr_wide_window(426, nullptr, nullptr, nullptr, nullptr));
    poke(0x0060, 0);

    boot(narrow_section, 0x0200);
    int32_t edge = 0;
    ASSERT_TRUE(vtr_wide_window(854, nullptr, &edge, nullptr, nullptr));
    EXPECT_EQ(edge, 512 - (512 + 854 - 1024) / 2);
}

TEST_P(Wide, tiles_decode_from_the_level_data) {
    boot(wide_section, 0x0300);
    for (int wx : {0, 7, 8, 16, 31, 32, 100, 1000, 8191})
        for (int sy : {0, 8, 16, 24, 200, 255}) {
            uint8_t out[4];
            ASSERT_TRUE(vtr_terrain_tile(wx, sy, out)) << wx << " " << sy;
            const int o = metatile(wx, sy);
            EXPECT_EQ(out[0], tile_of(wx, sy)) << wx << " " << sy;
            EXPECT_EQ(out[1], o & 3);
            EXPECT_EQ(out[2], o);
            EXPECT_EQ(out[3], 0x30 | (o & 3));
        }
    uint8_t out[4];
    EXPECT_FALSE(vtr_terrain_tile(8192, 0, out));
    EXPECT_FALSE(vtr_terrain_tile(0, 256, out));
    poke(0x0053, 0xB9);
    EXPECT_FALSE(vtr_terrain_tile(0, 0, out));
}

// The terrain's colour at world x of a line whose own scroll is 0.
uint32_t decoded(int wx, int line) {
    const int tile = tile_of(wx, line);
    const int bit = 7 - (wx & 7);
    const uint8_t low = uint8_t(tile * 3 + (line & 7)), high = uint8_t(tile);
    const int v = (low >> bit & 1) | (high >> bit & 1) << 1;
    return cyc_mod_palette_ram_rgb(v ? 4 * (metatile(wx, line) & 3) + v : 0);
}

TEST_P(Wide, the_extra_columns_show_the_section_and_black_beyond_it) {
    boot(narrow_section, 0x0200);
    for (int i = 0; i < 3; i++) vtr_frame();
    poke(0x0051, 0);  // the ROM counts its refills there
    ASSERT_EQ(cyc_mod_line_scroll_x(100), 0);
    const uint32_t *native = cyc_machine_frame_argb();
    std::vector<uint32_t> frame(854 * 240, 0x12345678u);
    std::vector<uint8_t> opaque(854 * 240, 9);
    int margin = -1;
    ASSERT_TRUE(vtr_wide_draw_terrain(frame.data(), 854, native, opaque.data(), &margin));
    ASSERT_EQ(margin, 171);
    // The PPU's columns stand for world x 512 + i (the camera's page with
    // the PPU's scroll 0); the section is 512..1023.
    for (int y : {0, 17, 100, 239})
        for (int k = 0; k < 854; k++) {
            const uint32_t c = frame[size_t(y) * 854 + k];
            const int i = k - margin, wx = 512 + i;
            if (i >= 0 && i < 256) ASSERT_EQ(c, native[y * 256 + i]) << k;
            else if (wx < 512 || wx >= 1024) ASSERT_EQ(c, 0xFF000000u) << k << " " << y;
            else ASSERT_EQ(c, decoded(wx, y)) << k << " " << y;
        }
    // At the stock width nothing is drawn.
    EXPECT_FALSE(vtr_wide_draw_terrain(frame.data(), 256, native, opaque.data(), &margin));
}

TEST_P(Wide, the_composed_frame_places_the_picture_in_the_view_and_draws_the_terrain_around_it) {
    boot(narrow_section, 0x0200);
    ASSERT_TRUE(vtr_view_set_aspect(true, "32-9"));
    for (int i = 0; i < 3; i++) vtr_frame();
    poke(0x0051, 0);
    std::vector<uint32_t> composed(854 * 240), terrain(854 * 240);
    std::vector<uint8_t> opaque(854 * 240);
    ASSERT_EQ(vtr_view_compose_frame(composed.data(), 854, 240, 299, cyc_machine_frame_argb(), nullptr), 1);
    // The 256 columns of the game's picture stand at 171, where the view's edge puts them.
    const uint32_t *native = cyc_machine_frame_argb();
    for (int y = 0; y < 240; y += 7)
        for (int i = 0; i < 256; i += 5) ASSERT_EQ(composed[y * 854 + 171 + i], native[y * 256 + i]) << i << " " << y;
    ASSERT_TRUE(vtr_wide_draw_terrain(terrain.data(), 854, cyc_machine_frame_argb(), opaque.data(), nullptr));
    // No sprite of the test ROM lies in the extra columns.
    for (int y = 0; y < 240; y++)
        for (int k : {0, 170, 427, 600, 853}) ASSERT_EQ(composed[y * 854 + k], terrain[y * 854 + k]) << k << " " << y;
    // A player object in another state than standing: the composer's own picture.
    poke(0x03A0, 6);
    EXPECT_EQ(vtr_view_compose_frame(composed.data(), 854, 240, 299, cyc_machine_frame_argb(), nullptr), 0);
}

TEST_P(Wide, the_world_audit_writes_a_line_a_frame_and_reports_twelve_mismatches_once) {
    boot(wide_section, 0x0200);
    for (int i = 0; i < 3; i++) vtr_frame();
    poke(0x0051, 0);
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("vtr_audit_" + std::to_string(GetParam()) + "_" + std::to_string(getpid()) + ".csv");
    ASSERT_TRUE(vtr_wide_audit_open(path.c_str()));
    testing::internal::CaptureStderr();
    std::vector<uint32_t> native(cyc_machine_frame_argb(), cyc_machine_frame_argb() + 256 * 240);
    vtr_wide_audit_frame(native.data());
    vtr_wide_audit_frame(native.data());
    // The decoded terrain itself compares equal everywhere.
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++) native[y * 256 + x] = decoded(512 + x, y);
    vtr_wide_audit_frame(native.data());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(vtr_wide_audit_open("/nonexistent-dir/a.csv"));
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "frame,stage,camera,compared,mismatched,native_edge_pixels");
    int compared = 0, mismatched = 0;
    unsigned frame = 0, stage = 9;
    int camera = 0, edge = 0;
    ASSERT_EQ(sscanf(lines[3].c_str(), "%u,%u,%d,%d,%d,%d", &frame, &stage, &camera, &compared, &mismatched, &edge), 6);
    EXPECT_EQ(stage, 0u);
    EXPECT_EQ(camera, 0x200);
    EXPECT_EQ(compared, 256 * 240);
    EXPECT_EQ(mismatched, 0);
    ASSERT_EQ(sscanf(lines[1].c_str(), "%u,%u,%d,%d,%d,%d", &frame, &stage, &camera, &compared, &mismatched, &edge), 6);
    EXPECT_EQ(compared, 256 * 240);
    if (mismatched > 0) {
        size_t count = 0;
        for (size_t at = 0; (at = err.find("terrain mismatch", at)) != std::string::npos; at++) count++;
        EXPECT_EQ(count, std::min<size_t>(12, size_t(mismatched)));
    }
    std::filesystem::remove(path);
}

TEST_P(Wide, the_section_keeps_the_spawn_table_and_refuses_other_settings) {
    boot(wide_section, 0x0300);
    vtr_wide_enable(true);
    std::vector<uint8_t> good(160 + 4);
    ASSERT_EQ(vtr_wide_state_save(good.data(), int(good.size())), 160);
    EXPECT_EQ(vtr_wide_state_save(good.data(), 159), -1);
    good.resize(160);
    EXPECT_EQ(memcmp(good.data(), "VRX2", 4), 0);
    EXPECT_EQ(good[4], 1);
    good[5 + 17] = 1;
    uint64_t spawns = 3;
    memcpy(good.data() + 136, &spawns, 8);
    ASSERT_TRUE(vtr_wide_state_load(good.data(), 160));
    char json[128];
    vtr_wide_json(json, sizeof json);
    EXPECT_STREQ(json, "\"wide\":{\"on\":1,\"spawns\":3,\"full\":0,\"failed\":0}");
    const struct {
        const char *name;
        int offset;
        uint8_t value;
    } rules[] = {{"magic", 0, 'W'}, {"flag", 4, 0}, {"spawned", 5 + 127, 2}};
    for (const auto &r : rules) {
        std::vector<uint8_t> bad = good;
        bad[r.offset] = r.value;
        EXPECT_FALSE(vtr_wide_state_load(bad.data(), 160)) << r.name;
    }
    EXPECT_FALSE(vtr_wide_state_load(good.data(), 159));
    EXPECT_FALSE(vtr_wide_state_load(nullptr, 0));
    test_rng fuzz{0x71DE};
    const char *const tokens[] = {"VRX2", "\x01", "\x02"};
    for (int round = 0; round < 300; round++) {
        std::vector<uint8_t> bytes = good;
        test_mutate(bytes, fuzz, tokens, 3, false);
        std::vector<uint8_t> before(160);
        vtr_wide_state_save(before.data(), 160);
        std::vector<uint8_t> after(160);
        if (vtr_wide_state_load(bytes.data(), int(bytes.size()))) {
            vtr_wide_state_save(after.data(), 160);
            ASSERT_EQ(after, bytes);
        } else {
            vtr_wide_state_save(after.data(), 160);
            ASSERT_EQ(after, before);
        }
    }
    // Switching wide off forgets the spawns; an absent section then loads.
    vtr_wide_enable(false);
    EXPECT_TRUE(vtr_wide_state_load(nullptr, 0));
}

// An authored object in the extra columns: the module spawns it through the
// game's object bank and spawn routines, the native sprites draw it there,
// and when the game's own spawning reaches it later it is not made twice.
TEST_P(Wide, an_object_in_the_extra_columns_is_spawned_once_and_drawn_there) {
    // Section 512..1535; the object (kind 5) at world x 832, y 100.
    const std::vector<authored> objects = {{2, 0, 0, 0x80}, {3, 0x40, 100, 0x05}, {5, 0, 1, 0x80}};
    boot(objects, 0x0200);
    vtr_object_scene();
    ASSERT_TRUE(vtr_view_set_aspect(true, "32-9"));
    ASSERT_EQ(cyc_presentation_width(), 854);
    auto live = [] {
        int n = 0;
        for (int slot = 8; slot <= 21; slot++) n += ram(uint16_t(0x03A0 + slot)) == 5 && ram(uint16_t(0x03FC + slot)) == 1;
        return n;
    };
    auto spawns = [] {
        uint8_t rec[160];
        vtr_wide_state_save(rec, 160);
        uint64_t v;
        memcpy(&v, rec + 136, 8);
        return v;
    };
    // Off the game's screen (512..767) and within the view (512..1365).
    for (int i = 0; i < 4; i++) vtr_frame();
    ASSERT_EQ(live(), 1);
    EXPECT_EQ(spawns(), 1u);
    int slot = 8;
    while (ram(uint16_t(0x03FC + slot)) != 1) slot++;
    EXPECT_EQ(ram(uint16_t(0x0486 + slot)), 0x40);
    EXPECT_EQ(ram(uint16_t(0x046F + slot)), 3);
    EXPECT_EQ(ram(uint16_t(0x04CB + slot)), 100);

    int width = 0, height = 0;
    const uint32_t *composed = cyc_presentation_compose(&width, &height);
    ASSERT_EQ(width, 854);
    EXPECT_EQ(cyc_presentation_margin_for(854), 0);
    std::vector<uint32_t> terrain(854 * 240);
    std::vector<uint8_t> opaque(854 * 240);
    ASSERT_TRUE(vtr_wide_draw_terrain(terrain.data(), 854, cyc_machine_frame_argb(), opaque.data(), nullptr));
    vtr_picture_keep(std::string("wide_object_") + (GetParam() ? "translated" : "interpreted"), composed, 854);
    // The extra columns are the terrain but for the object's pixels at
    // column 832 - 512, lines 101..108.
    int drawn = 0;
    for (int y = 0; y < 240; y++)
        for (int k = 256; k < 854; k++) {
            const int c = k - 320, r = y - 101;
            const int v = c >= 0 && c < 8 && r >= 0 && r < 8 ? vtr_object_tile_value(c, r) : 0;
            if (v) drawn++;
            ASSERT_EQ(composed[y * 854 + k], v ? cyc_mod_color_rgb(uint8_t(0x11 + v)) : terrain[y * 854 + k])
                << k << " " << y;
        }
    EXPECT_EQ(drawn, 15);
    EXPECT_EQ(vtr_picture_hash(composed, 854 * 240), 0x1bbf8897038ee37bull);
    // The game's own picture does not show it at its x within a page (64).
    const uint32_t *console = cyc_machine_frame_argb();
    std::vector<uint32_t> background(256 * 240);
    ASSERT_TRUE(cyc_presentation_background_copy(background.data()));
    for (int y = 101; y < 109; y++)
        for (int x = 64; x < 72; x++) EXPECT_EQ(console[y * 256 + x], background[y * 256 + x]) << x << " " << y;

    // The camera moves on until the game's own spawning reaches the object:
    // the one made already stays the only one.
    for (int camera = 0x0208; camera <= 0x0260; camera += 8) {
        poke(0x0056, uint8_t(camera));
        poke(0x0051, 0);  // the ROM counts its refills there
        vtr_frame();
        ASSERT_EQ(live(), 1) << camera;
    }
    EXPECT_EQ(ram(0x07A7), 2);  // the game's cursor has passed it
    EXPECT_EQ(spawns(), 1u);
    // Switching wide off forgets the spawns; the object stays the game's.
    vtr_view_set_aspect(false, "");
    EXPECT_EQ(live(), 1);
}

// The ROM's scrolling stage draws the level into its nametables as the
// camera moves under the pad. The extra columns of each composed frame are
// the PPU's own picture of those world columns, from whichever frame had
// them on its screen, and black beyond the section; the world audit finds
// every pixel of the PPU's picture equal to the decoded terrain.
TEST_P(Wide, the_extra_columns_of_a_scrolling_stage_are_the_ppus_picture_of_those_columns) {
    const struct {
        const char *aspect;
        int width;
        bool narrow;
        int frames;  // scrolled 4 pixels a frame
        uint64_t hash;
    } cases[] = {{"16-9", 426, false, 60, 0xe229ae7e1856d733ull},
                 {"32-9", 854, false, 60, 0x1653e3b7bdb473a3ull},
                 {"32-9", 854, true, 60, 0x01a6936f4600f025ull}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << (c.narrow ? " narrow" : ""));
        vtr_test_reset();
        boot(c.narrow ? narrow_section : wide_section, 0x0200, true);
        const int32_t section_left = 512, section_right = c.narrow ? 1024 : 1536;
        ASSERT_TRUE(vtr_view_set_aspect(true, c.aspect));
        ASSERT_EQ(cyc_presentation_width(), c.width);
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() /
            ("vtr_scroll_" + std::to_string(GetParam()) + "_" + std::to_string(getpid()) + ".csv");
        ASSERT_TRUE(vtr_wide_audit_open(path.c_str()));
        poke(0x00C0, 1);  // the stage starts
        int ready_after = 0;
        while (!ram(0x00C1) && ready_after < 60) {
            vtr_frame();
            ready_after++;
        }
        ASSERT_EQ(ram(0x00C1), 1);
        const uint32_t audited_from = cyc_frame_count;
        // Each frame: the composed picture with the world x of its first
        // column, and the PPU's columns by world x.
        struct shot {
            std::vector<uint32_t> pixels;
            int32_t first;  // the world x of column 0
            int margin;     // where the PPU's picture stands
        };
        std::vector<shot> shots;
        std::map<int32_t, std::vector<uint32_t>> seen;
        for (int f = 0; f < c.frames; f++) {
            vtr_frame(0, 0, 0x01);  // Right
            const int32_t camera = ram(0x0057) << 8 | ram(0x0056);
            int width = 0, height = 0;
            const uint32_t *composed = cyc_presentation_compose(&width, &height);
            ASSERT_EQ(width, c.width);
            const int margin = cyc_presentation_margin_for(c.width);
            // The PPU's column 0 shows the world x that its scroll gives
            // within 256 pixels of the camera.
            const int scroll = cyc_mod_line_scroll_x(120);
            int32_t delta = ((scroll - camera) % 512 + 512) % 512;
            if (delta >= 256) delta -= 512;
            const int32_t base = camera + delta;
            const uint32_t *console = cyc_machine_frame_argb();
            for (int i = 0; i < 256; i++) {
                std::vector<uint32_t> column(240);
                for (int y = 0; y < 240; y++) column[y] = console[y * 256 + i];
                seen[base + i] = column;
            }
            shots.push_back({std::vector<uint32_t>(composed, composed + size_t(c.width) * 240), base - margin, margin});
            if (f == c.frames - 1) {
                vtr_picture_keep(std::string("scroll_") + std::to_string(c.width) + (c.narrow ? "_narrow" : ""),
                                 composed, c.width);
                EXPECT_EQ(vtr_picture_hash(composed, size_t(c.width) * 240), c.hash);
            }
        }
        EXPECT_GT(ram(0x0056) | ram(0x0057) << 8, 0x0200 + 4 * (c.frames - 1));
        int compared = 0, black = 0;
        for (const shot &s : shots) {
            for (int k = 0; k < c.width; k++) {
                const int32_t w = s.first + k;
                if (w < section_left || w >= section_right) {
                    for (int y = 0; y < 240; y++) ASSERT_EQ(s.pixels[size_t(y) * c.width + k], 0xFF000000u) << w;
                    black++;
                    continue;
                }
                const auto it = seen.find(w);
                if (it == seen.end() || (k >= s.margin && k < s.margin + 256)) continue;
                for (int y = 0; y < 240; y++)
                    ASSERT_EQ(s.pixels[size_t(y) * c.width + k], it->second[y]) << "world x " << w << " line " << y;
                compared++;
            }
        }
        // On average a hundred extra columns a frame came into the PPU's view.
        EXPECT_GT(compared, c.frames * 100);
        if (c.narrow) {
            EXPECT_GT(black, c.frames * 2 * 170);
        }
        // The audit: every frame of the scroll compared and found equal.
        ASSERT_TRUE(vtr_wide_audit_open("/dev/null"));
        std::ifstream in(path);
        int lines = 0;
        for (std::string line; std::getline(in, line);) {
            unsigned frame = 0, stage = 0;
            int camera = 0, compared_pixels = 0, mismatched = 0, edge = 0;
            if (sscanf(line.c_str(), "%u,%u,%d,%d,%d,%d", &frame, &stage, &camera, &compared_pixels, &mismatched,
                       &edge) != 6 || frame <= audited_from)
                continue;
            EXPECT_GT(compared_pixels, 0) << line;
            EXPECT_EQ(mismatched, 0) << line;
            lines++;
        }
        EXPECT_GE(lines, c.frames);
        std::filesystem::remove(path);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, Wide, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "translated" : "interpreted"; });

}  // namespace
