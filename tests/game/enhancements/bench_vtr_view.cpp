// Figures of the native view (a program, not a test): the game-shaped test
// ROM with its small level, ten objects on a line, Shadon, no-flicker and
// the wide view at 864 columns, translated. Prints the time of one composed
// frame and of the module's part of a frame (the frame with the view's hooks
// and the native sprite build, against the same frame with the view off).
#include <chrono>
#include <cstdio>

#include "vtr_level.h"
#include "vtr_machine.h"

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void scene() {
    for (int i = 0; i < 10; i++) {
        cyc_mod_poke(uint16_t(0x03A0 + 8 + i), 30);
        cyc_mod_poke(uint16_t(0x0486 + 8 + i), uint8_t(20 + 16 * i));
        cyc_mod_poke(uint16_t(0x04CB + 8 + i), 99);
    }
    for (int n = 0; n < 23; n++) cyc_mod_poke(uint16_t(0x07D9 + n), uint8_t(n));
}

double frame_ms(int frames) {
    const double start = now_ms();
    for (int i = 0; i < frames; i++) {
        vtr_frame();
        // The ROM counts its refills in the stage byte and writes a byte of
        // page 7 each frame, over the draw order in time: both put back.
        cyc_mod_poke(0x0051, 0);
        scene();
    }
    return (now_ms() - start) / frames;
}

}  // namespace

int main() {
    if (!vtr_boot(vtr_rom_image(), true, level(wide_section))) {
        fprintf(stderr, "the test ROM did not boot\n");
        return 1;
    }
    point_at_level(int(wide_section.size()), 0x0300);
    scene();
    const int frames = 600;
    const double plain = frame_ms(frames);
    vtr_shadn_enable(true, 1, 1);
    vtr_view_set_noflicker(true);
    vtr_view_set_aspect(true, "32-9");
    const double with_view = frame_ms(frames);
    static uint32_t frame[864 * 240];
    const uint32_t *console = cyc_machine_frame_argb();
    int drawn = 0;
    const double start = now_ms();
    for (int i = 0; i < frames; i++) drawn += vtr_view_compose_frame(frame, 864, 240, 304, console, nullptr);
    const double compose = (now_ms() - start) / frames;
    printf("composed frames: %d of %d\n", drawn, frames);
    printf("compose at 864 (wide, no-flicker, Shadon): %.3f ms\n", compose);
    printf("frame without the view: %.3f ms, with it: %.3f ms, module share: %.3f ms\n", plain, with_view,
           with_view - plain);
    return 0;
}
