// Helpers shared by the Windows files of the platform layer (not for callers
// outside platform/). Paths are UTF-8 everywhere else in the program; they
// become the system's wide paths only here, at the edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// UTF-8 to UTF-16 ("" for null); invalid bytes become U+FFFD.
std::wstring plat_win_wide(const char *utf8);
// UTF-16 to UTF-8.
std::string plat_win_utf8(const wchar_t *wide, size_t length = (size_t)-1);
// The C library's error number for a Windows error code (GetLastError), so
// that callers compare and print one kind of error on every system.
int plat_win_errno(unsigned long code);
// The C library's error number for the last Windows error.
int plat_win_last_errno();
// Writes all `n` bytes to the C library descriptor `fd`.
bool plat_win_write_all(int fd, const uint8_t *p, size_t n);
// Writes all `size` bytes to the file handle `h` (a HANDLE).
bool plat_win_write_handle(void *h, const void *data, size_t size);
