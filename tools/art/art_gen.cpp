// Character art generator: a small text format of colours, ASCII parts and
// frames assembled from them, a fixed-Huffman DEFLATE writer and the PNG
// container around it.
#include "tools/art/art_gen.h"

#include <cstring>
#include <map>
#include <sstream>

#include "game/enhancements/view/vtr_art.h"
#include "platform/digest.h"

namespace {

// ---- Source ------------------------------------------------------------------------------

struct art_part {
    std::vector<std::string> rows;
};

struct art_source {
    uint32_t sheet_key = 0, frame_key = 0;
    bool have_sheet_key = false, have_frame_key = false;
    std::map<char, uint32_t> colours;
    std::map<std::string, art_part> parts;
    struct placement {
        std::string part;
        int dx, dy;
        bool mirror;
    };
    std::map<int, std::vector<placement>> frames;
    int head_scale = 1;
    std::vector<std::string> head_rows;
};

bool parse_rgb(std::istringstream &in, uint32_t &out) {
    int r = -1, g = -1, b = -1;
    in >> r >> g >> b;
    if (!in || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) return false;
    out = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    return true;
}

bool parse_source(const std::string &text, art_source &src, std::string &message) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto error = [&](const std::string &what) {
        message = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    // Reads the rows of a block up to its "end" line.
    auto block = [&](std::vector<std::string> &rows) {
        while (std::getline(lines, line)) {
            number++;
            if (line == "end") return true;
            rows.push_back(line);
        }
        return false;
    };
    while (std::getline(lines, line)) {
        number++;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "sheet-key") {
            if (!parse_rgb(in, src.sheet_key)) return error("bad colour");
            src.have_sheet_key = true;
        } else if (word == "frame-key") {
            if (!parse_rgb(in, src.frame_key)) return error("bad colour");
            src.have_frame_key = true;
        } else if (word == "colour") {
            std::string letter;
            in >> letter;
            uint32_t rgb;
            if (letter.size() != 1 || letter[0] == '.' || !parse_rgb(in, rgb)) return error("bad colour");
            src.colours[letter[0]] = rgb;
        } else if (word == "part") {
            std::string name;
            in >> name;
            if (name.empty() || src.parts.count(name)) return error("part without a new name");
            if (!block(src.parts[name].rows)) return error("part without end");
        } else if (word == "frame") {
            int n = -1;
            in >> n;
            if (!in || n < 0 || n >= VTR_SHADN_FRAMES || n == VTR_SHADN_HEAD_FRAME || src.frames.count(n))
                return error("bad frame number");
            std::vector<std::string> rows;
            if (!block(rows)) return error("frame without end");
            auto &list = src.frames[n];
            for (const std::string &row : rows) {
                std::istringstream p(row);
                art_source::placement place{"", 0, 0, false};
                std::string flag;
                p >> place.part >> place.dx >> place.dy;
                if (!p || !src.parts.count(place.part)) return error("unknown part in frame " + std::to_string(n));
                if (p >> flag) {
                    if (flag != "mirror") return error("unknown flag " + flag);
                    place.mirror = true;
                }
                list.push_back(place);
            }
        } else if (word == "head") {
            in >> src.head_scale;
            if (!in || src.head_scale < 1 || src.head_scale > 4) return error("bad head scale");
            if (!block(src.head_rows)) return error("head without end");
        } else {
            return error("unknown word " + word);
        }
    }
    if (!src.have_sheet_key || !src.have_frame_key) return error("missing key colour");
    return true;
}

void put_rgb(std::vector<uint8_t> &rgb, int width, int x, int y, uint32_t colour) {
    uint8_t *p = &rgb[3 * (size_t(y) * width + x)];
    p[0] = uint8_t(colour >> 16);
    p[1] = uint8_t(colour >> 8);
    p[2] = uint8_t(colour);
}

// ---- DEFLATE -----------------------------------------------------------------------------

