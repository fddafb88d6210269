// The cartridge's state types: the record with its bank tables (a save-state
// chunk, so a file format) and the bytes of the loaded medium. The live ones
// are members of cyc_cartridge (cartridge/cartridge_state.h); cartridge/cart.h
// is what the rest of the program includes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cartridge/barcode.h"          // the Datach reader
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
