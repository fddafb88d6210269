// The cartridge record described once: the common field table, and the text
// dump and state hash it drives together with the board's own rows.
#include <cstring>

#include "cartridge/cart.h"
#include "platform/digest.h"

namespace {

constexpr uint8_t STATE = CYC_FIELD_DUMP | CYC_FIELD_HASH | CYC_FIELD_LIVE;
constexpr uint8_t HASHED = CYC_FIELD_HASH | CYC_FIELD_LIVE;
// Live registers that only some boards use: those boards list them.
constexpr uint8_t BOARD = CYC_FIELD_LIVE;

}  // namespace

#define ROW CYC_CART_FIELD
#define ARRAY CYC_CART_ARRAY

// The dump and hash rows first, in dump order; then the rest of the record.
const cyc_cart_field cyc_cart_fields[] = {
    ARRAY(prg_off, CYC_FMT_HEX6, STATE),
    ARRAY(chr_off, CYC_FMT_HEX6, STATE),
    ROW(mirroring, CYC_FMT_HEX2, STATE),
    ROW(wram_readable, CYC_FMT_HEX2, STATE),
    ROW(wram_writable, CYC_FMT_HEX2, STATE),
    ROW(shift, CYC_FMT_HEX2, STATE),
    ROW(shift_count, CYC_FMT_HEX2, STATE),
    ROW(ctrl, CYC_FMT_HEX2, STATE),
    ROW(chr0, CYC_FMT_HEX2, STATE),
    ROW(chr1, CYC_FMT_HEX2, STATE),
    ROW(prg, CYC_FMT_HEX2, STATE),
    ROW(bank_select, CYC_FMT_HEX2, STATE),
    ARRAY(reg, CYC_FMT_HEX2, STATE),
    ROW(mirror_reg, CYC_FMT_HEX2, STATE),
    ROW(ram_protect, CYC_FMT_HEX2, STATE),
    ROW(irq_latch, CYC_FMT_HEX2, STATE),
    ROW(irq_counter, CYC_FMT_HEX2, STATE),
    ROW(irq_reload, CYC_FMT_HEX2, STATE),
    ROW(irq_enable, CYC_FMT_HEX2, STATE),
    ROW(irq_out, CYC_FMT_HEX2, STATE),
    ROW(a12, CYC_FMT_HEX2, STATE),
    ROW(latch, CYC_FMT_HEX2, STATE),
    // Pattern-slot wiring that boards change with their registers.
    ARRAY(chr_writable, CYC_FMT_HEX2, HASHED),
    ROW(chr_ciram_mask, CYC_FMT_HEX2, HASHED),

    // The medium and what the image describes.
    ROW(prg_rom_offset, CYC_FMT_DEC, CYC_FIELD_IMAGE),
    ROW(prg_rom_size, CYC_FMT_DEC, CYC_FIELD_IMAGE),
    ROW(prg_pages, CYC_FMT_DEC, CYC_FIELD_IMAGE),
    ROW(chr_offset, CYC_FMT_DEC, CYC_FIELD_IMAGE),
    ROW(chr_size, CYC_FMT_DEC, CYC_FIELD_IMAGE),
    ROW(chr_pages, CYC_FMT_DEC, CYC_FIELD_IMAGE),
    ROW(chr_is_ram, CYC_FMT_DEC, CYC_FIELD_IMAGE),
    ARRAY(pad0, CYC_FMT_HEX2, CYC_FIELD_PAD),
    ROW(chr_ram_offset, CYC_FMT_DEC, CYC_FIELD_IMAGE),
    ROW(chr_ram_size, CYC_FMT_DEC, CYC_FIELD_IMAGE),
    ARRAY(pad1, CYC_FMT_HEX2, CYC_FIELD_PAD),
    ROW(header, CYC_FMT_HEX2, CYC_FIELD_IMAGE),
    ROW(wram_size, CYC_FMT_DEC, CYC_FIELD_IMAGE),
    ROW(mapper, CYC_FMT_DEC, CYC_FIELD_IMAGE),

    // Set again by every reset from the mapper and the header.
    ROW(ppu_watch, CYC_FMT_DEC, CYC_FIELD_DERIVED),
    ROW(cpu_tick, CYC_FMT_DEC, CYC_FIELD_DERIVED),
    ROW(disk_tick, CYC_FMT_DEC, CYC_FIELD_DERIVED),
    ROW(wram_present, CYC_FMT_DEC, CYC_FIELD_DERIVED),

    // Memories: the memory dump and hash carry them (ExRAM for the boards
    // whose table names it, EEPROM contents by their capacity).
    ROW(exram, CYC_FMT_HEX2, CYC_FIELD_MEMORY),
    ROW(wram, CYC_FMT_HEX2, CYC_FIELD_MEMORY),
    ARRAY(pad2, CYC_FMT_HEX2, CYC_FIELD_PAD),

    // Family blocks and EEPROM bus state: described by the rows of the
    // boards that use them.
    ROW(eeprom, CYC_FMT_HEX2, CYC_FIELD_BLOCK),
    ROW(eeprom2, CYC_FMT_HEX2, CYC_FIELD_BLOCK),
    ROW(barcode, CYC_FMT_HEX2, CYC_FIELD_BLOCK),
    ROW(mmc5, CYC_FMT_HEX2, CYC_FIELD_BLOCK),
    ROW(disk, CYC_FMT_HEX2, CYC_FIELD_BLOCK),
    ROW(vrc6_audio, CYC_FMT_HEX2, CYC_FIELD_BLOCK),
    ROW(n163, CYC_FMT_HEX2, CYC_FIELD_BLOCK),
    ROW(ss88006, CYC_FMT_HEX2, CYC_FIELD_BLOCK),
    ROW(rambo1, CYC_FMT_HEX2, CYC_FIELD_BLOCK),
    ROW(fme7, CYC_FMT_HEX2, CYC_FIELD_BLOCK),
    ROW(s5b, CYC_FMT_HEX2, CYC_FIELD_BLOCK),
    ROW(vrc7, CYC_FMT_HEX2, CYC_FIELD_BLOCK),

    // Registers that only some boards use; those boards list them with
    // their dump and hash.
    ROW(wram_off, CYC_FMT_HEX6, BOARD),
    ROW(write_cycle, CYC_FMT_DEC, BOARD),
    ROW(a12_fall_cycle, CYC_FMT_DEC, BOARD),
    ROW(ppu_read_count, CYC_FMT_DEC, BOARD),
    ROW(pattern_pending, CYC_FMT_DEC, BOARD),
    ROW(pattern_addr, CYC_FMT_HEX4, BOARD),
    ARRAY(vrc_chr, CYC_FMT_HEX3, BOARD),
    ROW(irq_latch16, CYC_FMT_HEX4, BOARD),
    ROW(irq_counter16, CYC_FMT_HEX4, BOARD),
    ROW(irq_prescaler, CYC_FMT_SDEC, BOARD),
    ROW(irq_mode, CYC_FMT_DEC, BOARD),
    ARRAY(pad3, CYC_FMT_HEX2, CYC_FIELD_PAD),
    ARRAY(pad4, CYC_FMT_HEX2, CYC_FIELD_PAD),
    ROW(pad5, CYC_FMT_HEX2, CYC_FIELD_PAD),
    ARRAY(pad6, CYC_FMT_HEX2, CYC_FIELD_PAD),
};
const uint32_t cyc_cart_field_count = sizeof(cyc_cart_fields) / sizeof(cyc_cart_fields[0]);

