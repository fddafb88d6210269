// The replay writer: the lock-free ring of the recorder's file work and the
// thread that empties it.
#include "driver/replay_writer.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/plat.h"

namespace {

uint64_t sdl_ticks(void *) { return SDL_GetTicks64(); }
void sdl_sleep(void *, uint32_t ms) { SDL_Delay(ms); }

const cyc_replay_writer_clock sdl_clock = {sdl_ticks, sdl_sleep, nullptr};
// The writer thread reads this without a lock, so a replacement clock has to be set before the
// thread starts.
cyc_replay_writer_clock writer_clock = sdl_clock;

uint64_t now_ms() { return writer_clock.ticks_ms(writer_clock.user); }
void sleep_ms(uint32_t ms) { writer_clock.sleep_ms(writer_clock.user, ms); }

// While the ring is empty the thread sleeps this long between polls, since a push only stores an
// index and wakes nobody.
constexpr uint32_t idle_poll_ms = 2;
constexpr uint32_t stall_step_ms = 10;
constexpr uint64_t flush_interval_ms = 100;
constexpr size_t stream_buffer_size = 64 * 1024;
// A settings file or mod selection is small; anything larger is no sidecar.
constexpr uint64_t sidecar_limit = 64ull << 20;

// What the thread holds between messages: at most one open segment file.
struct writer_state {
    cyc_replay_queue *q;
    FILE *file;
    // Lent to the open stream by setvbuf, so it must keep its size and outlive that stream; the
    // thread closes the file before this state goes away.
    std::vector<char> stream_buffer;
    // Reused by each message that needs its payload in one contiguous piece. Pointers from field()
    // last only until the next resize.
    std::vector<uint8_t> scratch;
    bool dirty;  // bytes written since the last flush
    uint64_t last_flush;
};

// Having no open file counts as success. The handle is dropped even when fclose fails, because it
// may not be used again; that failure can be the first sign that buffered bytes were not written.
bool close_file(writer_state &w) {
    if (!w.file) return true;
    const bool ok = fclose(w.file) == 0;
    w.file = nullptr;
    w.dirty = false;
    return ok;
}

// A NUL-terminated field of `size` bytes at `at` in the scratch copy.
const char *field(const writer_state &w, size_t at, size_t size) {
    const char *s = (const char *)w.scratch.data() + at;
    return memchr(s, 0, size) ? s : nullptr;
}

// snprintf returns the length it wanted, so a name that would have been cut short is refused
// instead of naming a different file.
bool name_with(char *out, const char *path, const char *suffix) {
    const int n = snprintf(out, CYC_REPLAY_NAME_SIZE, "%s%s", path, suffix);
    return n >= 0 && n < (int)CYC_REPLAY_NAME_SIZE;
}

// Writes the ring's bytes [position, position + length) to a stream, in the
// two pieces a wrap makes.
bool write_ring(const cyc_replay_queue *q, uint32_t position, uint32_t length, FILE *f) {
    position &= CYC_REPLAY_RING_MASK;
    const uint32_t first = length < CYC_REPLAY_RING_SIZE - position ? length : CYC_REPLAY_RING_SIZE - position;
    if (first && fwrite(q->ring + position, 1, first, f) != first) return false;
    const uint32_t rest = length - first;
    return !rest || fwrite(q->ring, 1, rest, f) == rest;
}

// The payload is three fixed-size path fields (segment, settings, mod state) followed by the
// header text. The settings and mod state paths may be empty, which skips their copies, but the
// segment path may not.
bool open_segment(writer_state &w, uint32_t at, uint32_t length) {
    if (length != CYC_REPLAY_OPEN_SEGMENT_SIZE) return false;
    w.scratch.resize(length);
    cyc_replay_ring_take(w.q, at, w.scratch.data(), length);
    const char *segment = field(w, 0, CYC_REPLAY_PATH_FIELD);
    const char *settings = field(w, CYC_REPLAY_PATH_FIELD, CYC_REPLAY_PATH_FIELD);
    const char *mod_state = field(w, 2 * CYC_REPLAY_PATH_FIELD, CYC_REPLAY_PATH_FIELD);
    const char *header = field(w, 3 * CYC_REPLAY_PATH_FIELD, CYC_REPLAY_HEADER_FIELD);
    if (!segment || !segment[0] || !settings || !mod_state || !header) return false;
    // A segment still open is finished here, so a new one can follow without a close message; its
    // close error still fails the writer.
    if (!close_file(w)) return false;
    w.file = fopen(segment, "wb");
    if (!w.file) return false;
    // The buffer has to be set before the first write to the stream.
    setvbuf(w.file, w.stream_buffer.data(), _IOFBF, w.stream_buffer.size());
    const size_t n = strlen(header);
    if (fwrite(header, 1, n, w.file) != n) return false;
    w.dirty = true;
    char config[CYC_REPLAY_NAME_SIZE], mods[CYC_REPLAY_NAME_SIZE];
    if (!name_with(config, segment, ".config.ini") || !name_with(mods, segment, ".mods.toml")) return false;
    // Both copies are attempted before either result is judged, so a failed settings copy does not
    // also cost the mod state.
    const bool settings_ok = cyc_replay_copy_file(settings, config);
    const bool mods_ok = cyc_replay_copy_file(mod_state, mods);
    return settings_ok && mods_ok;
}

// The checkpoint goes to a temporary beside "<segment>.state" and is renamed
// over it: a killed process leaves a whole checkpoint or none.
bool write_checkpoint(writer_state &w, uint32_t at, uint32_t length) {
    if (length < CYC_REPLAY_PATH_FIELD) return false;
    w.scratch.resize(length);
    cyc_replay_ring_take(w.q, at, w.scratch.data(), length);
    const char *segment = field(w, 0, CYC_REPLAY_PATH_FIELD);
    char state[CYC_REPLAY_NAME_SIZE];
    if (!segment || !segment[0] || !name_with(state, segment, ".state")) return false;
    char message[256];
    return plat_write_file_atomic(state, w.scratch.data() + CYC_REPLAY_PATH_FIELD, length - CYC_REPLAY_PATH_FIELD,
                                  message, sizeof message);
}

// The path arrives without a terminator, its length being the message length, hence the extra byte
// in the buffer. A file that is already gone counts as removed.
bool remove_file(writer_state &w, uint32_t at, uint32_t length) {
    if (length > CYC_REPLAY_REMOVE_PATH_MAX) return false;
    char path[CYC_REPLAY_REMOVE_PATH_MAX + 1];
    cyc_replay_ring_take(w.q, at, path, length);
    path[length] = 0;
    if (plat_remove_file(path)) return true;
    plat_file_info info;
    return plat_stat(path, false, &info) == ENOENT;
}

// Runs one message to its end while its bytes are still in the ring. False stops the whole thread,
// so text without an open segment or an unknown kind is fatal.
bool perform(writer_state &w, const cyc_replay_msg &m, uint32_t at) {
    switch (m.kind) {
    case CYC_REPLAY_MSG_OPEN_SEGMENT: return open_segment(w, at, m.length);
    case CYC_REPLAY_MSG_CHECKPOINT: return write_checkpoint(w, at, m.length);
    case CYC_REPLAY_MSG_TEXT:
        if (!w.file) return false;
        w.dirty = true;
        return write_ring(w.q, at, m.length, w.file);
    case CYC_REPLAY_MSG_REMOVE_FILE: return remove_file(w, at, m.length);
    case CYC_REPLAY_MSG_CLOSE_SEGMENT: return close_file(w);
    default: return false;
    }
}

// The thread's end after a failure: the error stays, the file is closed.
int fail_writer(writer_state &w) {
    cyc_replay_queue_set_error(w.q, CYC_REPLAY_ERR_FILE_WRITE);
    close_file(w);
    return 1;
}

}  // namespace

