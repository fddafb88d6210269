// The bulk advances the bus uses after batched cycles: the fast mode's CPU
// cycle and stretches of ticks, the budgets of cycles in which nothing the
// PPU does can reach the CPU (cyc_ppu_cycles_to_event), and the advance of
// such a budget, split into the pieces that run it: the idle mode, the quiet
// halves, spans (ppu_span.cpp), line turns (ppu_turn.cpp), and the rest
// cycle by cycle.
//
// Contents
//   [cycle]       the fast mode's CPU cycle and stretches of ticks
//   [budgets]     the quiet stretches and cycles to the next event
//   [advance]     the bulk advance
#include <cstdint>

#include "cartridge/cart.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu_internal.h"
#include "machine/ppu_render_internal.h"

// ---- [cycle] ----------------------------------------------------------

static inline void nmi_input() { cyc_cpu_set_nmi_line(cyc_ppu_nmi_output() ? 1 : 0); }

// The half-dots of master ticks 1..11, with the NMI input and the IRQ line
// (both tick 4) updated where that tick falls between them.
template <bool PLAIN>
static void fast_ticks(uint32_t align) {
    const fast_view w = fast_view_now();
    const auto A = [&w]() __attribute__((always_inline)) {
        fast_first_half_body<false, PLAIN>(w);
        watch_bus();
    };
    const auto B = fast_second_half_body;
    const auto inputs = [] {
        nmi_input();
        cyc_apu_update_irq_line();
    };
    switch (align & 3) {
    case 0: B(), inputs(), A(), B(), A(), B(); break;
    case 1: B(), A(), inputs(), B(), A(), B(), A(); break;
    case 2: A(), inputs(), B(), A(), B(), A(); break;
    default: A(), B(), inputs(), A(), B(), A(), B(); break;
    }
}

bool cyc_ppu_fast_cycle(uint32_t align) {
    if (cyc_ppu_mode != MODE_FAST || cyc_ppu.dot >= 250 || cyc_switch(CYC_SWITCH_PPU_FULL_MODEL_ONLY)) return false;
    if (fast_plain()) fast_ticks<true>(align);
    else fast_ticks<false>(align);
    return true;
}

// Any stretch of ticks within one cycle: a register access splits a cycle's
// ticks around its effect.
template <bool PLAIN>
static void fast_tick_range(uint32_t align, uint32_t from, uint32_t to) {
    const fast_view w = fast_view_now();
    for (uint32_t t = from; t < to; t++) {
        if (t == 4) {
            nmi_input();
            cyc_apu_update_irq_line();
        }
        const uint32_t s = (t + align) & 3;
        if (s == 0) {
            fast_first_half_body<false, PLAIN>(w);
            watch_bus();
        } else if (s == 2) {
            fast_second_half_body();
        }
    }
}

bool cyc_ppu_fast_ticks(uint32_t align, uint32_t from, uint32_t to) {
    if (cyc_ppu_mode != MODE_FAST || cyc_ppu.dot >= 250 || cyc_switch(CYC_SWITCH_PPU_FULL_MODEL_ONLY)) return false;
    if (fast_plain()) fast_tick_range<true>(align, from, to);
    else fast_tick_range<false>(align, from, to);
    return true;
}

// ---- [budgets] --------------------------------------------------------

// The A12 rises a board may count in one line's end, a rise counting only
// after A12 stayed low for three CPU cycles. Between two pattern fetches A12
// is low for the four dots of the nametable fetches only, so with 8x8
// sprites, all from one table, the one rise is where the sprite fetches and
// the background's meet (the first sprite's pattern, or the next line's
// first tile). With 8x16 sprites they switch between the tables at most
// once a sprite, a rise counting only after a whole sprite fetched from
// $0000; then the background fetches may rise once more: eight is more than
// a line can make.
static uint32_t turn_a12_rises() { return cyc_ppu.sprite16 ? 8 : 1; }

// The end of a visible line and the start of the next one run the full
// model, but nothing in them can reach the CPU: no flag it could see changes
// without a register read (which ends a budget), and no interrupt can rise:
// either no board counts A12 rises, or the one that does cannot reach its
// IRQ with the rises of one line's end, which its A12 watch then sees at
// their dots as the halves run. The stretch reaches to where the fast mode
// would end on the next visible line. A capture scanline stops the run loop
// as a line begins, so it keeps these stretches off.
static bool line_turn_quiet() {
    const cyc_ppu_state &p = cyc_ppu;
    return p.scanline < 240 && ppu_rendering() && nothing_pending() &&
           (!cyc_board_counts_a12() || (!cyc_switch(CYC_SWITCH_PPU_A12_TURN_OFF) &&
                                        cyc_cart_a12_irq_quiet(turn_a12_rises()))) &&
           cyc_capture_scanline < 0 &&
           (cyc_ppu_mode == MODE_FAST || cyc_ppu_mode == MODE_FULL || cyc_ppu_mode == MODE_TURN);
}

