// The online screens' rules: match start, launch hand-over, error codes,
// joining, hosting, the network settings file, seats and drops, chat and the
// sign-in waits. Every provider call goes through the model's provider while
// netplay is on, and only to a slot the provider offers.
#include "launcher/screens/kui_netplay.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_moderation.h"
#include "launcher/core/kui_net_address.h"
#include "launcher/core/kui_text.h"
#include "mods/mod_ops.h"
#include "net/session/rollback/knet_rb_delay.h"
#include "launcher/screens/kui_screen_rules.h"
#include "platform/plat.h"

// ---- Clock -------------------------------------------------------------------------

namespace {

// Uses the monotonic clock, so a change of the system time cannot shorten or stretch a wait. The
// epoch is arbitrary: the value is in seconds and just the difference between two readings means
// anything.
double steady_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
// The sign-in waits read the time through this pointer, which lets a test move time without
// sleeping.
double (*clock_fn)() = steady_now;

// A null s counts as no match; prefix itself must not be null.
bool has_prefix(const char *s, const char *prefix) { return s && strncmp(s, prefix, strlen(prefix)) == 0; }

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The 2 to 8 range matches the eight player seats that the seat list can hold, whatever number the
// game description gives.
int host_seats(const kui_model *m) { return clamp(m->desc.max_players, 2, 8); }

}  // namespace

double kui_netplay_now() { return clock_fn(); }
// Passing null puts the real clock back.
void kui_netplay_set_clock_for_tests(double (*clock)()) { clock_fn = clock ? clock : steady_now; }

// The gate in front of the provider: null for a null model, for netplay switched off and for a
// missing provider, so callers need one check. The slots inside may still be null and are tested
// before each use.
const kest_netplay_ops *kui_netplay_of(const kui_model *m) {
    return m && m->desc.netplay_enabled ? m->desc.netplay : nullptr;
}

// ---- Match start -----------------------------------------------------------------------

int kui_netplay_auto_delay(int rtt, bool rollback) {
    // A negative round trip is taken as 0 instead of reaching the formulas below.
    if (rtt < 0) rtt = 0;
    // Rollback matches take their delay from the rollback library's own rule; the arithmetic below
    // is for lockstep.
    if (rollback) return knet_rb_delay_for_round_trip(rtt);
    // Rounds the round trip up to whole 33 ms steps, then adds 3, with a floor of 4 and a ceiling
    // of 20. For example 100 ms gives 132 / 33 = 4 steps and a delay of 7; 0 ms gives 0 steps and
    // the floor of 4; 600 ms gives 19 steps, which would be 22 and is cut to 20.
    int q = (rtt + 32) / 33;
    return q < 1 ? 4 : (q + 3 > 20 ? 20 : q + 3);
}

// Keeps the prediction window four above the delay, within 6 to 16: a delay of 2 gives 6, 5 gives
// 9, and 12 or more gives 16.
int kui_netplay_auto_prediction(int delay) { return delay < 2 ? 6 : clamp(delay + 4, 6, 16); }

// Values outside the range are pulled to the nearest bound, not rejected: 0 becomes 2 and 25
// becomes 20.
int kui_netplay_clamp_delay(int delay) { return clamp(delay, 2, 20); }
int kui_netplay_clamp_prediction(int prediction) { return clamp(prediction, 2, 16); }

// Returns the largest latency among the other members, because the slowest peer decides how much
// delay the match needs. The result is 0 when there is no provider, no other member or no measured
// latency.
int kui_netplay_peer_rtt(const kui_model *m) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || !np->member_count || !np->get_member) return 0;
    int rtt = 0;
    int n = np->member_count(np->user);
    for (int i = 0; i < n; i++) {
        kest_netplay_member_row row{};
        // Rows the provider cannot fill are skipped, and so is this player's own row.
        if (!np->get_member(np->user, i, &row) || row.is_me) continue;
        // Since rtt starts at 0, a negative latency never replaces it.
        if (row.latency_ms > rtt) rtt = row.latency_ms;
    }
    return rtt;
}

bool kui_match_rolls_back(const kui_model *m) {
    // A LAN / Direct IP room carries no rollback switch: the provider answers
    // 0 for it once the room's values are read (back from a match, or the
    // host's Settings), yet its matches roll back like every other. Taking
    // that 0 for lockstep gave a later match another delay than the first.
    return m && (m->rollback_enabled != 0 || m->in_lobby_room != 0);
}

// Sends the match settings to the provider, then asks it to start. The order matters: the delay is
// worked out from the peers' latency, the prediction from that delay, and both must be set before
// start_match. A true result means the start was accepted; the launch record may still come later,
// and kui_lobby_list_follow then picks it up.
bool kui_start_netplay_match(kui_model *m) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np) return false;
    kest_user u = np->user;
    if (np->set_rollback) np->set_rollback(u, m->rollback_enabled ? 1 : 0);
    int rtt = kui_netplay_peer_rtt(m);
    // Asks kui_match_rolls_back instead of reading the switch, so that a LAN / Direct IP room gets
    // the rollback formulas even when rollback_enabled is 0.
    const bool rollback = kui_match_rolls_back(m);
    // A delay set by hand is left alone. Otherwise the chosen value is kept in the model as well,
    // since the prediction below is derived from it.
    if (!m->manual_input_delay && np->set_input_delay) {
        m->input_delay = kui_netplay_auto_delay(rtt, rollback);
        np->set_input_delay(u, m->input_delay);
    }
    // The prediction follows m->input_delay even when the player set that delay by hand. Lockstep
    // matches have no use for it and skip this step.
    if (rollback && !m->manual_input_prediction && np->set_prediction) {
        m->input_prediction = kui_netplay_auto_prediction(m->input_delay);
        np->set_prediction(u, m->input_prediction);
    }
    // Being ready means that this machine misses none of the lobby's mods. A provider without
    // missing_mod_count is taken to have nothing missing.
    if (np->set_ready) np->set_ready(u, !np->missing_mod_count || np->missing_mod_count(u) == 0 ? 1 : 0);
    // A missing start_match slot is handled like a refusal: the player gets the same line and
    // nothing is launched.
    if (!np->start_match || np->start_match(u, &m->settings) != 0) {
        kui_copy_text(m->netplay_status,
                      "Could not start lobby (need at least two players, or server rejected start).");
        return false;
    }
    m->netplay_status[0] = 0;
    // The launch may be there at once, in which case it is applied now. If the lobby's mods then
    // cannot be applied, kui_netplay_apply_launch leaves its own reason in the status line.
    if (np->poll_launch && np->poll_launch(u)) kui_netplay_apply_launch(m);
    else kui_copy_text(m->netplay_status, "Starting match\xE2\x80\xA6");
    return true;
}

// Hands a ready launch over from the provider to the settings the game starts with. Nothing is
// written to the settings until the record is ready and the mods are prepared, so an early return
// leaves lobby_launch as it was.
bool kui_netplay_apply_launch(kui_model *m) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || !np->fill_launch) return false;
    // The union gives the launch record a fixed image of 240 bytes, the size of
    // settings.lobby_launch, so it can be copied whole.
    union {
        kest_netplay_launch launch;
        uint8_t bytes[240];
    } record;
    // Cleared through the whole union, so the bytes that the launch struct does not cover are zero
    // in the copy too.
    memset(&record, 0, sizeof record);
    // Both conditions are needed: the provider filled the record, and the record says it is ready.
    if (!np->fill_launch(np->user, &record.launch) || !record.launch.ready) return false;
    const kui_mods_provider *mods = m->desc.mods;
    // Only an answer of 0 stops the launch. A build without a mod provider, or one without
    // prepare_online, goes straight on.
    if (mods && mods->prepare_online && mods->prepare_online(mods->user_data, kui_game_path(m)) == 0) {
        // Fills mods_status first, because the line below quotes it; the general sentence stands
        // in when it stays empty.
        kui_mods_set_error_status(m);
        kui_format_text(m->netplay_status, sizeof m->netplay_status, "Cannot start: %s",
                        m->mods_status[0] ? m->mods_status : "this lobby's mods could not be applied on this machine.");
        return false;
    }
    // Breaks the build if either size changes alone, since the memcpy below would then read or
    // write past one of the two.
    static_assert(sizeof record.bytes == sizeof m->settings.lobby_launch);
    memcpy(m->settings.lobby_launch, record.bytes, sizeof record.bytes);
    // The provider's record is dropped only after the copy exists, as the settings are then the
    // one place that holds it.
    if (np->clear_launch) np->clear_launch(np->user);
    // Set last, so a launcher_result of 1 from here comes with a complete lobby_launch.
    m->launcher_result = 1;
    return true;
}

