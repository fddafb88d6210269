// Program entry and start-up: from the command line to a powered-on machine
// running the image this program was built for.
//
// Every refusal prints one line to stderr (in window mode also an error box)
// and ends the run with status 2 before any save could be written back.
//
// [entry]    cyc_main, cyc_main_run
// [image]    reading and classifying the image, the disk branch
// [identity] the build check, save paths
// [power]    netplay, region, power-on, game options
#include "program/program.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "cartridge/battery.h"
#include "cartridge/disk_image.h"
#include "cartridge/disk_control.h"
#include "cartridge/disk_save.h"
#include "cartridge/fds.h"
#include "cartridge/fds_bios.h"
#include "cartridge/identity.h"
#include "cartridge/ines.h"
#include "driver/build_info.h"
#include "driver/diagnostics.h"
#include "driver/game_module.h"
#include "driver/modcall.h"
#include "driver/presentation.h"
#include "driver/state.h"
#include "launcher/core/kui_backend.h"
#include "program/launcher.h"
#include "launcher/screens/kui_screens.h"
#include "machine/machine.h"
#include "machine/ramview.h"
#include "machine/native.h"
#include "machine/ppu.h"
#include "machine/ring.h"
#include "net/lobby/lobby.h"
#include "platform/plat.h"
#include "platform/plat_user_folder.h"
#include "platform/plat_version.h"
#include "window/services.h"
#include "window/settings.h"
#include "window/window.h"

