// Save states in the test's own process: round trips that leave the machine
// byte for byte as the uninterrupted run, the loader's refusals (each with
// the machine untouched), the file writer's atomic replace, and snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "state_chunks.h"
#include "state_fixture.h"
#include "support/scratch.h"

namespace {

// NMI on, then a loop that counts in RAM and writes the PPU's address.
const std::vector<uint8_t> counting_loop = {
    0xA9, 0x80, 0x8D, 0x00, 0x20,  // LDA #$80 / STA $2000
    0xE6, 0x10,                    // INC $10
    0xA5, 0x10, 0x8D, 0x06, 0x20,  // LDA $10 / STA $2006
    0x4C, 0x05, 0x80,              // JMP $8005
};

std::string load_message(const std::vector<uint8_t> &state) {
    char message[256] = "";
    if (cyc_state_load_buffer(state.data(), state.size(), message, sizeof message)) return "";
    return message;
}

class DemoStates : public ::testing::TestWithParam<std::tuple<int, uint32_t>> {};

TEST_P(DemoStates, loading_a_state_replays_the_same_frames) {
    const auto [region, align] = GetParam();
    ASSERT_TRUE(state_boot(state_read_image(DEMO_ROM), align, region));
    for (int k : {0, 3, 17}) {
        state_run(k - (int)cyc_frame_count);
        state_expect_round_trip(6, k == 17 ? 0x10 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Alignments, DemoStates,
                         ::testing::Values(std::tuple{0, 0u}, std::tuple{0, 1u}, std::tuple{0, 2u}, std::tuple{0, 3u},
                                           std::tuple{1, 0u}, std::tuple{1, 1u}, std::tuple{1, 2u}, std::tuple{1, 3u},
                                           std::tuple{1, 4u}));

TEST(SaveState, a_state_taken_between_instructions_inside_a_frame_resumes_there) {
    ASSERT_TRUE(state_boot(state_read_image(DEMO_ROM), 1));
    state_run(4);
    for (int i = 0; i < 3000; i++) cyc_machine_step();
    state_expect_round_trip(3);
}

// A looping DMC sample at the fastest rate: its fetches steal cycles all the
// time, and states are taken while one is on its way.
TEST(SaveState, a_state_taken_while_a_dmc_fetch_is_due_continues_it) {
    const std::vector<uint8_t> code = {
        0xA9, 0x4F, 0x8D, 0x10, 0x40,  // rate 15, looping
        0xA9, 0x00, 0x8D, 0x12, 0x40,  // sample at $C000
        0xA9, 0x01, 0x8D, 0x13, 0x40,  // 17 bytes
        0xA9, 0x10, 0x8D, 0x15, 0x40,  // play
        0xAD, 0x02, 0x20,              // LDA $2002
        0x4C, 0x14, 0x80,              // JMP $8014
    };
    ASSERT_TRUE(state_boot(state_nrom_image(code), 3));
    state_run(2);
    for (int i = 0; i < 4; i++) {
        bool due = false;
        for (int n = 0; n < 100000 && !due; n++) {
            cyc_machine_step();
            due = cyc_apu.dmc_dma || cyc_apu.dmc_dma_halt || cyc_apu.dmc_start_delay ||
                  (cyc_apu.dmc_bytes && !cyc_apu.dmc_have_buffer);
        }
        ASSERT_TRUE(due);
        state_expect_round_trip(3);
    }
}

TEST(SaveState, a_plain_nrom_state_with_chr_rom_has_its_known_size_and_header) {
    ASSERT_TRUE(state_boot(state_nrom_image(counting_loop), 0));
    state_run(2);
    const std::vector<uint8_t> s = state_save();
    EXPECT_EQ(s.size(), 392148u);
    EXPECT_EQ(std::string((const char *)s.data(), 8), "CYCSTATE");
    uint32_t version, frame, layout;
    memcpy(&version, s.data() + 8, 4);
    memcpy(&layout, s.data() + 20, 4);
    memcpy(&frame, s.data() + 28, 4);
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(layout, cyc_state_layout_id());
    EXPECT_EQ(frame, 2u);
    // Where the medium lies in memory is never written.
    state_parts p = state_parts::split(s);
    const state_chunk_copy *cart = p.find("CART");
    ASSERT_TRUE(cart);
    for (size_t at : {offsetof(cyc_cart_record, prg_rom_offset), offsetof(cyc_cart_record, chr_offset)})
        for (size_t i = 0; i < 8; i++) EXPECT_EQ(cart->payload[at + i], 0) << at;
    std::vector<std::string> tags;
    for (const state_chunk_copy &c : p.chunks) tags.push_back(c.tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"CPU ", "HW  ", "TIME", "CART", "PPU ", "PICI", "PICL", "PICB", "APU ",
                                              "AOUT", "TRAC", "END "}));
}

// The chunks a state holds and its version follow the machine: a PAL
// machine's clock phase makes it version 4, a light gun version 3.
TEST(SaveState, the_chunks_and_the_version_follow_the_machine) {
    struct machine_case {
        int region;
        uint32_t gun_port;
        uint32_t version;
        std::vector<std::string> between;  // after "TIME", before "CART"
    };
    const machine_case cases[] = {
        {0, 0, 2, {}},
        {1, 0, 4, {"REGN"}},
        {0, 2, 3, {"ZAPP"}},
        {1, 1, 4, {"REGN", "ZAPP"}},
    };
    const std::vector<uint8_t> demo = state_read_image(DEMO_ROM);
    for (const machine_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "region " << c.region << ", gun port " << c.gun_port);
        ASSERT_TRUE(state_boot(demo, 1, c.region));
        ASSERT_TRUE(cyc_machine_set_zapper_port(c.gun_port));
        state_run(2);
        const std::vector<uint8_t> s = state_save();
        uint32_t version;
        memcpy(&version, s.data() + 8, 4);
        EXPECT_EQ(version, c.version);
        std::vector<std::string> tags = {"CPU ", "HW  ", "TIME"};
        tags.insert(tags.end(), c.between.begin(), c.between.end());
        for (const char *t : {"CART", "PPU ", "PICI", "PICL", "PICB", "APU ", "AOUT", "TRAC", "END "}) tags.push_back(t);
        std::vector<std::string> saved;
        for (const state_chunk_copy &chunk : state_parts::split(s).chunks) saved.push_back(chunk.tag);
        EXPECT_EQ(saved, tags);
        state_expect_round_trip(2);
    }
}

