// NTDEC 2722 (mapper 40): fixed 8 KB banks around one switchable bank at
// $C000, PRG ROM bank 6 at $6000-$7FFF, and a counter of CPU cycles that
// raises the IRQ at 4096 and stops there.
#include "cartridge/cart.h"

extern const cyc_board_ops cyc_board_ntdec_start;  // cartridge/board_start.cpp

namespace {

constexpr uint16_t NTDEC_IRQ_AT = 4096;

bool ntdec_read(uint16_t address, uint8_t *value) {
    const cyc_cart_record &c = cyc_cart;
    if (address < 0x6000 || !cyc_cart_medium.prg) return false;
    const uint32_t page = (12u + ((address >> 12) & 1)) & (c.prg_pages - 1);
    *value = cyc_cart_medium.prg[page * 4096 + (address & 0xFFF)];
    return true;
}

void ntdec_write(uint16_t address, uint8_t v) {
    cyc_cart_record &c = cyc_cart;
    switch (address & 0xE000) {
        case 0x8000:
            c.irq_enable = c.irq_out = 0;
            c.irq_counter16 = 0;
            break;
        case 0xA000:
            // Counting starts with the cycle after the write.
            if (!c.irq_enable) c.write_cycle = cyc_board_cpu_cycles() + 1;
            c.irq_enable = 1;
            break;
        case 0xE000:
            c.prg = v & 7;
            cyc_cart_set_prg_8k(2, c.prg);
            break;
        default:
            break;
    }
}

void ntdec_tick() {
    cyc_cart_record &c = cyc_cart;
    if (!c.irq_enable || c.irq_counter16 >= NTDEC_IRQ_AT) return;
    if (cyc_board_cpu_cycles() == c.write_cycle) return;
    if (++c.irq_counter16 == NTDEC_IRQ_AT) c.irq_out = 1;
}

}  // namespace

extern const cyc_board_ops cyc_board_ntdec = {
    .name = "NTDEC 2722",
    .base = &cyc_board_ntdec_start,
    .cpu_read = ntdec_read,
    .cpu_write = ntdec_write,
    .tick = ntdec_tick,
};
