// Jaleco SS88006 (mapper 18): every register is written a nibble at a time;
// a 16-bit cycle counter that can count in 4, 8 or 12 bits instead, leaving
// the bits above alone.
#include "cartridge/cart.h"

// Keeps the cartridge's registers in cyc_cart.ss88006 and derives the PRG, CHR, mirroring and PRG
// RAM settings from them. A register write stores its nibble and then rebuilds all of those
// settings, except that writes to the counter's registers return early because no bank depends on
// them. The tick works on the same block, counting down and raising irq_out, which writes to $F000
// and $F001 lower again.
extern const cyc_board_ops cyc_board_ss88006_start;  // cartridge/board_start.cpp

namespace {

constexpr uint32_t LAST = cyc_cart_bank_from_end(1);

// ss_irq: the four latch nibbles, the control, the mirroring.
enum { IRQ_CONTROL = 4, IRQ_MIRRORING = 5 };

}  // namespace

void cyc_board_ss88006_banks() {
    cyc_cart_record &c = cyc_cart;
    const cyc_board_ss88006 &s = c.ss88006;
    for (int i = 0; i < 3; i++) cyc_cart_set_prg_8k(i, s.ss_prg[i] & 0x3F);
    cyc_cart_set_prg_8k(3, LAST);
    for (int i = 0; i < 8; i++) cyc_cart_set_chr_1k(i, s.ss_chr[i]);
    constexpr uint8_t mirroring[4] = {0, 1, 2, 3};
    c.mirroring = mirroring[s.ss_irq[IRQ_MIRRORING] & 3];
    // Bit 0 makes the RAM readable; writing needs bits 0 and 1 both set, so a value of 2 enables
    // neither.
    c.wram_readable = c.wram_present && (s.ss_wram & 1);
    c.wram_writable = c.wram_present && (s.ss_wram & 3) == 3;
}

namespace {

// Replaces one half of the byte and keeps the other: 0x25 with high set and v = 0x13 becomes 0x35.
// Banks are rebuilt after each half, so a half-updated bank number is briefly mapped.
void set_nibble(uint8_t *byte, bool high, uint8_t v) {
    *byte =
        high ? (uint8_t)((*byte & 0x0F) | (v & 0x0F) << 4) : (uint8_t)((*byte & 0xF0) | (v & 0x0F));
}

void ss88006_write(uint16_t address, uint8_t v) {
    cyc_cart_record &c = cyc_cart;
    cyc_board_ss88006 &s = c.ss88006;
    const bool high = address & 1;
    if (address >= 0xF000) {
        switch (address & 3) {
            case 0:  // the latch nibbles into the counter, the fourth the highest
                s.ss_counter = (uint16_t)((s.ss_irq[0] & 0xF) | (s.ss_irq[1] & 0xF) << 4 |
                                          (s.ss_irq[2] & 0xF) << 8 | (s.ss_irq[3] & 0xF) << 12);
                c.irq_out = 0;
                return;
            case 1:
                s.ss_irq[IRQ_CONTROL] = v & 0x0F;
                c.irq_out = 0;
                return;
            case 2:
                s.ss_irq[IRQ_MIRRORING] = v & 3;
                break;
            default:  // sound
                return;
        }
    } else {
        // Two registers per 4 KB, picked by address bit 1, with bit 0 choosing the nibble: $B003
        // gives r = 3 * 2 + 1 = 7, the high nibble of ss_chr[3].
        const int r = ((address >> 12) & 7) * 2 + ((address >> 1) & 1);
        if (r < 3) {
            set_nibble(&s.ss_prg[r], high, v);
        } else if (r == 3) {
            if (high) return;
            s.ss_wram = v & 0x0F;
        } else if (r < 12) {
            set_nibble(&s.ss_chr[r - 4], high, v);
        } else {
            // Only the latch changes here; the counter keeps running from its old value until
            // $F000 is written.
            s.ss_irq[(r - 12) * 2 + high] = v & 0x0F;
            return;
        }
    }
    cyc_board_ss88006_banks();
}

// Control bit 0 runs the counter; bits 3, 2, 1 narrow it to 4, 8, 12 bits.
void ss88006_tick() {
    cyc_cart_record &c = cyc_cart;
    cyc_board_ss88006 &s = c.ss88006;
    const uint8_t ctrl = s.ss_irq[IRQ_CONTROL];
    if (!(ctrl & 1)) return;
    // The narrowest width wins when several bits are set.
    const uint16_t mask = (ctrl & 8) ? 0x000F : (ctrl & 4) ? 0x00FF : (ctrl & 2) ? 0x0FFF : 0xFFFF;
    const uint16_t part = s.ss_counter & mask;
    // Tested before the decrement, so a latch of n fires on the n+1th enabled tick. With an 8-bit
    // mask, 0x1200 raises the IRQ and wraps to 0x12FF.
    if (part == 0) c.irq_out = 1;
    s.ss_counter = (uint16_t)((s.ss_counter & ~mask) | ((part - 1) & mask));
}

constexpr uint8_t HASHED = CYC_FIELD_HASH | CYC_FIELD_LIVE;

const cyc_cart_field ss88006_fields[] = {
    CYC_CART_BLOCK_ARRAY("ss88006.prg", ss88006.ss_prg, CYC_FMT_HEX2, HASHED),
    CYC_CART_BLOCK_ARRAY("ss88006.chr", ss88006.ss_chr, CYC_FMT_HEX2, HASHED),
    CYC_CART_BLOCK_FIELD("ss88006.wram", ss88006.ss_wram, CYC_FMT_HEX2, HASHED),
    CYC_CART_BLOCK_ARRAY("ss88006.irq", ss88006.ss_irq, CYC_FMT_HEX2, HASHED),
    CYC_CART_BLOCK_FIELD("ss88006.counter", ss88006.ss_counter, CYC_FMT_HEX4, HASHED),
};

}  // namespace

// The reset is the bank rebuild itself: it clears no register, so the mapping follows whatever the
// registers hold.
extern const cyc_board_ops cyc_board_ss88006 = {
    .name = "Jaleco SS88006",
    .base = &cyc_board_ss88006_start,
    .reset = cyc_board_ss88006_banks,
    .reg_write = ss88006_write,
    .tick = ss88006_tick,
    CYC_BOARD_FIELDS(ss88006_fields),
};
