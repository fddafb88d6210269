// The co-op pictures on the game-shaped test ROM: the other seat's player
// and shots drawn by the game's own routines inside an isolated scope, and
// the pictures composed from them: the shared view, each seat's view from
// its own camera, the split view, and the seats' meters.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/presentation.h"
#include "driver/state.h"
#include "game/enhancements/view/vtr_capture.h"
#include "game/enhancements/vtr_coop_record.h"
#include "game/enhancements/vtr_seat_capture.h"
#include "vtr_level.h"
#include "vtr_picture.h"
#include "vtr_machine.h"

namespace {

constexpr uint16_t TYPE = 0x03A0, X_PAGE = 0x046F, X_LOW = 0x0486, Y_POS = 0x04CB, HP = 0x03E5;
constexpr uint16_t DRAW_ORDER = 0x07D9, SCENARIO_DRAW = 0x0784;
constexpr int SPRITE_TILE = 0x90;
constexpr uint8_t RIGHT = 0x01, LEFT = 0x02;

vtr_coop_record &rec = vtr_coop_rec;

void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }
uint8_t seat(int s, uint16_t a) { return vtr_coop_seat_peek(s, a); }
void seat_set(int s, uint16_t a, uint8_t v) {
    rec.personal[s][vtr_coop_personal_index(a)] = v;
    if (s == vtr_coop_current_seat()) poke(a, v);
}
int seat_x(int s) { return seat(s, X_PAGE) << 8 | seat(s, X_LOW); }
void seat_place(int s, int x) {
    seat_set(s, X_PAGE, uint8_t(x >> 8));
    seat_set(s, X_LOW, uint8_t(x));
}

// The sprite tile: a diagonal of value 1, a right column of 3, a bottom row
// of 2.
int tile_value(int c, int r) { return c == 7 ? 3 : r == 7 ? 2 : c == r ? 1 : 0; }

void patch_tile(uint16_t base, int (*value)(int c, int r)) {
    for (int r = 0; r < 8; r++) {
        uint8_t low = 0, high = 0;
        for (int c = 0; c < 8; c++) {
            low |= uint8_t((value(c, r) & 1) << (7 - c));
            high |= uint8_t((value(c, r) >> 1) << (7 - c));
        }
        cyc_mod_patch_chr(uint16_t(base + r), low);
        cyc_mod_patch_chr(uint16_t(base + r + 8), high);
    }
}

// The background tiles of the level (1..64): rows of a pattern that differs
// from tile to tile, so a picture shows which columns it took.
void patch_terrain_tiles() {
    for (int t = 1; t < 64 + 1; t++)
        for (int r = 0; r < 8; r++) {
            cyc_mod_patch_chr(uint16_t(16 * t + r), uint8_t(t * 37 + r * 11));
            cyc_mod_patch_chr(uint16_t(16 * t + r + 8), uint8_t(t * 13 + r * 7 + 0x81));
        }
}

vtr_coop_capture &latched_capture() {
    static vtr_coop_capture c;
    vtr_coop_capture_read(vtr_coop_record_bytes() + offsetof(vtr_coop_record, capture_latched), &c);
    return c;
}

// One frame; the ROM's refill step counts in $0051, which the game keeps
// as its stage section: back to 0 so the level stays the stage.
void frame(uint8_t pad1 = 0, uint8_t pad2 = 0) {
    poke(0x0051, 0);
    vtr_frame(0, 0, pad1, pad2);
}

void frames(int n, uint8_t pad1 = 0, uint8_t pad2 = 0) {
    for (int i = 0; i < n; i++) frame(pad1, pad2);
}

