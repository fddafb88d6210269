// The DISPLAY and AUDIO panels of the settings page: rows shown by what the
// host offers, each editing one setting through its model operation.
//
// [rules] the rows of each layout, their labels and gates
// [draw]  one row at a time, then the panels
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

// ---- [rules] ---------------------------------------------------------------------------

int kui_display_rows(const kui_model *m, kui_display_row *out, int max) {
    if (!m || !out) return 0;
    int n = 0;
    auto add = [&](bool shown, kui_display_row row) {
        if (shown && n < max) out[n++] = row;
    };
    bool aspect = m->desc.aspect_name_count > 0 || m->desc.aspect_mask != 0;
    const kui_settings &s = m->settings;
    if (kui_display_options_offered(m)) {
        add(m->desc.offers_window_size, KUI_ROW_WINDOW_SIZE);
        add(!m->desc.offers_window_size, KUI_ROW_WINDOW_SCALE);
        add(m->desc.offers_integer_scaling, KUI_ROW_INTEGER_SCALING);
        add(kui_renderer_choice_shown(m), KUI_ROW_RENDERER);
        add(m->desc.offers_supersampling, KUI_ROW_SUPERSAMPLING);
        add(true, KUI_ROW_FULLSCREEN);
        add(m->desc.screen_layout_count > 0, KUI_ROW_SCREEN_LAYOUT);
        add(aspect, KUI_ROW_ASPECT);
        add(m->desc.offers_scaling_filter, KUI_ROW_SCALING_FILTER);
        add(!m->desc.offers_scaling_filter && m->desc.offers_texture_filter, KUI_ROW_TEXTURE_FILTERING);
        add(!m->desc.offers_scaling_filter && !m->desc.offers_texture_filter, KUI_ROW_LINEAR_FILTERING);
        add(m->desc.offers_frame_blending, KUI_ROW_FRAME_BLENDING);
        add(m->desc.offers_antialiasing, KUI_ROW_ANTIALIASING);
        add(m->desc.offers_fmv_filter, KUI_ROW_FMV_FILTERING);
        add(m->desc.offers_affine_smoothing, KUI_ROW_AFFINE_SMOOTHING);
        add(m->desc.offers_shader_presets, KUI_ROW_SHADER);
        add(m->desc.offers_perspective_textures, KUI_ROW_PERSPECTIVE);
        add(m->desc.offers_screen_model, KUI_ROW_SCREEN_MODEL);
        add(m->desc.offers_scanlines, KUI_ROW_SCANLINES);
        add(m->desc.offers_scanlines && s.scanlines, KUI_ROW_SCANLINE_STRENGTH);
        bool interpolation = m->desc.offers_frame_interpolation && s.renderer != 0;
        add(interpolation, KUI_ROW_FRAME_INTERPOLATION);
        add(interpolation && s.frame_interpolation, KUI_ROW_PRESENTATION_TARGET);
        add(m->desc.offers_vsync, KUI_ROW_VSYNC_MODE);
        add(m->desc.offers_skip_fmv, KUI_ROW_SKIP_FMV);
        add(m->desc.offers_rewind, KUI_ROW_REWIND);
        add(m->desc.offers_rewind, KUI_ROW_REWIND_BUFFER);
        add(m->desc.offers_rewind, KUI_ROW_REWIND_INTERVAL);
        add(m->desc.offers_run_ahead, KUI_ROW_RUN_AHEAD);
        add(m->desc.offers_hd_pack, KUI_ROW_HD_TEXTURES);
    } else {
        add(true, KUI_ROW_WINDOW_SCALE);
        add(true, KUI_ROW_FULLSCREEN);
        add(m->desc.screen_layout_count > 0, KUI_ROW_SCREEN_LAYOUT);
        add(aspect, KUI_ROW_ASPECT);
        add(m->desc.offers_integer_scaling, KUI_ROW_INTEGER_SCALING);
        add(m->desc.offers_scaling_filter, KUI_ROW_SCALING_FILTER);
        add(!m->desc.offers_scaling_filter, KUI_ROW_LINEAR_FILTERING);
        add(m->desc.offers_affine_smoothing, KUI_ROW_AFFINE_SMOOTHING);
        add(m->desc.offers_frame_blending, KUI_ROW_FRAME_BLENDING);
        add(m->desc.offers_run_ahead, KUI_ROW_RUN_AHEAD);
        add(m->desc.offers_vsync, KUI_ROW_VSYNC_CHECK);
        add(m->desc.offers_shader_presets, KUI_ROW_SHADER);
        add(m->desc.offers_hd_pack, KUI_ROW_HD_PACK);
    }
    return n;
}

