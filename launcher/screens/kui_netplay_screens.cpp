// The online screens before a room: the NETPLAY choice, the lobby list with
// its players and server chat, the footer's actions and the popups that host,
// join, queue, sign in, name the player, keep the moderation list, set the
// lobby server and report a line. The rules are in kui_netplay_rules.cpp.
//
// [pieces]   texts, the choice card, the player menu and the chat panel
// [actions]  the footer's actions and the lobby connection
// [views]    NETPLAY, SIGN IN, the lobby list and PLAYERS ONLINE
// [popups]   the modals, in the window's order
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_moderation.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_text.h"
#include "launcher/core/kui_widgets.h"
#include "launcher/screens/kui_netplay.h"
#include "launcher/screens/kui_screen_draw.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"

// ---- [pieces] ----------------------------------------------------------------------

namespace {

// A Dummy with no width moves the layout down by h, and ImGui still adds its own item spacing
// around it, so gap(18) leaves somewhat more than 18 pixels between its neighbours.
void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

// The NETPLAY choice's last frame drawn.
kui_frame_mark choice_shown;

}  // namespace

// Both NETPLAY and the lobby list call this before the rest of their content. It draws nothing
// unless the description names at least two views, so a game with one view gets no empty row here.
void kui_draw_netplay_view_choice(kui_model *m) {
    if (!m || m->desc.netplay_view_count < 2 || !m->desc.netplay_views) return;
    // A reference, so both the range check below and the pick in the combo write straight into the
    // settings.
    int &v = m->settings.netplay_view;
    // The stored index may not fit this game's list. With three views the valid values are 0 to 2,
    // so a stored 3 falls back to 0. This has to come before the name is looked up for the
    // preview.
    if (v < 0 || v >= m->desc.netplay_view_count) v = 0;
    ImGui::SetNextItemWidth(200);
    if (kui_begin_combo("Your display##netplay_view", m->desc.netplay_views[v])) {
        for (int i = 0; i < m->desc.netplay_view_count; i++)
            if (ImGui::Selectable(m->desc.netplay_views[i], i == v)) v = i;
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", kui_text("Only changes your view. Other players can use a different size."));
    ImGui::Spacing();
}

// One invisible button takes the input for the whole card. The panel, border and texts are then
// painted over its rectangle, because the hover and focus results are needed to choose the
// colours. Returns true on the frame of the click. The id scopes the inner "##card" button, so two
// cards in one window must have different ids.
bool kui_draw_choice_card(const kui_theme *t, const char *id, const char *title, const char *text, float width,
                          bool primary, bool enabled) {
    ImGui::PushID(id);
    // Two positions for the same corner: the draw list works in screen coordinates, while
    // SetCursorPos works in the window's own. Mixing them would misplace the texts as soon as the
    // window is moved or scrolled.
    ImVec2 top = ImGui::GetCursorScreenPos();
    ImVec2 local = ImGui::GetCursorPos();
    if (!enabled) ImGui::BeginDisabled();
    bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
    kui_report_item(ImGui::GetItemID(), title);
    const bool focused = ImGui::IsItemFocused();
    bool hot = ImGui::IsItemHovered() || focused;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImVec2 end(top.x + width, top.y + 150);
    // BeginDisabled fades ordinary widgets through the style, but shapes put on the draw list keep
    // the colour they are given, so the fade for the panel and border is passed in by hand.
    float alpha = enabled ? 1.0f : 0.5f;
    dl->AddRectFilled(top, end, kui_packed(t, hot ? KUI_PANEL_RAISED : KUI_PANEL, alpha), 10);
    // The card that takes Return is ringed whichever it is; the pointer over
    // a card that is not the first only lightens it.
    int outline = (hot && primary) || focused ? KUI_ACCENT : KUI_BORDER;
    // Colour and thickness are chosen apart. A hovered second card keeps the plain border colour
    // but gets it 2 pixels thick; once it has the focus it takes the accent colour as well.
    dl->AddRect(top, end, kui_packed(t, outline, alpha), 10, 0, hot ? 2.0f : 1.0f);
    ImGui::SetCursorPos(ImVec2(local.x + 20, local.y + 18));
    kui_coloured_text(kui_col(t, primary ? KUI_ACCENT : KUI_TEXT), title);
    ImGui::SetCursorPos(ImVec2(local.x + 20, local.y + 50));
    // The text starts 20 pixels in, so wrapping at width - 48 leaves 28 free on the right. A card
    // 420 wide wraps its text at 372.
    kui_wrapped_text(kui_col(t, KUI_TEXT_DIM), text, width - 48);
    if (!enabled) ImGui::EndDisabled();
    // The texts left the cursor somewhere inside the card. It goes back to the left edge, 164
    // down: the card's 150 plus 14 of space. The empty Dummy after it submits an item there, which
    // ImGui needs to count the moved cursor in the window's content size.
    ImGui::SetCursorPos(ImVec2(local.x, local.y + 164));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
    return clicked && enabled;
}

// The right-click menu of a player's name. It hangs on the item drawn last, so it must be called
// directly after the name, before SameLine or another widget. It works in online mode (2) only. A
// null or empty message_id means the name does not stand on a chat line, and the report entry is
// left out.
void kui_draw_player_menu(kui_model *m, const kui_theme *t, const char *account, const char *name,
                          const char *message_id) {
    if (!m || m->netplay_mode != 2) return;
    // The popup's id is built from the account, or the name for a player without one, and then
    // from the message. This comes on top of whatever row id the caller has pushed, so each line's
    // menu opens for that line.
    ImGui::PushID(account && account[0] ? account : name ? name : "");
    ImGui::PushID(message_id ? message_id : "");
    if (ImGui::BeginPopupContextItem("##player_menu")) {
        char text[128];
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM),
                          kui_emoji_shown(name && name[0] ? name : "Player", text, sizeof text));
        ImGui::Separator();
        // Ignoring, blocking and reporting all hang on the account. A signed-out player has no
        // lasting key to file them under, so the menu explains that instead of offering entries.
        if (account && account[0]) {
            // As used here, 0 is neither, 1 is ignored and 2 is blocked.
            int state = kui_moderation_state(account);
            // The tick shows for a blocked player too, since blocking includes ignoring, but the
            // entry is then greyed out. Otherwise a click turns 0 into 1 and 1 back into 0.
            if (ImGui::MenuItem(kui_text("Ignore Player"), nullptr, state != 0, state != 2))
                kui_moderation_set(account, name, state == 0 ? 1 : 0);
            // In state 2 the entry is disabled, and ImGui reports no hover on disabled items by
            // default. Without this flag the "Already blocked" text could not appear.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", kui_text(state == 2 ? "Already blocked, which includes this"
                                                            : "Hide their chat. They can still be in your lobby."));
            // A click turns both 0 and 1 into 2, and 2 into 0. Unblocking therefore clears the
            // player entirely: someone who was ignored before being blocked does not go back to
            // ignored.
            if (ImGui::MenuItem(kui_text("Block Player"), nullptr, state == 2))
                kui_moderation_set(account, name, state == 2 ? 0 : 2);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", kui_text("Hide their chat, hide them from the lists, and ask the matchmaker "
                                                 "not to pair you."));
            const kest_netplay_ops *np = kui_netplay_of(m);
            if (message_id && message_id[0] && np && np->report_chat) {
                ImGui::Separator();
                if (ImGui::MenuItem(kui_text("Report Message..."))) {
                    // The id and name are copied into the model because the chat row they come
                    // from is a local of the drawing loop and is gone by the time the report popup
                    // is drawn. Note, error and reason are reset with them, so nothing typed for
                    // an earlier report carries over.
                    kui_copy_text(m->report_message_id, message_id);
                    kui_copy_text(m->report_sender_name, name && name[0] ? name : "Player");
                    m->report_note[0] = m->report_error[0] = 0;
                    m->report_reason = 0;
                    // Only the flag is set here; kui_draw_report_popup opens its modal from it.
                    m->report_popup_open = 1;
                }
                if (ImGui::IsItemHovered())
                    ImGui::SetTooltip("%s", kui_text("Send this line to the server's moderation queue. The server "
                                                     "records what IT relayed, not text from here."));
            }
            ImGui::Separator();
            if (ImGui::MenuItem(kui_text("Moderation list..."))) m->moderation_popup_open = 1;
        } else {
            ImGui::TextUnformatted(kui_text("Signed-out players cannot be ignored:"));
            kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "there is no account to remember.");
        }
        ImGui::EndPopup();
    }
    ImGui::PopID();
    ImGui::PopID();
}

