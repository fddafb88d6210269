// Two seats of a rollback match paced the way the game window paces them,
// on a clock moved by hand: the programs' boot (the capability record and
// the boot packet through the link's transfer) starts each seat's frame
// loop when that program would; a seat wakes at its frame deadline (the
// console's period), pumps its link and asks for a tick; a held tick is
// asked for again a millisecond later, a live tick moves the deadline on by
// one period (a loop more than a quarter second late starts over from now,
// and a seat the pacing held to bring it in step with the other starts over
// from that tick) and a replayed tick runs at once. The links meet in memory
// and each receives through the link simulator as the environment sets it.
// A loaded machine can be played too: frames that cost time and wake-ups
// that come late by a seeded amount. Nothing here reads the real time, so a
// run is the same every time.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "net/session/link/knet_blob.h"
#include "net/session/rb_kit.h"
#include "net/session/rollback/rbe_pacing.h"

// The console's frame period in microseconds (NTSC).
constexpr uint64_t PACE_PERIOD_US = 16639;

struct pace_seat {
    rb_seat seat;
    uint64_t wake_us = 0;      // the next pass of its frame loop
    uint64_t deadline_us = 0;  // the frame deadline the pacing keeps
    uint32_t live = 0, replayed = 0, held = 0;
    uint64_t first_us = 0, counted_us = 0;  // its first live tick, and the one that ends the count
    uint32_t count_to = 0;
    uint64_t extra_sum = 0;  // rows given ahead beyond tick + delay, summed over live ticks
    std::map<std::string, uint32_t> reasons;  // held passes by the pacing's reason
};

struct pace_load {
    uint64_t frame_us = 0;  // what a frame costs
    uint64_t late_us = 0;   // a wake-up comes up to this much late (whole ms)
};

struct pace_pair {
    fake_clock clock;
    sim_env senv;
    rb_env env;
    mem_net net;
    pace_seat a, b;
    pace_load load;
    uint64_t host_late_ms = 0;
    uint64_t now_us = 0;
    uint32_t rng = 0x2545F491;

    // `latency` and `jitter` in ms and `loss` in percent on both seats'
    // receiving sides (all 0: no simulator), with the game's link delay and
    // prediction window; the host's first frame `host_late` ms after the
    // guest's; the clock starting at `origin` ms.
    pace_pair(uint32_t latency, uint32_t jitter, input_fn fn, pace_load l = {}, uint32_t loss = 0,
              uint32_t host_late = 0, uint64_t origin = 1000000)
        : clock(origin), load(l), host_late_ms(host_late) {
        if (latency || loss) {
            senv.set("KNET_SIM_LATENCY_MS", std::to_string(latency).c_str());
            senv.set("KNET_SIM_JITTER_MS", std::to_string(jitter).c_str());
            senv.set("KNET_SIM_LOSS_PCT", std::to_string(loss).c_str());
        }
        static int32_t no_prediction = 0;  // the game's setting: the driver's default
        for (pace_seat *p : {&a, &b}) {
            p->seat.create(&clock, p == &a ? 0 : 1, 2, 2, fn);
            p->seat.cfg.prediction = &no_prediction;
            p->seat.cfg.tick_us = (uint32_t)PACE_PERIOD_US;
            p->seat.toy.keep_log = false;
            net.attach(p->seat.link);
        }
        now_us = clock.now * 1000;
    }

    uint64_t lateness() {
        if (!load.late_us) return 0;
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return (rng % (load.late_us / 1000 + 1)) * 1000;
    }

    // One pass of a seat's frame loop at its wake time.
    void pass(pace_seat &p) {
        knet_link_pump(p.seat.link);
        int32_t r = knet_rb_admit(p.seat.driver);
        if (r == 0) {
            p.held++;
            p.reasons[rbe_hold_reason()]++;
            p.wake_us = now_us + 1000 + lateness();
            return;
        }
        // A seat the pacing held to bring it in step starts its deadline
        // again from this tick, as the window does.
        if (knet_rb_take_pace_restart(p.seat.driver)) p.deadline_us = now_us;
        p.seat.toy.run();
        knet_rb_after_tick(p.seat.driver);
        uint64_t done = now_us + load.frame_us;
        if (r == 2) {
            p.replayed++;
            p.deadline_us = p.wake_us = done;
            return;
        }
        if (!p.live) p.first_us = now_us;
        if (p.live == p.count_to) p.counted_us = now_us;
        p.live++;
        {
            knet_link_session *l = p.seat.link;
            uint32_t base = l->tick + l->delay;
            p.extra_sum += l->ahead_high > base ? l->ahead_high - base : 0;
        }
        p.deadline_us += PACE_PERIOD_US;
        if (p.deadline_us > done) {
            p.wake_us = p.deadline_us + lateness();
        } else {
            if (done - p.deadline_us > 250000) p.deadline_us = done;
            p.wake_us = done;
        }
    }