bool kui_display_row_enabled(const kui_model *m, kui_display_row row) {
    if (!m) return false;
    switch (row) {
    case KUI_ROW_REWIND_BUFFER:
    case KUI_ROW_REWIND_INTERVAL: return m->settings.rewind_enabled != 0;
    case KUI_ROW_FMV_FILTERING: return !(m->desc.offers_antialiasing && m->settings.antialiasing == 0);
    default: return true;
    }
}

const char *kui_display_row_label(const kui_model *m, kui_display_row row) {
    switch (row) {
    case KUI_ROW_WINDOW_SIZE: return "Window size";
    case KUI_ROW_WINDOW_SCALE: return "Window scale";
    case KUI_ROW_INTEGER_SCALING: return "Integer scaling";
    case KUI_ROW_RENDERER: return "Renderer";
    case KUI_ROW_SUPERSAMPLING: return "Supersampling";
    case KUI_ROW_FULLSCREEN: return "Fullscreen";
    case KUI_ROW_SCREEN_LAYOUT: return "Screen layout";
    case KUI_ROW_ASPECT:
        return m && m->desc.aspect_label && m->desc.aspect_label[0] ? m->desc.aspect_label : "Aspect ratio";
    case KUI_ROW_SCALING_FILTER: return "Scaling filter";
    case KUI_ROW_TEXTURE_FILTERING: return "Texture filtering";
    case KUI_ROW_LINEAR_FILTERING: return "Linear filtering";
    case KUI_ROW_FRAME_BLENDING: return "Frame blending";
    case KUI_ROW_ANTIALIASING: return "Antialiasing";
    case KUI_ROW_FMV_FILTERING: return "FMV filtering";
    case KUI_ROW_AFFINE_SMOOTHING: return "Affine background smoothing";
    case KUI_ROW_SHADER: return "Shader";
    case KUI_ROW_PERSPECTIVE: return "Perspective textures";
    case KUI_ROW_SCREEN_MODEL: return "Screen model";
    case KUI_ROW_SCANLINES: return "Scanlines";
    case KUI_ROW_SCANLINE_STRENGTH: return "Scanline strength";
    case KUI_ROW_FRAME_INTERPOLATION: return "Frame interpolation";
    case KUI_ROW_PRESENTATION_TARGET: return "Presentation target";
    case KUI_ROW_VSYNC_MODE:
    case KUI_ROW_VSYNC_CHECK: return "VSync";
    case KUI_ROW_SKIP_FMV: return "Skip FMVs";
    case KUI_ROW_REWIND: return "Rewind";
    case KUI_ROW_REWIND_BUFFER: return "Rewind buffer";
    case KUI_ROW_REWIND_INTERVAL: return "Rewind interval";
    case KUI_ROW_RUN_AHEAD: return "Run-ahead";
    case KUI_ROW_HD_TEXTURES: return "HD textures";
    case KUI_ROW_HD_PACK: return "HD texture pack";
    default: return "";
    }
}

const char *kui_fmv_filter_button_label(const kui_model *m) {
    if (!m) return "";
    return kui_display_row_enabled(m, KUI_ROW_FMV_FILTERING) ? kui_fmv_filter_label(m) : "Nearest";
}

bool kui_vsync_checked(const kui_model *m) { return m && m->settings.vsync != 2; }

