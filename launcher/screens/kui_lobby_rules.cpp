// The lobby room's rules: how a seat row reads and what it offers, the match
// settings the room's values are read into and set from, and the Lobby Mods
// popup's plan and its downloads. The room's drawing (kui_lobby_room.cpp)
// calls them every frame; the tests call them with a scripted provider.
//
// [seats]     a seat row's texts, its drag handle and its kick
// [settings]  reading the room's values, the connection type, delay and
//             prediction, the multitap switch
// [mods]      the host's feature switches, the guest's plan and downloads
#include <cstring>

#include "launcher/core/kui_model.h"
#include "launcher/core/kui_text.h"
#include "launcher/screens/kui_netplay.h"
#include "launcher/screens/kui_screen_rules.h"
#include "mods/mod_ops.h"

// ---- [seats] ------------------------------------------------------------------------------

kui_seat_row_look kui_seat_row(const kui_model *m, const kui_seat_list *list, const kest_netplay_member_row *member,
                               bool occupied, bool spectator) {
    kui_seat_row_look r{};
    const kest_netplay_ops *np = kui_netplay_of(m);
    r.open_text = spectator ? "Open seat" : "Open slot";
    r.status = "Waiting";
    r.status_dim = true;
    r.kick_why = "Kick unavailable";
    if (!np || !list || !member) return r;
    bool is_host = member->is_host != 0;
    r.draggable = occupied && ((list->is_host && np->move_member) ||
                               (member->is_me && (np->move_to_seat || np->request_seat_swap)));
    if (occupied) {
        r.status = member->not_answering ? "Not answering"
                   : is_host             ? "Host"
                   : spectator           ? "Watching"
                                         : "Connected";
        r.status_dim = !is_host && spectator;
        r.spectator_tip = spectator;
    }
    r.latency_shown = occupied && !member->is_me && member->latency_ms >= 0;
    r.can_kick = list->is_host && occupied && !is_host && np->kick;
    r.kick_why = !list->is_host ? "Only the host can kick"
                 : !occupied    ? r.open_text
                 : is_host      ? "Cannot kick the host"
                                : "Kick unavailable";
    return r;
}

void kui_lobby_kick(kui_model *m, int32_t seat) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || !np->kick) return;
    if (np->kick(np->user, seat) != 0) kui_copy_text(m->netplay_status, "Could not kick the player.");
}

// ---- [settings] ---------------------------------------------------------------------------

void kui_match_settings_refresh(kui_model *m, bool is_host, bool *read) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || !read || (is_host && *read)) return;
    *read = true;
    kest_user u = np->user;
    if (np->get_input_delay) m->input_delay = kui_netplay_clamp_delay(np->get_input_delay(u));
    if (np->get_prediction) m->input_prediction = kui_netplay_clamp_prediction(np->get_prediction(u));
    if (np->get_rollback) m->rollback_enabled = np->get_rollback(u) ? 1 : 0;
    if (m->in_lobby_room) {
        m->force_input_relay = m->force_turn = 0;
    } else {
        if (np->get_force_input_relay) m->force_input_relay = np->get_force_input_relay(u) ? 1 : 0;
        if (np->get_force_turn) m->force_turn = np->get_force_turn(u) ? 1 : 0;
    }
}

bool kui_connection_types_shown(const kui_model *m) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    return np && np->variant_count && np->get_variant && np->get_session_variant && np->variant_count(np->user) > 0;
}

const char *kui_connection_type_preview(const kui_model *m) {
    const char *preview = "Unsupported connection type";
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || !np->variant_count || !np->get_variant || !np->get_session_variant) return preview;
    kest_user u = np->user;
    int n = np->variant_count(u), current = np->get_session_variant(u);
    for (int i = 0; i < n; i++) {
        int id = 0;
        const char *name = np->get_variant(u, i, &id);
        if (id == current && name && name[0]) preview = name;
    }
    return preview;
}

void kui_match_set_connection_type(kui_model *m, int id) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (np && np->set_session_variant) np->set_session_variant(np->user, id);
}

void kui_match_set_delay(kui_model *m, int delay) {
    m->input_delay = kui_netplay_clamp_delay(delay);
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (np && np->set_input_delay) np->set_input_delay(np->user, m->input_delay);
}

