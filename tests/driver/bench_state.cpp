// Save-state figures: a program, not a test. For each image: the state's
// size, the time of a save into a fresh buffer and into one kept between
// saves (as a save-state file is made), of a load (buffers in memory), of a
// save-state file written whole (the disk's sync included), and of a
// snapshot taken and put back.
//   bench_state [image ...]   (default: the demo, synth_game and all_instrs)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "state_machine.h"

namespace {

double micros_per(uint64_t t0, int n) {
    return (double)(plat_monotonic_ns() - t0) / 1000.0 / n;
}

void bench(const std::string &path) {
    const std::vector<uint8_t> image = state_read_image(path);
    if (image.empty() || !state_boot(image, 1)) {
        printf("%s: cannot run\n", path.c_str());
        return;
    }
    cyc_trace_enabled = 0;
    state_run(120);
    char message[256] = "";
    const int n = 200;
    uint8_t *data = nullptr;
    size_t length = 0;
    uint64_t t0 = plat_monotonic_ns();
    for (int i = 0; i < n; i++) {
        free(data);
        if (!cyc_state_save_buffer(&data, &length, message, sizeof message)) {
            printf("%s: save: %s\n", path.c_str(), message);
            return;
        }
    }
    const double save_us = micros_per(t0, n);
    cyc_state_buffer kept = {};
    cyc_state_save_into(&kept, message, sizeof message);
    t0 = plat_monotonic_ns();
    for (int i = 0; i < n; i++) cyc_state_save_into(&kept, message, sizeof message);
    const double kept_us = micros_per(t0, n);
    free(kept.data);
    const std::string file =
        (std::filesystem::temp_directory_path() / ("bench_state_" + std::to_string(plat_process_id()) + ".state"))
            .string();
    cyc_state_save_file(file.c_str(), message, sizeof message);
    const int files = 20;
    t0 = plat_monotonic_ns();
    for (int i = 0; i < files; i++) cyc_state_save_file(file.c_str(), message, sizeof message);
    const double file_us = micros_per(t0, files);
    remove(file.c_str());
    t0 = plat_monotonic_ns();
    for (int i = 0; i < n; i++)
        if (!cyc_state_load_buffer(data, length, message, sizeof message)) {
            printf("%s: load: %s\n", path.c_str(), message);
            return;
        }
    const double load_us = micros_per(t0, n);
    free(data);

    cyc_state_snapshot *s = cyc_state_snapshot_new();
    t0 = plat_monotonic_ns();
    for (int i = 0; i < n * 10; i++) {
        cyc_state_snapshot_take(s);
        cyc_state_snapshot_restore(s);
    }
    const double snap_us = micros_per(t0, n * 10);
    const uint64_t prg_kept = cyc_state_snapshot_kept(s);
    cyc_state_snapshot_free(s);
    const char *name = strrchr(path.c_str(), '/');
    printf("%-22s mapper %3u  state %7zu bytes  save %7.1f us (kept buffer %6.1f us)  load %7.1f us  "
           "file %7.1f us  snapshot take+restore %6.1f us (%llu bytes of PRG RAM)\n",
           name ? name + 1 : path.c_str(), cyc_cart.mapper, length, save_us, kept_us, load_us, file_us, snap_us,
           (unsigned long long)prg_kept);
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> images;
    for (int i = 1; i < argc; i++) images.push_back(argv[i]);
    if (images.empty()) images = {DEMO_ROM, SYNTH_GAME_ROM, std::string(TOBRIN_SHARED_ROMS) + "/instr_test-v5/all_instrs.nes"};
    for (const std::string &p : images) bench(p);
    return 0;
}
