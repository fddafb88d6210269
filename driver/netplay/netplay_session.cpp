// Starting and tearing down an online match: the settings checked, the
// session configuration agreed, the peer link created, the rollback driver
// bound to this machine and started. Every refusal leaves a reason word.
//
// [SECTION] Session record and scripted input
// [SECTION] The NES host of the rollback driver
// [SECTION] Start and teardown
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/game_module.h"
#include "driver/session_text.h"
#include "driver/state.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "net/session/link/knet_link.h"
#include "net/session/netplay.h"
#include "net/session/nes/cycle_rollback.h"
#include "driver/netplay/netplay_internal.h"
#include "net/session/rollback/knet_rb.h"
#include "net/session/rollback/knet_snap.h"
#include "platform/plat.h"

nes_netplay_session nes_netplay_s;

namespace {

// ---- [SECTION] Session record and scripted input ---------------------------

struct test_input_entry {
    uint32_t tick;
    uint16_t row;
};
constexpr int TEST_INPUT_MAX = 4096;
test_input_entry test_input[TEST_INPUT_MAX];
int test_input_count = 0;

// The reason text survives teardown; the next start clears it.
char reason_text[96] = "";

int refuse_start(const char *word, int code) {
    nes_netplay_set_reason(word);
    return code;
}

}  // namespace

void nes_netplay_set_reason(const char *word) {
    snprintf(reason_text, sizeof reason_text, "%s", word ? word : "");
    snprintf(nes_netplay_s.reason_text, sizeof nes_netplay_s.reason_text, "%s", reason_text);
}

void nes_netplay_end_with(const char *reason) {
    if (nes_netplay_s.ended) return;
    nes_netplay_s.ended = 1;
    snprintf(nes_netplay_s.end_reason, sizeof nes_netplay_s.end_reason, "%s", reason);
    nes_netplay_set_reason(reason);
}

void nes_netplay_clear_test_input() { test_input_count = 0; }

bool nes_netplay_read_test_input(const char *path) {
    test_input_count = 0;
    FILE *f = fopen(path, "r");
    if (!f) return false;
    char line[130];
    bool ok = true;
    while (ok && fgets(line, sizeof line, f)) {
        size_t n = strlen(line);
        // A line longer than 127 characters is a bad line, not two.
        if (n == sizeof line - 1 && line[n - 1] != '\n') {
            ok = false;
            break;
        }
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
        unsigned tick = 0, pad = 0, extra = 0;
        char more;
        if (sscanf(line, "%u %x %x %c", &tick, &pad, &extra, &more) != 3 || pad > 0xFF || extra > 3 ||
            test_input_count == TEST_INPUT_MAX ||
            (test_input_count > 0 && tick <= test_input[test_input_count - 1].tick)) {
            ok = false;
            break;
        }
        test_input[test_input_count++] = {tick, (uint16_t)(extra * 256 + pad)};
    }
    fclose(f);
    if (!ok) test_input_count = 0;
    return ok;
}

int32_t nes_netplay_test_input_row(uint32_t tick) {
    if (test_input_count == 0) return -1;
    int32_t row = 0;
    for (int i = 0; i < test_input_count && test_input[i].tick <= tick; i++) row = test_input[i].row;
    return row;
}

// ---- [SECTION] The NES host of the rollback driver --------------------------

