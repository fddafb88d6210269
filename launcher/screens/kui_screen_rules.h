// The rules of the launcher's screens as plain functions of the model: which
// view a button leads to, what the footer offers, what PLAY does, which rows a
// panel shows and whether they are enabled, which texts and colours a verdict
// takes. The draw code calls them every frame; the tests call them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct kui_model;
struct kui_theme;

// ---- Views ---------------------------------------------------------------------

enum : int {
    KUI_VIEW_DASHBOARD = 0,
    KUI_VIEW_SETTINGS = 1,
    KUI_VIEW_CONTROLLER = 2,
    KUI_VIEW_ONLINE_LOBBIES = 3,
    KUI_VIEW_MODS = 4,
    KUI_VIEW_ASSIST = 5,
    KUI_VIEW_CREDITS = 6,
    KUI_VIEW_LOBBY_ROOM = 7,
    KUI_VIEW_NETPLAY_MODE = 8,
    KUI_VIEW_SIGN_IN = 9,
};

// ---- Header ----------------------------------------------------------------------

struct kui_header_button {
    const char *label;
    int view;  // where it leads
};
// The header's buttons on the current view, left to right (at most 4): the
// dashboard's Settings and its optional buttons, "< Back" on the other views,
// none on the lobby room and the two online views' name button aside.
int kui_header_buttons(const kui_model *m, kui_header_button *out, int max);
// Where "< Back" leads from a view.
int kui_back_target(int view);
// Views that change without input (the online pages keep in touch with the
// lobby and count down), so the loop draws them at the display's rate.
bool kui_view_keeps_drawing(int view);
// Where Escape leads: where the header's "< Back" would, or -1 where there is
// none (the dashboard, a lobby room) or a binding capture or Auto Map owns
// the key.
int kui_escape_target(const kui_model *m);
// Width of a right-aligned header row of n optional buttons besides Settings.
float kui_header_row_width(int optional_count);
// The lobby room's summary: "LOBBY" without mods, else the mods of the match.
void kui_mods_summary(const kui_model *m, char *out, size_t size);

// ---- Lobby room follow-up ---------------------------------------------------------

// In a room: the provider's in_room answer, else the model's flag.
bool kui_in_lobby_room(const kui_model *m);
// Once a frame before the body: a room shows the room view, a room gone
// shows the lobby list.
void kui_follow_lobby_room(kui_model *m);

// ---- Footer and PLAY ---------------------------------------------------------------

struct kui_footer_plan {
    bool skip_checkbox;     // "Skip launcher on boot" (dashboard)
    bool restore_defaults;  // "Restore Defaults" (settings, with host defaults)
    bool lobby_footer;      // the lobby room draws its own row; nothing else
    bool online_footer;     // the lobby list's actions; no PLAY
    bool quit_game;         // "QUIT GAME" (opened over a running game)
    bool netplay;           // "NETPLAY"
    bool play;              // the PLAY / RESUME card
    const char *play_label;
    bool play_enabled;
    bool start_moves_focus;  // Start, B or Backspace focus the footer
};
kui_footer_plan kui_plan_footer(const kui_model *m);

// PLAY can be pressed (a BIOS that needs a rebuild counts: it opens its popup).
bool kui_play_enabled(const kui_model *m);
// The tooltip of a disabled PLAY ("" when enabled).
const char *kui_play_hint(const kui_model *m);
// What PLAY does: a BIOS that needs a rebuild opens its popup; otherwise the
// patched image is prepared and the mods commit the selection for the boot
// path, and the launcher ends with play. False when it stopped short (the
// popup, a mods error in the mods status, or the mods page after a failed
// patch). A disabled PLAY does nothing.
bool kui_press_play(kui_model *m);
// A click on the disabled PLAY: the set-up wizard opens in generate mode.
void kui_press_disabled_play(kui_model *m);

// ---- Automatch (online footer) ------------------------------------------------------

