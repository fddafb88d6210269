// Save-state round trips on the latch and multicart boards: each board runs a
// program that keeps writing its registers with rendering on, and a state
// taken between frames replays the same frames. The registers the next write
// depends on (the JF-17 / JF-19 latch whose rising bits switch banks, Oeka
// Kids' nametable quarter and last PPU address) travel with the state. The
// fixture programs of the MMC5, VRC, Namco, Sunsoft, Tengen and Bandai boards
// are saved between frames and inside a frame (inside a split or a tone)
// and continue exactly as the run that was not interrupted.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cartridge/board.h"
#include "state_chunks.h"
#include "state_fixture.h"

namespace {

struct board_program {
    int mapper;
    uint32_t prg_kb = 256;
    uint32_t chr_kb = 64;  // 0: CHR RAM by the board's rules
    std::vector<uint16_t> writes = {0x8F80, 0xCF80};  // STA address,X with X = counter AND 7
};

const std::vector<board_program> boards = {
    {11}, {13, 256, 0}, {31, 256, 64, {0x5F80}}, {34, 256, 64, {0x7FF8}}, {41, 256, 64, {0x6000, 0x8F80}},
    {70}, {71, 256, 64, {0x9F80, 0xCF80}}, {72}, {77, 256, 32}, {78}, {79, 256, 64, {0x4100, 0x5F80}},
    {86, 256, 64, {0x6000}}, {87, 256, 64, {0x6000}}, {89}, {92}, {93}, {94}, {96, 128, 0}, {97, 256, 64, {0x8F80}},
    {101, 256, 64, {0x6000}}, {113, 256, 64, {0x4100}}, {140, 256, 64, {0x6000}}, {144}, {146, 256, 64, {0x4100}},
    {148}, {152}, {180}, {185, 32, 8}, {228, 256, 64, {0x8F80, 0xB7A0}}, {232, 256, 64, {0x8F80, 0xCF80}},
};

// Every 4 KB page of PRG holds the same program at its start and the same
// vectors, so that whatever the board maps, the code at $F000 runs on:
// NMI and rendering on, then for ever a counter in RAM written to each
// address (indexed by its low three bits).
std::vector<uint8_t> board_image(const board_program &b) {
    std::vector<uint8_t> page(4096, 0xFF);
    std::vector<uint8_t> code = {
        0x78, 0xD8, 0xA2, 0xFF, 0x9A,  // SEI / CLD / LDX #$FF / TXS
        0xA9, 0x80, 0x8D, 0x00, 0x20,  // LDA #$80 / STA $2000
        0xA9, 0x1E, 0x8D, 0x01, 0x20,  // LDA #$1E / STA $2001
    };
    const uint16_t loop = (uint16_t)(0xF000 + code.size());
    code.insert(code.end(), {0xE6, 0x10, 0xA5, 0x10, 0x29, 0x07, 0xAA, 0xA5, 0x10});  // INC/LDA $10, X = AND 7
    for (uint16_t a : b.writes) code.insert(code.end(), {0x9D, (uint8_t)a, (uint8_t)(a >> 8)});  // STA a,X
    code.insert(code.end(), {0x4C, (uint8_t)loop, (uint8_t)(loop >> 8)});                           // JMP loop
    std::copy(code.begin(), code.end(), page.begin());
    page[0xF00] = 0x40;  // RTI
    const uint8_t vectors[6] = {0x00, 0xFF, 0x00, 0xF0, 0x00, 0xFF};
    std::copy(vectors, vectors + 6, page.begin() + 0xFFA);

    std::vector<uint8_t> image(16, 0);
    const uint8_t header[8] = {'N', 'E', 'S', 0x1A, (uint8_t)(b.prg_kb / 16), (uint8_t)(b.chr_kb / 8),
                               (uint8_t)((b.mapper & 15) << 4), (uint8_t)(b.mapper & 0xF0)};
    std::copy(header, header + 8, image.begin());
    for (uint32_t i = 0; i < b.prg_kb / 4; i++) image.insert(image.end(), page.begin(), page.end());
    for (uint32_t i = 0; i < b.chr_kb * 1024; i++) image.push_back((uint8_t)(i * 7 + (i >> 10)));
    return image;
}

// Each of the board's fields, and each entry of the cartridge record's bank
// tables, set to 0xFF in a state of the running machine: the
// load refuses it and leaves the machine as it was, or takes it and the
// machine runs a frame. The sanitizers watch what the frame does.
void expect_board_fields_refused_or_run() {
    const std::vector<uint8_t> good = state_save();
    const std::vector<uint8_t> before = state_machine_bytes();
    std::vector<std::pair<uint32_t, uint32_t>> spans;  // offset, bytes
    for (uint32_t i = 0; i < cyc_board.field_count; i++)
        spans.push_back({cyc_board.fields[i].offset, cyc_board.fields[i].size * cyc_board.fields[i].count});
    for (uint32_t i = 0; i < 8; i++) {
        spans.push_back({(uint32_t)(offsetof(cyc_cart_record, prg_off) + 4 * i), 4});
        spans.push_back({(uint32_t)(offsetof(cyc_cart_record, chr_off) + 4 * i), 4});
    }
    for (const auto &span : spans) {
        state_parts p = state_parts::split(good);
        state_chunk_copy *cart = p.find("CART");
        ASSERT_NE(cart, nullptr);
        memset(cart->payload.data() + span.first, 0xFF, span.second);
        const std::vector<uint8_t> edited = p.join();
        char message[256] = "";
        SCOPED_TRACE(testing::Message() << "offset " << span.first);
        if (cyc_state_load_buffer(edited.data(), edited.size(), message, sizeof message)) {
            state_run(1);
            ASSERT_TRUE(cyc_state_load_buffer(good.data(), good.size(), message, sizeof message)) << message;
        } else {
            EXPECT_EQ(state_first_difference(before, state_machine_bytes()), -1) << message;
        }
    }
}

TEST(BoardStates, every_latch_board_replays_the_same_frames_from_a_state) {
    for (const board_program &b : boards) {
        SCOPED_TRACE(testing::Message() << "mapper " << b.mapper);
        ASSERT_TRUE(state_boot(board_image(b), 1));
        state_run(3);
        state_expect_round_trip(3);
        expect_board_fields_refused_or_run();
    }
}

// A state taken with bit 7 of the JF-17's latch high: a write of $8x after
// loading it is no rising bit and switches nothing. A state taken while the
// PPU address is inside the nametables: a fetch from another quarter there
// changes nothing until the address leaves them.
TEST(BoardStates, jf17_latch_edge_and_oeka_kids_quarter_travel_with_the_state) {
    for (int mapper : {72, 92}) {
        SCOPED_TRACE(testing::Message() << "mapper " << mapper);
        ASSERT_TRUE(state_boot(board_image({mapper}), 0));
        state_run(2);
        cyc_cart_write(0x8F80, 0x85);
        const std::vector<uint32_t> banks(std::begin(cyc_cart.prg_off), std::end(cyc_cart.prg_off));
        const std::vector<uint8_t> state = state_save();
        cyc_cart_write(0x8F80, 0x00);
        char message[256] = "";
        ASSERT_TRUE(cyc_state_load_buffer(state.data(), state.size(), message, sizeof message)) << message;
        EXPECT_EQ(cyc_cart.latch, 0x85);
        cyc_cart_write(0x8F80, 0x86);
        EXPECT_EQ(std::vector<uint32_t>(std::begin(cyc_cart.prg_off), std::end(cyc_cart.prg_off)), banks);
    }

    ASSERT_TRUE(state_boot(board_image({96, 128, 0}), 0));
    state_run(2);
    cyc_cart_ppu_bus_watch(0x0000);
    cyc_cart_ppu_bus_watch(0x2200);
    const std::vector<uint8_t> state = state_save();
    cyc_cart_ppu_bus_watch(0x0000);
    cyc_cart_ppu_bus_watch(0x2100);
    char message[256] = "";
    ASSERT_TRUE(cyc_state_load_buffer(state.data(), state.size(), message, sizeof message)) << message;
    EXPECT_EQ(cyc_cart.chr0, 2);
    EXPECT_EQ(cyc_cart.chr_off[0], (2u | cyc_cart.ctrl) * 4096);
    cyc_cart_ppu_bus_watch(0x2300);  // still inside the nametables: no change
    EXPECT_EQ(cyc_cart.chr0, 2);
}

struct board_case {
    const char *rom;  // built beside the board tests
    int mapper;
    int frames;     // before the first state
    long steps;     // instructions into the next frame before the second
    bool fm = false;  // the FM core's envelopes are rebuilt from its registers,
                    // not stored: the sound may differ after a load
};

// The FM board: everything but the sound continues exactly.
void expect_round_trip_but_sound(int after) {
    const std::vector<uint8_t> state = state_save();
    const std::vector<state_line> first = state_run(after);
    char message[256] = "";
    ASSERT_TRUE(cyc_state_load_buffer(state.data(), state.size(), message, sizeof message)) << message;
    const std::vector<state_line> second = state_run(after);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); i++) {
        EXPECT_EQ(first[i].trace, second[i].trace);
        EXPECT_EQ(first[i].mem, second[i].mem);
        EXPECT_EQ(first[i].cycles, second[i].cycles);
        EXPECT_EQ(first[i].pc, second[i].pc);
    }
}