// Finds this player's seat, first from a ready launch, then by looking up the player's name among
// the members. Every failure answers 0, so a caller cannot tell an unknown seat from the first
// one.
int kui_netplay_my_seat(const kui_model *m) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || np->user == 0) return 0;
    kest_user u = np->user;
    if (np->fill_launch) {
        kest_netplay_launch launch{};
        // The seat in a ready launch wins over the member list; a negative slot there falls
        // through to the search by name.
        if (np->fill_launch(u, &launch) && launch.ready && launch.slot >= 0) return launch.slot;
    }
    const char *name = m->settings.player_name;
    // The name in the settings comes first, and the provider's display name fills in when it is
    // empty.
    if (!name[0] && np->get_display_name) name = np->get_display_name(u);
    if (!name || !name[0] || !np->member_count || !np->get_member) return 0;
    int n = np->member_count(u);
    for (int i = 0; i < n; i++) {
        kest_netplay_member_row row{};
        // The comparison is exact and the first match wins, so with two members of one name the
        // earlier row decides. A matching row without a valid slot answers its place in the list.
        if (np->get_member(u, i, &row) && !strcmp(row.name, name)) return row.slot >= 0 ? row.slot : i;
    }
    return 0;
}

// Returns -1 when the profile is not "psx", 0 when the first memory card cannot be offered and 1
// when it can. A card that is switched off gives 0, and so does one that was inspected and found
// unformatted.
int kui_psx_memcard_offer_state(const kui_model *m) {
    if (!m || !m->profile || !m->profile->id || strcmp(m->profile->id, "psx") != 0) return -1;
    if (!m->settings.memcard_enabled[0]) return 0;
    // With no path chosen, or a file nobody has inspected yet, there is no proof against the card,
    // so it still counts as offered.
    if (!m->settings.memcard_path[0][0] || !m->memcard_inspected[0]) return 1;
    return m->memcard_formatted[0] ? 1 : 0;
}

// ---- Errors, joining, addresses ----------------------------------------------------------

namespace {

// The texts are string literals that live as long as the program. kui_netplay_error_text relies on
// this when it keeps a status pointer in the model.
struct error_row {
    const char *code;
    const char *status;
};

// Codes that say the other player is gone from the match or the room: the
// line is stale once a player takes a seat again.
bool about_the_other_player(const char *code) {
    // Codes are compared whole. A code listed here needs a row in error_rows as well, because
    // status_about_peer is set just for codes with a known status text.
    for (const char *c : {"peer_left", "peer_disconnected", "lan_guest_left", "lan_guest_lost", "lan_guest_unheard",
                          "lan_guest_left_at_start"})
        if (!strcmp(code, c)) return true;
    return false;
}

// Looked up by whole string, so a code with a suffix, such as boot_digest_mismatch:ppu, needs its
// own row; a suffix without one ends in the general "Lobby error" line. Keep the codes unique: the
// search does not stop at the first hit, and a later duplicate would win. The codes name_rejected,
// lobby_name_rejected and cooldown are handled before the table is read.
const error_row error_rows[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
    {"relay_unavailable",
     "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy kest-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
    // The lobby server's refusals.
    {"bad_password", "That password is not the lobby's. Check it and join again."},
    {"lobby_full", "That lobby is full."},
    {"no_such_lobby", "That lobby is gone. Refresh the list."},
    {"not_in_lobby", "You are no longer in that lobby. Join it again from the list."},
    {"bad_slot", "That seat cannot be taken."},
    {"no_swap", "There is no seat swap to answer any more."},
    {"unknown_op", "The lobby server does not know this build's request. Update the game or the server."},
    {"join_too_large", "This machine's join request is too large for the lobby. Remove some mods and try again."},
    {"password_needs_secure_lobby", "Lobby passwords need a secure (wss://) lobby server."},
    {"name_taken", "That name is taken. Please pick another one."},
    // A LAN / Direct IP room.
    {"lan_guest_left", "The other player left the room. Their seat is open."},
    {"lan_guest_lost",
     "Lost contact with the other player: nothing came from them for a while (either machine may be cut off). "
     "Their seat is open."},
    {"lan_guest_unheard",
     "The other player heard nothing from this game for a while and left the room (this machine was busy or cut "
     "off). Their seat is open."},
    {"lan_guest_left_at_start",
     "The other player left: their game took the start but ended before the match began. Their seat is open."},
    {"lan_host_lost", "The host stopped answering; the room is closed."},
    {"lan_seat_lost", "The host gave up your seat: it heard nothing from this game for a while. Join the room again."},
    {"lan_room_closed", "The host closed the room."},
    {"lan_two_seats_only", "LAN / Direct IP rooms have two seats. Host online for more players."},
    {"lan_rejoin_failed", "Could not go back to the room after the match: no network port was free."},
    {"lan_rejoin_timeout", "The host did not take you back into the room after the match."},
    {"lan_rejoin_refused", "The host's room did not take you back after the match (its seat is taken, or it closed)."},
    {"peer_not_answering", "The other player is not answering. Wait for them, or for their seat to open."},
    // Starting a match and the end of one.
    {"peer_left", "The other player left the match."},
    {"left_before_boot", "You left before the match began."},
    {"connect_timeout", "The other player's game never connected. Check that both of you are in the room and the firewall, then try again."},
    {"unsupported_session_variant", "The host chose a connection type this build cannot run."},
    {"mods_unsupported", "The host requires mods, and this build has no mod support."},
    {"host_spectates_unsupported", "The host is watching, which this game cannot do. The host must take a seat."},
    {"not_in_seat_table", "This player has no seat in the match. Take a seat, then start again."},
    {"seats_unsupported", "This build plays online matches of two players only."},
    {"ice_not_built", "This build connects only through LAN / Direct IP or the lobby's relay."},
    {"spectator_slot", "There is no seat for watching this match."},
    {"spectator_needs_relay", "Watching needs the lobby server's relay, which this room does not have."},
    {"session_create", "The match could not be set up on this machine. Try again."},
    {"transport_start", "The match could not open its network port. Close other copies of the game, then try again."},
    {"driver_start", "The match could not start on this machine (out of memory). Try again."},
    {"test_input_invalid", "The test input file of this match could not be read."},
    {"session_reference_invalid", "The host's game settings could not be read. Both players need the same build."},
    {"session_reference_changed", "The host's game settings changed while starting. Start again."},
    {"session_config_size", "The host's game settings are too long to send. Turn some options off."},
    {"session_config_refused", "The host's game settings cannot be used on this machine."},
    {"profile_player_count", "This game mode needs another number of players."},
    {"host_capability_unqualified", "This computer cannot run this build's online matches."},
    {"capabilities_spectator_unqualified", "This computer cannot watch this match."},
    {"peer_capability_mismatch", "The other player runs another build or game file. Both need the same version."},
    {"bootstrap_profile_mismatch", "The host's match setup does not fit this build. Both need the same version."},
    {"unexpected_bootstrap_blob", "The other player sent something unexpected while starting. Start again."},
    {"bootstrap_storage", "The save memory could not be prepared for the match. Try again."},
    {"host_profile_refused", "The host's own match setup was refused. Check its settings and try again."},
    // Build, game file and settings are checked before the boot: a boot
    // that differs says which part of the state does.
    {"boot_digest_mismatch", "The two games did not start the same way. Start the match again."},
    {"boot_digest_mismatch:cpu_wram", "The two games did not start the same way: their CPU, memory and cartridge state differs (cpu_wram). Start the match again."},
    {"boot_digest_mismatch:ppu", "The two games did not start the same way: their picture state differs (ppu). Start the match again."},
    {"boot_digest_mismatch:apu_io_mods", "The two games did not start the same way: their sound, controller and mod state differs (apu_io_mods). Start the match again."},
    {"boot_digest_mismatch:other", "The two games did not start the same way: their states differ outside the CPU, picture and sound parts. Start the match again."},
    {"boot_digest_mismatch:unknown", "The two games did not start the same way; the other game did not say which part differs. Start the match again."},
    {"mod_set_mismatch", "The two players run different mods. Both need the lobby's mods."},
    {"mod_set_not_agreed", "The two players could not agree on the mods. Check them and try again."},
    {"refused", "The match was refused. Check that both players run the same version."},
};

}  // namespace

// Takes the provider's pending error, logs it and shows it where the player can act on it: the
// name prompt, the host popup or the status line. Clearing it at the end is what keeps the same
// error from being handled again on the next call.
void kui_netplay_error_text(kui_model *m) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || !np->last_error) return;
    const char *got = np->last_error(np->user);
    if (!got || !got[0]) return;
    // A code, or the lobby client's own sentence (why the server could not
    // be reached): whole, as the status line can hold it.
    char code[sizeof m->netplay_status];
    kui_copy_text(code, got);
    fprintf(stderr, "launcher: lobby error %s\n", code);
    fflush(stderr);
    // The refused name is wiped from the settings and the prompt is opened with the reason, so the
    // name is not offered to the server again.
    if (!strcmp(code, "name_rejected")) {
        kui_copy_text(m->name_error, "That name can't be used. Please pick another one.");
        m->settings.player_name[0] = 0;
        m->name_prompt_open = 1;
        m->name_prompted = 1;
    } else if (!strcmp(code, "lobby_name_rejected")) {
        // The host popup is opened again, because that is where the lobby can be renamed.
        kui_copy_text(m->lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        m->host_popup_open = 1;
    } else if (!strcmp(code, "cooldown")) {
        // The provider may have its own sentence about the cooldown; the fixed text covers a
        // missing slot, a null and an empty answer.
        const char *text = np->automatch_message ? np->automatch_message(np->user) : nullptr;
        kui_format_text(m->netplay_status, sizeof m->netplay_status, "Matchmaking: %s",
                        text && text[0] ? text : "Cooldown For Declining");
    } else {
        const char *status = nullptr;
        for (const error_row &r : error_rows)
            if (!strcmp(code, r.code)) status = r.status;
        if (status) kui_copy_text(m->netplay_status, status);
        else kui_format_text(m->netplay_status, sizeof m->netplay_status, "Lobby error: %s", code);
        // Remembers the literal, not a copy, for kui_room_status_follow, which takes the line away
        // once the other player is seated again. For any other code the null here stops an earlier
        // line from being followed.
        m->status_about_peer = status && about_the_other_player(code) ? status : nullptr;
        // -1 means that no seat count has been taken yet since this error; kui_room_status_follow
        // takes the first one.
        m->status_peer_seated = -1;
    }
    if (np->clear_error) np->clear_error(np->user);
}

