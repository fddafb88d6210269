// ROM patchers: BPS ("BPS1"), IPS ("PATCH" ... "EOF") and IPS32 ("IPS32" ...
// "EEOF"), each over whole buffers in memory. A patch is untrusted input: every
// refusal returns false and leaves the outputs untouched; on success the
// target is a malloc'd buffer the caller frees.
#pragma once

#include <cstddef>
#include <cstdint>

// No patch may make a target larger than this: a few bytes of BPS or IPS32
// could otherwise ask for gigabytes.
constexpr uint64_t kui_patch_max_output = 256ull << 20;

// Picks the format by the patch's magic.
bool kui_apply_rom_patch(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                         uint8_t **target, size_t *target_size);
bool kui_apply_bps_patch(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                         uint8_t **target, size_t *target_size);
// IPS and IPS32.
bool kui_apply_ips_patch(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                         uint8_t **target, size_t *target_size);
