// The event ring.
//
//   [recording]   cyc_ring_event, cyc_ring_event3, reset, count
//   [details]     the detail text of each kind
//   [dump]        cyc_ring_dump and the dump at process exit
#include "machine/ring.h"

#include <cstdlib>

#include "machine/bus.h"
#include "machine/machine.h"
#include "platform/plat.h"

// Keeps a circular log of machine events and prints it as text. Both recording calls go through
// one function, which counts the event, allocates the entries on first use, and then folds the
// event into the newest entry or appends a new one. The meaning of an entry's words depends on its
// kind, so the code that records a kind, its case in the detail printer and the list of
// three-value kinds must agree. The dump walks the held entries from oldest to newest, and can be
// armed to run at process exit.
const char *const cyc_event_kind_names[CYC_RING_KINDS] = {
    "none",        "fds.read",   "fds.write",    "fds.irq",     "fds.ack",     "fds.byte",
    "fds.motor",   "fds.rewind", "fds.ready",    "fds.end",     "fds.side",    "fds.crc",
    "fds.wrun",    "fds.wblock", "fds.save",     "fds.load",    "view.valid",  "view.reject",
    "view.invalid", "view.exit", "ram.interp",   "view.frame",  "fds.env",     "fds.audio",
    "fds.idreq",   "fds.idbytes", "fds.span",    "fds.hle",     "mod.hook",    "mod.call",
    "mod.fail",    "state",      "video",        "cheat",       "replay",
};

// ---- [recording] -----------------------------------------------------------

static const uint32_t kIndexMask = CYC_RING_CAPACITY - 1;

// Whether a new event may be counted into the newest entry instead of taking
// an entry of its own: bursts of identical disk-register reads, interpreted
// RAM chunks (any PC) and envelope changes (any gain) within one frame.
static bool folds_into(const cyc_ring_entry &e, uint32_t kind, uint16_t a, uint32_t b) {
    // A repeat count at its maximum starts a new entry, because one more increment would wrap it
    // to 0 and lose the count.
    if (e.kind != kind || e.frame != cyc_frame_count || e.last == 0xFFFFFFFFu) return false;
    switch (kind) {
    case CYC_EV_FDS_READ: return e.a == a && e.b == b;
    // The PC is not compared, so the entry keeps the PC of the first event in the burst.
    case CYC_EV_RAM_INTERP: return e.b == b;
    case CYC_EV_FDS_ENV: return e.a == a;
    default: return false;
    }
}

// Counts the event and stores it; returns the entry appended by this call,
// or null when the event was refused, folded or could not be stored.
static cyc_ring_entry *ring_record(uint32_t kind, int a, uint32_t b) {
    // Refused events return before the totals are touched; the range check also keeps the index
    // into totals within its array.
    if (kind >= CYC_RING_KINDS || cyc_ring_off) return nullptr;
    cyc_event_ring_state &r = cyc_event_ring;
    // Counted before allocation and folding, so the totals include events that never get an entry
    // of their own.
    r.totals[kind]++;
    if (!r.entries) {
        r.entries = (cyc_ring_entry *)calloc(CYC_RING_CAPACITY, sizeof(cyc_ring_entry));
        // A failed allocation leaves the pointer null, and the next event tries again.
        if (!r.entries) return nullptr;
    }
    // Only the newest entry is a candidate, so an event of another kind in between ends a burst.
    // The test also keeps count - 1 from wrapping on an empty ring.
    if (r.count > 0) {
        cyc_ring_entry &newest = r.entries[(r.count - 1) & kIndexMask];
        if (folds_into(newest, kind, (uint16_t)a, b)) {
            newest.last++;
            // Matters for envelope changes, whose gain may differ: the entry ends up showing the
            // latest gain. For the other folding kinds b is already equal.
            newest.b = b;
            return nullptr;
        }
    }
    // The count itself is never wrapped; its low bits choose the slot, which needs a power-of-two
    // capacity. Event number 0x100000 lands in slot 0 and overwrites event 0.
    cyc_ring_entry &e = r.entries[r.count & kIndexMask];
    e.cycle = cyc_bus.cycles;
    e.frame = cyc_frame_count;
    e.kind = (uint16_t)kind;
    e.a = (uint16_t)a;
    e.b = b;
    e.last = 0;
    r.count++;
    return &e;
}

