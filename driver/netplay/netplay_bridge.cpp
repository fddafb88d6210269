// The per-frame bridge between the frame loops and the rollback driver: it
// pumps the link, asks the driver which tick may run (live or replayed),
// writes the published rows into the ports, grades every tick's digest and
// finishes the tick; at the end it writes the summary lines.
//
// NES_NET_DIGEST_LOG names a file that receives a line per tick run, live and
// again when replayed ("<tick> live|replay <master digest>"), so that tests
// can compare the confirmed timelines of two seats tick by tick.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/game_module.h"
#include "machine/machine.h"
#include "net/session/link/knet_link.h"
#include "net/session/netplay.h"
#include "net/session/nes/cycle_rollback.h"
#include "driver/netplay/netplay_internal.h"
#include "net/session/rollback/knet_rb.h"
#include "platform/plat.h"

namespace {

// Frame times kept per ring; once a ring has taken 8192 samples, the next one overwrites the
// oldest.
constexpr uint32_t FRAME_RING = 8192;
// A tick's slot is tick % 512, so tick 600 and tick 1112 share slot 88. The tick stored in the
// entry tells whose digest the slot holds.
constexpr uint32_t GRADE_TABLE = 512;

struct grade_entry {
    uint32_t tick, digest;
    uint8_t valid;
};

struct bridge_state {
    // What the ports get in this frame, ten bits a row: the pad in the low eight bits, the extra
    // inputs in bits 8 and 9.
    uint16_t rows[4];
    uint8_t replay;
    uint32_t current_tick;
    uint16_t published_rows[4];
    // The driver's last answer: 1 for a live tick, 2 for a replayed one. after_tick() sets it back
    // to 0, so one admission is graded once.
    int32_t last_admit;
    uint64_t admit_ns;
    // Index 0 holds live frames and index 1 replayed ones, here and in frame_count.
    float frame_us[2][FRAME_RING];
    uint64_t frame_count[2];
    grade_entry grades[GRADE_TABLE];
    uint32_t replays_same, replays_changed;
    int32_t shot_tick;  // -2 unread, -1 none
    FILE *digest_log;
};

// The values are positional: a new field in bridge_state needs its value at the same place here,
// or -2 no longer lands on shot_tick.
bridge_state bridge = {{}, 0, 0, {}, 0, 0, {}, {}, {}, 0, 0, -2, nullptr};

// Leading decimal of a variable; 0 when unset or empty.
long long leading_decimal(const char *name) {
    const char *v = plat_env(name);
    return v && v[0] ? atoll(v) : 0;
}

bool debug_rows() { return plat_env("NES_RB_DEBUG_ROWS") != nullptr; }

// NES_NET_TEST_STALL "<tick>:<ms>": the frame loop stops that long, once,
// when the match reaches that tick, as a loaded machine or a window being
// dragged stops it.
void test_stall() {
    static uint32_t at = 0, ms = 0;
    static bool read = false, done = false;
    if (!read) {
        read = true;
        const char *v = plat_env("NES_NET_TEST_STALL");
        const char *colon = v ? strchr(v, ':') : nullptr;
        if (colon) {
            at = (uint32_t)strtoul(v, nullptr, 10);
            ms = (uint32_t)strtoul(colon + 1, nullptr, 10);
        }
    }
    // The sim tick may jump past the chosen one, hence the test for "less than" and the done flag,
    // which keeps the stall to once per process.
    if (done || ms == 0 || !nes_netplay_active() || knet_rb_sim(nes_netplay_driver()) < at) return;
    done = true;
    fprintf(stderr, "nes_netplay: test stall of %u ms at tick %u\n", ms, knet_rb_sim(nes_netplay_driver()));
    fflush(stderr);
    plat_sleep_ns((uint64_t)ms * 1000000u);
}

// Grades the tick that has just run, then hands control back to the driver. A live run stores its
// digest; a replay of the same tick is compared with the stored one and counted as same or
// changed. Needs an active match and the machine as the frame left it, since the digest is taken
// here.
void after_tick() {
    knet_rb_driver *d = nes_netplay_driver();
    if (bridge.last_admit == 1 || bridge.last_admit == 2) {
        // The master digest, which the driver publishes: the partitions are
        // taken only for the shot line.
        uint32_t digest = cycle_rollback_master_digest();
        bool replay = bridge.last_admit == 2;
        if (bridge.shot_tick == -2) {
            const char *v = plat_env("NES_NET_SHOT_TICK");
            bridge.shot_tick = v && v[0] ? atoi(v) : -1;
        }
        if (bridge.shot_tick >= 0 && bridge.current_tick == (uint32_t)bridge.shot_tick) {
            uint32_t parts[4];
            cycle_rollback_digests(parts);
            fprintf(stderr, "NET_TICK_DIGEST tick=%u %s master=%08x cpu_wram=%08x ppu=%08x apu_io_mods=%08x\n",
                    bridge.current_tick, replay ? "replay" : "live", parts[0], parts[1], parts[2], parts[3]);
            fflush(stderr);
        }
        if (bridge.digest_log) fprintf(bridge.digest_log, "%u %s %08x\n", bridge.current_tick, replay ? "replay" : "live", digest);
        grade_entry &g = bridge.grades[bridge.current_tick % GRADE_TABLE];
        if (!replay) {
            // A live run takes the slot over whatever it held, which drops the digest of the tick
            // 512 earlier.
            g = {bridge.current_tick, digest, 1};
        } else if (g.valid && g.tick == bridge.current_tick) {
            if (debug_rows())
                fprintf(stderr, "RB_REPLAY_GRADE tick=%u live=%08x replay=%08x\n", bridge.current_tick, g.digest, digest);
            if (g.digest == digest) bridge.replays_same++;
            else bridge.replays_changed++;
            // The replay's digest becomes the one to beat: with a live digest A and replays B and
            // B, the first replay counts as changed and the second as same.
            g.digest = digest;
        }
    }
    bridge.last_admit = 0;
    knet_rb_after_tick(d);
}

// Sorts a copy of the ring and picks by rank: with 200 samples, p50 is index 99 and p99 is index
// 197 (199 * 0.99 = 197.01, cut). An empty ring gives 0 for both. The ring's wrapped order does
// not matter, because the copy is sorted.
void percentiles(int ring, uint32_t *p50, uint32_t *p99) {
    uint64_t count = bridge.frame_count[ring];
    size_t n = (size_t)std::min<uint64_t>(count, FRAME_RING);
    *p50 = *p99 = 0;
    if (!n) return;
    // Static to keep 32 KB off the stack, so two calls must not overlap.
    static float sorted[FRAME_RING];
    memcpy(sorted, bridge.frame_us[ring], n * sizeof(float));
    std::sort(sorted, sorted + n);
    *p50 = (uint32_t)sorted[(n - 1) / 2];
    *p99 = (uint32_t)sorted[(size_t)((double)(n - 1) * 0.99)];
}

void summary() {
    knet_rb_driver *d = nes_netplay_driver();
    fprintf(stderr,
            "NETPLAY_DRIVER sim=%u episodes=%u invents=%u promotes=%u resim_ticks=%llu desyncs=%u replays_changed=%u "
            "replays_same=%u confirmed=%u rtt_ms=%u\n",
            knet_rb_sim(d), knet_rb_episodes(d), knet_rb_invents(d), knet_rb_promotes(d),
            (unsigned long long)knet_rb_resim_ticks(d), knet_rb_desyncs(d), bridge.replays_changed, bridge.replays_same,
            knet_rb_confirmed(d), knet_rb_rtt_ms(d));
    uint32_t l50, l99, r50, r99;
    percentiles(0, &l50, &l99);
    percentiles(1, &r50, &r99);
    fprintf(stderr, "NETPLAY_FIELDS live=%llu live_us p50=%u p99=%u replay=%llu replay_us p50=%u p99=%u\n",
            (unsigned long long)bridge.frame_count[0], l50, l99, (unsigned long long)bridge.frame_count[1], r50, r99);
    fflush(stderr);
    cycle_rollback_timing_line("netplay");
    fprintf(stderr, "RB_BRIDGE cycle_frame_returns=1 native_stack_snapshot=0\n");
    fflush(stderr);
}

}  // namespace

