// Pictures the native view composes of the game-shaped test ROM, each pinned
// by a hash and checked by a property the renderer does not share: Shadon
// whole, head-only and in the middle of a swap are the sheet frame as the
// test blits and recolours it, with the sprites earlier in OAM still in front
// of it and the player's own hardware sprite gone where the pose replaces
// it, drawn alike from OAM and from the native sprite record; a player
// object that is not standing gives the console's picture.
#include <cstdlib>
#include <cstring>
#include <functional>

#include "driver/presentation.h"
#include "game/enhancements/view/vtr_art.h"
#include "game/enhancements/view/vtr_capture.h"
#include "game/enhancements/view/vtr_pose.h"
#include "vtr_machine.h"
#include "vtr_picture.h"

namespace {

constexpr uint16_t TYPE = 0x03A0, X_LOW = 0x0486, Y_POS = 0x04CB;
constexpr int W = 256, H = 240;
constexpr int PLAYER_X = 120, PLAYER_Y = 180;

void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }

int tile_value(int c, int r) { return vtr_object_tile_value(c, r); }

// A standing player at (120, 180) and an object in slot 8, both drawn by the
// ROM's actor-drawing routine as one 8x8 sprite each; the object comes first
// in OAM (the draw order runs from slot 22 down to 0).
struct Pictures : VtrTest, ::testing::WithParamInterface<bool> {
    void SetUp() override {
        VtrTest::SetUp();
        ASSERT_TRUE(vtr_boot(vtr_rom_image(), GetParam()));
        vtr_object_scene();
        poke(0x00F9, 0);
        poke(TYPE, 4);
        ASSERT_TRUE(vtr_shadn_enable(true, 1, 1));
        char message[128];
        sheet = vtr_shadn_art_decode(message, sizeof message);
        ASSERT_NE(sheet, nullptr) << message;
    }
    void object(int slot, int x, int y) {
        poke(uint16_t(TYPE + slot), 30);
        poke(uint16_t(X_LOW + slot), uint8_t(x));
        poke(uint16_t(Y_POS + slot), uint8_t(y));
    }
    const vtr_shadn_sheet_record *sheet = nullptr;
};

// What the test expects: the console's picture, with the player's sprite
// pixels in `gone` showing the background, then the given sheet rows drawn
// over it (frames face left, the anchor at the pose's x, the offset byte
// signed), except where an earlier sprite has a pixel.
struct Expected {
    std::vector<uint32_t> want;
    std::vector<uint8_t> front;  // an earlier sprite's pixel
    int pose_pixels = 0, covered = 0;
};

void sprite_pixels(int sx, int sy, const std::function<void(int, int)> &each) {
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            if (tile_value(c, r) && sx + c < W && sy + 1 + r < H) each(sx + c, sy + 1 + r);
}

// The test's own recolouring of a sheet colour for a player with a weapon:
// greys take palette byte 2, reds byte 3 and black byte 1.
uint32_t recoloured(uint32_t c, const uint8_t palette[8]) {
    const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    if (r == g && g == b && r >= 33 && r <= 239) return cyc_mod_color_rgb(palette[2]);
    if (r > 64 && g + b < r) return cyc_mod_color_rgb(palette[3]);
    if (c == 0xFF000000u) return cyc_mod_color_rgb(palette[1]);
    return c;
}

void blit(Expected &e, const vtr_shadn_sheet_record &sheet, const struct vtr_shadn_frame &f, const struct vtr_shadn_frame &placement,
          int row_from, int row_to, int px, int py, bool facing_right, bool recolour, const uint8_t palette[8]) {
    const int anchor = placement.anchor_x, offset = int8_t(placement.offset);
    for (int r = row_from; r < row_to; r++)
        for (int c = 0; c < f.width; c++) {
            if (!f.pixels[r][c]) continue;
            const int x = px + (facing_right ? anchor - 1 - c : c - anchor), y = py + r + offset + 1;
            if (x < 0 || x >= W || y < 0 || y >= H) continue;
            if (e.front[y * W + x]) {
                e.covered++;
                continue;
            }
            const uint32_t colour = sheet.palette[f.pixels[r][c] - 1];
            e.want[y * W + x] = recolour ? recoloured(colour, palette) : colour;
            e.pose_pixels++;
        }
}

const uint32_t *composed_picture() {
    int width = 0, height = 0;
    const uint32_t *p = cyc_presentation_compose(&width, &height);
    EXPECT_EQ(width, W);
    EXPECT_EQ(height, H);
    return p;
}

void expect_picture(const uint32_t *got, const std::vector<uint32_t> &want) {
    for (int i = 0; i < W * H; i++)
        ASSERT_EQ(got[i], want[i]) << "x " << i % W << " y " << i / W;
}

