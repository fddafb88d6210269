// A gallery of the launcher's look for the picture tests: every shared
// widget in every console family's theme, a line of mixed Latin, Japanese,
// symbols and colour emoji (skin tone, ZWJ family, keycap, two flags),
// country flags, a left-ellipsised path, table rows, a combo, a forced
// tooltip and a focused card. Drawn as the launcher's frame by the loop
// (kui_backend_set_draw), so that the script driver shoots it.
#pragma once

struct kui_model;
struct kui_theme;

void look_gallery_draw(kui_model *model, const kui_theme *theme, int width, int height);