void kui_match_set_prediction(kui_model *m, int prediction) {
    m->input_prediction = kui_netplay_clamp_prediction(prediction);
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (np && np->set_prediction) np->set_prediction(np->user, m->input_prediction);
}

bool kui_match_delay_editable(const kui_model *m) { return m && m->manual_input_delay != 0; }
bool kui_match_prediction_unlocked(const kui_model *m) { return m && m->rollback_enabled != 0; }
bool kui_match_prediction_editable(const kui_model *m) { return m && m->manual_input_prediction != 0; }

bool kui_match_multitap_analog(const kui_model *m) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    return np && np->get_multitap_analog ? np->get_multitap_analog(np->user) != 0 : m->settings.multitap_analog != 0;
}

void kui_match_set_multitap_analog(kui_model *m, bool on) {
    m->settings.multitap_analog = on ? 1 : 0;
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (np && np->set_multitap_analog) np->set_multitap_analog(np->user, on ? 1 : 0);
}

// ---- [mods] -------------------------------------------------------------------------------

void kui_lobby_toggle_feature(kui_model *m, const mod_feature_row *row, bool on) {
    const kui_mods_provider *mods = m ? m->desc.mods : nullptr;
    if (!mods || !row || !mods->set_feature_enabled) return;
    if (mods->set_feature_enabled(mods->user_data, row->package_id, row->id, on ? 1 : 0)) {
        const kest_netplay_ops *np = kui_netplay_of(m);
        if (np && np->republish_match_caps) np->republish_match_caps(np->user);
    } else {
        kui_mods_set_error_status(m);
    }
}

const char *kui_lobby_features_empty_text(bool any_installed) {
    return any_installed ? "No mods enabled \xE2\x80\x94 vanilla match." : "No mod features installed.";
}

kui_lobby_mod_plan kui_lobby_plan(const kui_model *m) {
    kui_lobby_mod_plan p{};
    const kest_netplay_ops *np = kui_netplay_of(m);
    kest_user u = np ? np->user : 0;
    p.required = np && np->required_mod_count ? np->required_mod_count(u) : 0;
    p.missing = np && np->missing_mod_count ? np->missing_mod_count(u) : 0;
    p.progress = np && np->mod_transfer_progress ? np->mod_transfer_progress(u) : -1;
    p.can_download = !np || !np->can_download_mods || np->can_download_mods(u);
    p.complete = p.missing <= 0 && p.required > 0;
    p.transfer_running = p.progress >= 0 && p.progress <= 99;
    p.download_label = p.missing > 1 ? "Download All" : "Download";
    return p;
}

kui_plan_row_look kui_lobby_plan_row(const kest_netplay_mod_row *row, int download_status) {
    kui_plan_row_look r{};
    r.installed = row->installed != 0;
    r.mark = r.installed ? "OK" : "--";
    r.name = row->name[0] ? row->name : row->id;
    r.note = download_status == -2 ? "download failed"
             : row->reason[0]      ? row->reason
             : !r.installed        ? "not installed"
                                   : "";
    r.other_image = !r.installed && strstr(row->reason, "image");
    r.downloading = download_status >= 0 && download_status <= 99;
    return r;
}

void kui_lobby_download_mod(kui_model *m, int index, const char *name) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || !np->download_mod) return;
    int rc = np->download_mod(np->user, index);
    if (rc == -2)
        kui_format_text(m->mods_status, sizeof m->mods_status,
                        "Already downloading \xE2\x80\x94 let it finish, then get %s.", name);
    else if (rc != 0)
        kui_format_text(m->mods_status, sizeof m->mods_status, "Could not start the download for %s.", name);
    else m->mods_status[0] = 0;
}

void kui_lobby_download_missing(kui_model *m) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np) return;
    if (!np->download_missing_mods || np->download_missing_mods(np->user) != 0)
        kui_copy_text(m->mods_status, "The download did not start. Leave and re-join to be offered "
                                      "these mods, or install them yourself.");
    else m->mods_status[0] = 0;
}

void kui_lobby_cancel_transfer(kui_model *m) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (np && np->cancel_mod_transfer) np->cancel_mod_transfer(np->user);
}