namespace {

knet_rb_driver *driver = nullptr;
knet_snap_ring *ring = nullptr;

bool host_snap_save(void *, uint32_t tick) {
    return ring && knet_snap_capture(ring, tick, &cycle_rollback_snap_host);
}
bool host_snap_load(void *, uint32_t tick) {
    return ring && knet_snap_restore(ring, tick, &cycle_rollback_snap_host) == 1;
}
bool host_snap_has(void *, uint32_t tick) { return ring && knet_snap_find(ring, tick, nullptr); }
bool host_snap_oldest(void *, uint32_t *out) {
    if (!ring || knet_snap_count(ring) == 0) return false;
    *out = knet_snap_oldest(ring);
    return true;
}
void host_snap_drop_after(void *, uint32_t tick) {
    if (ring) knet_snap_drop_after(ring, tick);
}
int host_publish(void *, uint32_t tick, const knet_rb_row *rows, int32_t count, int32_t replay) {
    uint16_t buttons[KNET_RB_SEATS] = {};
    int32_t n = count < KNET_RB_SEATS ? count : KNET_RB_SEATS;
    for (int32_t i = 0; i < n; i++) buttons[i] = rows[i].buttons;
    nes_netplay_bridge_publish(tick, buttons, n, replay);
    return 1;
}
void host_resim_begin(void *) {}
void host_resim_end(void *) {}
uint32_t host_digest_master(void *) { return cycle_rollback_master_digest(); }
void host_digest_parts(void *, uint32_t out[4]) { cycle_rollback_digests(out); }
void host_decode(void *, int32_t, const knet_input_sample *in, knet_rb_row *out) {
    if (in->length == 2) {
        out->buttons = (uint16_t)((in->data[1] & 3) * 256 + in->data[0]);
    } else {
        out->buttons = 0;
        out->present = 0;
    }
    out->axis_x = out->axis_y = 0;
    out->extra = 0;
}
void host_normalize(void *, int32_t, knet_rb_row *row) {
    row->buttons = row->buttons == 0xFFFF ? 0 : row->buttons & 0x3FF;
    row->axis_x = row->axis_y = 0;
    row->extra = 0;
}
void host_neutral(void *, int32_t, knet_rb_row *out, const knet_input_sample *) { out->buttons = 0; }
void host_boot_taken(void *, uint32_t, const uint32_t *) {
    uint32_t d[4];
    cycle_rollback_digests(d);
    fprintf(stderr, "nes_netplay: RB boot parts master=%08x cpu_wram=%08x ppu=%08x apu_io_mods=%08x\n", d[0], d[1],
            d[2], d[3]);
    cyc_cpu_snapshot c;
    cyc_machine_cpu_snapshot(&c);
    fprintf(stderr, "nes_netplay: RB boot taken at frame=%llu cycles=%llu resume_pc=$%04X charged=%d\n",
            (unsigned long long)cyc_frame_count, (unsigned long long)cyc_machine_cycles(), c.pc, 0);
    fflush(stderr);
}
void host_return_to_lobby(void *) {
    const char *reason = knet_rb_refusal(driver);
    if (!reason) reason = "refused";
    fprintf(stderr, "nes_netplay: match refused (%s) — %s\n", reason, nes_netplay_what_follows());
    fflush(stderr);
    // A refused boot names the part of the state that differs, so that the
    // room can say it instead of guessing at a cause.
    char named[96];
    if (const char *part = knet_rb_boot_partition(driver)) {
        snprintf(named, sizeof named, "%s:%s", reason, part);
        reason = named;
    }
    nes_netplay_end_with(reason);
}
uint32_t host_now(void *) { return (uint32_t)knet_snap_now_ms(); }

const knet_rb_host nes_host = {
    nullptr,
    host_snap_save,
    host_snap_load,
    host_snap_has,
    host_snap_oldest,
    host_snap_drop_after,
    host_publish,
    nullptr,
    host_resim_begin,
    host_resim_end,
    host_digest_master,
    host_digest_parts,
    host_decode,
    host_normalize,
    host_neutral,
    nullptr,
    host_boot_taken,
    host_return_to_lobby,
    nullptr,
    host_now,
};

// A full-string decimal within the range, else the fallback.
int32_t env_decimal(const char *name, long long lo, long long hi, int32_t fallback) {
    long long v;
    return plat_env_int(name, lo, hi, &v) ? (int32_t)v : fallback;
}

// The session text as the host writes it; the apply of a guest compares.
int modset_apply(const char *host_text, char *reason, int size) {
    char own[512];
    nes_session_write_text(own, sizeof own);
    if (host_text && !strcmp(host_text, own)) return 0;
    if (reason && size > 0) snprintf(reason, (size_t)size, "session configuration differs from the host's");
    return 1;
}

int modset_adopt(const char *, char *buffer, int size) {
    if (buffer && size > 0) snprintf(buffer, (size_t)size, "session configurations are applied at launch, not adopted");
    return 1;
}

// The frame's pad record and extra values travel in the blob's trailer.
bool machine_save(uint8_t **buffer, size_t *capacity, size_t *size, char *error, size_t error_size) {
    cyc_state_buffer out = {*buffer, 0, *capacity, false};
    const bool ok = cyc_state_save_into(&out, error, error_size);
    *buffer = out.data;
    *capacity = out.capacity;
    *size = ok ? out.length : 0;
    return ok;
}
bool machine_save_spans(uint8_t **buffer, size_t *capacity, size_t *size, cycle_rollback_span *spans, size_t max,
                        size_t *count, char *error, size_t error_size) {
    cyc_state_buffer out = {*buffer, 0, *capacity, false};
    const bool ok = cyc_state_save_spans(&out, spans, max, count, error, error_size);
    *buffer = out.data;
    *capacity = out.capacity;
    *size = ok ? out.length : 0;
    return ok;
}
bool machine_load(const uint8_t *state, size_t size, char *error, size_t error_size) {
    return cyc_state_load_buffer(state, size, error, error_size);
}
// The ring's packed snapshots: the bulk of a state is unpacked straight into the machine.
bool machine_load_from(const cycle_rollback_source *source, char *error, size_t error_size) {
    return cyc_state_load_reader(source, error, error_size);
}
void machine_get_inputs(cycle_rollback_inputs *out) {
    memcpy(out->pads, game_module_pad_record, 4);
    for (int i = 0; i < 4; i++) out->extra[i] = (uint8_t)(game_module_extra_inputs[i] & 3);
}
void machine_set_inputs(const cycle_rollback_inputs *in) {
    uint32_t extra[4];
    for (int i = 0; i < 4; i++) extra[i] = in->extra[i];
    game_module_set_extra_inputs(extra, 4);
    game_module_set_pads(in->pads, 4);
}
const cycle_rollback_machine nes_machine = {machine_save,       machine_load, machine_get_inputs, machine_set_inputs,
                                            game_module_after_state_load, machine_load_from, machine_save_spans};

}  // namespace

