// kui_probe bindings <console> [--config FILE] [--bindings FILE]: the
// bindings as the launcher window loads them for a console preset, every
// label of players 1 to 8, the camera keys, the hotkeys and the pad names,
// one line each.
#include <cstdio>
#include <cstring>
#include <string>

#include "kui_probe.h"
#include "launcher/core/kui_bind.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_preset.h"

namespace {

kui_model model;  // large

void line(const char *what, int player, int row, const char *text) {
    printf("p%d.%s.%d = %s\n", player, what, row, kui_probe_quote(text).c_str());
}

int run_bindings(int argc, char **argv) {
    const char *config = nullptr, *bindings = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--config")) config = argv[i + 1];
        else if (!strcmp(argv[i], "--bindings")) bindings = argv[i + 1];
        else argc = -1;
    }
    kui_host_desc d{};
    if (argc < 1 || argc % 2 == 0 || !kui_console_preset(argv[0], &d)) {
        fprintf(stderr, "kui_probe bindings: expected <console> [--config FILE] [--bindings FILE]\n");
        return 2;
    }
    d.config_path = config;
    d.bindings_path = bindings;
    kui_launcher_init(&model, nullptr, &d, nullptr);
    kui_bind_load_all(&model, d.config_path, d.bindings_path);
    const kui_console_profile *p = model.profile;
    int actions = p->button_count < 0 ? 0 : p->button_count > 24 ? 24 : p->button_count;
    printf("console = %s\n", p->id);
    for (int player = 1; player <= 8; player++) {
        for (int a = 0; a < actions; a++) line("key", player, a, model.key_labels[player - 1][a]);
        if (p->key_slots >= 2)
            for (int a = 0; a < actions; a++) line("alt", player, a, model.key_labels_alt[player - 1][a]);
        for (int a = 0; a < actions; a++) line("pad", player, a, model.pad_labels[player - 1][a]);
        printf("p%d.pad_name = %s\n", player, kui_probe_quote(model.pad_name[player - 1]).c_str());
    }
    for (int c = 0; c < 12; c++) printf("camera.%d = %s\n", c, kui_probe_quote(model.camera_labels[c]).c_str());
    for (int h = 0; h < 18; h++) printf("hotkey.%d = %s\n", h, kui_probe_quote(model.hotkey_labels[h]).c_str());
    printf("zapper = %d %d\n", model.zapper_mouse_enabled, model.zapper_crosshair_enabled);
    return 0;
}

}  // namespace

KUI_PROBE_COMMAND("bindings", "<console> [--config FILE] [--bindings FILE]", run_bindings);
