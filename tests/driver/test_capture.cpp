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
// Each char goes through uint8_t first: where char is signed, a byte of 0x80 or more would
// otherwise spread its sign over the higher bits.
uint32_t le32(const std::string &s, size_t at) {
    return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}

struct png_chunk {
    std::string type;
    std::vector<uint8_t> data;
    bool crc_ok;
};

// Walks the chunks from offset 8, just past the PNG signature. Each takes 12 bytes besides its
// data: length, type and CRC, four bytes each.
std::vector<png_chunk> chunks_of(const std::string &file) {
    std::vector<png_chunk> out;
    const uint8_t *p = (const uint8_t *)file.data();
    for (size_t at = 8; at + 12 <= file.size();) {
        uint32_t len = be32(p + at);
        png_chunk c;
        c.type = file.substr(at + 4, 4);
        c.data.assign(p + at + 8, p + at + 8 + len);
        // The CRC covers the type and the data but not the length field, hence the start at + 4
        // and the size len + 4.
        c.crc_ok = be32(p + at + 8 + len) == crc32_buffer(p + at + 4, len + 4);
        out.push_back(c);
        at += 12 + len;
    }
    return out;
}

// Lengths of the stored deflate blocks inside an IDAT zlib stream.
std::vector<uint32_t> stored_blocks(const std::vector<uint8_t> &z) {
    std::vector<uint32_t> lengths;
    // The two-byte zlib header comes first. Stored blocks end on a byte boundary, so each later
    // block header starts on a whole byte.
    size_t at = 2;
    for (;;) {
        // In a stored block the type bits are zero, so this byte is nonzero only through its
        // final-block bit.
        uint8_t last = z[at];
        uint32_t len = z[at + 1] | z[at + 2] << 8;
        uint32_t nlen = z[at + 3] | z[at + 4] << 8;
        // The format stores the length a second time with all 16 bits inverted.
        EXPECT_EQ(len ^ 0xFFFF, nlen);
        lengths.push_back(len);
        // Five bytes of block header (flag byte, length, inverted length), then the data.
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
    // The 3 asks for RGB output, while n receives the channel count of the file itself. So n == 3
    // below shows that no alpha channel was written.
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
    // One row of one pixel is a filter byte and three colour bytes, four in all.
    EXPECT_EQ(stored_blocks(chunks[1].data), std::vector<uint32_t>{4});
    // Adler-32 of 00 FF 80 00: s1 = 1 + 383 = 384, s2 = 1 + 256 + 384 + 384 = 1025.
    const std::vector<uint8_t> &z = chunks[1].data;
    EXPECT_EQ(be32(z.data() + z.size() - 4), 1025u * 65536 + 384);
}

TEST(CapturePng, console_picture_reads_back_in_three_blocks_and_twice_the_same_bytes) {
    temp_dir dir;
    std::vector<uint32_t> pixels(256 * 240);
    // The multiplier scatters the colours over the picture, so a swapped channel or a shifted row
    // would show. The mask clears the top byte, which the file does not carry.
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (uint32_t)(i * 2654435761u) & 0xFFFFFF;
    std::string a = dir / "a.png", b = dir / "b.png";
    ASSERT_TRUE(cyc_capture_write_png(a.c_str(), pixels.data(), 256, 240));
    ASSERT_TRUE(cyc_capture_write_png(b.c_str(), pixels.data(), 256, 240));
    std::string file = slurp(a);
    EXPECT_EQ(file, slurp(b));

    std::vector<png_chunk> chunks = chunks_of(file);
    ASSERT_EQ(chunks.size(), 3u);
    // 240 rows of 1 + 3 * 256 = 769 bytes make 184560. A stored block holds at most 65535, so two
    // full ones leave 184560 - 131070 = 53490.
    EXPECT_EQ(stored_blocks(chunks[1].data), (std::vector<uint32_t>{65535, 65535, 53490}));

    int w, h, n;
    unsigned char *rgb = stbi_load_from_memory((const stbi_uc *)file.data(), (int)file.size(), &w, &h, &n, 3);
    ASSERT_NE(rgb, nullptr) << stbi_failure_reason();
    ASSERT_EQ(w, 256);
    ASSERT_EQ(h, 240);
    bool same = true;
    // The loop stops at the first wrong pixel and the test reports once, not for each of 61440
    // pixels.
    for (size_t i = 0; i < pixels.size() && same; i++)
        same = rgb[3 * i] == (pixels[i] >> 16 & 0xFF) && rgb[3 * i + 1] == (pixels[i] >> 8 & 0xFF) &&
               rgb[3 * i + 2] == (pixels[i] & 0xFF);
    EXPECT_TRUE(same);
    stbi_image_free(rgb);
}

// The two paths fail at different points: the first cannot be opened, while /dev/full opens and
// then refuses the data, which buffered output may notice only at the flush or close.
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
    // The header is written with a count of zero to hold its place, then written again over itself
    // once the number of samples is known.
    cyc_capture_wav_header(f, 48000, 0);
    std::vector<int16_t> second(48000, 0x1234);
    fwrite(second.data(), 2, second.size(), f);
    cyc_capture_wav_header(f, 48000, 48000);
    fputc('!', f);  // the position went back to the end
    fclose(f);
    std::string wav = slurp(path);
    // 44 bytes of header, 48000 samples of two bytes and the '!'. Had the second header left the
    // position at byte 44, the '!' would have replaced a sample byte and the size would be one
    // less.
    ASSERT_EQ(wav.size(), 44u + 96000 + 1);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own eight bytes of tag and length: 44 - 8 = 36, plus the data.
    EXPECT_EQ(le32(wav, 4), 36u + 96000);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 16), 16u);
    // One 32-bit read covers two 16-bit fields, the first in the low half.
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
    // The number goes before the last extension, padded to five digits but never cut (123456 stays
    // whole). A dot in a folder's name is no extension, whether the separator is / or \.
    for (const row &r : rows) {
        char out[64];
        int n = cyc_capture_numbered_path(out, sizeof out, r.path, r.number);
        EXPECT_STREQ(out, r.expected) << r.path;
        EXPECT_EQ(n, (int)strlen(r.expected));
    }
    char small[8];
    // The result is the full length, 21, although only 8 bytes were offered; a caller can compare
    // it with its buffer size to detect a cut.
    EXPECT_EQ(cyc_capture_numbered_path(small, sizeof small, "shots/frame.png", 12), 21);  // as snprintf
}

