// The rollback driver's start: the host table checked in order, the
// configuration keys with their prefixes, parses and ranges, the default
// prediction window, observers, and what a restart keeps.
#include <gtest/gtest.h>

#include "net/session/rb_kit.h"

namespace {

// The clock and the environment are declared before the seat, so they are built first and
// destroyed after it; the seat keeps a pointer to the clock. Arguments are slot 0 of 2 seats and a
// delay of 6.
struct started {
    fake_clock clock;
    rb_env env;
    rb_seat seat;
    started() { seat.create(&clock, 0, 2, 6, varying_input); }
};

}  // namespace

// Each case empties some slots of a working host and starts the driver. A null `named` means the
// start must still succeed: run_tick may be missing under replay shape 1 but not under shape 0,
// the inline one.
TEST(RbStart, the_first_missing_host_slot_is_named_and_refuses) {
    struct {
        const char *what;
        void (*strip)(knet_rb_host &);
        uint32_t shape;
        const char *named;
    } cases[] = {
        {"no run_tick, incremental", [](knet_rb_host &h) { h.run_tick = nullptr; }, 1, nullptr},
        {"no run_tick, inline", [](knet_rb_host &h) { h.run_tick = nullptr; }, 0,
         "run_tick (required by KNET_RB_REPLAY_INLINE)"},
        {"decode_sample and now_ms",
         [](knet_rb_host &h) {
             // With two slots empty the refusal names just one, which pins the order of the
             // driver's checks.
             h.decode_sample = nullptr;
             h.now_ms = nullptr;
         },
         1, "decode_sample"},
        {"snap_has and publish",
         [](knet_rb_host &h) {
             // publish is emptied first here, yet snap_has is the name expected: the order comes
             // from the driver, not from the strip.
             h.publish = nullptr;
             h.snap_has = nullptr;
         },
         1, "snap_has"},
        {"optional slots only",
         [](knet_rb_host &h) {
             h.normalize_row = nullptr;
             h.row_arrived = nullptr;
             h.boot_taken = nullptr;
         },
         1, nullptr},
    };
    for (const auto &c : cases) {
        started s;
        c.strip(s.seat.host);
        s.seat.cfg.replay_shape = c.shape;
        int r = s.seat.start();
        if (!c.named) {
            EXPECT_EQ(r, 1) << c.what;
            continue;
        }
        EXPECT_EQ(r, 0) << c.what;
        // Matched as a prefix through rfind at position 0, so the logged line may go on after "is
        // missing."
        std::string want = std::string("toy_rb: RB start refused — host callback ") + c.named + " is missing.";
        // Exactly one line per refusal; the assertion also guards the log[0] read below.
        ASSERT_EQ(s.seat.toy.log.size(), 1u) << c.what;
        EXPECT_EQ(s.seat.toy.log[0].rfind(want, 0), 0u) << c.what << ": " << s.seat.toy.log[0];
        EXPECT_EQ(knet_rb_admit(s.seat.driver), 0);
    }
}

// Refusals come in two kinds: without a config or a host the message goes to stderr, and once both
// are given it lands in the toy's log.
TEST(RbStart, refusals_without_config_host_session_or_a_seat) {
    started s;
    testing::internal::CaptureStderr();
    EXPECT_EQ(knet_rb_start(s.seat.driver, nullptr, &s.seat.host), 0);
    EXPECT_EQ(knet_rb_start(s.seat.driver, &s.seat.cfg, nullptr), 0);
    EXPECT_EQ(knet_rb_start(nullptr, &s.seat.cfg, &s.seat.host), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("knet_rb: driver start with no config — refused"), std::string::npos) << err;
    EXPECT_NE(err.find("knet_rb: driver start with no host — refused"), std::string::npos) << err;

    s.seat.cfg.session = nullptr;
    EXPECT_EQ(s.seat.start(), 0);
    EXPECT_EQ(s.seat.toy.lines_with("RB start with no session binding — cfg.session is NULL"), 1u);

    s.seat.cfg.session = &s.seat.link;
    // Slot 2 would be accepted as an observer, since it equals the seat count, so 3 is the first
    // slot refused.
    s.seat.slot = 3;  // above the two seats
    EXPECT_EQ(s.seat.start(), 0);
    EXPECT_EQ(s.seat.toy.lines_with("toy_rb: RB start refused — rollback session rejected slot=3 slots=2"), 1u);
    EXPECT_EQ(knet_rb_sim(s.seat.driver), 0u);
}