namespace {

// A LAN host that refused the join because it runs another build (a Windows
// and a Linux program, another version) or another game file.
constexpr const char *another_build = "The host runs another build or game file. Both need the same version.";

// The room's seats after a join: its maximum, else the host's players.
int joined_seats(const kui_model *m, int room_max) { return room_max >= 2 ? room_max : host_seats(m); }

// Records what kind of room was joined. Ids of LAN / Direct IP rooms start with "lan:", and the
// rest is the address to show: "lan:host:7778" leaves "host:7778". For other rooms the address is
// emptied, so one from an earlier room does not linger.
void joined(kui_model *m, const char *id, int room_max) {
    if (has_prefix(id, "lan:")) {
        m->in_lobby_room = 1;
        kui_copy_text(m->room_address, id + 4);
    } else {
        m->in_lobby_room = 0;
        m->room_address[0] = 0;
    }
    m->room_seats = joined_seats(m, room_max);
}

}  // namespace

// Joins the row chosen in the list. A room with a password is not joined here: this opens the
// password popup, and kui_join_locked finishes the job with what the player types.
void kui_netplay_join_selected(kui_model *m) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np) return;
    // kui_lobby_list_follow sets the selection to -1 on entering the list, so this is the normal
    // state until a row is picked.
    if (m->selected_lobby < 0) {
        kui_copy_text(m->netplay_status, "Select a lobby from the server list.");
        return;
    }
    kest_netplay_room_row row{};
    // The list can change between the click and this call, so the row is fetched anew and may be
    // gone.
    if (!np->get_room || !np->get_room(np->user, m->selected_lobby, &row)) {
        kui_copy_text(m->netplay_status, "Selected lobby is no longer available.");
        return;
    }
    if (row.has_password) {
        // Drops a password typed for an earlier room before the popup shows the field.
        m->join_password[0] = 0;
        m->join_password_popup_open = 1;
        return;
    }
    if (!np->join_room) return;
    char bind[64];
    // The guest needs a local UDP address of its own before it can join, so a failure here ends
    // the attempt without asking the provider.
    if (kui_net_guest_bind_address(bind, sizeof bind) != 0) {
        kui_copy_text(m->netplay_status, "No free UDP port near 7778. Try again.");
        return;
    }
    // The password is empty because rooms that have one left this function above. Of the results,
    // 0 is success, -3 means nobody answered at the address and -4 a host with another build or
    // game file; the rest share the general line.
    int rc = np->join_room(np->user, row.id, "", bind);
    if (rc == 0) joined(m, row.id, row.max_players);
    else if (rc == -4) kui_copy_text(m->netplay_status, another_build);
    else if (rc == -3)
        kui_copy_text(m->netplay_status,
                      "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    else kui_copy_text(m->netplay_status, "Could not join lobby.");
}

// The second half of joining a room with a password, run from the popup. It returns true only
// after a successful join; every failure leaves the popup open, so the player can correct the
// password and try again.
bool kui_join_locked(kui_model *m) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || !np->get_room || !np->join_room) return false;
    kest_netplay_room_row row{};
    if (!np->get_room(np->user, m->selected_lobby, &row)) return false;
    char bind[64];
    if (kui_net_guest_bind_address(bind, sizeof bind) != 0) {
        kui_copy_text(m->netplay_status, "No free UDP port near 7778. Try again.");
        return false;
    }
    int rc = np->join_room(np->user, row.id, m->join_password, bind);
    // These lines just choose the message; the return for all failures is the check after them. -2
    // is the one code that blames the password.
    if (rc == -2) kui_copy_text(m->netplay_status, "Incorrect password.");
    else if (rc == -3) kui_copy_text(m->netplay_status, "No LAN/Direct IP lobby at that address.");
    else if (rc == -4) kui_copy_text(m->netplay_status, another_build);
    else if (rc != 0) kui_copy_text(m->netplay_status, "Could not join lobby.");
    if (rc != 0) return false;
    joined(m, row.id, row.max_players);
    m->join_password_popup_open = 0;
    // Removes a message left by an earlier attempt, such as "Incorrect password.", which would
    // otherwise stay on screen in the room.
    m->netplay_status[0] = 0;
    return true;
}

// Rebuilds the list of this machine's addresses and picks the one to advertise. Adapters are asked
// first, the provider's single local address is the fallback, and the player's earlier choice is
// kept if it is still in the list.
void kui_netplay_refresh_addresses(kui_model *m) {
    if (!m) return;
    m->local_address_count = 0;
    const kest_netplay_ops *np = kui_netplay_of(m);
    // Keeps the list within its eight entries and free of empty and repeated addresses. For a
    // repeated address the adapter name that came first stays.
    auto add = [m](const char *address, const char *adapter) {
        if (!address || !address[0] || m->local_address_count >= 8) return;
        for (int i = 0; i < m->local_address_count; i++)
            if (!strcmp(m->local_addresses[i].address, address)) return;
        kui_local_address &a = m->local_addresses[m->local_address_count++];
        kui_copy_text(a.address, address);
        kui_copy_text(a.adapter_name, adapter ? adapter : "");
    };
    if (np && np->get_adapter) {
        for (int i = 0; i < 8; i++) {
            kest_netplay_adapter_row row{};
            // The first index the provider cannot fill ends the list; later ones are not tried.
            if (!np->get_adapter(np->user, i, &row)) break;
            // The provider fills fixed arrays, so both are terminated here before they are read as
            // strings.
            row.address[sizeof row.address - 1] = row.adapter_name[sizeof row.adapter_name - 1] = 0;
            add(row.address, row.adapter_name);
        }
    }
    if (m->local_address_count == 0 && np && np->local_address) {
        char address[64] = "";
        if (np->local_address(np->user, address, sizeof address)) {
            address[sizeof address - 1] = 0;
            add(address, "Local network");
        }
    }
    if (m->local_address_count == 0) {
        // kui_create_lobby_enabled looks for this exact word and refuses to host with it.
        // preferred_ip is left as it is, so the choice can be found again when the network
        // returns.
        kui_copy_text(m->advertised_ip, "Unavailable");
        return;
    }
    // The saved choice comes before the address shown now. If neither is in the list, the first
    // entry is taken, and it becomes the preferred address in the model too.
    const char *want = m->preferred_ip[0] ? m->preferred_ip : m->advertised_ip;
    int chosen = 0;
    for (int i = 0; i < m->local_address_count; i++)
        if (!strcmp(m->local_addresses[i].address, want)) chosen = i;
    char address[64];
    kui_copy_text(address, m->local_addresses[chosen].address);
    kui_copy_text(m->advertised_ip, address);
    kui_copy_text(m->preferred_ip, address);
}

