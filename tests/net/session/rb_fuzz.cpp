/*
 * Plays a group of two or three rollback seats and lets the input bytes choose between well-formed
 * rollback messages put in a seat's inbox and passes of all the seats' loops. Field values are
 * drawn mostly from the receiving driver's own epochs and ticks, so that messages get past the
 * first checks. An injected message is acted on only when a later pass pumps the links, and the
 * invariants are tested after every pass. A run ends with 200 passes of 5 ms, one second against a
 * 300 ms time-out.
 */
#include "rb_fuzz.h"

#include "fuzz_reader.h"
#include "net/session/link/knet_wire.h"
#include "net/session/rb_kit.h"

namespace {

constexpr uint32_t SESSION = 0x5E5510A5;
constexpr uint32_t TIMEOUT_MS = 300;
// A stage is checked at the admit after its time-out, one iteration later.
constexpr uint32_t SLACK_MS = 20;

// The low two bits of the byte pick the source, the next three a seat and the top three a step
// past that seat's highest serial. An epoch is serial * 8 + seat: byte 0x46 with high_serial[1] =
// 4 gives case 2, seat 1, step 2 and so (4 + 1 + 2) * 8 + 1 = 57.
uint32_t pick_epoch(fuzz_reader &in, const knet_rb_driver *d) {
    uint8_t how = in.byte();
    uint32_t seat = (how >> 2) % 8;
    switch (how % 4) {
        case 0:
            return d->ep.epoch;
        case 1:
            return d->deferred.epoch;
        case 2:
            return ((d->high_serial[seat] + 1 + (how >> 5)) << 3) | seat;
        default:
            return in.u32();
    }
}

// The step is 0 to 63, so case 0 reaches back from the current tick and cases 1 and 2 span 8
// before to 55 after. Byte 0x15 gives load + 5 - 8, three ticks before the load. Near tick 0 the
// unsigned result wraps to a huge tick, which is a wanted input too.
uint32_t pick_tick(fuzz_reader &in, const knet_rb_driver *d) {
    uint8_t how = in.byte();
    uint32_t step = how >> 2;
    switch (how % 4) {
        case 0:
            return d->sim - step;
        case 1:
            return d->ep.load + step - 8;
        case 2:
            return d->ep.target + step - 8;
        default:
            return in.u32();
    }
}

bool invariants(rb_group &g) {
    const uint32_t now = (uint32_t)g.clock.now;
    for (rb_seat *s : g.seats) {
        const knet_rb_driver *d = s->driver;
        if (d->stage > KNET_RB_TIPHOLD) return false;
        // The unsigned difference stays right when the 32-bit clock wraps. An age of 320 ms still
        // passes; 321 fails.
        if (d->stage != KNET_RB_IDLE && now - d->stage_start_ms > TIMEOUT_MS + SLACK_MS)
            return false;
        // A deferred episode has half the time-out: 150 ms plus the slack.
        if (d->deferred.active && now - d->deferred.since_ms > TIMEOUT_MS / 2 + SLACK_MS)
            return false;
        if (d->stage == KNET_RB_IDLE &&
            (d->replay_open || s->toy.resim_begins != s->toy.resim_ends))
            return false;
    }
    return true;
}

// Messages of one kind, sealed, into the link of seat `to`.
void inject(rb_group &g, fuzz_reader &in, uint8_t op) {
    const int to = in.byte() % (int)g.seats.size();
    const knet_rb_driver *d = g.seats[(size_t)to]->driver;
    // Sender, slot and seat numbers run to 9, beyond the seats in the group, so that out-of-range
    // ones are tried.
    const uint8_t sender = in.byte() % 10;
    uint8_t b[KNET_MAX_DATAGRAM];
    int32_t n = 0;
    switch (op) {
        case 0: {
            uint8_t slot = in.byte() % 10, kind = in.byte() % 8, flags = in.byte() % 4;
            // Draws go into locals because C++ leaves the order of evaluating call arguments open;
            // two draws in one call could make the same input mean different messages under
            // different compilers.
            uint32_t epoch = pick_epoch(in, d), mismatch = pick_tick(in, d),
                     load = pick_tick(in, d);
            n = knet_wire_encode_rb_sync(b, sizeof b, KNET_MAGIC, SESSION, sender, slot, kind,
                                         flags, epoch, mismatch, load, pick_tick(in, d));
            break;
        }
        case 1: {
            knet_rb_row rows[KNET_MAX_SEAL_ROWS] = {};
            uint8_t seat = in.byte() % 10;
            // Both an empty and a full set of rows can come up.
            int count = in.byte() % (KNET_MAX_SEAL_ROWS + 1);
            uint32_t epoch = pick_epoch(in, d), load = pick_tick(in, d), target = pick_tick(in, d);
            uint32_t offset = in.byte() % 2 ? in.byte() % 80 : in.u32();
            for (int i = 0; i < count; i++) {
                // One byte fills a row: 0x1A gives buttons 0x82, predicted and present set, extra
                // clear.
                uint8_t f = in.byte();
                rows[i].buttons = (uint16_t)(0x80 + (f & 7));
                rows[i].predicted = (f >> 3) & 1;
                rows[i].present = (f >> 4) & 1;
                rows[i].extra = (f >> 5) & 1;
            }
            n = knet_wire_encode_rb_seal_rows(b, sizeof b, KNET_MAGIC, SESSION, sender, seat, count,
                                              epoch, load, target, offset, rows);
            break;
        }
        case 2: {
            uint32_t epoch = pick_epoch(in, d), load = pick_tick(in, d);
            const uint32_t parts[3] = {in.u32(), 0, 0};
            n = knet_wire_encode_rb_baseline(b, sizeof b, KNET_MAGIC, SESSION, sender, epoch, load,
                                             in.u32(), parts);
            break;
        }
        case 3: {
            uint32_t epoch = pick_epoch(in, d), target = pick_tick(in, d);
            n = knet_wire_encode_rb_post(b, sizeof b, KNET_MAGIC, SESSION, sender, true, epoch,
                                         target, in.u32(), 0);
            break;
        }
        case 4: {
            uint32_t tick = pick_tick(in, d);
            n = knet_wire_encode_tick_digest(b, sizeof b, KNET_MAGIC, SESSION, sender, tick,
                                             in.u32());
            break;
        }
        default:
            n = knet_wire_encode_watermark(b, sizeof b, KNET_MAGIC, SESSION, sender,
                                           pick_tick(in, d));
            break;
    }
    // An encoder result of 0 or less is no datagram, and inject would use it as a length.
    if (n > 0) g.net.inject(to, b, n);
}

// Host-loop iterations of every seat, `ms` each.
bool iterate(rb_group &g, int iterations, uint32_t ms) {
    for (int i = 0; i < iterations; i++) {
        g.pump(ms);
        for (rb_seat *s : g.seats) s->step();
        if (!invariants(g)) return false;
    }
    return true;
}

}  // namespace

