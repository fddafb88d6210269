// The rules of the controller page, the binding grids and the smaller
// settings pages (kui_control_rules.h).
//
// [controller] cards, input sources, pad types, gyro, player cards
// [grids]      plans, cell texts, Auto Map, PlayStation duplicates
// [pages]      hotkeys, input, system, host actions
#include "launcher/screens/kui_control_rules.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/core/kui_bind.h"
#include "launcher/core/kui_gamepad.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/kui_keys.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/screens/kui_netplay.h"
#include "mods/mod_ops.h"

namespace {

bool profile_is(const kui_model *m, const char *id) { return m && m->profile && strcmp(m->profile->id, id) == 0; }
bool is_player(int p) { return p >= 0 && p < 8; }
bool no_name(const char *name) { return !name || !name[0] || strcmp(name, "Gamepad") == 0; }
const char *shown_pad_name(const char *name) { return no_name(name) ? "Controller" : name; }

const char *button_name(const kui_model *m, int button) {
    if (!m->profile || button < 0 || button >= m->profile->button_count || !m->profile->buttons) return "?";
    const char *label = m->profile->buttons[button].label;
    return label ? label : "?";
}

}  // namespace

// ---- [controller] ---------------------------------------------------------------------

const char *const kui_camera_action_names[12] = {"Look up",   "Look down",       "Look left",       "Look right",
                                                 "Roll left", "Roll right",      "Zoom in",         "Zoom out",
                                                 "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
const char *const kui_camera_gamepad_defaults[12] = {"Right stick up", "Right stick down", "Right stick left",
                                                     "Right stick right", "-", "-", "-", "-", "-", "-", "-", "-"};

bool kui_camera_mod_enabled(const kui_model *m) {
    const kui_mods_provider *p = m ? m->desc.mods : nullptr;
    if (!p || !p->feature_count || !p->feature_row) return false;
    int n = p->feature_count(p->user_data);
    for (int i = 0; i < n; i++) {
        mod_feature_row row{};
        if (p->feature_row(p->user_data, i, &row) && row.enabled && row.camera_controls) return true;
    }
    return false;
}

kui_controller_plan kui_plan_controller_page(const kui_model *m) {
    kui_controller_plan plan{};
    if (!m || !is_player(m->controller_player)) return plan;
    int p = m->controller_player;
    plan.pak = p < kui_pak_slot_count(m);
    plan.mouse = m->desc.offers_mouse && m->settings.input_source[p] == 1;
    plan.motion = p == 0 && m->desc.offers_motion;
    plan.camera = p == 0 && kui_camera_mod_enabled(m);
    bool table = !m->desc.hide_binding_table;
    plan.binds = table;
    plan.zapper = table && m->desc.offers_zapper;
    plan.assist_binds = table && kui_host_action_table_shown(m);
    plan.profile_family = profile_is(m, "snes") ? 1 : profile_is(m, "n64") ? 2 : profile_is(m, "psx") ? 3 : 0;
    return plan;
}

int kui_deadzone_slider_max(const kui_model *m, int player) {
    return m && is_player(player) && m->settings.deadzone[player] > 50 ? 100 : 50;
}

bool kui_profile_buttons_enabled(const kui_model *m, int player) {
    return m && is_player(player) && m->settings.input_source[player] == 2 && m->settings.device_guid[player][0];
}

int kui_input_source_items(const kui_model *m, int p, const kui_gamepad_info *pads, int pad_count,
                           kui_source_item *out, int max) {
    if (!m || !is_player(p) || !out || max <= 0) return 0;
    int n = 0;
    auto add = [&](int kind, const char *label, bool selected) -> kui_source_item * {
        if (n >= max) return nullptr;
        kui_source_item &item = out[n++];
        item = kui_source_item{};
        item.kind = kind;
        kui_copy_text(item.label, label);
        item.selected = selected;
        return &item;
    };
    int source = m->settings.input_source[p];
    add(KUI_SOURCE_NONE, "None", source == 0);
    if (p == 0 && m->desc.offers_mouse) {
        add(KUI_SOURCE_KEYBOARD_MOUSE, "Keyboard + Mouse", source == 1 && m->settings.mouse_mode);
        add(KUI_SOURCE_KEYBOARD, "Keyboard", source == 1 && !m->settings.mouse_mode);
    } else {
        add(KUI_SOURCE_KEYBOARD, "Keyboard", source == 1);
    }
    int pad_items = 0;
    auto pad_item = [&](const char *guid, const char *name, int32_t instance, bool connected, const char *label,
                        bool selected, bool disabled) {
        kui_source_item *item = add(KUI_SOURCE_PAD, label, selected);
        if (!item) return;
        item->disabled = disabled;
        item->instance_id = instance;
        item->connected = connected;
        kui_copy_text(item->name, name);
        kui_copy_text(item->guid, guid);
        pad_items++;
    };
    if (profile_is(m, "nes")) {
        for (int k = 0; k < pad_count; k++) {
            const kui_gamepad_info &pad = pads[k];
            int32_t device = m->settings.pad_device[p];
            bool chosen = source == 2 && (device == pad.instance_id + 1 ||
                                          (device == 0 && strcmp(m->settings.device_guid[p], pad.guid) == 0));
            pad_item(pad.guid, pad.name, pad.instance_id, true, pad.name, chosen, false);
        }
    } else {
        // One list of the remembered and the connected pads, each identifier once.
        struct merged {
            char guid[40];
            char name[64];
            int32_t instance;
            bool connected;
        };
        static merged list[32];
        int count = 0;
        auto known = [&](const char *guid) {
            for (int i = 0; i < count; i++)
                if (strcmp(list[i].guid, guid) == 0) return true;
            return !guid[0];
        };
        auto push = [&](const char *guid, const char *name) {
            if (count >= 32 || known(guid)) return;
            merged &e = list[count++];
            kui_copy_text(e.guid, guid);
            kui_copy_text(e.name, shown_pad_name(name));
            const kui_gamepad_info *pad = kui_gamepad_find(pads, pad_count, guid);
            e.connected = pad != nullptr;
            e.instance = pad ? pad->instance_id : 0;
        };
        if (profile_is(m, "psx")) {
            char guid[40], name[64];
            int known_count = kui_bind_psx_known_pad_count();
            for (int i = 0; i < known_count; i++) {
                if (!kui_bind_psx_known_pad(i, guid, sizeof guid, name, sizeof name)) continue;
                const kui_gamepad_info *pad = kui_gamepad_find(pads, pad_count, guid);
                if (pad && !kui_bind_psx_pad_has_custom_name(guid) && !no_name(pad->name))
                    kui_copy_text(name, pad->name);
                push(guid, name);
            }
            if (kui_profile_buttons_enabled(m, p)) push(m->settings.device_guid[p], m->pad_name[p]);
        }
        for (int k = 0; k < pad_count; k++) push(pads[k].guid, pads[k].name);
        int players = kui_max_players(m);
        for (int i = 0; i < count; i++) {
            const merged &e = list[i];
            char label[96];
            if (e.connected) kui_copy_text(label, e.name);
            else kui_format_text(label, sizeof label, "%s (disconnected)", e.name);
            bool used = false;
            for (int j = 0; j < players && j < 8; j++)
                if (j != p && m->settings.input_source[j] == 2 && strcmp(m->settings.device_guid[j], e.guid) == 0)
                    used = true;
            bool selected = source == 2 && strcmp(m->settings.device_guid[p], e.guid) == 0;
            pad_item(e.guid, e.name, e.instance, e.connected, label, selected, used);
        }
    }
    if (pad_items == 0) {
        kui_source_item *item = add(KUI_SOURCE_NO_PAD, "(no gamepad connected)", false);
        if (item) item->disabled = true;
    }
    return n;
}

void kui_choose_input_source(kui_model *m, int p, const kui_source_item &item) {
    if (!m || !is_player(p) || item.disabled) return;
    bool psx = profile_is(m, "psx");
    switch (item.kind) {
    case KUI_SOURCE_NONE:
        kui_set_input_source(m, p, 0, 0, nullptr, nullptr);
        if (psx) kui_bind_refresh_all_rows(m);
        return;
    case KUI_SOURCE_KEYBOARD:
    case KUI_SOURCE_KEYBOARD_MOUSE:
        if (p == 0 && m->desc.offers_mouse) {
            kui_set_keyboard_source(m, item.kind == KUI_SOURCE_KEYBOARD_MOUSE ? 1 : 0);
        } else {
            kui_set_input_source(m, p, 1, 0, nullptr, nullptr);
            if (psx) kui_bind_refresh_all_rows(m);
        }
        return;
    case KUI_SOURCE_PAD:
        kui_set_input_source(m, p, 2, item.instance_id, item.name, item.guid);
        if (psx) {
            kui_bind_psx_load_pad_slot(m, p);
            kui_bind_refresh_all_rows(m);
        } else if (profile_is(m, "n64")) {
            kui_bind_refresh_all_rows(m);
        } else if (profile_is(m, "snes")) {
            kui_bind_snes_load_pad_profile(m, p + 1);
            kui_bind_refresh_all_rows(m);
        }
        return;
    default: return;
    }
}

int kui_pad_type_choices(const kui_model *m, int p, kui_pad_type_choice *out, int max) {
    if (!m || !is_player(p) || !out) return 0;
    int n = 0;
    const kui_console_profile *prof = m->profile;
    if (prof && prof->pad_types && prof->pad_type_count > 0) {
        for (int i = 0; i < prof->pad_type_count && n < max && n < 8; i++)
            out[n++] = {prof->pad_types[i].type, prof->pad_types[i].label, false};
        return n;
    }
    bool keyboard = m->settings.input_source[p] == 1;
    if (n < max) out[n++] = {1, "Analog", keyboard};
    if (n < max) out[n++] = {2, "D-Pad", false};
    return n;
}

float kui_gyro_output(float sensor, float sensitivity) {
    float v = -sensor * 128.0f * sensitivity;
    if (std::isnan(v)) return 0;
    return v < -1536 ? -1536 : v > 1536 ? 1536 : v;
}

kui_gyro_view kui_gyro_reading(const kui_model *m, const kui_gamepad_info *pads, int count) {
    kui_gyro_view v{};
    v.line = "No gyro controller detected";
    if (!m) return v;
    const kui_gamepad_info *pad = nullptr;
    if (m->settings.input_source[0] == 2)
        for (int k = 0; k < count && !pad; k++) {
            bool by_id = pads[k].instance_id != 0 && pads[k].instance_id == m->pad_instance[0];
            bool by_guid = m->settings.device_guid[0][0] && strcmp(pads[k].guid, m->settings.device_guid[0]) == 0;
            if (by_id || by_guid) pad = &pads[k];
        }
    if (!pad) return v;
    v.found = true;
    v.has_gyro = pad->gyro_valid != 0;
    v.sensor = v.has_gyro ? pad->gyro : 0;
    v.output = kui_gyro_output(v.sensor, m->settings.gyro_sensitivity);
    v.name = v.has_gyro ? pad->name : nullptr;
    v.line = v.has_gyro ? pad->name : "Selected controller has no gyro sensor";
    return v;
}

int kui_player_card_picture(const kui_model *m, int p) {
    if (!m || !m->profile || !m->profile->analog_pad_image || !m->profile->analog_pad_image[0] || !is_player(p))
        return 0;
    bool table = m->profile->pad_types && m->profile->pad_type_count > 0;
    bool digital = (m->settings.input_source[p] == 1 && !table) || m->settings.pad_type[p] == 2;
    return digital ? 2 : 1;
}

void kui_player_card_heading(const kui_model *m, int p, char *out, size_t size) {
    // Online the first card is this user's, numbered by the seat.
    if (m && p == 0 && m->desc.netplay_enabled)
        kui_format_text(out, size, "%s %d / %s", "PLAYER", kui_netplay_my_seat(m) + 1, "NETPLAY");
    else kui_format_text(out, size, "PLAYER %d", p + 1);
}

// ---- [grids] --------------------------------------------------------------------------

const int kui_psx_grid[8][3] = {{0, 6, 8},   {1, 5, 9},   {2, 7, 10},  {3, 4, 11},
                                {16, 20, 14}, {17, 21, 15}, {18, 22, 12}, {19, 23, 13}};

float kui_grid_column_width(float name_width, int slots) {
    float name = name_width + 20 < 70 ? 70 : name_width + 20;
    return slots >= 2 ? name + 118 + 6 + 118 + 16 : name + 160 + 16;
}

kui_grid_plan kui_plan_binding_grid(const kui_model *m, int p, float available, float name_width, float gap) {
    kui_grid_plan plan{};
    if (!m || !is_player(p)) return plan;
    int source = m->settings.input_source[p];
    if (profile_is(m, "psx")) {
        plan.psx = true;
        plan.psx_pad = source == 2 && m->settings.device_guid[p][0];
        plan.slots = plan.psx_pad ? 1 : 2;
        plan.pad_grid = plan.psx_pad;
        plan.columns = 3;
        plan.count = 24;
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 3; c++) plan.order[r * 3 + c] = kui_psx_grid[r][c];
        kui_format_text(plan.heading, sizeof plan.heading, "%s - PLAYER %d",
                        plan.psx_pad ? "GAMEPAD BINDINGS" : "KEYBOARD BINDINGS", p + 1);
        return plan;
    }
    plan.host_mode = m->desc.host_keeps_bindings != 0;
    int slots = m->profile && m->profile->key_slots > 1 ? m->profile->key_slots : 1;
    plan.slots = plan.host_mode ? 1 : slots > 2 ? 2 : slots;
    bool in_grid = m->profile && m->profile->pad_bindings_in_grid;
    plan.pad_grid = source == 2 && (in_grid || plan.host_mode);
    if (plan.pad_grid) plan.slots = 1;
    kui_format_text(plan.heading, sizeof plan.heading, "%s - PLAYER %d",
                    in_grid || plan.host_mode ? "INPUT BINDINGS" : "KEYBOARD BINDINGS", p + 1);
    plan.count = kui_bindable_button_count(m, p);
    const kui_console_profile *prof = m->profile;
    if (prof && prof->button_layout && prof->button_layout_columns > 0 &&
        prof->button_layout_columns * prof->button_layout_rows == plan.count) {
        int cols = prof->button_layout_columns, rows = prof->button_layout_rows;
        plan.columns = cols;
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < cols; c++) plan.order[r * cols + c] = prof->button_layout[r + rows * c];
        return plan;
    }
    float width = kui_grid_column_width(name_width, plan.slots);
    int cols = (int)std::floor((available + gap) / (width + gap));
    plan.columns = cols < 1 ? 1 : cols > 4 ? 4 : cols;
    for (int i = 0; i < plan.count; i++) plan.order[i] = i;
    return plan;
}

