// Datach barcode reader (see barcode.h).
#include "cartridge/barcode.h"

#include <cstring>

// EAN code set A (odd parity) with 1 for a bar, most significant module
// first. Set C is set A complemented, set B is set C reversed.
static const uint8_t set_a[10] = {0x0D, 0x19, 0x13, 0x3D, 0x23, 0x31, 0x2F, 0x3B, 0x37, 0x0B};

// EAN-13: the first digit chooses set A (0) or B (1) for digits 2-7, most
// significant bit for digit 2.
static const uint8_t first_digit_parity[10] = {0x00, 0x0B, 0x0D, 0x0E, 0x13, 0x19, 0x1C, 0x15, 0x16, 0x1A};

static uint8_t code_of(int digit, char set) {
    uint8_t a = set_a[digit];
    uint8_t c = (uint8_t)(~a & 0x7F);
    if (set == 'A') return a;
    if (set == 'C') return c;
    uint8_t b = 0;  // set B: set C reversed
    for (int i = 0; i < 7; i++)
        if (c & (1u << i)) b |= (uint8_t)(1u << (6 - i));
    return b;
}

namespace {
struct module_writer {
    cyc_board_datach_barcode *b;
    // Modules are stored as the reader sees them: 1 for a space, 0 for a bar.
    void put(int bar) { b->bits[b->length++] = bar ? 0 : 1; }
    void spaces(int n) {
        for (int i = 0; i < n; i++) put(0);
    }
    void pattern(const char *bars) {
        for (; *bars; bars++) put(*bars == '1');
    }
    void digit(int d, char set) {
        uint8_t code = code_of(d, set);
        for (int i = 6; i >= 0; i--) put((code >> i) & 1);
    }
};
}  // namespace

bool cyc_board_datach_barcode_encode(cyc_board_datach_barcode *b, const char *text, uint32_t cycles_per_bit,
                                     uint64_t start_cycle) {
    if (!text || cycles_per_bit < 1 || cycles_per_bit > 1000000) return false;
    size_t n = strlen(text);
    if (n != 8 && n != 12 && n != 13) return false;
    int d[13];
    int sum = 0;
    for (size_t i = 0; i < n; i++) {
        if (text[i] < '0' || text[i] > '9') return false;
        int v = text[i] - '0';
        // Weights 1 and 3 alternate from the last digit.
        sum += ((n - 1 - i) % 2 == 0) ? v : 3 * v;
        d[i] = v;
    }
    if (sum % 10 != 0) return false;
    if (n == 12) {  // UPC-A is EAN-13 with a leading 0
        memmove(d + 1, d, 12 * sizeof(int));
        d[0] = 0;
        n = 13;
    }

    memset(b, 0, sizeof *b);
    b->cycles_per_bit = cycles_per_bit;
    b->start_cycle = start_cycle;
    module_writer w{b};
    w.spaces(33);
    w.pattern("101");
    if (n == 13) {
        uint8_t parity = first_digit_parity[d[0]];
        for (int i = 1; i <= 6; i++) w.digit(d[i], (parity >> (6 - i)) & 1 ? 'B' : 'A');
        w.pattern("01010");
        for (int i = 7; i <= 12; i++) w.digit(d[i], 'C');
    } else {
        for (int i = 0; i < 4; i++) w.digit(d[i], 'A');
        w.pattern("01010");
        for (int i = 4; i < 8; i++) w.digit(d[i], 'C');
    }
    w.pattern("101");
    w.spaces(32);
    return true;
}

uint8_t cyc_board_datach_barcode_bit(const cyc_board_datach_barcode *b, uint64_t cycle) {
    if (b->cycles_per_bit == 0 || cycle < b->start_cycle) return 0;
    uint64_t index = (cycle - b->start_cycle) / b->cycles_per_bit;
    return index < b->length && index < sizeof b->bits ? b->bits[index] : 0;
}
