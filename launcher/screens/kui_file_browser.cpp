// The built-in file browser drawn with Dear ImGui: one folder at a time, the
// File / Save as field and the main button. What each control does is in
// launcher/core/kui_picker.cpp; this file only lays it out.
#include <imgui.h>

#include <cfloat>
#include <string>

#include "launcher/core/kui_picker.h"
#include "launcher/core/kui_theme.h"
#include "launcher/screens/kui_screen_draw.h"
#include "launcher/screens/kui_screens.h"

namespace {

// Frames left in which the File field, when it becomes active, selects its
// text.
int select_frames = 0;

ImVec4 colour(const kui_theme *t, int c) {
    if (!t) return ImGui::GetStyleColorVec4(ImGuiCol_Text);
    const float *v = t->colours[c];
    return ImVec4(v[0], v[1], v[2], v[3]);
}

void finish(bool in_popup, const char *path) {
    if (in_popup) ImGui::CloseCurrentPopup();
    kui_picker_finish(path);
}

void draw_entries() {
    const std::vector<kui_picker_entry> &entries = kui_picker_listing();
    // 300 high where the window has room; less in a small window, so that
    // the buttons below stay on the screen.
    float height = ImGui::GetMainViewport()->Size.y - 390;
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(-FLT_MIN, height > 300 ? 300 : height < 96 ? 96 : height),
                      ImGuiChildFlags_Border);
    // Only the rows in view are laid out: a folder of thousands of files
    // costs what a screenful does.
    ImGuiListClipper clipper;
    clipper.Begin((int)entries.size());
    const kui_picker_entry *chosen = nullptr;
    const std::string named = kui_picker_name_path();
    std::string label;
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++) {
            const kui_picker_entry &e = entries[(size_t)i];
            label = kui_picker_entry_label(e);
            label += "##";
            label += e.path;
            bool selected = !e.folder && e.path == named;
            if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) chosen = &e;
        }
    }
    ImGui::EndChild();
    // Acted on after the loop: choosing a folder lists another one.
    if (chosen) kui_picker_choose_entry(*chosen);
}

}  // namespace

void kui_draw_builtin_picker(kui_model *m, const kui_theme *t, bool in_popup) {
    (void)m;
    kui_picker_state &st = kui_picker();
    if (!st.open) return;
    ImGui::TextColored(colour(t, KUI_HEADING), "%s", kui_text(st.title));
    ImGui::TextColored(colour(t, KUI_TEXT_DIM), "%s",
                       kui_text("Built-in browser (no desktop file-picker service required)"));
    if (!st.filter_description.empty())
        ImGui::TextColored(colour(t, KUI_TEXT_DIM), kui_text("Showing: %s"), st.filter_description.c_str());
    ImGui::Dummy(ImVec2(0, 6));

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(kui_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::InputText("##builtin_picker_directory", st.folder, sizeof st.folder,
                         ImGuiInputTextFlags_EnterReturnsTrue))
        kui_picker_folder_entered();

    if (ImGui::Button(kui_text("Up"), ImVec2(82, 30))) kui_picker_up();
    ImGui::SameLine();
    if (ImGui::Button(kui_text("Home"), ImVec2(82, 30))) kui_picker_home();

    draw_entries();

    if (st.kind != KUI_FILE_FOLDER) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(kui_text(st.kind == KUI_FILE_SAVE ? "Save as" : "File"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (st.focus_name) {
            ImGui::SetKeyboardFocusHere();
            st.focus_name = false;
            select_frames = 3;
        }
        // The focus arrives a frame later, with the text selected, so that
        // typing replaces a filled-in path (even one typed there before,
        // whose cursor ImGui would otherwise keep).
        ImGuiInputTextFlags flags = select_frames > 0 ? ImGuiInputTextFlags_AutoSelectAll : 0;
        if (ImGui::InputText("##builtin_picker_selected", st.name, sizeof st.name, flags)) kui_picker_name_edited();
        if (select_frames > 0 && (ImGui::IsItemActive() || --select_frames == 0)) select_frames = 0;
    }
    if (st.message[0]) ImGui::TextColored(colour(t, KUI_WARN), "%s", kui_text(st.message));
    ImGui::Dummy(ImVec2(0, 6));

    // The label changes ("Save here", "Overwrite"); the ID does not.
    std::string main_label = std::string(kui_text(kui_picker_main_label())) + "##builtin_picker_main";
    if (ImGui::Button(main_label.c_str(), ImVec2(180, 34))) {
        std::string path;
        if (kui_picker_accept(&path)) {
            finish(in_popup, path.c_str());
            return;
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(kui_text("Cancel"), ImVec2(110, 34)) || (in_popup && kui_popup_cancel_key()))
        finish(in_popup, nullptr);
}

void kui_draw_builtin_picker_modal(kui_model *m, const kui_theme *t) {
    const kui_picker_state &st = kui_picker();
    if (!st.open || st.embedded) return;
    const char *id = "##builtin_picker_modal";
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Width 720, or the window's less a margin; a height of 0 fits the
    // contents every frame.
    const float room = ImGui::GetMainViewport()->Size.x - 32;
    ImGui::SetNextWindowSize(ImVec2(room < 720 ? room : 720, 0), ImGuiCond_Always);
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings))
        return;
    kui_draw_builtin_picker(m, t, true);
    ImGui::EndPopup();
}
