// The mod call interface: what game-module code may do with the machine.
//
// Besides reading and writing memory and registers, the game module may ask
// the game's own code questions: inside an isolated scope it calls game
// subroutines with registers of its choosing, each with a cycle budget and
// with time frozen (no PPU, APU or board work, no interrupts, no events, no
// trace), and when the scope ends the machine is put back exactly as it was.
// Scopes open and close within one callback and never nest.
#pragma once

#include <cstddef>
#include <cstdint>

// The 6502 registers as game-module code sees them. P is packed with bit 5
// set and bit 4 (B) clear.
struct cyc_mod_regs {
    uint8_t a, x, y, s, p;
    uint8_t pad;  // written as 0
    uint16_t pc;
};
static_assert(sizeof(cyc_mod_regs) == 8, "the register record is 8 bytes");

// Process totals of the isolated calls.
struct cyc_mod_call_counters_rec {
    uint64_t scopes;
    uint64_t calls;
    uint64_t failed;
    uint64_t cycles;
};

// The cycles one call may take.
constexpr uint64_t cyc_mod_call_budget = 2000000;
// An RTS of a called routine lands here: no game code lives at $5FFF.
constexpr uint16_t cyc_mod_call_sentinel = 0x5FFF;

// ---- Isolated scopes -----------------------------------------------------------
bool cyc_mod_isolate_begin();
void cyc_mod_isolate_end();
bool cyc_mod_in_isolation();
// Inside a scope: lets the game's hook plug-ins run during the calls that
// follow (nonzero), or blocks them again.
void cyc_mod_allow_hooks(int allow);
// Runs the subroutine at `pc` with the registers given; true when it
// returned. The record gets the registers as the call left them (PC $5FFF on
// success).
bool cyc_mod_call(uint16_t pc, cyc_mod_regs *regs);
void cyc_mod_call_counters(cyc_mod_call_counters_rec *out);
// The frame's per-PC call statistics go out as "mod.call" events; run by the
// run loop after every frame and by the game module's frame end.
void cyc_mod_flush_call_stats();

// ---- Memory and registers ------------------------------------------------------
// CPU memory without side effects: no open-bus update, no register effects.
// A peek of an address that reads nothing gives 0 (false from peek_ok).
uint8_t cyc_mod_peek(uint16_t address);
bool cyc_mod_peek_ok(uint16_t address, uint8_t *out);
// Writes into memory without a bus cycle: CPU RAM, a disk program's RAM, a
// cartridge's PRG RAM at $6000-$7FFF (whatever its board's write enable
// says). Write watchers see the change first. False, with nothing written,
// for registers, ROM and addresses without RAM.
bool cyc_mod_poke(uint16_t address, uint8_t value);
void cyc_mod_get_regs(cyc_mod_regs *out);
// A, X, Y, S and the six flags; PC and pad are not used.
void cyc_mod_set_regs(const cyc_mod_regs *regs);
// The hook the CPU applies to the memory operands of read instructions in
// $0000-$1FFF; null removes it.
void cyc_mod_set_ram_read_hook(uint8_t (*hook)(uint16_t pc, uint32_t ram_offset, uint8_t value));
uint32_t cyc_mod_read_patch_count();
// The image's ROM without its header: PRG, then CHR ROM. With a null or too
// small buffer only the size is returned; 0 for disk programs.
size_t cyc_mod_copy_rom(void *buffer, size_t capacity);

// ---- Pictures ------------------------------------------------------------------
uint8_t cyc_mod_chr_read(uint16_t ppu_address);
// CHR RAM only, never inside a scope.
bool cyc_mod_patch_chr(uint16_t ppu_address, uint8_t value);
// Colours 0xFFRRGGBB with the current emphasis, without greyscale.
uint32_t cyc_mod_palette_ram_rgb(int index);
uint32_t cyc_mod_color_rgb(int colour);
uint8_t cyc_mod_nametable_read(uint16_t ppu_address);
// What the PPU had at the start of a visible line (clamped to 0..239).
int cyc_mod_line_bg_table(int line);
int cyc_mod_line_sprite_table(int line);
bool cyc_mod_line_sprite_16(int line);
uint8_t cyc_mod_line_mask(int line);
// The horizontal scroll without the two tiles prefetched on the line before.
int cyc_mod_line_scroll_x(int line);
int cyc_mod_line_scroll_y(int line);

// ---- Machine services ----------------------------------------------------------
// Run after every RTS while installed; it touches neither the PPU nor the
// APU, so batched cycles tolerate it.
void cyc_mod_rts_hook();
// Hands the driver's services (hook sites, frame statistics, this hook) to
// the machine; the start-up and the hook build call it.
void cyc_driver_install_machine_services();
