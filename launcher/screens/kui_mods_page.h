// The mods page: its two tabs (installed packages, and the features with
// their options) and the rules they draw by. The page keeps no copy of the
// catalog: each frame asks the mods provider for counts and rows, and every
// change is one provider call whose result ends in the status line. A plan
// built here lives for one frame only, so a change the provider refused is
// gone from the screen on the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/kui_file_dialog.h"
#include "mods/mod_ops.h"

struct kui_model;
struct kui_theme;

// A text field of a provider's row as a string, never past its array.
template <size_t N> std::string kui_mod_text(const char (&text)[N]) { return std::string(text, strnlen(text, N)); }

// ---- Drawing ----------------------------------------------------------------------

void kui_draw_mods_page(kui_model *m, const kui_theme *theme);
void kui_draw_mod_packages(kui_model *m, const kui_theme *theme);
void kui_draw_mod_features(kui_model *m, const kui_theme *theme);
// One option with the editor of its type, committed through the provider's
// set_option_value (the caller makes sure the slot exists).
void kui_draw_mod_option(kui_model *m, const mod_feature_row *feature, const mod_option_row *option);
// The feature's status line and its validation issues.
void kui_draw_mod_issues(kui_model *m, const kui_theme *theme, const mod_feature_row *feature);
// "by: " and the author text, the names of its links clickable.
void kui_draw_author_links(const char *author, const mod_author_link *links, int link_count,
                           const kui_theme *theme);
// The integer and text editors: true when a new value text was written to
// `out`.
bool kui_edit_mod_integer(const mod_option_row *option, char *out, size_t out_size);
bool kui_edit_mod_text(const mod_option_row *option, char *out, size_t out_size);
// The editor of an option's type (check box, choice combo over `choices`,
// text field, integer field), drawn disabled when asked; true when a new
// value text was written to `out`. Both tabs' options use it.
bool kui_mod_option_editor(const mod_option_row *option, const std::vector<mod_choice_row> &choices, bool disabled,
                           char *out, size_t out_size);
// A link in the heading colour that opens `url` (kui_mods_open_link), and
// "Source: " with the source link ("Project page" without a label).
void kui_draw_mod_link(const kui_theme *theme, const char *label, const char *url);
void kui_draw_mod_source(const kui_theme *theme, const char *label, const char *url);

// ---- Status and PLAY ----------------------------------------------------------------

// The provider's last error in the status line, or "The mod operation
// failed." when it has none.
void kui_mods_set_error_status(kui_model *m);
// PLAY's check: the provider reloads and verifies the selection for the boot
// path; false (with the reason in the status line) keeps the game from
// starting.
bool kui_mods_apply_check(kui_model *m);
// Whether the provider offers features (count, row, option row, toggle and
// option value): then the page has two tabs.
bool kui_mods_feature_api(const kui_mods_provider *p);

// ---- Listing and search -------------------------------------------------------------

bool kui_mod_feature_hidden(const kui_mods_provider *p, const mod_feature_row *row);
bool kui_mod_feature_listed(const kui_mods_provider *p, const mod_feature_row *row);
int kui_mod_feature_listed_count(const kui_mods_provider *p);
bool kui_mod_package_listed(const kui_mods_provider *p, const mod_package_row *row);
// Case-insensitive for ASCII letters only; an empty needle matches.
bool kui_mod_package_matches(const char *needle, const mod_package_row *row);
bool kui_mod_feature_matches(const char *needle, const mod_feature_row *row);

// ---- The package list ---------------------------------------------------------------

struct kui_mod_package_entry {
    int32_t index;
    mod_package_row row;
};
struct kui_mod_package_plan {
    std::vector<kui_mod_package_entry> shown;  // listed and matching, provider order
    bool any_listed = false;
};
// This frame's list; repairs the selection to the first listed package when
// it is not a listed one (whether or not the search hides that one).
kui_mod_package_plan kui_plan_mod_packages(kui_model *m);
// The list item's label: name, a line break and the version, with
// "  [enabled]" or "  [disabled]" in package mode.
std::string kui_mod_package_label(const mod_package_row *row, bool package_mode);
// The load failures' header ("1 mod package could not be loaded").
void kui_mods_load_failure_title(int count, char *out, size_t size);

// ---- The feature list ---------------------------------------------------------------

