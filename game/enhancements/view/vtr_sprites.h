// Native sprites and the native HUD: the records the game's own drawing
// routines fill when the module runs them again inside isolated scopes, and
// their sections. Both are file formats (save states carry them).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int VTR_SPRITES_MAX = 4096;

struct vtr_sprite_entry {
    int16_t x;           // OAM x, plus (object world x - 128) in a wide build
    uint8_t y1;          // y + 1 (1..239)
    uint8_t slot;        // the object that drew it (0..22)
    uint8_t attribute;   // OAM attribute byte
    uint8_t colour[4];   // the sprite palette's colours from RAM $0370
    uint8_t pixel[64];   // values 0..3, eight rows of eight, already flipped
    uint8_t reserved;
};
static_assert(sizeof(vtr_sprite_entry) == 74);

struct vtr_sprite_record {
    char magic[4];  // "VRS2", written when saving
    uint16_t count;
    uint8_t complete;  // the last build ran through without overflow or failure
    uint8_t wide;      // objects placed in world coordinates
    uint16_t camera_x;
    vtr_sprite_entry entry[VTR_SPRITES_MAX];
};
static_assert(sizeof(vtr_sprite_record) == 303114);
static_assert(offsetof(vtr_sprite_record, entry) == 10);
constexpr int VTR_SPRITES_SECTION_BYTES = 2 * int(sizeof(vtr_sprite_record));

extern vtr_sprite_record vtr_sprites_working;
extern vtr_sprite_record vtr_sprites_latched;

void vtr_sprites_register();
int vtr_sprites_state_save(uint8_t *dst, int capacity);
bool vtr_sprites_state_validate(const uint8_t *data, int length);
bool vtr_sprites_state_load(const uint8_t *data, int length);

// A meter strip: 56 rows of 8 pixels, each 0 or 4 * (sprite palette & 3) + v.
constexpr int VTR_HUD_STRIP_ROWS = 56;
constexpr int VTR_HUD_STRIP_BYTES = VTR_HUD_STRIP_ROWS * 8;

struct vtr_hud_record {
    char magic[4];  // "VRH1", written when saving
    uint8_t valid;  // every meter of the frame was rendered
    uint8_t third;  // the game's second health bar is shown (RAM $0642)
    uint8_t shadon[2];
    uint8_t seat_palette[2][8];  // RAM $0370-$0377 of each seat
    uint8_t third_palette[4];    // RAM $037C-$037F
    uint8_t strip[5][VTR_HUD_STRIP_BYTES];  // seat 0 health, weapon, seat 1 health, weapon, third meter
};
static_assert(sizeof(vtr_hud_record) == 2268);
static_assert(offsetof(vtr_hud_record, strip) == 28);
constexpr int VTR_HUD_SECTION_BYTES = 2 * int(sizeof(vtr_hud_record));

extern vtr_hud_record vtr_hud_working;
extern vtr_hud_record vtr_hud_latched;

void vtr_hud_register();
// One meter drawn by the game's routine in an isolated scope; false when the
// scope or the call failed or the routine wrote more than seven sprites.
bool vtr_hud_render_meter(uint8_t strip[VTR_HUD_STRIP_BYTES], uint8_t value, uint8_t parameter, uint8_t kind);
int vtr_hud_state_save(uint8_t *dst, int capacity);
bool vtr_hud_state_validate(const uint8_t *data, int length);
bool vtr_hud_state_load(const uint8_t *data, int length);
