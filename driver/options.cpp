// The command line. Options are compared in a fixed order and the first match
// wins; an option that takes values matches only when they are there, so a
// value option written last falls through to the game module and is then
// reported as unknown. Every error prints one line and ends with status 2
// before anything has been opened.
#include "driver/options.h"

#include <cstdlib>
#include <cstring>

#include "driver/game_module.h"
#include "machine/machine.h"
#include "platform/plat.h"
#include "window/window.h"

// Turns the argument vector into a cyc_main_options record for the caller to act on. The record
// goes through init, then parse, then use, then free, because parse only overwrites the defaults
// that init sets, and save-state rows pile up in a heap array. Paths and other texts are kept as
// pointers into argv, so argv must outlive the record. Some options bypass the record and act at
// once: they set machine globals such as this one, schedule disk events or go to the window code,
// and a later refusal does not undo them.
uint8_t cyc_replay_exact = 0;

namespace {

// Returns the status that cyc_main_parse passes straight on, so a caller can write "return
// refuse(...)". Formats without %s get a null arg, which fprintf ignores as a surplus argument; a
// format with %s needs a real one.
int refuse(const char *format, const char *arg = nullptr) {
    fprintf(stderr, format, arg);
    return 2;
}

// "FIRST:LAST": two whole base-10 numbers, 0 <= FIRST <= LAST.
bool parse_range(const char *text, int32_t *first, int32_t *last) {
    const char *colon = strchr(text, ':');
    if (!colon) return false;
    char head[32];
    size_t n = (size_t)(colon - text);
    // An empty FIRST is refused, and so is one of 32 characters or more, because head also needs
    // room for the terminating zero.
    if (n == 0 || n >= sizeof head) return false;
    memcpy(head, text, n);
    head[n] = 0;
    long long a, b;
    // The second call uses the first number as its lower bound, which is what enforces FIRST <=
    // LAST: "10:20" gives 10 and 20, while "20:10" fails because 10 is below 20. The outputs are
    // written only after both halves pass, so a refused range leaves the caller's values alone.
    if (!plat_parse_int(head, 0, INT32_MAX, &a) || !plat_parse_int(colon + 1, a, INT32_MAX, &b)) return false;
    *first = (int32_t)a;
    *last = (int32_t)b;
    return true;
}

// "FRAME:rest" with FRAME a whole base-10 number >= 0; *rest points after ':'.
bool parse_frame_prefix(const char *text, int32_t *frame, const char **rest) {
    // Only the first colon splits the text, so the rest may hold more of them: "120:C:\a.st" gives
    // frame 120 and the rest "C:\a.st". The rest may also be empty; callers that need text there
    // check for it themselves.
    const char *colon = strchr(text, ':');
    if (!colon || colon == text || colon - text >= 32) return false;
    char head[32];
    memcpy(head, text, (size_t)(colon - text));
    head[colon - text] = 0;
    long long f;
    if (!plat_parse_int(head, 0, INT32_MAX, &f)) return false;
    *frame = (int32_t)f;
    *rest = colon + 1;
    return true;
}

bool add_save_state(cyc_main_options *o, int32_t frame, const char *path) {
    // The array grows by one row per call, and realloc of the null pointer left by init acts as a
    // plain allocation. The result goes into a separate variable so that on failure the old array
    // stays in the record and cyc_main_options_free can still release it.
    auto *rows = (cyc_save_state_row *)realloc(o->save_states, (o->save_state_count + 1) * sizeof(cyc_save_state_row));
    if (!rows) return false;
    o->save_states = rows;
    // The row stores the path pointer itself, not a copy of the text.
    rows[o->save_state_count++] = {frame, path};
    return true;
}

bool schedule_disk_event(const char *text) {
    // A private copy is needed because the '=' is overwritten below and argv should stay as given.
    char buf[64];
    snprintf(buf, sizeof buf, "%s", text);  // cut to 63 characters
    int32_t frame;
    const char *rest;
    if (!parse_frame_prefix(buf, &frame, &rest)) return false;
    // The cast drops a const that only parse_frame_prefix added; rest points into buf, which is
    // writable.
    char *action = (char *)rest;
    char *arg = strchr(action, '=');
    // Ends the action word at the '=' and moves arg to the text after it. "300:insert=X" becomes
    // frame 300, action "insert" and arg "X"; "300:eject" has no '=' and leaves arg null.
    if (arg) *arg++ = 0;
    return cyc_disk_schedule(frame, action, arg);
}

// Index of `text` in a null-terminated list of words, or -1.
int word_index(const char *text, const char *const *words) {
    // The index is stored as the option's value by most callers, so the order of a word list is
    // part of its meaning and a new word belongs at the end, before the null that stops this loop.
    for (int i = 0; words[i]; i++)
        if (!strcmp(text, words[i])) return i;
    return -1;
}

// Used as an fprintf format with one argument, the program name. A literal percent sign added here
// would have to be doubled.
const char *const usage_lines =
    "usage: %s <rom.nes | disk.fds> [--interp-only] [--align N] [--scale N]\n"
    "       [--save-file FILE] (raw battery RAM/EEPROM, loaded and atomically saved)\n"
    "       [--datach-save-file FILE] (shared internal EEPROM)\n"
    "       [--barcode DIGITS --barcode-frame N --barcode-module-cycles N]\n"
    "       headless: [--frames N] [--acccoin] [--hash-out FILE]\n"
    "       [--spam PAGE ROW] [--spam-seed N] [--spam-no-dpad] [--input FILE]\n"
    "       [--trace-frame N --trace-out FILE] [--state-frame N --state-out FILE]\n"
    "       [--miss-log FILE] [--capture-log FILE] [--ram-view-list FILE]\n"
    "       [--screenshot FILE [--shot-every N]] [--wav-out FILE]\n"
    "       [--console nes|famicom|default]\n"
    "       [--frame-log FILE [--frame-log-frames A:B]] [--ring-out FILE [--ring-frames A:B]]\n"
    "       FDS: [--fds-bios FILE] [--fds-boot-disk none|SIDE] [--fds-event F:ACTION]\n"
    "            [--fds-profile mesen|mesen2|hardware] [--fds-crc computed|mesen]\n"
    "            [--fds-crc-check] [--fds-write-protect] [--fds-write-at head|mesen]\n"
    "            [--save-file FILE | --no-save] [--fds-import-ips FILE] [--fds-export-ips FILE]\n"
    "            [--fds-hle auto-swap,fast-load|all|off] [--realtime]\n"
    "       [--save-state F:FILE] [--load-state FILE] [--mods-root DIR]\n"
    "       [--region ntsc|pal] (game default, or NES 2.0 header)\n"
    "       [--extra-scanlines N] MMC1/UxROM/MMC3 CPU budget enhancement, 0..262 (0: stock)\n"
    "       [--zapper-port N] [--zapper-input FILE] FRAME X Y TRIGGER schedule\n"
    "       window: [--pause-unfocused] [--tcp PORT] [--config FILE]\n"
    "       [--present-out FILE [--present-every N] [--present-size WxH]]\n";

}  // namespace

