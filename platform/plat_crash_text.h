// A line built in a fixed buffer with its numbers formatted by hand: what a
// crash path may still do (no allocation, no locale, no C library
// formatting), shared by the crash handlers and the diagnostics log.
#pragma once

#include <cstddef>
#include <cstdint>

struct plat_crash_text {
    char buf[600];
    size_t n = 0;
    void str(const char *s) {
        while (*s && n < sizeof buf) buf[n++] = *s++;
    }
    void dec(uint64_t v) {
        char d[24];
        int k = 0;
        do d[k++] = (char)('0' + v % 10);
        while ((v /= 10) && k < 24);
        while (k && n < sizeof buf) buf[n++] = d[--k];
    }
    void sdec(int64_t v) {
        if (v < 0) {
            str("-");
            dec((uint64_t)0 - (uint64_t)v);
        } else {
            dec((uint64_t)v);
        }
    }
    // Upper-case hexadecimal, at least `digits` digits.
    void hex(uint64_t v, int digits) {
        static const char h[] = "0123456789ABCDEF";
        char d[16];
        int k = 0;
        do d[k++] = h[v & 15];
        while ((v >>= 4) && k < 16);
        while (k < digits && k < 16) d[k++] = '0';
        while (k && n < sizeof buf) buf[n++] = d[--k];
    }
    // An address: "0x" and lower-case hexadecimal.
    void addr(uint64_t v) {
        static const char h[] = "0123456789abcdef";
        str("0x");
        char d[16];
        int k = 0;
        do d[k++] = h[v & 15];
        while ((v >>= 4) && k < 16);
        while (k && n < sizeof buf) buf[n++] = d[--k];
    }
};