// The co-op scenario with the game's object drawing after its actor loop,
// in the fixture level's section (pages 2..5) with the camera at `camera`.
struct SeatView : VtrTest, ::testing::WithParamInterface<bool> {
    int camera = 0x280;
    void SetUp() override {
        VtrTest::SetUp();
        start();
    }
    void start() {
        ASSERT_TRUE(vtr_coop_scenario(GetParam(), level(wide_section)));
        poke(SCENARIO_DRAW, 1);
        point_at_level(int(wide_section.size()), uint16_t(camera));
        poke(0x00F7, uint8_t(camera));
        for (int n = 0; n < 23; n++) poke(uint16_t(DRAW_ORDER + n), uint8_t(n));
        patch_tile(uint16_t(0x1000 + SPRITE_TILE * 16), tile_value);
        patch_terrain_tiles();
        for (int i = 0; i < 32; i++) poke(uint16_t(0x0360 + i), uint8_t(0x01 + i));
        poke(0x0046, uint8_t(cyc_mod_peek(0x0046) + 1));
        for (int s = 0; s < 2; s++) {
            for (int i = 0; i < 8; i++) seat_set(s, uint16_t(0x0370 + i), uint8_t(0x11 + 16 * s + i));
            seat_set(s, Y_POS, 150);
        }
        seat_place(0, camera + 100);
        seat_place(1, camera + 140);
    }
    void TearDown() override {
        vtr_coop_pokes_clear();
        VtrTest::TearDown();
    }
};

TEST_P(SeatView, the_other_seats_player_and_shots_are_drawn_by_the_game_in_a_scope) {
    // Seat 1's shots: one on screen, one left of the camera + 4.
    seat_set(1, TYPE + 1, 1);
    seat_set(1, X_PAGE + 1, uint8_t((camera + 200) >> 8));
    seat_set(1, X_LOW + 1, uint8_t(camera + 200));
    seat_set(1, Y_POS + 1, 90);
    seat_set(1, TYPE + 2, 1);
    seat_set(1, X_PAGE + 2, uint8_t((camera - 30) >> 8));
    seat_set(1, X_LOW + 2, uint8_t(camera - 30));
    seat_set(1, Y_POS + 2, 90);
    frames(2);
    // The shots fly eight pixels a frame: where the game left them.
    const int shot_x = seat(1, X_PAGE + 1) << 8 | seat(1, X_LOW + 1);
    const vtr_coop_capture &c = latched_capture();
    ASSERT_EQ(c.captured, 1);
    EXPECT_EQ(c.seat, 1);
    EXPECT_EQ(c.camera, camera);
    ASSERT_EQ(c.count, 2);  // the player and the shot on screen
    const struct {
        int slot, x, y1;
    } want[] = {{0, seat_x(1), 151}, {1, shot_x - 8, 91}};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const vtr_coop_capture_entry &e = c.entry[i];
        EXPECT_EQ(e.slot, want[i].slot);
        EXPECT_EQ(e.x, want[i].x);
        EXPECT_EQ(e.y1, want[i].y1);
        for (int k = 0; k < 4; k++) EXPECT_EQ(e.palette[k], 0x21 + k);
        for (int p = 0; p < 64; p++) EXPECT_EQ(e.pixels[p], tile_value(p % 8, p / 8)) << p;
    }
    EXPECT_EQ(c.pose.x, seat_x(1) - camera);
    // The drawing ran in a scope: the anchor's bytes are live, seat 1's
    // block holds its own place.
    EXPECT_EQ(rec.owner, 0);
    EXPECT_EQ(cyc_mod_peek(X_LOW), uint8_t(camera + 100));
    EXPECT_EQ(seat(1, X_LOW), uint8_t(camera + 140));
}

const uint32_t *composed(int *width) {
    int height = 0;
    const uint32_t *frame = cyc_presentation_compose(width, &height);
    EXPECT_EQ(height, 240);
    return frame;
}

// The shared view: the anchor's sprites from OAM, the other seat's from its
// capture, each at its X minus the game's camera, in its own palette.
TEST_P(SeatView, the_shared_picture_shows_the_other_seat_at_its_x_minus_the_camera) {
    frames(3);
    int width = 0;
    const uint32_t *frame = composed(&width);
    ASSERT_EQ(width, 256);
    ASSERT_NE(frame, cyc_machine_frame_argb());
    vtr_picture_keep("coop_shared", frame, width, 240);
    const uint32_t *stock = cyc_machine_frame_argb();
    for (int s = 0; s < 2; s++) {
        SCOPED_TRACE(s);
        const int x0 = seat_x(s) - camera, y0 = 151;
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++) {
                const int v = tile_value(c, r);
                const uint32_t want = v ? cyc_mod_color_rgb(0x11 + 16 * s + 4 * 0 + v) : stock[(y0 + r) * 256 + x0 + c];
                EXPECT_EQ(frame[(y0 + r) * 256 + x0 + c], want) << "column " << c << " row " << r;
            }
    }
    EXPECT_EQ(vtr_picture_hash(frame, size_t(width) * 240), 11921594889896830229ull);
}

