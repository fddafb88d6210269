// The second character, Shadon: switching it on (its art decoded first), the
// solo swap between the two characters, and in traits mode the two-shot
// limit, the shield that blocks and reflects a facing enemy shot, and its own
// damage. The player pose the native view draws Shadon from is computed here
// from the game's RAM. Each seat's record is one half of the section
// "vtr.shadn".
#include <cinttypes>
#include <cstring>

#include "driver/hooks.h"
#include "driver/modcall.h"
#include "driver/state.h"
#include "game/enhancements/view/vtr_art.h"
#include "game/enhancements/view/vtr_pose.h"
#include "game/enhancements/vtr_internal.h"
#include "machine/machine.h"
#include "mods/mod_api.h"

namespace {

// One seat's record (a file format: both are the section's payload).
struct seat_record {
    char magic[4];  // "VRP2"
    // Together with mode, compared with the current settings when loading; a state saved under
    // other settings is refused.
    uint8_t on;     // Shadon on, at save time
    uint8_t mode;   // at save time
    uint8_t character;  // solo play: 0 Voltan, 1 Shadon
    uint8_t swap;       // 0 none, 1..32 frames into a swap
    // The game's bytes at $00A2, $0510 and $0555 from just before a swap, put back by end_swap.
    uint8_t saved_a2, saved_510, saved_555;
    // Set through vtr_shadn_set_anim. vtr_shadn_player_pose uses it to decide whether the pose may
    // replace the sprites.
    uint8_t anim;  // the player's native animation frame, $FF after a reset
    uint8_t exempt[3];     // shot slots 1..3: not counted against the limit (reflected shots)
    uint8_t reflected[3];  // reflected, its position not yet restored
    uint8_t muzzle[3];     // muzzle adjustment pending
    uint8_t reserved21;
    // Where the blocked shot was and which way the player faced, kept until vtr_shadn_on_muzzle
    // applies it to the reflected shot.
    uint8_t shield[3][4];  // x low, x high, y, facing right
    uint8_t reserved34[6];
    // Running counts that are logged and saved; no decision here depends on them.
    uint64_t switches, limited, blocks, reflections, damage_events;
    uint8_t last_enemy, last_damage;
    uint8_t reserved82[6];
};
// The records are copied byte for byte into the section, so the layout must not shift.
static_assert(sizeof(seat_record) == 88);
static_assert(offsetof(seat_record, shield) == 22 && offsetof(seat_record, switches) == 40);
static_assert(offsetof(seat_record, last_enemy) == 80);
constexpr int SECTION_BYTES = 2 * int(sizeof(seat_record));

const char magic[4] = {'V', 'R', 'P', '2'};
const char *const local_label = "VTR Shadon (unqualified netplay)";

// Each row ties a game address to its handler. The set is switched on and off as a whole by
// vtr_shadn_enable.
const vtr_hook_row hooks[] = {
    {"vtr.shadn.actor", 0xE482, vtr_shadn_on_actor},   {"vtr.shadn.limit", 0xE510, vtr_shadn_on_limit},
    {"vtr.shadn.created", 0x81F0, vtr_shadn_on_created}, {"vtr.shadn.muzzle", 0x8CA3, vtr_shadn_on_muzzle},
    {"vtr.shadn.damage", 0x8F84, vtr_shadn_on_damage}, {"vtr.shadn.shield", 0x8F72, vtr_shadn_on_shield},
};

int32_t shadn_on = 0;
// Keeps the art from being decoded again once that has succeeded, even if Shadon is switched off
// in between.
int32_t art_decoded = 0;
int32_t shadn_mode = 1;   // 1 traits, 0 reskin
int32_t shadn_start = 1;  // 1 start as Shadon
seat_record seats[2];

// Game RAM.
constexpr uint16_t TYPE = 0x03A0, X_HIGH = 0x046F, X_LOW = 0x0486, Y_POS = 0x04CB, LAYER = 0x04B4,
                   FLAGS = 0x03B7, MOVE = 0x03CE, LINK = 0x03FC, HITS = 0x03E5, SPEED_X = 0x05C8, SPEED_Y = 0x05DF;
constexpr uint8_t SHOT = 9;  // a Shadon (or Voltan) shot's type byte

uint8_t ram(uint16_t a) { return cyc_mod_peek(a); }
void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }
// World position from two bytes: high 1 and low $20 give 288.
int slot_x(int slot) { return ram(uint16_t(X_HIGH + slot)) << 8 | ram(uint16_t(X_LOW + slot)); }

