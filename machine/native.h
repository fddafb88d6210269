// The native dispatcher: hands control to the translated function that covers
// the current PC.
#pragma once

#include <cstdint>

bool cyc_native_has_entry(uint16_t pc);
void cyc_native_dispatch();
