// Cartridge identity: whether a loaded image is the one this program was built
// for, judged by hashes of its PRG data and of its corrected description.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cartridge/ines.h"

// FNV-1a 32 (offset basis 0x811C9DC5, prime 16777619), continuing from `h`.
constexpr uint32_t cyc_cart_fnv1a32_basis = 0x811C9DC5u;
uint32_t cyc_cart_fnv1a32(uint32_t h, const uint8_t *bytes, size_t length);

// Hash of a corrected header's fifteen description words, with the NES 2.0
// flag and timing given separately (the variants a header may state).
uint32_t cyc_cart_metadata_hash(const cyc_cart_header *header, uint8_t nes2, uint8_t timing);
// The hash the build records for its image: the header's own flag and timing.
uint32_t cyc_cart_header_hash(const cyc_cart_header *header);

// True when `header` (corrected by the game database) may run in the given
// region and one of its allowed variants hashes to `expected`.
bool cyc_cart_identity_matches(const cyc_cart_header *header, uint32_t expected, bool pal);