seat_record &current_seat() { return seats[vtr_coop_current_seat() & 1]; }

// The traits rest during a swap, when the player is between the two characters.
bool traits_apply() { return shadn_mode == 1 && vtr_shadn_plays_shadon() && !current_seat().swap; }

// Ends a swap whether it ran its course or was cut short, restoring the three bytes saved at its
// start.
void end_swap(seat_record &r) {
    r.swap = 0;
    poke(0x00A2, r.saved_a2);
    poke(0x0510, r.saved_510);
    poke(0x0555, r.saved_555);
}

// Refuses a record from other settings, flags other than 0 or 1, and a swap beyond its 32 frames.
bool record_ok(const seat_record &r) {
    if (memcmp(r.magic, magic, 4) || r.on != (shadn_on ? 1 : 0) || r.mode != (shadn_mode ? 1 : 0)) return false;
    if (r.character > 1 || r.swap > 32) return false;
    for (int k = 0; k < 3; k++)
        if (r.exempt[k] > 1 || r.reflected[k] > 1 || r.muzzle[k] > 1 || r.shield[k][3] > 1) return false;
    return true;
}

}  // namespace

// ---- Settings -----------------------------------------------------------------------------

bool vtr_shadn_enable(bool on, int mode, int start) {
    // Decoding comes before any setting is changed, so a failure returns with the previous state
    // intact.
    if (on && !art_decoded) {
        char message[128];
        if (!vtr_shadn_art_decode(message, sizeof message)) {
            fprintf(stderr, "[Shadon] %s\n", message);
            fflush(stderr);
            return false;
        }
        art_decoded = 1;
    }
    shadn_mode = mode ? 1 : 0;
    shadn_start = start ? 1 : 0;
    seat_record &r = current_seat();
    if (on) {
        // The start character applies when Shadon is first switched on, or before the first frame.
        // Calling this again during play, to change the mode say, keeps the character in use.
        if (!shadn_on || cyc_frame_count == 0) r.character = uint8_t(shadn_start);
    } else if (r.swap) {
        // vtr_shadn_frame stops advancing a swap once Shadon is off, so the saved bytes must be
        // restored now or they would stay overwritten.
        end_swap(r);
    }
    shadn_on = on ? 1 : 0;
    vtr_hooks_enable(hooks, shadn_on);
    mod_catalog_set_local_only(local_label, shadn_on);
    vtr_controls_refresh_hooks();
    vtr_view_set_reskin(on);
    return true;
}

bool vtr_shadn_enabled() { return shadn_on != 0; }
int vtr_shadn_mode() { return shadn_mode; }

// In co-op the character belongs to the co-op module; the record's own character counts in solo
// play alone.
bool vtr_shadn_plays_shadon() {
    if (!shadn_on) return false;
    if (vtr_coop_active()) return vtr_coop_current_character() == 1;
    return current_seat().character == 1;
}

bool vtr_shadn_swapping() { return shadn_on && !vtr_coop_active() && current_seat().swap != 0; }

// The shield is up in state 7 while the player is neither hurt nor firing. $0098 and $009D are the
// same bytes the pose takes as firing, so the shield frame is shown exactly when it can block.
bool vtr_shadn_shield_ready() {
    return traits_apply() && !vtr_controls_seat_hurt() && ram(0x0094) == 7 && ram(0x0098) == 0 &&
           ram(0x009D) == 0 && !(ram(FLAGS) & 0x02);
}

