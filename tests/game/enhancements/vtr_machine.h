// The game-shaped test ROM in the machine, with the game module's per-frame
// calls around each frame as the headless loop makes them: extra input
// words, the input slot, the frame, the frame end.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/build_info.h"
#include "driver/game_module.h"
#include "driver/hooks.h"
#include "driver/modcall.h"
#include "driver/state.h"
#include "machine/machine.h"
#include "machine/native.h"
#include "platform/plat.h"
#include "vtr_fixture.h"

inline std::vector<uint8_t> vtr_rom_image() {
    std::vector<uint8_t> image;
    char msg[256];
    EXPECT_TRUE(plat_read_file(SYNTH_ROM, image, msg, sizeof msg)) << msg;
    return image;
}

// The image (with a patch of PRG bytes: offset, value) powered on, the
// hooks bound, the options applied, and the start-up frames run.
inline bool vtr_boot(std::vector<uint8_t> image, bool translated,
                     const std::vector<std::pair<uint32_t, uint8_t>> &prg_patch = {}) {
    for (const auto &[offset, value] : prg_patch) image[16 + offset] = value;
    if (!cyc_machine_load_ines(image.data(), image.size())) return false;
    char msg[256];
    if (!cyc_native_install_tables(translated ? &cyc_build_native_tables : nullptr, msg, sizeof msg)) return false;
    cyc_machine_power_on(0);
    cyc_machine_cpu_power_on();
    cyc_native_enabled = translated;
    if (!cyc_hooks_build()) return false;
    vtr_test_reset();
    vtr_on_options_applied(nullptr);
    for (int i = 0; i < 4; i++) cyc_machine_run_frame();
    return true;
}

// One frame with the given extra input words (bit 0 L, bit 1 R) and pads.
inline void vtr_frame(uint32_t word1 = 0, uint32_t word2 = 0, uint8_t pad1 = 0, uint8_t pad2 = 0) {
    const uint32_t words[2] = {word1, word2};
    game_module_set_extra_inputs(words, 2);
    uint8_t pads[2] = {pad1, pad2};
    game_module_input(pads);
    cyc_machine_set_pad(0, pads[0]);
    cyc_machine_set_pad(1, pads[1]);
    cyc_machine_run_frame();
    game_module_frame_end();
}

// The ROM in its co-op scenario: only the actor loop reaches the co-op
// sites, the player stands with hp 20 at (100, 150) in a stage ($004A =
// $38), co-op is on and play starts at the first loop begin.
inline bool vtr_coop_scenario(bool translated = false,
                              const std::vector<std::pair<uint32_t, uint8_t>> &prg_patch = {}) {
    if (!vtr_boot(vtr_rom_image(), translated, prg_patch)) return false;
    const std::pair<uint16_t, uint8_t> setup[] = {
        {0x0781, 1}, {0x004A, 0x38}, {0x03E5, 20}, {0x0486, 100}, {0x04CB, 150}};
    for (const auto &[address, value] : setup) cyc_mod_poke(address, value);
    vtr_coop_enable(true, 0);
    vtr_controls_refresh_hooks();
    vtr_frame();
    return vtr_coop_running();
}

inline std::vector<uint8_t> vtr_ram() {
    std::vector<uint8_t> out(0x800);
    for (uint16_t a = 0; a < 0x800; a++) out[a] = cyc_mod_peek(a);
    return out;
}

inline std::vector<uint8_t> vtr_chr() {
    std::vector<uint8_t> out(0x2000);
    for (uint16_t a = 0; a < 0x2000; a++) out[a] = cyc_mod_chr_read(a);
    return out;
}

// The machine and co-op state of a frame, as one line: the frame count and
// a hash of RAM and of the co-op record as a save writes it.
inline std::string vtr_coop_hash_line() {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
    };
    const std::vector<uint8_t> ram = vtr_ram();
    mix(ram.data(), ram.size());
    static std::vector<uint8_t> chunk(VTR_COOP_CHUNK_BYTES);
    vtr_coop_state_save(chunk.data(), VTR_COOP_CHUNK_BYTES);
    mix(chunk.data(), chunk.size());
    return std::to_string(cyc_frame_count) + ":" + std::to_string(h);
}

// Saves the machine before frame `at`, runs `frame` for ten frames from
// there, and loads the state back: the run stands before frame `at` again.
template <typename Frame>
inline void vtr_save_detour_load(int at, Frame frame) {
    uint8_t *state = nullptr;
    size_t size = 0;
    char msg[256];
    ASSERT_TRUE(cyc_state_save_buffer(&state, &size, msg, sizeof msg)) << msg;
    for (int f = at; f < at + 10; f++) frame(f);
    const bool loaded = cyc_state_load_buffer(state, size, msg, sizeof msg);
    free(state);
    ASSERT_TRUE(loaded) << msg;
}
