// The state module: slots, thumbnails, the rewind history and the panel's
// selection and keys. Drawing is in states_draw.cpp.
#include "window/states.h"

#include <SDL.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>

#include "net/session/rollback/knet_snap.h"
#include "platform/digest.h"
#include "platform/plat.h"
#include "window/services.h"

namespace {

// With the interval below, a full history of 100 entries spans 99 x 4 = 396 frames from the oldest
// to the newest.
constexpr int32_t DEFAULT_DEPTH = 100;
constexpr int32_t DEFAULT_INTERVAL = 4;

// Everything the module knows, in one instance. `history` and `ring` describe the same snapshots
// under the same frame numbers: the deque holds sizes and pictures, the ring holds the state
// bytes. Whatever drops an entry from one has to drop it from the other.
struct states_module {
    cyc_ui_host host;
    bool have_host;
    SDL_Renderer *renderer;
    char state_path[1200];
    char status[256];
    uint32_t thumbnail[CYC_THUMB_WIDTH * CYC_THUMB_HEIGHT];
    // False until the first picture arrives. Until then a slot is saved without a .thumb file and
    // rewind entries are marked as having no valid thumbnail.
    bool thumbnail_captured;
    // The picture the thumbnail was taken from, whole, for the rewind entry
    // captured next.
    std::vector<uint32_t> picture;
    int32_t picture_width, picture_height;
    cyc_states_slot slots[CYC_STATES_SLOTS];
    int selected_slot;
    int mode;
    int columns = 4;
    bool scroll_to_selected;

    bool rewind_enabled = true;
    int32_t rewind_depth = DEFAULT_DEPTH;
    int32_t rewind_interval = DEFAULT_INTERVAL;
    // 64 bits wide, so that -1 can mean "nothing captured" while every 32-bit frame number still
    // fits.
    int64_t last_capture = -1;
    knet_snap_ring *ring;
    std::deque<cyc_rewind_entry> history;
    // An index into `history`. Dropping old entries does not adjust it, so resuming and the status
    // text clamp it before use.
    size_t selected_entry;
    bool (*store)(knet_snap_ring *, uint32_t, void *, uint64_t) = knet_snap_store;
};

states_module m;

long host_frame() { return m.have_host && m.host.frame_counter ? (long)m.host.frame_counter() : 0; }

// Saving and loading are the two callbacks the module cannot do without; the frame counter and the
// availability check are optional.
bool callbacks_present() { return m.have_host && m.host.save_state_buffer && m.host.load_state_bytes; }

// A host without a `states_available` callback counts as allowing states at all times.
bool states_allowed() { return callbacks_present() && (!m.host.states_available || m.host.states_available()); }

// Leaves the pointer null, so a second call on the same thumbnail does nothing.
void destroy_texture(cyc_states_thumbnail &t) {
    if (t.texture) SDL_DestroyTexture(t.texture);
    t.texture = nullptr;
}

// The file name's extension starts at its last dot, unless that dot opens
// the name or the name is "." or "..".
void split_state_path(std::string &folder_and_stem, std::string &extension) {
    // Only the part after the last separator is searched for a dot, so a dot in a folder name is
    // not taken for an extension: "saves.d/game" has none, while "saves/game.st" splits into
    // "saves/game" and ".st".
    std::string path = m.state_path;
    size_t slash = path.find_last_of("/\\");
    size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(name_at);
    size_t dot = name.rfind('.');
    extension.clear();
    folder_and_stem = path;
    if (dot == std::string::npos || dot == 0 || name == "." || name == "..") return;
    extension = name.substr(dot);
    folder_and_stem = path.substr(0, name_at + dot);
}

void destroy_entry_textures(cyc_rewind_entry &e) {
    destroy_texture(e.thumb);
    if (e.picture_texture) SDL_DestroyTexture(e.picture_texture);
    e.picture_texture = nullptr;
}

// What an entry holds in memory: its snapshot and its picture.
uint64_t entry_bytes(const cyc_rewind_entry &e) { return e.size + e.picture.size() * sizeof(uint32_t); }

// The history must not be empty. `e` refers into the deque, so the pop comes last, after the ring
// and the textures have been dealt with.
void drop_oldest() {
    cyc_rewind_entry &e = m.history.front();
    knet_snap_remove(m.ring, e.frame);
    destroy_entry_textures(e);
    m.history.pop_front();
}

// Unlike cyc_states_close_panel this logs nothing, since its callers have just loaded a state and
// report that themselves.
void close_quietly() { m.mode = CYC_PANEL_CLOSED; }

// The host's state buffer (the caller frees it); a refusal logs its message.
bool serialise(uint8_t **buffer, uint64_t *size) {
    char message[256] = "";
    if (m.host.save_state_buffer(buffer, size, message, sizeof message)) return true;
    // The host may have allocated before it refused. Callers pass a pointer that starts as null,
    // so freeing is also right when it did not.
    free(*buffer);
    *buffer = nullptr;
    cyc_states_log(message);
    return false;
}

}  // namespace

