// The section table that the consoles' dashboards and settings pages are
// assembled from, the settings page's two columns, the card grids and the
// small sections (player cards, Transfer Paks, saves, the online nickname).
// The lookup, the display-options test, card grids and the settings plan are
// in kui_section_rules.cpp.
//
// [sections] each row's draw function
// [page]     the settings page
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/core/kui_backend.h"
#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_input.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_file_dialog.h"
#include "launcher/core/kui_picker.h"
#include "launcher/screens/kui_screen_draw.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_widgets.h"

bool kui_settings_two_columns = false;

namespace {

bool identity_visible(const kui_model *m) { return m->desc.offers_nickname != 0; }

bool save_visible(const kui_model *m) {
    return m->profile && (m->profile->save_kind == 2 || (m->profile->save_kind == 1 && m->has_battery_save));
}

// Pak kinds by the slot's switch: 0 "None" (no card), 1 "Transfer Pak".
struct pak_kind {
    const char *name;
    void (*card)(kui_model *m, const kui_theme *t, int slot);
};
const pak_kind pak_kinds[2] = {{"None", nullptr}, {"Transfer Pak", kui_draw_transfer_pak_card}};

const pak_kind &pak_kind_of(const kui_model *m, int slot) { return pak_kinds[kui_tpak_enabled(m, slot) ? 1 : 0]; }

bool tpak_visible(const kui_model *m) {
    int n = kui_pak_slot_count(m);
    for (int s = 0; s < n && s < 4; s++)
        if (pak_kind_of(m, s).card) return true;
    return false;
}

bool input_visible(const kui_model *m) {
    return kui_multitap_supported(m) || kui_multitap_analog_supported(m) || kui_virtual_stylus_supported(m);
}

bool system_visible(const kui_model *m) { return kui_system_section_visible(m); }
bool solar_visible(const kui_model *m) { return m->desc.offers_solar_sensor != 0; }

void game_draw(kui_model *m, const kui_theme *t) { kui_draw_game_panel(m, t, kui_game_panel_compact != 0); }
void controller_draw(kui_model *m, const kui_theme *t);
void identity_draw(kui_model *m, const kui_theme *t);
void save_draw(kui_model *m, const kui_theme *t);
void tpak_draw(kui_model *m, const kui_theme *t);
void video_draw(kui_model *m, const kui_theme *t);
void audio_draw(kui_model *m, const kui_theme *t);
void input_draw(kui_model *m, const kui_theme *t);
void system_draw(kui_model *m, const kui_theme *t);
void solar_draw(kui_model *m, const kui_theme *t);
void hotkeys_draw(kui_model *m, const kui_theme *t);
void controller_config_draw(kui_model *m, const kui_theme *t) { kui_draw_controller_page(m, t); }


}  // namespace

const kui_section kui_section_table[] = {
    {"game", 0, 0, nullptr, game_draw},
    {"controller", 0, 1, nullptr, controller_draw},
    {"identity", 0, 1, identity_visible, identity_draw},
    {"save", 0, 2, save_visible, save_draw},
    {"tpak", 0, 1, tpak_visible, tpak_draw},
    {"video", 1, 0, nullptr, video_draw},
    {"audio", 1, 1, nullptr, audio_draw},
    {"input", 1, 1, input_visible, input_draw},
    {"system", 1, 1, system_visible, system_draw},
    {"solar", 1, 1, solar_visible, solar_draw},
    {"hotkeys", 1, 2, nullptr, hotkeys_draw},
    {"controller_config", 2, 2, nullptr, controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

// ---- [sections] ------------------------------------------------------------------------

namespace {

// Places n cards of `card_width` (columns per row) with gap g, each in a
// transparent child named by `id_format` and the index.
template <typename Fn>
void card_grid(int n, int columns, float card_width, float g, const char *id_format, float height, Fn fill) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    for (int i = 0; i < n; i++) {
        if (i > 0) {
            if (i % columns == 0) ImGui::Dummy(ImVec2(0, g));
            else ImGui::SameLine(0, g);
        }
        char id[32];
        snprintf(id, sizeof id, id_format, i);
        kui_child(id, ImVec2(card_width, height), height > 0 ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY);
        fill(i);
        ImGui::EndChild();
    }
    ImGui::PopStyleColor();
}

void controller_draw(kui_model *m, const kui_theme *t) {
    if (m->desc.hide_player_cards) return;
    int n = kui_max_players(m);
    n = n < 1 ? 1 : n > 8 ? 8 : n;
    float w = ImGui::GetContentRegionAvail().x, g = t->space_m;
    int c = kui_card_columns(n, w, g);
    float cw = kui_card_width(c, w, g);
    card_grid(n, c, cw, g, "pc%d", 0, [&](int i) { kui_draw_player_card(m, t, i, cw); });
}

void identity_draw(kui_model *m, const kui_theme *t) {
    kui_child("identity", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY);
    kui_section_heading("ONLINE");
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text("Player name"));
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##identity_name", kui_text("console default"), m->settings.online_nickname,
                             sizeof m->settings.online_nickname);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", kui_text("The name other players see online (the console nickname). Leave empty "
                                         "for the default."));
    if (m->desc.nickname_note && m->desc.nickname_note[0]) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushStyleColor(ImGuiCol_Text, kui_col(t, KUI_TEXT_DIM));
        ImGui::TextWrapped("%s", kui_text(m->desc.nickname_note));
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
}

