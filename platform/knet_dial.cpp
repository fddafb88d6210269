// Connecting to a host of several addresses, the attempts staggered (see
// knet_sock.h): one piece for the lobby connection and the account's
// requests, over the socket layer's connect started without waiting.
#include "platform/knet_sock.h"

namespace {

bool under_way(const knet_sock_dial *d) {
    for (int i = 0; i < d->started; i++)
        if (knet_sock_is_valid(d->socks[i])) return true;
    return false;
}

// Keeps attempt `i` and closes every other one: 1.
int win(knet_sock_dial *d, int i) {
    d->won = i + 1;
    for (int j = 0; j < d->started; j++)
        if (j != i) knet_sock_close(&d->socks[j]);
    return 1;
}

// Starts the attempt of the next address: 1 connected at once, 0 under way,
// -1 failed at once (its reason noted).
int start_next(knet_sock_dial *d, uint64_t now_ms) {
    const int i = d->started++;
    knet_socket s = knet_sock_open_tcp();
    int error = 0;
    int r = -1;
    if (knet_sock_is_valid(s) && knet_sock_set_nonblocking(s) == 0) r = knet_sock_connect_start(s, &d->addrs[i], &error);
    if (r < 0) {
        knet_sock_close(&s);
        d->error = error;
        return -1;
    }
    d->socks[i] = s;
    d->next_ms = now_ms + KNET_DIAL_STAGGER_MS;
    return r == 0 ? 1 : 0;
}

}  // namespace

int knet_sock_dial_start(knet_sock_dial *d, const knet_sock_addr *addrs, int count, uint64_t now_ms) {
    knet_sock_startup();
    if (count < 0) count = 0;
    if (count > KNET_DIAL_MAX) count = KNET_DIAL_MAX;
    for (int i = 0; i < KNET_DIAL_MAX; i++) {
        d->socks[i] = KNET_INVALID_SOCKET;
        if (i < count) d->addrs[i] = addrs[i];
        else d->addrs[i] = knet_sock_addr{};
    }
    d->count = count;
    d->started = 0;
    d->won = 0;
    d->error = 0;
    d->next_ms = now_ms;
    return knet_sock_dial_step(d, now_ms);
}

int knet_sock_dial_step(knet_sock_dial *d, uint64_t now_ms) {
    if (d->won > 0) return 1;
    for (int i = 0; i < d->started; i++) {
        if (!knet_sock_is_valid(d->socks[i])) continue;
        int error = 0;
        const int r = knet_sock_connect_state(d->socks[i], &error);
        if (r > 0) return win(d, i);
        if (r < 0) {
            // A failure lets the next address start at once rather than
            // after the rest of its wait.
            knet_sock_close(&d->socks[i]);
            d->error = error;
            d->next_ms = now_ms;
        }
    }
    while (d->started < d->count && (now_ms >= d->next_ms || !under_way(d))) {
        const int i = d->started;
        const int r = start_next(d, now_ms);
        if (r > 0) return win(d, i);
        if (r == 0) break;
    }
    return under_way(d) ? 0 : -1;
}

void knet_sock_dial_wait(const knet_sock_dial *d, uint64_t now_ms, int ms) {
    if (d->started < d->count) {
        const uint64_t due = d->next_ms > now_ms ? d->next_ms - now_ms : 0;
        if (due < (uint64_t)(ms < 0 ? 0 : ms)) ms = (int)due;
    }
    knet_sock_wait_connects(d->socks, d->started, ms);
}

knet_socket knet_sock_dial_take(knet_sock_dial *d, knet_sock_addr *addr) {
    if (d->won <= 0 || d->won > d->started || d->won > KNET_DIAL_MAX) return KNET_INVALID_SOCKET;
    const int i = d->won - 1;
    knet_socket s = d->socks[i];
    d->socks[i] = KNET_INVALID_SOCKET;
    if (addr) *addr = d->addrs[i];
    return s;
}

void knet_sock_dial_close(knet_sock_dial *d) {
    // Only started attempts hold sockets: a zeroed record closes nothing.
    for (int i = 0; i < d->started && i < KNET_DIAL_MAX; i++) knet_sock_close(&d->socks[i]);
    d->started = d->count;
    d->won = 0;
}
