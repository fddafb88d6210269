// The character art generator: draws Shadon's sheet and head image from the
// readable source assets/shadon/shadon.art and writes both as PNG files of
// the exact sizes the loader accepts. The output depends on nothing but the
// source, so the build's committed images can be made again byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Draws both images from the source text. False with a message on a fault
// of the source (unknown colour letter, part or frame, a missing frame).
bool art_gen_draw(const std::string &source, std::vector<uint8_t> &sheet_rgb, std::vector<uint8_t> &head_rgb,
                  std::string &message);

// A PNG chunk of the given type and data with its length and CRC.
void art_png_chunk(std::vector<uint8_t> &out, const char type[4], const uint8_t *data, size_t length);

// An 8-bit RGB PNG (filter 0 on every row) of exactly `file_size` bytes:
// the image data is compressed with fixed-Huffman DEFLATE and the zlib
// stream is padded to size with empty deflate blocks. `extra_chunks` (whole
// chunks) go between IHDR and IDAT. False when the image does not compress
// below the size.
bool art_png_write(const uint8_t *rgb, int width, int height, const std::vector<uint8_t> &extra_chunks,
                   size_t file_size, std::vector<uint8_t> &out);

// Both PNG files from the source: the sheet and the head at their sizes.
bool art_gen_build(const std::string &source, std::vector<uint8_t> &sheet_png, std::vector<uint8_t> &head_png,
                   std::string &message);