void cyc_ring_event(uint32_t kind, int a, uint32_t b) { ring_record(kind, a, b); }

void cyc_ring_event3(uint32_t kind, int a, uint32_t b, uint32_t third) {
    // The third value belongs to this event's own entry only: a refused or
    // unstored event must not rewrite an older entry of the same kind.
    cyc_ring_entry *e = ring_record(kind, a, b);
    if (e) e->last = third;
}

void cyc_ring_reset() {
    // With the count at 0 the old entries can be neither dumped nor folded into, so they need no
    // clearing.
    cyc_event_ring.count = 0;
    for (uint64_t &t : cyc_event_ring.totals) t = 0;
    cyc_frame_count = 0;
}

void cyc_ring_free() {
    free(cyc_event_ring.entries);
    // Clearing the pointer along with the counts lets a later event allocate a fresh ring instead
    // of writing to freed memory.
    cyc_event_ring = {};
}

uint64_t cyc_ring_count() { return cyc_event_ring.count; }

// ---- [details] -------------------------------------------------------------

// Names chosen by a small code; anything else prints "?".
static const char *pick(uint32_t code, const char *const *names, uint32_t n) {
    return code < n ? names[code] : "?";
}

static void detail_hle(FILE *f, const cyc_ring_entry &e) {
    uint32_t b = e.b, l = e.last;
    switch (e.a) {
    // Bit 0 of b is auto_swap and bit 1 is fast_load, so b = 2 prints auto_swap=0 fast_load=1.
    case 1: fprintf(f, "config auto_swap=%u fast_load=%u id_check=%04X", b & 1, (b >> 1) & 1, l); break;
    case 2: fprintf(f, "keep side=%u matches=%X", b, l); break;
    case 3: fprintf(f, "swap side=%u matches=%X", b, l); break;
    case 4: fprintf(f, "ambiguous matches=%X drive=%u", b, l); break;
    case 5: fprintf(f, "nomatch drive=%u", l); break;
    case 6: fprintf(f, "wait put_back=%u poll_frames=%u", b, l); break;
    case 7: fprintf(f, "eject side=%u hold=%u", b, l); break;
    case 8: fprintf(f, "insert side=%u round=%u", b, l); break;
    case 9: fprintf(f, "cancel side=%u step=%u", b, l); break;
    default: fprintf(f, "code=%u value=%u length=%u", e.a, b, l); break;
    }
}

