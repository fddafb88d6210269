// Hook sites and plug-ins: places in the game's code, declared by the build,
// where native callbacks of the game module run before the game's own
// instruction, and may take over the subroutine there by returning through a
// simulated RTS.
//
// The run loop asks cyc_hooks_site_active before each instruction while
// hooks are active (cyc_hooks_enabled) and calls cyc_hooks_dispatch when it
// is true; translated code at a site leaves the dispatcher first
// (cyc_native_hook_exit).
#pragma once

#include <cstdint>

// A declared site: a row of the build record's table. 16 bytes.
struct cyc_hook_site {
    const char *name;  // "vtr." module "." site; null: plug-ins match by PC alone
    uint16_t pc;       // CPU address of the site's first instruction
    uint8_t
        check_length;  // code bytes at pc the content check covers: 0 none, above 16 never matches
    uint8_t pad;       // 0
    uint32_t check_value;  // CRC-32 of those bytes as the build found them
};
static_assert(sizeof(cyc_hook_site) == 16, "hook-site rows are 16 bytes");

// A callback bound to a site. Nonzero result: handled, skip the game's
// subroutine (the site must then be the first instruction of a subroutine).
typedef int (*cyc_hook_fn)(uint32_t pc);

// A registered plug-in.
struct cyc_hook_plugin {
    const char *name;  // the site it serves; not copied, must outlive the process
    uint16_t pc;       // the site PC it expects
    uint32_t enabled;  // 0 or 1; every plug-in starts disabled
    cyc_hook_fn fn;
};

enum {
    CYC_HOOKS_MAX_PLUGINS = 128,
    CYC_HOOKS_MAX_PER_SITE = 8,
};

// What cyc_hooks_build makes for each declared site.
struct cyc_hook_site_slot {
    int32_t plugins[CYC_HOOKS_MAX_PER_SITE];  // registry indexes, in registration order
    int32_t plugin_count;
    uint32_t frame_calls;
    uint32_t frame_handled;
    uint64_t total_calls;
    uint64_t total_handled;
    uint64_t mismatches;
};

struct cyc_hook_stats {
    uint64_t calls;
    uint64_t handled;
    uint64_t mismatches;
};

// 1 registered (or this very registration exists already), 0 refused: no
// name, no callback, the name taken with another PC or callback, or the
// registry full.
int cyc_hooks_register(const char *site_name, uint16_t pc, cyc_hook_fn fn);
// 1 when a plug-in of that name exists (its state is then `on`), else 0.
int cyc_hooks_enable(const char *site_name, int on);
// 1 and the plug-in's fields (any out pointer may be null), or 0 for an index
// outside the registry.
int cyc_hooks_plugin_get(int index, const char **name, uint16_t *pc, uint32_t *enabled,
                         cyc_hook_fn *fn);
int cyc_hooks_plugin_count();
int cyc_hooks_enabled_count();
// Run whenever a plug-in's enabled state changes.
void cyc_hooks_set_change_callback(void (*callback)());
// Binds the plug-ins to the build's declared sites. False when a plug-in
// names a site at another PC, a site would get more than 8 plug-ins, or a
// plug-in found no site (each reported on stderr); hooks then stay inactive.
bool cyc_hooks_build();
bool cyc_hooks_site_active(uint16_t pc);
void cyc_hooks_dispatch(uint16_t pc);
// The site's code bytes are mapped at its PC (CRC-32 of its check bytes).
bool cyc_hooks_site_content_ok(const cyc_hook_site *site);
// After each frame: a "mod.hook" event per site called this frame.
void cyc_hooks_flush_stats();
// site_index < 0: the totals; an index outside the sites: zeros.
void cyc_hooks_stats(int site_index, cyc_hook_stats *out);
// An isolated scope (a game subroutine called for module code) blocks hooks.
void cyc_hooks_set_isolated(bool blocked);
// Recomputes cyc_hooks_enabled.
void cyc_hooks_refresh_active();
