// Composed pictures in the game module's tests: the scene the ROM's drawing
// routine draws objects in, a hash that pins a picture, and a PNG of it to
// look at when VTR_PICTURES names a folder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/capture.h"
#include "driver/modcall.h"

// The tile every object is drawn with (the ROM's view_tile, from the sprite
// pattern table at $1000); row r: a diagonal of value 1 and a right column of 3.
constexpr int VTR_OBJECT_TILE = 0x90;
inline int vtr_object_tile_value(int c, int r) { return (c == r ? 1 : 0) | (c == 7 ? 3 : 0); }

// The objects' tile in CHR, the game's palette buffer ($0360 + i = 1 + i,
// uploaded by its NMI), the draw order slot by slot, camera x 0 and the
// player at screen (120, 180).
inline void vtr_object_scene() {
    for (int r = 0; r < 8; r++) {
        uint8_t low = 0, high = 0;
        for (int c = 0; c < 8; c++) {
            low |= uint8_t((vtr_object_tile_value(c, r) & 1) << (7 - c));
            high |= uint8_t((vtr_object_tile_value(c, r) >> 1) << (7 - c));
        }
        cyc_mod_patch_chr(uint16_t(0x1000 + VTR_OBJECT_TILE * 16 + r), low);
        cyc_mod_patch_chr(uint16_t(0x1000 + VTR_OBJECT_TILE * 16 + r + 8), high);
    }
    for (int i = 0; i < 32; i++) cyc_mod_poke(uint16_t(0x0360 + i), uint8_t(0x01 + i));
    cyc_mod_poke(0x0046, uint8_t(cyc_mod_peek(0x0046) + 1));
    for (int n = 0; n < 23; n++) cyc_mod_poke(uint16_t(0x07D9 + n), uint8_t(n));
    cyc_mod_poke(0x00F7, 0);
    cyc_mod_poke(0x04CB, 180);
    cyc_mod_poke(0x0486, 120);
}

// FNV-1a over the pixels.
inline uint64_t vtr_picture_hash(const uint32_t *pixels, size_t count) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < count; i++) hash = (hash ^ pixels[i]) * 0x100000001b3ull;
    return hash;
}

inline void vtr_picture_keep(const std::string &name, const uint32_t *pixels, int width, int height = 240) {
    const char *dir = getenv("VTR_PICTURES");
    if (!dir || !*dir) return;
    cyc_capture_write_png((std::string(dir) + "/" + name + ".png").c_str(), pixels, width, height);
}
