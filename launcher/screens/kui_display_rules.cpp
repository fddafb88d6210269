// The rules of the DISPLAY and AUDIO panels: which rows each layout shows,
// their labels and gates, and how each DISPLAY row is edited (the widget,
// the value a button names, what a press or a toggle changes, its tip). The
// panels (kui_display_page.cpp) draw from them; the tests call them.
//
// [rows]     the rows of each layout, their labels and gates
// [widgets]  each DISPLAY row's widget
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/screens/kui_screen_rules.h"

// ---- [rows] -----------------------------------------------------------------------------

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

// ---- [widgets] --------------------------------------------------------------------------

namespace {

using row_widget = kui_display_row_widget;

constexpr row_widget own{KUI_WIDGET_OWN, nullptr, 0, nullptr, nullptr, nullptr, "", false, ""};

constexpr row_widget button(const char *id, float width, const char *(*value)(const kui_model *),
                            void (*press)(kui_model *), const char *tip = "", const char *disabled_tip = "") {
    return {KUI_WIDGET_BUTTON, id, width, value, nullptr, press, tip, false, disabled_tip};
}

constexpr row_widget check(const char *id, bool (*checked)(const kui_model *), void (*toggle)(kui_model *),
                           const char *tip = "", bool tip_at_once = false) {
    return {KUI_WIDGET_CHECK, id, 0, nullptr, checked, toggle, tip, tip_at_once, ""};
}

const char *const vsync_check_tip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run "
    "the game fast.";

// One row for each kui_display_row, in its order.
const row_widget widgets[KUI_DISPLAY_ROW_COUNT] = {
    /* WINDOW_SIZE */ button(nullptr, 150, kui_window_size_label, kui_cycle_window_size),
    /* WINDOW_SCALE */ own,
    /* INTEGER_SCALING */
    check("##intscale", [](const kui_model *m) { return m->settings.integer_scale != 0; }, kui_toggle_integer_scaling),
    /* RENDERER */ own,
    /* SUPERSAMPLING */
    button("supersampling", 150, kui_supersampling_label, kui_cycle_supersampling,
           "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present "
           "quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests."),
    /* FULLSCREEN */ own,
    /* SCREEN_LAYOUT */ button("screen_layout", 180, kui_screen_layout_label, kui_cycle_screen_layout),
    /* ASPECT */ own,
    /* SCALING_FILTER */ button(nullptr, 150, kui_scaling_filter_label, kui_cycle_scaling_filter),
    /* TEXTURE_FILTERING */ button(nullptr, 150, kui_texture_filter_label, kui_toggle_texture_filter),
    /* LINEAR_FILTERING */
    check("##filter", [](const kui_model *m) { return m->settings.linear_filter != 0; }, kui_toggle_linear_filter),
    /* FRAME_BLENDING */
    check("##frame_blend", [](const kui_model *m) { return m->settings.frame_blending != 0; },
          kui_toggle_frame_blending,
          "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n"
          "(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting."),
    /* ANTIALIASING */ button("antialiasing", 150, kui_antialiasing_label, kui_cycle_antialiasing),
    /* FMV_FILTERING */
    button("fmv_filter", 150, kui_fmv_filter_button_label, kui_cycle_fmv_filter, "",
           "Antialiasing is off, so video is presented with hard pixels."),
    /* AFFINE_SMOOTHING */
    check("##affine_filter", [](const kui_model *m) { return m->settings.affine_smoothing != 0; },
          kui_toggle_affine_smoothing),
    /* SHADER */ own,
    /* PERSPECTIVE */
    check("##persptex", [](const kui_model *m) { return m->settings.perspective_textures != 0; },
          kui_toggle_perspective_textures,
          "Interpolates textures with perspective, which stops large floors and walls from warping as the camera "
          "moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art and menus "
          "are left alone.",
          true),
    /* SCREEN_MODEL */ button(nullptr, 220, kui_screen_model_label, kui_cycle_screen_model),
    /* SCANLINES */ own,
    /* SCANLINE_STRENGTH */ own,
    /* FRAME_INTERPOLATION */
    check("##fi", [](const kui_model *m) { return m->settings.frame_interpolation != 0; },
          kui_toggle_frame_interpolation),
    /* PRESENTATION_TARGET */ button(nullptr, 150, kui_presentation_target_label, kui_cycle_presentation_target),
    /* VSYNC_MODE */ own,
    /* VSYNC_CHECK */ check("##vsync", kui_vsync_checked, kui_toggle_vsync, vsync_check_tip),
    /* SKIP_FMV */ check("##skipfmv", [](const kui_model *m) { return m->settings.skip_fmv != 0; }, kui_toggle_skip_fmv),
    /* REWIND */
    check("##rewind_enabled", [](const kui_model *m) { return m->settings.rewind_enabled != 0; }, kui_toggle_rewind,
          "Rewind the last few seconds of play (F8, or Select+R3).\nOn by default: every few frames it keeps the "
          "machine's state\n(about 400 KB) and its picture in memory, at most 128 MB in all.\nTurning it "
          "off frees that immediately."),
    /* REWIND_BUFFER */
    button(nullptr, 150, kui_rewind_depth_label, kui_cycle_rewind_depth,
           "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is the machine's "
           "state (about 400 KB) and its picture.\nTakes effect on the next launch."),
    /* REWIND_INTERVAL */
    button(nullptr, 150, kui_rewind_interval_label, kui_cycle_rewind_interval,
           "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nMore frames between them reach "
           "further back in coarser steps.\nTakes effect on the next launch."),
    /* RUN_AHEAD */ own,
    /* HD_TEXTURES */ own,
    /* HD_PACK */ own,
};

}  // namespace

const kui_display_row_widget &kui_display_widget(kui_display_row row) {
    return row >= 0 && row < KUI_DISPLAY_ROW_COUNT ? widgets[row] : own;
}
