// The co-op pause menu: when one seat opens the game's menu, the other seat
// in a personal view gets a menu of its own, run one step a frame inside an
// isolated scope with its own personal bytes and buttons, each run cut at
// the first menu hook it meets; its screen is rendered from the PPU's
// nametable and OAM into a picture of palette indices. What it chooses goes
// back into its personal bytes. Section "vtr.menu". While a menu is open the
// overlay shows each seat its own menu screen, and a seat that plays Shadon
// gets Shadon's form icons painted over it.
#include <cstring>

#include "driver/hooks.h"
#include "driver/modcall.h"
#include "driver/presentation.h"
#include "driver/state.h"
#include "game/enhancements/view/vtr_art.h"
#include "game/enhancements/view/vtr_pose.h"
#include "game/enhancements/vtr_coop_record.h"
#include "game/enhancements/vtr_internal.h"
#include "machine/machine.h"

namespace {

using namespace vtr_coop_words;

#pragma pack(push, 1)
// The save state copies this struct byte for byte, so packing, field order and sizes are the saved
// format. The two-element arrays are indexed by seat.
struct menu_record {
    char magic[4];  // "VRN2"
    uint8_t active;
    uint8_t opener;
    // Set once the other seat's last step is over; active stays set after that, so the overlay can
    // go on fading the last picture.
    uint8_t other_done;
    // Tells whether menu_bytes hold a finished step or the opener's live values. A failed step
    // clears it, and the personal-view overlay draws nothing until both seats are valid again.
    uint8_t values_valid[2];
    uint8_t could_act[2];
    uint8_t pad_prev[2];
    uint8_t pad_pressed[2];
    uint8_t auto_heal;
    uint8_t auto_heal_timer;
    uint8_t form_at_open[2];
    // 0xFF means no sound is waiting.
    uint8_t pending_sound[2];
    uint8_t zero0[3];
    uint64_t frames;
    uint64_t opens[2];
    uint64_t changes[2];
    uint64_t tank_uses[2];
    uint64_t failed;
    // Set when the last picture showed page 0. Together with picture_form it decides whether
    // saved_slot6 still fits the next redraw.
    uint8_t forms_page[2];
    uint8_t picture_form[2];
    uint8_t saved_slot6[2][30];
    uint8_t personal[2][VTR_COOP_BLOCK_BYTES];
    uint8_t menu_bytes[2][6];
    // 0 is the backdrop, 1 to 15 are background colours and 17 to 31 sprite colours, all indices
    // into palette.
    uint8_t picture[2][240][256];
    uint8_t palette[2][32];
    uint8_t zero1[4];
};
#pragma pack(pop)
static_assert(sizeof(menu_record) == 123752, "the menu chunk is 123,752 bytes");
static_assert(offsetof(menu_record, frames) == 24 && offsetof(menu_record, failed) == 80);
static_assert(offsetof(menu_record, saved_slot6) == 92 && offsetof(menu_record, personal) == 152);
static_assert(offsetof(menu_record, menu_bytes) == 792 && offsetof(menu_record, picture) == 804);
static_assert(offsetof(menu_record, palette) == 123684 && offsetof(menu_record, zero1) == 123748);

menu_record menu;

// Outside the record: the state of one run of a game routine.
struct run_state {
    bool running;
    // Tells a run cut by a hook from one where the game routine returned by itself; run_routine
    // counts only the first as success.
    bool exited;
    bool confirm;
    bool heal;
    // Lets the next arrival at 0x953D pass once, because a healing run starts on that hooked
    // address and would otherwise be cut before doing anything.
    bool heal_call;
    // 0 is the opening run, 1 the redraw, 2 a page's input or healing and 3 the confirm. Only 0
    // changes what a hook does: it makes 0x9366 cut the run.
    int phase;
    uint8_t return_s;
};
run_state run;

struct plugin_state {
    const char *name;
    uint32_t enabled;
};
plugin_state plugins[256];
// Scratch for render. The background pass resets both arrays for each pixel before the sprite pass
// reads them.
uint8_t bg_opaque[240][256];
uint8_t sprite_drawn[240][256];

// This order is the index order of menu_bytes everywhere: 0 is the page, 3 the chosen form and 5
// the value that healing raises to 27.
const uint16_t menu_addresses[6] = {0x06A4, 0x06A2, 0x06A3, 0x009B, 0x0699, 0x03E5};

struct menu_site {
    const char *name;
    uint16_t pc;
};
// The shared "vtr.menu." prefix matters: step keeps only hooks with that prefix enabled while it
// runs game code.
const menu_site sites[] = {
    {"vtr.menu.open", 0x9366},         {"vtr.menu.close", 0x958E},       {"vtr.menu.form-loop", 0x9391},
    {"vtr.menu.weapon-loop", 0x9465},  {"vtr.menu.tank-loop", 0x950F},   {"vtr.menu.confirm", 0x958A},
    {"vtr.menu.form-confirm", 0x965F}, {"vtr.menu.heal", 0x953D},        {"vtr.menu.personal-end", 0x95FD},
    {"vtr.menu.wait", 0xC5F6},         {"vtr.menu.wait-input", 0xC62B},
};

void live_menu_bytes(uint8_t out[6]) {
    for (int i = 0; i < 6; i++) out[i] = ram(menu_addresses[i]);
}

void write_menu_bytes(const uint8_t bytes[6]) {
    for (int i = 0; i < 6; i++) poke(menu_addresses[i], bytes[i]);
}

// Puts the stack pointer back to its value at the routine's entry, which drops whatever the game
// pushed since, however deep the hook was met.
int exit_run() {
    cyc_mod_regs r;
    cyc_mod_get_regs(&r);
    r.s = run.return_s;
    cyc_mod_set_regs(&r);
    run.exited = true;
    return 1;
}

// Runs the game routine at `pc` up to its first menu hook; true when the
// call came back and a hook cut it.
bool run_routine(uint16_t pc) {
    run.exited = false;
    cyc_mod_regs r;
    cyc_mod_get_regs(&r);
    // A 6502 call pushes a two-byte return address, so the routine starts with S two lower: 0xFD
    // becomes 0xFB.
    run.return_s = uint8_t(r.s - 2);
    return cyc_mod_call(pc, &r) && run.exited;
}

// For game routines that are expected to return by themselves; unlike run_routine it does not ask
// for a hook to have cut them.
bool call(uint16_t pc, uint8_t y) {
    cyc_mod_regs r;
    cyc_mod_get_regs(&r);
    r.y = y;
    return cyc_mod_call(pc, &r);
}

// The other seat's screen, from the first nametable and the OAM page, as
// 5-bit palette indices.
bool render(int seat) {
    // The background goes first, noting which pixels are opaque, then the sprites in OAM order.
    // Missing or short video memory fails before anything is written, so the old picture stays
    // whole.
    size_t ciram_size = 0, chr_size = 0;
    const uint8_t *nt = cyc_machine_ciram(&ciram_size);
    const uint8_t *chr = cyc_machine_chr_ram(&chr_size);
    if (!nt || ciram_size < 1024 || !chr || chr_size < 8192) return false;
    for (int i = 0; i < 32; i++) menu.palette[seat][i] = ram(uint16_t(0x0360 + i)) & 0x3F;
    // Bit 4 shifted by 8 gives 0x1000, the second pattern table.
    const int bg_table = (ram(0x00FC) & 0x10) << 8;
    for (int y = 0; y < 240; y++) {
        const uint8_t mask = cyc_mod_line_mask(y);
        for (int x = 0; x < 256; x++) {
            const int tile = nt[(y / 8) * 32 + x / 8];
            const int attribute = nt[960 + (y / 32) * 8 + x / 32];
            // One attribute byte covers 32 x 32 pixels, two bits for each 16 x 16 quarter. At x
            // 20, y 40 the shift is 0 * 4 + 1 * 2 = 2, so bits 2 and 3 count.
            const int quadrant = (attribute >> (((y / 16) & 1) * 4 + ((x / 16) & 1) * 2)) & 3;
            // Tile 0x25 on row 3 of the second table gives 0x1253; the high bit plane lies 8 bytes
            // further on.
            const int address = (y & 7) | bg_table | tile << 4;
            const int bit = 7 - (x & 7);
            int value = (chr[address] >> bit & 1) | (chr[address + 8] >> bit & 1) << 1;
            // Mask bit 1 clear hides the background in the leftmost 8 columns; bit 2 does the same
            // for sprites below.
            if (x < 8 && !(mask & 0x02)) value = 0;
            // Colour 0 of any quadrant becomes index 0, the shared backdrop; quadrant 2 with value
            // 3 gives 11.
            menu.picture[seat][y][x] = uint8_t(value ? 4 * quadrant + value : 0);
            bg_opaque[y][x] = value != 0;
            sprite_drawn[y][x] = 0;
        }
    }
    for (int s = 0; s < 64; s++) {
        const uint16_t entry = uint16_t(0x0200 + 4 * s);
        const int sy = ram(entry), tile = ram(uint16_t(entry + 1)), attr = ram(uint16_t(entry + 2)),
                  sx = ram(uint16_t(entry + 3));
        // Sprites appear one line below their OAM Y, so 239 and above would start off the screen.
        if (sy >= 239) continue;
        for (int row = 0; row < 16; row++) {
            const int y = sy + 1 + row;
            if (y > 239) break;
            // Sprite size, pattern table and mask are asked for on each line, since they may
            // differ down the screen.
            const bool tall = cyc_mod_line_sprite_16(y);
            const int height = tall ? 16 : 8;
            if (row >= height) break;
            const int r = attr & 0x80 ? height - 1 - row : row;
            int address;
            // Tall sprites take their table from tile bit 0 and use an even and odd tile pair.
            // Tile 0x41, row 10: table 0x1000, tile 0x41, row 2, so 0x1412.
            if (tall) address = ((tile & 1) << 12) | ((tile & 0xFE) + (r >= 8)) << 4 | (r & 7);
            else address = (cyc_mod_line_sprite_table(y) ? 0x1000 : 0) | tile << 4 | r;
            const uint8_t mask = cyc_mod_line_mask(y);
            for (int col = 0; col < 8; col++) {
                const int x = sx + col;
                if (x > 255 || (x < 8 && !(mask & 0x04)) || sprite_drawn[y][x]) continue;
                const int bit = attr & 0x40 ? col : 7 - col;
                const int value = (chr[address & 0x1FFF] >> bit & 1) | (chr[(address + 8) & 0x1FFF] >> bit & 1) << 1;
                if (!value) continue;
                // Marked before the priority test, because on the NES the first opaque sprite
                // claims the pixel even when it hides behind the background. Later sprites must
                // not show through there.
                sprite_drawn[y][x] = 1;
                if ((attr & 0x20) && bg_opaque[y][x]) continue;
                menu.picture[seat][y][x] = uint8_t(16 + 4 * (attr & 3) + value);
            }
        }
    }
    return true;
}

// The 30 entries lie 23 bytes apart, from 0x03A6 to 0x0641.
uint16_t slot6_address(int k) { return uint16_t(0x03A6 + 23 * k); }

// One step of the other seat's menu, inside an isolated scope.
bool step(int seat, uint8_t buttons, bool heal, bool confirm) {
    if (!cyc_mod_isolate_begin()) {
        menu.values_valid[seat] = 0;
        menu.failed++;
        return false;
    }
    const int count = cyc_hooks_plugin_count();
    // The table holds 256 flags. With more hooks nothing is switched off and no game code runs, so
    // the step ends as failed.
    const bool narrowed = count <= 256;
    if (narrowed) {
        for (int i = 0; i < count; i++) {
            // The previous flags are kept because all hooks outside this menu are turned off for
            // the run and must come back exactly as they were.
            cyc_hooks_plugin_get(i, &plugins[i].name, nullptr, &plugins[i].enabled, nullptr);
            cyc_hooks_enable(plugins[i].name, !strncmp(plugins[i].name, "vtr.menu.", 9) ? 1 : 0);
        }
    }
    cyc_mod_allow_hooks(1);
    run.running = true;
    run.heal = run.confirm = false;
    bool ok = false, personal_changed = false;
    const uint8_t tanks_before = ram(0x06A1);
    uint8_t bytes[6];
    memcpy(bytes, menu.menu_bytes[seat], 6);
    uint8_t sound = 0xFF;
    if (narrowed) {
        vtr_coop_poke_list(menu.personal[seat]);
        // Written after the personal block, so the menu's current value replaces the one the block
        // may carry.
        poke(0x03E5, bytes[5]);
        if (call(0xCBC0, 0x38) && call(0x96D0, 0)) {
            poke(0x00FD, 0);
            poke(0x0048, 80);
            run.phase = 0;
            ok = run_routine(0x9282);
        }
        if (ok) {
            // The opening run sets up the menu from the start; the remembered bytes then put the
            // seat back where its last step left it.
            write_menu_bytes(bytes);
            poke(0x0004, menu.form_at_open[seat]);
            poke(0x0040, buttons);
            poke(0x0042, buttons);
            poke(0x0047, 0);
            poke(0x00FD, 0);
            if (buttons || heal) {
                // 0xFF stands for no sound, so any other value found here after the run was
                // requested by the page routine.
                poke(0x00DC, 0xFF);
                run.heal_call = heal;
                run.phase = 2;
                static const uint16_t pages[] = {0x93A4, 0x9477, 0x9521};
                // The page number picks the routine's entry; anything above 2 falls back to page
                // 0.
                const uint16_t page = heal ? 0x953D : pages[bytes[0] <= 2 ? bytes[0] : 0];
                ok = run_routine(page);
                live_menu_bytes(bytes);
                // At 27 the run was cut on its way back into the healing loop. One more pass lets
                // the routine get beyond the loop; without a new hit on 0x953D, auto_heal is then
                // cleared below.
                if (ok && heal && bytes[5] == 27 && run.heal) {
                    run.heal = false;
                    run.heal_call = true;
                    ok = run_routine(0x953D);
                    live_menu_bytes(bytes);
                }
                sound = ram(0x00DC);
            }
        }
        // Reached when the game's code met a confirm hook or when the caller is closing the menu.
        // A failure here leaves personal_changed false but does not fail the step.
        if (ok && (run.confirm || confirm)) {
            poke(0x00FD, 0);
            run.phase = 3;
            if (run_routine(0x95CC) && call(0x96DE, 0)) personal_changed = true;
        }
        if (ok) {
            // Redraw the seat's screen.
            write_menu_bytes(bytes);
            poke(0x0047, 0);
            // Any value but 0 lets the run pass its own starting hook at 0x9366 and go on to the
            // next one.
            run.phase = 1;
            // The scope is rebuilt each step, so these bytes are carried over by hand, but only if
            // the last picture showed page 0 with the same form.
            if (bytes[0] == 0 && menu.forms_page[seat] && menu.picture_form[seat] == bytes[3])
                for (int k = 0; k < 30; k++) poke(slot6_address(k), menu.saved_slot6[seat][k]);
            ok = run_routine(0x9366) && call(0xC6D7, 0);
            live_menu_bytes(bytes);
            // A failure here does not clear ok: the seat's choices still count and the previous
            // picture stays on show.
            if (ok && call(0xE1DD, 0) && render(seat)) {
                menu.forms_page[seat] = bytes[0] == 0;
                menu.picture_form[seat] = bytes[3];
                if (bytes[0] == 0)
                    for (int k = 0; k < 30; k++) menu.saved_slot6[seat][k] = ram(slot6_address(k));
            }
        }
    }
    const uint8_t tanks_after = ram(0x06A1);
    uint8_t personal[VTR_COOP_BLOCK_BYTES];
    // Must be read before the scope ends, like the tank count, while the seat's own values are in
    // RAM.
    if (personal_changed) vtr_coop_fill_live(personal);
    if (narrowed)
        for (int i = 0; i < count; i++) cyc_hooks_enable(plugins[i].name, (int)plugins[i].enabled);
    // Undone in reverse order of setup: hook flags, hook permission, run.running, then the scope.
    // Every path after a successful begin comes through here.
    cyc_mod_allow_hooks(0);
    run.running = false;
    cyc_mod_isolate_end();
    if (!ok) {
        menu.values_valid[seat] = 0;
        menu.failed++;
        return false;
    }
    if (memcmp(bytes, menu.menu_bytes[seat], 6) != 0) menu.changes[seat]++;
    memcpy(menu.menu_bytes[seat], bytes, 6);
    menu.values_valid[seat] = 1;
    if (sound != 0xFF) menu.pending_sound[seat] = sound;
    if (personal_changed) {
        vtr_coop_set_seat_block(seat, personal);
        memcpy(menu.personal[seat], personal, sizeof personal);
        menu.form_at_open[seat] = bytes[3];
    }
    // The tank count is shared with the live game, so a single use is carried across: 5 before and
    // 4 after writes 4. Other differences are ignored.
    if (tanks_after == uint8_t(tanks_before - 1)) {
        poke(0x06A1, tanks_after);
        menu.tank_uses[seat]++;
    }
    // Meeting the healing hook means there is more to do, so vtr_menu_frame_end keeps stepping
    // until the value reaches 27. A healing step that ends without the hook stops it.
    if (run.heal) menu.auto_heal = bytes[5] < 27 ? 1 : 0;
    else if (heal) menu.auto_heal = 0;
    return true;
}

void open_menu() {
    // The active test keeps a repeated hook from resetting a menu that is already open.
    if (!vtr_coop_running() || menu.active) return;
    menu.active = 1;
    menu.other_done = 0;
    menu.opener = (uint8_t)vtr_coop_current_seat();
    menu.frames = 0;
    menu.auto_heal = menu.auto_heal_timer = 0;
    menu.opens[menu.opener]++;
    for (int s = 0; s < 2; s++) {
        vtr_coop_fill_seat(s, menu.personal[s]);
        for (int i = 0; i < 6; i++) menu.menu_bytes[s][i] = vtr_coop_seat_peek(s, menu_addresses[i]);
        // Values above 27 start again from 0.
        if (menu.menu_bytes[s][5] > 27) menu.menu_bytes[s][5] = 0;
        menu.pad_pressed[s] = 0;
        // Holds the personal-view overlay back until vtr_menu_frame_end has produced values for
        // both seats.
        menu.values_valid[s] = 0;
        menu.forms_page[s] = 0;
        menu.pending_sound[s] = 0xFF;
        menu.form_at_open[s] = vtr_coop_seat_peek(s, 0x009B);
        menu.could_act[s] = vtr_coop_seat_can_act(s) ? 1 : 0;
    }
}

void close_other() {
    if (!menu.active || menu.other_done) return;
    const int other = menu.opener ^ 1;
    // Forces a confirm, so the other seat's current choices reach its personal bytes even if it
    // never pressed anything to accept them.
    if (vtr_coop_personal_view() && menu.could_act[other]) step(other, 0x10, false, true);
    menu.other_done = 1;
}

// Serves two worlds. Inside step's scope the hooks cut game routines short; in the live game they
// only open or close the second menu and return 0, leaving the opener's menu to run on.
int on_hook(uint32_t pc) {
    if (isolated()) {
        if (!run.running) return 0;
        switch (pc) {
            case 0x9366: return run.phase == 0 ? exit_run() : 0;
            case 0x958E:
            case 0x958A:
            case 0x965F: run.confirm = true; return exit_run();
            case 0x953D:
                if (run.heal_call) {
                    run.heal_call = false;
                    return 0;
                }
                run.heal = true;
                return exit_run();
            // The two waits are answered with 1 but not marked as a cut, so they do not count as
            // the end of a run.
            case 0xC5F6:
            case 0xC62B: return 1;
            default: return exit_run();
        }
    }
    if (pc == 0x9366) open_menu();
    else if (pc == 0x958E || pc == 0x965F) close_other();
    return 0;
}

// Changes no menu state, so a record can be judged before anything is replaced. An empty record
// passes only while co-op is inactive.
bool record_ok(const uint8_t *data, int length) {
    if (length == 0) return !vtr_coop_active();
    if (!data || length != (int)sizeof(menu_record)) return false;
    // Static because 123,752 bytes are a lot for a stack.
    static menu_record probe;
    memcpy(&probe, data, sizeof probe);
    const menu_record &m = probe;
    if (memcmp(m.magic, "VRN2", 4) != 0 || m.active > 1 || m.opener > 1 || m.other_done > 1 || m.auto_heal > 1 ||
        m.auto_heal_timer > 4)
        return false;
    for (int s = 0; s < 2; s++) {
        const uint8_t *b = m.menu_bytes[s];
        if (m.values_valid[s] > 1 || m.could_act[s] > 1 || b[0] > 2 || b[1] > 1 || b[2] > 4 || b[3] > 2 || b[4] > 9 ||
            m.forms_page[s] > 1 || m.picture_form[s] > 2)
            return false;
        for (uint8_t c : m.palette[s])
            if (c > 63) return false;
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 256; x++)
                if (m.picture[s][y][x] > 31) return false;
    }
    return true;
}