struct bit_writer {
    std::vector<uint8_t> bytes;
    uint64_t bits = 0;  // bits written
    void put(uint32_t value, int count) {
        for (int i = 0; i < count; i++, bits++) {
            if ((bits & 7) == 0) bytes.push_back(0);
            if (value >> i & 1) bytes.back() |= uint8_t(1u << (bits & 7));
        }
    }
    // A Huffman code goes out from its first bit.
    void put_code(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; i--) put(code >> i & 1, 1);
    }
    void align() { bits = (bits + 7) & ~uint64_t(7); }
};

const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t distance_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void put_fixed_symbol(bit_writer &w, int symbol) {
    if (symbol < 144)
        w.put_code(0x30 + symbol, 8);
    else if (symbol < 256)
        w.put_code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        w.put_code(symbol - 256, 7);
    else
        w.put_code(0xC0 + symbol - 280, 8);
}

void put_match(bit_writer &w, int length, int distance) {
    int l = 28;
    while (length_base[l] > length) l--;
    put_fixed_symbol(w, 257 + l);
    w.put(length - length_base[l], length_extra[l]);
    int d = 29;
    while (distance_base[d] > distance) d--;
    w.put_code(d, 5);
    w.put(distance - distance_base[d], distance_extra[d]);
}

// One non-final fixed-Huffman block of the whole input: greedy LZ77 over
// hash chains of three-byte prefixes within the 32 KiB window.
void deflate_fixed_block(const std::vector<uint8_t> &in, bit_writer &w) {
    w.put(0, 1);
    w.put(1, 2);
    const size_t n = in.size();
    std::vector<int32_t> head(1 << 15, -1), prev(n, -1);
    auto hash = [&](size_t i) { return (in[i] << 10 ^ in[i + 1] << 5 ^ in[i + 2]) & 0x7FFF; };
    auto insert = [&](size_t i) {
        if (i + 2 >= n) return;
        const int h = hash(i);
        prev[i] = head[h];
        head[h] = int32_t(i);
    };
    size_t i = 0;
    while (i < n) {
        int best_length = 0, best_distance = 0;
        if (i + 2 < n) {
            int chain = 256;
            for (int32_t j = head[hash(i)]; j >= 0 && chain-- > 0 && i - size_t(j) <= 32768; j = prev[j]) {
                int length = 0;
                while (length < 258 && i + length < n && in[j + length] == in[i + length]) length++;
                if (length > best_length) best_length = length, best_distance = int(i - j);
                if (length == 258) break;
            }
        }
        if (best_length >= 3) {
            put_match(w, best_length, best_distance);
            for (int k = 0; k < best_length; k++) insert(i + k);
            i += best_length;
        } else {
            put_fixed_symbol(w, in[i]);
            insert(i);
            i++;
        }
    }
    put_fixed_symbol(w, 256);
}

// Bytes of the stream once padded: `k1` empty fixed blocks, `m` empty stored
// blocks, `k2` empty fixed blocks and the final empty stored block.
uint64_t padded_size(uint64_t bits, int k1, uint64_t m, int k2) {
    bits += 10 * uint64_t(k1);
    for (uint64_t s = 0; s < m; s++) bits = ((bits + 3 + 7) & ~uint64_t(7)) + 32;
    bits += 10 * uint64_t(k2);
    bits = ((bits + 3 + 7) & ~uint64_t(7)) + 32;
    return bits / 8;
}

bool deflate_to_size(const std::vector<uint8_t> &in, size_t size, std::vector<uint8_t> &out) {
    bit_writer w;
    deflate_fixed_block(in, w);
    const uint64_t bits = w.bits;
    for (int k1 = 0; k1 < 8; k1++)
        for (int k2 = 0; k2 < 8; k2++) {
            uint64_t m = 0;
            const uint64_t base = padded_size(bits, k1, 0, k2);
            if (base < size) {
                // Past the first, each stored block adds five bytes.
                const uint64_t one = padded_size(bits, k1, 1, k2);
                if (one > size || (size - one) % 5) continue;
                m = 1 + (size - one) / 5;
            } else if (base > size) {
                continue;
            }
            if (padded_size(bits, k1, m, k2) != size) continue;
            for (int k = 0; k < k1; k++) w.put(0, 1), w.put(1, 2), w.put_code(0, 7);
            for (uint64_t s = 0; s < m; s++) {
                w.put(0, 1), w.put(0, 2), w.align();
                w.put(0, 16), w.put(0xFFFF, 16);
            }
            for (int k = 0; k < k2; k++) w.put(0, 1), w.put(1, 2), w.put_code(0, 7);
            w.put(1, 1), w.put(0, 2), w.align();
            w.put(0, 16), w.put(0xFFFF, 16);
            out = std::move(w.bytes);
            return out.size() == size;
        }
    return false;
}

