// A seeded fuzz loop over the rollback driver's episode and digest
// messages: random scripts of sealed messages from any seat, with fields
// near the drivers' own epochs and ticks, between iterations of a running
// match. Clean means no sanitizer report and no broken invariant (above all,
// no stage outlives the episode time-out). fuzz_rb.cpp is the same body as a
// libFuzzer target.
#include <gtest/gtest.h>

#include <vector>

#include "net/session/link/knet_sim.h"
#include "rb_fuzz.h"

TEST(RbFuzz, random_message_scripts_leave_every_stage_bounded) {
    uint32_t rng = 0x1F2E3D4Cu;
    std::vector<uint8_t> script;
    int broken = 0;
    for (int i = 0; i < 300; i++) {
        script.resize(16 + knet_sim_next(&rng) % 400);
        for (uint8_t &b : script) b = (uint8_t)knet_sim_next(&rng);
        if (!rb_fuzz_one(script.data(), script.size()) && ++broken <= 5)
            ADD_FAILURE() << "invariant broken at iteration " << i;
    }
    EXPECT_EQ(broken, 0);
}
