// The mod transfer between a room's host and a guest, over the ICE agent in
// use (this program's stubs unless a test installs another), advanced by the
// lobby client's pump.
#include "net/lobby/mod_transfer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/lobby/lobby_client_state.h"
#include "net/lobby/lobby_log.h"
#include "net/lobby/netif.h"
#include "net/lobby/stun.h"
#include "platform/plat.h"

// ---- The stub agent -------------------------------------------------------------

namespace {

// With the stubs in use no agent ever exists: the out pointer is set to null and -1 returned, so
// open_link fails with "could not open a direct connection" and the pump returns at once.
int stub_create(knet_ice_agent **out, const knet_ice_config *, knet_ice_signal_fn, void *) {
    if (out) *out = nullptr;
    return -1;
}
void stub_destroy(knet_ice_agent **agent) {
    if (agent) *agent = nullptr;
}
void stub_poll(knet_ice_agent *) {}
int stub_state(knet_ice_agent *) { return 0; }
bool stub_failed(knet_ice_agent *, char *, size_t) { return false; }
int stub_progress(knet_ice_agent *) { return -1; }
bool stub_receive(knet_ice_agent *, uint8_t **, uint64_t *) { return false; }
// send takes ownership of the malloc'd buffer even when it fails. Callers therefore never free a
// buffer they passed to it, and an installed agent has to keep the same rule.
int stub_send(knet_ice_agent *, uint8_t *buffer, uint64_t) {
    free(buffer);
    return -1;
}
bool stub_send_done(knet_ice_agent *) { return true; }
void stub_selected_path(knet_ice_agent *, char *out, size_t size) {
    if (out && size) snprintf(out, size, "none");
}
void stub_add_remote(knet_ice_agent *, const knet_ice_signal *) {}

// The entries are positional and must stay in the member order of knet_ice_ops.
const knet_ice_ops stub_ops = {stub_create,  stub_destroy,   stub_poll,          stub_state,
                               stub_failed,  stub_progress,  stub_receive,       stub_send,
                               stub_send_done, stub_selected_path, stub_add_remote};
const knet_ice_ops *ice = &stub_ops;

constexpr int HELD_MAX = 24;

// The one transfer this process can have, as sender or receiver. An agent is present while active
// is 1; status and error_text outlive the transfer so that its outcome can still be read.
struct xfer_record {
    knet_ice_agent *agent;
    int32_t active;
    int32_t sender;
    // While active, the last progress value the agent gave; at the end -2 for a failure, -1 for a
    // finished send, refused relay, cancel or reset, and 100 for an install.
    int32_t status;
    char peer_player_id[40];
    char mod_id[96];
    char mod_ver[32];
    // Empty until the package's description has arrived, which is how the receiver tells the first
    // message from the second.
    char expected_sha256[65];
    int64_t expected_len;
    char error_text[256];
    // The exporter's buffer, held only between packing and send_package. Non-null means still to
    // be sent, and it must go back through give_back, not free.
    uint8_t *package;
    uint64_t package_len;
    char header[512];
    int32_t package_sent;
    // These live here because the agent's configuration holds pointers to them, not copies, and x
    // outlasts open_link.
    char stun_host[128], turn_host[128], turn_user[192], turn_password[128];
    // Signals that arrived before an agent was there to take them, all from held_sender; open_link
    // replays them when that player becomes the peer.
    knet_ice_signal held[HELD_MAX];
    int32_t held_count;
    char held_sender[40];
    int32_t last_state;
    uint64_t started_at, connected_at;
};
xfer_record x = {};

struct transfer_hooks {
    knet_mod_export_fn export_fn;
    knet_mod_release_fn release_fn;
    knet_mod_install_fn install_fn;
    void *user;
} hooks = {};

void transfer_copy(char *dst, size_t size, const char *src) { knet_lobby_copy(dst, size, src ? src : ""); }

// A package the exporter packed goes back to it once the transfer is done
// with it.
void give_back(uint8_t *package) {
    if (package && hooks.release_fn) hooks.release_fn(package);
}

void release_package() {
    if (!x.package) return;
    give_back(x.package);
    x.package = nullptr;
    x.package_len = 0;
}

// Returns the record to idle, destroying the agent and handing back an unsent package. It leaves
// status and error_text alone, so callers can set them before or after, but whatever needs the
// peer or mod names must run before this call.
void clear_transfer() {
    if (x.agent) ice->destroy(&x.agent);
    x.agent = nullptr;
    x.active = x.sender = 0;
    x.peer_player_id[0] = x.mod_id[0] = x.mod_ver[0] = x.expected_sha256[0] = 0;
    x.expected_len = 0;
    release_package();
    x.header[0] = 0;
    x.package_sent = 0;
    x.held_count = 0;
    x.held_sender[0] = 0;
}

// Leaves an empty string when there is no agent.
void path_of(char *out, size_t size) {
    out[0] = 0;
    if (x.agent) ice->selected_path(x.agent, out, size);
}

// Sizes are in units of 1024 * 1024 bytes, so a length of 2621440 reads as "2.5 MB". Callers pass
// a local buffer because the text must survive clear_transfer.
void relay_refusal(const char *id, uint64_t length, char *out, size_t size) {
    snprintf(out, size,
             "%s is %.1f MB. This connection could not find a direct route between the two of you, so the file would "
             "have to go through the relay server, which is capped at %u MB. Download the mod from its original "
             "source instead.",
             id && *id ? id : "that mod", (double)length / (1024.0 * 1024.0),
             (unsigned)(KNET_MOD_RELAY_CAP / (1024 * 1024)));
}

// The agent's outgoing signals travel through the lobby as types 120 + kind, so kind 5 leaves as
// 125. Without a peer there is nobody to address and the signal is dropped.
void on_signal(const knet_ice_signal *s, void *) {
    if (!s || !x.peer_player_id[0]) return;
    knet_lobby_send_signal(x.peer_player_id, 120 + s->kind, s->flag, s->text);
}

// Starts an agent towards `peer` and marks the transfer active. On failure it has already recorded
// the error and cleared the record, so callers just return. Because of that clearing, they fill in
// the mod's fields only after it succeeds.
int open_link(const char *peer, int controlling) {
    if (x.agent) ice->destroy(&x.agent);
    x.agent = nullptr;
    knet_turn_credentials &t = knet_lobby.turn;
    // Credentials expire once their age reaches ttl_secs, or when the clock reads earlier than the
    // time they were obtained. Obtained at 1000 with a ttl of 600, they still serve at 1599 and
    // are wiped at 1600. A ttl of 0 means no expiry.
    if (t.valid && t.obtained_at > 0 && t.ttl_secs != 0) {
        int64_t now = plat_wall_seconds();
        if (now < t.obtained_at || now - t.obtained_at >= (int64_t)t.ttl_secs) memset(&t, 0, sizeof t);
    }
    knet_ice_config config = {};
    transfer_copy(x.stun_host, sizeof x.stun_host, knet_stun_default_server());
    config.stun_host = x.stun_host;
    config.stun_port = KNET_STUN_DEFAULT_PORT;
    config.controlling = controlling;
    if (t.valid) {
        // A STUN server that came with the credentials replaces the default one; when none is
        // named, the default host and port stay.
        if (t.stun_host[0]) {
            transfer_copy(x.stun_host, sizeof x.stun_host, t.stun_host);
            config.stun_port = (uint16_t)(t.stun_port > 0 ? t.stun_port : 3478);
        }
        if (t.turn_host[0]) {
            transfer_copy(x.turn_host, sizeof x.turn_host, t.turn_host);
            transfer_copy(x.turn_user, sizeof x.turn_user, t.username);
            transfer_copy(x.turn_password, sizeof x.turn_password, t.password);
            config.turn_host = x.turn_host;
            config.turn_port = (uint16_t)(t.turn_port > 0 ? t.turn_port : 3478);
            config.turn_user = x.turn_user;
            config.turn_password = x.turn_password;
        }
    }
    if (ice->create(&x.agent, &config, on_signal, nullptr) != 0 || !x.agent) {
        x.agent = nullptr;
        knet_lobby_xfer_fail("could not open a direct connection");
        return -1;
    }
    transfer_copy(x.peer_player_id, sizeof x.peer_player_id, peer);
    x.active = 1;
    x.status = 0;
    x.error_text[0] = 0;
    // No agent state is -1, so the first pump logs the state and can notice a link that is already
    // connected.
    x.last_state = -1;
    x.started_at = knet_lobby_now_ms();
    x.connected_at = 0;
    // Replay must follow create, since the signals need an agent. Those held from a different
    // player are discarded, as they describe another link.
    if (x.held_count && !strcmp(x.held_sender, peer)) {
        knet_lobby_log("replaying %d held ICE signal(s)", x.held_count);
        for (int i = 0; i < x.held_count; i++) ice->add_remote(x.agent, &x.held[i]);
    }
    x.held_count = 0;
    x.held_sender[0] = 0;
    return 0;
}

// Called by the pump on each round while the package is unsent and the link is up. It either
// waits, refuses, fails or queues two messages in order: the JSON description, then the package
// bytes. knet_lobby_xfer_receive relies on that order.
void send_package() {
    char path[32];
    path_of(path, sizeof path);
    bool known = !strcmp(path, "relay") || !strcmp(path, "host") || !strcmp(path, "srflx") || !strcmp(path, "prflx");
    // The relay cap can be applied only once the path is known. An unrecognised path gets 2000 ms
    // from the connection to become known; until then the function returns and the next pump tries
    // again. After that the package goes out without the cap.
    if (!known) {
        if (knet_lobby_now_ms() - x.connected_at < 2000) return;
        knet_lobby_log("could not tell whether this link is relayed (path=\"%s\") - sending %s@%s uncapped", path,
                       x.mod_id, x.mod_ver);
    }
    if (!strcmp(path, "relay") && x.package_len > KNET_MOD_RELAY_CAP) {
        char refusal[400];
        relay_refusal(x.mod_id, x.package_len, refusal, sizeof refusal);
        knet_lobby_log("refusing to relay %s@%s - %s", x.mod_id, x.mod_ver, refusal);
        // The refusal is sent first because clear_transfer erases the peer's id. The status is -1
        // rather than -2, so this side does not report a failure.
        knet_lobby_send_signal(x.peer_player_id, 111, 0, refusal);
        x.status = -1;
        clear_transfer();
        return;
    }
    size_t header_len = strlen(x.header);
    // At least one byte is asked for, because malloc(0) may return null and would then look like a
    // lack of memory.
    uint8_t *header = (uint8_t *)malloc(header_len ? header_len : 1);
    if (!header) {
        knet_lobby_xfer_fail("out of memory");
        return;
    }
    memcpy(header, x.header, header_len);
    // The package leaves the record before anything can fail. Each path below gives it back
    // exactly once, and the clear_transfer inside knet_lobby_xfer_fail finds nothing left to
    // release. The null also keeps the pump from sending it twice.
    uint8_t *package = x.package;
    uint64_t length = x.package_len;
    x.package = nullptr;
    x.package_len = 0;
    x.package_sent = 1;
    if (ice->send(x.agent, header, header_len) != 0) {
        give_back(package);
        knet_lobby_xfer_fail("could not queue the mod for sending");
        return;
    }
    // The agent takes a buffer of its own: the exporter's goes back to it.
    uint8_t *copy_out = (uint8_t *)malloc(length ? length : 1);
    if (!copy_out) {
        give_back(package);
        knet_lobby_xfer_fail("out of memory");
        return;
    }
    memcpy(copy_out, package, length);
    give_back(package);
    if (ice->send(x.agent, copy_out, length) != 0) {
        knet_lobby_xfer_fail("could not queue the mod for sending");
        return;
    }
    path_of(path, sizeof path);
    knet_lobby_log("sending %s@%s (%llu bytes) over the %s path", x.mod_id, x.mod_ver, (unsigned long long)length,
                   path);
}

}  // namespace

