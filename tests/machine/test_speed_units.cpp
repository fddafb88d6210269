// The speed paths piece by piece: the batching budget and each of its
// conditions, the PPU's count of cycles to its next event, the entry tests of
// the dot modes, the idle and span advances against the full model dot by
// dot, and small fixture ROMs run with every shortcut off and on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cartridge/cart.h"
#include "driver/presentation.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/blocks.h"
#include "machine/bus_access.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/trace.h"
#include "ppu_fixture.h"
#include "speed_harness.h"

namespace {

// ---- A machine between two CPU cycles -----------------------------------

// The PPU run half-dot by half-dot from power-on to (scanline, dot) with
// rendering switched on (or not), the APU quiet, the CPU with nothing
// pending, and the bus at master tick 1, where budgets are asked for.
void machine_at(int scanline, int dot, bool rendering, uint8_t align = 0) {
    ppu_test_power(align);
    cyc_apu_reset();
    cyc_apu.irq_inhibit = 1;
    cyc_cpu = cyc_cpu_regs{};
    cyc_cpu_fast = {};
    cyc_cpu_fast.ram = cyc_bus.ram;
    cyc_isolated = {};
    cyc_trace_enabled = 0;
    cyc_prg_refetch = 0;
    cyc_read_patches = nullptr;
    cyc_cpu_rts_hook = nullptr;
    cyc_bus.tick = 1;
    cyc_bus.irq_line = 0;
    if (rendering) cyc_ppu_write_register(0x2001, 0x1E);
    ppu_test_run_to(scanline, dot);
    cyc_bus.tick = 1;
    cyc_cpu.nmi_line = cyc_ppu_nmi_output();
}

// The cycles an idle stretch of vertical blank may take from (scanline,
// dot): it reaches the end of line 260, where the odd-frame flag toggles.
uint32_t vblank_cycles(uint32_t scanline, uint32_t dot) { return (260u * 341 + 340 - (scanline * 341 + dot)) / 3; }

void other_rts_hook() {}
void tolerated_rts_hook() {}

const cyc_read_patch a_patch = {0x8000, 0, 0, 0, 0};

struct budget_case {
    const char *name;
    std::function<void()> change;
    bool granted;
    uint32_t budget = 0;  // when granted; 0: the PPU's next event
};

TEST(SpeedBudget, EachConditionRefusesTheBudget) {
    const std::vector<budget_case> cases = {
        {"nothing changed", [] {}, true},
        {"tick 0, before the first cycle", [] { cyc_bus.tick = 0; }, false},
        {"tick 8, after a register read", [] { cyc_bus.tick = 8; }, true},
        {"tick 3, after a $2000 write", [] { cyc_bus.tick = 3; }, true},
        {"tick 8, budgets after an access switched off",
         [] { cyc_bus.tick = 8; cyc_switch_set(CYC_SWITCH_BUS_BUDGET_AFTER_ACCESS_OFF, true); }, false},
        {"tick 8 on a board that counts A12 rises", [] { cyc_bus.tick = 8; cyc_cart.mapper = 4; }, true},
        {"PAL", [] { cyc_region = 1; }, false},
        {"isolated call", [] { cyc_isolated.active = 1; }, false},
        {"tracing, the hash alone", [] { cyc_trace_enabled = 1; }, true},
        {"tracing into a file", [] { cyc_trace_enabled = 1; cyc_trace_file = stderr; }, false},
        {"extra scanlines", [] { cyc_extra_lines.count = 1; }, false},
        {"board per-cycle tick", [] { cyc_cart.cpu_tick = 1; }, false},
        {"disk-drive tick", [] { cyc_cart.disk_tick = 1; }, false},
        {"mapper 2", [] { cyc_cart.mapper = 2; }, false},
        {"mapper 66", [] { cyc_cart.mapper = 66; }, true},
        {"IRQ line high", [] { cyc_bus.irq_line = 1; }, false},
        {"MMC3 IRQ output", [] { cyc_cart.mapper = 4; cyc_cart.irq_out = 1; }, false},
        {"MMC3 IRQ output clear", [] { cyc_cart.mapper = 4; }, true},
        {"NMI edge seen", [] { cyc_cpu.nmi_edge = 1; }, false},
        {"NMI input behind the PPU", [] { cyc_ppu.nmi_enable = 1; cyc_ppu.vblank = 1; }, false},
        {"NMI input up to date", [] { cyc_ppu.nmi_enable = cyc_ppu.vblank = cyc_cpu.nmi_line = 1; }, true},
        {"APU frame interrupt enabled, far off", [] { cyc_apu.irq_inhibit = 0; }, true},
        {"APU frame interrupt enabled, its flag 10 cycles off",
         [] { cyc_apu.irq_inhibit = 0; cyc_apu.counter = 29818; }, true, 9},
        {"APU frame interrupt enabled, its flag due in the next cycle",
         [] { cyc_apu.irq_inhibit = 0; cyc_apu.counter = 29827; }, false},
        {"APU frame interrupt enabled, its flag raised", [] { cyc_apu.irq_inhibit = 0; cyc_apu.frame_irq = 1; }, false},
        {"APU frame interrupt enabled, budgets for it switched off",
         [] { cyc_apu.irq_inhibit = 0; cyc_switch_set(CYC_SWITCH_BUS_FRAME_IRQ_BUDGET_OFF, true); }, false},
        {"APU five-step sequence", [] { cyc_apu.irq_inhibit = 0; cyc_apu.five_step = 1; }, true},
        {"DMC sample playing", [] { cyc_apu.dmc_bytes = 3; }, false},
        {"MMC1 4 KB CHR banks apart in bits 2-4",
         [] { cyc_cart.mapper = 1; cyc_cart.ctrl = 0x10; cyc_cart.chr0 = 0x04; cyc_cart.chr1 = 0x00; }, false},
        {"MMC1 4 KB CHR banks apart in bits 0-1 only",
         [] { cyc_cart.mapper = 1; cyc_cart.ctrl = 0x10; cyc_cart.chr0 = 0x23; cyc_cart.chr1 = 0x20; }, true},
        {"MMC1 8 KB CHR banks",
         [] { cyc_cart.mapper = 1; cyc_cart.ctrl = 0x00; cyc_cart.chr0 = 0x04; cyc_cart.chr1 = 0x18; }, true},
        {"NMI pending", [] { cyc_cpu.nmi_pending = 1; }, false},
        {"IRQ pending", [] { cyc_cpu.irq_pending = 1; }, false},
        {"reset pending", [] { cyc_cpu.reset_pending = 1; }, false},
        {"another after-RTS hook", [] { cyc_cpu_rts_hook = other_rts_hook; }, false},
        {"the after-RTS hook the program says batching tolerates",
         [] {
             cyc_machine_host host{};
             host.batching_rts_hook = tolerated_rts_hook;
             cyc_machine_install_services(&host);
             cyc_cpu_rts_hook = tolerated_rts_hook;
         },
         true},
        {"PRG refetch", [] { cyc_prg_refetch = 1; }, false},
        {"read patches", [] { cyc_read_patches = &a_patch; }, false},
    };
    for (const budget_case &c : cases) {
        machine_at(245, 100, true);
        ASSERT_EQ(cyc_ppu_mode, 4) << "vertical blank with rendering on is idle";
        cyc_switch_set(CYC_SWITCH_BUS_BUDGET_AFTER_ACCESS_OFF, false);
        cyc_switch_set(CYC_SWITCH_BUS_FRAME_IRQ_BUDGET_OFF, false);
        cyc_trace_enabled = 0;
        cyc_trace_file = nullptr;
        c.change();
        cyc_cart_bind();  // the board of the mapper a case names
        cyc_bus.data_driven = 1;
        cyc_cpu_fast.last_driven = 0;
        bool granted = cyc_bus_fast_budget();
        EXPECT_EQ(granted, c.granted) << c.name;
        EXPECT_EQ(cyc_cpu_fast.budget, c.granted ? (c.budget ? c.budget : vblank_cycles(245, 100)) : 0u) << c.name;
        if (granted) {
            EXPECT_EQ(cyc_cpu_fast.last_driven, 1) << c.name;
        }
    }
    // The machine back to power-off in one exchange, and the services the
    // last case installed let go.
    cyc_machine_reset_state();
    cyc_machine_install_services(nullptr);
}

TEST(SpeedBudget, AskingFlushesTheCyclesTakenFirst) {
    machine_at(245, 100, true);
    cyc_cpu_fast.enabled = 1;
    ASSERT_TRUE(cyc_bus_fast_budget());
    const uint64_t cycles = cyc_bus.cycles;
    for (int i = 0; i < 5; i++) ASSERT_TRUE(cyc_cpu_fast_take());
    EXPECT_EQ(cyc_bus.cycles, cycles);
    EXPECT_TRUE(cyc_bus_fast_budget());
    EXPECT_EQ(cyc_bus.cycles, cycles + 5);
    EXPECT_EQ(cyc_ppu.dot, 115);
    EXPECT_EQ(cyc_cpu_fast.taken, 0u);
    EXPECT_EQ(cyc_cpu_fast.budget, vblank_cycles(245, 115));
}

// A translated loop's mark takes the passes the budget still holds only after
// one pass of exactly the body's cycles that left the registers as they were:
// any other way back to the same mark takes more cycles and may have written.
TEST(SpeedBudget, TranslatedLoopMarksTakeOnlyPassesOfTheBodysLength) {
    struct row {
        const char *what;
        uint32_t ran;  // cycles between the two marks
        bool registers_move = false;
        uint16_t second_pc = 0x8102;
        bool forgotten = false;  // a plug-in or a frame boundary in between
        bool switched_off = false;
        bool passes = false;
        bool site = false;   // the loop holds a hook site
        int hooks_on = 0;    // 1: at both marks, 2: at the first only, 3: at the second only
    } rows[] = {
        {"one pass of the body", 6, false, 0x8102, false, false, true},
        {"a loop with a hook site, hooks off", 6, false, 0x8102, false, false, true, true},
        {"a loop with a hook site, hooks on", 6, false, 0x8102, false, false, false, true, 1},
        {"hooks switched off in between", 6, false, 0x8102, false, false, false, true, 2},
        {"hooks switched on in between", 6, false, 0x8102, false, false, false, true, 3},
        {"a longer way back", 11},
        {"a way back one cycle longer", 7},
        {"registers moved", 6, true},
        {"another loop's mark", 6, false, 0x8202},
        {"forgotten in between", 6, false, 0x8102, true},
        {"switched off", 6, false, 0x8102, false, true},
    };
    for (const row &r : rows) {
        machine_at(245, 100, true);
        cyc_cpu_fast.enabled = 1;
        ASSERT_TRUE(cyc_bus_fast_budget()) << r.what;
        cyc_switch_set(CYC_SWITCH_NATIVE_LOOP_PASSES_OFF, r.switched_off);
        cyc_cpu_loop_pass_forget();
        const uint32_t budget = cyc_cpu_fast.budget;
        ASSERT_GT(budget, 40u) << r.what;
        const auto mark = [&r](uint16_t pc) {
            if (r.site)
                cyc_cpu_native_site_loop_pass(pc, 6);
            else
                cyc_cpu_native_loop_pass(pc, 6);
        };
        cyc_hooks_enabled = r.hooks_on == 1 || r.hooks_on == 2;
        mark(0x8102);
        for (uint32_t i = 0; i < r.ran; i++) ASSERT_TRUE(cyc_cpu_fast_take()) << r.what;
        if (r.registers_move) cyc_cpu.x++;
        if (r.forgotten) cyc_cpu_loop_pass_forget();
        cyc_hooks_enabled = r.hooks_on == 1 || r.hooks_on == 3;
        const uint64_t before = cyc_stats.loop_cycles;
        mark(r.second_pc);
        cyc_hooks_enabled = 0;
        const uint32_t skipped = (uint32_t)(cyc_stats.loop_cycles - before);
        EXPECT_EQ(skipped, r.passes ? (budget - r.ran) / 6 * 6 : 0u) << r.what;
        EXPECT_EQ(cyc_cpu_fast.taken, r.ran + skipped) << r.what;
        EXPECT_EQ(cyc_cpu_fast.budget, budget - r.ran - skipped) << r.what;
        cyc_switch_set(CYC_SWITCH_NATIVE_LOOP_PASSES_OFF, false);
    }
}

// A translated loop through calls is checked as it ran: the passes are taken
// after one that stayed within the budget, left the registers as they were
// and wrote RAM bytes only with the values they held (a call's return
// address), never while hooks or an RTS hook could act inside it.
TEST(SpeedBudget, TranslatedCallLoopsTakePassesThatChangedNothing) {
    struct row {
        const char *what;
        uint8_t stack_before;  // the return address byte before the measured pass
        bool registers_move = false;
        bool hooks = false;
        bool rts_hook = false;
        bool passes = false;
    } rows[] = {
        {"the call rewrote its return address", 0x81, false, false, false, true},
        {"the call wrote a new return address", 0x00},
        {"registers moved", 0x81, true},
        {"hooks on", 0x81, false, true},
        {"an RTS hook set", 0x81, false, false, true},
    };
    for (const row &r : rows) {
        machine_at(245, 100, true);
        cyc_cpu_fast.enabled = 1;
        ASSERT_TRUE(cyc_bus_fast_budget()) << r.what;
        cyc_cpu_loop_pass_forget();
        cyc_bus.ram[0x1FD] = r.stack_before;
        cyc_bus.ram[0x1FC] = 0x03;
        cyc_hooks_enabled = r.hooks;
        if (r.rts_hook) cyc_cpu_rts_hook = [] {};
        const uint32_t budget = cyc_cpu_fast.budget;
        cyc_cpu_native_call_loop_pass(0x8104);
        // A pass of 9 cycles: a call pushing $81 $03, a read, the branch.
        for (uint32_t i = 0; i < 7; i++) ASSERT_TRUE(cyc_cpu_fast_take()) << r.what;
        cyc_cpu_write(0x1FD, 0x81, 0);
        cyc_cpu_write(0x1FC, 0x03, 0);
        if (r.registers_move) cyc_cpu.a++;
        const uint64_t before = cyc_stats.loop_cycles;
        cyc_cpu_native_call_loop_pass(0x8104);
        const uint32_t skipped = (uint32_t)(cyc_stats.loop_cycles - before);
        EXPECT_EQ(skipped, r.passes ? (budget - 9) / 9 * 9 : 0u) << r.what;
        EXPECT_EQ(cyc_cpu_fast.budget, budget - 9 - skipped) << r.what;
        // A pass that changed nothing is taken from the next mark on as well.
        if (!r.passes && !r.hooks && !r.rts_hook && !r.registers_move) {
            const uint32_t left = cyc_cpu_fast.budget;
            for (uint32_t i = 0; i < 7; i++) ASSERT_TRUE(cyc_cpu_fast_take()) << r.what;
            cyc_cpu_write(0x1FD, 0x81, 0);
            cyc_cpu_write(0x1FC, 0x03, 0);
            cyc_cpu_native_call_loop_pass(0x8104);
            EXPECT_EQ(cyc_cpu_fast.budget, (left - 9) % 9) << r.what;
        }
        cyc_hooks_enabled = 0;
        cyc_cpu_rts_hook = nullptr;
    }
}

// ---- Cycles to the next event ---------------------------------------------

TEST(SpeedEvents, CyclesToTheNextEventFollowTheModeAndTheDot) {
    struct event_case {
        int scanline, dot;
        bool rendering;
        uint8_t mode;
        uint32_t cycles;
    } cases[] = {
        // Vertical blank runs idle to the end of line 240, before the flag
        // rises, and from then to the end of line 260; from there a stretch
        // reaches across the pre-render line to dot 249 of line 0.
        {245, 100, true, 4, vblank_cycles(245, 100)},
        {245, 334, true, 4, vblank_cycles(245, 334)},
        {240, 20, true, 4, (340 - 20) / 3},
        {240, 338, true, 4, 0},
        {260, 335, true, 4, 1},
        {260, 338, true, 4, (341 - 338 + 341 + 249) / 3},
        {261, 100, true, 2, (341 - 100 + 249) / 3},
        {100, 100, true, 3, (253 - 100) / 3},
        {100, 246, true, 3, 2},
        // The end of a visible line runs the full model specialised for the
        // line turn; a stretch across it reaches dot 253 of the next line,
        // if that is visible. The end of line 239 leads into the vertical
        // blank: a stretch reaches the end of line 240.
        {100, 248, true, 3, (341 + 253 - 248) / 3},
        {100, 251, true, 3, (341 + 253 - 251) / 3},
        {100, 260, true, 5, (341 + 253 - 260) / 3},
        {100, 4, true, 5, (253 - 4) / 3},
        {238, 300, true, 5, (341 + 253 - 300) / 3},
        {239, 300, true, 5, (341 - 300 + 340) / 3},
        {239, 340, true, 2, (341 - 340 + 340) / 3},
        {239, 4, true, 5, (253 - 4) / 3},
        // Rendering off on the visible lines: quiet, which batches to the
        // end of line 240, before the vertical-blank flag rises.
        {100, 100, false, 1, (240 * 341 + 340 - (100 * 341 + 100)) / 3},
        {240, 20, false, 1, (340 - 20) / 3},
    };
    for (const event_case &c : cases) {
        machine_at(c.scanline, c.dot, c.rendering);
        EXPECT_EQ(cyc_ppu_mode, c.mode) << c.scanline << ":" << c.dot;
        EXPECT_EQ(cyc_ppu_cycles_to_event(), c.cycles) << c.scanline << ":" << c.dot;
    }
    // A capture scanline must stop the run loop as its line begins.
    machine_at(100, 260, true);
    cyc_capture_scanline = 120;
    EXPECT_EQ(cyc_ppu_cycles_to_event(), 0u);
    machine_at(245, 100, true);
    cyc_capture_scanline = 250;
    EXPECT_EQ(cyc_ppu_cycles_to_event(), (340u - 100) / 3);
    machine_at(239, 300, true);
    cyc_capture_scanline = 250;
    EXPECT_EQ(cyc_ppu_cycles_to_event(), 0u);
    cyc_capture_scanline = -1;
    // Switched off, vertical blank batches within its lines only.
    cyc_switch_set(CYC_SWITCH_PPU_BLANK_EDGES_OFF, true);
    for (const event_case &c : {event_case{245, 100, true, 4, (340 - 100) / 3}, event_case{239, 300, true, 5, 0},
                                event_case{261, 100, true, 2, 0}}) {
        machine_at(c.scanline, c.dot, c.rendering);
        EXPECT_EQ(cyc_ppu_cycles_to_event(), c.cycles) << "switched off, " << c.scanline << ":" << c.dot;
    }
    cyc_switch_set(CYC_SWITCH_PPU_BLANK_EDGES_OFF, false);
    // Rendering off: a capture scanline ends the stretch with its line; the
    // switch, and an MMC3 whose A12 is not yet where v holds the bus, keep
    // it off.
    machine_at(100, 100, false);
    cyc_capture_scanline = 150;
    EXPECT_EQ(cyc_ppu_cycles_to_event(), (340u - 100) / 3);
    cyc_capture_scanline = -1;
    cyc_switch_set(CYC_SWITCH_PPU_QUIET_LINES_OFF, true);
    EXPECT_EQ(cyc_ppu_cycles_to_event(), 0u) << "switched off";
    cyc_switch_set(CYC_SWITCH_PPU_QUIET_LINES_OFF, false);
    cyc_cart.mapper = 4;
    cyc_cart_bind();
    cyc_cart.a12 = uint8_t(((cyc_ppu.v >> 12) & 1) ^ 1);
    EXPECT_EQ(cyc_ppu_cycles_to_event(), 0u) << "A12 still to change";
    cyc_cart.a12 = uint8_t((cyc_ppu.v >> 12) & 1);
    EXPECT_EQ(cyc_ppu_cycles_to_event(), (240u * 341 + 340 - (100 * 341 + 100)) / 3);
}

TEST(SpeedEvents, Mmc3StopsWhereItsCounterCouldRaiseTheIrq) {
    machine_at(100, 100, true);
    cyc_cart.mapper = 4;
    cyc_cart_bind();
    cyc_ppu.bg_table = 1;
    EXPECT_EQ(cyc_ppu_cycles_to_event(), 0u);
    cyc_cart.a12 = 1;
    EXPECT_EQ(cyc_ppu_cycles_to_event(), (253u - 100) / 3);
    cyc_cart.a12 = 0;
    cyc_ppu.bg_table = 0;
    EXPECT_EQ(cyc_ppu_cycles_to_event(), (253u - 100) / 3);
    // The sprite fetches at the end of a line clock the counter: a stretch
    // across it only while those clocks cannot raise the IRQ: one clock with
    // 8x8 sprites, up to eight with 8x16 sprites of both tables.
    struct irq_case {
        uint8_t enable, counter, reload, sprite16;
        bool stretch;
        uint8_t latch = 0;
    } irq_cases[] = {
        {0, 1, 0, 1, true},   {1, 200, 0, 1, true}, {1, 9, 0, 1, true},  {1, 8, 0, 1, false},
        {1, 1, 0, 1, false},  {1, 0, 0, 1, false},  {1, 200, 1, 1, false}, {1, 8, 0, 0, true},
        {1, 2, 0, 0, true},   {1, 1, 0, 0, false},  {1, 0, 0, 0, false},  {1, 200, 1, 0, false},
        // A clock at zero or with a reload asked loads the latch: it decides.
        {1, 0, 0, 0, true, 30}, {1, 200, 1, 0, true, 30}, {1, 200, 1, 0, true, 1}, {1, 0, 0, 0, true, 1},
        {1, 200, 1, 1, true, 8}, {1, 0, 0, 1, false, 7},  {1, 200, 1, 1, false, 1}, {1, 1, 0, 0, false, 30},
    };
    for (const irq_case &k : irq_cases) {
        machine_at(100, 260, true);
        cyc_cart.mapper = 4;
        cyc_cart_bind();
        cyc_cart.irq_enable = k.enable;
        cyc_cart.irq_counter = k.counter;
        cyc_cart.irq_reload = k.reload;
        cyc_cart.irq_latch = k.latch;
        cyc_ppu.sprite16 = k.sprite16;
        EXPECT_EQ(cyc_ppu_cycles_to_event(), k.stretch ? (341u + 253 - 260) / 3 : 0u)
            << int(k.enable) << " " << int(k.counter) << " " << int(k.reload) << " " << int(k.sprite16) << " "
            << int(k.latch);
        cyc_switch_set(CYC_SWITCH_PPU_A12_TURN_OFF, true);
        EXPECT_EQ(cyc_ppu_cycles_to_event(), 0u) << "switched off";
        cyc_switch_set(CYC_SWITCH_PPU_A12_TURN_OFF, false);
    }
    cyc_cart.irq_enable = cyc_cart.irq_counter = cyc_cart.irq_reload = cyc_cart.irq_latch = 0;
    machine_at(245, 100, true);
    cyc_cart.mapper = 4;
    cyc_cart_bind();
    cyc_ppu.bg_table = 1;
    EXPECT_EQ(cyc_ppu_cycles_to_event(), vblank_cycles(245, 100)) << "vertical blank fetches nothing";
    cyc_cart.mapper = 0;
    cyc_cart_bind();
}

// ---- Mode entry -------------------------------------------------------------

struct mode_case {
    const char *name;
    std::function<void()> change;
    bool first_half = false;  // decided after a first half (a second half would undo the change)
};

// After a full half-dot the mode is decided again; each change must keep the
// PPU out of `mode`.
void expect_mode_refused(int scanline, int dot, uint8_t mode, const std::vector<mode_case> &cases) {
    for (const mode_case &c : cases) {
        machine_at(scanline, dot, true);
        ASSERT_EQ(cyc_ppu_mode, mode) << "the unchanged state enters the mode";
        if (c.first_half) cyc_ppu_half_dot_b();
        c.change();
        cyc_ppu_mode = 2;
        if (c.first_half) cyc_ppu_half_dot_a();
        else cyc_ppu_half_dot_b();
        EXPECT_NE(cyc_ppu_mode, mode) << c.name;
    }
}

std::vector<mode_case> pending_cases() {
    cyc_ppu_state &p = cyc_ppu;
    return {
        {"register access under way", [] { cyc_ppu_access_idle = 0; cyc_ppu.rd_sr = 1; }},
        {"rendering just switched on", [&p] { p.render_count = 3; }},
        {"evaluation copy behind", [&p] { p.eval_spr = 0; }},
        {"instant copy behind", [&p] { p.instant_bg = 0; }},
        {"vertical blank pending", [&p] { p.vblank_pending = 1; }},
        {"$2002 read", [&p] { p.read2002 = 1; }},
        {"palette corruption: v left the palette", [&p] { p.palc_v_left = 1; }},
        {"palette corruption: disabled", [&p] { p.palc_disabled = 1; }},
        {"OAM corruption pending", [&p] { p.oamc_pending = 1; }},
        {"OAM corruption: disabled now", [&p] { p.oamc_disabled_now = 1; }},
        {"OAM corruption: disabled", [&p] { p.oamc_disabled = 1; }},
        {"$2006 delay", [&p] { p.w2006_delay = 2; }},
        {"$2005 delay", [&p] { p.w2005_delay = 2; }},
        {"$2001 emphasis delay", [&p] { p.w2001_emph_delay = 2; }},
        {"$2001 OAM delay", [&p] { p.w2001_oam_delay = 2; }},
        {"$2001 delay", [&p] { p.w2001_delay = 2; p.w2001_value = 0x1E; }},
        {"skipped dot", [&p] { p.skipped_dot = 1; }},
        {"set latch clear", [&p] { p.vset_latch1 = 0; }},
    };
}

TEST(SpeedModes, FastVisibleLineNeedsEverythingAtRest) {
    std::vector<mode_case> cases = pending_cases();
    cases.push_back({"rendering off", [] { cyc_ppu.show_bg = cyc_ppu.show_spr = 0; }});
    cases.push_back({"vertical blank line", [] { cyc_ppu.scanline = 240; }});
    cases.push_back({"left column", [] { cyc_ppu.dot = 7; }});
    cases.push_back({"past dot 252", [] { cyc_ppu.dot = 253; }});
    expect_mode_refused(100, 100, 3, cases);
}

TEST(SpeedModes, IdleNeedsAQuietVerticalBlank) {
    std::vector<mode_case> cases = pending_cases();
    cases.push_back({"OAM buffer moving", [] { cyc_ppu.oam_buffer_in = uint8_t(cyc_ppu.oam_buffer + 1); }, true});
    cases.push_back({"sprite-0 hit pending", [] { cyc_ppu.s0hit_pending1 = 1; }});
    cases.push_back({"commit pending", [] { cyc_ppu.commit = 1; }, true});
    cases.push_back({"secondary OAM reset pending", [] { cyc_ppu.oam2_reset = 2; }});
    cases.push_back({"board waiting for a pattern read", [] { cyc_cart.pattern_pending = 1; }});
    cases.push_back({"PAL", [] { cyc_region = 1; }});
    cases.push_back({"line 261", [] { cyc_ppu.scanline = 261; }});
    cases.push_back({"line 239", [] { cyc_ppu.scanline = 239; }});
    expect_mode_refused(245, 100, 4, cases);
    cyc_region = 0;
}

TEST(SpeedModes, QuietOnlyWithRenderingOffAndNothingInFlight) {
    cyc_ppu_state &p = cyc_ppu;
    const std::vector<mode_case> cases = {
        {"nothing changed", [] {}},
        {"register access under way", [&p] { p.rl[1] = 0; }},
        {"write request", [&p] { p.wr_sr = 1; }},
        {"commit pending", [&p] { p.commit = 2; }},
        {"$2001 delay", [&p] { p.w2001_delay = 2; }},
        {"$2006 delay", [&p] { p.w2006_delay = 2; }},
        {"evaluation copy on", [&p] { p.eval_bg = 1; }},
        {"instant copy on", [&p] { p.instant_spr = 1; }},
        {"palette corruption", [&p] { p.palc_v_left = 1; }},
    };
    // Quiet, once decided, stays; a refused state runs the full model, which
    // leaves the mode undecided while rendering is off.
    for (const mode_case &c : cases) {
        machine_at(100, 100, false);
        ASSERT_EQ(cyc_ppu_mode, 1);
        c.change();
        cyc_ppu_redecide_mode();
        cyc_ppu_half_dot_a();
        EXPECT_EQ(cyc_ppu_mode == 1, c.name == std::string("nothing changed")) << c.name;
    }
    // A PAL refresh line is never quiet, even when quiet was decided before.
    machine_at(100, 100, false);
    cyc_region = 1;
    cyc_ppu.scanline = 270;
    cyc_ppu_half_dot_a();
    EXPECT_NE(cyc_ppu_mode, 1);
    cyc_region = 0;
}

// ---- Bulk advances against the full model -----------------------------------

struct ppu_picture {
    cyc_ppu_state ppu;
    std::vector<uint16_t> frame;
    std::vector<uint8_t> opaque;
    uint64_t light_clock;
    uint8_t access_idle;
};

ppu_picture take_picture() {
    return {cyc_ppu, std::vector<uint16_t>(cyc_ppu_frame, cyc_ppu_frame + 256 * 240),
            std::vector<uint8_t>(cyc_ppu_bg_opaque, cyc_ppu_bg_opaque + 256 * 240), cyc_zapper.light_clock,
            cyc_ppu_access_idle};
}

void put_back(const ppu_picture &s, uint8_t mode) {
    cyc_ppu = s.ppu;
    memcpy(cyc_ppu_frame, s.frame.data(), sizeof cyc_ppu_frame);
    memcpy(cyc_ppu_bg_opaque, s.opaque.data(), sizeof cyc_ppu_bg_opaque);
    cyc_zapper.light_clock = s.light_clock;
    cyc_ppu_access_idle = s.access_idle;
    cyc_ppu_mode = mode;
}

void expect_same_picture(const ppu_picture &a, const ppu_picture &b, const std::string &what) {
    const uint8_t *pa = reinterpret_cast<const uint8_t *>(&a.ppu), *pb = reinterpret_cast<const uint8_t *>(&b.ppu);
    const size_t differs = size_t(std::mismatch(pa, pa + sizeof a.ppu, pb).first - pa);
    EXPECT_EQ(differs, sizeof a.ppu) << what << ": the PPU block differs first at byte " << differs;
    EXPECT_EQ(a.frame, b.frame) << what;
    EXPECT_EQ(a.opaque, b.opaque) << what;
    EXPECT_EQ(a.light_clock, b.light_clock) << what;
}

// The switches that keep a line span or a line end dot by dot.
constexpr cyc_speed_switch line_switches[] = {CYC_SWITCH_PPU_LINE_SPANS_OFF, CYC_SWITCH_PPU_SPRITE_TURN_OFF,
                                              CYC_SWITCH_PPU_TILE_GROUPS_OFF, CYC_SWITCH_PPU_LINE_END_OFF};

// From a state in the given mode, every budget the bus could grant is
// advanced in bulk and with the full model, dot by dot, at every alignment.
void compare_bulk(int scanline, int dot, uint8_t mode, const std::function<void()> &setup) {
    for (uint8_t align = 0; align < 4; align++) {
        machine_at(scanline, dot, true, align);
        setup();
        ASSERT_EQ(cyc_ppu_mode, mode);
        const uint32_t budget = cyc_ppu_cycles_to_event();
        ASSERT_GT(budget, 7u);
        const ppu_picture start = take_picture();
        const uint64_t spans = cyc_stats.ppu_sprite_spans.spans;
        for (uint32_t c = 1; c <= budget; c++) {
            put_back(start, mode);
            cyc_switch_set(CYC_SWITCH_PPU_FULL_MODEL_ONLY, true);
            cyc_ppu_bulk_advance(c, align);
            cyc_switch_set(CYC_SWITCH_PPU_FULL_MODEL_ONLY, false);
            const ppu_picture full = take_picture();
            // Spans a tile group at a time and line ends a whole dot at a
            // time, and both dot by dot.
            for (uint8_t lines_off = 0; lines_off < 2; lines_off++) {
                put_back(start, mode);
                for (cyc_speed_switch s : line_switches) cyc_switch_set(s, lines_off);
                cyc_ppu_bulk_advance(c, align);
                for (cyc_speed_switch s : line_switches) cyc_switch_set(s, false);
                expect_same_picture(take_picture(), full,
                                    "align " + std::to_string(align) + ", " + std::to_string(c) + " cycles" +
                                        (lines_off ? ", dot by dot" : ""));
            }
        }
        if (mode == 3) {
            EXPECT_GT(cyc_stats.ppu_sprite_spans.spans, spans) << "no span advance ran";
        }
    }
}

// Dot by dot, as the bus runs the PPU outside budgets (DMA, register
// accesses), the idle mode's halves leave what the full model does, up to
// and across the end of line 240 and of line 260.
TEST(SpeedBulk, IdleHalvesMatchTheFullModel) {
    for (const int scanline : {240, 259}) {
        machine_at(scanline, 200, true);
        cyc_ppu.odd_frame = 1;
        cyc_ppu.color[0] = 0x21;
        ASSERT_EQ(cyc_ppu_mode, 4);
        const ppu_picture start = take_picture();
        ppu_picture runs[2];
        for (uint8_t full = 0; full < 2; full++) {
            put_back(start, 4);
            cyc_switch_set(CYC_SWITCH_PPU_FULL_MODEL_ONLY, full);
            for (int i = 0; i < 2 * 500; i++) {
                cyc_ppu_half_dot_a();
                cyc_ppu_half_dot_b();
            }
            cyc_switch_set(CYC_SWITCH_PPU_FULL_MODEL_ONLY, false);
            runs[full] = take_picture();
        }
        expect_same_picture(runs[0], runs[1], "from line " + std::to_string(scanline));
    }
}

TEST(SpeedBulk, IdleAdvanceMatchesTheFullModel) {
    // Across the end of line 240 up to the vertical blank, and across the
    // end of line 260 with its odd-frame toggle.
    for (const int scanline : {240, 259}) {
        SCOPED_TRACE(scanline);
        compare_bulk(scanline, 290, 4, [] { cyc_ppu.odd_frame = 1; });
    }
    // The edges of the vertical blank: the end of line 239, the pre-render
    // line with the odd frame's skipped dot, and with a frame that skips
    // none.
    struct edge_case {
        int scanline, dot;
        uint8_t mode, odd_frame;
    } edges[] = {{239, 254, 5, 0}, {260, 339, 4, 0}, {261, 100, 2, 1}, {261, 100, 2, 0}};
    for (const edge_case &e : edges) {
        SCOPED_TRACE(std::to_string(e.scanline) + ":" + std::to_string(e.dot));
        compare_bulk(e.scanline, e.dot, e.mode, [&e] {
            cyc_ppu_state &p = cyc_ppu;
            p.odd_frame = e.odd_frame;
            for (int i = 0; i < 256; i++) p.oam[i] = uint8_t((i & 3) == 0 ? i / 2 : i * 13);
            for (int i = 0; i < 4096; i++) p.nametable[i] = uint8_t(i * 7 + (i >> 6));
            for (int i = 0; i < 8192; i++) ppu_test_chr[i] = uint8_t((i * 23 + 5) & ((i & 8) ? 0xF3 : 0x7E));
            for (int i = 0; i < 32; i++) p.palette[i] = uint8_t(i * 5 & 0x3F);
            p.t = 0x2C63;
        });
    }
    compare_bulk(250, 20, 4, [] {
        // A light gun counting dots and an I/O latch fading during the stretch.
        cyc_zapper.port = 2;
        cyc_ppu.io_bus = 0xA5;
        cyc_ppu_decay_refresh(0xFF);
        cyc_ppu.io_decay_deadline[3] = cyc_ppu.io_decay_clock + 100;
        cyc_ppu.io_decay_next = cyc_ppu.io_decay_clock + 100;
    });
    cyc_zapper = {};
    cyc_zapper.x = cyc_zapper.y = -1;
}

TEST(SpeedBulk, SpanAdvanceMatchesTheFullModelWithSpritesOnTheLine) {
    compare_bulk(100, 20, 3, [] {
        cyc_ppu_state &p = cyc_ppu;
        // Eight units part-way through the line: counters that run out inside
        // and beyond the span, patterns with holes, priorities, sprite 0 over
        // an opaque background.
        const uint8_t x[8] = {3, 0, 40, 90, 200, 17, 17, 255};
        for (int i = 0; i < 8; i++) {
            p.spr_x[i] = x[i];
            p.spr_lo[i] = uint8_t(0xA5 ^ (i * 37));
            p.spr_hi[i] = uint8_t(0x3C + i * 11);
            p.spr_attr[i] = uint8_t((i & 1) ? 0x20 | (i & 3) : (i & 3));
        }
        p.cur_has_s0 = 1;
        p.can_s0hit = 1;
        p.bg_lo = 0xFFFF;
        for (int i = 0; i < 32; i++) p.palette[i] = uint8_t(i * 7 & 0x3F);
        // Tiles, attributes and patterns with holes for the fetches ahead,
        // shown at a fine X scroll.
        for (int i = 0; i < 4096; i++) p.nametable[i] = uint8_t(i * 13 + (i >> 5));
        for (int i = 0; i < 8192; i++) ppu_test_chr[i] = uint8_t((i * 29 + 7) & ((i & 8) ? 0xF0 : 0x3C));
        p.fine_x = 5;
    });
}

// Sprite 0 hits in the middle of a run of whole tile groups: the groups
// after the hit's group wait for its pipeline, at each fine X scroll.
TEST(SpeedBulk, SpanAdvanceMatchesTheFullModelWithAHitAmidTheTiles) {
    struct hit_case {
        uint8_t unit0_x, fine_x;
    } cases[] = {{60, 0}, {97, 3}, {131, 7}, {180, 5}};
    for (const hit_case &k : cases) {
        SCOPED_TRACE(std::to_string(k.unit0_x) + " fine x " + std::to_string(k.fine_x));
        compare_bulk(100, 20, 3, [&k] {
            cyc_ppu_state &p = cyc_ppu;
            p.spr_x[0] = k.unit0_x;
            p.spr_lo[0] = 0x81;
            p.spr_hi[0] = 0x18;
            p.spr_attr[0] = 0x21;
            p.cur_has_s0 = p.can_s0hit = 1;
            for (int i = 0; i < 4096; i++) p.nametable[i] = uint8_t(i * 11 + (i >> 4));
            for (int i = 0; i < 8192; i++) ppu_test_chr[i] = uint8_t((i * 37 + 3) & ((i & 8) ? 0x5A : 0xC3));
            for (int i = 0; i < 32; i++) p.palette[i] = uint8_t(i * 3 & 0x3F);
            p.fine_x = k.fine_x;
        });
    }
}

TEST(SpeedBulk, SpanAdvanceMatchesTheFullModelInTheOverflowSearch) {
    compare_bulk(100, 20, 3, [] {
        cyc_ppu_state &p = cyc_ppu;
        // Seven sprites on the line and one further on fill secondary OAM;
        // the search then goes on with the hardware's misaligned steps over
        // bytes that are never in range, wraps, and passes over sprites in
        // range again.
        for (int i = 0; i < 256; i++) p.oam[i] = 0xF0;
        for (int i = 0; i < 7; i++) p.oam[4 * i] = uint8_t(94 + i);
        p.oam[4 * 40] = 98;
    });
}

TEST(SpeedBulk, StretchAcrossTheEndOfALineMatchesTheFullModel) {
    // From the sprite fetches, from within the next line's first tiles and
    // from the line's last dot: stretches that end anywhere short of the
    // next line's dot 8 or past it.
    for (const int dot : {260, 323, 339}) {
        SCOPED_TRACE(dot);
        compare_bulk(100, dot, 5, [] {
            cyc_ppu_state &p = cyc_ppu;
            // Sprites fetched for the next line (sprite 0 among them, flipped,
            // behind the background) and sprites in OAM for the line after.
            for (int i = 0; i < 32; i += 4) {
                p.oam2[i] = uint8_t(96 + i / 8);
                p.oam2[i + 1] = uint8_t(i * 5 + 1);
                p.oam2[i + 2] = uint8_t((i & 4) ? 0x61 : 0xA2);
                p.oam2[i + 3] = uint8_t(i * 7 + 3);
            }
            p.next_has_s0 = 1;
            for (int i = 0; i < 256; i++) p.oam[i] = uint8_t((i & 3) == 0 ? 95 + (i >> 4) : i * 11);
            for (int i = 0; i < 32; i++) p.palette[i] = uint8_t(i * 5 & 0x3F);
            for (int i = 0; i < 4096; i++) p.nametable[i] = uint8_t(i * 7 + (i >> 6));
            for (int i = 0; i < 8192; i++) ppu_test_chr[i] = uint8_t((i * 23 + 5) & ((i & 8) ? 0xF3 : 0x7E));
            p.fine_x = 2;
        });
    }
}

// A stretch from before dot 253 takes the whole line end at once: the last
// pixels with sprites over them and sprite 0's hit at their edge, the
// sprite fetches, the next line's first tiles and its first pixels under
// each left-column clip, with and without a sprite there.
TEST(SpeedBulk, LineEndAtOnceMatchesTheFullModel) {
    struct line_end_case {
        const char *name;
        uint8_t show_bg8, show_spr8;
        uint8_t sprite0_x;  // sprite 0 on the next line
        uint8_t unit0_x;    // sprite 0 on this line: 5 shows it first at x 255, where it cannot hit
    } cases[] = {
        {"left column shown", 1, 1, 2, 5},
        {"background clipped", 0, 1, 2, 0},
        {"sprites clipped", 1, 0, 0, 4},
        {"sprite 0 past the left column", 0, 0, 7, 5},
        {"sprite 0 hit in the left column's last dots", 1, 1, 6, 5},
        {"no sprite in the left column", 1, 1, 200, 5},
        {"no sprite in the left column, background clipped", 0, 1, 200, 5},
    };
    for (const line_end_case &k : cases) {
        SCOPED_TRACE(k.name);
        compare_bulk(100, 250, 3, [&k] {
            cyc_ppu_state &p = cyc_ppu;
            // Units still drawing at the line's end, sprite 0 among them
            // over an opaque background until x 255.
            for (int i = 0; i < 8; i++) {
                p.spr_x[i] = uint8_t(i == 0 ? k.unit0_x : i < 4 ? 0 : i);
                p.spr_lo[i] = uint8_t(0xF0 >> i | 0x81);
                p.spr_hi[i] = uint8_t(0x3C + i * 11);
                p.spr_attr[i] = uint8_t((i & 1) ? 0x20 | (i & 3) : (i & 3));
            }
            p.cur_has_s0 = p.can_s0hit = 1;
            // Secondary OAM as the evaluation leaves it: sprite 0 and others
            // on the next line, flipped, behind the background, the last
            // slots empty.
            memset(p.oam, 0xF0, sizeof p.oam);
            for (int i = 0; i < 24; i += 4) {
                p.oam2[i] = uint8_t(96 + i / 8);
                p.oam2[i + 1] = uint8_t(i * 5 + 1);
                p.oam2[i + 2] = uint8_t((i & 4) ? 0x61 : 0xA2);
                p.oam2[i + 3] = uint8_t(i == 0 ? k.sprite0_x : i * 7 + 3);
            }
            memset(p.oam2 + 24, 0xFF, 8);
            p.oam2_addr = 24;
            p.eval_wrapped = 1;
            p.next_has_s0 = 1;
            p.show_bg8 = k.show_bg8;
            p.show_spr8 = k.show_spr8;
            for (int i = 0; i < 32; i++) p.palette[i] = uint8_t(i * 5 & 0x3F);
            for (int i = 0; i < 4096; i++) p.nametable[i] = uint8_t(i * 7 + (i >> 6));
            for (int i = 0; i < 8192; i++) ppu_test_chr[i] = uint8_t((i * 23 + 5) | ((i & 8) ? 0x81 : 0x18));
            p.bg_lo = p.bg_hi = 0xFFFF;
            p.fine_x = 3;
            p.t = 0x0C1F;  // the horizontal copy wraps coarse X at once into the other nametable
            p.greyscale = 1;
        });
        // Counted since the last power-on, that of the last alignment.
        EXPECT_GT(cyc_stats.ppu_line_ends, 0u) << "no line end was taken at once";
    }
}

// ---- Batched cycles against single cycles -------------------------------------

// A board with nothing but NOPs in 32 KB of PRG and 8 KB of CHR ROM.
std::vector<uint8_t> nop_image(int mapper) {
    std::vector<uint8_t> image(16 + 32768 + 8192, 0xEA);
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 2, 1, uint8_t(mapper << 4), 0};
    memcpy(image.data(), header, 16);
    for (size_t i = 16 + 32768; i < image.size(); i++) image[i] = uint8_t(i * 13);
    return image;
}

