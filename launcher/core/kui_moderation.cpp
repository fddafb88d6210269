// moderation.ini: reader, writer and the list operations.
#include "launcher/core/kui_moderation.h"

#include <cstring>
#include <vector>

#include "launcher/core/kui_ini.h"

namespace {

// Keeps one process-wide list of ignored (state 1) and blocked (state 2) players and mirrors it in
// moderation.ini. Loading comes first: it fixes the path that later saves write to and fills the
// list through the parser. A change edits the list in memory, rewrites the whole file at once and
// puts the old list back if that fails. The lookups match on the id alone and read the list
// without touching the file.
struct moderation_list {
    kui_moderation_entry entries[KUI_MODERATION_MAX];
    int count;
    char path[1024];
    // Set once the path is known, even if no file could be read; saving is refused until then.
    bool loaded;
};

moderation_list moderated;

// An id is written as a key: it must come back from the file as itself.
bool id_ok(std::string_view id) {
    if (id.empty() || id.size() > 39) return false;
    if (kui_is_space(id.front()) || kui_is_space(id.back())) return false;
    // At the start of a line these would be read back as a section or a comment.
    if (id[0] == '[' || id[0] == '#' || id[0] == ';') return false;
    for (char c : id)
        if (kui_is_control(c) || c == '=') return false;
    return true;
}

// A label without control characters or blanks at either end, cut to 63 bytes
// without splitting a UTF-8 sequence.
std::string clean_label(const char *label) {
    std::string r;
    for (const char *p = label ? label : ""; *p; p++)
        if (!kui_is_control(*p)) r += *p;
    std::string_view t = kui_trim_space(r);
    size_t n = t.size() < 63 ? t.size() : 63;
    // Steps back while the first byte cut off is a UTF-8 continuation byte. With 62 ASCII bytes
    // and then a two-byte character, t[63] is its second half, so n drops to 62 and the whole
    // character goes.
    if (n < t.size())
        while (n > 0 && ((unsigned char)t[n] & 0xC0) == 0x80) n--;
    return std::string(t.substr(0, n));
}

// Fills the gap with the last entry, so the order changes and a loop must look at index i again.
void remove_at(int i) {
    moderated.entries[i] = moderated.entries[moderated.count - 1];
    moderated.count--;
}

void append_section(std::string &out, int state, const char *name) {
    bool any = false;
    for (int i = 0; i < moderated.count; i++) {
        const kui_moderation_entry &e = moderated.entries[i];
        if (e.state != state) continue;
        if (!any) out += std::string("\n[") + name + "]\n";
        any = true;
        out += std::string(e.id) + " = " + e.label + "\n";
    }
}

}  // namespace

