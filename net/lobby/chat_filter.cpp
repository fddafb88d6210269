// The chat filter and the chat report builder (see chat_filter.h).
#include "net/lobby/chat_filter.h"

#include "platform/plat_utf8.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Entries past this count are not read: build_table stops once the table is full.
constexpr int max_entries = 1024;
constexpr int max_entry_length = 32;
constexpr int max_text = 1024;  // code points of a line the filter looks at

// One line of the word list, its code points already passed through knet_chat_fold. A counted
// entry has a length of at least 1, so knet_chat_filter_apply reads cp[0] unchecked.
struct filter_entry {
    uint32_t cp[max_entry_length];
    int32_t length;
    int32_t inside;  // may match inside words
};

// Shared by the whole process and rebuilt in place. Nothing here locks it, so a rebuild must not
// overlap a use of the filter on another thread.
struct filter_table {
    filter_entry entries[max_entries];
    int32_t count;
    bool loaded;
    bool off;
};

filter_table table;

// Base letters of U+00C0..U+00FF and U+0100..U+017F; '*' keeps the code point.
constexpr char latin1_base[] = "aaaaaaaceeeeiiiidnooooo*ouuuuyts"
                               "aaaaaaaceeeeiiiidnooooo*ouuuuyty";
constexpr char latin_ext_a_base[] = "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiijjjjkkklllllll"
                                    "lllnnnnnnnnnoooooooorrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
// Each table needs one letter per code point of its range (64 and 128) plus the zero, since
// knet_chat_fold indexes it without a further check.
static_assert(sizeof latin1_base == 65);
static_assert(sizeof latin_ext_a_base == 129);

// Undoes look-alike spellings: "d4rn" and "D@RN" both become "darn". One code point gives exactly
// one, so an index means the same place in the folded and the written text.
uint32_t fold_ascii(uint32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    switch (cp) {
        case '!': case '1': return 'i';
        case '$': case '5': return 's';
        case '+': case '7': return 't';
        case '0': return 'o';
        case '3': return 'e';
        case '4': case '@': return 'a';
        case '|': return 'l';
        default: return cp;
    }
}

bool is_separator(uint32_t folded) {
    switch (folded) {
        case ' ': case '\'': case '*': case ',': case '-': case '.': case '_': case 0x2019: case 0xA0:
            return true;
        default:
            return false;
    }
}

// Punctuation blocks that never start or continue a word.
bool is_punctuation_above_ascii(uint32_t cp) {
    return cp == 0xA0 || cp == 0xA1 || cp == 0xB7 || cp == 0xBF || (cp >= 0x2000 && cp <= 0x206F) ||
           (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFF00 && cp <= 0xFF0F);
}

// A letter of a word, judged on the text as written: capitals and digits are
// not, so "CLASS" has boundaries around its lower-case "ass" only if written so.
bool is_word_char(uint32_t cp) {
    if (cp < 0x80) return cp >= 'a' && cp <= 'z';
    // Whatever lies above ASCII outside the punctuation ranges counts as part of a word, an emoji
    // included.
    return !is_punctuation_above_ascii(cp);
}

// Where a match may begin, judged on the folded code point.
bool is_word_start(uint32_t folded) {
    if (folded < 0x80) return folded >= 'a' && folded <= 'z';
    return !is_punctuation_above_ascii(folded);
}

int decode(const unsigned char *p, size_t n, uint32_t *cp) { return plat_utf8_decode(p, n, cp); }

int encode(uint32_t cp, char *out) { return plat_utf8_encode(cp, out); }