TEST(SaveState, chr_ram_travels_in_its_own_chunk) {
    std::vector<uint8_t> code = {0xA9, 0x00, 0x8D, 0x06, 0x20, 0x8D, 0x06, 0x20,  // $2006 = $0000
                                 0xE6, 0x10, 0xA5, 0x10, 0x8D, 0x07, 0x20,        // INC $10 / STA $2007
                                 0x4C, 0x08, 0x80};
    ASSERT_TRUE(state_boot(state_nrom_image(code, true), 2));
    state_run(3);
    state_parts p = state_parts::split(state_save());
    ASSERT_TRUE(p.find("CHRR"));
    EXPECT_EQ(p.find("CHRR")->payload.size(), 8192u);
    state_expect_round_trip(4);
}

// A save that names the machine's bulk by spans gives the same bytes once
// the spans are written in: PRG RAM, CHR RAM, the picture with its flags and
// the audio samples (with the sound on), none of them cutting a chunk head.
// A caller with too little room for the spans is refused.
TEST(SaveState, a_state_saved_with_spans_is_the_same_bytes_once_they_are_written_in) {
    std::vector<uint8_t> code = {0xA9, 0x00, 0x8D, 0x06, 0x20, 0x8D, 0x06, 0x20,  // $2006 = $0000
                                 0xE6, 0x10, 0xA5, 0x10, 0x8D, 0x07, 0x20,        // INC $10 / STA $2007
                                 0x8D, 0x00, 0x60, 0x4C, 0x08, 0x80};              // STA $6000
    const struct {
        const char *what;
        std::vector<uint8_t> image;
        bool sound;
        size_t spans;
    } cases[] = {
        {"demo", state_read_image(DEMO_ROM), false, 5},
        {"chr ram, sound on", state_nrom_image(code, true), true, 6},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(state_boot(c.image, 1)) << c.what;
        if (c.sound) {
            ASSERT_TRUE(cyc_machine_audio_enable(48000));
        }
        state_run(3);
        const std::vector<uint8_t> whole = state_save();
        cyc_state_buffer out = {};
        cycle_rollback_span spans[16];
        size_t count = 0;
        char message[256] = "";
        ASSERT_TRUE(cyc_state_save_spans(&out, spans, 16, &count, message, sizeof message)) << message;
        EXPECT_EQ(count, c.spans) << c.what;
        ASSERT_EQ(out.length, whole.size()) << c.what;
        const state_parts parts = state_parts::split(whole);
        size_t end = 0;
        for (size_t i = 0; i < count; i++) {
            EXPECT_GE(spans[i].offset, end) << c.what;
            end = spans[i].offset + spans[i].n;
            memcpy(out.data + spans[i].offset, spans[i].bytes, spans[i].n);
        }
        EXPECT_EQ(std::vector<uint8_t>(out.data, out.data + out.length), whole) << c.what;
        // Every span lies within one chunk's payload.
        for (size_t i = 0; i < count; i++) {
            size_t at = CYC_STATE_HEADER_SIZE;
            bool inside = false;
            for (const auto &chunk : parts.chunks) {
                const size_t from = at + 8, to = from + chunk.payload.size();
                inside |= spans[i].offset >= from && spans[i].offset + spans[i].n <= to;
                at = to;
            }
            EXPECT_TRUE(inside) << c.what << " span " << i;
        }
        EXPECT_FALSE(cyc_state_save_spans(&out, spans, c.spans - 1, &count, message, sizeof message)) << c.what;
        EXPECT_STREQ(message, "more spans than the caller has room for");
        free(out.data);
    }
}

