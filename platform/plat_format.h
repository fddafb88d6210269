// printf-style checking of a function's format and arguments, against the
// C99 printf family the program uses on every system (on Windows MinGW's
// own, not the system's older one, which knows no %zu or %lld).
#pragma once

#if defined(__MINGW32__)
#define PLAT_PRINTF(format_index, first_argument) __attribute__((format(gnu_printf, format_index, first_argument)))
#else
#define PLAT_PRINTF(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#endif
