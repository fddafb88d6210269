// The replay writer's ring, its admission rules and its thread: messages
// pushed on this thread come out as files, in order, byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "driver/replay_writer.h"
#include "support/rng.h"
#include "support/scratch.h"

namespace {

// Owns a queue for one test. The writer is finished before the queue is destroyed, so its thread
// cannot touch freed memory even when an ASSERT leaves the test early. Finish therefore also runs
// on queues whose writer was never started or has already been finished.
struct queue_ptr {
    cyc_replay_queue *q = cyc_replay_queue_create();
    ~queue_ptr() {
        cyc_replay_writer_finish(q);
        cyc_replay_queue_destroy(q);
    }
    cyc_replay_queue *operator->() const { return q; }
    operator cyc_replay_queue *() const { return q; }
};

// Both positions at `position`, as if everything before it had been written
// and taken.
void place(cyc_replay_queue *q, uint32_t position) {
    // With all three positions equal the ring is empty. This is done before the writer starts, as
    // the thread would otherwise see the positions jump.
    q->write = position;
    q->read.store(position);
    q->published.store(position);
}

// An open message has a fixed size: three path fields for the segment, the settings and the mods,
// then the header text. The zero fill ends each string, so a path must be shorter than its field.
std::vector<uint8_t> open_payload(const std::string &segment, const std::string &settings, const std::string &mods,
                                  const std::string &header) {
    std::vector<uint8_t> p(CYC_REPLAY_OPEN_SEGMENT_SIZE, 0);
    memcpy(p.data(), segment.c_str(), segment.size());
    memcpy(p.data() + CYC_REPLAY_PATH_FIELD, settings.c_str(), settings.size());
    memcpy(p.data() + 2 * CYC_REPLAY_PATH_FIELD, mods.c_str(), mods.size());
    memcpy(p.data() + 3 * CYC_REPLAY_PATH_FIELD, header.c_str(), header.size());
    return p;
}

bool push_open(cyc_replay_queue *q, const std::string &segment, const std::string &settings = "",
               const std::string &mods = "", const std::string &header = "CYCREPLAY 2\nBEGIN\n") {
    auto p = open_payload(segment, settings, mods, header);
    return cyc_replay_queue_push(q, CYC_REPLAY_MSG_OPEN_SEGMENT, p.data(), (uint32_t)p.size());
}

// The text travels without a terminator; its length is in the message.
bool push_text(cyc_replay_queue *q, const std::string &text) {
    return cyc_replay_queue_push(q, CYC_REPLAY_MSG_TEXT, text.data(), (uint32_t)text.size());
}

// One zero-padded path field comes first and the state takes the rest, so the size of the state
// follows from the message length.
bool push_checkpoint(cyc_replay_queue *q, const std::string &segment, const std::vector<uint8_t> &state) {
    std::vector<uint8_t> p(CYC_REPLAY_PATH_FIELD, 0);
    memcpy(p.data(), segment.c_str(), segment.size());
    p.insert(p.end(), state.begin(), state.end());
    return cyc_replay_queue_push(q, CYC_REPLAY_MSG_CHECKPOINT, p.data(), (uint32_t)p.size());
}

bool push_remove(cyc_replay_queue *q, const std::string &path) {
    return cyc_replay_queue_push(q, CYC_REPLAY_MSG_REMOVE_FILE, path.data(), (uint32_t)path.size());
}

// For tests that push everything beforehand: finish lets the writer work through what is already
// published, then returns 0, or 1 if an error was set.
int run_writer(cyc_replay_queue *q) {
    EXPECT_TRUE(cyc_replay_writer_start(q));
    return cyc_replay_writer_finish(q);
}

// A clock that moves only when the writer sleeps; `on_sleep` sees the
// writer between its steps (on the writer's thread).
struct fake_clock {
    // Atomic because the writer's thread advances it while the test reads it.
    std::atomic<uint64_t> now{0};
    std::atomic<bool> stopped{false};  // on_sleep set stop
    // A plain function pointer, so a hook cannot capture anything and finds what it needs in the
    // fields below.
    void (*on_sleep)(fake_clock *, uint32_t) = nullptr;
    cyc_replay_queue *q = nullptr;
    std::string path;
    // Filled on the writer's thread without a lock, so the test reads it after finish.
    std::vector<std::pair<uint64_t, long>> sizes;  // (time, file size) at each sleep

