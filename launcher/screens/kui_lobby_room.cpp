// The lobby room: the seat tables with their drag and drop, kick and swap
// prompt, the room chat, the room footer with PLAY, and the room's settings
// and mod plan. The decisions are in kui_netplay_rules.cpp (seats, drops,
// start) and kui_lobby_rules.cpp (seat rows, match settings, mod plan).
//
// [room]      the screen, the PLAYERS block and the seat rows
// [footer]    Leave, Settings, Mods and PLAY
// [settings]  ROOM, MATCH SETTINGS and Lobby Mods
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_text.h"
#include "launcher/core/kui_widgets.h"
#include "launcher/screens/kui_netplay.h"
#include "launcher/screens/kui_screen_draw.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"
#include "mods/mod_ops.h"

namespace {

// Moment, in seconds on the kui_netplay_now() clock, up to which incoming swap requests are
// refused without a prompt. "Keep my seat" sets it 30 s ahead; a value that is not in the future
// means requests are shown as usual.
double decline_until = 0;
// Passed by address to kui_match_settings_refresh whenever the match settings are drawn. The
// footer's Settings button clears it, so a popup opened from there starts with it false.
bool settings_read = false;
// The footer's last frame drawn.
kui_frame_mark footer_shown;

// One drawn seat table.
struct seat_table {
    // rows and occupied run in parallel and are borrowed from the kui_seat_list of the current
    // frame, so a seat_table must not outlive that list.
    const kest_netplay_member_row *rows;
    const bool *occupied;
    int count;
    // Added to the row index to give the seat number that drags, drops, kicks and ImGui ids use.
    // Players have base 0; with a spectator base of 8, the row S3 has index 2 and seat number 10.
    int base;
    // Chooses the heading of the name column and is passed on to kui_seat_row, so one drawing path
    // serves both tables.
    bool spectator;
    // Letter before the row number on screen. That number is the index within the table plus one,
    // not the seat number.
    const char *prefix;
};

}  // namespace

double kui_lobby_decline_until() { return decline_until; }

// The host's PLAY waits for every seated guest to be ready, and nothing else
// in the room makes a guest ready: a guest of an online room is ready while
// it has every mod the room needs, and says so when that changes.
void kui_lobby_guest_ready(kui_model *m, const kui_seat_list *list) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    // The host is never marked ready here. in_lobby_room is set for a room reached by address and
    // stays zero for an online one, so this return also leaves direct rooms alone.
    if (!np || !list || list->is_host || m->in_lobby_room || !np->set_ready || !np->is_ready) return;
    // A provider that cannot count missing mods gives nothing to wait for, so its guest wants to
    // be ready.
    bool want = !np->missing_mod_count || np->missing_mod_count(np->user) == 0;
    // The room's draw calls this every frame, so set_ready goes out only when the wanted state
    // differs from the current one. Installing the last missing mod turns it on, and a newly
    // required mod turns it off again.
    if ((np->is_ready(np->user) != 0) != want) np->set_ready(np->user, want ? 1 : 0);
}

void kui_lobby_settings_reset_reading() { settings_read = false; }

void kui_lobby_room_reset_for_tests() {
    decline_until = 0;
    settings_read = false;
    footer_shown = kui_frame_mark{};
}

// ---- [room] ------------------------------------------------------------------------

namespace {

// The row's drop target over its whole width, and its drag handle.
void draw_seat_handle(kui_model *m, const kui_theme *t, const kui_seat_list *list, const seat_table &table, int i,
                      const kui_seat_row_look &look, const char *name) {
    // The seat number, not the row index, so that a drop between the player and spectator tables
    // says exactly which seats are meant.
    int32_t target = table.base + i;
    ImVec2 cell = ImGui::GetCursorPos();
    // An unlabelled selectable covers all six columns at the full row height of 42, which makes
    // the whole row a drop target. AllowOverlap is what lets the handle, the player menu and the
    // kick button, laid over it later, still take the mouse.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap, ImVec2(0, 42));
    if (ImGui::BeginDragDropTarget()) {
        // Both tables use the same payload name, which is what allows a drag from one to the
        // other. ImGui hands the payload over on release, so the move is decided and applied once
        // per drop.
        if (const ImGuiPayload *p = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT")) {
            int32_t source = 0;
            if (p->DataSize == (int)sizeof source) memcpy(&source, p->Data, sizeof source);
            // The drag source does not filter targets, so the rules get both seat numbers here and
            // decide what the drop means; kui_lobby_drop_apply then acts on that decision.
            kui_drop_decision d = kui_lobby_drop_decide(m, list, source, target);
            kui_lobby_drop_apply(m, &d);
        }
        ImGui::EndDragDropTarget();
    }
    // Goes back to the start of the cell so that the handle lies on top of the selectable instead
    // of below it, which would double the row's height.
    ImGui::SetCursorPos(cell);
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, 42));
    ImVec2 a = ImGui::GetItemRectMin();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImU32 line = kui_packed(t, look.draggable ? KUI_TEXT_DIM : KUI_PANEL_RAISED);
    // Three grip bars 4 px apart around the middle of the row: k of -1, 0 and 1 gives offsets of
    // 17, 21 and 25 in a row 42 high.
    for (int k = -1; k <= 1; k++) {
        float y = a.y + 21 + (float)k * 4;
        dl->AddLine(ImVec2(a.x + 7, y), ImVec2(a.x + 21, y), line, 1.5f);
    }
    // A row that cannot be dragged keeps its faint grip and is still a drop target, since the
    // target was set up above; it only never becomes a drag source.
    if (!look.draggable) return;
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
        // ImGui copies the payload bytes, so pointing it at a local is fine. The items drawn from
        // here to EndDragDropSource form the preview that follows the mouse.
        ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &target, sizeof target);
        ImGui::Text("%s%d", table.prefix, i + 1);
        ImGui::SameLine();
        ImGui::TextUnformatted(name);
        ImGui::SameLine();
        ImGui::TextColored(kui_col(t, KUI_TEXT), "%s", kui_text(look.status));
        ImGui::EndDragDropSource();
    }
}

