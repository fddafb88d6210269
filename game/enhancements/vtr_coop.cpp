// Co-op seats: two players in the one-player game, each owning a private copy
// of the RAM bytes that describe "the player". One seat's copy is live at a
// time; the seat primitives save, load and switch them. Also the two pads,
// switching co-op on and off, the start of play and the section "vtr.coop".
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "driver/hooks.h"
#include "driver/modcall.h"
#include "driver/presentation.h"
#include "driver/state.h"
#include "game/enhancements/vtr_coop_record.h"
#include "game/enhancements/vtr_internal.h"
#include "mods/mod_api.h"

// Runs two players through a game that knows one, by swapping the RAM bytes that belong to the
// player. The owner's bytes are live in RAM while the other seat's wait in the record, and the
// list and map built at registration decide which addresses are swapped. An arrival arms co-op,
// the round start clones the live player into both seats and marks the record ready, and each
// frame end writes the owner's bytes back. Pad presses are latched per seat until that seat's pads
// are put into RAM. The on/off switch, roster, view and wait policy live outside the record, so a
// saved section must match most of them to load.
uint16_t vtr_coop_personal_list[VTR_COOP_BLOCK_BYTES];
// Holds the block index plus one, so 0 can mean a shared address.
uint16_t vtr_coop_personal_map[2048];
vtr_coop_record vtr_coop_rec;