// Seat 1's meters, 76 rows below seat 0's, are as long as its hp says: the
// game's meter routine draws hp & 15 sprites of eight rows, in palette
// (hp >> 4) & 3.
TEST_P(SeatView, seat_1s_meters_76_rows_down_follow_its_poked_hp) {
    patch_tile(0x1000 + 0x82 * 16, [](int, int) { return 3; });  // the health meter's tile: solid
    auto meter_rows = [](const uint32_t *frame, int y_top, uint32_t colour) {
        int rows = 0;
        for (int y = y_top; y < y_top + 56; y++) rows += frame[y * 256 + 8] == colour;
        return rows;
    };
    frames(3);
    int width = 0;
    const uint32_t *frame = composed(&width);
    ASSERT_EQ(width, 256);
    // hp 20: four sprites in palette 1, colour byte 4 + 3 of the seat.
    EXPECT_EQ(meter_rows(frame, 20, cyc_mod_color_rgb(0x11 + 7)), 32);
    EXPECT_EQ(meter_rows(frame, 96, cyc_mod_color_rgb(0x21 + 7)), 32);
    char poke_text[32];
    snprintf(poke_text, sizeof poke_text, "%u:1:3e5:6", unsigned(cyc_frame_count + 1));
    ASSERT_TRUE(vtr_coop_add_poke(poke_text));
    frames(3);
    frame = composed(&width);
    vtr_picture_keep("coop_meters", frame, width, 240);
    EXPECT_EQ(seat(1, HP), 6);
    EXPECT_EQ(meter_rows(frame, 20, cyc_mod_color_rgb(0x11 + 7)), 32);
    EXPECT_EQ(meter_rows(frame, 96, cyc_mod_color_rgb(0x21 + 3)), 48);
    EXPECT_EQ(meter_rows(frame, 96 + 48, cyc_mod_color_rgb(0x21 + 3)), 0);
    EXPECT_EQ(vtr_picture_hash(frame, size_t(width) * 240), 8548157699748762645ull);
}

// A latched capture the test fills, drawn into a frame: at the x offset
// plus its X minus its camera, the first pixel at a place wins, a sprite
// behind the background stays under opaque pixels (and still hides later
// sprites there), and a whole Shadon pose takes the place of the player's
// sprites.
TEST_P(SeatView, a_filled_capture_draws_by_the_sprite_rules) {
    ASSERT_TRUE(vtr_shadn_enable(true, 1, 0));
    static vtr_coop_capture c;
    memset(&c, 0, sizeof c);
    c.captured = 1;
    c.seat = 1;
    c.camera = 300;
    auto entry = [&](int slot, int x, int y1, uint8_t attribute, uint8_t value) {
        vtr_coop_capture_entry &e = c.entry[c.count++];
        e.slot = uint8_t(slot);
        e.x = int16_t(x);
        e.y1 = int16_t(y1);
        e.attribute = attribute;
        const uint8_t palette[4] = {0x0F, 0x16, 0x27, 0x30};
        memcpy(e.palette, palette, 4);
        memset(e.pixels, value, 64);
    };
    entry(1, 300 + 10, 20, 0x00, 1);  // screen x 10
    entry(2, 300 + 14, 20, 0x00, 2);  // overlaps the first by four columns
    entry(3, 300 + 40, 20, 0x20, 3);  // behind the background
    entry(4, 300 + 40, 20, 0x00, 1);  // under it: hidden where it was taken
    entry(0, 300 + 100, 100, 0x00, 1);  // the player: the pose instead
    c.pose.x = 100;
    c.pose.y = 120;
    c.pose.draw_mode = 1;
    memcpy(vtr_coop_record_bytes() + offsetof(vtr_coop_record, capture_latched), &c, sizeof c);
    // The composition's maps, as it hands them over.
    static uint32_t frame[256 * 240], pose_only[256 * 240];
    vtr_view_maps_clear(256);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++) vtr_view_map.opaque[y * 256 + x] = x >= 60;  // right half of entry 3
    vtr_coop_draw_other_seat(frame, 256, 16, vtr_view_map.opaque, vtr_view_map.taken);
    const uint32_t black = 0;
    for (int y = 20; y < 28; y++) {
        for (int x = 26; x < 30; x++) EXPECT_EQ(frame[y * 256 + x], cyc_mod_color_rgb(0x16)) << x;
        for (int x = 30; x < 34; x++) EXPECT_EQ(frame[y * 256 + x], cyc_mod_color_rgb(0x16)) << x;  // first wins
        for (int x = 34; x < 38; x++) EXPECT_EQ(frame[y * 256 + x], cyc_mod_color_rgb(0x27)) << x;
        for (int x = 56; x < 60; x++) EXPECT_EQ(frame[y * 256 + x], cyc_mod_color_rgb(0x30)) << x;
        for (int x = 60; x < 64; x++) EXPECT_EQ(frame[y * 256 + x], black) << x;  // behind, under opaque
    }
    // The pose, as the composition draws it, and nothing of the player's entry.
    vtr_view_maps_clear(256);
    vtr_view_draw_pose_full(pose_only, 256, 16, c.pose);
    int pose_pixels = 0;
    for (int i = 0; i < 256 * 240; i++) {
        const int x = i % 256, y = i / 256;
        if (y >= 20 && y < 28) continue;
        EXPECT_EQ(frame[i], pose_only[i]) << x << "," << y;
        pose_pixels += pose_only[i] != 0;
    }
    EXPECT_GT(pose_pixels, 0);
}

