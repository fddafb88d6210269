// What seats compare before they play together: the build identity of the
// running executable, the ROM's SHA-256, their 32-bit folds for the rollback
// driver, the timing profile and the session reference.
#include <climits>
#include <cstdio>
#include <cstring>

#include "net/session/netplay.h"
#include "platform/digest.h"
#include "platform/plat.h"
#include "platform/plat_version.h"

namespace {

struct identity_state {
    bool built;
    char build_id[96];
    uint8_t build_digest[32];
    uint32_t build_fold;
    char rom_text[65];
    uint32_t rom_fold;
    bool exe_override;
    char exe_path[4096];
};

identity_state g;

// SHA-256 of a whole regular file: false when it cannot be opened, is empty
// or reads short.
bool hash_file(const char *path, uint8_t out[32]) {
    if (!path || !path[0]) return false;
    // Only a regular file: a FIFO or a device would never end.
    plat_file_info st_file;
    if (plat_stat(path, true, &st_file) != 0 || st_file.kind != PLAT_KIND_FILE) return false;
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    bool ok = false;
    if (fseek(f, 0, SEEK_END) == 0) {
        long size = ftell(f);
        if (size > 0 && fseek(f, 0, SEEK_SET) == 0) {
            sha256_state st;
            sha256_init(&st);
            static uint8_t buf[1 << 16];
            long left = size;
            while (left > 0) {
                size_t want = left < (long)sizeof buf ? (size_t)left : sizeof buf;
                size_t got = fread(buf, 1, want, f);
                if (got != want) break;
                sha256_update(&st, buf, got);
                left -= (long)got;
            }
            if (left == 0) {
                sha256_final(&st, out);
                ok = true;
            }
        }
    }
    fclose(f);
    return ok;
}

void build_identity() {
    if (g.built) return;
    g.built = true;
    char path[4096];
    bool have_path;
    if (g.exe_override) {
        snprintf(path, sizeof path, "%s", g.exe_path);
        have_path = path[0] != 0;
    } else {
        have_path = plat_exe_path(path, sizeof path);
        if (!have_path) path[0] = 0;
    }
    memset(g.build_digest, 0, sizeof g.build_digest);
    if (have_path && hash_file(path, g.build_digest)) {
        const uint8_t *d = g.build_digest;
        snprintf(g.build_id, sizeof g.build_id, "%.18s+%02x%02x%02x%02x%02x%02x", plat_version(), d[0], d[1], d[2], d[3],
                 d[4], d[5]);
        g.build_fold = nes_netplay_fold(d);
    } else {
        memset(g.build_digest, 0, sizeof g.build_digest);
        snprintf(g.build_id, sizeof g.build_id, "%s+unhashed", plat_version());
        g.build_fold = 0;
    }
}

struct profile_row {
    const char *model;
    const char *name;
    uint32_t bit;
};
constexpr profile_row profiles[] = {
    {"LLE", "cycle-lle-c1", 1},
    {"HLE", "cycle-hle-c1", 4},
};

const profile_row *profile_of(const char *model) {
    for (const profile_row &p : profiles)
        if (model && !strcmp(model, p.model)) return &p;
    return nullptr;
}

}  // namespace

uint32_t nes_netplay_fold(const uint8_t digest[32]) {
    uint32_t f = 0;
    for (int i = 0; i < 8; i++) {
        const uint8_t *w = digest + 4 * i;
        f ^= (uint32_t)w[0] << 24 | (uint32_t)w[1] << 16 | (uint32_t)w[2] << 8 | w[3];
    }
    return f ? f : 1;
}

const char *nes_netplay_build_id() {
    build_identity();
    return g.build_id;
}

const uint8_t *nes_netplay_build_digest() {
    build_identity();
    return g.build_digest;
}

uint32_t nes_netplay_build_fold() {
    build_identity();
    return g.build_fold;
}

void nes_netplay_identity_set_exe(const char *path) {
    g.exe_override = path != nullptr;
    snprintf(g.exe_path, sizeof g.exe_path, "%s", path ? path : "");
    g.built = false;
}

bool nes_netplay_hash_rom(const char *path) {
    uint8_t d[32];
    if (!hash_file(path, d)) return false;
    digest_hex(d, sizeof d, g.rom_text);
    g.rom_fold = nes_netplay_fold(d);
    return true;
}

const char *nes_netplay_rom_sha256() { return g.rom_text; }
uint32_t nes_netplay_rom_fold() { return g.rom_fold; }

void nes_netplay_base64url(const uint8_t *data, size_t n, char *out) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    uint32_t bits = 0;
    int held = 0;
    for (size_t i = 0; i < n; i++) {
        bits = bits << 8 | data[i];
        held += 8;
        while (held >= 6) {
            held -= 6;
            *out++ = alphabet[(bits >> held) & 63];
        }
    }
    if (held > 0) *out++ = alphabet[(bits << (6 - held)) & 63];
    *out = 0;
}

void nes_netplay_session_reference(const char *text, char *out) {
    uint8_t d[32];
    sha256_digest((const uint8_t *)(text ? text : ""), text ? strlen(text) : 0, d);
    memcpy(out, "sha256:", 7);
    nes_netplay_base64url(d, sizeof d, out + 7);
}

const char *nes_netplay_profile_name(const char *model) {
    const profile_row *p = profile_of(model);
    return p ? p->name : "cycle-unsupported";
}

uint32_t nes_netplay_profile_bit(const char *model) {
    const profile_row *p = profile_of(model);
    return p ? p->bit : 0;
}

bool nes_netplay_profile_ok(uint32_t bit, uint32_t a, uint32_t b) {
    return bit != 0 && (bit & (bit - 1)) == 0 && bit < 256 && (a & bit) && (b & bit);
}
