// The trace as the interpreter, the bus and the DMA unit drive it: the lines
// of short runs (written out by hand) and the same trace hash with and
// without a trace file.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/ppu.h"
#include "machine/trace.h"
#include "text_capture.h"

namespace {

void power() {
    memset(&cyc_bus, 0, sizeof cyc_bus);
    cyc_bus.tick = 1;
    cyc_region = 0;
    cyc_ppu_reset();
    cyc_apu_reset();
    memset(&cyc_cpu, 0, sizeof cyc_cpu);
    cyc_cpu.s = 0xFD;
    cyc_cpu.i = 1;
    cyc_trace_reset();
    cyc_trace_enabled = 1;
}

struct TracedRun {
    std::string text;
    uint64_t hash;
    uint32_t cycles;
};

// Powers on and runs `body` with tracing on and a trace file open.
TracedRun run_with_file(const std::function<void()> &body) {
    power();
    TracedRun run;
    run.text = capture_text([&](FILE *f) {
        cyc_trace_file = f;
        body();
        cyc_trace_file = nullptr;
    });
    cyc_trace_enabled = 0;
    run.hash = cyc_trace_hash;
    run.cycles = cyc_trace_cycle;
    return run;
}

// The same run without a file must fold the same hash over the same cycles.
void expect_same_hash_without_file(const std::function<void()> &body) {
    TracedRun with_file = run_with_file(body);
    power();
    body();
    cyc_trace_enabled = 0;
    EXPECT_EQ(cyc_trace_hash, with_file.hash);
    EXPECT_EQ(cyc_trace_cycle, with_file.cycles);
    EXPECT_NE(with_file.hash, 0u);
    EXPECT_FALSE(with_file.text.empty());
}

// ---- Interpreter ---------------------------------------------------------

// $0000 LDA #$42 / STA $10 / INX / JMP $0000
const uint8_t kProgram[] = {0xA9, 0x42, 0x85, 0x10, 0xE8, 0x4C, 0x00, 0x00};

void run_program(int instructions) {
    memcpy(cyc_bus.ram, kProgram, sizeof kProgram);
    for (int i = 0; i < instructions; i++) cyc_cpu_step();
}

// ---- DMA -----------------------------------------------------------------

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
    cpu_write(0x4010, 0x0F);
    cpu_write(0x4012, 0x00);
    cpu_write(0x4013, 0x00);
    cpu_write(0x4015, 0x10);
    for (int i = 0; i < 40; i++) cpu_read(0x0123);
}

}  // namespace

TEST(TraceOfInterpreter, InstructionLineSharesTheOpcodeFetchCycleNumber) {
    TracedRun run = run_with_file([] { run_program(5); });
    EXPECT_EQ(run.text,
              "0 INSN PC=0000 A=00 X=00 Y=00 S=FD P=04\n"
              "0 R 0000 A9 db=A9\n"
              "1 R 0001 42 db=42 done\n"
              "2 INSN PC=0002 A=42 X=00 Y=00 S=FD P=04\n"
              "2 R 0002 85 db=85\n"
              "3 R 0003 10 db=10\n"
              "4 W 0010 42 db=42 done\n"
              "5 INSN PC=0004 A=42 X=00 Y=00 S=FD P=04\n"
              "5 R 0004 E8 db=E8\n"
              "6 R 0005 4C db=4C done\n"
              "7 INSN PC=0005 A=42 X=01 Y=00 S=FD P=04\n"
              "7 R 0005 4C db=4C\n"
              "8 R 0006 00 db=00\n"
              "9 R 0007 00 db=00 done\n"
              "10 INSN PC=0000 A=42 X=01 Y=00 S=FD P=04\n"
              "10 R 0000 A9 db=A9\n"
              "11 R 0001 42 db=42 done\n");
    EXPECT_EQ(run.cycles, 12u);
}

TEST(TraceOfInterpreter, HashIsTheSameWithAndWithoutATraceFile) {
    expect_same_hash_without_file([] { run_program(40); });
}

TEST(BusTraceOfDma, DmcFetchShowsHaltAndDummyThenFetchBeforeTheCpuRead) {
    TracedRun run = run_with_file(run_dmc_sample);
    const std::string &text = run.text;
    std::vector<std::string> lines = text_lines(text);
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
    size_t halts = 0;
    for (size_t i = fetch - 1; i >= 4 && lines[i] == std::to_string(i) + " H (0123)"; i--) halts++;
    EXPECT_GE(halts, 2u) << text;
    EXPECT_EQ(lines[fetch - halts - 1], std::to_string(fetch - halts - 1) + " R 0123 5A db=5A");
}

TEST(BusTraceOfDma, HashIsTheSameWithAndWithoutATraceFile) {
    expect_same_hash_without_file(run_dmc_sample);
}