// Replaces the table from a list with one entry per line, where a leading '~' lets the entry match
// inside words. "~Foo Bar" becomes "foobar" with inside set. The environment switch is read again
// on each build.
void build_table(const char *list) {
    table.count = 0;
    table.loaded = true;
    const char *value = getenv("KNET_CHAT_FILTER");
    table.off = value && knet_chat_filter_switch_off(value);
    const unsigned char *p = (const unsigned char *)list;
    while (*p && table.count < max_entries) {
        filter_entry &e = table.entries[table.count];
        e.length = 0;
        e.inside = 0;
        if (*p == '~') {
            e.inside = 1;
            p++;
        }
        while (*p && *p != '\n') {
            uint32_t cp;
            // The length given to decode stops at the list's terminating zero, so a sequence cut
            // short there is not read past the end.
            int n = decode(p, strnlen((const char *)p, 4), &cp);
            // An undecodable byte is dropped alone; the rest of the entry still counts.
            if (n == 0) {
                p++;
                continue;
            }
            p += n;
            if (cp == '\r' || cp == ' ') continue;
            // Code points past the limit are dropped, but the loop still runs to the line's end,
            // so the tail does not become an entry of its own.
            if (e.length < max_entry_length) e.cp[e.length++] = knet_chat_fold(cp);
        }
        if (*p == '\n') p++;
        // An empty line leaves the count alone, and the next line reuses its slot.
        if (e.length > 0) table.count++;
    }
}

// End of a match of `e` at position i, or -1.
int match_at(const filter_entry &e, const uint32_t *folded, const uint32_t *text, int length, int i) {
    // The neighbour is taken from the text as written, not as folded: for the entry "darn",
    // "xdarn" is refused here and "Xdarn" goes on.
    if (!e.inside && i > 0 && is_word_char(text[i - 1])) return -1;
    int pos = i;
    for (int k = 0; k < e.length; k++) {
        // Entries of four or more code points match through separators, so "d.a-r n" hits "darn".
        // Shorter ones must be unbroken, or they would turn up across the spaces between ordinary
        // words.
        if (k > 0 && e.length > 3)
            while (pos < length && is_separator(folded[pos])) pos++;
        if (pos >= length || folded[pos] != e.cp[k]) return -1;
        pos++;
        // Swallows a stretched letter, so "daaarn" hits "darn". It waits while the entry's next
        // letter is the same, which still needs its own: for "hello", the first l of "helllo" is
        // taken singly, the second takes the third along, and "helo" does not match.
        if (k == e.length - 1 || e.cp[k] != e.cp[k + 1])
            while (pos < length && folded[pos] == e.cp[k]) pos++;
    }
    if (!e.inside && pos < length && is_word_char(text[pos])) return -1;
    return pos;
}

// Escapes a report value into out (cap bytes with the zero); false when it
// does not fit.
bool report_escape(const char *text, char *out, size_t cap) {
    size_t n = 0;
    for (const unsigned char *p = (const unsigned char *)(text ? text : ""); *p; p++) {
        char piece[8];
        int len;
        switch (*p) {
            case '"': len = snprintf(piece, sizeof piece, "\\\""); break;
            case '\\': len = snprintf(piece, sizeof piece, "\\\\"); break;
            case '\n': len = snprintf(piece, sizeof piece, "\\n"); break;
            case '\r': len = snprintf(piece, sizeof piece, "\\r"); break;
            case '\t': len = snprintf(piece, sizeof piece, "\\t"); break;
            default:
                if (*p < 0x20)
                    len = snprintf(piece, sizeof piece, "\\u%04x", *p);
                else {
                    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 sequences whole.
                    piece[0] = (char)*p;
                    len = 1;
                }
        }
        if (n + (size_t)len + 1 > cap) return false;
        memcpy(out + n, piece, (size_t)len);
        n += (size_t)len;
    }
    out[n] = 0;
    return true;
}

// Appends text at *length; false when it does not fit with the zero.
bool append_text(char *out, size_t size, size_t *length, const char *text) {
    size_t n = strlen(text);
    if (*length + n + 1 > size) return false;
    // The zero is copied too but not counted in *length, so the next append overwrites it and out
    // is a complete string after each success.
    memcpy(out + *length, text, n + 1);
    *length += n;
    return true;
}

}  // namespace

// Only the first character decides: "0", "false" and "No" all switch the filter off, and null does
// not.
bool knet_chat_filter_switch_off(const char *value) {
    return value && (value[0] == '0' || value[0] == 'f' || value[0] == 'F' || value[0] == 'n' || value[0] == 'N');
}

