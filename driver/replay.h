// Replay recording: a rolling, segmented record of a window session that a
// bug report can carry and a headless run can repeat.
//
// Each segment is a text file "<base>-NNNNNN.cycreplay" that starts with a
// header and a CYCSTATE checkpoint beside it ("<segment>.state"), then holds
// one group of lines per frame: the cheat writes (P) and disk events (D) since
// the last frame, the light gun (Z), the extra input words (E), the input
// bytes (I), and after the frame the machine's hashes and registers (H).
// Beside it lie copies of the settings file (".config.ini") and of the mod
// catalog's state (".mods.toml"). Segments rotate every 600 frames and
// whenever something happens that the lines cannot reproduce; the oldest are
// removed so that at most 360 segments and the history limit of checkpoints
// stay on disk.
//
// Everything here runs on the main thread. Files are written by the replay
// writer thread (driver/replay_writer.h): the frame loop only formats lines
// and copies them into its ring, and a full ring stops recording instead of
// stalling the game.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- The window's calls --------------------------------------------------
// Reads the settings (TOBRIN_REPLAY_*), resets the recorder and starts
// recording when the mod policy allows; false when recording is off.
bool cyc_replay_init(const char *game_id);
// The settings file whose copy goes beside every segment (null or empty: the
// window's default is used by its caller).
void cyc_replay_set_rom_path(const char *path);
// The game module's view mode, every frame; a change starts a new segment.
void cyc_replay_set_policy(uint32_t word);
// Before the frame runs (after cheats): the pads gathered for the frame, the
// four given to the game module, and the two applied to the machine.
void cyc_replay_frame_begin(const uint8_t gathered[2], const uint8_t module[4], const uint8_t applied[2]);
// After the frame and the game module's frame end.
void cyc_replay_frame_end();
// Every frame that cannot be recorded (an online match): closes the segment;
// the next recorded frame opens one with "recording resumed".
void cyc_replay_pause(const char *reason);
// Ends recording: the writer drains and is joined, the cost summary printed.
void cyc_replay_stop();

// ---- The mod policy ----------------------------------------------------------
// After the mod selection changed or the plug-ins started: with a catalog
// whose package "tobrin.developer.replay" declares "replay-capture", recording
// is allowed only while the trusted plug-in "tobrin.replay-capture" runs.
void cyc_replay_apply_policy();
void cyc_replay_feature_on();
void cyc_replay_feature_off();

// ---- Notifications while recording ------------------------------------------
void cyc_replay_note_poke(uint16_t address, uint8_t value);
void cyc_replay_note_disk(char what, int side);

// ---- What the recorder holds, for tests and reports --------------------------
struct cyc_replay_status {
    bool enabled, started, segment_open, paused, failed;
    uint32_t segments;            // the newest segment's number
    uint32_t oldest;              // the oldest kept segment's number
    uint32_t frames_per_segment;
    uint64_t history_limit;       // bytes of checkpoints
    uint64_t kept_bytes;          // checkpoint bytes of the kept segments
    uint64_t frames;              // frames recorded (H lines queued)
    uint64_t checkpoints;
    uint32_t peak_fill;           // the writer queue's highest fill, bytes
    const char *folder;
    const char *base_path;
};
void cyc_replay_get_status(cyc_replay_status *out);

// The reasons of a new segment, as its WHY line gives them (1 to 6; any
// other number gives "").
const char *cyc_replay_reason_text(int reason);
