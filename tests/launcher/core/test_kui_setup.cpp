// The set-up and generate flow over a disc console's model whose host builds
// the game: which step may continue, what blocks generating, and where a
// generate request goes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "job_wait.h"
#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_job.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_setup.h"

namespace {

kui_model model;

// Host: "retail" files are known but need a rebuild, others are known; the
// toolchain is there while `tools_present`; prepare and rebuild answer
// `job_ok`, at once.
bool tools_present;
int job_ok;
int publications;
std::string prepared_from;

int check(void *, const char *path, const char *, kui_bios_info *out) {
    if (!path[0]) {
        out->built_in = 1;
        return 1;
    }
    out->known = 1;
    out->needs_rebuild = strstr(path, "retail") != nullptr;
    return 1;
}

int prepare(const char *input, char *out, int out_size, char *, int, kui_progress_fn, void *) {
    prepared_from = input;
    snprintf(out, out_size, "%s", "/discs/prepared.cue");
    return job_ok;
}

int rebuild(const char *, char *out, int out_size, char *, int, kui_progress_fn, void *) {
    snprintf(out, out_size, "%s", "/build/game");
    return job_ok;
}

// Everything in place: a verified disc, a BIOS file that needs a rebuild,
// the toolchain installed, the set-up closed.
kui_model &ready() {
    kui_host_desc d{};
    d.platform_name = "PlayStation";
    d.generate_mode = 1;
    d.requires_bios = 1;
    d.bios_check_ex = check;
    d.job_prepare_progress = prepare;
    d.job_rebuild = rebuild;
    d.rebuild_after_prepare = 1;
    d.toolchain_step = 1;
    d.toolchain_ready = [] { return tools_present ? 1 : 0; };
    d.on_selection = [](void *, const char *, const char *) { ++publications; };
    d.no_pointer_files = 1;
    tools_present = true;
    job_ok = 1;
    kui_launcher_init(&model, nullptr, &d, nullptr);
    kui_model &m = model;
    m.game_selected = 1;
    strcpy(m.game_path, "/discs/game.cue");
    strcpy(m.game_size_text, "700 MB");
    m.disc_identity.verdict = 1;
    m.disc_identity.tracks_ok = 1;
    strcpy(m.settings.bios_path, "/bios/retail.bin");
    kui_bios_check(&m);
    m.setup_open = 0;
    publications = 0;
    prepared_from.clear();
    return m;
}

const kui_disc_row one_missing[2] = {{1, "Disc 1", "/dev/null"}, {2, "Disc 2", "/nonexistent/disc2.cue"}};

TEST(KuiSetup, ToolchainPage) {
    struct row {
        int step, ok, update, keep, download;
        const char *zip;
        int running;
        bool can_continue;
    } rows[] = {
        {0, 0, 0, 0, 0, "", 1, true},  // without the step the page never counts
        {1, 1, 0, 0, 0, "", 0, true},
        {1, 0, 0, 0, 0, "", 0, false},
        {1, 0, 0, 0, 0, "tools.zip", 0, true},
        {1, 0, 0, 0, 1, "", 0, true},
        {1, 1, 1, 0, 0, "", 0, false},  // an update is wanted and nothing to take it from
        {1, 1, 1, 1, 0, "", 0, true},   // the installed one is kept
        {1, 1, 0, 0, 1, "", 1, false},
    };
    for (const row &r : rows) {
        kui_model &m = ready();
        m.desc.toolchain_step = r.step;
        m.toolchain_ok = r.ok;
        m.toolchain_update = r.update;
        m.keep_toolchain = r.keep;
        m.auto_download = r.download;
        strcpy(m.toolchain_zip, r.zip);
        m.job_running = r.running;
        EXPECT_EQ(kui_toolchain_can_continue(&m), r.can_continue) << &r - rows;
    }
    EXPECT_TRUE(kui_toolchain_can_continue(nullptr));

    kui_model &m = ready();
    m.desc.toolchain_step = 0;
    m.toolchain_ok = 0;
    m.setup_step = 0;
    kui_job_start_toolchain(&m);  // only marks the toolchain usable
    EXPECT_TRUE(m.toolchain_ok);
    EXPECT_EQ(m.setup_step, 1);
    EXPECT_FALSE(m.job_running);

    m.desc.toolchain_step = 1;
    m.setup_step = 0;
    kui_skip_toolchain_update(&m);  // no update offered: nothing
    EXPECT_EQ(m.setup_step, 0);
    m.toolchain_update = 1;
    strcpy(m.game_message, "old");
    kui_skip_toolchain_update(&m);
    EXPECT_TRUE(m.keep_toolchain);
    EXPECT_EQ(m.setup_step, 1);
    EXPECT_STREQ(m.game_message, "");
    EXPECT_STREQ(m.job_text, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
}

// Each row spoils one thing of a ready model.
TEST(KuiSetup, WhatBlocksGenerating) {
    struct row {
        const char *name;
        void (*spoil)(kui_model &);
        bool can_generate;
        const char *reason;
    } rows[] = {
        {"nothing", [](kui_model &) {}, true, nullptr},
        {"job", [](kui_model &m) { m.job_running = 1; }, false, "Wait for the current job to finish"},
        {"job and no game", [](kui_model &m) { m.job_running = 1, m.game_selected = 0; }, false,
         "Wait for the current job to finish"},
        {"no prepare",
         [](kui_model &m) {
             m.desc.job_prepare_progress = nullptr;
             m.desc.job_prepare = nullptr;
         },
         true, "Generate is unavailable (project/SDK not found)"},
        {"no game", [](kui_model &m) { m.game_selected = 0; }, false, "Select a disc image first"},
        {"empty path", [](kui_model &m) { m.game_path[0] = 0; }, false, "Select a disc image first"},
        {"no size", [](kui_model &m) { strcpy(m.game_size_text, "--"); }, true, "Select a disc image first"},
        {"a disc missing",
         [](kui_model &m) {
             m.desc.disc_set = one_missing;
             m.desc.disc_count = 2;
         },
         false, "Locate every disc of the set first"},
        {"verdict 0", [](kui_model &m) { m.disc_identity.verdict = 0; }, false, "Disc image not accepted"},
        {"verdict 3", [](kui_model &m) { m.disc_identity.verdict = 3; }, false, "Disc image not accepted"},
        {"verdict 2", [](kui_model &m) { m.disc_identity.verdict = 2; }, true, nullptr},
        {"tracks, offline", [](kui_model &m) { m.disc_identity.tracks_ok = 0; }, true, nullptr},
        {"tracks, netplay",
         [](kui_model &m) {
             m.disc_identity.tracks_ok = 0;
             m.desc.netplay_enabled = 1;
         },
         false, nullptr},
        {"bios unverified", [](kui_model &m) { m.bios_verified = 0; }, false, nullptr},
        {"build step", [](kui_model &m) { m.desc.separate_build_step = 1; }, false, nullptr},
        {"build step, built",
         [](kui_model &m) {
             m.desc.separate_build_step = 1;
             m.build_ready = 1;
         },
         true, nullptr},
        // Without a BIOS that needs a rebuild there is never a reason.
        {"no rebuild, job",
         [](kui_model &m) {
             m.bios_needs_rebuild = 0;
             m.job_running = 1;
         },
         false, nullptr},
        {"no bios path, no game",
         [](kui_model &m) {
             m.settings.bios_path[0] = 0;
             m.game_selected = 0;
         },
         false, nullptr},
    };
    for (const row &r : rows) {
        kui_model &m = ready();
        r.spoil(m);
        EXPECT_EQ(kui_can_generate(&m), r.can_generate) << r.name;
        const char *reason = kui_generate_blocked_reason(&m);
        EXPECT_STREQ(reason ? reason : "(none)", r.reason ? r.reason : "(none)") << r.name;
        // Finishing closes the set-up only when generating could go on.
        m.setup_open = 1;
        kui_setup_finish(&m);
        EXPECT_EQ(m.setup_open, !r.can_generate) << r.name;
        EXPECT_EQ(publications, r.can_generate ? 1 : 0) << r.name;
        // A blocked request does nothing at all.
        if (reason || !kui_bios_needs_rebuild(&m)) {
            bool running = m.job_running;
            m.setup_open = 1;
            kui_generate_and_rebuild(&m);
            EXPECT_TRUE(m.setup_open) << r.name;
            EXPECT_FALSE(m.rebuild_queued) << r.name;
            EXPECT_EQ(m.job_running, running) << r.name;
        }
    }
    EXPECT_FALSE(kui_can_generate(nullptr));
    EXPECT_EQ(kui_generate_blocked_reason(nullptr), nullptr);
}

// Where a generate request goes. Each row starts from a ready model with a
// BIOS change pending (the set-up took "/bios/retail.bin" over "/bios/old.bin").
TEST(KuiSetup, GenerateRequests) {
    struct row {
        const char *name;
        void (*arrange)(kui_model &);
        bool job;             // the prepare job started
        int setup;            // -1 closed, else open at this step
        const char *bios;     // the BIOS path afterwards
        bool still_pending;
    } rows[] = {
        {"ready", [](kui_model &) {}, true, -1, "/bios/retail.bin", true},
        {"not generating", [](kui_model &m) { m.desc.generate_mode = 0; }, false, -1, "/bios/old.bin", false},
        {"no toolchain, not queued",
         [](kui_model &m) {
             tools_present = false;
             m.toolchain_ok = 0;
         },
         false, -1, "/bios/old.bin", false},
        {"no toolchain, queued",
         [](kui_model &m) {
             tools_present = false;
             m.toolchain_ok = 0;
             m.rebuild_queued = 1;
         },
         false, 0, "/bios/retail.bin", true},
        {"no toolchain, separate build",
         [](kui_model &m) {
             tools_present = false;
             m.toolchain_ok = 0;
             m.desc.separate_build_step = 1;
         },
         false, 0, "/bios/retail.bin", true},
        {"toolchain found now",
         [](kui_model &m) { m.toolchain_ok = 0; },
         true, -1, "/bios/retail.bin", true},
        {"no game", [](kui_model &m) { m.game_selected = 0; }, false, 1, "/bios/old.bin", false},
        {"no prepare", [](kui_model &m) { m.desc.job_prepare_progress = nullptr; }, false, 1, "/bios/old.bin", false},
        {"a job runs", [](kui_model &m) { m.job_running = 1; }, false, -1, "/bios/retail.bin", true},
    };
    for (const row &r : rows) {
        kui_model &m = ready();
        strcpy(m.bios_previous_path, "/bios/old.bin");
        m.bios_change_pending = 1;
        m.bios_switch_open = m.bios_not_ready_open = 1;
        r.arrange(m);
        bool was_running = m.job_running;
        kui_begin_generate(&m);
        EXPECT_EQ(m.job_running && !was_running, r.job) << r.name;
        EXPECT_EQ(m.setup_open ? m.setup_step : -1, r.setup) << r.name;
        EXPECT_STREQ(m.settings.bios_path, r.bios) << r.name;
        EXPECT_EQ(m.bios_change_pending, r.still_pending) << r.name;
        if (r.job || r.setup >= 0) {
            EXPECT_FALSE(m.bios_switch_open || m.bios_not_ready_open) << r.name;
        }
        EXPECT_FALSE(m.rebuild_queued && !r.job) << r.name;
        if (r.job) {
            EXPECT_STREQ(m.job_text, "Preparing disc image\xE2\x80\xA6") << r.name;
            EXPECT_GE(publications, 2) << r.name;  // before the start and by the starter
            finish(m);
            EXPECT_EQ(prepared_from, "/discs/game.cue") << r.name;
        }
        if (was_running) m.job_running = 0;
    }
}

// "Generate & rebuild" of the "Switch BIOS?" popup: the picked file is taken
// while the jobs run; a failure goes back to the earlier one and, for a
// request from the open set-up, reopens it.
TEST(KuiSetup, SwitchBiosAndGenerate) {
    for (int ok : {1, 0}) {
        kui_model &m = ready();
        strcpy(m.settings.bios_path, "/bios/good.bin");
        kui_bios_check(&m);
        kui_select_bios(&m, "/bios/retail2.bin");
        ASSERT_TRUE(m.bios_switch_open);
        EXPECT_STREQ(m.settings.bios_path, "/bios/good.bin");
        EXPECT_STREQ(kui_generate_blocked_reason(&m), nullptr);  // the current file needs none
        job_ok = ok;
        kui_bios_switch_generate(&m);
        EXPECT_FALSE(m.bios_switch_open);
        ASSERT_TRUE(m.job_running);
        EXPECT_STREQ(m.settings.bios_path, "/bios/retail2.bin");
        EXPECT_STREQ(m.bios_previous_path, "/bios/good.bin");
        kui_generate_and_rebuild(&m);  // blocked while the job runs
        finish(m);
        EXPECT_FALSE(m.bios_change_pending);
        if (ok) {
            EXPECT_STREQ(m.settings.bios_path, "/bios/retail2.bin");
            EXPECT_STREQ(m.build_output_path, "/build/game");
            EXPECT_TRUE(m.build_ready);
            EXPECT_STREQ(m.job_text, "Build complete.");
        } else {
            EXPECT_STREQ(m.settings.bios_path, "/bios/good.bin");
            EXPECT_STREQ(m.game_message, "Disc prepare failed.");
            EXPECT_FALSE(m.setup_open);  // nothing was queued from the set-up
        }
    }

    // From the open set-up: the request is queued and a failure reopens it.
    kui_model &m = ready();
    m.setup_open = 1;
    job_ok = 0;
    kui_generate_and_rebuild(&m);
    EXPECT_FALSE(m.setup_open);
    EXPECT_TRUE(m.rebuild_queued);
    ASSERT_TRUE(m.job_running);
    finish(m);
    EXPECT_TRUE(m.setup_open);
    EXPECT_EQ(m.setup_step, 1);
    EXPECT_FALSE(m.rebuild_queued);

    // "BIOS not ready to Play": closes and starts the same flow.
    kui_model &n = ready();
    n.bios_not_ready_open = 1;
    job_ok = 1;
    kui_bios_not_ready_generate(&n);
    EXPECT_FALSE(n.bios_not_ready_open);
    EXPECT_TRUE(n.job_running);
    finish(n);
    EXPECT_TRUE(n.build_ready);
}

}  // namespace
