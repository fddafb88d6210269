// The launcher's run entry and its frame loop over SDL2, OpenGL 3 and
// Dear ImGui.
//
// [textures] the pictures of one run
// [events]   one frame's events
// [pace]     when the next frame is drawn
// [loop]     set-up, frames, tear-down
// [run]      run_window
#include "launcher/core/kui_backend.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "launcher/core/kui_atlas.h"
#include "launcher/core/kui_bind.h"
#include "launcher/core/kui_boot.h"
#include "launcher/core/kui_capture.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_gl.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_moderation.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_picker.h"
#include "launcher/core/kui_snes_bridge.h"
#include "launcher/core/kui_text.h"
#include "launcher/core/kui_theme.h"
#include "mods/mod_ops.h"
#include "net/session/link/knet_farewell.h"
#include "platform/knet_sock.h"
#include "platform/plat.h"

kui_texture kui_tex_boxart, kui_tex_pad, kui_tex_pad_alt1, kui_tex_pad_alt2, kui_tex_brand, kui_tex_header,
    kui_tex_tpak, kui_tex_memcard;
kui_texture kui_tex_cart[5];
kui_texture kui_tex_verdict[4];
kui_texture kui_tex_scanlines;
bool kui_gamepad_used = false;

namespace {

kui_draw_fn draw_launcher = nullptr;

// ---- [textures] ----------------------------------------------------------------

kui_texture load_image(const char *name) {
    char path[512];
    kui_format_text(path, sizeof path, "assets/img/%s", name);
    return kui_texture_load(kui_resolve_path(path));
}

void free_textures() {
    for (kui_texture *t : {&kui_tex_boxart, &kui_tex_pad, &kui_tex_pad_alt1, &kui_tex_pad_alt2, &kui_tex_brand,
                           &kui_tex_header, &kui_tex_tpak, &kui_tex_memcard})
        kui_texture_free(t);
    for (kui_texture &t : kui_tex_cart) kui_texture_free(&t);
    for (kui_texture &t : kui_tex_verdict) kui_texture_free(&t);
    kui_texture_free(&kui_tex_scanlines);
}

// One quad of this pattern costs a software renderer far less than a
// hundred thin rows across the window.
void make_scanlines(const kui_theme *theme) {
    if (!theme || !theme->scanlines) return;
    uint8_t rows[12] = {};
    for (int c = 0; c < 4; c++) {
        float v = theme->colours[KUI_SCANLINE][c];
        rows[c] = (uint8_t)((v < 0 ? 0 : v > 1 ? 1 : v) * 255 + 0.5f);
    }
    kui_tex_scanlines = kui_texture_pattern(rows, 1, 3);
}

void load_textures(const kui_model *m) {
    const kui_console_profile *profile = m->profile;
    kui_tex_boxart = kui_texture_load(kui_resolve_path(
        m->desc.boxart_path && m->desc.boxart_path[0] ? m->desc.boxart_path : "assets/img/boxart.tga"));
    char pad[512];
    kui_format_text(pad, sizeof pad, "assets/img/%s",
                    profile && profile->pad_image && profile->pad_image[0] ? profile->pad_image : "pad.tga");
    // Pictures without alpha are keyed on their top-left pixel.
    char pad_path[1200];
    kui_copy_text(pad_path, sizeof pad_path, kui_resolve_path(pad));
    kui_tex_pad = kui_tga_has_alpha(pad_path) ? kui_texture_load(pad_path) : kui_texture_load_keyed(pad_path, 24);
    if (profile && profile->analog_pad_image && profile->analog_pad_image[0])
        kui_tex_pad_alt1 = load_image(profile->analog_pad_image);
    if (!profile || !profile->brand_image) kui_tex_brand = load_image("brand_mark.tga");
    else if (profile->brand_image[0]) kui_tex_brand = load_image(profile->brand_image);
    if (profile && profile->header_image && profile->header_image[0]) kui_tex_header = load_image(profile->header_image);
    if (kui_pak_slot_count(m) > 0) {
        static const char *const carts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                             "cart_green.tga"};
        for (int i = 0; i < 5; i++) kui_tex_cart[i] = load_image(carts[i]);
        kui_tex_tpak = load_image("tpak_empty.tga");
    }
    static const char *const verdicts[4] = {"verdict_ok.tga", "verdict_warn.tga", "verdict_bad.tga",
                                            "verdict_none.tga"};
    for (int i = 0; i < 4; i++) kui_tex_verdict[i] = load_image(verdicts[i]);
    kui_tex_memcard = load_image("memcard.tga");
}