struct machine_copy {
    cyc_bus_state bus;
    cyc_cpu_regs cpu;
    cyc_ppu_state ppu;
    cyc_apu_state apu;
    std::vector<uint8_t> board;
    std::vector<uint16_t> frame;
};

machine_copy copy_machine() {
    const uint8_t *board = reinterpret_cast<const uint8_t *>(&cyc_cart) + CYC_CART_BOARD_BLOCK;
    return {cyc_bus, cyc_cpu, cyc_ppu, cyc_apu,
            std::vector<uint8_t>(board, board + sizeof cyc_cart - CYC_CART_BOARD_BLOCK),
            std::vector<uint16_t>(cyc_ppu_frame, cyc_ppu_frame + 256 * 240)};
}

void restore_machine(const machine_copy &m, uint8_t mode, uint8_t access_idle) {
    cyc_bus = m.bus;
    cyc_cpu = m.cpu;
    cyc_ppu = m.ppu;
    cyc_apu = m.apu;
    memcpy(reinterpret_cast<uint8_t *>(&cyc_cart) + CYC_CART_BOARD_BLOCK, m.board.data(), m.board.size());
    memcpy(cyc_ppu_frame, m.frame.data(), sizeof cyc_ppu_frame);
    cyc_ppu_mode = mode;
    cyc_ppu_access_idle = access_idle;
}

