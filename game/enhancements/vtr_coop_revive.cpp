// Co-op withdrawal, rejoin and revival: a seat leaves play by holding Select
// for 90 frames, comes back with a press after a release, and a dead seat
// comes back at the next checkpoint while its partner plays; each leave and
// entry runs a 32-frame effect. The placement puts a seat on free floor
// beside the playing one.
#include <cstring>
#include <initializer_list>

#include "driver/modcall.h"
#include "game/enhancements/vtr_coop_record.h"
#include "game/enhancements/vtr_internal.h"

namespace {

using namespace vtr_coop_words;
bool bit(uint8_t field, int seat) { return field >> seat & 1; }

constexpr int hold_frames = 90;
constexpr int effect_frames = 32;

// The collision class of a point of the terrain, or -1 when its tile cannot
// be read.
int terrain_class(int x, int y) {
    uint8_t tile[4];
    if (!vtr_terrain_tile(x, y, tile)) return -1;
    // The byte at $0051 picks a row number m, and the high nibble of the metatile attribute picks
    // one of that row's 16 entries: attribute $35 reads entry 3.
    const int m = vtr_prg_copy_byte(62, uint32_t(0xDAFF + ram(0x0051)));
    return vtr_prg_copy_byte(62, uint32_t(0xDB0F + 16 * m + (tile[3] >> 4)));
}

// Only starts the leave: the effect count is set to 1 and vtr_coop_turn_upkeep runs it to its end.
// The entry bit is cleared so that the upkeep ends this effect as a leave.
void withdraw(int seat) {
    leave_rides(seat);
    rec.teleport_in &= uint8_t(~(1u << seat));
    rec.withdrawn |= uint8_t(1u << seat);
    rec.teleport[seat] = 1;
    rec.withdrawals[seat]++;
    // Both counts restart, so one upkeep pass cannot withdraw both seats: when seat 0 reaches 90,
    // seat 1 falls from 89 to 0 before its own turn.
    rec.select_hold[0] = rec.select_hold[1] = 0;
    rec.select_released[seat] = 0;
    // The owner's state lives in RAM, so it is saved to the block before the edits and loaded back
    // after them; otherwise the edits would miss the running game.
    if (seat == rec.owner) vtr_coop_save_personal(rec.personal[seat]);
    for (uint16_t a = 0x03A1; a <= 0x03A7; a++) block_byte(seat, a) = 0;
    block_byte(seat, 0x009E) = 0;
    block_byte(seat, 0x00A5) = 0xFF;
    block_byte(seat, 0x00A2) = 60;
    block_byte(seat, 0x069A) = 0;
    block_byte(seat, 0x069B) = 0;
    cyc_mod_poke(0x00DC, 36);
    if (seat == rec.owner) vtr_coop_load_personal(rec.personal[seat]);
}

}  // namespace

// Tries fixed offsets from the owner's live position and takes the first that fits. The outputs
// are written only on success.
bool vtr_coop_find_spot(int *out_x, int *out_y) {
    const int owner = rec.owner;
    if (!vtr_coop_seat_can_act(owner) || ram(0x0094) || ram(0x0096) || ram(0x04B4)) return false;
    const int y = ram(0x04CB);
    int32_t left = 0, right = 0;
    // This range keeps the probes at y - 12 and y + 12 between 4 and 234, inside the 240-line
    // picture.
    if (y < 16 || y > 222 || !vtr_stage_bounds(&left, &right)) return false;
    const int px = ram(0x046F) << 8 | ram(0x0486);
    static const int offsets[] = {24, -24, 0, 8, -8, 16, -16, 32, -32};
    for (int d : offsets) {
        const int x = px + d;
        if (x < left + 8 || x > right - 9 || x < 7 || y - 12 < 0 || y - 12 > 239) continue;
        // Both upper corners and the centre must be class 0. An unreadable tile gives -1, which
        // fails this test and the floor test alike.
        if (terrain_class(x - 7, y - 12) != 0 || terrain_class(x + 7, y - 12) != 0 || terrain_class(x, y) != 0)
            continue;
        // Class 1 is needed under both sides, so a ledge that holds only one is refused: x = 200
        // probes 194 and 206.
        if (y >= 228 || terrain_class(x - 6, y + 12) != 1 || terrain_class(x + 6, y + 12) != 1) continue;
        *out_x = x;
        *out_y = y;
        return true;
    }
    return false;
}

bool vtr_coop_free_spot(int, uint8_t *page, uint8_t *low) {
    int x = 0, y = 0;
    if (!vtr_coop_find_spot(&x, &y)) return false;
    *page = uint8_t(x >> 8);
    *low = uint8_t(x);
    return true;
}

