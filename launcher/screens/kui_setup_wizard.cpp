// The first-run set-up wizard of builds made on the user's machine (toolchain,
// BIOS, game file, prepare job) and the progress modal that covers the window
// while a background job runs. Both appear only in generate mode. Their texts
// by console family, the finish control and the status cut are in
// kui_wizard_rules.cpp.
//
// [toolchain] the toolchain page
// [game]      the BIOS and game page
// [progress]  the job progress modal
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <strings.h>

#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_job.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_setup.h"
#include "launcher/core/kui_file_dialog.h"
#include "launcher/core/kui_picker.h"
#include "launcher/screens/kui_screen_draw.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_widgets.h"

namespace {

// Addresses and names the texts point at.
const char toolchain_repo[] = "https://github.com/Farrowdeck/plovis-toolchains";
const char toolchain_releases[] = "https://github.com/Farrowdeck/plovis-toolchains/releases";
const char redumper_page[] = "https://github.com/superg/redumper";
const char re_release_name[] = "publisher's digital store";


}  // namespace

namespace {

void dim_wrapped_text(const kui_theme *t, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, kui_col(t, KUI_TEXT_DIM));
    ImGui::TextWrapped("%s", kui_text(text));
    ImGui::PopStyleColor();
}

// A link that opens a web page in the desktop's browser (the address as one
// argument of xdg-open, never through a shell).
void link(const kui_theme *t, const char *label, const char *address) {
    ImGui::TextColored(kui_col(t, KUI_HEADING), "%s", kui_text(label));
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", address);
    }
    if (ImGui::IsItemClicked()) {
        kui_open_with_desktop(address);
    }
}

void ok_or_needed(const kui_theme *t, bool ok) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(kui_col(t, ok ? KUI_OK : KUI_WARN), "%s", kui_text(ok ? "OK" : "Needed"));
    ImGui::SameLine();
}

void messages(kui_model *m, const kui_theme *t) {
    if (m->job_text[0]) kui_wrapped_text(kui_col(t, KUI_OK), m->job_text);
    if (m->game_message[0]) kui_wrapped_text(kui_col(t, KUI_WARN), m->game_message);
    ImGui::Dummy(ImVec2(0, 14));
}

// ---- [toolchain] ---------------------------------------------------------------------------

void toolchain_page(kui_model *m, const kui_theme *t) {
    bool update = kui_toolchain_update_mode(m);
    char text[512];
    ImGui::TextColored(kui_col(t, KUI_HEADING), "%s", kui_text(update ? "Toolchain update" : "Build tools"));
    if (update)
        kui_format_text(text, sizeof text,
                        "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                        "install for this session, or install from an offline zip.",
                        kui_game_name(m));
    else
        kui_format_text(text, sizeof text,
                        "%s builds game sources on your machine. Install the portable cmake/clang pack "
                        "(cmake-clang-v1), or provide a matching zip for offline setup.",
                        kui_game_name(m));
    dim_wrapped_text(t, text);
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::TextUnformatted(kui_text("1. Portable toolchain"));
    dim_wrapped_text(
        t,
        "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
        "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release "
        "asset from the repo below).");
    if (update || m->toolchain_version[0] || m->toolchain_note[0]) {
        const char *dash = "\xE2\x80\x94";
        kui_format_text(text, sizeof text, "Installed: %s   Latest: %s",
                        m->toolchain_version[0] ? m->toolchain_version : dash,
                        m->toolchain_note[0] ? m->toolchain_note : dash);
        ImGui::TextColored(kui_col(t, update ? KUI_WARN : KUI_OK), "%s", text);
    }
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text("Source / manual download:"));
    ImGui::SameLine();
    link(t, "Farrowdeck/plovis-toolchains", toolchain_repo);
    bool automatic = m->auto_download != 0;
    if (ImGui::Checkbox(kui_text(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"),
                        &automatic)) {
        m->auto_download = automatic ? 1 : 0;
        if (automatic) m->game_message[0] = 0;
    }
    if (!m->auto_download) {
        ImGui::TextUnformatted(kui_text("Toolchain zip"));
        dim_wrapped_text(t, "Select a cmake-clang-v1-*.zip from Farrowdeck/plovis-toolchains releases.");
        link(t, "Open plovis-toolchains releases", toolchain_releases);
        ok_or_needed(t, m->toolchain_zip[0] != 0);
        char shown[512];
        ImGui::TextColored(kui_col(t, m->toolchain_zip[0] ? KUI_TEXT : KUI_TEXT_DIM), "%s",
                           kui_ellipsize_left(m->toolchain_zip[0] ? m->toolchain_zip : "(none selected)", 320, shown,
                                              sizeof shown));
        ImGui::SameLine();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
        if (ImGui::Button(kui_text("Browse zip\xE2\x80\xA6##tc"), ImVec2(128, 32))) {
            kui_file_request r;
            r.title = "Select cmake-clang-v1 toolchain zip";
            r.filters = {"*.zip"};
            r.filter_description = "Toolchain zip archives";
            r.default_path = m->toolchain_zip;
            r.embedded = true;
            r.on_done = [m](const char *path) {
                if (!path) return;
                kui_copy_text(m->toolchain_zip, path);
                m->game_message[0] = 0;
            };
            kui_run_file_dialog(m, std::move(r));
        }
        ImGui::PopStyleVar();
    }
    messages(m, t);
    bool can = kui_toolchain_can_continue(m);
    ImGui::BeginDisabled(!can);
    if (ImGui::Button(kui_text(update ? "Update##tc_next" : "Next##tc_next"), ImVec2(140, 34)))
        kui_job_start_toolchain(m);
    ImGui::EndDisabled();
    if (!can && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", kui_text("Enable automatic download or select a toolchain zip"));
    if (update) {
        ImGui::SameLine();
        if (ImGui::Button(kui_text("Skip for now##tc_skip"), ImVec2(140, 34))) kui_skip_toolchain_update(m);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_text("Keep the installed toolchain for this session."));
    }
    ImGui::SameLine();
}

