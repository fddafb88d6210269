// The 2A03's audio and I/O unit as the CPU sees it, one CPU cycle at a time:
// the five channels' counters and timers, the frame counter and its
// interrupt, the DMC sample reader, the OAM and DMC DMA engines, the
// controller ports and the IRQ line.
//
// [tables]     duty, length, noise, DMC rate, frame-counter steps
// [state]      the block, its field table, reset, dump and hash
// [registers]  $4000-$4017 writes, $4015 status, $4016/$4017 ports
// [tick]       one CPU cycle: ports, DMC output unit, frame counter,
//              envelopes, sweeps, length counters
// [timers]     channel timers and levels (only while audio output is on)
// [irq]        the IRQ line
// [dma]        DMA claim, DMA cycles, OAM steps and the DMC fetch
// [bulk]       quiet test and multi-cycle advance over quiet spans
//
// Ticks come in pairs: a "put" cycle then a "get" cycle. Pulse and DMC timers,
// the controller latch and DMA reads run on get cycles; the frame-flag
// acknowledgement, the DMC start delay and DMA writes on put cycles.

#include "machine/apu.h"

#include <cstring>

#include "cartridge/cart.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/trace.h"

// ---- [tables] --------------------------------------------------------------

static constexpr uint8_t apu_duty[4] = {0x40, 0x60, 0x78, 0x9F};

// For each duty and step: the steps until the duty bit changes (1..7).
struct apu_duty_runs {
    uint8_t run[4][8];
};
static constexpr apu_duty_runs apu_make_duty_runs() {
    apu_duty_runs r{};
    for (int d = 0; d < 4; d++)
        for (int s = 0; s < 8; s++) {
            const int high = (apu_duty[d] >> (7 - s)) & 1;
            int j = 1;
            while (j < 8 && ((apu_duty[d] >> (7 - ((s + j) & 7))) & 1) == high) j++;
            r.run[d][s] = uint8_t(j);
        }
    return r;
}
static constexpr apu_duty_runs apu_duty_run_table = apu_make_duty_runs();
static constexpr const uint8_t (&apu_duty_run)[4][8] = apu_duty_run_table.run;

static const uint8_t apu_length_table[32] = {
    10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
    12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30,
};

static const uint16_t apu_noise_periods[2][16] = {
    {4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068},
    {4, 8, 14, 30, 60, 88, 118, 148, 188, 236, 354, 472, 708, 944, 1890, 3778},
};

static const uint16_t apu_dmc_rates[2][16] = {
    {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54},
    {398, 354, 316, 298, 276, 236, 210, 198, 176, 148, 132, 118, 98, 78, 66, 50},
};

// Counter values of the frame-counter steps, by region.
struct apu_frame_steps {
    uint16_t q1, q2, q3;          // quarter clocks (q2 also a half clock)
    uint16_t irq, end4, wrap4;    // four-step: flag, last clock, restart
    uint16_t end5, wrap5;         // five-step: last clock, restart
};
static const apu_frame_steps apu_steps[2] = {
    {7457, 14913, 22371, 29828, 29829, 29830, 37281, 37282},
    {8313, 16627, 24939, 33252, 33253, 33254, 41565, 41566},
};

// ---- [state] ---------------------------------------------------------------

#define APU_FIELD(name) {#name, offsetof(cyc_apu_state, name), sizeof(cyc_apu.name)}
// Table order, not memory order, governs the dump and the hash (see the DMC
// group: shifter, have_buffer, out_silent, bits, silent).
const cyc_field_desc cyc_apu_fields[49] = {
    APU_FIELD(put),
    APU_FIELD(five_step),
    APU_FIELD(irq_inhibit),
    APU_FIELD(reset_delay),
    APU_FIELD(counter),
    APU_FIELD(quarter),
    APU_FIELD(half),
    APU_FIELD(frame_irq),
    APU_FIELD(frame_irq_clear),
    APU_FIELD(frame_irq_out),
    APU_FIELD(len),
    APU_FIELD(reg),
    APU_FIELD(dmc_irq_enable),
    APU_FIELD(dmc_loop),
    APU_FIELD(dmc_irq),
    APU_FIELD(dmc_rate),
    APU_FIELD(dmc_timer),
    APU_FIELD(dmc_level),
    APU_FIELD(dmc_sample_addr),
    APU_FIELD(dmc_sample_len),
    APU_FIELD(dmc_bytes),
    APU_FIELD(dmc_addr),
    APU_FIELD(dmc_buffer),
    APU_FIELD(dmc_shifter),
    APU_FIELD(dmc_have_buffer),
    APU_FIELD(dmc_out_silent),
    APU_FIELD(dmc_bits),
    APU_FIELD(dmc_silent),
    APU_FIELD(dmc_playing),
    APU_FIELD(dmc_enable),
    APU_FIELD(dmc_enable_delay),
    APU_FIELD(dmc_start_delay),
    APU_FIELD(dmc_dma_cooldown),
    APU_FIELD(implicit_abort),
    APU_FIELD(implicit_abort_armed),
    APU_FIELD(dmc_dma),
    APU_FIELD(dmc_dma_halt),
    APU_FIELD(oam_dma),
    APU_FIELD(oam_dma_first),
    APU_FIELD(oam_dma_halt),
    APU_FIELD(oam_dma_aligned),
    APU_FIELD(oam_dma_page),
    APU_FIELD(oam_dma_index),
    APU_FIELD(oam_dma_value),
    APU_FIELD(strobe),
    APU_FIELD(strobed),
    APU_FIELD(shift),
    APU_FIELD(shift_delay),
    APU_FIELD(buttons),
};
#undef APU_FIELD

