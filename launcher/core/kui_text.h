// Small text helpers of the launcher: bounded copies into fixed-size fields
// and ASCII comparisons that ignore case.
#pragma once

#include <cstddef>

#include "platform/plat_format.h"

// Copies at most size - 1 characters of src (null: empty) and ends with zero.
void kui_copy_text(char *dst, size_t size, const char *src);
template <size_t N> inline void kui_copy_text(char (&dst)[N], const char *src) { kui_copy_text(dst, N, src); }

// printf into a fixed-size field, cut to fit and always ended with zero.
void kui_format_text(char *dst, size_t size, const char *format, ...) PLAT_PRINTF(3, 4);

// Whole texts equal ignoring ASCII case; null equals nothing.
bool kui_ascii_iequal(const char *a, const char *b);
