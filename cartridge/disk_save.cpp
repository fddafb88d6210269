// Disk saves: the sides a disk game changed, kept in a file of their own
// beside the program and put back at the next start, so that the image file
// is never written. Also the IPS patch form (the saves of another emulator,
// imported at start-up and exported with every save), and side names.
//
// [file]     identity, the file's form, reading and checking it
// [ips]      IPS import and export
// [startup]  cyc_disk_save_load
// [save]     writing, the per-frame trigger, status text

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cartridge/battery.h"
#include "cartridge/disk_save.h"
#include "cartridge/event_kinds.h"
#include "cartridge/fds.h"
#include "platform/digest.h"
#include "platform/plat.h"

namespace {

constexpr uint8_t save_magic[8] = {'T', 'B', 'F', 'D', 'S', 'A', 'V', 0x1A};

void put16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
void put64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint16_t get16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint64_t get64(const uint8_t *p) { return (uint64_t)get32(p) | (uint64_t)get32(p + 4) << 32; }

using save_module = cyc_disk_save_state;

// A reference into the cartridge state, so assigning save_module{} to m clears that state in place
// and does not bind the name to another object.
save_module &m = cyc_cartridge.disk_save;

// A path kept with its terminating zero; none (or an empty one) leaves it
// empty.
void keep_path(std::vector<char> &kept, const char *path) {
    kept.clear();
    if (path && *path) kept.assign(path, path + strlen(path) + 1);
}

// The format always gets one long argument. Texts without a conversion ignore it, and "SAVED F%ld"
// prints it as the frame. A text too long for m.status is cut there.
void status_text(const char *format, long frame = 0) {
    snprintf(m.status, sizeof m.status, format, frame);
}

}  // namespace

// ---- [file] -------------------------------------------------------------------

void cyc_disk_compute_identity(const cyc_fds_image_layout *layout, cyc_disk_image_identity *out) {
    // Both digests cover exactly side_size * side_count bytes behind the header, for instance
    // 131,000 for two sides of 65,500. A short image therefore has the identity of the same image
    // padded with zeros, and bytes past the last side do not count.
    memset(out, 0, sizeof *out);
    const uint64_t nominal = (uint64_t)layout->side_size * layout->side_count;
    uint32_t crc = 0;
    uint64_t fnv = 0xCBF29CE484222325ull;
    const uint8_t zero = 0;
    for (uint64_t i = 0; i < nominal; i++) {
        const uint64_t at = layout->header_size + i;
        const uint8_t *b = at < layout->size ? layout->data + at : &zero;
        fnv = (fnv ^ *b) * 0x100000001B3ull;
    }
    // The CRC runs over the bytes present, then the zeros that pad them.
    const uint64_t present = layout->size > layout->header_size
                                 ? std::min<uint64_t>(layout->size - layout->header_size, nominal)
                                 : 0;
    crc = crc32_update(crc, layout->data + layout->header_size, (size_t)present);
    static const uint8_t zeros[4096] = {};
    for (uint64_t left = nominal - present; left;) {
        const size_t n = (size_t)std::min<uint64_t>(left, sizeof zeros);
        crc = crc32_update(crc, zeros, n);
        left -= n;
    }
    out->crc32 = crc;
    out->fnv64 = fnv;
    out->nominal_size = (uint32_t)nominal;
    out->side_count = (uint16_t)layout->side_count;
    // A QuickDisk side of 65,536 bytes becomes 0 in 16 bits, while 65,500 is kept whole. The
    // save's field is compared with a value cut in the same way, so this narrowing and the one in
    // the file must stay alike.
    out->side_size = (uint16_t)layout->side_size;
}

namespace {

// The three bytes land at offset 32 of the head. cyc_disk_save_parse does not compare them, so a
// save made under different options is still accepted.
void option_bytes(const cyc_fds_load_options &o, uint8_t *p) {
    p[0] = o.profile != 0;
    p[1] = o.crc_mode == 1;
    p[2] = o.write_position == 1 ? 2 : 0;
}

}  // namespace

