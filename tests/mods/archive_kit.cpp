/*
 * Builds ZIP archives in memory, including ones whose headers contradict each other, and provides
 * the file and shell helpers to use them in tests. Data is split into literals and matches, which
 * are shared out over DEFLATE blocks of chosen types and written through one bit writer. The
 * result becomes an entry's payload, and kit_zip::build lays out local headers, central directory
 * and end record, with optional overrides replacing the computed values. The remaining helpers
 * make and remove temporary folders, list trees and run commands.
 */
#include "tests/mods/archive_kit.h"

#include <sys/wait.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "platform/digest.h"
#include "tests/support/xvfb.h"

namespace fs = std::filesystem;

// ---- DEFLATE --------------------------------------------------------------
void kit_bits::put(uint32_t value, unsigned nbits) {
    // Bits go out lowest first and fill each byte from bit 0. Between calls acc holds fewer than 8
    // bits, and count says how many.
    for (unsigned i = 0; i < nbits; i++) {
        acc |= (uint64_t)((value >> i) & 1) << count;
        if (++count == 8) {
            bytes.push_back((uint8_t)acc);
            acc = 0;
            count = 0;
        }
    }
}

// Huffman codes are the exception to the lowest-first order: their top bit goes first. Code 110 in
// 3 bits is therefore written as 1, 1, 0.
void kit_bits::put_code(uint32_t code, unsigned nbits) {
    for (unsigned i = nbits; i-- > 0;) put((code >> i) & 1, 1);
}

// Pads with zero bits up to the byte boundary and adds nothing when already on one.
void kit_bits::align() {
    if (count) put(0, 8 - count);
}

std::vector<uint8_t> kit_bits::finish() {
    align();
    return bytes;
}

// The symbol must have a nonzero length, since a length of 0 would write no bits. One outside the
// table throws through at().
void kit_code::put(kit_bits &w, unsigned symbol) const {
    w.put_code(codes.at(symbol), lengths.at(symbol));
}

// Code words as RFC 1951 section 3.2.2 assigns them.
kit_code kit_make_code(const std::vector<uint8_t> &lengths) {
    unsigned bl_count[16] = {};
    for (uint8_t l : lengths) bl_count[l]++;
    // Unused symbols have length 0 and must not count, or they would shift every code that
    // follows.
    bl_count[0] = 0;
    unsigned next_code[16] = {};
    unsigned code = 0;
    for (int bits = 1; bits <= 15; bits++) {
        // For lengths 1, 2, 2 the first code of length 1 is 0 and the first of length 2 is (0 + 1)
        // << 1 = 2, which gives the codes 0, 10 and 11.
        code = (code + bl_count[bits - 1]) << 1;
        next_code[bits] = code;
    }
    kit_code c;
    c.lengths = lengths;
    c.codes.resize(lengths.size());
    for (size_t n = 0; n < lengths.size(); n++) {
        if (lengths[n]) c.codes[n] = next_code[lengths[n]]++;
    }
    return c;
}

kit_code kit_fixed_literals() {
    std::vector<uint8_t> l(288);
    // 286 and 287 are never written but must have lengths: the 9-bit codes start at (48 + 152) <<
    // 1 = 400, and 152 counts these two as well.
    for (int i = 0; i < 288; i++) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    return kit_make_code(l);
}

kit_code kit_fixed_distances() {
    // With 32 codes of equal length each code is simply its symbol number.
    return kit_make_code(std::vector<uint8_t>(32, 5));
}

