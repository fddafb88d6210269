// The mods page's Features tab: every feature of every installed package in
// groups, switched one at a time or all at once, and the selected feature's
// details: where it comes from, its maturity, camera bindings, the files it
// needs, the provider's issues and its options with an editor of each type.
//
// [rules] order, selection, maturity, all-or-nothing switching, integers,
//         choices, files and their completions
// [draw]  the tab, the option editors and the issues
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

// ---- [rules] ---------------------------------------------------------------------------

namespace {

template <size_t N> std::string field(const char (&text)[N]) { return std::string(text, strnlen(text, N)); }

std::string error_of(const kui_mods_provider *p) {
    const char *e = p && p->last_error ? p->last_error(p->user_data) : nullptr;
    return e && e[0] ? std::string(e) : std::string("The mod operation failed.");
}

int compare_bytes(const char *a, const char *b, size_t n) {
    return strncmp(a, b, n);  // unsigned bytes, as memcmp; stops at the zero
}

}  // namespace

bool kui_mod_feature_less(const kui_mod_feature_entry &a, const kui_mod_feature_entry &b) {
    if (int c = compare_bytes(a.row.group, b.row.group, sizeof a.row.group)) return c < 0;
    if (int c = compare_bytes(a.row.name, b.row.name, sizeof a.row.name)) return c < 0;
    if (int c = compare_bytes(a.row.package_id, b.row.package_id, sizeof a.row.package_id)) return c < 0;
    return compare_bytes(a.row.id, b.row.id, sizeof a.row.id) < 0;
}

kui_mod_feature_plan kui_plan_mod_features(kui_model *m) {
    kui_mod_feature_plan plan;
    const kui_mods_provider *p = m ? m->desc.mods : nullptr;
    if (!kui_mods_feature_api(p)) return plan;
    int count = p->feature_count(p->user_data);
    if (count <= 0) m->mods_selected_feature = 0;
    else if (m->mods_selected_feature >= count) m->mods_selected_feature = count - 1;
    int first = -1;
    bool selected_listed = false;
    for (int i = 0; i < count; i++) {
        kui_mod_feature_entry e{};
        e.index = i;
        if (!p->feature_row(p->user_data, i, &e.row) || !kui_mod_feature_listed(p, &e.row)) continue;
        plan.listed++;
        if (i == m->mods_selected_feature) selected_listed = true;
        if (first < 0) first = i;
        if (kui_mod_feature_matches(m->mods_search, &e.row)) plan.entries.push_back(e);
    }
    std::stable_sort(plan.entries.begin(), plan.entries.end(), kui_mod_feature_less);
    if (!selected_listed && first >= 0) m->mods_selected_feature = plan.entries.empty() ? first : plan.entries[0].index;
    return plan;
}

std::string kui_mod_feature_label(const mod_feature_row *row) {
    std::string label = field(row->name) + "\n" + (row->package_name[0] ? field(row->package_name) : field(row->package_id));
    if (row->package_version[0]) label += "  " + field(row->package_version);
    return label;
}

const char *kui_maturity_label(int maturity) {
    return maturity == 1 ? "EXPERIMENTAL" : maturity == 2 ? "DEVELOPER" : nullptr;
}

const char *kui_maturity_note(int maturity) {
    if (maturity == 1)
        return "Works, but has not been validated on this game. Expect rough edges, and turn it off if something "
               "looks wrong.";
    if (maturity == 2)
        return "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you "
               "are seeing it because this is a local build.";
    return nullptr;
}

bool kui_mods_set_all_enabled(kui_model *m, bool on) {
    const kui_mods_provider *p = m ? m->desc.mods : nullptr;
    if (!p || !p->feature_count || !p->feature_row || !p->set_feature_enabled) return false;
    int count = p->feature_count(p->user_data);
    std::vector<mod_feature_row> rows(count > 0 ? (size_t)count : 0);
    for (int i = 0; i < count; i++) {
        rows[(size_t)i] = {};
        if (!p->feature_row(p->user_data, i, &rows[(size_t)i])) {
            kui_copy_text(m->mods_status, error_of(p).c_str());
            return false;
        }
    }
    std::vector<size_t> changed;
    for (size_t i = 0; i < rows.size(); i++) {
        const mod_feature_row &r = rows[i];
        if (kui_mod_feature_hidden(p, &r) || (r.enabled != 0) == on) continue;
        if (p->set_feature_enabled(p->user_data, r.package_id, r.id, on ? 1 : 0)) {
            changed.push_back(i);
            continue;
        }
        const char *e = p->last_error ? p->last_error(p->user_data) : nullptr;
        char kept[256] = "";
        if (e) kui_copy_text(kept, e);
        for (size_t k = changed.size(); k-- > 0;) {
            const mod_feature_row &back = rows[changed[k]];
            p->set_feature_enabled(p->user_data, back.package_id, back.id, back.enabled ? 1 : 0);
        }
        kui_copy_text(m->mods_status, kept[0] ? kept : error_of(p).c_str());
        return false;
    }
    kui_copy_text(m->mods_status, on ? "All mod features enabled. Changes apply on PLAY."
                                     : "All mod features disabled. Changes apply on PLAY.");
    return true;
}