void knet_ice_set_ops(const knet_ice_ops *ops) { ice = ops ? ops : &stub_ops; }

const char *knet_ice_state_name(int state) {
    static const char *const names[] = {"idle", "gathering", "connecting", "connected", "completed", "failed"};
    return state >= 0 && state <= 5 ? names[state] : "unknown";
}

void knet_lobby_set_mod_transfer_hooks(knet_mod_export_fn export_fn, knet_mod_release_fn release_fn,
                                       knet_mod_install_fn install_fn, void *user) {
    hooks = {export_fn, release_fn, install_fn, user};
}

// ---- Operations -------------------------------------------------------------------

void knet_lobby_xfer_fail(const char *text) {
    transfer_copy(x.error_text, sizeof x.error_text, text && *text ? text : "transfer failed");
    knet_lobby_log("mod transfer failed - %s", x.error_text);
    x.status = -2;
    clear_transfer();
}

// The guest's side: 0 when the host was asked, -2 when a transfer is already running, -1 for
// anything else, such as not being in a lobby or being the host. The link is opened before the
// request goes out, so an agent is there when the host's signals come back.
int knet_lobby_request_mod(const char *id, const char *version) {
    const char *host = knet_lobby_host_player_id();
    if (!knet_lobby_is_connected() || !knet_lobby_in_lobby() || knet_lobby_is_host() || !host || !*host) return -1;
    if (x.active) {
        knet_lobby_log("not asking for %s - already transferring %s", id && *id ? id : "?", x.mod_id);
        return -2;
    }
    if (!id || !*id) return -1;
    char peer[40];
    transfer_copy(peer, sizeof peer, host);
    if (open_link(peer, 0) != 0) return -1;
    x.sender = 0;
    x.expected_sha256[0] = 0;
    x.expected_len = 0;
    transfer_copy(x.mod_id, sizeof x.mod_id, id);
    transfer_copy(x.mod_ver, sizeof x.mod_ver, version);
    char text[192];
    // Always fits: at most 95 + 1 + 31 characters.
    snprintf(text, sizeof text, "%s@%s", x.mod_id, x.mod_ver);
    if (knet_lobby_send_signal(peer, 110, 0, text) != 0) {
        knet_lobby_xfer_fail("could not reach the host");
        return -1;
    }
    knet_lobby_log("asked the host for %s", x.mod_id);
    return 0;
}

