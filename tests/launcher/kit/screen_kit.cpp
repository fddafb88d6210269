// The screen test kit's ImGui context without a window or GL.
#include "kit/screen_kit.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <map>

#include "launcher/screens/kui_screens.h"

#ifndef TOBRIN_ASSETS
#define TOBRIN_ASSETS ""
#endif

screen_kit::screen_kit(int w, int h, const char *console_id) : width(w), height(h) {
    kui_theme_for_console(&theme, console_id);
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.DisplaySize = ImVec2((float)w, (float)h);
    io.DeltaTime = 1.0f / 60.0f;
    // Lines drawn with the white texel only: every other texel of the atlas
    // then belongs to a glyph, which the layout check tells apart.
    io.Fonts->Flags |= ImFontAtlasFlags_NoBakedLines;
    // The program's own font when the build laid it out; ImGui's otherwise.
    std::string font = std::string(TOBRIN_ASSETS) + "/fonts/LatoLatin-Regular.ttf";
    kui_setup_fonts_and_theme(&theme, 1, font.c_str(), "", "", "");
    unsigned char *pixels = nullptr;
    int tw = 0, th = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
    io.Fonts->SetTexID((ImTextureID)(intptr_t)1);
    sink = {this, on_item, on_label};
    context->TestEngine = &sink;
    context->TestEngineHookItems = true;
    kui_current_theme = &theme;
}

void screen_kit::use_program_fonts(float scale) {
    ImGui::SetCurrentContext(context);
    std::string dir = std::string(TOBRIN_ASSETS) + "/fonts/";
    kui_setup_fonts_and_theme(&theme, scale, (dir + "LatoLatin-Regular.ttf").c_str(),
                              (dir + "NotoSansJP-Subset.ttf").c_str(), (dir + "NotoSansSymbols2-Regular.ttf").c_str(),
                              (dir + "Symbola.ttf").c_str());
    ImGuiIO &io = ImGui::GetIO();
    unsigned char *pixels = nullptr;
    int tw = 0, th = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
    io.Fonts->SetTexID((ImTextureID)(intptr_t)1);
}

screen_kit::~screen_kit() {
    kui_current_theme = nullptr;
    ImGui::DestroyContext(context);
}

namespace {

// The window an item is laid out in, its clip rectangle then, its root.
void place(kit_item &i) {
    ImGuiContext &g = *GImGui;
    ImGuiWindow *w = g.CurrentWindow;
    if (w) {
        i.clip = {w->ClipRect.Min.x, w->ClipRect.Min.y, w->ClipRect.Max.x, w->ClipRect.Max.y};
        i.root = w->RootWindow ? w->RootWindow->ID : w->ID;
        i.scrolls_x = w->ScrollMax.x > 0;
        i.scrolls_y = w->ScrollMax.y > 0;
        // The clip rectangle a table or a column pushed, else the window's
        // own inner rectangle (a parent's clipping is its scrolling).
        if (!(w->Flags & ImGuiWindowFlags_ChildWindow)) i.panel = i.clip;
        else if (g.CurrentTable) i.panel = {i.clip.x0, w->InnerRect.Min.y, i.clip.x1, w->InnerRect.Max.y};
        else i.panel = {w->InnerRect.Min.x, w->InnerRect.Min.y, w->InnerRect.Max.x, w->InnerRect.Max.y};
        // The window's scroll bars lie beside its inner rectangle.
        for (ImGuiAxis axis : {ImGuiAxis_X, ImGuiAxis_Y}) {
            if (!(axis == ImGuiAxis_X ? w->ScrollbarX : w->ScrollbarY) || w->ScrollbarSizes[axis ^ 1] <= 0) continue;
            const ImRect bar = ImGui::GetWindowScrollbarRect(w, axis);
            if (i.rect.x0 >= bar.Min.x - 1 && i.rect.y0 >= bar.Min.y - 1 && i.rect.x1 <= bar.Max.x + 1 &&
                i.rect.y1 <= bar.Max.y + 1)
                i.window = true;
        }
    }
    i.window = ImGui::FindWindowByID(i.id) != nullptr;
    // A child region is an item of its parent under its ChildId.
    for (ImGuiWindow *child : g.Windows)
        if (child->ChildId == i.id && (child->Flags & ImGuiWindowFlags_ChildWindow)) i.window = true;
    // ImGui's fallback window takes items of its own title bar every frame
    // and is never shown while nothing is drawn into it.
    if (w && w->RootWindow && !strncmp(w->RootWindow->Name, "Debug##Default", 14)) i.window = true;
    if (g.LastItemData.ID == i.id) i.overlap_allowed = (g.LastItemData.InFlags & ImGuiItemFlags_AllowOverlap) != 0;
}

}  // namespace

