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

// When a save state holds a chunk of a block's own, tagged with its name.
// The blocks with a chunk, in the table's order, are the save state's
// machine sections: the writer and the loader walk them.
enum cyc_machine_chunk_rule : uint8_t {
    CYC_CHUNK_NONE,     // none (the block travels inside another's chunk, or not at all)
    CYC_CHUNK_ALWAYS,   // every state from its version on
    CYC_CHUNK_PAL,      // a PAL machine's
    CYC_CHUNK_ZAPPER,   // with a light gun plugged in
    CYC_CHUNK_CHR_RAM,  // with CHR RAM on the cartridge
    CYC_CHUNK_DISK,     // a disk program's
};

struct cyc_machine_block {
    const char *name;  // a block with a chunk: its tag ("CPU ", "HW  ", ...), else a name
    void *data;        // null: the chunk's bytes are made by their owner (CHR RAM, the disk)
    uint64_t size;     // a stored block's chunk size
    uint8_t kind;      // cyc_machine_block_kind
    uint8_t chunk;     // cyc_machine_chunk_rule
    uint8_t since;     // the first save-state version whose states hold the chunk
    const cyc_field_desc *fields;  // null: described by its type alone
    uint32_t field_count;
};

extern const cyc_machine_block cyc_machine_blocks[];
extern const uint32_t cyc_machine_block_count;

// Whether a state of the machine as it is holds the block's chunk (its
// rule, not its version).
bool cyc_machine_block_has_chunk(const cyc_machine_block &b);

// Every block, the cartridge and the settings back to their values before
// anything was loaded: the start of every test that drives the machine.
void cyc_machine_reset_state();
