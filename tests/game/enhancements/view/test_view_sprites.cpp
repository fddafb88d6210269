// Hardware sprites drawn by the composer: the tile's pixels where the sprite
// stands, flipped by its attributes, every sprite of a line with no-flicker
// on, the PPU's masks, the first writer and the background's priority, the
// co-op view's seat colours and the head of a head-only pose.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cartridge/cart_fixture.h"
#include "driver/modcall.h"
#include "game/enhancements/view/vtr_art.h"
#include "game/enhancements/view/vtr_capture.h"
#include "game/enhancements/view/vtr_compose.h"
#include "game/enhancements/view/vtr_pose.h"
#include "machine/machine.h"
#include "machine/ppu.h"

namespace {

// Marks pixels that no sprite has written.
constexpr uint32_t SENTINEL = 0xFF123456u;

// Tile 1's row r: pixel r is 1 (a diagonal), pixel 7 adds 2.
int tile_value(int c, int r) { return (c == r ? 1 : 0) | (c == 7 ? 2 : 0); }

// Builds a small cartridge with known tiles and palette, so expected pixels can be worked out by
// hand. Tests place sprites with put, take a frame from blank, then draw.
class ViewSprites : public testing::Test {
protected:
    void SetUp() override {
        // The image takes a pointer to these bytes, and static storage keeps them alive beyond
        // SetUp.
        static std::vector<uint8_t> prg(32768, 0xEA);
        test_cart_image img;
        img.prg = prg.data();
        img.prg_size = 32768;
        test_cart_load(img);
        cyc_machine_power_on(0);
        ASSERT_TRUE(cyc_cart.chr_is_ram);
        // Both pattern tables get the same tiles, so for 8x8 sprites the result does not depend on
        // the table chosen.
        for (int table : {0x0000, 0x1000})
            for (int tile : {1, 2, 3})
                for (int r = 0; r < 8; r++) {
                    // A tile is 16 bytes: eight rows of the low bit, then eight of the high bit,
                    // leftmost pixel in bit 7. Row r's low byte 0x80 >> r gives the diagonal. The
                    // high byte 0x01 adds 2 to the last pixel, while 0xFF in tile 3 adds 2 to all
                    // of them, leaving no pixel transparent.
                    cyc_mod_patch_chr(uint16_t(table + tile * 16 + r), uint8_t(0x80 >> r));
                    cyc_mod_patch_chr(uint16_t(table + tile * 16 + r + 8), uint8_t(tile == 3 ? 0xFF : 0x01));
                }
        cyc_palette_build();
        cyc_ppu.emphasis = 0;
        // Each entry gets a different colour number, so reading the wrong palette or entry picks a
        // different number.
        for (int i = 0; i < 32; i++) cyc_ppu.palette[i] = uint8_t(i + 1);
        for (auto &line : cyc_ppu_scanline_info) line = {0, 0, 0, 0x1E, 0};
        memset(oam, 0xEF, sizeof oam);
        vtr_view_switches = {};
        vtr_view_switches.noflicker = true;
        vtr_view_capture_clear();
        vtr_view_map.seat_view = false;
        char message[128];
        ASSERT_NE(vtr_shadn_art_decode(message, sizeof message), nullptr) << message;
    }
    void TearDown() override {
        vtr_view_switches = {};
        test_cart_unload();
    }
    // Line visibility is worked out from oam here, so put must be called first. With noflicker
    // off, a sprite placed later would be judged by stale visibility. Changes to the taken or
    // opaque maps belong after it.
    std::vector<uint32_t> blank(int width) {
        vtr_view_maps_clear(width);
        vtr_view_line_visibility(oam);
        return std::vector<uint32_t>(size_t(width) * 240, SENTINEL);
    }
    // Takes the first visible line as y and stores y - 1, as OAM does: 50 is stored as 49. The
    // four bytes are y, tile, attribute and x.
    void put(int k, int x, int y, int tile, int attribute) {
        oam[4 * k] = uint8_t(y - 1);
        oam[4 * k + 1] = uint8_t(tile);
        oam[4 * k + 2] = uint8_t(attribute);
        oam[4 * k + 3] = uint8_t(x);
    }
    // Sprite palettes start at entry 16 with four entries each. Attribute 0xC1 selects palette 1,
    // so value 3 reads entry 16 + 4 + 3 = 23. Value 0 is transparent and is not looked up.
    static uint32_t palette_colour(int attribute, int v) {
        return cyc_palette_argb[cyc_ppu.palette[16 + 4 * (attribute & 3) + v] & 63];
    }
    uint8_t oam[256];
};

TEST_F(ViewSprites, tile_pixels_are_placed_and_flipped_by_the_attributes) {
    struct {
        int attribute, width, left;
    } cases[] = {{0x00, 256, 0}, {0x40, 256, 0}, {0x80, 256, 0}, {0xC1, 256, 0}, {0x02, 426, 85}, {0x43, 864, 304}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "attribute " << c.attribute << " width " << c.width);
        put(0, 20, 50, 1, c.attribute);
        std::vector<uint32_t> frame = blank(c.width);
        vtr_view_draw_sprite(frame.data(), c.width, c.left, 0, oam);
        std::vector<uint32_t> want(frame.size(), SENTINEL);
        for (int r = 0; r < 8; r++)
            for (int col = 0; col < 8; col++) {
                // Screen positions are turned back into tile positions. With 0x40 set, row 0 reads
                // tile column 7 at screen column 0 and gives 2, and tile column 0 at screen column
                // 7 and gives 1.
                const int tc = c.attribute & 0x40 ? 7 - col : col, tr = c.attribute & 0x80 ? 7 - r : r;
                const int v = tile_value(tc, tr);
                if (v) want[size_t(50 + r) * c.width + c.left + 20 + col] = palette_colour(c.attribute, v);
            }
        ASSERT_EQ(frame, want);
    }
}

