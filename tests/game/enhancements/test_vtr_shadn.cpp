// Shadon on the game-shaped test ROM, interpreted and translated: switching
// it on keeps a running game's character, the solo swap flips at its 16th
// frame and ends after its 32nd, two normal shots at most with reflected ones
// exempt, the shield's window, the reflection made in an isolated scope, the
// damage rule, reskin mode without traits, the pose rules, and the section
// "vtr.shadn".
#include <cstring>
#include <functional>

#include "game/enhancements/view/vtr_pose.h"
#include "support/rng.h"
#include "vtr_machine.h"

namespace {

// RAM of the fixture (synth_game_view.inc) and of the game.
constexpr uint16_t EVENTS = 0x07A0, REFUSED = 0x07A1, FIRED = 0x07A2, ENEMY = 0x07A3;
// Tests write one of these to EVENTS before a frame; the counts in FIRED and REFUSED then tell
// what became of the shots asked for.
constexpr uint8_t FIRE = 1, SHIELD = 2;
// Bases of per-object arrays indexed by slot: slot 0 is the player, 1 to 3 his shots, and these
// tests put the enemy shot in slot 8. The arrays hold 23 slots each, so a larger index lands in a
// neighbour: TYPE + 23 is already FLAGS.
constexpr uint16_t TYPE = 0x03A0, X_HIGH = 0x046F, X_LOW = 0x0486, Y_POS = 0x04CB, LAYER = 0x04B4, FLAGS = 0x03B7;

uint8_t ram(uint16_t a) { return cyc_mod_peek(a); }
void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }

// The section's bytes: seat 0's record first.
std::vector<uint8_t> saved() {
    // The buffer is eight bytes longer than the section, so the save has to report the 176 bytes
    // it wrote and not the room it was given.
    std::vector<uint8_t> out(176 + 8, 0xEE);
    EXPECT_EQ(vtr_shadn_state_save(out.data(), int(out.size())), 176);
    out.resize(176);
    return out;
}
// Takes a new snapshot at each call, so a value read earlier can be compared with a later one.
// Records are 88 bytes long: counter(1, BLOCKS) would read bytes 144 to 151. The copy avoids an
// unaligned 64-bit read.
uint64_t counter(int seat, int offset) {
    const std::vector<uint8_t> s = saved();
    uint64_t v;
    memcpy(&v, s.data() + 88 * seat + offset, 8);
    return v;
}
// Offsets inside one seat's record, not inside the whole section.
constexpr int SWITCHES = 40, LIMITED = 48, BLOCKS = 56, REFLECTIONS = 64, DAMAGE_EVENTS = 72;
// Seat 0's character: 1 is Shadon, 0 is Voltan.
int character() { return saved()[6]; }
// Zero while no swap runs, otherwise the current frame of the swap, 1 to 32.
int swap_counter() { return saved()[7]; }

