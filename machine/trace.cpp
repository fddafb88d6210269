// Text dumps, bus and instruction traces, and the state hashes.
//
//   [fields]       field-table dump and hash, hex rows
//   [memory]       memory dump and memory hash
//   [trace]        bus trace, instruction trace, the trace window, "TRAC"
#include "machine/trace.h"

// ---- [fields] --------------------------------------------------------------

void cyc_dump_fields(FILE *f, const char *prefix, const void *block, const cyc_field_desc *table,
                     size_t rows) {
    const uint8_t *base = (const uint8_t *)block;
    for (size_t r = 0; r < rows; r++) {
        fputs(prefix, f);
        fputs(table[r].name, f);
        const uint8_t *p = base + table[r].offset;
        for (uint64_t i = 0; i < table[r].count; i++) {
            // Byte 0 also takes a space, which parts the name from the digits. A row of 40 bytes
            // prints a space, 64 digits, a space and 16 digits.
            if (i % 32 == 0) fputc(' ', f);
            fprintf(f, "%02X", p[i]);
        }
        fputc('\n', f);
    }
}

uint64_t cyc_hash_fields(uint64_t seed, const void *block, const cyc_field_desc *table,
                         size_t rows) {
    const uint8_t *base = (const uint8_t *)block;
    uint64_t fold = 0;
    // One fold runs on through all the rows, so neither names nor row limits enter the hash.
    // Renaming a field keeps it; reordering rows generally changes it.
    for (size_t r = 0; r < rows; r++) fold = cyc_fold_bytes(fold, base + table[r].offset, table[r].count);
    return cyc_trace_mix(seed, fold);
}

void cyc_dump_hex_rows(FILE *f, const char *name, const uint8_t *data, uint64_t len, uint8_t mask) {
    for (uint64_t row = 0; row < len; row += 32) {
        fprintf(f, "%s %04llX:", name, (unsigned long long)row);
        // The last row may be short: 40 bytes give row 0000 with 32 bytes and row 0020 with 8. A
        // length of 0 prints no row at all.
        uint64_t end = row + 32 < len ? row + 32 : len;
        for (uint64_t i = row; i < end; i++) fprintf(f, " %02X", data[i] & mask);
        fputc('\n', f);
    }
}

// ---- [memory] --------------------------------------------------------------

enum { kRamSize = 2048, kOamSize = 256, kPaletteSize = 32, kFrameWidth = 256, kFrameHeight = 240 };

void cyc_dump_memory_text(FILE *f, uint64_t cycles, const uint8_t *ram, const uint8_t *ciram,
                          uint64_t ciram_len, const uint8_t *oam, const uint8_t *palette,
                          const uint8_t *chr_ram, uint64_t chr_ram_len, const uint8_t *wram,
                          uint64_t wram_len, const uint16_t *frame) {
    fprintf(f, "cycles %llu\n", (unsigned long long)cycles);
    cyc_dump_hex_rows(f, "ram", ram, kRamSize, 0xFF);
    cyc_dump_hex_rows(f, "ciram", ciram, ciram_len, 0xFF);
    cyc_dump_hex_rows(f, "oam", oam, kOamSize, 0xFF);
    cyc_dump_hex_rows(f, "palette", palette, kPaletteSize, 0x3F);
    if (chr_ram && chr_ram_len) cyc_dump_hex_rows(f, "chr_ram", chr_ram, chr_ram_len, 0xFF);
    if (wram && wram_len) cyc_dump_hex_rows(f, "wram", wram, wram_len, 0xFF);
    for (int y = 0; y < kFrameHeight; y++) {
        fprintf(f, "frame %3d:", y);
        const uint16_t *line = frame + y * kFrameWidth;
        for (int x = 0; x < kFrameWidth; x++) fprintf(f, " %03X", line[x]);
        fputc('\n', f);
    }
}

uint64_t cyc_hash_memory(uint64_t seed, const uint8_t *ram, const uint8_t *ciram,
                         uint64_t ciram_len, const uint8_t *oam, const uint8_t *palette,
                         const uint8_t *chr_ram, uint64_t chr_ram_len, const uint8_t *wram,
                         uint64_t wram_len, const uint16_t *frame) {
    uint64_t h = seed;
    // Each memory is folded from 0 by itself and then mixed into the running hash, so the order of
    // these steps is part of the result.
    h = cyc_trace_mix(h, cyc_fold_bytes(0, ram, kRamSize));
    h = cyc_trace_mix(h, cyc_fold_bytes(0, ciram, ciram_len));
    // OAM and palette are one fold, so a byte moved between them still counts.
    uint64_t sprites = cyc_fold_bytes(0, oam, kOamSize);
    // Bits 6-7 are dropped as in the text dump, so two states that differ only there dump and hash
    // alike.
    for (int i = 0; i < kPaletteSize; i++) sprites = cyc_fold_value(sprites, palette[i] & 0x3F);
    h = cyc_trace_mix(h, sprites);
    // An absent memory adds no mixing step, not even one of a zero fold.
    if (chr_ram && chr_ram_len) h = cyc_trace_mix(h, cyc_fold_bytes(0, chr_ram, chr_ram_len));
    if (wram && wram_len) h = cyc_trace_mix(h, cyc_fold_bytes(0, wram, wram_len));
    return cyc_trace_mix(h, cyc_fold_words(0, frame, kFrameWidth * kFrameHeight));
}

