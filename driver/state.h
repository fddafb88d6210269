// Save states (CYCSTATE) and machine snapshots.
//
// A CYCSTATE buffer is the whole machine as one byte string: a 32-byte
// header, then chunks {u32 tag, u32 length, payload}, ending with "END ".
// Save-state files, the window's slots and rewind, replay checkpoints and
// netplay's rollback blobs all use it. Loading is all-or-nothing: every chunk
// is checked before the first byte of machine state changes, so a hostile or
// damaged buffer is refused with the machine as it was.
//
// A machine snapshot is the raw in-memory copy of the same blocks, for
// isolated calls that must leave the machine exactly as they found it.
//
// Everything here runs on the main thread, between frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/session/nes/cycle_rollback_source.h"

// ---- The format ---------------------------------------------------------------
constexpr uint32_t cyc_state_tag(const char (&t)[5]) {
    return (uint32_t)(uint8_t)t[0] | (uint32_t)(uint8_t)t[1] << 8 | (uint32_t)(uint8_t)t[2] << 16 |
           (uint32_t)(uint8_t)t[3] << 24;
}

enum : uint32_t {
    CYC_STATE_HEADER_SIZE = 32,
    CYC_STATE_MAX_CHUNKS = 256,
    CYC_STATE_SECTION_MAX = 32,                // registered sections
    CYC_STATE_SECTION_CAPACITY = 1024 * 1024,  // payload bytes one section may save
    CYC_STATE_NAME_FIELD = 64,                 // the name field that opens a "MOD " chunk
    CYC_STATE_FDS_ASSISTANT_SIZE = 80,         // the disk-assistant block ("FDSH")
};

// The loader's view of one chunk: the payload points into the caller's buffer.
struct cyc_state_chunk {
    uint32_t tag;
    uint32_t length;
    const uint8_t *data;
};

// The writer's growing output. Once an allocation fails, `failed` stays set
// and later appends do nothing.
struct cyc_state_buffer {
    uint8_t *data;
    size_t length;
    size_t capacity;
    bool failed;
};

// Serialises the machine; on success the caller owns *out and frees it.
bool cyc_state_save_buffer(uint8_t **out, size_t *length, char *message, size_t size);
// The same bytes written into a buffer the caller keeps between saves (its
// length is reset; its room is reused and grown as needed, so a repeated save
// allocates nothing). On failure the buffer's contents are undefined.
bool cyc_state_save_into(cyc_state_buffer *out, char *message, size_t size);
// The same bytes but for the bulk that a save only copies (the picture and
// its flags, PRG RAM, CHR RAM, the audio ring's samples): those bytes are not
// written into the buffer but named by spans (at most `max`, in the order of
// their offsets, their count in *count), each the machine's own bytes, valid
// until the machine next changes. False when the spans do not fit in `max`.
bool cyc_state_save_spans(cyc_state_buffer *out, cycle_rollback_span *spans, size_t max, size_t *count,
                          char *message, size_t size);
// Checks and, only if everything is valid, applies a buffer (only read).
bool cyc_state_load_buffer(const uint8_t *data, size_t length, char *message, size_t size);
// A save state made as it is read: the rollback ring's form, in which it
// hands its packed snapshots over. A load makes readable what it parses and
// checks (a few KB) and has `copy` write the bytes it only copies (the
// picture, PRG RAM, CHR RAM, the audio ring) straight into the machine.
using cyc_state_reader = cycle_rollback_source;
// The same all-or-nothing load as cyc_state_load_buffer.
bool cyc_state_load_reader(const cyc_state_reader *reader, char *message, size_t size);
// Header check and chunk split into `chunks` (CYC_STATE_MAX_CHUNKS entries):
// the number of chunks before "END ", or -1.
int cyc_state_parse(const uint8_t *data, size_t length, cyc_state_chunk *chunks, char *message,
                    size_t size);
// The file is written whole beside the target and moved over it, so a failed
// save keeps the old file.
bool cyc_state_save_file(const char *path, char *message, size_t size);
bool cyc_state_load_file(const char *path, char *message, size_t size);
// Changes whenever a machine block changes size: states of other builds are
// refused by it.
uint32_t cyc_state_layout_id();
// One chunk head and payload (a null payload with length 0: the head only).
void cyc_state_buffer_append(cyc_state_buffer *b, uint32_t tag, const void *data, size_t length);

// Successful loads since the program started (the replay recorder compares
// it between frames).
extern uint32_t cyc_state_load_count;

