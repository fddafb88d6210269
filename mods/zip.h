// Reader for the ZIP subset of package archives: one disk, entries stored or
// deflated, no encryption, no Zip64, at most 4,096 entries and 256 MiB
// expanded, names that stay below the destination and no two of them naming
// the same file, and no entry or archive that expands far beyond what real
// packages do (see the ratios below). The archive is wholly in memory; the
// central directory alone describes the entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One accepted central-directory record.
struct zip_entry {
    std::string name;  // as stored, every '\' made '/'; a folder keeps its final '/'
    std::string path;  // normalised: the path it is written to, without a folder's final '/'
    uint16_t method;   // 0 stored, 8 deflated
    uint32_t crc32;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint32_t local_header_offset;
    bool is_directory;  // the name ends with '/'
};

const uint32_t ZIP_MAX_ENTRIES = 4096;
const uint64_t ZIP_MAX_EXPANDED = 268435456;  // sum of uncompressed sizes, folders included
const size_t ZIP_MAX_NAME = 512;              // bytes, without a folder's final '/'
// Expansion ratios. What mod packages hold deflates far less than this: PNG
// pictures of HD packs about 1.1:1 (at most 1.6:1), sound 1-3:1, text,
// TOML, JSON and scripts up to about 11:1, and a whole NES image padded with
// blank banks up to about 42:1 (measured over the public test ROMs). An
// entry that claims more than 100:1, or an archive that expands to more
// than 50 times its own size, is a decompression bomb, not a package. Small
// entries and small totals are exempt: a short run of blanks deflates to
// almost nothing and costs nothing to write.
const uint64_t ZIP_MAX_ENTRY_RATIO = 100;
const uint64_t ZIP_RATIO_FREE_ENTRY = 1048576;      // an entry expanding to at most 1 MiB
const uint64_t ZIP_MAX_ARCHIVE_RATIO = 50;
const uint64_t ZIP_RATIO_FREE_ARCHIVE = 8388608;    // a total of at most 8 MiB

// Appends one entry per central-directory record to `entries` (the caller
// passes an empty list and discards it on failure). Two entries whose paths
// are the same after normalisation ("a//b", "x/../a/b" and "a/b"), or a file
// that another entry needs as a folder, fail the archive. `error`, when
// given, receives the message of a failure (naming the entry, the limit or
// the field at fault) and is left alone on success.
bool zip_read_directory(const uint8_t *archive, size_t size, std::vector<zip_entry> &entries,
                        std::string *error);

// Whether an entry name (separators already converted; a folder's name without
// its final '/') may be extracted below a destination folder.
bool zip_safe_entry_path(const std::string &name);

// Writes every entry of `entries` (read by zip_read_directory from the same
// bytes) below `dest`, creating `dest` and its missing parents first. Stops at
// the first failure, leaving what was written for the caller to remove; its
// message names the entry and the system's reason (a full disk, ...).
bool zip_extract_all(const uint8_t *archive, size_t size, const std::vector<zip_entry> &entries,
                     const char *dest, std::string *error);