int state_save(uint8_t *dst, int capacity) {
    if (!dst || capacity < (int)sizeof menu) return -1;
    memcpy(menu.magic, "VRN2", 4);
    memcpy(dst, &menu, sizeof menu);
    return (int)sizeof menu;
}

bool state_load(const uint8_t *data, int length) {
    if (!record_ok(data, length)) return false;
    // An empty section means no menu, so everything is cleared.
    if (length == 0) memset(&menu, 0, sizeof menu);
    else memcpy(&menu, data, sizeof menu);
    // Filler bytes are not checked above; clearing them keeps later saves independent of what the
    // loaded data held there.
    memset(menu.zero0, 0, sizeof menu.zero0);
    memset(menu.zero1, 0, sizeof menu.zero1);
    return true;
}

// ---- The overlay ------------------------------------------------------------------------

// One view's 256 x 240 source, scaled over its columns of the frame.
uint32_t view_source[240 * 256];

// NES colours get one level darker for each 16 subtracted, and below 0 they turn black: 0x27 with
// fade 0x10 is 0x17, with 0x30 it is 0x0F.
uint32_t faded(int colour, int fade) {
    const int c = colour - fade;
    return cyc_mod_color_rgb(c < 0 ? 0x0F : c & 0x3F);
}

// A sheet colour in an icon: its own NES colour faded, or its channels
// scaled down with the fade when it is none; grey levels for an icon that
// is not the chosen form.
uint32_t icon_colour(uint32_t argb, bool coloured, int fade) {
    const int r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
    if (coloured) {
        // The lowest matching index wins when several NES colours share one RGB value.
        for (int n = 0; n < 64; n++)
            if ((cyc_mod_color_rgb(n) & 0xFFFFFF) == (argb & 0xFFFFFF)) return faded(n, fade);
        // Reaches black at 48, like the palette fade: at fade 16, k is 32 and a channel of 240
        // becomes 160.
        const int k = fade >= 48 ? 0 : 48 - fade;
        return 0xFF000000u | uint32_t(r * k / 48) << 16 | uint32_t(g * k / 48) << 8 | uint32_t(b * k / 48);
    }
    const int brightest = r > g ? (r > b ? r : b) : (g > b ? g : b);
    // The brightest channel picks one of four greys: 230 gives 0x20, 200 gives 0x10, 30 gives 0x00
    // and 0 gives black.
    const int grey = brightest > 220 ? 0x20 : brightest > 64 ? 0x10 : brightest == 0 ? 0x0F : 0x00;
    return faded(grey, fade);
}

