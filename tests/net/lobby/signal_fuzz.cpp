// The signal texts' fuzz body (see signal_fuzz.h).
#include "signal_fuzz.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "net/lobby/lobby_client.h"
#include "net/lobby/lobby_client_state.h"
#include "net/lobby/lobby_log.h"
#include "net/lobby/mod_transfer.h"

namespace {

void quiet(const char *, void *) {}

// An agent that connects at once and takes everything it is given.
knet_ice_agent *const agent = (knet_ice_agent *)0x1;
// The handed-out pointer is the address 1 and must never be dereferenced: the functions here
// ignore it, and destroy only clears the caller's copy.
int create(knet_ice_agent **out, const knet_ice_config *, knet_ice_signal_fn, void *) {
    *out = agent;
    return 0;
}
void destroy(knet_ice_agent **a) { *a = nullptr; }
void poll(knet_ice_agent *) {}
int state(knet_ice_agent *) { return 3; }
bool failed(knet_ice_agent *, char *, size_t) { return false; }
int progress(knet_ice_agent *) { return 50; }
bool receive(knet_ice_agent *, uint8_t **, uint64_t *) { return false; }
// The buffer belongs to this function once it is called, so it is freed at once, which is why
// send_done can always answer true.
int send(knet_ice_agent *, uint8_t *buffer, uint64_t) {
    free(buffer);
    return 0;
}
bool send_done(knet_ice_agent *) { return true; }
void path(knet_ice_agent *, char *out, size_t size) { snprintf(out, size, "relay"); }
// The text comes from another player's message, so a terminator must lie inside the array; abort
// ends the run on the input that broke this.
void add_remote(knet_ice_agent *, const knet_ice_signal *s) {
    if (!memchr(s->text, 0, sizeof s->text)) abort();
}
const knet_ice_ops ops = {create, destroy, poll, state, failed, progress, receive, send, send_done, path, add_remote};

// The caller owns the 64 zeroed bytes and gives them back through release. The hash text is 64
// zeros from "%064d", not a digest of those bytes.
int exports(const char *, const char *, uint8_t **package, uint64_t *length, char *sha, size_t sha_size, char *,
            size_t, void *) {
    *package = (uint8_t *)calloc(64, 1);
    *length = 64;
    snprintf(sha, sha_size, "%064d", 0);
    return 1;
}
void release(uint8_t *p) { free(p); }
int install(const uint8_t *, uint64_t, const char *sha, char *, size_t, char *, size_t, char *, size_t, void *) {
    return sha && strlen(sha) < 65;
}

void set_up() {
    static bool done = false;
    if (!done) knet_lobby_set_log_sink(quiet, nullptr);
    done = true;
    knet_ice_set_ops(&ops);
    knet_lobby_set_mod_transfer_hooks(exports, release, install, nullptr);
}

// Run after each message: the status stays within -2 to 100, an error text ends inside its buffer,
// and an active transfer has a name.
bool consistent() {
    int status = knet_lobby_xfer_status();
    if (status < -2 || status > 100) return false;
    char error[256];
    if (knet_lobby_xfer_error(error, sizeof error) && !memchr(error, 0, sizeof error)) return false;
    return !knet_lobby_xfer_active() || knet_lobby_xfer_name()[0];
}

}  // namespace

bool signal_fuzz_one(const uint8_t *data, size_t size) {
    set_up();
    if (size == 0) return true;
    knet_lobby_xfer_reset();
    const uint8_t *body = data + 1;
    size_t n = size - 1;
    if (data[0] % SIGNAL_FUZZ_TARGETS == SIGNAL_FUZZ_SIGNAL) {
        // A host whose plan holds two packages reads whatever players send.
        kest_netplay_match_caps &plan = knet_lobby.match_caps;
        memset(&plan, 0, sizeof plan);
        plan.valid = 1;
        plan.mod_count = 2;
        strcpy(plan.mods[0].id, "pkg");
        strcpy(plan.mods[0].version, "2");
        strcpy(plan.mods[1].id, "hd");
        strcpy(plan.mods[1].version, "1");
        std::string text((const char *)body, n);
        size_t at = 0;
        // Each line is one message. Because `at` may equal the size, "a\nb\n" gives "a", "b" and a
        // last empty message, and an empty input gives one empty message.
        while (at <= text.size()) {
            size_t end = text.find('\n', at);
            std::string one = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            knet_lobby_dispatch(one.c_str());
            knet_lobby_xfer_pump();
            if (!consistent()) return false;
            if (end == std::string::npos) break;
            at = end + 1;
        }
        memset(&plan, 0, sizeof plan);
        return true;
    }
    // The direct link's messages: the header, then the package, each as long
    // as the input's next byte says.
    size_t at = 0;
    // With the body {2, a, b, 5, c} the first message is "ab"; the second asks for five bytes, is
    // cut to the one left, and the loop ends.
    for (int m = 0; m < 3 && at < n; m++) {
        size_t len = body[at++];
        if (len > n - at) len = n - at;
        // An allocation of the exact length lets the address sanitizer see a read past the
        // message. Nothing here frees it: knet_lobby_xfer_receive takes the buffer.
        uint8_t *msg = (uint8_t *)malloc(len ? len : 1);
        memcpy(msg, body + at, len);
        at += len;
        knet_lobby_xfer_receive(msg, len);
        if (!consistent()) return false;
    }
    return true;
}
