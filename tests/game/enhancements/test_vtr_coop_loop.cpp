// The co-op actor loop on the game-shaped test ROM, played by two scripted
// pads: the loop runs the player and its shots once per seat, objects aim at
// the nearer seat that can act, riders follow their platform, shots record
// whose they were, one seat's death leaves the other playing until the
// second death runs the game's retry, a seat holds Select to withdraw, and
// co-op switched off mid-play ends at the next loop begin. Runs also
// translated, and through save states taken at random frames.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/state.h"
#include "game/enhancements/vtr_coop_record.h"
#include "support/rng.h"
#include "vtr_machine.h"

namespace {

constexpr uint16_t body_runs = 0x060D, aim_x = 0x05DF, music_seen = 0x0783;
constexpr uint8_t RIGHT = 0x01, LEFT = 0x02, SELECT = 0x20, A = 0x80;

vtr_coop_record &rec = vtr_coop_rec;

uint8_t seat(int s, uint16_t a) { return vtr_coop_seat_peek(s, a); }
void seat_set(int s, uint16_t a, uint8_t v) {
    rec.personal[s][vtr_coop_personal_index(a)] = v;
    if (s == vtr_coop_current_seat()) cyc_mod_poke(a, v);
}
void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }

bool start(bool translated = false) { return vtr_coop_scenario(translated); }

void frames(int n, uint8_t pad1 = 0, uint8_t pad2 = 0) {
    for (int i = 0; i < n; i++) vtr_frame(0, 0, pad1, pad2);
}

// An object of `kind` in `slot` at (x, y).
void object(int slot, uint8_t kind, uint8_t x, uint8_t y) {
    poke(uint16_t(0x03A0 + slot), kind);
    poke(uint16_t(0x0486 + slot), x);
    poke(uint16_t(0x046F + slot), 0);
    poke(uint16_t(0x04CB + slot), y);
}

struct CoopLoop : VtrTest {
    void SetUp() override {
        VtrTest::SetUp();
        ASSERT_TRUE(start());
    }
};

TEST_F(CoopLoop, each_seat_runs_once_a_frame_with_its_own_pad) {
    const uint64_t world = rec.world, u0 = rec.updates[0], u1 = rec.updates[1];
    const uint8_t runs0 = seat(0, body_runs), runs1 = seat(1, body_runs);
    const uint8_t x0 = seat(0, 0x0486), x1 = seat(1, 0x0486);
    frames(10, RIGHT, LEFT);
    EXPECT_EQ(rec.world, world + 10);
    EXPECT_EQ(rec.updates[0], u0 + 10);
    EXPECT_EQ(rec.updates[1], u1 + 10);
    EXPECT_EQ(seat(0, body_runs), uint8_t(runs0 + 10));
    EXPECT_EQ(seat(1, body_runs), uint8_t(runs1 + 10));
    EXPECT_EQ(seat(0, 0x0486), uint8_t(x0 + 10));
    EXPECT_EQ(seat(1, 0x0486), uint8_t(x1 - 10));
    // Between frames the anchor's bytes are live and the loop is in round 0.
    EXPECT_EQ(rec.owner, 0);
    EXPECT_EQ(rec.anchor, 0);
    EXPECT_EQ(rec.round, 0);
    EXPECT_EQ(cyc_mod_peek(0x0486), seat(0, 0x0486));
}

