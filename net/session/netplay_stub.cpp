// Stand-in until online play lands: settings come from the defaults and the
// environment, and a session that is asked for is refused with a reason.
#include <cstdlib>
#include <cstring>

#include "net/session/netplay.h"
#include "platform/plat.h"

namespace {
nes_netplay_settings pending;
bool launch_pending = false;
bool guest = false;
char end_reason[97] = "";
}  // namespace

void nes_netplay_settings_default(nes_netplay_settings *out) {
    memset(out, 0, sizeof *out);
    out->seats = 2;
    out->delay = 2;
    out->rollback_mode = 1;
    out->session_id = 1;
    strcpy(out->bind_address, "0.0.0.0:7777");
}

void nes_netplay_settings_from_env(nes_netplay_settings *io) {
    const char *v = plat_env("NES_NETPLAY");
    if (v && v[0]) io->enabled = atoi(v) != 0;
}

void nes_netplay_load_settings(nes_netplay_settings *out) {
    if (launch_pending) *out = pending;
    else nes_netplay_settings_default(out);
    nes_netplay_settings_from_env(out);
    guest = out->enabled && out->seat != 0;
}

bool nes_netplay_has_launch() { return launch_pending; }

void nes_netplay_set_launch(const nes_netplay_settings *settings) {
    launch_pending = settings != nullptr;
    if (settings) pending = *settings;
}

bool nes_netplay_is_guest() { return guest; }

int nes_netplay_start(const nes_netplay_settings *settings, const char *) {
    launch_pending = false;
    if (!settings || !settings->enabled) return 0;
    strcpy(end_reason, "netplay_unavailable");
    return -1;
}

int nes_netplay_run_start() { return 0; }
bool nes_netplay_active() { return false; }
int nes_netplay_admit_frame(uint32_t) { return 1; }
bool nes_netplay_frame_is_replay() { return false; }
void nes_netplay_apply_input(uint8_t pads[2]) { pads[0] = pads[1] = 0; }
void nes_netplay_frame_end() {}
void nes_netplay_request_drain() {}
bool nes_netplay_match_over() { return true; }
void nes_netplay_end() {}
const char *nes_netplay_end_reason() { return end_reason; }
void nes_netplay_register_session_keys() {}