// ---- Overlay text and the status box --------------------------------------------

struct picture {
    int w, h;
    // Rows are packed with no padding: pixel (x, y) is at y * w + x. at() does no range check, so
    // callers must stay inside the picture.
    std::vector<uint32_t> px;
    picture(int width, int height, uint32_t fill = 0) : w(width), h(height), px((size_t)width * height, fill) {}
    uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
    // The columns [x0, x1) hold no pixel other than `background`.
    bool blank(int x0, int x1, uint32_t background = 0) const {
        for (int y = 0; y < h; y++)
            for (int x = x0; x < x1; x++)
                if (at(x, y) != background) return false;
        return true;
    }
};

TEST(CaptureText, disk_1a_advances_seven_cells_and_leaves_the_space_blank) {
    for (int scale = 1; scale <= 3; scale++) {
        SCOPED_TRACE(scale);
        picture p(40 * scale, 8 * scale);
        // Each character advances 4 * scale pixels, so seven end at 2 + 28 * scale; at scale 3
        // that is 86.
        int end = cyc_capture_draw_text(p.px.data(), p.w, p.h, 2, 1, scale, 0x00123456, "Disk 1a");
        EXPECT_EQ(end, 2 + 28 * scale);
        // The space is the fifth cell: nothing drawn there.
        EXPECT_TRUE(p.blank(2 + 16 * scale, 2 + 20 * scale));
        EXPECT_FALSE(p.blank(2 + 20 * scale, 2 + 24 * scale));  // "1"
        // "D" is 6 5 5 5 6: its top row fills the left two columns, opaque.
        EXPECT_EQ(p.at(2, 1), 0xFF123456u);
        // 6 is binary 110, so the first row lights columns 0 and 1 and not 2; the second row, 5 or
        // 101, lights column 2. The given colour has a zero top byte and is drawn with 0xFF there.
        EXPECT_EQ(p.at(2 + scale, 1), 0xFF123456u);
        EXPECT_EQ(p.at(2 + 2 * scale, 1), 0u);
        EXPECT_EQ(p.at(2 + 2 * scale, 1 + scale), 0xFF123456u);
    }
    picture lower(40, 8), upper(40, 8);
    cyc_capture_draw_text(lower.px.data(), 40, 8, 0, 0, 1, 0xFFFFFF, "az-?'");
    cyc_capture_draw_text(upper.px.data(), 40, 8, 0, 0, 1, 0xFFFFFF, "AZ-?'");
    EXPECT_EQ(lower.px, upper.px);
    picture none(40, 8);
    // Characters without a glyph draw nothing but still advance, four cells of 8 pixels at scale
    // 2.
    EXPECT_EQ(cyc_capture_draw_text(none.px.data(), 40, 8, 3, 0, 2, 0xFFFFFF, "#~ *"), 3 + 4 * 8);
    EXPECT_TRUE(none.blank(0, 40));
    // Text running off every edge is clipped.
    picture edge(5, 4);
    // The returned end ignores clipping: -2 + 2 * 8 = 14 in a picture 5 wide.
    EXPECT_EQ(cyc_capture_draw_text(edge.px.data(), 5, 4, -2, -3, 2, 0xFFFFFF, "88"), 14);
    EXPECT_EQ(edge.at(0, 1), 0xFFFFFFFFu);  // the first 8's middle column, third row
}

