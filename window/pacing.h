// Frame pacing, present decisions and the audio queue's rules, on a clock
// the caller hands in (SDL's performance counter in the window, a fake one
// in tests).
#pragma once

#include <cstddef>
#include <cstdint>

struct cyc_pace_clock {
    void *user;
    uint64_t (*now)(void *user);                 // ticks
    void (*delay_ms)(void *user, uint32_t ms);  // a coarse sleep
    uint64_t frequency;                          // ticks per second
};

struct cyc_pacing {
    uint64_t frequency;
    uint64_t period;  // ticks per frame
    uint64_t deadline;
    uint64_t last_present;  // 0: never presented
    int32_t paced;          // passes paced so far
};

void cyc_pacing_start(cyc_pacing *p, uint64_t frequency, double frame_seconds, uint64_t now);

// What decides whether a frame is shown.
struct cyc_present_inputs {
    bool free_running;  // fast-forward, disk fast load or --uncapped
    bool menu_visible;
    bool paused;
    bool vsync_on;
    bool disk_fast;  // the disk drive loads at full speed
    bool capture_due;  // a --present-every capture falls on this frame
};
// Under VSync a loop more than a period behind runs frames without showing
// them, but shows one at least every six periods; free-running with VSync
// still on shows none; a fast disk load shows one per period at most. A frame
// due for a periodic capture is always shown: the capture reads what was
// presented, and a loaded machine would otherwise lose it.
bool cyc_pacing_present_due(const cyc_pacing *p, uint64_t now, const cyc_present_inputs *in);
inline bool cyc_pacing_vsync_wanted(bool vsync_setting, bool free_running) { return vsync_setting && !free_running; }

// After a pass: the next deadline, slept to coarsely and spun to finely; a
// loop more than a quarter second late starts over from now.
void cyc_pacing_wait(cyc_pacing *p, const cyc_pace_clock *clock, bool free_running);

// ---- Audio ----------------------------------------------------------------
enum : size_t { CYC_AUDIO_BLOCK = 4096 };
struct cyc_audio_gate {
    bool catch_up;  // a re-simulated online frame
    bool device_open;
    bool fast;
    bool menu_visible;
    bool paused;
    bool audio_enabled;
    uint32_t queued_bytes;  // what SDL still holds
    int32_t rate;           // obtained sample rate
};
// Whether a drained block is queued (else it is dropped): never when SDL
// already holds a tenth of a second of mono 16-bit audio.
bool cyc_audio_queue_allowed(const cyc_audio_gate *g);
// Volume below 100 percent, truncated toward zero.
void cyc_audio_scale(int16_t *samples, size_t count, int32_t volume);