namespace {

using namespace vtr_coop_words;

// Settings kept outside the record.
uint32_t coop_on = 0;
// Combined with the seat number by exclusive or to give the character: with roster 1, seat 0 plays
// character 1 and seat 1 plays character 0.
uint32_t coop_roster = 0;
uint32_t view_mode = 0;
uint32_t wait_policy = 0;
// Also tells that the list has been built, as it is zero only before that.
int personal_count = 0;

const char *const coop_local_label = "VTR native co-op prototype (unqualified netplay)";

// The co-op hooks: the actor loop, targets, hits and deaths, then the rooms
// and scenes, then the personal camera.
struct coop_hook {
    const char *name;
    uint16_t pc;
};
const coop_hook coop_hooks[] = {
    {"vtr.coop.begin", 0xE41C},
    {"vtr.coop.actor-end", 0xE47A},
    {"vtr.coop.target-begin", 0xE43F},
    {"vtr.coop.suspended-body", 0xE482},
    {"vtr.coop.rider-touch", 0x8FAD},
    {"vtr.coop.animation-stop", 0xE24B},
    {"vtr.coop.dying", 0x8E62},
    {"vtr.coop.pit", 0x8F03},
    {"vtr.coop.retry", 0x8E83},
    {"vtr.coop.death-music", 0xED40},
    {"vtr.coop.hit-normal", 0x9024},
    {"vtr.coop.hit-piercing", 0x906A},
    {"vtr.coop.hit-clear", 0x9093},
    {"vtr.coop.hit-reflected", 0x90E1},
    {"vtr.coop.boss-lethal", 0xEFAB},
    {"vtr.coop.robot-lethal", 0x9A18},
    {"vtr.coop.robot-jet-lethal", 0x9AFA},
    {"vtr.coop.room-door", 0xD441},
    {"vtr.coop.room-right", 0xD64F},
    {"vtr.coop.room-left", 0xD6AF},
    {"vtr.coop.room-down-left", 0xD53C},
    {"vtr.coop.room-down-right", 0xD583},
    {"vtr.coop.room-up-left", 0xD5CD},
    {"vtr.coop.room-up-right", 0xD60E},
    {"vtr.coop.room-end-right", 0xD75A},
    {"vtr.coop.room-end-left", 0xD7AE},
    {"vtr.coop.room-end-down-right", 0xD7EB},
    {"vtr.coop.room-end-down-left", 0xD828},
    {"vtr.coop.room-end-up-right", 0xD86D},
    {"vtr.coop.room-end-up-left", 0xD8AA},
    {"vtr.coop.global-scene", 0xCD67},
    {"vtr.coop.stage-begin", 0xCDC3},
    {"vtr.coop.source-loaded", 0xDC5A},
    {"vtr.coop.ammo-refill", 0xBA5D},
    {"vtr.coop.flit-refill", 0xBA75},
    {"vtr.coop.weapon-grant", 0xBE39},
    {"vtr.coop.new-game-inventory", 0xCD32},
    {"vtr.coop.personal-camera", 0x8C39},
};
// Adding or removing a hook means changing this number too.
static_assert(sizeof coop_hooks / sizeof *coop_hooks == 38, "38 co-op hooks");


void add_personal(uint16_t address) {
    vtr_coop_personal_list[personal_count] = address;
    vtr_coop_personal_map[address] = uint16_t(personal_count + 1);
    personal_count++;
}

// The block index of a personal address, or -1 for a shared one.
int personal_index(uint16_t address) {
    // The map covers only the 2 KiB of RAM, so higher addresses count as shared.
    if (address > 0x07FF) return -1;
    return (int)vtr_coop_personal_map[address] - 1;
}

// Idle means withdrawn, waiting for the other seat or in the middle of a teleport; such a seat
// gets no pad input.
bool seat_idle(int seat) {
    return (rec.withdrawn >> seat & 1) || (rec.waiting >> seat & 1) || rec.teleport[seat] != 0;
}

const char *const always_on_hooks[] = {
    "vtr.coop.target-begin", "vtr.coop.animation-stop", "vtr.coop.room-door", "vtr.coop.room-right",
    "vtr.coop.room-left", "vtr.coop.room-down-left", "vtr.coop.room-down-right", "vtr.coop.room-up-left",
    "vtr.coop.room-up-right", "vtr.coop.room-end-right", "vtr.coop.room-end-left",
    "vtr.coop.room-end-down-right", "vtr.coop.room-end-down-left", "vtr.coop.room-end-up-right",
    "vtr.coop.room-end-up-left", "vtr.coop.personal-camera", "vtr.coop.hit-normal", "vtr.coop.hit-piercing",
    "vtr.coop.hit-clear", "vtr.coop.hit-reflected", "vtr.coop.boss-lethal", "vtr.coop.robot-lethal",
    "vtr.coop.robot-jet-lethal", "vtr.coop.global-scene", "vtr.coop.stage-begin", "vtr.coop.ammo-refill",
    "vtr.coop.flit-refill", "vtr.coop.weapon-grant", "vtr.coop.new-game-inventory", "vtr.coop.rider-touch",
};

// The hooks that keep running while a hand-over, a target or a deactivation
// is pending.
void refresh_pending_hooks() {
    // Switching co-op off can leave work under way, so these hooks follow the pending flags as
    // well as the setting. Call this again whenever the flags are replaced, as loading a state
    // does.
    const bool on = coop_on != 0, handover = rec.source_pending != 0, deact = rec.deactivate_pending != 0;
    cyc_hooks_enable("vtr.coop.begin", on || handover || deact);
    cyc_hooks_enable("vtr.coop.actor-end", on || rec.target_active || deact);
    cyc_hooks_enable("vtr.coop.suspended-body", on || deact);
    cyc_hooks_enable("vtr.coop.source-loaded", on || handover);
}

bool capture_ok(const uint8_t *c) { return vtr_coop_capture_valid(c); }

bool record_ok(const vtr_coop_record &r) {
    if (memcmp(r.magic, "VRCD", 4) != 0) return false;
    // A record is only accepted under the settings it was saved with.
    if (r.on != (coop_on ? 1 : 0) || r.roster != coop_roster) return false;
    if (r.ready > 1 || r.armed > 1 || r.owner > 1 || r.anchor > 1 || r.round > 1) return false;
    if (r.dead[0] > 2 || r.dead[1] > 2 || r.retry > 2 || r.stage_begun > 1 || r.scene > 3 || r.leader > 1)
        return false;
    if (r.inventory_pending > 1 || r.source_pending > 2) return false;
    // A hand-over can be pending only between rounds of a running game, outside scenes.
    if (r.source_pending && (!r.ready || r.round != 0 || r.scene != 0)) return false;
    // Outside targeting the owner follows from anchor and round: anchor 1 in round 1 means seat 0
    // owns RAM. Code that sets one of the three must keep this true.
    if (r.ready && !r.target_active && r.owner != (r.anchor ^ r.round)) return false;
    if (r.ride_pending > 1 || r.ride_seat > 1) return false;
    if (r.ride_base_x < 0 || r.ride_base_x > 0xFFFFFF || r.ride_base_y < 0 || r.ride_base_y > 0xFFFFFF) return false;
    // Objects 8 to 21 are the ones that can be ridden or targeted, and the riding seat has to be
    // the owner.
    if (r.ride_pending && (!r.ready || r.round != 0 || r.source_pending || r.scene != 0 || r.ride_object < 8 ||
                           r.ride_object > 21 || r.owner != r.ride_seat))
        return false;
    if (r.wait_policy != wait_policy) return false;
    // The value is a seat mask, so the limit of 2 rules out both seats waiting at once.
    if (r.waiting > 2) return false;
    if (r.waiting) {
        // The waiting seat cannot be withdrawn too, and the address it waits at has to be a room
        // exit.
        if (!r.ready || r.scene != 0 || (r.waiting & r.withdrawn)) return false;
        if (!vtr_coop_is_room_exit(r.wait_address)) return false;
    }
    if (r.target_active > 1 || r.target_saved_owner > 1) return false;
    // Targeting lends RAM to the other seat: the saved owner is the anchor and the present owner
    // is not.
    if (r.target_active && (!r.ready || r.round != 0 || r.source_pending || r.scene != 0 || r.target_object < 8 ||
                            r.target_object > 21 || r.target_saved_owner != r.anchor || r.owner == r.anchor))
        return false;
    if (r.withdrawn > 3 || r.teleport_in > 3 || r.checkpoint >= 128 || r.revive_pending > 3 ||
        r.deactivate_pending > 1)
        return false;
    for (int s = 0; s < 2; s++) {
        if (r.teleport[s] > 32 || r.select_hold[s] > 90 || r.select_released[s] > 1) return false;
        // A teleport in needs a seat that is still withdrawn and a count that has not reached 0.
        if ((r.teleport_in >> s & 1) && (!(r.withdrawn >> s & 1) || r.teleport[s] == 0)) return false;
    }
    for (int i = 0; i < 23; i++) {
        if (r.hit_by[i] > 2 || r.riders[i] > 3) return false;
        // `riders` holds a two-seat mask per object, and only objects 8 to 21 may have one.
        if (r.riders[i] && (i < 8 || i > 21)) return false;
    }
    return capture_ok(r.capture) && capture_ok(r.capture_latched);
}

}  // namespace

