// One image, translated by its own plan and seeded by a run of it, runs
// interpreted, translated, translated with batching and interpreted with
// batching for a number of frames from power-on: the translated run makes the
// interpreter's bus cycles and leaves its machine after every frame, the
// batched runs leave its machine.
// Compiled once and linked with each image's translation and case record.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cartridge/board.h"
#include "driver/testrom.h"
#include "platform/plat.h"
#include "whole_rom.h"
#include "whole_rom_case.h"

namespace {

whole_rom_options options_of(const whole_rom_case &c, cyc_testrom_accuracycoin *acc) {
    whole_rom_options o;
    o.frames = c.frames;
    const std::string input = c.input;
    if (input == "acccoin") {
        cyc_testrom_reset(acc);
        o.pad = [acc](int) { return cyc_testrom_accuracycoin_step(acc, cyc_machine_ram()); };
    } else if (!input.empty()) {
        // "A-B:HH,...": the pad byte HH held from frame A to frame B.
        struct held {
            int first, last;
            unsigned pad;
        };
        std::vector<held> script;
        size_t at = 0;
        while (at < input.size()) {
            held h;
            int used = 0;
            EXPECT_EQ(sscanf(input.c_str() + at, "%d-%d:%x%n", &h.first, &h.last, &h.pad, &used), 3)
                << input;
            script.push_back(h);
            at += size_t(used) + 1;
        }
        o.pad = [script](int frame) {
            for (const held &h : script)
                if (frame >= h.first && frame <= h.last) return uint8_t(h.pad);
            return uint8_t(0);
        };
    }
    return o;
}

cyc_testrom_accuracycoin *automation;

// The image has reported its result: blargg's status byte at $6000, or the end
// of AccuracyCoin's automation.
bool image_finished() {
    if (automation) return automation->done;
    const int status = harness_6000_status();
    return status >= 0 && status < 0x80;
}

TEST(WholeRom, translated_and_batched_runs_match_the_interpreter) {
    const whole_rom_case &c = whole_rom_this;
    if (!plat_file_exists(c.image)) GTEST_SKIP() << "no " << c.image;
    cyc_testrom_accuracycoin acc;
    automation = std::string(c.input) == "acccoin" ? &acc : nullptr;
    whole_rom_run runs[4];
    const whole_rom_mode modes[4] = {WHOLE_ROM_INTERPRETED, WHOLE_ROM_TRANSLATED,
                                     WHOLE_ROM_BATCHED, WHOLE_ROM_INTERPRETED_BATCHED};
    for (int k = 0; k < 4; k++) {
        std::string why;
        whole_rom_options o = options_of(c, &acc);
        // The interpreted run ends a few frames after the image reports its
        // result; the others run exactly as many frames.
        if (k == 0)
            o.done = [finished = -1, frame = 0]() mutable {
                frame++;
                if (finished < 0 && image_finished()) finished = frame;
                return finished >= 0 && frame >= finished + 10;
            };
        else
            o.frames = int(runs[0].frames.size());
        ASSERT_TRUE(whole_rom_run_image(c.image, modes[k], o, &runs[k], &why))
            << c.name << ": " << why;
    }
    const uint64_t cycles = runs[0].frames.back().cycles;
    const int frames = int(runs[0].frames.size());
    printf("%s: %d frames, %llu cycles, %.1f%% translated, %.1f%% of them batched\n", c.name,
           frames, (unsigned long long)cycles,
           100.0 * double(runs[1].native_cycles) / double(cycles),
           runs[2].native_cycles
               ? 100.0 * double(runs[2].batched_cycles) / double(runs[2].native_cycles)
               : 0.0);
    EXPECT_EQ(runs[0].native_cycles, 0u);
    EXPECT_GE(100 * runs[1].native_cycles, uint64_t(c.min_translated_percent) * cycles)
        << c.name << ": too little of the run was translated code";
    whole_rom_expect_same(runs[0], runs[1], c.name);
    whole_rom_expect_same(runs[0], runs[2], c.name);
    // The batched run kept the trace and batched all the same.
    if (cyc_board.batch) {
        EXPECT_GT(runs[2].batched_cycles, 0u) << c.name << ": no cycle batched";
    }
    EXPECT_EQ(runs[3].native_cycles, 0u);
    whole_rom_expect_same(runs[0], runs[3], c.name);
}

}  // namespace