void expect_same_machine(const machine_copy &a, const machine_copy &b, const std::string &what) {
    EXPECT_EQ(memcmp(&a.bus, &b.bus, sizeof a.bus), 0) << what << ": bus";
    EXPECT_EQ(memcmp(&a.cpu, &b.cpu, sizeof a.cpu), 0) << what << ": CPU";
    EXPECT_EQ(memcmp(&a.ppu, &b.ppu, sizeof a.ppu), 0) << what << ": PPU";
    EXPECT_EQ(memcmp(&a.apu, &b.apu, sizeof a.apu), 0) << what << ": APU";
    EXPECT_EQ(a.board, b.board) << what << ": board";
    EXPECT_EQ(a.frame, b.frame) << what << ": picture";
}

// Every A12 edge the board's watch sees: the CPU cycle count, the dot and the
// new level.
// The rises of A12 that clock the MMC3's counter, at their dot and cycle.
// The fast paths take the edges that clock nothing without the board's
// watch (cyc_cart_a12_counted_rise, which the board tests hold to the
// watch); those leave A12 and the filter's fall cycle, which the machine's
// comparison sees.
struct a12_edge {
    uint64_t cycle;
    uint16_t scanline, dot;
    bool operator==(const a12_edge &o) const {
        return cycle == o.cycle && scanline == o.scanline && dot == o.dot;
    }
};
std::vector<a12_edge> a12_edges;
void (*board_watch)(uint16_t address);
void recording_watch(uint16_t address) {
    if ((address & 0x1000) && !cyc_cart.a12 && cyc_bus.cycles - cyc_cart.a12_fall_cycle >= 3)
        a12_edges.push_back({cyc_bus.cycles, cyc_ppu.scanline, cyc_ppu.dot});
    board_watch(address);
}