void vtr_shadn_reset() {
    memset(seats, 0, sizeof seats);
    for (seat_record &r : seats) {
        r.character = uint8_t(shadn_start);
        // $FF is not among the native frames the pose may replace, so outside a swap or teleport
        // no pose appears until an animation has been reported.
        r.anim = 0xFF;
    }
    vtr_view_reset();
}

void vtr_shadn_set_anim(uint8_t frame) { current_seat().anim = frame; }

void vtr_shadn_copy_anim(int from_seat, int to_seat) {
    if (from_seat < 0 || from_seat > 1 || to_seat < 0 || to_seat > 1) return;
    seats[to_seat].anim = seats[from_seat].anim;
}

void vtr_shadn_sheet_digest(uint8_t out[32]) {
    // All zero stands for no digest, so the caller's buffer is filled either way.
    if (!vtr_shadn_art_digest(out)) memset(out, 0, 32);
}

int vtr_shadn_log_fields(char *buffer, size_t size) {
    const seat_record &r = current_seat();
    // Writes fields without enclosing braces. The result is snprintf's: the length needed, which
    // can exceed `size` when the text was cut.
    return snprintf(buffer, size,
                    "\"shadn\":%d,\"swap\":%u,\"native_anim\":%u,\"switches\":%llu,\"limited\":%llu,\"blocks\":%llu,"
                    "\"reflections\":%llu,\"damage_events\":%llu,\"last_enemy\":%u,\"last_damage\":%u",
                    vtr_shadn_plays_shadon() ? 1 : 0, unsigned(r.swap), unsigned(r.anim),
                    (unsigned long long)r.switches, (unsigned long long)r.limited, (unsigned long long)r.blocks,
                    (unsigned long long)r.reflections, (unsigned long long)r.damage_events, unsigned(r.last_enemy),
                    unsigned(r.last_damage));
}

// ---- The swap -----------------------------------------------------------------------------

bool vtr_shadn_swap_check(int) {
    // Starts a swap when it is asked for and allowed, and returns true for as long as one runs.
    // Solo play only; co-op has its own character per seat.
    if (!shadn_on || vtr_coop_active() || cyc_mod_in_isolation()) return false;
    seat_record &r = current_seat();
    // Bit 5 of $0042 is the request. The player must be standing in play, unhurt and out of state
    // 3, and a swap already running is not restarted.
    if (!r.swap && (ram(0x0042) & 0x20) && ram(TYPE) == 4 && ram(HITS) < 28 && !vtr_controls_seat_hurt() &&
        !(ram(FLAGS) & 0x02) && ram(0x0094) != 3 && ram(0x0047) == 0 && ram(0x0060) == 0) {
        r.swap = 1;
        r.switches++;
        // Saved before the pokes below; in the other order end_swap would put back the swap's own
        // values.
        r.saved_a2 = ram(0x00A2);
        r.saved_510 = ram(0x0510);
        r.saved_555 = ram(0x0555);
        poke(0x0555, 0xFF);
        poke(0x009E, 0);
        poke(0x00A5, 0xFF);
        poke(0x0022, 0);
        poke(0x00DC, 0x24);
        vtr_palette_reload();
    }
    if (!r.swap) return false;
    // Repeated on each check, so $00A2 stays at 2 for the whole swap.
    poke(0x00A2, 2);
    return true;
}

