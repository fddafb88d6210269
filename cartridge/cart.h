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
#include "cartridge/eeprom.h"           // serial EEPROMs
#include "cartridge/expansion_audio.h"  // sound chip blocks
#include "cartridge/ines.h"             // cyc_cart_header, the parsed image description
#include "cartridge/mmc5.h"             // the MMC5 block

// ---- The cartridge record -----------------------------------------------
// Stored byte for byte as the "CART" save-state chunk, so the layout is a
// file format: fixed-width fields, explicit zero padding, no pointers (the
// bytes of the medium are found by offsets into cyc_cart_medium).
// The family blocks at the end are opaque bytes here; each board family lays
// out its own block inside the same span.
struct cyc_cart_record {
    // Medium and bank tables.
    uint64_t prg_rom_offset;   // where PRG ROM (a power of two >= 4 KB) starts in the medium
    uint32_t prg_rom_size;     // PRG bytes of the image
    uint32_t prg_pages;        // 4 KB pages of the allocation
    uint64_t chr_offset;       // where CHR (CHR ROM then extra CHR RAM, or CHR RAM) starts
    uint32_t chr_size;         // CHR ROM bytes; CHR RAM + NVRAM bytes without CHR ROM
    uint32_t chr_pages;        // 1 KB pages of the power-of-two allocation
    uint8_t chr_is_ram;        // no CHR ROM: all of `chr` is RAM
    uint8_t pad0[3];           // zero
    uint32_t chr_ram_offset;   // where extra CHR RAM starts in `chr`
    uint32_t chr_ram_size;     // bytes of CHR RAM
    uint8_t chr_writable[8];   // per 1 KB pattern slot: PPU writes reach CHR
    uint8_t chr_ciram_mask;    // bit i: pattern slot i shows a CIRAM page
    uint8_t pad1[3];           // zero
    uint32_t prg_off[8];       // PRG bank table (see CYC_PRG_*)
    uint32_t chr_off[8];       // CHR bank table: byte offsets into `chr`
    cyc_cart_header header;    //
    cyc_board_eeprom eeprom;   // serial EEPROM of Bandai boards
    cyc_board_eeprom eeprom2;  // the Datach's second EEPROM
    cyc_board_datach_barcode barcode;  // Datach barcode reader
    uint8_t exram[1024];               // MMC5 ExRAM; Namco 163 internal RAM
    uint32_t wram_size;                // PRG RAM + PRG NVRAM bytes
    uint32_t wram_off;                 // offset in `wram` of the bank at $6000-$7FFF
    uint16_t mapper;                   //
    uint8_t mirroring;                 // 0 horizontal, 1 vertical, 2 one-screen lower, 3 upper
    uint8_t ppu_watch;                 // the PPU reports every bus address to the board
    uint8_t cpu_tick;                  // the board needs its per-CPU-cycle tick
    uint8_t disk_tick;                 // the disk drive runs on the master clock
    uint8_t wram[131072];              // PRG RAM: volatile bytes first, NVRAM after
    uint8_t wram_present;              //
    uint8_t wram_readable;             // reads of $6000-$7FFF reach `wram`
    uint8_t wram_writable;             // writes of $6000-$7FFF reach `wram`
    uint8_t pad2[7];                   // zero

