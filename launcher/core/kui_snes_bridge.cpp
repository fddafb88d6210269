// The SNES host's own settings file, read into and written back from the
// launcher's settings block.
#include "launcher/core/kui_snes_bridge.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "launcher/core/kui_host.h"
#include "launcher/core/kui_ini.h"
#include "launcher/core/kui_settings.h"
#include "launcher/core/kui_text.h"
#include "platform/plat.h"

namespace {

// Maps keys of the SNES host's ini file to fields of the settings block through one row table,
// used in both directions. Reading walks the file's lines, finds the row for section and key, and
// stores the value if it passes the row's checks. Writing compares the block with an earlier copy
// and edits just the keys whose values changed, so other lines of the file are left to stand. Rows
// may carry a predicate on the host description; where it fails, the key is neither read nor
// written.
bool offers_shaders(const kui_host_desc *d) { return d->offers_shader_presets != 0; }
bool offers_aspect_names(const kui_host_desc *d) { return d->aspect_names && d->aspect_name_count > 0; }
bool offers_frame_blending(const kui_host_desc *d) { return d->offers_frame_blending != 0; }
bool offers_vsync(const kui_host_desc *d) { return d->offers_vsync != 0; }
bool offers_renderers(const kui_host_desc *d) { return d->renderer_names && d->renderer_label_count > 0; }
bool offers_msu1(const kui_host_desc *d) { return d->offers_msu1 != 0; }
bool offers_run_ahead(const kui_host_desc *d) { return d->offers_run_ahead != 0; }
bool offers_rewind(const kui_host_desc *d) { return d->offers_rewind != 0; }

#define FIELD(name) (uint32_t) offsetof(kui_settings, name)
// Expands to two initialisers, offset and capacity, so a text row written with it has no separate
// capacity column. Number rows use FIELD and put 0 there.
#define TEXT_FIELD(name) FIELD(name), (uint32_t)sizeof(kui_settings::name)

// The position of a word is the number stored in the block, so the order here must not change:
// renderer_mode 2 is written as OpenGL.
const char *const renderer_words[3] = {"SDL", "SDL-Software", "OpenGL"};
const char *const aspect_words[3] = {"4:3", "8:7", "1:1"};

int32_t *int_field(kui_settings *s, const kui_snes_row *row) {
    return reinterpret_cast<int32_t *>(reinterpret_cast<char *>(s) + row->offset);
}
const int32_t *int_field(const kui_settings *s, const kui_snes_row *row) {
    return reinterpret_cast<const int32_t *>(reinterpret_cast<const char *>(s) + row->offset);
}
const char *text_field(const kui_settings *s, const kui_snes_row *row) {
    return reinterpret_cast<const char *>(s) + row->offset;
}

bool applies(const kui_snes_row &row, const kui_host_desc *desc) {
    return !row.applies || row.applies(desc);
}

// Leaves *out untouched when no word matches.
bool word_index(const char *value, const char *const *words, int n, int *out) {
    for (int i = 0; i < n; i++)
        if (kui_ci_equal(value, words[i])) {
            *out = i;
            return true;
        }
    return false;
}

// The renderer and aspect words are indexed by v unchecked, so the caller must first hold v to the
// row's min and max. VSync is not written as its stored number: 1 gives "1", 2 gives "0" and 3
// gives "adaptive".
std::string value_text(const kui_snes_row &row, int32_t v) {
    switch (row.kind) {
    case KUI_SNES_RENDERER: return renderer_words[v];
    case KUI_SNES_ASPECT: return aspect_words[v];
    case KUI_SNES_VSYNC: return v == 2 ? "0" : (v == 3 ? "adaptive" : "1");
    default: return std::to_string(v);
    }
}

}  // namespace

