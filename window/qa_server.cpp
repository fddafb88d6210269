// The QA command server: the port, the sockets, framing, dispatch, the field
// scan and the replies.
//
// [state]    the one server of the process
// [fields]   the flat field scan and JSON quoting
// [replies]  replies into the unsent buffer, flushed without waiting
// [lines]    framing and dispatch
// [sockets]  port choice, listening, the per-pass poll
#include "window/qa_server.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/game_module.h"
#include "platform/knet_sock.h"
#include "platform/plat.h"
#include "window/window.h"

// ---- [state] ----------------------------------------------------------------

namespace {

// Bytes of one pass's receive: a client that keeps the socket full cannot
// hold a frame up for longer than this takes to handle.
constexpr size_t RECV_PER_PASS = 256 * 1024;

struct server_state {
    knet_socket listener = KNET_INVALID_SOCKET;
    knet_socket client = KNET_INVALID_SOCKET;
    int32_t port = 0;
    char line[CYC_QA_LINE_SIZE];
    size_t fill = 0;
    bool overlong = false;    // bytes of the current line were dropped
    bool first_line = true;   // the client has sent no whole line yet
    uint64_t line_begun_ms = 0;  // when the current incomplete line began (0: none)
    uint64_t last_line_ms = 0;   // when the client connected or sent its last whole line
    uint64_t client_id = 0;   // 0: no client
    uint64_t next_client_id = 0;
    uint64_t handling = 0;    // the client whose request is being handled
    char *unsent = nullptr;   // replies the client has not taken yet
    size_t unsent_size = 0, unsent_capacity = 0;
    void (*sink)(const char *, size_t, void *) = nullptr;
    void *sink_user = nullptr;
    cyc_qa_command_table table = {};
};

server_state qa;

void log_line(const char *format, const char *text) {
    printf(format, text);
    fflush(stdout);
}

void start_client() {
    qa.client_id = ++qa.next_client_id;
    qa.fill = 0;
    qa.overlong = false;
    qa.first_line = true;
    qa.unsent_size = 0;
    qa.line_begun_ms = 0;
    qa.last_line_ms = knet_sock_now_ms();
}

void close_client() {
    knet_sock_close(&qa.client);
    qa.client_id = 0;
    qa.fill = 0;
    qa.overlong = false;
    qa.unsent_size = 0;
}

}  // namespace

const cyc_qa_command_table *cyc_qa_commands() { return &qa.table; }
int32_t cyc_qa_port() { return qa.port; }
uint64_t cyc_qa_current_client() { return qa.handling; }

void cyc_qa_register_command(const char *name, const char *summary, cyc_qa_handler handler) {
    if (!name || !handler || qa.table.count >= CYC_QA_MAX_COMMANDS) return;
    qa.table.rows[qa.table.count++] = {name, summary ? summary : "", handler};
}

void cyc_qa_reset_table() { qa.table = {}; }

// ---- [fields] ---------------------------------------------------------------

const char *cyc_qa_find_field(const char *line, const char *key) {
    if (!line || !key) return nullptr;
    size_t klen = strlen(key);
    for (const char *p = strchr(line, '"'); p; p = strchr(p + 1, '"')) {
        if (strncmp(p + 1, key, klen) != 0 || p[1 + klen] != '"') continue;
        const char *v = p + 2 + klen;
        while (*v == ' ' || *v == '\t') v++;
        if (*v != ':') continue;
        v++;
        while (*v == ' ' || *v == '\t') v++;
        return v;
    }
    return nullptr;
}

int cyc_qa_get_text(const char *line, const char *key, char *buffer, size_t size) {
    const char *v = cyc_qa_find_field(line, key);
    if (!v || *v != '"' || size == 0) return 0;
    size_t n = 0;
    for (const char *p = v + 1; *p && *p != '"';) {
        char c = *p++;
        if (c == '\\' && *p) {
            c = *p == 'n' ? '\n' : *p;
            p++;
        }
        if (n + 1 >= size) {
            buffer[0] = 0;
            return -1;
        }
        buffer[n++] = c;
    }
    buffer[n] = 0;
    return 1;
}

bool cyc_qa_get_string(const char *line, const char *key, char *buffer, size_t size) {
    return cyc_qa_get_text(line, key, buffer, size) == 1;
}

bool cyc_qa_get_int(const char *line, const char *key, int32_t *out) {
    const char *v = cyc_qa_find_field(line, key);
    if (!v) return false;
    if (*v == '"') v++;
    if (!*v || isspace((unsigned char)*v)) return false;
    char *end = nullptr;
    long long n = strtoll(v, &end, 0);
    if (end == v) return false;
    *out = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : (int32_t)n;
    return true;
}

