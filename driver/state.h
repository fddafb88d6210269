// Save-state files (CYCSTATE).
#pragma once

#include <cstddef>

// Save the machine to `path` (replaced whole) or load it; false with the
// reason in `message`.
bool cyc_state_save_file(const char *path, char *message, size_t size);
bool cyc_state_load_file(const char *path, char *message, size_t size);
