// Host endpoint discovery and its controller. A host of an online room needs
// a public UDP endpoint for its match port: the discovery binds the port, asks
// the router for a mapping through UPnP and then NAT-PMP, and falls back to
// asking a STUN server what the outside sees; meanwhile it answers the
// reachability probes of guests. The controller, owned by the lobby client,
// runs it on a host and probes the host's endpoint on a guest, and reports
// both results to the lobby server.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/lobby/upnp_http.h"
#include "platform/knet_sock.h"

struct knet_hostep_status {
    int32_t done;
    char endpoint[64];
    char method[12];       // "upnp", "nat-pmp", "stun", "env" or empty
    char phase[32];        // "upnp", "nat-pmp", "stun" or "done"
    char message[200];
    uint16_t port;
    int32_t probe_answers;
};

struct knet_hostep {
    knet_socket hosting;
    knet_socket ssdp;
    knet_socket natpmp;
    knet_http_client http;
    int32_t state;         // 0 SSDP .. 7 done
    uint32_t router_allowed;
    uint64_t deadline;
    uint64_t next_stun_send;
    int32_t stun_sent;
    uint8_t stun_id[12];
    knet_sock_addr stun_server;
    char stun_text[128];
    char location[512];
    char control_url[512];
    char service_type[96];
    char internal_client[48];
    char gateway[48];
    char natpmp_external[48];
    knet_sock_addr gateway_addr;
    uint16_t mapped_port;
    uint32_t natpmp_mapping;
    knet_hostep_status status;
};

struct knet_hostep_probe {
    knet_socket socket;
    knet_sock_addr target;
    char text[96];
    size_t text_length;
    char expected[112];
    size_t expected_length;
    int32_t limit;
    int32_t sent;
    uint64_t next_send;
};

struct knet_hostep_ctl {
    knet_hostep *discovery;
    knet_hostep_probe *probe;
    uint64_t retry_at;
    // ---- cleared by knet_hostep_ctl_reset from here on ----
    uint64_t next_probe;
    uint32_t mode;         // 0 idle, 1 hosting, 2 guest probing
    knet_hostep_status status;
    char reported_endpoint[64];
    uint32_t probe_running;
    char probe_target[64];
    char reported_path[8];
    int32_t path_reports;
};

struct knet_hostep_params {
    uint32_t active;
    uint32_t hosting;
    uint16_t port;
    const char *probe_target;
    const char *stun_server;
    int (*send)(const char *json, void *user);
    void *user;
};

// Where the discovery looks: settings, so that tests point every one of them at
// servers of their own on 127.0.0.1. Null restores the default (the SSDP group
// 239.255.255.250:1900, the route table /proc/net/route, NAT-PMP port 5351).
void knet_hostep_set_ssdp_target(const char *endpoint);
void knet_hostep_set_route_file(const char *path);
void knet_hostep_set_natpmp_port(uint16_t port);

constexpr char KNET_PROBE_PREFIX[] = "TAVOR_HOSTPROBE1 ";
constexpr char KNET_PROBE_ANSWER[] = "TAVOR_HOSTPROBE1_ACK ";

int knet_hostep_start(knet_hostep_ctl *ctl, uint16_t port, const char *stun_server, int router_allowed);
void knet_hostep_step(knet_hostep *d);
void knet_hostep_release(knet_hostep_ctl *ctl);
void knet_hostep_destroy(knet_hostep *d);
// The default gateway from the route table: 1 with its dotted address, else 0.
int knet_hostep_read_gateway(const char *route_text, char *out, size_t size);

knet_hostep_ctl *knet_hostep_ctl_create();
void knet_hostep_pump(knet_hostep_ctl *ctl, const knet_hostep_params *params);
void knet_hostep_probe_step(knet_hostep_ctl *ctl, const knet_hostep_params *params);
void knet_hostep_probe_clear(knet_hostep_ctl *ctl);
void knet_hostep_ctl_reset(knet_hostep_ctl *ctl);
void knet_hostep_ctl_on_launch(knet_hostep_ctl *ctl);
