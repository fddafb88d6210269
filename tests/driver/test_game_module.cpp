// The game-module host with the test game module in place of the stand-in:
// the audio rate, pads and extra words, the options (usage text, taking them
// from argv, applying them in order, refusals, the replay header lines), the
// frame end's order, window events, state loads and the mod generation.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "cartridge/cart_fixture.h"
#include "driver/game_module.h"
#include "driver/modcall.h"
#include "driver/presentation.h"
#include "driver/replay_reader.h"
#include "driver/state.h"
#include "machine/ppu_rom_harness.h"
#include "test_module.h"

namespace {

enum : uint16_t { RETURNS = 0xC009 };

// Takes the arguments as the command line would; what each call reported.
struct taken {
    bool matched, failed;
    int index;
};
taken take(const std::vector<std::string> &args) {
    // Taken values point into argv, which lives as long as the process.
    static std::deque<std::string> kept;
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(kept.emplace_back(a).data());
    int index = 0;
    bool failed = false;
    const bool matched = game_module_take_option((int)argv.size(), argv.data(), &index, &failed);
    return {matched, failed, index};
}

TEST(GameModuleHost, audio_rate_pads_and_extra_words) {
    EXPECT_EQ(game_module_descriptor_get(), &test_module_descriptor);
    EXPECT_EQ(game_module_audio_rate(48000), 48000u);
    test_module_descriptor.audio_rate = 44100;
    EXPECT_EQ(game_module_audio_rate(48000), 44100u);
    test_module_descriptor.audio_rate = 0;

    const uint32_t words[] = {3, 1, 2, 0};
    game_module_set_extra_inputs(words, 4);
    EXPECT_EQ(game_module_extra_input(0), 0u);
    EXPECT_EQ(game_module_extra_input(5), 0u);
    EXPECT_EQ(game_module_extra_input(1), 3u);
    EXPECT_EQ(game_module_extra_input(3), 2u);
    game_module_set_extra_inputs(nullptr, 4);
    EXPECT_EQ(game_module_extra_input(1), 0u);

    const uint8_t four[] = {1, 2, 3, 4};
    game_module_set_pads(four, 4);
    const uint8_t two[] = {0x81, 0x42};
    game_module_set_pads(two, 2);
    EXPECT_EQ(game_module_pad_record[0], 0x81);
    EXPECT_EQ(game_module_pad_record[1], 0x42);
    EXPECT_EQ(game_module_pad_record[2], 0);
    EXPECT_EQ(game_module_pad_record[3], 0);

    const int16_t samples[5] = {};
    const uint64_t heard = test_module.audio_samples;
    game_module_audio_samples(samples, 5);
    EXPECT_EQ(test_module.audio_samples, heard + 5);

    const int event = 7;
    game_module_window_event(&event, 2);
    EXPECT_EQ(test_module.window_events, 1u);
    EXPECT_EQ(test_module.last_event_player, 2);
}

TEST(GameModuleHost, the_input_rewrite_reaches_the_caller_and_the_record_keeps_the_raw_bytes) {
    ASSERT_TRUE(take({"--test-swap-ab"}).matched);
    ASSERT_TRUE(game_module_apply_options());
    uint8_t pads[2] = {0x81, 0x40};
    game_module_input(pads);
    EXPECT_EQ(pads[0], 0x41);  // A became B
    EXPECT_EQ(pads[1], 0x40);  // port 2 as it was
    EXPECT_EQ(game_module_pad_record[0], 0x81);
    EXPECT_EQ(game_module_pad_record[1], 0x40);
}

// Options accumulate for the process: one test takes them in order.
TEST(GameModuleHost, options_are_listed_taken_applied_and_written_as_header_lines) {
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    game_module_print_options(f);
    fclose(f);
    const std::string usage(text, size);
    free(text);
    EXPECT_EQ(usage.find("       game options:\n"), 0u);
    EXPECT_NE(usage.find("\n         --test-level VALUE  a digit\n"), std::string::npos) << usage;
    EXPECT_NE(usage.find("\n         --test-swap-ab  \n"), std::string::npos) << usage;

    EXPECT_FALSE(take({"--unknown"}).matched);
    // A value option given last: matched, and failed.
    taken t = take({"--test-level"});
    EXPECT_TRUE(t.matched);
    EXPECT_TRUE(t.failed);
    t = take({"--test-level", "7"});
    EXPECT_TRUE(t.matched);
    EXPECT_FALSE(t.failed);
    EXPECT_EQ(t.index, 1);
    ASSERT_TRUE(take({"--test-flag"}).matched);
    ASSERT_TRUE(take({"--test-log", "/tmp/run.log"}).matched);

    const uint32_t applied = test_module.options_applied;
    ASSERT_TRUE(game_module_apply_options());
    EXPECT_EQ(test_module.level, 7);
    EXPECT_TRUE(test_module.flag);
    EXPECT_EQ(test_module.options_applied, applied + 1);

    // An option that names a file the run writes is no part of a replay.
    char lines[256];
    const size_t n = game_module_option_lines(lines, sizeof lines);
    const std::string all = "OPTION --test-swap-ab\nOPTION --test-level 7\nOPTION --test-flag\n";
    EXPECT_EQ(std::string(lines), all);
    EXPECT_EQ(n, all.size());
    // Room for the first line and part of the second: the first alone.
    char small[30];
    EXPECT_EQ(game_module_option_lines(small, sizeof small), 22u);
    EXPECT_STREQ(small, "OPTION --test-swap-ab\n");
    char tiny[5];
    EXPECT_EQ(game_module_option_lines(tiny, sizeof tiny), 0u);
    EXPECT_STREQ(tiny, "");

    // A refused option stops the rest, and options_applied is not called.
    ASSERT_TRUE(take({"--test-level", "x"}).matched);
    ASSERT_TRUE(take({"--test-view", "1"}).matched);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(game_module_apply_options());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "--test-level: invalid value x\n");
    EXPECT_EQ(test_module.view_mode, 0);
    EXPECT_EQ(test_module.options_applied, applied + 1);
}

