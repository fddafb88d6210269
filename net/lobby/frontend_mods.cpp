// The mod plan of a room, as the netplay front end publishes and reads it
// through the mod runtime's hooks. A build without hooks takes the no-mods
// branch of every operation: empty plans, no downloads, and rows that say so.
#include <cstdio>
#include <cstring>

#include "net/lobby/frontend_internal.h"
#include "net/lobby/lobby_automatch.h"
#include "net/lobby/mod_transfer.h"

namespace {

// Null means a build without mod support. Callers must also test the single hook they want,
// because a hook table may leave entries null.
const kest_netplay_mod_hooks *mod_hooks() { return kest_fe.mod_hooks; }

bool mods_in_online_room() { return !kest_in_lan_room() && knet_lobby_in_lobby(); }

// Null when no valid caps are held, which the slots below treat as a room that requires no mods.
const kest_netplay_match_caps *mods_host_caps() {
    const kest_netplay_match_caps *c = knet_lobby_match_caps();
    return c && c->valid ? c : nullptr;
}

// The configuration text as a ";"-joined set: no doubled or leading
// separators, no trailing one. False when it does not fit.
bool join_mod_set(const char *text, char *out, size_t size) {
    // Newlines become separators: "a", a blank line, then "b" and a final newline gives "a;b".
    // size must be at least 1, since the terminator is written at once.
    size_t n = 0;
    out[0] = 0;
    for (const char *p = text; *p; p++) {
        char c = *p;
        if (c == '\n') {
            if (n == 0 || out[n - 1] == ';') continue;
            c = ';';
        }
        // One byte is kept for the terminator. A text that does not fit gives an empty result,
        // because a shortened set would name a different configuration.
        if (n + 1 >= size) {
            out[0] = 0;
            return false;
        }
        out[n++] = c;
        out[n] = 0;
    }
    if (n && out[n - 1] == ';') out[--n] = 0;
    return true;
}

// Collects the items that the set lists for one package, one per line. Entries look like
// id@version/item: for id "foo", the set "foo@1/a;bar@2/b;foo@1/c" gives "a" and "c". A full
// buffer cuts the list short but keeps it terminated.
void host_items(const char *mod_set, const char *id, char *out, size_t size) {
    out[0] = 0;
    size_t idlen = strlen(id);
    size_t n = 0;
    const char *p = mod_set;
    while (*p) {
        const char *end = strchr(p, ';');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        // The "@" must follow the id directly, so "foo" does not match an entry of "foobar".
        if (len > idlen && !strncmp(p, id, idlen) && p[idlen] == '@') {
            // The search stops at the end of this entry; an entry with no item would otherwise
            // pick up the slash of the next one.
            const char *slash = (const char *)memchr(p, '/', len);
            if (slash) {
                size_t item = len - (size_t)(slash + 1 - p);
                if (n && n + 1 < size) out[n++] = '\n';
                for (size_t k = 0; k < item && n + 1 < size; k++) out[n++] = slash[1 + k];
                out[n] = 0;
            }
        }
        if (!end) break;
        p = end + 1;
    }
}

// ---- Slots ----------------------------------------------------------------------

int required_mod_count(kest_user) {
    const kest_netplay_match_caps *c = mods_host_caps();
    // The count comes from the host's caps, so it is limited here. Every index check in this group
    // relies on that limit before it reads c->mods.
    return c ? (c->mod_count > KNET_MOD_REFS_MAX ? KNET_MOD_REFS_MAX : c->mod_count) : 0;
}

// Returns 1 for every row the host lists, installed or not; the installed flag and the reason text
// carry the difference. The row is cleared first, so a bad index leaves it empty.
int get_required_mod(kest_user u, int index, kest_netplay_mod_row *out) {
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    const kest_netplay_match_caps *c = mods_host_caps();
    if (!c || index < 0 || index >= required_mod_count(u)) return 0;
    const knet_mod_ref &m = c->mods[index];
    kest_copy(out->id, sizeof out->id, m.id);
    kest_copy(out->version, sizeof out->version, m.version);
    kest_copy(out->name, sizeof out->name, m.name[0] ? m.name : m.id);
    host_items(c->mod_set, m.id, out->host_items, sizeof out->host_items);
    const kest_netplay_mod_hooks *h = mod_hooks();
    if (!h || !h->installed_version) {
        kest_copy(out->reason, sizeof out->reason, "this build has no mod support");
        return 1;
    }
    char name[64] = "";
    // Asked with a null version, the hook reports whether any version is installed. A second query
    // below asks for the host's version: if only that one fails, the row stays installed and the
    // reason names the version the host runs.
    int r = h->installed_version(h->user, m.id, nullptr, name, sizeof name);
    // The name from the local package replaces the one the host sent, or the id used when the host
    // sent none.
    if (name[0]) kest_copy(out->name, sizeof out->name, name);
    if (r > 0) {
        out->installed = 1;
        if (m.version[0] && h->installed_version(h->user, m.id, m.version, nullptr, 0) == 0)
            snprintf(out->reason, sizeof out->reason, "host runs %s; you have another version", m.version);
    } else {
        kest_copy(out->reason, sizeof out->reason, "not installed");
    }
    return 1;
}

// Another version of a package counts as installed here. In a build without hooks no row is ever
// marked installed, so every required mod is counted as missing.
int missing_mod_count(kest_user u) {
    int missing = 0;
    kest_netplay_mod_row row;
    for (int i = 0; i < required_mod_count(u); i++)
        if (get_required_mod(u, i, &row) && !row.installed) missing++;
    return missing;
}

// This list is the lobby client's own record of missing mods. It is separate from the required
// mods above, which are read from the host's caps.
int needed_mod_count(kest_user) { return knet_lobby_missing_mod_count(); }

int get_needed_mod(kest_user, int index, kest_netplay_needed_mod_row *out) {
    if (!out) return 0;
    const knet_mod_ref *m = knet_lobby_get_missing_mod(index);
    if (!m) return 0;
    memset(out, 0, sizeof *out);
    kest_copy(out->id, sizeof out->id, m->id);
    kest_copy(out->version, sizeof out->version, m->version);
    kest_copy(out->name, sizeof out->name, m->name[0] ? m->name : m->id);
    return 1;
}

// Only a guest in an online room can download, since the packages come from the host. It also
// needs a hook to import them and a known host id.
int can_download_mods(kest_user) {
    const kest_netplay_mod_hooks *h = mod_hooks();
    const char *host = knet_lobby_host_player_id();
    return h && h->import_package && mods_in_online_room() && !knet_lobby_is_host() && host && *host ? 1 : 0;
}

int download_mod(kest_user u, int index) {
    const kest_netplay_match_caps *c = mods_host_caps();
    if (!c || index < 0 || index >= required_mod_count(u) || !can_download_mods(u)) return -1;
    return knet_lobby_request_mod(c->mods[index].id, c->mods[index].version);
}

int mod_download_status(kest_user u, int index) {
    const kest_netplay_match_caps *c = mods_host_caps();
    if (!c || index < 0 || index >= required_mod_count(u)) return -1;
    const char *name = knet_lobby_xfer_name();
    // The transfer is matched to the row by package id. Rows that are not the one being
    // transferred report -1.
    if (!name[0] || strcmp(name, c->mods[index].id) != 0) return -1;
    return knet_lobby_xfer_status();
}

int mod_transfer_progress(kest_user) { return knet_lobby_xfer_status(); }
int mod_transfer_error(kest_user, char *out, size_t size) { return knet_lobby_xfer_error(out, size); }
void cancel_mod_transfer(kest_user) { knet_lobby_xfer_cancel(); }

int download_missing_mods(kest_user u) {
    if (!can_download_mods(u)) return -1;
    // c can be null here. required_mod_count is then 0, so the loop never reads it and the call
    // ends with -1.
    const kest_netplay_match_caps *c = mods_host_caps();
    kest_fe.download_count = 0;
    kest_fe.download_next = 0;
    kest_netplay_mod_row row;
    for (int i = 0; i < required_mod_count(u) && kest_fe.download_count < KNET_MOD_REFS_MAX; i++) {
        if (!get_required_mod(u, i, &row) || row.installed) continue;
        // Ids and versions are copied, so the queue does not change if the host publishes new caps
        // while downloads are running.
        kest_copy(kest_fe.download_ids[kest_fe.download_count], sizeof kest_fe.download_ids[0], c->mods[i].id);
        kest_copy(kest_fe.download_versions[kest_fe.download_count], sizeof kest_fe.download_versions[0],
                  c->mods[i].version);
        kest_fe.download_count++;
    }
    if (!kest_fe.download_count) return -1;
    kest_log("netplay: downloading all %d missing mod(s) from the host", kest_fe.download_count);
    // Tries the first request at once; later calls of the same step work through the rest, one
    // transfer at a time.
    kest_mods_download_step();
    return 0;
}

int automatch_queue(kest_user, const char *ruleset_id) {
    char approved[512] = "";
    knet_lobby_ruleset r;
    for (int i = 0; i < knet_lobby_automatch_ruleset_count(); i++) {
        if (!knet_lobby_get_automatch_ruleset(i, &r)) continue;
        // Without a ruleset id the first ruleset supplies the approved list. If a given id matches
        // none, the list stays empty.
        if ((ruleset_id && *ruleset_id) ? !strcmp(r.id, ruleset_id) : i == 0) {
            kest_copy(approved, sizeof approved, r.match_caps.cosmetic_allow);
            break;
        }
    }
    char message[160];
    const kest_netplay_mod_hooks *h = mod_hooks();
    if (h) {
        // The approved list must be in place before the next hook is asked what is not on it.
        if (h->set_approved) h->set_approved(h->user, approved);
        char name[512] = "";
        if (h->first_unapproved && h->first_unapproved(h->user, name, sizeof name) > 0 && name[0]) {
            if (char *lf = strchr(name, '\n')) *lf = 0;
            snprintf(message, sizeof message, "%s is not on this queue's approved list", name);
            knet_lobby_automatch_fail(message);
            return -1;
        }
    }
    const kest_netplay_config &c = kest_fe.config;
    if (c.automatch_veto) {
        // Cleared first, so that a veto which writes no text is recognised and gets the default
        // message.
        message[0] = 0;
        if (c.automatch_veto(c.user, ruleset_id ? ruleset_id : "", message, sizeof message) != 0) {
            knet_lobby_automatch_fail(message[0] ? message : "Turn off sim-affecting mods to queue");
            return -1;
        }
    }
    char exempt[1024] = "";
    if (h && h->exemptions) {
        int n = h->exemptions(h->user, exempt, sizeof exempt);
        // A list of 768 or more is refused even though the buffer holds 1024: 767 is accepted, 768
        // is not. A negative result means no exemptions, and the buffer is emptied in case the
        // hook wrote to it.
        if (n >= 768) {
            knet_lobby_automatch_fail("too many mod exemptions to declare to the server");
            return -1;
        }
        if (n < 0) exempt[0] = 0;
    }
    return knet_lobby_automatch_queue(ruleset_id ? ruleset_id : "", h ? 1 : 0, exempt) == 0 ? 0 : -1;
}

}  // namespace