    // Board register block: cleared by every board reset.
    uint8_t shift;            // MMC1 serial shift register
    uint8_t shift_count;      // MMC1 bits shifted so far
    uint8_t ctrl;             // control register of the family
    uint8_t chr0;             //
    uint8_t chr1;             //
    uint8_t prg;              //
    uint8_t pad3[2];          // zero
    uint64_t write_cycle;     // CPU cycle tied to the last register write
    uint8_t bank_select;      //
    uint8_t reg[8];           // bank registers R0-R7
    uint8_t mirror_reg;       // mirroring register as written
    uint8_t ram_protect;      // MMC3 $A001 as written
    uint8_t irq_latch;        // 8-bit IRQ reload value
    uint8_t irq_counter;      // 8-bit IRQ counter
    uint8_t irq_reload;       // reload request
    uint8_t irq_enable;       //
    uint8_t irq_out;          // the board's IRQ output
    uint8_t a12;              // last PPU A12 level seen
    uint8_t pad4[7];          // zero
    uint64_t a12_fall_cycle;  // CPU cycle at which A12 last went low
    uint8_t latch;            // discrete latch or board-specific byte
    uint8_t ppu_read_count;   // mapper 185: $2007 reads since power-on, saturating
    uint8_t pattern_pending;  // a pattern fetch waits for the end of its read
    uint8_t pad5;             // zero
    uint16_t pattern_addr;    //
    uint16_t vrc_chr[8];      // VRC CHR registers
    uint16_t irq_latch16;     // 16-bit IRQ reload value
    uint16_t irq_counter16;   // 16-bit IRQ counter
    int16_t irq_prescaler;    // VRC scanline prescaler
    uint8_t irq_mode;         //
    uint8_t pad6[3];          // zero
    cyc_board_mmc5 mmc5;      // MMC5 registers, frame tracking and audio
    uint8_t disk[220];        // disk drive and disk audio registers
    cyc_board_vrc6_audio vrc6_audio;
    cyc_board_n163 n163;        // Namco 163 / 175 / 340 registers and sound
    cyc_board_ss88006 ss88006;  // Jaleco SS88006
    cyc_board_rambo1 rambo1;    // Tengen RAMBO-1
    cyc_board_fme7 fme7;        // Sunsoft FME-7
    cyc_board_5b_audio s5b;     // Sunsoft 5B sound
    cyc_board_vrc7_audio vrc7;  // VRC7 register mirror and FM glue
};

