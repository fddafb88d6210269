// The settings overlay's model: building the row table, categories,
// navigation, value changes, status and toast.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "window/overlay.h"

namespace {

// A null or an empty category falls under "Settings", so such rows share one category with rows
// that name "Settings" themselves.
const char *category_of(const kui_overlay_setting *row) {
    return row->category && row->category[0] ? row->category : "Settings";
}

// Copies at most size - 1 bytes and always terminates; null text gives an empty string. The size
// must be at least 1, because size - 1 would wrap on 0. A 48-byte status_text thus keeps the first
// 47 bytes of a longer message.
void copy_cut(char *out, size_t size, const char *text) {
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) memcpy(out, text, n);
    out[n] = 0;
}

// Empty or null text also zeroes the frame count, so a blank status never counts as one being
// shown.
void set_status(kui_overlay *o, const char *text, int32_t frames, bool ok) {
    copy_cut(o->status_text, sizeof o->status_text, text);
    o->status_frames = o->status_text[0] ? frames : 0;
    o->status_ok = ok;
}

// The engine's own "Done" or "Saved" after a host call, unless the host
// showed a message of its own in that call ("Mod setting applied"), which
// would otherwise be replaced before it was ever drawn.
struct status_watch {
    // The status as it stood before the host call; engine_says compares it with the status
    // afterwards.
    char text[48];
    int32_t frames;
    // Must be constructed before the callback runs, otherwise the host's own message would be
    // taken for the old one.
    explicit status_watch(const kui_overlay *o) : frames(o->status_frames) { memcpy(text, o->status_text, 48); }
    void engine_says(kui_overlay *o, const char *status) const {
        // Both parts are compared because the host may show the same text again: if 100 frames of
        // it were left and the host renews it to 180, only the count tells that it spoke.
        if (o->status_frames == frames && memcmp(text, o->status_text, 48) == 0) set_status(o, status, 90, true);
    }
};

// These rows carry no choice_values and start at minimum 0, so a label's position is the value the
// host receives: "Exclusive" is 2. Reordering the labels changes what they set.
const char *const fullscreen_labels[] = {"Windowed", "Borderless", "Exclusive"};
const char *const texture_labels[] = {"Nearest", "Linear"};
const char *const fmv_labels[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Pairs a capability bit with its row template. The build copies the template before adjusting it,
// so the shared table stays as written.
struct standard_row {
    uint64_t bit;
    kui_overlay_setting row;
};

// In table order: bit 16 comes between bits 6 and 7.
const standard_row standard_rows[] = {
    {KUI_CAP_FULLSCREEN,
     {"display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", KUI_OVERLAY_CHOICE, 0, 2,
      1, (const char **)fullscreen_labels, 3, nullptr}},
    {KUI_CAP_WINDOW_SCALE,
     {"display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", KUI_OVERLAY_RANGE,
      1, 8, 1, nullptr, 0, nullptr}},
    {KUI_CAP_VIEW_MODE,
     {"display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.",
      KUI_OVERLAY_CHOICE, 0, 2, 1, nullptr, 0, nullptr}},
    {KUI_CAP_WIDESCREEN_HUD,
     {"display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", KUI_OVERLAY_TOGGLE,
      0, 1, 1, nullptr, 0, nullptr}},
    {KUI_CAP_INTEGER_SCALE,
     {"graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.",
      KUI_OVERLAY_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}},
    {KUI_CAP_LINEAR_FILTER,
     {"graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", KUI_OVERLAY_TOGGLE, 0, 1,
      1, nullptr, 0, nullptr}},
    {KUI_CAP_TEXTURE_FILTER,
     {"graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.",
      KUI_OVERLAY_CHOICE, 0, 1, 1, (const char **)texture_labels, 2, nullptr}},
    {KUI_CAP_FMV_FILTER,
     {"graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.",
      KUI_OVERLAY_CHOICE, 0, 3, 1, (const char **)fmv_labels, 4, nullptr}},
    {KUI_CAP_RESOLUTION_SCALE,
     {"graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.",
      KUI_OVERLAY_RANGE, 1, 8, 1, nullptr, 0, nullptr}},
    {KUI_CAP_COLOR_CORRECTION,
     {"graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.",
      KUI_OVERLAY_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}},
    {KUI_CAP_LCD_GHOSTING,
     {"graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", KUI_OVERLAY_TOGGLE,
      0, 1, 1, nullptr, 0, nullptr}},
    {KUI_CAP_AUDIO,
     {"audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", KUI_OVERLAY_TOGGLE, 0, 1, 1, nullptr, 0,
      nullptr}},
    {KUI_CAP_VOLUME,
     {"audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", KUI_OVERLAY_RANGE, 0, 100, 5, nullptr, 0,
      nullptr}},
    {KUI_CAP_RESUME,
     {"system.resume", "System", "Resume game", "Close settings and return to the game.", KUI_OVERLAY_ACTION, 0, 0, 0,
      nullptr, 0, nullptr}},
    {KUI_CAP_SAVE_STATE,
     {"system.save_state", "System", "Save state", "Save the current state.", KUI_OVERLAY_ACTION, 0, 0, 0, nullptr,
      0, nullptr}},
    {KUI_CAP_LOAD_STATE,
     {"system.load_state", "System", "Load state", "Load the current state slot.", KUI_OVERLAY_ACTION, 0, 0, 0,
      nullptr, 0, nullptr}},
    {KUI_CAP_RESET,
     {"system.reset", "System", "Reset game", "Reset the emulated machine.", KUI_OVERLAY_ACTION, 0, 0, 0, nullptr, 0,
      nullptr}},
};

// Indexed by view mode, and used for each mode whose label in the config is null.
const char *const default_view_labels[3] = {"Native", "16:9 fixed", "Adaptive"};

// The length of the list that up and down currently walk: the selected category's rows, or the
// categories themselves.
uint64_t list_size(const kui_overlay *o) {
    return o->in_rows ? kui_overlay_row_count(o, o->selected_category) : o->category_count;
}

// Since free accepts null, this also serves a build that failed halfway and overlays made directly
// by kui_overlay_create, whose owned pointers stay null.
void free_owned(kui_overlay_setting *rows, const char **labels, int32_t *values) {
    free(rows);
    free((void *)labels);
    free(values);
}

}  // namespace