// Draws a scrolling log and an edit line below it for whichever chat the slots describe. Without
// count or get the panel is not drawn at all; a missing send still shows the log and is reported
// as a failure when the player sends. The caller owns buffer, seen and refocus, which must live
// from frame to frame; seen and refocus may be null.
void kui_draw_chat_panel(kui_model *m, const kui_theme *t, kui_chat_slots slots, const char *id, const char *title,
                         const char *empty_text, const char *hint, const char *failure_text, char *buffer,
                         size_t size, int32_t *seen, uint8_t *refocus) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || !slots.count || !slots.get) return;
    kest_user u = np->user;
    ImGui::PushID(id);
    kui_coloured_text(kui_col(t, KUI_ACCENT), title);
    ImGui::Spacing();
    // What is left for the log after the edit line and 10 pixels of air, but at least 80. With 200
    // free and a frame height of 20 the log gets 170; with 90 free it would get 60 and is given 80
    // instead.
    float avail = ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeight() - 10;
    kui_child("##chat_log", ImVec2(0, avail > 80 ? avail : 80), ImGuiChildFlags_Border);
    int n = slots.count(u);
    if (n <= 0)
        kui_wrapped_text(kui_col(t, KUI_TEXT_DIM), empty_text, ImGui::GetContentRegionAvail().x);
    int last_seq = 0;
    for (int i = 0; i < n; i++) {
        kest_netplay_chat_row row{};
        // A slot that cannot be read is skipped, not treated as the end of the log.
        if (!slots.get(u, i, &row)) continue;
        // The rows are filled by the backend into fixed arrays. Ending each one by hand keeps the
        // string functions below inside the array even if a text fills it completely.
        row.from_name[sizeof row.from_name - 1] = row.text[sizeof row.text - 1] = 0;
        row.from_account[sizeof row.from_account - 1] = row.message_id[sizeof row.message_id - 1] = 0;
        // Taken before the moderation check, so a line from an ignored player also counts as seen.
        // Otherwise the newest number would depend on who is hidden.
        last_seq = row.sequence;
        char text[640], name[128];
        ImGui::PushID(i);
        // Lines from the system have no sender: no name, no menu and no moderation check, just
        // dimmed text.
        if (row.system) {
            ImGui::PushStyleColor(ImGuiCol_Text, kui_col(t, KUI_TEXT_DIM));
            ImGui::TextWrapped("%s", kui_emoji_shown(row.text, text, sizeof text));
            ImGui::PopStyleColor();
        } else if (kui_chat_line_shown(&row)) {
            kui_coloured_text(
                kui_col(t, row.mine ? KUI_OK : KUI_FOCUS),
                kui_emoji_shown(row.from_name[0] ? row.from_name : "?", name, sizeof name));
            // Your own name gets no menu. The call sits between the name and SameLine because the
            // menu attaches to the item before it.
            if (!row.mine) kui_draw_player_menu(m, t, row.from_account, row.from_name, row.message_id);
            ImGui::SameLine(0, 6);
            ImGui::TextWrapped("%s", kui_emoji_shown(row.text, text, sizeof text));
        }
        ImGui::PopID();
    }
    // The log jumps to its end only when the last sequence number differs from the one remembered.
    // A player who has scrolled up to read stays there until a new line comes in. For example,
    // with *seen at 7, a last row numbered 8 scrolls once and stores 8.
    if (seen && last_seq != *seen) {
        ImGui::SetScrollHereY(1.0f);
        *seen = last_seq;
    }
    ImGui::EndChild();
    // Return takes the focus out of the edit line, so the frame that saw it asks for the focus
    // back on the next one. SetKeyboardFocusHere acts on the widget that follows, hence its place
    // just before the input. The flag is cleared so the focus is taken once, not held.
    if (refocus && *refocus) {
        ImGui::SetKeyboardFocusHere();
        *refocus = 0;
    }
    // Leaves room for the Send button, 72 wide, and the 8 pixels before it.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72 - 8);
    bool enter = ImGui::InputTextWithHint("##chat_edit", kui_text(hint), buffer, size,
                                          ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                          kui_emoji_input_callback);
    if (enter && refocus) *refocus = 1;
    ImGui::SameLine(0, 8);
    bool send = ImGui::Button(kui_text("Send"), ImVec2(72, 0));
    if (send || enter) {
        char text[1024];
        // What goes out is the prepared text, not the raw buffer. If kui_chat_prepare turns the
        // line down, nothing is sent and the buffer stays as it is. If sending fails, the buffer
        // is kept too, so the player can try again without retyping; it is emptied only after send
        // returns 0.
        if (kui_chat_prepare(buffer, text, sizeof text)) {
            if (!slots.send || slots.send(u, text) != 0) kui_copy_text(m->netplay_status, failure_text);
            else buffer[0] = 0;
        }
    }
    ImGui::PopID();
}

// ---- [actions] ------------------------------------------------------------------------

const char *kui_netplay_display_name(const kui_model *m) {
    // The account's handle wins over the name in the settings, but only while signed in (state 2)
    // and when it is not empty. The pointer belongs to the backend or the model, so a caller that
    // needs the name past a change to either should copy it.
    if (!m) return "";
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (np && kui_account_state(m) == 2 && np->account_handle) {
        const char *handle = np->account_handle(np->user);
        if (handle && handle[0]) return handle;
    }
    return m->settings.player_name;
}

// Fills the edit field with the name in use now, handle first, clears an old error and raises the
// flag that kui_draw_player_name_popup reads. The field is a separate buffer, so typing in it
// changes no setting until it is saved.
void kui_open_player_name_prompt(kui_model *m) {
    if (!m) return;
    const kest_netplay_ops *np = kui_netplay_of(m);
    const char *handle = np && np->account_handle && kui_account_state(m) == 2 ? np->account_handle(np->user) : nullptr;
    kui_copy_text(m->name_edit, handle && handle[0] ? handle : m->settings.player_name);
    m->name_error[0] = 0;
    m->name_prompt_open = 1;
}

// Brings the lobby connection up and asks for the room list. It can be called again at any time:
// connect is skipped while a connection exists or is being made. Each operation of the backend is
// optional and tested before use.
void kui_netplay_connect_lobby(kui_model *m) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np) return;
    kest_user u = np->user;
    // The name is handed over before connect, so it is already set when the connection starts. An
    // empty name is not passed on.
    if (np->set_display_name && m->settings.player_name[0]) np->set_display_name(u, m->settings.player_name);
    bool connected = np->is_connected && np->is_connected(u);
    bool connecting = np->is_connecting && np->is_connecting(u);
    if (np->connect && !connected && !connecting) np->connect(u);
    if (np->refresh_rooms) np->refresh_rooms(u);
    m->netplay_entered = 1;
    // This uses the value read before connect was called, so the message appears both for an
    // attempt started just now and for one already under way. An existing connection leaves the
    // status text alone.
    if (!connected) kui_copy_text(m->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
}

void kui_netplay_refresh_action(kui_model *m) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    // The selection is a row index. After a reload the same index may be another room, so it is
    // dropped first, in both modes.
    m->selected_lobby = -1;
    // Outside LAN mode Refresh is also the way to reconnect: kui_netplay_connect_lobby connects if
    // needed and asks for the rooms itself, so the call further down is for LAN alone.
    if (m->netplay_mode != 1) {
        kui_netplay_connect_lobby(m);
        return;
    }
    if (np && np->refresh_rooms) np->refresh_rooms(np->user);
}

const char *kui_netplay_refresh_tip(const kui_model *m) {
    // The LAN list asks no server: it follows the hosts' announcements
    // frame by frame, so Refresh has nothing to reload there.
    if (m && m->netplay_mode == 1)
        return "Rooms on your network show up here by themselves as their hosts announce them. Refresh clears the "
               "selection.";
    return "Reload server lobbies and rescan LAN/Direct IP";
}

