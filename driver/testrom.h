// Test-ROM runners for AccuracyCoin: the automation that starts the full test
// run and reports the results, and the row runner that repeats one test row
// with random presses. Both are per-frame state machines returning the pad
// byte of controller port 1 for the next frame.
//
// AccuracyCoin's conventions: RAM $EC >= 10 once the menu is ready, $35 is 1
// while tests run, $14 the menu page, $16 the row ($FF: none). Its menu lives
// in PRG as if mapped at $8000: page pointers at $8100, each page a name and
// entries (name, result address, two more bytes) ended by $FF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct cyc_testrom_accuracycoin {
    int32_t state;  // 0 menu, 1 press Start, 2 wait for the run, 3 wait for the end, 4 settle, 5 finished
    int32_t frames_in_state;
    int32_t steady_frames;
    uint8_t done;
    uint8_t timed_out;
};

struct cyc_testrom_spam {
    int32_t state;  // 0 menu, 1 go to the page, 2 wait for the cursor, 3 go to the row, 4 run
    int32_t frames_in_state;
    int32_t page;
    int32_t row;
    uint32_t random;
    uint16_t result_address[2];  // the row's, then the next row's
    uint8_t last_result[2];
    int32_t results;
    int32_t passed;
    int32_t frames;
    uint8_t use_dpad;
};

struct cyc_testrom_totals {
    int32_t passed, failed, skipped, not_run, total;
};

void cyc_testrom_reset(cyc_testrom_accuracycoin *a);
uint8_t cyc_testrom_accuracycoin_step(cyc_testrom_accuracycoin *a, const uint8_t *ram);
// Prints the failing (or, verbose, every) test and the summary line.
cyc_testrom_totals cyc_testrom_accuracycoin_report(cyc_testrom_totals *out, const uint8_t *prg, size_t prg_size,
                                                   const uint8_t *ram, FILE *stream, bool verbose);

void cyc_testrom_spam_init(cyc_testrom_spam *s, const uint8_t *prg, size_t prg_size, int page, int row,
                           uint32_t seed, bool use_dpad);
uint8_t cyc_testrom_spam_step(cyc_testrom_spam *s, const uint8_t *ram, FILE *stream);

// The result address of entry `entry` (headings included) of page `page`; 0
// when there is no such entry.
uint16_t cyc_testrom_result_address(const uint8_t *prg, size_t prg_size, int page, int entry);