    // The programs' boot before their frame loops: the guest sends its
    // capability record, the host answers with the boot packet, both through
    // the link's reliable transfer; the guest's loop starts when the packet
    // has come, the host's when the guest acknowledged all of it, and then
    // `host_late_ms` later (a window whose first frame comes late: two
    // windows under 150 ms showed the host's 155 ms after the guest's).
    // Between the record and the packet the host asks for the delay the
    // round trip measured meanwhile needs, as the program's boot does.
    bool boot() {
        static const uint8_t caps[96] = {1}, packet[700] = {2};
        bool caps_sent = false, caps_in = false, packet_sent = false, a_in = false, b_in = false;
        bool delay_set = false;
        uint32_t caps_in_ms = 0;  // when the record came
        for (uint32_t ms = 0; ms < 10000 && !(a_in && b_in); ms++) {
            knet_link_pump(a.seat.link);
            knet_link_pump(b.seat.link);
            if (!caps_sent && knet_link_is_running(b.seat.link) &&
                knet_xfer_send(b.seat.link, 5, 0, caps, sizeof caps) == 0)
                caps_sent = true;
            int32_t seat;
            uint8_t kind;
            while (knet_xfer_take(a.seat.link, &seat, &kind, nullptr, nullptr, nullptr)) {
                knet_xfer_finish(a.seat.link, seat, false);
                if (kind == 5 && !caps_in) caps_in_ms = ms;
                caps_in = caps_in || kind == 5;
                if (kind == 2 && !a_in) {
                    a_in = true;
                    a.deadline_us = a.wake_us = now_us + host_late_ms * 1000;
                }
            }
            if (caps_in && !delay_set) delay_set = rbe_start_delay(a.seat.link, ms - caps_in_ms) >= 0;
            if (delay_set && !packet_sent && knet_xfer_send(a.seat.link, 2, 0, packet, sizeof packet) == 0)
                packet_sent = true;
            while (knet_xfer_take(b.seat.link, &seat, &kind, nullptr, nullptr, nullptr)) {
                knet_xfer_finish(b.seat.link, seat, false);
                if (kind == 2 && !b_in) {
                    b_in = true;
                    b.deadline_us = b.wake_us = now_us;
                }
            }
            now_us += 1000;
            clock.now = now_us / 1000;
        }
        return a_in && b_in;
    }

    bool start() { return a.seat.start() == 1 && b.seat.start() == 1 && boot(); }
    // Runs both frame loops for `ms` milliseconds of the clock.
    void advance(uint64_t ms) {
        uint64_t end = now_us + ms * 1000;
        while (now_us < end) {
            for (pace_seat *p : {&a, &b})
                if (p->wake_us <= now_us) pass(*p);
            now_us += 1000;
            clock.now = now_us / 1000;
        }
    }
    // As the game window reports it: the live ticks a second of the slower
    // seat over the `ticks` ticks after its first one (0: no start, or not
    // reached within `limit` ms).
    double first_ticks_per_second(uint32_t ticks, uint64_t limit) {
        a.count_to = b.count_to = ticks;
        if (!start()) return 0;
        for (uint64_t ms = 0; ms < limit && (a.live <= ticks || b.live <= ticks); ms += 100) advance(100);
        if (a.live <= ticks || b.live <= ticks) return 0;
        uint64_t sa = a.counted_us - a.first_us, sb = b.counted_us - b.first_us;
        return ticks * 1e6 / (double)(sa > sb ? sa : sb);
    }
    // The states after each tick agree through the lower confirmed tick; that
    // tick (0 when they differ).
    uint32_t agreed_through() const {
        uint32_t c = knet_rb_confirmed(a.seat.driver);
        if (knet_rb_confirmed(b.seat.driver) < c) c = knet_rb_confirmed(b.seat.driver);
        for (uint32_t t = 0; t < c; t++)
            if (t >= a.seat.toy.after.size() || t >= b.seat.toy.after.size() ||
                a.seat.toy.after[t] != b.seat.toy.after[t])
                return 0;
        return c;
    }
};

// A player's input: the buttons change every 23 ticks.
inline uint16_t pace_sparse_input(int seat, uint32_t tick) {
    return (uint16_t)(((tick / 23) * 5 + (uint32_t)seat) & 0xFF);
}

// The programs' test input, NES_NET_TEST_PAD=3 on the host and 7 on the
// guest (nes_netplay_test_pad in driver/netplay/netplay_bridge.cpp): still
// for 150 ticks, then buttons that change every few ticks.
inline uint16_t pace_test_pad(int seat, uint32_t tick) {
    const uint32_t s = seat ? 7 : 3;
    if (tick < 150) return 0;
    const uint32_t e = tick - 90;
    uint32_t button = (e + 17 * s) % 180 > 150 ? 2 : 1;
    if ((e + 11 * s) % 51 < 13) button += 128;
    return (uint16_t)((e + 7 * s) % 80 > 64 ? button : button + 64);
}