// ---- The list and the map ------------------------------------------------------------------

void vtr_coop_build_list() {
    // The order of these calls fixes the layout of every seat block, including saved ones. Adding,
    // removing or reordering addresses changes what the bytes of an older saved state mean.
    if (personal_count) return;
    memset(vtr_coop_personal_list, 0, sizeof vtr_coop_personal_list);
    memset(vtr_coop_personal_map, 0, sizeof vtr_coop_personal_map);
    // Takes the first 8 entries from each of 30 tables laid out 23 bytes apart; the second table,
    // for example, gives 0x03B7 to 0x03BE.
    for (int k = 0; k < 30; k++)
        for (int i = 0; i < 8; i++) add_personal(uint16_t(0x03A0 + 23 * k + i));
    for (uint16_t a = 0x0094; a <= 0x00A8; a++) add_personal(a);
    add_personal(0x00AD);
    add_personal(0x00AE);
    add_personal(0x0022);
    // Ten weapon slots, matching slots 0 to 9 of the weapon cycling code.
    for (uint16_t a = 0x0688; a <= 0x0691; a++) add_personal(a);
    add_personal(0x0699);
    // Eight palette entries, numbers 16 to 23 of the 32 that start at 0x0360.
    for (uint16_t a = 0x0370; a <= 0x0377; a++) add_personal(a);
    for (uint16_t a : {0x06A2, 0x06A3, 0x06A4, 0x06AB, 0x069A, 0x069B}) add_personal(a);
}

int vtr_coop_personal_count() { return personal_count; }

bool vtr_coop_in_targeting_subset(uint16_t a) {
    // Only entry 0 of each table belongs here: 0x03E5 is 69 bytes past 0x03A0, which is 3 times
    // 23, so it qualifies, while 0x03E6 does not. The weapon slots are left out too.
    if (a >= 0x03A0 && a <= 0x063B && (a - 0x03A0) % 23 == 0) return true;
    return (a >= 0x0094 && a <= 0x00A8) || a == 0x00AD || a == 0x00AE || a == 0x0022 || (a >= 0x0370 && a <= 0x0377) ||
           a == 0x069A || a == 0x069B;
}

// ---- Accessors -------------------------------------------------------------------------------

int vtr_coop_personal_index(uint16_t address) { return personal_index(address); }
bool vtr_coop_seat_idle(int seat) { return seat >= 0 && seat < 2 && seat_idle(seat); }

