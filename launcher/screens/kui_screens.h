// The launcher's screens as the backend loop and the tests call them.
#pragma once

struct kui_model;
struct kui_theme;

// One frame of the launcher window: model, theme, logical width and height.
void kui_draw_launcher(kui_model *m, const kui_theme *theme, int width, int height);

// What PLAY does: a BIOS that needs a rebuild opens its popup; otherwise the
// patched image is prepared and the mods provider commits the selection for
// the boot path, and the launcher ends with play. False when it stopped
// short (a popup, a mods error shown in the mods status, or the mods page
// for a patch that failed).
bool kui_press_play(kui_model *m);
// PLAY can be pressed.
bool kui_play_enabled(const kui_model *m);
// The tooltip of a disabled PLAY ("" when enabled).
const char *kui_play_hint(const kui_model *m);

// The built-in file browser's contents for one frame (kui_picker.h holds
// its rules); with in_popup, finishing also closes the current popup.
void kui_draw_builtin_picker(kui_model *m, const kui_theme *theme, bool in_popup);
// The launcher window's modal around it, while a request that is not
// embedded is open: centred, 720 wide, as high as its contents.
void kui_draw_builtin_picker_modal(kui_model *m, const kui_theme *theme);
// The game file's "Browse For" button and, when the desktop picker failed or
// there is none, the built-in browser's button with the reason, `width` wide.
void kui_draw_game_browse(kui_model *m, const kui_theme *theme, float width);
