// The run loop: runs one video frame, decides for every instruction whether
// translated code, a RAM view or the interpreter executes it, runs hook-site
// plug-ins before the instruction at a declared site, and keeps the cycle
// statistics and profiles.
#include "cartridge/cart.h"
#include "cartridge/fds.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/native.h"
#include "machine/ramview.h"

void cyc_machine_install_services(const cyc_machine_host *host) {
    cyc_machine_host h = host ? *host : cyc_machine_host{};
    if (!h.hook_site_active) h.hook_site_active = cyc_machine_no_hook_site;
    if (!h.hook_dispatch) h.hook_dispatch = cyc_machine_no_hook_dispatch;
    if (!h.frame_end) h.frame_end = cyc_machine_no_frame_end;
    cyc_machine_services = h;
}

const cyc_run_units *cyc_run_stand_ins;

#define UNIT(member, real, ...) (cyc_run_stand_ins ? cyc_run_stand_ins->member(__VA_ARGS__) : real(__VA_ARGS__))

static inline void cpu_step() { UNIT(cpu_step, cyc_cpu_step); }
static inline void cpu_reset() { UNIT(cpu_reset, cyc_cpu_reset); }
static inline void cpu_halted_step() { UNIT(cpu_halted_step, cyc_cpu_halted_step); }
static inline bool native_has_entry(uint16_t pc) { return UNIT(native_has_entry, cyc_native_has_entry, pc); }
static inline void native_dispatch() { UNIT(native_dispatch, cyc_native_dispatch); }
static inline int ramview_find(uint16_t pc) { return UNIT(ramview_find, cyc_ramview_find, pc); }
static inline void ramview_run(int view) { UNIT(ramview_run, cyc_ramview_run, view); }
static inline void ramview_note_interp(uint16_t pc) { UNIT(ramview_note_interp, cyc_ramview_note_interp, pc); }
static inline void ramview_frame_event() { UNIT(ramview_frame_event, cyc_ramview_frame_event); }

#undef UNIT

// One pass over the hook site at the PC. Returns false when no site is active
// there (the instruction is to run); true after its plug-ins ran.
static bool hook_site_pass() {
    if (!cyc_hooks_enabled) return false;
    cyc_hook_exit_flag = 0;
    uint16_t pc = cyc_cpu.pc;
    if (!cyc_machine_services.hook_site_active(pc)) return false;
    // Plug-ins see an exact machine, never one with cycles still batched,
    // and may change it.
    cyc_bus_fast_flush();
    cyc_cpu_loop_pass_forget();
    cyc_machine_services.hook_dispatch(pc);
    // Plug-ins that leave the PC where it was declined: the site's own
    // instruction then runs once without re-entering them.
    if (cyc_cpu.pc == pc) cyc_hook_declined_pc = pc;
    return true;
}

static void profile_instruction(uint16_t pc, bool in_rom, bool ram_code) {
    if (cyc_profile_pages && in_rom) {
        cyc_profile_pages[((uint32_t)cyc_bus_prg_page(pc) << 15) | (pc & 0x7FFFu)]++;
    } else if (ram_code) {
        if (cyc_profile_pcs) cyc_profile_pcs[pc]++;
        uint8_t op;
        if (cyc_profile_opcodes && cyc_machine_peek(pc, &op)) cyc_profile_opcodes[pc][op >> 3] |= (uint8_t)(1u << (op & 7));
    }
}

