// The co-op actor loop: the game's per-frame loop over its actors runs the
// player's code once for each seat, every object aims at the nearer seat
// that can act, shots remember whose they were, and one seat's death leaves
// the other playing. Hook callbacks on the game's code; each stays out of
// isolated scopes, where game code runs for the module's own questions.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "driver/hooks.h"
#include "driver/modcall.h"
#include "game/enhancements/vtr_coop_record.h"
#include "game/enhancements/vtr_internal.h"

namespace {

using namespace vtr_coop_words;
// On, or switching off while play still runs.
bool live_or_leaving() { return (vtr_coop_active() || rec.deactivate_pending) && rec.ready; }

// Copies the targeting addresses from live RAM into the seat's block and leaves its other bytes
// alone. RAM must still hold that seat's values, so callers save before they change the owner or
// load another subset.
void save_subset(int seat) {
    for (int i = 0; i < vtr_coop_personal_count(); i++) {
        const uint16_t a = vtr_coop_personal_list[i];
        if (vtr_coop_in_targeting_subset(a)) rec.personal[seat][i] = ram(a);
    }
}

void load_subset(int seat) {
    for (int i = 0; i < vtr_coop_personal_count(); i++) {
        const uint16_t a = vtr_coop_personal_list[i];
        if (vtr_coop_in_targeting_subset(a)) poke(a, rec.personal[seat][i]);
    }
}


// Recomputes the game's camera from the player X now in live RAM, so the new anchor's personal RAM
// must be loaded first. Without stage bounds, or during a scene, the camera stays where it was.
void follow_new_anchor() {
    int32_t left = 0, right = 0;
    if (!vtr_coop_personal_view() || vtr_coop_scene_busy() || !vtr_stage_bounds(&left, &right)) return;
    const int old = game_camera();
    const int cam = vtr_coop_camera_for(ram(0x046F) << 8 | ram(0x0486), left, right);
    set_game_camera(cam);
    poke(0x0070, cam < old ? 2 : 1);
    // The two low bits are rebuilt and the other six kept: bit 0 means room to scroll right, bit 1
    // room to scroll left. With bounds 0 and 1024 and the camera at 768, only bit 1 is set.
    poke(0x0071, uint8_t((ram(0x0071) & 0xFC) | (cam < right - 256 ? 1 : 0) | (cam > left ? 2 : 0)));
}

// ---- The actor loop ---------------------------------------------------------------------

int on_begin(uint32_t pc) {
    if (isolated()) return 0;
    if (on_and_ready() && ram(0x0051) == 15 && ram(0x03A8) == 0xE9) return vtr_coop_on_global_scene(pc);
    // The handover and the pending switch-off come before the active check, because a switch-off
    // can still be pending when co-op no longer counts as active. It waits until no handover or
    // target is open, since both have state to put back.
    if (rec.source_pending == 2) vtr_coop_finish_handover();
    if (rec.deactivate_pending && !rec.source_pending && !rec.target_active) {
        vtr_coop_finish_deactivation();
        return 0;
    }
    if (!vtr_coop_active()) return 0;
    if (!rec.ready) {
        if (!rec.armed) return 0;
        vtr_coop_round_start();
        if (!rec.ready) return 0;
    }
    // A wait at an exit lapses when waiting for both is turned off or the anchor can no longer
    // act; otherwise the flag would outlive its reason.
    if (rec.waiting && (vtr_coop_wait_both() == 0 || !vtr_coop_seat_can_act(rec.anchor))) {
        clear_wait();
    }
    // Returning 1 keeps the hooked game code from running, here because the handover has taken
    // over this frame.
    if (vtr_coop_try_handover()) return 1;
    rec.owner = rec.anchor;
    rec.round = 0;
    // At this point RAM belongs to the anchor. Its block is refreshed before the upkeep and the
    // actors, so that later reads of the block see this frame's values.
    vtr_coop_save_personal(rec.personal[rec.anchor]);
    rec.world++;
    vtr_coop_turn_upkeep();
    vtr_coop_apply_pads(rec.owner);
    return 0;
}

// Runs at the end of each actor, but past the target clean-up it acts only for slot 0. The first
// time (round 0) it stores the anchor and starts the second seat's pass; the second time (round 1)
// it stores that seat and gives RAM back to the anchor.
int on_actor_end(uint32_t) {
    vtr_coop_end_target(false);
    if (!live_or_leaving() || isolated() || ram(0x008F) != 0) return 0;
    vtr_charge_fx_end_check();
    vtr_coop_save_personal(rec.personal[rec.owner]);
    rec.updates[rec.owner]++;
    if (rec.round == 0) {
        // The player and its shots once more, as the other seat.
        rec.round = 1;
        rec.owner = rec.anchor ^ 1;
        vtr_coop_load_personal(rec.personal[rec.owner]);
        vtr_coop_apply_pads(rec.owner);
        // The loop counts down, so from 8 it goes on with slots 7 to 0. Objects in the higher
        // slots do not run twice in a frame.
        poke(0x008F, 8);
        return 0;
    }
    const int other = rec.anchor ^ 1;
    // The lead moves only if the anchor cannot act and the partner can. If neither can, the anchor
    // stays, and in scene 3 it does not change.
    const bool lead_passes = rec.scene != 3 && !vtr_coop_seat_can_act(rec.anchor) && vtr_coop_seat_can_act(other);
    if (lead_passes) {
        // The lead passes to the seat still playing.
        rec.anchor = (uint8_t)other;
        poke(0x0046, uint8_t(ram(0x0046) + 1));
    }
    rec.owner = rec.anchor;
    rec.round = 0;
    vtr_coop_load_personal(rec.personal[rec.owner]);
    // Comes after the load, because the camera is computed from the X in live RAM.
    if (lead_passes) follow_new_anchor();
    // Code after the loop sees the anchor's held buttons but no fresh press, which its own pass
    // has already had.
    poke(0x0040, rec.pad_now[rec.owner]);
    poke(0x0042, 0);
    return 0;
}

bool rideable(uint8_t kind) { return kind == 0xA0 || kind == 0x2B; }

// Before an object runs, puts the nearer seat's targeting bytes and pads into RAM, so the game's
// single-player code aims at that seat. vtr_coop_end_target undoes the swap when the object's
// actor ends.
int on_target_begin(uint32_t) {
    if (!on_and_ready() || isolated()) return 0;
    cyc_mod_regs r;
    cyc_mod_get_regs(&r);
    const int x = r.x;
    // Slot 0 is the player itself. Its old ride bits are dropped here, and on_rider_touch sets
    // them again if the seat still touches an object.
    if (x == 0) {
        leave_rides(rec.owner);
        return 0;
    }
    // There is room for one saved owner, so a second target cannot open while one is active. Empty
    // slots and slots outside 8 to 21 are left alone.
    if (rec.target_active || rec.source_pending || rec.scene || (ram(0x0022) & 0x80) || (ram(0x03B7) & 0x02) ||
        x < 8 || x > 21 || ram(uint16_t(0x03A0 + x)) == 0)
        return 0;
    // The distances below are read from the blocks, so the owner's block must first catch up with
    // RAM.
    save_subset(rec.owner);
    // Bit mask of the riders that can act, for example 3 when both do. Zero means no restriction,
    // and either seat may be chosen.
    int allowed = 0;
    if (rideable(ram(uint16_t(0x03A0 + x)))) {
        for (int s = 0; s < 2; s++)
            if ((rec.riders[x] >> s & 1) && vtr_coop_seat_can_act(s)) allowed |= 1 << s;
        if (allowed && ram(uint16_t(0x056C + x)) == 0x40) poke(uint16_t(0x056C + x), 0x20);
    }
    const int ox = ram(uint16_t(0x046F + x)) << 8 | ram(uint16_t(0x0486 + x)), oy = ram(uint16_t(0x04CB + x));
    int chosen = -1, best = 0;
    for (int s = 0; s < 2; s++) {
        if (!vtr_coop_seat_can_act(s) || (allowed && !(allowed >> s & 1))) continue;
        const int sx = block_byte(s, 0x046F) << 8 | block_byte(s, 0x0486), sy = block_byte(s, 0x04CB);
        // Horizontal plus vertical distance. For an object at X 528 with seats at 500 and 560 on
        // the same Y, it is 28 against 32 and seat 0 is chosen. The strict comparison gives a tie
        // to seat 0.
        const int d = abs(ox - sx) + abs(oy - sy);
        if (chosen < 0 || d < best) chosen = s, best = d;
    }
    if (chosen < 0) return 0;
    rec.targets[chosen]++;
    // The chosen rider's position is noted before the object runs, so that vtr_coop_end_target can
    // measure how far it was carried and move the other rider as far.
    if (allowed) {
        rec.ride_object = (uint8_t)x;
        rec.ride_pending = 1;
        rec.ride_seat = (uint8_t)chosen;
        rec.ride_base_x = (int32_t)vtr_coop_seat_pos24(chosen, 0);
        rec.ride_base_y = (int32_t)vtr_coop_seat_pos24(chosen, 1);
    }
    // If the owner is the nearer seat, RAM is already right and there is nothing to swap or
    // restore.
    if (chosen != rec.owner) {
        rec.target_saved_owner = rec.owner;
        rec.target_object = (uint8_t)x;
        rec.target_active = 1;
        const uint16_t pads[] = {0x0040, 0x0042, 0x0099, 0x009A};
        for (int i = 0; i < 4; i++) rec.target_saved_pads[i] = ram(pads[i]);
        rec.owner = (uint8_t)chosen;
        load_subset(chosen);
        // Indexed by the two low direction bits of the held pad. When both are set (index 3) the
        // result is 2, the same as for bit 1 alone.
        static const uint8_t direction[] = {0, 1, 2, 2};
        // The mask 0xCF hides bits 4 and 5 of the pad from the object's code.
        poke(0x0040, rec.pad_now[chosen] & 0xCF);
        poke(0x0042, rec.pad_pressed[chosen] & 0xCF);
        poke(0x0099, direction[rec.pad_now[chosen] & 3]);
        poke(0x009A, rec.pad_pressed[chosen] & 0x80);
    }
    return 0;
}

// The body of a seat that is held back (withdrawn, waiting or in its
// teleport effect) does not run when the actor loop calls it: the loop's
// JSR at $E450 left $E452 above the stack pointer.
int on_suspended_body(uint32_t) {
    if (!live_or_leaving() || isolated() || ram(0x008F) > 7 || !vtr_coop_seat_idle(rec.owner)) return 0;
    cyc_mod_regs r;
    cyc_mod_get_regs(&r);
    // JSR pushes the high byte first, so the low byte lies at S+1 and the high byte at S+2. The
    // mask keeps the read inside the stack page. Calls from elsewhere still run the body.
    const bool from_loop =
        ram(uint16_t(0x0100 + ((r.s + 2) & 0xFF))) == 0xE4 && ram(uint16_t(0x0100 + ((r.s + 1) & 0xFF))) == 0x52;
    return from_loop ? 1 : 0;
}

// ---- Hits and riders --------------------------------------------------------------------

int on_hit(uint32_t) {
    if (!on_and_ready() || isolated() || ram(0x004A) != 0x38 || ram(0x008F) > 7) return 0;
    cyc_mod_regs r;
    cyc_mod_get_regs(&r);
    // Stores the seat plus one, so that 0 can mean no seat: a hit by seat 1 stores 2. A zero in A
    // clears the entry.
    if (r.y >= 8 && r.y <= 22) rec.hit_by[r.y] = r.a ? uint8_t(rec.owner + 1) : 0;
    return 0;
}

int on_rider_touch(uint32_t) {
    if (!on_and_ready() || rec.scene || isolated() || ram(0x004A) != 0x38 || ram(0x008F) != 0) return 0;
    cyc_mod_regs r;
    cyc_mod_get_regs(&r);
    // One bit for each seat, so both can ride the same object: seat 0 adds 1, seat 1 adds 2,
    // together 3.
    if (r.y >= 8 && r.y <= 21 && rideable(ram(uint16_t(0x03A0 + r.y)))) rec.riders[r.y] |= uint8_t(1u << rec.owner);
    return 0;
}

int on_lethal(uint32_t pc) {
    if ((pc == 0x9A18 || pc == 0x9AFA) && ram(0x004A) != 0x31) return 0;
    if (!on_and_ready() || isolated() || ram(0x0642) == 0 || !(ram(0x03ED) & 0x80)) return 0;
    if (ram(0x0051) == 15 && ram(0x03A8) != 0xF2) {
        vtr_coop_end_target(true);
        return 0;
    }
    // Slot 8 holds the boss here. An entry of 0 gives -1, and then no seat is credited.
    const int seat = rec.hit_by[8] - 1;
    if (seat < 0 || !vtr_coop_seat_can_act(seat)) return 0;
    // The target must end before the switch; ending it later would bring back the saved owner over
    // the finishing seat.
    vtr_coop_end_target(true);
    vtr_coop_switch_seat(seat);
    rec.scene = 3;
    rec.leader = (uint8_t)seat;
    rec.finishers[seat]++;
    return 0;
}

// ---- Deaths -----------------------------------------------------------------------------

int on_dying(uint32_t) {
    // Stage one of a death. on_retry raises it to 2 when the game reaches its retry code.
    if (live_or_leaving() && !isolated()) rec.dead[rec.owner] = 1;
    return 0;
}

// While the partner is not dead, A is replaced with 0xFF. Once both seats are dead it passes
// unchanged.
int on_death_music(uint32_t) {
    if (!live_or_leaving() || isolated() || !rec.dead[rec.owner] || rec.dead[rec.owner ^ 1]) return 0;
    cyc_mod_regs r;
    cyc_mod_get_regs(&r);
    r.a = 0xFF;
    cyc_mod_set_regs(&r);
    return 0;
}

int on_retry(uint32_t) {
    if (!live_or_leaving() || isolated()) return 0;
    const int me = rec.owner, other = me ^ 1;
    rec.dead[me] = 2;
    // Also taken when a retry is already under way, so that a second death does not start another.
    if ((!rec.dead[other] && !(rec.withdrawn >> other & 1)) || rec.retry) {
        // A lone death: the player object leaves, the partner plays on.
        poke(0x03A0, 0);
        poke(0x03FC, 0xFF);
        poke(0x03E5, 0xFF);
        return 1;
    }
    vtr_coop_save_personal(rec.personal[me]);
    // Both seats' ten bytes from 0x0688 are kept before the game's own retry code runs.
    for (int s = 0; s < 2; s++)
        for (int i = 0; i < 10; i++) rec.retry_weapons[s][i] = vtr_coop_seat_peek(s, uint16_t(0x0688 + i));
    rec.retry = 1;
    return 0;
}

// ---- Cameras ----------------------------------------------------------------------------

bool capture_prerun = false;

// Unlike the other callbacks, this one acts only inside an isolated scope, and only while the
// capture flag is set.
int on_animation_stop(uint32_t) { return capture_prerun && isolated() ? 1 : 0; }

// Skips the hooked camera code during the other seat's turn, so the game's one camera keeps
// following the anchor.
int on_personal_camera(uint32_t) { return on_and_ready() && rec.owner != rec.anchor && !isolated() ? 1 : 0; }

int runs_the_game(uint32_t) { return 0; }

const vtr_coop_hook_row callbacks[] = {
    {"vtr.coop.begin", on_begin},
    {"vtr.coop.actor-end", on_actor_end},
    {"vtr.coop.target-begin", on_target_begin},
    {"vtr.coop.suspended-body", on_suspended_body},
    {"vtr.coop.rider-touch", on_rider_touch},
    {"vtr.coop.animation-stop", on_animation_stop},
    {"vtr.coop.dying", on_dying},
    {"vtr.coop.pit", on_dying},
    {"vtr.coop.retry", on_retry},
    {"vtr.coop.death-music", on_death_music},
    {"vtr.coop.hit-normal", on_hit},
    {"vtr.coop.hit-piercing", on_hit},
    {"vtr.coop.hit-clear", on_hit},
    {"vtr.coop.hit-reflected", on_hit},
    {"vtr.coop.boss-lethal", on_lethal},
    {"vtr.coop.robot-lethal", on_lethal},
    {"vtr.coop.robot-jet-lethal", on_lethal},
    {"vtr.coop.personal-camera", on_personal_camera},
};

}  // namespace

