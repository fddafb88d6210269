// The CPU bus and the master clock.
//
// Contents
//   [state]      bus record, batching record, write watch, light gun
//   [ticks]      master ticks, NTSC and PAL
//   [framing]    cycle begin (ticks up to the access point, DMA claims),
//                cycle end, register accesses inside a cycle
//   [read]       read decode, known-byte fetch, read patches
//   [write]      write path with the write watch
//   [batching]   enable, disable, budget, flush
//   [light gun]  sensing near the aim point
//
// A CPU cycle seen from its access: ticks 1..11 (PAL 1..15) in cycle begin,
// the access, then tick 0 in cycle end, which opens the next cycle.
#include "machine/bus.h"

#include "cartridge/cart.h"
#include "cartridge/fds.h"
#include "machine/apu.h"
#include "machine/bus_access.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ramview.h"
#include "machine/ring.h"
#include "machine/trace.h"

// ---- [state] --------------------------------------------------------------

// What the boards may use of the machine.
static void board_wram_write(uint32_t offset, uint8_t value) {
    if (cyc_ramview_wram_watch && offset < 32768 && cyc_write_watch[2048 + offset] &&
        cyc_cart.wram[offset] != value)
        cyc_write_watch_callback(2048 + offset, value);
}
static void board_ppu_position(uint32_t *scanline, uint32_t *dot, uint32_t *cycle) {
    *scanline = cyc_ppu.scanline;
    *dot = cyc_ppu.dot;
    *cycle = cyc_trace_cycle;
}
static void disk_event(uint32_t kind, int a, uint32_t b, uint32_t third) {
    if ((kind >= CYC_EV_FDS_WRUN && kind <= CYC_EV_FDS_LOAD) || (kind >= CYC_EV_FDS_IDREQ && kind <= CYC_EV_FDS_HLE))
        cyc_ring_event3(kind, a, b, third);
    else
        cyc_ring_event(kind, a, b);
}
[[maybe_unused]] static const bool board_host_installed = [] {
    cyc_board_services = {&cyc_bus.cycles,           &cyc_bus.data_bus,   board_wram_write, board_ppu_position,
                          &cyc_cpu_fast.dma_halts,   &cyc_run.frame_count, cyc_machine_peek};
    cyc_fds_event_sink = disk_event;
    return true;
}();

// ---- [neighbours] ---------------------------------------------------------
// The units the bus drives, or a test's stand-ins for them.

const cyc_bus_neighbours *cyc_bus_stand_ins;

#define NEIGHBOUR(member, real, ...) \
    (cyc_bus_stand_ins ? cyc_bus_stand_ins->member(__VA_ARGS__) : real(__VA_ARGS__))

static inline void ppu_half_dot_a() { NEIGHBOUR(ppu_half_dot_a, cyc_ppu_half_dot_a); }
static inline void ppu_half_dot_b() { NEIGHBOUR(ppu_half_dot_b, cyc_ppu_half_dot_b); }
static inline bool ppu_fast_cycle(uint32_t align) { return NEIGHBOUR(ppu_fast_cycle, cyc_ppu_fast_cycle, align); }
static inline uint8_t ppu_read_register(uint16_t address) {
    return NEIGHBOUR(ppu_read_register, cyc_ppu_read_register, address);
}
static inline void apu_tick() { NEIGHBOUR(apu_tick, cyc_apu_tick); }
static inline void apu_update_irq_line() { NEIGHBOUR(apu_update_irq_line, cyc_apu_update_irq_line); }
static inline uint8_t apu_read_status() { return NEIGHBOUR(apu_read_status, cyc_apu_read_status); }
static inline uint8_t apu_read_pad(int port) { return NEIGHBOUR(apu_read_pad, cyc_apu_read_pad, port); }
static inline bool apu_dma_pending() { return NEIGHBOUR(apu_dma_pending, cyc_apu_dma_pending); }
static inline void apu_dma_cycle() { NEIGHBOUR(apu_dma_cycle, cyc_apu_dma_cycle); }
static inline bool apu_oam_dma_active() { return NEIGHBOUR(apu_oam_dma_active, cyc_apu_oam_dma_active); }
static inline void cpu_set_nmi_line(uint8_t level) { NEIGHBOUR(cpu_set_nmi_line, cyc_cpu_set_nmi_line, level); }