void cyc_apu_reset() {
    memset(&cyc_apu, 0, sizeof cyc_apu);
    cyc_stats.apu_spans = 0;
    cyc_stats.apu_span_cycles = 0;
    cyc_stats.apu_output_changes = 0;
    cyc_apu_mix_dirty = 1;
    cyc_apu_mix.quiet_left = 0;
    cyc_apu.put = 1;
    cyc_apu.reset_delay = -1;
    cyc_apu.dmc_rate = apu_dmc_rates[cyc_region & 1][0];
    cyc_apu.dmc_timer = 1022;
    cyc_apu.dmc_addr = 0xC000;
    cyc_apu.dmc_sample_addr = 0xC000;
    cyc_apu.dmc_sample_len = 1;
    cyc_apu.dmc_bits = 8;
    cyc_apu.dmc_silent = 1;
    cyc_apu.dmc_out_silent = 1;
    cyc_apu.noise_lfsr = 1;
    cyc_apu.noise_period = 4;
    cyc_apu.tri_output = 15;
}

void *cyc_apu_state_block(uint64_t *size) {
    *size = sizeof cyc_apu;
    cyc_apu_mix_dirty = 1;
    cyc_apu_mix.quiet_left = 0;
    return &cyc_apu;
}

bool cyc_apu_state_fits(const cyc_apu_state *a, int region) {
    const uint8_t flags[] = {a->put,       a->five_step,      a->irq_inhibit,     a->quarter,
                             a->half,      a->frame_irq,      a->frame_irq_clear, a->frame_irq_out,
                             a->dmc_irq_enable, a->dmc_loop,  a->dmc_irq,         a->dmc_silent,
                             a->dmc_have_buffer, a->dmc_out_silent, a->dmc_playing, a->dmc_enable,
                             a->oam_dma,   a->strobe};
    for (uint8_t f : flags)
        if (f > 1) return false;
    for (const cyc_apu_length &l : a->len)
        if (l.halt > 1 || l.reload_pending > 1 || l.enabled > 1) return false;
    if (a->pad0 != 0 || a->spare != 0) return false;
    for (const cyc_apu_pulse &q : a->pulse)
        if (q.period > 0x7FF || q.step > 7 || q.env_decay > 15) return false;
    if (a->tri_period > 0x7FF || a->tri_step > 31 || a->tri_output > 15 || a->tri_linear > 0x7F) return false;
    if (a->noise_lfsr >= 0x8000 || a->noise_env_decay > 15) return false;
    const int r = region & 1;
    bool noise = false, rate = false;
    for (int i = 0; i < 16; i++) {
        noise = noise || a->noise_period == apu_noise_periods[r][i];
        rate = rate || a->dmc_rate == apu_dmc_rates[r][i];
    }
    if (!noise || !rate) return false;
    // A sample is at most 255 * 16 + 1 bytes; the shifter holds 8 bits.
    return a->dmc_sample_len <= 4081 && a->dmc_bytes <= 4081 && a->dmc_bits <= 8 && a->dmc_level <= 127;
}

void cyc_apu_dump_text(FILE *f) {
    cyc_dump_fields(f, "apu.", &cyc_apu, cyc_apu_fields, 49);
}

uint64_t cyc_apu_hash(uint64_t seed) {
    return cyc_hash_fields(seed, &cyc_apu, cyc_apu_fields, 49);
}

// ---- [registers] -----------------------------------------------------------

// A length load takes effect on the next tick, and only while the channel
// is enabled.
static void cyc_apu_length_load(int c, uint8_t value) {
    cyc_apu_length *l = &cyc_apu.len[c];
    if (!l->enabled) return;
    l->reload_pending = 1;
    l->reload_value = apu_length_table[value >> 3];
}

static void apu_write_status(uint8_t value) {
    cyc_apu_state *a = &cyc_apu;
    const bool p = a->put != 0;
    a->dmc_enable = (value >> 4) & 1;
    for (int c = 0; c < 4; c++) {
        a->len[c].enabled = (value >> c) & 1;
        if (!a->len[c].enabled) a->len[c].counter = 0;
    }
    a->dmc_enable_delay = p ? 3 : 4;
    if (a->dmc_enable && a->dmc_bytes == 0) {
        a->dmc_addr = a->dmc_sample_addr;
        a->dmc_bytes = a->dmc_sample_len;
        if (a->dmc_silent) a->dmc_start_delay = 2;
    }
    a->dmc_irq = 0;
    // Enabling or disabling right around an output-cycle start interacts with
    // the reader's own DMA request; these are the windows where it shows.
    if (a->dmc_enable) {
        if ((a->dmc_timer == 10 && !p) || (a->dmc_timer == 8 && p)) a->implicit_abort_armed = 1;
    } else {
        if (a->dmc_timer == 2 && !p)
            a->dmc_enable_delay = 6;
        else if (a->dmc_timer == a->dmc_rate && p)
            a->dmc_enable_delay = 5;
    }
}