uint32_t knet_chat_fold(uint32_t cp) {
    if (cp < 0x80) return fold_ascii(cp);
    // Full-width forms sit 0xFEE0 above ASCII: U+FF21 becomes 'A', then 'a'.
    if (cp >= 0xFF01 && cp <= 0xFF5E) return fold_ascii(cp - 0xFEE0);
    if (cp >= 0xC0 && cp <= 0xFF) {
        char base = latin1_base[cp - 0xC0];
        return base == '*' ? cp : (uint32_t)base;
    }
    if (cp >= 0x100 && cp <= 0x17F) return (uint32_t)latin_ext_a_base[cp - 0x100];
    // Greek capitals move to lower case without returning, so the switch below still sees the
    // result.
    if (cp >= 0x391 && cp <= 0x3A9) cp += 0x20;
    switch (cp) {
        case 0x386: case 0x3AC: return 0x3B1;
        case 0x388: case 0x3AD: return 0x3B5;
        case 0x389: case 0x3AE: return 0x3B7;
        case 0x38A: case 0x3AF: return 0x3B9;
        case 0x38C: case 0x3CC: return 0x3BF;
        case 0x38E: case 0x3CD: return 0x3C5;
        case 0x38F: case 0x3CE: return 0x3C9;
        // Final sigma folds to the ordinary one, so a word's ending compares equal in either form.
        case 0x3C2: return 0x3C3;
        case 0x401: case 0x451: return 0x435;
        case 0x404: return 0x454;
        case 0x406: return 0x456;
        case 0x407: return 0x457;
        case 0x490: return 0x491;
        case 0x20AC: return 'e';
        default: break;
    }
    if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
    return cp;
}

void knet_chat_filter_load() {
    if (!table.loaded) build_table(knet_chat_word_list);
}

// Rebuilds even when a table is loaded; null brings back the built-in list.
void knet_chat_filter_use_list(const char *list) { build_table(list ? list : knet_chat_word_list); }

// Masks in place and returns the number of matches. The text is written only after the whole line
// is decoded and something matched, so a return of 0 leaves it untouched.
int knet_chat_filter_apply(char *text, size_t size) {
    knet_chat_filter_load();
    if (table.off || table.count == 0 || !text || size == 0 || !text[0]) return 0;
    uint32_t unfolded[max_text], folded[max_text];
    size_t bytes = strnlen(text, size);
    int length = 0;
    for (size_t at = 0; at < bytes;) {
        uint32_t cp;
        int n = decode((const unsigned char *)text + at, bytes - at, &cp);
        // A line that does not decode, or has more than max_text code points, is left as it is.
        if (n == 0 || length == max_text) return 0;
        unfolded[length] = cp;
        folded[length] = knet_chat_fold(cp);
        length++;
        at += (size_t)n;
    }
    int matches = 0;
    for (int i = 0; i < length;) {
        int end = -1;
        if (is_word_start(folded[i])) {
            for (int k = 0; k < table.count; k++) {
                const filter_entry &e = table.entries[k];
                if (e.cp[0] != folded[i]) continue;
                int m = match_at(e, folded, unfolded, length, i);
                // The longest match wins whatever the list order: with "~darn" and "darnit", the
                // text "darnit" gives ends 4 and 6, and all six letters are masked.
                if (m > end) end = m;
            }
        }
        if (end < 0) {
            i++;
            continue;
        }
        // Separators and repeats inside the match are masked too: "d.a.r.n" becomes seven stars. A
        // star is no word character, so a whole-word entry may begin right after a mask.
        for (int k = i; k < end; k++) unfolded[k] = '*';
        matches++;
        // A match covers at least one code point, so the loop moves on.
        i = end;
    }
    if (matches == 0) return 0;
    size_t out = 0;
    for (int i = 0; i < length; i++) {
        char piece[4];
        int n = encode(unfolded[i], piece);
        // Keeps room for the zero, which matters when the text filled its buffer without one.
        if (out + (size_t)n + 1 > size) break;
        memcpy(text + out, piece, (size_t)n);
        out += (size_t)n;
    }
    text[out] = 0;
    return matches;
}

