// The launcher window as it stands before its pages: the backdrop, the
// header with the game's title, the game file with its box art, its path
// and its "Browse For" buttons, and the footer with "Skip launcher on boot",
// QUIT and PLAY (the default focus).
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "launcher/core/kui_backend.h"
#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_patched.h"
#include "launcher/core/kui_picker.h"
#include "launcher/core/kui_theme.h"
#include "launcher/screens/kui_screens.h"
#include "mods/mod_ops.h"

namespace {

// Draw lists take a packed 32-bit colour while the theme stores floats, so one entry is converted
// here. The factor multiplies the theme's own alpha instead of replacing it: an entry with alpha
// 0.5 and a factor of 0.1 ends at 0.05. The index is not range-checked, so pass one of the KUI_
// colour constants.
ImU32 packed(const kui_theme *t, int c, float alpha_factor = 1.0f) {
    const float *v = t->colours[c];
    return ImGui::ColorConvertFloat4ToU32(ImVec4(v[0], v[1], v[2], v[3] * alpha_factor));
}

// Float counterpart of packed(), for ImGui calls that want an ImVec4, such as TextColored and
// PushStyleColor.
ImVec4 colour(const kui_theme *t, int c) {
    const float *v = t->colours[c];
    return ImVec4(v[0], v[1], v[2], v[3]);
}

// Paints on the background draw list, which lies beneath all windows, so it is visible only
// because the launcher window and its child are given transparent backgrounds. Two vertical
// gradients meet 42% of the way down; with a height of 720 at y 0 the split is at 302.4. Both use
// KUI_BG_ALT at that height, so no seam shows.
void draw_backdrop(const kui_theme *t, ImVec2 pos, ImVec2 size) {
    ImDrawList *bg = ImGui::GetBackgroundDrawList();
    float split = pos.y + size.y * 0.42f;
    ImVec2 end(pos.x + size.x, pos.y + size.y);
    bg->AddRectFilledMultiColor(pos, ImVec2(end.x, split), packed(t, KUI_BG), packed(t, KUI_BG),
                                packed(t, KUI_BG_ALT), packed(t, KUI_BG_ALT));
    bg->AddRectFilledMultiColor(ImVec2(pos.x, split), end, packed(t, KUI_BG_ALT), packed(t, KUI_BG_ALT),
                                packed(t, KUI_BG), packed(t, KUI_BG));
    // Corner colours go upper left, upper right, lower right, lower left, so the first two form
    // the top edge. The accent fades from a tenth of its alpha to nothing over 90 pixels.
    bg->AddRectFilledMultiColor(pos, ImVec2(end.x, pos.y + 90), packed(t, KUI_ACCENT, 0.1f),
                                packed(t, KUI_ACCENT, 0.1f), packed(t, KUI_ACCENT, 0), packed(t, KUI_ACCENT, 0));
    if (t->scanlines) {
        // The foreground list lies over all windows, so the lines also cross text, buttons and
        // popups. One line falls on every third pixel row: a height of 720 gives 240 lines.
        ImDrawList *fg = ImGui::GetForegroundDrawList();
        for (float y = pos.y; y < end.y; y += 3) fg->AddLine(ImVec2(pos.x, y), ImVec2(end.x, y), packed(t, KUI_SCANLINE));
    }
}

// The box art, or a cartridge drawn in the theme's colours.
void draw_cover(const kui_theme *t, float width, float height) {
    // The art is scaled to the full height first and rescaled to the width only if it would stick
    // out. In the 220 by 300 box, a 400 by 300 image starts at scale 1, is too wide, and ends at
    // 0.55, which is 220 by 165.
    if (kui_tex_boxart.id && kui_tex_boxart.height > 0) {
        float s = height / (float)kui_tex_boxart.height;
        if ((float)kui_tex_boxart.width * s > width) s = width / (float)kui_tex_boxart.width;
        ImVec2 size((float)kui_tex_boxart.width * s, (float)kui_tex_boxart.height * s);
        ImVec2 at = ImGui::GetCursorScreenPos();
        at.x += (width - size.x) / 2;
        ImDrawList *dl = ImGui::GetWindowDrawList();
        dl->AddImageRounded((ImTextureID)(intptr_t)kui_tex_boxart.id, at, ImVec2(at.x + size.x, at.y + size.y),
                            ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4);
        dl->AddRect(at, ImVec2(at.x + size.x, at.y + size.y), packed(t, KUI_BORDER), 4);
        // Draw list calls do not move the layout cursor, so Dummy reserves the space. It takes the
        // full width but only the scaled image height, so wide art makes a shorter cover.
        ImGui::Dummy(ImVec2(width, size.y));
        return;
    }
    // The drawn cartridge keeps a width of at most 0.72 of its height. For 220 by 300 that gives
    // 216, which leaves a margin of 2 pixels on each side.
    float g = width < 0.72f * height ? width : 0.72f * height;
    ImVec2 at = ImGui::GetCursorScreenPos();
    at.x += (width - g) / 2;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImVec2 end(at.x + g, at.y + height);
    dl->AddRectFilled(at, end, packed(t, KUI_PANEL_RAISED), 6);
    dl->AddRect(at, end, packed(t, KUI_BORDER), 6);
    // The parts below are fractions of the label's size, so they scale with the cover. At a body
    // width of 216 the label is about 112 by 117.
    float w = 0.52f * g, h = 1.04f * w;
    ImVec2 label(at.x + (g - w) / 2, at.y + (height - h) / 2);
    dl->AddRectFilled(label, ImVec2(label.x + w, label.y + h), packed(t, KUI_ACCENT_DARK), 0.1f * w);
    for (int i = 0; i < 3; i++) {
        float x = label.x + (0.2f + 0.24f * (float)i) * w;
        dl->AddRectFilled(ImVec2(x, label.y - 0.05f * h), ImVec2(x + 0.12f * w, label.y + 0.1f * h),
                          packed(t, KUI_ACCENT), 0.03f * w);
    }
    dl->AddRectFilled(ImVec2(label.x + 0.16f * w, label.y + 0.3f * h),
                      ImVec2(label.x + w - 0.16f * w, label.y + h - 0.16f * h), packed(t, KUI_PANEL), 0.04f * w);
    ImGui::Dummy(ImVec2(width, height));
}

// Lays out the optional brand mark, then the title with the platform name below it, then a
// two-pixel rule that fades from left to right. The starting height is remembered because the mark
// is centred against the text block and the cursor has to return to the top for the title.
void draw_header(const kui_model *m, const kui_theme *t) {
    float top = ImGui::GetCursorPosY();
    if (kui_tex_brand.id && kui_tex_brand.width > 0 && kui_tex_brand.height > 0) {
        // A console's own mark gets a wide box; the default mark a small one.
        float iw = (float)kui_tex_brand.width, ih = (float)kui_tex_brand.height;
        bool own = m->profile && m->profile->brand_image && m->profile->brand_image[0];
        // An own mark is 32 high with its width capped at 130. A 600 by 100 image would need 192,
        // so it gets the 130 by 32 box, and the smaller of the two ratios then draws it at about
        // 130 by 22.
        ImVec2 box = own ? ImVec2(32 * iw / ih < 130 ? 32 * iw / ih : 130, 32) : ImVec2(44, 33);
        float s = box.x / iw < box.y / ih ? box.x / iw : box.y / ih;
        // Expected height of the enlarged title plus one normal text line. It has to be computed
        // before the font scale changes below, and 1.55 must match the scale set there or the mark
        // sits off centre.
        float title_block = ImGui::GetFontSize() * 1.55f + ImGui::GetStyle().ItemSpacing.y + ImGui::GetTextLineHeight();
        ImGui::SetCursorPosY(top + (title_block - ih * s) / 2);
        ImGui::Image((ImTextureID)(intptr_t)kui_tex_brand.id, ImVec2(iw * s, ih * s));
        ImGui::SameLine(0, 12);
        ImGui::SetCursorPosY(top);
    }
    ImGui::BeginGroup();
    // The scale applies to the window and not just to the next item, so it is set back to 1 right
    // after the title.
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(kui_text(m->title));
    ImGui::SetWindowFontScale(1);
    if (m->platform_name && m->platform_name[0]) ImGui::TextColored(colour(t, KUI_TEXT_DIM), "%s", m->platform_name);
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 8));
    ImVec2 a = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(a, ImVec2(a.x + w, a.y + 2), packed(t, KUI_HEADING, 0.9f),
                                                        packed(t, KUI_HEADING, 0.15f), packed(t, KUI_HEADING, 0.15f),
                                                        packed(t, KUI_HEADING, 0.9f));
    ImGui::Dummy(ImVec2(0, 14));
}

