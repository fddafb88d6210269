// Reading a replay segment back, and re-running it headless.
//
// A segment re-runs as a headless run of the program that recorded it: its
// checkpoint is loaded, its input, extra words and cheat writes become an
// input script, its light-gun lines a Zapper schedule, and the header gives
// the region, extra scanlines, interpreter switch, presentation geometry, view
// mode and game options. Every frame closed by its "H" line must then give
// the same memory and timing hashes, registers and cycle count as the run's
// hash line of that frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct game_module_option;

struct cyc_replay_poke {
    uint32_t frame;
    uint16_t address;
    uint8_t value;
};

struct cyc_replay_disk_event {
    uint32_t frame;
    char what;  // 'E' eject, 'I' insert
    uint32_t side;
};

// One frame group: the lines queued at the frame's begin and its H line.
struct cyc_replay_frame_group {
    uint32_t frame;
    std::vector<cyc_replay_poke> pokes;        // P lines before the I line
    std::vector<cyc_replay_disk_event> disks;  // D lines before the I line
    bool has_zapper;
    int32_t zapper_x, zapper_y, zapper_trigger;
    uint32_t extra[4];
    uint8_t gathered[2], module[4], applied[2];
    // The H line.
    uint64_t memory_hash, timing_hash;
    uint16_t pc;
    uint8_t a, x, y, s, p;
    uint64_t cycles;
};

struct cyc_replay_segment {
    uint32_t number;
    std::string session;
    uint32_t first_frame;
    std::string why;
    std::string program;
    uint32_t prg_hash, cart_hash;
    int region;  // 0 ntsc, 1 pal
    int fds;
    uint32_t extra_scanlines;
    int native;
    bool has_hle;
    int hle_auto_swap, hle_fast_load;
    uint32_t policy;
    int mods;
    int video[4];  // mode, presented width, drawable width, drawable height
    bool has_view_mode;
    int view_mode;
    std::vector<std::string> options;  // each OPTION line's text after "OPTION "
    std::vector<unsigned> option_lines;  // the line number of each
    std::vector<cyc_replay_frame_group> frames;  // complete groups only
    // A tail cut short (a killed recorder): the frame of its last line.
    bool incomplete;
    uint32_t incomplete_frame;
};

// Parses a segment's text. False with the reason in `message` when it is no
// segment ("no BEGIN", a malformed line before the last one). A last group
// without its H line, or a last line without its line end, sets `incomplete`
// and is left out.
bool cyc_replay_read_segment(const char *text, size_t length, cyc_replay_segment *out, char *message, size_t size);

// A segment is data from elsewhere: its OPTION lines reach the re-run's
// command line only as the replay writer records them. Each must name a row
// of the game's option table (`options`, `count`) that names no file, with a
// value exactly when the row takes one. False with the line number of the
// first that does not, and why, in `message`.
bool cyc_replay_check_options(const cyc_replay_segment &s, const game_module_option *options, size_t count,
                              char *message, size_t size);

// The re-run's inputs: the input script (pads of ports 1 to 4, extra words,
// cheat writes) and the Zapper schedule (empty without Z lines).
void cyc_replay_segment_script(const cyc_replay_segment &s, std::string *script, std::string *zapper);
// For a disk program, the re-run's disk options: the disk assistant's
// switches of the header and the D lines as scheduled ejects and inserts.
void cyc_replay_disk_arguments(const cyc_replay_segment &s, std::vector<std::string> *args);

// One frame's values from a --hash-out line; false for another line.
struct cyc_replay_hash_line {
    long frame;
    uint64_t memory_hash, timing_hash;
    uint16_t pc;
    uint8_t a, x, y, s, p;
    uint64_t cycles;
};
bool cyc_replay_parse_hash_line(const char *line, cyc_replay_hash_line *out);

// The program a segment must have been recorded by: its PROGRAM line, and
// the game options it takes (its game module's table; none when null).
struct cyc_replay_identity {
    const char *program;
    uint32_t prg_hash;
    uint32_t cart_hash;
    const game_module_option *options = nullptr;
    size_t option_count = 0;
};

// Re-runs the segment at `segment_path` with `program` (recorded by
// `identity`) on the image `image_path` (mods folder for a MODS 1 segment,
// else null), in the scratch folder `work` (a private one: the files of an
// earlier re-run there are replaced). Its OPTION lines are checked against
// the identity's option table first. Returns 0 when every complete
// frame matched, 1 on a mismatch, 2 when the segment was refused or the run
// failed; the report (one line per finding, "segment ...: ...") goes to
// `report`.
int cyc_replay_rerun(const char *program, const cyc_replay_identity &identity, const char *segment_path,
                     const char *image_path, const char *mods_root, const char *work, std::string *report);
