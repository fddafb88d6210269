// Test equipment for the rollback driver: a toy machine behind the host
// table (its state is a hash of the ticks it ran and the rows it was given,
// its snapshots are copies of that state, its digest the FNV of it), links
// whose input is a function of seat and tick, and a pair of drivers run side
// by side the way a host's frame loop runs one.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "net/session/link_kit.h"
#include "net/session/rollback/knet_rb.h"

// The buttons seat `seat` presses at tick `tick` (a tick of its own input).
using input_fn = uint16_t (*)(int seat, uint32_t tick);

inline uint16_t varying_input(int seat, uint32_t tick) {
    return (uint16_t)((tick * 7 + (uint32_t)seat * 131) & 0x3FF);
}
inline uint16_t constant_input(int seat, uint32_t) { return (uint16_t)(0x81 + seat); }

struct toy_machine {
    int seat = 0;
    fake_clock *clock = nullptr;
    uint32_t state = 0x12345678;
    std::map<uint32_t, uint32_t> snaps;
    size_t snap_depth = 40;
    std::vector<uint32_t> after;  // the state after each tick
    std::vector<knet_rb_row> ran;  // the rows of each tick run, seats after each other
    std::vector<knet_rb_row> live;  // the rows of each tick's first live run, the same way
    knet_rb_row rows[8] = {};
    int32_t count = 0;
    uint32_t tick = 0;
    int32_t replay = -1;
    uint32_t publishes = 0, resim_begins = 0, resim_ends = 0, returns = 0;
    std::vector<std::string> log;
    bool keep_log = true;

    static toy_machine *of(void *u) { return (toy_machine *)u; }

    // Runs the published tick: the state takes in the tick and the rows.
    void run() {
        uint32_t h = state;
        auto mix = [&](uint32_t v) {
            for (int i = 0; i < 4; i++) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 16777619u;
        };
        mix(tick);
        for (int i = 0; i < count; i++)
            mix((uint32_t)rows[i].buttons | (uint32_t)(uint8_t)rows[i].axis_x << 16 |
                (uint32_t)rows[i].extra << 24);
        state = h;
        if (after.size() <= tick) after.resize(tick + 1);
        after[tick] = state;
        if (ran.size() < (size_t)(tick + 1) * 8) ran.resize((size_t)(tick + 1) * 8);
        memcpy(&ran[(size_t)tick * 8], rows, sizeof(knet_rb_row) * (size_t)count);
    }
    const knet_rb_row &row(uint32_t t, int s) const { return ran[(size_t)t * 8 + (size_t)s]; }
    static uint32_t digest_of(uint32_t s) {
        uint32_t h = 0x811C9DC5u;
        for (int i = 0; i < 4; i++) h = (h ^ ((s >> (8 * i)) & 0xFF)) * 16777619u;
        return h;
    }
    uint32_t digest() const { return digest_of(state); }
    size_t lines_with(const std::string &what) const {
        size_t n = 0;
        for (const std::string &l : log) n += l.find(what) != std::string::npos;
        return n;
    }
};

inline knet_rb_host toy_host(toy_machine *m) {
    knet_rb_host h = {};
    h.user = m;
    // A ring of snap_depth snapshots, like the host's: when it is full, the
    // snapshot of the smallest tick gives way.
    h.snap_save = [](void *u, uint32_t t) {
        toy_machine *m = toy_machine::of(u);
        m->snaps[t] = m->state;
        while (m->snaps.size() > m->snap_depth) m->snaps.erase(m->snaps.begin());
        return true;
    };
    h.snap_load = [](void *u, uint32_t t) {
        auto &s = toy_machine::of(u)->snaps;
        if (!s.count(t)) return false;
        toy_machine::of(u)->state = s[t];
        return true;
    };
    h.snap_has = [](void *u, uint32_t t) { return toy_machine::of(u)->snaps.count(t) > 0; };
    h.snap_oldest = [](void *u, uint32_t *out) {
        auto &s = toy_machine::of(u)->snaps;
        if (s.empty()) return false;
        *out = s.begin()->first;
        return true;
    };
    h.snap_drop_after = [](void *u, uint32_t t) {
        auto &s = toy_machine::of(u)->snaps;
        s.erase(s.upper_bound(t), s.end());
    };
    h.publish = [](void *u, uint32_t tick, const knet_rb_row *rows, int32_t count, int32_t replay) {
        toy_machine *m = toy_machine::of(u);
        m->tick = tick;
        m->count = count;
        memcpy(m->rows, rows, sizeof(knet_rb_row) * (size_t)count);
        m->replay = replay;
        m->publishes++;
        if (!replay && m->live.size() <= (size_t)tick * 8) {
            m->live.resize((size_t)(tick + 1) * 8);
            memcpy(&m->live[(size_t)tick * 8], rows, sizeof(knet_rb_row) * (size_t)count);
        }
        return 0;
    };
    h.run_tick = [](void *u, uint32_t) {
        toy_machine::of(u)->run();
        return true;
    };
    h.resim_begin = [](void *u) { toy_machine::of(u)->resim_begins++; };
    h.resim_end = [](void *u) { toy_machine::of(u)->resim_ends++; };
    h.digest_master = [](void *u) { return toy_machine::of(u)->digest(); };
    h.digest_parts = [](void *u, uint32_t out[4]) {
        out[0] = out[1] = toy_machine::of(u)->digest();
        out[2] = out[3] = 0;
    };
    h.decode_sample = [](void *, int32_t, const knet_input_sample *in, knet_rb_row *out) {
        out->buttons = (uint16_t)(in->length >= 2 ? in->data[0] | in->data[1] << 8 : 0);
    };
    h.neutral_row = [](void *, int32_t, knet_rb_row *out, const knet_input_sample *) {
        *out = knet_rb_row{};
    };
    h.request_return_to_lobby = [](void *u) { toy_machine::of(u)->returns++; };
    h.log_sink = [](void *u, const char *text) {
        if (toy_machine::of(u)->keep_log) toy_machine::of(u)->log.push_back(text);
        return 0;
    };
    h.now_ms = [](void *u) { return (uint32_t)toy_machine::of(u)->clock->now; };
    return h;
}