// The slot, player, status and latency cells.
void draw_seat_cells(kui_model *m, const kui_theme *t, const seat_table &table, int i, const kui_seat_row_look &look,
                     const char *name) {
    bool occupied = table.occupied[i];
    const kest_netplay_member_row &member = table.rows[i];
    // Shift that centres one line of text in the row: with a line height of 18 it is (42 - 18) / 2
    // = 12. Each cell starts at the top of the row again, so each one applies it anew.
    float text_dy = (42 - ImGui::GetTextLineHeight()) / 2;
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_dy);
    ImGui::Text("%s%d", table.prefix, i + 1);
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_dy);
    if (occupied) {
        kui_country_flag(member.country);
        ImGui::SameLine();
        kui_item_text(name);
        // Your own row gets no player menu. The menu receives the name as the provider gave it,
        // while the cell shows the copy already passed through kui_emoji_shown.
        if (!member.is_me) kui_draw_player_menu(m, t, "", member.name, nullptr);
    } else {
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM), look.open_text);
    }
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_dy);
    kui_coloured_text(kui_col(t, look.status_dim ? KUI_TEXT_DIM : KUI_TEXT), look.status);
    // IsItemHovered asks about the last item drawn, so this has to follow the status text
    // directly.
    if (look.spectator_tip && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", kui_text("Runs the match in sync. Its controllers do not reach the game."));
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_dy);
    char latency[24];
    kui_format_text(latency, sizeof latency, "%d ms", member.latency_ms);
    // A row without a latency to show gets a dim dash instead of the number, so a zero in the
    // member data is not taken for a real 0 ms.
    if (look.latency_shown) kui_item_text(latency);
    else
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "\xE2\x80\x94");
}

// The kick cell: the boot button for the host, else its outline with why not.
void draw_seat_kick(kui_model *m, const kui_theme *t, int32_t target, const kui_seat_row_look &look) {
    ImGui::TableNextColumn();
    // Centres the 34 px button in the column: with 56 px free it moves 11 to the right. The 4 px
    // down is half of what the 42 px row leaves over.
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - 34) / 2,
                               ImGui::GetCursorPosY() + 4));
    char boot[16];
    kui_substitute_emoji("\xF0\x9F\xA5\xBE", boot, sizeof boot);
    if (look.can_kick) {
        // The boot serves as the label, and the part after ## is the id. That id is the same in
        // every row and stays distinct only because draw_member_row pushes the seat number first.
        if (ImGui::Button((std::string(boot) + "##kick").c_str(), ImVec2(34, 34))) kui_lobby_kick(m, target);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_text("Kick player"));
        return;
    }
    // Takes the same space as the real button, so the column does not shift, and gives the mouse
    // something to hover so that the reason can be shown. Its press is ignored.
    ImGui::InvisibleButton("##kick_off", ImVec2(34, 34));
    ImVec2 k0 = ImGui::GetItemRectMin(), k1 = ImGui::GetItemRectMax();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRect(k0, k1, kui_packed(t, KUI_BORDER), 4);
    ImVec2 size = ImGui::CalcTextSize(boot);
    dl->AddText(ImVec2((k0.x + k1.x - size.x) / 2, (k0.y + k1.y - size.y) / 2),
                ImGui::GetColorU32(ImGuiCol_TextDisabled), boot);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", kui_text(look.kick_why));
}

void draw_member_row(kui_model *m, const kui_theme *t, const kui_seat_list *list, const seat_table &table, int i) {
    int32_t target = table.base + i;
    const kest_netplay_member_row &member = table.rows[i];
    // Worked out once per row and shared by the handle, the cells and the kick button, so the
    // three cannot disagree about what this seat allows.
    kui_seat_row_look look = kui_seat_row(m, list, &member, table.occupied[i], table.spectator);
    char name[128];
    kui_emoji_shown(member.name, name, sizeof name);
    // Keeps the fixed widget ids of the row, such as ##member_drag_handle and ##kick, apart from
    // those of the other rows in the table.
    ImGui::PushID(target);
    ImGui::TableNextRow(0, 42);
    ImGui::TableNextColumn();
    // Has to come before the other cells: its selectable spans the whole row, and what is drawn
    // later lies over it.
    draw_seat_handle(m, t, list, table, i, look, name);
    draw_seat_cells(m, t, table, i, look, name);
    draw_seat_kick(m, t, target, look);
    ImGui::PopID();
}

