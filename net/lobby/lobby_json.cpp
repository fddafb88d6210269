// The lobby's JSON readers, escaper, mod references, match caps and mod offer.
#include "net/lobby/lobby_json.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/lobby/lobby_log.h"
#include "platform/plat_format.h"
#include "platform/plat_utf8.h"

namespace {

knet_lobby_caps_hooks caps_hooks;
knet_lobby_mod_offer_fn mod_offer_fn;
void *mod_offer_user;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char *skip_space(const char *p) {
    while (is_space(*p)) p++;
    return p;
}

// Past the string whose opening quote is at p: the character after its closing
// quote, or the end of the text when it never closes.
const char *skip_string(const char *p) {
    p++;
    while (*p) {
        if (*p == '\\') {
            if (!p[1]) return p + 1;
            p += 2;
            continue;
        }
        if (*p == '"') return p + 1;
        p++;
    }
    return p;
}

// The value that follows the first occurrence of "key" as a key: a string
// token outside every other string, followed by a colon. Returns the first
// character after the colon, or null.
const char *find_value(const char *json, const char *key) {
    if (!json || !key) return nullptr;
    size_t klen = strlen(key);
    const char *p = json;
    while (*p) {
        if (*p != '"') {
            p++;
            continue;
        }
        const char *after = skip_string(p);
        if ((size_t)(after - p) == klen + 2 && after[-1] == '"' && !memcmp(p + 1, key, klen)) {
            const char *q = skip_space(after);
            if (*q == ':') return q + 1;
        }
        p = after;
    }
    return nullptr;
}

// Copies one object starting at its "{" while counting braces outside strings.
// Returns the length of the object (closing brace included), or 0 when it
// stays open to the end of the text.
size_t object_length(const char *p) {
    int depth = 0;
    const char *q = p;
    while (*q) {
        char c = *q;
        if (c == '"') {
            q = skip_string(q);
            continue;
        }
        if (c == '{') depth++;
        else if (c == '}') {
            depth--;
            if (depth == 0) return (size_t)(q - p) + 1;
        }
        q++;
    }
    return 0;
}

// snprintf that reports whether everything fit; `len` advances.
bool put(char *out, size_t size, size_t *len, const char *fmt, ...) PLAT_PRINTF(4, 5);
bool put(char *out, size_t size, size_t *len, const char *fmt, ...) {
    if (*len >= size) return false;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(out + *len, size - *len, fmt, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= size - *len) return false;
    *len += (size_t)n;
    return true;
}

bool ref_valid(const knet_mod_ref &r) { return r.id[0] && r.version[0]; }

// Four hex digits at *p as a code unit, *p moved past them; -1 (and *p
// untouched) when four digits do not follow.
int32_t escape_hex_unit(const char **p) {
    int32_t v = 0;
    for (int i = 0; i < 4; i++) {
        const char c = (*p)[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return -1;
        v = v * 16 + d;
    }
    *p += 4;
    return v;
}

// The code point of a \u escape whose digits start at *p, with *p moved past
// what it used: a high surrogate followed by an escaped low one joins into one
// code point. A lone or reversed surrogate, missing digits and U+0000 (which
// would end the text early) read as U+FFFD.
uint32_t read_unicode_escape(const char **p) {
    const int32_t unit = escape_hex_unit(p);
    if (unit <= 0) return 0xFFFD;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return 0xFFFD;
    if (unit < 0xD800 || unit > 0xDBFF) return (uint32_t)unit;
    if ((*p)[0] != '\\' || (*p)[1] != 'u') return 0xFFFD;
    const char *low_at = *p + 2;
    const int32_t low = escape_hex_unit(&low_at);
    // Not a low surrogate: left to be read as an escape of its own.
    if (low < 0xDC00 || low > 0xDFFF) return 0xFFFD;
    *p = low_at;
    return 0x10000 + (((uint32_t)unit - 0xD800) << 10) + ((uint32_t)low - 0xDC00);
}

}  // namespace

void knet_lobby_set_caps_hooks(const knet_lobby_caps_hooks *hooks) {
    if (hooks) caps_hooks = *hooks;
    else caps_hooks = {};
}

void knet_lobby_set_mod_offer_hook(knet_lobby_mod_offer_fn fn, void *user) {
    mod_offer_fn = fn;
    mod_offer_user = fn ? user : nullptr;
}

bool knet_lobby_has_mod_offer_hook() { return mod_offer_fn != nullptr; }

size_t knet_lobby_escape(const char *text, char *out, size_t cap) {
    if (!out || cap == 0) return 0;
    size_t limit = cap >= 2 ? cap - 2 : 0;
    size_t n = 0;
    for (const unsigned char *p = (const unsigned char *)(text ? text : ""); *p; p++) {
        char pair = 0;
        switch (*p) {
            case '"': pair = '"'; break;
            case '\\': pair = '\\'; break;
            case '\n': pair = 'n'; break;
            case '\r': pair = 'r'; break;
            case '\t': pair = 't'; break;
            default: break;
        }
        if (pair) {
            if (n + 2 > limit) break;
            out[n++] = '\\';
            out[n++] = pair;
        } else if (*p < 0x20) {
            continue;
        } else {
            if (n + 1 > limit) break;
            out[n++] = (char)*p;
        }
    }
    out[n] = 0;
    return n;
}

size_t knet_lobby_json_escape(const char *text, char *out, size_t cap) {
    return knet_lobby_escape(text, out, cap);
}

char *knet_json_get_string(const char *json, const char *key, char *out, size_t cap) {
    if (!out || cap == 0) return nullptr;
    const char *p = find_value(json, key);
    if (!p) {
        out[0] = 0;
        return nullptr;
    }
    p = skip_space(p);
    if (*p != '"') return nullptr;
    p++;
    size_t n = 0;
    while (*p && *p != '"' && n < cap - 1) {
        char c = *p++;
        if (c == '\\') {
            if (!*p) {
                out[n++] = '\\';
                break;
            }
            char e = *p++;
            if (e == 'u') {
                char enc[4];
                const size_t len = (size_t)plat_utf8_encode(read_unicode_escape(&p), enc);
                // A character that does not fit whole ends the text.
                if (len > cap - 1 - n) break;
                memcpy(out + n, enc, len);
                n += len;
                continue;
            }
            switch (e) {
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                default: c = e; break;  // '"', '\\', '/' and anything else: itself
            }
        }
        out[n++] = c;
    }
    out[n] = 0;
    return out;
}

char *knet_lobby_json_get_string(const char *json, const char *key, char *out, size_t cap) {
    if (!out || cap == 0) return nullptr;
    out[0] = 0;
    if (!json || !key) return nullptr;
    return knet_json_get_string(json, key, out, cap);
}

int knet_json_get_int(const char *json, const char *key, int def) {
    const char *p = find_value(json, key);
    if (!p) return def;
    long v = strtol(p, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

int knet_json_get_bool(const char *json, const char *key, int def) {
    const char *p = find_value(json, key);
    if (!p) return def;
    p = skip_space(p);
    if (!strncmp(p, "true", 4)) return 1;
    if (!strncmp(p, "false", 5)) return 0;
    return def;
}

int knet_json_get_object(const char *json, const char *key, char *out, size_t cap) {
    if (!out || cap == 0) return 0;
    out[0] = 0;
    const char *p = find_value(json, key);
    if (!p) return 0;
    p = skip_space(p);
    if (*p != '{') return 0;
    size_t n = object_length(p);
    if (n < 2 || n > cap - 1) return 0;
    memcpy(out, p, n);
    out[n] = 0;
    return 1;
}

bool knet_json_array_begin(const char *json, const char *key, knet_json_array *it) {
    it->p = nullptr;
    const char *p = find_value(json, key);
    if (!p) return false;
    p = skip_space(p);
    if (*p != '[') return false;
    it->p = p + 1;
    return true;
}

const char *knet_json_array_next(knet_json_array *it, size_t *length) {
    if (!it->p) return nullptr;
    const char *p = it->p;
    while (is_space(*p) || *p == ',') p++;
    size_t n = *p == '{' ? object_length(p) : 0;
    if (n == 0) {
        it->p = nullptr;
        return nullptr;
    }
    it->p = p + n;
    *length = n;
    return p;
}

int knet_json_get_mod_refs(const char *json, const char *key, knet_mod_ref *rows, int max) {
    if (!rows || max <= 0) return 0;
    knet_json_array it;
    if (!knet_json_array_begin(json, key, &it)) return 0;
    int count = 0;
    char object[512];
    size_t n;
    while (count < max) {
        const char *p = knet_json_array_next(&it, &n);
        if (!p) break;
        if (n >= sizeof object) continue;
        memcpy(object, p, n);
        object[n] = 0;
        knet_mod_ref r{};
        knet_lobby_json_get_string(object, "id", r.id, sizeof r.id);
        knet_lobby_json_get_string(object, "ver", r.version, sizeof r.version);
        knet_lobby_json_get_string(object, "n", r.name, sizeof r.name);
        knet_lobby_json_get_string(object, "f", r.files, sizeof r.files);
        if (ref_valid(r)) rows[count++] = r;
    }
    return count;
}

size_t knet_json_put_mod_refs(char *out, size_t size, const char *key, const knet_mod_ref *rows,
                              int count) {
    if (!out || size == 0 || !key) return 0;
    size_t len = 0;
    if (!put(out, size, &len, "\"%s\":[", key)) return 0;
    bool first = true;
    for (int i = 0; rows && i < count; i++) {
        const knet_mod_ref &r = rows[i];
        if (!ref_valid(r)) continue;
        char id[200], ver[72], name[132], files[388];
        knet_lobby_escape(r.id, id, sizeof id);
        knet_lobby_escape(r.version, ver, sizeof ver);
        knet_lobby_escape(r.name, name, sizeof name);
        knet_lobby_escape(r.files, files, sizeof files);
        if (!put(out, size, &len, "%s{\"id\":\"%s\",\"ver\":\"%s\",\"n\":\"%s\",\"f\":\"%s\"}",
                 first ? "" : ",", id, ver, name, files))
            return 0;
        first = false;
    }
    if (!put(out, size, &len, "]")) return 0;
    return len;
}

size_t knet_lobby_write_match_caps(char *out, size_t size, const kest_netplay_match_caps *caps) {
    if (!caps || !caps->valid || !out || size < 8) return 0;
    char plan[4112];
    int rows = caps->mod_count < 0 ? 0 : caps->mod_count > KNET_MOD_REFS_MAX ? KNET_MOD_REFS_MAX : caps->mod_count;
    if (!knet_json_put_mod_refs(plan, sizeof plan, "mod_plan", caps->mods, rows)) return 0;
    char engine[1024] = "";
    if (caps_hooks.write_keys) {
        int n = caps_hooks.write_keys(caps, engine, sizeof engine, caps_hooks.user);
        if (n < 0 || n > 1023) {
            knet_lobby_log("the engine's match caps keys did not fit; nothing was published");
            return 0;
        }
        engine[n] = 0;
    }
    char prediction[40] = "", variant[40] = "", mod_set[1028], cosmetic[1028];
    if (caps->prediction > 0) snprintf(prediction, sizeof prediction, ",\"input_prediction\":%d", caps->prediction);
    if (caps->session_variant) snprintf(variant, sizeof variant, ",\"session_variant\":%d", caps->session_variant);
    knet_lobby_escape(caps->mod_set, mod_set, sizeof mod_set);
    knet_lobby_escape(caps->cosmetic_allow, cosmetic, sizeof cosmetic);
    int n = snprintf(out, size,
                     ",\"match_caps\":{\"v\":1,\"input_delay\":%d%s%s,\"force_turn\":%s,"
                     "\"force_input_relay\":%s,%s\"rollback\":%s%s,%s,\"mod_set\":\"%s\","
                     "\"mod_cosmetic_allow\":\"%s\"}",
                     caps->input_delay, prediction, variant, caps->force_turn ? "true" : "false",
                     caps->force_input_relay ? "true" : "false", caps->relay_host ? "\"relay\":\"host\"," : "",
                     caps->rollback ? "true" : "false", engine, plan, mod_set, cosmetic);
    if (n < 0 || (size_t)n >= size) {
        out[0] = 0;
        return 0;
    }
    if (n > 4000) {
        knet_lobby_log("match caps are %d bytes with %d mod(s); the lobby server discards anything over "
                       "4096, so nothing was published -- reduce the enabled mod set",
                       n, rows);
        out[0] = 0;
        return 0;
    }
    return (size_t)n;
}

void knet_lobby_read_match_caps(const char *object, kest_netplay_match_caps *caps) {
    if (!object || !caps || object[0] != '{') return;
    memset(caps, 0, sizeof *caps);
    caps->mod_count = knet_json_get_mod_refs(object, "mod_plan", caps->mods, KNET_MOD_REFS_MAX);
    knet_lobby_json_get_string(object, "mod_set", caps->mod_set, sizeof caps->mod_set);
    knet_lobby_json_get_string(object, "mod_cosmetic_allow", caps->cosmetic_allow, sizeof caps->cosmetic_allow);
    int delay = knet_json_get_int(object, "input_delay", 6);
    caps->input_delay = delay < 2 ? 2 : delay > 20 ? 20 : delay;
    int prediction = knet_json_get_int(object, "input_prediction", 0);
    caps->prediction = prediction <= 0 ? 0 : prediction == 1 ? 2 : prediction > 16 ? 16 : prediction;
    caps->session_variant = knet_json_get_int(object, "session_variant", 0);
    caps->force_turn = knet_json_get_bool(object, "force_turn", 0);
    caps->force_input_relay = knet_json_get_bool(object, "force_input_relay", 0);
    char relay[12];
    caps->relay_host = knet_lobby_json_get_string(object, "relay", relay, sizeof relay) && !strcmp(relay, "host");
    caps->rollback = knet_json_get_bool(object, "rollback", 1);
    if (caps_hooks.read_keys) caps_hooks.read_keys(object, caps, caps_hooks.user);
    caps->valid = 1;
}

size_t knet_lobby_write_mod_offer(char *out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    if (!mod_offer_fn) return 0;
    knet_mod_ref rows[KNET_MOD_REFS_MAX] = {};
    int count = mod_offer_fn(rows, KNET_MOD_REFS_MAX, mod_offer_user);
    count = count < 0 ? 0 : count > KNET_MOD_REFS_MAX ? KNET_MOD_REFS_MAX : count;
    // Sixteen rows at their widest escaped forms fit easily.
    char object[16384];
    size_t len = 0;
    object[0] = '{';
    len = 1;
    size_t pkgs = knet_json_put_mod_refs(object + len, sizeof object - len - 1, "pkgs", rows, count);
    len += pkgs;
    object[len++] = '}';
    object[len] = 0;
    if (!pkgs || len > 2000) {
        knet_lobby_log("the installed mod set is %zu bytes, over the lobby server's 2048-byte limit; it was "
                       "not announced",
                       len);
        return 0;
    }
    int n = snprintf(out, size, ",\"mod_offer\":%s", object);
    if (n < 0 || (size_t)n >= size) {
        out[0] = 0;
        return 0;
    }
    return (size_t)n;
}

// ---- Well-formedness ----------------------------------------------------

namespace {

constexpr int json_depth_max = 32;

const char *check_value(const char *p, int depth);

const char *check_string(const char *p) {
    for (p++;; p++) {
        const unsigned char c = (unsigned char)*p;
        if (c == '"') return p + 1;
        if (c < 0x20) return nullptr;   // the end of the text, or a raw control character
        if (c != '\\') continue;
        p++;
        if (*p == 'u') {
            for (int i = 1; i <= 4; i++)
                if (!isxdigit((unsigned char)p[i])) return nullptr;
            p += 4;
        } else if (!strchr("\"\\/bfnrt", *p) || !*p) {
            return nullptr;
        }
    }
}

const char *check_number(const char *p) {
    if (*p == '-') p++;
    if (*p == '0') p++;
    else if (*p >= '1' && *p <= '9') while (*p >= '0' && *p <= '9') p++;
    else return nullptr;
    if (*p == '.') {
        if (!(*++p >= '0' && *p <= '9')) return nullptr;
        while (*p >= '0' && *p <= '9') p++;
    }
    if (*p == 'e' || *p == 'E') {
        p++;
        if (*p == '+' || *p == '-') p++;
        if (!(*p >= '0' && *p <= '9')) return nullptr;
        while (*p >= '0' && *p <= '9') p++;
    }
    return p;
}

const char *check_members(const char *p, int depth, char close, bool keyed) {
    p = skip_space(p + 1);
    if (*p == close) return p + 1;
    for (;;) {
        if (keyed) {
            if (*p != '"' || !(p = check_string(p))) return nullptr;
            p = skip_space(p);
            if (*p != ':') return nullptr;
            p = skip_space(p + 1);
        }
        if (!(p = check_value(p, depth + 1))) return nullptr;
        p = skip_space(p);
        if (*p == close) return p + 1;
        if (*p != ',') return nullptr;
        p = skip_space(p + 1);
    }
}

const char *check_value(const char *p, int depth) {
    if (depth > json_depth_max) return nullptr;
    switch (*p) {
        case '{': return check_members(p, depth, '}', true);
        case '[': return check_members(p, depth, ']', false);
        case '"': return check_string(p);
        case 't': return strncmp(p, "true", 4) ? nullptr : p + 4;
        case 'f': return strncmp(p, "false", 5) ? nullptr : p + 5;
        case 'n': return strncmp(p, "null", 4) ? nullptr : p + 4;
        default: return check_number(p);
    }
}

}  // namespace

bool knet_json_well_formed(const char *text) {
    if (!text) return false;
    const char *p = skip_space(text);
    if (*p != '{') return false;
    p = check_value(p, 0);
    return p && !*skip_space(p);
}
