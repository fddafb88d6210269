// Widescreen objects: the game spawns the authored objects of a stage near
// its 256-pixel screen and removes those that leave it, which in a wide view
// (or a co-op seat's own view) would leave the extra columns empty and kill
// objects in plain sight. Five hooks spawn the authored objects that lie in
// the view, keep objects inside it alive and drawn, and remember which were
// spawned this way in a table that the section "vtr.wide" carries.
#include <cstring>

#include "driver/hooks.h"
#include "driver/modcall.h"
#include "driver/presentation.h"
#include "driver/state.h"
#include "game/enhancements/vtr_internal.h"

namespace {

// The section's exact bytes. The three zero bytes bring the counters to offset 136, a multiple of
// 8, so the compiler adds no padding.
struct wide_record {
    char magic[4];  // "VRX2"
    uint8_t flag;   // the wide flag, written at save
    uint8_t spawned[128];
    uint8_t zero[3];
    uint64_t spawns, full, failed;
};
static_assert(sizeof(wide_record) == 160);
static_assert(offsetof(wide_record, spawns) == 136);

const char magic[4] = {'V', 'R', 'X', '2'};
const vtr_hook_row hooks[] = {
    {"vtr.wide.spawn", 0x8120, vtr_wide_on_spawn},       {"vtr.wide.cull", 0xE4A5, vtr_wide_on_cull},
    {"vtr.wide.emitter", 0xE2A9, vtr_wide_on_emitter},   {"vtr.wide.authored", 0x81A7, vtr_wide_on_authored},
    {"vtr.wide.reset", 0x8032, vtr_wide_on_reset},
};

// Kept outside rec, so that clearing or loading the record does not switch the wide view.
uint32_t wide_flag = 0;
wide_record rec;

// Object fields are tables of one byte per slot, 23 bytes apart: LINK is TYPE + 4 * 23. The copy
// in vtr_wide_on_spawn relies on that spacing.
constexpr uint16_t TYPE = 0x03A0, X_HIGH = 0x046F, X_LOW = 0x0486, Y_POS = 0x04CB, LAYER = 0x04B4, LINK = 0x03FC,
                   FLAGS = 0x03B7;

uint8_t ram(uint16_t a) { return cyc_mod_peek(a); }
int32_t camera() { return ram(0x0057) << 8 | ram(0x0056); }
int32_t slot_x(int slot) { return ram(uint16_t(X_HIGH + slot)) << 8 | ram(uint16_t(X_LOW + slot)); }

// The view the objects live in: its width and edge; false when inactive.
struct view_geometry {
    bool personal;
    int width;
    int32_t edge, left, right;
};

// Edge, left and right are valid only when this returns true. Personal view always counts as 256
// wide and works without the wide flag.
bool geometry(view_geometry *g) {
    g->personal = vtr_coop_personal_view();
    g->width = g->personal ? 256 : vtr_netplay_width_or(cyc_presentation_width());
    if (!g->personal && (!wide_flag || g->width <= 256)) return false;
    if (ram(TYPE) != 4 || (ram(FLAGS) & 0x02)) return false;
    return vtr_wide_window(g->width, nullptr, &g->edge, &g->left, &g->right);
}

bool near_personal_view(int32_t x, int32_t reach) {
    int32_t cameras[2];
    if (vtr_coop_seat_cameras(cameras) != 2) return false;
    // Counts x when the span of reach on both sides touches a seat's screen: with camera 512 and
    // reach 24, that is 488 to 791.
    for (int32_t c : cameras)
        if (x + reach >= c && x - reach < c + 256) return true;
    return false;
}

bool inside(const view_geometry &g, int32_t x) {
    return g.personal ? near_personal_view(x, 24) : x >= g.edge + 4 && x < g.edge + g.width;
}

bool spawnable(const vtr_stage_object_rec &o) { return !(o.kind & 0x80) && o.parameter <= 247; }

bool object_gone(int i) { return (vtr_prg_copy_byte(62, 0xDFB1 + (i & 7)) & ram(uint16_t(0x0650 + (i >> 3)))) != 0; }

bool record_ok(const wide_record &r) {
    // The saved flag must equal the present one, so a state loads only under the same wide setting
    // it was saved with.
    if (memcmp(r.magic, magic, 4) || r.flag != (wide_flag ? 1 : 0)) return false;
    for (uint8_t s : r.spawned)
        if (s > 1) return false;
    return true;
}

}  // namespace

