// Host endpoint discovery (UPnP, NAT-PMP, STUN), the reachability probe and
// the controller that the lobby client runs on every pump.
#include "net/lobby/hostep.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/lobby/netif.h"
#include "net/lobby/stun.h"
#include "platform/plat.h"

namespace {

// Finds a public UDP endpoint for a hosting player, reports it to the lobby, and on a joining
// player tests whether that endpoint can be reached directly. knet_hostep_pump drives both roles
// without waiting: knet_hostep_step advances a numbered state from SSDP (0) through UPnP requests
// (1 to 3) and NAT-PMP (4 and 5) to STUN (6) and done (7), and a failed stage falls through to the
// next. The hosting socket stays open throughout, because the same port carries STUN traffic and
// answers probes. knet_hostep_ctl owns one discovery and one probe series by pointer, and both are
// heap blocks freed here. Calling knet_hostep_release before dropping a discovery is what asks the
// router to remove its mapping.
char ssdp_target[64] = "239.255.255.250:1900";
char route_file[256] = "/proc/net/route";
uint16_t natpmp_port = 5351;

// Both lengths leave out the terminating zero, since the datagrams carry the text without it. This
// relies on the macros being string literals, where sizeof counts the array and not a pointer.
const size_t prefix_len = sizeof KNET_PROBE_PREFIX - 1;
const size_t answer_len = sizeof KNET_PROBE_ANSWER - 1;

// Measures src with strlen, so src must not be null.
void set_text(char *dst, size_t size, const char *src) { knet_copy_bounded(dst, size, src, strlen(src)); }

void dotted(uint32_t a, char *out, size_t size) {
    snprintf(out, size, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
}

// The single exit for success and failure. A null or empty endpoint means failure, and then method
// and message are ignored. The hosting socket is left open on purpose, so that drain_main can go
// on answering probes after discovery has ended.
void finish(knet_hostep *d, const char *endpoint, const char *method, const char *message) {
    d->status.done = 1;
    d->state = 7;
    set_text(d->status.phase, sizeof d->status.phase, "done");
    knet_sock_close(&d->ssdp);
    knet_sock_close(&d->natpmp);
    knet_http_reset(&d->http);
    if (endpoint && *endpoint) {
        set_text(d->status.endpoint, sizeof d->status.endpoint, endpoint);
        set_text(d->status.method, sizeof d->status.method, method);
        set_text(d->status.message, sizeof d->status.message, message);
    } else {
        d->status.endpoint[0] = 0;
        d->status.method[0] = 0;
        set_text(d->status.message, sizeof d->status.message,
                 "Could not find a public address for this machine: the lobby server will relay the match.");
    }
}

// Last stage, so a server name that does not split or resolve, or a failure to get random bytes,
// ends discovery with no endpoint. Nothing is sent here: next_stun_send is set to now, which makes
// the first request due on the next stun_step.
void begin_stun(knet_hostep *d) {
    d->state = 6;
    set_text(d->status.phase, sizeof d->status.phase, "stun");
    d->stun_sent = 0;
    d->next_stun_send = knet_sock_now_ms();
    char host[128];
    uint16_t port = 0;
    if (knet_sock_split_host_port(d->stun_text, host, sizeof host, &port) != 0 || !port ||
        knet_sock_resolve_ipv4(host, port, &d->stun_server) != 0 || knet_sock_random_bytes(d->stun_id, 12) != 0)
        finish(d, nullptr, nullptr, nullptr);
}

// Both the entry to NAT-PMP and the common way out of a failed UPnP stage, which is why it first
// closes the SSDP socket and resets the HTTP request. Anything missing here, such as a readable
// route file or a default gateway, moves straight on to STUN.
void begin_natpmp(knet_hostep *d) {
    knet_sock_close(&d->ssdp);
    knet_http_reset(&d->http);
    if (!d->router_allowed) return begin_stun(d);
    std::vector<uint8_t> routes;
    if (plat_read_file_max(route_file, 1 << 20, routes) != PLAT_READ_OK) return begin_stun(d);
    // The file is read as raw bytes, and knet_hostep_read_gateway scans it as a C string, so it
    // needs this terminator.
    routes.push_back(0);
    if (!knet_hostep_read_gateway((const char *)routes.data(), d->gateway, sizeof d->gateway) ||
        knet_sock_resolve_ipv4(d->gateway, natpmp_port, &d->gateway_addr) != 0)
        return begin_stun(d);
    d->natpmp = knet_udp_open_bound(0, nullptr);
    // Version 0, opcode 0 asks the gateway for its external address. The port mapping is requested
    // later, once natpmp_step has that answer.
    const uint8_t request[2] = {0, 0};
    if (!knet_sock_is_valid(d->natpmp) || knet_sock_sendto(d->natpmp, request, 2, &d->gateway_addr) != 2) {
        knet_sock_close(&d->natpmp);
        return begin_stun(d);
    }
    d->state = 4;
    set_text(d->status.phase, sizeof d->status.phase, "nat-pmp");
    d->deadline = knet_sock_now_ms() + 800;
}

// Reads the hosting socket in every state, including done, because players may probe long after
// the endpoint was found. The same socket receives STUN replies, so each datagram is first tested
// as a probe and then, in state 6 alone, as a STUN response.
void drain_main(knet_hostep *d) {
    uint8_t buf[1500];
    // The limit stops a steady stream of datagrams from holding up the pump. Whatever is left
    // waits in the socket for the next step.
    for (int budget = 0; budget < 256; budget++) {
        knet_sock_addr from;
        int would_block = 0;
        int n = knet_sock_recvfrom(d->hosting, buf, sizeof buf, &from, &would_block);
        if (n < 0) {
            if (would_block) return;
            // An error other than would-block concerns a single receive, so reading goes on and
            // uses up one unit of the budget.
            continue;
        }
        if ((size_t)n > prefix_len && !memcmp(buf, KNET_PROBE_PREFIX, prefix_len)) {
            // Bounds the copy below. The answer is the answer text followed by whatever came after
            // the prefix, so its length is n - prefix_len + answer_len, which has to fit in 300
            // bytes. The echoed tail is what the prober compares with its own token.
            if (n < 252) {
                uint8_t answer[300];
                memcpy(answer, KNET_PROBE_ANSWER, answer_len);
                memcpy(answer + answer_len, buf + prefix_len, (size_t)n - prefix_len);
                knet_sock_sendto(d->hosting, answer, answer_len + (size_t)n - prefix_len, &from);
                d->status.probe_answers++;
            }
            continue;
        }
        if (d->state != 6) continue;
        uint32_t address;
        uint16_t port;
        if (knet_stun_parse_response(buf, (size_t)n, d->stun_id, &address, &port) == 0 && port) {
            char ip[20], endpoint[64], message[200];
            dotted(address, ip, sizeof ip);
            snprintf(endpoint, sizeof endpoint, "%s:%u", ip, port);
            snprintf(message, sizeof message,
                     "No UPnP or NAT-PMP router answered. Players reach you only if UDP port %u is forwarded to this "
                     "machine; otherwise the lobby server relays the match.",
                     d->status.port);
            // Moves the state to 7, so a second STUN reply later in this loop is skipped by the
            // state test above.
            finish(d, endpoint, "stun", message);
        }
    }
}

// Starts a SOAP request and returns without waiting; upnp_step or the release loop polls for the
// result. count is the number of name and value pairs, so args holds twice as many strings. A body
// or action header that does not fit gives false instead of a truncated request.
bool soap(knet_hostep *d, const char *action, const char *const *args, int count, size_t body_size, int timeout) {
    std::vector<char> body(body_size);
    char header[160];
    if (knet_soap_body(body.data(), body_size, action, d->service_type, args, count) < 0) return false;
    int n = snprintf(header, sizeof header, "%s#%s", d->service_type, action);
    if (n < 0 || (size_t)n >= sizeof header) return false;
    return knet_http_begin(&d->http, d->control_url, header, body.data(), timeout) == 0;
}

void ssdp_step(knet_hostep *d) {
    char buf[2048];
    for (int budget = 0; budget < 64; budget++) {
        int would_block = 0;
        // One byte is held back for the terminator written at buf[n].
        int n = knet_sock_recvfrom(d->ssdp, buf, sizeof buf - 1, nullptr, &would_block);
        if (n < 0) {
            if (would_block) break;
            continue;
        }
        buf[n] = 0;
        if (!knet_ssdp_parse_location(buf, d->location, sizeof d->location)) continue;
        // The first reply with a usable location wins and closes the socket, so later replies, for
        // example to the second search target, are not read.
        knet_sock_close(&d->ssdp);
        if (knet_http_begin(&d->http, d->location, nullptr, nullptr, 4000) != 0) return begin_natpmp(d);
        d->state = 1;
        // The request itself gets a timeout of 4000, shorter than this 4500 ms, so the deadline
        // acts as a backstop behind the HTTP code's own timeout.
        d->deadline = knet_sock_now_ms() + 4500;
        return;
    }
    if (knet_sock_now_ms() > d->deadline) begin_natpmp(d);
}

// Handles the completed request of the current state and starts the next: 1 is the device
// description, 2 the AddPortMapping reply, 3 the external address reply. A failed request, or a
// status other than 200, abandons UPnP for NAT-PMP.
void upnp_step(knet_hostep *d) {
    int s = knet_http_poll(&d->http);
    if (s != KNET_HTTP_COMPLETE && s != KNET_HTTP_FAILED) {
        if (knet_sock_now_ms() > d->deadline) begin_natpmp(d);
        return;
    }
    if (s == KNET_HTTP_FAILED || d->http.status != 200) return begin_natpmp(d);
    char port_text[8];
    snprintf(port_text, sizeof port_text, "%u", d->status.port);
    if (d->state == 1) {
        if (!knet_upnp_parse_description(knet_http_body(&d->http), d->location, d->control_url, d->service_type) ||
            strncmp(d->control_url, "http://", 7) != 0)
            return begin_natpmp(d);
        const char *h = d->control_url + 7;
        size_t hl = strcspn(h, ":/");
        char host[128];
        knet_copy_bounded(host, sizeof host, h, hl);
        unsigned port = h[hl] == ':' ? (unsigned)strtoul(h + hl + 1, nullptr, 10) & 0xFFFF : 80;
        knet_sock_addr router;
        // The parsed port serves only as a validity check here. The router is resolved with port 9
        // because the socket below is connected merely to learn the local address, and any nonzero
        // port would do for that.
        if (!host[0] || !port || knet_sock_resolve_ipv4(host, 9, &router) != 0) return begin_natpmp(d);
        // The local address that faces the router: a connected UDP socket picks
        // it without sending anything.
        knet_socket probe = knet_sock_open_udp();
        knet_sock_addr local;
        bool known = knet_sock_is_valid(probe) && knet_sock_connect(probe, &router) == 0 &&
                     knet_sock_local_addr(probe, &local) == 0;
        knet_sock_close(&probe);
        if (!known) return begin_natpmp(d);
        dotted(knet_sock_addr_host(&local), d->internal_client, sizeof d->internal_client);
        // Eight pairs. External and internal port are the same number, which is why the endpoint
        // built in state 3 can use status.port.
        const char *args[] = {"NewRemoteHost", "",          "NewExternalPort", port_text,
                              "NewProtocol", "UDP",         "NewInternalPort", port_text,
                              "NewInternalClient", d->internal_client, "NewEnabled", "1",
                              "NewPortMappingDescription", "Tavor netplay host", "NewLeaseDuration", "7200"};
        if (!soap(d, "AddPortMapping", args, 8, 2048, 4000)) return begin_natpmp(d);
        d->state = 2;
        d->deadline = knet_sock_now_ms() + 4500;
    } else if (d->state == 2) {
        // Recorded before the external address is requested, so knet_hostep_release can still
        // delete the mapping if that later request fails and discovery moves on.
        d->mapped_port = d->status.port;
        if (!soap(d, "GetExternalIPAddress", nullptr, 0, 1024, 4000)) return begin_natpmp(d);
        d->state = 3;
        d->deadline = knet_sock_now_ms() + 4500;
    } else {
        char ip[64];
        // A router without a working outside connection can report an empty or all-zero address,
        // which is no use to players, so discovery goes on to NAT-PMP.
        if (!knet_xml_element(knet_http_body(&d->http), "NewExternalIPAddress", ip, sizeof ip) || !ip[0] ||
            !strcmp(ip, "0.0.0.0"))
            return begin_natpmp(d);
        char endpoint[64], message[200];
        snprintf(endpoint, sizeof endpoint, "%.50s:%u", ip, d->status.port);
        snprintf(message, sizeof message, "Your router forwards UDP port %u (UPnP).", d->status.port);
        finish(d, endpoint, "upnp", message);
    }
}

// Two exchanges on one socket: state 4 waits for the external address, state 5 for the port
// mapping. Each request is sent once and has 800 ms; when that runs out, STUN takes over.
void natpmp_step(knet_hostep *d) {
    uint8_t buf[64];
    for (int budget = 0; budget < 64; budget++) {
        knet_sock_addr from;
        int would_block = 0;
        int n = knet_sock_recvfrom(d->natpmp, buf, sizeof buf, &from, &would_block);
        if (n < 0) {
            if (would_block) break;
            continue;
        }
        // Only the gateway speaks NAT-PMP to us, from its port 5351.
        if (!knet_sock_addr_equal(&from, &d->gateway_addr)) continue;
        if (d->state == 4) {
            // The reply opcode is the request opcode plus 128, and bytes 2 and 3 are the result
            // code, zero for success. A datagram that does not fit is skipped, and waiting
            // continues until the deadline.
            if (n < 12 || buf[0] != 0 || buf[1] != 128 || buf[2] || buf[3]) continue;
            dotted((uint32_t)buf[8] << 24 | (uint32_t)buf[9] << 16 | (uint32_t)buf[10] << 8 | buf[11],
                   d->natpmp_external, sizeof d->natpmp_external);
            uint16_t p = d->status.port;
            // Ports go high byte first: 7777 is 0x1E61, sent as 0x1E, 0x61. The first pair is the
            // internal port and the second the external port wanted, here the same.
            const uint8_t request[12] = {0, 1, 0, 0, (uint8_t)(p >> 8), (uint8_t)p, (uint8_t)(p >> 8), (uint8_t)p,
                                         0, 0, 0x1C, 0x20};   // 7200 seconds
            if (knet_sock_sendto(d->natpmp, request, sizeof request, &d->gateway_addr) != (int)sizeof request)
                return begin_stun(d);
            d->state = 5;
            d->deadline = knet_sock_now_ms() + 800;
            continue;
        }
        // The gateway may grant another external port than the one asked for, so the endpoint
        // below uses the port from the reply. The length test inside this expression keeps it from
        // reading bytes that were not received.
        uint16_t mapped = n >= 12 ? (uint16_t)(buf[10] << 8 | buf[11]) : 0;
        // Unlike in state 4, a gateway reply that does not fit ends NAT-PMP at once instead of
        // being skipped.
        if (n < 16 || buf[0] != 0 || buf[1] != 129 || buf[2] || buf[3] || mapped == 0) {
            knet_sock_close(&d->natpmp);
            return begin_stun(d);
        }
        d->mapped_port = mapped;
        d->natpmp_mapping = 1;
        char endpoint[64], message[200];
        snprintf(endpoint, sizeof endpoint, "%s:%u", d->natpmp_external, mapped);
        snprintf(message, sizeof message, "Your router forwards UDP port %u (NAT-PMP).", mapped);
        return finish(d, endpoint, "nat-pmp", message);
    }
    if (knet_sock_now_ms() > d->deadline) {
        knet_sock_close(&d->natpmp);
        begin_stun(d);
    }
}

// Sends up to three requests 500 ms apart and only sends; drain_main picks up the reply. With
// sends at 0, 500 and 1000 ms, discovery gives up at about 1500 ms, which leaves the last request
// its own 500 ms.
void stun_step(knet_hostep *d) {
    uint64_t now = knet_sock_now_ms();
    if (now < d->next_stun_send) return;
    if (d->stun_sent >= 3) return finish(d, nullptr, nullptr, nullptr);
    uint8_t request[20];
    knet_stun_build_request(d->stun_id, request);
    // Sent from the hosting socket because the address and port a STUN server sees belong to the
    // sending socket. Another socket could be given a different outside port by the router.
    knet_sock_sendto(d->hosting, request, sizeof request, &d->stun_server);
    d->stun_sent++;
    d->next_stun_send = now + 500;
}

}  // namespace

void knet_hostep_set_ssdp_target(const char *endpoint) {
    set_text(ssdp_target, sizeof ssdp_target, endpoint && *endpoint ? endpoint : "239.255.255.250:1900");
}

void knet_hostep_set_route_file(const char *path) {
    set_text(route_file, sizeof route_file, path && *path ? path : "/proc/net/route");
}

void knet_hostep_set_natpmp_port(uint16_t port) { natpmp_port = port ? port : 5351; }

// Writes the gateway of the first usable default route as dotted text and returns 1, or returns 0
// if there is none.
int knet_hostep_read_gateway(const char *text, char *out, size_t size) {
    // Lines of "Iface Destination Gateway Flags ...", addresses in hexadecimal
    // as the kernel stores them (the first octet in the lowest byte).
    if (!text) return 0;
    for (const char *line = text; line && *line;) {
        const char *lf = strchr(line, '\n');
        char iface[64], dest[16], gw[16];
        if (sscanf(line, "%63s %15s %15s", iface, dest, gw) == 3) {
            char *e1, *e2;
            unsigned long d = strtoul(dest, &e1, 16), g = strtoul(gw, &e2, 16);
            // A default route has destination 00000000 and a nonzero gateway. The heading line
            // fails here because its words are not entirely hexadecimal, so the end pointers do
            // not reach the terminator.
            if (!*e1 && !*e2 && strlen(dest) == 8 && d == 0 && g != 0) {
                // The lowest byte is the first octet: 0101A8C0 gives C0, A8, 01, 01, which is
                // 192.168.1.1.
                snprintf(out, size, "%lu.%lu.%lu.%lu", g & 0xFF, (g >> 8) & 0xFF, (g >> 16) & 0xFF, (g >> 24) & 0xFF);
                return 1;
            }
        }
        line = lf ? lf + 1 : nullptr;
    }
    return 0;
}

// Returns -1 for a null controller or no memory, -2 if no port could be opened, otherwise 0, even
// when discovery has already ended without an endpoint. ctl->discovery is overwritten without
// being freed, so the caller must have released or dropped an earlier one.
int knet_hostep_start(knet_hostep_ctl *ctl, uint16_t port, const char *stun_server, int router_allowed) {
    if (!ctl) return -1;
    ctl->discovery = nullptr;
    knet_sock_startup();
    knet_hostep *d = (knet_hostep *)calloc(1, sizeof *d);
    if (!d) return -1;
    // calloc leaves zero in these fields, and zero can be a real descriptor. They must be marked
    // invalid before anything tests or closes them.
    d->hosting = d->ssdp = d->natpmp = KNET_INVALID_SOCKET;
    knet_http_init(&d->http);
    // A given port is tried once and not replaced by another. Port 0 means the first free one from
    // 7777 to 7808.
    for (int p = port ? port : 7777; p <= (port ? port : 7808) && !knet_sock_is_valid(d->hosting); p++) {
        d->hosting = knet_udp_open_bound((uint16_t)p, nullptr);
        if (knet_sock_is_valid(d->hosting)) d->status.port = (uint16_t)p;
    }
    if (!knet_sock_is_valid(d->hosting)) {
        free(d);
        return -2;
    }
    const char *no_router = plat_env("KNET_HOST_RELAY_NO_ROUTER");
    d->router_allowed = router_allowed && !(no_router && no_router[0] == '1');
    if (stun_server && *stun_server) set_text(d->stun_text, sizeof d->stun_text, stun_server);
    else snprintf(d->stun_text, sizeof d->stun_text, "%.100s:%u", knet_stun_default_server(), KNET_STUN_DEFAULT_PORT);
    snprintf(d->status.message, sizeof d->status.message, "Opening UDP port %u...", d->status.port);
    // Set before the early returns below, so the caller owns the discovery on each path that
    // returns 0.
    ctl->discovery = d;
    const char *forced = plat_env("KNET_HOST_RELAY_ENDPOINT");
    // The override skips discovery, yet the hosting socket is already open and will still answer
    // probes.
    if (forced && *forced) {
        finish(d, forced, "env", "Advertising KNET_HOST_RELAY_ENDPOINT (test override).");
        return 0;
    }
    if (!d->router_allowed) {
        begin_stun(d);
        return 0;
    }
    char host[64];
    uint16_t ssdp_port = 0;
    knet_sock_addr group;
    d->ssdp = knet_udp_open_bound(0, nullptr);
    if (!knet_sock_is_valid(d->ssdp) || knet_sock_split_host_port(ssdp_target, host, sizeof host, &ssdp_port) != 0 ||
        knet_sock_resolve_ipv4(host, ssdp_port, &group) != 0) {
        knet_sock_close(&d->ssdp);
        begin_natpmp(d);
        return 0;
    }
    // Two searches are sent, since a router may answer to the device type or only to the service
    // type. The replies come back to the same socket and ssdp_step treats them alike.
    for (const char *st : {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                           "urn:schemas-upnp-org:service:WANIPConnection:1"}) {
        char search[320];
        int n = snprintf(search, sizeof search,
                         "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\nST: "
                         "%s\r\n\r\n",
                         st);
        knet_sock_sendto(d->ssdp, search, (size_t)n, &group);
    }
    d->state = 0;
    set_text(d->status.phase, sizeof d->status.phase, "upnp");
    d->deadline = knet_sock_now_ms() + 2500;
    return 0;
}

// Advances discovery by one non-blocking step. The hosting socket is drained first, so a STUN
// reply that has already arrived counts before stun_step can decide to give up.
void knet_hostep_step(knet_hostep *d) {
    if (!d) return;
    drain_main(d);
    switch (d->state) {
        case 0: ssdp_step(d); break;
        case 1:
        case 2:
        case 3: upnp_step(d); break;
        case 4:
        case 5: natpmp_step(d); break;
        case 6: stun_step(d); break;
        default: break;
    }
}

// Closes the sockets and frees the block, but sends nothing to the router. The caller must clear
// its own pointer, as drop_discovery does.
void knet_hostep_destroy(knet_hostep *d) {
    if (!d) return;
    knet_sock_close(&d->hosting);
    knet_sock_close(&d->ssdp);
    knet_sock_close(&d->natpmp);
    knet_http_free(&d->http);
    free(d);
}

// Takes the mapping back from the router before destroying the discovery. The UPnP branch may
// block the caller for about 600 ms, so this belongs in teardown and not in the pump.
void knet_hostep_release(knet_hostep_ctl *ctl) {
    if (!ctl || !ctl->discovery) return;
    knet_hostep *d = ctl->discovery;
    char port_text[8];
    snprintf(port_text, sizeof port_text, "%u", d->mapped_port);
    // natpmp_mapping decides which protocol made the mapping in mapped_port. control_url alone
    // cannot, as it may be left over from a UPnP attempt that failed before NAT-PMP succeeded.
    if (d->mapped_port && d->control_url[0] && !d->natpmp_mapping) {
        const char *args[] = {"NewRemoteHost", "", "NewExternalPort", port_text, "NewProtocol", "UDP"};
        if (soap(d, "DeletePortMapping", args, 3, 1024, 600)) {
            uint64_t start = knet_sock_now_ms();
            for (;;) {
                int s = knet_http_poll(&d->http);
                if (s == KNET_HTTP_COMPLETE || s == KNET_HTTP_FAILED || knet_sock_now_ms() - start >= 600) break;
                // 10000 microseconds, so the request is polled about every 10 ms.
                knet_sock_sleep_us(10000);
            }
        }
    } else if (d->natpmp_mapping && d->gateway[0] && d->mapped_port) {
        uint16_t p = d->status.port;
        // A lifetime of zero asks for removal. The mapping is named by its internal port, hence
        // status.port and not mapped_port, which may differ. No reply is awaited.
        const uint8_t request[12] = {0, 1, 0, 0, (uint8_t)(p >> 8), (uint8_t)p, 0, 0, 0, 0, 0, 0};
        knet_socket s = knet_sock_open_udp();
        if (knet_sock_is_valid(s)) knet_sock_sendto(s, request, sizeof request, &d->gateway_addr);
        knet_sock_close(&s);
    }
    knet_hostep_destroy(d);
    ctl->discovery = nullptr;
}

// ---- Controller -------------------------------------------------------

knet_hostep_ctl *knet_hostep_ctl_create() { return (knet_hostep_ctl *)calloc(1, sizeof(knet_hostep_ctl)); }

// Forgets the target and the last report as well as the running series, so the next probe step
// starts afresh with no delay.
void knet_hostep_probe_clear(knet_hostep_ctl *ctl) {
    if (!ctl) return;
    if (ctl->probe) {
        knet_sock_close(&ctl->probe->socket);
        free(ctl->probe);
        ctl->probe = nullptr;
    }
    ctl->probe_running = 0;
    ctl->probe_target[0] = 0;
    ctl->reported_path[0] = 0;
    ctl->next_probe = 0;
}

namespace {

void drop_discovery(knet_hostep_ctl *ctl) {
    knet_hostep_destroy(ctl->discovery);
    ctl->discovery = nullptr;
}

// Frees the running series and reports its result, so callers must not touch their probe pointer
// afterwards; they return at once. The next series is scheduled whether or not the report was
// sent: after 45 s for a direct path, after 20 s otherwise.
void end_series(knet_hostep_ctl *ctl, const knet_hostep_params *p, const char *path) {
    if (ctl->probe) {
        knet_sock_close(&ctl->probe->socket);
        free(ctl->probe);
        ctl->probe = nullptr;
    }
    ctl->probe_running = 0;
    char text[64];
    snprintf(text, sizeof text, "{\"op\":\"path_report\",\"path\":\"%s\"}", path);
    // A send result of 0 means accepted. Only then are the reported path and the counter updated.
    if (p->send && p->send(text, p->user) == 0) {
        set_text(ctl->reported_path, sizeof ctl->reported_path, path);
        ctl->path_reports++;
    }
    ctl->next_probe = knet_sock_now_ms() + (!strcmp(path, "direct") ? 45000 : 20000);
}

}  // namespace

// The joining side's step. It drops any discovery left from hosting and clears reported_endpoint,
// so that hosting again later reports the endpoint anew even if it is unchanged.
void knet_hostep_probe_step(knet_hostep_ctl *ctl, const knet_hostep_params *p) {
    ctl->mode = 2;
    drop_discovery(ctl);
    ctl->reported_endpoint[0] = 0;
    const char *target = p->probe_target ? p->probe_target : "";
    if (!*target) return knet_hostep_probe_clear(ctl);
    // A new target invalidates the running series and the last result. Setting next_probe to zero
    // lets the new series start in this same call.
    if (strcmp(target, ctl->probe_target) != 0) {
        if (ctl->probe) {
            knet_sock_close(&ctl->probe->socket);
            free(ctl->probe);
            ctl->probe = nullptr;
        }
        ctl->probe_running = 0;
        ctl->reported_path[0] = 0;
        set_text(ctl->probe_target, sizeof ctl->probe_target, target);
        ctl->next_probe = 0;
    }
    uint64_t now = knet_sock_now_ms();
    if (ctl->probe_running && ctl->probe) {
        knet_hostep_probe *pr = ctl->probe;
        char buf[256];
        for (int budget = 0; budget < 64; budget++) {
            int would_block = 0;
            int n = knet_sock_recvfrom(pr->socket, buf, sizeof buf, nullptr, &would_block);
            if (n < 0) {
                if (would_block) break;
                continue;
            }
            // The answer must match in length and content. The random token in it keeps an answer
            // meant for another series from counting.
            if ((size_t)n == pr->expected_length && !memcmp(buf, pr->expected, (size_t)n))
                return end_series(ctl, p, "direct");
        }
        if (now < pr->next_send) return;
        // Checked only after the wait that follows the last send. Six sends 400 ms apart start at
        // 0 and end at 2000 ms, so failure is reported at about 2400 ms.
        if (pr->sent >= pr->limit) return end_series(ctl, p, "fail");
        knet_sock_sendto(pr->socket, pr->text, pr->text_length, &pr->target);
        pr->sent++;
        pr->next_send = now + 400;
        return;
    }
    if (now < ctl->next_probe) return;
    char host[64];
    uint16_t port = 0;
    knet_hostep_probe *pr = (knet_hostep_probe *)calloc(1, sizeof *pr);
    uint32_t token;
    if (!pr || knet_sock_split_host_port(ctl->probe_target, host, sizeof host, &port) != 0 || !port ||
        knet_sock_resolve_ipv4(host, port, &pr->target) != 0 ||
        !knet_sock_is_valid(pr->socket = knet_udp_open_bound(0, nullptr)) || knet_sock_random_bytes(&token, 4) != 0) {
        if (pr) knet_sock_close(&pr->socket);
        free(pr);
        ctl->next_probe = now + 20000;
        return;
    }
    // Text and expected answer share one token, matching how drain_main swaps the prefix and
    // echoes the rest. Nothing is sent yet: next_send is zero from calloc, so the first datagram
    // goes out on the next call.
    pr->text_length = (size_t)snprintf(pr->text, sizeof pr->text, "%s%u", KNET_PROBE_PREFIX, token);
    pr->expected_length = (size_t)snprintf(pr->expected, sizeof pr->expected, "%s%u", KNET_PROBE_ANSWER, token);
    pr->limit = 6;
    ctl->probe = pr;
    ctl->probe_running = 1;
}

// Picks the role on each call: inactive drops everything (mode 0), joining runs the probe (mode
// 2), hosting runs discovery (mode 1). The role not in use is cleared first, so discovery and
// probe do not run side by side.
void knet_hostep_pump(knet_hostep_ctl *ctl, const knet_hostep_params *p) {
    if (!ctl || !p) return;
    if (!p->active) {
        drop_discovery(ctl);
        knet_hostep_probe_clear(ctl);
        ctl->mode = 0;
        return;
    }
    if (!p->hosting) return knet_hostep_probe_step(ctl, p);
    ctl->mode = 1;
    knet_hostep_probe_clear(ctl);
    if (!ctl->discovery) {
        uint64_t now = knet_sock_now_ms();
        if (now < ctl->retry_at) return;
        if (knet_hostep_start(ctl, p->port, p->stun_server, 1) != 0) {
            // Waits 5 s before trying to open the port again, so that a busy port is not retried
            // on every pump.
            ctl->retry_at = now + 5000;
            memset(&ctl->status, 0, sizeof ctl->status);
            snprintf(ctl->status.message, sizeof ctl->status.message, "UDP port %u is in use; retrying.", p->port);
            return;
        }
    }
    knet_hostep_step(ctl->discovery);
    ctl->status = ctl->discovery->status;
    // Sends the endpoint once for each new value. If the send fails, reported_endpoint stays as it
    // was and the next pump tries again.
    if (ctl->status.done && ctl->status.endpoint[0] && strcmp(ctl->status.endpoint, ctl->reported_endpoint) != 0) {
        char text[160];
        snprintf(text, sizeof text, "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"%.63s\"}", ctl->status.endpoint);
        if (p->send && p->send(text, p->user) == 0)
            set_text(ctl->reported_endpoint, sizeof ctl->reported_endpoint, ctl->status.endpoint);
    }
}

// Releases the discovery, including its router mapping, and then clears the reported state. The
// memset zeroes everything from next_probe to the end of the struct, so field order matters: a
// field that must survive a reset has to be declared before next_probe. The owning pointers are
// already null by then, so no block is lost.
void knet_hostep_ctl_reset(knet_hostep_ctl *ctl) {
    if (!ctl) return;
    knet_hostep_release(ctl);
    knet_hostep_probe_clear(ctl);
    memset((char *)ctl + offsetof(knet_hostep_ctl, next_probe), 0,
           sizeof *ctl - offsetof(knet_hostep_ctl, next_probe));
    ctl->retry_at = 0;
}

// Closes the hosting socket and so frees the UDP port. It uses drop_discovery and not
// knet_hostep_release, so the router is not asked to remove the mapping and there is no wait.
void knet_hostep_ctl_on_launch(knet_hostep_ctl *ctl) {
    if (!ctl) return;
    drop_discovery(ctl);
    knet_hostep_probe_clear(ctl);
}