// The block comes from calloc and the object is built in place, so it must be released through
// cyc_replay_queue_destroy, not with delete.
cyc_replay_queue *cyc_replay_queue_create() {
    void *block = calloc(1, sizeof(cyc_replay_queue));
    if (!block) return nullptr;
    return new (block) cyc_replay_queue;
}

void cyc_replay_queue_destroy(cyc_replay_queue *q) {
    if (!q) return;
    q->~cyc_replay_queue();
    free(q);
}

// Only the first error is kept: the exchange succeeds just while the code is still none, so later
// failures do not hide the cause.
void cyc_replay_queue_set_error(cyc_replay_queue *q, int32_t code) {
    int32_t none = CYC_REPLAY_ERR_NONE;
    q->error.compare_exchange_strong(none, code, std::memory_order_acq_rel);
}

void cyc_replay_ring_copy(cyc_replay_queue *q, uint32_t position, const void *bytes, uint32_t length) {
    position &= CYC_REPLAY_RING_MASK;
    const uint32_t first = length < CYC_REPLAY_RING_SIZE - position ? length : CYC_REPLAY_RING_SIZE - position;
    if (first) memcpy(q->ring + position, bytes, first);
    if (length > first) memcpy(q->ring, (const uint8_t *)bytes + first, length - first);
}