// ---- [events] ------------------------------------------------------------------

int scale_coordinate(int v, float s) { return (int)((float)v / s); }

void handle_event(kui_platform *p, kui_model *m, SDL_Event *e) {
    kui_scale_mouse_event(e, p->coord_scale);
    if (e->type == SDL_QUIT || e->type == KUI_QUIT_EVENT) p->quit = true;
    if (kui_capture_event(m, e)) return;
    if (e->type == SDL_JOYBUTTONDOWN || e->type == SDL_CONTROLLERBUTTONDOWN) kui_gamepad_used = true;
    kui_pass_event(e);
}

// Gamepad navigation would take the pad's presses meant for a capture or the
// Auto Map walk. (`capture_mouse_buttons` only allows mouse buttons in a key
// capture; it stays set after one, so it says nothing about a capture now.)
bool any_capture(const kui_model *m) {
    return m->capture_active || m->hotkey_capture || m->camera_capture || m->map_all_active ||
           kui_auto_map_step >= 0;
}

// ---- [pace] --------------------------------------------------------------------

bool keep_drawing_asked = false;

bool any_key_held() {
    for (int k = ImGuiKey_NamedKey_BEGIN; k < ImGuiKey_NamedKey_END; k++)
        if (ImGui::IsKeyDown((ImGuiKey)k)) return true;
    return false;
}

bool any_pad_held(const kui_gamepad_info *pads, int count) {
    for (int i = 0; i < count; i++)
        if (!kui_gamepad_is_idle(pads[i].instance_id)) return true;
    return false;
}

// Whether the next frame must come at the display's rate whatever the input:
// what the last frame showed is still moving or being held.
bool frame_animates(const kui_model *m, const kui_gamepad_info *pads, int pad_count) {
    const ImGuiIO &io = ImGui::GetIO();
    return kui_frame_take_keep_drawing() || kui_script_active() || m->job_running || any_capture(m) ||
           io.WantTextInput || any_key_held() || any_pad_held(pads, pad_count) || kui_input_waiting();
}

// ---- [loop] --------------------------------------------------------------------

struct font_paths {
    char main[1200], japanese[1200], symbols[1200], emoji[1200];
};

void resolve_fonts(font_paths *f) {
    kui_copy_text(f->main, sizeof f->main, kui_resolve_path(kui_font_main));
    kui_copy_text(f->japanese, sizeof f->japanese, kui_resolve_path(kui_font_japanese));
    kui_copy_text(f->symbols, sizeof f->symbols, kui_resolve_path(kui_font_symbols));
    kui_copy_text(f->emoji, sizeof f->emoji, kui_resolve_path(kui_font_emoji));
}

// The first atlas of a run, built on a worker while the window opens: SDL's
// video and the GL driver take longer than reading the kept glyphs and
// making the picture. The rare glyphs come when a text asks for them.
struct first_fonts {
    std::thread worker;
    ImFontAtlas *atlas = nullptr;
    float font_size = 0, scale = -1;
    font_paths fonts{};
};
first_fonts first;