struct kui_automatch_view {
    bool slot;        // the provider has the automatch_available slot
    bool available;   // and it answers non-zero
    bool queued;      // state 1
    bool offer_open;  // state 2 or 3
    bool enabled;     // the control can be pressed
    int pool;         // players waiting
    int queued_secs;
};
kui_automatch_view kui_automatch_state(const kui_model *m);
// "⚡ Automatch", or "⚡ Queued m:ss" while queued (before emoji substitution).
void kui_automatch_label(const kui_model *m, char *out, size_t size);
const char *kui_automatch_tooltip(const kui_model *m);
// The online footer lays its actions out in a row from this width up.
constexpr float kui_online_footer_row_width = 708;

// ---- Popups ----------------------------------------------------------------------

// The launcher-wide modals in the order the window draws them. A modal whose
// flag is set opens only while no other popup is open, so when two are wanted
// at once the earlier one shows first and the later one after it closes.
int kui_launcher_popup_count();
const char *kui_launcher_popup_name(int index);

// ---- Sections ---------------------------------------------------------------------

struct kui_section {
    const char *id;
    int32_t page;       // 0 dashboard, 1 settings, 2 controller configuration
    int32_t placement;  // 0 main column, 1 right-hand stack, 2 full width below
    bool (*visible)(const kui_model *m);  // null: always
    void (*draw)(kui_model *m, const kui_theme *theme);
};
// Twelve rows and a row whose id is null.
extern const kui_section kui_section_table[];

// The row for `id` when the list names it and its predicate accepts the
// model; null otherwise (also for a null list or id).
const kui_section *kui_find_section(const char *const *ids, const char *id, const kui_model *m);
// The host offers one of the twelve options of the full DISPLAY layout.
bool kui_display_options_offered(const kui_model *m);
// 1 PlayStation, 2 Game Boy Advance, 3 Super Nintendo, 0 other (null too).
int kui_console_family(const char *platform_name);
// The DISPLAY and AUDIO panels grow with their rows (long) or fit a fixed box.
bool kui_display_section_long(const kui_model *m);
bool kui_audio_section_long(const kui_model *m);

// Card grids: columns for n cards of at least `min_card` in width w with gap g
// (at least 1, at most n), and the card width.
int kui_card_columns(int n, float width, float gap, float min_card = 300);
float kui_card_width(int columns, float width, float gap);

// ---- Dashboard -----------------------------------------------------------------------

// The dashboard lays out in two columns from this window width up.
constexpr int kui_dashboard_two_column_width = 820;
struct kui_dashboard_plan {
    bool two_columns;
    const kui_section *game, *controller, *save, *tpak, *identity;
    int game_compact;           // the game panel fills the left column
    bool controller_scrolls;    // 3+ players: the cards scroll in their own box
};
kui_dashboard_plan kui_plan_dashboard(const kui_model *m, int window_width);

// ---- Settings page -------------------------------------------------------------------

struct kui_settings_plan {
    bool two_columns;
    const kui_section *video, *audio;
    const kui_section *stacked[12];  // the right-hand stack, in list order
    const char *stacked_ids[12];
    int stacked_count;
    const kui_section *hotkeys_below;  // full width under both columns
};
// `column_min`: the narrowest column that holds a row (label + widget + gaps).
kui_settings_plan kui_plan_settings(const kui_model *m, float width, float gap, float column_min);

// ---- DISPLAY and AUDIO panels -------------------------------------------------------

