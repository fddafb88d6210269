// The rules of the online screens as plain functions of the model and the
// netplay provider: the automatic input delay and prediction, the server's
// error codes as messages, joining and hosting, the network settings file,
// the seats of the room and where a dragged row may go, starting a match and
// taking a launched one over. The screens call them every frame; the tests
// call them with a scripted provider.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/lobby/kest_netplay.h"

struct kui_model;
struct kui_theme;

// ---- Clock -----------------------------------------------------------------------
// Seconds on the UI clock; the countdowns and the sign-in waits read it. Tests
// put a clock of their own in (null restores the steady clock).
double kui_netplay_now();
void kui_netplay_set_clock_for_tests(double (*clock)());

// The provider when netplay is on, else null.
const kest_netplay_ops *kui_netplay_of(const kui_model *m);

// ---- Match start ---------------------------------------------------------------------
// The automatic input delay for the highest peer RTT: with rollback by the
// RTT's band (3..10), in lockstep one frame per 33 ms plus three (4..20).
int kui_netplay_auto_delay(int rtt_ms, bool rollback);
// The automatic prediction for a delay: delay + 4 within 6..16 (6 below 2).
int kui_netplay_auto_prediction(int delay);
// The highest RTT any other member of the room reports, at least 0.
int kui_netplay_peer_rtt(const kui_model *m);
// The values the match-settings inputs store: delay 2..20, prediction 2..16.
int kui_netplay_clamp_delay(int delay);
int kui_netplay_clamp_prediction(int prediction);
// Whether PLAY chooses the delay and prediction for a match that rolls back:
// the room's rollback setting, and always in a LAN / Direct IP room.
bool kui_match_rolls_back(const kui_model *m);
// PLAY of the host: delay and prediction (unless manual), ready, start; true
// when the provider started the match (the status says what happened).
bool kui_start_netplay_match(kui_model *m);
// A launched match is taken over: the launch record goes into the settings
// block and the launcher ends with play. False when nothing was ready or the
// mods could not be prepared (the record stays at the provider).
bool kui_netplay_apply_launch(kui_model *m);
int kui_netplay_my_seat(const kui_model *m);
int kui_psx_memcard_offer_state(const kui_model *m);

// ---- Errors, joining, addresses ------------------------------------------------------
// The provider's last error code as a message (each code shown once).
void kui_netplay_error_text(kui_model *m);
void kui_netplay_join_selected(kui_model *m);
void kui_netplay_refresh_addresses(kui_model *m);
// Sends the blocked accounts when connected and changed; forgets what was
// sent while not connected.
void kui_netplay_sync_blocks(kui_model *m);
void kui_netplay_sync_blocks_reset_for_tests();

// ---- Network settings file ------------------------------------------------------------
// "saves/netplay/network settings" under the working folder (tests point it
// elsewhere; null restores it).
const char *kui_netplay_settings_path();
void kui_netplay_set_settings_path_for_tests(const char *path);
void kui_netplay_settings_read(kui_model *m);
bool kui_netplay_settings_write(const kui_model *m);
// The player saved the lobby address of Network Settings: it is used from now
// on and written to the settings file.
void kui_netplay_save_lobby_url(kui_model *m);

// ---- Room list -------------------------------------------------------------------------
// A room row's label in the list: its name (a peer's text, so controls and
// invisible format characters shown escaped; "Unnamed lobby" when empty)
// and its tags.
void kui_netplay_room_label(const kest_netplay_room_row *row, char *out, size_t size);

// ---- Seats -----------------------------------------------------------------------------
struct kui_seat_list {
    kest_netplay_member_row seats[8];
    bool occupied[8];
    kest_netplay_member_row spectators[4];
    bool spectator_occupied[4];
    int32_t seat_count;       // 2..8
    int32_t spectator_count;  // 0..4
    int32_t spectator_base;
    int32_t occupied_count;
    int32_t waiting_count;
    char waiting_names[160];
    int32_t quiet_count;  // seated members that are not answering
    char quiet_names[160];
    bool is_host;
    bool rev_avor;
};
void kui_netplay_seat_list(kui_model *m, kui_seat_list *out);

