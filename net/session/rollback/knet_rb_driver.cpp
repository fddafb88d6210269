// The rollback driver's configuration, start and stop, its log output and
// its statistics.
//
// [SECTION] Log output and readings
// [SECTION] Configuration keys
// [SECTION] Pacing callbacks
// [SECTION] Start and stop
// [SECTION] Statistics
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/session/rollback/knet_rb_internal.h"
#include "net/session/rollback/rbe_pacing.h"

// ---- [SECTION] Log output and readings ---------------------------------

namespace {

// Sets up and tears down a rollback match for a host and connects it to the pacing code. Starting
// stops any earlier run, clears the driver, checks the host table, reads the environment keys,
// creates the episode, seeds the history with neutral rows and registers the callbacks through
// which the pacing reads this driver. Slot, seats and delay are read through the host's pointers
// on each use, so their accessors supply defaults and limits. Stopping undoes the registration,
// and the readings at the end answer zero or null for a null driver.
void deliver(const knet_rb_driver *d, const char *line) {
    if (d->host.log_sink) {
        d->host.log_sink(d->host.user, line);
        return;
    }
    fprintf(stderr, "%s\n", line);
    fflush(stderr);
}

}  // namespace

// Builds the line in a fixed buffer with the log name in front; text beyond 4095 characters is
// cut.
void knet_rb_log(const knet_rb_driver *d, const char *fmt, ...) {
    char line[4096];
    int n = snprintf(line, sizeof line, "%s: ", d->cfg.log_name ? d->cfg.log_name : "knet_rb");
    // snprintf returns the length it wanted, which can exceed the buffer. Such a prefix is
    // dropped, since using n as an offset would write past the end.
    if (n < 0 || (size_t)n >= sizeof line) n = 0;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line + n, sizeof line - (size_t)n, fmt, ap);
    va_end(ap);
    deliver(d, line);
}

