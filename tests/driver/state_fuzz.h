// Hostile save states against the loader: a machine made once, a good state
// of it, and edits of that state by kind (truncations, bit flips, chunk
// lengths, and every field the loader checks). Each input is loaded; an
// accepted one must run a frame cleanly, a refused one must leave the machine
// exactly as it was. Each is also loaded through a reader that makes only the
// bytes the loader asks for: the same answer and the same machine. The
// sanitizers catch the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Loads `data` as it is. False (with the reason in `why`) when an invariant
// broke.
bool state_fuzz_one(const uint8_t *data, size_t size, std::string *why);
// Applies the edits that `ops` describes to the good state, then loads it.
bool state_fuzz_edit(const uint8_t *ops, size_t size, std::string *why);
// `count` seeded edits of every kind; false at the first broken invariant.
bool state_fuzz_loop(uint64_t seed, int count, std::string *why);
// Every field of every machine chunk of the good state (the CPU and bus
// records, the extra lines, the cartridge record with the board's fields,
// the PPU block with its memories, the APU block, the audio output, the
// trace words, the picture rows), one at a time, with each of its bytes set
// to `fill`; each such state must load whole (and run a frame) or not at all.
bool state_fuzz_fields(uint8_t fill, std::string *why);
// The good state with each of its chunks given twice: every one refused.
bool state_fuzz_duplicates(std::string *why);
