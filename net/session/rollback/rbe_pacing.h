// Input-delay pacing: once per admit the rollback driver asks this module
// whether the next tick may run, and, for a remote seat whose row for the
// wire tick has not arrived, whether to invent (predict) it now or hold the
// tick a few milliseconds longer. It keeps the local simulation from running
// ahead of the remote one (timesync pacing), adopts the link's input delay,
// tracks the cushion rebuilt after an episode, maps a guest tick to the wire
// tick it consumes, and prints the "rbe:" lines.
//
// The module serves one driver at a time: its state is one record, and the
// driver names its record (rbe_use) before it calls in, so that several
// drivers can live in one process. The environment switches (RBE_...) are
// read once per process. Times are milliseconds of the driver's clock,
// compared as unsigned differences.
#pragma once

#include <cstdint>

#include "net/session/link/knet_link.h"

constexpr uint32_t RBE_TICK_MS = 17;  // a tick where nothing was measured
constexpr int RBE_SEATS = 8;
constexpr uint32_t RBE_BEHIND_UNKNOWN = 0xFFFFFFFFu;
constexpr uint32_t RBE_LATE_SLACK = 2;  // ticks behind its clock from which a seat predicts late rows

struct rbe_context {
    knet_link_session **session;  // where the link pointer is kept
    int32_t *delay;               // D; this module writes it
    int32_t *prediction;          // P
    int32_t *slot;                // the local seat
    uint32_t force_turn;          // the match runs over a relayed path
    int32_t *rollback;            // nonzero in rollback mode
    void *user;
    uint32_t (*now_ms)(void *user);
    uint32_t (*rtt_ms)(void *user);  // 3 or less: untrusted
    bool (*in_episode)(void *user);
    bool (*tip_hold)(void *user);
    bool (*lockstep)(void *user, uint32_t sim, uint32_t wire, const knet_link_status *stats);
    const char *(*lockstep_reason)(void *user);
    bool (*media)(void *user);
    bool (*desync)(void *user);
    bool (*start_gate)(void *user, uint32_t sim, uint32_t wire, const char **reason);
    uint32_t (*episodes)(void *user);
    uint64_t (*resim_ticks)(void *user);
    // Ticks the console's clock of this seat is ahead of its tick (its
    // input is sent by that clock); absent or RBE_BEHIND_UNKNOWN: unknown.
    uint32_t (*behind)(void *user);
    // Where the "rbe:" lines go; null: standard error.
    void (*log)(void *user, const char *line);
};

struct rbe_grace_seat {
    uint32_t last_wire;
    uint32_t start;
    uint8_t seen;
    uint8_t expired;
    uint8_t logged;
};

struct rbe_counters {
    uint32_t invent_gap1, gap2, gap3, gap1_grace, gap1_case_a, gap1_case_b;
    uint32_t invent_runway_empty, invent_tip_stale, invent_gap1_legacy, cushion_wait;
    uint32_t mispredict, mispredict_age_sum, mispredict_age_max, note_late;
    uint32_t suppressed_rb, suppressed_off, debt_added, miss_need;
};