// ---- [game] ----------------------------------------------------------------------------------

const char *const disc_patterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

void prepare_step(kui_model *m, const kui_theme *t, int family) {
    ImGui::Dummy(ImVec2(0, 12));
    int step = m->desc.requires_bios ? 3 : 2;
    char title[160];
    if (m->desc.prepare_step_title && m->desc.prepare_step_title[0])
        kui_format_text(title, sizeof title, "%d. %s", step, m->desc.prepare_step_title);
    else
        kui_format_text(title, sizeof title, "%d. %s", step,
                        family == 1 ? "Generate from disc" : "Convert raw dump (optional)");
    ImGui::TextUnformatted(kui_text(title));
    dim_wrapped_text(t, m->desc.prepare_help && m->desc.prepare_help[0] ? m->desc.prepare_help
                        : family == 1
                            ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with "
                              "the local SDK, then verifies digests against the game identity. Always point Generate "
                              "at the .cue when one exists."
                            : "If your disc image is a raw dump that this game cannot boot directly, convert it here. "
                              "Output is written next to the game.");
    const char *label = m->desc.prepare_button_label && m->desc.prepare_button_label[0] ? m->desc.prepare_button_label
                        : m->desc.rebuild_after_prepare && m->desc.job_rebuild    ? "Generate & rebuild\xE2\x80\xA6"
                        : family == 1                                   ? "Prepare disc\xE2\x80\xA6"
                                                                        : "Convert raw dump\xE2\x80\xA6";
    if (!m->desc.convert_step) {
        if (ImGui::Button(kui_text(label), ImVec2(240, 32))) {
            kui_file_request r;
            if (family == 1) {
                r.title = "Select disc (.cue/.bin/.car)";
                r.filters = {"*.cue", "*.bin", "*.car"};
                r.filter_description = "PlayStation disc (.cue/.bin/.car)";
            } else {
                r.title = "Select raw disc dump to convert";
                r.filters = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
                r.filter_description = "Disc dump";
            }
            r.embedded = true;
            r.on_done = [m](const char *path) {
                if (path) kui_job_start_prepare(m, path);
            };
            kui_run_file_dialog(m, std::move(r));
        }
        return;
    }
    bool enabled = kui_wizard_game_sized(m);
    ImGui::BeginDisabled(!enabled);
    if (ImGui::Button(kui_text(label), ImVec2(240, 32))) kui_job_start_prepare(m, m->game_path);
    ImGui::EndDisabled();
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Select a verified %s first", kui_media_word(m));
}

void bios_step(kui_model *m, const kui_theme *t, int family) {
    kui_wizard_bios_texts b = kui_wizard_bios(family);
    ImGui::TextUnformatted(kui_text(b.step));
    dim_wrapped_text(t, b.help);
    ok_or_needed(t, m->bios_verified != 0);
    bool chosen = m->settings.bios_path[0] != 0;
    char shown[512];
    ImGui::TextColored(kui_col(t, chosen ? KUI_TEXT : KUI_TEXT_DIM), "%s",
                       kui_ellipsize_left(chosen ? m->settings.bios_path : b.none, 300, shown, sizeof shown));
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (ImGui::Button(kui_text("Browse BIOS##setup"), ImVec2(120, 32))) kui_request_bios_file(m, b.title, true);
    if (family == 1) {
        ImGui::SameLine();
        ImGui::BeginDisabled(!chosen);
        if (ImGui::Button(kui_text("Use OpenBIOS##setup"), ImVec2(128, 32))) kui_select_bios(m, "");
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", kui_text(chosen ? "Switch to bundled OpenBIOS (no rebuild)."
                                                    : "OpenBIOS is already selected."));
    }
    ImGui::PopStyleVar();
    if (m->bios_message[0])
        kui_wrapped_text(
            kui_col(t, m->bios_warn || m->bios_needs_rebuild ? KUI_WARN : KUI_TEXT_DIM),
            m->bios_message);
    ImGui::Dummy(ImVec2(0, 12));
}

