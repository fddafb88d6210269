/*
 * Small C-string helpers: bounded copying and formatting, a case-blind comparison, and a pair that
 * escapes outside text for display and turns the escapes back. Escaping walks the source once: at
 * a non-ASCII byte an emoji sequence is tried first and passed through whole, otherwise one code
 * point is decoded strictly and then copied, spelled as an escape or replaced. Each piece goes in
 * whole or ends the walk, so a cut never splits one. Unescaping cannot bring back bytes that were
 * replaced by U+FFFD.
 */
#include "launcher/core/kui_text.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "launcher/core/kui_emoji.h"

void kui_copy_text(char *dst, size_t size, const char *src) {
    if (!dst || size == 0) return;
    // The scan stops after size - 1 bytes, which leaves room for the zero and never reads further
    // into a long source.
    size_t n = src ? strnlen(src, size - 1) : 0;
    // memmove lets src overlap dst, for example when a field is shortened to its own tail.
    if (n) memmove(dst, src, n);
    dst[n] = 0;
}

void kui_format_text(char *dst, size_t size, const char *format, ...) {
    if (!dst || size == 0) return;
    va_list args;
    va_start(args, format);
    vsnprintf(dst, size, format, args);
    va_end(args);
}

static char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool kui_ascii_iequal(const char *a, const char *b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
    // At least one text has ended here, so this is true only when both have: "ab" against "abc"
    // compares zero with 'c'.
    return *a == *b;
}

// ---- [escape] -------------------------------------------------------------------

// The code point at `p`, or -1 when the bytes there are not well-formed
// UTF-8 (stray or missing continuation bytes, overlong forms, surrogates,
// past U+10FFFF); `*used` is the bytes taken (1 when malformed).
static int32_t strict_utf8(const unsigned char *p, size_t n, size_t *used) {
    *used = 1;
    const unsigned char b = p[0];
    if (b < 0x80) return b;
    size_t len;
    uint32_t cp, min;
    // Leads C0 and C1 could only start overlong forms, so two-byte sequences begin at C2.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, cp = b & 0x1Fu, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0Fu, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, cp = b & 0x07u, min = 0x10000;
    } else {
        return -1;
    }
    if (len > n) return -1;
    for (size_t i = 1; i < len; i++) {
        if ((p[i] & 0xC0) != 0x80) return -1;
        // Each continuation byte adds six bits: E2 80 8D goes 0x2, 0x80, 0x200D.
        cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    // `min` catches overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    *used = len;
    return (int32_t)cp;
}

// Invisible or layout-changing code points: the format characters (general
// category Cf), C1 controls, the line and paragraph separators, and the
// private-use planes that the launcher's emoji glyphs live in (a name
// holding one would draw as whatever emoji was registered there).
static bool shown_escaped(uint32_t cp) {
    static const struct {
        uint32_t first, last;
    } ranges[] = {
        {0x0080, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},
        {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
        {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
        {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
    };
    for (const auto &r : ranges)
        if (cp >= r.first && cp <= r.last) return true;
    return false;
}

// Length of the emoji sequence at `at`, with the joiners that chain more
// emoji to it; 0 when none starts there.
static size_t emoji_run(const char *text, size_t len, size_t at) {
    size_t n = kui_emoji_sequence_length(text + at, len - at);
    if (n == 0) return 0;
    size_t end = at + n;
    // U+200D is E2 80 8D.
    while (len - end > 3 && memcmp(text + end, "\xE2\x80\x8D", 3) == 0) {
        size_t more = kui_emoji_sequence_length(text + end + 3, len - end - 3);
        if (more == 0) break;
        end += 3 + more;
    }
    // The emoji tables read overlong forms too: keep only well-formed runs.
    for (size_t i = at, step; i < end; i += step)
        if (strict_utf8(reinterpret_cast<const unsigned char *>(text) + i, end - i, &step) < 0) return 0;
    return end - at;
}

bool kui_escape_text(char *dst, size_t size, const char *src, size_t len) {
    if (!dst || size == 0) return false;
    size_t used = 0;
    // `used` never exceeds size - 1, so the subtraction cannot wrap and the final zero always has
    // a place.
    const auto put = [&](const char *piece, size_t n) {
        if (n > size - 1 - used) return false;
        memcpy(dst + used, piece, n);
        used += n;
        return true;
    };
    bool whole = true;
    for (size_t at = 0; src && at < len && whole;) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(src) + at;
        if (const size_t run = *p >= 0x80 ? emoji_run(src, len, at) : 0) {
            whole = put(src + at, run);
            at += run;
            continue;
        }
        size_t step;
        const int32_t cp = strict_utf8(p, len - at, &step);
        char esc[16];
        size_t n = 0;
        if (cp < 0) {
            // A malformed byte advances by one, so decoding resumes at the very next byte. This
            // case must come first, as the later ones take cp as a real code point.
            n = (size_t)snprintf(esc, sizeof esc, "\xEF\xBF\xBD");
        } else if (cp == '\\') {
            // Doubling keeps a backslash and 'n' in the source distinct from an escaped newline.
            n = (size_t)snprintf(esc, sizeof esc, "\\\\");
        } else if (cp == '\n' || cp == '\t' || cp == '\r') {
            n = (size_t)snprintf(esc, sizeof esc, "\\%c", cp == '\n' ? 'n' : cp == '\t' ? 't' : 'r');
        } else if (cp < 0x20 || cp == 0x7F) {
            n = (size_t)snprintf(esc, sizeof esc, "\\x%02x", (unsigned)cp);
        } else if (shown_escaped((uint32_t)cp)) {
            n = (size_t)snprintf(esc, sizeof esc, "\\u{%04X}", (unsigned)cp);
        }
        // Zero n means the code point needs no escape, so its own bytes are copied.
        whole = n ? put(esc, n) : put(src + at, step);
        at += step;
    }
    dst[used] = 0;
    return whole;
}

bool kui_escape_text(char *dst, size_t size, const char *src) {
    return kui_escape_text(dst, size, src, src ? strlen(src) : 0);
}

std::string kui_unescape_text(const char *src) {
    std::string out;
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (const char *p = src ? src : ""; *p;) {
        if (*p != '\\') {
            out += *p++;
            continue;
        }
        // At a trailing backslash this is the terminator, which matches no escape, so the
        // backslash is kept.
        const char next = p[1];
        if (next == '\\' || next == 'n' || next == 't' || next == 'r') {
            out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : '\\';
            p += 2;
        } else if (next == 'x' && hex(p[2]) >= 0 && hex(p[3]) >= 0) {
            // Gives one raw byte, not a code point: "\x41" is 4 * 16 + 1 = 65, 'A'.
            out += (char)(hex(p[2]) * 16 + hex(p[3]));
            p += 4;
        } else if (next == 'u' && p[2] == '{') {
            uint32_t cp = 0;
            const char *q = p + 3;
            int digits = 0;
            // Seven hex digits are 28 bits, so cp cannot overflow; an eighth leaves q off the '}'
            // and the escape is refused.
            for (; hex(*q) >= 0 && digits < 7; q++, digits++) cp = cp * 16 + (uint32_t)hex(*q);
            char enc[4];
            const int n = *q == '}' && digits > 0 ? kui_utf8_encode(cp, enc) : 0;
            if (n <= 0) {
                // Only the backslash is consumed; what follows is read again as ordinary text.
                out += *p++;
                continue;
            }
            out.append(enc, (size_t)n);
            p = q + 1;
        } else {
            out += *p++;
        }
    }
    return out;
}
