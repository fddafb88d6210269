// Helpers shared by the POSIX files of the platform layer (not for callers
// outside platform/).
#pragma once

#include <cstddef>
#include <cstdint>

// Writes all `n` bytes to `fd`, retrying short writes and interruptions.
bool plat_posix_write_all(int fd, const uint8_t *p, size_t n);
