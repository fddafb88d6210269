// The speed paths are invisible: ROMs run with every shortcut forced off (the
// PPU's full model, the APU ticked cycle by cycle, no batching, the
// interpreter) and with all of them on (dot modes, fast cycles, bulk and span
// advances, APU bulk cycles, batching around native code) leave the same
// machine after every frame, at every CPU/PPU alignment; so does the
// interpreter alone with every shortcut on, batching its own cycles. With the
// trace on, the runs with the shortcuts also keep the trace hash of the run
// that makes every cycle on the bus.
//
// Built twice over: as test_speed_paths, whose native code is the
// known-fetch stand-in (every instruction start of every ROM below), and once
// per translated ROM (SPEED_ROM), linked with that ROM's translation.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "speed_harness.h"

namespace {

struct rom_case {
    std::string name;
    std::string path;
    int frames;
    speed_input_fn input;
    bool every_alignment = true;  // else alignment 0 only (the long runs)
    bool music = false;           // its channels play: the APU's bulk advances run through their changes
};

// The demo cartridge's ball moves while a direction is held, B reverses the
// scroll and A beeps: a few presses make it use all of that.
uint8_t demo_input(int frame) {
    static const uint8_t pads[] = {0x00, 0x01, 0x09, 0x80, 0x40, 0x06, 0x82, 0x00};
    return pads[(frame / 20) % 8];
}

#ifdef SPEED_ROM
std::vector<rom_case> rom_cases() {
    const std::string name = SPEED_NAME;
    return {{name, SPEED_ROM, SPEED_FRAMES, name == "demo_cartridge" ? demo_input : nullptr, true,
             name == "hello_mmc3"}};
}
#else
// AccuracyCoin runs all its tests when Start is pressed at its menu.
uint8_t accuracycoin_start(int frame) { return frame >= 30 && frame < 36 ? 0x10 : 0; }

std::string shared(const char *rel) { return std::string(TOBRIN_SHARED_ROMS) + "/" + rel; }

std::vector<rom_case> rom_cases() {
    return {
        {"demo_cartridge", DEMO_ROM, 300, demo_input},
        {"accuracycoin_menu", shared("AccuracyCoin/AccuracyCoin.nes"), 240, nullptr},
        {"full_game_title", shared("homebrew/full_game/full_game.nes"), 300, nullptr},
        {"rhde", shared("homebrew/rhde/rhde.nes"), 300, nullptr},
        {"instr_test_basics", shared("instr_test-v5/rom_singles/01-basics.nes"), 200, nullptr},
        // MMC3 boards count the A12 rises that the PPU's fetches make.
        {"hello_mmc3", shared("homebrew/hello_mmc3/hello_mmc3.nes"), 120, nullptr, true, true},
        {"mmc3_scanline_timing", shared("mmc3_test_2/rom_singles/4-scanline_timing.nes"), 40, nullptr},
        // All of AccuracyCoin's tests: interrupts, DMA, the APU and the PPU's
        // timing edge cases, once.
        {"accuracycoin_all_tests", shared("AccuracyCoin/AccuracyCoin.nes"), 3200, accuracycoin_start, false},
    };
}
#endif

// Native code in the comparison's "on" run.
speed_engine native_engine() { return speed_has_translation() ? SPEED_TRANSLATED : SPEED_KNOWN_FETCH; }

struct run_result {
    std::vector<speed_frame> frames;
    uint64_t cycles = 0, batched_spans = 0, native_cycles = 0, sprite_spans = 0, apu_spans = 0, oam_dma_pairs = 0;
    uint64_t apu_changes = 0;
};

bool run(const rom_case &rom, uint8_t align, const speed_switches &s, speed_engine engine, run_result *out,
         std::string *why) {
    speed_apply(s);
    if (!speed_use_engine(engine)) {
        *why = "the native code cannot be installed";
        return false;
    }
    if (!speed_start(rom.path, align, why)) return false;
    const uint64_t native_before = cyc_stats.native_cycles, oam_dma_before = cyc_stats.oam_dma_pairs;
    out->frames = speed_run(rom.frames, rom.input);
    out->cycles = cyc_bus.cycles;
    out->batched_spans = cyc_stats.native_intervals.spans;
    out->native_cycles = cyc_stats.native_cycles - native_before;
    out->sprite_spans = cyc_stats.ppu_sprite_spans.spans;
    out->apu_spans = cyc_stats.apu_spans;
    out->apu_changes = cyc_stats.apu_output_changes;
    out->oam_dma_pairs = cyc_stats.oam_dma_pairs - oam_dma_before;
    speed_apply(speed_all_on);
    speed_use_engine(SPEED_INTERPRETER);
    return true;
}

// The trace hashes are compared where both runs kept the trace.
void expect_same_frames(const run_result &off, const run_result &on, bool traces) {
    ASSERT_EQ(off.frames.size(), on.frames.size());
    for (size_t i = 0; i < off.frames.size(); i++) {
        speed_frame a = off.frames[i], b = on.frames[i];
        if (!traces) a.trace = b.trace = 0;
        if (const char *part = a.differing_part(b)) {
            ADD_FAILURE() << "the " << part << " differs after frame " << i;
            return;
        }
    }
}

struct totals {
    uint64_t batched = 0, sprite_spans = 0, apu_spans = 0, oam_dma_pairs = 0;
};
totals all_runs;

// (ROM row, alignment) pairs.
std::vector<std::pair<int, int>> runs() {
    std::vector<std::pair<int, int>> out;
    const std::vector<rom_case> roms = rom_cases();
    for (int r = 0; r < int(roms.size()); r++)
        for (int align = 0; align < (roms[r].every_alignment ? 4 : 1); align++) out.push_back({r, align});
    return out;
}

class SpeedPaths : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(SpeedPaths, ShortcutsLeaveTheSameMachineEveryFrame) {
    const rom_case rom = rom_cases()[GetParam().first];
    const uint8_t align = uint8_t(GetParam().second);
    if (!plat_file_exists(rom.path.c_str())) GTEST_SKIP() << rom.path << " is missing";

