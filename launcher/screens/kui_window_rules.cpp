// The rules of the launcher window: the header's buttons and where Back and
// Escape lead, the lobby room's follow-up, the footer's plan, PLAY and its
// hint, and the automatch control. The window draws in
// kui_launcher_window.cpp.
#include <cstdio>
#include <cstring>

#include "launcher/core/kui_backend.h"
#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_job.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_patched.h"
#include "launcher/core/kui_text.h"
#include "launcher/screens/kui_control_rules.h"
#include "launcher/screens/kui_mods_page.h"
#include "launcher/screens/kui_netplay.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"
#include "mods/mod_ops.h"
#include "net/lobby/kest_netplay.h"

int kui_back_target(int view) {
    return view == KUI_VIEW_ONLINE_LOBBIES || view == KUI_VIEW_SIGN_IN ? KUI_VIEW_NETPLAY_MODE : KUI_VIEW_DASHBOARD;
}

int kui_escape_target(const kui_model *m) {
    if (!m || m->capture_active || m->hotkey_capture || m->camera_capture || m->map_all_active) return -1;
    for (int player = 0; player < 8; player++)
        if (kui_auto_map_running(player)) return -1;
    kui_header_button buttons[4];
    const int n = kui_header_buttons(m, buttons, 4);
    for (int i = 0; i < n; i++)
        if (strcmp(buttons[i].label, "< Back") == 0) return buttons[i].view;
    return -1;
}

bool kui_view_keeps_drawing(int view) {
    return view == KUI_VIEW_ONLINE_LOBBIES || view == KUI_VIEW_LOBBY_ROOM || view == KUI_VIEW_NETPLAY_MODE ||
           view == KUI_VIEW_SIGN_IN;
}

float kui_header_row_width(int n) { return (float)(n + 1) * 110 + (float)n * 6; }

int kui_header_buttons(const kui_model *m, kui_header_button *out, int max) {
    if (!m || !out) return 0;
    int n = 0;
    auto add = [&](const char *label, int view) {
        if (n < max) out[n++] = {label, view};
    };
    switch (m->view) {
    case KUI_VIEW_DASHBOARD:
        add("Settings", KUI_VIEW_SETTINGS);
        if (m->desc.mods) add("Mods", KUI_VIEW_MODS);
        if (m->desc.offers_assist_tools) add("Assist Tools", KUI_VIEW_ASSIST);
        if (m->desc.credits_text && m->desc.credits_text[0]) add("Credits", KUI_VIEW_CREDITS);
        break;
    case KUI_VIEW_LOBBY_ROOM:
        break;
    default:
        add("< Back", kui_back_target(m->view));
        break;
    }
    return n;
}

bool kui_in_lobby_room(const kui_model *m) {
    if (!m) return false;
    const kest_netplay_ops *np = m->desc.netplay;
    if (np && np->in_room) return np->in_room(np->user) != 0;
    return m->in_lobby_room != 0;
}

void kui_follow_lobby_room(kui_model *m) {
    if (!m || !m->desc.netplay_enabled) return;
    bool in_room = kui_in_lobby_room(m);
    if (in_room && m->view != KUI_VIEW_LOBBY_ROOM) {
        kui_set_view(m, KUI_VIEW_LOBBY_ROOM);
        kui_lobby_settings_reset_reading();
    } else if (!in_room && m->view == KUI_VIEW_LOBBY_ROOM) {
        m->in_lobby_room = 0;
        kui_lobby_settings_reset_reading();
        kui_set_view(m, KUI_VIEW_ONLINE_LOBBIES);
        m->netplay_entered = 0;
    }
}

void kui_mods_summary(const kui_model *m, char *out, size_t size) {
    if (!out || !size) return;
    const kui_mods_provider *p = m ? m->desc.mods : nullptr;
    if (!p) {
        kui_copy_text(out, size, "LOBBY");
        return;
    }
    int counted = 0;
    char first[128] = "";
    int count = p->feature_count && p->feature_row ? p->feature_count(p->user_data) : 0;
    for (int i = 0; i < count; i++) {
        mod_feature_row row{};
        if (!p->feature_row(p->user_data, i, &row)) continue;
        row.name[sizeof row.name - 1] = 0;
        if (!row.enabled || !kui_mod_feature_in_match(m, &row)) continue;
        if (counted++ == 0) kui_copy_text(first, row.name);
    }
    if (counted == 0) kui_copy_text(out, size, "Mods: vanilla match");
    else if (counted == 1) kui_format_text(out, size, "Mods: %s", first);
    else kui_format_text(out, size, "Mods: %s +%d more", first, counted - 1);
}

