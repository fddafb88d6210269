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

typedef char cyc_fds_hle_status_chars[CYC_FDS_HLE_STATUS_BYTES];
typedef void (*cyc_fds_disk_notify_fn)(char what, int side);

// Every section of the live cartridge, once, as the machine's own list
// (machine/machine_state.h) gives its sections: a line makes the record's
// member with its power-off value, the old name for it (S lines), its row in
// the parked machine's section table with what a test's reset does with it
// (MACHINE or KEPT), and its row in the machine's block table by what a save
// state does with it (CHUNK, SAVED, DERIVED, RUN, SETTING or NONE). A W line
// is a member that owns memory through containers: a swap exchanges it whole.
//
// S(type, member, power-off value, name, section, reset, state)
// P(type, member, power-off value, section, reset, state)
// W(type, member, power-off value, section, reset, state)
#define CYC_CARTRIDGE_SECTIONS(S, P, W)                                                                     \
    /* Cartridge: the record (the "CART" chunk), the medium (its bytes */                                   \
    /* travel with the pointer; its CHR RAM is the "CHRR" chunk), a copy of */                              \
    /* the board's table with every null member that a hot path calls */                                    \
    /* without testing replaced by its common rule (changed only by the */                                  \
    /* loader, cyc_cart_bind), and the VRC7 core the board owns (null: no */                                \
    /* VRC7 board, or none loaded). */                                                                      \
    S(cyc_cart_record, cart, = {}, cyc_cart, "cartridge", MACHINE, CHUNK)                                   \
    S(cyc_cart_medium_bytes, cart_medium, = {}, cyc_cart_medium, "cartridge medium", MACHINE, CHUNK)        \
    S(cyc_board_ops, board, = cyc_board_at_rest, cyc_board, "board", MACHINE, NONE)                         \
    P(opll_core *, vrc7_core, = nullptr, "vrc7 core", MACHINE, NONE)                                        \
    /* Disk: the drive and its sides (the "FDSM" chunk), its sound output, */                               \
    /* the disk assistant (the "FDSH" chunk; its settings layers, their */                                  \
    /* outcome and status text, and the calls of cyc_fds_hle_apply_options */                               \
    /* so far, which replays start a new segment on), the host's disk */                                    \
    /* control and the disk saves. */                                                                       \
    S(cyc_fds_drive_block, fds_drive, = cyc_fds_drive_at_rest, cyc_fds_drive, "disk drive", MACHINE, SAVED) \
    W(std::vector<cyc_fds_side_bytes>, fds_sides, = {}, "disk sides", MACHINE, CHUNK)                       \
    S(cyc_fds_sound_output, fds_output, = {}, cyc_fds_output, "disk sound", MACHINE, SETTING)               \
    S(cyc_fds_hle_state, fds_hle, = {}, cyc_fds_hle, "disk assistant", MACHINE, CHUNK)                      \
    S(cyc_fds_hle_sources, fds_hle_settings, = {}, cyc_fds_hle_settings, "disk assistant settings", KEPT,   \
      NONE)                                                                                                 \
    S(cyc_fds_hle_effective, fds_hle_outcome, = {}, cyc_fds_hle_outcome, "disk assistant outcome", KEPT,    \
      NONE)                                                                                                 \
    P(cyc_fds_hle_status_chars, fds_hle_status, = "HLE OFF", "disk assistant status", KEPT, NONE)            \
    S(uint32_t, fds_hle_apply_count, = 0, cyc_fds_hle_apply_count, "disk assistant applied", KEPT, NONE)    \
    W(cyc_disk_control_state, disk_control, = {}, "disk control", KEPT, NONE)                               \
    W(cyc_disk_save_state, disk_save, = {}, "disk saves", KEPT, NONE)                                       \
    /* Installed by the program: hears 'E' for an eject and 'I' with the */                                 \
    /* side for an insert (replays record them). */                                                         \
    S(cyc_fds_disk_notify_fn, fds_disk_notify, = nullptr, cyc_fds_disk_notify, "disk notify", KEPT, NONE)

// Every member has its power-off value, so that a record made with only
// some members named starts the rest at power-off.
#define CYC_CARTRIDGE_MEMBER(type, member, init, name, section, reset, state) type member init;
#define CYC_CARTRIDGE_PLAIN_MEMBER(type, member, init, section, reset, state) type member init;
struct cyc_cartridge_state {
    CYC_CARTRIDGE_SECTIONS(CYC_CARTRIDGE_MEMBER, CYC_CARTRIDGE_PLAIN_MEMBER, CYC_CARTRIDGE_PLAIN_MEMBER)
};

// The live cartridge (cartridge/dispatch.cpp).
extern cyc_cartridge_state cyc_cartridge;

// The old names of its pieces.
#define CYC_CARTRIDGE_NAME(type, member, init, name, section, reset, state) \
    inline decltype(cyc_cartridge_state::member) &name = cyc_cartridge.member;
#define CYC_CARTRIDGE_NO_NAME(type, member, init, section, reset, state)
CYC_CARTRIDGE_SECTIONS(CYC_CARTRIDGE_NAME, CYC_CARTRIDGE_NO_NAME, CYC_CARTRIDGE_NO_NAME)
#undef CYC_CARTRIDGE_NO_NAME
#undef CYC_CARTRIDGE_NAME
#undef CYC_CARTRIDGE_PLAIN_MEMBER
#undef CYC_CARTRIDGE_MEMBER
