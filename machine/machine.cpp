// The machine interface: accessors the run loop and the driver use.
#include "machine/machine.h"

#include "cartridge/cart.h"
#include "machine/bus.h"

cyc_extra_lines_state cyc_extra_lines;

// Batched cycles not yet flushed count too.
uint64_t cyc_machine_cycles() { return cyc_bus.cycles + cyc_cpu_fast.taken; }

bool cyc_machine_peek(uint16_t address, uint8_t *out) {
    const cyc_cart_record &c = cyc_cart;
    if (address < 0x2000) {
        *out = cyc_bus.ram[address & 0x7FF];
        return true;
    }
    if (address >= 0x8000) {
        if (!cyc_cart_prg_answers(address)) return false;
        *out = cyc_cart_prg_byte(address, 0);
        return true;
    }
    if (address >= 0x6000) {
        if (!c.wram_present || c.wram_size == 0) return false;
        uint32_t span = c.wram_size < sizeof(c.wram) ? c.wram_size : (uint32_t)sizeof(c.wram);
        *out = c.mapper == 20 ? c.wram[address - 0x6000] : c.wram[((address & 0x1FFFu) + c.wram_off) % span];
        return true;
    }
    return false;
}
