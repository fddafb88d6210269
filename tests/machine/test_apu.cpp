// The APU driven directly, cycle by cycle, the way the bus frames a CPU
// cycle: the IRQ-line update and the DMA claim loop at the access point, the
// access, then the cycle end (DMA update, APU tick).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/machine.h"

namespace {

// cyc_region is stored before the reset because the reset derives values from it: region 0 leaves
// dmc_rate at 428, region 1 at 398. Buttons have to be set after this call, since the reset clears
// them. cyc_extra_lines is not touched here, so a test that activates it must switch it off
// itself.
void power(int region = 0) {
    cyc_region = (uint8_t)region;
    memset(&cyc_bus, 0, sizeof cyc_bus);
    cyc_apu_output_enable(false, 0);
    cyc_apu_reset();
}

// cyc_apu.put names the kind of the tick that is still to come, so the DMA update has to run
// before the tick flips it to the next cycle's kind.
void end_cycle() {
    cyc_apu_dma_cycle_end();
    cyc_apu_tick();
}

// Cycle begin: returns the number of cycles a DMA took before the access.
int begin_cycle(uint16_t address, bool read) {
    // Address and direction go on the bus before the claim loop asks for pending DMA, because a
    // DMA can only take read cycles. With cpu_reading at 0 the loop ends at once and the request
    // stays for a later read.
    cyc_bus.cpu_addr = address;
    cyc_bus.cpu_reading = read ? 1 : 0;
    cyc_apu_update_irq_line();
    int halts = 0;
    // A DMA cycle is a whole cycle with its own end and tick, so put and get keep alternating and
    // the APU's counters keep running while the CPU is held.
    while (cyc_apu_dma_pending()) {
        cyc_apu_dma_cycle();
        end_cycle();
        cyc_apu_update_irq_line();
        halts++;
    }
    return halts;
}

// The register write lands between the cycle's start and its tick, so the closing tick already
// sees it. Tests that call apu_write and cyc_apu_tick themselves leave the DMA handling out.
void cpu_write(uint16_t address, uint8_t value) {
    begin_cycle(address, false);
    apu_write(address, value);
    end_cycle();
}

// The value is taken before the closing tick. If that tick is a put tick it clears the frame flag,
// so the caller still gets the old flag while the state already holds the new one.
uint8_t read_status() {
    begin_cycle(0x4015, true);
    uint8_t v = cyc_apu_read_status();
    end_cycle();
    return v;
}

// Two calls in a row are reads in consecutive cycles and return the same bit. Callers that want
// the next bit put an idle cycle between them.
uint8_t read_pad(int port) {
    begin_cycle((uint16_t)(0x4016 + port), true);
    uint8_t v = cyc_apu_read_pad(port);
    end_cycle();
    return v;
}

// An idle CPU read cycle of RAM; returns the DMA cycles that halted it.
int idle_read() {
    // The halting cycles come before the read's own cycle, so one call ticks the APU halts + 1
    // times: a fetch of three cycles makes four ticks.
    int halts = begin_cycle(0x0300, true);
    end_cycle();
    return halts;
}

// n counts CPU reads, not ticks. It equals the number of ticks only as long as no DMA halts the
// CPU.
void idle(int n) {
    for (int i = 0; i < n; i++) idle_read();
}

// LDA #1, STA $4016, LDA #0, STA $4016: the writes are six cycles apart.
void strobe() {
    // The strobe stays high for six ticks, the write's own and five idle ones. Put and get
    // alternate, so three of them are get ticks, on which the buttons are latched before the
    // strobe falls.
    cpu_write(0x4016, 1);
    idle(5);
    cpu_write(0x4016, 0);
}

// Runs idle cycles until the next cycle's tick has the wanted kind.
void align_to(bool put) {
    while ((cyc_apu.put != 0) != put) idle_read();
}

}  // namespace

// ---- The state block -------------------------------------------------------

TEST(ApuState, FieldTableCoversTheFirst94BytesOnce) {
    // Counting per byte tells the two mistakes apart: a hole in the table leaves 0, overlapping
    // rows leave 2 or more.
    int covered[132] = {};
    for (const cyc_field_desc &row : cyc_apu_fields)
        for (uint64_t i = 0; i < row.count; i++) covered[row.offset + i]++;
    for (int i = 0; i < 94; i++)
        if (i != 55) {
            EXPECT_EQ(covered[i], 1) << "byte " << i;
        }
    EXPECT_EQ(covered[55], 0);  // the pad byte
    // The channel state lies in these bytes, for example tri_output at 121 and noise_lfsr at 126.
    // It stays out of the table and so out of the text dump and the hash.
    for (int i = 94; i < 132; i++) EXPECT_EQ(covered[i], 0) << "byte " << i;
}

// The dump and the hash both walk the table in its own order, so moving a row changes their
// results even if its offset and count stay right.
TEST(ApuState, FieldTableRowsFollowTheDumpOrder) {
    struct row {
        const char *name;
        uint64_t offset, count;
    };
    // The DMC group is listed shifter, have_buffer, out_silent, bits, silent.
    const row expect[] = {
        {"put", 0, 1},           {"five_step", 1, 1},       {"irq_inhibit", 2, 1},
        {"reset_delay", 3, 1},   {"counter", 4, 2},         {"quarter", 6, 1},
        {"half", 7, 1},          {"frame_irq", 8, 1},       {"frame_irq_clear", 9, 1},
        {"frame_irq_out", 10, 1}, {"len", 11, 20},          {"reg", 31, 16},
        {"dmc_irq_enable", 47, 1}, {"dmc_loop", 48, 1},     {"dmc_irq", 49, 1},
        {"dmc_rate", 50, 2},     {"dmc_timer", 52, 2},      {"dmc_level", 54, 1},
        {"dmc_sample_addr", 56, 2}, {"dmc_sample_len", 58, 2}, {"dmc_bytes", 60, 2},
        {"dmc_addr", 62, 2},     {"dmc_buffer", 64, 1},     {"dmc_shifter", 68, 1},
        {"dmc_have_buffer", 67, 1}, {"dmc_out_silent", 69, 1}, {"dmc_bits", 65, 1},
        {"dmc_silent", 66, 1},   {"dmc_playing", 70, 1},    {"dmc_enable", 71, 1},
        {"dmc_enable_delay", 72, 1}, {"dmc_start_delay", 73, 1}, {"dmc_dma_cooldown", 74, 1},
        {"implicit_abort", 75, 1}, {"implicit_abort_armed", 76, 1}, {"dmc_dma", 77, 1},
        {"dmc_dma_halt", 78, 1}, {"oam_dma", 79, 1},        {"oam_dma_first", 80, 1},
        {"oam_dma_halt", 81, 1}, {"oam_dma_aligned", 82, 1}, {"oam_dma_page", 83, 1},
        {"oam_dma_index", 84, 1}, {"oam_dma_value", 85, 1}, {"strobe", 86, 1},
        {"strobed", 87, 1},      {"shift", 88, 2},          {"shift_delay", 90, 2},
        {"buttons", 92, 2},
    };
    // The 49 counts add up to 93: the first 94 bytes less the pad byte at 55.
    static_assert(sizeof expect / sizeof expect[0] == 49);
    for (int i = 0; i < 49; i++) {
        EXPECT_STREQ(cyc_apu_fields[i].name, expect[i].name);
        EXPECT_EQ(cyc_apu_fields[i].offset, expect[i].offset) << expect[i].name;
        EXPECT_EQ(cyc_apu_fields[i].count, expect[i].count) << expect[i].name;
    }
}

