// tobrin_launcher_art <folder>: draws the launcher's pictures into the
// folder as TGA files: the controller pads, the brand marks, the box-art
// placeholder, the verdict icons, the memory card and the Transfer Pak
// cartridges, and the program's icon (icon.png, and with a second argument
// the same at the sizes Windows asks for as an .ico file). Everything is
// drawn from shapes here; nothing is copied from elsewhere. Pads are 24-bit on a magenta key colour (the launcher keys them
// on their top-left pixel); the rest carries alpha.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

struct rgba {
    float r, g, b, a;
};

struct canvas {
    int w, h;
    std::vector<rgba> px;
    canvas(int width, int height, rgba fill) : w(width), h(height), px((size_t)width * height, fill) {}
};

rgba colour_hex(uint32_t v, float a = 1) {
    return {(float)(v >> 16 & 0xFF) / 255, (float)(v >> 8 & 0xFF) / 255, (float)(v & 0xFF) / 255, a};
}

// Paints `c` where the signed distance `d(x, y)` (pixels, negative inside)
// is below zero, with one pixel of anti-aliasing.
template <typename F> void fill(canvas &cv, rgba c, F d) {
    for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < cv.w; x++) {
            float cover = 0.5f - d((float)x + 0.5f, (float)y + 0.5f);
            if (cover <= 0) continue;
            if (cover > 1) cover = 1;
            float a = c.a * cover;
            rgba &p = cv.px[(size_t)y * cv.w + x];
            float out = a + p.a * (1 - a);
            if (out <= 0) continue;
            p.r = (c.r * a + p.r * p.a * (1 - a)) / out;
            p.g = (c.g * a + p.g * p.a * (1 - a)) / out;
            p.b = (c.b * a + p.b * p.a * (1 - a)) / out;
            p.a = out;
        }
}

float round_rect(float x, float y, float x0, float y0, float x1, float y1, float r) {
    float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    float hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
    float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    float ox = std::fmax(qx, 0), oy = std::fmax(qy, 0);
    return std::sqrt(ox * ox + oy * oy) + std::fmin(std::fmax(qx, qy), 0.0f) - r;
}

float circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }

float segment(float x, float y, float ax, float ay, float bx, float by, float half_width) {
    float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    float t = (px * dx + py * dy) / (dx * dx + dy * dy);
    t = std::fmax(0, std::fmin(1, t));
    return std::hypot(px - t * dx, py - t * dy) - half_width;
}

void rect(canvas &cv, rgba c, float x0, float y0, float x1, float y1, float r) {
    fill(cv, c, [&](float x, float y) { return round_rect(x, y, x0, y0, x1, y1, r); });
}
void disc(canvas &cv, rgba c, float cx, float cy, float r) {
    fill(cv, c, [&](float x, float y) { return circle(x, y, cx, cy, r); });
}
void line(canvas &cv, rgba c, float ax, float ay, float bx, float by, float width) {
    fill(cv, c, [&](float x, float y) { return segment(x, y, ax, ay, bx, by, width / 2); });
}
void vgradient(canvas &cv, rgba top, rgba bottom) {
    for (int y = 0; y < cv.h; y++) {
        float t = (float)y / (float)(cv.h - 1);
        rgba c = {top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t, top.b + (bottom.b - top.b) * t,
                  top.a + (bottom.a - top.a) * t};
        for (int x = 0; x < cv.w; x++) cv.px[(size_t)y * cv.w + x] = c;
    }
}

// A D-pad cross centred at (cx, cy) with arms `arm` long and `width` wide.
void dpad(canvas &cv, rgba c, float cx, float cy, float arm, float width) {
    rect(cv, c, cx - width / 2, cy - arm, cx + width / 2, cy + arm, 3);
    rect(cv, c, cx - arm, cy - width / 2, cx + arm, cy + width / 2, 3);
}

uint8_t byte_of(float v) { return (uint8_t)std::lround(std::fmax(0, std::fmin(1, v)) * 255); }

// Uncompressed TGA, bottom-left origin: 32 bits with alpha, or 24 bits with
// everything transparent turned into the key colour.
bool write_tga(const std::string &path, const canvas &cv, bool alpha) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    uint8_t header[18] = {0};
    header[2] = 2;
    header[12] = (uint8_t)cv.w;
    header[13] = (uint8_t)(cv.w >> 8);
    header[14] = (uint8_t)cv.h;
    header[15] = (uint8_t)(cv.h >> 8);
    header[16] = alpha ? 32 : 24;
    header[17] = alpha ? 8 : 0;
    fwrite(header, 1, sizeof header, f);
    for (int y = cv.h - 1; y >= 0; y--)
        for (int x = 0; x < cv.w; x++) {
            rgba p = cv.px[(size_t)y * cv.w + x];
            if (!alpha) {
                // Flatten over the key colour; half-covered edge pixels stay
                // the shape's colour so that the key leaves no fringe.
                rgba key = colour_hex(0xFF00FF);
                if (p.a < 0.5f) p = key;
                p.a = 1;
            }
            uint8_t out[4] = {byte_of(p.b), byte_of(p.g), byte_of(p.r), byte_of(p.a)};
            fwrite(out, 1, alpha ? 4 : 3, f);
        }
    return fclose(f) == 0;
}