int kui_grid_cell_button(const kui_grid_plan &plan, int row, int column) {
    int i = row * plan.columns + column;
    return column >= 0 && column < plan.columns && i >= 0 && i < plan.count ? plan.order[i] : -1;
}

bool kui_grid_cell_capturing(const kui_model *m, const kui_grid_plan &plan, int button, int slot) {
    if (!m || !m->capture_active || m->capture_host_action || m->capture_button != button) return false;
    if (plan.pad_grid) return m->capture_device == 1;
    return m->capture_device == 0 && (plan.slots < 2 || m->capture_slot == slot);
}

void kui_grid_cell_text(const kui_model *m, const kui_grid_plan &plan, int p, int button, int slot, char *out,
                        size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!m || !is_player(p) || button < 0 || button >= 24) return;
    if (kui_grid_cell_capturing(m, plan, button, slot)) {
        kui_copy_text(out, size, plan.pad_grid ? "[ press a button... ]" : "[ press a key... ]");
        return;
    }
    const char *label;
    if (plan.pad_grid) {
        if (plan.host_mode) {
            char text[96];
            kui_binding_code_text(m->settings.pad_bindings[p][button], text, sizeof text);
            kui_copy_text(out, size < 48 ? size : 48, text);
            return;
        }
        label = m->pad_labels[p][button];
    } else if (plan.host_mode) {
        const char *name = kui_scancode_name(m->settings.key_bindings[p][button]);
        label = name;
    } else {
        label = slot == 1 ? m->key_labels_alt[p][button] : m->key_labels[p][button];
    }
    kui_copy_text(out, size, label && label[0] ? label : "(unbound)");
}

