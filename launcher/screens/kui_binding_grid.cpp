// The "cfg_binds" card of the controller page: the PlayStation gamepad and
// keyboard grids with duplicates and Map All, and every other console's grid
// with the Auto Map walk. Presses start live captures; the binding capture
// turns the next key, button, chord or stick into the binding. Its rules are
// in kui_control_rules.h.
#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/kui_backend.h"
#include "launcher/core/kui_bind.h"
#include "launcher/core/kui_capture.h"
#include "launcher/core/kui_gamepad.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_text.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/screens/kui_control_rules.h"
#include "launcher/screens/kui_screen_draw.h"
#include "launcher/screens/kui_screens.h"

namespace {

double psx_saved_at = -1;

const char *name_of(const kui_model *m, int b) {
    return m->profile && b >= 0 && b < m->profile->button_count ? m->profile->buttons[b].label : "?";
}

// The widest of the first n button names.
float widest_name(const kui_model *m, int n) {
    float w = 0;
    for (int b = 0; b < n && b < 24; b++) {
        float x = ImGui::CalcTextSize(kui_text(name_of(m, b))).x;
        if (x > w) w = x;
    }
    return w;
}

// The cell's name, and the widgets from `column` on.
void cell_name(const kui_model *m, const kui_theme *t, int b, float column) {
    float x0 = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text(name_of(m, b)));
    ImGui::SameLine(0, 6);
    if (ImGui::GetCursorPosX() < x0 + column) ImGui::SetCursorPosX(x0 + column);
}

// A binding button under `id`, in the accent colour while it captures.
bool binding_button(const kui_theme *t, const char *text, const char *id, float width, bool capturing,
                    int text_colour = -1) {
    char label[160];
    kui_format_text(label, sizeof label, "%s###%s", kui_text(text), id);
    if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, kui_col(t, KUI_ACCENT));
    if (text_colour >= 0) ImGui::PushStyleColor(ImGuiCol_Text, kui_col(t, text_colour));
    bool pressed = ImGui::Button(label, ImVec2(width, 0));
    if (text_colour >= 0) ImGui::PopStyleColor();
    if (capturing) ImGui::PopStyleColor();
    return pressed;
}

// No key of the keyboard is held (the walk waits for the last one's release).
bool keyboard_idle() {
    int n = 0;
    const Uint8 *keys = SDL_GetKeyboardState(&n);
    for (int i = 0; keys && i < n; i++)
        if (keys[i]) return false;
    return true;
}

bool player_pad_idle(const kui_model *m) { return kui_gamepad_is_idle(kui_capture_expected_pad(m)); }

void saved_message(const kui_theme *t) {
    if (psx_saved_at >= 0 && ImGui::GetTime() - psx_saved_at < 2.5) {
        ImGui::TextColored(kui_col(t, KUI_HEADING), "%s", kui_text("Input Profile Saved!"));
        kui_frame_keep_drawing();  // until the note goes
    }
}

// A 120-wide button at the content's right edge.
bool save_profile_button() {
    ImGui::SameLine();
    float x = ImGui::GetWindowContentRegionMax().x - 120;
    if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
    return ImGui::Button(kui_text("Save Profile"), ImVec2(120, 0));
}