// ---- The pictures -----------------------------------------------------------

canvas nes_pad() {
    canvas cv(480, 200, {1, 0, 1, 0});
    rect(cv, colour_hex(0x2A2A2E), 8, 14, 472, 190, 14);         // shadow edge
    rect(cv, colour_hex(0xC9C9CC), 4, 8, 468, 184, 12);          // body
    rect(cv, colour_hex(0x1D1D20), 24, 28, 448, 164, 8);         // face plate
    rect(cv, colour_hex(0xB5B5B8), 176, 40, 300, 70, 4);         // light band
    rect(cv, colour_hex(0xB5B5B8), 176, 80, 300, 96, 4);
    dpad(cv, colour_hex(0x0E0E10), 96, 104, 40, 26);
    disc(cv, colour_hex(0x2A2A2E), 96, 104, 7);
    rect(cv, colour_hex(0x55555A), 186, 118, 226, 132, 7);      // select
    rect(cv, colour_hex(0x55555A), 244, 118, 284, 132, 7);      // start
    disc(cv, colour_hex(0xD7261E), 348, 112, 22);                 // B
    disc(cv, colour_hex(0xD7261E), 408, 112, 22);                 // A
    disc(cv, colour_hex(0xF04A3F, 0.6f), 344, 106, 8);
    disc(cv, colour_hex(0xF04A3F, 0.6f), 404, 106, 8);
    return cv;
}

canvas generic_pad() {
    canvas cv(480, 220, {1, 0, 1, 0});
    rect(cv, colour_hex(0xB9BBC4), 20, 30, 460, 190, 80);
    dpad(cv, colour_hex(0x2B2D33), 120, 110, 38, 24);
    rect(cv, colour_hex(0x5E6068), 200, 120, 236, 132, 6);
    rect(cv, colour_hex(0x5E6068), 246, 120, 282, 132, 6);
    disc(cv, colour_hex(0x6B4FC8), 360, 82, 16);
    disc(cv, colour_hex(0x3F7FD9), 330, 112, 16);
    disc(cv, colour_hex(0xD9473F), 390, 112, 16);
    disc(cv, colour_hex(0x3FAF6A), 360, 142, 16);
    return cv;
}

// The brand mark: a rounded tile holding a small pad, in `accent`.
canvas brand(int w, int h, rgba accent) {
    canvas cv(w, h, {0, 0, 0, 0});
    float s = (float)h;
    rect(cv, accent, 1, 1, (float)w - 1, s - 1, s * 0.22f);
    rgba ink = colour_hex(0xFFFFFF);
    float cx = (float)w / 2, cy = s / 2;
    rect(cv, ink, cx - s * 0.62f, cy - s * 0.24f, cx + s * 0.62f, cy + s * 0.24f, s * 0.08f);
    dpad(cv, accent, cx - s * 0.34f, cy, s * 0.13f, s * 0.08f);
    disc(cv, accent, cx + s * 0.28f, cy + s * 0.03f, s * 0.07f);
    disc(cv, accent, cx + s * 0.46f, cy + s * 0.03f, s * 0.07f);
    return cv;
}

canvas boxart() {
    canvas cv(300, 420, {0, 0, 0, 0});
    vgradient(cv, colour_hex(0x24262B), colour_hex(0x0D0E10));
    rect(cv, colour_hex(0xD7261E), 0, 24, 300, 64, 0);
    rect(cv, colour_hex(0x1D1E22), 28, 96, 272, 364, 10);
    rect(cv, colour_hex(0x3A3C42), 40, 108, 260, 352, 6);
    // A cartridge silhouette on the cover.
    rect(cv, colour_hex(0x8E9096), 92, 150, 208, 300, 8);
    rect(cv, colour_hex(0x6C6E74), 106, 166, 194, 240, 4);
    for (int i = 0; i < 5; i++) rect(cv, colour_hex(0x5A5C62), 104 + 20 * i, 272, 116 + 20 * i, 292, 2);
    rect(cv, colour_hex(0xD7261E), 0, 388, 300, 396, 0);
    return cv;
}