namespace {

// What the lobby server was last told: sent says whether the present connection has been given a
// list, last holds its text. It belongs to the process, not to a model, so it outlasts a window.
struct blocks_state {
    bool sent;
    std::string last;
} blocks;

}  // namespace

// Meant to be called again and again: it hands the blocked accounts to the provider once per
// connection and then only when the list has changed.
void kui_netplay_sync_blocks(kui_model *m) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || !np->set_blocked_accounts) return;
    // Static to keep some ten kilobytes off the stack. The buffer is shared by all calls, so they
    // must not overlap.
    static char list[10496];
    kui_moderation_blocked_list(list, sizeof list);
    list[sizeof list - 1] = 0;
    bool connected = np->is_connected && np->is_connected(np->user);
    if (!connected) {
        // Forgetting that the list was sent makes the next connection receive it again, even if
        // its text has not changed.
        blocks.sent = false;
        return;
    }
    if (blocks.sent && blocks.last == list) return;
    blocks.sent = true;
    blocks.last = list;
    np->set_blocked_accounts(np->user, list);
}

void kui_netplay_sync_blocks_reset_for_tests() { blocks = blocks_state{}; }

// ---- Network settings file ---------------------------------------------------------------

namespace {

// Empty means that the normal path is in use.
std::string settings_path_override;

}  // namespace

// The normal path is relative, so it depends on the working directory. The pointer becomes stale
// when the test path is changed, so use it at once and do not keep it.
const char *kui_netplay_settings_path() {
    return settings_path_override.empty() ? "saves/netplay/network settings" : settings_path_override.c_str();
}

void kui_netplay_set_settings_path_for_tests(const char *path) { settings_path_override = path ? path : ""; }

namespace {

// The lobby address the player saved in Network Settings ("" none). Only
// that one is written back: the address in use (a default, or
// KNET_LOBBY_URL) is never made into a saved one by another setting's write.
char saved_lobby_url[256] = "";

// Either variable is enough, and one that is set but empty counts as not set.
bool lobby_url_from_environment() {
    const char *a = plat_env("KNET_LOBBY_URL"), *b = plat_env("LOBBY_URL");
    return (a && a[0]) || (b && b[0]);
}

}  // namespace

// Stores the edited address in three places: the saved copy, the running provider and the file.
// The saved copy must come first, because kui_netplay_settings_write takes the address from there
// and not from the model. An empty field changes nothing.
void kui_netplay_save_lobby_url(kui_model *m) {
    if (!m || !m->lobby_url_edit[0]) return;
    kui_copy_text(saved_lobby_url, m->lobby_url_edit);
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (np && np->set_lobby_url) np->set_lobby_url(np->user, m->lobby_url_edit);
    kui_netplay_settings_write(m);
}

// Loads the saved address, IP and port into the model. A missing file is no error: the values
// already in the model stay.
void kui_netplay_settings_read(kui_model *m) {
    if (!m) return;
    // Set before the file is opened, so a missing file also counts as read and
    // kui_lobby_list_follow does not try again on every call.
    m->netplay_settings_read = 1;
    saved_lobby_url[0] = 0;
    FILE *f = fopen(kui_netplay_settings_path(), "rb");
    if (f) {
        char line[320];
        while (fgets(line, sizeof line, f)) {
            // The file is opened in binary mode, so a line may end in CR LF; both are cut off.
            line[strcspn(line, "\r\n")] = 0;
            char *eq = strchr(line, '=');
            // Lines without "=" and keys with an empty value are skipped, which keeps the model's
            // present value. The split is at the first "=", so a value may contain more of them:
            // "lobby_url=a=b" reads as "a=b".
            if (!eq || !eq[1]) continue;
            *eq = 0;
            const char *value = eq + 1;
            if (!strcmp(line, "lobby_url")) {
                kui_copy_text(saved_lobby_url, value);
            } else if (!strcmp(line, "preferred_ip")) {
                // Goes to both fields: preferred_ip is what kui_netplay_refresh_addresses searches
                // for, and advertised_ip shows the address until that search has run.
                kui_copy_text(m->preferred_ip, value);
                kui_copy_text(m->advertised_ip, value);
            } else if (!strcmp(line, "preferred_port")) {
                kui_copy_text(m->host_port_text, value);
            }
        }
        fclose(f);
    }
    // KNET_LOBBY_URL, when set, wins over the saved address.
    if (!saved_lobby_url[0] || lobby_url_from_environment()) return;
    kui_copy_text(m->lobby_url_edit, saved_lobby_url);
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (np && np->set_lobby_url) np->set_lobby_url(np->user, saved_lobby_url);
}

// Writes the whole file anew from the model and the saved lobby address, so any other keys in it
// are lost. Returns false when the file cannot be opened or closed.
bool kui_netplay_settings_write(const kui_model *m) {
    if (!m) return false;
    std::string path = kui_netplay_settings_path();
    // The folders on the way (existing ones are fine).
    const size_t slash = path.find_last_of('/');
    // For the normal path this makes "saves/netplay". A failure is not handled here because the
    // fopen below then fails as well.
    if (slash != std::string::npos && slash > 0) plat_make_dirs_err(path.substr(0, slash).c_str());
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    // Without a saved address the key is left out, so the next start goes on using the default
    // one.
    if (saved_lobby_url[0]) fprintf(f, "lobby_url=%s\n", saved_lobby_url);
    fprintf(f, "preferred_ip=%s\n", m->preferred_ip[0] ? m->preferred_ip : m->advertised_ip);
    fprintf(f, "preferred_port=%s\n", m->host_port_text);
    // Buffered text may reach the disk only at the close, so a full disk can show up here.
    return fclose(f) == 0;
}

// ---- Seats ---------------------------------------------------------------------------------

