// The board's state types: a board table (cyc_board_ops) and the field rows
// it describes the record with. The board in use is a member of
// cyc_cartridge (cartridge/cartridge_state.h); cartridge/board.h tells how a
// board is written and is what the boards include.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cartridge/ines.h"  // cyc_cart_header, cyc_cart_battery_place

struct cyc_cart_record;

// ---- Field rows -----------------------------------------------------------
// One row describes a field of the cartridge record: where it is, how it is
// written in the "cart." dump, whether the state hash folds it, and what a
// save state does with it. The record's common table (cyc_cart_fields) and the
// boards' own rows together describe every byte of the record.
enum cyc_cart_field_format : uint8_t {
    CYC_FMT_HEX2,  // %02X
    CYC_FMT_HEX3,  // %03X
    CYC_FMT_HEX4,  // %04X
    CYC_FMT_HEX6,  // %06X
    CYC_FMT_DEC,   // %u / %llu
    CYC_FMT_SDEC,  // %d
};
enum : uint8_t {
    // Where the row's value goes.
    CYC_FIELD_DUMP = 1,  // a "cart.<name> <value>" line
    CYC_FIELD_HASH = 2,  // folded into the state hash
    // What the field is; exactly one of these.
    CYC_FIELD_LIVE = 4,      // board state that changes while running; a state restores it
    CYC_FIELD_IMAGE = 8,     // fixed by the image at load; a state must agree with it
    CYC_FIELD_DERIVED = 16,  // follows from the mapper and header; set again at reset
    CYC_FIELD_MEMORY = 32,   // memory contents: the memory dump and hash carry them
    CYC_FIELD_PAD = 64,      // zero padding
    CYC_FIELD_BLOCK = 128,   // a family's block: the rows of the boards that use it describe it
};
struct cyc_cart_field {
    const char *name;  // dump key after "cart."; arrays get "[i]"
    uint32_t offset;   // into cyc_cart_record
    uint32_t size;     // bytes per element: 1, 2, 4 or 8 (the whole size of an opaque row)
    uint16_t count;    // elements
    uint8_t format;    // cyc_cart_field_format
    uint8_t use;       // CYC_FIELD_* bits
};
// Rows for a field (or an array of fields) of cyc_cart_record by name.
// clang-format off
#define CYC_CART_FIELD(member, format, use)                                        \
    cyc_cart_field{#member, (uint32_t)offsetof(cyc_cart_record, member),           \
                   (uint32_t)sizeof(((cyc_cart_record *)nullptr)->member), 1,      \
                   format, use}
#define CYC_CART_ARRAY(member, format, use)                                        \
    cyc_cart_field{#member, (uint32_t)offsetof(cyc_cart_record, member),           \
                   (uint32_t)sizeof(((cyc_cart_record *)nullptr)->member[0]),      \
                   (uint16_t)(sizeof(((cyc_cart_record *)nullptr)->member) /       \
                              sizeof(((cyc_cart_record *)nullptr)->member[0])),    \
                   format, use}
// A row of a member's bytes, one element each: a family block whose fields
// have no rows of their own.
#define CYC_CART_BYTES(member, use)                                                \
    cyc_cart_field{#member, (uint32_t)offsetof(cyc_cart_record, member), 1,        \
                   (uint16_t)sizeof(((cyc_cart_record *)nullptr)->member),         \
                   CYC_FMT_HEX2, use}
// The `fields` and `field_count` members of a board's table, from an array of
// rows.
#define CYC_BOARD_FIELDS(rows) \
    .fields = (rows), .field_count = (uint32_t)(sizeof(rows) / sizeof((rows)[0]))
// clang-format on

// ---- The table of a board ---------------------------------------------------
struct cyc_board_ops {
    const char *name = nullptr;  // the board, for tests and messages
    // [none] a table this one extends: its members stand in for this one's
    // null (or zero) members, so a board's file can take the image rules of
    // its start table in cartridge/board_start.cpp and add its registers.
    const cyc_board_ops *base = nullptr;

    // ---- The image: rules the parser applies to a header naming this board.
    // [none] PRG RAM when the iNES 1.0 byte 8 is 0
    uint32_t (*ines1_prg_ram)(const cyc_cart_header *h) = nullptr;
    // [none] RAM or EEPROM that iNES 1.0 cannot state
    void (*ines1_fix_up)(cyc_cart_header *h) = nullptr;
    // [none] after a database miss
    void (*db_fall_back)(cyc_cart_header *h) = nullptr;
    // [CHR ROM or CHR RAM, submapper 0] a plausible configuration of the board
    bool (*header_ok)(const cyc_cart_header *h) = nullptr;
    // [0] bytes of serial EEPROM `which` (0 or 1)
    uint16_t (*eeprom_capacity)(const cyc_cart_header *h, int which) = nullptr;
    // [region 0: PRG NVRAM behind PRG RAM, CHR NVRAM behind CHR RAM] save spans
    void (*save_layout)(const cyc_cart_header *h, int region,
                        cyc_cart_battery_place out[3]) = nullptr;
    uint8_t ines1_ram_trusted = 0;  // a nonzero iNES 1.0 byte 8 wins over the database
    uint8_t db_nes2 = 0;            // NES 2.0 with submapper 0 still consults the database

