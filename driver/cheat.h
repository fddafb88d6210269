// Cheats: one-time writes (POKE) and values held every frame (HOLD, as a
// ceiling HOLD_MAX, as a floor HOLD_MIN), optionally only while another byte
// meets a condition; UNHOLD releases held ranges. Commands are one line of
// text, scheduled at frames by input scripts or run at once; every write
// goes through the mod interface's checked poke, so only CPU RAM and PRG RAM
// change and write watchers see it.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    CYC_CHEAT_POKE = 0,
    CYC_CHEAT_HOLD = 1,
    CYC_CHEAT_HOLD_MAX = 2,
    CYC_CHEAT_HOLD_MIN = 3,
    CYC_CHEAT_UNHOLD = 4,
    CYC_CHEAT_UNHOLD_ALL = 5,
};

// Condition operators: == != < <= > >= & !&
enum : uint32_t {
    CYC_CHEAT_EQ,
    CYC_CHEAT_NE,
    CYC_CHEAT_LT,
    CYC_CHEAT_LE,
    CYC_CHEAT_GT,
    CYC_CHEAT_GE,
    CYC_CHEAT_AND,
    CYC_CHEAT_NAND,
};

// A parsed command, also the form of an active hold.
struct cyc_cheat_command {
    uint32_t kind;  // CYC_CHEAT_*
    uint16_t first;
    uint16_t last;  // == first for one address; 0xFFFF for UNHOLD ALL
    uint8_t value;
    uint8_t has_condition;
    uint32_t op;  // condition operator
    uint16_t condition_address;
    uint8_t condition_value;
};

// A command due at a frame.
struct cyc_cheat_scheduled {
    int32_t frame;
    cyc_cheat_command command;
};

// The most holds in force at once.
constexpr uint32_t CYC_CHEAT_MAX_HOLDS = 256;

// Parse one line; false with the reason in `message`.
bool cyc_cheat_parse(const char *text, cyc_cheat_command *out, char *message, size_t size);
// Schedule at `frame`, after the commands already due by then but never
// before the next one to run; false when the schedule cannot grow.
bool cyc_cheat_schedule(int32_t frame, const cyc_cheat_command *command);
// Commit a command at once, and apply it when it is a POKE (holds apply at
// the next frame). Always true.
bool cyc_cheat_run_now(const cyc_cheat_command *command);
// Run the commands due by `frame`, then re-apply every hold.
void cyc_cheat_frame(int32_t frame);
// After a state load that continues at `frame`: bring the holds of earlier
// commands into force without writing memory (their POKEs are in the state).
void cyc_cheat_resync(int32_t frame);
// "hold 00A5-00A5 63 if 0020 == 01, ..." into `out` (always terminated).
void cyc_cheat_list_holds(char *out, size_t size);
uint32_t cyc_cheat_hold_count();
const cyc_cheat_command *cyc_cheat_holds();

// Called after every cheat write that took place; the replay recorder logs
// the writes through it while it records.
typedef void (*cyc_cheat_poke_fn)(uint16_t address, uint8_t value);
extern cyc_cheat_poke_fn cyc_cheat_poke_notify;

// The parts the above are made of.
bool cyc_cheat_commit(const cyc_cheat_command *command);  // true: a POKE to apply
void cyc_cheat_apply(const cyc_cheat_command *command);
void cyc_cheat_unhold_range(uint16_t first, uint16_t last);
size_t cyc_cheat_word_length(const char *text);  // letters, digits and '_'

// The schedule and its cursor, for tests; and a fresh start (no schedule,
// no holds, no notify hook).
const cyc_cheat_scheduled *cyc_cheat_schedule_entries(size_t *count, size_t *cursor);
void cyc_cheat_reset();
