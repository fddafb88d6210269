// The native view on the game-shaped test ROM: the sprite record that the
// game's own drawing routine fills when it runs again in a scope, the
// composed picture with every sprite of a line, the meter routine run once
// per meter, and the sections "vtr.sprites" and "vtr.hud".
#include <cstring>
#include <functional>

#include "driver/presentation.h"
#include "game/enhancements/view/vtr_capture.h"
#include "game/enhancements/view/vtr_pose.h"
#include "game/enhancements/view/vtr_sprites.h"
#include "support/rng.h"
#include "vtr_machine.h"
#include "vtr_picture.h"

namespace {

// Bases of per-object arrays in the game's RAM: base plus slot number gives that object's byte, so
// the X of slot 12 is at 0x0486 + 12 = 0x0492.
constexpr uint16_t TYPE = 0x03A0, X_LOW = 0x0486, Y_POS = 0x04CB;

void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }

int tile_value(int c, int r) { return vtr_object_tile_value(c, r); }

// Each test starts from a freshly booted ROM with the object scene set up. The parameter picks the
// form the ROM runs in, and a failed boot is fatal in SetUp, so the test body is then skipped.
struct View : VtrTest, ::testing::WithParamInterface<bool> {
    void SetUp() override {
        VtrTest::SetUp();
        ASSERT_TRUE(vtr_boot(vtr_rom_image(), GetParam()));
        vtr_object_scene();
    }
    // Ten objects in slots 8..17 on one line, 16 pixels apart.
    void ten_on_a_line() {
        for (int i = 0; i < 10; i++) {
            poke(uint16_t(TYPE + 8 + i), 30);
            // The largest X is 20 + 16 * 9 = 164, so no position wraps in its byte.
            poke(uint16_t(X_LOW + 8 + i), uint8_t(20 + 16 * i));
            // The record gives the first visible line, one more than this byte: 99 here is checked
            // as y1 100 below.
            poke(uint16_t(Y_POS + 8 + i), 99);
        }
    }
};

TEST_P(View, the_game_routine_fills_the_sprite_record_in_a_scope) {
    ten_on_a_line();
    // These two pokes must follow ten_on_a_line, which writes the same bytes.
    poke(uint16_t(X_LOW + 12), 3);      // at screen x 3: not recorded
    // 0xEF is 239, which would give y1 240, one past the last of the 240 lines.
    poke(uint16_t(Y_POS + 13), 0xEF);   // below the picture: not recorded
    vtr_view_set_noflicker(true);
    for (int i = 0; i < 3; i++) vtr_frame();
    const std::vector<uint8_t> ram_after = vtr_ram();
    const vtr_sprite_record &r = vtr_sprites_latched;
    ASSERT_EQ(r.complete, 1);
    EXPECT_EQ(r.wide, 0);
    // Slots 17 down to 8 (without 12 and 13), then the player.
    const int slots[] = {17, 16, 15, 14, 11, 10, 9, 8, 0};
    ASSERT_EQ(r.count, 9);
    for (int i = 0; i < 9; i++) {
        SCOPED_TRACE(i);
        // Entries come in drawing order. Slot 17 is expected at x 20 + 16 * 9 = 164, and slot 0,
        // the player, has its own fixed place at 120, 181.
        const vtr_sprite_entry &e = r.entry[i];
        EXPECT_EQ(e.slot, slots[i]);
        EXPECT_EQ(e.x, slots[i] ? 20 + 16 * (slots[i] - 8) : 120);
        EXPECT_EQ(e.y1, slots[i] ? 100 : 181);
        for (int k = 0; k < 4; k++) EXPECT_EQ(e.colour[k], 0x11 + k);
        // Pixels are stored row by row, one value a byte: index 10 is column 2 of row 1.
        for (int p = 0; p < 64; p++) EXPECT_EQ(e.pixel[p], tile_value(p % 8, p / 8)) << p;
    }
    // The build ran in a scope: the game's RAM is as the frame left it.
    vtr_frame();
    EXPECT_EQ(vtr_ram()[0x8C], ram_after[0x8C]);
    EXPECT_EQ(vtr_view_latched.part_tag[0], 17);
    EXPECT_EQ(vtr_view_latched.pose_valid, 1);
}