// An enemy in slot 9 aims: the nearer seat that can act by Manhattan
// distance, seat 0 on a tie; the aim is made with the chosen seat's bytes
// live and the owner's are back at the object's actor end.
TEST_F(CoopLoop, an_enemy_aims_at_the_nearer_seat_that_can_act) {
    const struct {
        const char *name;
        uint8_t x0, y0, x1, y1;
        bool seat1_can_act;
        int chosen;
    } cases[] = {
        {"tie", 90, 150, 110, 150, true, 0},
        {"seat 1 nearer", 60, 150, 104, 150, true, 1},
        {"seat 1 nearer by Y only", 100, 100, 100, 140, true, 1},
        {"seat 0 nearer", 98, 150, 130, 150, true, 0},
        {"seat 1 nearer but dead", 60, 150, 100, 150, false, 0},
    };
    for (const auto &c : cases) {
        seat_set(0, 0x0486, c.x0);
        seat_set(0, 0x04CB, c.y0);
        seat_set(1, 0x0486, c.x1);
        seat_set(1, 0x04CB, c.y1);
        rec.dead[1] = c.seat1_can_act ? 0 : 1;
        object(9, 0x01, 100, 150);
        const uint64_t t0 = rec.targets[0], t1 = rec.targets[1];
        frames(1);
        const uint8_t chosen_x = c.chosen ? c.x1 : c.x0;
        EXPECT_EQ(cyc_mod_peek(uint16_t(aim_x + 9)), chosen_x) << c.name;
        EXPECT_EQ(rec.targets[0], t0 + (c.chosen == 0)) << c.name;
        EXPECT_EQ(rec.targets[1], t1 + (c.chosen == 1)) << c.name;
        EXPECT_EQ(rec.target_active, 0) << c.name;
        EXPECT_EQ(rec.owner, 0) << c.name;
        EXPECT_EQ(cyc_mod_peek(0x0486), c.x0) << c.name;
        EXPECT_EQ(seat(1, 0x0486), c.x1) << c.name;
    }
    // With neither seat able to act the object aims at the live bytes.
    rec.dead[0] = rec.dead[1] = 1;
    const uint64_t t0 = rec.targets[0], t1 = rec.targets[1];
    frames(1);
    EXPECT_EQ(rec.targets[0] + rec.targets[1], t0 + t1);
    EXPECT_EQ(cyc_mod_peek(uint16_t(aim_x + 9)), cyc_mod_peek(0x0486));
}

// A platform (kind $A0) touched by seat 0 alone aims only at seat 0 even
// when seat 1 is nearer; touched by both, the other rider moves with it.
TEST_F(CoopLoop, riders_follow_their_platform) {
    object(10, 0xA0, 100, 150);
    seat_set(0, 0x0486, 94);  // touching, 6 px left
    seat_set(0, 0x04CB, 170);
    seat_set(1, 0x0486, 111);  // not touching, nearer by distance
    seat_set(1, 0x04CB, 150);
    frames(2);
    EXPECT_EQ(rec.riders[10], 1);
    EXPECT_EQ(cyc_mod_peek(uint16_t(aim_x + 10)), seat(0, 0x0486) - 1);  // aimed before it was carried
    EXPECT_EQ(seat(1, 0x0486), 111);
    // Seat 1 steps onto it: both ride, the nearer is carried by the game and
    // the other by the module, each a pixel a frame.
    seat_set(1, 0x0486, 105);
    frames(1);
    ASSERT_EQ(rec.riders[10], 3);
    const uint8_t obj = cyc_mod_peek(0x0486 + 10), a = seat(0, 0x0486), b = seat(1, 0x0486);
    frames(5);
    EXPECT_EQ(cyc_mod_peek(0x0486 + 10), obj + 5);
    EXPECT_EQ(seat(0, 0x0486), a + 5);
    EXPECT_EQ(seat(1, 0x0486), b + 5);
    EXPECT_EQ(rec.ride_pending, 0);
}

// Seat 1 dies alone: its death music is silenced, its player object leaves
// at the retry point and seat 0 plays on. Then seat 0 dies: the game's retry
// runs, the stage starts again, and both seats keep their weapons.
TEST_F(CoopLoop, a_lone_death_then_a_shared_retry_keeps_both_seats_weapons) {
    seat_set(0, 0x0689, 5);
    seat_set(1, 0x0689, 9);
    seat_set(1, 0x068F, 3);
    seat_set(1, 0x03E5, 0);
    frames(1);
    EXPECT_EQ(rec.dead[1], 1);
    EXPECT_EQ(cyc_mod_peek(music_seen), 0xFF);
    frames(3, RIGHT, 0);
    EXPECT_EQ(rec.dead[1], 2);
    EXPECT_EQ(seat(1, 0x03A0), 0);
    EXPECT_EQ(seat(1, 0x03E5), 0xFF);
    EXPECT_EQ(rec.retry, 0);
    const uint8_t x = seat(0, 0x0486);
    frames(5, RIGHT, 0);
    EXPECT_EQ(seat(0, 0x0486), x + 5);
    EXPECT_EQ(rec.anchor, 0);
    // The second death.
    seat_set(0, 0x03E5, 0);
    frames(1);
    EXPECT_EQ(rec.dead[0], 1);
    EXPECT_EQ(cyc_mod_peek(music_seen), 0x12);
    frames(3);
    EXPECT_EQ(rec.retry, 1);
    EXPECT_EQ(rec.dead[0], 2);
    // The stage begins again; the player arrives and play starts afresh
    // within the next frame.
    const uint64_t world = rec.world;
    frames(1);
    ASSERT_TRUE(vtr_coop_running());
    EXPECT_EQ(rec.world, world + 1);
    EXPECT_EQ(rec.retry, 0);
    EXPECT_EQ(rec.dead[0], 0);
    EXPECT_EQ(rec.dead[1], 0);
    EXPECT_EQ(seat(0, 0x0689), 5);
    EXPECT_EQ(seat(1, 0x0689), 9);
    EXPECT_EQ(seat(1, 0x068F), 3);
    EXPECT_EQ(seat(1, 0x03A0), 4);
    EXPECT_EQ(seat(1, 0x03E5), 20);
}

