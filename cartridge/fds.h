// The Famicom Disk System: disk images and their raw sides, the drive and the
// RAM Adapter's registers, the disk sound channel, and the per-frame work of
// the disk sound and the disk assistant.
//
// The drive's and the sound's registers live in the cartridge record's disk
// block (cyc_fds_block below), so they travel with the record. The sides
// themselves and the drive's bookkeeping are state outside the record
// (cyc_fds_drive_block, the side array): a save state carries them through
// cyc_fds_state_save / cyc_fds_state_restore, a snapshot through the block
// calls.
//
// The state types (the image layout, the load options, the drive's
// bookkeeping, the sound's output stage, the disk assistant's state) are in
// cartridge/fds_types.h; the live state is a part of cyc_cartridge
// (cartridge/cartridge_state.h), reached by the old names: cyc_fds_drive,
// cyc_fds_output, cyc_fds_hle, cyc_fds_hle_settings, cyc_fds_hle_outcome,
// cyc_fds_hle_apply_count, cyc_fds_disk_notify.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "cartridge/cartridge_state.h"
#include "cartridge/fds_types.h"
#include "cartridge/ines.h"  // cyc_cart_header

// The drive's and the sound's events go to the machine's event ring through
// this sink, which the machine installs (a do-nothing sink until then); the
// kinds are the ring's. `third` is used by the kinds that carry three values.
extern void (*cyc_fds_event_sink)(uint32_t kind, int a, uint32_t b, uint32_t third);

// ---- Disk images --------------------------------------------------------------
// Recognise an image; false (with the layout's status) when it is none.
bool cyc_fds_parse_image(const uint8_t *data, size_t size, bool force_quickdisk,
                         cyc_fds_image_layout *layout);
// The raw bit-stream image of side `side` as a drive reads it: gaps, gap-end
// marks, blocks and their CRCs. `profile` nonzero reads the way the
// "mesen2" / "hardware" profiles do; `fixed_crc` writes $4D $62 for every
// CRC. With no buffer only measures. Returns the raw length (0 for a side
// beyond the count); writes only when it fits `capacity`.
size_t cyc_fds_build_side(const cyc_fds_image_layout *layout, uint32_t side, int profile,
                          bool fixed_crc, uint8_t *out, size_t capacity);
// The disk's block CRC-16 (reflected polynomial 0x8408), continuing from `crc`.
uint16_t cyc_fds_crc16(uint16_t crc, const uint8_t *bytes, size_t length);

// ---- Load options -------------------------------------------------------------
void cyc_fds_load_options_init(cyc_fds_load_options *options);

// ---- The disk block of the cartridge record ------------------------------------
// Drive registers (bytes 0-39).
struct cyc_fds_regs {
    uint16_t timer_reload;
    uint16_t timer_counter;
    uint8_t timer_irq_enabled;
    uint8_t timer_repeat;
    uint8_t disk_regs;   // $4023 bit 0
    uint8_t sound_regs;  // $4023 bit 1
    uint8_t write_data;  // $4024
    uint8_t control;     // $4025 as written
    uint8_t motor;
    uint8_t transfer_reset;
    uint8_t read_mode;
    uint8_t crc_control;
    uint8_t transfer_enabled;
    uint8_t disk_irq_enabled;
    uint8_t ext_out;  // $4026
    uint8_t timer_irq;
    uint8_t disk_irq;
    uint8_t transferred;
    uint8_t read_data;
    uint8_t bad_crc;
    uint8_t end_of_head;
    uint8_t gap_ended;
    uint8_t scanning;
    uint8_t prev_crc_control;
    uint8_t at_end;
    uint8_t pad0;
    uint16_t crc;
    uint16_t pad1;
    int32_t delay;
    uint32_t position;
};
static_assert(sizeof(cyc_fds_regs) == 40);

// The sound channel (bytes 40-219).
struct cyc_fds_sound {
    uint8_t wave[64];
    uint8_t wave_write;
    uint8_t regs[11];
    uint8_t vol_speed, vol_gain, vol_off, vol_inc;
    uint8_t mod_speed, mod_gain, mod_off, mod_inc;
    uint16_t wave_freq;
    uint16_t mod_freq;
    int32_t vol_timer;
    int32_t mod_timer;
    uint8_t master_speed;
    uint8_t env_disabled;
    uint8_t halt;
    uint8_t master_vol;
    int8_t mod_counter;
    uint8_t mod_disabled;
    uint8_t mod_pos;
    uint8_t mod_table[64];
    uint8_t pad0;
    uint16_t mod_acc;
    uint16_t wave_acc;
    int32_t mod_out;
    uint8_t wave_pos;
    uint8_t level;
    uint8_t pad1[2];
};

