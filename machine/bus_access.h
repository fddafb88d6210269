// Register accesses in batched stretches: the budget after an access, the
// status reads a budget takes, and the switches that keep each on the bus.
// Apart from bus.h, which translated code includes, so that these do not
// reach it.
#pragma once

#include <cstdint>

#include "machine/machine_state.h"
#include "machine/speed.h"

// A $2002 read taken from the budget when the PPU can tell what it reads and
// nothing it leaves behind but the last one's marks: true with the byte in
// *value; false when the read must take the bus. The flush makes the last
// such read of a stretch at its place.
bool cyc_bus_fast_status_read(uint16_t address, uint8_t *value);
// A status read as the at-th cycle taken (1 the first) would still be known.
bool cyc_bus_fast_status_known(uint32_t at);
// The last status read taken from the budget (cyc_bus_status_at): its place
// among the cycles taken (1 the first), 0 none. A flush clears it.

// The PPU's side of a status read the flush does not make at its place.
// No bit of the I/O latch decays within `dots` dots from here.
bool cyc_ppu_decay_holds(uint32_t dots);
// The marks of a status read taken from the budget (one that read what the
// flags and the latch held, cyc_ppu_status_read_ahead), made after the
// stretch it lay in: its PPU has since run `halves` first halves, with
// nothing decaying (cyc_ppu_decay_holds).
void cyc_ppu_status_read_marks(uint32_t halves);