TEST(ApuState, ResetGivesThePowerOnValues) {
    power();
    // The fill pattern makes a field that the reset forgets show up as $AA instead of passing on a
    // value left from power().
    memset(&cyc_apu, 0xAA, sizeof cyc_apu);
    cyc_stats.apu_spans = 5;
    cyc_apu_reset();
    const uint8_t *b = (const uint8_t *)&cyc_apu;
    EXPECT_EQ(b[0], 1);                    // put
    // The field is signed and -1 means that no restart is pending, which reads as $FF in the raw
    // byte.
    EXPECT_EQ(b[3], 0xFF);                 // reset_delay: none
    // Two-byte fields are put together low byte first: $AC | $01 << 8 = 428.
    EXPECT_EQ(b[50] | b[51] << 8, 428);    // dmc_rate
    EXPECT_EQ(b[52] | b[53] << 8, 1022);   // dmc_timer
    EXPECT_EQ(b[56] | b[57] << 8, 0xC000); // dmc_sample_addr
    EXPECT_EQ(b[58] | b[59] << 8, 1);      // dmc_sample_len
    EXPECT_EQ(b[62] | b[63] << 8, 0xC000); // dmc_addr
    EXPECT_EQ(b[65], 8);                   // dmc_bits
    EXPECT_EQ(b[66], 1);                   // dmc_silent
    EXPECT_EQ(b[69], 1);                   // dmc_out_silent
    EXPECT_EQ(b[121], 15);                 // tri_output
    EXPECT_EQ(b[122] | b[123] << 8, 4);    // noise_period
    EXPECT_EQ(b[126] | b[127] << 8, 1);    // noise_lfsr
    // Raw bytes of the block are compared between runs (speed_capture folds all of cyc_apu), so
    // bytes that no other check here names need a fixed value as well.
    EXPECT_EQ(b[55], 0);
    EXPECT_EQ(b[131], 0);
    EXPECT_EQ(cyc_apu.buttons[0], 0);
    EXPECT_EQ(cyc_stats.apu_spans, 0u);
    EXPECT_EQ(cyc_apu_mix_dirty, 1);
    power(1);
    EXPECT_EQ(cyc_apu.dmc_rate, 398);
}

// The pointer leads to the live state and a caller may write through it, so handing it out is
// enough to mark the mix as stale. The flag is cleared first so that the 1 can only come from this
// call.
TEST(ApuState, StateBlockIsTheWhole132BytesAndDirtiesTheMix) {
    power();
    cyc_apu_mix_dirty = 0;
    uint64_t size = 0;
    void *p = cyc_apu_state_block(&size);
    EXPECT_EQ(p, (void *)&cyc_apu);
    EXPECT_EQ(size, 132u);
    EXPECT_EQ(cyc_apu_mix_dirty, 1);
}

TEST(ApuState, DumpWritesOneLinePerRowInTableOrder) {
    power();
    for (int i = 0; i < 16; i++) cyc_apu.reg[i] = (uint8_t)(0xA0 + i);
    cyc_apu.dmc_shifter = 0x5A;
    char *text = nullptr;
    size_t len = 0;
    // The stream allocates the buffer. Text and length are valid only after fclose, and the caller
    // has to free the buffer, which happens once the string has its copy.
    FILE *f = open_memstream(&text, &len);
    cyc_apu_dump_text(f);
    fclose(f);
    std::string s(text, len);
    free(text);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(s.rfind("apu.put 01\napu.five_step 00\n", 0), 0u);
    EXPECT_NE(s.find("\napu.reg A0A1A2A3A4A5A6A7A8A9AAABACADAEAF\n"), std::string::npos);
    // Bytes are printed in memory order, low byte first: 428 is $01AC and appears as AC01.
    EXPECT_NE(s.find("\napu.dmc_rate AC01\n"), std::string::npos);
    EXPECT_NE(s.find("\napu.dmc_buffer 00\napu.dmc_shifter 5A\napu.dmc_have_buffer 00\n"), std::string::npos);
    // 17 is the length of the expected last line with its newline, so nothing may follow the
    // buttons row.
    EXPECT_EQ(s.substr(s.size() - 17), "apu.buttons 0000\n");
    int lines = 0;
    for (char c : s) lines += c == '\n';
    EXPECT_EQ(lines, 49);
}

TEST(ApuState, HashFoldsTheTableBytesInTableOrder) {
    power();
    cyc_apu.dmc_shifter = 3;
    cyc_apu.dmc_bits = 7;
    cyc_apu.pulse[0].timer = 0x123;  // outside the table: not hashed
    uint64_t f = 0;
    const uint8_t *b = (const uint8_t *)&cyc_apu;
    // The fold is worked out again by hand: multiply by 131, add the next byte, with the 64-bit
    // product wrapping. The seed comes in only at the end, through cyc_trace_mix.
    for (const cyc_field_desc &row : cyc_apu_fields)
        for (uint64_t i = 0; i < row.count; i++) f = f * 131 + b[row.offset + i];
    const uint64_t seed = 77;
    EXPECT_EQ(cyc_apu_hash(seed), cyc_trace_mix(seed, f));
    const uint64_t before = cyc_apu_hash(seed);
    cyc_apu.pulse[0].timer = 0x456;
    EXPECT_EQ(cyc_apu_hash(seed), before);
    // Swapping two DMC bytes that the table lists out of memory order
    // changes the hash.
    cyc_apu.dmc_shifter = 7;
    cyc_apu.dmc_bits = 3;
    // The shifter's row stands three one-byte rows ahead of dmc_bits, so its byte weighs 131 cubed
    // times as much and the pairs 3, 7 and 7, 3 fold to different values.
    EXPECT_NE(cyc_apu_hash(seed), before);
}

