// Weapon cycling on the game-shaped test ROM, interpreted and translated: the
// stepping walk over acquired slots, one change per press, the refusals, the
// tables decoded from the ROM copy into RAM and CHR, broken table entries
// that change nothing, and the section "vtr.controls".
#include <cstring>

#include "support/rng.h"
#include "vtr_machine.h"

namespace {

constexpr uint32_t L = 1, R = 2;

struct Weapons : VtrTest, ::testing::WithParamInterface<bool> {
    void SetUp() override {
        VtrTest::SetUp();
        ASSERT_TRUE(vtr_boot(vtr_rom_image(), GetParam()));
        vtr_weapon_cycle_set(true);
    }
};

uint8_t weapon() { return cyc_mod_peek(0x0699); }

// Slots acquired as given (bit k: slot k), the weapon selected.
void hold_slots(unsigned acquired, uint8_t current) {
    for (int k = 1; k <= 9; k++) cyc_mod_poke(uint16_t(0x0688 + k), (acquired >> k & 1) ? 0 : 0x80);
    cyc_mod_poke(0x0699, current);
}

TEST_P(Weapons, presses_step_over_slots_not_acquired_and_wrap) {
    const struct {
        unsigned acquired;
        uint8_t from;
        uint32_t press;
        uint8_t to;
        uint64_t changes;
    } cases[] = {
        {0x3FE, 9, R, 0, 1},  // wraps up to the default weapon
        {0x3FE, 0, L, 9, 1},  // and down to slot 9
        {0x3FE, 4, R, 5, 1},
        {0x212, 1, R, 4, 1},  // over slots 2 and 3
        {0x212, 4, R, 9, 1},
        {0x212, 4, L, 1, 1},
        {0x212, 1, L, 0, 1},
        {0x000, 0, L, 0, 0},  // the default weapon alone: nothing, not counted
        {0x000, 0, R, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << int(c.from) << " press " << c.press);
        vtr_controls_reset_block();
        hold_slots(c.acquired, c.from);
        vtr_frame(c.press);
        EXPECT_EQ(weapon(), c.to);
        EXPECT_EQ(vtr_controls[0].changes, c.changes);
        vtr_frame();
    }
}

TEST_P(Weapons, a_held_button_changes_once_and_both_together_none) {
    hold_slots(0x3FE, 1);
    for (int i = 0; i < 5; i++) vtr_frame(R);
    EXPECT_EQ(weapon(), 2);
    vtr_frame();
    vtr_frame(R);
    EXPECT_EQ(weapon(), 3);
    vtr_frame(L | R);
    vtr_frame(L | R);
    EXPECT_EQ(weapon(), 3);
    // From both down, releasing one is no new press of the other.
    vtr_frame(L);
    EXPECT_EQ(weapon(), 3);
    EXPECT_EQ(vtr_controls[0].changes, 2u);
    // The second pad's word steers nothing while co-op is off.
    vtr_frame(0, R);
    vtr_frame(0, 0);
    EXPECT_EQ(weapon(), 3);
}

TEST_P(Weapons, a_press_while_hurt_is_dropped_not_kept) {
    hold_slots(0x3FE, 1);
    cyc_mod_poke(0x0050, 1);  // the player is hurt in this frame, before the inventory routine
    vtr_frame(R);
    EXPECT_EQ(vtr_controls[0].hurt, 1);
    EXPECT_EQ(weapon(), 1);
    vtr_frame(R | 0);  // held, still hurt
    vtr_frame(0);
    vtr_frame(R);  // pressed while hurt: refused at input
    EXPECT_EQ(vtr_controls[0].pressed, 0);
    cyc_mod_poke(0x0050, 2);  // back on its feet
    vtr_frame();
    vtr_frame();
    EXPECT_EQ(vtr_controls[0].hurt, 0);
    EXPECT_EQ(weapon(), 1);
    EXPECT_EQ(vtr_controls[0].changes, 0u);
    vtr_frame(R);
    EXPECT_EQ(weapon(), 2);
    cyc_mod_poke(0x0050, 1);
    vtr_frame();
    cyc_mod_poke(0x0050, 4);  // arrival ends the hurt mark as well
    vtr_frame();
    EXPECT_EQ(vtr_controls[0].hurt, 0);
}

TEST_P(Weapons, a_change_loads_the_weapons_tiles_and_colours_from_the_rom) {
    const std::vector<uint8_t> image = vtr_rom_image();
    hold_slots(0x3FE, 2);
    const uint8_t counter = cyc_mod_peek(0x0046);
    cyc_mod_poke(0x03A3, 7);  // a shot in flight is cleared
    vtr_frame(R);
    ASSERT_EQ(weapon(), 3);
    // Tiles of weapon 3 at $1400 and the base tiles of form 0 at $1000, as
    // page 110 holds them.
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(cyc_mod_chr_read(uint16_t(0x1400 + i)), image[16 + 0x6E800 + 32 * 3 + i]) << i;
    for (int i = 0; i < 64; i++) EXPECT_EQ(cyc_mod_chr_read(uint16_t(0x1000 + i)), image[16 + 0x6EA00 + i]) << i;
    // The base palette, then weapon 3's over it.
    const uint8_t colours[8] = {0x0F, 0x16, 0x27, 0x30, 0x0F, 3, 0x13, 0x23};
    for (int i = 0; i < 8; i++) EXPECT_EQ(cyc_mod_peek(uint16_t(0x0370 + i)), colours[i]) << i;
    EXPECT_EQ(cyc_mod_peek(0x00AE), 0x13);
    EXPECT_EQ(cyc_mod_peek(0x00A5), 0xFF);
    EXPECT_EQ(cyc_mod_peek(0x03A3), 0);
    EXPECT_EQ(cyc_mod_peek(0x0046), uint8_t(counter + 1));
    // The helpers other features use decode the same tables.
    uint8_t buffer[2048] = {};
    ASSERT_TRUE(vtr_weapon_tiles_to_buffer(buffer));
    EXPECT_EQ(memcmp(buffer + 0x400, &image[16 + 0x6E800 + 32 * 3], 32), 0);
    uint8_t palette[8];
    ASSERT_TRUE(vtr_weapon_palette_for_seat(0, 0x15, palette));
    EXPECT_EQ(palette[5], 5);
    EXPECT_EQ(vtr_prg_copy_byte(63, 0xF70B), 3);
    EXPECT_EQ(vtr_prg_copy_byte(64, 0x8000), 0xFF);
    // Back to the default weapon: its palette id is the base one.
    hold_slots(0x000, 3);
    vtr_frame(L);
    EXPECT_EQ(weapon(), 0);
    EXPECT_EQ(cyc_mod_peek(0x00AE), 0x10);
}

INSTANTIATE_TEST_SUITE_P(Forms, Weapons, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "translated" : "interpreted"; });

