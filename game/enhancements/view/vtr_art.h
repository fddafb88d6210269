// Shadon's character art: the sheet record the native renderer and the pause
// menu draw from, the loader that checks and decodes the two embedded images
// into it, and the digest both seats of an online match compare.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int VTR_SHADN_FRAMES = 33;
constexpr int VTR_SHADN_COLOURS = 6;
constexpr int VTR_SHADN_HEAD_FRAME = 15;
constexpr int VTR_SHADN_SHEET_W = 466;
constexpr int VTR_SHADN_SHEET_H = 602;
constexpr int VTR_SHADN_HEAD_W = 26;
constexpr int VTR_SHADN_HEAD_H = 29;
constexpr size_t VTR_SHADN_SHEET_BYTES = 44372;
constexpr size_t VTR_SHADN_HEAD_BYTES = 515;
// The two transparent colours are read from these sheet pixels.
constexpr int VTR_SHADN_KEY1_X = 465, VTR_SHADN_KEY1_Y = 269;
constexpr int VTR_SHADN_KEY2_X = 60, VTR_SHADN_KEY2_Y = 270;
// Rows from this one down of frames 0..3 all come from frame 0's rectangle:
// the idle frames move the upper body over one pair of legs.
constexpr int VTR_SHADN_IDLE_LEG_ROW = 20;

// One frame of the sheet: where it lies, its anchor (0: half the width) and
// the vertical value its offset byte is made from (v - height + 11).
struct vtr_shadn_frame_rect {
    int16_t x, y;
    uint8_t width, height, anchor, v;
};

// Frame 15 is the head image, not a sheet rectangle (x and y unused).
inline constexpr vtr_shadn_frame_rect vtr_shadn_frame_table[VTR_SHADN_FRAMES] = {
    {60, 270, 24, 32, 0, 1},   {85, 270, 24, 32, 0, 1},   {110, 270, 24, 32, 0, 1},  {135, 270, 24, 32, 0, 1},
    {160, 270, 32, 32, 0, 0},  {51, 336, 32, 32, 0, 6},   {193, 270, 32, 32, 0, 1},  {226, 270, 24, 32, 0, 1},
    {251, 278, 32, 24, 0, 1},  {317, 270, 32, 32, 20, 8}, {350, 270, 32, 32, 0, 1},  {383, 278, 32, 24, 0, 1},
    {416, 270, 32, 32, 0, 1},  {284, 270, 32, 32, 21, 1}, {284, 270, 32, 32, 21, 1}, {0, 0, 26, 29, 13, 6},
    {67, 303, 24, 32, 0, 0},   {67, 303, 24, 32, 0, 0},   {99, 303, 26, 32, 19, 0},  {132, 303, 26, 32, 19, 0},
    {1, 311, 32, 24, 0, 3},    {2, 270, 6, 32, 0, 0},     {35, 270, 24, 32, 0, 0},   {9, 270, 25, 32, 0, 0},
    {165, 303, 24, 32, 0, 0},  {165, 303, 24, 32, 0, 0},  {193, 303, 30, 32, 15, 1}, {223, 303, 32, 29, 17, 0},
    {256, 303, 32, 32, 15, 0}, {289, 303, 32, 32, 15, 0}, {322, 303, 32, 32, 15, 0}, {110, 270, 24, 32, 0, 1},
    {135, 270, 24, 32, 0, 1},
};

struct vtr_shadn_frame {
    uint8_t width, height, anchor_x, offset;  // offset: signed when drawn
    uint8_t pixels[32][32];                   // 0 transparent, 1..6 palette entry
};
static_assert(sizeof(vtr_shadn_frame) == 1028);

struct vtr_shadn_sheet_record {
    uint32_t palette[VTR_SHADN_COLOURS];  // ARGB, alpha $FF, in the order first met
    vtr_shadn_frame frames[VTR_SHADN_FRAMES];
};

// The embedded images and the sheet revision's CRC-32 (computed from the
// sheet at build time).
extern const uint8_t vtr_shadn_sheet_png[];
extern const size_t vtr_shadn_sheet_png_size;
extern const uint32_t vtr_shadn_sheet_png_crc;
extern const uint8_t vtr_shadn_head_png[];
extern const size_t vtr_shadn_head_png_size;

// Checks and decodes a sheet and head into `out`. On failure `out` is zeroed
// and one of four messages is written into `message` (when given); on success
// `message` holds an empty text.
bool vtr_shadn_load_art(vtr_shadn_sheet_record *out, const uint8_t *sheet, size_t sheet_length,
                        const uint8_t *head, size_t head_length, char *message, size_t message_size);
// The same against another sheet revision: its exact size and CRC-32.
bool vtr_shadn_load_art_checked(vtr_shadn_sheet_record *out, const uint8_t *sheet, size_t sheet_length,
                                const uint8_t *head, size_t head_length, char *message, size_t message_size,
                                size_t expected_size, uint32_t expected_crc);

// The module's sheet: decodes the embedded art the first time (a failed
// attempt is tried again next time). Null and the message on failure.
const vtr_shadn_sheet_record *vtr_shadn_art_decode(char *message, size_t message_size);
// The module's sheet, or null before the first successful decode.
const vtr_shadn_sheet_record *vtr_shadn_sheet();
// SHA-256 over the SHA-256 of the sheet, of the head and of the head-adapter text.
bool vtr_shadn_art_digest(uint8_t out[32]);
