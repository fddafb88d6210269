// Manifest reader. The format is a small, strict subset of TOML read line by
// line; anything outside it is refused with the line it stands on.
//
// Contents:
//   [values]      trimming, comments, strings, integers, booleans, arrays
//   [identifiers] ids, references, CRC-32 / SHA-1 texts, package paths
//   [options]     the option value check
//   [sections]    headers and keys of each section
//   [checks]      whole-manifest checks after the last line
#include "mods/manifest.h"

#include "platform/plat.h"

#include <cstdio>
#include <cstring>

// ---- [values] --------------------------------------------------------------

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_lower(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

// Decimal integer with an optional sign, the whole text, fitting 64 bits.
bool parse_decimal(const std::string &s, int64_t *out) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return false;
    uint64_t limit = negative ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX;
    uint64_t v = 0;
    for (; i < s.size(); i++) {
        if (!is_digit(s[i])) return false;
        uint64_t d = (uint64_t)(s[i] - '0');
        if (v > (limit - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = negative ? (int64_t)(0 - v) : (int64_t)v;
    return true;
}

}  // namespace

std::string toml_trim(const std::string &text) {
    size_t b = 0, e = text.size();
    while (b < e && is_blank(text[b])) b++;
    while (e > b && is_blank(text[e - 1])) e--;
    return text.substr(b, e - b);
}

std::string toml_cut_comment(const std::string &line) {
    bool in_string = false;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (in_string && c == '\\') {
            i++;
        } else if (c == '"') {
            in_string = !in_string;
        } else if (c == '#' && !in_string) {
            return line.substr(0, i);
        }
    }
    return line;
}

bool toml_parse_bool(const std::string &text, bool *out) {
    std::string t = toml_trim(text);
    if (t == "true" || t == "false") {
        *out = t == "true";
        return true;
    }
    return false;
}

bool toml_parse_integer(const std::string &text, int64_t *out) {
    return parse_decimal(toml_trim(text), out);
}

bool toml_parse_string(const std::string &text, std::string *out) {
    std::string t = toml_trim(text);
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return false;
    out->clear();
    size_t last = t.size() - 1;  // the closing quote
    for (size_t i = 1; i < last; i++) {
        char c = t[i];
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        if (i + 1 >= last) return false;
        switch (t[++i]) {
        case '"': out->push_back('"'); break;
        case '\\': out->push_back('\\'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        default: return false;
        }
    }
    return true;
}

bool toml_parse_string_array(const std::string &text, std::vector<std::string> *out) {
    std::string t = toml_trim(text);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    out->clear();
    std::string inner = t.substr(1, t.size() - 2);
    bool in_string = false;
    size_t start = 0;
    for (size_t i = 0; i <= inner.size(); i++) {
        if (i < inner.size()) {
            char c = inner[i];
            if (in_string && c == '\\') {
                i++;
                continue;
            }
            if (c == '"') in_string = !in_string;
            if (c != ',' || in_string) continue;
        }
        std::string element;
        if (!toml_parse_string(inner.substr(start, i - start), &element)) return false;
        out->push_back(element);
        start = i + 1;
    }
    return true;
}

bool toml_read_string_field(const std::string &value, std::string *field) {
    std::string s;
    if (!toml_parse_string(value, &s)) return false;
    *field = s;
    return true;
}

std::string toml_escape_string(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// ---- [identifiers] ---------------------------------------------------------

bool mod_id_valid(const std::string &text) {
    if (text.empty() || text.size() > MOD_ID_MAX) return false;
    if (text.front() == '.' || text.back() == '.') return false;
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '.' || c == '_'))
            return false;
    }
    return true;
}

bool mod_row_id_valid(const std::string &text) {
    return text.size() <= MOD_ROW_ID_MAX && mod_id_valid(text);
}

