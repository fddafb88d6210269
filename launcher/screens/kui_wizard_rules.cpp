// The set-up wizard's rules: its texts by console family, the finish control
// that applies, the progress status and its cut to fit. The pages draw in
// kui_setup_wizard.cpp.
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_job.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_setup.h"
#include "launcher/screens/kui_screen_rules.h"

namespace {

const char ellipsis[] = "\xE2\x80\xA6";

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool kui_wizard_game_sized(const kui_model *m) { return m->game_selected && strcmp(m->game_size_text, "--") != 0; }

bool kui_wizard_needs_verified_media(const kui_model *m) { return m->profile && m->profile->requires_verified_media; }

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
    if (!m || !kui_wizard_game_sized(m)) return false;
    return !kui_wizard_needs_verified_media(m) || (m->disc_identity.verdict != 0 && m->disc_identity.verdict != 3);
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
    } else if (m->desc.netplay_enabled && kui_wizard_needs_verified_media(m) && !m->disc_identity.tracks_ok) {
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