void kui_press_grid_cell(kui_model *m, const kui_grid_plan &plan, int button, int slot) {
    if (!m) return;
    if (plan.pad_grid) kui_capture_pad_button(m, button);
    else if (plan.slots >= 2) kui_capture_key_slot(m, button, slot);
    else kui_capture_key(m, button);
}

namespace {

// The walk's cells: the layout's order when it is used, else index order.
int walk_button(const kui_model *m, const kui_grid_plan &plan, int step) {
    const kui_console_profile *prof = m->profile;
    if (prof && prof->button_layout && prof->button_layout_columns * prof->button_layout_rows == plan.count &&
        prof->button_layout_columns > 0)
        return prof->button_layout[step];
    return step;
}

}  // namespace

bool kui_auto_map_running(int player) { return kui_auto_map_step >= 0 && kui_auto_map_player == player; }

void kui_auto_map_start(int player) {
    kui_auto_map_step = 0;
    kui_auto_map_player = player;
}

void kui_auto_map_stop() {
    kui_auto_map_step = -1;
    kui_auto_map_player = -1;
}

void kui_auto_map_frame(kui_model *m, const kui_grid_plan &plan, int p, bool escape_pressed, bool input_idle) {
    if (!m || !kui_auto_map_running(p)) return;
    if (escape_pressed || m->capture_escaped) {
        // What was bound so far stays; the capture in progress ends.
        m->capture_escaped = 0;
        if (m->capture_active && !m->capture_host_action) kui_capture_cancel(m);
        kui_auto_map_stop();
        return;
    }
    if (m->capture_active || !input_idle) return;
    if (kui_auto_map_step >= plan.count || kui_auto_map_step >= 24) {
        kui_auto_map_stop();
        return;
    }
    int button = walk_button(m, plan, kui_auto_map_step);
    if (plan.pad_grid) kui_capture_pad_button(m, button);
    else kui_capture_key(m, button);
    kui_auto_map_step++;
}

