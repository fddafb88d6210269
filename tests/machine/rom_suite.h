// The public test-ROM suite: one row per ROM of the shared folder, how it
// reports, how long it may run, and at which alignments it is expected to
// fail, with the reason.
#pragma once

#include <cstddef>
#include <cstdint>

enum rom_report : uint8_t {
    // blargg's newer shell: the status at $6000 (text from $6004) where the
    // board has PRG RAM, otherwise "Passed" / "Failed" in nametable $2000.
    // Either way the reset button is pressed when the ROM asks for it.
    ROM_BLARGG,
    ROM_F8,            // "PASSED" / "FAILED" on screen, result code in $00F8 (1 passed)
    ROM_F0,            // "$nn" on screen, result code in $00F0 (1 passed)
    ROM_TEXT,          // one of `accept` on screen passes, one of `reject` fails
    ROM_ACCURACYCOIN,  // Start runs every test; one result byte per test in RAM
    ROM_WORKLOAD,      // no self-check: runs without jamming and draws a picture
};

enum : uint8_t { ALIGN_ALL = 0x0F };  // bit a: alignment a

struct rom_row {
    const char *path;     // below the shared ROM folder
    const char *variant;  // null, or what tells two runs of one ROM apart
    rom_report report;
    int frames;  // the most frames it may take; a ROM stops once its result is known
    // ROM_TEXT: alternatives separated by '|', each a list of texts joined
    // by '&' that must all be on screen.
    const char *accept;
    const char *reject;
    // Controller 1: "first[-last]:buttons" entries separated by ',' (frames
    // from power-on, buttons in hex); an entry without a last frame holds
    // for four frames.
    const char *pads;
    uint8_t fails;         // alignments at which it is expected to fail
    const char *reason;    // why, for every expected failure
    uint8_t ram_init = 0;  // CPU RAM at power-on, as cyc_ram_init_mode (0: the default pattern)
};

extern const rom_row rom_suite[];
extern const size_t rom_suite_count;

// AccuracyCoin's own tests that are expected to fail, by the name its menu
// gives them.
struct accuracycoin_failure {
    const char *test;
    uint8_t fails;
    const char *reason;
};
extern const accuracycoin_failure accuracycoin_failures[];
extern const size_t accuracycoin_failure_count;