void put_be32(std::vector<uint8_t> &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

}  // namespace

// ---- PNG ---------------------------------------------------------------------------------

void art_png_chunk(std::vector<uint8_t> &out, const char type[4], const uint8_t *data, size_t length) {
    put_be32(out, uint32_t(length));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (length) out.insert(out.end(), data, data + length);
    put_be32(out, crc32_buffer(&out[start], length + 4));
}

bool art_png_write(const uint8_t *rgb, int width, int height, const std::vector<uint8_t> &extra_chunks,
                   size_t file_size, std::vector<uint8_t> &out) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (3 * size_t(width) + 1));
    for (int y = 0; y < height; y++) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb + 3 * size_t(y) * width, rgb + 3 * size_t(y + 1) * width);
    }
    // Everything but the IDAT's zlib stream: signature, IHDR, the extra
    // chunks, the IDAT's own 12 bytes and IEND.
    const size_t fixed = 8 + 25 + extra_chunks.size() + 12 + 12;
    if (file_size < fixed + 6) return false;
    std::vector<uint8_t> deflated;
    if (!deflate_to_size(raw, file_size - fixed - 6, deflated)) return false;

    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    std::vector<uint8_t> zlib = {0x78, 0x01};
    zlib.insert(zlib.end(), deflated.begin(), deflated.end());
    put_be32(zlib, b << 16 | a);

    out.assign(signature, signature + 8);
    std::vector<uint8_t> ihdr;
    put_be32(ihdr, uint32_t(width));
    put_be32(ihdr, uint32_t(height));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    art_png_chunk(out, "IHDR", ihdr.data(), ihdr.size());
    out.insert(out.end(), extra_chunks.begin(), extra_chunks.end());
    art_png_chunk(out, "IDAT", zlib.data(), zlib.size());
    art_png_chunk(out, "IEND", nullptr, 0);
    return out.size() == file_size;
}

// ---- Drawing -----------------------------------------------------------------------------

