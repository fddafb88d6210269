// Input scripts and Zapper schedules: pad steps, cheat and disk commands by
// frame, read from text files and applied frame by frame.
//
// A script line is a frame number and a command: a cheat command (POKE,
// HOLD, HOLD_MAX, HOLD_MIN, UNHOLD), a disk command (DISK_...), or a pad
// step: "N:" sets port N's buttons, "LN:" latches them over the set state,
// "LN:=" releases the latch, "XN:" gives the game module an extra input word,
// and a bare button list sets port 1.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint8_t {
    CYC_SCRIPT_SET = 0,
    CYC_SCRIPT_LATCH = 1,
    CYC_SCRIPT_RELEASE = 2,
    CYC_SCRIPT_EXTRA = 3,
};

// One pad step.
struct cyc_script_event {
    int32_t frame;
    uint8_t port;     // 0..3
    uint8_t buttons;  // pad byte: A $80, B $40, Select $20, Start $10, Up, Down, Left, Right
    uint8_t kind;     // CYC_SCRIPT_*
    uint32_t extra;   // the extra input word (CYC_SCRIPT_EXTRA only)
};

// One Zapper schedule line: from `frame` on the gun aims at x, y.
struct cyc_script_zapper_event {
    int32_t frame;
    int32_t x;
    int32_t y;
    int32_t trigger;  // 0 or 1
};

// The scripted pads and extra words as the applied steps left them.
struct cyc_script_pads {
    uint8_t set[4];
    uint8_t latched[4];
    uint8_t latch_on[4];
    uint32_t word[4];
    uint8_t given[4];  // the port received an extra word
};

// Read a script; false after printing why.
bool cyc_script_read_input(const char *path);
bool cyc_script_read_zapper(const char *path);
// The extra input word of a word list: "L" is bit 0, "R" bit 1.
uint32_t cyc_script_extra_bits(const char *text);
// Set when a script was read for the window run.
extern uint8_t cyc_script_window;

// Cheat commands the script scheduled (cheats run only when nonzero).
uint32_t cyc_script_cheat_count();
// Headless frame `frame`: apply the due steps, then hand the four pads and
// extra words to the game module and ports 1 and 2 to the machine.
void cyc_script_apply_headless(int32_t frame);
// Aim the light gun for the Zapper events due by `frame`.
void cyc_script_apply_zapper(int32_t frame);
// After a state load that continues at `frame`: pass over the steps and
// events before it. The pad steps passed over still leave their buttons in
// the scripted pads, as they stood when the state was saved.
void cyc_script_skip_before(int32_t frame);
void cyc_script_free_zapper();

// The window loop's appliers: the due steps of `frame` (latches and
// releases are passed over without effect) and min(count, 4) set bytes into
// `pads`; false when no script was read for the window.
bool cyc_script_frame_input(int32_t frame, uint8_t *pads, size_t count);
// The extra words of the ports that received one; min(count, 4).
size_t cyc_script_extra_words(uint32_t *words, size_t count);

// What the reader and the appliers hold, for tests.
const cyc_script_event *cyc_script_steps(size_t *count);
const cyc_script_zapper_event *cyc_script_zapper_events(size_t *count);
const cyc_script_pads *cyc_script_pad_state();
// Apply the due steps to the scripted pads as the headless loop does, and
// the four pads they make (a latch overrides the set buttons).
void cyc_script_advance(int32_t frame);
void cyc_script_compose(uint8_t pads[4]);
// Forget every step, event and pad state (a fresh process).
void cyc_script_reset();