void draw_member_table(kui_model *m, const kui_theme *t, const kui_seat_list *list, const char *id, const char *title,
                       const seat_table &table, int first, int end) {
    if (title) kui_coloured_text(kui_col(t, KUI_TEXT_DIM), title);
    // When ImGui skips the table, for instance because it is clipped, the function leaves without
    // EndTable, which may only follow a BeginTable that returned true.
    if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn(kui_text("Slot"), ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(kui_text(table.spectator ? "Spectator" : "Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(kui_text("Status"), ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn(kui_text("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn(kui_text("Kick"), ImGuiTableColumnFlags_WidthFixed, 56);
    kui_table_headers_row();
    // first and end are indices into the whole seat list, not into this table. Console B starts at
    // 2, so its first row is still labelled P3 and still acts on seat 2.
    for (int i = first; i < end; i++) draw_member_row(m, t, list, table, i);
    ImGui::EndTable();
}

}  // namespace

void kui_draw_lobby_players(kui_model *m, const kui_theme *t, const kest_netplay_ops *np, const kui_seat_list *l) {
    kui_coloured_text(kui_col(t, KUI_ACCENT), "PLAYERS");
    ImGui::SameLine();
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "  %d / %d seated", l->occupied_count, l->seat_count);
    if (m->netplay_status[0])
        kui_wrapped_text(kui_col(t, KUI_WARN), m->netplay_status, ImGui::GetContentRegionAvail().x);
    ImGui::Spacing();
    // Both tables only point into the list of this frame. Player seats count from 0 and spectator
    // seats from spectator_base, which gives a seat number its table.
    seat_table players{l->seats, l->occupied, l->seat_count, 0, false, "P"};
    seat_table watchers{l->spectators, l->spectator_occupied, l->spectator_count, l->spectator_base, true, "S"};
    bool spectator_table = l->spectator_count > 0;
    if (l->rev_avor) {
        kui_coloured_text(kui_col(t, KUI_FOCUS), "REV-Avor lobby");
        ImGui::SameLine();
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM),
                          " \xE2\x80\x94 two linked consoles, 2 players each");
        draw_member_table(m, t, l, "lobby_players_a", "Console A \xE2\x80\x94 Players 1 & 2", players, 0, 2);
        ImGui::Spacing();
        // Console B shows at most the seats with index 2 and 3, and fewer when the room is
        // smaller: with 3 seats the end is 3 and only P3 is drawn, with 2 the table has no rows.
        int end = l->seat_count < 4 ? l->seat_count : 4;
        draw_member_table(m, t, l, "lobby_players_b", "Console B \xE2\x80\x94 Players 3 & 4", players, 2, end);
        if (!l->occupied[2] && !l->occupied[3])
            kui_coloured_text(kui_col(t, KUI_TEXT_DIM),
                              "Console B is empty \xE2\x80\x94 the match will start as a standard "
                              "2-player race.");
    } else {
        // The "Players" title is needed only to tell this table from the spectators' one below, so
        // a room without spectator seats goes without it.
        draw_member_table(m, t, l, "lobby_players", spectator_table ? "Players" : nullptr, players, 0,
                          l->seat_count);
    }
    if (spectator_table) {
        ImGui::Spacing();
        draw_member_table(m, t, l, "lobby_spectators", "Spectators", watchers, 0, l->spectator_count);
        for (int i = 0; i < l->spectator_count; i++) {
            // Looks for a host who sits among the spectators. Empty seats are skipped before their
            // row is read, and the loop stops after the first match, so the note appears once at
            // most.
            if (!l->spectator_occupied[i] || !l->spectators[i].is_host) continue;
            kui_wrapped_text(
                kui_col(t, KUI_TEXT_DIM),
                l->is_host
                    ? "You are hosting from the spectator table: you keep save states and the host "
                      "controls; your controller is not in the game."
                    : "The host is spectating and still runs the match.",
                ImGui::GetContentRegionAvail().x);
            break;
        }
    }
    kest_user u = np->user;
    // Outcome of a swap you asked for: 1 while the other player decides, -1 when they refused. A
    // provider without the call reads as 0, which shows nothing.
    int swap = np->swap_result ? np->swap_result(u) : 0;
    if (swap == 1) {
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM),
                          "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
    } else if (swap == -1) {
        kui_coloured_text(kui_col(t, KUI_WARN), "That player kept their seat.");
        ImGui::SameLine();
        // A refusal stays on screen until it is dismissed here, since the provider keeps reporting
        // it until it is cleared.
        if (ImGui::SmallButton("OK##swapres") && np->clear_swap_result) np->clear_swap_result(u);
    } else if (swap == 2 && np->clear_swap_result) {
        np->clear_swap_result(u);
    }
    double now = kui_netplay_now();
    // Counts down the time in which draw_swap_prompt refuses requests. The cast drops the fraction
    // and the added 1 makes up for it: 4.2 s left reads as 5, and the line is gone before it could
    // read 0.
    if (decline_until > now)
        ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "Declining seat requests for another %d s.",
                           (int)(decline_until - now) + 1);
    // The hint appears only if the provider can do something with a drag, so the host is not told
    // to drag rows when neither moving nor kicking is offered.
    if (l->is_host && (np->move_member || np->kick)) {
        ImGui::Spacing();
        kui_coloured_text(
            kui_col(t, KUI_TEXT_DIM),
            spectator_table
                ? "Drag a row to move a player; drag between the tables to move somebody in or out "
                  "of play."
                : "Drag a row to move a player to another seat.");
    }
}

namespace {

// Asks the provider each frame whether somebody wants your seat and keeps the popup in step with
// the answer. The popup holds no state of its own; the request lives with the provider until it is
// answered or withdrawn.
void draw_swap_prompt(kui_model *m, const kui_theme *t, const kest_netplay_ops *np, const kui_seat_list *l) {
    kest_user u = np->user;
    char name[64] = "";
    int from = -1;
    bool pending = np->get_swap_request && np->get_swap_request(u, name, sizeof name, &from);
    // Ends the text whatever the provider wrote, so a name that fills all 64 bytes loses its last
    // one instead of being read past the buffer.
    name[sizeof name - 1] = 0;
    // Within the 30 s after "Keep my seat" a new request gets an immediate no, so the other player
    // is not left waiting and no popup opens here.
    if (pending && kui_netplay_now() < decline_until) {
        if (np->answer_swap_request) np->answer_swap_request(u, 0);
        return;
    }
    // Waits while another popup is open, including this one. The request stays pending, so the
    // prompt comes up in the first frame after the other popup has closed.
    if (pending && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) ImGui::OpenPopup("Swap seats?");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The request went away while the prompt was open, so there is nothing left to answer.
    // EndPopup is still needed because BeginPopupModal returned true.
    if (!pending) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    char who[128];
    ImGui::Text("%s wants to swap seats with you.",
                kui_emoji_shown(name[0] ? name : "Another player", who, sizeof who));
    // A negative seat means the provider did not say where the other player sits, so the line
    // about where you would move is left out.
    if (from >= 0) {
        char line[160];
        // Turns the seat number back into a table row. With a spectator base of 4, seat 5 becomes
        // S2 and seat 1 becomes P2. A base below 1 is not used as a limit, or every seat would
        // count as a spectator's.
        if (l->spectator_base >= 1 && from >= l->spectator_base)
            kui_format_text(line, sizeof line,
                            "They are watching from S%d; you would move there and they would take your seat.",
                            from - l->spectator_base + 1);
        else kui_format_text(line, sizeof line, "They are in P%d; you would move there.", from + 1);
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM), line);
    }
    ImGui::Spacing();
    if (ImGui::Button(kui_text("Swap"), ImVec2(120, 0))) {
        if (np->answer_swap_request) np->answer_swap_request(u, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // The cancel key counts as a refusal, not as putting the question off: without an answer the
    // request would stay pending and the prompt would open again.
    if (ImGui::Button(kui_text("Keep my seat"), ImVec2(140, 0)) || kui_popup_cancel_key()) {
        if (np->answer_swap_request) np->answer_swap_request(u, 0);
        // Starts the quiet period that the check at the top of this function and the countdown
        // under the tables both read.
        decline_until = kui_netplay_now() + 30;
        ImGui::CloseCurrentPopup();
    }
    (void)m;
    ImGui::EndPopup();
}

}  // namespace