// ---- Frame counter ---------------------------------------------------------

TEST(ApuFrameCounter, FourStepSequenceRaisesTheFlagAndWraps) {
    power();
    // Starting at 1 makes this 29827 ticks, one short of the tick that raises the flag.
    for (int k = 1; k < 29828; k++) cyc_apu_tick();
    EXPECT_EQ(cyc_apu.counter, 29827);
    EXPECT_EQ(cyc_apu.frame_irq, 0);
    cyc_apu_tick();  // 29828
    EXPECT_EQ(cyc_apu.frame_irq, 1);
    EXPECT_EQ(cyc_apu.frame_irq_out, 0);
    cyc_apu_tick();  // 29829
    EXPECT_EQ(cyc_apu.frame_irq_out, 1);
    cyc_apu_tick();  // 29830
    // Count 29830 is stored as 0, so the four-step sequence is 29830 cycles long and the flag
    // outlives the wrap.
    EXPECT_EQ(cyc_apu.counter, 0);
    EXPECT_EQ(cyc_apu.frame_irq, 1);
    cyc_apu_tick();
    EXPECT_EQ(cyc_apu.counter, 1);
}

TEST(ApuFrameCounter, FrameInterruptReachesTheLineAndStaysUntilRead) {
    power();
    for (int k = 0; k < 29828; k++) idle_read();
    EXPECT_EQ(cyc_apu.frame_irq, 1);
    cyc_apu_update_irq_line();
    EXPECT_EQ(cyc_bus.irq_line, 0);  // the output follows one update later
    idle(2);
    cyc_apu_update_irq_line();
    EXPECT_EQ(cyc_bus.irq_line, 1);
    // The line is a level, not a pulse: it holds through these cycles until the status read.
    idle(1000);
    // 30830 ticks have passed since power-on, an even number, so this read falls on a put cycle.
    // Its own closing tick clears the flag, and the next line update already sees it gone.
    EXPECT_EQ(read_status() & 0x40, 0x40);
    cyc_apu_update_irq_line();
    EXPECT_EQ(cyc_bus.irq_line, 0);
    EXPECT_EQ(read_status() & 0x40, 0);
}

TEST(ApuFrameCounter, InhibitedFlagShowsAt29828And29829OnlyAndNeverRaisesTheLine) {
    power();
    // The field is set directly because a $4017 write would also restart the counter and shift the
    // counts below.
    cyc_apu.irq_inhibit = 1;
    for (int k = 0; k < 29828; k++) cyc_apu_tick();
    EXPECT_EQ(cyc_apu_read_status() & 0x40, 0x40);
    cyc_apu_tick();  // 29829: a put or get tick; the flag is set again either way
    EXPECT_EQ(cyc_apu.frame_irq, 1);
    EXPECT_EQ(cyc_apu_read_status() & 0x40, 0x40);
    cyc_apu_tick();  // 29830
    // Odd ticks since power-on are put ticks, so tick 29830 is a get tick and could not carry out
    // the clear that the last read asked for. The flag is gone because the inhibit drops it here.
    EXPECT_EQ(cyc_apu_read_status() & 0x40, 0);
    cyc_apu_update_irq_line();
    EXPECT_EQ(cyc_bus.irq_line, 0);
    EXPECT_EQ(cyc_apu.frame_irq_out, 0);
}

TEST(ApuFrameCounter, StatusReadClearsTheFlagOnTheNextPutCycle) {
    power();
    // After 29830 ticks the counter is back at 0, so no tick below can set the flag again and hide
    // the clear.
    for (int k = 0; k < 29830; k++) cyc_apu_tick();
    ASSERT_EQ(cyc_apu.frame_irq, 1);
    align_to(false);
    EXPECT_EQ(read_status() & 0x40, 0x40);  // read on a get cycle
    EXPECT_EQ(cyc_apu.frame_irq, 1);        // not cleared by that get tick
    cyc_apu_tick();                          // the put tick clears it
    EXPECT_EQ(cyc_apu.frame_irq, 0);
}

// Quarter and half clocks are seen through the length counters (audio off).
static void load_pulse1_length(uint8_t length_index) {
    // The channel is enabled first, because a length written while it is disabled is ignored.
    cpu_write(0x4015, 0x01);
    cpu_write(0x4000, 0x00);  // no halt
    // The table index sits in the top five bits of $4003: index 1 becomes $08 and loads 254.
    cpu_write(0x4003, (uint8_t)(length_index << 3));
}

TEST(ApuFrameCounter, HalfClocksFallAt14913And29829InFourStepMode) {
    power();
    cyc_apu_tick();  // counter 1
    apu_write(0x4015, 0x01);
    apu_write(0x4003, 0x08);  // length 254
    cyc_apu_tick();           // counter 2: reload applied
    EXPECT_EQ(cyc_apu.len[0].counter, 254);
    while (cyc_apu.counter < 14912) cyc_apu_tick();
    EXPECT_EQ(cyc_apu.len[0].counter, 254);  // 7457 is a quarter clock only
    // The loop leaves the counter at 14912, so this one tick is cycle 14913. The same pattern
    // brackets the other clocks: stop one short, check that nothing changed, tick once, check the
    // step.
    cyc_apu_tick();
    EXPECT_EQ(cyc_apu.len[0].counter, 253);
    while (cyc_apu.counter < 29828) cyc_apu_tick();
    EXPECT_EQ(cyc_apu.len[0].counter, 253);
    cyc_apu_tick();
    EXPECT_EQ(cyc_apu.len[0].counter, 252);
}

