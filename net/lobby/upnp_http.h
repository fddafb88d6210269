// What the UPnP phase of the host endpoint discovery needs: a small
// non-blocking HTTP/1.1 client advanced once per step, the SOAP request body,
// and text parsers for the SSDP LOCATION header, the device description and
// relative URLs. XML is matched by element name, not parsed into a tree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/knet_sock.h"

enum knet_http_state { KNET_HTTP_IDLE, KNET_HTTP_CONNECTING, KNET_HTTP_SENDING, KNET_HTTP_RECEIVING,
                       KNET_HTTP_COMPLETE, KNET_HTTP_FAILED };

constexpr size_t KNET_HTTP_RESPONSE_MAX = 65535;

struct knet_http_client {
    int32_t state;
    knet_socket socket;
    char *request;
    size_t request_length;
    size_t request_sent;
    char *response;            // 65536 bytes once the first request starts; kept
    size_t response_length;
    uint64_t content_length;
    uint64_t header_length;
    uint64_t deadline;
    int32_t status;
};

void knet_http_init(knet_http_client *c);
// A GET (no action) or a SOAP POST of `body`: 0 started, -1 not.
int knet_http_begin(knet_http_client *c, const char *url, const char *soap_action, const char *body, int timeout_ms);
int knet_http_poll(knet_http_client *c);
// Back to idle; the response buffer stays.
void knet_http_reset(knet_http_client *c);
// Frees the response buffer too.
void knet_http_free(knet_http_client *c);
void knet_http_scan_header(knet_http_client *c);
// The body of a complete response (after its header).
const char *knet_http_body(const knet_http_client *c);

// The SOAP envelope of an action with its arguments in order (names and
// values alternate); the length, or -1 when it does not fit.
int knet_soap_body(char *out, size_t size, const char *action, const char *service_type, const char *const *args,
                   int arg_count);
// The value of the first element named `name` (prefixed names match, closing
// tags do not); false when there is none.
bool knet_xml_element(const char *text, const char *name, char *out, size_t size);
int knet_ssdp_parse_location(const char *response, char *out, size_t size);
int knet_upnp_parse_description(const char *description, const char *location, char control_url[512],
                                char service_type[96]);
int knet_url_resolve(const char *url, const char *base, char *out, size_t size);