void cyc_main_options_init(cyc_main_options *o) {
    // Everything not named below starts as zero, false or null. This also forgets a save_states
    // pointer, so a record that already holds rows must go through cyc_main_options_free first.
    memset(o, 0, sizeof *o);
    o->spam_page = -1;
    o->spam_seed = 1;
    o->spam_dpad = true;
    o->zapper_port = -1;
    o->barcode_module_cycles = 1000;
    // Here and in the other fields set to -1, the value stands for "not given", since 0 is a real
    // choice: region 0 is ntsc, and extra_scanlines 0 is an explicit request.
    o->region = -1;
    o->extra_scanlines = -1;
    o->console = -1;
    o->frames = 600;
    o->trace_frame = -1;
    o->state_frame = -1;
    o->mem_frame = -1;
    // Only the last frame of a range carries the "not given" mark, because parse_range never
    // yields a negative LAST.
    o->ring_last = -1;
    o->frame_log_last = -1;
    o->replay_video_mode = -1;
    o->replay_view = -1;
    cyc_fds_load_options_init(&o->fds);
}

void cyc_main_options_free(cyc_main_options *o) {
    free(o->save_states);
    // Clearing the pointer and the count makes a second call harmless and lets add_save_state
    // start again from nothing. The path texts belong to argv and are not freed.
    o->save_states = nullptr;
    o->save_state_count = 0;
}