void cyc_replay_ring_take(const cyc_replay_queue *q, uint32_t position, void *out, uint32_t length) {
    position &= CYC_REPLAY_RING_MASK;
    const uint32_t first = length < CYC_REPLAY_RING_SIZE - position ? length : CYC_REPLAY_RING_SIZE - position;
    if (first) memcpy(out, q->ring + position, first);
    if (length > first) memcpy((uint8_t *)out + first, q->ring, length - first);
}

bool cyc_replay_queue_push(cyc_replay_queue *q, uint32_t kind, const void *payload, uint32_t length) {
    return cyc_replay_queue_push2(q, kind, payload, length, nullptr, 0);
}

// Appends one message whose payload may come in two parts. Only one thread may push, as the write
// index is advanced without any exchange. A failed push sets an error that refuses all later ones,
// so the file never continues past a lost message.
bool cyc_replay_queue_push2(cyc_replay_queue *q, uint32_t kind, const void *first, uint32_t first_length,
                            const void *second, uint32_t second_length) {
    if (!q || q->stop.load(std::memory_order_acquire) || q->error.load(std::memory_order_acquire)) return false;
    // Summed in 64 bits, since two 32-bit lengths could wrap around and pass the limit check.
    const uint64_t length = (uint64_t)first_length + second_length;
    if (length + CYC_REPLAY_MSG_HEAD >= CYC_REPLAY_MSG_LIMIT) {
        cyc_replay_queue_set_error(q, CYC_REPLAY_ERR_INVALID_WRITE);
        return false;
    }
    const uint32_t read = q->read.load(std::memory_order_acquire);
    // One byte stays unused so that equal indices can only mean an empty ring. In a ring of 16,
    // read 3 and write 14 leave (3 - 14 - 1) & 15 = 4 bytes.
    const uint32_t free_bytes = (read - q->write - 1) & CYC_REPLAY_RING_MASK;
    const uint32_t size = (uint32_t)length + CYC_REPLAY_MSG_HEAD;
    if (free_bytes < size) {
        cyc_replay_queue_set_error(q, CYC_REPLAY_ERR_QUEUE_FULL);
        return false;
    }
    const cyc_replay_msg head = {kind, (uint32_t)length};
    cyc_replay_ring_copy(q, q->write, &head, sizeof head);
    if (first_length) cyc_replay_ring_copy(q, q->write + CYC_REPLAY_MSG_HEAD, first, first_length);
    if (second_length) cyc_replay_ring_copy(q, q->write + CYC_REPLAY_MSG_HEAD + first_length, second, second_length);
    q->write = (q->write + size) & CYC_REPLAY_RING_MASK;
    const uint32_t fill = (q->write - read) & CYC_REPLAY_RING_MASK;
    if (fill > q->peak) q->peak = fill;
    // Published last, with release order, so a writer that sees the new index also sees the head
    // and payload copied before it.
    q->published.store(q->write, std::memory_order_release);
    return true;
}

