// Weapon cycling: the extra buttons L and R step to the previous or next
// acquired weapon inside the game's own inventory routine, loading the
// weapon's tiles and colours from a private copy of the cartridge ROM the way
// the game's tables describe them. Also the hurt and arrival hooks, the
// section "vtr.controls", and the readers of the game's tile-set and palette
// tables that other features share.
#include <cstdlib>
#include <cstring>

#include "driver/game_module.h"
#include "driver/hooks.h"
#include "driver/modcall.h"
#include "driver/state.h"
#include "game/enhancements/vtr_internal.h"

// Turns the two extra buttons into one latched press per seat and lets the inventory hook spend
// that press on a weapon change. Input polling fills `pressed`, the hook takes it later, and the
// hurt and arrival hooks keep the flag that blocks cycling in between. Tiles and colours come from
// a private ROM copy, which must be loaded first: without it, cycling and the table readers
// refuse. A weapon change is checked in full before it touches tiles or RAM. Other features read
// the same tables through the functions at the end.
vtr_controls_seat vtr_controls[2];

namespace {

bool cycling = false;
uint8_t *rom_copy = nullptr;
size_t rom_size = 0;

// 512 KiB, which is 64 banks of 8 KiB; a ROM of another size is not copied at all.
constexpr size_t rom_expected = 0x80000;

// Game tables, as offsets into the copy.
constexpr uint32_t tile_descriptors = 0x6E000;
// The two halves of each palette pointer sit in parallel tables 0x100 apart, so one id from 0 to
// 255 indexes both.
constexpr uint32_t palette_low = 0x6F000;
constexpr uint32_t palette_high = 0x6F100;
constexpr uint32_t base_tiles_by_form = 0x716C7;
constexpr uint32_t base_palette = 0x716CA;
constexpr uint32_t weapon_tiles = 0x7F708;
constexpr uint32_t weapon_palettes = 0x7162F;
// Bounds the decoding loop, so a stream without an end mark cannot run on.
constexpr int palette_stream_limit = 65;

const char *const hook_names[] = {"vtr.player.inventory", "vtr.controls.hurt", "vtr.controls.hurt-end",
                                  "vtr.controls.arrival"};

uint8_t ram(uint16_t address) { return cyc_mod_peek(address); }

// Reads outside the copy, or before one is complete, give 0xFF instead of failing, so callers must
// check their results for plausibility.
uint8_t copy_at(uint32_t offset) { return rom_copy && offset < rom_size ? rom_copy[offset] : 0xFF; }

// A palette stream decoded over `buffer`; false leaves it partly written.
bool decode_into(uint32_t palette_id, uint8_t buffer[32]) {
    if (!rom_copy || palette_id > 0xFF) return false;
    const uint32_t pointer = copy_at(palette_low + palette_id) | copy_at(palette_high + palette_id) << 8;
    // The pointer has to fall in the 8 KiB window that bank 55 fills; 0x8123, for example, reads
    // offset 0x6E123 of the copy.
    if (pointer < 0x8000 || pointer > 0x9FFF) return false;
    uint32_t address = pointer;
    // The first byte is the buffer index to start at. In each later byte the low six bits are a
    // colour, bit 6 puts 0x0F in front of it and bit 7 ends the stream. The bytes 0x10, 0x56, 0xA7
    // thus set entries 16 to 18 to 0x0F, 0x16, 0x27.
    uint32_t index = vtr_prg_copy_byte(55, address++);
    for (int n = 0; n < palette_stream_limit && address < 0xA000; n++) {
        const uint8_t b = vtr_prg_copy_byte(55, address++);
        if (b & 0x40) {
            if (index > 31) return false;
            buffer[index++] = 0x0F;
        }
        if (index > 31) return false;
        buffer[index++] = b & 0x3F;
        if (b & 0x80) return true;
    }
    // The stream hit the byte limit or the end of the window without an end mark.
    return false;
}

// A stream may cover only part of the 32 entries, so callers decode over the live colours to keep
// the rest.
void live_palette(uint8_t buffer[32]) {
    for (int i = 0; i < 32; i++) buffer[i] = ram(uint16_t(0x0360 + i));
}

// The inventory, hurt and arrival hooks also serve two other features, so they stay on while one
// of the three wants them.
bool any_hook_wanted() { return cycling || vtr_shadn_enabled() || vtr_coop_active(); }

// A record saved under the other cycling setting is refused.
bool seat_record_ok(const vtr_controls_seat &r) {
    return !memcmp(r.magic, "VRW3", 4) && r.cycling == (cycling ? 1 : 0) && r.held <= 3 && r.pressed <= 3 &&
           r.hurt <= 1;
}

// An empty section counts as valid only while cycling is off. The checks run on a copy, so the
// live block stays untouched on failure.
bool block_ok(const uint8_t *data, int length) {
    if (length == 0) return !cycling;
    if (!data || length != (int)sizeof vtr_controls) return false;
    vtr_controls_seat seats[2];
    memcpy(seats, data, sizeof seats);
    return seat_record_ok(seats[0]) && seat_record_ok(seats[1]);
}

}  // namespace

