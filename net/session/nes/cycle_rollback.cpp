// The rollback state blob, its digests, its cache and its timing.
#include "net/session/nes/cycle_rollback.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char MARKER[8] = {'C', 'Y', 'C', 'R', 'B', 'I', 'N', '2'};
constexpr uint32_t FNV_BASIS = 0x811C9DC5u;
constexpr uint32_t FNV_PRIME = 16777619u;

struct timing_ring {
    float samples[CYCLE_RB_TIMING_SAMPLES];
    uint64_t count;
};

struct blob_state {
    const cycle_rollback_machine *machine;
    uint8_t *blob;  // kept between saves, `capacity` bytes of room
    size_t capacity;
    size_t size;
    bool valid;
    uint32_t digests[4];
    timing_ring timing[3];  // save, load, digest
};

blob_state g;

uint64_t now_us() {
    return (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sample(int ring, uint64_t since) {
    timing_ring &r = g.timing[ring];
    r.samples[r.count % CYCLE_RB_TIMING_SAMPLES] = (float)(now_us() - since);
    r.count++;
}

void fnv(uint32_t &h, const uint8_t *bytes, size_t n) {
    for (size_t i = 0; i < n; i++) h = (h ^ bytes[i]) * FNV_PRIME;
}

// The master and a partition over the same bytes in one pass: each step
// waits on its multiply, so the two chains run side by side for the price
// of one.
void fnv_both(uint32_t &a, uint32_t &b, const uint8_t *bytes, size_t n) {
    uint32_t x = a, y = b;
    for (size_t i = 0; i < n; i++) {
        x = (x ^ bytes[i]) * FNV_PRIME;
        y = (y ^ bytes[i]) * FNV_PRIME;
    }
    a = x, b = y;
}

uint32_t get32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void log_line(const char *what, const char *error) {
    fprintf(stderr, "[cycle rollback] %s: %s\n", what, error);
    fflush(stderr);
}

}  // namespace

int cycle_rollback_tag_part(const uint8_t tag[4]) {
    if (!memcmp(tag, "AOUT", 4)) return -1;
    for (const char *t : {"CPU ", "HW  ", "CART", "TIME", "REGN"})
        if (!memcmp(tag, t, 4)) return CYCLE_RB_PART_CPU_WRAM;
    if (!memcmp(tag, "PPU ", 4) || !memcmp(tag, "CHRR", 4) || !memcmp(tag, "PIC", 3))
        return CYCLE_RB_PART_PPU;
    return CYCLE_RB_PART_APU_IO_MODS;
}

void cycle_rollback_digest_blob(const uint8_t *blob, size_t size, uint32_t out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!blob || size < CYCLE_RB_MIN_BLOB) return;
    uint32_t h[4] = {FNV_BASIS, FNV_BASIS, FNV_BASIS, FNV_BASIS};
    const size_t trailer = size - CYCLE_RB_TRAILER_SIZE;
    fnv(h[0], blob, CYCLE_RB_HEADER_SIZE);
    size_t at = CYCLE_RB_HEADER_SIZE;
    while (trailer - at >= 8) {
        uint64_t length = get32(blob + at + 4);
        // The last chunk ends exactly at the trailer: a chunk that runs past
        // it stops the walk.
        if (8 + length > trailer - at) break;
        size_t chunk = 8 + (size_t)length;
        int part = cycle_rollback_tag_part(blob + at);
        if (part >= 0) fnv_both(h[0], h[1 + part], blob + at, chunk);
        at += chunk;
    }
    fnv(h[0], blob + at, trailer - at);
    fnv_both(h[0], h[1 + CYCLE_RB_PART_APU_IO_MODS], blob + trailer, CYCLE_RB_TRAILER_SIZE);
    memcpy(out, h, sizeof h);
}

void cycle_rollback_set_machine(const cycle_rollback_machine *machine) {
    g.machine = machine;
    g.valid = false;
}

void cycle_rollback_invalidate() { g.valid = false; }

const uint8_t *cycle_rollback_save(size_t *size) {
    if (g.valid) {
        if (size) *size = g.size;
        return g.blob;
    }
    if (size) *size = 0;
    if (!g.machine || !g.machine->save) return nullptr;
    uint64_t start = now_us();
    char error[256] = "";
    size_t n = 0;
    g.valid = false;
    if (!g.machine->save(&g.blob, &g.capacity, &n, error, sizeof error)) {
        log_line("save", error);
        return nullptr;
    }
    if (g.capacity < n + CYCLE_RB_TRAILER_SIZE) {
        uint8_t *grown = (uint8_t *)realloc(g.blob, n + CYCLE_RB_TRAILER_SIZE);
        if (!grown) return nullptr;
        g.blob = grown;
        g.capacity = n + CYCLE_RB_TRAILER_SIZE;
    }
    cycle_rollback_inputs in = {};
    if (g.machine->get_inputs) g.machine->get_inputs(&in);
    uint8_t *trailer = g.blob + n;
    memcpy(trailer, MARKER, 8);
    memcpy(trailer + 8, in.pads, 4);
    for (int i = 0; i < 4; i++) trailer[12 + i] = in.extra[i] & 3;
    g.size = n + CYCLE_RB_TRAILER_SIZE;
    g.valid = true;
    sample(0, start);
    uint64_t digest_start = now_us();
    cycle_rollback_digest_blob(g.blob, g.size, g.digests);
    sample(2, digest_start);
    if (size) *size = g.size;
    return g.blob;
}