// ---- Refusals --------------------------------------------------------------

struct refusal_case {
    const char *name;
    std::vector<uint8_t> (*make)(const std::vector<uint8_t> &good);
    const char *message;
};

std::vector<uint8_t> edited(const std::vector<uint8_t> &good, void (*edit)(state_parts &)) {
    state_parts p = state_parts::split(good);
    edit(p);
    return p.join();
}

const refusal_case refusals[] = {
    {"31 bytes", [](const std::vector<uint8_t> &g) { return std::vector<uint8_t>(g.begin(), g.begin() + 31); },
     "not a save state"},
    {"32 bytes", [](const std::vector<uint8_t> &g) { return std::vector<uint8_t>(g.begin(), g.begin() + 32); },
     "truncated save state"},
    {"39 bytes", [](const std::vector<uint8_t> &g) { return std::vector<uint8_t>(g.begin(), g.begin() + 39); },
     "truncated save state"},
    {"a trailing byte",
     [](const std::vector<uint8_t> &g) {
         std::vector<uint8_t> s = g;
         s.push_back(0);
         return s;
     },
     "trailing bytes after the save state"},
    {"no END", [](const std::vector<uint8_t> &g) { return std::vector<uint8_t>(g.begin(), g.end() - 8); },
     "truncated save state"},
    {"a chunk longer than the buffer",
     [](const std::vector<uint8_t> &g) {
         std::vector<uint8_t> s = g;
         s[36] = s[37] = s[38] = s[39] = 0xFF;
         return s;
     },
     "truncated save state"},
    {"version 0", [](const std::vector<uint8_t> &g) { return edited(g, [](state_parts &p) { p.set_version(0); }); },
     "save state of another version"},
    {"version 5", [](const std::vector<uint8_t> &g) { return edited(g, [](state_parts &p) { p.set_version(5); }); },
     "save state of another version"},
    {"another PRG",
     [](const std::vector<uint8_t> &g) {
         std::vector<uint8_t> s = g;
         s[12] ^= 1;
         return s;
     },
     "save state of another program"},
    {"another build",
     [](const std::vector<uint8_t> &g) {
         std::vector<uint8_t> s = g;
         s[20] ^= 1;
         return s;
     },
     "save state of another build"},
    {"version 1 with TIME",
     [](const std::vector<uint8_t> &g) { return edited(g, [](state_parts &p) { p.set_version(1); }); },
     "invalid CPU budget enhancement state"},
    {"TIME with an impossible count",
     [](const std::vector<uint8_t> &g) { return edited(g, [](state_parts &p) { p.find("TIME")->payload[1] = 2; }); },
     "invalid CPU budget enhancement state"},
    {"version 3 without ZAPP",
     [](const std::vector<uint8_t> &g) { return edited(g, [](state_parts &p) { p.set_version(3); }); },
     "invalid Zapper state"},
    {"a PAL state in an NTSC machine",
     [](const std::vector<uint8_t> &g) {
         return edited(g, [](state_parts &p) {
             p.set_version(4);
             p.add("REGN", {1, 0, 0, 0, 0, 0, 0, 0});
         });
     },
     "save state has incompatible region or invalid clock phase"},
    {"disk chunks in a cartridge",
     [](const std::vector<uint8_t> &g) {
         return edited(g, [](state_parts &p) {
             p.add("FDSM", std::vector<uint8_t>(16));
             p.add("FDSH", std::vector<uint8_t>(80));
         });
     },
     "save state of a disk program"},
    {"a host chunk without a host section",
     [](const std::vector<uint8_t> &g) { return edited(g, [](state_parts &p) { p.add("HOST", {1, 2, 3}); }); },
     "save state's host section does not match this host"},
    {"no CPU chunk", [](const std::vector<uint8_t> &g) { return edited(g, [](state_parts &p) { p.remove("CPU "); }); },
     "save state sections do not match this machine"},
    {"a short APU chunk",
     [](const std::vector<uint8_t> &g) {
         return edited(g, [](state_parts &p) { p.find("APU ")->payload.pop_back(); });
     },
     "save state sections do not match this machine"},
    {"a CHR RAM chunk with CHR ROM",
     [](const std::vector<uint8_t> &g) {
         return edited(g, [](state_parts &p) { p.add("CHRR", std::vector<uint8_t>(8192)); });
     },
     "save state sections do not match this machine"},
    {"audio ring positions outside the ring",
     [](const std::vector<uint8_t> &g) {
         return edited(g, [](state_parts &p) { p.find("AOUT")->payload[17] = 0xFF; });
     },
     "save state sections do not match this machine"},
    {"a second PPU chunk",
     [](const std::vector<uint8_t> &g) {
         return edited(g, [](state_parts &p) {
             state_chunk_copy other = *p.find("PPU ");
             other.payload[offsetof(cyc_ppu_state, scanline)] ^= 1;
             p.add(other.tag, other.payload);
         });
     },
     "save state holds a chunk twice"},
};