const board_case cases[] = {
    {"mmc5_split", 5, 20, 9000},     {"mmc5_sound", 5, 30, 12000},    {"vrc4_split", 23, 20, 9000},
    {"vrc6_tones", 24, 30, 12000},   {"vrc7_tone", 85, 30, 12000, true},    {"n163_picture", 19, 20, 9000},
    {"n163_tone", 19, 30, 12000},    {"rambo1_split", 64, 20, 9000},  {"fme7_split", 69, 20, 9000},
    {"s5b_tones", 69, 30, 12000},    {"sunsoft4_nametables", 68, 20, 4000},
    {"datach_barcode", 157, 20, 4000},
};

TEST(BoardStates, every_fixture_board_continues_from_its_state) {
    for (const board_case &c : cases) {
        SCOPED_TRACE(c.rom);
        const std::vector<uint8_t> image = state_read_image(std::string(BOARD_ROMS) + "/" + c.rom + ".nes");
        ASSERT_FALSE(image.empty());
        ASSERT_TRUE(state_boot(image, 2));
        ASSERT_EQ(cyc_cart.mapper, c.mapper);
        state_run(c.frames);
        if (c.fm) expect_round_trip_but_sound(4);
        else state_expect_round_trip(4);
        expect_board_fields_refused_or_run();
        for (long i = 0; i < c.steps; i++) cyc_machine_step();
        if (c.fm) expect_round_trip_but_sound(3);
        else state_expect_round_trip(3);
    }
}

}  // namespace