// Columns are section, key, offset, text capacity, kind, min, max and predicate. The limits serve
// both ways: a number outside them is refused on reading and not written back. The GUID rows give
// 40 by hand, the width of one device_guid string.
const kui_snes_row kui_snes_rows[] = {
    {"Graphics", "WindowScale", FIELD(window_scale), 0, KUI_SNES_INTEGER, 1, 8, nullptr},
    {"Graphics", "Fullscreen", FIELD(fullscreen), 0, KUI_SNES_INTEGER, 0, 2, nullptr},
    // The block has no field of its own for it: the first reserved word holds it.
    {"Graphics", "IgnoreAspectRatio", FIELD(reserved0), 0, KUI_SNES_BOOLEAN, 0, 1, nullptr},
    {"Graphics", "LinearFiltering", FIELD(linear_filter), 0, KUI_SNES_BOOLEAN, 0, 1, nullptr},
    // The output method is the renderer mode (a shader preset sets it to OpenGL).
    {"Graphics", "OutputMethod", FIELD(renderer_mode), 0, KUI_SNES_RENDERER, 0, 2, nullptr},
    {"Graphics", "Shader", TEXT_FIELD(shader_preset), KUI_SNES_TEXT, 0, 0, offers_shaders},
    {"Graphics", "DisplayAspect", FIELD(aspect), 0, KUI_SNES_ASPECT, 0, 2, offers_aspect_names},
    {"Graphics", "FrameBlend", FIELD(frame_blending), 0, KUI_SNES_BOOLEAN, 0, 1, offers_frame_blending},
    {"Graphics", "VSync", FIELD(vsync), 0, KUI_SNES_VSYNC, 1, 3, offers_vsync},
    {"Graphics", "Renderer", TEXT_FIELD(renderer_name), KUI_SNES_TEXT, 0, 0, offers_renderers},
    {"Sound", "EnableAudio", FIELD(audio_enabled), 0, KUI_SNES_BOOLEAN, 0, 1, nullptr},
    {"Sound", "AudioFreq", FIELD(sample_rate), 0, KUI_SNES_INTEGER, 8000, 96000, nullptr},
    {"Sound", "Volume", FIELD(volume), 0, KUI_SNES_INTEGER, 0, 100, nullptr},
    {"Sound", "Msu1Enabled", FIELD(msu1_enabled), 0, KUI_SNES_BOOLEAN, 0, 1, offers_msu1},
    {"Sound", "Msu1Dir", TEXT_FIELD(msu1_dir), KUI_SNES_TEXT, 0, 0, offers_msu1},
    {"General", "SkipLauncher", FIELD(skip_launcher), 0, KUI_SNES_BOOLEAN, 0, 1, nullptr},
    {"General", "RunAhead", FIELD(run_ahead), 0, KUI_SNES_INTEGER, 0, 4, offers_run_ahead},
    {"Rewind", "Enabled", FIELD(rewind_enabled), 0, KUI_SNES_BOOLEAN, 0, 1, offers_rewind},
    {"Rewind", "Depth", FIELD(rewind_depth), 0, KUI_SNES_INTEGER, 1, 600, offers_rewind},
    {"Rewind", "Interval", FIELD(rewind_interval), 0, KUI_SNES_INTEGER, 1, 60, offers_rewind},
    {"Controller", "SourceP1", FIELD(input_source[0]), 0, KUI_SNES_INTEGER, 0, 2, nullptr},
    {"Controller", "SourceP2", FIELD(input_source[1]), 0, KUI_SNES_INTEGER, 0, 2, nullptr},
    {"GamepadMap", "Deadzone", FIELD(deadzone[0]), 0, KUI_SNES_INTEGER, 0, 100, nullptr},
    {"GamepadMap", "DeadzoneP2", FIELD(deadzone[1]), 0, KUI_SNES_INTEGER, 0, 100, nullptr},
    {"Controller", "GuidP1", FIELD(device_guid[0]), 40, KUI_SNES_TEXT, 0, 0, nullptr},
    {"Controller", "GuidP2", FIELD(device_guid[1]), 40, KUI_SNES_TEXT, 0, 0, nullptr},
};
const size_t kui_snes_row_count = sizeof kui_snes_rows / sizeof kui_snes_rows[0];
static_assert(sizeof kui_snes_rows / sizeof kui_snes_rows[0] == 26);

