// WebSocket URL, Upgrade, and text frames in and out.
#include "net/lobby/lobby_ws.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/digest.h"
#include "platform/plat.h"

namespace {

void copy_cut(char *dst, size_t size, const char *src, size_t n) {
    if (size == 0) return;
    if (n > size - 1) n = size - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
}

bool lower_equal(const char *a, size_t n, const char *lower) {
    if (strlen(lower) != n) return false;
    for (size_t i = 0; i < n; i++) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// Length of a frame whose header starts at p (the queue's own frames, so the
// header is always complete and well formed).
uint64_t queued_frame_length(const uint8_t *p) {
    uint64_t len = p[1] & 0x7F;
    uint64_t header = 2;
    if (len == 126) {
        len = ((uint64_t)p[2] << 8) | p[3];
        header = 4;
    }
    if (p[1] & 0x80) header += 4;
    return header + len;
}

}  // namespace

// ---- URL --------------------------------------------------------------

int knet_ws_parse_url(const char *url, knet_ws_url *out) {
    memset(out, 0, sizeof *out);
    out->port = KNET_LOBBY_DEFAULT_PORT;
    strcpy(out->path, "/");
    if (!url) url = "";
    copy_cut(out->url, sizeof out->url, url, strlen(url));
    if (!strncmp(url, "wss://", 6)) {
        out->tls = 1;
        url += 6;
    } else if (!strncmp(url, "ws://", 5)) {
        url += 5;
    }
    const char *slash = strchr(url, '/');
    size_t host_len = slash ? (size_t)(slash - url) : strlen(url);
    if (host_len > 191) host_len = 191;
    char part[192];
    memcpy(part, url, host_len);
    part[host_len] = 0;
    if (slash) copy_cut(out->path, sizeof out->path, slash, strlen(slash));
    const char *colon = strrchr(part, ':');
    if (colon && !strchr(part, ']')) {
        out->port = atoi(colon + 1);
        copy_cut(out->host, sizeof out->host, part, (size_t)(colon - part));
    } else {
        copy_cut(out->host, sizeof out->host, part, host_len);
    }
    return 0;
}

// ---- Upgrade ----------------------------------------------------------

void knet_base64_encode(const uint8_t *data, size_t n, char *out) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t o = 0;
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = (uint32_t)data[i] << 16;
        if (i + 1 < n) v |= (uint32_t)data[i + 1] << 8;
        if (i + 2 < n) v |= data[i + 2];
        out[o++] = alphabet[(v >> 18) & 63];
        out[o++] = alphabet[(v >> 12) & 63];
        out[o++] = i + 1 < n ? alphabet[(v >> 6) & 63] : '=';
        out[o++] = i + 2 < n ? alphabet[v & 63] : '=';
    }
    out[o] = 0;
}

bool knet_ws_make_key(char out[25]) {
    uint8_t raw[16];
    if (!plat_random_bytes(raw, sizeof raw)) {
        out[0] = 0;
        return false;
    }
    knet_base64_encode(raw, sizeof raw, out);
    return true;
}

void knet_ws_accept_for_key(const char *key, char out[29]) {
    static const char guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    char joined[128];
    int n = snprintf(joined, sizeof joined, "%s%s", key ? key : "", guid);
    if (n < 0 || (size_t)n >= sizeof joined) n = 0;
    uint8_t digest[20];
    sha1_digest((const uint8_t *)joined, (size_t)n, digest);
    knet_base64_encode(digest, sizeof digest, out);
}

int knet_ws_upgrade_request(char *out, size_t size, const char *path, const char *host, int port,
                            const char *key) {
    int n = snprintf(out, size,
                     "GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n",
                     path, host, port, key);
    if (n < 0 || (size_t)n >= size) return -1;
    return n;
}

bool knet_ws_check_upgrade_answer(const char *text, size_t length, const char *key) {
    static const char status[] = "HTTP/1.1 101";
    const size_t slen = sizeof status - 1;
    if (!text || !key || length < slen + 1 || memcmp(text, status, slen) != 0) return false;
    if (text[slen] != ' ' && text[slen] != '\r') return false;
    char want[29];
    knet_ws_accept_for_key(key, want);
    // Header lines after the status line, up to the blank line.
    const char *end = text + length;
    const char *line = (const char *)memchr(text, '\n', length);
    bool accepted = false;
    while (line && ++line < end) {
        const char *eol = (const char *)memchr(line, '\n', (size_t)(end - line));
        if (!eol) break;
        size_t n = (size_t)(eol - line);
        if (n && line[n - 1] == '\r') n--;
        if (n == 0) break;  // the blank line
        const char *colon = (const char *)memchr(line, ':', n);
        if (colon && lower_equal(line, (size_t)(colon - line), "sec-websocket-accept")) {
            const char *v = colon + 1, *ve = line + n;
            while (v < ve && (*v == ' ' || *v == '\t')) v++;
            while (ve > v && (ve[-1] == ' ' || ve[-1] == '\t')) ve--;
            // One answer only, and it must be the right one.
            if (accepted || (size_t)(ve - v) != 28 || memcmp(v, want, 28) != 0) return false;
            accepted = true;
        }
        line = eol;
    }
    return accepted;
}