// ---- Settings and hooks --------------------------------------------------------------

bool vtr_weapon_cycle_enabled() { return cycling; }

// `held` is cleared too, so a button still down now counts as a fresh press at the next poll.
void vtr_controls_clear_presses() {
    for (vtr_controls_seat &s : vtr_controls) s.held = s.pressed = 0;
}

// The setting must change before the hooks are refreshed, because the refresh reads it.
void vtr_weapon_cycle_set(bool on) {
    cycling = on;
    vtr_controls_clear_presses();
    vtr_controls_refresh_hooks();
}

void vtr_controls_reset_block() { memset(vtr_controls, 0, sizeof vtr_controls); }

void vtr_controls_refresh_hooks() {
    const int on = any_hook_wanted() ? 1 : 0;
    for (const char *name : hook_names) cyc_hooks_enable(name, on);
}

void vtr_controls_register() {
    cyc_hooks_register("vtr.player.inventory", 0x924D, vtr_player_on_inventory);
    cyc_hooks_register("vtr.controls.hurt", 0x84B0, vtr_controls_on_hurt);
    cyc_hooks_register("vtr.controls.hurt-end", 0x851A, vtr_controls_on_hurt_end);
    cyc_hooks_register("vtr.controls.arrival", 0x802D, vtr_controls_on_arrival);
    cyc_state_register_section("vtr.controls", vtr_controls_state_save, vtr_controls_state_load);
    cyc_state_set_validator("vtr.controls", vtr_controls_state_validate);
}

bool vtr_controls_can_cycle(int seat) {
    if (seat < 0 || seat > 1) return false;
    // This tests the live seat's byte at 0x03B7; the test below reads the same address for the
    // seat asked about, which may be the parked one.
    if (vtr_coop_active() && (!vtr_coop_running() || (ram(0x03B7) & 0x02))) return false;
    if (!rom_copy) return false;
    auto peek = [seat](uint16_t a) { return vtr_coop_seat_peek(seat, a); };
    // Weapons change only in form 0, which is why the inventory hook reads just the first entry of
    // the tile table by form.
    if (peek(0x03A0) == 0 || peek(0x03E5) >= 28 || peek(0x009A) != 0 || peek(0x009B) != 0 || (peek(0x03B7) & 0x02))
        return false;
    return !vtr_controls[seat].hurt && !vtr_shadn_swapping();
}

int vtr_controls_seat_hurt() { return vtr_controls[vtr_coop_current_seat()].hurt; }

void vtr_controls_drop_current_press() { vtr_controls[vtr_coop_current_seat()].pressed = 0; }

void vtr_on_input(void *, uint8_t pads[2]) {
    // Without co-op the second seat sees no buttons, so its press stays empty.
    const uint32_t words[2] = {game_module_extra_input(1) & 3u,
                               vtr_coop_active() ? game_module_extra_input(2) & 3u : 0u};
    for (int seat = 0; seat < 2; seat++) {
        vtr_controls_seat &s = vtr_controls[seat];
        const uint8_t word = (uint8_t)words[seat];
        // Only buttons that were up at the last poll count: with `held` 1 and `word` 1 nothing is
        // fresh, and an earlier press stays latched until the hook takes it.
        const uint8_t fresh = word & (uint8_t)~s.held;
        if (!cycling || word == 3 || !vtr_controls_can_cycle(seat)) s.pressed = 0;
        else if (fresh) s.pressed = fresh;
        // Updated even while cycling is blocked, so a button held through the block does not fire
        // when it ends.
        s.held = word;
    }
    // The menu gets the pads before co-op rewrites them.
    vtr_menu_on_input(pads);
    vtr_coop_on_input(pads);
}

// ---- Hooks ------------------------------------------------------------------------------

