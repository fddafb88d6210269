// Two QA facilities of co-op: pokes that write chosen values into a seat's
// personal RAM at chosen frames (option --vtr-coop-poke), and the JSON
// fragment reporting the co-op state in the controls log and the "vtr_state"
// command.
#include <cstdio>
#include <cstring>

#include "driver/modcall.h"
#include "game/enhancements/vtr_coop_record.h"
#include "game/enhancements/vtr_internal.h"
#include "machine/machine.h"
#include "mods/mod_api.h"

namespace {

// Entries are checked before they are stored: the seat is 0 or 1 and the address is a personal one
// below 0x800.
struct coop_poke {
    uint32_t frame;
    uint16_t address;
    uint8_t seat;
    uint8_t value;
};

constexpr int poke_capacity = 64;
coop_poke pokes[poke_capacity];
int poke_count = 0;

// Shared by the call that sets the mark and the one that clears it, which must name the same
// entry.
const char *const poke_label = "VTR personal RAM QA fixture";

// Returns -1 for anything that is not a digit of the base: 'b' is 11 in base 16 but -1 in base 10.
int digit_value(char c, unsigned base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v;
}

// One field of digits in the base up to the separator (or the end when the
// separator is 0). No sign, no space, no prefix; a value past 32 bits is
// refused rather than wrapped.
bool parse_field(const char *&p, unsigned base, char separator, uint32_t *out) {
    // 64 bits wide, so one more digit on a value that still fits 32 bits cannot overflow before
    // the range check.
    uint64_t v = 0;
    int digits = 0;
    for (; *p && *p != separator; p++, digits++) {
        const int d = digit_value(*p, base);
        if (d < 0) return false;
        v = v * base + (unsigned)d;
        if (v > 0xFFFFFFFFull) return false;
    }
    // Refuses an empty field and text that ends before its separator.
    if (digits == 0 || *p != separator) return false;
    // Steps past the separator to the next field. With separator 0 the pointer stays on the
    // terminator.
    if (separator) p++;
    *out = (uint32_t)v;
    return true;
}

}  // namespace

// Takes frame:seat:address:value, the first two decimal and the last two hexadecimal.
// "120:1:0486:40" writes 0x40 to 0x0486 of seat 1 at frame 120. Refused text, or a full table,
// adds nothing.
bool vtr_coop_add_poke(const char *text) {
    // The map consulted below depends on this list, so it is built first.
    vtr_coop_build_list();
    if (!text || poke_count >= poke_capacity) return false;
    uint32_t frame = 0, seat = 0, address = 0, value = 0;
    const char *p = text;
    if (!parse_field(p, 10, ':', &frame) || !parse_field(p, 10, ':', &seat) || !parse_field(p, 16, ':', &address) ||
        !parse_field(p, 16, 0, &value))
        return false;
    // The address limit is tested before the map lookup, which would otherwise read out of range.
    if (seat > 1 || address >= 0x800 || vtr_coop_personal_map[address] == 0 || value > 0xFF) return false;
    pokes[poke_count++] = {frame, (uint16_t)address, (uint8_t)seat, (uint8_t)value};
    mod_catalog_set_local_only(poke_label, 1);
    return true;
}

void vtr_coop_apply_pokes() {
    vtr_coop_record &rec = vtr_coop_rec;
    for (int i = 0; i < poke_count; i++) {
        const coop_poke &k = pokes[i];
        // Needs the exact frame, so a poke added after its frame has passed does not fire. Entries
        // stay in the table after use.
        if (k.frame != cyc_frame_count) continue;
        rec.personal[k.seat][vtr_coop_personal_index(k.address)] = k.value;
        // The owner's values also live in RAM, and the next save would overwrite the block with
        // the old byte. The other seat gets its value when its block is loaded. Of two pokes to
        // one address, the later entry wins.
        if (k.seat == rec.owner) cyc_mod_poke(k.address, k.value);
    }
}

int vtr_coop_poke_count() { return poke_count; }

void vtr_coop_pokes_clear() {
    // The entries themselves remain, but a count of 0 hides them and new ones overwrite them.
    poke_count = 0;
    mod_catalog_set_local_only(poke_label, 0);
}