canvas verdict(int kind) {
    canvas cv(64, 64, {0, 0, 0, 0});
    rgba white = colour_hex(0xFFFFFF);
    if (kind == 0) {
        disc(cv, colour_hex(0x46E39B), 32, 32, 30);
        line(cv, white, 17, 33, 27, 44, 7);
        line(cv, white, 27, 44, 47, 22, 7);
    } else if (kind == 1) {
        fill(cv, colour_hex(0xF5B23C), [](float x, float y) {
            // A rounded triangle: the largest of three edge distances.
            float d1 = (y - 58);
            float d2 = ((x - 32) * 0.894f - (y - 6) * 0.447f);
            float d3 = (-(x - 32) * 0.894f - (y - 6) * 0.447f);
            return std::fmax(d1, std::fmax(d2, d3));
        });
        rect(cv, white, 29, 22, 35, 44, 3);
        disc(cv, white, 32, 51, 3.5f);
    } else if (kind == 2) {
        disc(cv, colour_hex(0xE5453A), 32, 32, 30);
        line(cv, white, 20, 20, 44, 44, 7);
        line(cv, white, 44, 20, 20, 44, 7);
    } else {
        disc(cv, colour_hex(0x6C7282), 32, 32, 30);
        disc(cv, white, 32, 32, 6);
    }
    return cv;
}

canvas memcard() {
    canvas cv(96, 120, {0, 0, 0, 0});
    rect(cv, colour_hex(0x8A8E99), 4, 4, 92, 116, 8);
    rect(cv, colour_hex(0x5B5F6A), 14, 14, 82, 60, 4);
    for (int i = 0; i < 6; i++) rect(cv, colour_hex(0xD4B45A), 16 + 11 * i, 96, 24 + 11 * i, 112, 1);
    return cv;
}

canvas cartridge(rgba body) {
    canvas cv(96, 112, {0, 0, 0, 0});
    rect(cv, body, 6, 4, 90, 108, 8);
    rect(cv, colour_hex(0x000000, 0.25f), 18, 16, 78, 64, 4);
    for (int i = 0; i < 6; i++) rect(cv, colour_hex(0x000000, 0.3f), 16 + 11 * i, 90, 23 + 11 * i, 104, 1);
    return cv;
}

canvas tpak() {
    canvas cv(128, 96, {0, 0, 0, 0});
    rect(cv, colour_hex(0x3A3D45), 4, 10, 124, 92, 10);
    rect(cv, colour_hex(0x1F2126), 24, 4, 104, 40, 4);
    return cv;
}

// The program's icon at `size` pixels: a cartridge with a lightning bolt on
// its label, on a violet tile. Drawn on a 256-unit grid scaled to the size,
// so that every size is drawn from the shapes rather than scaled pixels.
canvas icon(int size) {
    canvas cv(size, size, {0, 0, 0, 0});
    const float k = (float)size / 256;
    rgba top = colour_hex(0x5A34C8), bottom = colour_hex(0x1B1240);
    for (int y = 0; y < size; y++) {
        float t = (float)y / (float)(size - 1);
        rgba c = {top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t, top.b + (bottom.b - top.b) * t, 1};
        canvas row(size, 1, {0, 0, 0, 0});
        fill(row, c, [&](float x, float) { return round_rect(x, (float)y + 0.5f, 8 * k, 8 * k, 248 * k, 248 * k, 52 * k); });
        for (int x = 0; x < size; x++) cv.px[(size_t)y * size + x] = row.px[(size_t)x];
    }
    rect(cv, colour_hex(0x000000, 0.35f), 70 * k, 60 * k, 198 * k, 214 * k, 14 * k);  // shadow
    rect(cv, colour_hex(0xD4D6DD), 62 * k, 50 * k, 190 * k, 204 * k, 14 * k);         // body
    rect(cv, colour_hex(0x2B1B5A), 80 * k, 68 * k, 172 * k, 152 * k, 9 * k);          // label
    for (int i = 0; i < 5; i++)                                                            // contacts
        rect(cv, colour_hex(0x8D909A), (84 + 18 * i) * k, 170 * k, (96 + 18 * i) * k, 194 * k, 2 * k);
    rgba bolt = colour_hex(0xFFD23F);
    const float w = std::fmax(13 * k, 1.5f);
    line(cv, bolt, 140 * k, 80 * k, 112 * k, 114 * k, w);
    line(cv, bolt, 112 * k, 114 * k, 140 * k, 108 * k, w);
    line(cv, bolt, 140 * k, 108 * k, 114 * k, 142 * k, w);
    return cv;
}

std::vector<uint8_t> rgba_bytes(const canvas &cv) {
    std::vector<uint8_t> out((size_t)cv.w * cv.h * 4);
    for (size_t i = 0; i < cv.px.size(); i++) {
        const rgba &p = cv.px[i];
        out[4 * i] = byte_of(p.r);
        out[4 * i + 1] = byte_of(p.g);
        out[4 * i + 2] = byte_of(p.b);
        out[4 * i + 3] = byte_of(p.a);
    }
    return out;
}

