// The job record, its worker thread and the poll that takes the result.
//
// The worker never reads the model: the starter copies the callback and the
// paths into the record. The record's owner is the model's generation, not
// its address, so a model created later at the same address never takes an
// earlier model's result. The poll joins the worker when it takes the result,
// and a start first waits for any worker still alive.
#include "launcher/core/kui_job.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_pointer.h"
#include "platform/plat_crash.h"

namespace {

// Runs one long disc, build or toolchain callback at a time on a worker thread and turns its
// outcome into launcher state. A start function checks its conditions, fills the single static
// record and launches work, which calls the callback and then raises the done flag. Meanwhile
// kui_job_progress posts updates under the lock, and kui_job_poll, which has to be called
// repeatedly, copies them to the model. Once done is set, the poll takes the result and branches
// on the kind; a finished preparation can lead straight into a rebuild.
struct kui_job {
    uint64_t owner;  // the owning model's generation; 0 once the result is taken
    char input_path[512];
    char output_path[512];
    char message[256];
    char progress_text[256];
    char toolchain_zip[512];
    // Negative means no known fraction; the poll copies only values from 0 up.
    float progress;
    // 0 prepares a disc, 1 rebuilds, 2 installs the toolchain, 3 optimizes FMV and 4 applies FMV
    // timing.
    int32_t kind;
    // 0 installs from the chosen zip, 1 downloads, 2 downloads an update.
    int32_t toolchain_mode;
    int32_t ok;
    // Set by kui_job_progress and cleared by the poll, so each update is copied once.
    int32_t updated;
    // The callback of the kind, copied at the start.
    kui_job_fn run;
    // Used only when run is null; this form takes no progress callback.
    kui_job_simple_fn run_simple;
    kui_toolchain_ensure_fn ensure;
};

kui_job job;
std::atomic<bool> done{false};
std::mutex lock;
// Joined at exit too: a thread object still joinable when destroyed would
// end the process.
struct worker_slot {
    std::thread thread;
    ~worker_slot() {
        if (thread.joinable()) thread.join();
    }
};
// Defined after the mutex and therefore destroyed before it, so a worker that finishes during exit
// can still take the lock.
worker_slot worker;
// When set, start_thread takes its failure path without trying to create a thread.
bool creation_fails = false;

void join_worker() {
    if (worker.thread.joinable()) worker.thread.join();
}

const char *missing_text(int32_t kind) {
    switch (kind) {
    case 1: return "No rebuild callback.";
    case 2: return "No toolchain ensure callback.";
    case 3: return "No PGO optimize callback.";
    case 4: return "No FMV timing optimize callback.";
    default: return "No prepare callback.";
    }
}

void work(kui_job *j) {
    // Its own signal stack, so that a crash here is still reported.
    plat_signal_stack_attach();
    j->output_path[0] = j->message[0] = 0;
    j->ok = 0;
    int result = 0;
    bool called = true;
    if (j->kind == 2) {
        if (j->ensure) {
            result = j->ensure(j->toolchain_mode, j->toolchain_zip[0] ? j->toolchain_zip : nullptr, j->message,
                               sizeof j->message, kui_job_progress, j);
            // The ensure callback has no output path to fill, so a fixed text marks success. The
            // poll judges this kind by ok alone.
            if (result) kui_copy_text(j->output_path, "ok");
        } else {
            called = false;
        }
    } else if (j->run) {
        result = j->run(j->input_path, j->output_path, sizeof j->output_path, j->message, sizeof j->message,
                        kui_job_progress, j);
    } else if (j->run_simple) {
        result = j->run_simple(j->input_path, j->output_path, sizeof j->output_path, j->message, sizeof j->message);
    } else {
        called = false;
    }
    // The callbacks write into plain buffers, so termination is forced before anything reads them
    // as strings.
    j->output_path[sizeof j->output_path - 1] = j->message[sizeof j->message - 1] = 0;
    // A missing callback is not a special case for the poll: ok stays 0 and this text arrives as
    // the failure message.
    if (!called) kui_copy_text(j->message, missing_text(j->kind));
    j->ok = result != 0;
    plat_signal_stack_detach();
    // The poll reads the results only after it sees this.
    std::lock_guard<std::mutex> hold(lock);
    done.store(true, std::memory_order_release);
}

bool start_thread(kui_model *m) {
    bool started = false;
    if (!creation_fails) {
        try {
            // The std::thread constructor throws std::system_error when no thread can be started,
            // which the handler turns into the failure path below.
            worker.thread = std::thread(work, &job);
            started = true;
        } catch (const std::system_error &) {
        }
    }
    if (!started) {
        // Undoes what the starter set up. With job_running left at 1, the poll would keep waiting
        // for a result that cannot come.
        job.owner = 0;
        m->job_running = 0;
        kui_copy_text(m->game_message, "Failed to start prepare thread.");
        m->job_text[0] = 0;
    }
    return started;
}

// The common start: no worker is alive once this returns.
void begin_job(kui_model *m, int32_t kind, const char *input) {
    // Must come before the record is cleared, because a live worker still reads and writes it. The
    // call blocks until that worker ends.
    join_worker();
    memset(&job, 0, sizeof job);
    done.store(false);
    job.owner = m->job_owner;
    job.kind = kind;
    job.progress = -1.0f;
    // A null input means the currently selected game.
    kui_copy_text(job.input_path, input ? input : m->game_path);
}

void start_job(kui_model *m, int32_t kind, const char *input, const char *text, const char *default_text) {
    begin_job(m, kind, input);
    switch (kind) {
    case 1: job.run = m->desc.job_rebuild; break;
    case 3: job.run = m->desc.job_optimize; break;
    case 4: job.run = m->desc.job_fmv_timing; break;
    // Kind 0 prefers the callback with progress; the simple one is set only when the other is
    // missing. Kind 2 does not pass through here.
    default:
        job.run = m->desc.job_prepare_progress;
        job.run_simple = m->desc.job_prepare_progress ? nullptr : m->desc.job_prepare;
        break;
    }
    m->game_message[0] = 0;
    // Set before the thread starts, since start_thread clears it again on failure.
    m->job_running = 1;
    m->job_spinner = 0;
    m->job_progress = -1.0f;
    kui_copy_text(m->job_text, text && text[0] ? text : default_text);
    start_thread(m);
}

const char *or_default(const char *text, const char *fallback) { return text && text[0] ? text : fallback; }

// Accepts a pending BIOS change: settings.bios_path stays as it is and the path to return to is
// forgotten. Nothing is published when no change was pending.
void clear_pending_bios(kui_model *m) {
    if (!m->bios_change_pending) return;
    m->bios_change_pending = 0;
    m->bios_previous_path[0] = m->bios_pending_path[0] = 0;
    kui_cfg_publish_selection(m);
}

}  // namespace