std::vector<uint8_t> cart_edit(const std::vector<uint8_t> &g, size_t at, uint8_t value) {
    state_parts p = state_parts::split(g);
    p.find("CART")->payload[at] = value;
    return p.join();
}

std::vector<uint8_t> block_edit(const std::vector<uint8_t> &g, const char *tag, size_t at, uint8_t value) {
    state_parts p = state_parts::split(g);
    p.find(tag)->payload[at] = value;
    return p.join();
}

// The state with every byte of one chunk set to 0xFF.
std::vector<uint8_t> block_filled(const std::vector<uint8_t> &g, const char *tag) {
    state_parts p = state_parts::split(g);
    std::vector<uint8_t> &payload = p.find(tag)->payload;
    std::fill(payload.begin(), payload.end(), 0xFF);
    return p.join();
}

TEST(SaveState, damaged_and_foreign_states_are_refused_with_the_machine_untouched) {
    ASSERT_TRUE(state_boot(state_nrom_image(counting_loop), 0));
    state_run(3);
    const std::vector<uint8_t> good = state_save();
    state_run(2);
    const std::vector<uint8_t> before = state_machine_bytes();
    const uint32_t loads = cyc_state_load_count, frame = cyc_frame_count;

    for (const refusal_case &c : refusals) {
        EXPECT_EQ(load_message(c.make(good)), c.message) << c.name;
        EXPECT_EQ(cyc_frame_count, frame) << c.name;
        EXPECT_EQ(cyc_state_load_count, loads) << c.name;
        EXPECT_EQ(state_first_difference(before, state_machine_bytes()), -1) << c.name;
    }

    // The record's layout and bank tables, and the blocks' indexes.
    const char *mismatch = "save state sections do not match this machine";
    struct {
        const char *name;
        std::vector<uint8_t> state;
    } machine_cases[] = {
        {"mapper", cart_edit(good, offsetof(cyc_cart_record, mapper), 1)},
        {"PRG size", cart_edit(good, offsetof(cyc_cart_record, prg_rom_size) + 2, 0x80)},
        {"CHR RAM offset", cart_edit(good, offsetof(cyc_cart_record, chr_ram_offset) + 1, 0x10)},
        {"PRG RAM size", cart_edit(good, offsetof(cyc_cart_record, wram_size) + 1, 0x20)},
        {"header", cart_edit(good, offsetof(cyc_cart_record, header) + 1, 0x77)},
        {"PRG RAM presence", cart_edit(good, offsetof(cyc_cart_record, wram_present), 1)},
        {"medium offset", cart_edit(good, offsetof(cyc_cart_record, chr_offset), 0x40)},
        {"padding", cart_edit(good, offsetof(cyc_cart_record, pad1), 1)},
        {"PRG bank beyond the ROM", cart_edit(good, offsetof(cyc_cart_record, prg_off) + 2, 0x08)},
        {"PRG RAM bank beyond the RAM", cart_edit(good, offsetof(cyc_cart_record, prg_off) + 2, 0x02) },
        {"CHR bank beyond CHR", cart_edit(good, offsetof(cyc_cart_record, chr_off) + 1, 0x40)},
        {"PRG RAM window", cart_edit(good, offsetof(cyc_cart_record, wram_off) + 2, 0x02)},
        {"mirroring", cart_edit(good, offsetof(cyc_cart_record, mirroring), 4)},
        {"scanline beyond the frame", block_edit(good, "PPU ", offsetof(cyc_ppu_state, scanline) + 1, 2)},
        {"dot 341", block_edit(good, "PPU ", offsetof(cyc_ppu_state, dot) + 1, 2)},
        {"secondary OAM index", block_edit(good, "PPU ", offsetof(cyc_ppu_state, oam2_addr), 32)},
        {"master tick", block_edit(good, "HW  ", 0, 13)},
        {"alignment", block_edit(good, "HW  ", 1, 4)},
        {"triangle step", block_edit(good, "APU ", offsetof(cyc_apu_state, tri_step), 32)},
        {"pulse duty step", block_edit(good, "APU ", offsetof(cyc_apu_state, pulse), 0)},
        {"DMC level", block_edit(good, "APU ", offsetof(cyc_apu_state, dmc_level), 128)},
        {"envelope", block_edit(good, "APU ", offsetof(cyc_apu_state, noise_env_decay), 16)},
        // Flags are 0 or 1, padding 0, and what counts or shifts stays within
        // what the machine could have made.
        {"carry flag", block_edit(good, "CPU ", offsetof(cyc_cpu_regs, c), 0xFF)},
        {"NMI pending", block_edit(good, "CPU ", offsetof(cyc_cpu_regs, nmi_pending), 2)},
        {"CPU padding", block_edit(good, "CPU ", offsetof(cyc_cpu_regs, zero), 1)},
        {"bus padding", block_edit(good, "HW  ", offsetof(cyc_bus_state, pad0) + 3, 1)},
        {"IRQ line", block_edit(good, "HW  ", offsetof(cyc_bus_state, irq_line), 0xFF)},
        {"VRAM address", block_edit(good, "PPU ", offsetof(cyc_ppu_state, v) + 1, 0x80)},
        {"PPU bus", block_edit(good, "PPU ", offsetof(cyc_ppu_state, vbus) + 1, 0x40)},
        {"rendering count", block_edit(good, "PPU ", offsetof(cyc_ppu_state, render_count), 6)},
        {"NMI enable", block_edit(good, "PPU ", offsetof(cyc_ppu_state, nmi_enable), 0xFF)},
        {"PPU padding", block_edit(good, "PPU ", offsetof(cyc_ppu_state, pad1), 0xFF)},
        {"noise period", block_edit(good, "APU ", offsetof(cyc_apu_state, noise_period), 0xFF)},
        {"noise register", block_edit(good, "APU ", offsetof(cyc_apu_state, noise_lfsr) + 1, 0x80)},
        {"DMC rate", block_edit(good, "APU ", offsetof(cyc_apu_state, dmc_rate), 0xFF)},
        {"DMC sample length", block_edit(good, "APU ", offsetof(cyc_apu_state, dmc_bytes) + 1, 0xFF)},
        {"DMC shifter bits", block_edit(good, "APU ", offsetof(cyc_apu_state, dmc_bits), 9)},
        {"pulse period", block_edit(good, "APU ", offsetof(cyc_apu_state, pulse) + 1, 0x08)},
        {"frame interrupt flag", block_edit(good, "APU ", offsetof(cyc_apu_state, frame_irq), 0xFF)},
        {"length counter enable", block_edit(good, "APU ", offsetof(cyc_apu_state, len) + 4, 2)},
        {"APU padding", block_edit(good, "APU ", offsetof(cyc_apu_state, spare), 1)},
        // The picture holds what the PPU draws: emphasis and a 6-bit colour,
        // scanline rows of a 15-bit scroll, a fine x below 8 and three
        // control bits, and opacity bytes of 0 or 1; the trace has never
        // closed more cycles than have run.
        {"picture filled with 0xFF", block_filled(good, "PICI")},
        {"a pixel past nine bits", block_edit(good, "PICI", 2 * 1000 + 1, 0x02)},
        {"scanline rows filled with 0xFF", block_filled(good, "PICL")},
        {"scanline scroll past 15 bits", block_edit(good, "PICL", 6 * 7 + 1, 0x80)},
        {"scanline fine x", block_edit(good, "PICL", 6 * 7 + 2, 8)},
        {"scanline control bit", block_edit(good, "PICL", 6 * 7 + 3, 0x01)},
        {"scanline padding", block_edit(good, "PICL", 6 * 7 + 5, 1)},
        {"opacity map filled with 0xFF", block_filled(good, "PICB")},
        {"an opacity of 2", block_edit(good, "PICB", 4000, 2)},
        {"trace filled with 0xFF", block_filled(good, "TRAC")},
        {"more cycles traced than run", block_edit(good, "TRAC", 11, 0x40)},
    };
    // The PRG RAM bank edit sets the RAM flag on an offset beyond 128 KiB.
    {
        state_parts p = state_parts::split(good);
        uint32_t e = CYC_PRG_RAM | 0x20000;
        memcpy(p.find("CART")->payload.data() + offsetof(cyc_cart_record, prg_off), &e, 4);
        machine_cases[9].state = p.join();
    }
    // The first pulse's duty step is its tenth byte.
    machine_cases[19].state = block_edit(good, "APU ", offsetof(cyc_apu_state, pulse) + 4, 8);
    for (const auto &c : machine_cases) {
        EXPECT_EQ(load_message(c.state), mismatch) << c.name;
        EXPECT_EQ(cyc_state_load_count, loads) << c.name;
        EXPECT_EQ(state_first_difference(before, state_machine_bytes()), -1) << c.name;
    }

    // The good state still loads.
    EXPECT_EQ(load_message(good), "");
    EXPECT_EQ(cyc_state_load_count, loads + 1);
    EXPECT_EQ(cyc_frame_count, 3u);
}