#undef NEIGHBOUR

// ---- [ticks] --------------------------------------------------------------

static inline void update_nmi_input() { cpu_set_nmi_line(cyc_ppu_nmi_output() ? 1 : 0); }

static inline void apu_cycle() {
    // The APU stands still while the PPU inserts an extra scanline.
    if (!cyc_extra_lines.active) apu_tick();
}

// The 6502 samples its two interrupt inputs in the same clock phase, so the
// NMI input and the IRQ line are both taken at tick 4 (PAL 6), ahead of that
// tick's half-dot. Only sources that change between ticks 1 and 11 see the
// difference, and of those only the PPU-clocked board counters (the MMC3's
// A12 rise): an IRQ output raised by a half-dot after tick 4 reaches the
// CPU's poll one cycle later. With the line taken at tick 7 instead, a rise
// in the first half of pre-render dot 261 came one instruction early at three
// of the four alignments, which no console does.
void cyc_machine_tick_ntsc(int t) {
    if (t == 0) {
        if (cyc_cart.cpu_tick) cyc_cart_tick();
    } else if (t == 4) {
        update_nmi_input();
        apu_update_irq_line();
    }
    int s = (t + cyc_bus.align) & 3;
    if (s == 0) ppu_half_dot_a();
    else if (s == 2) ppu_half_dot_b();
    if (t == 0) apu_cycle();
    else if (t == 11 && cyc_cart.disk_tick) cyc_cart_tick_disk_drive();
}

void cyc_machine_tick_pal(int t) {
    int p = cyc_pal_phase;
    if (t == 0) {
        if (cyc_cart.cpu_tick) cyc_cart_tick();
    } else if (t == 6) {
        update_nmi_input();
        apu_update_irq_line();
    }
    if ((t + p) % 5 == 0) ppu_half_dot_a();
    if (t == 0) apu_cycle();
    if ((t + p) % 5 == 2) ppu_half_dot_b();
    if (t == 15 && cyc_cart.disk_tick) cyc_cart_tick_disk_drive();
}

static inline void run_dma_tick() {
    int t = cyc_bus.tick++;
    if (cyc_region) cyc_machine_tick_pal(t);
    else cyc_machine_tick_ntsc(t);
}

// NTSC ticks `tick`..to-1 (to <= 12) of the cycle under way, with the same
// result as one tick after another: a register access splits a cycle's ticks
// around its effect, and the PPU's fast mode takes the half-dots of such a
// stretch at once. Tick 0's board tick comes before its half-dot and its APU
// cycle after.
static void run_ticks_ntsc(int to) {
    int from = cyc_bus.tick;
    if (from >= to) return;
    if (cyc_bus_stand_ins || cyc_switch(CYC_SWITCH_BUS_TICK_STRETCHES_OFF)) {
        while (cyc_bus.tick < to) run_dma_tick();
        return;
    }
    cyc_bus.tick = uint8_t(to);
    if (from == 0) {
        cyc_machine_tick_ntsc(0);
        if (++from == to) return;
    }
    if (cyc_ppu_fast_ticks(cyc_bus.align, uint32_t(from), uint32_t(to))) {
        if (to == 12 && cyc_cart.disk_tick) cyc_cart_tick_disk_drive();
    } else {
        for (int t = from; t < to; t++) cyc_machine_tick_ntsc(t);
    }
}

// NTSC ticks 1..11 with the alignment fixed at compile time, so that the
// half-dot placement is resolved once rather than per tick. They hold no
// board tick and no APU cycle.
template <int A>
static inline void ntsc_ticks_1_to_11() {
    for (int t = 1; t < 12; t++) {
        if (t == 4) {
            update_nmi_input();
            apu_update_irq_line();
        }
        if (((t + A) & 3) == 0) ppu_half_dot_a();
        else if (((t + A) & 3) == 2) ppu_half_dot_b();
    }
    if (cyc_cart.disk_tick) cyc_cart_tick_disk_drive();
}