// ---- Sections ----------------------------------------------------------------
// Optional modules carry their own state as named "MOD " chunks. By
// convention a payload begins with a four-character magic of its own.
//
// A state is refused only by `validate`: it must check a payload without
// changing anything, and is the one place where a section can make the whole
// load fail ("mod state '%s' is incompatible; nothing loaded"). Once every
// check has passed the machine is committed, so a `load` that returns false
// is reported on stderr and the load still succeeds. A section that must be
// able to refuse a state therefore does all its checking in `validate`.
//
// save: writes at most `capacity` bytes and returns their count, or -1 when
//       they do not fit.
// load: a null payload with length 0 means the state holds no chunk for the
//       section: it resets itself to its empty form.
typedef int (*cyc_state_save_fn)(uint8_t *dst, int capacity);
typedef bool (*cyc_state_load_fn)(const uint8_t *payload, int length);
typedef bool (*cyc_state_validate_fn)(const uint8_t *payload, int length);

struct cyc_state_section {
    char name[CYC_STATE_NAME_FIELD];  // 1 to 63 characters, unique
    cyc_state_save_fn save;
    cyc_state_load_fn load;
    cyc_state_validate_fn validate;  // null: not set
};

// 1 on success; 0 for a null, empty or overlong name, a null function, or a
// 33rd new name. A known name takes the new save and load and keeps its
// validator. The slots' order is the chunks' order.
int cyc_state_register_section(const char *name, cyc_state_save_fn save, cyc_state_load_fn load);
// Removes a section that is switched off, so that the states of a process
// that once had it on are the states of one that never did (an online match
// compares them); the others keep their order. 1 when it was registered.
int cyc_state_unregister_section(const char *name);
int cyc_state_set_validator(const char *name, cyc_state_validate_fn validate);
int cyc_state_section_count();
const char *cyc_state_section_name(int i);  // null outside 0..count-1
cyc_state_save_fn cyc_state_section_saver(int i);
cyc_state_validate_fn cyc_state_section_validator(int i);
cyc_state_load_fn cyc_state_section_loader(const char *name);  // null: unknown

// The host's own chunk ("HOST"), at most one, set by the program driver.
// save: with a null destination or too small a capacity only returns the
//       size it needs.
// load: with apply off only checks.
struct cyc_state_host_section {
    size_t (*save)(uint8_t *dst, size_t capacity);
    bool (*load)(const uint8_t *payload, size_t length, bool apply);
};
void cyc_state_set_host_section(const cyc_state_host_section *pair);  // null clears it

// ---- The disk system's part ------------------------------------------------
// Installed by the disk system; without it a disk program has no state to
// save. The drive chunk ("FDSM") comes through its own save and restore; the
// assistant block ("FDSH") is stored byte for byte, except its leading
// configuration, which keeps the running values.
struct cyc_state_disk_ops {
    uint64_t (*drive_chunk_save)(uint8_t *dst, uint64_t capacity);  // size needed
    bool (*drive_chunk_restore)(const uint8_t *src, uint64_t length, bool apply);
    // The drive block of a snapshot (the disk sides stay where they are).
    uint64_t (*drive_block_save)(uint8_t *dst, uint64_t capacity);
    void (*drive_block_restore)(const uint8_t *src, uint64_t length);
    uint8_t *assistant;  // CYC_STATE_FDS_ASSISTANT_SIZE bytes
    uint32_t assistant_config_size;
};
void cyc_state_set_disk_ops(const cyc_state_disk_ops *ops);  // null: none
// Installs the disk drive's chunk and block functions and the assistant's
// block (the start-up does it for a disk program).
void cyc_state_use_disk_system();

// ---- Machine snapshots ----------------------------------------------------------
struct cyc_state_snapshot;

// Sized for the machine as it is now; null when memory is short.
cyc_state_snapshot *cyc_state_snapshot_new();
// Capture with PRG RAM trimmed to what the board has (mappers 0, 1, 4, 66).
void cyc_state_snapshot_take(cyc_state_snapshot *s);
void cyc_state_snapshot_capture(cyc_state_snapshot *s, bool trim);
void cyc_state_snapshot_restore(cyc_state_snapshot *s);
void cyc_state_snapshot_free(cyc_state_snapshot *s);  // null is ignored
// The machine's blocks still have the sizes `s` was made for (CHR RAM, APU,
// audio output, drive, disk assistant, FM core, RAM views); when not, make a
// new snapshot before taking one.
bool cyc_state_snapshot_fits(const cyc_state_snapshot *s);
// The PRG RAM bytes a capture of `s` kept (131,072: all of it).
uint64_t cyc_state_snapshot_kept(const cyc_state_snapshot *s);

struct cyc_cart_record;
// Puts a cartridge copy back: all of it when `kept` is 131,072, else the
// record without the PRG RAM beyond the first `kept` bytes.
void cyc_state_restore_cart(cyc_cart_record *record, const cyc_cart_record *copy, uint64_t kept);
