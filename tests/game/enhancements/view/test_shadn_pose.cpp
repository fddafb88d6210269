// Shadon's pose in the composed frame: the pixels are the sheet frame's,
// placed, mirrored and recoloured as the test does it by hand; rows outside
// the screen, hidden lines and taken pixels are left alone.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/enhancements/view/vtr_art.h"
#include "game/enhancements/view/vtr_pose.h"
#include "machine/ppu.h"

namespace {

// An opaque colour that fills each fresh frame, so a pixel that still holds it counts as not
// drawn.
constexpr uint32_t SENTINEL = 0xFF123456u;

// Holds the decoded sheet and resets the shared PPU and view globals before each test, because
// tests here change scanline masks and the seat view, and a leftover value would change what a
// later test draws.
class ShadnPose : public testing::Test {
protected:
    void SetUp() override {
        char message[128];
        // On failure the reason is expected in message, which the assertion prints. A fatal
        // failure in SetUp also keeps the test body from running with a null sheet.
        sheet = vtr_shadn_art_decode(message, sizeof message);
        ASSERT_NE(sheet, nullptr) << message;
        cyc_palette_build();
        cyc_ppu.emphasis = 0;
        // Mask 0x1E shows background and sprites, the left eight columns included, and a zero ctrl
        // means 8x8 sprites. Tests then switch off single bits from this state.
        for (auto &line : cyc_ppu_scanline_info) line = {0, 0, 0, 0x1E, 0};
        vtr_view_map.seat_view = false;
    }
    // Call this before each independent draw. Drawing marks pixels as taken, so without the clear
    // a second pose would lose the pixels it shares with the first. Marks a test sets by hand must
    // come after it.
    std::vector<uint32_t> blank(int width) {
        vtr_view_maps_clear(width);
        return std::vector<uint32_t>(size_t(width) * 240, SENTINEL);
    }
    // Fields not set here are zero: facing left, upright, in front of the background, no weapon
    // and no charge. The three palette values must not all be 0x0F, since that is the faded-out
    // case and would turn the expected sheet colours black.
    static vtr_shadn_pose pose_at(int x, int y, int frame) {
        vtr_shadn_pose p{};
        p.x = int16_t(x);
        p.y = int16_t(y);
        p.frame = uint8_t(frame);
        p.draw_mode = 1;
        p.palette[1] = 0x0F;
        p.palette[2] = 0x10;
        p.palette[3] = 0x16;
        return p;
    }
    // Where the test expects pixel (c, r) of a sheet frame: frames face left,
    // the anchor column sits at the pose's x, the offset byte is signed.
    static void place(const vtr_shadn_frame &f, const vtr_shadn_pose &p, int left, int c, int r, int *x, int *y) {
        // With x 100, left 0 and anchor 10, column 10 lands on 100 facing left. Facing right,
        // column 9 lands on 100 and column 10 on 99, so the mirror axis runs between two pixels.
        // With offset 0, row 0 is on y + 1 upright and on y flipped, where later rows go upwards.
        // An offset byte of 0xFF counts as -1 and puts upright row 0 on y.
        const int anchor = f.anchor_x, offset = int8_t(f.offset);
        *x = left + p.x + (p.facing_right ? anchor - 1 - c : c - anchor);
        *y = p.vflip ? p.y - r - offset : p.y + r + offset + 1;
    }
    const vtr_shadn_sheet_record *sheet = nullptr;
};

TEST_F(ShadnPose, whole_pose_is_the_sheet_frame_placed_and_mirrored) {
    // The cases cover all four pairs of facing and flip. In the wide frames, left centres the
    // 256-pixel picture: (854 - 256) / 2 = 299 and (426 - 256) / 2 = 85.
    struct {
        int frame, x, y, left, width;
        bool facing_right, vflip;
    } cases[] = {
        {0, 100, 120, 0, 256, false, false},  {9, 100, 120, 0, 256, true, false},
        {13, 40, 60, 299, 854, false, true},  {15, 200, 100, 85, 426, true, false},
        {21, 128, -10, 0, 256, false, false},  // the teleport beam above the top
        {5, 250, 235, 0, 256, true, true},     // flipped, past the right and the top
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " at " << c.x << "," << c.y);
        std::vector<uint32_t> frame = blank(c.width);
        vtr_shadn_pose p = pose_at(c.x, c.y, c.frame);
        p.facing_right = c.facing_right;
        p.vflip = c.vflip;
        vtr_view_draw_pose(frame.data(), c.width, c.left, p);
        std::vector<uint32_t> want(frame.size(), SENTINEL);
        const vtr_shadn_frame &f = sheet->frames[c.frame];
        int drawn = 0;
        for (int r = 0; r < f.height; r++)
            for (int col = 0; col < f.width; col++) {
                // Value 0 is transparent and has no palette entry, which is why the colour lookup
                // below subtracts 1.
                if (!f.pixels[r][col]) continue;
                int x, y;
                place(f, p, c.left, col, r, &x, &y);
                // The clip must come before the index is formed: an x past the right edge would
                // land on the next row, and a negative y would become a huge index.
                if (x < 0 || x >= c.width || y < 0 || y > 239) continue;
                want[size_t(y) * c.width + x] = sheet->palette[f.pixels[r][col] - 1];
                drawn++;
            }
        // Guards against a case placed wholly off screen, where two blank frames would compare
        // equal.
        EXPECT_GT(drawn, 0);
        // Comparing whole frames also catches pixels written outside the pose.
        ASSERT_EQ(frame, want);
    }
}