// The host's side of request 110. It checks the request against the plan, packs the mod, opens the
// link as the controlling end and leaves the package in the record; the pump sends it once
// connected. Refusals go back as signal 111.
void knet_lobby_xfer_serve_request(const char *asker, const char *text) {
    if (!asker || !*asker || !text) return;
    knet_lobby_log("%s asked for \"%s\"", asker, text);
    auto refuse = [&](const char *why) { knet_lobby_send_signal(asker, 111, 0, why); };
    if (x.active) {
        knet_lobby_log("refusing - already transferring");
        refuse("the host is already sending a mod; try again in a moment");
        return;
    }
    const char *at = strchr(text, '@');
    char id[96];
    if (!at || at == text || (size_t)(at - text) >= sizeof id) return;
    knet_copy_bounded(id, sizeof id, text, (size_t)(at - text));
    const kest_netplay_match_caps &plan = knet_lobby.match_caps;
    // The count is clamped to the array's bounds before the loop, and a negative one means no
    // rows.
    int rows = plan.mod_count < 0 ? 0 : plan.mod_count > KNET_MOD_REFS_MAX ? KNET_MOD_REFS_MAX : plan.mod_count;
    const knet_mod_ref *row = nullptr;
    for (int i = 0; i < rows && !row; i++)
        if (!strcmp(plan.mods[i].id, id)) row = &plan.mods[i];
    if (!row) {
        knet_lobby_log("refusing - \"%s\" is not in this host's published plan (%d package(s))", id, rows);
        refuse("that mod is not part of this lobby's plan");
        return;
    }
    if (!hooks.export_fn) {
        knet_lobby_log("refusing - no mod export hook is installed in this build");
        refuse("the host's build cannot send mods");
        return;
    }
    uint8_t *package = nullptr;
    uint64_t length = 0;
    char sha[65] = "", reason[192] = "";
    if (!hooks.export_fn(id, row->version, &package, &length, sha, sizeof sha, reason, sizeof reason, hooks.user) ||
        !package) {
        knet_lobby_log("refusing - packing %s@%s failed: %s", id, row->version,
                       reason[0] ? reason : "(the exporter gave no reason)");
        // The exporter may report failure and still have set a package, so it is given back here
        // too; null is ignored.
        give_back(package);
        refuse(reason[0] ? reason : "could not pack the mod");
        return;
    }
    char version[32];
    transfer_copy(version, sizeof version, row->version);
    if (open_link(asker, 1) != 0) {
        give_back(package);
        return;
    }
    x.sender = 1;
    transfer_copy(x.mod_id, sizeof x.mod_id, id);
    transfer_copy(x.mod_ver, sizeof x.mod_ver, version);
    // The receiver reads back these same four keys. With the longest id, version, length and hash
    // the text is 247 characters, well inside the 512 of the header.
    snprintf(x.header, sizeof x.header, "{\"id\":\"%s\",\"ver\":\"%s\",\"len\":%llu,\"sha256\":\"%s\"}", id, version,
             (unsigned long long)length, sha);
    x.package = package;
    x.package_len = length;
    x.package_sent = 0;
    knet_lobby_log("packed %s@%s (%llu bytes) for %s - waiting for the path before sending", id, version,
                   (unsigned long long)length, asker);
}

