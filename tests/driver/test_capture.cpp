// Capture formats: PNG read back by stb_image, the stored-block layout, the
// WAV header and numbered names.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/capture.h"
#include "platform/digest.h"
#include "support/scratch.h"

namespace {

uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint32_t le32(const std::string &s, size_t at) {
    return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}

struct png_chunk {
    std::string type;
    std::vector<uint8_t> data;
    bool crc_ok;
};

std::vector<png_chunk> chunks_of(const std::string &file) {
    std::vector<png_chunk> out;
    const uint8_t *p = (const uint8_t *)file.data();
    for (size_t at = 8; at + 12 <= file.size();) {
        uint32_t len = be32(p + at);
        png_chunk c;
        c.type = file.substr(at + 4, 4);
        c.data.assign(p + at + 8, p + at + 8 + len);
        c.crc_ok = be32(p + at + 8 + len) == crc32_buffer(p + at + 4, len + 4);
        out.push_back(c);
        at += 12 + len;
    }
    return out;
}

// Lengths of the stored deflate blocks inside an IDAT zlib stream.
std::vector<uint32_t> stored_blocks(const std::vector<uint8_t> &z) {
    std::vector<uint32_t> lengths;
    size_t at = 2;
    for (;;) {
        uint8_t last = z[at];
        uint32_t len = z[at + 1] | z[at + 2] << 8;
        uint32_t nlen = z[at + 3] | z[at + 4] << 8;
        EXPECT_EQ(len ^ 0xFFFF, nlen);
        lengths.push_back(len);
        at += 5 + len;
        if (last) break;
    }
    EXPECT_EQ(at + 4, z.size());  // the Adler-32 ends the stream
    return lengths;
}

TEST(CapturePng, one_pixel_reads_back_with_one_block_of_four_bytes) {
    temp_dir dir;
    std::string path = dir / "one.png";
    uint32_t pixel = 0xAAFF8000;  // the top byte is ignored
    ASSERT_TRUE(cyc_capture_write_png(path.c_str(), &pixel, 1, 1));
    std::string file = slurp(path);
    int w, h, n;
    unsigned char *rgb = stbi_load_from_memory((const stbi_uc *)file.data(), (int)file.size(), &w, &h, &n, 3);
    ASSERT_NE(rgb, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 128);
    EXPECT_EQ(rgb[2], 0);
    stbi_image_free(rgb);

    std::vector<png_chunk> chunks = chunks_of(file);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[2].type, "IEND");
    for (const png_chunk &c : chunks) EXPECT_TRUE(c.crc_ok) << c.type;
    EXPECT_EQ(stored_blocks(chunks[1].data), std::vector<uint32_t>{4});
    // Adler-32 of 00 FF 80 00: s1 = 1 + 383 = 384, s2 = 1 + 256 + 384 + 384 = 1025.
    const std::vector<uint8_t> &z = chunks[1].data;
    EXPECT_EQ(be32(z.data() + z.size() - 4), 1025u * 65536 + 384);
}

TEST(CapturePng, console_picture_reads_back_in_three_blocks_and_twice_the_same_bytes) {
    temp_dir dir;
    std::vector<uint32_t> pixels(256 * 240);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (uint32_t)(i * 2654435761u) & 0xFFFFFF;
    std::string a = dir / "a.png", b = dir / "b.png";
    ASSERT_TRUE(cyc_capture_write_png(a.c_str(), pixels.data(), 256, 240));
    ASSERT_TRUE(cyc_capture_write_png(b.c_str(), pixels.data(), 256, 240));
    std::string file = slurp(a);
    EXPECT_EQ(file, slurp(b));

    std::vector<png_chunk> chunks = chunks_of(file);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(stored_blocks(chunks[1].data), (std::vector<uint32_t>{65535, 65535, 53490}));

    int w, h, n;
    unsigned char *rgb = stbi_load_from_memory((const stbi_uc *)file.data(), (int)file.size(), &w, &h, &n, 3);
    ASSERT_NE(rgb, nullptr) << stbi_failure_reason();
    ASSERT_EQ(w, 256);
    ASSERT_EQ(h, 240);
    bool same = true;
    for (size_t i = 0; i < pixels.size() && same; i++)
        same = rgb[3 * i] == (pixels[i] >> 16 & 0xFF) && rgb[3 * i + 1] == (pixels[i] >> 8 & 0xFF) &&
               rgb[3 * i + 2] == (pixels[i] & 0xFF);
    EXPECT_TRUE(same);
    stbi_image_free(rgb);
}

TEST(CapturePng, an_unwritable_path_is_reported) {
    uint32_t pixel = 0;
    EXPECT_FALSE(cyc_capture_write_png("/nonexistent-folder/x.png", &pixel, 1, 1));
    EXPECT_FALSE(cyc_capture_write_png("/dev/full", &pixel, 1, 1));
}

TEST(CaptureWav, header_sizes_follow_the_sample_count) {
    temp_dir dir;
    std::string path = dir / "a.wav";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    cyc_capture_wav_header(f, 48000, 0);
    std::vector<int16_t> second(48000, 0x1234);
    fwrite(second.data(), 2, second.size(), f);
    cyc_capture_wav_header(f, 48000, 48000);
    fputc('!', f);  // the position went back to the end
    fclose(f);
    std::string wav = slurp(path);
    ASSERT_EQ(wav.size(), 44u + 96000 + 1);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(wav, 4), 36u + 96000);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(le32(wav, 20), 1u | 1u << 16);  // PCM, mono
    EXPECT_EQ(le32(wav, 24), 48000u);
    EXPECT_EQ(le32(wav, 28), 96000u);
    EXPECT_EQ(le32(wav, 32), 2u | 16u << 16);  // block align, bits
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le32(wav, 40), 96000u);
    EXPECT_EQ(wav.back(), '!');
}

TEST(CaptureNames, numbered_paths_keep_folder_and_extension) {
    struct row {
        const char *path;
        long number;
        const char *expected;
    } rows[] = {
        {"shots/frame.png", 12, "shots/frame_00012.png"},
        {"out", 12, "out_00012.png"},
        {"a.b/c", 12, "a.b/c_00012.png"},
        {"a.b\\c", 7, "a.b\\c_00007.png"},
        {"x.tar.png", 123456, "x.tar_123456.png"},
        {".png", 0, "_00000.png"},
    };
    for (const row &r : rows) {
        char out[64];
        int n = cyc_capture_numbered_path(out, sizeof out, r.path, r.number);
        EXPECT_STREQ(out, r.expected) << r.path;
        EXPECT_EQ(n, (int)strlen(r.expected));
    }
    char small[8];
    EXPECT_EQ(cyc_capture_numbered_path(small, sizeof small, "shots/frame.png", 12), 21);  // as snprintf
}

}  // namespace
