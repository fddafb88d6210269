// Stand-in until the PPU lands.
#include "machine/ppu.h"

// Holds the PPU's mode, palette and frame buffer, zeroed at start and drawn into by no function
// here. Register reads give 0, the fast cycle is refused, and the field hash returns its seed.
uint8_t cyc_ppu_mode;
uint8_t cyc_ppu_access_idle;
uint32_t cyc_palette_argb[512];
uint16_t cyc_ppu_frame[256 * 240];

void cyc_ppu_reset() {}
uint8_t cyc_ppu_read_register(uint16_t) { return 0; }
void cyc_ppu_write_register(uint16_t, uint8_t) {}
void cyc_ppu_half_dot_a() {}
void cyc_ppu_half_dot_b() {}
bool cyc_ppu_fast_cycle(uint32_t) { return false; }
uint32_t cyc_ppu_cycles_to_event() { return 0; }
void cyc_ppu_bulk_advance(uint32_t, uint32_t) {}
void cyc_ppu_redecide_mode() {}
void cyc_palette_build() {}
const char *cyc_ppu_model_name() { return "LLE"; }
void cyc_ppu_dump_fields(FILE *) {}
uint64_t cyc_ppu_hash_fields(uint64_t h) { return h; }
bool cyc_ppu_nmi_output() { return false; }