// Cycles the idle mode may take from here.
static uint32_t idle_room() {
    const cyc_ppu_state &p = cyc_ppu;
    return cyc_ppu_mode == MODE_IDLE ? (idle_limit() - (p.scanline * 341u + p.dot)) / 3 : 0;
}

// The edges of the vertical blank: the end of line 239 with line 240 up to
// its end, and the end of line 260 with the pre-render line and line 0 up to
// dot 249. Their dots run as they would cycle by cycle (the idle mode, line
// spans and line turns where those hold), but nothing in them reaches the
// CPU: the vertical-blank flag only falls, the sprite flags change where
// only a status read sees them, and no interrupt can rise, a board that
// counts A12 rises being as far from its IRQ as for a line turn. A capture
// scanline stops the run loop as its line begins, so it keeps these off.
static bool blank_edge_quiet() {
    const cyc_ppu_state &p = cyc_ppu;
    return cyc_region == 0 && !cyc_switch(CYC_SWITCH_PPU_BLANK_EDGES_OFF) &&
           (p.scanline == 239 || p.scanline == 240 || p.scanline == 260 || p.scanline == 261) &&
           ppu_rendering() && nothing_pending() && cyc_capture_scanline < 0 &&
           (!cyc_board_counts_a12() ||
            (!cyc_switch(CYC_SWITCH_PPU_A12_TURN_OFF) && cyc_cart_a12_irq_quiet(turn_a12_rises())));
}

static uint32_t blank_edge_cycles() {
    const cyc_ppu_state &p = cyc_ppu;
    if (!blank_edge_quiet()) return 0;
    const uint32_t end = p.scanline <= 240 ? 240u * 341u + 340u : 262u * 341u + 249u;
    return (end - (p.scanline * 341u + p.dot)) / 3;
}

// Rendering off on the visible lines (the quiet mode, nothing pending): the
// PPU fetches nothing and only outputs the backdrop, so nothing it does
// reaches the CPU before the vertical blank begins: no sprite flag, no
// interrupt, and its bus holds v, which only a register access moves. A
// board that watches that bus must have seen it already, which leaves the
// MMC3 with A12 where v holds it: a constant address clocks nothing. The
// stretch ends with line 240, or with its own line while the run loop
// waits for a capture scanline.
static uint32_t quiet_room() {
    const cyc_ppu_state &p = cyc_ppu;
    if (cyc_ppu_mode != MODE_QUIET || cyc_switch(CYC_SWITCH_PPU_QUIET_LINES_OFF) ||
        cyc_region != 0 || p.scanline > 240 || !nothing_pending())
        return 0;
    const bool a12_to_change = p.vbus != p.v || cyc_cart.a12 != ((p.v >> 12) & 1);
    if (cyc_board_counts_a12() ? a12_to_change : cyc_cart.ppu_watch != 0) return 0;
    const uint32_t line = cyc_capture_scanline >= 0 ? p.scanline : 240u;
    return (line * 341u + 340u - (p.scanline * 341u + p.dot)) / 3;
}

uint32_t cyc_ppu_idle_cycles() { return cyc_switch(CYC_SWITCH_PPU_FULL_MODEL_ONLY) ? 0 : idle_room(); }

// A $2004 write in the vertical blank leaves the mode to be decided again,
// and the full half that follows decides it idle again: nothing of the idle
// test depends on OAM, its address or the I/O latch. Between two writes lie
// six dots, between a write and the next read three.
void cyc_ppu_oam_dma_pairs(const uint8_t *src, uint32_t pairs) {
    ppu_idle_advance(3);
    for (uint32_t k = 0; k < pairs; k++) {
        ppu_oam_store(src[k]);
        ppu_idle_advance(k + 1 < pairs ? 6 : 3);
    }
    ppu_oam_stores_done();
}