int vtr_coop_roster() { return (int)coop_roster; }

int vtr_coop_teleport_offset(int seat) {
    if (!coop_on || seat < 0 || seat > 1) return 0;
    const int t = rec.teleport[seat];
    // Negative on the way in and positive on the way out, so a count of 5 gives -5 or 5.
    return (rec.teleport_in >> seat & 1) ? -t : t;
}

bool vtr_coop_active() { return coop_on != 0; }
// Active means the setting is on; running also needs the round start to have filled both seat
// blocks.
bool vtr_coop_running() { return coop_on && rec.ready; }
int vtr_coop_current_seat() { return coop_on ? rec.owner : 0; }
// Answers -1 without co-op, while the per-seat version below answers 0.
int vtr_coop_current_character() { return coop_on ? int(rec.owner ^ coop_roster) : -1; }
int vtr_coop_seat_character(int seat) { return coop_on && seat >= 0 && seat < 2 ? int(seat ^ coop_roster) : 0; }

// The state and animation limits are read through the seat, so this also works for the parked one.
bool vtr_coop_seat_can_act(int seat) {
    if (!coop_on || !rec.ready || seat < 0 || seat > 1 || rec.dead[seat] || seat_idle(seat)) return false;
    return vtr_coop_seat_peek(seat, 0x03A0) == 4 && vtr_coop_seat_peek(seat, 0x03E5) < 28;
}

bool vtr_coop_personal_view() { return coop_on && view_mode != 0; }
uint32_t vtr_coop_view_mode() { return coop_on ? view_mode : 0; }

void vtr_coop_set_view(uint32_t mode) {
    // The mode indexes the four widths below, so larger values are ignored.
    if (mode > 3) return;
    view_mode = mode;
    vtr_view_set_coop(coop_on != 0);
    vtr_wide_refresh_hooks();
    // The read hook is installed only when co-op and a view mode are both on, and removed
    // otherwise.
    cyc_mod_set_ram_read_hook(coop_on && view_mode ? vtr_coop_camera_read_hook : nullptr);
    static const int widths[] = {0, 512, 256, 256};
    cyc_presentation_set_game_width(coop_on ? widths[mode] : 0);
}

int vtr_coop_wait_both() { return (int)wait_policy; }
int vtr_coop_set_wait_both(int flag) {
    // Goes into the record only at save time, and loading then requires the same value.
    wait_policy = flag ? 1 : 0;
    return (int)wait_policy;
}

uint8_t *vtr_coop_record_bytes() { return reinterpret_cast<uint8_t *>(&rec); }

// ---- Seat primitives -------------------------------------------------------------------------

void vtr_coop_save_personal(uint8_t block[VTR_COOP_BLOCK_BYTES]) {
    for (int i = 0; i < personal_count; i++) block[i] = ram(vtr_coop_personal_list[i]);
}

void vtr_coop_load_personal(const uint8_t block[VTR_COOP_BLOCK_BYTES]) {
    for (int i = 0; i < personal_count; i++) poke(vtr_coop_personal_list[i], block[i]);
    // Comes after the pokes because the tiles depend on the form and weapon just loaded. It is
    // skipped unless the player is in state 4.
    if (!cyc_mod_in_isolation() && ram(0x03A0) == 4 && !(ram(0x03B7) & 0x02)) vtr_weapon_tiles_reload();
}

uint8_t vtr_coop_block_peek(const uint8_t block[VTR_COOP_BLOCK_BYTES], uint16_t address) {
    const int i = personal_index(address);
    // A shared address has no copy in the block, so it is read live.
    return i >= 0 ? block[i] : ram(address);
}

uint8_t vtr_coop_seat_peek(int seat, uint16_t address) {
    if (seat < 0 || seat > 1 || address > 0x07FF) return 0;
    // Before the round start there are no seat blocks, so both seats read the live player.
    if (!rec.ready) return ram(address);
    // The owner's bytes are live in RAM, but during targeting only the subset has been swapped in;
    // the rest still has to come from its block.
    if (seat == rec.owner && (!rec.target_active || vtr_coop_in_targeting_subset(address))) return ram(address);
    return vtr_coop_block_peek(rec.personal[seat], address);
}