void kui_netplay_seat_list(kui_model *m, kui_seat_list *out) {
    if (!out) return;
    // Cleared before the model is checked, so a null model still gives the caller an empty list.
    // The name lists below also rely on starting as empty strings.
    memset(out, 0, sizeof *out);
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!m) return;
    kest_user u = np ? np->user : 0;
    out->is_host = np && np->is_host && np->is_host(u);
    int members = np && np->member_count ? np->member_count(u) : 0;
    int seats = np && np->room_seats ? np->room_seats(u) : 0;
    int n;
    // A room size from the provider wins and is stored in the model. Without one, the size
    // recorded on joining or hosting is used, and after that the game's own maximum.
    if (seats > 1) {
        m->room_seats = seats;
        n = seats < 8 ? seats : 8;
    } else {
        n = m->room_seats >= 1 ? m->room_seats : host_seats(m);
    }
    // The provider's numbers are kept within the arrays: two to eight player seats here, up to
    // four spectator seats below.
    out->seat_count = clamp(n, 2, 8);
    if (np && np->room_allows_spectators && np->room_allows_spectators(u)) {
        int count = np->max_spectators ? np->max_spectators(u) : 0;
        out->spectator_count = clamp(count, 0, 4);
        // Spectator seats are numbered on from this base in the same slot space as the players.
        // With a base of 8, slot 9 is the second spectator seat, index 1. A base below 1 would
        // overlap the player seats, so the spectator table is then dropped.
        out->spectator_base = np->spectator_seat_slot ? np->spectator_seat_slot(u, 0) : 0;
        if (out->spectator_base < 1) out->spectator_count = 0;
    }
    for (int i = 0; np && np->get_member && i < members; i++) {
        kest_netplay_member_row row{};
        if (!np->get_member(u, i, &row)) continue;
        row.name[sizeof row.name - 1] = 0;
        // The slot is checked against the array's eight entries, not against seat_count. A member
        // beyond seat_count is stored but not counted, as the loop below stops at seat_count.
        if (!row.spectator && row.slot >= 0 && row.slot < 8) {
            out->seats[row.slot] = row;
            // A row with an empty name leaves its seat free.
            out->occupied[row.slot] = row.name[0] != 0;
        } else if (row.spectator) {
            int s = row.slot - out->spectator_base;
            if (s >= 0 && s < out->spectator_count) {
                out->spectators[s] = row;
                out->spectator_occupied[s] = row.name[0] != 0;
            }
        }
    }
    // Derives the counts and name lists that kui_lobby_play_enabled and kui_room_status_follow
    // work from. One member can be counted both as quiet and as waiting.
    for (int i = 0; i < out->seat_count; i++) {
        if (!out->occupied[i]) continue;
        out->occupied_count++;
        const kest_netplay_member_row &r = out->seats[i];
        if (r.not_answering) {
            out->quiet_count++;
            // Appends at the present end with just the space that remains, and puts the comma in
            // front from the second name on, which gives "Ann, Bob".
            size_t len = strlen(out->quiet_names);
            kui_format_text(out->quiet_names + len, sizeof out->quiet_names - len, "%s%s", len ? ", " : "", r.name);
        }
        // The host is never waited for. The others are ready once they have the lobby's mods,
        // which is what kui_start_netplay_match reports about its own player.
        if (r.ready || r.is_host) continue;
        out->waiting_count++;
        size_t len = strlen(out->waiting_names);
        kui_format_text(out->waiting_names + len, sizeof out->waiting_names - len, "%s%s", len ? ", " : "", r.name);
    }
    // Needs four seats or more, and then either the lobby kind 1 or a provider that offers the
    // choice of kind.
    out->rev_avor = out->seat_count >= 4 && np &&
                    ((np->get_lobby_kind && np->get_lobby_kind(u) == 1) ||
                     (np->lobby_kind_available && np->lobby_kind_available(u)));
}

// Decides whether Play can be pressed and gives the first reason against it, in order of weight:
// too few players, a player who does not answer, missing mods. why receives an empty string, not
// null, when Play is allowed.
bool kui_lobby_play_enabled(const kui_seat_list *list, const char **why) {
    const char *reason = nullptr;
    if (!list || list->occupied_count < 2) reason = "Waiting for another player to join";
    else if (list->quiet_count > 0) reason = "A player is not answering; waiting for them or for their seat to open";
    else if (list->waiting_count > 0) reason = "Waiting for every player to install this lobby's mods";
    if (why) *why = reason ? reason : "";
    return reason == nullptr;
}

namespace {

// The result of looking up a seat id. found without a member is a real seat that is free, and thus
// a valid target for a drop; member points into the seat list and lives no longer than that list.
struct seat_ref {
    const kest_netplay_member_row *member;  // null when the seat is free or unknown
    bool spectator_table;
    bool found;
    int number;  // shown seat number
};

// Turns a slot number into a table and a shown number. With four player seats and a spectator base
// of 8, id 2 is P3, id 9 is S2 and id 5 is not found.
seat_ref find_seat(const kui_seat_list *l, int32_t id) {
    seat_ref r{};
    if (id >= 0 && id < l->seat_count) {
        r.found = true;
        r.number = id + 1;
        if (l->occupied[id]) r.member = &l->seats[id];
        return r;
    }
    int s = id - l->spectator_base;
    if (l->spectator_count > 0 && s >= 0 && s < l->spectator_count) {
        r.found = r.spectator_table = true;
        r.number = s + 1;
        if (l->spectator_occupied[s]) r.member = &l->spectators[s];
    }
    return r;
}

}  // namespace

// Works out what dragging one seat onto another means, without changing anything;
// kui_lobby_drop_apply carries it out. The message is written in advance and is shown only if the
// action fails or is refused. A decision returned before a kind is set asks for nothing.
kui_drop_decision kui_lobby_drop_decide(const kui_model *m, const kui_seat_list *l, int32_t source, int32_t target) {
    kui_drop_decision d{};
    d.from = source;
    d.to = target;
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || !l || source == target) return d;
    seat_ref src = find_seat(l, source), dst = find_seat(l, target);
    // There must be somebody to move and a real seat to move to; the target may be free or taken.
    if (!src.member || !dst.found) return d;
    const char *prefix = dst.spectator_table ? "S" : "P";
    bool self = src.member->is_me != 0;
    bool crossing = src.spectator_table || dst.spectator_table;
    kest_user u = np->user;
    // Asks the provider whether the host may take part as a spectator. Both the host's own move
    // and a guest's swap with the host depend on the answer.
    bool host_spectates = np->host_spectates && np->host_spectates(u, target, 1);
    // The host crossing between the two tables in person, which goes through move_member like the
    // moves of other players.
    bool host_move = l->is_host && self && crossing && host_spectates;
    auto move_to_seat = [&] {
        d.kind = KUI_DROP_MOVE_TO_SEAT;
        kui_format_text(d.message, sizeof d.message, "Could not move to %s%d (seat refused by the host).", prefix,
                        dst.number);
    };
    // Asks the other player for a swap. When the provider has no swap slot, the flag decides
    // between saying that the seat is taken and doing nothing at all.
    auto swap = [&](bool absent_says_taken) {
        const char *name = dst.member ? dst.member->name : "";
        if (!np->request_seat_swap) {
            if (absent_says_taken) {
                d.kind = KUI_DROP_REFUSED;
                kui_format_text(d.message, sizeof d.message, "%s%d is taken.", prefix, dst.number);
            }
            return;
        }
        d.kind = KUI_DROP_SWAP;
        kui_format_text(d.message, sizeof d.message, "Could not ask %s to swap seats.", name);
    };
    // The host moves other players directly, onto free and taken seats alike, without asking them.
    // The host's own move within one table is not handled here and follows the same path as a
    // guest's below.
    if (l->is_host && np->move_member && (!self || host_move)) {
        d.kind = KUI_DROP_MOVE_MEMBER;
        kui_format_text(d.message, sizeof d.message, "Could not move %s to %s%d.", src.member->name, prefix,
                        dst.number);
        return d;
    }
    if (!self) return d;  // a guest (or a host without moves) cannot move others
    // Within one table a free seat is simply taken, while an occupied one needs its player's
    // consent to a swap.
    if (!crossing) {
        if (dst.member) swap(false);
        else move_to_seat();
        return d;
    }
    // Crossing between the player and the spectator table.
    bool onto_host_seat = dst.member && dst.member->is_host;
    // Two drops would put the host among the spectators: the host going there, or a guest
    // spectator swapping with the host's player seat.
    bool needs_host_spectates =
        (l->is_host && dst.spectator_table) || (!l->is_host && src.spectator_table && onto_host_seat);
    // A guest crossing to a free seat displaces nobody, so no swap and no rule about the host
    // comes into it.
    if (!l->is_host && !dst.member && !needs_host_spectates) {
        move_to_seat();
        return d;
    }
    // Refused here, before the provider is asked, because the match could not run with that
    // seating.
    if (needs_host_spectates && !host_spectates) {
        d.kind = KUI_DROP_REFUSED;
        kui_copy_text(d.message, "This room cannot run the match with the host in the spectator table.");
        return d;
    }
    // What is left is a crossing that the room allows. A missing swap slot is reported as a taken
    // seat here, unlike within one table.
    if (!dst.member) move_to_seat();
    else swap(true);
    return d;
}

// Carries out a decision from kui_lobby_drop_decide and shows its message when the result is not
// 0. The slots are tested again, so a decision does not depend on the provider staying the same.
void kui_lobby_drop_apply(kui_model *m, const kui_drop_decision *d) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || !d) return;
    int rc = 0;
    switch (d->kind) {
    case KUI_DROP_MOVE_MEMBER: rc = np->move_member ? np->move_member(np->user, d->from, d->to) : -1; break;
    case KUI_DROP_MOVE_TO_SEAT: rc = np->move_to_seat ? np->move_to_seat(np->user, d->to) : -1; break;
    case KUI_DROP_SWAP: rc = np->request_seat_swap ? np->request_seat_swap(np->user, d->to) : 0; break;
    // No provider call: the -1 is there to bring the prepared refusal text into the status line.
    case KUI_DROP_REFUSED: rc = -1; break;
    default: return;
    }
    if (rc != 0) kui_copy_text(m->netplay_status, d->message);
}