TEST(CaptureBox, a_title_and_three_lines_span_rows_6_to_42) {
    picture p(256, 240, 0xFF808080u);
    cyc_capture_draw_box(p.px.data(), p.w, p.h, "DISK", "A\nBB\nC");
    // Four lines, the longest 4 characters: 23 pixels wide, centred.
    const int left = (256 - 23) / 2, right = left + 23;
    // c is the grey 0x80 behind the box: the fill is a blend that lets a little of the picture
    // through.
    const uint32_t dark = 0xFF000000u | 35u << 16 | 35u << 8 | 42u;  // (27 c + 228 k) / 255
    EXPECT_EQ(p.at(128, 5), 0xFF808080u);
    EXPECT_EQ(p.at(128, 6), 0xFFFFD25Au);
    EXPECT_EQ(p.at(128, 42), 0xFFFFD25Au);
    EXPECT_EQ(p.at(128, 43), 0xFF808080u);
    EXPECT_EQ(p.at(left, 6), 0xFFFFD25Au);
    EXPECT_EQ(p.at(left - 1, 6), 0xFF808080u);
    EXPECT_EQ(p.at(right - 1, 20), dark);
    EXPECT_EQ(p.at(right, 20), 0xFF808080u);
    // The title's "D" in gold at (left + 4, 10); the body's lines below in grey.
    EXPECT_EQ(p.at(left + 4, 10), 0xFFFFD25Au);
    EXPECT_EQ(p.at(left + 4, 18), dark);  // "A" has no top-left pixel
    EXPECT_EQ(p.at(left + 5, 18), 0xFFE6E6E6u);
    EXPECT_EQ(p.at(left + 4, 26), 0xFFE6E6E6u);
    EXPECT_EQ(p.at(left + 5, 34), 0xFFE6E6E6u);

    // No title and no lines: nothing; a body alone is drawn in grey.
    picture empty(64, 64, 0xFF808080u);
    cyc_capture_draw_box(empty.px.data(), 64, 64, "", "");
    cyc_capture_draw_box(empty.px.data(), 64, 64, nullptr, nullptr);
    EXPECT_TRUE(empty.blank(0, 64, 0xFF808080u));
    picture body(64, 64);
    cyc_capture_draw_box(body.px.data(), 64, 64, "", "X");
    EXPECT_EQ(body.at(32, 18), 0xFFFFD25Au);  // one line: rows 6 to 18
    // One character gives a box 3 + 8 = 11 wide. Without a title the body's first line moves up to
    // row 10.
    EXPECT_EQ(body.at((64 - 11) / 2 + 4, 10), 0xFFE6E6E6u);
}

TEST(CaptureBox, narrow_and_short_pictures_keep_the_box_inside) {
    // Every size from 1 × 1 up: the sanitizers catch a pixel outside.
    for (int w = 1; w <= 9; w++) {
        for (int h = 1; h <= 50; h += 7) {
            picture p(w, h, 0xFF808080u);
            cyc_capture_draw_box(p.px.data(), w, h, "DISK 1 SIDE A", "EJECTED\nPRESS AGAIN TO INSERT\n1\n2\n3\n4\n5\n6");
            if (w <= 4) {
                // Widths 1 to 3 must leave the picture untouched; width 4 is accepted with or
                // without a box.
                EXPECT_TRUE(p.blank(0, w, 0xFF808080u) || w == 4) << w << "x" << h;
            }
        }
    }
    // Nine lines in all: only eight are drawn, so the box ends at row 74.
    picture tall(256, 100, 0xFF808080u);
    cyc_capture_draw_box(tall.px.data(), 256, 100, "T", "1\n2\n3\n4\n5\n6\n7\n8");
    EXPECT_EQ(tall.at(128, 74), 0xFFFFD25Au);
    EXPECT_EQ(tall.at(128, 75), 0xFF808080u);
}

TEST(CaptureBox, a_status_box_over_a_gradient_gives_the_committed_picture) {
    picture p(256, 240);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++) p.px[(size_t)y * 256 + x] = 0xFF000000u | (uint32_t)x << 16 | (uint32_t)y << 8 | 0x60;
    cyc_capture_draw_box(p.px.data(), 256, 240, "DISK 1 SIDE B",
                         "EJECTED - PRESS AGAIN\nNEXT: DISK 2 SIDE A (3/4)\nSAVE: OK!");
    temp_dir dir;
    std::string path = dir / "box.png";
    ASSERT_TRUE(cyc_capture_write_png(path.c_str(), p.px.data(), 256, 240));
    std::string file = slurp(path);
    // TOBRIN_KEEP_BOX_PNG names a file to keep the picture in, to look at.
    if (const char *keep = getenv("TOBRIN_KEEP_BOX_PNG")) put_file(keep, file);
    uint32_t crc = crc32_buffer((const uint8_t *)file.data(), file.size());
    // The checksum is of the PNG file, so a change in the encoder's blocks or chunks alters it as
    // surely as a change in the font, layout or blend. The gradient gives each pixel its own
    // background, so a shifted box shows too.
    EXPECT_EQ(crc, 0x953D9B00u) << std::hex << crc;
}

}  // namespace