// Registers the board uses as a count or an index are checked by the board.
TEST(SaveState, board_registers_the_board_could_not_hold_are_refused) {
    struct {
        uint8_t mapper;
        size_t field;
        uint8_t value;
    } cases[] = {
        {1, offsetof(cyc_cart_record, shift_count), 5},
        {1, offsetof(cyc_cart_record, shift), 0x20},
        {9, offsetof(cyc_cart_record, chr0), 2},
        {9, offsetof(cyc_cart_record, chr1), 0xFF},
        {9, offsetof(cyc_cart_record, pattern_pending), 2},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(state_boot(state_nrom_image(counting_loop, true, c.mapper), 0)) << (int)c.mapper;
        state_run(2);
        const std::vector<uint8_t> good = state_save();
        EXPECT_EQ(load_message(cart_edit(good, c.field, c.value)), "save state sections do not match this machine")
            << (int)c.mapper << " " << c.field;
        EXPECT_EQ(load_message(good), "");
    }
}

TEST(SaveState, an_ntsc_state_in_a_pal_machine_is_refused) {
    ASSERT_TRUE(state_boot(state_nrom_image(counting_loop), 0));
    state_run(2);
    const std::vector<uint8_t> ntsc = state_save();
    ASSERT_TRUE(state_boot(state_nrom_image(counting_loop), 0, 1));
    state_run(2);
    const std::vector<uint8_t> pal = state_save();
    EXPECT_EQ(load_message(ntsc), "save state has incompatible region or invalid clock phase");
    EXPECT_EQ(load_message(block_edit(pal, "REGN", 1, 5)), "save state has incompatible region or invalid clock phase");
    EXPECT_EQ(load_message(block_edit(pal, "HW  ", 0, 17)), "save state has incompatible region or invalid clock phase");
    EXPECT_EQ(load_message(block_edit(pal, "PPU ", offsetof(cyc_ppu_state, scanline) + 1, 2)),
              "save state has incompatible region or invalid clock phase");
    EXPECT_EQ(load_message(pal), "");
}

