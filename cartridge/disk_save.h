// Disk saves ("TBFDSAV" files), the IPS patch form and what the start-up
// and the frame loops call. The image file is never written: the changed
// sides go to a file of their own, written whole beside it and moved over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cartridge/disk_save_types.h"
#include "cartridge/fds.h"

enum : uint32_t {
    CYC_DISK_SAVE_HEAD = 40,
    CYC_DISK_SAVE_MAX_SIDE = 1048576,  // bytes of one side record
};

// What a disk save is tied to (cyc_disk_image_identity) and the state of the
// loaded disk's saves (cyc_disk_save_state) are in
// cartridge/disk_save_types.h; the live state is a part of cyc_cartridge.

struct cyc_disk_save_record {
    uint32_t side;
    uint32_t length;
    const uint8_t *data;  // the side's raw data, as the drive holds it
};

struct cyc_disk_save_file {
    uint32_t version;
    cyc_disk_image_identity identity;
    uint8_t option_bytes[3];
    const cyc_disk_save_record *records;  // sides ascending
    uint32_t record_count;
};

enum : int {
    CYC_DISK_SAVE_OK = 0,
    CYC_DISK_SAVE_CORRUPT = 1,      // "corrupt or truncated"
    CYC_DISK_SAVE_NEWER = 2,        // "written by a newer version"
    CYC_DISK_SAVE_OTHER_IMAGE = 3,  // "made for a different disk image"
};

void cyc_disk_compute_identity(const cyc_fds_image_layout *layout, cyc_disk_image_identity *out);
// The file's size; writes only with a buffer of at least that size.
size_t cyc_disk_save_serialize(const cyc_disk_save_file *save, uint8_t *buffer, size_t capacity);
// Checks a whole file in the loader's order; `records` (side count entries)
// point into `data`. Returns CYC_DISK_SAVE_*.
int cyc_disk_save_parse(const uint8_t *data, size_t size, const cyc_disk_image_identity *identity,
                        cyc_disk_save_record *records, uint32_t *record_count);
const char *cyc_disk_save_problem_text(int problem);
// No valid save of an image with this many sides is larger.
uint64_t cyc_disk_save_size_limit(uint32_t side_count);
// A whole file in a new buffer (at least one byte; the caller frees it), or
// null with `missing` set when there is no such file.
uint8_t *cyc_disk_read_file(const char *path, size_t *size, bool *missing);

// Start-up, after the image went into the drive: read the disk save and put
// its sides back, import an IPS save. False stops the program (the reason
// is printed).
bool cyc_disk_save_load(const char *save_path, const char *import_path, const char *export_path,
                        const uint8_t *image, size_t image_size, const cyc_fds_load_options *options);
// After power-on: the event of what the start-up put back, if anything.
void cyc_disk_save_record_load_event();
// The status text ("SAVING OFF", "NO SAVE YET", "SAVE LOADED", "MESEN SAVE
// LOADED", "UNSAVED", "SAVED F%ld", "SAVE FAILED F%ld"); empty without a disk.
const char *cyc_disk_save_status_text();
const char *cyc_disk_save_path();  // null: saving off
uint32_t cyc_disk_saves_failed();
// Drops what cyc_disk_save_load set up (tests).
void cyc_disk_save_forget();

// IPS: the patch from `from` to `to` (records for the differing bytes), the
// export of the current disk, the import of a patch against the image (the
// sides replaced, or -1 when it is not a patch for it).
std::vector<uint8_t> cyc_disk_ips_diff(const std::vector<uint8_t> &from, const std::vector<uint8_t> &to);
bool cyc_disk_export_ips(const char *path);
int cyc_disk_import_ips(const uint8_t *patch, size_t size);
