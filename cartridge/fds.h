// The Famicom Disk System as the board dispatch and the run loop see it:
// the drive's CPU side, its per-cycle drive step, and the per-frame work of
// the disk sound and the disk assistant.
#pragma once

#include <cstdint>

bool cyc_fds_is_loaded();  // the cartridge is a disk program (mapper 20)
void cyc_fds_reset();
bool cyc_fds_read(uint16_t address, uint8_t *value);
void cyc_fds_write(uint16_t address, uint8_t value);
void cyc_fds_drive_tick();
bool cyc_fds_irq_line();  // timer IRQ or disk transfer IRQ pending

void cyc_fds_audio_flush_events();
void cyc_fds_hle_frame();