TEST_P(View, no_flicker_shows_the_ninth_and_tenth_sprite_of_a_line) {
    ten_on_a_line();
    vtr_view_set_noflicker(true);
    for (int i = 0; i < 4; i++) vtr_frame();
    int width = 0, height = 0;
    const uint32_t *composed = cyc_presentation_compose(&width, &height);
    ASSERT_EQ(width, 256);
    ASSERT_EQ(height, 240);
    const uint32_t *stock = cyc_machine_frame_argb();
    // A different pointer means the composer returned a picture of its own. With the option off,
    // the last check of this test expects the stock pointer itself.
    ASSERT_NE(composed, stock);
    // Sprites nine and ten in OAM order are slots 9 and 8 (drawn from slot 17 down).
    auto in_dropped = [](int x, int y) {
        return y >= 100 && y < 108 && ((x >= 20 && x < 28) || (x >= 36 && x < 44));
    };
    int appeared = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++) {
            const uint32_t c = composed[y * 256 + x], s = stock[y * 256 + x];
            if (!in_dropped(x, y)) {
                // Outside the two boxes nothing may differ from the stock picture, so the eight
                // sprites already shown there must not change by a pixel.
                ASSERT_EQ(c, s) << "x " << x << " y " << y;
                continue;
            }
            // The remainder by 16 serves both boxes: x 36 gives 16 % 16 = 0, column 0 of slot 9,
            // just as x 20 does for slot 8.
            const int v = tile_value((x - 20) % 16, y - 100);
            if (v) {
                // Pixel value v takes colour 0x11 + v, so value 3 is colour 0x14. Value 0 is
                // transparent and must leave the stock pixel.
                EXPECT_EQ(c, cyc_mod_color_rgb(0x11 + v)) << "x " << x << " y " << y;
                appeared++;
            } else {
                EXPECT_EQ(c, s);
            }
        }
    // The test tile has 15 pixels that are not 0, and two sprites appear. The count shows that the
    // loop really met them.
    EXPECT_EQ(appeared, 2 * 15);
    vtr_picture_keep("no_flicker", composed, 256);
    // One hash serves both forms, so interpreted and translated runs must compose the same
    // picture. An intended change to the scene or the composer needs a new value here.
    EXPECT_EQ(vtr_picture_hash(composed, 256 * 240), 0x5274158386d22025ull);
    // Without no-flicker the composer shows the console picture.
    vtr_view_set_noflicker(false);
    vtr_frame();
    EXPECT_EQ(cyc_presentation_compose(&width, &height), cyc_machine_frame_argb());
}

TEST_P(View, a_meter_is_drawn_by_the_game_routine_into_its_strip) {
    for (int tile = 0x81; tile <= 0x84; tile++)
        for (int r = 0; r < 8; r++) {
            cyc_mod_patch_chr(uint16_t(0x1000 + tile * 16 + r), 0x81);  // value 1 at both ends
            // The second bit plane adds 2 to the rightmost pixel only, so each row reads 1 at the
            // left, 3 at the right and 0 between. That is why the strip check expects left + 2 at
            // column 7.
            cyc_mod_patch_chr(uint16_t(0x1000 + tile * 16 + r + 8), 0x01);
        }
    const std::vector<uint8_t> before = vtr_ram();
    uint8_t strip[VTR_HUD_STRIP_BYTES];
    // The low digit of the value gives the height at 8 rows a unit: 3 gives 24 rows and 0x22 gives
    // 16. With 0x22 the pixels also come out 8 higher, 9 instead of 1. Value 8 is refused, while 0
    // is accepted and draws nothing.
    const struct {
        uint8_t value;
        bool ok;
        int rows;
        uint8_t left;
    } cases[] = {{3, true, 24, 1}, {7, true, 56, 1}, {8, false, 0, 0}, {0x22, true, 16, 9}, {0, true, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << int(c.value));
        // The 0xAA fill proves that the routine writes the zeros itself: rows beyond the meter,
        // and the whole strip for the refused value 8, must come back as 0.
        memset(strip, 0xAA, sizeof strip);
        EXPECT_EQ(vtr_hud_render_meter(strip, c.value, 16, 1), c.ok);
        for (int row = 0; row < VTR_HUD_STRIP_ROWS; row++) {
            EXPECT_EQ(strip[row * 8], row < c.rows ? c.left : 0) << row;
            EXPECT_EQ(strip[row * 8 + 7], row < c.rows ? c.left + 2 : 0) << row;
            EXPECT_EQ(strip[row * 8 + 3], 0);
        }
    }
    // The game's routine ran five times for these cases, yet the RAM must equal the copy taken
    // before the first.
    EXPECT_EQ(vtr_ram(), before);
}

// ---- The sections ------------------------------------------------------------------------

template <typename Record>
std::vector<uint8_t> save_section(int (*save)(uint8_t *, int), int bytes) {
    // The buffer has four spare bytes so that save must return the section's size, not the room it
    // was given. With one byte too few it must return -1.
    std::vector<uint8_t> out(size_t(bytes) + 4);
    EXPECT_EQ(save(out.data(), int(out.size())), bytes);
    EXPECT_EQ(save(out.data(), bytes - 1), -1);
    out.resize(size_t(bytes));
    return out;
}

