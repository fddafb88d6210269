// A small level for the game-shaped test ROM, patched into its unused banks:
// the authored-object tables with their section scripts, a screen map and
// the metatiles the terrain decoder reads, and the RAM pointers to them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "driver/modcall.h"

using patch = std::vector<std::pair<uint32_t, uint8_t>>;

inline constexpr uint32_t bank(int b, uint32_t address) { return uint32_t(b) * 0x2000 + (address & 0x1FFF); }
constexpr int METATILE_BANK = 50, MAP_BANK = 51, SCRIPT_BANK = 57, TABLE_BANK = 58;
constexpr int U = 0x10;  // the stage's tile-set row

// The authored objects: page, kind and script of each. Kinds $80 with script
// code 1 open a section and with code 2 close it.
struct authored {
    uint8_t page, x_low, parameter, kind;
};

// The fixture level: metatile o = 4 * block + quadrant + 1 with block =
// (world x / 32) & 3, palette o & 3, tile o + 16 * (8x8 quadrant).
inline int metatile(int wx, int sy) { return 4 * ((wx / 32) & 3) + (((wx >> 4) & 1) | (((sy >> 4) & 1) << 1)) + 1; }
inline int tile_of(int wx, int sy) { return metatile(wx, sy) + 16 * (((wx >> 3) & 1) | (((sy >> 3) & 1) << 1)); }

// A screen map whose blocks do not repeat every 128 pixels, for a stage that scrolls.
inline uint8_t varied_block(int column) { return uint8_t((column * 5 + (column >> 2) + (column >> 4)) & 3); }

inline patch level(const std::vector<authored> &objects, bool varied = false) {
    patch p;
    const int n = int(objects.size());
    for (int i = 0; i < n; i++) {
        p.push_back({bank(TABLE_BANK, 0x9000 + i), objects[i].page});
        p.push_back({bank(TABLE_BANK, 0x9000 + n + i), objects[i].x_low});
        p.push_back({bank(TABLE_BANK, 0x9000 + 2 * n + i), objects[i].parameter});
        p.push_back({bank(TABLE_BANK, 0x9000 + 3 * n + i), objects[i].kind});
    }
    // Scripts: parameter 0 at $8800 (code 1), 1 at $8810 (code 2), 2 at $8820
    // (code 3 behind a first byte of $80 or more).
    for (int w = 0; w < 3; w++) {
        p.push_back({bank(SCRIPT_BANK, 0x836B + w), 0x88});
        p.push_back({bank(SCRIPT_BANK, 0x82EB + w), uint8_t(0x10 * w)});
    }
    p.push_back({bank(SCRIPT_BANK, 0x8800), 1});
    p.push_back({bank(SCRIPT_BANK, 0x8810), 2});
    p.push_back({bank(SCRIPT_BANK, 0x8820), 0x90});
    p.push_back({bank(SCRIPT_BANK, 0x8822), 3});
    p.push_back({bank(62, 0xDF61), U});
    for (int row = 0; row < 8; row++)
        for (int column = 0; column < 256; column++)
            p.push_back({bank(MAP_BANK, 0xA000 + row * 256 + column), varied ? varied_block(column) : uint8_t(column & 3)});
    for (int block = 0; block < 4; block++)
        for (int q = 0; q < 4; q++) p.push_back({bank(METATILE_BANK, 0x8000 + 4 * block + q), uint8_t(4 * block + q + 1)});
    for (int o = 1; o <= 16; o++) {
        p.push_back({bank(METATILE_BANK, (U + 4) * 256 + o), uint8_t(0x30 | (o & 3))});
        for (int quadrant = 0; quadrant < 4; quadrant++)
            p.push_back({bank(METATILE_BANK, (quadrant + U) * 256 + o), uint8_t(o + 16 * quadrant)});
    }
    return p;
}

inline void point_at_level(int n, uint16_t camera) {
    const uint16_t t0 = 0x9000;
    const uint16_t tables[4] = {t0, uint16_t(t0 + n), uint16_t(t0 + 2 * n), uint16_t(t0 + 3 * n)};
    const uint16_t pointers[4] = {0x74, 0x78, 0x7C, 0x7E};
    for (int k = 0; k < 4; k++) {
        cyc_mod_poke(pointers[k], uint8_t(tables[k]));
        cyc_mod_poke(uint16_t(pointers[k] + 1), uint8_t(tables[k] >> 8));
    }
    cyc_mod_poke(0x0051, 0);
    cyc_mod_poke(0x0052, 0x00);
    cyc_mod_poke(0x0053, 0xA0);
    cyc_mod_poke(0x006E, METATILE_BANK);
    cyc_mod_poke(0x006F, MAP_BANK);
    cyc_mod_poke(0x0066, 0x00);
    cyc_mod_poke(0x0067, 0x80);
    cyc_mod_poke(0x0062, 0);
    cyc_mod_poke(0x0056, uint8_t(camera));
    cyc_mod_poke(0x0057, uint8_t(camera >> 8));
}

// A section over pages 2..5, an object on page 3, a second closing object.
inline const std::vector<authored> wide_section = {{2, 0, 0, 0x80}, {3, 0x40, 0, 0x05}, {5, 0, 1, 0x80}, {9, 0, 1, 0x80}};
// A section over pages 2..3 only.
inline const std::vector<authored> narrow_section = {{2, 0, 0, 0x80}, {3, 0, 1, 0x80}};

