// Multi-cycle advances must leave the APU, the output stage and the sample
// ring exactly as the same cycles ticked one by one.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cartridge/cart.h"
#include "machine/apu.h"
#include "machine/bus.h"

namespace {

struct apu_snapshot {
    cyc_apu_state apu;
    cyc_audio_output_stage out;
    cyc_audio_ring_buffer ring;
    cyc_apu_mix_cache mix;
};

apu_snapshot *take(apu_snapshot *s) {
    s->apu = cyc_apu;
    s->out = cyc_audio_output;
    memcpy(&s->ring, &cyc_audio_ring, sizeof s->ring);
    s->mix = cyc_apu_mix;
    return s;
}

void put_back(const apu_snapshot *s) {
    cyc_apu = s->apu;
    cyc_audio_output = s->out;
    memcpy(&cyc_audio_ring, &s->ring, sizeof s->ring);
    cyc_apu_mix = s->mix;
}

void expect_same(const apu_snapshot &a, const apu_snapshot &b, const char *what) {
    EXPECT_EQ(memcmp(&a.apu, &b.apu, sizeof a.apu), 0) << what;
    EXPECT_EQ(memcmp(&a.out, &b.out, sizeof a.out), 0) << what;
    EXPECT_EQ(memcmp(&a.ring, &b.ring, sizeof a.ring), 0) << what;
    EXPECT_EQ(memcmp(&a.mix.last_mix, &b.mix.last_mix, sizeof a.mix.last_mix), 0) << what;
}

uint32_t rng_state = 12345;
uint32_t rnd(uint32_t n) {
    rng_state = rng_state * 1103515245u + 12345u;
    return (rng_state >> 8) % n;
}

struct reg_write {
    uint16_t address;
    uint8_t value;
};

// How the fast side runs a stretch: in bulk, as single ticks, or split
// between the two at a random point (what a flush leaves of a quiet span
// carries into the ticks after it).
enum run_way { BULK, TICKS, SPLIT };

struct fast_mode {
    const char *name;
    run_way way;
    uint8_t quiet_ticks_off;
    uint8_t sample_blocks_off;
    uint8_t stretches_off;
};

const fast_mode fast_modes[] = {
    {"bulk", BULK, 0, 0, 0},
    {"quiet ticks", TICKS, 0, 0, 0},
    {"bulk then quiet ticks", SPLIT, 0, 0, 0},
    {"bulk without quiet ticks", SPLIT, 1, 0, 0},
    {"bulk spans ending before samples", SPLIT, 0, 1, 0},
    {"bulk spans ending at channel changes", SPLIT, 0, 0, 1},
};

void run_fast(const fast_mode &m, uint32_t n) {
    cyc_switch_set(CYC_SWITCH_APU_QUIET_TICKS_OFF, m.quiet_ticks_off);
    cyc_switch_set(CYC_SWITCH_APU_SAMPLE_BLOCKS_OFF, m.sample_blocks_off);
    cyc_switch_set(CYC_SWITCH_APU_CHANNEL_STRETCHES_OFF, m.stretches_off);
    const uint32_t bulk = m.way == BULK ? n : m.way == TICKS ? 0 : rnd(n + 1);
    cyc_apu_run_cycles(bulk);
    for (uint32_t i = bulk; i < n; i++) cyc_apu_tick();
    cyc_switch_set(CYC_SWITCH_APU_QUIET_TICKS_OFF, false);
    cyc_switch_set(CYC_SWITCH_APU_SAMPLE_BLOCKS_OFF, false);
    cyc_switch_set(CYC_SWITCH_APU_CHANNEL_STRETCHES_OFF, false);
}

// Runs `chunks` stretches of random length both ways from the same start;
// `writes` are applied (the same way on both sides) before each stretch.
// Between stretches the program may also write a register, read the status
// or read a controller port. With `tones`, a channel plays and the bulk
// advances must have run through its output's changes.
void compare_mode(const fast_mode &m, const char *what, const std::vector<reg_write> &setup, int chunks,
                  bool poke_between, bool tones) {
    cyc_region = 0;
    memset(&cyc_bus, 0, sizeof cyc_bus);
    cyc_cart.mapper = 0;
    cyc_cart_bind();
    memset(&cyc_audio_ring, 0, sizeof cyc_audio_ring);
    cyc_apu_output_enable(true, 48000);
    cyc_apu_reset();
    for (const reg_write &w : setup) {
        apu_write(w.address, w.value);
        cyc_apu_tick();
    }
    cyc_stats.apu_spans = 0;
    cyc_stats.apu_output_changes = 0;
    for (int c = 0; c < chunks; c++) {
        // Short stretches too: a flush after a few batched cycles.
        const uint32_t n = 4 + rnd(404);
        if (poke_between && rnd(4) == 0) {
            static const uint16_t regs[] = {0x4000, 0x4002, 0x4003, 0x4008, 0x400A, 0x400B, 0x400C,
                                            0x400E, 0x400F, 0x4011, 0x4015, 0x4017, 0, 1};
            const uint16_t r = regs[rnd(14)];
            if (r == 0)
                cyc_apu_read_status();
            else if (r == 1)
                cyc_apu_read_pad(0);
            else
                apu_write(r, (uint8_t)rnd(256));
        }
        // The fast side goes on from where it stands, so that what it knows
        // of a quiet span meets the next stretch's poke.
        apu_snapshot start, bulk, single;
        take(&start);
        cyc_switch_set(CYC_SWITCH_APU_SINGLE_TICKS_ONLY, true);
        for (uint32_t i = 0; i < n; i++) cyc_apu_tick();
        cyc_switch_set(CYC_SWITCH_APU_SINGLE_TICKS_ONLY, false);
        take(&single);
        put_back(&start);
        run_fast(m, n);
        take(&bulk);
        expect_same(bulk, single, what);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << what << ", " << m.name << ": chunk " << c << " of " << n << " cycles";
            return;
        }
    }
    EXPECT_GT(cyc_stats.apu_spans, 0u) << what << ", " << m.name;
    if (tones && m.way == BULK) {
        EXPECT_GT(cyc_stats.apu_output_changes, 0u) << what << ", " << m.name;
    }
    if (m.stretches_off) {
        EXPECT_EQ(cyc_stats.apu_output_changes, 0u) << what << ", " << m.name;
    }
    cyc_apu_output_enable(false, 0);
}

