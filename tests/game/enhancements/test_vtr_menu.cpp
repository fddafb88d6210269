// The co-op pause menu on the game-shaped test ROM, whose menu routines pick
// forms and weapons with Right, use an energy tank with A and mark $06A2 on
// Start: the other seat's menu steps once a frame with only its newly
// pressed buttons, a tank lowers the live $06A1, closing the opener's menu
// sends Start and applies the choice to the seat, every hook's enabled state
// comes back after a step; the section: one mutation per validator rule
// refused and a seeded fuzz loop.
#include <cstring>
#include <string>
#include <vector>

#include "game/enhancements/vtr_coop_record.h"
#include "support/rng.h"
#include "vtr_machine.h"

namespace {

constexpr int MENU = 123752;
constexpr uint8_t RIGHT = 0x01, A = 0x80;

// Record offsets.
constexpr int ACTIVE = 4, OPENER = 5, OTHER_DONE = 6, VALUES_VALID = 7, COULD_ACT = 9, PAD_PRESSED = 13,
              PENDING_SOUND = 19, OPENS = 32, CHANGES = 48, TANK_USES = 64, FAILED = 80, MENU_BYTES = 792,
              PICTURE = 804, PALETTE = 123684;

vtr_coop_record &rec = vtr_coop_rec;

std::vector<uint8_t> saved() {
    std::vector<uint8_t> out(MENU);
    EXPECT_EQ(vtr_menu_save(out.data(), MENU), MENU);
    return out;
}

uint64_t u64(const std::vector<uint8_t> &m, int at) {
    uint64_t v = 0;
    memcpy(&v, m.data() + at, 8);
    return v;
}

void seat_set(int s, uint16_t a, uint8_t v) {
    rec.personal[s][vtr_coop_personal_index(a)] = v;
    if (s == vtr_coop_current_seat()) cyc_mod_poke(a, v);
}

std::vector<uint32_t> hook_states() {
    std::vector<uint32_t> out;
    for (int i = 0; i < cyc_hooks_plugin_count(); i++) {
        uint32_t on = 0;
        cyc_hooks_plugin_get(i, nullptr, nullptr, &on, nullptr);
        out.push_back(on);
    }
    return out;
}

// Co-op play in the split view; seat 0 opens the game's menu, which holds
// the game ($03B7 bit 1) until it ends.
struct CoopMenu : VtrTest {
    void SetUp() override {
        VtrTest::SetUp();
        ASSERT_TRUE(vtr_coop_scenario());
        vtr_coop_set_view(1);
    }
    void TearDown() override {
        vtr_menu_reset();
        VtrTest::TearDown();
    }
    static void open() {
        cyc_mod_poke(0x03B7, uint8_t(cyc_mod_peek(0x03B7) | 0x02));
        EXPECT_EQ(vtr_menu_on_hook(0x9366), 0);
    }
};

TEST_F(CoopMenu, opening_records_both_seats) {
    seat_set(1, 0x03E5, 30);  // above 27: kept as 0
    seat_set(1, 0x0699, 4);
    open();
    const std::vector<uint8_t> m = saved();
    EXPECT_EQ(m[ACTIVE], 1);
    EXPECT_EQ(m[OPENER], 0);
    EXPECT_EQ(m[OTHER_DONE], 0);
    EXPECT_EQ(u64(m, OPENS), 1u);
    EXPECT_EQ(m[COULD_ACT], 1);
    EXPECT_EQ(m[COULD_ACT + 1], 0);  // hp 30: not in play
    EXPECT_EQ(m[MENU_BYTES + 6 + 4], 4);
    EXPECT_EQ(m[MENU_BYTES + 6 + 5], 0);
    EXPECT_EQ(m[PENDING_SOUND], 0xFF);
    EXPECT_EQ(m[PENDING_SOUND + 1], 0xFF);
}

// Right held over three frames reaches seat 1's menu once; every hook's
// enabled state is back after each step.
TEST_F(CoopMenu, a_held_button_reaches_the_other_seat_once) {
    open();
    const std::vector<uint32_t> hooks = hook_states();
    for (int f = 0; f < 3; f++) {
        vtr_frame(0, 0, 0, RIGHT);
        EXPECT_EQ(hook_states(), hooks) << f;
    }
    const std::vector<uint8_t> m = saved();
    EXPECT_EQ(u64(m, FAILED), 0u);
    EXPECT_EQ(m[VALUES_VALID + 1], 1);
    EXPECT_EQ(m[MENU_BYTES + 6 + 3], 1);  // the next form, once
    EXPECT_EQ(u64(m, CHANGES + 8), 1u);
    EXPECT_EQ(m[PAD_PRESSED + 1], 0);
    // A new press is a new step.
    vtr_frame(0, 0, 0, 0);
    vtr_frame(0, 0, 0, RIGHT);
    EXPECT_EQ(saved()[MENU_BYTES + 6 + 3], 2);
    EXPECT_TRUE(vtr_menu_validate(saved().data(), MENU));
}

// On the tank page, A in seat 1's menu lowers the shared $06A1 in the live
// game, refills the seat's hp and plays the tank's sound afterwards.
TEST_F(CoopMenu, a_tank_in_the_other_seats_menu_lowers_the_live_count) {
    seat_set(1, 0x06A4, 2);
    seat_set(1, 0x03E5, 9);
    cyc_mod_poke(0x06A1, 3);
    open();
    vtr_frame(0, 0, 0, A);
    EXPECT_EQ(cyc_mod_peek(0x06A1), 2);
    std::vector<uint8_t> m = saved();
    EXPECT_EQ(u64(m, TANK_USES + 8), 1u);
    EXPECT_EQ(m[MENU_BYTES + 6 + 5], 27);
    EXPECT_EQ(m[PENDING_SOUND + 1], 0x2A);
    cyc_mod_poke(0x00DC, 0xFF);
    vtr_frame(0, 0, 0, 0);
    EXPECT_EQ(cyc_mod_peek(0x00DC), 0x2A);
    EXPECT_EQ(saved()[PENDING_SOUND + 1], 0xFF);
}

// Closing the opener's menu closes the other seat's with Start and applies
// what it chose; when the game's menu has ended the record goes idle.
TEST_F(CoopMenu, closing_sends_start_and_applies_the_choice) {
    open();
    vtr_frame(0, 0, 0, RIGHT);
    ASSERT_EQ(saved()[MENU_BYTES + 6 + 3], 1);
    EXPECT_EQ(vtr_menu_on_hook(0x958E), 0);
    std::vector<uint8_t> m = saved();
    EXPECT_EQ(m[OTHER_DONE], 1);
    EXPECT_EQ(m[MENU_BYTES + 6 + 1], 1);  // Start reached the page
    EXPECT_EQ(vtr_coop_seat_peek(1, 0x009B), 1);
    EXPECT_EQ(vtr_coop_seat_peek(0, 0x009B), 0);
    cyc_mod_poke(0x03B7, uint8_t(cyc_mod_peek(0x03B7) & ~0x02));
    vtr_frame();
    EXPECT_EQ(saved()[ACTIVE], 0);
}

// In the shared view the other seat has no menu of its own.
TEST_F(CoopMenu, the_shared_view_steps_no_other_menu) {
    vtr_coop_set_view(0);
    open();
    vtr_frame(0, 0, 0, RIGHT);
    const std::vector<uint8_t> m = saved();
    EXPECT_EQ(m[VALUES_VALID + 1], 0);
    EXPECT_EQ(m[MENU_BYTES + 6 + 3], 0);
    EXPECT_EQ(m[VALUES_VALID], 1);
}

// ---- The section ---------------------------------------------------------------------------------

std::vector<uint8_t> a_valid_record() {
    std::vector<uint8_t> m = saved();
    EXPECT_TRUE(vtr_menu_validate(m.data(), MENU));
    return m;
}

TEST_F(CoopMenu, every_rule_of_the_validator_refuses_its_mutation) {
    open();
    vtr_frame(0, 0, 0, RIGHT);
    const std::vector<uint8_t> valid = a_valid_record();
    const struct {
        const char *rule;
        int offset;
        uint8_t value;
    } cases[] = {
        {"magic", 0, 'X'},          {"active", ACTIVE, 2},
        {"opener", OPENER, 2},      {"other_done", OTHER_DONE, 2},
        {"auto_heal", 15, 2},       {"auto_heal_timer", 16, 5},
        {"values_valid", 7, 2},     {"values_valid 1", 8, 2},
        {"could_act", 9, 2},        {"could_act 1", 10, 2},
        {"page", MENU_BYTES, 3},    {"$06A2", MENU_BYTES + 1, 2},
        {"$06A3", MENU_BYTES + 2, 5}, {"form", MENU_BYTES + 3, 3},
        {"weapon", MENU_BYTES + 4, 10}, {"seat 1 page", MENU_BYTES + 6, 3},
        {"seat 1 weapon", MENU_BYTES + 10, 10}, {"forms_page", 88, 2},
        {"forms_page 1", 89, 2},    {"picture_form", 90, 3},
        {"picture_form 1", 91, 3},  {"palette", PALETTE, 64},
        {"palette 1", PALETTE + 63, 0xFF}, {"picture", PICTURE, 32},
        {"picture 1, last", PICTURE + 2 * 61440 - 1, 32},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> m = valid;
        m[(size_t)c.offset] = c.value;
        EXPECT_FALSE(vtr_menu_validate(m.data(), MENU)) << c.rule;
        EXPECT_FALSE(vtr_menu_load(m.data(), MENU)) << c.rule;
    }
    EXPECT_FALSE(vtr_menu_validate(valid.data(), MENU - 1));
    EXPECT_FALSE(vtr_menu_validate(nullptr, 0));  // co-op is on
    EXPECT_EQ(vtr_menu_save(std::vector<uint8_t>(MENU - 1).data(), MENU - 1), -1);
    vtr_coop_enable(false, 0);
    EXPECT_TRUE(vtr_menu_load(nullptr, 0));
    EXPECT_EQ(saved()[ACTIVE], 0);
}

TEST_F(CoopMenu, fuzzed_records_load_exactly_what_validates) {
    open();
    vtr_frame(0, 0, 0, RIGHT);
    const std::vector<uint8_t> valid = a_valid_record();
    test_rng rng{0x3E7C0A11};
    for (int i = 0; i < 400; i++) {
        std::vector<uint8_t> m = valid;
        for (int e = 1 + (int)rng.below(3); e > 0; e--) {
            // Mostly the fields before the pictures, sometimes anywhere.
            const uint32_t at = rng.below(3) ? rng.below(PICTURE) : rng.below(MENU);
            m[at] = rng.below(2) ? uint8_t(rng.below(70)) : uint8_t(m[at] ^ (1u << rng.below(8)));
        }
        const std::vector<uint8_t> before = saved();
        const bool ok = vtr_menu_validate(m.data(), MENU);
        ASSERT_EQ(vtr_menu_load(m.data(), MENU), ok) << i;
        if (!ok) {
            ASSERT_TRUE(saved() == before) << i;
        }
        ASSERT_TRUE(vtr_menu_load(valid.data(), MENU));
    }
}

}  // namespace
