// Cheats: the command parser, the schedule, the hold list and the writes.
//
// [parse]     one line into a command
// [holds]     committing, range splitting, the 256-hold limit
// [schedule]  scheduling, frames, the resync after a state load
// [listing]   the text of the active holds
#include "driver/cheat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "driver/modcall.h"
#include "machine/ring.h"

// Turns one-line commands into byte writes on the machine, at once or at a chosen frame. Each
// command goes through commit, which updates the hold list and lets only a POKE be written
// directly; the frame call runs the due schedule entries and then writes the holds. From its
// cursor onward the schedule is ordered by frame, and entries behind the cursor have been run or
// passed over. After a state load, resync replays just the list changes of the frames gone by. All
// callers share this state until reset clears it.
cyc_cheat_poke_fn cyc_cheat_poke_notify = nullptr;

namespace {

// Owned here and grown by realloc, so a pointer from cyc_cheat_schedule_entries is good only until
// the next schedule call or reset.
cyc_cheat_scheduled *schedule = nullptr;
size_t schedule_count = 0;
size_t schedule_capacity = 0;
size_t schedule_cursor = 0;

// The first hold_count entries are in use. No two of them cover the same address, because a commit
// cuts the new range out of the older holds first.
cyc_cheat_command holds[CYC_CHEAT_MAX_HOLDS];
uint32_t hold_count = 0;

// ---- [parse] ----------------------------------------------------------------

bool blank(char c) { return c == ' ' || c == '\t'; }
const char *skip_blanks(const char *p) {
    while (blank(*p)) p++;
    return p;
}

// Only blanks, then the end, a line end or a comment.
bool at_end(const char *p) {
    p = skip_blanks(p);
    return *p == 0 || *p == '\n' || *p == '\r' || *p == '#';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A hexadecimal number with an optional "$" or "0x" prefix, at most `max`;
// a value that does not fit is refused, not cut to its low digits.
bool read_hex(const char **pp, uint32_t max, uint32_t *out) {
    // Works on a copy, so a failed read changes neither the caller's position nor its result.
    const char *p = *pp;
    if (*p == '$') p++;
    else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    if (hex_digit(*p) < 0) return false;
    uint32_t v = 0;
    for (int d; (d = hex_digit(*p)) >= 0; p++) {
        // The test after each digit keeps v within max before the next one, so with the limits
        // used here the product cannot overflow: 12345 against 0xFFFF stops at its fifth digit.
        v = v * 16 + (uint32_t)d;
        if (v > max) return false;
    }
    *pp = p;
    *out = v;
    return true;
}

// The lengths must agree as well, so HOLD does not match HOLD_MAX, whatever the order of the
// table.
bool word_equals(const char *p, size_t n, const char *word) {
    return strlen(word) == n && strncasecmp(p, word, n) == 0;
}

bool fail_cheat(char *message, size_t size, const char *text) {
    if (message && size) snprintf(message, size, "%s", text);
    return false;
}

// Indexed by the operator constants in the parser and in the listing, so the texts must stay in
// the order of those values.
const char *const operators[] = {"==", "!=", "<", "<=", ">", ">=", "&", "!&"};
// Longer operators first, so that "<=" is not read as "<".
const uint32_t operator_match_order[] = {CYC_CHEAT_EQ, CYC_CHEAT_NE, CYC_CHEAT_LE, CYC_CHEAT_GE,
                                         CYC_CHEAT_LT, CYC_CHEAT_GT, CYC_CHEAT_AND, CYC_CHEAT_NAND};
const char *const kind_names[] = {"poke", "hold", "hold_max", "hold_min"};

// Relies on the three hold kinds having neighbouring values.
bool is_hold(uint32_t kind) { return kind >= CYC_CHEAT_HOLD && kind <= CYC_CHEAT_HOLD_MIN; }

// ---- [holds] ----------------------------------------------------------------

void append_hold(const cyc_cheat_command &c) {
    if (hold_count >= CYC_CHEAT_MAX_HOLDS) {
        fprintf(stderr, "cheat: more than %d holds; $%04X ignored\n", (int)CYC_CHEAT_MAX_HOLDS, c.first);
        return;
    }
    holds[hold_count++] = c;
}

bool condition_holds(const cyc_cheat_command &c) {
    uint8_t x;
    // An address that cannot be read makes the condition false, so the command then writes
    // nothing.
    if (!cyc_mod_peek_ok(c.condition_address, &x)) return false;
    const uint8_t b = c.condition_value;
    switch (c.op) {
        case CYC_CHEAT_EQ: return x == b;
        case CYC_CHEAT_NE: return x != b;
        case CYC_CHEAT_LT: return x < b;
        case CYC_CHEAT_LE: return x <= b;
        case CYC_CHEAT_GT: return x > b;
        case CYC_CHEAT_GE: return x >= b;
        case CYC_CHEAT_AND: return (x & b) != 0;
        case CYC_CHEAT_NAND: return (x & b) == 0;
    }
    return false;
}

// ---- [schedule] -------------------------------------------------------------

bool grow_schedule() {
    if (schedule_count < schedule_capacity) return true;
    size_t grown = schedule_capacity ? schedule_capacity * 2 : 64;
    auto *p = (cyc_cheat_scheduled *)realloc(schedule, grown * sizeof *schedule);
    // A failed realloc leaves the old block in place, so the schedule stays usable and only the
    // new entry is refused.
    if (!p) return false;
    schedule = p;
    schedule_capacity = grown;
    return true;
}

}  // namespace

size_t cyc_cheat_word_length(const char *text) {
    size_t n = 0;
    while ((text[n] >= 'A' && text[n] <= 'Z') || (text[n] >= 'a' && text[n] <= 'z') ||
           (text[n] >= '0' && text[n] <= '9') || text[n] == '_')
        n++;
    return n;
}

bool cyc_cheat_parse(const char *text, cyc_cheat_command *out, char *message, size_t size) {
    static const struct {
        const char *word;
        uint32_t kind;
    } words[] = {{"POKE", CYC_CHEAT_POKE},         {"HOLD_MAX", CYC_CHEAT_HOLD_MAX}, {"HOLD_MIN", CYC_CHEAT_HOLD_MIN},
                 {"HOLD", CYC_CHEAT_HOLD},         {"UNHOLD", CYC_CHEAT_UNHOLD}};
    // The result is zeroed at the start and filled only on success, so a failed parse leaves no
    // half-read command behind.
    cyc_cheat_command c = {};
    *out = c;
    const char *p = skip_blanks(text);
    size_t n = cyc_cheat_word_length(p);
    bool known = false;
    for (const auto &w : words)
        if (word_equals(p, n, w.word)) {
            c.kind = w.kind;
            known = true;
        }
    if (!known) return fail_cheat(message, size, "unknown cheat command");
    p = skip_blanks(p + n);

    // ALL has to be tested before the address is read, since its A is a hexadecimal digit and
    // would be taken as address $000A.
    if (c.kind == CYC_CHEAT_UNHOLD && word_equals(p, cyc_cheat_word_length(p), "ALL")) {
        c.kind = CYC_CHEAT_UNHOLD_ALL;
        c.last = 0xFFFF;
        if (!at_end(p + 3)) return fail_cheat(message, size, "cheat: trailing text");
        *out = c;
        return true;
    }
    uint32_t first, last;
    if (!read_hex(&p, 0xFFFF, &first)) return fail_cheat(message, size, "cheat: bad address");
    last = first;
    // The dash must touch both addresses, as no blanks are skipped around it.
    if (*p == '-') {
        p++;
        if (!read_hex(&p, 0xFFFF, &last) || last < first) return fail_cheat(message, size, "cheat: bad address range");
    }
    // The whole range must lie in one of the two areas: 1FFF-2000 is refused although its first
    // address is RAM.
    if (last > 0x1FFF && !(first >= 0x6000 && last <= 0xDFFF)) {
        if (message && size)
            snprintf(message, size, "cheat: $%04lX-$%04lX is not RAM ($0000-$1FFF, $6000-$DFFF)", (unsigned long)first,
                     (unsigned long)last);
        return false;
    }
    c.first = (uint16_t)first;
    c.last = (uint16_t)last;
    if (c.kind == CYC_CHEAT_UNHOLD) {
        if (!at_end(p)) return fail_cheat(message, size, "cheat: trailing text");
        *out = c;
        return true;
    }
    uint32_t value;
    p = skip_blanks(p);
    if (!read_hex(&p, 0xFF, &value)) return fail_cheat(message, size, "cheat: bad byte value");
    c.value = (uint8_t)value;
    p = skip_blanks(p);
    if (word_equals(p, cyc_cheat_word_length(p), "IF")) {
        p = skip_blanks(p + 2);
        uint32_t address, byte;
        if (!read_hex(&p, 0xFFFF, &address)) return fail_cheat(message, size, "cheat: bad IF address");
        p = skip_blanks(p);
        bool matched = false;
        for (uint32_t op : operator_match_order) {
            const size_t len = strlen(operators[op]);
            if (strncmp(p, operators[op], len) == 0) {
                c.op = op;
                p += len;
                matched = true;
                break;
            }
        }
        if (!matched) return fail_cheat(message, size, "cheat: IF needs == != < <= > >= & !&");
        p = skip_blanks(p);
        if (!read_hex(&p, 0xFF, &byte)) return fail_cheat(message, size, "cheat: bad IF byte");
        c.has_condition = 1;
        c.condition_address = (uint16_t)address;
        c.condition_value = (uint8_t)byte;
    }
    if (!at_end(p)) return fail_cheat(message, size, "cheat: trailing text");
    *out = c;
    return true;
}

// Cuts the range, both ends included, out of each hold, which is left alone, trimmed, split or
// removed. Releasing 0010-0012 from a hold on 0000-00FF leaves 0000-000F and 0013-00FF.
void cyc_cheat_unhold_range(uint16_t first, uint16_t last) {
    for (uint32_t i = 0; i < hold_count;) {
        cyc_cheat_command &h = holds[i];
        if (h.last < first || h.first > last) {
            i++;
            continue;
        }
        const bool below = h.first < first, above = h.last > last;
        // Both pieces are copied before either is stored, because h refers to the slot that gets
        // overwritten.
        cyc_cheat_command low = h, high = h;
        // These ends can wrap at 0000 and FFFF, but a piece is used only when the hold reaches
        // beyond that side, and then there is no wrap.
        low.last = (uint16_t)(first - 1);
        high.first = (uint16_t)(last + 1);
        if (below && above) {
            holds[i++] = low;
            // The upper piece needs a slot of its own; none is made past the limit.
            if (hold_count < CYC_CHEAT_MAX_HOLDS) {
                // Here i is already past the lower piece, so the later holds move up one slot to
                // make room between.
                memmove(&holds[i + 1], &holds[i], (hold_count - i) * sizeof *holds);
                holds[i++] = high;
                hold_count++;
            }
        } else if (below || above) {
            holds[i++] = below ? low : high;
        } else {
            // The next hold slides into this slot, so i must not advance or that hold would be
            // skipped.
            memmove(&holds[i], &holds[i + 1], (hold_count - i - 1) * sizeof *holds);
            hold_count--;
        }
    }
}

// The result says whether the caller must apply the command now, which is true only for a POKE.
// Other kinds change the list at most, and an unknown kind does nothing.
bool cyc_cheat_commit(const cyc_cheat_command *c) {
    switch (c->kind) {
        case CYC_CHEAT_POKE: return true;
        case CYC_CHEAT_UNHOLD: cyc_cheat_unhold_range(c->first, c->last); return false;
        case CYC_CHEAT_UNHOLD_ALL: hold_count = 0; return false;
        default:
            if (!is_hold(c->kind)) return false;
            // A newer hold replaces the overlapping parts of older ones.
            cyc_cheat_unhold_range(c->first, c->last);
            append_hold(*c);
            return false;
    }
}

void cyc_cheat_apply(const cyc_cheat_command *c) {
    // Tested once before the range, so the command's own writes cannot change the outcome halfway.
    if (c->has_condition && !condition_holds(*c)) return;
    const uint8_t v = c->value;
    // The counter is wider than an address, so a last of 0xFFFF would still end the loop.
    for (uint32_t a = c->first; a <= c->last; a++) {
        uint8_t current;
        // A byte that already has the value is passed over, so a hold on a steady byte adds no
        // event and no notification.
        if (!cyc_mod_peek_ok((uint16_t)a, &current) || current == v) continue;
        // With the value 09, HOLD_MAX turns 0C into 09 and leaves 05, while HOLD_MIN turns 05 into
        // 09 and leaves 0C.
        if (c->kind == CYC_CHEAT_HOLD_MAX && current <= v) continue;
        if (c->kind == CYC_CHEAT_HOLD_MIN && current >= v) continue;
        if (!cyc_mod_poke((uint16_t)a, v)) continue;
        // The event packs kind, old byte and new byte: 0C replaced by 09 gives 0C09 in the low 16
        // bits.
        cyc_ring_event(CYC_EV_CHEAT, (int)a, c->kind << 16 | (uint32_t)current << 8 | v);
        if (cyc_cheat_poke_notify) cyc_cheat_poke_notify((uint16_t)a, v);
    }
}

bool cyc_cheat_schedule(int32_t frame, const cyc_cheat_command *command) {
    if (!grow_schedule()) return false;
    // After every entry due by `frame`, and never before the cursor: a
    // command for a frame already passed runs at the next frame call.
    size_t at = schedule_count;
    while (at > schedule_cursor && schedule[at - 1].frame > frame) at--;
    // Equal frames keep the order they were scheduled in: with 5, 9 and 9 waiting, a new 9 goes
    // last and a 7 goes after the 5.
    memmove(&schedule[at + 1], &schedule[at], (schedule_count - at) * sizeof *schedule);
    schedule[at] = {frame, *command};
    schedule_count++;
    return true;
}

bool cyc_cheat_run_now(const cyc_cheat_command *command) {
    // A hold given here only enters the list; its first write comes with the next cyc_cheat_frame.
    if (cyc_cheat_commit(command)) cyc_cheat_apply(command);
    return true;
}

void cyc_cheat_frame(int32_t frame) {
    while (schedule_cursor < schedule_count && schedule[schedule_cursor].frame <= frame) {
        // Copied, with the cursor already advanced, so the command stays valid even if the notify
        // callback schedules another and the array moves.
        const cyc_cheat_command c = schedule[schedule_cursor++].command;
        if (cyc_cheat_commit(&c)) cyc_cheat_apply(&c);
    }
    // Holds come last, so one committed above is written in this same frame and wins over a POKE
    // to the same byte.
    for (uint32_t i = 0; i < hold_count; i++) cyc_cheat_apply(&holds[i]);
}

// Stops before entries for the given frame itself, which the next frame call still runs in full.
void cyc_cheat_resync(int32_t frame) {
    // The POKEs passed over are part of the loaded state; the holds and
    // releases rebuild the list, and the next frame call writes the holds.
    while (schedule_cursor < schedule_count && schedule[schedule_cursor].frame < frame)
        cyc_cheat_commit(&schedule[schedule_cursor++].command);
}

// ---- [listing] --------------------------------------------------------------

void cyc_cheat_list_holds(char *out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    size_t len = 0;
    for (uint32_t i = 0; i < hold_count; i++) {
        const cyc_cheat_command &h = holds[i];
        // An entry with its condition takes at most 37 characters, so the 48 kept free mean the
        // list ends between holds and not inside one.
        if (len + 48 >= size) break;
        len += (size_t)snprintf(out + len, size - len, "%s%s %04X-%04X %02X", i ? ", " : "",
                                kind_names[h.kind & 3], h.first, h.last, h.value);
        if (h.has_condition && len + 24 < size)
            len += (size_t)snprintf(out + len, size - len, " if %04X %s %02X", h.condition_address,
                                    operators[h.op & 7], h.condition_value);
    }
}

uint32_t cyc_cheat_hold_count() { return hold_count; }
const cyc_cheat_command *cyc_cheat_holds() { return holds; }

const cyc_cheat_scheduled *cyc_cheat_schedule_entries(size_t *count, size_t *cursor) {
    *count = schedule_count;
    *cursor = schedule_cursor;
    return schedule;
}

void cyc_cheat_reset() {
    free(schedule);
    schedule = nullptr;
    schedule_count = schedule_capacity = schedule_cursor = 0;
    hold_count = 0;
    // The callback is dropped as well, so its user has to set it again after a reset.
    cyc_cheat_poke_notify = nullptr;
}
