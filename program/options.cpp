// The command line. Options are compared in the table's order and the first
// match wins; an option that takes values matches only when they are there,
// so a value option written last is reported as missing its value. Path
// values may not be empty. Every number is parsed whole and within its
// range. Every error prints one line and ends with status 2 before anything
// has been opened.
#include "program/options.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/game_module.h"
#include "machine/machine.h"
#include "platform/plat.h"
#include "window/window.h"

uint8_t cyc_replay_exact = 0;

namespace {

// "FIRST:LAST": two whole base-10 numbers, 0 <= FIRST <= LAST.
bool parse_range(const char *text, int32_t *first, int32_t *last) {
    const char *colon = strchr(text, ':');
    if (!colon) return false;
    char head[32];
    size_t n = (size_t)(colon - text);
    if (n == 0 || n >= sizeof head) return false;
    memcpy(head, text, n);
    head[n] = 0;
    long long a, b;
    if (!plat_parse_int(head, 0, INT32_MAX, &a) || !plat_parse_int(colon + 1, a, INT32_MAX, &b)) return false;
    *first = (int32_t)a;
    *last = (int32_t)b;
    return true;
}

// "FRAME:rest" with FRAME a whole base-10 number >= 0; *rest points after ':'.
bool parse_frame_prefix(const char *text, int32_t *frame, const char **rest) {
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

// `count` whole numbers of int range separated by `sep`, nothing else.
bool parse_numbers(const char *text, char sep, int count, long long min, int *out) {
    char buf[64];
    if (snprintf(buf, sizeof buf, "%s", text) >= (int)sizeof buf) return false;
    char *at = buf;
    for (int k = 0; k < count; k++) {
        char *end = k + 1 < count ? strchr(at, sep) : at + strlen(at);
        if (!end) return false;
        *end = 0;
        long long n;
        if (!plat_parse_int(at, min, INT_MAX, &n)) return false;
        out[k] = (int)n;
        at = end + 1;
    }
    return true;
}

bool add_save_state(cyc_main_options *o, int32_t frame, const char *path) {
    auto *rows = (cyc_save_state_row *)realloc(o->save_states, (o->save_state_count + 1) * sizeof(cyc_save_state_row));
    if (!rows) return false;
    o->save_states = rows;
    rows[o->save_state_count++] = {frame, path};
    return true;
}

bool schedule_disk_event(const char *text) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s", text);  // cut to 63 characters
    int32_t frame;
    const char *rest;
    if (!parse_frame_prefix(buf, &frame, &rest)) return false;
    char *action = (char *)rest;
    char *arg = strchr(action, '=');
    if (arg) *arg++ = 0;
    return cyc_disk_schedule(frame, action, arg);
}

// Index of `text` in a null-terminated list of words, or -1.
int word_index(const char *text, const char *const *words) {
    for (int i = 0; words[i]; i++)
        if (!strcmp(text, words[i])) return i;
    return -1;
}

using opt = cyc_option_row;
constexpr long long no_range = 1, no_max = 0;  // min > max: the values are not numbers
constexpr long long i32 = INT32_MAX;

// The values as given (v) and, for a numeric option, as parsed (n).
#define APPLY                                                                                 \
    []([[maybe_unused]] cyc_main_options * o, [[maybe_unused]] const char *const *v, \
       [[maybe_unused]] const long long *n) -> bool

const opt rows[] = {
    // The usage text, then the end of the run (status 0): nothing after it is
    // read.
    {"--help", 0, CYC_OPT_EITHER, nullptr, no_range, no_max, nullptr, APPLY {
         o->help = true;
         return true;
     }},
    {"-h", 0, CYC_OPT_EITHER, nullptr, no_range, no_max, nullptr, APPLY {
         o->help = true;
         return true;
     }},
    {"--version", 0, CYC_OPT_EITHER, nullptr, no_range, no_max, nullptr, APPLY {
         o->version = true;
         return true;
     }},
    {"--spam", 2, CYC_OPT_HEADLESS, "PAGE ROW", 0, 65535, nullptr, APPLY {
         o->spam_page = (int32_t)n[0];
         o->spam_row = (int32_t)n[1];
         return true;
     }},
    {"--spam-seed", 1, CYC_OPT_EITHER, "N", 0, UINT32_MAX, nullptr, APPLY {
         o->spam_seed = (uint32_t)n[0];
         return true;
     }},
    {"--spam-no-dpad", 0, CYC_OPT_EITHER, nullptr, no_range, no_max, nullptr, APPLY {
         o->spam_dpad = false;
         return true;
     }},
    {"--input", 1, CYC_OPT_HEADLESS, "FILE", no_range, no_max, nullptr, APPLY {
         o->input_path = v[0];
         return true;
     }},
    {"--window-input", 1, CYC_OPT_EITHER, "FILE", no_range, no_max, nullptr, APPLY {
         o->input_path = v[0];
         return true;
     }},
    {"--datach-save-file", 1, CYC_OPT_EITHER, "FILE", no_range, no_max, nullptr, APPLY {
         o->datach_save_file = v[0];
         return true;
     }},
    {"--barcode", 1, CYC_OPT_HEADLESS, "DIGITS", no_range, no_max, nullptr, APPLY {
         o->barcode = v[0];
         return true;
     }},
    // A negative frame is refused with the barcode's own message at start-up.
    {"--barcode-frame", 1, CYC_OPT_EITHER, "N", INT32_MIN, i32, "%s: expected a number\n", APPLY {
         o->barcode_frame = (long)n[0];
         return true;
     }},
    {"--barcode-module-cycles", 1, CYC_OPT_EITHER, "N", 0, UINT32_MAX, nullptr, APPLY {
         o->barcode_module_cycles = (unsigned long)n[0];
         return true;
     }},
    {"--save-file", 1, CYC_OPT_EITHER, "FILE", no_range, no_max, nullptr, APPLY {
         o->save_file = v[0];
         return true;
     }},
    // The region decides between 0..3 and 0..4 at start-up.
    {"--align", 1, CYC_OPT_EITHER, "N", INT32_MIN, i32, "%s: expected a number\n", APPLY {
         o->align = (int32_t)n[0];
         return true;
     }},
    {"--ram-init", 1, CYC_OPT_EITHER, "zeros|ones|pattern", no_range, no_max, "--ram-init: zeros, ones or pattern\n",
     APPLY {
         static const char *const modes[] = {"pattern", "zeros", "ones", nullptr};
         int m = word_index(v[0], modes);
         if (m < 0) return false;
         cyc_ram_init_mode = m;
         return true;
     }},
    {"--scale", 1, CYC_OPT_EITHER, "N", 0, 8, nullptr, APPLY {
         o->scale = (int32_t)n[0];
         return true;
     }},
    {"--headless", 0, CYC_OPT_HEADLESS, nullptr, no_range, no_max, nullptr, APPLY {
         return true;
     }},
    {"--frames", 1, CYC_OPT_HEADLESS, "N", 0, i32, nullptr, APPLY {
         o->frames = (long)n[0];
         o->frames_given = true;
         return true;
     }},
    {"--zapper-port", 1, CYC_OPT_EITHER, "N", no_range, no_max, "--zapper-port: 0, 1 or 2\n", APPLY {
         if (v[0][0] < '0' || v[0][0] > '2' || v[0][1] != 0) return false;
         o->zapper_port = v[0][0] - '0';
         return true;
     }},
    {"--zapper-input", 1, CYC_OPT_HEADLESS, "FILE", no_range, no_max, nullptr, APPLY {
         o->zapper_input = v[0];
         return true;
     }},
    {"--region", 1, CYC_OPT_EITHER, "ntsc|pal", no_range, no_max, "--region: ntsc or pal\n", APPLY {
         static const char *const regions[] = {"ntsc", "pal", nullptr};
         o->region = word_index(v[0], regions);
         return o->region >= 0;
     }},
    {"--extra-scanlines", 1, CYC_OPT_EITHER, "N", 0, 262, nullptr, APPLY {
         o->extra_scanlines = (int32_t)n[0];
         return true;
     }},
    {"--acccoin", 0, CYC_OPT_HEADLESS, nullptr, no_range, no_max, nullptr, APPLY {
         o->acccoin = true;
         return true;
     }},
    {"--hash-out", 1, CYC_OPT_HEADLESS, "FILE", no_range, no_max, nullptr, APPLY {
         o->hash_out = v[0];
         return true;
     }},
    // -1, the default, writes no trace.
    {"--trace-frame", 1, CYC_OPT_HEADLESS, "N", -1, i32, nullptr, APPLY {
         o->trace_frame = (long)n[0];
         return true;
     }},
    {"--trace-out", 1, CYC_OPT_HEADLESS, "FILE", no_range, no_max, nullptr, APPLY {
         o->trace_out = v[0];
         return true;
     }},
    {"--screenshot", 1, CYC_OPT_HEADLESS, "FILE", no_range, no_max, nullptr, APPLY {
         o->screenshot = v[0];
         return true;
     }},
    {"--shot-every", 1, CYC_OPT_HEADLESS, "N", 0, i32, nullptr, APPLY {
         o->shot_every = (long)n[0];
         return true;
     }},
    {"--state-frame", 1, CYC_OPT_HEADLESS, "N", -1, i32, nullptr, APPLY {
         o->state_frame = (long)n[0];
         return true;
     }},
    {"--state-out", 1, CYC_OPT_HEADLESS, "FILE", no_range, no_max, nullptr, APPLY {
         o->state_out = v[0];
         return true;
     }},
    {"--wav-out", 1, CYC_OPT_HEADLESS, "FILE", no_range, no_max, nullptr, APPLY {
         o->wav_out = v[0];
         return true;
     }},
    {"--console", 1, CYC_OPT_EITHER, "nes|famicom|default", no_range, no_max, "--console: nes, famicom or default\n",
     APPLY {
         static const char *const profiles[] = {"default", "nes", "famicom", nullptr};
         o->console = word_index(v[0], profiles);
         return o->console >= 0;
     }},
    {"--mem-frame", 1, CYC_OPT_HEADLESS, "N", -1, i32, nullptr, APPLY {
         o->mem_frame = (long)n[0];
         return true;
     }},
    {"--mem-out", 1, CYC_OPT_HEADLESS, "FILE", no_range, no_max, nullptr, APPLY {
         o->mem_out = v[0];
         return true;
     }},
    {"--interp-only", 0, CYC_OPT_EITHER, nullptr, no_range, no_max, nullptr, APPLY {
         cyc_native_enabled = 0;
         return true;
     }},
    {"--ring-out", 1, CYC_OPT_HEADLESS, "FILE", no_range, no_max, nullptr, APPLY {
         o->ring_out = v[0];
         return true;
     }},
    {"--frame-log", 1, CYC_OPT_HEADLESS, "FILE", no_range, no_max, nullptr, APPLY {
         o->frame_log = v[0];
         return true;
     }},
    {"--frame-log-at", 1, CYC_OPT_EITHER, "vblank|mesen", no_range, no_max, "--frame-log-at: vblank or mesen\n", APPLY {
         static const char *const moments[] = {"vblank", "mesen", nullptr};
         int m = word_index(v[0], moments);
         o->frame_log_mesen = m == 1;
         return m >= 0;
     }},
    {"--ring-frames", 1, CYC_OPT_EITHER, "A:B", no_range, no_max, "%s: expected FIRST:LAST\n", APPLY {
         return parse_range(v[0], &o->ring_first, &o->ring_last);
     }},
    {"--frame-log-frames", 1, CYC_OPT_EITHER, "A:B", no_range, no_max, "%s: expected FIRST:LAST\n", APPLY {
         return parse_range(v[0], &o->frame_log_first, &o->frame_log_last);
     }},
    {"--fds-bios", 1, CYC_OPT_EITHER, "FILE", no_range, no_max, nullptr, APPLY {
         o->fds_bios = v[0];
         return true;
     }},
    {"--fds-boot-disk", 1, CYC_OPT_EITHER, "none|SIDE", no_range, no_max, "--fds-boot-disk: none or a side\n", APPLY {
         o->fds.boot_side = strcmp(v[0], "none") == 0 ? -1 : cyc_disk_parse_side_name(v[0]);
         return strcmp(v[0], "none") == 0 || o->fds.boot_side >= 0;
     }},
    {"--fds-event", 1, CYC_OPT_EITHER, "F:ACTION", no_range, no_max,
     "--fds-event: FRAME:eject, FRAME:insert[=SIDE] or FRAME:select=SIDE\n", APPLY {
         if (!schedule_disk_event(v[0])) return false;
         o->fds_events = true;
         return true;
     }},
    {"--fds-profile", 1, CYC_OPT_EITHER, "mesen|mesen2|hardware", no_range, no_max,
     "--fds-profile: mesen, mesen2 or hardware\n", APPLY {
         static const char *const profiles[] = {"mesen", "mesen2", "hardware", nullptr};
         o->fds.profile = word_index(v[0], profiles);
         return o->fds.profile >= 0;
     }},
    {"--fds-crc", 1, CYC_OPT_EITHER, "computed|mesen", no_range, no_max, "--fds-crc: computed or mesen\n", APPLY {
         static const char *const modes[] = {"computed", "mesen", nullptr};
         o->fds.crc_mode = word_index(v[0], modes);
         return o->fds.crc_mode >= 0;
     }},
    {"--fds-crc-check", 0, CYC_OPT_EITHER, nullptr, no_range, no_max, nullptr, APPLY {
         o->fds.crc_check = 1;
         return true;
     }},
    {"--fds-write-protect", 0, CYC_OPT_EITHER, nullptr, no_range, no_max, nullptr, APPLY {
         o->fds.write_protect = 1;
         return true;
     }},
    {"--fds-write-at", 1, CYC_OPT_EITHER, "head|mesen", no_range, no_max, "--fds-write-at: head or mesen\n", APPLY {
         static const char *const places[] = {"head", "mesen", nullptr};
         o->fds.write_position = word_index(v[0], places);
         return o->fds.write_position >= 0;
     }},
    {"--fds-import-ips", 1, CYC_OPT_EITHER, "FILE", no_range, no_max, nullptr, APPLY {
         o->fds_import_ips = v[0];
         return true;
     }},
    {"--fds-export-ips", 1, CYC_OPT_EITHER, "FILE", no_range, no_max, nullptr, APPLY {
         o->fds_export_ips = v[0];
         return true;
     }},
    {"--no-save", 0, CYC_OPT_EITHER, nullptr, no_range, no_max, nullptr, APPLY {
         o->no_save = true;
         return true;
     }},
    // Its words are checked at start-up, beside the environment's.
    {"--fds-hle", 1, CYC_OPT_EITHER, "auto-swap,fast-load|all|off", no_range, no_max, nullptr, APPLY {
         o->fds_hle = v[0];
         return true;
     }},
    {"--realtime", 0, CYC_OPT_HEADLESS, nullptr, no_range, no_max, nullptr, APPLY {
         o->realtime = true;
         return true;
     }},
    {"--present-out", 1, CYC_OPT_EITHER, "FILE", no_range, no_max, nullptr, APPLY {
         o->present_out = v[0];
         return true;
     }},
    {"--present-every", 1, CYC_OPT_EITHER, "N", 0, i32, nullptr, APPLY {
         o->present_every = (long)n[0];
         return true;
     }},
    {"--present-size", 1, CYC_OPT_EITHER, "WxH", no_range, no_max, "--present-size: WxH\n", APPLY {
         int wh[2];
         if (!parse_numbers(v[0], 'x', 2, 1, wh)) return false;
         o->present_w = wh[0];
         o->present_h = wh[1];
         return true;
     }},
    {"--replay-video", 1, CYC_OPT_EITHER, "MODE,WIDTH,DRAWABLE_W,DRAWABLE_H", no_range, no_max,
     "--replay-video: MODE,WIDTH,DRAWABLE_W,DRAWABLE_H\n", APPLY {
         int g[4];
         if (!parse_numbers(v[0], ',', 4, INT_MIN, g) || g[0] < 0) return false;
         o->replay_video_mode = g[0];
         o->replay_video_width = g[1];
         o->replay_video_dw = g[2];
         o->replay_video_dh = g[3];
         return true;
     }},
    {"--replay-view", 1, CYC_OPT_EITHER, "N", no_range, no_max, "--replay-view: nonnegative view mode\n", APPLY {
         int m;
         if (!parse_numbers(v[0], 0, 1, 0, &m)) return false;
         o->replay_view = m;
         return true;
     }},
    {"--save-state", 1, CYC_OPT_HEADLESS, "F:FILE", no_range, no_max, "--save-state: FRAME:FILE\n", APPLY {
         int32_t frame;
         const char *path;
         return parse_frame_prefix(v[0], &frame, &path) && path[0] && add_save_state(o, frame, path);
     }},
    {"--load-state", 1, CYC_OPT_HEADLESS, "FILE", no_range, no_max, nullptr, APPLY {
         o->load_state = v[0];
         return true;
     }},
    {"--replay-exact", 0, CYC_OPT_HEADLESS, nullptr, no_range, no_max, nullptr, APPLY {
         cyc_replay_exact = 1;
         return true;
     }},
    {"--mods-root", 1, CYC_OPT_EITHER, "DIR", no_range, no_max, nullptr, APPLY {
         o->mods_root = v[0];
         // The window opens its catalog, and the launcher installs, there too.
         cyc_window_parse_option("--mods-root", v[0]);
         return true;
     }},
    // The window reads these itself.
    {"--virtual-pad", 1, CYC_OPT_WINDOW, "FILE", no_range, no_max, nullptr, nullptr},
    {"--exit-after", 1, CYC_OPT_WINDOW, "N", no_range, no_max, nullptr, nullptr},
    {"--config", 1, CYC_OPT_WINDOW, "FILE", no_range, no_max, nullptr, nullptr},
    {"--tcp", 1, CYC_OPT_WINDOW, "PORT", no_range, no_max, nullptr, nullptr},
    {"--hidden", 0, CYC_OPT_WINDOW, nullptr, no_range, no_max, nullptr, nullptr},
    {"--uncapped", 0, CYC_OPT_WINDOW, nullptr, no_range, no_max, nullptr, nullptr},
    {"--pause-unfocused", 0, CYC_OPT_WINDOW, nullptr, no_range, no_max, nullptr, nullptr},
    {"--miss-log", 1, CYC_OPT_HEADLESS, "FILE", no_range, no_max, nullptr, APPLY {
         o->miss_log = v[0];
         return true;
     }},
    {"--capture-log", 1, CYC_OPT_HEADLESS, "FILE", no_range, no_max, nullptr, APPLY {
         o->capture_log = v[0];
         return true;
     }},
    {"--ram-view-list", 1, CYC_OPT_HEADLESS, "FILE", no_range, no_max, nullptr, APPLY {
         o->ram_view_list = v[0];
         return true;
     }},
};

#undef APPLY

// The usage text: each {--name} is the option as the table writes it, its
// name and its value; %s is the program. Options the layout does not place
// are listed after it, so that every option of the table is in the text.
const char *const usage_layout =
    "usage: %s <rom.nes | disk.fds> [{--interp-only}] [{--align}] [{--scale}] [{--ram-init}]\n"
    "       %s {--help} | {-h} (this text) | {--version}\n"
    "       [{--save-file}] (raw battery RAM/EEPROM, loaded and atomically saved)\n"
    "       [{--datach-save-file}] (shared internal EEPROM)\n"
    "       [{--barcode} {--barcode-frame} {--barcode-module-cycles}]\n"
    "       headless: [{--headless}] [{--frames}] [{--acccoin}] [{--hash-out}]\n"
    "       [{--spam}] [{--spam-seed}] [{--spam-no-dpad}] [{--input}]\n"
    "       [{--trace-frame} {--trace-out}] [{--state-frame} {--state-out}] [{--mem-frame} {--mem-out}]\n"
    "       [{--miss-log}] [{--capture-log}] [{--ram-view-list}]\n"
    "       [{--screenshot} [{--shot-every}]] [{--wav-out}]\n"
    "       [{--console}]\n"
    "       [{--frame-log} [{--frame-log-frames}] [{--frame-log-at}]] [{--ring-out} [{--ring-frames}]]\n"
    "       FDS: [{--fds-bios}] [{--fds-boot-disk}] [{--fds-event}]\n"
    "            [{--fds-profile}] [{--fds-crc}]\n"
    "            [{--fds-crc-check}] [{--fds-write-protect}] [{--fds-write-at}]\n"
    "            [{--save-file} | {--no-save}] [{--fds-import-ips}] [{--fds-export-ips}]\n"
    "            [{--fds-hle}] [{--realtime}]\n"
    "       [{--save-state}] [{--load-state}] [{--mods-root}]\n"
    "       replays: [{--replay-exact}] [{--replay-video}] [{--replay-view}]\n"
    "       [{--region}] (game default, or NES 2.0 header)\n"
    "       [{--extra-scanlines}] MMC1/UxROM/MMC3 CPU budget enhancement, 0..262 (0: stock)\n"
    "       [{--zapper-port}] [{--zapper-input}] FRAME X Y TRIGGER schedule\n"
    "       window: [{--pause-unfocused}] [{--tcp}] [{--config}] [{--hidden}]\n"
    "       [{--exit-after} [{--uncapped}]] [{--virtual-pad}] [{--window-input}]\n"
    "       [{--present-out} [{--present-every}] [{--present-size}]]\n";

bool takes_path(const opt &row) {
    return row.value && (!strcmp(row.value, "FILE") || !strcmp(row.value, "DIR"));
}

int refuse(const char *format, const char *arg = nullptr) {
    fprintf(stderr, format, arg);
    return 2;
}

// Refuses a value of `row`: its own line, or its range.
int refuse_value(const opt &row) {
    if (row.refusal) return refuse(row.refusal, row.name);
    fprintf(stderr, "%s: %lld..%lld\n", row.name, row.min, row.max);
    return 2;
}

// A whole base-10 number, in range of a long long or not.
bool is_number(const char *text) {
    if (*text == '+' || *text == '-') text++;
    if (!*text) return false;
    for (; *text; text++)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// Refuses a value of a numeric option that is no number at all. The value
// is quoted as given, its control characters escaped so that the terminal
// shows them as text, and cut after 64 characters.
int refuse_not_a_number(const opt &row, const char *text) {
    std::string shown;
    size_t n = 0;
    for (const char *p = text; *p && n < 64; p++, n++) {
        const unsigned char c = (unsigned char)*p;
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            char escaped[8];
            snprintf(escaped, sizeof escaped, c == '"' || c == '\\' ? "\\%c" : "\\x%02x", c);
            shown += escaped;
        } else {
            shown += (char)c;
        }
    }
    if (strlen(text) > n) shown += "...";
    // An option with its own refusal says what it takes there; the others
    // give their range.
    if (row.refusal) fprintf(stderr, "%s: \"%s\" is not a number\n", row.name, shown.c_str());
    else fprintf(stderr, "%s: \"%s\" is not a number (%lld..%lld)\n", row.name, shown.c_str(), row.min, row.max);
    return 2;
}

}  // namespace

