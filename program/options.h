// The driver's command line: the option set that every later stage reads,
// its parse and the usage text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cartridge/fds.h"
#include "machine/machine.h"

// One --save-state FRAME:FILE, in command-line order.
struct cyc_save_state_row {
    int32_t frame;
    const char *path;  // points into argv
};

// The option set. Text fields point into argv; null means "not given".
struct cyc_main_options {
    const char *image_path;
    bool help;  // --help or -h: print the usage and end with status 0
    bool version;  // --version: print the program's version and end with status 0

    // Test-ROM runners.
    int32_t spam_page;  // -1: off
    int32_t spam_row;
    uint32_t spam_seed;
    bool spam_dpad;
    bool acccoin;

    // Input.
    const char *input_path;  // --input or --window-input
    const char *zapper_input;
    int32_t zapper_port;  // -1: not given
    const char *barcode;
    long barcode_frame;
    unsigned long barcode_module_cycles;

    // Saves.
    const char *save_file;
    const char *datach_save_file;
    bool no_save;

    // Machine.
    int32_t align;
    int32_t region;           // -1 the game's default, 0 NTSC, 1 PAL
    int32_t extra_scanlines;  // -1: not given
    int32_t console;          // -1 the build's default, else the audio profile 0..2

    // Mode and frames.
    bool headless;
    long frames;
    bool frames_given;
    bool realtime;
    int32_t scale;

    // Outputs of a headless run.
    const char *hash_out;
    long trace_frame;
    const char *trace_out;
    const char *screenshot;
    long shot_every;
    long state_frame;
    const char *state_out;
    const char *wav_out;
    long mem_frame;
    const char *mem_out;
    const char *ring_out;
    int32_t ring_first, ring_last;  // last -1: to the end
    const char *frame_log;
    bool frame_log_mesen;  // --frame-log-at mesen
    int32_t frame_log_first, frame_log_last;
    const char *miss_log;
    const char *capture_log;
    const char *ram_view_list;

    // Disk system.
    const char *fds_bios;
    cyc_fds_load_options fds;
    const char *fds_import_ips;
    const char *fds_export_ips;
    const char *fds_hle;
    bool fds_events;  // --fds-event scheduled at least one disk event

    // Presentation and replays.
    const char *present_out;
    long present_every;
    int32_t present_w, present_h;  // 0: not given
    int32_t replay_video_mode;     // -1: not given
    int32_t replay_video_width, replay_video_dw, replay_video_dh;
    int32_t replay_view;  // -1: not given

    // Save states and mods.
    cyc_save_state_row *save_states;  // malloc'd, save_state_count rows
    size_t save_state_count;
    const char *load_state;
    const char *mods_root;
};

// Where an option may be given and what it does to the run's mode.
enum cyc_option_mode : uint8_t {
    CYC_OPT_EITHER,    // window or headless run; the mode stays
    CYC_OPT_HEADLESS,  // selects headless mode
    CYC_OPT_WINDOW,    // the window's own option, handed to it as given
};

// One row of the option table, in the order options are compared.
struct cyc_option_row {
    const char *name;
    uint8_t arity;       // values that follow the name: 0, 1 or 2
    uint8_t mode;        // cyc_option_mode
    const char *value;   // the values as the usage text writes them; null for a switch
    long long min, max;  // every value is a whole number in this range; min > max: not numbers
    // The line printed when a value is refused ("%s" is the option's name);
    // null for numbers: "NAME: MIN..MAX".
    const char *refusal;
    // Stores the values (and their numbers) in the option set; false refuses
    // them. Null for the window's options.
    bool (*apply)(cyc_main_options *o, const char *const *values, const long long *numbers);
};

// The option table.
const cyc_option_row *cyc_main_option_rows(size_t *count);

// Set by --replay-exact: replays reproduce the recorded run bit for bit.
extern uint8_t cyc_replay_exact;

// The defaults of every option (disk options included).
void cyc_main_options_init(cyc_main_options *o);

// Enters the --barcode digits into a Datach reader now; false when the board
// or the digits or the module duration refuse them. A duration too large for
// the reader is refused like a zero one.
inline bool cyc_main_enter_barcode(const cyc_main_options *o) {
    const int cycles = o->barcode_module_cycles > 1000000000ul ? 0 : (int)o->barcode_module_cycles;
    return cyc_machine_datach_barcode(o->barcode, cycles);
}
// Release what the parse allocated.
void cyc_main_options_free(cyc_main_options *o);

// Parse argv into `o` (initialised by the caller). Returns -1 to go on, or
// the exit status (2) after printing the one-line reason to stderr. Also
// writes the process-wide settings the options name (RAM pattern, native
// code switch, --replay-exact) and hands window and game options on.
int cyc_main_parse(int argc, char **argv, cyc_main_options *o);

// The usage text (with the game module's options) for `program`: every
// option of the table, with its values.
void cyc_main_print_usage(FILE *out, const char *program);
