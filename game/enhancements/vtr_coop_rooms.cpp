// Co-op room transitions: which seat leads through an exit, a leader that
// waits for its partner under the policy "both", the partner glued to the
// leader while the transition scrolls, the end of play at a global scene
// with the inventory carried over to the next stage, and the section
// loader's end for a hand-over.
#include <cstring>

#include "driver/modcall.h"
#include "game/enhancements/vtr_coop_record.h"
#include "game/enhancements/vtr_internal.h"

namespace {

using namespace vtr_coop_words;

enum exit_kind { door, right, left, down, up };
struct room_exit {
    uint16_t pc;
    exit_kind kind;
};
const room_exit exits[] = {{0xD441, door}, {0xD64F, right}, {0xD6AF, left}, {0xD53C, down},
                           {0xD583, down}, {0xD5CD, up},    {0xD60E, up}};

const room_exit *exit_at(uint32_t pc) {
    for (const room_exit &e : exits)
        if (e.pc == pc) return &e;
    return nullptr;
}

exit_kind kind_of(uint32_t pc) {
    const room_exit *e = exit_at(pc);
    return e ? e->kind : door;
}

// The exit's test for a seat; `loose` is the partner's looser one.
bool exit_column(int seat, exit_kind kind, bool loose) {
    const int x = vtr_coop_seat_peek(seat, 0x0486), y = vtr_coop_seat_peek(seat, 0x04CB);
    switch (kind) {
        case door:
        case right: return x >= (loose ? 224 : 240);
        case left: return x <= (loose ? 32 : 16);
        case down: return y > (loose ? 210 : 226);
        case up: return y <= (loose ? 27 : 10) && vtr_coop_seat_peek(seat, 0x0094) == 4;
    }
    return false;
}

int seat_x16(int seat) { return vtr_coop_seat_peek(seat, 0x046F) << 8 | vtr_coop_seat_peek(seat, 0x0486); }

bool at_room_exit(int seat, exit_kind kind) {
    const int camera = game_camera(), x = seat_x16(seat);
    return vtr_coop_seat_can_act(seat) && x >= camera + 4 && x <= camera + 255 && exit_column(seat, kind, false);
}

// The partner of `seat` is ready to follow it through the exit.
bool exit_ready(int seat, exit_kind kind) {
    const int p = seat ^ 1;
    return vtr_coop_seat_can_act(p) && vtr_coop_seat_peek(p, 0x046F) == vtr_coop_seat_peek(seat, 0x046F) &&
           vtr_coop_seat_peek(p, 0x04B4) == 0 && exit_column(p, kind, true);
}

void clear_shots(int seat) {
    for (uint16_t a = 0x03A1; a <= 0x03A7; a++) block_byte(seat, a) = 0;
    block_byte(seat, 0x009E) = 0;
    block_byte(seat, 0x00A5) = 0xFF;
    block_byte(seat, 0x0022) = 0;
}

int on_room_exit(uint32_t pc) {
    rec.room_checks++;
    rec.room_address = (uint16_t)pc;
    rec.room_flags = uint8_t((vtr_coop_active() ? 1 : 0) | (rec.ready ? 2 : 0) | (rec.scene ? 4 : 0) |
                             (rec.round ? 8 : 0) | (isolated() ? 16 : 0));
    if (!on_and_ready() || rec.scene || rec.round || isolated()) return 0;
    vtr_coop_save_personal(rec.personal[rec.owner]);
    const exit_kind kind = kind_of(pc);
    int leader = -1;
    if (rec.waiting) {
        const int w = rec.waiting & 1 ? 0 : 1;
        if (rec.wait_address == pc && rec.wait_page == vtr_coop_seat_peek(w, 0x046F) && exit_ready(w, kind))
            leader = w;
    }
    if (leader < 0) {
        if (at_room_exit(rec.anchor, kind)) leader = rec.anchor;
        else if (at_room_exit(rec.anchor ^ 1, kind)) leader = rec.anchor ^ 1;
        else return 0;
        const int partner = leader ^ 1;
        if (vtr_coop_wait_both() && (vtr_coop_seat_can_act(partner) || rec.waiting) && !exit_ready(leader, kind)) {
            // The leader waits out of play for its partner.
            rec.wait_address = (uint16_t)pc;
            rec.waiting = uint8_t(1u << leader);
            rec.wait_page = vtr_coop_seat_peek(leader, 0x046F);
            rec.select_hold[0] = rec.select_hold[1] = 0;
            vtr_coop_switch_seat(partner);
            clear_shots(leader);
            cyc_mod_regs r;
            cyc_mod_get_regs(&r);
            r.p &= (uint8_t)~0x01;
            if (kind != door) {
                poke(0x0072, 0);
                poke(0x0073, 0);
                r.a = 0;
                r.p = uint8_t((r.p | 0x02) & ~0x80);
            }
            cyc_mod_set_regs(&r);
            return 1;
        }
    }
    clear_wait();
    vtr_coop_switch_seat(leader);
    rec.scene = kind == door || kind == right || kind == left ? 1 : 2;
    rec.leader = (uint8_t)leader;
    rec.transition_stage = ram(0x0051);
    rec.transition_camera = ram(0x0057);
    rec.transitions[leader]++;
    vtr_coop_regroup();
    return 0;
}

int on_room_end(uint32_t) {
    if (!on_and_ready() || (rec.scene != 1 && rec.scene != 2) || isolated()) return 0;
    vtr_coop_regroup();
    rec.scene = 0;
    return 0;
}

int on_stage_begin(uint32_t) {
    if (vtr_coop_active() && !isolated()) rec.stage_begun = 1;
    return 0;
}

int on_inventory_event(uint32_t pc) {
    if (!vtr_coop_active() || !rec.inventory_pending || rec.ready || isolated()) return 0;
    if (pc == 0xCD32) {
        rec.inventory_pending = 0;
        return 0;
    }
    if (ram(0x004B) != 0x3B) return 0;
    cyc_mod_regs r;
    cyc_mod_get_regs(&r);
    const int slot = pc == 0xBA75 ? 9 : pc == 0xBE39 ? r.y : r.x;
    if (slot > 9) return 0;
    rec.inventory[0][slot] = rec.inventory[1][slot] = r.a;
    return 0;
}

int on_source_loaded(uint32_t) {
    if (isolated() || rec.source_pending != 1) return 0;
    rec.source_pending = 2;
    return 1;
}

int on_global_scene_hook(uint32_t pc) { return vtr_coop_on_global_scene(pc); }

const vtr_coop_hook_row callbacks[] = {
    {"vtr.coop.room-door", on_room_exit},
    {"vtr.coop.room-right", on_room_exit},
    {"vtr.coop.room-left", on_room_exit},
    {"vtr.coop.room-down-left", on_room_exit},
    {"vtr.coop.room-down-right", on_room_exit},
    {"vtr.coop.room-up-left", on_room_exit},
    {"vtr.coop.room-up-right", on_room_exit},
    {"vtr.coop.room-end-right", on_room_end},
    {"vtr.coop.room-end-left", on_room_end},
    {"vtr.coop.room-end-down-right", on_room_end},
    {"vtr.coop.room-end-down-left", on_room_end},
    {"vtr.coop.room-end-up-right", on_room_end},
    {"vtr.coop.room-end-up-left", on_room_end},
    {"vtr.coop.global-scene", on_global_scene_hook},
    {"vtr.coop.stage-begin", on_stage_begin},
    {"vtr.coop.source-loaded", on_source_loaded},
    {"vtr.coop.ammo-refill", on_inventory_event},
    {"vtr.coop.flit-refill", on_inventory_event},
    {"vtr.coop.weapon-grant", on_inventory_event},
    {"vtr.coop.new-game-inventory", on_inventory_event},
};

}  // namespace