void knet_rb_log_rbe(const knet_rb_driver *d, const char *fmt, ...) {
    // Without the host's sink, only when a log is asked for (RBE_RB_LOG).
    if (!d->host.log_sink && !rbe_get_switches().log_lines) return;
    char line[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    deliver(d, line);
}

knet_link_session *knet_rb_link(const knet_rb_driver *d) {
    // The config holds the address of the host's session pointer, so it is read anew on each call
    // and the result may be null even while the driver runs.
    return d->cfg.session ? *d->cfg.session : nullptr;
}

int32_t knet_rb_slot(const knet_rb_driver *d) {
    if (!d || !d->cfg.slot) return 0;
    int32_t v = *d->cfg.slot;
    // 8 is let through although seats are numbered 0 to 7: with eight seats it is the slot of an
    // observer. Anything outside 0 to 8 reads as 0.
    return v < 0 || v > 8 ? 0 : v;
}

int32_t knet_rb_seats(const knet_rb_driver *d) {
    if (!d || !d->cfg.seats) return 2;
    int32_t v = *d->cfg.seats;
    // Held to 1..8, which keeps the seat shifts and the per-seat loops in range.
    return v <= 0 ? 1 : v > 8 ? 8 : v;
}

// Four ticks more than the delay, held to 6..16: a delay of 1 gives 6, 8 gives 12 and 14 gives 16.
int32_t knet_rb_prediction_for_delay(int32_t delay) {
    const int32_t p = delay + 4;
    return p < 6 ? 6 : p > 16 ? 16 : p;
}

int32_t knet_rb_delay(const knet_rb_driver *d) {
    if (!d || !d->cfg.delay) return 2;
    return *d->cfg.delay < 0 ? 0 : *d->cfg.delay;
}

// All seats but our own, as a bit set: four seats and slot 1 give 1111 without bit 1, so 1101. A
// zero seat_mask means no mask.
uint32_t knet_rb_remote_seats(const knet_rb_driver *d) {
    int32_t seats = knet_rb_seats(d);
    uint32_t set = (1u << seats) - 1;
    if (d->cfg.seat_mask) set &= d->cfg.seat_mask;
    int32_t slot = knet_rb_slot(d);
    // An observer's slot is not below the seat count, so nothing is removed and every seat stays
    // remote.
    if (slot < seats) set &= ~(1u << slot);
    return set;
}

bool knet_rb_from_remote(const knet_rb_driver *d, int sender) {
    uint32_t set = knet_rb_remote_seats(d);
    if (set && (set & (set - 1)) == 0) return true;  // one remote seat: it is the sender
    return sender >= 0 && sender < 8 && ((set >> sender) & 1);
}

bool knet_rb_lockstep_now(const knet_rb_driver *d) {
    // Either pinned for the whole match or on until sim reaches lockstep_until; 0 there means no
    // limit is set.
    return d->lockstep || (d->lockstep_until && d->sim < d->lockstep_until);
}

// ---- [SECTION] Configuration keys --------------------------------------

namespace {

// The key's variable: the prefixed one when it exists (empty reads as
// unset, with no fallback), else the KNET_RB_ one. Its name goes to `name`.
const char *key_value(const knet_rb_driver *d, const char *key, char *name, size_t size) {
    const char *prefix = d->cfg.env_prefix;
    if (prefix && *prefix) {
        snprintf(name, size, "%s_%s", prefix, key);
        // A prefixed variable that exists but is empty returns null here, which lets a user switch
        // off a KNET_RB_ setting for one prefix.
        if (const char *v = getenv(name)) return *v ? v : nullptr;
    }
    snprintf(name, size, "KNET_RB_%s", key);
    const char *v = getenv(name);
    return v && *v ? v : nullptr;
}

// A decimal number that is the whole text and lies in lo..hi, else `def`.
long key_number(const knet_rb_driver *d, const char *key, long lo, long hi, long def) {
    char name[96];
    const char *v = key_value(d, key, name, sizeof name);
    if (!v) return def;
    // strtol sets errno only on failure, so an old ERANGE would otherwise reject a good number.
    errno = 0;
    char *end = nullptr;
    long n = strtol(v, &end, 10);
    // Out-of-range values fall back to the default and are not clamped: PREDICTION=40 with a limit
    // of 32 gives the default, not 32.
    if (end == v || *end || errno == ERANGE || n < lo || n > hi) return def;
    return n;
}

// A leading decimal number; none or negative reads 0.
int32_t key_lenient(const knet_rb_driver *d, const char *key) {
    char name[96];
    const char *v = key_value(d, key, name, sizeof name);
    if (!v) return 0;
    long n = strtol(v, nullptr, 10);
    return n < 0 ? 0 : n > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)n;
}

// A host value of 2 or more wins. Otherwise the window follows the delay, or is 6 when the host
// binds no delay.
int32_t default_prediction(const knet_rb_driver *d) {
    if (d->cfg.prediction && *d->cfg.prediction >= 2) return *d->cfg.prediction;
    if (!d->cfg.delay) return 6;
    return knet_rb_prediction_for_delay(knet_rb_delay(d));
}

// Needs d->cfg in place, since the prefix and the default prediction come from it. The fields it
// fills are zeroed by the reset, so it runs after that.
void read_keys(knet_rb_driver *d) {
    char name[96];
    d->prediction = (int32_t)key_number(d, "PREDICTION", 1, 32, default_prediction(d));
    // Unless a key fixes it, a delay raised during the match takes the
    // window with it (never below where it started): rows the raise puts
    // further ahead would otherwise freeze the seat at a window smaller than
    // its own delay.
    d->prediction_start = d->prediction;
    d->prediction_follows = d->cfg.delay && !key_value(d, "PREDICTION", name, sizeof name);
    d->snap_interval = (uint32_t)key_number(d, "SNAP_INTERVAL", 1, 16, 1);
    d->episode_timeout_ms = (uint32_t)key_number(d, "EPISODE_TIMEOUT_MS", 100, 30000, 2000);
    d->lockstep_ticks = (uint32_t)key_number(d, "LOCKSTEP_TICKS", 0, 600, 60);
    const char *lock = key_value(d, "LOCKSTEP", name, sizeof name);
    // Any non-empty text that does not begin with 0 pins lockstep.
    d->lockstep = lock && lock[0] != '0';
    // Copied at once because the name buffer is used again for the next key.
    snprintf(d->lockstep_name, sizeof d->lockstep_name, "%s", name);
    d->tip_runway = (uint32_t)key_number(d, "TIP_RUNWAY", 0, 32, 12);
    d->force_fork = key_lenient(d, "FORCE_FORK");
    d->force_mispredict = key_lenient(d, "FORCE_MISPREDICT");
    d->force_boot_fork = (uint32_t)key_number(d, "FORCE_BOOT_FORK", 0, 1, 0);
    d->force_mod_mismatch = (uint32_t)key_number(d, "FORCE_MOD_MISMATCH", 0, 1, 0);
    const char *modset = key_value(d, "FORCE_MODSET", name, sizeof name);
    snprintf(d->force_modset, sizeof d->force_modset, "%s", modset ? modset : "");
    d->allow_boot_fork = (uint32_t)key_number(d, "ALLOW_BOOT_FORK", 0, 1, 0);
    // Called only for the name it leaves behind, so that the log can tell which variable allowed
    // the fork.
    key_value(d, "ALLOW_BOOT_FORK", d->allow_boot_fork_name, sizeof d->allow_boot_fork_name);
    d->allow_mod_mismatch = (uint32_t)key_number(d, "ALLOW_MOD_MISMATCH", 0, 1, 0);
    key_value(d, "ALLOW_MOD_MISMATCH", d->allow_mod_mismatch_name, sizeof d->allow_mod_mismatch_name);
}

// ---- [SECTION] Pacing callbacks ----------------------------------------

knet_rb_driver *of(void *user) { return (knet_rb_driver *)user; }

uint32_t cb_now(void *u) { return of(u)->host.now_ms(of(u)->host.user); }
// The round trip the pacing plans with: the link's own (PING to PONG) once it
// was measured. The episodes' POST exchange, the only measure before, waits
// on the other seat's replay and frame loop, and read 100 ms and more on one
// seat of a loopback match while the other read 0.
uint32_t driver_rtt(const knet_rb_driver *d) {
    const knet_link_session *link = knet_rb_link(d);
    return link && link->rtt_samples ? link->rtt_ms : d->rtt_ms;
}
uint32_t cb_rtt(void *u) { return driver_rtt(of(u)); }
// Tip hold is not counted as an episode here; the pacing learns of it through cb_tip_hold.
bool cb_in_episode(void *u) {
    uint32_t s = of(u)->stage;
    return s == KNET_RB_SEALING || s == KNET_RB_REPLAYING || s == KNET_RB_VERIFYING;
}
bool cb_tip_hold(void *u) { return of(u)->stage == KNET_RB_TIPHOLD; }
bool cb_lockstep(void *u, uint32_t, uint32_t, const knet_link_status *) {
    return knet_rb_lockstep_now(of(u));
}
bool cb_desync(void *u) { return knet_rb_lockstep_now(of(u)); }
const char *cb_lockstep_reason(void *u) {
    // The pin is tested first, so a pinned driver never reports a cooldown.
    return of(u)->lockstep ? "lockstep_pinned" : "desync_cooldown";
}
// Tick 0 waits for the mod sets to agree; tick 1 for the boot digests; a
// refused match holds for good.
bool cb_start_gate(void *u, uint32_t sim, uint32_t, const char **reason) {
    knet_rb_driver *d = of(u);
    if (knet_rb_modset_waiting(d) && !cb_in_episode(u)) {
        *reason = "modset_wait";
        return true;
    }
    if (sim == 1 && !cb_in_episode(u) && knet_rb_boot_check(d)) {
        *reason = "boot_digest_wait";
        return true;
    }
    // Comes after the boot check because that check returns 0 when it refuses the match. Tested
    // earlier, the refusal would miss this call and tick 1 would be let through.
    if (d->refused) {
        *reason = "refused";
        return true;
    }
    return false;
}
uint32_t cb_behind(void *u) {
    const knet_rb_driver *d = of(u);
    // Until the console's clock is valid there is no due tick to subtract from.
    return d->console_valid ? d->console_due - d->sim : RBE_BEHIND_UNKNOWN;
}
uint32_t cb_episodes(void *u) { return of(u)->episodes; }
uint64_t cb_resim_ticks(void *u) { return of(u)->resim_ticks; }
// The finished line is passed as an argument, so a percent sign in it is not read as a format.
void cb_log(void *u, const char *line) { knet_rb_log_rbe(of(u), "%s", line); }

// Hands the pacing this driver as its user pointer, along with the addresses of its prediction and
// mode and the host's own pointers. The driver must therefore stay alive until knet_rb_stop
// unregisters it.
void register_pacing(knet_rb_driver *d) {
    rbe_context c = {};
    c.session = d->cfg.session;
    c.delay = d->cfg.delay;
    c.prediction = &d->prediction;
    c.slot = d->cfg.slot;
    c.force_turn = d->cfg.force_turn;
    d->rollback_mode = 1;
    c.rollback = &d->rollback_mode;
    c.user = d;
    c.now_ms = cb_now;
    c.rtt_ms = cb_rtt;
    c.in_episode = cb_in_episode;
    c.tip_hold = cb_tip_hold;
    c.lockstep = cb_lockstep;
    c.lockstep_reason = cb_lockstep_reason;
    c.desync = cb_desync;
    c.start_gate = cb_start_gate;
    c.episodes = cb_episodes;
    c.behind = cb_behind;
    c.resim_ticks = cb_resim_ticks;
    c.log = cb_log;
    // Selects this driver's pacing state first, so that the registration that follows applies to
    // it.
    rbe_use(&d->pacing);
    rbe_register(&c);
}

// The first missing required slot of the host table, or null.
const char *missing_slot(const knet_rb_host &h, uint32_t replay_shape) {
    struct {
        bool present;
        const char *name;
    } const slots[] = {
        {h.snap_save != nullptr, "snap_save"},
        {h.snap_load != nullptr, "snap_load"},
        {h.snap_has != nullptr, "snap_has"},
        {h.snap_oldest != nullptr, "snap_oldest"},
        {h.snap_drop_after != nullptr, "snap_drop_after"},
        {h.publish != nullptr, "publish"},
        {replay_shape != 0 || h.run_tick != nullptr, "run_tick (required by KNET_RB_REPLAY_INLINE)"},
        {h.resim_begin != nullptr, "resim_begin"},
        {h.resim_end != nullptr, "resim_end"},
        {h.digest_master != nullptr, "digest_master"},
        {h.digest_parts != nullptr, "digest_parts"},
        {h.decode_sample != nullptr, "decode_sample"},
        {h.neutral_row != nullptr, "neutral_row"},
        {h.request_return_to_lobby != nullptr, "request_return_to_lobby"},
        {h.now_ms != nullptr, "now_ms"},
    };
    for (const auto &s : slots)
        if (!s.present) return s.name;
    return nullptr;
}

}  // namespace

