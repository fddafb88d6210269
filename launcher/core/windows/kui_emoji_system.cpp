// The launcher's colour emoji back end on Windows: DirectWrite lays the
// sequence out in the system's colour emoji font "Segoe UI Emoji" (its own
// ligatures make a ZWJ family, a skin tone or a keycap one glyph), Direct2D
// draws it with colour glyphs into a WIC bitmap (premultiplied BGRA), and
// that becomes straight-alpha RGBA. A system without that font as a colour
// font (an old Windows, Wine) has no back end: the probe answers "none" and
// emoji stay text, as on a Linux machine without Noto Color Emoji.
//
// LNG_COLOR_EMOJI_FONT names a colour bitmap font file (CBDT/CBLC, as Noto
// Color Emoji) to use instead, loaded by its path for this process only:
// DirectWrite shapes the sequence with the font's own substitutions, and a
// sequence that becomes one glyph is drawn from that glyph's PNG picture
// (decoded and scaled by WIC), which this back end reads from the font's
// tables itself, so that it draws where DirectWrite takes only outline
// colour fonts.
#include <windows.h>
#include <d2d1.h>
#include <dwrite.h>
#include <dwrite_2.h>
#include <wincodec.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/kui_emoji.h"
#include "platform/plat.h"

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
    // The font file named by LNG_COLOR_EMOJI_FONT, with its bitmap tables.
    IDWriteFontFace *face = nullptr;
    IDWriteTextAnalyzer *analyzer = nullptr;
    std::vector<uint8_t> cblc, cbdt;
};
dwrite_state dw;

bool copy_table(IDWriteFontFace *face, const char tag[4], std::vector<uint8_t> *out) {
    const void *data = nullptr;
    UINT32 size = 0;
    void *context = nullptr;
    BOOL exists = FALSE;
    if (FAILED(face->TryGetFontTable(DWRITE_MAKE_OPENTYPE_TAG(tag[0], tag[1], tag[2], tag[3]), &data, &size, &context,
                                     &exists)) ||
        !exists || !data || size == 0) {
        if (context) face->ReleaseFontTable(context);
        return false;
    }
    out->assign((const uint8_t *)data, (const uint8_t *)data + size);
    face->ReleaseFontTable(context);
    return true;
}

// The font file of `path` (UTF-8) as a face of this process alone, when it
// carries colour bitmaps.
bool open_font_file(const char *path) {
    int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    if (n <= 1) return false;
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), n);
    IDWriteFontFile *file = nullptr;
    BOOL supported = FALSE;
    DWRITE_FONT_FILE_TYPE file_type;
    DWRITE_FONT_FACE_TYPE face_type;
    UINT32 faces = 0;
    bool ok = SUCCEEDED(dw.dwrite->CreateFontFileReference(wide.c_str(), nullptr, &file)) &&
              SUCCEEDED(file->Analyze(&supported, &file_type, &face_type, &faces)) && supported && faces > 0 &&
              SUCCEEDED(dw.dwrite->CreateFontFace(face_type, 1, &file, 0, DWRITE_FONT_SIMULATIONS_NONE, &dw.face)) &&
              SUCCEEDED(dw.dwrite->CreateTextAnalyzer(&dw.analyzer)) && copy_table(dw.face, "CBLC", &dw.cblc) &&
              copy_table(dw.face, "CBDT", &dw.cbdt);
    release_com(file);
    if (!ok) {
        release_com(dw.analyzer);
        release_com(dw.face);
        dw.cblc.clear();
        dw.cbdt.clear();
    }
    return ok;
}

uint32_t be16(const std::vector<uint8_t> &t, size_t at) { return at + 2 <= t.size() ? (uint32_t)t[at] << 8 | t[at + 1] : 0; }
uint32_t be32(const std::vector<uint8_t> &t, size_t at) {
    return at + 4 <= t.size() ? be16(t, at) << 16 | be16(t, at + 2) : 0;
}

