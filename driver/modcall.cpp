// The mod call interface: what game-module code may do with the machine.
#include "driver/modcall.h"

#include <cstdio>
#include <cstring>

#include "cartridge/cart.h"
#include "cartridge/fds.h"
#include "driver/hooks.h"
#include "driver/state.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ramview.h"
#include "machine/ring.h"
#include "machine/trace.h"

namespace {

// ---- Scope state ----------------------------------------------------------------

struct call_stat {
    // Key of the row: note_call keeps at most one row per PC.
    uint16_t pc;
    uint32_t calls;
    uint32_t cycles;
};

enum { STAT_ROWS = 64, FAILED_PCS = 64 };

// The single scope of the process and its bookkeeping. The stats last until the next flush, while
// the failure list and the counters run on for the life of the process.
struct mod_scope_state {
    bool open;
    bool hooks_allowed;
    uint8_t saved_trace;
    cyc_state_snapshot *snapshot;  // made on first use, kept for the process
    call_stat stats[STAT_ROWS];    // this frame's calls by PC
    int stat_count;
    uint16_t failed_pcs[FAILED_PCS];  // PCs whose failure was printed
    int failed_count;
    cyc_mod_call_counters_rec counters;
};
mod_scope_state scope;

// Indexed by the result of cyc_machine_run_until_return; cyc_mod_call prints "?" for a result
// outside 0..3.
const char *const outcome_names[] = {"returned", "budget", "stack", "jam"};

// A linear search is enough for at most 64 rows. cyc_mod_flush_call_stats empties the table by
// resetting stat_count, so old row contents beyond it are never read.
void note_call(uint16_t pc, uint64_t cycles) {
    for (int i = 0; i < scope.stat_count; i++) {
        if (scope.stats[i].pc != pc) continue;
        scope.stats[i].calls++;
        scope.stats[i].cycles += (uint32_t)cycles;
        return;
    }
    // A 65th distinct PC in one frame goes unrecorded.
    if (scope.stat_count < STAT_ROWS) scope.stats[scope.stat_count++] = {pc, 1, (uint32_t)cycles};
}

// Each failing PC is printed once, as long as the list of printed ones has room.
bool first_failure_of(uint16_t pc) {
    for (int i = 0; i < scope.failed_count; i++)
        if (scope.failed_pcs[i] == pc) return false;
    // Once 64 PCs are stored, a new one is not remembered, so its failure counts as a first one
    // each time and is printed again.
    if (scope.failed_count < FAILED_PCS) scope.failed_pcs[scope.failed_count++] = pc;
    return true;
}

uint8_t packed_p() { return uint8_t(cyc_cpu_p_reported() | 0x20); }

}  // namespace

// Opens the scope: the machine is saved first and only then made quiet, so the snapshot holds the
// state from before the flags below are cleared. False means that nothing was opened and
// cyc_mod_isolate_end must not be relied on to undo anything.
bool cyc_mod_isolate_begin() {
    if (scope.open) {
        fprintf(stderr, "[cyc mod] isolated scopes do not nest\n");
        return false;
    }
    // Any block that changed size since the snapshot was made (another board,
    // a disk program) would overrun its copy.
    if (!scope.snapshot || !cyc_state_snapshot_fits(scope.snapshot)) {
        // On the first use the pointer is still null here. If the new allocation fails it stays
        // null, and the next begin tries again.
        cyc_state_snapshot_free(scope.snapshot);
        scope.snapshot = cyc_state_snapshot_new();
        if (!scope.snapshot) {
            fprintf(stderr, "[cyc mod] out of memory for the machine snapshot\n");
            return false;
        }
    }
    cyc_state_snapshot_take(scope.snapshot);
    scope.counters.scopes++;
    scope.open = true;
    scope.hooks_allowed = false;
    cyc_isolated.active = 1;
    // Interrupts that were already latched would otherwise be taken inside the first called
    // routine.
    cyc_cpu.nmi_edge = cyc_cpu.nmi_pending = cyc_cpu.irq_pending = cyc_cpu.reset_pending = 0;
    cyc_bus.irq_line = 0;
    // Stop requests left over from the running frame must not end an isolated call early.
    cyc_frame_done = cyc_capture_hit = cyc_stop_flag = 0;
    cyc_hooks_set_isolated(true);
    // The trace switch is kept apart from the snapshot, and cyc_mod_isolate_end puts it back after
    // the restore.
    scope.saved_trace = cyc_trace_enabled;
    cyc_trace_enabled = 0;
    cyc_ring_off = 1;
    return true;
}