// ---- Chat ------------------------------------------------------------------------------------

bool kui_chat_line_shown(const kest_netplay_chat_row *row) {
    // System lines and the player's own are shown without a lookup; other lines are hidden when
    // the sender's account is on the moderation list.
    if (!row) return false;
    if (row->system || row->mine) return true;
    return !kui_moderation_is_listed(row->from_account);
}

// Prepares typed text for sending: trims it and turns emoji back through kui_restore_emoji. False
// means there is nothing to send, and out is then an empty string whenever it exists.
bool kui_chat_prepare(const char *typed, char *out, size_t size) {
    if (!out || !size) return false;
    out[0] = 0;
    if (!typed) return false;
    const char *start = typed;
    while (*start == ' ' || *start == '\t') start++;
    // The end is trimmed of line breaks as well as blanks, so "  hi \n" becomes "hi". Text of
    // nothing but blanks and line breaks shrinks to length 0.
    size_t len = strlen(start);
    while (len > 0 && (start[len - 1] == ' ' || start[len - 1] == '\t' || start[len - 1] == '\n' ||
                       start[len - 1] == '\r'))
        len--;
    if (len == 0) return false;
    std::string trimmed(start, len);
    kui_restore_emoji(trimmed.c_str(), out, size);
    return out[0] != 0;
}

// ---- Host, join, automatch --------------------------------------------------------------------

bool kui_port_text_valid(const char *text) {
    // At most five characters, so the number below cannot pass 99999 and needs no overflow check.
    // "7778" is valid; "0", "65536" and "-1" are not.
    if (!text || !text[0] || strlen(text) > 5) return false;
    long v = 0;
    for (const char *c = text; *c; c++) {
        if (*c < '0' || *c > '9') return false;
        v = v * 10 + (*c - '0');
    }
    return v >= 1 && v <= 65535;
}

// Tells whether the create button can be used: a usable port, a real address and media that is
// ready for netplay.
bool kui_create_lobby_enabled(const kui_model *m) {
    if (!m || !kui_port_text_valid(m->host_port_text) || !m->advertised_ip[0]) return false;
    // These words stand in the address field while there is no address; "Unavailable" is put there
    // by kui_netplay_refresh_addresses.
    if (!strcmp(m->advertised_ip, "Unavailable") || !strcmp(m->advertised_ip, "Detecting...")) return false;
    return kui_netplay_media_ready(m);
}

// Creates the room in a fixed order: name and media checks, port, match settings, create_room, and
// then the model and the file. A refused name is reported in lobby_name_error; the other failures
// that carry a message write it to error.
bool kui_host_create_lobby(kui_model *m, char *error, size_t size) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || !error || !size) return false;
    kest_user u = np->user;
    if (np->chat_is_filtered && m->host_lobby_name[0] && np->chat_is_filtered(u, m->host_lobby_name)) {
        kui_copy_text(m->lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        return false;
    }
    if (!kui_netplay_media_ready(m)) {
        kui_copy_text(error, size, m->disc_identity.message[0] ? m->disc_identity.message : "Disc TOC not valid for netplay.");
        return false;
    }
    if (!np->create_room) return false;
    bool lan = m->host_lan != 0;
    // Online rooms are announced by the lobby server, so the connection is started before the room
    // is created. Whether it stands is looked at again at the end.
    if (!lan) kui_netplay_connect_lobby(m);
    char endpoint[96];
    kui_format_text(endpoint, sizeof endpoint, "%s:%s", m->advertised_ip, m->host_port_text);
    int port = kui_net_port_of(endpoint);
    if (!lan) {
        // An online room may move to a free port near the wanted one, and the endpoint is
        // rewritten when it did. A LAN room insists on the exact port, since a player joining
        // directly types that number in by hand.
        int free_port = kui_net_find_free_udp_port(port, 32);
        if (free_port < 0 || (free_port != port && kui_net_with_port(endpoint, sizeof endpoint, free_port) != 0)) {
            kui_format_text(error, size, "No free UDP port near %s. Try again.", m->host_port_text);
            return false;
        }
    } else if (!kui_net_udp_port_is_free(port)) {
        kui_format_text(error, size, "Port %s is already in use. Choose a different port for this LAN lobby.",
                        m->host_port_text);
        return false;
    }
    int upper = host_seats(m);
    // Stored back into the model, so the popup and the room agree on the number of seats.
    m->host_max_players = clamp(m->host_max_players, 2, upper);
    int seats = m->host_max_players;
    // The match settings go to the provider before the room exists, so it has them when
    // create_room runs.
    if (np->set_rollback) np->set_rollback(u, m->rollback_enabled ? 1 : 0);
    if (np->set_prediction) np->set_prediction(u, m->input_prediction);
    if (np->set_input_delay) np->set_input_delay(u, m->input_delay);
    // The provider may rewrite the endpoint within its 64 characters.
    char buffer[64];
    kui_copy_text(buffer, endpoint);
    int rc = np->create_room(u, m->host_lobby_name[0] ? m->host_lobby_name : "Netplay Lobby", buffer,
                             m->host_password, &m->settings, lan ? 1 : 0, seats);
    buffer[sizeof buffer - 1] = 0;
    // From create_room, -4 means that the port was taken after the check above; from join_room the
    // same number means another build.
    if (rc == -4) {
        if (lan)
            kui_format_text(error, size, "Port %s is already in use. Choose a different port for this LAN lobby.",
                            m->host_port_text);
        else kui_format_text(error, size, "No free UDP port near %s. Try again.", m->host_port_text);
        return false;
    }
    if (rc != 0) {
        kui_copy_text(error, size, "Could not create lobby.");
        return false;
    }
    // The provider may have settled on another port. It goes back into the field, so the settings
    // file below stores the one in use: "host:7780" leaves "7780".
    const char *colon = strrchr(buffer, ':');
    if (colon && colon[1]) kui_copy_text(m->host_port_text, colon + 1);
    kui_copy_text(m->room_address, buffer);
    kui_copy_text(m->preferred_ip, m->advertised_ip);
    kui_netplay_settings_write(m);
    m->room_seats = seats;
    error[0] = 0;
    // False only for an online room with a standing server connection. Everything else is treated
    // as a LAN / Direct IP room, which also makes kui_match_rolls_back answer true for it.
    m->in_lobby_room = !(!lan && np->is_connected && np->is_connected(u));
    m->host_popup_open = 0;
    return true;
}

bool kui_join_direct_enabled(const kui_model *m) {
    // The host part is only checked for being filled in; a wrong address shows up later as a
    // failed join.
    return m && m->direct_host_ip[0] && kui_port_text_valid(m->direct_port);
}

bool kui_join_direct(kui_model *m) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || !np->join_room || !kui_join_direct_enabled(m)) return false;
    char endpoint[96], bind[64];
    // The "lan:" prefix marks the id as a direct address. It is cut off again below, by the + 4,
    // for the address shown in the room.
    kui_format_text(endpoint, sizeof endpoint, "lan:%s:%s", m->direct_host_ip, m->direct_port);
    if (kui_net_guest_bind_address(bind, sizeof bind) != 0) {
        kui_copy_text(m->netplay_status, "No free UDP port near 7778. Try again.");
        return false;
    }
    int rc = np->join_room(np->user, endpoint, m->join_password, bind);
    if (rc == -2) {
        kui_copy_text(m->netplay_status, "Incorrect password.");
    } else if (rc == -4) {
        kui_copy_text(m->netplay_status, another_build);
    } else if (rc == -3) {
        kui_copy_text(m->netplay_status, "No response from that IP:port. Check the host is in the LAN waiting room, "
                                         "UDP is forwarded, and the firewall allows the game port.");
    } else if (rc != 0) {
        kui_copy_text(m->netplay_status, "Could not join (lobby full, already started, or game/version mismatch).");
    } else {
        m->in_lobby_room = 1;
        kui_copy_text(m->room_address, endpoint + 4);
        // There is no list row to give a room size here, so the game's maximum serves until
        // kui_netplay_seat_list gets a number from the provider.
        m->room_seats = host_seats(m);
        m->netplay_status[0] = 0;
        m->join_direct_open = 0;
        return true;
    }
    return false;
}

