// The Famicom Disk System BIOS: checking a file against the expected one, and
// choosing the file to use from the places a user may name it.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 of the standard 8,192-byte RAM Adapter BIOS.
constexpr uint32_t cyc_fds_bios_standard_crc32 = 0x5E607DCFu;
constexpr uint32_t cyc_fds_bios_size = 8192;

struct cyc_fds_bios_check_result {
    int32_t code;          // 0 ok, 1 cannot read, 2 not the expected file
    char path[1024];       // the file examined
    const char *source;    // where the path came from, or null
    uint64_t size;         // bytes read
    uint32_t crc32;        // of the whole file
    uint32_t expected_crc32;
    uint32_t expected_size;
    uint8_t *data;         // the 8,192 BIOS bytes when asked for and the check passed
    char message[160];     // one line for the user
};

// Release the data a result holds (safe on a zeroed or freed result). The
// operations below overwrite their result whole: free its data before reuse.
void cyc_fds_bios_result_free(cyc_fds_bios_check_result *result);

// Check `path` against `expected_crc32`; 0 means the standard BIOS, whose
// CRC-32 and size a ".toml" file beside the BIOS may replace ("crc32 = 0x..."
// and "size = ..." lines). With `keep_data` a passing file's bytes are handed
// over in the result. Returns the result's code.
int cyc_fds_bios_check(const char *path, uint32_t expected_crc32, bool keep_data,
                       cyc_fds_bios_check_result *result);

// Choose the BIOS: the --fds-bios path alone when given, else the config.ini
// path and then the game.toml path (each when not empty); the first that can
// be opened is checked. Returns the result's code.
int cyc_fds_bios_choose(const char *fds_bios_path, const char *config_path,
                        const char *game_toml_path, uint32_t expected_crc32, bool keep_data,
                        cyc_fds_bios_check_result *result);