bool vtr_coop_is_room_exit(uint32_t pc) { return exit_at(pc) != nullptr; }

int (*vtr_coop_room_callback(const char *name))(uint32_t) {
    return vtr_coop_find_callback(callbacks, name);
}

void vtr_coop_regroup() {
    if (rec.scene != 1 && rec.scene != 2) return;
    const int p = rec.anchor ^ 1;
    const bool entering = (rec.teleport_in >> p & 1) && rec.teleport[p];
    if (rec.dead[p] || ((rec.withdrawn >> p & 1) && !entering)) return;
    for (int k = 0; k < 30; k++) {
        const uint16_t a = uint16_t(0x03A0 + 23 * k);
        if (a != 0x03E5) block_byte(p, a) = ram(a);
    }
    for (uint16_t a = 0x0094; a <= 0x00AE; a++)
        if (a != 0x009B && a != 0x00A2 && a != 0x00AE && vtr_coop_personal_index(a) >= 0) block_byte(p, a) = ram(a);
    int x = ram(0x046F) << 8 | ram(0x0486);
    if (rec.scene != 2) {
        x += x - game_camera() < 48 ? 16 : -16;
    }
    block_byte(p, 0x046F) = uint8_t(x >> 8);
    block_byte(p, 0x0486) = uint8_t(x);
    clear_shots(p);
}

