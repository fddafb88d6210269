// Figures of two-player co-op (a program, not a test): the game-shaped test
// ROM in its co-op scenario, translated, in the split view with seat 0's
// pause menu open, so every frame runs both seats' actor passes, the other
// seat's capture and its menu step in isolated scopes. Prints the module's
// time per frame (the frame against the same frame with co-op off), the
// composition of the split picture with the menu at 512 columns, the isolated scopes and
// calls per frame, and the size of a saved state with each of the game
// module's sections.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/state.h"
#include "vtr_machine.h"

namespace {

// This thread's processor time: a shared machine's load stays out of it.
double now_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Frames with both pads moving the seats back and forth; milliseconds per
// frame, the best of three rounds.
double frame_ms(int frames) {
    double best = 1e9;
    for (int round = 0; round < 3; round++) {
        const double start = now_ms();
        for (int i = 0; i < frames; i++) {
            const uint8_t pad = (i / 30) % 2 ? 0x01 : 0x02;
            vtr_frame(0, 0, pad, uint8_t(pad ^ 0x03));
            // The scenario's frame draws no objects, so the view's capture
            // start, which captures the other seat, comes here.
            vtr_coop_capture_other_seat();
            vtr_coop_latch_capture();
        }
        const double ms = (now_ms() - start) / frames;
        if (ms < best) best = ms;
    }
    return best;
}

void open_menu() {
    cyc_mod_poke(0x03B7, uint8_t(cyc_mod_peek(0x03B7) | 0x02));
    vtr_menu_on_hook(0x9366);
}

}  // namespace

int main() {
    if (!vtr_coop_scenario(true)) {
        fprintf(stderr, "the co-op scenario did not start\n");
        return 1;
    }
    const int frames = 300;
    vtr_coop_set_view(1);
    open_menu();
    cyc_mod_call_counters_rec before, after;
    cyc_mod_call_counters(&before);
    const double coop = frame_ms(frames);
    cyc_mod_call_counters(&after);
    std::vector<uint8_t> menu(1 << 17);
    const bool menu_open = vtr_menu_save(menu.data(), (int)menu.size()) > 4 && menu[4] == 1;  // its active byte

    static uint32_t picture[512 * 240];
    const uint32_t *console = cyc_machine_frame_argb();
    int composed = 0;
    const double start = now_ms();
    for (int i = 0; i < frames; i++) composed += vtr_view_compose_frame(picture, 512, 240, 0, console, nullptr);
    const double compose = (now_ms() - start) / frames;

    // The saved state, with the size of each of the module's sections.
    std::vector<uint8_t> section(CYC_STATE_SECTION_CAPACITY);
    int module_bytes = 0, module_sections = 0;
    for (int i = 0; i < cyc_state_section_count(); i++) {
        const char *name = cyc_state_section_name(i);
        if (strncmp(name, "vtr.", 4) != 0) continue;
        const int n = cyc_state_section_saver(i)(section.data(), (int)section.size());
        printf("section %-16s %8d bytes\n", name, n);
        module_bytes += n;
        module_sections++;
    }
    cyc_state_buffer state = {nullptr, 0, 0, false};
    char message[256] = "";
    const bool saved = cyc_state_save_into(&state, message, sizeof message);
    printf("state: %zu bytes%s%s; the module's %d sections %d bytes\n", saved ? state.length : 0,
           saved ? "" : ", not saved: ", saved ? "" : message, module_sections, module_bytes);
    free(state.data);

    vtr_menu_reset();
    vtr_coop_set_view(0);
    vtr_coop_enable(false, 0);
    for (int i = 0; i < 10; i++) vtr_frame();
    const double plain = frame_ms(frames);

    const double scopes = double(after.scopes - before.scopes) / (3 * frames);
    const double calls = double(after.calls - before.calls) / (3 * frames);
    printf("menu open through the run: %s; split pictures with the menu composed: %d of %d\n", menu_open ? "yes" : "no", composed,
           frames);
    printf("frame with co-op off: %.3f ms; split view with the menu open: %.3f ms; module: %.3f ms (target < 2 ms)\n",
           plain, coop, coop - plain);
    printf("compose of the split picture with the menu at 512: %.3f ms%s\n", compose,
           composed ? "" : " (nothing composed: the overlay is not drawn yet)");
    printf("isolated scopes per frame: %.1f, calls per frame: %.1f\n", scopes, calls);
    return 0;
}