void apu_write(uint16_t address, uint8_t value) {
    cyc_apu_state *a = &cyc_apu;
    const int region = cyc_region & 1;
    cyc_apu_mix_dirty = 1;
    cyc_apu_mix.quiet_left = 0;
    if (address >= 0x4000 && address <= 0x400F) a->reg[address & 0xF] = value;
    switch (address) {
    case 0x4001:
    case 0x4005:
        a->pulse[(address >> 2) & 1].sweep_reload = 1;
        break;
    case 0x4002:
    case 0x4006: {
        cyc_apu_pulse *p = &a->pulse[(address >> 2) & 1];
        p->period = (uint16_t)((p->period & 0x700) | value);
        break;
    }
    case 0x4003:
    case 0x4007: {
        const int n = (address >> 2) & 1;
        cyc_apu_pulse *p = &a->pulse[n];
        cyc_apu_length_load(n, value);
        p->period = (uint16_t)((p->period & 0xFF) | ((value & 7) << 8));
        p->step = 0;
        p->env_start = 1;
        break;
    }
    case 0x400A:
        a->tri_period = (uint16_t)((a->tri_period & 0x700) | value);
        break;
    case 0x400B:
        cyc_apu_length_load(2, value);
        a->tri_period = (uint16_t)((a->tri_period & 0xFF) | ((value & 7) << 8));
        a->tri_linear_reload = 1;
        break;
    case 0x400E:
        a->noise_period = apu_noise_periods[region][value & 15];
        break;
    case 0x400F:
        cyc_apu_length_load(3, value);
        a->noise_env_start = 1;
        break;
    case 0x4010:
        a->dmc_loop = (value >> 6) & 1;
        a->dmc_irq_enable = (value >> 7) & 1;
        a->dmc_rate = apu_dmc_rates[region][value & 15];
        if (!a->dmc_irq_enable) a->dmc_irq = 0;
        break;
    case 0x4011:
        a->dmc_level = value & 0x7F;
        break;
    case 0x4012:
        a->dmc_sample_addr = (uint16_t)(0xC000 + 64 * value);
        break;
    case 0x4013:
        a->dmc_sample_len = (uint16_t)(16 * value + 1);
        break;
    case 0x4014:
        a->oam_dma = 1;
        a->oam_dma_first = 1;
        a->oam_dma_index = 0;
        a->oam_dma_page = value;
        break;
    case 0x4015:
        apu_write_status(value);
        break;
    case 0x4016:
        a->strobe = value & 1;
        if (!a->strobe) a->strobed = 0;
        break;
    case 0x4017:
        a->five_step = (value >> 7) & 1;
        a->irq_inhibit = (value >> 6) & 1;
        if (a->five_step) a->quarter = a->half = 1;
        if (a->irq_inhibit) a->frame_irq = a->frame_irq_out = 0;
        a->reset_delay = a->put ? 3 : 4;
        break;
    default:
        break;
    }
}

// The console's reset line reaches the APU as well as the CPU: the channels
// are silenced as by a write of 0 to $4015, the frame counter restarts as by a
// write of the last $4017 value (mode and interrupt inhibit kept), and the
// frame and DMC interrupt flags are cleared. Power-on does not come here: it
// clears the whole block.
void cyc_apu_soft_reset() {
    cyc_apu_state *a = &cyc_apu;
    apu_write(0x4015, 0);
    apu_write(0x4017, uint8_t(a->five_step << 7 | a->irq_inhibit << 6));
    a->frame_irq = a->frame_irq_out = a->frame_irq_clear = 0;
}

uint8_t cyc_apu_read_status() {
    cyc_apu_state *a = &cyc_apu;
    uint8_t v = (uint8_t)((a->dmc_irq << 7) | (a->frame_irq << 6) | (cyc_bus.internal_bus & 0x20));
    if (a->dmc_bytes != 0 && a->dmc_enable) v |= 0x10;
    for (int c = 0; c < 4; c++)
        if (a->len[c].counter != 0) v |= (uint8_t)(1 << c);
    cyc_bus.internal_bus = v;
    a->frame_irq_clear = 1;
    cyc_apu_mix.quiet_left = 0;
    return v;
}

uint8_t cyc_apu_read_pad(int port) {
    port &= 1;
    const uint8_t bit = cyc_apu.shift[port] >> 7;
    cyc_apu.shift_delay[port] = 2;
    cyc_apu.strobed = 0;
    cyc_apu_mix.quiet_left = 0;
    return bit;
}

void cyc_apu_set_buttons(int port, uint8_t buttons) {
    cyc_apu.buttons[port & 1] = buttons;
}

// ---- [tick] ----------------------------------------------------------------

static void apu_ports_shift() {
    cyc_apu_state *a = &cyc_apu;
    for (int n = 0; n < 2; n++) {
        if (a->strobe) {
            a->shift_delay[n] = 0;
        } else if (a->shift_delay[n] != 0 && --a->shift_delay[n] == 0) {
            a->shift[n] = (uint8_t)((a->shift[n] << 1) | 1);
        }
    }
}

// One step of the DMC output unit, when its timer runs out.
static void apu_dmc_output_step(uint8_t cooldown) {
    cyc_apu_state *a = &cyc_apu;
    if (!a->dmc_out_silent) {
        if (a->dmc_shifter & 1) {
            if (a->dmc_level <= 125) a->dmc_level += 2;
        } else if (a->dmc_level >= 2) {
            a->dmc_level -= 2;
        }
    }
    a->dmc_shifter >>= 1;
    if (--a->dmc_bits != 0) return;
    // A new output cycle starts.
    a->dmc_bits = 8;
    a->dmc_out_silent = !a->dmc_have_buffer;
    if (a->dmc_have_buffer) {
        a->dmc_shifter = a->dmc_buffer;
        a->dmc_have_buffer = 0;
    }
    if (a->dmc_bytes != 0 || a->implicit_abort_armed) {
        // Right after a fetch the reader cannot ask again.
        if (!a->dmc_dma && cooldown != 2) a->dmc_dma = a->dmc_dma_halt = 1;
        if (a->implicit_abort_armed) {
            a->implicit_abort = 1;
            a->implicit_abort_armed = 0;
        }
        a->dmc_silent = 0;
    } else {
        a->dmc_silent = 1;
    }
}

static void apu_envelope_clock(uint8_t *start, uint8_t *divider, uint8_t *decay, uint8_t r) {
    if (*start) {
        *start = 0;
        *decay = 15;
        *divider = r & 15;
    } else if (*divider != 0) {
        (*divider)--;
    } else {
        *divider = r & 15;
        if (*decay != 0)
            (*decay)--;
        else if (r & 0x20)
            *decay = 15;
    }
}

