// Recognising a Famicom Disk System disk image: the fwNES layout ("FDS"
// 0x1A and a side count), a bare side beginning with the disk-info block, or
// the QuickDisk layout (sides of 65,536 bytes with block CRCs).
#pragma once

#include <cstddef>
#include <cstdint>

// A name ending in ".qd" or ".QD" is read in the QuickDisk layout.
bool cyc_disk_name_is_quickdisk(const char *path);
bool cyc_disk_image_recognised(const uint8_t *data, size_t size, bool quickdisk);
// True only when the whole file reads, is no iNES / NES 2.0 image and is a
// disk image; false for a null or empty path, an unreadable or empty file.
bool cyc_cart_probe_file(const char *path);