// Copies the config but not the rows it points to. The row table, its strings and its label arrays
// must therefore outlive the overlay; kui_overlay_build meets this for the table by handing over
// one of its own.
kui_overlay *kui_overlay_create(const kui_overlay_config *config) {
    if (!config || !config->rows || config->row_count == 0) return nullptr;
    kui_overlay *o = (kui_overlay *)calloc(1, sizeof(kui_overlay));
    if (!o) return nullptr;
    // Each row adds at most one category, so one slot per row is always enough.
    o->categories = (const char **)calloc(config->row_count, sizeof(const char *));
    if (!o->categories) {
        free(o);
        return nullptr;
    }
    o->config = *config;
    o->backdrop_alpha = 150.0f / 255.0f;
    o->opacity = 1.0f;
    // Categories are listed in order of first appearance, and their names point into the rows.
    // Rows in Display, Graphics, Display give two categories, Display first.
    for (uint64_t i = 0; i < o->config.row_count; i++) {
        const char *name = category_of(&o->config.rows[i]);
        bool known = false;
        for (uint64_t c = 0; c < o->category_count && !known; c++) known = strcmp(o->categories[c], name) == 0;
        if (!known) o->categories[o->category_count++] = name;
    }
    return o;
}

kui_overlay *kui_overlay_build(const kui_overlay_config *config) {
    if (!config) return nullptr;
    // Only the bits that name a standard row count: any other bit would add
    // a zeroed row without key or label.
    const uint64_t caps = config->capabilities & KUI_CAP_ALL;
    // Each bit of KUI_CAP_ALL has exactly one entry in standard_rows, so the bit count is the
    // number of rows the loop below will add. For example 0x1C33 has seven bits set and yields
    // seven standard rows.
    uint64_t count = (uint64_t)__builtin_popcountll(caps) + (config->extra_rows ? config->extra_row_count : 0);
    if (count == 0) return nullptr;
    kui_overlay_setting *rows = (kui_overlay_setting *)calloc(count, sizeof(kui_overlay_setting));
    const char **view_labels = nullptr;
    int32_t *view_values = nullptr;
    if (!rows) return nullptr;
    uint64_t views = 0;
    if (caps & KUI_CAP_VIEW_MODE) {
        view_labels = (const char **)calloc(3, sizeof(const char *));
        view_values = (int32_t *)calloc(3, sizeof(int32_t));
        if (!view_labels || !view_values) {
            free_owned(rows, view_labels, view_values);
            return nullptr;
        }
        // Native, mode 0, is always offered; the other two need their bit in view_modes. With
        // view_modes 4 the lists become labels {Native, Adaptive} and values {0, 2}. The separate
        // value list is what lets a step skip the missing mode 1.
        for (int32_t mode = 0; mode < 3; mode++) {
            if (mode > 0 && !(config->view_modes & (1u << mode))) continue;
            const char *label = config->view_mode_labels[mode];
            view_labels[views] = label ? label : default_view_labels[mode];
            view_values[views++] = mode;
        }
    }
    uint64_t n = 0;
    for (const standard_row &s : standard_rows) {
        if (!(caps & s.bit)) continue;
        kui_overlay_setting r = s.row;
        // A maximum of zero or less means the host set none, and the row keeps a limit of 8.
        if (s.bit == KUI_CAP_WINDOW_SCALE) r.maximum = config->window_scale_max > 0 ? config->window_scale_max : 8;
        if (s.bit == KUI_CAP_RESOLUTION_SCALE)
            r.maximum = config->resolution_scale_max > 0 ? config->resolution_scale_max : 8;
        // The view lists differ per overlay, so they are allocated and owned by it instead of
        // standing in the static table.
        if (s.bit == KUI_CAP_VIEW_MODE) {
            r.choice_labels = view_labels;
            r.choice_values = view_values;
            r.choice_count = views;
        }
        rows[n++] = r;
    }
    // Extra rows follow the standard ones and are copied by value. The caller's array is no longer
    // read through the table, but the strings and choice arrays its rows point to still are.
    for (uint64_t i = 0; config->extra_rows && i < config->extra_row_count; i++) rows[n++] = config->extra_rows[i];
    kui_overlay_config copy = *config;
    copy.rows = rows;
    copy.row_count = n;
    kui_overlay *o = kui_overlay_create(&copy);
    // A failed create leaves the rows and view lists with this function. Ownership passes to the
    // overlay only through the three assignments below, after success.
    if (!o) {
        free_owned(rows, view_labels, view_values);
        return nullptr;
    }
    o->owned_rows = rows;
    o->owned_view_labels = view_labels;
    o->owned_view_values = view_values;
    return o;
}