// The module's state for one driver; rbe_register clears it.
struct rbe_state {
    rbe_context ctx;
    bool registered;
    char reason[80];
    bool floor_printed;
    bool boot_tip_printed;
    // cushion
    bool cushion;
    uint32_t cushion_start;
    uint32_t cushion_keep_ms;
    bool cushion_keep_printed;
    // prediction-cap freeze
    bool frozen;
    uint32_t stalls, enters, last_stall;
    // remote tip
    bool tip_started;
    uint32_t last_tip, tip_changed, tip_ema;
    // timesync
    uint32_t tick_ema, last_wire, last_wire_ms;
    bool wire_seen;
    uint32_t debt, hold_until;
    bool holding, notice;
    uint32_t neg_lead_count, neg_lead_sim;
    bool neg_lead_counted;
    // arrival
    bool awaiting;
    uint32_t miss_start, misses;
    bool decision_seen;
    uint32_t decision_wire;
    // invent grace
    rbe_grace_seat grace[RBE_SEATS];
    uint32_t grace_tick_ema, expiry_streak, grace_off_until;
    bool grace_off;
    uint32_t shrink_streak, shrink_until;
    bool shrink;
    uint32_t gap1_grace_wire, cushion_wait_wire;
    bool gap1_grace_counted, cushion_wait_counted;
    // lead statistics of the phase line
    int32_t lead_min, lead_max;
    int64_t lead_sum;
    uint32_t lead_count;
    // delay adaptation
    bool bump_window_open, bumped;
    uint32_t bump_window_start, bump_count, last_bump;
    bool auto_checked, auto_changed;
    uint32_t auto_check_ms, last_auto_ms, pending_target, confirmations;
    int32_t raised_to;  // the delay the round trip last asked for (taken once the link changes)
    uint32_t lead_samples;
    int64_t lead_sample_sum;
    uint32_t late_sum, late_max, late_samples;
    uint32_t transit16;
    bool transit_valid;
    // phase: a seat that runs ahead of the other by more than its share of
    // the delay holds once, and its frame loop starts again from there;
    // after a hold no measure counts before phase_next_ms (phase_settling)
    uint32_t phase_sim, phase_n, phase_until, phase_next_ms, phase_holds;
    int32_t phase_d;
    int64_t phase_lead_sum;
    bool phase_sim_seen, phase_holding, phase_restart, phase_settling;
    // timesync switched off by mispredictions at the cap
    bool ts_off;
    uint32_t ts_off_until, cap_streak;
    // scorecard
    bool card_started, card_sim_seen;
    uint32_t card_ms, card_sim, card_episodes, card_gap1, card_tip_stale;
    uint64_t card_resim;
    int64_t card_lead_sum;
    int32_t card_lead_min, card_lead_max;
    uint32_t card_lead_n;
    uint64_t card_slack_sum;
    uint32_t card_slack_min, card_slack_max, card_slack_n;
    // cross-OS and WIRE_HOLE lines
    bool cross_printed, hole_printed;
    uint32_t cross_ms, cross_debt_added, hole_ms, hole_wire, hole_tip;
    rbe_counters cross_last;
    // line times
    uint32_t runway_ms, phase_ms, admit_stats_ms, invent_ms, burst_count;
    bool runway_printed, phase_printed, admit_stats_printed, invent_printed;
    rbe_counters n;
};

// The record the following calls work on (null: none; every call then does
// nothing and returns its neutral answer).
void rbe_use(rbe_state *state);
rbe_state *rbe_current();

// Clears the current record and copies the context (null clears it).
void rbe_register(const rbe_context *context);
// Adopts the link's input delay into D.
void rbe_commit_delay();
// The host at the boot, before it sends the boot packet: the round trip the
// link measured while the seats exchanged their records sets the delay of
// the match (the delay table's, when above the link's), asked for before any
// seat plays, so that it applies from the link's first common tick (2D + 8)
// and input that changes from the first tick is not mispredicted until the
// pacing would have raised it. -1 while fewer than RBE_START_RTT_SAMPLES
// round trips were measured and `waited_ms` is below RBE_START_RTT_WAIT_MS;
// else the delay asked for, or 0 when the link's stands (or too few round
// trips came: the pacing raises it in the match).
constexpr uint32_t RBE_START_RTT_SAMPLES = 2;
constexpr uint32_t RBE_START_RTT_WAIT_MS = 1000;
int32_t rbe_start_delay(knet_link_session *link, uint32_t waited_ms);
// The wire tick a guest tick consumes.
uint32_t rbe_consume_tick(uint32_t tick);
// 1 hold, 0 continue.
int rbe_pre_admit(uint32_t sim, uint32_t wire, const knet_link_status *stats);
// 1 hold, 0 invent; the reason (or the invent label) through `reason`.
int rbe_invent_decision(int seat, uint32_t sim, uint32_t wire, const knet_link_status *stats,
                        int32_t prediction, const char **reason);
// 1 keep waiting, 0 expired.
int rbe_invent_grace(int seat, uint32_t wire, uint32_t cap, bool counting);
void rbe_note_arrival(int seat, const knet_rb_row *row);
void rbe_admitted(bool invented);
const char *rbe_hold_reason();
// True once after a phase hold ended: the seat's clocks (its frame loop,
// the console's clock its rows go out on) start again from now instead of
// catching the held time up.
bool rbe_take_restart();
void rbe_clear_reason();
void rbe_cushion_enter();
// A misprediction of `age` ticks was found: timesync debt.
void rbe_note_mispredict(uint32_t age);
// The RTT estimate from D, or the measured RTT when larger and trusted.
uint32_t rbe_rtt_estimate();

// The process-wide switches.
struct rbe_switches {
    bool zero_delay;
    bool adapt_delay;
    bool auto_delay;
    int32_t grace_floor_ms;
    bool gap1_invent;
    int32_t gap1_grace_ms;  // -1: adaptive
    bool timesync;
    bool cross_os_diag;
    bool log_lines;         // "rbe:" lines go to standard error when no sink takes them
};
const rbe_switches &rbe_get_switches();
// Reads the switches again (tests); prints the start-up lines again.
void rbe_reload_switches();
