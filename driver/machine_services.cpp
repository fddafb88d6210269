// What the driver offers the machine it runs: the hook sites, the end-of-frame
// statistics of the hooks and the mod call interface, and the after-RTS hook
// of that interface, which batched cycles tolerate.
#include "driver/hooks.h"
#include "driver/modcall.h"
#include "machine/machine.h"

static void on_frame_end() {
    cyc_hooks_flush_stats();
    cyc_mod_flush_call_stats();
}

void cyc_driver_install_machine_services() {
    static const cyc_machine_host host = {cyc_hooks_site_active, cyc_hooks_dispatch, on_frame_end, cyc_mod_rts_hook};
    cyc_machine_install_services(&host);
}
