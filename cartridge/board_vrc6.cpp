// Konami VRC6 (mappers 24 and 26, the second with A0 and A1 swapped): 16 KB
// and 8 KB PRG banks, eight 1 KB CHR registers arranged by the banking mode,
// nametables from CHR registers (CIRAM pages or CHR itself), the VRC IRQ and
// the sound chip (two pulses and a saw).
#include <cstdio>

#include "cartridge/board_vrc.h"
#include "cartridge/cart.h"

extern const cyc_board_ops cyc_board_vrc6_start;  // cartridge/board_start.cpp

namespace {

constexpr uint32_t LAST = cyc_cart_bank_from_end(1);

int vrc6_select(uint16_t a) {
    if (cyc_cart.mapper == 26) return (a & 1) << 1 | ((a >> 1) & 1);
    return a & 3;
}

// Two 1 KB slots from one register: the same page twice, or (control bit
// 5) the even and odd pages.
void map_pair(int slot, uint16_t r) {
    if (cyc_cart.ctrl & 0x20) {
        cyc_cart_set_chr_1k(slot, r & ~1u);
        cyc_cart_set_chr_1k(slot + 1, r | 1u);
    } else {
        cyc_cart_set_chr_1k(slot, r);
        cyc_cart_set_chr_1k(slot + 1, r);
    }
}

}  // namespace

// The register value that picks the nametable of quarter q.
uint16_t cyc_board_vrc6_chr_bank(int q) {
    const cyc_cart_record &c = cyc_cart;
    const uint16_t *r = c.vrc_chr;
    const int m = c.ctrl & 7, mode = c.ctrl & 3;
    int index;
    if (m == 1 || m == 5)
        index = q + 4;
    else if (m >= 2 && m <= 4)
        index = (q & 1) + 6;
    else
        index = q / 2 + 6;
    if (!(c.ctrl & 0x20) || (mode != 0 && mode != 3)) return r[index];
    const bool m3 = mode == 3;
    const int f = ((c.ctrl >> 2) & 3) ^ (m3 ? 1 : 0);
    const uint16_t base = r[6 + ((m3 != ((c.ctrl & 4) != 0)) ? (q & 1) : (q >> 1))];
    static constexpr int low[4][4] = {{0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}};
    return (uint16_t)((base & 0xFE) | low[f][q & 3]);
}

void cyc_board_vrc6_banks() {
    cyc_cart_record &c = cyc_cart;
    cyc_cart_set_prg_16k(0, c.prg);
    cyc_cart_set_prg_8k(2, c.chr0);
    cyc_cart_set_prg_8k(3, LAST);
    const uint16_t *r = c.vrc_chr;
    switch (c.ctrl & 3) {
        case 0:
            for (int i = 0; i < 8; i++) cyc_cart_set_chr_1k(i, r[i]);
            break;
        case 1:
            for (int i = 0; i < 4; i++) map_pair(2 * i, r[i]);
            break;
        default:
            for (int i = 0; i < 4; i++) cyc_cart_set_chr_1k(i, r[i]);
            map_pair(4, r[4]);
            map_pair(6, r[5]);
            break;
    }
    c.wram_readable = c.wram_writable = c.wram_present && (c.ctrl & 0x80);
}