static void apu_quarter_clock() {
    cyc_apu_state *a = &cyc_apu;
    cyc_apu_mix_dirty = 1;
    for (int n = 0; n < 2; n++) {
        cyc_apu_pulse *p = &a->pulse[n];
        apu_envelope_clock(&p->env_start, &p->env_divider, &p->env_decay, a->reg[n * 4]);
    }
    apu_envelope_clock(&a->noise_env_start, &a->noise_env_divider, &a->noise_env_decay, a->reg[12]);
    const uint8_t r = a->reg[8];
    if (a->tri_linear_reload)
        a->tri_linear = r & 0x7F;
    else if (a->tri_linear != 0)
        a->tri_linear--;
    if (!(r & 0x80)) a->tri_linear_reload = 0;
}

// The period the sweep unit aims at; computed whether or not the sweep is
// enabled, because a target beyond $7FF mutes the channel either way.
static uint32_t apu_sweep_target(int n) {
    const cyc_apu_pulse *p = &cyc_apu.pulse[n];
    const uint8_t s = cyc_apu.reg[1 + n * 4];
    const int32_t d = p->period >> (s & 7);
    if (!(s & 0x08)) return (uint32_t)(p->period + d);
    // Pulse 1 negates in ones' complement, pulse 2 in two's complement.
    const int32_t t = (int32_t)p->period - d - (n == 0 ? 1 : 0);
    return t < 0 ? 0u : (uint32_t)t;
}

static void apu_sweep_clock() {
    cyc_apu_state *a = &cyc_apu;
    cyc_apu_mix_dirty = 1;
    for (int n = 0; n < 2; n++) {
        cyc_apu_pulse *p = &a->pulse[n];
        const uint8_t s = a->reg[1 + n * 4];
        if (p->sweep_divider == 0) {
            const uint32_t target = apu_sweep_target(n);
            if ((s & 7) != 0 && (s & 0x80) && p->period >= 8 && target <= 0x7FF) p->period = (uint16_t)target;
            p->sweep_reload = 0;
            p->sweep_divider = (s >> 4) & 7;
        } else if (p->sweep_reload) {
            p->sweep_reload = 0;
            p->sweep_divider = (s >> 4) & 7;
        } else {
            p->sweep_divider--;
        }
    }
}

static void apu_length_clock(bool half) {
    for (int c = 0; c < 4; c++) {
        cyc_apu_length *l = &cyc_apu.len[c];
        if (!half) {
            if (l->reload_pending) l->counter = l->reload_value;
            l->reload_pending = 0;
            continue;
        }
        // A reload that meets a half clock on a nonzero counter is dropped;
        // one that is applied is not decremented in the same tick.
        if (l->reload_pending && l->counter == 0)
            l->counter = l->reload_value;
        else
            l->reload_pending = 0;
        if (!l->enabled) l->counter = 0;
        if (l->counter != 0 && !l->halt && !l->reload_pending) l->counter--;
    }
}

// A halt written in a cycle acts from the next tick on.
static void apu_refresh_halts() {
    cyc_apu_state *a = &cyc_apu;
    a->len[0].halt = (a->reg[0] >> 5) & 1;
    a->len[1].halt = (a->reg[4] >> 5) & 1;
    a->len[2].halt = (a->reg[8] >> 7) & 1;
    a->len[3].halt = (a->reg[12] >> 5) & 1;
}

static void apu_quiet_tick();
static void apu_quiet_start();

// A quiet span is under way and nothing has touched the APU since it was
// worked out: no register write (the mix is clean; a write also drops the
// span, which is what tells a silent APU, whose mix is never made) and no
// tick outside it.
static bool apu_quiet_known() {
    const cyc_apu_mix_cache *m = &cyc_apu_mix;
    return m->quiet_left != 0 && (!m->dirty || !cyc_audio_output.on) && m->quiet_counter == cyc_apu.counter;
}

void cyc_apu_tick() {
    cyc_apu_mix_cache *m = &cyc_apu_mix;
    if (m->quiet_left != 0) {
        if (apu_quiet_known() && !cyc_switch(CYC_SWITCH_APU_SINGLE_TICKS_ONLY) &&
            !cyc_switch(CYC_SWITCH_APU_QUIET_TICKS_OFF)) {
            apu_quiet_tick();
            return;
        }
        m->quiet_left = 0;
    }
    cyc_apu_state *a = &cyc_apu;
    const bool audio = cyc_audio_output.on != 0;

    apu_ports_shift();

    if (a->put) {
        if (a->frame_irq_clear) a->frame_irq_clear = a->frame_irq_out = a->frame_irq = 0;
        if (a->dmc_start_delay != 0 && --a->dmc_start_delay == 0 && !a->dmc_dma) {
            a->dmc_dma = a->dmc_dma_halt = 1;
            a->dmc_silent = 0;
        }
    } else {
        if (a->strobe) {
            if (!a->strobed) {
                a->shift[0] = a->buttons[0];
                a->shift[1] = a->buttons[1];
                a->strobed = 1;
            }
        } else {
            a->strobed = 0;
        }
        const uint8_t c = a->dmc_dma_cooldown;
        a->dmc_timer = (uint16_t)(a->dmc_timer - 2);
        if (a->dmc_timer == 0) {
            a->dmc_timer = a->dmc_rate;
            apu_dmc_output_step(c);
        }
        if (c != 0) a->dmc_dma_cooldown = (uint8_t)(c - 2);
    }

    if (a->dmc_enable_delay != 0 && --a->dmc_enable_delay == 0) {
        a->dmc_playing = a->dmc_enable;
        if (!a->dmc_playing) a->dmc_bytes = 0;
    }

    // Frame counter.
    if (a->reset_delay >= 0) {
        a->reset_delay--;
        if (a->reset_delay < 0) a->counter = 0;
    }
    a->counter++;
    const apu_frame_steps *st = &apu_steps[cyc_region & 1];
    bool quarter = a->quarter != 0;
    bool half = a->half != 0;
    const uint16_t k = a->counter;
    // Every step but the first three lies at or beyond the four-step flag's.
    if (k < st->irq && k != st->q1 && k != st->q2 && k != st->q3) {
        // No step in this cycle.
    } else if (k == st->q1 || k == st->q3) {
        quarter = true;
    } else if (k == st->q2) {
        quarter = half = true;
    } else if (!a->five_step) {
        if (k == st->irq) {
            a->frame_irq = 1;
        } else if (k == st->end4) {
            a->frame_irq = 1;
            if (!a->irq_inhibit) a->frame_irq_out = 1;
            quarter = half = true;
        } else if (k == st->wrap4) {
            a->frame_irq = !a->irq_inhibit;
            if (!a->irq_inhibit) a->frame_irq_out = 1;
            a->counter = 0;
        }
    } else if (k == st->end5) {
        quarter = half = true;
    } else if (k == st->wrap5) {
        a->counter = 0;
    }

    if (quarter) {
        a->quarter = 0;
        if (audio) apu_quarter_clock();
    }
    if (half && audio) apu_sweep_clock();
    bool reload = false;
    for (int c = 0; c < 4; c++) reload |= a->len[c].reload_pending != 0;
    if (half || reload) {
        cyc_apu_mix_dirty = 1;
        apu_length_clock(half);
    }
    a->half = 0;
    apu_refresh_halts();

    if (audio) apu_sample();
    a->put = !a->put;
    if (!cyc_switch(CYC_SWITCH_APU_SINGLE_TICKS_ONLY) && !cyc_switch(CYC_SWITCH_APU_QUIET_TICKS_OFF)) apu_quiet_start();
}