// ---- The plan a host publishes ---------------------------------------------------

void kest_mods_fill_plan(kest_netplay_match_caps *caps) {
    // The plan is emptied before any return, so a build without hooks publishes no mods even if
    // the engine's fill_caps hook wrote some.
    caps->mod_count = 0;
    caps->mod_set[0] = 0;
    caps->cosmetic_allow[0] = 0;
    const kest_netplay_mod_hooks *h = mod_hooks();
    if (!h) {
        kest_log("netplay: publishing mod plan (none) - this build has no mod support");
        return;
    }
    kest_copy(caps->cosmetic_allow, sizeof caps->cosmetic_allow, kest_fe.config.cosmetic_allow);
    // The approved list is handed over before the plan and the configuration text are asked for,
    // so both are produced with it in force.
    if (h->set_approved) h->set_approved(h->user, caps->cosmetic_allow);
    if (h->list_plan) {
        knet_mod_ref rows[KNET_MOD_REFS_MAX];
        memset(rows, 0, sizeof rows);
        int n = h->list_plan(h->user, rows, KNET_MOD_REFS_MAX);
        // The hook's result is forced into the array's range. A negative value publishes no
        // packages.
        n = n < 0 ? 0 : n > KNET_MOD_REFS_MAX ? KNET_MOD_REFS_MAX : n;
        for (int i = 0; i < n; i++) {
            knet_mod_ref &m = caps->mods[i];
            kest_copy(m.id, sizeof m.id, rows[i].id);
            kest_copy(m.version, sizeof m.version, rows[i].version);
            kest_copy(m.name, sizeof m.name, rows[i].name);
            kest_copy(m.files, sizeof m.files, rows[i].files);
        }
        caps->mod_count = n;
    }
    if (h->config_text) {
        char text[1024] = "";
        int n = h->config_text(h->user, text, sizeof text);
        // The text must fit the buffer whole: a length over 1023 means it was cut, so it is not
        // published. The "(none)" marker stands for an empty set. If joining fails, mod_set stays
        // empty while the package list still goes out.
        if (n >= 1 && n <= 1023 && strcmp(text, "(none)\n") != 0 &&
            !join_mod_set(text, caps->mod_set, sizeof caps->mod_set))
            kest_log("netplay: mod set too long to publish; guests will be asked to match it at launch instead");
    }
    if (caps->mod_count > 0) {
        kest_log("netplay: publishing mod plan (%d package(s)) - peers may join without these, but the match will not "
                 "start until they have them",
                 caps->mod_count);
        for (int i = 0; i < caps->mod_count; i++)
            kest_log("netplay:   requires %s@%s [%s]", caps->mods[i].id, caps->mods[i].version, caps->mods[i].files);
    } else {
        kest_log("netplay: publishing mod plan (none) - vanilla match");
    }
}