uint32_t cyc_ppu_cycles_to_event() {
    const cyc_ppu_state &p = cyc_ppu;
    if (const uint32_t cycles = idle_room()) return cycles;
    if (const uint32_t cycles = quiet_room()) return cycles;
    // The MMC3 counts A12 rises that background fetches from $1000 make.
    if (cyc_board_counts_a12() && p.bg_table && !cyc_cart.a12) return 0;
    // A batch on a visible line reaches the last dot of the fast mode, 253;
    // with less than a span's two cycles to it, where the line turn is
    // quiet, it reaches dot 253 of the next line.
    if (cyc_ppu_mode == MODE_FAST && p.dot < 249) {
        const uint32_t cycles = (253u - p.dot) / 3;
        if (cycles >= 2 || !line_turn_quiet()) return cycles;
    }
    if (line_turn_quiet()) {
        if (p.dot + 3 <= 249) return (253u - p.dot) / 3;
        // Dot 253 of the next line, if it is a visible one.
        if (p.scanline < 239) return (341u + 253u - p.dot) / 3;
    }
    return blank_edge_cycles();
}

// ---- [advance] --------------------------------------------------------

// A stretch of the line turn (turn_cycles) from here stays on visible
// lines: on line 239 it may not reach the next line.
static bool turn_in_line() {
    const cyc_ppu_state &p = cyc_ppu;
    if (p.scanline < 239) return true;
    return p.scanline == 239 && (p.dot < 9 || (cyc_ppu_mode != MODE_FAST && p.dot <= 252));
}

// Cycles of a stretch from here to where a span can take over again: dot 9
// of the next line.
static uint32_t turn_cycles() {
    const uint32_t dot = cyc_ppu.dot;
    // The full mode in the middle of a line turns fast after one half.
    if (cyc_ppu_mode != MODE_FAST && dot >= 8 && dot <= 252) return 1;
    const uint32_t dots = dot >= 9 ? 341u - dot + 9u : 9u - dot;
    return (dots + 2) / 3;
}

// A span costs the sprite output worked out in advance; from two CPU cycles
// on (six dots) that is cheaper than the fast halves dot by dot, which is
// what the short flushes of a program polling a register mostly are.
static const uint32_t span_cycles_min = 2;

// Cycles of the fast mode that a span may take from here: it ends where the
// mode does.
static uint32_t span_room() {
    return cyc_ppu_mode == MODE_FAST && cyc_ppu.dot < 253 ? (253u - cyc_ppu.dot) / 3 : 0;
}

// Only called within a budget of cyc_ppu_cycles_to_event, so the PPU is in
// the idle mode and stays in it, or on a visible line where it stays in the
// fast mode, or in a stretch across the end of a line (for a board that
// counts A12 rises, one that cannot raise its IRQ) or an edge of the
// vertical blank, whose dots run in pieces: spans where the fast mode holds,
// the idle mode, the line turn, and the rest cycle by cycle.
void cyc_ppu_bulk_advance(uint32_t cpu_cycles, uint32_t align) {
    if (!cyc_switch(CYC_SWITCH_PPU_FULL_MODEL_ONLY)) {
        if (cpu_cycles <= idle_room()) {
            ppu_idle_advance(3 * cpu_cycles);
            return;
        }
        if (cpu_cycles <= quiet_room()) {
            // Rendering off: the quiet halves, as the bus would run them.
            run_cycles(cpu_cycles, align, cyc_ppu_half_dot_a, cyc_ppu_half_dot_b);
            return;
        }
        if (cpu_cycles >= span_cycles_min && cpu_cycles <= span_room()) {
            ppu_span_advance(cpu_cycles, align);
            return;
        }
        // A board that counts A12 rises reads the CPU cycle count as its
        // watch sees them: each piece starts at its own cycle, and the count
        // is restored at the end (the flush adds the cycles).
        const bool a12 = cyc_board_counts_a12();
        if (!a12 || line_turn_quiet() || blank_edge_quiet()) {
            const uint64_t cycles = cyc_bus.cycles;
            while (cpu_cycles != 0) {
                const uint32_t room = span_room();
                uint32_t c;
                if (room >= span_cycles_min && (c = room < cpu_cycles ? room : cpu_cycles) >= span_cycles_min) {
                    ppu_span_advance(c, align);
                } else if ((c = idle_room()) != 0) {
                    if (c > cpu_cycles) c = cpu_cycles;
                    ppu_idle_advance(3 * c);
                } else if (turn_in_line() && nothing_pending()) {
                    c = room >= span_cycles_min ? cpu_cycles : turn_cycles();
                    if (c > cpu_cycles) c = cpu_cycles;
                    ppu_turn_stretch(c, align);
                } else {
                    // The edges of the vertical blank, cycle by cycle.
                    c = 1;
                    run_cycles(1, align, cyc_ppu_half_dot_a, cyc_ppu_half_dot_b);
                }
                cpu_cycles -= c;
                if (a12) cyc_bus.cycles += c;
            }
            cyc_bus.cycles = cycles;
            return;
        }
    }
    run_cycles(cpu_cycles, align, cyc_ppu_half_dot_a, cyc_ppu_half_dot_b);
}
