// The launcher's colour emoji back end on Windows: DirectWrite lays the
// sequence out in the system's colour emoji font "Segoe UI Emoji" (its own
// ligatures make a ZWJ family, a skin tone or a keycap one glyph), Direct2D
// draws it with colour glyphs into a WIC bitmap (premultiplied BGRA), and
// that becomes straight-alpha RGBA. A system without that font as a colour
// font (an old Windows, Wine) has no back end: the probe answers "none" and
// emoji stay text, as on a Linux machine without Noto Color Emoji.
#include <windows.h>
#include <d2d1.h>
#include <dwrite.h>
#include <dwrite_2.h>
#include <wincodec.h>

#include <cmath>
#include <cstring>

#include "launcher/core/kui_emoji.h"

namespace {

const wchar_t emoji_family[] = L"Segoe UI Emoji";

template <class T> void release_com(T *&p) {
    if (p) p->Release();
    p = nullptr;
}

struct dwrite_state {
    bool tried = false;
    bool ready = false;
    ID2D1Factory *d2d = nullptr;
    IDWriteFactory *dwrite = nullptr;
    IWICImagingFactory *wic = nullptr;
};
dwrite_state dw;

// The family exists among the system's fonts and its regular face carries
// colour glyphs.
bool has_colour_family(IDWriteFactory *factory) {
    IDWriteFontCollection *fonts = nullptr;
    if (FAILED(factory->GetSystemFontCollection(&fonts, FALSE)) || !fonts) return false;
    UINT32 index = 0;
    BOOL exists = FALSE;
    bool colour = false;
    IDWriteFontFamily *family = nullptr;
    IDWriteFont *font = nullptr;
    IDWriteFont2 *font2 = nullptr;
    if (SUCCEEDED(fonts->FindFamilyName(emoji_family, &index, &exists)) && exists &&
        SUCCEEDED(fonts->GetFontFamily(index, &family)) &&
        SUCCEEDED(family->GetFirstMatchingFont(DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                               DWRITE_FONT_STYLE_NORMAL, &font)) &&
        SUCCEEDED(font->QueryInterface(__uuidof(IDWriteFont2), (void **)&font2)))
        colour = font2->IsColorFont() != FALSE;
    release_com(font2);
    release_com(font);
    release_com(family);
    release_com(fonts);
    return colour;
}

// Once per process; any failure leaves the back end off for good.
bool start_factory() {
    if (dw.tried) return dw.ready;
    dw.tried = true;
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) return false;
    if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                                 (void **)&dw.d2d)) ||
        FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), (IUnknown **)&dw.dwrite)) ||
        FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWICImagingFactory),
                                (void **)&dw.wic)) ||
        !has_colour_family(dw.dwrite)) {
        release_com(dw.wic);
        release_com(dw.dwrite);
        release_com(dw.d2d);
        return false;
    }
    dw.ready = true;
    return true;
}

// Premultiplied BGRA rows into the straight RGBA of the bitmap; false when
// nothing was drawn at all.
bool take_pixels(const uint8_t *src, UINT stride, int width, int height, kui_emoji_bitmap *out) {
    if (!kui_emoji_bitmap_alloc(out, width, height)) return false;
    bool any = false;
    for (int y = 0; y < height; y++) {
        const uint8_t *row = src + (size_t)y * stride;
        uint8_t *o = out->pixels + (size_t)y * width * 4;
        for (int x = 0; x < width; x++, row += 4, o += 4) {
            unsigned b = row[0], g = row[1], r = row[2], a = row[3];
            if (a != 0 && a != 255) {
                r = r * 255 / a;
                g = g * 255 / a;
                b = b * 255 / a;
                if (r > 255) r = 255;
                if (g > 255) g = 255;
                if (b > 255) b = 255;
            }
            o[0] = (uint8_t)r;
            o[1] = (uint8_t)g;
            o[2] = (uint8_t)b;
            o[3] = (uint8_t)a;
            any = any || a != 0;
        }
    }
    if (!any) kui_emoji_bitmap_free(out);
    return any;
}

