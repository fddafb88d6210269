// Co-op room exits and the placement of an entering seat, on the game-shaped
// test ROM in its co-op scenario: the exit hooks called as the game's exit
// code would reach them, a table of leaders, waits and partners per wait
// policy; the regroup; the global scene's inventory; the exact writes of a
// seat placed beside the playing one; and the hand-over of a stage section
// to a partner far from the anchor's camera.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/state.h"
#include "game/enhancements/vtr_coop_record.h"
#include "support/rng.h"
#include "vtr_level.h"
#include "vtr_machine.h"

namespace {

vtr_coop_record &rec = vtr_coop_rec;

uint8_t seat(int s, uint16_t a) { return vtr_coop_seat_peek(s, a); }
void seat_set(int s, uint16_t a, uint8_t v) {
    rec.personal[s][vtr_coop_personal_index(a)] = v;
    if (s == vtr_coop_current_seat()) cyc_mod_poke(a, v);
}

int hook(const char *name, uint16_t pc) { return vtr_coop_hook_callback(name)(pc); }

struct CoopRooms : VtrTest {
    void SetUp() override {
        VtrTest::SetUp();
        ASSERT_TRUE(vtr_coop_scenario());
        // Camera at 0, both seats on page 0.
        cyc_mod_poke(0x0056, 0);
        cyc_mod_poke(0x0057, 0);
    }
};

// The right exit: seat positions per case, the wait policy, and what the
// exit hook decides.
TEST_F(CoopRooms, the_right_exit_by_policy_and_position) {
    const struct {
        const char *name;
        int policy;
        uint8_t x0, x1;
        bool seat1_dead;
        int returns, leader, scene, waiting;
    } cases[] = {
        {"either: the anchor leads", 0, 245, 100, false, 0, 0, 1, 0},
        {"either: seat 1 at the exit leads", 0, 100, 250, false, 0, 1, 1, 0},
        {"nobody at the exit", 0, 100, 120, false, 0, -1, 0, 0},
        {"both: the partner is near enough", 1, 245, 230, false, 0, 0, 1, 0},
        {"both: the leader waits", 1, 245, 100, false, 1, -1, 0, 1},
        {"both: the partner is dead, no wait", 1, 245, 100, true, 0, 0, 1, 0},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(vtr_coop_scenario()) << c.name;
        vtr_coop_set_wait_both(c.policy);
        rec.wait_policy = (uint8_t)c.policy;
        seat_set(0, 0x0486, c.x0);
        seat_set(1, 0x0486, c.x1);
        rec.dead[1] = c.seat1_dead ? 1 : 0;
        const uint64_t checks = rec.room_checks;
        EXPECT_EQ(hook("vtr.coop.room-right", 0xD64F), c.returns) << c.name;
        EXPECT_EQ(rec.room_checks, checks + 1) << c.name;
        EXPECT_EQ(rec.room_address, 0xD64F) << c.name;
        EXPECT_EQ(rec.scene, c.scene) << c.name;
        EXPECT_EQ(rec.waiting, c.waiting) << c.name;
        if (c.leader >= 0) {
            EXPECT_EQ(rec.leader, c.leader) << c.name;
            EXPECT_EQ(rec.anchor, c.leader) << c.name;
            EXPECT_EQ(rec.transitions[c.leader], 1u) << c.name;
            // A partner still playing is glued 16 pixels behind the leader.
            if (!c.seat1_dead) {
                EXPECT_EQ(seat(c.leader ^ 1, 0x0486), uint8_t(seat(c.leader, 0x0486) - 16)) << c.name;
            }
        }
        if (c.waiting) {
            // The waiting seat is out of play; its partner leads the loop.
            EXPECT_EQ(rec.wait_address, 0xD64F) << c.name;
            EXPECT_EQ(rec.anchor, 1) << c.name;
            EXPECT_EQ(rec.owner, 1) << c.name;
            EXPECT_FALSE(vtr_coop_seat_can_act(0)) << c.name;
            cyc_mod_regs r;
            cyc_mod_get_regs(&r);
            EXPECT_EQ(r.a, 0) << c.name;
            EXPECT_EQ(r.p & 0x83, 0x02) << c.name;
        }
        vtr_coop_set_wait_both(0);
    }
}

// Under "both", the waiting seat leads once its partner reaches the same
// exit; the transition's end regroups and ends the scene.
TEST_F(CoopRooms, a_waiting_seat_leads_when_its_partner_arrives) {
    vtr_coop_set_wait_both(1);
    seat_set(0, 0x0486, 250);
    seat_set(1, 0x0486, 60);
    ASSERT_EQ(hook("vtr.coop.room-right", 0xD64F), 1);
    ASSERT_EQ(rec.waiting, 1);
    // Frames pass: seat 1 walks right, seat 0 holds still out of play.
    for (int f = 0; f < 5; f++) vtr_frame(0, 0, 0x01, 0x01);
    EXPECT_EQ(seat(0, 0x0486), 250);
    EXPECT_EQ(rec.waiting, 1);
    seat_set(1, 0x0486, 228);
    EXPECT_EQ(hook("vtr.coop.room-right", 0xD64F), 0);
    EXPECT_EQ(rec.waiting, 0);
    EXPECT_EQ(rec.leader, 0);
    EXPECT_EQ(rec.anchor, 0);
    EXPECT_EQ(rec.scene, 1);
    EXPECT_EQ(hook("vtr.coop.room-end-right", 0xD75A), 0);
    EXPECT_EQ(rec.scene, 0);
    EXPECT_EQ(seat(1, 0x0486), 234);
    vtr_coop_set_wait_both(0);
}

// Up and down exits put the partner on the leader's X.
TEST_F(CoopRooms, up_and_down_exits_stack_the_partner_on_the_leader) {
    seat_set(0, 0x04CB, 230);
    seat_set(0, 0x0486, 77);
    seat_set(1, 0x0486, 140);
    EXPECT_EQ(hook("vtr.coop.room-down-left", 0xD53C), 0);
    EXPECT_EQ(rec.scene, 2);
    EXPECT_EQ(seat(1, 0x0486), 77);
    EXPECT_EQ(seat(1, 0x04CB), 230);
}

// An exit reached outside the camera window starts nothing.
TEST_F(CoopRooms, an_exit_outside_the_camera_window_starts_nothing) {
    cyc_mod_poke(0x0057, 1);  // camera at 256: page 0 is left of it
    seat_set(0, 0x0486, 250);
    EXPECT_EQ(hook("vtr.coop.room-right", 0xD64F), 0);
    EXPECT_EQ(rec.scene, 0);
}

// The global scene ends co-op play and carries both seats' inventory to
// the next start of play when the game asks for it ($00F0 = 1).
TEST_F(CoopRooms, a_global_scene_carries_the_inventory_over) {
    seat_set(0, 0x0689, 4);
    seat_set(1, 0x0689, 11);
    cyc_mod_poke(0x00F0, 1);
    EXPECT_EQ(hook("vtr.coop.global-scene", 0xCD67), 0);
    EXPECT_FALSE(vtr_coop_running());
    EXPECT_EQ(rec.inventory_pending, 1);
    EXPECT_EQ(rec.inventory[0][1], 4);
    EXPECT_EQ(rec.inventory[1][1], 11);
    // Between stages a weapon grant reaches both seats.
    cyc_mod_poke(0x004B, 0x3B);
    cyc_mod_regs r;
    cyc_mod_get_regs(&r);
    r.y = 3;
    r.a = 0x1C;
    cyc_mod_set_regs(&r);
    EXPECT_EQ(hook("vtr.coop.weapon-grant", 0xBE39), 0);
    EXPECT_EQ(rec.inventory[0][3], 0x1C);
    EXPECT_EQ(rec.inventory[1][3], 0x1C);
    // The next stage: play starts again with these values.
    EXPECT_EQ(hook("vtr.coop.stage-begin", 0xCDC3), 0);
    rec.armed = 1;
    ASSERT_TRUE(vtr_coop_round_start());
    EXPECT_EQ(seat(1, 0x0689), 11);
    EXPECT_EQ(seat(0, 0x068B), 0x1C);
    EXPECT_EQ(seat(1, 0x068B), 0x1C);
}

// A seat placed as a revival: the playing seat's slot-0 bytes, the spot's
// position, a fresh player (hp 27, first form, no weapon), the entry
// effect and its palette.
TEST_F(CoopRooms, a_revived_seat_is_placed_with_its_exact_bytes) {
    seat_set(1, 0x03E5, 3);
    seat_set(1, 0x0699, 4);
    seat_set(1, 0x009C, 0x21);
    seat_set(1, 0x03A3, 9);  // a shot of its own
    rec.dead[1] = 2;
    rec.revive_pending = 2;
    cyc_mod_poke(0x03B7, 0x83);
    cyc_mod_poke(0x0412, 0x5E);  // slot 0 of table 5 is the playing seat's
    vtr_coop_place_seat(1, 0x0134, 140, true);
    const struct {
        uint16_t address;
        uint8_t value;
    } bytes[] = {
        {0x03A0, 4},    {0x03E5, 27},   {0x009B, 0},    {0x0699, 0},    {0x009C, 0x21}, {0x0486, 0x34},
        {0x046F, 0x01}, {0x04CB, 140},  {0x04B4, 0},    {0x049D, 0},    {0x04E2, 0},    {0x03B7, 0x80},
        {0x0094, 0},    {0x009E, 0},    {0x00A5, 0xFF}, {0x00A2, 60},   {0x0022, 0},    {0x009F, 0x34},
        {0x069A, 0},    {0x069B, 0},    {0x06A2, 0},    {0x06A3, 0},    {0x06A4, 0},    {0x03A3, 0},
        {0x0412, 0x5E}, {0x0098, 0},    {0x00A0, 0},    {0x00A1, 0},
    };
    for (const auto &b : bytes) EXPECT_EQ(seat(1, b.address), b.value) << std::hex << b.address;
    EXPECT_EQ(seat(1, 0x00AE), vtr_prg_copy_byte(56, 0x96CA));
    EXPECT_EQ(rec.dead[1], 0);
    EXPECT_EQ(rec.revive_pending, 0);
    EXPECT_EQ(rec.revivals[1], 1u);
    EXPECT_EQ(vtr_coop_teleport_offset(1), -1);
    EXPECT_EQ(cyc_mod_peek(0x00DC), 36);
    // The entry effect runs 32 frames, then the seat plays.
    cyc_mod_poke(0x03B7, 0);
    for (int f = 0; f < 33; f++) vtr_frame();
    EXPECT_EQ(rec.withdrawn, 0);
    EXPECT_TRUE(vtr_coop_seat_can_act(1));
}


// ---- The stage-section hand-over ----------------------------------------------------------

// The level's section over pages 2..5 ends with the object of page 5
// (index 2, script parameter 1), whose script gains an exit command 5
// (X low at least 240). Without `spawner`, the object routine at $81A7 of
// bank 58 (which in the co-op scenario spawns a section marker into slot
// 22) returns at once.
patch handover_level(bool spawner) {
    patch p = level(wide_section);
    for (const auto &[offset, value] : patch{{bank(SCRIPT_BANK, 0x8811), 5}, {bank(SCRIPT_BANK, 0x8812), 0},
                                             {bank(SCRIPT_BANK, 0x8813), 0}, {bank(SCRIPT_BANK, 0x8814), 0},
                                             {bank(SCRIPT_BANK, 0x8815), 0}})
        p.push_back({offset, value});
    if (!spawner) p.push_back({bank(58, 0x81A7), 0x60});  // rts
    return p;
}

// Co-op in the split view on that level: the camera and the anchor on page
// 2, seat 1 on page 5 at X low 240.
struct Handover : VtrTest {
    void start(bool spawner = true, bool translated = false) {
        ASSERT_TRUE(vtr_coop_scenario(translated, handover_level(spawner)));
        point_at_level(int(wide_section.size()), 0x0200);
        vtr_coop_set_view(1);
        seat_set(0, 0x046F, 2);
        seat_set(0, 0x0486, 0x80);
        seat_set(1, 0x046F, 5);
        seat_set(1, 0x0486, 0xF0);
        cyc_mod_poke(0x0024, 0);
    }
};

TEST_F(Handover, a_hand_over_returns_through_the_loaders_end_with_stack_bytes_and_registers_restored) {
    start();
    ASSERT_EQ(vtr_coop_find_exit_object(1, 5), 2);
    // The begin site as the actor loop reaches it.
    cyc_mod_regs r;
    cyc_mod_get_regs(&r);
    r.a = 0x11, r.x = 0x22, r.y = 0x33, r.s = 0xF0, r.p = 0xC3;
    cyc_mod_set_regs(&r);
    const uint8_t below[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    for (int i = 0; i < 4; i++) cyc_mod_poke(uint16_t(0x01ED + i), below[i]);
    cyc_hooks_dispatch(0xE41C);
    cyc_mod_get_regs(&r);
    EXPECT_EQ(r.pc, 0xDC4E);  // into the loader, with the page in Y
    EXPECT_EQ(r.y, 5);
    EXPECT_EQ(r.s, 0xEE);
    const uint8_t returns[4] = {0x4D, 0xDC, 0x1B, 0xE4};
    for (int i = 0; i < 4; i++) EXPECT_EQ(cyc_mod_peek(uint16_t(0x01ED + i)), returns[i]);
    EXPECT_EQ(rec.source_pending, 1);
    EXPECT_EQ(rec.source_handoffs[1], 1u);
    EXPECT_EQ(rec.anchor, 1);
    EXPECT_EQ(rec.owner, 1);
    EXPECT_EQ(cyc_mod_peek(0x0056), 0);
    EXPECT_EQ(cyc_mod_peek(0x0057), 5);
    EXPECT_EQ(cyc_mod_peek(0x0070), 1);  // the camera moved right
    // The exit object spawned in slot 22 (kind, page, index); nothing else
    // the calls wrote stays (the routine counts its calls in $24).
    EXPECT_EQ(cyc_mod_peek(0x03B6), 0x80);
    EXPECT_EQ(cyc_mod_peek(0x0485), 5);
    EXPECT_EQ(cyc_mod_peek(0x0412), 2);
    EXPECT_EQ(cyc_mod_peek(0x0024), 0);
    // The loader's end returns to the begin site.
    r.a = r.x = r.y = 0;
    r.p = 0;
    cyc_mod_set_regs(&r);
    cyc_hooks_dispatch(0xDC5A);
    cyc_mod_get_regs(&r);
    EXPECT_EQ(r.pc, 0xE41C);
    EXPECT_EQ(r.s, 0xF0);
    EXPECT_EQ(rec.source_pending, 2);
    // The begin again: the bytes under the stack and the registers are back,
    // and the loop runs as the seat that took the lead.
    cyc_hooks_dispatch(0xE41C);
    cyc_mod_get_regs(&r);
    EXPECT_EQ(r.pc, 0xE41C);
    EXPECT_EQ(r.a, 0x11);
    EXPECT_EQ(r.x, 0x22);
    EXPECT_EQ(r.y, 0x33);
    EXPECT_EQ(r.s, 0xF0);
    EXPECT_EQ(r.p & 0xCF, 0xC3);
    for (int i = 0; i < 4; i++) EXPECT_EQ(cyc_mod_peek(uint16_t(0x01ED + i)), below[i]);
    EXPECT_EQ(rec.source_pending, 0);
    EXPECT_EQ(rec.source_handoffs[1], 1u);
}

// The same on the ROM's frames, interpreted and translated alike: the
// loader ran for page 5, the game goes on with both seats updated once a
// frame, and the seat left behind on page 2 gets no hand-over back (no exit
// there).
TEST_F(Handover, the_game_runs_on_after_a_hand_over) {
    std::vector<std::string> lines[2];
    for (int translated = 0; translated < 2; translated++) {
        SCOPED_TRACE(translated ? "translated" : "interpreted");
        start(true, translated != 0);
        cyc_mod_poke(0x0782, 0);
        const uint64_t updates[2] = {rec.updates[0], rec.updates[1]};
        vtr_frame();
        lines[translated].push_back(vtr_coop_hash_line());
        EXPECT_EQ(cyc_mod_peek(0x0782), 5);  // the page the loader was given
        EXPECT_EQ(rec.source_handoffs[1], 1u);
        EXPECT_EQ(rec.source_pending, 0);
        EXPECT_EQ(rec.anchor, 1);
        for (int f = 0; f < 10; f++) {
            cyc_mod_poke(0x0051, 0);  // the ROM's frame leaves its own byte there: the stage stays 0
            vtr_frame(0, 0, f % 2 ? 0x01 : 0x02, 0x80);
            lines[translated].push_back(vtr_coop_hash_line());
        }
        EXPECT_EQ(rec.source_handoffs[0] + rec.source_handoffs[1], 1u);
        EXPECT_EQ(rec.updates[0], updates[0] + 11);
        EXPECT_EQ(rec.updates[1], updates[1] + 11);
        EXPECT_EQ(cyc_mod_peek(0x0057), 5);
    }
    EXPECT_TRUE(lines[0] == lines[1]);
}

// No hand-over: in the shared view, while a scene runs, with the partner
// standing on an object, inside the camera window, beyond the section, not
// at an exit, or when the game's routine spawns no exit object.
TEST_F(Handover, cases_without_a_hand_over_leave_everything_as_it_was) {
    const struct {
        const char *name;
        void (*set)();
        bool spawner;
    } cases[] = {
        {"shared view", [] { vtr_coop_set_view(0); }, true},
        {"a scene runs", [] { rec.scene = 1; }, true},
        {"the partner stands on an object", [] { seat_set(1, 0x04B4, 1); }, true},
        {"the partner inside the camera window", [] { cyc_mod_poke(0x0057, 5), cyc_mod_poke(0x0056, 0); }, true},
        {"the partner beyond the section", [] { seat_set(1, 0x046F, 6); }, true},
        {"the partner not at an exit", [] { seat_set(1, 0x0486, 0xE0); }, true},
        {"the partner cannot act", [] { rec.dead[1] = 1; }, true},
        {"no exit object spawned", [] {}, false},
    };
    for (const auto &c : cases) {
        start(c.spawner);
        c.set();
        const std::vector<uint8_t> before = vtr_ram();
        const uint8_t anchor = rec.anchor;
        EXPECT_FALSE(vtr_coop_try_handover()) << c.name;
        EXPECT_EQ(vtr_ram(), before) << c.name;
        EXPECT_EQ(rec.anchor, anchor) << c.name;
        EXPECT_EQ(rec.source_pending, 0) << c.name;
        rec.scene = 0;
        rec.dead[1] = 0;
    }
}


// A translated run with a hand-over at frame 20 and seat 0's menu open from
// frame 50 to 70, saved after the hand-over, in the menu and at random
// frames, and loaded back after a detour, continues with the same hash
// lines.
void handover_run_frame(int f) {
    if (f == 20) {
        seat_set(1, 0x046F, 5);
        seat_set(1, 0x0486, 0xF0);
    }
    if (f == 50) {
        cyc_mod_poke(0x03B7, uint8_t(cyc_mod_peek(0x03B7) | 0x02));
        vtr_menu_on_hook(0x9366);
    }
    if (f == 70) cyc_mod_poke(0x03B7, uint8_t(cyc_mod_peek(0x03B7) & ~0x02));
    const uint8_t p1 = uint8_t(f / 9 % 2 ? 0x01 : 0x02), p2 = uint8_t(f > 24 && f / 6 % 2 ? 0x81 : 0);
    cyc_mod_poke(0x0051, 0);  // the ROM's frame leaves its own byte there: the stage stays 0
    vtr_frame(0, 0, p1, p2);
}

TEST_F(Handover, save_and_load_around_a_hand_over_and_the_menu_continue_alike) {
    constexpr int length = 100;
    start(true, true);
    seat_set(1, 0x046F, 2);
    seat_set(1, 0x0486, 0x90);
    std::vector<std::string> lines;
    for (int f = 0; f < length; f++) {
        handover_run_frame(f);
        lines.push_back(vtr_coop_hash_line());
    }
    ASSERT_EQ(rec.source_handoffs[1], 1u);
    test_rng rng{0x4A4D0FF};
    const int saves[] = {21, 55, 71, 1 + int(rng.below(length - 12)), 1 + int(rng.below(length - 12))};
    for (int at : saves) {
        start(true, true);
        seat_set(1, 0x046F, 2);
        seat_set(1, 0x0486, 0x90);
        for (int f = 0; f < at; f++) handover_run_frame(f);
        ASSERT_NO_FATAL_FAILURE(vtr_save_detour_load(at, handover_run_frame));
        for (int f = at; f < length; f++) {
            handover_run_frame(f);
            ASSERT_EQ(vtr_coop_hash_line(), lines[size_t(f)]) << "saved at " << at << ", frame " << f;
        }
    }
}

}  // namespace
