// Background jobs: the host's prepare, rebuild, toolchain and FMV callbacks
// run one at a time on a worker thread while the launcher keeps drawing.
#pragma once

struct kui_model;

// Kinds: 0 prepare, 1 rebuild, 2 toolchain install, 3 FMV optimisation,
// 4 FMV timing.
void kui_job_start_prepare(kui_model *m, const char *path);
void kui_job_start_rebuild(kui_model *m);
void kui_job_start_toolchain(kui_model *m);
void kui_job_start_fmv_optimize(kui_model *m);
void kui_job_start_fmv_timing(kui_model *m);
void kui_open_fmv_optimize_confirm(kui_model *m);
void kui_close_fmv_optimize_confirm(kui_model *m);
void kui_close_fmv_timing_confirm(kui_model *m);
// Once per frame: takes progress and, when the worker is done, the result.
void kui_job_poll(kui_model *m);
// The host's progress callback; `context` is the job the host was handed.
void kui_job_progress(void *context, float value, const char *text);
// Waits for a worker still running for this model; the launcher calls it
// before the model goes away.
void kui_job_wait(kui_model *m);
// Test seam: thread creation fails while set.
void kui_job_fail_thread_creation(bool fail);