namespace {
// Index l stands for symbol 257 + l. The base is the shortest length of that symbol, and len_bits
// says how many extra bits are added to it.
const unsigned len_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const unsigned len_bits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const unsigned dist_base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const unsigned dist_bits[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Searching from the top gives 258 its own symbol with no extra bits, although 227 + 31 would
// reach it too. The length must be at least 3, or the search runs below index 0.
int length_code(unsigned length) {
    int l = 28;
    while (len_base[l] > length) l--;
    return l;
}

// The distance must be at least 1 for the search to stop.
int distance_code(unsigned distance) {
    int d = 29;
    while (dist_base[d] > distance) d--;
    return d;
}

}  // namespace

// Length 20 at distance 100: base 19 has index 12, so symbol 269 is written with 1 in 2 extra
// bits. Base 97 has index 13, so distance symbol 13 is written with 3 in 5 extra bits.
void kit_put_match(kit_bits &w, const kit_code &lit, const kit_code &dist, unsigned length,
                   unsigned distance) {
    int l = length_code(length);
    lit.put(w, 257 + l);
    w.put(length - len_base[l], len_bits[l]);
    int d = distance_code(distance);
    dist.put(w, d);
    w.put(distance - dist_base[d], dist_bits[d]);
}

void kit_put_dynamic_header(kit_bits &w, const std::vector<uint8_t> &lit,
                            const std::vector<uint8_t> &dist) {
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<uint8_t> clen(19, 0);
    // The sixteen symbols 0 to 15 get 4 bits each, which fills the code exactly. The repeat
    // symbols 16 to 18 keep length 0, so every code length below is written out singly.
    for (int i = 0; i < 16; i++) clen[i] = 4;
    kit_code cl = kit_make_code(clen);
    // The header stores these counts less 257 and 1, so lit and dist must have at least that many
    // entries.
    w.put((uint32_t)lit.size() - 257, 5);
    w.put((uint32_t)dist.size() - 1, 5);
    w.put(19 - 4, 4);
    for (int i = 0; i < 19; i++) w.put(clen[order[i]], 3);
    for (uint8_t l : lit) cl.put(w, l);
    for (uint8_t l : dist) cl.put(w, l);
}

namespace {

struct token {
    size_t pos;       // first byte of the data it stands for
    unsigned length;  // 0 for a literal
    unsigned distance;
};

// Greedy matching against the latest position with the same three bytes. Tokens cover the data
// without gaps, in order.
std::vector<token> tokenize(const std::vector<uint8_t> &data) {
    std::vector<token> out;
    std::unordered_map<uint32_t, size_t> last;  // 3-byte prefix -> latest position
    auto key = [&](size_t i) { return data[i] | data[i + 1] << 8 | data[i + 2] << 16; };
    size_t i = 0, n = data.size();
    while (i < n) {
        size_t best = 0, best_dist = 0;
        if (i + 3 <= n) {
            auto it = last.find(key(i));
            if (it != last.end() && i - it->second <= 32768) {
                // The match may run past i into the bytes it is producing itself. "aaaaa" becomes
                // one literal and a match of length 4 at distance 1.
                size_t j = it->second, len = 0;
                while (i + len < n && len < 258 && data[j + len] == data[i + len]) len++;
                if (len >= 3) best = len, best_dist = i - j;
            }
        }
        size_t step = best ? best : 1;
        // Positions inside a match are recorded too, so later matches can start there. The last
        // two bytes have no full three-byte key.
        for (size_t k = 0; k < step && i + k + 3 <= n; k++) last[key(i + k)] = i + k;
        out.push_back({i, (unsigned)best, (unsigned)best_dist});
        i += step;
    }
    return out;
}

// Smallest length, at least 1, whose codes suffice for that many symbols: 1 symbol needs 1 bit, 5
// need 3, 286 need 9.
unsigned bits_for(size_t symbols) {
    unsigned l = 1;
    while (((size_t)1 << l) < symbols) l++;
    return l;
}

void put_tokens(kit_bits &w, const std::vector<uint8_t> &data, const token *t, size_t count,
                const kit_code &lit, const kit_code &dist) {
    for (size_t i = 0; i < count; i++) {
        if (t[i].length)
            kit_put_match(w, lit, dist, t[i].length, t[i].distance);
        else
            lit.put(w, data[t[i].pos]);
    }
    // Symbol 256 ends the block, so the literal code must include it even for an empty block.
    lit.put(w, 256);
}

void put_block(kit_bits &w, const std::vector<uint8_t> &data, const token *t, size_t count,
               size_t end, int type, bool final) {
    if (type == 0) {
        // Without tokens from equals end, and the do loop still writes one empty stored block.
        size_t from = count ? t[0].pos : end;
        do {  // LEN holds at most 65,535 bytes
            size_t len = std::min<size_t>(end - from, 65535);
            // Only the last piece carries the final bit. 70,000 bytes become pieces of 65,535 and
            // 4,465.
            w.put(final && from + len == end, 1);
            w.put(0, 2);
            // The length field of a stored block starts on a byte boundary, after the three header
            // bits.
            w.align();
            w.put((uint32_t)len, 16);
            w.put(0xFFFF ^ (uint32_t)len, 16);
            for (size_t k = 0; k < len; k++) w.put(data[from + k], 8);
            from += len;
        } while (from < end);
        return;
    }
    w.put(final, 1);
    w.put(type, 2);
    if (type == 1) {
        put_tokens(w, data, t, count, kit_fixed_literals(), kit_fixed_distances());
        return;
    }
    std::vector<bool> lit_used(286), dist_used(30);
    lit_used[256] = true;
    for (size_t i = 0; i < count; i++) {
        if (!t[i].length) {
            lit_used[data[t[i].pos]] = true;
            continue;
        }
        lit_used[257 + length_code(t[i].length)] = true;
        dist_used[distance_code(t[i].distance)] = true;
    }
    // Cuts off unused symbols at the end, down to the minimum the header can express, and gives
    // all used symbols the same length. A block without matches gets a single distance length of
    // 0.
    auto lengths = [](const std::vector<bool> &used, size_t min_count) {
        size_t n = 0, top = 0;
        for (size_t s = 0; s < used.size(); s++)
            if (used[s]) n++, top = s + 1;
        std::vector<uint8_t> l(std::max(top, min_count), 0);
        for (size_t s = 0; s < top; s++) l[s] = used[s] ? (uint8_t)bits_for(n) : 0;
        return l;
    };
    std::vector<uint8_t> ll = lengths(lit_used, 257), dl = lengths(dist_used, 1);
    kit_put_dynamic_header(w, ll, dl);
    put_tokens(w, data, t, count, kit_make_code(ll), kit_make_code(dl));
}

}  // namespace

// Writes one block per entry of types. Matches are found over the whole data first, so they may
// reach back into earlier blocks.
std::vector<uint8_t> kit_deflate(const std::vector<uint8_t> &data, const std::vector<int> &types) {
    std::vector<token> tokens = tokenize(data);
    kit_bits w;
    size_t blocks = types.size(), done = 0;
    for (size_t b = 0; b < blocks; b++) {
        // Shares tokens out by count, not by bytes: 10 tokens in 3 blocks end at 3, 6 and 10.
        size_t upto = tokens.size() * (b + 1) / blocks;
        // A stored block needs the byte position where the next block's first token begins.
        size_t end = upto < tokens.size() ? tokens[upto].pos : data.size();
        put_block(w, data, tokens.data() + done, upto - done, end, types[b], b + 1 == blocks);
        done = upto;
    }
    return w.finish();
}

// ---- ZIP --------------------------------------------------------------------
namespace {
// ZIP fields are little-endian, and put32 relies on this order by writing its low half first.
void put16(std::vector<uint8_t> &o, uint32_t v) {
    o.push_back((uint8_t)v);
    o.push_back((uint8_t)(v >> 8));
}
void put32(std::vector<uint8_t> &o, uint32_t v) {
    put16(o, v & 0xFFFF);
    put16(o, v >> 16);
}
void put_bytes(std::vector<uint8_t> &o, const void *p, size_t n) {
    o.insert(o.end(), (const uint8_t *)p, (const uint8_t *)p + n);
}
}  // namespace

std::vector<uint8_t> kit_bytes(const std::string &s) {
    return {s.begin(), s.end()};
}

kit_entry kit_file(const std::string &name, const std::string &content, uint16_t method) {
    kit_entry e;
    e.name = name;
    e.data = kit_bytes(content);
    e.method = method;
    // Methods other than 8 keep the plain bytes, whatever number the header then claims.
    e.payload = method == 8 ? kit_deflate(e.data) : e.data;
    return e;
}

kit_entry kit_folder(const std::string &name) {
    kit_entry e;
    e.name = name;
    e.external_attr = 0x41ED0010;  // drwxr-xr-x, MS-DOS folder bit
    return e;
}

// Overrides change the header fields alone. Offsets and sizes that are not overridden come from
// what was really written.
std::vector<uint8_t> kit_zip::build() const {
    std::vector<uint8_t> out;
    std::vector<uint32_t> offsets;
    for (const kit_entry &e : entries) {
        offsets.push_back((uint32_t)out.size());
        // Taken over the uncompressed data, not the payload.
        uint32_t crc = e.crc.value_or(crc32_buffer(e.data.data(), e.data.size()));
        const std::string &lname = e.local_name ? *e.local_name : e.name;
        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, e.flags);
        // With local_garbage the local header gets false method, CRC and sizes while the central
        // directory keeps its own, which shows which of the two a reader relies on.
        put16(out, e.local_garbage ? 99 : e.method);
        put16(out, 0);
        // MS-DOS date 1 January 1980: year 0, month 1 << 5, day 1.
        put16(out, 0x21);
        put32(out, e.local_garbage ? 0xDEADBEEF : crc);
        put32(out, e.local_garbage ? 0x7FFFFFFF
                                   : e.compressed_size.value_or((uint32_t)e.payload.size()));
        put32(out, e.local_garbage ? 0 : e.uncompressed_size.value_or((uint32_t)e.data.size()));
        put16(out, (uint32_t)lname.size());
        put16(out, (uint32_t)e.extra.size());
        put_bytes(out, lname.data(), lname.size());
        put_bytes(out, e.extra.data(), e.extra.size());
        put_bytes(out, e.payload.data(), e.payload.size());
    }
    uint32_t dir_start = (uint32_t)out.size();
    for (size_t i = 0; i < entries.size(); i++) {
        const kit_entry &e = entries[i];
        uint32_t crc = e.crc.value_or(crc32_buffer(e.data.data(), e.data.size()));
        put32(out, 0x02014B50);
        put16(out, 3 << 8 | 20);  // made on Unix
        put16(out, 20);
        put16(out, e.flags);
        put16(out, e.method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        put32(out, e.compressed_size.value_or((uint32_t)e.payload.size()));
        put32(out, e.uncompressed_size.value_or((uint32_t)e.data.size()));
        put16(out, (uint32_t)e.name.size());
        put16(out, (uint32_t)e.extra.size());
        put16(out, (uint32_t)e.comment.size());
        put16(out, 0);
        put16(out, 0);
        put32(out, e.external_attr);
        // Points to the local header, whose position was noted before the first loop wrote it.
        put32(out, e.local_offset.value_or(offsets[i]));
        put_bytes(out, e.name.data(), e.name.size());
        put_bytes(out, e.extra.data(), e.extra.size());
        put_bytes(out, e.comment.data(), e.comment.size());
    }
    // Measured before the end record is appended, because that record is not part of the
    // directory.
    uint32_t dir_len = (uint32_t)out.size() - dir_start;
    uint16_t n = count.value_or((uint16_t)entries.size());
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, n);
    put16(out, n);
    put32(out, dir_size.value_or(dir_len));
    put32(out, dir_offset.value_or(dir_start));
    put16(out, (uint32_t)std::min<size_t>(comment.size(), 0xFFFF));
    put_bytes(out, comment.data(), comment.size());
    return out;
}

