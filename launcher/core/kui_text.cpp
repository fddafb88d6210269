#include "launcher/core/kui_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void kui_copy_text(char *dst, size_t size, const char *src) {
    if (!dst || size == 0) return;
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) memmove(dst, src, n);
    dst[n] = 0;
}

void kui_format_text(char *dst, size_t size, const char *format, ...) {
    if (!dst || size == 0) return;
    va_list args;
    va_start(args, format);
    vsnprintf(dst, size, format, args);
    va_end(args);
}

static char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool kui_ascii_iequal(const char *a, const char *b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
    return *a == *b;
}
