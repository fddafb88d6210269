// The mod call interface: what game-module code may do with the machine.
#pragma once

// After each frame: the interface's call statistics go out.
void cyc_mod_flush_call_stats();
// Run after every RTS while mod calls are active; it touches neither the PPU
// nor the APU, so batched cycles tolerate it.
void cyc_mod_rts_hook();
// Hands the driver's services (hook sites, frame statistics, this hook) to
// the machine; the start-up and the hook build call it.
void cyc_driver_install_machine_services();
