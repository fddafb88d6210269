// libFuzzer target: reading and extracting an archive, with containment
// checked after every input (TOBRIN_FUZZ build).
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/mods/fuzz_archive.h"

namespace {

// One scratch folder per process, in memory when /dev/shm exists.
const std::string &scratch() {
    static std::string path = [] {
        char shm[] = "/dev/shm/tobrin-fuzz-XXXXXX", tmp[] = "/tmp/tobrin-fuzz-XXXXXX";
        const char *p = mkdtemp(shm);
        if (!p) p = mkdtemp(tmp);
        if (!p) abort();
        // Each input leaves the folder empty; remove it when the run ends.
        atexit([] { rmdir(scratch().c_str()); });
        return std::string(p);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string violation = fuzz_extract_one(data, size, scratch());
    if (!violation.empty()) {
        fprintf(stderr, "%s\n", violation.c_str());
        abort();
    }
    return 0;
}