// Builds the seat's block from the owner's live player state, then overrides what must differ. The
// caller supplies a position already checked.
void vtr_coop_place_seat(int seat, int x, int y, bool revival) {
    leave_rides(seat);
    // Read before the copies below overwrite these bytes with the owner's values.
    const uint8_t hp = vtr_coop_seat_peek(seat, 0x03E5), form = vtr_coop_seat_peek(seat, 0x009B),
                  weapon = vtr_coop_seat_peek(seat, 0x0699), kept = vtr_coop_seat_peek(seat, 0x009C);
    if (seat == rec.owner) vtr_coop_save_personal(rec.personal[seat]);
    // Each of the 30 tables is 23 bytes long. Entry 0 comes from the owner and entries 1 to 7 are
    // cleared; the later writes to $03E5, $046F and $04CB replace entry 0 of tables 3, 9 and 13.
    for (int k = 0; k < 30; k++) {
        const uint16_t table = uint16_t(0x03A0 + 23 * k);
        block_byte(seat, table) = ram(table);
        for (int i = 1; i <= 7; i++) block_byte(seat, uint16_t(table + i)) = 0;
    }
    for (uint16_t a = 0x0094; a <= 0x00A8; a++) block_byte(seat, a) = ram(a);
    block_byte(seat, 0x00AD) = ram(0x00AD);
    block_byte(seat, 0x00AE) = ram(0x00AE);
    auto set = [seat](uint16_t a, uint8_t v) { block_byte(seat, a) = v; };
    set(0x03A0, 4);
    set(0x03E5, revival ? 27 : hp);
    set(0x009B, revival ? 0 : form);
    set(0x0699, revival ? 0 : weapon);
    set(0x009C, kept);
    for (uint16_t a : {0x0098, 0x009D, 0x00A0, 0x00A1, 0x04B4, 0x049D, 0x04E2, 0x0094, 0x009E, 0x0022, 0x069A,
                       0x069B, 0x06A2, 0x06A3, 0x06A4})
        set(a, 0);
    set(0x0486, uint8_t(x));
    set(0x046F, uint8_t(x >> 8));
    set(0x04CB, uint8_t(y));
    set(0x03B7, ram(0x03B7) & 0xFC);
    set(0x00A5, 0xFF);
    set(0x00A2, 60);
    set(0x009F, uint8_t(x));
    // The palette and form data of the seat's form and weapon.
    const uint8_t f = block_byte(seat, 0x009B), w = block_byte(seat, 0x0699);
    const uint8_t q = f != 0 || w == 0 ? vtr_prg_copy_byte(56, 0x96CAu + f) : vtr_prg_copy_byte(56, 0x962Fu + w);
    set(0x00AE, q);
    set(0x06AB, vtr_prg_copy_byte(56, 0x9614u + f));
    uint8_t palette[8];
    if (vtr_weapon_palette_for_seat(seat, q, palette))
        for (int i = 0; i < 8; i++) set(uint16_t(0x0370 + i), palette[i]);
    rec.dead[seat] = 0;
    // The seat stays marked withdrawn during its entry; the upkeep clears both bits when the
    // effect ends.
    rec.withdrawn |= uint8_t(1u << seat);
    rec.teleport_in |= uint8_t(1u << seat);
    rec.teleport[seat] = 1;
    rec.select_hold[0] = rec.select_hold[1] = 0;
    rec.revive_pending &= uint8_t(~(1u << seat));
    rec.select_released[seat] = 0;
    if (revival) rec.revivals[seat]++;
    else rec.rejoins[seat]++;
    vtr_shadn_copy_anim(rec.owner, seat);
    cyc_mod_poke(0x00DC, 36);
    if (seat == rec.owner) vtr_coop_load_personal(rec.personal[seat]);
}

void vtr_coop_turn_upkeep() {
    const uint8_t checkpoint = ram(0x0684) & 0x7F;
    // Only a rise marks dead seats. A fall is just recorded below, so a later rise from the lower
    // number counts again.
    if (checkpoint != rec.checkpoint && checkpoint > rec.checkpoint)
        for (int s = 0; s < 2; s++)
            if (rec.dead[s]) rec.revive_pending |= uint8_t(1u << s);
    rec.checkpoint = checkpoint;
    // The checkpoint was handled above, so one reached during a scene still leaves its revival
    // pending. Effects and hold counts stand still until play resumes.
    if (rec.scene || rec.source_pending || rec.target_active || (ram(0x03B7) & 0x02) || (ram(0x0022) & 0x80) ||
        ram(0x0047) || ram(0x0058) || ram(0x0059) || ram(0x0060))
        return;
    for (int s = 0; s < 2; s++) {
        const int other = s ^ 1;
        int x = 0, y = 0;
        if (bit(rec.waiting, s)) {
            rec.select_hold[s] = 0;
        } else if (rec.teleport[s]) {
            // The count starts at 1, so the 32nd later pass makes it 33 and ends the effect.
            if (++rec.teleport[s] > effect_frames) {
                rec.teleport[s] = 0;
                if (bit(rec.teleport_in, s)) {
                    rec.withdrawn &= uint8_t(~(1u << s));
                    rec.teleport_in &= uint8_t(~(1u << s));
                } else {
                    // The leave is over: the player object is gone.
                    block_byte(s, 0x03A0) = 0;
                    if (s == rec.owner) cyc_mod_poke(0x03A0, 0);
                }
            }
        } else if (bit(rec.revive_pending, s) && rec.dead[s] && vtr_coop_seat_can_act(other)) {
            // Without a free spot the pending bit stays set, and the search is repeated on later
            // passes.
            if (vtr_coop_find_spot(&x, &y)) vtr_coop_place_seat(s, x, y, true);
        } else if (bit(rec.withdrawn, s)) {
            if (rec.select_released[s] && (rec.pad_pressed[s] & 0x20) && vtr_coop_seat_can_act(other) &&
                vtr_coop_find_spot(&x, &y))
                vtr_coop_place_seat(s, x, y, false);
        } else if (vtr_coop_seat_can_act(s) && vtr_coop_seat_can_act(other) && (rec.pad_now[s] & 0x20)) {
            // The 90th pass in a row with Select down withdraws the seat; a pass that reaches the
            // last branch instead starts the count over.
            if (rec.select_hold[s] < hold_frames && ++rec.select_hold[s] == hold_frames) withdraw(s);
        } else {
            rec.select_hold[s] = 0;
        }
    }
}
