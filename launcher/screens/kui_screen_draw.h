// Drawing helpers shared by the screens' files: theme colours as ImGui
// colours, and the modal popups opened by a flag of the model.
#pragma once

#include <imgui.h>

#include <cstddef>

#include "launcher/core/kui_theme.h"

inline ImVec4 kui_col(const kui_theme *t, int c) {
    return ImVec4(t->colours[c][0], t->colours[c][1], t->colours[c][2], t->colours[c][3]);
}

inline ImU32 kui_packed(const kui_theme *t, int c, float alpha_factor = 1.0f) {
    return ImGui::ColorConvertFloat4ToU32(
        ImVec4(t->colours[c][0], t->colours[c][1], t->colours[c][2], t->colours[c][3] * alpha_factor));
}

// Begins the centred, self-sizing modal `name` while `wanted` holds. It opens
// only while no other popup is open (the window's order decides which of two
// wanted at once shows first); with `close_when_cleared` it closes itself in
// the first frame that finds the flag cleared. True inside the popup (the
// caller ends it with EndPopup).
bool kui_begin_flag_modal(const char *name, bool wanted, bool close_when_cleared,
                          ImGuiWindowFlags extra = ImGuiWindowFlags_None);

// Inside a popup: true in the frame Escape or a controller's B was pressed
// while this popup was the top one (also in the frame before, so that the
// key that closed a drop-down list inside it does not close it too). The
// popup then does what its Cancel does.
bool kui_popup_cancel_key();

// Inside a popup, before the text field it is opened to fill: the field
// takes the typing from the popup's first frame, whether a click, Return or
// a controller opened it, instead of waiting for a click of its own.
void kui_type_here_on_open();

// For a part of a page drawn every frame while it shows: true when it was
// not drawn in the frame before (the page arrived, or came back), or it is
// drawn in another window than before (a new window starts its frames at 0
// again, which could match the old count).
struct kui_frame_mark {
    const void *context = nullptr;
    int frame = -2;
};
bool kui_drawn_anew(kui_frame_mark *mark);

// The colour of a verdict tone (kui_screen_rules.h).
ImVec4 kui_tone_colour(const kui_theme *t, int tone);

// A child window that keyboard and gamepad navigation cross into as if its
// items were the parent's: arrows move from PLAY to any control of the page.
inline bool kui_child(const char *id, ImVec2 size, ImGuiChildFlags child_flags = 0,
                      ImGuiWindowFlags window_flags = 0) {
    return ImGui::BeginChild(id, size, child_flags, window_flags | ImGuiWindowFlags_NavFlattened);
}

// Reports the last item under `label` to the item hooks of a test context
// (widgets such as combos do not report their label themselves); `id` is
// the item's ID, taken before the widget began.
void kui_report_item(unsigned int id, const char *label);
// Texts drawn by the screens. A text reports itself to the item hooks under
// its own words, so that a test context can find what a screen said (the
// program sets no hooks). The coloured and wrapped texts are passed through
// kui_text first; a width of 0 wraps at the window's edge.
void kui_item_text(const char *text);
void kui_coloured_text(ImVec4 colour, const char *text);
void kui_wrapped_text(ImVec4 colour, const char *text, float width = 0);
// A name or a chat text with its emoji as glyphs (into out).
const char *kui_emoji_shown(const char *text, char *out, size_t size);
// BeginCombo that reports its label to the item hooks.
bool kui_begin_combo(const char *label, const char *preview, ImGuiComboFlags flags = 0);

// Opens a folder or a web page with the desktop's opener (xdg-open, given the
// target as one argument, never through a shell); openers that ended are
// collected once a frame.
void kui_open_with_desktop(const char *target);
void kui_collect_openers();