// Fills rows with the installed packages, at most one per id, and returns how many were kept. The
// first entry wins: a 1.0, a 2.0 and b give a 1.0 and b. Only id and version are filled; the other
// fields stay zero.
int kest_mods_offer(knet_mod_ref *rows, int max, void *) {
    const kest_netplay_mod_hooks *h = mod_hooks();
    if (!h || !h->list_installed || max <= 0 || !rows) return 0;
    knet_mod_ref all[KNET_MOD_REFS_MAX];
    memset(all, 0, sizeof all);
    int n = h->list_installed(h->user, all, KNET_MOD_REFS_MAX);
    n = n < 0 ? 0 : n > KNET_MOD_REFS_MAX ? KNET_MOD_REFS_MAX : n;
    int kept = 0;
    for (int i = 0; i < n && kept < max; i++) {
        bool seen = false;
        for (int k = 0; k < kept && !seen; k++) seen = !strcmp(rows[k].id, all[i].id);
        if (seen) continue;
        memset(&rows[kept], 0, sizeof rows[kept]);
        kest_copy(rows[kept].id, sizeof rows[kept].id, all[i].id);
        kest_copy(rows[kept].version, sizeof rows[kept].version, all[i].version);
        kept++;
    }
    return kept;
}

void kest_mods_host_republish_step() {
    const kest_netplay_mod_hooks *h = mod_hooks();
    if (!mods_in_online_room() || !knet_lobby_is_host()) {
        // Forgetting the last text when we are not hosting makes the first step in the next hosted
        // room publish again, even if nothing changed in between.
        kest_fe.mod_config_published[0] = 0;
        return;
    }
    if (!h || !h->config_text) return;
    char text[1024] = "";
    int n = h->config_text(h->user, text, sizeof text);
    if (n < 1 || n > 1023 || !strcmp(text, kest_fe.mod_config_published)) return;
    // Remembered before the publish, so one change leads to one publish and not to one on every
    // step.
    kest_copy(kest_fe.mod_config_published, sizeof kest_fe.mod_config_published, text);
    kest_log("netplay: mod configuration changed - republishing to the lobby");
    kest_netplay_ops const *t = kest_netplay_api();
    // Goes through the operation table to republish_match_caps, which rebuilds the caps and so
    // runs kest_mods_fill_plan with the new configuration.
    if (t && t->republish_match_caps) t->republish_match_caps(0);
}

