// Co-op seats on the game-shaped test ROM: the personal list and the chunk's
// layout, the two pads, the seats' views of RAM, switching on and off, the
// start of play, and the section "vtr.coop": every validator rule refused
// by one mutation, saved records that validate, and a fuzz loop in which a
// load refuses exactly what validation refuses.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/rng.h"
#include "vtr_machine.h"

namespace {

constexpr int CHUNK = VTR_COOP_CHUNK_BYTES;

struct Coop : VtrTest {
    void SetUp() override {
        VtrTest::SetUp();
        ASSERT_TRUE(vtr_boot(vtr_rom_image(), false));
    }
};

std::vector<uint8_t> save_chunk() {
    std::vector<uint8_t> out(CHUNK);
    EXPECT_EQ(vtr_coop_state_save(out.data(), CHUNK), CHUNK);
    return out;
}

// Co-op on and play started from the standing player of the ROM.
void start_play() {
    vtr_coop_enable(true, 0);
    ASSERT_TRUE(vtr_coop_round_start());
    ASSERT_TRUE(vtr_coop_running());
}

TEST(CoopList, the_personal_list_and_map_keep_their_order) {
    vtr_coop_build_list();
    ASSERT_EQ(vtr_coop_personal_count(), 289);
    const uint16_t *l = vtr_coop_personal_list;
    EXPECT_EQ(l[0], 0x03A0);
    EXPECT_EQ(l[7], 0x03A7);
    EXPECT_EQ(l[8], 0x03B7);
    EXPECT_EQ(l[239], 0x063B + 7);
    EXPECT_EQ(l[240], 0x0094);
    EXPECT_EQ(l[260], 0x00A8);
    EXPECT_EQ(l[261], 0x00AD);
    EXPECT_EQ(l[263], 0x0022);
    EXPECT_EQ(l[264], 0x0688);
    EXPECT_EQ(l[274], 0x0699);
    EXPECT_EQ(l[275], 0x0370);
    const uint16_t tail[] = {0x06A2, 0x06A3, 0x06A4, 0x06AB, 0x069A, 0x069B};
    for (int i = 0; i < 6; i++) EXPECT_EQ(l[283 + i], tail[i]) << i;
    for (int i = 289; i < 320; i++) EXPECT_EQ(l[i], 0) << i;
    for (int i = 0; i < 289; i++) EXPECT_EQ(vtr_coop_personal_map[l[i]], i + 1) << i;
    int personal = 0;
    for (uint16_t a = 0; a < 0x800; a++) personal += vtr_coop_personal_map[a] != 0;
    EXPECT_EQ(personal, 289);
    for (uint16_t shared : {0x00A9, 0x00AA, 0x00AC, 0x03A8, 0x0046, 0x0360})
        EXPECT_EQ(vtr_coop_personal_map[shared], 0) << shared;
    EXPECT_TRUE(vtr_coop_in_targeting_subset(0x03A0 + 23 * 29));
    EXPECT_FALSE(vtr_coop_in_targeting_subset(0x03A1));
    EXPECT_TRUE(vtr_coop_in_targeting_subset(0x069B));
    EXPECT_FALSE(vtr_coop_in_targeting_subset(0x0699));
}

TEST_F(Coop, the_chunk_carries_its_fields_at_their_offsets) {
    vtr_coop_set_wait_both(1);
    start_play();
    uint8_t pads[2] = {0x81, 0x42};
    vtr_coop_on_input(pads);
    const std::vector<uint8_t> c = save_chunk();
    EXPECT_EQ(memcmp(c.data(), "VRCD", 4), 0);
    EXPECT_EQ(c[4], 1);    // on
    EXPECT_EQ(c[5], 0);    // roster
    EXPECT_EQ(c[6], 1);    // ready
    EXPECT_EQ(c[11], 0x81);  // pad_now
    EXPECT_EQ(c[12], 0x42);
    EXPECT_EQ(c[17], 4);    // seat 0's $03A0
    EXPECT_EQ(c[337], 4);   // seat 1's copy
    EXPECT_EQ(c[915], 1);   // wait policy
    // Padding stays zero.
    for (int off : {657, 658, 663, 762, 767, 837, 846, 847, 874, 875, 884, 887})
        EXPECT_EQ(c[(size_t)off], 0) << off;
    std::vector<uint8_t> small(CHUNK - 1);
    EXPECT_EQ(vtr_coop_state_save(small.data(), CHUNK - 1), -1);
}

TEST_F(Coop, before_play_both_pads_merge_with_opposites_cancelled) {
    vtr_coop_enable(true, 0);
    const struct {
        uint8_t p1, p2, merged;
    } cases[] = {
        {0x80, 0x00, 0x80},  // A
        {0x01, 0x02, 0x00},  // right + left cancel
        {0x05, 0x0A, 0x00},  // and down + up
        {0x10, 0x24, 0x34},
        {0x08, 0x08, 0x08},
    };
    for (const auto &c : cases) {
        uint8_t pads[2] = {c.p1, c.p2};
        vtr_coop_on_input(pads);
        EXPECT_EQ(pads[0], c.merged) << int(c.p1) << " " << int(c.p2);
        EXPECT_EQ(pads[1], 0);
    }
}

TEST_F(Coop, during_play_the_owner_steers_without_select) {
    start_play();
    uint8_t pads[2] = {0xA1, 0x40};
    vtr_coop_on_input(pads);
    EXPECT_EQ(pads[0], 0x81);
    EXPECT_EQ(pads[1], 0);
    vtr_coop_switch_seat(1);
    pads[0] = 0x80;
    pads[1] = 0x62;
    vtr_coop_on_input(pads);
    EXPECT_EQ(pads[0], 0x42);
    // The seat's pads reach the game's RAM when they are applied.
    vtr_coop_apply_pads(1);
    EXPECT_EQ(cyc_mod_peek(0x0040), 0x42);
    EXPECT_EQ(cyc_mod_peek(0x0099), 2);
    // Both seats dead: the pads merge again.
    uint8_t *rec = vtr_coop_record_bytes();
    rec[688] = rec[689] = 2;
    pads[0] = 0x01;
    pads[1] = 0x80;
    vtr_coop_on_input(pads);
    EXPECT_EQ(pads[0], 0x81);
}

TEST_F(Coop, each_seat_sees_its_own_copy_of_the_personal_bytes) {
    start_play();
    cyc_mod_poke(0x0699, 3);  // seat 0, live
    vtr_coop_frame_end();
    vtr_coop_switch_seat(1);
    EXPECT_EQ(cyc_mod_peek(0x0699), 0);  // seat 1's copy from the start of play
    cyc_mod_poke(0x0699, 7);
    cyc_mod_poke(0x00A9, 5);  // lives: shared
    EXPECT_EQ(vtr_coop_seat_peek(1, 0x0699), 7);  // the owner reads live RAM
    EXPECT_EQ(vtr_coop_seat_peek(0, 0x0699), 3);  // the other its block
    EXPECT_EQ(vtr_coop_seat_peek(0, 0x00A9), 5);  // shared addresses are live
    EXPECT_EQ(vtr_coop_seat_peek(2, 0x0699), 0);
    EXPECT_EQ(vtr_coop_seat_peek(0, 0x0800), 0);
    uint8_t block[320];
    vtr_coop_fill_seat(0, block);
    EXPECT_EQ(block[274], 3);
    for (int i = 289; i < 320; i++) EXPECT_EQ(block[i], 0);
    const uint8_t palette[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t counter = cyc_mod_peek(0x0046);
    vtr_coop_set_seat_palette(0, palette);  // not the owner: no upload
    EXPECT_EQ(vtr_coop_seat_peek(0, 0x0373), 4);
    EXPECT_EQ(cyc_mod_peek(0x0046), counter);
    vtr_coop_set_seat_palette(1, palette);
    EXPECT_EQ(cyc_mod_peek(0x0373), 4);
    EXPECT_EQ(cyc_mod_peek(0x0046), uint8_t(counter + 1));
    vtr_coop_set_seat_palette(1, palette);  // unchanged: no upload
    EXPECT_EQ(cyc_mod_peek(0x0046), uint8_t(counter + 1));
    EXPECT_EQ(vtr_coop_current_character(), 1);
}

TEST_F(Coop, switching_on_arms_a_standing_player_and_off_during_play_waits) {
    vtr_coop_enable(true, 1);
    uint8_t *rec = vtr_coop_record_bytes();
    EXPECT_EQ(rec[7], 1);  // armed: RAM $03A0 = 4 and $0441 = $38
    EXPECT_EQ(vtr_coop_seat_character(0), 1);
    vtr_coop_enable(false, 1);
    EXPECT_EQ(rec[7], 0);
    cyc_mod_poke(0x0441, 0);
    vtr_coop_enable(true, 0);
    EXPECT_EQ(rec[7], 0);  // not standing: the next arrival arms
    rec[711] = 1;          // stage begun
    vtr_coop_on_arrival();
    EXPECT_EQ(rec[7], 1);
    ASSERT_TRUE(vtr_coop_round_start());
    vtr_coop_enable(false, 0);
    EXPECT_EQ(rec[914], 1);  // deactivate_pending
    EXPECT_FALSE(vtr_coop_active());
    // Its zero-length section is refused while co-op is on only.
    EXPECT_TRUE(vtr_coop_state_validate(nullptr, 0));
    vtr_coop_finish_deactivation();
    EXPECT_EQ(rec[914], 0);
    EXPECT_EQ(rec[6], 0);
    vtr_coop_enable(true, 0);
    EXPECT_FALSE(vtr_coop_state_validate(nullptr, 0));
    EXPECT_FALSE(vtr_coop_state_load(nullptr, 0));
}

// The names of the enabled co-op hooks.
std::vector<std::string> coop_hooks_on() {
    std::vector<std::string> on;
    for (int i = 0; i < cyc_hooks_plugin_count(); i++) {
        const char *name = nullptr;
        uint32_t enabled = 0;
        cyc_hooks_plugin_get(i, &name, nullptr, &enabled, nullptr);
        if (enabled && !strncmp(name, "vtr.coop.", 9)) on.push_back(name + 9);
    }
    return on;
}

TEST_F(Coop, switching_sets_the_hooks_and_a_deactivation_keeps_those_it_needs) {
    EXPECT_TRUE(coop_hooks_on().empty());
    vtr_coop_enable(true, 0);
    EXPECT_EQ(coop_hooks_on().size(), 39u);  // with the charge effect's
    vtr_coop_enable(false, 0);  // before play: everything off at once
    EXPECT_TRUE(coop_hooks_on().empty());
    start_play();
    vtr_coop_enable(false, 0);  // during play: until the next clean point
    std::vector<std::string> kept = coop_hooks_on();
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"actor-end", "begin", "death-music", "dying", "global-scene", "pit",
                                              "retry", "suspended-body"}));
    // A state loaded in between keeps them by the same rules.
    const std::vector<uint8_t> c = save_chunk();
    ASSERT_TRUE(vtr_coop_state_load(c.data(), CHUNK));
    EXPECT_EQ(coop_hooks_on().size(), kept.size());
    vtr_coop_finish_deactivation();
    EXPECT_TRUE(coop_hooks_on().empty());
}