static_assert(sizeof(cyc_cart_record) == 133720, "the CART chunk is 133,720 bytes");
static_assert(offsetof(cyc_cart_record, prg_rom_size) == 8);
static_assert(offsetof(cyc_cart_record, chr_offset) == 16);
static_assert(offsetof(cyc_cart_record, prg_pages) == 12);
static_assert(offsetof(cyc_cart_record, chr_size) == 24);
static_assert(offsetof(cyc_cart_record, chr_pages) == 28);
static_assert(offsetof(cyc_cart_record, chr_is_ram) == 32);
static_assert(offsetof(cyc_cart_record, chr_ram_offset) == 36);
static_assert(offsetof(cyc_cart_record, chr_ram_size) == 40);
static_assert(offsetof(cyc_cart_record, chr_writable) == 44);
static_assert(offsetof(cyc_cart_record, chr_ciram_mask) == 52);
static_assert(offsetof(cyc_cart_record, prg_off) == 56);
static_assert(offsetof(cyc_cart_record, chr_off) == 88);
static_assert(offsetof(cyc_cart_record, header) == 120);
static_assert(offsetof(cyc_cart_record, eeprom) == 168);
static_assert(offsetof(cyc_cart_record, eeprom2) == 456);
static_assert(offsetof(cyc_cart_record, barcode) == 744);
static_assert(offsetof(cyc_cart_record, exram) == 952);
static_assert(offsetof(cyc_cart_record, wram_size) == 1976);
static_assert(offsetof(cyc_cart_record, wram_off) == 1980);
static_assert(offsetof(cyc_cart_record, mapper) == 1984);
static_assert(offsetof(cyc_cart_record, mirroring) == 1986);
static_assert(offsetof(cyc_cart_record, ppu_watch) == 1987);
static_assert(offsetof(cyc_cart_record, cpu_tick) == 1988);
static_assert(offsetof(cyc_cart_record, disk_tick) == 1989);
static_assert(offsetof(cyc_cart_record, wram) == 1990);
static_assert(offsetof(cyc_cart_record, wram_present) == 133062);
static_assert(offsetof(cyc_cart_record, wram_readable) == 133063);
static_assert(offsetof(cyc_cart_record, wram_writable) == 133064);
static_assert(offsetof(cyc_cart_record, shift) == 133072);
static_assert(offsetof(cyc_cart_record, shift_count) == 133073);
static_assert(offsetof(cyc_cart_record, ctrl) == 133074);
static_assert(offsetof(cyc_cart_record, chr0) == 133075);
static_assert(offsetof(cyc_cart_record, chr1) == 133076);
static_assert(offsetof(cyc_cart_record, prg) == 133077);
static_assert(offsetof(cyc_cart_record, write_cycle) == 133080);
static_assert(offsetof(cyc_cart_record, bank_select) == 133088);
static_assert(offsetof(cyc_cart_record, reg) == 133089);
static_assert(offsetof(cyc_cart_record, mirror_reg) == 133097);
static_assert(offsetof(cyc_cart_record, ram_protect) == 133098);
static_assert(offsetof(cyc_cart_record, irq_latch) == 133099);
static_assert(offsetof(cyc_cart_record, irq_counter) == 133100);
static_assert(offsetof(cyc_cart_record, irq_reload) == 133101);
static_assert(offsetof(cyc_cart_record, irq_enable) == 133102);
static_assert(offsetof(cyc_cart_record, irq_out) == 133103);
static_assert(offsetof(cyc_cart_record, a12) == 133104);
static_assert(offsetof(cyc_cart_record, a12_fall_cycle) == 133112);
static_assert(offsetof(cyc_cart_record, latch) == 133120);
static_assert(offsetof(cyc_cart_record, ppu_read_count) == 133121);
static_assert(offsetof(cyc_cart_record, pattern_pending) == 133122);
static_assert(offsetof(cyc_cart_record, pattern_addr) == 133124);
static_assert(offsetof(cyc_cart_record, vrc_chr) == 133126);
static_assert(offsetof(cyc_cart_record, irq_latch16) == 133142);
static_assert(offsetof(cyc_cart_record, irq_counter16) == 133144);
static_assert(offsetof(cyc_cart_record, irq_prescaler) == 133146);
static_assert(offsetof(cyc_cart_record, irq_mode) == 133148);
static_assert(offsetof(cyc_cart_record, mmc5) == 133152);
static_assert(offsetof(cyc_cart_record, disk) == 133264);
static_assert(offsetof(cyc_cart_record, vrc6_audio) == 133484);
static_assert(offsetof(cyc_cart_record, n163) == 133504);
static_assert(offsetof(cyc_cart_record, ss88006) == 133530);
static_assert(offsetof(cyc_cart_record, rambo1) == 133550);
static_assert(offsetof(cyc_cart_record, fme7) == 133578);
static_assert(offsetof(cyc_cart_record, s5b) == 133596);
static_assert(offsetof(cyc_cart_record, vrc7) == 133632);

// The board register block runs from `shift` to the end of the record.
constexpr size_t CYC_CART_BOARD_BLOCK = offsetof(cyc_cart_record, shift);
static_assert(sizeof(cyc_cart_record) - CYC_CART_BOARD_BLOCK == 648);

extern cyc_cart_record cyc_cart;

// The bytes of the loaded medium: one allocation holding PRG ROM and CHR at
// the record's offsets, owned by the loader. A save state carries the record
// (and the CHR RAM) but never these bytes.
struct cyc_cart_medium_bytes {
    uint8_t *bytes;  // the allocation (null: no cartridge)
    uint64_t size;
    uint8_t *prg;  // bytes + prg_rom_offset
    uint8_t *chr;  // bytes + chr_offset
    // FNV-1a 32 of the image's PRG bytes (not the padding), taken at load:
    // every save state and state load compares it.
    uint32_t prg_hash;
};
extern cyc_cart_medium_bytes cyc_cart_medium;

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
