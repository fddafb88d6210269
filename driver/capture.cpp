// Capture file formats that need nothing of the machine: PNG, the WAV header
// and numbered names.
#include "driver/capture.h"

#include "platform/plat.h"

#include <cstdlib>
#include <cstring>

#include "platform/digest.h"

namespace {

// Builds PNG and WAV bytes by hand, with integers laid out big-endian for PNG and little-endian
// for WAV and for the stored block lengths. The PNG writer turns the pixels into RGB rows, wraps
// these in a zlib stream held in memory, and sends it through the chunk writer to an output that
// takes the target's place at the commit. The WAV header instead goes into a file the caller keeps
// open, and the numbered name is text formatting alone.
void put_be32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

void put_le32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

void put_le16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// A stored deflate block gives its length in 16 bits, so this is the most one can carry.
const uint32_t stored_block_max = 65535;

}  // namespace

void cyc_capture_png_chunk(FILE *f, const char type[4], const uint8_t *data, uint32_t length) {
    uint8_t word[4];
    put_be32(word, length);
    fwrite(word, 1, 4, f);
    fwrite(type, 1, 4, f);
    if (length) fwrite(data, 1, length, f);
    uint32_t crc = crc32_update(crc32_update(0, (const uint8_t *)type, 4), data, length);
    put_be32(word, crc);
    fwrite(word, 1, 4, f);
}

bool cyc_capture_write_png(const char *path, const uint32_t *pixels, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    // One filter byte leads each row: at 256 x 240 a row is 769 bytes and the picture 184560,
    // which takes 3 blocks.
    size_t row = (size_t)width * 3 + 1;
    size_t size = (size_t)height * row;
    size_t blocks = (size + stored_block_max - 1) / stored_block_max;
    uint8_t *raw = (uint8_t *)malloc(size);
    // Each block adds 5 bytes, a flag byte and two 16-bit lengths; the other 6 are the zlib header
    // and the Adler-32 sum.
    uint8_t *z = (uint8_t *)malloc(size + 5 * blocks + 6);
    if (!raw || !z) {
        free(raw);
        free(z);
        return false;
    }
    for (int y = 0; y < height; y++) {
        uint8_t *r = raw + (size_t)y * row;
        *r++ = 0;  // filter: none
        for (int x = 0; x < width; x++) {
            uint32_t p = pixels[(size_t)y * width + x];
            *r++ = (uint8_t)(p >> 16);
            *r++ = (uint8_t)(p >> 8);
            *r++ = (uint8_t)p;
        }
    }

    // zlib stream of stored blocks: no compression, so equal pictures give
    // equal bytes whatever library reads them back.
    size_t n = 0;
    // The two header bytes, read as one big-endian number, must divide by 31: 0x7801 is 30721, or
    // 31 times 991.
    z[n++] = 0x78;
    z[n++] = 0x01;
    uint32_t s1 = 1, s2 = 0;
    for (size_t done = 0; done < size;) {
        uint32_t len = (uint32_t)(size - done < stored_block_max ? size - done : stored_block_max);
        z[n++] = done + len == size ? 1 : 0;
        put_le16(z + n, (uint16_t)len);
        put_le16(z + n + 2, (uint16_t)~len);
        n += 4;
        memcpy(z + n, raw + done, len);
        for (uint32_t i = 0; i < len; i++) {
            // Adler-32 runs over the uncompressed bytes, filter bytes included. Reducing at each
            // step keeps both sums below 65521, so they pack into 32 bits.
            s1 = (s1 + raw[done + i]) % 65521;
            s2 = (s2 + s1) % 65521;
        }
        n += len;
        done += len;
    }
    put_be32(z + n, s2 * 65536 + s1);
    n += 4;
    free(raw);

    // Written beside the target and renamed over it: a failed or interrupted
    // write leaves the earlier picture.
    plat_output out;
    if (!plat_output_open(&out, path, nullptr, 0)) {
        free(z);
        return false;
    }
    FILE *f = out.file;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    fwrite(signature, 1, 8, f);
    uint8_t ihdr[13];
    put_be32(ihdr, (uint32_t)width);
    put_be32(ihdr + 4, (uint32_t)height);
    ihdr[8] = 8;   // bits per channel
    ihdr[9] = 2;   // truecolour RGB
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // filter method
    ihdr[12] = 0;  // no interlace
    cyc_capture_png_chunk(f, "IHDR", ihdr, 13);
    cyc_capture_png_chunk(f, "IDAT", z, (uint32_t)n);
    cyc_capture_png_chunk(f, "IEND", nullptr, 0);
    free(z);
    return plat_output_commit(&out, nullptr, 0);
}

void cyc_capture_wav_header(FILE *f, uint32_t rate, uint32_t samples) {
    uint8_t h[44];
    memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 100 samples give 36 + 200 = 236.
    put_le32(h + 4, 36 + 2 * samples);
    memcpy(h + 8, "WAVEfmt ", 8);
    put_le32(h + 16, 16);
    put_le16(h + 20, 1);  // PCM
    put_le16(h + 22, 1);  // mono
    put_le32(h + 24, rate);
    put_le32(h + 28, rate * 2);
    put_le16(h + 32, 2);   // block align
    put_le16(h + 34, 16);  // bits per sample
    memcpy(h + 36, "data", 4);
    put_le32(h + 40, 2 * samples);
    fseek(f, 0, SEEK_SET);
    fwrite(h, 1, sizeof h, f);
    fseek(f, 0, SEEK_END);
}

int cyc_capture_numbered_path(char *out, size_t size, const char *path, long number) {
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    // Searching after the last separator keeps a dot in a directory name out of it: "a.b/pic" with
    // 12 gives "a.b/pic_00012.png".
    const char *dot = strrchr(name, '.');
    int stem = (int)(dot ? dot - path : (long)strlen(path));
    return snprintf(out, size, "%.*s_%05ld%s", stem, path, number, dot ? dot : ".png");
}