void nes_netplay_install_machine() { cycle_rollback_set_machine(&nes_machine); }

knet_rb_driver *nes_netplay_driver() {
    if (!driver) driver = knet_rb_create();
    return driver;
}

bool nes_netplay_driver_start() {
    knet_rb_driver *d = nes_netplay_driver();
    if (d) knet_rb_stop(d);
    knet_snap_free(ring);
    ring = nullptr;
    nes_netplay_bridge_reset();
    if (!d) {
        fprintf(stderr, "nes_netplay: RB start refused — could not allocate the rollback driver\n");
        return false;
    }
    const char *depth_name = plat_env("NES_RB_SNAP_DEPTH") ? "NES_RB_SNAP_DEPTH" : "KNET_RB_SNAP_DEPTH";
    int32_t depth = env_decimal(depth_name, 16, 240, 40);
    ring = knet_snap_create((uint32_t)depth);
    if (!ring) return false;
    nes_netplay_session &s = nes_netplay_s;
    knet_rb_config c = {};
    c.session = &s.link;
    c.slot = &s.slot;
    c.seats = &s.seats;
    c.delay = &s.delay;
    c.prediction = &s.prediction;
    c.force_turn = 0;
    c.seat_mask = s.seat_mask;
    c.replay_shape = 1;
    c.tick_us = (uint32_t)(cyc_machine_frame_period() * 1e6 + 0.5);
    c.part_names[0] = "cpu_wram";
    c.part_names[1] = "ppu";
    c.part_names[2] = "apu_io_mods";
    c.snap_depth = depth;
    c.log_name = "nes_netplay";
    c.env_prefix = "NES_RB";
    c.inject_bits = (uint16_t)env_decimal("NES_RB_INJECT_BITS", 1, 1023, 144);
    if (!knet_rb_start(d, &c, &nes_host)) {
        knet_snap_free(ring);
        ring = nullptr;
        return false;
    }
    return true;
}

void nes_netplay_driver_stop() {
    if (driver) knet_rb_stop(driver);
    knet_snap_free(ring);
    ring = nullptr;
}

// ---- [SECTION] Start and teardown ----------------------------------------------