int kui_auto_map_status(const kui_model *m, const kui_grid_plan &plan, int p, bool input_idle, char *out,
                        size_t size) {
    if (out && size) out[0] = 0;
    if (!m || !out) return 0;
    if (kui_auto_map_running(p)) {
        if (plan.pad_grid && !input_idle && !m->capture_active) {
            kui_copy_text(out, size, "Auto Map - release the controller to continue");
            return 2;
        }
        int step = kui_auto_map_step;
        int last = step > 0 ? step - 1 : 0;
        int button = plan.count > 0 ? walk_button(m, plan, last < plan.count ? last : plan.count - 1) : 0;
        kui_format_text(out, size, "Auto Map %d/%d - press %s%s", step, plan.count, button_name(m, button),
                        plan.pad_grid ? " on the controller" : "");
        return 1;
    }
    if (kui_auto_map_step < 0 && m->capture_active && !m->capture_host_action) {
        kui_copy_text(out, size, "Listening... (Esc cancels, Backspace unbinds)");
        return 3;
    }
    return 0;
}

namespace {

const char *psx_slot_text(const kui_model *m, int p, int button, int slot) {
    return slot == 1 ? m->key_labels_alt[p][button] : m->key_labels[p][button];
}

bool bound_text(const char *t) { return t && t[0] && strcmp(t, "(unbound)") != 0; }

}  // namespace

