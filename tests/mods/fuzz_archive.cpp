/*
 * Checks a DEFLATE decoder and a ZIP reader against arbitrary bytes, and makes the inputs to feed
 * them. Both bodies accept a refusal and return a text only when input that was let through breaks
 * a rule. Seeds are put together with the archive kit, random streams and archives are built from
 * random draws, and the mutator damages whatever input it is given. Inflate inputs share one
 * layout: with_expected writes the size prefix that fuzz_inflate_one reads back. Randomness comes
 * only from the caller's fuzz_rng, so adding or moving a draw changes the results after it.
 */
#include "tests/mods/fuzz_archive.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "mods/inflate.h"
#include "mods/zip.h"
#include "platform/plat.h"
#include "tests/mods/archive_kit.h"

namespace fs = std::filesystem;

// ---- Bodies -------------------------------------------------------------------
std::string fuzz_inflate_one(const uint8_t *data, size_t size) {
    if (size < 3) return "";
    // The bytes 10 01 00 (hex) give 0x000110, an expected size of 272.
    size_t expected = data[0] | data[1] << 8 | (size_t)data[2] << 16;
    std::vector<uint8_t> out;
    if (inflate_raw(data + 3, size - 3, expected, out) && out.size() != expected)
        return "success with " + std::to_string(out.size()) + " bytes instead of " +
               std::to_string(expected);
    return "";
}

std::string fuzz_extract_one(const uint8_t *data, size_t size, const std::string &scratch) {
    std::vector<zip_entry> entries;
    std::string error;
    if (!zip_read_directory(data, size, entries, &error)) return "";
    if (entries.size() > ZIP_MAX_ENTRIES) return "more entries than the limit";
    uint64_t total = 0;
    for (const zip_entry &e : entries) {
        std::string checked = e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name;
        if (!zip_safe_entry_path(checked)) return "accepted unsafe name " + e.name;
        if (e.name.find('\\') != std::string::npos) return "separator left in " + e.name;
        // Summed in 64 bits, so that large sizes cannot wrap a 32-bit total and appear to be under
        // the limit.
        total += e.uncompressed_size;
    }
    if (total > ZIP_MAX_EXPANDED) return "accepted an expanded total over the limit";

    // The depth makes escapes visible: from the stage, up to three ".." steps still land within
    // scratch, where the walk below finds what was written.
    std::string stage = scratch + "/a/b/stage";
    // The result is ignored because failing halfway is allowed; whatever was written by then must
    // still pass the checks below.
    zip_extract_all(data, size, entries, stage.c_str(), &error);

    std::string violation;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(scratch, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string rel = it->path().lexically_relative(scratch).string();
        // The parents of the stage match only by their exact names. The slash at the end of the
        // prefix keeps a sibling such as a/b/stage2 from counting as inside.
        bool inside =
            rel == "a" || rel == "a/b" || rel == "a/b/stage" || rel.rfind("a/b/stage/", 0) == 0;
        if (!inside)
            violation = "written outside the staging folder: " + rel;
        else if (it->is_symlink())
            violation = "link created: " + rel;
        else if (!it->is_directory() && !it->is_regular_file())
            violation = "odd file: " + rel;
        if (!violation.empty()) break;
    }
    // A failed step ends the loop just as the end of the tree does, so without this test a partial
    // walk would pass.
    if (ec && violation.empty()) violation = "cannot walk the scratch folder: " + ec.message();
    // Runs after a violation too, since the loop breaks instead of returning, and starts at "a" to
    // take the stage's parents along. ENOENT is accepted because extraction may have created
    // nothing.
    int err = plat_remove_tree((scratch + "/a").c_str());
    if ((err && err != ENOENT) || !fs::is_empty(scratch, ec))
        if (violation.empty()) violation = "staging folder not removed";
    return violation;
}

