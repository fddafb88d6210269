// The disk drive and the RAM Adapter's registers.
#include "cartridge/fds.h"

#include "cartridge/cart.h"

bool cyc_fds_is_loaded() { return cyc_cart.mapper == 20; }

// Stand-ins until the disk drive lands: no registers answer, the drive never
// moves and raises no IRQ.
void cyc_fds_reset() {}
bool cyc_fds_read(uint16_t, uint8_t *) { return false; }
void cyc_fds_write(uint16_t, uint8_t) {}
void cyc_fds_drive_tick() {}
bool cyc_fds_irq_line() { return false; }
