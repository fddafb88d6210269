// A piece of a module's own state (a file's static variable) that belongs to
// the machine rather than to the program: a parked machine (machine/nes.h)
// keeps its bytes, and a swap exchanges them with the live ones. A module
// lists its pieces beside them; their sizes add up to the bytes its header
// reserves for them, which the module checks where the pieces are known.
#pragma once

#include <cstdint>

struct cyc_parked_part {
    const char *name;
    void *live;
    uint32_t size;
};