// ---- [timers] --------------------------------------------------------------

void cyc_apu_run_timers() {
    cyc_apu_state *a = &cyc_apu;
    if (!a->put) {
        for (int n = 0; n < 2; n++) {
            cyc_apu_pulse *p = &a->pulse[n];
            if (p->timer == 0) {
                p->timer = p->period;
                p->step = (p->step + 1) & 7;
                if (a->len[n].counter != 0 && p->period >= 8) cyc_apu_mix_dirty = 1;
            } else {
                p->timer--;
            }
        }
    }
    if (a->noise_timer == 0) {
        if (a->len[3].counter != 0) cyc_apu_mix_dirty = 1;
        const int k = (a->reg[14] & 0x80) ? 6 : 1;
        const uint16_t feedback = (uint16_t)((a->noise_lfsr ^ (a->noise_lfsr >> k)) & 1);
        a->noise_lfsr = (uint16_t)((feedback << 14) | (a->noise_lfsr >> 1));
        a->noise_timer = (uint16_t)(a->noise_period - 1);
    } else {
        a->noise_timer--;
    }
    if (a->tri_timer == 0) {
        a->tri_timer = a->tri_period;
        if (a->len[2].counter != 0 && a->tri_linear != 0) a->tri_step = (a->tri_step + 1) & 31;
    } else {
        a->tri_timer--;
    }
    // Ultrasonic periods freeze the output instead of producing a pop-laden
    // hiss.
    if (a->tri_period >= 2) {
        const uint8_t out = a->tri_step >= 16 ? (uint8_t)(a->tri_step - 16) : (uint8_t)(15 - a->tri_step);
        if (out != a->tri_output) {
            a->tri_output = out;
            cyc_apu_mix_dirty = 1;
        }
    }
}

static uint8_t apu_volume(uint8_t r, uint8_t decay) {
    return (r & 0x10) ? (r & 15) : decay;
}

void cyc_apu_channel_levels(uint8_t out[5]) {
    const cyc_apu_state *a = &cyc_apu;
    for (int n = 0; n < 2; n++) {
        const cyc_apu_pulse *p = &a->pulse[n];
        const uint8_t r = a->reg[n * 4];
        const bool high = (apu_duty[r >> 6] >> (7 - p->step)) & 1;
        const bool mute = !high || a->len[n].counter == 0 || p->period < 8 || apu_sweep_target(n) > 0x7FF;
        out[n] = mute ? 0 : apu_volume(r, p->env_decay);
    }
    out[2] = a->tri_output;
    const bool noise_mute = a->len[3].counter == 0 || (a->noise_lfsr & 1);
    out[3] = noise_mute ? 0 : apu_volume(a->reg[12], a->noise_env_decay);
    out[4] = a->dmc_level;
}

// ---- [irq] -----------------------------------------------------------------

void cyc_apu_update_irq_line() {
    cyc_apu_state *a = &cyc_apu;
    cyc_bus.irq_line = (cyc_cart_irq_line() || a->dmc_irq || a->frame_irq_out) ? 1 : 0;
    // The flag reaches the line one update later.
    if (a->frame_irq && !a->irq_inhibit) a->frame_irq_out = 1;
}

// ---- [dma] -----------------------------------------------------------------

// The halted CPU repeats its read: a full bus read with its side effects.
static void apu_dma_dummy_read() {
    if (cyc_trace_enabled) cyc_trace_mark_dma(true);
    cyc_bus_read(cyc_bus.cpu_addr);
}

static void cyc_apu_oam_dma_put() {
    cyc_apu_state *a = &cyc_apu;
    if (!a->oam_dma_aligned) {
        apu_dma_dummy_read();
        return;
    }
    cyc_bus_write_dma(0x2004, a->oam_dma_value);
    if (++a->oam_dma_index == 0) a->oam_dma = a->oam_dma_aligned = 0;
}