// Five seconds still warns and six does not; 0 and below warn too.
bool kui_offer_countdown_warns(int seconds_left) { return seconds_left <= 5; }

// ---- Sign-in -------------------------------------------------------------------------------------

int kui_account_state(const kui_model *m) {
    // 0 also stands for a provider without accounts. The code below treats 1 as a state still
    // being waited on and 2 as signed in.
    const kest_netplay_ops *np = kui_netplay_of(m);
    return np && np->account_state ? np->account_state(np->user) : 0;
}

// All three account slots must exist, since an offer is of no use if sign-in cannot be started or
// its state cannot be read.
bool kui_signin_offered(const kui_model *m) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    return np && np->account_state && np->account_start_signin && np->account_signin_offered &&
           np->account_signin_offered(np->user) != 0;
}

// True for the first five seconds of state 1. The caller owns since, where 0 means the wait has
// not begun; leaving the state resets it. If the wait starts at 100.0, this holds up to 105.0, and
// kui_signin_retry_shown becomes true after 110.0, which leaves five seconds with neither.
bool kui_signin_checking(const kui_model *m, double *since) {
    if (!kui_signin_offered(m) || kui_account_state(m) != 1) {
        if (since) *since = 0;
        return false;
    }
    double now = kui_netplay_now();
    if (since && *since == 0) *since = now;
    // Without a timer there is nothing to measure, so a null since gives false.
    return since && now - *since <= 5.0;
}

// Uses its timer in the same way as kui_signin_checking, but does not ask whether sign-in is
// offered.
bool kui_signin_retry_shown(const kui_model *m, double *since) {
    if (kui_account_state(m) != 1) {
        if (since) *since = 0;
        return false;
    }
    double now = kui_netplay_now();
    if (since && *since == 0) *since = now;
    return since && now - *since > 10.0;
}

// Saves the name from the prompt. Signed out, it goes to the settings and may rename the lobby;
// signed in, it becomes the account's handle and the settings keep their name. On failure the
// prompt stays open with the reason.
bool kui_player_name_save(kui_model *m, bool signed_in) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!m || !m->name_edit[0]) return false;
    kest_user u = np ? np->user : 0;
    if (np && np->chat_is_filtered && np->chat_is_filtered(u, m->name_edit)) {
        kui_copy_text(m->name_error, "That name can't be used. Please pick another one.");
        return false;
    }
    char name[64];
    kui_copy_text(name, m->name_edit);
    if (!signed_in) {
        char old_default[96];
        // Built from the old name, so it must come before player_name is overwritten. It tells a
        // default lobby name from a chosen one: going from Ann to Bob turns "Ann's Lobby" into
        // "Bob's Lobby", while "Friday games" stays.
        kui_format_text(old_default, sizeof old_default, "%s's Lobby", m->settings.player_name);
        bool rename = !m->host_lobby_name[0] || !strcmp(m->host_lobby_name, old_default);
        kui_copy_text(m->settings.player_name, name);
        if (rename) {
            const char *handle = np && np->account_handle ? np->account_handle(u) : nullptr;
            // A signed-in account with a handle names the lobby after the handle, not after the
            // name just typed.
            bool with_handle = kui_account_state(m) == 2 && handle && handle[0];
            kui_format_text(m->host_lobby_name, sizeof m->host_lobby_name, "%s's Lobby",
                            with_handle ? handle : m->settings.player_name);
        }
        if (np && np->set_display_name) np->set_display_name(u, m->settings.player_name);
    } else {
        // The account must accept the handle before the display name changes, so a refusal leaves
        // both as they were.
        if (np && np->account_set_handle && np->account_set_handle(u, name) != 0) {
            kui_copy_text(m->name_error, "That name can't be used. Please pick another one.");
            return false;
        }
        if (np && np->set_display_name) np->set_display_name(u, name);
    }
    m->name_prompt_open = 0;
    m->name_error[0] = 0;
    return true;
}

namespace {

// Runs parallel to reason_labels: one index picks the code that is sent and the label that is
// shown, so both lists must keep the same order.
const char *const reason_codes[KUI_REPORT_REASONS] = {"harassment", "hate_speech",    "threats", "sexual_content",
                                                      "spam",       "cheating_claim", "other"};
const char *const reason_labels[KUI_REPORT_REASONS] = {"Harassment", "Hate speech",    "Threats", "Sexual content",
                                                       "Spam",       "Cheating claim", "Something else"};

}  // namespace

// An index outside the list falls back to the first entry, so neither function reads past its
// array.
const char *kui_report_reason_code(int i) { return reason_codes[i >= 0 && i < KUI_REPORT_REASONS ? i : 0]; }
const char *kui_report_reason_label(int i) { return reason_labels[i >= 0 && i < KUI_REPORT_REASONS ? i : 0]; }

// Reports one chat message. The popup closes only when the report was accepted; after a failure it
// stays open with its error, and the note is not lost.
bool kui_report_send(kui_model *m) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || !np->report_chat || !m->report_message_id[0]) return false;
    // Corrected in the model itself, so the popup and the code that is sent name the same reason.
    if (m->report_reason < 0 || m->report_reason >= KUI_REPORT_REASONS) m->report_reason = 0;
    // The provider takes a list of message ids; this one has a single entry.
    const char *ids[1] = {m->report_message_id};
    if (np->report_chat(np->user, ids, 1, kui_report_reason_code(m->report_reason), m->report_note) != 0) {
        kui_copy_text(m->report_error, "Could not send the report. Are you still connected?");
        return false;
    }
    m->report_popup_open = 0;
    kui_copy_text(m->netplay_status, "Report sent to the moderation queue.");
    return true;
}

// ---- Room list -------------------------------------------------------------------------

void kui_netplay_room_label(const kest_netplay_room_row *row, char *out, size_t size) {
    if (!out || size == 0) return;
    const char *tag = row->kind == 1 && row->has_password ? "  [REV-Avor] [locked]"
                      : row->kind == 1                    ? "  [REV-Avor]"
                      : row->has_password                 ? "  [locked]"
                                                          : "";
    char name[256];
    // The name may fill its array without a terminator, so its length is measured within the array
    // and passed on.
    const size_t name_len = strnlen(row->name, sizeof row->name);
    if (name_len) kui_escape_text(name, sizeof name, row->name, name_len);
    else kui_copy_text(name, "Unnamed lobby");
    kui_format_text(out, size, "%s%s", name, tag);
}

// ---- Lobby list --------------------------------------------------------------------------------

bool kui_lobby_list_follow(kui_model *m, kui_lobby_list_state *state) {
    // Meant to run each time the list is drawn. It loads the settings once, enters the chosen
    // mode, and then pumps the provider, shows its error, picks up a launch and tidies the
    // connection line, in that order. Returns whether the lobby server is connected.
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || !state) return false;
    kest_user u = np->user;
    // Once per window: a window opened again after a match has a new model
    // that must take the saved address and port again.
    if (!m->netplay_settings_read) {
        // Read before the addresses are refreshed, because the refresh looks for the saved
        // preferred_ip among the adapters.
        kui_netplay_settings_read(m);
        kui_netplay_refresh_addresses(m);
    }
    const char *handle = np->account_handle ? np->account_handle(u) : nullptr;
    bool signed_with_handle = kui_account_state(m) == 2 && handle && handle[0];
    // The name is asked for once a visit of the list: a player who
    // cancelled stays on the list until they leave it.
    if (!m->netplay_entered) state->name_prompt_made = false;
    // A signed-in player with a handle already has a name, so the prompt is for those with neither
    // a handle nor a saved name.
    if (!signed_with_handle && !m->settings.player_name[0] && !m->name_prompt_open && !state->name_prompt_made) {
        state->name_prompt_made = true;
        kui_open_player_name_prompt(m);
    }
    if (!m->netplay_entered) {
        // LAN / Direct IP needs no lobby server: its rooms come from the
        // network, and a line about a server it never asked for would only
        // mislead.
        if (m->netplay_mode == 1) {
            if (np->set_display_name && m->settings.player_name[0]) np->set_display_name(u, m->settings.player_name);
            if (np->refresh_rooms) np->refresh_rooms(u);
            m->netplay_entered = 1;
        } else {
            kui_netplay_connect_lobby(m);
        }
        // An index from an earlier visit could point at a different room now.
        m->selected_lobby = -1;
    }
    // Pumped first, so the error, the launch and the connection state asked for below are up to
    // date.
    if (np->pump) np->pump(u);
    kui_netplay_error_text(m);
    // A launch that was not ready when kui_start_netplay_match ran is picked up here, as is one
    // for a guest, who does not start the match.
    if (np->poll_launch && np->poll_launch(u)) kui_netplay_apply_launch(m);
    bool connected = np->is_connected && np->is_connected(u);
    bool connecting = np->is_connecting && np->is_connecting(u);
    // Recognised by how the text begins, so that only the connecting line is replaced and an error
    // shown in the meantime stays.
    bool connecting_text = strncmp(m->netplay_status, "Connecting", 10) == 0;
    if (connected && connecting_text) m->netplay_status[0] = 0;
    else if (!connected && !connecting && m->netplay_entered && connecting_text)
        kui_copy_text(m->netplay_status, "Could not reach lobby server.");
    return connected;
}

