// The disk sound channel: register edge cases, the modulator, the wave's
// pitch, the profiles' level rules and output filter, events, the dump and
// the frame-log bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "cartridge/cart.h"
#include "cartridge/fds.h"
#include "fds_fixture.h"
#include "machine/blocks.h"
#include "machine/machine.h"
#include "machine/ring.h"
#include "machine/text_capture.h"

namespace {

// Tests drive the one global machine as a program would. load() builds a fresh cartridge, w() and
// r() go through the register interface, ticks() lets CPU cycles pass, and s() looks straight into
// the channel's state. Nothing is loaded in a SetUp, so each test calls load() first with the
// profile it wants, and may call it again to start over.
class FdsAudio : public ::testing::Test {
protected:
    void load(int profile) {
        cyc_machine_reset_state();
        std::vector<uint8_t> bios(8192, 0);
        std::vector<uint8_t> image = test_disk_side({});
        cyc_fds_load_options o;
        cyc_fds_load_options_init(&o);
        o.profile = profile;
        ASSERT_TRUE(cyc_machine_load_fds(bios.data(), bios.size(), image.data(), image.size(), &o));
        // Events logged while loading are dropped here, so a test counts its own events alone.
        cyc_ring_reset();
    }
    void TearDown() override {
        cyc_cart_unload();
        cyc_fds_unload();
    }
    // This is a reference to the live state, so tests can also place the channel in a position
    // that registers would take many cycles to reach.
    cyc_fds_sound &s() { return cyc_fds_regs_block().sound; }
    void w(uint16_t a, uint8_t v) { cyc_fds_write(a, v); }
    // The value preloaded in v stands for the open bus. Bits the register does not drive keep it,
    // so 0xC0 shows up in bits 6-7, while passing 0 lets a whole byte be compared.
    uint8_t r(uint16_t a, uint8_t open_bus = 0xC0) {
        uint8_t v = open_bus;
        EXPECT_TRUE(cyc_fds_read(a, &v));
        return v;
    }
    void ticks(uint32_t n) {
        for (uint32_t i = 0; i < n; i++) cyc_fds_audio_tick();
    }
    // A ramp 0..63 in wave RAM, the volume at its full 32.
    void ramp() {
        // Bit 7 of $4089 opens wave RAM for writing. It must be cleared again after the loop, or
        // the channel stays in its write mode instead of playing the ramp.
        w(0x4089, 0x80);
        for (int i = 0; i < 64; i++) w((uint16_t)(0x4040 + i), (uint8_t)i);
        w(0x4089, 0x00);
        w(0x4080, 0x80 | 32);
    }
};

TEST_F(FdsAudio, register_edge_cases) {
    load(0);
    EXPECT_EQ(s().master_speed, 232);
    // The envelope off: $4080 sets the gain directly; the output caps it at 32.
    w(0x4080, 0xA5);
    // 0xA5 is bit 7, envelope off, plus 0x25 = 37 in the low six bits.
    EXPECT_EQ(s().vol_gain, 37);
    EXPECT_EQ(r(0x4090) & 0x3F, 37);
    EXPECT_EQ(r(0x4090) & 0xC0, 0xC0) << "bits 6-7 are open bus";
    w(0x4089, 0x80);
    w(0x4040, 63);
    cyc_fds_audio_update_level();
    // The gain of 37 counts as 32, which gives 63; uncapped, the same sum would come to 72.
    EXPECT_EQ(s().level, 63 * 36 * 32 / 1152);

    // Wave RAM reads back while writable, else every address gives the sample.
    w(0x4045, 0x2A);
    EXPECT_EQ(r(0x4045, 0) & 0x3F, 0x2A);
    w(0x4089, 0x00);
    // Position 5 is where $4045 stored 0x2A, so both ends of the address range must now return
    // that entry.
    s().wave_pos = 5;
    EXPECT_EQ(r(0x4040, 0), 0x2A);
    EXPECT_EQ(r(0x407F, 0), 0x2A);

    // $4088: two entries a write while the modulator is stopped, none while it runs.
    w(0x4087, 0x80);
    EXPECT_EQ(s().mod_pos, 0);
    w(0x4088, 0x05);
    w(0x4088, 0x0F);
    EXPECT_EQ(s().mod_table[0], 5);
    EXPECT_EQ(s().mod_table[1], 5);
    // 0x0F is stored as 7 because an entry keeps three bits.
    EXPECT_EQ(s().mod_table[2], 7);
    EXPECT_EQ(s().mod_table[3], 7);
    EXPECT_EQ(s().mod_pos, 4);
    w(0x4087, 0x00);
    w(0x4088, 0x01);
    // Clearing bit 7 of $4087 started the modulator, so this write neither stores its 1 nor moves
    // the position.
    EXPECT_EQ(s().mod_table[4], 0);
    EXPECT_EQ(s().mod_pos, 4);

    // Sound registers off: writes ignored, reads not driven.
    w(0x4023, 0x01);
    w(0x4080, 0x81);
    // With bit 1 of $4023 clear the write of 0x81 is lost; had it landed, the gain would be 1.
    EXPECT_EQ(s().vol_gain, 37);
    uint8_t v = 0;
    EXPECT_FALSE(cyc_fds_read(0x4090, &v));
}

TEST_F(FdsAudio, modulator_steps_wrap_and_reset) {
    // Each row gives the counter, the table entry and the counter one step later. The counter is a
    // signed 7-bit value: entry 3 adds 4, so 63 becomes 67 and wraps to -61, and entry 7 takes 1
    // from -64 and wraps to 63. Entry 4 sets it to 0 whatever it held.
    struct row {
        int8_t start;
        uint8_t entry;
        int8_t after;
    } rows[] = {{63, 3, -61}, {-64, 7, 63}, {10, 4, 0}, {5, 0, 5}, {0, 5, -4}, {-1, 1, 0}};
    load(0);
    for (const row &c : rows) {
        SCOPED_TRACE(testing::Message() << (int)c.start << " + entry " << (int)c.entry);
        // The modulator must be stopped before the table is filled, since writes to $4088 are
        // ignored while it runs.
        w(0x4087, 0x80);
        s().mod_pos = 0;
        // 32 writes of two entries fill all 64, so the step meets this entry wherever it reads.
        for (int i = 0; i < 32; i++) w(0x4088, c.entry);
        // The mask turns a negative start into its 7-bit form, -64 into 0x40, and the next check
        // sees it sign-extended again.
        w(0x4085, (uint8_t)(c.start & 0x7F));
        EXPECT_EQ(s().mod_counter, c.start);
        w(0x4086, 0xFF);
        w(0x4087, 0x0F);  // the fastest modulator: a step every 16 or 17 cycles
        // Ticking until the position moves stops right after the first step, before a second one
        // could change the counter again.
        uint8_t pos = s().mod_pos;
        while (s().mod_pos == pos) ticks(1);
        EXPECT_EQ(s().mod_counter, c.after);
    }
}

// The wave's pitch: 64 steps a period, f / 65536 steps a cycle.
TEST_F(FdsAudio, tone_frequency_and_the_modulator_moving_it) {
    load(0);
    ramp();
    const uint16_t F = 0x300;
    w(0x4082, (uint8_t)F);
    w(0x4083, (uint8_t)(F >> 8));
    const uint32_t cycles = 1789773 / 4;  // a quarter of a second
    uint32_t steps = 0;
    uint8_t pos = s().wave_pos;
    // At 0x300 / 65536 steps a cycle the position moves at most once a tick, so comparing it after
    // each tick misses no step. About 5243 steps are due in this time.
    for (uint32_t i = 0; i < cycles; i++) {
        cyc_fds_audio_tick();
        if (s().wave_pos != pos) steps++, pos = s().wave_pos;
    }
    // 64 steps make one period, and the quarter second is scaled up to a full one: 5243 / 64 * 4
    // is about 327.7 Hz.
    const double hz = steps / 64.0 * 4;
    const double expected = 1789772.7 * F / 4194304;
    EXPECT_NEAR(hz, expected, expected * 0.01);

    // A running modulator bends it.
    w(0x4087, 0x80);
    // The first 32 entries add 1 and the last 32 subtract 1, so the counter swings up and back
    // like a triangle instead of drifting.
    for (int i = 0; i < 32; i++) w(0x4088, (uint8_t)(i < 16 ? 1 : 7));
    w(0x4084, 0x80 | 20);
    // Frequency 0x040 steps the modulator once in 1024 cycles, about 436 times in the measured
    // span, which is several passes through the table.
    w(0x4086, 0x40);
    w(0x4087, 0x00);
    steps = 0;
    uint32_t changed = 0;
    int32_t last_out = s().mod_out;
    for (uint32_t i = 0; i < cycles; i++) {
        cyc_fds_audio_tick();
        if (s().wave_pos != pos) steps++, pos = s().wave_pos;
        if (s().mod_out != last_out) changed++, last_out = s().mod_out;
    }
    EXPECT_GT(changed, 10u);
    // The average pitch must leave the same 1 % band that the plain tone had to stay in.
    EXPECT_GT(std::fabs(steps / 64.0 * 4 - expected), expected * 0.01);
}

TEST_F(FdsAudio, halt_and_held_level_per_profile) {
    for (int profile : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "profile " << profile);
        load(profile);
        ramp();
        w(0x4082, 0x00);
        w(0x4083, 0x08);
        ticks(5000);
        // 5000 cycles at 0x800 make about 156 steps, two periods and 28 more. If the position were
        // already 0 here, the halt checks below would prove nothing.
        ASSERT_NE(s().wave_pos, 0);
        w(0x4083, 0x88);  // halt
        EXPECT_EQ(s().wave_pos == 0, profile != 0) << "the write resets it under mesen2 / hardware";
        // Under profile 0 the position is cleared by the next cycle rather than by the write, so
        // from here on all profiles agree.
        ticks(1);
        EXPECT_EQ(s().wave_pos, 0);
        ticks(3000);
        EXPECT_EQ(s().wave_pos, 0);
        // Wave RAM writable: the level holds under mesen2 / hardware.
        w(0x4083, 0x08);
        ticks(2000);
        const uint8_t level = s().level;
        w(0x4089, 0x80);
        // Zeroing the sample now playing makes the difference visible: a level that still follows
        // wave RAM must change on the next tick, a held one must not.
        w(0x4040 + s().wave_pos, 0);
        ticks(1);
        if (profile != 0) {
            EXPECT_EQ(s().level, level);
        } else {
            EXPECT_NE(s().level, level);
        }
    }
}