void psx_pad_grid(kui_model *m, const kui_theme *t, int p, float label_column) {
    ImGui::TextColored(kui_col(t, KUI_HEADING), "GAMEPAD BINDINGS - PLAYER %d", p + 1);
    float column = label_column + 140 + 16;
    if (ImGui::BeginTable("psx_pad_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < 3; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column);
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 3; c++) {
                int b = kui_psx_grid[r][c];
                ImGui::TableNextColumn();
                ImGui::PushID(b);
                cell_name(m, t, b, label_column);
                bool capturing = m->capture_active && m->capture_device == 1 && !m->capture_host_action &&
                                 m->capture_button == b;
                const char *text = capturing ? (m->capture_wait_release ? "[ release button... ]"
                                                                        : "[ press a button... ]")
                                   : m->pad_labels[p][b][0] ? m->pad_labels[p][b]
                                                            : "(unbound)";
                if (binding_button(t, text, "pad", 140, capturing)) {
                    m->map_all_active = 0;
                    m->capture_wait_release = 0;
                    kui_capture_pad_button(m, b);
                    if (m->capture_active && !kui_gamepad_is_idle(m->pad_instance[p])) m->capture_wait_release = 1;
                }
                ImGui::PopID();
            }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    if (ImGui::Button(kui_text("Map All Bindings"))) {
        kui_map_all_bindings(m);
        if (m->capture_active && !kui_gamepad_is_idle(m->pad_instance[p])) m->capture_wait_release = 1;
    }
    ImGui::SameLine();
    if (ImGui::Button(kui_text("Reset to Defaults"))) kui_bind_reset_player(m, p + 1);
    if (save_profile_button()) {
        kui_bind_psx_save_pad_settings(m, p + 1);
        psx_saved_at = ImGui::GetTime();
    }
    saved_message(t);
    char prompt[192];
    kui_psx_pad_prompt(m, prompt, sizeof prompt);
    if (prompt[0]) ImGui::TextColored(kui_col(t, KUI_WARN), "%s", kui_text(prompt));
}

void psx_key_grid(kui_model *m, const kui_theme *t, int p, float label_column) {
    ImGui::TextColored(kui_col(t, KUI_HEADING), "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    ImGui::SameLine();
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s",
                       kui_text("  (click to rebind, right-click to clear; yellow = bound more than once)"));
    float column = label_column + 224 + 6 + 16;
    if (ImGui::BeginTable("psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < 3; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column);
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 3; c++) {
                int b = kui_psx_grid[r][c];
                ImGui::TableNextColumn();
                ImGui::PushID(b);
                cell_name(m, t, b, label_column);
                for (int s = 0; s < 2; s++) {
                    if (s == 1) ImGui::SameLine(0, 6);
                    const char *label = s ? m->key_labels_alt[p][b] : m->key_labels[p][b];
                    bool bound = label[0] && strcmp(label, "(unbound)") != 0;
                    bool capturing = m->capture_active && m->capture_device == 0 && !m->capture_host_action &&
                                     m->capture_button == b && m->capture_slot == s;
                    bool duplicate = !capturing && kui_psx_key_duplicate(m, p, b, s);
                    const char *text = capturing ? "[ press... ]" : bound ? label : s ? "-" : "(unbound)";
                    int colour = duplicate ? KUI_WARN : (!capturing && !bound && s == 1) ? KUI_TEXT_DIM : -1;
                    if (binding_button(t, text, s ? "1" : "0", 112, capturing, colour)) {
                        m->map_all_active = 0;
                        kui_capture_key_slot(m, b, s);
                    }
                    if (bound && !m->capture_active && ImGui::IsItemHovered() &&
                        ImGui::IsMouseReleased(ImGuiMouseButton_Right))
                        kui_bind_set_key_slot(m, p + 1, b, s, 0);
                    if (!capturing && ImGui::IsItemHovered()) {
                        const char *which = s ? "Alternate" : "Primary";
                        const char *shown = bound ? label : "(unbound)";
                        if (duplicate) {
                            char names[160];
                            kui_psx_duplicate_names(m, p, b, s, names, sizeof names);
                            ImGui::SetTooltip("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), "
                                              "right-click to clear",
                                              which, shown, names);
                        } else {
                            ImGui::SetTooltip("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear",
                                              which, shown);
                        }
                    }
                }
                ImGui::PopID();
            }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    if (ImGui::Button(kui_text("Map All Bindings"))) kui_map_all_bindings(m);
    ImGui::SameLine();
    if (ImGui::Button(kui_text("Reset to Defaults"))) kui_bind_reset_player(m, p + 1);
    if (save_profile_button()) {
        kui_bind_psx_write_keys(m, p + 1);
        psx_saved_at = ImGui::GetTime();
    }
    saved_message(t);
    char prompt[192];
    kui_psx_key_prompt(m, prompt, sizeof prompt);
    if (prompt[0]) ImGui::TextColored(kui_col(t, KUI_WARN), "%s", kui_text(prompt));
}

void generic_grid(kui_model *m, const kui_theme *t, int p) {
    if (!m->desc.host_keeps_bindings) kui_bind_refresh_all_rows(m);
    int n = kui_bindable_button_count(m, p);
    float widest = widest_name(m, n);
    kui_grid_plan plan =
        kui_plan_binding_grid(m, p, ImGui::GetContentRegionAvail().x, widest, ImGui::GetStyle().CellPadding.x * 2);
    ImGui::TextColored(kui_col(t, KUI_HEADING), "%s", kui_text(plan.heading));
    ImGui::Spacing();
    float name_w = widest + 20 < 70 ? 70 : widest + 20;
    float button_w = plan.slots >= 2 ? 118 : 160;
    float column = kui_grid_column_width(widest, plan.slots);
    if (plan.count > 0 && ImGui::BeginTable("binds", plan.columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < plan.columns; c++)
            ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column);
        for (int i = 0; i < plan.count; i++) {
            int b = plan.order[i];
            ImGui::TableNextColumn();
            ImGui::PushID(b);
            cell_name(m, t, b, name_w);
            for (int s = 0; s < plan.slots; s++) {
                if (s == 1) ImGui::SameLine(0, 6);
                char text[96];
                kui_grid_cell_text(m, plan, p, b, s, text, sizeof text);
                const char *id = plan.slots >= 2 ? (s ? "1" : "0") : plan.pad_grid ? "pad" : "key";
                if (binding_button(t, text, id, button_w, kui_grid_cell_capturing(m, plan, b, s)))
                    kui_press_grid_cell(m, plan, b, s);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    bool idle = plan.pad_grid ? player_pad_idle(m) : keyboard_idle();
    if (kui_auto_map_running(p)) {
        kui_auto_map_frame(m, plan, p, ImGui::IsKeyPressed(ImGuiKey_Escape, true), idle);
        if (ImGui::Button(kui_text("Cancel Auto Map"))) {
            if (m->capture_active && !m->capture_host_action) kui_capture_cancel(m);
            kui_auto_map_stop();
        }
    } else if (ImGui::Button(kui_text("Auto Map All"))) {
        kui_auto_map_start(p);
    }
    ImGui::SameLine();
    if (ImGui::Button(kui_text("Reset to Defaults"))) {
        if (plan.host_mode) kui_reset_player_bindings(m, p);
        else kui_bind_reset_player(m, p + 1);
    }
    char status[160];
    int kind = kui_auto_map_status(m, plan, p, idle, status, sizeof status);
    if (kind) ImGui::TextColored(kui_col(t, kind == 1 ? KUI_ACCENT : KUI_WARN), "%s", kui_text(status));
}

}  // namespace

void kui_draw_binding_grid(kui_model *m, const kui_theme *t) {
    if (!m || !t || !m->profile) return;
    int p = m->controller_player;
    if (p < 0 || p > 7) return;
    if (strcmp(m->profile->id, "psx") != 0) {
        generic_grid(m, t, p);
        return;
    }
    ImGui::Spacing();
    float w = widest_name(m, 24) + 20;
    float label_column = w < 90 ? 90 : w;
    if (m->settings.input_source[p] == 2 && m->settings.device_guid[p][0]) psx_pad_grid(m, t, p, label_column);
    else psx_key_grid(m, t, p, label_column);
}
