// The replay recorder: segments, their headers and frame lines, rotation and
// trimming, the mod policy, and the cost summary.
#include "driver/replay.h"

#include <SDL.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cartridge/fds.h"
#include "driver/build_info.h"
#include "driver/cheat.h"
#include "driver/diagnostics.h"
#include "driver/game_module.h"
#include "driver/presentation.h"
#include "driver/replay_writer.h"
#include "driver/state.h"
#include "machine/machine.h"
#include "machine/ring.h"
#include "mods/mod_api.h"
#include "platform/plat.h"
#include "platform/plat_format.h"

namespace {

constexpr uint32_t default_segment_frames = 600;
constexpr uint64_t mib = 1024 * 1024;
constexpr uint64_t default_history_mib = 256;
// 360 segments of 600 frames are 216,000 frames, one hour at 60 frames a second.
constexpr uint32_t size_ring = 360;             // segments kept at most
constexpr size_t text_capacity = 256 * 1024;    // P and D lines between frames
constexpr size_t line_max = 96;                 // one collected line, its NUL included
constexpr uint32_t checkpoint_overhead = 1352;  // path field, head and slack beside a checkpoint
constexpr size_t folder_size = 1100;
constexpr size_t base_size = 1300;
constexpr size_t game_id_size = 64;

enum reason : int {
    REASON_START = 1,
    REASON_LENGTH = 2,
    REASON_DISCONTINUITY = 3,
    REASON_STATE_LOADED = 4,
    REASON_SETTINGS = 5,
    REASON_RESUMED = 6,
};

// The "replay" event's first value.
enum : int { EV_OPEN = 0, EV_CLOSE = 1, EV_DISCONTINUITY = 2, EV_FAILED = 3, EV_SUSPENDED = 4, EV_EVICT = 5 };

// What a segment remembers when it opens, to see what changed since.
struct watched {
    uint32_t load_count;
    uint32_t hle_applies;
    uint32_t mods_generation;
    uint32_t policy_word;
    uint32_t presentation_mode;
    int32_t presentation_width;
    uint32_t drawable_width, drawable_height;
    bool operator==(const watched &) const = default;
};

// All of the recorder's state but the feature switch. Init fills it and starts the writer; frame
// begin decides whether a new segment is due and queues the input lines; frame end queues the
// hashes that belong to them; pokes and disk changes in between gather in the text buffer. Files
// are written by the background writer, which takes messages from the queue and reports trouble
// through its error field.
struct recorder_state {
    // Switches.
    bool enabled, started, segment_open, paused, failed, policy_announce, lines_pending, text_overflow;
    // Policy.
    uint32_t allowed = 1, policy_word = 0;
    // Limits.
    uint32_t frames_per_segment;
    uint64_t history_limit;
    // Names.
    char base_path[base_size];
    char game_id[game_id_size];
    char folder[folder_size];
    char settings_path[folder_size];
    // Counters.
    uint32_t segments, oldest;
    uint64_t kept_bytes;
    uint32_t sizes[size_ring];
    uint32_t segment_frames;
    // Where the last recorded frame left off. segment_reason compares these with the machine to
    // see whether it moved without the recorder.
    uint32_t input_frame, expected_frame;
    uint64_t end_cycles;
    watched at_open;
    // The light gun's last line in this segment.
    bool z_written;
    int32_t z_x, z_y, z_trigger;
    // Lines collected between frames.
    char *text;
    // The text has no terminating NUL; this length is what marks its end.
    size_t text_length;
    // Statistics, in performance-counter ticks.
    uint64_t begin_ticks, end_ticks, checkpoint_ticks, worst_checkpoint;
    uint64_t checkpoints, frames;
    cyc_replay_queue *queue;
    uint32_t peak_saved;  // the queue's peak once it is released
};

recorder_state rec;
// Set by the trusted plug-in's callbacks; survives cyc_replay_init.
uint32_t feature_switch;

// ---- Small helpers ---------------------------------------------------------
// snprintf whose results the callers check for length themselves.
int format_text(char *out, size_t size, const char *fmt, ...) PLAT_PRINTF(3, 4);
int format_text(char *out, size_t size, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int n = vsnprintf(out, size, fmt, args);
    va_end(args);
    return n;
}

uint64_t perf_now() { return SDL_GetPerformanceCounter(); }

void event(int a, uint32_t b, uint32_t frame) { cyc_ring_event3(CYC_EV_REPLAY, a, b, frame); }

// A line for the user: to stderr and the session log.
#define REPLAY_SAY(...) diagnostics_error(__VA_ARGS__)

// A line to stdout (flushed) and the session log.
void say_out(const char *format, ...) PLAT_PRINTF(1, 2);
void say_out(const char *format, ...) {
    char line[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fputs(line, stdout);
    fflush(stdout);
    const size_t n = strlen(line);
    if (n && line[n - 1] == '\n') line[n - 1] = 0;
    // The line passes through "%s", so a percent sign in a path or message is not taken for a
    // format.
    diagnostics_log("%s", line);
}

bool replay_push(uint32_t kind, const void *payload, uint32_t length) {
    return cyc_replay_queue_push(rec.queue, kind, payload, length);
}

// A whole-string decimal number within [min, max], else the default.
uint64_t env_number(const char *name, uint64_t min, uint64_t max, uint64_t fallback) {
    long long v;
    const char *text = plat_env(name);
    // Empty text, a leading space and a sign are refused before parsing. A number out of range
    // also gives the fallback and is not clamped: a segment length of 1000 gives 600, and so does
    // 1.
    if (!text || !*text || *text == ' ' || *text == '+' || *text == '-') return fallback;
    return plat_parse_int(text, (long long)min, (long long)max, &v) ? (uint64_t)v : fallback;
}

// Turns a ROM path into a name fit for a file: folder and last extension go, and anything but
// ASCII letters and digits becomes a dash. "roms/My Game (v1.2).nes" gives "My-Game--v1-2-".
void form_game_id(const char *name) {
    char *id = rec.game_id;
    size_t n = 0;
    if (name) {
        const char *slash = strrchr(name, '/');
        const char *back = strrchr(name, '\\');
        // Paths may mix both kinds of separator, so the later one counts.
        if (back && (!slash || back > slash)) slash = back;
        const char *start = slash ? slash + 1 : name;
        const char *dot = strrchr(start, '.');
        // A dot in first place is not an extension, or a name such as ".nes" would come out empty.
        const size_t len = dot && dot != start ? (size_t)(dot - start) : strlen(start);
        for (size_t i = 0; i < len && n < game_id_size - 1; i++) {
            const char c = start[i];
            id[n++] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '-';
        }
    }
    id[n] = 0;
    // Reached with a null name or a path that ends in a separator.
    if (!n) snprintf(id, game_id_size, "game");
}

void strip_separators(char *path) {
    size_t n = strlen(path);
    while (n > 1 && (path[n - 1] == '/' || path[n - 1] == '\\')) path[--n] = 0;
}

watched current_watch() {
    watched w{};
    w.load_count = cyc_state_load_count;
    w.hle_applies = cyc_fds_hle_apply_count;
    w.mods_generation = game_module_mods_generation;
    w.policy_word = rec.policy_word;
    w.presentation_mode = cyc_presentation_mode();
    w.presentation_width = cyc_presentation_width();
    cyc_presentation_drawable_size(&w.drawable_width, &w.drawable_height);
    return w;
}

// ---- Failure -------------------------------------------------------------------
void fail_replay(const char *message) {
    // The first failure is the one reported. The flag stays set until the next init, and frame
    // begin does nothing while it is set.
    if (rec.failed) return;
    rec.failed = true;
    // With no open segment, pokes and disk changes are no longer collected either.
    rec.segment_open = false;
    REPLAY_SAY("[replay] recording stopped: %s\n", message ? message : "unknown error");
    event(EV_FAILED, rec.segments, cyc_frame_count);
}

// Carries an error from the queue over to the main thread, which alone changes the recorder's
// state. Returns whether recording may go on; before a queue exists there is nothing to fail.
bool check_writer() {
    if (rec.failed) return false;
    if (!rec.queue) return true;
    const char *text = cyc_replay_error_text(rec.queue->error.load(std::memory_order_acquire));
    if (text) fail_replay(text);
    return !rec.failed;
}

// ---- Frame text --------------------------------------------------------------
void collect(const char *format, ...) PLAT_PRINTF(1, 2);
void collect(const char *format, ...) {
    char line[line_max];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the full length the line needed, so one over 95 characters is dropped
    // whole instead of being cut. After an overflow nothing more is collected.
    if (n < 0 || n > (int)line_max - 1 || !rec.text || rec.text_overflow) return;
    if (rec.text_length + (size_t)n > text_capacity) {
        // The lines are incomplete from here on. record_frame answers with a new segment, whose
        // checkpoint already contains the effects of the lost ones.
        rec.text_overflow = true;
        return;
    }
    memcpy(rec.text + rec.text_length, line, (size_t)n);
    rec.text_length += (size_t)n;
}

// ---- Folders -------------------------------------------------------------------
bool folder_writable(const char *folder) {
    if (plat_make_dirs_err(folder) != 0) return false;
    // Creating a real file tests whether the folder can be written to. The process id keeps two
    // running programs from using the same probe name.
    char probe[folder_size + 64];
    snprintf(probe, sizeof probe, "%s/.cyc-replay-%ld", folder, (long)plat_process_id());
    FILE *f = fopen(probe, "wb");
    if (!f) return false;
    fclose(f);
    plat_remove_file(probe);
    return true;
}

bool try_folder(const char *folder) {
    // The length is checked before the copy, so rec.folder never holds a shortened path, and it is
    // set only when the folder works.
    if (!folder || strlen(folder) >= folder_size || !folder_writable(folder)) return false;
    snprintf(rec.folder, sizeof rec.folder, "%s", folder);
    return true;
}

// A folder the user named in the environment: usable, or none at all.
bool named_folder(const char *variable, bool *named) {
    const char *value = plat_env(variable);
    *named = value && value[0] && strlen(value) < base_size - 1;
    return *named && try_folder(value);
}

bool pick_folder() {
    bool named;
    // A folder named here settles the matter even when it cannot be used: the search ends without
    // one. rec.folder was emptied by start_recording, so its first byte tells whether try_folder
    // accepted the name. An unusable TOBRIN_DIAGNOSTICS_DIR, by contrast, lets the search
    // continue.
    if (named_folder("TOBRIN_REPLAY_DIR", &named) || named) return named && rec.folder[0];
    if (named_folder("TOBRIN_DIAGNOSTICS_DIR", &named)) return true;
    char folder[folder_size + 32];
    if (char *base = SDL_GetBasePath()) {
        char trimmed[base_size];
        snprintf(trimmed, sizeof trimmed, "%s", base);
        // SDL allocates this string and the preference path below, so both go back through
        // SDL_free once copied.
        SDL_free(base);
        strip_separators(trimmed);
        const int n = snprintf(folder, sizeof folder, "%s/diagnostics", trimmed);
        if (n > 0 && n < (int)sizeof folder && try_folder(folder)) return true;
    }
    if (char *pref = SDL_GetPrefPath("Tobrin", "diagnostics")) {
        snprintf(folder, sizeof folder, "%s", pref);
        SDL_free(pref);
        strip_separators(folder);
        if (try_folder(folder)) return true;
    }
    return false;
}

// "mods/state.toml" in the folder the window opens the mod catalog in (the
// user's files: beside the program unless its folder takes no new files).
void mod_state_path(char *out, size_t size) {
    snprintf(out, size, "%s/mods/state.toml", plat_user_dir());
}

// ---- Start -----------------------------------------------------------------------
void release() {
    // Safe to call again, as init does after a stop, because both pointers are cleared. The writer
    // has to finish before its queue is destroyed, since it still reads from it.
    if (rec.queue) {
        cyc_replay_writer_finish(rec.queue);
        cyc_replay_queue_destroy(rec.queue);
    }
    rec.queue = nullptr;
    free(rec.text);
    rec.text = nullptr;
}

bool start_recording() {
    rec.folder[0] = 0;
    if (!pick_folder()) {
        REPLAY_SAY("[replay] no writable diagnostics folder; replay recording is off\n");
        // Switching off here keeps frame begin from searching for a folder again on every frame.
        rec.enabled = false;
        return false;
    }
    char absolute[base_size];
    const char *folder = plat_absolute_path(rec.folder, absolute, sizeof absolute) ? absolute : rec.folder;
    char clean[base_size];
    snprintf(clean, sizeof clean, "%s", folder);
    for (char *p = clean; *p; p++)
        if (*p == '\\') *p = '/';
    char stamp[32];
    const time_t now = time(nullptr);
    struct tm local;
    // When local time cannot be had, the process id at the end of the name still tells sessions
    // apart.
    if (!localtime_r(&now, &local) || !strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local))
        snprintf(stamp, sizeof stamp, "session");
    const int n = snprintf(rec.base_path, sizeof rec.base_path, "%s/%s-replay-%s-%ld", clean, rec.game_id, stamp,
                           (long)plat_process_id());
    // A segment's path and its longest sidecar name must fit the writer's
    // fields whole: a cut path would put files somewhere else.
    if (n < 0 || (size_t)n + strlen("-000000.cycreplay") >= CYC_REPLAY_PATH_FIELD) {
        REPLAY_SAY("[replay] no writable diagnostics folder; replay recording is off\n");
        rec.enabled = false;
        return false;
    }
    rec.text = (char *)malloc(text_capacity);
    rec.queue = rec.text ? cyc_replay_queue_create() : nullptr;
    if (!rec.queue || !cyc_replay_writer_start(rec.queue)) {
        release();
        rec.enabled = false;
        return false;
    }
    rec.at_open = current_watch();
    // The hooks are set last, once the text buffer and the writer exist.
    cyc_cheat_poke_notify = cyc_replay_note_poke;
    cyc_fds_disk_notify = cyc_replay_note_disk;
    // Matches the first number open_segment gives out, as segments is still 0.
    rec.oldest = 1;
    rec.started = true;
    say_out("[replay] recording to %s-NNNNNN.cycreplay (background writer; one hour or %u MiB of checkpoints; "
            "attach every segment and sidecar)\n",
            rec.base_path, (unsigned)(rec.history_limit / mib));
    return true;
}

// ---- Segments --------------------------------------------------------------------
void segment_name(char *out, size_t size, uint32_t number, const char *suffix) {
    format_text(out, size, "%s-%06u.cycreplay%s", rec.base_path, number, suffix);
}

void remove_segment(uint32_t number) {
    // A segment file and its possible sidecars. A new kind of sidecar has to be listed here, or it
    // would outlive its segment.
    static const char *const suffixes[] = {"", ".state", ".config.ini", ".mods.toml"};
    for (const char *suffix : suffixes) {
        char path[1500];
        segment_name(path, sizeof path, number, suffix);
        // Removal is a message to the writer, not done here, so the main thread does not wait for
        // the disk. The length leaves out the NUL.
        replay_push(CYC_REPLAY_MSG_REMOVE_FILE, path, (uint32_t)strlen(path));
    }
}

// The header of a new segment, into `out` (CYC_REPLAY_HEADER_FIELD bytes).
void write_header(char *out, uint32_t number, int reason, uint32_t frame) {
    size_t n = 0;
    // Appends one line and cuts it at the end of the field. With 10 bytes left and a line of 25,
    // nine characters are written and n grows by 9, which keeps room for the NUL; later calls then
    // add nothing.
    auto add = [&](const char *fmt, auto... values) {
        if (n >= CYC_REPLAY_HEADER_FIELD) return;
        const int w = format_text(out + n, CYC_REPLAY_HEADER_FIELD - n, fmt, values...);
        if (w > 0) n += (size_t)w < CYC_REPLAY_HEADER_FIELD - n ? (size_t)w : CYC_REPLAY_HEADER_FIELD - n - 1;
    };
    const bool disk = cyc_fds_is_loaded();
    uint32_t dw = 0, dh = 0;
    cyc_presentation_drawable_size(&dw, &dh);
    add("CYCREPLAY 2\n");
    add("SEGMENT %u\n", number);
    add("SESSION %s\n", rec.base_path);
    add("FIRST_FRAME %u\n", frame);
    add("WHY %s\n", cyc_replay_reason_text(reason));
    add("PROGRAM %s prg=%08X cart=%08X\n", cyc_build_program_name, cyc_build_info.expected_prg_hash,
        cyc_build_info.expected_metadata_hash);
    add("REGION %s\n", cyc_machine_region() ? "pal" : "ntsc");
    add("FDS %d\n", disk ? 1 : 0);
    add("EXTRA_SCANLINES %u\n", cyc_machine_extra_scanlines());
    add("NATIVE %d\n", cyc_native_enabled ? 1 : 0);
    // Written for disk games only, as the two switches concern the disk system.
    if (disk) add("HLE auto_swap=%d fast_load=%d\n", cyc_fds_hle_outcome.on[0] ? 1 : 0, cyc_fds_hle_outcome.on[1] ? 1 : 0);
    add("POLICY %08X\n", rec.policy_word);
    add("MODS %d\n", game_module_catalog_is_open() ? 1 : 0);
    add("VIDEO %d %d %d %d\n", (int)cyc_presentation_mode(), (int)cyc_presentation_width(), (int)dw, (int)dh);
    const game_module_descriptor *d = game_module_descriptor_get();
    // The line is left out when the module offers no view mode.
    if (d && d->get_view_mode) add("VIEW_MODE %d\n", (int)d->get_view_mode(d->user_data));
    char options[2048];
    // The module's text goes through "%s" so that a percent sign in an option is harmless.
    if (game_module_option_lines(options, sizeof options)) add("%s", options);
    add("BEGIN\n");
}

// Closes the open segment, serializes the machine, makes room in the history and queues the new
// segment's header and checkpoint. On failure it reports through fail_replay, directly or by
// check_writer, and returns false with no segment open.
bool open_segment(int reason, uint32_t frame) {
    if (rec.segment_open) replay_push(CYC_REPLAY_MSG_CLOSE_SEGMENT, nullptr, 0);
    rec.segment_open = false;
    // rec.segments is raised further down, so the event still carries the number of the segment
    // that just ended.
    if (rec.segments > 0) event(reason == REASON_LENGTH ? EV_CLOSE : EV_DISCONTINUITY, rec.segments, frame);

    uint8_t *state = nullptr;
    size_t length = 0;
    char message[200];
    // From here on the state buffer belongs to this function and has to be freed on every way out.
    if (!cyc_state_save_buffer(&state, &length, message, sizeof message)) {
        char text[300];
        snprintf(text, sizeof text, "cannot serialize the machine checkpoint: %s", message);
        fail_replay(text);
        return false;
    }
    // The checkpoint must fit in one message together with its path field and the queue's own
    // needs, so a larger one ends recording before any old segment is removed.
    if (length + checkpoint_overhead >= CYC_REPLAY_MSG_LIMIT) {
        free(state);
        fail_replay("the machine checkpoint is larger than the bounded writer queue allows");
        return false;
    }
    const uint32_t n = rec.segments + 1;
    rec.segments = n;
    // Drops the oldest segments until both limits hold. Opening segment 361 with segment 1 still
    // kept makes the distance 360, so segment 1 goes and 2 to 361 remain. The new segment is never
    // dropped, even when it exceeds the byte limit alone.
    while (rec.oldest < n && (n - rec.oldest >= size_ring || rec.kept_bytes + length > rec.history_limit)) {
        const uint32_t c = rec.oldest;
        remove_segment(c);
        // Must come before the new size is stored: segment 361 uses the same slot as segment 1,
        // because 361 modulo 360 is 1.
        rec.kept_bytes -= rec.sizes[c % size_ring];
        rec.sizes[c % size_ring] = 0;
        event(EV_EVICT, c, frame);
        rec.oldest++;
        if (!check_writer()) {
            free(state);
            return false;
        }
    }
    rec.sizes[n % size_ring] = (uint32_t)length;
    rec.kept_bytes += length;

    static uint8_t open_message[CYC_REPLAY_OPEN_SEGMENT_SIZE];
    // The buffer is reused, so text from the previous segment has to go. A closed mod catalog then
    // leaves the third path field empty.
    memset(open_message, 0, sizeof open_message);
    char *segment = (char *)open_message;
    segment_name(segment, CYC_REPLAY_PATH_FIELD, n, "");
    snprintf((char *)open_message + CYC_REPLAY_PATH_FIELD, CYC_REPLAY_PATH_FIELD, "%s", rec.settings_path);
    if (game_module_catalog_is_open())
        mod_state_path((char *)open_message + 2 * CYC_REPLAY_PATH_FIELD, CYC_REPLAY_PATH_FIELD);
    // The message is three path fields, for the segment, the settings file and the mod state,
    // followed by the header text.
    write_header((char *)open_message + 3 * CYC_REPLAY_PATH_FIELD, n, reason, frame);
    // The checkpoint follows its segment's path straight from the state
    // buffer.
    const bool queued = replay_push(CYC_REPLAY_MSG_OPEN_SEGMENT, open_message, sizeof open_message) &&
                        cyc_replay_queue_push2(rec.queue, CYC_REPLAY_MSG_CHECKPOINT, segment, CYC_REPLAY_PATH_FIELD,
                                               state, (uint32_t)length);
    // The buffer is freed whether or not the pushes worked, so the queue must be done with its
    // bytes when push2 returns.
    free(state);
    // Accepted messages are not enough: an error set earlier would mean that the segment cannot be
    // relied on.
    if (queued && rec.queue->error.load(std::memory_order_acquire) == 0) {
        rec.segment_open = true;
        // Taken after the save, so later comparisons start from the settings in force at this
        // checkpoint.
        rec.at_open = current_watch();
        // A count of 0 also makes record_frame repeat the light gun's line, so a segment does not
        // depend on the one before it.
        rec.segment_frames = 0;
        rec.z_written = false;
        // Text collected before the checkpoint is in its effects already.
        rec.text_length = 0;
        rec.text_overflow = false;
        event(EV_OPEN, n, frame);
        return true;
    }
    if (!rec.failed) {
        const char *text = cyc_replay_error_text(rec.queue->error.load(std::memory_order_acquire));
        fail_replay(text ? text : "queue refused a write");
    }
    return false;
}

// Times what the main thread pays for a checkpoint: serializing and queueing, not the writer's
// disk work. This time is also part of begin_ticks.
bool checkpoint_timed(int reason, uint32_t frame) {
    const uint64_t t0 = perf_now();
    const bool ok = open_segment(reason, frame);
    const uint64_t spent = perf_now() - t0;
    rec.checkpoint_ticks += spent;
    if (spent > rec.worst_checkpoint) rec.worst_checkpoint = spent;
    rec.checkpoints++;
    return ok;
}

// Returns 0 when the open segment can go on, otherwise the first reason that applies. The order
// matters: loading a state usually moves the frame or cycle count as well, and would be called a
// discontinuity if that were tested first.
int segment_reason(uint32_t frame) {
    if (!rec.segment_open) return REASON_START;
    if (rec.segment_frames >= rec.frames_per_segment) return REASON_LENGTH;
    const watched now = current_watch();
    if (now.load_count != rec.at_open.load_count) return REASON_STATE_LOADED;
    watched settings = now;
    settings.load_count = rec.at_open.load_count;
    if (!(settings == rec.at_open)) return REASON_SETTINGS;
    // Both values were noted at the last frame end. Any difference means frames ran unrecorded or
    // the machine was replaced, so the recorded inputs would no longer lead to this state.
    if (frame != rec.expected_frame || cyc_machine_cycles() != rec.end_cycles) return REASON_DISCONTINUITY;
    return 0;
}

// Runs before the frame does. In order: the policy, a late start, the writer's health, a new
// segment if one is due, the lines collected since the last frame, and then this frame's inputs.
// An early return leaves lines_pending false, so frame end writes no hashes without inputs.
void record_frame(const uint8_t gathered[2], const uint8_t module[4], const uint8_t applied[2]) {
    const uint32_t frame = cyc_frame_count;
    rec.lines_pending = false;
    if (!rec.allowed) {
        // policy_announce means that the switched-off state has been dealt with, so the closing
        // and the message happen once and not on every frame.
        if (rec.policy_announce) return;
        rec.policy_announce = true;
        if (rec.started) {
            if (rec.segment_open) replay_push(CYC_REPLAY_MSG_CLOSE_SEGMENT, nullptr, 0);
            rec.segment_open = false;
            REPLAY_SAY("[replay] recording stopped (Mods: Replay capture disabled); segment %u closed\n", rec.segments);
            event(EV_SUSPENDED, rec.segments, frame);
        }
        return;
    }
    // Reached when capture was off at init and has been allowed since.
    if (!rec.started && !start_recording()) return;
    if (!check_writer()) return;

    int reason = 0;
    if (rec.policy_announce) {
        rec.policy_announce = false;
        // Segments from before the break make this a resumption; with none it is the first start.
        const bool resumed = rec.segments > 0;
        REPLAY_SAY("[replay] recording %s (Mods: Replay capture enabled)\n", resumed ? "resumed" : "started");
        reason = resumed ? REASON_RESUMED : REASON_START;
    }
    if (rec.paused) {
        // The first frame recorded after a pause ends it, so callers must not call frame begin
        // while the unsupported mode lasts.
        rec.paused = false;
        reason = REASON_RESUMED;
    }
    // A reason set above is kept. segment_reason would report a plain start, since no segment is
    // open after a pause or a suspension.
    if (!reason) reason = segment_reason(frame);
    if (reason && !checkpoint_timed(reason, frame)) return;
    // When a segment was opened just above, the overflow flag is already clear and no second
    // checkpoint is made.
    if (rec.text_overflow && !checkpoint_timed(REASON_SETTINGS, frame)) return;

    // Pokes and disk changes took effect before this frame, so their lines go ahead of its inputs.
    // A segment opened just now has emptied the buffer.
    if (rec.text_length) {
        const bool ok = replay_push(CYC_REPLAY_MSG_TEXT, rec.text, (uint32_t)rec.text_length);
        rec.text_length = 0;
        if (!ok) {
            check_writer();
            return;
        }
    }

    char lines[512];
    size_t n = 0;
    cyc_zapper_info gun;
    cyc_machine_zapper_info(&gun);
    if (gun.port != 0) {
        const int32_t trigger = gun.trigger ? 1 : 0;
        // The gun's line is written only when it changed or when the segment has none yet; the
        // last values written apply until the next line.
        if (rec.segment_frames == 0 || !rec.z_written || gun.aim_x != rec.z_x || gun.aim_y != rec.z_y ||
            trigger != rec.z_trigger) {
            n += (size_t)snprintf(lines + n, sizeof lines - n, "Z %u %d %d %d\n", frame, (int)gun.aim_x,
                                  (int)gun.aim_y, (int)trigger);
            rec.z_written = true;
            rec.z_x = gun.aim_x;
            rec.z_y = gun.aim_y;
            rec.z_trigger = trigger;
        }
    }
    const uint32_t *words = game_module_extra_inputs;
    n += (size_t)snprintf(lines + n, sizeof lines - n, "E %u %08X %08X %08X %08X\n", frame, words[0], words[1],
                          words[2], words[3]);
    // Two gathered bytes, four from the module and two applied, in that order. Frame 120 with 01
    // gathered and applied on the first port and nothing else gives "I 120 01 00 00 00 00 00 01
    // 00".
    n += (size_t)snprintf(lines + n, sizeof lines - n, "I %u %02X %02X %02X %02X %02X %02X %02X %02X\n", frame,
                          gathered[0], gathered[1], module[0], module[1], module[2], module[3], applied[0],
                          applied[1]);
    if (replay_push(CYC_REPLAY_MSG_TEXT, lines, (uint32_t)n)) {
        rec.lines_pending = true;
        // Frame end labels its hashes with this number, whatever cyc_frame_count says by then.
        rec.input_frame = frame;
    } else {
        check_writer();
    }
}

}  // namespace

