// The cartridge: the record with its bank tables, the mapper table, and the
// doorways through which the machine reaches the board in use (reset,
// CPU-side reads and writes, ticks, PPU side). The board interface itself is
// in cartridge/board.h.
//
// Everything that reads cartridge memory goes through the two bank tables:
// `prg_off` for the eight 4 KB CPU windows of $8000-$FFFF and `chr_off` for
// the eight 1 KB pattern windows. Boards change the tables when the game
// writes a register.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cartridge/barcode.h"          // the Datach reader
#include "cartridge/board.h"            // the board interface
#include "cartridge/board_blocks.h"     // FME-7, SS88006 and RAMBO-1 blocks
#include "cartridge/cart_types.h"       // the record and the medium
#include "cartridge/cartridge_state.h"  // the live state: cyc_cart, cyc_cart_medium
#include "cartridge/eeprom.h"           // serial EEPROMs
#include "cartridge/expansion_audio.h"  // sound chip blocks
#include "cartridge/ines.h"             // cyc_cart_header, the parsed image description
#include "cartridge/mmc5.h"             // the MMC5 block

// The cartridge record (cyc_cart_record, stored as the "CART" chunk) and the
// bytes of the medium (cyc_cart_medium_bytes) are in cartridge/cart_types.h;
// the live ones, cyc_cart and cyc_cart_medium, are members of cyc_cartridge.

// PRG bank table entry flags. Without either flag an entry is the byte offset
// of a 4 KB page of PRG ROM; entries are always page-aligned.
enum : uint32_t {
    CYC_PRG_RAM = 0x80000000u,      // `wram`[(entry | (address & $FFF)) & $1FFFF]
    CYC_PRG_OPEN_BUS = 0x40000000u  // no chip answers: reads see the data bus
};

// ---- Bank primitives ----------------------------------------------------
// A bank number is scaled to pages and masked with the page count less one,
// so a bank beyond the ROM wraps.
// Bank n counted from the end (1 = the last): the wrapped number, masked
// with the page count, reaches the last banks of any power-of-two ROM.
constexpr uint32_t cyc_cart_bank_from_end(uint32_t n) {
    return 0u - n;
}
void cyc_cart_set_prg_32k(uint32_t bank);
void cyc_cart_set_prg_16k(int half, uint32_t bank);  // half 0: $8000, 1: $C000
void cyc_cart_set_prg_8k(int slot, uint32_t bank);   // slot 0..3: $8000 + slot * $2000
void cyc_cart_set_chr_8k(uint32_t bank);
void cyc_cart_set_chr_4k(int half, uint32_t bank);  // half 0: $0000, 1: $1000
void cyc_cart_set_chr_2k(int slot, uint32_t bank);  // slot 0..3: slot * $800
void cyc_cart_set_chr_1k(int slot, uint32_t bank);  // slot 0..7: slot * $400
void cyc_cart_set_linear_banks();                   // first 32 KB PRG, first 8 KB CHR in order
void cyc_cart_set_default_banks();                  // first 16 KB at $8000, last 16 KB at $C000

// A chip answers reads of this address of $8000-$FFFF (not an open-bus
// window, and PRG ROM is loaded where the window shows ROM).
bool cyc_cart_prg_answers(uint16_t address);
// The byte the CPU reads at $8000-$FFFF through the PRG table, without side
// effects; a window no chip answers gives `open_bus`.
uint8_t cyc_cart_prg_byte(uint16_t address, uint8_t open_bus);

// The two above as inline code, for the bus's read of every CPU cycle. (The
// functions stay out of line: the CPU's tests put their own memory behind
// them.)
inline bool cyc_cart_prg_window_answers(uint16_t address) {
    uint32_t e = cyc_cart.prg_off[(address >> 12) & 7];
    return !(e & CYC_PRG_OPEN_BUS) && ((e & CYC_PRG_RAM) || cyc_cart_medium.prg);
}

inline uint8_t cyc_cart_prg_window_byte(uint16_t address, uint8_t open_bus) {
    if (!cyc_cart_prg_window_answers(address)) return open_bus;
    uint32_t e = cyc_cart.prg_off[(address >> 12) & 7];
    uint32_t i = e | (address & 0xFFFu);
    if (e & CYC_PRG_RAM) return cyc_cart.wram[i & 0x1FFFF];
    return cyc_cart_medium.prg[i];
}

// ---- Mapper table -------------------------------------------------------
// Searched front to back; a mapper without a row is refused by the loader.
// The rows are in cartridge/board_table.cpp.
struct cyc_cart_mapper_row {
    uint32_t mapper;
    const char *name;  // descriptive only
    uint8_t ppu_watch;
    uint8_t wram_default;  // WRAM when the record holds no header
    const cyc_board_ops *ops;
};
extern const cyc_cart_mapper_row cyc_cart_mapper_table[];
extern const uint32_t cyc_cart_mapper_count;
const cyc_cart_mapper_row *cyc_cart_find_mapper(int mapper);  // null: unsupported
bool cyc_cart_mapper_supported(int mapper);

