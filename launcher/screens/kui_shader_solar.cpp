// The DISPLAY panel's "Shader" row over the presets found under
// assets/shaders beside the program, and the SOLAR SENSOR panel.
//
// [presets] file rules, names, the scan and what a choice stores
// [shader]  the row
// [solar]   the panel and its two text fields
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_theme.h"
#include "launcher/core/kui_file_dialog.h"
#include "launcher/core/kui_picker.h"
#include "launcher/screens/kui_screen_draw.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_widgets.h"

namespace fs = std::filesystem;

// ---- [presets] -----------------------------------------------------------------------

namespace {

std::vector<kui_shader_preset> presets;
std::string folder_override;

// The extension of a file name: from its last dot, none for "." and ".."
// and for a name whose only dot is its first character.
std::string extension_of(const std::string &name) {
    if (name == "." || name == "..") return "";
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    std::string ext = name.substr(dot);
    for (char &c : ext) c = (char)tolower((unsigned char)c);
    return ext;
}

std::string name_of(const char *path) {
    std::string p = path ? path : "";
    size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool same_file(const fs::path &a, const fs::path &b) {
    std::error_code ec;
    bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

}  // namespace

bool kui_is_shader_file(const char *path) {
    std::string ext = extension_of(name_of(path));
    return ext == ".glsl" || ext == ".glslp";
}

bool kui_shader_path_hidden(const char *relative) {
    std::string p = relative ? relative : "";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find_first_of("/\\", start);
        if (end == std::string::npos) end = p.size();
        if (end > start && (p[start] == '_' || p[start] == '.')) return true;
        start = end + 1;
    }
    return false;
}

void kui_shader_display_name(const char *relative, char *out, size_t size) {
    if (!out || !size) return;
    std::string p = relative ? relative : "";
    for (char &c : p)
        if (c == '\\') c = '/';
    size_t slash = p.rfind('/');
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    std::string ext = extension_of(name);
    if (!ext.empty()) p.resize(p.size() - ext.size());
    for (char &c : p)
        if (c == '-' || c == '/' || c == '_') c = ' ';
    bool word_start = true;
    for (char &c : p) {
        if (isspace((unsigned char)c)) {
            word_start = true;
            continue;
        }
        if (word_start && c >= 'a' && c <= 'z') c = (char)(c - 32);
        word_start = false;
    }
    kui_copy_text(out, size, p.c_str());
}

int kui_scan_shader_folder(const char *folder, kui_shader_preset *out, int max) {
    std::vector<kui_shader_preset> found;
    std::error_code ec;
    if (!folder || !folder[0] || !fs::is_directory(folder, ec)) return 0;
    fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return 0;
    fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        if (!it->is_regular_file(fe) || fe) continue;
        std::string full = it->path().generic_string();
        if (!kui_is_shader_file(full.c_str())) continue;
        fs::path canon = fs::weakly_canonical(it->path(), fe);
        if (fe) continue;
        fs::path rel = canon.lexically_relative(base);
        std::string r = rel.generic_string();
        if (r.empty() || r.rfind("..", 0) == 0 || kui_shader_path_hidden(r.c_str())) continue;
        kui_shader_preset p{};
        kui_shader_display_name(r.c_str(), p.name, sizeof p.name);
        kui_copy_text(p.path, sizeof p.path, full.c_str());
        found.push_back(p);
    }
    std::sort(found.begin(), found.end(), [](const kui_shader_preset &a, const kui_shader_preset &b) {
        int c = strcmp(a.name, b.name);
        return c != 0 ? c < 0 : strcmp(a.path, b.path) < 0;
    });
    int n = 0;
    for (const kui_shader_preset &p : found) {
        if (out && n < max) out[n] = p;
        n++;
    }
    return n;
}

const char *kui_shader_folder() {
    if (!folder_override.empty()) return folder_override.c_str();
    // Resolved once: the program's folder does not move.
    static std::string resolved;
    static std::once_flag once;
    std::call_once(once, [] { resolved = kui_resolve_path("assets/shaders"); });
    return resolved.c_str();
}

void kui_set_shader_folder_for_tests(const char *folder) { folder_override = folder ? folder : ""; }

void kui_scan_shader_presets() {
    int n = kui_scan_shader_folder(kui_shader_folder(), nullptr, 0);
    presets.assign((size_t)n, kui_shader_preset{});
    if (n > 0) kui_scan_shader_folder(kui_shader_folder(), presets.data(), n);
}

int kui_shader_preset_count() { return (int)presets.size(); }

