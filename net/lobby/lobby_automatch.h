// Automatch: a server-side queue that offers an opponent, with the client's
// RTT to a probe point the server names. Its state survives a reset of the
// lobby client.
#pragma once

#include <cstdint>

#include "net/lobby/lobby_json.h"

enum knet_automatch_state { KNET_AM_IDLE, KNET_AM_QUEUED, KNET_AM_OFFER, KNET_AM_ACCEPTED, KNET_AM_FAILED };

struct knet_automatch_offer {
    char opponent[64];
    char opponent_country[8];
    char ruleset_id[48];
    char label[64];
    int32_t est_rtt_ms;
    int32_t accept_secs;
};
static_assert(sizeof(knet_automatch_offer) == 192);

struct knet_lobby_ruleset {
    char id[48];
    char label[64];
    char caps_summary[96];
    kest_netplay_match_caps match_caps;
    char game_version[32];
};

int knet_lobby_automatch_rulesets();
int knet_lobby_automatch_available();
int knet_lobby_automatch_ruleset_count();
int knet_lobby_get_automatch_ruleset(int i, knet_lobby_ruleset *out);
int knet_lobby_automatch_queue(const char *ruleset_id, int mods_enabled, const char *exemptions);
int knet_lobby_automatch_accept(int accept);
int knet_lobby_automatch_cancel();
int knet_lobby_automatch_state();
const char *knet_lobby_automatch_message();
int knet_lobby_automatch_pool();
int knet_lobby_automatch_queued_secs();
int knet_lobby_automatch_offer(knet_automatch_offer *out);
void knet_lobby_automatch_fail(const char *message);
int knet_lobby_automatch_send_rtt();
int knet_lobby_probe_send();
int knet_lobby_automatch_rtt();

// Everything back to the state of a fresh process (the measured RTT too).
void knet_lobby_automatch_reset();

// For the client: replies, the probe answer step of the pump, going idle.
bool knet_lobby_automatch_dispatch(const char *op, const char *json);
void knet_lobby_automatch_idle();
void knet_lobby_probe_step();
// An "error" reply: true when it ended an automatch request.
bool knet_lobby_automatch_error(const char *json);
