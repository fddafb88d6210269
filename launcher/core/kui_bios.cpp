// The BIOS state: the launcher never judges a BIOS itself, it asks the game
// program's check and turns the answer into the model's state.
#include "launcher/core/kui_bios.h"

#include <cstdio>
#include <cstring>

#include "launcher/core/kui_model.h"
#include "launcher/core/kui_pointer.h"
#include "launcher/core/kui_setup.h"
#include "platform/plat.h"

namespace {

// Turns the host's answer about a BIOS file into flags and a message in the model, and decides
// what happens to a newly picked file. A pick goes through kui_select_bios, which takes it at
// once, refuses it, or holds it as pending until a rebuild. Whatever path ends up in the settings
// is judged again by kui_bios_check, so the path has to be stored before that call. While a change
// is pending, the earlier path is kept so that kui_bios_revert_pending can restore it.
const char *const openbios = "Using OpenBIOS.";
const char *const failed = "BIOS verification failed.";

// With neither callback set, ask() returns false and a zeroed info, so callers test this before
// they read false as a failed check.
bool has_checker(const kui_model *m) { return m->desc.bios_check_ex || m->desc.bios_check; }

// Asks the host about `path`; the info is zeroed first.
bool ask(const kui_model *m, const char *path, kui_bios_info *info) {
    memset(info, 0, sizeof *info);
    int ok = 0;
    // The extended callback wins when both are set; it also gets the game's path, or an empty
    // string while no game is selected.
    if (m->desc.bios_check_ex)
        ok = m->desc.bios_check_ex(m->desc.bios_check_user, path, m->game_selected ? m->game_path : "", info);
    else if (m->desc.bios_check)
        ok = m->desc.bios_check(path, info);
    // Ends the text even if the callback filled the whole buffer, since the message is used as a
    // string afterwards.
    info->message[sizeof info->message - 1] = 0;
    return ok != 0;
}

// The full path of a pick, or the pick itself when it cannot be resolved.
void full_path(const char *path, char (&out)[512]) {
    char resolved[4096];
    if (path && path[0] && plat_absolute_path(path, resolved, sizeof resolved))
        kui_copy_text(out, resolved);
    else
        kui_copy_text(out, path);
}

}  // namespace

void kui_bios_check(kui_model *m) {
    if (!m) return;
    // Cleared before any early return, so that no flag of the previously checked path survives.
    m->bios_verified = m->bios_warn = m->bios_needs_rebuild = m->bios_built_in = m->bios_refused = 0;
    m->bios_message[0] = 0;
    if (!m->desc.requires_bios) {
        m->bios_verified = 1;
        return;
    }
    const char *path = m->settings.bios_path;
    kui_bios_info info;
    bool ok = ask(m, path, &info);
    // Without a callback the only test is whether the file opens: an empty path counts as
    // OpenBIOS, and the warning and rebuild flags stay 0.
    if (!has_checker(m)) {
        if (!path[0]) {
            m->bios_verified = 1;
            kui_copy_text(m->bios_message, openbios);
        } else if (FILE *f = fopen(path, "rb")) {
            fclose(f);
            m->bios_verified = 1;
        } else {
            kui_copy_text(m->bios_message, "BIOS file not found.");
        }
        return;
    }
    if (!ok) {
        kui_copy_text(m->bios_message, failed);
        return;
    }
    m->bios_built_in = info.built_in ? 1 : 0;
    // A file the host knows is verified even when it also needs a rebuild; the two flags are
    // independent.
    m->bios_verified = info.known || info.built_in;
    m->bios_warn = info.warn ? 1 : 0;
    if (!path[0]) {
        if (info.message[0])
            kui_copy_text(m->bios_message, info.message);
        else if (m->bios_verified && !m->desc.bios_word)
            kui_copy_text(m->bios_message, openbios);
    } else {
        // Only a real path can ask for a rebuild; for an empty one the flag stays 0 whatever the
        // host answered.
        m->bios_needs_rebuild = info.needs_rebuild ? 1 : 0;
        kui_copy_text(m->bios_message, info.message);
    }
}

void kui_set_bios_path(kui_model *m, const char *path) {
    if (!m) return;
    char full[512];
    full_path(path, full);
    kui_copy_text(m->settings.bios_path, full);
    m->bios_refused = 0;
    m->bios_switch_open = 0;
    m->bios_pending_path[0] = 0;
    kui_bios_check(m);
    kui_cfg_publish_selection(m);
}

