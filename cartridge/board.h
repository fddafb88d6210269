// The board interface: what a cartridge board family gives the machine.
//
// Each board is one table of operations (cyc_board_ops). The loader picks the
// table once, from the mapper table (cartridge/board_table.cpp), and copies it
// into cyc_board; the machine then calls the board only through that copy, by
// the inline doorways of cartridge/cart.h. A null member means the common rule
// named beside it, so a table fills in only what its board does.
//
// Adding a board
//   1. Write cartridge/board_<name>.cpp: the board's registers and a table
//          extern const cyc_board_ops cyc_board_<name> = {
//              .name = "...", .reset = ..., .cpu_write = ..., .fields = ..., };
//      (designated members in the order declared below). Keep the board's
//      registers in the record's register block (cart.h): the common fields,
//      or the block its family owns. Reach the machine only through
//      cyc_board_host (the CPU cycle count, the data bus).
//   2. In cartridge/board_table.cpp declare the table and point the mapper's
//      row at it.
//   3. List in the table's `fields` every register the board keeps beyond the
//      common ones: they drive its dump, its hash and the save-state check.
//      tests/cartridge/test_cart_fields.cpp runs every board of the mapper
//      table and fails when the board changes a byte no row describes.
// Board tests go in tests/cartridge/ (see test_boards.cpp for the fixture).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cartridge/board_types.h"      // cyc_board_ops, the field rows
#include "cartridge/cartridge_state.h"  // cyc_board
#include "cartridge/ines.h"             // cyc_cart_header, cyc_cart_battery_place

// The field rows, the table of a board (cyc_board_ops) and the table before
// any load (cyc_board_at_rest) are in cartridge/board_types.h; the board in
// use (cyc_board) is a member of cyc_cartridge (cartridge/cartridge_state.h).

// The table of a mapper's board with its base filled in (a table of common
// rules for a mapper without a row).
const cyc_board_ops *cyc_cart_board_ops(int mapper);

// ---- What a board may use of the machine -------------------------------------
// The machine installs these before it runs (do-nothing values until then).
struct cyc_board_host {
    const uint64_t *cpu_cycles;  // CPU cycles since power-on
    const uint8_t *data_bus;     // the CPU's external data bus
    // A byte of PRG RAM is about to be written (the RAM views watch some).
    void (*wram_write)(uint32_t offset, uint8_t value);
    // Where the PPU is, for board traces.
    void (*ppu_position)(uint32_t *scanline, uint32_t *dot, uint32_t *cycle);
    // For the disk assistant: DMA cycles that halted the current CPU cycle,
    // the frame counter, and a read without side effects (false when the
    // address answers nothing that can be read so).
    const uint32_t *dma_halts;
    const uint32_t *frame_count;
    bool (*peek)(uint16_t address, uint8_t *value);
};
extern cyc_board_host cyc_board_services;

inline uint64_t cyc_board_cpu_cycles() {
    return *cyc_board_services.cpu_cycles;
}
inline uint8_t cyc_board_data_bus() {
    return *cyc_board_services.data_bus;
}