void save_draw(kui_model *m, const kui_theme *t) {
    if (m->profile->save_kind != 2) {
        kui_child("save", ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY);
        kui_section_heading("SAVES");
        kui_draw_password_and_battery(m, t);
        ImGui::EndChild();
        return;
    }
    int n = m->profile->save_slot_count == 1 ? 1 : 2;
    float w = ImGui::GetContentRegionAvail().x, g = t->space_s;
    int c = kui_card_columns(n, w, g);
    float cw = w < 300 ? w : 300;
    float remaining = ImGui::GetContentRegionAvail().y;
    bool fill = kui_save_fill_height && remaining > 180;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    for (int i = 0; i < n; i++) {
        if (i > 0) {
            if (i % c == 0) ImGui::Dummy(ImVec2(0, g));
            else ImGui::SameLine(0, g);
        }
        char outer[16], inner[16];
        snprintf(outer, sizeof outer, "mcc%d", i);
        snprintf(inner, sizeof inner, "mcp%d", i);
        kui_child(outer, ImVec2(cw, fill ? remaining : 0), fill ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY);
        ImGui::PopStyleColor();
        if (fill)
            kui_child(inner, ImVec2(0, 0), ImGuiChildFlags_Border,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        else
            kui_child(inner, ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY);
        kui_draw_memory_card_slot(m, t, i);
        ImGui::EndChild();
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        ImGui::EndChild();
    }
    ImGui::PopStyleColor();
    kui_save_fill_height = false;
}

void tpak_draw(kui_model *m, const kui_theme *t) {
    int slots[4], n = 0;
    int count = kui_pak_slot_count(m);
    for (int s = 0; s < count && s < 4; s++)
        if (pak_kind_of(m, s).card) slots[n++] = s;
    if (n == 0) return;
    float w = ImGui::GetContentRegionAvail().x, g = t->space_m;
    int c = kui_card_columns(n, w, g);
    float cw = kui_card_width(c, w, g);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    for (int i = 0; i < n; i++) {
        int slot = slots[i];
        if (i > 0) {
            if (i % c == 0) ImGui::Dummy(ImVec2(0, g));
            else ImGui::SameLine(0, g);
        }
        char outer[16], inner[16];
        snprintf(outer, sizeof outer, "pk%d", slot);
        snprintf(inner, sizeof inner, "pak%d", slot);
        kui_child(outer, ImVec2(cw, 0), ImGuiChildFlags_AutoResizeY);
        ImGui::PopStyleColor();
        kui_child(inner, ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY);
        ImGui::PushID(slot);
        const pak_kind &kind = pak_kind_of(m, slot);
        kui_draw_player_header(slot, kind.name);
        kind.card(m, t, slot);
        ImGui::PopID();
        ImGui::EndChild();
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        ImGui::EndChild();
    }
    ImGui::PopStyleColor();
}

// The DISPLAY and AUDIO panels: bordered and growing with their rows when
// long or in one column, else filling the page's fixed box.
void panel(const char *id, bool grows, void (*draw)(kui_model *, const kui_theme *), kui_model *m,
           const kui_theme *t) {
    if (grows)
        kui_child(id, ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY);
    else
        kui_child(id, ImVec2(0, 0), ImGuiChildFlags_Border,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    draw(m, t);
    ImGui::EndChild();
}

void video_draw(kui_model *m, const kui_theme *t) {
    panel("disp", kui_display_section_long(m) || !kui_settings_two_columns, kui_draw_display_page, m, t);
}

void audio_draw(kui_model *m, const kui_theme *t) {
    panel("audio", kui_audio_section_long(m) || !kui_settings_two_columns, kui_draw_audio_page, m, t);
}

void boxed(const char *id, void (*draw)(kui_model *, const kui_theme *), kui_model *m, const kui_theme *t) {
    kui_child(id, ImVec2(0, 0), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY);
    draw(m, t);
    ImGui::EndChild();
}

void input_draw(kui_model *m, const kui_theme *t) { boxed("input", kui_draw_input_page, m, t); }
void system_draw(kui_model *m, const kui_theme *t) { boxed("system", kui_draw_system_page, m, t); }
void solar_draw(kui_model *m, const kui_theme *t) { boxed("solar", kui_draw_solar_page, m, t); }
void hotkeys_draw(kui_model *m, const kui_theme *t) { boxed("hotkeys", kui_draw_hotkeys_page, m, t); }

}  // namespace

void kui_draw_player_header(int slot, const char *kind_name) {
    const kui_theme *t = kui_widget_theme(nullptr);
    char text[96];
    snprintf(text, sizeof text, "%s %d - %s", "PLAYER", slot + 1, kind_name ? kind_name : "");
    for (char *c = text; *c; c++)
        if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 32);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    ImVec2 at = ImGui::GetCursorScreenPos();
    float fs = ImGui::GetFontSize();
    ImU32 c = kui_packed(t, KUI_HEADING);
    dl->AddRectFilled(ImVec2(at.x, at.y + fs * 0.12f), ImVec2(at.x + 3, at.y + fs * 0.9f), c, 1.5f);
    float x = at.x + 10;
    size_t len = strlen(text);
    for (size_t i = 0; i < len;) {
        uint32_t cp;
        int n = kui_utf8_decode(text + i, len - i, &cp);
        dl->AddText(ImVec2(x, at.y), c, text + i, text + i + n);
        x += ImGui::CalcTextSize(text + i, text + i + n).x + 2.2f;
        i += (size_t)n;
    }
    ImGui::Dummy(ImVec2(x - at.x, fs));
    ImGui::Spacing();
}