// c reads of CPU RAM taken from a budget and flushed leave the machine as the
// same reads made as bus cycles, master tick by master tick: the PPU's bulk
// and span advances in the alignment's order, the MMC3's A12 watch stamped
// with the cycle count of each half-dot (every edge at its dot and cycle),
// the APU, the interrupt lines.
TEST(SpeedFlush, BatchedCyclesLeaveTheMachineAsSingleCycles) {
    struct flush_case {
        const char *name;
        int mapper, scanline, dot;
        bool upper_background;  // MMC3: the background at $1000, A12 high at the start
        uint8_t control = 0x08;  // $2000: sprites at $1000
        uint8_t irq_counter = 0;  // MMC3: nonzero, its IRQ on with this count
        // Where the first cycle begins: tick 1, or later after a register
        // access (a status read leaves 8, a $2000 write 3).
        uint8_t tick = 1;
        // Every this many cycles a $2002 read instead of a RAM read; and
        // whether some of them are to be taken from the budget.
        uint32_t status_every = 0;
        bool status_taken = false;
        int sprite0_x = -1;  // sprite 0's X where it is not the default
        int crowd_y = -1;    // nine sprites at this Y
        bool hit_armed = false;  // sprite 0 may hit (as after the pre-render line)
        bool latch_set = false;  // a first $2005 write left the address latch set
        uint8_t mask = 0x1E;        // $2001: 0 turns rendering off
        uint16_t address = 0x0010;  // what the cycles read besides the status reads
        // Begin at the first dot 0 from the line on that lies between two
        // cycles (a line starts a dot later against the cycles each line).
        bool at_line_start = false;
    } cases[] = {
        {"NROM vertical blank", 0, 245, 20, false},
        {"NROM visible line", 0, 100, 20, false},
        {"MMC3 vertical blank", 4, 250, 30, false},
        {"MMC3 visible line", 4, 100, 20, false},
        {"MMC3 visible line, background at $1000", 4, 120, 9, true},
        // Stretches across the end of a line: the sprite fetches make the
        // edges, from one table or (8x16 sprites of both) from the two.
        {"MMC3 end of a line", 4, 100, 250, false},
        {"MMC3 end of a line, 8x16 sprites", 4, 100, 250, false, 0x20},
        {"MMC3 end of a line, background at $1000", 4, 100, 253, false, 0x10},
        // The one rise of a line's end with 8x8 sprites clocks the counter
        // short of its IRQ.
        {"MMC3 end of a line, counter two clocks from its IRQ", 4, 100, 250, false, 0x08, 2},
        {"NROM visible line, after a status read", 0, 100, 20, false, 0x08, 0, 8},
        {"NROM vertical blank, after a $2000 write", 0, 245, 20, false, 0x08, 0, 3},
        {"NROM end of a line, after a status read", 0, 100, 250, false, 0x08, 0, 8},
        {"MMC3 end of a line, after a status read", 4, 100, 250, false, 0x08, 0, 8},
        {"MMC3 visible line, after a $2000 write", 4, 100, 20, false, 0x08, 0, 3},
        // Status reads of a poll loop: taken from the budget before the
        // sprite evaluation begins and after it has passed every sprite,
        // made on the bus while it could still find an overflow or a
        // sprite-0 hit.
        {"NROM visible line, status reads", 0, 100, 20, false, 0x08, 0, 1, 3, true},
        {"NROM visible line, status reads after the evaluation", 0, 100, 218, false, 0x08, 0, 1, 4, true},
        {"NROM visible line, status reads after a status read", 0, 100, 20, false, 0x08, 0, 8, 5, true},
        {"NROM first line of sprite 0, status reads", 0, 1, 10, false, 0x08, 0, 1, 3},
        {"MMC3 visible line, status reads", 4, 100, 20, false, 0x08, 0, 1, 3, true},
        // Taken also on the next line when this line's search found no
        // sprite 0 there and at most seven sprites in range of the next, in
        // the vertical blank once a read cleared its flag, and on the line of
        // sprite 0 short of its X; made on the bus up to the hit or overflow.
        {"NROM end of a line, status reads on the next", 0, 100, 250, false, 0x08, 0, 1, 3, true},
        {"NROM end of a line, status reads on the next after the evaluation", 0, 100, 300, false, 0x08, 0, 1, 7,
         true},
        {"NROM end of the line before sprite 0's, status reads", 0, 0, 250, false, 0x08, 0, 1, 1, true, 40, -1,
         true},
        {"NROM end of the line before nine sprites, status reads", 0, 59, 250, false, 0x08, 0, 1, 1, true, -1, 60},
        {"NROM vertical blank, status reads", 0, 245, 20, false, 0x08, 0, 1, 3, true},
        {"NROM end of the vertical blank, status reads", 0, 260, 200, false, 0x08, 0, 1, 4},
        {"NROM line of sprite 0 at the left, status reads", 0, 2, 10, false, 0x08, 0, 1, 1, true, 40, -1, true},
        {"NROM line of sprite 0 at the right, status reads", 0, 2, 10, false, 0x08, 0, 1, 1, true, 200, -1, true},
        // The reads' marks: the address latch cleared.
        {"NROM visible line, status reads after a first $2005 write", 0, 100, 20, false, 0x08, 0, 1, 3, true, -1, -1,
         false, true},
        // An A12 edge in the ticks of a read the flush does not make would be
        // stamped with another cycle count: such reads take the bus.
        {"MMC3 end of a line, status reads", 4, 100, 250, false, 0x08, 0, 1, 3},
        {"MMC3 visible line, background at $1000, status reads", 4, 120, 9, true, 0x08, 0, 1, 3},
        // Rendering off: the backdrop to the end of line 240, status reads on
        // the bus.
        {"NROM visible line, rendering off", 0, 100, 20, false, 0x08, 0, 1, 0, false, -1, -1, false, false, 0x00},
        {"MMC3 last visible lines, rendering off, NMI on", 4, 238, 300, false, 0x88, 0, 1, 0, false, -1, -1, false,
         false, 0x00},
        {"MMC3 visible line, rendering off, status reads", 4, 100, 20, false, 0x08, 0, 1, 3, false, -1, -1, false,
         false, 0x00},
        // Reads of PRG ROM taken from the budget.
        {"NROM visible line, PRG reads", 0, 100, 20, false, 0x08, 0, 1, 0, false, -1, -1, false, false, 0x1E, 0xC123},
        {"MMC3 end of a line, PRG reads", 4, 100, 250, false, 0x08, 0, 1, 0, false, -1, -1, false, false, 0x1E,
         0xE001},
        {"MMC3 end of a line, PRG and status reads", 4, 100, 250, false, 0x08, 0, 1, 3, false, -1, -1, false, false,
         0x1E, 0x8001},
        // A line's first eight dots from dot 0, where the tile's fetches from
        // $1000 move A12 (high with the pattern address of dot 0).
        {"MMC3 line start, background at $1000", 4, 100, 0, false, 0x10, 0, 1, 0, false, -1, -1, false, false, 0x1E,
         0x0010, true},
        {"NROM line start", 0, 100, 0, false, 0x08, 0, 1, 0, false, -1, -1, false, false, 0x1E, 0x0010, true},
    };
    cyc_switch_set(CYC_SWITCH_BUS_STATUS_READS_AHEAD_OFF, false);
    for (const flush_case &k : cases) {
        const uint64_t taken_before = cyc_stats.status_reads_taken;
        for (uint8_t align = 0; align < 4; align++) {
            std::vector<uint8_t> image = nop_image(k.mapper);
            // PRG that a read from the wrong place would show.
            if (k.address >= 0x8000)
                for (size_t i = 16; i < 16 + 32768 - 6; i++) image[i] = uint8_t(i * 29 + (i >> 8));
            ASSERT_TRUE(cyc_machine_load_ines(image.data(), image.size()));
            if (cyc_board_counts_a12()) {
                board_watch = cyc_board.ppu_watch;
                cyc_board.ppu_watch = recording_watch;
            }
            cyc_machine_power_on(align);
            // Sprites on every line, tiles from both tables.
            for (int i = 0; i < 256; i++) cyc_ppu.oam[i] = uint8_t((i & 3) == 0 ? (i * 3) & 0xFF : i * 7);
            if (k.sprite0_x >= 0) cyc_ppu.oam[3] = uint8_t(k.sprite0_x);
            for (int i = 1; i <= 9 && k.crowd_y >= 0; i++) cyc_ppu.oam[4 * i] = uint8_t(k.crowd_y);
            cyc_apu.irq_inhibit = 1;
            cyc_ppu_write_register(0x2000, k.upper_background ? 0x10 : k.control);
            cyc_ppu_write_register(0x2001, k.mask);
            while (!(cyc_ppu.scanline == k.scanline && cyc_ppu.dot >= k.dot)) {
                cyc_bus.tick = 0;
                cyc_bus_run_ticks(12);
            }
            // Between two cycles, where budgets are asked for.
            cyc_bus.tick = 0;
            cyc_bus_run_ticks(k.tick);
            while (k.at_line_start && cyc_ppu.dot != 0) {
                cyc_bus.tick = 0;
                cyc_bus_run_ticks(12);
                cyc_bus.tick = 0;
                cyc_bus_run_ticks(k.tick);
            }
            if (k.hit_armed) cyc_ppu.can_s0hit = 1;
            if (k.latch_set) cyc_ppu.addr_latch = 1;
            if (k.upper_background) {
                while (!cyc_cart.a12 || cyc_ppu_mode != 3) {
                    cyc_bus.tick = 0;
                    cyc_bus_run_ticks(12);
                    cyc_bus.tick = 0;
                    cyc_bus_run_ticks(1);
                }
            }
            if (k.irq_counter) {
                cyc_cart.irq_enable = 1;
                cyc_cart.irq_counter = k.irq_counter;
                cyc_cart.irq_latch = 40;
            }
            cyc_cpu = cyc_cpu_regs{};
            cyc_cpu.nmi_line = cyc_ppu_nmi_output();
            cyc_bus.irq_line = 0;
            cyc_cpu_fast = {};
            cyc_cpu_fast.ram = cyc_bus.ram;
            cyc_cpu_fast.enabled = 1;
            ASSERT_TRUE(cyc_bus_fast_budget()) << k.name;
            const uint32_t budget = cyc_cpu_fast.budget;
            cyc_cpu_fast = {};
            const machine_copy start = copy_machine();
            const uint64_t fall_before = cyc_cart.a12_fall_cycle;
            const uint8_t mode = cyc_ppu_mode, idle = cyc_ppu_access_idle;
            for (uint32_t c : {1u, 2u, 7u, 8u, budget / 2, budget}) {
                const std::string what = std::string(k.name) + ", align " + std::to_string(align) + ", " +
                                         std::to_string(c) + " cycles";
                const auto reads = [&k, c] {
                    std::vector<uint8_t> seen;
                    for (uint32_t i = 0; i < c; i++)
                        seen.push_back(cyc_cpu_read(
                            k.status_every && i % k.status_every == k.status_every - 1 ? 0x2002 : k.address, 0));
                    return seen;
                };
                restore_machine(start, mode, idle);
                a12_edges.clear();
                const std::vector<uint8_t> single_seen = reads();
                const machine_copy single = copy_machine();
                const std::vector<a12_edge> single_edges = a12_edges;
                restore_machine(start, mode, idle);
                a12_edges.clear();
                cyc_cpu_fast = {};
                cyc_cpu_fast.ram = cyc_bus.ram;
                cyc_cpu_fast.enabled = 1;
                const std::vector<uint8_t> batched_seen = reads();
                if (!k.status_every) {
                    EXPECT_EQ(cyc_cpu_fast.taken, c) << what;
                }
                cyc_bus_fast_disable();
                EXPECT_EQ(single_seen, batched_seen) << what << ": the CPU read other bytes";
                expect_same_machine(single, copy_machine(), what);
                EXPECT_TRUE(a12_edges == single_edges) << what << ": the counted A12 rises differ";
            }
            if (k.status_taken) {
                EXPECT_GT(cyc_stats.status_reads_taken, taken_before) << k.name << ": no status read was taken";
            }
            if (k.dot >= 250 && align == 0) {
                EXPECT_GT(budget, (341u - k.dot) / 3) << k.name << ": the stretch across the line's end";
                if (k.mapper == 4 && k.mask) {
                    EXPECT_NE(cyc_cart.a12_fall_cycle, fall_before) << k.name << ": A12 did not fall in the stretch";
                }
            }
        }
    }
    cyc_cpu_fast = {};
}

