// libFuzzer target: reading and extracting an archive, with containment
// checked after every input (TOBRIN_FUZZ build).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/mods/fuzz_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A fresh scratch folder per input, in memory when /dev/shm exists; the
    // body leaves it empty. (libFuzzer may end the process without running
    // exit handlers, so nothing is kept between inputs.)
    char shm[] = "/dev/shm/tobrin-fuzz-XXXXXX", tmp[] = "/tmp/tobrin-fuzz-XXXXXX";
    const char *scratch = mkdtemp(shm);
    if (!scratch) scratch = mkdtemp(tmp);
    if (!scratch) abort();
    std::string violation = fuzz_extract_one(data, size, scratch);
    rmdir(scratch);
    if (!violation.empty()) {
        fprintf(stderr, "%s\n", violation.c_str());
        abort();
    }
    return 0;
}
