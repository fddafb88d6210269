// Bandai FCG / LZ93D50 (mappers 16, 159), Datach (157) and BA-JUMP2 (153):
// sixteen registers repeated through their window, a 16-bit cycle counter,
// the serial EEPROMs behind bit 4 of $6000-$7FFF reads, the Datach barcode
// reader behind bit 3, and the BA-JUMP2's outer PRG bank taken from the CHR
// register of the pattern slot the PPU shows.
//
// The FCG (mapper 16 submapper 4) decodes its registers at $6000-$7FFF and
// counts straight from the counter bytes; the LZ93D50 (submapper 5, 153, 157,
// 159) at $8000-$FFFF, where the bytes go to a latch that $x00A copies.
// Mapper 16 without a submapper answers at both.
#include <array>

#include "cartridge/cart.h"

extern const cyc_board_ops cyc_board_bandai_16_start;   // cartridge/board_start.cpp
extern const cyc_board_ops cyc_board_bandai_153_start;  //
extern const cyc_board_ops cyc_board_bandai_157_start;  //
extern const cyc_board_ops cyc_board_bandai_159_start;  //

namespace {

constexpr uint32_t LAST = cyc_cart_bank_from_end(1);

bool registers_at_6000() {
    return cyc_cart.mapper == 16 && cyc_cart.header.submapper != 5;
}
bool registers_at_8000() {
    return !(cyc_cart.mapper == 16 && cyc_cart.header.submapper == 4);
}

// The data line the CPU drives: high when it releases it (bit 6 or 7).
bool data_level() {
    return (cyc_cart.ctrl & 0xC0) != 0;
}

}  // namespace

bool cyc_board_is_bandai_eeprom() {
    const int m = cyc_cart.mapper;
    return m == 16 || m == 153 || m == 157 || m == 159;
}

void cyc_board_bandai_banks() {
    cyc_cart_record &c = cyc_cart;
    if (c.mapper == 153) {
        // The outer 256 KB half from bit 0 of the slot's CHR register.
        const uint32_t outer = (uint32_t)(c.reg[c.bank_select & 3] & 1) << 4;
        cyc_cart_set_prg_16k(0, (c.prg & 0x0F) | outer);
        cyc_cart_set_prg_16k(1, 0x0F | outer);
        c.wram_readable = c.wram_writable = c.wram_present && (c.ctrl & 0x20);
    } else {
        cyc_cart_set_prg_16k(0, c.prg & 0x0F);
        cyc_cart_set_prg_16k(1, LAST);
    }
    if (c.mapper == 16 || c.mapper == 159) {
        for (int i = 0; i < 8; i++) cyc_cart_set_chr_1k(i, c.reg[i]);
    } else {
        cyc_cart_set_chr_8k(0);
    }
    c.mirroring = cyc_board_mirroring_vh01(c.mirror_reg);
}

// The Datach's two EEPROMs on their shared data line: the 24C02 clocked by
// `ctrl` bit 5, the 24C01 by bit 3 of the CHR register of the PPU's slot.
void cyc_board_datach_eeprom_lines() {
    cyc_cart_record &c = cyc_cart;
    cyc_board_eeprom pair[2] = {c.eeprom, c.eeprom2};
    cyc_board_eeprom_pair_lines(pair, (c.ctrl & 0x20) != 0, (c.reg[c.bank_select & 3] & 0x08) != 0,
                                data_level(), cyc_board_cpu_cycles());
    c.eeprom = pair[0];
    c.eeprom2 = pair[1];
}

void cyc_board_bandai_write(uint16_t address, uint8_t v) {
    cyc_cart_record &c = cyc_cart;
    if (address < 0x6000) return;
    const bool low = address < 0x8000;
    if (low ? !registers_at_6000() : !registers_at_8000()) {
        if (low) cyc_cart_wram_write(address, v);  // the BA-JUMP2's RAM
        return;
    }
    const int n = address & 0x0F;
    switch (n) {
        case 8:
            c.prg = v;
            break;
        case 9:
            c.mirror_reg = v;
            break;
        case 0xA:
            c.irq_out = 0;
            c.irq_enable = v & 1;
            if (!low) c.irq_counter16 = c.irq_latch16;
            c.write_cycle = cyc_board_cpu_cycles() + 1;
            return;
        case 0xB:
        case 0xC: {
            uint16_t &r = low ? c.irq_counter16 : c.irq_latch16;
            r = n == 0xB ? (uint16_t)((r & 0xFF00) | v) : (uint16_t)((r & 0x00FF) | v << 8);
            return;
        }
        case 0xD:
            if (low) return;
            c.ctrl = v;
            if (c.mapper == 157) {
                cyc_board_datach_eeprom_lines();
            } else if (c.mapper != 153) {
                cyc_board_eeprom_lines(&c.eeprom, (v & 0x20) != 0, data_level(),
                                       cyc_board_cpu_cycles());
            }
            break;
        case 0xE:
        case 0xF:
            return;
        default:
            c.reg[n] = v;
            break;
    }
    cyc_board_bandai_banks();
}