// ---- Files and tools --------------------------------------------------------
kit_temp_dir::kit_temp_dir() {
    std::string tmpl = (fs::temp_directory_path() / "tobrin-zip-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable copy ending in a zero
    // byte.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    path = mkdtemp(buf.data());
}

kit_temp_dir::~kit_temp_dir() {
    // Errors go into ec because a destructor should not throw.
    std::error_code ec;
    // Tests may leave read-only folders behind; open them up first.
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Runs before the iterator steps into the folder. Links are skipped because changing
        // permissions follows them and would reach a target outside the tree.
        if (it->is_directory() && !it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path, ec);
}

std::vector<std::string> kit_list_tree(const std::string &root, bool with_content) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string rel = it->path().lexically_relative(root).string();
        // Tested first, because is_directory follows a link and would report a linked folder as a
        // real one.
        if (it->is_symlink()) {
            out.push_back(rel + " -> " + fs::read_symlink(it->path()).string());
        } else if (it->is_directory()) {
            out.push_back(rel + "/");
        } else if (with_content) {
            std::string text = kit_read_text(it->path().string());
            // Longer contents are replaced by size and CRC-32, which keeps listings short but
            // still shows a change.
            if (text.size() > 64) {
                char sum[48];
                snprintf(sum, sizeof sum, "<%zu bytes, CRC-32 %08x>", text.size(),
                         crc32_buffer((const uint8_t *)text.data(), text.size()));
                text = sum;
            }
            out.push_back(rel + " = " + text);
        } else {
            out.push_back(rel);
        }
    }
    // Directory order is unspecified, so sorting makes listings comparable.
    std::sort(out.begin(), out.end());
    return out;
}

// A file that cannot be opened reads as an empty string.
std::string kit_read_text(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void kit_write_text(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// Single quotes cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string kit_quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

std::string kit_find_tool(const char *name) { return support_find_tool(name); }

// Gives the shell's exit status, or -1 when it did not exit normally or could not be started.
int kit_run(const std::string &command) {
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}