namespace {

const char *const box_title = "Cannot start game";

// Continue with the next step.
const int go_on = -1;

// Refuse with `line` on stderr and, in window mode, an error box.
int refuse_start_up(const cyc_main_options *o, const char *line, const char *title = nullptr, const char *text = nullptr) {
    if (line) fputs(line, stderr);
    if (!o->headless && title) cyc_window_error_box(title, text);
    return 2;
}

bool same_file(const char *a, const char *b) { return plat_same_file(a, b); }

// A path cut to its buffer would name some other file.
bool copy_path(char *out, size_t size, const char *path) {
    if (snprintf(out, size, "%s", path) < (int)size) return true;
    fprintf(stderr, "%.64s...: the path is longer than %zu characters\n", path, size - 1);
    out[0] = 0;
    return false;
}

// ---- [image] ---------------------------------------------------------------

// Why the machine refused the image, as a line that tools and tests read.
void print_load_refusal() {
    diagnostics_error("LOAD_REFUSED reason=%s\n", cyc_load_refusal_name(cyc_machine_load_refusal));
}

// The disk save: its path, never the image nor the exported patch, then
// what it and an imported patch put back.
int prepare_disk_save(const cyc_main_options *o, cyc_main_boot *b) {
    b->disk_save[0] = 0;
    if (!o->no_save) {
        if (o->save_file) {
            if (!copy_path(b->disk_save, sizeof b->disk_save, o->save_file)) return 2;
        } else if (!o->headless && !cyc_cart_save_path(b->image_path, "fdssave", b->disk_save, sizeof b->disk_save))
            b->disk_save[0] = 0;
    }
    const char *save = b->disk_save[0] ? b->disk_save : nullptr;
    for (const char *path : {save, o->fds_export_ips, o->fds_import_ips}) {
        if (path && *path && same_file(path, b->image_path)) {
            fprintf(stderr, "%s is the disk image; saves never write the image\n", path);
            return 2;
        }
    }
    if (save && o->fds_export_ips && same_file(save, o->fds_export_ips))
        return refuse_start_up(o, "the disk save and --fds-export-ips must be different files\n");
    cyc_fds_load_options load = o->fds;
    load.force_quickdisk = b->quickdisk;
    if (!cyc_disk_save_load(save, o->fds_import_ips, o->fds_export_ips, b->image.data(), b->image.size(), &load))
        return 2;
    return go_on;
}

// The disk assistant's layers: the window's settings, TOBRIN_FDS_HLE and
// --fds-hle; then the anchor for this BIOS and the sides it can match.
int prepare_disk_assistant(const cyc_main_options *o, const cyc_main_boot *b, const char *bios_path,
                           uint32_t bios_crc) {
    cyc_fds_hle_sources &s = cyc_fds_hle_settings;
    memset(&s, 0, sizeof s);
    memset(s.layers, 0xFF, sizeof s.layers);
    if (!o->headless) {
        s.layers[CYC_FDS_HLE_SETTINGS][0] = (int8_t)(b->disk_assist & 0xFF);
        s.layers[CYC_FDS_HLE_SETTINGS][1] = (int8_t)((uint16_t)b->disk_assist >> 8);
    }
    const char *failing = nullptr;
    if (!cyc_fds_hle_parse_words(plat_env("TOBRIN_FDS_HLE"), s.layers[CYC_FDS_HLE_ENV], &failing)) {
        fprintf(stderr, "TOBRIN_FDS_HLE: unknown word at '%s' (auto-swap, fast-load, all, off)\n", failing);
        return 2;
    }
    if (!cyc_fds_hle_parse_words(o->fds_hle, s.layers[CYC_FDS_HLE_CLI], &failing)) {
        fprintf(stderr, "--fds-hle: unknown word at '%s' (auto-swap, fast-load, all, off)\n", failing);
        return 2;
    }
    s.disk_program = 1;
    s.anchor_known = cyc_fds_hle_find_anchor(bios_path, bios_crc, &s.anchor, &s.id_pointer);
    s.side_count = cyc_fds_side_count();
    for (uint32_t i = 0; i < s.side_count; i++) s.readable_sides += cyc_fds_hle_side_matches(i, nullptr);
    cyc_fds_hle_apply_options(true);
    return go_on;
}

int load_disk(const cyc_main_options *o, cyc_main_boot *b, const char *config_bios) {
    if (o->acccoin || o->spam_page >= 0) return refuse_start_up(o, "--acccoin/--spam need a cartridge\n");

    cyc_fds_bios_check_result bios = {};
    // A build made for a disk image names the BIOS it was made with; only
    // headless runs try it (the window reads its own setting).
    int code = cyc_fds_bios_choose(o->fds_bios, o->headless ? nullptr : config_bios,
                                   o->headless ? cyc_build_info.fds_bios_path : nullptr,
                                   cyc_build_info.expected_bios_crc32, true, &bios);
    if (code != 0) {
        const char *hint = o->fds_bios ? "give --fds-bios the RAM Adapter BIOS"
                           : o->headless
                               ? "give --fds-bios FILE, or build with game.toml [fds] bios (the window reads [FDS] Bios "
                                 "in its config.ini; headless runs do not)"
                               : "choose it with Select BIOS... in the launcher, or set [FDS] Bios = <file> in "
                                 "config.ini beside the program";
        char message[1600];
        if (code == 2)
            snprintf(message, sizeof message,
                     "%s (%s) is not the FDS BIOS: %zu bytes, CRC32 %08X; expected %u bytes, CRC32 %08X.\n"
                     "To use the right file, %s.",
                     bios.path, bios.source ? bios.source : "?", (size_t)bios.size, bios.crc32, bios.expected_size,
                     bios.expected_crc32, hint);
        else if (bios.path[0])
            snprintf(message, sizeof message, "Cannot read the FDS BIOS %s (--fds-bios).", bios.path);
        else
            snprintf(message, sizeof message,
                     "%s needs the Famicom Disk System BIOS, and none is selected.\nTo provide it, %s.", b->image_path,
                     hint);
        cyc_fds_bios_result_free(&bios);
        fprintf(stderr, "%s\n", message);
        if (!o->headless) cyc_window_error_box("FDS BIOS required", message);
        return 2;
    }

    cyc_fds_load_options load = o->fds;
    load.force_quickdisk = b->quickdisk;
    bool loaded = cyc_machine_load_fds(bios.data, cyc_fds_bios_size, b->image.data(), b->image.size(), &load);
    const uint32_t bios_crc = bios.crc32;
    cyc_fds_bios_result_free(&bios);
    if (!loaded) {
        print_load_refusal();
        fprintf(stderr, "cannot load disk image %s\n", b->image_path);
        return 2;
    }
    cyc_state_use_disk_system();
    if (int r = prepare_disk_save(o, b); r != go_on) return r;
    if (int r = prepare_disk_assistant(o, b, bios.path, bios_crc); r != go_on) return r;
    // A build made for a cartridge refuses the disk program at the identity
    // check.
    const uint32_t sides = cyc_fds_side_count();
    printf("fds: %s, %u side%s, BIOS %s (CRC32 %08X), drive %s\n", b->image_path, sides, sides == 1 ? "" : "s",
           bios.path, bios_crc, cyc_fds_current_side() >= 0 ? "loaded" : "empty");
    fflush(stdout);
    b->header = cyc_fds_disk_header();
    return go_on;
}

// What the window's box says of a refused game file: the launcher's reason
// when it gives one, else `fallback`.
void game_file_box(const char *path, const char *why, const char *fallback, char *out, size_t size) {
    char text[400];
    if (why[0]) snprintf(text, sizeof text, "%s Select the original ROM again in the launcher.", why);
    else snprintf(text, sizeof text, "%s", fallback);
    cyc_main_game_file_box(path, text, out, size);
}

int read_image(const cyc_main_options *o, cyc_main_boot *b, const char *config_bios) {
    diagnostics_log("reading selected ROM");
    char msg[1200], why[256] = "", box[4600];
    if (!plat_read_file_capped(b->image_path, cyc_cart_image_max, b->image, msg, sizeof msg)) {
        // A file that cannot be an image is refused with its reason: missing,
        // a folder, a device, unreadable or too large.
        if (!cyc_launcher_say_game_file_problem(b->image_path, why, sizeof why)) diagnostics_error("%s\n", msg);
        game_file_box(b->image_path, why, "Cannot read the selected ROM. Select the original ROM again in the launcher.",
                      box, sizeof box);
        return refuse_start_up(o, nullptr, box_title, box);
    }
    b->quickdisk = cyc_disk_name_is_quickdisk(b->image_path);

    b->disk = false;
    bool cartridge = !b->image.empty() && cyc_cart_parse_image(b->image.data(), b->image.size(), &b->header);
    if (!cartridge && cyc_disk_image_recognised(b->image.data(), b->image.size(), b->quickdisk)) {
        b->disk = true;
        return load_disk(o, b, config_bios);
    }
    // What only a disk program can carry out is refused before the first
    // frame, not found undone at its frame (or an output never written).
    if (cartridge) {
        const char *disk_only = o->fds_events       ? "--fds-event"
                                : o->fds_import_ips ? "--fds-import-ips"
                                : o->fds_export_ips ? "--fds-export-ips"
                                                    : nullptr;
        if (disk_only) {
            fprintf(stderr, "%s: %s is a cartridge, not a disk image\n", disk_only, b->image_path);
            return 2;
        }
    }
    if (!cartridge || !cyc_machine_load_ines(b->image.data(), b->image.size())) {
        if (!cartridge) cyc_machine_load_refusal = CYC_LOAD_PARSE;
        // The lines tools read first, then the player's.
        print_load_refusal();
        diagnostics_error("cannot load selected ROM (invalid or unsupported cartridge)\n");
        cyc_launcher_say_game_file_problem(b->image_path, why, sizeof why);
        game_file_box(b->image_path, why,
                      "Cannot read the selected ROM, or its cartridge format is unsupported. Select the original ROM "
                      "again in the launcher.",
                      box, sizeof box);
        return refuse_start_up(o, nullptr, box_title, box);
    }
    return go_on;
}

// ---- [identity] ------------------------------------------------------------

// Another image than the build's: one line that says so first, names the
// build's image and how to build for another; the window's box says the same
// and points at the launcher too.
int refuse_other_image(const cyc_main_options *o, const char *path, const char *reason) {
    char text[700], advice[800], box[5000], why[256];
    cyc_build_wrong_image_text(reason, text, sizeof text);
    diagnostics_error("%s\n", text);
    // Which file it was, as the launcher says it.
    cyc_launcher_say_game_file_problem(path, why, sizeof why);
    snprintf(advice, sizeof advice, "%s Or select the matching original ROM in the launcher.", text);
    cyc_main_game_file_box(path, advice, box, sizeof box);
    return refuse_start_up(o, nullptr, box_title, box);
}

int check_identity(const cyc_main_options *o, cyc_main_boot *b) {
    if (!cyc_cart_identity_matches(&b->header, cyc_build_info.expected_metadata_hash, o->region == 1))
        return refuse_other_image(o, b->image_path, "The selected image's cartridge description (its header) differs.");
    uint32_t hash = cyc_machine_prg_hash();
    if (hash != cyc_build_info.expected_prg_hash) {
        char reason[96];
        snprintf(reason, sizeof reason, "The selected image's program data differs (PRG hash %08X).", hash);
        return refuse_other_image(o, b->image_path, reason);
    }
    // The translated code holds for the bytes of this image only; without
    // any, the empty tables leave every instruction to the interpreter.
    char message[256];
    const cyc_native_tables *tables = &cyc_build_native_tables;
    if (!cyc_native_install_tables(tables, message, sizeof message)) {
        fprintf(stderr, "cannot use the translated code: %s\n", message);
        return 2;
    }
    // The build's RAM views, indexed at the CPU's power-on.
    cyc_ramview_install_table(cyc_build_info.ram_views, cyc_build_info.ram_view_count);
    return go_on;
}

int choose_saves(const cyc_main_options *o, cyc_main_boot *b) {
    b->cart_save[0] = b->datach_save[0] = 0;
    if (!b->disk && !o->no_save) {
        if (o->save_file) {
            if (!copy_path(b->cart_save, sizeof b->cart_save, o->save_file)) return 2;
        } else if (!o->headless && cyc_machine_battery_size(0) > 0) {
            // With no folder that takes files the save lives in the
            // cartridge's memory alone, as the player was told at start-up.
            if (!cyc_cart_save_path(b->image_path, "sav", b->cart_save, sizeof b->cart_save)) {
                if (plat_user_folder_get().takes_files) return refuse_start_up(o, "cannot create cartridge save path\n");
                b->cart_save[0] = 0;
            }
        }
    }
    if (o->datach_save_file && !o->no_save && !copy_path(b->datach_save, sizeof b->datach_save, o->datach_save_file))
        return 2;
    return go_on;
}

int check_saves(const cyc_main_options *o, cyc_main_boot *b) {
    if (nes_netplay_is_guest()) b->cart_save[0] = b->datach_save[0] = 0;
    const char *cart = b->cart_save[0] ? b->cart_save : nullptr;
    const char *datach = b->datach_save[0] ? b->datach_save : nullptr;
    if ((cart && same_file(cart, b->image_path)) || (datach && same_file(datach, b->image_path)))
        return refuse_start_up(o, "save files must be different from the ROM image\n");
    if (cart && datach && same_file(cart, datach)) return refuse_start_up(o, "cartridge and Datach saves must use different files\n");
    if (!cyc_cart_battery_load(cart, 0) || !cyc_cart_battery_load(datach, 1)) return 2;
    return go_on;
}

// Outputs never write over the image, a save or an input, nor over one
// another (two outputs in one file would interleave).
int check_outputs(const cyc_main_options *o, cyc_main_boot *b) {
    struct named {
        const char *label;
        const char *path;
    };
    const named inputs[] = {
        {"the image", b->image_path},
        {"the save file", b->cart_save[0] ? b->cart_save : nullptr},
        {"the Datach save file", b->datach_save[0] ? b->datach_save : nullptr},
        {"the disk save", b->disk && b->disk_save[0] ? b->disk_save : nullptr},
        {"--input", o->input_path},
        {"--zapper-input", o->zapper_input},
        {"--load-state", o->load_state},
        {"--fds-bios", o->fds_bios},
        {"--fds-import-ips", o->fds_import_ips},
        {"--fds-export-ips", o->fds_export_ips},
    };
    std::vector<named> outputs = {
        {"--hash-out", o->hash_out},   {"--trace-out", o->trace_out}, {"--screenshot", o->screenshot},
        {"--state-out", o->state_out}, {"--wav-out", o->wav_out},     {"--mem-out", o->mem_out},
        {"--ring-out", o->ring_out},   {"--frame-log", o->frame_log}, {"--miss-log", o->miss_log},
        {"--present-out", o->present_out},
    };
    for (size_t i = 0; i < o->save_state_count; i++) outputs.push_back({"--save-state", o->save_states[i].path});
    for (size_t i = 0; i < outputs.size(); i++) {
        const named &out = outputs[i];
        if (!out.path) continue;
        const char *other = nullptr;
        for (const named &in : inputs)
            if (!other && in.path && same_file(out.path, in.path)) other = in.label;
        for (size_t j = 0; !other && j < i; j++)
            if (outputs[j].path && same_file(out.path, outputs[j].path) &&
                !(strcmp(out.label, "--save-state") == 0 && strcmp(outputs[j].label, "--save-state") == 0))
                other = outputs[j].label;
        if (other) {
            fprintf(stderr, "%s %s is the same file as %s: outputs never write over inputs or one another\n",
                    out.label, out.path, other);
            return 2;
        }
    }
    return go_on;
}

// ---- [power] ---------------------------------------------------------------

int arrange_netplay(const cyc_main_options *o, cyc_main_boot *b) {
    if (o->headless && nes_lobby_selftest_role() != 0) {
        nes_netplay_settings settings;
        nes_netplay_settings_default(&settings);
        if (!nes_lobby_init(cyc_build_title(), b->image_path) ||
            nes_lobby_selftest_run(b->lobby_round, &settings) != 0) {
            fprintf(stderr, "[lobby-selftest] round %d could not start\n", b->lobby_round);
            return 2;
        }
        nes_netplay_set_launch(&settings);
    }
    b->lobby_launch = nes_netplay_has_launch();
    nes_netplay_load_settings(&b->net);
    if (b->net.enabled && (b->disk || o->acccoin || o->spam_page >= 0 || o->input_path || o->load_state ||
                           o->zapper_input || o->barcode || o->fds_events || o->zapper_port > 0))
        return refuse_start_up(o, "[cycle netplay] input scripts, load states, disk games and light guns are unavailable online\n");
    return go_on;
}

int power_on(const cyc_main_options *o, cyc_main_boot *b) {
    // A check only: the power-on below resets the board, which clears the
    // reader; the run enters the barcode at its frame.
    if (o->barcode && (o->barcode_frame < 0 || !cyc_main_enter_barcode(o)))
        return refuse_start_up(o, "barcode requires Datach, 8/12/13 digits with valid checksum, and a positive module "
                         "duration\n");
    if (o->headless) {
        char message[512];
        if (!game_module_start_plugins(b->image_path, message, sizeof message)) {
            diagnostics_error("%s\n", message);
            return 2;
        }
    }
    b->audio_setting = o->console >= 0 ? o->console : cyc_build_info.default_audio_profile;
    cyc_machine_set_audio_profile(b->audio_setting);
    int region = o->region >= 0 ? o->region : 0;
    if (!cyc_machine_set_region(region)) return refuse_start_up(o, "PAL timing is not supported for FDS\n");
    int max_align = region == 1 ? 4 : 3;
    if (o->align < 0 || o->align > max_align) {
        fprintf(stderr, "--align: 0..%d for this region\n", max_align);
        return 2;
    }
    printf("ppu: implementation=%s (build-fixed)\n", cyc_ppu_model_name());
    fflush(stdout);
    cyc_driver_install_machine_services();
    // A boot starts as in a fresh program, whatever this process ran before
    // (the launcher runs one game after another): the sound output is off
    // until the frame loop opens it, since with it on the power-on's cycles
    // run the APU's channel timers, which stand still without it; and only a
    // disk boot carries the disk's section in its states. An online match
    // checks that both sides start from the same state.
    cyc_machine_audio_enable(0);
    cyc_state_set_host_section(nullptr);
    cyc_machine_power_on((uint32_t)o->align);
    if (o->zapper_port >= 0) cyc_machine_set_zapper_port((uint32_t)o->zapper_port);
    diagnostics_log("machine powered on mapper=%u native_prg_hash=%08X actual_prg_hash=%08X", b->header.mapper,
                    cyc_build_info.expected_prg_hash, cyc_machine_prg_hash());
    cyc_machine_cpu_power_on();
    // The power-on cleared the event ring: what the disk save put back is
    // recorded now. Save states carry the disk-swap state.
    if (b->disk) {
        cyc_disk_save_record_load_event();
        static const cyc_state_host_section disk_control = {cyc_disk_ctl_state_save, cyc_disk_ctl_state_load};
        cyc_state_set_host_section(&disk_control);
    }
    if (o->present_w > 0) cyc_presentation_set_drawable(o->present_w, o->present_h);
    if (!game_module_apply_options()) return 2;
    if (o->extra_scanlines >= 0 && !cyc_machine_set_extra_scanlines((uint32_t)o->extra_scanlines))
        return refuse_start_up(o, "--extra-scanlines requires an MMC1, UxROM or MMC3 cartridge\n");
    return go_on;
}

// A refused online start goes back to the launcher only when the lobby
// launched this boot in window mode.
int start_netplay(const cyc_main_options *o, cyc_main_boot *b) {
    if (nes_netplay_start(&b->net, b->image_path) == 0) return go_on;
    char reason[97];
    snprintf(reason, sizeof reason, "%s", nes_netplay_end_reason());
    fprintf(stderr, "[cycle netplay] start refused: %s\n", reason);
    nes_netplay_end();
    if (o->headless || !b->lobby_launch) return 2;
    cyc_launcher_set_refusal(reason);
    cyc_launcher_forced = 1;
    return CYC_MAIN_AGAIN_FROM_LAUNCHER;
}

int ready_presentation(const cyc_main_options *o) {
    diagnostics_log("initializing game presentation");
    if (o->replay_view >= 0) {
        const game_module_descriptor *d = game_module_descriptor_get();
        if (!d || !d->set_view_mode || !d->set_view_mode(d->user_data, o->replay_view) || !cyc_replay_exact)
            return refuse_start_up(o, "--replay-view: unavailable view mode\n");
    }
    if (o->replay_video_mode >= 0 &&
        (!cyc_replay_exact ||
         !cyc_presentation_apply_replay_video((uint32_t)o->replay_video_mode, (uint32_t)o->replay_video_width,
                                              o->replay_video_dw, o->replay_video_dh)))
        return refuse_start_up(o, "--replay-video: invalid geometry\n");
    diagnostics_log("game presentation ready");
    return go_on;
}

// From the image read to a running machine; go_on, a status, or a restart.
int boot_from_image(const cyc_main_options *o, cyc_main_boot *b, const char *config_bios) {
    int (*const steps[])(const cyc_main_options *, cyc_main_boot *) = {
        check_identity, choose_saves, arrange_netplay, check_saves, check_outputs, power_on, start_netplay,
    };
    int r = read_image(o, b, config_bios);
    for (size_t i = 0; r == go_on && i < sizeof steps / sizeof *steps; i++) r = steps[i](o, b);
    return r == go_on ? ready_presentation(o) : r;
}

// Start-up from the window decision on, then the run; loops when the run or
// a refused online start asks to start again.
int boot_and_run(const cyc_main_options *o, char *argv0, char *path) {
    cyc_main_boot b = {};
    b.image_path = path;
    b.disk_assist = -1;
    b.lobby_round = 1;
    for (;;) {
        const char *config_bios = nullptr;
        if (!o->headless) {
            // The window sits below the launcher, and the launcher's loop below
            // its screens: each is handed what is above it here.
            cyc_window_services_set_launcher(cyc_launcher_run);
            kui_backend_set_draw(kui_draw_launcher);
            b.disk_assist = -1;
            int r = cyc_window_prepare(&b.image_path, o->fds_bios, &b.disk_assist, &config_bios);
            if (r == 1) return 0;
            if (r != 0) return 2;
        }
        if (!b.image_path) {
            cyc_main_print_usage(stderr, argv0);
            return 2;
        }
        int r;
        do {
            r = boot_from_image(o, &b, config_bios);
            if (r == go_on) r = o->headless ? cyc_main_headless(o, &b) : cyc_main_window(o, &b);
            if (r == CYC_MAIN_AGAIN_FROM_IMAGE) b.lobby_round++;
        } while (r == CYC_MAIN_AGAIN_FROM_IMAGE);
        if (r != CYC_MAIN_AGAIN_FROM_LAUNCHER) return r;
        b.image = {};
    }
}

// The lobby keeps the player's name in the settings file.
const nes_lobby_name_store player_name_store = {cyc_settings_get_player_name, cyc_settings_set_player_name};

// The run had a window (launcher or game): interrupts end it like a quit.
bool ended_as_window = false;

}  // namespace

