// The FM sound core on its own: tables, register decoding, envelopes,
// masking, rate conversion and saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cartridge/opll.h"

namespace {

constexpr uint32_t NTSC_CLOCK = 3579545;
constexpr uint32_t VRC7_RATE = 49716;

// A core as the VRC7 board sets it up: VRC7 chip type and instruments,
// channels 6-8 and the rhythm sounds masked, one update per output sample.
opll_core *vrc7_core() {
    opll_core *c = opll_create(NTSC_CLOCK, VRC7_RATE);
    opll_set_chip_type(c, 1);
    opll_reset(c);
    opll_select_patch_set(c, 1);
    opll_set_mask(c, 0x3FC0);
    c->inp_step = c->out_step;
    return c;
}

// Channel ch plays instrument `inst` at volume 0 (loudest) with key on.
void key_on(opll_core *c, int ch, int inst, uint16_t fnum, int blk) {
    opll_write_register(c, 0x30 + ch, (uint8_t)(inst << 4));
    opll_write_register(c, 0x10 + ch, fnum & 0xFF);
    opll_write_register(c, 0x20 + ch, (uint8_t)(0x10 | (blk << 1) | (fnum >> 8)));
}

// The user instrument as a plain sine: carrier only, modulator silent,
// instant attack, no decay.
void plain_sine_user_instrument(opll_core *c) {
    const uint8_t regs[8] = {0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x0F, 0x0F};
    for (int i = 0; i < 8; i++) opll_write_register(c, (uint32_t)i, regs[i]);
}

std::vector<uint8_t> state_of(const opll_core *c) {
    std::vector<uint8_t> s(OPLL_STATE_SIZE);
    opll_save_state(c, s.data());
    return s;
}

TEST(OpllTables, SpotValues) {
    const opll_tables *t = opll_build_tables();
    // Sine: first quarter against its formula, then the mirrored and signed halves.
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(t->fullsin[i], std::lround(-std::log2(std::sin((2 * i + 1) * M_PI / 1024)) * 256)) << i;
    EXPECT_EQ(t->fullsin[0], 2137);
    EXPECT_EQ(t->fullsin[1], 1731);
    EXPECT_EQ(t->fullsin[2], 1543);
    EXPECT_EQ(t->fullsin[255], 0);
    EXPECT_EQ(t->fullsin[256], 0);
    EXPECT_EQ(t->fullsin[511], 2137);
    EXPECT_EQ(t->fullsin[512], 0x8000 | 2137);
    EXPECT_EQ(t->fullsin[1023], 0x8000 | 2137);
    EXPECT_EQ(t->halfsin[300], t->fullsin[300]);
    EXPECT_EQ(t->halfsin[512], 0xFFF);
    EXPECT_EQ(t->halfsin[1023], 0xFFF);

    const int exp_spots[][2] = {{0, 0}, {1, 3}, {2, 6}, {3, 8}, {128, 424}, {255, 1018}};
    for (auto &e : exp_spots) EXPECT_EQ(t->exp[e[0]], e[1]) << e[0];

    // Key-scale level: block 7, top f-number bits 15 is 42 dB; KL 3 adds
    // 42 / 0.375 = 112, KL 1 adds (42 >> 2) / 0.375 = 26; low blocks add nothing.
    EXPECT_EQ(t->tll[0x7F][10][0], 20u);
    EXPECT_EQ(t->tll[0x7F][10][3], 20u + 112);
    EXPECT_EQ(t->tll[0x7F][10][1], 20u + 26);
    EXPECT_EQ(t->tll[0x0F][10][3], 20u);
    EXPECT_EQ(t->rks[13][1], 13u);
    EXPECT_EQ(t->rks[13][0], 3u);
}

TEST(OpllTables, VrcInstrumentUnpacks) {
    const opll_tables *t = opll_build_tables();
    // Set 1 instrument 1: 03 21 05 06 E8 81 42 27.
    const opll_patch &m = t->patches[1][2], &c = t->patches[1][3];
    EXPECT_EQ(m.ML, 3u);
    EXPECT_EQ(c.EG, 1u);
    EXPECT_EQ(c.ML, 1u);
    EXPECT_EQ(m.TL, 5u);
    EXPECT_EQ(m.FB, 6u);
    EXPECT_EQ(m.AR, 14u);
    EXPECT_EQ(m.DR, 8u);
    EXPECT_EQ(c.AR, 8u);
    EXPECT_EQ(c.DR, 1u);
    EXPECT_EQ(m.SL, 4u);
    EXPECT_EQ(m.RR, 2u);
    EXPECT_EQ(c.SL, 2u);
    EXPECT_EQ(c.RR, 7u);
    EXPECT_EQ(c.TL, 0u);
    // Instrument 10 of set 1 (B5 01 0F 0F ...): modulator AM and the half-sine
    // modulator wave.
    EXPECT_EQ(t->patches[1][20].AM, 1u);
    EXPECT_EQ(t->patches[1][20].WS, 1u);
    EXPECT_EQ(t->patches[1][21].WS, 0u);
    // The rhythm instruments are shared by all three sets.
    for (int set : {0, 2})
        EXPECT_EQ(0, memcmp(&t->patches[set][32], &t->patches[1][32], 6 * sizeof(opll_patch)));
}

TEST(OpllRegisters, MirrorsFoldAndHighRegistersAreIgnored) {
    opll_core *c = vrc7_core();
    opll_write_register(c, 0x19, 0x55);
    EXPECT_EQ(c->reg[0x10], 0x55);
    EXPECT_EQ(c->reg[0x19], 0);
    EXPECT_EQ(c->slot[0].fnum, 0x55);
    EXPECT_EQ(c->slot[1].fnum, 0x55);
    opll_write_register(c, 0x2F, 0x0B);  // channel 6 of the $20 row: block 5, f-number bit 8
    EXPECT_EQ(c->reg[0x26], 0x0B);
    EXPECT_EQ(c->slot[12].blk_fnum, (5 << 9) | 0x100);

    auto before = state_of(c);
    opll_write_register(c, 0x40, 0xFF);
    opll_write_register(c, 0xFF, 0xFF);
    EXPECT_EQ(before, state_of(c));
    opll_destroy(c);
}

TEST(OpllRegisters, VrcChipIgnoresRhythmControlButKeepsItsBit) {
    opll_core *c = vrc7_core();
    opll_write_register(c, 0x36, 0x50);
    opll_write_register(c, 0x37, 0x60);
    opll_write_register(c, 0x0E, 0x3F);  // rhythm on, every drum keyed
    EXPECT_EQ(c->rhythm_mode, 0);
    EXPECT_EQ(c->slot[14].type, 0);
    EXPECT_EQ(c->key_status, 0u);
    EXPECT_EQ(c->patch_number[6], 5);

    // The stored bit makes $36-$38 leave the instruments alone: $37 sets the
    // HH slot's volume instead, and the carrier volume as always.
    opll_write_register(c, 0x37, 0xA3);
    opll_write_register(c, 0x38, 0x90);
    EXPECT_EQ(c->patch_number[7], 6);
    EXPECT_EQ(c->patch_number[8], 0);
    EXPECT_EQ(c->slot[14].volume, 0xA * 4);
    EXPECT_EQ(c->slot[15].volume, 3 * 4);
    EXPECT_EQ(c->slot[16].volume, 0x9 * 4);

    // The next key-status update adds the drum bits of $0E.
    opll_write_register(c, 0x20, 0x10);
    EXPECT_EQ(c->key_status, 0x3u | (3u << 12) | (0xFu << 14));
    opll_destroy(c);
}

TEST(OpllRegisters, ChipType0EntersAndLeavesRhythmMode) {
    opll_core *c = opll_create(NTSC_CLOCK, VRC7_RATE);
    opll_write_register(c, 0x36, 0x20);
    opll_write_register(c, 0x37, 0x53);
    opll_write_register(c, 0x0E, 0x20);
    EXPECT_EQ(c->rhythm_mode, 1);
    for (int s = 14; s < 18; s++) EXPECT_EQ(c->slot[s].type, 3) << s;
    EXPECT_EQ(c->slot[14].pg_keep, 1);
    EXPECT_EQ(c->slot[17].pg_keep, 1);
    EXPECT_EQ(c->patch_number[6], 16);
    EXPECT_EQ(c->patch_number[8], 18);
    EXPECT_EQ(c->slot[14].volume, 5 * 4);
    opll_write_register(c, 0x0E, 0x00);
    EXPECT_EQ(c->rhythm_mode, 0);
    EXPECT_EQ(c->slot[14].type, 0);
    EXPECT_EQ(c->slot[17].type, 1);
    EXPECT_EQ(c->slot[17].pg_keep, 0);
    EXPECT_EQ(c->patch_number[6], 2);
    EXPECT_EQ(c->patch_number[7], 5);
    opll_destroy(c);
}

TEST(OpllEnvelope, KeyOnDampsBeforeTheAttack) {
    opll_core *c = vrc7_core();
    // User instrument: carrier attack 8, fast decay to sustain level 2.
    const uint8_t regs[8] = {0x21, 0x21, 0x3F, 0x00, 0xF0, 0x8F, 0x0F, 0x2F};
    for (int i = 0; i < 8; i++) opll_write_register(c, (uint32_t)i, regs[i]);
    key_on(c, 0, 0, 0x120, 4);
    opll_slot &car = c->slot[1];
    EXPECT_EQ(car.eg_state, OPLL_DAMP);
    // The slot is silent at reset (127): the damp ends on the first step
    // of its rate and the attack starts.
    for (int i = 0; i < 2; i++) opll_calc(c);
    EXPECT_EQ(car.eg_state, OPLL_ATTACK);

    // Keyed on again while loud, it falls above 122 before it attacks.
    for (int i = 0; i < 20000 && car.eg_state != OPLL_SUSTAIN; i++) opll_calc(c);
    ASSERT_EQ(car.eg_state, OPLL_SUSTAIN);
    opll_write_register(c, 0x20, 0x08);
    opll_write_register(c, 0x20, 0x18);
    ASSERT_EQ(car.eg_state, OPLL_DAMP);
    int samples = 0;
    uint32_t last_out = car.eg_out;
    while (car.eg_state == OPLL_DAMP) {
        ASSERT_LT(++samples, 5000);
        last_out = car.eg_out;
        opll_calc(c);
    }
    EXPECT_GT(samples, 1);
    EXPECT_GT(last_out, 110u);
    EXPECT_GT(car.eg_out, 122u);
    EXPECT_EQ(car.eg_state, OPLL_ATTACK);
    opll_destroy(c);
}

TEST(OpllEnvelope, FullAttackRateSkipsTheAttack) {
    opll_core *c = vrc7_core();
    plain_sine_user_instrument(c);  // AR 15
    key_on(c, 0, 0, 0x120, 4);
    for (int i = 0; i < 2; i++) opll_calc(c);
    EXPECT_EQ(c->slot[1].eg_state, OPLL_DECAY);
    EXPECT_EQ(c->slot[1].eg_out, 0u);
    opll_destroy(c);
}

TEST(OpllEnvelope, KeyOffReleasesOnlyTheCarrier) {
    opll_core *c = vrc7_core();
    key_on(c, 2, 3, 0x100, 4);
    for (int i = 0; i < 3000; i++) opll_calc(c);
    uint8_t mod_state = c->slot[4].eg_state;
    ASSERT_NE(mod_state, OPLL_RELEASE);
    opll_write_register(c, 0x22, 0x08);  // key off, same block
    EXPECT_EQ(c->slot[5].eg_state, OPLL_RELEASE);
    EXPECT_EQ(c->slot[4].eg_state, mod_state);
    EXPECT_EQ(c->slot[4].key_flag, 0);
    opll_destroy(c);
}

TEST(OpllOutput, MaskedChannelHoldsItsLastOutput) {
    opll_core *c = vrc7_core();
    plain_sine_user_instrument(c);
    key_on(c, 0, 0, 0x120, 4);
    for (int i = 0; i < 100; i++) opll_calc(c);
    while (std::abs(c->ch_out[0]) < 100) opll_calc(c);
    int16_t held = c->ch_out[0];
    opll_set_mask(c, 0x3FC1);
    for (int i = 0; i < 500; i++) EXPECT_EQ(opll_calc(c), held);
    // Channels 6-8 were masked from the start and stay at 0.
    EXPECT_EQ(c->ch_out[6], 0);
    EXPECT_EQ(c->ch_out[9], 0);
    opll_destroy(c);
}

// Zero crossings of the output give the pitch: the phase advances
// (fnum * 2 * multiplier) << block >> 2 per native sample of a 2^19 cycle.
TEST(OpllOutput, NotePitchFollowsFnumBlockAndMultiplier) {
    const struct {
        uint16_t fnum;
        int blk;
    } notes[] = {{0x120, 4}, {0x0AC, 3}, {0x1C0, 5}};
    for (auto n : notes) {
        opll_core *c = vrc7_core();
        plain_sine_user_instrument(c);
        key_on(c, 0, 0, n.fnum, n.blk);
        const int count = VRC7_RATE / 2;
        int crossings = 0;
        int16_t prev = opll_calc(c);
        for (int i = 0; i < count; i++) {
            int16_t v = opll_calc(c);
            if ((prev < 0) != (v < 0)) crossings++;
            prev = v;
        }
        double inc = (double)((n.fnum * 2 * 2) << n.blk >> 2);
        double expected = NTSC_CLOCK / 72.0 * inc / 524288.0;
        double measured = crossings / 2.0 / (count / (double)VRC7_RATE);
        EXPECT_NEAR(measured, expected, expected * 0.01) << n.fnum << " " << n.blk;
        opll_destroy(c);
    }
}

TEST(OpllSets, SetNumberWrapsModThree) {
    opll_core *a = vrc7_core(), *b = vrc7_core();
    opll_select_patch_set(b, 4);
    EXPECT_EQ(0, memcmp(a->patch, b->patch, sizeof a->patch));
    opll_select_patch_set(b, 2);
    EXPECT_NE(0, memcmp(a->patch, b->patch, sizeof a->patch));
    opll_destroy(a);
    opll_destroy(b);
}

// Counts updates through the envelope counter, which every update advances.
TEST(OpllRate, NativeRateRunsOneUpdatePerCallButForRareSkips) {
    opll_core *c = opll_create(NTSC_CLOCK, VRC7_RATE);
    EXPECT_EQ(c->resampler, nullptr);
    int skips = 0, doubles = 0;
    long first_skip = -1;
    for (long i = 0; i < 600000; i++) {
        uint32_t before = c->eg_counter;
        opll_calc(c);
        uint32_t steps = c->eg_counter - before;
        if (steps == 0) {
            skips++;
            if (first_skip < 0) first_skip = i;
        } else if (steps > 1) {
            doubles++;
        }
    }
    EXPECT_EQ(skips, 1);
    EXPECT_EQ(doubles, 0);
    EXPECT_GT(first_skip, 505000);
    EXPECT_LT(first_skip, 515000);
    opll_destroy(c);

    // The board's setting, equal steps, never skips.
    c = vrc7_core();
    for (int i = 0; i < 600000; i++) opll_calc(c);
    EXPECT_EQ(c->eg_counter, 600000u);
    opll_destroy(c);
}

TEST(OpllRate, ResamplerOnlyOffTheRoundedNativeRate) {
    for (uint32_t rate : {49715u, 49716u}) {
        opll_core *c = opll_create(NTSC_CLOCK, rate);
        EXPECT_EQ(c->resampler, nullptr) << rate;
        opll_destroy(c);
    }
    opll_core *c = opll_create(NTSC_CLOCK, 44100);
    ASSERT_NE(c->resampler, nullptr);
    plain_sine_user_instrument(c);
    key_on(c, 0, 0, 0x120, 4);
    // The resampled output keeps the note's pitch at the new rate.
    int crossings = 0;
    int16_t prev = opll_calc(c);
    for (int i = 0; i < 44100; i++) {
        int16_t v = opll_calc(c);
        if ((prev < 0) != (v < 0)) crossings++;
        prev = v;
    }
    double expected = NTSC_CLOCK / 72.0 * ((0x120 * 4) << 4 >> 2) / 524288.0;
    EXPECT_NEAR(crossings / 2.0, expected, expected * 0.01);
    opll_destroy(c);
}

// A saved state holds no address: restored into a core created after the
// first was freed, it plays on exactly as a core that was never stopped.
TEST(OpllState, RestoresIntoARecreatedCore) {
    auto play = [](opll_core *c) {
        key_on(c, 0, 1, 0x120, 4);
        key_on(c, 1, 10, 0x0AC, 5);  // AM and half-sine instrument
        key_on(c, 2, 14, 0x1C0, 3);
        for (int i = 0; i < 5000; i++) opll_calc(c);
        opll_write_register(c, 0x21, 0x0A);
    };
    opll_core *ref = vrc7_core();
    play(ref);
    opll_core *a = vrc7_core();
    play(a);
    auto saved = state_of(a);
    opll_destroy(a);
    opll_core *b = opll_create(NTSC_CLOCK, VRC7_RATE);
    opll_load_state(b, saved.data());
    for (int i = 0; i < 10000; i++) ASSERT_EQ(opll_calc(b), opll_calc(ref)) << i;
    EXPECT_EQ(state_of(b), state_of(ref));
    opll_destroy(b);
    opll_destroy(ref);
}

TEST(OpllLifecycle, NullCoreIsAcceptedWhereAllowed) {
    opll_reset(nullptr);
    EXPECT_EQ(opll_set_mask(nullptr, 5), 0u);
    opll_destroy(nullptr);
    opll_core *c = opll_create(NTSC_CLOCK, VRC7_RATE);
    EXPECT_EQ(opll_set_mask(c, 0x3FC0), 0u);
    EXPECT_EQ(opll_set_mask(c, 1), 0x3FC0u);
    opll_reset(c);
    EXPECT_EQ(c->mask, 0u);  // the mask does not survive a reset
    opll_destroy(c);
}

}  // namespace
