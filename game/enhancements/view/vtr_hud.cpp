// The native HUD: in co-op each seat has its own health and weapon energy,
// so at the game's HUD routine the module runs the game's meter routine in an
// isolated scope once per meter with each seat's values, and rasterizes the
// sprites it wrote into strips. The composition hides the game's own meter
// sprites and draws the strips, with the game's second health bar as a third.
#include <cstring>

#include "driver/modcall.h"
#include "driver/state.h"
#include "game/enhancements/view/vtr_sprites.h"
#include "game/enhancements/view/vtr_twin.h"
#include "game/enhancements/vtr_internal.h"

// Built by vtr_hud_capture and copied by vtr_hud_latch. Drawing and the hiding of the game's
// meters look at the latched copy alone, so both agree within a frame.
vtr_hud_record vtr_hud_working;
vtr_hud_record vtr_hud_latched;

namespace {

const char magic[4] = {'V', 'R', 'H', '1'};
constexpr uint16_t OAM = 0x0200;
constexpr int MAX_METER_SPRITES = 7;

uint8_t ram(uint16_t a) { return cyc_mod_peek(a); }

// Accepts a record whose bytes are in range for drawing: flags 0 or 1, colours 0..63, and strip
// bytes that index the palettes. The third bar may use all four palettes, so its limit is 15.
bool record_ok(const vtr_hud_record &r) {
    if (memcmp(r.magic, magic, 4) || r.valid > 1 || r.third > 1 || r.shadon[0] > 1 || r.shadon[1] > 1) return false;
    for (const auto &palette : r.seat_palette)
        for (uint8_t c : palette)
            if (c > 63) return false;
    for (uint8_t c : r.third_palette)
        if (c > 63) return false;
    // A seat strip keeps palettes 0 and 1 only: a meter drawn in palette 2
    // or 3 fails its record, and the game's meters are shown.
    for (int k = 0; k < 4; k++)
        for (uint8_t v : r.strip[k])
            if (v > 7) return false;
    for (uint8_t v : r.strip[4])
        if (v > 15) return false;
    return true;
}

// Subtracts the game's fade at $0048, as the player sprites do. A colour that falls below zero
// turns black ($0F).
uint32_t faded_colour(uint8_t colour) {
    const int c = int(colour) - int(ram(0x0048));
    return cyc_mod_color_rgb(c < 0 ? 0x0F : c & 0x3F);
}

// Shadon's health meter is tinted towards red.
uint32_t tint(uint32_t argb) {
    // Black stays black, so the meter's outline and gaps are not tinted.
    if ((argb & 0xFFFFFF) == 0) return argb;
    const uint32_t r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
    // Red moves a quarter of the way to 255, green and blue towards 64. White gives 255, 207, 207,
    // and no result can exceed 255.
    const uint32_t r2 = (3 * r + 255) / 4, g2 = 3 * g / 4 + 16, b2 = (3 * b + 64) / 4;
    return 0xFF000000u | r2 << 16 | g2 << 8 | b2;
}

}  // namespace

namespace {
// A seat's strip keeps palettes 0 and 1 only (its bytes are at most 7): a
// meter the routine drew in palette 2 or 3 fails, so the game's meters show
// that frame instead of a record no saved state could carry.
bool seat_meter(uint8_t strip[VTR_HUD_STRIP_BYTES], uint8_t value, uint8_t parameter, uint8_t kind) {
    if (!vtr_hud_render_meter(strip, value, parameter, kind)) return false;
    for (int i = 0; i < VTR_HUD_STRIP_BYTES; i++)
        if (strip[i] > 7) return false;
    return true;
}
}  // namespace