struct Shadon : VtrTest, ::testing::WithParamInterface<bool> {
    // Each pair in the patch is a ROM image offset and the byte to put there. Shadon is enabled
    // after the boot, with the second argument choosing the mode: 1 with traits, 0 for reskin.
    void boot(const std::vector<std::pair<uint32_t, uint8_t>> &patch = {}) {
        ASSERT_TRUE(vtr_boot(vtr_rom_image(), GetParam(), patch));
        ASSERT_TRUE(vtr_shadn_enable(true, 1, 1));
    }
    void SetUp() override {
        VtrTest::SetUp();
        boot();
    }
    // The player standing in the shield pose, facing right at x $0180, y 100.
    void shield_pose(bool facing_right) {
        poke(TYPE, 4);
        poke(0x03E5, 0);
        // $0094 holds the player's state; the shield needs state 7 with the firing byte $0098 at
        // zero.
        poke(0x0094, 7);
        poke(0x0098, 0);
        poke(0x009D, 0);
        // Bit 6 of the flags set means facing right, clear means facing left.
        poke(FLAGS, facing_right ? 0x40 : 0x00);
        poke(X_HIGH, 1);
        poke(X_LOW, 0x80);
        poke(Y_POS, 100);
        poke(LAYER, 0);
    }
    // Places the shot relative to the spot shield_pose uses, so the two belong together. The x is
    // worked out in full before it is split into bytes: dx -20 gives $016C, high 1 and low $6C.
    void enemy_shot(int slot, int dx, int dy, uint8_t type = 20) {
        const int x = 0x180 + dx;
        poke(uint16_t(TYPE + slot), type);
        poke(uint16_t(X_HIGH + slot), uint8_t(x >> 8));
        poke(uint16_t(X_LOW + slot), uint8_t(x));
        poke(uint16_t(Y_POS + slot), uint8_t(100 + dy));
        poke(uint16_t(LAYER + slot), 0);
    }
    void clear_shots() {
        for (int k = 1; k <= 3; k++) poke(uint16_t(TYPE + k), 0);
    }
};

TEST_P(Shadon, switching_on_again_keeps_the_character_and_off_ends_a_swap) {
    EXPECT_TRUE(vtr_shadn_plays_shadon());
    // $20 in $0042 is Select. It is held for a single frame, so that one swap is requested and no
    // second one follows it.
    poke(0x0042, 0x20);
    vtr_frame();
    poke(0x0042, 0);
    EXPECT_TRUE(vtr_shadn_swapping());
    // Longer than the 32 frames of a swap, so both the flip and the end are behind it when the
    // character is read.
    for (int i = 0; i < 40; i++) vtr_frame();
    EXPECT_EQ(character(), 0);
    // On while on, mid-game: the character stays; from off it starts again.
    ASSERT_TRUE(vtr_shadn_enable(true, 0, 1));
    EXPECT_EQ(character(), 0);
    EXPECT_FALSE(vtr_shadn_plays_shadon());
    ASSERT_TRUE(vtr_shadn_enable(false, 1, 1));
    ASSERT_TRUE(vtr_shadn_enable(true, 1, 1));
    EXPECT_EQ(character(), 1);

    // Off in the middle of a swap puts the three saved bytes back at once.
    poke(0x00A2, 0x11);
    poke(0x0510, 0x22);
    poke(0x0555, 0x33);
    poke(0x0042, 0x20);
    vtr_frame();
    poke(0x0042, 0);
    vtr_frame();
    // The swap has overwritten $0555 by now, which proves that switching off below really has
    // something to put back.
    ASSERT_EQ(ram(0x0555), 0xFF);
    ASSERT_TRUE(vtr_shadn_enable(false, 1, 1));
    EXPECT_EQ(swap_counter(), 0);
    EXPECT_EQ(ram(0x00A2), 0x11);
    EXPECT_EQ(ram(0x0510), 0x22);
    EXPECT_EQ(ram(0x0555), 0x33);
}

TEST_P(Shadon, the_swap_flips_at_its_sixteenth_frame_and_ends_after_thirty_two) {
    poke(0x00A2, 0x05);
    poke(0x0042, 0x20);
    vtr_frame();
    poke(0x0042, 0);
    // The switch is counted when the swap starts, not when the character flips.
    EXPECT_EQ(counter(0, SWITCHES), 1u);
    EXPECT_EQ(ram(0x00DC), 0x24);
    EXPECT_EQ(ram(0x00A2), 2);
    // The frame end has advanced the counter once already.
    for (int frame = 2; frame <= 32; frame++) {
        EXPECT_EQ(swap_counter(), frame) << frame;
        // The flip falls between two passes: at counter 16 the character is still 1, and the frame
        // run at the end of that pass makes it 0 for counter 17.
        EXPECT_EQ(character(), frame <= 16 ? 1 : 0) << frame;
        vtr_shadn_pose pose;
        vtr_shadn_player_pose(&pose);
        // The swap has one fixed look of its own, drawn whole even after frame 16, when the
        // character is already Voltan.
        EXPECT_EQ(pose.frame, 21);
        EXPECT_EQ(pose.draw_mode, 1);
        vtr_frame();
    }
    EXPECT_EQ(swap_counter(), 0);
    // The swap kept 2 here while it ran; the value from before it returns at the end.
    EXPECT_EQ(ram(0x00A2), 0x05);
    EXPECT_EQ(character(), 0);
    // Select held again while a swap is not running starts the next one only
    // when the player can swap.
    poke(0x0094, 3);
    // State 3 is climbing, in which no swap may start, so neither the swap counter nor the switch
    // count moves.
    poke(0x0042, 0x20);
    vtr_frame();
    EXPECT_EQ(swap_counter(), 0);
    EXPECT_EQ(counter(0, SWITCHES), 1u);
}