// Runs the master ticks from `tick` up to the access point of the cycle.
static void run_to_access_point() {
    if (cyc_region) {
        while (cyc_bus.tick < 16) run_dma_tick();
        cyc_pal_phase = (uint8_t)((cyc_pal_phase + 1) % 5);
    } else if (cyc_bus.tick == 1) {
        if (ppu_fast_cycle(cyc_bus.align)) {
            // The PPU ran the half-dots and line updates of ticks 1..11.
            if (cyc_cart.disk_tick) cyc_cart_tick_disk_drive();
        } else {
            switch (cyc_bus.align & 3) {
            case 0: ntsc_ticks_1_to_11<0>(); break;
            case 1: ntsc_ticks_1_to_11<1>(); break;
            case 2: ntsc_ticks_1_to_11<2>(); break;
            default: ntsc_ticks_1_to_11<3>(); break;
            }
        }
    } else {
        run_ticks_ntsc(12);
    }
    cyc_bus.tick = 0;
}

// ---- [framing] ------------------------------------------------------------

// NTSC master tick 0, the usual case of a cycle end, laid out for the
// alignment.
static inline void run_tick_0() {
    cyc_bus.tick = 1;
    if (cyc_cart.cpu_tick) cyc_cart_tick();
    const uint8_t align = cyc_bus.align & 3;
    if (align == 0) ppu_half_dot_a();
    else if (align == 2) ppu_half_dot_b();
    apu_cycle();
}

static inline void close_cycle(uint8_t boundary) {
    cyc_apu_dma_cycle_end();
    if (cyc_trace_enabled) cyc_trace_cycle_end(boundary, cyc_bus.data_bus);
    cyc_bus.cycles++;
    if (cyc_region || cyc_bus.tick != 0) {
        run_dma_tick();
        return;
    }
    run_tick_0();
}

// An OAM DMA from CPU RAM in the vertical blank, at one of its reads: its
// pairs of a read and a write to $2004 up to the last one (which the bus
// makes, leaving the PPU as every write leaves it) at once, where nothing
// outside the DMA can act: the PPU in the idle mode throughout (its $2004
// writes store OAM bytes only), the APU with no DMC DMA to come and no
// interrupt to raise, the CPU's own address (read again by a halt) away
// from the APU's registers, no board watching the cycles or the writes. The
// trace hash takes the cycles' records as the bus would close them.
static bool oam_dma_batch() {
    cyc_apu_state &a = cyc_apu;
    if (!a.oam_dma || a.oam_dma_first || a.oam_dma_halt || a.put || a.dmc_dma || a.dmc_dma_halt ||
        a.oam_dma_index >= 255 || a.oam_dma_page >= 0x20 || !cyc_cpu_fast.enabled ||
        cyc_switch(CYC_SWITCH_BUS_OAM_DMA_OFF) || cyc_bus_stand_ins || (cyc_trace_enabled && cyc_trace_file) ||
        cyc_region != 0 ||
        cyc_extra_lines.count != 0 || cyc_isolated.active || cyc_board.low_writes || cyc_cart.cpu_tick ||
        cyc_cart.disk_tick || !cyc_board_batch_ready() || (cyc_bus.cpu_addr >= 0x4000 && cyc_bus.cpu_addr <= 0x401F))
        return false;
    const uint32_t pairs = 255u - a.oam_dma_index, cycles = 2 * pairs;
    if (cyc_ppu_idle_cycles() < cycles || cyc_apu_cycles_for_oam_dma() < cycles + 2 ||
        cyc_cpu.nmi_line != (cyc_ppu_nmi_output() ? 1 : 0) || cyc_bus.irq_line != (cyc_cart_irq_line() ? 1 : 0))
        return false;
    const uint8_t *src = &cyc_bus.ram[(a.oam_dma_page << 8 | a.oam_dma_index) & 0x7FF];
    if (cyc_trace_enabled) {
        // A DMA cycle's record: its access in lower case, the byte it moved
        // left on the bus.
        const uint64_t read = uint64_t('r') << 40, write = uint64_t('w') << 40 | uint64_t(0x2004) << 16;
        uint64_t h = cyc_trace_hash;
        for (uint32_t k = 0; k < pairs; k++) {
            const uint64_t v = src[k] * 0x101ull;
            h = cyc_trace_mix(h, read | uint64_t(a.oam_dma_page << 8 | (a.oam_dma_index + k)) << 16 | v);
            h = cyc_trace_mix(h, write | v);
        }
        cyc_trace_hash = h;
        cyc_trace_cycle += cycles;
    }
    cyc_ppu_oam_dma_pairs(src, pairs);
    const uint8_t last = src[pairs - 1];
    a.oam_dma_index = uint8_t(a.oam_dma_index + pairs);
    a.oam_dma_value = last;
    a.oam_dma_aligned = 1;
    cyc_bus.data_bus = cyc_bus.internal_bus = last;
    cyc_bus.data_driven = 1;
    cyc_bus.cycles += cycles;
    cyc_apu_run_cycles(cycles);
    // Tick 4 of the cycle the next read takes.
    update_nmi_input();
    apu_update_irq_line();
    cyc_cpu_fast.dma_halts += cycles;
    cyc_stats.oam_dma_pairs += pairs;
    return true;
}