void game_step(kui_model *m, const kui_theme *t, int family) {
    const char *media = kui_media_word(m);
    int step = kui_wizard_game_step(m);
    char text[512];
    char help[1024];
    kui_format_text(help, sizeof help,
                    "wendle games require a .cue + .bin dump of the disc, a .chd compressed dump, or an official "
                    "re-release image (.car, e.g. from the %s).\n\nA single-track .bin or .iso cannot be converted to "
                    "multitrack. Redump-style dumps are the usual source; you can make your own from the original "
                    "disc with redumper (%s).\n\nAlways point Generate at the .cue when one exists.",
                    re_release_name, redumper_page);
    int discs = kui_disc_count(m);
    if (discs > 1) {
        kui_format_text(text, sizeof text, "%d. Disc images (%d)", step, discs);
        ImGui::TextUnformatted(kui_text(text));
        kui_draw_disc_set(m, t, disc_patterns, 6, "Disc image (.cue .bin .img .iso .car .chd)", help);
    } else {
        kui_format_text(text, sizeof text, "%d. %s image", step, media);
        ImGui::TextUnformatted(kui_text(text));
        if (family == 1) {
            kui_format_text(help, sizeof help,
                            "NOTE: wendle games require a .cue + .bin dump of the disc, a .chd compressed dump, or an "
                            "official re-release image (.car, e.g. from the %s). Note the number of tracks required "
                            "by this project; multitrack discs are often Redump-formatted dumps. You can generate your "
                            "own from the original disc with redumper (%s). You cannot convert a single-track .bin or "
                            ".iso to multitrack.",
                            re_release_name, redumper_page);
            dim_wrapped_text(t, help);
            link(t, "Open redumper", redumper_page);
        } else {
            dim_wrapped_text(t, family == 2   ? "Select your verified Game Boy Advance ROM (.gba)."
                                : family == 3 ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                              : "Select your game ROM file.");
        }
        ok_or_needed(t, kui_wizard_game_ok(m));
        char shown[512];
        ImGui::TextColored(kui_col(t, KUI_TEXT), "%s",
                           kui_ellipsize_left(m->game_path[0] ? m->game_path : "(none selected)", 360, shown,
                                              sizeof shown));
        ImGui::SameLine();
        char button[64];
        kui_format_text(button, sizeof button, "Browse %s##setup", media);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
        if (ImGui::Button(kui_text(button), ImVec2(128, 32))) {
            char title[96];
            if (family == 1) kui_format_text(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", media);
            else kui_format_text(title, sizeof title, "Select %s", media);
            const char *const *patterns;
            int count;
            const char *label;
            kui_game_patterns(m, &patterns, &count, &label);
            kui_request_game_file(m, title, patterns, count, count > 0 ? label : nullptr, true);
        }
        ImGui::PopStyleVar();
    }
    if (kui_wizard_needs_verified_media(m)) kui_draw_disc_verdict(m, t, ImGui::GetContentRegionAvail().x);
    if (family == 1 && m->game_selected) {
        const char *dot = strrchr(m->game_path, '.');
        if (dot && (!strcasecmp(dot, ".bin") || !strcasecmp(dot, ".img"))) {
            kui_format_text(text, sizeof text,
                            "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                            "discs are handled correctly.",
                            dot);
            kui_wrapped_text(kui_col(t, KUI_WARN), text);
        }
    }
}

// True when the wizard closed itself.
bool game_page(kui_model *m, const kui_theme *t) {
    int family = kui_console_family(m->desc.platform_name);
    char heading[128], intro[600];
    kui_wizard_intro(m, heading, sizeof heading, intro, sizeof intro);
    ImGui::TextColored(kui_col(t, KUI_HEADING), "%s", kui_text(heading));
    dim_wrapped_text(t, intro);
    ImGui::Dummy(ImVec2(0, 10));
    if (m->desc.requires_bios) bios_step(m, t, family);
    game_step(m, t, family);
    if (kui_wizard_prepare_shown(m)) prepare_step(m, t, family);
    messages(m, t);
    if (m->desc.toolchain_step) {
        if (ImGui::Button(kui_text("Back"), ImVec2(100, 34))) {
            m->setup_step = 0;
            m->keep_toolchain = 0;
            m->job_text[0] = m->game_message[0] = 0;
        }
        ImGui::SameLine();
    }
    kui_wizard_finish f = kui_wizard_finish_state(m);
    switch (f.kind) {
    case KUI_FINISH_REBUILD:
        ImGui::BeginDisabled(!f.enabled);
        if (ImGui::Button(kui_text(f.label), ImVec2(220, 34))) kui_generate_and_rebuild(m);
        ImGui::EndDisabled();
        if (!f.enabled && f.tooltip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", kui_text(f.tooltip));
        ImGui::SameLine();
        if (ImGui::Button(kui_text("Use OpenBIOS"), ImVec2(130, 34))) kui_select_bios(m, "");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", kui_text("Play now with the bundled OpenBIOS (no rebuild)."));
        ImGui::SameLine();
        break;
    case KUI_FINISH_AUTO:
        if (f.enabled) {
            kui_setup_finish(m);
            return true;
        }
        break;
    default:
        ImGui::BeginDisabled(!f.enabled);
        if (ImGui::Button(kui_text(f.label), ImVec2(220, 34))) {
            kui_setup_finish(m);
            ImGui::EndDisabled();
            return true;
        }
        ImGui::EndDisabled();
        if (!f.enabled && f.tooltip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", kui_text(f.tooltip));
        ImGui::SameLine();
        break;
    }
    return false;
}

}  // namespace

// ---- [progress] ------------------------------------------------------------------------------

void kui_draw_job_progress(kui_model *m, const kui_theme *t) {
    const char *name = "Setup progress";
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480, 0));
    if (!ImGui::BeginPopupModal(name, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize))
        return;
    const char *heading = m->job_title[0] ? m->job_title
                          : m->desc.prepare_button_label && m->desc.prepare_button_label[0]
                              ? m->desc.prepare_button_label
                              : "Setup";
    ImGui::TextColored(kui_col(t, KUI_HEADING), "%s", kui_text(heading));
    char text[256];
    kui_format_text(text, sizeof text, "Please wait \xE2\x80\x94 %s is working. Do not close this window.",
                    kui_game_name(m));
    dim_wrapped_text(t, text);
    ImGui::Dummy(ImVec2(0, 14));
    bool warning = false;
    const char *status = kui_progress_status(m, &warning);
    // Two lines exactly, so the layout does not jump as the text changes.
    float width = ImGui::GetContentRegionAvail().x;
    float box = 2 * ImGui::GetFontSize() + 1;
    char cut[256];
    kui_cut_text_to_fit(
        status, [width, box](const char *s) { return ImGui::CalcTextSize(s, nullptr, false, width).y <= box; }, cut,
        sizeof cut);
    ImVec2 top = ImGui::GetCursorPos();
    ImGui::PushTextWrapPos(top.x + width);
    ImGui::TextColored(kui_col(t, warning ? KUI_WARN : KUI_HEADING), "%s", cut);
    ImGui::PopTextWrapPos();
    ImGui::SetCursorPos(ImVec2(top.x, top.y + box));
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::ProgressBar(kui_progress_fill(m), ImVec2(-1, 14), "");
    if (m->game_message[0]) {
        ImGui::Dummy(ImVec2(0, 8));
        kui_wrapped_text(kui_col(t, KUI_WARN), m->game_message);
    }
    ImGui::EndPopup();
}

