// The STUN Binding query and its response parser.
#include "net/lobby/stun.h"

#include <cstdio>
#include <cstring>

#include "net/lobby/netif.h"
#include "platform/knet_sock.h"

namespace {

// knet_stun_config_init hands out a pointer to this buffer, not a copy, so a config filled earlier
// sees a host set later.
char default_server[128] = "stun.l.google.com";
const uint32_t cookie = 0x2112A442u;

// Both readers assemble the value byte by byte, so the data needs no alignment and the machine's
// byte order does not matter.
uint16_t be16(const uint8_t *p) { return (uint16_t)(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

}  // namespace

void knet_stun_set_default_server(const char *host) {
    const char *use = host && *host ? host : "stun.l.google.com";
    knet_copy_bounded(default_server, sizeof default_server, use, strlen(use));
}

const char *knet_stun_default_server() { return default_server; }

void knet_stun_config_init(knet_stun_config *c) {
    if (!c) return;
    c->server_host = default_server;
    c->server_port = KNET_STUN_DEFAULT_PORT;
    c->timeout_ms = 750;
}

// A bare header: type 0x0001, a body length of 0 as there are no attributes, the cookie in network
// order, then the transaction id by which the answer is recognised.
void knet_stun_build_request(const uint8_t id[12], uint8_t out[20]) {
    out[0] = 0x00;
    out[1] = 0x01;
    out[2] = out[3] = 0;
    out[4] = 0x21;
    out[5] = 0x12;
    out[6] = 0xA4;
    out[7] = 0x42;
    memcpy(out + 8, id, 12);
}

// Checks the header, then walks the attributes and remembers the plain and the XORed address. The
// outputs are written only on success, and either may be null; `id` must not be.
int knet_stun_parse_response(const uint8_t *d, size_t n, const uint8_t id[12], uint32_t *address, uint16_t *port) {
    if (!d || n < 20 || be16(d) != 0x0101 || be32(d + 4) != cookie) return -1;
    // Tested before the body, so a reply to another transaction gives 1 even when its attributes
    // are bad.
    if (memcmp(d + 8, id, 12) != 0) return 1;
    size_t length = be16(d + 2);
    // The body must fill the datagram exactly: one IPv4 address attribute takes 4 + 8 bytes, so
    // length is 12 and n is 32.
    if (length % 4 || length != n - 20 || length == 0) return -1;
    bool have_xor = false, have_plain = false;
    uint32_t xor_addr = 0, plain_addr = 0;
    uint16_t xor_port = 0, plain_port = 0;
    size_t at = 20;
    // The body and each padded attribute are multiples of 4, and the check below keeps `at` within
    // n, so the subtraction cannot wrap and the walk ends exactly at n.
    while (n - at >= 4) {
        uint16_t type = be16(d + at), vlen = be16(d + at + 2);
        // Values are padded to 4 bytes, and vlen leaves the padding out: 5 becomes 8.
        size_t padded = ((size_t)vlen + 3) & ~(size_t)3;
        if (padded > n - at - 4) return -1;
        const uint8_t *v = d + at + 4;
        if (type == 0x0001 || type == 0x0020) {
            // Only family 1 (IPv4) with its 8-byte value is accepted; an address of another family
            // rejects the whole response.
            if (vlen != 8 || v[0] != 0 || v[1] != 1) return -1;
            uint16_t p = be16(v + 2);
            uint32_t a = be32(v + 4);
            if (type == 0x0020) {
                // Undoes the XOR with the cookie, the port using its upper 16 bits: 0xE242 ^
                // 0x2112 = 0xC350, port 50000, and 0xEA12D547 ^ 0x2112A442 = 0xCB007105,
                // 203.0.113.5.
                p ^= 0x2112;
                a ^= cookie;
            }
            if ((a >> 24) < 1 || (a >> 24) > 223 || a == 0xFFFFFFFFu || p == 0) return -1;
            if (type == 0x0020) {
                have_xor = true;
                xor_addr = a;
                xor_port = p;
            } else {
                have_plain = true;
                plain_addr = a;
                plain_port = p;
            }
        }
        at += 4 + padded;
    }
    if (!have_xor && !have_plain) return -1;
    if (address) *address = have_xor ? xor_addr : plain_addr;
    if (port) *port = have_xor ? xor_port : plain_port;
    return 0;
}

// Sends one request repeatedly from a single socket until knet_stun_parse_response accepts an
// answer or the time is up. Once the socket is bound, every exit goes through `done`, which closes
// it and clears the outputs unless the query succeeded.
int knet_stun_query(const knet_stun_config *config, const char *bind_endpoint, uint32_t *address, uint16_t *port) {
    if (address) *address = 0;
    if (port) *port = 0;
    if (!address || !port) return -1;
    knet_stun_config c;
    knet_stun_config_init(&c);
    if (config) {
        if (config->server_host && *config->server_host) c.server_host = config->server_host;
        if (config->server_port) c.server_port = config->server_port;
        c.timeout_ms = config->timeout_ms;
    }
    // The config's time-out was copied unchecked above; this brings it into 1..1000 ms.
    int timeout = c.timeout_ms <= 0 ? 750 : c.timeout_ms > 1000 ? 1000 : c.timeout_ms;
    knet_sock_startup();
    knet_sock_addr server;
    if (knet_sock_resolve_ipv4(c.server_host, c.server_port, &server) != 0) return -2;
    uint8_t id[12], request[20];
    // One id serves all resends, so a late answer to an earlier send still counts.
    if (knet_sock_random_bytes(id, sizeof id) != 0) return -6;
    knet_stun_build_request(id, request);
    knet_sock_addr local = knet_sock_addr_ipv4(0, 0);
    if (bind_endpoint && *bind_endpoint) {
        char host[64];
        uint16_t bind_port = 0;
        // A bind endpoint must name a port; port 0 is refused here, and a system-chosen port comes
        // from passing no endpoint.
        if (knet_sock_split_host_port(bind_endpoint, host, sizeof host, &bind_port) != 0 || !bind_port) return -1;
        if (knet_sock_resolve_ipv4(host, bind_port, &local) != 0) return -2;
    }
    knet_socket s = knet_sock_open_udp();
    if (!knet_sock_is_valid(s)) return -3;
    if (local.port_be != 0) knet_sock_set_reuseaddr(s, true);  // a system-chosen port is shared with nobody
    knet_sock_set_nonblocking(s);
    if (knet_sock_bind(s, &local) != 0) {
        knet_sock_close(&s);
        return -7;
    }
    uint64_t t0 = knet_sock_now_ms();
    // The gap before a resend starts at 250 ms and grows. With a 750 ms time-out requests leave at
    // about 0 and 250 ms; with 1000 ms at about 0, 250 and 750 ms.
    uint64_t interval = 250;
    bool malformed = false;
    int result = -4;
    for (;;) {
        uint64_t spent = knet_sock_now_ms() - t0;
        if (spent >= (uint64_t)timeout) break;
        if (knet_sock_sendto(s, request, sizeof request, &server) != (int)sizeof request) {
            result = -3;
            goto done;
        }
        // Wait for answers until this interval ends; answers that are not ours
        // (or not valid) do not bring the next request forward.
        {
            uint64_t interval_end = knet_sock_now_ms() + interval;
            for (;;) {
                uint64_t now = knet_sock_now_ms();
                // Compared before subtracting, since the unsigned difference would wrap once the
                // time-out has passed.
                uint64_t left = (uint64_t)timeout > now - t0 ? (uint64_t)timeout - (now - t0) : 0;
                uint64_t wait = interval_end > now ? interval_end - now : 0;
                if (wait > left) wait = left;
                if (wait == 0) break;
                int ready = knet_sock_wait_readable(s, (int)wait);
                if (ready < 0) {
                    result = -3;
                    goto done;
                }
                if (ready == 0) break;
                uint8_t buf[2048];
                knet_sock_addr from;
                int would_block = 0;
                int n = knet_sock_recvfrom(s, buf, sizeof buf, &from, &would_block);
                if (n < 0) {
                    // A socket reported readable may still have nothing to read; that is a reason
                    // to wait again, not a failure.
                    if (would_block) continue;
                    result = -3;
                    goto done;
                }
                // Datagrams from any address or port but the queried server's are dropped and do
                // not count as malformed.
                if (!knet_sock_addr_equal(&from, &server)) continue;
                int parsed = knet_stun_parse_response(buf, (size_t)n, id, address, port);
                if (parsed == 0) {
                    result = 0;
                    goto done;
                }
                // A bad answer is only noted, as a valid one may still arrive; an answer to
                // another transaction (1) leaves no trace.
                if (parsed < 0) malformed = true;
            }
        }
        interval = interval < (uint64_t)timeout / 2 ? interval * 2 : (uint64_t)timeout;
    }
    // Reached only when time runs out; socket failures jump past it and keep their -3.
    result = malformed ? -5 : -4;
done:
    if (result != 0) {
        *address = 0;
        *port = 0;
    }
    knet_sock_close(&s);
    return result;
}

// Passes on knet_stun_query's codes and adds -1 for a buffer too small for the text; 16 bytes hold
// every address. `out` is left empty on failure.
int knet_stun_public_ipv4_text(const knet_stun_config *config, char *out, size_t size) {
    if (!out || size == 0) return -1;
    out[0] = 0;
    uint32_t a;
    uint16_t p;
    int r = knet_stun_query(config, nullptr, &a, &p);
    if (r != 0) return r;
    int n = snprintf(out, size, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    if (n < 0 || (size_t)n >= size) {
        out[0] = 0;
        return -1;
    }
    return 0;
}
