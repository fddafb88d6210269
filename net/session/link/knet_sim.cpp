// The link simulator.
#include "net/session/link/knet_sim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"

namespace {

// Unset, empty or non-numeric: 0; otherwise the leading decimal digits
// (saturating at the largest u32).
uint32_t env_u32(const char *name) {
    // "12ms" gives 12 and "-5" gives 0, since reading stops at the first character that is no
    // digit.
    const char *v = getenv(name);
    if (!v) return 0;
    uint64_t n = 0;
    for (; *v >= '0' && *v <= '9'; v++) {
        n = n * 10 + (uint64_t)(*v - '0');
        // Tested after each digit, so n is within 32 bits before the next multiplication and
        // cannot overflow its 64.
        if (n > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    return (uint32_t)n;
}

// The queue figure printed is the highest fill so far, not the present one.
void report(const knet_link_simulator *sim) {
    fprintf(stderr,
            "knet: *** LINK SIMULATOR ENGAGED *** +%ums recv delay, +/-%ums jitter, %u%% loss "
            "(this side only; peer adds its own). held=%llu dropped=%llu overflow=%llu "
            "queue=%u/%u\n",
            sim->latency, sim->jitter, sim->loss, (unsigned long long)sim->held,
            (unsigned long long)sim->dropped, (unsigned long long)sim->overflow, sim->peak,
            KNET_SIM_SLOTS);
    fflush(stderr);
}

// The hold delay of one datagram: the latency spread by the jitter.
uint64_t draw_delay(knet_link_simulator *sim) {
    uint64_t delay = sim->latency;
    // Without jitter no random number is drawn, so turning jitter on also shifts the loss and
    // duplication draws that follow for the same seed.
    if (sim->jitter > 0) {
        uint32_t x = knet_sim_next(&sim->rng);
        // The remainder covers 0..2 * jitter. With latency 50 and jitter 10 it is 0..20, giving
        // 40..60 ms. Jitter must not exceed latency, or the unsigned result could wrap to an
        // enormous delay; knet_sim_create keeps to that.
        delay = delay + x % (2 * (uint64_t)sim->jitter + 1) - sim->jitter;
    }
    return delay;
}

int free_slot(const knet_link_simulator *sim) {
    for (int i = 0; i < KNET_SIM_SLOTS; i++)
        if (!sim->slots[i].in_use) return i;
    return -1;
}

// The caller passes a free slot and a length that fits its data array. Duplicates come through
// here too, so held counts copies as well as originals.
void hold_datagram(knet_link_simulator *sim, int slot, const uint8_t *bytes, size_t length,
          const knet_sock_addr *sender, uint64_t due) {
    knet_sim_slot &s = sim->slots[slot];
    memcpy(s.data, bytes, length);
    s.length = length;
    s.due_ms = due;
    if (sender) s.sender = *sender;
    else memset(&s.sender, 0, sizeof s.sender);
    s.in_use = 1;
    sim->held++;
    sim->queue++;
    if (sim->queue > sim->peak) sim->peak = sim->queue;
}

}  // namespace

// A xorshift step: from state 1 it gives 270369. A state of 0 would yield 0 forever, so the seed
// must not be zero.
uint32_t knet_sim_next(uint32_t *state) {
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

knet_link_simulator *knet_sim_create() {
    uint32_t latency = env_u32("KNET_SIM_LATENCY_MS");
    uint32_t loss = env_u32("KNET_SIM_LOSS_PCT");
    uint32_t dup = env_u32("KNET_SIM_DUP_PCT");
    const char *cut_file = getenv("KNET_SIM_CUT_FILE");
    // An empty path or one too long for the record counts as unset. The sizeof operand is not
    // evaluated, so no simulator is built for it.
    if (cut_file && (!*cut_file || strlen(cut_file) >= sizeof(knet_link_simulator{}.cut_file))) cut_file = nullptr;
    // Jitter is not among the switches: set alone, it leaves the simulator off.
    if (latency == 0 && loss == 0 && dup == 0 && !cut_file) return nullptr;
    if (loss > KNET_SIM_MAX_LOSS_PCT) {
        fprintf(stderr,
                "knet: KNET_SIM_LOSS_PCT=%u clamped to 90 — above that the handshakes never "
                "complete and the run measures nothing\n",
                loss);
        fflush(stderr);
        loss = KNET_SIM_MAX_LOSS_PCT;
    }
    // Unlike loss and jitter, which are clamped, too much latency disables the whole simulator,
    // including any loss or cut file asked for.
    if (latency > KNET_SIM_MAX_LATENCY_MS) {
        fprintf(stderr,
                "knet: KNET_SIM_LATENCY_MS=%u exceeds the %u ms ceiling — refusing to engage (a "
                "hold that long is indistinguishable from a hung link)\n",
                latency, KNET_SIM_MAX_LATENCY_MS);
        fflush(stderr);
        return nullptr;
    }
    uint32_t jitter = env_u32("KNET_SIM_JITTER_MS");
    if (jitter > latency) {
        fprintf(stderr,
                "knet: KNET_SIM_JITTER_MS=%u clamped to the %u ms latency (a wider spread would "
                "need negative delay)\n",
                jitter, latency);
        fflush(stderr);
        jitter = latency;
    }
    if (dup > 100) dup = 100;
    // Zeroed memory means every slot starts free and every counter at 0.
    knet_link_simulator *sim = (knet_link_simulator *)calloc(1, sizeof(knet_link_simulator));
    if (!sim) return nullptr;
    sim->latency = latency;
    sim->jitter = jitter;
    sim->loss = loss;
    sim->dup = dup;
    if (cut_file) snprintf(sim->cut_file, sizeof sim->cut_file, "%s", cut_file);
    uint32_t seed = env_u32("KNET_SIM_SEED");
    sim->rng = seed ? seed : KNET_SIM_DEFAULT_SEED;
    report(sim);
    if (dup) {
        fprintf(stderr, "knet: link simulator delivers %u%% of received datagrams twice\n", dup);
        fflush(stderr);
    }
    if (cut_file) {
        fprintf(stderr, "knet: link simulator drops every datagram received while %s exists\n", cut_file);
        fflush(stderr);
    }
    sim->next_report_ms = knet_sock_now_ms() + KNET_SIM_REPORT_MS;
    return sim;
}

void knet_sim_tick(knet_link_simulator *sim) {
    if (!sim) return;
    // The file is looked up here only; knet_sim_admit uses the remembered result, so a cut begins
    // and ends at a tick.
    if (sim->cut_file[0]) {
        uint32_t cut = plat_file_exists(sim->cut_file) ? 1 : 0;
        if (cut != sim->cut) {
            fprintf(stderr, "knet: link simulator: link %s (%llu datagrams dropped by cuts so far)\n",
                    cut ? "cut" : "restored", (unsigned long long)sim->cut_dropped);
            fflush(stderr);
        }
        sim->cut = cut;
    }
    uint64_t now = knet_sock_now_ms();
    if (now < sim->next_report_ms) return;
    report(sim);
    sim->next_report_ms = now + KNET_SIM_REPORT_MS;
}

// Returns 1 when the simulator has taken the datagram, either held or dropped, and 0 when the
// caller is to deliver it at once.
int knet_sim_admit(knet_link_simulator *sim, const uint8_t *bytes, size_t length,
                   const knet_sock_addr *sender) {
    // The cut comes before all other tests and draws no random number.
    if (sim && sim->cut) {
        sim->cut_dropped++;
        return 1;
    }
    if (!sim || !bytes || length < 1 || length > KNET_MAX_DATAGRAM) return 0;
    // With a loss of 10, the remainders 0..9 out of 100 are dropped.
    if (sim->loss > 0 && knet_sim_next(&sim->rng) % 100 < sim->loss) {
        sim->dropped++;
        return 1;
    }
    int slot = free_slot(sim);
    if (slot < 0) {
        sim->overflow++;
        fprintf(stderr,
                "knet: LINK SIMULATOR OVERFLOW — hold queue full at %u, delivering undelayed "
                "(total %llu). Timings in this run are NOT the configured ones.\n",
                KNET_SIM_SLOTS, (unsigned long long)sim->overflow);
        fflush(stderr);
        return 0;
    }
    uint64_t now = knet_sock_now_ms();
    hold_datagram(sim, slot, bytes, length, sender, now + draw_delay(sim));
    // The copy is drawn for only when duplication is on, so that a seed
    // without it gives the same drops and delays as before.
    if (sim->dup > 0 && knet_sim_next(&sim->rng) % 100 < sim->dup) {
        // The copy gets its own delay and may therefore come out before the original. When no slot
        // is left the copy is omitted, which does not count as overflow.
        int second = free_slot(sim);
        if (second >= 0) {
            hold_datagram(sim, second, bytes, length, sender, now + draw_delay(sim));
            sim->duplicated++;
        }
    }
    return 1;
}

// Hands out at most one datagram per call, so a caller empties the due ones by calling repeatedly.
size_t knet_sim_release(knet_link_simulator *sim, uint8_t *buffer, size_t size,
                        knet_sock_addr *sender) {
    if (!sim || !buffer || size == 0) return 0;
    uint64_t now = knet_sock_now_ms();
    int best = -1;
    for (int i = 0; i < KNET_SIM_SLOTS; i++) {
        const knet_sim_slot &s = sim->slots[i];
        if (!s.in_use || s.due_ms > now) continue;
        // The earliest due time wins, not the order of arrival, which is how jitter reorders
        // datagrams. Equal times go to the lower slot.
        if (best < 0 || s.due_ms < sim->slots[best].due_ms) best = i;
    }
    if (best < 0) return 0;
    knet_sim_slot &s = sim->slots[best];
    size_t length = (size_t)s.length;
    if (length > size) {
        fprintf(stderr,
                "knet: link simulator dropping a %u-byte datagram into a %u-byte buffer — this "
                "is a caller bug, not simulated loss\n",
                (unsigned)length, (unsigned)size);
        fflush(stderr);
        length = 0;
    } else {
        memcpy(buffer, s.data, length);
        if (sender) *sender = s.sender;
    }
    // The slot is released even when the datagram did not fit, otherwise it would be picked again
    // on each call.
    s.in_use = 0;
    sim->queue--;
    return length;
}

// Datagrams still held are discarded with the record.
void knet_sim_free(knet_link_simulator *sim) {
    if (!sim) return;
    fprintf(stderr,
            "knet: link simulator released — held=%llu dropped=%llu overflow=%llu peak queue=%u\n",
            (unsigned long long)sim->held, (unsigned long long)sim->dropped,
            (unsigned long long)sim->overflow, sim->peak);
    fflush(stderr);
    free(sim);
}
