// ROM files the catalog looks at: whole-file reads with a limit, the identity
// text of a game image, and the verification of the owner ROMs that features
// ask the user for, with a cache keyed by file size and write time so that
// the launcher's rows can ask every frame without reading the file again.
#include "mods/catalog.h"

#include "platform/digest.h"
#include "platform/plat.h"

#include <cstdio>
#include <cstring>

// Two paths share the readers and digests here. Identification strips a known header and reduces
// the rest of an image to CRC-32 text. Verification takes the path the user chose from the
// catalog's state, answers from the catalog's cache when the file looks unchanged, and otherwise
// reads the file, normalises the bytes in memory and compares their SHA-1 with the digests the
// package accepts. Normalisation has to come before hashing, because dumps of one game differ in
// header or byte order.
bool mod_read_file(const char *path, std::vector<uint8_t> &bytes, std::string *error) {
    int res = plat_read_file_max(path, MOD_READ_LIMIT, bytes);
    if (res == PLAT_READ_OK) return true;
    if (error) {
        *error = res == PLAT_READ_OPEN_FAILED ? std::string("cannot open ") + path
                 : res == PLAT_READ_TOO_LARGE ? std::string("archive is too large")
                                              : std::string("cannot read ") + path;
    }
    return false;
}

std::string mod_sha1_hex(const uint8_t *data, size_t length) {
    uint8_t digest[20];
    char hex[41];
    sha1_digest(data, length, digest);
    digest_hex(digest, sizeof digest, hex);
    return hex;
}

namespace {

std::string crc_text(const uint8_t *data, size_t length) {
    // Eight zero-padded digits and the terminator: 0x1a2b gives "00001a2b", so the text has a
    // fixed width.
    char text[9];
    snprintf(text, sizeof text, "%08x", crc32_buffer(data, length));
    return text;
}

}  // namespace

bool mod_rom_identify_bytes(const std::vector<uint8_t> &data, std::string *identity,
                            std::string *error) {
    size_t n = data.size();
    size_t skip = 0;
    bool ok = false;
    // Requiring more than 16 bytes leaves at least one byte to hash after the header. Empty data
    // falls through to the last branch, where the length test comes before data[0].
    if (n > 16 && data[0] == 'N') {
        ok = memcmp(data.data(), "NES\x1a", 4) == 0;
        skip = 16;
    } else if (n > 16 && data[0] == 'F') {
        ok = memcmp(data.data(), "FDS\x1a", 4) == 0;
        skip = 16;
    } else {
        // A headerless disk image needs 1 + 14 = 15 bytes. Here skip stays 0, so one dump gets the
        // same CRC with or without its 16-byte FDS header.
        ok = n >= 15 && data[0] == 0x01 && memcmp(data.data() + 1, "*NINTENDO-HVC*", 14) == 0;
    }
    if (!ok) {
        if (error) *error = "selected image is not a valid iNES ROM or FDS disk image";
        return false;
    }
    *identity = crc_text(data.data() + skip, n - skip);
    return true;
}

bool mod_rom_identify(const char *path, std::string *identity, std::string *error) {
    std::vector<uint8_t> data;
    return mod_read_file(path, data, error) && mod_rom_identify_bytes(data, identity, error);
}

// ---- Owner ROM verification ------------------------------------------------

