// The cartridge's live state as one record: every piece of state that belongs
// to the loaded cartridge or disk rather than to the program. The machine
// runs on the one live record, cyc_cartridge, at a fixed address; a parked
// machine (machine/nes.h) keeps a record of its own, and a swap exchanges the
// two. A record made fresh (cyc_cartridge_state{}) is the cartridge slot at
// power-off, as a fresh process finds the live one.
//
// The old names of the pieces stay valid: each is a reference into
// cyc_cartridge, declared right after the record, which the compiler folds
// to a fixed address, so the code that reaches them is what it was.
//
// What stays out is the program's or nobody's: the wiring between the machine
// and the boards (cyc_board_services, cyc_fds_event_sink), the VRC7 core
// allocator and the 5B volume table.
#pragma once

#include <cstdint>
#include <vector>

#include "cartridge/board_types.h"      // cyc_board_ops, cyc_board_at_rest
#include "cartridge/cart_types.h"       // cyc_cart_record, cyc_cart_medium_bytes
#include "cartridge/disk_control.h"     // cyc_disk_control_state
#include "cartridge/disk_save_types.h"  // cyc_disk_save_state
#include "cartridge/fds_types.h"        // the drive, its sides, its sound, the disk assistant

struct opll_core;

// Every member has its power-off value, so that a record made with only
// some members named starts the rest at power-off.
struct cyc_cartridge_state {
    // Cartridge: the record (the "CART" chunk), the medium (its bytes travel
    // with the pointer), the board in use and the VRC7 core the board owns.
    cyc_cart_record cart = {};
    cyc_cart_medium_bytes cart_medium = {};
    // A copy of the board's table, with every null member that a hot path
    // calls without testing replaced by its common rule. Changed only by the
    // loader (cyc_cart_bind).
    cyc_board_ops board = cyc_board_at_rest;
    opll_core *vrc7_core = nullptr;  // null: no VRC7 board, or none loaded

    // Disk: the drive and its sides, its sound output, the disk assistant
    // (its state, its settings layers, their outcome and status text, and the
    // calls that applied them), the host's disk control and the disk saves.
    cyc_fds_drive_block fds_drive = cyc_fds_drive_at_rest;
    std::vector<cyc_fds_side_bytes> fds_sides = {};
    cyc_fds_sound_output fds_output = {};
    cyc_fds_hle_state fds_hle = {};
    cyc_fds_hle_sources fds_hle_settings = {};
    cyc_fds_hle_effective fds_hle_outcome = {};
    char fds_hle_status[CYC_FDS_HLE_STATUS_BYTES] = "HLE OFF";
    // Calls of cyc_fds_hle_apply_options so far (replays start a new segment
    // when the options were applied again).
    uint32_t fds_hle_apply_count = 0;
    cyc_disk_control_state disk_control = {};
    cyc_disk_save_state disk_save = {};

    // Installed by the program: hears 'E' for an eject and 'I' with the side
    // for an insert (replays record them).
    void (*fds_disk_notify)(char what, int side) = nullptr;
};

// The live cartridge (cartridge/dispatch.cpp).
extern cyc_cartridge_state cyc_cartridge;

// The old names of its pieces.
inline cyc_cart_record &cyc_cart = cyc_cartridge.cart;
inline cyc_cart_medium_bytes &cyc_cart_medium = cyc_cartridge.cart_medium;
inline cyc_board_ops &cyc_board = cyc_cartridge.board;
inline cyc_fds_drive_block &cyc_fds_drive = cyc_cartridge.fds_drive;
inline cyc_fds_sound_output &cyc_fds_output = cyc_cartridge.fds_output;
inline cyc_fds_hle_state &cyc_fds_hle = cyc_cartridge.fds_hle;
inline cyc_fds_hle_sources &cyc_fds_hle_settings = cyc_cartridge.fds_hle_settings;
inline cyc_fds_hle_effective &cyc_fds_hle_outcome = cyc_cartridge.fds_hle_outcome;
inline uint32_t &cyc_fds_hle_apply_count = cyc_cartridge.fds_hle_apply_count;
inline void (*&cyc_fds_disk_notify)(char what, int side) = cyc_cartridge.fds_disk_notify;