// Picking the current path again changes nothing. An empty pick, or a known file that needs no
// rebuild, is stored at once; a file that needs no rebuild but is unknown is refused, and the
// settings keep the old path. A file that needs a rebuild becomes pending.
void kui_select_bios(kui_model *m, const char *path) {
    if (!m) return;
    char next[512];
    full_path(path, next);
    const char *current = m->settings.bios_path;
    // Paths are compared as the file system compares them: exactly.
    if ((!current[0] && !next[0]) || (current[0] && next[0] && strcmp(current, next) == 0)) return;
    if (!has_checker(m)) {
        kui_set_bios_path(m, next);
        return;
    }
    kui_bios_info info;
    if (!ask(m, next, &info)) {
        memset(&info, 0, sizeof info);
        kui_copy_text(info.message, failed);
        // A failed check of a real file leads to the rebuild offer below, not to the refusal.
        info.needs_rebuild = next[0] != 0;
    }
    if (!next[0]) {
        kui_set_bios_path(m, "");
        return;
    }
    if (info.known && !info.needs_rebuild) {
        kui_set_bios_path(m, next);
        return;
    }
    if (!info.needs_rebuild) {
        kui_copy_text(m->bios_message, info.message[0] ? info.message : "That file is not a usable BIOS.");
        m->bios_refused = 1;
        return;
    }
    kui_copy_text(m->bios_pending_path, next);
    // A local copy, because kui_bios_check clears the model's message further down and this text
    // may have to be put back.
    char message[256];
    kui_copy_text(message, info.message[0] ? info.message
                                           : "This retail BIOS is not compiled into the current build. Generate & "
                                             "rebuild to add it (or Use OpenBIOS).");
    kui_copy_text(m->bios_message, message);
    // Outside the setup the path in the settings stays as it is until the popup is answered.
    if (!m->setup_open) {
        m->bios_switch_open = 1;
        return;
    }
    // Only the first pending change saves the old path: going from A to B and then to C still
    // reverts to A.
    if (!m->bios_change_pending) kui_copy_text(m->bios_previous_path, m->settings.bios_path);
    kui_copy_text(m->settings.bios_path, next);
    m->bios_change_pending = 1;
    kui_bios_check(m);
    if (!m->bios_message[0]) kui_copy_text(m->bios_message, message);
}

void kui_bios_revert_pending(kui_model *m) {
    if (!m || !m->bios_change_pending) return;
    kui_copy_text(m->settings.bios_path, m->bios_previous_path);
    m->bios_change_pending = 0;
    m->bios_previous_path[0] = m->bios_pending_path[0] = 0;
    kui_bios_check(m);
    kui_cfg_publish_selection(m);
}

bool kui_bios_missing(const kui_model *m) {
    return m && m->desc.requires_bios && !m->bios_built_in && !m->bios_verified;
}

bool kui_system_section_visible(const kui_model *m) { return m && m->desc.requires_bios && !m->bios_built_in; }

bool kui_bios_needs_rebuild(const kui_model *m) {
    return m && m->desc.generate_mode && m->desc.requires_bios && m->settings.bios_path[0] && m->bios_needs_rebuild;
}

bool kui_play_needs_bios_rebuild(const kui_model *m) {
    // The answer is false while a job runs or no game is selected, so the rebuild question comes
    // up only when a start is otherwise possible.
    if (!m || !m->desc.requires_bios || m->job_running || !m->game_selected) return false;
    if (!m->game_size_text[0] || strcmp(m->game_size_text, "--") == 0) return false;
    if (m->profile->requires_verified_media && (m->disc_identity.verdict == 0 || m->disc_identity.verdict == 3))
        return false;
    if (!m->settings.bios_path[0]) return false;
    // When bios_word is set, only the rebuild flag counts; otherwise an unverified file also calls
    // for a rebuild.
    return m->bios_needs_rebuild || (!m->desc.bios_word && !m->bios_verified);
}

void kui_open_bios_not_ready(kui_model *m) {
    if (m) m->bios_not_ready_open = 1;
}

void kui_close_bios_not_ready(kui_model *m) {
    if (m) m->bios_not_ready_open = 0;
}

void kui_bios_not_ready_generate(kui_model *m) {
    if (!m || m->job_running) return;
    m->bios_not_ready_open = 0;
    kui_begin_generate(m);
}

void kui_bios_switch_generate(kui_model *m) {
    if (!m || m->job_running) return;
    m->bios_switch_open = 0;
    // A change already pending keeps the path it would go back to.
    if (!m->bios_change_pending) kui_copy_text(m->bios_previous_path, m->settings.bios_path);
    // The pending file must be in the settings, and checked, before the generate step begins.
    kui_copy_text(m->settings.bios_path, m->bios_pending_path);
    m->bios_change_pending = 1;
    kui_bios_check(m);
    kui_begin_generate(m);
}

void kui_bios_not_ready_use_openbios(kui_model *m) {
    if (!m) return;
    m->bios_not_ready_open = 0;
    // If the path is already empty, kui_select_bios returns at once and only the popup closes.
    kui_select_bios(m, "");
}

void kui_bios_switch_cancel(kui_model *m) {
    if (!m) return;
    m->bios_switch_open = 0;
    m->bios_pending_path[0] = 0;
    if (m->rebuild_queued) {
        m->rebuild_queued = 0;
        m->setup_open = 1;
    }
    // Replaces the message left by the abandoned pick with the state of the path still in the
    // settings.
    kui_bios_check(m);
}