void cyc_main_print_usage(FILE *out, const char *program) {
    fprintf(out, usage_lines, program);
    game_module_print_options(out);
}

// Returns -1 when the whole line was accepted and the program may go on, or 2, the exit status,
// after a refusal. Options apply from left to right, so a repeated single-value option keeps its
// last value, while --save-state and --fds-event add up.
int cyc_main_parse(int argc, char **argv, cyc_main_options *o) {
    for (int i = 1; i < argc; i++) {
        // Stays on the option's name even after take() moves i, so error messages can still print
        // it.
        const char *a = argv[i];
        // The option matches with its `values` arguments present; v is the first.
        auto is = [&](const char *name, int values = 0) { return !strcmp(a, name) && i + values < argc; };
        // Null only when the option is the last argument; in that case is(name, 1) does not match,
        // so take() is never reached with a null value.
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        // An option with one value consumes it.
        auto take = [&]() {
            // Moving i makes the loop's own i++ step past the value. v was read before the move
            // and still points to it: with --frames at index 3 and 300 at index 4, i becomes 4 and
            // "300" is returned. The value is not inspected, so one that starts with '-' is
            // consumed too.
            i++;
            return v;
        };

        if (is("--spam", 2)) {
            o->spam_page = atoi(argv[i + 1]);
            o->spam_row = atoi(argv[i + 2]);
            o->headless = true;
            // take() handles one value only, so the two values are read from argv directly and
            // skipped here.
            i += 2;
        } else if (is("--spam-seed", 1)) {
            o->spam_seed = (uint32_t)strtoul(take(), nullptr, 10);
        } else if (is("--spam-no-dpad")) {
            o->spam_dpad = false;
        } else if (is("--input", 1)) {
            o->input_path = take();
            o->headless = true;
        } else if (is("--window-input", 1)) {
            // Shares input_path with --input but leaves headless alone, which is the whole
            // difference between the two.
            o->input_path = take();
        } else if (is("--datach-save-file", 1)) {
            o->datach_save_file = take();
        } else if (is("--barcode", 1)) {
            o->barcode = take();
            o->headless = true;
        } else if (is("--barcode-frame", 1)) {
            o->barcode_frame = atol(take());
        } else if (is("--barcode-module-cycles", 1)) {
            o->barcode_module_cycles = strtoul(take(), nullptr, 10);
        } else if (is("--save-file", 1)) {
            o->save_file = take();
        } else if (is("--align", 1)) {
            o->align = atoi(take());
        } else if (is("--ram-init", 1)) {
            static const char *const modes[] = {"pattern", "zeros", "ones", nullptr};
            int m = word_index(take(), modes);
            if (m < 0) return refuse("--ram-init: zeros, ones or pattern\n");
            // The index goes straight into the machine's global: pattern is 0, zeros 1, ones 2.
            cyc_ram_init_mode = m;
        } else if (is("--scale", 1)) {
            o->scale = atoi(take());
        } else if (is("--headless")) {
            o->headless = true;
        } else if (is("--frames", 1)) {
            o->frames = atol(take());
            // Lets later code tell an explicit "--frames 600" from the default of 600.
            o->frames_given = true;
            o->headless = true;
        } else if (is("--zapper-port", 1)) {
            const char *p = take();
            // The first character is tested before the second is read, so an empty value is
            // refused without looking past its end; "10" is refused by its second character.
            if (p[0] < '0' || p[0] > '2' || p[1] != 0) return refuse("--zapper-port: 0, 1 or 2\n");
            o->zapper_port = p[0] - '0';
        } else if (is("--zapper-input", 1)) {
            o->zapper_input = take();
            o->headless = true;
        } else if (is("--region", 1)) {
            static const char *const regions[] = {"ntsc", "pal", nullptr};
            o->region = word_index(take(), regions);
            if (o->region < 0) return refuse("--region: ntsc or pal\n");
        } else if (is("--extra-scanlines", 1)) {
            long long n;
            if (!plat_parse_int(take(), 0, 262, &n)) return refuse("--extra-scanlines: 0..262\n");
            o->extra_scanlines = (int32_t)n;
        } else if (is("--acccoin")) {
            o->acccoin = true;
            o->headless = true;
        } else if (is("--hash-out", 1)) {
            o->hash_out = take();
            o->headless = true;
        } else if (is("--trace-frame", 1)) {
            o->trace_frame = atol(take());
            o->headless = true;
        } else if (is("--trace-out", 1)) {
            o->trace_out = take();
            o->headless = true;
        } else if (is("--screenshot", 1)) {
            o->screenshot = take();
            o->headless = true;
        } else if (is("--shot-every", 1)) {
            o->shot_every = atol(take());
            o->headless = true;
        } else if (is("--state-frame", 1)) {
            o->state_frame = atol(take());
            o->headless = true;
        } else if (is("--state-out", 1)) {
            o->state_out = take();
            o->headless = true;
        } else if (is("--wav-out", 1)) {
            o->wav_out = take();
            o->headless = true;
        } else if (is("--console", 1)) {
            static const char *const profiles[] = {"default", "nes", "famicom", nullptr};
            // default is 0, nes 1 and famicom 2, so asking for default differs from the -1 of an
            // option that was not given.
            o->console = word_index(take(), profiles);
            if (o->console < 0) return refuse("--console: nes, famicom or default\n");
        } else if (is("--mem-frame", 1)) {
            o->mem_frame = atol(take());
            o->headless = true;
        } else if (is("--mem-out", 1)) {
            o->mem_out = take();
            o->headless = true;
        } else if (is("--interp-only")) {
            // Takes effect on a machine global at once and is not recorded in o.
            cyc_native_enabled = 0;
        } else if (is("--ring-out", 1)) {
            o->ring_out = take();
            o->headless = true;
        } else if (is("--frame-log", 1)) {
            o->frame_log = take();
            o->headless = true;
        } else if (is("--frame-log-at", 1)) {
            static const char *const moments[] = {"vblank", "mesen", nullptr};
            int m = word_index(take(), moments);
            if (m < 0) return refuse("--frame-log-at: vblank or mesen\n");
            // The words are checked by index but kept as a flag: true for mesen, false for vblank.
            o->frame_log_mesen = m == 1;
        } else if (is("--ring-frames", 1)) {
            if (!parse_range(take(), &o->ring_first, &o->ring_last)) return refuse("%s: expected FIRST:LAST\n", a);
        } else if (is("--frame-log-frames", 1)) {
            if (!parse_range(take(), &o->frame_log_first, &o->frame_log_last))
                return refuse("%s: expected FIRST:LAST\n", a);
        } else if (is("--fds-bios", 1)) {
            o->fds_bios = take();
        } else if (is("--fds-boot-disk", 1)) {
            const char *side = take();
            o->fds.boot_side = strcmp(side, "none") == 0 ? -1 : cyc_disk_parse_side_name(side);
            // A boot side of -1 is the proper result for "none", so the word is compared again to
            // tell it from a side name that was not recognised.
            if (strcmp(side, "none") != 0 && o->fds.boot_side < 0) return refuse("--fds-boot-disk: none or a side\n");
        } else if (is("--fds-event", 1)) {
            // The event is handed to the disk code during parsing; the record keeps only the fact
            // that there was one.
            if (!schedule_disk_event(take()))
                return refuse("--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n");
            o->fds_events = true;
        } else if (is("--fds-profile", 1)) {
            static const char *const profiles[] = {"mesen", "mesen2", "hardware", nullptr};
            o->fds.profile = word_index(take(), profiles);
            if (o->fds.profile < 0) return refuse("--fds-profile: mesen, mesen2 or hardware\n");
        } else if (is("--fds-crc", 1)) {
            static const char *const modes[] = {"computed", "mesen", nullptr};
            o->fds.crc_mode = word_index(take(), modes);
            if (o->fds.crc_mode < 0) return refuse("--fds-crc: computed or mesen\n");
        } else if (is("--fds-crc-check")) {
            o->fds.crc_check = 1;
        } else if (is("--fds-write-protect")) {
            o->fds.write_protect = 1;
        } else if (is("--fds-write-at", 1)) {
            static const char *const places[] = {"head", "mesen", nullptr};
            o->fds.write_position = word_index(take(), places);
            if (o->fds.write_position < 0) return refuse("--fds-write-at: head or mesen\n");
        } else if (is("--fds-import-ips", 1)) {
            o->fds_import_ips = take();
        } else if (is("--fds-export-ips", 1)) {
            o->fds_export_ips = take();
        } else if (is("--no-save")) {
            o->no_save = true;
        } else if (is("--fds-hle", 1)) {
            o->fds_hle = take();
        } else if (is("--realtime")) {
            o->realtime = true;
            o->headless = true;
        } else if (is("--present-out", 1)) {
            o->present_out = take();
        } else if (is("--present-every", 1)) {
            o->present_every = atol(take());
        } else if (is("--present-size", 1)) {
            int w = 0, h = 0;
            // Parsed into locals first, so a refused size leaves the record unchanged.
            if (sscanf(take(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return refuse("--present-size: WxH\n");
            o->present_w = w;
            o->present_h = h;
        } else if (is("--replay-video", 1)) {
            int m, w, dw, dh;
            char extra;
            // The trailing %c catches leftover text: "1,640,1280,960" converts four items and
            // passes, "1,640,1280,960x" converts five and is refused. Only the mode is checked for
            // sign here.
            if (sscanf(take(), "%d,%d,%d,%d%c", &m, &w, &dw, &dh, &extra) != 4 || m < 0)
                return refuse("--replay-video: MODE,WIDTH,DRAWABLE_W,DRAWABLE_H\n");
            o->replay_video_mode = m;
            o->replay_video_width = w;
            o->replay_video_dw = dw;
            o->replay_video_dh = dh;
        } else if (is("--replay-view", 1)) {
            int n;
            char extra;
            if (sscanf(take(), "%d%c", &n, &extra) != 1 || n < 0)
                return refuse("--replay-view: nonnegative view mode\n");
            o->replay_view = n;
        } else if (is("--save-state", 1)) {
            int32_t frame;
            const char *path;
            // The order matters: the prefix parse fills frame and path, which the two later tests
            // use. "600:" is refused for its empty path, and a failed allocation ends in the same
            // message.
            if (!parse_frame_prefix(take(), &frame, &path) || !path[0] || !add_save_state(o, frame, path))
                return refuse("--save-state: FRAME:FILE\n");
            o->headless = true;
        } else if (is("--load-state", 1)) {
            o->load_state = take();
            o->headless = true;
        } else if (is("--replay-exact")) {
            cyc_replay_exact = 1;
            o->headless = true;
        } else if (is("--mods-root", 1)) {
            o->mods_root = take();
        } else if (is("--virtual-pad", 1) || is("--exit-after", 1) || is("--config", 1) || is("--tcp", 1)) {
            // These values belong to the window code, which receives the option's name with its
            // value; nothing is kept in o.
            cyc_window_parse_option(a, take());
        } else if (is("--hidden") || is("--uncapped") || is("--pause-unfocused")) {
            // Flags take the same route, with an empty string in place of a value.
            cyc_window_parse_option(a, "");
        } else if (is("--miss-log", 1)) {
            o->miss_log = take();
            o->headless = true;
        } else if (is("--capture-log", 1)) {
            o->capture_log = take();
            o->headless = true;
        } else if (is("--ram-view-list", 1)) {
            o->ram_view_list = take();
            o->headless = true;
        } else if (a[0] == '-' || o->image_path) {
            bool failed = false;
            // Reached by unknown options, by value options whose value is absent, and by a second
            // bare argument once the image path is set. The module gets the address of i so that
            // it can consume values of its own.
            if (!game_module_take_option(argc, argv, &i, &failed)) return refuse("unknown argument: %s\n", a);
            if (failed) return refuse("%s needs a value\n", a);
        } else {
            // The first argument that matches no option and does not start with '-' is the image.
            o->image_path = a;
        }
    }
    // Having no image is not refused here; image_path is then still null and the caller has to
    // check it.
    return -1;
}