// ---- Module ------------------------------------------------------------------

void cyc_states_init(SDL_Renderer *renderer, const cyc_ui_host *host) {
    m.renderer = renderer;
    m.have_host = host != nullptr;
    // The callback table is copied, so the caller's struct need not outlive this call; the state
    // path is copied separately into the module's own buffer.
    m.host = host ? *host : cyc_ui_host{};
    snprintf(m.state_path, sizeof m.state_path, "%s", host && host->state_path ? host->state_path : "");
    // An existing ring is kept when the module is initialised again. cyc_rewind_configure may have
    // run earlier: without a ring it just stores the depth, which is used here.
    if (!m.ring) m.ring = knet_snap_create((uint32_t)m.rewind_depth);
    cyc_states_load_font();
}

void cyc_states_shutdown() {
    // Comes first because it clears the ring freed on the next line, and because the entries'
    // textures should go while their renderer is still known.
    cyc_rewind_clear();
    knet_snap_free(m.ring);
    m.ring = nullptr;
    for (cyc_states_slot &s : m.slots) destroy_texture(s.thumb);
    m.have_host = false;
    m.host = {};
    m.host.frame_seconds = 0;
    m.thumbnail_captured = false;
    m.mode = CYC_PANEL_CLOSED;
    m.renderer = nullptr;
    cyc_states_forget_font();
}

void cyc_states_log(const char *text) {
    // The text stays readable through cyc_states_status until the next message. The flush lets a
    // program reading the output see the line at once.
    snprintf(m.status, sizeof m.status, "%s", text ? text : "");
    printf("[cyc states] f=%ld %s\n", host_frame(), m.status);
    fflush(stdout);
}

const char *cyc_states_status() { return m.status; }

// ---- Slots and thumbnails ---------------------------------------------------