// Does nothing without an open scope, so an unmatched call cannot restore a stale snapshot.
void cyc_mod_isolate_end() {
    if (!scope.open) return;
    cyc_isolated.active = 0;
    // The game module's own state keeps what the calls produced; the machine
    // goes back to the moment the scope opened.
    cyc_state_snapshot_restore(scope.snapshot);
    // Set after the snapshot restore so that the saved switch has the last word.
    cyc_trace_enabled = scope.saved_trace;
    cyc_ring_off = 0;
    cyc_hooks_set_isolated(false);
    scope.open = false;
    scope.hooks_allowed = false;
}

bool cyc_mod_in_isolation() { return scope.open; }

// Ignored outside a scope. The permission ends with the scope, since each begin blocks the hooks
// again.
void cyc_mod_allow_hooks(int allow) {
    if (!scope.open) return;
    scope.hooks_allowed = allow != 0;
    cyc_hooks_set_isolated(allow == 0);
}

// Loads the registers, plants a return address on the stack and runs until the routine returns or
// the run gives up. `regs` is both input and output and is overwritten on failure too. Memory is
// not put back between calls: what one call writes to RAM, the next call in the same scope sees.
bool cyc_mod_call(uint16_t pc, cyc_mod_regs *regs) {
    if (!scope.open) {
        fprintf(stderr, "[cyc mod] cyc_mod_call($%04X) outside cyc_mod_isolate_begin/end\n", pc);
        return false;
    }
    cyc_cpu.a = regs->a;
    cyc_cpu.x = regs->x;
    cyc_cpu.y = regs->y;
    cyc_cpu_set_p(regs->p);
    cyc_cpu.pc = pc;
    // A jam in an earlier call of this scope must not stop this one.
    cyc_cpu.halted = 0;
    cyc_isolated.cycles = 0;
    cyc_stop_flag = 0;
    // The return address of the sentinel, stored without bus cycles: the
    // routine's RTS continues at $5FFF.
    const uint8_t s = regs->s;
    // RTS pulls the low byte, then the high byte, and adds one, so the stored address is $5FFE.
    // With S = $FD, $5F goes to $01FD and $FE to $01FC, S becomes $FB, and the RTS brings it back
    // to $FD. The uint8_t casts wrap within the stack page: S = $00 puts the low byte at $01FF.
    cyc_bus.ram[0x100 + s] = uint8_t(cyc_mod_call_sentinel >> 8);
    cyc_bus.ram[0x100 + uint8_t(s - 1)] = uint8_t((cyc_mod_call_sentinel - 1) & 0xFF);
    cyc_cpu.s = uint8_t(s - 2);
    cyc_isolated.budget = cyc_mod_call_budget;

    const int result = cyc_machine_run_until_return(cyc_mod_call_sentinel, s);

    const uint64_t cycles = cyc_isolated.cycles;
    scope.counters.calls++;
    cyc_stop_flag = 0;
    cyc_mod_get_regs(regs);
    scope.counters.cycles += cycles;

    // The event ring is opened just long enough to record a failure. The scope is still open, so
    // it is shut again before returning.
    cyc_ring_off = 0;
    note_call(pc, cycles);
    if (result != CYC_RUN_RETURNED) {
        scope.counters.failed++;
        // The event field has 32 bits; a larger cycle count is clamped instead of wrapping to a
        // small one.
        cyc_ring_event3(CYC_EV_MOD_FAIL, pc, (uint32_t)result, cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)cycles);
        if (first_failure_of(pc))
            fprintf(stderr, "[cyc mod] isolated call to $%04X did not return (%s after %llu cycles, pc $%04X)\n", pc,
                    result >= 0 && result <= 3 ? outcome_names[result] : "?", (unsigned long long)cycles,
                    cyc_cpu.pc);
    }
    cyc_ring_off = 1;
    return result == CYC_RUN_RETURNED;
}

void cyc_mod_call_counters(cyc_mod_call_counters_rec *out) { *out = scope.counters; }

// Sends one event per PC and then empties the table, so a second flush without new calls sends
// nothing.
void cyc_mod_flush_call_stats() {
    for (int i = 0; i < scope.stat_count; i++)
        cyc_ring_event3(CYC_EV_MOD_CALL, scope.stats[i].pc, scope.stats[i].calls, scope.stats[i].cycles);
    scope.stat_count = 0;
}

void cyc_mod_rts_hook() {
    // No game callback follows an RTS in this build: only batched cycles are
    // settled.
    cyc_bus_fast_flush();
}

// ---- Memory and registers --------------------------------------------------------

