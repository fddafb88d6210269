// What generated functions call of the dispatcher and the run loop, for
// tests that run them on the CPU test bus (machine/cpu_test_bus.h) instead of
// the machine: the opcode and operand fetches frame their cycle on that bus
// exactly as cyc_cpu_read does, with the known byte (or a test's read patch)
// on the data bus; the hook exit tests the run loop's bytes.
#include "native_stand_in.h"

#include "machine/cpu.h"
#include "machine/cpu_test_bus.h"
#include "machine/machine.h"
#include "machine/native.h"

uint8_t cyc_stop_flag;
uint8_t cyc_hooks_enabled;
uint8_t cyc_hook_exit_flag;
int32_t cyc_hook_declined_pc = -1;

test_fetch_patch test_patch = {false, 0, 0};

void cyc_cpu_cycle_probe(cyc_cycle_flags flags);

static uint8_t fetch_known(uint16_t address, uint8_t known) {
    uint8_t v = (test_patch.on && test_patch.address == address) ? test_patch.value : known;
    if (tbus.recording) tbus.log.back().value = v;
    return v;
}

bool cyc_native_opcode_fetch(uint16_t pc, uint8_t opcode) {
    cyc_bus_cycle_begin(pc, CYC_KIND_OPCODE);
    fetch_known(pc, opcode);
    cyc_bus_cycle_end(0);
    return cyc_cpu_interrupt_waiting();
}

uint8_t cyc_native_operand_fetch(uint16_t address, uint8_t known, cyc_cycle_flags flags) {
    cyc_bus_cycle_begin(address, CYC_KIND_READ);
    cyc_cpu_cycle_probe(flags);
    cyc_cpu_poll(flags);
    uint8_t v = fetch_known(address, known);
    cyc_bus_cycle_end((flags & CYC_CYCLE_LAST) ? 1 : 0);
    return v;
}

bool cyc_native_hook_exit(uint16_t pc) {
    if (!cyc_hooks_enabled || cyc_cpu_interrupt_waiting()) return false;
    if (cyc_hook_declined_pc == int32_t(pc)) {
        cyc_hook_declined_pc = -1;
        return false;
    }
    cyc_hook_exit_flag = 1;
    return true;
}
