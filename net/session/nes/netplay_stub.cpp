// Stand-in for the session until the match runs over the peer link: a match
// that is asked for is refused with a reason.
#include <cstring>

#include "net/session/netplay.h"

namespace {
char end_reason[97] = "";
}  // namespace

int nes_netplay_start(const nes_netplay_settings *settings, const char *) {
    nes_netplay_set_launch(nullptr);
    if (!settings || !settings->enabled) return 0;
    strcpy(end_reason, "netplay_unavailable");
    return -1;
}

int nes_netplay_start_session(const nes_netplay_settings *) { return -1; }
void nes_netplay_teardown() {}
int32_t nes_netplay_local_slot() { return -1; }
int32_t nes_netplay_input_player() { return 0; }
int nes_netplay_run_start() { return 0; }
int nes_netplay_boot_barrier() { return 0; }
bool nes_netplay_active() { return false; }
int nes_netplay_admit_frame(uint32_t) { return 1; }
int nes_netplay_admit_frame_ex(uint32_t, uint32_t) { return 1; }
bool nes_netplay_frame_is_replay() { return false; }
void nes_netplay_apply_input(uint8_t pads[2]) { pads[0] = pads[1] = 0; }
void nes_netplay_frame_end() {}
void nes_netplay_request_drain() {}
bool nes_netplay_match_over() { return true; }
uint32_t nes_netplay_sim_tick() { return 0; }
void nes_netplay_end() {}
const char *nes_netplay_end_reason() { return end_reason; }
int nes_netplay_fork_digests(uint32_t *, uint32_t *) { return 0; }
int nes_netplay_fork_info(uint32_t *, const char **) { return 0; }
