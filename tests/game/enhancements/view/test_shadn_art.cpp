// Shadon's character art: the committed images are what the generator makes
// of their source, the loader turns them into the sheet record the renderer
// draws from, and every refusal comes with its message and a zeroed record.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/enhancements/view/vtr_art.h"
#include "platform/digest.h"
#include "tools/art/art_gen.h"

namespace {

// A path that cannot be opened gives an empty vector, not an error, so a missing image shows up as
// a failed comparison in the caller. Binary mode keeps line-ending translation from altering PNG
// bytes.
std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string &path) {
    const std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> embedded_sheet() {
    return std::vector<uint8_t>(vtr_shadn_sheet_png, vtr_shadn_sheet_png + vtr_shadn_sheet_png_size);
}
std::vector<uint8_t> embedded_head() {
    return std::vector<uint8_t>(vtr_shadn_head_png, vtr_shadn_head_png + vtr_shadn_head_png_size);
}

// A PNG as 8-bit RGB, decoded by the test's own copy of the decoder.
std::vector<uint8_t> decode_rgb(const std::vector<uint8_t> &png, int *width, int *height) {
    int n = 0;
    // The last argument asks for three channels whatever the file holds; n receives the file's own
    // channel count and is not used.
    uint8_t *rgb = stbi_load_from_memory(png.data(), int(png.size()), width, height, &n, 3);
    if (!rgb) return {};
    // The pixels are copied out because the decoder's buffer has to go back through
    // stbi_image_free. An image that does not decode has already returned as an empty vector,
    // which callers can test for.
    std::vector<uint8_t> out(rgb, rgb + 3 * size_t(*width) * *height);
    stbi_image_free(rgb);
    return out;
}

// Gives the colour as 0xRRGGBB with a zero top byte, so palette entries must be masked with
// 0xFFFFFF before comparing. Rows are packed without padding: at width 10, pixel (2, 1) starts at
// byte 3 * 12 = 36. The coordinates are not checked.
uint32_t pixel(const std::vector<uint8_t> &rgb, int width, int x, int y) {
    const uint8_t *p = &rgb[3 * (size_t(y) * width + x)];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// The inverse of pixel(): takes 0xRRGGBB and drops whatever stands above bit 23.
void set_pixel(std::vector<uint8_t> &rgb, int width, int x, int y, uint32_t colour) {
    uint8_t *p = &rgb[3 * (size_t(y) * width + x)];
    p[0] = uint8_t(colour >> 16);
    p[1] = uint8_t(colour >> 8);
    p[2] = uint8_t(colour);
}

// A failed write marks the test as failed but still returns what is in png, since EXPECT does not
// leave the function and ASSERT cannot be used in one that returns a value.
std::vector<uint8_t> encode(const std::vector<uint8_t> &rgb, int width, int height, size_t size) {
    std::vector<uint8_t> png;
    EXPECT_TRUE(art_png_write(rgb.data(), width, height, {}, size, png));
    return png;
}

// What one load left behind. zeroed is true only if the whole record was zero bytes afterwards, so
// it is meaningful for refusals and expected to be false after a successful load.
struct load_result {
    bool ok;
    std::string message;
    bool zeroed;
};

// Loads against the sheet's own CRC and size, so that a sheet made by the
// test passes the revision check and reaches the later ones.
load_result load_own(const std::vector<uint8_t> &sheet, const std::vector<uint8_t> &head) {
    // One record serves all calls, so it has to be refilled before each load; otherwise the zeros
    // of an earlier refusal could pass for those of the current one.
    static vtr_shadn_sheet_record record;
    memset(&record, 0xA5, sizeof record);
    // The starting text differs from the empty string, so a test that expects "" after success
    // also proves that the loader wrote the message.
    char message[128] = "unchanged";
    load_result r;
    r.ok = vtr_shadn_load_art_checked(&record, sheet.data(), sheet.size(), head.data(), head.size(), message,
                                      sizeof message, sheet.size(), crc32_buffer(sheet.data(), sheet.size()));
    r.message = message;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&record);
    r.zeroed = true;
    for (size_t i = 0; i < sizeof record; i++) r.zeroed &= bytes[i] == 0;
    return r;
}

}  // namespace

TEST(ShadnArt, generator_makes_the_committed_images_from_their_source) {
    std::vector<uint8_t> sheet, head;
    std::string message;
    ASSERT_TRUE(art_gen_build(read_text(ART_DIR "/shadon.art"), sheet, head, message)) << message;
    // The comparison is byte for byte, not pixel for pixel: a change to the source or to the
    // generator's compression needs the committed PNGs made again.
    EXPECT_EQ(sheet, read_file(ART_DIR "/shadon_sheet.png"));
    EXPECT_EQ(head, read_file(ART_DIR "/shadon_head.png"));
}