void cyc_bus_cycle_begin(uint16_t address, int kind) {
    // Flush batched cycles; with none taken that only drops the budget.
    if (cyc_cpu_fast.taken)
        cyc_bus_fast_flush();
    else
        cyc_cpu_fast.budget = 0;
    cyc_bus.cpu_addr = address;
    cyc_cpu_fast.dma_halts = 0;
    cyc_bus.cpu_reading = (kind == CYC_KIND_READ || kind == CYC_KIND_OPCODE);
    cyc_bus_opcode_fetch = (kind == CYC_KIND_OPCODE);
    if (cyc_isolated.active) {
        if (++cyc_isolated.cycles > cyc_isolated.budget) cyc_stop_flag = 1;
        return;
    }
    run_to_access_point();
    // The DMA unit takes read cycles from the CPU; in PAL it can only halt
    // the CPU on an opcode fetch.
    if (cyc_region && kind != CYC_KIND_OPCODE) return;
    while (apu_dma_pending()) {
        if (oam_dma_batch()) continue;
        apu_dma_cycle();
        close_cycle(0);
        cyc_cpu_fast.dma_halts++;
        run_to_access_point();
    }
}

void cyc_bus_cycle_end(uint8_t boundary) {
    if (cyc_isolated.active) return;
    close_cycle(boundary);
}

// n ticks from the current one, laid out where they stay within the cycle.
static void run_ticks_from_here(int n) {
    if (!cyc_region && cyc_bus.tick + n <= 12) run_ticks_ntsc(cyc_bus.tick + n);
    else
        for (int i = 0; i < n; i++) run_dma_tick();
}

void cyc_bus_run_ticks(int n) {
    if (cyc_isolated.active) return;
    if (cyc_region && n == 7) n = 9;
    run_ticks_from_here(n);
}

static bool tick_holds_half_b(int t) {
    if (cyc_region) return (t + cyc_pal_phase) % 5 == 2;
    return ((t + cyc_bus.align) & 3) == 2;
}

int cyc_bus_run_ticks_to_half_b(int n) {
    if (cyc_isolated.active) return 0;
    if (cyc_region && n == 7) n = 9;
    int k = 0;
    for (int i = 0; i < n; i++)
        if (tick_holds_half_b(cyc_bus.tick + i)) k = i + 1;
    run_ticks_from_here(k);
    return n - k;
}

