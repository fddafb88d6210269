// Mod packages between a room's host and a guest: the guest asks the host
// through a lobby signal, and the package travels over a direct link between
// the two players that an ICE agent negotiates, its negotiation messages
// relayed as lobby signals too. The host sends a small JSON header, then the
// package; the guest checks its size and hands it to the mod runtime's
// install hook. A link through a relay server refuses packages over 5 MiB.
//
// This program builds no ICE agent: the agent below is a table of stubs whose
// creation always fails, so every transfer ends at its first step. Tests put
// an agent of their own in its place.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- The ICE agent ----------------------------------------------------------
struct knet_ice_agent;

struct knet_ice_signal {
    int32_t kind;
    uint8_t flag;
    char text[2048];
};
static_assert(sizeof(knet_ice_signal) == 2056);

struct knet_ice_config {
    const char *stun_host;
    uint16_t stun_port;
    const char *turn_host;  // null: no TURN
    uint16_t turn_port;
    const char *turn_user;
    const char *turn_password;
    int32_t controlling;  // 1 on the sender
};

typedef void (*knet_ice_signal_fn)(const knet_ice_signal *signal, void *user);

struct knet_ice_ops {
    int (*create)(knet_ice_agent **out, const knet_ice_config *config, knet_ice_signal_fn on_signal, void *user);
    void (*destroy)(knet_ice_agent **agent);
    void (*poll)(knet_ice_agent *agent);
    int (*state)(knet_ice_agent *agent);  // 0..5
    bool (*failed)(knet_ice_agent *agent, char *reason, size_t size);
    int (*progress)(knet_ice_agent *agent);  // percent, or negative
    // A received message; its buffer (malloc) belongs to the caller.
    bool (*receive)(knet_ice_agent *agent, uint8_t **data, uint64_t *length);
    // Takes the buffer (malloc) in any case.
    int (*send)(knet_ice_agent *agent, uint8_t *buffer, uint64_t length);
    bool (*send_done)(knet_ice_agent *agent);
    void (*selected_path)(knet_ice_agent *agent, char *out, size_t size);
    void (*add_remote)(knet_ice_agent *agent, const knet_ice_signal *signal);
};

// The agent in use; null restores this program's stubs.
void knet_ice_set_ops(const knet_ice_ops *ops);
const char *knet_ice_state_name(int state);

// ---- The transfer -----------------------------------------------------------
// The mod runtime's hooks. export packs an installed package (freed by
// release) and gives its SHA-256 as 64 hex digits; install receives bytes from
// another player with the SHA-256 the header announced to check them against.
typedef int (*knet_mod_export_fn)(const char *id, const char *version, uint8_t **package, uint64_t *length,
                                  char *sha256, size_t sha_size, char *reason, size_t reason_size, void *user);
typedef void (*knet_mod_release_fn)(uint8_t *package);
typedef int (*knet_mod_install_fn)(const uint8_t *package, uint64_t length, const char *sha256, char *id,
                                   size_t id_size, char *version, size_t version_size, char *reason,
                                   size_t reason_size, void *user);
// Null hooks: this build cannot send or receive mods.
void knet_lobby_set_mod_transfer_hooks(knet_mod_export_fn export_fn, knet_mod_release_fn release_fn,
                                       knet_mod_install_fn install_fn, void *user);

constexpr uint64_t KNET_MOD_RELAY_CAP = 5u * 1024 * 1024;

// Guest: asks the host for a package. 0 asked; -1 not possible, not sent or
// the link could not open; -2 a transfer is already running.
int knet_lobby_request_mod(const char *id, const char *version);
// 1 while a transfer runs.
int knet_lobby_xfer_active();
// Percent while active; when idle -2 after a failure, else -1.
int knet_lobby_xfer_status();
// 1 with the last failure text, 0 when there is none.
int knet_lobby_xfer_error(char *out, size_t size);
// The package in transfer, else empty.
const char *knet_lobby_xfer_name();
void knet_lobby_xfer_cancel();

// For the lobby client: received signals, the pump step and the reset.
void knet_lobby_xfer_serve_request(const char *asker, const char *text);
void knet_lobby_xfer_refused(const char *from, const char *text);
void knet_lobby_xfer_remote_signal(const char *from, int type, int flag, const char *text);
void knet_lobby_xfer_receive(uint8_t *package, uint64_t length);
void knet_lobby_xfer_pump();
void knet_lobby_xfer_fail(const char *text);
// Everything back to the state of a fresh connection.
void knet_lobby_xfer_reset();