    // ---- Binding and reset.
    // [keep] adapt the copy in cyc_board to a variant the header names
    void (*bind)(cyc_board_ops *ops, const cyc_cart_header *h) = nullptr;
    // [none] once the medium is in the record, before the first reset
    void (*load)() = nullptr;
    // [first 32 KB of PRG, first 8 KB of CHR] start state after the common reset
    void (*reset)() = nullptr;

    // ---- CPU side.
    // [PRG RAM at $6000-$7FFF] reads of $4020-$7FFF: true when the board drove
    // the bus and stored its byte
    bool (*cpu_read)(uint16_t address, uint8_t *value) = nullptr;
    // [PRG RAM at $6000-$7FFF, reg_write above] every write of $4020-$FFFF
    // (and below $4020 with low_writes)
    void (*cpu_write)(uint16_t address, uint8_t value) = nullptr;
    // [none] register writes of $8000-$FFFF under the common cpu_write
    void (*reg_write)(uint16_t address, uint8_t value) = nullptr;
    // [none] every CPU read of $8000-$FFFF, with the byte read
    void (*read_snoop)(uint16_t address, uint8_t value) = nullptr;
    // [none] once per CPU cycle, at master tick 0 (the record's cpu_tick)
    void (*tick)() = nullptr;
    // [none] at master tick 11 (PAL 15): the disk drive (the record's disk_tick)
    void (*drive_tick)() = nullptr;
    // [irq_out] the board's IRQ output
    bool (*irq_line)() = nullptr;

    // ---- PPU side.
    // [none] every address the PPU puts out, when the mapper row's watch flag
    // is set
    void (*ppu_watch)(uint16_t address) = nullptr;
    // [through chr_off] every pattern fetch
    uint8_t (*chr_read)(uint16_t address) = nullptr;
    // [none] each half-dot while read_strobe or pattern_pending is set
    void (*ppu_read_done)(bool under_way) = nullptr;
    // [none] every $2007 read
    void (*ppu_data_read)() = nullptr;
    // [by mirroring] the CIRAM page (0 or $400) of a nametable address
    uint16_t (*nametable_select)(uint16_t address) = nullptr;
    // [CIRAM] nametable reads the board serves itself (ExRAM, CHR-ROM
    // nametables); the byte holds the address's low byte on entry
    bool (*nametable_read)(uint16_t address, bool strobe, uint8_t *value) = nullptr;
    // [CIRAM] nametable writes the board takes
    bool (*nametable_write)(uint16_t address, uint8_t value) = nullptr;

    // ---- Sound.
    // [none] the expansion sound's level, once per output sample
    double (*audio_level)() = nullptr;

    // ---- Checks of the run loop, the native dispatcher and the batching.
    // [true] the outer PRG bank cannot change with the PPU address
    bool (*outer_bank_consistent)() = nullptr;
    // [true] nothing of the board needs single cycles right now
    bool (*batch_ready)() = nullptr;

    // ---- State.
    // The board's rows beyond the common ones (cyc_cart_fields).
    const cyc_cart_field *fields = nullptr;
    uint32_t field_count = 0;
    // [accept] a state's record, before it is used: false, with a reason,
    // when the board could not be in it
    bool (*state_check)(const cyc_cart_record *state, char *why, size_t why_size) = nullptr;
    // [none] after a state load: rebuild what lives outside the record
    void (*state_loaded)() = nullptr;

    // ---- What the machine's fast paths may assume of the board.
    uint8_t plain_ppu = 0;      // pattern and nametable reads are plain table lookups
    uint8_t batch = 0;          // CPU cycles may be batched; the APU may run in bulk
    // Counts PPU A12 rises against the CPU cycle count, with the MMC3's
    // counter and IRQ (cyc_board_mmc3_counter_clock), which the fast paths
    // foresee through cyc_cart_a12_irq_quiet. Its PPU watch is the MMC3's:
    // an A12 edge that does not count only moves `a12` and `a12_fall_cycle`
    // (cyc_board_a12_rise), so the fast paths take those themselves
    // (cyc_cart_a12_counted_rise).
    uint8_t a12_counter = 0;
    uint8_t read_strobe = 0;    // follows the end of every PPU read
    uint8_t low_writes = 0;     // also sees CPU writes below $4020
    uint8_t famicom_audio = 0;  // expansion sound: the automatic audio profile is the Famicom one
    uint8_t extra_lines = 0;    // extra scanlines may be inserted after line 240
    uint16_t board_ram = 0;     // bytes of `exram` that the memory dump and hash carry

    // ---- Text and hash beyond the field rows.
    // [none] lines after the board's rows in the "cart." dump
    void (*dump_text)(FILE *f) = nullptr;
    // [none] folds what lives outside the record into the state hash
    uint64_t (*hash)(uint64_t h) = nullptr;
};

// The table before any load: the common rules of no board.
extern const cyc_board_ops cyc_board_at_rest;
