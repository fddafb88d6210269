// The disk system BIOS check the launcher calls for this game.
#include <cstdio>
#include <cstring>

#include "cartridge/disk_image.h"
#include "cartridge/fds_bios.h"
#include "launcher/core/kui_host.h"
#include "launcher/core/kui_text.h"
#include "program/launcher.h"

int cyc_launcher_check_fds_bios(void *user, const char *bios_path, const char *game_path, kui_bios_info *out) {
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    const auto *request = static_cast<const cyc_fds_bios_request *>(user);
    if (!request) return 0;
    if (request->expected_crc32 == 0 && !cyc_cart_probe_file(game_path)) {
        out->known = out->built_in = 1;  // a cartridge game needs no BIOS
        return 1;
    }
    bool picked = bios_path && bios_path[0];
    cyc_fds_bios_check_result r{};
    if (request->cli_path && request->cli_path[0]) {
        if (picked && cyc_fds_bios_check(bios_path, request->expected_crc32, false, &r) != 0) {
            kui_copy_text(out->message, r.message);
        } else {
            cyc_fds_bios_result_free(&r);
            int code = cyc_fds_bios_choose(request->cli_path, nullptr, nullptr, request->expected_crc32, false, &r);
            out->known = code == 0;
            kui_format_text(out->message, sizeof out->message, "%s (--fds-bios, this run)", r.message);
        }
    } else {
        // The user's pick takes the place of config.ini's BIOS.
        int code = cyc_fds_bios_choose(nullptr, picked ? bios_path : nullptr, request->game_path,
                                       request->expected_crc32, false, &r);
        out->known = code == 0;
        kui_copy_text(out->message, r.message);
    }
    cyc_fds_bios_result_free(&r);
    return 1;
}