TEST(ApuFrameCounter, FiveStepWriteClocksAtOnceAndRestartsOnTheFourthOrFifthTick) {
    for (int put = 0; put < 2; put++) {
        power();
        load_pulse1_length(1);  // 254
        idle(2);
        // This chooses the kind of the tick that closes the $4017 write, on which the restart
        // delay depends.
        align_to(put != 0);
        const uint8_t before = cyc_apu.len[0].counter;
        cpu_write(0x4017, 0x80);  // the closing tick is tick 1
        // Writing bit 7 clocks the length counter at once, so 254 becomes 253 without any step of
        // the sequence being reached.
        EXPECT_EQ(cyc_apu.len[0].counter, before - 1) << "put " << put;
        const int restart = put ? 4 : 5;
        // The write's own tick was number 1, so this loop runs up to the one before the restart:
        // ticks 2 and 3 after a put, 2 to 4 after a get.
        for (int t = 2; t < restart; t++) cyc_apu_tick();
        EXPECT_GE(cyc_apu.reset_delay, 0);
        cyc_apu_tick();
        EXPECT_EQ(cyc_apu.reset_delay, -1) << "put " << put;
        EXPECT_EQ(cyc_apu.counter, 1);  // the restarting tick is cycle 1
        // The first half clock of five-step mode is at 14913.
        while (cyc_apu.counter < 14912) cyc_apu_tick();
        EXPECT_EQ(cyc_apu.len[0].counter, before - 1);
        cyc_apu_tick();
        EXPECT_EQ(cyc_apu.len[0].counter, before - 2);
        // No interrupt and no clock at 29829 in five-step mode; 37281 clocks.
        while (cyc_apu.counter < 37280) cyc_apu_tick();
        EXPECT_EQ(cyc_apu.len[0].counter, before - 2);
        EXPECT_EQ(cyc_apu.frame_irq, 0);
        // Tick 37281 is the second half clock. Starting at 254, the counter has gone to 253 at the
        // write, 252 at 14913 and 251 here; the next tick wraps the sequence.
        cyc_apu_tick();
        EXPECT_EQ(cyc_apu.len[0].counter, before - 3);
        cyc_apu_tick();
        EXPECT_EQ(cyc_apu.counter, 0);
    }
}

// Region 1 has half clocks at 16627 and 33253, raises the flag at 33252 and wraps at 33254. Each
// loop stops one count before the step it checks.
TEST(ApuFrameCounter, PalStepsFallAtTheirOwnCounts) {
    power(1);
    cyc_apu_tick();
    apu_write(0x4015, 0x01);
    apu_write(0x4003, 0x08);
    cyc_apu_tick();
    while (cyc_apu.counter < 16626) cyc_apu_tick();
    EXPECT_EQ(cyc_apu.len[0].counter, 254);
    cyc_apu_tick();
    EXPECT_EQ(cyc_apu.len[0].counter, 253);
    while (cyc_apu.counter < 33251) cyc_apu_tick();
    EXPECT_EQ(cyc_apu.frame_irq, 0);
    cyc_apu_tick();
    EXPECT_EQ(cyc_apu.frame_irq, 1);
    cyc_apu_tick();
    EXPECT_EQ(cyc_apu.len[0].counter, 252);
    cyc_apu_tick();
    EXPECT_EQ(cyc_apu.counter, 0);
}

// ---- Length counters -------------------------------------------------------

TEST(ApuLength, WriteWhileDisabledLeavesTheCounterAtZero) {
    power();
    cpu_write(0x4003, 0x08);
    idle(2);
    EXPECT_EQ(cyc_apu.len[0].counter, 0);
    EXPECT_EQ(read_status() & 1, 0);
    cpu_write(0x4015, 0x01);
    // cpu_write is taken apart here so that the counter can be looked at between the access and
    // the closing tick, which is what applies the reload.
    begin_cycle(0x4003, false);
    apu_write(0x4003, 0x08);
    EXPECT_EQ(cyc_apu.len[0].counter, 0);  // not before the tick
    end_cycle();
    EXPECT_EQ(cyc_apu.len[0].counter, 254);
    EXPECT_EQ(read_status() & 1, 1);
}

TEST(ApuLength, TableEntriesLoadForEveryChannel) {
    const uint8_t table[32] = {10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                               12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};
    const uint16_t length_regs[4] = {0x4003, 0x4007, 0x400B, 0x400F};
    for (int c = 0; c < 4; c++)
        for (int i = 0; i < 32; i++) {
            // A fresh power-on for each entry starts the counter at zero, so a value left by the
            // entry before cannot pass for a load.
            power();
            cpu_write(0x4015, 0x0F);
            cpu_write(length_regs[c], (uint8_t)(i << 3));
            EXPECT_EQ(cyc_apu.len[c].counter, table[i]) << "channel " << c << " index " << i;
        }
}

TEST(ApuLength, ReloadAtAHalfClockIsDroppedOnANonzeroCounterAndNotDecrementedOnZero) {
    power();
    cpu_write(0x4015, 0x01);
    cpu_write(0x4003, 0x18);  // length 2
    ASSERT_EQ(cyc_apu.len[0].counter, 2);
    while (cyc_apu.counter < 14912) cyc_apu_tick();
    // The reload is still waiting when the half clock arrives. A counter of 2 is not zero, so the
    // reload is lost and the counter goes to 1.
    apu_write(0x4003, 0x08);  // 254, in the cycle whose tick is a half clock
    cyc_apu_tick();
    EXPECT_EQ(cyc_apu.len[0].counter, 1);  // dropped, then decremented

    power();
    cpu_write(0x4015, 0x01);
    while (cyc_apu.counter < 14912) cyc_apu_tick();
    // The same write meets a counter of 0 this time. There is nothing to decrement, so the reload
    // goes through and 254 survives the half clock.
    apu_write(0x4003, 0x08);
    cyc_apu_tick();
    EXPECT_EQ(cyc_apu.len[0].counter, 254);  // applied, not decremented
    cyc_apu_tick();
    EXPECT_EQ(cyc_apu.len[0].counter, 254);
}

TEST(ApuLength, HaltWrittenWithAHalfClockDoesNotStopThatDecrement) {
    power();
    cpu_write(0x4015, 0x01);
    cpu_write(0x4003, 0x08);
    while (cyc_apu.counter < 14912) cyc_apu_tick();
    // The halt bit takes effect only after the clock in the same cycle: 254 still drops to 253 at
    // 14913, and the half clock at 29829 then leaves it alone.
    apu_write(0x4000, 0x20);  // halt
    cyc_apu_tick();
    EXPECT_EQ(cyc_apu.len[0].counter, 253);
    while (cyc_apu.counter < 29828) cyc_apu_tick();
    cyc_apu_tick();
    EXPECT_EQ(cyc_apu.len[0].counter, 253);  // halted from then on
}

