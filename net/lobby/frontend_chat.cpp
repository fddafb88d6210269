// Chat slots of the netplay front end: room chat (online through the lobby
// client, LAN through the direct-join ends), server chat, the filter check
// and chat reports.
#include <cstring>

#include "net/lobby/chat_filter.h"
#include "net/lobby/frontend_internal.h"

namespace {

void fill_row(const knet_lobby_chat_line &l, kest_netplay_chat_row *out) {
    memset(out, 0, sizeof *out);
    kest_copy(out->from_name, sizeof out->from_name, l.from);
    kest_copy(out->message_id, sizeof out->message_id, l.mid);
    kest_copy(out->from_account, sizeof out->from_account, l.from_account);
    kest_copy(out->text, sizeof out->text, l.text);
    out->mine = l.mine;
    out->system = l.system;
    out->sequence = l.seq;
}

int send_chat(kest_user, const char *text) {
    const char *me = kest_display_name_or("");
    if (kest_fe.lan_hosting) {
        if (!kest_fe.listener) return -1;
        return knet_lan_direct_host_chat(kest_fe.listener, me, me, text ? text : "") == 0 ? 0 : -1;
    }
    if (kest_fe.lan_joined) {
        if (!kest_fe.guest_link || kest_fe.rejoin_pending) return -1;
        return knet_lan_direct_send_chat_request(kest_fe.guest_link, me, text ? text : "") == 0 ? 0 : -1;
    }
    if (!text || !*text || !knet_lobby_is_connected() || !knet_lobby_in_lobby()) return -1;
    return knet_lobby_send_chat(text) == 0 ? 0 : -1;
}

// A LAN room's lines live as long as the room: through a match and while a
// guest re-joins after it.
int chat_count(kest_user) {
    if (kest_in_lan_room()) return kest_fe.lan_chat_count;
    return knet_lobby_chat_count();
}

int get_chat(kest_user u, int index, kest_netplay_chat_row *out) {
    if (!out || index < 0 || index >= chat_count(u)) return 0;
    if (kest_in_lan_room()) {
        fill_row(kest_fe.lan_chat[(kest_fe.lan_chat_head + index) % KEST_LAN_CHAT_LINES], out);
        return 1;
    }
    knet_lobby_chat_line l;
    if (!knet_lobby_get_chat(index, &l)) return 0;
    fill_row(l, out);
    return 1;
}

int send_server_chat(kest_user, const char *text) {
    if (kest_in_lan_room() || !knet_lobby_is_connected()) return -1;
    return knet_lobby_send_server_chat(text ? text : "") == 0 ? 0 : -1;
}

int server_chat_count(kest_user) { return kest_in_lan_room() ? 0 : knet_lobby_server_chat_count(); }

int get_server_chat(kest_user u, int index, kest_netplay_chat_row *out) {
    knet_lobby_chat_line l;
    if (!out || index < 0 || index >= server_chat_count(u) || !knet_lobby_get_server_chat(index, &l)) return 0;
    fill_row(l, out);
    return 1;
}

int chat_is_filtered(kest_user, const char *text) { return knet_chat_filter_masks(text); }

int report_chat(kest_user, const char **ids, int count, const char *reason, const char *note) {
    return knet_lobby_chat_report(ids, count, reason, note) == 0 ? 0 : -1;
}

}  // namespace

void kest_chat_install(kest_netplay_ops *t) {
    t->send_chat = send_chat;
    t->chat_count = chat_count;
    t->get_chat = get_chat;
    t->send_server_chat = send_server_chat;
    t->server_chat_count = server_chat_count;
    t->get_server_chat = get_server_chat;
    t->chat_is_filtered = chat_is_filtered;
    t->report_chat = report_chat;
}
