// The UPnP HTTP client, SOAP bodies and the description parsers.
#include "net/lobby/upnp_http.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/lobby/netif.h"

namespace {

// Matches only when `needle` is already lower case, since just the haystack is folded. `hay` need
// not be terminated: `i + m <= n` keeps each comparison inside the first n bytes.
const char *find_ci(const char *hay, size_t n, const char *needle) {
    size_t m = strlen(needle);
    for (size_t i = 0; i + m <= n; i++) {
        size_t k = 0;
        while (k < m && tolower((unsigned char)hay[i + k]) == needle[k]) k++;
        if (k == m) return hay + i;
    }
    return nullptr;
}

// Closes the socket at once but keeps the request and response buffers, which stay with the client
// until knet_http_reset or knet_http_free.
void fail(knet_http_client *c) {
    knet_sock_close(&c->socket);
    c->state = KNET_HTTP_FAILED;
}

// Ends the exchange with whatever has arrived. The terminator always fits, because poll stops at
// KNET_HTTP_RESPONSE_MAX bytes and the buffer holds one more.
void finish(knet_http_client *c) {
    knet_sock_close(&c->socket);
    c->response[c->response_length] = 0;
    knet_http_scan_header(c);
    if (c->response_length > 11 && !strncmp(c->response, "HTTP/", 5)) {
        const char *space = strchr(c->response, ' ');
        // Asks for the space and three more characters: in "HTTP/1.1 200" the space is at 8, four
        // bytes remain, and atoi reads 200. COMPLETE only means a status line was read, so a 404
        // or 500 completes too and the caller must look at `status`.
        if (space && (size_t)(c->response + c->response_length - space) >= 4) {
            c->status = atoi(space + 1);
            c->state = KNET_HTTP_COMPLETE;
            return;
        }
    }
    c->state = KNET_HTTP_FAILED;
}

}  // namespace

// For a fresh struct only: on one in use, the memset would lose its buffers and socket. The socket
// is set apart because zero can be a real descriptor, which the first reset would then close.
void knet_http_init(knet_http_client *c) {
    memset(c, 0, sizeof *c);
    c->socket = KNET_INVALID_SOCKET;
}

void knet_http_reset(knet_http_client *c) {
    knet_sock_close(&c->socket);
    free(c->request);
    c->request = nullptr;
    c->request_length = c->request_sent = 0;
    c->response_length = 0;
    c->content_length = c->header_length = 0;
    c->status = 0;
    c->state = KNET_HTTP_IDLE;
}

// The client can be used again afterwards, as knet_http_begin allocates the response buffer
// whenever it is null.
void knet_http_free(knet_http_client *c) {
    knet_http_reset(c);
    free(c->response);
    c->response = nullptr;
}

// Drops any exchange in progress first, even if the new one then cannot start. After -1 the state
// is IDLE, not FAILED, so the return value is the only sign of the error.
int knet_http_begin(knet_http_client *c, const char *url, const char *action, const char *body, int timeout_ms) {
    knet_http_reset(c);
    if (!url || !strstr(url, "://") || strncmp(url, "http://", 7) != 0) return -1;
    const char *h = url + 7;
    size_t hl = strcspn(h, ":/");
    char host[128];
    knet_copy_bounded(host, sizeof host, h, hl);
    unsigned port = 80;
    const char *rest = h + hl;
    if (*rest == ':') {
        port = (unsigned)strtoul(rest + 1, nullptr, 10) & 0xFFFF;
        rest += 1 + strspn(rest + 1, "0123456789");
    }
    const char *slash = strchr(rest, '/');
    char path[512];
    knet_copy_bounded(path, sizeof path, slash ? slash : "/", slash ? strlen(slash) : 1);
    knet_sock_addr to;
    if (!host[0] || !port || knet_sock_resolve_ipv4(host, (uint16_t)port, &to) != 0) return -1;
    if (!c->response && !(c->response = (char *)malloc(KNET_HTTP_RESPONSE_MAX + 1))) return -1;
    // The 1024 spare bytes cover the fixed header text, the host (under 128 bytes) and the
    // numbers; the parts of varying length are counted by themselves.
    size_t cap = (body ? strlen(body) : 0) + (action ? strlen(action) : 0) + strlen(path) + 1024;
    c->request = (char *)malloc(cap);
    if (!c->request) return -1;
    int n = action ? snprintf(c->request, cap,
                              "POST %s HTTP/1.1\r\nHost: %s:%u\r\nUser-Agent: kest-net\r\nContent-Type: text/xml; "
                              "charset=\"utf-8\"\r\nSOAPAction: \"%s\"\r\nContent-Length: %u\r\nConnection: "
                              "close\r\n\r\n%s",
                              path, host, port, action, (unsigned)(body ? strlen(body) : 0), body ? body : "")
                   : snprintf(c->request, cap,
                              "GET %s HTTP/1.1\r\nHost: %s:%u\r\nUser-Agent: kest-net\r\nAccept: text/xml\r\n"
                              "Connection: close\r\n\r\n",
                              path, host, port);
    if (n < 0 || (size_t)n >= cap) {
        knet_http_reset(c);
        return -1;
    }
    c->request_length = (size_t)n;
    knet_sock_startup();
    c->socket = knet_sock_open_tcp();
    // The socket must be non-blocking before the connect starts, or the connect would hold up the
    // caller's step.
    if (!knet_sock_is_valid(c->socket) || knet_sock_set_nonblocking(c->socket) != 0 ||
        knet_sock_connect_start(c->socket, &to) < 0) {
        knet_http_reset(c);
        return -1;
    }
    c->state = KNET_HTTP_CONNECTING;
    // One deadline covers the whole exchange, from connecting to the last byte; progress does not
    // extend it.
    c->deadline = knet_sock_now_ms() + (uint64_t)(timeout_ms > 0 ? timeout_ms : 4000);
    return 0;
}

