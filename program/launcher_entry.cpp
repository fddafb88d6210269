// Pieces of this game's launcher entry.
#include <cstdint>

#include "program/launcher.h"

namespace {

int digest_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool cyc_launcher_parse_sha256(const char *hex, uint8_t out[32]) {
    if (!hex || !out) return false;
    uint8_t bytes[32];
    for (int i = 0; i < 32; ++i) {
        int hi = digest_hex_digit(hex[2 * i]);
        int lo = hi < 0 ? -1 : digest_hex_digit(hex[2 * i + 1]);
        if (lo < 0) return false;
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    for (int i = 0; i < 32; ++i) out[i] = bytes[i];
    return true;
}