// Fills a record with values the validator must accept: the bounds of y1, slot, colour and pixel
// are the first values that the rules below refuse. The magic stays zero here, so the one found in
// a saved section was put there by save.
void random_sprites(test_rng &rng, vtr_sprite_record &r) {
    memset(&r, 0, sizeof r);
    r.count = uint16_t(rng.below(40));
    r.complete = uint8_t(rng.below(2));
    r.wide = uint8_t(rng.below(2));
    r.camera_x = uint16_t(rng.next());
    for (int i = 0; i < r.count; i++) {
        vtr_sprite_entry &e = r.entry[i];
        e.x = int16_t(rng.next());
        e.y1 = uint8_t(rng.below(240));
        e.slot = uint8_t(rng.below(23));
        e.attribute = rng.byte();
        for (uint8_t &c : e.colour) c = uint8_t(rng.below(64));
        for (uint8_t &p : e.pixel) p = uint8_t(rng.below(4));
    }
}

void random_hud(test_rng &rng, vtr_hud_record &r) {
    memset(&r, 0, sizeof r);
    r.valid = uint8_t(rng.below(2));
    r.third = uint8_t(rng.below(2));
    r.shadon[0] = uint8_t(rng.below(2));
    r.shadon[1] = uint8_t(rng.below(2));
    for (auto &p : r.seat_palette)
        for (uint8_t &c : p) c = uint8_t(rng.below(64));
    for (uint8_t &c : r.third_palette) c = uint8_t(rng.below(64));
    // The four seat strips hold values below 8 and the fifth strip values below 16, the same split
    // that the rules for the strips test.
    for (int k = 0; k < 5; k++)
        for (uint8_t &v : r.strip[k]) v = uint8_t(rng.below(k < 4 ? 8 : 16));
}

// A saved section loads back; each rule refuses its one mutation, in either
// record, and leaves everything as it was; a seeded fuzz loop never loads half.
template <typename Record>
void check_section(int (*save)(uint8_t *, int), bool (*validate)(const uint8_t *, int),
                   bool (*load)(const uint8_t *, int), Record &working, Record &latched,
                   void (*fill)(test_rng &, Record &), const char *magic,
                   const std::vector<std::pair<const char *, std::function<void(Record &)>>> &rules, int fuzz_rounds) {
    // A section is two records back to back, working first and latched second. The offset which *
    // sizeof(Record) below relies on this.
    const int bytes = int(2 * sizeof(Record));
    test_rng rng{0xC0FFEE};
    static Record scratch;
    for (int round = 0; round < 8; round++) {
        fill(rng, working);
        fill(rng, latched);
        const std::vector<uint8_t> good = save_section<Record>(save, bytes);
        EXPECT_EQ(memcmp(good.data(), magic, 4), 0);
        EXPECT_EQ(memcmp(good.data() + sizeof(Record), magic, 4), 0);
        ASSERT_TRUE(validate(good.data(), bytes));
        // Wiping the working record first makes the equal save afterwards evidence that load
        // restored it.
        memset(&working, 0, sizeof working);
        ASSERT_TRUE(load(good.data(), bytes));
        ASSERT_EQ(save_section<Record>(save, bytes), good);
    }
    // The live records still hold the last round's data, so this copy is also the state that must
    // survive each refusal below.
    const std::vector<uint8_t> good = save_section<Record>(save, bytes);
    for (int which = 0; which < 2; which++)
        for (const auto &[name, change] : rules) {
            SCOPED_TRACE(testing::Message() << name << (which ? " (latched)" : " (working)"));
            std::vector<uint8_t> bad = good;
            memcpy(&scratch, bad.data() + which * sizeof(Record), sizeof(Record));
            change(scratch);
            memcpy(bad.data() + which * sizeof(Record), &scratch, sizeof(Record));
            EXPECT_FALSE(validate(bad.data(), bytes));
            // Load is called although validate has just refused the bytes: it must check for
            // itself, before it writes to either record.
            EXPECT_FALSE(load(bad.data(), bytes));
            EXPECT_EQ(save_section<Record>(save, bytes), good);
        }
    // The length must match exactly, and a null pointer with a full length is refused too.
    EXPECT_FALSE(load(good.data(), bytes - 1));
    EXPECT_FALSE(load(nullptr, bytes));
    test_rng fuzz{0xF00D};
    // "\x40" is 64, the first colour value out of range.
    const char *const tokens[] = {magic, "\xff", "\x40"};
    for (int round = 0; round < fuzz_rounds; round++) {
        std::vector<uint8_t> mutated = good;
        test_mutate(mutated, fuzz, tokens, 3, false);
        // Taken anew in each round, because a mutation that still validates is loaded and changes
        // the state.
        const std::vector<uint8_t> before = save_section<Record>(save, bytes);
        // Both outcomes are checked in full: an accepted section saves back byte for byte, and a
        // refused one leaves both records as they were.
        if (load(mutated.data(), int(mutated.size()))) ASSERT_EQ(save_section<Record>(save, bytes), mutated);
        else ASSERT_EQ(save_section<Record>(save, bytes), before);
    }
}