struct cyc_fds_block {
    cyc_fds_regs drive;
    cyc_fds_sound sound;
};
static_assert(sizeof(cyc_fds_block) == 220);
static_assert(offsetof(cyc_fds_block, sound) == 40);
static_assert(offsetof(cyc_fds_block, sound) + offsetof(cyc_fds_sound, wave_write) == 104);
static_assert(offsetof(cyc_fds_block, sound) + offsetof(cyc_fds_sound, vol_speed) == 116);
static_assert(offsetof(cyc_fds_block, sound) + offsetof(cyc_fds_sound, wave_freq) == 124);
static_assert(offsetof(cyc_fds_block, sound) + offsetof(cyc_fds_sound, vol_timer) == 128);
static_assert(offsetof(cyc_fds_block, sound) + offsetof(cyc_fds_sound, master_speed) == 136);
static_assert(offsetof(cyc_fds_block, sound) + offsetof(cyc_fds_sound, mod_counter) == 140);
static_assert(offsetof(cyc_fds_block, sound) + offsetof(cyc_fds_sound, mod_table) == 143);
static_assert(offsetof(cyc_fds_block, sound) + offsetof(cyc_fds_sound, mod_acc) == 208);
static_assert(offsetof(cyc_fds_block, sound) + offsetof(cyc_fds_sound, mod_out) == 212);
static_assert(offsetof(cyc_fds_block, sound) + offsetof(cyc_fds_sound, wave_pos) == 216);
static_assert(offsetof(cyc_fds_block, sound) + offsetof(cyc_fds_sound, level) == 217);

// The record's disk block.
cyc_fds_block &cyc_fds_regs_block();

// ---- The drive ------------------------------------------------------------------
bool cyc_fds_is_loaded();  // the cartridge is a disk program (mapper 20)
// The description of a disk program: the 8 KB BIOS as PRG, 32 KB PRG RAM,
// 8 KB CHR RAM, mapper 20, vertical mirroring. The identity check of a disk
// build compares it.
cyc_cart_header cyc_fds_disk_header();
// Parse, build every side (a current and a loaded copy), then replace the
// previous disk. False leaves the previous disk in place.
bool cyc_fds_load_image(const uint8_t *image, size_t size, const cyc_fds_load_options *options);
// Drop the sides (the cartridge went away).
void cyc_fds_unload();
void cyc_fds_reset();  // power-on: registers cleared, sides and inserted side kept
bool cyc_fds_read(uint16_t address, uint8_t *value);
void cyc_fds_write(uint16_t address, uint8_t value);
bool cyc_fds_read_register(uint16_t address, uint8_t *value);
void cyc_fds_write_register(uint16_t address, uint8_t value);
void cyc_fds_drive_tick();
bool cyc_fds_irq_line();  // timer IRQ or disk transfer IRQ pending

uint32_t cyc_fds_side_count();
int32_t cyc_fds_current_side();  // -1 when empty
const uint8_t *cyc_fds_side_data(uint32_t side, size_t *length);
const uint8_t *cyc_fds_side_original(uint32_t side, size_t *length);
uint64_t cyc_fds_revision();
uint32_t cyc_fds_bytes_written();
const cyc_fds_load_options *cyc_fds_options();
bool cyc_fds_motor_on();
bool cyc_fds_writing();
bool cyc_fds_replace_side(uint32_t side, const uint8_t *data, size_t length);

// Host operations on the drive. cyc_fds_disk_notify, when installed, hears
// 'E' for an eject and 'I' with the side for an insert (replays record them).
bool cyc_fds_eject();
bool cyc_fds_insert(int side);
bool cyc_fds_eject_quiet(int cause);
bool cyc_fds_insert_quiet(int side, int cause);

// Drive internals, open for tests.
void cyc_fds_crc_update(uint8_t byte);
void cyc_fds_crc_shift_byte(uint8_t byte);
void cyc_fds_write_byte(uint32_t position, uint8_t byte, uint8_t *flags);
void cyc_fds_close_write_run();

// Snapshots and save states. The chunk ("FDSM") is a 96-byte head and one
// record per side; restore checks it against the loaded disk first and with
// `apply` false only checks.
size_t cyc_fds_drive_block_size();
void cyc_fds_drive_block_save(void *out);
void cyc_fds_drive_block_restore(const void *in);
size_t cyc_fds_state_save(uint8_t *buffer, size_t capacity);
bool cyc_fds_state_restore(const uint8_t *chunk, size_t length, bool apply);