// Two groups side by side: each group counts as one item, so SameLine places the whole text column
// next to the cover. Texts go through a "%s" format, so a percent sign in a file name or message
// is not read as a format.
void draw_game(kui_model *m, const kui_theme *t) {
    ImGui::BeginGroup();
    draw_cover(t, 220, 300);
    ImGui::EndGroup();
    ImGui::SameLine(0, t->space_l);
    ImGui::BeginGroup();
    ImGui::TextColored(colour(t, KUI_HEADING), "%s", kui_text("GAME"));
    ImGui::Spacing();
    ImGui::TextColored(colour(t, KUI_TEXT_DIM), "%s", kui_text(m->media_word));
    ImGui::TextUnformatted(kui_text(m->game_name));
    ImGui::TextColored(colour(t, KUI_TEXT_DIM), "%s", kui_text("Size"));
    ImGui::TextUnformatted(kui_text(m->game_size_text));
    ImGui::Spacing();
    if (m->game_selected) {
        bool ok = kui_game_file_verified(m);
        ImGui::TextColored(colour(t, ok ? KUI_OK : KUI_WARN), "%s",
                           kui_text(ok ? "Matches this build" : "Not the image this program was built for"));
    } else {
        ImGui::TextColored(colour(t, KUI_WARN), "%s", kui_text("No game file selected"));
    }
    if (m->game_path[0]) ImGui::TextColored(colour(t, KUI_TEXT_DIM), "%s", kui_text(m->game_path));
    ImGui::Spacing();
    kui_draw_game_browse(m, t, 360);
    if (m->game_message[0]) ImGui::TextWrapped("%s", kui_text(m->game_message));
    if (m->mods_status[0]) ImGui::TextColored(colour(t, KUI_WARN), "%s", kui_text(m->mods_status));
    ImGui::EndGroup();
}