// Writes the fragment in two parts and returns its length as snprintf does: negative on failure,
// and size or more when the buffer was too small.
int vtr_coop_json(char *buffer, size_t size) {
    const vtr_coop_record &r = vtr_coop_rec;
    // The cast matches %llu on platforms where uint64_t is a different type.
    auto u = [](uint64_t v) { return (unsigned long long)v; };
    auto peek = [](int seat, uint16_t a) { return (int)vtr_coop_seat_peek(seat, a); };
    // Each row of "players" starts with the low bytes of X and Y; the X page is in "pages". Page 2
    // with a low byte of 52 is X 564.
    const int n = snprintf(
        buffer, size,
        "\"coop\":{\"wait_mode\":%d,\"waiting\":%u,\"wait_address\":%u,\"wait_page\":%u,\"on\":%d,\"ready\":%u,"
        "\"owner\":%u,\"round\":%u,\"anchor\":%u,\"dead\":[%u,%u],\"retry\":%u,\"lives\":%u,\"world\":%llu,"
        "\"updates\":[%llu,%llu],\"scene\":%u,\"room_checks\":%llu,\"room_address\":%u,\"room_flags\":%u,"
        "\"inventory_pending\":%u,\"source_pending\":%u,\"source_handoffs\":[%llu,%llu],\"transitions\":[%llu,%llu],"
        "\"finishers\":[%llu,%llu],\"pages\":[%d,%d],\"ammo1\":[%d,%d],\"ammo7\":[%d,%d],"
        "\"players\":[[%d,%d,%d,%d,%d],[%d,%d,%d,%d,%d]]}",
        vtr_coop_wait_both(), (unsigned)r.waiting, (unsigned)r.wait_address, (unsigned)r.wait_page,
        vtr_coop_active() ? 1 : 0, (unsigned)r.ready, (unsigned)r.owner, (unsigned)r.round, (unsigned)r.anchor,
        (unsigned)r.dead[0], (unsigned)r.dead[1], (unsigned)r.retry, (unsigned)cyc_mod_peek(0x00A9), u(r.world),
        u(r.updates[0]), u(r.updates[1]), (unsigned)r.scene, u(r.room_checks), (unsigned)r.room_address,
        (unsigned)r.room_flags, (unsigned)r.inventory_pending, (unsigned)r.source_pending, u(r.source_handoffs[0]),
        u(r.source_handoffs[1]), u(r.transitions[0]), u(r.transitions[1]), u(r.finishers[0]), u(r.finishers[1]),
        peek(0, 0x046F), peek(1, 0x046F), peek(0, 0x0689), peek(1, 0x0689), peek(0, 0x068F), peek(1, 0x068F),
        peek(0, 0x0486), peek(0, 0x04CB), peek(0, 0x03E5), peek(0, 0x0094), peek(0, 0x0699), peek(1, 0x0486),
        peek(1, 0x04CB), peek(1, 0x03E5), peek(1, 0x0094), peek(1, 0x0699));
    // A failed or cut-off first part is returned as it is. This also keeps the brace test and the
    // second write inside the buffer.
    if (n < 0 || (size_t)n >= size || buffer[n - 1] != '}') return n;
    // The second part replaces the closing brace.
    const int m = snprintf(
        buffer + n - 1, size - (size_t)(n - 1),
        ",\"targets\":[%llu,%llu],\"target_active\":%u,\"withdrawn\":%u,\"teleport\":[%d,%d],\"select_hold\":[%u,%u],"
        "\"withdrawals\":[%llu,%llu],\"rejoins\":[%llu,%llu],\"revivals\":[%llu,%llu],\"checkpoint\":%u,"
        "\"revive_pending\":%u,\"deactivate_pending\":%u}",
        u(r.targets[0]), u(r.targets[1]), (unsigned)r.target_active, (unsigned)r.withdrawn,
        vtr_coop_teleport_offset(0), vtr_coop_teleport_offset(1), (unsigned)r.select_hold[0],
        (unsigned)r.select_hold[1], u(r.withdrawals[0]), u(r.withdrawals[1]), u(r.rejoins[0]), u(r.rejoins[1]),
        u(r.revivals[0]), u(r.revivals[1]), (unsigned)r.checkpoint, (unsigned)r.revive_pending,
        (unsigned)r.deactivate_pending);
    // The second part starts on the old brace, so that character counts once: 500 and 300
    // characters make 799.
    return m < 0 ? m : n - 1 + m;
}