// ---- Seeds --------------------------------------------------------------------
namespace {

std::vector<uint8_t> with_expected(size_t expected, const std::vector<uint8_t> &stream) {
    std::vector<uint8_t> v(3 + stream.size());
    for (int i = 0; i < 3; i++) v[i] = (uint8_t)(expected >> (8 * i));
    std::copy(stream.begin(), stream.end(), v.begin() + 3);
    return v;
}

// One stored block holding `data`, then a final fixed block with a back
// reference into it.
std::vector<uint8_t> stored_then_fixed(const std::string &data) {
    kit_bits w;
    w.put(0, 3);
    w.align();
    w.put((uint32_t)data.size(), 16);
    // A stored block carries its length twice, the second time with its bits inverted: 4 is
    // followed by 0xFFFB.
    w.put(0xFFFF ^ (uint32_t)data.size(), 16);
    for (char c : data) w.put((uint8_t)c, 8);
    kit_code lit = kit_fixed_literals(), dist = kit_fixed_distances();
    w.put(1, 1);
    w.put(1, 2);
    // Length and distance both equal the data size, so the match copies the whole stored block
    // once: "abcd" becomes "abcdabcd", 8 bytes. The data must therefore hold 3 to 258 bytes.
    kit_put_match(w, lit, dist, (unsigned)data.size(), (unsigned)data.size());
    lit.put(w, 256);
    return w.finish();
}

// A final dynamic block with its own code for a few letters and one length:
// "nessss".
std::vector<uint8_t> dynamic_block() {
    // The lengths must fill the code space exactly: three symbols of 2 bits and two of 3 bits give
    // 3/4 + 2/8 = 1. Canonical order then assigns e=00, n=01, 257=10, s=110 and 256=111.
    std::vector<uint8_t> lit(258, 0);
    lit['n'] = 2;
    lit['e'] = 2;
    lit['s'] = 3;
    lit[256] = 3;
    lit[257] = 2;
    std::vector<uint8_t> dl = {1, 1};
    kit_code lc = kit_make_code(lit), dc = kit_make_code(dl);
    kit_bits w;
    w.put(1, 1);
    w.put(2, 2);
    kit_put_dynamic_header(w, lit, dl);
    for (char c : std::string("nes")) lc.put(w, (unsigned)c);
    // Symbol 257 is length 3 and distance symbol 0 is distance 1, both without extra bits, so the
    // last "s" is repeated three times and the output is 6 bytes.
    lc.put(w, 257);
    dc.put(w, 0);
    lc.put(w, 256);
    return w.finish();
}

const char TEXT[] =
    "format_version = 1\nid = \"demo\"\nversion = \"1.0\"\nname = \"Demo\"\n"
    "[[feature]]\nid = \"demo\"\nname = \"Demo feature\"\n";

}  // namespace

std::vector<std::vector<uint8_t>> fuzz_inflate_seeds() {
    std::string text(TEXT);
    // Doubling the text gives the encoder a long repeat to turn into matches.
    std::vector<uint8_t> bytes = kit_bytes(text + text);
    return {
        with_expected(bytes.size(), kit_deflate(bytes)),
        with_expected(8, stored_then_fixed("abcd")),
        with_expected(6, dynamic_block()),
        with_expected(0, {0x03, 0x00}),
    };
}

std::vector<std::vector<uint8_t>> fuzz_extract_seeds() {
    kit_zip full;
    full.entries.push_back(kit_folder("gfx/"));
    full.entries.push_back(kit_file("manifest.toml", TEXT, 8));
    full.entries.push_back(kit_file("gfx/tiles/a.chr", "tile tile tile tile", 0));
    full.entries.push_back(kit_file("up/../b.txt", "b", 8));
    // Filled in by hand because kit_file offers only stored data or one fixed block. The data must
    // stay equal to what the payload decodes to.
    kit_entry dyn;
    dyn.name = "dyn.bin";
    dyn.data = kit_bytes("nessss");
    dyn.payload = dynamic_block();
    dyn.method = 8;
    full.entries.push_back(dyn);
    kit_zip described = kit_zip{};
    described.entries.push_back(kit_file("streamed.txt", TEXT, 8));
    described.entries.back().flags = 8;
    described.comment = kit_bytes("comment");
    return {full.build(), described.build(), kit_zip{}.build()};
}

