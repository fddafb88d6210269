// The rules of the BIOS, patch and save panels: the BIOS row's text and
// status, the generate button's gate, the battery file, the password row and
// the memory cards' counts. The panels draw in kui_bios_panels.cpp.
#include <cstdio>
#include <cstring>

#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_patched.h"
#include "launcher/screens/kui_screen_rules.h"

namespace {

const char *after_separator(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

}  // namespace

const char *kui_bios_word(const kui_model *m) { return m->desc.bios_word ? m->desc.bios_word : ""; }

const char *kui_bios_row_text(const kui_model *m) {
    if (!m) return "";
    if (m->settings.bios_path[0]) return m->settings.bios_path;
    return m->bios_verified ? "Found automatically" : "Not selected";
}

int kui_bios_status(const kui_model *m, char *out, size_t size) {
    if (!m) {
        kui_copy_text(out, size, "");
        return KUI_TONE_DIM;
    }
    if (m->bios_message[0]) kui_copy_text(out, size, m->bios_message);
    else kui_format_text(out, size, "%s %s", kui_bios_word(m), m->bios_verified ? "OK" : "required");
    return !m->bios_verified || m->bios_refused ? KUI_TONE_WARN : KUI_TONE_OK;
}

kui_generate_button kui_bios_generate_button(const kui_model *m) {
    kui_generate_button b{};
    if (!m) return b;
    bool can_generate = m->desc.job_prepare || m->desc.job_prepare_progress || m->desc.job_rebuild;
    b.enabled = m->game_selected && m->game_path[0] && can_generate;
    if (!can_generate)
        b.tooltip = "Generate is unavailable (project/SDK not found).\nLaunch from Tavor Launcher, or run the game "
                    "from its source tree (src/current).";
    else if (m->game_selected)
        b.tooltip = "Generate is unavailable.";
    else
        b.tooltip = "Select a disc image first";
    return b;
}

kui_battery_state kui_battery_save_state(const kui_model *m) {
    kui_battery_state s{};
    if (!m || !m->desc.battery_save_path || !m->desc.battery_save_path[0]) return s;
    kui_copy_text(s.name, after_separator(m->desc.battery_save_path));
    // Opened to be sure the file is there and readable, as its size is.
    if (FILE *f = fopen(m->desc.battery_save_path, "rb")) {
        s.exists = fseek(f, 0, SEEK_END) == 0 && ftell(f) >= 0;
        fclose(f);
    }
    return s;
}

bool kui_password_row_shown(const kui_model *m) {
    return m && ((m->desc.password_text_path && m->desc.password_text_path[0]) ||
                 (m->desc.password_save_path && m->desc.password_save_path[0]));
}

const char *kui_password_label(const kui_model *m) {
    if (m && m->desc.password_label && m->desc.password_label[0]) return m->desc.password_label;
    if (m && m->desc.password_word && m->desc.password_word[0]) return m->desc.password_word;
    return "Password";
}

kui_password_edit &kui_password_editor() {
    static kui_password_edit edit;
    return edit;
}

void kui_password_edit_begin(kui_model *m) {
    if (!m) return;
    kui_password_edit &e = kui_password_editor();
    kui_copy_text(e.buffer, m->game_password);
    e.editing = true;
}

void kui_password_edit_save(kui_model *m) {
    kui_password_edit &e = kui_password_editor();
    kui_save_game_password(m, e.buffer);
    e.editing = false;
}

int kui_memcard_used_count(const kui_model *m, int slot) {
    uint16_t mask = kui_memcard_block_mask(m, slot) & 0x7FFF;
    int n = 0;
    for (; mask; mask &= (uint16_t)(mask - 1)) n++;
    return n;
}

void kui_memcard_name(const kui_model *m, int slot, char *out, size_t size) {
    const char *path = m && slot >= 0 && slot < 2 ? m->settings.memcard_path[slot] : "";
    const char *name = after_separator(path);
    if (name[0]) kui_copy_text(out, size < 40 ? size : 40, name);
    else kui_format_text(out, size < 40 ? size : 40, "%s %d", "Memory Card", slot + 1);
}
