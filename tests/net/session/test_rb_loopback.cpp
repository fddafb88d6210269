// Two drivers with toy machines over two links on real sockets on
// 127.0.0.1, each receiving through the link simulator (loss, jitter,
// duplication), on a clock moved by hand: 2000 ticks in lockstep, 2000
// ticks with prediction while the remote inputs stay constant, and 3000
// ticks of forced mispredictions repaired by episodes, for several seeds.
#include <gtest/gtest.h>

#include <string>

#include "net/session/rb_kit.h"

namespace {

struct loopback_pair {
    fake_clock clock;
    sim_env senv;
    rb_env env;
    rb_seat a, b;
    int iterations = 0;

    explicit loopback_pair(input_fn fn) {
        senv.set("KNET_SIM_LOSS_PCT", "20");
        senv.set("KNET_SIM_LATENCY_MS", "30");
        senv.set("KNET_SIM_JITTER_MS", "20");
        senv.set("KNET_SIM_DUP_PCT", "10");
        a.create(&clock, 0, 2, 6, fn);
        b.create(&clock, 1, 2, 6, fn);
        a.toy.keep_log = b.toy.keep_log = false;
    }
    // Both seats run `ticks` ticks; every iteration is 1 ms.
    bool run(uint32_t ticks) {
        testing::internal::CaptureStderr();  // the simulators' reports
        bool ok = knet_link_start(a.link, "127.0.0.1:0", nullptr) == 0;
        std::string peer = kit_addr_text(kit_local_addr(a.link->ep.sock));
        ok = ok && knet_link_start(b.link, "127.0.0.1:0", peer.c_str()) == 0;
        ok = ok && a.start() == 1 && b.start() == 1;
        for (; ok && iterations < 2000000; iterations++) {
            clock.now += 1;
            knet_link_pump(a.link);
            knet_link_pump(b.link);
            bool done = true;
            for (rb_seat *s : {&a, &b}) {
                if (knet_rb_sim(s->driver) < ticks) s->step();
                done = done && knet_rb_sim(s->driver) >= ticks;
            }
            if (done) break;
        }
        testing::internal::GetCapturedStderr();
        return ok && knet_rb_sim(a.driver) >= ticks && knet_rb_sim(b.driver) >= ticks;
    }
    void expect_equal_states(uint32_t ticks) {
        for (uint32_t t = 0; t < ticks; t++) ASSERT_EQ(a.toy.after[t], b.toy.after[t]) << "tick " << t;
    }
};

}  // namespace

TEST(RbLoopback, two_thousand_ticks_in_lockstep_through_a_bad_network) {
    loopback_pair p(varying_input);
    p.env.set("TOY_RB_LOCKSTEP", "1");
    ASSERT_TRUE(p.run(2000)) << "after " << p.iterations << " iterations";
    p.expect_equal_states(2000);
    EXPECT_EQ(knet_rb_invents(p.a.driver) + knet_rb_invents(p.b.driver), 0u);
    // Seat 1's rows are its inputs of some D ticks earlier (D may have been
    // raised on the way).
    for (uint32_t t = 16; t < 2000; t += 97) {
        bool found = false;
        for (uint32_t d = 6; d <= 16; d++) found = found || p.a.toy.row(t, 1).buttons == varying_input(1, t - d);
        EXPECT_TRUE(found) << t;
    }
    EXPECT_GT(p.a.link->ep.sim->dropped, 100u);
    EXPECT_GT(p.b.link->ep.sim->duplicated, 10u);
    RecordProperty("iterations", p.iterations);
}

TEST(RbLoopback, two_thousand_ticks_with_prediction_and_constant_remote_input) {
    loopback_pair p(constant_input);
    ASSERT_TRUE(p.run(2000)) << "after " << p.iterations << " iterations";
    p.expect_equal_states(2000);
    EXPECT_GT(knet_rb_invents(p.a.driver) + knet_rb_invents(p.b.driver), 0u);
    RecordProperty("iterations", p.iterations);
    RecordProperty("invents", (int)(knet_rb_invents(p.a.driver) + knet_rb_invents(p.b.driver)));
}

TEST(RbLoopback, forced_mispredictions_through_a_bad_network_are_repaired_for_every_seed) {
    for (const char *seed : {"11", "2024", "777"}) {
        // The host's default ring of 40 snapshots: an aborted episode's
        // correction must be retried while the ring still reaches it.
        loopback_pair p(constant_input);
        p.senv.set("KNET_SIM_SEED", seed);
        p.env.set("TOY_RB_FORCE_MISPREDICT", "13");
        p.a.toy.keep_log = p.b.toy.keep_log = true;
        ASSERT_TRUE(p.run(3000)) << "seed " << seed << " after " << p.iterations << " iterations";
        for (rb_seat *s : {&p.a, &p.b}) {
            EXPECT_GT(knet_rb_episodes(s->driver), 0u) << seed;
            EXPECT_EQ(knet_rb_desyncs(s->driver), 0u) << seed;
            EXPECT_EQ(s->toy.lines_with("LOST"), 0u) << seed;
            EXPECT_EQ(s->toy.lines_with("RB chain stall"), 0u) << seed;
            EXPECT_EQ(s->toy.resim_begins, s->toy.resim_ends) << seed;
        }
        uint32_t c = std::min(knet_rb_confirmed(p.a.driver), knet_rb_confirmed(p.b.driver));
        EXPECT_GT(c, 2500u) << seed;
        p.expect_equal_states(c);
        RecordProperty(std::string("episodes_") + seed, (int)knet_rb_episodes(p.a.driver));
    }
}