bool cyc_qa_get_bool(const char *line, const char *key, bool *out) {
    const char *v = cyc_qa_find_field(line, key);
    if (!v) return false;
    if (!strncmp(v, "true", 4) || *v == '1') *out = true;
    else if (!strncmp(v, "false", 5) || *v == '0') *out = false;
    else return false;
    return true;
}

namespace {

// Quotes `text` into `out`, stopping before an escape would leave fewer than
// `keep` bytes (the closing quote and the zero byte among them).
void quote_into(const char *text, char *out, size_t size, size_t keep) {
    if (size <= 2) {
        if (size) out[0] = 0;
        return;
    }
    size_t n = 0;
    out[n++] = '"';
    for (const unsigned char *p = (const unsigned char *)(text ? text : ""); *p; p++) {
        char esc[8];
        size_t len;
        if (*p == '"' || *p == '\\') esc[0] = '\\', esc[1] = (char)*p, len = 2;
        else if (*p == '\n') memcpy(esc, "\\n", 2), len = 2;
        else if (*p < 32) len = (size_t)snprintf(esc, sizeof esc, "\\u%04x", *p);
        else esc[0] = (char)*p, len = 1;
        if (n + len + keep > size) break;
        memcpy(out + n, esc, len);
        n += len;
    }
    out[n++] = '"';
    out[n] = 0;
}

}  // namespace

void cyc_qa_json_quote(const char *text, char *buffer, size_t size) { quote_into(text, buffer, size, 8); }

char *cyc_trim(char *text) {
    if (!text) return text;
    while (*text && isspace((unsigned char)*text)) text++;
    size_t n = strlen(text);
    while (n && isspace((unsigned char)text[n - 1])) text[--n] = 0;
    return text;
}

// ---- [replies] --------------------------------------------------------------

namespace {

bool client_connected() { return qa.client_id != 0; }

// Hands what it can of the unsent bytes to the socket; false when the client
// had to be closed.
bool flush_unsent() {
    if (!client_connected() || qa.unsent_size == 0) return true;
    if (qa.sink) {
        qa.sink(qa.unsent, qa.unsent_size, qa.sink_user);
        qa.unsent_size = 0;
        return true;
    }
    size_t done = 0;
    while (done < qa.unsent_size) {
        int would_block = 0;
        int64_t n = knet_sock_send(qa.client, qa.unsent + done, qa.unsent_size - done, &would_block);
        if (n > 0) {
            done += (size_t)n;
            continue;
        }
        if (n < 0 && would_block) break;
        close_client();
        return false;
    }
    memmove(qa.unsent, qa.unsent + done, qa.unsent_size - done);
    qa.unsent_size -= done;
    return true;
}

void append_bytes(const char *bytes, size_t length) {
    if (!client_connected() || length == 0) return;
    if (qa.unsent_size + length > CYC_QA_UNSENT_MAX) {
        char text[96];
        snprintf(text, sizeof text, "%zu", qa.unsent_size + length);
        log_line("[cyc tcp] closing a client that does not read its replies (%s bytes unsent)\n", text);
        close_client();
        return;
    }
    if (qa.unsent_size + length > qa.unsent_capacity) {
        size_t cap = qa.unsent_capacity ? qa.unsent_capacity : 16384;
        while (cap < qa.unsent_size + length) cap *= 2;
        auto *grown = (char *)realloc(qa.unsent, cap);
        if (!grown) {
            close_client();
            return;
        }
        qa.unsent = grown;
        qa.unsent_capacity = cap;
    }
    memcpy(qa.unsent + qa.unsent_size, bytes, length);
    qa.unsent_size += length;
}

void append_text(const char *text) { append_bytes(text, strlen(text)); }

}  // namespace

void cyc_qa_send(const char *bytes, size_t length) {
    append_bytes(bytes, length);
    flush_unsent();
}

void cyc_qa_send_line(const char *text) {
    append_text(text);
    append_bytes("\n", 1);
    flush_unsent();
}

void cyc_qa_send_line_to(uint64_t client, const char *text) {
    if (client == 0 || client != qa.client_id) return;
    cyc_qa_send_line(text);
}

void cyc_qa_reply_ok(int id, const char *fields) {
    char head[48];
    snprintf(head, sizeof head, "{\"id\":%d,\"ok\":true", id);
    append_text(head);
    if (fields && *fields) {
        append_bytes(",", 1);
        append_text(fields);
    }
    append_bytes("}\n", 2);
    flush_unsent();
}

void cyc_qa_reply_error(int id, const char *message) {
    char quoted[CYC_QA_ERROR_QUOTED_MAX + 1];
    quote_into(message, quoted, sizeof quoted, 2);
    char head[48];
    snprintf(head, sizeof head, "{\"id\":%d,\"ok\":false,\"err\":", id);
    append_text(head);
    append_text(quoted);
    append_bytes("}\n", 2);
    flush_unsent();
}

