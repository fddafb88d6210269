// Cartridge identity. A header may state the same cartridge as iNES 1.0 or as
// NES 2.0, and NES 2.0 may call an NTSC game multi-region: every form the run's
// region allows is tried against the build's hash.
#include "cartridge/identity.h"

uint32_t cyc_cart_fnv1a32(uint32_t h, const uint8_t *bytes, size_t length) {
    for (size_t i = 0; i < length; i++) h = (h ^ bytes[i]) * 16777619u;
    return h;
}

uint32_t cyc_cart_metadata_hash(const cyc_cart_header *h, uint8_t nes2, uint8_t timing) {
    const uint32_t words[15] = {
        h->prg_size,     h->chr_size,        h->prg_ram_size, h->prg_nvram_size,
        h->chr_ram_size, h->chr_nvram_size,  h->mapper,       h->submapper,
        nes2,            h->four_screen,     h->vertical,     h->battery,
        h->trainer,      timing,             h->console_type,
    };
    uint8_t bytes[60];
    for (int i = 0; i < 15; i++)
        for (int b = 0; b < 4; b++) bytes[i * 4 + b] = (uint8_t)(words[i] >> (8 * b));
    return cyc_cart_fnv1a32(cyc_cart_fnv1a32_basis, bytes, sizeof bytes);
}

uint32_t cyc_cart_header_hash(const cyc_cart_header *h) {
    return cyc_cart_metadata_hash(h, h->nes2, h->timing);
}

bool cyc_cart_identity_matches(const cyc_cart_header *h, uint32_t expected, bool pal) {
    if (!pal && h->timing != 0 && h->timing != 2) return false;
    if (pal && h->nes2 && h->timing != 1 && h->timing != 2) return false;
    const uint8_t variants[2][3][2] = {
        {{0, 0}, {1, 0}, {1, 2}},  // NTSC
        {{0, 0}, {1, 1}, {1, 2}},  // PAL
    };
    for (const auto &v : variants[pal ? 1 : 0]) {
        if (h->mapper == 71 && v[0] != h->nes2) continue;
        if (cyc_cart_metadata_hash(h, v[0], v[1]) == expected) return true;
    }
    return false;
}