int64_t kui_mod_integer_parse(const char *text, int64_t minimum) {
    if (!text) return 0;
    const char *s = text;
    while (*s == ' ' || *s == '\t') s++;
    if (!*s) return 0;
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(s, &end, 10);
    if (end == s || *end || errno == ERANGE) return minimum;
    return (int64_t)v;
}

int64_t kui_mod_integer_snap(int64_t value, int64_t minimum, int64_t maximum, int64_t step) {
    if (maximum < minimum) return minimum;
    if (value < minimum) value = minimum;
    if (value > maximum) value = maximum;
    if (step < 1) step = 1;
    // The distance from the minimum in unsigned arithmetic: a range wider
    // than half of the 64-bit one does not overflow.
    uint64_t offset = (uint64_t)value - (uint64_t)minimum;
    return (int64_t)((uint64_t)value - offset % (uint64_t)step);
}

std::string kui_mod_choice_preview(const std::vector<mod_choice_row> &choices, const char *value) {
    std::string v = value ? value : "";
    for (const mod_choice_row &c : choices)
        if (field(c.value) == v) return c.label[0] ? field(c.label) : field(c.value);
    return v;
}

kui_mod_resource_view kui_mod_resource_plan(const mod_resource_row *row) {
    kui_mod_resource_view v{};
    std::string label = field(row->label), path = field(row->path), kind = field(row->kind);
    v.title = row->required ? label : label + " " + "(optional)";
    v.status = row->status[0] ? field(row->status) : std::string("Not selected");
    v.tone = row->verified ? 0 : row->required || !path.empty() ? 1 : 2;
    size_t slash = path.find_last_of("/\\");
    v.file_name = slash == std::string::npos ? path : path.substr(slash + 1);
    v.folder = kind == "directory" || kind == "folder";
    bool chosen = !path.empty();
    v.button = v.folder ? (chosen ? "Change folder" : "Select folder") : (chosen ? "Change file" : "Select file");
    v.offers_clear = !row->required && chosen;
    std::string filter = field(row->filter);
    size_t at = 0;
    while (at <= filter.size()) {
        size_t comma = filter.find(',', at);
        if (comma == std::string::npos) comma = filter.size();
        if (comma > at) v.patterns.push_back(filter.substr(at, comma - at));
        at = comma + 1;
    }
    return v;
}

kui_file_done kui_mod_resource_chosen(kui_model *m, const kui_mods_provider *p, const char *package_id,
                                      const char *feature_id, const char *resource_id, const char *label) {
    std::string pkg = package_id ? package_id : "", feat = feature_id ? feature_id : "",
                res = resource_id ? resource_id : "", name = label ? label : "";
    return [m, p, pkg, feat, res, name](const char *path) {
        if (!path) return;
        if (p && p->set_resource_path &&
            p->set_resource_path(p->user_data, pkg.c_str(), feat.c_str(), res.c_str(), path)) {
            kui_format_text(m->mods_status, sizeof m->mods_status, "%s verified. Changes apply on PLAY.", name.c_str());
            return;
        }
        kui_copy_text(m->mods_status, error_of(m->desc.mods).c_str());
    };
}

kui_file_request kui_mod_resource_request(kui_model *m, const mod_feature_row *feature,
                                          const mod_resource_row *resource) {
    kui_mod_resource_view v = kui_mod_resource_plan(resource);
    kui_file_request r;
    r.title = field(resource->label);
    if (v.folder) {
        r.kind = KUI_FILE_FOLDER;
    } else {
        r.kind = KUI_FILE_OPEN;
        r.filters = v.patterns;
        r.filter_description = field(resource->filter_description);
    }
    r.on_done = kui_mod_resource_chosen(m, m ? m->desc.mods : nullptr, field(feature->package_id).c_str(),
                                        field(feature->id).c_str(), field(resource->id).c_str(),
                                        field(resource->label).c_str());
    return r;
}