void kui_job_fail_thread_creation(bool fail) { creation_fails = fail; }

void kui_job_start_prepare(kui_model *m, const char *path) {
    if (!m || m->job_running || !(m->desc.job_prepare_progress || m->desc.job_prepare) || !path || !path[0]) return;
    // The file is selected again only when nothing is selected or the path differs.
    if (!m->game_selected || strcmp(path, m->game_path) != 0) kui_select_game_file(m, path);
    kui_cfg_publish_selection(m);
    m->job_title[0] = 0;
    start_job(m, 0, path, m->desc.prepare_text, "Preparing disc image\xE2\x80\xA6");
}

// A null rebuild callback is not refused here; the worker reports it as a failed job.
void kui_job_start_rebuild(kui_model *m) {
    if (!m) return;
    start_job(m, 1, nullptr, m->desc.rebuild_text, "Building game\xE2\x80\xA6");
}

void kui_job_start_fmv_optimize(kui_model *m) {
    if (!m || m->job_running || !m->desc.job_optimize) return;
    // Closed before the path check, so the dialog also goes away when no disc is selected and the
    // message can be seen.
    m->confirm_fmv_optimize = 0;
    if (!m->game_path[0]) {
        kui_copy_text(m->game_message, "Select a disc image before optimizing FMV.");
        return;
    }
    kui_copy_text(m->job_title, "Optimize FMV Playback");
    start_job(m, 3, nullptr, m->desc.optimize_text,
          "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6");
}