void knet_http_scan_header(knet_http_client *c) {
    // A nonzero `header_length` doubles as the mark that the header was found, so repeated calls
    // after each receive cost nothing more.
    if (c->header_length || c->response_length < 4) return;
    const char *end = nullptr;
    for (size_t i = 0; i + 4 <= c->response_length; i++)
        if (!memcmp(c->response + i, "\r\n\r\n", 4)) {
            end = c->response + i + 4;
            break;
        }
    if (!end) return;
    // Counts the blank line too: "HTTP/1.1 200 OK" directly followed by it gives 15 + 4 = 19, the
    // offset of the body's first byte.
    c->header_length = (uint64_t)(end - c->response);
    const char *cl = find_ci(c->response, (size_t)c->header_length, "content-length:");
    if (cl) c->content_length = strtoull(cl + 15, nullptr, 10);
}

const char *knet_http_body(const knet_http_client *c) {
    return c->response && c->header_length <= c->response_length ? c->response + c->header_length : "";
}

// One call can pass through several states, since each stage falls into the next until the socket
// would block. Finished and idle clients return their state untouched, so calling again does no
// harm.
int knet_http_poll(knet_http_client *c) {
    if (c->state == KNET_HTTP_IDLE || c->state == KNET_HTTP_COMPLETE || c->state == KNET_HTTP_FAILED) return c->state;
    if (knet_sock_now_ms() > c->deadline) {
        // Once the header is in, running out of time still completes the response, with a body
        // that may be cut short.
        if (c->state == KNET_HTTP_RECEIVING && c->header_length) finish(c);
        else fail(c);
        return c->state;
    }
    if (c->state == KNET_HTTP_CONNECTING) {
        int r = knet_sock_connect_state(c->socket);
        if (r < 0) {
            fail(c);
            return c->state;
        }
        if (r == 0) return c->state;
        c->state = KNET_HTTP_SENDING;
    }
    if (c->state == KNET_HTTP_SENDING) {
        while (c->request_sent < c->request_length) {
            int would_block = 0;
            int64_t n = knet_sock_send(c->socket, c->request + c->request_sent, c->request_length - c->request_sent,
                                       &would_block);
            // `request_sent` keeps the progress, so the next poll goes on from the first unsent
            // byte.
            if (n < 0 && would_block) return c->state;
            if (n <= 0) {
                fail(c);
                return c->state;
            }
            c->request_sent += (size_t)n;
        }
        c->state = KNET_HTTP_RECEIVING;
    }
    while (c->response_length < KNET_HTTP_RESPONSE_MAX) {
        int would_block = 0;
        int64_t n = knet_sock_recv(c->socket, c->response + c->response_length,
                                   KNET_HTTP_RESPONSE_MAX - c->response_length, &would_block);
        if (n < 0 && would_block) return c->state;
        if (n < 0) {
            if (c->header_length) finish(c);
            else fail(c);
            return c->state;
        }
        if (n == 0) break;
        c->response_length += (size_t)n;
        knet_http_scan_header(c);
        // With a header of 120 bytes and a content length of 300, reading stops at 420 without
        // waiting for the close. A length of 0 counts as unknown, and then the server's close, a
        // full buffer or the deadline ends the response.
        if (c->header_length && c->content_length && c->response_length >= c->header_length + c->content_length) break;
    }
    finish(c);
    return c->state;
}

// ---- SOAP and XML -----------------------------------------------------

int knet_soap_body(char *out, size_t size, const char *action, const char *service_type, const char *const *args,
                   int arg_count) {
    int n = snprintf(out, size,
                     "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                     "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:%s xmlns:u=\"%s\">",
                     action, service_type);
    if (n < 0 || (size_t)n >= size) return -1;
    size_t len = (size_t)n;
    // `arg_count` counts pairs, not strings: 2 arguments visit i = 0 and 2 and read four entries.
    for (int i = 0; i + 1 < arg_count * 2; i += 2) {
        n = snprintf(out + len, size - len, "<%s>%s</%s>", args[i], args[i + 1], args[i]);
        // snprintf returns the length it needed without the terminator, so a result equal to the
        // space left is already a truncation.
        if (n < 0 || (size_t)n >= size - len) return -1;
        len += (size_t)n;
    }
    n = snprintf(out + len, size - len, "</u:%s></s:Body></s:Envelope>\r\n", action);
    if (n < 0 || (size_t)n >= size - len) return -1;
    return (int)(len + (size_t)n);
}