// ---- Interface ---------------------------------------------------------------------
const char *cyc_replay_reason_text(int reason) {
    static const char *const words[] = {"start", "segment length", "frames skipped or machine replaced",
                                        "save state loaded", "settings changed", "recording resumed"};
    // The words stand in the order of the reason enum, which starts at 1, so a new reason needs
    // its text at the same place. Other values, 0 included, give an empty string.
    return reason >= 1 && reason <= 6 ? words[reason - 1] : "";
}

bool cyc_replay_init(const char *game_id) {
    const char *record = plat_env("TOBRIN_REPLAY_RECORD");
    // Any value that begins with 0 switches recording off.
    if (record && record[0] == '0') {
        diagnostics_log("[replay] recording off (TOBRIN_REPLAY_RECORD=0)");
        return false;
    }
    // A recorder left running is ended first, so its thread is never lost.
    if (rec.started) cyc_replay_stop();
    release();
    char settings[folder_size];
    // The settings path and the policy may be set before init, so they are carried over the reset
    // below.
    memcpy(settings, rec.settings_path, sizeof settings);
    const uint32_t allowed = rec.allowed, policy = rec.policy_word;
    // Forgets the queue and text pointers, which is why release has to run first.
    rec = recorder_state{};
    memcpy(rec.settings_path, settings, sizeof settings);
    rec.allowed = allowed;
    rec.policy_word = policy;
    // The environment can shorten a segment but not lengthen it past 600 frames, which with
    // size_ring bounds the history at one hour.
    rec.frames_per_segment = (uint32_t)env_number("TOBRIN_REPLAY_SEGMENT_FRAMES", 2, 600, default_segment_frames);
    // Given in MiB and kept in bytes: 256 becomes 268,435,456.
    rec.history_limit = env_number("TOBRIN_REPLAY_HISTORY_MIB", 2, 256, default_history_mib) * mib;
    form_game_id(game_id);
    rec.enabled = true;
    // When capture is not allowed, enabled stays true although false is returned, so record_frame
    // can start the recording once the policy changes.
    if (rec.allowed) return start_recording();
    rec.policy_announce = true;
    diagnostics_log("[replay] recording off (Mods: Replay capture is disabled; enable it in Mods to record)");
    return false;
}