namespace {

// A watched byte's watcher hears of a change before the store.
void watched_store(uint8_t *byte, uint32_t watch_index, bool watched, uint8_t value) {
    // Watch indices run through both memories: CPU RAM takes 0..2047 and work RAM starts at 2048.
    // Storing the value already there does not call the watcher.
    if (watched && cyc_write_watch[watch_index] && *byte != value) cyc_write_watch_callback(watch_index, value);
    *byte = value;
}

}  // namespace

// A 0 may be a stored zero or an unreadable address; cyc_mod_peek_ok tells them apart.
uint8_t cyc_mod_peek(uint16_t address) {
    uint8_t v = 0;
    return cyc_machine_peek(address, &v) ? v : 0;
}

bool cyc_mod_peek_ok(uint16_t address, uint8_t *out) { return cyc_machine_peek(address, out); }

bool cyc_mod_poke(uint16_t address, uint8_t value) {
    if (address < 0x2000) {
        // The 2 KB of RAM repeat up to $1FFF, so $0801 lands on offset 1.
        const uint32_t offset = address & 0x7FFu;
        watched_store(&cyc_machine_ram()[offset], offset, true, value);
        return true;
    }
    if (address < 0x6000) return false;
    cyc_cart_record &c = cyc_cart;
    if (cyc_fds_is_loaded()) {
        // Disk RAM fills $6000-$DFFF, which gives offsets 0..32767.
        if (address > 0xDFFF) return false;
        const uint32_t offset = address - 0x6000u;
        watched_store(&c.wram[offset], 2048 + offset, true, value);
        return true;
    }
    if (address > 0x7FFF || !c.wram_present || c.wram_size == 0) return false;
    // A record claiming more PRG RAM than it holds wraps in what it holds.
    const uint32_t span = c.wram_size < sizeof c.wram ? c.wram_size : (uint32_t)sizeof c.wram;
    // With wram_off $2000 and a span of $2000, address $6010 gives $2010 % $2000 = $0010.
    const uint32_t offset = (c.wram_off + (address & 0x1FFFu)) % span;
    // Only offsets below 32768 have a watch index, so the range is tested before the watch table
    // is read.
    watched_store(&c.wram[offset], 2048 + offset, cyc_ramview_wram_watch && offset < 32768, value);
    return true;
}

void cyc_mod_get_regs(cyc_mod_regs *out) {
    *out = {cyc_cpu.a, cyc_cpu.x, cyc_cpu.y, cyc_cpu.s, packed_p(), 0, cyc_cpu.pc};
}

void cyc_mod_set_regs(const cyc_mod_regs *regs) {
    cyc_cpu.a = regs->a;
    cyc_cpu.x = regs->x;
    cyc_cpu.y = regs->y;
    cyc_cpu.s = regs->s;
    cyc_cpu_set_p(regs->p);
}

void cyc_mod_set_ram_read_hook(uint8_t (*hook)(uint16_t pc, uint32_t ram_offset, uint8_t value)) {
    cyc_cpu_read_hook = hook;
}

uint32_t cyc_mod_read_patch_count() { return cyc_read_patch_count; }

// Callers can pass null first to learn the size, then call again with a buffer of that size. A
// buffer that is too small is left untouched.
size_t cyc_mod_copy_rom(void *buffer, size_t capacity) {
    const cyc_cart_record &c = cyc_cart;
    if (cyc_fds_is_loaded() || !cyc_cart_medium.prg || c.prg_rom_size == 0) return 0;
    const size_t prg = c.prg_rom_size, chr = cyc_cart_medium.chr ? c.header.chr_size : 0;
    const size_t total = prg + chr;
    if (!buffer || capacity < total) return total;
    memcpy(buffer, cyc_cart_medium.prg, prg);
    if (chr) memcpy((uint8_t *)buffer + prg, cyc_cart_medium.chr, chr);
    return total;
}

// ---- Pictures ------------------------------------------------------------------------