namespace {

void bandai_reset() {
    cyc_cart_record &c = cyc_cart;
    if (c.mapper != 153) c.wram_present = c.wram_readable = c.wram_writable = 0;
    cyc_board_bandai_banks();
}

// With `ctrl` bit 7 the game reads the EEPROM data line in bit 4 (and on
// the Datach the barcode in bit 3); the rest is the data bus.
bool bandai_read(uint16_t address, uint8_t *value) {
    const cyc_cart_record &c = cyc_cart;
    if (address < 0x6000) return false;
    const bool eeprom_read = (c.ctrl & 0x80) && !(c.mapper == 16 && c.header.submapper == 4);
    if (c.mapper == 153 && (c.ctrl & 0x20)) {
        if (!cyc_cart_wram_read(address, value)) return false;
        if (c.ctrl & 0x80) *value &= (uint8_t)~0x10;
        return true;
    }
    if (!eeprom_read) return false;
    bool released = cyc_board_eeprom_released(&c.eeprom);
    if (c.mapper == 157) released = released && cyc_board_eeprom_released(&c.eeprom2);
    uint8_t v = (uint8_t)((*value & ~0x10) | (released ? 0x10 : 0));
    if (c.mapper == 157) {
        const uint8_t bit = cyc_board_datach_barcode_bit(&c.barcode, cyc_board_cpu_cycles());
        v = (uint8_t)((v & ~0x08) | (bit ? 0x08 : 0));
    }
    *value = v;
    return true;
}

// Writes due in the EEPROMs complete; the counter counts down from the
// cycle after a $x00A write and raises the IRQ on its wrap.
void bandai_tick() {
    cyc_cart_record &c = cyc_cart;
    const uint64_t cycle = cyc_board_cpu_cycles();
    cyc_board_eeprom_finish_write(&c.eeprom, cycle);
    cyc_board_eeprom_finish_write(&c.eeprom2, cycle);
    if (!c.irq_enable || cycle == c.write_cycle) return;
    if (c.irq_counter16 == 0) c.irq_out = 1;
    c.irq_counter16--;
}

// The pattern slot on the PPU bus picks the CHR register that drives the
// BA-JUMP2's outer bank and the Datach 24C01's clock.
void bandai_ppu_watch(uint16_t address) {
    cyc_cart_record &c = cyc_cart;
    const uint8_t slot = (address >> 10) & 3;
    if (slot == c.bank_select) return;
    const uint8_t before = c.reg[c.bank_select & 3];
    c.bank_select = slot;
    const uint8_t now = c.reg[slot];
    if (c.mapper == 153) {
        if ((before ^ now) & 1) cyc_board_bandai_banks();
    } else if (((now >> 3) & 1) != c.eeprom2.scl) {
        cyc_board_datach_eeprom_lines();
    }
}

// ---- Field rows -------------------------------------------------------------------

constexpr uint8_t HASHED = CYC_FIELD_HASH | CYC_FIELD_LIVE;

#define EEPROM_ROWS(e)                                                                  \
    CYC_CART_BLOCK_ARRAY(#e ".data", e.data, CYC_FMT_HEX2, HASHED),                     \
        CYC_CART_BLOCK_FIELD(#e ".scl", e.scl, CYC_FMT_DEC, HASHED),                    \
        CYC_CART_BLOCK_FIELD(#e ".sda", e.sda, CYC_FMT_DEC, HASHED),                    \
        CYC_CART_BLOCK_FIELD(#e ".sda_out", e.sda_out, CYC_FMT_DEC, HASHED),            \
        CYC_CART_BLOCK_FIELD(#e ".state", e.state, CYC_FMT_DEC, HASHED),                \
        CYC_CART_BLOCK_FIELD(#e ".next_state", e.next_state, CYC_FMT_DEC, HASHED),      \
        CYC_CART_BLOCK_FIELD(#e ".bit_count", e.bit_count, CYC_FMT_DEC, HASHED),        \
        CYC_CART_BLOCK_FIELD(#e ".shift", e.shift, CYC_FMT_HEX2, HASHED),               \
        CYC_CART_BLOCK_FIELD(#e ".address", e.address, CYC_FMT_HEX2, HASHED),           \
        CYC_CART_BLOCK_ARRAY(#e ".pending", e.pending, CYC_FMT_HEX2, HASHED),           \
        CYC_CART_BLOCK_FIELD(#e ".pending_mask", e.pending_mask, CYC_FMT_HEX2, HASHED), \
        CYC_CART_BLOCK_FIELD(#e ".page", e.page, CYC_FMT_HEX2, HASHED),                 \
        CYC_CART_BLOCK_FIELD(#e ".ack_phase", e.ack_phase, CYC_FMT_DEC, HASHED),        \
        CYC_CART_BLOCK_FIELD(#e ".commit_cycle", e.commit_cycle, CYC_FMT_DEC, HASHED)

constexpr cyc_cart_field eeprom_rows[] = {EEPROM_ROWS(eeprom)};
constexpr cyc_cart_field datach_rows[] = {
    EEPROM_ROWS(eeprom),
    EEPROM_ROWS(eeprom2),
    CYC_CART_BLOCK_ARRAY("barcode.bits", barcode.bits, CYC_FMT_DEC, HASHED),
    CYC_CART_BLOCK_FIELD("barcode.length", barcode.length, CYC_FMT_DEC, HASHED),
    CYC_CART_BLOCK_FIELD("barcode.cycles_per_bit", barcode.cycles_per_bit, CYC_FMT_DEC, HASHED),
    CYC_CART_BLOCK_FIELD("barcode.start_cycle", barcode.start_cycle, CYC_FMT_DEC, HASHED),
};

// The VRC-style register rows, then the board's own.
template <size_t N>
constexpr std::array<cyc_cart_field, cyc_cart_vrc_field_count + N> with_vrc_rows(
    const cyc_cart_field (&own)[N]) {
    std::array<cyc_cart_field, cyc_cart_vrc_field_count + N> rows{};
    for (size_t i = 0; i < cyc_cart_vrc_field_count; i++) rows[i] = cyc_cart_vrc_fields[i];
    for (size_t i = 0; i < N; i++) rows[cyc_cart_vrc_field_count + i] = own[i];
    return rows;
}

constexpr auto bandai_fields = with_vrc_rows(eeprom_rows);
constexpr auto datach_fields = with_vrc_rows(datach_rows);

}  // namespace

namespace {

// The registers, reads and counter every member shares.
constexpr cyc_board_ops bandai_board(const char *name, const cyc_board_ops *base) {
    return {.name = name,
            .base = base,
            .reset = bandai_reset,
            .cpu_read = bandai_read,
            .cpu_write = cyc_board_bandai_write,
            .tick = bandai_tick};
}

// One EEPROM behind bit 4.
constexpr cyc_board_ops bandai_eeprom_board(const char *name, const cyc_board_ops *base) {
    cyc_board_ops b = bandai_board(name, base);
    b.fields = bandai_fields.data();
    b.field_count = (uint32_t)bandai_fields.size();
    return b;
}

}  // namespace

extern constinit const cyc_board_ops cyc_board_bandai_16 =
    bandai_eeprom_board("Bandai FCG / LZ93D50", &cyc_board_bandai_16_start);

extern constinit const cyc_board_ops cyc_board_bandai_159 =
    bandai_eeprom_board("Bandai LZ93D50 / X24C01", &cyc_board_bandai_159_start);

// Two EEPROMs and the barcode reader, watching the PPU's pattern slot.
extern constinit const cyc_board_ops cyc_board_bandai_157 = [] {
    cyc_board_ops b = bandai_board("Bandai Datach", &cyc_board_bandai_157_start);
    b.ppu_watch = bandai_ppu_watch;
    b.fields = datach_fields.data();
    b.field_count = (uint32_t)datach_fields.size();
    return b;
}();

// PRG RAM instead of an EEPROM; the outer bank from the pattern slot.
extern constinit const cyc_board_ops cyc_board_bandai_153 = [] {
    cyc_board_ops b = bandai_board("Bandai BA-JUMP2", &cyc_board_bandai_153_start);
    b.ppu_watch = bandai_ppu_watch;
    return b;
}();
