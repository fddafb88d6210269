// The launcher window over SDL2 and OpenGL 3.3 core, its scales, pictures
// as GL textures and the picker self-test.
//
// [window]   opening, fitting, closing
// [metrics]  sizes and scales
// [pictures] decoding, colour key, textures, icon
// [picker]   the self-test of the desktop picker
#include "launcher/core/kui_platform.h"

#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/kui_boot.h"
#include "launcher/core/kui_file_dialog.h"
#include "launcher/core/kui_gl.h"
#include "platform/plat.h"

#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

// Opens the launcher's SDL window with its GL context, keeps window coordinates, drawable pixels
// and logical UI units apart, and turns picture files into textures. Opening sets hints and
// attributes, creates window and context, loads the GL functions, then measures before it fits,
// because fitting multiplies by the measured coord_scale. Textures and colour bands go through the
// loaded kui_gl functions, so they need a successful open first. The flag below is shared: a later
// failed step of the opening and the closing both consult it before they end SDL.
bool owns_sdl = true;

bool env_set(const char *name) { return plat_env(name) != nullptr; }

}  // namespace

void kui_platform_set_owns_sdl(bool owns) { owns_sdl = owns; }
// The inverse of kui_platform_set_owns_sdl on the same flag, so whichever of the two was called
// last decides.
void kui_platform_keep_sdl(bool keep) { owns_sdl = !keep; }
bool kui_platform_owns_sdl() { return owns_sdl; }

// ---- [metrics] ---------------------------------------------------------------