void vtr_coop_switch_seat(int seat) {
    if (seat < 0 || seat > 1 || seat == rec.owner) return;
    // The outgoing seat must be saved before the owner changes, or its live bytes would be lost.
    vtr_coop_save_personal(rec.personal[rec.owner]);
    // Anchor and round change together with the owner, so the owner still equals anchor
    // exclusive-or round.
    rec.owner = rec.anchor = (uint8_t)seat;
    rec.round = 0;
    vtr_coop_load_personal(rec.personal[seat]);
    poke(0x0046, uint8_t(ram(0x0046) + 1));
    vtr_coop_apply_pads(seat);
}

void vtr_coop_apply_pads(int seat) {
    if (seat < 0 || seat > 1) return;
    if (seat_idle(seat)) {
        // An idle seat gets zeros, so it does not inherit the other seat's buttons.
        for (uint16_t a : {0x0040, 0x0042, 0x0099, 0x009A}) poke(a, 0);
    } else {
        // Indexed by the two horizontal bits; with both down the result is 2, the same as for bit
        // 1 alone.
        static const uint8_t direction[] = {0, 1, 2, 2};
        // Bit 5 is masked out here and in the pads given to the game, because co-op reads that
        // button itself for withdrawn seats.
        poke(0x0040, rec.pad_now[seat] & 0xDF);
        poke(0x0042, rec.pad_pressed[seat] & 0xDF);
        poke(0x0099, direction[rec.pad_now[seat] & 3]);
        poke(0x009A, rec.pad_pressed[seat] & 0x80);
    }
    // Presses are handed over once, and an idle seat's are dropped rather than kept for later.
    rec.pad_pressed[seat] = 0;
}

void vtr_coop_set_seat_palette(int seat, const uint8_t palette[8]) {
    if (!rec.ready || seat < 0 || seat > 1) return;
    bool changed = false;
    for (int i = 0; i < 8; i++) {
        const int at = personal_index(uint16_t(0x0370 + i));
        // Read before the writes below, since afterwards the old colour would be gone.
        const uint8_t before = vtr_coop_seat_peek(seat, uint16_t(0x0370 + i));
        changed = changed || before != palette[i];
        // Record and RAM are both written for the owner, so the next save or load of the block
        // does not bring the old colours back.
        rec.personal[seat][at] = palette[i];
        if (seat == rec.owner) poke(uint16_t(0x0370 + i), palette[i]);
    }
    // Bumped only when a live colour really changed, so repeating the same palette costs nothing.
    if (changed && seat == rec.owner) poke(0x0046, uint8_t(ram(0x0046) + 1));
}

void vtr_coop_fill_seat(int seat, uint8_t buffer[VTR_COOP_BLOCK_BYTES]) {
    // Bytes past the personal count stay zero, and so does the whole buffer for a seat that does
    // not exist.
    memset(buffer, 0, VTR_COOP_BLOCK_BYTES);
    for (int i = 0; i < personal_count; i++)
        buffer[i] = seat > 1 ? 0 : vtr_coop_seat_peek(seat, vtr_coop_personal_list[i]);
}

// Takes RAM as it stands, whichever seat it belongs to, while the function above asks for a given
// seat.
void vtr_coop_fill_live(uint8_t buffer[VTR_COOP_BLOCK_BYTES]) {
    memset(buffer, 0, VTR_COOP_BLOCK_BYTES);
    vtr_coop_save_personal(buffer);
}

void vtr_coop_poke_list(const uint8_t buffer[VTR_COOP_BLOCK_BYTES]) {
    // Writes RAM alone: unlike `vtr_coop_load_personal` it does not reload tiles.
    for (int i = 0; i < personal_count; i++) poke(vtr_coop_personal_list[i], buffer[i]);
}

void vtr_coop_set_seat_block(int seat, const uint8_t block[VTR_COOP_BLOCK_BYTES]) {
    if (!rec.ready || seat < 0 || seat > 1) return;
    memcpy(rec.personal[seat], block, VTR_COOP_BLOCK_BYTES);
    // The owner's bytes live in RAM, so the record alone would be overwritten at the next save.
    if (seat == rec.owner) vtr_coop_load_personal(block);
}

// ---- Pads ---------------------------------------------------------------------------------------