bool rb_fuzz_one(const uint8_t *data, size_t size) {
    fuzz_reader in{data, size};
    // Bit 0 adds a third seat, bit 1 forces mispredictions, bit 2 sets lockstep and bit 3 is the
    // replay shape: 0x0B is three seats, mispredicting, with shape 1.
    const uint8_t cfg = in.byte();
    rb_group g(cfg & 1 ? 3 : 2, constant_input);
    // Must match TIMEOUT_MS; a longer value here would make invariants() fail stages still within
    // their time.
    g.env.set("TOY_RB_EPISODE_TIMEOUT_MS", "300");
    if (cfg & 2) g.env.set("TOY_RB_FORCE_MISPREDICT", "5");
    if (cfg & 4) g.env.set("TOY_RB_LOCKSTEP", "1");
    for (rb_seat *s : g.seats) {
        s->toy.keep_log = false;
        s->cfg.replay_shape = (cfg >> 3) & 1;
    }
    if (!g.start() || !g.run(20, 20000)) return false;
    bool ok = true;
    while (in.left && ok) {
        uint8_t op = in.byte() % 8;
        // Values 0 to 5 are the message kinds of inject(). The other two run 1 to 16 passes of at
        // most 8 ms, which keeps one pass well inside SLACK_MS.
        if (op < 6)
            inject(g, in, op);
        else
            ok = iterate(g, 1 + in.byte() % 16, 1 + in.byte() % 8);
    }
    // Long enough for every wait to run out.
    return ok && iterate(g, 200, 5);
}
