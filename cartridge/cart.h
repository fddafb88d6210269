// The cartridge: the record with its bank tables, and the board dispatch by
// mapper number (reset, CPU-side reads and writes, ticks, PPU side).
#pragma once

#include <cstdint>
#include <cstdio>

struct cyc_cart_record;  // the stored layout; defined with the bank primitives

void cyc_cart_reset();
bool cyc_cart_mapper_supported(int mapper);
bool cyc_cart_read(uint16_t address, uint8_t *value);
void cyc_cart_read_snoop(uint16_t address, uint8_t value);
void cyc_cart_write(uint16_t address, uint8_t value);
void cyc_cart_tick();
void cyc_cart_tick_disk_drive();
void cyc_cart_ppu_bus_watch(uint16_t address);
uint8_t cyc_cart_chr_read(uint16_t address);
void cyc_board_185_count_ppu_read();
void cyc_cart_ppu_read_done(bool under_way);
uint16_t cyc_cart_nametable_select(uint16_t address);
bool cyc_cart_nametable_read(uint16_t address, bool read_strobe, uint8_t *value);
bool cyc_cart_nametable_write(uint16_t address, uint8_t value);
bool cyc_cart_irq_line();
bool cyc_cart_has_expansion_audio();
double cyc_cart_expansion_audio_sample();
bool cyc_cart_addr_in_prg_rom(uint16_t address);
bool cyc_board_outer_bank_consistent();
void cyc_cart_dump_text(FILE *f);
uint64_t cyc_cart_hash(uint64_t h);