void cyc_bus_run_ticks_left(int left) { run_ticks_from_here(left); }

// ---- [read] ---------------------------------------------------------------

uint8_t cyc_bus_read_patch(uint16_t address, uint8_t value) {
    if (!cyc_read_patches || cyc_read_patch_count == 0) return value;
    for (uint32_t i = 0; i < cyc_read_patch_count; i++) {
        const cyc_read_patch &r = cyc_read_patches[i];
        if (r.by_prg_offset) {
            if (address < 0x8000) continue;
            uint64_t o = (uint64_t)(address & 0xFFF) + cyc_cart.prg_off[(address >> 12) & 7];
            if (o < cyc_cart.prg_rom_size && o == r.prg_offset && value == r.compare) return r.value;
        } else if (address == r.address) {
            return r.value;
        }
    }
    return value;
}

// No component sets a read-patch list in this build: the call is skipped
// while there is none.
static inline uint8_t read_patch(uint16_t address, uint8_t value) {
    return cyc_read_patches ? cyc_bus_read_patch(address, value) : value;
}

static inline void note_read(uint16_t address, uint8_t byte) {
    if (cyc_trace_enabled) cyc_trace_note_access(address, byte, false);
}

uint8_t cyc_bus_read(uint16_t address) {
    cyc_bus_state &b = cyc_bus;
    b.data_driven = 0;
    uint8_t byte;
    if (address >= 0x8000) {
        b.data_driven = cyc_cart_prg_window_answers(address);
        byte = cyc_cart_prg_window_byte(address, b.data_bus);
        b.data_bus = byte;
        cyc_cart_read_snoop(address, byte);
        byte = read_patch(address, byte);
        b.data_bus = byte;
    } else if (address < 0x2000) {
        byte = b.ram[address & 0x7FF];
        b.data_bus = byte;
        b.data_driven = 1;
    } else if (address < 0x4000) {
        byte = ppu_read_register(address);
        b.data_bus = byte;
        b.data_driven = 1;
    } else if (address >= 0x4020) {
        byte = b.data_bus;
        if (cyc_cart_read(address, &byte)) {
            b.data_bus = byte;
            b.data_driven = 1;
        } else {
            byte = b.data_bus;
        }
    } else {
        byte = b.data_bus;  // $4000-$401F: nothing drives the bus
    }

    // While the CPU itself addresses the 2A03's registers, any read outside
    // the PPU range also reaches them, DMA reads included.
    if (b.cpu_addr >= 0x4000 && b.cpu_addr <= 0x401F && (address < 0x2000 || address >= 0x4000)) {
        unsigned r = address & 0x1F;
        if (r == 0x15) return apu_read_status();
        if (r == 0x16 || r == 0x17) {
            int port = (int)r - 0x16;
            uint8_t bit = apu_read_pad(port);
            byte = (uint8_t)((byte & 0xE0) | bit);
            if (cyc_zapper.port == port + 1) {
                bool lit = cyc_zapper.light_clock < cyc_zapper.light_until;
                byte = (uint8_t)((byte & 0xE0) | (lit ? 0 : 0x08) | (cyc_zapper.trigger ? 0x10 : 0));
            }
            if (apu_oam_dma_active() && b.data_driven) return b.data_bus;
            b.data_bus = byte;
        }
    }
    b.internal_bus = byte;
    note_read(address, byte);
    return b.data_bus;
}

uint8_t cyc_bus_read_cpu(uint16_t address) { return cyc_bus_read(address); }

uint8_t cyc_bus_fetch_known(uint16_t address, uint8_t known) {
    uint8_t byte = cyc_prg_refetch ? cyc_cart_prg_window_byte(address, cyc_bus.data_bus) : known;
    cyc_cart_read_snoop(address, byte);
    byte = read_patch(address, byte);
    cyc_bus.data_driven = 1;
    cyc_bus.internal_bus = cyc_bus.data_bus = byte;
    note_read(address, byte);
    return byte;
}

