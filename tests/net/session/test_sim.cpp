// The link simulator on a clock moved by hand: its variables and clamps, the
// generator's sequence, the hold queue's order and overflow, duplication.
#include "net/session/link/knet_sim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/session/link_kit.h"

namespace {

// Creates a simulator with stderr captured; `lines` receives what it printed.
knet_link_simulator *create(std::string *lines) {
    // The capture opens before the create call because the refusal, clamp and engagement lines are
    // printed during it. The result is null when nothing was asked for or the settings were
    // refused, so a caller that goes on to use it checks it first.
    testing::internal::CaptureStderr();
    knet_link_simulator *sim = knet_sim_create();
    *lines = testing::internal::GetCapturedStderr();
    return sim;
}

// Frees the simulator at the end of the scope and swallows whatever is printed meanwhile.
// Googletest allows one stderr capture at a time, so an owner must not go out of scope while a
// test still has one open. A copy would free the same pointer twice.
struct owned_sim {
    knet_link_simulator *p;
    ~owned_sim() {
        testing::internal::CaptureStderr();
        knet_sim_free(p);
        testing::internal::GetCapturedStderr();
    }
};

// Admits `n` one-byte datagrams numbered from 0, recording which were kept
// and their due times (0 for dropped ones).
std::vector<uint64_t> admit_series(knet_link_simulator *sim, int n) {
    std::vector<uint64_t> due;
    for (int i = 0; i < n; i++) {
        uint8_t b = (uint8_t)i;
        // A datagram was kept if `held` rose. Its slot is then `held - 1`, which is true only
        // while the slots fill in order from an empty queue: no release in between, and no more
        // than the 256 slots. The callers admit 200 and 100.
        int before = (int)sim->held;
        knet_sim_admit(sim, &b, 1, nullptr);
        due.push_back((int)sim->held > before ? sim->slots[sim->held - 1].due_ms : 0);
    }
    return due;
}

}  // namespace

TEST(LinkSim, variables_and_their_clamps) {
    fake_clock clock;
    sim_env env;
    std::string out;
    EXPECT_EQ(create(&out), nullptr);  // nothing asked for: nothing printed
    EXPECT_EQ(out, "");

    // One past the ceiling: too much latency is refused outright, while too much loss or jitter is
    // clamped and the simulator still engages.
    env.set("KNET_SIM_LATENCY_MS", "2001");
    EXPECT_EQ(create(&out), nullptr);
    EXPECT_EQ(out,
              "knet: KNET_SIM_LATENCY_MS=2001 exceeds the 2000 ms ceiling — refusing to engage (a "
              "hold that long is indistinguishable from a hung link)\n");

    env.set("KNET_SIM_LATENCY_MS", "100ms");  // leading digits count
    env.set("KNET_SIM_JITTER_MS", "500");
    env.set("KNET_SIM_LOSS_PCT", "95");
    owned_sim sim{create(&out)};
    ASSERT_NE(sim.p, nullptr);
    // The whole output is compared, so the order counts too: the loss clamp, the jitter clamp,
    // then the engagement line with the clamped values.
    EXPECT_EQ(out,
              "knet: KNET_SIM_LOSS_PCT=95 clamped to 90 — above that the handshakes never complete "
              "and the run measures nothing\n"
              "knet: KNET_SIM_JITTER_MS=500 clamped to the 100 ms latency (a wider spread would need "
              "negative delay)\n"
              "knet: *** LINK SIMULATOR ENGAGED *** +100ms recv delay, +/-100ms jitter, 90% loss "
              "(this side only; peer adds its own). held=0 dropped=0 overflow=0 queue=0/256\n");
    EXPECT_EQ(sim.p->loss, 90u);
    EXPECT_EQ(sim.p->jitter, 100u);
    EXPECT_EQ(sim.p->rng, KNET_SIM_DEFAULT_SEED);
    EXPECT_EQ(sim.p->dup, 0u);
    // With 100 ms latency and jitter clamped to 100, a kept datagram falls due between now + 0 and
    // now + 200.
    for (uint64_t due : admit_series(sim.p, 200)) {
        if (due) {
            EXPECT_TRUE(due >= clock.now && due <= clock.now + 200) << due;
        }
    }

    // The report comes again every 10 s.
    testing::internal::CaptureStderr();
    clock.now += 9999;
    knet_sim_tick(sim.p);
    clock.now += 1;
    knet_sim_tick(sim.p);
    out = testing::internal::GetCapturedStderr();
    // Equal first and last positions mean at most one report, since both are npos when there is
    // none; the next check rules that case out.
    EXPECT_EQ(out.find("ENGAGED"), out.rfind("ENGAGED"));
    EXPECT_NE(out.find("ENGAGED"), std::string::npos);
}

