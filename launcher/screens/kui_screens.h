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