// A pure function of seed and tick, so a replay or a second run gets the same pad. With seed 0 and
// start 90, tick 92 gives 16, ticks 96 to 149 give 0, and tick 150 gives 1 + 128 + 64 = 193. The
// seed shifts the three cycles (180, 51 and 80 ticks) by different amounts, so seats with
// different seeds play differently.
uint8_t nes_netplay_test_pad(uint32_t s, uint32_t t0, uint32_t d) {
    if (d < t0) return 0;
    uint32_t e = d - t0;
    if (s == 0 && e < 6) return 16;
    if (e < 60) return 0;
    uint32_t button = (e + 17 * s) % 180 > 150 ? 2 : 1;
    if ((e + 11 * s) % 51 < 13) button += 128;
    return (uint8_t)((e + 7 * s) % 80 > 64 ? button : button + 64);
}

void nes_netplay_bridge_reset() {
    memset(bridge.rows, 0, sizeof bridge.rows);
    memset(bridge.published_rows, 0, sizeof bridge.published_rows);
    bridge.replay = 0;
    bridge.current_tick = 0;
    bridge.last_admit = 0;
    memset(bridge.grades, 0, sizeof bridge.grades);
    bridge.replays_same = bridge.replays_changed = 0;
    if (bridge.digest_log) fclose(bridge.digest_log);
    bridge.digest_log = nullptr;
    // The session must already be active when the reset runs, or no log is opened. Mode "w"
    // empties the file for each match. If opening fails, the match goes on without a log, as
    // after_tick() tests the pointer.
    if (const char *path = plat_env("NES_NET_DIGEST_LOG"); path && path[0] && nes_netplay_s.active) {
        bridge.digest_log = fopen(path, "w");
        if (!bridge.digest_log) fprintf(stderr, "nes_netplay: cannot write the digest log %s\n", path);
    }
}