// Runs the game's own meter routine on an emptied sprite list and turns what it wrote into
// 8-pixel-wide strip bytes, 0 for transparent. On failure the strip is all zero and the result
// false.
bool vtr_hud_render_meter(uint8_t strip[VTR_HUD_STRIP_BYTES], uint8_t value, uint8_t parameter, uint8_t kind) {
    memset(strip, 0, VTR_HUD_STRIP_BYTES);
    // The pokes and the call below happen inside this scope, so the game's OAM and zero page are
    // not disturbed. Once begun, the scope must be ended on every path.
    if (!cyc_mod_isolate_begin()) return false;
    for (int i = 0; i < 64; i++) cyc_mod_poke(uint16_t(OAM + 4 * i), 0xF0);
    // $008C is the routine's write offset into OAM. Starting at 0, it tells afterwards how much
    // was written: 28 means seven sprites.
    cyc_mod_poke(0x008C, 0);
    cyc_mod_poke(0x0001, value);
    cyc_mod_poke(0x0002, 0);
    cyc_mod_poke(0x0003, parameter);
    cyc_mod_poke(0x0004, kind);
    cyc_mod_regs regs = {};
    bool ok = cyc_mod_call(0xCFCA, &regs);
    const int written = ram(0x008C) / 4;
    ok = ok && written <= MAX_METER_SPRITES;
    // The sprites must be read before the scope ends, while the routine's OAM is still in place.
    for (int i = 0; ok && i < written; i++) {
        const int y = ram(uint16_t(OAM + 4 * i)), tile = ram(uint16_t(OAM + 4 * i + 1));
        const int attribute = ram(uint16_t(OAM + 4 * i + 2));
        const int table = cyc_mod_line_sprite_table(y + 1);
        for (int j = 0; j < 8; j++) {
            // Strip row 0 stands for OAM y 24. A sprite at y = 32 fills rows 8..15, and rows
            // outside the strip are dropped.
            const int row = y + j - 24;
            if (row < 0 || row >= VTR_HUD_STRIP_ROWS) continue;
            const int address = table + tile * 16 + j;
            const uint8_t low = cyc_mod_chr_read(uint16_t(address)), high = cyc_mod_chr_read(uint16_t(address + 8));
            for (int c = 0; c < 8; c++) {
                const int bit = 7 - c;
                const int v = (low >> bit & 1) | (high >> bit & 1) << 1;
                // Holds palette and pixel together: palette 1 with v = 3 gives 7, the highest a
                // seat strip may hold, while palette 2 starts at 9.
                if (v) strip[row * 8 + c] = uint8_t(4 * (attribute & 3) + v);
            }
        }
    }
    cyc_mod_isolate_end();
    // A half-drawn strip is wiped so that a failed call leaves nothing behind.
    if (!ok) memset(strip, 0, VTR_HUD_STRIP_BYTES);
    return ok;
}

// Zeroed records have valid = 0, so no strips are drawn and the game's own meters stay visible.
void vtr_hud_reset() {
    memset(&vtr_hud_working, 0, sizeof vtr_hud_working);
    memset(&vtr_hud_latched, 0, sizeof vtr_hud_latched);
}

void vtr_hud_latch() { vtr_hud_latched = vtr_hud_working; }

// Builds the meters of both seats and the third bar. The working record is emptied first, so an
// early return or a failed meter latches as invalid and the game's meters are shown.
void vtr_hud_capture() {
    memset(&vtr_hud_working, 0, sizeof vtr_hud_working);
    if (cyc_mod_in_isolation() || !vtr_coop_running() || ram(0x03A0) != 4 || (ram(0x03B7) & 0x02)) return;
    // Assembled apart from the working record and copied when complete. Being static, it must be
    // cleared on each call.
    static vtr_hud_record r;
    memset(&r, 0, sizeof r);
    bool ok = true;
    for (int seat = 0; seat < 2 && ok; seat++) {
        // Reads this seat's value of an address, since the two seats hold different health and
        // weapon bytes at the same place.
        auto peek = [seat](uint16_t a) { return vtr_coop_seat_peek(seat, a); };
        r.shadon[seat] = vtr_shadn_enabled() && vtr_coop_seat_character(seat) == 1;
        for (int i = 0; i < 8; i++) r.seat_palette[seat][i] = peek(uint16_t(0x0370 + i));
        // Seat 0 owns strips 0 and 1, seat 1 strips 2 and 3; the even one is health. Strip 4 is
        // the third bar.
        ok = seat_meter(r.strip[2 * seat], peek(0x03E5), 16, 1);
        if (!ok) break;
        const uint8_t w = peek(0x0699), form = peek(0x009B);
        uint8_t *weapon = r.strip[2 * seat + 1];
        // A selected weapon takes precedence over the form; w = 3 reads $068B. When neither
        // applies, the strip stays empty and that is not a failure.
        if (w >= 1 && w <= 9) ok = seat_meter(weapon, peek(uint16_t(0x0688 + w)), 16, 0);
        else if (form == 1) ok = seat_meter(weapon, peek(0x009C), 32, 0);
        else if (form == 2) ok = seat_meter(weapon, peek(0x00A5), 40, 0);
    }
    r.third = ram(0x0642) != 0;
    if (ok && r.third) {
        for (int i = 0; i < 4; i++) r.third_palette[i] = ram(uint16_t(0x037C + i));
        // Called directly, not through seat_meter, because this bar may use any palette. The
        // colours come from $037C, and drawing looks at the low two bits alone.
        ok = vtr_hud_render_meter(r.strip[4], ram(0x03ED), 16, 3);
    }
    if (!ok) return;
    r.valid = 1;
    vtr_hud_working = r;
}