namespace {

const char *const EM_DASH = "\xe2\x80\x94";

std::string dash(const char *before, const std::string &after) {
    return std::string(before) + " " + EM_DASH + " " + after;
}

// Bring `d` into the form the declared digests are taken over; false with
// `status` set when the file cannot be normalised.
bool normalize(const mod_external_rom &r, std::vector<uint8_t> &d, std::string *status) {
    std::string size_text = std::to_string(r.size);
    if (r.format == "n64") {
        // The caller has already refused n64 files under 4 bytes, so these reads stay in range.
        uint32_t word = (uint32_t)d[0] << 24 | (uint32_t)d[1] << 16 | (uint32_t)d[2] << 8 | d[3];
        // Swapped pairs: 37 80 40 12 becomes 80 37 12 40, the big-endian order.
        if (word == 0x37804012) {
            for (size_t i = 0; i + 1 < d.size(); i += 2) std::swap(d[i], d[i + 1]);
        } else if (word == 0x40123780) {
            // Reversed words: 40 12 37 80 becomes 80 37 12 40.
            for (size_t i = 0; i + 3 < d.size(); i += 4) {
                std::swap(d[i], d[i + 3]);
                std::swap(d[i + 1], d[i + 2]);
            }
        } else if (word != 0x80371240) {
            *status = "Unrecognized N64 ROM byte order";
            return false;
        }
        return true;
    }
    if (r.format != "nes") return true;
    if (d.size() >= 16 && memcmp(d.data(), "NES\x1a", 4) == 0) {
        // A trainer sits between header and program data, which would break both the size sum and
        // the plain 16-byte cut below.
        if (d[6] & 0x04) {
            *status = "Trainer-bearing NES ROMs are unsupported";
            return false;
        }
        // Bank counts, in units of 16 KiB and 8 KiB: 2 and 1 give 32768 + 8192 = 40960 bytes.
        uint64_t prg = d[4], chr = d[5];
        // NES 2.0 keeps the high four bits of both counts in byte 9; a nibble of 15 selects
        // another size formula.
        if ((d[7] & 0x0c) == 0x08) {
            if ((d[9] & 0x0f) == 0x0f || (d[9] & 0xf0) == 0xf0) {
                *status = "NES 2.0 exponent-sized ROMs are unsupported";
                return false;
            }
            prg |= (uint64_t)(d[9] & 0x0f) << 8;
            chr |= (uint64_t)(d[9] >> 4) << 8;
        }
        uint64_t size = prg * 16384 + chr * 8192;
        if (size != (uint64_t)r.size) {
            *status = dash("Wrong normalized NES size", "expected " + size_text + " bytes");
            return false;
        }
        // The match is exact, so trailing extra bytes are refused too: 40960 bytes of content need
        // a 40976-byte file.
        if (d.size() != size + 16) {
            *status = "Malformed or truncated NES ROM image";
            return false;
        }
        d.erase(d.begin(), d.begin() + 16);
        return true;
    }
    // Without a header the file must already be the bare content.
    if (d.size() != (uint64_t)r.size) {
        *status = dash("Wrong normalized NES size", "expected " + size_text + " bytes");
        return false;
    }
    return true;
}

std::string cache_key(const mod_package &pkg, const mod_external_rom &r) {
    std::string key = pkg.id + ":" + pkg.version + ":" + r.id;
    // Changed digests under the same version give a new key, so an old verdict is not reused.
    for (const std::string &digest : r.normalized_sha1) key += ":" + digest;
    return key;
}

}  // namespace

mod_external_rom_status mod_external_rom_verify(mod_catalog *cat, const mod_package &pkg,
                                                const mod_external_rom &r, bool reverify) {
    mod_external_rom_status out;
    const mod_package_state &st = mod_catalog_package_state(cat, pkg);
    auto chosen = st.resources.find(r.id);
    std::string path = chosen == st.resources.end() ? std::string() : chosen->second;
    if (path.empty()) {
        out.status = r.required ? dash("Not selected", "required before enabling")
                                : dash("Not selected", "optional");
        return out;
    }
    plat_file_info info;
    if (plat_stat(path.c_str(), true, &info) != 0) {
        out.status = "Cannot read selected file";
        return out;
    }
    mod_rom_verify_entry &entry = cat->verify_cache[cache_key(pkg, r)];
    // Failures are answered from here too, until the path, size or write time changes or reverify
    // is set.
    if (!reverify && entry.valid && entry.path == path && entry.size == info.size &&
        entry.write_time == info.write_time) {
        out.verified = entry.verified;
        out.status = entry.status;
        return out;
    }
    std::string status;
    std::vector<uint8_t> data;
    // An nes file is left out because its header may make it 16 bytes longer than r.size.
    if ((r.format == "n64" || r.format == "raw") && info.size != (uint64_t)r.size) {
        status = dash("Wrong size", "expected " + std::to_string(r.size) + " bytes");
    } else if (!mod_read_file(path.c_str(), data, nullptr) ||
               (r.format == "n64" && data.size() < 4)) {
        status = "Cannot read selected file";
    } else if (normalize(r, data, &status)) {
        std::string digest = mod_sha1_hex(data.data(), data.size());
        // Assume a mismatch; an accepted digest below replaces it.
        status = dash("Checksum mismatch", "unsupported ROM revision");
        for (const std::string &accepted : r.normalized_sha1) {
            if (accepted == digest) {
                out.verified = true;
                status = dash("Verified", r.identity);
            }
        }
    }
    entry.path = path;
    // These values predate the read, so a later change to the file's size or write time misses the
    // cache.
    entry.size = info.size;
    entry.write_time = info.write_time;
    entry.verified = out.verified;
    entry.status = status;
    entry.valid = true;
    out.status = status;
    return out;
}