TEST_P(Shadon, a_third_normal_shot_is_refused_and_a_reflected_one_is_exempt) {
    clear_shots();
    for (int shot = 0; shot < 3; shot++) {
        poke(EVENTS, FIRE);
        vtr_frame();
    }
    EXPECT_EQ(ram(FIRED), 2);
    EXPECT_EQ(ram(REFUSED), 1);
    EXPECT_EQ(ram(TYPE + 3), 0);
    // Only a lower bound: the test does not fix how often a refused shot is counted.
    EXPECT_GE(counter(0, LIMITED), 1u);

    // Reskin mode has no limit.
    ASSERT_TRUE(vtr_shadn_enable(true, 0, 1));
    poke(EVENTS, FIRE);
    vtr_frame();
    // The fixture's count runs on from the two shots above, so a third accepted shot makes it 3.
    EXPECT_EQ(ram(FIRED), 3);
    EXPECT_EQ(ram(TYPE + 3), 9);
}

TEST_P(Shadon, the_shield_blocks_within_twenty_pixels_in_front) {
    // The reach is 0 to 20 pixels in the facing direction, mirrored when facing left, and from 16
    // pixels above to 12 below, limits included. Each limit stands next to a case one pixel beyond
    // it. The type matters too: 20 and 26 are blocked, 21 is not.
    const struct {
        bool right;
        int dx, dy;
        uint8_t type;
        bool blocked;
    } cases[] = {
        {true, 20, 0, 20, true},   {true, 21, 0, 20, false},  {true, 0, 0, 26, true},
        {true, -1, 0, 20, false},  {false, -20, 0, 20, true}, {false, -21, 0, 20, false},
        {false, 1, 0, 20, false},  {true, 10, 12, 20, true},  {true, 10, 13, 20, false},
        {true, 10, -16, 20, true}, {true, 10, -17, 20, false}, {true, 10, 0, 21, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "facing right " << c.right << " dx " << c.dx << " dy " << c.dy
                                        << " type " << int(c.type));
        // A block in an earlier case may have left a reflected shot in the player's slots.
        clear_shots();
        shield_pose(c.right);
        enemy_shot(8, c.dx, c.dy, c.type);
        // The counter runs on through all cases, so only its growth tells about this one.
        const uint64_t blocks = counter(0, BLOCKS);
        poke(ENEMY, 8);
        poke(EVENTS, SHIELD);
        vtr_frame();
        EXPECT_EQ(counter(0, BLOCKS) - blocks, c.blocked ? 1u : 0u);
        EXPECT_EQ(ram(TYPE + 8), c.blocked ? 0 : c.type);
        // Looked at only after a block, because $00DC is not reset between cases and may still
        // hold $27 from an earlier one.
        if (c.blocked) {
            EXPECT_EQ(ram(0x00DC), 0x27);
        }
    }
    // Reskin mode has no shield.
    ASSERT_TRUE(vtr_shadn_enable(true, 0, 1));
    clear_shots();
    shield_pose(true);
    enemy_shot(8, 10, 0);
    const uint64_t blocks = counter(0, BLOCKS);
    poke(ENEMY, 8);
    poke(EVENTS, SHIELD);
    vtr_frame();
    EXPECT_EQ(counter(0, BLOCKS), blocks);
    EXPECT_EQ(ram(TYPE + 8), 20);
}