int knet_chat_filter_copy(const char *text, char *out, size_t out_size) {
    if (!out || out_size == 0) return 0;
    out[0] = 0;
    if (!text) return 0;
    // The cut comes before the filter, so only matches within the copied bytes are counted.
    size_t n = strnlen(text, out_size - 1);
    memcpy(out, text, n);
    out[n] = 0;
    return knet_chat_filter_apply(out, out_size);
}

int knet_chat_filter_masks(const char *text) {
    if (!text || !*text) return 0;
    // The check runs on a copy of at most 255 bytes, and the caller's text stays unmasked.
    char copy[256];
    return knet_chat_filter_copy(text, copy, sizeof copy) > 0 ? 1 : 0;
}

namespace {

// Writes the JSON piece by piece and gives up with 0 at the first piece that does not fit, leaving
// a partial text for the caller to clear. The ids come last, so each member before them can end in
// a comma.
int build_report(char *out, size_t size, const char *const *message_ids, int count, const char *reason,
                 const char *note, const knet_chat_report_context *context) {
    char note_cut[501];
    snprintf(note_cut, sizeof note_cut, "%s", note ? note : "");
    // Without a context its members are zero, and report_escape writes them as empty strings.
    const knet_chat_report_context empty{};
    const knet_chat_report_context &ctx = context ? *context : empty;
    const struct {
        const char *name;
        const char *value;
    } members[] = {
        {"reason", reason && *reason ? reason : "other"},
        {"note", note_cut},
        {"game", ctx.game},
        {"game_version", ctx.game_version},
        {"platform", ctx.platform},
        {"server", ctx.server},
        {"lobby", ctx.lobby},
        {"scope", ctx.scope},
    };
    size_t length = 0;
    if (!append_text(out, size, &length, "{\"op\":\"chat_report\",\"v\":1,")) return 0;
    // Holds an escaped value: a note of 500 quotes needs 1001 bytes and fits, while 171 control
    // characters need 1026 and fail the report.
    char value[1024];
    for (const auto &m : members) {
        if (!report_escape(m.value, value, sizeof value)) return 0;
        if (!append_text(out, size, &length, "\"") || !append_text(out, size, &length, m.name) ||
            !append_text(out, size, &length, "\":\"") || !append_text(out, size, &length, value) ||
            !append_text(out, size, &length, "\","))
            return 0;
    }
    if (!append_text(out, size, &length, "\"mids\":[")) return 0;
    int taken = 0;
    for (int i = 0; i < count && taken < 16; i++) {
        const char *id = message_ids[i];
        // Null and empty ids are skipped without using up one of the 16 places or leaving a stray
        // comma.
        if (!id || !*id) continue;
        char escaped[96];
        // An id over 95 bytes once escaped fails the whole report instead of being left out.
        if (!report_escape(id, escaped, sizeof escaped)) return 0;
        if ((taken && !append_text(out, size, &length, ",")) || !append_text(out, size, &length, "\"") ||
            !append_text(out, size, &length, escaped) || !append_text(out, size, &length, "\""))
            return 0;
        taken++;
    }
    // A report naming no message is refused, even if everything fitted.
    if (taken == 0 || !append_text(out, size, &length, "]}")) return 0;
    return (int)length;
}

}  // namespace

int knet_chat_report_build(char *out, size_t size, const char *const *message_ids, int count,
                           const char *reason, const char *note, const knet_chat_report_context *context) {
    // Refused arguments return before out is touched; past this point a failure leaves an empty
    // string.
    if (!out || size < 64 || count <= 0 || !message_ids) return 0;
    int length = build_report(out, size, message_ids, count, reason, note, context);
    if (length == 0) out[0] = 0;  // a report cut short is not sent
    return length;
}
