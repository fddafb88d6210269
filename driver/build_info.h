// The build record: which image this program was made for and what it carries
// besides its translated code. One constant instance, generated when the
// program is built (tools/translate), read directly by its users.
#pragma once

#include <cstddef>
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
    // What the program calls the image it runs (the window's title, the
    // menu's header, the lobby's game name, replay file names): the game's
    // title for the game's build, else the image's file name without its
    // extension. Null in hand-made records: cyc_build_title() then answers
    // the program name.
    const char *title;
};

extern const cyc_build_record cyc_build_info;

// The dispatch tables of this build's translated code, generated with it (a
// build record made without a translation plan has none). The program
// installs them once its image has passed the identity check. A program
// linked without translated code (tests, records of other images) has no
// such tables: the address is then null. The generated file that defines
// them (CYC_BUILD_NATIVE_TABLES_HERE) sees a plain declaration, so that its
// definition is a strong one: the weak references resolve to it through a
// static archive on every system (a weak definition does not on Windows,
// where a program must then carry translated code).
#ifdef CYC_BUILD_NATIVE_TABLES_HERE
extern const cyc_native_tables cyc_build_native_tables;
#else
extern const cyc_native_tables cyc_build_native_tables __attribute__((weak));
#endif

// CRC-32 of the image after its 16-byte header (trainer included), as eight
// lower-case hexadecimal digits: the game's identity for the mod catalog.
extern const char cyc_build_image_crc[9];
// SHA-256 of the image data (from image_data_offset, platform/digest.h) as 64
// lower-case hexadecimal digits: what the launcher checks a picked file against.
extern const char cyc_build_image_sha256[65];

// Named in messages, save states, replays and captures.
constexpr const char *cyc_build_program_name = "game";
// The title of the image this build was made for (see the record's title).
inline const char *cyc_build_title() {
    return cyc_build_info.title && *cyc_build_info.title ? cyc_build_info.title : cyc_build_program_name;
}

// Whether the cartridge image in the file `path` is the one this build was
// made for (its header description and its PRG data): 1 it is, 0 it is
// another image, -1 cannot tell (unreadable, not a cartridge, a disk build).
int cyc_build_image_verdict(const char *path);
// What a player is told when an image is refused: first that this program
// runs only the image it was built for (its title and PRG hash), then
// `reason` (a sentence, or null), then how to build for another image.
void cyc_build_wrong_image_text(const char *reason, char *out, size_t size);
