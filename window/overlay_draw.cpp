// The settings overlay drawn with Dear ImGui: backdrop, one centred window
// with the categories and rows in two panes (or one when narrow), a footer,
// and the toast at the top. Keyboard and controller navigation come through
// kui_overlay_input; ImGui's own navigation is off except while editing.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/console_colours.h"
#include "window/overlay.h"
#include "window/ui_probe.h"

namespace {

using C = kui_overlay_color;

// The overlay's colours are the console family's from the table the launcher
// reads too; its room is the launcher's (8, 16, 24; roundings 6 and 14).
kui_overlay_theme family_theme(int family) {
    // The return list is positional, so its order must follow the field order of
    // kui_overlay_theme. Two colours swapped here would still compile and show up only on the
    // screen.
    float c[CONSOLE_COLOUR_COUNT][4];
    console_colours_fill(family, c);
    auto pick = [&](int i) { return C{c[i][0], c[i][1], c[i][2], c[i][3]}; };
    return {pick(CONSOLE_COLOUR_BG),          pick(CONSOLE_COLOUR_PANEL),     pick(CONSOLE_COLOUR_PANEL_RAISED),
            pick(CONSOLE_COLOUR_FRAME),       pick(CONSOLE_COLOUR_FRAME_HOVER), pick(CONSOLE_COLOUR_BORDER),
            pick(CONSOLE_COLOUR_ACCENT_DARK), pick(CONSOLE_COLOUR_HEADING),   pick(CONSOLE_COLOUR_TEXT),
            pick(CONSOLE_COLOUR_TEXT_DIM),    8, 16, 24, 6, 14, 44};
}

// alpha_scale multiplies the colour's own alpha and leaves red, green and blue alone. Callers that
// pass a colour on as a float pointer keep the result in a named ImVec4 first.
ImVec4 v4(C c, float alpha_scale = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * alpha_scale); }

bool touch_layout(const kui_overlay *o) { return (o->config.layout_flags & 1) != 0; }

// MouseDelta is the movement since the last frame. The hover calls pass this on, so that a pointer
// merely resting on an item can be told from one that moved there.
bool pointer_moved() {
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    return d.x != 0.0f || d.y != 0.0f;
}

// Pushes seven style variables and eleven colours for the menu window. pop_style takes off exactly
// those numbers, so a push added here needs its count raised there.
void push_style(const kui_overlay_theme &t, bool touch, float opacity) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.window_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, t.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, t.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.padding, t.padding));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(t.spacing, t.spacing));
    const ImGuiStyle &style = ImGui::GetStyle();
    // Touch gets a scrollbar of one and a half paddings, at least 30 pixels: a padding of 24 gives
    // 36. Without touch the current sizes are pushed back unchanged, which keeps the number of
    // pushes the same for both layouts.
    const float grab = touch ? std::max(t.padding * 1.5f, 30.0f) : style.ScrollbarSize;
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, grab);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, touch ? grab : style.GrabMinSize);
    // The opacity reaches the two backgrounds only; text, borders and buttons keep their full
    // alpha and stay readable over a faint window.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, v4(t.window_bg, opacity * 0.98f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, v4(t.child_bg, opacity * 0.96f));
    ImGui::PushStyleColor(ImGuiCol_Border, v4(t.border));
    ImGui::PushStyleColor(ImGuiCol_Text, v4(t.text));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, v4(t.text_dim));
    ImGui::PushStyleColor(ImGuiCol_Header, v4(t.header));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, v4(t.hover));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, v4(t.pressed));
    ImGui::PushStyleColor(ImGuiCol_Button, v4(t.button));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, v4(t.header));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, v4(t.pressed));
}

void pop_style() {
    // Eleven and seven are the pushes in push_style; a wrong count would leave the ImGui stacks
    // unbalanced after the frame.
    ImGui::PopStyleColor(11);
    ImGui::PopStyleVar(7);
}

kui_overlay_theme scaled(kui_overlay_theme t, float s) {
    // s is the display's shorter side. A row is 8.5 percent of it within 92 to 124 pixels: 1440
    // gives 122.4, while 1080 gives 91.8 and so 92. The other room grows by the same factor, 92 /
    // 44 or about 2.1 in the second case, and that factor has to be taken before row_height is
    // overwritten.
    const float row = std::clamp(s * 0.085f, 92.0f, 124.0f);
    const float k = row / t.row_height;
    t.spacing *= k, t.inset *= k, t.padding *= k, t.rounding *= k, t.window_rounding *= k;
    t.row_height = row;
    return t;
}

// Back below the row after widgets placed over it: a zero-size item there
// puts the layout where the row's selectable left it.
void end_row(ImVec2 top, float h) {
    // Widgets placed over the row leave the cursor somewhere inside it. The empty item also makes
    // ImGui count this position in the content's size and adds the usual item spacing below.
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + h));
    ImGui::Dummy(ImVec2(0, 0));
}