// Takes the rows the driver settled on for a tick and holds them until nes_netplay_apply_input()
// writes them to the ports. Rows past the fourth are dropped, absent ones read as 0, and bits
// above the tenth are cut.
void nes_netplay_bridge_publish(uint32_t tick, const uint16_t *rows, int32_t count, int32_t replay) {
    int32_t n = count < 4 ? count : 4;
    uint16_t kept[4] = {};
    for (int32_t i = 0; i < n; i++) kept[i] = rows[i] & 0x3FF;
    memcpy(bridge.published_rows, kept, sizeof kept);
    bridge.current_tick = tick;
    if (debug_rows())
        fprintf(stderr, "RB_ROWS tick=%u replay=%d rows=%02x %02x %02x %02x\n", tick, replay, kept[0], kept[1],
                kept[2], kept[3]);
    nes_netplay_s.last_published = tick;
    // This flag makes nes_netplay_frame_end() finish the tick; a frame without a publish leaves
    // the driver alone.
    nes_netplay_s.published = 1;
    memset(bridge.rows, 0, sizeof bridge.rows);
    memcpy(bridge.rows, kept, sizeof(uint16_t) * (size_t)n);
    // Chooses the ring that nes_netplay_frame_end() files the frame's time under.
    bridge.replay = replay != 0;
}

