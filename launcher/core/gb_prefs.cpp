// The Game Boy families' runtime_prefs.ini bindings.
#include "launcher/core/gb_prefs.h"

#include <cstring>
#include <vector>

#include "launcher/core/kui_ini.h"

// Holds one process-wide copy of the bindings, filled on first use by the getter and the two edit
// calls, which load the file at most once between them. Loading lays the file's lines over the
// defaults and then removes duplicates. An edit takes a snapshot, changes the copy, and writes
// through the formatter into freshly read file text; if that write fails the snapshot comes back.
const char *const gb_prefs_button_names[GB_PREFS_BUTTONS] = {"up", "down",  "left",  "right",
                                                             "a",  "b",     "start", "select"};

namespace {

// Up/W Down/S Left/A Right/D Z/J X/K Return Backspace/Right Shift
const int32_t default_keys[GB_PREFS_BUTTONS][GB_PREFS_SLOTS] = {
    {82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}};

gb_prefs_state g;

// Only the first call loads. Once loaded is set, a different path given later does not bring in
// that file's bindings; that takes a direct gb_prefs_load.
void ensure(const char *path) {
    if (!g.loaded) gb_prefs_load(path);
}

std::string key_name(int b, int s) {
    return std::string("keyboard.") + gb_prefs_button_names[b] + "." + std::to_string(s);
}

// A null path means a memory-only edit and counts as success, so it must be tested before
// gb_prefs_write, which returns false for null.
bool update(const char *path, const gb_prefs_state &before) {
    if (!path) return true;
    if (gb_prefs_write(path)) return true;
    g = before;
    return false;
}

}  // namespace

// Only the keys are copied; loaded keeps its value, so a reset does not trigger another load.
void gb_prefs_defaults(gb_prefs_state *s) { memcpy(s->keys, default_keys, sizeof s->keys); }

void gb_prefs_parse(gb_prefs_state *s, const std::string &text) {
    std::vector<std::string_view> lines;
    kui_text_lines(text, 255, lines);
    for (std::string_view l : lines) {
        l = kui_skip_blanks(l);
        if (l.empty() || l[0] == '#' || l[0] == ';') continue;
        size_t eq = l.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = l.substr(0, eq);
        while (!key.empty() && kui_is_space(key.back())) key.remove_suffix(1);
        std::string_view value = kui_skip_blanks(l.substr(eq + 1));
        while (!value.empty() && kui_is_space(value.back())) value.remove_suffix(1);
        // Names must match in full: "keyboard.a.1=key:13" reaches b = 4, sl = 1 and stores 13. A
        // key that matches none of the names changes nothing.
        for (int b = 0; b < GB_PREFS_BUTTONS; b++)
            for (int sl = 0; sl < GB_PREFS_SLOTS; sl++) {
                if (key != key_name(b, sl)) continue;
                int code = 0;
                if (value.substr(0, 4) == "key:") {
                    if (kui_parse_leading_int(value.substr(4), &code) && code >= 0 && code < 512)
                        s->keys[b][sl] = code;
                } else if (value == "none") {
                    s->keys[b][sl] = 0;
                }
            }
    }
}

void gb_prefs_dedupe(gb_prefs_state *s) {
    for (int b = 0; b < GB_PREFS_BUTTONS; b++)
        for (int sl = 0; sl < GB_PREFS_SLOTS; sl++) {
            int32_t c = s->keys[b][sl];
            if (!c) continue;
            // The winner: customised before default, then lower slot, then lower button.
            int wb = -1, ws = -1, wrank = 0;
            // Slots are the outer loop and the rank test is strict, so among equal ranks the first
            // holder met wins: lower slot first, then lower button.
            for (int ts = 0; ts < GB_PREFS_SLOTS; ts++)
                for (int tb = 0; tb < GB_PREFS_BUTTONS; tb++) {
                    if (s->keys[tb][ts] != c) continue;
                    // Rank 0 is customised, 1 is default. If the file gives b slot 0 the code 82,
                    // up slot 0 still holds 82 by default with rank 1; b's rank 0 beats it and up
                    // slot 0 is cleared.
                    int rank = default_keys[tb][ts] == c ? 1 : 0;
                    if (wb < 0 || rank < wrank) {
                        wb = tb;
                        ws = ts;
                        wrank = rank;
                    }
                }
            for (int tb = 0; tb < GB_PREFS_BUTTONS; tb++)
                for (int ts = 0; ts < GB_PREFS_SLOTS; ts++)
                    if (s->keys[tb][ts] == c && (tb != wb || ts != ws)) s->keys[tb][ts] = 0;
        }
}

