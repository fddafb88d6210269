// The launcher as the program calls it, and this game's glue between the
// launcher and the game window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Why an online match ended or could not start (up to 96 characters; null
// clears it), reported to the lobby by the next launcher run.
void cyc_launcher_set_refusal(const char *reason);
// The reason kept for the next launcher run.
const char *cyc_launcher_refusal();

struct kui_bios_info;

// Where the disk system BIOS may come from, as the window start-up hands it
// over: the command line's --fds-bios, config.ini's and the game file's BIOS
// path (null or empty when absent), and the build's expected BIOS CRC-32 (0
// when the build fixes none).
struct cyc_fds_bios_request {
    const char *cli_path;
    const char *config_path;
    const char *game_path;
    uint32_t expected_crc32;
};

// The launcher's BIOS check for this game (its description's bios_check_ex,
// with the request as user word): a cartridge game on a build that fixes no
// BIOS needs none; otherwise the command line's BIOS or the user's pick.
int cyc_launcher_check_fds_bios(void *request, const char *bios_path, const char *game_path, kui_bios_info *out);

// Why the file at `path` is not the image this build runs, with the way
// out: a file without a cartridge header or shorter than its header says is
// damaged; any other is another game's image (the build's image and its PRG
// hash named).
void cyc_launcher_explain_unrecognized(const char *path, char *out, size_t size);

// What is wrong with the game file at `path`, in the words the launcher
// shows for it: not found, a folder, empty, unreadable, too large, not an
// NES image, damaged, or another game's image. False ("" in `why`) for this
// build's image, and for a disk image, whose BIOS and sides the start-up
// judges.
bool cyc_launcher_game_file_problem(const char *path, char *why, size_t size);
// The same, when there is one, also on standard error as "game file PATH:
// REASON" (a line for people; tools read the start-up's own lines), PATH as
// cyc_launcher_shown_path shows it.
bool cyc_launcher_say_game_file_problem(const char *path, char *why, size_t size);
// A file's name as the program shows it: its control characters as escapes
// ("\x0A"), so that it can neither split a line nor pass for another one.
std::string cyc_launcher_shown_path(const char *path);

// Whether the settings file at `path` can be replaced: a file of the same
// folder is written the way the settings are (a temporary renamed into
// place) and removed again. False with the system's reason in `why`; the
// settings file itself is never touched.
bool cyc_launcher_settings_writable(const char *path, char *why, size_t size);

// The build's expected image digest, stored as 64 hexadecimal digits (either
// case), as 32 bytes; false at the first pair that is not two hex digits.
bool cyc_launcher_parse_sha256(const char *hex, uint8_t out[32]);

struct cyc_settings_record;
struct game_module_descriptor;
struct cyc_launcher_launch;
struct kui_mods_provider;

struct kui_settings;
struct kui_host_desc;

// Shows the launcher with the window settings (copied back whatever the
// result); 0 boots *game_path (which it may replace), 1 quits, 2 the
// launcher failed. Started without a game file it opens on the one it
// recorded last, else on the default game.
int cyc_launcher_run(cyc_settings_record *settings, const char *config_path, const game_module_descriptor *desc,
                     char **game_path, bool disk, const cyc_launcher_launch *launch, const kui_mods_provider *mods);
// A screen the launcher can be shown on: DISPLAY or WAYLAND_DISPLAY set,
// and SDL not told to use its dummy or offscreen driver.
bool cyc_launcher_display_available();
// The image the program was built for (the launcher's choice when nothing
// else is known).
void cyc_launcher_set_default_game(const char *path);
// The title the launcher shows: the build's own.
const char *cyc_launcher_build_title();

// The window shortcuts that become host action rows (the disk shortcut only
// for a disk program); their count.
int cyc_launcher_shortcut_list(bool disk, int *out);
// The two copies between the window settings and the launcher's block; the
// host action rows are the listed shortcuts followed by players 1 and 2's
// game buttons L and R.
void cyc_launcher_settings_to_model(const cyc_settings_record *window, kui_settings *block, const int *shortcuts,
                                    int count);
void cyc_launcher_settings_from_model(const kui_settings *block, cyc_settings_record *window, const int *shortcuts,
                                      int count);
// This game's description (and its settings blocks) for one launcher run;
// it lives until the next call.
const kui_host_desc *cyc_launcher_describe(const cyc_settings_record *settings, const char *config_path,
                                           const game_module_descriptor *module, const char *game_path, bool disk,
                                           const cyc_launcher_launch *launch, const kui_mods_provider *mods);

// The launch settings of a match the lobby started; false when the record
// holds no match.
struct kest_netplay_launch;
struct nes_netplay_settings;
bool cyc_launcher_online_settings(const kest_netplay_launch *launch, nes_netplay_settings *out);
