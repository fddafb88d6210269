// Native frame composition: hardware sprites drawn from OAM without the
// eight-per-line limit, into the maps of the frame being composed.
#pragma once

#include <cstdint>

// Hardware sprite k of `oam` (256 bytes) into `frame` (width x 240 ARGB),
// screen column 0 at frame column `left`, by the latched capture: a player
// sprite of a head-only pose draws the head once and leaves its pixels under
// the head; with no-flicker off only the lines where the sprite was among the
// first eight are drawn; the co-op view colours a seat's player sprites from
// its own palette.
void vtr_view_draw_sprite(uint32_t *frame, int width, int left, int k, const uint8_t *oam);
