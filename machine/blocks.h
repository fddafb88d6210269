// Every block of machine state, described once: where it lives, how large it
// is, and what a save state or a rollback does with it. The cartridge record
// describes its own fields (cartridge/cart.h), the PPU and APU blocks theirs
// (cyc_ppu_fields, cyc_apu_fields).
#pragma once

#include <cstdint>

#include "machine/trace.h"

enum cyc_machine_block_kind : uint8_t {
    CYC_BLOCK_STORED,   // a save state carries it byte for byte (its chunk tag is the name)
    CYC_BLOCK_SAVED,    // a save state carries it through its own save and restore
    CYC_BLOCK_DERIVED,  // follows from the stored blocks: decided again after a load
    CYC_BLOCK_RUN,      // where the run loop stands: cleared by a load (the frame count set)
    CYC_BLOCK_SETTING,  // chosen by the program or a test: a load keeps it
};

struct cyc_machine_block {
    const char *name;  // a stored block's chunk tag ("CPU ", "HW  ", ...), else a name
    void *data;
    uint64_t size;
    uint8_t kind;                  // cyc_machine_block_kind
    const cyc_field_desc *fields;  // null: described by its type alone
    uint32_t field_count;
};

extern const cyc_machine_block cyc_machine_blocks[];
extern const uint32_t cyc_machine_block_count;

// Every block, the cartridge and the settings back to their values before
// anything was loaded: the start of every test that drives the machine.
void cyc_machine_reset_state();
