// A session on the script fixture, which logs both pads, the light gun and
// the cheats' byte into RAM frame by frame: a recording with the Zapper
// plugged into port 2 re-runs every segment with the same memory, so the
// light-gun lines, the input lines and the cheat writes all reach the re-run.
#include <gtest/gtest.h>

#include <string>

#include "replay_harness.h"

TEST(ReplayFixture, PadsLightGunAndCheatsReRunExactly) {
    temp_dir dir;
    harness_env env;
    env.set("TOBRIN_REPLAY_DIR", (dir / "rec").c_str());
    env.set("TOBRIN_REPLAY_SEGMENT_FRAMES", "40");
    ASSERT_TRUE(harness_boot(harness_read_image(SCRIPT_ROM)));
    ASSERT_TRUE(cyc_machine_set_zapper_port(2));
    cyc_cheat_reset();
    ASSERT_TRUE(cyc_replay_init("fixture"));
    harness_cheat(30, "HOLD $0011 42");
    harness_cheat(70, "UNHOLD $0011");
    harness_cheat(75, "POKE $0013 99");
    for (int i = 0; i < 110; i++) {
        // The gun rests on the white upper half, then the black lower half,
        // pulling the trigger now and then.
        if (i % 10 == 0) cyc_machine_set_zapper_aim(40 + i, i < 55 ? 60 : 200, i % 30 == 0);
        harness_frame((uint8_t)(i * 37), (uint8_t)(i % 5 == 0 ? 0x90 : 0));
    }
    cyc_replay_status s;
    cyc_replay_get_status(&s);
    const std::string base = s.base_path;
    cyc_replay_stop();
    cyc_cheat_reset();
    ASSERT_EQ(s.segments, 3u);
    const std::string first = slurp(harness_segment(base.c_str(), 1));
    EXPECT_NE(first.find("\nZ 0 40 60 1\nE 0 "), std::string::npos);
    EXPECT_NE(first.find("\nZ 10 50 60 0\n"), std::string::npos);
    EXPECT_NE(first.find("\nP 30 0011 42\n"), std::string::npos);
    for (uint32_t n = 1; n <= s.segments; n++) {
        std::string report;
        const std::string work = dir / ("work-" + std::to_string(n));
        make_dirs(work);
        EXPECT_EQ(cyc_replay_rerun(SCRIPT_PROGRAM, harness_identity(), harness_segment(base.c_str(), n).c_str(),
                                   SCRIPT_ROM, nullptr, work.c_str(), &report),
                  0)
            << report;
        EXPECT_NE(report.find(" frames match"), std::string::npos) << report;
    }
}
