// The smaller settings panels (SYSTEM, INPUT, HOTKEYS), the ASSIST TOOLS
// page and the host action table with its compact twin on the controller
// page. Keys and pad buttons of the tables and hotkeys are captured live.
// Their rules are in kui_control_rules.h.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/kui_job.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_picker.h"
#include "launcher/core/kui_text.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_widgets.h"
#include "launcher/screens/kui_control_rules.h"
#include "launcher/screens/kui_screen_draw.h"
#include "launcher/screens/kui_screens.h"

namespace {

void dim_wrapped(const kui_theme *t, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, kui_col(t, KUI_TEXT_DIM));
    ImGui::TextWrapped("%s", kui_text(text));
    ImGui::PopStyleColor();
}

void tooltip_wrapped(const char *text) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(320);
    ImGui::TextUnformatted(kui_text(text));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void capture_button(const kui_theme *t, const char *text, const char *id, float width, bool capturing,
                    const std::function<void()> &press) {
    char label[160];
    kui_format_text(label, sizeof label, "%s###%s", kui_text(text), id);
    if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, kui_col(t, KUI_ACCENT));
    if (ImGui::Button(label, ImVec2(width, 0))) press();
    if (capturing) ImGui::PopStyleColor();
}

// The host action rows: full (fixed widths) or compact (stretching).
void action_rows(kui_model *m, const kui_theme *t, bool compact, int limit, bool controller) {
    int n = m->desc.host_action_count > 16 ? 16 : m->desc.host_action_count;
    if (limit > 0 && limit < n) n = limit;
    float w = compact ? -1 : 170;
    for (int i = 0; i < n; i++) {
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        const char *label = m->desc.host_action_labels[i];
        ImGui::TextUnformatted(kui_text(label ? label : ""));
        ImGui::TableNextColumn();
        char text[128];
        kui_host_action_key_text(m, i, compact, text, sizeof text);
        bool key_capturing = m->capture_active && m->capture_host_action && m->capture_device == 0 &&
                             m->capture_button == i;
        capture_button(t, text, "key", w, key_capturing, [&] { kui_capture_host_action(m, i, 0); });
        if (controller) {
            ImGui::TableNextColumn();
            kui_host_action_pad_text(m, i, compact, text, sizeof text);
            bool pad_capturing = m->capture_active && m->capture_host_action && m->capture_device == 1 &&
                                 m->capture_button == i;
            capture_button(t, text, "pad", w, pad_capturing, [&] { kui_capture_host_action(m, i, 1); });
        }
        ImGui::PopID();
    }
}

void after_table(kui_model *m, const kui_theme *t, bool controller) {
    if (controller) kui_draw_psx_shortcut_hint(m, t);
    else dim_wrapped(t, kui_host_shortcuts_hidden_text(m));
}

void listening(const kui_model *m, const kui_theme *t) {
    if (m->capture_active && m->capture_host_action)
        ImGui::TextColored(kui_col(t, KUI_WARN), "%s", kui_text("Listening... (Esc cancels, Backspace unbinds)"));
}

}  // namespace