TEST_P(Shadon, a_failed_reflection_still_blocks_and_leaves_the_machine_as_it_was) {
    // Boots again in place of the machine from SetUp. Opcode $02 halts a 6502, so the game's shot
    // routine cannot finish inside the scope.
    boot({{0x7CBC0, 0x02}});  // the object-bank routine jams
    clear_shots();
    shield_pose(true);
    enemy_shot(8, 5, 0);
    poke(ENEMY, 8);
    poke(EVENTS, SHIELD);
    vtr_frame();
    // The block stands on its own: the enemy shot is removed and counted although no reflection
    // comes of it.
    EXPECT_EQ(counter(0, BLOCKS), 1u);
    EXPECT_EQ(counter(0, REFLECTIONS), 0u);
    EXPECT_EQ(ram(TYPE + 8), 0);
    // Neither a half-made shot nor its exempt mark may stay behind in slot 1.
    EXPECT_EQ(ram(TYPE + 1), 0);
    EXPECT_EQ(saved()[12], 0);
}

TEST_P(Shadon, a_reflected_shot_is_made_in_a_scope_and_does_not_count) {
    clear_shots();
    shield_pose(true);
    enemy_shot(8, 12, -3);
    poke(ENEMY, 8);
    poke(EVENTS, SHIELD);
    vtr_frame();
    EXPECT_EQ(counter(0, BLOCKS), 1u);
    EXPECT_EQ(counter(0, REFLECTIONS), 1u);
    EXPECT_EQ(ram(TYPE + 1), 9);   // made by the shot routine in the scope
    EXPECT_EQ(ram(0x03FC + 1), 0xFF);
    const std::vector<uint8_t> s = saved();
    EXPECT_EQ(s[12], 1);  // exempt
    EXPECT_EQ(s[15], 1);  // reflected
    // The record keeps where the enemy shot was: x $018C as low byte $8C and high byte 1, then y
    // 100 - 3 = 97, then the facing.
    EXPECT_EQ(s[22], uint8_t(0x180 + 12));
    EXPECT_EQ(s[23], 1);
    EXPECT_EQ(s[24], 97);
    EXPECT_EQ(s[25], 1);
    // Two normal shots besides it.
    poke(0x0094, 0);
    for (int shot = 0; shot < 3; shot++) {
        poke(EVENTS, FIRE);
        vtr_frame();
    }
    // Had the reflected shot counted towards the limit of two, only one normal shot would have
    // passed.
    EXPECT_EQ(ram(FIRED), 2);
    EXPECT_EQ(ram(REFUSED), 1);
}

TEST_P(Shadon, damage_is_taken_from_a_and_never_below_zero) {
    // With traits the damage is subtracted from A and stops at zero: 10 - 3 gives 7, while 3 - 5
    // gives 0 and does not wrap to 254. In reskin mode A stays as it was and no event is counted.
    const struct {
        int mode;
        uint8_t a, damage, result;
    } cases[] = {{1, 10, 3, 7}, {1, 3, 3, 0}, {1, 3, 5, 0}, {0, 10, 3, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " a " << int(c.a) << " damage " << int(c.damage));
        ASSERT_TRUE(vtr_shadn_enable(true, c.mode, 1));
        poke(0x0004, c.damage);
        // Y holds slot 12 when the hook runs, and the type found in that slot is what the record
        // keeps at byte 80.
        poke(TYPE + 12, 0x33);
        cyc_mod_regs regs;
        cyc_mod_get_regs(&regs);
        regs.a = c.a;
        regs.y = 12;
        cyc_mod_set_regs(&regs);
        const uint64_t events = counter(0, DAMAGE_EVENTS);
        // The hook is called directly rather than through a frame, so the registers it reads have
        // to be set by hand first.
        EXPECT_EQ(vtr_shadn_on_damage(0x8F84), 0);
        cyc_mod_get_regs(&regs);
        EXPECT_EQ(regs.a, c.result);
        EXPECT_EQ(counter(0, DAMAGE_EVENTS) - events, c.mode ? 1u : 0u);
        if (c.mode) {
            EXPECT_EQ(saved()[80], 0x33);
            EXPECT_EQ(saved()[81], c.damage);
        }
    }
}