static void cyc_apu_dmc_fetch() {
    cyc_apu_state *a = &cyc_apu;
    cyc_apu_mix.quiet_left = 0;
    a->dmc_buffer = cyc_bus_read(a->dmc_addr);
    a->dmc_have_buffer = 1;
    a->dmc_addr = a->dmc_addr == 0xFFFF ? 0x8000 : (uint16_t)(a->dmc_addr + 1);
    if (a->dmc_bytes != 0) a->dmc_bytes--;
    if (a->dmc_bytes == 0) {
        if (a->dmc_loop) {
            a->dmc_addr = a->dmc_sample_addr;
            a->dmc_bytes = a->dmc_sample_len;
        } else {
            a->dmc_playing = 0;
            if (a->dmc_irq_enable) a->dmc_irq = 1;
        }
    }
    a->dmc_dma = 0;
    a->oam_dma_aligned = 0;  // an OAM DMA in progress has to re-align
    a->dmc_dma_cooldown = 2;
}

// While an extra scanline is inserted the APU stands still, so its put/get
// phase no longer follows the CPU cycle; the cycle count's parity stands in.
static bool apu_dma_put_cycle() {
    if (cyc_extra_lines.active) return (cyc_bus.cycles & 1) != 0;
    return cyc_apu.put != 0;
}

void cyc_apu_dma_cycle() {
    cyc_apu_state *a = &cyc_apu;
    if (cyc_trace_enabled) cyc_trace_mark_dma(false);
    bool put = apu_dma_put_cycle();
    if (a->oam_dma && a->oam_dma_first) {
        a->oam_dma_first = 0;
        if (!put) a->oam_dma_halt = 1;
    }
    if (put) {
        if ((a->dmc_dma && !a->oam_dma) || a->oam_dma_halt)
            apu_dma_dummy_read();
        else
            cyc_apu_oam_dma_put();
        return;
    }
    const bool h = a->oam_dma_halt != 0;
    if (a->dmc_dma && !a->dmc_dma_halt) {
        cyc_apu_dmc_fetch();
    } else if ((a->dmc_dma && !a->oam_dma && a->dmc_dma_halt) || h) {
        apu_dma_dummy_read();
    } else {
        // The OAM read takes the cycle; a DMC halt requested meanwhile is
        // absorbed by it.
        a->oam_dma_value = cyc_bus_read((uint16_t)(a->oam_dma_page << 8 | a->oam_dma_index));
        a->oam_dma_aligned = 1;
    }
    a->dmc_dma_halt = a->oam_dma_halt = 0;
}

// ---- [bulk] ----------------------------------------------------------------

bool cyc_apu_quiet() {
    const cyc_apu_state *a = &cyc_apu;
    if (a->dmc_irq || a->frame_irq_out || a->implicit_abort_armed || a->implicit_abort || a->dmc_start_delay ||
        a->dmc_enable_delay || a->dmc_dma || a->oam_dma || a->dmc_bytes)
        return false;
    return a->irq_inhibit || (a->five_step && !a->frame_irq);
}

// The frame interrupt's room with the OAM DMA left out of the test.
static uint32_t apu_frame_irq_room() {
    const cyc_apu_state *a = &cyc_apu;
    if (a->dmc_irq || a->frame_irq_out || a->implicit_abort_armed || a->implicit_abort || a->dmc_start_delay ||
        a->dmc_enable_delay || a->dmc_dma || a->dmc_bytes || a->five_step || a->irq_inhibit || a->frame_irq ||
        a->frame_irq_clear || a->reset_delay >= 0)
        return 0;
    // A tick raises the flag where the counter it counts reaches the step.
    const apu_frame_steps *st = &apu_steps[cyc_region & 1];
    return a->counter < st->irq ? uint32_t(st->irq - a->counter - 1) : 0;
}

uint32_t cyc_apu_cycles_to_frame_irq() { return cyc_apu.oam_dma ? 0 : apu_frame_irq_room(); }

uint32_t cyc_apu_cycles_for_oam_dma() {
    const cyc_apu_state *a = &cyc_apu;
    if (a->dmc_irq || a->frame_irq_out || a->implicit_abort_armed || a->implicit_abort || a->dmc_start_delay ||
        a->dmc_enable_delay || a->dmc_dma || a->dmc_dma_halt || a->dmc_bytes)
        return 0;
    if (a->irq_inhibit || (a->five_step && !a->frame_irq)) return ~uint32_t(0);
    return apu_frame_irq_room();
}

// The channel timers of a quiet span: the same counts as s single ticks, in
// which no audible channel changes its output.
static void apu_bulk_timers(uint32_t s) {
    cyc_apu_state *a = &cyc_apu;
    const uint32_t gets = (s - a->put + 1) >> 1;
    for (int n = 0; n < 2; n++) {
        cyc_apu_pulse *p = &a->pulse[n];
        if (gets <= p->timer) {
            p->timer = (uint16_t)(p->timer - gets);
        } else {
            const uint32_t after = gets - p->timer - 1;  // gets after the first wrap
            const uint32_t len = p->period + 1u;
            p->step = (uint8_t)((p->step + 1 + after / len) & 7);
            p->timer = (uint16_t)(p->period - after % len);
        }
    }
    // The noise register steps once per wrap even while the channel is
    // silent. Eight steps at once: each of their feedback bits comes from
    // two bits of the register as it stands (tap 1 or 6, so bits 0..13).
    if (s <= a->noise_timer) {
        a->noise_timer = (uint16_t)(a->noise_timer - s);
    } else {
        const uint32_t after = s - a->noise_timer - 1;
        uint32_t wraps = 1 + after / a->noise_period;
        a->noise_timer = (uint16_t)(a->noise_period - 1 - after % a->noise_period);
        const int k = (a->reg[14] & 0x80) ? 6 : 1;
        uint32_t r = a->noise_lfsr;
        for (; wraps >= 8; wraps -= 8) r = (r >> 8) | (((r ^ (r >> k)) & 0xFF) << 7);
        for (; wraps != 0; wraps--) r = (((r ^ (r >> k)) & 1) << 14) | (r >> 1);
        a->noise_lfsr = (uint16_t)r;
    }
    // The triangle's sequencer moves only while it plays; at periods of 2 and
    // up a playing triangle ends the span before its timer runs out, below
    // that its output is frozen anyway.
    if (s <= a->tri_timer) {
        a->tri_timer = (uint16_t)(a->tri_timer - s);
    } else {
        const uint32_t after = s - a->tri_timer - 1;
        const uint32_t len = a->tri_period + 1u;
        a->tri_timer = (uint16_t)(a->tri_period - after % len);
        if (a->len[2].counter != 0 && a->tri_linear != 0) a->tri_step = (uint8_t)((a->tri_step + 1 + after / len) & 31);
    }
}

