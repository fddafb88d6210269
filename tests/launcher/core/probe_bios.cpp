// kui_probe bios [--bios FILE] GAME: the BIOS state the launcher works out
// for a game file with this build's disk system BIOS check, and the user's
// pick when given.
#include <cstdio>
#include <cstring>

#include "driver/build_info.h"
#include "kui_probe.h"
#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_preset.h"
#include "program/launcher.h"

namespace {

int run_bios(int argc, char **argv) {
    const char *bios = nullptr;
    if (argc == 3 && strcmp(argv[0], "--bios") == 0) {
        bios = argv[1];
        argv += 2;
        argc -= 2;
    }
    if (argc != 1) {
        fprintf(stderr, "kui_probe bios: expected [--bios FILE] GAME\n");
        return 2;
    }
    static cyc_fds_bios_request request{nullptr, nullptr, nullptr, cyc_build_info.expected_bios_crc32};
    kui_host_desc desc{};
    kui_console_preset("nes", &desc);
    desc.requires_bios = 1;
    desc.no_pointer_files = 1;
    desc.bios_word = "FDS BIOS";
    desc.bios_check_ex = cyc_launcher_check_fds_bios;
    desc.bios_check_user = &request;
    static kui_settings block{};
    if (bios) snprintf(block.bios_path, sizeof block.bios_path, "%s", bios);
    static kui_model model;
    kui_launcher_init(&model, &block, &desc, argv[0]);
    printf("verified = %d\n", model.bios_verified);
    printf("built_in = %d\n", model.bios_built_in);
    printf("system_section = %d\n", kui_system_section_visible(&model) ? 1 : 0);
    printf("message = %s\n", kui_probe_quote(model.bios_message).c_str());
    return 0;
}

}  // namespace

KUI_PROBE_COMMAND("bios", "[--bios FILE] GAME", run_bios);
