// The user's saved choices, <mods>/state.toml. The reader is lenient: it never
// fails on content and passes over what it does not understand, so a state
// written by a newer or older program still opens; but such a file, or one
// with sections this program does not know, is never replaced by the
// writer, which would drop what it did not understand. The writer publishes the
// whole file in one rename through a temporary of its own.
#include "mods/catalog.h"

#include "platform/plat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string mod_state_text(const mod_state_map &states) {
    std::string out = "format_version = 1\n";
    for (const auto &p : states) {
        out += "\n[[package]]\nid = " + toml_escape_string(p.first) +
               "\nversion = " + toml_escape_string(p.second.version) + "\n";
    }
    for (const auto &p : states) {
        for (const auto &f : p.second.features) {
            out += "\n[[feature]]\npackage_id = " + toml_escape_string(p.first) +
                   "\nid = " + toml_escape_string(f.first) +
                   "\nenabled = " + (f.second.enabled ? "true" : "false") + "\n";
            if (f.second.values.empty()) continue;
            out += "\n[feature.values]\n";
            for (const auto &v : f.second.values)
                out += v.first + " = " + toml_escape_string(v.second) + "\n";
        }
        for (const auto &r : p.second.resources) {
            if (r.second.empty()) continue;
            out += "\n[[resource]]\npackage_id = " + toml_escape_string(p.first) +
                   "\nid = " + toml_escape_string(r.first) +
                   "\npath = " + toml_escape_string(r.second) + "\n";
        }
    }
    return out;
}

namespace {

enum state_section { ST_NONE, ST_PACKAGE, ST_FEATURE, ST_VALUES, ST_RESOURCE };

struct state_reader {
    mod_state_map *states;
    std::string foreign;  // the first thing this program would lose by rewriting
    state_section section = ST_NONE;
    std::string package_id, feature_id, resource_id;
    bool have_package = false, have_feature = false, have_resource = false;

    void set_package(const std::string &id) {
        package_id = id;
        have_package = true;
        (*states)[id];
    }

    void take_line(const std::string &text) {
        if (text == "[[package]]" || text == "[[feature]]" || text == "[[resource]]") {
            section = text == "[[package]]" ? ST_PACKAGE
                      : text == "[[feature]]" ? ST_FEATURE
                                              : ST_RESOURCE;
            have_package = have_feature = have_resource = false;
            return;
        }
        if (text == "[feature.values]") {
            section = ST_VALUES;
            return;
        }
        if (!text.empty() && text[0] == '[' && foreign.empty())
            foreign = "it holds a section this program does not know: " + text;
        size_t eq = text.find('=');
        if (eq == std::string::npos) return;
        std::string key = toml_trim(text.substr(0, eq));
        std::string raw = text.substr(eq + 1);
        std::string s;
        bool b = false;
        switch (section) {
        case ST_NONE:
            if (key == "format_version" && toml_trim(raw) != "1" && foreign.empty())
                foreign = "it was written by a newer program (format_version " + toml_trim(raw) + ")";
            break;
        case ST_PACKAGE:
            if (key == "id" && toml_parse_string(raw, &s)) set_package(s);
            else if (key == "version" && have_package && toml_parse_string(raw, &s))
                (*states)[package_id].version = s;
            break;
        case ST_FEATURE:
            if (key == "package_id" && toml_parse_string(raw, &s)) {
                set_package(s);
            } else if (key == "id" && toml_parse_string(raw, &s)) {
                feature_id = s;
                have_feature = true;
                if (have_package) (*states)[package_id].features[s];
            } else if (key == "enabled" && have_package && have_feature &&
                       toml_parse_bool(raw, &b)) {
                mod_feature_state &fs = (*states)[package_id].features[feature_id];
                fs.enabled = b;
                fs.is_explicit = true;
            }
            break;
        case ST_VALUES:
            if (have_package && have_feature && toml_parse_string(raw, &s))
                (*states)[package_id].features[feature_id].values[key] = s;
            break;
        case ST_RESOURCE:
            if (key == "package_id" && toml_parse_string(raw, &s)) {
                set_package(s);
            } else if (key == "id" && have_package && toml_parse_string(raw, &s)) {
                resource_id = s;
                have_resource = true;
                (*states)[package_id].resources[s];
            } else if (key == "path" && have_package && have_resource &&
                       toml_parse_string(raw, &s)) {
                (*states)[package_id].resources[resource_id] = s;
            }
            break;
        }
    }
};

}  // namespace

void mod_state_parse_text(const char *text, size_t length, mod_state_map *states, std::string *foreign) {
    state_reader reader;
    reader.states = states;
    toml_for_each_line(text, length, [&](int, const std::string &line) {
        reader.take_line(line);
        return true;
    });
    if (foreign) *foreign = reader.foreign;
}

namespace {

std::string state_path(const mod_catalog *cat) { return cat->mods_root + "/state.toml"; }

}  // namespace

bool mod_state_read(mod_catalog *cat, std::string *error) {
    cat->states.clear();
    cat->state_kept.clear();
    std::string path = state_path(cat);
    plat_file_info info;
    int err = plat_stat(path.c_str(), true, &info);
    if (err == ENOENT || err == ENOTDIR) return true;
    std::vector<uint8_t> data;
    char why[1024] = "";
    if (err) snprintf(why, sizeof why, "cannot read %s: %s", path.c_str(), plat_error_text(err));
    if (err || !plat_read_file_capped(path.c_str(), MOD_TEXT_LIMIT, data, why, sizeof why)) {
        // "cannot read PATH: REASON" from the read, after the common words.
        if (error) *error = std::string("cannot read mod state: ") + (why + strlen("cannot read "));
        return false;
    }
    mod_state_parse_text((const char *)data.data(), data.size(), &cat->states, &cat->state_kept);
    return true;
}

bool mod_state_write(mod_catalog *cat, std::string *error) {
    // What this program cannot write back is kept, and the write says why.
    if (!cat->state_kept.empty()) {
        if (error) *error = "cannot write mod state: state.toml is kept, " + cat->state_kept;
        return false;
    }
    std::string path = state_path(cat);
    // No choices and no file to bring up to date: nothing to keep, and the
    // mods folder is not made for it (it may not be makeable at all).
    plat_file_info info;
    const int absent = plat_stat(path.c_str(), false, &info);
    if (cat->states.empty() && (absent == ENOENT || absent == ENOTDIR)) return true;
    plat_make_dirs_err(cat->mods_root.c_str());
    std::string text = mod_state_text(cat->states);
    // The old file stays in place until the rename succeeds, so a failed
    // publish leaves the previous choices readable; the temporary's name is
    // unique to this writer, so parallel runs on one folder never meet.
    int err = 0;
    switch (plat_write_file_replacing(path.c_str(), text.data(), text.size(), &err, nullptr, 0)) {
    case PLAT_REPLACE_OK: return true;
    case PLAT_REPLACE_CREATE_FAILED:
        if (error) *error = "cannot write mod state";
        return false;
    case PLAT_REPLACE_WRITE_FAILED:
        if (error) *error = "cannot finish writing mod state";
        return false;
    default:
        if (error) *error = std::string("cannot publish mod state: ") + plat_error_text(err);
        return false;
    }
}
