// The lobby as the program driver calls it: the headless lobby self-test.
#pragma once

#include <cstdint>

struct kest_netplay_ops;
struct nes_netplay_settings;

// From NES_LOBBY_SELFTEST: "host" 1, "guest" 2, anything else 0.
int nes_lobby_selftest_role();
// Start the network front end for this game; null on failure.
const kest_netplay_ops *nes_lobby_init(const char *game_name, const char *image_path);
// Create or join a room and wait for a launch; 0 on success.
int nes_lobby_selftest_run(int32_t round, nes_netplay_settings *out);
void nes_lobby_return_to_room(const void *launcher_record, const char *message);
void nes_lobby_selftest_report(uint32_t round);
void nes_lobby_shutdown();
