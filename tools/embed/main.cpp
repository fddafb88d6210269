// tobrin_embed <out.cpp> (<symbol> <file>)...: writes each file as a constant
// byte array <symbol>[] with <symbol>_size and its CRC-32 as <symbol>_crc.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/digest.h"

int main(int argc, char **argv) {
    if (argc < 4 || argc % 2) {
        fprintf(stderr, "usage: tobrin_embed <out.cpp> (<symbol> <file>)...\n");
        return 2;
    }
    std::string text = "// Made at build time from the files named below.\n#include <cstddef>\n#include <cstdint>\n";
    for (int i = 2; i < argc; i += 2) {
        std::ifstream in(argv[i + 1], std::ios::binary);
        if (!in) {
            fprintf(stderr, "tobrin_embed: cannot read %s\n", argv[i + 1]);
            return 1;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const char *name = argv[i];
        char line[160];
        text += std::string("\n// ") + argv[i + 1] + "\nextern const uint8_t " + name + "[];\nconst uint8_t " + name +
                "[] = {";
        for (size_t k = 0; k < bytes.size(); k++) {
            snprintf(line, sizeof line, "%s%u,", k % 24 ? "" : "\n    ", bytes[k]);
            text += line;
        }
        snprintf(line, sizeof line, "\n};\nextern const size_t %s_size;\nconst size_t %s_size = %zu;\n", name, name,
                 bytes.size());
        text += line;
        snprintf(line, sizeof line, "extern const uint32_t %s_crc;\nconst uint32_t %s_crc = 0x%08Xu;\n", name, name,
                 crc32_buffer(bytes.data(), bytes.size()));
        text += line;
    }
    // Written only when changed, so that an unchanged asset rebuilds nothing.
    std::ifstream old(argv[1], std::ios::binary);
    std::string before((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (before == text) return 0;
    std::ofstream out(argv[1], std::ios::binary);
    out << text;
    return out ? 0 : 1;
}
