// bench_patch: times the patchers on 4 MiB images (not a test; prints
// figures). A BPS patch of literal runs and copies and an IPS patch of many
// small records, each applied ten times.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "launcher/core/kui_patch.h"
#include "patch_encode.h"

namespace {

double best_ms(const bytes &source, const bytes &patch, const char *name) {
    double best = 1e9;
    for (int run = 0; run < 10; ++run) {
        uint8_t *out = nullptr;
        size_t size = 0;
        auto t0 = std::chrono::steady_clock::now();
        bool ok = kui_apply_rom_patch(source.data(), source.size(), patch.data(), patch.size(), &out, &size);
        auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            fprintf(stderr, "%s: refused\n", name);
            exit(1);
        }
        free(out);
        double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        if (ms < best) best = ms;
    }
    printf("%-4s 4 MiB target, %zu-byte patch: %.2f ms (best of 10)\n", name, patch.size(), best);
    return best;
}

}  // namespace

int main() {
    const size_t n = 4u << 20;
    std::mt19937 rng(7);
    bytes source(n), target(n);
    for (uint8_t &b : source) b = uint8_t(rng());
    target = source;
    // A change every 256 bytes, and a moved block.
    for (size_t i = 0; i < n; i += 256) target[i] ^= 0x5a;
    std::copy(source.begin(), source.begin() + 65536, target.begin() + n / 2);

    // BPS as a patcher writes it for such a pair: source reads between the
    // changes, one literal byte each, a source copy for the moved block.
    std::vector<bps_action> actions;
    bytes literal;
    for (size_t i = 0; i < n;) {
        if (i == n / 2) {
            actions.push_back({2, 65536, 0});
            i += 65536;
            continue;
        }
        if (target[i] != source[i]) {
            actions.push_back({1, 1, 0});
            literal.push_back(target[i]);
            ++i;
            continue;
        }
        size_t run = 1;
        while (i + run < n && i + run != n / 2 && target[i + run] == source[i + run]) ++run;
        actions.push_back({0, run, 0});
        i += run;
    }
    bytes bps = bps_from_actions(source, target, actions, literal);
    bytes ips = ips_encode(source, target, false);
    double a = best_ms(source, bps, "BPS");
    double b = best_ms(source, ips, "IPS");
    printf("target under 100 ms: %s\n", a < 100 && b < 100 ? "met" : "missed");
    return 0;
}