// Pixel x (of 256 columns) of a view `span` columns wide at frame column x0.
void put_pixel(uint32_t *frame, int width, int x0, int span, int x, int y, uint32_t colour) {
    if (x < 0 || x > 255 || y < 0 || y > 239) return;
    // Each pixel ends where the next begins, so wide views have no gaps: a span of 512 gives two
    // columns each. In a span below 256 some pixels get no column.
    for (int column = x0 + x * span / 256, end = x0 + (x + 1) * span / 256; column < end; column++)
        if (column >= 0 && column < width) frame[size_t(y) * width + column] = colour;
}

// The sheet test comes with the others because vtr_menu_draw_forms dereferences the sheet right
// after this returns true.
bool plays_second_character(int seat) {
    return vtr_shadn_enabled() && vtr_coop_seat_character(seat) == 1 && vtr_shadn_sheet();
}

// The other seat's menu screen from its picture of palette indices; after
// its menu closed, faded with the game and black on lines without
// background.
void other_picture(uint32_t *out, int seat) {
    // While the menu is open it shows at full brightness; the live fade level applies only once it
    // has closed.
    const int fade = menu.other_done ? ram(0x0048) : 0;
    uint32_t colours[32];
    for (int i = 0; i < 32; i++) colours[i] = faded(menu.palette[seat][i & 3 ? i : 0], fade);
    for (int y = 0; y < 240; y++) {
        const bool blank = menu.other_done && !(cyc_mod_line_mask(y) & 0x08);
        for (int x = 0; x < 256; x++)
            out[y * 256 + x] = blank ? 0xFF000000u : colours[menu.picture[seat][y][x] & 31];
    }
}