// What a row dropped onto a seat asks the provider for.
enum kui_drop_kind : int {
    KUI_DROP_NOTHING,
    KUI_DROP_MOVE_MEMBER,   // host moves a member: move_member(from, to)
    KUI_DROP_MOVE_TO_SEAT,  // move_to_seat(to)
    KUI_DROP_SWAP,          // request_seat_swap(to)
    KUI_DROP_REFUSED,       // only the message
};
struct kui_drop_decision {
    int kind;
    int32_t from, to;
    char message[160];  // shown when the call is absent or refused, or at once for KUI_DROP_REFUSED
};
// The seat id `source` dropped on the seat id `target` of the list.
kui_drop_decision kui_lobby_drop_decide(const kui_model *m, const kui_seat_list *list, int32_t source,
                                        int32_t target);
// Carries a decision out; the message goes to the status when refused.
void kui_lobby_drop_apply(kui_model *m, const kui_drop_decision *d);
// A guest of an online room is ready while it has the room's mods.
void kui_lobby_guest_ready(kui_model *m, const kui_seat_list *list);
// PLAY of the room's footer can be pressed, and why not.
bool kui_lobby_play_enabled(const kui_seat_list *list, const char **why);

// ---- Lobby room ---------------------------------------------------------------------------
// How a seat row of the room reads: its status and whether it is dimmed, the
// text of a free seat, whether the row can be dragged, its latency shown and
// its kick offered (or why not).
struct kui_seat_row_look {
    bool draggable;
    const char *status;     // "Waiting", "Not answering", "Host", "Watching", "Connected"
    bool status_dim;
    bool spectator_tip;     // the status explains what watching means
    const char *open_text;  // a free seat: "Open seat" (spectators) or "Open slot"
    bool latency_shown;
    bool can_kick;
    const char *kick_why;   // the disabled kick's tooltip
};
kui_seat_row_look kui_seat_row(const kui_model *m, const kui_seat_list *list, const kest_netplay_member_row *member,
                               bool occupied, bool spectator);
// The host's kick of the seat id; a refusal goes to the status.
void kui_lobby_kick(kui_model *m, int32_t seat);

// The room's match settings read into the model: every frame for a guest,
// once after the popup opens for the host (`read` keeps that). A room of the
// launcher's own (LAN) never forces the relay or TURN.
void kui_match_settings_refresh(kui_model *m, bool is_host, bool *read);
// The connection type combo: shown while the provider lists variants; its
// preview is the session's variant ("Unsupported connection type" if none).
bool kui_connection_types_shown(const kui_model *m);
const char *kui_connection_type_preview(const kui_model *m);
void kui_match_set_connection_type(kui_model *m, int id);
// The inputs store their value clamped and tell the provider.
void kui_match_set_delay(kui_model *m, int delay);
void kui_match_set_prediction(kui_model *m, int prediction);
// The delay's input takes a value while manual; the prediction block while
// rollback is on, and its input while manual as well.
bool kui_match_delay_editable(const kui_model *m);
bool kui_match_prediction_unlocked(const kui_model *m);
bool kui_match_prediction_editable(const kui_model *m);
// The multitap analog switch: the provider's value, else the settings'.
bool kui_match_multitap_analog(const kui_model *m);
void kui_match_set_multitap_analog(kui_model *m, bool on);