void kui_draw_setup_wizard(kui_model *m, const kui_theme *t) {
    if (!m || !m->desc.generate_mode || !(m->setup_open || m->job_running)) return;
    kui_job_poll(m);
    if (m->job_running) {
        kui_draw_job_progress(m, t);
        return;
    }
    if (!m->setup_open) return;
    const char *name = "First-run setup";
    bool embedded = kui_picker().open && kui_picker().embedded;
    if (!ImGui::IsPopupOpen(name) && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) ImGui::OpenPopup(name);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(embedded ? 720.0f : 640.0f, 0));
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, vp->Size.y * 0.92f));
    if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) return;
    ImGui::PushTextWrapPos(0);
    bool closed = false;
    if (embedded) {
        kui_draw_builtin_picker(m, t, false);
    } else {
        if (m->desc.toolchain_step && m->setup_step == 0) toolchain_page(m, t);
        else closed = game_page(m, t);
        if (!closed) {
            if (ImGui::Button(kui_text("Quit"), ImVec2(100, 34))) m->launcher_result = 2;
        }
    }
    ImGui::PopTextWrapPos();
    // A job started on this page (or the set-up finished) closes the wizard;
    // the progress modal follows in the same frame.
    if (closed || m->job_running || !m->setup_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    if (m->job_running) kui_draw_job_progress(m, t);
}