void vtr_coop_on_input(uint8_t pads[2]) {
    // Input is still handled after co-op is switched off, until the deferred deactivation has
    // finished.
    if (!coop_on && !rec.deactivate_pending) return;
    if (rec.ready) vtr_coop_apply_pokes();
    const bool takes_presses = rec.ready && !(ram(0x03B7) & 0x02);
    for (int s = 0; s < 2; s++) {
        const uint8_t pad = pads[s];
        rec.pad_now[s] = pad;
        // New presses are added to earlier ones, so a press survives until the seat's turn comes,
        // even if the button is up again by then. While bit 1 of 0x03B7 is set they are thrown
        // away.
        if (takes_presses) rec.pad_pressed[s] |= pad & (uint8_t)~rec.pad_prev[s];
        else rec.pad_pressed[s] = 0;
        rec.pad_prev[s] = pad;
        // Notes that bit 5 has been seen up since the seat withdrew, so a button held from before
        // can be told from a new press.
        if ((rec.withdrawn >> s & 1) && !(pad & 0x20)) rec.select_released[s] = 1;
    }
    // Before play starts, and once both seats are in death state 2, either pad can steer the game.
    if (!rec.ready || (rec.dead[0] == 2 && rec.dead[1] == 2)) {
        uint8_t merged = rec.pad_now[0] | rec.pad_now[1];
        // Opposite directions cancel: right+left, then down+up.
        if ((merged & 0x03) == 0x03) merged &= (uint8_t)~0x03;
        // For example, 0x84 from one pad and 0x08 from the other merge to 0x8C and leave 0x80.
        if ((merged & 0x0C) == 0x0C) merged &= (uint8_t)~0x0C;
        pads[0] = merged;
    } else {
        // During play the game sees the owner's pad alone; the other seat's presses wait in the
        // record.
        pads[0] = seat_idle(rec.owner) ? 0 : rec.pad_now[rec.owner] & 0xDF;
    }
    pads[1] = 0;
}

// ---- Frame end, switching on and off, start of play ---------------------------------------------

void vtr_coop_frame_end() {
    if (!coop_on || !rec.ready) return;
    // While a target is active only the subset in RAM belongs to the owner. Saving the whole list
    // would copy the other seat's remaining bytes, such as its weapons, into this block.
    if (rec.target_active) {
        for (int i = 0; i < personal_count; i++) {
            const uint16_t a = vtr_coop_personal_list[i];
            if (vtr_coop_in_targeting_subset(a)) rec.personal[rec.owner][i] = ram(a);
        }
    } else {
        vtr_coop_save_personal(rec.personal[rec.owner]);
    }
    // Runs after the save, so the seat blocks it may read are up to date.
    vtr_coop_regroup();
}

void vtr_coop_refresh_death_hooks() {
    // These hooks outlive the setting, so a death during a pending deactivation is still handled.
    const bool on = coop_on || rec.deactivate_pending;
    for (const char *name :
         {"vtr.coop.dying", "vtr.coop.pit", "vtr.coop.retry", "vtr.coop.death-music", "vtr.coop.global-scene"})
        cyc_hooks_enable(name, on);
}

void vtr_coop_enable(bool on, int roster) {
    vtr_coop_build_list();
    if (on) {
        coop_on = 1;
        rec.deactivate_pending = 0;
    } else {
        // In the middle of play nothing is torn down here: the record stays ready and
        // `vtr_coop_finish_deactivation` picks the seat that remains.
        if (rec.ready) rec.deactivate_pending = 1;
        coop_on = 0;
        vtr_menu_reset();
    }
    coop_roster = roster ? 1 : 0;
    // Only a record with nothing under way may be rewound; otherwise the owner would no longer
    // match the bytes in RAM.
    if (!rec.source_pending && !rec.target_active && !rec.deactivate_pending && !rec.ready) {
        // Switching on while the player already stands in a stage arms co-op at once, without
        // waiting for an arrival.
        rec.armed = coop_on && ram(0x03A0) == 4 && ram(0x0441) == 0x38 ? 1 : 0;
        rec.inventory_pending = rec.scene = rec.anchor = rec.round = rec.owner = 0;
    }
    cyc_mod_set_ram_read_hook(coop_on && view_mode ? vtr_coop_camera_read_hook : nullptr);
    // Switching the charge effect off also clears both of its seat records.
    vtr_charge_fx_enable(coop_on != 0);
    // Must follow the changes to `coop_on` and `deactivate_pending`, which decide which hooks stay
    // on.
    refresh_pending_hooks();
    for (const char *name : always_on_hooks) cyc_hooks_enable(name, coop_on ? 1 : 0);
    vtr_coop_refresh_death_hooks();
    vtr_view_set_coop(coop_on != 0);
    mod_catalog_set_local_only(coop_local_label, coop_on ? 1 : 0);
    if (view_mode <= 3) {
        vtr_wide_refresh_hooks();
        cyc_mod_set_ram_read_hook(coop_on && view_mode ? vtr_coop_camera_read_hook : nullptr);
        static const int widths[] = {0, 512, 256, 256};
        cyc_presentation_set_game_width(coop_on ? widths[view_mode] : 0);
    }
}

