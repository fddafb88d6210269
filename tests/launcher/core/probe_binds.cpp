// kui_probe binds FORMAT FILE [--rewrite]: what a binding-file reader takes,
// one line per record; with --rewrite the file is first written back as the
// launcher writes it. Formats: psx-pad, n64-pad (input.ini), nes, psx
// (keybinds.ini), n64 (input.cfg), genesis (settings.ini), gb
// (runtime_prefs.ini), keybinds (the generic keybinds.ini), config (the host's
// hotkeys and SNES pad lists). A file that cannot be read or written exits 2.
// kui_probe ini-set FILE SECTION KEY VALUE: one key set, every other line
// kept; a refusal exits 2 and leaves the file untouched.
#include <cstdio>
#include <cstring>
#include <string>

#include "kui_probe.h"
#include "launcher/core/gb_prefs.h"
#include "launcher/core/genesis_input.h"
#include "launcher/core/keybinds.h"
#include "launcher/core/kui_config_binds.h"
#include "launcher/core/kui_ini.h"
#include "launcher/core/kui_keys.h"
#include "launcher/core/n64_input.h"
#include "launcher/core/nes_keybinds.h"
#include "launcher/core/pad_binds.h"
#include "launcher/core/psx_keybinds.h"

namespace {

std::string key(int32_t code) {
    char label[32];
    kui_bind_key_label(code, label, sizeof label);
    return std::to_string(code) + " " + kui_probe_quote(label);
}

void line(const std::string &name, const std::string &value) {
    printf("%s = %s\n", name.c_str(), value.c_str());
}

int pad_map(const pad_binds_spec *spec, const char *path, bool rewrite) {
    pad_binds_release_stores();
    pad_binds_file *f = pad_binds_load(spec, path);
    if (!f) return 2;
    if (rewrite && !pad_binds_write(f)) return 2;
    for (int a = 0; a < spec->action_count; a++)
        line(std::string("mapping.") + spec->action_names[a], kui_probe_quote(f->global[a]));
    int n = 0;
    for (const pad_binds_pad &p : f->pads) {
        if (!p.in_use) continue;
        std::string pad = "pad." + std::to_string(n++) + ".";
        line(pad + "identifier", kui_probe_quote(p.identifier));
        line(pad + "name", kui_probe_quote(p.name));
        line(pad + "name_custom", std::to_string(p.name_custom));
        line(pad + "deadzone", std::to_string(p.deadzone));
        for (int a = 0; a < spec->action_count; a++)
            line(pad + spec->action_names[a], kui_probe_quote(p.mapping[a]));
    }
    return 0;
}

int nes(const char *path, bool rewrite) {
    if (!nes_keybinds_load(path)) return 2;
    const nes_keybinds_state *s = nes_keybinds_current();
    if (rewrite) {
        bool ok = nes_keybinds_zapper_set(path, s->zapper_mouse, s->zapper_crosshair);
        for (int p = 0; p < 2; p++)
            for (int a = 0; a < NES_KEYBINDS_ACTIONS; a++)
                ok = nes_keybinds_set(path, p, a, s->keys[p][a]) && ok;
        for (int c = 0; c < NES_KEYBINDS_CAMERA; c++)
            ok = nes_keybinds_camera_set(path, c, s->camera[c]) && ok;
        if (!ok) return 2;
    }
    for (int p = 0; p < NES_KEYBINDS_PLAYERS; p++)
        for (int a = 0; a < NES_KEYBINDS_ACTIONS; a++)
            line("player" + std::to_string(p + 1) + "." + nes_keybinds_action_names[a], key(s->keys[p][a]));
    line("zapper.mouse", std::to_string(s->zapper_mouse));
    line("zapper.crosshair", std::to_string(s->zapper_crosshair));
    for (int c = 0; c < NES_KEYBINDS_CAMERA; c++)
        line(std::string("camera.") + nes_keybinds_camera_names[c], key(s->camera[c]));
    return 0;
}

int psx(const char *path, bool rewrite) {
    if (!psx_keybinds_load(path)) return 2;
    if (rewrite && !psx_keybinds_save(path)) return 2;
    const psx_keybinds_state *s = psx_keybinds_current();
    for (int p = 0; p < PSX_KEYBINDS_PLAYERS; p++)
        for (int a = 0; a < PSX_KEYBINDS_ACTIONS; a++)
            line("player" + std::to_string(p + 1) + "." + psx_keybinds_action_names[a],
                 key(s->primary[p][a]) + ", " + key(s->alternate[p][a]));
    return 0;
}

int n64(const char *path, bool rewrite) {
    if (!n64_input_load(path)) return 2;
    if (rewrite && !n64_input_write(path)) return 2;
    const n64_input_state *s = n64_input_current();
    for (int d = 0; d < N64_INPUT_DEVICES; d++)
        for (int i = 0; i < N64_INPUT_COUNT; i++)
            for (int sl = 0; sl < N64_INPUT_SLOTS; sl++) {
                const n64_input_record &r = s->rec[d][i][sl];
                char label[32];
                n64_input_label(r.type, r.value, label, sizeof label);
                line(std::string(d ? "pad." : "kb.") + n64_input_names[i] + "." + std::to_string(sl),
                     std::to_string(r.type) + " " + std::to_string(r.value) + " " + kui_probe_quote(label));
            }
    return 0;
}

int genesis(const char *path, bool rewrite) {
    if (!genesis_input_load(path)) return 2;
    if (rewrite && !(genesis_input_write_player(path, 0) && genesis_input_write_player(path, 1)))
        return 2;
    const genesis_input_state *s = genesis_input_current();
    for (int p = 0; p < GENESIS_INPUT_PLAYERS; p++)
        for (int b = 0; b < GENESIS_INPUT_BUTTONS; b++) {
            std::string name = "p";
            name += std::to_string(p + 1) + ".";
            line(name + "key." + genesis_button_names[b], key(s->keys[p][b]));
            const genesis_pad_binding &pb = s->pads[p][b];
            char label[32];
            kui_bind_pad_code_label(pb.type, pb.code, pb.direction, label, sizeof label);
            line(name + "pad." + genesis_button_names[b],
                 std::to_string(pb.type) + " " + std::to_string(pb.code) + " " +
                     std::to_string(pb.direction) + " " + kui_probe_quote(label));
        }
    return 0;
}

int gb(const char *path, bool rewrite) {
    if (!gb_prefs_load(path)) return 2;
    if (rewrite && !gb_prefs_write(path)) return 2;
    for (int b = 0; b < GB_PREFS_BUTTONS; b++)
        for (int sl = 0; sl < GB_PREFS_SLOTS; sl++)
            line(std::string(gb_prefs_button_names[b]) + "." + std::to_string(sl),
                 key(gb_prefs_current()->keys[b][sl]));
    return 0;
}

int generic(const char *path, bool rewrite) {
    // Read and written at exactly this path (the module's own load picks
    // "keybinds.ini" beside it).
    std::string text;
    if (kui_file_load("[Keybinds]", path, text) == KUI_FILE_UNREADABLE) return 2;
    keybinds_state s;
    keybinds_defaults(&s);
    keybinds_parse(&s, text);
    for (int p = 0; p < KEYBINDS_PLAYERS; p++)
        for (int b = 0; b < KEYBINDS_BUTTONS; b++) keybinds_set(p + 1, b, s.keys[p][b]);
    if (rewrite && !keybinds_write(path)) return 2;
    for (int p = 0; p < KEYBINDS_PLAYERS; p++)
        for (int b = 0; b < KEYBINDS_BUTTONS; b++)
            line("player" + std::to_string(p + 1) + "." + keybinds_button_names[b],
                 key(keybinds_current()->keys[p][b]));
    return 0;
}

int config(const char *path, bool rewrite) {
    std::string text;
    if (kui_file_load("[kui]", path, text) == KUI_FILE_UNREADABLE) return 2;
    char names[2][KUI_SNES_MAP_SIZE][48];
    for (int p = 0; p < 2; p++) kui_bind_snes_read_gamepad_map(path, p, names[p]);
    if (rewrite)
        for (int p = 0; p < 2; p++)
            if (!kui_bind_snes_write_gamepad_map(path, p, names[p])) return 2;
    char labels[KUI_HOTKEY_COUNT][32];
    kui_keymap_read_labels(path, labels);
    for (int r = 0; r < KUI_HOTKEY_COUNT; r++)
        line(std::string("hotkey.") + kui_hotkey_keys[r], kui_probe_quote(labels[r]));
    for (int p = 0; p < 2; p++)
        for (int i = 0; i < KUI_SNES_MAP_SIZE; i++) {
            char shown[48];
            kui_bind_snes_button_label(names[p][i], shown, sizeof shown);
            line("gamepad" + std::to_string(p + 1) + "." + std::to_string(i),
                 kui_probe_quote(names[p][i]) + " " + kui_probe_quote(shown));
        }
    return 0;
}

int run_binds(int argc, char **argv) {
    bool rewrite = argc == 3 && strcmp(argv[2], "--rewrite") == 0;
    if (argc != 2 && !rewrite) {
        fprintf(stderr, "kui_probe binds: expected FORMAT FILE [--rewrite]\n");
        return 2;
    }
    const char *format = argv[0], *path = argv[1];
    if (!strcmp(format, "psx-pad")) return pad_map(&psx_pad_spec, path, rewrite);
    if (!strcmp(format, "n64-pad")) return pad_map(&n64_pad_spec, path, rewrite);
    if (!strcmp(format, "nes")) return nes(path, rewrite);
    if (!strcmp(format, "psx")) return psx(path, rewrite);
    if (!strcmp(format, "n64")) return n64(path, rewrite);
    if (!strcmp(format, "genesis")) return genesis(path, rewrite);
    if (!strcmp(format, "gb")) return gb(path, rewrite);
    if (!strcmp(format, "keybinds")) return generic(path, rewrite);
    if (!strcmp(format, "config")) return config(path, rewrite);
    fprintf(stderr, "kui_probe binds: unknown format %s\n", format);
    return 2;
}

int run_ini_set(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "kui_probe ini-set: expected FILE SECTION KEY VALUE\n");
        return 2;
    }
    char msg[512] = "";
    if (kui_ini_set(argv[0], argv[1], argv[2], argv[3], msg, sizeof msg)) return 0;
    fprintf(stderr, "kui_probe ini-set: %s\n", msg);
    return 2;
}

}  // namespace

KUI_PROBE_COMMAND("binds", "FORMAT FILE [--rewrite]", run_binds);
KUI_PROBE_COMMAND("ini-set", "FILE SECTION KEY VALUE", run_ini_set);