enum kui_display_row : int {
    KUI_ROW_WINDOW_SIZE,
    KUI_ROW_WINDOW_SCALE,
    KUI_ROW_INTEGER_SCALING,
    KUI_ROW_RENDERER,
    KUI_ROW_SUPERSAMPLING,
    KUI_ROW_FULLSCREEN,
    KUI_ROW_SCREEN_LAYOUT,
    KUI_ROW_ASPECT,
    KUI_ROW_SCALING_FILTER,
    KUI_ROW_TEXTURE_FILTERING,
    KUI_ROW_LINEAR_FILTERING,
    KUI_ROW_FRAME_BLENDING,
    KUI_ROW_ANTIALIASING,
    KUI_ROW_FMV_FILTERING,
    KUI_ROW_AFFINE_SMOOTHING,
    KUI_ROW_SHADER,
    KUI_ROW_PERSPECTIVE,
    KUI_ROW_SCREEN_MODEL,
    KUI_ROW_SCANLINES,
    KUI_ROW_SCANLINE_STRENGTH,
    KUI_ROW_FRAME_INTERPOLATION,
    KUI_ROW_PRESENTATION_TARGET,
    KUI_ROW_VSYNC_MODE,     // the full layout's combo
    KUI_ROW_VSYNC_CHECK,    // the short layout's checkbox
    KUI_ROW_SKIP_FMV,
    KUI_ROW_REWIND,
    KUI_ROW_REWIND_BUFFER,
    KUI_ROW_REWIND_INTERVAL,
    KUI_ROW_RUN_AHEAD,
    KUI_ROW_HD_TEXTURES,    // full layout: no Browse
    KUI_ROW_HD_PACK,        // short layout: with Browse
    KUI_DISPLAY_ROW_COUNT
};
// The rows of the DISPLAY panel for the model, in order (the full layout when
// the display options are offered, else the short one); the count.
int kui_display_rows(const kui_model *m, kui_display_row *out, int max);
// Whether the row's widget takes input, read when the row is drawn (so a
// rewind switch turned off disables the rows below it in the same frame).
bool kui_display_row_enabled(const kui_model *m, kui_display_row row);
const char *kui_display_row_label(const kui_model *m, kui_display_row row);
// The FMV filter button's label ("Nearest" while antialiasing is off).
const char *kui_fmv_filter_button_label(const kui_model *m);
// The VSync checkbox of the short layout reads checked unless VSync is off.
bool kui_vsync_checked(const kui_model *m);

// How a DISPLAY row is edited: a button naming the current value that steps
// it, a checkbox that toggles it, or a widget of its own (the two combos,
// the renderer, aspect, shader, scanline, VSync mode, run-ahead and HD rows).
enum kui_display_widget_kind : int { KUI_WIDGET_OWN, KUI_WIDGET_BUTTON, KUI_WIDGET_CHECK };
struct kui_display_row_widget {
    int kind;
    const char *id;     // the widget's ID (a button without one: its label)
    float width;        // a button's
    const char *(*value)(const kui_model *m);  // a button's text
    bool (*checked)(const kui_model *m);       // a checkbox's state
    void (*press)(kui_model *m);               // what a press or a toggle changes
    const char *tip;           // shown on hover after a delay ("" none)
    bool tip_at_once;          // shown at once instead
    const char *disabled_tip;  // shown at once while the row is disabled ("" none)
};
const kui_display_row_widget &kui_display_widget(kui_display_row row);

enum kui_audio_row : int {
    KUI_ROW_SAMPLE_RATE,
    KUI_ROW_VOLUME,
    KUI_ROW_OUTPUT_DEVICE,
    KUI_ROW_HQ_SPU,
    KUI_ROW_MSU1,
    KUI_ROW_LANGUAGE,
    KUI_AUDIO_ROW_COUNT
};
int kui_audio_rows(const kui_model *m, kui_audio_row *out, int max);
// "+" wins when both buttons report a press in one frame.
void kui_volume_buttons(kui_model *m, bool minus_pressed, bool plus_pressed);

// ---- Shader presets ----------------------------------------------------------------

struct kui_shader_preset {
    char name[256];
    char path[1024];  // full path, forward slashes
};
// The presets under a folder (sorted by name, then path); the count. The
// launcher's own list uses assets/shaders beside the program.
int kui_scan_shader_folder(const char *folder, kui_shader_preset *out, int max);
void kui_scan_shader_presets();
int kui_shader_preset_count();
const kui_shader_preset *kui_shader_preset_at(int index);
// The shaders folder the list is scanned from (test seam: null restores it).
const char *kui_shader_folder();
void kui_set_shader_folder_for_tests(const char *folder);
void kui_shader_display_name(const char *relative_path, char *out, size_t size);
bool kui_is_shader_file(const char *path);
bool kui_shader_path_hidden(const char *relative_path);
bool kui_shader_path_matches(const char *stored, const char *candidate);
// What choosing a listed preset stores for the model's platform.
void kui_shader_stored_path(const kui_model *m, const char *preset_path, char *out, size_t size);
// The combo's preview: "None", "Custom" or the matching preset's name.
void kui_shader_preview(const kui_model *m, char *out, size_t size);

