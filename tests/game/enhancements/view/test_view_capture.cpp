// The capture records: part tags from OAM offsets, the latch, and the section
// "vtr.view": every saved record validates and loads back, every rule of the
// validator refuses its one mutation, and a refused load changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "game/enhancements/view/vtr_capture.h"
#include "support/rng.h"

namespace {

// The switches and both capture records are globals, so each test starts from cleared ones, and
// the switches are turned off again afterwards.
class ViewCapture : public testing::Test {
protected:
    void SetUp() override {
        vtr_view_switches = {};
        vtr_view_capture_clear();
    }
    void TearDown() override { vtr_view_switches = {}; }
};

// A record with every field at a random value its rules allow.
void random_record(std::mt19937 &rng, vtr_view_capture &r) {
    auto below = [&](int n) { return uint8_t(rng() % unsigned(n)); };
    // About a quarter of the slots get 0xFF, the value for no actor. The rest are 0..22, as the
    // validator refuses 23.
    auto slot = [&]() { return rng() % 4 == 0 ? uint8_t(0xFF) : below(23); };
    // Clears the magic too. Saved records still start with it, so the save has to write it itself.
    // Any padding bytes also get a fixed value, which matters where sections are compared byte by
    // byte.
    memset(&r, 0, sizeof r);
    r.pose_valid = below(2);
    r.actor = slot();
    for (uint8_t &tag : r.part_tag) tag = slot();
    vtr_shadn_pose &p = r.pose;
    p.x = int16_t(rng() % 256);
    // Gives -120..279, so poses above and below the 240-line picture are covered too.
    p.y = int16_t(int(rng() % 400) - 120);
    p.frame = below(33);
    p.facing_right = below(2);
    p.vflip = below(2);
    p.behind = below(2);
    p.form = below(3);
    // Draw mode 2 is legal only with a nonzero form, so form must be chosen first.
    p.draw_mode = p.form ? below(3) : below(2);
    p.weapon = below(256);
    p.charge = below(256);
    p.not_shadon = below(2);
    for (uint8_t &b : p.palette) b = below(64);
    r.terrain_captured = below(2);
    r.terrain_skipped = below(2);
    r.camera_x = uint16_t(rng());
    r.view_camera_x[0] = int32_t(rng());
    r.view_camera_x[1] = int32_t(rng());
    // The three tables are walked as flat byte arrays with one index, which relies on their having
    // the same size.
    uint8_t *tiles = &r.tile[0][0][0], *palettes = &r.tile_palette[0][0][0], *valid = &r.tile_valid[0][0][0];
    for (size_t i = 0; i < sizeof r.tile; i++) {
        tiles[i] = below(256);
        palettes[i] = below(4);
        valid[i] = below(2);
    }
}

std::vector<uint8_t> save_now() {
    // The buffer is larger than needed, so the returned count must be the section's own size and
    // not the buffer's. The spare bytes are cut off before sections are compared.
    std::vector<uint8_t> out(VTR_VIEW_SECTION_BYTES + 16, 0xEE);
    EXPECT_EQ(vtr_view_section_save(out.data(), int(out.size())), VTR_VIEW_SECTION_BYTES);
    out.resize(VTR_VIEW_SECTION_BYTES);
    return out;
}

}  // namespace

