// The DISPLAY and AUDIO panels of the settings page: rows shown by what the
// host offers, each editing one setting through its model operation. The
// rows, their gates and widgets are in kui_display_rules.cpp.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_file_dialog.h"
#include "launcher/core/kui_picker.h"
#include "launcher/screens/kui_screen_draw.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_widgets.h"

namespace {

// The row offers only the first kui_window_scales_offered entries, so the items must stay in
// ascending order: a count of 3 offers 1x to 3x.
const kui_combo_item window_scales[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"},
                                        {5, "5x"}, {6, "6x"}, {7, "7x"}, {8, "8x"}};
// Stops the build if the maximum changes without the table, so a count up to that maximum cannot
// read past its end.
static_assert(sizeof window_scales / sizeof window_scales[0] == kui_window_scale_max, "one item a window scale");
// The number of items, 3 here and 5 for run_ahead_frames, is written out where the table is used.
// Change it there when adding or removing an entry.
const kui_combo_item fullscreen_modes[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
const kui_combo_item run_ahead_frames[] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// Values are not positions: Off is 2 and On is 1. The menu therefore compares and stores
// item.value, not the index.
const kui_combo_item vsync_modes[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};

const char *const vsync_tip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
    "fast.";

// A label right row whose label sits on the widget's text line.
void aligned_label_right(const char *label, const kui_theme *t, float width) {
    ImGui::AlignTextToFramePadding();
    kui_label_right(label, t, width);
}

// Tests the last submitted item, so call it directly after the widget it describes. NoSharedDelay
// makes each item wait its own delay even when the mouse comes from a neighbour. By default a
// disabled item gets no tip.
void delayed_tip(const char *text, bool when_disabled = false) {
    ImGuiHoveredFlags flags = ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_NoSharedDelay;
    if (when_disabled) flags |= ImGuiHoveredFlags_AllowWhenDisabled;
    if (ImGui::IsItemHovered(flags)) ImGui::SetTooltip("%s", kui_text(text));
}

// A right-aligned button row labelled with the current value.
bool button_row(const char *label, const kui_theme *t, const char *value, float width, const char *id = nullptr) {
    aligned_label_right(label, t, width);
    // The button's text is its current value and also part of its ImGui ID. Two rows that both
    // read "Off" would clash, so the pushed id, or one pushed by the caller, keeps them apart.
    if (id) ImGui::PushID(id);
    bool pressed = ImGui::Button(kui_text(value), ImVec2(width, 30));
    if (id) ImGui::PopID();
    return pressed;
}

// A right-aligned checkbox row; true when toggled.
bool check_row(const char *label, const kui_theme *t, const char *id, bool value) {
    aligned_label_right(label, t, ImGui::GetFrameHeight());
    // ImGui flips only this copy. The caller acts on the returned true and changes the model,
    // which supplies the value for the next frame.
    bool v = value;
    return ImGui::Checkbox(id, &v);
}

void combo_row(const char *label, const kui_theme *t, const char *id, const kui_combo_item *items, int count,
               int current, kui_model *m, void (*set)(kui_model *, int)) {
    // The ID depends on the ID stack, so it is taken in the same scope in which the row is drawn.
    // The setter runs only when the choice differs from the current value; picking the same item
    // again does nothing.
    ImGuiID item = ImGui::GetID(id);
    ImGui::AlignTextToFramePadding();
    int chosen = kui_combo_row(label, t, id, items, count, current);
    kui_report_item(item, id);
    if (chosen != current) set(m, chosen);
}

// The ellipsized folder text and, in the short layout, a Browse button.
void hd_row(kui_model *m, const kui_theme *t, bool with_browse) {
    bool on = m->settings.hd_pack_enabled != 0;
    const char *dir = m->settings.hd_pack_dir;
    if (ImGui::Checkbox(kui_text(with_browse ? "HD texture pack" : "HD textures"), &on)) kui_toggle_hd_pack(m);
    ImGui::SameLine(0, 14);
    char shown[512];
    const char *text;
    float room = ImGui::GetContentRegionAvail().x;
    if (with_browse) {
        text = dir[0] ? dir : "(not set)";
        // Keeps 78 pixels for the Browse button plus the theme's small gap, and at least 50 for
        // the text: 300 available with a gap of 8 leaves 214.
        room = room - 78 - t->space_s;
        if (room < 50) room = 50;
    } else {
        text = "(none selected)";
        if (dir[0]) {
            text = dir;
            // Keeps moving past each separator of either kind, so the text ends at the last path
            // part: "/packs/hd/set1" is shown as "set1". The tooltip below still gives the full
            // path.
            for (const char *p = dir; *p; p++)
                if (*p == '/' || *p == '\\') text = p + 1;
        }
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_ellipsize_left(kui_text(text), room, shown, sizeof shown));
    if (dir[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
    if (!with_browse) return;
    ImGui::SameLine(0, 0);
    // Moves right by the remaining width less the button's own 78, so Browse ends at the right
    // edge however long the folder text is.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 78);
    // The callback captures the model pointer, so the model must still exist when it runs. A null
    // path leaves the stored folder alone.
    if (ImGui::Button(kui_text("Browse"), ImVec2(78, 30)))
        kui_request_folder(m, "Select HD pack folder (contains hires.txt)", [m](const char *path) {
            if (path) kui_set_hd_pack_dir(m, path);
        });
}

// Lists the renderers by index, and the index is what is stored. Entries without a name are
// skipped but still counted, so if entry 1 is unnamed, the next one shown still selects 2. PushID
// keeps entries with equal names apart. A hint, if there is one, goes below as dimmed text.
void draw_renderer_row(kui_model *m, const kui_theme *t, const char *label) {
    aligned_label_right(label, t, 150);
    ImGui::SetNextItemWidth(150);
    if (kui_begin_combo("##renderer", kui_text(kui_renderer_label(m)))) {
        for (int i = 0; i < kui_renderer_count(m); i++) {
            const char *name = kui_renderer_name(m, i);
            if (!name || !name[0]) continue;
            ImGui::PushID(i);
            if (ImGui::Selectable(kui_text(name), m->settings.renderer == i)) kui_set_renderer(m, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    delayed_tip(kui_renderer_label(m));
    const char *hint = kui_renderer_hint(m);
    if (hint && hint[0]) ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text(hint));
}

// Highlights the item whose value equals the setting; a setting that matches none of the three
// leaves the list without a highlight. EndCombo belongs only to a combo that opened.
void draw_vsync_mode_row(kui_model *m, const kui_theme *t, const char *label) {
    aligned_label_right(label, t, 150);
    ImGui::SetNextItemWidth(150);
    if (kui_begin_combo("##vsync_mode", kui_text(kui_vsync_label(m)))) {
        for (const kui_combo_item &item : vsync_modes)
            if (ImGui::Selectable(kui_text(item.text), m->settings.vsync == item.value))
                kui_set_vsync_mode(m, item.value);
        ImGui::EndCombo();
    }
    delayed_tip(vsync_tip);
}

// Serves both scanline rows: the switch returns early, and any other row value draws the strength
// slider.
void draw_scanline_rows(kui_model *m, const kui_theme *t, kui_display_row row, const char *label) {
    if (row == KUI_ROW_SCANLINES) {
        kui_label_column(label, t, 0);
        bool v = m->settings.scanlines != 0;
        if (ImGui::Checkbox("##scanlines", &v)) kui_toggle_scanlines(m);
        delayed_tip("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline "
                    "pitch; cleanest when the\nwindow is at least twice the console's line count tall.");
        return;
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text(label));
    ImGui::SameLine(0, t->space_m);
    ImGui::PushID("scanline_strength");
    int v = kui_scanline_strength(m);
    ImGui::SetNextItemWidth(150);
    // The slider runs from 1 to 100, so it cannot reach zero; turning the effect off is left to
    // the switch. In the format "%d%%" the doubled sign prints one percent sign, as in "40%".
    if (ImGui::SliderInt("##scanline_strength", &v, 1, 100, "%d%%")) kui_set_scanline_strength(m, v);
    ImGui::PopID();
}

// A row with a widget of its own.
void draw_own_row(kui_model *m, const kui_theme *t, kui_display_row row, const char *label) {
    const kui_settings &s = m->settings;
    switch (row) {
    case KUI_ROW_WINDOW_SCALE:
        combo_row(label, t, "##window_scale", window_scales, kui_window_scales_offered(m), kui_window_scale_shown(m), m,
                  kui_set_window_scale);
        break;
    case KUI_ROW_RENDERER: draw_renderer_row(m, t, label); break;
    case KUI_ROW_FULLSCREEN:
        combo_row(label, t, "##fullscreen", fullscreen_modes, 3, s.fullscreen, m, kui_set_fullscreen);
        break;
    case KUI_ROW_ASPECT: kui_draw_aspect_row(m, t); break;
    case KUI_ROW_SHADER: kui_draw_shader_row(m, t, 0); break;
    case KUI_ROW_SCANLINES:
    case KUI_ROW_SCANLINE_STRENGTH: draw_scanline_rows(m, t, row, label); break;
    case KUI_ROW_VSYNC_MODE: draw_vsync_mode_row(m, t, label); break;
    case KUI_ROW_RUN_AHEAD: kui_draw_run_ahead_row(m, t); break;
    case KUI_ROW_HD_TEXTURES: hd_row(m, t, false); break;
    case KUI_ROW_HD_PACK: hd_row(m, t, true); break;
    // A row without a case draws nothing, so a new row that is neither a button nor a checkbox in
    // the widget table needs a case here.
    default: break;
    }
}

// Draws one row from its widget entry: buttons and checkboxes work through the entry's function
// pointers, and all other kinds go to draw_own_row. The row number is pushed as an ID so that
// equal widget names in different rows stay distinct.
void draw_row(kui_model *m, const kui_theme *t, kui_display_row row) {
    const kui_display_row_widget &w = kui_display_widget(row);
    const char *label = kui_display_row_label(m, row);
    ImGui::PushID((int)row);
    if (w.kind == KUI_WIDGET_BUTTON) {
        // Read now: a switch turned off above disables the row in this frame.
        bool enabled = kui_display_row_enabled(m, row);
        ImGui::BeginDisabled(!enabled);
        if (button_row(label, t, w.value(m), w.width, w.id)) w.press(m);
        ImGui::EndDisabled();
        // The two tips exclude each other: this one needs a disabled row, while delayed_tip
        // ignores disabled items. Both test the button, so no other item may be submitted in
        // between.
        if (!enabled && w.disabled_tip[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", kui_text(w.disabled_tip));
        if (w.tip[0]) delayed_tip(w.tip);
    } else if (w.kind == KUI_WIDGET_CHECK) {
        if (check_row(label, t, w.id, w.checked(m))) w.press(m);
        // tip_at_once selects between a tooltip without delay and the usual delayed one, so only
        // one of the two branches can show the text.
        if (w.tip[0] && w.tip_at_once && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_text(w.tip));
        else if (w.tip[0] && !w.tip_at_once) delayed_tip(w.tip);
    } else {
        draw_own_row(m, t, row, label);
    }
    ImGui::PopID();
}

}  // namespace

void kui_draw_aspect_row(kui_model *m, const kui_theme *t) {
    // The row needs either named aspects or a mask; with neither, or with a null model, nothing is
    // drawn.
    if (!m || !(m->desc.aspect_name_count > 0 || m->desc.aspect_mask)) return;
    float width = 180;
    float tag = ImGui::CalcTextSize("EXPERIMENTAL").x + 8;
    // The tag's width includes the 8-pixel gap placed before it, so button and tag are aligned to
    // the right as one block. A tag text 90 wide gives 180 + 98 = 278.
    if (m->desc.aspect_experimental) width += tag;
    aligned_label_right(kui_display_row_label(m, KUI_ROW_ASPECT), t, width);
    ImGui::PushID("aspect_ratio");
    if (ImGui::Button(kui_text(kui_aspect_label(m)), ImVec2(180, 30))) kui_cycle_aspect(m);
    bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal);
    if (m->desc.aspect_experimental) {
        ImGui::SameLine(0, 8);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(kui_col(t, KUI_WARN), "%s", kui_text("EXPERIMENTAL"));
        hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal);
    }
    if (hovered && m->desc.aspect_tooltip && m->desc.aspect_tooltip[0])
        ImGui::SetTooltip("%s", kui_text(m->desc.aspect_tooltip));
    ImGui::PopID();
}

// Shown as a row of the display page and also callable by itself, so it checks the model and
// carries its own label. The tip follows the combo directly because it describes the last item.
void kui_draw_run_ahead_row(kui_model *m, const kui_theme *t) {
    if (!m) return;
    int current = m->settings.run_ahead;
    combo_row("Run-ahead", t, "##run_ahead", run_ahead_frames, 5, current, m, kui_set_run_ahead);
    delayed_tip("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
                "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
                "netplay,\nwhere a peer's input cannot be predicted.");
}

// The row list is built anew each frame and then stays fixed while it is drawn. A setting changed
// by one row can therefore add or remove rows only on the next frame, although draw_row reads the
// enabled state of button rows at once.
void kui_draw_display_page(kui_model *m, const kui_theme *t) {
    kui_section_heading("DISPLAY");
    kui_display_row rows[KUI_DISPLAY_ROW_COUNT];
    int n = kui_display_rows(m, rows, KUI_DISPLAY_ROW_COUNT);
    for (int i = 0; i < n; i++) draw_row(m, t, rows[i]);
}

namespace {

// Minus, value and plus take 32 + 6 + 74 + 6 + 32 = 150 pixels, the same width as the renderer and
// vsync combos. The value is printed as a percentage between the buttons.
void draw_volume_row(kui_model *m, const kui_theme *t) {
    aligned_label_right("Volume", t, 32 + 6 + 74 + 6 + 32);
    ImGui::PushID("vol");
    bool minus = ImGui::Button("-", ImVec2(32, 30));
    ImGui::SameLine(0, 6);
    char value[16];
    snprintf(value, sizeof value, "%d%s", m->settings.volume, "%");
    float x = ImGui::GetCursorPosX();
    float tw = ImGui::CalcTextSize(value).x;
    // Centres the number in its 74-pixel field: a text 30 wide starts 22 pixels in.
    ImGui::SetCursorPosX(x + (74 - tw) / 2);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(value);
    ImGui::SameLine(0, 0);
    // Counted from the start of the field and not from the end of the text, so the plus button
    // stays in place when the value goes from "5%" to "100%".
    ImGui::SetCursorPosX(x + 74 + 6);
    bool plus = ImGui::Button("+", ImVec2(32, 30));
    ImGui::PopID();
    // Called each frame, even when neither button was pressed, with both states passed on; the
    // model operation decides what they mean.
    kui_volume_buttons(m, minus, plus);
}

void draw_output_device_row(kui_model *m, const kui_theme *t) {
    const kui_settings &s = m->settings;
    kui_label_column("Output device", t, 0);
    ImGui::SetNextItemWidth(-1);
    if (!kui_begin_combo("##audiodev", kui_text(kui_audio_device_label(m)))) return;
    // An empty stored name stands for the system default, and choosing it passes null instead of a
    // name.
    if (ImGui::Selectable(kui_text("(system default)"), s.audio_device[0] == 0)) kui_set_audio_device(m, nullptr);
    for (int d = 0; d < m->desc.audio_device_count; d++) {
        // A missing device array yields a null name and the entry is skipped, so a count without
        // an array is harmless. Selection goes by name, so devices with equal names are all
        // highlighted, while PushID(d) still keeps their IDs apart.
        const char *name = m->desc.audio_devices ? m->desc.audio_devices[d] : nullptr;
        if (!name || !name[0]) continue;
        ImGui::PushID(d);
        if (ImGui::Selectable(kui_text(name), strcmp(name, s.audio_device) == 0)) kui_set_audio_device(m, name);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// Puts four parts on one line: the switch, an optional "(?)" with the host's note, the shortened
// folder and Browse. The checkbox gets a copy, and the model operation does the toggling.
void draw_msu1_row(kui_model *m, const kui_theme *t) {
    const kui_settings &s = m->settings;
    bool on = s.msu1_enabled != 0;
    if (ImGui::Checkbox(kui_text("Enable MSU-1 music"), &on)) kui_toggle_msu1(m);
    if (m->desc.msu1_note && m->desc.msu1_note[0]) {
        ImGui::SameLine(0, 6);
        ImGui::TextColored(kui_col(t, KUI_ACCENT), "(?)");
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            // Without a wrap position a long note would stretch the tooltip into a single line;
            // text breaks at 360 pixels instead.
            ImGui::PushTextWrapPos(360);
            ImGui::TextUnformatted(kui_text(m->desc.msu1_note));
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
    ImGui::SameLine(0, 14);
    // Measured after the switch and the optional mark, so the folder text gets only what they
    // leave, less the button and a gap. The call below raises anything under 50 to 50.
    float room = ImGui::GetContentRegionAvail().x - 78 - t->space_s;
    char shown[512];
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s",
                       kui_ellipsize_left(kui_text(s.msu1_dir[0] ? s.msu1_dir : "(not set)"), room < 50 ? 50 : room,
                                          shown, sizeof shown));
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 78);
    // As with the HD pack, the callback holds the model pointer and ignores a null path.
    if (ImGui::Button(kui_text("Browse"), ImVec2(78, 30)))
        kui_request_folder(m, "Select MSU-1 music folder", [m](const char *path) {
            if (path) kui_set_msu1_dir(m, path);
        });
}

}  // namespace

// Draws the rows that kui_audio_rows returns, in its order, each through a case of the switch.
// Rows without a case draw nothing.
void kui_draw_audio_page(kui_model *m, const kui_theme *t) {
    kui_section_heading("AUDIO");
    kui_audio_row rows[KUI_AUDIO_ROW_COUNT];
    int n = kui_audio_rows(m, rows, KUI_AUDIO_ROW_COUNT);
    for (int i = 0; i < n; i++) {
        // The offset of 100 keeps these IDs apart from the plain row numbers that draw_row pushes;
        // the two enums are separate and their values may coincide.
        ImGui::PushID((int)rows[i] + 100);
        switch (rows[i]) {
        case KUI_ROW_SAMPLE_RATE:
            if (button_row("Sample rate", t, kui_sample_rate_label(m), 150)) kui_cycle_sample_rate(m);
            break;
        case KUI_ROW_VOLUME: draw_volume_row(m, t); break;
        case KUI_ROW_OUTPUT_DEVICE: draw_output_device_row(m, t); break;
        case KUI_ROW_HQ_SPU:
            if (check_row("High-quality SPU", t, "##spuhq", m->settings.hq_spu != 0)) kui_toggle_hq_spu(m);
            break;
        case KUI_ROW_MSU1: draw_msu1_row(m, t); break;
        case KUI_ROW_LANGUAGE:
            // The language row brings its own gap and heading, so the LOCALIZATION heading appears
            // only when that row is listed.
            ImGui::Dummy(ImVec2(0, 6));
            kui_section_heading("LOCALIZATION");
            if (button_row("Language", t, kui_language_label(m), 150)) kui_cycle_language(m);
            break;
        default: break;
        }
        ImGui::PopID();
    }
}