const cyc_option_row *cyc_main_option_rows(size_t *count) {
    *count = sizeof rows / sizeof rows[0];
    return rows;
}

void cyc_main_options_init(cyc_main_options *o) {
    memset(o, 0, sizeof *o);
    o->spam_page = -1;
    o->spam_seed = 1;
    o->spam_dpad = true;
    o->zapper_port = -1;
    o->barcode_module_cycles = 1000;
    o->region = -1;
    o->extra_scanlines = -1;
    o->console = -1;
    o->frames = 600;
    o->trace_frame = -1;
    o->state_frame = -1;
    o->mem_frame = -1;
    o->ring_last = -1;
    o->frame_log_last = -1;
    o->replay_video_mode = -1;
    o->replay_view = -1;
    cyc_fds_load_options_init(&o->fds);
}

void cyc_main_options_free(cyc_main_options *o) {
    free(o->save_states);
    o->save_states = nullptr;
    o->save_state_count = 0;
}

void cyc_main_print_usage(FILE *out, const char *program) {
    auto written = [](const opt &row) { return row.value ? std::string(row.name) + " " + row.value : row.name; };
    std::string text;
    std::vector<bool> placed(sizeof rows / sizeof rows[0]);
    for (const char *at = usage_layout; *at;) {
        if (at[0] == '%' && at[1] == 's') {
            text += program;
            at += 2;
            continue;
        }
        const char *close = at[0] == '{' ? strchr(at, '}') : nullptr;
        if (!close) {
            text += *at++;
            continue;
        }
        std::string name(at + 1, close);
        for (size_t r = 0; r < placed.size(); r++)
            if (name == rows[r].name) {
                text += written(rows[r]);
                placed[r] = true;
            }
        at = close + 1;
    }
    std::string rest;
    for (size_t r = 0; r < placed.size(); r++)
        if (!placed[r]) rest += " [" + written(rows[r]) + "]";
    if (!rest.empty()) text += "       more:" + rest + "\n";
    fputs(text.c_str(), out);
    game_module_print_options(out);
}

