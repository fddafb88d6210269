// Konami VRC7 (mapper 85): three 8 KB PRG banks, eight 1 KB CHR banks, the
// VRC IRQ, and the FM sound chip behind a register port (its core and glue
// are cartridge/sound_vrc7.cpp).
//
// One address line selects between the two registers of each $1000 block:
// A3 on the VRC7b board (submapper 1), A4 on the VRC7a (submapper 2), either
// when the board is unknown. A5 must be clear, except for the sound data
// port.
#include "cartridge/board_vrc.h"
#include "cartridge/cart.h"

extern const cyc_board_ops cyc_board_vrc7_start;  // cartridge/board_start.cpp

namespace {

constexpr uint32_t LAST = cyc_cart_bank_from_end(1);

int select_line(uint16_t a) {
    switch (cyc_cart.header.submapper) {
        case 1:
            return (a >> 3) & 1;
        case 2:
            return (a >> 4) & 1;
        default:
            return ((a >> 3) | (a >> 4)) & 1;
    }
}

}  // namespace

void cyc_board_vrc7_banks() {
    cyc_cart_record &c = cyc_cart;
    for (int i = 0; i < 3; i++) cyc_cart_set_prg_8k(i, c.reg[i]);
    cyc_cart_set_prg_8k(3, LAST);
    for (int i = 0; i < 8; i++) cyc_cart_set_chr_1k(i, c.vrc_chr[i]);
    c.mirroring = cyc_board_mirroring_vh01(c.ctrl);
    c.wram_readable = c.wram_writable = c.wram_present && (c.ctrl & 0x80);
}

namespace {

void vrc7_reset() {
    cyc_cart_record &c = cyc_cart;
    c.reg[1] = 1;
    c.reg[2] = 2;
    c.irq_prescaler = 341;
    cyc_board_vrc7_banks();
}

void vrc7_write(uint16_t address, uint8_t value) {
    cyc_cart_record &c = cyc_cart;
    const int line = select_line(address);
    const uint16_t block = address & 0xF000;
    const bool sound_data = block == 0x9000 && line;
    if ((address & 0x20) && !sound_data) return;
    switch (block) {
        case 0x8000:
            c.reg[line] = value & 0x3F;
            break;
        case 0x9000:
            if (line) {
                cyc_board_vrc7_audio_write(address, value);
                return;
            }
            c.reg[2] = value & 0x3F;
            break;
        case 0xE000:
            if (line) {
                c.irq_latch = value;
                return;
            }
            {
                const bool rising = (value & 0x40) && !(c.ctrl & 0x40);
                c.ctrl = value;
                // Raising the silence bit re-initialises the FM chip.
                if (rising) cyc_board_vrc7_audio_create(false);
            }
            break;
        case 0xF000:
            if (line)
                cyc_board_vrc_irq_acknowledge();
            else
                cyc_board_vrc_irq_control(value);
            return;
        default:  // $A000-$D000
            c.vrc_chr[((block >> 12) - 10) * 2 + line] = value;
            break;
    }
    cyc_board_vrc7_banks();
}

void vrc7_tick() {
    cyc_board_vrc7_audio_tick();
    cyc_board_vrc_irq_tick();
}

constexpr cyc_board_vrc_rows vrc7_rows =
    cyc_board_vrc_rows_with(CYC_CART_BYTES(vrc7, CYC_FIELD_HASH | CYC_FIELD_LIVE));

}  // namespace

extern constinit const cyc_board_ops cyc_board_vrc7 = {
    .name = "VRC7",
    .base = &cyc_board_vrc7_start,
    .reset = vrc7_reset,
    .reg_write = vrc7_write,
    .tick = vrc7_tick,
    .audio_level = cyc_board_vrc7_audio_level,
    CYC_BOARD_FIELDS(vrc7_rows.rows),
    .state_loaded = cyc_board_vrc7_audio_rebuild,
    .famicom_audio = 1,
    .dump_text = cyc_board_vrc7_audio_dump,
    .hash = cyc_board_vrc7_audio_fold,
};
