// The controller configuration view and the dashboard's player cards: input
// source, the console's pad profile buttons and rename popups, dead zone,
// Transfer Pak, mouse, motion with its gyro meter, the 3D-camera keys, the
// bindings (kui_binding_grid.cpp), the Zapper and the host's shortcuts.
// Its rules are in kui_control_rules.h.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "launcher/core/kui_backend.h"
#include "launcher/core/kui_bind.h"
#include "launcher/core/kui_gamepad.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_text.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_widgets.h"
#include "launcher/screens/kui_control_rules.h"
#include "launcher/screens/kui_screen_draw.h"
#include "launcher/screens/kui_screens.h"

namespace {

// Rename popups (one per console family) and the n64 "saved" time.
struct rename_state {
    char buffer[64];
    bool open;
};
rename_state renames[3];  // snes, n64, psx
double n64_saved_at = -1;

const kui_gamepad_info *pad_list(int *count) {
    *count = 0;
    const kui_gamepad_info *pads = kui_gamepad_list(count);
    if (!pads) *count = 0;
    return pads;
}

void dim(const kui_theme *t, const char *text) { ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text(text)); }

void card_begin(const char *id) { kui_child(id, ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY); }

void card_end(const kui_theme *t) {
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0, t->space_s));
}

void tooltip(const char *text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_text(text));
}

