// Test-side archive tools: a DEFLATE bit writer with canonical codes derived
// from RFC 1951, a small fixed-code encoder, a ZIP writer whose every field can
// be forced, scratch folders, tree listings and the external archivers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// ---- DEFLATE --------------------------------------------------------------
struct kit_bits {
    std::vector<uint8_t> bytes;
    uint64_t acc = 0;
    unsigned count = 0;
    // A field, least significant bit first.
    void put(uint32_t value, unsigned nbits);
    // A Huffman code word, most significant bit first.
    void put_code(uint32_t code, unsigned nbits);
    // Pads to a byte boundary with zero bits.
    void align();
    std::vector<uint8_t> finish();
};

// One canonical code: lengths per symbol and the code words assigned to them.
struct kit_code {
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> codes;
    void put(kit_bits &w, unsigned symbol) const;
};
kit_code kit_make_code(const std::vector<uint8_t> &lengths);
kit_code kit_fixed_literals();
kit_code kit_fixed_distances();

// Writes a length (3..258) and distance (1..32768) pair with the given codes.
void kit_put_match(kit_bits &w, const kit_code &lit, const kit_code &dist, unsigned length,
                   unsigned distance);
// Dynamic block header for the two length lists: every code length sent as a
// plain symbol of a code-length code in which symbols 0-15 are 4 bits long.
void kit_put_dynamic_header(kit_bits &w, const std::vector<uint8_t> &lit,
                            const std::vector<uint8_t> &dist);
// A whole stream with greedy matches (within 32 KiB), cut into blocks of
// about equal token counts, one per entry of `types` (0 stored, 1 fixed,
// 2 dynamic). A dynamic block gives each symbol it uses the same length, and
// sends a single zero distance length when it uses no distance.
std::vector<uint8_t> kit_deflate(const std::vector<uint8_t> &data,
                                 const std::vector<int> &types = {1});

// ---- ZIP --------------------------------------------------------------------
struct kit_entry {
    std::string name;              // central-directory name
    std::vector<uint8_t> data;     // uncompressed content
    std::vector<uint8_t> payload;  // bytes stored after the local header
    uint16_t method = 0;
    uint16_t flags = 0;
    uint32_t external_attr = 0;
    std::optional<std::string> local_name;  // local header name when different
    bool local_garbage = false;             // local header method, CRC and sizes all wrong
    std::optional<uint32_t> crc, compressed_size, uncompressed_size, local_offset;
    std::vector<uint8_t> extra;    // in both headers
    std::vector<uint8_t> comment;  // central directory only
};
// A file entry, stored (method 0) or deflated in one fixed block (8).
kit_entry kit_file(const std::string &name, const std::string &content, uint16_t method = 0);
kit_entry kit_folder(const std::string &name);

struct kit_zip {
    std::vector<kit_entry> entries;
    std::vector<uint8_t> comment;
    std::optional<uint16_t> count;
    std::optional<uint32_t> dir_size, dir_offset;
    std::vector<uint8_t> build() const;
};

std::vector<uint8_t> kit_bytes(const std::string &s);

// ---- Files and tools --------------------------------------------------------
// A scratch folder removed with everything in it at the end of its scope.
struct kit_temp_dir {
    std::string path;
    kit_temp_dir();
    ~kit_temp_dir();
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// Every path below `root`, relative, sorted: folders end with '/', links with
// " -> target", regular files with " = content" (when `with_content`; size and
// CRC-32 for files over 64 bytes).
std::vector<std::string> kit_list_tree(const std::string &root, bool with_content = true);
std::string kit_read_text(const std::string &path);
void kit_write_text(const std::string &path, const std::string &text);

// The named tool's path when it can be run here, else empty.
std::string kit_find_tool(const char *name);
// Runs a shell command; returns its exit status.
int kit_run(const std::string &command);
std::string kit_quote(const std::string &s);