TEST(ApuLength, TriangleHaltIsBit7) {
    power();
    cpu_write(0x4015, 0x04);
    // The triangle keeps its halt flag in bit 7 of $4008, not in bit 5 as the pulses do. Without
    // it the half clock at 14913 would leave 253.
    cpu_write(0x4008, 0x80);
    cpu_write(0x400B, 0x08);
    while (cyc_apu.counter < 14913) cyc_apu_tick();
    EXPECT_EQ(cyc_apu.len[2].counter, 254);
}

TEST(ApuLength, DisablingClearsTheCounter) {
    power();
    load_pulse1_length(1);
    // Clearing the enable bit zeroes the counter with the write and does not wait for a half
    // clock.
    cpu_write(0x4015, 0x00);
    EXPECT_EQ(cyc_apu.len[0].counter, 0);
    EXPECT_EQ(read_status() & 1, 0);
}

// ---- Controller ports --------------------------------------------------------

TEST(ApuPorts, EightReadsGiveTheButtonsAFirstThenOnes) {
    power();
    cyc_apu_set_buttons(0, 0xA5);  // A, Select, Down, Right
    // Port number 3 ends up in port 1, as the second expectation shows. $3C is 0011 1100, read
    // from bit 7 down.
    cyc_apu_set_buttons(3, 0x3C);  // port 1
    strobe();
    const uint8_t expect[8] = {1, 0, 1, 0, 0, 1, 0, 1};
    for (int i = 0; i < 8; i++) {
        // $A5 is 1010 0101 and bit 7, button A, comes out first. The idle cycle after each read
        // lets the register shift.
        EXPECT_EQ(read_pad(0), expect[i]) << "bit " << i;
        idle(1);
    }
    // With the eight buttons shifted out, further reads return the ones that were shifted in
    // behind them.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(read_pad(0), 1);
        idle(1);
    }
    const uint8_t expect2[8] = {0, 0, 1, 1, 1, 1, 0, 0};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(read_pad(1), expect2[i]) << "bit " << i;
        idle(1);
    }
}

TEST(ApuPorts, ReadsWhileStrobeIsHighKeepReturningA) {
    power();
    cyc_apu_set_buttons(0, 0x80);
    cpu_write(0x4016, 1);
    idle(1);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(read_pad(0), 1);
        idle(1);
    }
    // Every get tick after a read latches the buttons again.
    cyc_apu_set_buttons(0, 0x7F);
    // This result is dropped because the register may still hold the old A button. The read and
    // the idle cycle span a put and a get tick, so the new buttons are latched before the checked
    // reads.
    read_pad(0);
    idle(1);
    for (int i = 0; i < 4; i++) EXPECT_EQ(read_pad(0), 0);
}

TEST(ApuPorts, ConsecutiveReadsShiftOnceAndAReadTwoCyclesLaterGetsTheNextBit) {
    power();
    cyc_apu_set_buttons(0, 0x40);  // B only
    strobe();
    EXPECT_EQ(read_pad(0), 0);  // A
    EXPECT_EQ(read_pad(0), 0);  // A again: no shift yet
    idle(1);
    EXPECT_EQ(read_pad(0), 1);  // B
    idle(1);
    EXPECT_EQ(read_pad(0), 0);  // Select
}

TEST(ApuPorts, ButtonsLatchOnTheFirstGetTickAfterTheWrite) {
    power();
    cyc_apu_set_buttons(0, 0x80);
    align_to(true);
    apu_write(0x4016, 1);
    cyc_apu_tick();  // put: nothing latched yet
    EXPECT_EQ(cyc_apu.shift[0], 0);
    cyc_apu_tick();  // get
    EXPECT_EQ(cyc_apu.shift[0], 0x80);
}

// ---- DMC ---------------------------------------------------------------------

TEST(ApuDmc, StatusWriteDelaysAndImplicitAbortWindows) {
    // Each case gives the value written to $4015, the DMC timer and the put state at the write,
    // then the expected delay and abort flag. Enabling takes 4 ticks on a get and 3 on a put.
    // Disabling takes longer close to a timer reload: 6 at timer 2 on a get, 5 at timer 428 on a
    // put. The abort is armed only by an enable at timer 10 on a get or timer 8 on a put.
    struct {
        uint8_t value;
        uint16_t timer;
        bool put;
        uint8_t delay;
        uint8_t armed;
    } cases[] = {
        {0x10, 10, false, 4, 1}, {0x10, 10, true, 3, 0}, {0x10, 8, true, 3, 1},
        {0x10, 8, false, 4, 0},  {0x10, 12, false, 4, 0}, {0x00, 2, false, 6, 0},
        {0x00, 2, true, 3, 0},   {0x00, 428, true, 5, 0}, {0x00, 428, false, 4, 0},
        {0x00, 100, true, 3, 0},
    };
    for (auto c : cases) {
        power();
        cyc_apu.dmc_timer = c.timer;
        cyc_apu.put = c.put;
        cyc_apu.dmc_irq = 1;
        apu_write(0x4015, c.value);
        EXPECT_EQ(cyc_apu.dmc_enable_delay, c.delay) << (int)c.value << " " << c.timer << " " << c.put;
        EXPECT_EQ(cyc_apu.implicit_abort_armed, c.armed) << (int)c.value << " " << c.timer << " " << c.put;
        EXPECT_EQ(cyc_apu.dmc_irq, 0);
    }
}

TEST(ApuDmc, EnablingAfterTheDelayPlaysAndDisablingDropsTheBytes) {
    power();
    align_to(true);
    apu_write(0x4015, 0x10);  // put: three ticks
    // The byte count is loaded by the write itself, from the sample length of 1 that the reset
    // leaves, while dmc_playing waits for the delay.
    EXPECT_EQ(cyc_apu.dmc_bytes, 1);
    EXPECT_EQ(cyc_apu.dmc_start_delay, 2);
    cyc_apu_tick();
    cyc_apu_tick();
    EXPECT_EQ(cyc_apu.dmc_playing, 0);
    cyc_apu_tick();
    EXPECT_EQ(cyc_apu.dmc_playing, 1);
    cyc_apu.dmc_bytes = 5;
    // Three ticks after a put the next one is a get, hence the longer delay. The channel keeps
    // playing until the fourth tick.
    apu_write(0x4015, 0x00);  // get: four ticks
    for (int i = 0; i < 3; i++) cyc_apu_tick();
    EXPECT_EQ(cyc_apu.dmc_playing, 1);
    cyc_apu_tick();
    EXPECT_EQ(cyc_apu.dmc_playing, 0);
    EXPECT_EQ(cyc_apu.dmc_bytes, 0);
}