void vtr_coop_finish_deactivation() {
    if (!rec.deactivate_pending) return;
    // A seat is fit when it is alive, not withdrawn, in state 4 and below animation 28.
    auto fit = [](int s) {
        return !rec.dead[s] && !(rec.withdrawn >> s & 1) && vtr_coop_seat_peek(s, 0x03A0) == 4 &&
               vtr_coop_seat_peek(s, 0x03E5) < 28;
    };
    int keep = rec.anchor;
    // The anchor stays unless it is unfit and the other seat is fit; if neither is, the anchor is
    // kept as well.
    if (!fit(keep) && fit(keep ^ 1)) keep ^= 1;
    if (keep != rec.owner) vtr_coop_save_personal(rec.personal[rec.owner]);
    rec.owner = (uint8_t)keep;
    vtr_coop_load_personal(rec.personal[keep]);
    // Both flags are cleared before the call below; with `ready` still set it would request
    // another deactivation.
    rec.ready = 0;
    rec.deactivate_pending = 0;
    vtr_coop_enable(false, (int)coop_roster);
}

void vtr_coop_on_arrival() {
    if (!coop_on || !rec.stage_begun || cyc_mod_in_isolation()) return;
    // A new arrival makes the old seat blocks void. Play is armed again, and
    // `vtr_coop_round_start` fills them anew from the live player.
    rec.ready = 0;
    rec.armed = 1;
    rec.anchor = rec.round = rec.owner = 0;
    // Moves a requested retry on to the stage where the round start restores the saved weapons.
    if (rec.retry == 1) rec.retry = 2;
}

bool vtr_coop_round_start() {
    // Waits until the live player is fully in play, because both seats are cloned from its bytes.
    if (rec.ready || !rec.armed || ram(0x03A0) != 4 || ram(0x03E5) >= 28 || ram(0x0094) != 0 || (ram(0x03B7) & 0x02))
        return false;
    rec.anchor = rec.round = rec.owner = 0;
    rec.ready = 1;
    forget_rides();
    // Seat 0 is the live player itself; seat 1 begins as an exact copy and is then changed where
    // the two must differ.
    vtr_coop_save_personal(rec.personal[0]);
    memcpy(rec.personal[1], rec.personal[0], sizeof rec.personal[1]);
    vtr_shadn_copy_anim(0, 1);
    uint8_t page = ram(0x046F), low = ram(0x0486);
    // Starts from the copied position and changes it in place, so seat 1 gets a spot of its own.
    vtr_coop_free_spot(1, &page, &low);
    auto set1 = [](uint16_t a, uint8_t v) { rec.personal[1][personal_index(a)] = v; };
    set1(0x046F, page);
    set1(0x0486, low);
    // Seat 1 must not inherit entries 1 to 7 of the table, so they are cleared like after a weapon
    // change.
    for (uint16_t a = 0x03A1; a <= 0x03A7; a++) set1(a, 0);
    set1(0x009E, 0);
    set1(0x00A5, 0xFF);
    set1(0x0022, 0);
    auto restore_weapons = [](const uint8_t weapons[2][10]) {
        for (int s = 0; s < 2; s++)
            for (int i = 0; i < 10; i++) rec.personal[s][personal_index(uint16_t(0x0688 + i))] = weapons[s][i];
        // Seat 0 is live, so its restored weapons have to reach RAM too, which also reloads the
        // tiles.
        vtr_coop_load_personal(rec.personal[0]);
    };
    // A retry wins over a pending inventory; without either, both seats keep the weapons of the
    // live player.
    if (rec.retry == 2) restore_weapons(rec.retry_weapons);
    else if (rec.inventory_pending) restore_weapons(rec.inventory);
    rec.inventory_pending = 0;
    rec.dead[0] = rec.dead[1] = 0;
    rec.retry = rec.revive_pending = rec.deactivate_pending = rec.teleport_in = rec.withdrawn = 0;
    rec.teleport[0] = rec.teleport[1] = rec.select_hold[0] = rec.select_hold[1] = 0;
    rec.select_released[0] = rec.select_released[1] = 0;
    clear_wait();
    // Keeps the low seven bits, in line with the check that refuses a checkpoint of 128 or more.
    rec.checkpoint = ram(0x0684) & 0x7F;
    return true;
}

