// The launcher window: the backdrop, the header with its view buttons, the
// body of the current view, the footer with PLAY and the launcher-wide
// popups, and the dashboard's two layouts. The header buttons, the lobby
// follow-up, the footer, PLAY and automatch are in kui_window_rules.cpp.
//
// [popups]    the modals in their order
// [dashboard] the dashboard's sections
// [window]    backdrop, header, body, footer and the frame
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/kui_backend.h"
#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_job.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_patched.h"
#include "launcher/core/kui_platform.h"
#include "launcher/core/kui_theme.h"
#include "launcher/core/kui_file_dialog.h"
#include "launcher/core/kui_picker.h"
#include "launcher/screens/kui_control_rules.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"
#include "launcher/screens/kui_mods_page.h"
#include "launcher/screens/kui_screen_draw.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_widgets.h"
#include "mods/mod_ops.h"
#include "platform/plat_spawn.h"
#include "net/lobby/kest_netplay.h"

int kui_game_panel_compact = 0;
bool kui_save_fill_height = false;

// ---- [popups] ------------------------------------------------------------------------

namespace {

void draw_fmv_optimize_popup(kui_model *m, const kui_theme *t);
void draw_fmv_timing_popup(kui_model *m, const kui_theme *t);
void draw_skip_popup(kui_model *m, const kui_theme *t);
void draw_restore_popup(kui_model *m, const kui_theme *t);

struct popup_row {
    const char *name;
    void (*draw)(kui_model *m, const kui_theme *t);
};

const popup_row popups[] = {
    {"First-run setup", kui_draw_setup_wizard},
    {"Switch BIOS?", kui_draw_switch_bios_popup},
    {"BIOS not ready to Play", kui_draw_bios_not_ready_popup},
    {"Optimize FMV Playback?", draw_fmv_optimize_popup},
    {"Apply FMV Timing Opt?", draw_fmv_timing_popup},
    {"##builtin_picker_modal", kui_draw_builtin_picker_modal},
    {"Skip the launcher on boot?", draw_skip_popup},
    {"Player Name", kui_draw_player_name_popup},
    {"Network Settings", kui_draw_network_settings_popup},
    {"Host Lobby", kui_draw_host_lobby_popup},
    {"Join Lobby", kui_draw_join_lobby_popup},
    {"Join Direct", kui_draw_join_direct_popup},
    {"Automatch", kui_draw_automatch_popup},
    {"Ignored & Blocked", kui_draw_moderation_popup},
    {"Report Message", kui_draw_report_popup},
    {"Restore default settings?", draw_restore_popup},
};

void draw_fmv_optimize_popup(kui_model *m, const kui_theme *t) {
    if (!kui_begin_flag_modal("Optimize FMV Playback?", m->confirm_fmv_optimize != 0, true)) return;
    kui_wrapped_text(kui_col(t, KUI_TEXT),
                     "This will rebuild an instrumented binary, run the intro FMV in PGO training "
                     "mode (video window "
                     "open \xE2\x80\x94 do not close or interact with it), then rebuild the game "
                     "with those profiles. "
                     "Existing generated C is reused; the setup wizard is not run.",
                     460);
    ImGui::Dummy(ImVec2(0, 8));
    kui_wrapped_text(kui_col(t, KUI_WARN),
                     "Expect several minutes. Keep this launcher open until training finishes, "
                     "then the optimized "
                     "binary relaunches.",
                     460);
    ImGui::Dummy(ImVec2(0, 6));
    kui_wrapped_text(
        kui_col(t, KUI_TEXT_DIM),
        "Each peer may run this independently for rollback netplay. Digests must still match.",
        460);
    if (ImGui::Button(kui_text("Start training"), ImVec2(160, 32))) kui_job_start_fmv_optimize(m);
    ImGui::SameLine();
    if (ImGui::Button(kui_text("Cancel"), ImVec2(100, 32)) || kui_popup_cancel_key()) kui_close_fmv_optimize_confirm(m);
    if (!m->confirm_fmv_optimize) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void draw_fmv_timing_popup(kui_model *m, const kui_theme *t) {
    if (!kui_begin_flag_modal("Apply FMV Timing Opt?", m->confirm_fmv_timing != 0, true)) return;
    kui_wrapped_text(
        kui_col(t, KUI_TEXT),
        "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then "
        "rebuilds. It does not disable load-delay and does not run PGO training.",
        460);
    kui_wrapped_text(kui_col(t, KUI_WARN),
                     "Expect a few minutes for generate + rebuild. The launcher will relaunch the "
                     "new binary when done.",
                     460);
    kui_wrapped_text(
        kui_col(t, KUI_TEXT_DIM),
        "Both peers need the same load_charge_batch setting for matching rollback digests.", 460);
    if (ImGui::Button(kui_text("Generate & rebuild"), ImVec2(180, 32))) kui_job_start_fmv_timing(m);
    ImGui::SameLine();
    if (ImGui::Button(kui_text("Cancel"), ImVec2(100, 32)) || kui_popup_cancel_key()) kui_close_fmv_timing_confirm(m);
    if (!m->confirm_fmv_timing) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void draw_skip_popup(kui_model *m, const kui_theme *t) {
    if (!kui_begin_flag_modal("Skip the launcher on boot?", m->confirm_skip_launcher != 0, false)) return;
    // This program has no option that forces the launcher: the settings file
    // is the way back. Wrapped, so that the modal fits a narrow window.
    kui_wrapped_text(kui_col(t, KUI_TEXT),
                     "The launcher will no longer appear - the game boots straight in. Set "
                     "\"SkipLauncher = 0\" in "
                     "config.ini to bring it back.",
                     460);
    ImGui::Spacing();
    if (ImGui::Button(kui_text("Cancel"), ImVec2(120, 0)) || kui_popup_cancel_key()) {
        kui_close_skip_launcher_confirm(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(kui_text("Skip on Boot"), ImVec2(140, 0))) {
        kui_confirm_skip_launcher(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_restore_popup(kui_model *m, const kui_theme *t) {
    if (!kui_begin_flag_modal("Restore default settings?", m->confirm_restore_defaults != 0, false)) return;
    kui_wrapped_text(kui_col(t, KUI_TEXT),
                     "This resets display, audio, controller, and launcher choices. Your selected "
                     "ROM, SRAM, and save "
                     "states are not changed.",
                     460);
    ImGui::Spacing();
    if (ImGui::Button(kui_text("Cancel"), ImVec2(120, 0)) || kui_popup_cancel_key()) {
        kui_close_restore_defaults(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(kui_text("Restore Defaults"), ImVec2(150, 0))) {
        kui_restore_defaults(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace

int kui_launcher_popup_count() { return (int)(sizeof popups / sizeof popups[0]); }

const char *kui_launcher_popup_name(int i) {
    return i >= 0 && i < kui_launcher_popup_count() ? popups[i].name : "";
}

namespace {
// The popup on top of the stack at the end of the last frame.
ImGuiID top_popup_last_frame = 0;
// PLAY's item in the last frame that drew it (0: none).
ImGuiID play_item = 0;

ImGuiID top_popup() {
    ImGuiContext &g = *GImGui;
    if (g.OpenPopupStack.Size == 0) return 0;
    const ImGuiPopupData &top = g.OpenPopupStack.back();
    return top.Window ? top.Window->ID : top.PopupId;
}
}  // namespace

bool kui_popup_cancel_key() {
    ImGuiWindow *w = ImGui::GetCurrentWindow();
    if (!w || !(w->Flags & ImGuiWindowFlags_Popup)) return false;
    if (top_popup() != w->ID || top_popup_last_frame != w->ID) return false;
    return ImGui::IsKeyPressed(ImGuiKey_Escape, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false);
}

bool kui_drawn_anew(kui_frame_mark *mark) {
    const void *context = ImGui::GetCurrentContext();
    const int frame = ImGui::GetFrameCount();
    const bool anew = context != mark->context || frame != mark->frame + 1;
    mark->context = context;
    mark->frame = frame;
    return anew;
}

void kui_type_here_on_open() {
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
}

bool kui_begin_flag_modal(const char *name, bool wanted, bool close_when_cleared, ImGuiWindowFlags extra) {
    if (wanted && !ImGui::IsPopupOpen(name) && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
        ImGui::OpenPopup(name);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize | extra)) return false;
    if (close_when_cleared && !wanted) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

void kui_item_text(const char *text) {
    ImGui::TextUnformatted(text);
    kui_report_item(ImGui::GetID(text), text);
}

void kui_coloured_text(ImVec4 colour, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    kui_item_text(kui_text(text));
    ImGui::PopStyleColor();
}

void kui_wrapped_text(ImVec4 colour, const char *text, float width) {
    if (width > 0) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%s", kui_text(text));
    ImGui::PopStyleColor();
    if (width > 0) ImGui::PopTextWrapPos();
}

const char *kui_emoji_shown(const char *text, char *out, size_t size) {
    kui_substitute_emoji(text ? text : "", out, size);
    return out;
}

void kui_report_item(unsigned int id, const char *label) {
#ifdef IMGUI_ENABLE_TEST_ENGINE
    ImGuiContext &g = *GImGui;
    if (g.TestEngineHookItems) ImGuiTestEngineHook_ItemInfo(&g, id, label, g.LastItemData.StatusFlags);
#else
    (void)id;
    (void)label;
#endif
}

bool kui_begin_combo(const char *label, const char *preview, ImGuiComboFlags flags) {
    ImGuiID id = ImGui::GetID(label);
    bool open = ImGui::BeginCombo(label, preview, flags);
    kui_report_item(id, label);
    return open;
}

namespace {
int64_t openers[8];
int opener_count = 0;
}  // namespace

void kui_open_with_desktop(const char *target) {
    if (!target || !target[0]) return;
    kui_collect_openers();
    if (opener_count == 8) return;
    const char *argv[] = {"xdg-open", target, nullptr};
    int64_t id = plat_start_program(argv);
    if (id > 0) openers[opener_count++] = id;
}

void kui_collect_openers() {
    for (int i = 0; i < opener_count;)
        if (plat_reap_program(openers[i])) openers[i] = openers[--opener_count];
        else i++;
}

// ---- [dashboard] ----------------------------------------------------------------------

kui_dashboard_plan kui_plan_dashboard(const kui_model *m, int window_width) {
    kui_dashboard_plan d{};
    if (!m || !m->profile) return d;
    const char *const *ids = m->profile->dashboard_sections;
    d.game = kui_find_section(ids, "game", m);
    d.controller = kui_find_section(ids, "controller", m);
    d.save = kui_find_section(ids, "save", m);
    d.tpak = kui_find_section(ids, "tpak", m);
    d.identity = kui_find_section(ids, "identity", m);
    d.two_columns = window_width >= kui_dashboard_two_column_width;
    d.game_compact = d.two_columns && !d.save ? 1 : 0;
    d.controller_scrolls = d.two_columns && d.save && kui_max_players(m) >= 3;
    return d;
}

void kui_draw_dashboard(kui_model *m, const kui_theme *t, int window_width) {
    kui_dashboard_plan d = kui_plan_dashboard(m, window_width);
    float gap = t->space_m;
    auto draw = [&](const kui_section *s) {
        if (s) s->draw(m, t);
    };
    kui_game_panel_compact = d.game_compact;
    if (!d.two_columns) {
        draw(d.game);
        if (d.controller) {
            if (d.game) ImGui::Spacing();
            draw(d.controller);
        }
        for (const kui_section *s : {d.tpak, d.identity, d.save})
            if (s) {
                ImGui::Spacing();
                draw(s);
            }
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (d.save) {
        if (d.game) {
            kui_child("dash_l", ImVec2(400, 0), ImGuiChildFlags_AutoResizeY);
            draw(d.game);
            ImGui::EndChild();
            ImGui::SameLine(0, gap);
        }
        if (d.controller) {
            if (!d.controller_scrolls) {
                kui_child("dash_r", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY);
                draw(d.controller);
                for (const kui_section *s : {d.tpak, d.identity, d.save})
                    if (s) {
                        ImGui::Dummy(ImVec2(0, gap));
                        draw(s);
                    }
                ImGui::EndChild();
            } else {
                float h = ImGui::GetContentRegionAvail().y;
                kui_child("dash_r", ImVec2(0, h > 80 ? h : 80), ImGuiChildFlags_None,
                                  ImGuiWindowFlags_NoScrollbar);
                float inner = ImGui::GetContentRegionAvail().y - 300 - gap;
                kui_child("dash_ctrl", ImVec2(0, inner > 100 ? inner : 100));
                draw(d.controller);
                ImGui::EndChild();
                for (const kui_section *s : {d.tpak, d.identity, d.save})
                    if (s) {
                        ImGui::Dummy(ImVec2(0, gap));
                        if (s == d.save) kui_save_fill_height = true;
                        draw(s);
                        kui_save_fill_height = false;
                    }
                ImGui::EndChild();
            }
        }
    } else {
        if (d.game) {
            kui_child("dash_l", ImVec2(400, 0));
            draw(d.game);
            ImGui::EndChild();
        }
        if (d.controller) {
            if (d.game) ImGui::SameLine(0, gap);
            kui_child("dash_r", ImVec2(0, 0));
            draw(d.controller);
            for (const kui_section *s : {d.tpak, d.identity})
                if (s) {
                    ImGui::Dummy(ImVec2(0, gap));
                    draw(s);
                }
            ImGui::EndChild();
        }
    }
    ImGui::PopStyleColor();
    kui_game_panel_compact = 0;
}

// ---- [window] -------------------------------------------------------------------------

void kui_draw_header_backdrop(const kui_theme *t, float x, float y, float w, float h) {
    // The gradient and the glow as solid bands of rows, one per colour they
    // take at 8 bits a channel: the backdrop covers the whole window, and a
    // software renderer pays for every pixel a quad covers but next to
    // nothing for a cleared band.
    kui_fill_band bands[256];
    int n = 0;
    const float *bg = t->colours[KUI_BG], *alt = t->colours[KUI_BG_ALT], *accent = t->colours[KUI_ACCENT];
    float split = h * 0.42f;
    int rows = (int)h;
    unsigned last[3] = {1000, 1000, 1000};
    for (int row = 0; row < rows; row++) {
        float cy = (float)row + 0.5f;
        float f = cy < split ? cy / split : 1 - (cy - split) / (h - split);
        float glow = cy < 90 ? 0.1f * (1 - cy / 90) * accent[3] : 0;
        unsigned c[3];
        for (int k = 0; k < 3; k++) {
            float base = bg[k] + (alt[k] - bg[k]) * f;
            float v = base + (accent[k] - base) * glow;
            c[k] = (unsigned)(v * 255 + 0.5f);
        }
        if (n > 0 && c[0] == last[0] && c[1] == last[1] && c[2] == last[2]) {
            bands[n - 1].y1 = y + (float)row + 1;
            continue;
        }
        if (n == 256) {
            bands[n - 1].y1 = y + (float)row + 1;
            continue;
        }
        bands[n++] = {y + (float)row, y + (float)row + 1, {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1}};
        memcpy(last, c, sizeof last);
    }
    if (n > 0) bands[n - 1].y1 = y + h;
    kui_draw_list_fill_bands(ImGui::GetBackgroundDrawList(), bands, n);
    if (t->scanlines) {
        // One quad of the repeating pattern where the loop made it; a row of
        // pixels every 3 otherwise.
        ImDrawList *fg = ImGui::GetForegroundDrawList();
        if (kui_tex_scanlines.id) {
            fg->AddImage((ImTextureID)(intptr_t)kui_tex_scanlines.id, ImVec2(x, y), ImVec2(x + w, y + h),
                         ImVec2(0, 0), ImVec2(1, h / 3));
        } else {
            ImU32 line = kui_packed(t, KUI_SCANLINE);
            for (float ly = y; ly < y + h; ly += 3) fg->AddRectFilled(ImVec2(x, ly), ImVec2(x + w, ly + 1), line);
        }
    }
}

namespace {

void draw_header(kui_model *m, const kui_theme *t) {
    float top = ImGui::GetCursorPosY();
    float left = ImGui::GetCursorPosX();
    float title_block = ImGui::GetFontSize() * 1.55f + ImGui::GetStyle().ItemSpacing.y + ImGui::GetTextLineHeight();
    if (kui_tex_brand.id && kui_tex_brand.width > 0 && kui_tex_brand.height > 0) {
        float iw = (float)kui_tex_brand.width, ih = (float)kui_tex_brand.height;
        bool own = m->profile && m->profile->brand_image && m->profile->brand_image[0];
        ImVec2 box = own ? ImVec2(32 * iw / ih < 130 ? 32 * iw / ih : 130, 32) : ImVec2(44, 33);
        float s = box.x / iw < box.y / ih ? box.x / iw : box.y / ih;
        ImGui::SetCursorPosY(top + (title_block - ih * s) / 2);
        kui_image_fit(&kui_tex_brand, box.x, box.y);
        ImGui::SameLine(0, 12);
        ImGui::SetCursorPosY(top);
    }
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(kui_text(m->desc.title ? m->desc.title : "(null)"));
    ImGui::SetWindowFontScale(1);
    if (kui_tex_header.id && kui_tex_header.width > 0) {
        ImGui::Dummy(ImVec2(0, 2));
        if (kui_tex_header.height > 0) {
            float w = (float)kui_tex_header.width, h = (float)kui_tex_header.height;
            float s = 240 / w < 20 / h ? 240 / w : 20 / h;
            kui_image_fit(&kui_tex_header, w * s, h * s);
        } else {
            ImGui::Dummy(ImVec2(240, 20));
        }
    } else if (m->desc.platform_name && m->desc.platform_name[0]) {
        ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text(m->desc.platform_name));
    }
    ImGui::EndGroup();
    ImVec2 after = ImGui::GetCursorPos();

    // The buttons, right-aligned at the content edge.
    float edge = left + ImGui::GetContentRegionAvail().x;
    float y = top + 6;
    kui_header_button buttons[4];
    int n = kui_header_buttons(m, buttons, 4);
    if (m->view == KUI_VIEW_DASHBOARD) {
        float x = edge - kui_header_row_width(n - 1);
        for (int i = 0; i < n; i++) {
            ImGui::SetCursorPos(ImVec2(x + (float)i * 116, y));
            if (ImGui::Button(kui_text(buttons[i].label), ImVec2(110, 34))) kui_set_view(m, buttons[i].view);
        }
    } else if (m->view == KUI_VIEW_LOBBY_ROOM) {
        char summary[192];
        kui_mods_summary(m, summary, sizeof summary);
        ImVec2 size = ImGui::CalcTextSize(kui_text(summary));
        ImGui::SetCursorPos(ImVec2(edge - size.x, y + (34 - size.y) / 2));
        ImGui::TextColored(kui_col(t, KUI_HEADING), "%s", kui_text(summary));
    } else {
        if ((m->view == KUI_VIEW_ONLINE_LOBBIES || m->view == KUI_VIEW_NETPLAY_MODE) && m->desc.netplay_enabled) {
            const char *name = kui_netplay_display_name(m);
            char label[96];
            kui_substitute_emoji(name && name[0] ? name : "Set player name", label, sizeof label);
            ImGui::SetCursorPos(ImVec2(edge - 110 - 6 - 170, y));
            ImGui::PushID("player_name");
            if (ImGui::Button(kui_text(label), ImVec2(170, 34))) kui_open_player_name_prompt(m);
            ImGui::PopID();
        }
        ImGui::SetCursorPos(ImVec2(edge - 110, y));
        if (n > 0 && ImGui::Button(kui_text(buttons[0].label), ImVec2(110, 34))) kui_set_view(m, buttons[0].view);
    }


    ImGui::SetCursorPos(after);
    ImGui::Dummy(ImVec2(0, 8));
    ImVec2 a = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImVec4 heading = kui_col(t, KUI_HEADING);
    kui_draw_shadow(dl, a, ImVec2(a.x + w / 2, a.y + 2), 0, heading, 0.5f, 3);
    dl->AddRectFilledMultiColor(a, ImVec2(a.x + w, a.y + 2), kui_packed(t, KUI_HEADING, 0.9f),
                                kui_packed(t, KUI_HEADING, 0.15f), kui_packed(t, KUI_HEADING, 0.15f),
                                kui_packed(t, KUI_HEADING, 0.9f));
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::Dummy(ImVec2(0, 12));
}

void draw_credits(kui_model *m, const kui_theme *t) {
    kui_child("credits_page", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY);
    kui_section_heading("CREDITS");
    ImGui::PushStyleColor(ImGuiCol_Text, kui_col(t, KUI_TEXT));
    ImGui::TextWrapped("%s", kui_text(m->desc.credits_text && m->desc.credits_text[0]
                                          ? m->desc.credits_text
                                          : "Credits have not been supplied for this title."));
    ImGui::PopStyleColor();
    ImGui::EndChild();
}

void draw_body(kui_model *m, const kui_theme *t, int width) {
    float h = ImGui::GetContentRegionAvail().y - 92;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    kui_child("body", ImVec2(0, h > 80 ? h : 80), ImGuiChildFlags_None);
    ImGui::PopStyleColor();
    if (kui_view_keeps_drawing(m->view)) kui_frame_keep_drawing();
    switch (m->view) {
    case KUI_VIEW_DASHBOARD: kui_draw_dashboard(m, t, width); break;
    case KUI_VIEW_SETTINGS: kui_draw_settings_page(m, t); break;
    case KUI_VIEW_CONTROLLER:
        if (const kui_section *s = kui_find_section(m->profile->controller_sections, "controller_config", m))
            s->draw(m, t);
        break;
    case KUI_VIEW_ONLINE_LOBBIES: kui_draw_online_lobbies(m, t); break;
    case KUI_VIEW_MODS: kui_draw_mods_page(m, t); break;
    case KUI_VIEW_ASSIST: kui_draw_assist_page(m, t); break;
    case KUI_VIEW_CREDITS: draw_credits(m, t); break;
    case KUI_VIEW_LOBBY_ROOM: kui_draw_lobby_room(m, t); break;
    case KUI_VIEW_NETPLAY_MODE: kui_draw_netplay_mode(m, t); break;
    case KUI_VIEW_SIGN_IN: kui_draw_sign_in(m, t); break;
    default: break;
    }
    ImGui::EndChild();
}

// Start, the pad's right face button or Backspace move the keyboard focus to
// the next footer button while nothing else takes keys.
bool focus_key_pressed() {
    if (ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive() ||
        ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
        return false;
    return ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false) ||
           ImGui::IsKeyPressed(ImGuiKey_Backspace, false);
}

void draw_online_footer(kui_model *m, const kui_theme *t, float x0, float row, float w) {
    kui_automatch_view a = kui_automatch_state(m);
    char label[80], shown[80];
    kui_automatch_label(m, label, sizeof label);
    kui_substitute_emoji(label, shown, sizeof shown);
    auto automatch_tooltip = [&] {
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", kui_text(kui_automatch_tooltip(m)));
    };
    const char *refresh_tip = kui_netplay_refresh_tip(m);
    if (w >= kui_online_footer_row_width) {
        ImGui::SetCursorPos(ImVec2(x0, row));
        if (kui_card_button("##np_host", "Host Lobby", ImVec2(190, 46), true, false)) kui_netplay_host_action(m);
        ImGui::SetCursorPos(ImVec2(x0 + 200, row));
        if (ImGui::Button(kui_text("Network Settings"), ImVec2(170, 46))) kui_netplay_network_settings_action(m);
        ImGui::SetCursorPos(ImVec2(x0 + 380, row));
        if (ImGui::Button(kui_text("Refresh"), ImVec2(120, 46))) {
            kui_netplay_refresh_action(m);
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_text(refresh_tip));
        ImGui::SetCursorPos(ImVec2(x0 + w - 190, row));
        if (m->netplay_mode == 1) {
            if (ImGui::Button(kui_text("Join Direct"), ImVec2(190, 46))) m->join_direct_open = 1;
        } else {
            if (kui_card_button("##np_automatch", shown, ImVec2(190, 46), a.enabled, false))
                kui_netplay_automatch_action(m);
            automatch_tooltip();
            if (a.queued) {
                char waiting[32];
                kui_format_text(waiting, sizeof waiting, "%d waiting", a.pool);
                float tw = ImGui::CalcTextSize(waiting).x;
                ImGui::SetCursorPos(ImVec2(x0 + w - 95 - tw / 2, row + 46 + 2));
                ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", waiting);
            }
        }
        return;
    }
    ImGui::SetCursorPos(ImVec2(x0, row));
    if (ImGui::Button(kui_text("Actions##np_footer"), ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
    if (!ImGui::BeginPopup("##netplay_footer_menu")) return;
    kui_child("##np_footer_scroll", ImVec2(220, 168), ImGuiChildFlags_None,
                      ImGuiWindowFlags_AlwaysVerticalScrollbar);
    if (ImGui::Selectable(kui_text("Host Lobby"))) kui_netplay_host_action(m);
    if (ImGui::Selectable(kui_text("Network Settings"))) kui_netplay_network_settings_action(m);
    if (ImGui::Selectable(kui_text("Refresh"))) {
        kui_netplay_refresh_action(m);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_text(refresh_tip));
    if (m->netplay_mode == 1) {
        if (ImGui::Selectable(kui_text("Join Direct"))) {
            m->join_direct_open = 1;
            ImGui::CloseCurrentPopup();
        }
    } else {
        if (ImGui::Selectable(shown, false, a.enabled ? 0 : ImGuiSelectableFlags_Disabled))
            kui_netplay_automatch_action(m);
        automatch_tooltip();
    }
    ImGui::EndChild();
    ImGui::EndPopup();
}

}  // namespace

void kui_draw_footer(kui_model *m, const kui_theme *t, float footer_height) {
    kui_footer_plan f = kui_plan_footer(m);
    ImVec2 a = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilledMultiColor(a, ImVec2(a.x + w, a.y + 1.5f), kui_packed(t, KUI_BORDER, 0.2f),
                                kui_packed(t, KUI_BORDER), kui_packed(t, KUI_BORDER), kui_packed(t, KUI_BORDER, 0.2f));
    float row = ImGui::GetCursorPosY() + 1.5f + (footer_height - 1.5f - 46) / 2;
    float x0 = ImGui::GetCursorPosX();
    if (f.skip_checkbox) {
        ImGui::SetCursorPos(ImVec2(x0, row + (46 - ImGui::GetFrameHeight()) / 2));
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox(kui_text("Skip launcher on boot"), &skip)) kui_toggle_skip_launcher(m);
    }
    if (f.restore_defaults) {
        ImGui::SetCursorPos(ImVec2(x0, row + 6));
        if (ImGui::Button(kui_text("Restore Defaults"), ImVec2(150, 34))) kui_open_restore_defaults(m);
    }
    if (f.lobby_footer) {
        kui_draw_lobby_footer(m, t, x0, row, 46, w);
        return;
    }
    if (f.online_footer) {
        draw_online_footer(m, t, x0, row, w);
        return;
    }
    // The focus keys move along the footer's buttons: from anywhere else to
    // PLAY (the default), from a footer button to the next one.
    static int focus_next = -1;  // footer button to focus in this frame
    static ImGuiID footer_ids[2];
    if (f.start_moves_focus && focus_key_pressed()) {
        ImGuiID focused = ImGui::GetFocusID();
        int count = (f.quit_game || f.netplay ? 1 : 0) + (f.play ? 1 : 0);
        int at = -1;
        for (int i = 0; i < 2; i++)
            if (footer_ids[i] && footer_ids[i] == focused) at = i;
        int first = f.quit_game || f.netplay ? 0 : 1;
        if (count > 0) focus_next = at < 0 ? (f.play ? 1 : 0) : (at == 0 && f.play ? 1 : first);
    }
    // A new page starts the keyboard and the controller on PLAY again, the
    // default focus, rather than on a button of the page that went away.
    static int last_view = -1;
    if (m->view != last_view && last_view >= 0 && f.play) focus_next = 1;
    last_view = m->view;
    footer_ids[0] = footer_ids[1] = 0;
    if (f.quit_game || f.netplay) {
        ImGui::SetCursorPos(ImVec2(x0 + w - 210 - 170 - 12, row));
        if (focus_next == 0) ImGui::SetKeyboardFocusHere();
        if (f.quit_game) {
            if (ImGui::Button(kui_text("QUIT GAME"), ImVec2(170, 46))) m->launcher_result = 2;
        } else if (ImGui::Button(kui_text("NETPLAY"), ImVec2(170, 46))) {
            kui_set_view(m, KUI_VIEW_NETPLAY_MODE);
        }
        footer_ids[0] = ImGui::GetItemID();
    }
    if (f.play) {
        ImGui::SetCursorPos(ImVec2(x0 + w - 210, row));
        if (focus_next == 1) ImGui::SetKeyboardFocusHere();
        bool pressed = kui_card_button("##play", f.play_label, ImVec2(210, 46), f.play_enabled, true);
        footer_ids[1] = play_item = ImGui::GetItemID();
        ImGui::SetItemDefaultFocus();
        if (!f.play_enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            ImGui::SetTooltip("%s", kui_text(kui_play_hint(m)));
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) kui_press_disabled_play(m);
        }
        if (pressed) kui_press_play(m);
    }
    focus_next = -1;
}

namespace {

// ImGui moves the focus by arrows (or a pad's D-pad) within one window and
// into a window's direct children, but not between the nested panels of a
// page: a closer item in another panel loses to a farther one of the window
// that has the focus, and with none there the move finds nothing. So the
// closer item takes the focus in the next frame, and a move that found
// nothing at all goes on as Tab (down, right) or Shift+Tab (up, left) does,
// through every control in order: a keyboard or a controller reaches all.
struct stuck_move {
    ImGuiID focus = 0;  // to focus at the next frame's start
    ImGuiWindow *window = nullptr;
    int tab = 0;  // +1 Tab, -1 Shift+Tab to press, 2 to release
};
stuck_move stuck;

void follow_stuck_move() {
    if (!stuck.focus) return;
    ImGuiContext &g = *GImGui;
    ImGui::SetFocusID(stuck.focus, stuck.window);
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = g.NavMousePosDirty = true;
    stuck.focus = 0;
    stuck.window = nullptr;
}

void continue_stuck_move() {
    ImGuiIO &io = ImGui::GetIO();
    if (stuck.tab == 2) {
        io.AddKeyEvent(ImGuiKey_Tab, false);
        io.AddKeyEvent(ImGuiMod_Shift, false);
        stuck.tab = 0;
    } else if (stuck.tab != 0) {
        if (stuck.tab < 0) io.AddKeyEvent(ImGuiMod_Shift, true);
        io.AddKeyEvent(ImGuiKey_Tab, true);
        stuck.tab = 2;
        return;
    }
    ImGuiContext &g = *GImGui;
    if (!g.NavMoveSubmitted || (g.NavMoveFlags & ImGuiNavMoveFlags_IsTabbing) || !g.NavWindow) return;
    if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) return;
    const ImGuiNavItemData &local = g.NavMoveResultLocal, &other = g.NavMoveResultOther;
    if (local.ID != 0 && other.ID != 0 && other.Window && other.Window->ParentWindow != g.NavWindow &&
        (other.DistBox < local.DistBox || (other.DistBox == local.DistBox && other.DistCenter < local.DistCenter))) {
        stuck.focus = other.ID;
        stuck.window = other.Window;
        return;
    }
    if (local.ID != 0 || other.ID != 0) return;
    if (g.NavMoveDir == ImGuiDir_Down || g.NavMoveDir == ImGuiDir_Right) stuck.tab = 1;
    else if (g.NavMoveDir == ImGuiDir_Up || g.NavMoveDir == ImGuiDir_Left) stuck.tab = -1;
}

// After every navigation (a page changed, a popup opened or closed, a
// binding capture began or ended) one item holds the keyboard focus and is
// drawn focused, so that the first key press moves from it: the item ImGui
// restored when it is still on the screen, else the screen's default (PLAY,
// or the first item of the popup or the page).
struct focus_watch {
    int view = -1;
    ImGuiID popup = 0;
    bool capture = false;
    int frames = 0;  // frames left in which the focus is made sure of
    ImGuiID init = 0;  // the window whose first item takes the focus in the next frame
    bool waiting = false;  // ImGui applies the item it picked at the next frame's start
    int attempts = 0;      // of this navigation: PLAY first, then the window's first item
    int lost = 0;          // frames in a row without a focused item on the screen
    bool shown = false;    // the navigation came from the keys: the focus is drawn
};
focus_watch watch;

// At the start of a frame, before any item: ImGui picks the window's default
// item (SetItemDefaultFocus, else its first) while the items come.
void start_focus_init(const kui_model *m) {
    if (!watch.init) return;
    ImGuiWindow *w = ImGui::FindWindowByID(watch.init);
    watch.init = 0;
    if (!w || !w->WasActive) return;
    if (!(w->Flags & ImGuiWindowFlags_Popup) && kui_plan_footer(m).play && play_item && watch.attempts++ == 0) {
        // The page's default: PLAY.
        ImGui::SetFocusID(play_item, w);
        if (watch.shown) GImGui->NavDisableHighlight = false;
        return;
    }
    if (GImGui->NavWindow != w) ImGui::FocusWindow(w);
    ImGui::NavInitWindow(w, true);
    watch.waiting = true;
}

bool capture_running(const kui_model *m) {
    if (m->capture_active || m->hotkey_capture || m->camera_capture || m->map_all_active) return true;
    for (int player = 0; player < 8; player++)
        if (kui_auto_map_running(player)) return true;
    return false;
}

void settle_focus(kui_model *m, ImGuiWindow *launcher) {
    ImGuiContext &g = *GImGui;
    const ImGuiID popup = top_popup();
    const bool capture = capture_running(m);
    // Escape is navigation too, even where it leads nowhere: ImGui drops
    // the focus it had.
    // The first frame is no navigation: the default focus comes by itself.
    if ((watch.view >= 0 && (m->view != watch.view || popup != watch.popup || capture != watch.capture)) ||
        ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        watch.frames = 6;
        watch.attempts = 0;
        watch.lost = 0;
        // A player at the keyboard or the controller sees where the focus
        // is; after a click ImGui keeps the ring hidden until a key is used
        // (and a controller's presses then stay the capture's). A popup that
        // opens shows its default button whatever opened it: its question
        // is answered by Return as often as by a click, and a Return with
        // the ring hidden would only show the ring.
        const bool popup_opened = popup != 0 && popup != watch.popup;
        watch.shown = !g.NavDisableHighlight || ImGui::IsKeyPressed(ImGuiKey_Escape, false) || popup_opened;
    }
    watch.view = m->view;
    watch.popup = popup;
    watch.capture = capture;
    if (watch.frames == 0) return;
    if (watch.waiting) {
        watch.waiting = false;
        if (watch.shown) g.NavDisableHighlight = false;
        return;
    }
    watch.frames--;
    ImGuiWindow *target = launcher;
    if (g.OpenPopupStack.Size > 0 && g.OpenPopupStack.back().Window) target = g.OpenPopupStack.back().Window;
    const bool lost = !g.NavWindow || g.NavId == 0 || !g.NavIdIsAlive || g.NavWindow->RootWindow != target;
    // ImGui's own ways (a popup's first item, the footer's PLAY) take a
    // frame to land; only a focus lost for longer is put back.
    watch.lost = lost ? watch.lost + 1 : 0;
    if (watch.lost >= 2) {
        watch.init = target->ID;
        watch.lost = 0;
    }
    if (watch.shown) g.NavDisableHighlight = false;
}

}  // namespace

void kui_draw_launcher(kui_model *m, const kui_theme *t, int width, int height) {
    (void)height;
    if (!m || !t) return;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    kui_draw_header_backdrop(t, vp->Pos.x, vp->Pos.y, vp->Size.x, vp->Size.y);
    ImGui::SetNextWindowBgAlpha(0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar(2);
    follow_stuck_move();
    start_focus_init(m);
    kui_collect_openers();
    kui_follow_lobby_room(m);
    draw_header(m, t);
    // Escape goes back as the header's Back button does, unless a popup (a
    // drop-down list too), a text field or a held control takes the key. A
    // popup that Escape closes is already gone when this frame asks, so the
    // last frame's end tells.
    static bool popup_was_open = false;
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false) && !popup_was_open && !ImGui::GetIO().WantTextInput &&
        !ImGui::IsAnyItemActive() && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
        const int back = kui_escape_target(m);
        if (back >= 0) {
            kui_set_view(m, back);
            // A player at the keyboard: the focus the new page sets (PLAY)
            // is shown and takes Return, even after a click brought them to
            // the page they left.
            GImGui->NavDisableHighlight = false;
        }
    }
    if (m->desc.settings_problem && m->desc.settings_problem[0])
        kui_wrapped_text(kui_col(t, KUI_WARN), m->desc.settings_problem, 0);
    draw_body(m, t, width);
    kui_draw_footer(m, t, 92);
    for (const popup_row &p : popups) p.draw(m, t);
    continue_stuck_move();
    settle_focus(m, ImGui::GetCurrentWindow());
    popup_was_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    top_popup_last_frame = top_popup();
    ImGui::End();
}