void scale_view(uint32_t *frame, int width, int x0, int span) {
    // Nearest-column sampling: in a span of 200, column 199 reads source column 254, so the index
    // stays below 256.
    for (int y = 0; y < 240; y++)
        for (int j = 0; j < span; j++) frame[size_t(y) * width + x0 + j] = view_source[y * 256 + j * 256 / span];
}

}  // namespace

void vtr_menu_draw_forms(uint32_t *frame, int width, int x, int span, int seat) {
    if (!frame || seat < 0 || seat > 1 || !plays_second_character(seat)) return;
    const vtr_shadn_sheet_record &sheet = *vtr_shadn_sheet();
    const struct vtr_shadn_frame &f0 = sheet.frames[0];
    const int fade = ram(0x0048), page = menu.menu_bytes[seat][0], form = menu.menu_bytes[seat][3];
    for (int cell = 0; cell < 3; cell++) {
        // The first cell is always drawn; the other two need bit 0 of their own RAM byte, 0x0695
        // for cell 1 and 0x0694 for cell 2.
        if ((cell == 1 && !(ram(0x0695) & 1)) || (cell == 2 && !(ram(0x0694) & 1))) continue;
        const int rows = cell == 0 ? 24 : 14;
        // Blacks out the icon already there before drawing: columns 28 to 55 for cell 0, 72 to 87
        // for cell 1 and 112 to 127 for cell 2.
        const int left = cell == 0 ? 28 : 32 + 40 * cell, right = cell == 0 ? 55 : 47 + 40 * cell;
        for (int y = 32; y < 32 + rows; y++)
            for (int c = left; c <= right; c++) put_pixel(frame, width, x, span, c, y, 0xFF000000u);
        // Cell 0 is the whole figure, the others its head.
        const int row_from = cell == 0 ? 0 : 8, row_to = cell == 0 ? f0.height : 22;
        const int column_from = cell == 0 ? 0 : 4, column_to = cell == 0 ? f0.width : 20;
        const bool coloured = page == 0 && form == cell;
        uint32_t colours[VTR_SHADN_COLOURS];
        for (int i = 0; i < VTR_SHADN_COLOURS; i++) colours[i] = icon_colour(sheet.palette[i], coloured, fade);
        for (int r = row_from; r < row_to && r < f0.height; r++) {
            const int y = r + int8_t(f0.offset) + 44;
            // Clips to the icon rows and skips lines with the background off, so the icons vanish
            // together with the menu behind them.
            if (y < 32 || y > 55 || !(cyc_mod_line_mask(y) & 0x08)) continue;
            for (int c = column_from; c < column_to && c < f0.width; c++) {
                const uint8_t v = f0.pixels[r][c];
                // 0 is transparent, so palette entries are stored one lower than the pixel value.
                if (!v || v > VTR_SHADN_COLOURS) continue;
                put_pixel(frame, width, x, span, 40 * cell + c - f0.anchor_x + 40, y, colours[v - 1]);
            }
        }
    }
}

