// The Datach barcode reader: a digit string (EAN-13, UPC-A read as EAN-13,
// or EAN-8) becomes the stream of modules the reader shows the game, one
// module every `cycles_per_bit` CPU cycles from `start_cycle`.
#pragma once

#include <cstddef>
#include <cstdint>

// Stored in the cartridge record, so the layout is a file format.
struct cyc_board_datach_barcode {
    uint8_t bits[192];        // one module each: 1 space, 0 bar
    uint32_t length;          // modules in `bits`
    uint32_t cycles_per_bit;  // 0: no barcode
    uint64_t start_cycle;
};
static_assert(sizeof(cyc_board_datach_barcode) == 208, "the barcode block is 208 bytes");
static_assert(offsetof(cyc_board_datach_barcode, length) == 192);
static_assert(offsetof(cyc_board_datach_barcode, start_cycle) == 200);

// False (and the previous barcode stays) for a null text, cycles per bit
// outside 1..1,000,000, a length other than 8, 12 or 13, a non-digit or a
// wrong check digit.
bool cyc_board_datach_barcode_encode(cyc_board_datach_barcode *b, const char *digits, uint32_t cycles_per_bit,
                                     uint64_t start_cycle);
// The module the reader shows at `cycle` (0 before the start, after the end
// and without a barcode).
uint8_t cyc_board_datach_barcode_bit(const cyc_board_datach_barcode *b, uint64_t cycle);
