#include "look_gallery.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <initializer_list>

#include "launcher/core/kui_backend.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_theme.h"
#include "launcher/core/kui_widgets.h"

namespace {

const char *const families[9] = {"default", "psx", "gba", "nds",    "n64",
                                 "nes",     "gb",  "gbc", "genesis"};

ImVec4 colour(const kui_theme *t, int i) {
    return ImVec4(t->colours[i][0], t->colours[i][1], t->colours[i][2], t->colours[i][3]);
}

void text_with_emoji(const char *text) {
    char out[512];
    kui_substitute_emoji(text, out, sizeof out);
    ImGui::TextUnformatted(out);
}

void draw_texts(const kui_theme *t) {
    kui_section_heading("Text and emoji");
    // Latin, Japanese, symbols, a thumb with a skin tone, a ZWJ family, a
    // keycap and two flags.
    text_with_emoji(
        "Voltan Rising \xC3\x89"
        "dition \xE2\x80\x94 \xE3\x83\x9C\xE3\x83\xAB\xE3\x82\xBF\xE3\x83\xB3"
        "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x98\x85\xE2\x99\x9E\xE2\x87\xA8 "
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
        "\xF0\x9F\x91\xA7 1\xEF\xB8\x8F\xE2\x83\xA3 \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5 "
        "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 \xE2\x9D\xA4\xEF\xB8\x8F");
    for (const char *code : {"jp", "us", "de", "br", "zz"}) kui_country_flag(code);
    ImGui::NewLine();
    char path[128];
    kui_ellipsize_left(
        "/home/\xE3\x83\x97\xE3\x83\xAC\xE3\x82\xA4\xE3\x83\xA4\xE3\x83\xBC/games/Voltan "
        "Rising.nes",
        260, path, sizeof path);
    kui_label_column("Game file", t, 110);
    ImGui::TextUnformatted(path);
    static char field[64] = "Voltan Rising (USA).nes";
    kui_label_column("Compact", t, 110);
    ImGui::SetNextItemWidth(300);
    kui_input_text_compact("##compact", field, sizeof field, t);
}

void draw_rows(const kui_theme *t) {
    if (ImGui::BeginTable("##rows", 3, ImGuiTableFlags_SizingFixedFit)) {
        kui_table_row("PRG hash", "a1b2c3d4", t, true, true);
        kui_table_row("Header", "NES 2.0", t, true, false);
        kui_table_row("Mapper", "4 (MMC3)", t, false, false);
        ImGui::EndTable();
    }
    static const kui_combo_item items[] = {{0, "Off"}, {1, "2x"}, {2, "3x"}};
    ImGui::PushItemWidth(-1);
    kui_combo_row("Scale", t, "##scale", items, 3, 1);
    ImGui::PopItemWidth();
    bool on = true;
    ImGui::Checkbox("Toggle on", &on);
    ImGui::SameLine();
    bool off = false;
    ImGui::Checkbox("Toggle off", &off);
    // A tooltip held open at a fixed place (no mouse in a scripted run).
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetNextWindowPos(ImVec2(at.x + 250, at.y - 60));
    ImGui::BeginTooltip();
    ImGui::TextUnformatted("Tooltip: the flag's letters");
    ImGui::EndTooltip();
}

void draw_family(int i, bool focus_card) {
    kui_theme t;
    kui_theme_for_console(&t, families[i]);
    const kui_theme *run = kui_current_theme;
    kui_current_theme = &t;
    kui_apply_style(&t);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, colour(&t, KUI_BG));
    char id[32];
    snprintf(id, sizeof id, "##family%d", i);
    ImGui::BeginChild(id, ImVec2(336, 200), ImGuiChildFlags_Border);
    kui_section_heading(families[i]);
    ImGui::BeginGroup();
    kui_card_button("##play", "PLAY", ImVec2(130, 40), true, true);
    if (focus_card) {
        // The keyboard's focus on this card shows its focus ring.
        ImGui::FocusWindow(ImGui::GetCurrentWindow());
        ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    }
    ImGui::SameLine();
    kui_card_button("##off", "OFF", ImVec2(70, 40), false, false);
    ImGui::Spacing();
    ImGui::Button("Button");
    ImGui::SameLine();
    bool on = true;
    ImGui::Checkbox("##on", &on);
    ImGui::SameLine();
    kui_verdict_mark(true, &t);
    ImGui::SameLine();
    kui_verdict_mark(false, &t);
    ImGui::TextColored(colour(&t, KUI_TEXT_DIM), "dim");
    ImGui::SameLine();
    ImGui::TextColored(colour(&t, KUI_WARN), "warn");
    ImGui::SameLine();
    ImGui::TextColored(colour(&t, KUI_OK), "ok");
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    kui_draw_cover_art(nullptr, 76, 60);
    kui_image_fit(&kui_tex_verdict[i % 3], 24, 24);
    ImGui::EndGroup();
    ImGui::EndChild();
    ImGui::PopStyleColor();
    kui_current_theme = run;
    if (run) kui_apply_style(run);
}

}  // namespace

void look_gallery_draw(kui_model *, const kui_theme *theme, int, int) {
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 16));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("##gallery", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar(2);
    ImGui::BeginGroup();
    draw_texts(theme);
    ImGui::EndGroup();
    ImGui::SameLine(0, 24);
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0, 24));
    draw_rows(theme);
    ImGui::EndGroup();
    ImGui::Spacing();
    for (int i = 0; i < 9; i++) {
        if (i % 3) ImGui::SameLine(0, 12);
        draw_family(i, i == 0 && ImGui::GetFrameCount() == 2);
    }
    ImGui::End();
}