void kui_draw_psx_shortcut_hint(kui_model *m, const kui_theme *t) {
    if (kui_psx_shortcut_hint_shown(m))
        dim_wrapped(t, "Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                       "without Select.");
}

void kui_draw_host_action_table(kui_model *m, const kui_theme *t, const char *table_id, int row_limit,
                                bool show_reset) {
    if (!m || !kui_host_action_table_shown(m)) return;
    bool assist = m->desc.offers_assist_tools != 0;
    ImGui::TextColored(kui_col(t, KUI_HEADING), "%s", kui_text(assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s",
                       kui_text(assist ? "Global controls; they only operate while Assist Tools is enabled."
                                       : "Press a controller button or chord."));
    bool c = kui_controller_shortcuts_available(m);
    if (ImGui::BeginTable(table_id, c ? 3 : 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn(kui_text("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
        ImGui::TableSetupColumn(kui_text("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
        if (c) ImGui::TableSetupColumn(kui_text("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
        kui_table_headers_row();
        action_rows(m, t, false, row_limit, c);
        ImGui::EndTable();
    }
    after_table(m, t, c);
    if (show_reset && ImGui::Button(kui_text(assist ? "Reset Assist Controls" : "Reset Host Shortcuts")))
        kui_reset_host_actions(m);
    listening(m, t);
}

void kui_draw_host_action_table_compact(kui_model *m, const kui_theme *t) {
    if (!m || !kui_host_action_table_shown(m)) return;
    bool assist = m->desc.offers_assist_tools != 0;
    ImGui::TextColored(kui_col(t, KUI_HEADING), "%s", kui_text(assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
    ImGui::SameLine();
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s",
                       kui_text(assist ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
    bool c = kui_controller_shortcuts_available(m);
    if (ImGui::BeginTable("controller_assist_binds", c ? 3 : 2,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn(kui_text("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn(kui_text("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (c) ImGui::TableSetupColumn(kui_text("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        kui_table_headers_row();
        action_rows(m, t, true, 0, c);
        ImGui::EndTable();
    }
    after_table(m, t, c);
    listening(m, t);
}

void kui_draw_system_page(kui_model *m, const kui_theme *t) {
    kui_section_heading("SYSTEM");
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    kui_system_plan s = kui_plan_system_page(m);
    if (s.bios_row_only) {
        kui_draw_bios_row(m, t);
        ImGui::PopStyleVar();
        return;
    }
    char shown[512];
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text("BIOS"));
    float indent = ImGui::CalcTextSize(kui_text("BIOS")).x + t->space_m;
    ImGui::SameLine(0, t->space_m);
    float room = ImGui::GetContentRegionAvail().x - 96 - t->space_s;
    ImGui::TextColored(kui_col(t, s.dim ? KUI_TEXT_DIM : KUI_TEXT), "%s",
                       kui_ellipsize_left(kui_text(s.shown), room < 50 ? 50 : room, shown, sizeof shown));
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 96);
    if (ImGui::Button(kui_text("Browse"), ImVec2(96, 34))) kui_request_bios_file(m, s.browse_title, false);
    if (s.openbios_button || s.clear_button) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
        if (s.openbios_button) {
            ImGui::BeginDisabled(!s.openbios_enabled);
            if (ImGui::Button(kui_text("Use OpenBIOS"), ImVec2(0, 34))) kui_select_bios(m, "");
            ImGui::EndDisabled();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", kui_text(s.openbios_tooltip));
            if (s.optimize) {
                ImGui::Dummy(ImVec2(0, 14));
                dim_wrapped(t, "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe "
                               "for rollback netplay \xE2\x80\x94 each peer may optimize independently.");
                ImGui::Dummy(ImVec2(0, 8));
                ImGui::BeginDisabled(!s.optimize_enabled);
                if (ImGui::Button(kui_text("Optimize FMV Playback"), ImVec2(0, 34))) kui_open_fmv_optimize_confirm(m);
                ImGui::EndDisabled();
                if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                    ImGui::SetTooltip("%s", kui_text(s.optimize_tooltip));
            }
        } else {
            if (ImGui::Button(kui_text("Clear"), ImVec2(0, 34))) kui_select_bios(m, "");
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_text(s.clear_tooltip));
        }
    }
    ImGui::PopStyleVar();
}

void kui_draw_input_page(kui_model *m, const kui_theme *t) {
    kui_section_heading("INPUT");
    static const char *const labels[3] = {"Multitap", "Multitap analog (hack)", "Virtual Stylus"};
    static const char *const tips[3] = {
        "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. "
        "Netplay lobbies with 3 or more players always use multitap.",
        "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). "
        "Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.",
        nullptr};
    int rows[3];
    int n = kui_input_rows(m, rows, 3);
    for (int i = 0; i < n; i++) {
        if (i > 0) ImGui::Dummy(ImVec2(0, t->space_s));
        bool v = kui_input_row_value(m, rows[i]);
        if (ImGui::Checkbox(kui_text(labels[rows[i]]), &v)) kui_set_input_row(m, rows[i], v);
        if (tips[rows[i]]) tooltip_wrapped(tips[rows[i]]);
    }
}

void kui_draw_hotkeys_page(kui_model *m, const kui_theme *t) {
    kui_section_heading("HOTKEYS");
    int shown[18];
    int n = kui_hotkeys_shown(m, shown, 18);
    if (n == 0) return;
    float widest = 0;
    for (int i = 0; i < n; i++) {
        float w = ImGui::CalcTextSize(kui_text(kui_hotkey_name(shown[i]))).x;
        if (w > widest) widest = w;
    }
    int columns = kui_hotkey_columns(ImGui::GetContentRegionAvail().x);
    if (!ImGui::BeginTable("hk", columns)) return;
    for (int i = 0; i < n; i++) {
        int k = shown[i];
        ImGui::TableNextColumn();
        ImGui::PushID(k);
        float x0 = ImGui::GetCursorPosX();
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text(kui_hotkey_name(k)));
        ImGui::SameLine();
        ImGui::SetCursorPosX(x0 + widest + 16);
        bool capturing = m->hotkey_capture && m->hotkey_index == k;
        capture_button(t, kui_hotkey_text(m, k), "hotkey", 130, capturing, [&] { kui_capture_hotkey(m, k); });
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void kui_draw_assist_page(kui_model *m, const kui_theme *t) {
    kui_child("assist_tools_page", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY);
    kui_section_heading("ASSIST TOOLS / CHEATS");
    bool on = m->settings.assist_tools != 0;
    if (ImGui::Checkbox(kui_text("Enable Assist Tools / Cheats"), &on)) m->settings.assist_tools = on ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    dim_wrapped(t, m->desc.assist_tools_text && m->desc.assist_tools_text[0]
                       ? m->desc.assist_tools_text
                       : "This optional host mode enables game-specific convenience features. The game window "
                         "should disclose when it is active.");
    if (m->desc.fast_forward_min < m->desc.fast_forward_max) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextColored(kui_col(t, KUI_HEADING), "%s", kui_text("FAST-FORWARD SPEED"));
        ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s",
                           kui_text("Target emulation speed while Fast-forward is held or latched."));
        ImGui::SetNextItemWidth(360);
        ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.fast_forward_speed, m->desc.fast_forward_min,
                         m->desc.fast_forward_max, "%dx", ImGuiSliderFlags_AlwaysClamp);
    }
    if (m->desc.host_keeps_bindings) {
        ImGui::Dummy(ImVec2(0, 8));
        kui_draw_host_action_table(m, t, "assist_binds", 0, true);
    }
    ImGui::EndChild();
}
