// The program driver: entry, start-up and the two ways a run continues (the
// headless frame loop or the game window).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cartridge/ines.h"
#include "net/session/netplay.h"
#include "program/options.h"

// What `main` calls: the whole run, the exit line, the exit status.
int cyc_main(int argc, char **argv);
// Parse, start up, run; returns the exit status.
int cyc_main_run(int argc, char **argv);

// What the start-up leaves for the run: the image and the decisions taken
// on the way to power-on.
struct cyc_main_boot {
    char *image_path;  // argv's, or the launcher's choice
    std::vector<uint8_t> image;
    cyc_cart_header header;
    bool disk;
    bool quickdisk;
    char cart_save[1024];  // empty: none
    char datach_save[1024];
    char disk_save[1024];  // empty: none
    int16_t disk_assist;   // the window's assistant settings: auto swap, fast load (int8 each, -1 unset)
    nes_netplay_settings net;
    bool lobby_launch;       // a lobby launch was pending at start
    int32_t audio_setting;   // the audio profile setting given to the machine
    int32_t lobby_round;     // headless lobby self-test round, from 1
};

// Results of a run besides exit statuses: start again from the image read
// (the next lobby self-test round) or from the launcher.
enum : int { CYC_MAIN_AGAIN_FROM_IMAGE = -2, CYC_MAIN_AGAIN_FROM_LAUNCHER = -3 };

// The "Cannot start game" box's text for a refused game file: the file's
// name as standard error shows it (control characters as escapes), then
// `text`, the reason and the way out. A player who started the program from
// a menu never sees standard error.
void cyc_main_game_file_box(const char *path, const char *text, char *out, size_t size);

// The headless set-up, frame loop and end report.
int cyc_main_headless(const cyc_main_options *o, cyc_main_boot *b);
// The window run and what follows it.
int cyc_main_window(const cyc_main_options *o, cyc_main_boot *b);