// ---- [SECTION] Start and stop ------------------------------------------

knet_rb_episode *knet_rb_episode_create(uint32_t slot, uint32_t span_limit, uint32_t seats,
                                        uint32_t tip_runway, uint32_t near_tip_limit,
                                        uint32_t seat_mask, knet_rb_row_getter get_row, void *user) {
    if (seats == 0) seats = 2;
    if (seats > KNET_RB_SEATS) seats = KNET_RB_SEATS;
    // slot == seats is accepted on purpose, as the place of an observer; a higher slot or a
    // missing row getter is rejected.
    if (slot > seats || !get_row) return nullptr;
    knet_rb_episode *e = (knet_rb_episode *)calloc(1, sizeof(knet_rb_episode));
    if (!e) return nullptr;
    e->slot = slot;
    // Zero or too large a limit means the full KNET_RB_SPAN.
    e->span_limit = span_limit == 0 || span_limit > KNET_RB_SPAN ? KNET_RB_SPAN : span_limit;
    e->seats = seats;
    e->tip_runway = tip_runway > 32 ? 32 : tip_runway;
    if (near_tip_limit == 0) near_tip_limit = 16;
    if (near_tip_limit < e->tip_runway) near_tip_limit = e->tip_runway;
    // The limit ends in 16..32 and never below the runway: a runway of 24 with limit 0 becomes 16,
    // then 24.
    e->near_tip_limit = near_tip_limit < 16 ? 16 : near_tip_limit > 32 ? 32 : near_tip_limit;
    e->seat_mask = seat_mask;
    e->get_row = get_row;
    e->user = user;
    return e;
}

