// The game window's icon: the program's icon picture (assets/img/icon.png
// beside the program, drawn at build time). Without the file the window
// keeps the system's default icon.
#include <string>
#include <vector>

#include "platform/plat.h"
#include "window/window_internal.h"

#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

bool cyc_window_set_icon(SDL_Window *window) {
    if (!window) return false;
    const std::string path = std::string(plat_exe_dir()) + "/assets/img/icon.png";
    std::vector<uint8_t> file;
    char msg[256];
    // The picture is ours and small; anything far larger is not it.
    if (!plat_read_file_capped(path.c_str(), 1u << 20, file, msg, sizeof msg)) return false;
    int w = 0, h = 0, n = 0;
    uint8_t *pixels = stbi_load_from_memory(file.data(), (int)file.size(), &w, &h, &n, 4);
    if (!pixels) return false;
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    if (s) {
        SDL_SetWindowIcon(window, s);
        SDL_FreeSurface(s);
    }
    stbi_image_free(pixels);
    return s != nullptr;
}
