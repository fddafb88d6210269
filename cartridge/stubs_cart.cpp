// Stand-in until the cartridge record and board dispatch land.
#include "cartridge/cart.h"

// Neutral answers for the cartridge interface, with no state behind them. The bool reads and
// nametable accesses report false and leave their output pointers unwritten, so a caller must test
// the result before using the byte. CHR reads give 0, the hash passes through unchanged, and the
// outer bank check alone answers true.
void cyc_cart_reset() {}
bool cyc_cart_mapper_supported(int) { return false; }
bool cyc_cart_read(uint16_t, uint8_t *) { return false; }
void cyc_cart_read_snoop(uint16_t, uint8_t) {}
void cyc_cart_write(uint16_t, uint8_t) {}
void cyc_cart_tick() {}
void cyc_cart_tick_disk_drive() {}
void cyc_cart_ppu_bus_watch(uint16_t) {}
uint8_t cyc_cart_chr_read(uint16_t) { return 0; }
void cyc_board_185_count_ppu_read() {}
void cyc_cart_ppu_read_done(bool) {}
uint16_t cyc_cart_nametable_select(uint16_t) { return 0; }
bool cyc_cart_nametable_read(uint16_t, bool, uint8_t *) { return false; }
bool cyc_cart_nametable_write(uint16_t, uint8_t) { return false; }
bool cyc_cart_irq_line() { return false; }
bool cyc_cart_has_expansion_audio() { return false; }
double cyc_cart_expansion_audio_sample() { return 0.0; }
bool cyc_cart_addr_in_prg_rom(uint16_t) { return false; }
bool cyc_board_outer_bank_consistent() { return true; }
void cyc_cart_dump_text(FILE *) {}
uint64_t cyc_cart_hash(uint64_t h) { return h; }
