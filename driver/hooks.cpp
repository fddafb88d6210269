// Hook sites and plug-ins: the registry, the per-site lists built from the
// build's declared sites, the dispatch the run loop performs at a site, the
// content check and the statistics.
//
// Contents:
//   [registry]  registration, enabling, queries
//   [build]     binding plug-ins to sites; whether hooks are active
//   [dispatch]  site test, dispatch with the simulated RTS, content check
//   [stats]     per-frame events and totals
#include "driver/hooks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/build_info.h"
#include "driver/modcall.h"
#include "platform/digest.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ring.h"

namespace {

// Registration runs from static initialisers of other files, before main:
// everything here is zero-initialised data, ready before any of them.
cyc_hook_plugin registry[CYC_HOOKS_MAX_PLUGINS];
int plugin_count;
int enabled_count;
void (*change_callback)();

cyc_hook_site_slot *slots;  // one per declared site once built
uint8_t site_bitmap[65536 / 8];
cyc_hook_stats totals;
bool table_valid;
bool isolated;

uint32_t site_count() {
    return cyc_build_info.hook_site_count;
}
const cyc_hook_site &site_at(uint32_t i) {
    return cyc_build_info.hook_sites[i];
}

}  // namespace

// ---- [registry] -----------------------------------------------------------

int cyc_hooks_register(const char *site_name, uint16_t pc, cyc_hook_fn fn) {
    if (!site_name || !*site_name || !fn) return 0;
    for (int i = 0; i < plugin_count; i++) {
        if (strcmp(registry[i].name, site_name) == 0)
            return registry[i].pc == pc && registry[i].fn == fn;
    }
    if (plugin_count == CYC_HOOKS_MAX_PLUGINS) return 0;
    registry[plugin_count++] = cyc_hook_plugin{site_name, pc, 0, fn};
    return 1;
}

int cyc_hooks_enable(const char *site_name, int on) {
    if (!site_name) return 0;
    for (int i = 0; i < plugin_count; i++) {
        cyc_hook_plugin &p = registry[i];
        if (strcmp(p.name, site_name) != 0) continue;
        uint32_t want = on ? 1 : 0;
        if (p.enabled == want) return 1;
        p.enabled = want;
        enabled_count += want ? 1 : -1;
        if (change_callback) change_callback();
        return 1;
    }
    return 0;
}

int cyc_hooks_plugin_get(int index, const char **name, uint16_t *pc, uint32_t *enabled,
                         cyc_hook_fn *fn) {
    if (index < 0 || index >= plugin_count) return 0;
    const cyc_hook_plugin &p = registry[index];
    if (name) *name = p.name;
    if (pc) *pc = p.pc;
    if (enabled) *enabled = p.enabled;
    if (fn) *fn = p.fn;
    return 1;
}

int cyc_hooks_plugin_count() {
    return plugin_count;
}
int cyc_hooks_enabled_count() {
    return enabled_count;
}
void cyc_hooks_set_change_callback(void (*callback)()) {
    change_callback = callback;
}

// ---- [build] --------------------------------------------------------------

bool cyc_hooks_build() {
    free(slots);
    slots = nullptr;
    memset(site_bitmap, 0, sizeof site_bitmap);
    totals = cyc_hook_stats{};
    bool ok = true;
    const uint32_t n = site_count();
    if (n) {
        slots = (cyc_hook_site_slot *)calloc(n, sizeof *slots);
        if (!slots) {
            fprintf(stderr, "[cyc hooks] out of memory for %u hook sites\n", n);
            ok = false;
        }
    }
    for (uint32_t i = 0; slots && i < n; i++) {
        uint16_t pc = site_at(i).pc;
        site_bitmap[pc >> 3] |= uint8_t(1u << (pc & 7));
    }

    for (int p = 0; (slots || !n) && p < plugin_count; p++) {
        const cyc_hook_plugin &plugin = registry[p];
        const char *plugin_name = plugin.name ? plugin.name : "?";
        bool joined = false;
        for (uint32_t i = 0; i < n; i++) {
            const cyc_hook_site &site = site_at(i);
            bool match = site.name ? strcmp(site.name, plugin.name) == 0 : site.pc == plugin.pc;
            if (!match) continue;
            cyc_hook_site_slot &slot = slots[i];
            if (site.pc != plugin.pc) {
                fprintf(stderr,
                        "[cyc hooks] plugin %s registered at $%04X, but game.toml declares that "
                        "site at $%04X\n",
                        plugin_name, plugin.pc, site.pc);
                ok = false;
            } else if (slot.plugin_count == CYC_HOOKS_MAX_PER_SITE) {
                fprintf(stderr, "[cyc hooks] more than %d plugins at site %s $%04X\n",
                        (int)CYC_HOOKS_MAX_PER_SITE, site.name ? site.name : "", site.pc);
                ok = false;
            } else {
                slot.plugins[slot.plugin_count++] = p;
                joined = true;
            }
        }
        if (!joined) {
            fprintf(stderr,
                    "[cyc hooks] plugin %s registered at $%04X: this program declares no such "
                    "[[mod_function_hook]] site (game.toml)\n",
                    plugin_name, plugin.pc);
            ok = false;
        }
    }

    table_valid = ok;
    // Hooks come on only after a build: the machine then asks this file.
    cyc_driver_install_machine_services();
    change_callback = cyc_hooks_refresh_active;
    cyc_hooks_refresh_active();
    return ok;
}