void kest_mods_guest_match_step() {
    const kest_netplay_mod_hooks *h = mod_hooks();
    if (!h) return;
    if (!mods_in_online_room() || knet_lobby_is_host()) {
        kest_fe.mod_set_matched[0] = 0;
        // The approved list is dropped only outside an online room. A host keeps the list that
        // kest_mods_fill_plan has set.
        if (!mods_in_online_room() && h->set_approved) h->set_approved(h->user, nullptr);
        return;
    }
    const kest_netplay_match_caps *c = mods_host_caps();
    if (!c) return;
    if (h->set_approved) h->set_approved(h->user, c->cosmetic_allow);
    // A set that was already tried is skipped, whether applying it worked or not. The host
    // publishing a different set starts a new attempt.
    if (!c->mod_set[0] || !strcmp(c->mod_set, kest_fe.mod_set_matched)) return;
    char text[600];
    size_t n = 0;
    // Turns the set back into lines: "a;b" becomes "a" and "b", each ended by a newline. The limit
    // keeps two bytes free for the last newline and the terminator.
    for (const char *p = c->mod_set; *p && n + 2 < sizeof text; p++) text[n++] = *p == ';' ? '\n' : *p;
    text[n++] = '\n';
    text[n] = 0;
    char reason[160] = "";
    // Zero means our configuration already fits, so nothing is applied and no ready message is
    // sent. The set is not remembered here, so a later local change is noticed on the next step.
    if (h->check_mod_set && h->check_mod_set(h->user, text, reason, sizeof reason) == 0) return;
    // Stored before applying, so that a set we cannot match is reported once and not retried on
    // every step.
    kest_copy(kest_fe.mod_set_matched, sizeof kest_fe.mod_set_matched, c->mod_set);
    // The check above may have left a text in the buffer, and the log must show only the reason
    // given by the apply hook.
    reason[0] = 0;
    if (!h->apply_mod_set || h->apply_mod_set(h->user, text, reason, sizeof reason) != 0) {
        kest_log("netplay: cannot match the host's mod set: %s", reason[0] ? reason : "(no reason given)");
        return;
    }
    kest_log("netplay: matched the host's mod configuration:\n%s", text);
    // Sent only after the hook has applied the set, so the message follows the change it reports.
    knet_lobby_send_ready(1);
}