namespace {

// A seat aimed at a peer whose match will not start here says the match's
// goodbye to that peer: the other program took the same start and is on its
// way into the match, where it would wait out the connection's whole limit
// for a seat that never comes. The goodbye goes again until that program's
// link holds its port and answers, for at most this long, from the frame
// loops' pump (knet_farewell_pump): the frames go on meanwhile.
constexpr uint32_t UNSTARTED_GOODBYE_MS = 2000;

void goodbye_said(const knet_farewell_request *r, int heard, uint32_t ms) {
    fprintf(stderr, "nes_netplay: the match does not start here; goodbye said to %s (%s after %u ms)\n", r->peer,
            heard > 0 ? "heard" : "unanswered", (unsigned)ms);
    fflush(stderr);
}

// What both seats of a match know beyond its session id: the image they
// run. It vouches for a goodbye that cannot come from this seat's match port
// (another program holds it).
uint32_t farewell_key(uint32_t session) {
    const char *rom = nes_netplay_rom_sha256();
    if (!rom || !rom[0]) return 0;
    char text[96];
    int n = snprintf(text, sizeof text, "%s/%u", rom, (unsigned)session);
    uint32_t key = knet_fnv1a32(text, (size_t)n);
    return key ? key : 1;
}

void say_goodbye(const char *peer, uint32_t session, uint8_t sender) {
    knet_farewell_request r = {};
    snprintf(r.peer, sizeof r.peer, "%s", peer);
    r.magic = KNET_MAGIC;
    r.session = session;
    r.sender = sender;
    r.key = farewell_key(session);
    r.limit_ms = UNSTARTED_GOODBYE_MS;
    r.done = goodbye_said;
    knet_farewell_begin(&r);
}

void say_goodbye_unstarted(const nes_netplay_settings *settings) {
    if (settings->relay || settings->spectator || !settings->peer[0]) return;
    const uint32_t session = settings->session_id ? (uint32_t)settings->session_id : 1;
    say_goodbye(settings->peer, session, (uint8_t)(settings->slot < 0 ? 0 : settings->slot > 7 ? 7 : settings->slot));
}

}  // namespace

int nes_netplay_start(const nes_netplay_settings *settings, const char *image_path) {
    nes_netplay_bridge_reset();
    if (!settings || !settings->enabled) return 0;
    nes_netplay_register_session_keys();
    int r = -1;
    if (nes_netplay_hash_rom(image_path)) {
        cycle_rollback_invalidate();
        r = nes_netplay_start_session(settings);
    }
    if (r != 0) say_goodbye_unstarted(settings);
    return r;
}

