// The run loop's decisions: when a frame ends, the capture point, the reset
// before a frame, halted steps, native code versus RAM views versus the
// interpreter with their cycle statistics and profiles, hook sites, and the
// result codes of running a subroutine until it returns.
//
// The CPU, dispatcher and RAM views are scripted stand-ins installed into the
// run loop, the hook sites the test's own machine services; an interpreted step costs
// `step_cycles` bus cycles, a halted step one, and each then runs the test's
// `on_step`.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cartridge/cart.h"
#include "cartridge/cart_fixture.h"
#include "machine/apu.h"
#include "machine/blocks.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"

namespace {
// What the stand-ins do and what they saw: a test starts from a new one.
struct run_script {
    std::string calls;  // S step, H halted step, R reset, D dispatch, V view run, K hook dispatch
    int step_cycles = 2;
    std::function<void()> on_step;
    int32_t native_entry = -1;  // PC with a translated entry
    int native_run_cycles = 0;
    int32_t view_pc = -1;
    int view_cycles = 0;
    std::vector<uint16_t> noted_interp;
    std::vector<uint16_t> hook_sites;
    std::function<void(uint16_t)> on_hook;
    int frame_services = 0;
    uint8_t fast_enabled_in_dispatch = 0;
    int captures = 0;
};
run_script script;

void run_cycles(int n) {
    for (int i = 0; i < n; i++) {
        cyc_bus_cycle_begin(cyc_cpu.pc, CYC_KIND_READ);
        cyc_bus_cycle_end(0);
    }
}

void stand_in_cpu_step() {
    script.calls += 'S';
    run_cycles(script.step_cycles);
    if (script.on_step) script.on_step();
}
void stand_in_cpu_reset() {
    script.calls += 'R';
    cyc_cpu.reset_requested = 0;
}
uint8_t stand_in_cpu_halted_step() {
    script.calls += 'H';
    run_cycles(1);
    if (script.on_step) script.on_step();
    return 0;
}
bool stand_in_native_has_entry(uint16_t pc) { return pc == script.native_entry; }
void stand_in_native_dispatch() {
    script.calls += 'D';
    script.fast_enabled_in_dispatch = cyc_cpu_fast.enabled;
    run_cycles(script.native_run_cycles);
    cyc_cpu.pc = 0x8000;  // control left the translated code
}
int stand_in_ramview_find(uint16_t pc) { return pc == script.view_pc ? 7 : -1; }
void stand_in_ramview_run(int view) {
    script.calls += view == 7 ? 'V' : '?';
    run_cycles(script.view_cycles);
    cyc_cpu.pc = 0x8000;
}
void stand_in_ramview_note_interp(uint16_t pc) { script.noted_interp.push_back(pc); }
void stand_in_ramview_frame_event() { script.frame_services++; }

// The program's services, as the driver's hook registry would answer: a
// site whose plug-ins just declined is not active.
bool test_site_active(uint16_t pc) {
    if ((int32_t)pc == cyc_hook_declined_pc) return false;
    for (uint16_t s : script.hook_sites)
        if (s == pc) return true;
    return false;
}
void test_hook_dispatch(uint16_t pc) {
    script.calls += 'K';
    if (script.on_hook) script.on_hook(pc);
}
void test_frame_end() {
    script.frame_services++;
}
const cyc_machine_host test_services = {test_site_active, test_hook_dispatch, test_frame_end, nullptr};
const cyc_run_units stand_ins = {
    stand_in_cpu_step,         stand_in_cpu_reset,      stand_in_cpu_halted_step,
    stand_in_native_has_entry, stand_in_native_dispatch, stand_in_ramview_find,
    stand_in_ramview_run,      stand_in_ramview_note_interp, stand_in_ramview_frame_event,
};

class RunLoopTest : public ::testing::Test {
  protected:
    std::vector<uint8_t> prg;

    void SetUp() override {
        cyc_machine_reset_state();
        script = {};
        prg.assign(32 * 1024, 0xEA);
        test_cart_image img;
        img.prg = prg.data();
        img.prg_size = (uint32_t)prg.size();
        img.prg_ram = 8192;
        test_cart_load(img);
        cyc_bus.tick = 1;
        cyc_cpu.pc = 0xC000;
        cyc_cpu.s = 0xFD;
        cyc_machine_install_services(&test_services);
        cyc_run_stand_ins = &stand_ins;
    }
    void TearDown() override {
        cyc_run_stand_ins = nullptr;
        cyc_machine_install_services(nullptr);
        test_cart_unload();
    }