TEST(ShadnArt, embedded_images_have_their_sizes_chunks_and_revision) {
    ASSERT_EQ(vtr_shadn_sheet_png_size, 44372u);
    ASSERT_EQ(vtr_shadn_head_png_size, 515u);
    EXPECT_EQ(embedded_sheet(), read_file(ART_DIR "/shadon_sheet.png"));
    EXPECT_EQ(vtr_shadn_sheet_png_crc, crc32_buffer(vtr_shadn_sheet_png, vtr_shadn_sheet_png_size));
    // Chunk order, each chunk's CRC, and nothing after IEND.
    struct {
        std::vector<uint8_t> png;
        std::vector<std::string> chunks;
    } cases[] = {
        {embedded_sheet(), {"IHDR", "tIME", "pHYs", "gAMA", "IDAT", "IEND"}},
        {embedded_head(), {"IHDR", "IDAT", "IEND"}},
    };
    for (auto &c : cases) {
        std::vector<std::string> seen;
        // Chunks start after the 8-byte PNG signature. A chunk takes 12 bytes besides its data:
        // length, type and CRC, four bytes apiece.
        size_t p = 8;
        while (p + 12 <= c.png.size()) {
            const uint8_t *q = &c.png[p];
            const uint32_t length = uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
            // Must come before the CRC is read, as a wrong length would put that read beyond the
            // end of the vector.
            ASSERT_LE(p + 12 + length, c.png.size());
            seen.emplace_back(reinterpret_cast<const char *>(q + 4), 4);
            const uint8_t *crc = q + 8 + length;
            // A PNG chunk's CRC covers the type and the data but not the length field, hence the
            // start at q + 4 and the 4 extra bytes.
            EXPECT_EQ(crc32_buffer(q + 4, length + 4),
                      uint32_t(crc[0]) << 24 | uint32_t(crc[1]) << 16 | uint32_t(crc[2]) << 8 | crc[3]);
            p += 12 + length;
        }
        // Fewer than 12 stray bytes at the end stop the loop early and are caught here; more would
        // be parsed as a further chunk and fail one of the other checks.
        EXPECT_EQ(p, c.png.size());
        EXPECT_EQ(seen, c.chunks);
        // 8-bit RGB, not interlaced.
        EXPECT_EQ(c.png[24], 8);
        // IHDR's data begins at byte 16, after the signature, length and type. Width and height
        // fill bytes 16 to 23, so the bit depth is at 24, the colour type at 25 (2 means RGB) and
        // the interlace method at 28.
        EXPECT_EQ(c.png[25], 2);
        EXPECT_EQ(c.png[28], 0);
    }
}