// The per-frame upkeep: drops the marks of shots that are gone, then advances a solo swap.
void vtr_shadn_frame() {
    const int count = vtr_coop_active() ? 2 : 1;
    for (int seat = 0; seat < count; seat++)
        for (int k = 1; k <= 3; k++) {
            const uint8_t type = count == 2 ? vtr_coop_seat_peek(seat, uint16_t(TYPE + k)) : ram(uint16_t(TYPE + k));
            // A slot that no longer holds a shot loses its marks, so the next shot fired from it
            // counts towards the limit.
            if (type != SHOT) seats[seat].exempt[k - 1] = seats[seat].reflected[k - 1] = 0;
        }
    seat_record &r = seats[0];
    if (vtr_coop_active() || !shadn_on || !r.swap) return;
    // Written again each frame so that the game's own changes to these bytes do not last through
    // the swap.
    poke(0x00A2, 2);
    poke(0x0555, 0xFF);
    // The character changes halfway, when the pose is at its highest, 240 lines up. Frames 17 to
    // 32 bring the other one down.
    if (r.swap == 16) {
        r.character ^= 1;
        poke(0x00DC, 0x24);
    }
    // Frame 32 is still a swap frame; stepping past it restores the saved bytes.
    if (++r.swap > 32) end_swap(r);
}

// ---- Hooks ----------------------------------------------------------------------------------

int vtr_shadn_on_actor(uint32_t) {
    // Applies to the player's object, slot 0 in X, during a swap and just when the object's stored
    // pair at $042A and $0413 matches $0008 and $0009. Other objects get 0.
    if (cyc_mod_in_isolation() || !shadn_on || !current_seat().swap) return 0;
    cyc_mod_regs regs;
    cyc_mod_get_regs(&regs);
    return regs.x == 0 && ram(0x008F) == 0 && ram(0x042A) == ram(0x0008) && ram(0x0413) == ram(0x0009) ? 1 : 0;
}

int vtr_shadn_on_limit(uint32_t) {
    if (cyc_mod_in_isolation() || !traits_apply()) return 0;
    cyc_mod_regs regs;
    cyc_mod_get_regs(&regs);
    if (regs.y != SHOT) return 0;
    seat_record &r = current_seat();
    int counted = 0;
    // Reflected shots are exempt: with shots in slots 1 and 2 and the second one reflected, one is
    // counted and another may be fired.
    for (int k = 1; k <= 3; k++)
        if (ram(uint16_t(TYPE + k)) == SHOT && !r.exempt[k - 1]) counted++;
    if (counted < 2) return 0;
    // Refuses the shot by setting the carry flag in the registers handed back, together with the
    // result 1.
    regs.p |= 0x01;
    cyc_mod_set_regs(&regs);
    r.limited++;
    return 1;
}

// Watches objects being created in shot slots 1..3, with the slot in X and the type in Y. Marks
// left by the slot's previous shot are dropped, and types 9..11 are noted for the muzzle
// adjustment.
int vtr_shadn_on_created(uint32_t) {
    if (cyc_mod_in_isolation()) return 0;
    cyc_mod_regs regs;
    cyc_mod_get_regs(&regs);
    if (regs.x < 1 || regs.x > 3) return 0;
    seat_record &r = current_seat();
    r.exempt[regs.x - 1] = r.reflected[regs.x - 1] = 0;
    r.muzzle[regs.x - 1] = regs.y >= 9 && regs.y <= 11;
    return 0;
}

