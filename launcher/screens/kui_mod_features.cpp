// The mods page's Features tab: every feature of every installed package in
// groups, switched one at a time or all at once, and the selected feature's
// details: where it comes from, its maturity, camera bindings, the files it
// needs, the provider's issues and its options with an editor of each type.
// The order, selection, maturity, all-or-nothing switching, integers, choices,
// files and their completions are in kui_mod_feature_rules.cpp.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "launcher/core/kui_input.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_widgets.h"
#include "launcher/screens/kui_mods_page.h"
#include "launcher/screens/kui_screen_draw.h"

namespace {

struct integer_entry {
    int64_t value = 0;
    std::string text;
    bool typed = false;  // the field was edited while active
};
// The integer editors' values being edited, by the field's ID; kept for the
// process (an entry is reloaded whenever its option's value text changes).
std::map<ImGuiID, integer_entry> integer_cache;

// The one text option being edited and its buffer.
char text_buffer[128];
ImGuiID text_editing = 0;

void muted(const kui_theme *t, const char *text) { ImGui::TextColored(kui_col(t, KUI_TEXT_DIM), "%s", text); }

void wrapped(ImVec4 colour, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

}  // namespace

bool kui_edit_mod_integer(const mod_option_row *o, char *out, size_t out_size) {
    ImGui::TextUnformatted(kui_mod_text(o->label).c_str());
    ImGui::SameLine(260);
    ImGui::SetNextItemWidth(230);
    ImGuiID id = ImGui::GetID("##integer");
    ImGui::PushID("##integer");
    ImGuiID text_id = ImGui::GetID("");
    ImGui::PopID();
    integer_entry &e = integer_cache[id];
    std::string value = kui_mod_text(o->value);
    if (e.text != value) {
        int64_t v = kui_mod_integer_parse(value.c_str(), o->min);
        e.value = o->max < o->min ? o->min : std::clamp(v, o->min, o->max);
        e.text = value;
        e.typed = false;
    }
    int64_t step = o->step < 1 ? 1 : o->step;
    bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.value, &step, &step, "%lld");
    bool typing = GImGui->ActiveId == text_id;
    bool commit = false;
    if (changed && typing) e.typed = true;
    else if (changed) commit = true;  // a step button
    if (!typing && e.typed) {
        e.typed = false;
        commit = true;
    }
    if (!commit) return false;
    e.value = kui_mod_integer_snap(e.value, o->min, o->max, o->step);
    kui_format_text(out, out_size, "%lld", (long long)e.value);
    e.text = out;
    return true;
}

bool kui_edit_mod_text(const mod_option_row *o, char *out, size_t out_size) {
    ImGui::TextUnformatted(kui_mod_text(o->label).c_str());
    ImGui::SameLine(260);
    ImGui::SetNextItemWidth(230);
    ImGuiID id = ImGui::GetID("##text");
    // Only the option being edited uses the shared buffer; the others show
    // their value from a copy, so drawing them never overwrites an edit.
    char shown[128];
    bool editing = text_editing == id;
    if (!editing) kui_copy_text(shown, kui_mod_text(o->value).c_str());
    ImGui::InputText("##text", editing ? text_buffer : shown, 128);
    if (ImGui::IsItemActivated() && !editing) {
        memcpy(text_buffer, shown, sizeof text_buffer);
        text_editing = id;
    }
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        kui_copy_text(out, out_size, editing ? text_buffer : shown);
        if (text_editing == id) text_editing = 0;
        return true;
    }
    if (ImGui::IsItemDeactivated() && text_editing == id) text_editing = 0;
    return false;
}

