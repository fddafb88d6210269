// What the game window asks of its neighbours (machine, disk system,
// netplay, input scripts, replays, cheats, save states, the presentation
// composer, the runtime menu with its state slots and rewind, the QA server
// and the launcher), as one table of functions. The window calls nothing of
// theirs except through it, so a test can run the loop against fakes, and
// a neighbour that lands replaces its default slot here.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;
struct cyc_settings_record;
struct game_module_descriptor;
struct kui_mods_provider;

// Through this record the runtime menu and the state slots reach the window.
struct cyc_ui_host {
    cyc_settings_record *settings;
    const game_module_descriptor *descriptor;
    bool is_disk_program;
    void (*apply_display)();
    // False when the write was refused, with a few words for the status line
    // in `brief` ("Not saved: ..."), so that a change is not confirmed as
    // "Saved".
    bool (*save_settings)(char *brief, size_t brief_size);
    // Optional: false while the settings live in memory only (no folder takes
    // the program's files, or the player made the file read-only), so that a
    // change is not confirmed as "Saved".
    bool (*settings_kept)();
    void (*request_quit)();
    uint32_t (*frame_counter)();
    uint64_t (*ticks)();
    const char *title;
    bool (*save_state)();
    bool (*load_state)();
    const kui_mods_provider *catalog_ops;
    const char *game_path;
    void (*mods_changed)();
    const char *state_path;
    bool (*save_state_buffer)(uint8_t **buffer, uint64_t *size, char *message, uint64_t message_size);
    bool (*load_state_bytes)(const uint8_t *bytes, size_t length, char *message, size_t message_size);
    bool (*states_available)();
    double frame_seconds;
    int32_t quit_saves;  // what quitting writes: cyc_quit_saves of window/window.h
    // Optional: the largest window scale whose window, with its frame, fits
    // the display now (null: 8).
    int32_t (*window_scale_max)();
};

// The drive as the QA "state" command reports it.
struct cyc_disk_view {
    int32_t side;  // -1 none inserted
    uint32_t sides;
    bool motor;
    bool writing;
    char hle_status[128];   // the disk assistant's status text
    char save_status[128];  // the disk save's status text
};

// What the launcher gets besides the settings: the --fds-bios value and the
// BIOS this build expects.
struct cyc_launcher_launch {
    const char *fds_bios;
    uint64_t reserved[2];
    uint32_t expected_bios_crc32;
};

struct cyc_window_services {
    // Machine.
    void (*run_frame)();

    // Disk system (called for disk programs only, except the probe).
    bool (*disk_loaded)();
    bool (*disk_probe_file)(const char *path);
    int32_t (*disk_button)(uint64_t ms, uint32_t frame);
    void (*disk_swap_frame)(uint64_t ms, uint32_t frame);
    void (*disk_save_frame)(uint32_t frame);
    bool (*disk_fast_loading)();
    // The swap controller's message naming the disk button by `label`;
    // false when it has none to show.
    bool (*disk_status)(uint64_t ms, const char *label, char *title, size_t title_size, char *text,
                        size_t text_size);

    // Online play.
    bool (*net_active)();
    int32_t (*net_run_start)();
    int32_t (*net_input_player)();
    int32_t (*net_admit)(uint8_t pad, int32_t word);  // 0: no frame yet
    bool (*net_frame_is_replay)();
    // True once after the pacing held this seat to bring it in step with the
    // other: the frame deadline starts again from now (may be null).
    bool (*net_pace_restart)();
    void (*net_apply_input)(uint8_t pads[2]);
    void (*net_frame_end)();
    bool (*net_match_over)();

    // Input scripts, cheats and replays.
    void (*script_frame_input)(uint32_t frame, uint8_t *pads, int32_t count);
    void (*script_extra_words)(int32_t *words, int32_t count);
    void (*cheat_frame)(uint32_t frame);
    void (*replay_set_rom_path)(const char *path);
    bool (*replay_init)(const char *title);
    void (*replay_set_policy)(int32_t view_mode);
    void (*replay_frame_begin)(const uint8_t before[2], const uint8_t raw[4], const uint8_t after[2]);
    void (*replay_frame_end)();
    void (*replay_pause)(const char *reason);
    void (*replay_stop)();