int cyc_bus_prg_page(uint16_t address) { return (int)(cyc_cart.prg_off[(address >> 12) & 7] >> 12); }

bool cyc_bus_irq_line() { return cyc_bus.irq_line != 0; }

// ---- [write] --------------------------------------------------------------

void cyc_bus_write_dma(uint16_t address, uint8_t value) {
    if (cyc_trace_enabled) cyc_trace_note_access(address, value, true);
    // A board may watch PPU and APU writes (the MMC5 does).
    if (cyc_board.low_writes && address < 0x4020) cyc_cart_write(address, value);
    if (address < 0x2000) {
        uint32_t i = address & 0x7FF;
        if (cyc_write_watch[i] && cyc_bus.ram[i] != value) cyc_write_watch_callback(i, value);
        cyc_bus.ram[i] = value;
    } else if (address < 0x4000) {
        cyc_ppu_write_register(address, value);
    } else if (address < 0x4018) {
        apu_write(address, value);
    } else if (address >= 0x4020) {
        cyc_cart_write(address, value);
    }
    cyc_bus.data_bus = cyc_bus.internal_bus = value;
}

void cyc_bus_write(uint16_t address, uint8_t value) {
    if (cyc_isolated.active && address >= 0x2000) {
        // PRG RAM at $6000-$7FFF, and windows of $8000-$FFFF that show it.
        bool ram = address >= 0x8000 ? (cyc_cart.prg_off[(address >> 12) & 7] & CYC_PRG_RAM) != 0
                                     : address >= 0x6000;
        if (!ram) cyc_isolated_writes++;
    }
    cyc_bus_write_dma(address, value);
}

// ---- [batching] -----------------------------------------------------------
// Translated code may take RAM-only and known-byte cycles from a budget and
// have them applied to the PPU and APU at once. A budget only covers cycles
// in which nothing outside the CPU can change what the CPU sees or what it
// would be interrupted by, so a batched stretch ends in the same machine as
// the same cycles run one at a time.

// A trace that writes its lines wants each cycle's line as the bus makes it;
// the trace hash alone is kept by batched cycles too.
static inline bool trace_lines() { return cyc_trace_enabled && cyc_trace_file; }

// What keeps every cycle on the bus whoever runs the code: an isolated call,
// a trace file, PAL, inserted lines, a board that must see each cycle, bytes
// the bus may answer otherwise than the ROM, an after-RTS hook that may look.
static bool fast_possible() {
    return !cyc_isolated.active && !trace_lines() && cyc_region == 0 && cyc_extra_lines.count == 0 &&
           cyc_board.batch && !cyc_prg_refetch && !cyc_read_patches &&
           (!cyc_cpu_rts_hook || cyc_cpu_rts_hook == cyc_machine_services.batching_rts_hook);
}

void cyc_bus_fast_enable() {
    cyc_cpu_fast.ram = cyc_bus.ram;
    cyc_cpu_fast.enabled = !cyc_switch(CYC_SWITCH_BUS_BATCHING_OFF) && fast_possible();
}

void cyc_bus_fast_enable_interpreter() {
    cyc_cpu_fast.ram = cyc_bus.ram;
    cyc_cpu_fast.enabled = !cyc_switch(CYC_SWITCH_CPU_BATCHING_OFF) && fast_possible();
}

void cyc_bus_fast_disable() {
    cyc_bus_fast_flush();
    cyc_cpu_fast.enabled = 0;
}

// A register access moves the ticks of its cycle's end, and the next cycle
// begins where they stopped (tick 2 to 11): a budget may begin there too,
// its first cycle applied from that tick (the flush).
static inline bool budget_tick_allowed(uint8_t tick) {
    if (tick == 1) return true;
    return tick > 1 && tick < 12 && !cyc_switch(CYC_SWITCH_BUS_BUDGET_AFTER_ACCESS_OFF);
}