    static uint64_t ticks(void *user) { return ((fake_clock *)user)->now.load(); }
    static void sleep(void *user, uint32_t ms) {
        auto *c = (fake_clock *)user;
        // The hook runs before the time moves on, so it sees the moment at which the sleep begins.
        if (c->on_sleep) c->on_sleep(c, ms);
        c->now += ms;
    }
    void install() {
        // The clock hands out its own address, so it must stay in place until the writer has
        // ended.
        cyc_replay_writer_clock clock = {ticks, sleep, this};
        cyc_replay_writer_set_clock(&clock);
    }
    ~fake_clock() { cyc_replay_writer_set_clock(nullptr); }
};

// The variable holds for the whole process, so it is removed again at the end of the scope to keep
// later tests from stalling.
struct stall_env {
    explicit stall_env(const char *value) { setenv("TOBRIN_REPLAY_TEST_STALL_MS", value, 1); }
    ~stall_env() { unsetenv("TOBRIN_REPLAY_TEST_STALL_MS"); }
};

}  // namespace

// The limit counts the 8-byte head as well. A payload of the limit less 8 makes a message of
// exactly the limit and is refused; one byte less is the largest that passes.
TEST(ReplayQueue, MessagesOfHalfTheRingOrMoreAreRefusedAsInvalid) {
    std::vector<uint8_t> big(CYC_REPLAY_MSG_LIMIT, 0x5A);
    queue_ptr q;
    ASSERT_TRUE(q.q);
    EXPECT_FALSE(cyc_replay_queue_push(q, CYC_REPLAY_MSG_TEXT, big.data(), CYC_REPLAY_MSG_LIMIT - 8));
    EXPECT_EQ(q->error.load(), CYC_REPLAY_ERR_INVALID_WRITE);
    // A refused push publishes nothing, so the writer cannot see half a message.
    EXPECT_EQ(q->published.load(), 0u);

    queue_ptr fresh;
    EXPECT_TRUE(cyc_replay_queue_push(fresh, CYC_REPLAY_MSG_TEXT, big.data(), CYC_REPLAY_MSG_LIMIT - 9));
    EXPECT_EQ(fresh->error.load(), 0);
    EXPECT_EQ(fresh->published.load(), CYC_REPLAY_MSG_LIMIT - 1);
    // The peak counts the head along with the payload.
    EXPECT_EQ(fresh->peak, CYC_REPLAY_MSG_LIMIT - 1);
}

TEST(ReplayQueue, OneByteOfTheRingStaysFree) {
    // The reader 100 bytes ahead of the writer, across the ring's end: 99
    // bytes are free, so a head and 91 bytes fit and 92 do not.
    std::vector<uint8_t> bytes(100, 1);
    struct {
        uint32_t length;
        bool accepted;
    } cases[] = {{92, false}, {91, true}};
    for (auto c : cases) {
        queue_ptr q;
        // From 50 bytes before the end to offset 50 is a distance of 100. One byte must stay free
        // because equal positions mean an empty ring, and a ring filled to the last byte would
        // look the same.
        q->write = CYC_REPLAY_RING_SIZE - 50;
        q->published.store(q->write);
        q->read.store(50);
        EXPECT_EQ(cyc_replay_queue_push(q, CYC_REPLAY_MSG_TEXT, bytes.data(), c.length), c.accepted) << c.length;
        EXPECT_EQ(q->error.load(), c.accepted ? 0 : CYC_REPLAY_ERR_QUEUE_FULL) << c.length;
        // The accepted message takes 8 + 91 = 99 bytes, so the position goes 50 to the end and
        // then on to 49. A refused one leaves it where it was.
        EXPECT_EQ(q->published.load(), c.accepted ? 49u : CYC_REPLAY_RING_SIZE - 50) << c.length;
    }
}

