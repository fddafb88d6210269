// Text files the launcher shares with other programs (binding files, the
// host's configuration file): capped reads, safe replacement, line splitting
// and the line-preserving INI setter every binding module edits through.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Binding and configuration files are small; anything larger is not one of
// them and is left alone.
constexpr size_t KUI_FILE_CAP = 4u << 20;

enum kui_file_status { KUI_FILE_OK = 0, KUI_FILE_MISSING, KUI_FILE_UNREADABLE };

// Read a whole regular file of at most KUI_FILE_CAP bytes. A path naming
// nothing is KUI_FILE_MISSING; one that names something that cannot be read
// (a folder, a device, a file over the cap, no permission) is
// KUI_FILE_UNREADABLE with the reason in `msg`.
int kui_file_read(const char *path, std::string &out, char *msg = nullptr, size_t cap = 0);

// Replace `path` with `data` through a fresh exclusive temporary and a rename,
// so a crash or a full disk leaves the previous file. Refuses to replace a file
// that exists but cannot be read (whatever it holds would be lost unseen),
// and a file the player made read-only (plat_file_read_only).
bool kui_file_replace(const char *path, std::string_view data, char *msg = nullptr,
                      size_t cap = 0);

// kui_file_read for a module's load: a file that exists but cannot be read
// gets one line on stderr (starting with `prefix`); the module then keeps its
// defaults in memory and leaves the file as it is.
int kui_file_load(const char *prefix, const char *path, std::string &text);

// The file a module reads and writes: `path`, or the module's `fallback`
// when `path` is null or empty.
const char *kui_path_or(const char *path, const char *fallback);

// The file's name in `path`: what follows its last '/' or '\\' (either
// separator, since a path may come from a Windows setting on any system).
const char *kui_file_name_part(const char *path);

// The lines of `text`, split at "\n" (the "\n" not included; a last line
// without one counts, the empty piece after a final "\n" does not). With a
// limit, a line holding more than `limit` characters before its line end
// ("\r" characters at its end not counted) is left out whole.
void kui_text_lines(std::string_view text, size_t limit, std::vector<std::string_view> &out);

// Zero-terminated heap copy (free with free()) of a readable file, or null.
char *kui_read_whole_file(const char *path, size_t *out_length);
// Strip leading blanks and tabs and trailing blanks, tabs and carriage
// returns, in place; returns the first kept character.
char *kui_ini_trim(char *text);
// 1 when `text` (of `length` bytes) and `name` are equal ignoring ASCII case.
int kui_ini_name_equals(const char *text, size_t length, const char *name);

// ---- The INI setter ---------------------------------------------------------
// Set "key = value" in the first section named `section` (ASCII case ignored),
// keeping every other line: a live line for the key is replaced, else a line
// commented out with one "#" is, else the line goes after the section's last
// non-blank line; a missing section is appended. CRLF files become LF files
// (every carriage return at a line's end goes).
// Refused (false, file untouched): empty section or key, control characters
// anywhere, "]" in the section, a section header over 95 or a line over 767
// characters, a key that would not read back as itself (leading or trailing
// blanks, "=", or a first character "[", "#" or ";"), an unreadable file, and
// any write failure. `msg` receives the reason.
bool kui_ini_set(const char *path, const char *section, const char *key, const char *value,
                 char *msg = nullptr, size_t cap = 0);

struct kui_ini_pair {
    const char *key;
    const char *value;
};
// How a module's own reader finds its sections, so that the setter edits the
// section that reader will read: section names compared with case, and lines
// longer than the reader's limit never taken as headers.
struct kui_ini_rules {
    bool exact_section;
    size_t header_limit;  // 0: any length
};
// Several keys of one section in one replacement of the file; the result is
// what setting them one after the other gives. Nothing is written when any
// pair is refused. Null rules: names compared ignoring case, any length.
bool kui_ini_set_many(const char *path, const char *section, const kui_ini_pair *pairs,
                      size_t count, char *msg = nullptr, size_t cap = 0,
                      const kui_ini_rules *rules = nullptr);

// The same edit on lines already in memory (no file involved).
bool kui_ini_set_lines(std::vector<std::string> &lines, const char *section, const char *key,
                       const char *value, char *msg = nullptr, size_t cap = 0,
                       const kui_ini_rules *rules = nullptr);
// Split a file's text for kui_ini_set_lines (carriage returns at the end of
// each line removed) and join the lines back, each followed by "\n".
void kui_ini_split(std::string_view text, std::vector<std::string> &lines);
std::string kui_ini_join(const std::vector<std::string> &lines);

// The value of the first line with `key` in a section named `section` (both
// ASCII case ignored; every section of that name is searched, in file order),
// trimmed and cut to `cap`; lines beginning "#" or ";" are comments. 1 when a
// non-empty value was found.
int kui_ini_get(const char *path, const char *section, const char *key, char *out, size_t cap);
int kui_ini_get_text(std::string_view text, const char *section, const char *key, char *out,
                     size_t cap);

// ---- Small text helpers shared by the binding modules -----------------------
bool kui_is_blank(char c);            // blank or tab
bool kui_is_space(char c);            // C isspace in the "C" locale
bool kui_is_control(char c);          // a C0 control character or DEL
std::string_view kui_trim_space(std::string_view s);  // isspace at both ends
std::string_view kui_trim_blank(std::string_view s);  // blanks and tabs at both ends
std::string_view kui_skip_blanks(std::string_view s); // blanks and tabs off the front
// A line's text: blanks and tabs off both ends, and the CR and LF it ends with.
std::string_view kui_trim_line(std::string_view s);
std::string kui_lower(std::string_view s);
bool kui_iequals(std::string_view a, std::string_view b);
// Copy into a fixed buffer, cut to cap - 1 bytes, zero-terminated.
void kui_copy(char *dst, size_t cap, std::string_view src);
// Leading decimal integer as strtol reads it (blanks, a sign, digits),
// saturated to the 32-bit range; false when no digit follows.
bool kui_parse_leading_int(std::string_view s, int *out);