void knet_lobby_xfer_refused(const char *from, const char *text) {
    // Only the player this transfer talks to may end it.
    if (!x.active || !from || strcmp(from, x.peer_player_id) != 0) return;
    knet_lobby_xfer_fail(text && *text ? text : "the host refused");
}

// Takes types 121 to 126 from the lobby and passes them to the agent, or holds them when no agent
// is talking to that player.
void knet_lobby_xfer_remote_signal(const char *from, int type, int flag, const char *text) {
    if (type < 121 || type > 126) return;
    knet_ice_signal s;
    memset(&s, 0, sizeof s);
    // Types 121 and 123 become kinds 2 and 4, the same as 122 and 124; the others are simply the
    // type less 120, so 126 gives 6.
    s.kind = type == 121 ? 2 : type == 123 ? 4 : type - 120;
    s.flag = (uint8_t)flag;
    transfer_copy(s.text, sizeof s.text, text);
    from = from ? from : "";
    if (x.agent) {
        if (!*from) return;
        if (!strcmp(from, x.peer_player_id)) {
            ice->add_remote(x.agent, &s);
            return;
        }
    }
    // One player's signals are held at a time: a signal from another sender empties the buffer and
    // starts again. Beyond 24, new ones are dropped and the earlier ones kept.
    if (strcmp(from, x.held_sender) != 0) {
        x.held_count = 0;
        transfer_copy(x.held_sender, sizeof x.held_sender, from);
    }
    if (x.held_count >= HELD_MAX) {
        knet_lobby_log("ICE hold buffer full; dropping a candidate");
        return;
    }
    x.held[x.held_count++] = s;
}