void knet_rb_episode_free(knet_rb_episode *e) { free(e); }

namespace {

// Everything but the identity and the mod set, as a fresh driver has it.
void reset_driver(knet_rb_driver *d) {
    uint32_t build = d->build_id, content = d->content_id, identity = d->identity_set;
    const char *mods = d->mod_set;
    knet_rb_mod_fn apply = d->mod_apply;
    knet_rb_mod_fn adopt = d->mod_adopt;
    memset(d, 0, sizeof *d);
    d->build_id = build;
    d->content_id = content;
    d->identity_set = identity;
    d->mod_set = mods;
    d->mod_apply = apply;
    d->mod_adopt = adopt;
    // Seat 0 is a real seat, so the zeroes left by memset would name it; -1 means none.
    d->forced_seat = -1;
    d->failed_replay_seat = -1;
    for (knet_rb_correction &c : d->corrections) c.seat = -1;
}

}  // namespace

knet_rb_driver *knet_rb_create() {
    knet_rb_driver *d = (knet_rb_driver *)calloc(1, sizeof(knet_rb_driver));
    if (d) reset_driver(d);
    return d;
}

void knet_rb_free(knet_rb_driver *d) {
    if (!d) return;
    knet_rb_stop(d);
    free(d);
}

void knet_rb_set_identity(knet_rb_driver *d, uint32_t build_id, uint32_t content_id) {
    if (!d) return;
    d->build_id = build_id;
    d->content_id = content_id;
    d->identity_set = 1;
}