struct kui_mod_feature_entry {
    int32_t index;
    mod_feature_row row;
};
// Group, feature name, package id, feature id, each byte by byte.
bool kui_mod_feature_less(const kui_mod_feature_entry &a, const kui_mod_feature_entry &b);
struct kui_mod_feature_plan {
    std::vector<kui_mod_feature_entry> entries;  // listed, matching, sorted
    int listed = 0;
};
// This frame's list; clamps and repairs the selected feature.
kui_mod_feature_plan kui_plan_mod_features(kui_model *m);
// The list item: feature name, a line break, the package name (or id) and,
// after two blanks, the version.
std::string kui_mod_feature_label(const mod_feature_row *row);
const char *kui_maturity_label(int maturity);
const char *kui_maturity_note(int maturity);
// "Enable all" / "Disable all": all or nothing, a refusal rolls back what
// this call changed, last change first.
bool kui_mods_set_all_enabled(kui_model *m, bool on);

// ---- Options --------------------------------------------------------------------------

// The value text read as the integer editor shows it: base 10 with leading
// blanks and a sign; anything after the number, or a number out of range,
// gives the minimum; an empty text reads as 0.
int64_t kui_mod_integer_parse(const char *text, int64_t minimum);
// A value as committed: clamped to minimum..maximum, then down onto the grid
// of `step` from the minimum (a step below 1 counts as 1).
int64_t kui_mod_integer_snap(int64_t value, int64_t minimum, int64_t maximum, int64_t step);
// A boolean option is on only for the exact text "true".
inline bool kui_mod_boolean_checked(const char *value) { return value && std::string(value) == "true"; }
// The choice combo's preview: the first matching choice's label (its value
// when the label is empty), else the raw value text.
std::string kui_mod_choice_preview(const std::vector<mod_choice_row> &choices, const char *value);

// ---- Files a feature needs ------------------------------------------------------------

struct kui_mod_resource_view {
    std::string title;        // label, or label and " (optional)"
    std::string status;       // "Not selected" when the provider gave none
    int tone;                 // 0 verified, 1 warning, 2 muted
    std::string file_name;    // of the chosen path, "" when none
    std::string button;       // "Select file", "Change folder", ...
    bool folder;
    bool offers_clear;        // optional with a chosen path
    std::vector<std::string> patterns;  // the dialog filter cut at commas
};
kui_mod_resource_view kui_mod_resource_plan(const mod_resource_row *row);

// ---- Requests and their completions ---------------------------------------------------

const char *kui_mods_package_extension(const kui_mods_provider *p);
const char *kui_mods_package_description(const kui_mods_provider *p);
// The install request of either tab, its completion bound to the model and
// the provider of this moment.
kui_file_request kui_mods_install_request(kui_model *m, bool features_tab);
// Where the package browser starts: the folder the last package came from,
// else the mods folder beside the program.
std::string kui_mods_install_folder();
void kui_mods_install_folder_reset_for_tests();
kui_file_done kui_mod_install_chosen_plain(kui_model *m, const kui_mods_provider *p);
kui_file_done kui_mod_install_chosen(kui_model *m, const kui_mods_provider *p);
kui_file_done kui_mod_resource_chosen(kui_model *m, const kui_mods_provider *p, const char *package_id,
                                      const char *feature_id, const char *resource_id, const char *label);
kui_file_request kui_mod_resource_request(kui_model *m, const mod_feature_row *feature,
                                          const mod_resource_row *resource);

// ---- Author links ----------------------------------------------------------------------

struct kui_author_piece {
    std::string text;
    std::string url;  // empty: plain text
};
// The author text cut at the names of its links (a link counts when it has a
// name and a URL; the earliest name wins, the first link on a tie).
std::vector<kui_author_piece> kui_author_link_pieces(const char *author, const mod_author_link *links,
                                                     int link_count);
// Only web pages are opened (http:// or https://, no blanks or control
// characters): a package's link never reaches a file, a program or an option
// of the opener.
bool kui_mod_link_openable(const char *url);
// Opens a web page through the desktop's opener (the address as one argument,
// never through a shell); refused addresses are not opened. False when not
// opened.
bool kui_mods_open_link(const char *url);
// Where kui_mods_open_link hands an accepted address (tests record it);
// null restores the desktop's opener.
void kui_mods_set_link_opener(void (*opener)(const char *url));