void kui_draw_transfer_pak_card(kui_model *m, const kui_theme *t, int s) {
    if (s < 0 || s >= 4) return;
    float avail = ImGui::GetContentRegionAvail().x;
    float d = avail < 420 ? avail : 420;
    float h = d - 100 > 80 ? d - 100 : 80;
    ImVec2 top = ImGui::GetCursorPos();
    kui_image_fit(&kui_tex_tpak, 88, 112);
    const char *rom = m->settings.tpak_rom[s];
    bool has_rom = rom[0] != 0;
    const kui_tpak_info &info = m->tpak_info[s];
    bool valid = m->tpak_valid[s] != 0;
    // The cartridge picture by its colour; the empty one otherwise.
    int colour = has_rom && valid && info.colour >= 1 && info.colour <= 4 ? info.colour : 0;
    float tx = top.x + 100;
    ImGui::SetCursorPos(ImVec2(tx, top.y));
    kui_image_fit(&kui_tex_cart[colour], 28, 28);
    char line[256], shown[256];
    const char *title = "Empty";
    if (has_rom) {
        if (valid && info.cart_title[0]) {
            title = info.cart_title;
        } else {
            title = rom;
            for (const char *p = rom; *p; p++)
                if (*p == '/' || *p == '\\') title = p + 1;
        }
    }
    ImGui::SetCursorPos(ImVec2(tx + 32, top.y + 2));
    ImGui::TextColored(kui_col(t, has_rom ? KUI_TEXT : KUI_TEXT_DIM), "%s",
                       kui_ellipsize_left(kui_text(title), h - 32, shown, sizeof shown));
    if (!has_rom) kui_copy_text(line, "No cartridge");
    else if (valid && info.save_title[0] && info.cart_id[0])
        kui_format_text(line, sizeof line, "%s  \xC2\xB7  ID %s", info.save_title, info.cart_id);
    else if (valid && info.save_title[0]) kui_copy_text(line, info.save_title);
    else kui_copy_text(line, "No save data");
    ImGui::SetCursorPos(ImVec2(tx + 32, top.y + 2 + ImGui::GetFontSize() + 4));
    ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_ellipsize_left(kui_text(line), h - 32, shown, sizeof shown));
    ImGui::SetCursorPos(ImVec2(tx, top.y + 48));
    if (ImGui::Button(kui_text(has_rom ? "Change cartridge..." : "Insert cartridge..."), ImVec2(h, 28)))
        kui_request_open_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                              [m, s](const char *path) {
                                  if (path) kui_tpak_set_rom(m, s, path);
                              });
    if (has_rom) {
        ImGui::SetCursorPos(ImVec2(tx, top.y + 80));
        if (ImGui::Button(kui_text("Remove"), ImVec2(h, 26))) {
            kui_tpak_remove_cartridge(m, s);
            if (!kui_tpak_enabled(m, s)) kui_tpak_toggle(m, s);
        }
        ImGui::SetCursorPos(ImVec2(top.x, top.y + 122));
        ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", kui_text("Battery save"));
        const char *save = m->settings.tpak_save[s];
        const char *save_name = save;
        for (const char *p = save; *p; p++)
            if (*p == '/' || *p == '\\') save_name = p + 1;
        ImGui::TextUnformatted(kui_ellipsize_left(kui_text(save[0] ? save_name : "Default (runtime chooses)"), d,
                                                  shown, sizeof shown));
        float bw = (d - t->space_s) / 2;
        if (ImGui::Button(kui_text("Browse save..."), ImVec2(bw, 26)))
            kui_request_open_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)",
                                  [m, s](const char *path) {
                                      if (path) kui_tpak_set_save(m, s, path);
                                  });
        ImGui::SameLine(0, t->space_s);
        if (ImGui::Button(kui_text("Use default"), ImVec2(bw, 26))) kui_tpak_set_save(m, s, "");
    } else {
        ImGui::SetCursorPos(ImVec2(top.x, top.y + 112));
        ImGui::Dummy(ImVec2(0, 0));
    }
}

