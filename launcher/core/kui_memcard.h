// Fresh PlayStation memory-card images: 128 KiB, 16 blocks of 8 KiB, 1,024
// frames of 128 bytes, in the state a console's format leaves them.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t KUI_MEMCARD_SIZE = 131072;

// Fill `card` (KUI_MEMCARD_SIZE bytes) with a freshly formatted image.
void kui_format_memory_card(uint8_t *card);
// XOR of a 128-byte frame's bytes 0 to 126 (its check byte).
uint8_t kui_memcard_checksum(const uint8_t *frame);
// Write a fresh image to `path` through a temporary and a rename, so a failure
// leaves whatever card was there. 0 or -1.
int kui_write_new_memory_card(const char *path);