TEST_P(View, the_sprite_section_validates_field_by_field) {
    vtr_view_set_noflicker(true);
    using R = vtr_sprite_record;
    // Each numeric rule uses the first value past its range, such as slot 23 or y1 240. Rules on
    // an entry also set count so that the entry lies within it: entry 1 needs count 2, or the bad
    // value would be ignored.
    check_section<R>(vtr_sprites_state_save, vtr_sprites_state_validate, vtr_sprites_state_load, vtr_sprites_working,
                     vtr_sprites_latched, random_sprites, "VRS2",
                     {{"magic", [](R &r) { r.magic[0] = 'X'; }},
                      {"count", [](R &r) { r.count = 4097; }},
                      {"complete", [](R &r) { r.complete = 2; }},
                      {"wide", [](R &r) { r.wide = 2; }},
                      {"slot", [](R &r) { r.count = 1, r.entry[0].slot = 23; }},
                      {"y", [](R &r) { r.count = 2, r.entry[1].y1 = 240; }},
                      {"colour", [](R &r) { r.count = 1, r.entry[0].colour[3] = 64; }},
                      {"pixel", [](R &r) { r.count = 1, r.entry[0].pixel[63] = 4; }}},
                     60);
    // Entries past the count are not looked at.
    memset(&vtr_sprites_working, 0, sizeof vtr_sprites_working);
    // The count is 0 after the wipe, so this slot, far above the limit of 22, must not make the
    // section fail.
    vtr_sprites_working.entry[5].slot = 200;
    const std::vector<uint8_t> past = save_section<R>(vtr_sprites_state_save, VTR_SPRITES_SECTION_BYTES);
    EXPECT_TRUE(vtr_sprites_state_validate(past.data(), int(past.size())));
    // An absent section only while native sprites are off.
    EXPECT_FALSE(vtr_sprites_state_load(nullptr, 0));
    vtr_view_set_noflicker(false);
    EXPECT_TRUE(vtr_sprites_state_load(nullptr, 0));
    // The 200 written above is gone: accepting an absent section leaves an empty record, not the
    // old one.
    EXPECT_EQ(vtr_sprites_working.entry[5].slot, 0);
}

TEST_P(View, the_hud_section_validates_field_by_field) {
    using R = vtr_hud_record;
    vtr_coop_enable(true, 0);
    // The strip rules hit the last byte of the last seat strip, 56 rows * 8 - 1 = 447, and the
    // first byte of the third strip. A check that stops early or uses the wrong limit at that
    // border fails.
    check_section<R>(vtr_hud_state_save, vtr_hud_state_validate, vtr_hud_state_load, vtr_hud_working,
                     vtr_hud_latched, random_hud, "VRH1",
                     {{"magic", [](R &r) { r.magic[3] = '2'; }},
                      {"valid", [](R &r) { r.valid = 2; }},
                      {"third", [](R &r) { r.third = 2; }},
                      {"Shadon flag", [](R &r) { r.shadon[1] = 2; }},
                      {"seat palette", [](R &r) { r.seat_palette[1][7] = 64; }},
                      {"third palette", [](R &r) { r.third_palette[0] = 64; }},
                      {"seat strip", [](R &r) { r.strip[3][447] = 8; }},
                      {"third strip", [](R &r) { r.strip[4][0] = 16; }}},
                     300);
    // Absence is accepted only once co-op is off, and the working record is then no longer valid.
    EXPECT_FALSE(vtr_hud_state_load(nullptr, 0));
    vtr_coop_enable(false, 0);
    EXPECT_TRUE(vtr_hud_state_load(nullptr, 0));
    EXPECT_EQ(vtr_hud_working.valid, 0);
}

// Runs each View test twice, with the parameter that SetUp hands to vtr_boot, and names the runs
// after the form.
INSTANTIATE_TEST_SUITE_P(Forms, View, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "translated" : "interpreted"; });

}  // namespace