// Passes three gates in order: the game's media must be ready, there must be a name to host under,
// and only then is the popup prepared and opened. Each gate that fails returns with its own
// explanation, a status text or the name prompt, and leaves the host popup shut.
void kui_netplay_host_action(kui_model *m) {
    if (!m) return;
    if (!kui_netplay_media_ready(m)) {
        kui_copy_text(m->netplay_status, m->disc_identity.message[0] ? m->disc_identity.message
                                                                     : "Mount the supported .cue dump before hosting.");
        return;
    }
    const kest_netplay_ops *np = kui_netplay_of(m);
    const char *handle = np && np->account_handle && kui_account_state(m) == 2 ? np->account_handle(np->user) : nullptr;
    // A signed-in player with a handle needs no local name. Only when both are missing is the
    // prompt opened.
    bool has_handle = handle && handle[0];
    if (!has_handle && !m->settings.player_name[0]) {
        kui_open_player_name_prompt(m);
        return;
    }
    // Remembered in the model because the choice is needed later, when the lobby is created. A LAN
    // room needs no lobby server, so just the online case connects.
    m->host_lan = m->netplay_mode == 1;
    if (!m->host_lan) kui_netplay_connect_lobby(m);
    kui_netplay_refresh_addresses(m);
    // The name is made up only when the field is empty, so one the player typed earlier is kept.
    // For a player called Ann it becomes "Ann's Lobby".
    if (!m->host_lobby_name[0])
        kui_format_text(m->host_lobby_name, sizeof m->host_lobby_name, "%s's Lobby",
                        has_handle ? handle : m->settings.player_name);
    // Unlike the lobby name, the password does not carry over from the last time the popup was
    // opened.
    m->host_password[0] = 0;
    m->host_popup_open = 1;
}

// Shows the address the backend uses now, or an empty field if it gives none. Edits stay in
// lobby_url_edit until Save in the popup.
void kui_netplay_network_settings_action(kui_model *m) {
    if (!m) return;
    const kest_netplay_ops *np = kui_netplay_of(m);
    const char *url = np && np->get_lobby_url ? np->get_lobby_url(np->user) : nullptr;
    kui_copy_text(m->lobby_url_edit, url ? url : "");
    m->network_popup_open = 1;
}

// One button with three outcomes. If queued, it leaves the queue; if the server has more than one
// ruleset, it opens the choice; otherwise it queues at once. A count of 0, or a backend that
// cannot count, also takes the last way, and the backend's answer decides.
void kui_netplay_automatch_action(kui_model *m) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np) return;
    kui_automatch_view a = kui_automatch_state(m);
    if (a.queued) {
        if (np->automatch_cancel) np->automatch_cancel(np->user);
        return;
    }
    if (np->automatch_ruleset_count && np->automatch_ruleset_count(np->user) > 1) {
        m->automatch_popup_open = 1;
        return;
    }
    if (!np->automatch_queue) return;
    // Zero means queued. On failure the backend's own message is preferred and the fixed text is
    // the fallback; on success an older message is cleared so it does not linger over the list.
    if (np->automatch_queue(np->user, "") != 0) {
        const char *text = np->automatch_message ? np->automatch_message(np->user) : nullptr;
        kui_copy_text(m->netplay_status, text && text[0] ? text : "Could not join the automatch queue.");
    } else {
        m->netplay_status[0] = 0;
    }
}

// ---- [views] ------------------------------------------------------------------------------

namespace {

// Both times last between frames, and 0 means no wait is being timed. They are kept apart so that
// time spent on one screen does not count towards the other's wait.
double checking_since = 0;   // the NETPLAY screen's first sight of state 1
double sign_in_since = 0;    // the SIGN IN screen's

}  // namespace

