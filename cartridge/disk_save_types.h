// The disk saves' state types: what a disk save is tied to and the state of
// the loaded disk's saves. The live state is a member of cyc_cartridge
// (cartridge/cartridge_state.h); cartridge/disk_save.h is what the rest of
// the program includes.
#pragma once

#include <cstdint>
#include <vector>

#include "cartridge/fds_types.h"  // cyc_fds_image_layout, cyc_fds_load_options

// What a disk save is tied to: the image's side bytes (padded with zeros to
// the nominal size), its side count and side size (65,536 reads as 0).
struct cyc_disk_image_identity {
    uint32_t crc32;
    uint32_t nominal_size;
    uint64_t fnv64;
    uint16_t side_count;
    uint16_t side_size;
    uint8_t pad[4];
};

// The disk saves of the loaded disk: where they go, what is unsaved, the
// status line.
struct cyc_disk_save_state {
    // The paths with their terminating zero (empty: none), in vectors rather
    // than strings: the live state is a constant-initialised object, and
    // clang 14 cannot make libstdc++'s strings so.
    std::vector<char> save_path;    // empty: saving off
    std::vector<char> export_path;  // --fds-export-ips
    std::vector<uint8_t> image;
    cyc_fds_image_layout layout;
    cyc_disk_image_identity identity;
    cyc_fds_load_options options;
    bool active;  // cyc_disk_save_load ran for the loaded disk
    uint64_t saved_revision;
    long unsaved_since;  // -1: nothing unsaved
    uint32_t motor_off_frames;
    uint32_t saves, failed_saves;
    bool loaded;
    int load_kind;  // 0 disk save, 1 IPS
    uint32_t load_sides;
    uint64_t load_size;
    long frame;
    char status[96];
};