// Returns the size needed in either case, and writes nothing when the buffer is null or too small.
// A caller measures with a null buffer first, then allocates and calls again.
size_t cyc_disk_save_serialize(const cyc_disk_save_file *save, uint8_t *buffer, size_t capacity) {
    size_t need = CYC_DISK_SAVE_HEAD + 4;
    for (uint32_t i = 0; i < save->record_count; i++) need += 12 + save->records[i].length;
    if (!buffer || capacity < need) return need;
    // Clearing the head leaves the unused word at byte 36 zero, which cyc_disk_save_parse insists
    // on.
    memset(buffer, 0, CYC_DISK_SAVE_HEAD);
    memcpy(buffer, save_magic, 8);
    put32(buffer + 8, save->version);
    put32(buffer + 12, save->identity.crc32);
    put64(buffer + 16, save->identity.fnv64);
    put32(buffer + 24, save->identity.nominal_size);
    put16(buffer + 28, save->identity.side_count);
    put16(buffer + 30, save->identity.side_size);
    memcpy(buffer + 32, save->option_bytes, 3);
    // The count has one byte, so the caller must keep record_count at 255 or below;
    // cyc_disk_save_write stops adding records there.
    buffer[35] = (uint8_t)save->record_count;
    uint8_t *p = buffer + CYC_DISK_SAVE_HEAD;
    for (uint32_t i = 0; i < save->record_count; i++) {
        const cyc_disk_save_record &r = save->records[i];
        p[0] = (uint8_t)r.side;
        p[1] = p[2] = p[3] = 0;
        put32(p + 4, r.length);
        put32(p + 8, crc32_buffer(r.data, r.length));
        memcpy(p + 12, r.data, r.length);
        p += 12 + r.length;
    }
    put32(p, crc32_buffer(buffer, (size_t)(p - buffer)));
    return need;
}

// The largest file the parser can accept for this many sides: each side at most once, each at the
// full record size. read_disk_save uses it to bound how much it reads.
uint64_t cyc_disk_save_size_limit(uint32_t side_count) {
    return CYC_DISK_SAVE_HEAD + 4 + (uint64_t)side_count * (12 + CYC_DISK_SAVE_MAX_SIDE);
}

