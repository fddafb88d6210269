// Input scripts and Zapper schedules: the two readers, the headless and the
// window appliers.
//
// [tables]   the step table, the Zapper table, the scripted pads
// [input]    reading an input script
// [zapper]   reading a Zapper schedule
// [apply]    the appliers
#include "driver/script.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "cartridge/fds.h"
#include "driver/cheat.h"
#include "driver/game_module.h"
#include "machine/machine.h"
#include "platform/plat.h"

uint8_t cyc_script_window = 0;

namespace {

// ---- [tables] ---------------------------------------------------------------

// A table that starts at 64 rows and doubles; false when it cannot grow.
template <typename T>
struct growing_table {
    T *rows = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    size_t cursor = 0;  // the first row not yet applied

    bool push(const T &row) {
        if (count == capacity) {
            size_t grown = capacity ? capacity * 2 : 64;
            T *p = (T *)realloc(rows, grown * sizeof(T));
            if (!p) return false;
            rows = p;
            capacity = grown;
        }
        rows[count++] = row;
        return true;
    }
    void free_rows() {
        free(rows);
        *this = growing_table{};
    }
};

growing_table<cyc_script_event> steps;
growing_table<cyc_script_zapper_event> zapper;
cyc_script_pads pads_state;
uint32_t cheat_commands;

bool script_blank(char c) { return c == ' ' || c == '\t'; }
bool line_end(char c) { return c == 0 || c == '\n' || c == '\r'; }

// ---- [input] ----------------------------------------------------------------

struct button_name {
    const char *name;
    uint8_t bit;
};
const button_name buttons_table[] = {
    {"A", 0x80},  {"B", 0x40},    {"SELECT", 0x20}, {"START", 0x10},
    {"UP", 0x08}, {"DOWN", 0x04}, {"LEFT", 0x02},   {"RIGHT", 0x01},
};

bool word_is(const char *word, size_t length, const char *name) {
    return strlen(name) == length && strncasecmp(word, name, length) == 0;
}

// Words end at spaces, tabs, '+', line ends and the end of the text.
bool word_end(char c) { return script_blank(c) || c == '+' || line_end(c); }

// Calls `fn(word, length)` for each word of a list, until it returns false.
template <typename Fn>
bool each_word(const char *list, Fn fn) {
    for (const char *p = list; *p;) {
        while (*p && word_end(*p)) p++;
        const char *word = p;
        while (!word_end(*p)) p++;
        if (p > word && !fn(word, (size_t)(p - word))) return false;
    }
    return true;
}

uint8_t button_bit(const char *word, size_t length) {
    for (const button_name &b : buttons_table)
        if (word_is(word, length, b.name)) return b.bit;
    return 0;
}

bool cheat_word(const char *command) {
    static const char *const words[] = {"POKE", "HOLD", "HOLD_MAX", "HOLD_MIN", "UNHOLD"};
    size_t n = 0;
    while ((command[n] >= 'A' && command[n] <= 'Z') || (command[n] >= 'a' && command[n] <= 'z') ||
           command[n] == '_')
        n++;
    for (const char *w : words)
        if (word_is(command, n, w)) return true;
    return false;
}

// One pad step from its command text; false with the first word it does not
// know in `bad` (a button name, or L or R for an extra word; "-" alone is
// none).
bool pad_step(int32_t frame, const char *command, cyc_script_event *out, char *bad, size_t bad_size) {
    cyc_script_event e = {};
    e.frame = frame;
    e.kind = CYC_SCRIPT_SET;
    const char *list = command;
    const char c0 = command[0];
    auto port_digit = [](char c) { return c >= '1' && c <= '4'; };
    if ((c0 == 'X' || c0 == 'x') && port_digit(command[1]) && command[2] == ':') {
        e.kind = CYC_SCRIPT_EXTRA;
        e.port = (uint8_t)(command[1] - '1');
        list = command + 3;
    } else if (port_digit(c0) && command[1] == ':') {
        e.port = (uint8_t)(c0 - '1');
        list = command + 2;
    } else if ((c0 == 'L' || c0 == 'l') && port_digit(command[1]) && command[2] == ':') {
        e.port = (uint8_t)(command[1] - '1');
        e.kind = command[3] == '=' ? CYC_SCRIPT_RELEASE : CYC_SCRIPT_LATCH;
        list = command + (e.kind == CYC_SCRIPT_RELEASE ? 4 : 3);
    }
    size_t words = 0;
    bool none = false;
    const bool known = each_word(list, [&](const char *word, size_t length) {
        words++;
        if (length == 1 && word[0] == '-' && words == 1) return none = true;
        const uint8_t bit = e.kind == CYC_SCRIPT_EXTRA ? 0 : button_bit(word, length);
        const uint32_t extra = e.kind == CYC_SCRIPT_EXTRA ? cyc_script_extra_bits(std::string(word, length).c_str()) : 0;
        if (!bit && !extra) {
            snprintf(bad, bad_size, "%.*s", (int)(length < 64 ? length : 64), word);
            return false;
        }
        e.buttons |= bit;
        e.extra |= extra;
        return true;
    });
    if (known && none && words > 1) snprintf(bad, bad_size, "-");
    if (!known || (none && words > 1)) return false;
    if (e.kind == CYC_SCRIPT_RELEASE) e.buttons = 0;
    *out = e;
    return true;
}

// A frame number that does not fit 32 bits stands at the nearest end of the
// range rather than wrapping into another frame.
int32_t clamp_frame(long v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

// A line as a message shows it: bytes that are not printable as \xNN, and
// a long line cut short.
std::string shown(const char *line) {
    std::string out;
    for (const unsigned char *p = (const unsigned char *)line; *p && out.size() < 120; p++) {
        if (*p >= 0x20 && *p < 0x7F) {
            out += (char)*p;
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", *p);
            out += hex;
        }
    }
    if (strlen(line) > 120) out += "...";
    return out;
}

// One whole line (its line end removed), number `number` of the file; false
// (after the message) when it ends the read.
bool script_line(const char *path, int number, const std::string &text) {
    const char *line = text.c_str();
    const char *p = line;
    while (script_blank(*p)) p++;
    // A comment may hold anything.
    if (!*p || *p == '#') return true;
    auto refuse = [&](const char *why) {
        fprintf(stderr, "%s:%d: %s: %s\n", path, number, why, shown(p).c_str());
        return false;
    };
    if (strlen(line) != text.size()) return refuse("not a line of text (a zero byte)");
    for (const char *c = p; *c; c++)
        if (((unsigned char)*c < 0x20 && *c != '\t') || (unsigned char)*c >= 0x7F)
            return refuse("not a line of text");
    char *after;
    errno = 0;
    long frame = strtol(p, &after, 10);
    if (after == p || !(script_blank(*after) || !*after)) return refuse("a step is a frame number, a space and a command");
    const int32_t f = clamp_frame(frame);
    p = after;
    while (script_blank(*p)) p++;
    const char *command = p;

    if (cheat_word(command)) {
        char message[96] = "out of memory";
        cyc_cheat_command c;
        if (!cyc_cheat_parse(command, &c, message, sizeof message) || !cyc_cheat_schedule(f, &c))
            return refuse(message);
        cheat_commands++;
        return true;
    }
    if (strncmp(command, "DISK_", 5) == 0) {
        char action[32] = "", argument[32] = "";
        int n = sscanf(command, "%31s %31s", action, argument);
        if (n < 1 || !cyc_disk_schedule(f, action, n >= 2 ? argument : nullptr)) return refuse("bad disk command");
        return true;
    }
    cyc_script_event e;
    char bad[80] = "";
    if (!pad_step(f, command, &e, bad, sizeof bad)) {
        char why[160];
        snprintf(why, sizeof why, "%s \"%s\"", command[0] == 'X' || command[0] == 'x' ? "unknown extra input" : "unknown button",
                 shown(bad).c_str());
        return refuse(why);
    }
    if (!steps.push(e)) {
        fprintf(stderr, "%s: out of memory\n", path);
        return false;
    }
    return true;
}

// ---- [zapper] ---------------------------------------------------------------

// A base-10 number after optional whitespace and sign, within [lo, hi];
// moves `p` past it.
bool zapper_number(const char **p, long lo, long hi, long *out) {
    char *end;
    errno = 0;
    long v = strtol(*p, &end, 10);
    if (end == *p || errno == ERANGE || v < lo || v > hi) return false;
    *p = end;
    *out = v;
    return true;
}

// FRAME X Y TRIGGER and nothing further; the frame at least `previous`.
bool zapper_line(const char *p, int32_t previous, cyc_script_zapper_event *out) {
    long frame, x, y, trigger;
    if (!zapper_number(&p, previous, INT32_MAX, &frame) || !zapper_number(&p, INT_MIN, INT_MAX, &x) ||
        !zapper_number(&p, INT_MIN, INT_MAX, &y) || !zapper_number(&p, 0, 1, &trigger))
        return false;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    if (*p) return false;
    *out = {(int32_t)frame, (int32_t)x, (int32_t)y, (int32_t)trigger};
    return true;
}

// ---- [apply] ----------------------------------------------------------------

// Apply one step to the scripted pads; latches only when `latches`.
void apply_step(const cyc_script_event &e, bool latches) {
    const uint8_t port = e.port & 3;
    switch (e.kind) {
        case CYC_SCRIPT_EXTRA:
            pads_state.word[port] = e.extra;
            pads_state.given[port] = 1;
            break;
        case CYC_SCRIPT_LATCH:
            if (!latches) break;
            pads_state.latch_on[port] = 1;
            pads_state.latched[port] = e.buttons;
            break;
        case CYC_SCRIPT_RELEASE:
            if (!latches) break;
            pads_state.latch_on[port] = 0;
            pads_state.latched[port] = 0;
            break;
        default: pads_state.set[port] = e.buttons; break;
    }
}

// Steps run in file order from the cursor; one that is not due yet holds
// back every step after it, so steps are never reordered.
void advance_steps(int32_t frame, bool latches) {
    while (steps.cursor < steps.count && steps.rows[steps.cursor].frame <= frame)
        apply_step(steps.rows[steps.cursor++], latches);
}

}  // namespace

namespace {

// The largest script or schedule read: lines for every frame of many hours.
constexpr uint64_t script_max = 64u << 20;

// Calls `line(number, text)` with each whole line of the file (numbered
// from 1, its line end and a carriage return before it removed) until it
// returns false; false, with "cannot read ..." said, when the file is
// missing, not a regular file or over the cap.
template <typename Fn>
bool for_each_script_line(const char *path, const char *what, Fn line) {
    std::vector<uint8_t> text;
    char why[1200];
    if (!plat_read_file_capped(path, script_max, text, why, sizeof why)) {
        if (!plat_file_exists(path)) fprintf(stderr, "cannot read %s%s\n", what, path);
        else fprintf(stderr, "%s\n", why);
        return false;
    }
    int number = 0;
    for (size_t at = 0; at < text.size();) {
        const uint8_t *start = text.data() + at;
        const uint8_t *nl = (const uint8_t *)memchr(start, '\n', text.size() - at);
        size_t n = nl ? (size_t)(nl - start) : text.size() - at;
        at += n + (nl ? 1 : 0);
        if (n && start[n - 1] == '\r') n--;
        number++;
        if (!line(number, std::string((const char *)start, n))) return false;
    }
    return true;
}

}  // namespace

bool cyc_script_read_input(const char *path) {
    if (!for_each_script_line(path, "", [&](int number, const std::string &line) {
            return script_line(path, number, line);
        }))
        return false;
    printf("input: %d steps, %d disk events, %d cheat commands from %s\n", (int)steps.count,
           (int)cyc_disk_event_count(), (int)cheat_commands, path);
    return true;
}

bool cyc_script_read_zapper(const char *path) {
    int32_t previous = 0;
    bool ok = true;
    int bad_line = 0;
    bool read = for_each_script_line(path, "Zapper input ", [&](int number, const std::string &text) {
        const std::string line = text.substr(0, text.find('#'));
        const char *p = line.c_str();
        while (script_blank(*p)) p++;
        // A zero byte would hide the rest of the line.
        const bool whole = strlen(line.c_str()) == line.size();
        if (!*p && whole) return true;
        cyc_script_zapper_event e;
        ok = whole && zapper_line(p, previous, &e) && zapper.push(e);
        if (ok) previous = e.frame;
        else bad_line = number;
        return ok;
    });
    if (!read && ok) return false;
    if (!ok) fprintf(stderr, "%s:%d: Zapper input is ordered lines of FRAME X Y TRIGGER(0|1)\n", path, bad_line);
    return ok;
}

uint32_t cyc_script_extra_bits(const char *text) {
    uint32_t bits = 0;
    const char *p = text;
    while (*p) {
        while (script_blank(*p) || *p == '+') p++;
        const char *word = p;
        while (*p && !script_blank(*p) && *p != '+' && *p != '\n' && *p != '\r') p++;
        const size_t n = (size_t)(p - word);
        if (n == 0) break;
        if (word_is(word, n, "L")) bits |= 1;
        if (word_is(word, n, "R")) bits |= 2;
    }
    return bits;
}

uint32_t cyc_script_cheat_count() { return cheat_commands; }

void cyc_script_advance(int32_t frame) { advance_steps(frame, true); }

void cyc_script_compose(uint8_t pads[4]) {
    for (int i = 0; i < 4; i++) pads[i] = pads_state.latch_on[i] ? pads_state.latched[i] : pads_state.set[i];
}

void cyc_script_apply_headless(int32_t frame) {
    cyc_script_advance(frame);
    uint8_t pads[4];
    cyc_script_compose(pads);
    game_module_set_pads(pads, 4);
    game_module_set_extra_inputs(pads_state.word, 4);
    game_module_input(pads);
    cyc_machine_set_pad(0, pads[0]);
    cyc_machine_set_pad(1, pads[1]);
}

void cyc_script_apply_zapper(int32_t frame) {
    while (zapper.cursor < zapper.count && zapper.rows[zapper.cursor].frame <= frame) {
        const cyc_script_zapper_event &e = zapper.rows[zapper.cursor++];
        cyc_machine_set_zapper_aim((uint32_t)e.x, (uint32_t)e.y, e.trigger != 0);
    }
}

void cyc_script_skip_before(int32_t frame) {
    if (frame == INT32_MIN) return;
    // The loaded state holds the light gun's aim, but not the scripted pads:
    // the steps passed over still set them, or a button held across the save
    // would come up released.
    advance_steps(frame - 1, true);
    while (zapper.cursor < zapper.count && zapper.rows[zapper.cursor].frame < frame) zapper.cursor++;
}

void cyc_script_free_zapper() { zapper.free_rows(); }

bool cyc_script_frame_input(int32_t frame, uint8_t *pads, size_t count) {
    if (!cyc_script_window) return false;
    advance_steps(frame, false);
    const size_t n = count < 4 ? count : 4;
    for (size_t i = 0; i < n; i++) pads[i] = pads_state.set[i];
    if (cyc_disk_event_count() > 0) cyc_disk_events_apply(frame);
    return true;
}

size_t cyc_script_extra_words(uint32_t *words, size_t count) {
    const size_t n = count < 4 ? count : 4;
    for (size_t i = 0; i < n; i++)
        if (pads_state.given[i]) words[i] = pads_state.word[i];
    return n;
}

const cyc_script_event *cyc_script_steps(size_t *count) {
    *count = steps.count;
    return steps.rows;
}

const cyc_script_zapper_event *cyc_script_zapper_events(size_t *count) {
    *count = zapper.count;
    return zapper.rows;
}

const cyc_script_pads *cyc_script_pad_state() { return &pads_state; }

void cyc_script_reset() {
    steps.free_rows();
    zapper.free_rows();
    pads_state = {};
    cheat_commands = 0;
    cyc_script_window = 0;
}