// Picks out the game's meter sprites by position and tile. Without a valid latched record nothing
// matches, so the game's meters are hidden only when there are strips to replace them.
bool vtr_hud_is_meter_sprite(const uint8_t *e) {
    if (!vtr_coop_running() || !vtr_hud_latched.valid) return false;
    const int y = e[0], tile = e[1], x = e[3];
    return y >= 24 && y <= 72 && (x == 16 || x == 24 || x == 40) && ((tile >= 0x81 && tile <= 0x84) || tile == 0x9F);
}

void vtr_hud_draw(uint32_t *frame, int width, int height, int seat) {
    const vtr_hud_record &r = vtr_hud_latched;
    if (!vtr_coop_running() || !r.valid || !frame) return;
    for (int s = 0; s < 2; s++) {
        if (seat >= 0 && s != seat) continue;
        const int offset = seat >= 0 || s == 0 ? 0 : 76;
        for (int k = 0; k < 2; k++) {
            const uint8_t *strip = r.strip[2 * s + k];
            for (int row = 0; row < VTR_HUD_STRIP_ROWS; row++)
                for (int c = 0; c < 8; c++) {
                    const uint8_t v = strip[row * 8 + c];
                    const int x = 8 + 16 * k + c, y = 20 + offset + row;
                    if (!v || x >= width || y >= height) continue;
                    uint32_t colour = faded_colour(r.seat_palette[s][v & 7]);
                    if (k == 0 && r.shadon[s]) colour = tint(colour);
                    frame[size_t(y) * width + x] = colour;
                }
        }
    }
    // Below 16 columns the bar's x would be negative.
    if (!r.third || width < 16) return;
    for (int row = 0; row < VTR_HUD_STRIP_ROWS; row++)
        for (int c = 0; c < 8; c++) {
            const uint8_t v = r.strip[4][row * 8 + c];
            // Measured from the right edge: a 256-column frame puts it in columns 240..247.
            const int x = width - 16 + c, y = 20 + row;
            if (!v || y >= height) continue;
            frame[size_t(y) * width + x] = faded_colour(r.third_palette[v & 3]);
        }
}

// ---- The section -------------------------------------------------------------------------------

int vtr_hud_state_save(uint8_t *dst, int capacity) {
    return vtr_twin_save(dst, capacity, vtr_hud_working, vtr_hud_latched, magic);
}

bool vtr_hud_state_validate(const uint8_t *data, int length) {
    // A state without this section is acceptable only while co-op is off, when no meters are
    // needed.
    if (length == 0) return !vtr_coop_active();
    return vtr_twin_valid<vtr_hud_record>(data, length, record_ok);
}

bool vtr_hud_state_load(const uint8_t *data, int length) {
    // Validation comes first, so a rejected section leaves both records as they were.
    if (!vtr_hud_state_validate(data, length)) return false;
    if (length == 0) {
        vtr_hud_reset();
        return true;
    }
    vtr_twin_copy_in(data, vtr_hud_working, vtr_hud_latched);
    return true;
}

void vtr_hud_register() {
    vtr_section_register("vtr.hud", vtr_hud_state_save, vtr_hud_state_load, vtr_hud_state_validate);
}
