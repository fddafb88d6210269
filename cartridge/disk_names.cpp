// The disk system's load options and side names.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "cartridge/fds.h"

void cyc_fds_load_options_init(cyc_fds_load_options *options) { memset(options, 0, sizeof *options); }

// Accepts three forms: a single letter A or B, a disk digit with a letter, or a plain zero-based
// index up to 255; -1 for the rest.
int cyc_disk_parse_side_name(const char *text) {
    if (!text || !text[0]) return -1;
    if (text[1] == 0) {
        if (text[0] == 'A' || text[0] == 'a') return 0;
        if (text[0] == 'B' || text[0] == 'b') return 1;
    }
    if (text[1] && text[2] == 0 && text[0] >= '1' && text[0] <= '9') {
        char side = (char)toupper((unsigned char)text[1]);
        // Each disk has two sides, so "3B" gives (3 - 1) * 2 + 1 = 5.
        if (side == 'A' || side == 'B') return (text[0] - '1') * 2 + (side == 'B');
    }
    for (const char *p = text; *p; p++)
        if (*p < '0' || *p > '9') return -1;
    long n = strtol(text, nullptr, 10);
    return n < 256 ? (int)n : -1;
}
