// The other co-op seat's sprites: the game's drawing code run once more for
// the seat whose bytes are not live, inside an isolated scope, and the
// sprites it wrote kept in the co-op record (working and latched copies,
// the latched one read by the composition). A file format: save states
// carry both copies inside the section "vtr.coop". Its fields fall on
// their natural alignment, so the layout needs no packing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/enhancements/view/vtr_pose.h"
#include "game/enhancements/vtr_internal.h"

struct vtr_coop_capture_entry {
    int16_t x;           // world X: OAM X plus the camera the seat was drawn with
    int16_t y1;          // OAM Y + 1
    uint8_t slot;        // 0..7: the player or one of its shots
    uint8_t attribute;   // OAM attribute byte
    uint8_t palette[4];  // the sprite palette's NES colours
    uint8_t pixels[64];  // values 0..3, eight rows of eight, already flipped
};
struct vtr_coop_capture {
    uint8_t captured;
    uint8_t seat;
    uint16_t count;  // at most 512
    int16_t camera;  // the game camera when the seat was drawn
    vtr_shadn_pose pose;  // its X relative to that camera
    vtr_coop_capture_entry entry[VTR_COOP_CAPTURE_ENTRIES];
};
static_assert(sizeof(vtr_coop_capture_entry) == 74);
static_assert(sizeof(vtr_coop_capture) == VTR_COOP_CAPTURE_BYTES, "the capture record is 37,916 bytes");
static_assert(offsetof(vtr_coop_capture, pose) == 6 && offsetof(vtr_coop_capture, entry) == 28);

// Its bytes sit unaligned inside the co-op record: copies go through these.
void vtr_coop_capture_read(const uint8_t *bytes, vtr_coop_capture *out);
void vtr_coop_capture_read_entry(const uint8_t *bytes, int index, vtr_coop_capture_entry *out);
