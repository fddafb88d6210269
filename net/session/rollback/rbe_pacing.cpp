// Input-delay pacing: the admission gate, the invent decision and the invent
// grace.
//
// [SECTION] Switches and lines
// [SECTION] Registration, delay and consumption
// [SECTION] Admission gate
// [SECTION] Invent decision and grace
#include "net/session/rollback/rbe_pacing.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/session/rollback/knet_rb_delay.h"
#include "platform/plat_format.h"

namespace {

rbe_state *cur = nullptr;

// ---- [SECTION] Switches and lines --------------------------------------

bool switches_read = false;
rbe_switches sw;

// The variable's value, or null when it is absent or empty.
const char *switch_value(const char *name) {
    const char *v = getenv(name);
    return v && *v ? v : nullptr;
}

// The leading decimal number, or `fallback` when there is none.
long leading(const char *v, long fallback) {
    if (!v) return fallback;
    char *end = nullptr;
    long n = strtol(v, &end, 10);
    return end == v ? fallback : n;
}

long clamp_long(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }

void emit(const char *fmt, ...) PLAT_PRINTF(1, 2);
void emit(const char *fmt, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (cur && cur->ctx.log) {
        cur->ctx.log(cur->ctx.user, line);
        return;
    }
    // Lines for whoever studies a match: a player's standard error gets
    // them only when a log is asked for.
    if (!sw.log_lines) return;
    fprintf(stderr, "%s\n", line);
    fflush(stderr);
}

void read_switches() {
    switches_read = true;
    sw.log_lines = leading(switch_value("RBE_RB_LOG"), 0) != 0;
    sw.zero_delay = leading(switch_value("RBE_RB_ZERO_DELAY"), 0) != 0;
    sw.adapt_delay = leading(switch_value("RBE_RB_ADAPT_DELAY"), 1) != 0;
    sw.auto_delay = leading(switch_value("RBE_RB_AUTO_DELAY"), 1) != 0;
    sw.grace_floor_ms = (int32_t)clamp_long(
        leading(switch_value("RBE_RB_INVENT_GRACE_MS"), 8), 0, 200);
    sw.gap1_invent = leading(switch_value("RBE_RB_GAP1_INVENT"), 1) != 0;
    const char *cap = switch_value("RBE_RB_GAP1_GRACE_MS");
    sw.gap1_grace_ms = cap && leading(cap, -1) >= 0 ? (int32_t)clamp_long(leading(cap, 0), 0, 40) : -1;
    sw.timesync = leading(switch_value("RBE_RB_TIMESYNC"), 1) != 0;
    const char *diag = switch_value("RBE_CROSS_OS_PACING_DIAG");
    sw.cross_os_diag = diag && strcmp(diag, "1") == 0;

    if (sw.zero_delay)
        emit("rbe: consumption ZERO-DELAY (legacy: guest tick T plays wire T+D sampled the same "
             "admit — no cushion, permanent pred_depth 1)");
    else
        emit("rbe: consumption REAL-DELAY (guest tick T plays wire T; local sample stored at "
             "T+D — D is a real cushion; RBE_RB_ZERO_DELAY=1 restores legacy)");
    if (sw.auto_delay)
        emit("rbe: auto delay ON (D provisioned from arrival misses/lateness, host-proposed; "
             "RBE_RB_AUTO_DELAY=0 off)");
    emit("rbe: invent grace floor=%d ms (minimum stall before hold-last invent; "
         "RBE_RB_INVENT_GRACE_MS — actual per-stall budget scales up from measured/synth RTT, see "
         "'rb invent grace budget' lines; gap=1 uses a short cap)",
         sw.grace_floor_ms);
    emit("rbe: gap1 invent %s (short grace then invent while remote_lead healthy%s)",
         sw.gap1_invent ? "ON" : "OFF", sw.gap1_invent ? "" : "; RBE_RB_GAP1_INVENT=0");
    if (sw.gap1_grace_ms >= 0)
        emit("rbe: gap1 invent grace cap=%d ms (RBE_RB_GAP1_GRACE_MS override; adaptive split "
             "disabled)",
             sw.gap1_grace_ms);
    else
        emit("rbe: gap1 invent grace: adaptive split (healthy/advancing tip waits a few ms; "
             "stale tip invents now; RBE_RB_GAP1_GRACE_MS forces a flat cap)");
}

const rbe_switches &switches() {
    if (!switches_read) read_switches();
    return sw;
}

// ---- context readers ----

uint32_t now() { return cur->ctx.now_ms ? cur->ctx.now_ms(cur->ctx.user) : 0; }
bool ask(bool (*fn)(void *), const rbe_context &c) { return fn && fn(c.user); }
bool in_episode() { return ask(cur->ctx.in_episode, cur->ctx); }
bool tip_held() { return ask(cur->ctx.tip_hold, cur->ctx); }
bool media() { return ask(cur->ctx.media, cur->ctx); }
int32_t delay_d() { return cur->ctx.delay ? *cur->ctx.delay : 0; }
int32_t prediction_p() { return cur->ctx.prediction ? *cur->ctx.prediction : 0; }
int32_t slot() { return cur->ctx.slot ? *cur->ctx.slot : 0; }
uint32_t rtt_raw() { return cur->ctx.rtt_ms ? cur->ctx.rtt_ms(cur->ctx.user) : 0; }
bool rtt_trusted() { return rtt_raw() > 3; }
knet_link_session *link() { return cur->ctx.session ? *cur->ctx.session : nullptr; }

bool lockstep_holds(uint32_t sim, uint32_t wire, const knet_link_status *stats) {
    return cur->ctx.lockstep && cur->ctx.lockstep(cur->ctx.user, sim, wire, stats);
}

// A time that lies ahead of now.
bool ahead(uint32_t t, uint32_t at) { return (int32_t)(t - at) > 0; }

// Once per `period` ms: true when the line may be printed now.
bool every(uint32_t &last, bool &printed, uint32_t period, uint32_t t) {
    if (printed && t - last < period) return false;
    last = t;
    printed = true;
    return true;
}

void set_reason(const char *text) { snprintf(cur->reason, sizeof cur->reason, "%s", text ? text : ""); }

uint32_t pred_depth(uint32_t wire, uint32_t tip) { return (int32_t)(wire - tip) > 0 ? wire - tip : 0; }

void admit_stats_line() {
    rbe_state &s = *cur;
    if (!every(s.admit_stats_ms, s.admit_stats_printed, 5000, now())) return;
    const rbe_counters &n = s.n;
    emit("rbe: admit stats invent_gap1=%u gap2=%u gap3+=%u gap1_grace=%u gap1_case_a=%u "
         "gap1_case_b=%u tip_ema=%u invent_runway_empty=%u invent_tip_stale=%u "
         "invent_gap1_legacy=%u cushion_wait=%u pcap_stalls=%u pcap_enters=%u freeze=%d D=%d P=%d "
         "cushion=%d mispredict=%u note_late=%u suppressed_rb=%u suppressed_off=%u debt_ms=%u "
         "debt_added=%u",
         n.invent_gap1, n.gap2, n.gap3, n.gap1_grace, n.gap1_case_a, n.gap1_case_b, s.tip_ema,
         n.invent_runway_empty, n.invent_tip_stale, n.invent_gap1_legacy, n.cushion_wait, s.stalls,
         s.enters, s.frozen ? 1 : 0, delay_d(), prediction_p(), s.cushion ? 1 : 0, n.mispredict,
         n.note_late, n.suppressed_rb, n.suppressed_off, s.debt, n.debt_added);
}

uint32_t clamp_u(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// One step up after the third prediction-cap freeze within 5 s, at most
// every 10 s, only on the host.
void adaptive_bump() {
    rbe_state &s = *cur;
    knet_link_session *l = link();
    if (!switches().adapt_delay || !l || slot() != 0 || media()) return;
    uint32_t t = now();
    if (!s.bump_window_open || t - s.bump_window_start > 5000) {
        s.bump_window_open = true;
        s.bump_window_start = t;
        s.bump_count = 0;
    }
    s.bump_count++;
    int32_t d = delay_d();
    if (s.bump_count < 3 || (s.bumped && t - s.last_bump < 10000) || d > 15) return;
    if (!knet_link_request_delay(l, (uint32_t)(d + 1))) return;
    s.bump_window_start = t;
    s.bump_count = 0;
    s.last_bump = t;
    s.bumped = true;
    emit("rbe: adaptive delay bump %d → %d (pcap freezes in window; P stays %d)", d, d + 1,
         prediction_p());
}

// The host raises the link's delay to what the measured round trip needs
// when the match started with less (an environment's delay, or a lobby that
// measured another path): rows that arrive later than their tick hold both
// seats at every tick, which the arrival statistics see only slowly while
// predictions hide the misses. True when it asked for a change.
bool raise_for_round_trip(knet_link_session *l) {
    const uint32_t measured = rtt_raw();
    if (measured <= 3) return false;
    const int32_t want = knet_rb_delay_for_round_trip(measured > 60000 ? 60000 : (int32_t)measured);
    const int32_t have = (int32_t)knet_link_input_delay(l);
    rbe_state &s = *cur;
    // A change asked for takes effect at a later tick: it is not asked again.
    if (want <= have || want <= s.raised_to || !knet_link_request_delay(l, (uint32_t)want)) return false;
    s.raised_to = want;
    s.last_auto_ms = now();
    s.auto_changed = true;
    s.confirmations = 0;
    emit("rbe: auto delay %d → %d (round trip %u ms)", have, want, measured);
    return true;
}

void clear_arrival_window(rbe_state &s) {
    s.lead_samples = 0;
    s.lead_sample_sum = 0;
    s.misses = 0;
    s.late_sum = s.late_max = s.late_samples = 0;
}

// The host proposes a delay from the arrival statistics of the last 5 s.
void automatic_delay() {
    rbe_state &s = *cur;
    knet_link_session *l = link();
    if (!switches().auto_delay || !l || switches().zero_delay) return;
    uint32_t t = now();
    if (!s.auto_checked) {
        s.auto_checked = true;
        s.auto_check_ms = t;
        return;
    }
    // The round trip is known within a few hundred ms of the start: a delay
    // below what it needs is raised then, and the arrival window starts over.
    if (slot() == 0 && t - s.auto_check_ms >= 300 && !media() && raise_for_round_trip(l)) {
        s.auto_check_ms = t;
        clear_arrival_window(s);
        return;
    }
    // Until the first change the window is short: a match whose link needs
    // more delay than it started with is put right in its first seconds.
    const bool first = !s.auto_changed;
    if (t - s.auto_check_ms < (first ? 1500u : 5000u)) return;
    s.auto_check_ms = t;
    uint32_t samples = s.lead_samples, misses = s.misses;
    int64_t lead_sum = s.lead_sample_sum;
    uint32_t late_sum = s.late_sum, late_max = s.late_max, late_n = s.late_samples;
    clear_arrival_window(s);
    if (media()) return;
    if (samples < (first ? 60u : 120u)) {
        s.confirmations = 0;
        return;
    }
    int32_t d = delay_d();
    int64_t x = 16 * (int64_t)d - 16 * lead_sum / samples - 16;
    x = x < 0 ? 0 : x > 192 ? 192 : x;
    s.transit16 = s.transit_valid ? (uint32_t)((x + 7 * (int64_t)s.transit16) / 8) : (uint32_t)x;
    s.transit_valid = true;
    if (slot() != 0) return;
    uint32_t permille = misses * 1000 / samples;
    int64_t lead16 = 16 * lead_sum / samples;
    int32_t target = d;
    if (permille < 21) {
        if (misses == 0 && lead16 > 47) target = d - 1;
    } else if (late_n) {
        uint32_t tick = s.tick_ema ? s.tick_ema : RBE_TICK_MS;
        uint32_t avg = late_sum / late_n;
        target = d + (int32_t)clamp_u((avg + tick - 1) / tick, 1, first ? 3 : 2);
    }
    int32_t lo = s.ctx.force_turn ? 6 : 5;
    target = target < lo ? lo : target > 16 ? 16 : target;
    if (target == d) {
        s.confirmations = 0;
        return;
    }
    if ((uint32_t)target == s.pending_target && s.confirmations) s.confirmations++;
    else {
        s.pending_target = (uint32_t)target;
        s.confirmations = 1;
    }
    uint32_t need = target < d ? 3 : s.auto_changed ? 2 : 1;
    if (s.confirmations < need) return;
    // Raising the delay only costs input lag, while a delay too small holds
    // both seats at every late row: raises are not held back.
    if (s.auto_changed && target < d && t - s.last_auto_ms < 30000) return;
    if (target < d && s.stalls && t - s.last_stall < 30000) return;
    if (!knet_link_request_delay(l, (uint32_t)target)) return;
    s.last_auto_ms = t;
    s.auto_changed = true;
    s.confirmations = 0;
    emit("rbe: auto delay %d → %d (arrival: miss=%u/%u (%u‰) late avg=%ums max=%ums n=%u "
         "lead_avg=%.2f transit_est=%.2f ticks)",
         d, target, misses, samples, permille, late_n ? late_sum / late_n : 0, late_max, late_n,
         (double)lead_sum / samples, s.transit16 / 16.0);
}

// The window counters of a new tick, and the scorecard every 30 s.
void scorecard(uint32_t sim, uint32_t wire, const knet_link_status *stats) {
    rbe_state &s = *cur;
    uint32_t t = now();
    if (!s.card_started) {
        s.card_started = true;
        s.card_ms = t;
    }
    if ((!s.card_sim_seen || sim != s.card_sim) && !in_episode() && !tip_held()) {
        s.card_sim_seen = true;
        s.card_sim = sim;
        int32_t lead = stats->lead;
        if (lead >= -31 && lead <= 31) {
            s.lead_samples++;
            s.lead_sample_sum += lead;
        }
        if (!s.card_lead_n || lead < s.card_lead_min) s.card_lead_min = lead;
        if (!s.card_lead_n || lead > s.card_lead_max) s.card_lead_max = lead;
        s.card_lead_sum += lead;
        s.card_lead_n++;
        if (knet_link_session *l = link()) {
            for (int seat = 0; seat < l->config.seats; seat++) {
                if (seat == slot()) continue;
                uint32_t age = knet_link_sample_age_ms(l, seat, wire);
                if (age == 0xFFFFFFFFu) continue;
                if (!s.card_slack_n || age < s.card_slack_min) s.card_slack_min = age;
                if (!s.card_slack_n || age > s.card_slack_max) s.card_slack_max = age;
                s.card_slack_sum += age;
                s.card_slack_n++;
            }
        }
    }
    if (t - s.card_ms < 30000) return;
    uint32_t episodes = s.ctx.episodes ? s.ctx.episodes(s.ctx.user) : 0;
    uint64_t resim = s.ctx.resim_ticks ? s.ctx.resim_ticks(s.ctx.user) : 0;
    uint32_t ep = episodes - s.card_episodes;
    emit("rbe: scorecard dt=%.1fs ep=+%u depth_avg=%.1f gap1=+%u tip_stale=+%u miss_need=%u lead "
         "avg=%.2f min=%d max=%d slack avg=%.0fms min=%u max=%u n=%u transit_est=%.2f D=%d cushion=%d",
         (t - s.card_ms) / 1000.0, ep, ep ? (double)(resim - s.card_resim) / ep : 0.0,
         s.n.invent_gap1 - s.card_gap1, s.n.invent_tip_stale - s.card_tip_stale, s.n.miss_need,
         s.card_lead_n ? (double)s.card_lead_sum / s.card_lead_n : 0.0, s.card_lead_min,
         s.card_lead_max, s.card_slack_n ? (double)s.card_slack_sum / s.card_slack_n : 0.0,
         s.card_slack_min, s.card_slack_max, s.card_slack_n,
         s.transit_valid ? s.transit16 / 16.0 : -1.0, delay_d(), s.cushion ? 1 : 0);
    s.card_ms = t;
    s.card_episodes = episodes;
    s.card_resim = resim;
    s.card_gap1 = s.n.invent_gap1;
    s.card_tip_stale = s.n.invent_tip_stale;
    s.card_lead_sum = 0;
    s.card_lead_n = 0;
    s.card_slack_sum = 0;
    s.card_slack_n = 0;
}

void cross_os_line(uint32_t sim) {
    rbe_state &s = *cur;
    if (!switches().cross_os_diag) return;
    uint32_t t = now();
    if (!every(s.cross_ms, s.cross_printed, 1000, t)) return;
    const rbe_counters &n = s.n, &o = s.cross_last;
    emit("rbe: cross_os_pacing platform=%s slot=%d sim=%u hr=%u remote_lead=%d D=%d P=%d "
         "tip_ema=%u tip_age=%u debt_ms=%u d_debt_added=%u d_invent_gap1=%u gap2=%u gap3+=%u "
         "grace=%u tip_stale=%u runway=%u cushion_wait=%u stall=%s freeze=%d cushion=%d",
         "linux", slot(), sim, s.last_tip, (int32_t)(s.last_tip - sim), delay_d(), prediction_p(),
         s.tip_ema, s.tip_started ? t - s.tip_changed : 0, s.debt, n.debt_added - o.debt_added,
         n.invent_gap1 - o.invent_gap1, n.gap2 - o.gap2, n.gap3 - o.gap3, n.gap1_grace - o.gap1_grace,
         n.invent_tip_stale - o.invent_tip_stale, n.invent_runway_empty - o.invent_runway_empty,
         n.cushion_wait - o.cushion_wait, s.reason[0] ? s.reason : "-", s.frozen ? 1 : 0,
         s.cushion ? 1 : 0);
    s.cross_last = n;
}

void wire_hole_line(int seat, uint32_t sim, uint32_t wire, const knet_link_status *stats) {
    rbe_state &s = *cur;
    uint32_t t = now(), tip = stats->remote_tick;
    bool changed = !s.hole_printed || wire != s.hole_wire || tip != s.hole_tip;
    if (!changed && t - s.hole_ms < 1000) return;
    s.hole_printed = true;
    s.hole_ms = t;
    s.hole_wire = wire;
    s.hole_tip = tip;
    int64_t first = -1;
    if (knet_link_session *l = link()) {
        knet_input_sample x;
        for (uint32_t k = wire + 1; k <= tip && k - wire <= KNET_RING_SIZE; k++)
            if (knet_link_get_remote_sample(l, seat, k, &x)) {
                first = k;
                break;
            }
    }
    uint32_t hole_end = first >= 0 ? (uint32_t)first - 1 : tip;
    int32_t d = delay_d();
    uint32_t window = d < 2 ? 3 : (uint32_t)d + 1;
    uint32_t red_lo = tip + 1 > window ? tip - window + 1 : 0;
    emit("rbe: WIRE_HOLE slot=%d sim=%u need=%u tip=%u hole_end=%u hole_span=%u first_present=%d "
         "lead=%d red_win_lo≈%u need_in_red_win=%d stall=%s (tip-window retransmit may no longer "
         "cover need)",
         seat, sim, wire, tip, hole_end, hole_end - wire + 1, (int)first, stats->lead, red_lo,
         wire >= red_lo ? 1 : 0, s.reason[0] ? s.reason : "-");
}

}  // namespace

const rbe_switches &rbe_get_switches() { return switches(); }

void rbe_reload_switches() {
    switches_read = false;
    switches();
}

void rbe_use(rbe_state *state) { cur = state; }
rbe_state *rbe_current() { return cur; }

// ---- [SECTION] Registration, delay and consumption ---------------------

void rbe_register(const rbe_context *context) {
    if (!cur) return;
    *cur = rbe_state{};
    if (!context) return;
    cur->ctx = *context;
    cur->registered = true;
    switches();
}

void rbe_commit_delay() {
    if (!cur || !cur->registered || !cur->ctx.delay) return;
    knet_link_session *l = link();
    if (!l) return;
    uint32_t a = knet_link_input_delay(l);
    bool rollback = cur->ctx.rollback && *cur->ctx.rollback;
    if (a >= 2 && a <= 4 && rollback && !switches().zero_delay) {
        if (!cur->floor_printed) {
            cur->floor_printed = true;
            emit("rbe: delay floor %u → %u (rollback min D; lobby seed was undersized)", a, 5u);
        }
        a = 5;
    }
    if (a < 2) return;
    if ((int32_t)a != *cur->ctx.delay) {
        emit("rbe: delay committed %d → %u (session)", *cur->ctx.delay, a);
        *cur->ctx.delay = (int32_t)a;
    }
}

int32_t rbe_start_delay(knet_link_session *link, uint32_t waited_ms) {
    if (!link || !switches().auto_delay || switches().zero_delay) return 0;
    // The least of the round trips so far: the first PINGs of a match reach
    // a program that may still be busy starting, and one answered late would
    // ask for a delay the link does not need (two windows on a loaded
    // machine measured 0.8 to 1.9 s over a link of 0 ms).
    const uint32_t n = link->rtt_samples < 5 ? link->rtt_samples : 5;
    if (n < RBE_START_RTT_SAMPLES) return waited_ms < RBE_START_RTT_WAIT_MS ? -1 : 0;
    uint32_t rtt = link->rtt_recent[0];
    for (uint32_t i = 1; i < n; i++)
        if (link->rtt_recent[i] < rtt) rtt = link->rtt_recent[i];
    const int32_t want = knet_rb_delay_for_round_trip(rtt > 60000 ? 60000 : (int32_t)rtt);
    const int32_t have = (int32_t)knet_link_input_delay(link);
    if (want <= have || !knet_link_request_delay(link, (uint32_t)want)) return 0;
    emit("rbe: start delay %d → %d from tick %u (round trip %u ms)", have, want, link->pending_tick, rtt);
    return want;
}

uint32_t rbe_consume_tick(uint32_t tick) {
    if (!switches().zero_delay) return tick;
    int32_t d = cur && cur->ctx.delay ? *cur->ctx.delay : 0;
    return tick + (uint32_t)clamp_long(d, 0, 255);
}

uint32_t rbe_rtt_estimate() {
    int32_t d = delay_d();
    uint32_t base = (uint32_t)(d < 1 ? 4 : d) * RBE_TICK_MS;
    uint32_t est = base < 32 ? 8 : base > 99 ? 24 : base / 4;
    uint32_t raw = rtt_raw();
    return raw > 3 && raw > est ? raw : est;
}

// ---- [SECTION] Admission gate ------------------------------------------

namespace {

void note_tip(uint32_t tip, uint32_t t) {
    rbe_state &s = *cur;
    if (!s.tip_started) {
        s.tip_started = true;
        s.last_tip = tip;
        s.tip_changed = t;
        return;
    }
    if (tip == s.last_tip) return;
    uint32_t elapsed = t - s.tip_changed;
    if (elapsed >= 1 && elapsed <= 250) s.tip_ema = s.tip_ema ? (elapsed + 3 * s.tip_ema) / 4 : elapsed;
    s.last_tip = tip;
    s.tip_changed = t;
}

// The console's tick in microseconds (NTSC), for the round trip in ticks.
constexpr uint64_t PHASE_TICK_US = 16639;
constexpr uint32_t PHASE_SAMPLES = 30;  // live ticks a phase measure averages
// Until a seat's first hold: a head start is there from the first tick and
// must be found before the input changes much (the match starts with the
// delay for its round trip, so a seat ahead predicts from its first ticks);
// once a hold brought the seat in step, what is left drifts slowly.
constexpr uint32_t PHASE_FIRST_SAMPLES = 15;
constexpr uint32_t PHASE_SETTLE_MS = 500;  // after a hold, before the next measure

void phase_reset(rbe_state &s) {
    s.phase_n = 0;
    s.phase_lead_sum = 0;
}

// Phase: with both seats on the console's clock, a seat's remote lead is
// D less the one-way transit in ticks when they run in step. A seat that
// started ahead of the other (one window's first frame came later, one
// waited longer at the boot) sees its lead below that by its head start,
// and the other seat above it by as much; holds for rows and the timesync
// shaves are caught up again by the frame loop, so the head start stayed
// for the match, and the seat ahead predicted that many ticks at every
// tick: under 150 ms each way a changing input replayed an episode every
// 40 ticks, a round trip each, and the match ran at 41 ticks a second.
// The seat ahead holds once for its head start (less half a tick), and its
// clocks start again from there (rbe_take_restart). True while it holds.
bool phase_hold(uint32_t sim, const knet_link_status *stats, uint32_t t) {
    rbe_state &s = *cur;
    if (s.phase_holding) {
        if (ahead(s.phase_until, t)) return true;
        s.phase_holding = false;
        s.phase_restart = true;
        s.phase_next_ms = t + PHASE_SETTLE_MS;
        s.phase_settling = true;
        phase_reset(s);
    }
    // The delay the rows travel with: the link's (D is raised to 5 above a
    // link's 3 or 4, which lead the rows by less).
    knet_link_session *l = link();
    int32_t d = l ? (int32_t)knet_link_input_delay(l) : delay_d();
    if (d != s.phase_d || media() || !rtt_trusted()) {
        s.phase_d = d;
        phase_reset(s);
        return false;
    }
    // An episode's tip-hold and rebuilt cushion lift the lead for a while:
    // those ticks are left out of the measure, not the ones around them (a
    // seat far ahead mispredicts often, and would otherwise never measure).
    if (in_episode() || tip_held() || s.cushion || stats->lead < -31 || stats->lead > 31) return false;
    if (s.phase_sim_seen && sim == s.phase_sim) return false;
    s.phase_sim_seen = true;
    s.phase_sim = sim;
    s.phase_lead_sum += stats->lead;
    if (++s.phase_n < (s.phase_holds ? PHASE_SAMPLES : PHASE_FIRST_SAMPLES)) return false;
    int64_t lead16 = 16 * s.phase_lead_sum / s.phase_n;
    phase_reset(s);
    // Only a hold that ended sets a time to wait for: a time never set is
    // no deadline (the clock reads past 2^31 for half of every 49.7 days).
    if (s.phase_settling) {
        if (ahead(s.phase_next_ms, t)) return false;
        s.phase_settling = false;
    }
    // In sixteenths of a tick: the lead in step, and how far this seat is
    // ahead of it.
    int64_t in_step16 = 16 * (int64_t)d - (int64_t)rtt_raw() * 8000 / (int64_t)PHASE_TICK_US;
    int64_t ahead16 = in_step16 - lead16;
    // The round trip the link measures is not quite the rows' (they go out
    // and are read at frame boundaries), so that a seat in step may read
    // itself a tick or two ahead: only a seat whose rows come late (a lead
    // below half a tick) and that is short by a tick and a half or more
    // takes it for a head start, and half a tick of it is left. A seat
    // whose rows come in time has nothing to gain from a hold.
    if (ahead16 < 24 || lead16 >= 8) return false;
    uint64_t hold_ms = (uint64_t)(ahead16 - 8) * PHASE_TICK_US / 16000;
    if (hold_ms > 250) hold_ms = 250;
    s.phase_holding = true;
    s.phase_until = t + (uint32_t)hold_ms;
    s.phase_holds++;
    emit("rbe: phase hold #%u %u ms (remote lead %.2f, in step %.2f, D=%d rtt=%u)", s.phase_holds,
         (uint32_t)hold_ms, lead16 / 16.0, in_step16 / 16.0, d, rtt_raw());
    return true;
}

// Timesync: a debt owed is paid by holding at most 6 ms per wire tick.
bool timesync_hold(uint32_t wire, uint32_t t) {
    rbe_state &s = *cur;
    if (media()) {
        s.debt = 0;
        s.notice = false;
        return false;
    }
    if (!s.wire_seen || wire != s.last_wire) {
        uint32_t elapsed = t - s.last_wire_ms;
        if (s.wire_seen && s.last_wire != 0 && wire == s.last_wire + 1 && elapsed >= 1 && elapsed <= 250)
            s.tick_ema = s.tick_ema ? (elapsed + 7 * s.tick_ema) / 8 : elapsed;
        s.wire_seen = true;
        s.last_wire = wire;
        s.last_wire_ms = t;
        if (s.debt) {
            uint32_t before = s.debt;
            uint32_t h = s.debt < 6 ? s.debt : 6;
            s.debt -= h;
            s.hold_until = t + h;
            s.holding = true;
            if (!s.debt) s.notice = false;
            if (!s.notice) {
                emit("rbe: timesync pacing (debt=%u ms tick=%u ms — shaving <=6 ms/tick)", before,
                     s.tick_ema);
                s.notice = true;
            }
        }
    }
    if (s.holding && ahead(s.hold_until, t)) return true;
    s.holding = false;
    return false;
}

// Debt from a remote seat that keeps lagging behind: 8 ticks in a row with
// a negative lead add some, and every 4th after that.
void negative_lead(uint32_t sim, uint32_t wire, const knet_link_status *stats) {
    rbe_state &s = *cur;
    if (in_episode() || tip_held() || lockstep_holds(sim, wire, stats) || stats->lead >= 0) {
        s.neg_lead_count = 0;
        return;
    }
    if (s.neg_lead_counted && s.neg_lead_sim == sim) return;
    s.neg_lead_counted = true;
    s.neg_lead_sim = sim;
    s.neg_lead_count++;
    if (s.neg_lead_count < 8 || (s.neg_lead_count - 8) % 4 != 0) return;
    uint32_t m = !s.tick_ema ? 8 : s.tick_ema <= 7 ? 4 : s.tick_ema <= 25 ? s.tick_ema / 2 : 12;
    uint32_t cap = s.tick_ema ? 3 * s.tick_ema : 50;
    s.debt = s.debt + m > cap ? cap : s.debt + m;
    s.n.debt_added += m;
}

uint32_t cushion_limit_ms() {
    uint32_t r = rbe_rtt_estimate();
    return r < 100 ? 100 : r > 250 ? 250 : r;
}

void cushion_exit(const knet_link_status *stats, uint32_t t) {
    rbe_state &s = *cur;
    if (!s.cushion || in_episode()) return;
    int32_t d = delay_d(), p = prediction_p();
    int32_t lower = d > 0 ? d : 0;
    int32_t upper = d + (p < 1 ? 4 : p);
    if (upper < lower + 2) upper = lower + 2;
    int32_t achievable = d - 1;
    if (s.transit_valid) {
        int32_t a = d - (int32_t)((s.transit16 + 8) / 16);
        int32_t ach = a >= 2 ? a - 1 : 1;
        if (ach <= d - 1) achievable = ach;
    }
    int32_t lead = stats->lead;
    if (lead >= lower && lead <= upper) {
        s.cushion = false;
        emit("rbe: cushion rebuilt FULL remote_lead=%d D=%d", lead, d);
    } else if (lead >= achievable && lead < lower) {
        // The link's transit keeps the lead below D: the achievable lead is
        // all the cushion this link can have, and waiting on for a full one
        // held every tick after an episode in lockstep for 400 ms and more,
        // which under 40 ms of latency cost the match a tenth of its pace.
        uint32_t held = t - s.cushion_start;
        if (held > 399 || s.transit_valid) {
            s.cushion = false;
            emit("rbe: cushion rebuilt ACH remote_lead=%d achievable=%d D=%d transit_est=%.2f held=%ums",
                 lead, achievable, d, s.transit_valid ? s.transit16 / 16.0 : -1.0, held);
        }
    } else if (lead < achievable && t - s.cushion_start > cushion_limit_ms()) {
        // Both seats rebuilding at once each wait for the other's rows, and
        // the lead they wait for never comes (a rebuild held 2 s): after a
        // round trip (100 to 250 ms) the seat plays on with what it has.
        s.cushion = false;
        emit("rbe: cushion given up remote_lead=%d achievable=%d D=%d held=%ums", lead, achievable, d,
             t - s.cushion_start);
    } else if (lead > upper) {
        if (every(s.cushion_keep_ms, s.cushion_keep_printed, 1000, t))
            emit("rbe: cushion KEEP (absurd lead=%d > %d — not a rebuilt cushion; refuse invent)", lead,
                 upper);
    }
}

}  // namespace

int rbe_pre_admit(uint32_t sim, uint32_t wire, const knet_link_status *stats) {
    if (!cur || !stats) return 0;
    rbe_state &s = *cur;
    uint32_t t = now();
    note_tip(stats->remote_tick, t);
    const char *gate = nullptr;
    if (s.ctx.start_gate && s.ctx.start_gate(s.ctx.user, sim, wire, &gate)) {
        set_reason(gate && *gate ? gate : "pre_admit_hold");
        cross_os_line(sim);
        return 1;
    }
    if (switches().timesync && phase_hold(sim, stats, t)) {
        set_reason("phase_hold");
        cross_os_line(sim);
        return 1;
    }
    if (s.ts_off && !ahead(s.ts_off_until, t)) s.ts_off = false;
    if (!in_episode() && switches().timesync && !s.ts_off && timesync_hold(wire, t)) {
        set_reason("timesync_pace");
        cross_os_line(sim);
        return 1;
    }
    if (!s.lead_count || stats->lead < s.lead_min) s.lead_min = stats->lead;
    if (!s.lead_count || stats->lead > s.lead_max) s.lead_max = stats->lead;
    s.lead_sum += stats->lead;
    s.lead_count++;
    if (switches().timesync && !media()) negative_lead(sim, wire, stats);
    if (every(s.runway_ms, s.runway_printed, 1000, t)) {
        emit("rbe: runway sim=%u wire=%u remote_tip=%u D=%d P=%d pred_depth=%u remote_lead=%d "
             "runway_rem=%d cushion=%d rtt=%u rtt_raw=%u",
             sim, wire, stats->remote_tick, delay_d(), prediction_p(),
             pred_depth(wire, stats->remote_tick), stats->lead, stats->lead, s.cushion ? 1 : 0,
             rbe_rtt_estimate(), rtt_raw());
    }
    if (!s.phase_printed || t - s.phase_ms > 999) {
        s.phase_printed = true;
        s.phase_ms = t;
        const rbe_counters &n = s.n;
        int32_t avg = s.lead_count ? (int32_t)(s.lead_sum / (int64_t)s.lead_count) : 0;
        emit("rbe: phase ctrl slot=%d sim=%u lead=%d lead_avg=%d lead_min=%d lead_max=%d debt_ms=%u "
             "debt_added=%u mispredict=%u mispredict_age_avg=%u mispredict_age_max=%u note_late=%u "
             "suppressed_rb=%u suppressed_off=%u D=%d",
             slot(), sim, stats->lead, avg, s.lead_min, s.lead_max, s.debt, n.debt_added,
             n.mispredict, n.mispredict ? n.mispredict_age_sum / n.mispredict : 0,
             n.mispredict_age_max, n.note_late, n.suppressed_rb, n.suppressed_off, delay_d());
        s.lead_min = s.lead_max = 0;
        s.lead_sum = 0;
        s.lead_count = 0;
    }
    cross_os_line(sim);
    automatic_delay();
    scorecard(sim, wire, stats);
    cushion_exit(stats, t);
    return 0;
}

// ---- [SECTION] Invent decision and grace -------------------------------

int rbe_invent_grace(int seat, uint32_t wire, uint32_t cap, bool counting) {
    if (!cur) return 0;
    rbe_state &s = *cur;
    int32_t floor = switches().grace_floor_ms;
    if (floor == 0 || cap == 0 || seat < 0 || seat >= RBE_SEATS) return 0;
    uint32_t t = now();
    if (s.grace_off) {
        if (ahead(s.grace_off_until, t)) return 0;
        s.grace_off = false;
    }
    rbe_grace_seat &g = s.grace[seat];
    if (!g.seen || wire != g.last_wire) {
        if (!g.expired) s.expiry_streak = 0;
        uint32_t elapsed = t - g.start;
        if (g.seen && wire == g.last_wire + 1 && elapsed >= 1 && elapsed <= 250)
            s.grace_tick_ema = s.grace_tick_ema ? (elapsed + 3 * s.grace_tick_ema) / 4 : elapsed;
        g.seen = 1;
        g.last_wire = wire;
        g.start = t;
        g.expired = 0;
        g.logged = 0;
        return 1;
    }
    uint32_t r = rbe_rtt_estimate();
    int32_t d = delay_d();
    uint32_t delay_ms = d >= 1 ? (uint32_t)d * (s.grace_tick_ema ? s.grace_tick_ema : RBE_TICK_MS) : 0;
    uint32_t half = delay_ms / 2;
    uint32_t budget = half < 20 ? 20 : half > 80 ? 80 : half;
    uint32_t by_rtt = r + r / 2 > (uint32_t)floor ? r + r / 2 : (uint32_t)floor;
    if (by_rtt < budget) budget = by_rtt;
    if (cap < budget) budget = cap;
    if (!g.logged) {
        g.logged = 1;
        emit("rbe: invent grace budget=%u ms (floor=%d rtt=%u rtt_raw=%u tick_ema=%u delay_ms=%u "
             "cap=%u) slot=%d wire=%u",
             budget, floor, r, rtt_raw(), s.grace_tick_ema, delay_ms, cap, seat, wire);
    }
    if (t - g.start < budget) return 1;
    if (g.expired) return 0;
    g.expired = 1;
    if (counting && ++s.expiry_streak >= 15) {
        s.expiry_streak = 0;
        s.grace_off = true;
        s.grace_off_until = t + 5000;
        emit("rbe: invent grace OFF 5s (remote input consistently later than %u ms)", budget);
    }
    return 0;
}

namespace {

// The holds that say so end here: a remote tip above the wire tick means a
// hole in what arrived.
int hole_check(int seat, uint32_t sim, uint32_t wire, const knet_link_status *stats,
               const char *reason, const char **out) {
    if ((int32_t)(stats->remote_tick - wire) > 0) {
        wire_hole_line(seat, sim, wire, stats);
        set_reason("wire_hole");
    } else {
        set_reason(reason);
    }
    if (out) *out = reason;
    return 1;
}

int hold_reason(const char *reason, const char **out) {
    set_reason(reason);
    if (out) *out = reason;
    return 1;
}

int invent(const char *label, uint32_t sim, uint32_t wire, const knet_link_status *stats,
           const char **out) {
    rbe_state &s = *cur;
    uint32_t depth = pred_depth(wire, stats->remote_tick);
    if (depth <= 1) s.n.invent_gap1++;
    else if (depth == 2) s.n.gap2++;
    else s.n.gap3++;
    uint32_t t = now();
    bool burst = s.invent_printed && t - s.invent_ms < 50;
    s.invent_ms = t;
    s.invent_printed = true;
    s.burst_count = burst ? s.burst_count + 1 : 0;
    if (!burst || s.burst_count % 16 == 0)
        emit("rbe: invent sim=%u wire=%u remote_tip=%u D=%d pred_depth=%u remote_lead=%d reason=%s%s",
             sim, wire, stats->remote_tick, delay_d(), depth, stats->lead, label,
             burst ? " (burst)" : "");
    if (s.awaiting) {
        s.awaiting = false;
        if (s.misses) s.misses--;
    }
    set_reason("");
    if (out) *out = label;
    return 0;
}

bool once_per_wire(uint32_t &last, bool &counted, uint32_t wire) {
    if (counted && last == wire) return false;
    counted = true;
    last = wire;
    return true;
}

}  // namespace

int rbe_invent_decision(int seat, uint32_t sim, uint32_t wire, const knet_link_status *stats,
                        int32_t prediction, const char **reason) {
    if (reason) *reason = "";
    if (!cur || !stats) return 1;
    rbe_state &s = *cur;
    uint32_t t = now();
    if (!s.decision_seen || wire != s.decision_wire) {
        s.decision_seen = true;
        s.decision_wire = wire;
        s.n.miss_need++;
        s.misses++;
        s.awaiting = true;
        s.miss_start = t;
    }
    uint32_t tip = stats->remote_tick;
    int32_t d = delay_d();
    if (lockstep_holds(sim, wire, stats)) {
        const char *why = "lockstep_no_invent";
        if (s.ctx.lockstep_reason) {
            const char *r = s.ctx.lockstep_reason(s.ctx.user);
            if (r && *r) why = r;
        } else if (media()) {
            why = "media";
        } else if (ask(s.ctx.desync, s.ctx)) {
            why = "desync_hold";
        }
        return hole_check(seat, sim, wire, stats, why, reason);
    }
    uint32_t boot = (uint32_t)(d > 2 ? d : 2);
    if (tip <= boot) {
        if (!s.boot_tip_printed) {
            s.boot_tip_printed = true;
            emit("rbe: boot tip wait sim=%u wire=%u remote_tip=%u D=%d (no invent until peer past "
                 "delay-prefix — rematch dig asymmetry)",
                 sim, wire, tip, d);
        }
        return hold_reason("boot_tip_wait", reason);
    }
    if (prediction >= 0 && (uint64_t)wire > (uint64_t)tip + (uint64_t)prediction) {
        s.stalls++;
        s.last_stall = t;
        if (!s.frozen) {
            s.frozen = true;
            s.enters++;
            emit("rbe: pcap FREEZE enter wire=%u remote=%u P=%d gap=%u D=%d", wire, tip, prediction,
                 wire - tip, d);
            adaptive_bump();
        }
        admit_stats_line();
        return hold_reason("pcap_freeze", reason);
    }
    if (s.cushion && !in_episode()) return hole_check(seat, sim, wire, stats, "cushion_rebuild", reason);

    uint32_t gap = pred_depth(wire, tip);
    // A seat whose input goes out on its console's clock and that has fallen
    // RBE_LATE_SLACK ticks behind that clock predicts the late row at once:
    // waiting on, up to a round trip tick after tick, made the match run at
    // the link's pace instead of the console's. Nearer its clock (or running
    // unpaced, ahead of it) the short waits below stand: the frame loop
    // catches them up, the other seat's rows do not wait for them, and the
    // episode a misprediction opens costs both seats more.
    uint32_t behind = s.ctx.behind ? s.ctx.behind(s.ctx.user) : RBE_BEHIND_UNKNOWN;
    if (behind != RBE_BEHIND_UNKNOWN && behind >= RBE_LATE_SLACK)
        return invent(gap <= 1 ? "LATE_ROW" : "LATE_DEPTH", sim, wire, stats, reason);
    uint32_t rtt = rbe_rtt_estimate();
    if (switches().gap1_invent && gap == 1) {
        uint32_t cap;
        bool healthy = false;
        if (switches().gap1_grace_ms >= 0) {
            cap = (uint32_t)switches().gap1_grace_ms;
            if (rtt_trusted() && s.shrink && ahead(s.shrink_until, t)) {
                if (cap > 6) cap = 6;
            } else {
                s.shrink = false;
            }
            healthy = true;
        } else {
            uint32_t age = t - s.tip_changed;
            uint32_t ema = s.tip_ema ? s.tip_ema : RBE_TICK_MS;
            healthy = stats->lead >= 1 && s.tip_started && 2 * age < 3 * ema;
            cap = media() ? 0 : (rtt / 2 + 4 < 20 ? rtt / 2 + 4 : 20);
        }
        if (healthy) s.n.gap1_case_a++;
        else s.n.gap1_case_b++;
        if (cap) {
            if (rbe_invent_grace(seat, wire, cap, false)) {
                if (once_per_wire(s.gap1_grace_wire, s.gap1_grace_counted, wire)) s.n.gap1_grace++;
                admit_stats_line();
                return hold_reason("gap1_grace", reason);
            }
            if (rtt_trusted()) {
                if (++s.shrink_streak >= 10) {
                    s.shrink_streak = 0;
                    s.shrink = true;
                    s.shrink_until = t + 1000;
                    emit("rbe: gap1 invent grace SHRINK %ums for %ums (stall expired into invent "
                         "repeatedly; trusted RTT only)",
                         6u, 1000u);
                }
            } else {
                s.shrink_streak = 0;
            }
        }
        if (!healthy) s.n.invent_gap1_legacy++;
        return invent(healthy ? "GAP1_PHASE" : "GAP1_LEGACY", sim, wire, stats, reason);
    }
    uint32_t missing = t - s.miss_start;
    if (!switches().gap1_invent && stats->lead > 0) {
        uint32_t limit = 4 * rtt < 150 ? 150 : 4 * rtt > 400 ? 400 : 4 * rtt;
        if (missing < limit) {
            if (once_per_wire(s.cushion_wait_wire, s.cushion_wait_counted, wire)) {
                s.n.cushion_wait++;
                if (gap == 1) {
                    s.n.gap1_grace++;
                    admit_stats_line();
                }
            }
            return hole_check(seat, sim, wire, stats, "tip_stale_wait", reason);
        }
        s.n.invent_tip_stale++;
        return invent("TIP_STALE", sim, wire, stats, reason);
    }
    if (gap >= 2 && missing < (rtt > 40 ? rtt : 40)) return hold_reason("depth_stale_wait", reason);
    if (rbe_invent_grace(seat, wire, 12, true))
        return hole_check(seat, sim, wire, stats, "runway_grace", reason);
    s.n.invent_runway_empty++;
    return invent("RUNWAY_EMPTY", sim, wire, stats, reason);
}

void rbe_note_arrival(int, const knet_rb_row *) {
    if (!cur || !cur->awaiting) return;
    rbe_state &s = *cur;
    s.awaiting = false;
    uint32_t late = now() - s.miss_start;
    if (late < 2000) {
        s.late_sum += late;
        if (late > s.late_max) s.late_max = late;
        s.late_samples++;
    }
    s.shrink_streak = 0;
}

void rbe_note_mispredict(uint32_t age) {
    if (!cur) return;
    rbe_state &s = *cur;
    s.n.mispredict++;
    s.n.mispredict_age_sum += age;
    if (age > s.n.mispredict_age_max) s.n.mispredict_age_max = age;
    if (in_episode() || tip_held() || media()) {
        s.n.suppressed_rb++;
        return;
    }
    uint32_t t = now();
    if (s.ts_off) {
        if (ahead(s.ts_off_until, t)) {
            s.n.suppressed_off++;
            return;
        }
        s.ts_off = false;
    }
    uint32_t l = s.tick_ema ? 5 * s.tick_ema / 4 : 20;
    uint32_t cap = s.tick_ema ? 3 * s.tick_ema : 50;
    int32_t d = delay_d();
    uint32_t base = d > 0 ? (uint32_t)d : 2;
    if (age > base) l += (age - base) * l / 4;
    if (s.debt >= cap) {
        if (++s.cap_streak >= 18) {
            s.cap_streak = 0;
            s.ts_off = true;
            s.ts_off_until = t + 10000;
            s.debt = 0;
            emit("rbe: timesync OFF 10s (mispredicts keep landing at the pacing cap — transit "
                 "latency, not phase skew)");
            return;
        }
    } else {
        s.cap_streak = 0;
    }
    s.debt = s.debt + l > cap ? cap : s.debt + l;
    s.n.note_late++;
    s.n.debt_added += l;
}

void rbe_admitted(bool invented) {
    if (!cur) return;
    rbe_state &s = *cur;
    set_reason("");
    if (s.frozen) {
        s.frozen = false;
        emit("rbe: pcap FREEZE exit (remote caught up / invent ok) D=%d enters=%u", delay_d(), s.enters);
    }
    if (invented) admit_stats_line();
    if (knet_link_session *l = link()) {
        knet_link_status st;
        knet_link_status_get(l, &st);
        cross_os_line(st.tick);
    }
}

const char *rbe_hold_reason() { return cur ? cur->reason : ""; }

bool rbe_take_restart() {
    if (!cur || !cur->phase_restart) return false;
    cur->phase_restart = false;
    return true;
}

void rbe_clear_reason() {
    if (cur) cur->reason[0] = 0;
}

void rbe_cushion_enter() {
    if (!cur) return;
    if (!cur->cushion) cur->cushion_start = now();
    cur->cushion = true;
}
