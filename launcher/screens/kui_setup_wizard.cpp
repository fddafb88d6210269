// The first-run set-up wizard of builds made on the user's machine (toolchain,
// BIOS, game file, prepare job) and the progress modal that covers the window
// while a background job runs. Both appear only in generate mode.
//
// [rules]     texts by console family, the finish control, the status cut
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

const char ellipsis[] = "\xE2\x80\xA6";

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

bool sized(const kui_model *m) { return m->game_selected && strcmp(m->game_size_text, "--") != 0; }

bool needs_verified_media(const kui_model *m) { return m->profile && m->profile->requires_verified_media; }

}  // namespace

// ---- [rules] -----------------------------------------------------------------------------

const char *kui_game_name(const kui_model *m) {
    return m && m->desc.title && m->desc.title[0] ? m->desc.title : "this game";
}

int kui_wizard_game_step(const kui_model *m) { return m && m->desc.requires_bios ? 2 : 1; }

bool kui_toolchain_update_mode(const kui_model *m) {
    return m && m->toolchain_ok && m->toolchain_update && !m->keep_toolchain;
}

void kui_wizard_intro(const kui_model *m, char *heading, size_t hs, char *text, size_t ts) {
    const char *game = kui_game_name(m), *media = kui_media_word(m);
    int family = kui_console_family(m ? m->desc.platform_name : nullptr);
    bool bios = m && m->desc.requires_bios;
    if (kui_bios_needs_rebuild(m)) {
        kui_copy_text(heading, hs, "Rebuild required for this BIOS");
        kui_format_text(text, ts,
                        "%s was built against a different BIOS. Keep your selection below and choose Generate & "
                        "rebuild to compile this one in (you need a disc image for that), or switch back to "
                        "OpenBIOS to play now.",
                        game);
        return;
    }
    if (kui_generate_available(m)) {
        if (bios) kui_format_text(heading, hs, "Confirm BIOS and %s", media);
        else kui_format_text(heading, hs, "Confirm %s", media);
        if (family == 1 && bios)
            kui_format_text(text, ts,
                            "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                            "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS "
                            "picks were cleared from settings.",
                            game);
        else if (bios)
            kui_format_text(text, ts,
                            "This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 "
                            "previous picks were cleared from settings.",
                            media);
        else
            kui_format_text(text, ts,
                            "This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick "
                            "was cleared from settings.",
                            media);
        return;
    }
    kui_copy_text(heading, hs, "Setup required");
    if (family == 1 && bios)
        kui_format_text(text, ts, "%s needs a %s to launch. You must legally own the dumps.", game, media);
    else if (family == 2 && bios)
        kui_format_text(text, ts,
                        "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both "
                        "below (you must legally own these dumps).",
                        game, media);
    else if (family == 3)
        kui_format_text(text, ts,
                        "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                        "legally own this dump).",
                        game, media);
    else if (bios)
        kui_format_text(text, ts,
                        "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                        "legally own these dumps).",
                        game, media);
    else
        kui_format_text(text, ts,
                        "%s needs a playable %s before you can launch. Pick your file below (you must legally own "
                        "this dump).",
                        game, media);
}

kui_wizard_bios_texts kui_wizard_bios(int family) {
    if (family == 2)
        return {"1. GBA BIOS (required)",
                "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6 \xE2\x80\x94 dumped from a Game "
                "Boy Advance). Setup packages do not ship a redistributable GBA BIOS.",
                "Select GBA BIOS (gba_bios.bin)", "(none selected)"};
    if (family == 1)
        return {"1. PlayStation BIOS (optional)",
                "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).",
                "Select PlayStation BIOS (SCPH1001.BIN)", "OpenBIOS"};
    return {"1. BIOS", "Browse for a BIOS image required by this console.", "Select BIOS file", "(none selected)"};
}

bool kui_wizard_game_ok(const kui_model *m) {
    if (!m || !sized(m)) return false;
    return !needs_verified_media(m) || (m->disc_identity.verdict != 0 && m->disc_identity.verdict != 3);
}