int vtr_shadn_on_muzzle(uint32_t) {
    if (cyc_mod_in_isolation()) return 0;
    cyc_mod_regs regs;
    cyc_mod_get_regs(&regs);
    const int x = regs.x;
    if (x < 1 || x > 3) return 0;
    seat_record &r = current_seat();
    const int k = x - 1;
    // A reflected shot starts where the blocked one was, not at the player's muzzle, so its
    // position and motion are replaced here, once.
    if (r.reflected[k]) {
        const uint8_t *s = r.shield[k];
        const bool right = s[3] != 0;
        poke(uint16_t(X_LOW + x), s[0]);
        poke(uint16_t(X_HIGH + x), s[1]);
        poke(uint16_t(Y_POS + x), s[2]);
        poke(uint16_t(LAYER + x), 0);
        poke(uint16_t(MOVE + x), right ? 1 : 2);
        poke(uint16_t(FLAGS + x), right ? 0x40 : 0);
        // Flies the way the player faces; $FC is -4 as a signed byte.
        poke(uint16_t(SPEED_X + x), right ? 4 : 0xFC);
        poke(uint16_t(SPEED_Y + x), 0);
        r.reflected[k] = 0;
    } else if (r.muzzle[k] && vtr_shadn_plays_shadon() && ram(0x009B) == 0) {
        const int s = ram(0x0094);
        // In form 0 Shadon's shots leave 4 lines higher in states 4 and 5 and 3 lines lower
        // otherwise.
        const int y = ram(uint16_t(Y_POS + x)) + (s == 4 || s == 5 ? -4 : 3);
        // A result off the screen is dropped, as the byte would wrap to the other edge.
        if (y >= 0 && y <= 239) poke(uint16_t(Y_POS + x), uint8_t(y));
    }
    // Cleared whether or not it was used, so the adjustment cannot apply twice to one shot.
    r.muzzle[k] = 0;
    return 0;
}

int vtr_shadn_on_damage(uint32_t) {
    if (cyc_mod_in_isolation() || !traits_apply()) return 0;
    cyc_mod_regs regs;
    cyc_mod_get_regs(&regs);
    seat_record &r = current_seat();
    const uint8_t damage = ram(0x0004);
    r.last_damage = damage;
    // Y holds the slot of the object that hit the player.
    r.last_enemy = ram(uint16_t(TYPE + regs.y));
    r.damage_events++;
    // Takes the damage at $0004 from the health in A and stops at zero: 20 less 6 leaves 14, and 4
    // less 6 leaves 0 instead of wrapping to 254.
    regs.a = damage < regs.a ? uint8_t(regs.a - damage) : 0;
    cyc_mod_set_regs(&regs);
    return 0;
}

// Tests the object in Y against the shield. A match is always removed; it is also sent back as a
// shot of the player's when a slot is free and the game's creation routine succeeds.
int vtr_shadn_on_shield(uint32_t) {
    if (cyc_mod_in_isolation() || !vtr_shadn_shield_ready()) return 0;
    cyc_mod_regs regs;
    cyc_mod_get_regs(&regs);
    const int a = regs.y;
    if (a < 8 || a > 21) return 0;
    const uint8_t type = ram(uint16_t(TYPE + a));
    if ((type != 20 && type != 26) || ram(uint16_t(LAYER + a)) != ram(LAYER)) return 0;
    const bool right = ram(FLAGS) & 0x40;
    const int d = slot_x(a) - slot_x(0);
    // The shot must be in front: 0..20 pixels to the right when facing right, as far to the left
    // when facing left.
    if (right ? d < 0 || d > 20 : d < -20 || d > 0) return 0;
    const int dy = int(ram(uint16_t(Y_POS + a))) - int(ram(Y_POS));
    if (dy < -16 || dy > 12) return 0;

    seat_record &r = current_seat();
    int slot = 0;
    // Takes the first free shot slot. With none, 0 remains and the shot is blocked without a
    // reflection.
    for (int i = 1; i <= 3 && !slot; i++)
        if (ram(uint16_t(TYPE + i)) == 0) slot = i;
    // The game's routines run in isolation, and afterwards just the new object's own bytes are
    // carried over, so their other effects do not reach the game.
    if (slot && cyc_mod_isolate_begin()) {
        cyc_mod_regs call = {};
        call.y = 0x3A;
        bool ok = cyc_mod_call(0xCBC0, &call);
        if (ok) {
            // The registers are set up afresh because the first call may have changed them.
            call = {};
            call.x = uint8_t(slot);
            call.y = SHOT;
            ok = cyc_mod_call(0x81F0, &call);
        }
        uint8_t bytes[30];
        // The object table holds 30 fields of 23 slots, so one object's bytes lie 23 apart: slot 2
        // has its type at $03A2 and its flags at $03B9.
        for (int t = 0; t < 30; t++) bytes[t] = ram(uint16_t(TYPE + 23 * t + slot));
        cyc_mod_isolate_end();
        if (ok) {
            for (int t = 0; t < 30; t++) poke(uint16_t(TYPE + 23 * t + slot), bytes[t]);
            poke(uint16_t(LINK + slot), 0xFF);
            // Set by hand, as vtr_shadn_on_created ignores calls made in isolation. The muzzle
            // mark is cleared so that the height is not adjusted.
            r.exempt[slot - 1] = r.reflected[slot - 1] = 1;
            r.muzzle[slot - 1] = 0;
            // The position waits in the record until vtr_shadn_on_muzzle writes it to the new
            // shot.
            r.shield[slot - 1][0] = ram(uint16_t(X_LOW + a));
            r.shield[slot - 1][1] = ram(uint16_t(X_HIGH + a));
            r.shield[slot - 1][2] = ram(uint16_t(Y_POS + a));
            r.shield[slot - 1][3] = right ? 1 : 0;
            r.reflections++;
        }
    }
    // Frees the enemy shot's slot even when nothing was reflected, so a block does not depend on a
    // free shot slot.
    poke(uint16_t(TYPE + a), 0);
    poke(uint16_t(LINK + a), 0xFF);
    poke(uint16_t(HITS + a), 0xFF);
    r.blocks++;
    poke(0x00DC, 0x27);
    return 1;
}