// A broken entry of the game's tables cancels the change: RAM and CHR end
// as in the same frames without the press.
TEST_F(VtrTest, a_broken_table_entry_leaves_ram_and_chr_as_they_were) {
    const struct {
        const char *what;
        std::vector<std::pair<uint32_t, uint8_t>> patch;
    } cases[] = {
        {"tile count 0", {{0x6E004, 0}}},
        {"tiles beyond the ROM", {{0x6E006, 0xFF}, {0x6E007, 0xFF}}},
        {"tiles beyond the pattern tables", {{0x6E005, 0xFF}}},
        {"base tiles broken", {{0x6E080, 0}}},
        {"palette pointer outside $8000-$9FFF", {{0x6F111, 0xA0}}},
        {"base palette pointer outside", {{0x6F110, 0x7F}}},
        {"stream written past index 31", {{0x6E409, 31}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> ram[2], chr[2];
        for (int press = 0; press < 2; press++) {
            ASSERT_TRUE(vtr_boot(vtr_rom_image(), false, c.patch));
            vtr_weapon_cycle_set(true);
            hold_slots(0x3FE, 0);
            vtr_frame(press ? R : 0);
            vtr_frame();
            ram[press] = vtr_ram();
            chr[press] = vtr_chr();
        }
        EXPECT_EQ(ram[1][0x0699], 0);
        EXPECT_TRUE(ram[0] == ram[1]);
        EXPECT_TRUE(chr[0] == chr[1]);
        EXPECT_EQ(vtr_controls[0].changes, 0u);
    }
}

TEST_F(VtrTest, a_rom_of_another_size_gives_no_copy_and_no_changes) {
    std::vector<uint8_t> image = vtr_rom_image();
    image.resize(16 + 0x40000);  // 256 KB of PRG
    image[4] = 16;
    ASSERT_TRUE(vtr_boot(image, false));
    EXPECT_FALSE(vtr_prg_copy_present());
    EXPECT_EQ(vtr_prg_copy_byte(0, 0x8000), 0xFF);
    vtr_weapon_cycle_set(true);
    hold_slots(0x3FE, 1);
    vtr_frame(R);
    EXPECT_EQ(weapon(), 1);
    EXPECT_FALSE(vtr_controls_can_cycle(0));
}

// ---- The section ---------------------------------------------------------------------------

TEST_F(VtrTest, the_controls_section_round_trips_and_refuses_what_does_not_fit) {
    vtr_weapon_cycle_set(true);
    vtr_controls[0].held = 2;
    vtr_controls[1].hurt = 1;
    vtr_controls[0].changes = 0x0102030405060708ull;
    uint8_t saved[32];
    EXPECT_EQ(vtr_controls_state_save(saved, 31), -1);
    ASSERT_EQ(vtr_controls_state_save(saved, 32), 32);
    EXPECT_EQ(memcmp(saved, "VRW3\x01\x02", 6), 0);
    EXPECT_EQ(memcmp(saved + 16, "VRW3\x01", 5), 0);
    EXPECT_EQ(saved[8], 0x08);  // little-endian count
    EXPECT_EQ(saved[23], 1);

    const struct {
        const char *what;
        int offset;
        uint8_t value;
    } bad[] = {{"magic", 0, 'X'},   {"second magic", 19, '4'}, {"flag", 4, 0},
               {"held", 5, 4},      {"pressed", 22, 4},         {"hurt", 7, 2}};
    for (const auto &b : bad) {
        uint8_t copy[32];
        memcpy(copy, saved, 32);
        copy[b.offset] = b.value;
        EXPECT_FALSE(vtr_controls_state_validate(copy, 32)) << b.what;
        EXPECT_FALSE(vtr_controls_state_load(copy, 32)) << b.what;
        EXPECT_EQ(vtr_controls[0].held, 2) << b.what;
    }
    EXPECT_FALSE(vtr_controls_state_load(saved, 31));
    EXPECT_FALSE(vtr_controls_state_load(nullptr, 32));
    // Weapon cycling on: no chunk is no state of ours.
    EXPECT_FALSE(vtr_controls_state_validate(nullptr, 0));
    EXPECT_FALSE(vtr_controls_state_load(nullptr, 0));

    vtr_controls_reset_block();
    ASSERT_TRUE(vtr_controls_state_load(saved, 32));
    EXPECT_EQ(vtr_controls[0].changes, 0x0102030405060708ull);
    EXPECT_EQ(vtr_controls[1].hurt, 1);
    // Saved with cycling on, refused with it off; the empty chunk clears.
    vtr_weapon_cycle_set(false);
    EXPECT_FALSE(vtr_controls_state_validate(saved, 32));
    ASSERT_TRUE(vtr_controls_state_load(nullptr, 0));
    EXPECT_EQ(vtr_controls[0].changes, 0u);
}

// Mutated sections: a load takes exactly what validation takes, and a
// refused one changes nothing.
TEST_F(VtrTest, fuzzed_controls_sections_load_exactly_what_validates) {
    test_rng rng{0x0C0A7049};
    for (int i = 0; i < 20000; i++) {
        vtr_weapon_cycle_set(rng.below(2) != 0);
        vtr_controls[0].held = (uint8_t)rng.below(4);
        vtr_controls[1].changes = rng.next();
        uint8_t saved[32], before[32];
        ASSERT_EQ(vtr_controls_state_save(saved, 32), 32);
        const int edits = (int)rng.below(3);
        for (int e = 0; e < edits; e++) saved[rng.below(32)] ^= uint8_t(1u << rng.below(8));
        if (rng.below(8) == 0) vtr_weapon_cycle_set(!vtr_weapon_cycle_enabled());
        const int length = rng.below(16) ? 32 : (int)rng.below(40);
        const bool valid = vtr_controls_state_validate(saved, length);
        memcpy(before, vtr_controls, 32);
        ASSERT_EQ(vtr_controls_state_load(saved, length), valid) << i;
        if (!valid) {
            ASSERT_EQ(memcmp(before, vtr_controls, 32), 0) << i;
        }
    }
}

}  // namespace