int vtr_player_on_inventory(uint32_t) {
    if (cyc_mod_in_isolation()) return 0;
    const int seat = vtr_coop_current_seat();
    vtr_controls_seat &s = vtr_controls[seat];
    // A character swap takes precedence and uses up the pending press.
    if (vtr_shadn_swap_check(seat)) {
        s.pressed = 0;
        return 1;
    }
    const uint8_t press = s.pressed;
    // The press is spent before the checks, so a refused one does not take effect later.
    s.pressed = 0;
    if (!cycling || !vtr_controls_can_cycle(seat) || (press != 1 && press != 2)) return 0;
    const uint8_t current = ram(0x0699);
    if (current > 9) return 0;
    uint8_t e = current;
    do {
        // Adding 9 modulo 10 steps back: slot 2 goes to 1, and if that slot holds 0x80, on to 0.
        // Slot 0 is accepted without a look at its byte, and the comparison with `current` ends
        // the search after a full circle.
        e = press == 1 ? uint8_t((e + 9) % 10) : uint8_t((e + 1) % 10);
    } while (e != 0 && ram(uint16_t(0x0688 + e)) == 0x80 && e != current);
    if (e == current) return 0;

    const uint8_t base_set = copy_at(base_tiles_by_form);
    const uint8_t weapon_set = e ? copy_at(weapon_tiles + e) : 0;
    const uint8_t base_pal = copy_at(base_palette);
    const uint8_t weapon_pal = e ? copy_at(weapon_palettes + e) : base_pal;
    uint8_t palette[32];
    live_palette(palette);
    // With no buffer and `write` false these calls only check the tile sets. Both sets and both
    // palettes must pass before the first tile is written, so a bad table entry leaves the old
    // weapon whole.
    if (!vtr_chr_load_tiles(base_set, false, nullptr)) return 0;
    if (e && !vtr_chr_load_tiles(weapon_set, false, nullptr)) return 0;
    // Base colours go first and the weapon's on top, since a weapon's stream need not cover every
    // entry.
    if (!decode_into(base_pal, palette)) return 0;
    if (e && !decode_into(weapon_pal, palette)) return 0;
    if (!vtr_chr_load_tiles(base_set, true, nullptr)) return 0;
    if (e && !vtr_chr_load_tiles(weapon_set, true, nullptr)) return 0;

    cyc_mod_poke(0x0699, e);
    cyc_mod_poke(0x00A5, 0xFF);
    cyc_mod_poke(0x009E, 0);
    cyc_mod_poke(0x0022, 0);
    // Clears entries 1 to 7 of this table; entry 0, which the checks above test as the player's
    // state, is kept.
    for (uint16_t a = 0x03A1; a <= 0x03A7; a++) cyc_mod_poke(a, 0);
    for (int i = 0; i < 32; i++) cyc_mod_poke(uint16_t(0x0360 + i), palette[i]);
    // The palette id is kept so that `vtr_palette_reload` can decode the same colours again.
    cyc_mod_poke(0x00AE, weapon_pal);
    cyc_mod_poke(0x0046, uint8_t(ram(0x0046) + 1));
    s.changes++;
    return 0;
}

int vtr_controls_on_hurt(uint32_t) {
    if (cyc_mod_in_isolation()) return 0;
    vtr_controls_seat &s = vtr_controls[vtr_coop_current_seat()];
    s.hurt = 1;
    s.pressed = 0;
    return 0;
}

int vtr_controls_on_hurt_end(uint32_t) {
    if (cyc_mod_in_isolation()) return 0;
    vtr_controls_seat &s = vtr_controls[vtr_coop_current_seat()];
    s.hurt = 0;
    s.pressed = 0;
    return 0;
}

int vtr_controls_on_arrival(uint32_t pc) {
    if (cyc_mod_in_isolation()) return 0;
    // Must come before the co-op call, which sets the owner to seat 0; afterwards the flag of the
    // wrong seat could be cleared.
    vtr_controls_on_hurt_end(pc);
    vtr_coop_on_arrival();
    return 0;
}

// ---- The section -------------------------------------------------------------------

int vtr_controls_state_save(uint8_t *dst, int capacity) {
    if (!dst || capacity < (int)sizeof vtr_controls) return -1;
    for (vtr_controls_seat &s : vtr_controls) {
        // Magic and setting are stamped here, because a reset leaves them zero and loading checks
        // both.
        memcpy(s.magic, "VRW3", 4);
        s.cycling = cycling ? 1 : 0;
    }
    memcpy(dst, vtr_controls, sizeof vtr_controls);
    return (int)sizeof vtr_controls;
}

bool vtr_controls_state_validate(const uint8_t *data, int length) { return block_ok(data, length); }

bool vtr_controls_state_load(const uint8_t *data, int length) {
    if (!block_ok(data, length)) return false;
    if (length == 0) vtr_controls_reset_block();
    else memcpy(vtr_controls, data, sizeof vtr_controls);
    return true;
}

// ---- The ROM copy and the game's tables --------------------------------------------------

void vtr_prg_copy_release() {
    free(rom_copy);
    rom_copy = nullptr;
    rom_size = 0;
}

void vtr_prg_copy_load() {
    vtr_prg_copy_release();
    // The first call, without a buffer, only asks for the size.
    if (cyc_mod_copy_rom(nullptr, 0) != rom_expected) return;
    rom_copy = (uint8_t *)malloc(rom_expected);
    if (!rom_copy) return;
    if (cyc_mod_copy_rom(rom_copy, rom_expected) != rom_expected) {
        vtr_prg_copy_release();
        return;
    }
    // Set last: until the copy is complete the size is 0 and `copy_at` answers 0xFF.
    rom_size = rom_expected;
}

