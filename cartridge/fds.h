// The Famicom Disk System as the board dispatch and the run loop see it:
// the drive's CPU side, its per-cycle drive step, and the per-frame work of
// the disk sound and the disk assistant.
#pragma once

#include <cstddef>
#include <cstdint>

bool cyc_fds_is_loaded();  // the cartridge is a disk program (mapper 20)
void cyc_fds_reset();
bool cyc_fds_read(uint16_t address, uint8_t *value);
void cyc_fds_write(uint16_t address, uint8_t value);
void cyc_fds_drive_tick();
bool cyc_fds_irq_line();  // timer IRQ or disk transfer IRQ pending

void cyc_fds_audio_flush_events();
void cyc_fds_hle_frame();

// ---- Loading a disk image and its saves ---------------------------------
// How a disk image is loaded, from the command line; all zero = defaults.
struct cyc_fds_load_options {
    int32_t profile;         // 0 "mesen", 1 "mesen2", 2 "hardware"
    int32_t crc_mode;        // 0 computed, 1 the fixed bytes $4D $62
    int32_t write_position;  // 0 at the head, 1 two bytes behind it
    uint8_t crc_check;       // report CRC errors under every profile
    uint8_t write_protect;
    uint8_t force_quickdisk;  // the image name ends ".qd" or ".QD"
    uint8_t pad;
    int32_t boot_side;  // side inserted at load, -1 none
};
void cyc_fds_load_options_init(cyc_fds_load_options *options);

// "1A".."9B", "A"/"B", or a decimal number below 256; -1 for anything else.
int cyc_disk_parse_side_name(const char *text);
// Schedule a disk event at `frame`: "eject", "insert" [side], "select" side,
// "action" (or their DISK_ forms). False when the action or side is refused.
bool cyc_disk_schedule(int32_t frame, const char *action, const char *argument);
// Apply the scheduled events due at or before `frame`.
void cyc_disk_events_apply(int32_t frame);
// Disk saves: per-frame bookkeeping, and a write for `reason` (1 idle,
// 2 eject, 3 exit, 4 periodic); true when nothing needed writing.
void cyc_disk_save_tick(int32_t frame);
bool cyc_disk_save_write(int reason);
// The disk's block CRC-16 (reflected polynomial 0x8408), continuing from `crc`.
uint16_t cyc_fds_crc16(uint16_t crc, const uint8_t *bytes, size_t length);