    // Save states.
    bool (*state_save_file)(const char *path, char *message, size_t size);
    bool (*state_load_file)(const char *path, char *message, size_t size);
    bool (*state_save_buffer)(uint8_t **buffer, uint64_t *size, char *message, uint64_t message_size);
    bool (*state_load_buffer)(const uint8_t *bytes, size_t length, char *message, size_t size);

    // Presentation composer.
    const uint32_t *(*compose)(int *width, int *height);
    int32_t (*margin_for)(int32_t width);
    void (*defer_changes)();
    void (*apply_pending)();
    void (*set_drawable)(int width, int height);

    // Runtime menu, state slots and rewind.
    bool (*ui_init)(SDL_Window *window, SDL_Renderer *renderer, const cyc_ui_host *host);
    bool (*ui_visible)();
    void (*ui_toggle)();
    void (*ui_handle_event)(const SDL_Event *event);
    void (*ui_navigate)(int direction, bool repeat);
    void (*ui_draw_frame)();
    void (*ui_set_toast)(const char *title, const char *text);
    void (*ui_open_states)(bool rewind);
    void (*ui_shutdown)();
    void (*states_capture_thumbnail)(const uint32_t *pixels, int width, int height);
    void (*rewind_configure)(int32_t enabled, int32_t depth, int32_t interval);
    bool (*rewind_capture_due)(uint32_t frame);
    void (*rewind_capture)(uint32_t frame);
    void (*rewind_reset)();
    // Re-applies the mod selection after the menu changed it.
    void (*mods_changed)();

    // QA command server.
    void (*qa_start)(int32_t port);
    void (*qa_service)();
    void (*qa_tick_holds)();
    void (*qa_close)();

    // Launcher: 0 boot the (possibly replaced) path, 1 quit, else failed.
    int (*launcher_run)(cyc_settings_record *settings, const char *config_path, const game_module_descriptor *desc,
                        char **game_path, bool disk, const cyc_launcher_launch *launch,
                        const kui_mods_provider *mods);

    // The drive for the QA commands (disk programs only): non-zero accepted.
    int32_t (*disk_request_side)(uint64_t ms, uint32_t frame, int32_t side);
    int32_t (*disk_eject)(uint32_t frame);
    int32_t (*disk_insert)(uint32_t frame, int32_t side);
    void (*disk_view)(cyc_disk_view *out);
    // The disk assistant's axis for a command word ("auto-swap"), -1 unknown;
    // and one axis set to 1 on, 0 off, -1 default.
    int32_t (*disk_hle_axis)(const char *word);
    void (*disk_set_hle)(int32_t axis, int32_t value);

    // Cheats: a command text parsed and run at once; a POKE of one byte;
    // the active holds (their count, and their text into `text`).
    bool (*cheat_run)(const char *text, char *message, size_t size);
    void (*cheat_poke)(uint16_t address, uint8_t value);
    uint32_t (*cheat_holds)(char *text, size_t size);

    // The presented width: 0 stock, 1 16:9, 2 21:9, 3 32:9, 4 fit. False
    // with the reason when the mode cannot be had.
    bool (*presentation_set_mode)(uint32_t mode, char *message, size_t size);

    // The state slots' and the rewind panel's status as JSON members (empty
    // without a panel).
    void (*ui_status_members)(char *out, size_t size);

    // The running match's line (the other player, round trip, rollback) and
    // why a match ended; the line is false without a match.
    bool (*net_status_line)(char *out, size_t size);
    const char *(*net_end_reason)();

    // A goodbye to the other seats at once (a player quits, the program is
    // asked to end), and the hook the boot barrier calls while it waits for
    // the other player (null when absent).
    void (*net_goodbye)();
    void (*net_idle)();  // the link read between frames
    void (*net_set_wait_hook)(void (*hook)(uint32_t waited_ms, uint32_t limit_ms, void *user), void *user);
};

// The table in use (the defaults until a test installs its own).
const cyc_window_services *cyc_window_services_get();
// The built-in table: each neighbour that exists, a stand-in otherwise.
const cyc_window_services *cyc_window_services_default();
// Null restores the defaults. The table is copied.
void cyc_window_services_install(const cyc_window_services *services);
// The launcher registers itself here (the window sits below it).
void cyc_window_services_set_launcher(int (*run)(cyc_settings_record *, const char *, const game_module_descriptor *,
                                                 char **, bool, const cyc_launcher_launch *,
                                                 const kui_mods_provider *));