// Draws two cards side by side and, where the server offers sign-in, a line about the account
// below them. Choosing a card sets netplay_mode (1 for LAN, 2 for online) and moves to the next
// view; the online card goes through SIGN IN first if an account is offered and not yet signed in.
void kui_draw_netplay_mode(kui_model *m, const kui_theme *t) {
    kui_draw_netplay_view_choice(m);
    const kest_netplay_ops *np = kui_netplay_of(m);
    // Pumped on each frame so that the account state read further down can move on while this
    // screen is showing.
    if (np && np->pump) np->pump(np->user);
    float avail = ImGui::GetContentRegionAvail().x;
    // Wide windows get cards of 420. Below that they share the space: with 800 available each is
    // 385, and two of them with the 24 pixel gap take 794.
    float w = avail > 900 ? 420 : (avail - 30) / 2;
    kui_section_heading("NETPLAY");
    kui_wrapped_text(kui_col(t, KUI_TEXT_DIM),
                     "How do you want to play? You can change this any time by coming back here.",
                     avail < 760 ? avail : 760);
    gap(18);
    // The top left corner of the row. The second card and the account line are both placed from
    // it, since each card moves the cursor below itself.
    ImVec2 row = ImGui::GetCursorPos();
    // Arriving here (by the footer's NETPLAY button, or back from a page
    // further on) puts the keyboard and the controller on the first card, so
    // that Return or the pad's A chooses without a mouse. The focus is shown
    // even when a click brought the player here: a card drawn as focused
    // must also take Return.
    if (kui_drawn_anew(&choice_shown)) {
        // Applies to the next widget submitted, which is the first card's button, so nothing may
        // be drawn in between. The highlight flag is part of ImGui's internal context, which is
        // why imgui_internal.h is included.
        ImGui::SetKeyboardFocusHere();
        GImGui->NavDisableHighlight = false;
    }
    if (kui_draw_choice_card(t, "lan", "LAN / Direct IP",
                             "Play with someone on your network, or connect straight to an address they give you. No "
                             "account, no lobby server.",
                             w, true)) {
        m->netplay_mode = 1;
        // Takes back what kui_netplay_connect_lobby set on an earlier visit, so the lobby list
        // starts as a fresh entry in the newly chosen mode.
        m->netplay_entered = 0;
        m->netplay_status[0] = 0;
        kui_set_view(m, KUI_VIEW_ONLINE_LOBBIES);
    }
    bool offered = kui_signin_offered(m);
    int state = kui_account_state(m);
    bool checking = kui_signin_checking(m, &checking_since);
    // State 1 has two phases on this screen. While checking holds, the online card is disabled.
    // Once the wait is over and the state is still 1, the card can be used again and the line
    // below says that the check goes on.
    bool still_checking = offered && state == 1 && !checking;
    // Back up to the first card's top, one card and 24 pixels to the right.
    ImGui::SetCursorPos(ImVec2(row.x + w + 24, row.y));
    const char *text = checking ? "Checking your saved sign-in\xE2\x80\xA6"
                       : offered ? "Find players on the lobby server. Sign in with Discord so your name is yours "
                                   "across sessions."
                                 : "Find players on the lobby server. This server does not offer sign-in, so you "
                                   "will play as a guest.";
    if (kui_draw_choice_card(t, "online", "Online Netplay", text, w, false, !checking)) {
        // Two cases go straight to the list: a server without sign-in, and a player already signed
        // in. The rest see SIGN IN first.
        if (offered && state != 2) {
            kui_set_view(m, KUI_VIEW_SIGN_IN);
        } else {
            m->netplay_mode = 2;
            m->netplay_entered = 0;
            kui_copy_text(m->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
            kui_set_view(m, KUI_VIEW_ONLINE_LOBBIES);
        }
    }
    // Below both cards, whichever was drawn last: 190 from the top of the row is 40 under the
    // cards' 150.
    ImGui::SetCursorPos(ImVec2(row.x, row.y + 190));
    ImGui::Dummy(ImVec2(0, 0));
    if (!offered) return;
    if (state == 2) {
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Signed in as");
        ImGui::SameLine(0, 6);
        char handle[128];
        kui_coloured_text(kui_col(t, KUI_TEXT),
                          kui_emoji_shown(np->account_handle ? np->account_handle(np->user) : "",
                                          handle, sizeof handle));
    } else if (checking) {
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Checking your saved sign-in\xE2\x80\xA6");
    } else if (still_checking) {
        kui_coloured_text(
            kui_col(t, KUI_TEXT_DIM),
            "Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest.");
    } else if (state == 3 || (state == 0 && np->account_message && np->account_message(np->user)[0])) {
        // An error, or why a saved sign-in was forgotten.
        const char *message = np->account_message ? np->account_message(np->user) : nullptr;
        bool any = message && message[0];
        char line[256];
        // With the message "Try again" the line reads "Not signed in — Try again"; without one the
        // dash goes too and "Not signed in" is left.
        kui_format_text(line, sizeof line, "Not signed in%s%s", any ? " \xE2\x80\x94 " : "", any ? message : "");
        kui_wrapped_text(kui_col(t, KUI_WARN), line, 760);
    }
}

// Follows the account state: waiting text and a late Retry in state 1, the sign-in button in
// states 0 and 3. In state 2 there is nothing left to ask, so the screen passes on to the list by
// itself.
void kui_draw_sign_in(kui_model *m, const kui_theme *t) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    int state = 0;
    if (np) {
        // The sign-in finishes outside this window, in the browser. Pumping here before the state
        // is read lets this screen notice it.
        if (np->pump) np->pump(np->user);
        state = kui_account_state(m);
        if (state == 2) {
            // The same four steps as the online card of NETPLAY, so the list starts alike by
            // either way. Returning at once keeps the sign-in page from being drawn for a view
            // that has already been left.
            m->netplay_mode = 2;
            m->netplay_entered = 0;
            kui_copy_text(m->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
            kui_set_view(m, KUI_VIEW_ONLINE_LOBBIES);
            return;
        }
    }
    kui_section_heading("SIGN IN");
    ImGui::Spacing();
    kui_wrapped_text(kui_col(t, KUI_TEXT),
                     "Signing in with Discord gives you a name that is yours across sessions and "
                     "devices, on this server and "
                     "any other that uses it.",
                     640);
    ImGui::Spacing();
    kui_wrapped_text(kui_col(t, KUI_TEXT_DIM),
                     "Online play on this server needs an account. LAN and Direct IP do not "
                     "\xE2\x80\x94 go back and pick "
                     "those to play without signing in.",
                     640);
    gap(16);
    // The account's message: while it works, what is under way until the
    // browser's page is open (then it is empty, and the sign-in waits for
    // Discord); otherwise why it failed, or why a saved sign-in was forgotten.
    const char *message = np && np->account_message ? np->account_message(np->user) : nullptr;
    const bool said = message && message[0];
    if (state == 1) {
        // The wait is measured from sign_in_since, which the call keeps up to date through the
        // pointer.
        bool retry = kui_signin_retry_shown(m, &sign_in_since);
        if (said) {
            kui_coloured_text(kui_col(t, KUI_ACCENT), message);
        } else {
            kui_coloured_text(kui_col(t, KUI_ACCENT), "Waiting for Discord\xE2\x80\xA6");
            kui_wrapped_text(kui_col(t, KUI_TEXT_DIM),
                             "Finish signing in on the page that opened in your browser. This screen "
                             "will move on by itself.",
                             640);
        }
        if (retry) {
            kui_wrapped_text(kui_col(t, KUI_TEXT_DIM),
                             said ? "Still waiting for the lobby server. You can start again:"
                                  : "Still waiting. If the browser never opened, or you closed the page, start again:",
                             640);
            if (ImGui::Button(kui_text("Retry Discord Sign In"), ImVec2(240, 36))) {
                // The wait starts again from the click, so the new attempt gets its own time
                // before Retry is offered. The state can be 1 only if np was found above, so np
                // needs no test here.
                sign_in_since = kui_netplay_now();
                if (np->account_start_signin) np->account_start_signin(np->user);
            }
        }
    } else {
        // No attempt is running, so the next one starts its wait from nothing and not from the
        // time of an earlier one.
        sign_in_since = 0;
        // The button stands first in the condition so that it is drawn even when the backend
        // cannot sign in; tested the other way round, it would vanish.
        if (ImGui::Button(kui_text("Sign in with Discord"), ImVec2(240, 40)) && np && np->account_start_signin)
            np->account_start_signin(np->user);
        // An error, or why a saved sign-in was forgotten (signed out).
        if ((state == 3 || state == 0) && said) kui_wrapped_text(kui_col(t, KUI_WARN), message, 640);
    }
    gap(20);
    if (ImGui::Button(kui_text("Back"), ImVec2(120, 34))) kui_set_view(m, KUI_VIEW_NETPLAY_MODE);
}

// Lists who is on the lobby server for this game. A backend without the two list operations gets
// no heading either.
void kui_draw_players_online(kui_model *m, const kui_theme *t) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || !np->online_player_count || !np->get_online_player) return;
    int count = np->online_player_count(np->user);
    kui_coloured_text(kui_col(t, KUI_ACCENT), "PLAYERS ONLINE");
    ImGui::SameLine();
    // This is the backend's count. Blocked players are left out of the rows but not out of this
    // number, so it can be higher than the rows shown.
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%d", count);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_text("Players on the lobby server for this game."));
    ImGui::Spacing();
    // Returns before the style variable is pushed, so there is nothing to pop on this path.
    if (count <= 0) {
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Nobody else is online for this game.");
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
    if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(kui_text("Player"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(kui_text("Where"), ImGuiTableColumnFlags_WidthFixed, 72);
        for (int i = 0; i < count; i++) {
            kest_netplay_online_player_row row{};
            if (!np->get_online_player(np->user, i, &row)) continue;
            row.display_name[sizeof row.display_name - 1] = row.account[sizeof row.account - 1] = 0;
            row.lobby_name[sizeof row.lobby_name - 1] = 0;
            // Your own row is exempt and stays in the list. The skip comes before PushID and
            // before a table row is started, so a hidden player leaves neither an unbalanced id
            // nor an empty line.
            if (!row.is_me && kui_moderation_is_blocked(row.account)) continue;
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 26);
            ImGui::TableNextColumn();
            kui_center_vertically(26, ImGui::GetFrameHeight());
            kui_country_flag(row.country);
            ImGui::SameLine();
            char name[128];
            kui_emoji_shown(row.display_name[0] ? row.display_name : "Player", name, sizeof name);
            if (row.is_me) {
                kui_coloured_text(kui_col(t, KUI_ACCENT), name);
                ImGui::SameLine();
                kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "(you)");
            } else {
                kui_item_text(name);
                // Must directly follow the name, and so comes before the "(ignored)" tag, which
                // would otherwise be the item the menu hangs on. There is no message here, hence
                // no report entry.
                kui_draw_player_menu(m, t, row.account, row.display_name, nullptr);
                // Blocked players were skipped above, so whoever is still listed at this point is
                // ignored.
                if (kui_moderation_is_listed(row.account)) {
                    ImGui::SameLine();
                    kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "(ignored)");
                }
            }
            ImGui::TableNextColumn();
            kui_center_vertically(26, ImGui::GetFrameHeight());
            if (row.in_lobby) {
                kui_coloured_text(kui_col(t, row.hosting ? KUI_OK : KUI_TEXT),
                                  row.hosting ? "Hosting" : "In lobby");
                char lobby[128];
                // The hover test refers to the "Hosting" or "In lobby" text just drawn, so the
                // lobby's name appears over that word.
                if (row.lobby_name[0] && ImGui::IsItemHovered())
                    ImGui::SetTooltip("%s", kui_emoji_shown(row.lobby_name, lobby, sizeof lobby));
            } else {
                kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Browsing");
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

namespace {

// Carried from one frame to the next by kui_lobby_list_follow.
kui_lobby_list_state list_state;

void centred_cell_text(const char *text) {
    kui_center_vertically(32, ImGui::GetTextLineHeight());
    ImGui::TextUnformatted(text);
}

// One room of the list: its row selects (a double click joins), its cells
// and its Join button.
void draw_room_row(kui_model *m, const kui_theme *t, const kest_netplay_ops *np, int i) {
    kest_netplay_room_row row{};
    // A room that cannot be read takes no row; the index i of the others stays as the backend
    // counts it, since selecting and joining use that index.
    if (!np->get_room || !np->get_room(np->user, i, &row)) return;
    row.name[sizeof row.name - 1] = row.id[sizeof row.id - 1] = 0;
    ImGui::PushID(i);
    ImGui::TableNextRow(0, 32);
    ImGui::TableNextColumn();
    // The row's selectable is submitted first and moves the cursor. Its starting point is kept so
    // the flag and label can be drawn on top of it.
    ImVec2 cell = ImGui::GetCursorPos();
    // The selectable spans all columns, so a click anywhere in the row selects it. AllowOverlap
    // lets the Join button lying on top still get its own clicks. AllowDoubleClick makes the
    // second click report too, and the mouse test passed to kui_lobby_choose then tells select
    // from join.
    if (ImGui::Selectable("##lobby_row", i == m->selected_lobby,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap |
                              ImGuiSelectableFlags_AllowDoubleClick,
                          ImVec2(0, 32)))
        kui_lobby_choose(m, i, ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left));
    // Centres the text in the 32 pixel row: a line height of 16 starts 8 down.
    ImGui::SetCursorPos(ImVec2(cell.x, cell.y + (32 - ImGui::GetTextLineHeight()) / 2));
    kui_country_flag(row.country);
    ImGui::SameLine();
    char label[320], shown[320];
    kui_netplay_room_label(&row, label, sizeof label);
    kui_emoji_shown(label, shown, sizeof shown);
    kui_item_text(shown);
    kui_room_cells cells;
    kui_room_row_cells(&row, &cells);
    ImGui::TableNextColumn();
    centred_cell_text(cells.players);
    ImGui::TableNextColumn();
    if (cells.spectators_open) {
        centred_cell_text(cells.spectators);
    } else {
        kui_center_vertically(32, ImGui::GetTextLineHeight());
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM), cells.spectators);
    }
    ImGui::TableNextColumn();
    kui_center_vertically(32, ImGui::GetTextLineHeight());
    if (cells.latency_known) ImGui::TextUnformatted(cells.latency);
    else
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM), cells.latency);
    ImGui::TableNextColumn();
    // Puts the 64 wide button in the middle of its column, 8 in when 80 are free, and 4 down so
    // that its height of 24 is centred in the row's 32.
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - 64) / 2,
                               ImGui::GetCursorPosY() + 4));
    ImGui::BeginDisabled(!kui_netplay_media_ready(m));
    // Takes the same path as a double click on the row, so both ways of joining follow one set of
    // rules.
    if (ImGui::Button(kui_text("Join"), ImVec2(64, 24))) kui_lobby_choose(m, i, true);
    ImGui::EndDisabled();
    ImGui::PopID();
}