int vtr_coop_on_global_scene(uint32_t) {
    if (isolated()) return 0;
    if (!vtr_coop_active() && rec.deactivate_pending) {
        clear_wait();
        rec.ready = 0;
        rec.deactivate_pending = 0;
        vtr_coop_enable(false, vtr_coop_roster());
        return 0;
    }
    if (!on_and_ready()) return 0;
    vtr_coop_save_personal(rec.personal[rec.owner]);
    rec.inventory_pending = ram(0x00F0) == 1 ? 1 : 0;
    if (rec.inventory_pending)
        for (int s = 0; s < 2; s++)
            for (int i = 0; i < 10; i++) rec.inventory[s][i] = vtr_coop_seat_peek(s, uint16_t(0x0688 + i));
    clear_wait();
    forget_rides();
    rec.round = rec.ready = rec.armed = rec.stage_begun = rec.scene = 0;
    memset(rec.capture, 0, sizeof rec.capture);
    memset(rec.capture_latched, 0, sizeof rec.capture_latched);
    return 0;
}

// A hand-over's section load has ended: the stack bytes its return
// addresses covered and the registers of the interrupted begin come back.
void vtr_coop_finish_handover() {
    const uint8_t s = rec.source_regs.s;
    for (int i = 0; i < 4; i++) poke(uint16_t(0x0100 + ((s - 3 + i) & 0xFF)), rec.source_stack[i]);
    cyc_mod_regs r;
    r.a = rec.source_regs.a;
    r.x = rec.source_regs.x;
    r.y = rec.source_regs.y;
    r.s = rec.source_regs.s;
    r.p = rec.source_regs.p;
    r.pad = 0;
    r.pc = rec.source_regs.pc;
    cyc_mod_set_regs(&r);
    rec.source_pending = 0;
}

