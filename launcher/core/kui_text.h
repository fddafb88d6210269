// Small text helpers of the launcher: bounded copies into fixed-size fields,
// ASCII comparisons that ignore case, and outside text escaped for showing.
#pragma once

#include <cstddef>
#include <string>

#include "platform/plat_format.h"

// Copies at most size - 1 characters of src (null: empty) and ends with zero.
void kui_copy_text(char *dst, size_t size, const char *src);
template <size_t N> inline void kui_copy_text(char (&dst)[N], const char *src) { kui_copy_text(dst, N, src); }

// printf into a fixed-size field, cut to fit and always ended with zero.
void kui_format_text(char *dst, size_t size, const char *format, ...) PLAT_PRINTF(3, 4);

// Whole texts equal ignoring ASCII case; null equals nothing.
bool kui_ascii_iequal(const char *a, const char *b);

// Text from outside (a peer's room name, a file name from an archive or a
// folder) made safe to show: control characters become C-style escapes
// ("\n", "\t", "\x1b"), a backslash becomes "\\", and Unicode format
// characters (bidirectional overrides, zero-width spaces and joiners outside
// emoji, other invisible marks), C1 controls, line and paragraph separators
// and the private-use planes the emoji glyphs occupy become "\u{202E}".
// Emoji sequences (joined or tagged ones too), letters of any script and
// other marks stay as they are; bytes that are not UTF-8 become U+FFFD.
// Cut at a whole character or escape to fit `size`; false when cut.
bool kui_escape_text(char *dst, size_t size, const char *src, size_t len);
bool kui_escape_text(char *dst, size_t size, const char *src);
template <size_t N> inline bool kui_escape_text(char (&dst)[N], const char *src) { return kui_escape_text(dst, N, src); }
// The text those escapes stand for: "\\", "\n", "\t", "\r", "\xHH" and
// "\u{H...}" become the characters again; a backslash before anything else
// stays as typed.
std::string kui_unescape_text(const char *src);
