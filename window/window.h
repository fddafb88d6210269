// The game window as the program driver calls it.
#pragma once

#include <cstddef>
#include <cstdint>

// Before the window opens: settings, mod catalog, launcher. Returns 0 to go
// on (the path may have been replaced, or be null), 1 when the user chose to
// quit, anything else for an error.
int cyc_window_prepare(char **image_path, const char *fds_bios, int16_t *disk_assist,
                       const char **config_bios);
// Set by the program before a return to the launcher: the window shows it
// whatever the skip settings say, and clears this.
extern uint8_t cyc_launcher_forced;
// The interactive run: 0 normal end, 1 window failure, 2 bad options,
// 3 ended while an online session was active.
int cyc_window_run(const char *title, int32_t scale);
// One window option from the command line (value "" for switches).
void cyc_window_parse_option(const char *name, const char *value);
void cyc_window_set_present_out(const char *path, int32_t every);
void cyc_window_set_game_path(const char *path);
// What quitting writes for this medium, as the menu's Quit row tells it.
enum cyc_quit_saves : int32_t { CYC_QUIT_SAVES_NONE = 0, CYC_QUIT_SAVES_BATTERY = 1, CYC_QUIT_SAVES_DISK = 2 };
void cyc_window_set_quit_saves(int32_t what);
// Shows an error box unless the window is hidden; true when shown. The text
// is wrapped to CYC_BOX_COLUMNS characters a line: the box grows as wide as
// its longest line and would otherwise run off the screen.
bool cyc_window_error_box(const char *title, const char *text);
constexpr size_t CYC_BOX_COLUMNS = 64;
// Where a window of width x height whose corner is at (*x, *y) goes so that
// it stays on its display's usable area (bx, by, bw, bh): moved only as far
// as it must, its top left corner kept on the display when it is larger.
// A window grown past the screen's edge (8x on a small display) keeps its
// corner off the screen when it shrinks again, with no window manager to
// bring it back.
void cyc_window_fit_position(int *x, int *y, int width, int height, int bx, int by, int bw, int bh);

// The frame a window manager draws around a window (title bar and borders),
// in pixels; all 0 without one.
struct cyc_window_frame {
    int top, left, bottom, right;
};
// cyc_window_fit_position for a window of width x height with its corner at
// (*x, *y) whose frame must stay on the usable area too: the title bar is
// never left above the screen's top.
void cyc_window_fit_framed(int *x, int *y, int width, int height, const cyc_window_frame &frame, int bx, int by,
                           int bw, int bh);
// The largest window scale (1 to 8) whose window, the picture of
// picture_width x picture_height that many times with its frame around it,
// fits a usable area of bw x bh; 1 when none does.
int32_t cyc_window_scale_max(int picture_width, int picture_height, const cyc_window_frame &frame, int bw, int bh);
// The same for the game window as it is now: its picture, its frame and the
// usable area of the display it is on (8 when they cannot be known).
int32_t cyc_window_fitting_scale();
// Breaks `text` into lines of at most `columns` characters (UTF-8 sequences
// count as one) at spaces; a word longer than a line is cut, the text's own
// line breaks are kept. Always ends `out` with a zero byte, cut to `size`.
void cyc_window_wrap_text(const char *text, size_t columns, char *out, size_t size);
// The settings file this run reads and writes ("" before start-up set it).
const char *cyc_window_config_path();
// The settings are kept only in memory: no folder takes the program's files.
bool cyc_window_settings_in_memory();
// Where settings and saves cannot be kept and why, said once at start-up
// ("" when they can).
const char *cyc_window_keeping_problem();
// Why, for the game window to show once when no launcher showed it (null
// otherwise, and after the first call).
const char *cyc_window_take_keeping_notice();
// A fault of the settings file itself (read-only, not readable), said once
// a run on screen: by the launcher at its top when it runs, else by the game
// window's toast titled `title`; with `print`, also once on stderr. A null
// `text` forgets the fault (a start-up that finds the file well).
void cyc_window_note_settings_file(const char *title, const char *text, bool print);
// The settings file's fault now ("" when none).
const char *cyc_window_settings_file_problem();
// The fault for the game window to show, with its title, when nothing
// showed it yet (null otherwise, and after the first call).
const char *cyc_window_take_settings_file_notice(const char **title);
// "<program folder>/config.ini".
const char *cyc_settings_default_path();