// ---- Loading and reset ----------------------------------------------------
// Fills the record from an image's description and bytes (CHR bytes only
// with CHR ROM), chooses its board and resets it. False, with the record
// untouched, when the memory cannot be had.
bool cyc_cart_load(const cyc_cart_header *header, const uint8_t *prg, const uint8_t *chr);
// Frees the medium and clears the record: no cartridge.
void cyc_cart_unload();
// Chooses the board of the record's mapper (and header) for cyc_board.
void cyc_cart_bind();
// Power-on / console reset of the board: the common rules, then its own.
void cyc_cart_reset();

// ---- Board dispatch -----------------------------------------------------
// The machine's doorways to the board in use. The ones the bus or the PPU
// asks every cycle or dot are inline and test a flag or a null member before
// they call.
bool cyc_cart_read(uint16_t address, uint8_t *value);
void cyc_cart_write(uint16_t address, uint8_t value);

inline void cyc_cart_read_snoop(uint16_t address, uint8_t value) {
    if (cyc_board.read_snoop) cyc_board.read_snoop(address, value);
}
// Gated by the record's cpu_tick and disk_tick flags.
inline void cyc_cart_tick() {
    cyc_board.tick();
}
inline void cyc_cart_tick_disk_drive() {
    cyc_board.drive_tick();
}
// The board's IRQ output (the IRQ line is updated every CPU cycle).
inline bool cyc_cart_irq_line() {
    return cyc_board.irq_line ? cyc_board.irq_line() : cyc_cart.irq_out != 0;
}

// Gated by the record's ppu_watch flag.
inline void cyc_cart_ppu_bus_watch(uint16_t address) {
    cyc_board.ppu_watch(address);
}
// A pattern byte through the CHR bank table, without any board rule.
inline uint8_t cyc_cart_chr_plain(uint16_t address) {
    const cyc_cart_record &c = cyc_cart;
    const uint8_t *chr = cyc_cart_medium.chr;
    if (!chr) return 0;
    uint32_t i = c.chr_off[(address >> 10) & 7] | (address & 0x3FFu);
    if (c.chr_is_ram && c.chr_size != 0) i %= c.chr_size;
    return chr[i];
}
inline uint8_t cyc_cart_chr_read(uint16_t address) {
    return cyc_board.chr_read(address);
}
inline void cyc_board_185_count_ppu_read() {
    if (cyc_board.ppu_data_read) cyc_board.ppu_data_read();
}
// The board follows the end of PPU reads now (cyc_cart_ppu_read_done).
inline bool cyc_board_follows_read_strobe() {
    return cyc_board.read_strobe || cyc_cart.pattern_pending;
}
inline void cyc_cart_ppu_read_done(bool under_way) {
    cyc_board.ppu_read_done(under_way);
}
// The board steers CIRAM itself: the PPU asks cyc_cart_nametable_select.
inline bool cyc_board_steers_ciram() {
    return cyc_board.nametable_select != nullptr;
}
inline uint16_t cyc_cart_nametable_select(uint16_t address) {
    return cyc_board.nametable_select ? cyc_board.nametable_select(address) : 0;
}
inline bool cyc_cart_nametable_read(uint16_t address, bool read_strobe, uint8_t *value) {
    return cyc_board.nametable_read(address, read_strobe, value);
}
inline bool cyc_cart_nametable_write(uint16_t address, uint8_t value) {
    return cyc_board.nametable_write(address, value);
}
// The PPU's pattern and nametable reads are plain lookups through the bank
// tables and the mirroring: no board sees, steers or answers them.
inline bool cyc_board_plain_ppu_reads() {
    const cyc_cart_record &c = cyc_cart;
    return cyc_board.plain_ppu && !c.header.four_screen && c.chr_ciram_mask == 0 &&
           !c.pattern_pending;
}

inline bool cyc_cart_has_expansion_audio() {
    return cyc_board.famicom_audio != 0;
}
// The expansion sound's level (asked once per output sample).
inline double cyc_cart_expansion_audio_sample() {
    return cyc_board.audio_level ? cyc_board.audio_level() : 0.0;
}

