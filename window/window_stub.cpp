// Stand-in until the game window lands: no launcher, no error boxes, and a
// window run that says it cannot open.
#include <cstdio>

#include "platform/plat.h"
#include "window/window.h"

int cyc_window_prepare(char **, const char *, int16_t *disk_assist, const char **config_bios) {
    if (disk_assist) *disk_assist = -1;
    if (config_bios) *config_bios = nullptr;
    return 0;
}

int cyc_window_run(const char *, int32_t) {
    fprintf(stderr, "window: this build has no game window yet; run with --headless\n");
    return 1;
}

void cyc_window_parse_option(const char *, const char *) {}
void cyc_window_set_present_out(const char *, int32_t) {}
void cyc_window_set_game_path(const char *) {}
bool cyc_window_error_box(const char *, const char *) { return false; }
const char *cyc_window_config_path() { return ""; }

const char *cyc_settings_default_path() {
    static char path[1024];
    snprintf(path, sizeof path, "%s/config.ini", plat_exe_dir());
    return path;
}