bool vtr_wide_active() {
    view_geometry g;
    return geometry(&g);
}

void vtr_wide_refresh_hooks() {
    // Depends on the personal view as well as the wide flag, so it has to run again when either
    // changes.
    vtr_hooks_enable(hooks, wide_flag || vtr_coop_personal_view());
}

void vtr_wide_enable(bool on) {
    // The spawn marks belong to one setting; enabling the same one again keeps them.
    if ((on ? 1u : 0u) != wide_flag) memset(rec.spawned, 0, sizeof rec.spawned);
    wide_flag = on ? 1 : 0;
    vtr_wide_refresh_hooks();
}

void vtr_wide_reset() { memset(&rec, 0, sizeof rec); }

int vtr_wide_json(char *buffer, size_t size) {
    return snprintf(buffer, size, "\"wide\":{\"on\":%d,\"spawns\":%llu,\"full\":%llu,\"failed\":%llu}", int(wide_flag),
                    (unsigned long long)rec.spawns, (unsigned long long)rec.full, (unsigned long long)rec.failed);
}

// ---- Hooks ------------------------------------------------------------------------------------

int vtr_wide_on_spawn(uint32_t) {
    view_geometry g;
    // The call to 0x81A7 below enters an address that is itself hooked, so each hook stands aside
    // during isolation.
    if (cyc_mod_in_isolation() || !geometry(&g)) return 0;
    if (g.personal && vtr_coop_scene_busy()) return 0;
    const int32_t cam = camera();
    vtr_stage_object_rec o;
    for (int i = 0; i < 128 && vtr_stage_object(i, &o); i++) {
        if (!spawnable(o)) continue;
        if (o.world_x < g.left || o.world_x >= g.right || !inside(g, o.world_x)) {
            // Clearing the mark out of view lets the object spawn again when the view returns to
            // it.
            rec.spawned[i] = 0;
            continue;
        }
        if (object_gone(i)) continue;
        bool alive = false;
        for (int slot = 8; slot <= 21 && !alive; slot++) alive = ram(uint16_t(LINK + slot)) == i;
        if (alive) {
            rec.spawned[i] = 1;
            continue;
        }
        // A marked object that is no longer alive stays away until it leaves the view, or it would
        // reappear at once. Those on the native screen, from cam + 4 to cam + 255, are left to the
        // game.
        if (rec.spawned[i] || (o.world_x >= cam + 4 && o.world_x < cam + 256)) continue;
        if (!cyc_mod_isolate_begin()) {
            rec.failed++;
            break;
        }
        cyc_mod_regs regs = {};
        regs.y = 0x3A;
        bool ok = cyc_mod_call(0xCBC0, &regs);
        if (ok) {
            regs = {};
            regs.y = uint8_t(i);
            ok = cyc_mod_call(0x81A7, &regs);
        }
        const int slot = regs.x;
        // The slot the routine returns in X is believed only if it lies in 8 to 21 and holds this
        // very object.
        const bool usable = ok && slot >= 8 && slot <= 21 && ram(uint16_t(TYPE + slot)) == o.kind &&
                            ram(uint16_t(LINK + slot)) == i;
        uint8_t bytes[30];
        if (usable)
            for (int t = 0; t < 30; t++) bytes[t] = ram(uint16_t(TYPE + 23 * t + slot));
        cyc_mod_isolate_end();
        if (usable) {
            for (int t = 0; t < 30; t++) cyc_mod_poke(uint16_t(TYPE + 23 * t + slot), bytes[t]);
            rec.spawned[i] = 1;
            rec.spawns++;
        } else if (ok) {
            // The routine ran but gave no usable slot. The mark stays 0, so the next pass tries
            // again.
            rec.full++;
        } else {
            rec.failed++;
        }
    }
    return 0;
}