// Each line starts with "#", so the parser skips the text and the section names in it open no
// section.
const char kui_moderation_file_header[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

int kui_moderation_load(const char *folder) {
    moderated.count = 0;
    // Cleared before the length check, so a path that is too long leaves an empty list that cannot
    // be saved.
    moderated.loaded = false;
    std::string path = std::string(folder && *folder ? folder : ".") + "/moderation.ini";
    if (path.size() > 1023) return -1;
    kui_copy(moderated.path, sizeof moderated.path, path);
    moderated.loaded = true;
    std::string text;
    if (kui_file_load("[launcher]", moderated.path, text) == KUI_FILE_OK) kui_moderation_parse(text);
    return 0;
}

// Appends to the list without clearing it or merging repeated ids; kui_moderation_load resets the
// count beforehand.
void kui_moderation_parse(const std::string &text) {
    std::vector<std::string_view> lines;
    kui_text_lines(text, 511, lines);
    int state = 0;
    for (std::string_view raw : lines) {
        std::string_view l = kui_trim_line(raw);
        if (l.empty() || l[0] == '#' || l[0] == ';') continue;
        if (l[0] == '[') {
            // An unknown section gives 0, and its lines are skipped until a known one starts.
            state = l == "[ignored]" ? 1 : (l == "[blocked]" ? 2 : 0);
            continue;
        }
        if (!state) continue;
        if (moderated.count >= KUI_MODERATION_MAX) return;
        size_t eq = l.find('=');
        // The first "=" splits the line, so "abc = x=y" has the label "x=y". Without one, the
        // whole line is the id and the label is empty.
        std::string_view id = kui_trim_line(l.substr(0, eq));
        std::string_view label = eq == std::string_view::npos ? "" : kui_trim_line(l.substr(eq + 1));
        if (id.empty() || id.size() > 39) continue;
        kui_moderation_entry &e = moderated.entries[moderated.count++];
        kui_copy(e.id, sizeof e.id, id);
        kui_copy(e.label, sizeof e.label, label);
        e.state = state;
    }
}

std::string kui_moderation_format() {
    std::string out = kui_moderation_file_header;
    append_section(out, 1, "ignored");
    append_section(out, 2, "blocked");
    return out;
}

int kui_moderation_save() {
    if (!moderated.loaded) return -1;
    return kui_file_replace(moderated.path, kui_moderation_format()) ? 0 : -1;
}

// Returns 1 when the change was saved, 0 when there was nothing to do and -1 when it was refused
// or not saved. State 0 removes the id.
int kui_moderation_set(const char *id, const char *label, int state) {
    if (!id || !*id) return 0;
    if (!id_ok(id)) return -1;
    if (state < 0 || state > 2) return 0;
    // The whole record is copied as raw bytes for the rollback, so it must stay free of members
    // that own memory.
    std::vector<uint8_t> saved(sizeof moderated);
    memcpy(saved.data(), &moderated, sizeof moderated);
    int first = -1;
    for (int i = 0; i < moderated.count; i++) {
        if (strcmp(moderated.entries[i].id, id) != 0) continue;
        // Keeps the first match for updating and drops later duplicates; with state 0 all matches
        // go. Removals happen after `first`, so that index stays valid.
        if (first < 0 && state != 0) {
            first = i;
        } else {
            remove_at(i);
            i--;
        }
    }
    if (state == 0) {
        if (moderated.count == ((moderation_list *)saved.data())->count) return 0;
    } else {
        if (first < 0) {
            // Nothing has been changed yet at this point, so no rollback is needed.
            if (moderated.count >= KUI_MODERATION_MAX) return -1;
            first = moderated.count++;
            // The slot may still hold a removed entry, whose label would otherwise show up when no
            // new one is given.
            memset(&moderated.entries[first], 0, sizeof moderated.entries[first]);
            kui_copy(moderated.entries[first].id, sizeof moderated.entries[first].id, id);
        }
        std::string l = clean_label(label);
        // An empty label keeps the one already stored.
        if (!l.empty()) kui_copy(moderated.entries[first].label, sizeof moderated.entries[first].label, l);
        moderated.entries[first].state = state;
    }
    if (kui_moderation_save() == 0) return 1;
    memcpy(&moderated, saved.data(), sizeof moderated);
    return -1;
}

// The pointer goes straight into the list, so a later load or set may change or move what it
// points to.
const kui_moderation_entry *kui_moderation_find(const char *id) {
    if (!id || !*id) return nullptr;
    for (int i = 0; i < moderated.count; i++)
        if (strcmp(moderated.entries[i].id, id) == 0) return &moderated.entries[i];
    return nullptr;
}

int kui_moderation_state(const char *id) {
    const kui_moderation_entry *e = kui_moderation_find(id);
    return e ? e->state : 0;
}

bool kui_moderation_is_listed(const char *id) { return kui_moderation_state(id) != 0; }
bool kui_moderation_is_blocked(const char *id) { return kui_moderation_state(id) == 2; }
int kui_moderation_count() { return moderated.count; }

int kui_moderation_row(int index, char *id, size_t id_size, char *label, size_t label_size,
                       int *state) {
    if (index < 0 || index >= moderated.count) return 0;
    const kui_moderation_entry &e = moderated.entries[index];
    kui_copy(id, id_size, e.id);
    kui_copy(label, label_size, e.label);
    if (state) *state = e.state;
    return 1;
}

// Joins the blocked ids with ";" and returns the full length without the terminator, whether or
// not it fitted; a null buffer just measures. Blocked "ab" and "cde" need 2 + 4 = 6; with size 5
// the buffer holds "ab" and 6 is still returned.
size_t kui_moderation_blocked_list(char *buffer, size_t size) {
    size_t need = 0, used = 0;
    bool full = false;
    if (buffer && size) buffer[0] = 0;
    for (int i = 0; i < moderated.count; i++) {
        const kui_moderation_entry &e = moderated.entries[i];
        if (e.state != 2) continue;
        size_t piece = strlen(e.id) + (need ? 1 : 0);
        if (!full && buffer && used + piece + 1 <= size) {
            if (need) buffer[used++] = ';';
            memcpy(buffer + used, e.id, strlen(e.id) + 1);
            used += strlen(e.id);
        } else {
            // Stays set, so a shorter id further on is not added after a gap; ids are left out
            // whole, not cut.
            full = true;
        }
        need += piece;
    }
    return need;
}