// Returns true only when it has filled the whole frame and set the margin; on false the frame is
// untouched.
bool vtr_menu_draw_overlay(uint32_t *frame, int width, int height, const uint32_t *stock) {
    if (!menu.active || !frame || !stock || width < 256 || width > VTR_VIEW_MAX_WIDTH || height != 240) return false;
    if (vtr_coop_personal_view()) {
        if (!menu.values_valid[0] || !menu.values_valid[1]) return false;
        struct view {
            int seat, x0, span;
        } views[2];
        int count = 0;
        const uint32_t mode = vtr_coop_view_mode();
        if (mode == 1) {
            views[count++] = {0, 0, width / 2};
            // The right view takes the odd column: width 427 splits into 213 and 214.
            views[count++] = {1, width / 2, width - width / 2};
        } else {
            views[count++] = {mode == 3 ? 1 : 0, 0, width};
        }
        for (int i = 0; i < count; i++) {
            const view &v = views[i];
            // The opener uses the game's real menu, so its picture is the stock frame; only the
            // other seat needs the rendered one.
            if (v.seat == menu.opener) memcpy(view_source, stock, sizeof view_source);
            else other_picture(view_source, v.seat);
            vtr_menu_draw_forms(view_source, 256, 0, 256, v.seat);
            scale_view(frame, width, v.x0, v.span);
        }
        cyc_presentation_override_margin(0);
        return true;
    }
    // In a shared view the stock menu already serves, unless the opener's form icons have to be
    // replaced.
    if (!plays_second_character(menu.opener)) return false;
    // Centres the 256 columns: a width of 400 leaves 72 on the left. The frame is blackened first
    // so the sides hold no old pixels.
    const int margin = (width - 256) / 2;
    for (size_t i = 0, n = size_t(width) * 240; i < n; i++) frame[i] = 0xFF000000u;
    memcpy(view_source, stock, sizeof view_source);
    vtr_menu_draw_forms(view_source, 256, 0, 256, menu.opener);
    for (int y = 0; y < 240; y++) memcpy(frame + size_t(y) * width + margin, view_source + y * 256, 256 * sizeof(uint32_t));
    cyc_presentation_override_margin(margin);
    return true;
}

