// The netplay front end: the one service through which the launcher's
// netplay screens and the game glue reach online and LAN play. This file holds
// its start and end, the function table and its simple slots, and the pump the
// launcher runs once per frame.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "net/lobby/account.h"
#include "net/lobby/frontend_internal.h"
#include "net/lobby/lobby_automatch.h"
#include "net/lobby/mod_transfer.h"
#include "net/lobby/netif.h"
#include "net/lobby/stun.h"
#include "net/session/link/knet_farewell.h"
#include "platform/knet_sock.h"

kest_frontend kest_fe;

namespace {

kest_netplay_ops ops_table;

}  // namespace

// ---- Shared helpers ---------------------------------------------------------

void kest_log(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    fputc('\n', stderr);
    fflush(stderr);
}

void kest_copy(char *dst, size_t size, const char *src) {
    if (!dst || size == 0) return;
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) memmove(dst, src, n);
    dst[n] = 0;
}

void kest_concat(char *dst, size_t size, const char *a, const char *b) {
    if (!dst || size == 0) return;
    kest_copy(dst, size, a);
    size_t n = strlen(dst);
    kest_copy(dst + n, size - n, b);
}

uint64_t kest_now_ms() { return knet_sock_now_ms(); }

int kest_max_players() {
    int p = kest_fe.config.max_players;
    return p <= 1 ? 2 : p > 8 ? 8 : p;
}

int kest_clamp_delay(int d) { return d <= 1 ? 2 : d > 20 ? 20 : d; }
int kest_clamp_prediction(int p) { return p <= 0 ? 0 : p == 1 ? 2 : p > 16 ? 16 : p; }
int kest_clamp_seats(int s) {
    int max = kest_max_players();
    return s < 2 ? 2 : s > max ? max : s;
}

const char *kest_game_name() {
    const char *n = kest_fe.config.game_name;
    return n && *n ? n : "Game";
}

const char *kest_game_version() {
    const char *v = kest_fe.config.game_version;
    return v && *v ? v : "0.0.0";
}

const char *kest_display_name_or(const char *fallback) {
    const char *n = knet_lobby_display_name();
    return n && *n ? n : fallback;
}

void kest_netplay_set_error(const char *code) { kest_copy(kest_fe.error, sizeof kest_fe.error, code); }

int kest_netplay_variant_allowed(int id) {
    const kest_netplay_config &c = kest_fe.config;
    if (!c.variants || c.variant_count <= 0) return id == 0;
    for (int i = 0; i < c.variant_count; i++)
        if (c.variants[i].id == id) return 1;
    return 0;
}

