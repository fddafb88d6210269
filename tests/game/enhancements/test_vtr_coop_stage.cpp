// Co-op on a stage with bounds and terrain: the level of the widescreen
// tests (a section over pages 2..5) with floor under 16-pixel bands of air,
// so the spot search finds free floor beside the playing seat. The start of
// play, a revival that waits for floor, a rejoin that needs Select released
// first, the seat cameras in the section, and the camera read hook.
#include <cstring>
#include <vector>

#include "game/enhancements/vtr_coop_record.h"
#include "vtr_level.h"
#include "vtr_machine.h"

namespace {

vtr_coop_record &rec = vtr_coop_rec;
constexpr uint8_t SELECT = 0x20;

uint8_t seat(int s, uint16_t a) { return vtr_coop_seat_peek(s, a); }
void seat_set(int s, uint16_t a, uint8_t v) {
    rec.personal[s][vtr_coop_personal_index(a)] = v;
    if (s == vtr_coop_current_seat()) cyc_mod_poke(a, v);
}
void seat_x(int s, int x) {
    seat_set(s, 0x046F, uint8_t(x >> 8));
    seat_set(s, 0x0486, uint8_t(x));
}
int x_of(int s) { return seat(s, 0x046F) << 8 | seat(s, 0x0486); }

// The level with collision classes: metatiles in the upper half of a
// 32-pixel block are air (class 0), those in the lower half floor (class
// 1). A seat standing at Y 140 has air at its head and floor 12 pixels
// below; at Y 150 it stands inside the floor.
patch stage_level() {
    patch p = level(wide_section);
    for (int o = 1; o <= 16; o++) p.push_back({bank(METATILE_BANK, (U + 4) * 256 + o), uint8_t((o - 1) & 2 ? 0x10 : 0x00)});
    p.push_back({bank(62, 0xDAFF), 0});  // stage 0 reads class row 0
    p.push_back({bank(62, 0xDB0F), 0});
    p.push_back({bank(62, 0xDB10), 1});
    return p;
}

constexpr int STAND = 140, INSIDE_FLOOR = 150;

struct StageCoop : VtrTest {
    void SetUp() override {
        VtrTest::SetUp();
        ASSERT_TRUE(vtr_coop_scenario(false, stage_level()));
        vtr_coop_set_view(1);
        repoint();
        seat_x(0, 0x0280);
        seat_x(1, 0x0300);
        seat_set(0, 0x04CB, STAND);
        seat_set(1, 0x04CB, STAND);
    }
    // The ROM's frame overwrites the stage number and the NMI the map
    // pointer's low byte; the level is pointed at again before each frame.
    static void repoint() { point_at_level(int(wide_section.size()), 0x0200); }
    static void frames(int n, uint8_t p1 = 0, uint8_t p2 = 0) {
        for (int i = 0; i < n; i++) {
            repoint();
            vtr_frame(0, 0, p1, p2);
        }
        repoint();
    }
};

// Play starts with seat 1 on the first free floor beside seat 0: 24 pixels
// to its right.
TEST_F(StageCoop, the_start_of_play_places_seat_1_on_free_floor) {
    rec.ready = 0;
    rec.armed = 1;
    ASSERT_TRUE(vtr_coop_round_start());
    EXPECT_EQ(x_of(1), 0x0280 + 24);
    int x = 0, y = 0;
    seat_set(0, 0x04CB, INSIDE_FLOOR);
    EXPECT_FALSE(vtr_coop_find_spot(&x, &y));
    // At the section's right end the spot search turns left.
    seat_set(0, 0x04CB, STAND);
    seat_x(0, 0x0600 - 20);
    ASSERT_TRUE(vtr_coop_find_spot(&x, &y));
    EXPECT_EQ(x, 0x0600 - 20 - 24);
    EXPECT_EQ(y, STAND);
}

// A dead seat is revived at the next checkpoint only once its partner
// stands where free floor lies beside it.
TEST_F(StageCoop, a_revival_waits_for_floor) {
    seat_set(1, 0x03A0, 0);
    rec.dead[1] = 2;
    seat_set(0, 0x04CB, INSIDE_FLOOR);
    cyc_mod_poke(0x0684, uint8_t(rec.checkpoint + 1));
    frames(20);
    EXPECT_EQ(rec.revive_pending, 2);
    EXPECT_EQ(rec.dead[1], 2);
    EXPECT_EQ(rec.revivals[1], 0u);
    seat_set(0, 0x04CB, STAND);
    frames(1);
    EXPECT_EQ(rec.revivals[1], 1u);
    EXPECT_EQ(rec.dead[1], 0);
    EXPECT_EQ(rec.revive_pending, 0);
    EXPECT_EQ(x_of(1), x_of(0) + 24);
    EXPECT_EQ(seat(1, 0x04CB), STAND);
    EXPECT_EQ(seat(1, 0x03A0), 4);
    EXPECT_EQ(seat(1, 0x03E5), 27);
    // After the entry effect the seat plays again.
    frames(33);
    EXPECT_TRUE(vtr_coop_seat_can_act(1));
}

// A withdrawn seat comes back with a press of Select, but only after it let
// go of the Select that withdrew it.
TEST_F(StageCoop, a_rejoin_needs_select_released_first) {
    frames(90, 0, SELECT);
    ASSERT_EQ(rec.withdrawn, 2);
    frames(60, 0, SELECT);  // the leave effect ends; Select still held
    EXPECT_EQ(rec.withdrawn, 2);
    EXPECT_EQ(seat(1, 0x03A0), 0);
    EXPECT_EQ(rec.rejoins[1], 0u);
    frames(1);  // released
    EXPECT_EQ(rec.rejoins[1], 0u);
    frames(1, 0, SELECT);  // pressed again
    EXPECT_EQ(rec.rejoins[1], 1u);
    EXPECT_EQ(x_of(1), x_of(0) + 24);
    EXPECT_EQ(seat(1, 0x04CB), STAND);
    frames(33);
    EXPECT_EQ(rec.withdrawn, 0);
    EXPECT_TRUE(vtr_coop_seat_can_act(1));
}

// Each seat's camera follows it within the section (pages 2..5: 512..1536);
// a dead seat's follows the anchor; a busy scene leaves the game's.
TEST_F(StageCoop, seat_cameras_follow_their_seats_within_the_section) {
    const struct {
        const char *name;
        int x0, x1;
        bool dead1, busy;
        int camera0, camera1;
    } cases[] = {
        {"both inside", 0x0300, 0x0450, false, false, 0x0300 - 128, 0x0450 - 128},
        {"clamped left", 0x0210, 0x0300, false, false, 512, 0x0300 - 128},
        {"clamped right", 0x0300, 0x05F0, false, false, 0x0300 - 128, 1536 - 256},
        {"seat 1 dead", 0x0300, 0x05F0, true, false, 0x0300 - 128, 0x0300 - 128},
        {"a busy scene", 0x0300, 0x05F0, false, true, 0x0200, 0x0200},
    };
    for (const auto &c : cases) {
        seat_x(0, c.x0);
        seat_x(1, c.x1);
        rec.dead[1] = c.dead1 ? 1 : 0;
        cyc_mod_poke(0x0047, c.busy ? 1 : 0);
        int32_t cameras[2] = {-1, -1};
        ASSERT_EQ(vtr_coop_seat_cameras(cameras), 2) << c.name;
        EXPECT_EQ(cameras[0], c.camera0) << c.name;
        EXPECT_EQ(cameras[1], c.camera1) << c.name;
    }
}

// The read hook gives the owner's own camera to the listed reads of the
// non-anchor seat's pass (round 1), and passes every other read.
TEST_F(StageCoop, the_camera_read_hook_answers_the_listed_reads_of_round_1) {
    seat_x(1, 0x0450);  // its camera: 0x03D0
    rec.owner = 1;  // seat 1's pass, its bytes live, its player's actor
    vtr_coop_load_personal(rec.personal[1]);
    cyc_mod_poke(0x008F, 0);
    const struct {
        const char *name;
        uint16_t pc, address;
        uint8_t stage_kind;
        int round;
        uint8_t value;
    } cases[] = {
        {"$E495 low", 0xE495, 0x0056, 0x00, 1, 0xD0},
        {"$E49B high", 0xE49B, 0x0057, 0x00, 1, 0x03},
        {"$8F2E in a stage", 0x8F2E, 0x0056, 0x38, 1, 0xD0},
        {"$8F2E elsewhere", 0x8F2E, 0x0056, 0x00, 1, 0x77},
        {"an unlisted PC", 0xC123, 0x0056, 0x38, 1, 0x77},
        {"another address", 0xE495, 0x0058, 0x38, 1, 0x77},
        {"round 0", 0xE495, 0x0056, 0x38, 0, 0x77},
    };
    for (const auto &c : cases) {
        rec.round = uint8_t(c.round);
        cyc_mod_poke(0x004A, c.stage_kind);
        EXPECT_EQ(vtr_coop_camera_read_hook(c.pc, c.address, 0x77), c.value) << c.name;
    }
    // In the shared view no hook is installed, and it answers nothing.
    vtr_coop_set_view(0);
    rec.round = 1;
    EXPECT_EQ(vtr_coop_camera_read_hook(0xE495, 0x0056, 0x77), 0x77);
}

}  // namespace