TEST_F(ViewCapture, part_hooks_tag_the_sprite_at_their_oam_offset) {
    // The result is x / 4 - 1, wrapped to 0..63: x 8 gives 1, x 0 wraps to 63, and 7 gives 0
    // because the low two bits drop out. The offset thus points just past the sprite's four bytes.
    struct {
        uint8_t x;
        int sprite;
    } cases[] = {{4, 0}, {8, 1}, {252, 62}, {0, 63}, {1, 63}, {3, 63}, {7, 0}, {255, 62}};
    for (const auto &c : cases) EXPECT_EQ(vtr_view_part_sprite(c.x), c.sprite) << int(c.x);

    vtr_view_capture_begin();
    vtr_view_working.actor = 5;
    // The tag is the actor set at the moment of the call, so actor has to be written first. Offset
    // 0 tags sprite 63 with 5, then offset 4 tags sprite 0 with actor 0, a real slot distinct from
    // the empty 0xFF.
    vtr_view_tag_part(0);
    vtr_view_working.actor = 0;
    vtr_view_tag_part(4);
    EXPECT_EQ(vtr_view_working.part_tag[63], 5);
    EXPECT_EQ(vtr_view_working.part_tag[0], 0);
    EXPECT_EQ(vtr_view_working.part_tag[1], 0xFF);
    // Composition sees the frame only once it is latched.
    EXPECT_EQ(vtr_view_latched.part_tag[63], 0xFF);
    vtr_view_capture_latch();
    EXPECT_EQ(vtr_view_latched.part_tag[63], 5);
    // Starting the next frame resets the working record alone. The latched one must keep the
    // finished frame until the next latch.
    vtr_view_capture_begin();
    EXPECT_EQ(vtr_view_working.part_tag[63], 0xFF);
    EXPECT_EQ(vtr_view_working.actor, 0xFF);
    EXPECT_EQ(vtr_view_latched.part_tag[63], 5);
}

TEST_F(ViewCapture, saved_records_validate_and_load_back) {
    std::mt19937 rng(5);
    vtr_view_switches.noflicker = true;
    for (int round = 0; round < 50; round++) {
        random_record(rng, vtr_view_working);
        random_record(rng, vtr_view_latched);
        const std::vector<uint8_t> saved = save_now();
        EXPECT_EQ(memcmp(saved.data(), "VRV3", 4), 0);
        // The section is two records back to back, working then latched, each with its own magic.
        EXPECT_EQ(memcmp(saved.data() + sizeof(vtr_view_capture), "VRV3", 4), 0);
        ASSERT_TRUE(vtr_view_section_validate(saved.data(), int(saved.size()))) << "round " << round;
        // Wipes both records, so the equality below can only come from the load.
        vtr_view_capture_clear();
        ASSERT_TRUE(vtr_view_section_load(saved.data(), int(saved.size())));
        EXPECT_EQ(save_now(), saved);
    }
    // A buffer one byte too small must be refused with -1.
    uint8_t small[VTR_VIEW_SECTION_BYTES - 1];
    EXPECT_EQ(vtr_view_section_save(small, int(sizeof small)), -1);
}

TEST_F(ViewCapture, each_rule_refuses_its_mutation_and_changes_nothing) {
    std::mt19937 rng(11);
    vtr_view_switches.wide = true;
    random_record(rng, vtr_view_working);
    random_record(rng, vtr_view_latched);
    // Form 1 permits draw modes 0 to 2, so whichever mode the random record holds stays legal.
    vtr_view_working.pose.form = 1;
    vtr_view_latched.pose.form = 1;
    const std::vector<uint8_t> good = save_now();
    using mutation = std::function<void(vtr_view_capture &)>;
    // Most entries use the first value past a field's range, such as 23 for a slot, 33 for a frame
    // or 4 for a tile palette. Part tag 0xFE checks that 0xFF is the sole exception to the slot
    // range. In the head-only entry each value is legal alone and just the pair is refused.
    struct {
        const char *name;
        mutation change;
    } rules[] = {
        {"magic", [](vtr_view_capture &r) { r.magic[3] = '2'; }},
        {"pose valid", [](vtr_view_capture &r) { r.pose_valid = 2; }},
        {"terrain captured", [](vtr_view_capture &r) { r.terrain_captured = 2; }},
        {"terrain skipped", [](vtr_view_capture &r) { r.terrain_skipped = 2; }},
        {"actor", [](vtr_view_capture &r) { r.actor = 23; }},
        {"part tag", [](vtr_view_capture &r) { r.part_tag[63] = 0xFE; }},
        {"pose frame", [](vtr_view_capture &r) { r.pose.frame = 33; }},
        {"draw mode", [](vtr_view_capture &r) { r.pose.draw_mode = 3; }},
        {"facing", [](vtr_view_capture &r) { r.pose.facing_right = 2; }},
        {"flip", [](vtr_view_capture &r) { r.pose.vflip = 2; }},
        {"behind", [](vtr_view_capture &r) { r.pose.behind = 2; }},
        {"form", [](vtr_view_capture &r) { r.pose.form = 3; }},
        {"not Shadon", [](vtr_view_capture &r) { r.pose.not_shadon = 2; }},
        {"head only in form 0", [](vtr_view_capture &r) { r.pose.draw_mode = 2, r.pose.form = 0; }},
        {"terrain palette", [](vtr_view_capture &r) { r.tile_palette[1][29][32] = 4; }},
        {"terrain valid", [](vtr_view_capture &r) { r.tile_valid[0][0][0] = 2; }},
    };
    // Each rule is broken once in the working record and once in the latched one, so a validator
    // that checks just one of them fails.
    for (int which = 0; which < 2; which++)
        for (const auto &rule : rules) {
            SCOPED_TRACE(testing::Message() << rule.name << (which ? " (latched)" : " (working)"));
            std::vector<uint8_t> bad = good;
            vtr_view_capture r;
            // The record is copied out and back because the byte vector holds raw bytes, not a
            // vtr_view_capture object.
            memcpy(&r, bad.data() + which * sizeof r, sizeof r);
            rule.change(r);
            memcpy(bad.data() + which * sizeof r, &r, sizeof r);
            EXPECT_FALSE(vtr_view_section_validate(bad.data(), int(bad.size())));
            EXPECT_FALSE(vtr_view_section_load(bad.data(), int(bad.size())));
            // The live records still equal the good section, so any partial copy made before the
            // refusal would show here.
            EXPECT_EQ(save_now(), good);
        }
    EXPECT_FALSE(vtr_view_section_load(good.data(), int(good.size()) - 1));
    EXPECT_FALSE(vtr_view_section_load(nullptr, int(good.size())));
    EXPECT_EQ(save_now(), good);
}

