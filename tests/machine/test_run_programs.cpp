// Assembled programs (run_programs.s) on the interpreter, the bus and the PPU:
// frames end at the PPU's STOP, and subroutines run until they return with
// the run loop's result codes.
#include <gtest/gtest.h>

#include <vector>

#include "cartridge/cart.h"
#include "cartridge/cart_fixture.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "platform/plat.h"

namespace {

enum : uint16_t { SUB_STORE = 0xC003, SUB_UNWIND = 0xC006, SUB_JAM = 0xC009, SUB_LOOP = 0xC00C };

class RunProgramsTest : public ::testing::Test {
  protected:
    std::vector<uint8_t> rom;

    // The image loaded and the machine powered on, the CPU with its reset
    // requested.
    void SetUp() override {
        char msg[256];
        ASSERT_TRUE(plat_read_file(RUN_PROGRAMS_ROM, rom, msg, sizeof msg)) << msg;
        ASSERT_TRUE(cyc_machine_load_ines(rom.data(), rom.size()));
        memset(&cyc_isolated, 0, sizeof(cyc_isolated));
        cyc_capture_scanline = -1;
        cyc_frame_done = cyc_capture_hit = 0;
        cyc_machine_power_on(0);
        cyc_machine_cpu_power_on();
    }
    void TearDown() override { test_cart_unload(); }

    // Sets up a JSR from `caller` into `entry`: the return address is pushed.
    void call(uint16_t entry, uint16_t caller) {
        uint16_t ret = (uint16_t)(caller + 2);
        cyc_bus.ram[0x100 + cyc_cpu.s] = (uint8_t)(ret >> 8);
        cyc_bus.ram[0x100 + (uint8_t)(cyc_cpu.s - 1)] = (uint8_t)ret;
        cyc_cpu.s = (uint8_t)(cyc_cpu.s - 2);
        cyc_cpu.pc = entry;
    }

    // Runs the first frame (the reset) so that the CPU sits in the main loop;
    // the frame's STOP is cleared as a caller of an isolated call would.
    void boot() {
        cyc_machine_run_frame();
        ASSERT_EQ(cyc_cpu.s, 0xFF);
        cyc_stop_flag = cyc_frame_done = 0;
    }
};

TEST_F(RunProgramsTest, program_runs_frame_by_frame_to_the_ppu_stop) {
    cyc_machine_run_frame();
    EXPECT_EQ(cyc_frame_count, 1u);
    EXPECT_EQ(cyc_frame_done, 1);
    EXPECT_EQ(cyc_cpu.s, 0xFF);  // the reset and the program's set-up ran
    uint64_t start = cyc_bus.cycles;
    uint16_t count = cyc_bus.ram[0x10] | cyc_bus.ram[0x11] << 8;
    for (int i = 0; i < 10; i++) {
        cyc_machine_run_frame();
        EXPECT_EQ(cyc_frame_done, 1);
    }
    EXPECT_EQ(cyc_frame_count, 11u);
    // Rendering is off, so every frame is 262 x 341 dots: 29780 2/3 cycles.
    // A frame ends with the instruction during which STOP rose.
    int64_t elapsed = (int64_t)(cyc_bus.cycles - start);
    EXPECT_LE(std::llabs(elapsed - 297807), 7) << elapsed;
    uint16_t now = cyc_bus.ram[0x10] | cyc_bus.ram[0x11] << 8;
    EXPECT_NE(now, count) << "the main loop kept counting";
    EXPECT_GT(cyc_stats.interp_rom_cycles, 0u);
}

TEST_F(RunProgramsTest, subroutine_that_returns_gives_0) {
    boot();
    uint8_t s = cyc_cpu.s;
    call(SUB_STORE, 0xC100);
    EXPECT_EQ(cyc_machine_run_until_return(0xC103, s), 0);
    EXPECT_EQ(cyc_bus.ram[0x20], 0x42);
    EXPECT_EQ(cyc_cpu.pc, 0xC103);
    EXPECT_EQ(cyc_cpu.s, s);
}

TEST_F(RunProgramsTest, subroutine_that_pulls_too_much_gives_2) {
    boot();
    cyc_cpu.s = 0xF0;
    call(SUB_UNWIND, 0xC100);
    EXPECT_EQ(cyc_machine_run_until_return(0xC103, 0xF0), 2);
    EXPECT_EQ(cyc_cpu.s, 0xF1);
}

TEST_F(RunProgramsTest, subroutine_that_jams_gives_3) {
    boot();
    uint8_t s = cyc_cpu.s;
    call(SUB_JAM, 0xC100);
    EXPECT_EQ(cyc_machine_run_until_return(0xC103, s), 3);
    EXPECT_EQ(cyc_cpu.halted, 1);
}

TEST_F(RunProgramsTest, endless_subroutine_stops_at_the_frame_end) {
    boot();
    uint8_t s = cyc_cpu.s;
    call(SUB_LOOP, 0xC100);
    EXPECT_EQ(cyc_machine_run_until_return(0xC103, s), 1);
    EXPECT_EQ(cyc_frame_done, 1);
}

TEST_F(RunProgramsTest, isolated_call_stops_at_its_budget_with_the_clock_standing_still) {
    boot();
    uint8_t s = cyc_cpu.s;
    uint64_t cycles = cyc_bus.cycles;
    uint8_t tick = cyc_bus.tick;
    call(SUB_LOOP, 0xC100);
    cyc_isolated.active = 1;
    cyc_isolated.budget = 1000;
    EXPECT_EQ(cyc_machine_run_until_return(0xC103, s), 1);
    EXPECT_GT(cyc_isolated.cycles, 1000u);
    EXPECT_LE(cyc_isolated.cycles, 1003u);  // the instruction in flight ends
    cyc_isolated = {};
    EXPECT_EQ(cyc_bus.cycles, cycles);
    EXPECT_EQ(cyc_bus.tick, tick);
    EXPECT_EQ(cyc_frame_done, 0);

    cyc_cpu.s = s;  // the abandoned call's frame is dropped
    call(SUB_STORE, 0xC100);  // an isolated store still lands in RAM
    cyc_stop_flag = 0;
    cyc_isolated.active = 1;
    cyc_isolated.budget = 1000;
    EXPECT_EQ(cyc_machine_run_until_return(0xC103, s), 0);
    EXPECT_EQ(cyc_bus.ram[0x20], 0x42);
    EXPECT_EQ(cyc_isolated_writes, 0u);
    cyc_isolated = {};
}

}  // namespace