TEST(ShadnArt, loaded_record_matches_the_sheet_pixel_for_pixel) {
    vtr_shadn_sheet_record record;
    char message[128] = "x";
    ASSERT_TRUE(vtr_shadn_load_art(&record, vtr_shadn_sheet_png, vtr_shadn_sheet_png_size, vtr_shadn_head_png,
                                   vtr_shadn_head_png_size, message, sizeof message))
        << message;
    EXPECT_STREQ(message, "");

    uint8_t digest[32];
    char hex[65];
    // The digest runs over the record's raw memory, so field order, field sizes and any padding
    // count as well as the pixels. Changing the struct changes the expected value even if the art
    // stays the same.
    sha256_digest(reinterpret_cast<const uint8_t *>(&record), sizeof record, digest);
    digest_hex(digest, 32, hex);
    EXPECT_STREQ(hex, "e0c0fdd372835330392bee54ef0c4375261bcce7a72f01baa04c439f6f38743a");

    // The colours the recolouring needs: black, a grey and a red.
    bool black = false, grey = false, red = false;
    for (uint32_t c : record.palette) {
        const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        EXPECT_EQ(c >> 24, 0xFFu);
        black |= r == 0 && g == 0 && b == 0;
        grey |= r == g && g == b && r >= 33 && r <= 239;
        // The sheet's red 0xC63500 is (198, 53, 0): 198 > 64 and 53 + 0 < 198. A grey cannot pass,
        // since its g + b is twice its r.
        red |= r > 64 && g + b < r;
    }
    EXPECT_TRUE(black && grey && red);

    int w = 0, h = 0;
    const std::vector<uint8_t> sheet = decode_rgb(embedded_sheet(), &w, &h);
    ASSERT_EQ(w, VTR_SHADN_SHEET_W);
    // The two background colours are sampled from the sheet itself, so these two positions must
    // stay background if the art is laid out anew.
    const uint32_t key1 = pixel(sheet, w, 465, 269), key2 = pixel(sheet, w, 60, 270);
    for (uint32_t c : record.palette) EXPECT_TRUE((c & 0xFFFFFF) != key1 && (c & 0xFFFFFF) != key2);
    // Gives the value a frame pixel should hold: 0 for either background colour, the palette
    // position plus one for a colour, and -1 for a colour the palette lacks, which then shows up
    // as a mismatch.
    auto index_of = [&](uint32_t rgb) {
        if (rgb == key1 || rgb == key2) return 0;
        for (int i = 0; i < VTR_SHADN_COLOURS; i++)
            if ((record.palette[i] & 0xFFFFFF) == rgb) return i + 1;
        return -1;
    };
    int hw = 0, hh = 0;
    const std::vector<uint8_t> head = decode_rgb(embedded_head(), &hw, &hh);
    ASSERT_EQ(hw, VTR_SHADN_HEAD_W);
    for (int n = 0; n < VTR_SHADN_FRAMES; n++) {
        const vtr_shadn_frame_rect &rect = vtr_shadn_frame_table[n];
        const vtr_shadn_frame &frame = record.frames[n];
        SCOPED_TRACE(n);
        EXPECT_EQ(frame.width, rect.width);
        EXPECT_EQ(frame.height, rect.height);
        // A zero anchor in the table stands for the middle of the frame, rounded down: width 25
        // gives 12.
        EXPECT_EQ(frame.anchor_x, rect.anchor ? rect.anchor : rect.width / 2);
        // The offset can be negative, so it is read back as a signed byte. With v 18 and height 32
        // it is 18 - 32 + 11 = -3, held in a byte as 0xFD.
        EXPECT_EQ(int8_t(frame.offset), rect.v - rect.height + 11);
        for (int row = 0; row < 32; row++)
            for (int col = 0; col < 32; col++) {
                // Cells outside the frame's rectangle stay 0, the background value, so the full 32
                // by 32 grid is checked and leftovers beyond a small frame would be found.
                int want = 0;
                if (row < rect.height && col < rect.width) {
                    if (n == VTR_SHADN_HEAD_FRAME) {
                        // The head is a separate image read from its own corner, not from the
                        // rectangle's x and y. index_of wants exact matches, so the embedded head
                        // must use the palette's very colours although the loader tolerates near
                        // ones.
                        want = index_of(pixel(head, hw, col, row));
                    } else {
                        // The idle frames stand on frame 0's legs.
                        const vtr_shadn_frame_rect &from = n <= 3 && row >= 20 ? vtr_shadn_frame_table[0] : rect;
                        // Only the source position moves to frame 0 for the legs; the width and
                        // height limits remain those of the frame being checked.
                        want = index_of(pixel(sheet, w, from.x + col, from.y + row));
                    }
                }
                ASSERT_EQ(frame.pixels[row][col], want) << "row " << row << " column " << col;
            }
    }
}

TEST(ShadnArt, module_sheet_and_digest) {
    // Holds only if nothing earlier in the process has left a decoded module sheet. The other
    // tests here load into records of their own, so they do not call vtr_shadn_art_decode.
    EXPECT_EQ(vtr_shadn_sheet(), nullptr);
    char message[128] = "x";
    const vtr_shadn_sheet_record *sheet = vtr_shadn_art_decode(message, sizeof message);
    ASSERT_NE(sheet, nullptr) << message;
    EXPECT_EQ(vtr_shadn_sheet(), sheet);
    // A second call gives back the same record, and works without a message buffer.
    EXPECT_EQ(vtr_shadn_art_decode(nullptr, 0), sheet);

    const char text[] =
        "VTR adapter head v1: IDLE0 rows8..19; mask dx[-8,8] dy[-13,-1]; native armor,wings,punches,exhaust";
    uint8_t parts[96], want[32], got[32];
    sha256_digest(vtr_shadn_sheet_png, vtr_shadn_sheet_png_size, parts);
    sha256_digest(vtr_shadn_head_png, vtr_shadn_head_png_size, parts + 32);
    // The text is 98 characters; sizeof would give 99 and take the terminator into the digest.
    sha256_digest(reinterpret_cast<const uint8_t *>(text), 98, parts + 64);
    // The expected value is a digest of three 32-byte digests, in the order sheet, head, text.
    // Another order would give another result.
    sha256_digest(parts, 96, want);
    EXPECT_TRUE(vtr_shadn_art_digest(got));
    EXPECT_EQ(0, memcmp(want, got, 32));
}