// ---- Fixture ROMs with every shortcut off and on ------------------------------

struct fixture_rom {
    const char *name;
    const char *path;
    int frames;
};

TEST(SpeedFixtures, ShortcutsLeaveTheSameMachine) {
    const fixture_rom roms[] = {
        {"ppu_picture", PPU_PICTURE_ROM, 8},
        {"ppu_sprites_many", PPU_SPRITES_MANY_ROM, 8},
        {"ppu_oam_corrupt", PPU_OAM_CORRUPT_ROM, 12},
        {"ppu_palette_corrupt", PPU_PALETTE_CORRUPT_ROM, 12},
        {"apu_tones", APU_TONES_ROM, 70},  // rendering stays off: batched to line 240's end
        {"demo", DEMO_ROM, 20},
    };
    // The fixtures leave the APU's frame interrupt enabled, which keeps
    // batching off; the frame counter is set as a game would set it.
    const auto start = [](const fixture_rom &rom, uint8_t align) {
        std::string why;
        EXPECT_TRUE(speed_start(rom.path, align, &why)) << why;
        apu_write(0x4017, 0x40);
    };
    for (const fixture_rom &rom : roms) {
        for (uint8_t align = 0; align < 4; align++) {
            const std::string what = std::string(rom.name) + " align " + std::to_string(align);
            speed_apply(speed_all_off);
            ASSERT_TRUE(speed_use_engine(SPEED_INTERPRETER));
            start(rom, align);
            const std::vector<speed_frame> off = speed_run(rom.frames, nullptr);
            // Native code with every shortcut on, then the interpreter alone;
            // where the ROM makes sound, native code again with the APU's
            // quiet ticks, then its sample blocks, then its stretches through
            // the channels' output changes, forced off.
            const std::string name = rom.name;
            const int runs = name == "apu_tones" || name == "demo" ? 5 : 2;
            for (int r = 0; r < runs; r++) {
                const speed_engine engine = r == 1 ? SPEED_INTERPRETER : SPEED_KNOWN_FETCH;
                static const char *const apu_runs[] = {"", ", interpreted", ", APU quiet ticks off",
                                                       ", APU sample blocks off", ", APU channel stretches off"};
                speed_apply(speed_all_on);
                cyc_switch_set(CYC_SWITCH_APU_QUIET_TICKS_OFF, r == 2);
                cyc_switch_set(CYC_SWITCH_APU_SAMPLE_BLOCKS_OFF, r == 3);
                cyc_switch_set(CYC_SWITCH_APU_CHANNEL_STRETCHES_OFF, r == 4);
                ASSERT_TRUE(speed_use_engine(engine));
                start(rom, align);
                const std::vector<speed_frame> on = speed_run(rom.frames, nullptr);
                speed_use_engine(SPEED_INTERPRETER);
                cyc_switch_set(CYC_SWITCH_APU_QUIET_TICKS_OFF, false);
                cyc_switch_set(CYC_SWITCH_APU_SAMPLE_BLOCKS_OFF, false);
                cyc_switch_set(CYC_SWITCH_APU_CHANNEL_STRETCHES_OFF, false);
                const std::string run = what + apu_runs[r];
                EXPECT_GT(cyc_stats.native_intervals.spans, 0u) << run;
                for (size_t f = 0; f < off.size(); f++) {
                    if (const char *part = off[f].differing_part(on[f])) {
                        ADD_FAILURE() << run << ": the " << part << " differs after frame " << f;
                        break;
                    }
                }
            }
        }
    }
}