int cyc_main_parse(int argc, char **argv, cyc_main_options *o) {
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const opt *row = nullptr;
        for (const opt &r : rows)
            if (!strcmp(a, r.name) && i + r.arity < argc) {
                row = &r;
                break;
            }
        if (!row) {
            // A driver option short of its values is the user's slip, not an
            // option of the game's.
            for (const opt &r : rows)
                if (!strcmp(a, r.name)) return refuse("%s: missing value\n", a);
            if (a[0] == '-' || o->image_path) {
                bool failed = false;
                if (!game_module_take_option(argc, argv, &i, &failed)) return refuse("unknown argument: %s\n", a);
                if (failed) return refuse("%s needs a value\n", a);
            } else {
                o->image_path = a;
            }
            continue;
        }
        const char *const *values = argv + i + 1;
        i += row->arity;
        // An empty path would name the current folder's parent or the root
        // once a file name is appended to it.
        if (takes_path(*row) && !values[0][0]) return refuse("%s: empty path\n", row->name);
        if (row->mode == CYC_OPT_WINDOW) {
            cyc_window_parse_option(row->name, row->arity ? values[0] : "");
            continue;
        }
        long long numbers[2] = {0, 0};
        if (row->min <= row->max)
            for (int k = 0; k < row->arity; k++)
                if (!plat_parse_int(values[k], row->min, row->max, &numbers[k]))
                    return is_number(values[k]) ? refuse_value(*row) : refuse_not_a_number(*row, values[k]);
        if (!row->apply(o, values, numbers)) return refuse_value(*row);
        if (row->mode == CYC_OPT_HEADLESS) o->headless = true;
        if (o->help || o->version) break;
    }
    return -1;
}