// ---- Personal views -------------------------------------------------------------------

// The seats walk, then stand: seat 0 right, seat 1 left, each in its own
// page (the test ROM's walk does not carry into the page).
constexpr int WALK_FRAMES = 40;
void place_walkers() {
    seat_place(0, 0x310);
    seat_place(1, 0x3A0);
}
void walk_frame(int f) { frame(f < 30 ? RIGHT : 0, f < 30 && f % 3 ? LEFT : 0); }
void walk(std::vector<std::string> *lines) {
    place_walkers();
    for (int f = 0; f < WALK_FRAMES; f++) {
        walk_frame(f);
        lines->push_back(vtr_coop_hash_line());
    }
}

// The three personal views run the same game; the split view's halves are
// the two seats' own pictures; each seat's view follows its own camera, in
// which the other seat stands at its X minus that camera.
TEST_P(SeatView, the_split_views_halves_are_the_two_seats_pictures) {
    std::vector<std::string> lines[3];
    std::vector<uint32_t> pictures[3];
    int32_t cameras[2] = {0, 0};
    int x[2] = {0, 0};
    for (int mode = 1; mode <= 3; mode++) {
        SCOPED_TRACE(mode);
        if (mode > 1) start();
        vtr_coop_set_view(uint32_t(mode));
        walk(&lines[mode - 1]);
        int width = 0;
        const uint32_t *frame = composed(&width);
        ASSERT_EQ(width, mode == 1 ? 512 : 256);
        pictures[mode - 1].assign(frame, frame + width * 240);
        const char *names[] = {"coop_split", "coop_player1", "coop_player2"};
        vtr_picture_keep(names[mode - 1], frame, width, 240);
        for (int s = 0; s < 2; s++) {
            cameras[s] = vtr_view_latched.view_camera_x[s];
            x[s] = seat_x(s);
        }
    }
    EXPECT_TRUE(lines[0] == lines[1]);
    EXPECT_TRUE(lines[0] == lines[2]);
    EXPECT_NE(cameras[0], cameras[1]);
    const std::vector<uint32_t> &split = pictures[0], &p1 = pictures[1], &p2 = pictures[2];
    EXPECT_NE(p1, p2);
    for (int y = 0; y < 240; y++)
        for (int j = 0; j < 512; j++)
            ASSERT_EQ(split[y * 512 + j], j < 256 ? p1[y * 256 + j] : p2[y * 256 + j - 256]) << j << "," << y;
    EXPECT_EQ(vtr_picture_hash(split.data(), split.size()), 4141330775469766853ull);
    // Each seat in the other seat's view and in its own, at its X minus the
    // view's camera.
    for (int view = 0; view < 2; view++)
        for (int s = 0; s < 2; s++) {
            const std::vector<uint32_t> &p = view ? p2 : p1;
            const int x0 = x[s] - cameras[view];
            if (x0 < 0 || x0 > 248) continue;
            SCOPED_TRACE(testing::Message() << "seat " << s << " in view " << view);
            for (int r = 0; r < 8; r++)
                for (int c = 0; c < 8; c++)
                    if (const int v = tile_value(c, r)) {
                        EXPECT_EQ(p[(151 + r) * 256 + x0 + c], cyc_mod_color_rgb(0x11 + 16 * s + v)) << c << "," << r;
                    }
        }
    // At 864 each seat has 432 columns: column j of a half is column
    // j * 256 / 432 of the seat's picture.
    static uint32_t wide[864 * 240];
    vtr_coop_set_view(1);
    ASSERT_TRUE(vtr_view_compose_coop(wide, 864, 240));
    vtr_picture_keep("coop_split_864", wide, 864, 240);
    for (int y = 0; y < 240; y++)
        for (int j = 0; j < 864; j++) {
            const uint32_t want = j < 432 ? p1[y * 256 + j * 256 / 432] : p2[y * 256 + (j - 432) * 256 / 432];
            ASSERT_EQ(wide[y * 864 + j], want) << j << "," << y;
        }
    EXPECT_EQ(vtr_picture_hash(wide, 864 * 240), 11092623231524403192ull);
}

