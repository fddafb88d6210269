// tobrin_translate: the build-time program that turns the image a build is
// made for into sources compiled into that build: the build record, and with
// a translation plan the translated functions and their dispatch tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cartridge/ines.h"
#include "platform/plat_format.h"

// The image a build is made for, read and identified with the runtime's own
// parser and game database, so that the runtime accepts exactly this image.
struct tr_image {
    std::vector<uint8_t> bytes;
    std::string bios_path;   // a disk image: the BIOS it is built with
    cyc_cart_header header;
    uint32_t prg_hash;       // FNV-1a 32 of the PRG ROM
    uint32_t metadata_hash;  // of the corrected header
    uint32_t image_crc;      // CRC-32 of everything after the 16-byte header
    char image_sha256[65];   // SHA-256 of the image data (image_data_offset), hex
    // The title the program shows for this image: the image's file name
    // without its extension, unless the build names it (--title).
    std::string title;
};

// A disk image needs `bios_path`: its PRG is the BIOS and its header the
// disk program's.
bool tr_load_image(const char *path, tr_image *image, char *msg, size_t msg_cap,
                   const char *bios_path = nullptr);

// Appends printf-style text (at most 1 KB a call) to `out`.
void tr_appendf(std::string *out, const char *fmt, ...) PLAT_PRINTF(2, 3);

// A hook-site row of the build record.
struct tr_record_site {
    std::string name;  // empty: none (plug-ins match by PC)
    uint16_t pc;
    uint8_t check_length;
    uint32_t check_value;  // CRC-32 of the check bytes
};

// The C++ source of the build record for `image`, declaring `sites`.
std::string tr_build_record_source(const tr_image *image, const std::vector<tr_record_site> &sites);