// Seat 1's shot finishes the boss: seat 1 becomes owner and anchor with
// scene 3 and keeps the lead.
TEST_F(CoopLoop, a_boss_finished_by_seat_1s_shot_gives_it_the_scene) {
    object(8, 0x01, 140, 150);
    poke(0x03ED, 0);
    poke(0x0642, 1);
    seat_set(1, 0x0486, 120);
    frames(1, 0, A);
    frames(4);
    EXPECT_EQ(rec.hit_by[8], 2);
    EXPECT_EQ(rec.scene, 3);
    EXPECT_EQ(rec.leader, 1);
    EXPECT_EQ(rec.anchor, 1);
    EXPECT_EQ(rec.owner, 1);
    EXPECT_EQ(rec.finishers[1], 1u);
    EXPECT_EQ(rec.finishers[0], 0u);
    frames(3);
    EXPECT_EQ(rec.anchor, 1);
    EXPECT_EQ(cyc_mod_peek(0x0486), seat(1, 0x0486));
}

// Select held 89 frames does nothing; the 90th withdraws. The leaving seat's
// body no longer runs; after the 32-frame effect its player object is gone.
// The last playing seat cannot leave.
TEST_F(CoopLoop, select_held_90_frames_withdraws_and_the_last_seat_stays) {
    frames(89, 0, SELECT);
    EXPECT_EQ(rec.withdrawn, 0);
    EXPECT_EQ(rec.select_hold[1], 89);
    frames(1, 0, 0);
    EXPECT_EQ(rec.select_hold[1], 0);  // released early: the count starts again
    frames(89, 0, SELECT);
    EXPECT_EQ(rec.withdrawn, 0);
    const uint8_t runs = seat(1, body_runs);
    frames(1, 0, SELECT);
    EXPECT_EQ(rec.withdrawn, 2);
    EXPECT_EQ(rec.withdrawals[1], 1u);
    EXPECT_EQ(vtr_coop_teleport_offset(1), 1);
    EXPECT_EQ(cyc_mod_peek(0x00DC), 36);
    frames(40, 0, SELECT);
    EXPECT_EQ(seat(1, body_runs), runs);  // held back from the withdrawing frame on
    EXPECT_EQ(rec.teleport[1], 0);
    EXPECT_EQ(seat(1, 0x03A0), 0);
    EXPECT_EQ(rec.select_released[1], 0);
    frames(200, SELECT, 0);
    EXPECT_EQ(rec.withdrawn, 2);
    EXPECT_EQ(rec.withdrawals[0], 0u);
    EXPECT_EQ(rec.select_hold[0], 0);
    frames(1, 0, 0);
    EXPECT_EQ(rec.select_released[1], 1);
}

