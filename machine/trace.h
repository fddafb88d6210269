// Text dumps, bus and instruction traces, and the state hashes.
//
// Every state hash of the machine and the boards is built from two
// primitives: the hash step cyc_trace_mix and the byte fold
// (f = f * 131 + x, from 0). A state block is described once by a field table
// of cyc_field_desc rows, which drives both its "prefix.name" text dump and
// its hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/digest.h"

// One row of a constant field table over a state block. The table's row
// order, not the memory order, governs the dump and the hash.
struct cyc_field_desc {
    const char *name;
    uint64_t offset;  // byte offset into the block
    uint64_t count;   // number of bytes
};

// The primitives, cyc_trace_mix and the byte fold, are in platform/digest.h:
// the cartridge's state hashes use them too.

// ---- Field tables --------------------------------------------------------
// One line per row: prefix, name, then the field's bytes as two upper-case
// hex digits each, with one space before byte 0 and before every byte whose
// index is a multiple of 32. The prefix includes its dot ("apu.", "ppu.").
void cyc_dump_fields(FILE *f, const char *prefix, const void *block, const cyc_field_desc *table,
                     size_t rows);
// cyc_trace_mix(seed, fold of every byte of every row, in table order).
uint64_t cyc_hash_fields(uint64_t seed, const void *block, const cyc_field_desc *table,
                         size_t rows);

// Rows of 32 bytes: "name OOOO:" then " %02X" per byte ANDed with mask.
void cyc_dump_hex_rows(FILE *f, const char *name, const uint8_t *data, uint64_t len, uint8_t mask);

// ---- Memory dump and hash ------------------------------------------------
// The machine's memories as text: "cycles N", hex rows of RAM, CIRAM, OAM,
// the palette (bits 6-7 removed), CHR RAM and PRG RAM when present (null or
// length 0: absent), then the 240 lines of the 256 x 240 output frame.
void cyc_dump_memory_text(FILE *f, uint64_t cycles, const uint8_t *ram, const uint8_t *ciram,
                          uint64_t ciram_len, const uint8_t *oam, const uint8_t *palette,
                          const uint8_t *chr_ram, uint64_t chr_ram_len, const uint8_t *wram,
                          uint64_t wram_len, const uint16_t *frame);
// The same memories folded into the seed: RAM, CIRAM, OAM + palette as one
// fold, CHR RAM, PRG RAM, then the frame's 16-bit values.
uint64_t cyc_hash_memory(uint64_t seed, const uint8_t *ram, const uint8_t *ciram,
                         uint64_t ciram_len, const uint8_t *oam, const uint8_t *palette,
                         const uint8_t *chr_ram, uint64_t chr_ram_len, const uint8_t *wram,
                         uint64_t wram_len, const uint16_t *frame);

// ---- Bus and instruction trace -------------------------------------------
// While cyc_trace_enabled is set, every bus access, DMA mark and cycle end
// comes here; each closed cycle is folded into cyc_trace_hash, and written as
// a line when cyc_trace_file is open. Power-on zeroes the hash and the cycle
// number; switching tracing on or off keeps them.
extern uint8_t cyc_trace_enabled;
extern FILE *cyc_trace_file;  // null: hash only
extern uint64_t cyc_trace_hash;
extern uint32_t cyc_trace_cycle;  // cycles closed since power-on

// Zero the hash, the cycle number and the note of the current cycle.
void cyc_trace_reset();
// The first access of a cycle is noted; later ones in the same cycle are not.
void cyc_trace_note_access(uint16_t address, uint8_t value, bool write);
// By the DMA unit: at the start of every stolen cycle (false) and before each
// dummy read (true).
void cyc_trace_mark_dma(bool dummy);
// Closes the cycle: boundary is the instruction-boundary bit (stolen DMA
// cycles pass 0), data_bus the external data bus.
void cyc_trace_cycle_end(uint8_t boundary, uint8_t data_bus);
// Once per instruction, after the opcode fetch's cycle begin and before its
// read; p in its reported form (bits 4 and 5 clear).
void cyc_trace_insn(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p);

// The trace file receives lines for one frame only while the hash covers the
// whole run: at the start of every frame, cyc_trace_file becomes `file` when
// `frame` equals `trace_frame` (and trace_frame >= 0), else null.
void cyc_trace_select_frame(FILE *file, int64_t trace_frame, int64_t frame);

// The save-state "TRAC" chunk: u64 hash then u32 cycle number, little-endian.
enum { CYC_TRACE_CHUNK_SIZE = 12 };
void cyc_trace_chunk_save(uint8_t out[CYC_TRACE_CHUNK_SIZE]);
// False (nothing changed) unless len is exactly the chunk size.
bool cyc_trace_chunk_load(const uint8_t *in, size_t len);