void vtr_menu_register() {
    for (const menu_site &s : sites) {
        cyc_hooks_register(s.name, s.pc, on_hook);
        cyc_hooks_enable(s.name, 1);
    }
    cyc_state_register_section("vtr.menu", state_save, state_load);
    cyc_state_set_validator("vtr.menu", record_ok);
}

void vtr_menu_reset() {
    // This leaves pending_sound at 0, not 0xFF, which has no effect because sounds are read only
    // while active and open_menu sets 0xFF.
    memset(&menu, 0, sizeof menu);
    run = run_state{};
}

void vtr_menu_on_input(uint8_t pads[2]) {
    const bool taking = menu.active && !menu.other_done && vtr_coop_personal_view();
    for (int s = 0; s < 2; s++) {
        // Collects new presses until the next step takes them: 0x80 held and then 0x90 adds only
        // 0x10. pad_prev is updated even with no menu open, so a button held from before is not a
        // press.
        if (taking && menu.could_act[s]) menu.pad_pressed[s] |= pads[s] & (uint8_t)~menu.pad_prev[s];
        menu.pad_prev[s] = pads[s];
    }
    // While the other seat heals, the opener loses these two buttons. It comes after pad_prev is
    // stored, so the history keeps the real state.
    if (menu.active && menu.auto_heal) pads[menu.opener] &= (uint8_t)~0x90;
}