// A split-view run saved mid-way and loaded back continues with the same
// hash lines and composes the same picture: the other seat's capture and
// its latched copy travel in the state.
TEST_P(SeatView, a_split_view_state_loaded_back_composes_the_same_picture) {
    vtr_coop_set_view(1);
    std::vector<std::string> lines;
    walk(&lines);
    int width = 0;
    const std::vector<uint32_t> picture(composed(&width), composed(&width) + 512 * 240);
    start();
    vtr_coop_set_view(1);
    place_walkers();
    for (int f = 0; f < 20; f++) walk_frame(f);
    uint8_t *state = nullptr;
    size_t size = 0;
    char msg[256];
    ASSERT_TRUE(cyc_state_save_buffer(&state, &size, msg, sizeof msg)) << msg;
    frames(7, LEFT, RIGHT);  // somewhere else
    ASSERT_TRUE(cyc_state_load_buffer(state, size, msg, sizeof msg)) << msg;
    free(state);
    for (int f = 20; f < WALK_FRAMES; f++) {
        walk_frame(f);
        ASSERT_EQ(vtr_coop_hash_line(), lines[size_t(f)]) << f;
    }
    cyc_presentation_touch();
    EXPECT_TRUE(std::vector<uint32_t>(composed(&width), composed(&width) + 512 * 240) == picture);
}

// ---- The pause menu's overlay --------------------------------------------------------

constexpr int MENU_BYTES_AT = 792, PALETTE_AT = 123684;

std::vector<uint8_t> menu_saved() {
    std::vector<uint8_t> out(123752);
    EXPECT_EQ(vtr_menu_save(out.data(), int(out.size())), int(out.size()));
    return out;
}

void open_menu() {
    poke(0x03B7, uint8_t(cyc_mod_peek(0x03B7) | 0x02));
    EXPECT_EQ(vtr_menu_on_hook(0x9366), 0);
}

// Split view, seat 0 opens the menu: its half is the PPU's picture, seat
// 1's half its own menu screen, drawn only from that screen's 32 colours.
TEST_P(SeatView, the_menu_overlays_other_half_uses_only_its_palette) {
    vtr_coop_set_view(1);
    frames(2);
    open_menu();
    frames(2, 0, RIGHT);
    int width = 0;
    const uint32_t *frame = composed(&width);
    ASSERT_EQ(width, 512);
    vtr_picture_keep("coop_menu_split", frame, width, 240);
    const std::vector<uint8_t> m = menu_saved();
    std::vector<uint32_t> palette;
    for (int i = 0; i < 32; i++) palette.push_back(cyc_mod_color_rgb(m[PALETTE_AT + 32 + i]));
    const uint32_t *stock = cyc_machine_frame_argb();
    int others = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 512; x++) {
            const uint32_t c = frame[y * 512 + x];
            if (x < 256) {
                ASSERT_EQ(c, stock[y * 256 + x]) << x << "," << y;
                continue;
            }
            ASSERT_NE(std::find(palette.begin(), palette.end(), c), palette.end()) << x << "," << y;
            others += c != palette[0];
        }
    EXPECT_GT(others, 0);
    EXPECT_EQ(vtr_picture_hash(frame, size_t(width) * 240), 17881779705642927037ull);
    vtr_menu_reset();
}