TEST_F(FdsAudio, hardware_output_low_pass) {
    load(2);
    // One output at the silent level comes before the jump to 63, so the filter starts from rest
    // and has a step to follow.
    cyc_fds_audio_output();
    s().level = 63;
    double y = 0;
    // A 2 kHz one-pole filter: 63 % of a step after one time constant,
    // 1 / (2 pi 2000) s, and all but 0.2 % of it after 1 / 2000 s.
    const double final_value = 63 * 0.00566917917977328;
    // The time constant comes to 142 cycles and the half millisecond to 895, with one output call
    // standing for one cycle.
    const uint32_t tau = (uint32_t)std::lround(1789772.67 / (2 * M_PI * 2000));
    const uint32_t half_ms = (uint32_t)std::lround(1789772.67 / 2000);
    for (uint32_t i = 1; i <= half_ms; i++) {
        y = cyc_fds_audio_output();
        if (i == tau) {
            EXPECT_NEAR(y / final_value, 1 - std::exp(-1.0), 0.01);
        }
    }
    EXPECT_NEAR(y / final_value, 1 - std::exp(-2 * M_PI), 0.001);
    // Without the filter the level goes straight out.
    load(1);
    s().level = 63;
    EXPECT_DOUBLE_EQ(cyc_fds_audio_output(), 63 * 0.004);
}