// The records point into data, not at copies, so data must outlive them, and the array needs room
// for identity->side_count entries. The count stays 0 unless the result is CYC_DISK_SAVE_OK, even
// though some records may be filled in already.
int cyc_disk_save_parse(const uint8_t *data, size_t size, const cyc_disk_image_identity *identity,
                        cyc_disk_save_record *records, uint32_t *record_count) {
    *record_count = 0;
    if (size < CYC_DISK_SAVE_HEAD + 4 || memcmp(data, save_magic, 8) != 0) return CYC_DISK_SAVE_CORRUPT;
    // The checksum over the whole file comes before the version, so a damaged version field reads
    // as corrupt and not as a newer file. A later form is recognised as newer only if it keeps the
    // magic, the place of the version and this closing checksum.
    if (get32(data + size - 4) != crc32_buffer(data, size - 4)) return CYC_DISK_SAVE_CORRUPT;
    const uint32_t version = get32(data + 8);
    if (version >= 2) return CYC_DISK_SAVE_NEWER;
    if (version != 1) return CYC_DISK_SAVE_CORRUPT;
    if (get32(data + 36) != 0) return CYC_DISK_SAVE_CORRUPT;
    const uint32_t count = data[35];
    if (count > identity->side_count) return CYC_DISK_SAVE_CORRUPT;
    const size_t end = size - 4;
    size_t at = CYC_DISK_SAVE_HEAD;
    int previous = -1;
    for (uint32_t i = 0; i < count; i++) {
        if (end - at < 12) return CYC_DISK_SAVE_CORRUPT;
        const uint8_t *p = data + at;
        // Sides must rise strictly, which also rules out duplicates: 0, 2 passes, while 2, 0 and
        // 1, 1 do not. Starting previous at -1 lets side 0 come first.
        if (p[0] >= identity->side_count || (int)p[0] <= previous) return CYC_DISK_SAVE_CORRUPT;
        if (p[1] || p[2] || p[3]) return CYC_DISK_SAVE_CORRUPT;
        const uint32_t length = get32(p + 4);
        // The subtraction cannot wrap because at least 12 bytes were found to remain above.
        // Comparing the length with what is left, instead of adding it to the position, also keeps
        // a huge length from overflowing.
        if (length == 0 || length > CYC_DISK_SAVE_MAX_SIDE || length > end - at - 12) return CYC_DISK_SAVE_CORRUPT;
        if (get32(p + 8) != crc32_buffer(p + 12, length)) return CYC_DISK_SAVE_CORRUPT;
        records[i] = {p[0], length, p + 12};
        previous = p[0];
        at += 12 + (size_t)length;
    }
    // The records must end exactly at the closing checksum; surplus bytes make the file corrupt
    // even when that checksum matches.
    if (at != end) return CYC_DISK_SAVE_CORRUPT;
    // The identity is compared last, so "made for a different disk image" is said only of a file
    // whose own structure is sound.
    if (get32(data + 12) != identity->crc32 || get64(data + 16) != identity->fnv64 ||
        get32(data + 24) != identity->nominal_size || get16(data + 28) != identity->side_count ||
        get16(data + 30) != identity->side_size)
        return CYC_DISK_SAVE_OTHER_IMAGE;
    *record_count = count;
    return CYC_DISK_SAVE_OK;
}

const char *cyc_disk_save_problem_text(int problem) {
    switch (problem) {
    case CYC_DISK_SAVE_OK: return "fine";
    case CYC_DISK_SAVE_NEWER: return "written by a newer version";
    case CYC_DISK_SAVE_OTHER_IMAGE: return "made for a different disk image";
    default: return "corrupt or truncated";
    }
}

// The result comes from malloc and the caller releases it with free. An empty file gives a
// non-null pointer with size 0, so null means failure alone, and missing tells an absent file from
// an unreadable one.
uint8_t *cyc_disk_read_file(const char *path, size_t *size, bool *missing) {
    *size = 0;
    *missing = false;
    std::vector<uint8_t> bytes;
    char err[256];
    if (!plat_read_file(path, bytes, err, sizeof err)) {
        *missing = !plat_file_exists(path);
        return nullptr;
    }
    uint8_t *out = (uint8_t *)malloc(bytes.empty() ? 1 : bytes.size());
    if (!out) return nullptr;
    if (!bytes.empty()) memcpy(out, bytes.data(), bytes.size());
    *size = bytes.size();
    return out;
}

// ---- [ips] ----------------------------------------------------------------------

namespace {

uint32_t be24(const uint8_t *p) { return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]; }
uint32_t be16(const uint8_t *p) { return (uint32_t)p[0] << 8 | p[1]; }