static void detail(FILE *f, const cyc_ring_entry &e) {
    static const char *const save_reasons[] = {"?", "idle", "eject", "exit", "timeout"};
    static const char *const fail_reasons[] = {"?", "budget", "stack", "jam"};
    static const char *const state_ops[] = {"save", "load", "refused"};
    static const char *const cheat_kinds[] = {"poke", "hold", "hold_max", "hold_min"};
    static const char *const replay_ops[] = {"open",      "close",     "discontinuity",
                                             "FAILED",    "suspended", "evict"};
    const uint32_t a = e.a, b = e.b, l = e.last;
    switch (e.kind) {
    case CYC_EV_FDS_READ: fprintf(f, "%04X %02X", a, b & 0xFF); break;
    case CYC_EV_FDS_WRITE: fprintf(f, "%04X %02X", a, b); break;
    case CYC_EV_FDS_IRQ: fprintf(f, "%s%s", b & 1 ? "timer" : "", b & 2 ? "disk" : ""); break;
    case CYC_EV_FDS_ACK:
        fprintf(f, "%04X cleared=%s%s", a, b & 1 ? "timer " : "", b & 2 ? "disk" : "");
        break;
    case CYC_EV_FDS_BYTE:
        // b holds the position in its low 24 bits and the data byte above them: 0x41000123 with a
        // = 5 prints "pos=291 wrote=41 transfer".
        fprintf(f, "pos=%u %s=%02X%s%s%s%s%s", b & 0xFFFFFF, a & 1 ? "wrote" : "read", b >> 24,
                a & 2 ? " gap-end" : "", a & 4 ? " transfer" : "", a & 8 ? " irq" : "",
                a & 0x10 ? " crc" : "", a & 0x20 ? " stored" : "");
        break;
    case CYC_EV_FDS_MOTOR: fprintf(f, "%s%s", b ? "on" : "off", a ? " (end of side)" : ""); break;
    case CYC_EV_FDS_REWIND: fprintf(f, "delay=%u", b); break;
    case CYC_EV_FDS_READY: fprintf(f, "pos=%u", b); break;
    case CYC_EV_FDS_END: fprintf(f, "length=%u", b); break;
    case CYC_EV_FDS_SIDE:
        if (b == 255) fputs("ejected", f);
        else fprintf(f, "side %u inserted", b);
        fputs(a == 1 ? " (power-on)" : a == 2 ? " (hle)" : "", f);
        break;
    case CYC_EV_FDS_CRC: fprintf(f, "%s acc=%04X", a ? "bad" : "good", b & 0xFFFF); break;
    case CYC_EV_FDS_WRUN:
        // The side sits in the top byte of b, above a 24-bit start position.
        fprintf(f, "side=%u from=%u stored=%u changed=%u", b >> 24, b & 0xFFFFFF, l, a);
        break;
    case CYC_EV_FDS_WBLOCK:
        fprintf(f, "side=%u code=%u mark=%u length=%u", a >> 8, a & 0xFF, b, l);
        break;
    case CYC_EV_FDS_SAVE:
        // Bit 0 of a is success and the bits above it index the reason: a = 5 prints "saved
        // (eject)".
        fprintf(f, "%s (%s) sides=%u bytes=%u", a & 1 ? "saved" : "FAILED",
                pick(a >> 1, save_reasons, 5), b, l);
        break;
    case CYC_EV_FDS_LOAD:
        fprintf(f, "%s sides=%u bytes=%u", a ? "mesen-ips" : "save-file", b, l);
        break;
    case CYC_EV_VIEW_VALID:
    case CYC_EV_VIEW_REJECT:
    case CYC_EV_VIEW_EXIT: fprintf(f, "pc=%04X view=%u", a, b); break;
    case CYC_EV_VIEW_INVALID: fprintf(f, "store=%04X view=%u", a, b); break;
    case CYC_EV_RAM_INTERP: fprintf(f, "pc=%04X chunk=%04X", a, b); break;
    case CYC_EV_VIEW_FRAME: fprintf(f, "entries=%u validated=%u", b, a); break;
    case CYC_EV_FDS_ENV: fprintf(f, "%s gain=%u", a ? "mod" : "volume", b); break;
    case CYC_EV_FDS_AUDIO: fprintf(f, "wave_steps=%u mod_steps=%u", b, a); break;
    case CYC_EV_FDS_IDREQ:
        fprintf(f, "id@%04X matches=%X drive=", a, b);
        if (l == 255) fputs("empty", f);
        else fprintf(f, "%u", l);
        break;
    case CYC_EV_FDS_IDBYTES: {
        // ID bytes 0-3 are in b, 4-7 in last, 8-9 in a; low byte first.
        uint8_t id[10];
        for (int i = 0; i < 4; i++) id[i] = (uint8_t)(b >> (8 * i));
        for (int i = 0; i < 4; i++) id[4 + i] = (uint8_t)(l >> (8 * i));
        for (int i = 0; i < 2; i++) id[8 + i] = (uint8_t)(a >> (8 * i));
        fputs("id=", f);
        for (int i = 0; i < 10; i++) fprintf(f, "%s%02X", i ? " " : "", id[i]);
        break;
    }
    case CYC_EV_FDS_SPAN:
        // Bit 15 of a is the fast flag and the low 15 bits are the load frames: 0x8014 prints
        // load_frames=20 fast.
        fprintf(f, "first=%u frames=%u load_frames=%u%s", b, l, a & 0x7FFF, a & 0x8000 ? " fast" : "");
        break;
    case CYC_EV_FDS_HLE: detail_hle(f, e); break;
    case CYC_EV_MOD_HOOK:
        fprintf(f, "site=%u pc=%04X fired=%u handled=%u", b & 0xFFFF, a, l, b >> 16);
        break;
    case CYC_EV_MOD_CALL: fprintf(f, "routine=%04X calls=%u instructions=%u", a, b, l); break;
    case CYC_EV_MOD_FAIL:
        fprintf(f, "routine=%04X %s instructions=%u", a, pick(b, fail_reasons, 4), l);
        break;
    case CYC_EV_STATE: fprintf(f, "%s frame=%u bytes=%u", pick(a, state_ops, 3), b, l); break;
    case CYC_EV_VIDEO: fprintf(f, "width=%u mode=%u drawable=%u", a, b, l); break;
    case CYC_EV_CHEAT:
        // b packs the cheat kind from bit 16 up, then the old byte, then the new one: 0x00020563
        // prints "hold_max" with old=05 new=63.
        fprintf(f, "%s addr=%04X old=%02X new=%02X", pick(b >> 16, cheat_kinds, 4), a,
                (b >> 8) & 0xFF, b & 0xFF);
        break;
    case CYC_EV_REPLAY: fprintf(f, "%s segment=%u frame=%u", pick(a, replay_ops, 6), b, l); break;
    default: fprintf(f, "addr=%04X value=%08X", a, b); break;  // kind 0, or a kind out of range
    }
}

