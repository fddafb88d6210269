// Layouts of the register blocks of the Sunsoft FME-7, Jaleco SS88006 and
// Tengen RAMBO-1 in the cartridge record. The record is stored byte for byte,
// so these layouts are file formats: fixed-width fields, zero padding.
#pragma once

#include <cstddef>
#include <cstdint>

struct cyc_board_fme7 {
    uint8_t fme7_command;   // $8000: the command the next $A000 write sets
    uint8_t fme7_chr[8];    // commands 0-7: 1 KB CHR banks
    uint8_t fme7_prg[4];    // command 8: the $6000 register; 9-11: 8 KB PRG banks
    uint8_t fme7_mirror;    // command 12
    uint8_t fme7_irq_ctrl;  // command 13: bit 0 IRQ enable, bit 7 counting
    uint8_t pad;            // zero
    uint16_t fme7_counter;  // commands 14-15
};
static_assert(sizeof(cyc_board_fme7) == 18, "the FME-7 block is 18 bytes");
static_assert(offsetof(cyc_board_fme7, fme7_counter) == 16);

struct cyc_board_ss88006 {
    uint8_t ss_prg[3];    // 8 KB banks at $8000, $A000, $C000
    uint8_t ss_chr[8];    // 1 KB CHR banks
    uint8_t ss_wram;      // bit 0 RAM enable, bit 1 write enable
    uint8_t ss_irq[6];    // four latch nibbles (low first), control, mirroring
    uint16_t ss_counter;  //
};
static_assert(sizeof(cyc_board_ss88006) == 20, "the SS88006 block is 20 bytes");
static_assert(offsetof(cyc_board_ss88006, ss_counter) == 18);

struct cyc_board_rambo1 {
    uint8_t rambo_regs[16];    // R0-RF
    uint8_t rambo_cycle_mode;  // the IRQ counter counts CPU cycles, not A12 rises
    uint8_t rambo_prescaler;   // CPU cycles toward the next clock in cycle mode
    uint8_t rambo_irq_delay;   // cycles until the IRQ output rises (0: none)
    uint8_t rambo_nt[8];       // bit 7 of the CHR value of each pattern slot
    uint8_t pad;               // zero
};
static_assert(sizeof(cyc_board_rambo1) == 28, "the RAMBO-1 block is 28 bytes");
static_assert(offsetof(cyc_board_rambo1, rambo_nt) == 19);

// A field row with its own dump name for a member inside a block of the
// record ("fme7.command" for fme7.fme7_command).
// clang-format off
#define CYC_CART_BLOCK_FIELD(name, member, format, use)                            \
    cyc_cart_field{name, (uint32_t)offsetof(cyc_cart_record, member),              \
                   (uint32_t)sizeof(((cyc_cart_record *)nullptr)->member), 1,      \
                   format, use}
#define CYC_CART_BLOCK_ARRAY(name, member, format, use)                            \
    cyc_cart_field{name, (uint32_t)offsetof(cyc_cart_record, member),              \
                   (uint32_t)sizeof(((cyc_cart_record *)nullptr)->member[0]),      \
                   (uint16_t)(sizeof(((cyc_cart_record *)nullptr)->member) /       \
                              sizeof(((cyc_cart_record *)nullptr)->member[0])),    \
                   format, use}
// clang-format on

// The mirroring of a register whose value AND 3 means vertical, horizontal,
// one-screen lower, one-screen upper.
inline uint8_t cyc_board_mirroring_vh01(uint8_t value) {
    constexpr uint8_t map[4] = {1, 0, 2, 3};
    return map[value & 3];
}

// Bank updates of the boards with these blocks and of their neighbours:
// each rebuilds the bank tables, mirroring and PRG RAM access from the
// registers.
void cyc_board_fme7_banks();
void cyc_board_sunsoft4_banks();
void cyc_board_g101_banks();
void cyc_board_h3001_banks();

// The A12 scanline counter of the MMC3, which the Taito TC0690 and the
// Tengen RAMBO-1 share. A rise of PPU A12 fewer than three CPU cycles after
// it last fell is filtered out (it still sets the level).
bool cyc_board_a12_rise(uint16_t address);  // true on a rise that counts
// One clock: the latch loads when the counter is 0 or a reload is asked,
// else the counter counts down. True when the counter is then 0.
bool cyc_board_mmc3_counter_clock();
void cyc_board_tc0190_banks();
void cyc_board_x1_banks();
void cyc_board_ss88006_banks();
void cyc_board_rambo1_banks();
// One RAMBO-1 counter clock; `delay`: CPU cycles until the output rises
// when the clock leaves the counter at 0.
void cyc_board_rambo1_irq_clock(uint8_t delay);
// The index into the X1-005 / X1-017 internal RAM of a $6000-$7FFF address,
// or -1 while it is locked or holds no RAM.
int cyc_board_x1_ram_offset(uint16_t address);
// Bandai FCG / LZ93D50 / Datach / BA-JUMP2.
bool cyc_board_is_bandai_eeprom();
void cyc_board_bandai_banks();
void cyc_board_bandai_write(uint16_t address, uint8_t value);
void cyc_board_datach_eeprom_lines();