void start_first_fonts(float expected_scale, void *context) {
    const auto *theme = (const kui_theme *)context;
    // ImGui notes every allocation in the current context: a worker builds
    // only while there is none (else the frames build the atlas on this
    // thread, as they do after a change of scale).
    if (!theme || ImGui::GetCurrentContext() || first.atlas) return;
    resolve_fonts(&first.fonts);
    first.font_size = theme->font_size;
    first.scale = expected_scale;
    first.atlas = IM_NEW(ImFontAtlas)();
    try {
        first.worker = std::thread([] {
            const font_paths &f = first.fonts;
            kui_build_fonts(first.atlas, {first.font_size, first.scale, f.main, f.japanese, f.symbols, f.emoji},
                            true);
        });
    } catch (const std::system_error &) {
        IM_DELETE(first.atlas);
        first.atlas = nullptr;
    }
}

// The first atlas once its worker is done, with the scale it was built for;
// null when none was started. The caller owns it.
ImFontAtlas *take_first_fonts(float *scale) {
    if (first.worker.joinable()) first.worker.join();
    ImFontAtlas *atlas = first.atlas;
    *scale = first.scale;
    first.atlas = nullptr;
    return atlas;
}

void discard_first_fonts() {
    float scale = 0;
    if (ImFontAtlas *atlas = take_first_fonts(&scale)) IM_DELETE(atlas);
}

int smoke_limit() {
    const char *v = plat_env("LNG_SMOKE_FRAMES");
    if (!v || !v[0]) return 0;
    char *end = nullptr;
    long n = strtol(v, &end, 10);
    return end && *end == 0 && n > 0 && n < 1000000 ? (int)n : 0;
}

bool video_driver_sends_global_mouse() {
    const char *d = SDL_GetCurrentVideoDriver();
    if (!d) return false;
    for (const char *prefix : {"windows", "cocoa", "x11", "DIVE", "VMAN"})
        if (!strncmp(d, prefix, strlen(prefix))) return true;
    return false;
}

void frame_display_size(kui_platform *p) {
    ImGuiIO &io = ImGui::GetIO();
    if (p->coord_scale != 1.0f && p->width > 0 && p->height > 0) {
        if (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) {
            io.DisplaySize = ImVec2(0, 0);
        } else {
            io.DisplaySize = ImVec2((float)p->width, (float)p->height);
            io.DisplayFramebufferScale = ImVec2(p->scale, p->scale);
        }
        if (video_driver_sends_global_mouse() && SDL_GetKeyboardFocus() == p->window) {
            int gx = 0, gy = 0, wx = 0, wy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            SDL_GetWindowPosition(p->window, &wx, &wy);
            io.AddMousePosEvent((float)(gx - wx) / p->coord_scale, (float)(gy - wy) / p->coord_scale);
        }
    }
}

void commit_mods_on_resume(kui_model *m) {
    const kui_mods_provider *mods = m->desc.mods;
    if (!mods || !mods->commit) return;
    if (mods->commit(mods->user_data, kui_boot_path(m)) == 0) {
        const char *error = mods->last_error ? mods->last_error(mods->user_data) : nullptr;
        kui_copy_text(m->mods_status, sizeof m->mods_status, error && error[0] ? error : "Mods could not be loaded.");
    }
}

}  // namespace

void kui_frame_keep_drawing() { keep_drawing_asked = true; }

bool kui_frame_take_keep_drawing() {
    bool asked = keep_drawing_asked;
    keep_drawing_asked = false;
    return asked;
}

int kui_frame_wait_ms(bool animating, uint64_t now, uint64_t last_active, uint64_t frame_start) {
    if (!animating && now >= last_active && now - last_active >= (uint64_t)KUI_SETTLE_MS) return KUI_IDLE_WAIT_MS;
    uint64_t spent = frame_start && now > frame_start ? now - frame_start : 0;
    return spent < (uint64_t)KUI_FRAME_MS ? KUI_FRAME_MS - (int)spent : 0;
}

void kui_pass_event(SDL_Event *e) {
    if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
        ImGuiIO &io = ImGui::GetIO();
        io.AddMouseSourceEvent(e->button.which == SDL_TOUCH_MOUSEID ? ImGuiMouseSource_TouchScreen
                                                                    : ImGuiMouseSource_Mouse);
        io.AddMousePosEvent((float)e->button.x, (float)e->button.y);
    }
    ImGui_ImplSDL2_ProcessEvent(e);
}