const kui_shader_preset *kui_shader_preset_at(int i) {
    return i >= 0 && i < (int)presets.size() ? &presets[(size_t)i] : nullptr;
}

bool kui_shader_path_matches(const char *stored, const char *candidate) {
    if (!candidate || !candidate[0] || !stored || !stored[0]) return false;
    if (same_file(candidate, stored)) return true;
    return same_file(kui_resolve_path(candidate), stored);
}

void kui_shader_stored_path(const kui_model *m, const char *preset_path, char *out, size_t size) {
    if (!out || !size) return;
    kui_copy_text(out, size, preset_path);
    if (!preset_path || !preset_path[0]) return;
    std::error_code ec;
    fs::path preset = fs::weakly_canonical(preset_path, ec);
    if (ec) return;
    bool snes = m && m->desc.platform_name && strcmp(m->desc.platform_name, "SUPER NINTENDO") == 0;
    fs::path base = fs::weakly_canonical(snes ? fs::path(kui_shader_folder()) : fs::current_path(ec), ec);
    if (ec) return;
    fs::path rel = preset.lexically_relative(base);
    if (rel.empty()) return;
    fs::path stored = snes ? fs::path("assets/shaders") / rel : rel;
    kui_copy_text(out, size, stored.generic_string().c_str());
}

void kui_shader_preview(const kui_model *m, char *out, size_t size) {
    if (!out || !size) return;
    const char *stored = m ? m->settings.shader_preset : "";
    kui_copy_text(out, size, stored[0] ? "Custom" : "None");
    if (!stored[0]) return;
    for (const kui_shader_preset &p : presets)
        if (kui_shader_path_matches(p.path, stored)) {
            kui_copy_text(out, size, p.name);
            return;
        }
}

// ---- [shader] ---------------------------------------------------------------------------

void kui_draw_shader_row(kui_model *m, const kui_theme *t, float label_x) {
    if (!m || !m->desc.offers_shader_presets) return;
    float gap = t->space_s;
    kui_label_column("Shader", t, label_x);
    float width = ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * gap;
    if (width < 120) width = 120;
    kui_scan_shader_presets();
    const char *stored = m->settings.shader_preset;
    char preview[256];
    kui_shader_preview(m, preview, sizeof preview);
    ImGui::SetNextItemWidth(width);
    if (kui_begin_combo("##shader_preset", kui_text(preview))) {
        kui_scan_shader_presets();
        if (ImGui::Selectable(kui_text("None"), !stored[0])) kui_clear_shader_preset(m);
        bool matched = false;
        for (int i = 0; i < kui_shader_preset_count(); i++) {
            const kui_shader_preset *p = kui_shader_preset_at(i);
            bool selected = stored[0] && kui_shader_path_matches(p->path, stored);
            matched = matched || selected;
            ImGui::PushID(i);
            if (ImGui::Selectable(kui_text(p->name), selected)) {
                char path[512];
                kui_shader_stored_path(m, p->path, path, sizeof path);
                kui_set_shader_preset(m, path);
            }
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) ImGui::SetTooltip("%s", p->path);
            ImGui::PopID();
        }
        if (stored[0] && !matched) ImGui::Selectable(kui_text("Custom"), true, ImGuiSelectableFlags_Disabled);
        ImGui::EndCombo();
    }
    if (stored[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) ImGui::SetTooltip("%s", stored);
    ImGui::SameLine(0, gap);
    if (ImGui::Button(kui_text("Browse"), ImVec2(78, 30)))
        kui_request_open_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                              [m](const char *path) {
                                  if (path) kui_set_shader_preset(m, path);
                              });
    ImGui::SameLine(0, t->space_m);
    if (ImGui::Button(kui_text("Folder"), ImVec2(72, 30))) {
        std::error_code ec;
        fs::create_directories(kui_shader_folder(), ec);
        kui_open_with_desktop(kui_shader_folder());
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal))
        ImGui::SetTooltip("%s", kui_text("Open assets/shaders to add presets."));
    ImGui::SameLine(0, t->space_m);
    ImGui::BeginDisabled(!stored[0]);
    if (ImGui::Button(kui_text("Clear"), ImVec2(64, 30))) kui_clear_shader_preset(m);
    ImGui::EndDisabled();
}

// ---- [solar] ---------------------------------------------------------------------------

int kui_solar_full_sun_shown(const kui_model *m) {
    if (!m) return 900;
    return m->settings.solar_full_sun <= 0 ? 900 : m->settings.solar_full_sun;
}