std::vector<uint8_t> png_bytes(const canvas &cv) {
    std::vector<uint8_t> px = rgba_bytes(cv);
    int len = 0;
    unsigned char *png = stbi_write_png_to_mem(px.data(), cv.w * 4, cv.w, cv.h, 4, &len);
    std::vector<uint8_t> out;
    if (png) out.assign(png, png + len);
    STBIW_FREE(png);
    return out;
}

void put_le16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}
void put_le32(std::vector<uint8_t> &out, uint32_t v) {
    put_le16(out, v & 0xFFFF);
    put_le16(out, v >> 16);
}

// An icon directory entry's image: a 32-bit bitmap (its height doubled for
// the AND mask, which stays clear: the alpha decides) for the small sizes,
// PNG for 256, as Windows reads them.
std::vector<uint8_t> ico_image(const canvas &cv) {
    if (cv.w >= 256) return png_bytes(cv);
    std::vector<uint8_t> out;
    put_le32(out, 40);
    put_le32(out, (uint32_t)cv.w);
    put_le32(out, (uint32_t)cv.h * 2);
    put_le16(out, 1);
    put_le16(out, 32);
    for (int i = 0; i < 6; i++) put_le32(out, 0);
    std::vector<uint8_t> px = rgba_bytes(cv);
    for (int y = cv.h - 1; y >= 0; y--)
        for (int x = 0; x < cv.w; x++) {
            const uint8_t *p = &px[((size_t)y * cv.w + x) * 4];
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    const size_t mask_row = (size_t)((cv.w + 31) / 32) * 4;
    out.insert(out.end(), mask_row * cv.h, 0);
    return out;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

bool write_ico(const std::string &path) {
    const int sizes[] = {16, 24, 32, 48, 64, 256};
    std::vector<std::vector<uint8_t>> images;
    for (int s : sizes) {
        images.push_back(ico_image(icon(s)));
        if (images.back().empty()) return false;
    }
    std::vector<uint8_t> out;
    put_le16(out, 0);
    put_le16(out, 1);
    put_le16(out, (uint32_t)images.size());
    uint32_t offset = 6 + 16 * (uint32_t)images.size();
    for (size_t i = 0; i < images.size(); i++) {
        out.push_back((uint8_t)(sizes[i] >= 256 ? 0 : sizes[i]));
        out.push_back((uint8_t)(sizes[i] >= 256 ? 0 : sizes[i]));
        out.push_back(0);
        out.push_back(0);
        put_le16(out, 1);
        put_le16(out, 32);
        put_le32(out, (uint32_t)images[i].size());
        put_le32(out, offset);
        offset += (uint32_t)images[i].size();
    }
    for (const auto &image : images) out.insert(out.end(), image.begin(), image.end());
    return write_file(path, out);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: %s <folder> [<icon.ico>]\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    struct picture {
        const char *name;
        canvas cv;
        bool alpha;
    } pictures[] = {
        {"pad_nes.tga", nes_pad(), false},
        {"pad.tga", generic_pad(), false},
        {"brand_nes.tga", brand(128, 32, colour_hex(0xE53227)), true},
        {"brand_mark.tga", brand(88, 66, colour_hex(0x9A5CFF)), true},
        {"boxart.tga", boxart(), true},
        {"verdict_ok.tga", verdict(0), true},
        {"verdict_warn.tga", verdict(1), true},
        {"verdict_bad.tga", verdict(2), true},
        {"verdict_none.tga", verdict(3), true},
        {"memcard.tga", memcard(), true},
        {"cart_empty.tga", cartridge(colour_hex(0x4A4D55)), true},
        {"cart_red.tga", cartridge(colour_hex(0xC8352C)), true},
        {"cart_blue.tga", cartridge(colour_hex(0x2F62C8)), true},
        {"cart_yellow.tga", cartridge(colour_hex(0xD9B43A)), true},
        {"cart_green.tga", cartridge(colour_hex(0x3FA45C)), true},
        {"tpak_empty.tga", tpak(), true},
    };
    for (const picture &p : pictures)
        if (!write_tga(dir + "/" + p.name, p.cv, p.alpha)) {
            fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), p.name);
            return 1;
        }
    const std::vector<uint8_t> png = png_bytes(icon(256));
    if (png.empty() || !write_file(dir + "/icon.png", png)) {
        fprintf(stderr, "cannot write %s/icon.png\n", dir.c_str());
        return 1;
    }
    if (argc == 3 && !write_ico(argv[2])) {
        fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