void draw_skip_popup(kui_model *m) {
    // OpenPopup is called only while the popup is closed, as this runs each frame. The model's
    // flag asks for the popup, so both buttons report to the model before closing; a flag left set
    // would open it again on the next frame. The title doubles as the popup's ID and must be the
    // same in all three calls.
    if (m->confirm_skip_launcher && !ImGui::IsPopupOpen("Skip the launcher on boot?"))
        ImGui::OpenPopup("Skip the launcher on boot?");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // EndPopup may be called only when this returned true, hence the early return.
    if (!ImGui::BeginPopupModal("Skip the launcher on boot?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // This program has no option that forces the launcher: the settings
    // file is the way back.
    ImGui::TextUnformatted(kui_text("The launcher will no longer appear - the game boots straight in. Set "
                                    "\"SkipLauncher = 0\" in config.ini to bring it back."));
    ImGui::Spacing();
    if (ImGui::Button(kui_text("Cancel"), ImVec2(120, 0))) {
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

// Fills the 92 pixels that kui_draw_launcher leaves below the body. The 46-pixel buttons are
// centred under the 1.5-pixel border, (92 - 1.5 - 46) / 2 = 22.25 below it. Change 92 in both
// functions together.
void draw_footer(kui_model *m, const kui_theme *t) {
    ImVec2 a = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilled(a, ImVec2(a.x + w, a.y + 1.5f), packed(t, KUI_BORDER));
    float row = ImGui::GetCursorPosY() + 1.5f + (92 - 1.5f - 46) / 2;
    float x0 = ImGui::GetCursorPosX();
    ImGui::SetCursorPos(ImVec2(x0, row + (46 - ImGui::GetFrameHeight()) / 2));
    // The checkbox edits a local copy. The model decides what a click does, and the next frame
    // shows the setting as the model then holds it.
    bool skip = m->settings.skip_launcher != 0;
    if (ImGui::Checkbox(kui_text("Skip launcher on boot"), &skip)) kui_toggle_skip_launcher(m);

    // Buttons are placed from the right edge: PLAY takes the last 210 pixels, and QUIT starts 392
    // from the edge and ends at 222, leaving a gap of 12.
    ImGui::SetCursorPos(ImVec2(x0 + w - 210 - 170 - 12, row));
    if (ImGui::Button(kui_text("QUIT"), ImVec2(170, 46))) m->launcher_result = 2;

    ImGui::SetCursorPos(ImVec2(x0 + w - 210, row));
    bool enabled = kui_play_enabled(m);
    ImGui::PushStyleColor(ImGuiCol_Button, colour(t, KUI_ACCENT_DARK));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour(t, KUI_ACCENT));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(t, KUI_ACCENT));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, KUI_ON_ACCENT));
    ImGui::BeginDisabled(!enabled);
    bool pressed = ImGui::Button(kui_text("PLAY"), ImVec2(210, 46));
    ImGui::EndDisabled();
    // Acts on the last submitted item, so it has to follow the PLAY button directly.
    ImGui::SetItemDefaultFocus();
    ImGui::PopStyleColor(4);
    // A disabled item normally does not count as hovered; the flag lets the tooltip explain why
    // PLAY is greyed out.
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", kui_text(kui_play_hint(m)));
    if (pressed && enabled) kui_press_play(m);
}

}  // namespace

