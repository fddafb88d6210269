// Register accesses in batched stretches: the budget after an access, the
// status reads a budget takes, and the switches that keep each on the bus.
// Apart from bus.h, which translated code includes, so that these do not
// reach it.
#pragma once

#include <cstdint>

// A $2002 read taken from the budget when the PPU can tell what it reads and
// nothing it leaves behind but the last one's marks: true with the byte in
// *value; false when the read must take the bus. The flush makes the last
// such read of a stretch at its place.
bool cyc_bus_fast_status_read(uint16_t address, uint8_t *value);
// A status read as the at-th cycle taken (1 the first) would still be known.
bool cyc_bus_fast_status_known(uint32_t at);
// The last status read taken from the budget: its place among the cycles
// taken (1 the first), 0 none. A flush clears it.
extern uint32_t cyc_bus_status_at;
// Status reads taken from budgets since power-on.
extern uint64_t cyc_bus_status_reads_taken;

// The PPU's side of a status read the flush does not make at its place.
// No bit of the I/O latch decays within `dots` dots from here.
bool cyc_ppu_decay_holds(uint32_t dots);
// The marks of a status read taken from the budget (one that read what the
// flags and the latch held, cyc_ppu_status_read_ahead), made after the
// stretch it lay in: its PPU has since run `halves` first halves, with
// nothing decaying (cyc_ppu_decay_holds).
void cyc_ppu_status_read_marks(uint32_t halves);

// Test switch: the ticks that a register access moves past its cycle's
// access point, and the rest of the next cycle's, run one by one instead of
// as stretches.
extern uint8_t cyc_bus_tick_stretches_off;
// Test switch: no batching budget in the cycle after a register access, whose
// ticks begin where the access left them rather than at tick 1.
extern uint8_t cyc_bus_budget_after_access_off;
// Test switch: status reads always take the bus.
extern uint8_t cyc_bus_status_reads_ahead_off;
// Test switch: no batching budget while the APU's frame interrupt is enabled,
// instead of one that ends before the interrupt rises.
extern uint8_t cyc_bus_frame_irq_budget_off;
// Test switch: status reads are taken from the budget only on the line of a
// visible line's fast mode or turn where the budget began, and not while a
// sprite-0 hit may still come on it: none on the next line, none in the
// vertical blank.
extern uint8_t cyc_bus_status_reads_beyond_line_off;
// Test switch: the flush makes the last status read taken at its place, as
// the bus makes it, rather than its marks after the stretch.
extern uint8_t cyc_bus_status_read_marks_off;