// ---- Solar sensor ----------------------------------------------------------------------

// The full-sun slider's value (900 for a stored 0 or less).
int kui_solar_full_sun_shown(const kui_model *m);
// The edit state of the panel's two text fields (kept between frames).
struct kui_solar_edit {
    char postal[16];
    bool postal_editing;
    char country[8];
    bool country_editing;
};
kui_solar_edit &kui_solar_editor();
void kui_solar_edit_begin(kui_model *m, bool country);
void kui_solar_edit_save(kui_model *m, bool country);
void kui_solar_edit_cancel(bool country);

// ---- Game panel --------------------------------------------------------------------

const char *kui_media_word(const kui_model *m);
// A console whose game is a disc checked against its verified dumps.
bool kui_disc_console(const kui_model *m);
// The cover's reserved height (the rest of the panel's fixed rows).
float kui_game_cover_reserve(const kui_model *m);
// The cover's height for an available height.
float kui_game_cover_height(const kui_model *m, float available);
// The cartridge verdict line: "No ROM loaded", "ROM verified" or "ROM not
// recognized"; true when verified.
bool kui_game_verdict(const kui_model *m, char *out, size_t size);
// Why the selected game file is not recognized and the way out (the host's
// explanation, read once a file), "" while it is recognized or unexplained.
const char *kui_game_unrecognized_reason(const kui_model *m);
// "Browse For ROM", "Browse For Disc 2", with " / SBI" for a host that pairs
// SBI files; the picker's title likewise.
void kui_browse_label(const kui_model *m, char *out, size_t size);
void kui_browse_title(const kui_model *m, char *out, size_t size);
// The patterns of the game file request: the host's, else the profile's.
void kui_game_patterns(const kui_model *m, const char *const **patterns, int *count, const char **label);
// The built-in browser's button shows (the desktop picker failed or there is
// none), and its reason.
bool kui_builtin_fallback_shown();
const char *kui_builtin_fallback_reason();
// Presses of the two Browse buttons.
void kui_press_browse(kui_model *m);
void kui_press_builtin_browse(kui_model *m);

enum kui_verdict_tone : int { KUI_TONE_DIM, KUI_TONE_OK, KUI_TONE_WARN, KUI_TONE_FAILED, KUI_TONE_TEXT };
struct kui_disc_verdict_look {
    const char *text;
    int tone;
    int icon;  // 0 verified, 1 warnings, 2 failed, 3 none / not recognised
};
kui_disc_verdict_look kui_disc_verdict(const kui_model *m);
struct kui_checklist_row {
    const char *label;
    char value[64];
    bool mark;
    bool ok;
    bool dim_label;  // "Tracks" takes the secondary colour
};
int kui_disc_checklist(const kui_model *m, kui_checklist_row *out, int max);
bool kui_disc_reason_shown(const kui_model *m);
bool kui_find_discs_enabled(const kui_model *m);
void kui_press_find_discs(kui_model *m);

// ---- BIOS, patch and save panels --------------------------------------------------------