namespace {

bool hex_text_valid(const std::string &text, size_t length) {
    if (text.size() != length) return false;
    for (char c : text) {
        if (!is_hex_lower(c)) return false;
    }
    return true;
}

// A version becomes a folder name and a row text: bounded, without control
// bytes (a NUL would cut the path, a line break the state file).
bool version_text_valid(const std::string &text) {
    if (text.size() > MOD_VERSION_MAX) return false;
    for (char c : text) {
        if ((unsigned char)c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

std::vector<std::string> split_slash(const std::string &text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = text.find('/', start);
        parts.push_back(text.substr(start, slash == std::string::npos ? std::string::npos
                                                                       : slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

}  // namespace

bool mod_crc32_text_valid(const std::string &text) { return hex_text_valid(text, 8); }

bool mod_sha1_text_valid(const std::string &text) { return hex_text_valid(text, 40); }

bool mod_relative_path_valid(const std::string &text) {
    if (text.empty() || text.front() == '/') return false;
    if (text.find(':') != std::string::npos || text.find('\\') != std::string::npos) return false;
    for (const std::string &element : split_slash(text)) {
        if (element == "." || element == "..") return false;
    }
    return true;
}

std::vector<std::string> mod_split_feature_ref(const std::string &ref, size_t parts) {
    std::vector<std::string> out = split_slash(ref);
    if (out.size() != parts) return {};
    for (const std::string &p : out) {
        if (!mod_id_valid(p)) return {};
    }
    return out;
}

bool mod_feature_refs_valid(const std::vector<std::string> &refs) {
    for (const std::string &r : refs) {
        if (mod_split_feature_ref(r, 2).empty()) return false;
    }
    return true;
}

const mod_feature *mod_package_find_feature(const mod_package &pkg, const std::string &id) {
    for (const mod_feature &f : pkg.features) {
        if (f.id == id) return &f;
    }
    return nullptr;
}

const mod_option *mod_package_find_option(const mod_package &pkg, const std::string &feature_id,
                                          const std::string &option_id) {
    for (const mod_option &o : pkg.options) {
        if (o.feature == feature_id && o.id == option_id) return &o;
    }
    return nullptr;
}

std::set<std::string> mod_feature_groups(const mod_feature &f) {
    std::set<std::string> groups(f.exclusive_groups.begin(), f.exclusive_groups.end());
    if (!f.exclusive_group.empty()) groups.insert(f.exclusive_group);
    return groups;
}

void mod_feature_init(mod_feature *f) { *f = mod_feature{}; }
void mod_option_init(mod_option *o) { *o = mod_option{}; }
void mod_external_rom_init(mod_external_rom *r) { *r = mod_external_rom{}; }

// ---- [options] -------------------------------------------------------------

bool mod_option_check_value(const mod_option &option, const std::string &value,
                            std::string *message) {
    const char *reason = nullptr;
    if (option.type == MOD_OPTION_BOOLEAN) {
        if (value != "true" && value != "false") reason = " must be true or false";
    } else if (option.type == MOD_OPTION_CHOICE) {
        reason = " has an unknown choice";
        for (const mod_option_choice &c : option.choices) {
            if (c.value == value) reason = nullptr;
        }
    } else {
        int64_t v = 0;
        bool ok = parse_decimal(toml_trim(value), &v) && option.min <= v && v <= option.max &&
                  option.step > 0 && ((__int128)v - option.min) % option.step == 0;
        if (!ok) reason = " is outside its allowed range";
    }
    if (!reason) return true;
    if (message) *message = option.label + reason;
    return false;
}

// ---- [sections] ------------------------------------------------------------

namespace {

enum section_kind {
    SEC_TOP,
    SEC_TARGET,
    SEC_FEATURE,
    SEC_OPTION,
    SEC_CHOICE,
    SEC_PLUGIN,
    SEC_EXTERNAL_ROM,
    SEC_HD_PACK,
};

struct pending_plugin {
    std::string feature, id, when_option, when_value;
};

struct parser {
    mod_package *pkg;
    std::string error;
    section_kind section = SEC_TOP;
    pending_plugin plugin;

    bool fail(const std::string &message) {
        error = message;
        return false;
    }
};

bool add_plugin(parser &p) {
    pending_plugin &pl = p.plugin;
    if (pl.feature.empty() && pl.id.empty() && pl.when_option.empty() && pl.when_value.empty())
        return true;
    mod_feature *owner = nullptr;
    for (mod_feature &f : p.pkg->features) {
        if (f.id == pl.feature) {
            owner = &f;
            break;
        }
    }
    if (!owner || !mod_id_valid(pl.id)) return p.fail("plugin has an invalid feature or id");
    if (pl.when_option.empty() != pl.when_value.empty())
        return p.fail("plugin condition requires both when_option and when_value");
    owner->plugins.push_back({pl.id, pl.when_option, pl.when_value});
    pl = pending_plugin{};
    return true;
}

bool open_section(parser &p, const std::string &name) {
    if (p.section == SEC_PLUGIN && !add_plugin(p)) return false;
    mod_package *pkg = p.pkg;
    if (name == "target") {
        pkg->targets.emplace_back();
        p.section = SEC_TARGET;
    } else if (name == "feature") {
        pkg->features.emplace_back();
        p.section = SEC_FEATURE;
    } else if (name == "option") {
        pkg->options.emplace_back();
        p.section = SEC_OPTION;
    } else if (name == "option.choice") {
        if (pkg->options.empty()) return p.fail("option.choice appears before option");
        pkg->options.back().choices.emplace_back();
        p.section = SEC_CHOICE;
    } else if (name == "plugin") {
        p.plugin = pending_plugin{};
        p.section = SEC_PLUGIN;
    } else if (name == "external_rom") {
        pkg->external_roms.emplace_back();
        p.section = SEC_EXTERNAL_ROM;
    } else if (name == "hd_pack") {
        pkg->hd_packs.emplace_back();
        p.section = SEC_HD_PACK;
    } else {
        return p.fail("unsupported manifest section [[" + name + "]]");
    }
    return true;
}

bool read_bool(const std::string &v, bool *field) { return toml_parse_bool(v, field); }

bool read_int(const std::string &v, int64_t *field) { return toml_parse_integer(v, field); }

bool read_top(mod_package *pkg, const std::string &k, const std::string &v) {
    std::string s;
    if (k == "format_version") {
        int64_t n = 0;
        if (!toml_parse_integer(v, &n) || n != 1) return false;
        pkg->format_version = 1;
        return true;
    }
    if (k == "version") {
        if (!toml_parse_string(v, &s) || !version_text_valid(s)) return false;
        pkg->version = s;
        return true;
    }
    if (k == "resolver") return toml_parse_string(v, &s) && s == "declarative";
    if (k == "save_compatibility") return toml_parse_string(v, &s);
    std::string *field = k == "id"            ? &pkg->id
                         : k == "name"        ? &pkg->name
                         : k == "author"      ? &pkg->author
                         : k == "description" ? &pkg->description
                         : k == "license"     ? &pkg->license
                                              : nullptr;
    return field && toml_read_string_field(v, field);
}

bool read_feature(mod_feature *f, const std::string &k, const std::string &v) {
    if (k == "exclusive_groups") return toml_parse_string_array(v, &f->exclusive_groups);
    if (k == "requires") return toml_parse_string_array(v, &f->requires_refs);
    if (k == "default_enabled") return read_bool(v, &f->default_enabled);
    if (k == "experimental") return read_bool(v, &f->experimental);
    if (k == "camera_controls") return read_bool(v, &f->camera_controls);
    std::string *field = k == "id"                    ? &f->id
                         : k == "name"                ? &f->name
                         : k == "description"         ? &f->description
                         : k == "group"               ? &f->group
                         : k == "exclusive_group"     ? &f->exclusive_group
                         : k == "migrate_from_option" ? &f->migrate_from_option
                                                      : nullptr;
    return field && toml_read_string_field(v, field);
}

bool read_option(mod_option *o, const std::string &k, const std::string &v) {
    if (k == "type") {
        std::string s;
        if (!toml_parse_string(v, &s)) return false;
        if (s == "boolean") o->type = MOD_OPTION_BOOLEAN;
        else if (s == "choice") o->type = MOD_OPTION_CHOICE;
        else if (s == "integer") o->type = MOD_OPTION_INTEGER;
        else return false;
        return true;
    }
    if (k == "default") {
        bool b = false;
        int64_t n = 0;
        if (toml_read_string_field(v, &o->default_value)) return true;
        if (toml_parse_bool(v, &b)) {
            o->default_value = b ? "true" : "false";
            return true;
        }
        if (toml_parse_integer(v, &n)) {
            o->default_value = std::to_string(n);
            return true;
        }
        return false;
    }
    if (k == "min") return read_int(v, &o->min);
    if (k == "max") return read_int(v, &o->max);
    if (k == "step") return read_int(v, &o->step);
    std::string *field = k == "feature"       ? &o->feature
                         : k == "id"          ? &o->id
                         : k == "label"       ? &o->label
                         : k == "description" ? &o->description
                         : k == "group"       ? &o->group
                                              : nullptr;
    return field && toml_read_string_field(v, field);
}

bool read_external_rom(mod_external_rom *r, const std::string &k, const std::string &v) {
    if (k == "normalized_sha1") {
        std::string one;
        if (toml_parse_string(v, &one)) {
            r->normalized_sha1 = {one};
            return true;
        }
        return toml_parse_string_array(v, &r->normalized_sha1);
    }
    if (k == "size") {
        int64_t n = 0;
        if (!toml_parse_integer(v, &n) || n <= 0) return false;
        r->size = n;
        return true;
    }
    if (k == "required") return read_bool(v, &r->required);
    if (k == "shared") return read_bool(v, &r->shared);
    std::string *field = k == "feature"       ? &r->feature
                         : k == "id"          ? &r->id
                         : k == "label"       ? &r->label
                         : k == "description" ? &r->description
                         : k == "format"      ? &r->format
                         : k == "identity"    ? &r->identity
                                              : nullptr;
    return field && toml_read_string_field(v, field);
}

bool read_key(parser &p, const std::string &k, const std::string &v) {
    mod_package *pkg = p.pkg;
    std::string *field = nullptr;
    switch (p.section) {
    case SEC_TOP: return read_top(pkg, k, v);
    case SEC_TARGET:
        field = k == "game_id"     ? &pkg->targets.back().game_id
                : k == "rom_crc32" ? &pkg->targets.back().rom_crc32
                                   : nullptr;
        break;
    case SEC_FEATURE: return read_feature(&pkg->features.back(), k, v);
    case SEC_OPTION: return read_option(&pkg->options.back(), k, v);
    case SEC_CHOICE:
        field = k == "value"   ? &pkg->options.back().choices.back().value
                : k == "label" ? &pkg->options.back().choices.back().label
                               : nullptr;
        break;
    case SEC_PLUGIN:
        field = k == "feature"       ? &p.plugin.feature
                : k == "id"          ? &p.plugin.id
                : k == "when_option" ? &p.plugin.when_option
                : k == "when_value"  ? &p.plugin.when_value
                                     : nullptr;
        break;
    case SEC_EXTERNAL_ROM: return read_external_rom(&pkg->external_roms.back(), k, v);
    case SEC_HD_PACK: {
        mod_hd_pack &h = pkg->hd_packs.back();
        field = k == "feature"             ? &h.feature
                : k == "directory"         ? &h.directory
                : k == "patch"             ? &h.patch
                : k == "patched_rom_crc32" ? &h.patched_rom_crc32
                                           : nullptr;
        break;
    }
    }
    return field && toml_read_string_field(v, field);
}

bool read_line(parser &p, int number, const std::string &line) {
    if (line.size() >= 4 && line.compare(0, 2, "[[") == 0 &&
        line.compare(line.size() - 2, 2, "]]") == 0)
        return open_section(p, toml_trim(line.substr(2, line.size() - 4)));
    size_t eq = line.find('=');
    if (eq == std::string::npos) return p.fail("invalid manifest line " + std::to_string(number));
    std::string key = toml_trim(line.substr(0, eq));
    if (!read_key(p, key, toml_trim(line.substr(eq + 1))))
        return p.fail("invalid or unsupported manifest field '" + key + "' on line " +
                      std::to_string(number));
    return true;
}

// ---- [checks] --------------------------------------------------------------

// A text from the manifest as a message may quote it: control bytes and
// non-ASCII shown as \xNN, cut at 64 characters.
std::string printable(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size() && out.size() < 64; i++) {
        const unsigned char c = (unsigned char)text[i];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out.push_back((char)c);
        } else {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out;
}

bool check_package(parser &p) {
    const mod_package &pkg = *p.pkg;
    // The message names the first field at fault and what it must be.
    const char *missing = "manifest is missing required package fields: ";
    if (pkg.format_version != 1) return p.fail(std::string(missing) + "format_version = 1 is not given");
    if (pkg.id.empty()) return p.fail(std::string(missing) + "id is not given");
    if (!mod_row_id_valid(pkg.id))
        return p.fail(std::string(missing) + "id \"" + printable(pkg.id) +
                      "\" is not an identifier (lower-case letters, digits, '-', '_' and '.', not first or "
                      "last, at most " + std::to_string(MOD_ROW_ID_MAX) + " characters)");
    if (pkg.version.empty()) return p.fail(std::string(missing) + "version is not given");
    if (pkg.name.empty()) return p.fail(std::string(missing) + "name is not given");
    if (pkg.targets.empty()) return p.fail(std::string(missing) + "no [[target]] is given");
    if (pkg.features.empty()) return p.fail(std::string(missing) + "no [[feature]] is given");
    for (const mod_target &t : pkg.targets) {
        if (t.game_id.empty() || !mod_crc32_text_valid(t.rom_crc32))
            return p.fail("manifest has an invalid target");
    }
    for (size_t i = 0; i < pkg.features.size(); i++) {
        const mod_feature &f = pkg.features[i];
        bool ok = mod_row_id_valid(f.id) && !f.name.empty() &&
                  (f.exclusive_group.empty() || mod_id_valid(f.exclusive_group)) &&
                  mod_feature_refs_valid(f.requires_refs) &&
                  (f.migrate_from_option.empty() ||
                   !mod_split_feature_ref(f.migrate_from_option, 3).empty());
        for (const std::string &g : f.exclusive_groups) ok = ok && mod_id_valid(g);
        for (size_t j = 0; j < i; j++) ok = ok && pkg.features[j].id != f.id;
        if (!ok) return p.fail("manifest has an invalid or duplicate feature");
    }
    return true;
}

bool same_resource(const mod_external_rom &a, const mod_external_rom &b) {
    return a.shared && b.shared && a.label == b.label && a.description == b.description &&
           a.format == b.format && a.identity == b.identity && a.size == b.size &&
           a.normalized_sha1 == b.normalized_sha1 && a.required == b.required;
}

bool check_external_roms(parser &p) {
    const mod_package &pkg = *p.pkg;
    for (size_t i = 0; i < pkg.external_roms.size(); i++) {
        const mod_external_rom &r = pkg.external_roms[i];
        bool ok = !r.normalized_sha1.empty() && mod_package_find_feature(pkg, r.feature) &&
                  mod_row_id_valid(r.id) && !r.label.empty() && !r.identity.empty() &&
                  r.size > 0 && (r.format == "raw" || r.format == "n64" || r.format == "nes");
        for (size_t d = 0; ok && d < r.normalized_sha1.size(); d++) {
            ok = mod_sha1_text_valid(r.normalized_sha1[d]);
            for (size_t e = 0; ok && e < d; e++) ok = r.normalized_sha1[e] != r.normalized_sha1[d];
        }
        for (size_t j = 0; ok && j < i; j++) {
            if (pkg.external_roms[j].id == r.id) {
                ok = same_resource(pkg.external_roms[j], r);
                break;
            }
        }
        if (!ok) return p.fail("manifest has an invalid external ROM resource");
    }
    return true;
}

bool check_hd_packs(parser &p) {
    mod_package &pkg = *p.pkg;
    for (size_t i = 0; i < pkg.hd_packs.size(); i++) {
        const mod_hd_pack &h = pkg.hd_packs[i];
        bool ok = mod_package_find_feature(pkg, h.feature) && mod_relative_path_valid(h.directory) &&
                  (h.patch.empty() || mod_relative_path_valid(h.patch)) &&
                  h.patch.empty() == h.patched_rom_crc32.empty() &&
                  (h.patched_rom_crc32.empty() || mod_crc32_text_valid(h.patched_rom_crc32));
        for (size_t j = 0; ok && j < i; j++) ok = pkg.hd_packs[j].feature != h.feature;
        if (!ok) return p.fail("manifest has an invalid HD pack descriptor");
        for (mod_feature &f : pkg.features) {
            if (f.id == h.feature) {
                f.plugins.push_back({"tobrin.hd-pack", "", ""});
                break;
            }
        }
    }
    return true;
}

bool check_options(parser &p) {
    const mod_package &pkg = *p.pkg;
    for (size_t i = 0; i < pkg.options.size(); i++) {
        const mod_option &o = pkg.options[i];
        bool ok = mod_package_find_feature(pkg, o.feature) && mod_row_id_valid(o.id) && !o.label.empty();
        for (size_t j = 0; ok && j < i; j++)
            ok = !(pkg.options[j].feature == o.feature && pkg.options[j].id == o.id);
        if (!ok) return p.fail("manifest has an invalid option");
        if (!mod_option_check_value(o, o.default_value, &p.error)) return false;
        if (o.type != MOD_OPTION_CHOICE) continue;
        bool choices_ok = !o.choices.empty();
        for (const mod_option_choice &c : o.choices)
            choices_ok = choices_ok && !c.value.empty() && !c.label.empty();
        if (!choices_ok) return p.fail("choice option has no valid choices");
    }
    return true;
}

bool check_plugin_conditions(parser &p) {
    const mod_package &pkg = *p.pkg;
    for (const mod_feature &f : pkg.features) {
        for (const mod_plugin_entry &e : f.plugins) {
            if (e.when_option.empty()) continue;
            const mod_option *o = mod_package_find_option(pkg, f.id, e.when_option);
            if (!o)
                return p.fail("plugin condition references unknown option '" + e.when_option + "'");
            if (!mod_option_check_value(*o, e.when_value, &p.error)) return false;
        }
    }
    return true;
}

}  // namespace

bool mod_manifest_parse_text(const char *text, size_t length, mod_package *pkg,
                             std::string *error) {
    parser p;
    p.pkg = pkg;
    bool ok = toml_for_each_line(text, length,
                                 [&](int number, const std::string &line) {
                                     return read_line(p, number, line);
                                 }) &&
              (p.section != SEC_PLUGIN || add_plugin(p)) && check_package(p) &&
              check_external_roms(p) && check_hd_packs(p) && check_options(p) &&
              check_plugin_conditions(p);
    if (!ok && error) *error = p.error;
    return ok;
}

bool mod_manifest_parse(const char *path, mod_package *pkg, std::string *error) {
    std::vector<uint8_t> data;
    char why[1024];
    if (!plat_read_file_capped(path, MOD_TEXT_LIMIT, data, why, sizeof why)) {
        if (error) *error = plat_file_exists(path) ? std::string(why) : std::string("cannot open manifest: ") + path;
        return false;
    }
    return mod_manifest_parse_text((const char *)data.data(), data.size(), pkg, error);
}