// Looks in this table first, then in the room callbacks. An unknown name gets a function that
// returns 0, so the result is never null.
int (*vtr_coop_hook_callback(const char *name))(uint32_t) {
    if (int (*fn)(uint32_t) = vtr_coop_find_callback(callbacks, name)) return fn;
    if (int (*fn)(uint32_t) = vtr_coop_room_callback(name)) return fn;
    return runs_the_game;
}

void vtr_coop_set_capture_prerun(bool on) { capture_prerun = on; }

// The three bytes lie 0x17 apart, for X at 0x046F, 0x0486 and 0x049D. Page 2, low 0x34 and
// fraction 0x80 give 0x023480.
uint32_t vtr_coop_seat_pos24(int seat, int axis) {
    const uint16_t base = axis ? 0x04B4 : 0x046F;
    return uint32_t(vtr_coop_seat_peek(seat, base)) << 16 | uint32_t(vtr_coop_seat_peek(seat, uint16_t(base + 0x17))) << 8 |
           vtr_coop_seat_peek(seat, uint16_t(base + 0x2E));
}

// Centres a 256-pixel view on X. With bounds 0 and 2048, X 700 gives 572, X 50 gives 0 and X 2000
// gives 1792.
int vtr_coop_camera_for(int x, int left, int right) { return std::min(std::max(x - 128, left), right - 256); }

