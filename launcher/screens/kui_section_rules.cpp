// The rules of the section table and the settings page: a section found by
// its id in a list and its predicate, the console families, the display
// options test, the DISPLAY and AUDIO panels' length, the card grids and the
// settings page's columns. The sections draw in kui_sections.cpp.
#include <cctype>
#include <cmath>
#include <cstring>

#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/screens/kui_screen_rules.h"

namespace {

// Contains `needle`, ignoring the case of ASCII letters.
bool contains_nocase(const char *hay, const char *needle) {
    size_t n = strlen(needle);
    for (; *hay; hay++) {
        size_t i = 0;
        while (i < n && hay[i] && tolower((unsigned char)hay[i]) == tolower((unsigned char)needle[i])) i++;
        if (i == n) return true;
    }
    return false;
}

}  // namespace

const kui_section *kui_find_section(const char *const *ids, const char *id, const kui_model *m) {
    if (!ids || !id) return nullptr;
    bool listed = false;
    for (const char *const *p = ids; *p; p++)
        if (strcmp(*p, id) == 0) {
            listed = true;
            break;
        }
    if (!listed) return nullptr;
    for (const kui_section *s = kui_section_table; s->id; s++) {
        if (strcmp(s->id, id) != 0) continue;
        if (s->visible && (!m || !s->visible(m))) return nullptr;
        return s;
    }
    return nullptr;
}

bool kui_display_options_offered(const kui_model *m) {
    return m && (m->desc.offers_window_size || kui_renderer_choice_shown(m) || m->desc.offers_supersampling ||
                 m->desc.offers_antialiasing || m->desc.offers_texture_filter || m->desc.offers_screen_model ||
                 m->desc.offers_scanlines || m->desc.offers_fmv_filter || m->desc.offers_frame_interpolation ||
                 m->desc.offers_skip_fmv || m->desc.offers_perspective_textures || m->desc.offers_rewind);
}

bool kui_display_section_long(const kui_model *m) {
    return m && (kui_display_options_offered(m) || m->desc.aspect_name_count > 0 || m->desc.aspect_mask ||
                 m->desc.offers_shader_presets || m->desc.offers_scaling_filter || m->desc.offers_affine_smoothing ||
                 m->desc.offers_frame_blending || m->desc.offers_vsync || m->desc.offers_run_ahead ||
                 m->desc.screen_layout_count > 0 || m->desc.offers_integer_scaling || m->desc.offers_hd_pack);
}

bool kui_audio_section_long(const kui_model *m) {
    return m && (m->desc.offers_hq_spu || m->desc.language_count > 0 || m->desc.audio_device_count > 0);
}

int kui_console_family(const char *name) {
    if (!name) return 0;
    if (contains_nocase(name, "PLAYSTATION") || contains_nocase(name, "PSX") || contains_nocase(name, "PS1")) return 1;
    if (contains_nocase(name, "GAME BOY ADVANCE") || contains_nocase(name, "GBA")) return 2;
    if (contains_nocase(name, "SUPER NINTENDO") || contains_nocase(name, "SNES")) return 3;
    return 0;
}

int kui_card_columns(int n, float width, float gap, float min_card) {
    int c = (int)std::floor((width + gap) / (gap + min_card));
    if (c < 1) c = 1;
    if (n >= 1 && c > n) c = n;
    return c;
}

float kui_card_width(int columns, float width, float gap) {
    float w = (width - (float)(columns - 1) * gap) / (float)columns;
    return w < 1 ? width : w;
}

kui_settings_plan kui_plan_settings(const kui_model *m, float width, float gap, float column_min) {
    kui_settings_plan p{};
    if (!m || !m->profile) return p;
    const char *const *ids = m->profile->settings_sections;
    p.two_columns = (width - gap) / 2 >= column_min;
    p.video = kui_find_section(ids, "video", m);
    p.audio = kui_find_section(ids, "audio", m);
    const kui_section *hotkeys = kui_find_section(ids, "hotkeys", m);
    bool psx = m->profile->id && strcmp(m->profile->id, "psx") == 0;
    bool hotkeys_stacked = false;
    for (const char *const *id = ids; id && *id; id++) {
        if (!strcmp(*id, "video") || !strcmp(*id, "audio")) continue;
        bool is_hotkeys = !strcmp(*id, "hotkeys");
        if (is_hotkeys && !psx) continue;
        const kui_section *s = kui_find_section(ids, *id, m);
        if (!s || !(s->placement == 1 || (is_hotkeys && psx))) continue;
        if (p.stacked_count >= 12) break;
        p.stacked[p.stacked_count] = s;
        p.stacked_ids[p.stacked_count++] = s->id;
        if (is_hotkeys) hotkeys_stacked = true;
    }
    if (hotkeys && !hotkeys_stacked && !psx) p.hotkeys_below = hotkeys;
    return p;
}