// Takes ownership of `package` and releases it with free on every path. The first message is read
// as the description and sets expected_sha256; the next is then taken as the mod itself, checked
// for size and handed to the install hook with the hash.
void knet_lobby_xfer_receive(uint8_t *package, uint64_t length) {
    knet_lobby_log("received %llu byte(s) over the direct link", (unsigned long long)length);
    if (!x.expected_sha256[0]) {
        char header[600];
        knet_copy_bounded(header, sizeof header, (const char *)package, length);
        free(package);
        char sha[65], id[96], ver[32];
        knet_lobby_json_get_string(header, "sha256", sha, sizeof sha);
        knet_lobby_json_get_string(header, "id", id, sizeof id);
        knet_lobby_json_get_string(header, "ver", ver, sizeof ver);
        long long len = knet_json_get_int(header, "len", 0);
        // The description must name the mod that was asked for, otherwise the host could get a
        // different one installed.
        if (x.mod_id[0] && strcmp(id, x.mod_id) != 0) {
            knet_lobby_xfer_fail("the host offered a different mod than the one requested");
            return;
        }
        if (!sha[0] || len <= 0) {
            knet_lobby_xfer_fail("the host described the mod in a way we cannot read");
            return;
        }
        char path[32];
        path_of(path, sizeof path);
        // The receiver applies the relay cap to the announced length as well, before the package
        // itself is accepted.
        if (!strcmp(path, "relay") && (uint64_t)len > KNET_MOD_RELAY_CAP) {
            char refusal[400];
            relay_refusal(id, (uint64_t)len, refusal, sizeof refusal);
            knet_lobby_xfer_fail(refusal);
            return;
        }
        transfer_copy(x.expected_sha256, sizeof x.expected_sha256, sha);
        x.expected_len = len;
        return;
    }
    if ((int64_t)length != x.expected_len) {
        free(package);
        knet_lobby_xfer_fail("the mod arrived a different size than the host said");
        return;
    }
    if (!hooks.install_fn) {
        free(package);
        knet_lobby_xfer_fail("this build cannot install mods");
        return;
    }
    char id[96] = "", ver[32] = "", reason[192] = "";
    int ok = hooks.install_fn(package, length, x.expected_sha256, id, sizeof id, ver, sizeof ver, reason, sizeof reason,
                              hooks.user);
    free(package);
    if (!ok) {
        knet_lobby_xfer_fail(reason[0] ? reason : "the mod could not be installed");
        return;
    }
    knet_lobby_log("installed %s@%s from the host", id, ver);
    // Set before clearing, but once the transfer is inactive knet_lobby_xfer_status reports -1 for
    // it, as for any end other than a failure.
    x.status = 100;
    clear_transfer();
    knet_lobby_send_ready(knet_lobby_is_ready());
    knet_lobby_flush();
}