void kui_draw_lobby_room(kui_model *m, const kui_theme *t) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np) return;
    kest_user u = np->user;
    kui_draw_netplay_view_choice(m);
    // Runs before anything below reads the room, so whatever it changes is already seen by this
    // frame's launch check, membership test and seat list.
    if (np->pump) np->pump(u);
    kui_netplay_error_text(m);
    if (np->set_p2_memcard) {
        // A negative state means there is nothing to report about the memory card. Otherwise it is
        // passed on every frame, so a change made while in the room gets through.
        int card = kui_psx_memcard_offer_state(m);
        if (card >= 0) np->set_p2_memcard(u, card, -1);
    }
    if (np->poll_launch && np->poll_launch(u)) kui_netplay_apply_launch(m);
    // The provider's own word on membership wins; in_lobby_room is used only when it has none.
    // When it says no, the rest of the room is not drawn, because the seat list below would
    // describe a room that is gone.
    bool in_room = np->in_room ? np->in_room(u) != 0 : m->in_lobby_room != 0;
    if (!in_room) {
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Leaving lobby\xE2\x80\xA6");
        return;
    }
    // Filled once and passed to the seat tables, the settings, the swap prompt and the mods, so
    // they all see the same seats and the same host within a frame.
    kui_seat_list list;
    kui_netplay_seat_list(m, &list);
    kui_room_status_follow(m, &list);
    kui_lobby_guest_ready(m, &list);
    float w = ImGui::GetContentRegionAvail().x;
    // With at least 920 px the chat stands beside the seats: at 1000, the seats get 600, the gap
    // 20 and the chat 380. Below that the seats take the full width at their own height and the
    // chat follows under them, 320 high.
    bool wide = w >= 920;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    kui_child("lobby_seats", ImVec2(wide ? w - 400 : 0, 0), wide ? 0 : ImGuiChildFlags_AutoResizeY);
    kui_draw_lobby_players(m, t, np, &list);
    ImGui::EndChild();
    if (wide) ImGui::SameLine(0, 20);
    else ImGui::Dummy(ImVec2(0, 12));
    kui_child("lobby_side", ImVec2(wide ? 380 : w, wide ? 0 : 320));
    // Popped only after both children have begun, as a child takes its background colour when it
    // begins. The chat's own contents are then drawn with the theme's normal colour.
    ImGui::PopStyleColor();
    // The panel needs all three calls to send, count and read messages, so if one is missing the
    // notice takes its place.
    if (np->send_chat && np->chat_count && np->get_chat) {
        kui_draw_chat_panel(m, t, {np->send_chat, np->chat_count, np->get_chat}, "lobby_chat", "CHAT",
                            "Say hello \xE2\x80\x94 everyone in the room sees this.", "Message the lobby\xE2\x80\xA6",
                            "Chat is not available in this room.", m->lobby_chat_edit, sizeof m->lobby_chat_edit,
                            &m->lobby_chat_seen, &m->lobby_chat_refocus);
    } else {
        kui_coloured_text(kui_col(t, KUI_ACCENT), "CHAT");
        ImGui::Spacing();
        kui_wrapped_text(kui_col(t, KUI_TEXT_DIM), "This build does not have lobby chat.",
                         ImGui::GetContentRegionAvail().x);
    }
    ImGui::EndChild();
    // Lobby Settings.
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    bool open = m->lobby_settings_open != 0;
    // lobby_settings_open is a request that lasts. If another popup is in the way it stays set,
    // and the settings open once that popup has closed.
    if (open && !ImGui::IsPopupOpen("Lobby Settings") && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
        ImGui::OpenPopup("Lobby Settings");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal("Lobby Settings", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        kui_draw_room_info(m, t);
        ImGui::Dummy(ImVec2(0, 14));
        kui_draw_match_settings(m, t, list.is_host);
        ImGui::Spacing();
        // The button and the cancel key only clear the local flag. The lines below then close the
        // popup and store the flag, the same path for both.
        if (ImGui::Button(kui_text("Close"), ImVec2(120, 0)) || kui_popup_cancel_key()) open = false;
        if (!open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    // Stored outside the block because the title bar's close box clears open and makes
    // BeginPopupModal return false in that same frame. Without this the popup would open again in
    // the next one.
    m->lobby_settings_open = open ? 1 : 0;
    draw_swap_prompt(m, t, np, &list);
    kui_draw_lobby_mods(m, t, list.is_host);
}

// ---- [footer] ---------------------------------------------------------------------------

void kui_draw_lobby_footer(kui_model *m, const kui_theme *t, float x0, float top, float height, float width) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    if (!np) return;
    kui_seat_list list;
    kui_netplay_seat_list(m, &list);
    const char *why = "";
    // For a guest the rule is not asked at all, so play_enabled is false and why stays empty; the
    // guest gets the waiting text instead of PLAY.
    const bool play_enabled = list.is_host && kui_lobby_play_enabled(&list, &why);
    // Arriving in the room (from the list, or back from a match) puts the
    // keyboard and the controller on the room's main button: the host's
    // PLAY once it can start, else the room's settings; not on the seat
    // table's first header, which does nothing. So does a focus the room
    // lost (Escape, or a popup closed that no button opened).
    const bool lost = GImGui->NavId == 0 && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    // kui_drawn_anew stands first so that it runs in every frame. Behind the lost test the ||
    // would skip it whenever the focus is lost, and footer_shown would miss that frame.
    const bool to_main = kui_drawn_anew(&footer_shown) || lost;
    ImGui::SetCursorPos(ImVec2(x0, top));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    bool leave = ImGui::Button(kui_text("Leave Lobby"), ImVec2(150, height));
    // Takes off the four colours pushed above. The count has to match them, or the red would
    // spread to the buttons that follow.
    ImGui::PopStyleColor(4);
    if (leave) {
        // Clears what the model holds about this room, including both popup requests, which would
        // otherwise open again in the next room. The provider is told to leave only if it offers
        // that call; the view changes either way.
        m->in_lobby_room = 0;
        m->netplay_status[0] = 0;  // the room's last word stays with the room
        m->lobby_settings_open = m->lobby_mods_open = 0;
        m->room_seats = 0;
        if (np->leave_room) np->leave_room(np->user);
        kui_set_view(m, KUI_VIEW_ONLINE_LOBBIES);
        m->netplay_entered = 0;
    }
    float x = x0 + 150 + 10;
    ImGui::SetCursorPos(ImVec2(x, top));
    // Sets the focus on the next item drawn, so it must stand right before the button. The host's
    // PLAY has the same line with the opposite test, so only one of the two asks for the focus in
    // a frame.
    if (to_main && !play_enabled) ImGui::SetKeyboardFocusHere();
    if (ImGui::Button(kui_text(list.is_host ? "Settings" : "Room Info"), ImVec2(130, height))) {
        settings_read = false;
        m->lobby_settings_open = 1;
    }
    // Makes this the window's default item for keyboard and controller as long as PLAY cannot be
    // used; PLAY claims that place below when it can.
    if (!play_enabled) ImGui::SetItemDefaultFocus();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal))
        ImGui::SetTooltip("%s", kui_text(list.is_host ? "Room address, match settings, and the mod plan"
                                                      : "Room address and the settings the host chose"));
    // Without a mod provider the button is left out. Nothing after it uses x, as PLAY is placed
    // from the right edge.
    if (m->desc.mods) {
        x += 130 + 10;
        ImGui::SetCursorPos(ImVec2(x, top));
        if (ImGui::Button(kui_text(list.is_host ? "Mods" : "View Mods"), ImVec2(130, height))) m->lobby_mods_open = 1;
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal))
            ImGui::SetTooltip("%s", kui_text(list.is_host ? "Pick the mods everyone in this lobby will run"
                                                          : "See the mods the host has enabled for this lobby"));
    }
    // Left edge of the 210 px that PLAY or the waiting text fills. With x0 at 20 and a width of
    // 1000 it is 810, so the button ends at 1020, level with the footer.
    float right = x0 + width - 210;
    if (list.is_host) {
        ImGui::SetCursorPos(ImVec2(right, top));
        if (to_main && play_enabled) ImGui::SetKeyboardFocusHere();
        bool pressed =
            kui_card_button("##lobby_play", "PLAY", ImVec2(210, height), play_enabled, true);
        if (play_enabled) ImGui::SetItemDefaultFocus();
        // The button stays visible while it is disabled, and ImGui does not report hovering on
        // disabled items unless asked. The flag is what lets the host read why the match cannot
        // start.
        if (!play_enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", kui_text(why));
        if (pressed && play_enabled) kui_start_netplay_match(m);
    } else {
        const char *text = "Waiting for the host to start\xE2\x80\xA6";
        ImVec2 size = ImGui::CalcTextSize(kui_text(text));
        // Centres the text where the host has PLAY: a text 150 px wide starts 30 px in.
        ImGui::SetCursorPos(ImVec2(right + (210 - size.x) / 2, top + (height - size.y) / 2));
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM), text);
    }
}

