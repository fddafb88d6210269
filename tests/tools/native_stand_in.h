// Test-side fetch operations of translated code on the CPU test bus.
#pragma once

#include <cstdint>

// A read patch on one address: the operand and opcode fetches there return
// `value` instead of the known byte.
struct test_fetch_patch {
    bool on;
    uint16_t address;
    uint8_t value;
};
extern test_fetch_patch test_patch;