namespace {

// Element i of a row as an unsigned value (little-endian, as the record is).
uint64_t element(const cyc_cart_field &r, uint32_t i) {
    uint64_t v = 0;
    memcpy(&v, (const uint8_t *)&cyc_cart + r.offset + (uint64_t)i * r.size,
           r.size <= 8 ? r.size : 8);
    return v;
}

void dump_row(FILE *f, const cyc_cart_field &r) {
    for (uint32_t i = 0; i < r.count; i++) {
        if (r.count > 1)
            fprintf(f, "cart.%s[%u] ", r.name, i);
        else
            fprintf(f, "cart.%s ", r.name);
        const uint64_t v = element(r, i);
        switch (r.format) {
            case CYC_FMT_HEX2:
                fprintf(f, "%02llX\n", (unsigned long long)v);
                break;
            case CYC_FMT_HEX3:
                fprintf(f, "%03llX\n", (unsigned long long)v);
                break;
            case CYC_FMT_HEX4:
                fprintf(f, "%04llX\n", (unsigned long long)v);
                break;
            case CYC_FMT_HEX6:
                fprintf(f, "%06llX\n", (unsigned long long)v);
                break;
            case CYC_FMT_SDEC: {
                const int shift = 64 - 8 * r.size;
                fprintf(f, "%lld\n", (long long)((int64_t)(v << shift) >> shift));
                break;
            }
            default:
                fprintf(f, "%llu\n", (unsigned long long)v);
                break;
        }
    }
}

uint64_t fold_row(uint64_t f, const cyc_cart_field &r) {
    for (uint32_t i = 0; i < r.count; i++) f = cyc_fold_value(f, element(r, i));
    return f;
}

}  // namespace

// The board's own lines, then the common ones.
void cyc_cart_dump_text(FILE *f) {
    for (uint32_t i = 0; i < cyc_board.field_count; i++)
        if (cyc_board.fields[i].use & CYC_FIELD_DUMP) dump_row(f, cyc_board.fields[i]);
    if (cyc_board.dump_text) cyc_board.dump_text(f);
    for (const cyc_cart_field &r : cyc_cart_fields)
        if (r.use & CYC_FIELD_DUMP) dump_row(f, r);
}

// One fold over the common values, then the board's own.
uint64_t cyc_cart_hash(uint64_t h) {
    uint64_t f = 0;
    for (const cyc_cart_field &r : cyc_cart_fields)
        if (r.use & CYC_FIELD_HASH) f = fold_row(f, r);
    for (uint32_t i = 0; i < cyc_board.field_count; i++)
        if (cyc_board.fields[i].use & CYC_FIELD_HASH) f = fold_row(f, cyc_board.fields[i]);
    if (cyc_board.hash) f = cyc_board.hash(f);
    return cyc_trace_mix(h, f);
}
