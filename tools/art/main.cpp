// tobrin_art <source> <sheet.png> <head.png>: makes the character sheet and
// head image from their readable source.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/art/art_gen.h"

static bool write_file(const char *path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: tobrin_art <source> <sheet.png> <head.png>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "tobrin_art: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> sheet, head;
    std::string message;
    if (!art_gen_build(text.str(), sheet, head, message)) {
        fprintf(stderr, "tobrin_art: %s: %s\n", argv[1], message.c_str());
        return 1;
    }
    if (!write_file(argv[2], sheet) || !write_file(argv[3], head)) {
        fprintf(stderr, "tobrin_art: cannot write the images\n");
        return 1;
    }
    return 0;
}
