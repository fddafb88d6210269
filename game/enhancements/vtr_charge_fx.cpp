// The charge effect of co-op: the game's own palette flash while a shot
// charges serves one player, so each seat gets a palette cycle of its own,
// started at the charge-start site, stepped after every frame by the game's
// palette scripts and ended when the charge is released. Section
// "vtr.charge-fx".
#include <cstring>

#include "driver/hooks.h"
#include "driver/modcall.h"
#include "driver/state.h"
#include "game/enhancements/vtr_coop_record.h"
#include "game/enhancements/vtr_internal.h"

namespace {

#pragma pack(push, 1)
struct charge_seat {
    char magic[4];  // "VRF1"
    uint8_t enabled;
    uint8_t active;
    uint8_t looped;    // the restart script was taken
    uint8_t start;     // script start, at most 95
    uint8_t position;  // at most 112
    uint8_t frames_left;
    uint8_t restart;  // 0, 30 or 35
};
#pragma pack(pop)
static_assert(sizeof(charge_seat) == 11, "one seat's charge record is 11 bytes");

charge_seat charge[2];
bool enabled = false;

const char *const hook_name = "vtr.coop.charge-start";
constexpr uint8_t last_position = 112;
constexpr uint8_t longest_step = 32;

// The palette scripts of the game's data: at a start, the frames per step,
// then palette ids (0 loops, $FF ends).
uint8_t script(uint32_t offset) { return vtr_prg_copy_byte(59, 0x9143 + offset); }

using vtr_coop_words::ram;

bool seat_ok(const charge_seat &c) {
    return memcmp(c.magic, "VRF1", 4) == 0 && c.enabled == (enabled ? 1 : 0) && c.active < 2 && c.looped < 2 &&
           c.start <= 95 && c.position <= last_position && c.frames_left <= longest_step &&
           (c.restart == 0 || c.restart == 30 || c.restart == 35);
}

bool records_ok(const uint8_t *data, int length) {
    if (length == 0) return !enabled;
    if (!data || length != (int)sizeof charge) return false;
    charge_seat probe[2];
    memcpy(probe, data, sizeof probe);
    return seat_ok(probe[0]) && seat_ok(probe[1]);
}

// Shows the palette `id` on the seat; false when it cannot be built.
bool show(int seat, uint8_t id) {
    uint8_t palette[8];
    if (!vtr_weapon_palette_for_seat(seat, id, palette)) return false;
    vtr_coop_set_seat_palette(seat, palette);
    return true;
}

// The next step of the seat's script. The cycle ends where a step would
// leave the bounds a saved record must keep (position past 112, a step over
// 32 frames): a saved state taken then still loads.
void take_step(int seat, charge_seat &c) {
    if (c.position >= last_position) {
        c.active = 0;
        return;
    }
    uint8_t id = script(c.position++);
    if (id == 0) {
        c.position = uint8_t(c.start + 2);
        id = script(c.start + 1u);
    }
    if (id == 0xFF) {
        if (c.looped) {
            c.active = 0;
            return;
        }
        c.start = c.restart;
        c.looped = 1;
        c.position = uint8_t(c.restart + 2);
        id = script(c.restart + 1u);
    }
    const uint8_t frames = script(c.start);
    if (frames > longest_step || !show(seat, id)) {
        c.active = 0;
        return;
    }
    c.frames_left = frames;
}

int on_charge_start(uint32_t) {
    if (!enabled || !vtr_coop_running() || cyc_mod_in_isolation()) return 0;
    cyc_mod_regs r;
    cyc_mod_get_regs(&r);
    if (r.x != 2) return 0;
    charge_seat &c = charge[vtr_coop_current_seat()];
    const bool form = ram(0x009B) != 0;
    c.active = 1;
    c.looped = 0;
    c.start = form ? 45 : 0;
    c.position = uint8_t(c.start + 1);
    c.frames_left = 0;
    c.restart = form ? 35 : 30;
    cyc_mod_poke(0x0022, 0);
    cyc_mod_poke(0x00DC, 41);
    r.p &= (uint8_t)~0x82;  // N and Z
    r.a = 0x3B;
    r.y = 1;
    cyc_mod_set_regs(&r);
    return 1;
}

int state_save(uint8_t *dst, int capacity) {
    if (!dst || capacity < (int)sizeof charge) return -1;
    for (charge_seat &c : charge) {
        memcpy(c.magic, "VRF1", 4);
        c.enabled = enabled ? 1 : 0;
    }
    memcpy(dst, charge, sizeof charge);
    return (int)sizeof charge;
}

bool state_load(const uint8_t *data, int length) {
    if (!records_ok(data, length)) return false;
    if (length == 0) memset(charge, 0, sizeof charge);
    else memcpy(charge, data, sizeof charge);
    return true;
}

}  // namespace

void vtr_charge_fx_register() {
    cyc_hooks_register(hook_name, 0xC5C7, on_charge_start);
    cyc_hooks_enable(hook_name, enabled ? 1 : 0);
    cyc_state_register_section("vtr.charge-fx", state_save, state_load);
    cyc_state_set_validator("vtr.charge-fx", records_ok);
}

void vtr_charge_fx_enable(bool on) {
    enabled = on;
    cyc_hooks_enable(hook_name, on ? 1 : 0);
    if (!on) memset(charge, 0, sizeof charge);
}

void vtr_charge_fx_reset() { memset(charge, 0, sizeof charge); }

void vtr_charge_fx_frame() {
    if (!enabled || !vtr_coop_running() || (ram(0x0022) & 0x80) || (ram(0x03B7) & 0x02)) return;
    for (int seat = 0; seat < 2; seat++) {
        charge_seat &c = charge[seat];
        if (!c.active) continue;
        if (vtr_coop_seat_peek(seat, 0x03A0) != 4 || vtr_coop_seat_peek(seat, 0x03E5) > 27 ||
            vtr_coop_seat_peek(seat, 0x009E) < 36) {
            c.active = 0;
            continue;
        }
        if (c.frames_left != 0 && --c.frames_left != 0) continue;
        take_step(seat, c);
    }
}

void vtr_charge_fx_end_check() {
    if (!enabled || !vtr_coop_running()) return;
    const int seat = vtr_coop_current_seat();
    charge_seat &c = charge[seat];
    const uint8_t state = ram(0x03A0);
    if (!c.active || (ram(0x009E) > 35 && ram(0x03E5) < 28 && state == 4)) return;
    c.active = 0;
    if (state == 4) show(seat, ram(0x00AE));
}

int vtr_charge_fx_start(uint32_t pc) { return on_charge_start(pc); }
int vtr_charge_fx_save(uint8_t *dst, int capacity) { return state_save(dst, capacity); }
bool vtr_charge_fx_load(const uint8_t *data, int length) { return state_load(data, length); }
bool vtr_charge_fx_validate(const uint8_t *data, int length) { return records_ok(data, length); }
