// tobrin_translate: the build-time program that turns the image a build is
// made for into sources compiled into that build. Today it writes the build
// record; the translated game code joins it here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cartridge/ines.h"

// The image a build is made for, read and identified with the runtime's own
// parser and game database, so that the runtime accepts exactly this image.
struct tr_image {
    std::vector<uint8_t> bytes;
    cyc_cart_header header;
    uint32_t prg_hash;       // FNV-1a 32 of the PRG ROM
    uint32_t metadata_hash;  // of the corrected header
    uint32_t image_crc;      // CRC-32 of everything after the 16-byte header
};

bool tr_load_image(const char *path, tr_image *image, char *msg, size_t msg_cap);

// The C++ source of the build record for `image`.
std::string tr_build_record_source(const tr_image *image);
