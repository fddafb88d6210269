// Drawing Shadon's pose into a composed frame: the player pose record the
// second character fills each frame, the frame's sprite maps, and the pose,
// head and colour rules the native picture draws it by.
#pragma once

#include <cstdint>

// The player pose of one seat (a file format: it is part of the capture
// records that save states carry).
struct vtr_shadn_pose {
    int16_t x;             // on screen, 0..255
    int16_t y;             // on screen, may go negative (teleport, flip)
    uint8_t frame;         // sheet frame 0..32
    uint8_t facing_right;  // frames face left; mirrored when 1
    uint8_t vflip;
    uint8_t behind;      // behind an opaque background
    uint8_t draw_mode;   // 0 none, 1 whole sprite, 2 head only
    uint8_t weapon;      // RAM $0699
    uint8_t charge;      // RAM $009E
    uint8_t form;        // 0..2
    uint8_t not_shadon;  // the seat plays Voltan (teleport pose only)
    uint8_t palette[8];  // the seat's player palette, RAM $0370-$0377
    uint8_t reserved;
};
static_assert(sizeof(vtr_shadn_pose) == 22);

constexpr int VTR_VIEW_MAX_WIDTH = 864;
constexpr int VTR_VIEW_HEIGHT = 240;

// The maps of the frame being composed, module-level and reused every frame
// (row stride = the frame's width).
struct vtr_view_maps {
    uint8_t opaque[VTR_VIEW_MAX_WIDTH * VTR_VIEW_HEIGHT];  // the background is opaque there
    uint8_t taken[VTR_VIEW_MAX_WIDTH * VTR_VIEW_HEIGHT];   // a sprite pixel is there (first writer wins)
    uint8_t line_count[VTR_VIEW_HEIGHT];                   // sprites met per line
    uint8_t visible[64][VTR_VIEW_HEIGHT];                  // hardware sprite k is among the line's first eight
    bool head_drawn;
    bool seat_view;  // a 256-column seat picture: the left 8 columns are drawn whatever the mask says
};
extern vtr_view_maps vtr_view_map;

// Clears the opaque and taken maps of a frame `width` wide and the head flag.
void vtr_view_maps_clear(int width);
// Line visibility of the 64 hardware sprites of `oam` (256 bytes): each
// sprite's lines below 240 (16 of them where the PPU used 8x16 sprites on
// line min(y + 1, 239)), marked when fewer than eight earlier sprites met it.
void vtr_view_line_visibility(const uint8_t *oam);

// The colour of sheet palette entry `index` for this pose: recoloured from
// the pose's palette when the seat is not Shadon, a weapon is selected or
// the charge is above 35 (grey from byte 2, red from byte 3, black from byte
// 1); black when bytes 1..3 are all $0F (the game has faded the player out).
uint32_t vtr_view_pose_color(int index, const vtr_shadn_pose &pose);
// The whole pose (draw modes 1 and 2 alike) into `frame` (width x 240 ARGB),
// its screen column 0 at frame column `left`.
void vtr_view_draw_pose(uint32_t *frame, int width, int left, const vtr_shadn_pose &pose);
void vtr_view_draw_pose_full(uint32_t *frame, int width, int left, const vtr_shadn_pose &pose);
// Only in draw mode 2: rows 8..19 of frame 0 (the head) with frame 0's
// anchor and offset.
void vtr_view_draw_pose_head(uint32_t *frame, int width, int left, const vtr_shadn_pose &pose);
// In draw mode 2: the screen pixel (x, y) lies under the head, whose
// hardware sprite pixels are then not drawn.
bool vtr_view_pose_covers(const vtr_shadn_pose &pose, int x, int y);