// ---- Checks -------------------------------------------------------------
bool cyc_cart_addr_in_prg_rom(uint16_t address);
inline bool cyc_board_outer_bank_consistent() {
    return cyc_board.outer_bank_consistent();
}
// The board allows batched cycles now (its table's `batch`, and nothing of
// it that needs single cycles).
inline bool cyc_board_batch_ready() {
    return cyc_board.batch && cyc_board.batch_ready();
}
// The board counts A12 rises against the CPU cycle count.
inline bool cyc_board_counts_a12() {
    return cyc_board.a12_counter != 0;
}
// For such a board, the A12 level that `address` puts on the PPU bus at CPU
// cycle `cycles`: an edge that clocks nothing (a fall, whose cycle starts
// the filter, or a rise within three cycles of it) is taken here, as the
// board's watch would take it; true only for a rise that counts, which the
// caller hands to the board's watch (cyc_cart_ppu_bus_watch) at its cycle.
inline bool cyc_cart_a12_counted_rise(uint16_t address, uint64_t cycles) {
    cyc_cart_record &c = cyc_cart;
    const uint8_t level = (address >> 12) & 1;
    if (level == c.a12) return false;
    if (!level) {
        c.a12 = 0;
        c.a12_fall_cycle = cycles;
        return false;
    }
    if (cycles - c.a12_fall_cycle < 3) {
        c.a12 = 1;
        return false;
    }
    return true;
}
// No IRQ can rise from the next `rises` A12 rises that such a board counts:
// its IRQ is off, or none of those clocks leaves the counter at zero (a
// clock at zero or with a reload asked loads the latch, any other counts
// down; cyc_board_mmc3_counter_clock). The CPU does not write the board in
// between, so these stay as they are.
inline bool cyc_cart_a12_irq_quiet(uint32_t rises) {
    const cyc_cart_record &c = cyc_cart;
    if (!c.irq_enable) return true;
    uint32_t counter = c.irq_counter;
    bool reload = c.irq_reload != 0;
    for (uint32_t k = 0; k < rises; k++) {
        counter = counter == 0 || reload ? c.irq_latch : counter - 1;
        reload = false;
        if (counter == 0) return false;
    }
    return true;
}
bool cyc_board_mmc1_wram_eligible();
bool cyc_board_mmc1_wram_mapped();

// ---- Dump and hash --------------------------------------------------------
// The common rows of the record, in dump order; the board's own rows come
// first in the dump and last in the hash.
extern const cyc_cart_field cyc_cart_fields[];
extern const uint32_t cyc_cart_field_count;
void cyc_cart_dump_text(FILE *f);
uint64_t cyc_cart_hash(uint64_t h);

// ---- For the boards ----------------------------------------------------------
// PRG RAM at $6000-$7FFF by the common rule (the bank at `wram_off`).
bool cyc_cart_wram_read(uint16_t address, uint8_t *value);
void cyc_cart_wram_write(uint16_t address, uint8_t value);
// A latch board and the ROM both drive the data bus during a write: the
// value the latch sees.
inline uint8_t cyc_cart_bus_conflict(uint16_t address, uint8_t value) {
    return value & cyc_cart_prg_byte(address, cyc_board_data_bus());
}
// Register rows shared by several boards: the VRC-style CHR and 16-bit IRQ
// registers (dumped and hashed, with the cycle of the last write hashed), and
// the same rows for the hash only.
inline constexpr uint8_t CYC_CART_STATE = CYC_FIELD_DUMP | CYC_FIELD_HASH | CYC_FIELD_LIVE;
inline constexpr cyc_cart_field cyc_cart_vrc_fields[] = {
    CYC_CART_ARRAY(vrc_chr, CYC_FMT_HEX3, CYC_CART_STATE),
    CYC_CART_FIELD(irq_latch16, CYC_FMT_HEX4, CYC_CART_STATE),
    CYC_CART_FIELD(irq_counter16, CYC_FMT_HEX4, CYC_CART_STATE),
    CYC_CART_FIELD(irq_prescaler, CYC_FMT_SDEC, CYC_CART_STATE),
    CYC_CART_FIELD(irq_mode, CYC_FMT_DEC, CYC_CART_STATE),
    CYC_CART_FIELD(write_cycle, CYC_FMT_DEC, CYC_FIELD_HASH | CYC_FIELD_LIVE),
};
inline constexpr uint32_t cyc_cart_vrc_field_count =
    sizeof(cyc_cart_vrc_fields) / sizeof(cyc_cart_vrc_fields[0]);
inline constexpr cyc_cart_field cyc_cart_vrc_hash_fields[] = {
    CYC_CART_ARRAY(vrc_chr, CYC_FMT_HEX3, CYC_FIELD_HASH | CYC_FIELD_LIVE),
    CYC_CART_FIELD(irq_latch16, CYC_FMT_HEX4, CYC_FIELD_HASH | CYC_FIELD_LIVE),
    CYC_CART_FIELD(irq_counter16, CYC_FMT_HEX4, CYC_FIELD_HASH | CYC_FIELD_LIVE),
    CYC_CART_FIELD(irq_prescaler, CYC_FMT_SDEC, CYC_FIELD_HASH | CYC_FIELD_LIVE),
    CYC_CART_FIELD(irq_mode, CYC_FMT_DEC, CYC_FIELD_HASH | CYC_FIELD_LIVE),
    CYC_CART_FIELD(write_cycle, CYC_FMT_DEC, CYC_FIELD_HASH | CYC_FIELD_LIVE),
};
inline constexpr uint32_t cyc_cart_vrc_hash_field_count =
    sizeof(cyc_cart_vrc_hash_fields) / sizeof(cyc_cart_vrc_hash_fields[0]);