TEST(ShadnArt, refusals_give_their_message_and_a_zeroed_record) {
    const std::vector<uint8_t> sheet = embedded_sheet(), head = embedded_head();
    std::vector<uint8_t> flipped = sheet;
    flipped[40000] ^= 0x10;  // inside the image data
    std::vector<uint8_t> longer = sheet;
    // The added byte changes both the size and the CRC, yet the size message is expected, so the
    // size has to be checked before the revision. The flipped bit keeps the size and so reaches
    // the CRC check.
    longer.push_back(0);
    const char *missing = "Missing or unsupported character art";
    struct {
        const char *name;
        const std::vector<uint8_t> *sheet;
        const std::vector<uint8_t> *head;
        const char *message;
    } cases[] = {
        {"no sheet", nullptr, &head, missing},
        {"no head", &sheet, nullptr, missing},
        {"a byte longer", &longer, &head, missing},
        {"one bit flipped", &flipped, &head, "Unsupported character sheet revision"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vtr_shadn_sheet_record record;
        memset(&record, 0xA5, sizeof record);
        char message[128] = "";
        EXPECT_FALSE(vtr_shadn_load_art(&record, c.sheet ? c.sheet->data() : nullptr, c.sheet ? c.sheet->size() : 0,
                                        c.head ? c.head->data() : nullptr, c.head ? c.head->size() : 0, message,
                                        sizeof message));
        EXPECT_STREQ(message, c.message);
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&record);
        for (size_t i = 0; i < sizeof record; i++) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
    char message[128] = "";
    // With no record there is nothing to zero, but the message must still be written.
    EXPECT_FALSE(vtr_shadn_load_art(nullptr, sheet.data(), sheet.size(), head.data(), head.size(), message,
                                    sizeof message));
    EXPECT_STREQ(message, missing);
    // Without a message buffer the refusal is still a refusal.
    vtr_shadn_sheet_record record;
    EXPECT_FALSE(vtr_shadn_load_art(&record, flipped.data(), flipped.size(), head.data(), head.size(), nullptr, 0));
}

TEST(ShadnArt, generated_sheets_reach_the_dimension_and_palette_checks) {
    int w = 0, h = 0, hw = 0, hh = 0;
    const std::vector<uint8_t> sheet_rgb = decode_rgb(embedded_sheet(), &w, &h);
    const std::vector<uint8_t> head_rgb = decode_rgb(embedded_head(), &hw, &hh);
    ASSERT_FALSE(sheet_rgb.empty());
    ASSERT_FALSE(head_rgb.empty());
    const std::vector<uint8_t> sheet = encode(sheet_rgb, w, h, 60000), head = encode(head_rgb, hw, hh, 4096);
    const char *dimensions = "Invalid character art dimensions", *palette = "Unsupported character art palette";

    // Re-encoded, the same pixels load the same.
    {
        const load_result r = load_own(sheet, head);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.message, "");
    }
    // Other dimensions, and bytes that are no PNG at all.
    std::vector<uint8_t> narrow_rgb;
    for (int y = 0; y < h; y++)
        narrow_rgb.insert(narrow_rgb.end(), sheet_rgb.begin() + 3 * size_t(y) * w,
                          sheet_rgb.begin() + 3 * size_t(y) * w + 3 * (w - 1));
    const std::vector<uint8_t> short_sheet(sheet_rgb.begin(), sheet_rgb.begin() + 3 * size_t(w) * (h - 1));
    const std::vector<uint8_t> short_head(head_rgb.begin(), head_rgb.begin() + 3 * size_t(hw) * (hh - 1));
    // load_own passes the garbage's own size and CRC, so it gets as far as decoding. A failed
    // decode is expected to give the same message as wrong dimensions.
    std::vector<uint8_t> garbage(5000, 0x5A);
    struct {
        const char *name;
        std::vector<uint8_t> sheet, head;
    } bad_dimensions[] = {
        {"sheet a column narrower", encode(narrow_rgb, w - 1, h, 60000), head},
        {"sheet a row shorter", encode(short_sheet, w, h - 1, 60000), head},
        {"head a row shorter", sheet, encode(short_head, hw, hh - 1, 4096)},
        {"sheet not a PNG", garbage, head},
        {"head not a PNG", sheet, garbage},
    };
    for (const auto &c : bad_dimensions) {
        SCOPED_TRACE(c.name);
        const load_result r = load_own(c.sheet, c.head);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, dimensions);
        EXPECT_TRUE(r.zeroed);
    }

    // A seventh colour in a frame, in one of the rows the idle frames share
    // and in a row of frame 1 they do not read; a colour gone.
    const vtr_shadn_frame_rect &f0 = vtr_shadn_frame_table[0], &f1 = vtr_shadn_frame_table[1];
    // Searches row by row for the first pixel that differs from the background at (60, 270) and
    // gives its position in the sheet, not in the frame. It returns (-1, -1) if there is none,
    // which the assertions below rule out before set_pixel writes there.
    auto first_opaque = [&](const vtr_shadn_frame_rect &rect, int from_row, int to_row) {
        const uint32_t key = pixel(sheet_rgb, w, 60, 270);
        for (int row = from_row; row < to_row; row++)
            for (int col = 0; col < rect.width; col++)
                if (pixel(sheet_rgb, w, rect.x + col, rect.y + row) != key) return std::make_pair(rect.x + col, rect.y + row);
        return std::make_pair(-1, -1);
    };
    std::vector<uint8_t> seventh = sheet_rgb, unread = sheet_rgb, six_less = sheet_rgb;
    const auto in_legs = first_opaque(f0, 20, 32);
    const auto hidden = first_opaque(f1, 20, 32);
    ASSERT_GE(in_legs.first, 0);
    ASSERT_GE(hidden.first, 0);
    set_pixel(seventh, w, in_legs.first, in_legs.second, 0x123456);
    // The same stray colour in frame 1's rows from 20 on must do no harm, because frames 1 to 3
    // take those rows from frame 0. In frame 0 it is read and makes the palette one colour too
    // large.
    set_pixel(unread, w, hidden.first, hidden.second, 0x123456);
    // Every red pixel of the sheet becomes black: five colours are left.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (pixel(six_less, w, x, y) == 0xC63500) set_pixel(six_less, w, x, y, 0);
    {
        const load_result r = load_own(encode(seventh, w, h, 60000), head);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, palette);
        EXPECT_TRUE(r.zeroed);
    }
    EXPECT_TRUE(load_own(encode(unread, w, h, 60000), head).ok);
    {
        // Too few colours are refused like too many, with the same message.
        const load_result r = load_own(encode(six_less, w, h, 60000), head);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, palette);
    }
}