bool knet_xml_element(const char *text, const char *name, char *out, size_t size) {
    if (!text || !name) return false;
    size_t nl = strlen(name);
    for (const char *p = strstr(text, name); p; p = strstr(p + 1, name)) {
        // The name must be followed directly by '>', so an opening tag with attributes is passed
        // over. The test against `text` guards the p[-1] reads below.
        if (p[nl] != '>' || p == text) continue;
        bool ok = p[-1] == '<';
        if (!ok && p[-1] == ':') {
            // "<prefix:name>": a prefix without '/' or space back to '<'.
            const char *q = p - 1;
            while (q > text && q[-1] != '<' && q[-1] != '/' && q[-1] != ' ' && q[-1] != '>') q--;
            // In "<u:port>" q walks back from the colon to 'u', just after '<', and matches. In
            // "</u:port>" it stops after the '/', and in "<:port>" the prefix is empty, so both
            // are refused.
            ok = q > text && q[-1] == '<' && q < p - 1;
        }
        if (!ok) continue;
        const char *v = p + nl + 1;
        // The value ends at the next closing tag of whatever name, which suits elements that hold
        // only text. Without one it runs to the end of the text.
        const char *end = strstr(v, "</");
        size_t n = end ? (size_t)(end - v) : strlen(v);
        knet_copy_bounded(out, size, v, n);
        return true;
    }
    return false;
}

int knet_ssdp_parse_location(const char *response, char *out, size_t size) {
    if (!response || !out || size == 0) return 0;
    out[0] = 0;
    for (const char *line = response; *line;) {
        const char *lf = strchr(line, '\n');
        size_t n = lf ? (size_t)(lf - line) : strlen(line);
        const char *colon = (const char *)memchr(line, ':', n);
        // "location" is 8 characters, so the colon must follow it directly. The first such line
        // decides the result, even when its value is empty.
        if (colon && colon - line == 8 && find_ci(line, 8, "location") == line) {
            const char *v = colon + 1, *e = line + n;
            while (v < e && (*v == ' ' || *v == '\t')) v++;
            while (e > v && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r')) e--;
            knet_copy_bounded(out, size, v, (size_t)(e - v));
            return out[0] != 0;
        }
        if (!lf) break;
        line = lf + 1;
    }
    return 0;
}

int knet_url_resolve(const char *url, const char *base, char *out, size_t size) {
    if (!url || !out || size == 0) return 0;
    const char *sep = base ? strstr(base, "://") : nullptr;
    // An absolute URL, or a base without a scheme, leaves `url` as it stands, so a return of 1
    // does not promise an absolute result.
    if (strstr(url, "://") || !sep) {
        knet_copy_bounded(out, size, url, strlen(url));
        return 1;
    }
    const char *slash = strchr(sep + 3, '/');
    char origin[256], path[512];
    knet_copy_bounded(origin, sizeof origin, base, slash ? (size_t)(slash - base) : strlen(base));
    knet_copy_bounded(path, sizeof path, slash ? slash : "/", slash ? strlen(slash) : 1);
    if (url[0] == '/') {
        snprintf(out, size, "%s%s", origin, url);
    } else {
        char *last = strrchr(path, '/');
        if (last) last[1] = 0;
        snprintf(out, size, "%s%s%s", origin, path, url);
    }
    return 1;
}

int knet_upnp_parse_description(const char *description, const char *location, char control_url[512],
                                char service_type[96]) {
    if (!description) return 0;
    static const char *const preferred[] = {"urn:schemas-upnp-org:service:WANIPConnection:2",
                                            "urn:schemas-upnp-org:service:WANIPConnection:1",
                                            "urn:schemas-upnp-org:service:WANPPPConnection:1"};
    char base[256] = "";
    // The description's own URLBase wins over the address it was fetched from.
    if (!knet_xml_element(description, "URLBase", base, sizeof base) || !base[0])
        knet_copy_bounded(base, sizeof base, location ? location : "", location ? strlen(location) : 0);
    // The preference is the outer loop, so WANIPConnection:2 is chosen even when version 1 comes
    // earlier in the document.
    for (const char *want : preferred) {
        for (const char *b = strstr(description, "<service>"); b; b = strstr(b + 1, "<service>")) {
            const char *e = strstr(b, "</service>");
            size_t n = e ? (size_t)(e - b) : strlen(b);
            char block[2048], type[160], control[512];
            // Working on a copy of one service keeps the controlURL search from running into the
            // next service's element.
            knet_copy_bounded(block, sizeof block, b, n);
            if (!knet_xml_element(block, "serviceType", type, sizeof type) || strcmp(type, want) != 0) continue;
            if (!knet_xml_element(block, "controlURL", control, sizeof control) || !control[0]) continue;
            knet_url_resolve(control, base, control_url, 512);
            knet_copy_bounded(service_type, 96, want, strlen(want));
            return 1;
        }
    }
    return 0;
}