void kui_overlay_destroy(kui_overlay *o) {
    if (!o) return;
    // An overlay destroyed while open still reports closing, so the host gets a 0 for every 1.
    // This runs before anything is freed, and the host's user data must still be alive here.
    if (o->open && o->config.open_changed) o->config.open_changed(o->config.user, 0);
    free((void *)o->categories);
    free_owned(o->owned_rows, o->owned_view_labels, o->owned_view_values);
    free(o);
}

// Returns to the category list even when already open, but keeps the selected category, so the
// menu reopens where it was left. The callback runs only on a real change from closed to open.
void kui_overlay_open(kui_overlay *o) {
    if (!o) return;
    o->in_rows = 0;
    o->selected_row = 0;
    if (o->open) return;
    o->open = 1;
    if (o->config.open_changed) o->config.open_changed(o->config.user, 1);
}

void kui_overlay_close(kui_overlay *o) {
    if (!o) return;
    // Text editing ends even if the overlay was already closed.
    o->editing = 0;
    if (!o->open) return;
    o->open = 0;
    o->in_rows = 0;
    if (o->config.open_changed) o->config.open_changed(o->config.user, 0);
}

bool kui_overlay_is_open(const kui_overlay *o) { return o && o->open; }

// Returns whether the overlay consumed the input. Closed, it takes only a fresh press of the
// toggle; open, it takes everything, including releases and unknown codes, so the caller can keep
// them from the game.
bool kui_overlay_input(kui_overlay *o, int32_t code, bool pressed, bool repeat) {
    if (!o) return false;
    if (!o->open) {
        if (code != KUI_NAV_TOGGLE || !pressed || repeat) return false;
        kui_overlay_open(o);
        return true;
    }
    if (!pressed) return true;
    switch (code) {
    case KUI_NAV_TOGGLE:
        // Without the repeat check, holding the key that opened the menu would close it again.
        if (!repeat) kui_overlay_close(o);
        break;
    case KUI_NAV_BACK:
        // Back climbs one level per press, from rows to categories to closed; a held key must not
        // run through both.
        if (repeat) break;
        if (o->in_rows) kui_overlay_leave_rows(o);
        else kui_overlay_close(o);
        break;
    case KUI_NAV_UP:
    case KUI_NAV_DOWN: {
        const uint64_t n = list_size(o);
        // A reference, so the same arithmetic moves whichever cursor is active.
        uint64_t &index = o->in_rows ? o->selected_row : o->selected_category;
        if (n == 0) index = 0;
        else if (code == KUI_NAV_UP) index = index == 0 || index >= n ? n - 1 : index - 1;
        else index = index + 1 >= n ? 0 : index + 1;
        break;
    }
    case KUI_NAV_ACCEPT:
        if (o->in_rows) kui_overlay_change_value(o, 1, pressed, repeat);
        else if (!repeat && o->selected_category < o->category_count) kui_overlay_select_category(o, o->selected_category);
        break;
    case KUI_NAV_LEFT:
    case KUI_NAV_RIGHT:
        // Passing pressed as false keeps left and right from firing actions or starting a text
        // edit; only accept does that.
        if (o->in_rows) kui_overlay_change_value(o, code == KUI_NAV_LEFT ? -1 : 1, false, repeat);
        break;
    default: break;
    }
    return true;
}