// A prefixed key hides the KNET_RB_ one even when its value is unusable. With
// KNET_RB_SNAP_INTERVAL at 8, a TOY_RB_ value of "", "4x" or "0" gives the default 1, not 8. A bad
// value is replaced by the default rather than clamped: a time-out of 99 gives 2000, while 100 is
// taken.
TEST(RbStart, keys_parse_whole_numbers_in_range_and_an_empty_prefixed_one_does_not_fall_back) {
    struct {
        const char *name, *value;
        // A pointer to member lets one loop check a different driver field in each row.
        uint32_t knet_rb_driver::*field;
        uint32_t want;
    } cases[] = {
        {"TOY_RB_SNAP_INTERVAL", "", &knet_rb_driver::snap_interval, 1},  // KNET_RB_ form says 8
        {"TOY_RB_SNAP_INTERVAL", "4x", &knet_rb_driver::snap_interval, 1},
        {"TOY_RB_SNAP_INTERVAL", "0", &knet_rb_driver::snap_interval, 1},
        {"TOY_RB_SNAP_INTERVAL", "16", &knet_rb_driver::snap_interval, 16},
        {"TOY_RB_EPISODE_TIMEOUT_MS", "99", &knet_rb_driver::episode_timeout_ms, 2000},
        {"TOY_RB_EPISODE_TIMEOUT_MS", "100", &knet_rb_driver::episode_timeout_ms, 100},
        {"TOY_RB_LOCKSTEP_TICKS", "-1", &knet_rb_driver::lockstep_ticks, 60},
        {"TOY_RB_LOCKSTEP_TICKS", "0", &knet_rb_driver::lockstep_ticks, 0},
        {"TOY_RB_TIP_RUNWAY", "33", &knet_rb_driver::tip_runway, 12},
        {"TOY_RB_TIP_RUNWAY", " 3", &knet_rb_driver::tip_runway, 3},
        {"TOY_RB_FORCE_BOOT_FORK", "2", &knet_rb_driver::force_boot_fork, 0},
        {"KNET_RB_ALLOW_BOOT_FORK", "1", &knet_rb_driver::allow_boot_fork, 1},
    };
    for (const auto &c : cases) {
        started s;
        s.env.set("KNET_RB_SNAP_INTERVAL", "8");
        s.env.set(c.name, c.value);
        ASSERT_EQ(s.seat.start(), 1) << c.name << "=" << c.value;
        EXPECT_EQ(s.seat.driver->*c.field, c.want) << c.name << "=\"" << c.value << "\"";
    }
    // No prefixed snap interval is set this time, so the KNET_RB_ value of 8 counts.
    started s;
    s.env.set("KNET_RB_SNAP_INTERVAL", "8");
    s.env.set("KNET_RB_FORCE_MISPREDICT", "3x");
    s.env.set("TOY_RB_FORCE_FORK", "-4");
    s.env.set("KNET_RB_ALLOW_MOD_MISMATCH", "1");
    ASSERT_EQ(s.seat.start(), 1);
    EXPECT_EQ(s.seat.driver->snap_interval, 8u);
    // This key is parsed more loosely than the snap interval: "3x" yields its leading 3, where
    // "4x" above was dropped.
    EXPECT_EQ(s.seat.driver->force_mispredict, 3);
    EXPECT_EQ(s.seat.driver->force_fork, 0);
    // The driver keeps the spelling of the key; with neither boot fork key set here it is the
    // KNET_RB_ one.
    EXPECT_STREQ(s.seat.driver->allow_mod_mismatch_name, "KNET_RB_ALLOW_MOD_MISMATCH");
    EXPECT_STREQ(s.seat.driver->allow_boot_fork_name, "KNET_RB_ALLOW_BOOT_FORK");
    EXPECT_EQ(s.seat.toy.lines_with("rbe: FORCE MISPREDICT every 3 remote row (validation only)"), 1u);
    // The reach is interval times depth: 8 * 40 = 320 ticks.
    EXPECT_EQ(s.seat.toy.lines_with("snap_interval=8 snap_depth=40 (reach 320 ticks) tip_runway=12"), 1u);
    EXPECT_EQ(s.seat.toy.lines_with("RB replay shape: incremental"), 1u);
}

