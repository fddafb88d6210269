// The colour themes of the console families: one table for every window
// that dresses itself in the colours of the console a game is for (the
// launcher's screens and the game window's settings overlay).
#pragma once

// A theme's colours, in the table's order.
enum console_colour : int {
    CONSOLE_COLOUR_BG,
    CONSOLE_COLOUR_BG_ALT,
    CONSOLE_COLOUR_PANEL,
    CONSOLE_COLOUR_PANEL_RAISED,
    CONSOLE_COLOUR_FRAME,
    CONSOLE_COLOUR_FRAME_HOVER,
    CONSOLE_COLOUR_BORDER,
    CONSOLE_COLOUR_ACCENT,
    CONSOLE_COLOUR_ACCENT_DARK,
    CONSOLE_COLOUR_ON_ACCENT,
    CONSOLE_COLOUR_HEADING,
    CONSOLE_COLOUR_TEXT,
    CONSOLE_COLOUR_TEXT_DIM,
    CONSOLE_COLOUR_OK,
    CONSOLE_COLOUR_WARN,
    CONSOLE_COLOUR_FOCUS,
    CONSOLE_COLOUR_SCANLINE,
    CONSOLE_COLOUR_COUNT
};

// The family picked by the console id's first letters, case ignored: 0 (the
// default family) for a null id or one no family claims.
int console_colours_family(const char *console_id);
// Every colour of the family (red, green, blue, alpha); an unknown family
// gives the default's.
void console_colours_fill(int family, float out[CONSOLE_COLOUR_COUNT][4]);
// The family's window background carries scan lines.
bool console_colours_scanlines(int family);
