// The mod call interface: what game-module code may do with the machine.
#pragma once

#include <cstdint>

// After each frame: the interface's call statistics go out.
void cyc_mod_flush_call_stats();
// Run after every RTS while mod calls are active; it touches neither the PPU
// nor the APU, so batched cycles tolerate it.
void cyc_mod_rts_hook();
// Hands the driver's services (hook sites, frame statistics, this hook) to
// the machine; the start-up and the hook build call it.
void cyc_driver_install_machine_services();

// CPU memory without side effects: no open-bus update, no register effects.
// A peek of an address that reads nothing gives 0 (false from peek_ok).
uint8_t cyc_mod_peek(uint16_t address);
bool cyc_mod_peek_ok(uint16_t address, uint8_t *out);
// Writes into memory without a bus cycle: CPU RAM, a disk program's RAM, a
// cartridge's PRG RAM at $6000-$7FFF (whatever its board's write enable
// says). Write watchers see the change first. False, with nothing written,
// for registers, ROM and addresses without RAM.
bool cyc_mod_poke(uint16_t address, uint8_t value);