// A re-run takes a segment's OPTION lines only as the writer records them:
// options of the game's table that name no file, with a value exactly when
// the option takes one; the first other line refuses the segment.
TEST(GameModuleHost, a_replay_takes_only_the_options_its_writer_records) {
    const game_module_descriptor *d = game_module_descriptor_get();
    const std::string head = "CYCREPLAY 2\nSEGMENT 1\nSESSION s\nFIRST_FRAME 0\nWHY start\n"
                             "PROGRAM game prg=00000000 cart=00000000\nREGION ntsc\nFDS 0\nEXTRA_SCANLINES 0\n"
                             "NATIVE 1\nPOLICY 00000000\nMODS 0\nVIDEO 0 256 0 0\n";
    const struct {
        const char *options;
        const char *why;  // null: taken
    } cases[] = {
        {"", nullptr},
        {"OPTION --test-level 7\nOPTION --test-flag\nOPTION --aspect 16:9\n", nullptr},
        {"OPTION --test-flag\nOPTION --screenshot /home/user/.bashrc\n", "line 15: OPTION --screenshot is not an option"},
        {"OPTION --test-log /home/user/.bashrc\n", "line 14: OPTION --test-log names a file"},
        {"OPTION --test-level\n", "line 14: OPTION --test-level needs a value"},
        {"OPTION --test-flag on\n", "line 14: OPTION --test-flag takes no value"},
        {"OPTION --load-state x\n", "line 14: OPTION --load-state is not an option"},
        {"OPTION --test-flag\nOPTION --TEST-FLAG\n", "line 15: OPTION --TEST-FLAG is not an option"},
    };
    for (const auto &c : cases) {
        const std::string text = head + c.options + "BEGIN\n";
        cyc_replay_segment s;
        char message[200];
        ASSERT_TRUE(cyc_replay_read_segment(text.data(), text.size(), &s, message, sizeof message)) << message;
        const bool taken = cyc_replay_check_options(s, d->options, d->option_count, message, sizeof message);
        EXPECT_EQ(taken, c.why == nullptr) << c.options;
        if (c.why) {
            EXPECT_EQ(std::string(message).rfind(c.why, 0), 0u) << message;
        }
    }
    // Without a game module no option is taken.
    const std::string text = head + "OPTION --test-flag\nBEGIN\n";
    cyc_replay_segment s;
    char message[200];
    ASSERT_TRUE(cyc_replay_read_segment(text.data(), text.size(), &s, message, sizeof message));
    EXPECT_FALSE(cyc_replay_check_options(s, nullptr, 0, message, sizeof message));
    EXPECT_STREQ(message, "line 14: OPTION --test-flag is not an option of this game");
}

