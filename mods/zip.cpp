// ZIP archive reader for package archives. Every byte of an archive comes from
// a stranger: each offset is checked against the archive size in 64-bit
// arithmetic before it is read, and each name is normalised and confined below
// the destination before anything is written.
//
// Contents: record layout · entry names · directory walk · extraction
#include "mods/zip.h"

#include <cstring>
#include <map>
#include <string_view>

#include "platform/digest.h"
#include "mods/inflate.h"
#include "platform/plat.h"

namespace {

// ---- Record layout ---------------------------------------------------------
const uint32_t SIG_END = 0x06054B50;
const uint32_t SIG_CENTRAL = 0x02014B50;
const uint32_t SIG_LOCAL = 0x04034B50;
const uint64_t END_SIZE = 22;
const uint64_t END_WINDOW = END_SIZE + 65535;  // the end record and a longest comment
const uint64_t CENTRAL_SIZE = 46;
const uint64_t LOCAL_SIZE = 30;

uint16_t rd16(const uint8_t *p) {
    return (uint16_t)(p[0] | p[1] << 8);
}
uint32_t rd32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Whether `length` bytes from `offset` lie inside an archive of `size` bytes.
bool fits(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

void zip_fail(std::string *error, const std::string &message) {
    if (error) *error = message;
}

// ---- Entry names -----------------------------------------------------------
bool is_sep(char c) {
    return c == '/' || c == '\\';
}

// Normalises a name lexically, without looking at the file system: runs of
// separators count as one, "." elements go, and each element followed by ".."
// cancels with it. The name is safe when what remains is a non-empty list of
// plain elements without a separator at its end; `out` then receives them
// joined by '/', the path that extraction writes through.
bool entry_relative_path(const std::string &name, std::string *out) {
    size_t n = name.size();
    if (n == 0 || n > ZIP_MAX_NAME) return false;
    if (is_sep(name[0])) return false;
    char c = name[0];
    if (n >= 2 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && name[1] == ':')
        return false;
    // No file-system path can hold a NUL byte: the name does not convert.
    if (memchr(name.data(), 0, n)) return false;

    std::vector<std::string_view> elems;
    bool trailing = false;  // the normalised form ends with a separator
    size_t i = 0;
    while (i < n) {
        size_t j = i;
        while (j < n && !is_sep(name[j])) j++;
        std::string_view elem(name.data() + i, j - i);
        if (elem == ".") {
            trailing = true;
        } else if (elem == ".." && !elems.empty() && elems.back() != "..") {
            elems.pop_back();
            trailing = true;
        } else {
            elems.push_back(elem);
            trailing = false;
        }
        if (j < n) {
            while (j < n && is_sep(name[j])) j++;
            if (j == n) trailing = true;
        }
        i = j;
    }
    if (elems.empty() || trailing) return false;
    for (std::string_view e : elems) {
        if (e == "..") return false;
    }
    if (out) {
        out->clear();
        for (std::string_view e : elems) {
            if (!out->empty()) out->push_back('/');
            out->append(e);
        }
    }
    return true;
}

// The name that the safety rule looks at: a folder's without its final '/'.
std::string checked_name(const zip_entry &e) {
    return e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name;
}

}  // namespace

bool zip_safe_entry_path(const std::string &name) {
    return entry_relative_path(name, nullptr);
}

// ---- Directory walk --------------------------------------------------------
namespace {

// The same path on a file system that ignores ASCII case (Windows, macOS).
std::string folded(const std::string &path) {
    std::string f = path;
    for (char &c : f)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return f;
}

// Two entries written to one path (the later would silently win), or a file
// that another entry's path runs through as a folder: the name of the first
// clash, or empty.
bool find_clash(const std::vector<zip_entry> &entries, std::string *message) {
    std::map<std::string, const zip_entry *> seen;
    for (const zip_entry &e : entries) {
        auto [at, fresh] = seen.emplace(folded(e.path), &e);
        if (fresh) continue;
        const zip_entry &first = *at->second;
        if (first.is_directory && e.is_directory) continue;   // a folder listed twice is still one folder
        *message = "the archive holds two entries for the same path \"" + e.path + "\" (\"" + first.name +
                   "\" and \"" + e.name + "\"); a package names each file once";
        return true;
    }
    for (const zip_entry &e : entries) {
        for (size_t slash = e.path.find('/'); slash != std::string::npos; slash = e.path.find('/', slash + 1)) {
            auto at = seen.find(folded(e.path.substr(0, slash)));
            if (at == seen.end() || at->second->is_directory) continue;
            *message = "the archive's entry \"" + e.name + "\" lies inside \"" + at->second->name +
                       "\", which is a file; a package names each file once";
            return true;
        }
    }
    return false;
}

// Where the central directory lies and how many entries it lists, from the
// end record; false (and the reason) when there is none or it is unusable.
bool find_directory(const uint8_t *archive, size_t size, uint64_t *dir_offset, uint32_t *count,
                    std::string *error) {
    if (size < END_SIZE) {
        zip_fail(error, "not a ZIP archive");
        return false;
    }
    // The end record nearest the end of the archive wins, so a signature that
    // also occurs inside its comment does not.
    uint64_t lowest = size > END_WINDOW ? size - END_WINDOW : 0;
    uint64_t end = size - END_SIZE;
    while (rd32(archive + end) != SIG_END) {
        if (end == lowest) {
            zip_fail(error, "ZIP end record is missing");
            return false;
        }
        end--;
    }
    *count = rd16(archive + end + 10);
    uint64_t dir_size = rd32(archive + end + 12);
    *dir_offset = rd32(archive + end + 16);
    if (*count > ZIP_MAX_ENTRIES) {
        zip_fail(error, "ZIP central directory is invalid: it lists " + std::to_string(*count) +
                        " entries, more than the " + std::to_string(ZIP_MAX_ENTRIES) +
                        " a package may hold");
        return false;
    }
    if (!fits(*dir_offset, dir_size, size)) {
        zip_fail(error, "ZIP central directory is invalid: it would lie at bytes " + std::to_string(*dir_offset) +
                        " to " + std::to_string(*dir_offset + dir_size) + " of a " + std::to_string(size) +
                        "-byte archive");
        return false;
    }
    return true;
}

// The entry whose central record starts at `pos` (record k + 1 of count),
// and the record's length; false (and the reason) for a record that is cut
// off, encrypted, compressed in another way or names an unsafe path.
bool read_central_record(const uint8_t *archive, size_t size, uint64_t pos, uint32_t k, uint32_t count,
                         zip_entry *e, uint64_t *record_len, std::string *error) {
    if (!fits(pos, CENTRAL_SIZE, size) || rd32(archive + pos) != SIG_CENTRAL) {
        zip_fail(error, "ZIP entry record is invalid: record " + std::to_string(k + 1) + " of " +
                        std::to_string(count) + " at byte " + std::to_string(pos) +
                        " is cut off or has no central-directory signature");
        return false;
    }
    const uint8_t *rec = archive + pos;
    uint16_t flags = rd16(rec + 8);
    uint16_t method = rd16(rec + 10);
    uint64_t name_len = rd16(rec + 28);
    *record_len = CENTRAL_SIZE + name_len + rd16(rec + 30) + rd16(rec + 32);
    if (!fits(pos, *record_len, size)) {
        zip_fail(error, "ZIP entry name is truncated");
        return false;
    }
    e->name.assign((const char *)rec + CENTRAL_SIZE, name_len);
    for (char &c : e->name) {
        if (c == '\\') c = '/';
    }
    if (flags & 1) {
        zip_fail(error, "encrypted ZIP entries are not supported: " + e->name);
        return false;
    }
    if (method != 0 && method != 8) {
        zip_fail(error, "ZIP compression method is not supported: " + e->name + " uses method " +
                        std::to_string(method) + " (only 0, stored, and 8, deflated, are read)");
        return false;
    }
    e->is_directory = !e->name.empty() && e->name.back() == '/';
    e->method = method;
    e->crc32 = rd32(rec + 16);
    e->compressed_size = rd32(rec + 20);
    e->uncompressed_size = rd32(rec + 24);
    e->local_header_offset = rd32(rec + 42);
    if (memchr(e->name.data(), 0, e->name.size())) {
        zip_fail(error, "ZIP entry name contains a NUL byte");
        return false;
    }
    if (!entry_relative_path(checked_name(*e), &e->path)) {
        zip_fail(error, "unsafe ZIP path: " + e->name);
        return false;
    }
    return true;
}

}  // namespace

bool zip_read_directory(const uint8_t *archive, size_t size, std::vector<zip_entry> &entries,
                        std::string *error) {
    uint64_t pos = 0;
    uint32_t count = 0;
    if (!find_directory(archive, size, &pos, &count, error)) return false;
    uint64_t expanded = 0;
    for (uint32_t k = 0; k < count; k++) {
        zip_entry e;
        uint64_t record_len = 0;
        if (!read_central_record(archive, size, pos, k, count, &e, &record_len, error)) return false;
        expanded += e.uncompressed_size;
        if (expanded > ZIP_MAX_EXPANDED) {
            zip_fail(error, "expanded archive exceeds the size limit: the entries up to " + e.name + " expand to " +
                            std::to_string(expanded) + " bytes, more than " + std::to_string(ZIP_MAX_EXPANDED) +
                            " (256 MiB)");
            return false;
        }
        // A stored entry cannot expand; a deflated one that claims far more
        // than any real content deflates to is a bomb.
        if (e.uncompressed_size > ZIP_RATIO_FREE_ENTRY &&
            e.uncompressed_size > ZIP_MAX_ENTRY_RATIO * (uint64_t)e.compressed_size) {
            zip_fail(error, "ZIP entry expands too far: " + e.name + " would grow from " +
                            std::to_string(e.compressed_size) + " to " + std::to_string(e.uncompressed_size) +
                            " bytes, more than " + std::to_string(ZIP_MAX_ENTRY_RATIO) +
                            " times; real package files deflate far less");
            return false;
        }
        entries.push_back(std::move(e));
        pos += record_len;
    }
    if (expanded > ZIP_RATIO_FREE_ARCHIVE && expanded > ZIP_MAX_ARCHIVE_RATIO * (uint64_t)size) {
        zip_fail(error, "expanded archive exceeds the size limit: its " + std::to_string(size) + " bytes expand to " +
                        std::to_string(expanded) + ", more than " + std::to_string(ZIP_MAX_ARCHIVE_RATIO) +
                        " times its size; real packages deflate far less");
        return false;
    }
    std::string clash;
    if (find_clash(entries, &clash)) {
        zip_fail(error, clash);
        return false;
    }
    return true;
}

// ---- Extraction ------------------------------------------------------------
bool zip_extract_all(const uint8_t *archive, size_t size, const std::vector<zip_entry> &entries,
                     const char *dest, std::string *error) {
    int err = plat_make_dirs_err(dest);
    if (err) {
        zip_fail(error, std::string("cannot create staging directory: ") + plat_error_text(err));
        return false;
    }
    std::vector<uint8_t> decoded;
    std::string rel;
    for (const zip_entry &e : entries) {
        // The list normally comes from zip_read_directory, which checked every
        // name; the path written through is the normalised one regardless.
        if (!entry_relative_path(checked_name(e), &rel)) {
            zip_fail(error, "unsafe ZIP path: " + e.name);
            return false;
        }
        if (e.is_directory) {
            err = plat_make_dirs_below(dest, rel.c_str());
            if (err) {
                zip_fail(error,
                     std::string("cannot create archive directory: ") + plat_error_text(err));
                return false;
            }
            continue;
        }

        uint64_t local = e.local_header_offset;
        if (!fits(local, LOCAL_SIZE, size) || rd32(archive + local) != SIG_LOCAL) {
            zip_fail(error, "ZIP local entry is invalid");
            return false;
        }
        uint64_t start =
            local + LOCAL_SIZE + rd16(archive + local + 26) + rd16(archive + local + 28);
        if (!fits(start, e.compressed_size, size)) {
            zip_fail(error, "ZIP entry payload is invalid");
            return false;
        }
        const uint8_t *data;
        if (e.method == 8) {
            if (!inflate_raw(archive + start, e.compressed_size, e.uncompressed_size, decoded)) {
                zip_fail(error, "cannot inflate ZIP entry: " + e.name);
                return false;
            }
            data = decoded.data();
        } else {
            if (e.compressed_size != e.uncompressed_size) {
                zip_fail(error, "stored ZIP entry has inconsistent size");
                return false;
            }
            data = archive + start;
        }
        if (crc32_buffer(data, e.uncompressed_size) != e.crc32) {
            zip_fail(error, "ZIP entry checksum failed: " + e.name);
            return false;
        }

        size_t slash = rel.rfind('/');
        if (slash != std::string::npos) {
            err = plat_make_dirs_below(dest, rel.substr(0, slash).c_str());
            if (err) {
                zip_fail(error, std::string("cannot create archive parent directory: ") +
                                plat_error_text(err));
                return false;
            }
        }
        err = plat_write_file_below(dest, rel.c_str(), data, e.uncompressed_size);
        if (err != 0) {
            zip_fail(error, "cannot extract archive entry: " + e.name + ": " + plat_error_text(err));
            return false;
        }
    }
    return true;
}