TEST_F(ViewSprites, eight_by_sixteen_sprites_take_both_tiles_of_their_pair) {
    for (int line = 0; line < 240; line++) cyc_ppu_scanline_info[line].ctrl = 0x20;
    put(0, 100, 100, 3, 0);  // tile 3: the pair 2, 3 in the table at $1000
    std::vector<uint32_t> frame = blank(256);
    vtr_view_draw_sprite(frame.data(), 256, 0, 0, oam);
    // Rows 0..7 from tile 2 (pixel 7 adds 2), rows 8..15 from tile 3 (every pixel adds 2).
    EXPECT_EQ(frame[size_t(100) * 256 + 100], palette_colour(0, 1));
    // Tile 2 is transparent here, while tile 3 has value 2 in the same column eight lines down.
    // The two checks together show which tile is on top.
    EXPECT_EQ(frame[size_t(100) * 256 + 101], SENTINEL);
    EXPECT_EQ(frame[size_t(108) * 256 + 100], palette_colour(0, 3));
    EXPECT_EQ(frame[size_t(108) * 256 + 101], palette_colour(0, 2));
    EXPECT_EQ(frame[size_t(115) * 256 + 107], palette_colour(0, 3));
    EXPECT_EQ(frame[size_t(116) * 256 + 107], SENTINEL);
}

TEST_F(ViewSprites, ninth_sprite_of_a_line_appears_only_without_flicker) {
    // Sprites are 12 pixels apart and 8 wide, so none overlap and a blank pixel cannot be blamed
    // on an earlier writer.
    for (int k = 0; k < 9; k++) put(k, 10 + 12 * k, 60, 1, 0);
    for (bool noflicker : {false, true}) {
        SCOPED_TRACE(noflicker);
        vtr_view_switches.noflicker = noflicker;
        std::vector<uint32_t> frame = blank(256);
        for (int k = 0; k < 9; k++) vtr_view_draw_sprite(frame.data(), 256, 0, k, oam);
        EXPECT_EQ(frame[size_t(60) * 256 + 10 + 12 * 7], palette_colour(0, 1));  // the eighth
        // Slot 8 is the ninth on the line. Its top left pixel must appear exactly when noflicker
        // is on.
        EXPECT_EQ(frame[size_t(60) * 256 + 10 + 12 * 8] != SENTINEL, noflicker);
    }
}

TEST_F(ViewSprites, masks_priority_and_the_first_writer) {
    // A line whose mask hides sprites, and the left eight columns.
    put(0, 4, 30, 1, 0);
    cyc_ppu_scanline_info[30].mask = 0x0E;
    for (int line = 31; line < 38; line++) cyc_ppu_scanline_info[line].mask = 0x1A;
    for (bool seat : {false, true}) {
        vtr_view_map.seat_view = seat;
        std::vector<uint32_t> frame = blank(256);
        vtr_view_draw_sprite(frame.data(), 256, 0, 0, oam);
        EXPECT_EQ(frame[size_t(30) * 256 + 4], SENTINEL);              // (0, 0) on the hidden line
        EXPECT_EQ(frame[size_t(31) * 256 + 5] != SENTINEL, seat);     // (1, 1) in column 5
        EXPECT_EQ(frame[size_t(34) * 256 + 11], palette_colour(0, 2));  // column 11 past the left eight
    }
    vtr_view_map.seat_view = false;
    for (auto &line : cyc_ppu_scanline_info) line.mask = 0x1E;

    // Sprite 0 behind an opaque background still takes its pixel from sprite 1.
    put(0, 40, 80, 1, 0x20);
    put(1, 40, 80, 1, 0x01);
    std::vector<uint32_t> frame = blank(256);
    // Set after blank, which clears the maps, and for one pixel only. The sprite's other pixels
    // have nothing opaque in front of them.
    vtr_view_map.opaque[size_t(80) * 256 + 40] = 1;
    vtr_view_draw_sprite(frame.data(), 256, 0, 0, oam);
    vtr_view_draw_sprite(frame.data(), 256, 0, 1, oam);
    EXPECT_EQ(frame[size_t(80) * 256 + 40], SENTINEL);
    // Both sprites cover this pixel with different palettes. Palette 0 shows that slot 0, drawn
    // first, keeps it.
    EXPECT_EQ(frame[size_t(81) * 256 + 41], palette_colour(0, 1));
    EXPECT_EQ(frame[size_t(80) * 256 + 47], palette_colour(0, 2));
}

