// Background jobs with fake host callbacks held on latches.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/core/kui_job.h"
#include "launcher/core/kui_model.h"
#include "job_wait.h"

namespace {

kui_model model;

// A gate the fake callbacks wait at until the test opens it.
struct latch {
    std::mutex mu;
    std::condition_variable cv;
    bool open = true;
    void close() {
        std::lock_guard<std::mutex> hold(mu);
        open = false;
    }
    void release() {
        {
            std::lock_guard<std::mutex> hold(mu);
            open = true;
        }
        cv.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> hold(mu);
        cv.wait(hold, [&] { return open; });
    }
};

latch gate;     // held until the test opens it
latch reached;  // opened by a job once it reported progress and reads no more
// What the next job reports; each job reads them when it starts.
std::atomic<int> result{1};
std::atomic<const char *> output{"built.bin"};
std::atomic<const char *> message{""};
std::atomic<const char *> progress_text{nullptr};
std::atomic<void *> context{nullptr};  // the running job's, for reports from the test

int fake_job(const char *, char *out, int out_size, char *msg, int msg_size, kui_progress_fn progress, void *ctx) {
    const char *my_output = output, *my_message = message, *my_progress = progress_text;
    int my_result = result;
    context = ctx;
    if (my_progress) progress(ctx, -1.0f, my_progress);
    reached.release();
    gate.wait();
    snprintf(out, out_size, "%s", my_output);
    snprintf(msg, msg_size, "%s", my_message);
    return my_result;
}

kui_model &generating() {
    kui_host_desc d{};
    d.generate_mode = 1;
    d.job_prepare_progress = fake_job;
    d.job_rebuild = fake_job;
    d.rebuild_after_prepare = 1;
    kui_launcher_init(&model, nullptr, &d, nullptr);
    model.desc.no_pointer_files = 1;
    result = 1;
    output = "built.bin";
    message = "";
    progress_text = nullptr;
    return model;
}

TEST(KuiJob, SpinnerAndProgress) {
    kui_model &m = generating();
    gate.close();
    reached.close();
    progress_text = "step one";
    kui_job_start_rebuild(&m);
    ASSERT_TRUE(m.job_running);
    EXPECT_STREQ(m.job_text, "Building game\xE2\x80\xA6");
    int polls = 0;
    float last = 0;
    do {
        last = m.job_spinner;
        kui_job_poll(&m);
        ++polls;
    } while (m.job_spinner >= last && polls < 100);
    EXPECT_EQ(polls, 51);
    reached.wait();
    kui_job_poll(&m);
    EXPECT_STREQ(m.job_text, "step one");
    kui_job_progress(context, 0.25f, nullptr);
    kui_job_poll(&m);
    EXPECT_EQ(m.job_progress, 0.25f);
    EXPECT_STREQ(m.job_text, "step one");
    kui_job_progress(context, -1.0f, "step two");
    kui_job_poll(&m);
    EXPECT_EQ(m.job_progress, 0.25f);       // -1 keeps the shown value
    EXPECT_STREQ(m.job_text, "step two");  // a text still replaces the shown one
    gate.release();
    finish(m);
}

TEST(KuiJob, PrepareChainsIntoRebuild) {
    kui_model &m = generating();
    gate.close();
    output = "disc.cue";
    kui_job_start_prepare(&m, "disc.cue");
    ASSERT_TRUE(m.job_running);
    gate.release();
    kui_job_wait(&m);
    kui_job_poll(&m);
    EXPECT_TRUE(m.job_running);
    EXPECT_STREQ(m.game_path, "disc.cue");
    EXPECT_STREQ(m.job_text, "Building game\xE2\x80\xA6");  // "Sources ready" then the rebuild's own
    finish(m);
    EXPECT_STREQ(m.job_text, "Build complete.");
    EXPECT_TRUE(m.build_ready);
}

TEST(KuiJob, FailedRebuildRestoresThePendingBios) {
    kui_model &m = generating();
    m.bios_change_pending = 1;
    strcpy(m.bios_previous_path, "old.rom");
    strcpy(m.settings.bios_path, "new.rom");
    m.rebuild_queued = 1;
    result = 0;
    kui_job_start_rebuild(&m);
    finish(m);
    EXPECT_STREQ(m.settings.bios_path, "old.rom");
    EXPECT_STREQ(m.game_message, "Rebuild failed.");
    EXPECT_TRUE(m.setup_open);  // the queued rebuild reopens the set-up
    EXPECT_FALSE(m.rebuild_queued);
}

TEST(KuiJob, RestartEndsTheLauncher) {
    kui_model &m = generating();
    m.desc.restart_after_job = 1;
    kui_job_start_rebuild(&m);
    finish(m);
    EXPECT_EQ(m.launcher_result, 3);
    EXPECT_STREQ(m.job_text, "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6");
}

TEST(KuiJob, ToolchainRefusalsAndThreadFailure) {
    kui_model &m = generating();
    m.desc.toolchain_step = 1;
    m.toolchain_ok = 0;
    m.desc.toolchain_ensure = [](int, const char *, char *, int, kui_progress_fn, void *) { return 1; };
    m.auto_download = 0;
    kui_job_start_toolchain(&m);
    EXPECT_STREQ(m.game_message, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    EXPECT_FALSE(m.job_running);

    kui_job_fail_thread_creation(true);
    kui_job_start_rebuild(&m);
    kui_job_fail_thread_creation(false);
    EXPECT_FALSE(m.job_running);
    EXPECT_STREQ(m.game_message, "Failed to start prepare thread.");

    m.auto_download = 1;
    kui_job_start_toolchain(&m);
    EXPECT_STREQ(m.job_text, "Downloading portable cmake/clang\xE2\x80\xA6");
    finish(m);
    EXPECT_TRUE(m.toolchain_ok);
}

// A model destroyed mid-job and a new one at the same address: the new one
// never sees the old result, and its own job starts after the old worker.
TEST(KuiJob, ANewModelNeverTakesAnOldResult) {
    kui_model &m = generating();
    gate.close();
    reached.close();
    output = "old-result";
    kui_job_start_rebuild(&m);
    ASSERT_TRUE(m.job_running);
    reached.wait();               // the old job has taken its output
    kui_model &n = generating();  // the same address, a new model
    std::thread opener([] { gate.release(); });
    output = "new-result";
    kui_job_poll(&n);
    EXPECT_FALSE(n.job_running);
    EXPECT_STREQ(n.build_output_path, "");
    kui_job_start_rebuild(&n);  // waits for the old worker first
    opener.join();
    finish(n);
    EXPECT_STREQ(n.build_output_path, "new-result");
}

TEST(KuiJob, ManyShortJobsWithProgress) {
    kui_model &m = generating();
    progress_text = "working";
    for (int i = 0; i < 1000; ++i) {
        kui_job_start_rebuild(&m);
        kui_job_poll(&m);  // races the worker's progress report
        finish(m);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
