// One NES as a record: every piece of state that belongs to one machine rather
// than to the program, as named sections. The machine runs on its live
// records (the machine's, machine/machine_state.h, and the cartridge's), one
// object each at a fixed address, which the hot paths reach by name; a second
// machine waits in a record of its own, parked, and cyc_nes_swap exchanges
// the two between frames. A record made fresh (cyc_nes{}) is a machine at
// power-off, as a fresh process finds the live one.
//
// What stays out is the program's or nobody's: tables built once (palettes,
// the mixer and sound-chip tables, the game database), the wiring between
// the machine and the boards (cyc_board_services, cyc_fds_event_sink), the
// VRC7 core allocator, the test stand-ins for the machine's units, the exit
// dump path of the event ring, and scratch a call fills before it reads
// (the span renderer's rows, its output-colour memo).
#pragma once

#include <cstddef>
#include <cstdint>

#include "cartridge/cartridge_state.h"
#include "machine/machine_state.h"

struct cyc_nes {
    // The machine's shared state, as the live record holds it
    // (machine/machine_state.h).
    cyc_machine_state machine;

    // Cartridge and disk: the record, the medium (its bytes travel with the
    // pointer), the board's table, the VRC7 core, the drive and its sides,
    // its sound output, the disk assistant, the host's disk control, the
    // disk saves and the disk notify hook (cartridge/cartridge_state.h).
    cyc_cartridge_state cartridge;
};

// What a test's reset does with a section.
enum cyc_nes_section_kind : uint8_t {
    CYC_NES_MACHINE,  // back to power-off
    CYC_NES_KEPT,     // kept: installed by the program, or memory the machine keeps across loads
};

// One section: where it lies in the record and in the live machine. One that
// owns memory through containers is swapped whole by `exchange` instead of
// byte for byte.
struct cyc_nes_section {
    const char *name;
    size_t offset;  // in cyc_nes
    void *live;     // in cyc_machine or cyc_cartridge; null with `exchange`
    size_t size;
    uint8_t kind;                     // cyc_nes_section_kind
    void (*exchange)(void *parked);   // given the record's member
};

extern const cyc_nes_section cyc_nes_sections[];
extern const uint32_t cyc_nes_section_count;

// Exchanges every section of the live machine with the parked record's:
// the parked machine runs from here on, and the one that ran waits in the
// record. Between frames only (nothing of a frame under way is parked).
void cyc_nes_swap(cyc_nes *parked);
// The same for the sections a test's reset takes back to power-off
// (CYC_NES_MACHINE); the kept ones stay where they are.
void cyc_nes_swap_machine(cyc_nes *parked);
// Lets go of what the parked machine owns through pointers (the image and
// its RAM, the VRC7 core, the event ring's entries, the RAM views' index and
// capture; its containers go with the record), leaving it at power-off but
// for what the program installed: before a parked record is dropped.
void cyc_nes_release(cyc_nes *parked);
