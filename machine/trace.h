// Text dumps, bus and instruction traces, and the state hashes.
#pragma once

#include <cstdint>
#include <cstdio>

struct cyc_field_desc {
    const char *name;
    uint64_t offset;
    uint64_t count;
};

extern uint8_t cyc_trace_enabled;
extern FILE *cyc_trace_file;
extern uint64_t cyc_trace_hash;
extern uint32_t cyc_trace_cycle;

uint64_t cyc_trace_mix(uint64_t h, uint64_t v);
void cyc_trace_note_access(uint16_t address, uint8_t value, bool write);
void cyc_trace_mark_dma(bool dummy);
void cyc_trace_cycle_end(uint8_t boundary, uint8_t data_bus);
void cyc_trace_insn(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p);
