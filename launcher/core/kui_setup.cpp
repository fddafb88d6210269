// The set-up and generate flow. A generate request that cannot go on opens
// the set-up where the user can mend what is missing; one that can starts
// the prepare job, whose success may chain into the rebuild.
#include "launcher/core/kui_setup.h"

#include <cstring>

#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_job.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_pointer.h"

namespace {

// Decides whether a generate request may go ahead and steers the set-up around it. The predicates
// read the model and change nothing; the other functions move its flags. Requests end in
// kui_begin_generate, which starts the prepare job or, when something is missing, can reopen the
// set-up at step 0 for the toolchain or step 1 for BIOS and disc. The rebuild_queued flag carries
// the wish for a rebuild across that call.
bool has_prepare(const kui_model *m) { return m->desc.job_prepare_progress || m->desc.job_prepare; }

bool game_chosen(const kui_model *m) { return m->game_selected && m->game_path[0]; }

// A game with fewer than two discs never counts as incomplete here.
bool discs_missing(const kui_model *m) {
    return m->desc.disc_count >= 2 && kui_located_disc_count(m) < m->desc.disc_count;
}

bool verdict_refused(const kui_model *m) {
    return m->profile->requires_verified_media && (m->disc_identity.verdict == 0 || m->disc_identity.verdict == 3);
}

// The first blocking condition, or null.
const char *blocked(const kui_model *m) {
    // The order matters, as the first match is the message shown: a running job hides all other
    // reasons.
    if (m->job_running) return "Wait for the current job to finish";
    if (!has_prepare(m)) return "Generate is unavailable (project/SDK not found)";
    if (!game_chosen(m) || strcmp(m->game_size_text, "--") == 0) return "Select a disc image first";
    if (discs_missing(m)) return "Locate every disc of the set first";
    if (verdict_refused(m)) return "Disc image not accepted";
    return nullptr;
}

void open_setup(kui_model *m, int step) {
    m->setup_open = 1;
    m->setup_step = step;
}

}  // namespace

bool kui_toolchain_can_continue(const kui_model *m) {
    if (!m || !m->desc.toolchain_step) return true;
    if (m->job_running) return false;
    bool update = m->toolchain_update && !m->keep_toolchain;
    // Without automatic download, a missing toolchain or an update not declined needs a chosen zip
    // path. With a working toolchain and the update declined, no path is needed.
    if ((!m->toolchain_ok || update) && !m->auto_download) return m->toolchain_zip[0] != 0;
    return true;
}

void kui_skip_toolchain_update(kui_model *m) {
    if (!m || !m->desc.toolchain_step || !m->toolchain_ok || !m->toolchain_update) return;
    m->keep_toolchain = 1;
    m->setup_step = 1;
    m->game_message[0] = 0;
    kui_copy_text(m->job_text, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
}

bool kui_can_generate(const kui_model *m) {
    if (!m || m->job_running || !game_chosen(m)) return false;
    if (m->desc.requires_bios && !m->bios_verified) return false;
    if (discs_missing(m)) return false;
    if (m->desc.separate_build_step && !m->build_ready) return false;
    if (verdict_refused(m)) return false;
    // Track data counts only where verified media and netplay come together; otherwise a failed
    // track check does not block.
    if (m->profile->requires_verified_media && m->desc.netplay_enabled && !m->disc_identity.tracks_ok) return false;
    return true;
}

void kui_setup_finish(kui_model *m) {
    if (!kui_can_generate(m)) return;
    kui_cfg_publish_selection(m);
    m->setup_open = 0;
    m->job_text[0] = 0;
    m->game_message[0] = 0;
}

bool kui_generate_available(const kui_model *m) {
    return m && m->desc.generate_mode && !m->desc.separate_build_step && has_prepare(m);
}

const char *kui_generate_blocked_reason(const kui_model *m) {
    if (!kui_bios_needs_rebuild(m)) return nullptr;
    return blocked(m);
}

void kui_generate_and_rebuild(kui_model *m) {
    if (!kui_bios_needs_rebuild(m) || blocked(m)) return;
    // Must come before the call below, which clears setup_open and reads rebuild_queued to decide
    // whether to reopen the set-up.
    if (m->setup_open) m->rebuild_queued = 1;
    kui_begin_generate(m);
}

void kui_begin_generate(kui_model *m) {
    if (!m || m->job_running) return;
    if (!m->desc.generate_mode) {
        kui_bios_revert_pending(m);
        m->rebuild_queued = 0;
        return;
    }
    m->setup_open = m->bios_switch_open = m->bios_not_ready_open = 0;
    if (m->desc.toolchain_step) {
        // The host's check can turn toolchain_ok on but never off.
        if (m->desc.toolchain_ready && m->desc.toolchain_ready()) m->toolchain_ok = 1;
        if (!m->toolchain_ok) {
            if (m->rebuild_queued || m->desc.separate_build_step) open_setup(m, 0);
            m->rebuild_queued = 0;
            // setup_open was cleared above, so it is set here only if the set-up was just
            // reopened. In that case the pending BIOS choice is kept for the user to go on with.
            if (!m->setup_open) kui_bios_revert_pending(m);
            return;
        }
    }
    if (m->game_path[0] && m->game_selected && has_prepare(m)) {
        kui_cfg_publish_selection(m);
        kui_job_start_prepare(m, m->game_path);
        return;
    }
    // No usable game or no prepare job: the queued rebuild is dropped, so that it cannot fire
    // after a later, unrelated prepare.
    kui_bios_revert_pending(m);
    m->rebuild_queued = 0;
    open_setup(m, 1);
}