void cyc_main_game_file_box(const char *path, const char *text, char *out, size_t size) {
    snprintf(out, size, "Game file: %s\n%s", cyc_launcher_shown_path(path).c_str(), text ? text : "");
}

// ---- [entry] ---------------------------------------------------------------

int cyc_main_run(int argc, char **argv) {
    cyc_main_options o;
    cyc_main_options_init(&o);
    cyc_ring_dump_at_exit();
    nes_lobby_set_name_store(&player_name_store);
    int status = cyc_main_parse(argc, argv, &o);
    if (status < 0 && o.help) {
        cyc_main_print_usage(stdout, argv[0]);
        fflush(stdout);
        status = 0;
    }
    if (status < 0 && o.version) {
        printf("Tobrin %s\n", plat_version());
        fflush(stdout);
        status = 0;
    }
    if (status < 0 && o.headless && o.mods_root) {
        char message[512];
        if (!game_module_open_catalog(o.mods_root, message, sizeof message)) {
            diagnostics_error("%s\n", message);
            status = 2;
        }
    }
    // A window's program that is asked to end (SIGTERM at a shutdown, a
    // closed terminal, Ctrl-C) ends wherever it is, launcher, room or match,
    // saving as on a normal exit and telling an online peer first.
    if (status < 0 && !o.headless) {
        plat_catch_interrupts();
        ended_as_window = true;
    }
    if (status < 0) status = boot_and_run(&o, argv[0], (char *)o.image_path);
    // Whoever shares a LAN or online room with this player hears that it
    // left (a host closes its room) before the program ends.
    if (ended_as_window) nes_lobby_shutdown();
    cyc_main_options_free(&o);
    return status;
}

int cyc_main(int argc, char **argv) {
    plat_use_parent_console();
    int status = cyc_main_run(argc, argv);
    diagnostics_exit_line(status);
    // A headless run ended by Ctrl-C or SIGTERM has written everything; the
    // parent still learns which signal stopped it. A window asked to end
    // closed as if its player had quit.
    if (int sig = plat_interrupt_signal(); sig && !ended_as_window) plat_die_by_signal(sig);
    return status;
}
