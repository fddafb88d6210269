// The drawing routines every launcher screen shares: card buttons, section
// headings, drop shadows, cover art and fitted pictures, table rows, label
// columns, combos, verdict marks and left-ellipsised paths. Each draws into
// the current ImGui window with the theme passed, or the run's theme
// (kui_current_theme; the default theme outside a run).
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>

struct kui_theme;
struct kui_texture;

// The theme a widget uses for `theme` (null: the run's, else the default).
const kui_theme *kui_widget_theme(const kui_theme *theme);

// A card-like button in the accent colours; keyboard and gamepad
// navigable. A disabled card never reports hover or press.
bool kui_card_button(const char *id, const char *label, ImVec2 size, bool enabled, bool play_icon);
// A heading with an accent bar, its letters spaced out.
void kui_section_heading(const char *text);
// Layers of growing, fading rectangles around min..max (outermost first).
void kui_draw_shadow(ImDrawList *draw_list, ImVec2 min, ImVec2 max, float rounding, ImVec4 colour,
                     float intensity, int layers);
// The box art fitted into height x width, or a cartridge drawn in the
// theme's colours without a picture.
void kui_draw_cover_art(const kui_texture *texture, float height, float width);
// The picture scaled to fit width x height (a dummy of that size without).
void kui_image_fit(const kui_texture *texture, float width, float height);
ImU32 kui_color_with_alpha(ImVec4 colour, float factor);
// A row of a three-column table: label (dim), value, optional verdict mark.
void kui_table_row(const char *label, const char *value, const kui_theme *theme, bool show_mark,
                   bool ok);
// A read-only single-line field whose text can be selected and copied.
void kui_input_text_compact(const char *label, char *buffer, size_t buffer_size,
                            const kui_theme *theme);
// A dim label; the next item at column_x from the row start (> 0), else
// after a medium gap.
void kui_label_column(const char *label, const kui_theme *theme, float column_x);
// A dim label; the next item, `width` wide, ends at the right edge.
void kui_label_right(const char *label, const kui_theme *theme, float width);

struct kui_combo_item {
    int32_t value;
    const char *text;
};
// A labelled combo 150 wide at the right edge: the value chosen, else
// the current one.
int kui_combo_row(const char *label, const kui_theme *theme, const char *id,
                  const kui_combo_item *items, int count, int current);
// A tick (ok) or a cross the size of the font.
void kui_verdict_mark(bool ok, const kui_theme *theme);
void kui_center_vertically(float box_height, float item_height);
// A table's header row. The headers only name the columns: the keyboard and
// the controller pass over them (a click still sorts or resizes where the
// table allows it).
void kui_table_headers_row();
// The text when it fits `width`, else "…" and as many of its last whole
// characters as fit (never half a UTF-8 sequence); "…" alone when none.
const char *kui_ellipsize_left(const char *text, float width, char *out, size_t out_size);
