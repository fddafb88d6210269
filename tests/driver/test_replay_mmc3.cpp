// A session on hello_mmc3 (MMC3 banking, scanline IRQs every frame, sprites
// the pad moves) recorded with input, cheats, a state load and a changed
// drawable, each segment re-run by a program made for that image.
#include <gtest/gtest.h>

#include <string>

#include "driver/presentation.h"
#include "replay_harness.h"

// The session is recorded first and re-run afterwards, segment by segment, each from its own file
// and in its own work folder. At 45 frames a segment, the state saved before frame 70 belongs to
// an earlier segment than the load at frame 100.
TEST(ReplayMmc3, SegmentsReRunToTheSameHashes) {
    temp_dir dir;
    harness_env env;
    env.set("TOBRIN_REPLAY_DIR", (dir / "rec").c_str());
    env.set("TOBRIN_REPLAY_SEGMENT_FRAMES", "45");
    const std::vector<uint8_t> image = harness_read_image(MMC3_ROM);
    ASSERT_FALSE(image.empty()) << MMC3_ROM;
    ASSERT_TRUE(harness_boot(image));
    cyc_presentation_set_drawable(0, 0);
    ASSERT_TRUE(cyc_replay_init(MMC3_ROM));
    harness_cheat(20, "POKE $0400 07");
    harness_cheat(60, "HOLD $0401 55");
    std::vector<uint8_t> saved;
    char message[200];
    for (int i = 0; i < 200; i++) {
        if (i == 70) {
            uint8_t *state = nullptr;
            size_t length = 0;
            ASSERT_TRUE(cyc_state_save_buffer(&state, &length, message, sizeof message)) << message;
            saved.assign(state, state + length);
            // The buffer belongs to the caller, so it is released once its bytes are copied.
            free(state);
        }
        if (i == 100) {
            ASSERT_TRUE(cyc_state_load_buffer(saved.data(), saved.size(), message, sizeof message)) << message;
        }
        if (i == 150) cyc_presentation_set_drawable(512, 480);
        // The pad repeats every 40 frames: 15 frames of 01, 10 of 08, 7 of 02 and 8 of 04.
        const uint8_t pad = i % 40 < 15 ? 0x01 : i % 40 < 25 ? 0x08 : i % 40 < 32 ? 0x02 : 0x04;
        harness_frame(pad);
    }
    cyc_replay_status s;
    cyc_replay_get_status(&s);
    const std::string base = s.base_path;
    cyc_replay_stop();
    cyc_cheat_reset();
    // 200 frames make four segments of 45 and one of 20; further cuts are allowed.
    ASSERT_GE(s.segments, 5u);
    for (uint32_t n = 1; n <= s.segments; n++) {
        std::string report;
        const std::string work = dir / ("work-" + std::to_string(n));
        make_dirs(work);
        EXPECT_EQ(cyc_replay_rerun(MMC3_PROGRAM, harness_identity(), harness_segment(base.c_str(), n).c_str(),
                                   MMC3_ROM, nullptr, work.c_str(), &report),
                  0)
            << report;
        // The count is left open because segment lengths differ.
        EXPECT_NE(report.find(" frames match"), std::string::npos) << report;
    }
}
