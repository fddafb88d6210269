// The APU: channels, frame counter, DMA unit, controller ports, and the audio
// output (mixing, filters, sample ring).
#pragma once

#include <cstdint>
#include <cstdio>

extern uint8_t cyc_apu_mix_dirty;

void cyc_apu_reset();
void cyc_apu_tick();
void cyc_apu_run_cycles(uint32_t n);
bool cyc_apu_quiet();

void apu_write(uint16_t address, uint8_t value);
uint8_t cyc_apu_read_status();
uint8_t cyc_apu_read_pad(int port);
void cyc_apu_set_buttons(int port, uint8_t buttons);

void cyc_apu_update_irq_line();

bool cyc_apu_dma_pending();
void cyc_apu_dma_cycle();
void cyc_apu_dma_cycle_end();
bool cyc_apu_oam_dma_active();

void *cyc_apu_state_block(uint64_t *size);
void cyc_apu_dump_text(FILE *f);
uint64_t cyc_apu_hash(uint64_t seed);