void vtr_coop_reset() {
    // Clears play state only; the settings outside the record survive.
    memset(&rec, 0, sizeof rec);
    vtr_charge_fx_reset();
    vtr_menu_reset();
    vtr_coop_build_list();
}

void vtr_coop_register() {
    vtr_menu_register();
    vtr_charge_fx_register();
    vtr_coop_build_list();
    // Each callback is looked up by name, so a name in the table must match one the lookup knows.
    for (const coop_hook &h : coop_hooks) cyc_hooks_register(h.name, h.pc, vtr_coop_hook_callback(h.name));
    cyc_state_register_section("vtr.coop", vtr_coop_state_save, vtr_coop_state_load);
    cyc_state_set_validator("vtr.coop", vtr_coop_state_validate);
}

// ---- The section ---------------------------------------------------------------------------------

bool vtr_coop_capture_valid(const uint8_t *c) {
    // Bytes 2 and 3 hold the entry count, low byte first. It is checked before the loop, which
    // would otherwise read past the capture.
    const uint16_t count = uint16_t(c[2] | c[3] << 8);
    if (c[0] > 1 || c[1] > 1 || count > VTR_COOP_CAPTURE_ENTRIES) return false;
    const uint8_t *pose = c + 6;
    const uint8_t frame = pose[4], draw = pose[8], form = pose[11], not_shadon = pose[12];
    // These are range checks on the pose, plus one combination: draw 2 is refused in form 0.
    if (frame > 32 || draw > 2 || form > 2 || not_shadon > 1 || (draw == 2 && form == 0)) return false;
    for (int e = 0; e < count; e++) {
        // Entries are 74 bytes long and start at byte 28, so entry 2 begins at 28 + 148 = 176. The
        // last 64 bytes of each may hold only 0 to 3.
        const uint8_t *entry = c + 28 + 74 * e;
        if (entry[4] > 7) return false;
        for (int i = 0; i < 4; i++)
            if (entry[6 + i] > 63) return false;
        for (int i = 0; i < 64; i++)
            if (entry[10 + i] > 3) return false;
    }
    return true;
}

int vtr_coop_state_save(uint8_t *dst, int capacity) {
    if (!dst || capacity < VTR_COOP_CHUNK_BYTES) return -1;
    // Settings are copied in at save time, as the record does not follow them while running;
    // validation compares them later.
    rec.on = coop_on ? 1 : 0;
    rec.roster = (uint8_t)coop_roster;
    rec.wait_policy = (uint8_t)wait_policy;
    memcpy(rec.magic, "VRCD", 4);
    memcpy(dst, &rec, sizeof rec);
    return VTR_COOP_CHUNK_BYTES;
}

bool vtr_coop_state_validate(const uint8_t *data, int length) {
    // A state without this section loads only while co-op is off.
    if (length == 0) return !coop_on;
    if (!data || length != VTR_COOP_CHUNK_BYTES) return false;
    // The checks read a copy: the caller's bytes need no alignment.
    static vtr_coop_record probe;
    memcpy(&probe, data, sizeof probe);
    return record_ok(probe);
}

bool vtr_coop_state_load(const uint8_t *data, int length) {
    // Checked in full before the record is touched, so a refused state leaves the running game as
    // it was.
    if (!vtr_coop_state_validate(data, length)) return false;
    if (length == 0) memset(&rec, 0, sizeof rec);
    else memcpy(&rec, data, sizeof rec);
    // Padding is zero whatever the saved bytes held there.
    memset(rec.zero0, 0, sizeof rec.zero0);
    memset(rec.zero1, 0, sizeof rec.zero1);
    rec.zero2 = 0;
    memset(rec.zero3, 0, sizeof rec.zero3);
    memset(rec.zero4, 0, sizeof rec.zero4);
    memset(rec.zero5, 0, sizeof rec.zero5);
    rec.source_regs.pad = 0;
    // The loaded flags may differ from the old ones, so the hooks that depend on them are set
    // again.
    refresh_pending_hooks();
    vtr_coop_refresh_death_hooks();
    return true;
}