bool kui_psx_key_duplicate(const kui_model *m, int p, int button, int slot) {
    if (!m || !is_player(p) || button < 0 || button >= 24 || slot < 0 || slot > 1) return false;
    const char *t = psx_slot_text(m, p, button, slot);
    if (!bound_text(t)) return false;
    int seen = 0;
    for (int b = 0; b < 24; b++)
        for (int s = 0; s < 2; s++) seen += strcmp(psx_slot_text(m, p, b, s), t) == 0;
    return seen > 1;
}

void kui_psx_duplicate_names(const kui_model *m, int p, int button, int slot, char *out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!kui_psx_key_duplicate(m, p, button, slot)) return;
    const char *t = psx_slot_text(m, p, button, slot);
    size_t cap = size < 160 ? size : 160;  // 159 characters at most
    size_t len = 0;
    for (int b = 0; b < 24; b++) {
        bool same = false;
        for (int s = 0; s < 2; s++)
            if (!(b == button && s == slot) && strcmp(psx_slot_text(m, p, b, s), t) == 0) same = true;
        if (!same) continue;
        const char *name = button_name(m, b);
        const char *sep = len ? ", " : "";
        size_t need = strlen(sep) + strlen(name);
        if (len + need >= cap) {
            // The name that does not fit is cut, and the list ends with it.
            snprintf(out + len, cap - len, "%s%s", sep, name);
            return;
        }
        snprintf(out + len, cap - len, "%s%s", sep, name);
        len += need;
    }
}