namespace {

// Bytes of `chr` in the medium's allocation.
uint64_t chr_buffer_size() {
    // `chr` points into the block that starts at `bytes`, so what remains after it is the limit
    // for chr_offset results.
    const cyc_cart_medium_bytes &m = cyc_cart_medium;
    if (!m.chr || !m.bytes) return 0;
    const uint64_t at = (uint64_t)(m.chr - m.bytes);
    return m.size > at ? m.size - at : 0;
}

uint32_t chr_offset(uint16_t a) {
    const cyc_cart_record &c = cyc_cart;
    if (c.mapper == 5) return cyc_board_mmc5_chr_address(a);
    // Bits 10-12 pick one of eight 1 KB windows and the low ten bits are the place in it: $1405
    // gives chr_off[5] + 5.
    uint32_t offset = (a & 0x3FFu) + c.chr_off[(a >> 10) & 7];
    // Bank offsets past the end of CHR RAM wrap; the zero test avoids a division by zero.
    if (c.chr_is_ram && c.chr_size != 0) offset %= c.chr_size;
    return offset;
}

// The table holds 64 colours for each of the eight emphasis settings: emphasis 2 with colour $21
// reads entry 2 * 64 + 33 = 161.
uint32_t emphasised(int colour) { return cyc_palette_argb[(cyc_ppu.emphasis & 7) * 64 + (colour & 63)]; }

const cyc_ppu_line_info &line_row(int line) { return cyc_ppu_scanline_info[line < 0 ? 0 : line > 239 ? 239 : line]; }

}  // namespace

uint8_t cyc_mod_chr_read(uint16_t a) {
    const cyc_cart_record &c = cyc_cart;
    const uint32_t offset = chr_offset(a & 0x1FFF);
    // CHR ROM has to pass both limits, the allocation and its own size. CHR RAM was already
    // wrapped or mapped by chr_offset.
    if (offset >= chr_buffer_size() || !(c.chr_is_ram || offset < c.chr_size)) return 0;
    return cyc_cart_medium.chr[offset];
}

bool cyc_mod_patch_chr(uint16_t a, uint8_t value) {
    // The address range is tested before a >> 10 indexes chr_writable, which keeps the index
    // within 0..7.
    if (scope.open || a >= 0x2000 || !cyc_cart.chr_writable[a >> 10]) return false;
    const uint32_t offset = chr_offset(a);
    if (offset >= chr_buffer_size()) return false;
    cyc_cart_medium.chr[offset] = value;
    // The PPU must not reuse what it decided from the old pattern.
    cyc_ppu_redecide_mode();
    return true;
}

uint32_t cyc_mod_color_rgb(int colour) { return emphasised(colour); }

uint32_t cyc_mod_palette_ram_rgb(int index) { return emphasised(cyc_ppu.palette[index & 31]); }

uint8_t cyc_mod_nametable_read(uint16_t a) {
    const uint16_t n = uint16_t((a & 0xFFF) + 0x2000);
    uint16_t page;
    // A board that steers the nametables itself comes before the header's four-screen flag and the
    // mirroring setting.
    if (cyc_board_steers_ciram()) {
        page = cyc_cart_nametable_select(n);
    } else if (cyc_cart.header.four_screen) {
        page = n & 0x0C00;
    } else {
        switch (cyc_cart.mirroring) {
        // Mirroring 0 pairs $2000 with $2400 and $2800 with $2C00: $2800 >> 1 is $1400, which has
        // bit $400 set. Mirroring 1 pairs $2000 with $2800 instead.
        case 0: page = (n >> 1) & 0x400; break;
        case 1: page = n & 0x400; break;
        case 3: page = 0x400; break;
        default: page = 0; break;
        }
    }
    return cyc_ppu.nametable[(page + (a & 0x3FF)) & 0xFFF];
}

int cyc_mod_line_bg_table(int line) { return line_row(line).ctrl & 0x10 ? 0x1000 : 0; }
int cyc_mod_line_sprite_table(int line) { return line_row(line).ctrl & 0x08 ? 0x1000 : 0; }
bool cyc_mod_line_sprite_16(int line) { return (line_row(line).ctrl & 0x20) != 0; }
uint8_t cyc_mod_line_mask(int line) { return line_row(line).mask; }

int cyc_mod_line_scroll_x(int line) {
    const cyc_ppu_line_info &r = line_row(line);
    const int coarse = r.v & 0x1F, nt = (r.v >> 10) & 1;
    // Taking off two tiles can go below zero, and & 63 wraps it over the two tables: coarse 0 in
    // table 0 becomes tile 62, pixel 496, while coarse 2 with fine 3 gives 3.
    return ((coarse + 32 * nt - 2) & 63) * 8 + (r.fine_x & 7);
}

int cyc_mod_line_scroll_y(int line) {
    const cyc_ppu_line_info &r = line_row(line);
    const int coarse = (r.v >> 5) & 0x1F, nt = (r.v >> 11) & 1, fine = (r.v >> 12) & 7;
    // A nametable is 30 rows high, not 32: coarse 5 in the lower table with fine 3 gives (5 + 30)
    // * 8 + 3 = 283.
    return (coarse + 30 * nt) * 8 + fine;
}
