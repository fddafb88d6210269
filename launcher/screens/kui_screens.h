// The launcher's screens as the backend loop and the tests call them: the
// window of one frame, the pages of its views, the sections that make up the
// dashboard and the settings page, the panels around the game file and the
// set-up wizard. Each draw function reads the model, asks the rules of
// kui_screen_rules.h what to show and draws it.
#pragma once

struct kui_model;
struct kui_theme;

// ---- The window ---------------------------------------------------------------

// One frame of the launcher window: model, theme, logical width and height.
void kui_draw_launcher(kui_model *m, const kui_theme *theme, int width, int height);
// The window background over the viewport rectangle.
void kui_draw_header_backdrop(const kui_theme *theme, float x, float y, float width, float height);
void kui_draw_dashboard(kui_model *m, const kui_theme *theme, int window_width);
void kui_draw_footer(kui_model *m, const kui_theme *theme, float footer_height);

// Set by the dashboard before a section draws: the game panel fills its
// column, the save section stretches its cards.
extern int kui_game_panel_compact;
extern bool kui_save_fill_height;

// ---- Sections and the settings page --------------------------------------------

// Written by the settings page each frame, read by the video and audio panels.
extern bool kui_settings_two_columns;
void kui_draw_settings_page(kui_model *m, const kui_theme *theme);
void kui_draw_transfer_pak_card(kui_model *m, const kui_theme *theme, int slot);
void kui_draw_player_header(int slot, const char *kind_name);

// ---- Display, audio, shader and solar panels ----------------------------------------

void kui_draw_display_page(kui_model *m, const kui_theme *theme);
void kui_draw_aspect_row(kui_model *m, const kui_theme *theme);
void kui_draw_run_ahead_row(kui_model *m, const kui_theme *theme);
void kui_draw_audio_page(kui_model *m, const kui_theme *theme);
// The "Shader" row; a label column x of 0 places the widgets after the gap.
void kui_draw_shader_row(kui_model *m, const kui_theme *theme, float label_column_x);
void kui_draw_solar_page(kui_model *m, const kui_theme *theme);

// ---- Game, BIOS, patch and save panels -----------------------------------------------

// The GAME panel; with `fill` it takes the rest of its parent's height.
void kui_draw_game_panel(kui_model *m, const kui_theme *theme, bool fill);
void kui_draw_disc_verdict(kui_model *m, const kui_theme *theme, float width);
// The wizard's multi-disc list: the disc request's patterns and
// description, and the "(?)" help text.
void kui_draw_disc_set(kui_model *m, const kui_theme *theme, const char *const *patterns, int pattern_count,
                       const char *description, const char *help);
void kui_draw_bios_row(kui_model *m, const kui_theme *theme);
void kui_draw_switch_bios_popup(kui_model *m, const kui_theme *theme);
void kui_draw_bios_not_ready_popup(kui_model *m, const kui_theme *theme);
void kui_draw_rom_patch_row(kui_model *m, const kui_theme *theme);
void kui_draw_password_and_battery(kui_model *m, const kui_theme *theme);
void kui_draw_memory_card_slot(kui_model *m, const kui_theme *theme, int slot);

// ---- The built-in file browser ------------------------------------------------------

// The browser's contents for one frame (kui_picker.h holds its rules); with
// in_popup, finishing also closes the current popup.
void kui_draw_builtin_picker(kui_model *m, const kui_theme *theme, bool in_popup);
// The launcher window's modal around it, while a request that is not
// embedded is open: centred, 720 wide, as high as its contents.
void kui_draw_builtin_picker_modal(kui_model *m, const kui_theme *theme);

// ---- Set-up wizard and job progress -------------------------------------------------

void kui_draw_setup_wizard(kui_model *m, const kui_theme *theme);
void kui_draw_job_progress(kui_model *m, const kui_theme *theme);

// ---- Controller page, binding grids and the control pages ----------------------------

void kui_draw_player_card(kui_model *m, const kui_theme *theme, int player, float width);
void kui_draw_controller_page(kui_model *m, const kui_theme *theme);
// The items of an input-source combo (the caller opens and closes it).
void kui_draw_input_source_list(kui_model *m, int player);
void kui_draw_pad_type_choice(kui_model *m, const kui_theme *theme, int player, float width);
void kui_draw_pak_kind_choice(kui_model *m, int slot, float width);
// The "cfg_binds" card's body for the controller page's player.
void kui_draw_binding_grid(kui_model *m, const kui_theme *theme);
void kui_draw_assist_page(kui_model *m, const kui_theme *theme);
void kui_draw_system_page(kui_model *m, const kui_theme *theme);
void kui_draw_input_page(kui_model *m, const kui_theme *theme);
void kui_draw_hotkeys_page(kui_model *m, const kui_theme *theme);
// The host's actions with their keys and pad codes; a row limit of 0 (or
// above the count) shows all.
void kui_draw_host_action_table(kui_model *m, const kui_theme *theme, const char *table_id, int row_limit,
                                bool show_reset);
void kui_draw_host_action_table_compact(kui_model *m, const kui_theme *theme);
void kui_draw_psx_shortcut_hint(kui_model *m, const kui_theme *theme);

// ---- The mods page (kui_mods_page.h) and the online views -------------------------------

void kui_draw_mods_page(kui_model *m, const kui_theme *theme);
void kui_draw_online_lobbies(kui_model *m, const kui_theme *theme);
void kui_draw_lobby_room(kui_model *m, const kui_theme *theme);
void kui_draw_netplay_mode(kui_model *m, const kui_theme *theme);
void kui_draw_sign_in(kui_model *m, const kui_theme *theme);
// The lobby room's footer row: left edge, row top, row height, width.
void kui_draw_lobby_footer(kui_model *m, const kui_theme *theme, float x0, float top, float height, float width);
// The online popups, in the window's order.
void kui_draw_player_name_popup(kui_model *m, const kui_theme *theme);
void kui_draw_network_settings_popup(kui_model *m, const kui_theme *theme);
void kui_draw_host_lobby_popup(kui_model *m, const kui_theme *theme);
void kui_draw_join_lobby_popup(kui_model *m, const kui_theme *theme);
void kui_draw_join_direct_popup(kui_model *m, const kui_theme *theme);
void kui_draw_automatch_popup(kui_model *m, const kui_theme *theme);
void kui_draw_moderation_popup(kui_model *m, const kui_theme *theme);
void kui_draw_report_popup(kui_model *m, const kui_theme *theme);
