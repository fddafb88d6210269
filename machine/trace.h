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

#include "machine/machine_state.h"
#include "machine/trace_state.h"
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

// ---- Cycles that take no bus path ----------------------------------------
// A batched cycle (taken from a budget, its ticks applied later in bulk)
// keeps the trace as the bus would have kept it: the cycle is folded where
// it is taken, in the CPU's order, as cyc_trace_cycle_end folds a cycle whose
// one access it was (the data bus then holds its byte), and the opcode fetch
// it may be is preceded by its instruction's record. None of this runs while
// a trace file is open: the file wants its lines, and batching stays off.
// The records folded since the last flush are kept (cyc_trace_kept), so that
// an idle loop's passes taken at once fold as the same passes made one by one
// would.


inline void cyc_trace_fold(uint64_t r) {
    cyc_trace_hash = cyc_trace_mix(cyc_trace_hash, r);
    cyc_trace_kept_state &k = cyc_trace_kept;
    if (k.count < CYC_TRACE_KEPT) k.records[k.count++] = r;
    else k.overflow = 1;
}
// One whole cycle whose only access was this read or write.
inline void cyc_trace_fold_cycle(uint16_t address, uint8_t value, bool write, uint8_t boundary) {
    const uint64_t kind = write ? 'W' : 'R';
    cyc_trace_fold(kind << 40 | uint64_t(boundary & 1) << 48 | uint64_t(address) << 16 | uint64_t(value) * 0x101);
    cyc_trace_cycle++;
}
// The record of cyc_trace_insn, without a line.
inline void cyc_trace_fold_insn(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p) {
    cyc_trace_fold(uint64_t(0x10000u | pc) << 32 | uint64_t(a) << 24 | uint64_t(x) << 16 | uint64_t(y) << 8 | s);
    cyc_trace_fold(p);
}
// By the flush: the kept records are applied; none is kept any more.
inline void cyc_trace_kept_clear() {
    cyc_trace_kept.count = 0;
    cyc_trace_kept.overflow = 0;
}
// Folds the kept records from `from` on (one pass of `cycles` cycles) `times`
// times more; false, with nothing folded, when they are not all kept.
inline bool cyc_trace_fold_again(uint32_t from, uint32_t times, uint32_t cycles) {
    const cyc_trace_kept_state &k = cyc_trace_kept;
    if (k.overflow || from > k.count) return false;
    uint64_t h = cyc_trace_hash;
    for (uint32_t t = 0; t < times; t++)
        for (uint32_t i = from; i < k.count; i++) h = cyc_trace_mix(h, k.records[i]);
    cyc_trace_hash = h;
    cyc_trace_cycle += times * cycles;
    return true;
}

// The trace file receives lines for one frame only while the hash covers the
// whole run: at the start of every frame, cyc_trace_file becomes `file` when
// `frame` equals `trace_frame` (and trace_frame >= 0), else null.
void cyc_trace_select_frame(FILE *file, int64_t trace_frame, int64_t frame);

// The save-state "TRAC" chunk: u64 hash then u32 cycle number, little-endian.
enum { CYC_TRACE_CHUNK_SIZE = 12 };
void cyc_trace_chunk_save(uint8_t out[CYC_TRACE_CHUNK_SIZE]);
// False (nothing changed) unless len is exactly the chunk size.
bool cyc_trace_chunk_load(const uint8_t *in, size_t len);
