// The demo cartridge translated by its own plan runs natively exactly as it
// runs on the interpreter: same bus trace, registers, RAM and cycle count
// after a number of frames, with a good share of the cycles in translated
// code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/build_info.h"
#include "machine/cpu.h"
#include "machine/native.h"
#include "machine/ppu_rom_harness.h"

namespace {

struct outcome {
    cyc_cpu_regs cpu;
    uint64_t cycles, native_cycles, trace_hash;
    std::vector<uint8_t> ram;
};

outcome run(bool native, int frames) {
    harness_power_on(0);
    cyc_native_enabled = native;
    cyc_native_cycles = 0;
    cyc_trace_enabled = 1;
    harness_frames(frames);
    cyc_trace_enabled = 0;
    return outcome{cyc_cpu, cyc_machine_cycles(), cyc_native_cycles, cyc_trace_hash,
                   std::vector<uint8_t>(cyc_bus.ram, cyc_bus.ram + 2048)};
}

}  // namespace

TEST(TranslatedDemo, runs_natively_as_on_the_interpreter) {
    std::string why;
    ASSERT_TRUE(harness_load(DEMO_ROM, &why)) << why;
    char msg[256];
    ASSERT_TRUE(cyc_native_install_tables(&cyc_build_native_tables, msg, sizeof msg)) << msg;
    const outcome interpreted = run(false, 20);
    const outcome native = run(true, 20);
    EXPECT_EQ(interpreted.native_cycles, 0u);
    EXPECT_GT(native.native_cycles, native.cycles / 2);
    EXPECT_EQ(native.cycles, interpreted.cycles);
    EXPECT_EQ(native.trace_hash, interpreted.trace_hash);
    EXPECT_EQ(memcmp(&native.cpu, &interpreted.cpu, sizeof native.cpu), 0);
    EXPECT_EQ(native.ram, interpreted.ram);
    cyc_native_enabled = 1;
    EXPECT_TRUE(cyc_native_install_tables(nullptr, msg, sizeof msg));
}