TEST(SaveState, a_light_gun_state_plugs_the_gun_back_in_and_one_without_unplugs_it) {
    ASSERT_TRUE(state_boot(state_nrom_image(counting_loop), 0));
    ASSERT_TRUE(cyc_machine_set_zapper_port(2));
    cyc_machine_set_zapper_aim(100, 50, 1);
    state_run(2);
    const std::vector<uint8_t> gun = state_save();
    uint32_t version;
    memcpy(&version, gun.data() + 8, 4);
    EXPECT_EQ(version, 3u);
    EXPECT_EQ(load_message(block_edit(gun, "ZAPP", 20, 3)), "invalid Zapper state");
    EXPECT_EQ(load_message(block_edit(gun, "ZAPP", 18, 240)), "invalid Zapper state");
    ASSERT_TRUE(cyc_machine_set_zapper_port(0));
    const std::vector<uint8_t> plain = state_save();

    EXPECT_EQ(load_message(gun), "");
    EXPECT_EQ(cyc_zapper.port, 2);
    EXPECT_EQ(cyc_zapper.x, 100);
    EXPECT_EQ(load_message(plain), "");
    EXPECT_EQ(cyc_zapper.port, 0);
    EXPECT_EQ(cyc_zapper.x, -1);
}

// ---- Files -----------------------------------------------------------------