namespace {

void vrc6_reset() {
    cyc_cart_record &c = cyc_cart;
    cyc_board_vrc6_audio_reset(&c.vrc6_audio);
    c.irq_prescaler = 341;
    c.ctrl = 0x20;
    cyc_board_vrc6_banks();
}

void vrc6_write(uint16_t address, uint8_t value) {
    cyc_cart_record &c = cyc_cart;
    const int s = vrc6_select(address);
    switch (address & 0xF000) {
        case 0x8000:
            c.prg = value & 0x0F;
            break;
        case 0x9000:
        case 0xA000:
        case 0xB000: {
            const int channel = (address >> 12) - 9;
            if (s < 3)
                cyc_board_vrc6_audio_write(&c.vrc6_audio, channel * 3 + s, value);
            else if (channel == 0)
                cyc_board_vrc6_audio_control(&c.vrc6_audio, value);
            else if (channel == 2)
                c.ctrl = value;
            break;
        }
        case 0xC000:
            c.chr0 = value & 0x1F;
            break;
        case 0xD000:
            c.vrc_chr[s] = value;
            break;
        case 0xE000:
            c.vrc_chr[4 + s] = value;
            break;
        default:  // $F000
            if (s == 0) c.irq_latch = value;
            if (s == 1) cyc_board_vrc_irq_control(value);
            if (s == 2) cyc_board_vrc_irq_acknowledge();
            return;
    }
    cyc_board_vrc6_banks();
}

void vrc6_tick() {
    cyc_board_vrc6_audio_tick(&cyc_cart.vrc6_audio);
    cyc_board_vrc_irq_tick();
}

// ---- Nametables -----------------------------------------------------------
// Control bit 4 clear: CIRAM page (value AND 1); set: a page of CHR, read
// from CHR and written there only when CHR is RAM.

uint16_t vrc6_nametable_select(uint16_t address) {
    return (uint16_t)((cyc_board_vrc6_chr_bank((address >> 10) & 3) & 1) << 10);
}

uint8_t *chr_nametable_cell(uint16_t address) {
    const cyc_cart_record &c = cyc_cart;
    uint8_t *chr = cyc_cart_medium.chr;
    if (!chr || c.chr_pages == 0) return nullptr;
    uint32_t page = cyc_board_vrc6_chr_bank((address >> 10) & 3) & (c.chr_pages - 1);
    uint32_t i = page * 1024 | (address & 0x3FFu);
    if (c.chr_is_ram && c.chr_size != 0) i %= c.chr_size;
    return &chr[i];
}

bool vrc6_nametable_read(uint16_t address, bool, uint8_t *value) {
    if (!(cyc_cart.ctrl & 0x10)) return false;
    if (const uint8_t *cell = chr_nametable_cell(address)) *value = *cell;
    return true;
}

bool vrc6_nametable_write(uint16_t address, uint8_t value) {
    if (!(cyc_cart.ctrl & 0x10)) return false;
    uint8_t *cell = chr_nametable_cell(address);
    if (cell && cyc_cart.chr_is_ram) *cell = value;
    return true;
}

double vrc6_level() {
    return cyc_board_vrc6_audio_level(&cyc_cart.vrc6_audio);
}

void vrc6_dump(FILE *f) {
    cyc_board_vrc6_audio_dump(f, &cyc_cart.vrc6_audio);
}

// A loaded state's duty steps (15..0) and saw step (0..13) must be ones the
// chip can reach.
bool vrc6_state_check(const cyc_cart_record *state, char *why, size_t why_size) {
    const cyc_board_vrc6_audio &a = state->vrc6_audio;
    if (a.vrc6_step[0] <= 15 && a.vrc6_step[1] <= 15 && a.vrc6_step[2] <= 13) return true;
    snprintf(why, why_size, "VRC6 sound steps %u %u %u out of range", a.vrc6_step[0],
             a.vrc6_step[1], a.vrc6_step[2]);
    return false;
}

constexpr cyc_board_vrc_rows vrc6_rows =
    cyc_board_vrc_rows_with(CYC_CART_BYTES(vrc6_audio, CYC_FIELD_HASH | CYC_FIELD_LIVE));

}  // namespace

extern constinit const cyc_board_ops cyc_board_vrc6 = {
    .name = "VRC6",
    .base = &cyc_board_vrc6_start,
    .reset = vrc6_reset,
    .reg_write = vrc6_write,
    .tick = vrc6_tick,
    .nametable_select = vrc6_nametable_select,
    .nametable_read = vrc6_nametable_read,
    .nametable_write = vrc6_nametable_write,
    .audio_level = vrc6_level,
    CYC_BOARD_FIELDS(vrc6_rows.rows),
    .state_check = vrc6_state_check,
    .famicom_audio = 1,
    .dump_text = vrc6_dump,
};
