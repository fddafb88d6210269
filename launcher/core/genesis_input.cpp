// The Genesis family's player sections of settings.ini.
#include "launcher/core/genesis_input.h"

#include <cstring>
#include <vector>

#include "launcher/core/kui_ini.h"

// Keeps one shared copy of four players' key and pad bindings, loaded from the file on first use
// and changed one player at a time. The reader walks the text with a current player set by section
// headers; the writer finds the same section by matching rules and replaces, inserts or appends
// that player's lines. Each edit saves at once, and a failed save restores the copy taken before
// it. These names are also the file's key suffixes, and their order indexes the tables below.
const char *const genesis_button_names[GENESIS_INPUT_BUTTONS] = {
    "Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};

namespace {

// Shared by the reader and the writer's header tests, so that both agree on which lines open a
// section.
constexpr size_t GENESIS_LINE_LIMIT = 511;

const int32_t genesis_default_keys[2][GENESIS_INPUT_BUTTONS] = {
    {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},    // arrows Z X C Return A S D Backspace
    {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56},  // I K J L N M , Right Shift U O P /
};
// dpup dpdown dpleft dpright b a x start y leftshoulder rightshoulder back
const int32_t default_buttons[GENESIS_INPUT_BUTTONS] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

// Static storage starts zeroed, so loaded is 0 until genesis_input_load runs.
genesis_input_state pads;

const char genesis_default_file[] = "settings.ini";

void genesis_ensure(const char *path) {
    if (!pads.loaded) genesis_input_load(path);
}

bool valid(int player, int button) {
    return player >= 0 && player < GENESIS_INPUT_PLAYERS && button >= 0 &&
           button < GENESIS_INPUT_BUTTONS;
}

// The key table has rows for two players only, so the third and fourth start with every key at 0.
// All four get the same pad buttons, with type 1 and no direction.
void default_player(genesis_input_state *s, int p) {
    for (int b = 0; b < GENESIS_INPUT_BUTTONS; b++) {
        s->keys[p][b] = p < 2 ? genesis_default_keys[p][b] : 0;
        s->pads[p][b] = {1, default_buttons[b], 0};
    }
}

// Removes carriage returns so that a line from a CRLF file is measured against the limit by its
// text alone.
std::string_view body_of(std::string_view raw) {
    while (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    return raw;
}

// A line the reader takes as a section header: within its length limit,
// beginning (after blanks and tabs) with "[" and holding a "]".
bool is_header(std::string_view raw) {
    if (body_of(raw).size() > GENESIS_LINE_LIMIT) return false;
    std::string_view l = kui_skip_blanks(raw);
    return !l.empty() && l[0] == '[' && l.find(']') != std::string_view::npos;
}

// Players count from 0 in the code and from 1 in the file: player 0 gives "[input.p1]".
std::string section_header(int player) { return "[input.p" + std::to_string(player + 1) + "]"; }

// The inverse of the pad branch in genesis_input_parse: {2, 5, -1} becomes "axis:5:-". A type
// other than 1 or 2 is written as "none".
std::string pad_value(const genesis_pad_binding &b) {
    if (b.type == 1) return "button:" + std::to_string(b.code);
    if (b.type == 2) return "axis:" + std::to_string(b.code) + ":" + (b.direction < 0 ? "-" : "+");
    return "none";
}

// Expects the edit to be in pads already and the state from before it in the last argument. The
// whole state is put back, not just the one binding.
bool save_player(const char *path, int player, const genesis_input_state &before) {
    if (genesis_input_write_player(path, player)) return true;
    pads = before;
    return false;
}

}  // namespace

void genesis_input_defaults(genesis_input_state *s) {
    for (int p = 0; p < GENESIS_INPUT_PLAYERS; p++) default_player(s, p);
}

// The comparison is exact and case-sensitive, so "start" is not found. Null and unknown names give
// -1, which the parser uses to skip a line.
int genesis_button_index(const char *name) {
    if (!name) return -1;
    for (int b = 0; b < GENESIS_INPUT_BUTTONS; b++)
        if (strcmp(name, genesis_button_names[b]) == 0) return b;
    return -1;
}

void genesis_input_parse(genesis_input_state *s, const std::string &text) {
    std::vector<std::string_view> lines;
    kui_text_lines(text, GENESIS_LINE_LIMIT, lines);
    int player = -1;
    for (std::string_view raw : lines) {
        std::string_view l = kui_trim_line(raw);
        if (l.empty() || l[0] == '#' || l[0] == ';') continue;
        if (l[0] == '[') {
            size_t close = l.find(']');
            // A line with "[" but no "]" is not a header and leaves the current player as it was;
            // is_header follows the same rule.
            if (close == std::string_view::npos) continue;
            std::string_view name = l.substr(1, close - 1);
            // Cleared for every header, so lines under an unrelated section are not credited to
            // the player before it. "[input.p3]" then gives 2, and "[input.p5]" stays at -1.
            player = -1;
            if (name.size() == 8 && name.substr(0, 7) == "input.p" && name[7] >= '1' &&
                name[7] <= '4')
                player = name[7] - '1';
            continue;
        }
        size_t eq = l.find('=');
        if (player < 0 || eq == std::string_view::npos) continue;
        std::string_view key = kui_trim_line(l.substr(0, eq)), value = kui_trim_line(l.substr(eq + 1));
        bool is_key = key.substr(0, 4) == "key.", is_pad = key.substr(0, 4) == "pad.";
        if (!is_key && !is_pad) continue;
        int b = genesis_button_index(std::string(key.substr(4)).c_str());
        if (b < 0) continue;
        if (is_key) {
            int v = 0;
            kui_parse_leading_int(value, &v);
            s->keys[player][b] = v;
            continue;
        }
        genesis_pad_binding &pb = s->pads[player][b];
        // Unbound first, so "none", an unknown form or "button:" without a number all end as type
        // 0 instead of keeping the default.
        pb = {0, 0, 0};
        int code = 0;
        if (value.substr(0, 7) == "button:") {
            if (kui_parse_leading_int(value.substr(7), &code)) pb = {1, code, 0};
        } else if (value.substr(0, 5) == "axis:") {
            kui_parse_leading_int(value.substr(5), &code);
            // The sign is the character after the last colon. In "axis:5:-" that colon is at 6 and
            // the "-" at 7, giving -1; "axis:5" has only the colon at 4, followed by "5", and so
            // counts as positive.
            size_t last = value.rfind(':');
            bool minus = last + 1 < value.size() && value[last + 1] == '-';
            pb = {2, code, minus ? -1 : 1};
        }
    }
}

// Builds the 12 key lines and then the 12 pad lines, with prefixes and news in step, so
// prefixes[k] is the name that news[k] replaces. The player index is not checked here;
// genesis_input_write_player checks it before calling.
std::string genesis_input_format_player(const genesis_input_state *s, int player,
                                        const std::string &text) {
    std::vector<std::string_view> views;
    kui_text_lines(text, 0, views);
    std::vector<std::string> lines;
    for (std::string_view v : views) {
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n')) v.remove_suffix(1);
        // Copied into strings because lines are replaced and inserted below, which views into the
        // text could not support.
        lines.emplace_back(v);
    }
    std::vector<std::string> prefixes, news;
    for (int b = 0; b < GENESIS_INPUT_BUTTONS; b++) {
        prefixes.push_back(std::string("key.") + genesis_button_names[b]);
        news.push_back(prefixes.back() + " = " + std::to_string(s->keys[player][b]));
    }
    for (int b = 0; b < GENESIS_INPUT_BUTTONS; b++) {
        prefixes.push_back(std::string("pad.") + genesis_button_names[b]);
        news.push_back(prefixes.back() + " = " + pad_value(s->pads[player][b]));
    }

    std::string header = section_header(player);
    size_t found = std::string::npos;
    // Stops at the first matching header. Overlong lines are passed over, however they begin.
    for (size_t i = 0; i < lines.size() && found == std::string::npos; i++)
        if (body_of(lines[i]).size() <= GENESIS_LINE_LIMIT &&
            kui_skip_blanks(lines[i]).substr(0, header.size()) == header)
            found = i;
    if (found == std::string::npos) {
        // No section for this player: append one.
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        // The blank line above is added only when the text has a last line that is not blank, so
        // an empty file starts directly with the header.
        lines.push_back(header);
        for (const std::string &n : news) lines.push_back(n);
    } else {
        size_t start = found + 1, end = start;
        // The section ends before the next header or at the end of the text. This bound keeps
        // another player's "key.A" line from being overwritten.
        for (; end < lines.size() && !is_header(lines[end]); end++) {}
        for (size_t k = 0; k < news.size(); k++) {
            bool done = false;
            for (size_t i = start; i < end && !done; i++) {
                std::string_view p = kui_skip_blanks(lines[i]);
                if (p.substr(0, prefixes[k].size()) != prefixes[k]) continue;
                // The "=" test tells a whole name from a longer one: for "key.A", "key.A = 29"
                // matches but "key.Alt = 1" leaves "lt = 1" and does not.
                std::string_view rest = kui_skip_blanks(p.substr(prefixes[k].size()));
                if (rest.empty() || rest[0] != '=') continue;
                lines[i] = news[k];
                done = true;
            }
            if (done) continue;
            // A missing line goes after the section's last non-blank line, keeping the blank lines
            // before the next header. With start 4, text at 4 and 5 and a blank at 6, it goes in
            // at 6 and the next missing one at 7, so their order holds.
            size_t at = start;
            for (size_t i = start; i < end; i++)
                if (!kui_skip_blanks(lines[i]).empty()) at = i + 1;
            lines.insert(lines.begin() + (ptrdiff_t)at, news[k]);
            // The insertion moved the next header down by one, so the bound must follow or the
            // section's last line would drop out of later searches.
            end++;
        }
    }
    std::string out;
    for (const std::string &l : lines) out += l + "\n";
    return out;
}

const genesis_input_state *genesis_input_current() { return &pads; }

bool genesis_input_load(const char *path) {
    const char *p = kui_path_or(path, genesis_default_file);
    genesis_input_defaults(&pads);
    // Set before the read, so an unreadable file leaves usable defaults and the getters do not try
    // it again on each call. A missing file is not a failure.
    pads.loaded = 1;
    std::string text;
    if (kui_file_load("[kui]", p, text) == KUI_FILE_UNREADABLE) return false;
    genesis_input_parse(&pads, text);
    return true;
}

int32_t genesis_input_key(const char *path, int player, int button) {
    genesis_ensure(path);
    return valid(player, button) ? pads.keys[player][button] : 0;
}

void genesis_input_pad(const char *path, int player, int button, int32_t *type, int32_t *code,
                       int32_t *direction) {
    genesis_ensure(path);
    // An invalid player or button yields a zeroed binding, which reads as "none". Each output
    // pointer may be null.
    genesis_pad_binding b = valid(player, button) ? pads.pads[player][button] : genesis_pad_binding{};
    if (type) *type = b.type;
    if (code) *code = b.code;
    if (direction) *direction = b.direction;
}

bool genesis_input_set_key(const char *path, int player, int button, int32_t code) {
    genesis_ensure(path);
    if (!valid(player, button)) return false;
    genesis_input_state before = pads;
    // Other buttons are not searched, so one scancode may serve several buttons, unlike in
    // gb_prefs_set.
    pads.keys[player][button] = code;
    return save_player(path, player, before);
}

bool genesis_input_set_pad(const char *path, int player, int button, int32_t type, int32_t code,
                           int32_t direction) {
    genesis_ensure(path);
    if (!valid(player, button)) return false;
    genesis_input_state before = pads;
    // The direction is reduced to what the file can express, so a reload gives the same binding:
    // for an axis -5 becomes -1 and 0 becomes 1, and for other types it is 0.
    pads.pads[player][button] = {type, code, type == 2 ? (direction < 0 ? -1 : 1) : 0};
    return save_player(path, player, before);
}

bool genesis_input_reset_player(const char *path, int player) {
    genesis_ensure(path);
    if (player < 0 || player >= GENESIS_INPUT_PLAYERS) return false;
    genesis_input_state before = pads;
    default_player(&pads, player);
    return save_player(path, player, before);
}

bool genesis_input_write_player(const char *path, int player) {
    if (player < 0 || player >= GENESIS_INPUT_PLAYERS) return false;
    const char *p = kui_path_or(path, genesis_default_file);
    std::string text;
    // Reading afresh keeps other sections and players as the file has them now. An unreadable file
    // ends the write before anything is replaced.
    if (kui_file_read(p, text) == KUI_FILE_UNREADABLE) return false;
    return kui_file_replace(p, genesis_input_format_player(&pads, player, text));
}