// Lobby Mods, the host's side: a feature switched for the room (the room's
// capabilities published again), or the mods' error in the mods status.
struct mod_feature_row;
void kui_lobby_toggle_feature(kui_model *m, const mod_feature_row *row, bool on);
// The list's line when it lists nothing.
const char *kui_lobby_features_empty_text(bool any_installed);
// Lobby Mods, a guest's side: the mods the room needs and what is missing.
struct kui_lobby_mod_plan {
    int required;
    int missing;
    int progress;           // Download All's progress, -1 when not running
    bool can_download;      // this build fetches mods from the host
    bool complete;          // every needed mod is here
    bool transfer_running;  // the progress bar and Cancel stand for Download All
    const char *download_label;
};
kui_lobby_mod_plan kui_lobby_plan(const kui_model *m);
// A row of the plan: its mark, name and note, whether it names another dump
// of the game, and whether its own download is running (a progress square in
// place of its button). `download_status`: the provider's mod_download_status.
struct kui_plan_row_look {
    bool installed;
    const char *mark;  // "OK" or "--"
    const char *name;
    const char *note;  // "" none
    bool other_image;
    bool downloading;
};
kui_plan_row_look kui_lobby_plan_row(const kest_netplay_mod_row *row, int download_status);
// The row's download, Download All and Cancel; their outcome in the mods status.
void kui_lobby_download_mod(kui_model *m, int index, const char *name);
void kui_lobby_download_missing(kui_model *m);
void kui_lobby_cancel_transfer(kui_model *m);

// ---- Chat ---------------------------------------------------------------------------------
// Own lines always; others unless the sender's account is ignored or blocked.
bool kui_chat_line_shown(const kest_netplay_chat_row *row);
// Blanks trimmed, emoji glyphs turned back into UTF-8; false when empty.
bool kui_chat_prepare(const char *typed, char *out, size_t size);

// ---- Host, join, automatch -------------------------------------------------------------
// 1..65535 written with digits only.
bool kui_port_text_valid(const char *text);
bool kui_create_lobby_enabled(const kui_model *m);
// "Create Lobby" pressed: true when the room was created (the popup closes);
// otherwise the error line or the lobby name's error says why.
bool kui_host_create_lobby(kui_model *m, char *error, size_t size);
bool kui_join_direct_enabled(const kui_model *m);
// "Join Direct" pressed: true when joined.
bool kui_join_direct(kui_model *m);
// "Join" of the Join Lobby popup (a locked room's password).
bool kui_join_locked(kui_model *m);
// The match offer's countdown turns to the warning colour at 5 s.
bool kui_offer_countdown_warns(int seconds_left);

// ---- Lobby list --------------------------------------------------------------------------
// What the list keeps between frames: the player name asked for once a
// visit (the model notes that it read the network settings).
struct kui_lobby_list_state {
    bool name_prompt_made;
};
// Once a frame before the list: the settings file and addresses read once,
// the name asked for while there is none, the list entered (LAN: its rooms
// come from the network; online: the lobby server is connected), the
// provider pumped, its error and a launched match taken; then a
// "Connecting" status cleared once connected, or said to have failed once
// the attempt ended. True while connected.
bool kui_lobby_list_follow(kui_model *m, kui_lobby_list_state *state);
// The list's layout in the space left: PLAYERS ONLINE beside it (online, from
// 880 wide), SERVER CHAT below it (online and connected) with the table
// taking the height above the chat (0: the table's own height).
struct kui_lobby_list_plan {
    bool players_online;
    bool chat;
    float table_width;
    float table_height;
};
kui_lobby_list_plan kui_plan_lobby_list(const kui_model *m, bool connected, float width, float height, float spacing);
// A room row's cells: players, spectators ("No" when the room has no seats
// for them) and latency (a dash when unknown).
struct kui_room_cells {
    char players[32];
    bool spectators_open;
    char spectators[32];
    bool latency_known;
    char latency[24];
};
void kui_room_row_cells(const kest_netplay_room_row *row, kui_room_cells *out);
// A row clicked (selected) or joined (double click or its Join).
void kui_lobby_choose(kui_model *m, int index, bool join);

