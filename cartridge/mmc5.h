// The MMC5's register block and the operations its board file offers to
// tests. The block lives in the cartridge record and is stored byte for byte
// with it, so its layout is a file format.
#pragma once

#include <cstddef>
#include <cstdint>

// One of the two pulse channels ($5000-$5003, $5004-$5007).
struct cyc_board_mmc5_pulse {
    uint8_t regs[4];  // as written; register 1 (sweep) is never stored
    uint8_t length;   // length counter
    uint8_t step;     // duty step 0..7
    uint8_t decay;    // envelope level 0..15
    uint8_t divider;  // envelope divider
    uint8_t start;    // envelope start flag
    uint8_t pad;      // zero
    uint16_t timer;   // counts CPU cycles down to the next duty step
};
static_assert(sizeof(cyc_board_mmc5_pulse) == 12, "an MMC5 pulse is 12 bytes");
static_assert(offsetof(cyc_board_mmc5_pulse, timer) == 10);

struct cyc_board_mmc5 {
    uint8_t prg_regs[5];     // $5113-$5117
    uint8_t pad0;            // zero
    uint16_t chr_regs[12];   // $5120-$512B as 1 KB page numbers
    uint8_t prg_mode;        // $5100 & 3
    uint8_t chr_mode;        // $5101 & 3
    uint8_t ram_protect[2];  // $5102 & 3, $5103 & 3
    uint8_t exram_mode;      // $5104 & 3
    uint8_t nt_mapping;      // $5105
    uint8_t fill_tile;       // $5106
    uint8_t fill_attr;       // $5107 & 3
    uint8_t chr_upper;       // $5130 & 3
    uint8_t last_chr_b;      // the last CHR register written was one of $5128-$512B
    uint8_t ppu_ctrl;        // the last CPU write to $2000
    uint8_t ppu_mask;        // the last CPU write to $2001
    uint8_t split_ctrl;      // $5200
    uint8_t split_scroll;    // $5201
    uint8_t split_bank;      // $5202
    uint8_t split_y;         // running vertical scroll of the split region
    uint8_t split_tile;      // ExRAM tile byte fetched for the split
    uint8_t in_split;        // the current fetch lies in the split region
    uint8_t mul[2];          // $5205, $5206
    uint8_t irq_scanline;    // $5203
    uint8_t irq_enable;      // $5204 bit 7
    uint8_t irq_pending;     // scanline IRQ flag
    uint8_t in_frame;        //
    uint8_t line;            // scanline counter
    uint8_t fetch_seen;      // the current PPU read has been tracked already
    uint8_t idle_cycles;     // CPU cycles without a PPU read, up to 3
    uint8_t repeats;         // identical nametable fetches in a row
    uint8_t fetch;           // read counter within the scanline
    uint8_t ext_attr;        // ExRAM byte of the tile being fetched
    uint8_t bg_fetch;        // the current fetch belongs to background rendering
    uint8_t pad1;            // zero
    uint16_t last_nt;        // address of the last nametable fetch ($FFFF none)
    uint16_t split_nt;       // ExRAM index of the split tile
    uint8_t cl3[2];          // $5207, $5208
    uint8_t timer_run;       // MMC5A timer running
    uint8_t timer_irq;       // MMC5A timer IRQ flag
    uint16_t timer;          // MMC5A timer count
    uint64_t timer_cycle;    // the CPU cycle on which the timer does not count
    cyc_board_mmc5_pulse pulse[2];
    uint16_t frame_count;    // audio frame divider
    uint8_t status;          // $5015 & 3
    uint8_t pcm_ctrl;        // $5010
    uint8_t pcm_irq;         // PCM IRQ flag
    uint8_t pcm_level;       // PCM output level
    uint8_t pad2[2];         // zero
};
static_assert(sizeof(cyc_board_mmc5) == 112, "the MMC5 block is 112 bytes");
static_assert(offsetof(cyc_board_mmc5, chr_regs) == 6);
static_assert(offsetof(cyc_board_mmc5, prg_mode) == 30);
static_assert(offsetof(cyc_board_mmc5, chr_mode) == 31);
static_assert(offsetof(cyc_board_mmc5, ram_protect) == 32);
static_assert(offsetof(cyc_board_mmc5, exram_mode) == 34);
static_assert(offsetof(cyc_board_mmc5, nt_mapping) == 35);
static_assert(offsetof(cyc_board_mmc5, fill_tile) == 36);
static_assert(offsetof(cyc_board_mmc5, fill_attr) == 37);
static_assert(offsetof(cyc_board_mmc5, chr_upper) == 38);
static_assert(offsetof(cyc_board_mmc5, last_chr_b) == 39);
static_assert(offsetof(cyc_board_mmc5, ppu_ctrl) == 40);
static_assert(offsetof(cyc_board_mmc5, ppu_mask) == 41);
static_assert(offsetof(cyc_board_mmc5, split_ctrl) == 42);
static_assert(offsetof(cyc_board_mmc5, split_scroll) == 43);
static_assert(offsetof(cyc_board_mmc5, split_bank) == 44);
static_assert(offsetof(cyc_board_mmc5, split_y) == 45);
static_assert(offsetof(cyc_board_mmc5, split_tile) == 46);
static_assert(offsetof(cyc_board_mmc5, in_split) == 47);
static_assert(offsetof(cyc_board_mmc5, mul) == 48);
static_assert(offsetof(cyc_board_mmc5, irq_scanline) == 50);
static_assert(offsetof(cyc_board_mmc5, irq_enable) == 51);
static_assert(offsetof(cyc_board_mmc5, irq_pending) == 52);
static_assert(offsetof(cyc_board_mmc5, in_frame) == 53);
static_assert(offsetof(cyc_board_mmc5, line) == 54);
static_assert(offsetof(cyc_board_mmc5, fetch_seen) == 55);
static_assert(offsetof(cyc_board_mmc5, idle_cycles) == 56);
static_assert(offsetof(cyc_board_mmc5, repeats) == 57);
static_assert(offsetof(cyc_board_mmc5, fetch) == 58);
static_assert(offsetof(cyc_board_mmc5, ext_attr) == 59);
static_assert(offsetof(cyc_board_mmc5, bg_fetch) == 60);
static_assert(offsetof(cyc_board_mmc5, last_nt) == 62);
static_assert(offsetof(cyc_board_mmc5, split_nt) == 64);
static_assert(offsetof(cyc_board_mmc5, cl3) == 66);
static_assert(offsetof(cyc_board_mmc5, timer_run) == 68);
static_assert(offsetof(cyc_board_mmc5, timer_irq) == 69);
static_assert(offsetof(cyc_board_mmc5, timer) == 70);
static_assert(offsetof(cyc_board_mmc5, timer_cycle) == 72);
static_assert(offsetof(cyc_board_mmc5, pulse) == 80);
static_assert(offsetof(cyc_board_mmc5, frame_count) == 104);
static_assert(offsetof(cyc_board_mmc5, status) == 106);
static_assert(offsetof(cyc_board_mmc5, pcm_ctrl) == 107);
static_assert(offsetof(cyc_board_mmc5, pcm_irq) == 108);
static_assert(offsetof(cyc_board_mmc5, pcm_level) == 109);

// The MMC5's operations (cartridge/board_mmc5.cpp); the machine reaches them
// through the board's table, tests call them directly.
void cyc_board_mmc5_prg_banks();                            // rebuild `prg_off`
uint32_t cyc_board_mmc5_ram_offset(uint8_t bank);           // a RAM bank's PRG table entry
bool cyc_board_mmc5_read(uint16_t address, uint8_t *value);  // $4020-$7FFF: driven
void cyc_board_mmc5_write(uint16_t address, uint8_t value);
void cyc_board_mmc5_cycle();                      // once per CPU cycle
void cyc_board_mmc5_fetch(uint16_t address);      // one PPU read
uint32_t cyc_board_mmc5_chr_address(uint16_t address);  // pattern address → index into CHR
double cyc_board_mmc5_audio_level();