// The PNG picture of `glyph` in the bitmap strike nearest above `pixels`
// (else the largest): its bytes within the CBDT table. Every offset is
// checked against the tables' sizes; index formats 1 and 3, image formats 17
// (small metrics), 18 (big metrics) and 19 (no metrics).
bool glyph_png(uint16_t glyph, int pixels, size_t *at, size_t *size) {
    const std::vector<uint8_t> &l = dw.cblc, &d = dw.cbdt;
    const uint32_t sizes = be32(l, 4);
    long best = -1;
    int best_ppem = 0;
    for (uint32_t i = 0; i < sizes && i < 64; i++) {
        const size_t rec = 8 + (size_t)i * 48;
        if (rec + 48 > l.size()) break;
        const uint32_t first = be16(l, rec + 40), last = be16(l, rec + 42);
        const int ppem = l[rec + 45];
        if (glyph < first || glyph > last || l[rec + 46] != 32) continue;
        const bool better = best < 0 || (best_ppem < pixels ? ppem > best_ppem : ppem >= pixels && ppem < best_ppem);
        if (better) best = (long)rec, best_ppem = ppem;
    }
    if (best < 0) return false;
    const size_t array = be32(l, (size_t)best), count = be32(l, (size_t)best + 8);
    for (size_t k = 0; k < count && k < 4096; k++) {
        const size_t entry = array + k * 8;
        if (entry + 8 > l.size()) return false;
        const uint32_t first = be16(l, entry), last = be16(l, entry + 2);
        if (glyph < first || glyph > last) continue;
        const size_t sub = array + be32(l, entry + 4);
        const uint32_t index_format = be16(l, sub), image_format = be16(l, sub + 2), base = be32(l, sub + 4);
        size_t start, end;
        const size_t i = glyph - first;
        if (index_format == 1) {
            start = be32(l, sub + 8 + i * 4);
            end = be32(l, sub + 8 + (i + 1) * 4);
            if (sub + 8 + (i + 2) * 4 > l.size()) return false;
        } else if (index_format == 3) {
            start = be16(l, sub + 8 + i * 2);
            end = be16(l, sub + 8 + (i + 1) * 2);
            if (sub + 8 + (i + 2) * 2 > l.size()) return false;
        } else {
            return false;
        }
        const size_t header = image_format == 17 ? 5 : image_format == 18 ? 8 : image_format == 19 ? 0 : SIZE_MAX;
        if (header == SIZE_MAX || end <= start) return false;
        const size_t data = (size_t)base + start + header;
        if (data + 4 > d.size() || (size_t)base + end > d.size()) return false;
        const size_t length = be32(d, data);
        if (length == 0 || data + 4 + length > (size_t)base + end) return false;
        *at = data + 4;
        *size = length;
        return true;
    }
    return false;
}

bool take_pixels(const uint8_t *src, UINT stride, int width, int height, kui_emoji_bitmap *out);

// One glyph's picture from the font file, scaled to `pixels` high.
bool draw_bitmap_glyph(uint16_t glyph, int pixels, kui_emoji_bitmap *out) {
    size_t at = 0, size = 0;
    if (!glyph_png(glyph, pixels, &at, &size)) return false;
    bool ok = false;
    IWICStream *stream = nullptr;
    IWICBitmapDecoder *decoder = nullptr;
    IWICBitmapFrameDecode *frame = nullptr;
    IWICBitmapScaler *scaler = nullptr;
    IWICFormatConverter *converter = nullptr;
    UINT w = 0, h = 0;
    if (SUCCEEDED(dw.wic->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory((BYTE *)dw.cbdt.data() + at, (DWORD)size)) &&
        SUCCEEDED(dw.wic->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&w, &h)) && w > 0 && h > 0 &&
        w <= 1024 && h <= 1024) {
        const UINT out_h = (UINT)pixels, out_w = (UINT)std::lround((double)w * pixels / h);
        if (out_w >= 1 && out_w <= 1024 && SUCCEEDED(dw.wic->CreateBitmapScaler(&scaler)) &&
            SUCCEEDED(scaler->Initialize(frame, out_w, out_h, WICBitmapInterpolationModeFant)) &&
            SUCCEEDED(dw.wic->CreateFormatConverter(&converter)) &&
            SUCCEEDED(converter->Initialize(scaler, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                            0.0, WICBitmapPaletteTypeCustom))) {
            std::vector<uint8_t> px((size_t)out_w * out_h * 4);
            if (SUCCEEDED(converter->CopyPixels(nullptr, out_w * 4, (UINT)px.size(), px.data())))
                ok = take_pixels(px.data(), out_w * 4, (int)out_w, (int)out_h, out);
        }
    }
    release_com(converter);
    release_com(scaler);
    release_com(frame);
    release_com(decoder);
    release_com(stream);
    return ok;
}

// The sequence through the font file: shaped by DirectWrite with the font's
// substitutions; only a sequence that becomes one glyph is one picture.
bool draw_with_font_file(const wchar_t *text, UINT32 length, int pixels, kui_emoji_bitmap *out) {
    const UINT32 max_glyphs = length * 3 / 2 + 16;
    std::vector<UINT16> clusters(length), glyphs(max_glyphs);
    std::vector<DWRITE_SHAPING_TEXT_PROPERTIES> text_props(length);
    std::vector<DWRITE_SHAPING_GLYPH_PROPERTIES> glyph_props(max_glyphs);
    DWRITE_SCRIPT_ANALYSIS script = {0, DWRITE_SCRIPT_SHAPES_DEFAULT};
    UINT32 count = 0;
    if (FAILED(dw.analyzer->GetGlyphs(text, length, dw.face, FALSE, FALSE, &script, L"en-us", nullptr, nullptr,
                                      nullptr, 0, max_glyphs, clusters.data(), text_props.data(), glyphs.data(),
                                      glyph_props.data(), &count)))
        return false;
    if (count != 1 || glyphs[0] == 0) return false;
    return draw_bitmap_glyph(glyphs[0], pixels, out);
}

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
    const char *font_file = plat_env("LNG_COLOR_EMOJI_FONT");
    const bool by_path = font_file && font_file[0];
    if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                                 (void **)&dw.d2d)) ||
        FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), (IUnknown **)&dw.dwrite)) ||
        FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWICImagingFactory),
                                (void **)&dw.wic)) ||
        (by_path ? !open_font_file(font_file) : !has_colour_family(dw.dwrite))) {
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
    if (dw.face) return draw_with_font_file(text, (UINT32)n, pixel_size, out);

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