// ---- Frames out -------------------------------------------------------

int knet_ws_encode_text_frame_key(const char *text, size_t n, bool masked, uint32_t key, uint8_t *out,
                                  size_t size) {
    if (!text || !out || n >= 65536) return -1;
    size_t header = n <= 125 ? 2 : 4;
    if (masked) header += 4;
    if (header + n > size) return -1;
    out[0] = 0x81;
    uint8_t mask_bit = masked ? 0x80 : 0;
    if (n <= 125) {
        out[1] = (uint8_t)(mask_bit | n);
    } else {
        out[1] = (uint8_t)(mask_bit | 126);
        out[2] = (uint8_t)(n >> 8);
        out[3] = (uint8_t)n;
    }
    uint8_t *payload = out + header;
    if (masked) {
        uint8_t k[4] = {(uint8_t)key, (uint8_t)(key >> 8), (uint8_t)(key >> 16), (uint8_t)(key >> 24)};
        memcpy(payload - 4, k, 4);
        for (size_t i = 0; i < n; i++) payload[i] = (uint8_t)text[i] ^ k[i & 3];
    } else {
        memcpy(payload, text, n);
    }
    return (int)(header + n);
}

int knet_ws_encode_text_frame(const char *text, bool masked, uint8_t *out, size_t size) {
    if (!text) return -1;
    uint32_t key = 0;
    if (masked && !plat_random_bytes(&key, sizeof key)) return -1;
    return knet_ws_encode_text_frame_key(text, strlen(text), masked, key, out, size);
}

int knet_ws_queue_append(knet_ws_queue *q, const char *text, bool masked) {
    if (!q || !text) return -1;
    size_t n = strlen(text);
    if (n >= 65536) return -1;
    uint64_t cap = q->cap ? q->cap : KNET_WS_QUEUE_DEFAULT_CAP;
    if ((q->end - q->sent) + n + 8 > cap) return -2;
    if (q->frame_boundary > 0) {
        memmove(q->data, q->data + q->frame_boundary, q->end - q->frame_boundary);
        q->end -= q->frame_boundary;
        q->sent -= q->frame_boundary;
        q->frame_boundary = 0;
    }
    if (q->capacity < q->end + n + 8) {
        uint64_t want = q->capacity ? q->capacity : 4096;
        while (want < q->end + n + 8) want *= 2;
        uint8_t *grown = (uint8_t *)realloc(q->data, want);
        if (!grown) return -3;
        q->data = grown;
        q->capacity = want;
    }
    int len = knet_ws_encode_text_frame(text, masked, q->data + q->end, q->capacity - q->end);
    if (len < 0) return -1;
    q->frames++;
    q->end += (uint64_t)len;
    if (q->end - q->sent > q->peak) q->peak = q->end - q->sent;
    return 0;
}

void knet_ws_queue_advance(knet_ws_queue *q, uint64_t n) {
    q->sent += n;
    while (q->frame_boundary < q->end) {
        uint64_t len = queued_frame_length(q->data + q->frame_boundary);
        if (q->frame_boundary + len > q->sent) break;
        q->frame_boundary += len;
    }
}

uint64_t knet_ws_queue_backlog(const knet_ws_queue *q) { return q ? q->end - q->sent : 0; }

void knet_ws_queue_free(knet_ws_queue *q) {
    if (!q) return;
    free(q->data);
    uint64_t cap = q->cap;
    memset(q, 0, sizeof *q);
    q->cap = cap;
}

// ---- Frames in --------------------------------------------------------

int knet_ws_parse_head(const uint8_t *buf, size_t len, knet_ws_head *out) {
    if (len < 2) return KNET_WS_HEAD_MORE;
    // A server's frames are never masked, and nothing the lobby sends needs the
    // 64-bit form: either means the stream is not what we think it is.
    if ((buf[1] & 0x80) || (buf[1] & 0x7F) == 127) return KNET_WS_HEAD_BAD;
    // No extension was negotiated, so a reserved bit, or an opcode the
    // protocol reserves, fails the connection, as does a control frame (close,
    // ping, pong) that is fragmented or longer than 125 bytes.
    const int opcode = buf[0] & 0x0F;
    if (buf[0] & 0x70) return KNET_WS_HEAD_BAD;
    if ((opcode >= 3 && opcode <= 7) || opcode >= 11) return KNET_WS_HEAD_BAD;
    if (opcode >= 8 && (!(buf[0] & 0x80) || (buf[1] & 0x7F) > 125)) return KNET_WS_HEAD_BAD;
    out->opcode = opcode;
    out->fin = (buf[0] & 0x80) != 0;
    uint64_t plen = buf[1] & 0x7F;
    out->header = 2;
    if (plen == 126) {
        if (len < 4) return KNET_WS_HEAD_MORE;
        plen = ((uint64_t)buf[2] << 8) | buf[3];
        out->header = 4;
    }
    out->payload = plen;
    return KNET_WS_HEAD_OK;
}