// ---- Host Lobby popup ---------------------------------------------------------------------
// The popup's rows: the lobby kind (Standard or REV-Avor, where the provider
// offers it), Max Players (a choice only for a game of 3 or more players
// without kinds, else a note saying why) and Allow Spectators (online rooms).
struct kui_host_lobby_plan {
    bool kind_row;
    int kind;  // 1 REV-Avor
    int upper;  // the most players the room can take, 2..8
    bool players_choice;
    const char *players_note;  // "" with the choice
    bool spectators_row;
};
kui_host_lobby_plan kui_plan_host_lobby(const kui_model *m);
const char *kui_lobby_kind_label(int kind);
// The room's size follows the kind (4 for REV-Avor, else 2) and stays 2..upper.
void kui_host_fix_max_players(kui_model *m, const kui_host_lobby_plan *p);
// The advertised address among the computer's addresses (0 when none
// matches), an address's entry, and one chosen (kept in the settings file).
int kui_advertised_address_index(const kui_model *m);
void kui_local_address_entry(const kui_model *m, int index, char *out, size_t size);
void kui_choose_advertised_address(kui_model *m, int index);
// Why Create Lobby cannot make a room for this image ("" when it can).
const char *kui_host_create_hint(const kui_model *m);

// ---- Sign-in -------------------------------------------------------------------------------
// The account state (0 signed out, 1 working, 2 signed in, 3 error), 0 without
// the slot; whether sign-in is offered.
int kui_account_state(const kui_model *m);
bool kui_signin_offered(const kui_model *m);
// The NETPLAY screen's checking phase: sign-in offered and state 1 for at
// most 5 s; `since` keeps when it began (0 none).
bool kui_signin_checking(const kui_model *m, double *since);
// The SIGN IN screen shows Retry after more than 10 s in state 1.
bool kui_signin_retry_shown(const kui_model *m, double *since);
// "Save" of the Player Name popup: true when the popup closes.
bool kui_player_name_save(kui_model *m, bool signed_in);
// "Send Report": true when sent.
bool kui_report_send(kui_model *m);

// The report reasons: code and label, index = report_reason.
constexpr int KUI_REPORT_REASONS = 7;
const char *kui_report_reason_code(int index);
const char *kui_report_reason_label(int index);

// ---- Drawing pieces ---------------------------------------------------------------------
void kui_draw_netplay_view_choice(kui_model *m);
bool kui_draw_choice_card(const kui_theme *t, const char *id, const char *title, const char *text, float width,
                          bool primary, bool enabled = true);
void kui_draw_players_online(kui_model *m, const kui_theme *t);
void kui_draw_player_menu(kui_model *m, const kui_theme *t, const char *account, const char *name,
                          const char *message_id);
struct kui_chat_slots {
    int (*send)(kest_user, const char *);
    int (*count)(kest_user);
    int (*get)(kest_user, int, kest_netplay_chat_row *);
};
void kui_draw_chat_panel(kui_model *m, const kui_theme *t, kui_chat_slots slots, const char *id, const char *title,
                         const char *empty_text, const char *hint, const char *failure_text, char *buffer,
                         size_t size, int32_t *seen, uint8_t *refocus);
bool kui_draw_sign_in_panel(kui_model *m, const kui_theme *t);
void kui_draw_room_info(kui_model *m, const kui_theme *t);
void kui_draw_match_settings(kui_model *m, const kui_theme *t, bool is_host);
void kui_draw_lobby_mods(kui_model *m, const kui_theme *t, bool is_host);

// The screens' own per-process state back to its start (tests).
void kui_netplay_screens_reset_for_tests();
void kui_lobby_room_reset_for_tests();
// The time until which seat-swap requests are declined without asking.
double kui_lobby_decline_until();
// The PLAYERS block of the lobby room.
void kui_draw_lobby_players(kui_model *m, const kui_theme *t, const kest_netplay_ops *np, const kui_seat_list *list);