TEST_P(Shadon, the_pose_follows_the_player_state) {
    // The walking step is $0510 halved: 4 gives step 2 and 6 gives step 3. Draw mode 1 is the
    // whole figure, 2 the head only, 0 nothing; the frame number is filled in even when nothing is
    // drawn, as the row with mode 0 shows.
    const struct {
        uint8_t state, b510, firing, form, anim;
        int frame, draw_mode, facing;
    } cases[] = {
        {3, 0, 0, 0, 0, 20, 1, 0},     // climbing
        {4, 2, 0, 0, 0, 16, 1, 1},     // facing from the animation bits
        {5, 0, 0, 0, 0, 24, 1, 0},
        {5, 0, 1, 0, 0, 18, 1, 0},     // firing
        {7, 0, 1, 0, 0, 9, 1, 0},
        {2, 4, 0, 0, 0, 8, 1, 0},      // walking, step 2
        {2, 6, 1, 0, 0, 11, 1, 0},     // walking and firing, step 3
        {1, 2, 0, 0, 0, 32, 1, 0},
        {0, 0, 1, 0, 0, 13, 1, 0},
        {0, 0, 1, 0, 5, 13, 0, 0},     // an animation frame Shadon has no look for
        {0, 0, 1, 1, 5, 13, 2, 0},     // other forms draw the head only
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << int(c.state) << " b " << int(c.b510));
        poke(TYPE, 4);
        poke(0x03E5, 0);
        poke(FLAGS, 0);
        poke(0x0094, c.state);
        poke(0x0510, c.b510);
        poke(0x0098, c.firing);
        poke(0x009B, c.form);
        poke(X_LOW, 0x90);
        poke(0x00F7, 0x10);
        poke(Y_POS, 0x20);
        poke(0x00F9, 0x30);
        vtr_shadn_set_anim(c.anim);
        vtr_shadn_pose pose;
        vtr_shadn_player_pose(&pose);
        EXPECT_EQ(pose.frame, c.frame);
        EXPECT_EQ(pose.draw_mode, c.draw_mode);
        EXPECT_EQ(pose.facing_right, c.facing);
        // Object x less the camera's low byte: $90 - $10.
        EXPECT_EQ(pose.x, 0x80);
        // $20 - $30 is -$10, which as a byte is $F0.
        EXPECT_EQ(pose.y, 0xF0);  // the screen y wraps as a byte
    }
    // Voltan is not drawn, nor a player in another state.
    ASSERT_TRUE(vtr_shadn_enable(false, 1, 1));
    vtr_shadn_pose pose;
    vtr_shadn_player_pose(&pose);
    EXPECT_EQ(pose.draw_mode, 0);
}

// ---- The section ------------------------------------------------------------------------