TEST(LinkSim, seed_zero_is_the_default_seed_and_sequences_repeat) {
    fake_clock clock;
    sim_env env;
    env.set("KNET_SIM_LATENCY_MS", "50");
    env.set("KNET_SIM_JITTER_MS", "20");
    env.set("KNET_SIM_LOSS_PCT", "30");
    std::string out;
    std::vector<std::vector<uint64_t>> runs;
    // "none" has no leading digits and must run the same sequence as 0. The clock stands still
    // throughout, so due times can be compared between runs.
    for (const char *seed : {"0", "1592594996", "none", "1592594996", "7"}) {
        env.set("KNET_SIM_SEED", seed);
        owned_sim sim{create(&out)};
        runs.push_back(admit_series(sim.p, 100));
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[2], runs[1]);
    EXPECT_EQ(runs[3], runs[1]);
    EXPECT_NE(runs[4], runs[1]);
    // The sequence: one draw for the loss, one for the jitter of a kept one.
    uint32_t x = KNET_SIM_DEFAULT_SEED;
    for (size_t i = 0; i < runs[0].size(); i++) {
        bool dropped = knet_sim_next(&x) % 100 < 30;
        // A dropped datagram must not take the jitter draw, or every later one would be out of
        // step. The remainder 0 to 40 less 20 gives -20 to +20, so due times run from now + 30 to
        // now + 70.
        uint64_t want = dropped ? 0 : clock.now + 50 + knet_sim_next(&x) % 41 - 20;
        EXPECT_EQ(runs[0][i], want) << i;
    }
    // Loss 30 drops about 30 % of many.
    env.set("KNET_SIM_LATENCY_MS", "0");
    env.set("KNET_SIM_JITTER_MS", "0");
    env.set("KNET_SIM_SEED", "12345");
    owned_sim sim{create(&out)};
    int dropped = 0;
    for (int i = 0; i < 2000; i++) {
        uint8_t b = 1;
        knet_sim_admit(sim.p, &b, 1, nullptr);
        uint8_t back[8];
        // Releasing at once keeps the queue from filling over 2000 admissions, far more than its
        // 256 slots.
        knet_sim_release(sim.p, back, sizeof back, nullptr);
    }
    dropped = (int)sim.p->dropped;
    // About 600 are expected; the seed is fixed, so the count is the same on each run.
    EXPECT_GT(dropped, 500);
    EXPECT_LT(dropped, 700);
}

TEST(LinkSim, release_by_due_time_then_slot_and_overflow_at_256) {
    fake_clock clock;
    sim_env env;
    env.set("KNET_SIM_LATENCY_MS", "30");
    env.set("KNET_SIM_JITTER_MS", "20");
    std::string out;
    owned_sim sim{create(&out)};
    for (int i = 0; i < KNET_SIM_SLOTS; i++) {
        // The payload and the port both carry the index, which is also the slot number as the
        // empty queue fills in order. A released datagram thus tells which slot it came from.
        uint8_t b[2] = {(uint8_t)i, (uint8_t)(i >> 8)};
        knet_sock_addr from = knet_sock_addr_ipv4(0x7F000001, (uint16_t)(1000 + i));
        ASSERT_EQ(knet_sim_admit(sim.p, b, 2, &from), 1);
    }
    EXPECT_EQ(sim.p->queue, 256u);
    testing::internal::CaptureStderr();
    uint8_t extra = 9;
    EXPECT_EQ(knet_sim_admit(sim.p, &extra, 1, nullptr), 0);  // passes undelayed
    EXPECT_EQ(knet_sim_admit(sim.p, &extra, 1, nullptr), 0);
    out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("hold queue full at 256, delivering undelayed (total 1)"), std::string::npos);
    EXPECT_NE(out.find("(total 2)"), std::string::npos);

    uint8_t buf[KNET_MAX_DATAGRAM];
    EXPECT_EQ(knet_sim_release(sim.p, buf, sizeof buf, nullptr), 0u);  // nothing due yet
    // Due times lie between 10 and 50 ms after admission (30 ± 20), so nothing was due before this
    // step and everything is after it.
    clock.now += 60;
    uint64_t last_due = 0;
    int last_slot = -1;
    for (int n = 0; n < KNET_SIM_SLOTS; n++) {
        knet_sock_addr from;
        ASSERT_EQ(knet_sim_release(sim.p, buf, sizeof buf, &from), 2u);
        int slot = buf[0] | buf[1] << 8;
        EXPECT_EQ(knet_sock_addr_port(&from), 1000 + slot);
        // Release leaves `due_ms` in the slot, so it can still be read here. Equal due times must
        // come out lowest slot first.
        uint64_t due = sim.p->slots[slot].due_ms;
        EXPECT_TRUE(due > last_due || (due == last_due && slot > last_slot)) << n;
        last_due = due;
        last_slot = slot;
    }
    EXPECT_EQ(sim.p->queue, 0u);
    EXPECT_EQ(sim.p->peak, 256u);

    // A datagram too long for the caller's buffer is dropped with a line.
    knet_sim_admit(sim.p, buf, 100, nullptr);
    clock.now += 60;
    testing::internal::CaptureStderr();
    // The oversized datagram is not kept for a later call with a larger buffer: the queue is empty
    // afterwards.
    EXPECT_EQ(knet_sim_release(sim.p, buf, 50, nullptr), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "knet: link simulator dropping a 100-byte datagram into a 50-byte buffer — this is a "
              "caller bug, not simulated loss\n");
    EXPECT_EQ(sim.p->queue, 0u);
}

TEST(LinkSim, duplication_is_off_unless_asked_and_delivers_twice) {
    fake_clock clock;
    sim_env env;
    env.set("KNET_SIM_DUP_PCT", "100");  // alone it engages the simulator
    std::string out;
    owned_sim sim{create(&out)};
    ASSERT_NE(sim.p, nullptr);
    EXPECT_NE(out.find("delivers 100% of received datagrams twice"), std::string::npos);
    uint8_t b[3] = {1, 2, 3};
    // One admission queues two deliveries. No latency is set, so both come out without moving the
    // clock, and `duplicated` counts the datagram once.
    EXPECT_EQ(knet_sim_admit(sim.p, b, 3, nullptr), 1);
    uint8_t buf[16];
    EXPECT_EQ(knet_sim_release(sim.p, buf, sizeof buf, nullptr), 3u);
    EXPECT_EQ(knet_sim_release(sim.p, buf, sizeof buf, nullptr), 3u);
    EXPECT_EQ(knet_sim_release(sim.p, buf, sizeof buf, nullptr), 0u);
    EXPECT_EQ(sim.p->duplicated, 1u);
}