// An empty list still draws its headers, with a hint in a single row below them. The loop then
// runs no times, so the hint and real rooms do not appear together.
void draw_room_table(kui_model *m, const kui_theme *t, const kest_netplay_ops *np) {
    kest_user u = np->user;
    int rows = np->room_count ? np->room_count(u) : 0;
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
    if (ImGui::BeginTable("netplay_lobby_table", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
        ImGui::TableSetupColumn(kui_text("Lobby"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(kui_text("Players"), ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn(kui_text("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82);
        ImGui::TableSetupColumn(kui_text("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn(kui_text("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
        kui_table_headers_row();
        if (rows <= 0) {
            ImGui::TableNextRow(0, 32);
            ImGui::TableNextColumn();
            kui_center_vertically(32, ImGui::GetTextLineHeight());
            kui_item_text(kui_text("No lobbies yet - host one."));
        }
        for (int i = 0; i < rows; i++) draw_room_row(m, t, np, i);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void draw_server_chat(kui_model *m, const kui_theme *t, const kest_netplay_ops *np) {
    gap(10);
    // ImGui reads the background colour when the child begins, so it is popped straight after.
    // Left in place it would also make the chat log inside transparent.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    kui_child("netplay_server_chat", ImVec2(0, 230));
    ImGui::PopStyleColor();
    // Adapts the server chat's three operations to the shared panel. The text being typed, the
    // last line seen and the refocus flag live in the model, so they survive leaving this view.
    kui_draw_chat_panel(m, t, {np->send_server_chat, np->server_chat_count, np->get_server_chat}, "server_chat",
                        "SERVER CHAT",
                        "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said "
                        "while you are here.",
                        "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                        m->server_chat_edit, sizeof m->server_chat_edit, &m->server_chat_seen,
                        &m->server_chat_refocus);
    ImGui::EndChild();
}

}  // namespace

// Lays out the rooms, the players beside them and the chat below. The connection is followed first
// and its result goes into the plan, which decides the sizes and whether the side list and chat
// are shown.
void kui_draw_online_lobbies(kui_model *m, const kui_theme *t) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np) return;
    kui_draw_netplay_view_choice(m);
    bool connected = kui_lobby_list_follow(m, &list_state);
    ImVec2 avail = ImGui::GetContentRegionAvail();
    kui_lobby_list_plan plan = kui_plan_lobby_list(m, connected, avail.x, avail.y, ImGui::GetStyle().ItemSpacing.y);
    float table_h = plan.table_height;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // A planned height of 0 lets the child grow with its content; otherwise the height is fixed
    // and a longer list scrolls inside it.
    kui_child("netplay_lobbies", ImVec2(plan.table_width, table_h),
              table_h > 0 ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY);
    ImGui::PopStyleColor();
    kui_section_heading("LOBBIES");
    if (m->netplay_status[0])
        kui_wrapped_text(kui_col(t, KUI_WARN), m->netplay_status, ImGui::GetContentRegionAvail().x);
    ImGui::Spacing();
    // The blocks and the scope (1 for LAN, 2 for online) are handed over before the table asks for
    // its rooms, so the rows are read after the backend knows which list is wanted.
    kui_netplay_sync_blocks(m);
    if (np->set_list_scope) np->set_list_scope(np->user, m->netplay_mode == 1 ? 1 : 2);
    draw_room_table(m, t, np);
    ImGui::EndChild();
    // Stands 20 pixels to the right of the table with the same height, so the two end on one line
    // when the height is fixed.
    if (plan.players_online) {
        ImGui::SameLine(0, 20);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        kui_child("netplay_online", ImVec2(300, table_h), table_h > 0 ? 0 : ImGuiChildFlags_AutoResizeY);
        ImGui::PopStyleColor();
        kui_draw_players_online(m, t);
        ImGui::EndChild();
    }
    if (plan.chat) draw_server_chat(m, t, np);
}

// ---- [popups] ---------------------------------------------------------------------------

bool kui_draw_sign_in_panel(kui_model *m, const kui_theme *t) {
    // Draws the account part of the Player Name popup and returns true only when signed in. If the
    // server offers no accounts it draws nothing, not even the separator, and returns false.
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np || !np->account_state || !np->account_signin_offered || !np->account_signin_offered(np->user))
        return false;
    kest_user u = np->user;
    // Read once for the whole panel. Pressing Sign out does not change this frame's drawing or its
    // result; the new state is picked up on the next frame.
    int state = np->account_state(u);
    char text[128];
    if (state == 2) {
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Signed in as");
        ImGui::SameLine(0, 6);
        const char *handle = np->account_handle ? np->account_handle(u) : nullptr;
        kui_coloured_text(
            kui_col(t, KUI_OK),
            kui_emoji_shown(handle && handle[0] ? handle : "Signed in", text, sizeof text));
        const char *discord = np->account_discord_name ? np->account_discord_name(u) : nullptr;
        if (discord && discord[0]) {
            ImGui::SameLine(0, 6);
            ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "@%s", discord);
        }
        if (ImGui::Button(kui_text("Sign out"), ImVec2(120, 0))) {
            if (np->account_sign_out) np->account_sign_out(u);
            m->name_error[0] = 0;
        }
    } else if (state == 1) {
        // Until the browser's page is open the account says what is under way.
        const char *message = np->account_message ? np->account_message(u) : nullptr;
        if (message && message[0]) {
            kui_coloured_text(kui_col(t, KUI_ACCENT), message);
        } else {
            kui_coloured_text(kui_col(t, KUI_ACCENT), "Waiting for Discord\xE2\x80\xA6");
            kui_wrapped_text(
                kui_col(t, KUI_TEXT_DIM),
                "Finish signing in on the page that opened in your browser, then come back here.", 360);
        }
    } else {
        kui_wrapped_text(kui_col(t, KUI_TEXT_DIM),
                         "Sign in with Discord so your name is yours across sessions. Optional "
                         "\xE2\x80\x94 you can play as "
                         "a guest.",
                         360);
        if (ImGui::Button(kui_text("Sign in with Discord"), ImVec2(200, 0)) && np->account_start_signin) {
            // Any result but 0 means the sign-in did not start. The reason goes to name_error,
            // which the popup shows under the name field, and a good start clears it.
            if (np->account_start_signin(u) != 0) {
                const char *message = np->account_message ? np->account_message(u) : nullptr;
                kui_copy_text(m->name_error, message && message[0] ? message : "Could not start the sign-in.");
            } else {
                m->name_error[0] = 0;
            }
        }
        // An error, or why a saved sign-in was forgotten (signed out).
        if ((state == 3 || state == 0) && np->account_message) {
            const char *message = np->account_message(u);
            if (message && message[0]) kui_wrapped_text(kui_col(t, KUI_WARN), message, 360);
        }
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    return state == 2;
}

// The flag in the model decides whether the modal is open. Each way out therefore has to clear it
// as well as close ImGui's popup, or the flag would ask for the modal again on the next frame.
void kui_draw_player_name_popup(kui_model *m, const kui_theme *t) {
    if (!kui_begin_flag_modal("Player Name", m->name_prompt_open != 0, true)) return;
    // An account is for the lobby server: a LAN or Direct IP game needs none.
    bool signed_in = m->netplay_mode == 2 && kui_draw_sign_in_panel(m, t);
    kui_coloured_text(kui_col(t, KUI_TEXT_DIM),
                      signed_in ? "Display name (other players see this)" : "Player name");
    kui_type_here_on_open();
    ImGui::SetNextItemWidth(320);
    bool enter = ImGui::InputText("##player_name", m->name_edit, sizeof m->name_edit,
                                  ImGuiInputTextFlags_EnterReturnsTrue);
    // The error spoke of the old text, so the first change to the field removes it.
    if (ImGui::IsItemEdited()) m->name_error[0] = 0;
    if (m->name_error[0]) kui_wrapped_text(kui_col(t, KUI_WARN), m->name_error, 320);
    ImGui::Spacing();
    if (ImGui::Button(kui_text("Cancel"), ImVec2(120, 0)) || kui_popup_cancel_key()) {
        const char *name = kui_netplay_display_name(m);
        char keep[64];
        // A local copy of the name in use. It puts the field back as it was and then tells whether
        // there is a name at all, which decides if the list may ask again.
        kui_copy_text(keep, name);
        kui_copy_text(m->name_edit, keep);
        m->name_prompt_open = 0;
        m->name_error[0] = 0;
        // Only the popup closes: the player stays on the page it was
        // opened over. Without a name the list asks again on the next visit.
        if (!keep[0]) m->name_prompted = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->name_edit[0]);
    bool save = ImGui::Button(kui_text("Save"), ImVec2(120, 0));
    ImGui::EndDisabled();
    // Return does not go through the disabled Save button, so the empty name is tested again here.
    // The popup closes only if the name was accepted; if not, it stays open with what was typed.
    if ((save || enter) && m->name_edit[0] && kui_player_name_save(m, signed_in)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void kui_draw_network_settings_popup(kui_model *m, const kui_theme *t) {
    // Applies to the next window begun, so it has to come before the modal. A height of 0 fits the
    // window to its content.
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    if (!kui_begin_flag_modal("Network Settings", m->network_popup_open != 0, true)) return;
    kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Lobby server URL");
    kui_type_here_on_open();
    ImGui::SetNextItemWidth(440);
    bool enter = ImGui::InputText("##lobby_server_url", m->lobby_url_edit, sizeof m->lobby_url_edit,
                                  ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (ImGui::Button(kui_text("Cancel"), ImVec2(120, 0)) || kui_popup_cancel_key()) {
        // Throws the edit away by reading the address in use again.
        const char *url = np && np->get_lobby_url ? np->get_lobby_url(np->user) : nullptr;
        kui_copy_text(m->lobby_url_edit, url ? url : "");
        m->network_popup_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->lobby_url_edit[0]);
    bool save = ImGui::Button(kui_text("Save"), ImVec2(120, 0));
    ImGui::EndDisabled();
    if ((save || enter) && m->lobby_url_edit[0]) {
        // kui_netplay_connect_lobby takes no address of its own, so the new one must be stored
        // before it is called.
        kui_netplay_save_lobby_url(m);
        kui_netplay_connect_lobby(m);
        m->network_popup_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

namespace {

// Why the last attempt to create a lobby failed. It outlives the frame of the click so that the
// popup can go on showing it.
char host_error[160];

}  // namespace

namespace {

void draw_host_lobby_kind(kui_model *m, const kui_theme *t, const kui_host_lobby_plan &plan) {
    // The plan decides whether there is a type to choose. The two kinds are 0 and 1, and 1 is the
    // one spread over two consoles.
    if (!plan.kind_row) return;
    const kest_netplay_ops *np = kui_netplay_of(m);
    kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Lobby Type");
    ImGui::SetNextItemWidth(220);
    if (kui_begin_combo("##host_lobby_kind", kui_lobby_kind_label(plan.kind))) {
        // The pick goes to the backend, not into the plan. The plan was made before this combo was
        // drawn, so the note below follows the old kind until the next frame.
        for (int k = 0; k < 2; k++)
            if (ImGui::Selectable(kui_lobby_kind_label(k), k == plan.kind) && np->set_lobby_kind)
                np->set_lobby_kind(np->user, k);
        ImGui::EndCombo();
    }
    if (plan.kind == 1) {
        ImGui::SameLine();
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "P1/P2 on console A, P3/P4 on console B");
    }
}

void draw_host_max_players(kui_model *m, const kui_theme *t, const kui_host_lobby_plan &plan) {
    kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Max Players");
    ImGui::SameLine();
    // The number stays visible when there is nothing to choose; the combo is only greyed out.
    ImGui::BeginDisabled(!plan.players_choice);
    char preview[8];
    kui_format_text(preview, sizeof preview, "%d", m->host_max_players);
    ImGui::SetNextItemWidth(140);
    if (kui_begin_combo("##host_max_players", preview)) {
        // Starts at 2, since a lobby is for at least two players. With an upper limit of 4 the
        // choices are 2, 3 and 4.
        for (int n = 2; n <= plan.upper; n++) {
            char item[8];
            kui_format_text(item, sizeof item, "%d", n);
            if (ImGui::Selectable(item, n == m->host_max_players)) m->host_max_players = n;
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    if (plan.players_note[0]) {
        ImGui::SameLine();
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM), plan.players_note);
    }
}

// The advertised address: a field with one address, else a choice of them.
void draw_host_address(kui_model *m) {
    ImGui::SetNextItemWidth(-1);
    // With fewer than two addresses there is nothing to pick, so a read-only field shows the one
    // in use. It can still be selected and copied from there.
    if (m->local_address_count < 2) {
        ImGui::InputText("##host_ip", m->advertised_ip, sizeof m->advertised_ip, ImGuiInputTextFlags_ReadOnly);
        return;
    }
    char text[160];
    kui_local_address_entry(m, kui_advertised_address_index(m), text, sizeof text);
    if (!kui_begin_combo("##host_ip", text)) return;
    int current = kui_advertised_address_index(m);
    for (int i = 0; i < m->local_address_count; i++) {
        kui_local_address_entry(m, i, text, sizeof text);
        // Keyed by index, so two entries with the same text remain separate choices.
        ImGui::PushID(i);
        if (ImGui::Selectable(text, i == current)) kui_choose_advertised_address(m, i);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void draw_host_connection(kui_model *m, const kui_theme *t) {
    if (!ImGui::BeginTable("##host_lan_conn", 2)) return;
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Advertised IP Address");
    ImGui::TableNextColumn();
    kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Port");
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    draw_host_address(m);
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##host_port", m->host_port_text, sizeof m->host_port_text, ImGuiInputTextFlags_CharsDecimal);
    // Written once the edit is finished and the field is left, not on each digit typed.
    if (ImGui::IsItemDeactivatedAfterEdit()) kui_netplay_settings_write(m);
    ImGui::EndTable();
}

// Cancel, Create Lobby and the error below them. Cancel also clears host_error, so an old failure
// does not greet the player when the popup is opened again.
void draw_host_buttons(kui_model *m, const kui_theme *t) {
    if (ImGui::Button(kui_text("Cancel"), ImVec2(120, 0)) || kui_popup_cancel_key()) {
        host_error[0] = 0;
        m->host_popup_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    bool enabled = kui_create_lobby_enabled(m);
    ImGui::BeginDisabled(!enabled);
    bool create = ImGui::Button(kui_text("Create Lobby"), ImVec2(150, 0));
    ImGui::EndDisabled();
    const char *hint = kui_host_create_hint(m);
    // Refers to the Create button, as EndDisabled adds no item of its own. The flag is needed
    // because the hint matters most while the button is disabled. An empty hint gives no tooltip.
    if (hint[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", kui_text(hint));
    // The lobby is created only after a real click on an enabled button. On failure the call fills
    // host_error and the popup stays open with all its fields.
    if (create && enabled && kui_host_create_lobby(m, host_error, sizeof host_error)) ImGui::CloseCurrentPopup();
    if (host_error[0]) kui_wrapped_text(kui_col(t, KUI_WARN), host_error, 430);
}

}  // namespace

void kui_draw_host_lobby_popup(kui_model *m, const kui_theme *t) {
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    if (!kui_begin_flag_modal("Host Lobby", m->host_popup_open != 0, true)) {
        // The modal can also be gone without its Cancel button, for instance after a lobby was
        // created. Checking that it is really closed clears the error on those ways too.
        if (!ImGui::IsPopupOpen("Host Lobby")) host_error[0] = 0;
        return;
    }
    const kest_netplay_ops *np = kui_netplay_of(m);
    kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Lobby name");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_lobby_name", m->host_lobby_name, sizeof m->host_lobby_name,
                     ImGuiInputTextFlags_CallbackEdit, kui_emoji_input_callback);
    if (ImGui::IsItemEdited()) m->lobby_name_error[0] = 0;
    if (m->lobby_name_error[0]) kui_wrapped_text(kui_col(t, KUI_WARN), m->lobby_name_error, 430);
    ImGui::Spacing();
    // The order of these steps matters. The kind may change in its combo, then the player limit is
    // brought in line through the plan, and only then is the limit drawn. Drawn earlier, the combo
    // could show a number the plan no longer allows.
    kui_host_lobby_plan plan = kui_plan_host_lobby(m);
    draw_host_lobby_kind(m, t, plan);
    kui_host_fix_max_players(m, &plan);
    if (plan.kind_row) ImGui::Spacing();
    draw_host_max_players(m, t, plan);
    if (plan.spectators_row) {
        // The backend holds this setting. The checkbox works on a copy read each frame and writes
        // back only when it is clicked.
        bool allow = np->get_allow_spectators(np->user) != 0;
        if (ImGui::Checkbox(kui_text("Allow Spectators"), &allow)) np->set_allow_spectators(np->user, allow ? 1 : 0);
        ImGui::SameLine();
        ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "up to %d, on top of the players", 4);
    }
    draw_host_connection(m, t);
    kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Password (optional)");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", m->host_password, sizeof m->host_password, ImGuiInputTextFlags_Password);
    ImGui::Spacing();
    draw_host_buttons(m, t);
    ImGui::EndPopup();
}

// Asks for the password of a locked room. If kui_join_locked returns false the popup stays open,
// and the status text shown above the buttons can say why.
void kui_draw_join_lobby_popup(kui_model *m, const kui_theme *t) {
    if (!kui_begin_flag_modal("Join Lobby", m->join_password_popup_open != 0, true)) return;
    kui_type_here_on_open();
    ImGui::SetNextItemWidth(320);
    ImGui::InputText(kui_text("Password"), m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
    if (m->netplay_status[0]) kui_wrapped_text(kui_col(t, KUI_WARN), m->netplay_status, 320);
    ImGui::Spacing();
    if (ImGui::Button(kui_text("Cancel"), ImVec2(120, 0)) || kui_popup_cancel_key()) {
        m->join_password_popup_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(kui_text("Join"), ImVec2(120, 0)) && kui_join_locked(m)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void kui_draw_join_direct_popup(kui_model *m, const kui_theme *t) {
    if (!kui_begin_flag_modal("Join Direct", m->join_direct_open != 0, true)) return;
    kui_wrapped_text(kui_col(t, KUI_TEXT_DIM),
                     "Join a LAN / Direct IP lobby by its address, or pick its row in the lobby "
                     "list after Refresh (hosts on your network announce themselves there). The "
                     "host chooses LAN / Direct IP, presses Host Lobby and keeps the lobby room "
                     "open; its Host Lobby popup shows the Advertised IP Address and the Port to "
                     "enter here. On another network, use the host's public address with that UDP "
                     "port forwarded to the host's computer. Lobbies of the online server are "
                     "joined from its list instead.",
                     460);
    ImGui::Spacing();
    kui_type_here_on_open();
    ImGui::SetNextItemWidth(280);
    ImGui::InputText(kui_text("Host IP"), m->direct_host_ip, sizeof m->direct_host_ip);
    ImGui::SetNextItemWidth(160);
    ImGui::InputText(kui_text("Port"), m->direct_port, sizeof m->direct_port, ImGuiInputTextFlags_CharsDecimal);
    ImGui::SetNextItemWidth(280);
    // Uses the same password field of the model as the Join Lobby popup.
    ImGui::InputText(kui_text("Password (optional)"), m->join_password, sizeof m->join_password,
                     ImGuiInputTextFlags_Password);
    ImGui::Spacing();
    if (m->netplay_status[0]) kui_wrapped_text(kui_col(t, KUI_WARN), m->netplay_status, 460);
    if (ImGui::Button(kui_text("Cancel"), ImVec2(120, 0)) || kui_popup_cancel_key()) {
        m->join_direct_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Worked out after the fields were drawn, so it judges what was typed in this frame.
    bool enabled = kui_join_direct_enabled(m);
    ImGui::BeginDisabled(!enabled);
    bool join = ImGui::Button(kui_text("Join Direct##join_direct"), ImVec2(140, 0));
    ImGui::EndDisabled();
    if (join && enabled && kui_join_direct(m)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Two windows in one function: the choice of a queue, and the offer of a found match. The second
// part runs whether or not the first is open, so this must be called on each frame for an offer to
// show up.
void kui_draw_automatch_popup(kui_model *m, const kui_theme *t) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    // Without a backend the count and the state below both come out as 0, so the choice is empty
    // and no offer is shown.
    kest_user u = np ? np->user : 0;
    if (kui_begin_flag_modal("Automatch", m->automatch_popup_open != 0, true)) {
        kui_wrapped_text(kui_col(t, KUI_TEXT_DIM),
                         "Pick a queue. The server owns these settings for the whole match -- both "
                         "players agreed to them by "
                         "queueing here, so neither side can change them once a pair is found.",
                         460);
        ImGui::Spacing();
        int n = np && np->automatch_ruleset_count ? np->automatch_ruleset_count(u) : 0;
        int drawn = 0;
        for (int i = 0; i < n && np->get_automatch_ruleset; i++) {
            kest_netplay_ruleset_row row{};
            if (!np->get_automatch_ruleset(u, i, &row)) continue;
            row.id[sizeof row.id - 1] = row.label[sizeof row.label - 1] = 0;
            row.caps_summary[sizeof row.caps_summary - 1] = row.game_version[sizeof row.game_version - 1] = 0;
            drawn++;
            ImGui::PushID(i);
            if (ImGui::Button(row.label[0] ? row.label : row.id, ImVec2(280, 34))) {
                // Queues by the ruleset's id, even when the button shows its label. The popup
                // closes whatever the result; a failure is told through netplay_status.
                if (np->automatch_queue && np->automatch_queue(u, row.id) != 0) {
                    const char *text = np->automatch_message ? np->automatch_message(u) : nullptr;
                    kui_copy_text(m->netplay_status, text && text[0] ? text : "Could not join the automatch queue.");
                } else {
                    m->netplay_status[0] = 0;
                }
                m->automatch_popup_open = 0;
                ImGui::CloseCurrentPopup();
            }
            if (row.caps_summary[0]) kui_coloured_text(kui_col(t, KUI_TEXT_DIM), row.caps_summary);
            if (row.game_version[0]) ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "Release %s", row.game_version);
            ImGui::Spacing();
            ImGui::PopID();
        }
        if (drawn == 0 && n == 0)
            kui_coloured_text(kui_col(t, KUI_WARN), "This server has no automatch queues.");
        if (ImGui::Button(kui_text("Cancel"), ImVec2(120, 0)) || kui_popup_cancel_key()) {
            m->automatch_popup_open = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // The offer of a found match, once per offer.
    int state = np && np->automatch_state ? np->automatch_state(u) : 0;
    // State 2 is an offer still waiting for this player's answer; 3 means this player has accepted
    // and the other has not yet.
    bool offer = state == 2 || state == 3;
    if (!offer) {
        // Clearing the flag makes ready for the next offer. With the early return the modal is no
        // longer submitted, so it goes away as soon as the offer does.
        m->match_found_open = 0;
        return;
    }
    // The flag is set together with opening, so one offer opens the modal once. While another
    // popup is up the flag stays 0 and the test is repeated next frame, so the offer waits its
    // turn instead of pushing into an open dialog.
    if (!m->match_found_open && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
        m->match_found_open = 1;
        ImGui::OpenPopup("Match found");
    }
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    kest_netplay_offer_row row{};
    // An offer state can only come from a backend, so np is known to be set from here on. The
    // details may still be missing, and the window then falls back to general wording.
    bool known = np->get_automatch_offer && np->get_automatch_offer(u, &row);
    row.opponent_name[sizeof row.opponent_name - 1] = row.ruleset_label[sizeof row.ruleset_label - 1] = 0;
    char name[128];
    if (known) {
        kui_country_flag(row.country);
        ImGui::SameLine();
        ImGui::TextUnformatted(kui_emoji_shown(
            row.opponent_name[0] ? row.opponent_name : "Opponent", name, sizeof name));
        ImGui::Spacing();
        if (row.ruleset_label[0]) ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "Queue: %s", row.ruleset_label);
        // Zero or less counts as not measured.
        if (row.rtt_ms > 0) ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "Estimated latency: ~%d ms", row.rtt_ms);
        else
            kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Estimated latency: unknown");
    } else {
        ImGui::TextUnformatted(kui_text("An opponent is ready."));
    }
    ImGui::Spacing();
    // Having accepted, the player can only wait: this branch has no buttons and does not look at
    // the cancel key.
    if (state == 3) {
        ImGui::TextColored(kui_col(t, KUI_ACCENT), "Waiting for %s to accept...",
                           known && row.opponent_name[0] ? name : "the other player");
        ImGui::Spacing();
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM),
                          "If they decline you go back to the front of the queue, not the back.");
    } else {
        if (known)
            ImGui::TextColored(kui_col(t, kui_offer_countdown_warns(row.secs_left) ? KUI_WARN : KUI_TEXT),
                               "Auto-declines in %ds", row.secs_left);
        ImGui::Spacing();
        // Accept answers 1 and Decline 0, and the cancel key counts as Decline. Neither closes the
        // window here; it follows the state, which turns to waiting or leaves the offer
        // altogether.
        if (ImGui::Button(kui_text("Accept"), ImVec2(140, 34)) && np->automatch_accept) np->automatch_accept(u, 1);
        ImGui::SameLine();
        if ((ImGui::Button(kui_text("Decline"), ImVec2(140, 34)) || kui_popup_cancel_key()) && np->automatch_accept)
            np->automatch_accept(u, 0);
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM),
                          "Declining or letting this lapse puts you on a short queue cooldown.");
    }
    ImGui::EndPopup();
}

// Shows each remembered player with a Remove button. The names are just the labels stored with the
// accounts; removing goes by id.
void kui_draw_moderation_popup(kui_model *m, const kui_theme *t) {
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    if (!kui_begin_flag_modal("Ignored & Blocked", m->moderation_popup_open != 0, true)) return;
    int n = kui_moderation_count();
    if (n > 0) {
        kui_wrapped_text(kui_col(t, KUI_TEXT_DIM),
                         "Names are only labels -- the list follows the account, so renaming does "
                         "not escape it.",
                         480);
        ImGui::Spacing();
        if (ImGui::BeginTable("##mod_list", 3)) {
            ImGui::TableSetupColumn(kui_text("Player"), ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn(kui_text("State"), ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
            for (int i = 0; i < n; i++) {
                char id[40], label[64], name[128];
                int state = 0;
                // The id and label are copied into locals, so they stay valid while the list
                // itself is changed by the removal below.
                if (!kui_moderation_row(i, id, sizeof id, label, sizeof label, &state)) continue;
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(
                    kui_emoji_shown(label[0] ? label : "(unknown)", name, sizeof name));
                ImGui::TableNextColumn();
                kui_coloured_text(kui_col(t, state == 2 ? KUI_WARN : KUI_TEXT_DIM),
                                  state == 2 ? "Blocked" : "Ignored");
                ImGui::TableNextColumn();
                // The click is kept and acted on after PopID, so that leaving the loop early does
                // not leave an id pushed. EndTable still runs after the break.
                bool removed = ImGui::Button(kui_text("Remove"), ImVec2(84, 0));
                ImGui::PopID();
                if (removed) {
                    kui_moderation_set(id, label, 0);
                    break;  // one entry a frame: the rows below have moved
                }
            }
            ImGui::EndTable();
        }
    } else {
        ImGui::TextUnformatted(kui_text("Nobody is ignored or blocked."));
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Right-click a player's name to add one.");
    }
    ImGui::Spacing();
    if (ImGui::Button(kui_text("Close"), ImVec2(120, 0)) || kui_popup_cancel_key()) {
        m->moderation_popup_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Sends a report for the line chosen in a player's menu, which has already stored the message id
// and sender and cleared the note. Only the id tells the server which line is meant; the name is
// for the player to check.
void kui_draw_report_popup(kui_model *m, const kui_theme *t) {
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    if (!kui_begin_flag_modal("Report Message", m->report_popup_open != 0, true)) return;
    char name[128];
    kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Reporting a message from");
    ImGui::SameLine(0, 5);
    ImGui::TextUnformatted(kui_emoji_shown(m->report_sender_name, name, sizeof name));
    ImGui::Spacing();
    // Brought into range before it is used to look up a label. Anything outside 0 to
    // KUI_REPORT_REASONS - 1 becomes the first reason.
    if (m->report_reason < 0 || m->report_reason >= KUI_REPORT_REASONS) m->report_reason = 0;
    kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Reason");
    ImGui::SetNextItemWidth(260);
    if (kui_begin_combo("##report_reason", kui_text(kui_report_reason_label(m->report_reason)))) {
        for (int i = 0; i < KUI_REPORT_REASONS; i++)
            if (ImGui::Selectable(kui_text(kui_report_reason_label(i)), i == m->report_reason)) m->report_reason = i;
        ImGui::EndCombo();
    }
    ImGui::Spacing();
    kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Anything to add (optional)");
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", kui_text("What happened, in a sentence"), m->report_note,
                             sizeof m->report_note);
    ImGui::Spacing();
    kui_wrapped_text(kui_col(t, KUI_TEXT_DIM),
                     "The server already has the message and records its own copy, along with a "
                     "little of the conversation "
                     "around it. Nothing is sent from here except the reason and your note.",
                     460);
    if (m->report_error[0]) kui_coloured_text(kui_col(t, KUI_WARN), m->report_error);
    ImGui::Spacing();
    if (ImGui::Button(kui_text("Cancel"), ImVec2(120, 0)) || kui_popup_cancel_key()) {
        m->report_popup_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const kest_netplay_ops *np = kui_netplay_of(m);
    // Sending needs both a backend that takes reports and a message id. Without either the button
    // is greyed out, while Cancel still works.
    ImGui::BeginDisabled(!(np && np->report_chat && m->report_message_id[0]));
    bool send = ImGui::Button(kui_text("Send Report"), ImVec2(150, 0));
    ImGui::EndDisabled();
    // The popup closes only if the report went out; otherwise it stays open with the reason and
    // note as they were.
    if (send && kui_report_send(m)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Puts the file's static state back to how it is at start-up: the two sign-in waits, the list's
// state, the mark of the NETPLAY choice and the host error. Otherwise one test's frames would
// affect the next. A new static here that lasts between frames belongs in this list too.
void kui_netplay_screens_reset_for_tests() {
    checking_since = sign_in_since = 0;
    list_state = kui_lobby_list_state{};
    choice_shown = kui_frame_mark{};
    host_error[0] = 0;
}