void cyc_replay_set_rom_path(const char *path) {
    snprintf(rec.settings_path, sizeof rec.settings_path, "%s", path ? path : "");
}

// The word is part of what a segment watches, so a change during recording starts a new segment at
// the next frame.
void cyc_replay_set_policy(uint32_t word) { rec.policy_word = word; }

void cyc_replay_frame_begin(const uint8_t gathered[2], const uint8_t module[4], const uint8_t applied[2]) {
    if (!rec.enabled || rec.failed) return;
    const uint64_t t0 = perf_now();
    record_frame(gathered, module, applied);
    rec.begin_ticks += perf_now() - t0;
}

// Completes the frame begun by cyc_replay_frame_begin with the machine's hashes, registers and
// cycle count, which a playback can compare with its own. Does nothing when no input line was
// queued.
void cyc_replay_frame_end() {
    if (!rec.lines_pending) return;
    const uint64_t t0 = perf_now();
    rec.lines_pending = false;
    if (!rec.failed && rec.segment_open) {
        cyc_cpu_snapshot cpu;
        cyc_machine_cpu_snapshot(&cpu);
        const uint64_t cycles = cyc_machine_cycles();
        char line[200];
        // The mask 0xCF removes bits 4 and 5 of the status byte, which the 6502 does not hold as
        // real flags, so 34 is written as 04.
        const int n = snprintf(line, sizeof line, "H %u %016llX %016llX %04X %02X %02X %02X %02X %02X %llu\n",
                               rec.input_frame, (unsigned long long)cyc_machine_memory_hash(),
                               (unsigned long long)cyc_machine_timing_hash(), cpu.pc, cpu.a, cpu.x, cpu.y, cpu.s,
                               cpu.p & 0xCF, (unsigned long long)cycles);
        if (replay_push(CYC_REPLAY_MSG_TEXT, line, (uint32_t)n)) {
            // The segment advances only when the line was queued. After frame 120 the next begin
            // expects 121 and the same cycle count; anything else opens a new segment.
            rec.segment_frames++;
            rec.expected_frame = rec.input_frame + 1;
            rec.end_cycles = cycles;
        } else {
            check_writer();
        }
    }
    rec.frames++;
    rec.end_ticks += perf_now() - t0;
}