// ---- [draw] ----------------------------------------------------------------------------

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
    ImGui::TextUnformatted(field(o->label).c_str());
    ImGui::SameLine(260);
    ImGui::SetNextItemWidth(230);
    ImGuiID id = ImGui::GetID("##integer");
    ImGui::PushID("##integer");
    ImGuiID text_id = ImGui::GetID("");
    ImGui::PopID();
    integer_entry &e = integer_cache[id];
    std::string value = field(o->value);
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
    ImGui::TextUnformatted(field(o->label).c_str());
    ImGui::SameLine(260);
    ImGui::SetNextItemWidth(230);
    ImGuiID id = ImGui::GetID("##text");
    // Only the option being edited uses the shared buffer; the others show
    // their value from a copy, so drawing them never overwrites an edit.
    char shown[128];
    bool editing = text_editing == id;
    if (!editing) kui_copy_text(shown, field(o->value).c_str());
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
    kui_copy_text(out, out_size, field(o->value).c_str());
    if (disabled) ImGui::BeginDisabled();
    bool changed = false;
    if (o->type == 0) {
        bool on = kui_mod_boolean_checked(field(o->value).c_str());
        if (ImGui::Checkbox(field(o->label).c_str(), &on)) {
            kui_copy_text(out, out_size, on ? "true" : "false");
            changed = true;
        }
    } else if (o->type == 1) {
        ImGui::TextUnformatted(field(o->label).c_str());
        ImGui::SameLine(260);
        ImGui::SetNextItemWidth(230);
        std::string value = field(o->value);
        if (kui_begin_combo("##choice", kui_mod_choice_preview(choices, value.c_str()).c_str())) {
            for (size_t i = 0; i < choices.size(); i++) {
                const mod_choice_row &c = choices[i];
                bool current = field(c.value) == value;
                ImGui::PushID((int)i);
                if (ImGui::Selectable(field(c.label).c_str(), current)) {
                    kui_copy_text(out, out_size, field(c.value).c_str());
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
        ImGui::TextUnformatted(field(o->description).c_str());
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
        wrapped(kui_col(t, f->needs_attention ? KUI_WARN : KUI_TEXT_DIM), field(f->status).c_str());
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
        wrapped(kui_col(t, issue.severity == 2 ? KUI_WARN : KUI_TEXT_DIM), field(issue.message).c_str());
        if (issue.kind[0]) {
            char text[256];
            kui_format_text(text, sizeof text, kui_text("Resource: %s"), field(issue.kind).c_str());
            wrapped(kui_col(t, KUI_TEXT_DIM), text);
        }
        if (issue.related_feature_id[0]) {
            char text[256];
            std::string pkg = field(issue.related_package_id);
            kui_format_text(text, sizeof text, kui_text("Also involved: %s%s%s"), pkg.c_str(),
                            pkg.empty() ? "" : " / ", field(issue.related_feature_id).c_str());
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
        std::string group = field(plan.entries[i].row.group);
        size_t end = i;
        while (end < plan.entries.size() && field(plan.entries[end].row.group) == group) end++;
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
            std::string box = "##enabled " + field(e.row.name);
            if (ImGui::Checkbox(box.c_str(), &on) &&
                !p->set_feature_enabled(p->user_data, e.row.package_id, e.row.id, on ? 1 : 0))
                kui_mods_set_error_status(m);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kui_text(e.row.enabled ? "Disable" : "Enable"));
            if (e.row.needs_attention) {
                ImGui::SameLine();
                ImGui::TextColored(kui_col(t, KUI_WARN), "!");
                if (e.row.status[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", field(e.row.status).c_str());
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
        if (r.description[0]) ImGui::TextWrapped("%s", field(r.description).c_str());
        int colour = v.tone == 0 ? KUI_ACCENT : v.tone == 1 ? KUI_WARN : KUI_TEXT_DIM;
        wrapped(kui_col(t, colour), v.status.c_str());
        if (r.path[0]) {
            muted(t, v.file_name.c_str());
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", field(r.path).c_str());
        }
        if (ImGui::Button(kui_text(v.button.c_str()))) kui_run_file_dialog(m, kui_mod_resource_request(m, f, &r));
        if (v.offers_clear) {
            ImGui::SameLine();
            if (ImGui::Button(kui_text("Clear selection"))) {
                if (p->set_resource_path(p->user_data, f->package_id, f->id, r.id, ""))
                    kui_format_text(m->mods_status, sizeof m->mods_status,
                                    "%s selection cleared. Changes apply on PLAY.", field(r.label).c_str());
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
    ImGui::TextColored(kui_col(t, KUI_ACCENT), "%s", field(f.name).c_str());
    ImVec4 maturity_colour = kui_col(t, f.maturity == 2 ? KUI_ACCENT : KUI_WARN);
    if (const char *label = kui_maturity_label(f.maturity)) {
        ImGui::SameLine();
        ImGui::TextColored(maturity_colour, "%s", kui_text(label));
    }
    if (f.group[0]) {
        ImGui::SameLine();
        muted(t, field(f.group).c_str());
    }
    char from[300];
    kui_format_text(from, sizeof from, "%s %s%s%s", kui_text("From"),
                    f.package_name[0] ? field(f.package_name).c_str() : field(f.package_id).c_str(),
                    f.package_version[0] ? " " : "", field(f.package_version).c_str());
    muted(t, from);
    kui_draw_author_links(field(f.package_author).c_str(), f.author_links, f.author_link_count, t);
    kui_draw_mod_source(t, field(f.source_label).c_str(), field(f.source_url).c_str());
    if (const char *note = kui_maturity_note(f.maturity)) {
        wrapped(maturity_colour, kui_text(note));
        ImGui::Spacing();
    }
    if (f.description[0]) ImGui::TextWrapped("%s", field(f.description).c_str());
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
        std::string group = field(o.group);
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
