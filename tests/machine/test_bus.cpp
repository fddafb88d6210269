// The bus and master clock: tick placement per alignment and PAL phase,
// cycle framing with DMA claims and register accesses inside a cycle, the
// read decode with its 2A03 register overlay, the write watch, isolated calls
// and the light gun.
//
// The neighbours are recording stand-ins, installed into the bus (the
// board's ticks are in its table): every master-tick call leaves one letter in `events`:
//   A / B  PPU first / second half-dot     N  CPU NMI input update
//   I      IRQ line update                 P  APU cycle
//   T      board per-cycle tick            D  disk-drive cycle
//   M      a DMA access                    |  the CPU's own access (test)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cartridge/cart.h"
#include "cartridge/cart_fixture.h"
#include "machine/blocks.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"

namespace {
std::string events;
bool fast_cycle_taken;
uint8_t ppu_register_value;
uint8_t apu_status_value;
uint8_t pad_bit;
int pad_calls[2];
int dma_left;
uint16_t dma_address;
uint8_t dma_result;
bool oam_dma_active;

void stand_in_ppu_half_dot_a() { events += 'A'; }
void stand_in_ppu_half_dot_b() { events += 'B'; }
bool stand_in_ppu_fast_cycle(uint32_t) {
    if (fast_cycle_taken) events += 'F';
    return fast_cycle_taken;
}
uint8_t stand_in_ppu_read_register(uint16_t) { return ppu_register_value; }
void stand_in_apu_tick() { events += 'P'; }
void stand_in_apu_update_irq_line() { events += 'I'; }
uint8_t stand_in_apu_read_status() { return apu_status_value; }
uint8_t stand_in_apu_read_pad(int port) {
    pad_calls[port & 1]++;
    return pad_bit;
}
bool stand_in_apu_dma_pending() { return dma_left > 0; }
void stand_in_apu_dma_cycle() {
    events += 'M';
    dma_left--;
    dma_result = cyc_bus_read(dma_address);
}
bool stand_in_apu_oam_dma_active() { return oam_dma_active; }
void stand_in_cpu_set_nmi_line(uint8_t) {
    events += 'N';
}

const cyc_bus_neighbours stand_ins = {
    stand_in_ppu_half_dot_a, stand_in_ppu_half_dot_b, stand_in_ppu_fast_cycle, stand_in_ppu_read_register,
    stand_in_apu_tick,       stand_in_apu_update_irq_line, stand_in_apu_read_status, stand_in_apu_read_pad,
    stand_in_apu_dma_pending, stand_in_apu_dma_cycle, stand_in_apu_oam_dma_active, stand_in_cpu_set_nmi_line,
};


// What one master tick does, read off the tick rules; the hand-written
// sequences below pin this model down.
std::string ntsc_tick(int t, int align) {
    std::string s;
    if (t == 0) s += 'T';
    if (t == 4) s += "NI";
    int h = (t + align) % 4;
    if (h == 0) s += 'A';
    if (h == 2) s += 'B';
    if (t == 0) s += 'P';
    if (t == 11) s += 'D';
    return s;
}

std::string ntsc_ticks(int from, int to, int align) {
    std::string s;
    for (int t = from; t < to; t++) s += ntsc_tick(t, align);
    return s;
}

class BusTest : public ::testing::Test {
  protected:
    std::vector<uint8_t> prg;

    void SetUp() override {
        cyc_machine_reset_state();
        prg.assign(32 * 1024, 0);
        for (size_t i = 0; i < prg.size(); i++) prg[i] = (uint8_t)(i * 7 + 3);
        test_cart_image img;
        img.prg = prg.data();
        img.prg_size = (uint32_t)prg.size();
        test_cart_load(img);
        cyc_bus.tick = 1;  // as after power-on
        events.clear();
        fast_cycle_taken = false;
        ppu_register_value = apu_status_value = pad_bit = 0;
        pad_calls[0] = pad_calls[1] = 0;
        dma_left = 0;
        oam_dma_active = false;
        cyc_bus_stand_ins = &stand_ins;
    }
    void TearDown() override {
        cyc_bus_stand_ins = nullptr;
        test_cart_unload();
    }