void kui_psx_pad_prompt(const kui_model *m, char *out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!m || !m->capture_active || m->capture_device != 1 || m->capture_host_action) return;
    const char *suffix = m->map_all_active ? " \xE2\x80\x94 Map All" : "";
    if (m->capture_wait_release) {
        kui_format_text(out, size, "Release Button (Esc cancels, Backspace unbinds)%s", suffix);
        return;
    }
    int b = m->capture_button;
    kui_format_text(out, size, "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                    b >= 0 && b < 24 ? button_name(m, b) : "?", suffix);
}

void kui_psx_key_prompt(const kui_model *m, char *out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!m || !m->capture_active || m->capture_device != 0 || m->capture_host_action) return;
    const char *suffix = m->map_all_active ? " \xE2\x80\x94 Map All" : "";
    int b = m->capture_button;
    kui_format_text(out, size, "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                    m->capture_slot == 1 ? "an alternate key / mouse button" : "a key",
                    b >= 0 && b < 24 ? button_name(m, b) : "?", suffix);
}

// ---- [pages] --------------------------------------------------------------------------

int kui_hotkeys_shown(const kui_model *m, int *out, int max) {
    if (!m || !out) return 0;
    int32_t mask = m->profile ? m->profile->hotkey_mask : 0x7FF;
    if (m->desc.offers_solar_sensor) mask |= 7 << 11;
    if (m->desc.offers_launcher_hotkey) mask |= 1 << 16;
    int n = 0;
    for (int k = 0; k < 18 && n < max; k++)
        if (mask & (1 << k)) out[n++] = k;
    return n;
}

int kui_hotkey_columns(float available) {
    int c = (int)std::floor(available / 280);
    return c < 1 ? 1 : c > 3 ? 3 : c;
}

const char *kui_hotkey_text(const kui_model *m, int k) {
    if (!m || k < 0 || k >= 18) return "(unbound)";
    if (m->hotkey_capture && m->hotkey_index == k) return "[ press... ]";
    return m->hotkey_labels[k][0] ? m->hotkey_labels[k] : "(unbound)";
}

int kui_input_rows(const kui_model *m, int *out, int max) {
    int n = 0;
    if (!m || !out) return 0;
    if (kui_multitap_supported(m) && n < max) out[n++] = KUI_INPUT_MULTITAP;
    if (kui_multitap_analog_supported(m) && n < max) out[n++] = KUI_INPUT_MULTITAP_ANALOG;
    if (kui_virtual_stylus_supported(m) && n < max) out[n++] = KUI_INPUT_VIRTUAL_STYLUS;
    return n;
}

bool kui_input_row_value(const kui_model *m, int row) {
    switch (row) {
    case KUI_INPUT_MULTITAP: return kui_multitap_enabled(m);
    case KUI_INPUT_MULTITAP_ANALOG: return kui_multitap_analog_enabled(m);
    case KUI_INPUT_VIRTUAL_STYLUS: return kui_virtual_stylus_enabled(m);
    default: return false;
    }
}

void kui_set_input_row(kui_model *m, int row, bool value) {
    if (!m || kui_input_row_value(m, row) == value) return;
    switch (row) {
    case KUI_INPUT_MULTITAP: kui_toggle_multitap(m); break;
    case KUI_INPUT_MULTITAP_ANALOG: kui_toggle_multitap_analog(m); break;
    case KUI_INPUT_VIRTUAL_STYLUS: kui_toggle_virtual_stylus(m); break;
    default: break;
    }
}

kui_system_plan kui_plan_system_page(const kui_model *m) {
    kui_system_plan s{};
    if (!m) return s;
    if (m->desc.bios_word && m->desc.bios_word[0]) {
        s.bios_row_only = true;
        return s;
    }
    bool gba = profile_is(m, "gba"), psx = profile_is(m, "psx");
    bool set = m->settings.bios_path[0] != 0;
    s.shown = set ? m->settings.bios_path : gba ? "Retail GBA BIOS required" : "OpenBIOS";
    s.dim = !set;
    s.browse_title = gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file";
    if (psx) {
        s.openbios_button = true;
        s.openbios_enabled = set;
        s.openbios_tooltip = set ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.";
        if (m->desc.job_optimize) {
            s.optimize = true;
            s.optimize_enabled = m->game_selected && m->game_path[0] && strcmp(m->game_size_text, "--") != 0 &&
                                 !m->job_running;
            s.optimize_tooltip =
                s.optimize_enabled
                    ? "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing generated "
                      "C (no setup wizard)."
                : m->job_running ? "A build job is already running."
                                 : "Select a disc image first.";
        }
    } else if (set) {
        s.clear_button = true;
        s.clear_tooltip = gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                              : "Stop using this BIOS and go back to the one included with this build.";
    }
    return s;
}

