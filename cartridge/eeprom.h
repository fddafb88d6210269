// Serial EEPROMs of the Bandai boards (24C01, 24C02), modelled bit by bit
// from the clock and data levels the game drives through the board's
// control register, and the Datach pair that shares one data line.
#pragma once

#include <cstddef>
#include <cstdint>

// Stored in the cartridge record (two instances), so the layout is a file
// format.
struct cyc_board_eeprom {
    uint8_t data[256];      // contents ($FF after initialisation)
    uint16_t capacity;      // 256 (24C02), 128 (24C01) or 0 (no chip)
    uint8_t scl;            // clock level of the last call
    uint8_t sda;            // data level of the last call
    uint8_t sda_out;        // 1 while the chip pulls the data line low
    uint8_t state;          // CYC_EEPROM_*
    uint8_t next_state;     // state after the acknowledge (0: not acknowledged)
    uint8_t bit_count;      // bits of the current byte
    uint8_t shift;          // byte being received
    uint8_t address;        // current word address
    uint8_t pending[4];     // bytes waiting to be written, one per address & 3
    uint8_t pending_mask;   // bit k: pending[k] holds a byte
    uint8_t page;           // address & $FC of the pending bytes
    uint8_t ack_phase;      // progress of an acknowledge (0, 1, 2)
    uint8_t pad[7];         // zero
    uint64_t commit_cycle;  // CPU cycle the pending bytes reach `data`; 0: no write
};
static_assert(sizeof(cyc_board_eeprom) == 288, "the EEPROM block is 288 bytes");
static_assert(offsetof(cyc_board_eeprom, capacity) == 256);
static_assert(offsetof(cyc_board_eeprom, pending) == 266);
static_assert(offsetof(cyc_board_eeprom, ack_phase) == 272);
static_assert(offsetof(cyc_board_eeprom, commit_cycle) == 280);

enum : uint8_t {
    CYC_EEPROM_IDLE,
    CYC_EEPROM_DEVICE,       // first byte: device address / word address
    CYC_EEPROM_WORD,         // word address (24C02)
    CYC_EEPROM_WRITE,        // data bytes to write
    CYC_EEPROM_ACK,          // the chip acknowledges
    CYC_EEPROM_READ,         // the chip sends a byte
    CYC_EEPROM_MASTER_ACK    // the master acknowledges a read byte
};

// A page write reaches the cells 5 ms after the stop condition (NTSC CPU cycles).
constexpr uint64_t CYC_EEPROM_WRITE_CYCLES = 8949;

// At load: contents $FF, the capacity, idle lines. Capacity 0: no chip.
void cyc_board_eeprom_init(cyc_board_eeprom *e, uint16_t capacity);
// At a board reset: idle lines and nothing pending; contents and capacity stay.
void cyc_board_eeprom_idle(cyc_board_eeprom *e);
// The clock and data levels after a control-register write; `data` is the
// level the CPU drives (high when it releases the line).
void cyc_board_eeprom_lines(cyc_board_eeprom *e, bool clock, bool data, uint64_t cycle);
// The Datach pair (`pair`[0] the 24C02, `pair`[1] the 24C01) on one shared
// data line with a clock each.
void cyc_board_eeprom_pair_lines(cyc_board_eeprom *pair, bool clock1, bool clock2, bool data, uint64_t cycle);
// Completes a write whose time has come (called every CPU cycle).
void cyc_board_eeprom_finish_write(cyc_board_eeprom *e, uint64_t cycle);

// The chip's side of the data line: false while it pulls the line low.
inline bool cyc_board_eeprom_released(const cyc_board_eeprom *e) { return e->sda_out == 0; }
