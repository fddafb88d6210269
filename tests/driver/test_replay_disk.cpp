// A session on the two-sided test disk while the host works the drive (the
// disk button, the QA drive): the disk ejected and side B put in, later
// side A again. Every segment re-runs with the same hashes, the D lines
// coming back as scheduled ejects and inserts.
#include <gtest/gtest.h>

#include <string>

#include "cartridge/cart.h"
#include "cartridge/disk_control.h"
#include "cartridge/fds.h"
#include "replay_harness.h"

TEST(ReplayDisk, EjectsAndInsertsReRunExactly) {
    temp_dir dir;
    harness_env env;
    env.set("TOBRIN_REPLAY_DIR", (dir / "rec").c_str());
    env.set("TOBRIN_REPLAY_SEGMENT_FRAMES", "40");
    const std::vector<uint8_t> bios = harness_read_image(DISK_BIOS), image = harness_read_image(DISK_IMAGE);
    cyc_machine_reset_state();
    ASSERT_TRUE(cyc_machine_set_region(0));
    ASSERT_TRUE(cyc_machine_load_fds(bios.data(), bios.size(), image.data(), image.size(), nullptr));
    cyc_state_use_disk_system();
    // Save states of a disk program carry the disk-swap state, as the
    // program's start-up arranges.
    static const cyc_state_host_section disk_control = {cyc_disk_ctl_state_save, cyc_disk_ctl_state_load};
    cyc_state_set_host_section(&disk_control);
    cyc_machine_power_on(0);
    cyc_machine_cpu_power_on();
    cyc_cheat_reset();
    ASSERT_TRUE(cyc_replay_init("disk"));
    for (int i = 0; i < 130; i++) {
        if (i == 50 || i == 95) {
            EXPECT_TRUE(cyc_fds_eject()) << i;
        } else if (i == 57 || i == 99) {
            EXPECT_TRUE(cyc_fds_insert(i == 57 ? 1 : 0)) << i;
        }
        harness_frame((uint8_t)(i % 7 == 0 ? 0x08 : 0));
    }
    cyc_replay_status s;
    cyc_replay_get_status(&s);
    const std::string base = s.base_path;
    cyc_replay_stop();
    ASSERT_EQ(s.segments, 4u);
    const std::string second = slurp(harness_segment(base.c_str(), 2));
    EXPECT_NE(second.find("\nFDS 1\n"), std::string::npos) << second;
    EXPECT_NE(second.find("\nD 50 E\n"), std::string::npos) << second;
    EXPECT_NE(second.find("\nD 57 I 1\n"), std::string::npos) << second;
    for (uint32_t n = 1; n <= s.segments; n++) {
        std::string report;
        const std::string work = dir / ("work-" + std::to_string(n));
        make_dirs(work);
        EXPECT_EQ(cyc_replay_rerun(DISK_PROGRAM, harness_identity(), harness_segment(base.c_str(), n).c_str(),
                                   DISK_IMAGE, nullptr, work.c_str(), &report),
                  0)
            << report;
        EXPECT_NE(report.find(n < 4 ? ": 40 of 40 frames match" : ": 10 of 10 frames match"), std::string::npos)
            << report;
    }
    cyc_state_set_host_section(nullptr);
    cyc_fds_unload();
    cyc_cart_unload();
}