int kui_audio_rows(const kui_model *m, kui_audio_row *out, int max) {
    if (!m || !out) return 0;
    int n = 0;
    auto add = [&](bool shown, kui_audio_row row) {
        if (shown && n < max) out[n++] = row;
    };
    add(!(m->profile && m->profile->fixed_sample_rate), KUI_ROW_SAMPLE_RATE);
    add(true, KUI_ROW_VOLUME);
    add(m->desc.audio_device_count > 0, KUI_ROW_OUTPUT_DEVICE);
    add(m->desc.offers_hq_spu, KUI_ROW_HQ_SPU);
    add(m->desc.offers_msu1, KUI_ROW_MSU1);
    add(m->desc.language_count > 0, KUI_ROW_LANGUAGE);
    return n;
}

void kui_volume_buttons(kui_model *m, bool minus_pressed, bool plus_pressed) {
    if (plus_pressed) kui_adjust_volume(m, 5);
    else if (minus_pressed) kui_adjust_volume(m, -5);
}

// ---- [draw] ------------------------------------------------------------------------------

namespace {

const kui_combo_item window_scales[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
const kui_combo_item fullscreen_modes[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
const kui_combo_item run_ahead_frames[] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
const kui_combo_item vsync_modes[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};

const char *const vsync_tip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
    "fast.";
const char *const vsync_check_tip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run "
    "the game fast.";

// A label right row whose label sits on the widget's text line.
void aligned_label_right(const char *label, const kui_theme *t, float width) {
    ImGui::AlignTextToFramePadding();
    kui_label_right(label, t, width);
}

void delayed_tip(const char *text, bool when_disabled = false) {
    ImGuiHoveredFlags flags = ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_NoSharedDelay;
    if (when_disabled) flags |= ImGuiHoveredFlags_AllowWhenDisabled;
    if (ImGui::IsItemHovered(flags)) ImGui::SetTooltip("%s", kui_text(text));
}

// A right-aligned button row labelled with the current value.
bool button_row(const char *label, const kui_theme *t, const char *value, float width, const char *id = nullptr) {
    aligned_label_right(label, t, width);
    if (id) ImGui::PushID(id);
    bool pressed = ImGui::Button(kui_text(value), ImVec2(width, 30));
    if (id) ImGui::PopID();
    return pressed;
}

// A right-aligned checkbox row; true when toggled.
bool check_row(const char *label, const kui_theme *t, const char *id, bool value) {
    aligned_label_right(label, t, ImGui::GetFrameHeight());
    bool v = value;
    return ImGui::Checkbox(id, &v);
}

void combo_row(const char *label, const kui_theme *t, const char *id, const kui_combo_item *items, int count,
               int current, kui_model *m, void (*set)(kui_model *, int)) {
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
        room = room - 78 - t->space_s;
        if (room < 50) room = 50;
    } else {
        text = "(none selected)";
        if (dir[0]) {
            text = dir;
            for (const char *p = dir; *p; p++)
                if (*p == '/' || *p == '\\') text = p + 1;
        }
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_ellipsize_left(kui_text(text), room, shown, sizeof shown));
    if (dir[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
    if (!with_browse) return;
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 78);
    if (ImGui::Button(kui_text("Browse"), ImVec2(78, 30)))
        kui_request_folder(m, "Select HD pack folder (contains hires.txt)", [m](const char *path) {
            if (path) kui_set_hd_pack_dir(m, path);
        });
}

void draw_row(kui_model *m, const kui_theme *t, kui_display_row row) {
    kui_settings &s = m->settings;
    const char *label = kui_display_row_label(m, row);
    ImGui::PushID((int)row);
    switch (row) {
    case KUI_ROW_WINDOW_SIZE:
        if (button_row(label, t, kui_window_size_label(m), 150)) kui_cycle_window_size(m);
        break;
    case KUI_ROW_WINDOW_SCALE:
        combo_row(label, t, "##window_scale", window_scales, 6, s.window_scale < 1 ? 1 : s.window_scale, m,
                  kui_set_window_scale);
        break;
    case KUI_ROW_INTEGER_SCALING:
        if (check_row(label, t, "##intscale", s.integer_scale != 0)) kui_toggle_integer_scaling(m);
        break;
    case KUI_ROW_RENDERER: {
        aligned_label_right(label, t, 150);
        ImGui::SetNextItemWidth(150);
        if (kui_begin_combo("##renderer", kui_text(kui_renderer_label(m)))) {
            for (int i = 0; i < kui_renderer_count(m); i++) {
                const char *name = kui_renderer_name(m, i);
                if (!name || !name[0]) continue;
                ImGui::PushID(i);
                if (ImGui::Selectable(kui_text(name), s.renderer == i)) kui_set_renderer(m, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        delayed_tip(kui_renderer_label(m));
        const char *hint = kui_renderer_hint(m);
        if (hint && hint[0]) ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text(hint));
        break;
    }
    case KUI_ROW_SUPERSAMPLING:
        if (button_row(label, t, kui_supersampling_label(m), 150, "supersampling")) kui_cycle_supersampling(m);
        delayed_tip("Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present "
                    "quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.");
        break;
    case KUI_ROW_FULLSCREEN:
        combo_row(label, t, "##fullscreen", fullscreen_modes, 3, s.fullscreen, m, kui_set_fullscreen);
        break;
    case KUI_ROW_SCREEN_LAYOUT:
        if (button_row(label, t, kui_screen_layout_label(m), 180, "screen_layout")) kui_cycle_screen_layout(m);
        break;
    case KUI_ROW_ASPECT: kui_draw_aspect_row(m, t); break;
    case KUI_ROW_SCALING_FILTER:
        if (button_row(label, t, kui_scaling_filter_label(m), 150)) kui_cycle_scaling_filter(m);
        break;
    case KUI_ROW_TEXTURE_FILTERING:
        if (button_row(label, t, kui_texture_filter_label(m), 150)) kui_toggle_texture_filter(m);
        break;
    case KUI_ROW_LINEAR_FILTERING:
        if (check_row(label, t, "##filter", s.linear_filter != 0)) kui_toggle_linear_filter(m);
        break;
    case KUI_ROW_FRAME_BLENDING:
        if (check_row(label, t, "##frame_blend", s.frame_blending != 0)) kui_toggle_frame_blending(m);
        delayed_tip("Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n"
                    "(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting.");
        break;
    case KUI_ROW_ANTIALIASING:
        if (button_row(label, t, kui_antialiasing_label(m), 150, "antialiasing")) kui_cycle_antialiasing(m);
        break;
    case KUI_ROW_FMV_FILTERING: {
        bool enabled = kui_display_row_enabled(m, row);
        ImGui::BeginDisabled(!enabled);
        if (button_row(label, t, kui_fmv_filter_button_label(m), 150, "fmv_filter")) kui_cycle_fmv_filter(m);
        ImGui::EndDisabled();
        if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", kui_text("Antialiasing is off, so video is presented with hard pixels."));
        break;
    }
    case KUI_ROW_AFFINE_SMOOTHING:
        if (check_row(label, t, "##affine_filter", s.affine_smoothing != 0)) kui_toggle_affine_smoothing(m);
        break;
    case KUI_ROW_SHADER: kui_draw_shader_row(m, t, 0); break;
    case KUI_ROW_PERSPECTIVE:
        if (check_row(label, t, "##persptex", s.perspective_textures != 0)) kui_toggle_perspective_textures(m);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", kui_text("Interpolates textures with perspective, which stops large floors and "
                                             "walls from warping as the camera moves.\n\nApplied only to polygons "
                                             "the runtime can prove came from the 3D pipeline, so 2D art and menus "
                                             "are left alone."));
        break;
    case KUI_ROW_SCREEN_MODEL:
        if (button_row(label, t, kui_screen_model_label(m), 220)) kui_cycle_screen_model(m);
        break;
    case KUI_ROW_SCANLINES: {
        kui_label_column(label, t, 0);
        bool v = s.scanlines != 0;
        if (ImGui::Checkbox("##scanlines", &v)) kui_toggle_scanlines(m);
        delayed_tip("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline "
                    "pitch; cleanest when the\nwindow is at least twice the console's line count tall.");
        break;
    }
    case KUI_ROW_SCANLINE_STRENGTH: {
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text(label));
        ImGui::SameLine(0, t->space_m);
        ImGui::PushID("scanline_strength");
        int v = kui_scanline_strength(m);
        ImGui::SetNextItemWidth(150);
        if (ImGui::SliderInt("##scanline_strength", &v, 1, 100, "%d%%")) kui_set_scanline_strength(m, v);
        ImGui::PopID();
        break;
    }
    case KUI_ROW_FRAME_INTERPOLATION:
        if (check_row(label, t, "##fi", s.frame_interpolation != 0)) kui_toggle_frame_interpolation(m);
        break;
    case KUI_ROW_PRESENTATION_TARGET:
        if (button_row(label, t, kui_presentation_target_label(m), 150)) kui_cycle_presentation_target(m);
        break;
    case KUI_ROW_VSYNC_MODE: {
        aligned_label_right(label, t, 150);
        ImGui::SetNextItemWidth(150);
        if (kui_begin_combo("##vsync_mode", kui_text(kui_vsync_label(m)))) {
            for (const kui_combo_item &item : vsync_modes)
                if (ImGui::Selectable(kui_text(item.text), s.vsync == item.value)) kui_set_vsync_mode(m, item.value);
            ImGui::EndCombo();
        }
        delayed_tip(vsync_tip);
        break;
    }
    case KUI_ROW_VSYNC_CHECK:
        if (check_row(label, t, "##vsync", kui_vsync_checked(m))) kui_toggle_vsync(m);
        delayed_tip(vsync_check_tip);
        break;
    case KUI_ROW_SKIP_FMV:
        if (check_row(label, t, "##skipfmv", s.skip_fmv != 0)) kui_toggle_skip_fmv(m);
        break;
    case KUI_ROW_REWIND:
        if (check_row(label, t, "##rewind_enabled", s.rewind_enabled != 0)) kui_toggle_rewind(m);
        delayed_tip("Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine "
                    "snapshots in memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it "
                    "off frees that immediately.");
        break;
    case KUI_ROW_REWIND_BUFFER:
    case KUI_ROW_REWIND_INTERVAL: {
        // Read now: a switch turned off above disables these in this frame.
        bool enabled = kui_display_row_enabled(m, row);
        bool depth = row == KUI_ROW_REWIND_BUFFER;
        ImGui::BeginDisabled(!enabled);
        if (button_row(label, t, depth ? kui_rewind_depth_label(m) : kui_rewind_interval_label(m), 150)) {
            if (depth) kui_cycle_rewind_depth(m);
            else kui_cycle_rewind_interval(m);
        }
        ImGui::EndDisabled();
        delayed_tip(depth ? "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of "
                            "machine state.\nTakes effect on the next launch."
                          : "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 "
                            "when this is sparser.\nTakes effect on the next launch.");
        break;
    }
    case KUI_ROW_RUN_AHEAD: kui_draw_run_ahead_row(m, t); break;
    case KUI_ROW_HD_TEXTURES: hd_row(m, t, false); break;
    case KUI_ROW_HD_PACK: hd_row(m, t, true); break;
    default: break;
    }
    ImGui::PopID();
}

}  // namespace

void kui_draw_aspect_row(kui_model *m, const kui_theme *t) {
    if (!m || !(m->desc.aspect_name_count > 0 || m->desc.aspect_mask)) return;
    float width = 180;
    float tag = ImGui::CalcTextSize("EXPERIMENTAL").x + 8;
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

void kui_draw_run_ahead_row(kui_model *m, const kui_theme *t) {
    if (!m) return;
    int current = m->settings.run_ahead;
    combo_row("Run-ahead", t, "##run_ahead", run_ahead_frames, 5, current, m, kui_set_run_ahead);
    delayed_tip("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
                "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
                "netplay,\nwhere a peer's input cannot be predicted.");
}

void kui_draw_display_page(kui_model *m, const kui_theme *t) {
    kui_section_heading("DISPLAY");
    kui_display_row rows[KUI_DISPLAY_ROW_COUNT];
    int n = kui_display_rows(m, rows, KUI_DISPLAY_ROW_COUNT);
    for (int i = 0; i < n; i++) draw_row(m, t, rows[i]);
}

void kui_draw_audio_page(kui_model *m, const kui_theme *t) {
    kui_section_heading("AUDIO");
    kui_audio_row rows[KUI_AUDIO_ROW_COUNT];
    int n = kui_audio_rows(m, rows, KUI_AUDIO_ROW_COUNT);
    kui_settings &s = m->settings;
    for (int i = 0; i < n; i++) {
        ImGui::PushID((int)rows[i] + 100);
        switch (rows[i]) {
        case KUI_ROW_SAMPLE_RATE:
            if (button_row("Sample rate", t, kui_sample_rate_label(m), 150)) kui_cycle_sample_rate(m);
            break;
        case KUI_ROW_VOLUME: {
            aligned_label_right("Volume", t, 32 + 6 + 74 + 6 + 32);
            ImGui::PushID("vol");
            bool minus = ImGui::Button("-", ImVec2(32, 30));
            ImGui::SameLine(0, 6);
            char value[16];
            snprintf(value, sizeof value, "%d%s", s.volume, "%");
            float x = ImGui::GetCursorPosX();
            float tw = ImGui::CalcTextSize(value).x;
            ImGui::SetCursorPosX(x + (74 - tw) / 2);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(value);
            ImGui::SameLine(0, 0);
            ImGui::SetCursorPosX(x + 74 + 6);
            bool plus = ImGui::Button("+", ImVec2(32, 30));
            ImGui::PopID();
            kui_volume_buttons(m, minus, plus);
            break;
        }
        case KUI_ROW_OUTPUT_DEVICE: {
            kui_label_column("Output device", t, 0);
            ImGui::SetNextItemWidth(-1);
            if (kui_begin_combo("##audiodev", kui_text(kui_audio_device_label(m)))) {
                if (ImGui::Selectable(kui_text("(system default)"), s.audio_device[0] == 0))
                    kui_set_audio_device(m, nullptr);
                for (int d = 0; d < m->desc.audio_device_count; d++) {
                    const char *name = m->desc.audio_devices ? m->desc.audio_devices[d] : nullptr;
                    if (!name || !name[0]) continue;
                    ImGui::PushID(d);
                    if (ImGui::Selectable(kui_text(name), strcmp(name, s.audio_device) == 0))
                        kui_set_audio_device(m, name);
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
            break;
        }
        case KUI_ROW_HQ_SPU:
            if (check_row("High-quality SPU", t, "##spuhq", s.hq_spu != 0)) kui_toggle_hq_spu(m);
            break;
        case KUI_ROW_MSU1: {
            bool on = s.msu1_enabled != 0;
            if (ImGui::Checkbox(kui_text("Enable MSU-1 music"), &on)) kui_toggle_msu1(m);
            if (m->desc.msu1_note && m->desc.msu1_note[0]) {
                ImGui::SameLine(0, 6);
                ImGui::TextColored(kui_col(t, KUI_ACCENT), "(?)");
                if (ImGui::IsItemHovered()) {
                    ImGui::BeginTooltip();
                    ImGui::PushTextWrapPos(360);
                    ImGui::TextUnformatted(kui_text(m->desc.msu1_note));
                    ImGui::PopTextWrapPos();
                    ImGui::EndTooltip();
                }
            }
            ImGui::SameLine(0, 14);
            float room = ImGui::GetContentRegionAvail().x - 78 - t->space_s;
            char shown[512];
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s",
                               kui_ellipsize_left(kui_text(s.msu1_dir[0] ? s.msu1_dir : "(not set)"),
                                                  room < 50 ? 50 : room, shown, sizeof shown));
            ImGui::SameLine(0, 0);
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 78);
            if (ImGui::Button(kui_text("Browse"), ImVec2(78, 30)))
                kui_request_folder(m, "Select MSU-1 music folder", [m](const char *path) {
                    if (path) kui_set_msu1_dir(m, path);
                });
            break;
        }
        case KUI_ROW_LANGUAGE:
            ImGui::Dummy(ImVec2(0, 6));
            kui_section_heading("LOCALIZATION");
            if (button_row("Language", t, kui_language_label(m), 150)) kui_cycle_language(m);
            break;
        default: break;
        }
        ImGui::PopID();
    }
}