void kui_draw_game_browse(kui_model *m, const kui_theme *t, float width) {
    if (!m || !t) return;
    // The host's patterns with their label, else the console's.
    const char *const *patterns = m->game_patterns;
    int count = m->game_pattern_count;
    const char *label = m->game_filter_label;
    // The host's list wins whenever its count is positive. Patterns, count and label are replaced
    // together, so a label never describes the other source's patterns. A null list or a count of
    // zero then drops the filter and its label.
    if (count <= 0 && m->profile) {
        patterns = m->profile->game_patterns;
        count = m->profile->game_pattern_count;
        label = m->profile->game_filter_label;
    }
    if (!patterns) count = 0;
    if (count <= 0) label = nullptr;
    const char *media = m->media_word && m->media_word[0] ? m->media_word : "ROM";
    char text[128];
    snprintf(text, sizeof text, "%s %s", kui_text("Browse For"), media);
    if (ImGui::Button(text, ImVec2(width, 34))) {
        char title[64];
        snprintf(title, sizeof title, "Select %s", media);
        kui_request_game_file(m, title, patterns, count, label, false);
    }
    // The built-in browser, offered when the desktop picker failed or there
    // is none.
    bool failed = kui_picker_fallback_used && kui_picker_native_failed();
    if (!failed && kui_picker_tool() != KUI_TOOL_NONE) return;
    ImGui::TextColored(colour(t, KUI_TEXT_DIM), "%s",
                       kui_text(failed ? "The desktop file picker could not run."
                                       : "No desktop file picker (zenity/kdialog) found."));
    snprintf(text, sizeof text, "%s %s (built-in)", kui_text("Browse For"), media);
    if (ImGui::Button(text, ImVec2(width, 28))) {
        char title[64];
        snprintf(title, sizeof title, "Select %s", media);
        kui_file_request r = kui_make_game_file_request(m, title, patterns, count, label, false);
        // The callback keeps the bare model pointer, so the model has to outlive the picker. A
        // null path leaves the selection as it is.
        r.on_done = [m](const char *path) {
            if (path) kui_select_game_file(m, path);
        };
        kui_open_builtin_picker(m, std::move(r));
    }
}