void knet_rb_set_mod_set(knet_rb_driver *d, const char *text, knet_rb_mod_fn apply, knet_rb_mod_fn adopt) {
    if (!d) return;
    // Only the pointer is stored, and it outlives restarts, so the caller must keep the text valid
    // while the driver may use it.
    d->mod_set = text;
    d->mod_apply = apply;
    d->mod_adopt = adopt;
}

// Returns 1 when the driver runs, 0 when it was refused. The identity and mod set given earlier
// survive, while everything else from the last match is cleared, including its refusal.
int knet_rb_start(knet_rb_driver *d, const knet_rb_config *cfg, const knet_rb_host *host) {
    if (!d) return 0;
    // Must precede the reset, which would wipe the episode pointer and the running flag that the
    // stop relies on.
    knet_rb_stop(d);
    reset_driver(d);
    if (!cfg || !host) {
        // Written straight to stderr because no config or host, and so no log name or sink, has
        // been copied yet.
        fprintf(stderr, "knet_rb: driver start with no %s — refused\n", !cfg ? "config" : "host");
        fflush(stderr);
        return 0;
    }
    d->cfg = *cfg;
    d->host = *host;
    if (const char *missing = missing_slot(d->host, d->cfg.replay_shape)) {
        knet_rb_log(d,
                    "RB start refused — host callback %s is missing. A driver with a hole in its "
                    "host would run a rollback path that cannot work, with no error.",
                    missing);
        // Cleared so that nothing later calls into a table that was rejected.
        d->host = knet_rb_host{};
        return 0;
    }
    // Only the binding is required; the session it points to may still be null, and the link is
    // tested again below.
    if (!d->cfg.session) {
        knet_rb_log(d, "RB start with no session binding — cfg.session is NULL, so there is no wire "
                       "to run an episode over.");
        return 0;
    }
    read_keys(d);
    int32_t slot = knet_rb_slot(d), seats = knet_rb_seats(d);
    // A slot outside the seats owns no input, so it runs in lockstep as an observer. A pin set by
    // a key keeps the key's name for the log.
    if (!d->lockstep && slot >= seats) {
        d->lockstep = 1;
        snprintf(d->lockstep_name, sizeof d->lockstep_name, "observer");
    }
    if (d->lockstep)
        knet_rb_log_rbe(d, "rbe: LOCKSTEP pinned on — remote input is never predicted (%s)",
                        d->lockstep_name);
    if (d->force_fork > 0)
        knet_rb_log_rbe(d, "rbe: FORCE FORK every %d baseline exchange (validation only)", d->force_fork);
    if (d->force_mispredict > 0)
        knet_rb_log_rbe(d, "rbe: FORCE MISPREDICT every %d remote row (validation only)",
                        d->force_mispredict);
    // The episode fetches its rows through knet_rb_seal_row with the driver as user, so it must
    // not outlive the driver.
    d->episode = knet_rb_episode_create((uint32_t)slot, KNET_RB_SPAN, (uint32_t)seats, d->tip_runway,
                                        0, d->cfg.seat_mask, knet_rb_seal_row, d);
    // Fails when memory runs out or the slot lies beyond the seat count, such as slot 4 with two
    // seats.
    if (!d->episode) {
        knet_rb_log(d, "RB start refused — rollback session rejected slot=%u slots=%u", (uint32_t)slot,
                    (uint32_t)seats);
        return 0;
    }
    knet_rb_history_reset(&d->history, (uint32_t)seats);
    for (int32_t seat = 0; seat < seats; seat++) {
        knet_rb_row neutral = {};
        d->host.neutral_row(d->host.user, seat, &neutral, nullptr);
        neutral.tick = 0;
        neutral.present = 1;
        // The neutral row serves twice: as the seat's fallback and as its real row for tick 0.
        knet_rb_history_set_fallback(&d->history, seat, &neutral);
        knet_rb_history_store(&d->history, seat, &neutral);
    }
    register_pacing(d);
    if (knet_link_session *link = knet_rb_link(d)) {
        uint32_t remote = knet_rb_remote_seats(d);
        int32_t only = -1;
        if (remote && (remote & (remote - 1)) == 0)
            for (only = 0; !((remote >> only) & 1); only++) {}
        link->blob_source = only;
    }
    // Set only after the pacing is registered, since knet_rb_stop unregisters only for a running
    // driver.
    d->running = 1;
    d->sim = 0;
    d->stage = KNET_RB_IDLE;
    uint32_t depth = d->cfg.snap_depth > 0 ? (uint32_t)d->cfg.snap_depth : 0;
    knet_rb_log(d,
                "ROLLBACK start slot=%d slots=%d D=%d P=%d snap_interval=%u snap_depth=%u (reach %u "
                "ticks) tip_runway=%u",
                slot, seats, knet_rb_delay(d), d->prediction, d->snap_interval, depth,
                depth * d->snap_interval, d->tip_runway);
    if (d->cfg.replay_shape == 1)
        knet_rb_log(d, "RB replay shape: incremental (one replayed tick per host iteration)");
    return 1;
}