int vtr_wide_on_authored(uint32_t) {
    view_geometry g;
    if (cyc_mod_in_isolation() || !geometry(&g)) return 0;
    cyc_mod_regs regs;
    cyc_mod_get_regs(&regs);
    vtr_stage_object_rec o;
    if (regs.y >= 128 || !vtr_stage_object(regs.y, &o) || !spawnable(o)) return 0;
    // Y holds the object's index. Outside personal view the answer is the mark, so an object this
    // module spawned is not handled twice.
    if (!g.personal || vtr_coop_scene_busy() || near_personal_view(o.world_x, 24)) return rec.spawned[regs.y];
    rec.spawned[regs.y] = 0;
    return 1;
}

int vtr_wide_on_cull(uint32_t) {
    view_geometry g;
    if (cyc_mod_in_isolation() || !geometry(&g)) return 0;
    cyc_mod_regs regs;
    cyc_mod_get_regs(&regs);
    const int slot = regs.x;
    if (slot > 21 || (slot == 0 && !g.personal)) return 0;
    if (ram(uint16_t(LAYER + slot)) || ram(uint16_t(Y_POS + slot)) > 247) return 0;
    const int32_t x = slot_x(slot);
    if (x < g.left || x >= g.right || !inside(g, x)) return 0;
    // Carry is bit 0 of the status register; clearing it is the answer handed back for an object
    // still in view.
    regs.p &= uint8_t(~0x01);
    cyc_mod_set_regs(&regs);
    return 1;
}

int vtr_wide_on_emitter(uint32_t) {
    view_geometry g;
    if (cyc_mod_in_isolation() || !geometry(&g)) return 0;
    cyc_mod_regs regs;
    cyc_mod_get_regs(&regs);
    const int slot = regs.x;
    if (slot < 1 || slot > 21) return 0;
    // A 6502 call pushes the address of its own last byte, so 0xE265 on the stack means the call
    // at 0xE263; other callers are left alone. The cast keeps the read inside the stack page.
    if (ram(uint16_t(0x0100 + uint8_t(regs.s + 1))) != 0x65 || ram(uint16_t(0x0100 + uint8_t(regs.s + 2))) != 0xE2)
        return 0;
    const int32_t x = slot_x(slot), cam = camera();
    if (x >= cam + 4 && x <= cam + 255) return 0;
    regs.x = ram(0x008C) ? ram(0x008C) : 1;
    cyc_mod_set_regs(&regs);
    return 1;
}

int vtr_wide_on_reset(uint32_t) {
    if (!cyc_mod_in_isolation()) memset(rec.spawned, 0, sizeof rec.spawned);
    return 0;
}

// ---- The section -------------------------------------------------------------------------------

int vtr_wide_state_save(uint8_t *dst, int capacity) {
    if (!dst || capacity < int(sizeof rec)) return -1;
    // Stamped at each save, because vtr_wide_reset clears the magic with the rest of the record.
    memcpy(rec.magic, magic, 4);
    rec.flag = wide_flag ? 1 : 0;
    memcpy(dst, &rec, sizeof rec);
    return int(sizeof rec);
}

bool vtr_wide_state_validate(const uint8_t *data, int length) {
    // An empty section fits only a game with neither wide nor personal view on.
    if (length == 0) return !wide_flag && !vtr_coop_personal_view();
    if (!data || length != int(sizeof rec)) return false;
    wide_record r;
    memcpy(&r, data, sizeof r);
    return record_ok(r);
}

bool vtr_wide_state_load(const uint8_t *data, int length) {
    // Checked before rec is touched, so a refused section leaves the present record whole.
    if (!vtr_wide_state_validate(data, length)) return false;
    if (length == 0) vtr_wide_reset();
    else memcpy(&rec, data, sizeof rec);
    return true;
}

void vtr_wide_register() {
    vtr_hooks_register(hooks);
    vtr_section_register("vtr.wide", vtr_wide_state_save, vtr_wide_state_load, vtr_wide_state_validate);
}
