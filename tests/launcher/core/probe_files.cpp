// kui_probe identify FILE: the game file's identity as the launcher works it
// out, and whether it is the image this build was made for.
// kui_probe patch SOURCE PATCH OUT: applies a BPS, IPS or IPS32 patch; a
// refusal exits 2 and leaves OUT alone.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/build_info.h"
#include "driver/digest.h"
#include "kui_probe.h"
#include "launcher/core/kui_digest.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_patch.h"
#include "launcher/core/kui_preset.h"
#include "launcher/core/launcher.h"
#include "platform/plat.h"

namespace {

int run_identify(int argc, char **argv) {
    if (argc != 1) {
        fprintf(stderr, "kui_probe identify: expected FILE\n");
        return 2;
    }
    kui_host_desc desc{};
    kui_console_preset("nes", &desc);
    // The build's own image, as the launcher entry hands it over.
    static uint8_t expected[32];
    if (cyc_launcher_parse_sha256(cyc_build_image_sha256, expected)) {
        desc.expected_sha256 = expected;
        desc.expected_sha256_count = 1;
    }
    static kui_model model;
    kui_launcher_init(&model, nullptr, &desc, nullptr);
    kui_select_game_file(&model, argv[0]);
    printf("name = %s\n", kui_probe_quote(model.game_name).c_str());
    printf("size = %s\n", kui_probe_quote(model.game_size_text).c_str());
    if (model.game_message[0]) printf("message = %s\n", kui_probe_quote(model.game_message).c_str());
    std::vector<uint8_t> data;
    if (strcmp(model.game_size_text, "--") != 0 &&
        plat_read_file_max(argv[0], kui_game_file_max, data) == PLAT_READ_OK) {
        size_t offset = image_data_offset(data.data(), data.size());
        const uint8_t *image = data.data() + offset;
        size_t size = data.size() - offset;
        uint8_t sha256[32], sha1[20];
        char hex[65];
        kui_sha256(image, size, sha256);
        kui_sha1(image, size, sha1);
        printf("offset = %zu\n", offset);
        printf("crc32 = %08" PRIx32 "\n", crc32_compute(image, size));
        digest_hex(sha256, 32, hex);
        printf("sha256 = %s\n", hex);
        kui_sha1_hex(sha1, hex);
        printf("sha1 = %s\n", hex);
    }
    printf("%s\n", kui_game_file_verified(&model) ? "verified" : "not verified");
    return 0;
}

int run_patch(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "kui_probe patch: expected SOURCE PATCH OUT\n");
        return 2;
    }
    std::vector<uint8_t> source, patch;
    if (plat_read_file_max(argv[0], kui_patch_max_output, source) != PLAT_READ_OK ||
        plat_read_file_max(argv[1], kui_patch_max_output, patch) != PLAT_READ_OK) {
        fprintf(stderr, "kui_probe patch: cannot read %s or %s\n", argv[0], argv[1]);
        return 2;
    }
    uint8_t *out = nullptr;
    size_t size = 0;
    if (!kui_apply_rom_patch(source.data(), source.size(), patch.data(), patch.size(), &out, &size)) {
        fprintf(stderr, "kui_probe patch: the patch was refused\n");
        return 2;
    }
    char msg[256];
    bool ok = plat_write_file_atomic_unique(argv[2], out, size, msg, sizeof msg);
    free(out);
    if (!ok) {
        fprintf(stderr, "kui_probe patch: %s\n", msg);
        return 2;
    }
    printf("patched = %zu bytes\n", size);
    return 0;
}

}  // namespace

KUI_PROBE_COMMAND("identify", "FILE", run_identify);
KUI_PROBE_COMMAND("patch", "SOURCE PATCH OUT", run_patch);
