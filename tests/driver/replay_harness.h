// The game window's frame as the replay recorder sees it, in this process: a
// machine booted from an image, and each frame's calls in the window's order
// (pads to the game module and the ports, cheats, the policy word, the begin
// step, the frame, the end step).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/build_info.h"
#include "driver/cheat.h"
#include "driver/game_module.h"
#include "driver/replay.h"
#include "driver/replay_reader.h"
#include "driver/state.h"
#include "machine/blocks.h"
#include "machine/machine.h"
#include "support/scratch.h"

inline std::vector<uint8_t> harness_read_image(const std::string &path) {
    std::vector<uint8_t> bytes;
    char message[256];
    plat_read_file(path.c_str(), bytes, message, sizeof message);
    return bytes;
}

// Power-on of `image` as the program does it before its first frame.
inline bool harness_boot(const std::vector<uint8_t> &image) {
    cyc_machine_reset_state();
    if (!cyc_machine_set_region(0) || !cyc_machine_load_ines(image.data(), image.size())) return false;
    cyc_machine_power_on(0);
    cyc_machine_cpu_power_on();
    return true;
}

// One window frame with these pads and extra words.
inline void harness_frame(uint8_t pad0, uint8_t pad1 = 0, uint32_t word0 = 0, uint32_t word1 = 0,
                          uint32_t view_mode = 0) {
    uint8_t pads[2] = {pad0, pad1};
    const uint8_t gathered[2] = {pad0, pad1};
    const uint32_t words[2] = {word0, word1};
    game_module_set_pads(pads, 2);
    game_module_set_extra_inputs(words, 2);
    game_module_input(pads);
    cyc_machine_set_pad(0, pads[0]);
    cyc_machine_set_pad(1, pads[1]);
    cyc_cheat_frame((int32_t)cyc_frame_count);
    cyc_replay_set_policy(view_mode);
    cyc_replay_frame_begin(gathered, game_module_pad_record, pads);
    game_module_frame_begin();
    cyc_machine_run_frame();
    game_module_frame_end();
    cyc_replay_frame_end();
}

// A cheat command scheduled as an input script would.
inline void harness_cheat(int32_t frame, const char *text) {
    cyc_cheat_command c;
    char message[96];
    ASSERT_TRUE(cyc_cheat_parse(text, &c, message, sizeof message)) << message;
    ASSERT_TRUE(cyc_cheat_schedule(frame, &c));
}

// The environment of one recording, restored afterwards.
struct harness_env {
    std::vector<std::string> names;
    void set(const char *name, const char *value) {
        names.push_back(name);
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~harness_env() {
        for (const std::string &n : names) unsetenv(n.c_str());
    }
};

// The segment files of a finished recording, by number.
inline std::string harness_segment(const char *base, uint32_t number, const char *suffix = "") {
    char name[1600];
    snprintf(name, sizeof name, "%s-%06u.cycreplay%s", base, number, suffix);
    return name;
}

// The program this test was linked as.
inline cyc_replay_identity harness_identity() {
    return {cyc_build_program_name, cyc_build_info.expected_prg_hash, cyc_build_info.expected_metadata_hash};
}
