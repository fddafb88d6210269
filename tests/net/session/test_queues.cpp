// The rollback queues of the link: sends before and after START, the drop
// line of a full queue, the digest ring that keeps the newest, seal rows and
// their seat check, the last source, the mod-set text and reply slots and the
// blob-source filter.
#include <gtest/gtest.h>

#include <string>

#include "net/session/link_kit.h"

namespace {

// Drives one link at a time over an in-memory network: a test encodes datagrams, injects them into
// port 0, pumps the link until the inbox is empty, then polls the queues and checks what was kept.
// Nothing is polled while the datagrams arrive, so the queue limits show exactly. The last test
// replaces the injected traffic with a second real link. Most tests start from a link that is
// already running, since the first one shows that sends are refused before that.
constexpr uint32_t SESSION = 0x5E5510A5;

// A link RUNNING at tick 0 on port 0 of `net`, with a silent port 1.
knet_link_session *running(link_set &set, mem_net &net, uint8_t seats, uint8_t seat) {
    return kit_running(set, net, kit_config(seats, seat, 2));
}

// Pumps until the inbox is empty.
void drain(mem_net &net, knet_link_session *s) {
    while (!net.ports[0]->inbox.empty()) knet_link_pump(s);
}

// Only the sender and the episode number vary; the other words are fixed filler, so a test can
// recognise an entry by its episode.
void inject_sync(mem_net &net, uint8_t sender, uint32_t episode) {
    uint8_t b[KNET_MAX_DATAGRAM];
    net.inject(0, b, knet_wire_encode_rb_sync(b, sizeof b, KNET_MAGIC, SESSION, sender, 0, 1, 0,
                                              episode, 2, 3, 4));
}

int count_lines(const std::string &text, const std::string &what) {
    int n = 0;
    // Moves on by one character after each hit, so it counts occurrences of the phrase. That
    // equals the number of lines when the phrase appears once per line.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

}  // namespace

TEST(Queues, every_send_refuses_before_start_and_succeeds_after) {
    fake_clock clock;
    mem_net net;
    link_set set;
    knet_link_session *s = set.add(kit_create(kit_config(2, 0, 2)));
    knet_rb_row rows[2] = {};
    // Makes one call of each kind of send and collects the results, so the same calls can be
    // repeated before and after START.
    auto all = [&]() {
        return std::vector<int>{
            knet_link_send_rb_sync(s, 1, 2, 3, 4, 0, 1, 0),
            knet_link_send_rb_seal_rows(s, 1, 2, 3, 0, 0, rows, 2),
            knet_link_send_rb_baseline(s, 1, 2, 3, 4, 5, 6),
            knet_link_send_rb_post(s, 1, 2, 3, 4, 7),
            knet_link_send_tick_digest(s, 1, 2),
            knet_link_send_watermark(s, 1),
            knet_link_send_modset_text(s, "mods"),
            knet_link_send_modset_reply(s, 1, nullptr),
        };
    };
    for (int r : all()) EXPECT_EQ(r, -1);
    net.attach(s);
    // Adds a second port by hand with no link behind it, so the sends have somewhere to go but get
    // no answer.
    net.ports.push_back(new mem_net::port{&net, 1, {}});
    uint8_t b[64];
    net.inject(0, b, knet_wire_encode_start(b, sizeof b, KNET_MAGIC, SESSION, 0));
    knet_link_pump(s);
    ASSERT_TRUE(knet_link_is_running(s));
    // Nobody listens on port 1's far side: a send still counts as made.
    for (int r : all()) EXPECT_EQ(r, 0);
    // The link is running by now, so this -1 comes from the null rows given with a count of 2 and
    // not from the link's state.
    EXPECT_EQ(knet_link_send_rb_seal_rows(s, 1, 2, 3, 0, 0, nullptr, 2), -1);
    EXPECT_EQ(knet_link_send_modset_text(s, nullptr), -1);
    EXPECT_EQ(knet_link_send_rb_sync(nullptr, 1, 2, 3, 4, 0, 1, 0), -1);
}

TEST(Queues, a_full_queue_drops_the_newest_and_says_so_at_the_first_and_every_64th_drop) {
    fake_clock clock;
    mem_net net;
    link_set set;
    knet_link_session *s = running(set, net, 2, 1);
    testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < 32 + 64; i++) {
        inject_sync(net, 0, i);
        // Syncs 0 to 31 fill the queue and number 32 is the first drop, so its message is read
        // here on its own. The 63 syncs that follow are drops 2 to 64, and only the last of them
        // reaches the next message.
        if (i == 32) {
            drain(net, s);
            std::string first = testing::internal::GetCapturedStderr();
            EXPECT_EQ(count_lines(first, "RB_SYNC dropped"), 1);
            EXPECT_NE(first.find("(32 entries, 1 dropped this session)"), std::string::npos) << first;
            // Reading the captured text also ends the capture, so a new one has to start for the
            // remaining drops.
            testing::internal::CaptureStderr();
        }
    }
    drain(net, s);
    std::string rest = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(rest, "dropped --"), 1) << rest;  // drops 2 to 63 are silent
    EXPECT_NE(rest.find("(32 entries, 64 dropped this session)"), std::string::npos) << rest;
    // The 32 kept are the oldest, in order.
    uint32_t episode, n = 0;
    // Null is accepted for the words a caller does not want. Episodes 0 to 31 must come out in
    // that order.
    while (knet_link_poll_rb_sync(s, &episode, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        EXPECT_EQ(episode, n++);
    EXPECT_EQ(n, 32u);
}

TEST(Queues, digests_keep_the_newest_256_and_watermarks_drop_silently) {
    fake_clock clock;
    mem_net net;
    link_set set;
    knet_link_session *s = running(set, net, 2, 1);
    uint8_t b[KNET_MAX_DATAGRAM];
    testing::internal::CaptureStderr();
    for (uint32_t t = 0; t < 300; t++) {
        // The digest is derived from its tick, so a pair that got mixed up in the ring would be
        // noticed.
        net.inject(0, b, knet_wire_encode_tick_digest(b, sizeof b, KNET_MAGIC, SESSION, 0, t, t * 7));
        net.inject(0, b, knet_wire_encode_watermark(b, sizeof b, KNET_MAGIC, SESSION, 0, t));
    }
    drain(net, s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // With 300 digests sent and room for 256, ticks 0 to 43 are overwritten and the oldest one
    // left is 44.
    uint32_t tick, digest, expect = 300 - 256;
    while (knet_link_poll_tick_digest(s, &tick, &digest)) {
        EXPECT_EQ(tick, expect);
        EXPECT_EQ(digest, expect * 7);
        expect++;
    }
    EXPECT_EQ(expect, 300u);
    int marks = 0;
    while (knet_link_poll_watermark(s, &tick)) EXPECT_EQ(tick, (uint32_t)marks++);
    // The watermark queue works the other way round: it keeps the first 32, ticks 0 to 31, and
    // discards later ones without a message.
    EXPECT_EQ(marks, 32);
}

TEST(Queues, seal_rows_carry_their_place_in_the_span_and_a_foreign_seat_is_dropped) {
    fake_clock clock;
    mem_net net;
    link_set set;
    knet_link_session *s = running(set, net, 3, 2);
    knet_rb_row rows[3] = {};
    for (int i = 0; i < 3; i++) {
        rows[i].buttons = (uint16_t)(0x100 + i);
        rows[i].axis_x = (int8_t)-i;
        rows[i].present = 1;
        // Sends 0, 1 and 2, but the field comes back as a flag, so the 2 is read as 1 in the check
        // further down.
        rows[i].extra = (uint8_t)i;
    }
    uint8_t b[KNET_MAX_DATAGRAM];
    // A match of three seats has seats 0 to 2, so 3 is the first number out of range. The sender
    // is seat 0 throughout, which shows that rows may describe a seat other than their sender.
    for (uint8_t seat : {1, 3, 8, 200})  // only seat 1 is a seat of this match
        net.inject(0, b, knet_wire_encode_rb_seal_rows(b, sizeof b, KNET_MAGIC, SESSION, 0, seat, 3,
                                                       9, 500, 520, 10, rows));
    drain(net, s);
    // The poll is not told how large the array is, so it must have room for the largest seal
    // message.
    knet_rb_row got[KNET_MAX_SEAL_ROWS];
    uint32_t episode, load, target, offset;
    uint8_t seat;
    uint16_t count;
    ASSERT_EQ(knet_link_poll_rb_seal_rows(s, &episode, &load, &target, &seat, &offset, got, &count), 1);
    EXPECT_EQ(episode, 9u);
    EXPECT_EQ(load, 500u);
    EXPECT_EQ(target, 520u);
    EXPECT_EQ(seat, 1);
    EXPECT_EQ(offset, 10u);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < 3; i++) {
        // The rows were sent with tick 0. The receiver numbers them from the offset, so offset 10
        // gives 10, 11 and 12.
        EXPECT_EQ(got[i].tick, 10u + i);
        EXPECT_EQ(got[i].buttons, 0x100 + i);
        EXPECT_EQ(got[i].axis_x, -i);
        EXPECT_EQ(got[i].present, 1);
        EXPECT_EQ(got[i].extra, i ? 1 : 0);
    }
    // Nothing is left, so the three messages for seats outside the match were never queued.
    EXPECT_EQ(knet_link_poll_rb_seal_rows(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr),
              0);
}

TEST(Queues, last_source_follows_every_queue_but_the_watermarks) {
    fake_clock clock;
    mem_net net;
    link_set set;
    knet_link_session *s = running(set, net, 3, 2);
    // Before anything has been polled there is no source, which is reported as -1.
    EXPECT_EQ(knet_link_last_source(s), -1);
    uint8_t b[KNET_MAX_DATAGRAM];
    net.inject(0, b, knet_wire_encode_rb_post(b, sizeof b, KNET_MAGIC, SESSION, 1, true, 4, 90, 0xD1, 5));
    net.inject(0, b, knet_wire_encode_watermark(b, sizeof b, KNET_MAGIC, SESSION, 0, 88));
    // Our own wire id coming back (as through a relay) is not queued.
    net.inject(0, b, knet_wire_encode_rb_post(b, sizeof b, KNET_MAGIC, SESSION, 2, false, 4, 91, 0, 0));
    drain(net, s);
    uint32_t episode, target, digest, word4, tick;
    uint8_t flag;
    ASSERT_EQ(knet_link_poll_rb_post(s, &episode, &target, &digest, &word4, &flag), 1);
    EXPECT_EQ(target, 90u);
    EXPECT_EQ(digest, 0xD1u);
    EXPECT_EQ(word4, 5u);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(knet_link_last_source(s), 1);
    ASSERT_EQ(knet_link_poll_watermark(s, &tick), 1);
    EXPECT_EQ(tick, 88u);
    // The watermark came from seat 0, yet the source stays at seat 1 from the post polled before
    // it. A caller must not use this value to tell who sent a watermark.
    EXPECT_EQ(knet_link_last_source(s), 1);
    // Only one post was queued; the one carrying this link's own seat, 2, was dropped on arrival.
    EXPECT_EQ(knet_link_poll_rb_post(s, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(knet_link_last_source(nullptr), -1);
}

TEST(Queues, the_blob_source_filters_episode_control_but_not_seal_rows_or_digests) {
    fake_clock clock;
    mem_net net;
    link_set set;
    knet_link_session *s = running(set, net, 3, 2);
    // Set directly on the session, so that from here on seat 1 is the only accepted source of
    // episode control.
    s->blob_source = 1;
    uint8_t b[KNET_MAX_DATAGRAM];
    const uint32_t parts[3] = {1, 2, 3};
    // Each sender uses its own seat number as the episode word, and as the digest value, so polled
    // entries can be traced back to it.
    for (uint8_t from : {0, 1}) {
        inject_sync(net, from, from);
        net.inject(0, b, knet_wire_encode_rb_baseline(b, sizeof b, KNET_MAGIC, SESSION, from, from, 7, 8, parts));
        net.inject(0, b, knet_wire_encode_rb_post(b, sizeof b, KNET_MAGIC, SESSION, from, false, from, 7, 8, 9));
        // The row count is 0 and the row pointer null: a seal message with no rows is still valid
        // and takes a queue entry.
        net.inject(0, b, knet_wire_encode_rb_seal_rows(b, sizeof b, KNET_MAGIC, SESSION, from, 0, 0, from, 7, 8, 0, nullptr));
        net.inject(0, b, knet_wire_encode_tick_digest(b, sizeof b, KNET_MAGIC, SESSION, from, 7, from));
    }
    drain(net, s);
    uint32_t e;
    auto seal = [&]() {
        return knet_link_poll_rb_seal_rows(s, &e, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    // The first three add up episode words, while the last two count entries.
    int synced = 0, based = 0, posted = 0, sealed = 0, digests = 0;
    while (knet_link_poll_rb_sync(s, &e, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) synced += (int)e;
    while (knet_link_poll_rb_baseline(s, &e, nullptr, nullptr, nullptr, nullptr, nullptr)) based += (int)e;
    while (knet_link_poll_rb_post(s, &e, nullptr, nullptr, nullptr, nullptr)) posted += (int)e;
    while (seal()) sealed++;
    while (knet_link_poll_tick_digest(s, nullptr, &e)) digests++;
    EXPECT_EQ(synced, 1);  // only seat 1's, whose episode word is 1
    EXPECT_EQ(based, 1);
    EXPECT_EQ(posted, 1);
    // One from each sender: seal rows pass whoever relays them, and so do the digests below.
    EXPECT_EQ(sealed, 2);
    EXPECT_EQ(digests, 2);
}

TEST(Queues, mod_set_text_is_cut_and_consumed_and_replies_come_in_seat_order) {
    fake_clock clock;
    mem_net net;
    link_set set;
    knet_link_session *s = running(set, net, 4, 0);
    uint8_t b[KNET_MAX_DATAGRAM];
    std::string long_text(1500, 'm');
    auto send_text = [&]() {
        net.inject(0, b, knet_wire_encode_modset_text(b, sizeof b, KNET_MAGIC, SESSION, 1, long_text.c_str()));
        drain(net, s);
    };
    send_text();
    static char small[512], big[1024];
    // The buffer is too small for the stored text, so the call returns 0, and the text is used up
    // all the same. The retry with a large enough buffer therefore finds nothing, and the text has
    // to be sent again.
    EXPECT_EQ(knet_link_take_modset_text(s, small, sizeof small), 0);
    EXPECT_EQ(knet_link_take_modset_text(s, big, sizeof big), 0);  // gone
    send_text();
    ASSERT_EQ(knet_link_take_modset_text(s, big, sizeof big), 1);
    // Of the 1500 characters 1023 arrive, which fills the 1024-byte buffer together with the
    // terminator.
    EXPECT_EQ(std::string(big), long_text.substr(0, 1023));

    // Seat 3 replies before seat 1, but each seat has its own slot and the slots are read from the
    // lowest seat up, so seat 1 comes out first.
    net.inject(0, b, knet_wire_encode_modset_reply(b, sizeof b, KNET_MAGIC, SESSION, 3, 2, "three"));
    net.inject(0, b, knet_wire_encode_modset_reply(b, sizeof b, KNET_MAGIC, SESSION, 1, 5, "one is longer"));
    drain(net, s);
    uint8_t verdict = 0;
    char text[8];
    ASSERT_EQ(knet_link_take_modset_reply(s, &verdict, text, sizeof text), 1);
    EXPECT_EQ(verdict, 5);
    // Unlike the mod-set text, a reply that is too long for the buffer is cut and still delivered:
    // 8 bytes hold 7 characters and the terminator.
    EXPECT_STREQ(text, "one is ");
    EXPECT_EQ(knet_link_last_source(s), 1);
    // A caller that wants only the verdict may pass a null buffer of size 0; the reply is consumed
    // as usual.
    ASSERT_EQ(knet_link_take_modset_reply(s, &verdict, nullptr, 0), 1);
    EXPECT_EQ(verdict, 2);
    EXPECT_EQ(knet_link_last_source(s), 3);
    EXPECT_EQ(knet_link_take_modset_reply(s, &verdict, text, sizeof text), 0);
}

TEST(Queues, messages_sent_by_one_seat_reach_the_other) {
    fake_clock clock;
    mem_net net;
    link_set set;
    knet_link_session *a = set.add(kit_create(kit_config(2, 0, 2)));
    knet_link_session *b = set.add(kit_create(kit_config(2, 1, 2)));
    net.attach(a);
    net.attach(b);
    // Three rounds, with the clock moving one step in each, are enough for the two links to
    // exchange their handshake and start.
    for (int i = 0; i < 3; i++) {
        clock.now++;
        knet_link_pump(a);
        knet_link_pump(b);
    }
    ASSERT_TRUE(knet_link_is_running(b));
    // Asserting on 0 also proves that the sending link is running, since a send before START
    // returns -1.
    ASSERT_EQ(knet_link_send_rb_baseline(a, 3, 40, 0xAA, 1, 2, 3), 0);
    knet_link_pump(b);
    uint32_t episode, load, master, p0, p1, p2;
    ASSERT_EQ(knet_link_poll_rb_baseline(b, &episode, &load, &master, &p0, &p1, &p2), 1);
    EXPECT_EQ(episode, 3u);
    EXPECT_EQ(load, 40u);
    EXPECT_EQ(master, 0xAAu);
    // Gives each part its own decimal place, 1 + 20 + 300 = 321, so a swapped pair would change
    // the sum.
    EXPECT_EQ(p0 + p1 * 10 + p2 * 100, 321u);
    EXPECT_EQ(knet_link_last_source(b), 0);
}