// Kinds whose last word is a third value rather than a repeat count.
static bool has_third_value(uint32_t kind) {
    // The ranges rely on the numeric order of the kinds. The cheat kind lies between video and
    // replay and is left out, as it packs everything into a and b. A three-value kind missing here
    // would have its third value printed as a repeat count.
    return (kind >= CYC_EV_FDS_WRUN && kind <= CYC_EV_FDS_LOAD) ||
           (kind >= CYC_EV_FDS_IDREQ && kind <= CYC_EV_VIDEO) || kind == CYC_EV_REPLAY;
}

// ---- [dump] ----------------------------------------------------------------

void cyc_ring_dump(FILE *f, uint32_t first, uint32_t last) {
    const cyc_event_ring_state &r = cyc_event_ring;
    const uint64_t capacity = CYC_RING_CAPACITY;
    uint64_t held = r.count < capacity ? r.count : capacity;
    // Until the ring wraps this is 0. After 0x100005 appended events, 0x100000 are held and the
    // oldest index is 5.
    uint64_t oldest = r.count - held;
    fprintf(f, "# cyc event ring: %llu events recorded, %llu held (oldest index %llu), capacity %u\n",
            (unsigned long long)r.count, (unsigned long long)held, (unsigned long long)oldest,
            (unsigned)capacity);
    fputs("# totals since power-on (repeats included):", f);
    for (uint32_t k = 1; k < CYC_RING_KINDS; k++)
        if (r.totals[k]) fprintf(f, " %s=%llu", cyc_event_kind_names[k], (unsigned long long)r.totals[k]);
    fputc('\n', f);
    fputs("# index frame cycle kind detail [xN folded repeats]\n", f);
    // The header and totals are already out by now, so they appear even when no entry could be
    // allocated.
    if (!r.entries) return;
    for (uint64_t i = oldest; i < r.count; i++) {
        const cyc_ring_entry &e = r.entries[i & kIndexMask];
        // Entries outside the range are skipped rather than ending the loop, so the result does
        // not depend on frame numbers rising through the ring.
        if (e.frame < first || e.frame > last) continue;
        const char *name = e.kind < CYC_RING_KINDS ? cyc_event_kind_names[e.kind] : "?";
        fprintf(f, "%llu %u %llu %s ", (unsigned long long)i, e.frame, (unsigned long long)e.cycle, name);
        detail(f, e);
        // The stored value counts only the repeats after the first event, so last = 2 prints x3.
        if (e.last != 0 && !has_third_value(e.kind)) fprintf(f, " x%u", e.last + 1);
        fputc('\n', f);
    }
}

static const char *exit_dump_path;

void cyc_ring_exit_dump() {
    // The path stays null until the dump is armed, so calling this unarmed does nothing.
    if (!exit_dump_path) return;
    FILE *f = fopen(exit_dump_path, "w");
    if (!f) return;
    cyc_ring_dump(f, 0, 0xFFFFFFFFu);
    fclose(f);
}

void cyc_ring_dump_at_exit() {
    const char *path = plat_env("TOBRIN_CYC_RING_DUMP");
    // A path that is already set means the handler is registered; returning here keeps a second
    // call from registering it twice.
    if (!path || !path[0] || exit_dump_path) return;
    // Only the pointer is kept, so the string must stay valid until the process exits.
    exit_dump_path = path;
    // The handler reads the live ring at exit; if the ring was freed before then, the file holds
    // just the header lines with zero counts.
    atexit(cyc_ring_exit_dump);
}