bool kui_ci_equal(const char *a, const char *b) { return kui_ascii_iequal(a, b); }

bool kui_host_is_snes(const kui_host_desc *desc) {
    return desc && desc->platform_name && kui_ci_equal(desc->platform_name, "SUPER NINTENDO");
}

const char *kui_snes_config_path(const kui_host_desc *desc) {
    return desc && desc->config_path && *desc->config_path ? desc->config_path : "config.ini";
}

// Returns false on a value that does not fit the row, and then leaves the field as it was.
bool kui_snes_apply_value(const kui_snes_row *row, const char *value, kui_settings *s) {
    if (!row || !value || !s) return false;
    long long n = 0;
    int w = 0;
    switch (row->kind) {
    case KUI_SNES_TEXT:
        // The capacity includes the end byte, so a GUID field of 40 takes at most 39 characters.
        // Longer text is refused, not cut, since a shortened path would name something else.
        if (strlen(value) >= row->capacity) return false;
        memcpy(reinterpret_cast<char *>(s) + row->offset, value, strlen(value) + 1);
        return true;
    case KUI_SNES_BOOLEAN:
        if (kui_ci_equal(value, "true")) n = 1;
        else if (kui_ci_equal(value, "false")) n = 0;
        else if (!plat_parse_int(value, 0, 1, &n)) return false;
        break;
    case KUI_SNES_INTEGER:
        if (!plat_parse_int(value, row->min, row->max, &n)) return false;
        break;
    case KUI_SNES_RENDERER:
        if (!word_index(value, renderer_words, 3, &w)) return false;
        n = w;
        break;
    case KUI_SNES_VSYNC:
        // The block keeps 1 for on and 2 for off, so a file value of "0" becomes 2, not 0.
        if (kui_ci_equal(value, "adaptive")) n = 3;
        else if (kui_ci_equal(value, "0") || kui_ci_equal(value, "false")) n = 2;
        else if (kui_ci_equal(value, "1") || kui_ci_equal(value, "true")) n = 1;
        else return false;
        break;
    case KUI_SNES_ASPECT: {
        // Each line lists the spellings of one aspect, and the line's index is what gets stored:
        // "SquarePixels" is found in the second line and gives 1. The position inside the line,
        // left in w, is not used. Writing uses the first spelling.
        static const char *const words[3][3] = {
            {"4:3", "CRT", "0"}, {"8:7", "SquarePixels", "1"}, {"1:1", "SquareFrame", "2"}};
        bool found = false;
        for (int i = 0; i < 3 && !found; i++)
            if (word_index(value, words[i], 3, &w)) {
                n = i;
                found = true;
            }
        if (!found) return false;
        break;
    }
    }
    *int_field(s, row) = (int32_t)n;
    return true;
}

// Fields whose keys are absent from the text keep their values, so the caller can fill in defaults
// first. If a key occurs twice, the later acceptable value wins.
void kui_snes_config_read_text(kui_settings *settings, const kui_host_desc *desc,
                               const std::string &text) {
    if (!settings || !kui_host_is_snes(desc)) return;
    std::vector<std::string_view> lines;
    kui_text_lines(text, 2047, lines);
    std::string section;
    for (std::string_view raw : lines) {
        std::string_view l = kui_trim_space(raw);
        if (l.empty() || l[0] == '#' || l[0] == ';') continue;
        if (l[0] == '[') {
            size_t close = l.find(']');
            // A header without its closing bracket empties the section name. No row has an empty
            // section, so the keys below it are ignored until the next proper header.
            section = close == std::string_view::npos
                          ? std::string()
                          : std::string(kui_trim_space(l.substr(1, close - 1)).substr(0, 63));
            continue;
        }
        // The split is at the first equals sign, so a text value may itself contain more of them.
        size_t eq = l.find('=');
        if (eq == std::string_view::npos) continue;
        std::string key(kui_trim_space(l.substr(0, eq)));
        std::string_view value = kui_trim_space(l.substr(eq + 1));
        for (size_t i = 0; i < kui_snes_row_count; i++) {
            const kui_snes_row &row = kui_snes_rows[i];
            if (!kui_ci_equal(row.section, section.c_str()) || !kui_ci_equal(row.key, key.c_str()) ||
                !applies(row, desc))
                continue;
            std::string v(value);
            // Only texts (paths) may hold the comment characters.
            if (row.kind != KUI_SNES_TEXT) v = std::string(kui_trim_space(value.substr(0, value.find_first_of("#;"))));
            if (v.find('\0') == std::string::npos) kui_snes_apply_value(&row, v.c_str(), settings);
            break;
        }
    }
}