    // The run with every shortcut off keeps the trace cycle by cycle, as the
    // bus makes it; the traced runs with the shortcuts on fold their batched
    // cycles into it and must end every frame with the same trace hash.
    std::string why;
    run_result off, on, traced, interpreted;
    ASSERT_TRUE(run(rom, align, speed_traced(speed_all_off), SPEED_INTERPRETER, &off, &why)) << why;
    ASSERT_TRUE(run(rom, align, speed_all_on, native_engine(), &on, &why)) << why;
    {
        SCOPED_TRACE("native code with every shortcut on, untraced");
        expect_same_frames(off, on, false);
    }
    ASSERT_TRUE(run(rom, align, speed_traced(speed_all_on), native_engine(), &traced, &why)) << why;
    {
        SCOPED_TRACE("native code with every shortcut on, traced");
        expect_same_frames(off, traced, true);
    }
    ASSERT_TRUE(run(rom, align, speed_traced(speed_all_on), SPEED_INTERPRETER, &interpreted, &why)) << why;
    {
        SCOPED_TRACE("the interpreter with every shortcut on, traced");
        expect_same_frames(off, interpreted, true);
    }
    // A board that must see every cycle (the MMC5) never allows batching.
    if (cyc_board.batch) {
        EXPECT_GT(on.batched_spans, 0u) << "batching never ran";
        EXPECT_GT(traced.batched_spans, 0u) << "batching never ran with the trace on";
        EXPECT_GT(interpreted.batched_spans, 0u) << "the interpreter never batched";
    }
    EXPECT_EQ(interpreted.native_cycles, 0u);
    EXPECT_GT(on.native_cycles, 0u) << "no native code ran";
    EXPECT_EQ(off.batched_spans + off.native_cycles, 0u);
    EXPECT_EQ(off.sprite_spans + off.apu_spans + off.oam_dma_pairs + off.apu_changes, 0u)
        << "a shortcut ran while forced off";
    all_runs.batched += on.batched_spans;
    all_runs.sprite_spans += on.sprite_spans;
    all_runs.apu_spans += on.apu_spans;
    if (rom.music) {
        EXPECT_GT(on.apu_changes, 0u) << "no APU bulk advance ran through a channel's output change";
    }
    all_runs.oam_dma_pairs += on.oam_dma_pairs + interpreted.oam_dma_pairs;
    printf("%s align %d: %llu of %llu cycles native, batched intervals %llu, sprite spans %llu, APU spans %llu\n",
           rom.name.c_str(), align, (unsigned long long)on.native_cycles, (unsigned long long)on.cycles,
           (unsigned long long)on.batched_spans,
           (unsigned long long)on.sprite_spans, (unsigned long long)on.apu_spans);
}

INSTANTIATE_TEST_SUITE_P(Roms, SpeedPaths, testing::ValuesIn(runs()),
                         [](const testing::TestParamInfo<std::pair<int, int>> &info) {
                             return rom_cases()[info.param.first].name + "_align" +
                                    std::to_string(info.param.second);
                         });

#ifndef SPEED_ROM
// Across the runs, each bulk path did real work, so the comparisons covered
// them. Checked once every comparison has run.
class CoverageCheck : public testing::Environment {
    void TearDown() override {
        if (all_runs.batched == 0) return;  // every ROM was missing
        EXPECT_GT(all_runs.sprite_spans, 0u) << "no span advance ran";
        EXPECT_GT(all_runs.apu_spans, 0u) << "no APU bulk advance ran";
        EXPECT_GT(all_runs.oam_dma_pairs, 0u) << "no OAM DMA was taken at once";
    }
};
testing::Environment *const coverage = testing::AddGlobalTestEnvironment(new CoverageCheck);
#endif

}  // namespace
