// The lobby's fuzz body (see lobby_fuzz.h).
#include "lobby_fuzz.h"

#include <cstring>
#include <string>

#include "net/lobby/lobby_client.h"
#include "net/lobby/lobby_client_state.h"
#include "net/lobby/lobby_log.h"
#include "net/lobby/lobby_ws.h"

namespace {

void quiet(const char *, void *) {}

bool terminated(const char *s, size_t cap) { return memchr(s, 0, cap) != nullptr; }

struct drained {
    bool ok = true;
    static void take(const char *text, void *user) {
        if (strlen(text) > KNET_WS_TEXT_MAX) ((drained *)user)->ok = false;
    }
};

bool fuzz_frames(const uint8_t *data, size_t size) {
    // The input arrives in pieces whose sizes its own bytes choose.
    knet_ws_rx rx{};
    drained d;
    size_t at = 0;
    while (at < size) {
        size_t chunk = 1 + data[at] % 200;
        at++;
        size_t room = KNET_WS_RX_SIZE - rx.len;
        if (room == 0) return false;   // a full buffer without a whole frame cannot happen
        size_t n = chunk < room ? chunk : room;
        if (n > size - at) n = size - at;
        memcpy(rx.data + rx.len, data + at, n);
        rx.len += n;
        at += n;
        int r = knet_ws_rx_drain(&rx, drained::take, &d);
        if (rx.len > KNET_WS_RX_SIZE) return false;
        if (r != KNET_WS_DRAIN_OK) return rx.len == 0 && d.ok;
        // Whatever is left can never hold a whole frame that fits.
        knet_ws_head head;
        if (!rx.skip && knet_ws_parse_head(rx.data, rx.len, &head) == KNET_WS_HEAD_OK &&
            head.header + head.payload <= rx.len)
            return false;
    }
    return d.ok;
}

bool fuzz_upgrade(const uint8_t *data, size_t size) {
    std::string text((const char *)data, size);
    char accept[29];
    knet_ws_accept_for_key("dGhlIHNhbXBsZSBub25jZQ==", accept);
    bool ok = knet_ws_check_upgrade_answer(text.data(), text.size(), "dGhlIHNhbXBsZSBub25jZQ==");
    // Accepted only with the status line and the right answer in it.
    if (ok && (text.compare(0, 12, "HTTP/1.1 101") != 0 || text.find(accept) == std::string::npos)) return false;
    return true;
}

bool fuzz_json(const char *json) {
    static const char *keys[] = {"op", "a", "id", "text", "slots", "match_caps", "mod_plan", "", "\"", "k\\"};
    for (const char *key : keys) {
        char s[64] = "";
        knet_json_get_string(json, key, s, sizeof s);
        if (!terminated(s, sizeof s)) return false;
        knet_lobby_json_get_string(json, key, s, 1);
        knet_json_get_int(json, key, -1);
        knet_json_get_bool(json, key, -1);
        char obj[128];
        if (knet_json_get_object(json, key, obj, sizeof obj)) {
            size_t n = strlen(obj);
            if (n < 2 || obj[0] != '{' || obj[n - 1] != '}') return false;
        }
        knet_mod_ref rows[3];
        int count = knet_json_get_mod_refs(json, key, rows, 3);
        if (count < 0 || count > 3) return false;
        for (int i = 0; i < count; i++)
            if (!rows[i].id[0] || !rows[i].version[0] || !terminated(rows[i].files, sizeof rows[i].files)) return false;
    }
    char esc[48];
    size_t n = knet_lobby_escape(json, esc, sizeof esc);
    if (n > sizeof esc - 2 || strlen(esc) != n) return false;
    return true;
}

bool fuzz_caps(const char *json) {
    kest_netplay_match_caps caps;
    knet_lobby_read_match_caps(json, &caps);
    if (json[0] != '{') return true;
    if (!caps.valid || caps.input_delay < 2 || caps.input_delay > 20) return false;
    if (caps.prediction != 0 && (caps.prediction < 2 || caps.prediction > 16)) return false;
    if (caps.mod_count < 0 || caps.mod_count > KNET_MOD_REFS_MAX) return false;
    char out[4608];
    knet_lobby_write_match_caps(out, sizeof out, &caps);
    return terminated(caps.mod_set, sizeof caps.mod_set);
}

bool fuzz_dispatch(const char *json) {
    knet_lobby_dispatch(json);
    const knet_lobby_client &c = knet_lobby;
    if (c.room_count < 0 || c.room_count > KNET_LOBBY_ROOMS_MAX) return false;
    if (c.presence_count < 0 || c.presence_count > KNET_LOBBY_PRESENCE_MAX) return false;
    if (c.member_count < 0 || c.member_count > KNET_LOBBY_MEMBERS_MAX) return false;
    if (c.chat_count < 0 || c.chat_count > KNET_LOBBY_CHAT_LINES) return false;
    if (c.missing_count < 0 || c.missing_count > KNET_MOD_REFS_MAX) return false;
    if (c.pending_count < 0 || c.pending_count > KNET_LOBBY_PENDING_MAX) return false;
    for (int i = 0; i < c.member_count; i++)
        if (c.member_offer_counts[i] < 0 || c.member_offer_counts[i] > KNET_MOD_REFS_MAX) return false;
    if (!terminated(c.launch.error_code, sizeof c.launch.error_code) ||
        !terminated(c.launch.bind_endpoint, sizeof c.launch.bind_endpoint))
        return false;
    if (c.pending_count == KNET_LOBBY_PENDING_MAX) knet_lobby.pending_count = 0;
    return true;
}

}  // namespace

bool lobby_fuzz_one(const uint8_t *data, size_t size) {
    if (size == 0) return true;
    knet_lobby_set_log_sink(quiet, nullptr);
    int target = data[0] % LOBBY_FUZZ_TARGETS;
    data++;
    size--;
    // The server's texts reach the readers NUL-terminated, at most 4094 bytes.
    std::string text((const char *)data, size < KNET_WS_TEXT_MAX ? size : KNET_WS_TEXT_MAX);
    text = text.c_str();
    bool ok = true;
    switch (target) {
        case LOBBY_FUZZ_FRAMES: ok = fuzz_frames(data, size); break;
        case LOBBY_FUZZ_UPGRADE: ok = fuzz_upgrade(data, size); break;
        case LOBBY_FUZZ_JSON: ok = fuzz_json(text.c_str()); break;
        case LOBBY_FUZZ_CAPS: ok = fuzz_caps(text.c_str()); break;
        case LOBBY_FUZZ_DISPATCH: ok = fuzz_dispatch(text.c_str()); break;
    }
    knet_lobby_set_log_sink(nullptr, nullptr);
    return ok;
}