void kui_job_start_fmv_timing(kui_model *m) {
    if (!m || m->job_running || !m->desc.job_fmv_timing) return;
    m->confirm_fmv_timing = 0;
    if (!m->game_path[0]) {
        kui_copy_text(m->game_message, "Select a disc image before applying FMV timing.");
        return;
    }
    kui_copy_text(m->job_title, "Apply FMV Timing Opt");
    start_job(m, 4, nullptr, m->desc.fmv_timing_text, "Regenerating sources and rebuilding\xE2\x80\xA6");
}

void kui_job_start_toolchain(kui_model *m) {
    if (!m || m->job_running) return;
    // Without a toolchain step there is nothing to install, so setup simply moves on.
    if (!m->desc.toolchain_step) {
        m->toolchain_ok = 1;
        m->setup_step = 1;
        return;
    }
    // An available update counts only while the user has not chosen to keep the present toolchain.
    bool update = m->toolchain_update && !m->keep_toolchain;
    // A toolchain already marked ok, or reported ready by the callback, ends the step here unless
    // an update is wanted.
    if ((m->toolchain_ok || (m->desc.toolchain_ready && m->desc.toolchain_ready())) && !update) {
        m->toolchain_ok = 1;
        m->setup_step = 1;
        m->game_message[0] = 0;
        kui_copy_text(m->job_text, "Using existing portable toolchain.");
        return;
    }
    if (!m->desc.toolchain_ensure) {
        kui_copy_text(m->game_message, "Toolchain install is not available in this build.");
        return;
    }
    if (!m->auto_download && !m->toolchain_zip[0]) {
        kui_copy_text(m->game_message, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    begin_job(m, 2, nullptr);
    job.ensure = m->desc.toolchain_ensure;
    // Downloading off gives 0 even for an update; with it on, an update gives 2 and a plain
    // install 1.
    job.toolchain_mode = !m->auto_download ? 0 : update ? 2 : 1;
    // The zip is passed on only in manual mode; otherwise the field stays empty and work hands the
    // callback a null path.
    if (!m->auto_download) kui_copy_text(job.toolchain_zip, m->toolchain_zip);
    m->game_message[0] = 0;
    m->job_running = 1;
    m->job_spinner = 0;
    m->job_progress = -1.0f;
    kui_copy_text(m->job_title, update ? "Updating build tools\xE2\x80\xA6" : "Installing build tools\xE2\x80\xA6");
    kui_copy_text(m->job_text, m->auto_download ? (update ? "Downloading toolchain update\xE2\x80\xA6"
                                                          : "Downloading portable cmake/clang\xE2\x80\xA6")
                                                : "Installing toolchain from zip\xE2\x80\xA6");
    start_thread(m);
}

void kui_open_fmv_optimize_confirm(kui_model *m) {
    if (m && !m->job_running && m->desc.job_optimize) m->confirm_fmv_optimize = 1;
}
void kui_close_fmv_optimize_confirm(kui_model *m) {
    if (m) m->confirm_fmv_optimize = 0;
}
void kui_close_fmv_timing_confirm(kui_model *m) {
    if (m) m->confirm_fmv_timing = 0;
}

// Called from the worker during a callback, so it writes to the record under the lock and not to
// the model. A null or empty text keeps the previous line.
void kui_job_progress(void *context, float value, const char *text) {
    auto *j = static_cast<kui_job *>(context);
    if (!j) return;
    std::lock_guard<std::mutex> hold(lock);
    j->progress = value;
    if (text && text[0]) kui_copy_text(j->progress_text, text);
    j->updated = 1;
}

// Only waits for the thread; the result stays in the record until kui_job_poll takes it.
void kui_job_wait(kui_model *m) {
    if (!m) return;
    join_worker();
}

void kui_job_poll(kui_model *m) {
    if (!m || !m->job_running) return;
    // The spinner wraps after about 50 polls, so its speed follows the polling rate.
    m->job_spinner += 0.02f;
    if (m->job_spinner > 1.0f) m->job_spinner = 0;
    int32_t kind, ok;
    char output[512], message[256];
    {
        std::lock_guard<std::mutex> hold(lock);
        // The record belongs to another model, or its result was already taken.
        if (job.owner != m->job_owner) return;
        if (job.updated) {
            if (job.progress >= 0) m->job_progress = job.progress;
            if (job.progress_text[0]) kui_copy_text(m->job_text, job.progress_text);
            job.updated = 0;
        }
        // Checked after the progress copy, so a running job still updates its text and bar before
        // the poll leaves.
        if (!done.load(std::memory_order_acquire)) return;
        kind = job.kind;
        ok = job.ok;
        // The result is copied to locals because a rebuild started further down clears the record.
        kui_copy_text(output, job.output_path);
        kui_copy_text(message, job.message);
        job.owner = 0;
    }
    // Raising done is the worker's last step, so this waits only for the thread to return.
    join_worker();
    m->job_running = 0;
    m->job_progress = -1.0f;
    const char *failure = nullptr;
    // Builds and preparations need an output path as well; a callback that reports success but
    // leaves it empty counts as failed.
    bool success = ok && output[0];
    if (kind == 2) {
        m->job_title[0] = 0;
        if (ok) {
            m->toolchain_ok = 1;
            // Both flags are reset, so the next toolchain start does not ask for the same update
            // again.
            m->toolchain_update = m->keep_toolchain = 0;
            m->setup_step = 1;
            m->game_message[0] = 0;
            kui_copy_text(m->job_text, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
        } else {
            m->job_text[0] = 0;
            kui_copy_text(m->game_message, or_default(message, "Toolchain install failed."));
        }
        return;
    }
    // Kind 2 has returned above, so this covers 1, 3 and 4.
    if (kind >= 1 && kind <= 4) {
        if (success) {
            kui_copy_text(m->build_output_path, output);
            // The build succeeded, so the pending BIOS choice becomes final.
            clear_pending_bios(m);
            m->rebuild_queued = 0;
            kui_cfg_publish_selection(m);
            m->build_ready = 1;
            const char *done_text = kind == 3   ? or_default(m->desc.optimize_done_text, "FMV optimize complete.")
                                    : kind == 4 ? or_default(m->desc.fmv_timing_done_text, "FMV timing applied.")
                                                : or_default(m->desc.rebuild_done_text, "Build complete.");
            kui_copy_text(m->job_text, done_text);
            m->game_message[0] = 0;
            if (m->desc.restart_after_job) {
                kui_copy_text(m->job_text, kind == 3   ? "FMV optimize complete \xE2\x80\x94 restarting\xE2\x80\xA6"
                                           : kind == 4 ? "FMV timing applied \xE2\x80\x94 restarting\xE2\x80\xA6"
                                                       : "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6");
                m->launcher_result = 3;
            }
            return;
        }
        // The build failed, so the pending BIOS change is rolled back.
        kui_bios_revert_pending(m);
        m->job_text[0] = 0;
        failure = or_default(message, kind == 3 ? "FMV optimize failed." : kind == 4 ? "FMV timing apply failed."
                                                                                     : "Rebuild failed.");
    } else if (success) {
        kui_select_game_file(m, output);
        m->game_message[0] = 0;
        // The pending BIOS change and rebuild_queued are left as they are here, because the
        // outcome of the rebuild settles them. job_running was already cleared above, and the new
        // start sets it again.
        if (m->desc.rebuild_after_prepare && m->desc.job_rebuild) {
            kui_copy_text(m->job_text, or_default(m->desc.prepare_done_text,
                                                  "Sources ready \xE2\x80\x94 starting build\xE2\x80\xA6"));
            kui_job_start_rebuild(m);
            return;
        }
        clear_pending_bios(m);
        m->rebuild_queued = 0;
        m->build_ready = 1;
        kui_copy_text(m->job_text, or_default(m->desc.prepare_done_text, "Disc ready."));
        return;
    } else {
        if (m->bios_change_pending) {
            // The previous path goes back first, so that the check and the publish below see the
            // restored BIOS.
            kui_copy_text(m->settings.bios_path, m->bios_previous_path);
            m->bios_change_pending = 0;
            m->bios_previous_path[0] = m->bios_pending_path[0] = 0;
            kui_bios_check(m);
            kui_cfg_publish_selection(m);
        }
        m->job_text[0] = 0;
        failure = or_default(message, "Disc prepare failed.");
    }
    kui_copy_text(m->game_message, failure);
    // A failure within a queued rebuild, or with a separate build step, brings the setup page back
    // at step 1. The flag is read here before it is cleared below.
    if (m->rebuild_queued || m->desc.separate_build_step) {
        m->setup_open = 1;
        m->setup_step = 1;
    }
    m->rebuild_queued = 0;
}
