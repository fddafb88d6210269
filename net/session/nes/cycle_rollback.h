// The rollback state blob: the whole machine as one byte string that can be
// stored per tick, restored, written to a file and compared between seats by
// a short digest. It is a CYCSTATE save-state buffer followed by a 16-byte
// trailer with the frame's input state that the save state does not hold:
//
//   0      N-16  the CYCSTATE buffer: 32-byte header, chunks {u32 tag,
//                u32 length, data}, ending with the "END " chunk
//   N-16   8     "CYCRBIN2"
//   N-12   4     the frame's pad record (ports 1 and 2, rows 3 and 4)
//   N-8    4     the frame's four extra input values, each masked to 2 bits
//
// Four FNV-1a digests are taken of a blob: the master digest over all of it
// and three partition digests that tell where two diverging seats differ.
// The audio output chunk "AOUT" is in none of them. The blob of the current
// frame is made at most once and cached until cycle_rollback_invalidate.
//
// The machine is reached through a service table (save-state writer and
// reader, the frame's pad record and extra values, the state-loaded hook),
// so that this module can be driven by synthetic buffers.
//
// The blob is written into one buffer kept for the program's life and the
// digests are taken in one pass over it: a tick's save, digest and snapshot
// allocate nothing once the buffers have grown to the machine's size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/session/nes/cycle_rollback_source.h"
#include "net/session/rollback/knet_snap.h"

constexpr size_t CYCLE_RB_TRAILER_SIZE = 16;
constexpr size_t CYCLE_RB_MIN_BLOB = 48;
constexpr size_t CYCLE_RB_HEADER_SIZE = 32;
constexpr uint32_t CYCLE_RB_TIMING_SAMPLES = 1024;

enum cycle_rollback_part : int {
    CYCLE_RB_PART_CPU_WRAM = 0,
    CYCLE_RB_PART_PPU = 1,
    CYCLE_RB_PART_APU_IO_MODS = 2,
};

// The frame's input state carried in the trailer.
struct cycle_rollback_inputs {
    uint8_t pads[4];
    uint8_t extra[4];
};

struct cycle_rollback_machine {
    // Writes a CYCSTATE buffer of the machine as it is now into *buffer, a
    // malloc'd buffer of *capacity bytes kept between saves (null at first)
    // that the saver may grow with realloc, updating both; its length in
    // *size. False with a reason in `error`.
    bool (*save)(uint8_t **buffer, size_t *capacity, size_t *size, char *error, size_t error_size);
    // Restores the machine from a CYCSTATE buffer: false with a reason.
    bool (*load)(const uint8_t *state, size_t size, char *error, size_t error_size);
    void (*get_inputs)(cycle_rollback_inputs *out);
    void (*set_inputs)(const cycle_rollback_inputs *in);
    void (*state_loaded)();  // optional
    // Optional: restores the machine from a CYCSTATE buffer that is made as
    // it is read (a snapshot of the ring, kept packed). False with a reason.
    bool (*load_from)(const cycle_rollback_source *source, char *error, size_t error_size);
    // Optional: save's CYCSTATE buffer without its bulk, which spans name
    // (at most `max`, their count in *count): the blob is made of the
    // machine's own bytes there, and a tick's digest and snapshot read them
    // in place. False with a reason in `error`.
    bool (*save_spans)(uint8_t **buffer, size_t *capacity, size_t *size, cycle_rollback_span *spans, size_t max,
                       size_t *count, char *error, size_t error_size);
};

// The machine the blobs are made of; null: none (saves fail). Invalidates.
void cycle_rollback_set_machine(const cycle_rollback_machine *machine);

// The cached blob of the current frame, made when it is not valid. Owned
// here; a caller that keeps it copies it. Null with size 0 on failure.
// With a machine that saves spans, the blob's digests and its snapshot are
// taken from the machine's bytes in place, and the whole blob is written out
// only when this asks for it.
const uint8_t *cycle_rollback_save(size_t *size);
bool cycle_rollback_load(const uint8_t *blob, size_t size);
void cycle_rollback_invalidate();
// Master and the three partition digests of the current blob (all 0 when
// none could be made); the blob or null. The master digest alone, which every
// tick publishes, costs about half as much: the partitions are taken only when
// asked for.
const uint8_t *cycle_rollback_digests(uint32_t out[4]);
uint32_t cycle_rollback_master_digest();
// "cpu_wram", "ppu", "apu_io_mods", else "unknown".
const char *cycle_rollback_part_name(int index);
// The RB_STATE_TIMING line.
void cycle_rollback_timing_line(const char *label);
// Saves and loads made so far.
uint64_t cycle_rollback_save_count();
uint64_t cycle_rollback_load_count();