namespace {

// The seat count this build routes and a transport it carries; 0 or the
// refusal's code.
int check_start_request(const nes_netplay_settings *settings, int32_t seats) {
    if (seats > 2) {
        fprintf(stderr, "nes_netplay: %d seats requested but this build routes %d — refusing to start\n", seats, 2);
        return refuse_start("seats_unsupported", -1);
    }
    if (settings->transport == 1) {
        fprintf(stderr,
                "nes_netplay: ICE transport requested, but this build carries LAN / lobby-relay UDP only — refusing "
                "rather than falling back\n");
        return refuse_start("ice_not_built", -4);
    }
    return 0;
}

// The session's text: a given "sha256:" reference is only expected; a given
// text is referenced; the host applies its text (its own when none is given)
// and keeps it as written back. 0 or the refusal's code.
int settle_session_text(nes_netplay_session &s, const nes_netplay_settings *settings, bool host) {
    char given[512];
    snprintf(given, sizeof given, "%s", settings->session_config);
    if (!strncmp(given, "sha256:", 7)) {
        if (strlen(given) != 50) return refuse_start("session_reference_invalid", -6);
        snprintf(s.expected_reference, sizeof s.expected_reference, "%s", given);
        given[0] = 0;
    } else if (given[0]) {
        nes_netplay_session_reference(given, s.expected_reference);
    }
    if (!host) return 0;
    if (!given[0]) {
        int n = nes_session_write_host_text(given, sizeof given);
        if (n < 1 || n > 511) return refuse_start("session_config_size", -6);
    }
    char error[160] = "";
    if (!nes_session_apply_text(given, error, sizeof error)) {
        fprintf(stderr, "nes_netplay: cannot apply session: %s\n", error);
        return refuse_start("session_config_refused", -6);
    }
    int n = nes_session_write_text(s.session_text, sizeof s.session_text);
    if (n < 1 || n > 511) return refuse_start("session_config_size", -6);
    char reference[64];
    nes_netplay_session_reference(s.session_text, reference);
    if (s.expected_reference[0] && strcmp(s.expected_reference, reference) != 0)
        return refuse_start("session_reference_changed", -6);
    return 0;
}

// The link's configuration: seats, delay, and the seat (a spectator's is past
// the players', with its relay slot). 0 or the refusal's code.
int link_config_for(const nes_netplay_settings *settings, int32_t seats, bool spectator, knet_link_config *lc) {
    *lc = {};
    lc->seats = (uint8_t)seats;
    lc->redundancy = 3;
    lc->magic = KNET_MAGIC;
    lc->session_id = settings->session_id ? (uint32_t)settings->session_id : 1;
    lc->seat_mask = settings->occupied_mask;
    lc->farewell_key = farewell_key(lc->session_id);
    lc->delay = (uint8_t)(settings->delay < 0 ? 0 : settings->delay > 20 ? 20 : settings->delay);
    if (spectator) {
        if (settings->spectator_slot < seats || settings->spectator_slot > 255) {
            fprintf(stderr, "nes_netplay: spectator without a usable relay slot (%d, seats=%d) — refusing to start\n",
                    settings->spectator_slot, seats);
            return refuse_start("spectator_slot", -1);
        }
        if (!settings->relay) {
            fprintf(stderr, "nes_netplay: spectating needs the lobby server's UDP input relay — refusing to start\n");
            return refuse_start("spectator_needs_relay", -5);
        }
        lc->seat = (uint8_t)seats;
        lc->relay_slot = (uint8_t)settings->spectator_slot;
    } else {
        int32_t slot = settings->slot < 0 ? 0 : settings->slot >= seats ? seats - 1 : settings->slot;
        lc->seat = (uint8_t)slot;
        lc->relay_slot = 0;
    }
    return 0;
}

// The link made and its transport started. 0 or the refusal's code.
int open_link(nes_netplay_session &s, const nes_netplay_settings *settings, const knet_link_config &lc) {
    knet_link_callbacks cb = {};
    cb.fill_row = nes_netplay_fill_sample;
    cb.hook = [](void *) {};
    cb.user = &nes_netplay_s;
    s.link = knet_link_create(&lc, &cb);
    if (!s.link) return refuse_start("session_create", -2);
    s.relay = settings->relay ? 1 : 0;
    if (knet_link_start(s.link, settings->bind, settings->peer) != 0) {
        knet_link_free(s.link);
        s.link = nullptr;
        return refuse_start("transport_start", -3);
    }
    return 0;
}

// The session's record from the settings and the link it runs on.
void adopt_settings(nes_netplay_session &s, const nes_netplay_settings *settings, const knet_link_config &lc,
                    int32_t seats, bool spectator) {
    s.slot = lc.seat;
    s.active = 1;
    s.seats = seats;
    s.spectator = spectator ? 1 : 0;
    int32_t override_player = nes_netplay_input_player_override();
    s.input_player = override_player >= 0 ? override_player : settings->input_player;
    s.delay = lc.delay;
    s.prediction = settings->prediction == 0 ? 0 : settings->prediction < 2 ? 2 : settings->prediction > 32 ? 32
                                                                                                          : settings->prediction;
    s.rollback = settings->rollback ? 1 : 0;
    s.seat_mask = settings->occupied_mask;
    s.session_id = (int32_t)lc.session_id;
    snprintf(s.peer, sizeof s.peer, "%s", settings->peer);
    s.start_ms = (uint32_t)(plat_monotonic_ns() / 1000000);
    long long sync;
    s.sram_sync = nes_netplay_parse_prefixed(plat_env("NES_NET_SRAM_SYNC"), &sync) ? (sync != 0) : -1;
    plat_set_env("NES_RB_LOCKSTEP", s.rollback ? "" : "1");
}

// The machine and the rollback driver behind the link; on failure the link
// is closed again. 0 or the refusal's code.
int start_driver(nes_netplay_session &s) {
    nes_netplay_settings_attach(&s.input_player, &s.active, &s.last_published);
    nes_netplay_install_machine();
    knet_rb_driver *d = nes_netplay_driver();
    if (d) {
        knet_rb_set_identity(d, nes_netplay_build_fold(), nes_netplay_rom_fold());
        knet_rb_set_mod_set(d, s.session_text, modset_apply, modset_adopt);
    }
    if (nes_netplay_driver_start()) return 0;
    fprintf(stderr,
            "nes_netplay: rollback driver failed to start — refusing the session (there is no other admit "
            "path)\n");
    nes_netplay_settings_attach(nullptr, nullptr, nullptr);
    knet_link_free(s.link);
    s.link = nullptr;
    s.active = 0;
    return refuse_start("driver_start", -7);
}

void print_started(const nes_netplay_session &s, const nes_netplay_settings *settings) {
    char packed[512];
    nes_session_pack(s.session_text, packed, sizeof packed);
    fprintf(stderr,
            "nes_netplay: started transport=%s slot=%d slots=%d spectator=%d session=%u delay=%u prediction=%d "
            "mode=%s bind=%s peer=%s identity=%s rom=%.16s session_config=\"%s\"\n",
            s.relay ? "relay" : "lan", s.slot, s.seats, s.spectator, (unsigned)s.session_id, (unsigned)s.delay,
            s.prediction, s.rollback ? "rollback" : "lockstep", settings->bind,
            settings->peer[0] ? settings->peer : "(hub)", nes_netplay_build_id(), nes_netplay_rom_sha256(), packed);
    fflush(stderr);
}

}  // namespace