// There is no bounds check: i must be below category_count, which the loops and the pane
// conditions below see to.
const char *category_name(const kui_overlay *o, uint64_t i) { return o->categories[i]; }

// The list scrolls to the item the keys moved to, once after each move (the
// wheel stays free otherwise): in a small window most rows lie outside it.
void keep_in_view(const kui_overlay *o) {
    // One variable serves categories and rows alike, as at most one item in a frame has the focus.
    // The starting value differs from any ordinary selection, so the first call scrolls.
    static uint64_t scrolled_to = ~0ull;
    // The shifts bind before the XORs: the category sits in the upper half, the row in the lower.
    // The row counts from 1 so that row 0 differs from the category itself: category 2 gives 2 <<
    // 32, its first row gives that plus 1.
    const uint64_t where = o->selected_category << 32 ^ (o->in_rows ? o->selected_row + 1 : 0) ^
                           (uint64_t)o->open << 63;
    if (where == scrolled_to) return;
    scrolled_to = where;
    // This acts on the last submitted item, so keep_in_view has to be called right after the
    // selectable it is meant for.
    ImGui::ScrollToItem(ImGuiScrollFlags_KeepVisibleEdgeY);
}

// The ring around the item the keys act on.
void focus_ring(const kui_overlay_theme &t, ImVec2 a, ImVec2 b) {
    // The rectangle is drawn one pixel in, so that the two-pixel stroke stays within the item and
    // the pane's clipping does not cut it.
    ImGui::GetWindowDrawList()->AddRect(ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1),
                                        ImGui::GetColorU32(v4(t.accent)), t.rounding, 0, 2.0f);
}