TEST_P(Shadon, saved_records_validate_and_each_rule_refuses_its_mutation) {
    // Saving in the middle of a swap puts a running counter into the record, so the round trip
    // covers more than an idle state.
    poke(0x0042, 0x20);
    vtr_frame();
    poke(0x0042, 0);
    const std::vector<uint8_t> good = saved();
    EXPECT_EQ(memcmp(good.data(), "VRP2", 4), 0);
    EXPECT_EQ(memcmp(good.data() + 88, "VRP2", 4), 0);
    ASSERT_TRUE(vtr_shadn_state_validate(good.data(), 176));
    ASSERT_TRUE(vtr_shadn_state_load(good.data(), 176));
    EXPECT_EQ(saved(), good);
    uint8_t small[175];
    // One byte too little room is an error, not a shortened save.
    EXPECT_EQ(vtr_shadn_state_save(small, 175), -1);

    // Most values lie just past the valid range, such as 33 for a swap of 32 frames. The zeros for
    // "Shadon on" and "mode" are valid in themselves but disagree with the running settings.
    const struct {
        const char *name;
        int offset;
        uint8_t value;
    } rules[] = {
        {"magic", 3, '1'},      {"Shadon on", 4, 0},   {"mode", 5, 0},         {"character", 6, 2},
        {"swap", 7, 33},        {"exempt", 12, 2},     {"reflected", 16, 2},   {"muzzle", 20, 2},
        {"facing 1", 25, 2},    {"facing 2", 29, 2},   {"facing 3", 33, 2},
    };
    for (int seat = 0; seat < 2; seat++)
        for (const auto &rule : rules) {
            SCOPED_TRACE(testing::Message() << rule.name << " seat " << seat);
            // A new copy each time, so exactly one byte differs and the refusal can only come from
            // that rule.
            std::vector<uint8_t> bad = good;
            bad[88 * seat + rule.offset] = rule.value;
            EXPECT_FALSE(vtr_shadn_state_validate(bad.data(), 176));
            EXPECT_FALSE(vtr_shadn_state_load(bad.data(), 176));
            // A refused load must leave the live records untouched, so validation has to be
            // complete before anything is written.
            EXPECT_EQ(saved(), good);
        }
    EXPECT_FALSE(vtr_shadn_state_load(good.data(), 175));
    EXPECT_FALSE(vtr_shadn_state_load(nullptr, 176));
    // Saved in reskin mode: refused while traits run.
    ASSERT_TRUE(vtr_shadn_enable(true, 0, 1));
    const std::vector<uint8_t> reskin = saved();
    ASSERT_TRUE(vtr_shadn_enable(true, 1, 1));
    EXPECT_FALSE(vtr_shadn_state_validate(reskin.data(), 176));
    // An absent section only while Shadon is off, which empties the records.
    EXPECT_FALSE(vtr_shadn_state_load(nullptr, 0));
    ASSERT_TRUE(vtr_shadn_enable(false, 1, 1));
    ASSERT_TRUE(vtr_shadn_state_load(nullptr, 0));
    // The swap at the top had counted one switch; loading the absent section cleared it.
    EXPECT_EQ(counter(0, SWITCHES), 0u);
}

TEST_P(Shadon, fuzzed_sections_never_load_half) {
    poke(0x0042, 0x20);
    vtr_frame();
    const std::vector<uint8_t> base = saved();
    // The fixed seed makes a failing round repeatable.
    test_rng fuzz{0x5AD0};
    const char *const tokens[] = {"VRP2", "\x01", "\x20"};
    for (int round = 0; round < 400; round++) {
        std::vector<uint8_t> bytes = base;
        test_mutate(bytes, fuzz, tokens, 3, false);
        // Taken anew each round, because a mutation that was accepted earlier is now the live
        // state.
        const std::vector<uint8_t> before = saved();
        // All or nothing: an accepted section reads back byte for byte, a refused one changes
        // nothing.
        if (vtr_shadn_state_load(bytes.data(), int(bytes.size()))) ASSERT_EQ(saved(), bytes);
        else ASSERT_EQ(saved(), before);
    }
}

// Runs every test twice, with the parameter choosing interpreted or translated execution in boot.
INSTANTIATE_TEST_SUITE_P(Forms, Shadon, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "translated" : "interpreted"; });

}  // namespace