void kui_overlay_select_category(kui_overlay *o, uint64_t index) {
    if (!o || index >= o->category_count) return;
    o->selected_category = index;
    o->selected_row = 0;
    o->in_rows = 1;
}

void kui_overlay_leave_rows(kui_overlay *o) {
    if (!o) return;
    o->in_rows = 0;
    o->selected_row = 0;
}

void kui_overlay_hover(kui_overlay *o, uint64_t category, int64_t row, bool pointer_moved) {
    if (!o || !pointer_moved) return;
    if (row < 0) {
        if (category < o->category_count) o->selected_category = category;
        return;
    }
    // Rows count only for the category already selected. The cast is sound because negative rows
    // returned above.
    if (category != o->selected_category || (uint64_t)row >= kui_overlay_row_count(o, category)) return;
    o->selected_row = (uint64_t)row;
    o->in_rows = 1;
}

// Counts by comparing names over the whole table, so a category's rows need not be adjacent.
uint64_t kui_overlay_row_count(const kui_overlay *o, uint64_t category) {
    if (!o || category >= o->category_count) return 0;
    uint64_t n = 0;
    for (uint64_t i = 0; i < o->config.row_count; i++) n += strcmp(category_of(&o->config.rows[i]), o->categories[category]) == 0;
    return n;
}

const kui_overlay_setting *kui_overlay_row_at(const kui_overlay *o, uint64_t category, uint64_t index) {
    if (!o || category >= o->category_count) return nullptr;
    // The index is decremented only on rows of the category, because && skips it for others. Index
    // 1 passes over the first match and returns the second; an index beyond the last match ends in
    // null.
    for (uint64_t i = 0; i < o->config.row_count; i++)
        if (strcmp(category_of(&o->config.rows[i]), o->categories[category]) == 0 && index-- == 0) return &o->config.rows[i];
    return nullptr;
}

bool kui_overlay_get_value(const kui_overlay *o, const kui_overlay_setting *row, int32_t *out) {
    return o && row && o->config.get && o->config.get(o->config.user, row, out);
}

// Leaves a terminated string whenever the buffer has room: empty if there is no getter or it
// fails, and with the last byte forced to zero in case the getter filled everything.
void kui_overlay_get_text(const kui_overlay *o, const kui_overlay_setting *row, char *buffer, uint64_t size) {
    if (!buffer || !size) return;
    buffer[0] = 0;
    if (o && row && o->config.get_text && !o->config.get_text(o->config.user, row, buffer, size)) buffer[0] = 0;
    buffer[size - 1] = 0;
}

bool kui_overlay_row_enabled(const kui_overlay *o, const kui_overlay_setting *row) {
    if (!o || !row) return false;
    // Without an enabled callback every row counts as enabled.
    return !o->config.enabled || o->config.enabled(o->config.user, row);
}