void compare(const char *what, const std::vector<reg_write> &setup, int chunks, bool poke_between,
             bool tones = false) {
    for (const fast_mode &m : fast_modes) compare_mode(m, what, setup, chunks, poke_between, tones);
}

}  // namespace

TEST(ApuBulk, QuietSpansMatchSingleTicks) {
    compare("silence", {}, 2000, false);
    compare("four-step with frame irq", {{0x4017, 0x00}}, 2000, false);
    compare("pulse tones with envelopes and sweep",
            {{0x4015, 0x0F}, {0x4000, 0x8F}, {0x4001, 0x9A}, {0x4002, 0x80}, {0x4003, 0x02},
             {0x4004, 0x4A}, {0x4006, 0x40}, {0x4007, 0x11}, {0x4017, 0x80}},
            3000, false, true);
    compare("triangle", {{0x4015, 0x04}, {0x4008, 0x81}, {0x400A, 0xF0}, {0x400B, 0x01}}, 3000, false, true);
    compare("triangle at an ultrasonic period", {{0x4015, 0x04}, {0x4008, 0xFF}, {0x400A, 0x01}, {0x400B, 0x00}},
            2000, false);
    compare("noise", {{0x4015, 0x08}, {0x400C, 0x1F}, {0x400E, 0x88}, {0x400F, 0x08}}, 2000, false, true);
    compare("silent noise still clocks its register", {{0x400E, 0x02}}, 2000, false);
    // Keyed on at volume 0: the sequencers run (and the noise at its
    // shortest period) but nothing is heard, so their steps end no span.
    compare("noise at volume 0 and period 4, length halted",
            {{0x4015, 0x08}, {0x400C, 0x30}, {0x400E, 0x00}, {0x400F, 0x08}}, 2000, false);
    compare("noise whose envelope decays to 0 at period 4",
            {{0x4015, 0x08}, {0x400C, 0x00}, {0x400E, 0x00}, {0x400F, 0x08}}, 3000, false);
    compare("pulses at volume 0",
            {{0x4015, 0x03}, {0x4000, 0xB0}, {0x4002, 0x20}, {0x4003, 0x08}, {0x4004, 0x70}, {0x4006, 0x90},
             {0x4007, 0x08}},
            2000, false);
    compare("dmc level moves", {{0x4011, 0x40}, {0x4010, 0x0F}}, 2000, false);
    compare("everything, with register writes between runs",
            {{0x4015, 0x0F}, {0x4000, 0x3F}, {0x4003, 0x08}, {0x4008, 0xFF}, {0x400B, 0x08}}, 4000, true);
}

TEST(ApuBulk, OtherBoardsTickOneByOne) {
    cyc_region = 0;
    cyc_cart.mapper = 5;
    cyc_cart_bind();
    cyc_apu_output_enable(true, 48000);
    cyc_apu_reset();
    cyc_apu_run_cycles(5000);
    EXPECT_EQ(cyc_stats.apu_spans, 0u);
    cyc_cart.mapper = 4;
    cyc_cart_bind();
    cyc_apu_run_cycles(5000);
    EXPECT_GT(cyc_stats.apu_spans, 0u);
    EXPECT_LE(cyc_stats.apu_span_cycles, 5000u);
    cyc_cart.mapper = 0;
    cyc_cart_bind();
    cyc_apu_output_enable(false, 0);
}

TEST(ApuBulk, QuietMeansNothingCanInterruptOrTakeACycle) {
    cyc_region = 0;
    cyc_apu_reset();
    EXPECT_FALSE(cyc_apu_quiet());  // four-step, interrupts allowed
    cyc_apu.irq_inhibit = 1;
    EXPECT_TRUE(cyc_apu_quiet());
    cyc_apu.irq_inhibit = 0;
    cyc_apu.five_step = 1;
    EXPECT_TRUE(cyc_apu_quiet());
    cyc_apu.frame_irq = 1;
    EXPECT_FALSE(cyc_apu_quiet());
    cyc_apu.frame_irq = 0;
    uint8_t *fields[] = {&cyc_apu.dmc_irq,         &cyc_apu.frame_irq_out,    &cyc_apu.implicit_abort_armed,
                         &cyc_apu.implicit_abort,  &cyc_apu.dmc_start_delay,  &cyc_apu.dmc_enable_delay,
                         &cyc_apu.dmc_dma,         &cyc_apu.oam_dma};
    for (uint8_t *f : fields) {
        *f = 1;
        EXPECT_FALSE(cyc_apu_quiet());
        *f = 0;
    }
    cyc_apu.dmc_bytes = 1;
    EXPECT_FALSE(cyc_apu_quiet());
}