// Applies an IPS patch to `image`; false for anything that is not one.
bool ips_apply(const uint8_t *patch, size_t size, const std::vector<uint8_t> &image, std::vector<uint8_t> &out) {
    // Works in two passes: the first checks each record against the patch's end and finds the size
    // of the result, the second writes. Nothing is put into out until the whole patch has been
    // accepted.
    if (size < 5 || memcmp(patch, "PATCH", 5) != 0) return false;
    // First pass: the records' extent and the truncation length.
    uint64_t patched = image.size();
    size_t at = 5;
    bool ended = false;
    uint64_t truncate = 0;
    bool has_truncate = false;
    while (at + 3 <= size) {
        // The end mark stands where a record's offset would, so it has to be tested before those
        // three bytes are read as a number.
        if (memcmp(patch + at, "EOF", 3) == 0) {
            ended = true;
            at += 3;
            if (at + 3 <= size) {
                truncate = be24(patch + at);
                has_truncate = true;
            }
            break;
        }
        if (size - at < 5) return false;
        const uint32_t offset = be24(patch + at);
        const uint32_t n = be16(patch + at + 3);
        at += 5;
        uint64_t length = n;
        // A length of zero marks a run: two bytes of repeat count and one byte of value follow in
        // place of literal data.
        if (n == 0) {
            if (size - at < 3) return false;
            length = be16(patch + at);
            at += 3;
        } else {
            if (size - at < n) return false;
            at += n;
        }
        patched = std::max<uint64_t>(patched, (uint64_t)offset + length);
    }
    if (!ended) return false;
    // The optional length after the end mark may not shorten the result. One equal to or above the
    // patched size is accepted and changes nothing.
    if (has_truncate && truncate < patched) return false;
    // The output may be longer than the image when records reach past its end; bytes there that no
    // record covers stay zero.
    out.assign((size_t)patched, 0);
    memcpy(out.data(), image.data(), image.size());
    at = 5;
    // This walk has no bounds checks of its own. It relies on the first pass having stepped over
    // the same records, so both must advance in the same way. Where records overlap, the later one
    // wins.
    while (memcmp(patch + at, "EOF", 3) != 0) {
        const uint32_t offset = be24(patch + at);
        const uint32_t n = be16(patch + at + 3);
        at += 5;
        if (n == 0) {
            memset(out.data() + offset, patch[at + 2], be16(patch + at));
            at += 3;
        } else {
            memcpy(out.data() + offset, patch + at, n);
            at += n;
        }
    }
    return true;
}

// The sides in their file form, rebuilt from the drive's raw sides.
std::vector<uint8_t> file_form(bool *cut) {
    *cut = false;
    const uint32_t count = m.layout.side_count;
    const bool header = m.layout.header_size != 0;
    // The layout is fixed at 65,500 bytes a side behind a 16-byte header if the image had one, so
    // two sides with a header take 131,016 bytes. Space after a side's last block stays zero.
    std::vector<uint8_t> out((header ? 16 : 0) + (size_t)count * 65500, 0);
    if (header) {
        memcpy(out.data(), "FDS\x1A", 4);
        out[4] = (uint8_t)count;
    }
    for (uint32_t s = 0; s < count; s++) {
        uint8_t *side = out.data() + (header ? 16 : 0) + (size_t)s * 65500;
        size_t length = 0;
        const uint8_t *d = cyc_fds_side_data(s, &length);
        size_t put = 0, at = 0;
        uint32_t file_size = 0;
        while (d && at < length) {
            while (at < length && d[at] != 0x80) at++;
            // Steps from the 0x80 start mark onto the block code, which belongs to the file form;
            // the gap and the mark do not.
            if (++at >= length) break;
            const uint8_t code = d[at];
            size_t n = 1;
            if (code == 1) n = 56;
            else if (code == 2) n = 2;
            else if (code == 3) {
                n = 16;
                // The size of a file's data stands in its header block and must be carried over to
                // the data block that follows. Bytes 0x00, 0x20 give 8192, and the code 4 block is
                // then 8193 bytes long with its code byte.
                if (at + 14 < length) file_size = d[at + 13] | d[at + 14] << 8;
            } else if (code == 4) n = (size_t)file_size + 1;
            // A block that runs past the end of the raw side is dropped whole, and the side ends
            // with the block before it.
            if (n > length - at) break;
            for (size_t i = 0; i < n; i++, put++)
                if (put < 65500) side[put] = d[at + i];
                else *cut = true;
            // The two bytes after a block are its CRC on the raw side, which the file form leaves
            // out.
            at += n + 2;
        }
    }
    return out;
}