// Packs this seat's row low byte first: row 0x0241 becomes 41, 02. A scripted row of 0 or more
// replaces the local pad. A spectator still sends a valid sample, with an empty row.
void nes_netplay_fill_sample(uint32_t tick, knet_input_sample *sample, void *session) {
    const nes_netplay_session *s = (const nes_netplay_session *)session;
    memset(sample, 0, sizeof *sample);
    sample->tick = tick;
    sample->length = 2;
    sample->valid = 1;
    uint16_t row = 0;
    if (!s->spectator) {
        int32_t scripted = nes_netplay_test_input_row(tick);
        row = scripted < 0 ? s->local_row : (uint16_t)scripted;
    }
    sample->data[0] = (uint8_t)row;
    sample->data[1] = (uint8_t)(row >> 8);
}

uint32_t nes_netplay_sim_tick() { return nes_netplay_active() ? knet_rb_sim(nes_netplay_driver()) : 0; }

// Returns 1 for a live tick, 2 for a replayed one and 0 when no frame may run now. Without a match
// it returns 1, so the frame loop runs freely.
int nes_netplay_frame_step() {
    nes_netplay_session &s = nes_netplay_s;
    if (!nes_netplay_active()) return 1;
    knet_rb_driver *d = nes_netplay_driver();
    // Pumped before the driver is asked, so that its answer can count what has just arrived.
    knet_link_pump(s.link);
    int r = knet_rb_admit(d);
    bridge.last_admit = r;
    if (r == 1 || r == 2) return r;
    uint32_t q = knet_rb_quiesce_state(d);
    // While the driver drains or has drained, a silent peer must not end the match as lost, so
    // this comes before the peer test.
    if (q >= 1 && q <= 3) return 0;
    if (!knet_link_is_running(s.link)) return 0;
    if (knet_link_peer_lost(s.link, 1500)) {
        knet_link_status st;
        knet_link_status_get(s.link, &st);
        // The second question, with a limit of 0 ms, tells a goodbye from mere silence.
        bool bye = knet_link_peer_lost(s.link, 0) != 0;
        if (!s.ended) {
            fprintf(stderr, "nes_netplay: peer gone (%s; packets_rx=%u state_busy=%d) — %s\n",
                    bye ? "BYE" : "silent 1.5 s", st.rx_count, (int)st.busy, nes_netplay_what_follows());
            fflush(stderr);
        }
        // A goodbye is a player who left; silence is a connection lost.
        nes_netplay_end_with(bye ? "peer_left" : "peer_disconnected");
    }
    return 0;
}

void nes_netplay_idle() {
    if (nes_netplay_active()) knet_link_pump(nes_netplay_s.link);
}

// Gate before each frame: checks the tick limit, builds the local row and asks for a tick. A
// result of 0 means the caller must not run a frame.
int nes_netplay_admit_frame_ex(uint32_t pad, uint32_t extra) {
    knet_rb_driver *d = nes_netplay_active() ? nes_netplay_driver() : nullptr;
    long long limit = leading_decimal("NES_NET_MATCH_TICKS");
    // Reached on every call past the limit; the drain request ignores repeats, because it acts in
    // quiesce state 0 alone. With a limit of 600 it first fires at sim tick 600.
    if (d && limit > 0 && nes_netplay_sim_tick() >= (uint64_t)limit) nes_netplay_request_drain();
    uint32_t q = knet_rb_quiesce_state(d);
    // State 1 passes on purpose: the drain still needs the driver to admit ticks.
    if (q == 2 || q == 3 || nes_netplay_s.ended) return 0;
    if (const char *v = plat_env("NES_NET_TEST_PAD"); v && v[0]) {
        uint32_t seed = (uint32_t)strtoul(v, nullptr, 10), start = 90;
        if (const char *colon = strchr(v, ':')) start = (uint32_t)strtoul(colon + 1, nullptr, 10);
        pad = nes_netplay_test_pad(seed, start, nes_netplay_sim_tick());
    }
    // Set before the step, because nes_netplay_fill_sample() reads local_row. Extra 2 with pad
    // 0x41 gives 0x241; the mask drops extra bits above the second.
    nes_netplay_s.local_row = (uint16_t)((extra * 256 + pad) & 0x3FF);
    test_stall();
    int r = nes_netplay_frame_step();
    if (r == 1 || r == 2) {
        cycle_rollback_invalidate();
        // Start of the frame's time; nes_netplay_frame_end() takes the difference.
        bridge.admit_ns = plat_monotonic_ns();
    }
    return r;
}