// ---- The pose -------------------------------------------------------------------------------

void vtr_shadn_player_pose(vtr_shadn_pose *out) {
    vtr_shadn_pose &p = *out;
    memset(&p, 0, sizeof p);
    const seat_record &r = current_seat();
    const bool plays = vtr_shadn_plays_shadon();
    const bool swapping = vtr_shadn_swapping();
    const bool standing = ram(TYPE) == 4 && ram(HITS) < 28;
    const uint8_t flags = ram(FLAGS);
    // A first choice: the teleport below forces mode 1, and the form and native animation can
    // reduce it at the end.
    p.draw_mode = (plays || swapping) && standing ? 1 : 0;
    // The scroll is subtracted modulo 256, so $10 - $F0 gives column 32. The result starts at
    // 0..255; the lifts below can make y negative.
    p.x = int16_t(uint8_t(ram(X_LOW) - ram(0x00F7)));
    p.y = int16_t(uint8_t(ram(Y_POS) - ram(0x00F9)));
    p.facing_right = flags >> 6 & 1;
    p.vflip = flags >> 7 & 1;
    p.behind = flags >> 5 & 1;
    p.weapon = ram(0x0699);
    p.charge = ram(0x009E);
    const uint8_t form = ram(0x009B);
    // An unknown form counts as 0, keeping the field in its range.
    p.form = form <= 2 ? form : 0;
    for (int i = 0; i < 8; i++) p.palette[i] = ram(uint16_t(0x0370 + i));

    // A teleporting player is drawn whole whichever character it is, lifted 16 lines a step: t = 5
    // gives 64 lines and t = -30 gives 32.
    const int t = vtr_coop_teleport_offset(vtr_coop_current_seat());
    if (t && standing) {
        p.draw_mode = 1;
        // Zeroed so that Shadon keeps the sheet's own colours; not_shadon makes
        // vtr_view_pose_color recolour the pose for Voltan.
        p.weapon = p.charge = p.form = 0;
        p.frame = 21;
        p.not_shadon = plays ? 0 : 1;
        p.y = int16_t(p.y - 16 * (t > 0 ? t - 1 : t + 32));
        return;
    }
    // Bits 1 and 2 of $0510 serve as a step counter from 0 to 3.
    const int s = ram(0x0094), b = (ram(0x0510) >> 1) & 3;
    const bool firing = ram(0x0098) || ram(0x009D);
    if (swapping) {
        p.frame = 21;
        // Rises 16 lines a frame and comes back the same way: frame 1 gives 0, frames 16 and 17
        // both 240, frame 32 again 0.
        p.y = int16_t(p.y - 16 * (r.swap <= 16 ? r.swap - 1 : 32 - r.swap));
    } else if (vtr_controls_seat_hurt()) {
        p.frame = 5;
    } else if (s == 3) {
        p.frame = 20;
    } else if (s == 4 || s == 5) {
        p.frame = firing ? 18 : s == 5 ? 24 : 16;
        // In these states the sides alternate with the step counter, replacing the facing from the
        // flags.
        p.facing_right = b & 1;
    } else if (s == 7) {
        p.frame = firing ? 9 : vtr_shadn_shield_ready() ? 4 : 15;
    } else if (s == 2) {
        // Steps back through the middle frame: 6, 7, 8, 7, or 10, 11, 12, 11 when firing.
        static const uint8_t step[4] = {0, 1, 2, 1};
        p.frame = uint8_t((firing ? 10 : 6) + step[b]);
    } else if (s == 1) {
        p.frame = uint8_t(31 + (b & 1));
    } else {
        // Standing still, frames 0..3 change every eight game frames.
        p.frame = firing ? 13 : uint8_t((cyc_frame_count >> 3) & 3);
    }
    // A swap skips the limits below, so its pose stays whole whatever the form or native
    // animation.
    if (swapping) return;
    if (p.form == 1 || p.form == 2) {
        // In forms 1 and 2 just the head replaces the game's sprites, and a player not drawn at
        // all stays so.
        if (p.draw_mode) p.draw_mode = 2;
    } else {
        // The native animation frames the pose can stand in for. For others, including $FF after a
        // reset, the game's own sprites are kept.
        static const uint8_t drawn[] = {0, 1, 2, 3, 4, 7, 8, 10, 12, 14, 15, 24};
        bool keep = false;
        for (uint8_t f : drawn) keep = keep || r.anim == f;
        if (!keep) p.draw_mode = 0;
    }
}

