// The session configuration text: the key registry, writing, applying and
// the one-line form.
#include "driver/session_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Filled from the front: the first key_count entries are in use, and their order is the order of
// the written lines and of the resets. Nothing here locks the table.
nes_session_key keys[NES_SESSION_MAX_KEYS];
int key_count = 0;

const char first_line[] = "nes-session/1\n";
constexpr size_t first_line_length = sizeof first_line - 1;

nes_session_key *find_key(const char *name) {
    for (int i = 0; i < key_count; i++)
        if (strcmp(keys[i].name, name) == 0) return &keys[i];
    return nullptr;
}

// Returns the length as snprintf counts it, so a result of `size` or more means the text was cut.
// With size 10 the 14-byte first line returns 14, the buffer holds 9 characters and a terminator,
// and no key is written.
int write_text(char *buffer, int size, bool host) {
    if (!buffer || size < 1) return 0;
    int length = snprintf(buffer, (size_t)size, "%s", first_line);
    // The length test keeps size - length positive; a negative one would turn into a huge size_t
    // in the call below.
    for (int i = 0; i < key_count && length < size; i++) {
        char value[NES_SESSION_VALUE_BYTES] = {};
        nes_session_getter get = host && keys[i].host_getter ? keys[i].host_getter : keys[i].getter;
        get(value, NES_SESSION_VALUE_BYTES);
        value[NES_SESSION_VALUE_BYTES - 1] = 0;  // whatever the getter wrote
        length += snprintf(buffer + length, (size_t)(size - length), "%s=%s\n", keys[i].name, value);
    }
    return length;
}

void say(char *message, int size, const char *format, const char *a, const char *b = "") {
    if (message && size > 0) snprintf(message, (size_t)size, format, a, b);
}

void convert(const char *text, char *out, int count, char from, char to) {
    if (!out || count < 1) return;
    int i = 0;
    for (; text && text[i] && i < count - 1; i++) out[i] = text[i] == from ? to : text[i];
    out[i] = 0;
}

}  // namespace

int nes_session_register_key(const char *name, nes_session_getter getter, nes_session_apply_fn apply,
                             nes_session_reset_fn reset) {
    if (!name || !name[0] || strlen(name) >= sizeof keys[0].name || !getter || !apply) return 0;
    // A name already present keeps its place and its host getter and takes the new functions, even
    // when the table is full.
    nes_session_key *k = find_key(name);
    if (!k) {
        if (key_count >= NES_SESSION_MAX_KEYS) return 0;
        k = &keys[key_count++];
        *k = {};
        memcpy(k->name, name, strlen(name) + 1);
    }
    k->getter = getter;
    k->apply = apply;
    k->reset = reset;
    return 1;
}

// The key must be registered first. A null host_getter brings the plain getter back for the host
// text.
int nes_session_set_host_getter(const char *name, nes_session_getter host_getter) {
    nes_session_key *k = name ? find_key(name) : nullptr;
    if (!k) return 0;
    k->host_getter = host_getter;
    return 1;
}

int nes_session_has_key(const char *name) { return name && find_key(name) ? 1 : 0; }

void nes_session_reset_all() {
    for (int i = 0; i < key_count; i++)
        if (keys[i].reset) keys[i].reset();
}

int nes_session_write_text(char *buffer, int size) { return write_text(buffer, size, false); }
int nes_session_write_host_text(char *buffer, int size) { return write_text(buffer, size, true); }

// Each line takes effect as it is read, so a failure leaves the earlier lines applied. Success
// needs every registered key to appear; a repeated key is applied again.
int nes_session_apply_text(const char *text, char *message, int size) {
    if (message && size > 0) message[0] = 0;
    if (!text || strncmp(text, first_line, first_line_length) != 0) {
        say(message, size, "%s", "not a nes-session/1 configuration");
        return 0;
    }
    for (int i = 0; i < key_count; i++) keys[i].settled = 0;
    const char *p = text + first_line_length;
    while (*p) {
        const char *end = strchr(p, '\n');
        const size_t full = end ? (size_t)(end - p) : strlen(p);
        const size_t n = full < (size_t)NES_SESSION_LINE_CUT ? full : (size_t)NES_SESSION_LINE_CUT;
        char line[NES_SESSION_LINE_CUT + 1];
        memcpy(line, p, n);
        line[n] = 0;
        // Steps over the full line, not the cut copy, so the tail of an overlong line is dropped
        // instead of being read as a line of its own.
        p += full + (end ? 1 : 0);
        if (n == 0) continue;
        // Splits at the first '=', so "a=b=c" gives key "a" the value "b=c".
        char *equals = strchr(line, '=');
        if (!equals) {
            say(message, size, "malformed line '%s'", line);
            return 0;
        }
        *equals = 0;
        nes_session_key *k = find_key(line);
        if (!k) {
            say(message, size, "unknown session key '%s'", line);
            return 0;
        }
        if (!k->apply(equals + 1)) {
            say(message, size, "cannot apply %s=%s", line, equals + 1);
            return 0;
        }
        k->settled = 1;
    }
    for (int i = 0; i < key_count; i++)
        if (!keys[i].settled) {
            say(message, size, "host did not settle '%s'", keys[i].name);
            return 0;
        }
    return 1;
}

// "nes-session/1\na=1\n" becomes "nes-session/1;a=1;". Output stops at count - 1 characters plus
// the terminator, and null text gives an empty string.
void nes_session_pack(const char *text, char *out, int count) { convert(text, out, count, '\n', ';'); }
void nes_session_unpack(const char *text, char *out, int count) { convert(text, out, count, ';', '\n'); }

const nes_session_key *nes_session_keys(int *count) {
    *count = key_count;
    return keys;
}

void nes_session_clear_keys() {
    memset(keys, 0, sizeof keys);
    key_count = 0;
}