// ---- [settings] ----------------------------------------------------------------------------

void kui_draw_room_info(kui_model *m, const kui_theme *t) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    // The room info can be drawn without a provider; the calls below each test np first, and then
    // fall back on the model's own text.
    kest_user u = np ? np->user : 0;
    kui_coloured_text(kui_col(t, KUI_ACCENT), "ROOM");
    ImGui::Spacing();
    // An online room is reached through the lobby server, so there is no address or port to hand
    // out and the server is shown instead.
    if (!m->in_lobby_room) {
        const char *url = np && np->get_lobby_url ? np->get_lobby_url(u) : nullptr;
        char text[256];
        // Takes the first of these that is not empty: the provider's address, the one typed in the
        // model, then a plain label. The field gets a local copy filled anew each frame, so it
        // cannot change the model.
        kui_copy_text(text, url && url[0] ? url : m->lobby_url_edit[0] ? m->lobby_url_edit : "lobby server");
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Lobby Server");
        ImGui::SetNextItemWidth(-1);
        kui_input_text_compact("##lobby_server", text, sizeof text, t);
        return;
    }
    char host[96], port[16];
    kui_copy_text(host, m->room_address);
    // Splits at the last colon: "myhost:7000" gives the host "myhost" and the port "7000". Without
    // a colon the whole text is the host and the port shows as 7777. Only the local copy is cut,
    // not room_address.
    char *colon = strrchr(host, ':');
    kui_copy_text(port, colon ? colon + 1 : "7777");
    if (colon) *colon = 0;
    // The flag is set before the call, so the provider is asked once and not in every frame, even
    // when it fails. A failure, an empty answer or a missing call all leave "Unavailable" in the
    // field.
    if (!m->public_ip_queried) {
        m->public_ip_queried = 1;
        char ip[64] = "";
        if (!np || !np->public_address || !np->public_address(u, ip, sizeof ip) || !ip[0])
            kui_copy_text(m->public_ip, "Unavailable");
        else kui_copy_text(m->public_ip, ip);
    }
    float avail = ImGui::GetContentRegionAvail().x;
    ImVec2 row = ImGui::GetCursorPos();
    kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "LAN IP Address");
    // Puts the label over the port field. With 500 px available the address field takes 396 and
    // the gap 8, so the port starts at 404, which is also 500 - 96.
    ImGui::SameLine(row.x + avail - 96);
    kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Port");
    ImGui::SetNextItemWidth(avail - 96 - 8);
    kui_input_text_compact("##lobby_ip", host, sizeof host, t);
    ImGui::SameLine(0, 8);
    ImGui::SetNextItemWidth(96);
    kui_input_text_compact("##lobby_port", port, sizeof port, t);
    ImGui::Spacing();
    kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "Public IP Address");
    ImGui::SetNextItemWidth(avail - ImGui::GetFrameHeight() - 8);
    kui_input_text_compact("##lobby_public_ip", m->public_ip, sizeof m->public_ip, t);
    ImGui::SameLine(0, 8);
    // Pressing it does nothing, so the result is dropped; the button exists to be hovered for the
    // help text.
    ImGui::Button("?##public_ip_help", ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360);
        ImGui::TextUnformatted(kui_text(
            "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the "
            "Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join "
            "Direct with your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP "
            "Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while "
            "they connect."));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