// The first error is the one that explains the failure, so a later one does not replace it.
TEST(ReplayQueue, TheFirstErrorStaysAndLaterPushesAreRefused) {
    queue_ptr q;
    cyc_replay_queue_set_error(q, CYC_REPLAY_ERR_QUEUE_FULL);
    cyc_replay_queue_set_error(q, CYC_REPLAY_ERR_FILE_WRITE);
    EXPECT_EQ(q->error.load(), CYC_REPLAY_ERR_QUEUE_FULL);
    EXPECT_FALSE(push_text(q, "x"));

    queue_ptr stopped;
    stopped->stop.store(1);
    EXPECT_FALSE(push_text(stopped, "x"));
    // A push after stop is refused without counting as an error.
    EXPECT_EQ(stopped->error.load(), 0);
    EXPECT_FALSE(cyc_replay_queue_push(nullptr, CYC_REPLAY_MSG_TEXT, "x", 1));
}

TEST(ReplayQueue, RingCopiesWrapAtTheEnd) {
    queue_ptr q;
    const char text[] = "0123456789";
    // Four of the ten bytes fit before the end and the other six go to the start.
    cyc_replay_ring_copy(q, CYC_REPLAY_RING_SIZE - 4, text, 10);
    EXPECT_EQ(memcmp(q->ring + CYC_REPLAY_RING_SIZE - 4, "0123", 4), 0);
    EXPECT_EQ(memcmp(q->ring, "456789", 6), 0);
    // The terminator is not copied through the ring; the eleventh byte, zero from the start, ends
    // the string.
    char back[11] = {};
    cyc_replay_ring_take(q, CYC_REPLAY_RING_SIZE - 4, back, 10);
    EXPECT_STREQ(back, text);
}

TEST(ReplayWriter, SegmentWithItsCheckpointAndSidecarsAcrossTheRingEnd) {
    temp_dir dir;
    const std::string segment = dir / "s-000001.cycreplay";
    put_file(dir / "settings.ini", "[video]\nscale=3\n");
    put_file(dir / "state.toml", "enabled = []\n");
    queue_ptr q;
    // The open message's head straddles the end of the ring.
    place(q, CYC_REPLAY_RING_SIZE - 3);
    std::vector<uint8_t> state(70000);
    // The pattern repeats every 256 bytes, so a smaller shift at the ring's end would show in the
    // comparison.
    for (size_t i = 0; i < state.size(); i++) state[i] = (uint8_t)(i * 7 + 3);
    // The order matters: text needs an open segment to go to, so the open message comes first.
    ASSERT_TRUE(push_open(q, segment, dir / "settings.ini", dir / "state.toml"));
    ASSERT_TRUE(push_checkpoint(q, segment, state));
    ASSERT_TRUE(push_text(q, "I 0 00 00 00 00 00 00 00 00\n"));
    ASSERT_TRUE(cyc_replay_queue_push(q, CYC_REPLAY_MSG_CLOSE_SEGMENT, nullptr, 0));
    EXPECT_EQ(run_writer(q), 0);
    EXPECT_EQ(q->error.load(), 0);
    // Equal positions show that the writer took every message, the close included.
    EXPECT_EQ(q->read.load(), q->published.load());
    EXPECT_EQ(slurp(segment), "CYCREPLAY 2\nBEGIN\nI 0 00 00 00 00 00 00 00 00\n");
    EXPECT_EQ(read_bytes(segment + ".state"), state);
    EXPECT_EQ(slurp(segment + ".config.ini"), "[video]\nscale=3\n");
    EXPECT_EQ(slurp(segment + ".mods.toml"), "enabled = []\n");
    // The temporaries were renamed into place.
    EXPECT_FALSE(plat_file_exists((segment + ".state.tmp").c_str()));
    EXPECT_FALSE(plat_file_exists((segment + ".config.ini.tmp").c_str()));
}