// Without an audio output (a headless run without a WAV file) the channels'
// timers stand still and the APU's bulk path moves only the frame counter and
// the DMC's timer: the same machine as the APU ticked cycle by cycle, and the
// bulk path ran.
TEST(SpeedFixtures, SilentShortcutsLeaveTheSameMachine) {
    const fixture_rom roms[] = {
        {"apu_tones", APU_TONES_ROM, 70},
        {"demo", DEMO_ROM, 40},
    };
    for (const fixture_rom &rom : roms) {
        for (uint8_t align = 0; align < 4; align++) {
            const std::string what = std::string(rom.name) + " silent, align " + std::to_string(align);
            std::vector<speed_frame> runs[2];
            uint64_t spans = 0;
            for (int on = 0; on < 2; on++) {
                speed_switches s = on ? speed_all_on : speed_all_off;
                s.silent = true;
                speed_apply(s);
                ASSERT_TRUE(speed_use_engine(on ? SPEED_KNOWN_FETCH : SPEED_INTERPRETER));
                std::string why;
                ASSERT_TRUE(speed_start(rom.path, align, &why)) << why;
                ASSERT_EQ(cyc_audio_output.on, 0) << what;
                apu_write(0x4017, 0x40);
                const uint64_t before = cyc_stats.apu_spans;
                runs[on] = speed_run(rom.frames, nullptr);
                spans = cyc_stats.apu_spans - before;
            }
            speed_apply(speed_all_on);
            speed_use_engine(SPEED_INTERPRETER);
            EXPECT_GT(spans, 0u) << what << ": the APU never ran in bulk";
            for (size_t f = 0; f < runs[0].size(); f++) {
                if (const char *part = runs[0][f].differing_part(runs[1][f])) {
                    ADD_FAILURE() << what << ": the " << part << " differs after frame " << f;
                    break;
                }
            }
        }
    }
}

