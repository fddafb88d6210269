// The bus trace as the bus and the DMA unit drive it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/ppu.h"
#include "machine/trace.h"
#include "text_capture.h"

namespace {

// Brings the machine to the same start state before each run, which the hash comparison below
// depends on. The trace is reset after the PPU and APU, so hash and cycle number start from 0.
// Callers turn tracing off again themselves.
void power() {
    memset(&cyc_bus, 0, sizeof cyc_bus);
    cyc_bus.tick = 1;
    cyc_region = 0;
    cyc_ppu_reset();
    cyc_apu_reset();
    cyc_trace_reset();
    cyc_trace_enabled = 1;
}

// One CPU read, bracketed by cycle begin and end. A single call can yield several trace lines when
// DMA holds the CPU.
uint8_t cpu_read(uint16_t address) {
    cyc_bus_cycle_begin(address, 1);
    uint8_t v = cyc_bus_read_cpu(address);
    cyc_bus_cycle_end(0);
    return v;
}

void cpu_write(uint16_t address, uint8_t value) {
    cyc_bus_cycle_begin(address, 2);
    cyc_bus_write(address, value);
    cyc_bus_cycle_end(0);
}

// CPU reads of $0123 while a one-byte DMC sample at $C000 starts playing.
void run_dmc_sample() {
    cyc_bus.ram[0x123] = 0x5A;
    // $4012 = 0 gives address $C000 + 0 * 64 and $4013 = 0 gives 0 * 16 + 1 = 1 byte. The write to
    // $4015 comes last because it starts the sample with the address and length set before.
    cpu_write(0x4010, 0x0F);
    cpu_write(0x4012, 0x00);
    cpu_write(0x4013, 0x00);
    cpu_write(0x4015, 0x10);
    for (int i = 0; i < 40; i++) cpu_read(0x0123);
}

}  // namespace

TEST(BusTraceOfDma, DmcFetchShowsHaltAndDummyThenFetchBeforeTheCpuRead) {
    power();
    std::string text = capture_text([](FILE *f) {
        cyc_trace_file = f;
        run_dmc_sample();
        cyc_trace_file = nullptr;
    });
    // Turned off before the assertions, since a failing ASSERT leaves the test at once.
    cyc_trace_enabled = 0;
    std::vector<std::string> lines = text_lines(text);
    // Four writes and 40 reads give at least 44 lines, and DMA cycles come on top.
    ASSERT_GE(lines.size(), 4u + 40u);
    EXPECT_EQ(lines[0], "0 W 4010 0F db=0F");
    EXPECT_EQ(lines[3], "3 W 4015 10 db=10");
    size_t fetch = 0;
    for (size_t i = 4; i < lines.size() && !fetch; i++)
        if (lines[i].find(" r ") != std::string::npos) fetch = i;
    ASSERT_NE(fetch, 0u) << text;
    // Every line carries its own cycle number.
    for (size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(lines[i].substr(0, lines[i].find(' ')), std::to_string(i)) << lines[i];
    // The open bus still holds the byte of the dummy reads of $0123.
    EXPECT_EQ(lines[fetch], std::to_string(fetch) + " r C000 5A db=5A");
    EXPECT_EQ(lines[fetch + 1], std::to_string(fetch + 1) + " R 0123 5A db=5A");
    // Counts the unbroken run of halt lines backwards from the fetch. The exact number is left
    // open, and the line before the run must be an ordinary CPU read.
    size_t halts = 0;
    for (size_t i = fetch - 1; i >= 4 && lines[i] == std::to_string(i) + " H (0123)"; i--) halts++;
    EXPECT_GE(halts, 2u) << text;
    EXPECT_EQ(lines[fetch - halts - 1], std::to_string(fetch - halts - 1) + " R 0123 5A db=5A");
}

TEST(BusTraceOfDma, HashIsTheSameWithAndWithoutATraceFile) {
    power();
    std::string text = capture_text([](FILE *f) {
        cyc_trace_file = f;
        run_dmc_sample();
        cyc_trace_file = nullptr;
    });
    uint64_t with_file = cyc_trace_hash;
    uint32_t cycles = cyc_trace_cycle;
    // The second run needs the same power-on state, or the hashes could differ for other reasons
    // than the file.
    power();
    run_dmc_sample();
    cyc_trace_enabled = 0;
    EXPECT_EQ(cyc_trace_hash, with_file);
    EXPECT_EQ(cyc_trace_cycle, cycles);
    // No instructions are stepped here, so there are no INSN lines and each cycle gives exactly
    // one line.
    EXPECT_EQ(text_lines(text).size(), cycles);
}
