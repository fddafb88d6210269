// The native dispatcher: hands control to the translated function that covers
// the current PC, and the three operations translated functions call (opcode
// fetch, operand fetch, hook exit).
//
// The dispatch tables map a 4 KB PRG page and the 4 KB CPU window it is mapped
// at ($8000-$FFFF, window = (pc >> 12) & 7) to an entry bitmap and four
// functions, one per 1 KB quarter of the page. They are constant data made
// with the translated functions; a program installs its set once, before the
// machine runs (cyc_native_install_tables). Until then, and in a build without
// translated code, the empty set is in use and every instruction runs on the
// interpreter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/cpu.h"
#include "machine/cpu_ops.h"
#include "machine/machine_state.h"
#include "machine/native_state.h"

// Checks what the dispatcher relies on: a row with a bitmap has slots, and no
// straddling record sits in window 7 (the CPU wraps to $0000 after $FFFF, so
// nothing there can be the next PRG page). False with the first fault in msg.
// A translator checks the tables it makes; installing checks them again.
bool cyc_native_tables_check(const cyc_native_tables *tables, char *msg, size_t msg_cap);
// Makes the tables of `tables` the set in use after checking them (the record
// is copied; the tables it points to must stay); null restores the empty set.
// A set that fails the check is refused (false, the reason in msg) and the set
// in use stays. A program installs its generated set (cyc_build_native_tables,
// driver/build_info.h) once the loaded image has passed the identity check:
// the tables hold for the bytes of that image only.
bool cyc_native_install_tables(const cyc_native_tables *tables, char *msg, size_t msg_cap);

// The row for pc under the current mapping, or null: the page mapped at pc is
// 128 or above, a straddling instruction's next window does not map the next
// page, or nothing of the page is translated for pc's window. `offset` gets
// pc & $FFF.
const cyc_native_row *cyc_native_lookup(uint16_t pc, uint32_t *offset);
// pc is in mapped PRG ROM, the board's outer bank is consistent, and a
// translated instruction starts at pc under the current mapping.
bool cyc_native_has_entry(uint16_t pc);
// Runs translated functions from the PC for as long as control stays in
// translated code: returns at STOP, a hook exit, a halted CPU, or a PC without
// a function.
void cyc_native_dispatch();

// ---- Called by translated functions -------------------------------------

// The opcode fetch of a translated instruction (no poll). True when an
// interrupt or reset is pending: the caller stores pc as the PC and runs
// cyc_cpu_interrupt(false) instead of the instruction.
bool cyc_native_opcode_fetch(uint16_t pc, uint8_t opcode);
// A read of a byte of the function's own code whose value was known when it
// was made; polls as the flags ask. Returns the byte the CPU sees.
uint8_t cyc_native_operand_fetch(uint16_t address, uint8_t known, cyc_cycle_flags flags);
// The two fetches' bus cycle, for a caller whose try of the batching budget
// (cyc_cpu_fast_take) failed.
bool cyc_native_opcode_fetch_bus(uint16_t pc, uint8_t opcode);
uint8_t cyc_native_operand_fetch_bus(uint16_t address, uint8_t known, cyc_cycle_flags flags);
// cyc_native_opcode_fetch written out where it is called: the interpreter's
// step runs it for every instruction in PRG ROM. Translated functions write
// out only the batched cycle of a budget in hand (game/translated/
// gen_support.h) and call the out-of-line form for the rest.
inline bool cyc_native_opcode_fetch_inline(uint16_t pc, uint8_t opcode) {
    // A budget is granted only while no interrupt can become pending, so a
    // batched fetch never has one to report.
    if (cyc_cpu_fast_take()) {
        cyc_cpu_fast_note_read(pc, opcode, CYC_KIND_OPCODE);
        cyc_cpu_fast_trace_opcode(pc, opcode);
        return false;
    }
    return cyc_native_opcode_fetch_bus(pc, opcode);
}
// At a hook-site PC, after the STOP test and before the opcode fetch. True:
// leave for the site's plug-ins (the caller stores pc as the PC and returns).
bool cyc_native_hook_exit(uint16_t pc);
