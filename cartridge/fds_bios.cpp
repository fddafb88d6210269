// The disk system BIOS check and choice. Nothing is printed here: the result
// carries the message, and the start-up and the launcher word it their way.
#include "cartridge/fds_bios.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cartridge/ines.h"
#include "platform/digest.h"
#include "platform/plat.h"

namespace {

// Reading stops here: a BIOS is 8 KB, and a device or a huge file chosen by
// mistake must not hang the check.
constexpr size_t read_limit = 64u << 20;

// Asks for a prefix of zero bytes, so the file is only probed and its contents are left to the
// check. A null or empty path counts as not openable.
bool can_open(const char *path) {
    std::vector<uint8_t> none;
    bool missing = false;
    char err[128];
    return path && *path && plat_read_file_prefix(path, 0, none, &missing, err, sizeof err);
}

// The ".toml" beside a BIOS: its name with the extension replaced, the
// extension being cut only when the last '.' follows every folder separator.
std::string side_file(const char *path) {
    std::string s(path);
    size_t dot = s.find_last_of('.');
    // Without the separator test, "roms.v2/bios" would be cut inside the folder name; it becomes
    // "roms.v2/bios.toml".
    size_t sep = s.find_last_of("/\\");
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) s.resize(dot);
    return s + ".toml";
}

// "crc32 = 0x..." (the value may stand in double quotes) and "size = ..."
// lines; lines are taken 255 characters at a time.
void read_side_file(const char *bios_path, uint32_t *crc, uint32_t *size) {
    std::string toml = side_file(bios_path);
    std::vector<uint8_t> text;
    bool missing = false;
    char err[128];
    // With no readable side file the caller's defaults stand. The same holds for each value that
    // has no matching line; if a key appears twice, the last one wins.
    if (!plat_read_file_prefix(toml.c_str(), 1 << 20, text, &missing, err, sizeof err)) return;
    size_t pos = 0;
    while (pos < text.size()) {
        char line[256];
        size_t n = 0;
        // Stopping at 255 leaves room for the terminating zero; the rest of a longer line is
        // parsed as a line of its own.
        while (pos < text.size() && n < 255) {
            char c = (char)text[pos++];
            line[n++] = c;
            if (c == '\n') break;
        }
        line[n] = 0;
        unsigned v;
        if (sscanf(line, " crc32 = 0x%x", &v) == 1 || sscanf(line, " crc32 = \"0x%x", &v) == 1) *crc = v;
        if (sscanf(line, " size = %u", &v) == 1) *size = v;
    }
}

void start_check(cyc_fds_bios_check_result *r, const char *path) {
    // Clears the data pointer without freeing it, so a result that still holds data must go
    // through cyc_fds_bios_result_free before it is reused.
    memset(r, 0, sizeof *r);
    snprintf(r->path, sizeof r->path, "%s", path ? path : "");
}

}  // namespace

void cyc_fds_bios_result_free(cyc_fds_bios_check_result *result) {
    free(result->data);
    // Cleared so that a second call does nothing.
    result->data = nullptr;
}

// Returns 0 for a match, 1 for an unreadable file and 2 for a wrong one, and stores the same in
// r->code. A nonzero expected_crc32 is binding; zero means the standard CRC, which the side file
// may replace.
int cyc_fds_bios_check(const char *path, uint32_t expected_crc32, bool keep_data,
                       cyc_fds_bios_check_result *r) {
    start_check(r, path);
    r->expected_size = cyc_fds_bios_size;
    r->expected_crc32 = expected_crc32;
    if (!expected_crc32) {
        r->expected_crc32 = cyc_fds_bios_standard_crc32;
        if (path && *path) read_side_file(path, &r->expected_crc32, &r->expected_size);
    }

    std::vector<uint8_t> bytes;
    bool missing = false;
    char err[128];
    if (!path || !*path || !plat_read_file_prefix(path, read_limit, bytes, &missing, err, sizeof err)) {
        r->code = 1;
        snprintf(r->message, sizeof r->message, "Cannot read %s", path && *path ? path : "(no file)");
        return r->code;
    }
    r->size = bytes.size();
    r->crc32 = crc32_update(0, bytes.data(), bytes.size());
    // The size must equal both the fixed BIOS size and the expected one. A side file can therefore
    // admit another CRC but not another size: "size = 16384" makes even an 8 KB file fail.
    if (r->size == cyc_fds_bios_size && r->size == r->expected_size && r->crc32 == r->expected_crc32) {
        r->code = 0;
        snprintf(r->message, sizeof r->message, "FDS BIOS OK (CRC %08X)", r->crc32);
        if (keep_data) {
            // The result owns this copy. If the allocation fails the code is still 0, so callers
            // have to test data itself.
            r->data = (uint8_t *)malloc(cyc_fds_bios_size);
            if (r->data) memcpy(r->data, bytes.data(), cyc_fds_bios_size);
        }
        return r->code;
    }
    r->code = 2;
    snprintf(r->message, sizeof r->message,
             "Not the FDS BIOS: %zu bytes, CRC %08X (expected %u bytes, CRC %08X)", (size_t)r->size,
             r->crc32, r->expected_size, r->expected_crc32);
    return r->code;
}

// The first candidate that opens decides, even if its check then fails; later ones are tried only
// when earlier ones cannot be opened.
int cyc_fds_bios_choose(const char *fds_bios_path, const char *config_path,
                        const char *game_toml_path, uint32_t expected_crc32, bool keep_data,
                        cyc_fds_bios_check_result *r) {
    struct candidate {
        const char *path, *source;
        bool from_config;
    };
    candidate list[2];
    int count = 0;
    bool given = fds_bios_path && *fds_bios_path;
    // A path from the command line shuts out the configured ones, so a mistyped option is reported
    // rather than silently replaced by another BIOS.
    if (given) {
        list[count++] = {fds_bios_path, "--fds-bios", false};
    } else {
        if (config_path && *config_path) list[count++] = {config_path, "config.ini [FDS] Bios", true};
        if (game_toml_path && *game_toml_path) list[count++] = {game_toml_path, "game.toml [fds] bios", false};
    }

    bool config_gone = false;  // config.ini names a file that is no longer there
    for (int i = 0; i < count; i++) {
        const candidate &c = list[i];
        if (!can_open(c.path)) {
            if (c.from_config) config_gone = true;
            continue;
        }
        int code = cyc_fds_bios_check(c.path, expected_crc32, keep_data, r);
        // Must follow the check, which clears the whole result first.
        r->source = c.source;
        // Only a success from outside config.ini is reworded, to name where the BIOS came from; a
        // failure keeps the check's own message.
        if (code == 0 && !c.from_config)
            snprintf(r->message, sizeof r->message, "%sFDS BIOS OK (CRC %08X), from %s",
                     config_gone ? "The selected file is gone; " : "", r->crc32, c.source);
        return code;
    }

    // Nothing could be opened, so no check has filled the result. It is set up here with code 1,
    // as for an unreadable file, and the expected values without consulting a side file.
    start_check(r, given ? fds_bios_path : "");
    r->code = 1;
    r->expected_size = cyc_fds_bios_size;
    r->expected_crc32 = expected_crc32 ? expected_crc32 : cyc_fds_bios_standard_crc32;
    if (given) {
        r->source = "--fds-bios";
        snprintf(r->message, sizeof r->message, "Cannot read --fds-bios %s", fds_bios_path);
    } else {
        snprintf(r->message, sizeof r->message, "%sNo FDS BIOS selected",
                 config_gone ? "The selected file is gone. " : "");
    }
    return r->code;
}