void cyc_states_capture_thumbnail(const uint32_t *pixels, int width, int height) {
    // Unusable input leaves the previous thumbnail and picture in place.
    if (!pixels || width <= 0 || height <= 0) return;
    m.picture.assign(pixels, pixels + (size_t)width * (size_t)height);
    m.picture_width = width;
    m.picture_height = height;
    // Fills the bars beside or above the picture, which the filter below does not touch.
    for (uint32_t &p : m.thumbnail) p = CYC_THUMB_BACKGROUND;
    // The scale min(108 / height, 192 / width) makes one side exact; the
    // other is cut down to whole pixels (in integers, so no rounding of the
    // real quotient can move it).
    int64_t th, tw;
    // Compares the two scales by cross-multiplying. A 256x240 picture gives 108 x 256 = 27648
    // against 192 x 240 = 46080, so the height is exact: th = 108, tw = 108 x 256 / 240 = 115, and
    // the left bar is (192 - 115) / 2 = 38 pixels.
    if ((int64_t)CYC_THUMB_HEIGHT * width <= (int64_t)CYC_THUMB_WIDTH * height) {
        th = CYC_THUMB_HEIGHT;
        tw = (int64_t)CYC_THUMB_HEIGHT * width / height;
    } else {
        tw = CYC_THUMB_WIDTH;
        th = (int64_t)CYC_THUMB_WIDTH * height / width;
    }
    // A very flat picture can round down to nothing: 10000x1 gives 192 x 1 / 10000 = 0 rows, and
    // the loops would draw none of it.
    if (th < 1) th = 1;
    if (tw < 1) tw = 1;
    const int64_t top = (CYC_THUMB_HEIGHT - th) / 2, left = (CYC_THUMB_WIDTH - tw) / 2;
    // An area filter: each thumbnail pixel is the average of the part of the
    // picture it covers, every picture pixel weighted by how much of it lies
    // inside. Taking one picture pixel per thumbnail pixel instead drops
    // most of them, which breaks text apart and turns fine patterns into
    // stripes. In integers: along x, picture pixel x spans [x * tw, (x + 1) *
    // tw) and thumbnail column k spans [k * width, (k + 1) * width); the
    // weights of one column add up to width (and of one row to height).
    auto overlap = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
        // The length two spans share; zero when they lie apart, where the plain difference would
        // be negative.
        return std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
    };
    // Each sum divided by the total weight (width x height), as one
    // multiplication: a division per channel and pixel doubled the cost.
    const double per_weight = 1.0 / ((double)width * (double)height);
    for (int64_t j = 0; j < th; j++) {
        const int64_t y0 = j * height, y1 = (j + 1) * height;
        uint32_t *dst = m.thumbnail + (size_t)(top + j) * CYC_THUMB_WIDTH + left;
        for (int64_t k = 0; k < tw; k++) {
            const int64_t x0 = k * width, x1 = (k + 1) * width;
            uint64_t sum[3] = {0, 0, 0};
            // The division finds the first picture row that touches this thumbnail row. For 240
            // rows cut to 108, row j = 1 spans 240 to 480: y starts at 240 / 108 = 2 and rows 2, 3
            // and 4 weigh 84, 108 and 48, which add up to 240.
            for (int64_t y = y0 / th; y < height && y * th < y1; y++) {
                const uint64_t wy = (uint64_t)overlap(y * th, (y + 1) * th, y0, y1);
                const uint32_t *row = pixels + (size_t)y * (size_t)width;
                for (int64_t x = x0 / tw; x < width && x * tw < x1; x++) {
                    // The weights of one thumbnail pixel add up to width x height, so a channel
                    // sum reaches at most 255 times that, which is why the sums are 64 bits wide.
                    const uint64_t wgt = wy * (uint64_t)overlap(x * tw, (x + 1) * tw, x0, x1);
                    const uint32_t p = row[x];
                    sum[0] += wgt * (p >> 16 & 0xFF);
                    sum[1] += wgt * (p >> 8 & 0xFF);
                    sum[2] += wgt * (p & 0xFF);
                }
            }
            // Rounded to the nearest level.
            const uint32_t r = (uint32_t)((double)sum[0] * per_weight + 0.5),
                           g = (uint32_t)((double)sum[1] * per_weight + 0.5),
                           b = (uint32_t)((double)sum[2] * per_weight + 0.5);
            // The result is always opaque; the top byte of the source pixels is ignored.
            dst[k] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    m.thumbnail_captured = true;
}

const uint32_t *cyc_states_current_thumbnail() { return m.thumbnail_captured ? m.thumbnail : nullptr; }

// Slots count from 0 in the code and from 1 in file names: slot 0 of "game.st" is
// "game.slot01.st". False for a slot out of range or a name that does not fit, so a cut path is
// never used.
bool cyc_states_slot_path(int slot, char *out, size_t size) {
    if (slot < 0 || slot >= CYC_STATES_SLOTS || !size) return false;
    std::string stem, ext;
    split_state_path(stem, ext);
    int n = snprintf(out, size, "%s.slot%02d%s", stem.c_str(), slot + 1, ext.c_str());
    // snprintf returns the length the whole name needs, so a result equal to `size` already means
    // that the last character was lost.
    return n > 0 && (size_t)n < size;
}

bool cyc_states_write_atomic(const char *path, const uint8_t *data, uint64_t size, char *why, size_t why_size) {
    if (why && why_size) why[0] = 0;
    if (!path || !*path || (size && !data)) return false;
    std::string folder = path;
    size_t slash = folder.find_last_of('/');
    char msg[256] = "";
    int error = 0;
    // A bare file name, or one directly under the root, has no folder to create.
    if (slash != std::string::npos && slash > 0) {
        folder.resize(slash);
        // A failure here stays in `error`, which skips the write below and becomes the reason
        // given in `why`.
        if (!plat_is_directory(folder.c_str())) error = plat_make_dirs_err(folder.c_str());
    }
    // The shared replacement removes its temporary on every failure, so a
    // failed write of a large state leaves nothing behind in the folder.
    if (!error && plat_write_file_replacing(path, data, (size_t)size, &error, msg, sizeof msg) == PLAT_REPLACE_OK)
        return true;
    // The system's reason (a full disk, a folder that takes no files).
    if (why && why_size) snprintf(why, why_size, "%s", error ? plat_error_text(error) : msg);
    return false;
}

// An empty file counts as a failure, so success means at least one byte. `out` is emptied first
// and holds nothing from an earlier read.
bool cyc_states_read_file(const char *path, std::vector<uint8_t> &out, uint64_t limit) {
    out.clear();
    char msg[256];
    if (!path || !plat_read_file_capped(path, limit, out, msg, sizeof msg)) return false;
    return !out.empty();
}

// Rebuilds one slot from the disk. The slot is reset first, so each early return leaves a
// consistent result: no file gives an empty slot, and a state without a matching thumbnail still
// shows as existing, with its date.
void cyc_states_refresh_slot(int slot) {
    if (slot < 0 || slot >= CYC_STATES_SLOTS) return;
    cyc_states_slot &s = m.slots[slot];
    // Has to come before the reset below, which would overwrite the only pointer to the texture.
    destroy_texture(s.thumb);
    s = cyc_states_slot{};
    char path[1300];
    if (!cyc_states_slot_path(slot, path, sizeof path)) return;
    plat_file_info info = {};
    if (plat_stat(path, true, &info) != 0 || info.kind != PLAT_KIND_FILE) return;
    s.exists = true;
    // The write time is in nanoseconds; the date needs whole seconds.
    time_t t = (time_t)(info.write_time / 1000000000);
    struct tm local = {};
    if (localtime_r(&t, &local)) strftime(s.date, sizeof s.date, "%Y-%m-%d %H:%M", &local);
    std::vector<uint8_t> bytes, thumb;
    std::string thumb_path = std::string(path) + ".thumb";
    if (!cyc_states_read_file(path, bytes, CYC_STATES_MAX_BYTES) ||
        !cyc_states_read_file(thumb_path.c_str(), thumb, CYC_THUMB_FILE_BYTES) ||
        thumb.size() != CYC_THUMB_FILE_BYTES)
        return;
    uint8_t digest[20];
    sha1_digest(bytes.data(), bytes.size(), digest);
    // The .thumb file opens with the SHA-1 of the state it was saved with. A thumbnail left over
    // from an earlier state in this slot does not match and is not shown.
    if (memcmp(digest, thumb.data(), 20) != 0) return;
    const uint8_t *p = thumb.data() + 20;
    // Pixels are stored low byte first, as cyc_states_save_slot writes them, so the file does not
    // depend on the machine's byte order.
    for (size_t i = 0; i < (size_t)CYC_THUMB_WIDTH * CYC_THUMB_HEIGHT; i++, p += 4)
        s.thumb.pixels[i] = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    s.thumb.valid = true;
}

const cyc_states_slot *cyc_states_slot_at(int slot) {
    return slot >= 0 && slot < CYC_STATES_SLOTS ? &m.slots[slot] : nullptr;
}

int cyc_states_selected_slot() { return m.selected_slot; }

void cyc_states_select_slot(int slot) {
    if (slot < 0 || slot >= CYC_STATES_SLOTS) return;
    m.selected_slot = slot;
    // Stays set until cyc_states_clear_scroll is called.
    m.scroll_to_selected = true;
}

void cyc_states_save_slot() {
    if (!states_allowed()) {
        cyc_states_log("Save states are unavailable during online play");
        return;
    }
    uint8_t *buffer = nullptr;
    uint64_t size = 0;
    if (!serialise(&buffer, &size)) return;
    char path[1300], why[256];
    // The reason is prepared before the size is checked and is used only if that check fails; a
    // later failure replaces it.
    snprintf(why, sizeof why, "%s", size < 1 ? "the state is empty" : "the state is larger than 64 MiB");
    // The same limit applies when a slot is read back, so a larger state could be written but
    // never loaded.
    bool ok = size >= 1 && size <= CYC_STATES_MAX_BYTES;
    if (ok && !cyc_states_slot_path(m.selected_slot, path, sizeof path)) {
        snprintf(why, sizeof why, "the path is too long");
        ok = false;
    }
    ok = ok && cyc_states_write_atomic(path, buffer, size, why, sizeof why);
    // Without a captured picture only the state is written. An older .thumb beside it is then
    // ignored, unless the new state has the very same bytes.
    if (ok && m.thumbnail_captured) {
        std::vector<uint8_t> thumb(CYC_THUMB_FILE_BYTES);
        sha1_digest(buffer, (size_t)size, thumb.data());
        uint8_t *p = thumb.data() + 20;
        for (uint32_t px : m.thumbnail) {
            p[0] = (uint8_t)px, p[1] = (uint8_t)(px >> 8), p[2] = (uint8_t)(px >> 16), p[3] = (uint8_t)(px >> 24);
            p += 4;
        }
        std::string thumb_path = std::string(path) + ".thumb";
        // The result is not checked: the state itself is already written, and the slot loads
        // without a picture.
        cyc_states_write_atomic(thumb_path.c_str(), thumb.data(), thumb.size());
    }
    // Freed only now because the digest above still reads the buffer; success and failure both
    // pass through here.
    free(buffer);
    if (!ok) {
        char line[256];
        snprintf(line, sizeof line, "Could not write this save slot: %.200s", why);
        cyc_states_log(line);
        return;
    }
    // Reads the slot back from the disk, so the panel shows what the file really holds.
    cyc_states_refresh_slot(m.selected_slot);
    cyc_states_log("State saved");
}

void cyc_states_load_slot() {
    if (!states_allowed()) {
        cyc_states_log("Save states are unavailable during online play");
        return;
    }
    char path[1300];
    std::vector<uint8_t> bytes;
    if (!cyc_states_slot_path(m.selected_slot, path, sizeof path) ||
        !cyc_states_read_file(path, bytes, CYC_STATES_MAX_BYTES)) {
        cyc_states_log("No readable state in this slot");
        return;
    }
    char message[256] = "";
    // When the host refuses the state, the panel stays open and the rewind history is kept.
    if (!m.host.load_state_bytes(bytes.data(), bytes.size(), message, sizeof message)) {
        cyc_states_log(message);
        return;
    }
    // The snapshots belong to the play that the loaded state has just replaced.
    cyc_rewind_clear();
    close_quietly();
    cyc_states_log("State loaded");
}

// ---- Rewind ------------------------------------------------------------------

void cyc_rewind_configure(bool enabled, int32_t depth, int32_t interval) {
    // Values out of range are pulled in, not refused: a depth of 0 becomes 4 and an interval of
    // 100 becomes 60.
    if (depth < 4) depth = 4;
    if (depth > 240) depth = 240;
    if (interval <= 0) interval = 1;
    if (interval > 60) interval = 60;
    // Compared after clamping, so applying unchanged settings again does not cost the player the
    // history.
    if (enabled == m.rewind_enabled && depth == m.rewind_depth && interval == m.rewind_interval) return;
    cyc_rewind_clear();
    m.rewind_enabled = enabled;
    m.rewind_depth = depth;
    m.rewind_interval = interval;
    if (m.ring) {
        // The ring is created for a fixed depth, so a new depth needs a new ring. Before
        // cyc_states_init there is none, and the values are only stored.
        knet_snap_free(m.ring);
        m.ring = knet_snap_create((uint32_t)depth);
    }
}

bool cyc_rewind_capture_due(uint32_t frame) {
    if (!m.rewind_enabled || !m.ring || m.mode != CYC_PANEL_CLOSED || !states_allowed()) return false;
    // A frame number below the last capture means the counter went back, and a capture is due at
    // once. With the last capture at 100 and an interval of 4, frame 103 is not due, while 104 and
    // 50 are.
    return m.last_capture < 0 || frame < m.last_capture || (int64_t)frame - m.last_capture >= m.rewind_interval;
}

void cyc_rewind_capture(uint32_t frame) {
    if (!states_allowed()) {
        // History from before states became unavailable must not be there to resume once they are
        // allowed again.
        cyc_rewind_clear();
        return;
    }
    if (!m.rewind_enabled || !m.ring || m.mode != CYC_PANEL_CLOSED) return;
    if (m.last_capture >= 0) {
        if (frame >= m.last_capture && (int64_t)frame - m.last_capture < m.rewind_interval) return;
        // Keeps the frame numbers in `history` rising, which cyc_rewind_resume relies on when it
        // trims from the back.
        if (frame < m.last_capture) cyc_rewind_clear();
    }
    uint8_t *buffer = nullptr;
    uint64_t size = 0;
    if (!serialise(&buffer, &size)) return;
    if (!buffer || size == 0 || size > CYC_STATES_MAX_BYTES) {
        // The ring has not taken the buffer yet, so it is freed here.
        free(buffer);
        cyc_states_log("Rewind snapshot exceeds the memory limit");
        return;
    }
    const uint64_t picture_bytes = m.thumbnail_captured ? m.picture.size() * sizeof(uint32_t) : 0;
    uint64_t total = size + picture_bytes;
    for (const cyc_rewind_entry &e : m.history) total += entry_bytes(e);
    // Makes room before storing, for both the byte budget and the count: at a depth of 100 with
    // 100 entries, one is dropped. The loop ends on an empty history, so a new entry that alone
    // exceeds the budget is still stored.
    while (!m.history.empty() && (total > CYC_REWIND_TOTAL_BYTES || m.history.size() >= (size_t)m.rewind_depth)) {
        total -= entry_bytes(m.history.front());
        drop_oldest();
    }
    // The ring owns the buffer from here on, whether it keeps it or not.
    if (!m.store(m.ring, frame, buffer, size)) {
        // No entry is added, so none points at a snapshot the ring lacks, and last_capture stays
        // put, so the next frame tries again.
        cyc_states_log("Could not retain rewind snapshot");
        return;
    }
    cyc_rewind_entry &e = m.history.emplace_back();
    e.frame = frame;
    e.size = size;
    e.thumb.texture = nullptr;
    e.thumb.valid = m.thumbnail_captured;
    e.picture_texture = nullptr;
    e.picture_width = e.picture_height = 0;
    if (m.thumbnail_captured && !m.picture.empty()) {
        e.picture = m.picture;
        e.picture_width = m.picture_width;
        e.picture_height = m.picture_height;
    }
    memcpy(e.thumb.pixels, m.thumbnail, sizeof e.thumb.pixels);
    m.last_capture = frame;
}

void cyc_rewind_resume() {
    if (!states_allowed() || m.history.empty()) return;
    if (m.selected_entry >= m.history.size()) m.selected_entry = m.history.size() - 1;
    const uint32_t frame = m.history[m.selected_entry].frame;
    uint64_t size = 0;
    // The ring still owns these bytes; they are only lent to the host and must not be freed here.
    const void *blob = knet_snap_find(m.ring, frame, &size);
    if (!blob) {
        cyc_states_log("History entry unavailable");
        return;
    }
    char message[256] = "";
    // The state is loaded before anything is trimmed, so a refusal leaves the whole history and
    // the open panel as they were.
    if (!m.host.load_state_bytes((const uint8_t *)blob, (size_t)size, message, sizeof message)) {
        cyc_states_log(message);
        return;
    }
    // Snapshots later than the chosen one belong to play that has now been undone. The ring and
    // the deque are cut at the same frame.
    knet_snap_drop_after(m.ring, frame);
    while (!m.history.empty() && m.history.back().frame > frame) {
        destroy_entry_textures(m.history.back());
        m.history.pop_back();
    }
    m.selected_entry = m.history.empty() ? 0 : m.history.size() - 1;
    // Left at its old, later value, the next capture would look like a counter that went back and
    // would clear the history just kept. Resuming at frame 400 with an interval of 4 makes the
    // next capture due at 404.
    m.last_capture = frame;
    close_quietly();
    cyc_states_log("Resumed from rewind");
}

void cyc_rewind_clear() {
    for (cyc_rewind_entry &e : m.history) destroy_entry_textures(e);
    m.history.clear();
    knet_snap_clear(m.ring);
    m.selected_entry = 0;
    // Makes the next capture due at once, whatever its frame number.
    m.last_capture = -1;
}

void cyc_rewind_reset() { cyc_rewind_clear(); }
size_t cyc_rewind_count() { return m.history.size(); }
const cyc_rewind_entry *cyc_rewind_entry_at(size_t index) {
    // The pointer is good only until the entry is dropped, which a capture, a resume or a clear
    // can do.
    return index < m.history.size() ? &m.history[index] : nullptr;
}
int32_t cyc_rewind_depth() { return m.rewind_depth; }
int32_t cyc_rewind_interval() { return m.rewind_interval; }
size_t cyc_rewind_selected() { return m.selected_entry; }
const knet_snap_ring *cyc_rewind_ring() { return m.ring; }
void cyc_rewind_set_store(bool (*store)(knet_snap_ring *, uint32_t, void *, uint64_t)) {
    // Null brings back the ring's own store function.
    m.store = store ? store : knet_snap_store;
}

// ---- Panel -------------------------------------------------------------------

bool cyc_states_open_panel(bool rewind) {
    if (!states_allowed()) {
        cyc_states_log("Save states and rewind are unavailable during online play");
        return false;
    }
    const int want = rewind ? CYC_PANEL_REWIND : CYC_PANEL_BROWSER;
    // Asking for the panel that is already open closes it, so one key can toggle it. Asking for
    // the other one switches directly.
    if (m.mode == want) {
        cyc_states_close_panel();
        return true;
    }
    m.mode = want;
    m.status[0] = 0;
    m.scroll_to_selected = true;
    if (!rewind) {
        // Reads and hashes each existing slot file that has a thumbnail, which is why it is done
        // on opening and not while drawing. Files changed from outside show up at the next
        // opening.
        for (int i = 0; i < CYC_STATES_SLOTS; i++) cyc_states_refresh_slot(i);
        cyc_states_log("Save-state browser opened");
    } else {
        // Starts at the newest snapshot, so moving left goes back in time.
        m.selected_entry = m.history.empty() ? 0 : m.history.size() - 1;
        cyc_states_log("Rewind opened");
    }
    return true;
}

void cyc_states_close_panel() {
    m.mode = CYC_PANEL_CLOSED;
    cyc_states_log("Closed without loading a state");
}

bool cyc_states_panel_is_open() { return m.mode != CYC_PANEL_CLOSED; }
int cyc_states_panel_mode() { return m.mode; }

void cyc_states_move_selection(int32_t delta) {
    if (m.mode == CYC_PANEL_REWIND) {
        if (m.history.empty()) return;
        // Signed and wide, so a step left from entry 0 gives -1 to clamp instead of wrapping to a
        // huge index.
        int64_t e = (int64_t)m.selected_entry + delta;
        if (e < 0) e = 0;
        if (e > (int64_t)m.history.size() - 1) e = (int64_t)m.history.size() - 1;
        m.selected_entry = (size_t)e;
        return;
    }
    int64_t s = (int64_t)m.selected_slot + delta;
    // Stops at the first and last slot instead of wrapping round: Up from index 1 with 4 columns
    // gives -3, which becomes 0.
    m.selected_slot = (int)(s < 0 ? 0 : s > CYC_STATES_SLOTS - 1 ? CYC_STATES_SLOTS - 1 : s);
    m.scroll_to_selected = true;
}

// Ages are shown in seconds unless two of them would read the same; then all labels change to
// frames. At 1/60 second per frame, ages 4 and 8 both give "0.1s", so they become "-4f" and "-8f".
// `labels` needs room for `count` entries.
void cyc_rewind_strip_labels(const long *ages, size_t count, double frame_seconds, char (*labels)[24]) {
    bool distinct = true;
    for (size_t i = 0; i < count; i++) {
        snprintf(labels[i], sizeof labels[i], "%.1fs", (double)ages[i] * frame_seconds);
        for (size_t j = 0; j < i; j++)
            if (!strcmp(labels[i], labels[j])) distinct = false;
    }
    if (distinct) return;
    for (size_t i = 0; i < count; i++) snprintf(labels[i], sizeof labels[i], "-%ldf", ages[i]);
}

void cyc_rewind_preview_size(int32_t width, int32_t height, float display_w, float display_h, float room_w,
                             float room_h, float *out_w, float *out_h) {
    *out_w = *out_h = 0;
    if (width <= 0 || height <= 0 || room_w < 1 || room_h < 1) return;
    // The largest whole scale at which the game fits its display, at least 1; the preview does not
    // go above it. A 256x240 picture on 1280x960 gives 4; in a room of 600x500, 4 and 3 are too
    // large and 2 fits, so the result is 512x480.
    const int game = std::max(1, (int)std::min(display_w / (float)width, display_h / (float)height));
    for (int k = game; k >= 1; k--) {
        if ((float)width * (float)k <= room_w && (float)height * (float)k <= room_h) {
            *out_w = (float)(width * k);
            *out_h = (float)(height * k);
            return;
        }
    }
    // Reached only when the room is smaller than the picture itself. A room of 128x200 for 256x240
    // gives a scale of 0.5 and a preview of 128x120.
    const float f = std::min(room_w / (float)width, room_h / (float)height);
    *out_w = std::floor((float)width * f);
    *out_h = std::floor((float)height * f);
}

int cyc_states_columns_for(float width) {
    // One column for each whole 220 units of width, between 1 and 4: a width of 700 gives 3.
    int c = (int)(width / 220.0f);
    return c < 1 ? 1 : c > 4 ? 4 : c;
}

int cyc_states_columns() { return m.columns; }

// Up and Down in the browser step by this number, so it has to match the columns actually drawn.
void cyc_states_set_columns(int columns) { m.columns = columns < 1 ? 1 : columns > 4 ? 4 : columns; }
bool cyc_states_scroll_wanted() { return m.scroll_to_selected; }
void cyc_states_clear_scroll() { m.scroll_to_selected = false; }
void cyc_states_select_entry(size_t index) {
    if (index < m.history.size()) m.selected_entry = index;
}
double cyc_states_frame_seconds() { return m.host.frame_seconds; }
bool cyc_states_rewind_enabled() { return m.rewind_enabled; }
long cyc_states_host_frame() { return host_frame(); }
SDL_Renderer *cyc_states_renderer() { return m.renderer; }
// Closes without a log line and leaves the status text alone.
void cyc_states_mark_closed() { m.mode = CYC_PANEL_CLOSED; }

// Keyboard and controller events are first turned into one action, then carried out in one place.
// Nothing happens while the panel is closed.
void cyc_states_handle_key(const SDL_Event *event) {
    if (!event || m.mode == CYC_PANEL_CLOSED) return;
    const bool rewind = m.mode == CYC_PANEL_REWIND;
    enum { NONE, LEFT, RIGHT, UP, DOWN, ACCEPT, BACK, SAVE } act = NONE;
    if (event->type == SDL_KEYDOWN) {
        const SDL_Scancode sc = event->key.keysym.scancode;
        const bool arrow = sc == SDL_SCANCODE_LEFT || sc == SDL_SCANCODE_RIGHT || sc == SDL_SCANCODE_UP ||
                           sc == SDL_SCANCODE_DOWN;
        // Holding an arrow keeps the selection moving; any other held key acts once, so a state is
        // not saved or loaded over and over.
        if (event->key.repeat && !arrow) return;
        switch (sc) {
        case SDL_SCANCODE_LEFT: act = LEFT; break;
        case SDL_SCANCODE_RIGHT: act = RIGHT; break;
        case SDL_SCANCODE_UP: act = UP; break;
        case SDL_SCANCODE_DOWN: act = DOWN; break;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_SPACE:
        case SDL_SCANCODE_KP_ENTER: act = ACCEPT; break;
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_BACKSPACE: act = BACK; break;
        case SDL_SCANCODE_S: act = SAVE; break;
        default: break;
        }
    } else if (event->type == SDL_CONTROLLERBUTTONDOWN) {
        switch (event->cbutton.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: act = LEFT; break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: act = RIGHT; break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: act = UP; break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: act = DOWN; break;
        case SDL_CONTROLLER_BUTTON_A: act = ACCEPT; break;
        case SDL_CONTROLLER_BUTTON_B: act = BACK; break;
        case SDL_CONTROLLER_BUTTON_X: act = SAVE; break;
        default: break;
        }
    }
    switch (act) {
    case LEFT: cyc_states_move_selection(-1); break;
    case RIGHT: cyc_states_move_selection(1); break;
    // The browser is a grid, so Up and Down move by a whole row. Rewind entries form a single
    // line, where they move by one like Left and Right.
    case UP: cyc_states_move_selection(rewind ? -1 : -m.columns); break;
    case DOWN: cyc_states_move_selection(rewind ? 1 : m.columns); break;
    case ACCEPT:
        if (rewind) cyc_rewind_resume();
        else cyc_states_load_slot();
        break;
    case BACK: cyc_states_close_panel(); break;
    case SAVE:
        if (!rewind) cyc_states_save_slot();
        break;
    case NONE: break;
    }
}

// Writes the members of a JSON object without the braces, for the caller to place inside one. The
// slot counts from 1, as in the file names. Returns snprintf's length, which is `size` or more
// when the text was cut.
int cyc_states_status_json(char *buffer, size_t size) {
    const char *mode = m.mode == CYC_PANEL_BROWSER ? "states" : m.mode == CYC_PANEL_REWIND ? "rewind" : "closed";
    // Stays -1 unless the rewind panel is open and has an entry to show.
    long frame = -1;
    if (m.mode == CYC_PANEL_REWIND && !m.history.empty())
        frame = (long)m.history[m.selected_entry < m.history.size() ? m.selected_entry : m.history.size() - 1].frame;
    return snprintf(buffer, size,
                    "\"state_panel\":\"%s\",\"state_slot\":%d,\"rewind_count\":%zu,\"rewind_frame\":%ld,"
                    "\"rewind_enabled\":%s",
                    mode, m.selected_slot + 1, m.history.size(), frame, m.rewind_enabled ? "true" : "false");
}
