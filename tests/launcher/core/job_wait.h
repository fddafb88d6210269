// Waits for the launcher's background jobs in tests.
#pragma once

#include <gtest/gtest.h>

#include "launcher/core/kui_job.h"
#include "launcher/core/kui_model.h"

// Waits for each worker and polls its result, through any job the poll
// chains on; the bound only guards against a poll that never takes one.
inline void finish(kui_model &m) {
    for (int i = 0; i < 16 && m.job_running; ++i) {
        kui_job_wait(&m);
        kui_job_poll(&m);
    }
    ASSERT_FALSE(m.job_running);
}
