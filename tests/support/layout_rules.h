// The rules a screen's layout is checked by, over the items it drew: a text
// with the width it needs and the room it was given, or an item a key or the
// pointer acts on; each with the clip rectangle it was drawn under. Plain
// records, so that any screen's drawing can report into them.
//
//   - no text needs more width than its room (its frame, cut by its clip
//     rectangle), unless it was cut with an ellipsis on purpose and what is
//     drawn fits;
//   - nothing is cut at the side by its clip rectangle (a row scrolled out of
//     a list at the top or bottom is not cut: it is reached by scrolling);
//   - nothing shows outside the display;
//   - no two interactive items overlap, no text lies partly over an item it
//     does not belong to, no two texts overlap;
//   - exactly one item holds the focus (where the screen has focus at all),
//     and it is in view whole (a list scrolls to it).
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

struct layout_rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    bool empty() const { return x1 - x0 <= 0.5f || y1 - y0 <= 0.5f; }
};

struct layout_item {
    bool interactive = false;
    std::string label;
    layout_rect rect, room, clip;
    float needed = 0;
    bool ellipsis = false, focused = false;
    unsigned layer = 0;  // the window it is drawn in: layers above others may cover them
};

inline layout_rect layout_intersect(const layout_rect &a, const layout_rect &b) {
    layout_rect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    if (r.x1 < r.x0) r.x1 = r.x0;
    if (r.y1 < r.y0) r.y1 = r.y0;
    return r;
}

inline bool layout_contains(const layout_rect &outer, const layout_rect &inner, float slack = 1.0f) {
    return inner.x0 >= outer.x0 - slack && inner.y0 >= outer.y0 - slack && inner.x1 <= outer.x1 + slack &&
           inner.y1 <= outer.y1 + slack;
}

inline std::string layout_describe(const layout_item &i) {
    char b[96];
    snprintf(b, sizeof b, " at %.0f,%.0f-%.0f,%.0f", i.rect.x0, i.rect.y0, i.rect.x1, i.rect.y1);
    return "\"" + i.label.substr(0, 48) + "\"" + b;
}

// The faults of one screen; `focus_expected` false for a screen without a
// focus (a toast alone).
inline std::vector<std::string> layout_faults(const std::vector<layout_item> &items, float display_w, float display_h,
                                              bool focus_expected) {
    std::vector<std::string> faults;
    const layout_rect display{0, 0, display_w, display_h};
    const float slack = 0.5f;
    std::vector<layout_rect> visible(items.size());
    for (size_t i = 0; i < items.size(); i++) visible[i] = layout_intersect(items[i].rect, items[i].clip);
    int focused = 0;
    for (size_t i = 0; i < items.size(); i++) {
        const layout_item &it = items[i];
        if (it.focused) focused++;
        if (it.focused && !layout_contains(it.clip, it.rect))
            faults.push_back("the focused item is not in view whole: " + layout_describe(it));
        if (!it.interactive) {
            layout_rect room = it.room;
            room.x1 = std::min(room.x1, it.clip.x1);
            room.x0 = std::max(room.x0, it.clip.x0);
            if (it.needed > room.width() + slack && !it.ellipsis)
                faults.push_back("text wider than its room (" + std::to_string((int)it.needed) + " > " +
                                 std::to_string((int)room.width()) + "): " + layout_describe(it));
            if (it.ellipsis && it.rect.width() > room.width() + slack)
                faults.push_back("cut text still wider than its room: " + layout_describe(it));
        }
        if (visible[i].empty()) continue;  // scrolled out of its list
        if (it.rect.x0 < it.clip.x0 - slack || it.rect.x1 > it.clip.x1 + slack)
            faults.push_back("cut at the side by its clip rectangle: " + layout_describe(it));
        if (!layout_contains(display, visible[i]))
            faults.push_back("outside the window: " + layout_describe(it));
    }
    for (size_t i = 0; i < items.size(); i++) {
        if (visible[i].empty()) continue;
        for (size_t j = i + 1; j < items.size(); j++) {
            if (visible[j].empty() || items[i].layer != items[j].layer) continue;
            // Neighbours that share an edge, down to a pixel of rounding
            // (lists of selectables are packed edge to edge), do not overlap.
            const layout_rect both = layout_intersect(visible[i], visible[j]);
            if (both.width() <= 1.5f || both.height() <= 1.5f) continue;
            const layout_item &a = items[i], &b = items[j];
            if (a.interactive && b.interactive) {
                faults.push_back("interactive items overlap: " + layout_describe(a) + " and " + layout_describe(b));
            } else if (a.interactive != b.interactive) {
                const size_t text = a.interactive ? j : i, item = a.interactive ? i : j;
                if (!layout_contains(visible[item], visible[text]))
                    faults.push_back("text partly under an item: " + layout_describe(items[text]) + " and " +
                                     layout_describe(items[item]));
            } else {
                faults.push_back("texts overlap: " + layout_describe(a) + " and " + layout_describe(b));
            }
        }
    }
    if (focus_expected && focused != 1)
        faults.push_back(std::to_string(focused) + " focused items, not one");
    if (!focus_expected && focused != 0) faults.push_back("a focused item on a screen without focus");
    return faults;
}