namespace {

// Draws a square button whose press is ignored and whose help appears on hover. AllowWhenDisabled
// matters because a guest sees the match settings disabled and should still be able to read the
// help.
void help_button(const char *id, const char *text) {
    ImGui::SameLine();
    ImGui::Button(id, ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360);
        ImGui::TextUnformatted(kui_text(text));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

// Belongs to the item drawn last, so it must be called right after the widget it explains. It also
// answers on disabled widgets, for the same reason as help_button.
void room_tooltip(const char *text) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(360);
    ImGui::TextUnformatted(kui_text(text));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

}  // namespace

namespace {

// The connection type combo, while the provider lists variants.
void draw_connection_type(kui_model *m) {
    // Has to come first: the code below uses np and its variant calls without testing them.
    if (!kui_connection_types_shown(m)) return;
    const kest_netplay_ops *np = kui_netplay_of(m);
    kest_user u = np->user;
    if (!kui_begin_combo(kui_text("Connection type"), kui_connection_type_preview(m))) return;
    int n = np->variant_count(u), current = np->get_session_variant(u);
    for (int i = 0; i < n; i++) {
        int id = 0;
        const char *name = np->get_variant(u, i, &id);
        // Entries that the provider cannot name are left out. The loop index serves only as the
        // ImGui id; the choice is compared and stored by the variant's own id, which need not
        // equal its place in the list.
        if (!name || !name[0]) continue;
        ImGui::PushID(i);
        if (ImGui::Selectable(name, id == current)) kui_match_set_connection_type(m, id);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void draw_input_delay(kui_model *m, const kui_theme *t) {
    ImGui::TextUnformatted(kui_text("Manual Input Delay"));
    ImGui::SameLine();
    kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "(frames)");
    // ImGui edits a bool and the model holds an int, so the checkbox works on a copy that is
    // written back only when it was clicked.
    bool manual = m->manual_input_delay != 0;
    if (ImGui::Checkbox("##manual_input_delay", &manual)) m->manual_input_delay = manual ? 1 : 0;
    room_tooltip("Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\n"
            "On: use the frame value to the right for every player.");
    ImGui::SameLine();
    // Covers only the number field. It nests inside the guest's BeginDisabled in
    // kui_draw_match_settings, and an inner scope cannot enable what the outer one has disabled.
    ImGui::BeginDisabled(!kui_match_delay_editable(m));
    int delay = m->input_delay;
    ImGui::SetNextItemWidth(140);
    bool changed = ImGui::InputInt("##lobby_input_delay", &delay, 1);
    // The field edits a copy, and the model's delay changes only through kui_match_set_delay. It
    // is called on each change and once more when an edit ends, so a value typed in is also passed
    // on when the field is left.
    if (changed || ImGui::IsItemDeactivatedAfterEdit()) kui_match_set_delay(m, delay);
    ImGui::EndDisabled();
    help_button("?##input_delay_help",
                "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max "
                "peer RTT (WAN-aware):\n  0\xE2\x80\x93" "50 ms: 3, 50\xE2\x80\x93" "80: 4, 80\xE2\x80\x93" "120: 6,\n"
                "  120\xE2\x80\x93" "160: 7, then steps up (floor 3).\nForced TURN floors at 6 (lobby RTT underestimates the relay "
                "path).\n\nWith delay-sync (Disable Rollback on), auto D covers one-way RTT at 60 Hz plus a 3-frame "
                "jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo low stalls when packets arrive "
                "late. Too high adds input lag for everyone.");
}

void draw_input_prediction(kui_model *m, const kui_theme *t) {
    // Two scopes are nested here: this one greys the whole row, checkbox included, while the one
    // below covers just the number. Each needs its own EndDisabled, so the help button sits
    // between the two.
    ImGui::BeginDisabled(!kui_match_prediction_unlocked(m));
    ImGui::TextUnformatted(kui_text("Manual Input Prediction"));
    ImGui::SameLine();
    kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "(frames)");
    bool manual = m->manual_input_prediction != 0;
    if (ImGui::Checkbox("##manual_input_prediction", &manual)) m->manual_input_prediction = manual ? 1 : 0;
    room_tooltip("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame "
            "value to the right.\n\nLocked when Disable Rollback is on (delay-sync).");
    ImGui::SameLine();
    ImGui::BeginDisabled(!kui_match_prediction_editable(m));
    int prediction = m->input_prediction;
    ImGui::SetNextItemWidth(140);
    bool changed = ImGui::InputInt("##lobby_input_prediction", &prediction, 1);
    // Works as in draw_input_delay: the copy reaches the model only through the setter, on a
    // change and again when the edit ends.
    if (changed || ImGui::IsItemDeactivatedAfterEdit()) kui_match_set_prediction(m, prediction);
    ImGui::EndDisabled();
    help_button("?##input_prediction_help",
                "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\n"
                "Tip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: "
                "keep the same relationship unless you are deliberately tuning.\n\nOutside this window the fast peer "
                "freezes until the buffer refills; sustained freezes raise delay.");
    ImGui::EndDisabled();
}

void draw_multitap_analog(kui_model *m) {
    // When the option is not supported the row and its spacing are left out altogether, rather
    // than shown disabled.
    if (!kui_multitap_analog_supported(m)) return;
    bool analog = kui_match_multitap_analog(m);
    if (ImGui::Checkbox(kui_text("Multitap analog (hack)"), &analog)) kui_match_set_multitap_analog(m, analog);
    room_tooltip("Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). "
            "Off = faithful digital taps. Peers apply the host setting at launch.");
    ImGui::Spacing();
}

}  // namespace

void kui_draw_match_settings(kui_model *m, const kui_theme *t, bool is_host) {
    kui_coloured_text(kui_col(t, KUI_ACCENT), "MATCH SETTINGS");
    if (!is_host) {
        ImGui::SameLine();
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM), " (set by the host)");
    }
    ImGui::Spacing();
    // Runs ahead of the widgets, so they show what the refresh has put in the model in this same
    // frame. It runs for guests as well, with is_host telling the two apart.
    kui_match_settings_refresh(m, is_host, &settings_read);
    // A guest sees the same widgets as the host but cannot change them. One scope around all the
    // rows saves each of them a host check of its own.
    ImGui::BeginDisabled(!is_host);
    draw_connection_type(m);
    draw_input_delay(m, t);
    ImGui::Spacing();
    draw_input_prediction(m, t);
    ImGui::Spacing();
    draw_multitap_analog(m);
    ImGui::EndDisabled();
}