// Also true when the BIOS needs a rebuild: the button stays clickable so that kui_press_play can
// open the notice instead of starting.
bool kui_play_enabled(const kui_model *m) { return m && (kui_can_play(m) || kui_play_needs_bios_rebuild(m)); }

const char *kui_play_hint(const kui_model *m) {
    // One static buffer serves all calls, so the text lasts only until the next call; copy it to
    // keep it. It is empty when PLAY is enabled or the model is null.
    static char hint[160];
    hint[0] = 0;
    if (!m || kui_play_enabled(m)) return hint;
    const char *media = m->media_word && m->media_word[0] ? m->media_word : "ROM";
    // The first matching reason wins, so a missing BIOS is named before any trouble with the game
    // file. A size text of "--" counts as no usable file and falls through to the last message,
    // for example "Select a valid ROM first" when no media word is set.
    if (m->bios_word && m->bios_word[0] && kui_bios_missing(m))
        snprintf(hint, sizeof hint, "Select the %s first", m->bios_word);
    else if (m->requires_bios && !m->bios_verified)
        snprintf(hint, sizeof hint, "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
    else if (m->game_selected && strcmp(m->game_size_text, "--") != 0 && m->profile &&
             m->profile->requires_verified_media && (m->disc_identity.verdict == 0 || m->disc_identity.verdict == 3))
        snprintf(hint, sizeof hint, "Select a verified %s first", media);
    else if (m->game_selected && strcmp(m->game_size_text, "--") != 0 && m->job_running)
        snprintf(hint, sizeof hint, "Wait for the current setup job to finish");
    else
        snprintf(hint, sizeof hint, "Select a valid %s first", media);
    return hint;
}

// Runs the steps in order and stops at the first that fails: BIOS notice, patched ROM, mods.
// launcher_result becomes 1 only at the end, so a failed step returns false without changing it
// here. A null model is refused by the first check.
bool kui_press_play(kui_model *m) {
    if (!kui_play_enabled(m)) return false;
    if (kui_play_needs_bios_rebuild(m)) {
        kui_open_bios_not_ready(m);
        return false;
    }
    if (!kui_prepare_patched_rom(m)) {
        if (m->offers_rom_patch && m->settings.rom_patch_enabled) kui_set_view(m, 4);
        return false;
    }
    const kui_mods_provider *mods = m->mods;
    // A provider or commit function that is absent is skipped, and a return of 0 means failure.
    // The error text goes to mods_status, which draw_game shows beside the cover.
    if (mods && mods->commit && mods->commit(mods->user_data, kui_boot_path(m)) == 0) {
        const char *error = mods->last_error ? mods->last_error(mods->user_data) : nullptr;
        kui_copy_text(m->mods_status, sizeof m->mods_status,
                      error && error[0] ? error : "The mods could not be loaded.");
        return false;
    }
    m->launcher_result = 1;
    return true;
}

// Draws one frame from the main viewport's position and size; the width and height arguments are
// not used. The order sets the layout: the header takes its height first, the body gets the rest
// less 92 for the footer, and the popup and picker are submitted last, inside the same window.
void kui_draw_launcher(kui_model *m, const kui_theme *t, int width, int height) {
    (void)width;
    (void)height;
    if (!m || !t) return;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    draw_backdrop(t, vp->Pos, vp->Size);
    ImGui::SetNextWindowBgAlpha(0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    // The two style values matter only while Begin creates the window, so they are popped at once
    // and do not reach the popups.
    ImGui::PopStyleVar(2);
    draw_header(m, t);
    float body = ImGui::GetContentRegionAvail().y - 92;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // The body is never lower than 80 pixels: with 600 available it gets 508, with 150 it gets 80
    // instead of 58. EndChild is required whatever BeginChild returns.
    ImGui::BeginChild("body", ImVec2(0, body < 80 ? 80 : body), ImGuiChildFlags_None);
    draw_game(m, t);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    draw_footer(m, t);
    draw_skip_popup(m);
    kui_draw_builtin_picker_modal(m, t);
    ImGui::End();
}