bool kui_wizard_prepare_shown(const kui_model *m) {
    return m && !kui_generate_available(m) && (m->desc.job_prepare || m->desc.job_prepare_progress);
}

kui_wizard_finish kui_wizard_finish_state(const kui_model *m) {
    kui_wizard_finish f{};
    if (!m) return f;
    if (kui_bios_needs_rebuild(m) && !kui_wizard_prepare_shown(m)) {
        f.kind = KUI_FINISH_REBUILD;
        f.tooltip = kui_generate_blocked_reason(m);
        f.enabled = f.tooltip == nullptr;
        kui_copy_text(f.label, "Generate & rebuild");
        return f;
    }
    if (m->desc.separate_build_step) {
        f.kind = KUI_FINISH_AUTO;
        f.enabled = kui_can_generate(m) && m->launcher_result != 3;
        return f;
    }
    f.kind = KUI_FINISH_BUTTON;
    const char *media = kui_media_word(m);
    if (kui_generate_available(m)) {
        if (m->desc.requires_bios) kui_format_text(f.label, sizeof f.label, "Confirm BIOS and %s", media);
        else kui_format_text(f.label, sizeof f.label, "Confirm %s", media);
    } else {
        kui_copy_text(f.label, "Continue to launcher");
    }
    f.enabled = kui_can_generate(m);
    if (f.enabled) return f;
    static char select[64];
    if (!m->game_selected) {
        kui_format_text(select, sizeof select, "Select a %s first", media);
        f.tooltip = select;
    } else if (m->job_running) {
        f.tooltip = "Wait for the current job to finish";
    } else if (m->desc.requires_bios && kui_bios_needs_rebuild(m)) {
        f.tooltip = "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
    } else if (m->desc.requires_bios && !m->bios_verified) {
        f.tooltip = "BIOS check required";
    } else if (m->desc.netplay_enabled && needs_verified_media(m) && !m->disc_identity.tracks_ok) {
        f.tooltip = "Disc mount / track layout not accepted";
    }
    return f;
}

const char *kui_progress_status(const kui_model *m, bool *warning) {
    const char *text = m && m->job_text[0] ? m->job_text : "Working\xE2\x80\xA6";
    if (warning)
        *warning = strncmp(text, "WARNING", 7) == 0 || strstr(text, "Do not close") || strstr(text, "DO NOT");
    return text;
}

void kui_cut_text_to_fit(const char *text, const std::function<bool(const char *)> &fits, char *out, size_t size) {
    if (!out || !size) return;
    const char *s = text ? text : "";
    size_t len = strlen(s);
    if (len < size && fits(s)) {
        kui_copy_text(out, size, s);
        return;
    }
    if (size < sizeof ellipsis) {
        out[0] = 0;
        return;
    }
    // The longest prefix of whole characters that fits with "…" after it, by
    // bisection over the byte lengths at which a character starts (a longer
    // prefix never fits when a shorter one does not).
    std::vector<size_t> starts;
    for (size_t i = 0; i < len; i++)
        if (!is_continuation((unsigned char)s[i]) && i + sizeof ellipsis <= size) starts.push_back(i);
    if (starts.empty()) starts.push_back(0);
    std::string candidate;
    auto fits_at = [&](size_t n) {
        candidate.assign(s, n);
        candidate += ellipsis;
        return fits(candidate.c_str());
    };
    size_t lo = 0, hi = starts.size();  // starts[lo] is the answer unless a longer one fits
    while (hi - lo > 1) {
        size_t mid = lo + (hi - lo) / 2;
        if (fits_at(starts[mid])) lo = mid;
        else hi = mid;
    }
    size_t n = starts[lo];
    memcpy(out, s, n);
    memcpy(out + n, ellipsis, sizeof ellipsis);  // with its zero byte
}

float kui_progress_fill(const kui_model *m) {
    if (!m) return 0;
    return m->job_progress >= 0 ? m->job_progress : m->job_spinner;
}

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
    bool enabled = sized(m);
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
    if (needs_verified_media(m)) kui_draw_disc_verdict(m, t, ImGui::GetContentRegionAvail().x);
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
