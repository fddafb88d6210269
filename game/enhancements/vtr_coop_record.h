// The co-op record: the section "vtr.coop" byte for byte, shared by the
// files of the co-op feature (seats, actor loop, rooms, views, withdrawal,
// QA report).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/modcall.h"

#include "game/enhancements/vtr_internal.h"

// The record is the chunk: every field at its offset in the saved bytes.
#pragma pack(push, 1)
struct vtr_coop_regs {
    uint8_t a, x, y, s, p, pad;
    uint16_t pc;
};
struct vtr_coop_record {
    char magic[4];
    uint8_t on;
    uint8_t roster;
    uint8_t ready;
    uint8_t armed;
    uint8_t owner;
    uint8_t anchor;
    uint8_t round;
    uint8_t pad_now[2];
    uint8_t pad_prev[2];
    uint8_t pad_pressed[2];
    uint8_t personal[2][VTR_COOP_BLOCK_BYTES];
    uint8_t zero0[7];
    uint64_t world;
    uint64_t updates[2];
    uint8_t dead[2];
    uint8_t retry;
    uint8_t retry_weapons[2][10];
    uint8_t stage_begun;
    uint8_t scene;
    uint8_t transition_stage;
    uint8_t transition_camera;
    uint8_t leader;
    uint8_t hit_by[23];
    uint8_t riders[23];
    uint8_t zero1[6];
    uint64_t transitions[2];
    uint64_t finishers[2];
    uint64_t room_checks;
    uint16_t room_address;
    uint8_t room_flags;
    uint8_t inventory_pending;
    uint8_t inventory[2][10];
    uint8_t source_pending;
    uint8_t source_stack[4];
    uint8_t zero2;
    vtr_coop_regs source_regs;
    uint8_t zero3[2];
    uint64_t source_handoffs[2];
    uint8_t target_active;
    uint8_t target_saved_owner;
    uint8_t target_object;
    uint8_t target_saved_pads[4];
    uint8_t ride_pending;
    uint8_t ride_seat;
    uint8_t ride_object;
    uint8_t zero4[2];
    int32_t ride_base_x;
    int32_t ride_base_y;
    uint8_t zero5[4];
    uint64_t targets[2];
    uint8_t withdrawn;
    uint8_t teleport[2];
    uint8_t teleport_in;
    uint8_t select_hold[2];
    uint8_t select_released[2];
    uint8_t checkpoint;
    uint8_t revive_pending;
    uint8_t deactivate_pending;
    uint8_t wait_policy;
    uint8_t waiting;
    uint8_t wait_page;
    uint16_t wait_address;
    uint64_t withdrawals[2];
    uint64_t rejoins[2];
    uint64_t revivals[2];
    uint8_t capture[VTR_COOP_CAPTURE_BYTES];
    uint8_t capture_latched[VTR_COOP_CAPTURE_BYTES];
};
#pragma pack(pop)

static_assert(sizeof(vtr_coop_record) == VTR_COOP_CHUNK_BYTES, "the co-op chunk is 76,800 bytes");
static_assert(offsetof(vtr_coop_record, on) == 4 && offsetof(vtr_coop_record, round) == 10);
static_assert(offsetof(vtr_coop_record, pad_now) == 11 && offsetof(vtr_coop_record, pad_prev) == 13);
static_assert(offsetof(vtr_coop_record, pad_pressed) == 15 && offsetof(vtr_coop_record, personal) == 17);
static_assert(offsetof(vtr_coop_record, zero0) == 657 && offsetof(vtr_coop_record, world) == 664);
static_assert(offsetof(vtr_coop_record, updates) == 672 && offsetof(vtr_coop_record, dead) == 688);
static_assert(offsetof(vtr_coop_record, retry) == 690 && offsetof(vtr_coop_record, retry_weapons) == 691);
static_assert(offsetof(vtr_coop_record, stage_begun) == 711 && offsetof(vtr_coop_record, scene) == 712);
static_assert(offsetof(vtr_coop_record, transition_stage) == 713 && offsetof(vtr_coop_record, transition_camera) == 714);
static_assert(offsetof(vtr_coop_record, leader) == 715 && offsetof(vtr_coop_record, hit_by) == 716);
static_assert(offsetof(vtr_coop_record, riders) == 739 && offsetof(vtr_coop_record, zero1) == 762);
static_assert(offsetof(vtr_coop_record, transitions) == 768 && offsetof(vtr_coop_record, finishers) == 784);
static_assert(offsetof(vtr_coop_record, room_checks) == 800 && offsetof(vtr_coop_record, room_address) == 808);
static_assert(offsetof(vtr_coop_record, room_flags) == 810 && offsetof(vtr_coop_record, inventory_pending) == 811);
static_assert(offsetof(vtr_coop_record, inventory) == 812 && offsetof(vtr_coop_record, source_pending) == 832);
static_assert(offsetof(vtr_coop_record, source_stack) == 833 && offsetof(vtr_coop_record, zero2) == 837);
static_assert(offsetof(vtr_coop_record, source_regs) == 838 && offsetof(vtr_coop_record, zero3) == 846);
static_assert(offsetof(vtr_coop_record, source_handoffs) == 848 && offsetof(vtr_coop_record, target_active) == 864);
static_assert(offsetof(vtr_coop_record, target_saved_owner) == 865 && offsetof(vtr_coop_record, target_object) == 866);
static_assert(offsetof(vtr_coop_record, target_saved_pads) == 867 && offsetof(vtr_coop_record, ride_pending) == 871);
static_assert(offsetof(vtr_coop_record, ride_seat) == 872 && offsetof(vtr_coop_record, ride_object) == 873);
static_assert(offsetof(vtr_coop_record, zero4) == 874 && offsetof(vtr_coop_record, ride_base_x) == 876);
static_assert(offsetof(vtr_coop_record, ride_base_y) == 880 && offsetof(vtr_coop_record, zero5) == 884);
static_assert(offsetof(vtr_coop_record, targets) == 888 && offsetof(vtr_coop_record, withdrawn) == 904);
static_assert(offsetof(vtr_coop_record, teleport) == 905 && offsetof(vtr_coop_record, teleport_in) == 907);
static_assert(offsetof(vtr_coop_record, select_hold) == 908 && offsetof(vtr_coop_record, select_released) == 910);
static_assert(offsetof(vtr_coop_record, checkpoint) == 912 && offsetof(vtr_coop_record, revive_pending) == 913);
static_assert(offsetof(vtr_coop_record, deactivate_pending) == 914 && offsetof(vtr_coop_record, wait_policy) == 915);
static_assert(offsetof(vtr_coop_record, waiting) == 916 && offsetof(vtr_coop_record, wait_page) == 917);
static_assert(offsetof(vtr_coop_record, wait_address) == 918 && offsetof(vtr_coop_record, withdrawals) == 920);
static_assert(offsetof(vtr_coop_record, rejoins) == 936 && offsetof(vtr_coop_record, revivals) == 952);
static_assert(offsetof(vtr_coop_record, capture) == 968 && offsetof(vtr_coop_record, capture_latched) == 38884);