bool kui_input_waiting() {
    const ImGuiContext *g = ImGui::GetCurrentContext();
    return g && (g->InputEventsQueue.Size > 0 || ImGui::IsAnyMouseDown());
}

void kui_backend_set_draw(kui_draw_fn draw) { draw_launcher = draw; }
kui_draw_fn kui_backend_draw() { return draw_launcher; }

void kui_scale_mouse_event(SDL_Event *e, float s) {
    if (!e || s == 1.0f || s <= 0) return;
    if (e->type == SDL_MOUSEMOTION) {
        e->motion.x = scale_coordinate(e->motion.x, s);
        e->motion.y = scale_coordinate(e->motion.y, s);
        e->motion.xrel = scale_coordinate(e->motion.xrel, s);
        e->motion.yrel = scale_coordinate(e->motion.yrel, s);
    } else if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
        e->button.x = scale_coordinate(e->button.x, s);
        e->button.y = scale_coordinate(e->button.y, s);
    }
}

namespace {

// One run of the loop: its ImGui context, fonts and pace.
struct loop_state {
    ImGuiContext *context = nullptr;
    bool nav_always = false;
    font_paths fonts{};
    int limit = 0, frames = 0;
    uint64_t frame_start = 0, last_active = 0;
    float font_scale = -1;
    bool swapped = false, animating = true;
    // The first atlas, shared with the context and owned here (null when
    // the context made its own).
    ImFontAtlas *atlas = nullptr;
    // The atlas leaves the rare glyphs (the Japanese, the tag marks) out
    // until a text asks for a glyph it does not have.
    bool rare_later = true;
    // Frames laid out and not shown before the first one is; the last frame
    // was not shown and the next comes at once.
    int layout_frames = 0;
    bool redo = false;
};

// ImGui lays out a window that appears for the first time over a frame or
// two (the dashboard's player cards are whole in its third frame): the first
// frames are laid out without being shown, so that the first picture on the
// screen is whole.
constexpr int KUI_LAYOUT_FRAMES = 2;

void begin_run(kui_platform *p, kui_model *m, const kui_theme *theme, loop_state *s) {
    kui_boot_mark("kui:backend_run:begin");
    IMGUI_CHECKVERSION();
    float first_scale = -1;
    s->atlas = take_first_fonts(&first_scale);
    s->context = ImGui::CreateContext(s->atlas);
    ImGuiIO &io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;  // the layout is never saved
    const char *nav = plat_env("LNG_NAV_ALWAYS");
    s->nav_always = nav && nav[0] == '1';
    kui_current_theme = theme;
    kui_gamepad_used = false;

    ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    kui_boot_mark("kui:imgui_gl_ready");

    load_textures(m);
    make_scanlines(theme);
    if (!kui_load_flag_sheet(kui_resolve_path(kui_flag_sheet_file)))
        fprintf(stderr, "[kui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
    kui_boot_mark("kui:textures_loaded");

    resolve_fonts(&s->fonts);
    if (s->atlas) {
        kui_use_fonts(theme);
        s->font_scale = first_scale;
        kui_boot_mark("kui:fonts_built");
    }
    kui_script_load();
    kui_moderation_load(plat_user_dir());
    s->limit = smoke_limit();
    s->last_active = SDL_GetTicks64();
    kui_frame_take_keep_drawing();
}

// False once the loop ends before another frame: the window closed, the
// program asked to end (SIGTERM, SIGINT, SIGHUP closes like a window closed
// by its player) or a smoke run's frames are done.
bool loop_goes_on(kui_platform *p, loop_state *s) {
    if (plat_interrupt_signal()) p->quit = true;
    if (p->quit) return false;
    if (s->limit > 0 && s->frames >= s->limit) {
        p->quit = true;
        return false;
    }
    return true;
}

// While something moves, up to 16 ms a frame for input, less what drawing
// the last frame took: a launcher whose drawing takes time (a software
// renderer) still redraws about 60 times a second. With nothing moving it
// sleeps until input comes.
void take_input(kui_platform *p, kui_model *m, const kui_theme *theme, loop_state *s) {
    SDL_Event e;
    const int wait = s->redo ? 0 : kui_frame_wait_ms(s->animating, SDL_GetTicks64(), s->last_active, s->frame_start);
    s->redo = false;
    if (SDL_WaitEventTimeout(&e, wait)) {
        handle_event(p, m, &e);
        while (SDL_PollEvent(&e)) handle_event(p, m, &e);
        s->last_active = SDL_GetTicks64();
    }
    s->frame_start = SDL_GetTicks64();
    kui_platform_refresh_metrics(p);
    // The window may have gone to another display: the scales offered follow.
    kui_platform_display_room(p, &m->usable_width, &m->usable_height, &m->frame_width, &m->frame_height);
    if (p->scale != s->font_scale || kui_fonts_dirty) {
        kui_setup_fonts_and_theme(theme, p->scale, s->fonts.main, s->fonts.japanese, s->fonts.symbols,
                                  s->fonts.emoji, s->rare_later);
        if (s->font_scale < 0) kui_boot_mark("kui:fonts_built");
        s->font_scale = p->scale;
    }
}

void draw_frame(kui_platform *p, kui_model *m, const kui_theme *theme, loop_state *s) {
    ImGuiIO &io = ImGui::GetIO();
    int pad_count = kui_gamepads_refresh(m->desc.offers_motion != 0);
    const kui_gamepad_info *pads = kui_gamepad_list(&pad_count);
    kui_bind_psx_assign_pads(m, pads, pad_count);
    kui_bind_snes_assign_pads(m, pads, pad_count);
    kui_capture_frame(m);

    ImGui_ImplOpenGL3_NewFrame();
    if (!any_capture(m) && kui_gamepad_used) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    ImGui_ImplSDL2_NewFrame();
    // A script's frames move ImGui's animations (a popup's dimming as it
    // fades in) by one display frame each, so that its pictures do not
    // depend on how fast the machine draws.
    if (kui_script_active()) io.DeltaTime = 1.0f / 60.0f;
    frame_display_size(p);
    ImGui::NewFrame();
    // The keyboard starts on the default focus (PLAY), so that Return plays
    // at once; ImGui would otherwise take the first key as a request to show
    // the focus only.
    if (s->nav_always || !s->swapped) s->context->NavDisableHighlight = false;
    if (draw_launcher) draw_launcher(m, theme, p->width, p->height);
    ImGui::Render();
    // A text asked for glyphs the atlas left out: this frame is not shown,
    // and the next one is drawn at once with them. So are the first frames.
    // A colour emoji drawn for the first time asks only for the atlas made
    // again with it (its glyph is new, and the fonts are already marked to
    // be rebuilt): the rare glyphs come when a text still lacks one after.
    if (s->rare_later && kui_fonts_missing_drawn(ImGui::GetDrawData())) {
        if (!kui_fonts_dirty) {
            fprintf(stderr,
                    "[kui] fonts: a text asks for a glyph the first atlas left out; the rare "
                    "glyphs are added\n");
            s->rare_later = false;
            kui_fonts_dirty = true;
        }
        s->redo = true;
    }
    if (!s->swapped && s->layout_frames < KUI_LAYOUT_FRAMES) {
        s->layout_frames++;
        s->redo = true;
    }
    if (s->redo) {
        s->animating = true;
        return;
    }

    kui_gl.glViewport(0, 0, p->drawable_width, p->drawable_height);
    const float *bg = theme->colours[KUI_BG];
    kui_gl.glClearColor(bg[0], bg[1], bg[2], bg[3]);
    kui_gl.glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    kui_script_step(p, m);
    s->animating = frame_animates(m, pads, pad_count);
    if (s->animating) s->last_active = SDL_GetTicks64();
    kui_platform_swap(p);
    if (!s->swapped) kui_boot_mark("kui:first_swap");
    s->swapped = true;
    s->frames++;
}

void end_run(loop_state *s) {
    kui_boot_mark("kui:action_requested");
    // A browser left open hears its cancel while the model it was made for
    // still lives.
    kui_picker_cancel();
    kui_gamepads_close_all();
    kui_script_end_run();
    kui_boot_mark("kui:input_closed");
    free_textures();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(s->context);
    if (s->atlas) IM_DELETE(s->atlas);
    kui_atlas_forget();
    kui_current_theme = nullptr;
    kui_boot_mark("kui:backend_closed");
}

}  // namespace

int kui_backend_close_result(kui_model *m, bool quit) {
    if (quit && m->launcher_result == 0) {
        if (m->desc.in_game) {
            commit_mods_on_resume(m);
            m->launcher_result = 1;
        } else {
            m->launcher_result = 2;
        }
    }
    return m->launcher_result;
}

bool kui_backend_keeps_bindings(int result) { return result == 1 || result == 3; }

int kui_backend_run(kui_platform *p, kui_model *m, const kui_theme *theme) {
    if (!p || !m || !theme) return 2;
    loop_state s;
    begin_run(p, m, theme, &s);
    while (m->launcher_result == 0 && loop_goes_on(p, &s)) {
        // The goodbye of a match that ended or was refused goes on while the
        // launcher is back, on whatever screen.
        knet_farewell_pump((uint32_t)knet_sock_now_ms());
        take_input(p, m, theme, &s);
        draw_frame(p, m, theme, &s);
    }
    end_run(&s);
    int result = kui_backend_close_result(m, p->quit);
    if (kui_backend_keeps_bindings(result)) {
        int count = 0;
        const kui_gamepad_info *pads = kui_gamepad_list(&count);
        kui_bind_save_all(m, pads, count);
    }
    return result;
}

// ---- [run] -----------------------------------------------------------------------

int run_window(const char *title, kui_settings *settings, const kui_host_desc *desc, const char *folder,
               const char *current_path, char *out_path, size_t out_size) {
    (void)folder;
    if (kui_picker_selftest()) return KUI_RUN_FAILED;
    kui_boot_mark("kui:run_window:enter");
    kui_theme theme;
    kui_theme_for_console(&theme, desc ? desc->console_id : nullptr);
    // The fonts' glyphs of a UI scale are kept for the next start in the
    // player's cache folder.
    kui_atlas_set_cache_folder(kui_atlas_user_cache_folder().c_str());
    kui_platform platform;
    if (!kui_platform_open(&platform, title ? title : "Launcher", 1100, 880, start_first_fonts, &theme)) {
        discard_first_fonts();
        return KUI_RUN_FAILED;
    }
    kui_platform_set_icon(&platform, desc ? desc->icon_path : nullptr);
    // The model is large (its settings blocks and labels): on the heap.
    auto model = std::make_unique<kui_model>();
    if (!desc || !desc->in_game) kui_snes_config_read(settings, desc);
    kui_launcher_init(model.get(), settings, desc, current_path);
    kui_bind_load_all(model.get(), desc ? desc->config_path : nullptr, desc ? desc->bindings_path : nullptr);
    auto at_launch = std::make_unique<kui_settings>(model->settings);
    kui_boot_mark("kui:model+binds_ready");

    int action = kui_backend_run(&platform, model.get(), &theme);
    discard_first_fonts();

    kui_platform_close(&platform);
    kui_boot_mark("kui:platform_closed");
    kui_launcher_store_settings(model.get(), settings);
    kui_snes_config_write(&model->settings, at_launch.get(), desc);
    if (action != 1 && action != 3) {
        if (settings) memset(settings->lobby_launch, 0, sizeof settings->lobby_launch);
        return KUI_RUN_CLOSED;
    }
    if (out_path && out_size > 0) {
        const char *boot = kui_boot_path(model.get());
        if (!boot || !boot[0]) boot = current_path ? current_path : "";
        kui_copy_text(out_path, out_size, boot);
    }
    return action == 1 ? KUI_RUN_PLAY : KUI_RUN_ACTION;
}