TEST(SaveStateFile, a_file_round_trip_and_the_file_messages) {
    temp_dir dir;
    ASSERT_TRUE(state_boot(state_nrom_image(counting_loop), 0));
    state_run(2);
    char message[256] = "";
    const std::string path = dir / "a.state";
    ASSERT_TRUE(cyc_state_save_file(path.c_str(), message, sizeof message)) << message;
    EXPECT_EQ(slurp(path).size(), 392148u);
    EXPECT_FALSE(plat_file_exists((path + ".tmp").c_str()));
    state_run(3);
    ASSERT_TRUE(cyc_state_load_file(path.c_str(), message, sizeof message)) << message;
    EXPECT_EQ(cyc_frame_count, 2u);
    // A later save reuses the room of the one before: its file is the
    // machine as it is then, whole, and nothing of the earlier state.
    state_run(4);
    const std::string later = dir / "b.state";
    ASSERT_TRUE(cyc_state_save_file(later.c_str(), message, sizeof message)) << message;
    uint8_t *now = nullptr;
    size_t length = 0;
    ASSERT_TRUE(cyc_state_save_buffer(&now, &length, message, sizeof message)) << message;
    EXPECT_TRUE(slurp(later) == std::string((const char *)now, length));
    EXPECT_FALSE(slurp(later) == slurp(path));
    free(now);

    EXPECT_FALSE(cyc_state_load_file((dir / "none").c_str(), message, sizeof message));
    EXPECT_STREQ(message, "no save state there");
    put_file(dir / "empty", "");
    EXPECT_FALSE(cyc_state_load_file((dir / "empty").c_str(), message, sizeof message));
    EXPECT_STREQ(message, "cannot read the save state file");
    EXPECT_FALSE(cyc_state_load_file(dir.path.c_str(), message, sizeof message));
    EXPECT_STREQ(message, "cannot read the save state file");
    // A failed write says the system's reason.
    EXPECT_FALSE(cyc_state_save_file((dir / "missing/a.state").c_str(), message, sizeof message));
    EXPECT_EQ(std::string(message), std::string("cannot write the save state file: ") + strerror(ENOENT));
    EXPECT_FALSE(cyc_state_save_file(dir.path.c_str(), message, sizeof message));
    EXPECT_EQ(std::string(message), std::string("cannot write the save state file: ") + strerror(EISDIR));
}