// ---- The interpreter's batching and its idle loops -----------------------------

// An NROM image: the setup (the frame interrupt off, two vertical blanks for
// the PPU to wake, $10, $11 and X zero, rendering and NMI on), then `loop`
// from $8026; the NMI counts in $11, the IRQ (which reads $4015) in $13.
std::vector<uint8_t> loop_image(const std::vector<uint8_t> &loop) {
    std::vector<uint8_t> image = nop_image(0);
    uint8_t *prg = image.data() + 16;
    const uint8_t setup[] = {
        0x78, 0xD8,                          // SEI, CLD
        0xA9, 0x40, 0x8D, 0x17, 0x40,        // LDA #$40, STA $4017
        0xA2, 0xFF, 0x9A,                    // LDX #$FF, TXS
        0x2C, 0x02, 0x20, 0x10, 0xFB,        // BIT $2002, BPL
        0x2C, 0x02, 0x20, 0x10, 0xFB,        // BIT $2002, BPL
        0xA9, 0x00, 0x85, 0x10, 0x85, 0x11,  // LDA #0, STA $10, STA $11
        0xA2, 0x00,                          // LDX #0
        0xA9, 0x1E, 0x8D, 0x01, 0x20,        // LDA #$1E, STA $2001
        0xA9, 0x80, 0x8D, 0x00, 0x20,        // LDA #$80, STA $2000
    };
    static_assert(sizeof setup == 0x26);
    memcpy(prg, setup, sizeof setup);
    memcpy(prg + 0x26, loop.data(), loop.size());
    const uint8_t nmi[] = {0xE6, 0x11, 0x40};  // INC $11, RTI
    memcpy(prg + 0x1000, nmi, sizeof nmi);
    const uint8_t irq[] = {0x48, 0xAD, 0x15, 0x40, 0xE6, 0x13, 0x68, 0x40};  // PHA, LDA $4015, INC $13, PLA, RTI
    memcpy(prg + 0x1100, irq, sizeof irq);
    const uint8_t vectors[] = {0x00, 0x90, 0x00, 0x80, 0x00, 0x91};
    memcpy(prg + 0x7FFA, vectors, sizeof vectors);
    return image;
}

// A hook site at the loop's start whose plug-in looks at the PPU and the
// cycle count, and declines.
uint64_t site_seen;
// Declined once, the site lets its instruction run.
bool site_at_loop(uint16_t pc) { return pc == 0x8026 && cyc_hook_declined_pc != pc; }
void site_look(uint16_t) {
    site_seen = cyc_trace_mix(site_seen, cyc_bus.cycles << 20 | uint64_t(cyc_ppu.scanline) << 9 | cyc_ppu.dot);
}

