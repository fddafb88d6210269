// Battery saves and the saves folder. A save file is the raw bytes of one save
// region, nothing else, so a file of any other length belongs to something
// else and is never loaded.
#include "cartridge/battery.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cartridge/cart.h"
#include "platform/plat.h"

namespace {

// Null and empty paths count alike. The load and store functions take either as "no save wanted"
// and succeed, while the atomic write reports it as an error.
bool no_path(const char *path) { return !path || !*path; }

}  // namespace

// A null `bytes` is accepted when `length` is 0. `why` is cleared first, so after a success it
// reads as an empty string.
bool cyc_cart_write_atomic(const char *path, const uint8_t *bytes, size_t length, char *why, size_t why_size) {
    if (why && why_size) why[0] = 0;
    if (no_path(path) || (!bytes && length)) {
        if (why && why_size) snprintf(why, why_size, "%s", no_path(path) ? "no file name" : "no bytes to write");
        return false;
    }
    // The platform call gets a local buffer, so it has somewhere to put its message even when the
    // caller passed no `why`.
    char msg[1300];
    if (plat_write_file_atomic(path, bytes, length, msg, sizeof msg)) return true;
    if (why && why_size) snprintf(why, why_size, "%s", msg);
    return false;
}

// A slot with null `data` adds nothing, whatever its size says. The copies below skip the same
// slots, so this sum is exactly the number of bytes they move.
uint64_t cyc_cart_battery_span_size(const cyc_cart_battery_span *spans) {
    uint64_t total = 0;
    for (int i = 0; i < 3; i++)
        if (spans->data[i]) total += spans->size[i];
    return total;
}

// Packs the slots in order 0, 1, 2 with no gaps or markers, so slot order is part of the save
// format: slots of 8192, 0 and 256 bytes make 8448, the last starting at 8192.
bool cyc_cart_battery_span_read(const cyc_cart_battery_span *spans, uint8_t *dst, size_t size) {
    if (size != cyc_cart_battery_span_size(spans) || (!dst && size)) return false;
    for (int i = 0; i < 3; i++) {
        if (!spans->data[i] || !spans->size[i]) continue;
        memcpy(dst, spans->data[i], spans->size[i]);
        dst += spans->size[i];
    }
    return true;
}

// The inverse of the read, walking the slots in the same order. The size is checked before the
// first copy, so a mismatch leaves the storage untouched.
bool cyc_cart_battery_span_write(const cyc_cart_battery_span *spans, const uint8_t *src,
                                 size_t size) {
    if (size != cyc_cart_battery_span_size(spans) || (!src && size)) return false;
    for (int i = 0; i < 3; i++) {
        if (!spans->data[i] || !spans->size[i]) continue;
        memcpy(spans->data[i], src, spans->size[i]);
        src += spans->size[i];
    }
    return true;
}

bool cyc_cart_battery_load_spans(const char *path, int region, const cyc_cart_battery_span *spans) {
    if (no_path(path)) return true;
    uint64_t size = cyc_cart_battery_span_size(spans);
    // Once a path is given, an empty region is an error, even if no file exists there.
    if (size == 0) {
        fprintf(stderr, "save region %u has no nonvolatile storage\n", (unsigned)region);
        return false;
    }
    // One byte more than the region is enough to tell a wrong file.
    std::vector<uint8_t> data;
    bool missing = false;
    char err[256];
    if (!plat_read_file_prefix(path, (size_t)size + 1, data, &missing, err, sizeof err)) {
        if (missing) return true;
        fprintf(stderr, "cannot read save %s: %s\n", path, err);
        return false;
    }
    // For an 8192-byte region a longer file arrives as 8193 bytes and a truncated one as fewer, so
    // one comparison rejects both before storage changes.
    if (data.size() != size) {
        fprintf(stderr, "invalid save %s: expected exactly %zu bytes\n", path, (size_t)size);
        return false;
    }
    return cyc_cart_battery_span_write(spans, data.data(), data.size());
}