// Can be called at any time and more than once, also on a driver that never started. The refusal
// and its boot part are left in place, so the host can still read them after the stop.
void knet_rb_stop(knet_rb_driver *d) {
    if (!d) return;
    // A replay left open is closed with the host first, so that each resim_begin gets its
    // resim_end.
    if (d->replay_open && d->host.resim_end) d->host.resim_end(d->host.user);
    d->replay_open = 0;
    knet_rb_episode_free(d->episode);
    d->episode = nullptr;
    if (d->running) {
        // Unregistering acts on the selected state, so this driver's is selected first and
        // deselected afterwards.
        rbe_use(&d->pacing);
        rbe_register(nullptr);
        rbe_use(nullptr);
    }
    d->running = 0;
    d->sim = 0;
    d->stage = KNET_RB_IDLE;
    d->replay_open = 0;
    d->last_admit = 0;
    d->episodes = 0;
    d->desyncs = 0;
    d->resim_ticks = 0;
    d->post_mask = 0;
    d->commit_mask = 0;
    d->fork_seen = 0;
    d->fork_tick = 0;
    d->fork_partition = nullptr;
    d->fork_local = 0;
    d->fork_peer = 0;
}

void knet_rb_request_quiesce(knet_rb_driver *d) {
    if (d) knet_rb_begin_quiesce(d, nullptr);
}

uint32_t knet_rb_quiesce_state(const knet_rb_driver *d) { return d ? d->quiesce : 0; }

const char *knet_rb_refusal(const knet_rb_driver *d) {
    return d && d->refused && d->refusal[0] ? d->refusal : nullptr;
}

const char *knet_rb_boot_partition(const knet_rb_driver *d) {
    // Null unless the match was refused, even if a mismatch was found and allowed to go on.
    return d && d->refused ? d->boot_partition : nullptr;
}

// ---- [SECTION] Statistics ----------------------------------------------

uint32_t knet_rb_sim(const knet_rb_driver *d) { return d ? d->sim : 0; }
uint32_t knet_rb_confirmed(const knet_rb_driver *d) {
    return d && d->episode ? d->episode->confirmed_through : 0;
}
uint32_t knet_rb_episodes(const knet_rb_driver *d) { return d ? d->episodes : 0; }

// One-shot: the request is cleared as it is read, so a second call returns false until it is
// raised again.
bool knet_rb_take_pace_restart(knet_rb_driver *d) {
    if (!d || !d->pace_restart) return false;
    d->pace_restart = 0;
    return true;
}
uint32_t knet_rb_desyncs(const knet_rb_driver *d) { return d ? d->desyncs : 0; }
uint64_t knet_rb_resim_ticks(const knet_rb_driver *d) { return d ? d->resim_ticks : 0; }
uint32_t knet_rb_invents(const knet_rb_driver *d) { return d ? d->history.invents : 0; }
uint32_t knet_rb_promotes(const knet_rb_driver *d) { return d ? d->history.promotes : 0; }
// The same reading the pacing uses: the link's measured round trip once it has samples, the
// episodes' figure before that.
uint32_t knet_rb_rtt_ms(const knet_rb_driver *d) { return d ? driver_rtt(d) : 0; }