TEST(ApuState, StatusReadGoesToTheInternalBusOnly) {
    power();
    cyc_bus.internal_bus = 0x20;
    cyc_bus.data_bus = 0x40;
    cyc_apu.len[1].counter = 3;
    cyc_apu.dmc_irq = 1;
    // $A2 is the DMC interrupt ($80), bit 5 of the internal bus ($20) and the second length
    // counter ($02). The $40 on the data bus must not leak in.
    EXPECT_EQ(cyc_apu_read_status(), 0xA2);
    EXPECT_EQ(cyc_bus.internal_bus, 0xA2);
    EXPECT_EQ(cyc_bus.data_bus, 0x40);
    EXPECT_EQ(cyc_apu_read_status(), 0xA2);  // bit 5 of the internal bus again
    cyc_bus.internal_bus = 0;
    EXPECT_EQ(cyc_apu_read_status(), 0x82);
}

TEST(ApuDmc, FirstOutputStepComes511GetCyclesAfterReset) {
    power();
    // With the output not silent and all shifter bits set, the first step raises the level by 2,
    // which makes it visible to the loop below.
    cyc_apu.dmc_out_silent = 0;
    cyc_apu.dmc_shifter = 0xFF;
    cyc_apu.dmc_level = 10;
    int gets = 0;
    while (cyc_apu.dmc_level == 10) {
        // put is read before the tick because it describes the coming one. The timer starts at
        // 1022 and loses 2 on each get tick, which gives 511.
        if (!cyc_apu.put) gets++;
        cyc_apu_tick();
    }
    EXPECT_EQ(gets, 511);
    EXPECT_EQ(cyc_apu.dmc_level, 12);
    EXPECT_EQ(cyc_apu.dmc_timer, 428);
}

TEST(ApuDmc, SampleEndRaisesTheIrqWhichOnlyWritesClear) {
    power();
    cpu_write(0x4010, 0x8F);  // IRQ, fastest rate
    cpu_write(0x4013, 0x00);  // one byte
    cpu_write(0x4015, 0x10);
    int cycles = 0;
    // The limit turns an interrupt that does not come into a failed assertion instead of an
    // endless loop.
    while (!cyc_apu.dmc_irq && cycles < 2000) {
        idle_read();
        cycles++;
    }
    ASSERT_EQ(cyc_apu.dmc_irq, 1);
    EXPECT_EQ(read_status() & 0x90, 0x80);  // IRQ set, no bytes left
    EXPECT_EQ(read_status() & 0x80, 0x80);  // reading does not clear it
    cyc_apu_update_irq_line();
    EXPECT_EQ(cyc_bus.irq_line, 1);
    // Switching the interrupt enable off in $4010 also drops a flag that is already set; the write
    // to $4015 further down is the second way.
    cpu_write(0x4010, 0x0F);
    EXPECT_EQ(read_status() & 0x80, 0);

    cyc_apu.dmc_irq = 1;
    cpu_write(0x4015, 0x00);
    EXPECT_EQ(cyc_apu.dmc_irq, 0);
}

TEST(ApuDmc, LoopingSampleRestartsWithoutIrq) {
    power();
    cpu_write(0x4010, 0xCF);
    // The start address is $C000 + $10 * 64 = $C400. With 17 bytes the last one lies at $C410, so
    // the address may stand at $C411 at most.
    cpu_write(0x4012, 0x10);
    cpu_write(0x4013, 0x01);  // 17 bytes
    cpu_write(0x4015, 0x10);
    for (int i = 0; i < 20000; i++) idle_read();
    EXPECT_EQ(cyc_apu.dmc_irq, 0);
    EXPECT_NE(cyc_apu.dmc_bytes, 0);
    EXPECT_GE(cyc_apu.dmc_addr, 0xC400);
    EXPECT_LE(cyc_apu.dmc_addr, 0xC411);
}

TEST(ApuDmc, AddressWrapsFromFFFFTo8000) {
    power();
    // Alignment comes before the request is set up, since its idle reads would otherwise run the
    // DMA. On a get cycle with the halt already done, the next DMA cycle is the fetch itself.
    align_to(false);
    cyc_apu.dmc_addr = 0xFFFF;
    cyc_apu.dmc_bytes = 5;
    cyc_apu.dmc_dma = 1;
    cyc_apu.dmc_dma_halt = 0;
    cyc_apu.dmc_playing = 1;
    cyc_bus.cpu_reading = 1;
    cyc_apu_dma_cycle();
    EXPECT_EQ(cyc_apu.dmc_addr, 0x8000);
    EXPECT_EQ(cyc_apu.dmc_bytes, 4);
    EXPECT_EQ(cyc_apu.dmc_have_buffer, 1);
    EXPECT_EQ(cyc_apu.dmc_dma, 0);
    EXPECT_EQ(cyc_apu.dmc_dma_cooldown, 2);
}

// ---- DMA cycle counts ---------------------------------------------------------

// Cycles an OAM DMA takes from the CPU read after the $4014 write, with an
// optional DMC request raised after `dmc_after` DMA cycles.
static int oam_dma_cycles(bool first_is_put, int dmc_after = -1) {
    power();
    cyc_apu.dmc_playing = 1;
    cyc_apu.dmc_bytes = 10;
    // The $4014 write uses up a cycle of its own, so aligning it to the opposite kind puts the
    // first DMA cycle on the wanted one.
    align_to(!first_is_put);
    cpu_write(0x4014, 0x02);
    EXPECT_EQ(cyc_apu.put != 0, first_is_put);
    cyc_bus.cpu_addr = 0x0300;
    cyc_bus.cpu_reading = 1;
    int n = 0;
    // The claim loop is written out here so that a DMC request can be raised in the middle of it.
    // The default of -1 never matches, because n is at least 1 when compared.
    while (cyc_apu_dma_pending()) {
        cyc_apu_dma_cycle();
        end_cycle();
        n++;
        if (n == dmc_after) cyc_apu.dmc_dma = cyc_apu.dmc_dma_halt = 1;
    }
    return n;
}

// A halt on a put is followed by a get, so the 256 read and write pairs start at once: 1 + 512 =
// 513. After a halt on a get, one more cycle has to pass before the first read.
TEST(ApuDma, OamDmaTakes513OnAPutCycleAnd514OnAGetCycle) {
    EXPECT_EQ(oam_dma_cycles(true), 513);
    EXPECT_EQ(cyc_apu.oam_dma, 0);
    EXPECT_EQ(cyc_apu.oam_dma_index, 0);
    EXPECT_EQ(oam_dma_cycles(false), 514);
}

