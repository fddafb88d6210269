// What the window's screens draw, item by item, for a layout check: every
// text with the width it needs and the room it was given, every item a key
// or the pointer acts on, and which of them holds the focus. The screens
// report through kui_probe_text and kui_probe_item; nothing is recorded
// unless a receiver is installed (tests install one), so the program pays a
// null check per item. The texts are drawn through the helpers below, which
// fit them to their room (cut with an ellipsis, or wrapped) and report them.
#pragma once

#include <cstddef>

struct ImVec2;
struct ImDrawList;

struct kui_probe_rect {
    float x0, y0, x1, y1;
};

enum kui_probe_kind : int {
    KUI_PROBE_TEXT = 0,         // a text: `needed` is its width, `ellipsis` when cut on purpose
    KUI_PROBE_INTERACTIVE = 1,  // an item a click or a key acts on
};

struct kui_probe_item {
    int kind;
    const char *label;    // the text drawn (a text) or the item's name
    kui_probe_rect rect;  // where it is drawn
    kui_probe_rect room;  // the frame it must stay in (its box, or the clip rectangle)
    kui_probe_rect clip;  // the clip rectangle it was drawn under
    float needed;         // a text's own width (of its widest line)
    bool ellipsis;        // a text cut to its room with "..." on purpose
    bool focused;         // the item the keys act on, drawn focused
    unsigned layer;       // the top window it is drawn in
};

using kui_probe_receiver = void (*)(const kui_probe_item &item);
// Installs the receiver (null: none).
void kui_probe_install(kui_probe_receiver receiver);
bool kui_probe_active();

// The last ImGui item (a button, a selectable), in the current window.
void kui_probe_last_item(const char *name, bool focused);
// A rectangle a key or the pointer acts on, drawn by hand.
void kui_probe_rect_item(const char *name, const kui_probe_rect &rect, bool focused);

// An ImGui button reported with its label as a text inside it.
bool kui_button(const char *label, const ImVec2 &size, bool focused = false);

// One line at `at` that must end before `right`: drawn whole when it fits,
// else cut with "..." to fit. Returns the width drawn.
float kui_text_fit(ImDrawList *list, const ImVec2 &at, unsigned int color, const char *text, float right);
// A text wrapped to `width` at `at`; returns its height.
float kui_text_wrapped(ImDrawList *list, const ImVec2 &at, unsigned int color, const char *text, float width);
// The same as an ImGui item at the cursor, within the window's content.
void kui_text_fit_item(const char *text, float width, const float *color = nullptr);
// A text wrapped to `width` at the cursor (an ImGui item); returns its height.
float kui_text_wrapped_item(const char *text, float width, const float *color = nullptr);
// Height a text takes when wrapped to `width` in the current font.
float kui_text_wrapped_height(const char *text, float width);
// The text cut to `right - left` with "..." (or whole), into `out`.
void kui_text_ellipsize(const char *text, float width, char *out, size_t size);
