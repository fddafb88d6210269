// The disk's state types: the image layout and the load options, the
// drive's bookkeeping and its sides, the disk sound's output stage and the
// disk assistant's state, settings and outcome. The live ones are members of
// cyc_cartridge (cartridge/cartridge_state.h); cartridge/fds.h is what the
// rest of the program includes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// ---- Disk images --------------------------------------------------------------
enum : int32_t {
    CYC_FDS_FORMAT_HEADERED = 1,  // "FDS" 0x1A, 16-byte header, 65,500-byte sides
    CYC_FDS_FORMAT_RAW = 2,       // bare 65,500-byte sides
    CYC_FDS_FORMAT_QUICKDISK = 3, // 65,536-byte sides carrying their block CRCs
};
struct cyc_fds_image_layout {
    const uint8_t *data;
    size_t size;
    uint32_t header_size;
    uint32_t side_size;
    uint32_t side_count;
    uint8_t short_image;  // smaller than the sides it claims
    uint8_t long_image;   // bytes beyond them
    uint8_t pad[2];
    int32_t format;  // CYC_FDS_FORMAT_*
    int32_t status;  // 0 ok, 1 no data, 2 no whole side
};

// ---- Load options -------------------------------------------------------------
// How a disk image is loaded, from the command line; all zero = defaults.
struct cyc_fds_load_options {
    int32_t profile;         // 0 "mesen", 1 "mesen2", 2 "hardware"
    int32_t crc_mode;        // 0 computed, 1 the fixed bytes $4D $62
    int32_t write_position;  // 0 at the head, 1 two bytes behind it
    uint8_t crc_check;       // report CRC errors under every profile
    uint8_t write_protect;
    uint8_t force_quickdisk;  // the image name ends ".qd" or ".QD"
    uint8_t pad;
    int32_t boot_side;  // side inserted at load, -1 none
};
static_assert(sizeof(cyc_fds_load_options) == 20);

// ---- The drive ------------------------------------------------------------------
// The drive's bookkeeping outside the record; a snapshot saves and restores it
// whole (the sides are kept beside it).
struct cyc_fds_drive_block {
    cyc_fds_load_options options;
    uint32_t side_count;
    int32_t inserted;  // -1: the drive is empty
    uint8_t quickdisk;
    uint8_t run_open;
    uint8_t pad0[2];
    uint64_t content_hash;
    uint64_t revision;
    uint32_t bytes_written;
    int32_t run_side;
    uint32_t run_start;
    uint32_t run_bytes;
    uint32_t run_changed;
    uint32_t block_state;  // 0 idle, 1 mark seen, 2 in block
    uint32_t block_start;
    uint32_t block_count;
    int32_t block_code;
    uint32_t pad1;
};
// One side's bytes: as the drive holds them now, and as first built.
struct cyc_fds_side_bytes {
    std::vector<uint8_t> current;
    std::vector<uint8_t> loaded;  // never changed
};
// The drive before any disk: empty.
inline constexpr cyc_fds_drive_block cyc_fds_drive_at_rest = {{}, 0, -1, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// ---- The disk sound -----------------------------------------------------------
// The output stage's state outside the record: the profile's two rules, set
// at the drive's power-on, the filter's output and the step counters of the
// frame. A state load keeps it running.
struct cyc_fds_sound_output {
    uint8_t held_level;  // "mesen2", "hardware": the level holds while wave RAM is writable
    uint8_t low_pass;    // "hardware": a 2 kHz one-pole filter on the output
    uint8_t pad[6];
    double filtered;
    uint32_t wave_steps, mod_steps;
};

// ---- The disk assistant ----------------------------------------------------------
// What the assistant is configured with; it leads its state block and keeps
// its running values when a save state is loaded.
struct cyc_fds_hle_config {
    uint8_t auto_swap;
    uint8_t fast_load;
    uint16_t anchor;      // the BIOS instruction that calls the disk-ID check, 0 none
    uint8_t id_pointer;   // zero-page address of the pointer to the 10-byte ID
    uint8_t pad[3];
};
static_assert(sizeof(cyc_fds_hle_config) == 8);

// The assistant's state: saved raw by save states ("FDSH") and snapshots.
struct cyc_fds_hle_state {
    cyc_fds_hle_config config;
    uint64_t anchor_cycle;  // CPU cycle of the last anchor fetch
    uint8_t armed;
    uint8_t activity;  // this frame: 1 ID request, 2 disk-register activity, 4 rewind
    uint8_t pad0[2];
    int32_t status_reads;  // $4032 reads this frame
    uint8_t rewinding;
    uint8_t pad1[3];
    int32_t hold;  // frames
    uint8_t loading;
    uint8_t span_active;
    uint8_t pad2[2];
    int32_t span_start;
    int32_t span_last;
    int32_t span_frames;
    int32_t idle_frames;
    uint32_t spans;
    uint32_t id_requests;
    uint8_t swap_state;  // 0 idle, 1 eject due, 2 waiting to insert
    uint8_t wait_frames;
    uint8_t target;
    uint8_t bump_armed;
    uint8_t bump_count;
    uint8_t bump_blocked;
    uint8_t ejected;  // side ejected by the assistant, 255 none
    uint8_t pad3;
    uint16_t poll_frames;
    uint16_t quiet_frames;
    int32_t swaps;
    int32_t reinserts;
};
static_assert(sizeof(cyc_fds_hle_state) == 80);
static_assert(offsetof(cyc_fds_hle_state, swap_state) == 60);

// The settings layers, lowest first after the default; each value -1 unset,
// 0 off, 1 on, one pair (auto swap, fast load) a layer; then what the
// switches' preconditions need.
enum : uint32_t { CYC_FDS_HLE_LAYERS = 5 };
enum : int { CYC_FDS_HLE_GAME_TOML = 0, CYC_FDS_HLE_SETTINGS, CYC_FDS_HLE_ENV, CYC_FDS_HLE_CLI, CYC_FDS_HLE_TOGGLE };
struct cyc_fds_hle_sources {
    int8_t layers[CYC_FDS_HLE_LAYERS][2];
    uint8_t disk_program;
    uint8_t anchor_known;
    uint16_t anchor;
    uint8_t id_pointer;
    uint32_t side_count;
    uint32_t readable_sides;  // sides with a readable disk header
};
// The outcome, per switch (0 auto swap, 1 fast load).
struct cyc_fds_hle_effective {
    uint8_t on[2];
    uint8_t refused[2];
    const char *reason[2];  // null when not refused
    const char *source[2];  // "default", "game.toml", "settings", "env", "cli", "toggle"
    uint8_t anchor_usable;
};
// The status text of the outcome ("HLE OFF" at rest).
enum : uint32_t { CYC_FDS_HLE_STATUS_BYTES = 48 };