// A selectable of the full width whose name is drawn fitted to it.
bool fitted_selectable(const kui_overlay *o, const kui_overlay_theme &t, const char *name, bool selected, bool focused,
                       float h) {
    // Position and width are read before the selectable moves the cursor. The id "##item" is the
    // same for each call, so the caller must push an id of its own around it.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const bool pressed = ImGui::Selectable("##item", selected, 0, ImVec2(0, h));
    // The scroll, the probe and the ring all refer to the last item, so no other item may come
    // between them and the selectable.
    if (focused) keep_in_view(o);
    kui_probe_last_item(name, focused);
    if (focused) focus_ring(t, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const float line = ImGui::GetTextLineHeight();
    // Centred in height and half an inset in from both sides: a 16 pixel line in a row of 44
    // starts 14 pixels down.
    kui_text_fit(ImGui::GetWindowDrawList(), ImVec2(top.x + t.inset * 0.5f, top.y + (h - line) * 0.5f),
                 ImGui::GetColorU32(ImGuiCol_Text), name, top.x + w - t.inset * 0.5f);
    return pressed;
}

// Each row is one selectable over the full width and height, with the texts painted on it and the
// field or buttons placed over it. The height is therefore worked out first, and end_row puts the
// cursor back below. The selected category must be a valid one.
void draw_rows(kui_overlay *o, const kui_overlay_theme &t, bool touch) {
    const uint64_t count = kui_overlay_row_count(o, o->selected_category);
    const float line = ImGui::GetTextLineHeight();
    for (uint64_t i = 0; i < count; i++) {
        const kui_overlay_setting *row = kui_overlay_row_at(o, o->selected_category, i);
        ImGui::PushID((int)i);
        // Read once for the whole row: a click further down may change settings, and BeginDisabled
        // and EndDisabled must go by the same answer.
        const bool enabled = kui_overlay_row_enabled(o, row);
        const bool selected = o->in_rows && i == o->selected_row;
        char value[128];
        kui_overlay_value_text(o, row, value, sizeof value);
        if (!enabled) ImGui::BeginDisabled();
        const bool has_help = row->help && row->help[0];
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const float row_w = ImGui::GetContentRegionAvail().x;
        const bool range = row->kind == KUI_OVERLAY_RANGE;
        const float control_min = ImGui::GetFrameHeight();
        // With a mouse a button takes 9 percent of the row, no narrower than a frame is high and
        // no wider than 38 pixels: a row of 400 gives 36, one of 500 gives 38. Touch buttons are
        // at least 76 wide.
        const float button_w = touch ? std::max(t.row_height * 0.9f, 76.0f)
                                     : std::clamp(row_w * 0.09f, control_min, 38.0f);
        const float gap = touch ? 12.0f : std::min(6.0f, t.spacing);
        // The strip at the right that the two buttons, the gap between them and the edge spacing
        // take. Label, value and help all stop before it, also on a disabled row that shows no
        // buttons.
        const float reserved = range ? 2 * button_w + gap + t.spacing : 0;
        // The help wraps under the label, beside the range buttons; the row
        // is as tall as its lines.
        const float text_w = std::max(row_w - 2 * t.inset - reserved, 1.0f);
        const float help_h = has_help ? kui_text_wrapped_height(row->help, text_w) : 0;
        const float content_h = line + (has_help ? 2 + help_h : 0);
        const float control_h = touch ? std::max(t.row_height * 0.72f, control_min) : control_min;
        // The tallest of three needs wins: the theme's row, the text with spacing above and below,
        // and the buttons with the same. A 16 pixel label with 32 pixels of help is 50 high, and
        // with a spacing of 8 the row becomes 66 instead of 44.
        const float h = std::max({t.row_height, content_h + 2 * t.spacing, range ? control_h + 2 * t.spacing : 0.0f});
        ImGuiSelectableFlags flags = 0;
        // The selectable covers the whole row and comes first; without this flag it would keep the
        // mouse from the buttons or the text field laid over it.
        if (range || row->kind == KUI_OVERLAY_TEXT) flags |= ImGuiSelectableFlags_AllowOverlap;
        if (ImGui::Selectable("##setting", selected, flags, ImVec2(0, h))) {
            // The selection is set before the change because kui_overlay_change_value is given no
            // row. The range buttons below keep to the same order.
            o->selected_row = i;
            o->in_rows = 1;
            // A click on a range row only selects it, since it names no direction; the - and +
            // buttons do the changing.
            if (!range) kui_overlay_change_value(o, 1, true, false);
        }
        if (selected) keep_in_view(o);
        // ImGui does not report a disabled item as hovered here, so the pointer passes over
        // disabled rows without a call.
        if (ImGui::IsItemHovered()) kui_overlay_hover(o, o->selected_category, (int64_t)i, pointer_moved());
        // The buttons of a range row are items of their own: the row is
        // reported without them.
        kui_probe_rect_item(row->label ? row->label : "", {top.x, top.y, top.x + row_w - reserved, top.y + h},
                            selected);
        if (selected) focus_ring(t, top, ImVec2(top.x + row_w, top.y + h));
        ImDrawList *dl = ImGui::GetWindowDrawList();
        const ImVec4 label_color = enabled ? v4(t.text) : v4(t.text_dim, 0.65f);
        // Only a selected, enabled text row gets the field; then the value is not painted, as the
        // field takes its place.
        const bool editing_this = selected && enabled && o->editing && row->kind == KUI_OVERLAY_TEXT;
        const float text_y = top.y + (h - content_h) * 0.5f;
        const float right = top.x + row_w - t.inset - reserved;
        float label_right = right;
        if (!editing_this) {
            // The value keeps up to half the row; the label takes the rest.
            const float left = top.x + t.inset;
            // With a row of 400, an inset of 16 and no buttons, the text runs from 16 to 384 and
            // half is 184. A value 250 wide is cut to 184 and starts at 200; one 40 wide starts at
            // 344, and the label may run up to one spacing before it.
            const float half = (right - left) * 0.5f;
            const float vw = std::min(ImGui::CalcTextSize(value).x, half);
            const ImVec4 vc = selected && enabled ? v4(t.accent) : v4(t.text_dim);
            kui_text_fit(dl, ImVec2(right - vw, text_y), ImGui::GetColorU32(vc), value, right);
            label_right = right - vw - t.spacing;
        }
        kui_text_fit(dl, ImVec2(top.x + t.inset, text_y), ImGui::GetColorU32(label_color), row->label ? row->label : "",
                     editing_this ? right - std::min(200.0f, row_w * 0.5f) - t.spacing : label_right);
        if (has_help) {
            kui_text_wrapped(dl, ImVec2(top.x + t.inset, text_y + line + 2), ImGui::GetColorU32(v4(t.text_dim)),
                             row->help, text_w);
        }
        if (editing_this) {
            const float fw = touch ? std::clamp(row_w * 0.42f, 240.0f, 520.0f) : std::min(200.0f, row_w * 0.5f);
            // The field ends one inset before the row's right edge and is placed over the
            // selectable, so the cursor is set by hand and end_row must follow.
            ImGui::SetCursorScreenPos(ImVec2(top.x + row_w - t.inset - fw, top.y + (h - control_h) * 0.5f));
            ImGui::SetNextItemWidth(fw);
            // Focus is asked for only while nothing is active. Asking in each frame would take it
            // back from whatever the user clicked, and the field could never lose it.
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            // With EnterReturnsTrue the call is true on Enter alone, so typing changes just
            // edit_buffer and the setting is written once, at the end.
            if (ImGui::InputText("##edit", o->edit_buffer, sizeof o->edit_buffer,
                                 ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
                kui_overlay_commit_text(o, row, o->edit_buffer);
                o->editing = 0;
            } else if (ImGui::IsKeyPressed(ImGuiKey_Escape, true) ||
                       (ImGui::IsAnyItemActive() && !ImGui::IsItemActive())) {
                o->editing = 0;
            }
            end_row(top, h);
        }
        if (range && enabled) {
            // The pair fills the reserved strip exactly. For a row of 400, buttons of 36, a gap of
            // 6 and a spacing of 8 it starts at 314, which is 400 less the reserved 86, and the
            // second button ends at 392.
            const float bx = top.x + row_w - t.spacing - 2 * button_w - gap;
            const float by = top.y + (h - control_h) * 0.5f;
            ImGui::SetCursorScreenPos(ImVec2(bx, by));
            if (kui_button("-", ImVec2(button_w, control_h))) {
                o->selected_row = i, o->in_rows = 1;
                kui_overlay_change_value(o, -1, true, false);
            }
            ImGui::SetCursorScreenPos(ImVec2(bx + button_w + gap, by));
            if (kui_button("+", ImVec2(button_w, control_h))) {
                o->selected_row = i, o->in_rows = 1;
                kui_overlay_change_value(o, 1, true, false);
            }
            end_row(top, h);
        } else {
            end_row(top, h);
        }
        // Goes by the same flag as BeginDisabled above, so the pair stays matched whatever the row
        // did in between.
        if (!enabled) ImGui::EndDisabled();
        ImGui::PopID();
    }
}

// A window of its own at the top centre, sized to its text. It works with the menu open or closed,
// and gets the theme as the caller has it: scaled or compacted only when the menu is drawn.
void draw_toast(kui_overlay *o, const kui_overlay_theme &t) {
    const ImGuiIO &io = ImGui::GetIO();
    if (io.DisplaySize.x <= 0 || io.DisplaySize.y <= 0) return;
    const float margin = kui_overlay_margin(io.DisplaySize.x, io.DisplaySize.y);
    // On a narrow display the padding follows the width: 320 pixels allow 12.8 at the sides, and
    // the padding above and below is never larger than that.
    const float pad_x = std::min(t.padding, io.DisplaySize.x * 0.04f), pad_y = std::min(t.inset, pad_x);
    // The widest the toast may be: the display less a margin on each side.
    const float max_w = io.DisplaySize.x - 2 * margin - 2 * pad_x;
    // As wide as its longest line, up to the room there is; longer lines wrap.
    float want = 0;
    if (o->toast_title[0]) want = std::max(want, ImGui::CalcTextSize(o->toast_title).x);
    if (o->toast_text[0]) want = std::max(want, ImGui::CalcTextSize(o->toast_text).x);
    // The inner max keeps the upper bound from falling below 1, as std::clamp needs ordered
    // bounds. On a display 320 wide with a margin of 8 and a padding of 12.8 the text gets at most
    // 278.4; a line of 400 wraps there.
    const float text_w = std::clamp(want, 1.0f, std::max(max_w, 1.0f));
    // The pivot of 0.5 puts the middle of the window at the middle of the display, so the position
    // needs no knowledge of the width.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, std::min(t.padding, margin)), ImGuiCond_Always,
                            ImVec2(0.5f, 0));
    // A height of 0 leaves it to ImGui to fit the window to the wrapped text.
    ImGui::SetNextWindowSize(ImVec2(text_w + 2 * pad_x, 0), ImGuiCond_Always);
    // This replaces the alpha of the WindowBg colour pushed below, so the toast fades with the
    // menu's opacity setting.
    ImGui::SetNextWindowBgAlpha(o->opacity * 0.92f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.window_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pad_x, pad_y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, v4(t.child_bg));
    ImGui::PushStyleColor(ImGuiCol_Border, v4(t.accent, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_Text, v4(t.text));
    // The toast takes no mouse input and no focus: clicks reach what lies under it, and a text
    // edit goes on while it appears.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
    if (ImGui::Begin("##kest-runtime-ui-toast", nullptr, flags)) {
        // Over the menu and the panels: a message said while they are open
        // (a setting that could not be saved) must show.
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        const bool title = o->toast_title[0] != 0;
        // Held in a variable because the text call takes a pointer to the first of four floats in
        // a row.
        const ImVec4 accent = v4(t.accent);
        if (title) kui_text_wrapped_item(o->toast_title, text_w, &accent.x);
        if (o->toast_text[0]) {
            if (title) ImGui::Separator();
            kui_text_wrapped_item(o->toast_text, text_w);
        }
    }
    // ImGui wants End after each Begin, also when Begin returned false.
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

}  // namespace

// The theme for a null id, that is, whichever family console_colours_family gives for no name.
kui_overlay_theme kui_overlay_default_theme() { return family_theme(console_colours_family(nullptr)); }

// Writes the theme into a style that lasts, where push_style covers just the menu for one frame.
// Sliders, tabs and popups outside the overlay so get the same colours. The two background alphas
// equal those of push_style at full opacity; paddings and spacings are left as they were, and a
// null style is ignored.
void kui_overlay_style_from_theme(const kui_overlay_theme &t, ImGuiStyle *style) {
    if (!style) return;
    ImVec4 *c = style->Colors;
    const ImVec4 clear(0, 0, 0, 0);
    c[ImGuiCol_Text] = v4(t.text);
    c[ImGuiCol_TextDisabled] = v4(t.text_dim);
    c[ImGuiCol_WindowBg] = v4(t.window_bg, 0.98f);
    c[ImGuiCol_ChildBg] = v4(t.child_bg, 0.96f);
    c[ImGuiCol_PopupBg] = v4(t.window_bg, 0.98f);
    c[ImGuiCol_Border] = v4(t.border);
    c[ImGuiCol_BorderShadow] = clear;
    c[ImGuiCol_FrameBg] = v4(t.button);
    c[ImGuiCol_FrameBgHovered] = v4(t.hover);
    c[ImGuiCol_FrameBgActive] = v4(t.header);
    c[ImGuiCol_TitleBg] = v4(t.child_bg);
    c[ImGuiCol_TitleBgActive] = v4(t.child_bg);
    c[ImGuiCol_TitleBgCollapsed] = v4(t.child_bg);
    c[ImGuiCol_MenuBarBg] = v4(t.child_bg);
    c[ImGuiCol_ScrollbarBg] = v4(t.window_bg);
    c[ImGuiCol_ScrollbarGrab] = v4(t.button);
    c[ImGuiCol_ScrollbarGrabHovered] = v4(t.header);
    c[ImGuiCol_ScrollbarGrabActive] = v4(t.pressed);
    c[ImGuiCol_CheckMark] = v4(t.accent);
    c[ImGuiCol_SliderGrab] = v4(t.accent);
    c[ImGuiCol_SliderGrabActive] = v4(t.pressed);
    c[ImGuiCol_Button] = v4(t.button);
    // A hovered button takes the header colour and a hovered header the hover colour, the same
    // pairing as in push_style; change both places together.
    c[ImGuiCol_ButtonHovered] = v4(t.header);
    c[ImGuiCol_ButtonActive] = v4(t.pressed);
    c[ImGuiCol_Header] = v4(t.header);
    c[ImGuiCol_HeaderHovered] = v4(t.hover);
    c[ImGuiCol_HeaderActive] = v4(t.pressed);
    c[ImGuiCol_Separator] = v4(t.border);
    c[ImGuiCol_SeparatorHovered] = v4(t.header);
    c[ImGuiCol_SeparatorActive] = v4(t.pressed);
    c[ImGuiCol_ResizeGrip] = v4(t.button);
    c[ImGuiCol_ResizeGripHovered] = v4(t.header);
    c[ImGuiCol_ResizeGripActive] = v4(t.pressed);
    c[ImGuiCol_Tab] = v4(t.button);
    c[ImGuiCol_TabHovered] = v4(t.header);
    c[ImGuiCol_TabActive] = v4(t.pressed);
    c[ImGuiCol_TabUnfocused] = v4(t.button);
    c[ImGuiCol_TabUnfocusedActive] = v4(t.header);
    c[ImGuiCol_TextSelectedBg] = v4(t.pressed, 0.6f);
    c[ImGuiCol_NavHighlight] = v4(t.accent);
    style->WindowRounding = t.window_rounding;
    style->ChildRounding = style->FrameRounding = style->PopupRounding = style->GrabRounding = t.rounding;
    style->WindowBorderSize = 1.0f;
}

// Gives the theme at its base size; kui_overlay_draw then scales it for touch or compacts it for a
// small window.
kui_overlay_theme kui_overlay_theme_for(const char *id) { return family_theme(console_colours_family(id)); }

kui_overlay_color kui_overlay_status_color(const kui_overlay *o, const kui_overlay_theme &theme) {
    // A null overlay counts as not ok and gets the accent colour.
    return o && o->status_ok ? theme.text : theme.accent;
}

// Writes the text shown at the right of a row, cut to the buffer and ended with a zero. Actions
// and texts are dealt with before any number is read; a null row leaves an empty string.
void kui_overlay_value_text(const kui_overlay *o, const kui_overlay_setting *row, char *buffer, size_t size) {
    if (!buffer || !size) return;
    buffer[0] = 0;
    if (!row) return;
    if (row->kind == KUI_OVERLAY_ACTION) {
        snprintf(buffer, size, "OPEN");
        return;
    }
    if (row->kind == KUI_OVERLAY_TEXT) {
        char text[128];
        kui_overlay_get_text(o, row, text, sizeof text);
        snprintf(buffer, size, "%s", text[0] ? text : "(not set)");
        return;
    }
    // The remaining kinds are numbers. A value that cannot be read is shown as such instead of as
    // a 0 that nobody set.
    int32_t v = 0;
    if (!kui_overlay_get_value(o, row, &v)) {
        snprintf(buffer, size, "Unavailable");
        return;
    }
    if (row->kind == KUI_OVERLAY_TOGGLE) {
        snprintf(buffer, size, "%s", v ? "On" : "Off");
        return;
    }
    // A choice without labels skips this block and is shown as its plain number.
    if (row->kind == KUI_OVERLAY_CHOICE && row->choice_labels) {
        // Without a count of its own the choice spans minimum to maximum, both included: 0 to 3
        // makes four. The cast comes before the subtraction, so a wide range cannot overflow 32
        // bits.
        const int64_t count = row->choice_count ? (int64_t)row->choice_count : (int64_t)row->maximum - row->minimum + 1;
        // Stays -1 when the value is in no list entry, which the range check below turns into
        // "Unavailable".
        int64_t index = -1;
        // With a list of values the label is found by search: 60 in 30, 60, 120 has index 1.
        // Without one the index is the distance from the minimum: 3 with a minimum of 1 has index
        // 2.
        if (row->choice_values) {
            for (int64_t k = 0; k < count; k++)
                if (row->choice_values[k] == v) {
                    index = k;
                    break;
                }
        } else {
            index = (int64_t)v - row->minimum;
        }
        // A value below the minimum has a negative index: no label for it.
        if (index < 0 || index >= count || !row->choice_labels[index]) snprintf(buffer, size, "Unavailable");
        else snprintf(buffer, size, "%s", row->choice_labels[index]);
        return;
    }
    // This setting is held in hundredths, so 150 reads "1.50x".
    if (row->key && strcmp(row->key, "input.gyro_sensitivity") == 0) snprintf(buffer, size, "%.2fx", v / 100.0);
    else snprintf(buffer, size, "%d", v);
}

// Either side being small is enough for the narrow margin; 640 by 560 still gets 24.
float kui_overlay_margin(float dw, float dh) { return dw < 640 || dh < 560 ? 8.0f : 24.0f; }

float kui_overlay_font_scale(float dw, float dh) {
    if (dw <= 0 || dh <= 0) return 1.0f;
    // The tighter side decides and the font only ever shrinks: 540 by 600 gives 0.75, while 360 by
    // 300 would give 0.5 and stops at 0.6. A display without a size gets 1.
    return std::clamp(std::min(dw / 720.0f, dh / 600.0f), 0.6f, 1.0f);
}

// Touch fills the display but for a margin; otherwise the window stops at 780 by 680. A display of
// 1280 by 720 gives 780 by 672 and two panes, one of 600 by 800 gives a width of 584 and one pane.
// A null overlay gets the layout without touch.
kui_overlay_layout kui_overlay_layout_for(const kui_overlay *o, float dw, float dh) {
    kui_overlay_layout l = {};
    if (o && touch_layout(o)) {
        const float s = std::min(dw, dh);
        const float margin = 2 * std::max(s * 0.025f, 20.0f);
        l.width = dw - margin;
        l.height = dh - margin;
        l.wide = l.width >= 900;
    } else {
        const float margin = 2 * kui_overlay_margin(dw, dh);
        l.width = std::min(dw - margin, 780.0f);
        l.height = std::min(dh - margin, 680.0f);
        l.wide = l.width >= 640;
    }
    return l;
}

namespace {

// The theme's room shrunk for a small window: the paddings and the rows
// follow the font, so that the text keeps most of the width.
kui_overlay_theme compact(kui_overlay_theme t, float width) {
    // The same 640 makes kui_overlay_layout_for choose two panes without touch, so just the
    // one-pane windows are shrunk.
    if (width >= 640) return t;
    const float k = std::clamp(width / 640.0f, 0.4f, 1.0f);
    t.spacing = std::max(t.spacing * k, 3.0f);
    t.inset = std::max(t.inset * k, 6.0f);
    t.padding = std::max(t.padding * k, 8.0f);
    // Uses the spacing already reduced above. At a width of 320 a row of 44 would become 22, but a
    // 16 pixel line with a spacing of 4 on each side needs 24.
    t.row_height = std::max(t.row_height * k, ImGui::GetTextLineHeight() + 2 * t.spacing);
    return t;
}

// The footer's hint: the longest wording that fits one line, else the
// shortest wrapped.
const char *footer_hint(const kui_overlay *o, float width, char *buffer, size_t size) {
    const char *accept = o->config.accept_hint ? o->config.accept_hint : "Select";
    const char *back = o->config.back_hint ? o->config.back_hint : "Back";
    // The text is written to the caller's buffer and returned from there, so the buffer must live
    // as long as the hint is used. The second wording overwrites the first.
    snprintf(buffer, size, "%s  Select    %s  Back    D-pad / Arrows  Navigate", accept, back);
    if (ImGui::CalcTextSize(buffer).x <= width) return buffer;
    snprintf(buffer, size, "%s  Select    %s  Back", accept, back);
    return buffer;
}

}  // namespace

namespace {

// The title, and the subtitle at the right while both fit whole.
void draw_header(const kui_overlay *o, const kui_overlay_theme &t, float avail_w) {
    const ImVec4 accent = v4(t.accent), dim = v4(t.text_dim);
    const char *title = o->config.title ? o->config.title : "Settings";
    const char *subtitle = o->config.subtitle && o->config.subtitle[0] ? o->config.subtitle : nullptr;
    const float sub_w = subtitle ? ImGui::CalcTextSize(subtitle).x : 0;
    // Two spacings are kept between them: a title of 120 and a subtitle of 200 with a spacing of 8
    // need 336. When that is too much the subtitle is dropped whole and the title gets the full
    // width.
    const bool both = subtitle && ImGui::CalcTextSize(title).x + t.spacing * 2 + sub_w <= avail_w;
    // Taken before the title moves the cursor, so that the subtitle lands on the same line.
    const ImVec2 head = ImGui::GetCursorScreenPos();
    kui_text_fit_item(title, both ? avail_w - sub_w - 2 * t.spacing : avail_w, &accent.x);
    if (both)
        kui_text_fit(ImGui::GetWindowDrawList(), ImVec2(head.x + avail_w - sub_w, head.y), ImGui::GetColorU32(dim),
                     subtitle, head.x + avail_w);
    ImGui::Separator();
}

// The footer: the status line (a refusal, "Press again to quit") on a line
// of its own, then the hint beside the Resume button. Measured before the
// body so that the body ends above it.
struct footer_plan {
    float button_w, button_h;
    float hint_w, hint_h;
    // Points to a literal or into this plan's own hint_buffer. A copied plan would still point
    // into the first one, so it is passed by pointer or reference.
    const char *hint;
    bool status;
    float height;
    char hint_buffer[256];
};

// Measures with the current font, so it has to run inside the window and after its font scale is
// set.
void plan_footer(const kui_overlay *o, const kui_overlay_theme &t, bool touch, float avail_w, footer_plan *f) {
    const ImGuiStyle &style = ImGui::GetStyle();
    f->button_w = ImGui::CalcTextSize("Resume").x + 2 * std::max(style.FramePadding.x, t.spacing);
    if (touch) f->button_w = std::max(f->button_w, 320.0f);
    f->button_h = touch ? std::max(t.row_height * 0.82f, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
    f->hint_w = std::max(avail_w - f->button_w - t.spacing, 1.0f);
    f->hint = touch ? "Tap a section or setting" : footer_hint(o, f->hint_w, f->hint_buffer, sizeof f->hint_buffer);
    f->hint_h = kui_text_wrapped_height(f->hint, f->hint_w);
    // Decided once here: if drawing the body sets a new status, draw_footer still draws the footer
    // that the height was measured for.
    f->status = o->status_frames > 0;
    const float status_h = f->status ? kui_text_wrapped_height(o->status_text, avail_w) + style.ItemSpacing.y : 0;
    // The two spacings and the 1 are for the separator and the gaps around it. A button of 22
    // beside a hint of 16 with a spacing of 8 makes 39, and a status line of 16 adds 24.
    f->height = status_h + std::max(f->hint_h, f->button_h) + style.ItemSpacing.y * 2 + 1;
}

void draw_footer(kui_overlay *o, const kui_overlay_theme &t, const footer_plan &f, float avail_w) {
    const ImVec4 status = v4(kui_overlay_status_color(o, t)), dim = v4(t.text_dim);
    ImGui::Separator();
    if (f.status) {
        kui_text_wrapped_item(o->status_text, avail_w, &status.x);
        // The status lasts for a number of drawn frames, not a length of time.
        o->status_frames--;
    }
    const ImVec2 foot = ImGui::GetCursorScreenPos();
    // Hint and button are each centred in the height of the taller one, so a wrapped hint and a
    // single button line up.
    const float row_h = std::max(f.hint_h, f.button_h);
    ImGui::SetCursorScreenPos(ImVec2(foot.x, foot.y + (row_h - f.hint_h) * 0.5f));
    kui_text_wrapped_item(f.hint, f.hint_w, &dim.x);
    ImGui::SetCursorScreenPos(ImVec2(foot.x + avail_w - f.button_w, foot.y + (row_h - f.button_h) * 0.5f));
    if (kui_button("Resume", ImVec2(f.button_w, f.button_h))) kui_overlay_close(o);
}

// The categories in a pane of their own beside the selected one's rows.
void draw_body_wide(kui_overlay *o, const kui_overlay_theme &t, bool touch, const kui_overlay_layout &l,
                    float avail_w, float body) {
    const ImVec4 accent = v4(t.accent);
    // Without touch the categories get 30 percent of the width up to 190 pixels: 600 gives 180.
    // Touch takes a fifth of the window, but at least 280.
    const float side = touch ? std::clamp(l.width * 0.2f, 280.0f, 520.0f) : std::min(190.0f, avail_w * 0.3f);
    ImGui::BeginChild("##sections", ImVec2(side, body), ImGuiChildFlags_Border);
    for (uint64_t c = 0; c < o->category_count; c++) {
        ImGui::PushID((int)c);
        // The ring goes away once the keys act on the rows, while the highlight of the selected
        // category stays.
        const bool focused = !o->in_rows && c == o->selected_category;
        // A click here sets the category and leaves in_rows as it is. The hover test comes only
        // when there was no click, and its row of -1 stands for the category itself.
        if (fitted_selectable(o, t, category_name(o, c), c == o->selected_category, focused, t.row_height))
            o->selected_category = c;
        else if (ImGui::IsItemHovered())
            kui_overlay_hover(o, c, -1, pointer_moved());
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##items", ImVec2(0, body), ImGuiChildFlags_Border);
    // Read after the loop, so a category clicked in this frame already shows its rows. With no
    // categories the pane stays empty.
    if (o->selected_category < o->category_count) {
        kui_text_fit_item(category_name(o, o->selected_category), ImGui::GetContentRegionAvail().x, &accent.x);
        ImGui::Separator();
        draw_rows(o, t, touch);
    }
    ImGui::EndChild();
}

// One pane: the categories, or the selected one's rows under a Back button.
void draw_body_narrow(kui_overlay *o, const kui_overlay_theme &t, bool touch, float body) {
    ImGui::BeginChild("##content", ImVec2(0, body), ImGuiChildFlags_Border);
    if (o->in_rows && o->selected_category < o->category_count) {
        const ImGuiStyle &st = ImGui::GetStyle();
        if (kui_button("< Back", ImVec2(ImGui::CalcTextSize("< Back").x + 2 * st.FramePadding.x, ImGui::GetFrameHeight())))
            kui_overlay_leave_rows(o);
        ImGui::SameLine();
        kui_text_fit_item(category_name(o, o->selected_category), ImGui::GetContentRegionAvail().x);
        ImGui::Separator();
        // Asked again because the Back button above may have left the rows in this very frame.
        if (o->in_rows) draw_rows(o, t, touch);
    } else {
        for (uint64_t c = 0; c < o->category_count; c++) {
            ImGui::PushID((int)c);
            // With a single list on show the selected category is also the one the keys act on, so
            // it always carries the ring.
            if (fitted_selectable(o, t, category_name(o, c), c == o->selected_category, c == o->selected_category,
                                  t.row_height))
                kui_overlay_select_category(o, c);
            else if (ImGui::IsItemHovered())
                kui_overlay_hover(o, c, -1, pointer_moved());
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
}

// The window's contents: header, body in one or two panes, footer.
void draw_window_contents(kui_overlay *o, const kui_overlay_theme &t, bool touch, const kui_overlay_layout &l, float s) {
    if (touch) {
        const float base = ImGui::GetFontSize();
        // Aims at a text height of 3.6 percent of the shorter side within 34 to 48 pixels: 1080
        // gives 38.9, which from a font of 16 is a scale of about 2.4. The scale never goes below
        // 1. It is set before anything is measured, as header, footer and rows take their sizes
        // from it.
        const float k = std::clamp(std::clamp(s * 0.036f, 34.0f, 48.0f) / (base > 0 ? base : 1), 1.0f, 4.0f);
        ImGui::SetWindowFontScale(k);
    }
    const float avail_w = ImGui::GetContentRegionAvail().x;
    draw_header(o, t, avail_w);
    footer_plan footer;
    plan_footer(o, t, touch, avail_w, &footer);
    // What the header left, less the footer; at least one frame high, so that a tiny window still
    // gets a pane of positive height.
    const float body = std::max(ImGui::GetContentRegionAvail().y - footer.height, ImGui::GetFrameHeight());
    if (l.wide)
        draw_body_wide(o, t, touch, l, avail_w, body);
    else
        draw_body_narrow(o, t, touch, body);
    draw_footer(o, t, footer, avail_w);
}

}  // namespace

// Called once a frame between ImGui's NewFrame and Render. While closed it draws at most the
// toast; while open it draws the backdrop, then the window, then the toast. The theme is looked up
// each time, so a changed config.theme shows in the next frame.
void kui_overlay_draw(kui_overlay *o) {
    if (!o || !ImGui::GetCurrentContext()) return;
    kui_overlay_theme t = kui_overlay_theme_for(o->config.theme);
    if (!o->open) {
        if (kui_overlay_has_toast(o)) draw_toast(o, t);
        return;
    }
    const ImGuiIO &io = ImGui::GetIO();
    const float dw = io.DisplaySize.x, dh = io.DisplaySize.y;
    if (dw <= 0 || dh <= 0) return;
    const bool touch = touch_layout(o);
    const float s = std::min(dw, dh);
    if (touch) t = scaled(t, s);
    // The background list lies behind all ImGui windows, so this darkens the picture but not the
    // menu. Adding 0.5 rounds: an alpha of 0.5 becomes 128.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(dw, dh),
                                                  IM_COL32(0, 0, 0, (int)(o->backdrop_alpha * 255 + 0.5f)));
    const kui_overlay_layout l = kui_overlay_layout_for(o, dw, dh);
    if (!touch) t = compact(t, l.width);
    ImGui::SetNextWindowPos(ImVec2(dw * 0.5f, dh * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(l.width, l.height), ImGuiCond_Always);
    // Has to come before Begin, which reads the window's padding, rounding and background.
    push_style(t, touch, o->opacity);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    if (!o->editing) flags |= ImGuiWindowFlags_NoNavInputs;
    if (ImGui::Begin("##kest-runtime-ui", nullptr, flags)) draw_window_contents(o, t, touch, l, s);
    ImGui::End();
    pop_style();
    // Comes after pop_style so that the toast rests on its own pushes alone.
    if (kui_overlay_has_toast(o)) draw_toast(o, t);
}