int cyc_replay_writer_thread(void *queue) {
    cyc_replay_queue *q = (cyc_replay_queue *)queue;
    writer_state w{q, nullptr, std::vector<char>(stream_buffer_size), {}, false, 0};

    // A test holds the writer back to fill the ring.
    const char *stall_text = plat_env("TOBRIN_REPLAY_TEST_STALL_MS");
    const long stall = stall_text ? atol(stall_text) : 0;
    if (stall > 0) {
        const uint64_t start = now_ms();
        while (now_ms() - start < (uint64_t)stall && !q->stop.load(std::memory_order_acquire))
            sleep_ms(stall_step_ms);
    }

    w.last_flush = now_ms();
    for (;;) {
        const uint32_t read = q->read.load(std::memory_order_relaxed);
        const uint32_t published = q->published.load(std::memory_order_acquire);
        if (read == published) {
            // Stop is loaded after the published index, so a message may have slipped in between.
            // The index is therefore read again below, and the thread ends only if it has not
            // moved.
            const bool ending = q->stop.load(std::memory_order_acquire) || q->error.load(std::memory_order_acquire);
            if (!ending) {
                sleep_ms(idle_poll_ms);
            } else if (q->published.load(std::memory_order_acquire) == read) {
                // Everything published before stop (or the error) is done.
                if (!close_file(w)) cyc_replay_queue_set_error(q, CYC_REPLAY_ERR_FILE_WRITE);
                // The result is 1 for an error from either side, including a full queue reported
                // by the pushing thread.
                return q->error.load(std::memory_order_acquire) != 0;
            }
        } else {
            cyc_replay_msg m;
            cyc_replay_ring_take(q, read, &m, sizeof m);
            const uint32_t available = (published - read) & CYC_REPLAY_RING_MASK;
            // A head that claims more than was published is no message of ours.
            if ((uint64_t)m.length + CYC_REPLAY_MSG_HEAD > available) return fail_writer(w);
            if (!perform(w, m, read + CYC_REPLAY_MSG_HEAD)) return fail_writer(w);
            // The space is given back only after the message is done, because text is written
            // directly out of the ring and a push could otherwise overwrite it.
            q->read.store((read + CYC_REPLAY_MSG_HEAD + m.length) & CYC_REPLAY_RING_MASK, std::memory_order_release);
        }
        // Checked on idle passes too, so the last text before a pause reaches the file without
        // waiting for another message.
        if (w.file && w.dirty) {
            const uint64_t now = now_ms();
            if (now - w.last_flush >= flush_interval_ms) {
                if (fflush(w.file) != 0) return fail_writer(w);
                w.dirty = false;
                w.last_flush = now;
            }
        }
    }
}

bool cyc_replay_writer_start(cyc_replay_queue *q) {
    q->thread = SDL_CreateThread(cyc_replay_writer_thread, "cyc-replay-writer", q);
    return q->thread != nullptr;
}

// Stop refuses new pushes, and the thread drains what was already published before it is joined. A
// second call finds no thread and returns 0. The queue may be destroyed only after this, since the
// thread uses it until it ends.
int cyc_replay_writer_finish(cyc_replay_queue *q) {
    if (!q || !q->thread) return 0;
    q->stop.store(1, std::memory_order_release);
    int result = 0;
    SDL_WaitThread(q->thread, &result);
    q->thread = nullptr;
    return result;
}

// An empty source name or a source that does not exist is a success that writes nothing. One that
// exists but cannot be opened, or exceeds the limit, is a failure.
bool cyc_replay_copy_file(const char *source, const char *destination) {
    if (!source || !source[0]) return true;
    std::vector<uint8_t> bytes;
    const int read = plat_read_file_max(source, sidecar_limit, bytes);
    if (read == PLAT_READ_OPEN_FAILED) {
        plat_file_info info;
        return plat_stat(source, true, &info) == ENOENT;
    }
    char message[256];
    return read == PLAT_READ_OK && plat_write_file_atomic(destination, bytes.data(), bytes.size(), message, sizeof message);
}

void cyc_replay_writer_set_clock(const cyc_replay_writer_clock *clock) { writer_clock = clock ? *clock : sdl_clock; }

const char *cyc_replay_error_text(int32_t code) {
    switch (code) {
    case CYC_REPLAY_ERR_QUEUE_FULL: return "the replay disk writer fell behind (bounded queue full)";
    case CYC_REPLAY_ERR_INVALID_WRITE: return "an invalid or oversized replay write";
    case CYC_REPLAY_ERR_FILE_WRITE: return "a replay file write failed";
    default: return nullptr;
    }
}
