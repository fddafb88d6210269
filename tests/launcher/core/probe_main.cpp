// kui_probe's entry: looks the first argument up in the command table.
#include <cstdio>
#include <cstring>
#include <vector>

#include "kui_probe.h"

namespace {

std::vector<kui_probe_command> &commands() {
    static std::vector<kui_probe_command> table;
    return table;
}

int usage() {
    fprintf(stderr, "usage:\n");
    for (const kui_probe_command &c : commands()) fprintf(stderr, "  kui_probe %s %s\n", c.name, c.usage);
    return 2;
}

}  // namespace

bool kui_probe_add(const kui_probe_command &command) {
    commands().push_back(command);
    return true;
}

std::string kui_probe_quote(const char *text) {
    if (!text) return "(null)";
    std::string out = "\"";
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p < 0x20 || *p >= 0x7f) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", *p);
            out += hex;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out + "\"";
}

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    for (const kui_probe_command &c : commands())
        if (strcmp(c.name, argv[1]) == 0) return c.run(argc - 2, argv + 2);
    fprintf(stderr, "kui_probe: unknown command %s\n", argv[1]);
    return usage();
}