// Co-op switched off mid-play keeps the loop's own hooks and the death hooks
// until the next loop begin keeps one seat; then all co-op hooks are off.
TEST_F(CoopLoop, switching_off_mid_play_ends_at_the_next_loop_begin) {
    auto enabled = [](const char *wanted) {
        for (int i = 0; i < cyc_hooks_plugin_count(); i++) {
            const char *name = nullptr;
            uint32_t on = 0;
            cyc_hooks_plugin_get(i, &name, nullptr, &on, nullptr);
            if (!strcmp(name, wanted)) return on != 0;
        }
        return false;
    };
    frames(2, RIGHT, LEFT);
    vtr_coop_enable(false, 0);
    for (const char *kept : {"vtr.coop.begin", "vtr.coop.actor-end", "vtr.coop.suspended-body", "vtr.coop.dying",
                             "vtr.coop.retry", "vtr.coop.death-music"})
        EXPECT_TRUE(enabled(kept)) << kept;
    for (const char *off : {"vtr.coop.target-begin", "vtr.coop.room-door", "vtr.coop.hit-normal"})
        EXPECT_FALSE(enabled(off)) << off;
    EXPECT_EQ(rec.deactivate_pending, 1);
    frames(1);
    EXPECT_EQ(rec.deactivate_pending, 0);
    EXPECT_EQ(rec.ready, 0);
    for (int i = 0; i < cyc_hooks_plugin_count(); i++) {
        const char *name = nullptr;
        uint32_t on = 0;
        cyc_hooks_plugin_get(i, &name, nullptr, &on, nullptr);
        if (!strncmp(name, "vtr.coop.", 9)) {
            EXPECT_EQ(on, 0u) << name;
        }
    }
    // The one-player game goes on with the kept seat's bytes.
    EXPECT_EQ(cyc_mod_peek(body_runs), rec.personal[0][vtr_coop_personal_index(body_runs)] + 1);
    const uint8_t runs = cyc_mod_peek(body_runs);
    frames(3);
    EXPECT_EQ(cyc_mod_peek(body_runs), uint8_t(runs + 3));
}

// Inside an isolated scope the loop's hooks leave the record alone.
TEST_F(CoopLoop, hooks_do_nothing_inside_an_isolated_scope) {
    std::vector<uint8_t> before(vtr_coop_record_bytes(), vtr_coop_record_bytes() + VTR_COOP_CHUNK_BYTES);
    ASSERT_TRUE(cyc_mod_isolate_begin());
    poke(0x008F, 0);
    for (const char *name : {"vtr.coop.begin", "vtr.coop.actor-end", "vtr.coop.dying", "vtr.coop.retry",
                             "vtr.coop.hit-normal", "vtr.coop.target-begin", "vtr.coop.suspended-body"})
        EXPECT_EQ(vtr_coop_hook_callback(name)(0), 0) << name;
    cyc_mod_isolate_end();
    EXPECT_TRUE(memcmp(before.data(), vtr_coop_record_bytes(), VTR_COOP_CHUNK_BYTES) == 0);
}

// ---- Whole runs ---------------------------------------------------------------------------------

// Pads of a long run: both seats move, shoot and pause Select now and then.
void scripted_frame(int f) {
    const uint8_t p1 = uint8_t((f / 7 % 2 ? RIGHT : LEFT) | (f % 11 == 0 ? A : 0));
    const uint8_t p2 = uint8_t((f / 5 % 2 ? LEFT : RIGHT) | (f % 13 == 0 ? A : 0) | (f % 97 < 20 ? SELECT : 0));
    vtr_frame(0, 0, p1, p2);
}

void populate() {
    object(9, 0x01, 130, 150);
    object(10, 0xA0, 90, 150);
    object(12, 0x01, 200, 120);
}

TEST(CoopLoopRuns, a_co_op_run_translated_matches_the_interpreter) {
    vtr_test_reset();
    std::vector<std::string> lines[2];
    for (int translated = 0; translated < 2; translated++) {
        ASSERT_TRUE(start(translated != 0));
        populate();
        for (int f = 0; f < 240; f++) {
            scripted_frame(f);
            lines[translated].push_back(vtr_coop_hash_line());
        }
    }
    EXPECT_TRUE(lines[0] == lines[1]);
    vtr_test_reset();
}

// A run saved at random frames and loaded back continues with the same
// hash lines.
TEST(CoopLoopRuns, save_and_load_at_random_frames_continue_alike) {
    vtr_test_reset();
    ASSERT_TRUE(start(true));
    populate();
    constexpr int length = 240;
    std::vector<std::string> lines;
    for (int f = 0; f < length; f++) {
        scripted_frame(f);
        lines.push_back(vtr_coop_hash_line());
    }
    test_rng rng{0x5A7E10AD};
    for (int round = 0; round < 3; round++) {
        ASSERT_TRUE(start(true));
        populate();
        const int at = (int)rng.below(length - 20);
        for (int f = 0; f < at; f++) scripted_frame(f);
        ASSERT_NO_FATAL_FAILURE(vtr_save_detour_load(at, scripted_frame));
        for (int f = at; f < length; f++) {
            scripted_frame(f);
            ASSERT_EQ(vtr_coop_hash_line(), lines[(size_t)f]) << "saved at " << at << ", frame " << f;
        }
    }
    vtr_test_reset();
}

}  // namespace