TEST(ReplayWriter, MissingSidecarSourcesLeaveTheSidecarsAbsent) {
    temp_dir dir;
    const std::string segment = dir / "s-000002.cycreplay";
    queue_ptr q;
    ASSERT_TRUE(push_open(q, segment, dir / "no-settings.ini", ""));
    // No close message was pushed; finishing the writer is enough to get the whole segment onto
    // the disk.
    EXPECT_EQ(run_writer(q), 0);
    EXPECT_EQ(slurp(segment), "CYCREPLAY 2\nBEGIN\n");
    EXPECT_FALSE(plat_file_exists((segment + ".config.ini").c_str()));
    EXPECT_FALSE(plat_file_exists((segment + ".mods.toml").c_str()));

    // An empty, null or missing source means there is nothing to copy. That counts as success and
    // makes no target, so a session without settings or mods can still be recorded.
    EXPECT_TRUE(cyc_replay_copy_file("", (dir / "a").c_str()));
    EXPECT_TRUE(cyc_replay_copy_file(nullptr, (dir / "a").c_str()));
    EXPECT_TRUE(cyc_replay_copy_file((dir / "missing").c_str(), (dir / "b").c_str()));
    EXPECT_FALSE(plat_file_exists((dir / "a").c_str()));
    EXPECT_FALSE(plat_file_exists((dir / "b").c_str()));
    // A copy that cannot be written fails and leaves nothing behind.
    put_file(dir / "src", "x");
    EXPECT_FALSE(cyc_replay_copy_file((dir / "src").c_str(), (dir / "no-folder/c").c_str()));
    // A link planted at the temporary name of old is not written through.
    put_file(dir / "victim", "kept");
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "d.tmp").c_str()), 0);
    EXPECT_TRUE(cyc_replay_copy_file((dir / "src").c_str(), (dir / "d").c_str()));
    EXPECT_EQ(slurp(dir / "d"), "x");
    EXPECT_EQ(slurp(dir / "victim"), "kept");
}

TEST(ReplayWriter, RemovingFilesSucceedsWhetherOrNotTheyExist) {
    temp_dir dir;
    put_file(dir / "old.cycreplay", "x");
    queue_ptr q;
    ASSERT_TRUE(push_remove(q, dir / "old.cycreplay"));
    // A file that is already gone is as good as removed and must not end the recording.
    ASSERT_TRUE(push_remove(q, dir / "never-written.state"));
    EXPECT_EQ(run_writer(q), 0);
    EXPECT_EQ(q->error.load(), 0);
    EXPECT_FALSE(plat_file_exists((dir / "old.cycreplay").c_str()));
}

// The queue accepts these messages, and the failure comes when the writer handles them. Each case
// has a queue of its own, since an error stays set.
TEST(ReplayWriter, FailuresSetErrorThreeAndEndTheThread) {
    temp_dir dir;
    const std::string segment = dir / "s.cycreplay";
    struct {
        const char *name;
        void (*push)(cyc_replay_queue *, const std::string &);
    } cases[] = {
        {"text with no segment open", [](cyc_replay_queue *q, const std::string &) { push_text(q, "I 1\n"); }},
        {"an unknown kind", [](cyc_replay_queue *q, const std::string &) { cyc_replay_queue_push(q, 9, "x", 1); }},
        {"an open message of the wrong size",
         [](cyc_replay_queue *q, const std::string &) { cyc_replay_queue_push(q, CYC_REPLAY_MSG_OPEN_SEGMENT, "x", 1); }},
        {"a segment in a folder that does not exist",
         [](cyc_replay_queue *q, const std::string &s) { push_open(q, s + "-missing/x.cycreplay"); }},
        {"a remove path that is too long",
         [](cyc_replay_queue *q, const std::string &) { push_remove(q, std::string(1400, 'a')); }},
    };
    for (auto &c : cases) {
        queue_ptr q;
        c.push(q, segment);
        // Whatever comes after the failure is not done.
        push_open(q, segment);
        EXPECT_EQ(run_writer(q), 1) << c.name;
        EXPECT_EQ(q->error.load(), CYC_REPLAY_ERR_FILE_WRITE) << c.name;
        // The second open message is valid, so its missing file proves that the thread stopped at
        // the first failure.
        EXPECT_FALSE(plat_file_exists(segment.c_str())) << c.name;
    }
}