TEST(SaveStateFile, a_save_that_cannot_be_written_whole_keeps_the_old_file) {
    temp_dir dir;
    const std::string path = dir / "slot.state";
    put_file(path, "the old state");
    ASSERT_TRUE(state_boot(state_nrom_image(counting_loop), 0));
    state_run(2);
    // A file size limit below the state's size: the write fails part-way.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        char message[256] = "";
        const bool ok = cyc_state_save_file(path.c_str(), message, sizeof message);
        // The reason a full disk gives, as the limit gives its own.
        const std::string want = std::string("cannot write the save state file: ") + strerror(EFBIG);
        _exit(!ok && want == message ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(path), "the old state");
    EXPECT_FALSE(plat_file_exists((path + ".tmp").c_str()));
}

// ---- Snapshots -------------------------------------------------------------

TEST(Snapshot, restore_puts_back_ram_the_board_and_the_ppu) {
    ASSERT_TRUE(state_boot(state_read_image(DEMO_ROM), 1));
    state_run(5);
    const std::vector<uint8_t> before = state_machine_bytes(false);
    cyc_state_snapshot *s = cyc_state_snapshot_new();
    ASSERT_TRUE(s);
    cyc_state_snapshot_capture(s, false);
    EXPECT_EQ(cyc_state_snapshot_kept(s), 131072u);
    state_run(2);
    cyc_machine_ram()[0x10] ^= 0xFF;
    cyc_cart.prg_off[0] ^= 0x1000;
    cyc_cart.wram[5] ^= 0xFF;
    cyc_ppu.nametable[7] ^= 0xFF;
    cyc_ppu.v ^= 0x123;
    cyc_state_snapshot_restore(s);
    EXPECT_EQ(state_first_difference(before, state_machine_bytes(false)), -1);
    // Restored twice from one capture: the same machine again.
    state_run(1);
    cyc_state_snapshot_restore(s);
    EXPECT_EQ(state_first_difference(before, state_machine_bytes(false)), -1);
    cyc_state_snapshot_free(s);
    cyc_state_snapshot_free(nullptr);
}

struct trim_case {
    const char *name;
    uint8_t mapper;
    uint8_t prg_ram_banks;  // iNES byte 8 (8 KiB units); flags6 bit 1 battery
    bool wram;
    uint64_t kept;
};

TEST(Snapshot, prg_ram_is_trimmed_to_what_the_board_has) {
    std::vector<uint8_t> nrom = state_nrom_image(counting_loop);
    // MMC3 with 8 KiB of PRG RAM: 8,192 bytes kept, the rest as the call left it.
    std::vector<uint8_t> mmc3 = state_nrom_image(counting_loop, true, 4);
    mmc3[8] = 1;
    ASSERT_TRUE(state_boot(mmc3, 0));
    state_run(1);
    cyc_state_snapshot *s = cyc_state_snapshot_new();
    ASSERT_TRUE(s);
    ASSERT_TRUE(cyc_cart.wram_present);
    ASSERT_EQ(cyc_cart.wram_size, 8192u);
    cyc_state_snapshot_take(s);
    EXPECT_EQ(cyc_state_snapshot_kept(s), 8192u);
    cyc_cart.wram[100] = 0x5A;
    cyc_cart.wram[20000] = 0xA5;
    const uint8_t old100 = 0;
    cyc_state_snapshot_restore(s);
    EXPECT_EQ(cyc_cart.wram[100], old100);
    EXPECT_EQ(cyc_cart.wram[20000], 0xA5);
    cyc_state_snapshot_free(s);

    // NROM without PRG RAM keeps none; another mapper keeps the whole record.
    ASSERT_TRUE(state_boot(nrom, 0));
    s = cyc_state_snapshot_new();
    cyc_state_snapshot_take(s);
    EXPECT_EQ(cyc_cart.wram_present, 0);
    EXPECT_EQ(cyc_state_snapshot_kept(s), 0u);
    cyc_state_snapshot_free(s);
    ASSERT_TRUE(state_boot(state_nrom_image(counting_loop, true, 2), 0));
    s = cyc_state_snapshot_new();
    cyc_state_snapshot_take(s);
    EXPECT_EQ(cyc_state_snapshot_kept(s), 131072u);
    // PRG RAM present but of no size: the whole record.
    cyc_cart.mapper = 0;
    cyc_cart.wram_present = 1;
    cyc_cart.wram_size = 0;
    cyc_state_snapshot_take(s);
    EXPECT_EQ(cyc_state_snapshot_kept(s), 131072u);
    cyc_state_snapshot_free(s);
}

}  // namespace