void cyc_machine_step() {
    if (cyc_cpu.halted) {
        cpu_halted_step();
        return;
    }
    const uint16_t pc = cyc_cpu.pc;
    // The entry test looks at the PRG ROM mapping itself.
    if (cyc_native_enabled && !cyc_native_blocked && native_has_entry(pc)) {
        uint64_t t0 = cyc_machine_cycles();
        cyc_bus_fast_enable();
        native_dispatch();
        cyc_bus_fast_disable();
        cyc_stats.native_cycles += cyc_machine_cycles() - t0;
        return;
    }
    const bool in_rom = cyc_cart_addr_in_prg_rom(pc);
    if (cyc_native_enabled) {
        // While native code is blocked, only views in PRG RAM of a board
        // that may hold them still run. Views hold code in RAM: none starts
        // in PRG ROM.
        bool views = !in_rom && (!cyc_native_blocked || (pc >= 0x6000 && pc < 0x8000 && cyc_board_mmc1_wram_eligible()));
        int view = views ? ramview_find(pc) : -1;
        if (view >= 0) {
            uint64_t t0 = cyc_machine_cycles();
            ramview_run(view);
            uint64_t d = cyc_machine_cycles() - t0;
            cyc_stats.native_cycles += d;
            cyc_stats.ramview_cycles += d;
            return;
        }
    }

    uint64_t t0 = cyc_machine_cycles();
    bool ram_code = pc < 0x2000 || (pc >= 0x6000 && !in_rom);
    profile_instruction(pc, in_rom, ram_code);
    if (ram_code) ramview_note_interp(pc);
    if (cyc_run_stand_ins) {
        cpu_step();
    } else {
        // Batched cycles may stay pending after the instruction: the next
        // cycle that takes the bus, or the run loop before anything outside
        // looks, applies them. Batching is off again for whatever runs next.
        cyc_bus_fast_enable_interpreter();
        cyc_cpu_step_batched(in_rom, !cyc_profile_pages);
        cyc_cpu_fast.enabled = 0;
    }
    uint64_t d = cyc_machine_cycles() - t0;
    if (pc < 0x2000) cyc_stats.interp_ram_cycles += d;
    else if (in_rom) cyc_stats.interp_rom_cycles += d;
    else if (pc < 0x6000) cyc_stats.interp_io_cycles += d;
    else cyc_stats.interp_wram_cycles += d;
}

void cyc_machine_run_frame() {
    cyc_cpu_loop_pass_forget();
    cyc_frame_done = 0;
    cyc_stop_flag = 0;
    if (cyc_cpu.reset_requested) {
        // A request while the CPU is not already coming out of power-on is
        // the reset button, whose line also resets part of the APU.
        if (!cyc_cpu.reset_pending) cyc_apu_soft_reset();
        cpu_reset();
    }
    for (;;) {
        while (!cyc_stop_flag) {
            if (hook_site_pass()) continue;  // a plug-in may have moved the PC to another site
            cyc_machine_step();
            cyc_hook_declined_pc = -1;
        }
        cyc_bus_fast_flush();
        // STOP: the frame ended, or the PPU reached the capture scanline.
        if (!cyc_capture_hit) break;
        cyc_capture_hit = 0;
        if (cyc_capture_callback) cyc_capture_callback();
        if (cyc_frame_done) break;
        cyc_stop_flag = 0;
    }
    ramview_frame_event();
    cyc_machine_services.frame_end();
    if (cyc_fds_is_loaded()) {
        cyc_fds_audio_flush_events();
        cyc_fds_hle_frame();
    }
    cyc_frame_count++;
}

static int run_until_return(uint16_t pc, uint8_t s) {
    for (;;) {
        if (cyc_cpu.pc == pc && cyc_cpu.s == s) return CYC_RUN_RETURNED;
        if (cyc_stop_flag) return CYC_RUN_STOPPED;
        if (cyc_cpu.halted) return CYC_RUN_HALTED;
        // The callee pulled more from the stack than it pushed.
        if ((int8_t)(uint8_t)(cyc_cpu.s - s) > 0) return CYC_RUN_UNWOUND;
        if (hook_site_pass()) continue;
        cyc_machine_step();
        cyc_hook_declined_pc = -1;
    }
}

int cyc_machine_run_until_return(uint16_t pc, uint8_t s) {
    cyc_cpu_loop_pass_forget();
    const int r = run_until_return(pc, s);
    cyc_bus_fast_flush();
    return r;
}

void cyc_machine_cpu_snapshot(cyc_cpu_snapshot *out) {
    out->pc = cyc_cpu.pc;
    out->a = cyc_cpu.a;
    out->x = cyc_cpu.x;
    out->y = cyc_cpu.y;
    out->s = cyc_cpu.s;
    out->p = cyc_cpu_p_reported();
    out->nmi_pending = cyc_cpu.nmi_pending;
    out->irq_pending = cyc_cpu.irq_pending;
}

void cyc_machine_cpu_power_on() {
    cyc_cpu_power_on();
    cyc_ramview_build_index();
}

uint64_t cyc_machine_profile_slots() { return (uint64_t)cyc_cart.prg_pages * 32768; }

void cyc_machine_split_profile_index(uint32_t index, uint32_t *page, uint16_t *address) {
    *page = index >> 15;
    *address = (uint16_t)((index & 0x7FFF) | 0x8000);
}