// The cycles a budget may hold as far as the machine outside the PPU goes.
// None while something outside the CPU needs per-cycle attention (a board or
// drive tick, CHR banking the PPU's bulk advance does not follow) or an
// interrupt is on its way; up to the APU's frame interrupt while that is
// enabled; else no limit.
static uint32_t budget_allowed() {
    const cyc_bus_state &b = cyc_bus;
    if (!budget_tick_allowed(b.tick) || cyc_region != 0 || cyc_isolated.active || trace_lines() ||
        cyc_extra_lines.count != 0 || cyc_cart.cpu_tick || cyc_cart.disk_tick ||
        !cyc_board_batch_ready() || b.irq_line != 0 || cyc_cpu.nmi_edge)
        return 0;
    if (cyc_cpu.nmi_line != (cyc_ppu_nmi_output() ? 1 : 0)) return 0;
    if (cyc_apu_quiet()) return ~uint32_t(0);
    return cyc_switch(CYC_SWITCH_BUS_FRAME_IRQ_BUDGET_OFF) ? 0 : cyc_apu_cycles_to_frame_irq();
}

bool cyc_bus_fast_budget() {
    cyc_cpu_fast_state &f = cyc_cpu_fast;
    cyc_bus_fast_flush();
    f.budget = 0;
    if (cyc_cpu_interrupt_waiting() || (cyc_cpu_rts_hook && cyc_cpu_rts_hook != cyc_machine_services.batching_rts_hook) ||
        cyc_prg_refetch || cyc_read_patches)
        return false;
    if (const uint32_t room = budget_allowed()) {
        const uint32_t to_event = cyc_ppu_cycles_to_event();
        f.budget = to_event < room ? to_event : room;
    }
    f.last_driven = cyc_bus.data_driven;
    return f.budget != 0;
}

// n batched cycles applied to the PPU and APU.
static void apply_cycles(uint32_t n) {
    if (n == 0) return;
    if (cyc_bus.tick != 1) {
        // The first cycle began where a register access left the ticks: its
        // ticks from there and its tick 0 run as the bus would run them, the
        // others as whole cycles from tick 1.
        run_ticks_ntsc(12);
        cyc_bus.cycles++;
        run_tick_0();
        n--;
    }
    if (n) {
        cyc_ppu_bulk_advance(n, cyc_bus.align);
        cyc_apu_run_cycles(n);
        cyc_bus.cycles += n;
    }
}

// The dots from the start of a stretch up to the sampling point of a status
// read made as its at-th cycle, a cycle after the read's access.
static inline uint32_t status_read_dots(uint32_t at) { return 3 * (at + 1); }

bool cyc_bus_fast_status_known(uint32_t at) {
    uint8_t value;
    return cyc_ppu_status_read_ahead(status_read_dots(at), &value);
}

bool cyc_bus_fast_status_read(uint16_t address, uint8_t *value) {
    cyc_cpu_fast_state &f = cyc_cpu_fast;
    if (cyc_switch(CYC_SWITCH_BUS_STATUS_READS_AHEAD_OFF) || cyc_bus_stand_ins) return false;
    if (f.budget == 0 && !cyc_bus_fast_budget()) return false;
    if (!cyc_ppu_status_read_ahead(status_read_dots(f.taken + 1), value)) return false;
    cyc_cpu_fast_take();  // the budget holds this cycle
    cyc_bus_status_at = f.taken;
    cyc_cpu_fast_note_read(address, *value, CYC_KIND_READ);
    cyc_stats.status_reads_taken++;
    return true;
}

// A read of the PRG window taken into the batch: the byte of ROM (or of RAM
// mapped there) that only the CPU's own writes, which end a budget, can
// change, on a board that does not look at the CPU's reads.
bool cyc_bus_fast_prg_read(uint16_t address, uint8_t *value) {
    if (cyc_switch(CYC_SWITCH_BUS_PRG_READS_OFF) || cyc_board.read_snoop || cyc_bus_stand_ins ||
        cyc_read_patches || cyc_prg_refetch || !cyc_cart_prg_window_answers(address) ||
        !cyc_cpu_fast_take())
        return false;
    *value = cyc_cart_prg_window_byte(address, 0);
    cyc_cpu_fast_note_read(address, *value, CYC_KIND_READ);
    return true;
}

