// Capped reads, safe replacement and the line-preserving INI setter.
#include "launcher/core/kui_ini.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"

namespace {

void put_msg(char *msg, size_t cap, const char *fmt, const char *a, const char *b = "") {
    if (msg && cap) snprintf(msg, cap, fmt, a, b);
}

bool has_control(std::string_view s) {
    for (char c : s)
        if (kui_is_control(c)) return true;
    return false;
}

// Name of a header line (first non-blank character "["): the text up to the
// first "]", or the rest of the line without its trailing blanks, tabs and
// carriage returns when there is none.
bool header_name(std::string_view line, std::string_view &name, size_t limit = 0) {
    if (limit) {
        std::string_view body = line;
        while (!body.empty() && body.back() == '\r') body.remove_suffix(1);
        if (body.size() > limit) return false;
    }
    std::string_view p = kui_skip_blanks(line);
    if (p.empty() || p[0] != '[') return false;
    p.remove_prefix(1);
    size_t close = p.find(']');
    if (close != std::string_view::npos) {
        name = p.substr(0, close);
    } else {
        while (!p.empty() && (kui_is_blank(p.back()) || p.back() == '\r')) p.remove_suffix(1);
        name = p;
    }
    return true;
}

// The line starts (after blanks and tabs) with `key`, ignoring case, followed
// by optional blanks or tabs and "=".
bool key_line_matches(std::string_view p, std::string_view key) {
    if (p.size() < key.size() || !kui_iequals(p.substr(0, key.size()), key)) return false;
    p = kui_skip_blanks(p.substr(key.size()));
    return !p.empty() && p[0] == '=';
}

bool blank_line(std::string_view s) { return kui_skip_blanks(s).empty(); }

bool check_args(const char *section, const char *key, const char *value, char *msg, size_t cap) {
    if (!section || !*section || !key || !*key) {
        put_msg(msg, cap, "%s", "an empty section or key is refused");
        return false;
    }
    std::string_view sec(section), k(key), v(value ? value : "");
    if (has_control(sec) || has_control(k) || has_control(v)) {
        put_msg(msg, cap, "%s", "control characters are refused");
        return false;
    }
    if (sec.find(']') != std::string_view::npos) {
        put_msg(msg, cap, "%s", "a section name holding \"]\" is refused");
        return false;
    }
    if (sec.size() + 2 > 95) {
        put_msg(msg, cap, "%s", "a section header over 95 characters is refused");
        return false;
    }
    if (k.find('=') != std::string_view::npos || k[0] == '[' || k[0] == '#' || k[0] == ';' ||
        kui_is_blank(k.front()) || kui_is_blank(k.back())) {
        put_msg(msg, cap, "the key \"%s\" would not read back as itself", key);
        return false;
    }
    if (k.size() + 3 + v.size() > 767) {
        put_msg(msg, cap, "%s", "a line over 767 characters is refused");
        return false;
    }
    return true;
}

}  // namespace

void kui_ini_split(std::string_view text, std::vector<std::string> &lines) {
    std::vector<std::string_view> views;
    kui_text_lines(text, 0, views);
    lines.clear();
    // Every line is written back with "\n" alone: its carriage returns go
    // (all of them, so that a second write gives the same bytes).
    for (std::string_view l : views) {
        while (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        lines.emplace_back(l);
    }
}

std::string kui_ini_join(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines) {
        out += l;
        out += '\n';
    }
    return out;
}

// ---- Small helpers ----------------------------------------------------------

bool kui_is_blank(char c) { return c == ' ' || c == '\t'; }
bool kui_is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool kui_is_control(char c) {
    return (unsigned char)c < 0x20 || c == 0x7f;
}