kui_solar_edit &kui_solar_editor() {
    static kui_solar_edit edit;
    return edit;
}

void kui_solar_edit_begin(kui_model *m, bool country) {
    if (!m) return;
    kui_solar_edit &e = kui_solar_editor();
    if (country) {
        kui_copy_text(e.country, m->settings.solar_country);
        e.country_editing = true;
    } else {
        kui_copy_text(e.postal, m->settings.solar_postal_code);
        e.postal_editing = true;
    }
}

void kui_solar_edit_save(kui_model *m, bool country) {
    kui_solar_edit &e = kui_solar_editor();
    if (country) {
        kui_set_solar_country(m, e.country);
        e.country_editing = false;
    } else {
        kui_set_solar_postal_code(m, e.postal);
        e.postal_editing = false;
    }
}

void kui_solar_edit_cancel(bool country) {
    kui_solar_edit &e = kui_solar_editor();
    (country ? e.country_editing : e.postal_editing) = false;
}

namespace {

// The stored text with an "Edit" button, or the field with Save and Cancel.
void solar_text_row(kui_model *m, const kui_theme *t, bool country) {
    kui_solar_edit &e = kui_solar_editor();
    float g = t->space_s;
    bool editing = country ? e.country_editing : e.postal_editing;
    const char *stored = country ? m->settings.solar_country : m->settings.solar_postal_code;
    kui_label_column(country ? "Country" : "Postal code", t, 0);
    if (!editing) {
        if (stored[0]) ImGui::TextColored(kui_col(t, KUI_TEXT), "%s", stored);
        else
            ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s",
                               kui_text(country ? "us" : "(not set \xE2\x80\x94 sensor stays dark)"));
        ImGui::SameLine(0, 0);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 78);
        if (ImGui::Button(kui_text(country ? "Edit##cc" : "Edit"), ImVec2(78, 28))) kui_solar_edit_begin(m, country);
        return;
    }
    float w = ImGui::GetContentRegionAvail().x - 156 - 2 * g;
    float least = country ? 60 : 80;
    ImGui::SetNextItemWidth(w < least ? least : w);
    bool enter = country ? ImGui::InputText("##solarcc", e.country, sizeof e.country,
                                            ImGuiInputTextFlags_EnterReturnsTrue)
                         : ImGui::InputText("##solarzip", e.postal, sizeof e.postal,
                                            ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine(0, g);
    bool save = ImGui::Button(kui_text(country ? "Save##cc" : "Save"), ImVec2(78, 28));
    ImGui::SameLine(0, g);
    bool cancel = ImGui::Button(kui_text(country ? "Cancel##cc" : "Cancel"), ImVec2(78, 28));
    if (enter || save) kui_solar_edit_save(m, country);
    else if (cancel) kui_solar_edit_cancel(country);
}

void right_aligned(float width, float gap) {
    ImGui::SameLine(0, 0);
    float x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - width - gap;
    if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
}

}  // namespace

void kui_draw_solar_page(kui_model *m, const kui_theme *t) {
    if (!m) return;
    kui_section_heading("SOLAR SENSOR");
    float g = t->space_s;
    bool fixed = m->settings.solar_mode == 1;
    kui_label_column("Light source", t, 0);
    right_aligned(96 * 2 + g, g);
    if (ImGui::Button(kui_text(fixed ? "Live" : "Live \xE2\x9C\x93"), ImVec2(96, 28))) kui_set_solar_mode(m, 0);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_text("Read the current sunlight where you are."));
    ImGui::SameLine(0, g);
    if (ImGui::Button(kui_text(fixed ? "Fixed \xE2\x9C\x93" : "Fixed"), ImVec2(96, 28))) kui_set_solar_mode(m, 1);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_text("Hold a chosen level. Makes no network request."));
    ImGui::Dummy(ImVec2(0, 4));
    if (fixed) {
        kui_label_column("Level", t, 0);
        right_aligned(200, 0);
        int level = m->settings.solar_level;
        ImGui::SetNextItemWidth(200);
        if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) kui_set_solar_level(m, level);
        return;
    }
    solar_text_row(m, t, false);
    ImGui::Dummy(ImVec2(0, 4));
    solar_text_row(m, t, true);
    ImGui::Dummy(ImVec2(0, 4));
    kui_label_column("Full sun", t, 0);
    right_aligned(200, 0);
    int full = kui_solar_full_sun_shown(m);
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2")) kui_set_solar_full_sun(m, full);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", kui_text("Irradiance that reads as a full gauge. Lower it in winter or at high "
                                         "latitude."));
}
