// libFuzzer target: the DEFLATE decoder (TOBRIN_FUZZ build). When zlib is
// at hand it serves as a reference: every stream that zlib decodes must
// decode here to the same bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mods/inflate.h"
#include "tests/mods/fuzz_archive.h"

#ifdef TOBRIN_FUZZ_ZLIB
#include <zlib.h>

namespace {

void compare_with_zlib(const uint8_t *in, size_t size) {
    static std::vector<uint8_t> ref(1 << 20);
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, -15) != Z_OK) return;
    zs.next_in = (Bytef *)in;
    zs.avail_in = (uInt)size;
    zs.next_out = ref.data();
    zs.avail_out = (uInt)ref.size();
    int rc = inflate(&zs, Z_FINISH);
    size_t produced = zs.total_out;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) return;
    std::vector<uint8_t> ours;
    if (!inflate_raw(in, size, produced, ours) ||
        (produced && memcmp(ours.data(), ref.data(), produced) != 0)) {
        fprintf(stderr, "zlib decodes %zu bytes that the decoder refuses or decodes otherwise\n",
                produced);
        abort();
    }
}

}  // namespace
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string violation = fuzz_inflate_one(data, size);
    if (!violation.empty()) {
        fprintf(stderr, "%s\n", violation.c_str());
        abort();
    }
#ifdef TOBRIN_FUZZ_ZLIB
    if (size >= 3) compare_with_zlib(data + 3, size - 3);
#endif
    return 0;
}