// Closes the segment at once and says so a single time; further calls do nothing until recording
// has resumed.
void cyc_replay_pause(const char *reason) {
    if (!rec.enabled || rec.failed || rec.paused) return;
    if (rec.segment_open) replay_push(CYC_REPLAY_MSG_CLOSE_SEGMENT, nullptr, 0);
    rec.segment_open = false;
    rec.paused = true;
    char line[200];
    snprintf(line, sizeof line, "[replay] recording paused: %s (it resumes with a new segment afterwards)\n",
             reason ? reason : "unsupported mode");
    REPLAY_SAY("%s", line);
    event(EV_SUSPENDED, rec.segments, cyc_frame_count);
}

void cyc_replay_stop() {
    if (!rec.started) return;
    // A hook is cleared only if it is still the recorder's own, so one installed by someone else
    // since then stays.
    if (cyc_cheat_poke_notify == cyc_replay_note_poke) cyc_cheat_poke_notify = nullptr;
    if (cyc_fds_disk_notify == cyc_replay_note_disk) cyc_fds_disk_notify = nullptr;
    if (rec.segment_open) replay_push(CYC_REPLAY_MSG_CLOSE_SEGMENT, nullptr, 0);
    rec.segment_open = false;
    cyc_replay_queue *q = rec.queue;
    // The writer finishes before the queue's peak and error are read, so the summary includes
    // whatever went wrong while the last messages were written.
    cyc_replay_writer_finish(q);
    rec.started = false;

    const double us = 1e6 / (double)SDL_GetPerformanceFrequency();
    const double frames = (double)rec.frames;
    // Performance-counter ticks to microseconds a frame: at 10 MHz, 5,000,000 ticks over 1,000
    // frames are 500 us. With no frames the answer is 0 instead of a division by zero.
    auto per_frame = [&](uint64_t ticks) { return rec.frames ? (double)ticks * us / frames : 0.0; };
    say_out("[replay] %llu frames in %llu segments; recording cost per frame: %.1f us total (begin %.1f, hashes "
            "%.1f; checkpoints are %.1f of begin); %llu checkpoints, mean %.2f ms, worst %.2f ms; writer queue peak "
            "%u KiB\n",
            (unsigned long long)rec.frames, (unsigned long long)rec.checkpoints,
            per_frame(rec.begin_ticks + rec.end_ticks), per_frame(rec.begin_ticks), per_frame(rec.end_ticks),
            per_frame(rec.checkpoint_ticks), (unsigned long long)rec.checkpoints,
            rec.checkpoints ? (double)rec.checkpoint_ticks * us / 1000.0 / (double)rec.checkpoints : 0.0,
            (double)rec.worst_checkpoint * us / 1000.0, q ? q->peak / 1024 : 0);
    const char *text = q ? cyc_replay_error_text(q->error.load(std::memory_order_acquire)) : nullptr;
    // An error already reported by fail_replay is not repeated.
    if (text && !rec.failed) REPLAY_SAY("[replay] %s; the last frames may be missing\n", text);
    // Saved before release destroys the queue, so that the status can still report it.
    rec.peak_saved = q ? q->peak : 0;
    release();
    rec.segment_open = false;
    rec.enabled = false;
}

