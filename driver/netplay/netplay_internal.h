// What the files of the running match share: the session, the boot
// handshake and the frame bridge.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/session/nes/netplay_settings_internal.h"

struct knet_link_session;
struct knet_rb_driver;

struct nes_netplay_session {
    knet_link_session *link;
    int32_t active;
    int32_t seats;
    int32_t slot;  // a spectator's equals `seats`
    int32_t spectator;
    int32_t input_player;
    int32_t delay;       // 0..20; the pacing module changes it
    int32_t prediction;  // 0 or 2..32
    int32_t rollback;
    uint32_t seat_mask;  // 0: every seat
    int32_t session_id;
    int32_t relay;
    char peer[64];  // the endpoint the link was aimed at; empty: it learns its peer
    uint16_t local_row;
    int32_t published;
    int32_t sram_sync;  // -1 automatic, 0 off, 1 on
    int32_t boot_done, caps_made, caps_sent, boot_sent;
    // the host's wait, with every record in, for the round trip that sets
    // the delay the match needs
    int32_t start_delay_waiting, start_delay_done;
    uint32_t start_delay_wait_ms;
    int32_t ended;
    char end_reason[96];
    char reason_text[96];
    char session_text[512];
    char expected_reference[64];
    uint8_t local_caps[96];
    uint8_t seat_caps[4][96];
    uint32_t caps_mask;
    uint8_t *boot_packet;
    uint32_t boot_packet_size;
    uint32_t start_ms;
    uint32_t last_published;
};

extern nes_netplay_session nes_netplay_s;

// Sets the reason text (and nothing else).
void nes_netplay_set_reason(const char *word);
// The match ends with that reason unless it has ended already.
void nes_netplay_end_with(const char *reason);
// The rollback driver of the process (created on first use; null when it
// cannot be allocated).
knet_rb_driver *nes_netplay_driver();
// The NES host binding: the driver's start with the snapshot ring, and its
// stop.
bool nes_netplay_driver_start();
void nes_netplay_driver_stop();
// The frame bridge's per-match state back to nothing.
void nes_netplay_bridge_reset();
// The frame bridge's publish (the driver's host slot).
void nes_netplay_bridge_publish(uint32_t tick, const uint16_t *rows, int32_t count, int32_t replay);
// The link's fill-row callback.
struct knet_input_sample;
void nes_netplay_fill_sample(uint32_t tick, knet_input_sample *sample, void *session);
// The rollback blob's machine: state buffers and the frame's pad record.
void nes_netplay_install_machine();
// Capability record and boot packet.
constexpr size_t NES_CAPS_SIZE = 96;
constexpr size_t NES_BOOT_HEADER = 448;
void nes_netplay_fill_capabilities(uint8_t record[96]);
bool nes_netplay_check_capabilities(const uint8_t *record, size_t size);
bool nes_netplay_check_boot_packet(const uint8_t *packet, size_t size);
int nes_netplay_bootstrap();
uint8_t *nes_netplay_save_memory_blob(size_t *size);
bool nes_netplay_apply_save_memory(const uint8_t *blob, size_t size);
// The scripted-input table of NES_NET_TEST_INPUT: false on a bad file.
bool nes_netplay_read_test_input(const char *path);
void nes_netplay_clear_test_input();
// The row of the last entry at or before the tick, 0 before the first; -1
// when the table is empty.
int32_t nes_netplay_test_input_row(uint32_t tick);
// The pad NES_NET_TEST_PAD plays at a tick (seed, start tick).
uint8_t nes_netplay_test_pad(uint32_t seed, uint32_t start, uint32_t tick);