// Settles the ride before the target. The ride writes the other rider's block, and the restore
// below then loads the saved owner's block into RAM; in the reverse order a carried owner's RAM
// would miss the movement.
void vtr_coop_end_target(bool any) {
    const uint8_t actor = ram(0x008F);
    if (rec.ride_pending && (any || actor == rec.ride_object) && !isolated()) {
        const int ride = rec.ride_seat;
        for (int axis = 0; axis < 2; axis++) {
            const uint32_t now = vtr_coop_seat_pos24(ride, axis);
            const int32_t base = axis ? rec.ride_base_y : rec.ride_base_x;
            for (int s = 0; s < 2; s++) {
                if (s == ride || !(rec.riders[rec.ride_object] >> s & 1) || !vtr_coop_seat_can_act(s)) continue;
                // Adds the chosen rider's movement to the other rider. From 0x010000 to 0x010280,
                // a partner at 0x012000 lands on 0x012280. The mask makes leftward or upward
                // movement wrap correctly in 24 bits.
                const uint32_t moved = (now + vtr_coop_seat_pos24(s, axis) - (uint32_t)base) & 0xFFFFFF;
                const uint16_t high = axis ? 0x04B4 : 0x046F;
                block_byte(s, uint16_t(high + 0x2E)) = uint8_t(moved);
                block_byte(s, uint16_t(high + 0x17)) = uint8_t(moved >> 8);
                block_byte(s, high) = uint8_t(moved >> 16);
            }
        }
        for (int s = 0; s < 2; s++) {
            if (s == ride || !(rec.riders[rec.ride_object] >> s & 1) || !vtr_coop_seat_can_act(s)) continue;
            block_byte(s, 0x069A) = vtr_coop_seat_peek(ride, 0x069A);
            block_byte(s, 0x069B) = vtr_coop_seat_peek(ride, 0x069B);
        }
        rec.ride_pending = 0;
    }
    if (rec.target_active && (any || actor == rec.target_object) && !isolated()) {
        // The object may have changed the targeted seat's bytes, so they are stored before the
        // owner changes back.
        save_subset(rec.owner);
        rec.owner = rec.target_saved_owner;
        load_subset(rec.owner);
        const uint16_t pads[] = {0x0040, 0x0042, 0x0099, 0x009A};
        for (int i = 0; i < 4; i++) poke(pads[i], rec.target_saved_pads[i]);
        rec.target_active = 0;
        // Co-op may have gone off while the target was open. The switch-off is called only now,
        // with the owner and pads back in place.
        if (!vtr_coop_active()) vtr_coop_enable(false, vtr_coop_roster());
    }
}