// The Rename button's modal for family f (0 snes, 1 n64, 2 psx).
void rename_popup(kui_model *m, int p, int f) {
    static const char *const titles[3] = {"Rename Controller", "Rename Gamepad", "Rename Gamepad"};
    static const char *const fields[3] = {"##snes_rename_pad", "##n64_rename_pad", "##rename_pad"};
    rename_state &r = renames[f];
    if (!kui_begin_flag_modal(titles[f], r.open, true)) return;
    ImGui::TextUnformatted(kui_text(f == 0 ? "Display name for this controller:" : "Display name for this gamepad:"));
    ImGui::SetNextItemWidth(320);
    bool enter = ImGui::InputText(fields[f], r.buffer, sizeof r.buffer, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    if (ImGui::Button(kui_text("Cancel"), ImVec2(120, 0)) || kui_popup_cancel_key()) r.open = false;
    ImGui::SameLine();
    ImGui::BeginDisabled(!r.buffer[0]);
    bool ok = ImGui::Button(kui_text("OK"), ImVec2(120, 0));
    ImGui::EndDisabled();
    if ((ok || enter) && r.buffer[0]) {
        if (f == 0) kui_bind_snes_rename_pad(m, p + 1, r.buffer);
        else if (f == 1) kui_bind_n64_rename_pad(m, p + 1, r.buffer);
        else kui_bind_psx_rename_pad(m, p + 1, r.buffer);
        r.open = false;
    }
    if (!r.open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void open_rename(kui_model *m, int p, int f) {
    kui_copy_text(renames[f].buffer, m->pad_name[p]);
    renames[f].open = true;
}

// A 130-wide button at the content's right edge.
bool right_button(const char *label) {
    ImGui::SameLine();
    float x = ImGui::GetWindowContentRegionMax().x - 130;
    if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
    return ImGui::Button(kui_text(label), ImVec2(130, 0));
}

void profile_buttons(kui_model *m, const kui_theme *t, int p, int family) {
    if (family == 0) return;
    bool on = kui_profile_buttons_enabled(m, p);
    const char *store = "Store this controller's mapping, name and deadzone so it comes back next time it is selected";
    ImGui::SameLine(0, t->space_m);
    ImGui::BeginDisabled(!on);
    if (family == 1) {
        if (ImGui::Button(kui_text("Save Profile"))) kui_bind_snes_save_pad_profile(m, p + 1);
        if (on) tooltip(store);
        ImGui::SameLine();
        if (ImGui::Button(kui_text("Rename"))) open_rename(m, p, 0);
        if (right_button("Delete Profile")) kui_bind_snes_forget_pad(m, p + 1);
        if (on) tooltip("Forget this controller's saved profile. The mapping in use is not changed.");
    } else if (family == 2) {
        if (ImGui::Button(kui_text("Save Profile"))) {
            kui_bind_n64_save_pad_settings(m, p + 1);
            n64_saved_at = ImGui::GetTime();
        }
        if (on) tooltip(store);
        ImGui::SameLine();
        if (ImGui::Button(kui_text("Rename Gamepad"))) open_rename(m, p, 1);
        if (right_button("Delete Gamepad")) kui_bind_n64_forget_pad(m, p + 1);
        if (on) tooltip("Forget this controller's saved mapping, name and deadzone.");
    } else {
        if (ImGui::Button(kui_text("Rename Gamepad"))) open_rename(m, p, 2);
        if (right_button("Delete Gamepad")) kui_bind_psx_forget_pad(m, p + 1);
    }
    ImGui::EndDisabled();
    if (family == 2 && n64_saved_at >= 0 && ImGui::GetTime() - n64_saved_at < 2.5) {
        ImGui::TextColored(kui_col(t, KUI_HEADING), "%s", kui_text("Input Profile Saved!"));
        kui_frame_keep_drawing();  // until the note goes
    }
    rename_popup(m, p, family - 1);
}

void source_card(kui_model *m, const kui_theme *t, int p, const kui_controller_plan &plan) {
    card_begin("cfg_src");
    ImGui::TextColored(kui_col(t, KUI_HEADING), "%s %d", kui_text("CONTROLLER - PLAYER"), p + 1);
    ImGui::Spacing();
    ImGui::AlignTextToFramePadding();
    dim(t, "Input source");
    ImGui::SameLine(0, t->space_m);
    ImGui::SetNextItemWidth(200);
    if (kui_begin_combo("##csrc", kui_text(kui_input_source_label(m, p)))) {
        kui_draw_input_source_list(m, p);
        ImGui::EndCombo();
    }
    profile_buttons(m, t, p, plan.profile_family);
    kui_label_column("Deadzone", t, 0);
    ImGui::SetNextItemWidth(240);
    int dz = m->settings.deadzone[p];
    if (ImGui::SliderInt("##dz", &dz, 0, kui_deadzone_slider_max(m, p), "%d%%", ImGuiSliderFlags_AlwaysClamp))
        kui_set_deadzone(m, p, dz);
    card_end(t);
}

void mouse_card(kui_model *m, const kui_theme *t) {
    card_begin("cfg_mouse");
    kui_section_heading("MOUSE");
    kui_label_column("Sensitivity", t, 0);
    ImGui::SetNextItemWidth(200);
    float s = m->settings.mouse_sensitivity;
    if (ImGui::SliderFloat("##msens", &s, 0.01f, 0.5f, "%.2f")) kui_set_mouse_sensitivity(m, s);
    bool x = m->settings.mouse_invert_x != 0, y = m->settings.mouse_invert_y != 0;
    if (ImGui::Checkbox(kui_text("Invert X"), &x)) kui_toggle_mouse_invert_x(m);
    ImGui::SameLine(0, t->space_m);
    if (ImGui::Checkbox(kui_text("Invert Y"), &y)) kui_toggle_mouse_invert_y(m);
    static const char *const rows[3] = {"Left click", "Right click", "Middle click"};
    int count = m->profile ? m->profile->button_count : 0;
    for (int r = 0; r < 3; r++) {
        ImGui::PushID(r);
        kui_label_column(rows[r], t, 0);
        int action = m->settings.mouse_button_action[r];
        const char *preview = action >= 0 && action < count ? m->profile->buttons[action].label : "None";
        ImGui::SetNextItemWidth(200);
        if (kui_begin_combo("##mbtn", kui_text(preview))) {
            if (ImGui::Selectable(kui_text("None"), action < 0)) kui_set_mouse_button_action(m, r, -1);
            for (int b = 0; b < count; b++) {
                ImGui::PushID(b);
                if (ImGui::Selectable(kui_text(m->profile->buttons[b].label), action == b))
                    kui_set_mouse_button_action(m, r, b);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    card_end(t);
}

void gyro_meter(kui_model *m, const kui_theme *t) {
    int count = 0;
    const kui_gamepad_info *pads = pad_list(&count);
    kui_gyro_view v = kui_gyro_reading(m, pads, count);
    ImGui::TextUnformatted(kui_text(v.line));
    float w = ImGui::GetContentRegionAvail().x;
    w = w < 360 ? w : 360;
    ImGui::InvisibleButton("##gyro_meter", ImVec2(w, 26));
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, kui_packed(t, KUI_FRAME), t->rounding);
    dl->AddRect(a, b, kui_packed(t, KUI_BORDER), t->rounding, 0, 1);
    float cx = (a.x + b.x) / 2;
    for (float f : {0.0f, -0.2f, 0.2f, -0.4f, 0.4f}) {
        float x = cx + f * w;
        bool centre = f == 0;
        dl->AddLine(ImVec2(x, a.y + 7), ImVec2(x, b.y - 7), kui_packed(t, centre ? KUI_TEXT_DIM : KUI_BORDER),
                    centre ? 2.0f : 1.0f);
    }
    float at = cx + w * (v.output / 1536) / 2;
    if (v.output != 0)
        dl->AddRectFilled(ImVec2(cx < at ? cx : at, a.y + 9), ImVec2(cx < at ? at : cx, b.y - 9),
                          kui_packed(t, KUI_ACCENT), 3);
    dl->AddLine(ImVec2(at, a.y + 3), ImVec2(at, b.y - 3), kui_packed(t, v.has_gyro ? KUI_OK : KUI_WARN), 3);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", v.output, v.sensor);
    ImGui::PushStyleColor(ImGuiCol_Text, kui_col(t, KUI_TEXT_DIM));
    ImGui::TextWrapped("%s", kui_text("A compatible controller motion sensor is used automatically. Mouse drag "
                                      "remains available as a fallback."));
    ImGui::PopStyleColor();
}

void motion_card(kui_model *m, const kui_theme *t) {
    card_begin("cfg_motion");
    kui_section_heading("MOTION");
    kui_label_column("Gyro sensitivity", t, 0);
    ImGui::SetNextItemWidth(200);
    float s = m->settings.gyro_sensitivity;
    if (ImGui::SliderFloat("##gyrosens", &s, 0.25f, 4.0f, "%.2fx")) m->settings.gyro_sensitivity = s;
    ImGui::Spacing();
    gyro_meter(m, t);
    card_end(t);
}

void camera_card(kui_model *m, const kui_theme *t) {
    kui_bind_nes_load_camera_labels(m);
    card_begin("cfg_camera");
    kui_section_heading("3D CAMERA");
    ImGui::PushStyleColor(ImGuiCol_Text, kui_col(t, KUI_TEXT_DIM));
    ImGui::TextWrapped("%s", kui_text("Active while the enabled Voxel mod is running. Right-stick look is the "
                                      "gamepad default; keyboard actions use the numpad."));
    ImGui::PopStyleColor();
    ImGui::Spacing();
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(kui_text("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn(kui_text("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn(kui_text("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        kui_table_headers_row();
        for (int r = 0; r < 12; r++) {
            ImGui::PushID(r);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(kui_text(kui_camera_action_names[r]));
            ImGui::TableNextColumn();
            bool capturing = m->camera_capture && m->camera_row == r;
            if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, kui_col(t, KUI_ACCENT));
            char label[80];
            kui_format_text(label, sizeof label, "%s###cam",
                            capturing ? "[ press a key... ]" : m->camera_labels[r][0] ? m->camera_labels[r] : "(unbound)");
            if (ImGui::Button(label, ImVec2(-1, 0))) kui_capture_camera_key(m, r);
            if (capturing) ImGui::PopStyleColor();
            ImGui::TableNextColumn();
            dim(t, kui_camera_gamepad_defaults[r]);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    if (ImGui::Button(kui_text("Reset Camera Bindings"))) kui_bind_nes_reset_camera_keys(m);
    if (m->camera_capture)
        ImGui::TextColored(kui_col(t, KUI_WARN), "%s", kui_text("Listening... (Esc cancels, Backspace unbinds)"));
    card_end(t);
}

void zapper_card(kui_model *m, const kui_theme *t) {
    card_begin("cfg_zapper");
    ImGui::TextColored(kui_col(t, KUI_ACCENT), "%s", kui_text("ZAPPER (LIGHT GUN)"));
    ImGui::Spacing();
    dim(t, "The mouse is the Zapper: move to aim, left-click to fire.");
    ImGui::Dummy(ImVec2(0, 4));
    bool mouse = m->zapper_mouse_enabled != 0, cross = m->zapper_crosshair_enabled != 0;
    if (ImGui::Checkbox(kui_text("Mouse acts as the Zapper"), &mouse)) kui_toggle_zapper_mouse(m);
    if (ImGui::Checkbox(kui_text("Show crosshair (hides the OS cursor)"), &cross)) kui_toggle_zapper_crosshair(m);
    card_end(t);
}

}  // namespace

void kui_draw_input_source_list(kui_model *m, int p) {
    int count = 0;
    const kui_gamepad_info *pads = pad_list(&count);
    kui_source_item items[40];
    int n = kui_input_source_items(m, p, pads, count, items, 40);
    int pad_index = 0;
    for (int i = 0; i < n; i++) {
        const kui_source_item &item = items[i];
        // Pads go under their list index, the fixed items under their text.
        if (item.kind == KUI_SOURCE_PAD) ImGui::PushID(pad_index++);
        else ImGui::PushID(item.label);
        ImGuiSelectableFlags flags = item.disabled ? ImGuiSelectableFlags_Disabled : 0;
        if (ImGui::Selectable(kui_text(item.label), item.selected, flags)) kui_choose_input_source(m, p, item);
        ImGui::PopID();
    }
}

void kui_draw_pad_type_choice(kui_model *m, const kui_theme *t, int p, float width) {
    kui_pad_type_choice choices[8];
    int n = kui_pad_type_choices(m, p, choices, 8);
    if (n == 0) return;
    float w = (width - (float)(n - 1) * 4) / (float)n;
    for (int i = 0; i < n; i++) {
        if (i > 0) ImGui::SameLine(0, 4);
        ImGui::PushID(i);
        const kui_pad_type_choice &c = choices[i];
        bool chosen = m->settings.pad_type[p] == c.value;
        if (chosen) {
            for (ImGuiCol col : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
                ImGui::PushStyleColor(col, kui_col(t, KUI_ACCENT));
            ImGui::PushStyleColor(ImGuiCol_Text, kui_col(t, KUI_ON_ACCENT));
        } else {
            ImGui::PushStyleColor(ImGuiCol_Button, kui_col(t, KUI_FRAME));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kui_col(t, KUI_FRAME_HOVER));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, kui_col(t, KUI_ACCENT));
            ImGui::PushStyleColor(ImGuiCol_Text, kui_col(t, c.disabled ? KUI_TEXT_DIM : KUI_TEXT));
        }
        ImGui::BeginDisabled(c.disabled);
        if (ImGui::Button(kui_text(c.label), ImVec2(w, 28))) kui_set_pad_type(m, p, c.value);
        ImGui::EndDisabled();
        ImGui::PopStyleColor(4);
        ImGui::PopID();
    }
}

void kui_draw_pak_kind_choice(kui_model *m, int slot, float width) {
    ImGui::PushID("pak");
    bool on = kui_tpak_enabled(m, slot);
    ImGui::SetNextItemWidth(width);
    if (kui_begin_combo("##pakkind", kui_text(on ? "Transfer Pak" : "None"))) {
        if (ImGui::Selectable(kui_text("None"), !on) && on) kui_tpak_toggle(m, slot);
        if (ImGui::Selectable(kui_text("Transfer Pak"), on) && !on) kui_tpak_toggle(m, slot);
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

void kui_draw_player_card(kui_model *m, const kui_theme *t, int p, float width) {
    char id[16];
    snprintf(id, sizeof id, "player%d", p);
    kui_child(id, ImVec2(width, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY);
    ImGui::PushID(p);
    char heading[48];
    kui_player_card_heading(m, p, heading, sizeof heading);
    kui_section_heading(heading);
    float w = ImGui::GetContentRegionAvail().x;
    int picture = kui_player_card_picture(m, p);
    const kui_texture *tex = picture == 2 ? &kui_tex_pad_alt2 : picture == 1 ? &kui_tex_pad_alt1 : &kui_tex_pad;
    // A build without the analog or digital picture shows the pad's own.
    if (!tex->id) tex = &kui_tex_pad;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - 120) / 2);
    kui_image_fit(tex, 120, 78);
    ImGui::Dummy(ImVec2(0, 6));
    if (m->desc.offers_pad_types && m->desc.pad_types_selectable) {
        kui_draw_pad_type_choice(m, t, p, w);
        ImGui::Dummy(ImVec2(0, 6));
    }
    ImGui::SetNextItemWidth(w);
    if (kui_begin_combo("##src", kui_text(kui_input_source_label(m, p)))) {
        kui_draw_input_source_list(m, p);
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 4));
    float half = (w - t->space_s) / 2;
    if (ImGui::Button(kui_text("Configure"), ImVec2(half, 32))) kui_open_controller_view(m, p);
    ImGui::SameLine(0, t->space_s);
    ImVec2 at = ImGui::GetCursorScreenPos();
    int pad_count = 0;
    const kui_gamepad_info *pads = kui_gamepad_list(&pad_count);
    char detail[128];
    const int status = kui_player_source_status(m, p, pads, pad_count, detail, sizeof detail);
    const bool connected = status == KUI_SOURCE_CONNECTED;
    const char *word = kui_text(kui_player_source_word(status));
    float tw = ImGui::CalcTextSize(word).x;
    float x = at.x + (half - (10 + 8 + tw)) / 2, cy = at.y + 16;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImU32 colour = kui_packed(t, connected ? KUI_OK : KUI_TEXT_DIM);
    if (connected) dl->AddCircleFilled(ImVec2(x + 5, cy), 5, colour);
    else dl->AddCircle(ImVec2(x + 5, cy), 5, colour, 0, 1.5f);
    dl->AddText(ImVec2(x + 18, cy - ImGui::GetFontSize() / 2), colour, word);
    ImGui::Dummy(ImVec2(half, 32));
    if (detail[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_text(detail));
    if (p < kui_pak_slot_count(m)) {
        ImGui::Dummy(ImVec2(0, 6));
        kui_draw_pak_kind_choice(m, p, w);
    }
    ImGui::PopID();
    ImGui::EndChild();
}

void kui_draw_controller_page(kui_model *m, const kui_theme *t) {
    if (!m || !t) return;
    int p = m->controller_player;
    if (p < 0 || p > 7) p = m->controller_player = 0;
    if (m->profile && !strcmp(m->profile->id, "psx") && kui_profile_buttons_enabled(m, p) && !m->pad_name[p][0])
        kui_bind_psx_refresh_pad_names(m);
    kui_controller_plan plan = kui_plan_controller_page(m);
    source_card(m, t, p, plan);
    if (plan.pak) {
        card_begin("cfg_pak");
        kui_section_heading("CONTROLLER PAK");
        ImGui::PushID(p);
        kui_draw_pak_kind_choice(m, p, ImGui::GetContentRegionAvail().x);
        if (kui_tpak_enabled(m, p)) {
            ImGui::Dummy(ImVec2(0, 8));
            kui_draw_transfer_pak_card(m, t, p);
        }
        ImGui::PopID();
        card_end(t);
    }
    if (plan.mouse) mouse_card(m, t);
    if (plan.motion) motion_card(m, t);
    if (plan.camera) camera_card(m, t);
    if (!plan.binds) return;
    card_begin("cfg_binds");
    kui_draw_binding_grid(m, t);
    card_end(t);
    if (plan.zapper) zapper_card(m, t);
    if (plan.assist_binds) {
        card_begin("cfg_assist_binds");
        kui_draw_host_action_table_compact(m, t);
        card_end(t);
    }
}