// A channel at volume 0 outputs 0 whatever its sequencer does: its timer
// wraps change nothing that is heard, so they need not end a span. The
// volume only changes on frame steps and register writes, which end spans.
static bool apu_pulse_audible(int n) {
    const cyc_apu_state *a = &cyc_apu;
    return a->len[n].counter != 0 && a->pulse[n].period >= 8 && apu_sweep_target(n) <= 0x7FF &&
           apu_volume(a->reg[n * 4], a->pulse[n].env_decay) != 0;
}

static bool apu_noise_audible() {
    const cyc_apu_state *a = &cyc_apu;
    return a->len[3].counter != 0 && apu_volume(a->reg[12], a->noise_env_decay) != 0;
}

static uint32_t apu_min(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

// Cycles from now in which no frame step or DMC step falls and nothing is
// pending that only a whole tick makes (0: none): in them only the channels'
// timers run.
static uint32_t apu_timer_span(uint32_t n) {
    const cyc_apu_state *a = &cyc_apu;
    if (a->strobed || a->shift_delay[0] || a->shift_delay[1] || a->frame_irq_clear || a->reset_delay >= 0 ||
        a->quarter || a->half || a->dmc_dma_cooldown || a->dmc_start_delay || a->dmc_enable_delay)
        return 0;
    for (int c = 0; c < 4; c++)
        if (a->len[c].reload_pending) return 0;
    uint32_t span = n;

    const apu_frame_steps *st = &apu_steps[cyc_region & 1];
    const uint16_t four[6] = {st->q1, st->q2, st->q3, st->irq, st->end4, st->wrap4};
    const uint16_t five[4] = {st->q1, st->q2, st->q3, st->end5};
    const uint16_t *steps = a->five_step ? five : four;
    const int count = a->five_step ? 4 : 6;
    uint32_t frame = 0;
    for (int i = 0; i < count; i++)
        if (steps[i] > a->counter) {
            frame = steps[i] - a->counter - 1u;
            break;
        }
    span = apu_min(span, frame);

    if ((a->dmc_timer & 1) == 0) span = apu_min(span, (a->dmc_timer ? a->dmc_timer : 65536u) + a->put - 2u);
    return span;
}

// Cycles from now before a playing channel's output may change (UINT32_MAX:
// none can): a pulse's duty bit, the triangle's step, or the noise register's
// bit 0, which after j wraps is the register's bit j as it stands.
static uint32_t apu_channel_span() {
    const cyc_apu_state *a = &cyc_apu;
    uint32_t span = UINT32_MAX;
    for (int n = 0; n < 2; n++) {
        if (!apu_pulse_audible(n)) continue;
        const cyc_apu_pulse *p = &a->pulse[n];
        const uint32_t j = apu_duty_run[a->reg[n * 4] >> 6][p->step];
        span = apu_min(span, a->put + 2u * (p->timer + (j - 1) * (p->period + 1u)));
    }
    if (a->tri_period >= 2) {
        const uint8_t out = a->tri_step >= 16 ? (uint8_t)(a->tri_step - 16) : (uint8_t)(15 - a->tri_step);
        if (out != a->tri_output) return 0;
        if (a->len[2].counter != 0 && a->tri_linear != 0) span = apu_min(span, a->tri_timer);
    }
    if (apu_noise_audible()) {
        // The first of bits 1..13 unlike bit 0, or 14.
        const uint32_t r = a->noise_lfsr;
        const uint32_t unlike = (r ^ (0u - (r & 1))) & 0x3FFEu;
        const uint32_t j = unlike != 0 ? uint32_t(__builtin_ctz(unlike)) : 14u;
        span = apu_min(span, a->noise_timer + (j - 1) * (uint32_t)a->noise_period);
    }
    return span;
}

// Cycles from now in which no channel output, frame step or DMC step falls,
// nor, with `to_sample`, an output sample (0: none). Without an audio output
// the channels' timers and the mix stand still, and only the frame and DMC
// steps end a span.
static uint32_t apu_quiet_span(uint32_t n, bool to_sample) {
    const cyc_apu_state *a = &cyc_apu;
    const bool audio = cyc_audio_output.on != 0;
    if (audio && (cyc_apu_mix_dirty || a->dmc_level != cyc_apu_last_dmc_level)) return 0;
    uint32_t span = apu_timer_span(n);
    if (!audio || span == 0) return span;
    span = apu_min(span, apu_channel_span());
    if (!to_sample) return span;
    const uint32_t k = cyc_apu_output_cycles_to_sample();
    return apu_min(span, k < 2 ? 0 : k - 1);
}

static void apu_bulk_advance(uint32_t s) {
    cyc_apu_state *a = &cyc_apu;
    const bool audio = cyc_audio_output.on != 0;
    const uint32_t gets = (s - a->put + 1) >> 1;
    if (audio) apu_bulk_timers(s);
    a->counter = (uint16_t)(a->counter + s);
    a->dmc_timer = (uint16_t)(a->dmc_timer - 2 * gets);
    apu_refresh_halts();
    if (audio) cyc_apu_output_add_quiet(s);
    a->put ^= s & 1;
    cyc_stats.apu_span_cycles += s;
}

// The cycle of a timer span where a playing channel's output changes: its
// tick runs the timers and mixes the levels again; nothing else of a tick
// happens in a timer span.
static void apu_change_cycle() {
    cyc_apu_state *a = &cyc_apu;
    if (!a->put) a->dmc_timer = (uint16_t)(a->dmc_timer - 2);
    cyc_apu_run_timers();
    a->counter++;
    apu_refresh_halts();
    cyc_apu_mix_levels();
    cyc_apu_output_quiet_cycle();
    a->put ^= 1;
    cyc_stats.apu_span_cycles++;
    cyc_stats.apu_output_changes++;
}

// s cycles of a timer span with the mix clean, through the changes of the
// playing channels' outputs: the cycles between changes go as quiet spans.
// Returns the cycles after them before a channel's output may change.
static uint32_t apu_channel_stretch(uint32_t s) {
    for (;;) {
        const uint32_t q = apu_channel_span();
        if (q >= s) {
            apu_bulk_advance(s);
            return q - s;
        }
        if (q != 0) apu_bulk_advance(q);
        apu_change_cycle();
        s -= q + 1;
        if (s == 0) return 0;
    }
}

// Boards whose expansion audio or per-cycle work would need every cycle are
// ticked one by one. Without an audio output nothing of the channels' timers
// runs, so only the frame counter and the DMC's timer move in bulk.
static bool apu_bulk_allowed() {
    const cyc_apu_state *a = &cyc_apu;
    if (a->strobe || !cyc_board.batch || cyc_board.audio_level) return false;
    if (!cyc_audio_output.on) return true;
    if (a->noise_period == 0 || a->noise_lfsr >= 0x8000) return false;  // only from a damaged state
    if (a->len[2].counter != 0 && a->tri_linear != 0 && a->tri_period >= 2 && a->tri_period <= 7) return false;
    if (a->noise_period < 8 && apu_noise_audible()) return false;
    return true;
}

// A tick of a quiet span: the timers move, the output takes the cached mix.
// Without an audio output only the frame counter and the DMC's timer move.
static void apu_quiet_tick() {
    cyc_apu_state *a = &cyc_apu;
    cyc_apu_mix_cache *m = &cyc_apu_mix;
    const bool audio = cyc_audio_output.on != 0;
    m->quiet_left--;
    if (!a->put) a->dmc_timer = (uint16_t)(a->dmc_timer - 2);
    if (audio) {
        cyc_apu_run_timers();
        // A timer wrap marks the mix for a new look; in a quiet span it
        // would find the same levels.
        m->dirty = 0;
    }
    a->counter++;
    a->put ^= 1;
    m->quiet_counter = a->counter;
    if (audio) cyc_apu_output_quiet_cycle();
    cyc_stats.apu_span_cycles++;
}

// After a whole tick: the quiet span that starts here, if any.
static void apu_quiet_start() {
    if (!apu_bulk_allowed()) return;
    const uint32_t s = apu_quiet_span(UINT32_MAX, false);
    if (s == 0) return;
    cyc_apu_mix.quiet_left = s;
    cyc_apu_mix.quiet_counter = cyc_apu.counter;
    cyc_stats.apu_spans++;
}

void cyc_apu_run_cycles(uint32_t n) {
    // A few cycles of a known quiet span cost less as quiet ticks.
    if (n <= 4 || cyc_switch(CYC_SWITCH_APU_SINGLE_TICKS_ONLY) || !apu_bulk_allowed()) {
        while (n-- != 0) cyc_apu_tick();
        return;
    }
    if (cyc_switch(CYC_SWITCH_APU_SAMPLE_BLOCKS_OFF)) {
        cyc_apu_mix.quiet_left = 0;
        while (n > 3) {
            const uint32_t s = apu_quiet_span(n, true);
            if (s < 4) {
                cyc_apu_tick();
                n--;
            } else {
                apu_bulk_advance(s);
                cyc_stats.apu_spans++;
                n -= s;
            }
        }
        while (n-- != 0) cyc_apu_tick();
        return;
    }
    // Quiet spans run through output samples; what is left of the last one
    // carries on into the ticks that follow.
    while (n != 0) {
        cyc_apu_mix_cache *m = &cyc_apu_mix;
        uint32_t left = apu_quiet_known() ? m->quiet_left : 0;
        if (left == 0 && n > 1 && cyc_audio_output.on && !cyc_apu_mix_dirty &&
            cyc_apu.dmc_level == cyc_apu_last_dmc_level && !cyc_switch(CYC_SWITCH_APU_CHANNEL_STRETCHES_OFF)) {
            // Where playing channels change their outputs, the stretch runs
            // through the changes up to the next frame or DMC step; the quiet
            // span it ends in carries on into the cycles after it.
            const uint32_t span = apu_timer_span(UINT32_MAX);
            if (span > 1) {
                const uint32_t t = apu_min(span, n);
                const uint32_t quiet = apu_min(apu_channel_stretch(t), span - t);
                cyc_stats.apu_spans++;
                n -= t;
                m->quiet_left = cyc_switch(CYC_SWITCH_APU_QUIET_TICKS_OFF) ? 0 : quiet;
                m->quiet_counter = cyc_apu.counter;
                continue;
            }
        }
        if (left == 0 && n > 1) {
            left = apu_quiet_span(UINT32_MAX, false);
            if (left != 0) cyc_stats.apu_spans++;
        }
        if (left == 0) {
            cyc_apu_tick();
            n--;
            continue;
        }
        const uint32_t s = apu_min(left, n);
        apu_bulk_advance(s);
        n -= s;
        m->quiet_left = cyc_switch(CYC_SWITCH_APU_QUIET_TICKS_OFF) ? 0 : left - s;
        m->quiet_counter = cyc_apu.counter;
    }
}
