// A one-shot STUN Binding query over UDP: this machine's public IPv4 address
// and port as a STUN server sees them. Blocks for at most its time-out (one
// second at most). The response parser also serves the host endpoint
// discovery, which sends its own requests.
#pragma once

#include <cstddef>
#include <cstdint>

struct knet_stun_config {
    const char *server_host;   // null or empty: the default server
    uint16_t server_port;      // 0: 19302
    int32_t timeout_ms;        // 0 or less: 750; above 1000: 1000
};

constexpr uint16_t KNET_STUN_DEFAULT_PORT = 19302;

// The default public STUN server: a setting, so that tests point it at a
// server of their own on 127.0.0.1. Null restores the built-in one.
void knet_stun_set_default_server(const char *host);
const char *knet_stun_default_server();

void knet_stun_config_init(knet_stun_config *config);
// 0 with the address (host order) and port; -1 bad arguments or bind endpoint,
// -2 no address for the server or the bind host, -3 socket, send, wait or
// receive failure, -4 no answer in time, -5 no answer in time and a malformed
// one seen, -6 no random bytes, -7 the bind failed.
int knet_stun_query(const knet_stun_config *config, const char *bind_endpoint, uint32_t *address, uint16_t *port);
int knet_stun_public_ipv4_text(const knet_stun_config *config, char *out, size_t size);
// 0 for a valid Binding success response to this transaction (the
// XOR-MAPPED-ADDRESS preferred), 1 for one to another transaction, -1 for
// anything else.
int knet_stun_parse_response(const uint8_t *data, size_t length, const uint8_t id[12], uint32_t *address,
                             uint16_t *port);
// The 20-byte Binding Request for a transaction id.
void knet_stun_build_request(const uint8_t id[12], uint8_t out[20]);