void screen_kit::on_item(void *user, uint32_t id, float x0, float y0, float x1, float y1) {
    auto *kit = static_cast<screen_kit *>(user);
    for (kit_item &i : kit->building)
        if (i.id == id) {
            i.rect = {x0, y0, x1, y1};
            place(i);
            return;
        }
    kit->building.push_back({id, "", {x0, y0, x1, y1}, 0, false});
    place(kit->building.back());
}

void screen_kit::on_label(void *user, uint32_t id, const char *label, int status) {
    auto *kit = static_cast<screen_kit *>(user);
    // Reported while the item is the last one laid out.
    bool disabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
    for (kit_item &i : kit->building)
        if (i.id == id) {
            i.label = label;
            i.status = status;
            i.disabled = disabled;
            return;
        }
    kit->building.push_back({id, label, {0, 0, 0, 0}, status, disabled});
}

void screen_kit::frame(const std::function<void()> &draw) {
    ImGui::SetCurrentContext(context);
    building.clear();
    ImGui::NewFrame();
    // As the launcher's loop does before its first swap: the keyboard starts
    // on the default focus.
    if (frames_drawn++ == 0) context->NavDisableHighlight = false;
    if (draw) draw();
    ImGui::Render();
    drawn = building;
}

void screen_kit::draw_launcher(kui_model *m) {
    frame([&] { kui_draw_launcher(m, &theme, width, height); });
}

void screen_kit::draw_launcher_frames(kui_model *m, int frames) {
    for (int i = 0; i < frames; i++) draw_launcher(m);
}

const kit_item *screen_kit::find(const std::string &label) const {
    for (const kit_item &i : drawn)
        if (i.label == label) return &i;
    for (const kit_item &i : drawn) {
        size_t cut = i.label.find("##");
        if (cut != std::string::npos && i.label.compare(0, cut, label) == 0 && cut == label.size()) return &i;
    }
    return nullptr;
}

std::string screen_kit::labels() const {
    std::string out;
    for (const kit_item &i : drawn)
        if (!i.label.empty())
            out += i.label + " (" + std::to_string((int)i.rect.x0) + "," + std::to_string((int)i.rect.y0) + " " +
                   std::to_string((int)i.rect.width()) + "x" + std::to_string((int)i.rect.height()) + ")\n";
    return out;
}

void screen_kit::click_at(float x, float y, const std::function<void()> &draw) {
    ImGuiIO &io = ImGui::GetIO();
    io.AddMousePosEvent(x, y);
    frame(draw);
    io.AddMouseButtonEvent(0, true);
    frame(draw);
    io.AddMouseButtonEvent(0, false);
    frame(draw);
}

bool screen_kit::click(const std::string &label, const std::function<void()> &draw) {
    const kit_item *item = find(label);
    if (!item) return false;
    kit_rect r = item->rect;
    click_at(r.cx(), r.cy(), draw);
    return true;
}

void screen_kit::press(int key, const std::function<void()> &draw) {
    ImGuiIO &io = ImGui::GetIO();
    io.AddKeyEvent((ImGuiKey)key, true);
    frame(draw);
    io.AddKeyEvent((ImGuiKey)key, false);
    frame(draw);
}

int call_log::count(const std::string &name) const { return (int)std::count(calls.begin(), calls.end(), name); }

std::string call_log::text() const {
    std::string out;
    for (const std::string &c : calls) out += "  " + c + "\n";
    return out.empty() ? "  (none)\n" : out;
}

void screen_kit::type(const std::string &text, const std::function<void()> &draw) {
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frame(draw);
}

// ---- The layout and focus checks ---------------------------------------------------

std::string kit_layout_faults::text() const {
    std::string out;
    for (const std::string &f : faults) out += "  " + f + "\n";
    return out.empty() ? "  (none)\n" : out;
}