// The link's input source: two bytes of buttons from the seat's function.
struct rb_input {
    int seat;
    input_fn fn;
};
inline void rb_fill_row(uint32_t tick, knet_input_sample *out, void *user) {
    rb_input *in = (rb_input *)user;
    uint16_t b = in->fn(in->seat, tick);
    out->length = 2;
    out->data[0] = (uint8_t)b;
    out->data[1] = (uint8_t)(b >> 8);
}

// One seat: its link, its driver and its toy machine.
struct rb_seat {
    rb_input input;
    knet_link_session *link = nullptr;
    knet_rb_driver *driver = nullptr;
    toy_machine toy;
    int32_t slot = 0, seats = 2, delay = 6;
    int32_t *prediction = nullptr;
    knet_rb_config cfg = {};
    knet_rb_host host = {};

    ~rb_seat() {
        knet_rb_free(driver);
        knet_link_free(link);
    }
    void create(fake_clock *clock, int seat, int seat_count, uint8_t link_delay, input_fn fn,
                uint32_t seat_mask = 0) {
        slot = seat;
        seats = seat_count;
        delay = link_delay;
        input = {seat, fn};
        knet_link_config c = kit_config((uint8_t)seat_count, (uint8_t)seat, link_delay);
        c.seat_mask = seat_mask;
        knet_link_callbacks cb = {};
        cb.fill_row = rb_fill_row;
        cb.hook = kit_hook;
        cb.user = &input;
        link = knet_link_create(&c, &cb);
        toy.seat = seat;
        toy.clock = clock;
        host = toy_host(&toy);
        cfg.session = &link;
        cfg.slot = &slot;
        cfg.seats = &seats;
        cfg.delay = &delay;
        cfg.prediction = prediction;
        cfg.replay_shape = 1;
        cfg.snap_depth = (int32_t)toy.snap_depth;
        cfg.log_name = "toy_rb";
        cfg.env_prefix = "TOY_RB";
        cfg.seat_mask = seat_mask;
        driver = knet_rb_create();
    }
    int start() { return knet_rb_start(driver, &cfg, &host); }
    uint32_t pacing_mispredicts() const { return driver->pacing.n.mispredict; }
    // One host iteration: admit, run what was admitted, after-tick.
    int32_t step() {
        int32_t r = knet_rb_admit(driver);
        if (r == 1 || r == 2) {
            toy.run();
            knet_rb_after_tick(driver);
        }
        return r;
    }
};

// The rollback keys of the tests, cleared for the scope and after it.
struct rb_env {
    static void clear() {
        for (const char *k : {"PREDICTION", "SNAP_INTERVAL", "EPISODE_TIMEOUT_MS", "LOCKSTEP_TICKS",
                              "LOCKSTEP", "TIP_RUNWAY", "FORCE_FORK", "FORCE_MISPREDICT",
                              "FORCE_BOOT_FORK", "FORCE_MOD_MISMATCH", "FORCE_MODSET",
                              "ALLOW_BOOT_FORK", "ALLOW_MOD_MISMATCH"}) {
            unsetenv((std::string("TOY_RB_") + k).c_str());
            unsetenv((std::string("KNET_RB_") + k).c_str());
        }
    }
    rb_env() { clear(); }
    ~rb_env() { clear(); }
    void set(const char *name, const char *value) { setenv(name, value, 1); }
};

// Seats wired in memory (no loss), each with its driver and toy machine.
struct rb_group {
    fake_clock clock;
    sim_env senv;
    rb_env env;
    mem_net net;
    std::vector<rb_seat *> seats;
    rb_group(int count, input_fn fn, uint8_t delay = 6, uint32_t mask = 0, int links = -1) {
        if (links < 0) links = count;
        for (int i = 0; i < links; i++) {
            rb_seat *s = new rb_seat;
            s->create(&clock, i, count, delay, fn, mask);
            net.attach(s->link);
            seats.push_back(s);
        }
    }
    ~rb_group() {
        for (rb_seat *s : seats) delete s;
    }
    // Snapshot rings of `depth` ticks on every seat (before the start).
    void set_snap_depth(size_t depth) {
        for (rb_seat *s : seats) {
            s->toy.snap_depth = depth;
            s->cfg.snap_depth = (int32_t)depth;
        }
    }
    bool start() {
        bool ok = true;
        for (rb_seat *s : seats) ok = s->start() == 1 && ok;
        return ok;
    }
    void pump(uint64_t ms = 1) {
        clock.now += ms;
        for (rb_seat *s : seats) knet_link_pump(s->link);
    }
    // Iterations of pump and one step per seat until every seat ran
    // `ticks` ticks; false when `limit` iterations were not enough.
    bool run(uint32_t ticks, int limit = 200000) {
        for (int i = 0; i < limit; i++) {
            pump();
            bool done = true;
            for (rb_seat *s : seats) {
                if (knet_rb_sim(s->driver) < ticks) s->step();
                done = done && knet_rb_sim(s->driver) >= ticks;
            }
            if (done) return true;
        }
        return false;
    }
};