std::string_view kui_trim_space(std::string_view s) {
    while (!s.empty() && kui_is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && kui_is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view kui_trim_blank(std::string_view s) {
    while (!s.empty() && kui_is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && kui_is_blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view kui_skip_blanks(std::string_view s) {
    while (!s.empty() && kui_is_blank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view kui_trim_line(std::string_view s) {
    s = kui_skip_blanks(s);
    while (!s.empty() && (kui_is_blank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

std::string kui_lower(std::string_view s) {
    std::string r(s);
    for (char &c : r)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return r;
}

bool kui_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

void kui_copy(char *dst, size_t cap, std::string_view src) {
    if (!dst || !cap) return;
    size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
    memcpy(dst, src.data(), n);
    dst[n] = 0;
}

bool kui_parse_leading_int(std::string_view s, int *out) {
    size_t i = 0;
    while (i < s.size() && kui_is_space(s[i])) i++;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
        v = v * 10 + (s[i] - '0');
        if (v > (int64_t)INT_MAX + 1) v = (int64_t)INT_MAX + 1;
    }
    if (neg) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    *out = (int)v;
    return true;
}

// ---- Files ------------------------------------------------------------------

int kui_file_read(const char *path, std::string &out, char *msg, size_t cap) {
    out.clear();
    if (!path || !*path) {
        put_msg(msg, cap, "%s", "no file named");
        return KUI_FILE_UNREADABLE;
    }
    plat_file_info info{};
    int err = plat_stat(path, true, &info);
    if (err == ENOENT) return KUI_FILE_MISSING;
    if (err) {
        put_msg(msg, cap, "%s", plat_error_text(err));
        return KUI_FILE_UNREADABLE;
    }
    // Checked before opening: opening a pipe or a device could block.
    if (info.kind != PLAT_KIND_FILE) {
        put_msg(msg, cap, "%s", info.kind == PLAT_KIND_DIR ? "it is a folder" : "not a regular file");
        return KUI_FILE_UNREADABLE;
    }
    if (info.size > KUI_FILE_CAP) {
        put_msg(msg, cap, "%s", "larger than 4 MiB");
        return KUI_FILE_UNREADABLE;
    }
    std::vector<uint8_t> bytes;
    int r = plat_read_file_max(path, KUI_FILE_CAP, bytes);
    if (r != PLAT_READ_OK) {
        put_msg(msg, cap, "%s", r == PLAT_READ_TOO_LARGE ? "larger than 4 MiB" : "cannot be opened");
        return KUI_FILE_UNREADABLE;
    }
    out.assign(bytes.begin(), bytes.end());
    return KUI_FILE_OK;
}

bool kui_file_replace(const char *path, std::string_view data, char *msg, size_t cap) {
    std::string old;
    char why[160] = "";
    if (kui_file_read(path, old, why, sizeof why) == KUI_FILE_UNREADABLE) {
        put_msg(msg, cap, "%s exists but cannot be read (%s): left unchanged", path ? path : "",
                why);
        return false;
    }
    // A link stays a link: the bytes go where it points. A link that leads
    // nowhere or loops is refused, since writing would only replace it; a
    // file the player made read-only is the player's word that it is not to
    // be written.
    std::string target;
    char err[512] = "";
    const int problem = plat_rewrite_check(path ? path : "", &target, nullptr, err, sizeof err);
    if (problem == PLAT_REWRITE_BROKEN_LINK) {
        put_msg(msg, cap, "%s", err);
        return false;
    }
    if (problem == PLAT_REWRITE_READ_ONLY) {
        put_msg(msg, cap, "%s is read-only: left unchanged", path);
        return false;
    }
    if (!plat_write_file_atomic(target.c_str(), data.data(), data.size(), err,
                                       sizeof err)) {
        put_msg(msg, cap, "%s", err);
        return false;
    }
    return true;
}

int kui_file_load(const char *prefix, const char *path, std::string &text) {
    char why[160] = "";
    int status = kui_file_read(path, text, why, sizeof why);
    if (status != KUI_FILE_UNREADABLE) return status;
    fprintf(stderr, "%s cannot read %s (%s): defaults in use, the file is left as it is\n",
            prefix, path ? path : "", why);
    fflush(stderr);
    return status;
}

const char *kui_path_or(const char *path, const char *fallback) {
    return path && *path ? path : fallback;
}

const char *kui_file_name_part(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

void kui_text_lines(std::string_view text, size_t limit, std::vector<std::string_view> &out) {
    out.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(pos, end - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (limit) {
            std::string_view body = line;
            while (!body.empty() && body.back() == '\r') body.remove_suffix(1);
            if (body.size() > limit) continue;
        }
        out.push_back(line);
    }
}

char *kui_read_whole_file(const char *path, size_t *out_length) {
    if (out_length) *out_length = 0;
    std::string text;
    if (kui_file_read(path, text) != KUI_FILE_OK) return nullptr;
    char *buf = (char *)malloc(text.size() + 1);
    if (!buf) return nullptr;
    memcpy(buf, text.data(), text.size());
    buf[text.size()] = 0;
    if (out_length) *out_length = text.size();
    return buf;
}

char *kui_ini_trim(char *text) {
    if (!text) return text;
    while (kui_is_blank(*text)) text++;
    size_t n = strlen(text);
    while (n && (kui_is_blank(text[n - 1]) || text[n - 1] == '\r')) text[--n] = 0;
    return text;
}

int kui_ini_name_equals(const char *text, size_t length, const char *name) {
    if (!text || !name) return 0;
    return kui_iequals(std::string_view(text, length), name) ? 1 : 0;
}

// ---- The INI setter -----------------------------------------------------------

bool kui_ini_set_lines(std::vector<std::string> &lines, const char *section, const char *key,
                       const char *value, char *msg, size_t cap, const kui_ini_rules *rules) {
    const size_t limit = rules ? rules->header_limit : 0;
    const bool exact = rules && rules->exact_section;
    if (!check_args(section, key, value, msg, cap)) return false;
    std::string line = std::string(key) + " = " + (value ? value : "");
    std::string_view sec(section), k(key);

    size_t start = 0, end = 0;
    bool found = false;
    for (size_t i = 0; i < lines.size(); i++) {
        std::string_view name;
        if (!header_name(lines[i], name, limit)) continue;
        if (found) {
            end = i;
            break;
        }
        if (exact ? name == sec : kui_iequals(name, sec)) {
            found = true;
            start = i + 1;
            end = lines.size();
        }
    }
    if (!found) {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        std::string header(1, '[');
        header.append(sec);
        header += ']';
        lines.push_back(header);
        lines.push_back(line);
        return true;
    }
    // A live line for the key first; then one commented out with a single "#".
    for (size_t i = start; i < end; i++) {
        std::string_view p = kui_skip_blanks(lines[i]);
        if (!p.empty() && p[0] == '#') continue;
        if (key_line_matches(p, k)) {
            lines[i] = line;
            return true;
        }
    }
    for (size_t i = start; i < end; i++) {
        std::string_view p = kui_skip_blanks(lines[i]);
        if (!p.empty() && p[0] == '#') p = kui_skip_blanks(p.substr(1));
        if (key_line_matches(p, k)) {
            lines[i] = line;
            return true;
        }
    }
    // Trailing blank lines stay at the end of the section.
    size_t at = start;
    for (size_t i = start; i < end; i++)
        if (!blank_line(lines[i])) at = i + 1;
    lines.insert(lines.begin() + (ptrdiff_t)at, line);
    return true;
}

bool kui_ini_set_many(const char *path, const char *section, const kui_ini_pair *pairs,
                      size_t count, char *msg, size_t cap, const kui_ini_rules *rules) {
    if (!path || !*path) {
        put_msg(msg, cap, "%s", "no file named");
        return false;
    }
    for (size_t i = 0; i < count; i++)
        if (!check_args(section, pairs[i].key, pairs[i].value, msg, cap)) return false;
    std::string text;
    char why[160] = "";
    if (kui_file_read(path, text, why, sizeof why) == KUI_FILE_UNREADABLE) {
        put_msg(msg, cap, "%s exists but cannot be read (%s): left unchanged", path, why);
        return false;
    }
    std::vector<std::string> lines;
    kui_ini_split(text, lines);
    for (size_t i = 0; i < count; i++)
        if (!kui_ini_set_lines(lines, section, pairs[i].key, pairs[i].value, msg, cap, rules))
            return false;
    return kui_file_replace(path, kui_ini_join(lines), msg, cap);
}

bool kui_ini_set(const char *path, const char *section, const char *key, const char *value,
                 char *msg, size_t cap) {
    kui_ini_pair pair{key, value};
    return kui_ini_set_many(path, section, &pair, 1, msg, cap);
}

int kui_ini_get_text(std::string_view text, const char *section, const char *key, char *out,
                     size_t cap) {
    if (out && cap) out[0] = 0;
    if (!section || !*section || !key || !*key) return 0;
    std::vector<std::string_view> lines;
    kui_text_lines(text, 0, lines);
    bool inside = false;
    for (std::string_view raw : lines) {
        std::string_view l = kui_trim_line(raw);
        if (l.empty() || l[0] == '#' || l[0] == ';') continue;
        std::string_view name;
        if (header_name(l, name)) {
            inside = kui_iequals(name, section);
            continue;
        }
        size_t eq = l.find('=');
        if (!inside || eq == std::string_view::npos) continue;
        std::string_view k = l.substr(0, eq);
        while (!k.empty() && kui_is_blank(k.back())) k.remove_suffix(1);
        if (!kui_iequals(k, key)) continue;
        std::string_view v = kui_skip_blanks(l.substr(eq + 1));
        kui_copy(out, cap, v);
        return v.empty() ? 0 : 1;
    }
    return 0;
}

int kui_ini_get(const char *path, const char *section, const char *key, char *out, size_t cap) {
    if (out && cap) out[0] = 0;
    std::string text;
    if (!path || kui_file_read(path, text) != KUI_FILE_OK) return 0;
    return kui_ini_get_text(text, section, key, out, cap);
}