TEST_F(ViewSprites, coop_view_colours_a_seat_sprite_from_its_own_palette) {
    vtr_view_switches.coop = true;
    vtr_view_latched.pose_valid = 1;
    // Values 0x20..0x27 differ from the hardware palette entries used here, so the result shows
    // which palette was read.
    for (int i = 0; i < 8; i++) vtr_view_latched.pose.palette[i] = uint8_t(0x20 + i);
    // Palette 1 with pixel value 1 reads pose entry 5, which is 0x25. Fade 0x10 is subtracted and
    // gives 0x15. Fade 0x30 would take 0x21 below zero, so the colour becomes black, 0x0F. Tags 0
    // and 7 use the pose's palette. Tag 8, an untagged sprite and sprite palette 2 keep the
    // hardware colours.
    struct {
        const char *name;
        uint8_t tag;
        int attribute;
        uint8_t fade;
        uint32_t want_v1;
    } cases[] = {
        {"player, palette 1", 0, 1, 0, cyc_palette_argb[0x25]},
        {"faded", 0, 1, 0x10, cyc_palette_argb[0x15]},
        {"faded past black", 0, 0, 0x30, cyc_palette_argb[0x0F]},
        {"object 7", 7, 0, 0, cyc_palette_argb[0x21]},
        {"object 8", 8, 0, 0, palette_colour(0, 1)},
        {"palette 2", 0, 2, 0, palette_colour(2, 1)},
        {"untagged", 0xFF, 0, 0, palette_colour(0, 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vtr_view_latched.part_tag[0] = c.tag;
        // The fade amount is read from the machine's memory, so it must be written before the
        // draw.
        ASSERT_TRUE(cyc_mod_poke(0x0048, c.fade));
        put(0, 50, 50, 1, c.attribute);
        std::vector<uint32_t> frame = blank(256);
        vtr_view_draw_sprite(frame.data(), 256, 0, 0, oam);
        EXPECT_EQ(frame[size_t(50) * 256 + 50], c.want_v1);
    }
    // Uses the sprite and zero fade left by the last case. The tag is now a player's, so the
    // invalid pose alone brings back the hardware palette.
    vtr_view_latched.pose_valid = 0;
    vtr_view_latched.part_tag[0] = 0;
    std::vector<uint32_t> frame = blank(256);
    vtr_view_draw_sprite(frame.data(), 256, 0, 0, oam);
    EXPECT_EQ(frame[size_t(50) * 256 + 50], palette_colour(0, 1));
}

TEST_F(ViewSprites, head_only_pose_draws_the_head_once_over_the_player_sprites) {
    vtr_view_switches.reskin = true;
    // The sprite drawing reads the latched record, so the pose and tags are set there directly.
    vtr_view_capture &cap = vtr_view_latched;
    cap.pose_valid = 1;
    cap.pose.x = 100;
    cap.pose.y = 120;
    cap.pose.draw_mode = 2;
    cap.pose.form = 1;
    cap.part_tag[0] = cap.part_tag[1] = 0;
    // Two player sprites over the head (lines 107..114), one below it.
    put(0, 92, 107, 3, 0);
    put(1, 100, 107, 3, 0);
    put(2, 96, 121, 3, 0);
    cap.part_tag[2] = 0;
    std::vector<uint32_t> frame = blank(256);
    for (int k = 0; k < 3; k++) vtr_view_draw_sprite(frame.data(), 256, 0, k, oam);
    EXPECT_TRUE(vtr_view_map.head_drawn);

    std::vector<uint32_t> head(frame.size(), SENTINEL);
    // The earlier draws have marked the head's pixels as taken, so the maps must be cleared before
    // the head is drawn alone for reference.
    vtr_view_maps_clear(256);
    vtr_view_draw_pose_head(head.data(), 256, 0, cap.pose);
    int head_pixels = 0;
    for (int y = 107; y < 115; y++)
        for (int x = 92; x < 108; x++) {
            const size_t at = size_t(y) * 256 + x;
            if (vtr_view_pose_covers(cap.pose, x, y)) {
                EXPECT_EQ(frame[at], head[at]) << x << "," << y;  // the head or nothing, never the sprite
                head_pixels += head[at] != SENTINEL;
            } else {
                EXPECT_NE(frame[at], SENTINEL) << x << "," << y;  // tile 3 fills every pixel
            }
        }
    // Without this, a head that drew nothing would match its equally blank reference.
    EXPECT_GT(head_pixels, 0);
    EXPECT_EQ(frame[size_t(121) * 256 + 96], palette_colour(0, 3));
}

}  // namespace