void put_be(std::vector<uint8_t> &out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) out.push_back((uint8_t)(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> cyc_disk_ips_diff(const std::vector<uint8_t> &from, const std::vector<uint8_t> &to) {
    std::vector<uint8_t> out = {'P', 'A', 'T', 'C', 'H'};
    const size_t n = std::min(from.size(), to.size());
    // Only the length common to both is compared; bytes beyond the shorter one never enter the
    // patch.
    auto differs = [&](size_t i) { return i < n && from[i] != to[i]; };
    // Bytes from i on that equal to[i] and differ from the original.
    auto run_at = [&](size_t i, size_t cap) {
        size_t r = 0;
        while (r < cap && differs(i + r) && to[i + r] == to[i]) r++;
        return r;
    };
    size_t i = 0;
    while (i < n) {
        if (!differs(i)) {
            i++;
            continue;
        }
        const size_t run = run_at(i, 65535);
        // A run record costs 8 bytes (offset 3, zero length 2, count 2, value 1) and a literal one
        // costs 5 plus its data. At 3 equal bytes the two tie at 8, and from 4 on the run is
        // smaller.
        if (run >= 4) {
            put_be(out, (uint32_t)i, 3);
            put_be(out, 0, 2);
            put_be(out, (uint32_t)run, 2);
            out.push_back(to[i]);
            i += run;
            continue;
        }
        size_t length = 0;
        while (length < 65535 && differs(i + length)) {
            // Leaving a literal for a run costs 8 bytes, and 5 more if another literal must
            // follow, 13 together. A run of 14 is the shortest that gains even then. The loop
            // takes at least one byte, so i always moves on.
            if (length > 0 && run_at(i + length, 14) == 14) break;
            length++;
        }
        put_be(out, (uint32_t)i, 3);
        put_be(out, (uint32_t)length, 2);
        out.insert(out.end(), to.begin() + (ptrdiff_t)i, to.begin() + (ptrdiff_t)(i + length));
        i += length;
    }
    out.insert(out.end(), {'E', 'O', 'F'});
    return out;
}

bool cyc_disk_export_ips(const char *path) {
    bool cut = false;
    const std::vector<uint8_t> rebuilt = file_form(&cut);
    // The patch is made against the image as loaded, not against the last export, so each export
    // holds all changes by itself.
    const std::vector<uint8_t> patch = cyc_disk_ips_diff(m.image, rebuilt);
    char why[1300];
    bool ok = cyc_cart_write_atomic(path, patch.data(), patch.size(), why, sizeof why);
    if (!ok) fprintf(stderr, "cannot write %s (%s)\n", path, why);
    // Cutting only warns. The patch is written all the same, and the result reports the write
    // alone.
    if (cut) fprintf(stderr, "--fds-export-ips: a side's blocks exceed 65500 bytes; cut there\n");
    return ok;
}

// Takes the sides of a patched image that differ from the drive's; the count
// of sides replaced, or -1 when the patch is not one for this image.
int cyc_disk_import_ips(const uint8_t *patch, size_t size) {
    std::vector<uint8_t> patched;
    // The patch is applied to the original image, not to the sides now in the drive, which may
    // already hold a disk save.
    if (!ips_apply(patch, size, m.image, patched)) return -1;
    cyc_fds_image_layout layout;
    if (!cyc_fds_parse_image(patched.data(), patched.size(), m.options.force_quickdisk != 0, &layout) ||
        layout.side_count != m.layout.side_count)
        return -1;
    const int profile = m.options.profile >= 0 && m.options.profile <= 2 ? m.options.profile : 0;
    int replaced = 0;
    std::vector<uint8_t> raw;
    for (uint32_t s = 0; s < layout.side_count; s++) {
        // The first call, without a buffer, only counts the bytes; the second fills a buffer of
        // that size.
        raw.resize(cyc_fds_build_side(&layout, s, profile, m.options.crc_mode == 1, nullptr, 0));
        cyc_fds_build_side(&layout, s, profile, m.options.crc_mode == 1, raw.data(), raw.size());
        size_t length = 0;
        const uint8_t *current = cyc_fds_side_data(s, &length);
        // Sides equal to the drive's are left alone and not counted, so a patch holding what the
        // drive already has returns 0, which is success.
        if (current && length == raw.size() && memcmp(current, raw.data(), length) == 0) continue;
        if (!cyc_fds_replace_side(s, raw.data(), raw.size())) return -1;
        replaced++;
    }
    return replaced;
}

// ---- [startup] --------------------------------------------------------------------

namespace {

// True means start-up may go on, with the save put back or with no file there yet. False means a
// file exists that could not be used, and cyc_disk_save_load then fails too.
bool read_disk_save(const char *path) {
    const uint64_t limit = cyc_disk_save_size_limit(m.identity.side_count);
    plat_file_info info = {};
    const int st = plat_stat(path, true, &info);
    if (st == ENOENT) {
        printf("fds: no disk save yet at %s; writes will be saved there\n", path);
        fflush(stdout);
        return true;
    }
    // Stays at corrupt for a file above the size limit, which never reaches the parser.
    int problem = CYC_DISK_SAVE_CORRUPT;
    std::vector<uint8_t> bytes;
    if (st == 0 && info.kind == PLAT_KIND_FILE && info.size > limit) {
        // Larger than any save of this image: not read at all.
    } else {
        bool missing = false;
        char err[256] = "";
        // One byte more than the limit is requested so that an oversized file shows itself: with a
        // limit of 1000, getting 1001 bytes proves it too long without reading the rest. A stat
        // error other than "not found" also comes through here, and the read supplies the message.
        if (!plat_read_file_prefix(path, (size_t)limit + 1, bytes, &missing, err, sizeof err)) {
            if (missing) {
                printf("fds: no disk save yet at %s; writes will be saved there\n", path);
                fflush(stdout);
                return true;
            }
            fprintf(stderr, "cannot read disk save %s: %s\n", path, err);
            return false;
        }
        if (bytes.size() <= limit) {
            std::vector<cyc_disk_save_record> records(m.identity.side_count + 1);
            uint32_t count = 0;
            problem = cyc_disk_save_parse(bytes.data(), bytes.size(), &m.identity, records.data(), &count);
            if (problem == CYC_DISK_SAVE_OK) {
                // The records point into bytes, so the sides have to be put back while that buffer
                // is alive.
                for (uint32_t i = 0; i < count; i++)
                    if (!cyc_fds_replace_side(records[i].side, records[i].data, records[i].length)) {
                        fprintf(stderr, "disk save %s: side %u could not be put back\n", path, records[i].side);
                        return false;
                    }
                printf("fds: disk save %s: %u changed side%s put back\n", path, count, count == 1 ? "" : "s");
                fflush(stdout);
                m.loaded = true;
                m.load_kind = 0;
                m.load_sides = count;
                m.load_size = bytes.size();
                status_text("SAVE LOADED");
                return true;
            }
        }
    }
    fprintf(stderr, "disk save %s is %s; not applied, left as it is (move it away to start from the image)\n", path,
            cyc_disk_save_problem_text(problem));
    return false;
}

}  // namespace

bool cyc_disk_save_load(const char *save_path, const char *import_path, const char *export_path, const uint8_t *image,
                        size_t image_size, const cyc_fds_load_options *options) {
    m = save_module{};
    // -1 stands for no unsaved change; frame 0 could be a real start, so zero would not do.
    m.unsaved_since = -1;
    keep_path(m.save_path, save_path);
    keep_path(m.export_path, export_path);
    // The module keeps its own copy because the parsed layout points into these bytes and the
    // exports are compared with them. Changing or resizing m.image later would leave m.layout.data
    // dangling.
    m.image.assign(image, image + image_size);
    if (options) m.options = *options;
    else cyc_fds_load_options_init(&m.options);
    if (!cyc_fds_parse_image(m.image.data(), m.image.size(), m.options.force_quickdisk != 0, &m.layout)) return false;
    cyc_disk_compute_identity(&m.layout, &m.identity);
    m.active = true;
    if (import_path || export_path) {
        if (m.layout.format == CYC_FDS_FORMAT_QUICKDISK) {
            fprintf(stderr, "--fds-export-ips / --fds-import-ips: Mesen 0.9.9 has no .qd saves\n");
            return false;
        }
        // file_form always builds exactly this size, and the patch compares byte by byte, so an
        // image of another length would not line up with it.
        if (image_size != (size_t)m.layout.header_size + (size_t)m.layout.side_count * 65500) {
            fprintf(stderr, "--fds-export-ips / --fds-import-ips: the image is not a whole number of sides (%zu bytes)\n",
                    image_size);
            return false;
        }
    }
    status_text(m.save_path.empty() ? "SAVING OFF" : "NO SAVE YET");
    if (!m.save_path.empty() && !read_disk_save(m.save_path.data())) return false;
    // Taken after the disk save went in and before the import: what the save put back counts as
    // stored, while a revision change made by the import is left for the next save to write.
    m.saved_revision = cyc_fds_revision();
    if (import_path) {
        size_t size = 0;
        bool missing = false;
        uint8_t *patch = cyc_disk_read_file(import_path, &size, &missing);
        if (!patch) {
            fprintf(stderr, "cannot read %s\n", import_path);
            return false;
        }
        const int sides = cyc_disk_import_ips(patch, size);
        free(patch);
        if (sides < 0) {
            fprintf(stderr, "%s is not a Mesen disk save for this image\n", import_path);
            return false;
        }
        printf("fds: Mesen save %s: %u side%s from it%s\n", import_path, (unsigned)sides, sides == 1 ? "" : "s",
               m.save_path.empty() ? "" : " (written to the disk save at the next save)");
        fflush(stdout);
        m.loaded = true;
        m.load_kind = 1;
        m.load_sides = (uint32_t)sides;
        m.load_size = size;
        status_text("MESEN SAVE LOADED");
    }
    return true;
}

// Reports the load kept by cyc_disk_save_load: kind 0 for the disk save, 1 for an imported patch.
// If both were applied, the import's figures have replaced the save's. The size is capped to fit
// 32 bits.
void cyc_disk_save_record_load_event() {
    if (m.active && m.loaded)
        cyc_fds_event_sink(CYC_EV_FDS_LOAD, m.load_kind, m.load_sides, (uint32_t)std::min<uint64_t>(m.load_size, UINT32_MAX));
}

// ---- [save] ----------------------------------------------------------------------

bool cyc_disk_save_write(int reason) {
    // With nothing to save the answer is true, so false always means that a write was tried and
    // failed.
    if (!m.active || !cyc_fds_is_loaded() || cyc_fds_revision() == m.saved_revision) return true;
    // The changed sides, within what the loader accepts: a side named in
    // one byte, 255 records, 1 MiB a side.
    cyc_disk_save_file file = {};
    file.version = 1;
    file.identity = m.identity;
    option_bytes(m.options, file.option_bytes);
    std::vector<cyc_disk_save_record> records;
    bool fits = true;
    for (uint32_t s = 0; s < cyc_fds_side_count(); s++) {
        size_t length = 0, original = 0;
        const uint8_t *d = cyc_fds_side_data(s, &length);
        const uint8_t *o = cyc_fds_side_original(s, &original);
        // Changes are measured against the original side, not the last save, so every file is
        // complete by itself, and a side that is back to its original bytes drops out.
        if (length == original && memcmp(d, o, length) == 0) continue;
        // One side that does not fit fails the whole save: the loop goes on, but the file is not
        // written and the older one stays, instead of a save that lacks a side.
        if (s > 255 || length == 0 || length > CYC_DISK_SAVE_MAX_SIDE || records.size() == 255) {
            fits = false;
            continue;
        }
        records.push_back({s, (uint32_t)length, d});
    }
    file.records = records.data();
    file.record_count = (uint32_t)records.size();
    bool ok = true;
    if (!m.save_path.empty()) {
        std::vector<uint8_t> bytes(cyc_disk_save_serialize(&file, nullptr, 0));
        cyc_disk_save_serialize(&file, bytes.data(), bytes.size());
        // The system's reason (a full disk, a folder that takes no files) is
        // what the player can act on.
        char why[1300] = "a changed side is larger than a disk save holds";
        ok = fits && cyc_cart_write_atomic(m.save_path.data(), bytes.data(), bytes.size(), why, sizeof why);
        // The lowest bit carries the success: reason 1 gives 3 when saved and 2 when failed,
        // reason 4 gives 9 or 8.
        cyc_fds_event_sink(CYC_EV_FDS_SAVE, reason * 2 + ok, file.record_count, (uint32_t)bytes.size());
        if (ok) {
            m.saves++;
            printf("[cyc disk] f=%ld saved %u changed side%s to %s\n", m.frame, file.record_count,
                   file.record_count == 1 ? "" : "s", m.save_path.data());
            fflush(stdout);
            status_text("SAVED F%ld", m.frame);
        } else {
            m.failed_saves++;
            fprintf(stderr, "cannot write disk save %s (%s); previous file retained\n", m.save_path.data(), why);
            status_text("SAVE FAILED F%ld", m.frame);
        }
    }
    // The export runs even if the disk save failed, and it may be the only output. A failure of
    // either leaves the changes marked unsaved, so both are written again next time.
    if (!m.export_path.empty() && !cyc_disk_export_ips(m.export_path.data())) ok = false;
    if (ok) {
        m.saved_revision = cyc_fds_revision();
        m.unsaved_since = -1;
    } else {
        // Restarting both counts spaces out the retries; otherwise a failed write past the
        // 3600-frame limit would be repeated on every frame.
        m.unsaved_since = m.frame;
        m.motor_off_frames = 0;
    }
    return ok;
}

// Meant to run once a frame, since the motor-off count goes up by one per call. A change first
// seen at frame 1000 with the motor off is written at frame 1059; if the motor never stops, at
// frame 4600.
void cyc_disk_save_tick(int32_t frame) {
    m.frame = frame;
    if (!m.active || !cyc_fds_is_loaded()) return;
    if (cyc_fds_revision() == m.saved_revision) {
        m.unsaved_since = -1;
        return;
    }
    if (m.unsaved_since < 0) {
        m.unsaved_since = frame;
        m.motor_off_frames = 0;
        if (!m.save_path.empty()) status_text("UNSAVED");
    }
    if (cyc_fds_motor_on()) {
        // The 60 frames must be consecutive, so a motor that starts again begins the count anew
        // and a save does not fall between two writes of one session.
        m.motor_off_frames = 0;
    } else if (++m.motor_off_frames == 60) {
        cyc_disk_save_write(1);
        return;
    }
    if (frame - m.unsaved_since >= 3600) cyc_disk_save_write(4);
}

uint32_t cyc_disk_saves_written() { return m.saves; }
uint32_t cyc_disk_saves_failed() { return m.failed_saves; }

const char *cyc_disk_save_status_text() { return m.active ? m.status : ""; }

// Null both before a load and when saving is off, so callers must check before printing it.
const char *cyc_disk_save_path() { return m.active && !m.save_path.empty() ? m.save_path.data() : nullptr; }

// Writes nothing. Changes to be kept must go through cyc_disk_save_write first, which needs the
// paths and the revision cleared here.
void cyc_disk_save_forget() { m = save_module{}; }
