// The cartridge record described once: the common rows cover every byte of
// the record exactly once, and every board of the mapper table, driven
// through its doorways, changes no byte that neither the state hash nor the
// memory hash sees.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cartridge/cart.h"
#include "cartridge/cart_fixture.h"
#include "machine/text_capture.h"

namespace {

// The kinds a row can have, one each. Dump and hash are left out because they are extra marks,
// allowed only on live rows.
constexpr uint8_t KINDS = CYC_FIELD_LIVE | CYC_FIELD_IMAGE | CYC_FIELD_DERIVED | CYC_FIELD_MEMORY |
                          CYC_FIELD_PAD | CYC_FIELD_BLOCK;

// Widened to 64 bits before multiplying, so a wrong size or count can't wrap around and slip past
// the bounds checks.
uint64_t span(const cyc_cart_field &r) {
    return (uint64_t)r.size * r.count;
}

// The name of the common row that holds byte `offset` of the record.
std::string field_at(uint32_t offset) {
    for (uint32_t i = 0; i < cyc_cart_field_count; i++) {
        const cyc_cart_field &r = cyc_cart_fields[i];
        if (offset >= r.offset && offset < r.offset + span(r)) return r.name;
    }
    return "?";
}

TEST(CartFields, common_rows_describe_every_byte_of_the_record_once) {
    // For each byte, the index of the row that claimed it, or -1. A second claim shows up as an
    // overlap at once and a leftover -1 as a gap, so padding needs a row too.
    std::vector<int> owner(sizeof(cyc_cart_record), -1);
    for (uint32_t i = 0; i < cyc_cart_field_count; i++) {
        const cyc_cart_field &r = cyc_cart_fields[i];
        SCOPED_TRACE(r.name);
        const uint8_t kind = r.use & KINDS;
        // kind & (kind - 1) clears the lowest set bit, so it is 0 for a single bit and stays
        // nonzero when two kinds are set.
        EXPECT_TRUE(kind != 0 && (kind & (kind - 1)) == 0) << "exactly one kind";
        if (r.use & (CYC_FIELD_DUMP | CYC_FIELD_HASH)) {
            EXPECT_EQ(kind, CYC_FIELD_LIVE);
        }
        // An ASSERT, because the loop below writes to owner at these offsets and would leave the
        // vector if it went on.
        ASSERT_LE(r.offset + span(r), sizeof(cyc_cart_record));
        for (uint64_t b = r.offset; b < r.offset + span(r); b++) {
            EXPECT_EQ(owner[b], -1)
                << "byte " << b << " also in " << cyc_cart_fields[owner[b]].name;
            owner[b] = (int)i;
        }
    }
    for (size_t b = 0; b < owner.size(); b++) EXPECT_NE(owner[b], -1) << "no row holds byte " << b;
}

TEST(CartFields, board_rows_name_live_fields_of_the_record) {
    for (uint32_t m = 0; m < cyc_cart_mapper_count; m++) {
        const cyc_board_ops &b = *cyc_cart_board_ops(cyc_cart_mapper_table[m].mapper);
        SCOPED_TRACE(b.name);
        for (uint32_t i = 0; i < b.field_count; i++) {
            const cyc_cart_field &r = b.fields[i];
            EXPECT_EQ(r.use & KINDS, CYC_FIELD_LIVE) << r.name;
            EXPECT_NE(r.use & CYC_FIELD_HASH, 0) << r.name << ": a board's rows are hashed";
            EXPECT_LE(r.offset + span(r), sizeof(cyc_cart_record)) << r.name;
            // A row names a common field, or a member of a family's block.
            const cyc_cart_field *owner = nullptr;
            // Finds the common row that holds the board row's first byte. An ordinary field has to
            // carry the same name in both tables; a family's block is one common row for several
            // members, so there only the member's end is checked.
            for (uint32_t k = 0; k < cyc_cart_field_count; k++) {
                const cyc_cart_field &c = cyc_cart_fields[k];
                if (r.offset >= c.offset && r.offset < c.offset + span(c)) owner = &c;
            }
            ASSERT_NE(owner, nullptr) << r.name;
            if (owner->use & CYC_FIELD_BLOCK) {
                EXPECT_LE(r.offset + span(r), owner->offset + span(*owner)) << r.name;
            } else {
                EXPECT_EQ(std::string(owner->name), r.name);
            }
        }
    }
}

// Which bytes of the record the state hash of the board in use or the
// memory hash sees.
std::vector<bool> seen_bytes() {
    // Reads the global cyc_board, so it has to be called after loading, and again for each board.
    // The result joins the common rows with the board's own.
    std::vector<bool> seen(sizeof(cyc_cart_record), false);
    auto mark = [&seen](const cyc_cart_field &r, uint8_t use) {
        if (r.use & use)
            for (uint64_t b = r.offset; b < r.offset + span(r); b++) seen[b] = true;
    };
    for (uint32_t i = 0; i < cyc_cart_field_count; i++)
        mark(cyc_cart_fields[i], CYC_FIELD_HASH | CYC_FIELD_MEMORY);
    for (uint32_t i = 0; i < cyc_board.field_count; i++) mark(cyc_board.fields[i], CYC_FIELD_HASH);
    return seen;
}

// The board host gets the addresses of these two, so the test moves time on and sets the bus byte
// by assigning to them.
uint64_t test_cycles;
uint8_t test_data_bus;

class CartFieldsRun : public ::testing::Test {
    test_board_host host{&test_cycles, &test_data_bus};
};

// Random register writes and reads, PPU addresses, pattern fetches and
// cycles, on every board of the table (each with CHR ROM and with CHR RAM).
TEST_F(CartFieldsRun, every_byte_a_board_changes_is_hashed) {
    std::vector<uint8_t> prg(256 * 1024), chr(128 * 1024);
    // A fixed seed makes a failing step repeatable. The generator runs on from board to board, so
    // a change to the table's order also changes what later boards are fed.
    std::mt19937 rng(26);
    for (uint8_t &b : prg) b = (uint8_t)rng();
    for (uint8_t &b : chr) b = (uint8_t)rng();
    for (uint32_t m = 0; m < cyc_cart_mapper_count; m++) {
        for (bool chr_ram : {false, true}) {
            const cyc_cart_mapper_row &row = cyc_cart_mapper_table[m];
            SCOPED_TRACE(testing::Message()
                         << "mapper " << row.mapper << (chr_ram ? " CHR RAM" : " CHR ROM"));
            cyc_cart_header h{};
            h.mapper = (uint16_t)row.mapper;
            h.prg_size = (uint32_t)prg.size();
            h.chr_size = chr_ram ? 0 : (uint32_t)chr.size();
            h.chr_ram_size = chr_ram ? 8192 : 0;
            h.prg_ram_size = 8192;
            h.data_offset = 16;
            ASSERT_TRUE(cyc_cart_load(&h, prg.data(), chr.data()));
            const std::vector<bool> seen = seen_bytes();
            // PRG RAM is memory; the bytes around it are compared.
            const size_t wram_at = offsetof(cyc_cart_record, wram),
                         wram_end = wram_at + sizeof(cyc_cart.wram);
            std::vector<uint8_t> before(sizeof(cyc_cart_record));
            const uint8_t *now = (const uint8_t *)&cyc_cart;
            for (int step = 0; step < 2000; step++) {
                // Taken anew in each step so that a change is blamed on the step that made it. The
                // work RAM in between is left out of both the copy and the comparison.
                memcpy(before.data(), now, wram_at);
                memcpy(before.data() + wram_end, now + wram_end, before.size() - wram_end);
                test_cycles += 1 + rng() % 4;
                test_data_bus = (uint8_t)rng();
                const uint16_t a = (uint16_t)rng();
                const uint8_t v = (uint8_t)rng();
                uint8_t byte = test_data_bus;
                switch (rng() % 8) {
                    case 0:
                    case 1:
                        // The highest address is 0x4020 + 0xBFDF = 0xFFFF, so this spans the
                        // cartridge's whole CPU range. The reads below stop at 0x4020 + 0x3FDF =
                        // 0x7FFF.
                        cyc_cart_write((uint16_t)(0x4020 + a % 0xBFE0), v);
                        break;
                    case 2:
                        cyc_cart_read((uint16_t)(0x4020 + a % 0x3FE0), &byte);
                        break;
                    case 3:
                        cyc_cart_read_snoop((uint16_t)(0x8000 | a), v);
                        if (cyc_cart.cpu_tick) cyc_cart_tick();
                        if (cyc_cart.disk_tick) cyc_cart_tick_disk_drive();
                        break;
                    case 4:
                        if (cyc_cart.ppu_watch) cyc_cart_ppu_bus_watch(a & 0x3FFF);
                        break;
                    case 5:
                        cyc_cart_chr_read(a & 0x1FFF);
                        if (cyc_board_follows_read_strobe()) cyc_cart_ppu_read_done(v & 1);
                        break;
                    case 6:
                        cyc_cart_nametable_select(0x2000 | (a & 0xFFF));
                        cyc_cart_nametable_read(0x2000 | (a & 0xFFF), v & 1, &byte);
                        cyc_cart_nametable_write(0x2000 | (a & 0xFFF), v);
                        break;
                    default:
                        cyc_board_185_count_ppu_read();
                        break;
                }
                // Called in each step whatever was done before, so a change made by asking for the
                // interrupt line would be noticed too.
                cyc_cart_irq_line();
                if (memcmp(before.data(), now, wram_at) == 0 &&
                    memcmp(before.data() + wram_end, now + wram_end, before.size() - wram_end) == 0)
                    continue;
                for (uint32_t i = 0; i < before.size(); i++) {
                    // Jumps from the first work RAM byte to the first byte after it, which matches
                    // the two ranges compared above.
                    if (i == wram_at) i = (uint32_t)wram_end;
                    if (before[i] == now[i] || seen[i]) continue;
                    ADD_FAILURE() << cyc_board.name << " changed cart." << field_at(i)
                                  << ", which its hash does not see (step " << step << ")";
                    // Leaves the whole test at the first unhashed byte, so later boards aren't
                    // tried until this one passes.
                    return;
                }
            }
        }
    }
}

TEST_F(CartFieldsRun, dump_lists_the_board_rows_before_the_common_ones) {
    cyc_cart_header h{};
    h.mapper = 1;
    h.prg_size = 128 * 1024;
    h.chr_ram_size = 8192;
    ASSERT_TRUE(cyc_cart_load(&h, nullptr, nullptr));
    const std::string text = capture_text(cyc_cart_dump_text);
    // rfind with start position 0 can match only at the beginning, so the text has to open with
    // mapper 1's own rows and go straight on to the common bank table.
    EXPECT_EQ(text.rfind("cart.write_cycle 0\ncart.wram_off 000000\ncart.prg_off[0] 000000\n", 0),
              0u)
        << text;
    EXPECT_NE(text.find("\ncart.latch 00\n"), std::string::npos);
}

}  // namespace