// ---- The section ------------------------------------------------------------------------------

int vtr_shadn_state_save(uint8_t *dst, int capacity) {
    if (!dst || capacity < SECTION_BYTES) return -1;
    // The header is stamped at save time, since a reset leaves it zero and record_ok demands the
    // magic and the current settings.
    for (seat_record &r : seats) {
        memcpy(r.magic, magic, 4);
        r.on = shadn_on ? 1 : 0;
        r.mode = shadn_mode ? 1 : 0;
    }
    memcpy(dst, seats, sizeof seats);
    return SECTION_BYTES;
}

bool vtr_shadn_state_validate(const uint8_t *data, int length) {
    // An empty section means a state without Shadon, which fits only while Shadon is off.
    if (length == 0) return !shadn_on;
    if (!data || length != SECTION_BYTES) return false;
    seat_record r[2];
    // Copied into real records first, as the section's bytes need not be aligned for the 64-bit
    // counters.
    memcpy(r, data, sizeof r);
    return record_ok(r[0]) && record_ok(r[1]);
}

bool vtr_shadn_state_load(const uint8_t *data, int length) {
    // Both halves are checked before either is replaced, so a refused state changes nothing.
    if (!vtr_shadn_state_validate(data, length)) return false;
    if (length == 0) memset(seats, 0, sizeof seats);
    else memcpy(seats, data, sizeof seats);
    return true;
}

void vtr_shadn_register() {
    // Registering does not switch the hooks on; vtr_shadn_enable does that.
    vtr_hooks_register(hooks);
    vtr_section_register("vtr.shadn", vtr_shadn_state_save, vtr_shadn_state_load, vtr_shadn_state_validate);
    vtr_view_register();
}