// ---- Random inputs ------------------------------------------------------------
namespace {

std::vector<uint8_t> sample_data(fuzz_rng *rng) {
    std::vector<uint8_t> d;
    // Three draws in four stay below 600 bytes. The rest may reach 69999, beyond both the 32 KiB
    // window and the 65535 bytes one stored block can hold.
    size_t n = rng->below(4) ? rng->below(600) : rng->below(70000);
    unsigned alphabet = 1 + rng->below(rng->below(2) ? 4 : 256);
    while (d.size() < n) {
        if (d.size() > 4 && rng->below(3) == 0) {  // repeat something earlier
            size_t from = rng->below((uint32_t)d.size());
            size_t len = 1 + rng->below(300);
            // The source may run into bytes this loop has just added, as in an overlapping DEFLATE
            // match: starting at the last byte repeats that byte len times.
            for (size_t k = 0; k < len && d.size() < n; k++) d.push_back(d[from + k]);
        } else {
            d.push_back((uint8_t)rng->below(alphabet));
        }
    }
    return d;
}

}  // namespace

std::vector<uint8_t> fuzz_random_stream(fuzz_rng *rng, std::vector<uint8_t> *data) {
    *data = sample_data(rng);
    std::vector<int> types(1 + rng->below(4));
    for (int &t : types) t = (int)rng->below(3);
    return with_expected(data->size(), kit_deflate(*data, types));
}

std::vector<uint8_t> fuzz_random_archive(fuzz_rng *rng) {
    static const char *const plain[] = {"a", "b", "c.txt", "dir", "manifest.toml", "...", "ax:y"};
    static const char *const hostile[] = {"..", ".", "", "C:", "\\", "..\\..", "/"};
    // Some archives are clean, some carry hostile names, some lying fields,
    // so that each kind of trouble also meets entries that extract.
    unsigned mode = rng->below(3);
    kit_zip z;
    unsigned entries = rng->below(8);
    for (unsigned i = 0; i < entries; i++) {
        std::string name;
        unsigned parts = 1 + rng->below(4);
        for (unsigned p = 0; p < parts; p++) {
            // One separator in four is a backslash in every mode, so archives without hostile
            // names contain them too.
            if (p) name += rng->below(4) ? "/" : "\\";
            // Both tables hold seven names, and the bounds passed to below must change with them.
            // Outside mode 1 the hostile draw is not even made.
            name += mode == 1 && rng->below(3) == 0 ? hostile[rng->below(7)] : plain[rng->below(7)];
        }
        if (mode == 1 && rng->below(20) == 0)
            name.insert(rng->below((uint32_t)name.size() + 1), 1, '\0');
        bool folder = rng->below(4) == 0;
        if (!folder && rng->below(3)) name += ".bin";  // fewer clashes with folders
        if (folder) {
            z.entries.push_back(kit_folder(name + "/"));
        } else {
            kit_entry e;
            e.name = name;
            e.data = sample_data(rng);
            e.method = rng->below(3) ? 8 : 0;
            if (e.method == 8) {
                std::vector<int> types(1 + rng->below(3));
                for (int &t : types) t = (int)rng->below(3);
                e.payload = kit_deflate(e.data, types);
            } else {
                e.payload = e.data;
            }
            z.entries.push_back(e);
        }
        // Only mode 2 goes on, and there one entry in three, folders included, gets a single
        // altered field.
        if (mode != 2 || rng->below(3)) continue;
        kit_entry &e = z.entries.back();
        switch (rng->below(8)) {
            case 0:
                e.crc = rng->next();
                break;
            case 1:
                e.uncompressed_size = rng->below(2) ? rng->next() : rng->below(100);
                break;
            case 2:
                e.compressed_size = rng->below(2) ? rng->next() : rng->below(100);
                break;
            case 3:
                e.local_offset = rng->below(2) ? rng->next() : rng->below(200);
                break;
            case 4:
                e.flags = (uint16_t)rng->next();
                break;
            case 5:
                e.method = (uint16_t)(rng->below(2) ? 9 : rng->next());
                break;
            case 6:
                e.local_garbage = true;
                break;
            default:
                // Flips one bit of the stored bytes while data keeps the original content.
                if (!e.payload.empty()) e.payload[rng->below((uint32_t)e.payload.size())] ^= 0x10;
                break;
        }
    }
    return z.build();
}