namespace {

struct glyph_key {
    int64_t u, v;
    bool operator<(const glyph_key &o) const { return u != o.u ? u < o.u : v < o.v; }
};
glyph_key key_of(float u, float v) { return {std::llround((double)u * 1e6), std::llround((double)v * 1e6)}; }

struct glyph_info {
    float u1, v1;
    uint32_t codepoint;
};

// Every glyph of the atlas by its top-left texture coordinate.
std::map<glyph_key, glyph_info> atlas_glyphs() {
    std::map<glyph_key, glyph_info> out;
    for (ImFont *font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph &g : font->Glyphs)
            out[key_of(g.U0, g.V0)] = {g.U1, g.V1, (uint32_t)g.Codepoint};
    return out;
}

std::string utf8(uint32_t c) {
    char buf[8] = {};
    ImTextCharToUtf8(buf, c);
    return buf;
}

bool near(float a, float b) { return std::fabs(a - b) < 1e-5f; }

std::string window_name(const ImDrawList *list) {
    return list->_OwnerName ? list->_OwnerName : "?";
}

std::string rect_text(const kit_rect &r) {
    char buf[96];
    snprintf(buf, sizeof buf, "(%.0f,%.0f %.0fx%.0f)", r.x0, r.y0, r.width(), r.height());
    return buf;
}

kit_rect intersect(const kit_rect &a, const kit_rect &b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

}  // namespace

kit_layout_faults screen_kit::check_layout() const {
    ImGui::SetCurrentContext(context);
    kit_layout_faults out;
    const float slack = 0.5f;
    const ImDrawData *data = ImGui::GetDrawData();
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const ImTextureID font_texture = ImGui::GetIO().Fonts->TexID;
    const std::map<glyph_key, glyph_info> glyphs = atlas_glyphs();
    const kit_rect screen = {0, 0, (float)width, (float)height};
    for (int l = 0; data && l < data->CmdListsCount; l++) {
        const ImDrawList *list = data->CmdLists[l];
        ImGuiWindow *owner = list->_OwnerName ? ImGui::FindWindowByName(list->_OwnerName) : nullptr;
        const bool scrolls_x = owner && owner->ScrollMax.x > 0, scrolls_y = owner && owner->ScrollMax.y > 0;
        for (const ImDrawCmd &cmd : list->CmdBuffer) {
            if (cmd.UserCallback || cmd.TextureId != font_texture || cmd.ElemCount == 0) continue;
            const kit_rect clip = {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w};
            unsigned lo = UINT32_MAX, hi = 0;
            for (unsigned e = 0; e < cmd.ElemCount; e++) {
                unsigned v = list->IdxBuffer[(int)(cmd.IdxOffset + e)] + cmd.VtxOffset;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            // One line of text: glyphs on one baseline, left to right.
            std::string run;
            bool run_cut = false;
            std::string why;
            float run_y = -1e9f, run_x = -1e9f;
            auto flush = [&] {
                if (run_cut) out.faults.push_back(window_name(list) + ": text \"" + run + "\" " + why);
                run.clear();
                run_cut = false;
                why.clear();
            };
            for (unsigned v = lo; v + 3 <= hi;) {
                const ImDrawVert &a = list->VtxBuffer[(int)v];
                if (near(a.uv.x, white.x) && near(a.uv.y, white.y)) {
                    v++;
                    continue;
                }
                const ImDrawVert &c = list->VtxBuffer[(int)v + 2];
                v += 4;
                out.glyphs++;
                const kit_rect q = {a.pos.x, a.pos.y, c.pos.x, c.pos.y};
                // Wholly outside its clip rectangle: nothing of it shows
                // (a table column's channel), so nothing is cut.
                if (q.x1 <= clip.x0 || q.x0 >= clip.x1 || q.y1 <= clip.y0 || q.y0 >= clip.y1) continue;
                // Glyph tops differ along a line: a line goes on while the
                // glyphs stay at one height and move right.
                const float line = ImGui::GetFontSize();
                const float cy = (q.y0 + q.y1) / 2;
                if (std::fabs(cy - run_y) > line * 0.7f || q.x0 < run_x - 1 || q.x0 > run_x + line * 2) flush();
                if (!run.empty() && q.x0 > run_x + line * 0.15f) run += ' ';  // spaces draw nothing
                run_y = cy;
                run_x = q.x1;
                auto found = glyphs.find(key_of(a.uv.x, a.uv.y));
                bool left_top_whole = found != glyphs.end();
                bool right_whole = left_top_whole && near(found->second.u1, c.uv.x);
                bool bottom_whole = left_top_whole && near(found->second.v1, c.uv.y);
                run += left_top_whole ? utf8(found->second.codepoint) : std::string("?");
                std::string cut;
                if (!left_top_whole || !right_whole || !bottom_whole) {
                    // Cut short on the CPU: which side cannot be told from
                    // the top-left alone; a cut across the scrolling axis is
                    // left to the clip test below.
                    if (!right_whole && !scrolls_x) cut = "cut at its frame's right edge";
                    else if (!bottom_whole && !scrolls_y && right_whole) cut = "cut at its frame's bottom edge";
                    else if (!left_top_whole && !(scrolls_x || scrolls_y)) cut = "cut at its frame's left or top edge";
                }
                if (cut.empty()) {
                    const std::string at = " at " + rect_text(q);
                    if (!scrolls_x && (q.x0 < clip.x0 - slack || q.x1 > clip.x1 + slack))
                        cut = "wider than its clip rectangle " + rect_text(clip) + at;
                    else if (!scrolls_y && (q.y0 < clip.y0 - slack || q.y1 > clip.y1 + slack))
                        cut = "taller than its clip rectangle " + rect_text(clip) + at;
                    else if (q.x0 < -slack || q.y0 < -slack || q.x1 > screen.x1 + slack || q.y1 > screen.y1 + slack)
                        cut = "outside the window";
                }
                if (!cut.empty() && !run_cut) {
                    run_cut = true;
                    why = cut;
                }
            }
            flush();
        }
    }
    // Interactive items: inside the window, not cut by a panel that does not
    // scroll, not over another item of their window.
    std::vector<const kit_item *> shown;
    // A selectable row reaches half the item spacing above and below itself.
    const float reach_y = ImGui::GetStyle().ItemSpacing.y * 0.5f + 1;
    for (const kit_item &i : drawn) {
        if (i.window || i.rect.width() <= 0 || i.rect.height() <= 0) continue;
        kit_rect seen = intersect(i.rect, i.clip);
        if (seen.width() <= 0 || seen.height() <= 0) continue;  // scrolled out of view
        out.items++;
        std::string name = i.label.empty() ? "item " + std::to_string(i.id) : "\"" + i.label + "\"";
        if (i.rect.x0 < -slack || i.rect.y0 < -slack || i.rect.x1 > width + slack || i.rect.y1 > height + slack)
            out.faults.push_back(name + " " + rect_text(i.rect) + " lies outside the window");
        // Cut by its panel along an axis the panel does not scroll in (a
        // scroll bar lies beside its panel on purpose).
        else if (i.label.empty() && ((i.rect.x0 >= i.panel.x1 - 1 && i.rect.width() <= ImGui::GetStyle().ScrollbarSize + 1) ||
                                     (i.rect.y0 >= i.panel.y1 - 1 && i.rect.height() <= ImGui::GetStyle().ScrollbarSize + 1)))
            continue;
        else if ((!i.scrolls_x && (i.rect.x0 < i.panel.x0 - 1 || i.rect.x1 > i.panel.x1 + 1)) ||
                 (!i.scrolls_y && (i.rect.y0 < i.panel.y0 - reach_y || i.rect.y1 > i.panel.y1 + reach_y)))
            out.faults.push_back(name + " " + rect_text(i.rect) + " is cut by its panel " + rect_text(i.panel));
        shown.push_back(&i);
    }
    for (size_t a = 0; a < shown.size(); a++)
        for (size_t b = a + 1; b < shown.size(); b++) {
            const kit_item &x = *shown[a], &y = *shown[b];
            if (x.root != y.root || x.overlap_allowed || y.overlap_allowed) continue;
            kit_rect both = intersect(intersect(x.rect, x.clip), intersect(y.rect, y.clip));
            // Rows of selectables reach half the item spacing into their
            // neighbours by design, and a control laid over a row (a row's
            // Join button) lies wholly inside it: neither is a fault.
            if (both.width() <= 4 || both.height() <= 4) continue;
            auto inside = [](const kit_rect &a, const kit_rect &b) {
                return a.x0 >= b.x0 && a.y0 >= b.y0 && a.x1 <= b.x1 && a.y1 <= b.y1;
            };
            if (inside(x.rect, y.rect) || inside(y.rect, x.rect)) continue;
            out.faults.push_back("\"" + x.label + "\" " + rect_text(x.rect) + " overlaps \"" + y.label + "\" " +
                                 rect_text(y.rect));
        }
    return out;
}

std::string screen_kit::focused_label() const {
    ImGuiContext &g = *context;
    for (const kit_item &i : drawn)
        if (g.NavId && i.id == g.NavId) return i.label.empty() ? "item " + std::to_string(i.id) : i.label;
    return "";
}

std::string screen_kit::focus_fault() const {
    ImGuiContext &g = *context;
    if (!g.NavWindow) return "no window has the keyboard";
    if (g.NavId == 0) return "no item has the focus (in " + std::string(g.NavWindow->Name) + ")";
    const kit_item *focused = nullptr;
    for (const kit_item &i : drawn)
        if (i.id == g.NavId) focused = &i;
    if (!focused || !g.NavIdIsAlive) return "the focused item is not on the screen (in " + std::string(g.NavWindow->Name) + ")";
    if (focused->window) return "the focus is on the panel " + focused->label + ", not on an item in it";
    if (g.NavDisableHighlight) return "the focused item " + focused_label() + " is not drawn focused";
    return "";
}
