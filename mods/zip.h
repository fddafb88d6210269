// Reader for the ZIP subset of package archives: one disk, entries stored or
// deflated, no encryption, no Zip64, at most 4,096 entries and 256 MiB
// expanded, names that stay below the destination. The archive is wholly in
// memory; the central directory alone describes the entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One accepted central-directory record.
struct zip_entry {
    std::string name;  // as stored, every '\' made '/'; a folder keeps its final '/'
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

// Appends one entry per central-directory record to `entries` (the caller
// passes an empty list and discards it on failure). `error`, when given,
// receives the message of a failure and is left alone on success.
bool zip_read_directory(const uint8_t *archive, size_t size, std::vector<zip_entry> &entries,
                        std::string *error);

// Whether an entry name (separators already converted; a folder's name without
// its final '/') may be extracted below a destination folder.
bool zip_safe_entry_path(const std::string &name);

// Writes every entry of `entries` (read by zip_read_directory from the same
// bytes) below `dest`, creating `dest` and its missing parents first. Stops at
// the first failure, leaving what was written for the caller to remove.
bool zip_extract_all(const uint8_t *archive, size_t size, const std::vector<zip_entry> &entries,
                     const char *dest, std::string *error);
