// The replay recorder's disk writer: one background thread, fed through a
// bounded lock-free ring, does every file operation of the recorder, so the
// frame loop never waits for the disk.
//
// The ring has exactly one producer (the main thread, through
// cyc_replay_queue_push) and one consumer (the thread "cyc-replay-writer").
// Each side owns one position and publishes it with a release store after the
// bytes are in place; the other side reads it with an acquire load. A push
// never waits: when the ring is full, the message too large, or a file
// operation failed, the error word is set once (compare-and-swap from 0) and
// every later push is refused, so the recorder stops instead of stalling the
// game.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct SDL_Thread;

enum : uint32_t {
    CYC_REPLAY_RING_SIZE = 1u << 24,  // positions are offsets modulo this
    CYC_REPLAY_RING_MASK = CYC_REPLAY_RING_SIZE - 1,
    CYC_REPLAY_MSG_LIMIT = 1u << 23,  // a message, head included, stays below this
    CYC_REPLAY_MSG_HEAD = 8,
    // The open-segment payload: three paths and the header text.
    CYC_REPLAY_PATH_FIELD = 1280,
    CYC_REPLAY_HEADER_FIELD = 6144,
    CYC_REPLAY_OPEN_SEGMENT_SIZE = 3 * CYC_REPLAY_PATH_FIELD + CYC_REPLAY_HEADER_FIELD,  // 9,984
    CYC_REPLAY_REMOVE_PATH_MAX = 1399,
    CYC_REPLAY_NAME_SIZE = 1400,  // a segment path with a sidecar suffix
};

enum cyc_replay_msg_kind : uint32_t {
    CYC_REPLAY_MSG_OPEN_SEGMENT = 0,  // paths and header (CYC_REPLAY_OPEN_SEGMENT_SIZE bytes)
    CYC_REPLAY_MSG_CHECKPOINT = 1,    // segment path (CYC_REPLAY_PATH_FIELD), then the CYCSTATE bytes
    CYC_REPLAY_MSG_TEXT = 2,          // bytes appended to the open segment file
    CYC_REPLAY_MSG_REMOVE_FILE = 3,   // a path, unterminated, at most CYC_REPLAY_REMOVE_PATH_MAX
    CYC_REPLAY_MSG_CLOSE_SEGMENT = 4, // no payload
};

// The error word: the first error stays.
enum : int32_t {
    CYC_REPLAY_ERR_NONE = 0,
    CYC_REPLAY_ERR_QUEUE_FULL = 1,
    CYC_REPLAY_ERR_INVALID_WRITE = 2,
    CYC_REPLAY_ERR_FILE_WRITE = 3,
};

// The head of a message in the ring; the payload follows directly. Head and
// payload wrap around the end of the ring byte by byte.
struct cyc_replay_msg {
    uint32_t kind;
    uint32_t length;
};
static_assert(sizeof(cyc_replay_msg) == CYC_REPLAY_MSG_HEAD);

// One heap block: a 32-byte head, then the ring.
struct cyc_replay_queue {
    SDL_Thread *thread;
    std::atomic<int32_t> stop;        // set once by the producer
    std::atomic<int32_t> error;       // CYC_REPLAY_ERR_*, changed only from 0
    std::atomic<uint32_t> read;       // consumer's position
    std::atomic<uint32_t> published;  // producer's position, once the bytes are in place
    uint32_t write;                   // producer only
    uint32_t peak;                    // highest fill seen by a push, in bytes
    uint8_t ring[CYC_REPLAY_RING_SIZE];
};
static_assert(sizeof(void *) != 8 || offsetof(cyc_replay_queue, ring) == 32);
static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);

// A zeroed queue (null when the memory cannot be had), and its release.
cyc_replay_queue *cyc_replay_queue_create();
void cyc_replay_queue_destroy(cyc_replay_queue *q);

// Main thread only. False (nothing queued) without a queue, after stop or an
// error, for a message of CYC_REPLAY_MSG_LIMIT bytes or more with its head
// (error 2), or when the ring has too little free space (error 1); the ring
// always keeps one byte free.
bool cyc_replay_queue_push(cyc_replay_queue *q, uint32_t kind, const void *payload, uint32_t length);
// The same with the payload in two pieces, one after the other (the second
// may be empty), so a large payload needs no copy of its own first.
bool cyc_replay_queue_push2(cyc_replay_queue *q, uint32_t kind, const void *first, uint32_t first_length,
                            const void *second, uint32_t second_length);
// Sets the error word unless an error is already there.
void cyc_replay_queue_set_error(cyc_replay_queue *q, int32_t code);
// Bytes into the ring at `position`, and out of it, wrapping at the end.
void cyc_replay_ring_copy(cyc_replay_queue *q, uint32_t position, const void *bytes, uint32_t length);
void cyc_replay_ring_take(const cyc_replay_queue *q, uint32_t position, void *out, uint32_t length);

// The thread body: performs the published messages in order until stop is
// set and everything published is done, or until the first failure. 1 when
// the error word is set at its end, else 0.
int cyc_replay_writer_thread(void *queue);
// Starts the body as "cyc-replay-writer"; false when the thread cannot be made.
bool cyc_replay_writer_start(cyc_replay_queue *q);
// Sets stop and waits for the thread: its result (0 when none was running).
int cyc_replay_writer_finish(cyc_replay_queue *q);

// Copies a sidecar file (at most 64 MiB) into place through a temporary
// beside it, so the destination is whole or absent. An empty source path, or a source that does
// not exist, succeeds and writes nothing.
bool cyc_replay_copy_file(const char *source, const char *destination);

// The writer's clock and sleep (milliseconds). Tests install their own before
// starting the thread; null restores SDL's tick counter and delay.
struct cyc_replay_writer_clock {
    uint64_t (*ticks_ms)(void *user);
    void (*sleep_ms)(void *user, uint32_t ms);
    void *user;
};
void cyc_replay_writer_set_clock(const cyc_replay_writer_clock *clock);

// The message of an error code (the recorder's words), or null for 0 and
// unknown codes.
const char *cyc_replay_error_text(int32_t code);