bool kui_parse_bounds(const char *text, int *w, int *h) {
    int a = 0, b = 0;
    // A null text, such as an unset variable, fails here and leaves both outputs untouched. sscanf
    // stops after the second number, so "1280x720 left" still reads as 1280 by 720.
    if (!text || sscanf(text, "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return false;
    *w = a;
    *h = b;
    return true;
}

float kui_forced_scale() {
    const char *v = plat_env("LNG_FORCE_SCALE");
    if (!v || !v[0]) return 0;
    float s = strtof(v, nullptr);
    // Exactly 1 counts as no override, and text that is not a number gives 0 as well. A NaN fails
    // both comparisons and also ends as 0.
    return s > 1.0f && s <= 4.0f ? s : 0;
}

void kui_fit_size_to_bounds(int w, int h, int bw, int bh, int *out_w, int *out_h) {
    *out_w = w;
    *out_h = h;
    // The 64 pixels are the total kept free per axis, not per side. A size that already fits both
    // ways is returned unchanged; nothing is ever enlarged.
    int aw = bw - 64, ah = bh - 64;
    if (w <= 0 || h <= 0 || aw <= 0 || ah <= 0 || (w <= aw && h <= ah)) return;
    double fx = (double)aw / w, fy = (double)ah / h;
    double f = fx < fy ? fx : fy;
    if (!(f > 0 && f < 1)) return;
    int nw = (int)(w * f), nh = (int)(h * f);
    // The floors may break the aspect ratio, and apply only where the room holds them. 1600x1200
    // in bounds of 1088x664 has 1024x600 available, so f is 0.5 and gives 800x600; the width is
    // then raised to 820.
    if (nw < 820 && aw >= 820) nw = 820;
    if (nh < 600 && ah >= 600) nh = 600;
    *out_w = nw < aw ? nw : aw;
    *out_h = nh < ah ? nh : ah;
}

// The scale comes from the drawable's ratio to the window, else from the DPI, and a forced value
// replaces either. The logical size and coord_scale are then derived so that logical width times
// coord_scale gives the window's width again.
kui_metrics kui_compute_metrics(int w, int h, int dw, int dh, float dpi, float forced) {
    float s = w >= 1 && dw >= 1 ? (float)dw / (float)w : 1.0f;
    // Without extra pixels in the drawable, density can still show in the DPI, where 96 stands for
    // scale 1: 144 DPI gives 1.5. A DPI below 96 never shrinks the interface.
    if (s <= 1.001f && dpi > 0) {
        float d = dpi / 96.0f;
        if (d > s) s = d;
    }
    if (s <= 0) s = 1;
    if (forced > 0) s = forced;
    kui_metrics m = {w, h, s, 1.0f};
    // Where window coordinates are pixels, the logical size must shrink: 1920x1080 at scale 1.5
    // becomes 1280x720 with coord_scale 1.5. A 1280 wide window with a 2560 wide drawable has
    // logical coordinates already and keeps 1280 with coord_scale 1, unless a scale is forced.
    if (s > 1 && w >= 1 && (dw == w || forced > 0)) {
        m.width = (int)(dw / s);
        m.height = (int)(dh / s);
    }
    if (m.width >= 1) m.coord_scale = (float)w / (float)m.width;
    return m;
}

void kui_platform_refresh_metrics(kui_platform *p) {
    if (!p || !p->window) return;
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(p->window, &w, &h);
    SDL_GL_GetDrawableSize(p->window, &dw, &dh);
    p->drawable_width = dw;
    p->drawable_height = dh;
    float dpi = 0;
    int display = SDL_GetWindowDisplayIndex(p->window);
    float hdpi = 0;
    // A failed query leaves the DPI at 0, which kui_compute_metrics takes as unknown.
    if (display >= 0 && SDL_GetDisplayDPI(display, nullptr, &hdpi, nullptr) == 0) dpi = hdpi;
    kui_metrics m = kui_compute_metrics(w, h, dw, dh, dpi, kui_forced_scale());
    p->width = m.width;
    p->height = m.height;
    p->scale = m.scale;
    p->coord_scale = m.coord_scale;
}

// ---- [window] ----------------------------------------------------------------

namespace {

void initial_size(int w, int h, int *out_w, int *out_h) {
    *out_w = w;
    *out_h = h;
    int bw = 0, bh = 0;
    // The override replaces the real display, which lets a small screen be imitated. Without it
    // the first display is asked, and if that fails the requested size stands.
    if (!kui_parse_bounds(plat_env("LNG_FORCE_USABLE_BOUNDS"), &bw, &bh)) {
        SDL_Rect r;
        if (SDL_GetDisplayUsableBounds(0, &r) != 0) return;
        bw = r.w;
        bh = r.h;
    }
    kui_fit_size_to_bounds(w, h, bw, bh, out_w, out_h);
}

// The scale a window of this size gets on the first display (where it
// opens, centred), read before the window exists: the display's DPI, or the
// forced scale. A display that doubles the drawable (macOS, Wayland) shows
// only once the window is there.
float expected_scale(int w, int h, float forced) {
    float dpi = 0, hdpi = 0;
    if (SDL_GetDisplayDPI(0, nullptr, &hdpi, nullptr) == 0) dpi = hdpi;
    // The window's size is passed as the drawable too, so their ratio is 1 and just the DPI or the
    // forced scale can raise the result.
    return kui_compute_metrics(w, h, w, h, dpi, forced).scale;
}

// Centres the window together with its frame. Width and height exclude the borders, and SDL
// positions the inner area, so left and top are added back at the end: 720 high with a 30 high
// title bar in 1040 starts its frame at 145 and its content at 175.
void place_window(SDL_Window *window, const SDL_Rect &bounds, int width, int height, int top, int left, int bottom,
                  int right) {
    SDL_SetWindowSize(window, width, height);
    int x = bounds.x + (bounds.w - width - left - right) / 2;
    int y = bounds.y + (bounds.h - height - top - bottom) / 2;
    // A frame larger than the bounds would get a negative offset; pinning it to the top left keeps
    // the title bar within reach.
    if (x < bounds.x) x = bounds.x;
    if (y < bounds.y) y = bounds.y;
    SDL_SetWindowPosition(window, x + left, y + top);
}

}  // namespace

void kui_platform_fit_window(kui_platform *p, int w, int h) {
    if (!p || !p->window || w <= 0 || h <= 0) return;
    // coord_scale is 0 until the metrics have been measured; 1 then stands in, so that the target
    // size does not collapse to nothing.
    float cs = p->coord_scale > 0 ? p->coord_scale : 1.0f;
    int tw = (int)(w * cs), th = (int)(h * cs);
    SDL_Rect bounds = {0, 0, 0, 0};
    int bw = 0, bh = 0;
    bool have = false;
    if (kui_parse_bounds(plat_env("LNG_FORCE_USABLE_BOUNDS"), &bw, &bh)) {
        bounds = {0, 0, bw, bh};
        have = true;
    } else {
        int display = SDL_GetWindowDisplayIndex(p->window);
        have = display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0;
    }
    if (!have) {
        // With unknown bounds and a coordinate scale of 1 the window keeps the size it was created
        // with. Otherwise it was created without regard to the scale and needs resizing, even
        // though nothing can be checked against the display.
        if (cs == 1.0f) return;
        SDL_SetWindowSize(p->window, tw, th);
        SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        kui_platform_refresh_metrics(p);
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
    // The margin is 16 logical units on each side, converted to window coordinates like the target
    // size.
    int m = (int)(cs * 16);
    int aw = bounds.w - 2 * m - left - right, ah = bounds.h - 2 * m - top - bottom;
    if (aw > 0 && ah > 0 && (tw > aw || th > ah)) {
        // The size is cut to the available room before maximising, so that leaving the maximised
        // state returns to a window that fits the display.
        place_window(p->window, bounds, tw < aw ? tw : aw, th < ah ? th : ah, top, left, bottom, right);
        SDL_MaximizeWindow(p->window);
    } else {
        place_window(p->window, bounds, tw, th, top, left, bottom, right);
    }
    // Resizing, moving or maximising changes what the metrics were measured from, so width, height
    // and scales are read again before anyone lays out with them.
    kui_platform_refresh_metrics(p);
}

bool kui_platform_display_room(const kui_platform *p, int *usable_width, int *usable_height, int *frame_width,
                               int *frame_height) {
    *usable_width = *usable_height = *frame_width = *frame_height = 0;
    if (!p || !p->window) return false;
    int bw = 0, bh = 0;
    if (!kui_parse_bounds(plat_env("LNG_FORCE_USABLE_BOUNDS"), &bw, &bh)) {
        SDL_Rect bounds;
        const int display = SDL_GetWindowDisplayIndex(p->window);
        if (display < 0 || SDL_GetDisplayUsableBounds(display, &bounds) != 0) return false;
        bw = bounds.w;
        bh = bounds.h;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    // Unknown borders count as no frame and do not fail the call, since the usable area is still
    // known.
    if (SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    *usable_width = bw;
    *usable_height = bh;
    *frame_width = left + right;
    *frame_height = top + bottom;
    return bw > 0 && bh > 0;
}

bool kui_platform_open(kui_platform *p, const char *title, int width, int height, kui_video_ready_fn ready,
                       void *ready_context) {
    if (!p) return false;
    // Clears the struct without releasing anything, so a platform that is still open has to be
    // closed before it is opened again. It also leaves null pointers behind if SDL_Init fails.
    memset(p, 0, sizeof *p);
    kui_boot_mark("kui:platform_open:begin");
    SDL_SetMainReady();
    // The DPI hints must precede SDL_Init, because Windows fixes the awareness when video starts.
    // Scaling "0" keeps window coordinates equal to pixels there, which is the dw == w case of
    // kui_compute_metrics. At normal priority, environment variables of the same names still win.
    SDL_SetHintWithPriority("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2", SDL_HINT_NORMAL);
    SDL_SetHintWithPriority("SDL_WINDOWS_DPI_SCALING", "0", SDL_HINT_NORMAL);
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1");
    // Reports the face buttons by position instead of by printed label, so the lower button is A
    // on every pad layout.
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    fprintf(stderr, "[launcher] SDL runtime %u.%u.%u (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
    // SDL picks the pixel format while it creates the window, so these attributes have to be set
    // before SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    int w = width, h = height;
    initial_size(width, height, &w, &h);
    float forced = kui_forced_scale();
    // A forced scale starts again from the requested size and drops the fitted one: 1280x720 at
    // 1.5 is created as 1920x1080. The kui_platform_fit_window call at the end still holds it to
    // the display.
    if (forced > 0) {
        w = (int)(width * forced);
        h = (int)(height * forced);
    }
    if (ready) ready(expected_scale(w, h, forced), ready_context);
    // Both variables are needed, so the test switch alone cannot hide the window of a normal
    // start.
    p->hidden = env_set("LNG_SCRIPT") && env_set("LNG_TEST_HIDDEN");
    uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (p->hidden) flags |= SDL_WINDOW_HIDDEN;
    p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                 flags);
    if (!p->window) {
        fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        if (owns_sdl) SDL_Quit();
        return false;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        if (owns_sdl) SDL_Quit();
        return false;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    char gl_missing[160];
    // Function loading needs a current context, so it follows SDL_GL_MakeCurrent. On failure the
    // context goes before its window, and both pointers are cleared so that a later close skips
    // them.
    if (!kui_gl_load(gl_missing, sizeof gl_missing)) {
        fprintf(stderr, "[launcher] %s\n", gl_missing);
        SDL_GL_DeleteContext(p->gl_context);
        p->gl_context = nullptr;
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        if (owns_sdl) SDL_Quit();
        return false;
    }
    SDL_GL_SetSwapInterval(1);
    if (!p->hidden) SDL_RaiseWindow(p->window);
    // The metrics come first because the minimum size and the fit both convert through
    // coord_scale.
    kui_platform_refresh_metrics(p);
    // SDL wants the minimum in window coordinates: at coord_scale 1.5 the 640x480 minimum becomes
    // 960x720.
    SDL_SetWindowMinimumSize(p->window, (int)((float)kui_min_window_width * p->coord_scale + 0.5f),
                             (int)((float)kui_min_window_height * p->coord_scale + 0.5f));
    // Passes the requested logical size and not w and h, since the fit applies coord_scale itself
    // and would otherwise scale twice.
    kui_platform_fit_window(p, width, height);
    kui_boot_mark("kui:platform_open:window+gl_ready");
    return true;
}

void kui_platform_close(kui_platform *p) {
    if (!p) return;
    if (p->gl_context) SDL_GL_DeleteContext(p->gl_context);
    if (p->window) SDL_DestroyWindow(p->window);
    p->gl_context = nullptr;
    p->window = nullptr;
    // If SDL keeps running, the next window would otherwise inherit the 3.3 core profile and the
    // other attributes set at opening.
    SDL_GL_ResetAttributes();
    if (owns_sdl) SDL_Quit();
}

void kui_platform_swap(kui_platform *p) {
    if (p && p->window) SDL_GL_SwapWindow(p->window);
}

// ---- [bands] -----------------------------------------------------------------

namespace {

constexpr int band_limit = 256;
// Draw commands keep a pointer into this table until the renderer runs them, so it is a static
// array that never moves and is reused only from the next frame on.
kui_fill_band bands[band_limit];
int band_count = 0;
// No frame has this number, so the first call starts a fresh table.
int band_frame = -1;

// Runs inside the renderer: the frame buffer's rows from the draw data's
// display rectangle and scale (OpenGL counts rows from the bottom).
void fill_bands(const ImDrawList *, const ImDrawCmd *cmd) {
    const ImDrawData *data = ImGui::GetDrawData();
    if (!data) return;
    auto *first = static_cast<const kui_fill_band *>(cmd->UserCallbackData);
    int n = 0;
    // The command carries no count; its run ends at the first band without height, or at the
    // table's end.
    for (const kui_fill_band *b = first; b < bands + band_limit && b->y1 > b->y0; b++) n++;
    float sy = data->FramebufferScale.y, sx = data->FramebufferScale.x;
    int fb_width = (int)(data->DisplaySize.x * sx), fb_height = (int)(data->DisplaySize.y * sy);
    if (fb_width <= 0 || fb_height <= 0) return;
    // A clear ignores the viewport and obeys only the scissor box, so without this test each band
    // would clear the whole frame. The box and the clear colour stay as the last band left them.
    kui_gl.glEnable(GL_SCISSOR_TEST);
    for (int i = 0; i < n; i++) {
        const kui_fill_band &b = first[i];
        // Both edges round the same way, so touching bands share a pixel row without gap or
        // overlap: at scale 1.5, bands 0 to 3 and 3 to 5 become rows 0 to 5 and 5 to 8.
        int top = (int)((b.y0 - data->DisplayPos.y) * sy + 0.5f);
        int bottom = (int)((b.y1 - data->DisplayPos.y) * sy + 0.5f);
        if (bottom <= top) continue;
        kui_gl.glScissor(0, fb_height - bottom, fb_width, bottom - top);
        kui_gl.glClearColor(b.rgba[0], b.rgba[1], b.rgba[2], b.rgba[3]);
        kui_gl.glClear(GL_COLOR_BUFFER_BIT);
    }
}

}  // namespace

void kui_draw_list_fill_bands(void *draw_list, const kui_fill_band *list, int count) {
    auto *dl = static_cast<ImDrawList *>(draw_list);
    if (!dl || !list || count <= 0) return;
    // A new frame starts a new table.
    int frame = ImGui::GetFrameCount();
    if (frame != band_frame) {
        band_frame = frame;
        band_count = 0;
    }
    // One zero-height band ends each command's run of bands.
    if (band_count + 1 >= band_limit) return;
    kui_fill_band *first = bands + band_count;
    // Empty bands are left out because one would read as the end of the run. The loop keeps a slot
    // for the closing band, so a single call can place at most 255.
    for (int i = 0; i < count && band_count + 1 < band_limit; i++)
        if (list[i].y1 > list[i].y0) bands[band_count++] = list[i];
    bands[band_count++] = {0, 0, {0, 0, 0, 0}};
    dl->AddCallback(fill_bands, first);
}

// ---- [pictures] --------------------------------------------------------------

uint8_t *kui_image_load_rgba(const char *path, int *width, int *height) {
    if (!path || !path[0]) return nullptr;
    int w = 0, h = 0, n = 0;
    // Asking for 4 channels yields RGBA whatever the file holds; a picture without alpha comes out
    // opaque. The decoder is built for PNG and TGA alone, so other formats return null.
    uint8_t *pixels = stbi_load(path, &w, &h, &n, 4);
    if (!pixels) return nullptr;
    if (width) *width = w;
    if (height) *height = h;
    return pixels;
}

void kui_image_free(uint8_t *pixels) { stbi_image_free(pixels); }

void kui_color_key(uint8_t *rgba, int width, int height, int tolerance) {
    if (!rgba || width <= 0 || height <= 0) return;
    if (tolerance < 0) tolerance = 0;
    // The key is copied out before the loop. Colours stay and only alpha is zeroed: with a key of
    // 255,0,255 and tolerance 8, a pixel of 250,6,249 vanishes while 250,9,255 stays.
    int kr = rgba[0], kg = rgba[1], kb = rgba[2];
    size_t count = (size_t)width * (size_t)height;
    for (size_t i = 0; i < count; i++) {
        uint8_t *px = rgba + 4 * i;
        if (abs(px[0] - kr) <= tolerance && abs(px[1] - kg) <= tolerance && abs(px[2] - kb) <= tolerance) px[3] = 0;
    }
}

bool kui_tga_has_alpha(const char *path) {
    if (!path) return false;
    size_t n = strlen(path);
    if (n < 4 || strcasecmp(path + n - 4, ".tga") != 0) return false;
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    uint8_t header[18];
    bool ok = fread(header, 1, sizeof header, f) == sizeof header;
    fclose(f);
    // Byte 16 of the 18-byte TGA header is the pixel depth. A shorter file fails the read and
    // counts as having no alpha.
    return ok && header[16] == 32;
}

namespace {

// An RGBA picture as a new GL texture with the filter and wrap given.
GLuint upload_texture(const uint8_t *rgba, int width, int height, GLint filter, GLint wrap) {
    GLuint id = 0;
    kui_gl.glGenTextures(1, &id);
    kui_gl.glBindTexture(GL_TEXTURE_2D, id);
    kui_gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The default minifying filter expects mipmaps. Only level 0 is uploaded, so without this
    // setting the texture would be incomplete and would not show its picture.
    kui_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    kui_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    kui_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    kui_gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    kui_gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    kui_gl.glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

kui_texture texture_load_ex(const char *path, int tolerance) {
    kui_texture t = {0, 0, 0};
    int w = 0, h = 0;
    uint8_t *pixels = kui_image_load_rgba(path, &w, &h);
    if (!pixels) return t;
    // A negative tolerance means no colour key at all, which is how kui_texture_load shares this
    // path.
    if (tolerance >= 0) kui_color_key(pixels, w, h, tolerance);
    // GL copies the pixels during the upload, so they can be freed right after.
    t = {upload_texture(pixels, w, h, GL_LINEAR, GL_CLAMP_TO_EDGE), w, h};
    kui_image_free(pixels);
    return t;
}

}  // namespace

kui_texture kui_texture_load(const char *path) { return texture_load_ex(path, -1); }

kui_texture kui_texture_pattern(const uint8_t *rgba, int width, int height) {
    kui_texture t = {0, 0, 0};
    if (!rgba || width <= 0 || height <= 0) return t;
    return {upload_texture(rgba, width, height, GL_NEAREST, GL_REPEAT), width, height};
}

kui_texture kui_texture_load_keyed(const char *path, int tolerance) {
    // Raised to 0 because texture_load_ex would take a negative value as a request without a key.
    return texture_load_ex(path, tolerance < 0 ? 0 : tolerance);
}

void kui_texture_free(kui_texture *t) {
    if (!t) return;
    if (t->id) {
        GLuint id = t->id;
        kui_gl.glDeleteTextures(1, &id);
    }
    // With the id cleared, a second free deletes nothing. Width and height keep their old values,
    // so the id is what tells whether a texture is loaded.
    t->id = 0;
}

void kui_platform_set_icon(kui_platform *p, const char *path) {
    if (!p || !p->window || !path || !path[0]) return;
    int w = 0, h = 0;
    uint8_t *pixels = kui_image_load_rgba(path, &w, &h);
    if (!pixels) return;
    // The surface borrows the pixels instead of copying them, so they are freed only after it. The
    // masks match R, G, B, A byte order on a little-endian machine.
    SDL_Surface *s =
        SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, w * 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    if (s) {
        SDL_SetWindowIcon(p->window, s);
        SDL_FreeSurface(s);
    }
    kui_image_free(pixels);
}

// ---- [picker] ----------------------------------------------------------------

bool kui_picker_selftest() {
    const char *v = plat_env("KEST_UI_PICKER_SELFTEST");
    // The comparison is case-sensitive: "false" switches the test off, while "FALSE" runs it.
    if (!v || !v[0] || !strcmp(v, "0") || !strcmp(v, "false")) return false;
    int tool = kui_picker_tool();
    printf("[picker-selftest] native_available=%d\n", tool != KUI_TOOL_NONE ? 1 : 0);
    printf("[picker-selftest] tool=%s\n", kui_picker_tool_name(tool));
    fflush(stdout);  // the dialog may stay open a while
    static char path[4096];
    path[0] = 0;
    // Without a desktop picker the launcher's own browser serves every
    // request: the lines say so rather than claim a dialog that never showed.
    int result = tool != KUI_TOOL_NONE ? kui_pick_open_file("Select game file", nullptr, 0, nullptr, path, (int)sizeof path)
                                       : -1;
    // Only a result of 1 with a path counts as picked. A negative result reports the fallback, and
    // 0 prints neither a pick nor a fallback.
    bool picked = result == 1 && path[0];
    printf("[picker-selftest] result=%d path=[%s]\n", picked ? 1 : 0, picked ? path : "");
    printf("[picker-selftest] builtin_fallback=%s\n", result < 0 ? "yes" : "no");
    fflush(stdout);
    return true;
}