extern vtr_coop_record vtr_coop_rec;

// The block index of a personal address, or -1 for a shared one.
int vtr_coop_personal_index(uint16_t address);
// Withdrawn, waiting at an exit or in its teleport effect.
bool vtr_coop_seat_idle(int seat);

// A co-op hook's callback by its name, from a table of rows.
struct vtr_coop_hook_row {
    const char *name;
    int (*fn)(uint32_t pc);
};
template <size_t N>
int (*vtr_coop_find_callback(const vtr_coop_hook_row (&rows)[N], const char *name))(uint32_t) {
    for (const vtr_coop_hook_row &row : rows)
        if (!strcmp(row.name, name)) return row.fn;
    return nullptr;
}

int vtr_coop_roster();
// A seat's 24-bit position: axis 0 X (page, low, fraction), 1 Y.
uint32_t vtr_coop_seat_pos24(int seat, int axis);
// The personal camera of a 16-bit X within the stage bounds.
int vtr_coop_camera_for(int x, int left, int right);
// The X a seat's view follows.
int vtr_coop_view_x(int seat);
// Ends a ride or a target whose object's actor ends (any: whatever actor).
void vtr_coop_end_target(bool any);
void vtr_coop_set_capture_prerun(bool on);
int vtr_coop_on_global_scene(uint32_t pc);
int (*vtr_coop_room_callback(const char *name))(uint32_t pc);
// One of the room-exit hooks' PCs, where a seat may wait for its partner.
bool vtr_coop_is_room_exit(uint32_t pc);
bool vtr_coop_try_handover();
int vtr_coop_find_exit_object(int seat, int page);
void vtr_coop_finish_handover();
void vtr_coop_turn_upkeep();
bool vtr_coop_find_spot(int *x, int *y);
void vtr_coop_place_seat(int seat, int x, int y, bool revival);

// The small vocabulary of the co-op files: game RAM, the record, a seat's
// byte in its block.
namespace vtr_coop_words {
inline vtr_coop_record &rec = vtr_coop_rec;
inline uint8_t ram(uint16_t a) { return cyc_mod_peek(a); }
inline void poke(uint16_t a, uint8_t v) { cyc_mod_poke(a, v); }
inline bool isolated() { return cyc_mod_in_isolation(); }
inline bool on_and_ready() { return vtr_coop_active() && vtr_coop_rec.ready; }
inline uint8_t &block_byte(int seat, uint16_t a) {
    return vtr_coop_rec.personal[seat][vtr_coop_personal_index(a)];
}
// No seat waits at an exit for its partner any more.
inline void clear_wait() {
    vtr_coop_rec.waiting = vtr_coop_rec.wait_page = 0;
    vtr_coop_rec.wait_address = 0;
}
// The game's camera: the stage X of the view's left edge.
inline int game_camera() { return ram(0x0057) << 8 | ram(0x0056); }
// Moves it, with the low byte at $F7 that the sprite drawing subtracts.
inline void set_game_camera(int x) {
    poke(0x0056, uint8_t(x));
    poke(0x00F7, uint8_t(x));
    poke(0x0057, uint8_t(x >> 8));
}
// The seat rides none of the objects 8 to 21 any more.
inline void leave_rides(int seat) {
    for (int i = 8; i <= 21; i++) vtr_coop_rec.riders[i] &= uint8_t(~(1u << seat));
}
// No seat rides anything, and no ride waits to begin.
inline void forget_rides() {
    memset(vtr_coop_rec.riders, 0, sizeof vtr_coop_rec.riders);
    vtr_coop_rec.ride_pending = 0;
}
}  // namespace vtr_coop_words