namespace {

// ---- Connection, identity, addresses -----------------------------------------

const char *get_lobby_url(kest_user) {
    return kest_fe.url_override[0] ? kest_fe.url_override : knet_lobby_default_url();
}

void set_lobby_url(kest_user, const char *url) {
    kest_copy(kest_fe.url_override, sizeof kest_fe.url_override, url && *url ? url : knet_lobby_default_url());
}

int connect_user(kest_user u) {
    knet_lobby_set_game(kest_game_name(), kest_game_version());
    int r = knet_lobby_connect(get_lobby_url(u));
    knet_lobby_set_game(kest_game_name(), kest_game_version());
    return r;
}

int is_connected(kest_user) { return knet_lobby_is_connected() ? 1 : 0; }
int is_connecting(kest_user) { return knet_lobby_is_connected() && !knet_lobby_is_online() ? 1 : 0; }

void set_display_name(kest_user, const char *name) {
    if (name && *name && kest_fe.config.save_display_name)
        kest_fe.config.save_display_name(kest_fe.config.user, name);
    // Signed in, a player goes by the account's handle: the lobby shows the
    // others that name, so this player's own lists must show it too. Taking
    // the launcher's player name here, and the handle again at the next pump,
    // left the room with one name on each side.
    const char *handle = knet_account_state() == KNET_ACCOUNT_SIGNED_IN ? knet_account_handle() : nullptr;
    if (handle && *handle) name = handle;
    knet_lobby_set_display_name(name && *name ? name : "Player");
}

const char *get_display_name(kest_user) {
    const char *n = knet_lobby_display_name();
    if (n && *n) return n;
    kest_fe.display_name_buf[0] = 0;
    if (kest_fe.config.load_display_name &&
        !kest_fe.config.load_display_name(kest_fe.config.user, kest_fe.display_name_buf,
                                          sizeof kest_fe.display_name_buf))
        kest_fe.display_name_buf[0] = 0;
    return kest_fe.display_name_buf;
}

void refresh_rooms(kest_user) { knet_lobby_refresh(); }

int scan_adapters() {
    knet_netif_row rows[KEST_ADAPTERS_MAX];
    int n = knet_netif_list_ipv4(rows, KEST_ADAPTERS_MAX);
    if (n < 0) n = 0;
    if (n > KEST_ADAPTERS_MAX) n = KEST_ADAPTERS_MAX;
    for (int i = 0; i < n; i++) {
        kest_copy(kest_fe.adapters[i].address, sizeof kest_fe.adapters[i].address, rows[i].address);
        kest_copy(kest_fe.adapters[i].adapter_name, sizeof kest_fe.adapters[i].adapter_name, rows[i].name);
    }
    kest_fe.adapter_count = n;
    return n;
}

int local_address(kest_user, char *out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    if (scan_adapters() <= 0) return 0;
    kest_copy(out, size, kest_fe.adapters[0].address);
    return out[0] != 0;
}

int get_adapter(kest_user, int index, kest_netplay_adapter_row *out) {
    if (!out || index < 0) return 0;
    if (index == 0) scan_adapters();
    if (index >= kest_fe.adapter_count) return 0;
    *out = kest_fe.adapters[index];
    return 1;
}

int public_address(kest_user, char *out, size_t size) {
    if (!out || size == 0) return 0;
    if (!kest_fe.public_address[0]) {
        knet_stun_config c;
        knet_stun_config_init(&c);
        c.timeout_ms = 900;
        char text[16];
        if (knet_stun_public_ipv4_text(&c, text, sizeof text) != 0 || !text[0]) {
            kest_copy(out, size, "Unavailable");
            return 0;
        }
        kest_copy(kest_fe.public_address, sizeof kest_fe.public_address, text);
    }
    kest_copy(out, size, kest_fe.public_address);
    return out[0] != 0;
}

const char *last_error(kest_user) {
    if (kest_fe.error[0]) return kest_fe.error;
    const knet_lobby_launch_info *l = knet_lobby_live_launch_info();
    if (l && l->error_code[0]) return l->error_code;
    // A certificate that failed, a secret held back from plain text.
    return knet_lobby_status();
}

void clear_error(kest_user) {
    kest_fe.error[0] = 0;
    knet_lobby_clear_error();
}

int online_player_count(kest_user) { return knet_lobby_is_connected() ? knet_lobby_online_player_count() : 0; }

int get_online_player(kest_user, int index, kest_netplay_online_player_row *out) {
    knet_lobby_presence p;
    if (!out || !knet_lobby_get_online_player(index, &p)) return 0;
    memset(out, 0, sizeof *out);
    kest_copy(out->display_name, sizeof out->display_name, p.display_name);
    kest_copy(out->account, sizeof out->account, p.account);
    kest_copy(out->country, sizeof out->country, p.country);
    kest_copy(out->lobby_name, sizeof out->lobby_name, p.lobby_name);
    out->in_lobby = p.lobby_id[0] != 0;
    out->hosting = p.hosting;
    const char *me = knet_lobby_player_id();
    out->is_me = p.tag[0] && me && !strncmp(me, p.tag, strlen(p.tag));
    return 1;
}

int set_blocked_accounts(kest_user, const char *ids) { return knet_lobby_set_blocks(ids ? ids : "") == 0 ? 0 : -1; }

int set_list_scope(kest_user, int scope) {
    kest_fe.list_scope = scope == 1 || scope == 2 ? scope : 0;
    return 0;
}

// ---- Automatch --------------------------------------------------------------

int automatch_available(kest_user) {
    if (knet_lobby_automatch_ruleset_count() > 0) return 1;
    if (knet_lobby_is_connected()) knet_lobby_automatch_rulesets();
    return knet_lobby_automatch_available();
}

int automatch_ruleset_count(kest_user) { return knet_lobby_automatch_ruleset_count(); }

int get_automatch_ruleset(kest_user, int index, kest_netplay_ruleset_row *out) {
    knet_lobby_ruleset r;
    if (!out || !knet_lobby_get_automatch_ruleset(index, &r)) return 0;
    memset(out, 0, sizeof *out);
    kest_copy(out->id, sizeof out->id, r.id);
    kest_copy(out->label, sizeof out->label, r.label);
    kest_copy(out->caps_summary, sizeof out->caps_summary, r.caps_summary);
    kest_copy(out->game_version, sizeof out->game_version, r.game_version);
    out->players = 2;
    return 1;
}

int automatch_cancel(kest_user) { return knet_lobby_automatch_cancel(); }
int automatch_state(kest_user) { return knet_lobby_automatch_state(); }
int automatch_queued_secs(kest_user) { return knet_lobby_automatch_queued_secs(); }
int automatch_pool(kest_user) { return knet_lobby_automatch_pool(); }

int get_automatch_offer(kest_user, kest_netplay_offer_row *out) {
    knet_automatch_offer o;
    if (!out || !knet_lobby_automatch_offer(&o)) return 0;
    memset(out, 0, sizeof *out);
    kest_copy(out->opponent_name, sizeof out->opponent_name, o.opponent);
    kest_copy(out->country, sizeof out->country, o.opponent_country);
    kest_copy(out->ruleset_label, sizeof out->ruleset_label, o.label);
    out->rtt_ms = o.est_rtt_ms > 0 ? o.est_rtt_ms : -1;
    out->secs_left = o.accept_secs > 0 ? o.accept_secs : 0;
    return 1;
}

int automatch_accept(kest_user, int accept) { return knet_lobby_automatch_accept(accept); }
const char *automatch_message(kest_user) { return knet_lobby_automatch_message(); }

// ---- Session variants -------------------------------------------------------

int variant_count(kest_user) {
    const kest_netplay_config &c = kest_fe.config;
    return c.variants && c.variant_count > 0 ? c.variant_count : 0;
}

const char *get_variant(kest_user u, int index, int *id) {
    if (index < 0 || index >= variant_count(u)) return nullptr;
    if (id) *id = kest_fe.config.variants[index].id;
    return kest_fe.config.variants[index].name;
}

// ---- Account ------------------------------------------------------------------

int account_signin_offered(kest_user) { return knet_account_signin_offered(); }
int account_start_signin(kest_user) { return knet_account_start_signin(); }
int account_state(kest_user) { return knet_account_state(); }
const char *account_handle(kest_user) { return knet_account_handle(); }
const char *account_discord_name(kest_user) { return knet_account_discord_name(); }
const char *account_message(kest_user) { return knet_account_message(); }
int account_sign_out(kest_user) { return knet_account_sign_out(); }
int account_set_handle(kest_user, const char *name) { return knet_account_set_handle(name); }

int reserved_47(kest_user) { return 0; }

// ---- The pump -------------------------------------------------------------------

void pump_account_server() {
    const char *url = get_lobby_url(0);
    if (url && *url && strcmp(url, kest_fe.last_url) != 0) {
        char path[512];
        if (kest_fe.config.resolve_path &&
            kest_fe.config.resolve_path(kest_fe.config.user, "netplay_secret", path, sizeof path))
            knet_account_set_credential_path(path);
        kest_copy(kest_fe.last_url, sizeof kest_fe.last_url, url);
        knet_account_set_server(url);
    }
    knet_account_pump();
    if (knet_account_state() == KNET_ACCOUNT_SIGNED_IN) {
        const char *handle = knet_account_handle();
        const char *shown = knet_lobby_display_name();
        if (handle && *handle && (!shown || strcmp(handle, shown) != 0)) knet_lobby_set_display_name(handle);
    }
}

// One "desync_report" per lobby connection, whatever the driver records.
void pump_fork_report() {
    if (!knet_lobby_is_connected()) {
        kest_fe.fork_reported = 0;
        return;
    }
    const kest_netplay_config &c = kest_fe.config;
    if (kest_fe.fork_reported || !c.fork_info) return;
    uint32_t tick = 0, local = 0, peer = 0;
    char partition[64] = "";
    if (!c.fork_info(c.user, &tick, partition, sizeof partition, &local, &peer)) return;
    kest_fe.fork_reported = 1;
    char exempt[512] = "";
    const kest_netplay_mod_hooks *h = kest_fe.mod_hooks;
    if (h && h->exemptions) {
        int n = h->exemptions(h->user, exempt, sizeof exempt);
        if (n < 0 || (size_t)n >= sizeof exempt) exempt[0] = 0;
        for (char *p = exempt; *p; p++)
            if (*p == '\n') *p = ';';
        size_t len = strlen(exempt);
        if (len && exempt[len - 1] == ';') exempt[len - 1] = 0;
    }
    knet_lobby_desync_info info{tick, partition[0] ? partition : "?", local, peer,
                                knet_lobby_in_lobby() && knet_lobby_is_host(), exempt};
    if (knet_lobby_desync_report(&info) == 0)
        kest_log("netplay: reported a state fork at tick %u (%s), local %08x vs peer %08x -- this records that the "
                 "two peers DIFFERED, not who was wrong",
                 tick, info.partition, local, peer);
}

void pump(kest_user) {
    if (!kest_fe.initialised) return;
    kest_fe.pump_count++;
    // The goodbye of a match that ended or was refused goes on while its
    // room is back (a headless program has no other frames then).
    knet_farewell_pump((uint32_t)knet_sock_now_ms());
    pump_account_server();
    knet_lobby_pump();
    kest_mods_download_step();
    kest_mods_host_republish_step();
    kest_mods_guest_match_step();
    pump_fork_report();
    kest_lan_messages_pump();
    kest_discovery_pump();
    kest_lan_hosting_pump();
    kest_lan_guest_ping_pump();
    kest_lan_room_poll();
    kest_lan_keepalive_step();
    if (kest_fe.config.auto_ready && !kest_in_lan_room() && knet_lobby_in_lobby() && !knet_lobby_is_host() &&
        !knet_lobby_is_ready())
        knet_lobby_set_ready(1);
}

}  // namespace