TEST_F(ShadnPose, hidden_lines_left_columns_taken_and_behind_pixels) {
    const vtr_shadn_frame &f = sheet->frames[0];
    vtr_shadn_pose p = pose_at(4, 100, 0);  // reaches into columns 0..7
    int x0, y0;
    // Only the row matters here. The pose is not flipped, so sheet row 12 is on y0 + 12.
    place(f, p, 0, 0, 0, &x0, &y0);
    const int line = y0 + 12;  // a row of the body

    // A line whose mask hides sprites draws nothing of the pose there.
    std::vector<uint32_t> frame = blank(256);
    // 0x0E clears bit 4, which shows sprites, and leaves the background bits set.
    cyc_ppu_scanline_info[line].mask = 0x0E;
    vtr_view_draw_pose(frame.data(), 256, 0, p);
    for (int x = 0; x < 256; x++) EXPECT_EQ(frame[size_t(line) * 256 + x], SENTINEL);
    cyc_ppu_scanline_info[line].mask = 0x1E;

    // With the left 8 sprite pixels hidden (bit 2 clear) columns 0..7 stay,
    // except in a seat picture.
    for (int line2 = 0; line2 < 240; line2++) cyc_ppu_scanline_info[line2].mask = 0x1A;
    // The same pose is drawn twice under the same masks, so the seat flag alone accounts for the
    // difference in columns 0..7.
    for (bool seat : {false, true}) {
        vtr_view_map.seat_view = seat;
        frame = blank(256);
        vtr_view_draw_pose(frame.data(), 256, 0, p);
        int left_drawn = 0, right_drawn = 0;
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 16; x++)
                (x <= 7 ? left_drawn : right_drawn) += frame[size_t(y) * 256 + x] != SENTINEL;
        // Pixels in the left columns must appear exactly when the seat flag is set. The count for
        // columns 8..15 shows that the pose was drawn in both rounds.
        EXPECT_EQ(left_drawn > 0, seat);
        EXPECT_GT(right_drawn, 0);
    }
    vtr_view_map.seat_view = false;
    for (auto &l : cyc_ppu_scanline_info) l.mask = 0x1E;

    // The first writer wins; a pixel behind an opaque background is taken
    // but not drawn.
    p = pose_at(100, 100, 0);
    frame = blank(256);
    int taken_at = -1, behind_at = -1;
    // Finds the first two opaque pixels in row order. The inner loop runs on to the end of its
    // row, but the tests for -1 keep later pixels from replacing the two already found.
    for (int r = 0; r < f.height && behind_at < 0; r++)
        for (int c = 0; c < f.width; c++) {
            if (!f.pixels[r][c]) continue;
            int x, y;
            place(f, p, 0, c, r, &x, &y);
            if (taken_at < 0)
                taken_at = y * 256 + x;
            else if (behind_at < 0)
                behind_at = y * 256 + x;
        }
    vtr_view_map.taken[taken_at] = 1;
    // Opaque is set at this pixel alone. The pixel at taken_at can therefore stay blank only
    // because it was taken, even though the whole pose is drawn behind.
    vtr_view_map.opaque[behind_at] = 1;
    p.behind = 1;
    vtr_view_draw_pose(frame.data(), 256, 0, p);
    EXPECT_EQ(frame[taken_at], SENTINEL);
    EXPECT_EQ(frame[behind_at], SENTINEL);
    // The claim must be recorded although nothing was drawn, so that a later sprite cannot show
    // through at this pixel.
    EXPECT_EQ(vtr_view_map.taken[behind_at], 1);
}

