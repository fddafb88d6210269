// The replay recorder driven by the window's frame calls on the demo
// cartridge: settings, folders, segment names and headers, the reasons for a
// new segment, trimming, a writer that falls behind, and the mod policy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/build_info.h"
#include "driver/game_module.h"
#include "driver/presentation.h"
#include "driver/replay.h"
#include "driver/replay_reader.h"
#include "driver/state.h"
#include "machine/machine.h"
#include "machine/ring.h"
#include "mods/mod_api.h"
#include "replay_harness.h"
#include "run_program.h"
#include "support/rng.h"
#include "support/scratch.h"

namespace {

// Records the demo cartridge frame by frame into a temporary folder and reads the text segments,
// sidecar files and status back. Settings travel through environment variables that
// cyc_replay_init reads, so a test sets them first, then starts the recorder, drives frames and
// stops it. The re-run tests hand finished segments to cyc_replay_rerun and judge its status and
// report. The kill tests start this same test program as a child that dies while recording.
// Machine, cheats, presentation and recorder are process-wide, so the fixture resets them around
// each of its tests.
struct Replay : testing::Test {
    temp_dir dir;
    harness_env env;
    std::vector<uint8_t> image = harness_read_image(DEMO_ROM);

    // ASSERT in SetUp keeps the test body from running without a booted machine. A null value
    // stands for an unset variable, so each test starts from the recorder's defaults, apart from
    // the folder, which points into the temporary directory.
    void SetUp() override {
        ASSERT_FALSE(image.empty());
        ASSERT_TRUE(harness_boot(image));
        cyc_cheat_reset();
        cyc_presentation_set_drawable(0, 0);
        env.set("TOBRIN_REPLAY_RECORD", nullptr);
        env.set("TOBRIN_REPLAY_DIR", (dir / "replays").c_str());
        env.set("TOBRIN_REPLAY_SEGMENT_FRAMES", nullptr);
        env.set("TOBRIN_REPLAY_HISTORY_MIB", nullptr);
        env.set("TOBRIN_REPLAY_TEST_STALL_MS", nullptr);
        cyc_replay_set_rom_path("");
    }
    // Runs before the members are destroyed, so the recorder has stopped while `dir` still exists.
    // Several tests have stopped it already by then; stopping twice is allowed.
    void TearDown() override {
        cyc_replay_stop();
        cyc_cheat_reset();
    }
    // A snapshot by value: numbers read before cyc_replay_stop can still be compared after it.
    cyc_replay_status status() {
        cyc_replay_status s;
        cyc_replay_get_status(&s);
        return s;
    }
    // The recording's base path (valid until the next init).
    std::string base() { return status().base_path; }
    std::string segment_text(uint32_t n) { return slurp(harness_segment(base().c_str(), n)); }
    std::string header_line(uint32_t n, const char *key) {
        const std::string text = segment_text(n);
        const size_t at = text.find(std::string("\n") + key + " ");
        if (at == std::string::npos) return "<none>";
        return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    }
};

TEST_F(Replay, SettingsFromTheEnvironment) {
    // Lengths from 2 to 600 are taken. Anything else gives the default of 600 and is not moved to
    // the nearest limit: "1" becomes 600, not 2. A bad value does not keep the recorder from
    // starting.
    struct {
        const char *value;
        uint32_t frames;
    } lengths[] = {{"2", 2}, {"600", 600}, {"1", 600}, {"601", 600}, {"60x", 600}, {"", 600}, {nullptr, 600}};
    for (auto c : lengths) {
        env.set("TOBRIN_REPLAY_SEGMENT_FRAMES", c.value);
        EXPECT_TRUE(cyc_replay_init("demo")) << (c.value ? c.value : "unset");
        EXPECT_EQ(status().frames_per_segment, c.frames) << (c.value ? c.value : "unset");
        // Stopped in each round so that the next init reads the variable afresh.
        cyc_replay_stop();
    }
    struct {
        const char *value;
        uint64_t mib;
    } limits[] = {{"2", 2}, {"256", 256}, {"1", 256}, {"257", 256}, {"8 ", 256}, {"", 256}};
    for (auto c : limits) {
        env.set("TOBRIN_REPLAY_HISTORY_MIB", c.value);
        EXPECT_TRUE(cyc_replay_init("demo"));
        // The variable counts MiB and the status bytes: 2 << 20 is 2097152. "8 " with its trailing
        // space is not taken as 8 but gives the default of 256.
        EXPECT_EQ(status().history_limit, c.mib << 20) << c.value;
        cyc_replay_stop();
    }
    // A leading '0' is what switches recording off, so "00" and "0yes" do too, while "no" and an
    // unset variable leave it on.
    struct {
        const char *value;
        bool on;
    } switches[] = {{"0", false}, {"00", false}, {"0yes", false}, {"1", true}, {"no", true}, {nullptr, true}};
    for (auto c : switches) {
        env.set("TOBRIN_REPLAY_RECORD", c.value);
        EXPECT_EQ(cyc_replay_init("demo"), c.on) << (c.value ? c.value : "unset");
        EXPECT_EQ(status().started, c.on);
        cyc_replay_stop();
    }
}

TEST_F(Replay, SegmentNamesAndHeaders) {
    env.set("TOBRIN_REPLAY_SEGMENT_FRAMES", "2");
    // The text written here must come back at the end of the test as the .config.ini sidecar of
    // each segment.
    put_file(dir / "config.ini", "[video]\n");
    cyc_replay_set_rom_path((dir / "config.ini").c_str());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(cyc_replay_init("/roms/My Game (USA).nes"));
    const std::string said = testing::internal::GetCapturedStdout();
    const std::string b = base();
    // The folder made absolute, the id cleaned, a time stamp and the process.
    char prefix[2048];
    // Folder and ".nes" are dropped from the name, and the space and both brackets each turn into
    // one hyphen: "My Game (USA)" becomes "My-Game--USA-", followed by "-replay-".
    snprintf(prefix, sizeof prefix, "%s/replays/My-Game--USA--replay-", dir.path.c_str());
    ASSERT_EQ(b.rfind(prefix, 0), 0u) << b;
    char pid[32];
    snprintf(pid, sizeof pid, "-%ld", (long)plat_process_id());
    EXPECT_EQ(b.substr(b.size() - strlen(pid)), pid);
    // Prefix and process number are fixed, so the length alone shows that 8 + 1 + 6 = 15
    // characters of time stamp lie between them.
    EXPECT_EQ(b.size(), strlen(prefix) + 15 + strlen(pid));  // YYYYMMDD-HHMMSS
    EXPECT_EQ(said, "[replay] recording to " + b +
                        "-NNNNNN.cycreplay (background writer; one hour or 256 MiB of checkpoints; attach every "
                        "segment and sidecar)\n");

    // Frame numbers continue from the machine's counter, so the expectations below are relative to
    // this one. Both readings come after init, yet the opening of segment 1 is among the events:
    // it happens with the first frame.
    const uint32_t first = cyc_frame_count;
    const uint64_t events_before = cyc_event_ring.count;
    // Five frames at two per segment make segments of 2, 2 and 1. The pad value in frame 1 and the
    // third argument in frame 2 are looked for in the lines below.
    for (int i = 0; i < 5; i++) harness_frame(i == 1 ? 0x80 : 0, 0, i == 2 ? 2 : 0);
    cyc_replay_stop();
    // The "replay" events: each open, and each close for the segment length.
    std::string events;
    for (uint64_t i = events_before; i < cyc_event_ring.count; i++) {
        // The ring overwrites its oldest entries, so a running count has to be reduced to a slot
        // by the capacity.
        const cyc_ring_entry &e = cyc_event_ring.entries[i % CYC_RING_CAPACITY];
        if (e.kind == CYC_EV_REPLAY)
            events += std::to_string(e.a) + "/" + std::to_string(e.b) + "/" + std::to_string(e.last - first) + " ";
    }
    // Each item is kind/segment/frame offset, with 0 for an opening and 1 for a close. Segment 1
    // closes at offset 2, the same frame that opens segment 2. Segment 3 is ended by the stop and
    // has no close event.
    EXPECT_EQ(events, "0/1/0 1/1/2 0/2/2 1/2/4 0/3/4 ");

    char expected[4096];
    // The complete header in its fixed order. Hashes and the native flag come from the running
    // build, so the text holds for any build of the demo.
    snprintf(expected, sizeof expected,
             "CYCREPLAY 2\nSEGMENT 1\nSESSION %s\nFIRST_FRAME %u\nWHY start\nPROGRAM game prg=%08X cart=%08X\n"
             "REGION ntsc\nFDS 0\nEXTRA_SCANLINES 0\nNATIVE %d\nPOLICY 00000000\nMODS 0\nVIDEO 0 256 0 0\nBEGIN\n",
             b.c_str(), first, cyc_build_info.expected_prg_hash, cyc_build_info.expected_metadata_hash,
             cyc_native_enabled ? 1 : 0);
    const std::string one = segment_text(1);
    // ASSERT, because the next step cuts off strlen(expected) characters, which is valid only if
    // the header matched.
    ASSERT_EQ(one.substr(0, strlen(expected)), expected);
    // Two frame groups: E, I, H each.
    const std::string lines = one.substr(strlen(expected));
    char e0[128], i1[128], e1[128];
    snprintf(e0, sizeof e0, "E %u 00000000 00000000 00000000 00000000\nI %u 00 00 00 00 00 00 00 00\nH %u ", first,
             first, first);
    // The text ends after "H" and the frame number, since the hash that follows is not known here.
    snprintf(i1, sizeof i1, "I %u 80 00 80 00 00 00 80 00\nH %u ", first + 1, first + 1);
    snprintf(e1, sizeof e1, "E %u 00000000 00000000 00000000 00000000\n", first + 1);
    EXPECT_EQ(lines.rfind(e0, 0), 0u) << lines;
    EXPECT_NE(lines.find(std::string(e1) + i1), std::string::npos) << lines;
    // Two frames of three lines each; the count also shows that nothing is written after the last
    // H line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 6) << lines;
    // The third argument of frame 2 appears in the first E field, at the start of segment 2.
    EXPECT_NE(segment_text(2).find("E " + std::to_string(first + 2) + " 00000002 00000000"), std::string::npos);
    EXPECT_EQ(header_line(2, "WHY"), "WHY segment length");
    EXPECT_EQ(header_line(3, "FIRST_FRAME"), "FIRST_FRAME " + std::to_string(first + 4));
    // Each segment has its own starting state and its own copy of the configuration, so one can be
    // used without the others.
    for (uint32_t n = 1; n <= 3; n++) {
        EXPECT_TRUE(plat_file_exists(harness_segment(b.c_str(), n, ".state").c_str())) << n;
        EXPECT_EQ(slurp(harness_segment(b.c_str(), n, ".config.ini")), "[video]\n") << n;
        EXPECT_FALSE(plat_file_exists(harness_segment(b.c_str(), n, ".mods.toml").c_str())) << n;
    }
    EXPECT_FALSE(plat_file_exists(harness_segment(b.c_str(), 4).c_str()));
}

TEST_F(Replay, EachChangeTheLinesCannotCarryStartsASegmentWithItsReason) {
    ASSERT_TRUE(cyc_replay_init("demo"));
    harness_frame(0);
    harness_frame(0);
    uint8_t *state = nullptr;
    size_t length = 0;
    char message[200];
    // Saved after two frames and loaded after three, so the load takes the machine back to an
    // earlier point.
    ASSERT_TRUE(cyc_state_save_buffer(&state, &length, message, sizeof message)) << message;
    harness_frame(0);
    ASSERT_TRUE(cyc_state_load_buffer(state, length, message, sizeof message)) << message;
    free(state);
    harness_frame(0);  // segment 2
    harness_frame(0);
    cyc_presentation_set_drawable(800, 600);
    harness_frame(0);  // 3
    // The fifth argument stays at 1 in the later calls, so that each later segment has only its
    // own cause and not another view change.
    harness_frame(0, 0, 0, 0, 1);  // 4: the view mode changed
    // The counter is moved by hand; the recorder sees a frame that does not follow the last one.
    cyc_frame_count += 7;
    harness_frame(0, 0, 0, 0, 1);  // 5: a frame jump
    // A fresh boot breaks the frame sequence as well and gets the same reason as the jump.
    ASSERT_TRUE(harness_boot(image));
    harness_frame(0, 0, 0, 0, 1);  // 6: a new power-on
    testing::internal::CaptureStderr();
    cyc_replay_pause("online play");
    // The repeated pause must add no second message; the comparison below expects the line exactly
    // once.
    cyc_replay_pause("online play");
    // The first frame after the pause resumes recording by itself, with no resume call.
    harness_frame(0, 0, 0, 0, 1);  // 7
    const std::string said = testing::internal::GetCapturedStderr();
    harness_frame(0, 0, 0, 0, 1);
    cyc_replay_stop();
    EXPECT_EQ(said, "[replay] recording paused: online play (it resumes with a new segment afterwards)\n");
    const char *why[] = {"start", "save state loaded", "settings changed", "settings changed",
                         "frames skipped or machine replaced", "frames skipped or machine replaced",
                         "recording resumed"};
    // Segments count from 1 and the array from 0, hence n - 1.
    for (uint32_t n = 1; n <= 7; n++) EXPECT_EQ(header_line(n, "WHY"), std::string("WHY ") + why[n - 1]) << n;
    EXPECT_EQ(header_line(3, "VIDEO"), "VIDEO 0 256 800 600");
    EXPECT_EQ(header_line(4, "POLICY"), "POLICY 00000001");
    EXPECT_EQ(status().segments, 7u);
    // All harness_frame calls above add up to 11; starting a new segment loses no frame.
    EXPECT_EQ(status().frames, 11u);
    // The segment cut by the pause closed with its last frame complete.
    const std::string six = segment_text(6);
    // The search begins before the final newline, so it finds the start of the last line. That
    // line must be an H line, the end of a frame group.
    EXPECT_EQ(six.substr(six.rfind('\n', six.size() - 2) + 1, 2), "H ");
}

TEST_F(Replay, OldSegmentsAreRemovedWithTheirSidecars) {
    env.set("TOBRIN_REPLAY_SEGMENT_FRAMES", "2");
    env.set("TOBRIN_REPLAY_HISTORY_MIB", "2");
    put_file(dir / "config.ini", "x");
    cyc_replay_set_rom_path((dir / "config.ini").c_str());
    ASSERT_TRUE(cyc_replay_init("demo"));
    // Forty frames at two per segment make 20 segments, more than 2 MiB can hold, so trimming has
    // to happen while recording goes on.
    for (int i = 0; i < 40; i++) harness_frame(0);
    // Read before the stop, so `oldest` describes the recording as it was after the last frame.
    const cyc_replay_status s = status();
    const std::string b = base();
    cyc_replay_stop();
    EXPECT_EQ(s.segments, 20u);
    // At least segments 1 and 2 must be gone; without this check a recorder that trims nothing
    // could pass the loop below.
    EXPECT_GT(s.oldest, 2u);
    EXPECT_LE(s.kept_bytes, 2u << 20);
    for (uint32_t n = 1; n <= 20; n++) {
        // One boundary holds for the segment and both sidecars: from `oldest` on they exist,
        // before it none does.
        const bool kept = n >= s.oldest;
        for (const char *suffix : {"", ".state", ".config.ini"})
            EXPECT_EQ(plat_file_exists(harness_segment(b.c_str(), n, suffix).c_str()), kept) << n << suffix;
    }
}

TEST_F(Replay, AFolderThatCannotBeWrittenTurnsRecordingOff) {
    // "file" is a regular file, so no folder can be created below it.
    put_file(dir / "file", "x");
    // Named folders are the only choice: no fallback to the others.
    env.set("TOBRIN_REPLAY_DIR", (dir / "file/replays").c_str());
    env.set("TOBRIN_DIAGNOSTICS_DIR", (dir / "diagnostics").c_str());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cyc_replay_init("demo"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[replay] no writable diagnostics folder; replay recording is off\n");
    EXPECT_FALSE(status().enabled);
    // Running frames after a failed start must be harmless and leave the frame count at 0.
    harness_frame(0);
    EXPECT_EQ(status().frames, 0u);
    EXPECT_FALSE(plat_file_exists((dir / "diagnostics").c_str()));

    // Without TOBRIN_REPLAY_DIR the diagnostics folder is taken.
    env.set("TOBRIN_REPLAY_DIR", nullptr);
    EXPECT_TRUE(cyc_replay_init("demo"));
    EXPECT_EQ(std::string(status().folder), dir / "diagnostics");
}

TEST_F(Replay, AWriterThatFallsBehindStopsRecordingNotTheGame) {
    env.set("TOBRIN_REPLAY_SEGMENT_FRAMES", "2");
    // One hour in milliseconds, far longer than the test, so the writer takes nothing from the
    // queue and it must fill up.
    env.set("TOBRIN_REPLAY_TEST_STALL_MS", "3600000");
    ASSERT_TRUE(cyc_replay_init("demo"));
    testing::internal::CaptureStderr();
    // The bound of 2000 makes a queue that never fills end in a failed expectation instead of an
    // endless loop.
    int frames = 0;
    while (!status().failed && frames < 2000) harness_frame(0), frames++;
    const uint32_t at = cyc_frame_count;
    // The game goes on after the failure: the machine's counter advances by all five frames and
    // the message is not repeated.
    for (int i = 0; i < 5; i++) harness_frame(0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cyc_frame_count, at + 5);
    EXPECT_TRUE(status().failed);
    EXPECT_EQ(said, "[replay] recording stopped: the replay disk writer fell behind (bounded queue full)\n");
    // Stop ends the stall; the writer drains what was queued and no second
    // error is told.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    cyc_replay_stop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string summary = testing::internal::GetCapturedStdout();
    EXPECT_NE(summary.find("writer queue peak "), std::string::npos) << summary;
}

// Re-runs every segment of the recording at `b` with the demo program.
void rerun_all(const std::string &b, uint32_t segments, const temp_dir &dir) {
    for (uint32_t n = 1; n <= segments; n++) {
        std::string report;
        const std::string work = dir / ("rerun-" + std::to_string(n));
        make_dirs(work);
        // Status 0 alone is not enough; the report also has to say that frames match and must not
        // contain "differs". Each segment gets its own work folder, so no run meets another's
        // files.
        EXPECT_EQ(cyc_replay_rerun(DEMO_PROGRAM, harness_identity(), harness_segment(b.c_str(), n).c_str(),
                                   DEMO_ROM, nullptr, work.c_str(), &report),
                  0)
            << report;
        EXPECT_NE(report.find(" frames match"), std::string::npos) << report;
        EXPECT_EQ(report.find("differs"), std::string::npos) << report;
    }
}

TEST_F(Replay, SegmentsReRunToTheSameHashes) {
    // The 150 passes split into 0-39, 40-69, 70-109 and 110-149: the load at 70 ends segment 2
    // early, and at 110 the drawable change falls where segment 3 is full anyway. That makes four
    // segments.
    env.set("TOBRIN_REPLAY_SEGMENT_FRAMES", "40");
    ASSERT_TRUE(cyc_replay_init("demo"));
    // Cheats change memory outside the pad input, so the re-run can reach the same hashes only if
    // the P lines carry them.
    harness_cheat(12, "POKE $0300 12");
    harness_cheat(30, "HOLD $0301-$0302 34");
    harness_cheat(95, "UNHOLD ALL");
    uint8_t *state = nullptr;
    size_t length = 0;
    char message[200];
    for (int i = 0; i < 150; i++) {
        if (i == 50) {
            ASSERT_TRUE(cyc_state_save_buffer(&state, &length, message, sizeof message)) << message;
        }
        if (i == 70) {
            ASSERT_TRUE(cyc_state_load_buffer(state, length, message, sizeof message)) << message;
        }
        if (i == 110) cyc_presentation_set_drawable(768, 720);
        // The first matching rule wins: 36 is divisible by 9 and by 4 and gives 0x10, 20 gives
        // 0x81, 5 gives 0x48. The changing input makes a lost or shifted pad line show up in the
        // hashes.
        const uint8_t pad = i % 9 == 0 ? 0x10 : i % 4 == 0 ? 0x81 : i % 5 == 0 ? 0x48 : 0;
        harness_frame(pad, (uint8_t)(i & 0x0F), i % 11 == 0 ? 1 : 0, i % 13 == 0 ? 2 : 0);
    }
    free(state);
    const cyc_replay_status s = status();
    const std::string b = base();
    cyc_replay_stop();
    EXPECT_EQ(s.segments, 4u);
    EXPECT_EQ(header_line(3, "WHY"), "WHY save state loaded");
    // The P line of a poke stands before the E line of its frame, and a held range is written per
    // address: $0302 has a line of its own.
    EXPECT_NE(segment_text(1).find("\nP 12 0300 12\nE 12 "), std::string::npos);
    EXPECT_NE(segment_text(1).find("\nP 30 0302 34\n"), std::string::npos);
    rerun_all(b, s.segments, dir);
}

// A segment is data from elsewhere: an option it names reaches the re-run
// only when the replay writer would have written it, and the re-run's own
// files never follow what was planted where they go.
TEST_F(Replay, ASegmentCannotMakeTheReRunWriteFiles) {
    ASSERT_TRUE(cyc_replay_init("demo"));
    for (int i = 0; i < 6; i++) harness_frame(i == 2 ? 0x80 : 0);
    const std::string b = base();
    cyc_replay_stop();
    const std::string segment = harness_segment(b.c_str(), 1);
    const std::string text = slurp(segment);
    const size_t begin = text.find("\nBEGIN\n");
    ASSERT_NE(begin, std::string::npos);
    // `begin` is the newline before BEGIN. The newlines ahead of it, plus one for the line it ends
    // and one for the next, give the number of the BEGIN line: 12 + 2 = 14 for a header of 13
    // lines. An inserted OPTION line takes over that number.
    const long begin_line = std::count(text.begin(), text.begin() + (long)begin, '\n') + 2;

    const std::string victim = dir / "victim.png";
    const struct {
        const char *option;
        const char *why;
    } crafted[] = {
        {"--screenshot VICTIM", "OPTION --screenshot is not an option of this game"},
        {"--hash-out VICTIM", "OPTION --hash-out is not an option of this game"},
        {"--frames 1", "OPTION --frames is not an option of this game"},
    };
    for (const auto &c : crafted) {
        std::string option = c.option;
        // The placeholder stands for a path known only at run time; "--frames 1" has none and
        // stays as it is.
        const size_t at = option.find("VICTIM");
        if (at != std::string::npos) option.replace(at, 6, victim);
        // The newline at `begin` is used twice, once to end the header line before OPTION and once
        // to end the OPTION line itself.
        put_file(segment, text.substr(0, begin + 1) + "OPTION " + option + text.substr(begin));
        const std::string work = dir / "crafted";
        // Emptied for each case, so that no file of the case before can influence this one.
        plat_remove_tree(work.c_str());
        make_dirs(work);
        std::string report;
        EXPECT_EQ(cyc_replay_rerun(DEMO_PROGRAM, harness_identity(), segment.c_str(), DEMO_ROM, nullptr, work.c_str(),
                                   &report),
                  2)
            << report;
        EXPECT_NE(report.find("is refused: line " + std::to_string(begin_line) + ": " + c.why), std::string::npos)
            << report;
        // A missing file shows that the option was refused before it could take effect.
        EXPECT_FALSE(plat_file_exists(victim.c_str())) << c.option;
    }

    // Links planted where the re-run writes its output and errors, and an
    // earlier re-run's files: none is written through.
    put_file(segment, text);
    const std::string work = dir / "planted";
    make_dirs(work);
    put_file(dir / "kept.txt", "the user's file\n");
    ASSERT_EQ(symlink((dir / "kept.txt").c_str(), (work + "/run.out").c_str()), 0);
    ASSERT_EQ(symlink((dir / "kept.txt").c_str(), (work + "/run.err").c_str()), 0);
    // The first run meets the planted links, the second the files the first one left in the same
    // folder.
    for (int run = 0; run < 2; run++) {
        std::string report;
        EXPECT_EQ(cyc_replay_rerun(DEMO_PROGRAM, harness_identity(), segment.c_str(), DEMO_ROM, nullptr, work.c_str(),
                                   &report),
                  0)
            << report;
        EXPECT_NE(report.find(" frames match"), std::string::npos) << report;
        EXPECT_EQ(slurp(dir / "kept.txt"), "the user's file\n");
    }
}

// A recorder runs at the console's pace, this child as fast as it can: on a
// loaded machine the writer thread may not have had a turn in the few
// milliseconds before the kill, and nothing would be on disk to judge. The
// child gives it until the first segment's file exists (bounded).
void wait_for_a_segment_file() {
    const char *folder = getenv("TOBRIN_REPLAY_DIR");
    // At most 1000 waits of 10 ms, about ten seconds. Without a folder in the environment the loop
    // ends at once.
    for (int i = 0; folder && i < 1000; i++) {
        std::vector<std::string> names;
        if (plat_list_dir(folder, names) == 0)
            for (const std::string &name : names)
                if (name.size() >= 10 && name.substr(name.size() - 10) == ".cycreplay") return;
        usleep(10000);
    }
}

// The child of the kill test: records until it kills itself at the frame
// and step it was given.
TEST(ReplayKill, Child) {
    // In an ordinary run of the whole program the variable is missing and the test is skipped,
    // since it would otherwise kill the test program itself.
    const char *at = getenv("TOBRIN_REPLAY_KILL_AT");
    if (!at) GTEST_SKIP() << "run by ReplayKill.SegmentsLeftByAKilledRecorderReRunOrAreRefused";
    // One number carries two choices: half of it is the frame, the remainder the step. 25 means
    // frame 12, killed after the frame's end; 24 means the same frame, killed before it.
    const long kill_frame = atol(at) / 2, after_end = atol(at) % 2;
    ASSERT_TRUE(harness_boot(harness_read_image(DEMO_ROM)));
    ASSERT_TRUE(cyc_replay_init("demo"));
    for (long i = 0;; i++) {
        uint8_t pads[2] = {(uint8_t)(i % 7 == 0 ? 0x80 : i % 3 == 0 ? 0x02 : 0), 0};
        // Copied before the module's input step gets `pads`, which it may change; the recorder
        // receives both versions.
        const uint8_t gathered[2] = {pads[0], 0};
        game_module_set_pads(pads, 2);
        game_module_input(pads);
        cyc_machine_set_pad(0, pads[0]);
        cyc_replay_set_policy(0);
        // The recorder has to be told of the input before the machine runs the frame and of the
        // end after it, as the window does.
        cyc_replay_frame_begin(gathered, game_module_pad_record, pads);
        cyc_machine_run_frame();
        if (i == kill_frame) wait_for_a_segment_file();
        // SIGKILL cannot be caught, so no buffer is flushed and no destructor runs. At this point
        // the frame has run but its end has not been recorded.
        if (i == kill_frame && !after_end) kill(getpid(), SIGKILL);
        cyc_replay_frame_end();
        if (i == kill_frame) kill(getpid(), SIGKILL);
    }
}

// Twenty kills; fewer under the sanitizers, where every child and re-run is
// several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kill_runs = 6;
#else
constexpr int kill_runs = 20;
#endif

TEST(ReplayKill, SegmentsLeftByAKilledRecorderReRunOrAreRefused) {
    // A fixed seed repeats the same kill points in each run of the test, so a failure can be
    // reproduced.
    test_rng rng{0xC0FFEE11u};
    int complete_frames = 0, refused = 0, cut = 0;
    for (int run = 0; run < kill_runs; run++) {
        temp_dir dir;
        // Twice the frame plus a step of 0 or 1, which the child takes apart again. Adding 5
        // ensures that a few frames are recorded before the kill.
        const std::string at = std::to_string(2 * (5 + rng.below(100)) + rng.below(2));
        std::vector<std::string> env_text = {"TOBRIN_REPLAY_KILL_AT=" + at, "TOBRIN_REPLAY_DIR=" + dir / "rec",
                                             "TOBRIN_REPLAY_SEGMENT_FRAMES=30"};
        // The parent's own variables with this prefix (14 characters) are left out, so they cannot
        // compete with the three set above.
        for (char **e = environ; *e; e++)
            if (strncmp(*e, "TOBRIN_REPLAY_", 14) != 0) env_text.push_back(*e);
        // The pointers are taken only after the list is complete; adding another string could move
        // the ones already there.
        std::vector<char *> envp;
        for (std::string &e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        const program_result child =
            run_program("/proc/self/exe", {"--gtest_filter=ReplayKill.Child"}, dir, envp.data());
        // Any other ending means that the child was skipped or failed before its kill point, and
        // what it left would prove nothing.
        ASSERT_EQ(child.signal, SIGKILL) << child.out << child.err;
        std::vector<std::string> names;
        ASSERT_EQ(plat_list_dir((dir / "rec").c_str(), names), 0);
        int segments = 0;
        for (const std::string &name : names) {
            if (name.size() < 10 || name.substr(name.size() - 10) != ".cycreplay") continue;
            segments++;
            std::string report;
            const std::string work = dir / ("work-" + name);
            make_dirs(work);
            const int result = cyc_replay_rerun(DEMO_PROGRAM, harness_identity(), (dir / "rec/" + name).c_str(),
                                                DEMO_ROM, nullptr, work.c_str(), &report);
            // A segment cut off by the kill may re-run (0) or be refused (2), and a refusal must
            // give its reason; 1 is not accepted.
            EXPECT_NE(result, 1) << "kill at " << at << ":\n" << report;
            if (result == 2) {
                EXPECT_NE(report.find(" is refused: "), std::string::npos) << report;
                refused++;
            }
            if (report.find("incomplete last frame") != std::string::npos) cut++;
            // Reads the number before " of ": in "x: 29 of 30" the last ": " ahead of it leads to
            // 29, where atoi stops at the space.
            const size_t of = report.find(" of ");
            if (result == 0 && of != std::string::npos) complete_frames += atoi(report.c_str() + report.rfind(": ", of) + 2);
        }
        // The child's wait for a segment file is what makes this a fair demand even for early
        // kills.
        EXPECT_GE(segments, 1) << "kill at " << at;
    }
    // Most of what was recorded re-runs.
    EXPECT_GT(complete_frames, kill_runs * 30);
    printf("kill test: %d frames re-run, %d segments refused, %d cut short\n", complete_frames, refused, cut);
}

// Runs last in this file: the catalog it opens stays open for the process.
TEST_F(Replay, TheModPolicyStopsAndResumesRecording) {
    // A catalog whose developer package declares the capture feature: the
    // trusted plug-in, started with the feature, allows recording.
    const std::string root = dir / "mods";
    make_dirs(root + "/packages/tobrin.developer.replay/1");
    // The target takes its checksum from the build, so the package fits the demo image whichever
    // way it was built.
    put_file(root + "/packages/tobrin.developer.replay/1/manifest.toml",
             std::string("format_version = 1\nid = \"tobrin.developer.replay\"\nversion = \"1\"\nname = \"Replay\"\n\n"
                         "[[target]]\ngame_id = \"voltan-rising-usa\"\nrom_crc32 = \"") +
                 cyc_build_image_crc +
                 "\"\n\n[[feature]]\nid = \"replay-capture\"\nname = \"Replay capture\"\ndefault_enabled = true\n"
                 "[[plugin]]\nfeature = \"replay-capture\"\nid = \"tobrin.replay-capture\"\n");
    char message[256];
    // The order matters: the catalog is opened, its plug-ins are started, and then the policy is
    // applied, all before init.
    ASSERT_TRUE(game_module_open_catalog(root.c_str(), message, sizeof message)) << message;
    ASSERT_TRUE(game_module_start_plugins(DEMO_ROM, message, sizeof message)) << message;
    cyc_replay_apply_policy();
    ASSERT_TRUE(cyc_replay_init("demo"));
    harness_frame(0);
    cyc_replay_stop();

    // The catalog's reset switches the feature off; the plug-in is not
    // started again.
    cyc_replay_feature_off();
    cyc_replay_apply_policy();
    // Init returns false while `enabled` stays true: the recorder is held back by the policy, not
    // switched off by a setting, and can still start later.
    EXPECT_FALSE(cyc_replay_init("demo"));
    EXPECT_TRUE(status().enabled);
    testing::internal::CaptureStderr();
    harness_frame(0);  // nothing recorded
    cyc_replay_feature_on();
    // Each feature change is followed by applying the policy; the next frame then starts or stops
    // the recording.
    cyc_replay_apply_policy();
    harness_frame(0);  // started: segment 1
    harness_frame(0);
    cyc_replay_feature_off();
    cyc_replay_apply_policy();
    harness_frame(0);  // stopped
    harness_frame(0);
    cyc_replay_feature_on();
    cyc_replay_apply_policy();
    harness_frame(0);  // resumed: segment 2
    const std::string said = testing::internal::GetCapturedStderr();
    // Taken before the stop. Of the six frames since init only three fell while the feature was
    // on: two in segment 1 and one in segment 2.
    const cyc_replay_status st = status();
    cyc_replay_stop();
    // The frame before the first "started" line adds no message, so a recorder that is waiting
    // stays silent.
    EXPECT_EQ(said,
              "[replay] recording started (Mods: Replay capture enabled)\n"
              "[replay] recording stopped (Mods: Replay capture disabled); segment 1 closed\n"
              "[replay] recording resumed (Mods: Replay capture enabled)\n");
    EXPECT_EQ(st.segments, 2u);
    EXPECT_EQ(st.frames, 3u);
    EXPECT_EQ(header_line(1, "WHY"), "WHY start");
    EXPECT_EQ(header_line(1, "MODS"), "MODS 1");
    EXPECT_EQ(header_line(2, "WHY"), "WHY recording resumed");
    // The H line shows that the frame recorded after resuming was completed, not just begun.
    EXPECT_NE(segment_text(2).find("\nH "), std::string::npos);
}

}  // namespace