TEST(ApuDma, DuringAnExtraScanlineTheCycleCountParityDecidesPutAndGet) {
    // The APU does not tick during extra lines; only the bus counts cycles.
    for (uint64_t start = 0; start < 2; start++) {
        power();
        // cyc_apu.put stands still without ticks, so the bus's cycle count takes over: an even
        // count is a get cycle, an odd one a put cycle.
        cyc_extra_lines.active = 1;
        cyc_bus.cycles = start;
        apu_write(0x4014, 0x02);
        cyc_bus.cpu_reading = 1;
        int n = 0;
        while (cyc_apu_dma_pending() && n < 1000) {
            cyc_apu_dma_cycle();
            cyc_apu_dma_cycle_end();
            cyc_bus.cycles++;
            n++;
        }
        // Starting at 0 the halt falls on a get and costs the alignment cycle, giving 514;
        // starting at 1 it gives 513.
        EXPECT_EQ(n, start ? 513 : 514);
        // power() leaves this flag alone, so it is cleared here for the tests that follow.
        cyc_extra_lines.active = 0;
    }
}

TEST(ApuDma, DmcFetchDuringOamDmaCostsTwoCycles) {
    for (int after : {100, 101, 300, 301}) {
        // The DMC's halt overlaps the running OAM transfer. Its fetch takes one get cycle and the
        // transfer needs one more cycle to get back in step: 513 + 2 = 515.
        EXPECT_EQ(oam_dma_cycles(true, after), 515) << after;
        EXPECT_EQ(cyc_apu.dmc_have_buffer, 1);
        EXPECT_EQ(oam_dma_cycles(false, after), 516) << after;
    }
}

TEST(ApuDma, DmcFetchAloneTakesThreeOrFourCycles) {
    for (int put = 0; put < 2; put++) {
        power();
        cyc_apu.dmc_playing = 1;
        cyc_apu.dmc_bytes = 3;
        align_to(put != 0);
        cyc_apu.dmc_dma = cyc_apu.dmc_dma_halt = 1;
        // A fetch needs a halt, a dummy cycle and a read on a get. From a get that is get, put,
        // get; from a put an alignment cycle is added before the next get.
        EXPECT_EQ(idle_read(), put ? 4 : 3) << "halt on put " << put;
        EXPECT_EQ(cyc_apu.dmc_bytes, 2);
        EXPECT_EQ(cyc_apu.dmc_dma, 0);
    }
}

TEST(ApuDma, WriteCyclesAreNeverClaimed) {
    power();
    cyc_apu.dmc_playing = 1;
    cyc_apu.dmc_bytes = 3;
    cyc_apu.dmc_dma = cyc_apu.dmc_dma_halt = 1;
    // The write goes through unhalted and the request stays pending, so the next read pays for it.
    EXPECT_EQ(begin_cycle(0x0300, false), 0);
    end_cycle();
    EXPECT_GT(idle_read(), 0);
}

TEST(ApuDma, DmcRequestWaitsWhileTheChannelIsNotPlaying) {
    power();
    cyc_apu.dmc_dma = cyc_apu.dmc_dma_halt = 1;
    EXPECT_EQ(idle_read(), 0);
    EXPECT_EQ(cyc_apu.dmc_dma, 1);
}

TEST(ApuDma, ImplicitAbortHoldsTheCpuForOneCycleWithoutFetching) {
    power();
    cyc_apu.dmc_bytes = 0;
    cyc_apu.dmc_dma = cyc_apu.dmc_dma_halt = 1;
    cyc_apu.implicit_abort = 1;
    // After the reset the channel is not playing, so the abort flag alone claims the cycle. The
    // flag is used up by it, and the next read runs freely.
    EXPECT_EQ(idle_read(), 1);
    EXPECT_EQ(cyc_apu.implicit_abort, 0);
    EXPECT_EQ(cyc_apu.dmc_have_buffer, 0);
    EXPECT_EQ(cyc_apu.dmc_dma, 1);  // latched until the channel plays
    EXPECT_EQ(idle_read(), 0);
}

TEST(ApuDma, EnablingAnIdleReaderFetchesTheFirstByte) {
    power();
    cpu_write(0x4013, 0x01);  // 17 bytes
    cpu_write(0x4015, 0x10);
    int halted = 0;
    // The loop ends as soon as the buffer is filled, so halted counts the cycles of the first
    // fetch only. Three or four are accepted, as the halt may fall on a get or a put.
    for (int i = 0; i < 20 && !cyc_apu.dmc_have_buffer; i++) halted += idle_read();
    EXPECT_EQ(cyc_apu.dmc_have_buffer, 1);
    EXPECT_EQ(cyc_apu.dmc_bytes, 16);
    EXPECT_GE(halted, 3);
    EXPECT_LE(halted, 4);
    EXPECT_EQ(read_status() & 0x10, 0x10);
}

// ---- Channels with audio output on ------------------------------------------

TEST(ApuChannels, TimersStandStillWithAudioOffAndContinueWhenOn) {
    power();
    cpu_write(0x4015, 0x04);
    cpu_write(0x4008, 0xFF);
    cpu_write(0x400A, 0x40);
    cpu_write(0x400B, 0x08);
    idle(1000);
    EXPECT_EQ(cyc_apu.tri_timer, 0);
    EXPECT_EQ(cyc_apu.tri_step, 0);
    EXPECT_EQ(cyc_apu.tri_linear, 0);  // no quarter-clock work either
    cyc_apu_output_enable(true, 48000);
    // The run passes the quarter clock at 7457, which loads the linear counter; until then the
    // triangle's sequencer cannot step.
    idle(20000);
    EXPECT_NE(cyc_apu.tri_step, 0);
    cyc_apu_output_enable(false, 0);
    const uint8_t step = cyc_apu.tri_step;
    idle(1000);
    EXPECT_EQ(cyc_apu.tri_step, step);
}