    // Board and disk ticks are shown too: the board's table gets recording
    // ticks.
    void flag_board_ticks() {
        cyc_cart.cpu_tick = 1;
        cyc_cart.disk_tick = 1;
        cyc_board.tick = [] { events += 'T'; };
        cyc_board.drive_tick = [] { events += 'D'; };
    }

    void cycle(uint16_t address = 0x0000, int kind = CYC_KIND_READ) {
        cyc_bus_cycle_begin(address, kind);
        events += '|';
        cyc_bus_cycle_end(0);
    }

    uint8_t cpu_read(uint16_t address) {
        cyc_bus_cycle_begin(address, CYC_KIND_READ);
        uint8_t v = cyc_bus_read_cpu(address);
        cyc_bus_cycle_end(0);
        return v;
    }
};

// ---- Master clock ------------------------------------------------------------

TEST_F(BusTest, ntsc_half_dots_fall_on_the_ticks_of_each_alignment) {
    // Ticks 1..11 before the access, tick 0 after it.
    const char *expected[4] = {
        "BNIABABD|TAP",   // align 0: A at 0, 4, 8; B at 2, 6, 10
        "BANIBABAD|TP",   // align 1: A at 3, 7, 11; B at 1, 5, 9
        "ANIBABAD|TBP",   // align 2: A at 2, 6, 10; B at 0, 4, 8
        "ABNIABABD|TP",   // align 3: A at 1, 5, 9; B at 3, 7, 11
    };
    for (int align = 0; align < 4; align++) {
        SCOPED_TRACE(align);
        SetUp();
        flag_board_ticks();
        cyc_bus.align = (uint8_t)align;
        cycle();
        EXPECT_EQ(events, expected[align]);
        EXPECT_EQ(events, ntsc_ticks(1, 12, align) + "|" + ntsc_tick(0, align));
        EXPECT_EQ(cyc_bus.cycles, 1u);
        EXPECT_EQ(cyc_bus.tick, 1);
    }
}

TEST_F(BusTest, board_and_disk_ticks_only_run_when_flagged) {
    cycle();
    EXPECT_EQ(events, "BNIABAB|AP");
}

TEST_F(BusTest, register_access_ticks_move_the_access_not_the_clock) {
    // run_ticks(n) after the access runs ticks 0..n-1; the cycle end then runs
    // tick n and the next cycle begin the rest, so two cycles hold the same
    // ticks as without it.
    for (int align = 0; align < 4; align++) {
        for (int n = 0; n < 12; n++) {
            SCOPED_TRACE(testing::Message() << "align " << align << " n " << n);
            SetUp();
            flag_board_ticks();
            cyc_bus.align = (uint8_t)align;
            cyc_bus_cycle_begin(0x2002, CYC_KIND_READ);
            events += '|';
            cyc_bus_run_ticks(n);
            events += '#';
            cyc_bus_cycle_end(0);
            cycle();
            std::string want = ntsc_ticks(1, 12, align) + "|" + ntsc_ticks(0, n, align) + "#" +
                               ntsc_ticks(n, 12, align) + "|" + ntsc_tick(0, align);
            EXPECT_EQ(events, want);
            EXPECT_EQ(cyc_bus.cycles, 2u);
            EXPECT_EQ(cyc_bus.tick, 1);
        }
    }
}

TEST_F(BusTest, ppu_fast_line_step_takes_ticks_1_to_11) {
    flag_board_ticks();
    fast_cycle_taken = true;
    cycle();
    EXPECT_EQ(events, "FD|TAP");  // only the disk-drive cycle of tick 11 is left
}

TEST_F(BusTest, pal_half_dots_follow_the_phase) {
    // A where (t + p) mod 5 = 0, B where it is 2; the phase rises after the
    // ticks of every cycle begin, so tick 0 of the cycle end uses p + 1.
    const char *expected[5] = {
        "BANIBABAD|TP",   // p 0: A 5, 10, 15; B 2, 7, 12; end with p 1
        "BANIBABAD|TPB",  // p 1: A 4, 9, 14; B 1, 6, 11; end with p 2: B at 0
        "ABNIABABD|TP",   // p 2: A 3, 8, 13; B 5, 10, 15
        "ABNIABABD|TP",   // p 3: A 2, 7, 12; B 4, 9, 14
        "ABNIABABD|TAP",  // p 4: A 1, 6, 11; B 3, 8, 13; end with p 0: A at 0
    };
    for (int p = 0; p < 5; p++) {
        SCOPED_TRACE(p);
        SetUp();
        flag_board_ticks();
        cyc_region = 1;
        cyc_pal_phase = (uint8_t)p;
        cycle();
        EXPECT_EQ(events, expected[p]);
        EXPECT_EQ(cyc_pal_phase, (p + 1) % 5);
    }
}

TEST_F(BusTest, pal_holds_sixteen_half_dot_pairs_every_five_cycles) {
    cyc_region = 1;
    for (int i = 0; i < 5; i++) cycle();
    EXPECT_EQ(std::count(events.begin(), events.end(), 'A'), 16);
    EXPECT_EQ(std::count(events.begin(), events.end(), 'B'), 16);
    EXPECT_EQ(std::count(events.begin(), events.end(), 'P'), 5);
}

TEST_F(BusTest, pal_register_access_of_7_ticks_runs_9) {
    cyc_region = 1;
    cyc_bus_cycle_begin(0x2002, CYC_KIND_READ);
    cyc_bus_run_ticks(7);
    EXPECT_EQ(cyc_bus.tick, 9);
    cyc_bus_cycle_end(0);
    cyc_bus_cycle_begin(0x2002, CYC_KIND_READ);
    cyc_bus_run_ticks(2);
    EXPECT_EQ(cyc_bus.tick, 2);
}

TEST_F(BusTest, register_reads_split_their_ticks_after_the_last_second_half) {
    // The first part ends on the last tick of the access's 7 that holds a
    // second half-dot; both parts together are the 7 (PAL 9) ticks.
    for (int region = 0; region < 2; region++) {
        for (int k = 0; k < (region ? 5 : 4); k++) {
            SCOPED_TRACE(testing::Message() << "region " << region << " align/phase " << k);
            SetUp();
            flag_board_ticks();
            cyc_region = (uint8_t)region;
            cyc_bus.align = (uint8_t)k;
            cyc_pal_phase = (uint8_t)k;
            cyc_bus_cycle_begin(0x2002, CYC_KIND_READ);
            const uint8_t phase = cyc_pal_phase;
            events.clear();
            const int left = cyc_bus_run_ticks_to_half_b(7);
            const std::string first = events;
            cyc_bus_run_ticks_left(left);
            EXPECT_EQ(cyc_bus.tick, region ? 9 : 7);
            ASSERT_FALSE(first.empty());
            EXPECT_EQ(first.back(), 'B');
            EXPECT_EQ(events.find('B', first.size()), std::string::npos);
            if (!region) {
                EXPECT_EQ(events, ntsc_ticks(0, 7, k));
            }
            EXPECT_EQ(cyc_pal_phase, phase);
        }
    }
}

TEST_F(BusTest, apu_stands_still_during_an_extra_scanline) {
    cyc_extra_lines.active = 1;
    cycle();
    cyc_extra_lines.active = 0;
    EXPECT_EQ(events, "BNIABAB|A");
}

// ---- DMA claims ----------------------------------------------------------------

TEST_F(BusTest, dma_claims_cycles_before_the_cpu_access) {
    flag_board_ticks();
    dma_left = 2;
    dma_address = 0x8001;
    cycle(0xC000);
    std::string one = ntsc_ticks(1, 12, 0);
    std::string t0 = ntsc_tick(0, 0);
    EXPECT_EQ(events, one + "M" + t0 + one + "M" + t0 + one + "|" + t0);
    EXPECT_EQ(cyc_cpu_fast.dma_halts, 2u);
    EXPECT_EQ(cyc_bus.cycles, 3u);
    EXPECT_EQ(cyc_bus.cpu_addr, 0xC000);
    EXPECT_EQ(dma_result, prg[1]);
}

TEST_F(BusTest, pal_dma_only_claims_opcode_fetches) {
    cyc_region = 1;
    dma_left = 1;
    cycle(0xC000, CYC_KIND_READ);
    EXPECT_EQ(dma_left, 1);
    EXPECT_EQ(cyc_cpu_fast.dma_halts, 0u);
    cycle(0xC000, CYC_KIND_OPCODE);
    EXPECT_EQ(dma_left, 0);
    EXPECT_EQ(cyc_cpu_fast.dma_halts, 1u);
    EXPECT_EQ(cyc_bus.cycles, 3u);
}

TEST_F(BusTest, dma_read_while_cpu_is_on_4016_clocks_the_controller) {
    pad_bit = 1;
    dma_left = 1;
    dma_address = 0xC016;
    cyc_bus_cycle_begin(0x4016, CYC_KIND_READ);  // the DMC fetch halts the controller read
    EXPECT_EQ(pad_calls[0], 1);
    EXPECT_EQ(dma_result, (uint8_t)((prg[0x4016] & 0xE0) | 1));
    uint8_t v = cyc_bus_read_cpu(0x4016);
    cyc_bus_cycle_end(0);
    EXPECT_EQ(pad_calls[0], 2);
    EXPECT_EQ(v, (uint8_t)((dma_result & 0xE0) | 1));
}

TEST_F(BusTest, dma_read_of_the_ppu_range_does_not_reach_the_2a03_registers) {
    dma_left = 1;
    dma_address = 0x2016;
    ppu_register_value = 0x99;
    cyc_bus_cycle_begin(0x4016, CYC_KIND_READ);
    EXPECT_EQ(pad_calls[0], 0);
    EXPECT_EQ(dma_result, 0x99);
}

TEST_F(BusTest, oam_dma_read_driven_by_a_device_keeps_its_byte) {
    cyc_bus.ram[0x16] = 0xC3;
    cyc_bus.internal_bus = 0x11;
    oam_dma_active = true;
    pad_bit = 1;
    cyc_bus.cpu_addr = 0x4016;
    EXPECT_EQ(cyc_bus_read(0x0016), 0xC3);
    EXPECT_EQ(pad_calls[0], 1);  // clocked all the same
    EXPECT_EQ(cyc_bus.data_bus, 0xC3);
    EXPECT_EQ(cyc_bus.internal_bus, 0x11);
}

// ---- Read decode ---------------------------------------------------------------

struct ReadCase {
    const char *name;
    uint16_t address;
    uint8_t expect;      // result
    uint8_t data_bus;    // afterwards
    uint8_t driven;      // afterwards
};

TEST_F(BusTest, read_decode_table) {
    cyc_bus.ram[0x000] = 0x5C;
    cyc_bus.ram[0x7FF] = 0x6D;
    ppu_register_value = 0x80;
    apu_status_value = 0x1F;
    pad_bit = 1;
    const ReadCase cases[] = {
        {"ram", 0x0000, 0x5C, 0x5C, 1},
        {"ram_mirror", 0x1800, 0x5C, 0x5C, 1},
        {"ram_top_mirror", 0x1FFF, 0x6D, 0x6D, 1},
        {"ppu_register", 0x3FFA, 0x80, 0x80, 1},
        {"rom", 0x8123, prg[0x123], prg[0x123], 1},
        {"apu_register_open_bus", 0x4000, 0x40, 0x40, 0},
        {"status_leaves_data_bus", 0x4015, 0x1F, 0x40, 0},
        {"pad_bits_5_7_from_open_bus", 0x4016, 0x41, 0x41, 0},
        {"pad_2", 0x4017, 0x41, 0x41, 0},
        {"unused_4018", 0x4018, 0x40, 0x40, 0},
        {"nrom_5000_not_driven", 0x5000, 0x40, 0x40, 0},
        {"nrom_6000_without_prg_ram", 0x6000, 0x40, 0x40, 0},
    };
    for (const ReadCase &rc : cases) {
        SCOPED_TRACE(rc.name);
        cyc_bus.data_bus = 0x40;  // the high byte of the last operand
        cyc_bus.data_driven = 7;
        EXPECT_EQ(cpu_read(rc.address), rc.expect);
        EXPECT_EQ(cyc_bus.data_bus, rc.data_bus);
        EXPECT_EQ(cyc_bus.data_driven, rc.driven);
    }
}

TEST_F(BusTest, open_bus_after_4015_still_returns_the_earlier_byte) {
    apu_status_value = 0x00;
    cyc_bus.data_bus = 0x40;
    EXPECT_EQ(cpu_read(0x4015), 0x00);
    EXPECT_EQ(cpu_read(0x4001), 0x40);
}

TEST_F(BusTest, read_sets_the_internal_bus) {
    cyc_bus.ram[3] = 0x77;
    cpu_read(0x0003);
    EXPECT_EQ(cyc_bus.internal_bus, 0x77);
}

TEST_F(BusTest, open_bus_prg_window_returns_the_data_bus) {
    cyc_cart.prg_off[2] = CYC_PRG_OPEN_BUS;
    cyc_bus.data_bus = 0xA5;
    EXPECT_EQ(cpu_read(0xA000), 0xA5);
    EXPECT_EQ(cyc_bus.data_driven, 0);
}

TEST_F(BusTest, prg_reads_without_a_cartridge_are_open_bus) {
    test_cart_unload();
    cyc_bus.data_bus = 0x3C;
    EXPECT_EQ(cpu_read(0xC000), 0x3C);
    EXPECT_EQ(cyc_bus.data_driven, 0);
    uint8_t v;
    EXPECT_FALSE(cyc_machine_peek(0xC000, &v));
}

TEST_F(BusTest, light_gun_on_port_2_reports_light_and_trigger) {
    cyc_zapper.port = 2;
    cyc_zapper.x = 100;
    cyc_zapper.y = 50;
    cyc_palette_argb[0x20] = 0xFFFFFFFF;
    cyc_palette_argb[0x0F] = 0xFF000000;
    cyc_bus.data_bus = 0x40;
    EXPECT_EQ(cpu_read(0x4017), 0x48);  // no light
    EXPECT_EQ(pad_calls[1], 1);         // the port shifts all the same
    cyc_zapper.trigger = 1;
    cyc_bus.data_bus = 0x40;
    EXPECT_EQ(cpu_read(0x4017), 0x58);

    cyc_zapper.light_clock = 1000;
    cyc_bus_zapper_sense(105, 50, 0x20);  // 5 pixels off
    cyc_bus_zapper_sense(104, 46, 0x0F);  // near but dark
    EXPECT_EQ(cyc_zapper.light_until, 0u);
    cyc_bus_zapper_sense(104, 46, 0x20);
    EXPECT_EQ(cyc_zapper.light_until, 1000u + 6820);
    cyc_bus.data_bus = 0x40;
    EXPECT_EQ(cpu_read(0x4017), 0x50);  // light seen: bit 3 clear
    cyc_zapper.light_clock = 1000 + 6820;
    cyc_bus.data_bus = 0x40;
    EXPECT_EQ(cpu_read(0x4017), 0x58);
    cyc_bus.data_bus = 0x40;
    EXPECT_EQ(cpu_read(0x4016), 0x40);  // port 1 is a plain controller
}

// ---- Write path ----------------------------------------------------------------

std::vector<std::pair<uint32_t, uint8_t>> watch_calls;
void record_watch(uint32_t index, uint8_t value) {
    EXPECT_NE(cyc_bus.ram[index], value) << "the callback runs before the store";
    watch_calls.push_back({index, value});
}

TEST_F(BusTest, write_watch_fires_only_when_the_value_changes) {
    watch_calls.clear();
    cyc_write_watch_callback = record_watch;
    cyc_write_watch[0x005] = 1;
    cyc_bus.ram[5] = 0x33;
    cyc_bus_write(0x0805, 0x33);
    EXPECT_TRUE(watch_calls.empty());
    cyc_bus_write(0x0805, 0x34);
    cyc_bus_write(0x0006, 0x34);  // unwatched
    ASSERT_EQ(watch_calls.size(), 1u);
    EXPECT_EQ(watch_calls[0], (std::pair<uint32_t, uint8_t>{5, 0x34}));
    EXPECT_EQ(cyc_bus.ram[5], 0x34);
    EXPECT_EQ(cyc_bus.data_bus, 0x34);
    EXPECT_EQ(cyc_bus.internal_bus, 0x34);
    cyc_write_watch_callback = [](uint32_t, uint8_t) {};
}

TEST_F(BusTest, writes_reach_the_board_and_the_latches) {
    test_cart_image img;
    img.prg = prg.data();
    img.prg_size = (uint32_t)prg.size();
    img.mapper = 2;
    test_cart_load(img);
    cyc_bus_write(0x8000, 1);
    EXPECT_EQ(cyc_cart.prg_off[0], 4u * 4096);
    EXPECT_EQ(cyc_bus.data_bus, 1);
}

// ---- Isolated calls ------------------------------------------------------------

TEST_F(BusTest, isolated_call_counts_cycles_and_runs_no_ticks) {
    flag_board_ticks();
    cyc_isolated.active = 1;
    cyc_isolated.budget = 2;
    cycle();
    cycle();
    EXPECT_EQ(events, "||");
    EXPECT_EQ(cyc_bus.cycles, 0u);
    EXPECT_EQ(cyc_isolated.cycles, 2u);
    EXPECT_EQ(cyc_stop_flag, 0);
    cycle();
    EXPECT_EQ(cyc_stop_flag, 1);
    cyc_bus_run_ticks(3);
    EXPECT_EQ(events, "|||");
    EXPECT_EQ(cyc_bus.tick, 1);
}

TEST_F(BusTest, isolated_call_counts_writes_outside_ram_and_prg_ram) {
    cyc_isolated.active = 1;
    cyc_isolated.budget = 100;
    for (uint16_t a : {0x0000, 0x1FFF, 0x6000, 0x7FFF}) cyc_bus_write(a, 1);
    EXPECT_EQ(cyc_isolated_writes, 0u);
    for (uint16_t a : {0x2000, 0x4000, 0x5FFF, 0x8000}) cyc_bus_write(a, 0);
    EXPECT_EQ(cyc_isolated_writes, 4u);
    // The disk system's RAM reaches to $DFFF: PRG RAM windows count as RAM.
    const uint32_t keep = cyc_cart.prg_off[5];
    cyc_cart.prg_off[5] = CYC_PRG_RAM | 0x7000;
    cyc_bus_write(0xDFFF, 0);
    cyc_bus_write(0xE000, 0);
    cyc_cart.prg_off[5] = keep;
    EXPECT_EQ(cyc_isolated_writes, 5u);
    cyc_isolated.active = 0;
    cyc_bus_write_dma(0x2004, 0);
    EXPECT_EQ(cyc_isolated_writes, 5u);
}

// ---- Known-byte fetches and read patches ---------------------------------------

TEST_F(BusTest, known_byte_fetch_sets_the_latches_without_decoding) {
    cyc_bus.data_driven = 0;
    EXPECT_EQ(cyc_bus_fetch_known(0x8000, 0xEA), 0xEA);
    EXPECT_EQ(cyc_bus.data_bus, 0xEA);
    EXPECT_EQ(cyc_bus.internal_bus, 0xEA);
    EXPECT_EQ(cyc_bus.data_driven, 1);
    cyc_prg_refetch = 1;
    EXPECT_EQ(cyc_bus_fetch_known(0x8005, 0xEA), prg[5]);
    cyc_prg_refetch = 0;
}

TEST_F(BusTest, read_patches_replace_bytes_by_address_or_prg_offset) {
    const cyc_read_patch rows[] = {
        {0x8010, 0x11, 0, 0, 0},
        {0, 0x22, prg[0x123], 1, 0x123},
    };
    cyc_read_patches = rows;
    cyc_read_patch_count = 2;
    EXPECT_EQ(cpu_read(0x8010), 0x11);
    EXPECT_EQ(cpu_read(0x8123), 0x22);
    EXPECT_EQ(cyc_bus.data_bus, 0x22);
    EXPECT_EQ(cyc_bus_fetch_known(0x8123, 0x99), 0x99);  // compare byte differs
    EXPECT_EQ(cyc_bus_fetch_known(0x8123, prg[0x123]), 0x22);
    cyc_cart_set_prg_16k(0, 1);  // $8123 now shows offset $4123
    EXPECT_EQ(cpu_read(0x8123), prg[0x4123]);
    cyc_read_patch_count = 0;
    EXPECT_EQ(cpu_read(0x8010), prg[0x4010]);
    cyc_read_patches = nullptr;
}

// ---- Batching ------------------------------------------------------------------

TEST_F(BusTest, batching_is_never_granted_yet_and_every_cycle_takes_the_bus) {
    cyc_bus_fast_enable();
    EXPECT_EQ(cyc_cpu_fast.enabled, 1);
    EXPECT_EQ(cyc_cpu_fast.ram, cyc_bus.ram);
    EXPECT_FALSE(cyc_bus_fast_budget());
    EXPECT_EQ(cyc_cpu_fast.budget, 0u);
    cyc_bus_fast_disable();
    EXPECT_EQ(cyc_cpu_fast.enabled, 0);
    cyc_region = 1;
    cyc_bus_fast_enable();
    EXPECT_EQ(cyc_cpu_fast.enabled, 0);
}

TEST_F(BusTest, flush_applies_taken_cycles_to_the_clock_and_latches) {
    cyc_cpu_fast.taken = 5;
    cyc_cpu_fast.budget = 3;
    cyc_cpu_fast.last_addr = 0x0123;
    cyc_cpu_fast.last_value = 0x45;
    cyc_cpu_fast.last_kind = CYC_KIND_WRITE;
    cyc_cpu_fast.last_driven = 1;
    EXPECT_EQ(cyc_machine_cycles(), 5u);
    cyc_bus_fast_flush();
    EXPECT_EQ(cyc_bus.cycles, 5u);
    EXPECT_EQ(cyc_machine_cycles(), 5u);
    EXPECT_EQ(cyc_cpu_fast.taken, 0u);
    EXPECT_EQ(cyc_cpu_fast.budget, 0u);
    EXPECT_EQ(cyc_bus.cpu_addr, 0x0123);
    EXPECT_EQ(cyc_bus.cpu_reading, 0);
    EXPECT_EQ(cyc_bus.data_bus, 0x45);
    EXPECT_EQ(cyc_bus.internal_bus, 0x45);
    EXPECT_EQ(cyc_stats.native_intervals.spans, 1u);
    EXPECT_EQ(cyc_stats.native_intervals.cycles, 5u);
    EXPECT_EQ(events, "NI");
}

}  // namespace