void vtr_menu_frame_end() {
    if (!menu.active) return;
    // The menu state ends here, when bit 1 of 0x03B7 clears or co-op stops, not in the close hook.
    if (!vtr_coop_running() || !(ram(0x03B7) & 0x02)) {
        menu.active = menu.other_done = 0;
        return;
    }
    for (int s = 0; s < 2; s++) {
        // Waits for a free sound slot so the opener's own request is not overwritten. If both
        // seats have one waiting, the second goes out on a later frame.
        if (menu.pending_sound[s] != 0xFF && ram(0x00DC) == 0xFF) {
            poke(0x00DC, menu.pending_sound[s]);
            menu.pending_sound[s] = 0xFF;
        }
    }
    if (menu.other_done) return;
    menu.frames++;
    live_menu_bytes(menu.menu_bytes[menu.opener]);
    menu.values_valid[menu.opener] = 1;
    if (!vtr_coop_personal_view()) return;
    bool heal = false;
    // The timer counts 1, 2, 3, 4 and heals on the fourth frame, then starts over.
    if (menu.auto_heal && ++menu.auto_heal_timer > 3) {
        menu.auto_heal_timer = 0;
        heal = true;
    }
    const int other = menu.opener ^ 1;
    // Runs even without buttons, which keeps the picture current. The result is not needed, as
    // step records failure in values_valid and failed; the presses are used up either way.
    step(other, menu.pad_pressed[other], heal, false);
    menu.pad_pressed[other] = 0;
}

int vtr_menu_save(uint8_t *dst, int capacity) { return state_save(dst, capacity); }
bool vtr_menu_load(const uint8_t *data, int length) { return state_load(data, length); }
bool vtr_menu_validate(const uint8_t *data, int length) { return record_ok(data, length); }
int vtr_menu_on_hook(uint32_t pc) { return on_hook(pc); }