int nes_netplay_start_session(const nes_netplay_settings *settings) {
    if (!settings || !settings->enabled) return -1;
    if (const char *path = plat_env("NES_NET_TEST_INPUT"); path && path[0]) {
        if (!nes_netplay_read_test_input(path)) return refuse_start("test_input_invalid", -1);
    } else {
        nes_netplay_clear_test_input();
    }
    if (nes_netplay_s.active || nes_netplay_s.link) nes_netplay_teardown();
    memset(&nes_netplay_s, 0, sizeof nes_netplay_s);
    reason_text[0] = 0;
    nes_netplay_session &s = nes_netplay_s;
    const int32_t seats = settings->seats < 2 ? 2 : settings->seats;
    if (int r = check_start_request(settings, seats)) return r;
    const bool spectator = settings->spectator != 0;
    const bool host = !spectator && settings->slot == 0;
    if (int r = settle_session_text(s, settings, host)) return r;
    int32_t players = nes_netplay_profile_players();
    uint32_t all = (1u << seats) - 1;
    if (players && (seats != players || (settings->occupied_mask != 0 && settings->occupied_mask != all)))
        return refuse_start("profile_player_count", -6);
    knet_link_config lc;
    if (int r = link_config_for(settings, seats, spectator, &lc)) return r;
    if (int r = open_link(s, settings, lc)) return r;
    adopt_settings(s, settings, lc, seats, spectator);
    if (int r = start_driver(s)) return r;
    print_started(s, settings);
    return 0;
}

void nes_netplay_teardown() {
    nes_netplay_session &s = nes_netplay_s;
    nes_netplay_driver_stop();
    nes_netplay_settings_attach(nullptr, nullptr, nullptr);
    if (s.link) {
        // A link that never heard its peer may have said its goodbye before
        // the peer's link held its port (both programs were on their way into
        // the match): it goes again until heard. Not after the connection's
        // whole limit passed in silence: nobody is there.
        const bool unheard = s.link->rx_count == 0 && !s.link->peer_bye && !s.relay && !s.spectator && s.peer[0] &&
                             strcmp(reason_text, "connect_timeout") != 0;
        const uint32_t session = s.link->config.session_id;
        const uint8_t sender = s.link->wire_id;
        knet_link_bye(s.link);
        knet_link_free(s.link);
        s.link = nullptr;
        if (unheard) say_goodbye(s.peer, session, sender);
    }
    nes_session_reset_all();
    free(s.boot_packet);
    memset(&s, 0, sizeof s);
}

void nes_netplay_say_goodbye() {
    if (nes_netplay_s.link) knet_link_bye(nes_netplay_s.link);
}

bool nes_netplay_active() { return nes_netplay_s.active == 1 && nes_netplay_s.link; }
int32_t nes_netplay_local_slot() { return nes_netplay_active() ? nes_netplay_s.slot : -1; }
int32_t nes_netplay_input_player() { return nes_netplay_active() ? nes_netplay_s.input_player : 0; }
const char *nes_netplay_end_reason() { return reason_text; }

namespace {

char peer_name[64] = "";

}  // namespace

void nes_netplay_set_peer_name(const char *name) { snprintf(peer_name, sizeof peer_name, "%s", name ? name : ""); }

bool nes_netplay_status_line(char *out, size_t size) {
    if (!out || size == 0) return false;
    out[0] = 0;
    if (!nes_netplay_active() || !driver) return false;
    const char *who = peer_name[0] ? peer_name : "the other player";
    snprintf(out, size, "Online with %s  |  %u ms  |  %llu rollback frames", who, knet_rb_rtt_ms(driver),
             (unsigned long long)knet_rb_resim_ticks(driver));
    return true;
}

int nes_netplay_fork_digests(uint32_t *local, uint32_t *peer) {
    if (!driver || !driver->fork_seen) return 0;
    if (local) *local = driver->fork_local;
    if (peer) *peer = driver->fork_peer;
    return 1;
}

int nes_netplay_fork_info(uint32_t *tick, const char **partition) {
    if (!driver || !driver->fork_seen) return 0;
    if (tick) *tick = driver->fork_tick;
    if (partition) *partition = driver->fork_partition ? driver->fork_partition : "?";
    return 1;
}
