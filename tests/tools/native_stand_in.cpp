// What the dispatcher (machine/native.cpp, compiled into the test) needs of
// the machine when generated functions run on the CPU test bus
// (machine/cpu_test_bus.h): the cartridge maps PRG page w at window w of
// $8000-$FFFF, so page + 1 always follows; the known-byte fetch puts the known
// byte (or a test's read patch) on the bus; and the run loop's bytes.
#include "native_stand_in.h"

#include "cartridge/cart.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/cpu_test_bus.h"
#include "machine/machine.h"

test_fetch_patch test_patch = {false, 0, 0};

uint8_t cyc_bus_fetch_known(uint16_t address, uint8_t known) {
    uint8_t v = (test_patch.on && test_patch.address == address) ? test_patch.value : known;
    if (tbus.recording) tbus.log.back().value = v;
    return v;
}

int cyc_bus_prg_page(uint16_t address) {
    return (address >> 12) & 7;
}

bool cyc_cart_addr_in_prg_rom(uint16_t address) {
    return address >= 0x8000;
}

// A board whose outer PRG bank never moves.
cyc_cartridge_state cyc_cartridge = {.board = {.outer_bank_consistent = [] { return true; }}};

uint64_t cyc_machine_cycles() {
    return tbus.cycles;
}