// Text and hashes.
void cyc_fds_dump_text(FILE *f);
uint64_t cyc_fds_hash(uint64_t h);
uint64_t cyc_fds_content_hash(uint64_t h);

// ---- The disk sound -----------------------------------------------------------
void cyc_fds_audio_reset();
void cyc_fds_audio_set_profile(int profile);
void cyc_fds_audio_tick();
void cyc_fds_audio_write(uint16_t address, uint8_t value);
int cyc_fds_audio_read(uint16_t address, uint8_t *value);
double cyc_fds_audio_output();
void cyc_fds_audio_flush_events();
void cyc_fds_audio_dump_text(FILE *f);
size_t cyc_fds_audio_state_bytes(uint8_t *out);  // 171 bytes
void cyc_fds_audio_mod_update(uint16_t pitch);
void cyc_fds_audio_update_level();

// ---- The disk assistant ----------------------------------------------------------
// What the host sees of the assistant.
struct cyc_fds_hle_status {
    uint8_t auto_swap, fast_load, anchor_known, loading;
    int32_t pending_side;  // the target while a swap is under way, else -1
    int32_t swaps;
    int32_t reinserts;
    uint32_t spans;  // finished spans, + 1 while one is active
    uint32_t id_requests;
};

struct cyc_fds_hle_switch_row {
    const char *word;
    const char *config_key;
    const char *label;
    const char *help;
};
extern const cyc_fds_hle_switch_row cyc_fds_hle_switches[2];
extern const char *const cyc_fds_hle_layer_names[CYC_FDS_HLE_LAYERS];

// The state block and its size (80).
uint8_t *cyc_fds_hle_state_block(size_t *size);
void cyc_fds_hle_configure(const cyc_fds_hle_config *config);
void cyc_fds_hle_reset();  // power-on: everything but the configuration cleared
// What the drive tells the assistant.
void cyc_fds_hle_note_disk_io();
void cyc_fds_hle_note_rewind();
void cyc_fds_hle_note_scan();
void cyc_fds_hle_note_status_read();
void cyc_fds_hle_cancel_swap();  // a host eject or insert
// The board's read snoop: every CPU read of $8000-$FFFF of a disk program.
void cyc_fds_hle_snoop(uint16_t address, uint8_t value);
void cyc_fds_hle_id_request();
// A side whose first nonzero byte is a gap-end mark followed by a disk-info
// block; with `id`, one whose disk ID matches it ($FF matches anything).
bool cyc_fds_hle_side_matches(uint32_t side, const uint8_t *id);
void cyc_fds_hle_frame();  // after every frame
bool cyc_fds_hle_loading();
void cyc_fds_hle_get_status(cyc_fds_hle_status *out);
// The anchor and ID pointer for this BIOS (the built-in one for the standard
// BIOS, else its ".toml"), each byte checked through the machine's peek.
bool cyc_fds_hle_find_anchor(const char *bios_path, uint32_t bios_crc32, uint16_t *anchor, uint8_t *id_pointer);
bool cyc_fds_hle_word_equals(const char *word, size_t length, const char *keyword);
// A word list into a pair (auto swap, fast load), -1 for unset; false with
// `failing` at the unknown word.
bool cyc_fds_hle_parse_words(const char *text, int8_t pair[2], const char **failing);
int cyc_fds_hle_pick_source(const int8_t values[CYC_FDS_HLE_LAYERS], const char **source);
// Resolve the layers, check, configure, set the status text and, when asked
// and any layer set a switch, print the "fds hle:" line.
void cyc_fds_hle_apply_options(bool print);
const char *cyc_fds_hle_status_text();  // "HLE SWAP FAST", "HLE OFF (NO SWAP)", ...

// ---- Side names, scheduled events and disk saves ----------------------------------
// "1A".."9B", "A"/"B", or a decimal number below 256; -1 for anything else.
int cyc_disk_parse_side_name(const char *text);
// Schedule a disk event at `frame`: "eject", "insert" [side], "select" side,
// "action" (or their DISK_ forms). False when the action or side is refused.
bool cyc_disk_schedule(int32_t frame, const char *action, const char *argument);
// Apply the scheduled events due at or before `frame`.
void cyc_disk_events_apply(int32_t frame);
// The disk events scheduled so far (the command line's and the scripts').
uint32_t cyc_disk_event_count();
// Disk saves (cartridge/disk_save.h): per-frame bookkeeping, and a write for
// `reason` (1 idle, 2 eject, 3 exit, 4 periodic); true when it succeeded or
// nothing needed writing.
void cyc_disk_save_tick(int32_t frame);
bool cyc_disk_save_write(int reason);
uint32_t cyc_disk_saves_written();
