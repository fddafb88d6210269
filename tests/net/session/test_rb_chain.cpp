// Digest chains: the watermark over digests in and out of order, gaps
// skipped only when every later compared tick agrees, an entry taken by a
// tick 128 ahead, reset and the first unresolved tick.
#include <gtest/gtest.h>

#include "net/session/rollback/knet_rb_chain.h"

namespace {

// Each case feeds digests from two sides, in arrival order, into a freshly cleared chain, then
// compares the watermark and its valid flag. The second test instead takes one chain through a
// disagreement and two resets, so its steps depend on the state left by those before.
struct entry {
    char side;  // 'l' ours, 'p' the peer's
    uint32_t tick, digest;
};

}  // namespace

TEST(RbChain, the_watermark_follows_agreeing_ticks_without_a_gap) {
    struct {
        const char *what;
        std::vector<entry> entries;
        bool skip;
        uint32_t watermark;
        // Tells a watermark at tick 0 from none at all: the value reads 0 in both of the first two
        // cases.
        bool valid;
    } cases[] = {
        {"nothing", {}, false, 0, false},
        {"tick 0 agreed", {{'l', 0, 5}, {'p', 0, 5}}, false, 0, true},
        {"out of order", {{'p', 2, 7}, {'l', 0, 5}, {'p', 1, 6}, {'l', 2, 7}, {'l', 1, 6}, {'p', 0, 5}}, false, 2, true},
        {"a gap holds it", {{'l', 0, 5}, {'p', 0, 5}, {'l', 2, 7}, {'p', 2, 7}}, false, 0, true},
        {"a gap skipped", {{'l', 0, 5}, {'p', 0, 5}, {'l', 2, 7}, {'p', 2, 7}, {'l', 3, 8}, {'p', 3, 8}}, true, 3, true},
        {"no skip past a difference",
         {{'l', 0, 5}, {'p', 0, 5}, {'l', 2, 7}, {'p', 2, 7}, {'l', 3, 8}, {'p', 3, 9}}, true, 0, true},
        {"no skip while one side holds the next", {{'l', 0, 5}, {'p', 0, 5}, {'l', 1, 6}, {'l', 2, 7}, {'p', 2, 7}}, true, 0, true},
        {"no skip without a watermark", {{'l', 1, 6}, {'p', 1, 6}}, true, 0, false},
        {"a differing tick stops it", {{'l', 0, 5}, {'p', 0, 5}, {'l', 1, 6}, {'p', 1, 9}, {'l', 2, 7}, {'p', 2, 7}}, false, 0, true},
        // Tick 130 takes tick 2's entries: tick 2 can only be skipped.
        {"128 ahead", {{'l', 0, 5}, {'p', 0, 5}, {'l', 1, 6}, {'p', 1, 6}, {'l', 130, 1}, {'p', 130, 1}}, true, 130, true},
    };
    for (const auto &c : cases) {
        knet_rb_chain chain;
        knet_rb_chain_clear(&chain);
        for (const entry &e : c.entries) {
            // The out-of-order list completes tick 0 last; ticks 1 and 2 already agree by then, so
            // that one record must carry the watermark to 2.
            if (e.side == 'l') knet_rb_chain_record_local(&chain, e.tick, e.digest);
            else knet_rb_chain_record_peer(&chain, e.tick, e.digest);
        }
        // Runs once, after the last record. With tick 1 absent, agreement at 2 and 3 moves the
        // watermark from 0 to 3, but digests 8 and 9 at tick 3 leave it at 0 even though 2 agrees.
        if (c.skip) knet_rb_chain_skip_gaps(&chain);
        EXPECT_EQ(chain.watermark_valid != 0, c.valid) << c.what;
        EXPECT_EQ(knet_rb_chain_watermark(&chain), c.watermark) << c.what;
    }
}

TEST(RbChain, first_unresolved_and_reset) {
    knet_rb_chain chain;
    knet_rb_chain_clear(&chain);
    knet_rb_chain_record_local(&chain, 0, 5);
    knet_rb_chain_record_peer(&chain, 0, 6);
    uint32_t tick, ours, theirs;
    ASSERT_TRUE(knet_rb_chain_first_unresolved(&chain, &tick, &ours, &theirs));
    EXPECT_EQ(tick, 0u);
    EXPECT_EQ(ours, 5u);
    EXPECT_EQ(theirs, 6u);
    knet_rb_chain_reset(&chain, 40);
    // The reset to 40 forgets the 5 against 6 at tick 0, and 41 becomes the next tick.
    EXPECT_FALSE(knet_rb_chain_first_unresolved(&chain, nullptr, nullptr, nullptr));
    EXPECT_EQ(knet_rb_chain_next(&chain), 41u);
    EXPECT_FALSE(knet_rb_chain_local(&chain, 0, nullptr));
    knet_rb_chain_record_peer(&chain, 41, 1);
    knet_rb_chain_record_local(&chain, 41, 1);
    EXPECT_EQ(knet_rb_chain_watermark(&chain), 41u);
    knet_rb_chain_reset(&chain, 0xFFFFFFFFu);  // never advances
    // 0xFFFFFFFF plus one wraps to 0, so tick 0 could pass for the next tick; agreeing digests
    // there must still leave the watermark alone.
    knet_rb_chain_record_local(&chain, 0, 1);
    knet_rb_chain_record_peer(&chain, 0, 1);
    EXPECT_EQ(chain.watermark, 0xFFFFFFFFu);
}
