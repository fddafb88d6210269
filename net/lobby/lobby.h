// This program's side of the netplay front end, as the program driver and the
// launcher entry call it, and the headless lobby self-test.
#pragma once

#include <cstddef>
#include <cstdint>

struct kest_netplay_ops;
struct kest_netplay_launch;
struct kest_netplay_match_caps;
struct knet_lobby_caps_hooks;
struct nes_netplay_settings;

// Where the player's display name is kept between runs. The program installs
// its settings' name here before it starts the front end; until it does, no
// name is loaded and a name given is not kept.
struct nes_lobby_name_store {
    bool (*load)(char *out, size_t size);
    bool (*save)(const char *name);
};
void nes_lobby_set_name_store(const nes_lobby_name_store *store);

// Starts the front end for this game once (the ROM is hashed and the session
// keys registered on every call); the front end's table, null on failure.
const kest_netplay_ops *nes_lobby_init(const char *game_name, const char *rom_path);
// 1 with the NES launch settings of a ready launch record, else 0.
int nes_lobby_fill_settings(const kest_netplay_launch *launch, nes_netplay_settings *out);
// After a match: a non-empty message becomes the front end's error code; a
// launcher host record (kui_host_desc) is marked for the return to the room.
void nes_lobby_return_to_room(const void *host_record, const char *message);
void nes_lobby_shutdown();
// The engine key "nes_session" of the match caps, and the caps the game fills.
const knet_lobby_caps_hooks *nes_lobby_caps_hooks();
void nes_lobby_fill_caps(const void *engine_arg, kest_netplay_match_caps *caps);

// From NES_LOBBY_SELFTEST: "host" 1, "guest" 2, anything else 0.
int nes_lobby_selftest_role();
// Create or join a room and wait for a launch: 0 with the settings, or -1 not
// started or no role, -2 connect failed, -3 no welcome in time, -5 create or
// LAN join failed, -10 timed out, -11 fill launch failed, -12 launch not ready.
int nes_lobby_selftest_run(int32_t round, nes_netplay_settings *out);
void nes_lobby_selftest_report(uint32_t round);
// After a self-test match: back to the room and the report. A guest with no
// round left (`last`) leaves the room instead of taking its seat again: the
// host would start the next match with it as its program ends, and wait for
// it until the connection's limit.
void nes_lobby_selftest_after_match(uint32_t round, bool last);
