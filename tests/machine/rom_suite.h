// The public test-ROM suite: one row per ROM of the shared folder (and one
// per ROM of the board-test folder beside it), how it reports, how long it
// may run, and what it reports at each alignment where it is expected to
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
    ROM_ACCURACYCOIN,  // the driver's automation runs every test; one result byte per test
    ROM_WORKLOAD,      // no self-check: runs its frames without jamming and shows `picture`
    // Holy Mapperel: once its screen shows "DETAILED TEST RESULT:", zero
    // page holds what it found of the board, which must be what the file
    // name says ("M4_P128K_CR8K_W8K": mapper, PRG, CHR ROM or RAM, work
    // RAM), with its CHR and work RAM tests and both detail codes 0.
    ROM_HOLY_MAPPEREL,
};

// What a workload must show after its frames: exactly these colours on
// screen (emphasis << 6 | colour, three hex digits each, ascending, separated
// by blanks), and, where `split_line` is not -1, emphasis switched on by a
// raster effect from that line on (no emphasised pixel above it, every pixel
// of the next line emphasised). A picture judged by eye is pinned whole
// where `frame` is given: the SHA-1 of the output frame (256 x 240 values of
// emphasis << 6 | colour, two bytes each, little-endian), in hex.
struct rom_picture {
    const char *colours[4];  // per alignment
    int split_line;
    const char *frame[4] = {};  // per alignment; null: not pinned
};

// The verdict of a run, which an expected failure pins exactly:
//   "code N"       the result code ($6000, $00F8 or $00F0) N, not 0 or 1
//   "text: LINE"   the last line of the screen of a failed screen report
//   "no result"    nothing reported within the row's frames
//   "jammed"       the CPU halted (a workload)
//   "colours: ..." a workload's picture shows other colours than its row
//   "split: N"     a workload's emphasis starts at line N instead
//   "frame: SHA1"  a workload's picture differs from its pinned frame
//   "LOAD_REFUSED reason=R"  the machine refused the image (the program's
//                  line, with cyc_load_refusal_name's reason)
//   "M.._P..K_..K[_W..K] C W P I [save]"  Holy Mapperel's findings: mapper,
//                  PRG, CHR ROM (C) or RAM (CR), work RAM as the file names
//                  say them; its CHR and work RAM results and its two detail
//                  codes in hex; "save" when it found "SAVEDATA"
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
    // The verdict at each alignment where the ROM is expected to fail; null
    // where it must pass. Another verdict, a pass included, fails the test.
    const char *fails_with[4];
    const char *reason;  // why, for every expected failure
    uint8_t ram_init;    // CPU RAM at power-on, as cyc_ram_init_mode (0: the default pattern)
    const rom_picture *picture;  // ROM_WORKLOAD
    // Battery work RAM: the run is made twice, the battery file of the first
    // kept for the second, which must find what the first saved.
    bool second_run = false;
};

extern const rom_row rom_suite[];
extern const size_t rom_suite_count;
// The board tests, below their own folder.
extern const rom_row board_suite[];
extern const size_t board_suite_count;

// AccuracyCoin's own tests that are expected to fail, by the name its menu
// gives them, with the verdict the report line pins at each alignment
// ("FAIL (error 2)"; null where the test must pass).
struct accuracycoin_failure {
    const char *test;
    const char *fails_with[4];
    const char *reason;
};
extern const accuracycoin_failure accuracycoin_failures[];
extern const size_t accuracycoin_failure_count;

// The verdict of one AccuracyCoin test as the driver's report prints it:
// its status and suffix, "FAIL (error 2)", "PASS (code 1)", "SKIP", "----".
// `valid` is false when `line` is not a test line of the report.
struct accuracycoin_line {
    bool valid;
    char test[96];
    char verdict[32];
};
accuracycoin_line accuracycoin_parse_line(const char *line);
// The pinned verdict of AccuracyCoin test `test` at `align`; null when it
// must pass.
const char *accuracycoin_expected(const char *test, int align);
