// The build record: which image this program was made for and what it carries
// besides its translated code. One constant instance, generated when the
// program is built (tools/translate), read directly by its users.
#pragma once

#include <cstdint>

struct cyc_hook_site;
struct cyc_ramview;
struct cyc_native_tables;

struct cyc_build_record {
    uint32_t expected_prg_hash;       // FNV-1a 32 of the image's PRG ROM
    uint32_t expected_metadata_hash;  // hash of its corrected header (cartridge identity)
    uint32_t expected_bios_crc32;     // disk system BIOS; 0 = any BIOS that passes the check
    uint8_t default_audio_profile;    // when no console is chosen: 1 nes, 2 famicom, 0 auto
    const cyc_ramview *const *ram_views;  // compiled RAM views
    uint32_t ram_view_count;
    uint32_t hook_site_count;
    const cyc_hook_site *hook_sites;  // declared hook sites, in dispatch order
    // A build made for a disk image: the BIOS it was made with, which a
    // headless run tries when no --fds-bios is given (null for a cartridge).
    const char *fds_bios_path;
};

extern const cyc_build_record cyc_build_info;

// The dispatch tables of this build's translated code, generated with it (a
// build record made without a translation plan has none). The program
// installs them once its image has passed the identity check. A program
// linked without translated code (tests, records of other images) has no
// such tables: the address is then null.
extern const cyc_native_tables cyc_build_native_tables __attribute__((weak));

// CRC-32 of the image after its 16-byte header (trainer included), as eight
// lower-case hexadecimal digits: the game's identity for the mod catalog.
extern const char cyc_build_image_crc[9];
// SHA-256 of the image data (from image_data_offset, platform/digest.h) as 64
// lower-case hexadecimal digits: what the launcher checks a picked file against.
extern const char cyc_build_image_sha256[65];

// Named in messages, save states, replays and captures.
constexpr const char *cyc_build_program_name = "game";
// The window title and the lobby's game name.
constexpr const char *cyc_build_game_title = "Voltan Rising";
