// The native view's capture: what the game drew this frame and why (which
// object wrote each hardware sprite, the player's pose, the terrain around
// the co-op cameras), filled while the game builds its frame and latched at
// its sprite DMA. Composition reads only the latched copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/enhancements/view/vtr_pose.h"

constexpr int VTR_VIEW_TERRAIN_ROWS = 30;
constexpr int VTR_VIEW_TERRAIN_COLUMNS = 33;
constexpr uint8_t VTR_VIEW_NO_ACTOR = 0xFF;

// A file format: both copies are the payload of the section "vtr.view".
struct vtr_view_capture {
    char magic[4];  // "VRV3", written when saving
    uint8_t pose_valid;
    uint8_t actor;         // object slot 0..22 being drawn, $FF none
    uint8_t part_tag[64];  // per hardware sprite: the object slot that wrote it, $FF none
    vtr_shadn_pose pose;
    uint8_t terrain_captured;
    uint8_t terrain_skipped;  // a scene change is pending or the stage bounds are unknown
    uint16_t camera_x;        // RAM $0057:$0056
    int32_t view_camera_x[2];
    uint8_t tile[2][VTR_VIEW_TERRAIN_ROWS][VTR_VIEW_TERRAIN_COLUMNS];
    uint8_t tile_palette[2][VTR_VIEW_TERRAIN_ROWS][VTR_VIEW_TERRAIN_COLUMNS];
    uint8_t tile_valid[2][VTR_VIEW_TERRAIN_ROWS][VTR_VIEW_TERRAIN_COLUMNS];
};
static_assert(sizeof(vtr_view_capture) == 6044);
static_assert(offsetof(vtr_view_capture, pose) == 70);
static_assert(offsetof(vtr_view_capture, camera_x) == 94);
static_assert(offsetof(vtr_view_capture, tile) == 104);
static_assert(offsetof(vtr_view_capture, tile_valid) == 4064);

constexpr int VTR_VIEW_SECTION_BYTES = 2 * int(sizeof(vtr_view_capture));

// The four switches whose union is the native view.
struct vtr_view_switch_state {
    bool reskin, coop, noflicker, wide;
};
extern vtr_view_switch_state vtr_view_switches;
bool vtr_view_on();

extern vtr_view_capture vtr_view_working;
extern vtr_view_capture vtr_view_latched;

// Both records emptied: zero, with every part tag and the actor at $FF.
void vtr_view_capture_clear();
// The working record starts a new frame.
void vtr_view_capture_begin();
// The hardware sprite a drawing routine wrote, from its OAM offset X
// (X = 4 is sprite 0; X = 0 wraps round to sprite 63), tagged with the
// actor being drawn.
int vtr_view_part_sprite(uint8_t x);
void vtr_view_tag_part(uint8_t x);
// At the sprite DMA: the working record becomes the latched one.
void vtr_view_capture_latch();

// Section "vtr.view": both records, working first.
int vtr_view_section_save(uint8_t *dst, int capacity);
bool vtr_view_section_validate(const uint8_t *data, int length);
bool vtr_view_section_load(const uint8_t *data, int length);