TEST(GameModuleHost, frame_end_touches_the_picture_then_reports_the_modules_calls) {
    std::string why;
    ASSERT_TRUE(harness_load(MODCALL_ROM, &why)) << why;
    harness_power_on(0);
    harness_frames(1);
    cyc_presentation_set_mode(CYC_PRESENT_16_9);
    int w, h;
    cyc_presentation_compose(&w, &h);
    cyc_presentation_counts before;
    cyc_presentation_counters(&before);

    test_module.call_pc = RETURNS;
    const uint32_t ended = test_module.frames_ended;
    const uint64_t call_events = cyc_event_ring.totals[CYC_EV_MOD_CALL];
    game_module_frame_begin();
    game_module_frame_end();
    test_module.call_pc = -1;
    EXPECT_EQ(test_module.frames_ended, ended + 1);
    EXPECT_EQ(test_module.calls_returned, 1u);
    // The call made at the frame end is reported in this frame.
    EXPECT_EQ(cyc_event_ring.totals[CYC_EV_MOD_CALL], call_events + 1);

    // The frame end and a state load each make the next compose a new frame.
    cyc_presentation_compose(&w, &h);
    const uint32_t loads = test_module.state_loads;
    game_module_after_state_load();
    EXPECT_EQ(test_module.state_loads, loads + 1);
    cyc_presentation_compose(&w, &h);
    cyc_presentation_counts after;
    cyc_presentation_counters(&after);
    EXPECT_EQ(after.pillarboxed + after.composed, before.pillarboxed + before.composed + 2);
    cyc_presentation_set_mode(CYC_PRESENT_STOCK);
    test_cart_unload();
}

TEST(GameModuleHost, mods_changed_raises_the_generation_without_a_catalog) {
    const uint32_t generation = game_module_mods_generation;
    game_module_mods_changed();
    EXPECT_EQ(game_module_mods_generation, generation + 1);
    EXPECT_FALSE(game_module_catalog_is_open());
    EXPECT_EQ(game_module_catalog_ops(), nullptr);
    char msg[64];
    EXPECT_TRUE(game_module_start_plugins("x.nes", msg, sizeof msg));
    EXPECT_EQ(game_module_mods_generation, generation + 1);  // no catalog: nothing started
}

// The module's own section goes into a state and comes back with it.
TEST(GameModuleHost, the_modules_state_section_travels_with_a_state) {
    std::string why;
    ASSERT_TRUE(harness_load(MODCALL_ROM, &why)) << why;
    harness_power_on(0);
    test_module.frames_ended = 41;
    test_module.view_mode = 2;
    uint8_t *state = nullptr;
    size_t length = 0;
    char msg[256];
    ASSERT_TRUE(cyc_state_save_buffer(&state, &length, msg, sizeof msg)) << msg;
    test_module.frames_ended = 99;
    test_module.view_mode = 0;
    ASSERT_TRUE(cyc_state_load_buffer(state, length, msg, sizeof msg)) << msg;
    EXPECT_EQ(test_module.frames_ended, 41u);
    EXPECT_EQ(test_module.view_mode, 2);
    free(state);
    cyc_presentation_set_game_width(0);
    test_cart_unload();
}

}  // namespace