void kui_snes_config_read(kui_settings *settings, const kui_host_desc *desc) {
    if (!settings || !kui_host_is_snes(desc)) return;
    std::string text;
    // Any result but OK leaves the settings as they were.
    if (kui_file_load("[launcher]", kui_snes_config_path(desc), text) != KUI_FILE_OK) return;
    kui_snes_config_read_text(settings, desc, text);
}

// Here `then` is the block to compare against, and `now` holds the values to save. True means the
// file needs no further change, which includes the cases where there was nothing to write; false
// means it could not be read or replaced.
bool kui_snes_config_write(const kui_settings *now, const kui_settings *then,
                           const kui_host_desc *desc) {
    if (!now || !then || !kui_host_is_snes(desc)) return true;
    struct edit {
        // Plain pointers are enough, as they point to string literals that outlive the list; the
        // value is built on the spot and needs its own copy.
        const char *section, *key;
        std::string value;
    };
    std::vector<edit> edits;
    for (size_t i = 0; i < kui_snes_row_count; i++) {
        const kui_snes_row &row = kui_snes_rows[i];
        if (!applies(row, desc)) continue;
        if (row.kind == KUI_SNES_TEXT) {
            const char *a = text_field(now, &row), *b = text_field(then, &row);
            size_t la = strnlen(a, row.capacity), lb = strnlen(b, row.capacity);
            // A text with no end byte within its capacity is skipped before strcmp can run past
            // the field.
            if (la == row.capacity || lb == row.capacity || strcmp(a, b) == 0) continue;
            // A line break in the value would split the entry and leave its tail as a separate
            // line in the file.
            if (strpbrk(a, "\r\n")) continue;
            edits.push_back({row.section, row.key, a});
        } else {
            int32_t a = *int_field(now, &row), b = *int_field(then, &row);
            // The range test also guards value_text, which uses the number as an index. A
            // WindowScale of 9 is not saved, and the file keeps its old value.
            if (a == b || a < row.min || a > row.max) continue;
            edits.push_back({row.section, row.key, value_text(row, a)});
        }
    }
    // These two flags have no row and are not read back. They follow from the input source: 2, the
    // gamepad, gives "true"; keyboard or none gives "false".
    for (int p = 0; p < 2; p++)
        if (now->input_source[p] != then->input_source[p])
            edits.push_back({"GamepadMap", p ? "EnableGamepad2" : "EnableGamepad1",
                             now->input_source[p] == 2 ? "true" : "false"});
    if (edits.empty()) return true;

    const char *path = kui_snes_config_path(desc);
    std::string text;
    // Stops here because going on with an empty text would replace the user's whole file with just
    // the edits.
    if (kui_file_read(path, text) == KUI_FILE_UNREADABLE) return false;
    std::vector<std::string> lines;
    kui_ini_split(text, lines);
    bool any = false;
    for (const edit &e : edits)
        any = kui_ini_set_lines(lines, e.section, e.key, e.value.c_str()) || any;
    // If the edits left the lines as they were, the file is not rewritten and the result is true.
    return !any || kui_file_replace(path, kui_ini_join(lines));
}

#undef FIELD
#undef TEXT_FIELD