TEST(ShadnArt, head_pixels_map_to_a_palette_colour_within_distance_13) {
    int w = 0, h = 0, hw = 0, hh = 0;
    const std::vector<uint8_t> sheet_rgb = decode_rgb(embedded_sheet(), &w, &h);
    const std::vector<uint8_t> head_rgb = decode_rgb(embedded_head(), &hw, &hh);
    const std::vector<uint8_t> sheet = encode(sheet_rgb, w, h, 60000);
    // The first grey head pixel, moved off the palette colour.
    int gx = -1, gy = -1;
    // Both loops also test gx, so the search ends at the first match instead of running on to the
    // last.
    for (int y = 0; y < hh && gx < 0; y++)
        for (int x = 0; x < hw && gx < 0; x++)
            if (pixel(head_rgb, hw, x, y) == 0xAEAEAE) gx = x, gy = y;
    ASSERT_GE(gx, 0);
    // Squared distances 12, 12, 17, 9 and 16 from the grey.
    struct {
        // The cases place the limit between 12, which loads, and 16, which does not: (2, 2, 3)
        // gives 4 + 4 + 9 = 17 and is refused. The negative case shows that a darker pixel counts
        // the same as a lighter one.
        int dr, dg, db;
        bool loads;
    } offsets[] = {{2, 2, 2, true}, {-2, -2, -2, true}, {2, 2, 3, false}, {0, 0, 3, true}, {0, 0, 4, false}};
    for (const auto &c : offsets) {
        SCOPED_TRACE(testing::Message() << c.dr << "," << c.dg << "," << c.db);
        std::vector<uint8_t> moved = head_rgb;
        // 0xAE is 174, so the shifted channels stay between 172 and 178 and none spills into its
        // neighbour.
        set_pixel(moved, hw, gx, gy, uint32_t(0xAE + c.dr) << 16 | uint32_t(0xAE + c.dg) << 8 | uint32_t(0xAE + c.db));
        const load_result r = load_own(sheet, encode(moved, hw, hh, 4096));
        EXPECT_EQ(r.ok, c.loads) << r.message;
        EXPECT_EQ(r.message, c.loads ? "" : "Unsupported character art palette");
    }
}