// Applies one step to the selected row. Only the sign of direction matters, and pressed is true
// only for an accept, which actions and text rows require.
void kui_overlay_change_value(kui_overlay *o, int32_t direction, bool pressed, bool repeat) {
    if (!o) return;
    const kui_overlay_setting *row = kui_overlay_row_at(o, o->selected_category, o->selected_row);
    if (!row || !kui_overlay_row_enabled(o, row)) return;
    if (row->kind == KUI_OVERLAY_ACTION) {
        if (!pressed || repeat || !o->config.activate) return;
        const status_watch watch(o);
        if (o->config.activate(o->config.user, row)) watch.engine_says(o, "Done");
        return;
    }
    if (row->kind == KUI_OVERLAY_TEXT) {
        if (!pressed || repeat) return;
        // Editing works on a copy in edit_buffer; the host's value changes only through
        // kui_overlay_commit_text.
        kui_overlay_get_text(o, row, o->edit_buffer, sizeof o->edit_buffer);
        o->editing = 1;
        return;
    }
    int32_t v = 0;
    // A row whose current value cannot be read is not changed, since every step starts from that
    // value.
    if (!o->config.set || !kui_overlay_get_value(o, row, &v)) return;
    // Computed in 64 bits so that a step from a value near the int32_t limits cannot overflow
    // before it is clamped.
    int64_t next = v;
    if (row->kind == KUI_OVERLAY_TOGGLE) {
        // A held key would otherwise flip the toggle back and forth.
        if (repeat) return;
        next = v == 0 ? 1 : 0;
    } else if (row->kind == KUI_OVERLAY_RANGE) {
        // A step of zero or less counts as 1. The result is clamped, not wrapped: volume 98 plus 5
        // becomes 100, and the next step down gives 95.
        const int64_t step = row->step <= 0 ? 1 : row->step;
        next = (int64_t)v + (direction < 0 ? -step : step);
        if (next < row->minimum) next = row->minimum;
        if (next > row->maximum) next = row->maximum;
    } else if (row->kind == KUI_OVERLAY_CHOICE) {
        // Without a choice count the choices are the values from minimum to maximum, so 0 to 2
        // makes three.
        const int64_t n = row->choice_count ? (int64_t)row->choice_count : (int64_t)row->maximum - row->minimum + 1;
        if (n < 1) return;
        const int64_t d = direction < 0 ? -1 : 1;
        if (row->choice_values) {
            // A value not in the list is treated as the first entry, so a step right from it lands
            // on the second.
            int64_t i = 0;
            for (int64_t k = 0; k < n; k++)
                if (row->choice_values[k] == v) {
                    i = k;
                    break;
                }
            // Adding n before the second remainder keeps a step left of the first entry
            // non-negative: with values {0, 2}, left from 0 gives (-1 % 2 + 2) % 2 = 1, hence
            // value 2.
            next = row->choice_values[((i + d) % n + n) % n];
        } else {
            // A non-negative remainder keeps a value far below the minimum
            // inside the choices.
            next = row->minimum + ((((int64_t)v - row->minimum + d) % n) + n) % n;
        }
    } else {
        return;
    }
    // At the end of a range, or with a single choice, nothing changes, so the host is not called
    // and no "Saved" appears.
    if (next == v) return;
    const status_watch watch(o);
    // When the host refuses, settings_changed is not called and any message the host showed stays.
    if (!o->config.set(o->config.user, row, (int32_t)next)) return;
    watch.engine_says(o, "Saved");
    if (o->config.settings_changed) o->config.settings_changed(o->config.user);
}

// Returns false with no "Saved" and no settings_changed when the host has no setter or rejects the
// text. It leaves the editing flag alone.
bool kui_overlay_commit_text(kui_overlay *o, const kui_overlay_setting *row, const char *text) {
    if (!o || !row || !text || !o->config.set_text || !o->config.set_text(o->config.user, row, text)) return false;
    set_status(o, "Saved", 90, true);
    if (o->config.settings_changed) o->config.settings_changed(o->config.user);
    return true;
}

void kui_overlay_status_message(kui_overlay *o, const char *text) {
    // Host messages last 180 frames, twice as long as the engine's own "Done" and "Saved".
    if (o) set_status(o, text, 180, false);
}

void kui_overlay_status_confirm(kui_overlay *o, const char *text) {
    if (o) set_status(o, text, 180, true);
}

// The toast has no frame count here: it stays until replaced, and passing null or empty for both
// lines clears it.
void kui_overlay_set_toast(kui_overlay *o, const char *title, const char *text) {
    if (!o) return;
    copy_cut(o->toast_title, sizeof o->toast_title, title);
    copy_cut(o->toast_text, sizeof o->toast_text, text);
}

bool kui_overlay_has_toast(const kui_overlay *o) { return o && (o->toast_title[0] || o->toast_text[0]); }