bool kui_controller_shortcuts_available(const kui_model *m) {
    if (!m || !m->profile || !profile_is(m, "psx")) return true;
    if (m->settings.input_source[0] != 2) return false;
    int count = 0;
    const kui_gamepad_info *pads = kui_gamepad_list(&count);
    for (int k = 0; k < count; k++) {
        if (pads[k].instance_id != 0 && pads[k].instance_id == m->pad_instance[0]) return true;
        if (m->settings.device_guid[0][0] && strcmp(m->settings.device_guid[0], pads[k].guid) == 0) return true;
    }
    return false;
}

bool kui_host_action_table_shown(const kui_model *m) {
    return m && m->desc.host_action_count > 0 && m->desc.host_action_labels;
}

void kui_host_action_key_text(const kui_model *m, int row, bool compact, char *out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!m || row < 0 || row >= 16) return;
    if (m->capture_active && m->capture_host_action && m->capture_device == 0 && m->capture_button == row) {
        kui_copy_text(out, size, compact ? "[ key... ]" : "[ press a key... ]");
        return;
    }
    const char *name = kui_scancode_name(m->settings.host_action_keys[row]);
    kui_copy_text(out, size, name && name[0] ? name : "(unbound)");
}

void kui_host_action_pad_text(const kui_model *m, int row, bool compact, char *out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!m || row < 0 || row >= 16) return;
    if (m->capture_active && m->capture_host_action && m->capture_device == 1 && m->capture_button == row) {
        kui_copy_text(out, size, compact ? "[ button... ]" : "[ press a button... ]");
        return;
    }
    int32_t code = m->settings.host_action_pads[row];
    char text[96];
    kui_binding_code_text(code, text, sizeof text);
    // A PlayStation pad's single buttons fire with Select held.
    if (profile_is(m, "psx") && code >= 1 && code <= 999) kui_format_text(out, size, "select + %s", text);
    else kui_copy_text(out, size, text);
}

const char *kui_host_shortcuts_hidden_text(const kui_model *m) {
    return m && m->settings.input_source[0] == 2
               ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
               : "Controller shortcuts hidden: set Player 1's input source to a gamepad.";
}

bool kui_psx_shortcut_hint_shown(const kui_model *m) {
    if (!profile_is(m, "psx")) return false;
    for (int i = 0; i < m->desc.host_action_count && i < 16; i++) {
        int32_t code = m->settings.host_action_pads[i];
        if (code >= 1 && code <= 999) return true;
    }
    return false;
}

int kui_player_source_status(const kui_model *m, int player, const kui_gamepad_info *pads, int pad_count,
                             char *detail, size_t size) {
    if (detail && size) detail[0] = 0;
    if (!m || player < 0 || player > 7) return KUI_SOURCE_UNASSIGNED;
    const int source = m->settings.input_source[player];
    if (source == 0) return KUI_SOURCE_UNASSIGNED;
    if (source != 2) {
        if (detail) kui_copy_text(detail, size, kui_input_source_label(m, player));
        return KUI_SOURCE_CONNECTED;
    }
    const char *guid = m->settings.device_guid[player];
    const kui_gamepad_info *found = nullptr;
    if (guid[0]) found = kui_gamepad_find(pads, pad_count, guid);
    else if (pads && pad_count > 0) found = &pads[0];
    if (found) {
        if (detail) kui_copy_text(detail, size, found->name);
        return KUI_SOURCE_CONNECTED;
    }
    const char *name = m->pad_name[player];
    if (detail) {
        if (name[0] && strcmp(name, "Gamepad") != 0) kui_format_text(detail, size, "%s is not attached", name);
        else if (guid[0]) kui_format_text(detail, size, "The gamepad %s is not attached", guid);
        else kui_copy_text(detail, size, "No gamepad is attached");
    }
    return KUI_SOURCE_ABSENT;
}

const char *kui_player_source_word(int status) {
    return status == KUI_SOURCE_CONNECTED ? "connected" : status == KUI_SOURCE_ABSENT ? "not connected" : "not assigned";
}