// One mutation per rule of the validator, each on a valid record.
TEST_F(Coop, every_rule_of_the_validator_refuses_its_mutation) {
    start_play();
    const std::vector<uint8_t> valid = save_chunk();
    ASSERT_TRUE(vtr_coop_state_validate(valid.data(), CHUNK));
    const struct {
        const char *rule;
        std::vector<std::pair<int, uint8_t>> bytes;
    } cases[] = {
        {"magic", {{0, 'X'}}},
        {"on", {{4, 0}}},
        {"roster", {{5, 1}}},
        {"ready", {{6, 2}}},
        {"armed", {{7, 2}}},
        {"owner", {{8, 2}}},
        {"anchor", {{9, 2}}},
        {"round", {{10, 2}}},
        {"dead", {{689, 3}}},
        {"retry", {{690, 3}}},
        {"stage_begun", {{711, 2}}},
        {"scene", {{712, 4}}},
        {"leader", {{715, 2}}},
        {"inventory_pending", {{811, 2}}},
        {"source_pending", {{832, 3}}},
        {"source_pending needs round 0", {{832, 1}, {10, 1}, {8, 1}}},
        {"owner = anchor xor round", {{8, 1}}},
        {"ride_pending", {{871, 2}}},
        {"ride_seat", {{872, 2}}},
        {"ride_base_x", {{879, 1}}},
        {"ride_base_y", {{883, 0x80}}},
        {"ride needs its object", {{871, 1}, {873, 7}}},
        {"ride needs its seat as owner", {{871, 1}, {873, 8}, {872, 1}}},
        {"wait_policy", {{915, 1}}},
        {"waiting", {{916, 3}}},
        {"waiting at no exit", {{916, 1}, {918, 0x41}, {919, 0xD5}}},
        {"waiting and withdrawn", {{916, 1}, {918, 0x41}, {919, 0xD4}, {904, 1}}},
        {"target_active", {{864, 2}}},
        {"target_saved_owner", {{865, 2}}},
        {"target needs another owner", {{864, 1}, {866, 8}}},
        {"target object", {{864, 1}, {866, 22}, {8, 1}}},
        {"withdrawn", {{904, 4}}},
        {"teleport_in", {{907, 4}}},
        {"teleport_in needs a withdrawn seat", {{907, 1}, {905, 3}}},
        {"checkpoint", {{912, 128}}},
        {"revive_pending", {{913, 4}}},
        {"deactivate_pending", {{914, 2}}},
        {"teleport", {{906, 33}}},
        {"select_hold", {{908, 91}}},
        {"select_released", {{911, 2}}},
        {"hit_by", {{716 + 5, 3}}},
        {"riders", {{739 + 8, 4}}},
        {"riders outside 8..21", {{739 + 22, 1}}},
        {"capture count", {{968 + 3, 0x03}}},
        {"capture seat", {{968 + 1, 2}}},
        {"capture pose frame", {{968 + 10, 33}}},
        {"capture draw mode 2 without a form", {{38884 + 14, 2}}},
        {"capture entry slot", {{968 + 2, 1}, {968 + 28 + 4, 8}}},
        {"capture entry palette", {{38884 + 2, 1}, {38884 + 28 + 9, 64}}},
        {"capture entry pixel", {{968 + 2, 1}, {968 + 28 + 10 + 63, 4}}},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> bad = valid;
        for (const auto &[offset, value] : c.bytes) bad[(size_t)offset] = value;
        EXPECT_FALSE(vtr_coop_state_validate(bad.data(), CHUNK)) << c.rule;
        EXPECT_FALSE(vtr_coop_state_load(bad.data(), CHUNK)) << c.rule;
        EXPECT_TRUE(save_chunk() == valid) << c.rule;
    }
    EXPECT_FALSE(vtr_coop_state_validate(valid.data(), CHUNK - 1));
    EXPECT_FALSE(vtr_coop_state_validate(nullptr, CHUNK));
    // The valid companions of some rules.
    std::vector<uint8_t> ok = valid;
    ok[916] = 1;
    ok[918] = 0x41;
    ok[919] = 0xD4;  // waiting at room-door
    ok[904] = 2;     // the other seat withdrawn
    EXPECT_TRUE(vtr_coop_state_validate(ok.data(), CHUNK));
    ok = valid;
    ok[864] = 1;
    ok[866] = 21;
    ok[8] = 1;  // a target: the other seat's subset is live
    EXPECT_TRUE(vtr_coop_state_validate(ok.data(), CHUNK));
}