// One step of the transfer: poll the agent, check for failure and deadlines, send the package when
// the link is up, take in what arrived, then finish a completed send. Many of these steps can
// clear the record and destroy the agent, hence the repeated tests of x.agent.
void knet_lobby_xfer_pump() {
    if (!x.agent) return;
    ice->poll(x.agent);
    int state = ice->state(x.agent);
    if (state != x.last_state) {
        knet_lobby_log("mod transfer link is %s", knet_ice_state_name(state));
        x.last_state = state;
        // States 3 and 4 are connected and completed. The time is taken once, so moving from one
        // to the other does not restart the periods measured from it.
        if ((state == 3 || state == 4) && !x.connected_at) x.connected_at = knet_lobby_now_ms();
    }
    char reason[160] = "";
    if (ice->failed(x.agent, reason, sizeof reason)) {
        knet_lobby_xfer_fail(reason[0] ? reason : "transfer failed");
        return;
    }
    uint64_t now = knet_lobby_now_ms();
    // Two limits in milliseconds: 45 seconds from started_at to get a connection, then 180 seconds
    // counted from connected_at for the rest.
    if (x.connected_at && now - x.connected_at > 180000) {
        knet_lobby_xfer_fail("the transfer stopped making progress");
        return;
    }
    if (!x.connected_at && now - x.started_at > 45000) {
        knet_lobby_xfer_fail("could not open a direct connection to the other player (no route found)");
        return;
    }
    if (x.package && x.connected_at) {
        send_package();
        if (!x.agent) return;
    }
    int progress = ice->progress(x.agent);
    // A negative progress means the agent has none to report, and the previous status stays.
    if (progress >= 0) x.status = progress;
    // Several messages can be waiting, so they are drained in one go. Handling one may end the
    // transfer, which is why the loop tests the agent before each receive.
    uint8_t *data = nullptr;
    uint64_t length = 0;
    while (x.agent && ice->receive(x.agent, &data, &length)) knet_lobby_xfer_receive(data, length);
    if (!x.agent) return;
    // package_sent keeps a sender that has queued nothing yet from being taken as finished.
    if (x.sender && x.package_sent && ice->send_done(x.agent)) {
        knet_lobby_log("%s@%s sent", x.mod_id, x.mod_ver);
        x.status = -1;
        clear_transfer();
    }
}

int knet_lobby_xfer_active() { return x.active; }
// Once idle, only a failure stays visible as -2; every other outcome reads as -1.
int knet_lobby_xfer_status() { return x.active ? x.status : x.status == -2 ? -2 : -1; }

// Returns 1 when a text was copied. The last failure's text stays until a new link opens or the
// transfer is reset.
int knet_lobby_xfer_error(char *out, size_t size) {
    if (!x.error_text[0] || !out || size == 0) return 0;
    transfer_copy(out, size, x.error_text);
    return 1;
}

const char *knet_lobby_xfer_name() { return x.active ? x.mod_id : ""; }

void knet_lobby_xfer_cancel() {
    if (!x.active) return;
    knet_lobby_log("mod transfer cancelled");
    x.status = -1;
    clear_transfer();
}

// Unlike cancel, this also runs when nothing is active, so it drops held signals and forgets an
// earlier failure.
void knet_lobby_xfer_reset() {
    clear_transfer();
    x.status = -1;
    x.error_text[0] = 0;
}