// The exit object of the stage section on `page` that the seat stands at:
// an authored object of kind $80 on that page whose section script has an
// exit command the seat's position meets. Its index, or -1.
int vtr_coop_find_exit_object(int seat, int page) {
    const int x_low = vtr_coop_seat_peek(seat, 0x0486), y = vtr_coop_seat_peek(seat, 0x04CB);
    const bool climbing = vtr_coop_seat_peek(seat, 0x0094) == 4;
    auto script_byte = [](uint32_t a) { return vtr_prg_copy_byte(57, a); };
    vtr_stage_object_rec o;
    for (int i = 0; i < 128 && vtr_stage_object(i, &o); i++) {
        if (o.kind != 0x80 || (o.world_x >> 8) != page || o.parameter >= 128) continue;
        uint32_t script = uint32_t(script_byte(0x836B + o.parameter) << 8 | script_byte(0x82EB + o.parameter));
        if (script < 0x8000 || script > 0x9EFF) continue;
        if (script_byte(script) >= 0x80) script += 2;
        if (script_byte(script) > 3) continue;
        const uint32_t word = uint32_t(script_byte(script + 2) << 8 | script_byte(script + 1));
        if ((word == 0x8480 || word == 0x848E) && x_low >= 240) return i;
        uint32_t command = script + 1;
        for (int k = 0; k < 8 && command < 0x9FFB; k++) {
            const uint8_t code = script_byte(command);
            if (code < 1 || code > 6) break;
            const bool met = code == 1 || code == 3   ? y > 226
                             : code == 2 || code == 4 ? y <= 10 && climbing
                             : code == 5              ? x_low >= 240
                                                      : x_low <= 16;
            if (met) return i;
            command += script_byte(command + 3) >= 0x80 ? 4 : 3;
        }
    }
    return -1;
}

// A partner far from the anchor's camera in a personal view takes the lead
// there: the section of its page is loaded through the game's own loader
// with the exit object spawned beside it, and the actor loop begins again
// afterwards as if nothing had come between.
bool vtr_coop_try_handover() {
    int32_t left = 0, right = 0;
    if (!vtr_coop_personal_view() || rec.source_pending || rec.round != 0 || vtr_coop_scene_busy() ||
        (ram(0x03B7) & 0x02) || !vtr_stage_bounds(&left, &right))
        return false;
    const int p = rec.anchor ^ 1;
    if (!vtr_coop_seat_can_act(p) || vtr_coop_seat_peek(p, 0x04B4) != 0) return false;
    const int camera = game_camera(), x = seat_x16(p), page = x >> 8;
    if (x >= camera + 4 && x <= camera + 255) return false;
    if (page * 256 < left || page * 256 + 256 > right) return false;
    const int index = vtr_coop_find_exit_object(p, page);
    if (index < 0) return false;

    // The exit object as the game spawns it, kept out of a scope that
    // undoes everything else the calls did.
    cyc_mod_regs site;
    cyc_mod_get_regs(&site);
    if (!cyc_mod_isolate_begin()) return false;
    cyc_mod_regs r = site;
    r.y = 0x3A;
    bool spawned = cyc_mod_call(0xCBC0, &r);
    if (spawned) {
        r.y = uint8_t(index);
        spawned = cyc_mod_call(0x81A7, &r) && r.x == 22 && ram(0x03B6) == 0x80 && ram(0x0412) == index;
    }
    uint8_t slot[30];
    for (int k = 0; spawned && k < 30; k++) slot[k] = ram(uint16_t(0x03A0 + 23 * k + 22));
    cyc_mod_isolate_end();
    if (!spawned) return false;
    for (int k = 0; k < 30; k++) poke(uint16_t(0x03A0 + 23 * k + 22), slot[k]);

    vtr_coop_switch_seat(p);
    rec.source_regs = {site.a, site.x, site.y, site.s, site.p, 0, site.pc};
    rec.source_pending = 1;
    rec.source_handoffs[p]++;
    set_game_camera(page * 256);
    poke(0x0070, page * 256 < camera ? 2 : 1);
    // Two return addresses below the stack pointer: into the loader at
    // $DC4E, whose end at $DC5A returns to the begin site $E41C.
    static const uint8_t returns[4] = {0x4D, 0xDC, 0x1B, 0xE4};
    for (int i = 0; i < 4; i++) {
        const uint16_t a = uint16_t(0x0100 + ((site.s - 3 + i) & 0xFF));
        rec.source_stack[i] = ram(a);
        poke(a, returns[i]);
    }
    cyc_mod_regs out = site;
    out.y = uint8_t(page);
    out.s = uint8_t(site.s - 4);
    cyc_mod_set_regs(&out);
    return true;
}