bool kui_mod_option_editor(const mod_option_row *o, const std::vector<mod_choice_row> &choices, bool disabled,
                           char *out, size_t out_size) {
    kui_copy_text(out, out_size, kui_mod_text(o->value).c_str());
    if (disabled) ImGui::BeginDisabled();
    bool changed = false;
    if (o->type == 0) {
        bool on = kui_mod_boolean_checked(kui_mod_text(o->value).c_str());
        if (ImGui::Checkbox(kui_mod_text(o->label).c_str(), &on)) {
            kui_copy_text(out, out_size, on ? "true" : "false");
            changed = true;
        }
    } else if (o->type == 1) {
        ImGui::TextUnformatted(kui_mod_text(o->label).c_str());
        ImGui::SameLine(260);
        ImGui::SetNextItemWidth(230);
        std::string value = kui_mod_text(o->value);
        if (kui_begin_combo("##choice", kui_mod_choice_preview(choices, value.c_str()).c_str())) {
            for (size_t i = 0; i < choices.size(); i++) {
                const mod_choice_row &c = choices[i];
                bool current = kui_mod_text(c.value) == value;
                ImGui::PushID((int)i);
                if (ImGui::Selectable(kui_mod_text(c.label).c_str(), current)) {
                    kui_copy_text(out, out_size, kui_mod_text(c.value).c_str());
                    changed = true;
                }
                if (current) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    } else if (o->type == 3) {
        changed = kui_edit_mod_text(o, out, out_size);
    } else {
        changed = kui_edit_mod_integer(o, out, out_size);
    }
    if (o->description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420);
        ImGui::TextUnformatted(kui_mod_text(o->description).c_str());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    if (disabled) ImGui::EndDisabled();
    return changed && !disabled;
}

void kui_draw_mod_option(kui_model *m, const mod_feature_row *f, const mod_option_row *o) {
    const kui_mods_provider *p = m->desc.mods;
    ImGui::PushID(o->id);
    std::vector<mod_choice_row> choices;
    for (int c = 0; o->type == 1 && p->choice_row && c < (int)o->choice_count; c++) {
        mod_choice_row choice{};
        if (p->choice_row(p->user_data, f->package_id, f->id, o->id, c, &choice)) choices.push_back(choice);
    }
    char value[128];
    if (kui_mod_option_editor(o, choices, o->locked != 0, value, sizeof value) &&
        !p->set_option_value(p->user_data, f->package_id, f->id, o->id, value))
        kui_mods_set_error_status(m);
    ImGui::PopID();
}

void kui_draw_mod_issues(kui_model *m, const kui_theme *t, const mod_feature_row *f) {
    const kui_mods_provider *p = m->desc.mods;
    if (f->status[0]) {
        ImGui::Spacing();
        wrapped(kui_col(t, f->needs_attention ? KUI_WARN : KUI_TEXT_DIM), kui_mod_text(f->status).c_str());
    }
    if (!p->issue_count || !p->issue_row) return;
    int count = p->issue_count(p->user_data, f->package_id, f->id);
    if (count <= 0) return;
    ImGui::Spacing();
    ImGui::TextColored(kui_col(t, KUI_HEADING), "%s", kui_text("Validation"));
    ImGui::Separator();
    for (int i = 0; i < count; i++) {
        mod_issue_row issue{};
        if (!p->issue_row(p->user_data, f->package_id, f->id, i, &issue)) continue;
        ImGui::PushID(i);
        wrapped(kui_col(t, issue.severity == 2 ? KUI_WARN : KUI_TEXT_DIM), kui_mod_text(issue.message).c_str());
        if (issue.kind[0]) {
            char text[256];
            kui_format_text(text, sizeof text, kui_text("Resource: %s"), kui_mod_text(issue.kind).c_str());
            wrapped(kui_col(t, KUI_TEXT_DIM), text);
        }
        if (issue.related_feature_id[0]) {
            char text[256];
            std::string pkg = kui_mod_text(issue.related_package_id);
            kui_format_text(text, sizeof text, kui_text("Also involved: %s%s%s"), pkg.c_str(),
                            pkg.empty() ? "" : " / ", kui_mod_text(issue.related_feature_id).c_str());
            wrapped(kui_col(t, KUI_TEXT_DIM), text);
        }
        ImGui::PopID();
    }
}

namespace {

void draw_feature_list(kui_model *m, const kui_theme *t, const kui_mod_feature_plan &plan) {
    const kui_mods_provider *p = m->desc.mods;
    kui_child("##mod_feature_list", ImVec2(330, 0), ImGuiChildFlags_Border);
    size_t i = 0;
    while (i < plan.entries.size()) {
        std::string group = kui_mod_text(plan.entries[i].row.group);
        size_t end = i;
        while (end < plan.entries.size() && kui_mod_text(plan.entries[end].row.group) == group) end++;
        std::string header = group.empty() ? std::string(kui_text("General")) + "##general" : group;
        // A search opens every group for as long as it lasts; the state the
        // user left each group in is put back, so clearing it restores them.
        ImGuiStorage *storage = ImGui::GetStateStorage();
        ImGuiID header_id = ImGui::GetID(header.c_str());
        int user_open = storage->GetInt(header_id, 1);
        if (m->mods_search[0]) ImGui::SetNextItemOpen(true);
        bool open = ImGui::CollapsingHeader(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
        if (m->mods_search[0]) storage->SetInt(header_id, user_open);
        for (; open && i < end; i++) {
            const kui_mod_feature_entry &e = plan.entries[i];
            ImGui::PushID(e.row.package_id);
            ImGui::PushID(e.row.id);
            bool on = e.row.enabled != 0;
            std::string box = "##enabled " + kui_mod_text(e.row.name);
            if (ImGui::Checkbox(box.c_str(), &on) &&
                !p->set_feature_enabled(p->user_data, e.row.package_id, e.row.id, on ? 1 : 0))
                kui_mods_set_error_status(m);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_text(e.row.enabled ? "Disable" : "Enable"));
            if (e.row.needs_attention) {
                ImGui::SameLine();
                ImGui::TextColored(kui_col(t, KUI_WARN), "!");
                if (e.row.status[0] && ImGui::IsItemHovered())
                    ImGui::SetTooltip("%s", kui_mod_text(e.row.status).c_str());
            }
            if (const char *label = kui_maturity_label(e.row.maturity)) {
                ImGui::SameLine();
                ImGui::TextColored(kui_col(t, e.row.maturity == 2 ? KUI_ACCENT : KUI_WARN), "%s",
                                   e.row.maturity == 2 ? "DEV" : "EXP");
                if (ImGui::IsItemHovered())
                    ImGui::SetTooltip("%s\n%s", kui_text(label), kui_text(kui_maturity_note(e.row.maturity)));
            }
            ImGui::SameLine();
            if (ImGui::Selectable(kui_mod_feature_label(&e.row).c_str(), e.index == m->mods_selected_feature, 0,
                                  ImVec2(0, 44)))
                m->mods_selected_feature = e.index;
            ImGui::PopID();
            ImGui::PopID();
        }
        i = end;
    }
    if (plan.entries.empty())
        muted(t, kui_text(plan.listed > 0 ? "No matching features." : "No mod features installed."));
    ImGui::EndChild();
}

void draw_files(kui_model *m, const kui_theme *t, const mod_feature_row *f) {
    const kui_mods_provider *p = m->desc.mods;
    if (!p->resource_count || !p->resource_row || !p->set_resource_path) return;
    int count = p->resource_count(p->user_data, f->package_id, f->id);
    if (count <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(kui_col(t, KUI_HEADING), "%s", kui_text("Files"));
    for (int i = 0; i < count; i++) {
        mod_resource_row r{};
        if (!p->resource_row(p->user_data, f->package_id, f->id, i, &r)) continue;
        kui_mod_resource_view v = kui_mod_resource_plan(&r);
        ImGui::PushID(r.id);
        ImGui::TextUnformatted(v.title.c_str());
        if (r.description[0]) ImGui::TextWrapped("%s", kui_mod_text(r.description).c_str());
        int colour = v.tone == 0 ? KUI_ACCENT : v.tone == 1 ? KUI_WARN : KUI_TEXT_DIM;
        wrapped(kui_col(t, colour), v.status.c_str());
        if (r.path[0]) {
            muted(t, v.file_name.c_str());
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_mod_text(r.path).c_str());
        }
        if (ImGui::Button(kui_text(v.button.c_str()))) kui_run_file_dialog(m, kui_mod_resource_request(m, f, &r));
        if (v.offers_clear) {
            ImGui::SameLine();
            if (ImGui::Button(kui_text("Clear selection"))) {
                if (p->set_resource_path(p->user_data, f->package_id, f->id, r.id, ""))
                    kui_format_text(m->mods_status, sizeof m->mods_status,
                                    "%s selection cleared. Changes apply on PLAY.", kui_mod_text(r.label).c_str());
                else
                    kui_mods_set_error_status(m);
            }
        }
        ImGui::Spacing();
        ImGui::PopID();
    }
}

void draw_feature_detail(kui_model *m, const kui_theme *t, const kui_mod_feature_plan &plan) {
    const kui_mods_provider *p = m->desc.mods;
    mod_feature_row f{};
    if (plan.listed == 0 || !p->feature_row(p->user_data, m->mods_selected_feature, &f) ||
        !kui_mod_feature_listed(p, &f)) {
        muted(t, kui_text("Install or select a feature to configure it."));
        return;
    }
    ImGui::TextColored(kui_col(t, KUI_ACCENT), "%s", kui_mod_text(f.name).c_str());
    ImVec4 maturity_colour = kui_col(t, f.maturity == 2 ? KUI_ACCENT : KUI_WARN);
    if (const char *label = kui_maturity_label(f.maturity)) {
        ImGui::SameLine();
        ImGui::TextColored(maturity_colour, "%s", kui_text(label));
    }
    if (f.group[0]) {
        ImGui::SameLine();
        muted(t, kui_mod_text(f.group).c_str());
    }
    char from[300];
    kui_format_text(from, sizeof from, "%s %s%s%s", kui_text("From"),
                    f.package_name[0] ? kui_mod_text(f.package_name).c_str() : kui_mod_text(f.package_id).c_str(),
                    f.package_version[0] ? " " : "", kui_mod_text(f.package_version).c_str());
    muted(t, from);
    kui_draw_author_links(kui_mod_text(f.package_author).c_str(), f.author_links, f.author_link_count, t);
    kui_draw_mod_source(t, kui_mod_text(f.source_label).c_str(), kui_mod_text(f.source_url).c_str());
    if (const char *note = kui_maturity_note(f.maturity)) {
        wrapped(maturity_colour, kui_text(note));
        ImGui::Spacing();
    }
    if (f.description[0]) ImGui::TextWrapped("%s", kui_mod_text(f.description).c_str());
    ImGui::Spacing();
    if (f.camera_controls) {
        ImGui::Separator();
        ImGui::Spacing();
        ImGui::TextColored(kui_col(t, KUI_HEADING), "%s", kui_text("3D camera controls"));
        ImGui::TextWrapped("%s", kui_text(f.enabled ? "This mod adds live camera input. Review the current right-stick "
                                                      "and keyboard bindings before playing."
                                                    : "Enable this feature to expose its camera bindings on the "
                                                      "Controller page."));
        if (f.enabled && ImGui::Button(kui_text("Review Camera Bindings"))) kui_open_controller_view(m, 0);
        ImGui::Spacing();
    }
    draw_files(m, t, &f);
    kui_draw_mod_issues(m, t, &f);
    if (f.option_count == 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    std::string previous_group;
    for (int i = 0; i < (int)f.option_count; i++) {
        mod_option_row o{};
        if (!p->option_row(p->user_data, f.package_id, f.id, i, &o)) continue;
        std::string group = kui_mod_text(o.group);
        if (group != previous_group) {
            ImGui::Spacing();
            ImGui::TextColored(kui_col(t, KUI_HEADING), "%s", group.empty() ? kui_text("Configuration") : group.c_str());
            ImGui::Separator();
        }
        previous_group = group;
        kui_draw_mod_option(m, &f, &o);
    }
}

}  // namespace

void kui_draw_mod_features(kui_model *m, const kui_theme *t) {
    const kui_mods_provider *p = m->desc.mods;
    if (!kui_mods_feature_api(p)) return;
    char install[64];
    kui_format_text(install, sizeof install, "%s %s", kui_text("Install"), kui_mods_package_extension(p));
    if (ImGui::Button(install)) kui_run_file_dialog(m, kui_mods_install_request(m, true));
    ImGui::SameLine();
    if (ImGui::Button(kui_text("Enable all"))) kui_mods_set_all_enabled(m, true);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_text("Enable every installed mod feature"));
    ImGui::SameLine();
    if (ImGui::Button(kui_text("Disable all"))) kui_mods_set_all_enabled(m, false);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_text("Disable every installed mod feature"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", kui_text("Search features, groups, packages..."), m->mods_search,
                             sizeof m->mods_search);
    if (m->mods_status[0]) wrapped(kui_col(t, KUI_WARN), m->mods_status);
    ImGui::Spacing();

    kui_mod_feature_plan plan = kui_plan_mod_features(m);
    draw_feature_list(m, t, plan);
    ImGui::SameLine();
    kui_child("##mod_feature_detail", ImVec2(0, 0), ImGuiChildFlags_Border);
    draw_feature_detail(m, t, plan);
    ImGui::EndChild();
}