void cyc_replay_apply_policy() {
    // Capture is allowed unless an open catalog lists the feature; only then does the switch
    // decide. A change of the switch takes effect when this runs again.
    rec.allowed = game_module_catalog_is_open() && mod_catalog_has_feature("tobrin.developer.replay", "replay-capture")
                      ? feature_switch
                      : 1;
}

void cyc_replay_feature_on() { feature_switch = 1; }
void cyc_replay_feature_off() { feature_switch = 0; }

void cyc_replay_note_poke(uint16_t address, uint8_t value) {
    // Without an open segment the line is not needed, because the checkpoint of the next one
    // includes the changed byte.
    if (rec.segment_open) collect("P %u %04X %02X\n", cyc_frame_count, address, value);
}

void cyc_replay_note_disk(char what, int side) {
    if (!rec.segment_open) return;
    // 'E' is written without a side and 'I' with one; other letters are ignored.
    if (what == 'E') collect("D %u E\n", cyc_frame_count);
    else if (what == 'I') collect("D %u I %u\n", cyc_frame_count, (unsigned)side);
}

void cyc_replay_get_status(cyc_replay_status *out) {
    *out = {};
    out->enabled = rec.enabled;
    out->started = rec.started;
    out->segment_open = rec.segment_open;
    out->paused = rec.paused;
    out->failed = rec.failed;
    out->segments = rec.segments;
    out->oldest = rec.oldest;
    out->frames_per_segment = rec.frames_per_segment;
    out->history_limit = rec.history_limit;
    out->kept_bytes = rec.kept_bytes;
    out->frames = rec.frames;
    out->checkpoints = rec.checkpoints;
    // The live queue's peak while there is a queue, and the saved one after a stop.
    out->peak_fill = rec.queue ? rec.queue->peak : rec.peak_saved;
    // Both strings point into the recorder's own state, so they change when a new recording starts
    // and are not the caller's to free.
    out->folder = rec.folder;
    out->base_path = rec.base_path;
}

namespace {
// The trusted plug-in and the reset that switch capture on and off, known to
// the catalog before main.
bool register_feature() {
    mod_catalog_register_trusted_plugin("tobrin.replay-capture", cyc_replay_feature_on);
    mod_catalog_register_reset_ranked(cyc_replay_feature_off, MOD_RESET_RANK_REPLAY);
    return true;
}
// Initializing this constant is what makes the call, so the variable has to stay although nothing
// reads it.
[[maybe_unused]] const bool feature_registered = register_feature();
}  // namespace

#undef REPLAY_SAY
