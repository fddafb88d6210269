// Online play as the program driver and the game-module host start, run and
// end it.
#pragma once

#include <cstdint>

// The launch settings of one online match. The driver reads only `enabled`
// and otherwise hands the record on whole.
struct nes_netplay_settings {
    int32_t enabled;  // nonzero: online play is configured
    int32_t seat;
    int32_t seats;
    int32_t input_player;
    int32_t delay;
    int32_t rollback_mode;
    uint32_t session_id;
    char bind_address[64];
    char peer[128];
};

void nes_netplay_settings_default(nes_netplay_settings *out);
void nes_netplay_settings_from_env(nes_netplay_settings *io);
void nes_netplay_load_settings(nes_netplay_settings *out);
bool nes_netplay_has_launch();
void nes_netplay_set_launch(const nes_netplay_settings *settings);
bool nes_netplay_is_guest();

// 0: nothing to start, or started; negative: refused (see the end reason).
int nes_netplay_start(const nes_netplay_settings *settings, const char *image_path);
// Before the headless loop; nonzero when the session could not start.
int nes_netplay_run_start();
bool nes_netplay_active();
// 0 wait, 1 a live tick, 2 a replayed tick.
int nes_netplay_admit_frame(uint32_t extra_bits);
bool nes_netplay_frame_is_replay();
void nes_netplay_apply_input(uint8_t pads[2]);
void nes_netplay_frame_end();
void nes_netplay_request_drain();
bool nes_netplay_match_over();
void nes_netplay_end();
const char *nes_netplay_end_reason();
void nes_netplay_register_session_keys();