// The interpreter alone with every shortcut on leaves the machine of every
// shortcut off after every frame, whatever its loops do; only a loop that
// reads and keeps its registers has its further passes taken at once, and
// not where a plug-in looks at each pass.
TEST(SpeedInterpreter, IdleLoopsLeaveTheSameMachine) {
    struct loop_case {
        const char *name;
        std::vector<uint8_t> loop;
        bool passes_taken;
        bool site = false;
        bool irqs = false;  // the loop takes IRQs
    } cases[] = {
        {"reads only", {0xA5, 0x10, 0xF0, 0xFC}, true},                      // LDA $10, BEQ
        {"writes, registers kept", {0xE6, 0x10, 0xA9, 0x00, 0xF0, 0xFA}, false},  // INC $10, LDA #0, BEQ
        {"registers move", {0xE8, 0xA9, 0x00, 0xF0, 0xFB}, false},            // INX, LDA #0, BEQ
        {"reads only, a hook site at its start", {0xA5, 0x10, 0xF0, 0xFC}, false, true},
        {"jump to itself", {0x4C, 0x26, 0x80}, true},
        {"a status read", {0x2C, 0x02, 0x20, 0x4C, 0x26, 0x80}, true},     // BIT $2002, JMP
        {"a controller read", {0xAD, 0x16, 0x40, 0x4C, 0x26, 0x80}, false},  // LDA $4016, JMP
        // LDA $10, BEQ copied to $0300 and run there: CPU RAM, batched
        // opcode fetches, no passes.
        {"in CPU RAM",
         {0xA9, 0xA5, 0x8D, 0x00, 0x03, 0xA9, 0x10, 0x8D, 0x01, 0x03, 0xA9, 0xF0, 0x8D, 0x02, 0x03,
          0xA9, 0xFC, 0x8D, 0x03, 0x03, 0x4C, 0x00, 0x03},
         false},
        // After the first NMI, NMI off and RAM instructions of up to seven
        // cycles: the instruction under way when the frame ends takes its
        // last cycles from a budget, applied at the frame's end.
        // LDA $11, BEQ; LDA #0, STA $2000; INC $0200,X, DEC $0300,X, INX, JMP
        {"NMI off, long RAM instructions across each frame's end",
         {0xA5, 0x11, 0xF0, 0xFC, 0xA9, 0x00, 0x8D, 0x00, 0x20, 0xFE, 0x00, 0x02, 0xDE, 0x00, 0x03, 0xE8,
          0x4C, 0x2F, 0x80},
         true},
        // A pulse note of two half-frame steps every eight times round X, and
        // the status read stored after each batched pass: a read ahead of the
        // cycles taken before it sees the note end a pass late.
        // LDA #1, STA $4015; LDA #$10, STA $4000;
        // loop: LDA $4015, STA $0300,X, INX, BNE loop; INC $12, LDA $12, AND #7,
        // BNE loop; LDA #$18, STA $4003, JMP loop
        // The frame interrupt on and taken: a budget ends before its flag
        // rises, so the interrupt comes at the same cycle as on the bus.
        // LDA #0, STA $4017, CLI; INC $0200,X, INX, JMP
        {"the frame interrupt taken in a loop of RAM instructions",
         {0xA9, 0x00, 0x8D, 0x17, 0x40, 0x58, 0xFE, 0x00, 0x02, 0xE8, 0x4C, 0x2C, 0x80}, false, false, true},
        {"status reads of a note running out",
         {0xA9, 0x01, 0x8D, 0x15, 0x40, 0xA9, 0x10, 0x8D, 0x00, 0x40, 0xAD, 0x15, 0x40, 0x9D, 0x00, 0x03,
          0xE8, 0xD0, 0xF7, 0xE6, 0x12, 0xA5, 0x12, 0x29, 0x07, 0xD0, 0xEF, 0xA9, 0x18, 0x8D, 0x03, 0x40,
          0x4C, 0x30, 0x80},
         false},
    };
    for (const loop_case &c : cases) {
        const std::vector<uint8_t> image = loop_image(c.loop);
        for (uint8_t align = 0; align < 4; align++) {
            const std::string what = std::string(c.name) + ", align " + std::to_string(align);
            std::vector<speed_frame> runs[2];
            uint64_t seen[2];
            // At odd alignments both runs keep the trace: the passes taken at
            // once fold into it as the passes made one by one.
            const bool traced = align & 1;
            for (int on = 0; on < 2; on++) {
                speed_apply(speed_traced(on ? speed_all_on : speed_all_off, traced));
                ASSERT_TRUE(speed_use_engine(SPEED_INTERPRETER));
                ASSERT_TRUE(cyc_machine_load_ines(image.data(), image.size()));
                speed_start_loaded(align);
                cyc_machine_host host{};
                if (c.site) {
                    host.hook_site_active = site_at_loop;
                    host.hook_dispatch = site_look;
                }
                cyc_machine_install_services(&host);
                cyc_hooks_enabled = c.site;
                site_seen = 0;
                runs[on] = speed_run(8, nullptr);
                seen[on] = site_seen;
                cyc_hooks_enabled = 0;
                cyc_machine_install_services(nullptr);
            }
            EXPECT_EQ(seen[0], seen[1]) << what << ": the plug-in saw another machine";
            EXPECT_GT(cyc_stats.native_intervals.spans, 0u) << what << ": the interpreter never batched";
            EXPECT_EQ(cyc_stats.loop_cycles > 0, c.passes_taken) << what;
            EXPECT_GT(cyc_machine_ram()[0x11], 0) << what << ": no NMI ran";
            if (c.irqs) {
                EXPECT_GT(cyc_machine_ram()[0x13], 0) << what << ": no IRQ ran";
            }
            for (size_t f = 0; f < runs[0].size(); f++) {
                if (const char *part = runs[0][f].differing_part(runs[1][f])) {
                    ADD_FAILURE() << what << ": the " << part << " differs after frame " << f;
                    break;
                }
            }
        }
    }
    speed_apply(speed_all_on);
}

// PAL (every phase) and extra scanlines: no batching there, but the dot modes
// and the fast halves run, and must match the full model all the same.
TEST(SpeedFixtures, PalAndExtraScanlinesMatchTheFullModel) {
    struct variant {
        const char *name;
        const char *path;
        int region, extra_lines, frames;
    } variants[] = {
        {"demo, PAL", DEMO_ROM, 1, 0, 12},
        {"ppu_sprites_many, PAL", PPU_SPRITES_MANY_ROM, 1, 0, 8},
        {"demo, 40 extra scanlines", DEMO_ROM, 0, 40, 12},
    };
    for (const variant &v : variants) {
        for (uint8_t phase = 0; phase < (v.region ? 5 : 4); phase++) {
            const std::string what = std::string(v.name) + ", alignment " + std::to_string(phase);
            std::vector<speed_frame> runs[2];
            for (int on = 0; on < 2; on++) {
                speed_apply(on ? speed_all_on : speed_all_off);
                ASSERT_TRUE(speed_use_engine(on ? SPEED_KNOWN_FETCH : SPEED_INTERPRETER));
                ASSERT_TRUE(cyc_machine_set_region(v.region));
                std::string why;
                ASSERT_TRUE(speed_start(v.path, phase, &why)) << why;
                cyc_extra_lines.count = uint16_t(v.extra_lines);
                apu_write(0x4017, 0x40);
                runs[on] = speed_run(v.frames, nullptr);
                EXPECT_EQ(cyc_stats.native_intervals.spans, 0u) << what << ": batching ran";
            }
            speed_use_engine(SPEED_INTERPRETER);
            for (size_t f = 0; f < runs[0].size(); f++) {
                if (const char *part = runs[0][f].differing_part(runs[1][f])) {
                    ADD_FAILURE() << what << ": the " << part << " differs after frame " << f;
                    break;
                }
            }
        }
    }
    cyc_machine_set_region(0);
    cyc_extra_lines = {};
}

}  // namespace

// The composer's background record, kept by the PPU in every dot mode: the
// same record with every shortcut off and on, after every frame.
TEST(SpeedFixtures, BackgroundRecordMatchesTheFullModel) {
    const fixture_rom roms[] = {
        {"ppu_picture", PPU_PICTURE_ROM, 6},
        {"ppu_palette_corrupt", PPU_PALETTE_CORRUPT_ROM, 6},
        {"demo", DEMO_ROM, 12},
    };
    std::vector<uint8_t> payload(CYC_BACKGROUND_PAYLOAD);
    cyc_presentation_background_enable(true);
    for (const fixture_rom &rom : roms) {
        for (uint8_t align = 0; align < 4; align++) {
            const std::string what = std::string(rom.name) + " align " + std::to_string(align);
            std::vector<std::vector<uint8_t>> runs[2];
            for (int on = 0; on < 2; on++) {
                speed_apply(on ? speed_all_on : speed_all_off);
                ASSERT_TRUE(speed_use_engine(on ? SPEED_KNOWN_FETCH : SPEED_INTERPRETER));
                std::string why;
                ASSERT_TRUE(speed_start(rom.path, align, &why)) << why;
                apu_write(0x4017, 0x40);
                cyc_presentation_background_enable(true);
                for (int f = 0; f < rom.frames; f++) {
                    cyc_machine_run_frame();
                    ASSERT_EQ(cyc_presentation_background_save(payload.data(), (int)payload.size()),
                              (int)CYC_BACKGROUND_PAYLOAD);
                    runs[on].push_back(payload);
                }
            }
            speed_apply(speed_all_on);
            speed_use_engine(SPEED_INTERPRETER);
            for (size_t f = 0; f < runs[0].size(); f++) {
                if (runs[0][f] != runs[1][f]) {
                    ADD_FAILURE() << what << ": the background record differs after frame " << f;
                    break;
                }
            }
        }
    }
    cyc_presentation_background_enable(false);
}