TEST_F(ShadnPose, colours_follow_the_seat_weapon_charge_and_fade) {
    int black = -1, grey = -1, red = -1, other = -1;
    // Sorts the sheet's colours by their channels. For example 0x802010 is red, as 0x20 + 0x10 =
    // 48 is below 128, while 0x806040 is other, as 160 is not. A later match replaces an earlier
    // one, so the loop below expects just one entry of each class to be recoloured.
    for (int i = 0; i < VTR_SHADN_COLOURS; i++) {
        const uint32_t c = sheet->palette[i];
        const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        if (!r && !g && !b)
            black = i;
        else if (r == g && g == b)
            grey = i;
        else if (r > 64 && g + b < r)
            red = i;
        else
            other = i;
    }
    ASSERT_TRUE(black >= 0 && grey >= 0 && red >= 0 && other >= 0);
    const uint32_t nes_01 = cyc_palette_argb[0x01], nes_2a = cyc_palette_argb[0x2A], nes_27 = cyc_palette_argb[0x27];
    // Charge 35 keeps the sheet's colours and 36 does not, which pins the threshold. A nonzero
    // weapon or not_shadon recolours on its own. Three 0x0F entries mean faded out.
    struct {
        const char *name;
        uint8_t not_shadon, weapon, charge;
        uint8_t pal1, pal2, pal3;
        bool recoloured, faded;
    } cases[] = {
        {"shadon", 0, 0, 35, 0x01, 0x2A, 0x27, false, false},
        {"charged", 0, 0, 36, 0x01, 0x2A, 0x27, true, false},
        {"weapon", 0, 2, 0, 0x01, 0x2A, 0x27, true, false},
        {"voltan", 1, 0, 0, 0x01, 0x2A, 0x27, true, false},
        {"faded out", 0, 0, 0, 0x0F, 0x0F, 0x0F, false, true},
        {"faded out, recoloured", 1, 0, 0, 0x0F, 0x0F, 0x0F, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vtr_shadn_pose p = pose_at(0, 0, 0);
        p.not_shadon = c.not_shadon;
        p.weapon = c.weapon;
        p.charge = c.charge;
        p.palette[1] = c.pal1;
        p.palette[2] = c.pal2;
        p.palette[3] = c.pal3;
        for (int i = 0; i < VTR_SHADN_COLOURS; i++) {
            uint32_t want = sheet->palette[i];
            // Fading is tested first because it overrides recolouring and turns each entry black.
            // Otherwise black, grey and red take the colours of pose palette entries 1, 2 and 3,
            // and the rest keep the sheet's.
            if (c.faded)
                want = 0xFF000000u;
            else if (c.recoloured && i == black)
                want = nes_01;
            else if (c.recoloured && i == grey)
                want = nes_2a;
            else if (c.recoloured && i == red)
                want = nes_27;
            EXPECT_EQ(vtr_view_pose_color(i, p), want) << "entry " << i;
        }
    }
}

TEST_F(ShadnPose, head_only_pose_draws_the_head_rows_and_covers_their_mask) {
    const vtr_shadn_frame &f0 = sheet->frames[0];
    for (bool facing_right : {false, true}) {
        SCOPED_TRACE(facing_right);
        // The pose carries frame 6, yet the expected head comes from frame 0, so the pose's own
        // frame number must not affect the head.
        vtr_shadn_pose p = pose_at(120, 140, 6);
        p.facing_right = facing_right;
        std::vector<uint32_t> frame = blank(256);
        // The frame and maps are reused for the mode 2 draw, so a mode 1 call that merely marked
        // pixels as taken would make the later comparison fail.
        vtr_view_draw_pose_head(frame.data(), 256, 0, p);
        EXPECT_EQ(frame, std::vector<uint32_t>(frame.size(), SENTINEL)) << "draw mode 1 draws no head";
        p.draw_mode = 2;
        vtr_view_draw_pose_head(frame.data(), 256, 0, p);
        std::vector<uint32_t> want(frame.size(), SENTINEL);
        // The head is sheet rows 8 to 19. Each opaque pixel must also lie inside the mask, or a
        // player sprite could be drawn over part of the head.
        for (int r = 8; r < 20; r++)
            for (int c = 0; c < f0.width; c++)
                if (f0.pixels[r][c]) {
                    int x, y;
                    place(f0, p, 0, c, r, &x, &y);
                    want[size_t(y) * 256 + x] = sheet->palette[f0.pixels[r][c] - 1];
                    EXPECT_TRUE(vtr_view_pose_covers(p, x, y)) << x << "," << y;
                }
        ASSERT_EQ(frame, want);
    }
    // The mask's edges: 17 columns and 13 rows above the pose's y + 1.
    vtr_shadn_pose p = pose_at(100, 100, 0);
    p.draw_mode = 2;
    // With the pose at (100, 100), facing left covers x 92..108 and facing right 91..107. Upright
    // covers y 88..100 and flipped 101..113. The points sit on both sides of these edges.
    struct {
        int x, y;
        bool facing_right, vflip, covered;
    } points[] = {
        {92, 100, false, false, true},  {108, 100, false, false, true},  {91, 100, false, false, false},
        {109, 100, false, false, false}, {100, 88, false, false, true},  {100, 87, false, false, false},
        {100, 101, false, false, false}, {91, 100, true, false, true},   {108, 100, true, false, false},
        {100, 101, false, true, true},   {100, 113, false, true, true},  {100, 114, false, true, false},
        {100, 100, false, true, false},
    };
    for (const auto &pt : points) {
        p.facing_right = pt.facing_right;
        p.vflip = pt.vflip;
        EXPECT_EQ(vtr_view_pose_covers(p, pt.x, pt.y), pt.covered)
            << pt.x << "," << pt.y << " right " << pt.facing_right << " flip " << pt.vflip;
    }
    p.draw_mode = 1;
    p.facing_right = p.vflip = 0;
    // This point lies inside the upright mask in draw mode 2, so the mode alone makes the answer
    // false.
    EXPECT_FALSE(vtr_view_pose_covers(p, 100, 95));
}

TEST_F(ShadnPose, ninth_sprite_on_a_line_is_not_visible) {
    uint8_t oam[256];
    memset(oam, 0xEF, sizeof oam);  // y 239: below every line but the last
    for (int k = 0; k < 10; k++) oam[4 * k] = 49;  // lines 50..57
    oam[4 * 10] = 199;                              // lines 200..215 in 8x16 mode
    for (int line = 200; line < 240; line++) cyc_ppu_scanline_info[line].ctrl = 0x20;
    vtr_view_line_visibility(oam);
    for (int k = 0; k < 10; k++) {
        EXPECT_EQ(vtr_view_map.visible[k][50], k < 8) << k;
        EXPECT_EQ(vtr_view_map.visible[k][57], k < 8) << k;
        EXPECT_EQ(vtr_view_map.visible[k][58], 0) << k;
    }
    EXPECT_EQ(vtr_view_map.visible[10][215], 1);
    EXPECT_EQ(vtr_view_map.visible[10][216], 0);
    // Sprites at y 239 start below the picture and mark nothing.
    for (int line = 0; line < 240; line++) EXPECT_EQ(vtr_view_map.visible[11][line], 0);
}

}  // namespace