TEST(ReplayWriter, MessagesPushedBeforeAProducerErrorAreStillWritten) {
    temp_dir dir;
    const std::string segment = dir / "s.cycreplay";
    queue_ptr q;
    ASSERT_TRUE(push_open(q, segment));
    ASSERT_TRUE(push_text(q, "kept\n"));
    std::vector<uint8_t> big(CYC_REPLAY_MSG_LIMIT);
    // A payload of the full limit is 9 bytes too long, so this push sets the error while two good
    // messages are still waiting.
    EXPECT_FALSE(cyc_replay_queue_push(q, CYC_REPLAY_MSG_TEXT, big.data(), (uint32_t)big.size()));
    // Finish reports the producer's error even though the writer itself wrote everything it was
    // given.
    EXPECT_EQ(run_writer(q), 1);
    EXPECT_EQ(q->error.load(), CYC_REPLAY_ERR_INVALID_WRITE);
    EXPECT_EQ(slurp(segment), "CYCREPLAY 2\nBEGIN\nkept\n");
}

TEST(ReplayWriter, ATestStallHoldsTheFirstMessageBackUnlessStopComesFirst) {
    temp_dir dir;
    stall_env stall("5000");
    {
        fake_clock clock;
        // Declared after the clock and so destroyed before it: the writer has ended by the time
        // the clock is taken out.
        queue_ptr q;
        clock.q = q;
        clock.install();
        ASSERT_TRUE(push_text(q, "unused"));  // fails the thread once taken: it must wait first
        ASSERT_TRUE(cyc_replay_writer_start(q));
        // The thread ends at the message, after the stall.
        while (q->error.load() == 0) std::this_thread::yield();
        EXPECT_EQ(cyc_replay_writer_finish(q), 1);
        EXPECT_GE(clock.now.load(), 5000u);
        // The small margin leaves room for a few short sleeps around the stall.
        EXPECT_LE(clock.now.load(), 5010u);
    }
    {
        // Stop at 1 s ends the stall; what was published is still written.
        fake_clock clock;
        queue_ptr q;
        clock.q = q;
        clock.on_sleep = [](fake_clock *c, uint32_t) {
            // Stop is set before the flag the test waits for, so a test that sees the flag knows
            // that stop is in place.
            if (c->now.load() >= 1000) c->q->stop.store(1), c->stopped.store(true);
        };
        clock.install();
        ASSERT_TRUE(push_open(q, dir / "s.cycreplay"));
        ASSERT_TRUE(cyc_replay_writer_start(q));
        while (!clock.stopped.load() || q->read.load() != q->published.load()) std::this_thread::yield();
        // Stopping early is no error, hence 0.
        EXPECT_EQ(cyc_replay_writer_finish(q), 0);
        EXPECT_GE(clock.now.load(), 1000u);
        // Without the stop the clock would have run to 5000.
        EXPECT_LT(clock.now.load(), 1100u);
        EXPECT_EQ(slurp(dir / "s.cycreplay"), "CYCREPLAY 2\nBEGIN\n");
    }
}

TEST(ReplayWriter, TheSegmentFileIsFlushedAtMostEveryHundredMilliseconds) {
    temp_dir dir;
    fake_clock clock;
    queue_ptr q;
    clock.q = q;
    clock.path = dir / "s.cycreplay";
    clock.on_sleep = [](fake_clock *c, uint32_t) {
        struct stat st;
        // A size of -1 would mean that the file does not exist yet, as distinct from one that is
        // open but still empty.
        c->sizes.push_back({c->now.load(), stat(c->path.c_str(), &st) == 0 ? (long)st.st_size : -1});
        if (c->now.load() >= 300) c->q->stop.store(1), c->stopped.store(true);
    };
    clock.install();
    ASSERT_TRUE(push_open(q, clock.path));
    ASSERT_TRUE(push_text(q, "I 0\n"));
    ASSERT_TRUE(cyc_replay_writer_start(q));
    while (!clock.stopped.load()) std::this_thread::yield();
    EXPECT_EQ(cyc_replay_writer_finish(q), 0);
    // The idle writer sleeps 2 ms at a time; the bytes reach the file with
    // the first flush, 100 ms after the thread began.
    ASSERT_FALSE(clock.sizes.empty());
    for (auto [when, size] : clock.sizes) {
        // The file is there from the first sleep on, but its bytes wait in a buffer until the
        // flush. Then all 22 arrive together: 18 of header and 4 of text.
        if (when < 100) EXPECT_EQ(size, 0) << when;
        else EXPECT_EQ(size, 22) << when;
    }
}