// Seat 1 plays Shadon: its menu screen gets the form icons, the chosen
// form in colour, a form not chosen in grey levels, a form not yet earned
// ($0695 bit 0 for form 1) not at all.
TEST_P(SeatView, shadons_form_icons_paint_the_chosen_form_in_colour) {
    ASSERT_TRUE(vtr_shadn_enable(true, 1, 0));
    vtr_coop_set_view(3);
    frames(2);
    open_menu();
    frames(2);
    int width = 0;
    const uint32_t *frame = composed(&width);
    ASSERT_EQ(width, 256);
    const std::vector<uint32_t> plain(frame, frame + 256 * 240);
    poke(0x0695, 1);
    cyc_presentation_touch();
    frame = composed(&width);
    vtr_picture_keep("coop_menu_forms", frame, width, 240);
    ASSERT_EQ(menu_saved()[MENU_BYTES_AT + 6 + 3], 0);  // seat 1's form
    const uint32_t greys[] = {cyc_mod_color_rgb(0x00), cyc_mod_color_rgb(0x0F), cyc_mod_color_rgb(0x10),
                              cyc_mod_color_rgb(0x20)};
    auto is_grey = [&](uint32_t c) { return std::find(std::begin(greys), std::end(greys), c) != std::end(greys); };
    int coloured = 0, grey = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++) {
            const uint32_t c = frame[y * 256 + x];
            const bool cell0 = y >= 32 && y < 56 && x >= 28 && x <= 55;
            const bool cell1 = y >= 32 && y < 46 && x >= 72 && x <= 87;
            if (cell0) coloured += !is_grey(c);
            if (cell1) {
                EXPECT_TRUE(is_grey(c)) << x << "," << y;
                grey += c != cyc_mod_color_rgb(0x0F);
            } else {
                EXPECT_EQ(c, plain[y * 256 + x]) << x << "," << y;
            }
        }
    EXPECT_GT(coloured, 0);
    EXPECT_GT(grey, 0);
    EXPECT_EQ(vtr_picture_hash(frame, size_t(width) * 240), 11524036192855672786ull);
    vtr_menu_reset();
}

// In the shared view the other seat has no menu: only an opener who plays
// Shadon gets an overlay, the PPU's picture pillarboxed with the icons.
TEST_P(SeatView, in_the_shared_view_only_a_shadon_opener_gets_the_overlay) {
    ASSERT_TRUE(vtr_shadn_enable(true, 1, 0));
    frames(2);
    open_menu();
    frames(1);
    static uint32_t frame[864 * 240];
    const uint32_t *stock = cyc_machine_frame_argb();
    EXPECT_FALSE(vtr_menu_draw_overlay(frame, 864, 240, stock));  // seat 0 plays Voltan
    vtr_coop_enable(true, 1);
    ASSERT_TRUE(vtr_menu_draw_overlay(frame, 864, 240, stock));
    int icons = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 864; x++) {
            const uint32_t c = frame[y * 864 + x];
            if (x < 304 || x >= 304 + 256) {
                ASSERT_EQ(c, 0xFF000000u) << x << "," << y;
                continue;
            }
            const bool cell0 = y >= 32 && y < 56 && x - 304 >= 28 && x - 304 <= 55;
            if (cell0) {
                icons += c != stock[y * 256 + x - 304];
            } else {
                ASSERT_EQ(c, stock[y * 256 + x - 304]) << x << "," << y;
            }
        }
    EXPECT_GT(icons, 0);
    vtr_menu_reset();
}

INSTANTIATE_TEST_SUITE_P(Forms, SeatView, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "translated" : "interpreted"; });

}  // namespace