TEST(ApuChannels, TriangleOutputFreezesAtPeriodsZeroAndOne) {
    for (int period = 0; period < 2; period++) {
        power();
        cyc_apu_output_enable(true, 48000);
        cpu_write(0x4015, 0x04);
        cpu_write(0x4008, 0xFF);
        cpu_write(0x400A, (uint8_t)period);
        cpu_write(0x400B, 0x08);
        idle(8000);  // past the first quarter clock: linear counter loaded
        ASSERT_NE(cyc_apu.tri_linear, 0);
        EXPECT_NE(cyc_apu.tri_step, 0);  // the sequencer runs ...
        // The output keeps the 15 it got at reset, although the step it would normally follow
        // moves on.
        EXPECT_EQ(cyc_apu.tri_output, 15);  // ... but the output holds
        cyc_apu_output_enable(false, 0);
    }
}

TEST(ApuChannels, LevelsFollowDutyVolumeAndMuting) {
    power();
    cyc_apu_output_enable(true, 48000);
    cpu_write(0x4015, 0x0F);
    cpu_write(0x4000, 0xBA);  // duty 2 ($78), constant volume 10
    cpu_write(0x4002, 0x00);
    cpu_write(0x4003, 0x09);  // period $100, length loaded
    uint8_t l[5];
    cyc_apu.pulse[0].step = 0;
    cyc_apu_channel_levels(l);
    // Duty pattern $78 is 0111 1000 and step 0 picks bit 7, a 0. Step 1 picks bit 6, a 1, and lets
    // the volume of 10 through.
    EXPECT_EQ(l[0], 0);  // $78 bit 7 clear
    cyc_apu.pulse[0].step = 1;
    cyc_apu_channel_levels(l);
    EXPECT_EQ(l[0], 10);
    cyc_apu.pulse[0].period = 7;  // below 8: muted
    cyc_apu_channel_levels(l);
    EXPECT_EQ(l[0], 0);
    // A sweep target above $7FF mutes even with the sweep disabled.
    cyc_apu.pulse[0].period = 0x400;
    // The target is $400 + $400 = $800, just over the limit. With shift 1 it is $400 + $200 = $600
    // and the channel sounds again.
    cyc_apu.reg[1] = 0x00;  // shift 0: target = 2 x period
    cyc_apu_channel_levels(l);
    EXPECT_EQ(l[0], 0);
    cyc_apu.reg[1] = 0x01;
    cyc_apu_channel_levels(l);
    EXPECT_EQ(l[0], 10);
    // Envelope level when not constant.
    cyc_apu.reg[0] = 0xA0;
    cyc_apu.pulse[0].env_decay = 6;
    cyc_apu_channel_levels(l);
    EXPECT_EQ(l[0], 6);
    // Noise: muted by LFSR bit 0.
    cyc_apu.reg[12] = 0x17;
    // The noise channel needs a nonzero length counter to be heard; the low four bits of $17 then
    // give its constant volume of 7.
    cyc_apu.len[3].counter = 5;
    cyc_apu.noise_lfsr = 2;
    cyc_apu_channel_levels(l);
    EXPECT_EQ(l[3], 7);
    cyc_apu.noise_lfsr = 3;
    cyc_apu_channel_levels(l);
    EXPECT_EQ(l[3], 0);
    cyc_apu.dmc_level = 99;
    cyc_apu_channel_levels(l);
    EXPECT_EQ(l[4], 99);
    cyc_apu_output_enable(false, 0);
}

TEST(ApuChannels, SweepNegatesDifferentlyOnTheTwoPulses) {
    power();
    cyc_apu_output_enable(true, 48000);
    for (int n = 0; n < 2; n++) {
        cyc_apu.pulse[n].period = 0x100;
        cyc_apu.pulse[n].sweep_divider = 0;
        cyc_apu.reg[1 + 4 * n] = 0x89;  // enabled, period 0, negate, shift 1
    }
    // Raising both flags by hand makes the next tick a half clock without running the sequence up
    // to one. The sweep dividers are at 0, so that single clock already changes the periods.
    cyc_apu.half = cyc_apu.quarter = 1;
    cyc_apu_tick();
    // The shift gives $100 >> 1 = $80. The first pulse adds the one's complement and lands one
    // lower, at $7F; the second subtracts exactly and lands at $80.
    EXPECT_EQ(cyc_apu.pulse[0].period, 0x100 - 0x80 - 1);
    EXPECT_EQ(cyc_apu.pulse[1].period, 0x100 - 0x80);
    cyc_apu_output_enable(false, 0);
}

TEST(ApuChannels, EnvelopeDecaysAndLoops) {
    power();
    cyc_apu_output_enable(true, 48000);
    cyc_apu.reg[0] = 0x20;  // loop, period 0
    // The start flag makes the first quarter clock load 15 instead of decaying. With period 0 each
    // later clock takes off one, so 15 clocks reach 0 and the loop bit brings the next one back to
    // 15.
    cyc_apu.pulse[0].env_start = 1;
    cyc_apu.quarter = 1;
    cyc_apu_tick();
    EXPECT_EQ(cyc_apu.pulse[0].env_decay, 15);
    for (int i = 0; i < 15; i++) {
        cyc_apu.quarter = 1;
        cyc_apu_tick();
    }
    EXPECT_EQ(cyc_apu.pulse[0].env_decay, 0);
    cyc_apu.quarter = 1;
    cyc_apu_tick();
    EXPECT_EQ(cyc_apu.pulse[0].env_decay, 15);
    cyc_apu_output_enable(false, 0);
}

TEST(ApuChannels, NoiseShortModeUsesTap6) {
    power();
    cyc_apu_output_enable(true, 48000);
    cyc_apu.noise_lfsr = 1;
    // A timer at 0 makes the single call below shift the register and reload the timer. The noise
    // period is 4 after the reset, so it restarts at 3.
    cyc_apu.noise_timer = 0;
    cyc_apu.reg[14] = 0x00;
    cyc_apu_run_timers();
    EXPECT_EQ(cyc_apu.noise_lfsr, 0x4000);  // 1 ^ 0 = 1 fed back at bit 14
    EXPECT_EQ(cyc_apu.noise_timer, 3);
    cyc_apu.noise_lfsr = 0x41;
    cyc_apu.noise_timer = 0;
    cyc_apu.reg[14] = 0x80;
    cyc_apu_run_timers();
    // Bits 0 and 6 of $41 are both set and cancel out, leaving the plain shift $20. A tap at bit 1
    // would feed back a 1 and give $4020, so the result tells the two modes apart.
    EXPECT_EQ(cyc_apu.noise_lfsr, 0x20);  // bit 0 ^ bit 6 = 0
    cyc_apu_output_enable(false, 0);
}