    // The PPU's part: STOP with frame_done after n steps.
    void end_frame_after(int n) {
        script.on_step = [n, count = 0]() mutable {
            if (++count == n) cyc_stop_flag = cyc_frame_done = 1;
        };
    }
};

// ---- Frames -------------------------------------------------------------------

TEST_F(RunLoopTest, frame_ends_at_the_first_stop_with_frame_done) {
    end_frame_after(5);
    cyc_machine_run_frame();
    EXPECT_EQ(script.calls, "SSSSS");
    EXPECT_EQ(cyc_frame_count, 1u);
    EXPECT_EQ(script.frame_services, 2);
    EXPECT_EQ(cyc_bus.cycles, 10u);
    end_frame_after(2);
    cyc_machine_run_frame();  // STOP and frame_done are cleared first
    EXPECT_EQ(script.calls, "SSSSSSS");
    EXPECT_EQ(cyc_frame_count, 2u);
}

TEST_F(RunLoopTest, capture_point_calls_back_once_and_the_frame_goes_on) {
    script.on_step = [count = 0]() mutable {
        ++count;
        if (count == 3) cyc_stop_flag = cyc_capture_hit = 1;
        if (count == 6) cyc_stop_flag = cyc_frame_done = 1;
    };
    cyc_capture_callback = [] {
        script.captures++;
        EXPECT_EQ(script.calls, "SSS");
    };
    cyc_machine_run_frame();
    EXPECT_EQ(script.captures, 1);
    EXPECT_EQ(script.calls, "SSSSSS");
    EXPECT_EQ(cyc_capture_hit, 0);
    EXPECT_EQ(cyc_frame_count, 1u);
}

TEST_F(RunLoopTest, stop_without_capture_or_frame_done_ends_the_frame) {
    script.on_step = [] { cyc_stop_flag = 1; };
    cyc_machine_run_frame();
    EXPECT_EQ(script.calls, "S");
    EXPECT_EQ(cyc_frame_count, 1u);
}

TEST_F(RunLoopTest, requested_reset_runs_before_the_frame) {
    cyc_cpu.reset_requested = 1;
    end_frame_after(1);
    cyc_machine_run_frame();
    EXPECT_EQ(script.calls, "RS");
    end_frame_after(1);
    cyc_machine_run_frame();
    EXPECT_EQ(script.calls, "RSS");
}

TEST_F(RunLoopTest, reset_button_reaches_the_apu_and_power_on_leaves_it) {
    // A channel enabled with a count, both interrupt flags up, five-step mode
    // with the inhibit clear.
    const auto raise = [] {
        cyc_apu_reset();
        cyc_apu.len[0].enabled = 1;
        cyc_apu.len[0].counter = 9;
        cyc_apu.frame_irq = cyc_apu.frame_irq_out = cyc_apu.dmc_irq = 1;
        cyc_apu.five_step = 1;
    };
    for (const bool power_on : {true, false}) {
        SCOPED_TRACE(power_on ? "power-on" : "reset button");
        raise();
        cyc_cpu.reset_requested = 1;
        cyc_cpu.reset_pending = power_on;  // power-on leaves the CPU in its reset
        end_frame_after(1);
        cyc_machine_run_frame();
        EXPECT_EQ(cyc_apu.len[0].enabled, power_on ? 1 : 0);
        EXPECT_EQ(cyc_apu.len[0].counter, power_on ? 9 : 0);
        EXPECT_EQ(cyc_apu.frame_irq | cyc_apu.frame_irq_out | cyc_apu.dmc_irq, power_on ? 1 : 0);
        EXPECT_EQ(cyc_apu.five_step, 1);
        EXPECT_EQ(cyc_apu.irq_inhibit, 0);
    }
}

TEST_F(RunLoopTest, halted_cpu_steps_are_single_reads_and_frames_still_end) {
    cyc_cpu.halted = 1;
    script.native_entry = 0xC000;
    end_frame_after(4);
    cyc_machine_run_frame();
    EXPECT_EQ(script.calls, "HHHH");
    EXPECT_EQ(cyc_bus.cycles, 4u);
    EXPECT_EQ(cyc_frame_count, 1u);
}

// ---- Step: native code, RAM views, interpreter ---------------------------------

TEST_F(RunLoopTest, translated_entry_runs_with_batching_switched_on_around_it) {
    script.native_entry = 0xC000;
    script.native_run_cycles = 9;
    cyc_machine_step();
    EXPECT_EQ(script.calls, "D");
    EXPECT_EQ(script.fast_enabled_in_dispatch, 1);
    EXPECT_EQ(cyc_cpu_fast.enabled, 0);
    EXPECT_EQ(cyc_stats.native_cycles, 9u);
    EXPECT_EQ(cyc_stats.interp_rom_cycles, 0u);
}

TEST_F(RunLoopTest, without_native_every_instruction_is_interpreted) {
    script.native_entry = 0xC000;
    script.view_pc = 0xC000;
    cyc_native_enabled = 0;
    cyc_machine_step();
    EXPECT_EQ(script.calls, "S");
    EXPECT_EQ(cyc_stats.native_cycles, 0u);
    EXPECT_EQ(cyc_stats.interp_rom_cycles, 2u);
}

TEST_F(RunLoopTest, ram_view_counts_toward_native_and_view_cycles) {
    cyc_cpu.pc = 0x0300;
    script.view_pc = 0x0300;
    script.view_cycles = 4;
    cyc_machine_step();
    EXPECT_EQ(script.calls, "V");
    EXPECT_EQ(cyc_stats.native_cycles, 4u);
    EXPECT_EQ(cyc_stats.ramview_cycles, 4u);
    EXPECT_TRUE(script.noted_interp.empty());
}

TEST_F(RunLoopTest, blocked_native_code_still_runs_views_only_in_prg_ram_of_eligible_boards) {
    cyc_native_blocked = 1;
    script.native_entry = 0xC000;
    cyc_machine_step();
    EXPECT_EQ(script.calls, "S");
    cyc_cpu.pc = 0x0300;
    script.view_pc = 0x0300;
    cyc_machine_step();
    EXPECT_EQ(script.calls, "SS");
}

struct StatCase {
    uint16_t pc;
    uint64_t *counter;
    bool ram_code;
};

TEST_F(RunLoopTest, interpreted_cycles_are_classed_by_the_instruction_address) {
    const StatCase cases[] = {
        {0x0300, &cyc_stats.interp_ram_cycles, true},
        {0x1FFF, &cyc_stats.interp_ram_cycles, true},
        {0xC000, &cyc_stats.interp_rom_cycles, false},
        {0x4500, &cyc_stats.interp_io_cycles, false},
        {0x6000, &cyc_stats.interp_wram_cycles, true},
    };
    for (const StatCase &sc : cases) {
        SCOPED_TRACE(sc.pc);
        SetUp();
        cyc_cpu.pc = sc.pc;
        cyc_machine_step();
        EXPECT_EQ(*sc.counter, 2u);
        EXPECT_EQ(cyc_stats.interp_ram_cycles + cyc_stats.interp_rom_cycles +
                      cyc_stats.interp_io_cycles + cyc_stats.interp_wram_cycles,
                  2u);
        EXPECT_EQ(script.noted_interp.size(), sc.ram_code ? 1u : 0u);
    }
    SetUp();
    cyc_cart.prg_off[7] = CYC_PRG_RAM;  // $F000 shows PRG RAM: counts as RAM code
    cyc_cpu.pc = 0xF000;
    cyc_machine_step();
    EXPECT_EQ(cyc_stats.interp_wram_cycles, 2u);
    EXPECT_EQ(script.noted_interp.size(), 1u);
}

TEST_F(RunLoopTest, profiles_count_rom_by_page_and_ram_code_by_address_and_opcode) {
    std::vector<uint32_t> pages(cyc_machine_profile_slots());
    std::vector<uint32_t> pcs(65536);
    std::vector<uint8_t[32]> opcodes(65536);
    EXPECT_EQ(pages.size(), 8u * 32768);
    cyc_profile_pages = pages.data();
    cyc_profile_pcs = pcs.data();
    cyc_profile_opcodes = opcodes.data();
    cyc_cpu.pc = 0xD234;  // page 5 of the ROM
    cyc_machine_step();
    EXPECT_EQ(pages[(5u << 15) | 0x5234], 1u);
    cyc_bus.ram[0x300] = 0xA9;
    cyc_cpu.pc = 0x0300;
    cyc_machine_step();
    EXPECT_EQ(pcs[0x300], 1u);
    EXPECT_EQ(opcodes[0x300][0xA9 >> 3], 1u << (0xA9 & 7));
    EXPECT_EQ(pcs[0xD234], 0u);
    cyc_profile_pages = nullptr;
    cyc_profile_pcs = nullptr;
    cyc_profile_opcodes = nullptr;
}

TEST_F(RunLoopTest, profile_index_splits_into_page_and_address) {
    uint32_t page;
    uint16_t address;
    cyc_machine_split_profile_index((5u << 15) | 0x1234, &page, &address);
    EXPECT_EQ(page, 5u);
    EXPECT_EQ(address, 0x9234);
}

// ---- Hook sites ---------------------------------------------------------------

TEST_F(RunLoopTest, declined_hook_site_runs_its_instruction_once_then_is_live_again) {
    cyc_hooks_enabled = 1;
    script.hook_sites = {0xC000};
    script.on_step = [count = 0]() mutable {
        cyc_cpu.pc = 0xC000;  // loops back onto the site
        if (++count == 2) cyc_stop_flag = cyc_frame_done = 1;
    };
    cyc_machine_run_frame();
    EXPECT_EQ(script.calls, "KSKS");
}

TEST_F(RunLoopTest, plugin_that_moves_to_another_site_runs_that_site_before_any_step) {
    cyc_hooks_enabled = 1;
    script.hook_sites = {0xC000, 0xC100};
    script.on_hook = [](uint16_t pc) {
        if (pc == 0xC000) cyc_cpu.pc = 0xC100;
    };
    end_frame_after(1);
    cyc_machine_run_frame();
    EXPECT_EQ(script.calls, "KKS");
    EXPECT_EQ(cyc_hook_declined_pc, -1);
}

TEST_F(RunLoopTest, stop_raised_by_a_plugin_ends_the_frame_before_the_step) {
    cyc_hooks_enabled = 1;
    script.hook_sites = {0xC000};
    script.on_hook = [](uint16_t) { cyc_stop_flag = 1; };
    cyc_machine_run_frame();
    EXPECT_EQ(script.calls, "K");
    EXPECT_EQ(cyc_frame_count, 1u);
}

TEST_F(RunLoopTest, hook_sites_are_ignored_while_hooks_are_disabled) {
    script.hook_sites = {0xC000};
    end_frame_after(1);
    cyc_machine_run_frame();
    EXPECT_EQ(script.calls, "S");
}

// ---- Run until return ---------------------------------------------------------

struct ReturnCase {
    const char *name;
    std::function<void()> step;
    int expect;
    const char *calls;
};

TEST_F(RunLoopTest, run_until_return_result_codes) {
    // The caller's frame: return to $C003 with S = $FD.
    const ReturnCase cases[] = {
        {"returned", [] { if (cyc_cpu.pc == 0xC001) { cyc_cpu.pc = 0xC003; cyc_cpu.s = 0xFD; } else cyc_cpu.pc = 0xC001; }, 0, "SS"},
        {"stopped", [] { cyc_stop_flag = 1; }, 1, "S"},
        {"unwound", [] { cyc_cpu.s = 0xFF; }, 2, "S"},
        {"halted", [] { cyc_cpu.halted = 1; }, 3, "S"},
    };
    for (const ReturnCase &rc : cases) {
        SCOPED_TRACE(rc.name);
        SetUp();
        cyc_cpu.s = 0xFB;  // inside the call: the return address is pushed
        script.on_step = rc.step;
        EXPECT_EQ(cyc_machine_run_until_return(0xC003, 0xFD), rc.expect);
        EXPECT_EQ(script.calls, rc.calls);
    }
}

TEST_F(RunLoopTest, run_until_return_checks_before_the_first_step_and_never_clears_stop) {
    cyc_cpu.pc = 0xC003;
    cyc_cpu.s = 0xFD;
    EXPECT_EQ(cyc_machine_run_until_return(0xC003, 0xFD), 0);
    cyc_cpu.pc = 0xC000;
    cyc_stop_flag = 1;
    EXPECT_EQ(cyc_machine_run_until_return(0xC003, 0xFD), 1);
    EXPECT_EQ(cyc_stop_flag, 1);
    EXPECT_EQ(script.calls, "");
}

TEST_F(RunLoopTest, run_until_return_rechecks_after_a_hook_dispatch) {
    cyc_hooks_enabled = 1;
    script.hook_sites = {0xC000};
    script.on_hook = [](uint16_t) {  // a plug-in that returns for the routine
        cyc_cpu.pc = 0xC003;
        cyc_cpu.s = 0xFD;
    };
    cyc_cpu.s = 0xFB;
    EXPECT_EQ(cyc_machine_run_until_return(0xC003, 0xFD), 0);
    EXPECT_EQ(script.calls, "K");
}

TEST_F(RunLoopTest, cpu_snapshot_reports_registers_and_pending_interrupts) {
    cyc_cpu.pc = 0x1234;
    cyc_cpu.a = 1;
    cyc_cpu.x = 2;
    cyc_cpu.y = 3;
    cyc_cpu.s = 4;
    cyc_cpu.nmi_pending = 1;
    cyc_cpu_snapshot snap;
    cyc_machine_cpu_snapshot(&snap);
    EXPECT_EQ(snap.pc, 0x1234);
    EXPECT_EQ(snap.a, 1);
    EXPECT_EQ(snap.x, 2);
    EXPECT_EQ(snap.y, 3);
    EXPECT_EQ(snap.s, 4);
    EXPECT_EQ(snap.nmi_pending, 1);
    EXPECT_EQ(snap.irq_pending, 0);
    EXPECT_EQ(snap.p & 0x30, 0);
}

}  // namespace
