// Pacing and the audio queue's rules. The clock is the caller's: nothing
// here reads the time on its own.
#include "window/pacing.h"

void cyc_pacing_start(cyc_pacing *p, uint64_t frequency, double frame_seconds, uint64_t now) {
    p->frequency = frequency;
    // Cut to whole ticks: a billion ticks a second at 1/60 second gives 16666666. At least one
    // tick is kept so that the deadline always advances.
    p->period = (uint64_t)((double)frequency * frame_seconds);
    if (p->period == 0) p->period = 1;
    p->deadline = now;
    p->last_present = 0;
    p->paced = 0;
}

bool cyc_pacing_present_due(const cyc_pacing *p, uint64_t now, const cyc_present_inputs *in) {
    if (in->capture_due) return true;
    // The deadline is compared first because the ticks are unsigned; a deadline still ahead would
    // make the difference huge.
    if (!in->free_running && !in->menu_visible && !in->paused && in->vsync_on && now >= p->deadline &&
        now - p->deadline >= p->period && now - p->last_present < 6 * p->period)
        return false;
    if (in->free_running && in->vsync_on) return false;
    if (in->disk_fast && now - p->last_present < p->period) return false;
    return true;
}

void cyc_pacing_wait(cyc_pacing *p, const cyc_pace_clock *clock, bool free_running) {
    uint64_t now = clock->now(clock->user);
    if (free_running) {
        p->deadline = now;
        return;
    }
    p->deadline += p->period;
    if (p->deadline > now) {
        uint64_t ms = (p->deadline - now) * 1000 / clock->frequency;
        // Sleeps a millisecond short and spins the rest: 5.4 ms left means a sleep of 4.
        if (ms > 1) clock->delay_ms(clock->user, (uint32_t)(ms - 1));
        while (clock->now(clock->user) < p->deadline) {
        }
    } else if (now - p->deadline > clock->frequency / 4) {
        p->deadline = now;
    }
}

bool cyc_audio_queue_allowed(const cyc_audio_gate *g) {
    // At a rate of 48000 the limit is 9600 bytes.
    return !g->catch_up && g->device_open && !g->fast && !g->menu_visible && !g->paused && g->audio_enabled &&
           g->queued_bytes < (uint32_t)(g->rate / 10) * 2;
}

void cyc_audio_scale(int16_t *samples, size_t count, int32_t volume) {
    if (volume >= 100) return;
    // The product is an int, so it cannot overflow for volumes from 0 to 99; -5 at 50 gives -2.
    for (size_t i = 0; i < count; i++) samples[i] = (int16_t)(samples[i] * volume / 100);
}