TEST_F(FdsAudio, frame_events) {
    load(0);
    cyc_fds_audio_flush_events();
    EXPECT_TRUE(test_ring_events(CYC_EV_FDS_AUDIO).empty()) << "no movement, no event";
    ramp();
    w(0x4082, 0x00);
    w(0x4083, 0x04);
    ticks(1000);
    // Steps are gathered until the flush, so the whole movement becomes one event.
    cyc_fds_audio_flush_events();
    std::vector<cyc_ring_entry> e = test_ring_events(CYC_EV_FDS_AUDIO);
    ASSERT_EQ(e.size(), 1u);
    // 1000 cycles at 0x400 give 15.6 steps, and the integer division leaves the 15 completed ones.
    EXPECT_EQ(e[0].b, 1000u * 0x400 / 65536);
    EXPECT_EQ(e[0].a, 0);
}

TEST_F(FdsAudio, dump_and_frame_log_goldens) {
    load(0);
    ramp();
    w(0x4082, 0x34);
    w(0x4083, 0x02);
    w(0x4087, 0x80);
    for (int i = 0; i < 32; i++) w(0x4088, (uint8_t)(i & 7));
    w(0x4084, 0x85);
    w(0x4085, 0x03);
    w(0x4086, 0x21);
    w(0x4087, 0x01);
    // 100 cycles are too few for either accumulator to pass 65536, so both positions stay 0 and
    // the accumulators show plain products.
    ticks(100);
    // The modulator's accumulator is 100 * 0x121 = 0x70E4. The wave's is 100 * (0x234 + 18) =
    // 0xE358, which includes the modulator's output of 18. The timers are 8 * (speed + 1) * master
    // speed, so 8 * 33 * 232 = 61248 and 8 * 6 * 232 = 11136, and they stand still while the
    // envelopes are off.
    const std::string expected =
        "fds.vol speed=32 gain=32 off=1 inc=0 freq=234 timer=61248\n"
        "fds.mod speed=5 gain=5 off=1 inc=0 freq=121 timer=11136 counter=3 disabled=0 pos=0 acc=70E4 out=18\n"
        "fds.sound master_speed=E8 env_disabled=0 halt=0 master_vol=0 wave_write=0 pos=0 acc=E358 out=0\n"
        "fds.wave 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 "
        "21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F\n"
        "fds.mod_table 0011223344556677001122334455667700112233445566770011223344556677\n";
    EXPECT_EQ(capture_text(cyc_fds_audio_dump_text), expected);

    uint8_t bytes[171];
    ASSERT_EQ(cyc_fds_audio_state_bytes(bytes), 171u);
    EXPECT_EQ(bytes[0], 32);
    EXPECT_EQ(bytes[4] | bytes[5] << 8, 0x234);
    EXPECT_EQ(bytes[10], 0xE8);
    // The volume fields at 4 and 10 come again 11 bytes later for the modulator, at 15 and 21.
    // Values of two bytes are stored low byte first.
    EXPECT_EQ(bytes[21], 0xE8);
    EXPECT_EQ(bytes[15] | bytes[16] << 8, 0x121);
    EXPECT_EQ(bytes[22], 3);
    // The modulator table starts at 27. Its entry 2 comes from the second $4088 write, because
    // each write fills two.
    EXPECT_EQ(bytes[27 + 2], 1);
    EXPECT_EQ(bytes[25] | bytes[26] << 8, 0x70E4);
    EXPECT_EQ(bytes[91], 18);
    EXPECT_EQ(bytes[99] | bytes[100] << 8, 0xE358);
    EXPECT_EQ(bytes[101] | bytes[102] | bytes[103] | bytes[104], 0);
    EXPECT_EQ(bytes[105], 0);
    // The 64 wave entries start at 107 and end the 171 bytes.
    EXPECT_EQ(bytes[107 + 63], 63);
}