int nes_netplay_admit_frame(uint32_t pad) { return nes_netplay_admit_frame_ex(pad, 0); }

bool nes_netplay_frame_is_replay() { return bridge.replay != 0; }

bool nes_netplay_pace_restart() {
    return nes_netplay_active() && knet_rb_take_pace_restart(nes_netplay_driver());
}

// Splits each row into pad byte and two extra bits. All four seats reach the game module, while
// the machine has two ports. The ports are set last, from the same array game_module_input() was
// given, so they get whatever it leaves there.
void nes_netplay_apply_input(uint8_t pads[2]) {
    uint8_t bytes[4];
    uint32_t extra[4];
    for (int i = 0; i < 4; i++) {
        bytes[i] = (uint8_t)bridge.rows[i];
        extra[i] = (uint32_t)(bridge.rows[i] >> 8) & 3;
    }
    game_module_set_extra_inputs(extra, 4);
    game_module_set_pads(bytes, 4);
    pads[0] = bytes[0];
    pads[1] = bytes[1];
    game_module_input(pads);
    cyc_machine_set_pad(0, pads[0]);
    cyc_machine_set_pad(1, pads[1]);
}

void nes_netplay_frame_end() {
    // Comes first, so that the digest in after_tick() is taken from the finished frame and not
    // from an earlier state.
    cycle_rollback_invalidate();
    int ring = bridge.replay ? 1 : 0;
    bridge.frame_us[ring][bridge.frame_count[ring] % FRAME_RING] = (float)((plat_monotonic_ns() - bridge.admit_ns) / 1000.0);
    bridge.frame_count[ring]++;
    if (nes_netplay_active() && nes_netplay_s.published) {
        // Cleared before the tick is finished, so a publish made from within after_tick() would
        // not be lost.
        nes_netplay_s.published = 0;
        after_tick();
    }
}

void nes_netplay_request_drain() {
    knet_rb_driver *d = nes_netplay_driver();
    if (!nes_netplay_active() || knet_rb_quiesce_state(d) != 0) return;
    fprintf(stderr, "nes_netplay: match tick limit — draining rollback\n");
    fflush(stderr);
    knet_rb_request_quiesce(d);
}

// State 1, the drain itself, does not count as over, so the caller keeps stepping until the driver
// reaches 2 or 3.
bool nes_netplay_match_over() {
    uint32_t q = knet_rb_quiesce_state(nes_netplay_active() ? nes_netplay_driver() : nullptr);
    return q == 2 || q == 3 || nes_netplay_s.ended;
}

// The final state and the summary need the live session and driver, so both come before the
// teardown.
void nes_netplay_end() {
    if (nes_netplay_active()) {
        if (const char *path = plat_env("NES_NET_FINAL_STATE"); path && path[0]) {
            size_t size = 0;
            const uint8_t *blob = cycle_rollback_save(&size);
            FILE *f = blob ? fopen(path, "wb") : nullptr;
            bool ok = f && fwrite(blob, 1, size, f) == size;
            // Buffered bytes may fail to reach the disk until the close, so its result counts as
            // well.
            if (f && fclose(f) != 0) ok = false;
            if (!ok) fprintf(stderr, "[cycle rollback] cannot write final state %s\n", path);
        }
        summary();
    }
    if (bridge.digest_log) {
        fclose(bridge.digest_log);
        bridge.digest_log = nullptr;
    }
    nes_netplay_teardown();
    bridge.replay = 0;
}