kui_footer_plan kui_plan_footer(const kui_model *m) {
    kui_footer_plan f{};
    f.play_label = "PLAY";
    if (!m) return f;
    int v = m->view;
    f.skip_checkbox = v == KUI_VIEW_DASHBOARD;
    f.restore_defaults = v == KUI_VIEW_SETTINGS && kui_has_default_settings(m);
    if (v == KUI_VIEW_LOBBY_ROOM) {
        f.skip_checkbox = f.restore_defaults = false;
        f.lobby_footer = true;
        return f;
    }
    if (v == KUI_VIEW_ONLINE_LOBBIES) {
        f.online_footer = true;
        return f;
    }
    f.start_moves_focus = true;
    f.quit_game = m->desc.in_game != 0;
    f.netplay = !m->desc.in_game && m->desc.netplay_enabled && v <= KUI_VIEW_CONTROLLER;
    f.play = v != KUI_VIEW_NETPLAY_MODE;
    f.play_label = m->desc.in_game ? "RESUME" : "PLAY";
    f.play_enabled = kui_play_enabled(m);
    return f;
}

bool kui_play_enabled(const kui_model *m) { return m && (kui_can_play(m) || kui_play_needs_bios_rebuild(m)); }

const char *kui_play_hint(const kui_model *m) {
    static char hint[160];
    hint[0] = 0;
    if (!m || kui_play_enabled(m)) return hint;
    const char *media = kui_media_word(m);
    bool sized = m->game_selected && strcmp(m->game_size_text, "--") != 0;
    if (m->desc.bios_word && m->desc.bios_word[0] && kui_bios_missing(m))
        kui_format_text(hint, sizeof hint, "Select the %s first", m->desc.bios_word);
    else if (m->desc.requires_bios && !m->bios_verified)
        kui_copy_text(hint, "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
    else if (sized && m->profile && m->profile->requires_verified_media &&
             (m->disc_identity.verdict == 0 || m->disc_identity.verdict == 3))
        kui_format_text(hint, sizeof hint, "Select a verified %s first", media);
    else if (sized && m->job_running)
        kui_copy_text(hint, "Wait for the current setup job to finish");
    else
        kui_format_text(hint, sizeof hint, "Select a valid %s first", media);
    return hint;
}

bool kui_press_play(kui_model *m) {
    if (!kui_play_enabled(m)) return false;
    if (kui_play_needs_bios_rebuild(m)) {
        kui_open_bios_not_ready(m);
        return false;
    }
    if (!kui_prepare_patched_rom(m)) {
        if (m->desc.offers_rom_patch && m->settings.rom_patch_enabled) kui_set_view(m, KUI_VIEW_MODS);
        return false;
    }
    if (!kui_mods_apply_check(m)) return false;
    m->launcher_result = 1;
    return true;
}

void kui_press_disabled_play(kui_model *m) {
    if (m && !kui_play_enabled(m) && m->desc.generate_mode) m->setup_open = 1;
}

kui_automatch_view kui_automatch_state(const kui_model *m) {
    kui_automatch_view a{};
    const kest_netplay_ops *np = m ? m->desc.netplay : nullptr;
    if (!np) return a;
    a.slot = np->automatch_available != nullptr;
    a.available = a.slot && np->automatch_available(np->user) != 0;
    int state = np->automatch_state ? np->automatch_state(np->user) : 0;
    a.queued = state == 1;
    a.offer_open = state == 2 || state == 3;
    a.pool = np->automatch_pool ? np->automatch_pool(np->user) : 0;
    a.queued_secs = np->automatch_queued_secs ? np->automatch_queued_secs(np->user) : 0;
    if (a.queued_secs < 0) a.queued_secs = 0;
    a.enabled = a.available && !a.offer_open;
    return a;
}

void kui_automatch_label(const kui_model *m, char *out, size_t size) {
    kui_automatch_view a = kui_automatch_state(m);
    if (a.queued)
        kui_format_text(out, size, "\xE2\x9A\xA1 %s %d:%02d", "Queued", a.queued_secs / 60, a.queued_secs % 60);
    else
        kui_format_text(out, size, "\xE2\x9A\xA1 %s", "Automatch");
}

const char *kui_automatch_tooltip(const kui_model *m) {
    kui_automatch_view a = kui_automatch_state(m);
    if (a.available) {
        if (a.offer_open) return "Answer the match offer to continue";
        if (a.queued)
            return a.pool > 0 ? "Others are waiting in this queue - click to leave"
                              : "Nobody else is waiting yet - click to leave";
        return "Queue for a match against anyone else waiting";
    }
    if (a.slot) return "This lobby server does not offer automatch";
    return "This build has no automatch support yet";
}