// ---- Mutator --------------------------------------------------------------------
uint32_t fuzz_rng::next() {
    // xorshift64*
    state ^= state >> 12;
    // The state must start nonzero: these shifts and XORs turn zero into zero, and next would then
    // return 0 forever.
    state ^= state << 25;
    state ^= state >> 27;
    return (uint32_t)((state * 0x2545F4914F6CDD1Dull) >> 32);
}

std::vector<uint8_t> fuzz_mutate(fuzz_rng *rng, const std::vector<uint8_t> &input,
                                 const std::vector<std::vector<uint8_t>> &seeds) {
    static const uint32_t interesting[] = {
        0,          1,          0x7F,       0x80, 0xFF, 0x100, 0x7FFF, 0xFFFF, 0x10000, 0x0FFFFFFF,
        0x10000000, 0x7FFFFFFF, 0xFFFFFFFF, 22,   46,   30,    4096,   4097,   512,     513};
    std::vector<uint8_t> v = input;
    unsigned steps = 1 + rng->below(4);
    for (unsigned s = 0; s < steps; s++) {
        // Read again for each step, since earlier steps change the size. The cases test it because
        // below(0) returns 0, which is no valid index into an empty vector.
        size_t n = v.size();
        switch (rng->below(7)) {
            case 0:
                if (n) v[rng->below((uint32_t)n)] ^= (uint8_t)(1u << rng->below(8));
                break;
            case 1:
                if (n) v[rng->below((uint32_t)n)] = (uint8_t)rng->next();
                break;
            case 2:
                if (n >= 4) {
                    uint32_t val = interesting[rng->below(sizeof interesting / 4)];
                    // The offset is at most n - 4, so either width fits. Bytes go in
                    // little-endian, and the 2-byte form drops the upper half: 0x10000 writes two
                    // zeros.
                    size_t at = rng->below((uint32_t)(n - 3));
                    unsigned width = rng->below(2) ? 4 : 2;
                    for (unsigned i = 0; i < width && at + i < n; i++)
                        v[at + i] = (uint8_t)(val >> (8 * i));
                }
                break;
            case 3:
                v.insert(v.begin() + rng->below((uint32_t)n + 1), 1 + rng->below(8),
                         (uint8_t)rng->next());
                break;
            case 4:
                if (n) {
                    size_t at = rng->below((uint32_t)n);
                    // Never reaches past the end: with n = 10 and at = 7, between 1 and 3 bytes
                    // go.
                    size_t len = 1 + rng->below((uint32_t)std::min<size_t>(16, n - at));
                    v.erase(v.begin() + at, v.begin() + at + len);
                }
                break;
            case 5: {
                // The list of seeds must not be empty, as index 0 is read even then.
                const std::vector<uint8_t> &other = seeds[rng->below((uint32_t)seeds.size())];
                if (!other.empty()) {
                    size_t from = rng->below((uint32_t)other.size());
                    size_t len = 1 + rng->below((uint32_t)(other.size() - from));
                    size_t at = rng->below((uint32_t)n + 1);
                    v.insert(v.begin() + at, other.begin() + from, other.begin() + from + len);
                }
                break;
            }
            default:
                // The new size is at most n - 1, so at least one byte is lost and the result may
                // be empty.
                if (n) v.resize(rng->below((uint32_t)n));  // truncate
                break;
        }
    }
    return v;
}
