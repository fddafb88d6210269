// The game-shaped test ROM in the machine, with the game module's per-frame
// calls around each frame as the headless loop makes them: extra input
// words, the input slot, the frame, the frame end.
#pragma once

#include <string>
#include <vector>

#include "driver/build_info.h"
#include "driver/game_module.h"
#include "driver/hooks.h"
#include "driver/modcall.h"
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
