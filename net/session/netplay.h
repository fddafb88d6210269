// Online play of the NES program: the launch settings of one match, the
// identities the seats compare, the session start and teardown, the boot
// handshake and the per-frame bridge that the headless loop and the window
// loop run every frame through.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Launch settings --------------------------------------------------------
// One online match as this instance takes part in it. Filled from a lobby
// launch record (or the defaults), then field by field from the NES_NET_*
// variables; the session start clamps and refuses.
struct nes_netplay_settings {
    int32_t enabled;         // nonzero: start an online match
    int32_t slot;            // local seat (0 = host)
    int32_t seats;           // player seats
    uint32_t occupied_mask;  // bit n: seat n takes part; 0 every seat below `seats`
    int32_t spectator;       // nonzero: only watches
    int32_t spectator_slot;  // the relay slot a spectator receives through
    int32_t input_player;    // which local pad (0..3) feeds this seat
    int32_t delay;           // input delay in ticks
    int32_t prediction;      // 0: the rollback driver's default
    int32_t rollback;        // 1 rollback, 0 lockstep
    int32_t session_id;      // carried in every datagram
    char bind[64];           // "host:port"
    char peer[64];           // empty: learn the peer from its first datagram
    int32_t transport;       // 0 UDP, 1 ICE, 2 LAN
    int32_t force_turn;      // the match runs over a relayed path
    int32_t relay;           // input through the lobby server's relay
    char session_config[512];  // "nes-session/1" text, a "sha256:" reference, or empty
};

void nes_netplay_settings_default(nes_netplay_settings *settings);
void nes_netplay_settings_from_env(nes_netplay_settings *settings);
// A copy of the record waits for the next load; null clears it.
void nes_netplay_set_launch(const nes_netplay_settings *settings);
bool nes_netplay_has_launch();
// 1 and the pending record (which is no longer pending), else 0.
int nes_netplay_take_launch(nes_netplay_settings *settings);
// The pending launch record or the defaults, then the environment; sets the
// guest flag.
void nes_netplay_load_settings(nes_netplay_settings *settings);
bool nes_netplay_is_guest();
// What follows a match that ends or cannot start, as the lines that report
// it say: a match the lobby arranged returns to the lobby; one started from
// the environment (NES_NETPLAY) ends the program.
const char *nes_netplay_what_follows();
void nes_netplay_set_profile_players(int32_t n);
int32_t nes_netplay_profile_players();
void nes_netplay_set_unqualified(int32_t flag);
int32_t nes_netplay_unqualified();
// Negative clears the override; 0..3 sets it until a running session has
// published a nonzero tick; above 3 clears it.
void nes_netplay_set_input_player(int32_t n);
int32_t nes_netplay_input_player_override();

// Integer with a base prefix (decimal, "0x" hexadecimal, leading "0" octal),
// trailing characters ignored: false when no digit was converted.
bool nes_netplay_parse_prefixed(const char *text, long long *out);

// ---- Identity -----------------------------------------------------------------
// "0.2.0+" and the first twelve hexadecimal digits of the running
// executable's SHA-256, or "0.2.0+unhashed" when it cannot be read.
const char *nes_netplay_build_id();
const uint8_t *nes_netplay_build_digest();
uint32_t nes_netplay_build_fold();
// Tests: hash this file instead of the running executable (null: the
// executable again; an unreadable path makes an unhashed build). Forgets
// what was hashed.
void nes_netplay_identity_set_exe(const char *path);
// Hashes the ROM file: false (nothing changed) when it cannot be read whole.
bool nes_netplay_hash_rom(const char *path);
const char *nes_netplay_rom_sha256();  // 64 lowercase hexadecimal digits, or empty
uint32_t nes_netplay_rom_fold();
// The eight big-endian words XORed; 0 becomes 1.
uint32_t nes_netplay_fold(const uint8_t digest[32]);
// "sha256:" and the unpadded base64url SHA-256 of the text (50 characters);
// `out` holds at least 51 bytes.
void nes_netplay_session_reference(const char *text, char *out);
// Unpadded base64url of any bytes; `out` holds 4 * n / 3 + 2 bytes.
void nes_netplay_base64url(const uint8_t *data, size_t n, char *out);
const char *nes_netplay_profile_name(const char *model);
uint32_t nes_netplay_profile_bit(const char *model);
bool nes_netplay_profile_ok(uint32_t bit, uint32_t mask_a, uint32_t mask_b);
// "input" anew, "timing" and "vw" when no key of that name exists yet.
void nes_netplay_register_session_keys();

// ---- Session start and teardown -----------------------------------------------
// 0: nothing to start, or started; negative: refused (see the end reason).
int nes_netplay_start(const nes_netplay_settings *settings, const char *image_path);
int nes_netplay_start_session(const nes_netplay_settings *settings);
void nes_netplay_teardown();
// Tells the other seats at once that this one leaves (the teardown says it
// again): a player who quits, or a program asked to end, is not taken for a
// lost connection.
void nes_netplay_say_goodbye();
bool nes_netplay_active();
int32_t nes_netplay_local_slot();
int32_t nes_netplay_input_player();
const char *nes_netplay_end_reason();
// The other player's name as the lobby knew it (shown on the match line);
// null or empty forgets it.
void nes_netplay_set_peer_name(const char *name);
// One short line about the running match: the other player, the round trip
// and the frames re-simulated so far; false (and "") without a session.
bool nes_netplay_status_line(char *out, size_t size);

// ---- Boot handshake -------------------------------------------------------------
// Before the first frame: 0 go on, nonzero refused (see the end reason).
int nes_netplay_run_start();
int nes_netplay_boot_barrier();
// Called about 30 times a second while the boot barrier waits for the other
// player, with the time waited and the limit (ms), so that a window can say
// what it waits for and how to leave; null: none.
typedef void (*nes_netplay_wait_hook)(uint32_t waited_ms, uint32_t limit_ms, void *user);
void nes_netplay_set_wait_hook(nes_netplay_wait_hook hook, void *user);

// ---- Per-frame bridge -----------------------------------------------------------
// 0 wait, 1 a live tick, 2 a replayed tick; 1 also without a session.
int nes_netplay_admit_frame(uint32_t pad);
int nes_netplay_admit_frame_ex(uint32_t pad, uint32_t extra);
// The same after the local row is set.
int nes_netplay_frame_step();
// Between frames: reads and answers the link without admitting a tick, so
// that a frame loop waiting for its next frame still answers the other seat
// within a millisecond.
void nes_netplay_idle();
bool nes_netplay_frame_is_replay();
// True once after the pacing held this seat to bring it in step with the
// other (it had run ahead): the frame loop starts its deadline again from
// now instead of running the held time up.
bool nes_netplay_pace_restart();
void nes_netplay_apply_input(uint8_t pads[2]);
void nes_netplay_frame_end();
void nes_netplay_request_drain();
bool nes_netplay_match_over();
uint32_t nes_netplay_sim_tick();
void nes_netplay_end();
int nes_netplay_fork_digests(uint32_t *local, uint32_t *peer);
int nes_netplay_fork_info(uint32_t *tick, const char **partition);