// The key wins over the setting, and the setting over the delay. The values wanted from the delay
// fit delay + 4 held to 6..16: 2 gives 6, 9 gives 13, 20 gives 16. An unusable value falls through
// to the next source: key "33" leaves the setting 5, and setting 1 leaves 13 from delay 9.
TEST(RbStart, the_prediction_window_follows_the_setting_or_the_delay) {
    struct {
        int32_t delay;
        bool delay_given;
        int32_t prediction;  // -1: no setting
        const char *key;
        int32_t want;
    } cases[] = {
        {2, true, -1, nullptr, 6},  {9, true, -1, nullptr, 13}, {20, true, -1, nullptr, 16},
        {9, true, 1, nullptr, 13},  {9, true, 5, nullptr, 5},   {-3, true, -1, nullptr, 6},
        {9, false, -1, nullptr, 6}, {9, true, 5, "32", 32},     {9, true, 5, "33", 5},
    };
    for (const auto &c : cases) {
        started s;
        int32_t p = c.prediction;
        s.seat.delay = c.delay;
        // Without a delay pointer the 9 has no effect and the window is 6.
        if (!c.delay_given) s.seat.cfg.delay = nullptr;
        if (p >= 0) s.seat.cfg.prediction = &p;
        if (c.key) s.env.set("TOY_RB_PREDICTION", c.key);
        ASSERT_EQ(s.seat.start(), 1);
        EXPECT_EQ(s.seat.driver->prediction, c.want) << "delay " << c.delay << " setting " << c.prediction;
    }
}

// One driver is started three times, so what must survive a restart (the identity) is checked
// beside what must be worked out anew (lockstep and the remote seats).
TEST(RbStart, an_observer_runs_in_lockstep_and_a_restart_keeps_the_identity) {
    started s;
    s.seat.slot = 2;  // the seat count: watching, not playing
    knet_rb_set_identity(s.seat.driver, 0xB111D, 0xC0DE);
    ASSERT_EQ(s.seat.start(), 1);
    EXPECT_EQ(s.seat.driver->lockstep, 1u);
    EXPECT_EQ(s.seat.toy.lines_with("rbe: LOCKSTEP pinned on — remote input is never predicted (observer)"), 1u);
    // A mask, not a count: an observer has both seats 0 and 1 as remote, 0b11.
    EXPECT_EQ(knet_rb_remote_seats(s.seat.driver), 3u);
    s.seat.slot = 1;
    s.env.set("TOY_RB_LOCKSTEP", "yes");
    // Now a player, so the lockstep reason logged is the key and no longer the observer's role.
    ASSERT_EQ(s.seat.start(), 1);
    EXPECT_EQ(s.seat.toy.lines_with("(TOY_RB_LOCKSTEP)"), 1u);
    EXPECT_EQ(s.seat.driver->build_id, 0xB111Du);
    EXPECT_EQ(s.seat.driver->content_id, 0xC0DEu);
    EXPECT_EQ(knet_rb_remote_seats(s.seat.driver), 1u);
    // The only remote seat is the link's only blob source.
    EXPECT_EQ(s.seat.link->blob_source, 0);
    // Lockstep goes off again, so neither the observer start nor the earlier "yes" sticks.
    s.env.set("TOY_RB_LOCKSTEP", "0");
    ASSERT_EQ(s.seat.start(), 1);
    EXPECT_EQ(s.seat.driver->lockstep, 0u);
}

TEST(RbStart, the_sender_test_counts_only_remote_seats_unless_there_is_one) {
    started s;
    s.seat.seats = 4;
    s.seat.slot = 1;
    s.seat.cfg.seat_mask = 0b1011;  // seat 2 sits out
    ASSERT_EQ(s.seat.start(), 1);
    // The seat mask less the own seat: 0b1011 without bit 1 is 0b1001.
    EXPECT_EQ(knet_rb_remote_seats(s.seat.driver), 0b1001u);
    for (int sender : {0, 3}) EXPECT_TRUE(knet_rb_from_remote(s.seat.driver, sender));
    // Refused in turn: the own seat, the seat sitting out, and two numbers outside the mask.
    for (int sender : {1, 2, 8, -1}) EXPECT_FALSE(knet_rb_from_remote(s.seat.driver, sender));
    s.seat.seats = 2;
    // A zero mask with two seats leaves seat 0 as the one remote seat, and then even sender 5,
    // which is no seat at all, passes.
    s.seat.cfg.seat_mask = 0;
    ASSERT_EQ(s.seat.start(), 1);
    EXPECT_TRUE(knet_rb_from_remote(s.seat.driver, 5));  // one remote seat: anybody is it
}