// A status read's marks may follow the stretch of n cycles it lay in: no
// board watches the PPU's bus (an MMC3 stamps its A12 edges with the cycle
// count, which the ticks after a read's access see one lower), and no bit of
// the I/O latch decays in the stretch.
static bool status_marks_after(uint32_t n) {
    return !cyc_switch(CYC_SWITCH_BUS_STATUS_READ_MARKS_OFF) && !cyc_cart.ppu_watch && !cyc_bus_stand_ins &&
           cyc_ppu_decay_holds(3 * n + 12);
}

// The first halves after a status read's refresh of the latch, which ends
// its ticks 0..6 of the next cycle: tick 7 when it was the last cycle taken,
// else that cycle's ticks 7..11 and 0 and `rest` - 1 whole cycles more.
static uint32_t halves_after_read(uint32_t rest) {
    const uint32_t align = cyc_bus.align;
    const auto first_half = [align](uint32_t t) { return ((t + align) & 3) == 0 ? 1u : 0u; };
    if (rest == 0) return first_half(7);
    uint32_t k = first_half(0);
    for (uint32_t t = 7; t < 12; t++) k += first_half(t);
    return k + 3 * (rest - 1);
}

void cyc_bus_fast_flush() {
    cyc_cpu_fast_state &f = cyc_cpu_fast;
    uint32_t n = f.taken;
    cyc_trace_kept_clear();
    if (n == 0) {
        f.budget = 0;
        cyc_bus_status_at = 0;
        return;
    }
    if (cyc_bus_status_at && status_marks_after(n)) {
        // The reads read what the flags and the latch held and left nothing
        // but the last one's marks, which nothing in the stretch looks at:
        // the cycles run whole (a read that was the last cycle taken has run
        // the next cycle's ticks to 7), its marks follow.
        const uint32_t rest = n - cyc_bus_status_at;
        apply_cycles(n);
        if (rest == 0) run_ticks_ntsc(8);
        cyc_ppu_status_read_marks(halves_after_read(rest));
        cyc_bus_status_at = 0;
    } else if (cyc_bus_status_at) {
        // The reads before the last one read the same and left what it
        // leaves: only the last is made, at its place, as the bus makes it.
        const uint32_t before = cyc_bus_status_at - 1;
        apply_cycles(before);
        run_to_access_point();
        ppu_read_register(0x2002);
        cyc_bus.cycles++;
        run_dma_tick();
        apply_cycles(n - before - 1);
        cyc_bus_status_at = 0;
    } else {
        apply_cycles(n);
    }
    update_nmi_input();
    apu_update_irq_line();
    cyc_bus.cpu_addr = f.last_addr;
    f.dma_halts = 0;
    f.budget = f.taken = 0;
    cyc_bus.cpu_reading = f.last_kind != CYC_KIND_WRITE;
    cyc_bus_opcode_fetch = f.last_kind == CYC_KIND_OPCODE;
    cyc_bus.internal_bus = cyc_bus.data_bus = f.last_value;
    cyc_bus.data_driven = f.last_driven;
    cyc_stats.native_intervals.cycles += n;
    cyc_stats.native_intervals.spans++;
}

// ---- [light gun] ----------------------------------------------------------

void cyc_bus_zapper_sense(int x, int y, uint16_t pixel) {
    const cyc_zapper_state &z = cyc_zapper;
    if (z.port == 0 || z.x < 0) return;
    if (x - z.x > 4 || z.x - x > 4 || y - z.y > 4 || z.y - y > 4) return;
    uint32_t c = cyc_palette_argb[pixel & 0x1FF];
    uint32_t l = 77 * ((c >> 16) & 0xFF) + 150 * ((c >> 8) & 0xFF) + 29 * (c & 0xFF);
    if (l >= 85 * 256) cyc_zapper.light_until = cyc_zapper.light_clock + 6820;
}
