// tobrin_translate --image <file> --record <out.cpp>
//
// Reads the image a build is made for and writes the build record's source.
// Exit status 0 on success, 1 when the image or the output fails, 2 for usage
// errors.
#include <cstdio>
#include <cstring>

#include "platform/plat.h"
#include "tools/translate/translate.h"

namespace {

int usage(const char *argv0) {
    fprintf(stderr, "usage: %s --image <file> --record <out.cpp>\n", argv0);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    const char *image_path = nullptr, *record_path = nullptr;
    for (int i = 1; i < argc; i++) {
        const char **slot = strcmp(argv[i], "--image") == 0    ? &image_path
                            : strcmp(argv[i], "--record") == 0 ? &record_path
                                                               : nullptr;
        if (!slot || i + 1 >= argc) return usage(argv[0]);
        *slot = argv[++i];
    }
    if (!image_path || !record_path) return usage(argv[0]);

    char msg[1024];
    tr_image image;
    if (!tr_load_image(image_path, &image, msg, sizeof msg)) {
        fprintf(stderr, "tobrin_translate: %s\n", msg);
        return 1;
    }
    std::string source = tr_build_record_source(&image);
    if (!plat_write_file_atomic(record_path, source.data(), source.size(), msg, sizeof msg)) {
        fprintf(stderr, "tobrin_translate: %s\n", msg);
        return 1;
    }
    return 0;
}