// The host's word for its BIOS ("" none).
const char *kui_bios_word(const kui_model *m);
// The BIOS row's shown text and status line (with its tone).
const char *kui_bios_row_text(const kui_model *m);
int kui_bios_status(const kui_model *m, char *out, size_t size);
struct kui_generate_button {
    bool enabled;
    const char *tooltip;  // shown while disabled
};
kui_generate_button kui_bios_generate_button(const kui_model *m);
// The battery row: whether the save file exists, and its shown name.
struct kui_battery_state {
    bool exists;
    char name[256];
};
kui_battery_state kui_battery_save_state(const kui_model *m);
const char *kui_password_label(const kui_model *m);
bool kui_password_row_shown(const kui_model *m);
// Password edit state (per process).
struct kui_password_edit {
    bool editing;
    char buffer[128];
};
kui_password_edit &kui_password_editor();
void kui_password_edit_begin(kui_model *m);
void kui_password_edit_save(kui_model *m);
int kui_memcard_used_count(const kui_model *m, int slot);
void kui_memcard_name(const kui_model *m, int slot, char *out, size_t size);

// ---- Set-up wizard and job progress ---------------------------------------------------

const char *kui_game_name(const kui_model *m);
// A game file is chosen and its size known; the console asks for verified media.
bool kui_wizard_game_sized(const kui_model *m);
bool kui_wizard_needs_verified_media(const kui_model *m);
// The step number of the game (2 with a BIOS) and of the prepare step.
int kui_wizard_game_step(const kui_model *m);
// The BIOS and game page's heading and introduction.
void kui_wizard_intro(const kui_model *m, char *heading, size_t heading_size, char *text, size_t text_size);
struct kui_wizard_bios_texts {
    const char *step, *help, *title, *none;
};
kui_wizard_bios_texts kui_wizard_bios(int family);
// The single-game line's "OK".
bool kui_wizard_game_ok(const kui_model *m);
bool kui_wizard_prepare_shown(const kui_model *m);
// The finish control that applies.
enum kui_wizard_finish_kind : int { KUI_FINISH_REBUILD, KUI_FINISH_AUTO, KUI_FINISH_BUTTON };
struct kui_wizard_finish {
    int kind;
    bool enabled;
    char label[96];
    const char *tooltip;  // while disabled
};
kui_wizard_finish kui_wizard_finish_state(const kui_model *m);
// The toolchain page's update mode.
bool kui_toolchain_update_mode(const kui_model *m);
// The progress status: its text and whether it reads as a warning.
const char *kui_progress_status(const kui_model *m, bool *warning);
// The longest prefix of `text` that, followed by "…", fits: `fits` answers
// for a candidate (the text whole first). Found by bisection over the byte
// length, never inside a UTF-8 sequence. The result ends with "…" when cut.
void kui_cut_text_to_fit(const char *text, const std::function<bool(const char *)> &fits, char *out,
                         size_t size);
// The progress bar's fill: the progress when known, else the spinner.
float kui_progress_fill(const kui_model *m);

// ---- Pieces the later screens own -------------------------------------------------

// The provider's last error in the mods status ("The mod operation failed."
// without one).
void kui_mods_set_error_status(kui_model *m);
// The feature counts for the match: enabled and not a hidden developer one.
bool kui_mod_feature_in_match(const kui_model *m, const void *feature_row);
// The netplay name shown on the online header ("" when none is set).
const char *kui_netplay_display_name(const kui_model *m);
void kui_open_player_name_prompt(kui_model *m);
void kui_netplay_host_action(kui_model *m);
void kui_netplay_network_settings_action(kui_model *m);
void kui_netplay_connect_lobby(kui_model *m);
// The list's Refresh: LAN / Direct IP rescans the network and never reaches
// for the lobby server; online (re)connects and asks for the list.
void kui_netplay_refresh_action(kui_model *m);
// What the list's Refresh says it does, for the list shown.
const char *kui_netplay_refresh_tip(const kui_model *m);
struct kui_seat_list;
// A room's line that the other player left or stopped answering goes once a
// player takes a seat again (the fewest seated since the line came is the
// mark), and at once for a guest seated with a host that answers or a host
// whose every seat is taken by players that answer.
void kui_room_status_follow(kui_model *m, const kui_seat_list *l);
void kui_netplay_automatch_action(kui_model *m);
// The lobby settings read the room's values once after the room opens.
void kui_lobby_settings_reset_reading();
