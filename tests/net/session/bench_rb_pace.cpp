// The pace of a rollback match under a slow link, in ticks a second: two
// seats paced as the game window paces them, on a clock moved by hand,
// through the link simulator on both receiving sides (see pace_kit.h). A
// program, not a test: it prints the figure of every link with still input
// (what two hidden windows play), with input that changes every 23 ticks
// and with the programs' test pads (NES_NET_TEST_PAD=3 and 7), without loss
// and with 5 % of the datagrams lost on both receiving sides,
// on an idle machine and on a loaded one (frames of 0.5 ms, wake-ups up to 3
// ms late), over the first 600 ticks as the window's `[cyc net] pace` line
// counts them, with the rows each seat gave ahead of its tick + delay (input
// delay its player feels beyond the agreed one). The host's first frame
// comes 150 ms after the guest's, as between two windows. Every row is run
// with the clock started near 0 and three seconds before the 32-bit
// millisecond clock's sign bit and its wrap, and must come out the same at
// each. `bench_rb_pace holds` adds the pacing's hold reasons.
#include <cstdio>
#include <cstring>

#include "net/session/pace_kit.h"

int main(int argc, char **argv) {
    bool holds = argc > 1 && strcmp(argv[1], "holds") == 0;
    // The simulators' reports would bury the figures.
    if (!freopen("/dev/null", "w", stderr)) return 1;
    struct {
        uint32_t latency, jitter, loss;
    } const links[] = {{0, 0, 0},   {40, 10, 0}, {80, 20, 0}, {150, 0, 0},
                       {200, 0, 0}, {40, 10, 5}, {80, 20, 5}};
    const pace_load loads[] = {{0, 0}, {500, 3000}};
    for (const kit_origin &o : kit_clock_origins(3000)) {
        printf("clock from %s (%llu ms)\n", o.name, (unsigned long long)o.ms);
        for (const pace_load &load : loads) {
            for (input_fn fn : {constant_input, pace_sparse_input, pace_test_pad}) {
                for (const auto &l : links) {
                    pace_pair p(l.latency, l.jitter, fn, load, l.loss, 150, o.ms);
                    double rate = p.first_ticks_per_second(600, 120000);
                    const char *input = fn == constant_input      ? "still"
                                        : fn == pace_sparse_input ? "changing"
                                                                  : "test pad";
                    printf("%-6s %-8s input, %3u +- %2u ms, %u %% loss: %6.2f ticks/s (episodes %u/%u, "
                           "desyncs %u, link delay %u, agreed through %u)\n",
                           load.late_us ? "loaded" : "idle", input, l.latency, l.jitter, l.loss, rate,
                           knet_rb_episodes(p.a.seat.driver), knet_rb_episodes(p.b.seat.driver),
                           knet_rb_desyncs(p.a.seat.driver) + knet_rb_desyncs(p.b.seat.driver),
                           knet_link_input_delay(p.a.seat.link), p.agreed_through());
                    // Rows given ahead of tick + delay: input delay the players
                    // feel beyond the agreed one.
                    printf("    rows ahead of the delay (average ticks): %.2f / %.2f\n",
                           p.a.live ? (double)p.a.extra_sum / p.a.live : 0.0,
                           p.b.live ? (double)p.b.extra_sum / p.b.live : 0.0);
                    if (!holds) continue;
                    for (pace_seat *s : {&p.a, &p.b}) {
                        printf("    seat %d held:", s == &p.a ? 0 : 1);
                        for (const auto &kv : s->reasons)
                            printf(" %s=%u", kv.first.empty() ? "(episode)" : kv.first.c_str(),
                                   kv.second);
                        printf("\n");
                    }
                }
            }
        }
    }
    return 0;
}
