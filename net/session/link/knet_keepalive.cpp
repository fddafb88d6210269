// The link's keep-alive thread (see knet_keepalive.h).
#include "net/session/link/knet_keepalive.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "platform/plat.h"

struct knet_keepalive {
    std::mutex lock;
    std::condition_variable wake;
    std::thread worker;
    bool started = false;
    bool stop = false;
    // Under the lock.
    bool armed = false;
    knet_socket sock = KNET_INVALID_SOCKET;
    knet_sock_addr peer{};
    uint8_t datagram[64] = {};
    size_t length = 0;
    uint64_t period = KNET_KEEPALIVE_MS;
    // The last datagram of the link or of this thread, monotonic ms.
    std::atomic<uint64_t> last_send_ms{0};
    std::atomic<uint64_t> sent{0};
};

namespace {

uint64_t monotonic_ms() { return plat_monotonic_ns() / 1000000u; }

void run(knet_keepalive *k) {
    std::unique_lock<std::mutex> hold(k->lock);
    while (!k->stop) {
        k->wake.wait_for(hold, std::chrono::milliseconds(KNET_KEEPALIVE_MS / 4));
        if (k->stop || !k->armed) continue;
        uint64_t now = monotonic_ms();
        if (now - k->last_send_ms.load() < k->period) continue;
        // Sent under the lock: the main thread cannot close or re-aim the
        // socket meanwhile (it disarms first).
        knet_sock_sendto(k->sock, k->datagram, k->length, &k->peer);
        k->last_send_ms.store(now);
        k->sent.fetch_add(1);
    }
}

}  // namespace

knet_keepalive *knet_keepalive_create() { return new (std::nothrow) knet_keepalive(); }

void knet_keepalive_free(knet_keepalive *k) {
    if (!k) return;
    {
        std::lock_guard<std::mutex> hold(k->lock);
        k->stop = true;
        k->armed = false;
    }
    k->wake.notify_all();
    if (k->worker.joinable()) k->worker.join();
    delete k;
}

void knet_keepalive_arm(knet_keepalive *k, knet_socket sock, const knet_sock_addr *peer, const uint8_t *datagram,
                        size_t length, uint64_t period_ms) {
    if (!k || !peer || !datagram || length == 0 || length > sizeof k->datagram || !knet_sock_is_valid(sock)) return;
    std::lock_guard<std::mutex> hold(k->lock);
    k->sock = sock;
    k->peer = *peer;
    memcpy(k->datagram, datagram, length);
    k->length = length;
    k->period = period_ms ? period_ms : KNET_KEEPALIVE_MS;
    k->armed = true;
    if (!k->started) {
        k->started = true;
        k->last_send_ms.store(monotonic_ms());
        try {
            k->worker = std::thread(run, k);
        } catch (...) {
            k->armed = false;  // no thread: the link runs as before
        }
    }
}

void knet_keepalive_disarm(knet_keepalive *k) {
    if (!k) return;
    std::lock_guard<std::mutex> hold(k->lock);
    k->armed = false;
}

void knet_keepalive_note_send(knet_keepalive *k) {
    if (k) k->last_send_ms.store(monotonic_ms());
}

uint64_t knet_keepalive_count(const knet_keepalive *k) { return k ? k->sent.load() : 0; }