// ---- Start and end ------------------------------------------------------------------

int kest_netplay_init(const kest_netplay_config *config) {
    if (!config || !config->game_name || !config->game_name[0]) return -1;
    kest_fe.config = *config;
    int variant = config->default_variant;
    if (!kest_netplay_variant_allowed(variant)) return -1;

    // Everything but the options that live for the process starts afresh.
    kest_netplay_config keep = kest_fe.config;
    int32_t delay = kest_fe.initialised || kest_fe.input_delay ? kest_fe.input_delay : 6;
    int32_t seats = kest_fe.seats_asked ? kest_fe.seats_asked : 2;
    int32_t turn = kest_fe.force_turn, relay = kest_fe.force_input_relay;
    kest_lan_close_links();
    knet_lan_beacon_close(&kest_fe.discovery);
    knet_keepalive_free(kest_fe.lan_alive);  // a front end started again without a shutdown
    memset(&kest_fe, 0, sizeof kest_fe);
    kest_fe.config = keep;
    kest_fe.input_delay = delay ? delay : 6;
    kest_fe.seats_asked = seats;
    kest_fe.force_turn = turn;
    kest_fe.force_input_relay = relay;
    kest_fe.session_variant = variant;
    kest_fe.rollback = 1;
    kest_fe.prediction = 0;
    kest_fe.lan_rtt = -1;
    kest_fe.mod_hooks = config->mod_hooks;

    knet_lobby_identity id{kest_game_name(), kest_game_version(), config->platform, kest_max_players(), 2,
                           config->env_prefix};
    knet_lobby_set_identity(&id);
    knet_lobby_set_caps_hooks(config->caps_hooks);
    if (config->rom_fingerprint && config->rom_fingerprint[0]) knet_lobby_set_rom_fingerprint(config->rom_fingerprint);
    knet_lobby_set_mod_offer_hook(kest_mods_offer, nullptr);
    const kest_netplay_mod_hooks *h = kest_fe.mod_hooks;
    if (h && h->export_package && h->import_package) {
        knet_lobby_set_mod_transfer_hooks(h->export_package, h->release_export, h->import_package, h->user);
        kest_log("netplay: mod transfer hooks installed (this build can send and receive mods)");
    } else {
        knet_lobby_set_mod_transfer_hooks(nullptr, nullptr, nullptr, nullptr);
        kest_log("netplay: %s; this build cannot send or receive mods",
                 h ? "the mod runtime supplied no transfer hooks" : "built without mod support");
    }
    if (kest_max_players() >= 3)
        kest_log("netplay: %d-player rooms online; LAN / Direct IP rooms are two seats in this build",
                 kest_max_players());

    kest_netplay_ops &t = ops_table;
    memset(&t, 0, sizeof t);
    t.get_lobby_url = get_lobby_url;
    t.set_lobby_url = set_lobby_url;
    t.connect = connect_user;
    t.is_connected = is_connected;
    t.pump = pump;
    t.set_display_name = set_display_name;
    t.get_display_name = get_display_name;
    t.refresh_rooms = refresh_rooms;
    t.local_address = local_address;
    t.public_address = public_address;
    t.get_adapter = get_adapter;
    t.last_error = last_error;
    t.clear_error = clear_error;
    t.is_connecting = is_connecting;
    t.reserved_47 = reserved_47;
    t.online_player_count = online_player_count;
    t.get_online_player = get_online_player;
    t.account_signin_offered = account_signin_offered;
    t.account_start_signin = account_start_signin;
    t.account_state = account_state;
    t.account_handle = account_handle;
    t.account_discord_name = account_discord_name;
    t.account_message = account_message;
    t.account_sign_out = account_sign_out;
    t.account_set_handle = account_set_handle;
    t.set_blocked_accounts = set_blocked_accounts;
    t.set_list_scope = set_list_scope;
    t.automatch_available = automatch_available;
    t.automatch_ruleset_count = automatch_ruleset_count;
    t.get_automatch_ruleset = get_automatch_ruleset;
    t.automatch_cancel = automatch_cancel;
    t.automatch_state = automatch_state;
    t.automatch_queued_secs = automatch_queued_secs;
    t.automatch_pool = automatch_pool;
    t.get_automatch_offer = get_automatch_offer;
    t.automatch_accept = automatch_accept;
    t.automatch_message = automatch_message;
    t.variant_count = variant_count;
    t.get_variant = get_variant;
    kest_rooms_install(&t);
    kest_match_install(&t);
    kest_chat_install(&t);
    kest_mods_install(&t);

    kest_fe.initialised = 1;
    return 0;
}

const kest_netplay_ops *kest_netplay_api() { return kest_fe.initialised ? &ops_table : nullptr; }

void kest_netplay_shutdown() {
    if (!kest_fe.initialised) return;
    kest_netplay_leave();
    knet_keepalive_free(kest_fe.lan_alive);
    kest_fe.lan_alive = nullptr;
    knet_lobby_reset();
    knet_lan_beacon_close(&kest_fe.discovery);
    kest_fe.discovery_tried = 0;
    kest_fe.initialised = 0;
}