bool dwrite_rasterize(void *, const char *sequence, size_t length, int pixel_size, kui_emoji_bitmap *out) {
    return kui_dwrite_rasterize_emoji(sequence, length, pixel_size, out);
}

const kui_emoji_backend dwrite_backend = {"directwrite", nullptr, dwrite_rasterize};

}  // namespace

bool kui_dwrite_rasterize_emoji(const char *sequence, size_t length, int pixel_size, kui_emoji_bitmap *out) {
    if (!out) return false;
    out->pixels = nullptr;
    out->width = out->height = 0;
    if (!sequence || length == 0 || length > 256 || pixel_size <= 0 || pixel_size > 1024 || !start_factory()) return false;
    wchar_t text[300];
    int n = MultiByteToWideChar(CP_UTF8, 0, sequence, (int)length, text, 299);
    if (n <= 0) return false;

    bool ok = false;
    IDWriteTextFormat *format = nullptr;
    IDWriteTextLayout *layout = nullptr;
    IWICBitmap *bitmap = nullptr;
    ID2D1RenderTarget *target = nullptr;
    ID2D1SolidColorBrush *brush = nullptr;
    IWICBitmapLock *lock = nullptr;
    DWRITE_TEXT_METRICS metrics;
    int width = 0, height = 0;
    if (FAILED(dw.dwrite->CreateTextFormat(emoji_family, nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                           DWRITE_FONT_STRETCH_NORMAL, (FLOAT)pixel_size / 1.33f, L"en-us",
                                           &format)) ||
        FAILED(dw.dwrite->CreateTextLayout(text, (UINT32)n, format, 4096.0f, 4096.0f, &layout)) ||
        FAILED(layout->GetMetrics(&metrics)))
        goto done;
    width = (int)std::ceil(metrics.widthIncludingTrailingWhitespace);
    height = (int)std::ceil(metrics.height);
    if (width < 1 || height < 1 || width > 1024 || height > 1024) goto done;
    {
        D2D1_RENDER_TARGET_PROPERTIES props;
        memset(&props, 0, sizeof props);
        props.type = D2D1_RENDER_TARGET_TYPE_DEFAULT;
        props.pixelFormat.format = DXGI_FORMAT_B8G8R8A8_UNORM;
        props.pixelFormat.alphaMode = D2D1_ALPHA_MODE_PREMULTIPLIED;
        props.dpiX = props.dpiY = 96.0f;
        if (FAILED(dw.wic->CreateBitmap((UINT)width, (UINT)height, GUID_WICPixelFormat32bppPBGRA, WICBitmapCacheOnLoad,
                                        &bitmap)) ||
            FAILED(dw.d2d->CreateWicBitmapRenderTarget(bitmap, &props, &target)))
            goto done;
        D2D1_COLOR_F white = {1.0f, 1.0f, 1.0f, 1.0f};
        D2D1_COLOR_F clear = {0.0f, 0.0f, 0.0f, 0.0f};
        if (FAILED(target->CreateSolidColorBrush(&white, nullptr, &brush))) goto done;
        target->BeginDraw();
        target->Clear(&clear);
        target->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
        target->DrawTextLayout(D2D1::Point2F(0.0f, 0.0f), layout, brush, D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT);
        if (FAILED(target->EndDraw(nullptr, nullptr))) goto done;
        WICRect all = {0, 0, width, height};
        UINT stride = 0, size = 0;
        BYTE *pixels = nullptr;
        if (FAILED(bitmap->Lock(&all, WICBitmapLockRead, &lock)) || FAILED(lock->GetStride(&stride)) ||
            FAILED(lock->GetDataPointer(&size, &pixels)) || !pixels || (size_t)stride * (size_t)height > size)
            goto done;
        ok = take_pixels(pixels, stride, width, height, out);
    }
done:
    release_com(lock);
    release_com(brush);
    release_com(target);
    release_com(bitmap);
    release_com(layout);
    release_com(format);
    return ok;
}

const kui_emoji_backend *kui_emoji_system_backend() { return &dwrite_backend; }