// A save state's disk block with a sound value the channel cannot hold is
// refused by the board's state check.
TEST_F(FdsAudio, state_check_refuses_out_of_range_sound_values) {
    load(0);
    ramp();
    cyc_cart_record *state = new cyc_cart_record(cyc_cart);
    char why[128] = "";
    // The untouched record has to pass first, so that a later refusal can be put down to the one
    // spoiled field.
    EXPECT_TRUE(cyc_board.state_check(state, why, sizeof why)) << why;
    struct row {
        const char *name;
        void (*spoil)(cyc_fds_sound &);
    } rows[] = {
        {"wave_pos", [](cyc_fds_sound &x) { x.wave_pos = 64; }},
        {"mod_pos", [](cyc_fds_sound &x) { x.mod_pos = 200; }},
        {"master_vol", [](cyc_fds_sound &x) { x.master_vol = 4; }},
        {"mod_table", [](cyc_fds_sound &x) { x.mod_table[63] = 8; }},
        {"wave", [](cyc_fds_sound &x) { x.wave[5] = 64; }},
    };
    for (const row &r : rows) {
        *state = cyc_cart;
        // The record was just copied afresh from the live cartridge, so the spoiling of the row
        // before does not carry over.
        r.spoil(reinterpret_cast<cyc_fds_block *>(state->disk)->sound);
        EXPECT_FALSE(cyc_board.state_check(state, why, sizeof why)) << r.name;
        // The reason must name the field, which shows that the intended check refused the state
        // and not some other one.
        EXPECT_NE(std::string(why).find(r.name), std::string::npos) << why;
    }
    delete state;
}

}  // namespace