// The digest walk over any blob: master, cpu_wram, ppu, apu_io_mods. All 0
// below 48 bytes.
void cycle_rollback_digest_blob(const uint8_t *blob, size_t size, uint32_t out[4]);
// FNV-1a of n bytes from the state h: the byte-by-byte value, taken a word
// at a time where the bytes allow (zero runs, pixels, flags).
uint32_t cycle_rollback_fnv1a(uint32_t h, const uint8_t *bytes, size_t n);
// The partition of a chunk tag (its four characters), or -1 for "AOUT".
int cycle_rollback_tag_part(const uint8_t tag[4]);
// p50 and p99 of up to 1024 samples in a ring that has taken `count`.
void cycle_rollback_percentiles(const float *ring, uint64_t count, float *p50, float *p99);

// The snapshot ring's form of a blob (cycle_rollback_pack.cpp): 256-byte
// blocks stored by their shape (zero, flags, pixels, raw), about a fifth of
// the blob. pack writes at most pack_bound(size) bytes and returns how many;
// packed_size is the blob size a packed buffer holds (0: not a packed
// buffer); unpack restores the blob into `blob` (false: malformed, or more
// than `capacity`). `zeros`, when not null, has a byte per whole block of
// `blob`: 1 where the caller knows the block holds only zeros, which unpack
// then does not write again; it keeps the map true (a buffer kept between
// unpacks writes only what is not zero in both).
constexpr size_t CYCLE_RB_PACK_BLOCK = 256;
size_t cycle_rollback_pack_bound(size_t blob_size);
size_t cycle_rollback_pack(const uint8_t *blob, size_t size, uint8_t *out);
// The same of a blob of `size` bytes whose bytes are `buffer`'s but where
// the spans (in the order of their offsets, within the blob) name them.
size_t cycle_rollback_pack_spans(const uint8_t *buffer, const cycle_rollback_span *spans, size_t count, size_t size,
                                 uint8_t *out);
// The packed form's parts, for a reader that walks it block by block (the
// digests of a snapshot): it opens with CYCLE_RB_PACK_HEADER bytes and the
// codes, a byte per whole block; a block of a code keeps block_kept(code)
// bytes, which decode_block writes out whole.
enum : uint8_t {
    CYCLE_RB_BLOCK_ZERO = 0,   // nothing stored
    CYCLE_RB_BLOCK_FLAGS = 1,  // every byte 0 or 1: a bit each, byte k of the block bit k % 8 of kept byte k / 8
    CYCLE_RB_BLOCK_LOW = 2,    // the bytes at odd offsets are zero: the others, in order
    CYCLE_RB_BLOCK_HIGH = 3,   // the bytes at even offsets are zero: the others, in order
    CYCLE_RB_BLOCK_RAW = 4,    // the block as it is
};
constexpr size_t CYCLE_RB_PACK_HEADER = 16;
size_t cycle_rollback_block_kept(uint8_t code);
void cycle_rollback_decode_block(uint8_t code, const uint8_t *kept, uint8_t *block);
size_t cycle_rollback_packed_size(const uint8_t *packed, size_t packed_size);
bool cycle_rollback_unpack(const uint8_t *packed, size_t packed_size, uint8_t *blob, size_t capacity,
                           uint8_t *zeros = nullptr);
// Random access into a packed buffer, for a restore that makes each byte of
// the blob only where it is needed. pack_index checks the whole buffer and
// fills starts[b] (where block b's bytes begin; starts[blocks] is where the
// tail begins): at most max_blocks blocks, so starts holds max_blocks + 1
// entries. False: malformed, or too large. unpack_range then writes the
// blob's bytes [offset, offset + n) to dst; a whole zero block is written
// only where dst does not already hold zeros.
bool cycle_rollback_pack_index(const uint8_t *packed, size_t packed_size, uint32_t *starts, size_t max_blocks);
void cycle_rollback_unpack_range(const uint8_t *packed, const uint32_t *starts, size_t offset, size_t n, uint8_t *dst);

// The snapshot-ring host: capture packs the current blob (into a spare
// buffer of the ring when it has one), restore unpacks and loads it: through
// the machine's load_from when it has one, the bulk of the blob unpacked
// straight into the machine; else whole into a kept buffer and loaded from
// there. A buffer that is not packed is loaded as it is.
extern const knet_snap_host cycle_rollback_snap_host;
