// Stand-in until the APU lands.
#include "machine/apu.h"

// Gives the APU's interface bodies that do nothing: writes are dropped, status and pad reads give
// 0, no DMA is ever pending, the state block is null with size 0, and the hash returns its seed.
uint8_t cyc_apu_mix_dirty;

void cyc_apu_reset() {}
void cyc_apu_tick() {}
void cyc_apu_run_cycles(uint32_t) {}
bool cyc_apu_quiet() { return true; }
void apu_write(uint16_t, uint8_t) {}
uint8_t cyc_apu_read_status() { return 0; }
uint8_t cyc_apu_read_pad(int) { return 0; }
void cyc_apu_set_buttons(int, uint8_t) {}
void cyc_apu_update_irq_line() {}
bool cyc_apu_dma_pending() { return false; }
void cyc_apu_dma_cycle() {}
void cyc_apu_dma_cycle_end() {}
bool cyc_apu_oam_dma_active() { return false; }
void *cyc_apu_state_block(uint64_t *size) {
    *size = 0;
    return nullptr;
}
void cyc_apu_dump_text(FILE *) {}
uint64_t cyc_apu_hash(uint64_t seed) { return seed; }
