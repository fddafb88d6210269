// kui_probe identify FILE: the game file's identity as the launcher works it
// out, and whether it is the image this build was made for.
// kui_probe patch SOURCE PATCH OUT: applies a BPS, IPS or IPS32 patch; a
// refusal exits 2 and leaves OUT alone.
// kui_probe prepare --cache DIR [--expect-patched SHA1] SOURCE PATCH: PLAY's
// patch step as a host offering patches for this build's image runs it.
// kui_probe msu1 ROM IPS: the MSU-1 offer's write beside ROM (this build's
// image); the writer's own lines go to standard error.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/build_info.h"
#include "platform/digest.h"
#include "kui_probe.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_patch.h"
#include "launcher/core/kui_patched.h"
#include "launcher/core/kui_preset.h"
#include "program/launcher.h"
#include "platform/plat.h"

namespace {

// The NES preset expecting this build's own image, as the launcher entry
// hands it over.
kui_host_desc build_image_desc() {
    kui_host_desc desc{};
    kui_console_preset("nes", &desc);
    desc.no_pointer_files = 1;
    static uint8_t expected[32];
    if (cyc_launcher_parse_sha256(cyc_build_image_sha256, expected)) {
        desc.expected_sha256 = expected;
        desc.expected_sha256_count = 1;
    }
    desc.expected_crc32 = static_cast<uint32_t>(strtoul(cyc_build_image_crc, nullptr, 16));
    desc.expected_crc32_given = 1;
    return desc;
}

kui_model model;

int run_identify(int argc, char **argv) {
    if (argc != 1) {
        fprintf(stderr, "kui_probe identify: expected FILE\n");
        return 2;
    }
    kui_host_desc desc = build_image_desc();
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
        sha256_digest(image, size, sha256);
        sha1_digest(image, size, sha1);
        printf("offset = %zu\n", offset);
        printf("crc32 = %08" PRIx32 "\n", crc32_buffer(image, size));
        digest_hex(sha256, 32, hex);
        printf("sha256 = %s\n", hex);
        digest_hex(sha1, 20, hex);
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
    bool ok = plat_write_file_atomic(argv[2], out, size, msg, sizeof msg);
    free(out);
    if (!ok) {
        fprintf(stderr, "kui_probe patch: %s\n", msg);
        return 2;
    }
    printf("patched = %zu bytes\n", size);
    return 0;
}

int run_prepare(int argc, char **argv) {
    const char *cache = nullptr, *expect = nullptr;
    while (argc > 2 && strncmp(argv[0], "--", 2) == 0) {
        if (strcmp(argv[0], "--cache") == 0)
            cache = argv[1];
        else if (strcmp(argv[0], "--expect-patched") == 0)
            expect = argv[1];
        else
            break;
        argv += 2;
        argc -= 2;
    }
    if (!cache || argc != 2) {
        fprintf(stderr, "kui_probe prepare: expected --cache DIR [--expect-patched SHA1] SOURCE PATCH\n");
        return 2;
    }
    kui_host_desc desc = build_image_desc();
    // A host offering patches names its sources by SHA-1, which the build
    // record does not carry: a file whose data has the build image's SHA-256
    // is that image, and its SHA-1 is then the build image's.
    static char sha1[41];
    static const char *sha1_list[1] = {sha1};
    std::vector<uint8_t> data;
    if (plat_read_file_max(argv[0], kui_game_file_max, data) == PLAT_READ_OK) {
        size_t offset = image_data_offset(data.data(), data.size());
        uint8_t sha256[32], digest[20];
        char hex[65];
        sha256_digest(data.data() + offset, data.size() - offset, sha256);
        digest_hex(sha256, 32, hex);
        if (strcmp(hex, cyc_build_image_sha256) == 0) {
            sha1_digest(data.data() + offset, data.size() - offset, digest);
            digest_hex(digest, 20, sha1);
            desc.expected_sha1 = sha1_list;
            desc.expected_sha1_count = 1;
        }
    }
    desc.offers_rom_patch = 1;
    desc.patch_cache_dir = cache;
    desc.expected_patched_sha1 = expect;
    kui_launcher_init(&model, nullptr, &desc, argv[0]);
    kui_set_rom_patch_path(&model, argv[1]);
    bool ok = kui_prepare_patched_rom(&model);
    printf("patch_status = %s\n", kui_probe_quote(model.patch_status).c_str());
    if (model.settings.patched_crc32[0]) printf("patched_crc32 = %s\n", model.settings.patched_crc32);
    if (ok) {
        printf("cache = %s\n", kui_probe_quote(model.patched_rom_path).c_str());
        printf("patched_sha1 = %s\n", model.patched_sha1);
    }
    return ok ? 0 : 2;
}

int run_msu1(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "kui_probe msu1: expected ROM IPS\n");
        return 2;
    }
    kui_host_desc desc = build_image_desc();
    desc.offers_msu1 = 1;
    desc.msu1_patch_path = argv[1];
    kui_launcher_init(&model, nullptr, &desc, argv[0]);
    if (!model.msu1_offer_open) {
        fprintf(stderr, "kui_probe msu1: no offer for %s\n", argv[0]);
        return 2;
    }
    kui_write_msu1_patched_rom(&model);
    printf("game = %s\n", kui_probe_quote(model.game_path).c_str());
    printf("offer = %s\n", model.msu1_offer_open ? "open" : "closed");
    return model.msu1_offer_open ? 2 : 0;
}

}  // namespace

KUI_PROBE_COMMAND("identify", "FILE", run_identify);
KUI_PROBE_COMMAND("patch", "SOURCE PATCH OUT", run_patch);
KUI_PROBE_COMMAND("prepare", "--cache DIR [--expect-patched SHA1] SOURCE PATCH", run_prepare);
KUI_PROBE_COMMAND("msu1", "ROM IPS", run_msu1);