// ---- [lines] ----------------------------------------------------------------

namespace {

void help(int id, const char *) {
    std::string fields = "\"commands\":[";
    char quoted[CYC_QA_ERROR_QUOTED_MAX + 1];
    for (int i = 0; i < qa.table.count; i++) {
        const cyc_qa_command &c = qa.table.rows[i];
        cyc_qa_json_quote(c.summary, quoted, sizeof quoted);
        if (i) fields += ",";
        fields += "{\"name\":\"";
        fields += c.name;
        fields += "\",\"summary\":";
        fields += quoted;
        fields += "}";
    }
    fields += "]";
    cyc_qa_reply_ok(id, fields.c_str());
}

// A browser page may send a request to a loopback port; its body would reach
// the field scan. The request line of HTTP gives it away.
bool looks_like_http(const char *line) {
    static const char *const methods[] = {"GET ",    "POST ",    "PUT ",     "HEAD ", "OPTIONS ",
                                          "DELETE ", "PATCH ",   "CONNECT ", "TRACE "};
    for (const char *m : methods)
        if (!strncmp(line, m, strlen(m))) return true;
    return false;
}

int line_id(const char *line) {
    int32_t id = 0;
    return cyc_qa_get_int(line, "id", &id) ? id : 0;
}

// One whole line from the client, `length` bytes of which are in the buffer.
void take_request_line(size_t length) {
    qa.line[length] = 0;
    bool first = qa.first_line;
    qa.first_line = false;
    if (first && looks_like_http(qa.line)) {
        cyc_qa_reply_error(0, "HTTP requests are not accepted: send one JSON object per line");
        log_line("[cyc tcp] %s\n", "closed a client that sent an HTTP request");
        close_client();
        return;
    }
    if (qa.overlong) {
        qa.overlong = false;
        cyc_qa_reply_error(line_id(qa.line), "request line too long (8191 bytes at most)");
        return;
    }
    if (memchr(qa.line, 0, length)) {
        // Only the part before the zero byte would be read: refuse the line
        // rather than act on a part of it.
        cyc_qa_reply_error(line_id(qa.line), "unknown command (try help)");
        return;
    }
    cyc_qa_dispatch(qa.line);
}

}  // namespace

void cyc_qa_dispatch(char *line) {
    size_t n = strlen(line);
    while (n && (line[n - 1] == '\r' || line[n - 1] == ' ')) line[--n] = 0;
    if (!n) return;
    char name[64];
    int got = cyc_qa_get_text(line, "cmd", name, sizeof name);
    if (got == 0) {
        if (n < sizeof name) memcpy(name, line, n + 1);
        else got = -1;
    }
    int id = line_id(line);
    if (got >= 0) {
        for (int i = 0; i < qa.table.count; i++) {
            if (strcmp(qa.table.rows[i].name, name) != 0) continue;
            qa.handling = qa.client_id;
            qa.table.rows[i].handler(id, line);
            qa.handling = 0;
            return;
        }
    }
    cyc_qa_reply_error(id, "unknown command (try help)");
}

void cyc_qa_feed(const char *bytes, size_t length) {
    uint64_t client = qa.client_id;
    const uint64_t now = length ? knet_sock_now_ms() : 0;
    for (size_t i = 0; i < length && qa.client_id == client && client != 0; i++) {
        char c = bytes[i];
        if (c == '\n') {
            size_t len = qa.fill;
            qa.fill = 0;
            qa.line_begun_ms = 0;
            qa.last_line_ms = now;
            take_request_line(len);
            continue;
        }
        if (qa.line_begun_ms == 0) qa.line_begun_ms = now ? now : 1;
        if (qa.fill < CYC_QA_LINE_SIZE - 1) {
            qa.line[qa.fill++] = c;
        } else {
            qa.overlong = true;
        }
    }
}

void cyc_qa_set_test_sink(void (*sink)(const char *, size_t, void *), void *user) {
    qa.sink = sink;
    qa.sink_user = user;
    if (sink) start_client();
    else close_client();
}

void cyc_qa_test_disconnect() { close_client(); }

// ---- [sockets] --------------------------------------------------------------