bool vtr_coop_scene_busy() {
    return rec.source_pending || rec.scene || ram(0x0047) || ram(0x0058) || ram(0x0059) || ram(0x0060) ||
           ram(0x0642);
}

// Returns 0 and leaves the output untouched when co-op is not running, otherwise 2. During a scene
// or without bounds both seats get the game's camera.
int vtr_coop_seat_cameras(int32_t out[2]) {
    if (!on_and_ready()) return 0;
    const int game = game_camera();
    out[0] = out[1] = game;
    int32_t left = 0, right = 0;
    if (vtr_coop_scene_busy() || !vtr_stage_bounds(&left, &right)) return 2;
    for (int s = 0; s < 2; s++) out[s] = vtr_coop_camera_for(vtr_coop_view_x(s), left, right);
    return 2;
}

// The X a seat's view follows: the anchor's for a dead seat or a withdrawn
// one without a running effect.
int vtr_coop_view_x(int seat) {
    const bool away = rec.dead[seat] || ((rec.withdrawn >> seat & 1) && rec.teleport[seat] == 0);
    const int s = away ? rec.anchor : seat;
    return vtr_coop_seat_peek(s, 0x046F) << 8 | vtr_coop_seat_peek(s, 0x0486);
}

// Gives chosen game reads of the camera bytes the second seat's own camera, without changing RAM.
// It applies in round 1 alone, as round 0 belongs to the anchor.
uint8_t vtr_coop_camera_read_hook(uint16_t pc, uint32_t address, uint8_t value) {
    if (address != 0x0056 && address != 0x0057) return value;
    if (!vtr_coop_personal_view() || !rec.ready || rec.round != 1 || rec.scene || (ram(0x03B7) & 0x02) ||
        ram(0x008F) > 7 || ram(0x0058) || ram(0x0059) || ram(0x0642) || isolated())
        return value;
    bool listed = pc == 0xE495 || pc == 0xE49B;
    // These addresses count only while 0x004A holds 0x38; the two above count whatever it holds.
    if (!listed && ram(0x004A) == 0x38) {
        static const uint16_t pcs[] = {0x8F2E, 0x8F3E, 0x9C94, 0x9EBB, 0x9EC0, 0x9FA1, 0x9FA6, 0x9FD7, 0x9FDC};
        for (uint16_t p : pcs) listed = listed || pc == p;
    }
    int32_t left = 0, right = 0;
    if (!listed || !vtr_stage_bounds(&left, &right)) return value;
    // In round 1 live RAM holds the second seat's X. A camera of 0x0234 then reads as 0x34 at
    // 0x0056 and 0x02 at 0x0057.
    const int cam = vtr_coop_camera_for(ram(0x046F) << 8 | ram(0x0486), left, right);
    return address == 0x0056 ? uint8_t(cam) : uint8_t(cam >> 8);
}