TEST_P(Pictures, shadon_replaces_the_players_sprite_behind_earlier_sprites) {
    const struct {
        const char *name;
        bool noflicker;  // the objects' sprites from the native record
        uint8_t state, b510, form, weapon, f9;
        int object_x, object_y;
        int swap_frames;  // frames since Select started a swap, 0 none
        int frame, pose_y, draw_mode;
        uint64_t hash;
    } cases[] = {
        // Standing still, facing right (mirrored): frame 16 over the body.
        {"whole", false, 4, 2, 0, 0, 0, 116, 172, 0, 16, PLAYER_Y, 1, 0x78b7a98534ba9797ull},
        // The same drawn from the native sprite record: the same picture.
        {"whole_noflicker", true, 4, 2, 0, 0, 0, 116, 172, 0, 16, PLAYER_Y, 1, 0x78b7a98534ba9797ull},
        // Another form: only the head, over the sprite's upper lines, in
        // the weapon's colours.
        {"head", false, 4, 0, 1, 1, 0xFC, 117, 176, 0, 16, PLAYER_Y + 4, 2, 0x2a1a8599419672dfull},
        {"head_noflicker", true, 4, 0, 1, 1, 0xFC, 117, 176, 0, 16, PLAYER_Y + 4, 2, 0x2a1a8599419672dfull},
        // Mid-swap: the beam, raised by 16 lines a frame; the picture shows
        // the frame drawn before the last one's DMA, 3 frames into the swap.
        {"swap", false, 4, 0, 0, 0, 0, 118, 120, 5, 21, PLAYER_Y - 48, 1, 0xc00af392e743ddb8ull},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vtr_test_reset();
        SetUp();
        object(8, c.object_x, c.object_y);
        vtr_view_set_noflicker(c.noflicker);
        poke(0x0094, c.state);
        poke(0x0510, c.b510);
        poke(0x009B, c.form);
        poke(0x0699, c.weapon);
        poke(0x00F9, c.f9);
        if (c.swap_frames) {
            poke(0x0042, 0x20);
            vtr_frame();
            poke(0x0042, 0);
            for (int i = 1; i < c.swap_frames; i++) vtr_frame();
            ASSERT_TRUE(vtr_shadn_swapping());
        } else {
            for (int i = 0; i < 3; i++) vtr_frame();
        }
        const vtr_shadn_pose &pose = vtr_view_latched.pose;
        ASSERT_EQ(vtr_view_latched.pose_valid, 1);
        EXPECT_TRUE(vtr_sprites_ready());  // the record is built whenever the view is on
        EXPECT_EQ(pose.x, PLAYER_X);
        EXPECT_EQ(pose.frame, c.frame);
        EXPECT_EQ(pose.draw_mode, c.draw_mode);
        EXPECT_EQ(pose.y, c.pose_y);

        const uint32_t *stock = cyc_machine_frame_argb();
        std::vector<uint32_t> background(W * H);
        ASSERT_TRUE(cyc_presentation_background_copy(background.data()));
        Expected e;
        e.want.assign(stock, stock + W * H);
        e.front.assign(W * H, 0);
        sprite_pixels(c.object_x, c.object_y, [&](int x, int y) { e.front[y * W + x] = 1; });
        // The player's own sprite: gone under the whole pose, and under the
        // head within 8 columns of the pose and the 13 lines above its foot.
        int gone = 0;
        sprite_pixels(PLAYER_X, PLAYER_Y, [&](int x, int y) {
            const bool under = c.draw_mode == 1 || (std::abs(x - pose.x) <= 8 && y - pose.y - 1 >= -13 &&
                                                     y - pose.y - 1 <= -1);
            if (under && !e.front[y * W + x]) {
                e.want[y * W + x] = background[y * W + x];
                gone++;
            }
        });
        EXPECT_GT(gone, 0);
        if (c.draw_mode == 2)
            blit(e, *sheet, sheet->frames[0], sheet->frames[0], 8, 20, pose.x, pose.y, pose.facing_right, c.weapon,
                 pose.palette);
        else
            blit(e, *sheet, sheet->frames[c.frame], sheet->frames[c.frame], 0, sheet->frames[c.frame].height, pose.x,
                 pose.y, pose.facing_right, c.weapon, pose.palette);
        EXPECT_GT(e.pose_pixels, 0);
        EXPECT_GT(e.covered, 0);
        const uint32_t *got = composed_picture();
        vtr_picture_keep(std::string("shadon_") + c.name, got, W);
        expect_picture(got, e.want);
        EXPECT_EQ(vtr_picture_hash(got, W * H), c.hash);
    }
}

TEST_P(Pictures, a_player_that_is_not_standing_shows_the_consoles_picture) {
    // Shadon and no-flicker on, ten objects on a line: all of it drops out.
    for (int i = 0; i < 10; i++) object(8 + i, 20 + 16 * i, 99);
    vtr_view_set_noflicker(true);
    for (int i = 0; i < 3; i++) vtr_frame();
    std::vector<uint32_t> native(composed_picture(), composed_picture() + W * H);
    poke(TYPE, 6);
    vtr_frame();
    const uint32_t *stock = cyc_machine_frame_argb();
    const uint32_t *got = composed_picture();
    vtr_picture_keep("not_standing", got, W);
    expect_picture(got, std::vector<uint32_t>(stock, stock + W * H));
    // The player's sprite is the console's; the ninth and tenth object are not shown.
    int player = 0;
    sprite_pixels(PLAYER_X, PLAYER_Y, [&](int x, int y) { player += got[y * W + x] == cyc_mod_color_rgb(0x11 + tile_value(x - PLAYER_X, y - PLAYER_Y - 1)); });
    EXPECT_EQ(player, 15);
    EXPECT_NE(native, std::vector<uint32_t>(got, got + W * H));
    EXPECT_EQ(vtr_picture_hash(got, W * H), 0x78a2d673d770cd25ull);
}

INSTANTIATE_TEST_SUITE_P(Forms, Pictures, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "translated" : "interpreted"; });

}  // namespace