TEST_F(ViewCapture, zero_length_loads_only_while_every_switch_is_off) {
    // Pointers to members let the loop turn on one switch at a time, showing that each alone is
    // enough to refuse an empty section.
    bool vtr_view_switch_state::*switches[] = {&vtr_view_switch_state::reskin, &vtr_view_switch_state::coop,
                                               &vtr_view_switch_state::noflicker, &vtr_view_switch_state::wide};
    for (auto which : switches) {
        vtr_view_switches = {};
        vtr_view_switches.*which = true;
        EXPECT_FALSE(vtr_view_section_load(nullptr, 0));
    }
    vtr_view_switches = {};
    std::mt19937 rng(3);
    // Fills the latched record with random data first, so the values checked below show that an
    // empty load resets it.
    random_record(rng, vtr_view_latched);
    ASSERT_TRUE(vtr_view_section_load(nullptr, 0));
    EXPECT_EQ(vtr_view_latched.actor, 0xFF);
    EXPECT_EQ(vtr_view_latched.part_tag[10], 0xFF);
    EXPECT_EQ(vtr_view_latched.terrain_captured, 0);
    EXPECT_EQ(vtr_view_latched.pose.frame, 0);
}

TEST_F(ViewCapture, fuzzed_sections_never_load_half) {
    std::mt19937 rng(2026);
    // With a switch on, an empty section is refused. If all were off, a mutation down to zero
    // bytes would load and then differ from the full-size section saved afterwards.
    vtr_view_switches.reskin = true;
    random_record(rng, vtr_view_working);
    random_record(rng, vtr_view_latched);
    const std::vector<uint8_t> base = save_now();
    // Fixed seeds make a failing round repeatable.
    test_rng fuzz{0x5EED2026};
    const char *const tokens[] = {"VRV3", "\xff", "\x16"};
    for (int round = 0; round < 400; round++) {
        std::vector<uint8_t> bytes = base;
        test_mutate(bytes, fuzz, tokens, 3, false);
        // Must be taken in each round, because an accepted mutation from an earlier round stays
        // loaded and the live records may no longer match base.
        const std::vector<uint8_t> before = save_now();
        if (vtr_view_section_load(bytes.data(), int(bytes.size()))) {
            // Accepted: what was loaded is saved again unchanged (magics included).
            ASSERT_EQ(save_now(), bytes);
        } else {
            ASSERT_EQ(save_now(), before);
        }
    }
}