// Random seat states through the primitives: each saved record validates
// and loads back to the same bytes.
TEST_F(Coop, saved_records_of_random_seat_states_validate) {
    test_rng rng{0xC0093049};
    start_play();
    for (int i = 0; i < 300; i++) {
        switch (rng.below(6)) {
        case 0: vtr_coop_switch_seat((int)rng.below(2)); break;
        case 1: {
            uint8_t pads[2] = {rng.byte(), rng.byte()};
            vtr_coop_on_input(pads);
            break;
        }
        case 2: cyc_mod_poke(vtr_coop_personal_list[rng.below(289)], rng.byte()); break;
        case 3: vtr_coop_frame_end(); break;
        case 4: vtr_coop_apply_pads((int)rng.below(2)); break;
        case 5: {
            uint8_t palette[8];
            for (uint8_t &b : palette) b = rng.byte() & 0x3F;
            vtr_coop_set_seat_palette((int)rng.below(2), palette);
            break;
        }
        }
        const std::vector<uint8_t> c = save_chunk();
        ASSERT_TRUE(vtr_coop_state_validate(c.data(), CHUNK)) << i;
        ASSERT_TRUE(vtr_coop_state_load(c.data(), CHUNK)) << i;
        ASSERT_TRUE(save_chunk() == c) << i;
    }
}

// Mutated chunks: a load takes exactly what validation takes, and a refused
// one changes nothing.
TEST_F(Coop, fuzzed_chunks_load_exactly_what_validates) {
    test_rng rng{0xF0220049};
    start_play();
    const std::vector<uint8_t> valid = save_chunk();
    for (int i = 0; i < 3000; i++) {
        std::vector<uint8_t> m = valid;
        const int edits = 1 + (int)rng.below(4);
        for (int e = 0; e < edits; e++) {
            // Mostly the fields before the captures, sometimes inside them.
            const uint32_t at = rng.below(4) ? rng.below(968) : rng.below(CHUNK);
            m[at] = rng.below(2) ? rng.byte() : uint8_t(m[at] ^ (1u << rng.below(8)));
        }
        const std::vector<uint8_t> before = save_chunk();
        const bool valid_now = vtr_coop_state_validate(m.data(), CHUNK);
        ASSERT_EQ(vtr_coop_state_load(m.data(), CHUNK), valid_now) << i;
        if (!valid_now) {
            ASSERT_TRUE(save_chunk() == before) << i;
        }
        ASSERT_TRUE(vtr_coop_state_load(valid.data(), CHUNK));
    }
}

}  // namespace