// A million messages of random sizes pass through the ring many times over;
// the segment file is a pipe read by a third thread, which checks every byte
// and its order.
TEST(ReplayWriter, AMillionMessagesThroughManyWrapsArriveExactly) {
    temp_dir dir;
    const std::string fifo = dir / "stream.cycreplay";
    // Opening a pipe waits for the other side, so the reader must run on its own thread.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    constexpr uint32_t count = 1000000;
    constexpr uint64_t seed = 0x9E3779B97F4A7C15ull;
    // Each byte depends on its message and its place in it. The products alone would repeat every
    // 256 messages; the shifted term adds one every 512, so a message swapped with a distant one
    // also shows.
    auto byte_of = [](uint32_t i, uint32_t j) { return (uint8_t)(i * 131u + j * 7u + (i >> 9)); };

    std::atomic<bool> matched{false};
    std::atomic<uint64_t> total{0};
    std::thread reader([&] {
        FILE *f = fopen(fifo.c_str(), "rb");
        if (!f) return;
        std::string head(18, 0);
        bool ok = fread(head.data(), 1, head.size(), f) == head.size() && head == "CYCREPLAY 2\nBEGIN\n";
        // The same seed as the sender's gives the same sizes in the same order, so no lengths need
        // to pass through the pipe. Both sides must draw exactly one number per message.
        test_rng rng{seed};
        std::vector<uint8_t> got(256);
        uint64_t n = 0;
        for (uint32_t i = 0; ok && i < count; i++) {
            const uint32_t size = rng.below(256);
            if (fread(got.data(), 1, size, f) != size) ok = false;
            for (uint32_t j = 0; ok && j < size; j++) ok = got[j] == byte_of(i, j);
            n += size;
        }
        // Nothing may follow the last message; the end of the file comes when the writer closes
        // its side.
        ok = ok && fgetc(f) == EOF;
        fclose(f);
        total = n;
        matched = ok;
    });

    queue_ptr q;
    ASSERT_TRUE(push_open(q, fifo));
    ASSERT_TRUE(cyc_replay_writer_start(q));
    test_rng rng{seed};
    uint8_t bytes[256];
    uint64_t pushed = 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t size = rng.below(256);
        for (uint32_t j = 0; j < size; j++) bytes[j] = byte_of(i, j);
        // The recorder gives up when the ring is full; this test waits instead.
        while (((q->read.load(std::memory_order_acquire) - q->write - 1) & CYC_REPLAY_RING_MASK) < size + 8)
            std::this_thread::yield();
        ASSERT_TRUE(cyc_replay_queue_push(q, CYC_REPLAY_MSG_TEXT, bytes, size)) << i;
        pushed += size + 8;
    }
    ASSERT_TRUE(cyc_replay_queue_push(q, CYC_REPLAY_MSG_CLOSE_SEGMENT, nullptr, 0));
    // The writer still has messages to deliver here, so the reader has to keep running until
    // finish returns.
    EXPECT_EQ(cyc_replay_writer_finish(q), 0);
    // The results are stored at the end of the reader's work, so they are read after the join.
    reader.join();
    EXPECT_TRUE(matched.load());
    EXPECT_GT(pushed, 4ull * CYC_REPLAY_RING_SIZE);  // many wraps
    // The reader counted payload and the sender payload plus heads, so 8 bytes a message make up
    // the difference. The open and close messages are in neither sum.
    EXPECT_EQ(total.load() + 8ull * count, pushed);
}
