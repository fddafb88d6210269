// One fuzz input through every entry point that reads cartridge images, with
// a database made from the input itself so that the size repair and the
// corrections run too. Returns false when a result breaks an invariant of the
// parsed description (the sanitizers catch the rest).
#pragma once

#include <cstddef>
#include <cstdint>

bool ines_fuzz_one(const uint8_t *data, size_t size);