bool art_gen_draw(const std::string &text, std::vector<uint8_t> &sheet_rgb, std::vector<uint8_t> &head_rgb,
                  std::string &message) {
    art_source src;
    if (!parse_source(text, src, message)) return false;
    sheet_rgb.assign(3 * size_t(VTR_SHADN_SHEET_W) * VTR_SHADN_SHEET_H, 0);
    for (int y = 0; y < VTR_SHADN_SHEET_H; y++)
        for (int x = 0; x < VTR_SHADN_SHEET_W; x++) put_rgb(sheet_rgb, VTR_SHADN_SHEET_W, x, y, src.sheet_key);

    for (int n = 0; n < VTR_SHADN_FRAMES; n++) {
        if (n == VTR_SHADN_HEAD_FRAME) continue;
        const vtr_shadn_frame_rect &rect = vtr_shadn_frame_table[n];
        bool shared = false;
        for (int k = 0; k < n; k++)
            shared |= k != VTR_SHADN_HEAD_FRAME && vtr_shadn_frame_table[k].x == rect.x &&
                      vtr_shadn_frame_table[k].y == rect.y;
        if (shared) {
            if (src.frames.count(n)) {
                message = "frame " + std::to_string(n) + " shares an earlier frame's rectangle";
                return false;
            }
            continue;
        }
        if (!src.frames.count(n)) {
            message = "frame " + std::to_string(n) + " is missing";
            return false;
        }
        for (int y = 0; y < rect.height; y++)
            for (int x = 0; x < rect.width; x++)
                put_rgb(sheet_rgb, VTR_SHADN_SHEET_W, rect.x + x, rect.y + y, src.frame_key);
        for (const auto &place : src.frames[n]) {
            const art_part &part = src.parts[place.part];
            for (int r = 0; r < int(part.rows.size()); r++) {
                const std::string &row = part.rows[r];
                for (int c = 0; c < int(row.size()); c++) {
                    if (row[c] == '.' || row[c] == ' ') continue;
                    if (!src.colours.count(row[c])) {
                        message = "part " + place.part + ": unknown colour " + row[c];
                        return false;
                    }
                    const int x = place.dx + (place.mirror ? int(row.size()) - 1 - c : c), y = place.dy + r;
                    if (x < 0 || y < 0 || x >= rect.width || y >= rect.height) continue;
                    put_rgb(sheet_rgb, VTR_SHADN_SHEET_W, rect.x + x, rect.y + y, src.colours[row[c]]);
                }
            }
        }
    }
    // Frame 0's first pixel names the frames' key colour.
    const uint8_t *corner = &sheet_rgb[3 * (size_t(VTR_SHADN_KEY2_Y) * VTR_SHADN_SHEET_W + VTR_SHADN_KEY2_X)];
    if ((uint32_t(corner[0]) << 16 | uint32_t(corner[1]) << 8 | corner[2]) != src.frame_key) {
        message = "frame 0's top left pixel must stay transparent";
        return false;
    }

    head_rgb.assign(3 * size_t(VTR_SHADN_HEAD_W) * VTR_SHADN_HEAD_H, 0);
    for (int y = 0; y < VTR_SHADN_HEAD_H; y++)
        for (int x = 0; x < VTR_SHADN_HEAD_W; x++) {
            const int r = y / src.head_scale, c = x / src.head_scale;
            char letter = '.';
            if (r < int(src.head_rows.size()) && c < int(src.head_rows[r].size())) letter = src.head_rows[r][c];
            uint32_t colour = src.sheet_key;
            if (letter != '.' && letter != ' ') {
                if (!src.colours.count(letter)) {
                    message = std::string("head: unknown colour ") + letter;
                    return false;
                }
                colour = src.colours[letter];
            }
            put_rgb(head_rgb, VTR_SHADN_HEAD_W, x, y, colour);
        }
    return true;
}

bool art_gen_build(const std::string &source, std::vector<uint8_t> &sheet_png, std::vector<uint8_t> &head_png,
                   std::string &message) {
    std::vector<uint8_t> sheet_rgb, head_rgb;
    if (!art_gen_draw(source, sheet_rgb, head_rgb, message)) return false;
    // The sheet's ancillary chunks carry fixed values, so that the file
    // depends on the source alone.
    std::vector<uint8_t> extra;
    const uint8_t time[7] = {0x07, 0xEA, 12, 15, 12, 0, 0};
    art_png_chunk(extra, "tIME", time, sizeof time);
    const uint8_t phys[9] = {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1};  // 2835 per metre, 72 dpi
    art_png_chunk(extra, "pHYs", phys, sizeof phys);
    const uint8_t gama[4] = {0, 0, 0xB1, 0x8F};  // 1 / 2.2
    art_png_chunk(extra, "gAMA", gama, sizeof gama);
    if (!art_png_write(sheet_rgb.data(), VTR_SHADN_SHEET_W, VTR_SHADN_SHEET_H, extra, VTR_SHADN_SHEET_BYTES,
                       sheet_png)) {
        message = "the sheet does not compress to its size";
        return false;
    }
    if (!art_png_write(head_rgb.data(), VTR_SHADN_HEAD_W, VTR_SHADN_HEAD_H, {}, VTR_SHADN_HEAD_BYTES, head_png)) {
        message = "the head image does not compress to its size";
        return false;
    }
    return true;
}