bool vtr_prg_copy_present() { return rom_copy != nullptr; }

uint8_t vtr_prg_copy_byte(uint32_t bank, uint32_t address) {
    if (bank >= rom_expected / 0x2000) return 0xFF;
    // Only the low 13 address bits count, so any CPU window works: bank 59 with 0x9143 gives
    // 0x76000 + 0x1143 = 0x77143.
    return copy_at(bank * 0x2000 + (address & 0x1FFF));
}

bool vtr_chr_load_tiles(uint32_t tile_set, bool write, uint8_t *buffer) {
    if (!rom_copy) return false;
    const uint32_t d = tile_descriptors + 4 * (tile_set & 0x7FF);
    // Four bytes describe a set. Count 4, destination 0x10, source 0x20 and page 0x85 mean 64
    // bytes from ROM offset 0x5200 to pattern address 0x1100; bit 7 of the page picks the upper
    // half.
    const uint32_t count = copy_at(d), first_dest = copy_at(d + 1), first_src = copy_at(d + 2), page = copy_at(d + 3);
    if (count == 0) return false;
    const uint32_t length = count * 16;
    const uint32_t source = (page & 0x7F) * 4096 + first_src * 16;
    if (source + length > rom_size) return false;
    const uint32_t dest = (page & 0x80 ? 0x1000 : 0) + first_dest * 16;
    if (dest + length > 0x2000) return false;
    if (buffer) {
        // The buffer holds the 2,048 bytes of $1000-$17FF.
        if (dest < 0x1000 || dest + length > 0x1800) return false;
        memcpy(buffer + (dest - 0x1000), rom_copy + source, length);
    }
    if (write)
        for (uint32_t i = 0; i < length; i++)
            if (!cyc_mod_patch_chr(uint16_t(dest + i), rom_copy[source + i])) return false;
    return true;
}

bool vtr_palette_decode(uint32_t palette_id, uint8_t buffer[32]) { return decode_into(palette_id, buffer); }

bool vtr_weapon_palette_for_seat(int seat, uint32_t palette_id, uint8_t out[8]) {
    if (!rom_copy || palette_id > 0xFF) return false;
    uint8_t palette[32];
    live_palette(palette);
    // Entries 16 to 23 are the seat's own bytes. They are replaced by that seat's values, so
    // colours the stream leaves alone do not come from the other seat.
    for (int i = 0; i < 8; i++) palette[16 + i] = vtr_coop_seat_peek(seat, uint16_t(0x0370 + i));
    if (!decode_into(palette_id, palette)) return false;
    memcpy(out, palette + 16, 8);
    return true;
}

namespace {
// The tile sets of the live form and weapon, or false when RAM holds
// neither a known form nor a weapon slot.
bool live_tile_sets(uint8_t *base, uint8_t *weapon) {
    const uint8_t form = ram(0x009B), w = ram(0x0699);
    // Both values index short tables, so they are checked before the lookups.
    if (form > 2 || w > 9) return false;
    *base = copy_at(base_tiles_by_form + form);
    *weapon = w ? copy_at(weapon_tiles + w) : 0;
    return true;
}
}  // namespace

bool vtr_weapon_tiles_to_buffer(uint8_t buffer[2048]) {
    uint8_t base = 0, weapon = 0;
    if (!rom_copy || !live_tile_sets(&base, &weapon)) return false;
    const bool with_weapon = ram(0x0699) != 0;
    // The weapon's tiles go second and overwrite base tiles where the two overlap. After a false
    // result the buffer may hold the base set alone.
    return vtr_chr_load_tiles(base, false, buffer) && (!with_weapon || vtr_chr_load_tiles(weapon, false, buffer));
}

bool vtr_weapon_tiles_reload() {
    uint8_t base = 0, weapon = 0;
    if (!rom_copy || !live_tile_sets(&base, &weapon)) return false;
    const bool with_weapon = ram(0x0699) != 0;
    // Both sets are checked before either is written, as in the inventory hook.
    if (!vtr_chr_load_tiles(base, false, nullptr) || (with_weapon && !vtr_chr_load_tiles(weapon, false, nullptr)))
        return false;
    return vtr_chr_load_tiles(base, true, nullptr) && (!with_weapon || vtr_chr_load_tiles(weapon, true, nullptr));
}

bool vtr_palette_reload() {
    uint8_t palette[32];
    live_palette(palette);
    // Decoding can stop halfway, so RAM is written only after it succeeds.
    if (!decode_into(ram(0x00AE), palette)) return false;
    for (int i = 0; i < 32; i++) cyc_mod_poke(uint16_t(0x0360 + i), palette[i]);
    cyc_mod_poke(0x0046, uint8_t(ram(0x0046) + 1));
    return true;
}