void cyc_hooks_set_isolated(bool blocked) {
    isolated = blocked;
    cyc_hooks_refresh_active();
}

void cyc_hooks_refresh_active() {
    bool on = table_valid && !isolated && site_count() > 0 && enabled_count > 0;
    cyc_hooks_enabled = on ? 1 : 0;
    // A declined mark must not outlive the hooks: the site would be skipped
    // once when they come back.
    if (!on) cyc_hook_declined_pc = -1;
}

// ---- [dispatch] -----------------------------------------------------------

bool cyc_hooks_site_active(uint16_t pc) {
    if (!(site_bitmap[pc >> 3] >> (pc & 7) & 1)) return false;
    if (cyc_hook_declined_pc == (int32_t)pc) return false;
    // A pending interrupt is taken first; the site comes up again when its
    // code is reached afterwards.
    return !cyc_cpu_interrupt_waiting();
}

// The RTS of the subroutine whose first instruction is the site, in zero
// cycles and without the bus: the return address comes straight from RAM.
static void simulated_rts() {
    cyc_cpu_regs &r = cyc_cpu;
    uint8_t lo = cyc_bus.ram[0x100 | uint8_t(r.s + 1)];
    uint8_t hi = cyc_bus.ram[0x100 | uint8_t(r.s + 2)];
    r.s = uint8_t(r.s + 2);
    r.pc = uint16_t((hi << 8 | lo) + 1);
    if (cyc_cpu_rts_hook) cyc_cpu_rts_hook();
}

void cyc_hooks_dispatch(uint16_t pc) {
    if (!slots) return;
    const uint32_t n = site_count();
    for (uint32_t i = 0; i < n; i++) {
        const cyc_hook_site &site = site_at(i);
        cyc_hook_site_slot &slot = slots[i];
        if (site.pc != pc || slot.plugin_count == 0) continue;
        // Bank switching may map other code at the site's address.
        if (!cyc_hooks_site_content_ok(&site)) {
            slot.mismatches++;
            totals.mismatches++;
            continue;
        }
        for (int k = 0; k < slot.plugin_count; k++) {
            const cyc_hook_plugin &plugin = registry[slot.plugins[k]];
            if (!plugin.enabled || !plugin.fn) continue;
            slot.total_calls++;
            slot.frame_calls++;
            totals.calls++;
            if (plugin.fn(pc)) {
                slot.total_handled++;
                slot.frame_handled++;
                totals.handled++;
                simulated_rts();
                return;
            }
            if (cyc_cpu.pc != pc) return;  // the callback moved the PC itself
        }
    }
}

bool cyc_hooks_site_content_ok(const cyc_hook_site *site) {
    if (site->check_length > 16) return false;
    if (site->check_length == 0) return true;
    uint8_t bytes[16];
    for (uint32_t i = 0; i < site->check_length; i++) {
        if (!cyc_machine_peek(uint16_t(site->pc + i), &bytes[i])) return false;
    }
    return crc32_buffer(bytes, site->check_length) == site->check_value;
}

// ---- [stats] --------------------------------------------------------------

void cyc_hooks_flush_stats() {
    if (!slots) return;
    const uint32_t n = site_count();
    for (uint32_t i = 0; i < n; i++) {
        cyc_hook_site_slot &slot = slots[i];
        if (!slot.frame_calls) continue;
        uint32_t handled = slot.frame_handled < 0xFFFFu ? slot.frame_handled : 0xFFFFu;
        cyc_ring_event3(CYC_EV_MOD_HOOK, site_at(i).pc, i + (handled << 16), slot.frame_calls);
        slot.frame_calls = 0;
        slot.frame_handled = 0;
    }
}

void cyc_hooks_stats(int site_index, cyc_hook_stats *out) {
    if (site_index < 0) {
        *out = totals;
    } else if (slots && (uint32_t)site_index < site_count()) {
        const cyc_hook_site_slot &slot = slots[site_index];
        *out = cyc_hook_stats{slot.total_calls, slot.total_handled, slot.mismatches};
    } else {
        *out = cyc_hook_stats{};
    }
}