// ---- [page] ------------------------------------------------------------------------------

void kui_draw_settings_page(kui_model *m, const kui_theme *t) {
    float gap = t->space_m;
    float w = ImGui::GetContentRegionAvail().x;
    float column_min = ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * gap;
    kui_settings_plan p = kui_plan_settings(m, w, gap, column_min);
    kui_settings_two_columns = p.two_columns;
    float col = p.two_columns ? (w - gap) / 2 : w;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    float left_x = ImGui::GetCursorScreenPos().x;
    float left_bottom = ImGui::GetCursorScreenPos().y, right_x = left_x;
    float stack_bottom = left_bottom;
    auto column = [&](const char *id, const kui_section *s, bool grows) {
        kui_child(id, ImVec2(col, grows ? 0 : 240), grows ? ImGuiChildFlags_AutoResizeY : ImGuiChildFlags_None);
        ImGui::PopStyleColor();
        s->draw(m, t);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        ImGui::EndChild();
        return ImGui::GetItemRectMax().y;
    };
    if (p.video) {
        left_bottom = column("set_l", p.video, kui_display_section_long(m) || !p.two_columns);
        stack_bottom = left_bottom;
        if (p.audio) {
            if (p.two_columns) ImGui::SameLine(0, gap);
            else ImGui::Dummy(ImVec2(0, gap - ImGui::GetStyle().ItemSpacing.y));
        }
    }
    if (p.audio) {
        right_x = ImGui::GetCursorScreenPos().x;
        float top = ImGui::GetCursorScreenPos().y;
        stack_bottom = column("set_r", p.audio, kui_audio_section_long(m) || !p.two_columns);
        if (!p.video) left_bottom = top;
    }
    for (int i = 0; i < p.stacked_count; i++) {
        if (p.audio) {
            ImGui::SetCursorScreenPos(ImVec2(right_x, stack_bottom + gap));
            char id[64];
            snprintf(id, sizeof id, "set_r_%s", p.stacked_ids[i]);
            kui_child(id, ImVec2(col, 0), ImGuiChildFlags_AutoResizeY);
            ImGui::PopStyleColor();
            p.stacked[i]->draw(m, t);
            ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
            ImGui::EndChild();
            stack_bottom = ImGui::GetItemRectMax().y;
        } else {
            p.stacked[i]->draw(m, t);
            stack_bottom = ImGui::GetItemRectMax().y;
        }
    }
    ImGui::PopStyleColor();
    // Below both columns only when something goes there: the gap alone
    // would make a page that fits scroll by it.
    if (p.stacked_count > 0 && p.audio && p.hotkeys_below) {
        float bottom = left_bottom > stack_bottom ? left_bottom : stack_bottom;
        ImGui::SetCursorScreenPos(ImVec2(left_x, bottom + gap));
    }
    if (p.hotkeys_below) {
        if (!(p.stacked_count > 0 && p.audio)) ImGui::Dummy(ImVec2(0, gap - ImGui::GetStyle().ItemSpacing.y));
        p.hotkeys_below->draw(m, t);
    }
}
