// tobrin_flag_sheet <flags folder> <out.png>: lays the two-letter country
// flags of a folder of small PNG files ("us.png", "jp.png", ...; Debian's
// famfamfam-flag-png, 16 x 11 each) into one sheet of 26 x 26 cells, row =
// first letter, column = second. A flag of another size is centred in its
// cell (cut when larger); a pair without a file stays transparent, so the
// launcher knows it has no flag for it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

constexpr int cell_w = 16, cell_h = 11, cells = 26;

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: tobrin_flag_sheet <flags folder> <out.png>\n");
        return 2;
    }
    const int w = cell_w * cells, h = cell_h * cells;
    std::vector<unsigned char> sheet((size_t)w * h * 4, 0);
    int placed = 0;
    for (int r = 0; r < cells; r++)
        for (int c = 0; c < cells; c++) {
            const char name[3] = {(char)('a' + r), (char)('a' + c), 0};
            const std::string path = std::string(argv[1]) + "/" + name + ".png";
            int fw = 0, fh = 0, n = 0;
            unsigned char *px = stbi_load(path.c_str(), &fw, &fh, &n, 4);
            if (!px) continue;
            const int ox = (cell_w - fw) / 2, oy = (cell_h - fh) / 2;
            for (int y = 0; y < cell_h; y++)
                for (int x = 0; x < cell_w; x++) {
                    const int sx = x - ox, sy = y - oy;
                    if (sx < 0 || sy < 0 || sx >= fw || sy >= fh) continue;
                    unsigned char *d =
                        &sheet[(((size_t)r * cell_h + y) * w + (size_t)c * cell_w + x) * 4];
                    memcpy(d, px + ((size_t)sy * fw + sx) * 4, 4);
                }
            stbi_image_free(px);
            placed++;
        }
    if (!stbi_write_png(argv[2], w, h, 4, sheet.data(), w * 4)) {
        fprintf(stderr, "tobrin_flag_sheet: cannot write %s\n", argv[2]);
        return 1;
    }
    printf("tobrin_flag_sheet: %d flags in %s (%dx%d)\n", placed, argv[2], w, h);
    return 0;
}
