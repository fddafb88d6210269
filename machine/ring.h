// The event ring: machine events kept for traces and diagnostics.
#pragma once

#include <cstdint>
#include <cstdio>

extern uint8_t cyc_ring_off;

void cyc_ring_event(uint32_t kind, int a, uint32_t b);
void cyc_ring_event3(uint32_t kind, int a, uint32_t b, uint32_t third);
void cyc_ring_reset();
uint64_t cyc_ring_count();
void cyc_ring_dump(FILE *f, uint32_t first, uint32_t last);
void cyc_ring_dump_at_exit();