namespace {

// Equals the width of the host's list and of the guest's plan, so the text above and below them
// breaks at their edge.
constexpr float mods_wrap = 520;

// The host's list: a switch for every feature the match can run.
void draw_host_mod_list(kui_model *m, const kui_theme *t) {
    const kui_mods_provider *mods = m->desc.mods;
    kui_wrapped_text(kui_col(t, KUI_TEXT_DIM), "Everyone in this lobby runs the mods you pick here.", mods_wrap);
    ImGui::Spacing();
    kui_child("##lobby_mod_list", ImVec2(520, 300), ImGuiChildFlags_Border);
    // If either callback is missing the count is 0, so the loop does not run and the empty text
    // below is shown.
    int n = mods->feature_count && mods->feature_row ? mods->feature_count(mods->user_data) : 0;
    int listed = 0;
    bool any_feature = false;
    for (int i = 0; i < n; i++) {
        mod_feature_row row{};
        if (!mods->feature_row(mods->user_data, i, &row)) continue;
        // Set before the filter on the next line, so the empty text can tell a player with no
        // features at all from one whose features do not take part in a match.
        any_feature = true;
        if (!kui_mod_feature_in_match(m, &row)) continue;
        listed++;
        // Both ids are pushed because two packages may use the same feature id; with the feature
        // id alone their checkboxes would clash.
        ImGui::PushID(row.package_id);
        ImGui::PushID(row.id);
        bool on = row.enabled != 0;
        // The checkbox flips a copy. The row is read from the provider again in the next frame, so
        // the box then shows what the toggle really achieved.
        if (ImGui::Checkbox("##en", &on)) kui_lobby_toggle_feature(m, &row, on);
        ImGui::SameLine();
        if (row.needs_attention) {
            kui_coloured_text(kui_col(t, KUI_WARN), "!");
            if (row.status[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", row.status);
            ImGui::SameLine();
        }
        ImGui::TextUnformatted(row.name);
        if (row.package_name[0] || row.package_version[0]) {
            ImGui::SameLine();
            // Reached when a name or a version is present. With only a version, the package id
            // stands in for the name so that the brackets do not start empty.
            ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "(%s %s)",
                               row.package_name[0] ? row.package_name : row.package_id, row.package_version);
        }
        ImGui::Separator();
        ImGui::PopID();
        ImGui::PopID();
    }
    if (listed == 0) kui_coloured_text(kui_col(t, KUI_TEXT_DIM), kui_lobby_features_empty_text(any_feature));
    ImGui::EndChild();
}

// One mod of a guest's plan: its mark, name and note, and its download.
// True when it names another dump of the game.
bool draw_plan_row(kui_model *m, const kui_theme *t, const kest_netplay_ops *np, int i, bool can_download) {
    kest_user u = np->user;
    kest_netplay_mod_row row{};
    // A row that the provider cannot give is skipped without drawing, and false keeps it from
    // raising the note about another disc image.
    if (!np->get_required_mod(u, i, &row)) return false;
    // Ends the four texts by force, since the row was filled by the provider and they are used as
    // plain C strings from here on.
    row.name[sizeof row.name - 1] = row.reason[sizeof row.reason - 1] = 0;
    row.version[sizeof row.version - 1] = row.host_items[sizeof row.host_items - 1] = 0;
    // A provider that does not report downloads gives -1, and kui_lobby_plan_row decides from this
    // value and the row what to show.
    int status = np->mod_download_status ? np->mod_download_status(u, i) : -1;
    kui_plan_row_look look = kui_lobby_plan_row(&row, status);
    ImGui::PushID(i);
    kui_coloured_text(kui_col(t, look.installed ? KUI_OK : KUI_WARN), look.mark);
    ImGui::SameLine();
    ImGui::TextUnformatted(look.name);
    ImGui::SameLine();
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s%s%s", row.version, look.note[0] ? "  \xE2\x80\x94 " : "",
                       look.note);
    float square = ImGui::GetFontSize() + 4;
    // Moves to the right edge of the list, less the width of the square, so the buttons and
    // progress squares line up whatever the length of the name.
    ImGui::SameLine(ImGui::GetContentRegionMax().x - square);
    if (look.downloading) {
        // The status is a percentage and ImGui wants a fraction, so 45 fills the bar to 0.45. The
        // empty text replaces the percentage that ImGui would otherwise write across the square.
        ImGui::ProgressBar((float)status / 100, ImVec2(square, square), "");
    } else {
        ImGui::BeginDisabled(!can_download);
        if (ImGui::Button("##get", ImVec2(square, square))) kui_lobby_download_mod(m, i, row.name);
        ImGui::EndDisabled();
    }
    ImGui::Separator();
    ImGui::PopID();
    return look.other_image;
}

// Below a guest's plan: what is missing and how to get it.
void draw_plan_summary(kui_model *m, const kui_theme *t, const kui_lobby_mod_plan &plan, bool image_note) {
    // Three outcomes: all there, some missing, or neither. In the third case nothing is drawn, as
    // the plan list above already says what there is to say.
    if (plan.complete) {
        ImGui::Spacing();
        kui_coloured_text(kui_col(t, KUI_OK), "You have every mod this lobby needs.");
        return;
    }
    if (plan.missing <= 0) return;
    ImGui::Spacing();
    char line[160];
    kui_format_text(line, sizeof line, "%d mod(s) unavailable. The match cannot start until they are.", plan.missing);
    kui_wrapped_text(kui_col(t, KUI_WARN), line, mods_wrap);
    // image_note was gathered while the rows were drawn, so the list has to be drawn before this
    // summary.
    if (image_note)
        kui_wrapped_text(kui_col(t, KUI_WARN),
                         "One or more mods target a different dump of this game than "
                         "yours. Downloading will not help "
                         "\xE2\x80\x94 the host and you need the same disc image.",
                         mods_wrap);
    if (!plan.can_download) {
        kui_wrapped_text(kui_col(t, KUI_TEXT_DIM),
                         "This build cannot download mods from the host yet. Install them "
                         "yourself to play. You can "
                         "stay in the lobby \xE2\x80\x94 the match simply will not start "
                         "until every player has them.",
                         mods_wrap);
        return;
    }
    char text[320];
    kui_format_text(text, sizeof text,
                    "Download All fetches the %d missing mod(s) one after another; the arrow beside a row "
                    "fetches just that one. Downloading runs the host's code on your machine \xE2\x80\x94 "
                    "only accept mods from a host you trust.",
                    plan.missing);
    kui_wrapped_text(kui_col(t, KUI_TEXT_DIM), text, mods_wrap);
    // While a transfer runs, its progress and Cancel take the place of the download button, so a
    // second one cannot be started from here.
    if (!plan.transfer_running) {
        if (ImGui::Button(kui_text(plan.download_label), ImVec2(200, 0))) kui_lobby_download_missing(m);
    } else {
        ImGui::ProgressBar((float)plan.progress / 100, ImVec2(320, 0));
        ImGui::SameLine();
        if (ImGui::Button(kui_text("Cancel"), ImVec2(100, 0))) kui_lobby_cancel_transfer(m);
    }
}

// A guest's view: the mods the host picked, each with whether it is here.
void draw_guest_mod_plan(kui_model *m, const kui_theme *t) {
    const kest_netplay_ops *np = kui_netplay_of(m);
    kui_wrapped_text(kui_col(t, KUI_TEXT_DIM),
                     "The host picks this lobby's mods. You will run this set when the match starts.", mods_wrap);
    ImGui::Spacing();
    // Taken once per frame, so the list and the summary below it count the same mods.
    kui_lobby_mod_plan plan = kui_lobby_plan(m);
    bool image_note = false;
    kui_child("##lobby_plan_list", ImVec2(520, 260), ImGuiChildFlags_Border);
    // The result of every row is looked at without stopping early, because draw_plan_row also
    // draws the row; one mod for another dump is enough to set the note.
    for (int i = 0; i < plan.required && np->get_required_mod; i++)
        if (draw_plan_row(m, t, np, i, plan.can_download)) image_note = true;
    if (plan.required <= 0)
        kui_coloured_text(kui_col(t, KUI_TEXT_DIM), "The host has not enabled any mods \xE2\x80\x94 vanilla match.");
    ImGui::EndChild();
    draw_plan_summary(m, t, plan, image_note);
    char error[256] = "";
    // Shown below the summary whatever state the plan is in. The call must report success and also
    // leave some text, so an empty error does not produce a bare "Transfer failed".
    if (np && np->mod_transfer_error && np->mod_transfer_error(np->user, error, sizeof error) && error[0]) {
        error[sizeof error - 1] = 0;
        ImGui::TextColored(kui_col(t, KUI_WARN), "Transfer failed: %s", error);
    }
}

}  // namespace