// ---- [trace] ---------------------------------------------------------------

static cyc_trace_note &note = cyc_machine.trace_note;

void cyc_trace_reset() {
    cyc_trace_hash = 0;
    cyc_trace_cycle = 0;
    note = {};
    // The kept records belong to the hash just zeroed. Left in place, cyc_trace_fold_again could
    // fold records from before the reset into the new hash.
    cyc_trace_kept_clear();
}

void cyc_trace_note_access(uint16_t address, uint8_t value, bool write) {
    // The flag holds until cyc_trace_cycle_end empties the note, so each cycle's first access
    // wins.
    if (note.noted) return;
    note.noted = 1;
    note.write = write;
    note.address = address;
    note.value = value;
}

void cyc_trace_mark_dma(bool dummy) {
    note.dma = 1;
    // The last call in a cycle decides: false at the start of a stolen cycle, then true before a
    // dummy read, leaves the cycle marked as a dummy.
    note.dma_dummy = dummy;
}

void cyc_trace_cycle_end(uint8_t boundary, uint8_t data_bus) {
    uint64_t done = boundary ? 1 : 0;
    if (note.dma && note.dma_dummy) {
        // A dummy cycle folds as bit 49 alone; its address goes only to the file. Ordinary records
        // use no bit above 48, so the two kinds cannot be equal.
        cyc_trace_hash = cyc_trace_mix(cyc_trace_hash, 1ull << 49);
        if (cyc_trace_file) fprintf(cyc_trace_file, "%u H (%04X)\n", cyc_trace_cycle, note.address);
    } else {
        char kind = !note.noted ? '-' : note.write ? 'W' : 'R';
        // DMA cycles show the same kind in lower case ('-' becomes 'M').
        if (note.dma) kind = (char)(kind + 32);
        // Kind in bits 40-47, address in 16-31, value in 8-15, data bus in 0-7. A read of $8000
        // that gives A9, with A9 on the bus and the boundary bit set, makes 0x000152008000A9A9.
        // cyc_trace_fold_cycle must build the same word, or batched cycles would hash differently
        // from those that take the bus.
        uint64_t r = (uint64_t)(uint8_t)kind << 40 | (uint64_t)note.address << 16 |
                     (uint64_t)note.value << 8 | data_bus;
        // Stolen cycles never carry the boundary bit, whatever the caller passed.
        if (!note.dma) r |= done << 48;
        cyc_trace_hash = cyc_trace_mix(cyc_trace_hash, r);
        if (cyc_trace_file)
            fprintf(cyc_trace_file, "%u %c %04X %02X db=%02X%s\n", cyc_trace_cycle, kind,
                    note.address, note.value, data_bus, done && !note.dma ? " done" : "");
    }
    cyc_trace_cycle++;
    // Without this the next cycle would find noted still set and drop its own access, and a DMA
    // mark would carry over.
    note = {};
}

void cyc_trace_insn(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p) {
    // The PC takes bits 32-47 with bit 48 always set above it, and A, X, Y and S fill the low 32
    // bits. P goes in as a second mixing step. cyc_trace_fold_insn repeats both steps in this
    // order, and the two must change together.
    uint64_t r = (uint64_t)(0x10000u | pc) << 32 | (uint64_t)a << 24 | (uint64_t)x << 16 |
                 (uint64_t)y << 8 | s;
    cyc_trace_hash = cyc_trace_mix(cyc_trace_mix(cyc_trace_hash, r), p);
    if (cyc_trace_file)
        fprintf(cyc_trace_file, "%u INSN PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X\n",
                cyc_trace_cycle, pc, a, x, y, s, p);
}

void cyc_trace_select_frame(FILE *file, int64_t trace_frame, int64_t frame) {
    // Only the pointer changes: the file is neither closed nor flushed here, and the hash goes on
    // without it.
    cyc_trace_file = trace_frame >= 0 && frame == trace_frame ? file : nullptr;
}

void cyc_trace_chunk_save(uint8_t out[CYC_TRACE_CHUNK_SIZE]) {
    // Shifts fix the byte order whatever the host's: a hash of 0x0102030405060708 stores 08 first
    // and 01 last.
    for (int i = 0; i < 8; i++) out[i] = (uint8_t)(cyc_trace_hash >> (8 * i));
    for (int i = 0; i < 4; i++) out[8 + i] = (uint8_t)(cyc_trace_cycle >> (8 * i));
}

bool cyc_trace_chunk_load(const uint8_t *in, size_t len) {
    if (!in || len != CYC_TRACE_CHUNK_SIZE) return false;
    uint64_t h = 0;
    uint32_t c = 0;
    // The cast comes before the shift because a byte promotes to int, which cannot be shifted by
    // 32 or more.
    for (int i = 0; i < 8; i++) h |= (uint64_t)in[i] << (8 * i);
    for (int i = 0; i < 4; i++) c |= (uint32_t)in[8 + i] << (8 * i);
    cyc_trace_hash = h;
    cyc_trace_cycle = c;
    return true;
}