kui_lobby_list_plan kui_plan_lobby_list(const kui_model *m, bool connected, float width, float height,
                                        float spacing) {
    kui_lobby_list_plan p{};
    const kest_netplay_ops *np = kui_netplay_of(m);
    bool online = np && m->netplay_mode == 2;
    // The list of players needs a window at least 880 wide, and the table then gives up 320 of it:
    // a width of 1000 leaves 680.
    p.players_online = online && np->online_player_count && np->get_online_player && width >= 880;
    p.chat = online && np->send_server_chat && np->server_chat_count && np->get_server_chat && connected;
    // The height below makes room for the chat when there is more than 430: with 600 and a spacing
    // of 4 the table gets 600 - 230 - 10 - 8 = 352. Without the chat, or with less height, it
    // stays 0.
    p.table_width = p.players_online ? width - 320 : width;
    // The gap and the chat below, with the spacing ImGui puts after each.
    p.table_height = p.chat && height > 430 ? height - 230 - 10 - 2 * spacing : 0;
    return p;
}

void kui_room_row_cells(const kest_netplay_room_row *row, kui_room_cells *out) {
    *out = kui_room_cells{};
    kui_format_text(out->players, sizeof out->players, "%d/%d", row->players, row->max_players);
    // A room that allows spectators but has no places for them shows "No", not "0/0".
    out->spectators_open = row->allow_spectators && row->max_spectators > 0;
    if (out->spectators_open)
        kui_format_text(out->spectators, sizeof out->spectators, "%d/%d", row->spectator_count, row->max_spectators);
    else kui_copy_text(out->spectators, "No");
    // A negative latency means not measured and is shown as a dash; 0 is a real value and reads "0
    // ms".
    out->latency_known = row->latency_ms >= 0;
    if (out->latency_known) kui_format_text(out->latency, sizeof out->latency, "%d ms", row->latency_ms);
    else kui_copy_text(out->latency, "\xE2\x80\x94");
}

void kui_lobby_choose(kui_model *m, int index, bool join) {
    m->selected_lobby = index;
    // The old message is cleared before the join, which may write a new one.
    m->netplay_status[0] = 0;
    if (join) kui_netplay_join_selected(m);
}

// ---- Host Lobby popup ----------------------------------------------------------------------------

kui_host_lobby_plan kui_plan_host_lobby(const kui_model *m) {
    // Collects what the popup shows, without changing the model; kui_host_fix_max_players then
    // applies the limits worked out here.
    kui_host_lobby_plan p{};
    const kest_netplay_ops *np = kui_netplay_of(m);
    kest_user u = np ? np->user : 0;
    p.kind_row = np && np->lobby_kind_available && np->lobby_kind_available(u);
    p.kind = p.kind_row && np->get_lobby_kind ? np->get_lobby_kind(u) : 0;
    int most = m->desc.max_players;
    p.upper = most < 2 ? 2 : most > 8 ? 8 : most;
    // There is a choice only for games of three or more players, and not where the lobby type
    // already fixes the number.
    p.players_choice = most >= 3 && !p.kind_row;
    p.players_note = p.players_choice ? ""
                     : p.kind_row     ? (p.kind == 1 ? "(set by lobby type)" : "(one console seats 2)")
                                      : "(this game is 2-player)";
    // Spectators are offered for online rooms only, and only if the provider can both read and set
    // the switch.
    p.spectators_row = np && np->get_allow_spectators && np->set_allow_spectators && !m->host_lan;
    return p;
}

const char *kui_lobby_kind_label(int kind) {
    return kind == 1 ? "REV-Avor \xE2\x80\x94 2 consoles, 4 players" : "Standard \xE2\x80\x94 1 console, 2 players";
}

void kui_host_fix_max_players(kui_model *m, const kui_host_lobby_plan *p) {
    // The lobby type decides first and the limits come after it, so the game's maximum wins: kind
    // 1 asks for 4, but an upper limit of 2 leaves 2.
    if (p->kind_row) m->host_max_players = p->kind == 1 ? 4 : 2;
    if (m->host_max_players < 2) m->host_max_players = 2;
    if (m->host_max_players > p->upper) m->host_max_players = p->upper;
}

int kui_advertised_address_index(const kui_model *m) {
    // Falls back to the first entry when the advertised address is not in the list. An empty list
    // also gives 0, so the count has to be checked before the result is used as an index.
    int current = 0;
    for (int i = 0; i < m->local_address_count; i++)
        if (!strcmp(m->local_addresses[i].address, m->advertised_ip)) current = i;
    return current;
}

void kui_local_address_entry(const kui_model *m, int index, char *out, size_t size) {
    // The index is not checked; it must be below local_address_count.
    const kui_local_address &a = m->local_addresses[index];
    if (a.adapter_name[0]) kui_format_text(out, size, "%s (%s)", a.adapter_name, a.address);
    else kui_copy_text(out, size, a.address);
}

// Sets both fields and saves them, so the choice survives the next kui_netplay_refresh_addresses
// and the next start. The index must be a valid entry of the list.
void kui_choose_advertised_address(kui_model *m, int index) {
    kui_copy_text(m->advertised_ip, m->local_addresses[index].address);
    kui_copy_text(m->preferred_ip, m->local_addresses[index].address);
    kui_netplay_settings_write(m);
}

const char *kui_host_create_hint(const kui_model *m) {
    // An empty hint means that the media does not stand in the way; this is the same test that
    // kui_create_lobby_enabled ends with.
    if (kui_netplay_media_ready(m)) return "";
    return m->disc_identity.message[0] ? m->disc_identity.message : "Mount the supported .cue dump for netplay.";
}

void kui_room_status_follow(kui_model *m, const kui_seat_list *l) {
    // Watches the seats after a line about the other player leaving and removes the line once that
    // player is back. Without such a line there is nothing to do.
    if (!m || !l || !m->status_about_peer) return;
    // Another line took its place: nothing to follow.
    if (strcmp(m->netplay_status, m->status_about_peer) != 0) {
        m->status_about_peer = nullptr;
        return;
    }
    const int seated = l->occupied_count;
    // A guest seated with its host, once more: "rejoin" is no advice to it.
    // A host that is seated but not answering (its program ended) is no
    // host to be back with: the line says why the match ended.
    const bool guest_back = !l->is_host && seated >= 2 && l->quiet_count == 0;
    // A host whose room is whole again, every seat taken by a player that
    // answers: the one who left is back. A guest that quit its window is
    // often seated again before the host's room draws its first frame, so
    // the host never sees the seat open and then taken.
    const bool room_whole = l->is_host && seated >= 2 && seated >= l->seat_count && l->quiet_count == 0;
    // The first condition is a seat filled since the lowest count seen: with 2 seated, then 1,
    // then 2 again, the lowest is 1 and the line goes at the second 2. The other two cover a
    // player who came back before an open seat was ever seen.
    if ((m->status_peer_seated >= 0 && seated > m->status_peer_seated) || guest_back || room_whole) {
        m->netplay_status[0] = 0;
        m->status_about_peer = nullptr;
        return;
    }
    // Keeps the lowest count since the error, taking the first one as it is. It must not rise, or
    // a returning player would no longer stand out against it.
    if (m->status_peer_seated < 0 || seated < m->status_peer_seated) m->status_peer_seated = seated;
}