bool cycle_rollback_load(const uint8_t *blob, size_t size) {
    uint64_t start = now_us();
    if (!blob || size < CYCLE_RB_MIN_BLOB) return false;
    const uint8_t *trailer = blob + size - CYCLE_RB_TRAILER_SIZE;
    if (memcmp(trailer, MARKER, 8) != 0) return false;
    if (!g.machine || !g.machine->load) return false;
    char error[256] = "";
    if (!g.machine->load(blob, size - CYCLE_RB_TRAILER_SIZE, error, sizeof error)) {
        log_line("load", error);
        return false;
    }
    cycle_rollback_inputs in = {};
    memcpy(in.pads, trailer + 8, 4);
    for (int i = 0; i < 4; i++) in.extra[i] = trailer[12 + i] & 3;
    if (g.machine->set_inputs) g.machine->set_inputs(&in);
    if (g.machine->state_loaded) g.machine->state_loaded();
    g.valid = false;
    sample(1, start);
    return true;
}

const uint8_t *cycle_rollback_digests(uint32_t out[4]) {
    const uint8_t *blob = cycle_rollback_save(nullptr);
    for (int i = 0; i < 4; i++) out[i] = blob ? g.digests[i] : 0;
    return blob;
}

uint32_t cycle_rollback_master_digest() {
    uint32_t d[4];
    cycle_rollback_digests(d);
    return d[0];
}

const char *cycle_rollback_part_name(int index) {
    switch (index) {
        case CYCLE_RB_PART_CPU_WRAM: return "cpu_wram";
        case CYCLE_RB_PART_PPU: return "ppu";
        case CYCLE_RB_PART_APU_IO_MODS: return "apu_io_mods";
        default: return "unknown";
    }
}

void cycle_rollback_percentiles(const float *ring, uint64_t count, float *p50, float *p99) {
    *p50 = *p99 = 0;
    size_t n = (size_t)std::min<uint64_t>(count, CYCLE_RB_TIMING_SAMPLES);
    if (!n) return;
    float sorted[CYCLE_RB_TIMING_SAMPLES];
    memcpy(sorted, ring, n * sizeof(float));
    std::sort(sorted, sorted + n);
    *p50 = sorted[(n - 1) / 2];
    *p99 = sorted[(size_t)((double)(n - 1) * 0.99)];
}

void cycle_rollback_timing_line(const char *label) {
    float s50, s99, l50, l99;
    cycle_rollback_percentiles(g.timing[0].samples, g.timing[0].count, &s50, &s99);
    cycle_rollback_percentiles(g.timing[1].samples, g.timing[1].count, &l50, &l99);
    fprintf(stderr,
            "RB_STATE_TIMING %s bytes=%zu saves=%llu loads=%llu save_us p50=%.1f p99=%.1f "
            "load_us p50=%.1f p99=%.1f\n",
            label ? label : "", g.size, (unsigned long long)g.timing[0].count,
            (unsigned long long)g.timing[1].count, s50, s99, l50, l99);
    fflush(stderr);
}

uint64_t cycle_rollback_save_count() { return g.timing[0].count; }
uint64_t cycle_rollback_load_count() { return g.timing[1].count; }

namespace {

bool snap_capture_into(void *, uint32_t, void **blob, uint64_t *capacity, uint64_t *size) {
    size_t n = 0;
    const uint8_t *current = cycle_rollback_save(&n);
    if (!current || n == 0) return false;
    if (*capacity < n) {
        void *grown = realloc(*blob, n);
        if (!grown) return false;
        *blob = grown;
        *capacity = n;
    }
    memcpy(*blob, current, n);
    *size = n;
    return true;
}

bool snap_capture(void *user, uint32_t tick, void **blob, uint64_t *size) {
    uint64_t capacity = 0;
    *blob = nullptr;  // a failure leaves it null
    return snap_capture_into(user, tick, blob, &capacity, size);
}

int snap_restore(void *, uint32_t, const void *blob, uint64_t size) {
    return cycle_rollback_load((const uint8_t *)blob, (size_t)size) ? 1 : 0;
}

}  // namespace

const knet_snap_host cycle_rollback_snap_host = {nullptr, snap_capture, snap_restore, snap_capture_into};
