// The PPU: registers, memory, rendering, timing and sprites.
#pragma once

#include <cstdint>
#include <cstdio>

struct cyc_ppu_state;  // defined with the PPU's field table

extern uint8_t cyc_ppu_mode;         // 0 undecided, 1 quiet, 2 full, 3 fast visible line, 4 idle
extern uint8_t cyc_ppu_access_idle;  // register-access pipeline at rest
extern uint32_t cyc_palette_argb[512];
extern uint16_t cyc_ppu_frame[256 * 240];

void cyc_ppu_reset();
uint8_t cyc_ppu_read_register(uint16_t address);
void cyc_ppu_write_register(uint16_t address, uint8_t value);
void cyc_ppu_half_dot_a();
void cyc_ppu_half_dot_b();
bool cyc_ppu_fast_cycle(uint32_t align);
uint32_t cyc_ppu_cycles_to_event();
void cyc_ppu_bulk_advance(uint32_t cpu_cycles, uint32_t align);
void cyc_ppu_redecide_mode();
void cyc_palette_build();
const char *cyc_ppu_model_name();
void cyc_ppu_dump_fields(FILE *f);
uint64_t cyc_ppu_hash_fields(uint64_t h);

// The level the PPU drives onto the CPU's NMI input: nmi_enable AND vblank.
bool cyc_ppu_nmi_output();