bool cyc_qa_listen(int port) {
    knet_sock_startup();
    knet_socket s = knet_sock_open_tcp();
    // Loopback only: anyone on the network could otherwise press buttons,
    // read memory and write files.
    knet_sock_addr addr = knet_sock_addr_ipv4(0x7F000001u, (uint16_t)port);
    if (port <= 0 || port > 65535 || !knet_sock_is_valid(s) || knet_sock_set_reuseaddr(s, true) != 0 ||
        knet_sock_bind(s, &addr) != 0 || knet_sock_listen(s, 1) != 0 || knet_sock_set_nonblocking(s) != 0) {
        knet_sock_close(&s);
        return false;
    }
    qa.listener = s;
    qa.port = port;
    bool has_help = false;
    for (int i = 0; i < qa.table.count; i++)
        if (!strcmp(qa.table.rows[i].name, "help")) has_help = true;
    if (!has_help) cyc_qa_register_command("help", "list the commands", help);
    return true;
}

void cyc_qa_start(int32_t option_port) {
    int port = 0;
    if (option_port > 0) port = option_port;
    else if (option_port < 0) return;
    if (!port) {
        const char *env = plat_env("TOBRIN_CYC_TCP");
        if (env && *env) {
            int v = atoi(env);
            if (v < 0) return;
            port = v;
        }
    }
    if (!port) {
        char path[1100];
        snprintf(path, sizeof path, "%s", cyc_settings_default_path());
        char *slash = strrchr(path, '/');
        if (slash) snprintf(slash + 1, sizeof path - (size_t)(slash + 1 - path), "debug.ini");
        else snprintf(path, sizeof path, "debug.ini");
        if (FILE *f = fopen(path, "r")) {
            fclose(f);
            port = 4370;
        }
    }
    if (!port) return;
    cyc_qa_reset_table();
    cyc_qa_register_window_commands();
    const game_module_descriptor *d = game_module_descriptor_get();
    if (d && d->register_qa_commands) d->register_qa_commands(d->user_data);
    if (cyc_qa_listen(port)) {
        printf("[cyc tcp] listening on 127.0.0.1:%d\n", port);
    } else {
        fprintf(stderr, "[cyc tcp] cannot listen on port %d\n", port);
    }
    fflush(stdout);
}

namespace {

// One pass's reading of the client: what has arrived, or that it closed.
void receive_lines() {
    char chunk[CYC_QA_RECV_CHUNK];
    size_t taken = 0;
    while (client_connected() && taken < RECV_PER_PASS) {
        int would_block = 0;
        int64_t n = knet_sock_recv(qa.client, chunk, sizeof chunk, &would_block);
        if (n > 0) {
            taken += (size_t)n;
            cyc_qa_feed(chunk, (size_t)n);
            continue;
        }
        if (n < 0 && would_block) return;
        close_client();
        return;
    }
}

// Closes the client after a last error line.
void close_with(const char *message) {
    cyc_qa_reply_error(0, message);
    close_client();
}

// Answers a connection that cannot be served with one line and closes it.
// What it sent is read away first: closing over unread bytes would reset
// the connection and could lose the line.
void turn_away(knet_socket c, const char *line) {
    knet_sock_send(c, line, strlen(line), nullptr);
    char chunk[CYC_QA_RECV_CHUNK];
    int would_block = 0;
    for (int i = 0; i < 64 && knet_sock_recv(c, chunk, sizeof chunk, &would_block) > 0; i++) {
    }
    knet_sock_close(&c);
}

}  // namespace

void cyc_qa_service() {
    if (!knet_sock_is_valid(qa.listener)) return;
    if (client_connected() && !flush_unsent()) return;
    // The client first: one that has gone makes room for the next at once.
    if (client_connected()) receive_lines();
    const uint64_t now = knet_sock_now_ms();
    if (client_connected() && qa.line_begun_ms && now - qa.line_begun_ms >= CYC_QA_IDLE_MS) {
        log_line("[cyc tcp] %s\n", "closed a client that left a line incomplete");
        close_with("no complete line within 5 seconds: closing the connection");
    }
    int would_block = 0;
    knet_socket c = knet_sock_accept(qa.listener, nullptr, &would_block);
    if (!knet_sock_is_valid(c)) return;
    if (knet_sock_set_nonblocking(c) != 0) {
        knet_sock_close(&c);
        return;
    }
    if (client_connected() && now - qa.last_line_ms >= CYC_QA_IDLE_MS) {
        log_line("[cyc tcp] %s\n", "an idle client gave way to a waiting one");
        close_with("another client is waiting and this one sent nothing for 5 seconds: closing the connection");
    }
    if (client_connected()) {
        turn_away(c, "{\"id\":0,\"ok\":false,\"err\":\"busy: another client is connected (one at a time); try "
                     "again when it is done\"}\n");
        return;
    }
    knet_sock_set_nodelay(c);
    qa.client = c;
    start_client();
    receive_lines();
}

void cyc_qa_close() {
    close_client();
    knet_sock_close(&qa.listener);
    qa.port = 0;
    free(qa.unsent);
    qa.unsent = nullptr;
    qa.unsent_capacity = 0;
}
