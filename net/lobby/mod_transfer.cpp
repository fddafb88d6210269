// The mod transfer as this program carries it: without an ICE agent every
// request fails when the direct link cannot open.
#include "net/lobby/mod_transfer.h"

#include <cstdio>
#include <cstring>

#include "net/lobby/lobby_client.h"
#include "net/lobby/lobby_log.h"

namespace {

struct xfer_state {
    int active;
    int status;  // percent while active; -1 idle or cancelled; -2 failed
    char mod_id[96];
    char error[256];
};
xfer_state xfer = {0, -1, "", ""};

void fail(const char *text) {
    snprintf(xfer.error, sizeof xfer.error, "%s", text && *text ? text : "transfer failed");
    knet_lobby_log("mod transfer failed - %s", xfer.error);
    xfer.active = 0;
    xfer.status = -2;
    xfer.mod_id[0] = 0;
}

}  // namespace

int knet_lobby_request_mod(const char *id, const char *) {
    const char *host = knet_lobby_host_player_id();
    if (!knet_lobby_is_connected() || !knet_lobby_in_lobby() || knet_lobby_is_host() || !host || !*host) return -1;
    if (xfer.active) {
        knet_lobby_log("not asking for %s - already transferring %s", id && *id ? id : "?", xfer.mod_id);
        return -2;
    }
    if (!id || !*id) return -1;
    fail("could not open a direct connection");
    return -1;
}

int knet_lobby_xfer_active() { return xfer.active; }
int knet_lobby_xfer_status() { return xfer.active ? xfer.status : xfer.status == -2 ? -2 : -1; }

int knet_lobby_xfer_error(char *out, size_t size) {
    if (!xfer.error[0] || !out || size == 0) return 0;
    snprintf(out, size, "%s", xfer.error);
    return 1;
}

const char *knet_lobby_xfer_name() { return xfer.active ? xfer.mod_id : ""; }

void knet_lobby_xfer_cancel() {
    if (!xfer.active) return;
    knet_lobby_log("mod transfer cancelled");
    xfer.active = 0;
    xfer.status = -1;
    xfer.mod_id[0] = 0;
}