std::string gb_prefs_format(const gb_prefs_state *s, const std::string &text) {
    std::vector<std::string> lines;
    kui_ini_split(text, lines);
    for (int b = 0; b < GB_PREFS_BUTTONS; b++)
        for (int sl = 0; sl < GB_PREFS_SLOTS; sl++) {
            std::string key = key_name(b, sl);
            int32_t c = s->keys[b][sl];
            std::string line = key + "=" + (c ? "key:" + std::to_string(c) : std::string("none"));
            bool done = false;
            for (std::string &l : lines) {
                std::string_view p = kui_skip_blanks(l);
                if (p.substr(0, key.size()) != key) continue;
                // The name must be followed by "=", blanks allowed between. "keyboard.a.0 = key:5"
                // matches, while "keyboard.a.01=key:5" leaves "1=key:5" and is passed over.
                std::string_view rest = kui_skip_blanks(p.substr(key.size()));
                if (rest.empty() || rest[0] != '=') continue;
                l = line;
                done = true;
                break;
            }
            if (!done) lines.push_back(line);
        }
    std::string out;
    for (const std::string &l : lines) out += l + "\n";
    return out;
}

const gb_prefs_state *gb_prefs_current() { return &g; }

bool gb_prefs_load(const char *path) {
    gb_prefs_defaults(&g);
    g.loaded = 1;
    bool ok = true;
    if (path) {
        std::string text;
        ok = kui_file_load("[kui]", path, text) != KUI_FILE_UNREADABLE;
        gb_prefs_parse(&g, text);
    }
    // Needed even for a file without repeats, since a key it assigns may still sit in another
    // button's default slot.
    gb_prefs_dedupe(&g);
    return ok;
}

int32_t gb_prefs_get(const char *path, int button, int slot) {
    ensure(path);
    if (button < 0 || button >= GB_PREFS_BUTTONS || slot < 0 || slot >= GB_PREFS_SLOTS) return 0;
    return g.keys[button][slot];
}

bool gb_prefs_set(const char *path, int button, int slot, int32_t code) {
    ensure(path);
    if (button < 0 || button >= GB_PREFS_BUTTONS || slot < 0 || slot >= GB_PREFS_SLOTS ||
        code < 0 || code >= 512)
        return false;
    // Taken before the clearing loop, so a failed write also gives back the key to the slot that
    // lost it.
    gb_prefs_state before = g;
    // Zero skips the clearing because any number of slots may be unbound. Setting a slot 0 to 82
    // from the defaults first empties up slot 0.
    if (code)
        for (auto &slots : g.keys)
            for (int32_t &k : slots)
                if (k == code) k = 0;
    g.keys[button][slot] = code;
    return update(path, before);
}

bool gb_prefs_reset(const char *path) {
    ensure(path);
    gb_prefs_state before = g;
    gb_prefs_defaults(&g);
    return update(path, before);
}

bool gb_prefs_write(const char *path) {
    if (!path) return false;
    std::string text;
    // The text is read again at each write so that the file's other preferences carry over. An
    // unreadable file stops the write, as replacing it would lose them; a missing one does not
    // stop it.
    if (kui_file_read(path, text) == KUI_FILE_UNREADABLE) return false;
    return kui_file_replace(path, gb_prefs_format(&g, text));
}
