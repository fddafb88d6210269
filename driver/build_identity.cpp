// Whether an image is the one this build was made for, and what a player is
// told when it is not: the program runs that image only, and another image
// needs a build of its own.
#include <cstdio>
#include <vector>

#include "cartridge/identity.h"
#include "cartridge/ines.h"
#include "driver/build_info.h"
#include "platform/plat.h"

int cyc_build_image_verdict(const char *path) {
    if (!path || !*path || cyc_build_info.fds_bios_path) return -1;
    std::vector<uint8_t> bytes;
    char msg[256];
    if (!plat_read_file_capped(path, cyc_cart_image_max, bytes, msg, sizeof msg)) return -1;
    cyc_cart_header h;
    if (!cyc_cart_parse_image(bytes.data(), bytes.size(), &h)) return -1;
    if (h.data_offset + (uint64_t)h.prg_size > bytes.size()) return -1;
    // Either region the header may run in: the start-up asks for the one it
    // runs, and an image accepted in either is not another image.
    if (!cyc_cart_identity_matches(&h, cyc_build_info.expected_metadata_hash, false) &&
        !cyc_cart_identity_matches(&h, cyc_build_info.expected_metadata_hash, true))
        return 0;
    const uint32_t prg = cyc_cart_fnv1a32(cyc_cart_fnv1a32_basis, bytes.data() + h.data_offset, h.prg_size);
    return prg == cyc_build_info.expected_prg_hash ? 1 : 0;
}

void cyc_build_wrong_image_text(const char *reason, char *out, size_t size) {
    if (!size) return;
    snprintf(out, size,
             "This program runs only the image it was built for: %s (PRG hash %08X).%s%s To run another image, "
             "build the program for it: TOBRIN_GAME_ROM=/path/to/image.nes ./run-demo (see the README).",
             cyc_build_title(), cyc_build_info.expected_prg_hash, reason && *reason ? " " : "", reason ? reason : "");
}