void kui_draw_lobby_mods(kui_model *m, const kui_theme *t, bool is_host) {
    const kui_mods_provider *mods = m ? m->desc.mods : nullptr;
    if (!mods) return;
    bool open = m->lobby_mods_open != 0;
    // Works like the Lobby Settings popup: the model's flag is the wish to have it open, and it
    // waits until no other popup is up.
    if (open && !ImGui::IsPopupOpen("Lobby Mods") && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
        ImGui::OpenPopup("Lobby Mods");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Lobby Mods", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The flag must be stored on this path too. The close box clears open and BeginPopupModal
        // returns false in that very frame, so without this the popup would come straight back.
        // When it is merely waiting for another popup, open is still true and the wish is kept.
        m->lobby_mods_open = open ? 1 : 0;
        return;
    }
    if (is_host) draw_host_mod_list(m, t);
    else draw_guest_mod_plan(m, t);
    // Shown to host and guest alike, below whichever list was drawn, while the model has a message
    // about the mods.
    if (m->mods_status[0]) kui_wrapped_text(kui_col(t, KUI_WARN), m->mods_status, mods_wrap);
    ImGui::Spacing();
    if (ImGui::Button(kui_text("Close"), ImVec2(120, 0)) || kui_popup_cancel_key()) open = false;
    if (!open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    m->lobby_mods_open = open ? 1 : 0;
}