void kest_mods_download_step() {
    if (kest_fe.download_count <= 0) return;
    // The last request has been made and no longer needs the queue, so both counters return to 0
    // and the step is idle until the next download-all.
    if (kest_fe.download_next >= kest_fe.download_count) {
        kest_fe.download_count = kest_fe.download_next = 0;
        return;
    }
    // The next package waits until the running transfer is over.
    if (knet_lobby_xfer_active()) return;
    int i = kest_fe.download_next;
    int r = knet_lobby_request_mod(kest_fe.download_ids[i], kest_fe.download_versions[i]);
    if (r == 0) {
        kest_fe.download_next++;
        kest_log("netplay: download-all %d/%d: %s", kest_fe.download_next, kest_fe.download_count,
                 kest_fe.download_ids[i]);
    } else if (r != -2) {
        kest_log("netplay: download-all stopped at %s", kest_fe.download_ids[i]);
        kest_fe.download_count = kest_fe.download_next = 0;
    }
}

// Fills the mod slots and the automatch queue slot; the remaining entries of the table are left as
// they are. t must not be null.
void kest_mods_install(kest_netplay_ops *t) {
    t->needed_mod_count = needed_mod_count;
    t->get_needed_mod = get_needed_mod;
    t->cancel_mod_transfer = cancel_mod_transfer;
    t->mod_transfer_progress = mod_transfer_progress;
    t->mod_transfer_error = mod_transfer_error;
    t->required_mod_count = required_mod_count;
    t->get_required_mod = get_required_mod;
    t->missing_mod_count = missing_mod_count;
    t->download_missing_mods = download_missing_mods;
    t->can_download_mods = can_download_mods;
    t->download_mod = download_mod;
    t->mod_download_status = mod_download_status;
    t->automatch_queue = automatch_queue;
}