bool cyc_cart_battery_store_spans(const char *path, const cyc_cart_battery_span *spans) {
    if (no_path(path)) return true;
    uint64_t size = cyc_cart_battery_span_size(spans);
    // Returns before the file is touched, so a region without storage cannot replace an existing
    // save with an empty one.
    if (size == 0) return false;
    std::vector<uint8_t> data((size_t)size);
    if (!cyc_cart_battery_span_read(spans, data.data(), data.size())) {
        fprintf(stderr, "cannot write save %s; previous file retained\n", path);
        return false;
    }
    // The system's reason (a full disk, a folder that takes no files) is the
    // one thing the player can act on.
    char why[1300];
    if (!cyc_cart_write_atomic(path, data.data(), data.size(), why, sizeof why)) {
        fprintf(stderr, "cannot write save %s (%s); previous file retained\n", path, why);
        return false;
    }
    return true;
}

// The result points into the live cartridge rather than at copies, so a load through it changes
// the running state. Slots start out null and stay so when their place is rejected.
cyc_cart_battery_span cyc_cart_battery_regions(int region) {
    cyc_cart_battery_span out = {};
    cyc_cart_battery_place places[3];
    cyc_cart_battery_layout(&cyc_cart.header, region, places);
    for (int i = 0; i < 3; i++) {
        const cyc_cart_battery_place &p = places[i];
        uint8_t *base = nullptr;
        uint64_t limit = 0;
        // A store kind not listed here leaves `base` null, which drops the slot.
        switch (p.store) {
            case CYC_STORE_WRAM:
                base = cyc_cart.wram;
                limit = sizeof cyc_cart.wram;
                break;
            case CYC_STORE_CHR:
                // The CHR place counts from the start of CHR RAM, which sits `chr_ram_offset`
                // bytes into the CHR buffer.
                base = cyc_cart_medium.chr ? cyc_cart_medium.chr + cyc_cart.chr_ram_offset : nullptr;
                limit = cyc_cart.chr_ram_size;
                break;
            case CYC_STORE_EEPROM:
                base = cyc_cart.eeprom.data;
                limit = sizeof cyc_cart.eeprom.data;
                break;
            case CYC_STORE_EEPROM2:
                base = cyc_cart.eeprom2.data;
                limit = sizeof cyc_cart.eeprom2.data;
                break;
            case CYC_STORE_EXRAM:
                base = cyc_cart.exram;
                limit = sizeof cyc_cart.exram;
                break;
        }
        // A description the memory cannot hold (an unchecked header) keeps
        // nothing there rather than reaching past it.
        if (!base || !p.size || (uint64_t)p.offset + p.size > limit) continue;
        out.data[i] = base + p.offset;
        out.size[i] = p.size;
    }
    return out;
}

bool cyc_cart_battery_load(const char *path, int region) {
    cyc_cart_battery_span spans = cyc_cart_battery_regions(region);
    return cyc_cart_battery_load_spans(path, region, &spans);
}

bool cyc_cart_battery_store(const char *path, int region) {
    cyc_cart_battery_span spans = cyc_cart_battery_regions(region);
    return cyc_cart_battery_store_spans(path, &spans);
}

bool cyc_cart_save_path(const char *image_path, const char *extension, char *out, size_t size) {
    if (!image_path || !extension || !out || !size) return false;
    const char *exe = plat_user_dir();
    // The limit leaves room in `saves` for "/saves" and the terminator; a longer folder falls back
    // to the current directory.
    const char *folder = strlen(exe) < 900 ? exe : ".";

    const char *name = image_path;
    for (const char *p = image_path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    // Searching from `name` keeps dots in folder names out of it: "roms.v1/game.b.nes" gives the
    // stem "game.b".
    const char *dot = strrchr(name, '.');
    int stem = (int)(dot ? dot - name : (ptrdiff_t)strlen(name));

    char saves[1024];
    snprintf(saves, sizeof saves, "%s/saves", folder);
    char msg[512];
    if (!plat_make_dirs(saves, msg, sizeof msg)) return false;
    int n = snprintf(out, size, "%s/%.*s.%s", saves, stem, name, extension);
    // `snprintf` returns the length it needed without the terminator, so `n` equal to `size`
    // already means a cut name.
    return n >= 0 && (size_t)n < size;
}