namespace {

int drain_fail(knet_ws_rx *rx, int result) {
    rx->len = 0;
    rx->skip = 0;
    rx->message_len = 0;
    rx->message_cost = 0;
    rx->message_kind = 0;
    return result;
}

}  // namespace

int knet_ws_rx_drain(knet_ws_rx *rx, void (*dispatch)(const char *text, void *user), void *user) {
    char text[KNET_WS_RX_SIZE];
    for (;;) {
        if (rx->skip) {
            uint64_t n = rx->skip < rx->len ? rx->skip : rx->len;
            memmove(rx->data, rx->data + n, rx->len - n);
            rx->len -= n;
            rx->skip -= n;
            if (rx->skip) return KNET_WS_DRAIN_OK;
        }
        knet_ws_head head;
        int r = knet_ws_parse_head(rx->data, rx->len, &head);
        if (r == KNET_WS_HEAD_MORE) return KNET_WS_DRAIN_OK;
        if (r == KNET_WS_HEAD_BAD) return drain_fail(rx, KNET_WS_DRAIN_BAD);
        if (head.opcode == 8) return drain_fail(rx, KNET_WS_DRAIN_CLOSE);
        // A fragment: the first frame of a message without FIN, or a
        // continuation. Its size counts against the message's cap as soon as
        // the header is read, so that an endless stream of fragments ends
        // after a few kilobytes, not when the peer stops. An empty fragment
        // costs one byte: endless empty continuations end a message too.
        const bool fragment = head.opcode == 0 || (head.opcode <= 2 && !head.fin);
        const uint64_t cost = head.payload ? head.payload : 1;
        if (fragment) {
            if (head.opcode != 0 && rx->message_kind) return drain_fail(rx, KNET_WS_DRAIN_BAD);
            const uint64_t so_far = head.opcode == 0 ? rx->message_cost : 0;
            if (so_far + cost > KNET_WS_TEXT_MAX + (head.fin && !head.payload ? 1 : 0))
                return drain_fail(rx, KNET_WS_DRAIN_TOO_LONG);
        } else if (head.opcode <= 2 && rx->message_kind) {
            return drain_fail(rx, KNET_WS_DRAIN_BAD);
        }
        uint64_t total = head.header + head.payload;
        if (total > KNET_WS_RX_SIZE) {
            // It can never be whole in the buffer: drop its header and count its
            // payload down as it passes. A text is counted for the log.
            if (head.opcode == 1) {
                rx->dropped_texts++;
                rx->dropped_len = head.payload;
            }
            memmove(rx->data, rx->data + head.header, rx->len - head.header);
            rx->len -= head.header;
            rx->skip = head.payload;
            continue;
        }
        if (rx->len < total) return KNET_WS_DRAIN_OK;
        bool is_text = false;
        if (fragment) {
            if (head.opcode != 0) {
                rx->message_kind = head.opcode == 1 ? 1 : 2;
                rx->message_len = 0;
                rx->message_cost = 0;
            } else if (!rx->message_kind) {
                rx->message_kind = 2;   // continues a message never started: counted, not kept
            }
            if (rx->message_kind == 1) memcpy(rx->message + rx->message_len, rx->data + head.header, head.payload);
            rx->message_len += head.payload;
            rx->message_cost += cost;
            if (head.fin) {
                is_text = rx->message_kind == 1;
                if (is_text) {
                    memcpy(text, rx->message, rx->message_len);
                    text[rx->message_len] = 0;
                }
                rx->message_kind = 0;
                rx->message_len = 0;
                rx->message_cost = 0;
            }
        } else {
            is_text = head.opcode == 1 && head.payload <= KNET_WS_TEXT_MAX;
            if (head.opcode == 1 && !is_text) {
                rx->dropped_texts++;
                rx->dropped_len = head.payload;
            }
            if (is_text) {
                memcpy(text, rx->data + head.header, head.payload);
                text[head.payload] = 0;
            }
        }
        memmove(rx->data, rx->data + total, rx->len - total);
        rx->len -= total;
        if (is_text && dispatch) dispatch(text, user);
    }
}
